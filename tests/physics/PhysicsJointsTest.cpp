// Joints in a stepped world: point-to-point and cone-twist joints from the
// game's world-space creators and the world's own, anchoring to the fixed
// body, local frames, the three queries and their thread rule, the refusals
// with their log lines, and deletion ahead of the objects.
#include "physics/PhysicsJoints.h"

#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <string>
#include <vector>

#include "physics/PhysicsObjectPrivate.h"
#include "physics/PhysicsShared.h"
#include "support/LogCapture.h"
#include "tests/physics/PhysicsMathSupport.h"
#include "tests/physics/PhysicsTestSupport.h"

using namespace kyv;
using kyv::test::LogCapture;

namespace {

// Tight bound for values that come straight out of matrix arithmetic. Checks made after the world
// has stepped pass a looser tolerance, 0.05 or 0.01, because the solver only approaches the
// constraint.
constexpr float kJointTolerance = 1e-4f;

void ExpectJointNear(const Vec3& a, const Vec3& b, float tolerance = kJointTolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Compares all sixteen entries, so a wrong rotation fails as surely as a wrong translation, and
// the message names the entry.
void ExpectJointNear(const Matrix4& a, const Matrix4& b, float tolerance = kJointTolerance) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << "row " << r << " col " << c;
}

using kyv::test::FromBt;
using kyv::test::Placed;

Matrix4 RealTransform(const PhysicsObject* object) {
    Matrix4 m;
    object->GetRealTransform(m);
    return m;
}

// The world point p taken into the object's owner frame.
Vec3 InOwnerFrame(const PhysicsObject* object, const Vec3& p) {
    // InverseRigid holds only for a rotation plus translation, which is what a placement is. An
    // unrotated box at (0, 10, 0) takes the world point (0.5, 10.5, 0.5) to (0.5, 0.5, 0.5).
    return RealTransform(object).InverseRigid().TransformPoint(p);
}

// Tests that let the fixture clean up pass their joints through Keep. A test that deletes and
// frees a joint itself must not, because TearDown would then hand a freed pointer to DeleteJoint.
class PhysicsJointsTest : public test::PhysicsWorldFixture {
protected:
    void TearDown() override {
        // Joints go before the objects they link.
        for (PhysicsJoint* joint : m_joints) PhysicsWorld::DeleteJoint(joint);
        // DeleteJoint only queues, so the queue is emptied here, before the base fixture takes its
        // turn.
        PhysicsWorld::FreeDeletedObjects();
        test::PhysicsWorldFixture::TearDown();
    }

    // A 1 x 1 x 1 box: mass 0 makes a static body without motion state; a
    // dynamic one carries `localFrame` as its motion state's offset.
    PhysicsObject* Box(float mass, const Matrix4& start, const Matrix4& localFrame = Matrix4::Identity(),
                       PhysicsMotionState* state = nullptr) {
        // The test keeps no pointer to the shape and never deletes it; it goes with the body.
        auto* shape = new btBoxShape(btVector3(0.5f, 0.5f, 0.5f));
        // A state passed in by the caller is used as it is. `start` and `localFrame` are then
        // ignored, and the placement comes from that state alone.
        if (mass > 0.0f && !state)
            state = new PhysicsMotionState(MatrixToTransform(start), MatrixToTransform(localFrame));
        btRigidBody* body =
            PhysicsWorld::CreateRigidBody(state, PhysicsWorld::GetMaterialByIndex(0), shape, mass);
        // EXPECT rather than ASSERT, since an ASSERT returns without a value and cannot be used in
        // a function that returns a pointer.
        EXPECT_NE(body, nullptr);
        // With no motion state to read a placement from, the body is placed by hand, before
        // AddBody puts it into the world.
        if (!state) body->setWorldTransform(MatrixToTransform(start));
        PhysicsObject* object = PhysicsWorld::AddBody(body, PhysicsWorld::m_world, 0);
        EXPECT_NE(object, nullptr);
        return object;
    }

    // Passes the joint through so that creation can be wrapped in one expression. Null is not
    // stored, so expected refusals may go through here too.
    PhysicsJoint* Keep(PhysicsJoint* joint) {
        if (joint) m_joints.push_back(joint);
        return joint;
    }

    // Makes 64 step calls for each second asked for: Run(3.0f) makes 192 and Run(0.25f) makes 16.
    // A fraction of a step is cut off by the conversion to int.
    static void Run(float seconds) {
        for (int i = 0; i < int(seconds * 64.0f); ++i) PhysicsWorld::Step(PhysicsWorld::kSubStep);
    }

    // Asks the library's world rather than the joint list, so a joint that is removed but not yet
    // freed is no longer counted.
    static int ConstraintCount() { return PhysicsWorld::m_world->getNumConstraints(); }

    std::vector<PhysicsJoint*> m_joints;
};

// ---------------------------------------------------------------------------
// Point-to-point

TEST_F(PhysicsJointsTest, PointToPointAnchorsAnAbsentSideWhereThePointLies) {
    // Offset (0.5, 0.5, -0.5) from the box's origin. As the box is also turned, its own pivot
    // differs from that offset, and a creator that only subtracted positions would fail.
    const Vec3 p(1.5f, 10.5f, -0.5f);
    const Matrix4 start = Placed(Matrix4::RotationY(0.7f), Vec3(1, 10, 0));
    struct Case {
        const char* name;
        bool absentA;
    };
    // Both passes put a box at the same place. That does no harm because this test never steps the
    // world.
    for (const Case& c : {Case{"A absent", true}, Case{"B absent", false}}) {
        SCOPED_TRACE(c.name);
        PhysicsObject* box = Box(2.0f, start);
        PhysicsJoint* joint = Keep(c.absentA ? PhysicsShared_CreatePointToPointJoint(nullptr, box, p)
                                             : PhysicsShared_CreatePointToPointJoint(box, nullptr, p));
        ASSERT_NE(joint, nullptr);
        ASSERT_NE(joint->m_constraint, nullptr);
        EXPECT_EQ(joint->m_removed, 0);
        ASSERT_EQ(joint->m_constraint->getConstraintType(), POINT2POINT_CONSTRAINT_TYPE);
        auto* p2p = static_cast<btPoint2PointConstraint*>(joint->m_constraint);
        // The fixed body has to stand on the side whose object was null; the box keeps the side it
        // was given.
        const btRigidBody& fixed = c.absentA ? p2p->getRigidBodyA() : p2p->getRigidBodyB();
        EXPECT_EQ(&fixed, PhysicsWorld::m_fixedBody);
        // On the fixed body's side the pivot is the world point itself, while the box's side holds
        // the same point in the box's frame.
        ExpectJointNear(FromBt(c.absentA ? p2p->getPivotInA() : p2p->getPivotInB()), p);
        ExpectJointNear(FromBt(c.absentA ? p2p->getPivotInB() : p2p->getPivotInA()), InOwnerFrame(box, p));
        // The fixed body has no PhysicsObject to report, so an absent B gives null, whereas an
        // absent A leaves the box as the second object.
        EXPECT_EQ(joint->GetSecondObject(), c.absentA ? box : nullptr);
        // Starts away from the answer, so a query that wrote nothing could not pass.
        Vec3 pivot(9, 9, 9);
        ExpectJointNear(PhysicsJoint_GetPivotInWorld(pivot, joint), p);
    }
    // Both joints are still held by the fixture, one from each pass.
    EXPECT_EQ(ConstraintCount(), 2);
}

TEST_F(PhysicsJointsTest, PointToPointWithoutSecondObjectHoldsThePointAsTheBodyHangs) {
    // The joint at a top corner: gravity swings the box until it hangs below.
    PhysicsObject* box = Box(2.0f, Placed(Matrix4::Identity(), Vec3(0, 10, 0)));
    const Vec3 p(0.5f, 10.5f, 0.5f);
    // Taken before stepping, since the pivot is fixed in the box while the box moves. Here it is
    // (0.5, 0.5, 0.5), which is about 0.866 from the centre.
    const Vec3 pivotInBox = InOwnerFrame(box, p);
    PhysicsJoint* joint = Keep(PhysicsShared_CreatePointToPointJoint(box, nullptr, p));
    ASSERT_NE(joint, nullptr);

    Run(3.0f);
    const Matrix4 after = RealTransform(box);
    // Carrying the remembered pivot through the new placement must land on p again, whichever way
    // the box has turned.
    ExpectJointNear(after.TransformPoint(pivotInBox), p, 0.05f);
    Vec3 pivot;
    ExpectJointNear(PhysicsJoint_GetPivotInWorld(pivot, joint), p, 0.05f);
    // Hanging: the centre sits below the pivot, not fallen away from it.
    const Vec3 centre = after.GetTranslation();
    // The centre starts 0.5 below the pivot and would hang 0.866 below it at rest. The limit of
    // 0.6 lies between the two, so a box that never swung fails.
    EXPECT_LT(centre.y, p.y - 0.6f);
    // Catches a box that dropped off the joint, which the check for "lower than the pivot" alone
    // would let through.
    EXPECT_NEAR((centre - p).Length(), pivotInBox.Length(), 0.05f);
}

// Three frames are in play: the world, the owner's frame and the library body's frame, with the
// local frame L between the last two. The constraint stores its pivot in the body's frame, and the
// queries must answer in the owner's.
TEST_F(PhysicsJointsTest, LocalFrameMovesThePivotIntoTheBodyAndTheQueriesBringItBack) {
    const Matrix4 start = Placed(Matrix4::RotationX(0.4f), Vec3(3, 5, -2));
    const Vec3 p(3.25f, 5.5f, -1.75f);
    struct Case {
        const char* name;
        Matrix4 localFrame;
    };
    // The translation shows a missing offset. The rotated case also shows a wrong order of the two
    // transforms, which a pure translation would hide.
    const Case cases[] = {
        {"translation only", Matrix4::FromTranslation(Vec3(0.2f, -0.3f, 0.1f))},
        {"rotated", Placed(Matrix4::FromEulerAngles(0.3f, -0.5f, 0.9f), Vec3(-0.1f, 0.25f, 0.4f))},
    };
    // Static, so it has no motion state and no local frame. The pivot p is (0.25, 5.5, 0.25) in
    // its frame.
    PhysicsObject* ground = Box(0.0f, Matrix4::FromTranslation(Vec3(3, 0, -2)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsObject* box = Box(2.0f, start, c.localFrame);
        const Vec3 inOwner = InOwnerFrame(box, p);
        PhysicsJoint* joint = Keep(PhysicsShared_CreatePointToPointJoint(box, ground, p));
        ASSERT_NE(joint, nullptr);
        auto* p2p = static_cast<btPoint2PointConstraint*>(joint->m_constraint);
        // In the library body the pivot is the owner-frame pivot seen from L.
        ExpectJointNear(FromBt(p2p->getPivotInA()), c.localFrame.InverseRigid().TransformPoint(inOwner));
        ExpectJointNear(FromBt(p2p->getPivotInB()), InOwnerFrame(ground, p));

        Matrix4 frame;
        PhysicsJoint_GetFrameInFirstObject(joint, frame);
        // A point-to-point joint has a pivot but no axes of its own. Taking that pure translation
        // through the local frame leaves the local frame's rotation, with the owner-frame pivot as
        // the origin.
        Matrix4 expected = c.localFrame;
        expected.SetTranslation(inOwner);
        ExpectJointNear(frame, expected);
        // The static side has no local frame: its pivot in its placement.
        PhysicsJoint_GetFrameInSecondObject(joint, frame);
        ExpectJointNear(frame, Matrix4::FromTranslation(InOwnerFrame(ground, p)));
        Vec3 pivot;
        ExpectJointNear(PhysicsJoint_GetPivotInWorld(pivot, joint), p);

        // The cone-twist frame comes back as the owner-frame placement too.
        const Matrix4 W = Placed(Matrix4::RotationZ(0.8f), p);
        PhysicsJoint* cone = Keep(PhysicsShared_CreateConeTwistJoint(box, 0.1f, nullptr, W, 0.2f, 0.3f));
        ASSERT_NE(cone, nullptr);
        PhysicsJoint_GetFrameInFirstObject(cone, frame);
        // W takes the joint frame to the world and the inverse placement takes it on into the
        // owner's frame, so the transform applied first is the first argument. The local frame
        // must not show in the result.
        ExpectJointNear(frame, Matrix4::Multiply(W, RealTransform(box).InverseRigid()));
        ExpectJointNear(PhysicsJoint_GetPivotInWorld(pivot, cone), p);
    }
}

// The game's point-to-point creator returns null without logging, and two null objects count as
// the same one. The world's own creator logs an error for both cases, as the refusal test below
// checks.
TEST_F(PhysicsJointsTest, PointToPointRefusesOneObjectTwiceWithoutALine) {
    LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
    PhysicsObject* box = Box(2.0f, Matrix4::Identity());
    EXPECT_EQ(PhysicsShared_CreatePointToPointJoint(box, box, Vec3(1, 0, 0)), nullptr);
    EXPECT_EQ(PhysicsShared_CreatePointToPointJoint(nullptr, nullptr, Vec3(1, 0, 0)), nullptr);
    EXPECT_EQ(ConstraintCount(), 0);
    EXPECT_TRUE(log.Texts(LOG_ERROR).empty());
}

// ---------------------------------------------------------------------------
// Cone-twist

TEST_F(PhysicsJointsTest, ConeTwistWithoutSecondObjectHasTheWorldFrameInTheFixedBody) {
    const Matrix4 W = Placed(Matrix4::FromEulerAngles(0.2f, 0.4f, -1.1f), Vec3(2, 8, 1));
    PhysicsObject* box = Box(2.0f, Placed(Matrix4::RotationY(-0.6f), Vec3(2.5f, 7.5f, 1)),
                             Matrix4::FromTranslation(Vec3(0, 0.1f, 0)));
    // Three different values, so that exchanged arguments cannot go unnoticed.
    const float t = 0.25f, a = 0.5f, b = 0.75f;
    PhysicsJoint* joint = Keep(PhysicsShared_CreateConeTwistJoint(box, t, nullptr, W, a, b));
    ASSERT_NE(joint, nullptr);
    ASSERT_EQ(joint->m_constraint->getConstraintType(), CONETWIST_CONSTRAINT_TYPE);
    auto* cone = static_cast<btConeTwistConstraint*>(joint->m_constraint);
    EXPECT_EQ(&cone->getRigidBodyB(), PhysicsWorld::m_fixedBody);
    ExpectJointNear(TransformToMatrix(cone->getBFrame()), W);
    EXPECT_FLOAT_EQ(cone->getTwistSpan(), t);
    // The first swing argument ends up in the library's second span and the second in its first: a
    // = 0.5 is read back from getSwingSpan2, b = 0.75 from getSwingSpan1.
    EXPECT_FLOAT_EQ(cone->getSwingSpan1(), b); // crosswise
    EXPECT_FLOAT_EQ(cone->getSwingSpan2(), a);
    // The game's creator takes no softness, bias or relaxation, so these three values are the ones
    // it settles on by itself. Changing them changes how each joint made through it behaves at its
    // limits.
    EXPECT_FLOAT_EQ(cone->getLimitSoftness(), 0.5f);
    EXPECT_FLOAT_EQ(cone->getBiasFactor(), 0.0f);
    EXPECT_FLOAT_EQ(cone->getRelaxationFactor(), 1.0f);
    Matrix4 frame;
    // The absent side is the fixed body, so its frame is the world frame W unchanged. The check
    // after the steps expects the same, as that body does not move.
    ExpectJointNear(PhysicsJoint_GetFrameInSecondObject(joint, frame), W);

    // Stepped, the box swings on the joint but its frame origin stays put.
    Run(2.0f);
    Vec3 pivot;
    ExpectJointNear(PhysicsJoint_GetPivotInWorld(pivot, joint), W.GetTranslation(), 0.05f);
    ExpectJointNear(PhysicsJoint_GetFrameInSecondObject(joint, frame), W);
}

TEST_F(PhysicsJointsTest, ConeTwistFromParamsPassesEveryField) {
    PhysicsObject* a = Box(2.0f, Matrix4::FromTranslation(Vec3(0, 4, 0)));
    PhysicsObject* b = Box(2.0f, Matrix4::FromTranslation(Vec3(0, 6, 0)));
    // The frames are given per object here, not in the world. With the boxes at heights 4 and 6,
    // offsets of +1 and -1 both give the world point (0, 5, 0), so the joint starts out satisfied.
    PhysicsConeTwistJointParams params;
    params.m_objectA = a;
    params.m_frameA = Placed(Matrix4::RotationZ(1.0f), Vec3(0, 1, 0));
    params.m_objectB = b;
    params.m_frameB = Placed(Matrix4::RotationZ(1.0f), Vec3(0, -1, 0));
    params.m_twist = 0.1f;
    params.m_swing1 = 0.2f;
    params.m_swing2 = 0.3f;
    params.m_softness = 0.4f;
    params.m_bias = 0.5f;
    params.m_relaxation = 0.6f;
    PhysicsJoint* joint = Keep(PhysicsShared_CreateConeTwistJointFromParams(params));
    ASSERT_NE(joint, nullptr);
    auto* cone = static_cast<btConeTwistConstraint*>(joint->m_constraint);
    EXPECT_EQ(&cone->getRigidBodyA(), a->m_body);
    EXPECT_EQ(&cone->getRigidBodyB(), b->m_body);
    ExpectJointNear(TransformToMatrix(cone->getAFrame()), params.m_frameA);
    ExpectJointNear(TransformToMatrix(cone->getBFrame()), params.m_frameB);
    const float spans[] = {cone->getTwistSpan(),     cone->getSwingSpan1(), cone->getSwingSpan2(),
                           cone->getLimitSoftness(), cone->getBiasFactor(), cone->getRelaxationFactor()};
    // Follows the order of the getters above. The swings are crossed here as well, so m_swing1 =
    // 0.2 appears third and m_swing2 = 0.3 second.
    const float expected[] = {0.1f, 0.3f, 0.2f, 0.4f, 0.5f, 0.6f};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(spans[i], expected[i]) << i;
    EXPECT_EQ(joint->GetSecondObject(), b);
    // The linked bodies no longer collide with each other.
    EXPECT_FALSE(a->m_body->checkCollideWith(b->m_body));
}

// ---------------------------------------------------------------------------
// Refusals and neutral answers

TEST_F(PhysicsJointsTest, WorldCreatorsRefuseWithOneErrorLine) {
    PhysicsObject* box = Box(2.0f, Matrix4::Identity());
    PhysicsObject* gone = Box(2.0f, Matrix4::FromTranslation(Vec3(5, 0, 0)));
    // The pointer stays valid for the whole test because FreeDeletedObjects runs only in TearDown.
    // The creators must notice the deleted state themselves.
    PhysicsWorld::DeleteObject(gone); // queued, not yet freed
    const Matrix4 I = Matrix4::Identity();
    struct Case {
        const char* name;
        PhysicsObject* a;
        PhysicsObject* b;
        bool failAllocation;
        const char* message;
    };
    const Case cases[] = {
        {"no object", nullptr, nullptr, false, "needs at least one object"},
        {"same object", box, box, false, "to itself"},
        {"deleted object", box, gone, false, "no body or is deleted"},
        {"out of memory", box, nullptr, true, "out of physics memory"},
    };
    for (const Case& c : cases) {
        for (bool cone : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (cone ? " cone-twist" : " point-to-point"));
            // A new capture for each case, so the count of one covers that case alone.
            LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
            // The library's aligned hook answers null, as an exhausted heap would.
            if (c.failAllocation)
                btAlignedAllocSetCustomAligned([](size_t, int) -> void* { return nullptr; }, [](void*) {});
            // The allocation hook is global to the library, so it is replaced only around this one
            // call. Any other library allocation made meanwhile would get null as well.
            PhysicsJoint* joint = cone ? PhysicsWorld::CreateConeTwistJoint(c.a, I, c.b, I, 0, 0, 0, 0, 0, 0)
                                       : PhysicsWorld::CreatePointToPointJoint(Vec3(), Vec3(), c.a, c.b);
            // Must come before the checks, since an ASSERT that leaves the test early would keep
            // the failing hook in place for later tests.
            if (c.failAllocation) btAlignedAllocSetCustomAligned(nullptr, nullptr); // the heap hooks again
            EXPECT_EQ(Keep(joint), nullptr);
            const std::vector<std::string> errors = log.Texts(LOG_ERROR);
            // ASSERT, because the next line reads errors[0].
            ASSERT_EQ(errors.size(), size_t(1));
            EXPECT_NE(errors[0].find(c.message), std::string::npos) << errors[0];
        }
    }
    // The game's cone-twist creator passes two absent objects on.
    LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
    // Unlike the point-to-point creator, this one does not stop two null objects itself, so the
    // refusal comes from the world with its error line.
    EXPECT_EQ(Keep(PhysicsShared_CreateConeTwistJoint(nullptr, 0, nullptr, I, 0, 0)), nullptr);
    EXPECT_EQ(log.Texts(LOG_ERROR).size(), size_t(1));
    EXPECT_EQ(ConstraintCount(), 0);
}

// Neutral means the zero vector for the pivot and the identity for a frame, written over whatever
// the caller's variable held.
TEST_F(PhysicsJointsTest, QueriesGiveNeutralAnswersWhereTheyCannotPlaceTheJoint) {
    PhysicsObject* a = Box(0.0f, Matrix4::FromTranslation(Vec3(0, 1, 0)));
    PhysicsObject* b = Box(0.0f, Matrix4::FromTranslation(Vec3(0, 3, 0)));
    // The hinge below is built on this box and then handed to AddJoint, so the joint is an
    // ordinary registered one apart from its constraint kind.
    PhysicsObject* swinging = Box(2.0f, Matrix4::FromTranslation(Vec3(4, 3, 0)));
    // A kind the queries do not know, registered as the world would.
    auto* hinge = new (btAlignedAlloc(sizeof(btHingeConstraint), 16))
        btHingeConstraint(*swinging->m_body, btVector3(0, 0.5f, 0), btVector3(0, 0, 1));
    struct Case {
        const char* name;
        PhysicsJoint* joint;
        Matrix4 firstFrame;
    };
    // Lives on the stack and must not go through Keep, or TearDown would try to delete it.
    PhysicsJoint empty;
    // With two static bodies only the pivot query gives up. The first frame is still answered: the
    // point (0, 2, 0) seen from a body at height 1 is (0, 1, 0).
    const Case cases[] = {
        {"two static bodies", Keep(PhysicsShared_CreatePointToPointJoint(a, b, Vec3(0, 2, 0))),
         Matrix4::FromTranslation(Vec3(0, 1, 0))},
        {"other kind", Keep(PhysicsWorld::AddJoint(hinge, PhysicsWorld::m_world)), Matrix4::Identity()},
        {"no constraint", &empty, Matrix4::Identity()},
        {"no joint", nullptr, Matrix4::Identity()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vec3 pivot(7, 7, 7);
        EXPECT_EQ(PhysicsJoint_GetPivotInWorld(pivot, c.joint), Vec3());
        // Zero differs from the identity, so a frame left unwritten fails the comparison.
        Matrix4 frame = Matrix4::Zero();
        ExpectJointNear(PhysicsJoint_GetFrameInFirstObject(c.joint, frame), c.firstFrame);
    }
}

// ---------------------------------------------------------------------------
// Threads and deletion

struct StepProbe {
    // Carried through the step's void* context: the stepping thread writes the pivot, and the test
    // reads it only after Join. The nines show whether it was written at all.
    PhysicsJoint* joint = nullptr;
    Vec3 pivot{9, 9, 9};
};

// While a step is running, only the stepping thread may query. From another thread the queries
// leave their output untouched and the creators return null, which differs from the neutral
// answers, where the output is overwritten.
TEST_F(PhysicsJointsTest, QueriesAndCreatorsFromAnotherThreadDuringAStepChangeNothing) {
    PhysicsObject* box = Box(2.0f, Matrix4::FromTranslation(Vec3(0, 10, 0)));
    const Vec3 p(0, 10.5f, 0);
    PhysicsJoint* joint = Keep(PhysicsShared_CreatePointToPointJoint(box, nullptr, p));
    ASSERT_NE(joint, nullptr);

    StepProbe probe{joint};
    // From here until Join a step is under way on another thread. The probe is declared first so
    // that it outlives the step that writes to it.
    test::ParkedStep step(
        PhysicsWorld::kSubStep,
        [](void* context) {
            auto* self = static_cast<StepProbe*>(context);
            PhysicsJoint_GetPivotInWorld(self->pivot, self->joint); // the stepping thread is served
        },
        &probe);
    Vec3 pivot(9, 9, 9);
    // Still the caller's nines: a refused query hands back the variable as it was, not zero.
    EXPECT_EQ(PhysicsJoint_GetPivotInWorld(pivot, joint), Vec3(9, 9, 9));
    Matrix4 frame = Matrix4::Zero();
    // Both queries have the same signature, so one loop can call them through a function pointer.
    for (auto query : {PhysicsJoint_GetFrameInFirstObject, PhysicsJoint_GetFrameInSecondObject})
        EXPECT_EQ(query(joint, frame), Matrix4::Zero());
    EXPECT_EQ(PhysicsShared_CreatePointToPointJoint(box, nullptr, p), nullptr);
    EXPECT_EQ(PhysicsShared_CreateConeTwistJoint(box, 0, nullptr, Matrix4::Identity(), 0, 0), nullptr);
    EXPECT_EQ(ConstraintCount(), 1);
    step.Join();

    // Safe to read only now, as Join has ended the stepping thread's use of the probe.
    ExpectJointNear(probe.pivot, p);
    ExpectJointNear(PhysicsJoint_GetPivotInWorld(pivot, joint), p, 0.01f);
}

// Logs when the constraint and the bodies' motion states (destroyed with
// their objects) go.
std::vector<std::string> g_destroyed;

// Adds nothing but a destructor that records the moment of freeing. It is virtual, so it runs when
// the constraint is destroyed through a base pointer.
struct LoggedPointToPoint : btPoint2PointConstraint {
    using btPoint2PointConstraint::btPoint2PointConstraint;
    ~LoggedPointToPoint() override { g_destroyed.push_back("joint"); }
};

// Stands in for the object in the log, as an object has no destructor the test could hook into.
struct LoggedMotionState : PhysicsMotionState {
    using PhysicsMotionState::PhysicsMotionState;
    ~LoggedMotionState() override { g_destroyed.push_back("object"); }
};

TEST_F(PhysicsJointsTest, DeletedJointLeavesAtOnceAndIsFreedBeforeItsObjects) {
    // The log is a global shared by the whole test program, so entries from an earlier run are
    // dropped first.
    g_destroyed.clear();
    const btTransform at(btQuaternion::getIdentity(), btVector3(0, 5, 0));
    // The box is placed by the state it is given, at (0, 5, 0); the identity matrices are not
    // used.
    PhysicsObject* a = Box(2.0f, Matrix4::Identity(), Matrix4::Identity(), new LoggedMotionState(at));
    PhysicsObject* b = Box(2.0f, Matrix4::Identity(), Matrix4::Identity(), new LoggedMotionState(at));
    auto* constraint = new (btAlignedAlloc(sizeof(LoggedPointToPoint), 16))
        LoggedPointToPoint(*a->m_body, *b->m_body, btVector3(0, 0.5f, 0), btVector3(0, -0.5f, 0));
    // Not passed to Keep, because the test frees this joint itself before TearDown.
    PhysicsJoint* joint = PhysicsWorld::AddJoint(constraint, PhysicsWorld::m_world);
    ASSERT_NE(joint, nullptr);
    ASSERT_EQ(ConstraintCount(), 1);

    // Owners delete together: the objects may be queued first.
    PhysicsWorld::DeleteObject(a);
    // Deleting `a` has already removed the joint that holds it, as the next test shows. This call
    // and the one after it therefore meet a removed joint, and the queue still holds it once.
    PhysicsWorld::DeleteJoint(joint);
    PhysicsWorld::DeleteJoint(joint); // a second delete is ignored
    PhysicsWorld::DeleteObject(b);
    EXPECT_EQ(joint->m_removed, 1);
    EXPECT_EQ(ConstraintCount(), 0);
    EXPECT_EQ(PhysicsWorld::m_deletedJoints.Count(), 1u);
    // The library keeps a list of constraints on each body; an entry left there would point at the
    // joint after it is freed.
    EXPECT_EQ(a->m_body->getNumConstraintRefs(), 0);
    EXPECT_TRUE(g_destroyed.empty());

    PhysicsWorld::FreeDeletedObjects();
    // The joint goes first although `a` was deleted before any DeleteJoint call. A constraint
    // refers to both of its bodies, so these must outlive it.
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"joint", "object", "object"}));
}

// Deleting an object that a joint still holds deletes the joint first, with
// one WARNING line each; joints of other objects stay. The solver then never
// reaches the freed body.
TEST_F(PhysicsJointsTest, DeletingAHeldObjectDeletesTheJointsHoldingIt) {
    PhysicsObject* a = Box(2.0f, Matrix4::FromTranslation(Vec3(0, 5, 0)));
    PhysicsObject* b = Box(2.0f, Matrix4::FromTranslation(Vec3(0, 6, 0)));
    // This joint and the next are deleted and freed within the test, so only the third is handed
    // to Keep. Between them they hold `a` once as the first object and once as the second.
    PhysicsJoint* between = PhysicsShared_CreatePointToPointJoint(a, b, Vec3(0, 5.5f, 0));
    PhysicsJoint* toWorld = PhysicsShared_CreatePointToPointJoint(nullptr, a, Vec3(0, 4.5f, 0));
    PhysicsJoint* kept = Keep(PhysicsShared_CreatePointToPointJoint(b, nullptr, Vec3(0, 6.5f, 0)));
    ASSERT_TRUE(between && toWorld && kept);
    ASSERT_EQ(ConstraintCount(), 3);

    LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
    PhysicsWorld::DeleteObject(a);
    const std::string line = "PhysicsWorld: object " + std::to_string(a->m_id) +
                             " deleted while a joint holds it; the joint is deleted with it";
    // The line names the object and not the joint, so two joints give the same text twice.
    EXPECT_EQ(log.Count(LOG_WARNING, line), 2);
    EXPECT_EQ(between->m_removed, 1);
    EXPECT_EQ(toWorld->m_removed, 1);
    EXPECT_EQ(kept->m_removed, 0);
    EXPECT_EQ(ConstraintCount(), 1);
    EXPECT_EQ(PhysicsWorld::m_deletedJoints.Count(), 2u);
    // The pointer can still be used here because the joint is only queued. After
    // FreeDeletedObjects below, the same call would touch freed memory.
    PhysicsWorld::DeleteJoint(between); // the owner's own delete, later in the frame, is ignored
    EXPECT_EQ(PhysicsWorld::m_deletedJoints.Count(), 2u);

    PhysicsWorld::FreeDeletedObjects();
    // Sixteen steps with `b` still on its joint; a leftover link to the freed object would be met
    // by the solver here.
    Run(0.25f);
    EXPECT_EQ(ConstraintCount(), 1);
}

TEST_F(PhysicsJointsTest, ResetReportsAJointLeftInTheWorld) {
    PhysicsObject* box = Box(2.0f, Matrix4::Identity());
    // Kept out of the fixture's list, since the test deletes it by hand after the reset.
    PhysicsJoint* joint = PhysicsShared_CreatePointToPointJoint(box, nullptr, Vec3(0, 1, 0));
    ASSERT_NE(joint, nullptr);
    LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
    // Takes the world away while the joint is still registered. The joint and the object
    // themselves survive, so their owners can still delete them.
    PhysicsWorld::Reset();
    const std::vector<std::string> errors = log.Texts(LOG_ERROR);
    ASSERT_EQ(errors.size(), size_t(1));
    EXPECT_NE(errors[0].find("1 joints still in the world"), std::string::npos) << errors[0];
    // The owners' late deletes free the joint, then the object, without a world.
    PhysicsWorld::DeleteJoint(joint);
    PhysicsWorld::DeleteObject(box);
    PhysicsWorld::FreeDeletedObjects();
}

} // namespace
