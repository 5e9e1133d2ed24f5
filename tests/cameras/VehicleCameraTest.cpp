// The chase camera behind the drive test's physics truck standing on flat
// ground: where it puts the eye at rest, how it answers look-back, pause,
// speed and sliding, how a wall pulls it in, and the fixed-position row.
#include <gtest/gtest.h>

#include <cmath>

#include "cameras/VehicleCamera.h"
#include "cameras/VehicleCameraSettings.h"
#include "core/Cvar.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "tests/support/GameTestSupport.h"
#include "tests/world/vehicles/DrivingTestSupport.h"

namespace kyv::ai::drivetest {
namespace {

constexpr float kChaseFrame = 1.0f / 32.0f;

float ChaseFov(float degrees) {
    return 2.0f * std::atan(0.625f * std::tan(degrees / 57.29578f * 0.5f));
}

Vec3 ChaseNorm(const Vec3& v) {
    return v * (1.0f / std::sqrt(v.LengthSquared() + 1.1920929e-7f));
}

void ExpectNear(const Vec3& a, const Vec3& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

class VehicleCameraTest : public DrivingTruckFixture {
protected:
    void SetUp() override {
        DrivingTruckFixture::SetUp();
        ResetVehicleCameraSettingsScript();
        ASSERT_TRUE(m_ground.Build(4, 2.0f, 30.0f, test::FlatHeight));
        m_truck = MakeTruck();
        ASSERT_NE(m_truck, nullptr);
        StepFor(1.0f);
        PhysicsShared_SyncEntities();
        m_camera = std::make_unique<VehicleCamera>();
        RegisterVehicleCameras(m_camera.get(), nullptr);
    }
    void TearDown() override {
        GetGameTimer().SetDelta(0.0f);
        RegisterVehicleCameras(nullptr, nullptr);
        m_camera.reset();
        if (m_wall != nullptr) PhysicsWorld::DeleteObject(m_wall);
        DrivingTruckFixture::TearDown();
    }

    void Frame(float dt, float turn = 0.0f, bool lookBack = false) {
        GetGameTimer().SetDelta(dt);
        m_camera->Update(m_truck, turn, lookBack);
    }
    // The truck moving at velocity without stepping the physics.
    void SetVelocity(const Vec3& velocity) {
        m_truck->m_stepStartVelocity = velocity;
        m_truck->m_stepEndVelocity = velocity;
    }
    // Attaches the camera (which applies its row), then lets the test change
    // the row's values before the smoothing starts again.
    void Attach() {
        Frame(0.0f);
        m_camera->Reset();
    }

    Vehicle* m_truck = nullptr;
    std::unique_ptr<VehicleCamera> m_camera;
    PhysicsObject* m_wall = nullptr;
};

TEST_F(VehicleCameraTest, AtRestTheEyeStandsBehindAndAboveTheLookAtPoint) {
    test::CvarScope axle("cam_vehAxleInflictionForce", "0");
    SetVelocity(Vec3{});
    Frame(0.0f); // first frame, paused: every smoothed value seeded

    const Matrix4& world = m_truck->GetWorldTransform();
    const Vec3 box = (m_truck->m_localBoundsMin + m_truck->m_localBoundsMax) * 0.5f;
    const Vec3 lookAt =
        world.TransformPoint({box.x + m_camera->m_aimOffsetX, box.y, box.z + m_camera->m_aimOffsetZ});
    const Vec3 target = lookAt + Vec3{0.0f, m_camera->m_aimOffsetY, 0.0f};
    // The back direction is the truck's Z axis made level; camUp is then up.
    Vec3 back = world.GetRow(2);
    back = ChaseNorm(back);
    back.y = std::copysign(std::pow(std::fabs(back.y), 1.3f), back.y);
    back = ChaseNorm(back);
    const Vec3 side = ChaseNorm(Cross(back, Vec3{0.0f, 1.0f, 0.0f}));
    const Vec3 camUp = Cross(side, back);
    // With collision on the height is stretched by 1/0.9 (the sweeps place
    // the eye at 0.9 of their free length).
    Vec3 eye = lookAt + camUp * (m_camera->m_topOffset * 1.1111112f) + back * m_camera->m_backOffset;
    eye += ChaseNorm(eye - target) * m_camera->m_nearPlane;

    ExpectNear(m_camera->m_target, target, 1e-3f);
    ExpectNear(m_camera->m_position, eye, 1e-2f);
    EXPECT_NEAR(m_camera->m_fov, ChaseFov(75.0f), 1e-5f);
    ExpectNear(m_camera->m_up, Vec3{0.0f, 1.0f, 0.0f}, 1e-5f);
    EXPECT_EQ(m_camera->m_firstFrame, 0);
    EXPECT_EQ(m_camera->m_resetPending, 0);
}

TEST_F(VehicleCameraTest, LookBackTurnsToTheRearAtOnceWithTheBaseView) {
    Attach();
    m_camera->m_fovScale = 2.0f;
    SetVelocity(m_truck->GetDir() * 30.0f);
    Frame(kChaseFrame, 0.0f, true);
    // In front of the truck, looking at it, with the plain field of view and
    // no extra distance.
    const Vec3 centre = m_truck->GetCenterPos();
    EXPECT_GT(Dot(m_camera->m_position - centre, m_truck->GetDir()), 5.0f);
    EXPECT_NEAR(m_camera->m_fov, ChaseFov(m_camera->m_fovInit), 1e-5f);
    EXPECT_NEAR(m_camera->m_backSmoothed, m_camera->m_backOffset, 1e-5f);
}

TEST_F(VehicleCameraTest, APausedFrameKeepsTheTurnAndTheSpring) {
    Attach();
    SetVelocity(Vec3{});
    for (int32_t i = 0; i < 4; ++i) Frame(kChaseFrame, 0.0f, true);
    SetVelocity(m_truck->GetDir() * 10.0f); // a jolt the spring would answer
    const Quat rotation = m_camera->m_lookRotation;
    const Vec3 spring = m_camera->m_springOffset;
    Frame(0.0f, 0.0f, false);
    EXPECT_EQ(m_camera->m_lookRotation, rotation);
    ExpectNear(m_camera->m_springOffset, spring, 0.0f);
    ExpectNear(m_camera->m_springVelocity, Vec3{}, 1e-6f);
}

// The field of view against speed: the base below fovMinSpeed, base + 30 x
// fovScale x exp(-30 / (speed - min)) above it, clamped to 40..110 before
// the boost.
TEST_F(VehicleCameraTest, TheFieldOfViewWidensWithSpeedWithinItsLimits) {
    struct Case {
        const char* name;
        float fovInit, fovScale, speed, expected;
    };
    const float min = 30.0f * 0.2777778f;
    const Case cases[] = {
        {"slow", 75.0f, 2.0f, 5.0f, 75.0f},
        {"fast", 75.0f, 2.0f, 50.0f, 75.0f + 60.0f * std::exp(-30.0f / (50.0f - min))},
        {"no scale, wide", 120.0f, 0.0f, 0.0f, 110.0f},
        {"no scale, narrow", 50.0f, 0.0f, 0.0f, 50.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Attach();
        m_camera->m_fovInit = c.fovInit;
        m_camera->m_fovScale = c.fovScale;
        SetVelocity(m_truck->GetDir() * c.speed);
        Frame(kChaseFrame);
        EXPECT_NEAR(m_camera->m_fov, ChaseFov(c.expected), 1e-4f);
    }
}

TEST_F(VehicleCameraTest, SlidingSidewaysShiftsTheCameraByAtMostHalfAUnitTimesSix) {
    Attach();
    const Vec3 sideways = ChaseNorm(m_truck->GetWorldTransform().GetRow(0)) * 12.0f;
    SetVelocity(sideways);
    float previous = 0.0f;
    for (int32_t i = 0; i < 4000; ++i) {
        Frame(kChaseFrame);
        ASSERT_LE(std::fabs(m_camera->m_lateralShift), 0.5f);
        ASSERT_GE(m_camera->m_lateralShift, previous);
        previous = m_camera->m_lateralShift;
    }
    EXPECT_GT(m_camera->m_lateralShift, 0.4f);
    // Back to straight driving the shift decays.
    SetVelocity(Vec3{});
    for (int32_t i = 0; i < 200; ++i) Frame(kChaseFrame);
    EXPECT_NEAR(m_camera->m_lateralShift, 0.0f, 1e-3f);
}

TEST_F(VehicleCameraTest, AWallBehindTheTruckKeepsTheEyeInFrontOfIt) {
    SetVelocity(Vec3{});
    Attach();
    // A wall across the back line, 5 units behind the truck's centre; the
    // camera would stand 12 units back.
    const Vec3 back = ChaseNorm(m_truck->GetWorldTransform().GetRow(2));
    const Vec3 centre = m_truck->GetCenterPos();
    const Vec3 wallAt = centre + back * 5.5f;
    m_wall =
        PhysicsWorld::CreateStaticBox(nullptr, Vec3{20.0f, 20.0f, 0.5f}, Matrix4::FromTranslation(wallAt), 1);
    ASSERT_NE(m_wall, nullptr);
    for (int32_t i = 0; i < 64; ++i) Frame(kChaseFrame);
    // The sweeps keep the near plane (one unit in front of the eye) clear
    // of the wall's face at 5 units; unobstructed the eye would stand 13
    // units back.
    const Vec3 view = m_camera->GetDirection();
    const Vec3 nearPoint = m_camera->m_position + view * m_camera->m_nearPlane;
    EXPECT_GT(Dot(nearPoint - centre, back), 0.0f);
    EXPECT_LT(Dot(nearPoint - centre, back), 5.0f);
    EXPECT_LT(Dot(m_camera->m_position - centre, back), 6.0f);
    EXPECT_LT(m_camera->m_collisionFraction, 1.0f);
}

TEST_F(VehicleCameraTest, AFixedPositionRowSitsOnTheTruck) {
    Attach();
    m_camera->m_fixedPosition = 1;
    m_camera->m_fovInit = 90.0f;
    const Matrix4& world = m_truck->GetWorldTransform();
    struct Case {
        Vec3 eye, aim, expectedTarget;
    };
    const Vec3 eye{0.5f, 1.5f, 2.0f};
    const Case cases[] = {
        {eye, Vec3{0.0f, 1.0f, -3.0f}, world.TransformPoint({0.0f, 1.0f, -3.0f})},
        // Eye and aim point together: the camera looks along the truck's -Z.
        {eye, eye, world.TransformPoint(eye) - world.GetRow(2)},
    };
    for (const Case& c : cases) {
        m_camera->m_posOffsetX = c.eye.x, m_camera->m_posOffsetY = c.eye.y, m_camera->m_posOffsetZ = c.eye.z;
        m_camera->m_aimOffsetX = c.aim.x, m_camera->m_aimOffsetY = c.aim.y, m_camera->m_aimOffsetZ = c.aim.z;
        Frame(kChaseFrame);
        ExpectNear(m_camera->m_position, world.TransformPoint(c.eye), 1e-4f);
        ExpectNear(m_camera->m_target, c.expectedTarget, 1e-4f);
        ExpectNear(m_camera->m_up, ChaseNorm(world.GetRow(1)), 1e-4f);
        EXPECT_NEAR(m_camera->m_fov, ChaseFov(90.0f), 1e-5f);
    }
}

TEST_F(VehicleCameraTest, NoVehicleResetsTheCameraAndDropsTheFollowedId) {
    Frame(kChaseFrame);
    EXPECT_EQ(m_camera->m_followedEntity, m_truck->m_id);
    EXPECT_EQ(m_camera->m_firstFrame, 0);
    GetGameTimer().SetDelta(kChaseFrame);
    m_camera->Update(nullptr, 0.0f, false);
    EXPECT_TRUE(m_camera->m_followedEntity.IsNone());
    EXPECT_EQ(m_camera->m_firstFrame, 1);
    EXPECT_EQ(m_camera->m_collisionFraction, 1.0f);
}

} // namespace
} // namespace kyv::ai::drivetest
