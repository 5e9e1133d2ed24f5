// The on-foot player's crosshair in the game's frame on the real OpenGL
// layer, headless through SDL's offscreen video driver and Mesa: the demo
// level of the laid-out data seen through the scene's fixed camera, the
// player and a creature spawned into a creature world, camera mode 6, and
// plain screenshots (as g_screenshot takes them) read back. The ticks stand
// 21 pixels right of the centre for a standing player and 11 for an aiming
// one, turn red over an enemy creature, and nothing is drawn for a dead
// player.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "FrameShotSupport.h"
#include "GlGameFixture.h"
#include "app/GameRender.h"
#include "app/Services.h"
#include "core/Timer.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/player/PlayerCharacter.h"
#include "render/RenderDevice.h"
#include "support/GameTestSupport.h"
#include "tests/creatures/CreatureTestWorld.h"
#include "world/entity/RelationshipTable.h"

namespace kyv {
namespace {

using test::CvarScope;

constexpr uint32_t kCrossGlWidth = test::FrameShotFixture::kShotWidth;
constexpr uint32_t kCrossGlHeight = test::FrameShotFixture::kShotHeight;
constexpr int kCrossGlCx = int(kCrossGlWidth / 2);
constexpr int kCrossGlCy = int(kCrossGlHeight / 2);
constexpr int32_t kCrossGlEnemyGroup = 5;

constexpr const char* kCrossGlDefs =
    "Def = {"
    " player = { class = 'PlayerCharacter' },"
    " creature = { class = 'BaseMonster' },"
    "}";

class CrosshairGlTest : public test::FrameShotFixture {
protected:
    static void SetUpTestSuite() { StartFrameSuite("/tmp/kyv-crosshair-frame-XXXXXX"); }

    void SetUp() override {
        OpenDevice("crosshair in the frame", kCrossGlWidth, kCrossGlHeight);
        if (DeviceMissing()) return;
        ASSERT_TRUE(m_render->CreateModelManager());
        m_scene = GetGameServices().scene;
        ASSERT_TRUE(m_scene->Init());
        ASSERT_TRUE(m_scene->Load("levels\\demo\\demo"));
        test::StartCreatureClasses();
        if (HasFatalFailure()) return;
        test::LoadCreatureDefs(kCrossGlDefs, m_defs);
        if (HasFatalFailure()) return;
        test::StartCreaturePhysics();
        if (HasFatalFailure()) return;
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        if (ai::GetRelationshipTable() == nullptr) {
            ASSERT_NE(ai::RelationshipTable::Create(), nullptr);
            m_ownTable = true;
        }
        ai::GetRelationshipTable()->SetRelationship(kCrossGlEnemyGroup, 0, ai::RelationshipTable::kHostile);
        ai::GetRelationshipTable()->SetRelationship(0, kCrossGlEnemyGroup, ai::RelationshipTable::kHostile);
        GetGameTimer().SetGameTime(100.0f);
        // A second a frame: the crosshair's smoothing settles in one frame.
        GetGameTimer().SetDelta(1.0f);
    }

    void TearDown() override {
        if (m_window) rend::BindDeviceToCurrentThread();
        GetScreenshotMachine().Reset(&GetDeviceShotBackend());
        GetGameTimer().SetDelta(0.0f);
        if (ai::GetRelationshipTable() != nullptr) ai::GetRelationshipTable()->Reset();
        if (m_ownTable) ai::RelationshipTable::Release();
        if (m_container) ai::DestroyEntityContainer();
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
        ai::SetEntityDefs(nullptr);
        m_defs.Clear();
        if (m_scene) {
            m_scene->Unload();
            m_scene->Shutdown();
        }
        if (m_window) m_render->DestroyModelManager();
        CloseDevice();
    }

    void RunFrame() {
        m_scene->UpdateVisibility(1);
        m_scene->AssignRenderCameras();
        ASSERT_TRUE(m_render->RecordFrame());
        m_render->RenderPasses();
        m_render->ClearRenderThread();
    }
    test::FramePicture Shot(const char* name) {
        return TakeShot(name, [this] { RunFrame(); });
    }
    static uint32_t At(const test::FramePicture& p, int x, int y) {
        return p.rgb[size_t(y) * size_t(p.width) + size_t(x)];
    }
    static int Channel(uint32_t rgb, int shift) { return int(rgb >> shift) & 255; }
    // How much whiter the pixel got: the smallest channel's rise.
    static int Whiter(const test::FramePicture& shot, const test::FramePicture& base, int x, int y) {
        const uint32_t a = At(shot, x, y), b = At(base, x, y);
        int rise = 255;
        for (int shift : {0, 8, 16}) rise = std::min(rise, Channel(a, shift) - Channel(b, shift));
        return rise;
    }
    // How much redder: red's rise less the larger fall of green or blue.
    static int Redder(const test::FramePicture& shot, const test::FramePicture& base, int x, int y) {
        const uint32_t a = At(shot, x, y), b = At(base, x, y);
        return (Channel(a, 16) - Channel(b, 16)) + std::min(Channel(b, 8) - Channel(a, 8), Channel(b, 0) - Channel(a, 0));
    }
    // The largest change within the 50-pixel square round the centre.
    static int CentreGap(const test::FramePicture& shot, const test::FramePicture& base) {
        int gap = 0;
        for (int y = kCrossGlCy - 25; y <= kCrossGlCy + 25; ++y)
            for (int x = kCrossGlCx - 25; x <= kCrossGlCx + 25; ++x)
                gap = std::max(gap, shot.Gap(base, size_t(y) * size_t(shot.width) + size_t(x)));
        return gap;
    }

    SceneService* m_scene = nullptr;
    ai::EntityDefs m_defs;
    ai::EntityContainer* m_container = nullptr;
    bool m_ownTable = false;
    CvarScope m_grass{"g_drawGrass", "0"};
    CvarScope m_post{"g_drawPostEffects", "0"};
    CvarScope m_camMode{"cam_mode", "6"};
};

TEST_F(CrosshairGlTest, TheTicksStandAtTwentyOneAndElevenPixelsTurnRedOverAnEnemyAndVanishForTheDead) {
    const test::FramePicture none = Shot("cross-none");
    ASSERT_FALSE(HasFailure());

    ASSERT_TRUE(rend::BindDeviceToCurrentThread());
    auto* player = static_cast<game::PlayerCharacter*>(m_container->SpawnEntityByDefName("player", "player"));
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(game::PlayerCharacter::GetCurrent(), player);
    player->SetHidden(false);
    player->m_meleeMode = false;
    player->m_lastPainTime = -100.0f;
    player->m_jumpStage = 0;
    auto* enemy = static_cast<game::BaseMonster*>(m_container->SpawnEntityByDefName("enemy", "creature"));
    ASSERT_NE(enemy, nullptr);
    ASSERT_TRUE(enemy->SetRelationshipGroup(kCrossGlEnemyGroup));

    const test::FramePicture standing = Shot("cross-standing");
    player->m_wantAim = true;
    const test::FramePicture aiming = Shot("cross-aiming");
    player->m_wantAim = false;
    player->m_aimingEntity = enemy->m_id;
    const test::FramePicture overEnemy = Shot("cross-enemy");
    player->m_aimingEntity = ai::EntityId();
    static_cast<ai::BaseEntity*>(player)->m_flags |= ai::kEntityDead;
    const test::FramePicture dead = Shot("cross-dead");
    ASSERT_FALSE(HasFailure());
    for (const test::FramePicture* p : {&standing, &aiming, &overEnemy, &dead})
        ASSERT_EQ(p->rgb.size(), none.rgb.size());

    // Standing: the right tick's two columns at 21 and 22 pixels; nothing
    // at 11.
    EXPECT_GE(Whiter(standing, none, kCrossGlCx + 21, kCrossGlCy), 40);
    EXPECT_GE(Whiter(standing, none, kCrossGlCx + 22, kCrossGlCy), 40);
    EXPECT_LE(standing.Gap(none, size_t(kCrossGlCy) * kCrossGlWidth + size_t(kCrossGlCx + 11)), 2);
    // The left, upper and lower ticks too.
    EXPECT_GE(Whiter(standing, none, kCrossGlCx - 21, kCrossGlCy), 40);
    EXPECT_GE(Whiter(standing, none, kCrossGlCx, kCrossGlCy - 21), 40);
    EXPECT_GE(Whiter(standing, none, kCrossGlCx, kCrossGlCy + 21), 40);
    // Aiming: at 11 and 12, and gone from 21.
    EXPECT_GE(Whiter(aiming, none, kCrossGlCx + 11, kCrossGlCy), 40);
    EXPECT_GE(Whiter(aiming, none, kCrossGlCx + 12, kCrossGlCy), 40);
    EXPECT_LE(aiming.Gap(none, size_t(kCrossGlCy) * kCrossGlWidth + size_t(kCrossGlCx + 21)), 2);
    // Over an enemy the same ticks are red.
    EXPECT_GE(Redder(overEnemy, none, kCrossGlCx + 21, kCrossGlCy), 60);
    EXPECT_LE(Channel(At(overEnemy, kCrossGlCx + 21, kCrossGlCy), 8),
              Channel(At(none, kCrossGlCx + 21, kCrossGlCy), 8));
    // Dead: the picture round the centre is the one without a player.
    EXPECT_LE(CentreGap(dead, none), 2);
}

} // namespace
} // namespace kyv
