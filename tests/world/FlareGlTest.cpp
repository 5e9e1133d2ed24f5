// Lens flares seen by the real OpenGL layer, headless through SDL's
// offscreen video driver, in the bundled demo level's west hall: the camera
// looks along +X at the hall's floor and a flare stands half a metre above
// it, then below the floor farther ahead. Each frame is the game's:
// visibility, the scene's submission, the flare's render update, the render
// queue drawn into the scene targets, the flare's fade. The occlusion
// queries answer on the device a few frames later. Every test ends with no
// WARNING or ERROR line logged.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SceneGlSupport.h"
#include "core/ClassInfo.h"
#include "core/NamedObjectRegistry.h"
#include "core/Timer.h"
#include "particles/ParticlesStorage.h"
#include "render/Camera.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/RenderTargets.h"
#include "scene/Scene.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/Flare.h"
#include "world/entity/GameClasses.h"

#ifdef KYV_SOURCE_DATA

namespace kyv::test {
namespace {

constexpr uint32_t kFlareShotSize = 128; // the scene targets' smallest size
constexpr uint32_t kFlareClear = 0xFF0000FFu;
const Vec3 kFlareEye{2.0f, 1.5f, 8.0f};
const Vec3 kFlareFloor{8.0f, 0.0f, 8.0f};
const Vec3 kFlareInView{7.0f, 0.5f, 8.0f};
const Vec3 kFlareBelowFloor{14.0f, -3.0f, 8.0f};

// Pixels of b brighter than the same pixels of a by more than 40 in every
// channel.
uint32_t BrighterPixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    uint32_t count = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const Rgb3 ca = Channels(a[i]), cb = Channels(b[i]);
        bool all = true;
        for (int k = 0; k < 3; ++k) all = all && cb.c[k] > ca.c[k] + 40;
        count += all ? 1 : 0;
    }
    return count;
}

class FlareGlTest : public SceneGlFixture {
protected:
    static void SetUpTestSuite() {
        OpenSceneFolder({"landscape.mmp", "zone.mmp", "shadowblur.mmp", "posteffects/overlay.mmp",
                         "misc/rect2d.mmp", "particles/Default.mmp", "flares.mmp", "flares_occluder.mmp"});
        s_folder->Put("textures/star_smooth.tga", SolidTexture(0xFFFFFFFFu));
        // The particle storage's default effect (the flares draw on its quad).
        s_folder->Put("textures/misc/no_model.tga", SolidTexture(0xFFFF00FFu));
        PutDemoLevelWithoutGrass();
        BuildSceneFolder();
    }

    void SetUp() override {
        OpenDemoScene("flares", kFlareShotSize, &m_open);
        if (IsSkipped() || HasFatalFailure()) return;
        m_back = FindCvar("g_backColor");
        ASSERT_NE(m_back, nullptr);
        m_backWas = m_back->GetString();
        m_back->SetColor(kFlareClear);
        m_camera.m_aspect = 1.0f;
        m_camera.m_farPlane = 600.0f;
        m_camera.m_position = kFlareEye;
        m_camera.m_target = kFlareFloor;
        m_camera.m_changed = 1;
        GetScene().m_viewCameras[0] = &m_camera;
        ASSERT_TRUE(ParticlesStorage::Init());
        m_particles = true;

        ClassInfo::ResetRegistry();
        ASSERT_TRUE(ClassInfo::Register(ai::EntityContainer::s_classInfo));
        ASSERT_TRUE(ai::RegisterGameClasses());
        NamedObjectRegistry::Clear();
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        m_def.m_name = "flare";
        m_def.m_class = &ai::Flare::ClassRecord();
        m_clock = Timer::SaveClock();
        m_clockSaved = true;
    }

    void TearDown() override {
        if (m_container) ai::DestroyEntityContainer();
        if (m_particles) ParticlesStorage::Shutdown();
        if (m_open) {
            EXPECT_EQ(m_log.Lines(), std::vector<std::string>{});
        }
        rend::ClearRenderQueue();
        if (m_back) m_back->SetFromString(m_backWas.c_str());
        if (m_open) {
            Scene& scene = GetScene();
            scene.m_viewCameras[0] = &scene.GetFixedCamera();
            scene.Unload();
            scene.Shutdown();
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        CloseSceneDevice();
        if (m_clockSaved) Timer::RestoreClock(m_clock);
        GetGameTimer().SetDelta(0.0f);
    }

    bool DeviceOpen() const { return m_open && !HasFatalFailure(); }

    ai::Flare* SpawnFlare(const Vec3& at) {
        auto* flare = ai::Flare::Cast(m_container->GetEntity(
            m_container->SpawnEntity(m_def.GetName(), &m_def, "flare", ai::kNoEntity, true)));
        EXPECT_NE(flare, nullptr);
        if (flare == nullptr) return nullptr;
        for (int32_t view = 0; view < 2; ++view) {
            ai::FlareInstance& record = flare->GetInstance(view);
            record.m_baseSize = 1.5f;
            record.m_sizeWarp = 0.0f;
            record.m_occlusionSize = 0.3f;
        }
        flare->SetPosRot(Quat::Identity(), at);
        return flare;
    }

    // One frame: visibility, the scene's and the flare's submissions, the
    // queue drawn with the camera's matrices, then the flare's fade; the
    // picture (0xRRGGBB, rows from the top).
    std::vector<uint32_t> DrawFrame(ai::Flare* flare) {
        Timer::BeginPass();
        Scene& scene = GetScene();
        Camera* cameras[1] = {&m_camera};
        scene.UpdateVisibility(cameras, 1);
        scene.Render();
        if (flare != nullptr) flare->UpdateModelIfVisible();
        rend::RenderGlobals& globals = rend::Globals();
        gfx::Device* device = globals.device;
        EXPECT_EQ(device->SetRenderTarget(0, globals.sceneColor), gfx::kOk);
        EXPECT_EQ(device->SetDepthStencilSurface(globals.sceneDepth), gfx::kOk);
        rend::ClearNow(kFlareClear, 5);
        rend::MarkGlobalParamsDirty(rend::kAllGlobalsDirty);
        // The camera's view on the world stack, as the game's camera puts
        // it: the sprites face the eye by its inverse.
        Matrix4 view, projection;
        m_camera.GetViewMatrix(view);
        m_camera.GetProjectionMatrix(projection);
        rend::PushWorldMatrixNow(view);
        rend::PushViewProjMatrixNow(projection);
        rend::DrawRenderQueue(0);
        rend::ClearRenderQueue();
        EXPECT_TRUE(rend::PopViewProjMatrixNow());
        EXPECT_TRUE(rend::PopWorldMatrixNow());
        std::vector<uint32_t> picture = rend::test::ReadBackSceneColor();
        if (flare != nullptr) flare->Update();
        return picture;
    }

    LogCapture m_log{LOG_WARNING | LOG_ERROR | LOG_FATAL};
    bool m_open = false;
    bool m_particles = false;
    Camera m_camera;
    Cvar* m_back = nullptr;
    std::string m_backWas;
    ai::EntityContainer* m_container = nullptr;
    ai::EntityDef m_def;
    Timer::ClockState m_clock{};
    bool m_clockSaved = false;
};

TEST_F(FlareGlTest, AFlareInViewShinesAndFadesOutBehindTheFloor) {
    if (!DeviceOpen()) return;
    const std::vector<uint32_t> dark = DrawFrame(nullptr);
    ASSERT_EQ(dark.size(), size_t(kFlareShotSize) * kFlareShotSize);

    ai::Flare* flare = SpawnFlare(kFlareInView);
    ASSERT_NE(flare, nullptr);
    GetGameTimer().SetDelta(0.1f); // the fade covers all of the way each frame
    std::vector<uint32_t> lit;
    for (int32_t frame = 0; frame < 12; ++frame) lit = DrawFrame(flare);
    const ai::FlareInstance& record = flare->GetInstance(0);
    EXPECT_GT(record.m_visibility, 0.5f) << "the query never saw the occluder";
    EXPECT_GT(BrighterPixels(dark, lit), 20u) << "the flare draws no bright pixels";

    // Below the floor ahead the floor hides the occluder: the next answers
    // see nothing, and the fade takes the sprite's light away.
    flare->SetPosRot(Quat::Identity(), kFlareBelowFloor);
    std::vector<uint32_t> hidden;
    for (int32_t frame = 0; frame < 16; ++frame) hidden = DrawFrame(flare);
    EXPECT_LT(record.m_visibility, 0.01f);
    EXPECT_EQ(BrighterPixels(dark, hidden), 0u) << "the hidden flare still shines";
}

} // namespace
} // namespace kyv::test

#endif
