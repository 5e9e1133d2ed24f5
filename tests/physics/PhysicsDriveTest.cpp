// The physics vehicle driven headless through the whole path the game uses:
// the collision model checked and turned into a construction record
// (PhysicsShared_ValidateVehicleModel), the vehicle created on generated
// height-field terrain (PhysicsShared_CreateVehicle), and 1/64 s frames of
// kyv::PhysicsWorld::Step whose pre-step hands every vehicle its inputs
// (UpdateDrivetrain) and whose post-step copies the wheel torques.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "physics/PhysicsRaycastVehicle.h"
#include "tests/physics/PhysicsTestSupport.h"
#include "tests/physics/VehicleTestSupport.h"

namespace kyv::test {
namespace {

constexpr float kRadPerDegree = 0.017453292f;
constexpr float kChassisGravity = 14.7f; // 1.5 x the world's 9.8

class PhysicsDriveTest : public PhysicsWorldFixture {
protected:
    void SetUp() override {
        PhysicsWorldFixture::SetUp();
        std::string error;
        ASSERT_TRUE(LoadModelFromText(m_model, kCarModelText, &error)) << error;
        SetPhysicsGameWorld(&m_game);
        PhysicsShared_InstallStepHooks();
    }
    void TearDown() override {
        SetPhysicsGameWorld(nullptr);
        for (PhysicsVehicle* vehicle : m_vehicles) PhysicsWorld::DeleteVehicle(vehicle);
        m_vehicles.clear();
        m_game.Clear();
        m_terrain.Delete();
        PhysicsWorldFixture::TearDown();
        CollisionModel::Release(&m_model);
    }

    // A car from the model and CarSettings at `start`, in the game's vehicle
    // list; null on failure.
    PhysicsVehicle* SpawnCar(const Matrix4& start) {
        PhysicsVehicleDesc desc;
        if (!PhysicsShared_ValidateVehicleModel(m_model, desc, CarSettings())) return nullptr;
        PhysicsVehicle* vehicle = PhysicsShared_CreateVehicle(m_model, nullptr, start, desc);
        if (!vehicle) return nullptr;
        m_vehicles.push_back(vehicle);
        m_game.Add(vehicle);
        return vehicle;
    }

    static void Run(int subSteps) {
        for (int i = 0; i < subSteps; ++i) PhysicsWorld::Step(PhysicsWorld::kSubStep);
    }

    VehicleGameWorld m_game;
    TerrainSectors m_terrain;
    CollisionModel m_model;
    std::vector<PhysicsVehicle*> m_vehicles;
};

TEST_F(PhysicsDriveTest, AtRestEachWheelCarriesAQuarterOfTheChassisWeight) {
    ASSERT_TRUE(m_terrain.Build(1, 4.0f, 10.0f, FlatHeight));
    PhysicsVehicle* car = SpawnCar(CarStart(0.0f, 0.7f, 0.0f));
    ASSERT_NE(car, nullptr);
    Run(3 * 64);

    // The car's settings give both axles the same spring; the axles lie
    // 1.3 m either side of the centre of mass.
    const VehiclePhysicsSettings settings = CarSettings();
    const float weightPerWheel = kChassisGravity * settings.m_mass / 4.0f;
    const float restCompression = weightPerWheel / settings.m_fsuspStiffness;
    const float travel = settings.m_fsuspTravel;
    EXPECT_EQ(car->m_gear, 0);
    EXPECT_EQ(car->m_wheelsLocked, 1);
    EXPECT_NEAR(ForwardSpeed(*car), 0.0f, 0.01f);
    const PhysicsRaycastVehicle& raycast = *car->m_raycastVehicle;
    for (int k = 0; k < PhysicsVehicle::kWheelCount; ++k) {
        SCOPED_TRACE(k);
        const PhysicsVehicleWheel& wheel = car->m_wheels[k];
        ASSERT_NE(wheel.m_groundObject, nullptr);
        // An even split, to within 0.5 %.
        EXPECT_NEAR(wheel.m_tyreLoad, weightPerWheel, 0.005f * weightPerWheel);
        EXPECT_NEAR(raycast.GetWheel(k).m_tyreLoad, weightPerWheel, 0.005f * weightPerWheel);
        // Settled: the spring alone carries the load, to within 0.5 mm of
        // compression (20 N) and 0.5 % of the force.
        EXPECT_NEAR(travel - wheel.m_suspensionExtension, restCompression, 0.0005f);
        EXPECT_NEAR(wheel.m_suspensionForce, weightPerWheel, 0.005f * weightPerWheel);
        EXPECT_EQ(wheel.m_locked, 1);
    }
}

TEST_F(PhysicsDriveTest, ThrottleEngagesFirstGearAndShiftsUpAtGearUpWithAllWheelsDown) {
    ASSERT_TRUE(m_terrain.Build(3, 8.0f, 10.0f, FlatHeight));
    PhysicsVehicle* car = SpawnCar(CarStart(0.0f, 0.7f, 300.0f));
    ASSERT_NE(car, nullptr);
    Run(64);
    ASSERT_EQ(car->m_gear, 0);

    struct Update {
        int32_t gearBefore;
        float engineBefore;
        int wheelsDown;
        int32_t gearAfter;
    };
    std::vector<Update> updates;
    m_game.m_beforeControl = [&](uint32_t, PhysicsVehicle& v) {
        updates.push_back({v.m_gear, v.m_engineSpeed, 0, 0});
    };
    m_game.m_afterControl = [&](uint32_t, PhysicsVehicle& v) {
        updates.back().wheelsDown = WheelsOnGround(v);
        updates.back().gearAfter = v.m_gear;
    };
    m_game.Inputs(0).drive = 1.0f;
    std::vector<float> speeds;
    for (int second = 0; second < 8; ++second) {
        Run(64);
        speeds.push_back(ForwardSpeed(*car));
    }

    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.front().gearBefore, 0);
    EXPECT_EQ(updates.front().gearAfter, 1) << "throttle in neutral engages first gear";
    // The thresholds the settings give (rpm), as the vehicle must have taken them.
    const float gearUp = CarSettings().m_gearUp * 6.2831855f / 60.0f;
    const float gearDown = CarSettings().m_gearDown * 6.2831855f / 60.0f;
    EXPECT_NEAR(car->m_gearUpSpeed, gearUp, 1e-3f);
    EXPECT_NEAR(car->m_gearDownSpeed, gearDown, 1e-3f);
    int32_t highest = 0;
    int liftedWheels = 0;
    for (size_t i = 0; i < updates.size(); ++i) {
        const Update& u = updates[i];
        liftedWheels += 4 - u.wheelsDown;
        if (u.gearBefore < 1) continue;
        // One gear up exactly when the engine ran past gear_up with every
        // wheel on the ground and a higher gear to go to; down below
        // gear_down.
        const bool up = u.engineBefore > gearUp && u.wheelsDown >= 4;
        const int32_t expected = up ? std::min(u.gearBefore + 1, car->m_gearCount)
                                 : (gearDown > u.engineBefore && u.gearBefore > 1)
                                     ? u.gearBefore - 1
                                     : u.gearBefore;
        if (u.gearAfter != expected) {
            ADD_FAILURE() << "update " << i << ": gear " << u.gearBefore << " -> " << u.gearAfter
                          << ", expected " << expected << " (engine " << u.engineBefore << ", gear_up "
                          << gearUp << ")";
            break;
        }
        highest = std::max(highest, u.gearAfter);
    }
    EXPECT_EQ(liftedWheels, 0) << "every wheel stays on the ground";
    EXPECT_GE(highest, 3);
    for (size_t s = 1; s < speeds.size(); ++s) EXPECT_GT(speeds[s], speeds[s - 1]) << "second " << s;
    EXPECT_GT(speeds.back(), 20.0f);
}

// Positive steering input turns the front wheels about +y: their rolling
// direction swings from -z toward -x, so a car driving forward turns to its
// left and yaws at a positive rate about the up axis.
TEST_F(PhysicsDriveTest, SteeringRampsToTheLockWithAckermannAnglesAndYawsWithTheInputsSign) {
    ASSERT_TRUE(m_terrain.Build(3, 8.0f, 10.0f, FlatHeight));
    PhysicsVehicle* left = SpawnCar(CarStart(-20.0f, 0.7f, 200.0f));
    PhysicsVehicle* right = SpawnCar(CarStart(20.0f, 0.7f, 200.0f));
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    Run(64);

    // At a standstill the low-speed rate and lock apply.
    const VehiclePhysicsSettings settings = CarSettings();
    const float step = settings.m_steerRotvelLow * kRadPerDegree / 64.0f;
    const float lock = settings.m_steerLockLow * kRadPerDegree;
    m_game.Inputs(0).steer = 1.0f;
    m_game.Inputs(1).steer = -1.0f;
    const Vec3& p0 = left->m_wheels[0].m_connectionPoint;
    const float k = p0.x / (p0.z - left->m_wheels[2].m_connectionPoint.z);
    for (int i = 1; i <= 30; ++i) {
        Run(1);
        SCOPED_TRACE(i);
        const float expected = std::min(float(i) * step, lock);
        EXPECT_NEAR(left->m_steerAngle, expected, 1e-5f);
        EXPECT_NEAR(right->m_steerAngle, -expected, 1e-5f);
    }
    EXPECT_NEAR(left->m_steerLock, lock, 1e-5f);
    struct Case {
        const char* name;
        PhysicsVehicle* car;
        float sign;
    };
    const Case cases[] = {{"left", left, 1.0f}, {"right", right, -1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float t = std::tan(c.car->m_steerAngle);
        EXPECT_NEAR(c.car->m_steerAngle, c.sign * lock, 1e-5f);
        EXPECT_NEAR(c.car->m_raycastVehicle->GetWheel(0).m_steering, t / (1.0f - k * t), 1e-5f);
        EXPECT_NEAR(c.car->m_raycastVehicle->GetWheel(1).m_steering, t / (1.0f + k * t), 1e-5f);
        EXPECT_EQ(c.car->m_raycastVehicle->GetWheel(2).m_steering, 0.0f);
        EXPECT_EQ(c.car->m_raycastVehicle->GetWheel(3).m_steering, 0.0f);
        // The outer wheel turns less than the inner one.
        EXPECT_LT(std::fabs(c.car->m_raycastVehicle->GetWheel(c.sign > 0 ? 0 : 1).m_steering),
                  std::fabs(c.car->m_raycastVehicle->GetWheel(c.sign > 0 ? 1 : 0).m_steering));
    }

    // Straighten up, gather speed, then turn.
    m_game.Inputs(0) = {0.6f, 0.0f};
    m_game.Inputs(1) = {0.6f, 0.0f};
    Run(2 * 64);
    const Vec3 before[] = {ChassisPosition(*left), ChassisPosition(*right)};
    m_game.Inputs(0).steer = 1.0f;
    m_game.Inputs(1).steer = -1.0f;
    Run(64);
    for (int i = 0; i < 2; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_GT(ForwardSpeed(*c.car), 2.0f);
        const float yawRate = c.car->m_chassis->GetAngularVelocity().y;
        EXPECT_GT(yawRate * c.sign, 0.1f) << "yaw rate " << yawRate;
        // Turning left drifts toward -x, right toward +x.
        EXPECT_LT((ChassisPosition(*c.car).x - before[i].x) * c.sign, -0.5f);
    }
}

TEST_F(PhysicsDriveTest, BrakingStopsInNeutralWithTheWheelsHeldAndPullingBackThenReverses) {
    ASSERT_TRUE(m_terrain.Build(3, 8.0f, 10.0f, FlatHeight));
    PhysicsVehicle* car = SpawnCar(CarStart(0.0f, 0.7f, 300.0f));
    ASSERT_NE(car, nullptr);
    Run(64);
    m_game.Inputs(0).drive = 1.0f;
    Run(3 * 64);
    const float cruising = ForwardSpeed(*car);
    ASSERT_GT(cruising, 10.0f);

    // Brake until the car has (nearly) stopped, then let go. Pulling back
    // brakes while the car rolls forward: reverse may only engage near a
    // standstill (1 m/s), after neutral.
    bool neutralAndHeld = false;
    float speedAtHold = 0.0f;
    float fastestInReverse = 0.0f;
    m_game.m_afterControl = [&](uint32_t, PhysicsVehicle& v) {
        if (!neutralAndHeld && v.m_gear == 0 && v.m_wheelsLocked) speedAtHold = ForwardSpeed(v);
        neutralAndHeld = neutralAndHeld || (v.m_gear == 0 && v.m_wheelsLocked);
        if (v.m_gear < 0) fastestInReverse = std::max(fastestInReverse, ForwardSpeed(v));
    };
    m_game.Inputs(0).drive = -1.0f;
    int brakingSteps = 0;
    while (ForwardSpeed(*car) > 0.5f && brakingSteps < 10 * 64) {
        Run(1);
        ++brakingSteps;
    }
    EXPECT_LT(brakingSteps, 10 * 64) << "speed " << ForwardSpeed(*car);
    EXPECT_TRUE(neutralAndHeld);
    EXPECT_GT(speedAtHold, 1.0f) << "braking, not the standstill rule, drops to neutral and holds";
    EXPECT_LE(fastestInReverse, 1.0f) << "reverse engaged while rolling forward";
    m_game.m_afterControl = nullptr;
    m_game.Inputs(0).drive = 0.0f;
    Run(64);
    EXPECT_EQ(car->m_gear, 0);
    EXPECT_EQ(car->m_wheelsLocked, 1);
    for (int k = 0; k < PhysicsVehicle::kWheelCount; ++k)
        EXPECT_EQ(car->m_raycastVehicle->GetWheel(k).m_locked, 1);
    const Vec3 stopped = ChassisPosition(*car);
    Run(64);
    EXPECT_NEAR(ChassisPosition(*car).z, stopped.z, 0.02f);
    EXPECT_NEAR(ForwardSpeed(*car), 0.0f, 0.05f);

    // Pulling back at a standstill: neutral first, then reverse.
    std::vector<int32_t> gears;
    m_game.m_afterControl = [&](uint32_t, PhysicsVehicle& v) { gears.push_back(v.m_gear); };
    m_game.Inputs(0).drive = -1.0f;
    Run(2 * 64);
    ASSERT_FALSE(gears.empty());
    EXPECT_EQ(gears.front(), -1);
    for (int32_t g : gears) EXPECT_LE(g, 0);
    EXPECT_LT(ForwardSpeed(*car), -1.0f);
    EXPECT_GT(ChassisPosition(*car).z, stopped.z + 0.5f) << "the car backs toward +z";
}

// A slope rising toward -z at 1 in 5 (11.3 degrees), two cars nose uphill:
// one left in neutral, one held by the vehicle code (m_hold) with full
// throttle. Both stand on locked wheels and do not slide.
TEST_F(PhysicsDriveTest, ACarHeldOnASlopeDoesNotSlide) {
    constexpr float kGrade = 0.2f;
    ASSERT_TRUE(m_terrain.Build(1, 2.0f, 20.0f, [](float, float z) { return -kGrade * z; }));
    const float c = 1.0f / std::sqrt(1.0f + kGrade * kGrade);
    const float s = kGrade * c;
    struct Case {
        const char* name;
        float x;
        DriveInputs inputs;
    };
    DriveInputs held;
    held.drive = 1.0f;
    held.hold = 1;
    const Case cases[] = {{"neutral", -5.0f, DriveInputs{}}, {"held with throttle", 5.0f, held}};
    for (const Case& k : cases) {
        Matrix4 start = Matrix4::FromAxes(Vec3{1.0f, 0.0f, 0.0f}, Vec3{0.0f, c, s}, Vec3{0.0f, -s, c});
        start.SetTranslation(Vec3{k.x, 0.7f / c, 0.0f});
        ASSERT_NE(SpawnCar(start), nullptr);
        m_game.Inputs(m_game.Count() - 1) = k.inputs;
    }
    Run(64);
    const Vec3 settled[] = {ChassisPosition(*m_vehicles[0]), ChassisPosition(*m_vehicles[1])};
    Run(3 * 64);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].name);
        const PhysicsVehicle& car = *m_vehicles[i];
        EXPECT_EQ(car.m_gear, 0);
        for (int k = 0; k < PhysicsVehicle::kWheelCount; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(car.m_raycastVehicle->GetWheel(k).m_locked, 1);
            EXPECT_NE(car.m_wheels[k].m_groundObject, nullptr);
        }
        const Vec3 now = ChassisPosition(car);
        EXPECT_NEAR(now.z, settled[i].z, 0.03f);
        EXPECT_NEAR(now.y, settled[i].y, 0.03f);
    }
}

} // namespace
} // namespace kyv::test
