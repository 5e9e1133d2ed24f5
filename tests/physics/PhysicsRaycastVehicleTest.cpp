// The raycast vehicle: wheel rays and contact states, suspension, anti-roll,
// wheel loads, tyre forces and their application, the differentials, wheel
// spin, the chassis rate limit with rotational damping, the locked-wheel
// solver rows, the debug lines, and a vehicle settling on a box in the world.
#include "physics/PhysicsRaycastVehicle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "physics/PhysicsDynamicsWorld.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "tests/physics/PhysicsTestSupport.h"

namespace kyv {
namespace {

// Checks a four-wheel ray-cast vehicle one stage at a time against numbers worked out by hand,
// then runs it whole inside a Bullet world. A scripted caster replaces real rays in the
// single-stage tests, so a test picks the hit for a wheel and reads the vehicle's own fields
// afterwards. Data flows from that hit through wheel frame, ray and suspension to tyre forces, and
// from there into the chassis velocity. The stages share the wheel array, so a test that enters
// midway must first run or set what the earlier stages would have left. The settling test at the
// end is the one that uses real rays, the constraint solver and the world step.
constexpr float kStep = 1.0f / 64.0f;
constexpr float kMass = 1000.0f;
// With kMass this gives a weight of 14700 N, so 3675 N on each wheel when the load is even. It
// differs from standard gravity, so a load formula that used a fixed 9.81 would miss the expected
// values.
constexpr float kChassisGravity = 14.7f;
constexpr float kRadius = 0.25f; // with kTravel a ray of exactly 1 m
// A wheel touches the ground while the hit lies within travel + radius = 0.75 m of the hard point.
// As the ray is 1 m long, a hit fraction equals metres below the hard point and the compression is
// 0.75 - fraction, for example 0.25 m at fraction 0.5.
constexpr float kTravel = 0.5f;
constexpr float kStiffness = 20000.0f;
constexpr float kDamping = 100.0f;

// A scripted hit per wheel: the point lies at the fraction along the ray.
struct ScriptedHit {
    // False by default, so a wheel that a test does not script hangs in the air and adds no force.
    bool hit = false;
    float fraction = 0.5f;
    btVector3 normal{0, 1, 0};
    bool fillResult = true; // false: a body comes back with the result untouched
};

// Plays back one ScriptedHit per wheel and records what the vehicle passed in. m_wheels and
// m_ground have to be set before the first cast, because the wheel's index is worked out from its
// address.
class FakeRaycaster : public PhysicsWheelRaycaster {
public:
    const btRigidBody* CastRay(const btVector3& from, const btVector3& to, const PhysicsRaycastWheel& wheel,
                               btIDebugDraw* drawer, PhysicsWheelRayResult& result) override {
        // The wheel reference must point into the array at m_wheels. A second vehicle sharing this
        // caster has other wheel addresses, so it must not cast rays unless m_wheels is changed
        // first.
        const int index = int(&wheel - m_wheels);
        m_drawer = drawer;
        m_from[index] = from;
        m_to[index] = to;
        // Has to be read before the result is filled: it keeps the value the vehicle put in
        // m_fraction ahead of the cast.
        m_presetFraction[index] = result.m_fraction;
        const ScriptedHit& hit = m_hits[index];
        if (!hit.hit) return nullptr;
        if (hit.fillResult) {
            result.m_fraction = hit.fraction;
            result.m_hitNormal = hit.normal;
            result.m_hitPoint = from + (to - from) * hit.fraction;
        }
        // The body is returned even when fillResult is false, which leaves the preset fraction as
        // the one sign that the result was not written.
        return m_ground;
    }

    const PhysicsRaycastWheel* m_wheels = nullptr;
    const btRigidBody* m_ground = nullptr;
    btIDebugDraw* m_drawer = nullptr;
    ScriptedHit m_hits[PhysicsRaycastVehicle::kWheelCount];
    btVector3 m_from[PhysicsRaycastVehicle::kWheelCount];
    btVector3 m_to[PhysicsRaycastVehicle::kWheelCount];
    float m_presetFraction[PhysicsRaycastVehicle::kWheelCount] = {0, 0, 0, 0};
};

// Casts the wheel rays into the Bullet world, skipping the chassis.
class WorldRaycaster : public PhysicsWheelRaycaster {
public:
    WorldRaycaster(btCollisionWorld* world, const btRigidBody* chassis)
        : m_world(world), m_chassis(chassis) {}
    const btRigidBody* CastRay(const btVector3& from, const btVector3& to, const PhysicsRaycastWheel&,
                               btIDebugDraw*, PhysicsWheelRayResult& result) override {
        // The rays start at the hard points, at x = +-1, right on the side faces of the chassis
        // box. Without the filter a ray could report the chassis itself as the ground.
        struct Callback : btCollisionWorld::ClosestRayResultCallback {
            Callback(const btVector3& a, const btVector3& b, const btCollisionObject* skip)
                : ClosestRayResultCallback(a, b), m_skip(skip) {}
            bool needsCollision(btBroadphaseProxy* proxy) const override {
                return static_cast<const btCollisionObject*>(proxy->m_clientObject) != m_skip &&
                       ClosestRayResultCallback::needsCollision(proxy);
            }
            const btCollisionObject* m_skip;
        } callback(from, to, m_chassis);
        m_world->rayTest(from, to, callback);
        if (!callback.hasHit()) return nullptr;
        result.m_hitPoint = callback.m_hitPointWorld;
        result.m_hitNormal = callback.m_hitNormalWorld;
        result.m_fraction = callback.m_closestHitFraction;
        // upcast gives null for a collision object that is not a rigid body. The caller then sees
        // no ground body, although the result has been filled.
        return btRigidBody::upcast(callback.m_collisionObject);
    }

private:
    btCollisionWorld* m_world;
    const btRigidBody* m_chassis;
};

// Records the debug lines.
class LineRecorder : public btIDebugDraw {
public:
    // The endpoints and colour are stored by value, so the lines can be compared after the vehicle
    // has finished drawing.
    struct Line {
        btVector3 from, to, colour;
    };
    void drawLine(const btVector3& from, const btVector3& to, const btVector3& colour) override {
        m_lines.push_back({from, to, colour});
    }
    // These overrides exist because btIDebugDraw declares them pure virtual; the tests look at
    // lines alone.
    void drawContactPoint(const btVector3&, const btVector3&, btScalar, int, const btVector3&) override {}
    void reportErrorWarning(const char*) override {}
    void draw3dText(const btVector3&, const char*) override {}
    void setDebugMode(int) override {}
    int getDebugMode() const override { return 0; }
    std::vector<Line> m_lines;
};

// Compares component by component with an absolute tolerance, so a tolerance of 0 demands exact
// equality. A NaN in the actual vector fails too, since no comparison with NaN holds.
void ExpectVectorNear(const btVector3& actual, const btVector3& expected, float tolerance) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
    EXPECT_NEAR(actual.z(), expected.z(), tolerance);
}

bool IsFinite(const btVector3& v) {
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

// Chassis box (half extents 1, 0.5, 2) of kMass with the vehicle gravity, at
// (0, 2, 0); wheels at x = +-1, z = -+1.5 (front toward -z), hanging down.
class PhysicsRaycastVehicleTest : public test::PhysicsWorldFixture {
protected:
    // Builds the bodies first, then the vehicle that refers to them, then the wheels. The ASSERT
    // lines return from SetUp on failure, before a null object is used.
    void SetUp() override {
        PhysicsWorldFixture::SetUp();
        // The box is centred at y = -1 with half height 1, so its top face lies at y = 0. Mass 0
        // makes it static.
        PhysicsObject* ground = AddBox(Vec3{0.0f, -1.0f, 0.0f}, Vec3{50.0f, 1.0f, 50.0f}, 0.0f);
        ASSERT_NE(ground, nullptr);
        m_ground = ground->m_body;
        PhysicsObject* chassis = AddBox(Vec3{0.0f, 2.0f, 0.0f}, Vec3{1.0f, 0.5f, 2.0f}, kMass);
        ASSERT_NE(chassis, nullptr);
        m_chassis = chassis->m_body;
        // Bullet's addRigidBody overwrites a body's gravity with that of the world, so this has to
        // stay after the point where the body joins the world.
        m_chassis->setGravity(btVector3(0, -kChassisGravity, 0));
        // Bullet's own velocity damping would bleed off speed during the world steps and blur what
        // the springs, tyres and rate damping do.
        m_chassis->setDamping(0, 0);

        m_vehicle = std::make_unique<PhysicsRaycastVehicle>(m_chassis, &m_raycaster);
        // The arguments are the right, up and forward columns. A new vehicle has up = 2 and
        // forward = 1, which does not fit this y-up world.
        m_vehicle->SetCoordinateSystem(0, 1, 2);
        m_raycaster.m_wheels = m_vehicle->m_wheels;
        m_raycaster.m_ground = m_ground;
        // Wheels 0 and 1 are the front right and front left, 2 and 3 the rear right and rear left.
        // The axle tests depend on these pairs: 0 with 1, and 2 with 3.
        const btVector3 points[4] = {{1, 0, -1.5f}, {-1, 0, -1.5f}, {1, 0, 1.5f}, {-1, 0, 1.5f}};
        for (int k = 0; k < 4; ++k) {
            PhysicsRaycastWheel& wheel = m_vehicle->GetWheel(k);
            wheel.m_connectionPoint = points[k];
            wheel.m_radius = kRadius;
            wheel.m_travel = kTravel;
            wheel.m_stiffness = kStiffness;
            wheel.m_damping = kDamping;
            // A solid disc has inertia 0.5 x m x r x r. With m = 20 and r = 0.25 that is 0.625, so
            // the inverse is 1.6.
            wheel.m_invInertia = 1.0f / (0.5f * 20.0f * kRadius * kRadius);
        }
    }
    void TearDown() override {
        // The vehicle holds references to the chassis, so it has to go before the base fixture
        // tears the world and its bodies down.
        m_vehicle.reset();
        PhysicsWorldFixture::TearDown();
    }

    // Turns the chassis about its centre of mass and keeps its position. Going through
    // setCenterOfMassTransform also refreshes Bullet's world-space inertia, which writing the
    // basis alone would leave stale.
    void SetChassisBasis(const btMatrix3x3& basis) {
        btTransform transform = m_chassis->getCenterOfMassTransform();
        transform.setBasis(basis);
        m_chassis->setCenterOfMassTransform(transform);
    }

    // Steps 1 and 3 of the update for one wheel.
    void CastAndSuspend(int k) {
        // The order matters: the frame gives the ray its start and direction, the ray gives the
        // contact, the contact places the wheel centre, and the suspension force then reads the
        // compression. Loads, tyre forces and spin are left alone, so a test can set their inputs
        // by hand.
        m_vehicle->UpdateWheelFrame(k);
        m_vehicle->CastWheelRay(k, nullptr);
        m_vehicle->UpdateWheelTransform(k);
        m_vehicle->UpdateSuspension(k, kStep, nullptr);
    }

    // Changes the flag and the fraction only; a normal scripted earlier stays as it was.
    void HitAll(float fraction) {
        for (ScriptedHit& hit : m_raycaster.m_hits) {
            hit.hit = true;
            hit.fraction = fraction;
        }
    }

    FakeRaycaster m_raycaster;
    btRigidBody* m_ground = nullptr;
    btRigidBody* m_chassis = nullptr;
    std::unique_ptr<PhysicsRaycastVehicle> m_vehicle;
};

TEST_F(PhysicsRaycastVehicleTest, ConstructionJoinsTheChassisToTheFixedBodyWithTheContactConstraintType) {
    // A fresh vehicle is needed to see the defaults, because SetUp has already changed the axes of
    // m_vehicle.
    PhysicsRaycastVehicle vehicle(m_chassis, &m_raycaster);
    EXPECT_EQ(vehicle.getConstraintType(), CONTACT_CONSTRAINT_TYPE);
    EXPECT_EQ(&vehicle.getRigidBodyA(), m_chassis);
    EXPECT_EQ(&vehicle.getRigidBodyB(), &btTypedConstraint::getFixedBody());
    EXPECT_EQ(vehicle.m_rightAxis, 0);
    EXPECT_EQ(vehicle.m_upAxis, 2);
    EXPECT_EQ(vehicle.m_forwardAxis, 1);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(vehicle.GetWheel(k).m_tyreLoad, 3000.0f);
        EXPECT_EQ(vehicle.GetWheel(k).m_grip, 1.0f);
        // The ground directions are zero until a wheel has been through an update.
        EXPECT_TRUE(vehicle.m_groundForward[k].isZero());
        EXPECT_TRUE(vehicle.m_groundAxle[k].isZero());
    }
    // Axis indices outside 0..2 would select columns that do not exist.
    vehicle.SetCoordinateSystem(0, 3, 2);
    // One bad index rejects the whole call. Here up = 1 and forward = 2 would be valid by
    // themselves, yet m_upAxis must still read 2 afterwards.
    vehicle.SetCoordinateSystem(-1, 1, 2);
    EXPECT_EQ(vehicle.m_upAxis, 2);
    EXPECT_EQ(vehicle.m_rightAxis, 0);
}

// Runs one wheel through the hit distances that separate the contact states. At fraction 0.5 the
// compression is 0.75 - 0.5 = 0.25 m, the spring gives 20000 x 0.25 = 5000 N and the wheel centre
// sits 0.5 - 0.25 = 0.25 m below the hard point.
TEST_F(PhysicsRaycastVehicleTest, WheelRayCasesSetTheContactStateAndSuspensionForce) {
    struct Case {
        const char* name;
        ScriptedHit hit;
        btVector3 chassisVelocity;
        // The two flags are never both set in the table. Ground seen beyond 0.75 m counts as out
        // of reach, with its body, point and normal kept but no compression or force.
        uint8_t inContact, outOfReach;
        bool groundBody;
        float compression, suspensionForce, maxSpringForce;
        float pointDrop;  // contact point below the hard point
        float normalY;    // contact normal's y
        float centreDrop; // wheel centre below the hard point
    };
    const btVector3 rest(0, 0, 0);
    // Sinking at 1 m/s with damping 100 should give 100 N. Since the spring gives nothing at
    // exactly 0.75 m, that row isolates the damper.
    const btVector3 sinking(0, -1, 0);
    // clang-format off
    const Case cases[] = {
        {"no hit", {false}, rest, 0, 0, false, 0, 0, 0, 0.75f, 1.0f, 0.5f},
        {"a body with the result left unfilled", {true, 0.5f, {0, 1, 0}, false}, rest, 0, 0, false, 0, 0, 0, 0.75f,
         1.0f, 0.5f},
        {"out of reach", {true, 0.9f, {0, 0.8f, 0.6f}}, rest, 0, 1, true, 0, 0, 0, 0.9f, 0.8f, 0.65f},
        {"at the end of the ray", {true, 1.0f}, rest, 0, 1, true, 0, 0, 0, 1.0f, 1.0f, 0.75f},
        {"exactly at reach: the damper alone", {true, 0.75f}, sinking, 1, 0, true, 0, kDamping, kStiffness * kTravel,
         0.75f, 1.0f, 0.5f},
        {"half compressed", {true, 0.5f}, rest, 1, 0, true, 0.25f, kStiffness * 0.25f, kStiffness * kTravel, 0.5f,
         1.0f, 0.25f},
        {"beyond the travel: the spring stops growing", {true, 0.1f}, rest, 1, 0, true, 0.65f, kStiffness * kTravel,
         kStiffness * kTravel, 0.1f, 1.0f, -0.15f},
    };
    // clang-format on
    const btVector3 hardPoint(1, 2, -1.5f);
    // All rows use wheel 0 without a reset, so the first row in contact, which follows two rows
    // out of reach, also shows that m_groundOutOfReach returns to 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_raycaster.m_hits[0] = c.hit;
        m_chassis->setLinearVelocity(c.chassisVelocity);
        CastAndSuspend(0);
        const PhysicsRaycastWheel& wheel = m_vehicle->GetWheel(0);
        ExpectVectorNear(m_raycaster.m_from[0], hardPoint, 1e-6f);
        ExpectVectorNear(m_raycaster.m_to[0], hardPoint - btVector3(0, kTravel + 2 * kRadius, 0), 1e-6f);
        // The vehicle presets the fraction to -1, a value no real hit can have. That is how it
        // tells a caster that returned a body but left the result unwritten, and treats it as a
        // miss.
        EXPECT_EQ(m_raycaster.m_presetFraction[0], -1.0f);
        EXPECT_EQ(wheel.m_inContact, c.inContact);
        EXPECT_EQ(wheel.m_groundOutOfReach, c.outOfReach);
        EXPECT_EQ(wheel.m_groundBody, c.groundBody ? m_ground : nullptr);
        EXPECT_NEAR(wheel.m_compression, c.compression, 1e-6f);
        EXPECT_NEAR(wheel.m_suspensionForce, c.suspensionForce, 1e-2f);
        // The spring's ceiling is stiffness x travel = 10000 N. In the last row the compression of
        // 0.65 m would give 13000 N, so the force has to stop at the ceiling while the compression
        // itself is reported uncut.
        EXPECT_EQ(wheel.m_maxSpringForce, c.maxSpringForce);
        ExpectVectorNear(wheel.m_contactPoint, hardPoint - btVector3(0, c.pointDrop, 0), 1e-6f);
        EXPECT_NEAR(wheel.m_contactNormal.y(), c.normalY, 1e-6f);
        // A wheel without contact hangs at full travel, 0.5 m down. With ground in view the centre
        // sits one radius above the hit, which at fraction 0.1 puts it 0.15 m above the hard
        // point.
        ExpectVectorNear(wheel.m_worldTransform.getOrigin(), hardPoint - btVector3(0, c.centreDrop, 0),
                         1e-6f);
    }
}

// Checks steering, then spin, as two rotations: steering turns the axle about the up axis and spin
// turns the wheel about that steered axle. The ground directions must follow the steering and
// ignore the spin.
TEST_F(PhysicsRaycastVehicleTest, WheelFrameTurnsWithSteeringAndSpin) {
    struct Case {
        float steering, angle;
    };
    m_raycaster.m_hits[0] = {true, 0.5f};
    for (const Case& c : {Case{0.3f, 0.0f}, Case{0.0f, 0.4f}, Case{0.3f, 0.4f}, Case{-0.5f, -2.0f}}) {
        SCOPED_TRACE(testing::Message() << c.steering << " " << c.angle);
        PhysicsRaycastWheel& wheel = m_vehicle->GetWheel(0);
        wheel.m_steering = c.steering;
        wheel.m_angle = c.angle;
        CastAndSuspend(0);
        const btMatrix3x3& rotation = wheel.m_worldTransform.getBasis();
        const float cs = std::cos(c.steering), ss = std::sin(c.steering);
        const float ca = std::cos(c.angle), sa = std::sin(c.angle);
        // The steered axle; the spin turns the wheel about it.
        ExpectVectorNear(rotation.getColumn(0), btVector3(cs, 0, -ss), 1e-6f);
        // Column 2 is the wheel's own up direction. For steering 0 and angle 0.4 it is about (0,
        // 0.92, 0.39), so a positive angle tips the top of the wheel toward +z, the rear. Rolling
        // toward the nose therefore needs a negative spin rate.
        ExpectVectorNear(rotation.getColumn(2), btVector3(sa * ss, ca, sa * cs), 1e-6f);
        ExpectVectorNear(m_vehicle->m_groundAxle[0], btVector3(cs, 0, -ss), 1e-6f);
        ExpectVectorNear(m_vehicle->m_groundForward[0], btVector3(-ss, 0, -cs), 1e-6f);
        // The unsteered chassis axle stays.
        ExpectVectorNear(wheel.m_chassisAxleWorld, btVector3(1, 0, 0), 0.0f);
    }
}

// Compares an axle compressed by 0.25 m on the right with an uncompressed left side. Only
// ApplyAntiRoll touches the chassis velocity here, since CastAndSuspend computes forces without
// applying them.
TEST_F(PhysicsRaycastVehicleTest, AntiRollPushesTheMoreCompressedSideUp) {
    m_vehicle->m_antiRoll = 5000.0f;
    m_raycaster.m_hits[0] = {true, 0.5f};  // right: compression 0.25
    m_raycaster.m_hits[1] = {true, 0.75f}; // left: compression 0
    for (int k = 0; k < 2; ++k) CastAndSuspend(k);
    m_vehicle->ApplyAntiRoll(0, 1, kStep, nullptr);
    // Equal and opposite impulses on the two sides cancel, so anti-roll may turn the chassis but
    // must not lift it.
    ExpectVectorNear(m_chassis->getLinearVelocity(), btVector3(0, 0, 0), 1e-6f);
    const btVector3 spin = m_chassis->getAngularVelocity();
    EXPECT_GT(spin.z(), 0.0f) << "the right side (+x) rises";
    EXPECT_NEAR(spin.x(), 0.0f, 1e-6f);

    // One wheel off the ground: no anti-roll at all.
    m_chassis->setAngularVelocity(btVector3(0, 0, 0));
    m_raycaster.m_hits[1] = {false};
    CastAndSuspend(1);
    m_vehicle->ApplyAntiRoll(0, 1, kStep, nullptr);
    EXPECT_TRUE(m_chassis->getAngularVelocity().isZero());
}

TEST_F(PhysicsRaycastVehicleTest, SuspensionDirectionAcrossTheNormalGivesNoForce) {
    // The normal (0, 0, 1) is at right angles to the suspension direction (0, -1, 0), so their dot
    // product is 0. A force that divides by it would become infinite or NaN, which is what the
    // finite checks look for.
    m_raycaster.m_hits[0] = {true, 0.5f, {0, 0, 1}};
    CastAndSuspend(0);
    const PhysicsRaycastWheel& wheel = m_vehicle->GetWheel(0);
    EXPECT_EQ(wheel.m_inContact, 1);
    EXPECT_EQ(wheel.m_suspensionForce, 0.0f);
    btVector3 longitudinal, lateral, suspension, lever;
    m_vehicle->ComputeWheelForces(0, kStep, longitudinal, lateral, suspension, lever, nullptr);
    EXPECT_TRUE(IsFinite(longitudinal) && IsFinite(lateral) && IsFinite(suspension));
}

// The damper can pull harder than the spring pushes: 1000 - 2000 = -1000 N here. A tyre cannot
// pull on the ground, so the force computation has to stop early and report zeros.
TEST_F(PhysicsRaycastVehicleTest, NegativeSuspensionForceGivesNoForceAndZeroSlips) {
    m_raycaster.m_hits[0] = {true, 0.7f};              // compression 0.05: spring 1000 N
    m_chassis->setLinearVelocity(btVector3(3, 20, 0)); // the damper pulls 2000 N
    PhysicsRaycastWheel& wheel = m_vehicle->GetWheel(0);
    wheel.m_spinRate = -10.0f;
    // A marker value: finding it unchanged afterwards shows that the computation left before it
    // reached the hub velocity.
    wheel.m_hubVelocity = btVector3(7, 8, 9);
    // The tyre curves are given usable values, so the zero forces below come from the negative
    // suspension force and not from missing tyre data.
    m_vehicle->m_lateral[0] = m_vehicle->m_lateral[1] = 1.0f;
    m_vehicle->m_longitudinal[0] = m_vehicle->m_longitudinal[1] = 1.0f;
    CastAndSuspend(0);
    EXPECT_LT(wheel.m_suspensionForce, 0.0f);
    btVector3 longitudinal, lateral, suspension, lever;
    m_vehicle->ComputeWheelForces(0, kStep, longitudinal, lateral, suspension, lever, nullptr);
    EXPECT_TRUE(longitudinal.isZero() && lateral.isZero() && suspension.isZero());
    EXPECT_EQ(wheel.m_longitudinalSlip, 0.0f);
    EXPECT_EQ(wheel.m_lateralSlip, 0.0f);
    EXPECT_EQ(wheel.m_lateralForce, 0.0f);
    EXPECT_EQ(wheel.m_longitudinalForce, 0.0f);
    ExpectVectorNear(wheel.m_hubVelocity, btVector3(7, 8, 9), 0.0f);
    // The lever is filled in even on the early exit, measured from the centre of mass at (0, 2, 0)
    // to the wheel centre.
    ExpectVectorNear(lever, wheel.m_worldTransform.getOrigin() - btVector3(0, 2, 0), 1e-6f);
}

// Tilts the contact normal almost onto the axle (1, 0, 0). The test on the dot product is signed:
// 0.99995 cuts off the forces, while -0.99995 lets them through.
TEST_F(PhysicsRaycastVehicleTest, AWheelOnItsSideGivesNoForceButTheOppositeSideDoes) {
    const float along = 0.99995f;
    const float across = std::sqrt(1.0f - along * along);
    struct Case {
        float axleDot;
        bool forces;
    };
    for (const Case& c : {Case{along, false}, Case{-along, true}}) {
        SCOPED_TRACE(c.axleDot);
        m_raycaster.m_hits[0] = {true, 0.5f, {c.axleDot, across, 0}};
        m_chassis->setLinearVelocity(btVector3(0, 0, 1));
        m_vehicle->m_longitudinal[0] = m_vehicle->m_longitudinal[1] = 1.0f;
        CastAndSuspend(0);
        const PhysicsRaycastWheel& wheel = m_vehicle->GetWheel(0);
        // Rules out the other early exit, so a zero force in the first case can only come from the
        // direction of the axle.
        ASSERT_GE(wheel.m_suspensionForce, 0.0f);
        btVector3 longitudinal, lateral, suspension, lever;
        m_vehicle->ComputeWheelForces(0, kStep, longitudinal, lateral, suspension, lever, nullptr);
        EXPECT_EQ(!suspension.isZero(), c.forces);
        EXPECT_EQ(wheel.m_longitudinalSlip != 0.0f, c.forces);
    }
}

TEST_F(PhysicsRaycastVehicleTest, TyreForceGrowsToTheSlipLimitAndOpposesTheSlip) {
    // Index 0 is the slip at which the force stops growing, index 1 the peak factor. With limit 2,
    // a slip of 1 gives half the peak: 0.5 x 1.5 x 0.8 x 1000 = 600 N sideways and 0.5 x 1.2 x 0.8
    // x 1000 = 480 N lengthwise.
    m_vehicle->m_lateral[0] = 2.0f;
    m_vehicle->m_lateral[1] = 1.5f;
    m_vehicle->m_longitudinal[0] = 2.0f;
    m_vehicle->m_longitudinal[1] = 1.2f;
    PhysicsRaycastWheel& wheel = m_vehicle->GetWheel(0);
    wheel.m_grip = 0.8f;
    wheel.m_tyreLoad = 1000.0f;
    m_raycaster.m_hits[0] = {true, 0.5f};
    struct Case {
        float slip, factor; // force = -factor x b x grip x load
    };
    // Slip 2 sits exactly on the limit and slip 4 beyond it, and both give the full force. The
    // negative rows check that the sign turns over with the slip.
    const Case cases[] = {{1.0f, 0.5f},   {2.0f, 1.0f},   {4.0f, 1.0f},
                          {-1.0f, -0.5f}, {-4.0f, -1.0f}, {0.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slip);
        // Sideways along +x (the ground axle) and toward the rear (against
        // the ground forward direction, -z).
        m_chassis->setLinearVelocity(btVector3(c.slip, 0, -c.slip));
        CastAndSuspend(0);
        btVector3 longitudinal, lateral, suspension, lever;
        m_vehicle->ComputeWheelForces(0, kStep, longitudinal, lateral, suspension, lever, nullptr);
        EXPECT_NEAR(wheel.m_lateralSlip, c.slip, 1e-6f);
        // The wheel does not spin, so its slip is just the hub speed along the ground forward
        // direction (0, 0, -1): a velocity of z = -slip reads as +slip.
        EXPECT_NEAR(wheel.m_longitudinalSlip, c.slip, 1e-6f);
        EXPECT_NEAR(wheel.m_lateralForce, -c.factor * 1.5f * 0.8f * 1000.0f, 1e-3f);
        EXPECT_NEAR(wheel.m_longitudinalForce, -c.factor * 1.2f * 0.8f * 1000.0f, 1e-3f);
        ExpectVectorNear(lateral, btVector3(wheel.m_lateralForce, 0, 0), 1e-3f);
        // The stored force is signed along ground forward, so a force of -480 N becomes a vector
        // of z = +480.
        ExpectVectorNear(longitudinal, btVector3(0, 0, -wheel.m_longitudinalForce), 1e-3f);
        ExpectVectorNear(suspension, btVector3(0, wheel.m_suspensionForce, 0), 1e-3f);
    }

    // A slip limit that is not positive gives no force rather than a NaN.
    for (float limit : {0.0f, -1.0f}) {
        SCOPED_TRACE(limit);
        m_vehicle->m_lateral[0] = limit;
        m_chassis->setLinearVelocity(btVector3(1, 0, 0));
        CastAndSuspend(0);
        btVector3 longitudinal, lateral, suspension, lever;
        m_vehicle->ComputeWheelForces(0, kStep, longitudinal, lateral, suspension, lever, nullptr);
        EXPECT_EQ(wheel.m_lateralForce, 0.0f);
        EXPECT_TRUE(lateral.isZero());
    }
}

TEST_F(PhysicsRaycastVehicleTest, AWheelRollingWithoutSlipHasNoLongitudinalSlip) {
    m_raycaster.m_hits[0] = {true, 0.5f};
    const float speed = 10.0f; // toward the nose (-z)
    m_chassis->setLinearVelocity(btVector3(0, 0, -speed));
    PhysicsRaycastWheel& wheel = m_vehicle->GetWheel(0);
    // The rate is -10 / 0.25 = -40 rad/s. Negative is the direction that rolls toward the nose, so
    // the tyre surface matches the 10 m/s of the hub.
    wheel.m_spinRate = -speed / kRadius;
    CastAndSuspend(0);
    ExpectVectorNear(m_vehicle->m_groundForward[0], btVector3(0, 0, -1), 1e-6f);
    ExpectVectorNear(m_vehicle->m_groundAxle[0], btVector3(1, 0, 0), 1e-6f);
    btVector3 longitudinal, lateral, suspension, lever;
    m_vehicle->ComputeWheelForces(0, kStep, longitudinal, lateral, suspension, lever, nullptr);
    EXPECT_NEAR(wheel.m_longitudinalSlip, 0.0f, 1e-5f);
    ExpectVectorNear(wheel.m_hubVelocity, btVector3(0, 0, -speed), 1e-6f);
}

// Only the wheel forces change the chassis' linear velocity inside the
// update (no anti-roll here), so its change shows which forces were applied.
TEST_F(PhysicsRaycastVehicleTest, TyreForcesActOnlyOnAnUprightChassisAndUnlockedWheels) {
    struct Case {
        const char* name;
        // The y component of the chassis up direction, which is the cosine of its tilt; 0.5 is a
        // tilt of 60 degrees. The bound itself still counts as upright.
        float upY;
        bool locked;
        bool tyreForces;
    };
    const Case cases[] = {
        {"upright at exactly 0.5", 0.5f, false, true},
        {"tilted below 0.5", 0.4999f, false, false},
        {"locked wheel", 1.0f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float s = std::sqrt(1.0f - c.upY * c.upY);
        SetChassisBasis(btMatrix3x3(c.upY, -s, 0, s, c.upY, 0, 0, 0, 1)); // about z: up = (-s, c, 0)
        m_chassis->setLinearVelocity(btVector3(1, 0, 0));
        m_chassis->setAngularVelocity(btVector3(0, 0, 0));
        m_vehicle->m_lateral[0] = m_vehicle->m_lateral[1] = 1.0f;
        m_raycaster.m_hits[0] = {true, 0.5f};
        PhysicsRaycastWheel& wheel = m_vehicle->GetWheel(0);
        // A locked wheel gets its grip from the solver rows instead. Applying the tyre force as
        // well would count the friction twice.
        wheel.m_locked = c.locked ? 1 : 0;
        m_vehicle->UpdateVehicle(kStep, nullptr);
        ASSERT_EQ(wheel.m_inContact, 1);
        ASSERT_GT(wheel.m_suspensionForce, 0.0f);
        ASSERT_NE(wheel.m_lateralForce, 0.0f) << "computed either way";
        const btVector3 change = m_chassis->getLinearVelocity() - btVector3(1, 0, 0);
        if (c.tyreForces) {
            EXPECT_LT(change.x(), 0.0f);
        } else {
            // Exact zero, although the chassis leans by about 60 degrees in one of these cases.
            // The suspension force thus has to act along the contact normal (0, 1, 0) and not
            // along the tilted chassis up direction, which would add an x part.
            EXPECT_EQ(change.x(), 0.0f);
        }
        EXPECT_GT(change.y(), 0.0f) << "the suspension force always acts";
    }
}

// Only wheel 0 touches the ground, so the change of both velocities comes from a single impulse at
// a known point.
TEST_F(PhysicsRaycastVehicleTest, WheelForcesActAtTheWheelCentre) {
    m_raycaster.m_hits[0] = {true, 0.5f};
    m_vehicle->m_lateral[0] = m_vehicle->m_lateral[1] = 1.0f;
    m_chassis->setLinearVelocity(btVector3(0.5f, 0, 0));
    m_vehicle->UpdateVehicle(kStep, nullptr);
    const PhysicsRaycastWheel& wheel = m_vehicle->GetWheel(0);
    // No longitudinal part is needed, because the chassis moves purely sideways and the wheel does
    // not spin.
    const btVector3 force =
        m_vehicle->m_groundAxle[0] * wheel.m_lateralForce + btVector3(0, wheel.m_suspensionForce, 0);
    const btVector3 lever = wheel.m_worldTransform.getOrigin() - btVector3(0, 2, 0);
    // The turn follows from the impulse: inverse inertia x (lever x force x step). Using the
    // contact point as the lever would lengthen it by one radius and change the roll.
    const btVector3 spin = m_chassis->getInvInertiaTensorWorld() * lever.cross(force * kStep);
    ExpectVectorNear(m_chassis->getAngularVelocity(), spin, 1e-6f);
    ExpectVectorNear(m_chassis->getLinearVelocity(), btVector3(0.5f, 0, 0) + force * kStep / kMass, 1e-6f);
}

TEST_F(PhysicsRaycastVehicleTest, ImpulsesLandWheelByWheelAndSetTheAccelerations) {
    HitAll(0.5f);
    m_vehicle->m_longitudinal[0] = m_vehicle->m_lateral[0] = 1.0f;
    m_vehicle->m_longitudinal[1] = m_vehicle->m_lateral[1] = 1.0f;
    const btVector3 rolling(0.2f, 0, 1); // backward (+z) and a little to the right
    // With forward at -z, moving at z = 1 is a longitudinal slip of -1, which is why the forces
    // come out positive.
    m_chassis->setLinearVelocity(rolling);
    m_vehicle->UpdateVehicle(kStep, nullptr);

    // The first wheel sees the chassis as it was; the second already sees
    // the first wheel's impulse.
    ExpectVectorNear(m_vehicle->GetWheel(0).m_hubVelocity, rolling, 1e-6f);
    // Wheel 1 must read a changed velocity. Gathering all forces first and applying them together
    // would leave the difference at zero and fail here.
    EXPECT_GT((m_vehicle->GetWheel(1).m_hubVelocity - rolling).length(), 1e-3f);

    float longitudinal = 0, lateral = 0;
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const PhysicsRaycastWheel& wheel = m_vehicle->GetWheel(k);
        EXPECT_GT(wheel.m_longitudinalForce, 0.0f) << "toward the nose, against the rearward slip";
        EXPECT_LT(wheel.m_lateralForce, 0.0f);
        longitudinal += wheel.m_longitudinalForce;
        lateral += wheel.m_lateralForce;
    }
    // The accelerations are the sums of the signed wheel forces over the mass. UpdateLoads takes
    // them as its input when the next update shifts the load.
    EXPECT_NEAR(m_vehicle->m_longitudinalAcceleration, longitudinal / kMass, 1e-3f);
    EXPECT_NEAR(m_vehicle->m_lateralAcceleration, lateral / kMass, 1e-3f);
}

// Checks the load on each wheel against the weight split, first between the axles and then between
// the sides. Sideways 6 becomes 4, which moves 7350 / 14.7 x 4 x 0.25 = 500 N across each axle:
// the right wheels get 3175 N and the left ones 4175 N.
TEST_F(PhysicsRaycastVehicleTest, LoadsShareTheChassisWeightAndShiftWithTheAccelerations) {
    const float quarter = kChassisGravity * kMass / 4.0f;
    struct Case {
        const char* name;
        float longitudinal, lateral;
        float storedLateral;
    };
    const Case cases[] = {
        {"at rest", 0.0f, 0.0f, 0.0f},
        {"lateral 6 enters as 4", 0.0f, 6.0f, 4.0f},
        {"lateral -6 enters as -4", 0.0f, -6.0f, -4.0f},
        {"accelerating toward the nose", 2.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_vehicle->m_longitudinalAcceleration = c.longitudinal;
        m_vehicle->m_lateralAcceleration = c.lateral;
        m_vehicle->UpdateLoads();
        // The limited value is written back to the vehicle, so UpdateLoads changes its own input:
        // 6 reads as 4 from then on.
        EXPECT_EQ(m_vehicle->m_lateralAcceleration, c.storedLateral);
        const PhysicsRaycastWheel* w = m_vehicle->m_wheels;
        // Shifts only move load between wheels, so the sum has to stay at 14700 N in every row.
        EXPECT_NEAR(w[0].m_tyreLoad + w[1].m_tyreLoad + w[2].m_tyreLoad + w[3].m_tyreLoad, 4 * quarter,
                    0.05f);
        // Front: W/2 each; transfer W p / g x 0.25 / 3; shift F/g q 0.25 / 1.
        const float transfer = kMass * c.longitudinal * 0.25f / 3.0f;
        const float front = 2 * quarter - transfer;
        const float rear = 2 * quarter + transfer;
        const float q = c.storedLateral;
        EXPECT_NEAR(w[0].m_tyreLoad, front / 2 - front / kChassisGravity * q * 0.25f, 0.05f);
        EXPECT_NEAR(w[1].m_tyreLoad, front / 2 + front / kChassisGravity * q * 0.25f, 0.05f);
        EXPECT_NEAR(w[2].m_tyreLoad, rear / 2 - rear / kChassisGravity * q * 0.25f, 0.05f);
        EXPECT_NEAR(w[3].m_tyreLoad, rear / 2 + rear / kChassisGravity * q * 0.25f, 0.05f);
    }
    // Each axle's static share follows its own distance from the centre of
    // mass: front axle 1 m ahead, rear 2 m behind -> front W x 1/3.
    m_vehicle->m_lateralAcceleration = 0;
    m_vehicle->m_longitudinalAcceleration = 0;
    for (int k = 0; k < 4; ++k) m_vehicle->GetWheel(k).m_connectionPoint.setZ(k < 2 ? -1.0f : 2.0f);
    m_vehicle->UpdateLoads();
    const float weight = kChassisGravity * kMass;
    EXPECT_NEAR(m_vehicle->GetWheel(0).m_tyreLoad, weight / 3 / 2, 0.05f);
    EXPECT_NEAR(m_vehicle->GetWheel(1).m_tyreLoad, weight / 3 / 2, 0.05f);
    EXPECT_NEAR(m_vehicle->GetWheel(2).m_tyreLoad, weight * 2 / 3 / 2, 0.05f);
    EXPECT_NEAR(m_vehicle->GetWheel(3).m_tyreLoad, weight * 2 / 3 / 2, 0.05f);
}

// Sets to zero, in turn, the values the load formulas divide by: inverse mass, gravity, and the
// distances between the wheels. Only finite results are asked for, not particular ones.
TEST_F(PhysicsRaycastVehicleTest, LoadsStayFiniteWhenADivisorIsZero) {
    struct Case {
        const char* name;
        float invMass;
        btVector3 gravity;
        bool collapseWheels; // every connection point at the centre of mass
    };
    const Case cases[] = {
        {"immovable chassis", 0.0f, {0, -kChassisGravity, 0}, false},
        {"no gravity", 1.0f / kMass, {0, 0, 0}, false},
        {"no axle spacing or half track", 1.0f / kMass, {0, -kChassisGravity, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new vehicle per case keeps the collapsed wheels and changed accelerations of one row
        // away from the next. The chassis is shared, so its mass and gravity are set again each
        // time.
        PhysicsRaycastVehicle vehicle(m_chassis, &m_raycaster);
        for (int k = 0; k < 4; ++k) {
            vehicle.GetWheel(k) = m_vehicle->GetWheel(k);
            if (c.collapseWheels) vehicle.GetWheel(k).m_connectionPoint.setZero();
        }
        // Bullet turns mass 0 into an inverse mass of 0, which is the immovable case.
        m_chassis->setMassProps(c.invMass > 0 ? 1.0f / c.invMass : 0.0f, btVector3(1, 1, 1));
        m_chassis->setGravity(c.gravity);
        // Nonzero accelerations make sure the transfer terms, with their divisions, take part in
        // the result.
        vehicle.m_longitudinalAcceleration = 3.0f;
        vehicle.m_lateralAcceleration = 2.0f;
        vehicle.UpdateLoads();
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(vehicle.GetWheel(k).m_tyreLoad)) << k;
    }
}

// Wheels begin with a placeholder load of 3000 N. One update must replace it with 14700 / 4 = 3675
// N per wheel, evenly, as there is no acceleration yet to shift it.
TEST_F(PhysicsRaycastVehicleTest, TheFirstUpdateComputesTheLoadsBeforeUsingThem) {
    for (int k = 0; k < 4; ++k) EXPECT_EQ(m_vehicle->GetWheel(k).m_tyreLoad, 3000.0f);
    HitAll(0.5f);
    m_vehicle->UpdateVehicle(kStep, nullptr);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(m_vehicle->GetWheel(k).m_tyreLoad, kChassisGravity * kMass / 4, 0.01f) << k;
}

// Steps the spin of one wheel under drive and brake torque. The brake torque is 3000 x spin, cut
// to the limit, and a step that would carry the spin through zero stops there.
TEST_F(PhysicsRaycastVehicleTest, WheelSpinBrakesDragsAndNeverReverses) {
    struct Case {
        const char* name;
        float spin, drive, brakeLimit;
        // m_brakeTorque goes in as the limit and comes out as the torque used, with the sign of
        // the spin. It has to be set again before each step, or the last applied torque becomes
        // the new limit.
        uint8_t locked;
        // The expected angle is read only for the locked row. For the other rows the angle is
        // worked out from the new spin, so their 0 has no meaning.
        float expectedSpin, expectedBrake, expectedAngle;
    };
    const float angle = 0.25f;
    const float invInertia = 0.5f;
    // First row: 3000 x -0.001 = -3 N m would change the spin by 0.5 x 3 / 64 = 0.023, past zero,
    // so it ends at 0. Second row: -3000 is cut to -100, and the spin becomes -1 + 0.5 x 100 / 64
    // = -0.21875.
    const Case cases[] = {
        {"brake below its limit: 3000 x spin, stopping at 0", -0.001f, 0, 100, 0, 0, -3, 0},
        {"brake at its limit", -1.0f, 0, 100, 0, -1.0f + invInertia * 100 * kStep, -100, 0},
        {"brake limit 0", -1.0f, 0, 0, 0, -1.0f, 0, 0},
        {"drive through zero stops at 0", 1.0f, -1000, 0, 0, 0, 0, 0},
        {"drive from standstill", 0.0f, -64, 0, 0, -0.5f, 0, 0},
        {"a negative brake value still brakes", 1.0f, 0, -100, 0, 1.0f - invInertia * 100 * kStep, 100, 0},
        {"locked", -5.0f, -200, 40, 1, 0, 40, angle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsRaycastWheel& wheel = m_vehicle->GetWheel(0);
        wheel.m_angle = angle;
        wheel.m_spinRate = c.spin;
        wheel.m_driveTorque = c.drive;
        wheel.m_brakeTorque = c.brakeLimit;
        wheel.m_reservedTorque = 7;
        wheel.m_locked = c.locked;
        wheel.m_invInertia = invInertia;
        m_vehicle->UpdateWheelSpin(kStep);
        EXPECT_NEAR(wheel.m_spinRate, c.expectedSpin, 1e-6f);
        EXPECT_NEAR(wheel.m_brakeTorque, c.expectedBrake, 1e-4f);
        EXPECT_EQ(wheel.m_netTorque, 0.0f);
        // The locked path skips the reset of this field, and leaves the brake limit and the angle
        // untouched too, while spin and net torque go to zero.
        EXPECT_EQ(wheel.m_reservedTorque, c.locked ? 7.0f : 0.0f);
        if (c.locked) {
            EXPECT_EQ(wheel.m_angle, angle);
        } else {
            // The angle advances with the spin after the torques, not the one before the step.
            EXPECT_NEAR(wheel.m_angle, angle + wheel.m_spinRate * kStep, 1e-6f);
        }
    }

    // Drag and rolling resistance oppose the spin.
    PhysicsRaycastWheel& wheel = m_vehicle->GetWheel(1);
    wheel.m_drag = 0.1f;
    wheel.m_rollingResistance = 2.0f;
    wheel.m_spinRate = -10.0f;
    m_vehicle->UpdateWheelSpin(kStep);
    EXPECT_GT(wheel.m_spinRate, -10.0f);
    EXPECT_LT(wheel.m_spinRate, 0.0f);
}

// The range is open at -pi and closed at pi, so an angle of exactly pi stays while anything above
// it drops by a full turn: 3.1 + 0.1 = 3.2 becomes about -3.083.
TEST_F(PhysicsRaycastVehicleTest, SpinAngleStaysWithinMinusPiToPi) {
    struct Case {
        float angle, turn, expected;
    };
    const Case cases[] = {
        {3.1f, 0.1f, 3.2f - SIMD_2_PI},    {SIMD_PI, 0.0f, SIMD_PI},       {-0.5f, 0.0f, -0.5f},
        {-3.1f, -0.1f, -3.2f + SIMD_2_PI}, {0.0f, 7.0f, 7.0f - SIMD_2_PI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        PhysicsRaycastWheel& wheel = m_vehicle->GetWheel(2);
        wheel.m_angle = c.angle;
        wheel.m_spinRate = c.turn;
        // With no inverse inertia torques cannot change the spin, and with a step of 1 s the spin
        // rate is exactly the angle added.
        wheel.m_invInertia = 0;
        m_vehicle->UpdateWheelSpin(1.0f);
        EXPECT_NEAR(wheel.m_angle, c.expected, 1e-5f);
        EXPECT_GT(wheel.m_angle, -SIMD_PI);
        EXPECT_LE(wheel.m_angle, SIMD_PI);
    }
}

// Yaw and roll are cut to kMaxTurnRate in either direction and pitch is left free. The damping
// torque is then the coefficient times the limited rate.
TEST_F(PhysicsRaycastVehicleTest, ChassisRollAndYawRatesAreLimitedAndDamped) {
    struct Case {
        const char* name;
        btVector3 rate; // pitch (x), yaw (y), roll (z)
        btVector3 expected;
    };
    const float limit = PhysicsRaycastVehicle::kMaxTurnRate;
    const Case cases[] = {
        {"yaw 4", {0, 4, 0}, {0, limit, 0}},
        {"roll -5", {0, 0, -5}, {0, 0, -limit}},
        {"pitch 5 stays", {5, 0, 0}, {5, 0, 0}},
        {"within the limit", {1, -2, 2.5f}, {1, -2, 2.5f}},
    };
    m_vehicle->m_rotationalDamping[0] = -1;
    m_vehicle->m_rotationalDamping[1] = -2;
    m_vehicle->m_rotationalDamping[2] = -3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Torque adds up in the body until it is cleared, so the previous row would otherwise show
        // in the sum.
        m_chassis->clearForces();
        m_chassis->setAngularVelocity(c.rate);
        m_vehicle->LimitChassisRates();
        ExpectVectorNear(m_chassis->getAngularVelocity(), c.expected, 1e-6f);
        // The torque uses the rate after the cut: a yaw of 4 gives -2 x limit, not -8. Negative
        // coefficients make it oppose the turn.
        ExpectVectorNear(m_chassis->getTotalTorque(),
                         btVector3(-1 * c.expected.x(), -2 * c.expected.y(), -3 * c.expected.z()), 1e-5f);
    }
}

// Torque moves from the faster axle to the slower one in equal and opposite amounts. The gap of
// the summed spins is -20 + 16 = -4, and -4 x 64 x -0.5 = 128 N m per wheel, which leaves the
// front at 28 and the rear at -228.
TEST_F(PhysicsRaycastVehicleTest, CentreDifferentialMovesTorqueToTheSlowerAxle) {
    struct Case {
        const char* name;
        int32_t bothAxles;
        float frontSpin, rearSpin;
        float invInertia;
        float frontChange; // rear changes by the opposite
    };
    const Case cases[] = {
        {"off", 0, -10, -8, 0.5f, 0},
        {"equal spins", 1, -9, -9, 0.5f, 0},
        {"front faster", 1, -10, -8, 0.5f, ((-20.0f + 16.0f) / kStep) * -0.5f},
        {"front faster, heavy wheels at the limit", 1, -10, -8, 1.0f, ((-20.0f + 16.0f) / kStep) * -0.5f},
        // Light wheels: the transfer only evens the axles out (scaled by
        // 1 / (If + Ir)).
        {"front faster, light wheels", 1, -10, -8, 2.0f, ((-20.0f + 16.0f) / kStep) * -0.5f / 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_vehicle->m_bothAxleDrive = c.bothAxles;
        for (int k = 0; k < 4; ++k) {
            PhysicsRaycastWheel& wheel = m_vehicle->GetWheel(k);
            wheel.m_invInertia = c.invInertia;
            wheel.m_spinRate = k < 2 ? c.frontSpin : c.rearSpin;
            wheel.m_driveTorque = -100;
            wheel.m_inContact = 0; // keeps the axle differentials out
        }
        m_vehicle->UpdateDifferentials(kStep);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(m_vehicle->GetWheel(k).m_driveTorque, -100 + (k < 2 ? c.frontChange : -c.frontChange),
                        1e-3f)
                << k;
    }
}

TEST_F(PhysicsRaycastVehicleTest, CentreDifferentialStaysBoundedForLightWheels) {
    // 12 kg wheels of radius 0.35: inverse inertia 1.36, where the plain
    // transfer would double the gap between the axles every step.
    const float invInertia = 1.0f / (0.5f * 12.0f * 0.35f * 0.35f);
    for (int k = 0; k < 4; ++k) {
        PhysicsRaycastWheel& wheel = m_vehicle->GetWheel(k);
        wheel.m_invInertia = invInertia;
        wheel.m_spinRate = k < 2 ? -10.0f : -9.9f;
        wheel.m_inContact = 0;
    }
    for (int i = 0; i < 64; ++i) {
        // UpdateDifferentials writes into the drive torque, so the input has to be put back before
        // each step or the transfers would pile up.
        for (int k = 0; k < 4; ++k) m_vehicle->GetWheel(k).m_driveTorque = -50.0f;
        m_vehicle->UpdateDifferentials(kStep);
        m_vehicle->UpdateWheelSpin(kStep);
    }
    const float front = m_vehicle->GetWheel(0).m_spinRate;
    const float rear = m_vehicle->GetWheel(2).m_spinRate;
    ASSERT_TRUE(std::isfinite(front) && std::isfinite(rear));
    // The gap starts at 0.1 and has to be smaller after 64 steps, one second of simulated time. An
    // unscaled transfer would overshoot further each step.
    EXPECT_LT(std::fabs(front - rear), 0.1f);
    EXPECT_LT(front, -10.0f); // the drive still spins every wheel up
}

// Evens out the slip of two wheels on one axle. The first row gives 0.2 / (2 x 0.25 / 64) x 0.5 =
// 12.8 N m, so the wheel with more slip goes from -100 to -112.8 and its partner to -87.2.
TEST_F(PhysicsRaycastVehicleTest, AxleDifferentialRunsOnlyWithBothWheelsDownDriveAndInertia) {
    struct Case {
        const char* name;
        uint8_t secondInContact;
        float drive0, drive1;
        float invInertia;
        bool runs;
    };
    const Case cases[] = {
        {"runs", 1, -100, -100, 2.0f, true},
        {"one drive torque is enough", 1, 0, -100, 2.0f, true},
        {"second wheel off the ground", 0, -100, -100, 2.0f, false},
        {"no drive torque", 1, 0, 0, 2.0f, false},
        {"massless first wheel", 1, -100, -100, 0.0f, false},
    };
    // Turns off the transfer between the axles, which would otherwise write to the same drive
    // torques.
    m_vehicle->m_bothAxleDrive = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int axle = 0; axle < 4; axle += 2) {
            PhysicsRaycastWheel& a = m_vehicle->GetWheel(axle);
            PhysicsRaycastWheel& b = m_vehicle->GetWheel(axle + 1);
            a.m_inContact = 1;
            b.m_inContact = c.secondInContact;
            a.m_driveTorque = c.drive0;
            b.m_driveTorque = c.drive1;
            // Only the first wheel of the pair supplies the inverse inertia and radius for the
            // divisor. A value of 0 there has to skip the step instead of dividing by zero.
            a.m_invInertia = c.invInertia;
            a.m_radius = kRadius;
            a.m_longitudinalSlip = 0.3f;
            b.m_longitudinalSlip = 0.1f;
        }
        m_vehicle->UpdateDifferentials(kStep);
        const float d = c.runs ? (0.3f - 0.1f) / (c.invInertia * kRadius * kStep) * 0.5f : 0.0f;
        for (int axle = 0; axle < 4; axle += 2) {
            SCOPED_TRACE(axle);
            EXPECT_NEAR(m_vehicle->GetWheel(axle).m_driveTorque, c.drive0 - d, 1e-3f);
            EXPECT_NEAR(m_vehicle->GetWheel(axle + 1).m_driveTorque, c.drive1 + d, 1e-3f);
        }
    }
}

// Wheels 1 and 2 are locked and on the ground, so two rows each are expected: first the lateral
// rows of both, then the rolling rows of both. Wheel 3 is locked but in the air and must not
// count.
TEST_F(PhysicsRaycastVehicleTest, LockedWheelsOnTheGroundGiveLateralRowsThenRollingRows) {
    HitAll(0.5f);
    m_raycaster.m_hits[3].hit = false;
    for (int k = 0; k < 4; ++k) CastAndSuspend(k);
    m_vehicle->GetWheel(1).m_locked = 1;
    m_vehicle->GetWheel(2).m_locked = 1;
    m_vehicle->GetWheel(3).m_locked = 1; // off the ground: no rows
    m_vehicle->GetWheel(1).m_tyreLoad = 4000;
    m_vehicle->GetWheel(2).m_tyreLoad = 2000;
    m_vehicle->m_wheelFriction = 0.5f;

    btTypedConstraint::btConstraintInfo1 count;
    m_vehicle->getInfo1(&count);
    ASSERT_EQ(count.m_numConstraintRows, 4);
    EXPECT_EQ(count.nub, 0);

    constexpr int kSkip = 8;
    // The 99 fill makes an entry that getInfo2 forgot to write stand out, including error and cfm
    // entries that are expected to be 0.
    std::vector<btScalar> linear(4 * kSkip, 99), angular(4 * kSkip, 99), error(4 * kSkip, 99),
        cfm(4 * kSkip, 99), lower(4 * kSkip, 99), upper(4 * kSkip, 99);
    // The value initialisation leaves the pointers for the second body null. The rows must
    // therefore fill the chassis side alone; writing to the fixed body's side would go through a
    // null pointer.
    btTypedConstraint::btConstraintInfo2 info{};
    info.fps = 64;
    info.rowskip = kSkip;
    info.m_J1linearAxis = linear.data();
    info.m_J1angularAxis = angular.data();
    info.m_constraintError = error.data();
    info.cfm = cfm.data();
    info.m_lowerLimit = lower.data();
    info.m_upperLimit = upper.data();
    m_vehicle->getInfo2(&info);

    struct Row {
        int wheel;
        btVector3 linear;
    };
    // Axle (1, 0, 0); axle x suspension direction (1, 0, 0) x (0, -1, 0) = (0, 0, -1).
    const Row rows[] = {{1, {1, 0, 0}}, {2, {1, 0, 0}}, {1, {0, 0, -1}}, {2, {0, 0, -1}}};
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        const PhysicsRaycastWheel& wheel = m_vehicle->GetWheel(rows[r].wheel);
        const btVector3 lin(linear[r * kSkip], linear[r * kSkip + 1], linear[r * kSkip + 2]);
        const btVector3 ang(angular[r * kSkip], angular[r * kSkip + 1], angular[r * kSkip + 2]);
        ExpectVectorNear(lin, rows[r].linear, 1e-6f);
        const btVector3 arm = wheel.m_contactPoint - btVector3(0, 2, 0);
        // The angular part is the arm from the centre of mass to the contact point, crossed with
        // the row direction and scaled to length 1.
        ExpectVectorNear(ang, arm.cross(rows[r].linear).normalized(), 1e-6f);
        EXPECT_EQ(error[r * kSkip], 0.0f);
        EXPECT_EQ(cfm[r * kSkip], 0.0f);
        // The limit is an impulse: load x step x friction, with fps as the inverse of the step.
        // Wheel 1 gets 4000 / 64 x 0.5 = 31.25 and wheel 2 gets 15.625, equal in both directions.
        const float limit = wheel.m_tyreLoad / 64.0f * 0.5f;
        EXPECT_FLOAT_EQ(lower[r * kSkip], -limit);
        EXPECT_FLOAT_EQ(upper[r * kSkip], limit);
    }

    // The rows' switch, and no locked wheel on the ground.
    m_vehicle->m_lockedWheelRows = 0;
    m_vehicle->getInfo1(&count);
    EXPECT_EQ(count.m_numConstraintRows, 0);
    m_vehicle->m_lockedWheelRows = 1;
    m_vehicle->GetWheel(1).m_locked = 0;
    // Wheel 3 is still locked at this point, so the zero count also shows again that a lock in the
    // air asks for no rows.
    m_vehicle->GetWheel(2).m_locked = 0;
    m_vehicle->getInfo1(&count);
    EXPECT_EQ(count.m_numConstraintRows, 0);
}

TEST_F(PhysicsRaycastVehicleTest, DebugDrawShowsTheAxleAndContactOfEveryWheel) {
    HitAll(0.5f);
    m_raycaster.m_hits[2].hit = false;
    // The action's update hands the world's drawer to the wheel rays.
    LineRecorder recorder;
    btIDebugDraw* previous = PhysicsWorld::m_world->getDebugDrawer();
    PhysicsWorld::m_world->setDebugDrawer(&recorder);
    m_vehicle->updateAction(PhysicsWorld::m_world, kStep);
    // The recorder is a local object, so the world must get its former drawer back before the test
    // ends and leaves a dangling pointer.
    PhysicsWorld::m_world->setDebugDrawer(previous);
    EXPECT_EQ(m_raycaster.m_drawer, &recorder);

    m_vehicle->debugDraw(&recorder);
    // Two lines per wheel, the axle first and the contact second, in wheel order. The index 2 * k
    // below relies on that, and on the ray caster having drawn nothing during the update.
    ASSERT_EQ(recorder.m_lines.size(), 8u);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const PhysicsRaycastWheel& wheel = m_vehicle->GetWheel(k);
        // Blue marks a wheel in contact and magenta one without; wheel 2 is the one scripted to
        // miss.
        const btVector3 colour = k == 2 ? btVector3(255, 0, 255) : btVector3(0, 0, 255);
        const LineRecorder::Line& axle = recorder.m_lines[2 * k];
        const LineRecorder::Line& contact = recorder.m_lines[2 * k + 1];
        ExpectVectorNear(axle.from, wheel.m_worldTransform.getOrigin(), 0.0f);
        ExpectVectorNear(axle.to - axle.from, btVector3(1, 0, 0), 1e-6f);
        ExpectVectorNear(contact.to, wheel.m_contactPoint, 0.0f);
        ExpectVectorNear(axle.colour, colour, 0.0f);
        ExpectVectorNear(contact.colour, colour, 0.0f);
    }
}

// The vehicle in the world as action and constraint, on the static ground
// box (top at y = 0): it settles on its springs without a NaN, rolling free
// and with every wheel locked. Each wheel's impulse lands before the next
// wheel reads the chassis velocity, so a free-rolling car at rest keeps a
// creep of a few cm/s across the ground; locked wheels hold it still.
TEST_F(PhysicsRaycastVehicleTest, SettlesOnTheGroundInTheWorld) {
    const float stiffness = 40000.0f;
    // At rest the four springs carry the weight: 14700 / (4 x 40000) = 0.0919 m of compression.
    const float settled = kChassisGravity * kMass / (4 * stiffness);
    struct Case {
        bool locked;
        float groundSpeed; // bound of the speed across the ground
    };
    for (const Case& c : {Case{false, 0.1f}, Case{true, 0.01f}}) {
        const bool locked = c.locked;
        SCOPED_TRACE(locked ? "locked" : "rolling");
        // The hard points start at 1.0 - 0.3 = 0.7 m and the wheels reach 0.3 + 0.35 = 0.65 m, so
        // the car begins 5 cm clear of the ground and drops onto its springs.
        btTransform start(btQuaternion::getIdentity(), btVector3(0.3f, 1.0f, 0.2f));
        m_chassis->setCenterOfMassTransform(start);
        // The motion state gets the same pose, so it does not keep the place where the previous
        // run ended.
        m_chassis->getMotionState()->setWorldTransform(start);
        m_chassis->setLinearVelocity(btVector3(0, 0, 0));
        m_chassis->setAngularVelocity(btVector3(0, 0, 0));
        // Bullet zeroes the velocities of a body it puts to sleep, which would hide a creep or
        // jitter that this test is meant to measure.
        m_chassis->forceActivationState(DISABLE_DEACTIVATION);
        WorldRaycaster raycaster(PhysicsWorld::m_world, m_chassis);
        auto vehicle = std::make_unique<PhysicsRaycastVehicle>(m_chassis, &raycaster);
        vehicle->SetCoordinateSystem(0, 1, 2);
        vehicle->m_longitudinal[0] = vehicle->m_lateral[0] = 1.0f;
        vehicle->m_longitudinal[1] = vehicle->m_lateral[1] = 1.2f;
        vehicle->m_antiRoll = 2000;
        vehicle->m_rotationalDamping[0] = vehicle->m_rotationalDamping[1] = vehicle->m_rotationalDamping[2] =
            -100;
        for (int k = 0; k < 4; ++k) {
            PhysicsRaycastWheel& wheel = vehicle->GetWheel(k);
            // The copy brings over the track, axle positions and inverse inertia from the fixture;
            // the lines below then replace what differs. The fixture's own vehicle is not in the
            // world and exerts no force here.
            wheel = m_vehicle->GetWheel(k);
            wheel.m_connectionPoint.setY(-0.3f);
            wheel.m_radius = 0.35f;
            wheel.m_travel = 0.3f;
            wheel.m_stiffness = stiffness;
            wheel.m_damping = 4000;
            wheel.m_locked = locked ? 1 : 0;
        }
        // Both registrations are needed: the action runs the wheel update in each step, and the
        // constraint gives the solver the rows that hold locked wheels.
        PhysicsWorld::m_world->addAction(vehicle.get());
        PhysicsWorld::m_world->addConstraint(vehicle.get(), true);
        // 320 steps of 1/64 s are 5 s, time enough for the bounce to die out.
        for (int i = 0; i < 320; ++i) PhysicsWorld::m_world->stepSimulation(kStep, 1, kStep);
        // The world keeps plain pointers, so the vehicle has to be taken out of both lists before
        // it is destroyed at the end of the loop body.
        PhysicsWorld::m_world->removeConstraint(vehicle.get());
        PhysicsWorld::m_world->removeAction(vehicle.get());

        EXPECT_TRUE(IsFinite(m_chassis->getCenterOfMassPosition()));
        const btVector3 velocity = m_chassis->getLinearVelocity();
        EXPECT_LT(std::fabs(velocity.y()), 0.01f);
        EXPECT_LT(btVector3(velocity.x(), 0, velocity.z()).length(), c.groundSpeed);
        EXPECT_LT(m_chassis->getAngularVelocity().length(), 0.01f);
        // The height is wheel reach less compression plus the hard point offset: 0.65 - 0.0919 +
        // 0.3 = 0.858 m. The box's underside is then about 0.36 m above the ground, so the wheels
        // alone carry the car.
        EXPECT_NEAR(m_chassis->getCenterOfMassPosition().y(), 0.65f - settled + 0.3f, 0.01f);
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            const PhysicsRaycastWheel& wheel = vehicle->GetWheel(k);
            EXPECT_EQ(wheel.m_inContact, 1);
            EXPECT_EQ(wheel.m_groundBody, m_ground);
            EXPECT_NEAR(wheel.m_compression, settled, 0.01f);
            EXPECT_NEAR(wheel.m_tyreLoad, kChassisGravity * kMass / 4, 1.0f);
        }
    }
}

} // namespace
} // namespace kyv
