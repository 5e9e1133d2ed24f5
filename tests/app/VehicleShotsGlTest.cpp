// A real truck of the demo level's "demo_truck" definition on the yard,
// drawn by the game's frame on the real OpenGL layer (headless through SDL's
// offscreen video driver and Mesa), seen from straight above with the grass
// and the post effects off. The game logic runs as the program starts it
// (system scripts, materials, definitions, vehicle settings) on the demo
// level without its entity file, so the truck is alone; its physics steps
// for real.
//  - a handbrake turn: driven forward, then thrown sideways with the
//    handbrake on, the truck's own skid-mark update leaves a darker strip
//    where its wheels slid;
//  - the dirt: with its dust colour set and the overrides refreshed as the
//    dirt update refreshes them, the truck takes the dust colour at dust
//    factor 0 and looks as spawned at 1;
//  - the shadow: the ground traces and the model update lay the truck's
//    "vehicle_shadow" decal, which darkens the ground beside its body;
//  - a truck read from a level's entity element, which names no skin,
//    shows its body in its first paint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "FrameShotSupport.h"
#include "GlGameFixture.h"
#include "StbImageSupport.h"
#include "app/GamePhysics.h"
#include "app/GameRender.h"
#include "app/Services.h"
#include "core/ClassInfo.h"
#include "core/NamedObjectRegistry.h"
#include "core/Timer.h"
#include "core/UserFolders.h"
#include "core/Xml.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsVehicle.h"
#include "physics/PhysicsWorld.h"
#include "render/Camera.h"
#include "render/ModelInstance.h"
#include "render/RenderDevice.h"
#include "scene/Scene.h"
#include "scene/Skidmarks.h"
#include "script/ScriptServer.h"
#include "support/GameTestSupport.h"
#include "tools/levelgen/LevelGenLandscape.h"
#include "world/entity/EntityContainer.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"
#include "world/vehicles/VehiclePart.h"

namespace kyv {
namespace {

using test::CvarScope;

constexpr uint32_t kShotsWidth = test::FrameShotFixture::kShotWidth;
constexpr uint32_t kShotsHeight = test::FrameShotFixture::kShotHeight;
constexpr float kShotsFrame = 1.0f / 30.0f;

// The yard's ground at (x, z).
Vec3 ShotsGround(float x, float z) {
    return Vec3{x, levelgen::DemoLandscapeHeight(x, z), z};
}

// The mean of the three channels over the pixels.
float ShotsMeanBrightness(const test::FramePicture& picture, const std::vector<size_t>& pixels) {
    if (pixels.empty()) return 0.0f;
    double sum = 0.0;
    for (const size_t i : pixels) {
        const uint32_t p = picture.rgb[i];
        sum += double((p >> 16) & 255) + double((p >> 8) & 255) + double(p & 255);
    }
    return float(sum / (3.0 * double(pixels.size())));
}

class VehicleShotsGlTest : public test::FrameShotFixture {
protected:
    static void SetUpTestSuite() { StartFrameSuite("/tmp/kyv-vehicle-shots-XXXXXX"); }

    void SetUp() override {
        OpenDevice("vehicle shots", kShotsWidth, kShotsHeight);
        if (DeviceMissing()) return;
        ASSERT_TRUE(m_render->CreateModelManager());
        m_scene = GetGameServices().scene;
        ASSERT_TRUE(m_scene->Init());
        ASSERT_TRUE(GetScriptServer().Init()) << GetScriptServer().GetLastMessage();
        m_scriptsStarted = true;
        ASSERT_TRUE(GetGamePhysics().Init());
        m_physicsStarted = true;
        ClassInfo::ResetRegistry();
        NamedObjectRegistry::Clear();
        m_world = GetGameServices().world;
        ASSERT_TRUE(m_world->CreateGameLogic());
        m_logicMade = true;
        ASSERT_TRUE(m_scene->Load("levels\\demo\\demo"));
        m_logic = ai::GetGameLogic();
        ASSERT_NE(m_logic, nullptr);
        // The level's ground and halls without its entity file.
        ASSERT_TRUE(m_logic->LoadLevel(m_scene->GetFolder(), false, false, false, true));
        Skidmarks_Reset();
        GetGameTimer().SetGameTime(100.0f);
        GetGameTimer().SetDelta(0.0f);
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
        GetGameTimer().SetDelta(0.0f);
        Skidmarks_Reset();
        if (m_logicMade) m_world->DestroyGameLogic();
        if (m_physicsStarted) GetGamePhysics().Shutdown();
        if (m_scene) {
            m_scene->Unload();
            m_scene->Shutdown();
        }
        if (m_scriptsStarted) GetScriptServer().Shutdown();
        if (m_window) m_render->DestroyModelManager();
        CloseDevice();
    }

    // A truck of the demo definition standing on the ground at (x, z),
    // facing -z, its physics made and the level started.
    ai::Vehicle* PlaceTruck(float x, float z) {
        ai::EntityContainer* container = ai::GetEntityContainer();
        if (container == nullptr) return nullptr;
        auto* truck = KyvCast<ai::Vehicle>(container->SpawnEntityByDefName("shot_truck", "demo_truck"));
        if (truck == nullptr) return nullptr;
        // The game gives the player's truck its paint, as here.
        if (!truck->SetSkin("sand")) return nullptr;
        truck->SetTransform(Matrix4::FromTranslation(ShotsGround(x, z) + Vec3{0.0f, 1.0f, 0.0f}));
        if (!m_logic->PrepareLevelPhysics()) return nullptr;
        m_logic->Start(false);
        if (truck->m_physicsObject != nullptr) truck->m_physicsObject->Activate();
        return truck;
    }

    // A truck of the demo definition read from a level's entity element, as
    // the map loader reads the level's trucks (no skin given), standing on
    // the ground at (x, z); its physics made and the level started.
    ai::Vehicle* PlaceLevelTruck(float x, float z) {
        ai::EntityContainer* container = ai::GetEntityContainer();
        if (container == nullptr) return nullptr;
        const Vec3 at = ShotsGround(x, z) + Vec3{0.0f, 1.0f, 0.0f};
        const std::string element = "<Entity Name=\"level_truck\" Def=\"demo_truck\" Pos=\"" +
                                    std::to_string(at.x) + " " + std::to_string(at.y) + " " +
                                    std::to_string(at.z) + "\"/>";
        xml::Document document;
        if (!document.LoadFromMemory(element.data(), element.size())) return nullptr;
        auto* truck = KyvCast<ai::Vehicle>(
            container->GetEntity(container->ReadEntity(document.Root().child("Entity"))));
        if (truck == nullptr || !m_logic->PrepareLevelPhysics()) return nullptr;
        m_logic->Start(false);
        if (truck->m_physicsObject != nullptr) truck->m_physicsObject->Activate();
        return truck;
    }

    // Game frames as the program runs them: the logic's update, the
    // physics step and the sync, and the drawing.
    void Drive(float seconds) {
        for (float t = 0.0f; t < seconds; t += kShotsFrame) {
            GetGameTimer().SetDelta(kShotsFrame);
            m_world->Update(kShotsFrame);
            GetGamePhysics().Step(kShotsFrame);
            GetGamePhysics().SyncEntities();
            GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + kShotsFrame);
            RunFrame();
            if (HasFatalFailure()) return;
        }
        GetGameTimer().SetDelta(0.0f);
    }

    // The scene's fixed camera straight above (x, z), eye height up;
    // TearDown puts it back.
    void LookDownAt(float x, float z, float height) {
        Camera& camera = GetScene().GetFixedCamera();
        if (!m_movedCamera) {
            m_savedEye = camera.m_position;
            m_savedTarget = camera.m_target;
            m_movedCamera = true;
        }
        camera.m_position = Vec3{x, ShotsGround(x, z).y + height, z - 0.05f};
        camera.m_target = ShotsGround(x, z);
        camera.m_changed = 1;
        m_camera = camera;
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

    // The pixel index of a world point in the shot; false off the picture.
    bool PixelOf(const Vec3& p, size_t& index) const {
        return test::CameraPixelOf(m_camera, p, kShotsWidth, kShotsHeight, index);
    }

    SceneService* m_scene = nullptr;
    GameWorldService* m_world = nullptr;
    ai::GameLogic* m_logic = nullptr;
    bool m_scriptsStarted = false, m_physicsStarted = false, m_logicMade = false;
    Camera m_camera;
    Vec3 m_savedEye, m_savedTarget;
    bool m_movedCamera = false;
    CvarScope m_grass{"g_drawGrass", "0"};
    CvarScope m_post{"g_drawPostEffects", "0"};
};

// Forward from a standstill, then full steering with the handbrake on: the
// ground where the wheels slid is clearly darker than before the drive, and
// the ground away from the path is as it was. The truck leaves the picture
// before the second shot so that only the ground is compared.
TEST_F(VehicleShotsGlTest, AHandbrakeTurnLeavesADarkerStripBehindTheTruck) {
    if (DeviceMissing()) return;
    ai::Vehicle* truck = PlaceTruck(-40.0f, 34.0f);
    ASSERT_NE(truck, nullptr);
    LookDownAt(-42.0f, 18.0f, 24.0f);
    Drive(0.5f);
    const test::FramePicture bare = Shot("turn-bare");
    ASSERT_FALSE(HasFatalFailure());

    truck->m_throttle = 1.0f;
    Drive(1.2f);
    truck->m_steering = 1.0f;
    truck->m_handbrake = true;
    std::vector<size_t> slid;
    for (int frame = 0; frame < 45; ++frame) {
        Drive(kShotsFrame);
        ASSERT_FALSE(HasFatalFailure());
        for (const ai::WheelRecord& wheel : truck->m_wheels) {
            size_t i = 0;
            if (wheel.skidding && wheel.skidMark >= 0 && PixelOf(wheel.contactPoint, i)) slid.push_back(i);
        }
    }
    // The wheels slid for a good part of the turn, in the picture.
    ASSERT_GE(slid.size(), 60u);
    truck->m_throttle = truck->m_steering = 0.0f;
    truck->m_handbrake = false;
    truck->SetTransform(Matrix4::FromTranslation(ShotsGround(-40.0f, 90.0f) + Vec3{0.0f, 1.0f, 0.0f}));
    Drive(0.2f);
    const test::FramePicture marked = Shot("turn-marked");
    ASSERT_EQ(marked.rgb.size(), bare.rgb.size());

    const float before = ShotsMeanBrightness(bare, slid), after = ShotsMeanBrightness(marked, slid);
    EXPECT_LT(after, 0.75f * before) << before << " -> " << after;
    // The corner of the picture the truck never came near.
    std::vector<size_t> aside;
    for (uint32_t y = kShotsHeight - 40; y < kShotsHeight; ++y)
        for (uint32_t x = kShotsWidth - 60; x < kShotsWidth; ++x) aside.push_back(size_t(y) * kShotsWidth + x);
    EXPECT_NEAR(ShotsMeanBrightness(marked, aside), ShotsMeanBrightness(bare, aside), 1.0f);
}

// The truck settled on the yard, its dust colour a pale blue no skin has,
// the factors copied to its parts and its overrides as the dirt update
// copies them: at dust factor 1 it looks as spawned; at 0 it turns blue.
// Seen from above the body shows (the cabin model of the view from inside
// stays hidden outside that view).
TEST_F(VehicleShotsGlTest, TheTruckTakesTheDustColourAtFactorZeroOnly) {
    if (DeviceMissing()) return;
    ai::Vehicle* truck = PlaceTruck(-40.0f, 20.0f);
    ASSERT_NE(truck, nullptr);
    LookDownAt(-40.0f, 20.0f, 9.0f);
    Drive(0.6f);
    const test::FramePicture spawned = Shot("dust-spawned");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FLOAT_EQ(truck->m_dustFactor, 1.0f);

    auto setDust = [truck](float factor) {
        truck->m_dustFactor = factor;
        truck->m_dustColor = Vec3{0.2f, 0.4f, 1.0f};
        for (const ai::EntityId& id : truck->m_parts)
            if (auto* part = KyvCast<ai::VehiclePart>(ai::EntityId::Get(id)))
                part->SetMaterialParams(Vec3{truck->m_dustFactor, truck->m_mudFactor, truck->m_wetFactor},
                                        truck->m_dustColor, truck->m_mudColor);
        truck->RefreshDirtOverrides();
    };
    setDust(1.0f);
    const test::FramePicture clean = Shot("dust-clean");
    setDust(0.0f);
    const test::FramePicture dusty = Shot("dust-covered");
    // Clean but soaked: darker all over.
    setDust(1.0f);
    truck->m_wetFactor = 0.0f;
    truck->RefreshDirtOverrides();
    const test::FramePicture soaked = Shot("dust-soaked");
    truck->m_wetFactor = 1.0f;
    truck->RefreshDirtOverrides();
    // The ground alone, for where the truck is.
    truck->SetTransform(Matrix4::FromTranslation(ShotsGround(-40.0f, 90.0f) + Vec3{0.0f, 1.0f, 0.0f}));
    const test::FramePicture bare = Shot("dust-bare");
    ASSERT_EQ(clean.rgb.size(), spawned.rgb.size());
    ASSERT_EQ(dusty.rgb.size(), spawned.rgb.size());
    ASSERT_EQ(bare.rgb.size(), spawned.rgb.size());
    ASSERT_EQ(soaked.rgb.size(), spawned.rgb.size());

    std::vector<size_t> body;
    int cleanChanged = 0;
    for (size_t i = 0; i < spawned.rgb.size(); ++i) {
        if (bare.Gap(spawned, i) > 24) body.push_back(i);
        cleanChanged = std::max(cleanChanged, spawned.Gap(clean, i));
    }
    ASSERT_GE(body.size(), spawned.rgb.size() / 20) << "the truck fills a good part of the shot";
    EXPECT_LE(cleanChanged, 2) << "factor 1 tinted the truck";
    // Blue over red and green, the truck's mean, before and after.
    auto blueLead = [&body](const test::FramePicture& picture) {
        double lead = 0.0;
        for (const size_t i : body) {
            const uint32_t p = picture.rgb[i];
            lead += double(p & 255) - 0.5 * (double((p >> 16) & 255) + double((p >> 8) & 255));
        }
        return float(lead / double(body.size()));
    };
    EXPECT_GT(blueLead(dusty), blueLead(spawned) + 40.0f) << blueLead(spawned) << " -> " << blueLead(dusty);
    auto brightness = [&body](const test::FramePicture& picture) {
        double sum = 0.0;
        for (const size_t i : body) {
            const uint32_t p = picture.rgb[i];
            sum += double(p & 255) + double((p >> 8) & 255) + double((p >> 16) & 255);
        }
        return float(sum / double(body.size()));
    };
    EXPECT_LT(brightness(soaked), brightness(spawned) * 0.9f) << brightness(spawned) << " -> " << brightness(soaked);
}

// A truck the level places gets no skin from the map loader: it still shows
// its body, in its model's first paint (sand), and its wheels, the parts
// that came with it, wear their own first skin.
TEST_F(VehicleShotsGlTest, ATruckTheLevelPlacesShowsItsBodyInItsFirstPaint) {
    if (DeviceMissing()) return;
    ai::Vehicle* truck = PlaceLevelTruck(-40.0f, 20.0f);
    ASSERT_NE(truck, nullptr);
    ASSERT_NE(truck->m_modelInstance, nullptr);
    EXPECT_STREQ(truck->GetSkinName(), "sand");
    for (int32_t slot = 0; slot < 4; ++slot) {
        const ai::BaseEntity* wheel = ai::EntityId::Get(truck->m_parts[slot]);
        ASSERT_NE(wheel, nullptr) << slot;
        ASSERT_NE(wheel->m_modelInstance, nullptr) << slot;
        EXPECT_EQ(wheel->m_modelInstance->GetSelectedSkin(), 0) << slot;
    }
    LookDownAt(-40.0f, 20.0f, 9.0f);
    Drive(0.6f);
    const test::FramePicture shown = Shot("level-truck");
    ASSERT_FALSE(HasFatalFailure());
    truck->SetTransform(Matrix4::FromTranslation(ShotsGround(-40.0f, 90.0f) + Vec3{0.0f, 1.0f, 0.0f}));
    const test::FramePicture bare = Shot("level-bare");
    ASSERT_EQ(bare.rgb.size(), shown.rgb.size());

    // The shadow alone only darkens the grass: the body is what comes out
    // brighter than the ground, in sand (red well over blue).
    auto channel = [](uint32_t p, int shift) { return int((p >> shift) & 255); };
    auto brightness = [&channel](uint32_t p) { return channel(p, 16) + channel(p, 8) + channel(p, 0); };
    size_t sand = 0;
    for (size_t i = 0; i < shown.rgb.size(); ++i) {
        const uint32_t p = shown.rgb[i];
        if (brightness(p) > brightness(bare.rgb[i]) + 72 && channel(p, 16) > channel(p, 0) + 40) ++sand;
    }
    EXPECT_GE(sand, shown.rgb.size() / 20) << "the truck's body fills a good part of the shot";
}

// The truck settled on the yard: without its ground traces no shadow is
// laid; once traced, the ground beside its body, inside the shadow's
// ellipse, darkens, and the ground well past the ellipse stays as it was.
TEST_F(VehicleShotsGlTest, TheTrucksShadowDarkensTheGroundBesideIt) {
    if (DeviceMissing()) return;
    ai::Vehicle* truck = PlaceTruck(-40.0f, 20.0f);
    ASSERT_NE(truck, nullptr);
    LookDownAt(-40.0f, 20.0f, 16.0f);
    Drive(0.6f);
    ASSERT_FALSE(HasFatalFailure());
    truck->m_groundDistance[0] = truck->m_groundDistance[1] = 100.0f;
    const test::FramePicture plain = Shot("shadow-none");
    truck->UpdateGroundTraces();
    ASSERT_LT(truck->m_groundDistance[0], 100.0f);
    const test::FramePicture shaded = Shot("shadow-laid");
    ASSERT_EQ(shaded.rgb.size(), plain.rgb.size());

    const Matrix4 frame = truck->GetWorldTransform();
    const Vec3 centre = truck->GetWorldPosition();
    const float halfWidth = std::max(-truck->m_localBoundsMin.x, truck->m_localBoundsMax.x);
    // The shadow reaches a little past the body's sides (its half width is
    // 1.3 there, the body's under 1): a band along the middle of each side.
    std::vector<size_t> beside, far;
    for (const float side : {-1.0f, 1.0f})
        for (float along = -0.5f; along <= 0.51f; along += 0.25f) {
            size_t i = 0;
            for (float out = 0.05f; out <= 0.31f; out += 0.05f) {
                const Vec3 p = centre + frame.GetRow(0) * (side * (halfWidth + out)) + frame.GetRow(2) * along;
                if (PixelOf(ShotsGround(p.x, p.z), i)) beside.push_back(i);
            }
            const Vec3 q = centre + frame.GetRow(0) * (side * 4.0f) + frame.GetRow(2) * along;
            if (PixelOf(ShotsGround(q.x, q.z), i)) far.push_back(i);
        }
    ASSERT_EQ(beside.size(), 60u);
    ASSERT_EQ(far.size(), 10u);
    const float before = ShotsMeanBrightness(plain, beside), after = ShotsMeanBrightness(shaded, beside);
    EXPECT_LT(after, 0.9f * before) << before << " -> " << after;
    EXPECT_NEAR(ShotsMeanBrightness(shaded, far), ShotsMeanBrightness(plain, far), 1.0f);
}

} // namespace
} // namespace kyv
