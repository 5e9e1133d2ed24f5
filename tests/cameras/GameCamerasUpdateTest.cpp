// The camera manager's frame update over a physics world of static boxes:
// the collision helpers (where the eye stops, how many sphere tests a trace
// makes), blending, the fly accelerator, the angle camera against a wall,
// planes and split-screen aspects, the world wrap and the sound listeners.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "cameras/GameCameras.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsOverlap.h"
#include "physics/PhysicsWorld.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "scene/Scene.h"
#include "tests/cameras/CameraWorldFixture.h"
#include "tests/sound/SoundTestSupport.h"
#include "tests/support/GameTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/world/EntityTestSupport.h"

namespace kyv {
namespace {

constexpr float kUpdFovInit = 75.0f;

// The manager started over an empty physics world; walls are static boxes
// of group 1 (what the static-only collision sees).
class GameCamerasUpdateFixture {
protected:
    void StartCameras() {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetLogDispatcher()) CreateLogDispatcher();
        ASSERT_TRUE(ai::entitytest::StartTestPhysicsWorld(500.0f));
        m_cameras.Init();
        ASSERT_TRUE(m_cameras.IsInitialised());
        // The pending switch of Init, then every test picks its kind itself.
        m_cameras.Update(0.0f);
    }
    void StopCameras() {
        m_cameras.Shutdown();
        for (PhysicsObject* wall : m_walls) PhysicsWorld::DeleteObject(wall);
        m_walls.clear();
        ai::entitytest::StopTestPhysicsWorld();
        GetGameTimer().Advance(true, 0.0f, 0.0f);
    }
    void Wall(const Vec3& halfExtents, const Vec3& centre, int32_t group = 1) {
        PhysicsObject* wall =
            PhysicsWorld::CreateStaticBox(nullptr, halfExtents, Matrix4::FromTranslation(centre), group);
        ASSERT_NE(wall, nullptr);
        m_walls.push_back(wall);
    }
    // Makes the camera current in the kind, no switch pending.
    void Use(int32_t kind, Camera& camera) {
        m_cameras.m_modeKind = kind;
        m_cameras.m_modeChangePending = 0;
        SetCurrentCamera(&camera);
    }
    void Frame(float dt) {
        GetGameTimer().Advance(true, dt, 0.0f);
        m_cameras.Update(dt);
    }

    GameCameras m_cameras;
    std::vector<PhysicsObject*> m_walls;
};

class GameCamerasUpdateTest : public ::testing::Test, public GameCamerasUpdateFixture {
protected:
    void SetUp() override {
        m_log = std::make_unique<test::LogCapture>(LOG_ALL);
        StartCameras();
    }
    void TearDown() override {
        StopCameras();
        m_log.reset();
    }
    std::unique_ptr<test::LogCapture> m_log;
};

// A wall across the line from the look-at point (origin) to the eye at
// z = 20; its near face at z = 10. The sphere test counts a touch within the
// physics contact margin as an overlap, so an eye placed exactly r before a
// face is bisected back a little: those cases take a tolerance of r / 5 and
// must end free.
TEST_F(GameCamerasUpdateTest, TracesStopTheEyeRadiusBeforeWhatIsInTheWay) {
    const Vec3 from{0.0f, 0.0f, 0.0f};
    const float r = 0.5f;
    struct Case {
        const char* what;
        Vec3 wallCentre;
        int32_t group;
        bool staticOnly;
        Vec3 expected;
        float tolerance;
    };
    const Case cases[] = {
        {"nothing in the way", Vec3{0.0f, 50.0f, 0.0f}, 1, true, Vec3{0.0f, 0.0f, 20.0f}, 1e-4f},
        {"a wall: r in front of its face", Vec3{0.0f, 0.0f, 11.0f}, 1, true, Vec3{0.0f, 0.0f, 10.0f - r}, 0.2f * r},
        {"a hit closer than r: onto the target", Vec3{0.0f, 0.0f, 1.3f}, 1, true, from, 1e-4f},
        {"a vehicle is not static geometry", Vec3{0.0f, 0.0f, 11.0f}, 13, true, Vec3{0.0f, 0.0f, 20.0f}, 1e-4f},
        {"but counts for all geometry", Vec3{0.0f, 0.0f, 11.0f}, 13, false, Vec3{0.0f, 0.0f, 10.0f - r}, 0.2f * r},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Wall(Vec3{5.0f, 5.0f, 1.0f}, c.wallCentre, c.group);
        Vec3 eye{0.0f, 0.0f, 20.0f};
        GameCameras::TraceCamera(from, eye, r, c.staticOnly, nullptr);
        EXPECT_TRUE(camtest::Vec3Near(eye, c.expected, c.tolerance));
        EXPECT_LE(eye.z, c.expected.z + 1e-4f);
        if (eye != from) {
            EXPECT_FALSE(PhysicsShared_TestSphere(eye, r, c.staticOnly ? 1u : 3u, c.staticOnly ? 2u : 9218u, true));
        }
        PhysicsWorld::DeleteObject(m_walls.back());
        m_walls.pop_back();
    }
}

// The line passes a box beside the far end, so only the sphere there
// touches it: the bisection runs, and on a long line it would need many
// halvings. The tests are counted through the overlap visualisation, which
// draws one debug point per sphere test.
TEST_F(GameCamerasUpdateTest, AnEyeInsideTheSphereTestMakesAtMostTenTestsAndEndsFree) {
    ASSERT_TRUE(rend::AllocCommandBuffers());
    test::CvarScope visualize("ai_visualizeOverlaps", "1");
    const float r = 0.2f;
    Wall(Vec3{1.0f, 1.0f, 1.0f}, Vec3{1.1f, 0.0f, 400.0f});
    const Vec3 from{0.0f, 0.0f, 0.0f};
    Vec3 eye{0.0f, 0.0f, 400.0f};
    const uint32_t before = rend::GetCommandStreamStats().writeCount;
    GameCameras::TraceCamera(from, eye, r, true, nullptr);
    const rend::CommandStreamStats stats = rend::GetCommandStreamStats();
    uint32_t tests = 0;
    for (uint32_t i = before; i < stats.writeCount; ++i)
        if (stats.writeCommands[i].opcode == rend::kDebugOpPoint) ++tests;
    EXPECT_EQ(tests, 10u);
    EXPECT_FALSE(PhysicsShared_TestSphere(eye, r, 1, 2, true));
    EXPECT_GT(eye.z, 300.0f);
    EXPECT_LE(eye.z, 400.0f);
    rend::ReleaseCommandBuffers();
}

TEST_F(GameCamerasUpdateTest, SweepsStopAtTheContact) {
    Wall(Vec3{5.0f, 5.0f, 1.0f}, Vec3{0.0f, 0.0f, 11.0f});
    Vec3 to{0.0f, 0.0f, 20.0f};
    EXPECT_TRUE(GameCameras::SweepCamera(Vec3{}, to, 0.5f, true, nullptr));
    EXPECT_TRUE(camtest::Vec3Near(to, Vec3{0.0f, 0.0f, 9.5f}, 1e-2f));
    // Nothing to sweep, or nothing met: false and the point stays.
    Vec3 close{0.0f, 0.0f, 0.005f};
    EXPECT_FALSE(GameCameras::SweepCamera(Vec3{}, close, 0.5f, true, nullptr));
    EXPECT_EQ(close, (Vec3{0.0f, 0.0f, 0.005f}));
    Vec3 away{0.0f, 0.0f, -20.0f};
    EXPECT_FALSE(GameCameras::SweepCamera(Vec3{}, away, 0.5f, true, nullptr));
    EXPECT_EQ(away, (Vec3{0.0f, 0.0f, -20.0f}));
}

// The angle camera looks at the origin from z = 20 over a wall whose near
// face is at z = 10: the eye stops r = near / cos(f / 2) before it.
TEST_F(GameCamerasUpdateTest, TheAngleCameraStopsInFrontOfAWall) {
    Wall(Vec3{5.0f, 5.0f, 1.0f}, Vec3{0.0f, 0.0f, 11.0f});
    AngleCamera& camera = *m_cameras.m_angleCamera;
    camera.m_position = Vec3{0.0f, 0.0f, 20.0f};
    camera.m_target = Vec3{};
    Use(kCameraAngle, camera);
    Frame(0.1f);
    const float fov = CameraFovFromDegrees(kUpdFovInit);
    EXPECT_NEAR(camera.m_fov, fov, 1e-6f);
    const float r = camera.m_nearPlane / std::cos(std::max(fov, camera.GetHorizontalFov()) * 0.5f);
    // r before the face, less the bisection's step back from the contact
    // margin (see the first test).
    EXPECT_TRUE(camtest::Vec3Near(camera.m_position, Vec3{0.0f, 0.0f, 10.0f - r}, 0.2f * r));
    EXPECT_LE(camera.m_position.z, 10.0f - r + 1e-4f);
    EXPECT_EQ(camera.m_target, Vec3{});
}

TEST_F(GameCamerasUpdateTest, TheFastFlyKeyAcceleratesToFastScaleInOneSecondAndStopsAtOnce) {
    test::CvarScope speed("cam_speed", "10");
    test::CvarScope scale("cam_fastScale", "10");
    Camera& camera = *m_cameras.m_defaultCamera;
    camera.m_position = Vec3{};
    camera.m_target = Vec3{0.0f, 0.0f, 1.0f};
    camera.m_up = Vec3{0.0f, 1.0f, 0.0f};
    Use(kCameraFly, camera);
    const float t = 0.1f;
    m_cameras.m_forwardIntent = 2.0f;
    float last = 0.0f;
    for (int32_t frame = 1; frame <= 10; ++frame) {
        const float z = camera.m_position.z;
        Frame(t);
        last = camera.m_position.z - z;
        // The accelerator grows by 10 per second, from 1.
        EXPECT_NEAR(last, 10.0f * t * std::min(1.0f + 10.0f * t * float(frame), 10.0f), 1e-3f) << frame;
    }
    EXPECT_NEAR(last, 10.0f * 10.0f * t, 1e-3f);
    m_cameras.m_forwardIntent = 1.0f;
    const float z = camera.m_position.z;
    Frame(t);
    EXPECT_NEAR(camera.m_position.z - z, 10.0f * t, 1e-4f);
    EXPECT_FLOAT_EQ(m_cameras.m_flyAccel, 1.0f);
}

// The animated camera jumps to its start pose while a blend from the old
// view runs: the weight falls linearly with the frame time over
// cam_blendTime, and the view goes from the old to the new one.
TEST_F(GameCamerasUpdateTest, ABlendMovesFromTheOldViewToTheNewOverTheBlendTime) {
    test::CvarScope blendTime("cam_blendTime", "0.5");
    // Old and new view on the Z axis, looking along it: 4 and 20 units.
    auto animated = std::make_unique<AnimatedCamera>();
    animated->m_startPosition = Vec3{0.0f, 0.0f, -10.0f};
    animated->m_startTarget = Vec3{0.0f, 0.0f, 10.0f};
    AnimatedCamera& camera = *animated;
    m_cameras.m_animated.push_back(std::move(animated));
    Use(kCameraAnimated, camera);
    m_cameras.m_blendWeight = 1.0f;
    m_cameras.m_blendStartPos = Vec3{0.0f, 0.0f, 0.0f};
    m_cameras.m_blendStartTarget = Vec3{0.0f, 0.0f, 4.0f};
    m_cameras.m_blendStartUp = Vec3{0.0f, 1.0f, 0.0f};
    const float dt = 0.1f;
    for (int32_t frame = 1; frame <= 5; ++frame) {
        SCOPED_TRACE(frame);
        Frame(dt);
        const float w = std::max(1.0f - float(frame) * dt / 0.5f, 0.0f);
        EXPECT_NEAR(m_cameras.m_blendWeight, w, 1e-5f);
        const float eyeZ = -10.0f * (1.0f - w);
        const float wanted = 10.0f - eyeZ;
        EXPECT_TRUE(camtest::Vec3Near(camera.m_position, Vec3{0.0f, 0.0f, eyeZ}, 1e-3f));
        EXPECT_TRUE(camtest::Vec3Near(camera.m_target, Vec3{0.0f, 0.0f, eyeZ + wanted + (4.0f - wanted) * w}, 1e-3f));
    }
    EXPECT_TRUE(camtest::Vec3Near(camera.m_position, Vec3{0.0f, 0.0f, -10.0f}, 1e-3f));
    EXPECT_TRUE(camtest::Vec3Near(camera.m_target, Vec3{0.0f, 0.0f, 10.0f}, 1e-3f));
}

TEST_F(GameCamerasUpdateTest, ABlendTurnsTheDirectionAndStopsWithoutABlendTime) {
    m_cameras.m_blendStartPos = Vec3{};
    m_cameras.m_blendStartTarget = Vec3{0.0f, 0.0f, 5.0f};
    m_cameras.m_blendStartUp = Vec3{0.0f, 1.0f, 0.0f};
    {
        test::CvarScope blendTime("cam_blendTime", "1");
        m_cameras.m_blendWeight = 1.0f;
        Vec3 up{0.0f, 1.0f, 0.0f}, position{}, target{5.0f, 0.0f, 0.0f};
        m_cameras.Blend(up, 0.5f, position, target);
        // Half way between +Z and +X.
        const float h = 5.0f * std::sqrt(0.5f);
        EXPECT_TRUE(camtest::Vec3Near(target, Vec3{h, 0.0f, h}, 1e-3f));
    }
    test::CvarScope blendTime("cam_blendTime", "0");
    m_cameras.m_blendWeight = 1.0f;
    Vec3 up{0.0f, 1.0f, 0.0f}, position{}, target{5.0f, 0.0f, 0.0f};
    m_cameras.Blend(up, 0.1f, position, target);
    EXPECT_EQ(target, (Vec3{5.0f, 0.0f, 0.0f}));
    EXPECT_FLOAT_EQ(m_cameras.m_blendWeight, 1.0f);
}

TEST_F(GameCamerasUpdateTest, PlanesAndSplitScreenAspectsReachBothViews) {
    test::CvarScope nearPlane("cam_nearPlane", "0.25");
    test::CvarScope farPlane("cam_farPlane", "900");
    m_cameras.m_baseAspect = 1.6f;
    struct Case {
        const char* split;
        float aspect;
    };
    const Case cases[] = {{"0", 1.6f}, {"1", 0.8f}, {"2", 3.2f}};
    Camera& camera = *m_cameras.m_defaultCamera;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.split);
        test::CvarScope split("r_splitScreenMode", c.split);
        Use(kCameraStill, camera);
        Frame(0.1f);
        for (const Camera* view : {static_cast<const Camera*>(&camera), static_cast<const Camera*>(m_cameras.m_vehicleCameras[1].get())}) {
            EXPECT_FLOAT_EQ(view->m_aspect, c.aspect);
            EXPECT_FLOAT_EQ(view->m_nearPlane, 0.25f);
            EXPECT_FLOAT_EQ(view->m_farPlane, 900.0f);
        }
    }
    // The top view's eye stands far back: it sees as deep past the point it
    // looks at.
    Use(kCameraOrtho, *m_cameras.m_orthoCamera);
    Frame(0.1f);
    EXPECT_FLOAT_EQ(m_cameras.m_orthoCamera->m_farPlane, 900.0f + GameCameras::kOrthoEyeDistance);
}

TEST_F(GameCamerasUpdateTest, ChaseWithoutAPlayerFallsBackToTheFlyCamera) {
    test::CvarScope mode("cam_mode", "2");
    Use(kCameraChase, *m_cameras.m_vehicleCameras[0]);
    Frame(0.1f);
    EXPECT_EQ(g_cvarCamMode.GetInt(), int32_t(kCameraFly));
}

// The level wraps every 200 units along X and Z from -100 to 100.
TEST_F(GameCamerasUpdateTest, TheCurrentCameraWrapsAroundTheLevelUnlessFixed) {
    Scene& scene = GetScene();
    const uint16_t savedZones = scene.m_zoneCount;
    const BoundingBox savedBounds = scene.m_bounds;
    const bool savedOnlyX = scene.m_wrapOnlyX;
    const float savedStep = scene.m_wrapHeightStep;
    scene.m_zoneCount = 1;
    scene.m_bounds = BoundingBox{Vec3{-100.0f, -50.0f, -100.0f}, Vec3{100.0f, 50.0f, 100.0f}};
    scene.SetWrapFromBounds(0.0f);
    struct Case {
        const char* what;
        bool onlyX;
        const char* fixCamera;
        Vec3 eye, expected;
    };
    const Case cases[] = {
        {"past X", false, "0", Vec3{105.0f, 0.0f, 0.0f}, Vec3{-95.0f, 0.0f, 0.0f}},
        {"before Z", false, "0", Vec3{0.0f, 0.0f, -101.0f}, Vec3{0.0f, 0.0f, 99.0f}},
        {"a level wrapping along X only", true, "0", Vec3{105.0f, 0.0f, -101.0f}, Vec3{-95.0f, 0.0f, -101.0f}},
        {"scene_fixCamera", false, "1", Vec3{105.0f, 0.0f, 0.0f}, Vec3{105.0f, 0.0f, 0.0f}},
        {"inside", false, "0", Vec3{99.0f, 0.0f, 99.0f}, Vec3{99.0f, 0.0f, 99.0f}},
    };
    Camera& camera = *m_cameras.m_defaultCamera;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::CvarScope fix("scene_fixCamera", c.fixCamera);
        scene.m_wrapOnlyX = c.onlyX;
        camera.m_position = c.eye;
        camera.m_target = c.eye + Vec3{0.0f, 0.0f, 1.0f};
        Use(kCameraStill, camera);
        Frame(0.1f);
        EXPECT_TRUE(camtest::Vec3Near(camera.m_position, c.expected, 1e-3f));
        EXPECT_TRUE(camtest::Vec3Near(camera.m_target, c.expected + Vec3{0.0f, 0.0f, 1.0f}, 1e-3f));
    }
    scene.m_zoneCount = 0;
    Vec3 eye{5000.0f, 0.0f, 0.0f}, target{};
    EXPECT_FALSE(WrapCameraView(eye, target)) << "no level";
    EXPECT_EQ(eye, (Vec3{5000.0f, 0.0f, 0.0f}));
    scene.m_zoneCount = savedZones;
    scene.m_bounds = savedBounds;
    scene.m_wrapOnlyX = savedOnlyX;
    scene.SetWrapFromBounds(savedStep);
}

// The listeners the sound system hears through, over the loopback device.
class GameCamerasListenerTest : public test::SoundTest, public GameCamerasUpdateFixture {
protected:
    void SetUp() override {
        test::SoundTest::SetUp();
        Start();
        ASSERT_TRUE(m_started);
        StartCameras();
    }
    void TearDown() override {
        StopCameras();
        test::SoundTest::TearDown();
    }
};

TEST_F(GameCamerasListenerTest, TheListenerStandsAtTheEyeAndTheSecondAtTheSecondView) {
    Camera& camera = *m_cameras.m_defaultCamera;
    camera.m_position = Vec3{1.0f, 2.0f, 3.0f};
    camera.m_target = Vec3{1.0f, 2.0f, 13.0f};
    camera.m_up = Vec3{0.0f, 1.0f, 0.0f};
    {
        test::CvarScope split("r_splitScreenMode", "0");
        Use(kCameraFly, camera);
        Frame(0.1f);
        const SoundListener& ear = Sound().GetListener();
        EXPECT_TRUE(camtest::Vec3Near(ear.position, camera.m_position, 1e-3f));
        EXPECT_TRUE(camtest::Vec3Near(ear.front, Vec3{0.0f, 0.0f, 1.0f}, 1e-3f));
        EXPECT_TRUE(camtest::Vec3Near(ear.top, Vec3{0.0f, 1.0f, 0.0f}, 1e-3f));
        EXPECT_EQ(ear.velocity, Vec3{});
        EXPECT_FALSE(Sound().IsSecondListenerInUse());
    }
    // Split screen without players: the second view takes the first's.
    test::CvarScope split("r_splitScreenMode", "1");
    Use(kCameraStill, camera);
    Frame(0.1f);
    EXPECT_TRUE(Sound().IsSecondListenerInUse());
    const SoundListener& second = Sound().GetSecondListener();
    EXPECT_TRUE(camtest::Vec3Near(second.position, camera.m_position, 1e-3f));
    EXPECT_TRUE(camtest::Vec3Near(second.front, Vec3{0.0f, 0.0f, 1.0f}, 1e-3f));
    EXPECT_TRUE(camtest::Vec3Near(m_cameras.m_vehicleCameras[1]->m_position, camera.m_position, 1e-3f));
}

} // namespace
} // namespace kyv
