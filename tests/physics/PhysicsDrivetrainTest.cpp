// The vehicle drivetrain and steering: input routing, engagement through
// neutral, the automatic gearbox, the clutch and engine, wheel locks and
// torques, the chassis assists, the rate-limited Ackermann steering, the
// torque curve lookup and SetWheelSpeed. The state is set directly on a
// raycast vehicle over a dynamic chassis box; the world is never stepped.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "physics/PhysicsDynamicsWorld.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsRaycastVehicle.h"
#include "physics/PhysicsVehicle.h"
#include "tests/physics/PhysicsMathSupport.h"
#include "tests/physics/PhysicsTestSupport.h"

using namespace kyv;

namespace {

using kyv::test::kNaN;

// Both the vehicle's wheel records and the raycast wheels take this radius, so 40 m/s in the
// SetWheelSpeed table turns into 40 / 0.4 = 100 rad/s.
constexpr float kRadius = 0.4f;
// The expected sideways assist force scales with this mass: -0.4 x 3 m/s x 1000 = -1200 in the
// reversing case.
constexpr float kChassisMass = 1000.0f;

// Since no step integrates the bodies or the wheels, a speed or spin set by a test stays as it is
// over several sub-steps until the test sets it again. Each test therefore drives one condition at
// a time by choosing speed, spin, gear and engine speed itself.
class DrivetrainTest : public test::PhysicsWorldFixture {
protected:
    void SetUp() override {
        PhysicsWorldFixture::SetUp();
        // Zero mass makes the ground a static body in Bullet. The wheels never find it by a ray
        // cast here: SetGrounded hands its body to them directly.
        m_ground = AddBox(Vec3{0.0f, 0.0f, 0.0f}, Vec3{50.0f, 1.0f, 50.0f}, 0.0f);
        m_chassis = AddBox(Vec3{0.0f, 10.0f, 0.0f}, Vec3{1.0f, 0.5f, 2.0f}, kChassisMass);
        ASSERT_NE(m_ground, nullptr);
        ASSERT_NE(m_chassis, nullptr);
        // The raycast vehicle works on the body of the chassis object and does not get one of its
        // own, so velocities set on m_chassis->m_body are what both vehicle classes see.
        m_raycast = new PhysicsRaycastVehicle(m_chassis->m_body, nullptr);
        m_vehicle = new PhysicsVehicle();
        m_vehicle->m_chassis = m_chassis;
        m_vehicle->m_raycastVehicle = m_raycast;

        // The nose points to -z, so wheels 0 and 1 are the front axle and 2 and 3 the rear one,
        // with the right wheel (+x) first in each pair. SetGrounded, the handbrake test and the
        // Ackermann test all rely on this order.
        const Vec3 points[4] = {{0.8f, 0.0f, -1.5f}, {-0.8f, 0.0f, -1.5f}, {0.8f, 0.0f, 1.5f}, {-0.8f, 0.0f, 1.5f}};
        for (int k = 0; k < 4; ++k) {
            m_vehicle->m_wheels[k].m_radius = kRadius;
            m_vehicle->m_wheels[k].m_connectionPoint = points[k];
            m_raycast->GetWheel(k).m_radius = kRadius;
            // The travel bounds the suspension extension reported in the records: 0.3 for a wheel
            // in the air, 0.3 - 0.1 = 0.2 for one compressed by 0.1.
            m_raycast->GetWheel(k).m_travel = 0.3f;
        }
        PhysicsVehicle& v = *m_vehicle;
        // Between 0 and 20 m/s the lock falls from 0.6 to 0.2 and the steering rate from 3.2 to
        // 1.6 rad/s. A sub-step is 1/64 s, so the angle moves 0.05 at rest, 0.025 at 20 m/s and
        // above, and 0.1 with boost.
        v.m_steerLockLow = 0.6f;
        v.m_steerLockHigh = 0.2f;
        v.m_steerLockLowSpeed = 0.0f;
        v.m_steerLockHighSpeed = 20.0f;
        v.m_steerRotVelLow = 3.2f;
        v.m_steerRotVelHigh = 1.6f;
        v.m_steerRotVelBoost = 6.4f;
        v.m_engineDrag = 0.0f;
        v.m_engineInvInertia = 0.0f; // the engine holds its speed unless a test says otherwise
        v.m_engineMaxSpeed = 600.0f;
        v.m_gearCount = 5;
        // First gear is index 0. The ratios are chosen so that a shift gives easy engine speeds,
        // such as 500 x 1.5 / 2 = 375 from second to third.
        const float ratios[5] = {3.0f, 2.0f, 1.5f, 1.2f, 1.0f};
        for (int g = 0; g < 5; ++g) v.m_gearRatios[g] = ratios[g];
        v.m_reverseRatio = -3.0f;
        // An engine speed between 100 and 400 causes no shift. Tests that are not about the
        // gearbox stay inside this window or move the two limits out of the way.
        v.m_gearUpSpeed = 400.0f;
        v.m_gearDownSpeed = 100.0f;
        // The clutch torque is the difference between engine speed and geared wheel speed times
        // this factor: an engine at 200 against 3 x 10 gives (200 - 30) x 2 = 340.
        v.m_clutchFriction = 2.0f;
        v.m_maxBrake = 500.0f;
        // This sets the steering assist for a car driving forward: half steering input gives 0.5 x
        // 300 = 150 about the chassis y axis.
        v.m_twSteerTorque = 300.0f;
        // Four grounded wheels are the default because the gearbox refuses to shift up with fewer.
        SetGrounded(4);
    }

    void TearDown() override {
        // The vehicle's destructor would destroy the chassis body that the
        // physics object owns: the test deletes the raycast vehicle itself.
        m_vehicle->m_raycastVehicle = nullptr;
        delete m_raycast;
        delete m_vehicle;
        // The base fixture goes last, so the chassis body is still there while the raycast vehicle
        // that points to it is deleted.
        PhysicsWorldFixture::TearDown();
    }

    // The first `count` wheels touch the ground body, the others hang free.
    void SetGrounded(int count) {
        // A count of 2 means the front axle alone, 3 adds the right rear wheel. The contact points
        // of all four wheels are overwritten too, so a test that needs its own contact data must
        // set it after this call.
        for (int k = 0; k < 4; ++k) {
            PhysicsRaycastWheel& w = m_raycast->GetWheel(k);
            w.m_inContact = k < count ? 1 : 0;
            w.m_groundBody = k < count ? m_ground->m_body : nullptr;
            w.m_contactPoint = btVector3(0, 9.0f, 0);
        }
    }
    // Every raycast wheel rolls forward at `spin` rad/s (the raycast
    // wheels count forward rolling negative).
    void SetSpin(float spin) {
        // The sign flips here so that tests can write positive numbers for forward rolling, as the
        // vehicle's own wheel records do.
        for (int k = 0; k < 4; ++k) m_raycast->GetWheel(k).m_spinRate = -spin;
    }
    // The chassis (unrotated) moves toward its nose at `speed` m/s.
    void SetForwardSpeed(float speed) { m_chassis->m_body->setLinearVelocity(btVector3(0, 0, -speed)); }

    // The two boxes come from AddBox and are not deleted by this class, whereas the raycast
    // vehicle and the vehicle are allocated in SetUp and deleted in TearDown.
    PhysicsObject* m_ground = nullptr;
    PhysicsObject* m_chassis = nullptr;
    PhysicsRaycastVehicle* m_raycast = nullptr;
    PhysicsVehicle* m_vehicle = nullptr;
};

// In a forward gear a positive input is throttle and a negative one is brake; in reverse the roles
// swap. In neutral the rolling direction decides: up to and including 1 m/s either sign is
// throttle, and above that an input against the motion brakes. A backward throttle in neutral also
// raises the reverse request.
TEST_F(DrivetrainTest, DriveAxisIsRoutedByGearSignAndRollingDirection) {
    struct Case {
        int32_t gear;
        float speed; // forward positive
        // The signed drive input, positive for forward. Throttle and brake below are the
        // magnitudes it is split into, so at most one of them is non-zero.
        float a;
        float throttle;
        float brake;
        uint8_t reverseRequest;
    };
    const Case cases[] = {
        {0, 0.5f, 0.5f, 0.5f, 0.0f, 0},   {0, 0.5f, -0.5f, 0.5f, 0.0f, 1},  {0, 0.5f, 0.0f, 0.0f, 0.0f, 0},
        {0, 1.0f, -0.5f, 0.5f, 0.0f, 1},  {0, -1.0f, 0.5f, 0.5f, 0.0f, 0},  {0, 10.0f, 0.5f, 0.5f, 0.0f, 0},
        {0, -10.0f, -0.5f, 0.5f, 0.0f, 1},
        // In neutral, against the rolling direction above 1 m/s: brake.
        {0, 10.0f, -0.5f, 0.0f, 0.5f, 0}, {0, -10.0f, 0.5f, 0.0f, 0.5f, 0},
        {2, 10.0f, 0.5f, 0.5f, 0.0f, 0},  {2, 10.0f, -0.5f, 0.0f, 0.5f, 0}, {-1, -10.0f, 0.5f, 0.0f, 0.5f, 0},
        {-1, -10.0f, -0.5f, 0.5f, 0.0f, 0},
    };
    // A spin of 30 keeps the rows clear of the rule that braking below a mean spin of 20 holds the
    // wheels.
    SetSpin(30.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gear " << c.gear << " speed " << c.speed << " a " << c.a);
        SetForwardSpeed(c.speed);
        // Gear and engine speed are set again for each row because the call before may have
        // engaged a gear or dropped to neutral.
        m_vehicle->m_gear = c.gear;
        m_vehicle->m_engineSpeed = 200.0f;
        // No row expects 7, so a match with 0 or 1 proves that the call wrote the flag and did not
        // just leave it alone.
        m_vehicle->m_reverseRequest = 7;
        m_vehicle->UpdateDrivetrain(c.a, 0.0f, 0);
        EXPECT_EQ(m_vehicle->m_throttle, c.throttle);
        EXPECT_EQ(m_vehicle->m_brake, c.brake);
        EXPECT_EQ(m_vehicle->m_reverseRequest, c.reverseRequest);
        EXPECT_EQ(m_vehicle->m_engineThrottle, c.throttle);
    }
}

// With a wheel spin of 0 the car is braking below the mean spin of 20, which forces neutral
// although the chassis still moves at 17 or 6 m/s. Chassis speed, not wheel spin, must then decide
// when the opposite gear may engage.
TEST_F(DrivetrainTest, AHardStopAtSpeedStaysInNeutralUntilTheCarStandsStill) {
    struct Case {
        const char* name;
        int32_t gear;
        float speed; // forward positive
        float spin;
        float a;
        int32_t engagedGear;
    };
    // Brakes that stop the wheels at once drop the gearbox to neutral while
    // the car still rolls; holding the input brakes on until 1 m/s, then the
    // opposite gear engages.
    const Case cases[] = {
        {"forward, pulling back", 2, 17.0f, 0.0f, -1.0f, -1},
        {"backward, pushing forward", -1, -6.0f, 0.0f, 1.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_vehicle->m_gear = c.gear;
        // Starting unlocked makes sure that the lock seen below was set by the drivetrain call.
        m_vehicle->m_wheelsLocked = 0;
        m_vehicle->m_engineSpeed = 200.0f;
        SetSpin(c.spin);
        SetForwardSpeed(c.speed);
        // The first sub-step begins in gear and drops to neutral. The next two begin in neutral,
        // where the same input could be taken for throttle; it must still be read as brake because
        // it opposes the rolling direction.
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            m_vehicle->UpdateDrivetrain(c.a, 0.0f, 0);
            EXPECT_EQ(m_vehicle->m_gear, 0);
            EXPECT_EQ(m_vehicle->m_brake, 1.0f);
            EXPECT_EQ(m_vehicle->m_wheelsLocked, 1);
            // Holding the wheels does not replace the brake torque: full input still sends 1.0 x
            // 500 to the wheel while the drive torque is zero.
            EXPECT_EQ(m_raycast->GetWheel(0).m_brakeTorque, 500.0f);
            EXPECT_EQ(m_raycast->GetWheel(0).m_driveTorque, 0.0f);
        }
        // A speed of 0.9 in the same direction is just under the 1 m/s limit, so the unchanged
        // input now counts as throttle for the opposite gear.
        SetForwardSpeed(c.speed > 0.0f ? 0.9f : -0.9f);
        m_vehicle->UpdateDrivetrain(c.a, 0.0f, 0);
        EXPECT_EQ(m_vehicle->m_gear, c.engagedGear);
        EXPECT_EQ(m_vehicle->m_wheelsLocked, 0);
    }
}

// The change from first to reverse takes three stages: plain braking in gear, neutral with locked
// wheels, then reverse with the wheels released. The input stays at -1 throughout; the chassis
// speed and the spin are what change.
TEST_F(DrivetrainTest, PullingBackBrakesWhileRollingThenReversesThroughNeutral) {
    m_vehicle->m_gear = 1;
    m_vehicle->m_wheelsLocked = 0;
    m_vehicle->m_engineSpeed = 200.0f;
    SetSpin(30.0f);
    SetForwardSpeed(5.0f);
    m_vehicle->UpdateDrivetrain(-1.0f, 0.0f, 0);
    EXPECT_EQ(m_vehicle->m_gear, 1);
    EXPECT_EQ(m_vehicle->m_brake, 1.0f);
    EXPECT_EQ(m_vehicle->m_brakeTorque, 500.0f);
    EXPECT_EQ(m_raycast->GetWheel(0).m_brakeTorque, 500.0f);

    // Below 1 m/s the gear drops to neutral...
    SetForwardSpeed(1.0f);
    // The spin is still 30 here, above the limit for the brake hold, so it is the chassis speed of
    // exactly 1 m/s that causes the drop to neutral. The limit itself counts as slow enough.
    m_vehicle->UpdateDrivetrain(-1.0f, 0.0f, 0);
    EXPECT_EQ(m_vehicle->m_gear, 0);
    EXPECT_EQ(m_vehicle->m_wheelsLocked, 1);

    // ...and the same input engages reverse in the next sub-step.
    SetSpin(0.0f);
    // One call is enough to read the input as throttle, engage reverse and drive, which is why the
    // driven gear and the released lock are checked straight after it.
    m_vehicle->UpdateDrivetrain(-1.0f, 0.0f, 0);
    EXPECT_EQ(m_vehicle->m_gear, -1);
    EXPECT_EQ(m_vehicle->m_drivenGear, -1);
    EXPECT_EQ(m_vehicle->m_reverseThrottle, 1.0f);
    EXPECT_EQ(m_vehicle->m_wheelsLocked, 0);
    // Reverse ratio -3: the drive pushes the car backward (positive on the
    // raycast wheels).
    EXPECT_GT(m_raycast->GetWheel(0).m_driveTorque, 0.0f);
}

// No input at standstill must park the car by locking all wheels, and the next throttle must undo
// that lock without clearing a lock asked for through a wheel record.
TEST_F(DrivetrainTest, ReleasingAtStandstillHoldsTheWheelsAndForwardReleasesThem) {
    m_vehicle->m_gear = 1;
    m_vehicle->m_wheelsLocked = 0;
    m_vehicle->m_engineSpeed = 200.0f;
    SetForwardSpeed(0.0f);
    m_vehicle->UpdateDrivetrain(0.0f, 0.0f, 0);
    EXPECT_EQ(m_vehicle->m_gear, 0);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(m_raycast->GetWheel(k).m_locked, 1);
        EXPECT_EQ(m_raycast->GetWheel(k).m_driveTorque, 0.0f);
    }

    // A fresh engine speed of 100 with wheels at rest makes the clutch torque depend on nothing
    // but the friction factor.
    m_vehicle->m_engineSpeed = 100.0f;
    // This request sits in the wheel's own record, apart from the lock that the gearbox applies in
    // neutral, and must survive the release of the latter.
    m_vehicle->m_wheels[3].m_lockRequest = 1;
    m_vehicle->UpdateDrivetrain(1.0f, 0.0f, 0);
    EXPECT_EQ(m_vehicle->m_gear, 1);
    EXPECT_EQ(m_vehicle->m_wheelsLocked, 0);
    // Clutch (100 - 1 x 3 x 0) x 2 = 200, drive 600 shared by four wheels.
    EXPECT_FLOAT_EQ(m_vehicle->m_clutchTorque, 200.0f);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(m_raycast->GetWheel(k).m_locked, k == 3 ? 1 : 0); // the vehicle code's request wins
        // Each wheel gets 600 / 4 = 150, negative because forward drive is negative on the raycast
        // wheels. Wheel 3 still receives its quarter although it is locked.
        EXPECT_FLOAT_EQ(m_raycast->GetWheel(k).m_driveTorque, -150.0f);
    }
}

TEST_F(DrivetrainTest, HoldLocksTheWheelsInNeutralWhateverTheInput) {
    m_vehicle->m_gear = 3;
    m_vehicle->m_engineSpeed = 200.0f;
    m_vehicle->m_hold = 1;
    // Full throttle at 10 m/s with a spin of 60 rules out the standstill and braking conditions,
    // leaving m_hold as the sole reason for neutral.
    SetForwardSpeed(10.0f);
    SetSpin(60.0f);
    m_vehicle->UpdateDrivetrain(1.0f, 0.0f, 0);
    EXPECT_EQ(m_vehicle->m_gear, 0);
    EXPECT_EQ(m_vehicle->m_clutchTorque, 0.0f);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(m_raycast->GetWheel(k).m_locked, 1);
}

// The limit is strict: 19.9 holds and exactly 20 does not. Wheels turning backward at 5 also count
// as below it.
TEST_F(DrivetrainTest, BrakingBelowAMeanSpinOf20HoldsTheWheelsInNeutral) {
    struct Case {
        float spin;
        bool held;
    };
    const Case cases[] = {{19.9f, true}, {-5.0f, true}, {20.0f, false}, {40.0f, false}};
    // At 5 m/s the standstill rule cannot drop the gear, so the result of each row depends on the
    // spin alone.
    SetForwardSpeed(5.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "spin " << c.spin);
        m_vehicle->m_gear = 2;
        // Gear and lock are restored because a held row leaves the car in neutral with locked
        // wheels, and the next row has to begin driving in second.
        m_vehicle->m_wheelsLocked = 0;
        m_vehicle->m_engineSpeed = 200.0f;
        SetSpin(c.spin);
        m_vehicle->UpdateDrivetrain(-1.0f, 0.0f, 0);
        EXPECT_EQ(m_vehicle->m_gear, c.held ? 0 : 2);
        EXPECT_EQ(m_vehicle->m_drivenGear, c.held ? 0 : 2);
        EXPECT_EQ(m_vehicle->m_wheelsLocked, c.held ? 1 : 0);
        EXPECT_EQ(m_raycast->GetWheel(0).m_locked, c.held ? 1 : 0);
        if (c.held) {
            EXPECT_EQ(m_vehicle->m_clutchTorque, 0.0f);
        }
    }
}

// 500 rpm is 500 x 2 pi / 60 = 52.36 rad/s, so 52.0 stalls and 52.36 does not. A stall sets the
// engine speed to zero and the gear to neutral; with throttle even 30 keeps running.
TEST_F(DrivetrainTest, EngineStallsBelow500RpmOnlyWithoutThrottle) {
    struct Case {
        float engine;
        float a;
        bool stalls;
    };
    const Case cases[] = {{52.0f, 0.0f, true}, {52.36f, 0.0f, false}, {80.0f, 0.0f, false}, {30.0f, 1.0f, false}};
    // With no clutch torque and a shift-down limit of 0, engine speeds far below the usual 100
    // neither change through the wheels nor cause a downshift, so a change of gear can only be a
    // stall.
    m_vehicle->m_clutchFriction = 0.0f;
    m_vehicle->m_gearDownSpeed = 0.0f;
    SetForwardSpeed(10.0f);
    SetSpin(25.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "engine " << c.engine << " a " << c.a);
        m_vehicle->m_gear = 2;
        m_vehicle->m_engineSpeed = c.engine;
        m_vehicle->UpdateDrivetrain(c.a, 0.0f, 0);
        EXPECT_EQ(m_vehicle->m_gear, c.stalls ? 0 : 2);
        if (c.stalls) {
            EXPECT_EQ(m_vehicle->m_engineSpeed, 0.0f);
        } else {
            // An exact comparison works because the fixture's zero inverse inertia leaves the
            // engine speed untouched.
            EXPECT_EQ(m_vehicle->m_engineSpeed, c.engine);
        }
    }
}

// A shift rescales the engine speed by new ratio over old, so that it matches the same wheel speed
// in the new gear. Both shift limits are strict, and the gear stays between first and the top gear
// given by the count.
TEST_F(DrivetrainTest, GearboxShiftsUpOnlyWithFourWheelsOnTheGroundAndDownAlways) {
    struct Case {
        int grounded;
        int32_t gearCount;
        int32_t gear;
        float engine;
        int32_t expectedGear;
        float expectedEngine;
    };
    const Case cases[] = {
        {4, 5, 2, 500.0f, 3, 375.0f}, // x 1.5 / 2
        {3, 5, 2, 500.0f, 2, 500.0f},
        {0, 5, 2, 500.0f, 2, 500.0f},
        {3, 5, 2, 50.0f, 1, 75.0f}, // x 3 / 2
        {4, 5, 1, 50.0f, 1, 50.0f}, // no gear below the first
        {4, 5, 5, 500.0f, 5, 500.0f},
        {4, 3, 3, 500.0f, 3, 500.0f},
        {4, 9, 5, 500.0f, 5, 500.0f}, // a count above five means five
        {4, 5, 2, 400.0f, 2, 400.0f}, // at the shift speed: no shift
    };
    SetForwardSpeed(10.0f);
    SetSpin(25.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "grounded " << c.grounded << " count " << c.gearCount << " gear "
                                        << c.gear << " engine " << c.engine);
        SetGrounded(c.grounded);
        m_vehicle->m_gearCount = c.gearCount;
        m_vehicle->m_gear = c.gear;
        m_vehicle->m_engineSpeed = c.engine;
        // Full throttle keeps the rows at 50 rad/s from stalling, which would otherwise put the
        // gear at 0 before a downshift could be seen.
        m_vehicle->UpdateDrivetrain(1.0f, 0.0f, 0);
        EXPECT_EQ(m_vehicle->m_gear, c.expectedGear);
        EXPECT_EQ(m_vehicle->m_drivenGear, c.expectedGear);
        EXPECT_FLOAT_EQ(m_vehicle->m_engineSpeed, c.expectedEngine);
    }
}

TEST_F(DrivetrainTest, ReverseNeverShifts) {
    m_vehicle->m_gear = -1;
    // 500 is above the shift-up limit of 400 and all four wheels are grounded, so a forward gear
    // would shift here.
    m_vehicle->m_engineSpeed = 500.0f;
    SetForwardSpeed(-10.0f);
    SetSpin(-25.0f);
    m_vehicle->UpdateDrivetrain(-1.0f, 0.0f, 0);
    EXPECT_EQ(m_vehicle->m_gear, -1);
    // (500 - (-3) x (-25)) x 2
    EXPECT_FLOAT_EQ(m_vehicle->m_clutchTorque, 850.0f);
}

// The clutch must see the mean spin of the driven wheels, not of all wheels. With the handbrake
// the locked rear pair drops out of that mean.
TEST_F(DrivetrainTest, HandbrakeLocksTheRearWheelsAndOnlyTheFrontPairDrives) {
    m_vehicle->m_gear = 1;
    m_vehicle->m_engineSpeed = 200.0f;
    SetForwardSpeed(10.0f);
    // The axles get different spins so that the mean shows which wheels were counted: 10 for the
    // front pair, 30 for all four.
    for (int k = 0; k < 4; ++k) m_raycast->GetWheel(k).m_spinRate = k < 2 ? -10.0f : -50.0f;

    m_vehicle->m_handbrake = 1;
    m_vehicle->UpdateDrivetrain(1.0f, 0.0f, 0);
    EXPECT_EQ(m_raycast->m_bothAxleDrive, 0);
    // The front pair alone gives (200 - 3 x 10) x 2 = 340. Counting the rear wheels as well would
    // give 220, the value expected after the handbrake is released.
    EXPECT_FLOAT_EQ(m_vehicle->m_clutchTorque, (200.0f - 3.0f * 10.0f) * 2.0f);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(m_raycast->GetWheel(k).m_locked, k >= 2 ? 1 : 0);
    }

    m_vehicle->m_handbrake = 0;
    m_vehicle->UpdateDrivetrain(1.0f, 0.0f, 0);
    EXPECT_EQ(m_raycast->m_bothAxleDrive, 1);
    EXPECT_FLOAT_EQ(m_vehicle->m_clutchTorque, (200.0f - 3.0f * 30.0f) * 2.0f);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(m_raycast->GetWheel(k).m_locked, 0);
}

// Boost multiplies the ratio of third gear by 0.9, 1.5 to 1.35, and leaves second and fourth as
// they are.
TEST_F(DrivetrainTest, BoostInThirdGearShortensTheClutchRatio) {
    struct Case {
        int32_t gear;
        uint8_t boost;
        float ratio;
    };
    const Case cases[] = {{3, 0, 1.5f}, {3, 1, 1.35f}, {2, 1, 2.0f}, {4, 1, 1.2f}};
    // A scale other than 1 shows where it applies: it is part of the clutch's speed difference but
    // not of the drive torque at the wheels.
    m_vehicle->m_ratioScale = 1.2f;
    SetForwardSpeed(20.0f);
    SetSpin(40.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gear " << c.gear << " boost " << int(c.boost));
        m_vehicle->m_gear = c.gear;
        m_vehicle->m_engineSpeed = 300.0f;
        m_vehicle->UpdateDrivetrain(1.0f, 0.0f, c.boost);
        // For third with boost: 1.2 x 1.35 x 40 = 64.8, so the clutch gives (300 - 64.8) x 2 =
        // 470.4 and each wheel -470.4 x 1.35 / 4 = -158.76.
        const float clutch = (300.0f - 1.2f * c.ratio * 40.0f) * 2.0f;
        EXPECT_NEAR(m_vehicle->m_clutchTorque, clutch, 1e-3f);
        EXPECT_NEAR(m_raycast->GetWheel(2).m_driveTorque, -clutch * c.ratio / 4.0f, 1e-3f);
    }
}

TEST_F(DrivetrainTest, EngineInertiaFactorFollowsGearAndBoost) {
    // A flat torque curve of 100, no drag, no clutch: one sub-step adds
    // 100 x 0.64 x factor / 64 = factor.
    PhysicsCurve& curve = m_vehicle->m_torqueCurve;
    curve.m_count = 2;
    curve.m_values[0] = 100.0f;
    curve.m_values[1] = 100.0f;
    curve.m_min = 0.0f;
    curve.m_max = 600.0f;
    // The scale turns engine speed into a position in the table. Two values make one segment,
    // hence 1 / 600 for a range of 600.
    curve.m_scale = 1.0f / 600.0f;
    m_vehicle->m_engineInvInertia = 0.64f;
    m_vehicle->m_clutchFriction = 0.0f;
    // These limits switch off shifting, since a shift would rescale the engine speed and hide the
    // small gain being measured.
    m_vehicle->m_gearUpSpeed = 1000.0f;
    m_vehicle->m_gearDownSpeed = 0.0f;

    struct Case {
        int32_t gear;
        uint8_t boost;
        float factor;
    };
    const Case cases[] = {
        {1, 0, 1.0f}, {1, 1, 1.1f}, {2, 0, 0.4f}, {2, 1, 1.0f}, {3, 0, 0.1f}, {3, 1, 0.8f},
        {4, 0, 0.1f}, {4, 1, 0.8f}, {5, 0, 0.1f}, {5, 1, 0.8f}, {-1, 1, 1.0f}, // reverse: no factor
    };
    SetForwardSpeed(5.0f);
    SetSpin(10.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gear " << c.gear << " boost " << int(c.boost));
        m_vehicle->m_gear = c.gear;
        m_vehicle->m_engineSpeed = 200.0f;
        // The input has to match the sign of the gear. The opposite sign would brake, and at a
        // spin of 10 that would drop the gear to neutral.
        m_vehicle->UpdateDrivetrain(c.gear < 0 ? -1.0f : 1.0f, 0.0f, c.boost);
        EXPECT_EQ(m_vehicle->m_gear, c.gear);
        EXPECT_NEAR(m_vehicle->m_engineSpeed, 200.0f + c.factor, 1e-4f);
    }

    // Capped at the maximum speed.
    m_vehicle->m_gear = 1;
    // First gear without boost adds 1.0, which would give 600.5 without the cap.
    m_vehicle->m_engineSpeed = 599.5f;
    m_vehicle->UpdateDrivetrain(1.0f, 0.0f, 0);
    EXPECT_EQ(m_vehicle->m_engineSpeed, 600.0f);
}

// The call first copies what the raycast wheels hold into the vehicle's records: the spin changes
// sign, compression becomes extension, and the ground body becomes its physics object. Wheel 0
// stands for a wheel in contact, wheel 3 for one in the air.
TEST_F(DrivetrainTest, WheelResultsOfThePreviousSubStepReachTheRecords) {
    m_chassis->m_body->setAngularVelocity(btVector3(0, 1, 0));
    m_chassis->m_body->setLinearVelocity(btVector3(0, 0, -3));
    // This must come before the wheel set-up below, because it overwrites the contact points.
    SetGrounded(2);
    PhysicsRaycastWheel& w0 = m_raycast->GetWheel(0);
    w0.m_spinRate = -12.0f;
    w0.m_angle = 0.5f;
    w0.m_compression = 0.1f;
    // Seen from the chassis centre at (0, 10, 0) this is (1, -0.4, 0), an arm that turns the yaw
    // rate of 1 into an extra -1 m/s along z.
    w0.m_contactPoint = btVector3(1.0f, 9.6f, 0.0f);
    w0.m_contactNormal = btVector3(0, 1, 0);
    w0.m_tyreLoad = 2450.0f;
    w0.m_lateralSlip = 0.25f;
    w0.m_locked = 1;
    m_raycast->m_groundForward[0] = btVector3(0, 0, -1);
    m_raycast->m_groundAxle[0] = btVector3(1, 0, 0);
    PhysicsRaycastWheel& w3 = m_raycast->GetWheel(3);
    w3.m_groundOutOfReach = 1;
    // A leftover contact point in the record of an airborne wheel must be cleared to zero, not
    // carried over.
    m_vehicle->m_wheels[3].m_contactPoint = Vec3{1, 2, 3};

    m_vehicle->UpdateDrivetrain(0.0f, 0.0f, 0);

    const PhysicsVehicleWheel& W0 = m_vehicle->m_wheels[0];
    EXPECT_EQ(W0.m_groundObject, m_ground);
    EXPECT_EQ(W0.m_spinRate, 12.0f);
    EXPECT_EQ(W0.m_angle, 0.5f);
    EXPECT_FLOAT_EQ(W0.m_suspensionExtension, 0.2f);
    EXPECT_EQ(W0.m_contactPoint, (Vec3{1.0f, 9.6f, 0.0f}));
    EXPECT_EQ(W0.m_contactNormal, (Vec3{0, 1, 0}));
    // (0, 0, -3) + (0, 1, 0) x (1, -0.4, 0)
    EXPECT_NEAR(W0.m_contactVelocity.x, 0.0f, 1e-5f);
    EXPECT_NEAR(W0.m_contactVelocity.y, 0.0f, 1e-5f);
    EXPECT_NEAR(W0.m_contactVelocity.z, -4.0f, 1e-5f);
    EXPECT_EQ(W0.m_forwardWorld, (Vec3{0, 0, -1}));
    EXPECT_EQ(W0.m_axleWorld, (Vec3{1, 0, 0}));
    EXPECT_EQ(W0.m_tyreLoad, 2450.0f);
    EXPECT_EQ(W0.m_lateralSlip, 0.25f);
    EXPECT_EQ(W0.m_locked, 1);

    const PhysicsVehicleWheel& W3 = m_vehicle->m_wheels[3];
    EXPECT_EQ(W3.m_groundObject, nullptr);
    EXPECT_EQ(W3.m_groundOutOfReach, 1);
    EXPECT_EQ(W3.m_contactPoint, Vec3());
    EXPECT_EQ(W3.m_contactVelocity, Vec3());
    EXPECT_FLOAT_EQ(W3.m_suspensionExtension, 0.3f);
}

// The previous angle is moved by a full turn when needed so that the change to the new angle
// agrees with the spin. Forward rolling lowers the angle: from -3.1 to 3.1 the previous value
// becomes 3.183, a step of -0.083 instead of +6.2. Zero spin is treated like backward rolling.
TEST_F(DrivetrainTest, PreviousAngleStaysContinuousAcrossTheWrap) {
    struct Case {
        float spin; // record sign: positive rolling forward
        float previous;
        float angle;
        float expectedPrevious;
    };
    const float twoPi = 2.0f * kPi;
    const Case cases[] = {
        {5.0f, -3.1f, 3.1f, -3.1f + twoPi},
        {5.0f, 1.0f, 0.9f, 1.0f},
        {-5.0f, 3.1f, -3.1f, 3.1f - twoPi},
        {-5.0f, 0.9f, 1.0f, 0.9f},
        {0.0f, 3.1f, -3.1f, 3.1f - twoPi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "spin " << c.spin << " previous " << c.previous << " angle " << c.angle);
        // The record's current angle is what the call moves into m_previousAngle before it stores
        // the new one, so the test plants the old value here.
        m_vehicle->m_wheels[1].m_angle = c.previous;
        m_raycast->GetWheel(1).m_spinRate = -c.spin;
        m_raycast->GetWheel(1).m_angle = c.angle;
        m_vehicle->UpdateDrivetrain(0.0f, 0.0f, 0);
        EXPECT_EQ(m_vehicle->m_wheels[1].m_angle, c.angle);
        EXPECT_FLOAT_EQ(m_vehicle->m_wheels[1].m_previousAngle, c.expectedPrevious);
    }
}

// In the air, half steering gives 500 of yaw torque, scaled by how upright the chassis is. Backing
// up gives -1000 plus a force against sideways motion, and driving forward gives 150 without that
// force. Angular and linear factors must scale the result once.
TEST_F(DrivetrainTest, ChassisAssistsSteerInTheAirWhileReversingAndForward) {
    btRigidBody* body = m_chassis->m_body;
    struct Case {
        const char* name;
        int grounded;
        btVector3 velocity;
        float tiltX; // radians about the chassis x axis
        btVector3 angularFactor;
        btVector3 linearFactor;
        btVector3 torque;
        btVector3 force;
    };
    // With cos 60 degrees = 0.5 and an angular factor of 0.5 about y, the tilted row expects 500 x
    // 0.5 x 0.5 = 125.
    const float up60 = std::cos(1.0471976f); // up.y of a chassis tilted 60 degrees
    const btVector3 one(1, 1, 1);
    const btVector3 zero(0, 0, 0);
    const Case cases[] = {
        {"airborne", 0, btVector3(0, 0, -5), 0.0f, one, one, btVector3(0, 500, 0), zero},
        {"airborne tilted", 0, btVector3(0, 0, -5), 1.0471976f, btVector3(1, 0.5f, 1), one,
         btVector3(0, 500 * up60 * 0.5f, 0), zero},
        {"reversing", 4, btVector3(3, 0, 2), 0.0f, one, one, btVector3(0, -1000, 0),
         btVector3(-0.4f * 3 * kChassisMass, 0, 0)},
        {"reversing with factors", 4, btVector3(3, 0, 2), 0.0f, btVector3(1, 0.25f, 1), btVector3(0.5f, 1, 1),
         btVector3(0, -250, 0), btVector3(-0.2f * 3 * kChassisMass, 0, 0)},
        {"forward", 1, btVector3(2, 0, -5), 0.0f, one, one, btVector3(0, 150, 0), zero},
        {"standing", 4, btVector3(2, 0, 0), 0.0f, one, one, zero, zero},
    };
    m_vehicle->m_engineSpeed = 200.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetGrounded(c.grounded);
        btTransform transform(btQuaternion(btVector3(1, 0, 0), c.tiltX), btVector3(0, 10, 0));
        body->setWorldTransform(transform);
        body->setAngularFactor(c.angularFactor);
        body->setLinearFactor(c.linearFactor);
        body->setLinearVelocity(c.velocity);
        // Bullet adds up forces and torques until they are cleared, and no step clears them here,
        // so each row would otherwise also see the sums of the rows before it.
        body->clearForces();
        m_vehicle->m_gear = 1;
        m_vehicle->UpdateDrivetrain(0.0f, 0.5f, 0);
        EXPECT_EQ(m_vehicle->m_steer, 0.5f);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(body->getTotalTorque()[i], c.torque[i], 1e-2f);
            EXPECT_NEAR(body->getTotalForce()[i], c.force[i], 1e-2f);
        }
    }
}

TEST_F(DrivetrainTest, SteeringMovesAtTheRateTowardTheLockAndBack) {
    // Standing: lock 0.6, rate 3.2 rad/s, 0.05 per sub-step.
    SetForwardSpeed(0.0f);
    m_vehicle->UpdateSteering(1.0f, 0);
    EXPECT_FLOAT_EQ(m_vehicle->m_steerLock, 0.6f);
    EXPECT_FLOAT_EQ(m_vehicle->m_steerAngle, 0.05f);
    // Eleven of these calls reach 0.6; the rest check that the angle stays on the lock and does
    // not pass it.
    for (int i = 0; i < 20; ++i) m_vehicle->UpdateSteering(1.0f, 0);
    EXPECT_FLOAT_EQ(m_vehicle->m_steerAngle, 0.6f);

    // Half input: back to 0.3, landing on it.
    for (int i = 0; i < 5; ++i) m_vehicle->UpdateSteering(0.5f, 0);
    EXPECT_FLOAT_EQ(m_vehicle->m_steerAngle, 0.35f);
    m_vehicle->UpdateSteering(0.5f, 0);
    EXPECT_FLOAT_EQ(m_vehicle->m_steerAngle, 0.3f);
    m_vehicle->UpdateSteering(0.5f, 0);
    EXPECT_FLOAT_EQ(m_vehicle->m_steerAngle, 0.3f);

    // Released: toward 0 by the step, then 0 once closer than a step.
    m_vehicle->UpdateSteering(0.0f, 0);
    EXPECT_FLOAT_EQ(m_vehicle->m_steerAngle, 0.25f);
    m_vehicle->m_steerAngle = -0.02f;
    m_vehicle->UpdateSteering(0.0f, 0);
    EXPECT_EQ(m_vehicle->m_steerAngle, 0.0f);
    // An angle this close to the target is left as it is, so it is neither stepped nor set to
    // zero.
    m_vehicle->m_steerAngle = 5e-7f;
    m_vehicle->UpdateSteering(0.0f, 0);
    EXPECT_EQ(m_vehicle->m_steerAngle, 5e-7f);

    // Boost steers at its own rate.
    m_vehicle->m_steerAngle = 0.0f;
    m_vehicle->UpdateSteering(-1.0f, 1);
    EXPECT_FLOAT_EQ(m_vehicle->m_steerAngle, -0.1f);
}

// Lock and rate are interpolated on the size of the speed along the chassis z axis, so reversing
// counts like driving forward. 10 m/s is halfway: lock 0.4 and rate 2.4 / 64 = 0.0375. At 30 m/s
// both stay at their high-speed values.
TEST_F(DrivetrainTest, SteeringLockAndRateFollowTheSpeedAlongTheChassis) {
    struct Case {
        btVector3 velocity;
        float lock;
        float step;
    };
    const Case cases[] = {
        {btVector3(0, 0, 0), 0.6f, 0.05f},    {btVector3(0, 0, -10), 0.4f, 0.0375f},
        {btVector3(0, 0, 10), 0.4f, 0.0375f}, {btVector3(0, 0, -30), 0.2f, 0.025f},
        {btVector3(30, 5, 0), 0.6f, 0.05f}, // sideways and vertical speed do not count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "velocity " << c.velocity.x() << " " << c.velocity.z());
        m_chassis->m_body->setLinearVelocity(c.velocity);
        // From zero, one call moves the angle by exactly one step, which makes the rate readable
        // from the angle.
        m_vehicle->m_steerAngle = 0.0f;
        m_vehicle->UpdateSteering(1.0f, 0);
        EXPECT_FLOAT_EQ(m_vehicle->m_steerLock, c.lock);
        EXPECT_FLOAT_EQ(m_vehicle->m_steerAngle, c.step);
    }

    // Equal lock speeds take the low values instead of dividing by zero.
    m_vehicle->m_steerLockLowSpeed = 10.0f;
    m_vehicle->m_steerLockHighSpeed = 10.0f;
    SetForwardSpeed(10.0f);
    m_vehicle->m_steerAngle = 0.0f;
    m_vehicle->UpdateSteering(1.0f, 0);
    EXPECT_EQ(m_vehicle->m_steerLock, 0.6f);
    EXPECT_FLOAT_EQ(m_vehicle->m_steerAngle, 0.05f);
}

TEST_F(DrivetrainTest, AckermannTurnsTheInnerFrontWheelMore) {
    // k = 0.8 / (-1.5 - 1.5); right t / (1 - k t), left t / (1 + k t).
    struct Case {
        float angle;
        float right;
        float left;
    };
    const Case cases[] = {{0.3f, 0.2857637f, 0.3371474f}, {-0.3f, -0.3371474f, -0.2857637f}, {0.0f, 0.0f, 0.0f}};
    m_vehicle->m_steerRotVelLow = 0.0f; // the angle stays where the test puts it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        m_vehicle->m_steerAngle = c.angle;
        m_vehicle->UpdateSteering(0.0f, 0);
        EXPECT_NEAR(m_vehicle->m_wheelSteering[0], c.right, 1e-6f);
        EXPECT_NEAR(m_vehicle->m_wheelSteering[1], c.left, 1e-6f);
        EXPECT_EQ(m_vehicle->m_wheelSteering[2], 0.0f);
        EXPECT_EQ(m_vehicle->m_wheelSteering[3], 0.0f);
    }

    // The drivetrain hands the angles to the raycast wheels.
    m_vehicle->m_steerAngle = 0.3f;
    m_vehicle->m_steerLockLow = 0.3f;
    // The steering input of 3.0 is limited to 1, which asks for the new lock of 0.3, the angle the
    // steering already has.
    m_vehicle->UpdateDrivetrain(0.0f, 3.0f, 0);
    EXPECT_EQ(m_vehicle->m_steer, 1.0f);
    EXPECT_NEAR(m_raycast->GetWheel(0).m_steering, 0.2857637f, 1e-6f);
    EXPECT_NEAR(m_raycast->GetWheel(1).m_steering, 0.3371474f, 1e-6f);
    EXPECT_EQ(m_raycast->GetWheel(2).m_steering, 0.0f);
    // A NaN input becomes 0, so it cannot spread into the steering angle, where later sub-steps
    // would keep it.
    m_vehicle->UpdateDrivetrain(0.0f, kNaN, 0);
    EXPECT_EQ(m_vehicle->m_steer, 0.0f);

    // Front and rear axles at the same z: no Ackermann term, no division.
    m_vehicle->m_wheels[2].m_connectionPoint.z = -1.5f;
    m_vehicle->UpdateSteering(0.0f, 0);
    EXPECT_FLOAT_EQ(m_vehicle->m_wheelSteering[0], std::tan(0.3f));
    EXPECT_FLOAT_EQ(m_vehicle->m_wheelSteering[1], std::tan(0.3f));
}

// At either end the missing neighbour is mirrored through the end value: p0 = 2 x 0 - 10 = -10 and
// p3 = 2 x 40 - 20 = 60. Inputs outside the range are clamped, so they return the end values.
TEST(EvalCurveTest, CatmullRomWithMirroredEndsAndClampedInput) {
    PhysicsCurve curve;
    curve.m_count = 4;
    curve.m_values[0] = 0.0f;
    curve.m_values[1] = 10.0f;
    curve.m_values[2] = 20.0f;
    curve.m_values[3] = 40.0f;
    curve.m_min = 0.0f;
    curve.m_max = 3.0f;
    curve.m_scale = 1.0f;
    struct Case {
        float x;
        float value;
    };
    const Case cases[] = {
        {-5.0f, 0.0f},  {0.0f, 0.0f},   {0.5f, 5.0f}, // first segment, mirrored p0
        {1.0f, 10.0f},  {1.5f, 14.375f},              // 0.5 (1.125 x 10 + 1.125 x 20 - 0.125 x 40)
        {2.5f, 29.375f},                              // last segment, mirrored p3 = 60
        {3.0f, 40.0f},  {9.0f, 40.0f},  {kNaN, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_FLOAT_EQ(EvalCurve(curve, c.x), c.value);
    }
}

TEST(EvalCurveTest, TorqueLayoutEndsJustShortOfTheLastValue) {
    // 20 values evenly from 0 to 600, max 600 - 0.001: a straight line.
    PhysicsCurve curve;
    curve.m_count = 20;
    for (int i = 0; i < 20; ++i) curve.m_values[i] = 50.0f + 10.0f * float(i);
    curve.m_min = 0.0f;
    curve.m_max = 600.0f - 0.001f;
    // Twenty values make 19 segments over 600. At 300 the position is 9.5, halfway between 140 and
    // 150, hence 145.
    curve.m_scale = 19.0f / 600.0f;
    EXPECT_EQ(EvalCurve(curve, -1.0f), 50.0f);
    // The input is limited to 599.999, position 18.99997, so the lookup stays inside the last
    // segment and the result falls about 0.0003 short of 240.
    const float atMax = EvalCurve(curve, 600.0f);
    EXPECT_LT(atMax, 240.0f);
    EXPECT_NEAR(atMax, 240.0f, 1e-3f);
    EXPECT_NEAR(EvalCurve(curve, 300.0f), 145.0f, 1e-3f);
}

// Fewer than one value gives 0, and a single value is returned as it is. A count above the table
// size is cut to 20, and a position past the end gives the last counted value.
TEST(EvalCurveTest, DegenerateCurvesNeverReadOutsideTheTable) {
    struct Case {
        const char* name;
        int32_t count;
        float scale;
        float value;
    };
    const Case cases[] = {
        {"empty", 0, 1.0f, 0.0f}, {"negative count", -3, 1.0f, 0.0f}, {"one value", 1, 1.0f, 7.0f},
        {"zero scale", 4, 0.0f, 7.0f}, {"count above the table", 25, 1.0f, 7.0f + 19.0f},
        {"scale past the end", 4, 100.0f, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsCurve curve;
        for (int i = 0; i < PhysicsCurve::kMaxValues; ++i) curve.m_values[i] = 7.0f + float(i);
        curve.m_count = c.count;
        curve.m_min = 0.0f;
        curve.m_max = 100.0f;
        curve.m_scale = c.scale;
        // The input 100 equals the maximum, so the range clamp leaves it alone and the limit has
        // to come from the table position: a scale of 100 gives position 10000 in a table of four,
        // yet the result is the fourth value, 10.
        EXPECT_FLOAT_EQ(EvalCurve(curve, 100.0f), c.value);
    }
}

// The lowest gear whose engine speed does not exceed 400 is chosen, or the top gear if none
// qualifies. For 150 rad/s first would need 450, so second is taken at 300. The engine speed is
// then capped at its maximum, and a negative or NaN speed counts as standing.
TEST_F(DrivetrainTest, SetWheelSpeedPicksTheGearOfARollingCar) {
    struct Case {
        float speed;
        int32_t gearCount;
        float maxSpeed;
        float spin;
        int32_t gear;
        float engine;
    };
    // Radius 0.4; ratios 3, 2, 1.5, 1.2, 1; shift up above 400.
    const Case cases[] = {
        {-3.0f, 5, 600.0f, 0.0f, 1, 0.0f},      {kNaN, 5, 600.0f, 0.0f, 1, 0.0f},
        {40.0f, 5, 600.0f, 100.0f, 1, 300.0f},  {60.0f, 5, 600.0f, 150.0f, 2, 300.0f},
        {100.0f, 5, 600.0f, 250.0f, 3, 375.0f}, {200.0f, 5, 600.0f, 500.0f, 5, 500.0f},
        {200.0f, 5, 450.0f, 500.0f, 5, 450.0f}, {200.0f, 2, 600.0f, 500.0f, 2, 600.0f},
        {200.0f, 9, 600.0f, 500.0f, 5, 500.0f}, // a count above five means five
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " count " << c.gearCount);
        m_vehicle->m_gearCount = c.gearCount;
        m_vehicle->m_engineMaxSpeed = c.maxSpeed;
        m_vehicle->m_gear = 0;
        m_vehicle->SetWheelSpeed(c.speed);
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            EXPECT_FLOAT_EQ(m_vehicle->m_wheels[k].m_spinRate, c.spin);
            // The spin goes to both the record and the raycast wheel, with opposite signs, so the
            // two agree before the next drivetrain call.
            EXPECT_FLOAT_EQ(m_raycast->GetWheel(k).m_spinRate, -c.spin);
        }
        EXPECT_EQ(m_vehicle->m_gear, c.gear);
        EXPECT_EQ(m_vehicle->m_drivenGear, c.gear);
        EXPECT_FLOAT_EQ(m_vehicle->m_engineSpeed, c.engine);
    }
}

} // namespace
