// Physics objects: kinds and the operations they refuse, forces and their
// modes, transforms and the motion state, groups, mass, value checks, id
// reuse, body destruction, and the thread rule against a real worker step.
#include "physics/PhysicsObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "physics/PhysicsDynamicsWorld.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsHooks.h"
#include "physics/PhysicsMaterial.h"
#include "physics/PhysicsMemory.h"
#include "physics/PhysicsObjectPrivate.h"
#include "physics/PhysicsShapes.h"
#include "physics/PhysicsWorld.h"
#include "support/LogCapture.h"
#include "tests/physics/PhysicsMathSupport.h"

#include <btBulletDynamicsCommon.h>

using namespace kyv;
using kyv::test::LogCapture;

namespace {

using kyv::test::FromBt;
using kyv::test::kNaN;
using kyv::test::Placed;

constexpr float kInf = std::numeric_limits<float>::infinity();

void ExpectObjectNear(const Vec3& a, const Vec3& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// The message names the row and column that differ. A NaN on either side fails as well, because
// its difference is never within the tolerance.
void ExpectObjectNear(const Matrix4& a, const Matrix4& b, float tolerance = 1e-5f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << "row " << r << " col " << c;
}

// The cast is unchecked and relies on the body having been built by AddBox with a nonzero mass.
// Static boxes have no motion state, so the result for them is null and must not be dereferenced.
PhysicsMotionState* MotionState(PhysicsObject* object) {
    return static_cast<PhysicsMotionState*>(object->m_body->getMotionState());
}

enum class ObjectKind { Static, Dynamic, Kinematic, Immovable, Vehicle };

const char* KindName(ObjectKind kind) {
    switch (kind) {
    case ObjectKind::Static:
        return "static";
    case ObjectKind::Dynamic:
        return "dynamic";
    case ObjectKind::Kinematic:
        return "kinematic";
    case ObjectKind::Immovable:
        return "immovable";
    case ObjectKind::Vehicle:
        return "vehicle";
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new kind is added without a name.
    return "?";
}

// The library is set up once for the suite, while each test gets a world of its own. Bodies made
// through AddBox are listed in m_objects and deleted in TearDown, so a test that deletes one
// itself has to take it off the list.
class PhysicsObjectTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PhysicsWorld::Init(); }
    static void TearDownTestSuite() { PhysicsWorld::Shutdown(); }

    void SetUp() override {
        ASSERT_TRUE(PhysicsWorld::CreateWorld(Vec3(-1000, -1000, -1000), Vec3(1000, 1000, 1000), 0.0f));
        // A new object takes its mask from row 0 of this table when its body is added, so the
        // table has to be filled before the first AddBox.
        PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
    }
    void TearDown() override {
        // Hooks go first, so a hook installed by a test is not called while the world is taken
        // down or in a later test.
        SetPhysicsHooks(PhysicsHooks{});
        for (PhysicsObject* object : m_objects) PhysicsWorld::DeleteObject(object);
        // DeleteObject takes the body out of the world but the object lives on until this call, so
        // it has to run before the world is reset.
        PhysicsWorld::FreeDeletedObjects();
        PhysicsWorld::Reset();
    }

    // A 1 x 1 x 1 box; mass 0 makes a static body without motion state.
    // Without the world the body stays out of it (nothing to step, no
    // broadphase to feed bad values into).
    PhysicsObject* AddBox(float mass, const Matrix4& start, const Matrix4& offset = Matrix4::Identity(),
                          bool inWorld = true) {
        // Bullet takes half extents, so 0.5 gives an edge of 1.
        auto* shape = new btBoxShape(btVector3(0.5f, 0.5f, 0.5f));
        PhysicsMotionState* motionState =
            mass != 0.0f ? new PhysicsMotionState(MatrixToTransform(start), MatrixToTransform(offset))
                         : nullptr;
        btRigidBody* body =
            PhysicsWorld::CreateRigidBody(motionState, PhysicsWorld::GetMaterialByIndex(0), shape, mass);
        EXPECT_NE(body, nullptr);
        // With no motion state to carry the start, it is written straight to the body. This has to
        // happen before AddBody, which sets the object's render transform from the place the body
        // has then.
        if (!motionState) body->setWorldTransform(MatrixToTransform(start));
        PhysicsObject* object = PhysicsWorld::AddBody(body, inWorld ? PhysicsWorld::m_world : nullptr, 0);
        EXPECT_NE(object, nullptr);
        m_objects.push_back(object);
        return object;
    }

    // Each kind except the static one starts as a dynamic body of mass 4 and is then converted, so
    // the tests also cover the conversion calls. The vehicle kind is just a dynamic body with the
    // flag set; no vehicle exists behind it.
    PhysicsObject* Make(ObjectKind kind, bool inWorld = true, const Matrix4& start = Matrix4::Identity()) {
        PhysicsObject* object =
            AddBox(kind == ObjectKind::Static ? 0.0f : 4.0f, start, Matrix4::Identity(), inWorld);
        if (kind == ObjectKind::Kinematic) object->SetKinematic(true);
        if (kind == ObjectKind::Immovable) object->SetImmovable(true, 0.0f);
        if (kind == ObjectKind::Vehicle) object->m_flags |= PHYSOBJ_VEHICLE; // as the vehicle creator does
        return object;
    }

    // Objects for TearDown to delete; an entry must still be alive when the test ends.
    std::vector<PhysicsObject*> m_objects;
};

// ---------------------------------------------------------------------------
// Conversions and value checks

TEST(PhysicsConversionTest, TransformMapsPointsLikeTheEngineMatrix) {
    // Turned about three axes and moved, so a transposed rotation or a lost translation gives
    // different points.
    const Matrix4 m = Placed(Matrix4::FromEulerAngles(0.3f, -1.1f, 2.0f), Vec3(4, -5, 6));
    const btTransform t = MatrixToTransform(m);
    // The origin shows the translation alone, the two unit vectors show single axes, and the last
    // point mixes all three.
    const Vec3 points[] = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(-2, 3, 7)};
    for (const Vec3& p : points) {
        SCOPED_TRACE(testing::Message() << p.x << " " << p.y << " " << p.z);
        ExpectObjectNear(FromBt(t * btVector3(p.x, p.y, p.z)), m.TransformPoint(p));
    }
    // Back again, with the fourth column forced to (0, 0, 0, 1).
    Matrix4 junk = m;
    // A btTransform has no room for a fourth column, so these two values must vanish on the way
    // and the round trip must give the untouched matrix m.
    junk.m[0][3] = 9.0f;
    junk.m[3][3] = 3.0f;
    ExpectObjectNear(TransformToMatrix(MatrixToTransform(junk)), m);
}

TEST(PhysicsConversionTest, ValueChecksRejectNaNAndInfinityInEveryPlace) {
    // The largest finite float passes. That matters because the mass reported for bodies that
    // cannot move is this very value.
    EXPECT_TRUE(IsValidFloat(3.4028235e38f));
    EXPECT_TRUE(IsValidFloat(-0.0f));
    EXPECT_FALSE(IsValidFloat(kNaN));
    EXPECT_FALSE(IsValidFloat(-kInf));
    for (int i = 0; i < 3; ++i) {
        Vec3 v(1, 2, 3);
        (&v.x)[i] = kNaN;
        EXPECT_FALSE(IsValidVec3(v)) << i;
    }
    EXPECT_TRUE(IsValidMatrix(Matrix4::Identity()));
    for (int i = 0; i < 16; ++i) {
        Matrix4 m;
        // Walks all 16 entries, for example i = 7 sets m[1][3]. The fourth column counts too,
        // although the conversion to a btTransform drops it.
        m.m[i / 4][i % 4] = kInf;
        EXPECT_FALSE(IsValidMatrix(m)) << i;
    }
}

// ---------------------------------------------------------------------------
// Kinds

TEST_F(PhysicsObjectTest, AttachedBodiesTakeTheirKindFromTheLibraryFlags) {
    const Matrix4 start = Placed(Matrix4::RotationY(0.5f), Vec3(3, 2, 1));
    PhysicsObject* still = AddBox(0.0f, start);
    PhysicsObject* moving = AddBox(2.0f, start);
    // There is no flag for static: a body without any bit set is the static one.
    EXPECT_EQ(still->m_flags, 0u);
    EXPECT_EQ(moving->m_flags, PHYSOBJ_DYNAMIC);
    EXPECT_EQ(still->m_body->getUserPointer(), still);
    EXPECT_TRUE(still->IsStatic());
    EXPECT_FALSE(moving->IsStaticOrKinematic());
    ExpectObjectNear(still->m_renderTransform, start);
    ExpectObjectNear(moving->m_renderTransform, start);
    // The group is stored as a bit and not as an index, so index 0 appears as 1.
    EXPECT_EQ(moving->m_collisionGroup, 1u);
    EXPECT_EQ(moving->m_collisionMask, PhysicsWorld::m_groupMasks[0]);
    EXPECT_TRUE(moving->m_body->isInWorld());
}

TEST_F(PhysicsObjectTest, KinematicRoundTripLeavesABodyThatNeverSleeps) {
    PhysicsObject* object = Make(ObjectKind::Dynamic);
    object->SetKinematic(true);
    EXPECT_TRUE(object->IsKinematic());
    // Kinematic is added to the dynamic bit and does not replace it. Code that tests
    // PHYSOBJ_DYNAMIC alone therefore accepts kinematic bodies too and has to check the second bit
    // as well.
    EXPECT_EQ(object->m_flags, PHYSOBJ_DYNAMIC | PHYSOBJ_KINEMATIC);
    EXPECT_EQ(object->m_body->getActivationState(), DISABLE_DEACTIVATION);
    object->SetKinematic(false);
    EXPECT_FALSE(object->IsKinematic());
    EXPECT_EQ(object->m_flags, PHYSOBJ_DYNAMIC);
    // Going back to dynamic does not restore normal deactivation, so after the round trip the body
    // is still kept awake by the library.
    EXPECT_EQ(object->m_body->getActivationState(), DISABLE_DEACTIVATION);
    EXPECT_TRUE(object->m_body->isInWorld());
}

TEST_F(PhysicsObjectTest, SetKinematicRefusesStaticBodiesAndVehicleChassis) {
    for (ObjectKind kind : {ObjectKind::Static, ObjectKind::Vehicle, ObjectKind::Immovable}) {
        SCOPED_TRACE(KindName(kind));
        PhysicsObject* object = Make(kind);
        const uint32_t flags = object->m_flags;
        // The object's flags and the library's collision flags describe the same kind twice. Both
        // are compared, since a refusal that changed just one of them would leave the two in
        // disagreement.
        const int bodyFlags = object->m_body->getCollisionFlags();
        object->SetKinematic(true);
        EXPECT_EQ(object->m_flags, flags);
        EXPECT_EQ(object->m_body->getCollisionFlags(), bodyFlags);
    }
}

TEST_F(PhysicsObjectTest, VelocitySettersChangeOnlyDynamicBodies) {
    struct Case {
        ObjectKind kind;
        bool changes;
    };
    const Case cases[] = {{ObjectKind::Static, false},
                          {ObjectKind::Dynamic, true},
                          {ObjectKind::Kinematic, false},
                          {ObjectKind::Immovable, false},
                          {ObjectKind::Vehicle, true}};
    const Vec3 linear(1, 2, 3), angular(0.25f, -0.5f, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(KindName(c.kind));
        PhysicsObject* object = Make(c.kind);
        object->SetLinearVelocity(linear);
        object->SetAngularVelocity(angular);
        // Read from the library body, so a setter that wrongly let a value through cannot be
        // hidden by a getter that answers zero.
        EXPECT_EQ(FromBt(object->m_body->getLinearVelocity()), c.changes ? linear : Vec3());
        EXPECT_EQ(FromBt(object->m_body->getAngularVelocity()), c.changes ? angular : Vec3());
        // Getters answer zero for anything that is not dynamic.
        const bool dynamic = (object->m_flags & PHYSOBJ_DYNAMIC) != 0;
        EXPECT_EQ(object->GetLinearVelocity(), c.changes ? linear : Vec3());
        // Kinematic bodies still carry the dynamic bit, so this branch covers the static and
        // immovable ones.
        if (!dynamic) {
            EXPECT_EQ(object->GetVelocityAtPoint(Vec3(5, 5, 5)), Vec3());
        }
    }
}

// The velocity along a body axis reads the motion state's basis directly:
// each row against the matrix the transform getter builds, on bodies turned
// about two axes so that a row read as a column would differ.
TEST_F(PhysicsObjectTest, VelocityAlongARowIsItsDotWithThatRowOfTheRealTransform) {
    const Matrix4 turned = Placed(Matrix4::RotationX(0.7f) * Matrix4::RotationY(-1.1f), Vec3(3, 1, -2));
    PhysicsObject* dynamic = nullptr;
    for (const ObjectKind kind : {ObjectKind::Static, ObjectKind::Dynamic, ObjectKind::Kinematic,
                                  ObjectKind::Immovable, ObjectKind::Vehicle}) {
        SCOPED_TRACE(KindName(kind));
        PhysicsObject* object = Make(kind, true, turned);
        if (kind == ObjectKind::Dynamic) dynamic = object;
        // Goes past the object's own setter, which would refuse some of the kinds. This way the
        // static, kinematic and immovable bodies hold a velocity too, and the two getters have
        // something to disagree about.
        object->m_body->setLinearVelocity(btVector3(4.0f, -2.5f, 7.0f));
        Matrix4 real;
        object->GetRealTransform(real);
        for (int row = 0; row < 3; ++row) {
            SCOPED_TRACE(row);
            EXPECT_NEAR(object->GetLinearVelocityAlongRow(row),
                        Dot(object->GetLinearVelocity(), real.GetRow(row)), 1e-4f);
        }
        // Rows 0 to 2 are the axes. Row 3 would be the translation, so it is refused with zero
        // like a negative index.
        EXPECT_EQ(object->GetLinearVelocityAlongRow(-1), 0.0f);
        EXPECT_EQ(object->GetLinearVelocityAlongRow(3), 0.0f);
    }
    // The turned dynamic body really moves along more than one of its axes.
    ASSERT_NE(dynamic, nullptr);
    // Without this the comparisons above could pass on zeros. Two clearly nonzero rows show that
    // the velocity was really split between the axes.
    EXPECT_GT(std::fabs(dynamic->GetLinearVelocityAlongRow(0)), 0.5f);
    EXPECT_GT(std::fabs(dynamic->GetLinearVelocityAlongRow(2)), 0.5f);
}

// ---------------------------------------------------------------------------
// Forces

TEST_F(PhysicsObjectTest, ForceModesActAsTheirTableSays) {
    // The bodies weigh 4, so an impulse of v changes the velocity by v / 4 = (0.5, -1, 2).
    const Vec3 v(2, -4, 8);
    // The body sits away from the world origin, so a position taken as relative to the body would
    // give another torque than one taken in world space.
    const Vec3 centre(10, 0, 0);
    struct Case {
        const char* name;
        std::function<void(PhysicsObject*)> apply;
        Vec3 linear, force, torque;
        bool angularChanges;
    };
    // The same mode does not act alike in all three calls: VelocityChange leaves the body alone in
    // AddForce but adds v to the velocity in AddForceAtPos. For the force off the centre the arm
    // is (0, 1, 0), and its cross product with (2, -4, 8) is the torque (8, 0, -2).
    const Case cases[] = {
        {"AddForce force", [&](PhysicsObject* o) { o->AddForce(v, ForceMode::Force); }, Vec3(), v, Vec3(),
         false},
        {"AddForce impulse", [&](PhysicsObject* o) { o->AddForce(v, ForceMode::Impulse); }, v * 0.25f, Vec3(),
         Vec3(), false},
        {"AddForce velocity change", [&](PhysicsObject* o) { o->AddForce(v, ForceMode::VelocityChange); },
         Vec3(), Vec3(), Vec3(), false},
        {"AddForce unknown mode", [&](PhysicsObject* o) { o->AddForce(v, ForceMode(7)); }, Vec3(), Vec3(),
         Vec3(), false},
        {"AddForceAtPos velocity change at the centre",
         [&](PhysicsObject* o) { o->AddForceAtPos(v, centre, ForceMode::VelocityChange); }, v, Vec3(), Vec3(),
         false},
        {"AddForceAtPos impulse off the centre",
         [&](PhysicsObject* o) { o->AddForceAtPos(v, centre + Vec3(0, 1, 0), ForceMode::Impulse); },
         v * 0.25f, Vec3(), Vec3(), true},
        {"AddForceAtPos force off the centre",
         [&](PhysicsObject* o) { o->AddForceAtPos(v, centre + Vec3(0, 1, 0), ForceMode::Force); }, Vec3(), v,
         Cross(Vec3(0, 1, 0), v), false},
        {"AddForceAtPos unknown mode", [&](PhysicsObject* o) { o->AddForceAtPos(v, centre, ForceMode(-1)); },
         Vec3(), Vec3(), Vec3(), false},
        {"AddTorque force", [&](PhysicsObject* o) { o->AddTorque(v, ForceMode::Force); }, Vec3(), Vec3(), v,
         false},
        {"AddTorque impulse", [&](PhysicsObject* o) { o->AddTorque(v, ForceMode::Impulse); }, Vec3(), Vec3(),
         Vec3(), true},
        {"AddTorque unknown mode", [&](PhysicsObject* o) { o->AddTorque(v, ForceMode(3)); }, Vec3(), Vec3(),
         Vec3(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new body for each case, so nothing adds up from one row to the next. The boxes all lie
        // in the same place, which does no harm because the world is not stepped.
        PhysicsObject* object = AddBox(4.0f, Matrix4::FromTranslation(centre));
        c.apply(object);
        btRigidBody* body = object->m_body;
        ExpectObjectNear(FromBt(body->getLinearVelocity()), c.linear);
        // Bullet adds gravity to the total force during a step. None has run, so the totals hold
        // just what the call under test put in.
        ExpectObjectNear(FromBt(body->getTotalForce()), c.force);
        ExpectObjectNear(FromBt(body->getTotalTorque()), c.torque);
        // Compared only as zero or not zero, as the exact value would depend on the inertia of the
        // box.
        EXPECT_EQ(!body->getAngularVelocity().isZero(), c.angularChanges);
    }
}

TEST_F(PhysicsObjectTest, VelocitySettersDoNotWakeTheBody) {
    PhysicsObject* object = Make(ObjectKind::Dynamic);
    object->PutToSleep();
    object->SetLinearVelocity(Vec3(0, 1, 0));
    object->SetAngularVelocity(Vec3(0, 1, 0));
    // Callers that want a sleeping body to move after setting a velocity have to call Activate
    // themselves. The value is stored all the same, as the next line shows.
    EXPECT_TRUE(object->IsSleeping());
    EXPECT_EQ(object->GetLinearVelocity(), Vec3(0, 1, 0));
}

TEST_F(PhysicsObjectTest, VelocityChangeTorqueAddsToTheAngularVelocity) {
    PhysicsObject* object = Make(ObjectKind::Dynamic);
    object->SetAngularVelocity(Vec3(1, 0, 0));
    // Added and not assigned: (1, 0, 0) + (0, 2, 0) = (1, 2, 0). The mass of 4 and the inertia
    // play no part.
    object->AddTorque(Vec3(0, 2, 0), ForceMode::VelocityChange);
    EXPECT_EQ(object->GetAngularVelocity(), Vec3(1, 2, 0));
    // Linear velocity plus angular velocity crossed with the arm.
    object->SetLinearVelocity(Vec3(0, 0, 1));
    // The body is at the origin, so the point is also the arm. The cross product of (1, 2, 0) and
    // (0, 0, 1) is (2, -1, 0), and with the linear (0, 0, 1) the point moves at (2, -1, 1).
    ExpectObjectNear(object->GetVelocityAtPoint(Vec3(0, 0, 1)),
                     Vec3(0, 0, 1) + Cross(Vec3(1, 2, 0), Vec3(0, 0, 1)));
}

TEST_F(PhysicsObjectTest, LocalForcesAreRotatedIntoTheWorldAtOnce) {
    const Matrix4 start = Placed(Matrix4::RotationY(kHalfPi), Vec3(5, 1, -2));
    // TransformVector leaves the translation out. The expected direction is therefore purely the
    // turned axis, although the body is placed at (5, 1, -2).
    const Vec3 worldX = start.TransformVector(Vec3(1, 0, 0));
    ASSERT_NEAR(worldX.x, 0.0f, 1e-6f); // really turned
    PhysicsObject* object = AddBox(2.0f, start);
    object->AddLocalForce(Vec3(1, 0, 0));
    // The body weighs 2, yet the velocity equals the whole vector and not half of it. The local
    // force acts as a change of velocity that ignores the mass.
    ExpectObjectNear(object->GetLinearVelocity(), worldX);
    object->AddLocalTorque(Vec3(0, 0, 2));
    // The same holds for the local torque: the turned vector becomes the angular velocity without
    // passing through the inertia.
    ExpectObjectNear(object->GetAngularVelocity(), start.TransformVector(Vec3(0, 0, 2)));
}

TEST_F(PhysicsObjectTest, ForcesLeaveStaticAndKinematicBodiesAlone) {
    for (ObjectKind kind : {ObjectKind::Static, ObjectKind::Kinematic, ObjectKind::Immovable}) {
        SCOPED_TRACE(KindName(kind));
        PhysicsObject* object = Make(kind);
        for (ForceMode mode : {ForceMode::Force, ForceMode::Impulse, ForceMode::VelocityChange}) {
            object->AddForce(Vec3(1, 1, 1), mode);
            object->AddForceAtPos(Vec3(1, 1, 1), Vec3(0, 1, 0), mode);
            object->AddTorque(Vec3(1, 1, 1), mode);
        }
        object->AddLocalForce(Vec3(1, 1, 1));
        object->AddLocalTorque(Vec3(1, 1, 1));
        // The library body is read directly, because the object's getters answer zero for static
        // and immovable bodies whatever the body holds.
        btRigidBody* body = object->m_body;
        EXPECT_TRUE(body->getLinearVelocity().isZero());
        EXPECT_TRUE(body->getAngularVelocity().isZero());
        EXPECT_TRUE(body->getTotalForce().isZero());
        EXPECT_TRUE(body->getTotalTorque().isZero());
    }
}

// ---------------------------------------------------------------------------
// Mass

TEST_F(PhysicsObjectTest, MassIsInfiniteForEverythingNotDynamic) {
    struct Case {
        ObjectKind kind;
        float mass;
    };
    // The infinite mass is the largest finite float and not a real infinity. A kinematic body is
    // the exception among those that forces cannot move: it reports the 4 it was created with.
    const Case cases[] = {{ObjectKind::Static, 3.4028235e38f},
                          {ObjectKind::Immovable, 3.4028235e38f},
                          {ObjectKind::Dynamic, 4.0f},
                          {ObjectKind::Kinematic, 4.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(KindName(c.kind));
        EXPECT_EQ(Make(c.kind)->GetMass(), c.mass);
    }
}

TEST_F(PhysicsObjectTest, ImmovableBodiesLoseTheirPairsAndComeBackWithTheNewMass) {
    PhysicsObject* a = AddBox(1.0f, Matrix4::FromTranslation(Vec3(0, 0, 0)));
    // Centres 0.5 apart with half extents of 0.5 make the boxes overlap, so the broadphase has a
    // pair to find.
    PhysicsObject* b = AddBox(1.0f, Matrix4::FromTranslation(Vec3(0.5f, 0, 0)));
    PhysicsDynamicsWorld* world = PhysicsWorld::m_world;
    btOverlappingPairCache* pairs = world->getBroadphase()->getOverlappingPairCache();
    // The pass is run by hand and not through a step, so neither body moves or collides before the
    // pair is looked up.
    world->getBroadphase()->calculateOverlappingPairs(world->getDispatcher());
    ASSERT_NE(pairs->findPair(a->m_body->getBroadphaseHandle(), b->m_body->getBroadphaseHandle()), nullptr);

    a->SetImmovable(true, 0.0f);
    EXPECT_EQ(a->m_flags & (PHYSOBJ_DYNAMIC | PHYSOBJ_IMMOVABLE), PHYSOBJ_IMMOVABLE);
    EXPECT_EQ(a->GetMass(), kPhysicsInfiniteMass);
    EXPECT_EQ(a->m_body->getInvMass(), 0.0f);
    // No further broadphase pass has run, so it is SetImmovable itself that removed the pair. A
    // pair left behind would still refer to the body as a moving one.
    EXPECT_EQ(pairs->findPair(a->m_body->getBroadphaseHandle(), b->m_body->getBroadphaseHandle()), nullptr);
    EXPECT_TRUE(a->m_body->isInWorld());

    a->SetImmovable(false, 3.0f);
    EXPECT_EQ(a->m_flags & (PHYSOBJ_DYNAMIC | PHYSOBJ_IMMOVABLE), PHYSOBJ_DYNAMIC);
    EXPECT_FLOAT_EQ(a->GetMass(), 3.0f);
    // Gravity weighs the new mass.
    a->m_body->clearForces();
    a->m_body->applyGravity();
    ExpectObjectNear(FromBt(a->m_body->getTotalForce()), Vec3(0, -9.8f * 3.0f, 0), 1e-4f);

    // Changes the mass of a body that is already movable, without the detour through the immovable
    // state.
    a->UpdateMass(8.0f);
    EXPECT_FLOAT_EQ(a->GetMass(), 8.0f);
}

TEST_F(PhysicsObjectTest, ABodyReAddedWhileImmovableMovesAgainOnceMovable) {
    PhysicsObject* box = AddBox(1.0f, Matrix4::FromTranslation(Vec3(0, 10, 0)));
    box->SetImmovable(true, 0.0f);
    // Bullet decides when a body is added whether it belongs to the moving ones, and a massless
    // body does not. SetImmovable(false) therefore has to undo more than the mass, or the box
    // would hang in the air.
    box->SetCollisionGroup(0); // re-adds the massless body
    box->SetImmovable(false, 1.0f);
    box->Activate();
    PhysicsWorld::Step(1.0f);
    Matrix4 m;
    box->GetRealTransform(m);
    // A free fall of one second covers about 0.5 * 9.8 = 4.9, so a limit one unit below the start
    // leaves wide room for how the step is divided.
    EXPECT_LT(m.m[3][1], 9.0f);
}

// ---------------------------------------------------------------------------
// Transforms

TEST_F(PhysicsObjectTest, TeleportMovesEveryTransformAtOnce) {
    PhysicsObject* object = AddBox(1.0f, Matrix4::FromTranslation(Vec3(1, 2, 3)));
    // Given before the teleport to show that moving the body neither clears nor turns its
    // velocity.
    object->SetLinearVelocity(Vec3(0, 5, 0));
    const Matrix4 target = Placed(Matrix4::RotationX(0.7f), Vec3(40, -3, 12));
    object->Teleport(target);
    ExpectObjectNear(object->m_renderTransform, target);
    // Previous and current both take the target. If the previous one kept the old place, the
    // motion state would describe a movement between the two that never took place.
    ExpectObjectNear(TransformToMatrix(MotionState(object)->m_previous), target);
    ExpectObjectNear(TransformToMatrix(MotionState(object)->m_current), target);
    ExpectObjectNear(TransformToMatrix(object->m_body->getWorldTransform()), target);
    EXPECT_EQ(object->GetLinearVelocity(), Vec3(0, 5, 0)); // velocities kept
    // The broadphase box followed at once.
    const btBroadphaseProxy* proxy = object->m_body->getBroadphaseHandle();
    // Half the sum of the lower and upper x is the centre of the box, here 40. Queries against the
    // broadphase would miss the body if the box waited for the next step.
    EXPECT_NEAR(0.5f * (proxy->m_aabbMin.x() + proxy->m_aabbMax.x()), 40.0f, 1e-3f);

    // The position overload keeps the rotation the owner sees.
    object->Teleport(Vec3(-8, 0, 1));
    ExpectObjectNear(object->m_renderTransform, Placed(target, Vec3(-8, 0, 1)));
    ExpectObjectNear(TransformToMatrix(MotionState(object)->m_previous), Placed(target, Vec3(-8, 0, 1)));
}

TEST_F(PhysicsObjectTest, SetRealTransformOfADynamicBodyKeepsTheRenderedPlace) {
    const Matrix4 start = Matrix4::FromTranslation(Vec3(1, 2, 3));
    PhysicsObject* object = AddBox(1.0f, start);
    const Matrix4 target = Placed(Matrix4::RotationZ(1.0f), Vec3(7, 8, 9));
    // Moves the body and the current transform but leaves the previous and the rendered one at the
    // start. Teleport differs in exactly this, as it moves all of them.
    object->SetRealTransform(target);
    ExpectObjectNear(object->m_renderTransform, start);
    ExpectObjectNear(TransformToMatrix(MotionState(object)->m_previous), start);
    ExpectObjectNear(TransformToMatrix(MotionState(object)->m_current), target);
    ExpectObjectNear(TransformToMatrix(object->m_body->getWorldTransform()), target);
    Matrix4 real;
    ExpectObjectNear(object->GetRealTransform(real), target);

    // A static body has no motion state: its render transform is its place.
    PhysicsObject* wall = AddBox(0.0f, start);
    // Teleport refuses static bodies, so this is the call that can move a wall.
    wall->SetRealTransform(target);
    ExpectObjectNear(wall->m_renderTransform, target);
    ExpectObjectNear(TransformToMatrix(wall->m_body->getWorldTransform()), target);
    ExpectObjectNear(wall->GetRealTransform(real), target);
}

TEST_F(PhysicsObjectTest, TeleportAndMoveKinematicRefuseTheWrongKinds) {
    const Matrix4 start = Matrix4::FromTranslation(Vec3(1, 2, 3));
    const Matrix4 target = Matrix4::FromTranslation(Vec3(9, 9, 9));
    struct Case {
        ObjectKind kind;
        bool teleports, movesKinematic;
    };
    // A kinematic body accepts both calls, a dynamic one just the teleport, and the other two
    // kinds refuse both.
    const Case cases[] = {{ObjectKind::Static, false, false},
                          {ObjectKind::Immovable, false, false},
                          {ObjectKind::Dynamic, true, false},
                          {ObjectKind::Kinematic, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(KindName(c.kind));
        // Two bodies per case, so that the place left by Teleport cannot be taken for the work of
        // MoveKinematic.
        PhysicsObject* a = Make(c.kind, true, start);
        a->Teleport(target);
        ExpectObjectNear(a->m_renderTransform, c.teleports ? target : start);
        PhysicsObject* b = Make(c.kind, true, start);
        b->MoveKinematic(target);
        Matrix4 real;
        // MoveKinematic is judged by the real transform, because it writes the motion state and
        // the body itself follows later.
        ExpectObjectNear(b->GetRealTransform(real), c.movesKinematic ? target : start);
    }
}

TEST_F(PhysicsObjectTest, KinematicBodyFollowsItsTargetAtTheNextStep) {
    PhysicsObject* object = Make(ObjectKind::Kinematic, true, Matrix4::FromTranslation(Vec3(0, 10, 0)));
    const Matrix4 target = Placed(Matrix4::RotationY(0.3f), Vec3(2, 10, 0));
    object->MoveKinematic(target);
    // The target goes into the motion state at once, previous transform included.
    ExpectObjectNear(TransformToMatrix(MotionState(object)->m_previous), target);
    EXPECT_NEAR(object->m_body->getWorldTransform().getOrigin().x(), 0.0f, 1e-6f); // not yet
    // Bullet asks the motion state of a kinematic body for its transform during a step, so a
    // single sub-step is enough to bring the body to its target.
    PhysicsWorld::Step(PhysicsWorld::kSubStep);
    ExpectObjectNear(TransformToMatrix(object->m_body->getWorldTransform()), target, 1e-4f);
}

TEST_F(PhysicsObjectTest, LocalFrameIsTheMotionStateOffsetOfDynamicBodies) {
    const Matrix4 offset = Placed(Matrix4::RotationX(0.4f), Vec3(0, -0.5f, 0.25f));
    const Matrix4 start = Matrix4::FromTranslation(Vec3(3, 4, 5));
    PhysicsObject* dynamic = AddBox(1.0f, start, offset);
    // The offset is passed here too but AddBox has no motion state to put it in, which is why this
    // body must report an identity frame.
    PhysicsObject* still = AddBox(0.0f, start, offset);

    // Filled with zeros first, so a getter that left its argument untouched would not pass. The
    // origin gets 7s for the same reason.
    Matrix4 frame = Matrix4::Zero();
    ExpectObjectNear(dynamic->GetLocalFrame(frame), offset);
    Vec3 origin(7, 7, 7);
    EXPECT_EQ(dynamic->GetLocalFrameOrigin(origin), Vec3(0, -0.5f, 0.25f));
    frame = Matrix4::Zero();
    EXPECT_EQ(still->GetLocalFrame(frame), Matrix4::Identity());
    EXPECT_EQ(still->GetLocalFrameOrigin(origin), Vec3());

    // The owner's frame and the body's centre of mass differ by the offset.
    Matrix4 real;
    ExpectObjectNear(dynamic->GetRealTransform(real), start);
    // With row vectors the offset is applied first and the start second. The start has no
    // rotation, so the centre of mass lies at (3, 3.5, 5.25).
    ExpectObjectNear(TransformToMatrix(dynamic->m_body->getWorldTransform()), offset * start);
}

TEST_F(PhysicsObjectTest, BoxesAreTheShapeBoundsAtEachTransform) {
    PhysicsObject* object = AddBox(0.0f, Matrix4::FromTranslation(Vec3(10, 0, 0)));
    BoundingBox box;
    object->GetLocalAabb(box);
    // The tolerance of 0.05 is wide enough for Bullet's default collision margin of 0.04.
    ExpectObjectNear(box.min, Vec3(-0.5f, -0.5f, -0.5f), 0.05f);
    ExpectObjectNear(box.max, Vec3(0.5f, 0.5f, 0.5f), 0.05f);
    object->GetWorldAabb(box);
    ExpectObjectNear(box.min, Vec3(9.5f, -0.5f, -0.5f), 0.05f);
    // Uses the given transform in place of the body's own: the x maximum is 0.5 although the body
    // is at x = 10, and the y maximum is -20 + 0.5 = -19.5.
    object->GetAabbAtTransform(box, Matrix4::FromTranslation(Vec3(0, -20, 0)));
    ExpectObjectNear(box.max, Vec3(0.5f, -19.5f, 0.5f), 0.05f);
}

// ---------------------------------------------------------------------------
// Groups, switches, materials

TEST_F(PhysicsObjectTest, CollisionGroupTakesTheTableRowAndRefusesLargeIndices) {
    LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
    PhysicsObject* object = Make(ObjectKind::Dynamic);
    object->m_collisionGroup = 0xFFFFFFFFu; // as constructed
    // With all bits set there is no single group to name, and the object answers index 0.
    EXPECT_EQ(object->GetCollisionGroup(), 0u);

    struct Case {
        uint32_t index;
        uint32_t group, mask;
    };
    // 31 is the highest index accepted, since the group is one bit of a 32-bit value. Its table
    // row holds 0, so the body is in the world but has no partners.
    const Case cases[] = {
        {13, 1u << 13, PhysicsWorld::m_groupMasks[13]},
        {31, 1u << 31, 0u}, // not filled: collides with nothing
        {0, 1u, PhysicsWorld::m_groupMasks[0]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        object->SetCollisionGroup(c.index);
        EXPECT_EQ(object->GetCollisionGroup(), c.index);
        EXPECT_EQ(object->m_collisionGroup, c.group);
        EXPECT_EQ(object->m_collisionMask, c.mask);
        EXPECT_TRUE(object->m_body->isInWorld());
    }
    EXPECT_TRUE(log.Texts(LOG_ERROR).empty());
    // 32 is the first index without a bit of its own. The object still shows group 1 and the mask
    // of row 0, which are the values of the last good case.
    for (uint32_t bad : {32u, 45u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(bad);
        object->SetCollisionGroup(bad);
        EXPECT_EQ(object->m_collisionGroup, 1u);
        EXPECT_EQ(object->m_collisionMask, PhysicsWorld::m_groupMasks[0]);
    }
    const std::vector<std::string> errors = log.Texts(LOG_ERROR);
    // One error for each refused index, and none left over from the good ones.
    ASSERT_EQ(errors.size(), size_t(3));
    EXPECT_NE(errors[0].find("PhysicsObject: collision group 32"), std::string::npos) << errors[0];
}

TEST_F(PhysicsObjectTest, ChangedGroupsDecidePairsAtTheNextBroadphasePass) {
    PhysicsObject* a = AddBox(1.0f, Matrix4::Identity());
    PhysicsObject* b = AddBox(1.0f, Matrix4::FromTranslation(Vec3(0.5f, 0, 0)));
    PhysicsDynamicsWorld* world = PhysicsWorld::m_world;
    auto paired = [&] {
        // A broadphase pass without a step leaves the boxes in place, so they overlap in all the
        // cases and the groups alone decide.
        world->getBroadphase()->calculateOverlappingPairs(world->getDispatcher());
        return world->getBroadphase()->getOverlappingPairCache()->findPair(
                   a->m_body->getBroadphaseHandle(), b->m_body->getBroadphaseHandle()) != nullptr;
    };
    struct Case {
        uint32_t groupA, groupB;
        bool pair;
    };
    // The same two bodies go through all the rows. The second row follows one that made a pair, so
    // it also shows that the old pair is dropped once the groups no longer match.
    const Case cases[] = {{kPhysicsGroupVehicle, kPhysicsGroupVehicle, true},
                          {kPhysicsGroupVehicle, kPhysicsGroupGhostVehicle, false},
                          {kPhysicsGroupDefault, kPhysicsGroupGhostVehicle, true},
                          {kPhysicsGroupGrab, kPhysicsGroupDefault, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.groupA << ", " << c.groupB);
        a->SetCollisionGroup(c.groupA);
        b->SetCollisionGroup(c.groupB);
        EXPECT_EQ(paired(), c.pair);
    }
}

TEST_F(PhysicsObjectTest, SwitchesReinsertTheBodyAndKeepItsOwnGravity) {
    PhysicsObject* object = Make(ObjectKind::Dynamic);
    // A gravity unlike the world's 9.8. Bullet gives a body the world's gravity when it is added,
    // so each call that takes the body out and puts it back has to save this value and set it
    // again.
    object->m_body->setGravity(btVector3(0, -2, 0));
    object->EnableCollision(false);
    EXPECT_TRUE(object->m_flags & PHYSOBJ_NO_COLLISION);
    object->DisableCollisionWithStatic();
    object->DisableCollisionWithKinematic();
    // The switches are separate bits that add up; turning one on leaves the others and the dynamic
    // bit as they were.
    EXPECT_EQ(object->m_flags, PHYSOBJ_DYNAMIC | PHYSOBJ_NO_COLLISION | PHYSOBJ_NO_STATIC_COLLISION |
                                   PHYSOBJ_NO_KINEMATIC_COLLISION);
    object->EnableCollision(true);
    // Switching collision on again clears just its own bit and puts the body back with the gravity
    // it had.
    EXPECT_FALSE(object->m_flags & PHYSOBJ_NO_COLLISION);
    EXPECT_TRUE(object->m_body->isInWorld());
    EXPECT_EQ(FromBt(object->m_body->getGravity()), Vec3(0, -2, 0));

    object->MakeTrigger();
    EXPECT_TRUE(object->IsTrigger());
    // The trigger state is also a library flag: contacts are still found but no longer push the
    // bodies apart.
    EXPECT_TRUE(object->m_body->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE);
}

TEST_F(PhysicsObjectTest, MaterialSetsFrictionRestitutionAndTheShapePointer) {
    PhysicsObject* object = Make(ObjectKind::Dynamic);
    EXPECT_EQ(object->GetMaterial(), PhysicsWorld::GetMaterialByIndex(0));
    // The friction was copied from material 0 when the body was created, without a call to
    // SetMaterial.
    EXPECT_FLOAT_EQ(object->m_body->getFriction(), 0.5f);
    PhysicsMaterial* ice = PhysicsWorld::AllocMaterial();
    ice->m_friction = 0.05f;
    ice->m_restitution = 0.3f;
    // Both numbers have to reach the body as well as the pointer, because the solver reads
    // friction and restitution from the body.
    object->SetMaterial(ice);
    EXPECT_EQ(object->GetMaterial(), ice);
    EXPECT_FLOAT_EQ(object->m_body->getFriction(), 0.05f);
    EXPECT_FLOAT_EQ(object->m_body->getRestitution(), 0.3f);
    // The object keeps its last material, so GetMaterial does not turn null through this call.
    object->SetMaterial(nullptr); // refused
    EXPECT_EQ(object->GetMaterial(), ice);
}

TEST_F(PhysicsObjectTest, SleepAndActivationFollowTheLibraryStates) {
    PhysicsObject* object = Make(ObjectKind::Dynamic);
    object->PutToSleep();
    EXPECT_TRUE(object->IsSleeping());
    object->Activate();
    EXPECT_FALSE(object->IsSleeping());
    // Forced, because Bullet's plain setter leaves a body alone that is in one of the two
    // disabling states.
    object->m_body->forceActivationState(DISABLE_SIMULATION);
    // A body with its simulation switched off counts as sleeping too. A caller that needs to tell
    // the two apart has to ask IsSimulationEnabled.
    EXPECT_TRUE(object->IsSleeping());
    EXPECT_FALSE(object->IsSimulationEnabled());
    object->Activate(); // state 5 stays
    EXPECT_FALSE(object->IsSimulationEnabled());
    PhysicsObject* still = Make(ObjectKind::Static);
    // Read first and compared afterwards, so the test does not depend on which state the library
    // gives a static body.
    const int state = still->m_body->getActivationState();
    still->Activate();
    EXPECT_EQ(still->m_body->getActivationState(), state);
}

// ---------------------------------------------------------------------------
// Value checks

TEST_F(PhysicsObjectTest, BadValuesAreReportedByNameAndUsedAllTheSame) {
    Matrix4 badMatrix;
    badMatrix.m[3][1] = kNaN;
    const Vec3 bad(kNaN, 0, 0);
    const Vec3 infinite(0, kInf, 0);
    struct Case {
        // Reports counts the error lines the call must write. It is 2 for AddForceAtPos with a bad
        // force and a bad position, and 0 where the kind is refused before the value is looked at.
        const char* name; // the operation as reported
        ObjectKind kind;
        std::function<void(PhysicsObject*)> apply;
        int reports;
    };
    const Case cases[] = {
        {"kyv::PhysicsObject::SetLinearVelocity", ObjectKind::Dynamic,
         [&](PhysicsObject* o) { o->SetLinearVelocity(bad); }, 1},
        // The kind is tested first: a refused call reports nothing.
        {"kyv::PhysicsObject::SetLinearVelocity", ObjectKind::Static,
         [&](PhysicsObject* o) { o->SetLinearVelocity(bad); }, 0},
        {"kyv::PhysicsObject::SetAngularVelocity", ObjectKind::Dynamic,
         [&](PhysicsObject* o) { o->SetAngularVelocity(infinite); }, 1},
        {"kyv::PhysicsObject::AddForce", ObjectKind::Dynamic,
         [&](PhysicsObject* o) { o->AddForce(bad, ForceMode::Force); }, 1},
        {"kyv::PhysicsObject::AddForceAtPos", ObjectKind::Dynamic,
         [&](PhysicsObject* o) { o->AddForceAtPos(bad, infinite, ForceMode::Force); }, 2},
        {"kyv::PhysicsObject::AddLocalForce", ObjectKind::Dynamic,
         [&](PhysicsObject* o) { o->AddLocalForce(bad); }, 1},
        // Torques check before the kind.
        {"kyv::PhysicsObject::AddTorque", ObjectKind::Static,
         [&](PhysicsObject* o) { o->AddTorque(bad, ForceMode::Force); }, 1},
        {"kyv::PhysicsObject::AddLocalTorque", ObjectKind::Static,
         [&](PhysicsObject* o) { o->AddLocalTorque(infinite); }, 1},
        {"kyv::PhysicsObject::Teleport", ObjectKind::Dynamic,
         [&](PhysicsObject* o) { o->Teleport(badMatrix); }, 1},
        {"kyv::PhysicsObject::Teleport", ObjectKind::Dynamic,
         [&](PhysicsObject* o) { o->Teleport(infinite); }, 1},
        {"kyv::PhysicsObject::SetRealTransform", ObjectKind::Static,
         [&](PhysicsObject* o) { o->SetRealTransform(badMatrix); }, 1},
        {"kyv::PhysicsObject::MoveKinematic", ObjectKind::Kinematic,
         [&](PhysicsObject* o) { o->MoveKinematic(badMatrix); }, 1},
        {"kyv::PhysicsObject::UpdateMass", ObjectKind::Dynamic,
         [&](PhysicsObject* o) { o->UpdateMass(kInf); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " on a " << KindName(c.kind) << " body");
        // Out of the world: the broadphase never sees the bad values.
        PhysicsObject* object = Make(c.kind, false);
        // Opened after the object has been made, so messages written during creation are not
        // counted.
        LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
        c.apply(object);
        const std::vector<std::string> errors = log.Texts(LOG_ERROR);
        ASSERT_EQ(errors.size(), size_t(c.reports));
        // The whole text is compared and not searched, so the prefix has to name the very
        // operation that was called.
        for (const std::string& e : errors) EXPECT_EQ(e, std::string(c.name) + ": NaN or INF!");
    }
    // Used all the same.
    PhysicsObject* object = Make(ObjectKind::Dynamic, false);
    // The check reports and does not refuse: the NaN reaches the body. Callers cannot rely on the
    // object to filter their values.
    object->SetLinearVelocity(bad);
    EXPECT_TRUE(std::isnan(object->m_body->getLinearVelocity().x()));
    object->Teleport(badMatrix);
    EXPECT_TRUE(std::isnan(object->m_renderTransform.m[3][1]));
}

// ---------------------------------------------------------------------------
// Lifetime

TEST_F(PhysicsObjectTest, DestroyedObjectsGiveTheirIdsBackLastInFirstOut) {
    PhysicsObject* a = Make(ObjectKind::Dynamic);
    PhysicsObject* b = Make(ObjectKind::Static);
    PhysicsObject* c = Make(ObjectKind::Dynamic);
    // The ids are copied now because the objects are gone by the time they are compared.
    const uint32_t idA = a->m_id, idB = b->m_id;
    EXPECT_NE(idA, idB);
    EXPECT_NE(idB, c->m_id);
    PhysicsWorld::DeleteObject(a);
    PhysicsWorld::DeleteObject(b);
    // The body has left the world, but the object may still be read here, as it is freed by
    // FreeDeletedObjects and not before.
    EXPECT_FALSE(a->m_body->isInWorld());
    PhysicsWorld::FreeDeletedObjects();
    // TearDown deletes what is still in the list, so a freed object left there would be deleted
    // twice.
    std::erase(m_objects, a);
    std::erase(m_objects, b);
    // b was deleted after a, so its id is on top and comes back first.
    EXPECT_EQ(Make(ObjectKind::Dynamic)->m_id, idB);
    EXPECT_EQ(Make(ObjectKind::Dynamic)->m_id, idA);
    // Both returned ids are in use again, so the next one must be new and larger than the highest
    // given out so far.
    EXPECT_GT(Make(ObjectKind::Dynamic)->m_id, c->m_id); // then new ids again
}

TEST_F(PhysicsObjectTest, DestroyBodyFreesBodyMotionStateAndEveryShapeOfTheTree) {
    UnlockedHeap* heap = GetPhysicsHeap();
    // Taken before the first shape is made, so the count has to return to exactly this number.
    const uint32_t before = heap->GetCounters().bytesInUse;
    // The sphere sits two levels down. Bullet's compound shapes do not delete their children, so
    // DestroyBody has to walk the tree itself; freeing just the root would leave three shapes
    // behind.
    auto* inner = new btCompoundShape();
    inner->addChildShape(btTransform::getIdentity(), new btSphereShape(0.5f));
    auto* root = new PhysicsCompoundShape();
    root->addChildShape(btTransform::getIdentity(), new btBoxShape(btVector3(1, 1, 1)));
    root->addChildShape(btTransform::getIdentity(), inner);
    auto* motionState = new PhysicsMotionState(btTransform::getIdentity());
    btRigidBody* body = PhysicsWorld::CreateRigidBody(motionState, nullptr, root, 2.0f);
    ASSERT_NE(body, nullptr);
    EXPECT_GT(heap->GetCounters().bytesInUse, before); // the library allocates in the physics heap
    // The body was never added to the world, so destroying it must not depend on its being there.
    PhysicsWorld::DestroyBody(body);
    // Equality and not a limit, so a single block left over from the body, the motion state or one
    // of the four shapes fails the test.
    EXPECT_EQ(heap->GetCounters().bytesInUse, before);
}

TEST_F(PhysicsObjectTest, BodyCreationWithoutAShapeIsRefused) {
    EXPECT_EQ(PhysicsWorld::CreateRigidBody(nullptr, nullptr, nullptr, 1.0f), nullptr);
    EXPECT_EQ(PhysicsWorld::AddBody(nullptr, PhysicsWorld::m_world, 0), nullptr);
}

// ---------------------------------------------------------------------------
// The thread rule against a real step on another thread

// Parks the stepping thread in the pre-step hook until the test releases it.
struct StepParking {
    // Guards both flags; the condition variable serves in both directions, first for inside and
    // then for release.
    std::mutex mutex;
    std::condition_variable changed;
    // Set by the stepping thread once it is in the hook, and waited for by the test.
    bool inside = false;
    // Set by the test when its calls are done, and waited for by the hook.
    bool release = false;
    std::function<void()> onStepThread; // run inside the step, on its thread
};
// The hook is a plain function without an argument of its own to carry data, so it finds the
// parking through this pointer. It must be set before a step runs with the hook and may be cleared
// only after that step has ended.
StepParking* g_parking = nullptr;

void ParkInPreStep(float) {
    std::unique_lock<std::mutex> lock(g_parking->mutex);
    // Runs before inside is set, so its result is complete when the test thread goes on.
    if (g_parking->onStepThread) g_parking->onStepThread();
    g_parking->inside = true;
    g_parking->changed.notify_all();
    // Waiting gives up the mutex, which is what lets the test thread see inside and later set
    // release. The predicate covers a wakeup without cause as well as a release that came first.
    g_parking->changed.wait(lock, [] { return g_parking->release; });
}

TEST_F(PhysicsObjectTest, CallsFromAnotherThreadDuringAStepAreIgnored) {
    const Matrix4 start = Placed(Matrix4::RotationY(0.25f), Vec3(0, 50, 0));
    PhysicsObject* moving = AddBox(4.0f, start);
    // A hundred units below the moving body, so no contact can disturb the values compared after
    // the step.
    PhysicsObject* still = AddBox(0.0f, Matrix4::FromTranslation(Vec3(0, -50, 0)));
    moving->SetLinearVelocity(Vec3(1, 0, 0));
    PhysicsMaterial* material = PhysicsWorld::AllocMaterial();
    // Switched off: it only has to be in the world and name its bodies.
    auto* constraint = new btPoint2PointConstraint(*moving->m_body, *still->m_body, btVector3(0, 0, 0),
                                                   btVector3(0, 100, 0));
    constraint->setEnabled(false);
    PhysicsJoint* joint = PhysicsWorld::AddJoint(constraint, PhysicsWorld::m_world);
    ASSERT_NE(joint, nullptr);
    ASSERT_EQ(joint->GetSecondObject(), still);
    // Counted after the joint has been added and compared at the end, to show that the refused
    // AddJoint left the world unchanged.
    const int constraints = PhysicsWorld::m_world->getNumConstraints();

    StepParking parking;
    Vec3 seenOnStepThread;
    // The same getter that must refuse the test thread is called on the stepping thread. The rule
    // asks which thread is calling and not merely whether a step is running.
    parking.onStepThread = [&] { seenOnStepThread = moving->GetLinearVelocity(); };
    g_parking = &parking;
    PhysicsHooks hooks;
    hooks.preStep = ParkInPreStep;
    SetPhysicsHooks(hooks);
    std::thread worker([] { PhysicsWorld::Step(PhysicsWorld::kSubStep); });
    {
        std::unique_lock<std::mutex> lock(parking.mutex);
        // Returns once the worker is parked inside the step, so the calls below are certain to
        // fall into it and not before or after.
        parking.changed.wait(lock, [&] { return parking.inside; });
    }

    // Getters: their refused answers.
    Matrix4 sentinel = Matrix4::Zero();
    // An odd value in one entry, so an untouched matrix cannot be mistaken for a zero or an
    // identity written by the getter.
    sentinel.m[2][1] = 42.0f;
    Matrix4 out = sentinel;
    Vec3 origin(42, 42, 42);
    // The boxes differ from the matrices in how they are refused: they come back zeroed and not as
    // they were. Each call therefore needs a box filled with ones and twos again.
    BoundingBox box{Vec3(1, 1, 1), Vec3(2, 2, 2)};
    // The body really is static. While refused, the yes or no questions answer false, so false
    // here must not be read as proof of the opposite.
    EXPECT_FALSE(still->IsStatic());
    EXPECT_FALSE(still->IsStaticOrKinematic());
    EXPECT_FALSE(moving->IsSimulationEnabled());
    EXPECT_FALSE(moving->IsSleeping());
    EXPECT_FALSE(moving->IsKinematic());
    EXPECT_FALSE(moving->IsTrigger());
    EXPECT_EQ(moving->GetLinearVelocity(), Vec3());
    EXPECT_EQ(moving->GetAngularVelocity(), Vec3());
    EXPECT_EQ(moving->GetVelocityAtPoint(Vec3(0, 50, 1)), Vec3());
    EXPECT_EQ(moving->GetCollisionGroup(), 0u);
    EXPECT_EQ(moving->GetMaterial(), nullptr);
    EXPECT_EQ(moving->GetRealTransform(out), sentinel);
    EXPECT_EQ(moving->GetLocalFrame(out), sentinel);
    EXPECT_EQ(moving->GetLocalFrameOrigin(origin), Vec3(42, 42, 42));
    moving->GetWorldAabb(box);
    EXPECT_EQ(box.min, Vec3());
    EXPECT_EQ(box.max, Vec3());
    box = BoundingBox{Vec3(1, 1, 1), Vec3(2, 2, 2)};
    moving->GetLocalAabb(box);
    EXPECT_EQ(box.max, Vec3());
    box = BoundingBox{Vec3(1, 1, 1), Vec3(2, 2, 2)};
    moving->GetAabbAtTransform(box, start);
    EXPECT_EQ(box.max, Vec3());
    EXPECT_EQ(joint->GetSecondObject(), nullptr);
    EXPECT_FLOAT_EQ(moving->GetMass(), 4.0f); // one float: not guarded

    // Setters: nothing happens to the object or its body.
    const uint32_t flags = moving->m_flags, group = moving->m_collisionGroup, mask = moving->m_collisionMask;
    // The values to compare with are read from the members and the library body, because the
    // object's getters would give their refused answers at this point.
    const int bodyFlags = moving->m_body->getCollisionFlags();
    const int activation = moving->m_body->getActivationState();
    const Matrix4 render = moving->m_renderTransform;
    const btTransform current = MotionState(moving)->m_current;
    const float friction = moving->m_body->getFriction(), damping = moving->m_body->getLinearDamping();
    const float inverseMass = moving->m_body->getInvMass();
    // The 9s, the 100s and the other numbers below are far from what the body holds, so one call
    // that got through would show after the step.
    moving->SetLinearVelocity(Vec3(9, 9, 9));
    moving->SetAngularVelocity(Vec3(9, 9, 9));
    moving->AddForce(Vec3(9, 9, 9), ForceMode::Impulse);
    moving->AddForceAtPos(Vec3(9, 9, 9), Vec3(0, 51, 0), ForceMode::Force);
    moving->AddLocalForce(Vec3(9, 9, 9));
    moving->AddTorque(Vec3(9, 9, 9), ForceMode::Force);
    moving->AddLocalTorque(Vec3(9, 9, 9));
    moving->Teleport(Matrix4::FromTranslation(Vec3(100, 0, 0)));
    moving->Teleport(Vec3(100, 0, 0));
    moving->SetRealTransform(Matrix4::FromTranslation(Vec3(100, 0, 0)));
    moving->MoveKinematic(Matrix4::FromTranslation(Vec3(100, 0, 0)));
    moving->SetKinematic(true);
    moving->MakeTrigger();
    moving->EnableCollision(false);
    moving->DisableCollisionWithStatic();
    moving->DisableCollisionWithKinematic();
    moving->SetCollisionGroup(13);
    moving->SetMaterial(material);
    moving->PutToSleep();
    moving->SetLinearDamping(0.75f);
    moving->UpdateMass(100.0f);
    moving->SetImmovable(true, 0.0f);
    // Would tie the object to the other body; the user pointer checked after the step shows that
    // the old tie still holds.
    moving->AttachBody(still->m_body);
    // The world itself refuses new bodies and joints.
    EXPECT_EQ(PhysicsWorld::AddJoint(constraint, PhysicsWorld::m_world), nullptr);
    auto* shape = new btSphereShape(1.0f);
    EXPECT_EQ(PhysicsWorld::CreateRigidBody(nullptr, nullptr, shape, 0.0f), nullptr);
    // A refused creation does not take over the shape, so the caller still has to delete it.
    delete shape;

    {
        // Set under the mutex, since otherwise the hook could test the flag, miss the change and
        // then sleep through the notification.
        std::lock_guard<std::mutex> lock(parking.mutex);
        parking.release = true;
    }
    parking.changed.notify_all();
    // The step must have ended before the results are read: the stepping thread writes them
    // without a lock, and this thread is refused until then.
    worker.join();
    // The parking is a local of this test. The hook stays installed until TearDown and would use
    // the pointer, so no further step may run in this test.
    g_parking = nullptr;

    // The velocity set before the step, read in the pre-step hook and so before gravity changed
    // it.
    EXPECT_EQ(seenOnStepThread, Vec3(1, 0, 0)); // the stepping thread itself is served
    EXPECT_EQ(moving->m_flags, flags);
    EXPECT_EQ(moving->m_collisionGroup, group);
    EXPECT_EQ(moving->m_collisionMask, mask);
    EXPECT_EQ(moving->m_body->getCollisionFlags(), bodyFlags);
    EXPECT_EQ(moving->m_body->getUserPointer(), moving);
    // No teleport happened: one sub-step from where it was.
    EXPECT_NEAR(moving->m_renderTransform.m[3][0], render.m[3][0], 0.1f);
    // In one sub-step of 1/64 second a velocity of 1 moves the body by about 0.016, well inside
    // the 0.1 allowed, while a teleport to x = 100 would be far outside.
    EXPECT_NEAR(MotionState(moving)->m_current.getOrigin().x(), current.getOrigin().x(), 0.1f);
    EXPECT_FLOAT_EQ(moving->m_body->getFriction(), friction);
    EXPECT_FLOAT_EQ(moving->m_body->getLinearDamping(), damping);
    EXPECT_FLOAT_EQ(moving->m_body->getInvMass(), inverseMass);
    EXPECT_EQ(moving->m_body->getActivationState(), activation);
    // One sub-step of gravity and the velocity set before; nothing of the 9s.
    ExpectObjectNear(moving->GetLinearVelocity(), Vec3(1, -9.8f / 64.0f, 0), 0.01f);
    // The refused 9s would give a squared length of 243, so the small limit tolerates rounding and
    // nothing else.
    EXPECT_TRUE(moving->GetAngularVelocity().LengthSquared() < 1e-6f);
    EXPECT_EQ(PhysicsWorld::m_world->getNumConstraints(), constraints);

    // After the step the main thread is served again.
    moving->SetLinearVelocity(Vec3(0, 3, 0));
    EXPECT_EQ(moving->GetLinearVelocity(), Vec3(0, 3, 0));

    // The constraint refers to both bodies, so it has to leave the world and be deleted before
    // TearDown deletes them.
    PhysicsWorld::m_world->removeConstraint(constraint);
    delete constraint;
    // Cleared before the joint goes back to its pool, so the record does not keep a pointer to the
    // deleted constraint.
    joint->m_constraint = nullptr;
    PhysicsWorld::m_jointPool.Free(joint);
}

} // namespace
