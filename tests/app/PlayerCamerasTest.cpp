// The character camera (mode 6) and the death camera over a real on-foot
// player in a game logic: the player spawned from its def with the demo's
// player model is the cameras' local character; mode 6 looks along the
// player's heading from behind it, raised over its camera bone; a killing
// hit turns the camera into the death camera, which closes on the body
// while the removed player waits for its deletion, and the camera stays put
// once the player is gone.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "cameras/GameCameras.h"
#include "cameras/OnFootCharacter.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "creatures/ZombieTestWorld.h"
#include "creatures/player/PlayerCharacter.h"
#include "tools/model/ModelGenerators.h"
#include "world/entity/DamageInfo.h"

namespace kyv {
namespace {

class PlayerCamerasTest : public test::ZombieWorldTest {
protected:
    const char* DefsScript() const override {
        return "Def = { hero = { class = 'PlayerCharacter', model = 'models/demo/player', health = 100,"
               " damageable = true } }";
    }
    void SetUp() override {
        test::ZombieWorldTest::SetUp();
        if (HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(modeltool::WritePlayer(m_data.Data() + "/models/demo/player", error, false)) << error;
        ASSERT_TRUE(GetFileServer()->Rescan());
        if (GetKernel() == nullptr) CreateKernel();
        for (const char* name : kSavedCvars) {
            Cvar* cvar = FindCvar(name);
            ASSERT_NE(cvar, nullptr) << name;
            m_saved.emplace_back(cvar->GetString());
        }
        m_cameras.Init();
        ASSERT_TRUE(m_cameras.IsInitialised());

        m_player = Spawn<game::PlayerCharacter>("hero", "hero");
        ASSERT_NE(m_player, nullptr);
        m_player->SetPos(Vec3{2.0f, 0.0f, -3.0f});
        m_player->FaceDirection(Vec3{1.0f, 0.0f, 0.0f});
        m_player->InitPhysics();
        ASSERT_TRUE(g_cvarCamMode.SetFromString("6"));
        if (m_cameras.m_modeChangePending) m_cameras.SetMode();
        ASSERT_EQ(m_cameras.m_modeKind, kCameraCharacter);
    }
    void TearDown() override {
        m_cameras.Shutdown();
        for (size_t i = 0; i < m_saved.size(); ++i)
            FindCvar(kSavedCvars[i])->SetFromString(m_saved[i].c_str());
        if (GetKernel() != nullptr) GetKernel()->Dispatch();
        test::ZombieWorldTest::TearDown();
    }
    // A frame of the game as the program runs it: the entities, the
    // cameras, then the deletions.
    void GameFrame() {
        GameTimer& timer = GetGameTimer();
        timer.SetGameTime(timer.GetGameTime() + kFrame);
        timer.IncrementFrameCounter();
        m_container->Update(kFrame);
        m_cameras.UpdateCharacterCamera(kFrame);
        m_container->FlushDeletions();
    }
    const Camera& View() const { return *m_cameras.m_characterCamera; }

    // The camera cvars the tests read or switch, put back after each.
    static constexpr const char* kSavedCvars[] = {"cam_mode", "cam_charDist", "cam_charVertOffs",
                                                  "cam_fovInit"};

    GameCameras m_cameras;
    game::PlayerCharacter* m_player = nullptr;
    std::vector<std::string> m_saved;
};

TEST_F(PlayerCamerasTest, ModeSixLooksAlongThePlayersHeadingFromBehindItsCameraBone) {
    ASSERT_EQ(GetLocalCharacter(), static_cast<OnFootCharacter*>(m_player));
    for (int frame = 0; frame < 20; ++frame) GameFrame();
    ASSERT_FALSE(m_player->IsDead());

    Vec3 bone;
    ASSERT_TRUE(m_player->GetCameraBone(bone));
    const Vec3 at = m_player->GetPosition();
    const Vec3 forward = m_player->GetForward();
    // The model's camera bone rides the pelvis just over the ground.
    EXPECT_NEAR(bone.y - at.y, modeltool::kPlayerCameraBoneHeight, 0.1f);
    EXPECT_LE(std::hypot(bone.x - at.x, bone.z - at.z), 0.3f);

    const Vec3 eye = View().m_position;
    const Vec3 look = View().GetDirection();
    // Behind the player along its heading, raised over the eye bone by the
    // camera's vertical offset, looking the way the player faces.
    const Vec3 fromPlayer = eye - at;
    EXPECT_LT(fromPlayer.x * forward.x + fromPlayer.z * forward.z, -1.0f);
    EXPECT_NEAR(eye.y, bone.y + CvarFloatOr("cam_charVertOffs", 1.5f), 0.2f);
    EXPECT_GT(look.x * forward.x + look.y * forward.y + look.z * forward.z, 0.95f);
    // The pivot is within the camera distance of the eye.
    EXPECT_LE(std::hypot(eye.x - bone.x, eye.z - bone.z), CvarFloatOr("cam_charDist", 3.0f) + 0.6f);
}

TEST_F(PlayerCamerasTest, AKillingHitTurnsItIntoTheDeathCameraUntilThePlayerIsGone) {
    for (int frame = 0; frame < 20; ++frame) GameFrame();
    const Vec3 liveEye = View().m_position;

    ai::DamageInfo hit;
    hit.InitAtPos(m_player->GetPosition(), 1000.0f, nullptr, nullptr, ai::kDmgGeneric);
    m_player->TakeDamage(hit);
    ASSERT_TRUE(m_player->IsDead());
    ASSERT_EQ(GetLocalCharacter(), static_cast<OnFootCharacter*>(m_player));

    // The death camera: each frame the eye and the look-at point close on
    // where it wants them, over the body, by cam_charDeathInert x dt.
    const Vec3 centre = m_player->GetBoxCentre();
    const Vec3 wantedTarget = centre + Vec3(0.0f, 0.5f, 0.0f);
    float previousGap = (View().m_target - wantedTarget).Length();
    for (int frame = 0; frame < 10; ++frame) {
        SCOPED_TRACE(frame);
        m_cameras.UpdateCharacterCamera(kFrame);
        const float gap = (View().m_target - wantedTarget).Length();
        EXPECT_LT(gap, previousGap);
        previousGap = gap;
        const Vec3 toBody = centre - View().m_position;
        EXPECT_GT(toBody.Length(), 1.0f);
        EXPECT_TRUE(std::isfinite(View().m_position.x) && std::isfinite(View().m_position.y));
    }
    EXPECT_GT((View().m_position - liveEye).Length(), 0.01f);
    EXPECT_NEAR(View().m_fov, CameraFovFromDegrees(CvarFloatOr("cam_fovInit", 75.0f)), 1e-5f);

    // The removed player is deleted within two frames; then the cameras have
    // no character and the view stays where the death camera left it.
    GameFrame();
    GameFrame();
    EXPECT_EQ(GetLocalCharacter(), nullptr);
    EXPECT_EQ(game::PlayerCharacter::GetCurrent(), nullptr);
    const Vec3 last = View().m_position;
    m_cameras.UpdateCharacterCamera(kFrame);
    EXPECT_EQ((View().m_position - last).Length(), 0.0f);
}

} // namespace
} // namespace kyv
