// Point lights seen by the real OpenGL layer, headless through SDL's
// offscreen video driver, in the bundled demo level's west hall: the camera
// looks along +X at the hall's floor, where a light stands half a metre up.
// The frame is the game's scene submission drawn into the scene targets at
// the smallest size they take. Every test ends with no WARNING or ERROR
// line logged.
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SceneGlSupport.h"
#include "core/ClassInfo.h"
#include "core/NamedObjectRegistry.h"
#include "core/Timer.h"
#include "entities/EntityLibraryClasses.h"
#include "entities/PointLight.h"
#include "render/Camera.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/RenderTargets.h"
#include "scene/Scene.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"

#ifdef KYV_SOURCE_DATA

// The GL driver's LLVM back end leaks a table from its own static
// initialisers; only the driver libraries are named here. One definition for
// the whole kyv_entities_tests program.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libLLVM\nleak:swrast_dri\nleak:libgallium\n";
}

namespace kyv::test {
namespace {

constexpr uint32_t kLightShotSize = 128; // the scene targets' smallest size
constexpr uint32_t kLightClear = 0xFF0000FFu;
const Vec3 kLightEye{2.0f, 1.5f, 8.0f};
const Vec3 kLightFloor{8.0f, 0.0f, 8.0f};
const Vec3 kLightAt{7.0f, 0.5f, 8.0f};

// Pixels of b brighter than the same pixels of a by more than 8 in some
// channel, and the other way round.
struct Brighter {
    uint32_t b = 0, a = 0;
};
Brighter CompareBrightness(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    Brighter out;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const Rgb3 ca = Channels(a[i]), cb = Channels(b[i]);
        bool up = false, down = false;
        for (int k = 0; k < 3; ++k) {
            up = up || cb.c[k] > ca.c[k] + 8;
            down = down || ca.c[k] > cb.c[k] + 8;
        }
        out.b += up ? 1 : 0;
        out.a += down ? 1 : 0;
    }
    return out;
}

class PointLightGlTest : public SceneGlFixture {
protected:
    static void SetUpTestSuite() {
        OpenSceneFolder({"landscape.mmp", "zone.mmp", "shadowblur.mmp", "posteffects/overlay.mmp", "misc/rect2d.mmp"});
        PutDemoLevelWithoutGrass();
        BuildSceneFolder();
    }

    void SetUp() override {
        OpenDemoScene("lights", kLightShotSize, &m_open);
        if (IsSkipped() || HasFatalFailure()) return;
        m_back = FindCvar("g_backColor");
        ASSERT_NE(m_back, nullptr);
        m_backWas = m_back->GetString();
        m_back->SetColor(kLightClear);
        m_camera.m_aspect = 1.0f;
        m_camera.m_farPlane = 600.0f;
        m_camera.m_position = kLightEye;
        m_camera.m_target = kLightFloor;
        m_camera.m_changed = 1;
        GetScene().m_viewCameras[0] = &m_camera;

        ASSERT_TRUE(game::InstallEntityLibraryClasses());
        ClassInfo::ResetRegistry();
        ASSERT_TRUE(ClassInfo::Register(ai::EntityContainer::s_classInfo));
        ASSERT_TRUE(ai::RegisterGameClasses());
        NamedObjectRegistry::Clear();
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        m_def.m_name = "lamp";
        m_def.m_class = &game::PointLight::ClassRecord();
        m_clock = Timer::SaveClock();
        m_clockSaved = true;
    }

    void TearDown() override {
        // The lights give their slots back while the scene is loaded.
        if (m_container) ai::DestroyEntityContainer();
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

    game::PointLight* SpawnLight(const char* name) {
        auto* light = game::PointLight::Cast(
            m_container->GetEntity(m_container->SpawnEntity(m_def.GetName(), &m_def, name, ai::kNoEntity, true)));
        EXPECT_NE(light, nullptr);
        if (light == nullptr) return nullptr;
        light->LightDescription().m_radius = 5.0f;
        light->LightDescription().m_falloffStart = 1.5f;
        light->LightDescription().m_color = 0xFFFFE0C0u;
        light->LightDescription().m_color2 = 0xFFFFE0C0u;
        light->SetPosRot(Quat::Identity(), kLightAt);
        return light;
    }

    // One frame of the scene: visibility, its submission, the queue drawn
    // with the camera's matrices; the picture (0xRRGGBB, rows from the top).
    std::vector<uint32_t> DrawFrame() {
        Timer::BeginPass();
        Scene& scene = GetScene();
        Camera* cameras[1] = {&m_camera};
        scene.UpdateVisibility(cameras, 1);
        scene.Render();
        rend::RenderGlobals& globals = rend::Globals();
        gfx::Device* device = globals.device;
        EXPECT_EQ(device->SetRenderTarget(0, globals.sceneColor), gfx::kOk);
        EXPECT_EQ(device->SetDepthStencilSurface(globals.sceneDepth), gfx::kOk);
        rend::ClearNow(kLightClear, 5);
        rend::MarkGlobalParamsDirty(rend::kAllGlobalsDirty);
        const Vec3 eye = m_camera.m_position;
        rend::PushWorldMatrixNow(Matrix4::FromTranslation(eye * -1.0f));
        rend::PushViewProjMatrixNow(Matrix4::FromTranslation(eye) * ViewProjOf(m_camera));
        rend::DrawRenderQueue(0);
        rend::ClearRenderQueue();
        EXPECT_TRUE(rend::PopViewProjMatrixNow());
        EXPECT_TRUE(rend::PopWorldMatrixNow());
        return rend::test::ReadBackSceneColor();
    }

    LogCapture m_log{LOG_WARNING | LOG_ERROR | LOG_FATAL};
    bool m_open = false;
    Camera m_camera;
    Cvar* m_back = nullptr;
    std::string m_backWas;
    ai::EntityContainer* m_container = nullptr;
    ai::EntityDef m_def;
    Timer::ClockState m_clock{};
    bool m_clockSaved = false;
};

TEST_F(PointLightGlTest, ALightBrightensTheFloorUnderItAndGoesWithIt) {
    if (!DeviceOpen()) return;
    const std::vector<uint32_t> dark = DrawFrame();
    ASSERT_EQ(dark.size(), size_t(kLightShotSize) * kLightShotSize);

    game::PointLight* light = SpawnLight("lamp");
    ASSERT_NE(light, nullptr);
    light->TurnOn();
    ASSERT_TRUE(light->IsOn());
    const std::vector<uint32_t> lit = DrawFrame();
    ASSERT_EQ(lit.size(), dark.size());
    const Brighter change = CompareBrightness(dark, lit);
    EXPECT_GT(change.b, 200u) << "the light does not brighten the hall";
    EXPECT_EQ(change.a, 0u) << "the light darkens something";

    light->TurnOff();
    EXPECT_EQ(DrawFrame(), dark);
}

TEST_F(PointLightGlTest, FlickerChangesThePictureFromFrameToFrame) {
    if (!DeviceOpen()) return;
    game::PointLight* light = SpawnLight("flicker");
    ASSERT_NE(light, nullptr);
    // "az" at one letter a second, half a second a frame: the steps read
    // the phases 0, 0.25 and 0.5, intensities 0, 0.5 and 1.
    ASSERT_TRUE(light->SetFlicker("az"));
    light->m_fps = 1.0f;
    GetGameTimer().SetDelta(0.5f);
    light->TurnOn();
    const std::vector<uint32_t> off = DrawFrame();
    light->Update();
    const std::vector<uint32_t> half = DrawFrame();
    light->Update();
    const std::vector<uint32_t> full = DrawFrame();
    ASSERT_EQ(off.size(), size_t(kLightShotSize) * kLightShotSize);
    ASSERT_EQ(half.size(), off.size());
    ASSERT_EQ(full.size(), off.size());
    const Brighter first = CompareBrightness(off, half);
    const Brighter second = CompareBrightness(half, full);
    EXPECT_GT(first.b, 100u);
    EXPECT_EQ(first.a, 0u);
    EXPECT_GT(second.b, 100u);
    EXPECT_EQ(second.a, 0u);
}

} // namespace
} // namespace kyv::test

#endif
