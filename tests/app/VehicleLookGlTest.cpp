// How a vehicle looks on the demo level, drawn by the game's frame on the
// real OpenGL layer (headless through SDL's offscreen video driver and
// Mesa), seen from straight above the yard (the landscape, away from the
// halls) with the grass and the post effects off. The state is set
// directly and a few frames drawn:
//  - the decal kinds the vehicles lay, through the skid-mark calls and the
//    scene's decal queue as the wheels and the shadow use them: a strip of
//    "skidmark_default" and one of "skidmark_mud" darken the ground along
//    their path and leave it as it was aside; the "vehicle_shadow" decal
//    darkens the ground at its centre and leaves it as it was past its
//    corners;
//  - a cube of the model pattern under the dirt overrides (parameters 33,
//    34 and 35, bound as the vehicle binds them): at the defaults (clean and
//    dry) it looks exactly as without them; fully dusty it takes the dust
//    colour; soaked it goes a quarter darker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "FrameShotSupport.h"
#include "GlGameFixture.h"
#include "StbImageSupport.h"
#include "app/GameRender.h"
#include "app/Services.h"
#include "core/ClassInfo.h"
#include "core/Lexan.h"
#include "core/NamedObjectRegistry.h"
#include "core/ReadBuffers.h"
#include "core/Timer.h"
#include "core/UserFolders.h"
#include "render/Camera.h"
#include "render/ModelInstance.h"
#include "render/RenderDevice.h"
#include "scene/Scene.h"
#include "scene/Skidmarks.h"
#include "support/GameTestSupport.h"
#include "tools/levelgen/LevelGenLandscape.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"

namespace kyv {
namespace {

using test::CvarScope;

constexpr uint32_t kLookWidth = test::FrameShotFixture::kShotWidth;
constexpr uint32_t kLookHeight = test::FrameShotFixture::kShotHeight;
// A point of the yard and the eye's height above it.
constexpr float kLookX = -40.0f, kLookZ = 20.0f, kLookEye = 14.0f;
// The dirt overrides' first parameter (the factors; then the dust and the
// mud colour).
constexpr uint32_t kLookDirtParam = 33;

class VehicleLookGlTest : public test::FrameShotFixture {
protected:
    static void SetUpTestSuite() { StartFrameSuite("/tmp/kyv-vehicle-look-XXXXXX"); }

    void SetUp() override {
        OpenDevice("vehicle looks", kLookWidth, kLookHeight);
        if (DeviceMissing()) return;
        ASSERT_TRUE(m_render->CreateModelManager());
        m_scene = GetGameServices().scene;
        ASSERT_TRUE(m_scene->Init());
        ASSERT_TRUE(m_scene->Load("levels\\demo\\demo"));
        ClassInfo::ResetRegistry();
        ASSERT_TRUE(ai::RegisterGameClasses());
        NamedObjectRegistry::Clear();
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        m_truckDef.m_name = "look_truck";
        m_truckDef.m_class = &ai::BaseEntity::s_classInfo;
        m_truckDef.m_model = "models/misc/no_model";
        Skidmarks_Reset();
        GetGameTimer().SetGameTime(100.0f);

        // The scene's fixed camera looks down on the yard; TearDown puts it
        // back for the suites that see the level through it.
        Camera& camera = GetScene().GetFixedCamera();
        m_savedEye = camera.m_position;
        m_savedTarget = camera.m_target;
        m_movedCamera = true;
        camera.m_position = Vec3{kLookX, Ground(kLookX, kLookZ).y + kLookEye, kLookZ - 0.05f};
        camera.m_target = Ground(kLookX, kLookZ);
        camera.m_changed = 1;
        m_camera = camera;
    }

    void TearDown() override {
        if (m_window) rend::BindDeviceToCurrentThread();
        GetScreenshotMachine().Reset(&GetDeviceShotBackend());
        if (m_movedCamera) {
            Camera& camera = GetScene().GetFixedCamera();
            camera.m_position = m_savedEye;
            camera.m_target = m_savedTarget;
            camera.m_changed = 1;
        }
        Skidmarks_Reset();
        if (m_container) ai::DestroyEntityContainer();
        if (m_scene) {
            m_scene->Unload();
            m_scene->Shutdown();
        }
        if (m_window) m_render->DestroyModelManager();
        CloseDevice();
    }

    void RunFrame() {
        GetGameTimer().IncrementFrameCounter();
        m_scene->UpdateVisibility(1);
        m_scene->AssignRenderCameras();
        ASSERT_TRUE(m_render->RecordFrame());
        m_render->RenderPasses();
        m_render->ClearRenderThread();
    }

    test::FramePicture Shot(const char* name) {
        return TakeShot(name, [this] { RunFrame(); });
    }

    // The yard's ground at (x, z).
    static Vec3 Ground(float x, float z) { return Vec3{x, levelgen::DemoLandscapeHeight(x, z), z}; }

    // The pixel index of a world point in the shot; false off the picture.
    bool PixelOf(const Vec3& p, size_t& index) const {
        return test::CameraPixelOf(m_camera, p, kLookWidth, kLookHeight, index);
    }

    // Every channel of pixel i at least `by` darker in `after`.
    static bool Darker(const test::FramePicture& before, const test::FramePicture& after, size_t i, int by) {
        for (int shift : {0, 8, 16})
            if (int((before.rgb[i] >> shift) & 255) - int((after.rgb[i] >> shift) & 255) < by) return false;
        return true;
    }

    SceneService* m_scene = nullptr;
    ai::EntityContainer* m_container = nullptr;
    ai::EntityDef m_truckDef;
    Camera m_camera;
    Vec3 m_savedEye, m_savedTarget;
    bool m_movedCamera = false;
    CvarScope m_grass{"g_drawGrass", "0"};
    CvarScope m_post{"g_drawPostEffects", "0"};
};

// Two wheels sliding 10 units along +x across the yard side by side, one
// on each kind, one report a frame: each strip darkens the ground along
// its line once faded in, and the ground two widths aside stays as it was.
TEST_F(VehicleLookGlTest, SkidMarkStripsDarkenTheGroundAlongTheirPath) {
    if (DeviceMissing()) return;
    const test::FramePicture bare = Shot("skid-bare");
    ASSERT_FALSE(HasFatalFailure());
    struct Wheel {
        const char* kind;
        float z;
        int32_t slot;
    };
    Wheel wheels[] = {{"skidmark_default", kLookZ - 1.5f, -1}, {"skidmark_mud", kLookZ + 1.5f, -1}};
    const Vec3 up{0.0f, 1.0f, 0.0f}, along{1.0f, 0.0f, 0.0f};
    constexpr float kWidth = 0.5f;
    const float x0 = kLookX - 5.0f;
    for (Wheel& w : wheels) {
        w.slot = Skidmarks_StartWheel(Ground(x0, w.z), up, along, kWidth, w.kind);
        ASSERT_GE(w.slot, 0) << w.kind;
    }
    for (int step = 1; step <= 25; ++step) {
        for (const Wheel& w : wheels)
            Skidmarks_AddSegment(w.slot, Ground(x0 + 0.4f * float(step), w.z), up, along, false);
        RunFrame();
        ASSERT_FALSE(HasFatalFailure());
    }
    for (const Wheel& w : wheels) Skidmarks_StopWheel(w.slot);
    const test::FramePicture marked = Shot("skid-marked");
    ASSERT_EQ(marked.rgb.size(), bare.rgb.size());

    for (const Wheel& w : wheels) {
        SCOPED_TRACE(w.kind);
        uint32_t darker = 0, samples = 0, asideChanged = 0;
        // Well past the fade-in (the first few units of a straight strip
        // show little or nothing) to just before the end.
        for (float x = x0 + 6.0f; x <= x0 + 9.5f; x += 0.25f) {
            size_t i = 0;
            ASSERT_TRUE(PixelOf(Ground(x, w.z), i));
            ++samples;
            darker += Darker(bare, marked, i, 12) ? 1 : 0;
            for (const float side : {-2.0f * kWidth, 2.0f * kWidth}) {
                ASSERT_TRUE(PixelOf(Ground(x, w.z + side), i));
                asideChanged += bare.Gap(marked, i) > 2 ? 1 : 0;
            }
        }
        EXPECT_EQ(darker, samples);
        EXPECT_EQ(asideChanged, 0u);
    }
}

// The shadow's ellipse, 4.4 units long, on the ground: dark in the middle,
// nothing past its rim.
TEST_F(VehicleLookGlTest, TheShadowDecalDarkensTheGroundUnderItsMiddleOnly) {
    if (DeviceMissing()) return;
    const test::FramePicture bare = Shot("shadow-bare");
    ASSERT_FALSE(HasFailure());
    const Vec3 centre = Ground(kLookX, kLookZ);
    GetScene().QueueDecalAt(centre, "vehicle_shadow", Vec3{0.0f, 1.0f, 0.0f}, Vec3{1.0f, 0.0f, 0.0f}, 2.2f);
    const test::FramePicture shaded = Shot("shadow-laid");
    ASSERT_EQ(shaded.rgb.size(), bare.rgb.size());

    uint32_t dark = 0, samples = 0;
    for (float dx = -0.5f; dx <= 0.5f; dx += 0.25f)
        for (float dz = -0.5f; dz <= 0.5f; dz += 0.25f) {
            size_t i = 0;
            ASSERT_TRUE(PixelOf(Ground(centre.x + dx, centre.z + dz), i));
            ++samples;
            dark += Darker(bare, shaded, i, 20) ? 1 : 0;
        }
    EXPECT_EQ(dark, samples);
    // The corners of the square lie outside the ellipse; beyond the square
    // nothing was laid.
    uint32_t changed = 0;
    for (const float dx : {-2.1f, 2.1f, -3.0f, 3.0f})
        for (const float dz : {-2.1f, 2.1f, -3.0f, 3.0f}) {
            size_t i = 0;
            ASSERT_TRUE(PixelOf(Ground(centre.x + dx, centre.z + dz), i));
            changed += bare.Gap(shaded, i) > 2 ? 1 : 0;
        }
    EXPECT_EQ(changed, 0u);
}

// A cube of the model pattern on the yard with the dirt overrides bound as
// a vehicle binds them: the defaults change no pixel; full dust takes it to
// the dust colour; soaked darkens it. (The demo truck itself: the vehicle
// shots.)
TEST_F(VehicleLookGlTest, TheDirtOverridesTintAModelOnlyWhenCovered) {
    if (DeviceMissing()) return;
    ASSERT_TRUE(rend::BindDeviceToCurrentThread());
    ai::BaseEntity* truck =
        m_container->GetEntity(m_container->SpawnEntity("look_truck", &m_truckDef, "truck", ai::kNoEntity, true));
    ASSERT_NE(truck, nullptr);
    ASSERT_NE(truck->m_modelInstance, nullptr);
    truck->SetTransform(Matrix4::FromTranslation(Ground(kLookX, kLookZ)));
    truck->UpdateSceneBounds();
    const test::FramePicture plain = Shot("truck-plain");
    ASSERT_FALSE(HasFailure());

    // Bound as the vehicle binds them: the instance keeps their address.
    rend::Vector4 dirt[3] = {{1.0f, 1.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    for (uint32_t k = 0; k < 3; ++k) truck->m_modelInstance->AddMaterialOverride(kLookDirtParam + k, &dirt[k]);
    const test::FramePicture clean = Shot("truck-clean");
    ASSERT_EQ(clean.rgb.size(), plain.rgb.size());
    uint32_t cleanChanged = 0;
    for (size_t i = 0; i < plain.rgb.size(); ++i) cleanChanged += plain.Gap(clean, i) > 0 ? 1 : 0;
    EXPECT_EQ(cleanChanged, 0u) << "clean and dry changed the truck";

    // The top of the body, straight under the eye.
    size_t roof = 0;
    ASSERT_TRUE(PixelOf(Ground(kLookX, kLookZ + 0.3f) + Vec3{0.0f, 1.0f, 0.0f}, roof));

    // Full dust of a pale blue no skin has: the roof turns blue; soaked:
    // darker in every channel.
    dirt[0] = rend::Vector4{0.0f, 1.0f, 1.0f, 0.0f};
    dirt[1] = rend::Vector4{0.2f, 0.4f, 1.0f, 0.0f};
    const test::FramePicture dusty = Shot("truck-dusty");
    const uint32_t p = dusty.rgb[roof];
    const int r = int(p >> 16) & 255, g = int(p >> 8) & 255, b = int(p) & 255;
    EXPECT_GT(b, r + 60) << std::hex << p;
    EXPECT_GT(b, g + 30) << std::hex << p;
    EXPECT_GT(plain.Gap(dusty, roof), 40);

    // Soaked: a quarter darker, every channel.
    dirt[0] = rend::Vector4{1.0f, 1.0f, 0.0f, 0.0f};
    const test::FramePicture soaked = Shot("truck-soaked");
    for (const int shift : {0, 8, 16}) {
        const int before = int(plain.rgb[roof] >> shift) & 255, after = int(soaked.rgb[roof] >> shift) & 255;
        EXPECT_NEAR(after, 0.75f * float(before), 3.0f) << std::hex << plain.rgb[roof] << " " << soaked.rgb[roof];
    }
}

} // namespace
} // namespace kyv
