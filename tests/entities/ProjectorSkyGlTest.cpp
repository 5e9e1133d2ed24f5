// Projectors and the sky dome seen by the real OpenGL layer, headless
// through SDL's offscreen video driver, in the bundled demo level (the
// scene tests' fixture, 128 x 128):
//  - a projector hung over the west hall's floor, looking down with the
//    bundled spotlight picture, lights a round spot under it and leaves the
//    floor outside the spot and every other pixel as it was;
//  - the sky dome seen from the yard looking up brightens while a
//    thunderbolt flashes, and with g_drawSky 0 it is not drawn.
// Every test ends with no WARNING or ERROR line logged.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "SceneGlSupport.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/NamedObjectRegistry.h"
#include "core/Timer.h"
#include "entities/EntityLibraryClasses.h"
#include "entities/Projector.h"
#include "entities/SkyDome.h"
#include "render/Camera.h"
#include "render/ModelInstance.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/RenderTargets.h"
#include "scene/Scene.h"
#include "tools/levelgen/LevelGen.h"
#include "tools/levelgen/LevelGenLandscape.h"
#include "tools/model/ModelGenerators.h"
#include "tools/texgen/TexGenProjectors.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"

#ifdef KYV_SOURCE_DATA

namespace kyv::test {
namespace {

constexpr uint32_t kShotSize = 128; // the scene targets' smallest size
constexpr uint32_t kClear = 0xFF0000FFu;
constexpr const char* kSpotlight = "textures/effects/projectors/gk_spotlight_lg";
constexpr const char* kDomeModel = "models/demo/skydome";

// Pixels of b brighter than the same pixels of a by more than 8 in some
// channel, and the other way round.
struct Change {
    uint32_t brighter = 0, darker = 0;
};
Change Compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    Change out;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const Rgb3 ca = Channels(a[i]), cb = Channels(b[i]);
        bool up = false, down = false;
        for (int k = 0; k < 3; ++k) {
            up = up || cb.c[k] > ca.c[k] + 8;
            down = down || ca.c[k] > cb.c[k] + 8;
        }
        out.brighter += up ? 1 : 0;
        out.darker += down ? 1 : 0;
    }
    return out;
}

bool PixelBrighter(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, size_t i) {
    const Rgb3 ca = Channels(a[i]), cb = Channels(b[i]);
    for (int k = 0; k < 3; ++k)
        if (cb.c[k] > ca.c[k] + 8) return true;
    return false;
}

class ProjectorSkyGlTest : public SceneGlFixture {
protected:
    static void SetUpTestSuite() {
        OpenSceneFolder({"landscape.mmp", "zone.mmp", "model.mmp", "skydome.mmp", "shadowblur.mmp",
                         "posteffects/overlay.mmp", "misc/rect2d.mmp"});
        const texgen::ProjectorTexture& spot = texgen::kProjectorTextures[0];
        s_folder->Put(std::string(spot.name) + ".tga",
                      levelgen::EncodeArgbTexture(spot.edge, spot.edge, texgen::ProjectorPixels(spot)));
        namespace fs = std::filesystem;
        std::error_code error;
        fs::create_directories(fs::path(s_folder->Data()) / "models/demo", error);
        fs::copy_file(fs::path(KYV_SOURCE_DATA) / "models/demo/skydome.mdf",
                      fs::path(s_folder->Data()) / "models/demo/skydome.mdf", fs::copy_options::overwrite_existing,
                      error);
        std::string modelError;
        if (!modeltool::WriteSkyDome(s_folder->DataPath(kDomeModel), modelError))
            s_buildError = "the sky dome: " + modelError;
        PutDemoLevelWithoutGrass();
        BuildSceneFolder();
    }

    void SetUp() override {
        OpenDemoScene("projector and sky", kShotSize, &m_open);
        if (IsSkipped() || HasFatalFailure()) return;
        m_back = FindCvar("g_backColor");
        ASSERT_NE(m_back, nullptr);
        m_backWas = m_back->GetString();
        m_back->SetColor(kClear);
        m_drawSky = FindCvar("g_drawSky");
        ASSERT_NE(m_drawSky, nullptr);
        m_camera.m_aspect = 1.0f;
        m_camera.m_fov = 1.5707964f;
        m_camera.m_nearPlane = 0.5f;
        m_camera.m_farPlane = 600.0f;
        GetScene().m_viewCameras[0] = &m_camera;

        ASSERT_TRUE(game::InstallEntityLibraryClasses());
        ClassInfo::ResetRegistry();
        ASSERT_TRUE(ClassInfo::Register(ai::EntityContainer::s_classInfo));
        ASSERT_TRUE(ai::RegisterGameClasses());
        NamedObjectRegistry::Clear();
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        m_projectorDef.m_name = "projector";
        m_projectorDef.m_class = &game::Projector::ClassRecord();
        m_domeDef.m_name = "sky";
        m_domeDef.m_class = &game::SkyDome::ClassRecord();
        m_domeDef.m_model = kDomeModel;
        m_clock = Timer::SaveClock();
        m_clockSaved = true;
    }

    void TearDown() override {
        if (m_container) ai::DestroyEntityContainer();
        if (m_open) {
            EXPECT_EQ(m_log.Lines(), std::vector<std::string>{});
        }
        rend::ClearRenderQueue();
        if (m_back) m_back->SetFromString(m_backWas.c_str());
        if (m_drawSky) m_drawSky->SetFromString("1");
        if (m_open) {
            Scene& scene = GetScene();
            scene.ClearProjectors();
            scene.m_viewCameras[0] = &scene.GetFixedCamera();
            scene.Unload();
            scene.Shutdown();
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        CloseSceneDevice();
        if (m_clockSaved) Timer::RestoreClock(m_clock);
        GetGameTimer().SetGameTime(0.0f);
    }

    bool DeviceOpen() const { return m_open && !HasFatalFailure(); }

    ai::BaseEntity* Spawn(ai::EntityDef& def, const char* name) {
        return m_container->GetEntity(m_container->SpawnEntity(def.GetName(), &def, name, ai::kNoEntity, true));
    }

    // One frame: visibility, the entity's render hook (a projector registers
    // before the scene is submitted, a model draws after it), the queue
    // drawn into the scene targets with the camera's matrices; the picture.
    std::vector<uint32_t> DrawFrame(ai::BaseEntity* before, ai::BaseEntity* after) {
        Timer::BeginPass();
        Scene& scene = GetScene();
        m_camera.m_changed = 1;
        Camera* cameras[1] = {&m_camera};
        scene.UpdateVisibility(cameras, 1);
        scene.ClearProjectors();
        if (before) before->UpdateModelIfVisible();
        m_registered = scene.m_projectors.size();
        scene.Render();
        if (after) after->UpdateModelIfVisible();
        rend::RenderGlobals& globals = rend::Globals();
        gfx::Device* device = globals.device;
        EXPECT_EQ(device->SetRenderTarget(0, globals.sceneColor), gfx::kOk);
        EXPECT_EQ(device->SetDepthStencilSurface(globals.sceneDepth), gfx::kOk);
        rend::ClearNow(kClear, 5);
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
    Cvar* m_drawSky = nullptr;
    std::string m_backWas;
    ai::EntityContainer* m_container = nullptr;
    ai::EntityDef m_projectorDef, m_domeDef;
    Timer::ClockState m_clock{};
    bool m_clockSaved = false;
    size_t m_registered = 0; // projectors registered in the last frame
};

TEST_F(ProjectorSkyGlTest, AProjectorLightsItsSpotOnTheFloor) {
    if (!DeviceOpen()) return;
    const float floor = levelgen::kDemoHallFloorY;
    const Vec3 middle{4.0f, floor, 4.0f};
    m_camera.m_position = Vec3{middle.x, floor + 7.5f, middle.z - 0.05f};
    m_camera.m_target = middle;

    auto* projector = game::Projector::Cast(Spawn(m_projectorDef, "spot"));
    ASSERT_NE(projector, nullptr);
    // Its Y axis straight down from 6 above the floor: fov 60 and half
    // extents 1 at the entity put the apex f = 1 / tan(30) behind it, so the
    // picture's half extent on the floor is (6 + f) / f (about 4.46); the
    // spot's light ends at 0.9 of it (about 4).
    projector->SetPosRot(Quat::FromAxisAngle(Vec3{1.0f, 0.0f, 0.0f}, kPi), middle + Vec3{0.0f, 6.0f, 0.0f});
    projector->m_fov = 60.0f * kPi / 180.0f;
    projector->m_width = 1.0f;
    projector->m_height = 1.0f;
    projector->m_nearDist = 0.1f;
    projector->m_farDist = 10.0f;
    projector->PostLoad();
    projector->LoadProjectedTexture(kSpotlight);
    ASSERT_NE(projector->GetTexture(), nullptr);

    projector->m_enabled = false;
    const std::vector<uint32_t> dark = DrawFrame(projector, nullptr);
    ASSERT_EQ(dark.size(), size_t(kShotSize) * kShotSize);
    EXPECT_EQ(m_registered, 0u);
    projector->m_enabled = true;
    const std::vector<uint32_t> lit = DrawFrame(projector, nullptr);
    ASSERT_EQ(lit.size(), dark.size());
    ASSERT_EQ(m_registered, 1u);

    const Change change = Compare(dark, lit);
    EXPECT_GT(change.brighter, 200u) << "the spot does not light the floor";
    EXPECT_EQ(change.darker, 0u) << "the projector darkens something";
    // The spot's middle is lit; the floor inside the frustum's square but
    // outside the round spot (its corners) is not.
    const Matrix4 viewProj = ViewProjOf(m_camera);
    struct Point {
        const char* what;
        Vec3 at;
        bool lit;
    };
    const Point points[] = {
        {"the middle", middle, true},
        {"1.5 off the middle", middle + Vec3{1.5f, 0.0f, 0.0f}, true},
        {"the square's corner", middle + Vec3{3.7f, 0.0f, 3.7f}, false},
        {"another corner", middle + Vec3{-3.7f, 0.0f, -3.7f}, false},
        {"beyond the square", middle + Vec3{0.0f, 0.0f, 5.5f}, false},
    };
    for (const Point& p : points) {
        SCOPED_TRACE(p.what);
        uint32_t x = 0, y = 0;
        ASSERT_TRUE(PixelThrough(viewProj, kShotSize, p.at, x, y));
        EXPECT_EQ(PixelBrighter(dark, lit, size_t(y) * kShotSize + x), p.lit);
    }
}

TEST_F(ProjectorSkyGlTest, AThunderboltBrightensTheSkyDome) {
    if (!DeviceOpen()) return;
    // From the yard, looking up over the ground.
    const float ground = levelgen::DemoLandscapeHeight(-40.0f, 20.0f);
    m_camera.m_position = Vec3{-40.0f, ground + 2.0f, 20.0f};
    m_camera.m_target = Vec3{-40.0f, ground + 12.0f, 30.0f};

    auto* dome = game::SkyDome::Cast(Spawn(m_domeDef, "sky"));
    ASSERT_NE(dome, nullptr);
    ASSERT_NE(dome->m_modelInstance, nullptr);
    dome->PostLoad();

    m_drawSky->SetFromString("0");
    const std::vector<uint32_t> none = DrawFrame(nullptr, dome);
    m_drawSky->SetFromString("1");
    const std::vector<uint32_t> calm = DrawFrame(nullptr, dome);
    ASSERT_EQ(none.size(), size_t(kShotSize) * kShotSize);
    ASSERT_EQ(calm.size(), none.size());
    const Change sky = Compare(none, calm);
    EXPECT_GT(sky.brighter + sky.darker, 2000u) << "the dome is not drawn";

    // 0.1 s into a flash: the curve near its peak.
    GetGameTimer().SetGameTime(50.0f);
    dome->Thunderbolt(2);
    GetGameTimer().SetGameTime(50.1f);
    dome->Update();
    ASSERT_GT(dome->m_modelInstance->GetControllerValue(2), 2.5f);
    const std::vector<uint32_t> flash = DrawFrame(nullptr, dome);
    ASSERT_EQ(flash.size(), calm.size());
    const Change change = Compare(calm, flash);
    EXPECT_GT(change.brighter, 2000u) << "the flash does not brighten the sky";
    EXPECT_EQ(change.darker, 0u);

    // Past its end the sky is calm again.
    GetGameTimer().SetGameTime(52.0f);
    dome->Update();
    EXPECT_FALSE(dome->IsUpdating());
    EXPECT_EQ(DrawFrame(nullptr, dome), calm);
}

} // namespace
} // namespace kyv::test

#endif
