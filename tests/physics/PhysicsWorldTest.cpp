// The physics world: the fixed step and its counters, the velocity clamp,
// render interpolation, contact delivery, deferred deletion, the thread guard
// with a real worker stepping, Reset and Init.
#include "physics/PhysicsWorld.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "core/Cvar.h"
#include "core/Log.h"
#include "script/ScriptServer.h"
#include "physics/PhysicsDynamicsWorld.h"
#include "physics/PhysicsHooks.h"
#include "physics/PhysicsMemory.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShapes.h"
#include "platform/os/Thread.h"
#include "tests/physics/PhysicsTestSupport.h"
#include "tests/support/LogCapture.h"

using namespace kyv;
using kyv::test::ParkedStep;

namespace {

// Gives these tests a suite name of their own over the shared fixture; the two suites further down
// that use plain TEST do without it because one brings the world up itself and the other needs
// none.
class PhysicsWorldTest : public kyv::test::PhysicsWorldFixture {};

// What the contact hooks saw in one sub-step.
struct Delivery {
    // Taken from m_previousStepCounter at the moment of the call, so deliveries from successive
    // sub-steps carry successive numbers.
    uint32_t stepCounter = 0;
    bool recordsNull = true;
    uint32_t count = 0;
    uint32_t id0 = 0, id1 = 0;
    uint32_t pointCount = 0;
    // Starts at zero and only grows, so penetrating points do not show: distances of -0.01 and
    // -0.02 both leave it at 0.
    float maxDistance = 0.0f;
};

// The hooks capture nothing, so what they see has to live at namespace scope. It carries over from
// test to test until RecordingHooks clears it.
std::vector<Delivery> g_contacts;
std::vector<Delivery> g_triggers;
int g_preSteps = 0;
int g_postSteps = 0;

// Reduces one hook call to plain values while the records are at hand, so the tests can check them
// after Step has returned. Only the first record is described in detail; count tells whether there
// were more.
Delivery Describe(const PhysicsContact* records, uint32_t count) {
    Delivery d;
    d.stepCounter = PhysicsWorld::m_previousStepCounter;
    d.recordsNull = records == nullptr;
    d.count = count;
    if (records && count > 0) {
        d.id0 = records[0].objects[0]->m_id;
        d.id1 = records[0].objects[1]->m_id;
        d.pointCount = records[0].pointCount;
        // Bounded by kMaxPoints as well as by pointCount, so a wrong count makes the test fail on
        // its own check and does not read past the points.
        for (uint32_t i = 0; i < records[0].pointCount && i < PhysicsContact::kMaxPoints; ++i)
            d.maxDistance = std::max(d.maxDistance, records[0].points[i].distance);
    }
    return d;
}

// Clears the earlier recordings and builds the hooks, but does not install them; the caller passes
// the result to SetPhysicsHooks. Tests with several rows call it again for each row, so that sizes
// and indices start from zero.
PhysicsHooks RecordingHooks() {
    g_contacts.clear();
    g_triggers.clear();
    g_preSteps = 0;
    g_postSteps = 0;
    PhysicsHooks hooks;
    hooks.preStep = [](float) { ++g_preSteps; };
    hooks.postStep = [](float) { ++g_postSteps; };
    hooks.contactPairsUpdate = [](const PhysicsContact* r, uint32_t n) { g_contacts.push_back(Describe(r, n)); };
    hooks.contactPairsAddManifolds = [](const PhysicsContact* r, uint32_t n) { g_triggers.push_back(Describe(r, n)); };
    return hooks;
}

// The translation is held in row 3 of the matrix, not in column 3.
Vec3 Origin(const Matrix4& m) { return Vec3{m.m[3][0], m.m[3][1], m.m[3][2]}; }

// The rows are consecutive frames of one world and share its accumulator, so their order matters.
// With a sub-step of 1/64 s (0.015625), the first frame leaves 0.01 / 0.015625 = 0.64 of a
// sub-step, the second leaves 0.004375 / 0.015625 = 0.28, and one full second is exactly 64
// sub-steps, which leaves the fraction as it was.
TEST_F(PhysicsWorldTest, FrameTimeIsCutIntoFixedSubStepsWithoutUpperBound) {
    SetPhysicsHooks(RecordingHooks());
    struct Row {
        float frameTime;
        int subSteps;   // pre-step hooks run by this Step
        float fraction; // m_interpolationFraction afterwards
    };
    const Row rows[] = {
        {0.01f, 0, 0.64f},  // accumulates without stepping
        {0.01f, 1, 0.28f},  // 0.02 holds one sub-step, 0.004375 s remain
        {1.0f, 64, 0.28f},  // a long frame runs every sub-step it holds
        {0.0f, 0, 0.28f},
    };
    // The step counter of a fresh world starts at 1, not 0.
    uint32_t expectedCounter = 1;
    int lastCount = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "frame " << row.frameTime);
        // The hook counts run on over all rows, so the sub-steps of this frame are the difference.
        const int before = g_preSteps;
        PhysicsWorld::Step(row.frameTime);
        EXPECT_EQ(g_preSteps - before, row.subSteps);
        EXPECT_EQ(g_postSteps, g_preSteps);
        EXPECT_NEAR(PhysicsWorld::m_interpolationFraction, row.fraction, 1e-4f);
        expectedCounter += uint32_t(row.subSteps);
        EXPECT_EQ(PhysicsWorld::m_stepCounter, expectedCounter);
        // A frame without a sub-step leaves the count of the last one.
        if (row.subSteps > 0) lastCount = row.subSteps;
        EXPECT_EQ(PhysicsWorld::m_subStepCount, lastCount);
        if (row.subSteps > 0) {
            EXPECT_EQ(PhysicsWorld::m_previousStepCounter, expectedCounter - 1);
        }
        // One delivery of each kind per sub-step.
        EXPECT_EQ(int(g_contacts.size()), g_preSteps);
        EXPECT_EQ(int(g_triggers.size()), g_preSteps);
        // Once Step returns, the guard state must be released again: the flag is down, and a
        // thread id of 0 stands for no stepping thread.
        EXPECT_FALSE(PhysicsWorld::m_simulating.load());
        EXPECT_EQ(PhysicsWorld::m_stepThread.load(), 0u);
    }
}

// Adding one to 0xFFFFFFFF would give 0, so the counter goes on to 1. The previous counter
// therefore cannot be computed as the counter minus one; after the wrap it still holds 0xFFFFFFFF.
TEST_F(PhysicsWorldTest, StepCounterSkipsZeroWhenItWraps) {
    PhysicsWorld::m_stepCounter = 0xFFFFFFFFu;
    PhysicsWorld::Step(PhysicsWorld::kSubStep);
    EXPECT_EQ(PhysicsWorld::m_previousStepCounter, 0xFFFFFFFFu);
    EXPECT_EQ(PhysicsWorld::m_stepCounter, 1u);
    PhysicsWorld::Step(PhysicsWorld::kSubStep);
    EXPECT_EQ(PhysicsWorld::m_previousStepCounter, 1u);
    EXPECT_EQ(PhysicsWorld::m_stepCounter, 2u);
}

// The clamp works on the length of the velocity and has to scale the whole vector, which is why
// both speed and direction are checked. The 800 row shows that slower bodies are left alone: a
// small fall speed d at right angles adds only about d * d / 1600 to the length, well inside the
// tolerance.
TEST_F(PhysicsWorldTest, LinearSpeedIsClampedTo900AfterEverySubStep) {
    struct Row {
        Vec3 velocity;
        float expectedSpeed;
    };
    const Row rows[] = {
        {Vec3{1000.0f, 0.0f, 0.0f}, 900.0f},
        {Vec3{0.0f, 0.0f, -5000.0f}, 900.0f},
        {Vec3{800.0f, 0.0f, 0.0f}, 800.0f}, // below the limit: only gravity acts
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "velocity " << row.velocity.x << ", " << row.velocity.z);
        PhysicsObject* box = AddBox(Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.5f, 0.5f, 0.5f}, 1.0f);
        ASSERT_NE(box, nullptr);
        box->m_body->setLinearVelocity(btVector3(row.velocity.x, row.velocity.y, row.velocity.z));
        // Damping would take speed off during the sub-step, and the 800 row could then no longer
        // expect 800.
        box->m_body->setDamping(0.0f, 0.0f);
        PhysicsWorld::Step(PhysicsWorld::kSubStep);
        const btVector3 v = box->m_body->getLinearVelocity();
        EXPECT_NEAR(v.length(), row.expectedSpeed, 0.01f);
        // The direction is kept (gravity added one sub-step of fall).
        const btVector3 dir(row.velocity.x, row.velocity.y, row.velocity.z);
        EXPECT_GT(v.normalized().dot(dir.normalized()), 0.9999f);
        // DeleteObject only queues the record, and FreeDeletedObjects releases it. Both run here
        // so that the next row can put its box in the same place without a collision.
        PhysicsWorld::DeleteObject(box);
        PhysicsWorld::FreeDeletedObjects();
    }
}

TEST_F(PhysicsWorldTest, RenderTransformIsInterpolatedEvenWithoutASubStep) {
    PhysicsObject* box = AddBox(Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.5f, 0.5f, 0.5f}, 1.0f);
    ASSERT_NE(box, nullptr);
    // Without gravity the box moves along x alone, so y should be the same in the render transform
    // and in the current state.
    box->m_body->setGravity(btVector3(0, 0, 0));
    box->m_body->setDamping(0.0f, 0.0f);
    box->m_body->setLinearVelocity(btVector3(64.0f, 0.0f, 0.0f)); // one unit per sub-step
    box->m_body->setActivationState(DISABLE_DEACTIVATION);
    auto* state = static_cast<PhysicsMotionState*>(box->m_body->getMotionState());

    struct Row {
        float frameTime;
        float fraction;
    };
    // The first frame runs two sub-steps and keeps 0.5. The second raises that to 0.75 without
    // stepping. The third reaches 1.0, which runs one more sub-step and leaves 0. These fractions
    // are exact in binary, so the last sum does not fall just short of a sub-step.
    const Row rows[] = {
        {PhysicsWorld::kSubStep * 2.5f, 0.5f},
        {PhysicsWorld::kSubStep * 0.25f, 0.75f}, // no sub-step: the same states, a grown fraction
        {PhysicsWorld::kSubStep * 0.25f, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "fraction " << row.fraction);
        PhysicsWorld::Step(row.frameTime);
        ASSERT_NEAR(PhysicsWorld::m_interpolationFraction, row.fraction, 1e-5f);
        const float previous = state->m_previous.getOrigin().x();
        const float current = state->m_current.getOrigin().x();
        // The two states must stay one sub-step apart, here one unit, even after a frame that ran
        // none; otherwise the growing fraction would have nothing to move along.
        EXPECT_NEAR(current - previous, 1.0f, 1e-4f);
        const Vec3 render = Origin(box->m_renderTransform);
        // Starting from x = 0, the first frame ends with the states at 1 and 2 and renders 1.5,
        // the second renders 1.75, and the third has the states at 2 and 3 and renders 2.0, so the
        // motion runs on evenly over the sub-step.
        EXPECT_NEAR(render.x, previous + row.fraction * (current - previous), 1e-4f);
        EXPECT_NEAR(render.y, state->m_current.getOrigin().y(), 1e-4f);
        // Column 3 must stay that of an affine matrix: 0 beside the axes and 1 beside the
        // translation.
        EXPECT_FLOAT_EQ(box->m_renderTransform.m[0][3], 0.0f);
        EXPECT_FLOAT_EQ(box->m_renderTransform.m[3][3], 1.0f);
    }
}

TEST_F(PhysicsWorldTest, TouchingPairIsDeliveredOncePerSubStepWithTheLowerIdFirst) {
    PhysicsObject* ground = AddBox(Vec3{0.0f, -1.0f, 0.0f}, Vec3{10.0f, 1.0f, 10.0f}, 0.0f);
    // The ground's top lies at y = 0 and the box's underside at -0.01, so the pair touches from
    // the first sub-step and all eight deliveries can be expected to hold a record.
    PhysicsObject* box = AddBox(Vec3{0.0f, 0.49f, 0.0f}, Vec3{0.5f, 0.5f, 0.5f}, 1.0f);
    ASSERT_NE(ground, nullptr);
    ASSERT_NE(box, nullptr);
    SetPhysicsHooks(RecordingHooks());
    PhysicsWorld::Step(PhysicsWorld::kSubStep * 8);
    ASSERT_EQ(g_contacts.size(), 8u);
    // Takes the first number as it comes and checks only that each later delivery follows by one,
    // which would expose a skipped or doubled sub-step.
    uint32_t step = g_contacts.front().stepCounter;
    for (const Delivery& d : g_contacts) {
        EXPECT_EQ(d.stepCounter, step++);
        ASSERT_EQ(d.count, 1u);
        EXPECT_EQ(d.id0, std::min(ground->m_id, box->m_id));
        EXPECT_EQ(d.id1, std::max(ground->m_id, box->m_id));
        EXPECT_GE(d.pointCount, 1u);
        EXPECT_LE(d.pointCount, PhysicsContact::kMaxPoints);
        EXPECT_LE(d.maxDistance, PhysicsWorld::kContactMaxDistance);
    }
    // The trigger hook is called even when there is nothing to report, with a null pointer and a
    // count of 0, so a hook must check before it reads a record.
    for (const Delivery& d : g_triggers) {
        EXPECT_TRUE(d.recordsNull);
        EXPECT_EQ(d.count, 0u);
    }
    // The maps are empty between sub-steps.
    EXPECT_EQ(PhysicsWorld::m_contacts.Count(), 0);
}

// One trigger in the pair is enough, whether it is the static or the moving body. The pair must
// then be missing from the ordinary contacts altogether, not be reported in both places.
TEST_F(PhysicsWorldTest, PairWithATriggerIsDeliveredOnlyAmongTriggerRecords) {
    struct Row {
        const char* name;
        bool groundTrigger;
        bool boxTrigger;
    };
    const Row rows[] = {{"dynamic trigger", false, true}, {"static trigger", true, false}, {"both", true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PhysicsObject* ground = AddBox(Vec3{0.0f, -1.0f, 0.0f}, Vec3{10.0f, 1.0f, 10.0f}, 0.0f);
        PhysicsObject* box = AddBox(Vec3{0.0f, 0.45f, 0.0f}, Vec3{0.5f, 0.5f, 0.5f}, 1.0f);
        ASSERT_NE(ground, nullptr);
        ASSERT_NE(box, nullptr);
        // The bodies become triggers before the first step, so no sub-step sees them as an
        // ordinary pair.
        if (row.groundTrigger) ground->MakeTrigger();
        if (row.boxTrigger) box->MakeTrigger();
        SetPhysicsHooks(RecordingHooks());
        PhysicsWorld::Step(PhysicsWorld::kSubStep * 4);
        ASSERT_EQ(g_triggers.size(), 4u);
        int withTrigger = 0;
        // One index serves both lists because each hook runs once per sub-step, so entry i of
        // either list belongs to the same sub-step. The pair has to appear in at least one of the
        // four, not in each.
        for (size_t i = 0; i < g_triggers.size(); ++i) {
            EXPECT_TRUE(g_contacts[i].recordsNull);
            EXPECT_EQ(g_contacts[i].count, 0u);
            if (g_triggers[i].count == 1) ++withTrigger;
        }
        EXPECT_GT(withTrigger, 0);
        SetPhysicsHooks({});
        PhysicsWorld::DeleteObject(ground);
        PhysicsWorld::DeleteObject(box);
        PhysicsWorld::FreeDeletedObjects();
    }
}

// Rewrites every point of every manifold after the library step, before the
// world gathers contacts.
float g_pointDistance = 0.0f;
// Or-ed into the flags a point already has, so a value of 0 leaves old marks in place instead of
// clearing them.
int g_pointFlags = 0;

// Installed as the post-step hook. It overwrites the distance the collision code measured, so a
// test can put a point exactly on either side of the limit, which placing the bodies could not do
// reliably.
void RewritePoints(float) {
    auto* dispatcher = static_cast<btCollisionDispatcher*>(PhysicsWorld::m_world->getDispatcher());
    for (int i = 0; i < dispatcher->getNumManifolds(); ++i) {
        btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        for (int p = 0; p < manifold->getNumContacts(); ++p) {
            manifold->getContactPoint(p).m_distance1 = g_pointDistance;
            manifold->getContactPoint(p).m_contactPointFlags |= g_pointFlags;
        }
    }
}

TEST_F(PhysicsWorldTest, OnlyNearUnmarkedPointsMakeARecord) {
    struct Row {
        const char* name;
        float distance;
        int flags;
        bool record;
    };
    // The limit itself still counts: 0.04 makes a record and 0.0401 does not. The marked point
    // lies at -0.01, which would pass on distance, so only its flag can be what rejects it.
    const Row rows[] = {
        {"touching", 0.0f, 0, true},
        {"at the limit", 0.04f, 0, true},
        {"beyond the limit", 0.0401f, 0, false},
        {"bottom-out mark", -0.01f, PhysicsWorld::kContactFlagBottomOut, false},
    };
    PhysicsObject* ground = AddBox(Vec3{0.0f, -1.0f, 0.0f}, Vec3{10.0f, 1.0f, 10.0f}, 0.0f);
    PhysicsObject* box = AddBox(Vec3{0.0f, 0.49f, 0.0f}, Vec3{0.5f, 0.5f, 0.5f}, 1.0f);
    ASSERT_NE(ground, nullptr);
    ASSERT_NE(box, nullptr);
    PhysicsWorld::Step(PhysicsWorld::kSubStep * 2); // the pair has its manifold
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PhysicsHooks hooks = RecordingHooks();
        // Takes the place of the counting post-step hook, so g_postSteps stays at 0 in this test.
        hooks.postStep = &RewritePoints;
        g_pointDistance = row.distance;
        g_pointFlags = row.flags;
        SetPhysicsHooks(hooks);
        PhysicsWorld::Step(PhysicsWorld::kSubStep);
        ASSERT_EQ(g_contacts.size(), 1u);
        EXPECT_EQ(g_contacts[0].count, row.record ? 1u : 0u);
        EXPECT_EQ(g_contacts[0].recordsNull, !row.record);
        if (row.record) {
            EXPECT_FLOAT_EQ(g_contacts[0].maxDistance, row.distance);
        }
        // Clear the marks again for the next row.
        g_pointFlags = 0;
        SetPhysicsHooks({});
        // Manifolds and their points persist from one sub-step to the next, and so would a mark
        // set by the hook. Without this a row placed after the marked one would inherit its flag.
        auto* dispatcher = static_cast<btCollisionDispatcher*>(PhysicsWorld::m_world->getDispatcher());
        for (int i = 0; i < dispatcher->getNumManifolds(); ++i) {
            btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
            for (int p = 0; p < manifold->getNumContacts(); ++p) manifold->getContactPoint(p).m_contactPointFlags = 0;
        }
    }
}

// At namespace scope because the pre-step hook that deletes it captures nothing.
PhysicsObject* g_victim = nullptr;

TEST_F(PhysicsWorldTest, ObjectDeletedDuringAStepWaitsForFreeDeletedObjects) {
    PhysicsObject* keep = AddBox(Vec3{5.0f, 0.0f, 0.0f}, Vec3{0.5f, 0.5f, 0.5f}, 1.0f);
    g_victim = AddBox(Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.5f, 0.5f, 0.5f}, 1.0f);
    ASSERT_NE(keep, nullptr);
    ASSERT_NE(g_victim, nullptr);
    // A first step with no deletion gives the baseline: both boxes on the active list and a known
    // number of collision objects.
    PhysicsWorld::Step(PhysicsWorld::kSubStep);
    ASSERT_EQ(PhysicsWorld::m_activeObjects.Count(), 2u);
    const int objectsBefore = PhysicsWorld::m_world->getNumCollisionObjects();

    PhysicsHooks hooks;
    // The pre-step hook runs inside Step, so this is a deletion in the middle of a step. The
    // second call must not queue the record twice, or it would later be freed twice; the queue
    // length of 1 checked below covers that.
    hooks.preStep = [](float) {
        PhysicsWorld::DeleteObject(g_victim);
        PhysicsWorld::DeleteObject(g_victim); // a second delete changes nothing
    };
    SetPhysicsHooks(hooks);
    PhysicsWorld::Step(PhysicsWorld::kSubStep);
    SetPhysicsHooks({});

    // Out of the simulation at once, the record still allocated and readable.
    EXPECT_EQ(PhysicsWorld::m_world->getNumCollisionObjects(), objectsBefore - 1);
    EXPECT_EQ(g_victim->m_removed, 1);
    ASSERT_EQ(PhysicsWorld::m_deletedObjects.Count(), 1u);
    EXPECT_EQ(PhysicsWorld::m_deletedObjects[0], g_victim);
    ASSERT_EQ(PhysicsWorld::m_activeObjects.Count(), 1u);
    EXPECT_EQ(PhysicsWorld::m_activeObjects[0], keep);

    PhysicsWorld::FreeDeletedObjects();
    EXPECT_EQ(PhysicsWorld::m_deletedObjects.Count(), 0u);
    // The freed record is the next one handed out.
    void* record = PhysicsWorld::AllocateObject();
    EXPECT_EQ(record, static_cast<void*>(g_victim));
    // AllocateObject gave out raw memory in which no object was built, so it goes straight back to
    // the pool and not through DeleteObject.
    PhysicsWorld::m_objectPool.Free(record);
    g_victim = nullptr;
}

TEST_F(PhysicsWorldTest, DeactivateAllBodiesSendsOnlyMovableBodiesToSleep) {
    struct Row {
        const char* name;
        float mass;
        int stateBefore;
        bool kinematic;
        int stateAfter;
    };
    // Only the first row may change. The two special states must survive because they are settings
    // rather than signs of activity, and kinematic and static bodies are skipped even though they
    // are marked active.
    const Row rows[] = {
        {"awake dynamic", 1.0f, ACTIVE_TAG, false, WANTS_DEACTIVATION},
        {"never deactivate", 1.0f, DISABLE_DEACTIVATION, false, DISABLE_DEACTIVATION},
        {"simulation disabled", 1.0f, DISABLE_SIMULATION, false, DISABLE_SIMULATION},
        {"kinematic", 1.0f, ACTIVE_TAG, true, ACTIVE_TAG},
        {"static", 0.0f, ACTIVE_TAG, false, ACTIVE_TAG},
    };
    std::vector<PhysicsObject*> objects;
    float x = 0.0f;
    for (const Row& row : rows) {
        PhysicsObject* object = AddBox(Vec3{x, 0.0f, 0.0f}, Vec3{0.5f, 0.5f, 0.5f}, row.mass);
        ASSERT_NE(object, nullptr);
        if (row.kinematic) object->SetKinematic(true);
        // Bullet's setActivationState does not replace DISABLE_DEACTIVATION or DISABLE_SIMULATION,
        // so the state is forced. It comes after SetKinematic, so that the row's value is the one
        // in place when DeactivateAllBodies runs.
        object->m_body->forceActivationState(row.stateBefore);
        objects.push_back(object);
        x += 5.0f;
    }
    PhysicsWorld::DeactivateAllBodies();
    for (size_t i = 0; i < objects.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(objects[i]->m_body->getActivationState(), rows[i].stateAfter);
    }
}

TEST_F(PhysicsWorldTest, ResetTwiceIsHarmlessAndANewWorldSteps) {
    PhysicsObject* box = AddBox(Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.5f, 0.5f, 0.5f}, 1.0f);
    ASSERT_NE(box, nullptr);
    // A value other than zero, so that the check after Reset can tell a cleared mask from one that
    // was never touched.
    PhysicsWorld::m_groupMasks[3] = 7;
    // Left in the queue on purpose, without FreeDeletedObjects, so Reset has to empty the queue
    // itself.
    PhysicsWorld::DeleteObject(box);
    PhysicsWorld::Reset();
    EXPECT_EQ(PhysicsWorld::m_world, nullptr);
    EXPECT_EQ(PhysicsWorld::m_deletedObjects.Count(), 0u);
    EXPECT_EQ(PhysicsWorld::m_groupMasks[3], 0u);
    EXPECT_EQ(PhysicsWorld::m_activeObjects.Count(), 0u);
    // The second call finds no world and must cope with the null pointer.
    PhysicsWorld::Reset();
    EXPECT_EQ(PhysicsWorld::m_world, nullptr);

    // Reset leaves no world behind, so one has to be created before the next Step. The counter
    // starts again at 1 with it.
    ASSERT_TRUE(PhysicsWorld::CreateWorld(BoundingBox{Vec3{-10, -10, -10}, Vec3{10, 10, 10}}, 0.0f));
    EXPECT_EQ(PhysicsWorld::m_stepCounter, 1u);
    PhysicsWorld::Step(PhysicsWorld::kSubStep);
    EXPECT_EQ(PhysicsWorld::m_stepCounter, 2u);
}

// Filled in on the worker and read on the test thread, hence the atomics. Both start at the
// opposite of the expected result, so the test also fails if the callback never runs.
struct GuardSeen {
    std::atomic<bool> allowedInside{false};
    std::atomic<bool> createdInside{true};
};

// Runs on the worker inside its step. It shows that two rules differ: the stepping thread passes
// IsCallAllowed, yet CreateRigidBody still returns null for it. The shape stays with the caller,
// who deletes it after any body that uses it.
void CheckInsideStep(void* context) {
    auto* seen = static_cast<GuardSeen*>(context);
    seen->allowedInside = PhysicsWorld::IsCallAllowed();
    auto* shape = new btSphereShape(1.0f);
    btRigidBody* body = PhysicsWorld::CreateRigidBody(nullptr, nullptr, shape, 0.0f);
    seen->createdInside = body != nullptr;
    delete body;
    delete shape;
}

TEST_F(PhysicsWorldTest, GuardRefusesOtherThreadsOnlyWhileAWorkerSteps) {
    ASSERT_TRUE(PhysicsWorld::IsCallAllowed());
    GuardSeen seen;
    {
        // Holds a worker inside its step while this block runs, so the checks below meet a step
        // that is really in progress and do not depend on timing.
        ParkedStep step(PhysicsWorld::kSubStep, &CheckInsideStep, &seen);
        EXPECT_TRUE(PhysicsWorld::m_simulating.load());
        EXPECT_EQ(PhysicsWorld::m_stepThread.load(), step.WorkerThreadId());
        EXPECT_NE(step.WorkerThreadId(), os::KernelThreadId());
        EXPECT_FALSE(PhysicsWorld::IsCallAllowed());
        auto* shape = new btSphereShape(1.0f);
        EXPECT_EQ(PhysicsWorld::CreateRigidBody(nullptr, nullptr, shape, 0.0f), nullptr);
        delete shape;
        // Lets the worker finish. What it recorded, and the released guard state, may be checked
        // only after this.
        step.Join();
    }
    EXPECT_TRUE(seen.allowedInside.load());
    EXPECT_FALSE(seen.createdInside.load()); // creation refuses any caller during a step
    EXPECT_FALSE(PhysicsWorld::m_simulating.load());
    EXPECT_EQ(PhysicsWorld::m_stepThread.load(), 0u);
    EXPECT_TRUE(PhysicsWorld::IsCallAllowed());
}

// Init must treat a failing start-up script as an error to log, not as a reason to fail. The log
// capture is set up first so that it sees the message, and the count of 1 rules out a second
// report of the same failure.
TEST(PhysicsWorldInitTest, FailingStartUpScriptIsLoggedAndInitSucceeds) {
    test::LogCapture log(LOG_ALL, test::LogCapture::Dispatcher::Create);
    ScriptServer& scripts = GetScriptServer();
    // The script server is shared by the whole process, so the test shuts it down at the end only
    // if it was not running before.
    const bool wasStarted = scripts.IsStarted();
    ASSERT_TRUE(scripts.Init());
    EXPECT_TRUE(PhysicsWorld::Init());
    const std::string message = scripts.GetLastMessage();
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(log.Count(LOG_ERROR, message), 1);
    PhysicsWorld::Shutdown();
    if (!wasStarted) scripts.Shutdown();
}

// The guard stores 0 for no stepping thread and compares ids to recognise the stepping one. A
// thread with id 0, or two live threads with the same id, would break it.
TEST(PhysicsWorldThreadIdTest, KernelThreadIdIsStablePerThreadAndNeverZero) {
    const uint32_t mine = os::KernelThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(os::KernelThreadId(), mine);
    uint32_t other = 0;
    // The join makes the worker's write to other visible before it is read below.
    std::thread([&other] { other = os::KernelThreadId(); }).join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);
}

TEST_F(PhysicsWorldTest, CompoundPairsGetTheEngineCompoundAlgorithmInEitherOrder) {
    struct Row {
        const char* name;
        bool compoundFirst; // the earlier body is proxy 0 of the pair
    };
    const Row rows[] = {{"compound first", true}, {"compound second", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Builds a falling compound with a single box child that reaches 0.05 into the ground. A
        // refused body gives null, which the asserts below catch.
        auto addCompound = [] {
            auto* compound = new btCompoundShape();
            compound->addChildShape(btTransform::getIdentity(), new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)));
            auto* state = new PhysicsMotionState(btTransform(btQuaternion::getIdentity(), btVector3(0, 0.45f, 0)));
            btRigidBody* body = PhysicsWorld::CreateRigidBody(state, nullptr, compound, 1.0f);
            return body ? PhysicsWorld::AddBody(body, PhysicsWorld::m_world, 0) : nullptr;
        };
        // The order of creation is what the row varies: Bullet orders the two proxies of a pair by
        // their unique ids, so the body added first becomes proxy 0.
        PhysicsObject* first = row.compoundFirst ? addCompound()
                                                 : AddBox(Vec3{0, -1, 0}, Vec3{10, 1, 10}, 0.0f);
        PhysicsObject* second = row.compoundFirst ? AddBox(Vec3{0, -1, 0}, Vec3{10, 1, 10}, 0.0f)
                                                  : addCompound();
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        // The algorithm of a pair is chosen during the collision pass, so before a step
        // m_algorithm would still be null.
        PhysicsWorld::Step(PhysicsWorld::kSubStep);
        btOverlappingPairCache* cache = PhysicsWorld::m_world->getBroadphase()->getOverlappingPairCache();
        ASSERT_EQ(cache->getNumOverlappingPairs(), 1);
        btBroadphasePair& pair = cache->getOverlappingPairArray()[0];
        ASSERT_NE(pair.m_algorithm, nullptr);
        EXPECT_NE(dynamic_cast<PhysicsCompoundAlgorithm*>(pair.m_algorithm), nullptr);
        PhysicsWorld::DeleteObject(first);
        PhysicsWorld::DeleteObject(second);
        PhysicsWorld::FreeDeletedObjects();
    }
}

} // namespace

namespace kyv {
// Declared outside the unnamed namespace, because inside it the name would mean a separate
// variable with internal linkage and not the engine's cvar.
extern Cvar g_cvarPhShowStats;
} // namespace kyv

namespace {
Cvar* StatsCvar() { return &g_cvarPhShowStats; }

// The four values are statics, dynamics, awake bodies and overlapping pairs. The ground gives 1
// static, the boxes 2 dynamics, one of them awake. Each box pairs with the ground but not with the
// other box, 6 units away, which makes 2 pairs.
TEST_F(PhysicsWorldTest, StatsCountStaticsDynamicsAwakeBodiesAndPairsWhileTheCvarIsOn) {
    AddBox(Vec3{0, -1, 0}, Vec3{10, 1, 10}, 0.0f);
    PhysicsObject* awake = AddBox(Vec3{-3, 0.45f, 0}, Vec3{0.5f, 0.5f, 0.5f}, 1.0f);
    PhysicsObject* asleep = AddBox(Vec3{3, 0.45f, 0}, Vec3{0.5f, 0.5f, 0.5f}, 1.0f);
    ASSERT_NE(awake, nullptr);
    ASSERT_NE(asleep, nullptr);
    PhysicsWorld::Step(PhysicsWorld::kSubStep); // the pairs form
    // The sleeper stays asleep through the steps below: it does not touch the other box, and
    // Bullet does not join bodies into one island through a static one.
    asleep->m_body->forceActivationState(ISLAND_SLEEPING);

    StatsCvar()->SetInt(0);
    PhysicsWorld::Step(PhysicsWorld::kSubStep);
    EXPECT_EQ(PhysicsWorld::m_worldStats[1], 0); // not gathered while off

    StatsCvar()->SetInt(1);
    PhysicsWorld::Step(PhysicsWorld::kSubStep);
    // The cvar is global, so it is turned off again for the tests that follow; the gathered values
    // remain to be checked.
    StatsCvar()->SetInt(0);
    EXPECT_EQ(PhysicsWorld::m_worldStats[0], 1);
    EXPECT_EQ(PhysicsWorld::m_worldStats[1], 2);
    EXPECT_EQ(PhysicsWorld::m_worldStats[2], 1);
    EXPECT_EQ(PhysicsWorld::m_worldStats[3], 2);
}

// A body whose values go invalid is disabled by the dynamics world at the
// next sub-step and keeps them; FetchResult reports it once, not once per
// sub-step for the rest of the level.
TEST_F(PhysicsWorldTest, ABodyDisabledForInvalidValuesIsReportedOnce) {
    PhysicsObject* box = AddBox(Vec3{0, 0, 0}, Vec3{0.5f, 0.5f, 0.5f}, 1.0f);
    ASSERT_NE(box, nullptr);
    // A single NaN component is enough to make the body invalid at the first sub-step.
    box->m_body->setLinearVelocity(btVector3(std::nanf(""), 0, 0));
    test::LogCapture log(LOG_ALL, test::LogCapture::Dispatcher::Create);
    // One second is 64 sub-steps, so a report on each of them would give 64 lines where one is
    // expected.
    PhysicsWorld::Step(1.0f);
    ASSERT_EQ(box->m_body->getActivationState(), DISABLE_SIMULATION);
    EXPECT_EQ(log.Count(LOG_ERROR, "kyv::PhysicsWorld::FetchResult: NaN or INF!"), 1);
}

// Tell the post-step hook which motion state to spoil and which of its transforms. They are set
// anew for each row, because the hook captures nothing.
PhysicsMotionState* g_poisoned = nullptr;
bool g_poisonPrevious = false;
bool g_poisonCurrent = false;

TEST_F(PhysicsWorldTest, NonFiniteMotionStateTransformsAreReportedOncePerTransform) {
    struct Row {
        const char* name;
        bool previous;
        bool current;
        int lines;
    };
    // The count goes by transform, not by body: spoiling both transforms of the one box gives two
    // lines.
    const Row rows[] = {
        {"finite", false, false, 0},
        {"previous", true, false, 1},
        {"current", false, true, 1},
        {"both", true, true, 2},
    };
    PhysicsObject* box = AddBox(Vec3{0, 0, 0}, Vec3{0.5f, 0.5f, 0.5f}, 1.0f);
    ASSERT_NE(box, nullptr);
    g_poisoned = static_cast<PhysicsMotionState*>(box->m_body->getMotionState());
    const std::string line = "kyv::PhysicsWorld::FetchResult: NaN or INF!";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_poisonPrevious = row.previous;
        g_poisonCurrent = row.current;
        PhysicsHooks hooks;
        // Runs after the library step, so the values are spoiled after the motion state was
        // written and are still bad when FetchResult reads them. One goes into an origin as NaN,
        // the other into a basis row as infinity, so both parts of a transform and both kinds of
        // value are covered.
        hooks.postStep = [](float) {
            const float nan = std::nanf("");
            if (g_poisonPrevious) g_poisoned->m_previous.getOrigin().setY(nan);
            if (g_poisonCurrent) g_poisoned->m_current.getBasis()[2].setX(INFINITY);
        };
        SetPhysicsHooks(hooks);
        // A fresh capture for each row, so that lines from earlier rows are not counted.
        test::LogCapture log(LOG_ALL, test::LogCapture::Dispatcher::Create);
        PhysicsWorld::Step(PhysicsWorld::kSubStep);
        EXPECT_EQ(log.Count(LOG_ERROR, line), row.lines);
        SetPhysicsHooks({});
        // Nothing is corrected: the values stay as the hook left them.
        EXPECT_EQ(std::isnan(g_poisoned->m_previous.getOrigin().y()), row.previous);
        // Both transforms are made finite again, or a value spoiled in this row could be reported
        // in the next.
        g_poisoned->m_previous.setIdentity();
        g_poisoned->m_current.setIdentity();
    }
    g_poisoned = nullptr;
}

} // namespace
