// Physics vehicles: construction from a collision model and a construction
// record (wheels, chassis body, group, gravity, the box over the wheels),
// the parameter setters and their thread rule, the centre-of-mass shift,
// deletion and freeing, refusal during a step, the wheels' render angles and
// the bottom-out contacts of a suspension that runs out of travel.
#include "physics/PhysicsVehicle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "physics/CollisionModel.h"
#include "physics/PhysicsDynamicsWorld.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsMaterial.h"
#include "physics/PhysicsMemory.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsObjectPrivate.h"
#include "physics/PhysicsQueriesPrivate.h"
#include "physics/PhysicsRaycastVehicle.h"
#include "physics/PhysicsShapes.h"
#include "physics/PhysicsWorld.h"
#include "tests/physics/PhysicsMathSupport.h"
#include "tests/physics/PhysicsTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tools/mdpgen/MdpGen.h"

#include <LinearMath/btAabbUtil2.h>
#include <btBulletDynamicsCommon.h>

using namespace kyv;
using kyv::test::ParkedStep;

namespace {

// A box chassis (its centre 0.2 above the body origin, bottom at -0.2) and
// four wheels of radius 0.35 whose suspension tops lie at y = -0.1.
const char* const kCarText = "body chassis\n"
                             "box 0.9 0.4 2.0 pos 0 0.2 0\n"
                             "wheel 0.35 pos 0.8 -0.1 -1.3\n"
                             "wheel 0.35 pos -0.8 -0.1 -1.3\n"
                             "wheel 0.35 pos 0.8 -0.1 1.3\n"
                             "wheel 0.35 pos -0.8 -0.1 1.3\n";

// Wheels only: the chassis compound gets no child.
const char* const kWheelsOnlyText = "body chassis\n"
                                    "wheel 0.35 pos 0.8 -0.1 -1.3\n"
                                    "wheel 0.35 pos -0.8 -0.1 -1.3\n"
                                    "wheel 0.35 pos 0.8 -0.1 1.3\n"
                                    "wheel 0.35 pos -0.8 -0.1 1.3\n";

// Builds an axle that agrees with the wheels in the model texts: radius 0.35, x at plus or minus
// 0.8, y at -0.1. With axleZ -1.3 for the front and 1.3 for the rear, record and model describe
// the same four wheels.
PhysicsVehicleAxleDesc MakeAxle(float axleZ) {
    PhysicsVehicleAxleDesc axle;
    axle.m_wheelRadius = 0.35f;
    axle.m_halfTrack = 0.8f;
    axle.m_wheelHeight = -0.1f;
    axle.m_axleZ = axleZ;
    axle.m_wheelMass = 20.0f;
    axle.m_wheelDrag = 0.01f;
    axle.m_wheelResistance = 1.0f;
    axle.m_suspTravel = 0.3f;
    axle.m_suspStiffness = 40000.0f;
    axle.m_suspDamping = 4000.0f;
    return axle;
}

// The common record that the tests start from. It is returned by value, so a test changes its own
// copy and leaves the others alone. Many expected numbers below, such as 14.7 x 1000 for the load,
// derive from these values and must be changed with them.
PhysicsVehicleDesc MakeDesc() {
    PhysicsVehicleDesc desc;
    desc.m_mass = 1000.0f;
    desc.m_damping = 0.05f;
    // These go into the raycast vehicle with their sign unchanged, whereas SetRotationalDamping
    // negates its arguments. A positive number here would therefore not mean the same as a
    // positive argument there.
    desc.m_angularDamping = Vec3{-3000.0f, -1000.0f, -2000.0f};
    desc.m_antiRoll = 5000.0f;
    desc.m_longitudinal[0] = 1.0f;
    desc.m_longitudinal[1] = 1.1f;
    desc.m_lateral[0] = 0.5f;
    desc.m_lateral[1] = 1.2f;
    desc.m_wheelFriction = 0.8f;
    desc.m_frontAxle = MakeAxle(-1.3f);
    desc.m_rearAxle = MakeAxle(1.3f);
    desc.m_steerLockLow = 0.6f;
    desc.m_steerLockHigh = 0.2f;
    desc.m_steerLockLowSpeed = 3.0f;
    desc.m_steerLockHighSpeed = 30.0f;
    desc.m_steerRotVelLow = 1.5f;
    desc.m_steerRotVelHigh = 0.8f;
    desc.m_steerRotVelBoost = 2.0f;
    desc.m_engineDrag = 0.1f;
    desc.m_engineInvInertia = 1.0f;
    desc.m_engineMaxSpeed = 628.3186f;
    // The twenty entries rise from 200 to 390 in steps of 10, so the first and last value of the
    // finished curve can be told apart.
    for (int i = 0; i < 20; ++i) desc.m_torqueTable[i] = 200.0f + 10.0f * float(i);
    desc.m_gearCount = 5;
    const float ratios[5] = {14.0f, 9.5f, 7.0f, 5.5f, 4.5f};
    for (int i = 0; i < 5; ++i) desc.m_gearRatios[i] = ratios[i];
    desc.m_reverseRatio = 13.0f;
    desc.m_gearUpSpeed = 520.0f;
    desc.m_gearDownSpeed = 210.0f;
    desc.m_clutchFriction = 1.0f;
    desc.m_maxBrake = 2000.0f;
    desc.m_twSteerTorque = 1500.0f;
    return desc;
}

using kyv::test::FromBt;

// Compares by component with an absolute tolerance. Callers pass 0 where the values must be
// exactly equal, as for the wheel directions.
void ExpectVehicleNear(const Vec3& a, const Vec3& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Compares the three rows of the rotation and then the origin, all with one tolerance. Rotation
// entries and distances are thus held to the same absolute limit.
void ExpectVehicleNear(const btTransform& a, const btTransform& b, float tolerance = 1e-5f) {
    for (int r = 0; r < 3; ++r)
        ExpectVehicleNear(FromBt(a.getBasis()[r]), FromBt(b.getBasis()[r]), tolerance);
    ExpectVehicleNear(FromBt(a.getOrigin()), FromBt(b.getOrigin()), tolerance);
}

// The result is null if the chassis has another kind of shape. It goes through the chassis
// object's m_body, which deletion sets to null, so it must not be called for a deleted vehicle.
PhysicsCompoundShape* Compound(const PhysicsVehicle* vehicle) {
    return dynamic_cast<PhysicsCompoundShape*>(vehicle->m_chassis->m_body->getCollisionShape());
}

// Takes the body from the raycast vehicle and not from the chassis object, which gives the tests a
// second route to compare with m_chassis->m_body.
btRigidBody* ChassisBody(const PhysicsVehicle* vehicle) {
    return vehicle->m_raycastVehicle->GetChassisBody();
}

// Needs a compound with at least one child; the chassis built from the wheels-only model has none.
btVector3 child0Origin(const PhysicsCompoundShape* compound) {
    return compound->getChildTransform(0).getOrigin();
}

// The cast gives access to m_offset and m_current, which the library's base class doesn't have. It
// yields null for any other motion state, so the caller asserts the result first.
PhysicsMotionState* ChassisMotionState(const PhysicsVehicle* vehicle) {
    return dynamic_cast<PhysicsMotionState*>(ChassisBody(vehicle)->getMotionState());
}

// Searches by address and reads nothing through the argument, so it reports plainly whether the
// world still refers to that constraint.
bool WorldHoldsConstraint(const btTypedConstraint* constraint) {
    for (int i = 0; i < PhysicsWorld::m_world->getNumConstraints(); ++i)
        if (PhysicsWorld::m_world->getConstraint(i) == constraint) return true;
    return false;
}

// A linear search by value. For the pointer arrays used here this compares addresses and doesn't
// touch the objects behind them.
template <class T> bool Contains(const PhysicsArray<T>& array, const T& value) {
    for (const T& element : array)
        if (element == value) return true;
    return false;
}

// Reads the physics heap's own counter, so two readings around an operation show what it took and
// didn't give back.
uint32_t PhysicsBytesInUse() {
    return GetPhysicsHeap()->GetCounters().bytesInUse;
}

// The update clears m_inContact of every wheel first: a wheel left at this
// mark by a step shows that the step did not run the vehicle.
constexpr uint8_t kUntouchedMark = 7;
void MarkWheels(PhysicsRaycastVehicle* vehicle) {
    for (int k = 0; k < PhysicsRaycastVehicle::kWheelCount; ++k)
        vehicle->GetWheel(k).m_inContact = kUntouchedMark;
}
// One wheel still carrying the mark is enough for false. Use it after MarkWheels and a step;
// without a fresh mark it answers true whether or not the vehicle ran.
bool WheelsUpdated(const PhysicsRaycastVehicle* vehicle) {
    for (int k = 0; k < PhysicsRaycastVehicle::kWheelCount; ++k)
        if (vehicle->GetWheel(k).m_inContact == kUntouchedMark) return false;
    return true;
}

// Adds a loaded car model to the physics world of the base fixture and takes care of the vehicles
// that a test leaves behind. Tests may therefore return early on a failed assertion without
// cleaning up.
class PhysicsVehicleTest : public kyv::test::PhysicsWorldFixture {
protected:
    void SetUp() override {
        PhysicsWorldFixture::SetUp();
        ASSERT_TRUE(Load(m_car, kCarText));
    }
    // The order matters: vehicles are deleted, then freed, then the world goes, and the models
    // they were built from are released last. The loop takes the last vehicle until the list is
    // empty and relies on DeleteVehicle removing it from the list at once. Releasing m_wheelsOnly
    // happens in tests that never loaded it too.
    void TearDown() override {
        // Vehicles first: the fixture's own clean-up knows only plain objects.
        while (PhysicsWorld::m_vehicles.Count() > 0)
            PhysicsWorld::DeleteVehicle(PhysicsWorld::m_vehicles[PhysicsWorld::m_vehicles.Count() - 1]);
        // DeleteVehicle only queues its vehicle, so the queue has to be emptied here while the
        // world still exists.
        PhysicsWorld::FreeDeletedObjects();
        PhysicsWorldFixture::TearDown();
        CollisionModel::Release(&m_car);
        CollisionModel::Release(&m_wheelsOnly);
    }

    // Turns the text into a description, encodes that as a collision image and loads the image, so
    // the tests run through the real loader without needing a file. A text that doesn't parse is
    // reported with the parser's message, and the false result stops the caller's assertion.
    static bool Load(CollisionModel& model, const char* text) {
        mdpgen::ModelDesc desc;
        std::string error;
        if (!mdpgen::ParseDescription(text, &desc, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        const std::vector<uint8_t> image = mdpgen::EncodeCollisionImage(desc);
        return CollisionModel::Load(&model, image.data(), uint32_t(image.size()));
    }

    // Creates a car from the shared model with a null material. Creation can be refused, in which
    // case the result is null, so callers check it before use. The default record is built anew
    // for each call.
    PhysicsVehicle* MakeCar(const Matrix4& start, const PhysicsVehicleDesc& desc = MakeDesc()) {
        return PhysicsWorld::CreateVehicle(start, m_car.GetBodies(), desc, nullptr);
    }

    // Runs whole sub-steps on this thread.
    static void RunSubSteps(int count) {
        // A separate Step call for each sub-step keeps the count exact. A sub-step is 1/64 s, so a
        // count of 64 simulates one second.
        for (int i = 0; i < count; ++i) PhysicsWorld::Step(PhysicsWorld::kSubStep);
    }

    CollisionModel m_car;
    CollisionModel m_wheelsOnly;
};

TEST_F(PhysicsVehicleTest, WheelsBeforeTheFirstSubStepShowTheRecordsGeometryRelativeToTheCentreOfMass) {
    PhysicsVehicleDesc desc = MakeDesc();
    // The offset is nonzero on all three axes, so a component that was left out or added with the
    // wrong sign would show in the connection points.
    desc.m_centerOfMassOffset = Vec3{0.1f, 0.2f, -0.3f};
    // The sign of a half track is not read: the right wheel lies at +|x|.
    desc.m_frontAxle.m_halfTrack = -0.8f;
    // The rear axle differs from the front in track, radius and travel, which reveals a wheel that
    // was filled from the wrong axle.
    desc.m_rearAxle.m_halfTrack = 0.75f;
    desc.m_rearAxle.m_wheelRadius = 0.4f;
    desc.m_rearAxle.m_suspTravel = 0.25f;
    PhysicsVehicle* vehicle = MakeCar(Matrix4::FromTranslation(Vec3{0, 5, 0}), desc);
    ASSERT_NE(vehicle, nullptr);

    struct Case {
        int index;
        Vec3 point;
        float radius;
        float travel;
    };
    // Wheels 0 and 1 are the front pair, 2 and 3 the rear, with the even index at +x. For wheel 0
    // the point is (0.8 - 0.1, -0.1 - 0.2, -1.3 + 0.3) = (0.7, -0.3, -1.0). The odd wheel of a
    // pair has the same point with x mirrored.
    const Case cases[] = {
        {0, {0.8f - 0.1f, -0.1f - 0.2f, -1.3f + 0.3f}, 0.35f, 0.3f},
        {1, {-(0.8f - 0.1f), -0.1f - 0.2f, -1.3f + 0.3f}, 0.35f, 0.3f},
        {2, {0.75f - 0.1f, -0.1f - 0.2f, 1.3f + 0.3f}, 0.4f, 0.25f},
        {3, {-(0.75f - 0.1f), -0.1f - 0.2f, 1.3f + 0.3f}, 0.4f, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("wheel " + std::to_string(c.index));
        const PhysicsVehicleWheel* record = vehicle->GetWheel(c.index);
        EXPECT_FLOAT_EQ(record->m_radius, c.radius);
        ExpectVehicleNear(record->m_connectionPoint, c.point);
        ExpectVehicleNear(record->m_direction, Vec3{0, -1, 0}, 0.0f);
        ExpectVehicleNear(record->m_axle, Vec3{1, 0, 0}, 0.0f);
        EXPECT_FLOAT_EQ(record->m_travel, c.travel);
        // The starting extension is 0.4 for both axles although their travel is 0.3 and 0.25, so
        // before the first sub-step it says nothing about the travel.
        EXPECT_FLOAT_EQ(record->m_suspensionExtension, 0.4f);
        EXPECT_EQ(record->m_groundObject, nullptr);
        EXPECT_EQ(record->m_unused, -1.0f);

        // Every wheel exists twice, as the game's record and as the raycast vehicle's working
        // wheel. Both have to carry the same geometry from the moment of creation.
        const PhysicsRaycastWheel& wheel = vehicle->m_raycastVehicle->GetWheel(c.index);
        ExpectVehicleNear(FromBt(wheel.m_connectionPoint), c.point);
        EXPECT_FLOAT_EQ(wheel.m_radius, c.radius);
        EXPECT_FLOAT_EQ(wheel.m_travel, c.travel);
        EXPECT_FLOAT_EQ(wheel.m_stiffness, 40000.0f);
        EXPECT_FLOAT_EQ(wheel.m_damping, 4000.0f);
        EXPECT_FLOAT_EQ(wheel.m_drag, 0.01f);
        EXPECT_FLOAT_EQ(wheel.m_rollingResistance, 1.0f);
        // This is the inverse inertia of a solid disc, 1 / (0.5 m r²). A front wheel gives 1 /
        // (0.5 x 20 x 0.1225), about 0.816; a rear one of radius 0.4 gives 1 / 1.6 = 0.625.
        EXPECT_FLOAT_EQ(wheel.m_invInertia, 1.0f / (0.5f * 20.0f * c.radius * c.radius));
        EXPECT_EQ(wheel.m_groundBody, nullptr);
    }
}

TEST_F(PhysicsVehicleTest, WheelInverseInertiaIsZeroWithoutWheelMass) {
    struct Case {
        const char* name;
        float mass;
        float radius;
        float expected;
    };
    // Mass 20 and radius 0.5 give an inertia of 0.5 x 20 x 0.25 = 2.5 and an inverse of 0.4. A
    // zero mass or a zero radius makes the inertia 0, and the inverse must then be 0 and not the
    // result of a division by it.
    const Case cases[] = {
        {"massless", 0.0f, 0.35f, 0.0f},
        {"radius 0", 20.0f, 0.0f, 0.0f},
        {"20 kg, radius 0.5", 20.0f, 0.5f, 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsVehicleDesc desc = MakeDesc();
        desc.m_frontAxle.m_wheelMass = desc.m_rearAxle.m_wheelMass = c.mass;
        desc.m_frontAxle.m_wheelRadius = desc.m_rearAxle.m_wheelRadius = c.radius;
        PhysicsVehicle* vehicle = MakeCar(Matrix4::FromTranslation(Vec3{0, 5, 0}), desc);
        ASSERT_NE(vehicle, nullptr);
        for (int k = 0; k < PhysicsVehicle::kWheelCount; ++k) {
            const float inverse = vehicle->m_raycastVehicle->GetWheel(k).m_invInertia;
            // An infinite or undefined inverse would spread into the wheel's spin, so finiteness
            // is checked apart from the value.
            EXPECT_TRUE(std::isfinite(inverse));
            EXPECT_FLOAT_EQ(inverse, c.expected) << "wheel " << k;
        }
        PhysicsWorld::DeleteVehicle(vehicle);
    }
}

TEST_F(PhysicsVehicleTest, TheChassisIsANeverSleepingVehicleBodyOfGroup13WithOneAndAHalfTimesGravity) {
    // Set before the car is made, because the chassis takes its mask from this table at creation.
    // The unusual value shows that the entry for the vehicle group was copied and not some
    // default.
    PhysicsWorld::m_groupMasks[kPhysicsGroupVehicle] = 0x00012345u;
    const PhysicsVehicleDesc desc = MakeDesc();
    PhysicsVehicle* vehicle = MakeCar(Matrix4::FromTranslation(Vec3{0, 5, 0}), desc);
    ASSERT_NE(vehicle, nullptr);
    PhysicsObject* chassis = vehicle->m_chassis;
    ASSERT_NE(chassis, nullptr);
    btRigidBody* body = chassis->m_body;
    ASSERT_EQ(body, ChassisBody(vehicle));

    EXPECT_EQ(vehicle->m_removed, 0);
    EXPECT_NE(chassis->m_flags & PHYSOBJ_VEHICLE, 0u);
    EXPECT_NE(chassis->m_flags & PHYSOBJ_DYNAMIC, 0u);
    // Group 13 appears here as its bit, 1 << 13 = 0x2000.
    EXPECT_EQ(chassis->m_collisionGroup, 0x2000u);
    EXPECT_EQ(chassis->m_collisionMask, 0x00012345u);
    EXPECT_EQ(body->getUserPointer(), chassis);
    // One and a half times 9.8 is 14.7. The body has its own gravity, which the rest of the world
    // doesn't share.
    ExpectVehicleNear(FromBt(body->getGravity()), Vec3{0.0f, -14.7f, 0.0f});
    // In this state Bullet doesn't put the body to sleep, so a parked car keeps being simulated
    // and can answer its controls at once.
    EXPECT_EQ(body->getActivationState(), DISABLE_DEACTIVATION);
    // Bullet calls the contact-added callback only for pairs in which at least one body has this
    // flag.
    EXPECT_NE(body->getCollisionFlags() & btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK, 0);
    EXPECT_FLOAT_EQ(body->getLinearDamping(), 0.05f);
    // The body's own angular damping stays 0. The record's three rotational values go to the
    // raycast vehicle instead, as checked below.
    EXPECT_FLOAT_EQ(body->getAngularDamping(), 0.0f);
    EXPECT_FLOAT_EQ(chassis->GetMass(), 1000.0f);
    // A null material is the default record.
    EXPECT_EQ(chassis->GetMaterial(), PhysicsWorld::GetMaterialByIndex(kDefaultPhysicsMaterialIndex));
    EXPECT_TRUE(Contains(PhysicsWorld::m_vehicles, vehicle));

    // The raycast vehicle: axes, its caster, the copies from the record,
    // and its place among the world's constraints and actions.
    PhysicsRaycastVehicle* raycast = vehicle->m_raycastVehicle;
    // The axes are indices into a vector: x is right, y is up and z is forward.
    EXPECT_EQ(raycast->m_rightAxis, 0);
    EXPECT_EQ(raycast->m_upAxis, 1);
    EXPECT_EQ(raycast->m_forwardAxis, 2);
    const auto* caster = dynamic_cast<const PhysicsVehicleRaycaster*>(raycast->GetRaycaster());
    ASSERT_NE(caster, nullptr);
    EXPECT_EQ(caster->GetWorld(), PhysicsWorld::m_world);
    EXPECT_EQ(caster->GetKinds(), 1u);
    // Mask 3 has bits 0 and 1 set, so the wheels' rays look for ground in groups 0 and 1 and in no
    // others. A vehicle chassis in group 13 is not ground to them.
    EXPECT_EQ(caster->GetMask(), 3u);
    EXPECT_FLOAT_EQ(raycast->m_longitudinal[1], 1.1f);
    EXPECT_FLOAT_EQ(raycast->m_lateral[0], 0.5f);
    EXPECT_FLOAT_EQ(raycast->m_wheelFriction, 0.8f);
    EXPECT_FLOAT_EQ(raycast->m_antiRoll, 5000.0f);
    EXPECT_FLOAT_EQ(raycast->m_rotationalDamping[0], -3000.0f);
    EXPECT_FLOAT_EQ(raycast->m_rotationalDamping[2], -2000.0f);
    EXPECT_EQ(raycast->getConstraintType(), CONTACT_CONSTRAINT_TYPE);
    EXPECT_TRUE(WorldHoldsConstraint(raycast));
    // Being listed as a constraint doesn't prove that the vehicle is also updated. The mark, one
    // sub-step and the check show that the step really runs it.
    MarkWheels(raycast);
    RunSubSteps(1);
    EXPECT_TRUE(WheelsUpdated(raycast));
    // Gravity is read again after a sub-step, since the body must keep its own value and not take
    // over the world's during stepping.
    ExpectVehicleNear(FromBt(body->getGravity()), Vec3{0.0f, -14.7f, 0.0f});

    EXPECT_EQ(vehicle->m_gearCount, 5);
    EXPECT_FLOAT_EQ(vehicle->m_gearRatios[4], 4.5f);
    EXPECT_FLOAT_EQ(vehicle->m_steerRotVelBoost, 2.0f);
    EXPECT_FLOAT_EQ(vehicle->m_twSteerTorque, 1500.0f);
    // These are the starting values of the drive state: no control update has run in this test,
    // only a physics sub-step.
    EXPECT_EQ(vehicle->m_gear, 0);
    EXPECT_EQ(vehicle->m_wheelsLocked, 1);
    EXPECT_FLOAT_EQ(vehicle->m_ratioScale, 1.0f);
}

TEST_F(PhysicsVehicleTest, ARestingCarPressesOnItsSuspensionWithOneAndAHalfTimesItsWeight) {
    // The box is centred at y = -1 with a half height of 1, which puts the ground's surface at y =
    // 0.
    AddBox(Vec3{0, -1, 0}, Vec3{20, 1, 20}, 0.0f);
    // At full extension a wheel reaches 0.1 + 0.3 + 0.35 = 0.75 below the body origin. Starting at
    // 0.6, the wheels are within reach of the ground from the first sub-step and the car doesn't
    // have to fall.
    PhysicsVehicle* vehicle = MakeCar(Matrix4::FromTranslation(Vec3{0, 0.6f, 0}));
    ASSERT_NE(vehicle, nullptr);
    // 256 sub-steps are four seconds, time for the springs to settle before their forces are added
    // up.
    RunSubSteps(256);
    float total = 0.0f;
    for (int k = 0; k < 4; ++k) total += vehicle->m_raycastVehicle->GetWheel(k).m_suspensionForce;
    // At rest the four springs carry the chassis under its raised gravity: 1000 x 14.7 = 14700.
    // The 3 percent allowance is 441 and covers what motion is left.
    EXPECT_NEAR(total, 14.7f * 1000.0f, 0.03f * 14700.0f);
}

TEST_F(PhysicsVehicleTest, TheTorqueCurveSpansEngineSpeedZeroToTheMaximum) {
    struct Case {
        const char* name;
        float maxSpeed;
        float max;
        float scale;
    };
    // Twenty values span 19 intervals, so the scale is 19 / 628.3186, about 0.0302 entries per
    // unit of speed. The maximum is kept 0.001 lower, so that it maps to just under index 19 and
    // an entry still follows it. Without a top speed the scale is 0, which maps any speed to the
    // first entry.
    const Case cases[] = {
        {"6000 rpm", 628.3186f, 628.3186f - 0.001f, 19.0f / 628.3186f},
        // No top speed: no extent and no division by zero.
        {"no top speed", 0.0f, -0.001f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsVehicleDesc desc = MakeDesc();
        desc.m_engineMaxSpeed = c.maxSpeed;
        PhysicsVehicle* vehicle = MakeCar(Matrix4::FromTranslation(Vec3{0, 5, 0}), desc);
        ASSERT_NE(vehicle, nullptr);
        const PhysicsCurve& curve = vehicle->m_torqueCurve;
        EXPECT_EQ(curve.m_count, 20);
        EXPECT_EQ(curve.m_min, 0.0f);
        EXPECT_FLOAT_EQ(curve.m_max, c.max);
        EXPECT_FLOAT_EQ(curve.m_scale, c.scale);
        EXPECT_FLOAT_EQ(curve.m_values[0], 200.0f);
        // The last entry is 200 + 10 x 19 = 390, which confirms that the whole table was copied.
        EXPECT_FLOAT_EQ(curve.m_values[19], 390.0f);
        EXPECT_FLOAT_EQ(vehicle->m_engineMaxSpeed, c.maxSpeed);
        PhysicsWorld::DeleteVehicle(vehicle);
    }
}

TEST_F(PhysicsVehicleTest, TheChassisBoxCoversEveryWheelOverItsWholeTravel) {
    PhysicsVehicleDesc desc = MakeDesc();
    desc.m_centerOfMassOffset = Vec3{0.0f, -0.2f, 0.1f};
    // The larger rear wheels make the box uneven: its sides, bottom and rear end follow radius
    // 0.45, and its front end follows 0.35.
    desc.m_rearAxle.m_wheelRadius = 0.45f;
    PhysicsVehicle* vehicle = MakeCar(Matrix4::FromTranslation(Vec3{3, 5, -2}), desc);
    ASSERT_NE(vehicle, nullptr);
    PhysicsCompoundShape* compound = Compound(vehicle);
    ASSERT_NE(compound, nullptr);
    // The shape refers back to the raycast vehicle it belongs to, next to the extra box that
    // stands for the wheels.
    EXPECT_EQ(compound->m_vehicle, vehicle->m_raycastVehicle);
    // The one child is the chassis box. The model's four wheel shapes are not added to the
    // compound, which is why the wheels need the extra box.
    EXPECT_EQ(compound->getNumChildShapes(), 1);

    // Wheel tops at y = -0.1 + 0.2; the suspension reaches 0.3 lower.
    ExpectVehicleNear(FromBt(compound->GetExtraBoxMin()),
                      Vec3{-0.8f - 0.45f, 0.1f - 0.3f - 0.45f, -1.4f - 0.35f});
    // In numbers the box runs from (-1.25, -0.65, -1.75) to (1.25, 0.55, 1.65). The offset z of
    // 0.1 moves the axles from -1.3 and 1.3 to -1.4 and 1.2.
    ExpectVehicleNear(FromBt(compound->GetExtraBoxMax()), Vec3{0.8f + 0.45f, 0.1f + 0.45f, 1.2f + 0.45f});

    // The body's box in the world contains each wheel at both ends of its travel.
    btVector3 worldMin;
    btVector3 worldMax;
    // The box is asked of the shape through the library's own interface, as the broadphase does.
    // If the extra box were missing from it, a wheel hanging out of the chassis box could pass
    // over ground without a pair being made.
    ChassisBody(vehicle)->getCollisionShape()->getAabb(ChassisBody(vehicle)->getWorldTransform(), worldMin,
                                                       worldMax);
    for (int k = 0; k < PhysicsVehicle::kWheelCount; ++k) {
        SCOPED_TRACE("wheel " + std::to_string(k));
        const PhysicsRaycastWheel& wheel = vehicle->m_raycastVehicle->GetWheel(k);
        const btTransform& chassis = ChassisBody(vehicle)->getWorldTransform();
        const btVector3 radius(wheel.m_radius, wheel.m_radius, wheel.m_radius);
        // Checking both ends of the travel is enough: the wheel centre moves on a straight line
        // between them and the world box is convex.
        for (const btScalar along : {btScalar(0), wheel.m_travel}) {
            const btVector3 centre = chassis * (wheel.m_connectionPoint + wheel.m_direction * along);
            EXPECT_TRUE(TestAabbAgainstAabb2(centre - radius, centre + radius, worldMin, worldMax));
            // The overlap test above would also accept a wheel that sticks out of the box. These
            // two comparisons demand that it is covered in height.
            EXPECT_LE(worldMin.y(), centre.y() - wheel.m_radius);
            EXPECT_GE(worldMax.y(), centre.y() + wheel.m_radius);
        }
    }
}

TEST_F(PhysicsVehicleTest, ABodyWithoutNonWheelShapesStillBuildsAndRests) {
    ASSERT_TRUE(Load(m_wheelsOnly, kWheelsOnlyText));
    AddBox(Vec3{0, -1, 0}, Vec3{20, 1, 20}, 0.0f);
    PhysicsVehicle* vehicle = PhysicsWorld::CreateVehicle(Matrix4::FromTranslation(Vec3{0, 0.6f, 0}),
                                                          m_wheelsOnly.GetBodies(), MakeDesc(), nullptr);
    ASSERT_NE(vehicle, nullptr);
    // An empty compound is valid here. The car has no shape of its own to rest on, so it can be
    // held up only by its wheels.
    EXPECT_EQ(Compound(vehicle)->getNumChildShapes(), 0);
    // One second of simulation, started within reach of the ground.
    RunSubSteps(64);
    Matrix4 m;
    const Vec3 position = vehicle->m_chassis->GetRealTransform(m).GetTranslation();
    EXPECT_TRUE(IsValidVec3(position));
    // The springs carry it: the wheels reach the ground.
    EXPECT_GT(position.y, 0.1f);
    EXPECT_LT(position.y, 0.7f);
    for (int k = 0; k < PhysicsVehicle::kWheelCount; ++k)
        EXPECT_TRUE(vehicle->m_raycastVehicle->GetWheel(k).m_inContact) << "wheel " << k;
}

TEST_F(PhysicsVehicleTest, TheParameterSettersStoreOnTheOwnThreadAndAreRefusedFromAnotherDuringAStep) {
    // Describes one setter by two plain functions, one that calls it and one that reads back what
    // it stored, so the thread rule is tested by the same loop for all three setters. Lambdas
    // without captures convert to these function pointers.
    struct Setter {
        const char* name;
        void (*set)(PhysicsVehicle* vehicle, float value);
        // The stored values, in order, for a set value v.
        std::vector<float> (*stored)(const PhysicsRaycastVehicle& raycast);
        std::vector<float> expected; // after set(..., 1)
    };
    // The stored values must grow in proportion to x, because the loop expects ten times the list
    // after a call with 10. SetRotationalDamping stores its arguments negated, hence -1, -2, -3.
    const Setter setters[] = {
        {"SetTyreParameters",
         [](PhysicsVehicle* v, float x) { v->SetTyreParameters(x, 2 * x, 3 * x, 4 * x); },
         [](const PhysicsRaycastVehicle& r) {
             return std::vector<float>{r.m_longitudinal[0], r.m_longitudinal[1], r.m_lateral[0],
                                       r.m_lateral[1]};
         },
         {1, 2, 3, 4}},
        {"SetWheelFriction",
         [](PhysicsVehicle* v, float x) { v->SetWheelFriction(0.5f * x); },
         [](const PhysicsRaycastVehicle& r) { return std::vector<float>{r.m_wheelFriction}; },
         {0.5f}},
        {"SetRotationalDamping",
         [](PhysicsVehicle* v, float x) { v->SetRotationalDamping(x, 2 * x, 3 * x); },
         [](const PhysicsRaycastVehicle& r) {
             return std::vector<float>{r.m_rotationalDamping[0], r.m_rotationalDamping[1],
                                       r.m_rotationalDamping[2]};
         },
         {-1, -2, -3}},
    };

    // The callback given to ParkedStep captures nothing, so the vehicle and the current setter
    // reach it through static variables.
    static PhysicsVehicle* s_vehicle = nullptr;
    static const Setter* s_setter = nullptr;
    s_vehicle = MakeCar(Matrix4::FromTranslation(Vec3{0, 5, 0}));
    ASSERT_NE(s_vehicle, nullptr);
    const PhysicsRaycastVehicle& raycast = *s_vehicle->m_raycastVehicle;

    for (const Setter& setter : setters) {
        SCOPED_TRACE(setter.name);
        s_setter = &setter;
        setter.set(s_vehicle, 1.0f);
        EXPECT_EQ(setter.stored(raycast), setter.expected);
        const std::vector<float> before = setter.stored(raycast);
        {
            // From the stepping thread (inside its pre-step) the call passes...
            ParkedStep step(PhysicsWorld::kSubStep, [](void*) { s_setter->set(s_vehicle, 10.0f); });
            std::vector<float> scaled = setter.expected;
            for (float& v : scaled) v *= 10.0f;
            EXPECT_EQ(setter.stored(raycast), scaled);
            // ... and from this thread it is refused while the step runs.
            setter.set(s_vehicle, 1.0f);
            EXPECT_EQ(setter.stored(raycast), scaled);
            // The step must have ended before the block is left, since the setter call that
            // follows expects to be accepted again.
            step.Join();
        }
        setter.set(s_vehicle, 1.0f);
        EXPECT_EQ(setter.stored(raycast), before);
    }
    // The statics outlive the test, while the vehicle is freed at tear-down, so no pointer to it
    // is left in them.
    s_vehicle = nullptr;
    s_setter = nullptr;
}

TEST_F(PhysicsVehicleTest, ShiftingTheCentreOfMassKeepsTheShapeInPlaceAndShiftingBackRestoresEverything) {
    // Turned about two axes, the body's frame differs from the world's. A shift applied along
    // world axes by mistake would end at a different point.
    Matrix4 start = Matrix4::Multiply(Matrix4::RotationY(0.5f), Matrix4::RotationX(0.2f));
    start.SetTranslation(Vec3{4, 6, -3});
    PhysicsVehicleDesc desc = MakeDesc();
    desc.m_centerOfMassOffset = Vec3{0.0f, 0.1f, 0.2f};
    PhysicsVehicle* vehicle = MakeCar(start, desc);
    ASSERT_NE(vehicle, nullptr);
    btRigidBody* body = ChassisBody(vehicle);
    PhysicsCompoundShape* compound = Compound(vehicle);
    PhysicsMotionState* motionState = ChassisMotionState(vehicle);
    ASSERT_NE(motionState, nullptr);
    ASSERT_EQ(compound->getNumChildShapes(), 1);

    const btTransform body0 = body->getWorldTransform();
    // The body sits at the centre of mass: the start moved by the offset in its own frame.
    ExpectVehicleNear(body0, MatrixToTransform(start) *
                                 btTransform(btMatrix3x3::getIdentity(), btVector3(0.0f, 0.1f, 0.2f)));
    // The box centre lies at y = 0.2 in the model. Seen from the centre of mass at (0, 0.1, 0.2)
    // it is at (0, 0.1, -0.2).
    ExpectVehicleNear(FromBt(child0Origin(compound)), Vec3{0.0f, 0.2f - 0.1f, -0.2f});
    const btTransform child0 = compound->getChildTransform(0);
    const btTransform offset0 = motionState->m_offset;
    const btVector3 boxMin0 = compound->GetExtraBoxMin();
    const btVector3 boxMax0 = compound->GetExtraBoxMax();
    btVector3 points0[4];
    // The state before the shift is copied by value, as the shift changes these very fields in
    // place.
    for (int k = 0; k < 4; ++k) points0[k] = vehicle->m_raycastVehicle->GetWheel(k).m_connectionPoint;

    const Vec3 d{0.0f, 0.5f, -0.25f};
    const btVector3 shift(d.x, d.y, d.z);
    vehicle->ShiftCentreOfMass(d);
    {
        SCOPED_TRACE("shifted");
        // The body moves by the shift in its own frame: the old transform applied to the shift
        // gives the new origin.
        ExpectVehicleNear(FromBt(body->getWorldTransform().getOrigin()), FromBt(body0 * shift));
        // Children move the opposite way by the same amount. Body transform times child transform
        // is then what it was, and nothing moves in the world.
        ExpectVehicleNear(FromBt(compound->getChildTransform(0).getOrigin()),
                          FromBt(child0.getOrigin() - shift));
        // The shape stays where it was in the world.
        ExpectVehicleNear(body->getWorldTransform() * compound->getChildTransform(0), body0 * child0);
        for (int k = 0; k < 4; ++k) {
            // The connection points are relative to the centre of mass, so both copies of each
            // wheel need the same correction as the child shapes. If one were left out, the wheels
            // would jump by the shift.
            ExpectVehicleNear(FromBt(vehicle->m_raycastVehicle->GetWheel(k).m_connectionPoint),
                              FromBt(points0[k] - shift));
            ExpectVehicleNear(vehicle->GetWheel(k)->m_connectionPoint, FromBt(points0[k] - shift));
        }
        ExpectVehicleNear(FromBt(compound->GetExtraBoxMin()), FromBt(boxMin0 - shift));
        ExpectVehicleNear(FromBt(compound->GetExtraBoxMax()), FromBt(boxMax0 - shift));
        // The offset leads from the model frame to the body. It takes up the shift, so the frame
        // the game sees stays where it was although the body has moved.
        ExpectVehicleNear(FromBt(motionState->m_offset.getOrigin()), FromBt(offset0.getOrigin() + shift));
        // The motion state still reports the body where the body is.
        ExpectVehicleNear(motionState->m_current * motionState->m_offset, body->getWorldTransform());
        // Moving the centre of mass must leave the mass itself alone.
        EXPECT_NEAR(1.0f / body->getInvMass(), 1000.0f, 1e-2f);
    }

    // The opposite shift has to undo each of the changes, within rounding. Had one of them been
    // applied in the wrong frame or skipped, the two calls would not cancel.
    vehicle->ShiftCentreOfMass(-d);
    {
        SCOPED_TRACE("shifted back");
        ExpectVehicleNear(body->getWorldTransform(), body0);
        ExpectVehicleNear(compound->getChildTransform(0), child0);
        for (int k = 0; k < 4; ++k) {
            ExpectVehicleNear(FromBt(vehicle->m_raycastVehicle->GetWheel(k).m_connectionPoint),
                              FromBt(points0[k]));
            ExpectVehicleNear(vehicle->GetWheel(k)->m_connectionPoint, FromBt(points0[k]));
        }
        ExpectVehicleNear(FromBt(compound->GetExtraBoxMin()), FromBt(boxMin0));
        ExpectVehicleNear(FromBt(compound->GetExtraBoxMax()), FromBt(boxMax0));
        ExpectVehicleNear(motionState->m_offset, offset0);
    }
}

TEST_F(PhysicsVehicleTest, ShiftingTheCentreOfMassOfARestingCarMovesNothingThatShows) {
    AddBox(Vec3{0, -1, 0}, Vec3{20, 1, 20}, 0.0f);
    PhysicsVehicle* vehicle = MakeCar(Matrix4::FromTranslation(Vec3{0, 0.6f, 0}));
    ASSERT_NE(vehicle, nullptr);
    // Three seconds let the car settle, so later differences come from the shift and not from
    // springs still moving.
    RunSubSteps(192);
    Matrix4 m;
    const Vec3 before = vehicle->m_chassis->GetRealTransform(m).GetTranslation();
    float compression[4];
    for (int k = 0; k < 4; ++k) compression[k] = vehicle->m_raycastVehicle->GetWheel(k).m_compression;

    // The centre of mass rises by half a metre, far more than the 2 mm allowed below. An
    // uncorrected transform or connection point couldn't go unnoticed.
    vehicle->ShiftCentreOfMass(Vec3{0.0f, 0.5f, 0.0f});
    RunSubSteps(1);
    // The model frame the game draws stays put, and the wheels find the
    // ground where they left it.
    ExpectVehicleNear(vehicle->m_chassis->GetRealTransform(m).GetTranslation(), before, 2e-3f);
    // The drawn transform is held to the same limit as the real one, so the shift must not show as
    // a jump through interpolation either.
    ExpectVehicleNear(vehicle->m_chassis->m_renderTransform.GetTranslation(), before, 2e-3f);
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(vehicle->m_raycastVehicle->GetWheel(k).m_inContact) << "wheel " << k;
        EXPECT_NEAR(vehicle->m_raycastVehicle->GetWheel(k).m_compression, compression[k], 2e-3f)
            << "wheel " << k;
    }
}

TEST_F(PhysicsVehicleTest, DeletingTheMiddleVehicleMovesTheLastIntoItsPlaceAndFreesAtTheNextFree) {
    PhysicsVehicle* vehicles[4] = {};
    for (int i = 0; i < 4; ++i) {
        // The cars stand 10 apart, so they don't touch and deleting one doesn't disturb the
        // others' motion.
        vehicles[i] = MakeCar(Matrix4::FromTranslation(Vec3{10.0f * float(i), 5, 0}));
        ASSERT_NE(vehicles[i], nullptr);
    }
    RunSubSteps(1);
    ASSERT_EQ(PhysicsWorld::m_activeObjects.Count(), 4u);

    PhysicsVehicle* gone = vehicles[1];
    PhysicsObject* chassis = gone->m_chassis;
    PhysicsRaycastVehicle* raycast = gone->m_raycastVehicle;
    // The body's address is kept now, because the chassis object lets go of it when the vehicle is
    // deleted.
    btRigidBody* body = ChassisBody(gone);
    PhysicsWorld::DeleteVehicle(gone);

    ASSERT_EQ(PhysicsWorld::m_vehicles.Count(), 3u);
    EXPECT_EQ(PhysicsWorld::m_vehicles[0], vehicles[0]);
    // The last entry fills the gap, so indices into the list don't survive a delete: 0, 1, 2, 3
    // becomes 0, 3, 2.
    EXPECT_EQ(PhysicsWorld::m_vehicles[1], vehicles[3]);
    EXPECT_EQ(PhysicsWorld::m_vehicles[2], vehicles[2]);
    EXPECT_EQ(PhysicsWorld::m_activeObjects.Count(), 3u);
    EXPECT_FALSE(Contains(PhysicsWorld::m_activeObjects, chassis));

    // Out of the world at once, still readable until the next free.
    EXPECT_EQ(gone->m_removed, 1);
    EXPECT_EQ(chassis->m_removed, 1);
    EXPECT_EQ(chassis->m_flags & PHYSOBJ_VEHICLE, 0u);
    EXPECT_EQ(chassis->m_body, nullptr);
    // A null broadphase handle shows that the body has left the world, although its memory is
    // still there to be read.
    EXPECT_EQ(body->getBroadphaseHandle(), nullptr);
    EXPECT_FALSE(WorldHoldsConstraint(raycast));
    EXPECT_TRUE(Contains(PhysicsWorld::m_deletedVehicles, gone));
    EXPECT_TRUE(Contains(PhysicsWorld::m_deletedObjects, chassis));
    // The raycast vehicle still exists in the queue, so its wheels can be marked. They must keep
    // the mark through a sub-step, which shows that the world no longer runs it.
    MarkWheels(raycast);
    RunSubSteps(1);
    EXPECT_FALSE(WheelsUpdated(raycast));
    EXPECT_FALSE(Contains(PhysicsWorld::m_activeObjects, chassis));

    // A second delete of a queued vehicle changes nothing.
    PhysicsWorld::DeleteVehicle(gone);
    // Queuing the vehicle twice would free it twice at the next FreeDeletedObjects.
    EXPECT_EQ(PhysicsWorld::m_deletedVehicles.Count(), 1u);

    PhysicsWorld::FreeDeletedObjects();
    EXPECT_EQ(PhysicsWorld::m_deletedVehicles.Count(), 0u);
    // The record went back to its pool: the next vehicle reuses it.
    PhysicsVehicle* next = MakeCar(Matrix4::FromTranslation(Vec3{-10, 5, 0}));
    // From here on the old pointer names the new vehicle. Code that keeps a vehicle pointer beyond
    // the free would reach a different car without noticing.
    EXPECT_EQ(next, gone);
    // Stepping with the reused record shows that nothing of the deleted vehicle remains in the
    // world's lists.
    RunSubSteps(2);
}

TEST_F(PhysicsVehicleTest, ADeletedVehicleGivesBackEverythingItTookOnceFreed) {
    // One round first: pools, arrays and the broadphase keep what they grew.
    PhysicsWorld::DeleteVehicle(MakeCar(Matrix4::FromTranslation(Vec3{0, 5, 0})));
    PhysicsWorld::FreeDeletedObjects();
    // The reading is taken after a full round of create, delete and free, so growth that stays for
    // good is already part of it.
    const uint32_t before = PhysicsBytesInUse();

    PhysicsVehicle* vehicle = MakeCar(Matrix4::FromTranslation(Vec3{0, 5, 0}));
    ASSERT_NE(vehicle, nullptr);
    EXPECT_GT(PhysicsBytesInUse(), before);
    PhysicsWorld::DeleteVehicle(vehicle);
    PhysicsWorld::FreeDeletedObjects();
    // Exact equality is meant: with the growth out of the way, any difference is memory that the
    // vehicle took and didn't return.
    EXPECT_EQ(PhysicsBytesInUse(), before);
}

TEST_F(PhysicsVehicleTest, DeletingAChassisObjectDeletesItsVehicle) {
    PhysicsVehicle* vehicle = MakeCar(Matrix4::FromTranslation(Vec3{0, 5, 0}));
    ASSERT_NE(vehicle, nullptr);
    PhysicsRaycastVehicle* raycast = vehicle->m_raycastVehicle;
    RunSubSteps(1);

    // The chassis is an ordinary physics object to its callers, but deleting it alone would leave
    // a raycast vehicle with a dead body. The call therefore takes the whole vehicle out.
    PhysicsWorld::DeleteObject(vehicle->m_chassis);
    EXPECT_EQ(PhysicsWorld::m_vehicles.Count(), 0u);
    // Reading the vehicle is still allowed at this point, because it is queued and not yet freed.
    EXPECT_EQ(vehicle->m_removed, 1);
    EXPECT_FALSE(WorldHoldsConstraint(raycast));
    // The world steps on without the freed body, and the free runs once.
    RunSubSteps(2);
    PhysicsWorld::FreeDeletedObjects();
    RunSubSteps(1);
}

// Vehicles an owner forgot at the level's end: each is reported, leaves the
// dying world and the list, is never stepped or searched in the next level,
// and the owner's late delete still frees it without touching the new world.
TEST_F(PhysicsVehicleTest, VehiclesLeftAtResetAreReportedAndLeaveTheWorld) {
    PhysicsVehicle* left[2] = {MakeCar(Matrix4::FromTranslation(Vec3{0, 5, 0})),
                               MakeCar(Matrix4::FromTranslation(Vec3{10, 5, 0}))};
    ASSERT_TRUE(left[0] && left[1]);
    RunSubSteps(1);
    // The messages are composed before Reset, while the chassis ids can still be read in the old
    // world. One is expected for each vehicle, in the order of creation.
    std::vector<std::string> expected;
    for (PhysicsVehicle* vehicle : left)
        expected.push_back("PhysicsWorld: vehicle with chassis object " + std::to_string(vehicle->m_chassis->m_id) +
                           " still listed at reset; taken out of the world");
    {
        kyv::test::LogCapture log(LOG_ALL, kyv::test::LogCapture::Dispatcher::Create);
        PhysicsWorld::Reset();
        // The whole list of errors is compared, so any further error during Reset fails the test
        // as well.
        EXPECT_EQ(log.Texts(LOG_ERROR), expected); // and no joint left in the world
    }
    EXPECT_EQ(PhysicsWorld::m_vehicles.Count(), 0u);
    // Reset doesn't queue the vehicles for freeing. Their owner still holds the pointers and
    // remains responsible for the delete.
    EXPECT_EQ(PhysicsWorld::m_deletedVehicles.Count(), 0u);

    ASSERT_TRUE(PhysicsWorld::CreateWorld(Vec3{-1000, -1000, -1000}, Vec3{1000, 1000, 1000}, 0.0f));
    PhysicsObject* ground = AddBox(Vec3{0, -1, 0}, Vec3{20, 1, 20}, 0.0f);
    PhysicsObject* box = AddBox(Vec3{0, 3, 0}, Vec3{0.5f, 0.5f, 0.5f}, 1.0f);
    ASSERT_TRUE(ground && box);
    // Both old vehicles are marked so that a sub-step of the new world would give itself away if
    // it still ran them.
    for (PhysicsVehicle* vehicle : left) MarkWheels(vehicle->m_raycastVehicle);
    RunSubSteps(2);
    for (PhysicsVehicle* vehicle : left) EXPECT_FALSE(WheelsUpdated(vehicle->m_raycastVehicle));

    // The number of objects is taken before the late deletes, which must not remove anything from
    // a world that these vehicles were never part of.
    const int objects = PhysicsWorld::m_world->getNumCollisionObjects();
    for (PhysicsVehicle* vehicle : left) PhysicsWorld::DeleteVehicle(vehicle);
    EXPECT_EQ(PhysicsWorld::m_world->getNumCollisionObjects(), objects);
    // Bullet removes a body by the array index stored in it and moves the last one into its place.
    // An index left over from the old world would push out an unrelated body, so the box must
    // still be found at its own index.
    EXPECT_EQ(PhysicsWorld::m_world->getCollisionObjectArray()[box->m_body->getWorldArrayIndex()], box->m_body);
    PhysicsWorld::FreeDeletedObjects();
    RunSubSteps(2);
}

TEST_F(PhysicsVehicleTest, ADeletedGroundIsForgottenByTheWheelsStandingOnIt) {
    PhysicsObject* ground = AddBox(Vec3{0, -1, 0}, Vec3{20, 1, 20}, 0.0f);
    ASSERT_NE(ground, nullptr);
    PhysicsVehicle* vehicle = MakeCar(Matrix4::FromTranslation(Vec3{0, 0.6f, 0}));
    ASSERT_NE(vehicle, nullptr);
    RunSubSteps(64);
    // The control update brings the game's wheel records up to date with the ground that the
    // raycast wheels found. The null check after the delete needs this pointer to be set first.
    vehicle->UpdateDrivetrain(0.0f, 0.0f, 0);
    ASSERT_EQ(vehicle->GetWheel(0)->m_groundObject, ground);

    // Streamed out between two frames: the next control update must not
    // read the freed body, and no wheel record may keep pointing at it.
    PhysicsWorld::DeleteObject(ground);
    PhysicsWorld::FreeDeletedObjects();
    // The ground is referred to in two places: the record points to the physics object and the
    // raycast wheel to the library's body. Both have to be cleared, since either one would be left
    // pointing at freed memory.
    for (int k = 0; k < PhysicsVehicle::kWheelCount; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(vehicle->GetWheel(k)->m_groundObject, nullptr);
        EXPECT_EQ(vehicle->m_raycastVehicle->GetWheel(k).m_groundBody, nullptr);
    }
    // With no ground under any wheel the update must still work and must not bring the old pointer
    // back.
    vehicle->UpdateDrivetrain(0.0f, 0.0f, 0);
    EXPECT_EQ(vehicle->GetWheel(0)->m_groundObject, nullptr);
    RunSubSteps(2);
}

TEST_F(PhysicsVehicleTest, CreationIsRefusedWhileAStepRunsOnEveryThreadAndLeavesNothingBehind) {
    MakeCar(Matrix4::FromTranslation(Vec3{0, 5, 0})); // the world has grown its arrays
    const uint32_t bytes = PhysicsBytesInUse();
    const int objects = PhysicsWorld::m_world->getNumCollisionObjects();

    static CollisionModel* s_model = nullptr;
    static PhysicsVehicle* s_fromStep = nullptr;
    static PhysicsRaycastVehicle* s_raycastFromStep = nullptr;
    s_model = &m_car;
    // The marker is neither null nor a real vehicle. Finding null later proves that the callback
    // ran and that its creation was refused.
    s_fromStep = reinterpret_cast<PhysicsVehicle*>(uintptr_t(1));
    {
        ParkedStep step(PhysicsWorld::kSubStep, [](void*) {
            s_fromStep = PhysicsWorld::CreateVehicle(Matrix4::FromTranslation(Vec3{5, 5, 0}),
                                                     s_model->GetBodies(), MakeDesc(), nullptr);
            s_raycastFromStep =
                PhysicsWorld::CreateRaycastVehicle(PhysicsWorld::m_world, PhysicsWorld::m_fixedBody);
        });
        // This thread is refused as well while the step is parked. For setters the stepping thread
        // is let through, but creation is closed to both.
        EXPECT_EQ(MakeCar(Matrix4::FromTranslation(Vec3{10, 5, 0})), nullptr);
        EXPECT_EQ(PhysicsWorld::CreateRaycastVehicle(PhysicsWorld::m_world, PhysicsWorld::m_fixedBody),
                  nullptr);
        // Memory is compared before the step goes on, so what the rest of the step allocates can't
        // blur the result.
        EXPECT_EQ(PhysicsBytesInUse(), bytes);
        step.Join();
    }
    EXPECT_EQ(s_fromStep, nullptr);
    EXPECT_EQ(s_raycastFromStep, nullptr);
    // The one vehicle is the car made at the start; neither attempt has added to the list.
    EXPECT_EQ(PhysicsWorld::m_vehicles.Count(), 1u);
    EXPECT_EQ(PhysicsWorld::m_world->getNumCollisionObjects(), objects);
    s_model = nullptr;
}

TEST_F(PhysicsVehicleTest, CreationRefusesAMissingBodyOrWorld) {
    // Null stands for a model without bodies. The refusal comes before anything is listed, as the
    // count below confirms.
    EXPECT_EQ(PhysicsWorld::CreateVehicle(Matrix4::Identity(), nullptr, MakeDesc(), nullptr), nullptr);
    EXPECT_EQ(PhysicsWorld::CreateRaycastVehicle(PhysicsWorld::m_world, nullptr), nullptr);
    EXPECT_EQ(PhysicsWorld::m_vehicles.Count(), 0u);
    // Taking down the base fixture removes the world but leaves m_car loaded, so the missing world
    // is the sole reason for the next refusal.
    PhysicsWorldFixture::TearDown();
    EXPECT_EQ(MakeCar(Matrix4::Identity()), nullptr);
    // The world is built again because the fixture's own TearDown still runs after the test and
    // expects one.
    PhysicsWorldFixture::SetUp();
}

TEST_F(PhysicsVehicleTest, TheStepBlendsEachWheelsLastTwoAnglesByTheInterpolationFraction) {
    PhysicsVehicle* a = MakeCar(Matrix4::FromTranslation(Vec3{0, 5, 0}));
    PhysicsVehicle* b = MakeCar(Matrix4::FromTranslation(Vec3{10, 5, 0}));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    struct Case {
        PhysicsVehicle* vehicle;
        int wheel;
        float previous;
        float angle;
    };
    // Previous angles continue the current ones across a full turn.
    const Case cases[] = {
        {a, 0, 0.0f, 1.0f},   {a, 1, -1.0f, -2.0f}, {a, 3, 3.0f, 3.3f},
        {b, 2, -3.2f, -2.9f}, {b, 3, 0.5f, 0.5f},
    };
    // The angles are written straight into the records, without any driving, so the expected blend
    // depends on nothing else.
    for (const Case& c : cases) {
        c.vehicle->m_wheels[c.wheel].m_previousAngle = c.previous;
        c.vehicle->m_wheels[c.wheel].m_angle = c.angle;
    }
    // No sub-step runs (the hooks that would refresh the angles stay out of
    // it); only the blend happens, with the fraction 0.01 x 64.
    PhysicsWorld::Step(0.01f);
    // A sub-step is 1/64 = 0.015625 s. Advancing by 0.01 s completes none and leaves 0.01 x 64 =
    // 0.64 of one.
    EXPECT_FLOAT_EQ(PhysicsWorld::m_interpolationFraction, 0.64f);
    for (const Case& c : cases) {
        SCOPED_TRACE("wheel " + std::to_string(c.wheel));
        // For wheel 1 of the first car this is 0.36 x -1 + 0.64 x -2 = -1.64. The blend is plain,
        // with no wrapping at a full turn, so it relies on the two angles being continuous.
        EXPECT_NEAR(c.vehicle->m_wheels[c.wheel].m_renderAngle, 0.36f * c.previous + 0.64f * c.angle, 1e-5f);
    }
}

TEST_F(PhysicsVehicleTest, CopyWheelTorquesTakesTheRaycastWheelsThreeTorques) {
    PhysicsVehicle* vehicle = MakeCar(Matrix4::FromTranslation(Vec3{0, 5, 0}));
    ASSERT_NE(vehicle, nullptr);
    // Sign and size differ between the three torques and between the wheels: wheel 2 gets -30, 15
    // and 1.5. A mixed-up field or index would show.
    for (int k = 0; k < 4; ++k) {
        PhysicsRaycastWheel& wheel = vehicle->m_raycastVehicle->GetWheel(k);
        wheel.m_driveTorque = -10.0f * float(k + 1);
        wheel.m_brakeTorque = 5.0f * float(k + 1);
        wheel.m_reservedTorque = 0.5f * float(k + 1);
    }
    vehicle->CopyWheelTorques();
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE("wheel " + std::to_string(k));
        EXPECT_EQ(vehicle->m_wheels[k].m_driveTorque, -10.0f * float(k + 1));
        // The brake torque lands in a field with another name, m_appliedBrakeTorque.
        EXPECT_EQ(vehicle->m_wheels[k].m_appliedBrakeTorque, 5.0f * float(k + 1));
        EXPECT_EQ(vehicle->m_wheels[k].m_reservedTorque, 0.5f * float(k + 1));
    }
}

// With springs too soft to carry it, the car sinks until its wheels run out
// of travel; the bottom-out contacts then hold the chassis up, whichever of
// the pair (ground or chassis) the library puts first.
TEST_F(PhysicsVehicleTest, ASuspensionOutOfTravelGetsBottomOutContactsThatHoldTheChassisUp) {
    struct Case {
        const char* name;
        bool groundFirst;
    };
    const Case cases[] = {{"ground made first", true}, {"ground made last", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsVehicleDesc desc = MakeDesc();
        // The car presses down with 1000 x 14.7 = 14700, against which a stiffness of 10 instead
        // of 40000 carries next to nothing. The suspension is bound to run out of travel.
        desc.m_frontAxle.m_suspStiffness = desc.m_rearAxle.m_suspStiffness = 10.0f;
        // Without the anti-roll force the springs and the bottom-out contacts are left to hold the
        // car by themselves.
        desc.m_antiRoll = 0.0f;
        // The order in which the two bodies are created is varied so that both orders within a
        // contact pair can come up. The pointer stays null when the ground is to follow the car.
        PhysicsObject* ground = c.groundFirst ? AddBox(Vec3{0, -1, 0}, Vec3{20, 1, 20}, 0.0f) : nullptr;
        PhysicsVehicle* vehicle = MakeCar(Matrix4::FromTranslation(Vec3{0, 0.6f, 0}), desc);
        ASSERT_NE(vehicle, nullptr);
        if (!ground) ground = AddBox(Vec3{0, -1, 0}, Vec3{20, 1, 20}, 0.0f);
        ASSERT_NE(ground, nullptr);

        int bottomOutPoints = 0;
        int downwardPoints = 0;
        for (int i = 0; i < 128; ++i) {
            // Contacts are looked at after every sub-step, since a look at the final state alone
            // would miss a wrong push during the landing.
            RunSubSteps(1);
            btDispatcher* dispatcher = PhysicsWorld::m_world->getDispatcher();
            for (int m = 0; m < dispatcher->getNumManifolds(); ++m) {
                const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
                for (int p = 0; p < manifold->getNumContacts(); ++p) {
                    const btManifoldPoint& point = manifold->getContactPoint(p);
                    // Ordinary contacts are left out; the flag marks those made for a suspension
                    // at its end.
                    if (!(point.m_contactPointFlags & PhysicsWorld::kContactFlagBottomOut)) continue;
                    ++bottomOutPoints;
                    // The solver pushes the first body along the normal, the second against it.
                    const bool chassisFirst = manifold->getBody0() == vehicle->m_chassis->m_body;
                    const btVector3 push = chassisFirst ? point.m_normalWorldOnB : -point.m_normalWorldOnB;
                    // The push must point nearly straight up. Written as a negated comparison, the
                    // test also counts a normal that isn't a number.
                    if (!(push.y() > 0.9f)) ++downwardPoints;
                }
            }
        }
        // Without this check the zero below would be reached just as well if no such contact were
        // ever made.
        EXPECT_GT(bottomOutPoints, 0);
        EXPECT_EQ(downwardPoints, 0);
        // The ground lies a wheel radius below the suspension tops (0.45 under
        // the body origin), not at the chassis box (0.2 under it).
        Matrix4 m;
        // Held by its wheels the origin rests near 0.45, and on the chassis box it would rest near
        // 0.2. The limit of 0.38 allows the contacts to give a little and still keeps the two
        // apart.
        EXPECT_GT(vehicle->m_chassis->GetRealTransform(m).GetTranslation().y, 0.38f);
        for (int k = 0; k < 4; ++k) {
            const PhysicsRaycastWheel& wheel = vehicle->m_raycastVehicle->GetWheel(k);
            EXPECT_TRUE(wheel.m_inContact) << "wheel " << k;
            // The wheels must name the ground as what they stand on, whichever body was made
            // first.
            EXPECT_EQ(wheel.m_groundBody, ground->m_body) << "wheel " << k;
        }
        // Both are removed and freed within the loop, so the second case starts in an empty world
        // and its order of creation isn't affected by the first.
        PhysicsWorld::DeleteVehicle(vehicle);
        PhysicsWorld::DeleteObject(ground);
        PhysicsWorld::FreeDeletedObjects();
    }
}

// A car straddling the +x seam of a 100 m level: its left wheels stand on
// ground just inside the seam, its right wheels on ground at the far side,
// reached across the seam. Bottom-out contacts with the far ground come from
// a pair that moves the chassis by the seam's shift; they must lie at the
// real wheels and hold the car level like the near ones.
TEST_F(PhysicsVehicleTest, BottomOutContactsAcrossAWrapSeamLieAtTheRealWheelsAndHoldTheCarLevel) {
    // The fixture's world is replaced by a small one, 100 wide, whose seam at x = 50 is within a
    // car's reach of both grounds.
    PhysicsWorld::Reset();
    ASSERT_TRUE(PhysicsWorld::CreateWorld(Vec3{-50, -50, -50}, Vec3{50, 50, 50}, 0.0f));
    // With all bits set the group masks hold back no pair, so the contacts depend on geometry
    // alone.
    for (uint32_t& mask : PhysicsWorld::m_groupMasks) mask = 0xFFFFFFFFu;
    // This ground covers x from 40 to 50 and the other one x from -50 to -40. They meet only by
    // way of the seam.
    PhysicsObject* near = AddBox(Vec3{45, -1, 0}, Vec3{5, 1, 20}, 0.0f);
    PhysicsObject* far = AddBox(Vec3{-45, -1, 0}, Vec3{5, 1, 20}, 0.0f);
    ASSERT_NE(near, nullptr);
    ASSERT_NE(far, nullptr);
    PhysicsVehicleDesc desc = MakeDesc();
    desc.m_frontAxle.m_suspStiffness = desc.m_rearAxle.m_suspStiffness = 10.0f;
    desc.m_antiRoll = 0.0f;
    // The right wheels are at x = 49.6 + 0.8 = 50.4, which is -49.6 after wrapping and so above
    // the far ground. The left ones are at 48.8, above the near ground.
    PhysicsVehicle* vehicle = MakeCar(Matrix4::FromTranslation(Vec3{49.6f, 0.6f, 0}), desc);
    ASSERT_NE(vehicle, nullptr);

    int farPoints = 0;
    int misplacedPoints = 0;
    for (int i = 0; i < 128; ++i) {
        RunSubSteps(1);
        btDispatcher* dispatcher = PhysicsWorld::m_world->getDispatcher();
        for (int m = 0; m < dispatcher->getNumManifolds(); ++m) {
            const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
            // Pairs with the near ground need no shift, so they are passed over and only those
            // across the seam are examined.
            if (manifold->getBody0() != far->m_body && manifold->getBody1() != far->m_body) continue;
            const bool chassisFirst = manifold->getBody0() == ChassisBody(vehicle);
            for (int p = 0; p < manifold->getNumContacts(); ++p) {
                const btManifoldPoint& point = manifold->getContactPoint(p);
                if (!(point.m_contactPointFlags & PhysicsWorld::kContactFlagBottomOut)) continue;
                ++farPoints;
                // The point on the chassis is reported where the chassis
                // really is: at one of the right wheels' suspension tops.
                const btVector3& onChassis =
                    chassisFirst ? point.m_positionWorldOnA : point.m_positionWorldOnB;
                // The start value is larger than any distance in this world, so the first wheel
                // replaces it.
                float nearest = 1e30f;
                for (int k = 0; k < 4; ++k)
                    nearest = btMin(
                        nearest, onChassis.distance(vehicle->m_raycastVehicle->GetWheel(k).m_hardPointWorld));
                // A point left in the shifted frame would be about 100 away from the wheels, the
                // width of the level. The limit of 0.1 separates that clearly from small errors of
                // position.
                if (nearest > 0.1f) ++misplacedPoints;
            }
        }
    }
    // This guards the zero that follows, which would mean nothing if no contact across the seam
    // had been found.
    EXPECT_GT(farPoints, 0);
    EXPECT_EQ(misplacedPoints, 0);
    const btRigidBody* body = ChassisBody(vehicle);
    const btTransform& chassis = body->getWorldTransform();
    EXPECT_TRUE(IsValidTransform(chassis));
    // Level and at rest on its bottomed-out wheels, where it stood.
    EXPECT_GT(chassis.getBasis().getColumn(1).y(), 0.99f);
    EXPECT_LT(body->getAngularVelocity().length(), 0.05f);
    EXPECT_GT(chassis.getOrigin().y(), 0.38f);
    // Contacts placed or turned wrongly would push the car sideways, so x must stay within 0.05 of
    // where it began.
    EXPECT_NEAR(chassis.getOrigin().x(), 49.6f, 0.05f);
    // Even indices are the right wheels, beyond the seam; odd ones are the left wheels, on the
    // near side.
    const PhysicsObject* expected[4] = {far, near, far, near};
    for (int k = 0; k < 4; ++k) {
        const PhysicsRaycastWheel& wheel = vehicle->m_raycastVehicle->GetWheel(k);
        EXPECT_TRUE(wheel.m_inContact) << "wheel " << k;
        EXPECT_EQ(wheel.m_groundBody, expected[k]->m_body) << "wheel " << k;
    }
}

} // namespace
