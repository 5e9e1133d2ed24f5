// The wrapping dynamics world: seams, side leaves, collisions across the
// seams, the overflow check, the pair filter, the near callback's contact
// velocities and immovable hook, the actions-first step and the compound
// algorithm.
#include "physics/PhysicsDynamicsWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btActionInterface.h>
#include <btBulletCollisionCommon.h>

#include "physics/PhysicsDispatcherPrivate.h"
#include "physics/PhysicsHooks.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShapes.h"
#include "physics/PhysicsWorld.h"
#include "tests/physics/PhysicsTestSupport.h"
#include "tests/support/LogCapture.h"

namespace kyv {
namespace {

// Builds small Bullet scenes in a 100 by 40 by 100 level whose X and Z edges join, then checks
// positions, pairs and contacts after a few fixed steps. The main fixture owns everything: Build
// makes the world, Add puts bodies into it, Step advances it and TearDown takes it apart. Side
// leaves and the overflow check already act when a body is added, so some tests look before
// stepping. Within a step the box update comes before integration, so a body that moves past an
// edge is wrapped in the following step. A second fixture drives the static PhysicsWorld interface
// instead.
constexpr float kSubStep = 1.0f / 64.0f;
const Vec3 kLevelMin(-50.0f, -20.0f, -50.0f);
const Vec3 kLevelMax(50.0f, 20.0f, 50.0f);
// Height lost by crossing +X and gained by crossing -X. A full lap along X therefore ends one step
// lower or higher than it began, while laps along Z keep the height.
constexpr float kHeightStep = 2.0f;

enum class Kind { Static, Dynamic, Kinematic };

// Owns the parts of one test body. Members are destroyed in reverse order, so the object goes
// first, then the Bullet body, and last the motion state and shape, which the body points to until
// its end.
struct WorldBody {
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<PhysicsMotionState> motionState;
    std::unique_ptr<btRigidBody> body;
    std::unique_ptr<PhysicsObject> object;
};

class PhysicsDynamicsWorldTest : public ::testing::Test {
protected:
    void SetUp() override { Build(kLevelMin, kLevelMax, kHeightStep); }

    // Also called from inside a test that wants a different world, and it copes with a test that
    // has already destroyed the world. It must leave the fixture ready for another Build or
    // another TearDown.
    void TearDown() override {
        for (auto& b : m_bodies) {
            // Removal needs the world and the body's broadphase proxy, so it comes before anything
            // is freed. Without a world there is nothing left to remove from.
            if (m_world && b->body->isInWorld()) m_world->removeRigidBody(b->body.get());
            b->object->m_body = nullptr; // the test owns the body
        }
        m_bodies.clear();
        // The world holds plain pointers to the solver, broadphase, dispatcher and configuration,
        // and its destructor still uses the broadphase. It therefore goes first and the
        // configuration, which the dispatcher uses, goes last.
        m_world.reset();
        m_solver.reset();
        m_broadphase.reset();
        m_dispatcher.reset();
        m_configuration.reset();
        // The hooks are global, so one set by a test would otherwise still be called in later
        // tests.
        PhysicsHooks none;
        SetPhysicsHooks(none);
    }

    // Makes an empty world without gravity. The level corners and height step are parameters so
    // that a test can rebuild with a box that does not wrap.
    void Build(const Vec3& min, const Vec3& max, float heightStep) {
        m_configuration = std::make_unique<btDefaultCollisionConfiguration>();
        m_dispatcher = std::make_unique<PhysicsCollisionDispatcher>(m_configuration.get());
        // Bullet picks a collision algorithm by the ordered pair of shape types, so the compound
        // type has to be registered both as the first and as the second shape.
        for (int t = 0; t < PhysicsWorld::kProxyTypeCount; ++t) {
            m_dispatcher->registerCollisionCreateFunc(PhysicsWorld::kCompoundProxyType, t, &m_compoundCreate);
            m_dispatcher->registerCollisionCreateFunc(t, PhysicsWorld::kCompoundProxyType, &m_swappedCreate);
        }
        m_broadphase = std::make_unique<btDbvtBroadphase>();
        m_solver = std::make_unique<btSequentialImpulseConstraintSolver>();
        m_world = std::make_unique<PhysicsDynamicsWorld>(m_dispatcher.get(), m_broadphase.get(),
                                                         m_solver.get(), m_configuration.get(), min,
                                                         max, heightStep);
        // Without gravity a body moves only by the velocity, force or contact a test gives it, so
        // expected positions can be worked out by hand.
        m_world->setGravity(btVector3(0, 0, 0));
        // Only active bodies get their boxes updated in a step. A test that needs static bodies to
        // go through the update switches this back on.
        m_world->setForceUpdateAllAabbs(false);
    }

    // Creates a body of mass 1 for Dynamic and mass 0 for the other kinds, and adds it to the
    // world. Takes ownership of the shape, but not of the children of a compound shape, which the
    // test must free itself.
    WorldBody& Add(btCollisionShape* shape, const btVector3& position, Kind kind,
                  uint32_t flags = 0) {
        auto b = std::make_unique<WorldBody>();
        b->shape.reset(shape);
        const btTransform start(btQuaternion::getIdentity(), position);
        const float mass = kind == Kind::Dynamic ? 1.0f : 0.0f;
        btVector3 inertia(0, 0, 0);
        if (mass > 0.0f) shape->calculateLocalInertia(mass, inertia);
        // Static bodies have no motion state and so no place for side leaves. SideRows must not be
        // called on them.
        if (kind != Kind::Static) b->motionState = std::make_unique<PhysicsMotionState>(start);
        btRigidBody::btRigidBodyConstructionInfo info(mass, b->motionState.get(), shape, inertia);
        // Bullet reads the start position from the motion state when there is one. A static body
        // has none and would start at the origin without this line.
        info.m_startWorldTransform = start;
        b->body = std::make_unique<btRigidBody>(info);
        // A mass of 0 makes Bullet mark the body static. Kinematic bodies swap that flag for the
        // kinematic one, since carrying both would make them count as static too.
        if (kind == Kind::Kinematic) {
            b->body->setCollisionFlags((b->body->getCollisionFlags() &
                                        ~btCollisionObject::CF_STATIC_OBJECT) |
                                       btCollisionObject::CF_KINEMATIC_OBJECT);
        }
        // A body at rest would otherwise fall asleep during the longer runs, and its box would no
        // longer be updated.
        if (kind != Kind::Static) b->body->setActivationState(DISABLE_DEACTIVATION);
        b->object = std::make_unique<PhysicsObject>();
        // The object and its flags are in place before the body enters the world, because adding
        // it creates the proxy and can already bring up pairs for filtering.
        b->object->AttachBody(b->body.get());
        b->object->m_flags |= flags;
        m_world->addRigidBody(b->body.get());
        m_bodies.push_back(std::move(b));
        // The vector holds pointers, so this reference stays valid when later bodies make the
        // vector grow.
        return *m_bodies.back();
    }

    WorldBody& AddBox(const btVector3& half, const btVector3& position, Kind kind,
                     uint32_t flags = 0) {
        return Add(new btBoxShape(half), position, kind, flags);
    }

    void Step(int count = 1) {
        // The elapsed time equals the fixed step, and 1/64 is exact in binary, so each call runs
        // exactly one sub-step and leaves no remainder to build up.
        for (int i = 0; i < count; ++i) m_world->stepSimulation(kSubStep, 1, kSubStep);
    }

    // Returns null when the two boxes have no pair. The order of the arguments does not matter,
    // since the pair cache sorts the proxies itself. A step can add or remove pairs, so look the
    // pair up again afterwards.
    btBroadphasePair* FindPair(const WorldBody& a, const WorldBody& b) {
        return m_broadphase->getOverlappingPairCache()->findPair(a.body->getBroadphaseHandle(),
                                                                 b.body->getBroadphaseHandle());
    }

    // Every manifold of the dispatcher between the two bodies.
    std::vector<btPersistentManifold*> ManifoldsOf(const WorldBody& a, const WorldBody& b) {
        std::vector<btPersistentManifold*> found;
        for (int i = 0; i < m_dispatcher->getNumManifolds(); ++i) {
            btPersistentManifold* m = m_dispatcher->getManifoldByIndexInternal(i);
            // Which body becomes body 0 depends on the algorithm that made the manifold, so both
            // orders count.
            const bool ab = m->getBody0() == a.body.get() && m->getBody1() == b.body.get();
            const bool ba = m->getBody0() == b.body.get() && m->getBody1() == a.body.get();
            if (ab || ba) found.push_back(m);
        }
        return found;
    }

    // Lists the shift rows of a body's side leaves in stored order. Tests compare the whole list,
    // so a corner's order matters as well as its rows.
    static std::vector<int> SideRows(const WorldBody& b) {
        std::vector<int> rows;
        for (int i = 0; i < b.motionState->m_sideLeafCount; ++i) {
            rows.push_back(static_cast<const PhysicsSideLeaf*>(b.motionState->m_sideLeaves[i]->data)->m_row);
        }
        return rows;
    }

    // The dispatcher keeps pointers to these two, so they are declared before it and are destroyed
    // after it.
    PhysicsCompoundCreateFunc m_compoundCreate;
    PhysicsSwappedCompoundCreateFunc m_swappedCreate;
    std::unique_ptr<btDefaultCollisionConfiguration> m_configuration;
    std::unique_ptr<PhysicsCollisionDispatcher> m_dispatcher;
    std::unique_ptr<btDbvtBroadphase> m_broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> m_solver;
    std::unique_ptr<PhysicsDynamicsWorld> m_world;
    std::vector<std::unique_ptr<WorldBody>> m_bodies;
};

void ExpectWorldNear(const btVector3& actual, const btVector3& expected, float tolerance = 1e-3f) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
    EXPECT_NEAR(actual.z(), expected.z(), tolerance);
}

// ---------------------------------------------------------------------------
// Crossing the seams

TEST_F(PhysicsDynamicsWorldTest, ABodyCrossingASeamReappearsOnTheOtherSideWithItsHistory) {
    // In the +X case the first step ends at 49.9 + 20/64 = 50.2125. The second step wraps that to
    // -49.7875 and then integrates to -49.475, with the height at -2.
    struct Case {
        const char* name;
        btVector3 start;
        btVector3 velocity;
        btVector3 jump; // what the crossing adds to the position
    };
    const Case cases[] = {
        {"+X lowers by the step", {49.9f, 0, 0}, {20, 0, 0}, {-100, -kHeightStep, 0}},
        {"-X raises by the step", {-49.9f, 0, 0}, {-20, 0, 0}, {100, kHeightStep, 0}},
        {"+Z keeps the height", {0, 0, 49.9f}, {0, 0, 20}, {0, 0, -100}},
        {"-Z keeps the height", {0, 0, -49.9f}, {0, 0, -20}, {0, 0, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorldBody& b = AddBox({0.5f, 0.5f, 0.5f}, c.start, Kind::Dynamic);
        b.body->setLinearVelocity(c.velocity);
        Step(); // moves past the edge: the next box update carries it across
        Step();
        const btVector3 unwrapped = c.start + c.velocity * (2 * kSubStep);
        ExpectWorldNear(b.body->getWorldTransform().getOrigin(), unwrapped + c.jump);
        // The render history moved with it: one step of travel, no sweep
        // across the level.
        ExpectWorldNear(b.motionState->m_current.getOrigin(), unwrapped + c.jump);
        // The previous transform must have been shifted along with the current one. In the +X case
        // it is -49.7875; an unshifted 50.2125 would make the renderer blend across the whole
        // level.
        ExpectWorldNear(b.motionState->m_previous.getOrigin(), unwrapped + c.jump - c.velocity * kSubStep);
        m_world->removeRigidBody(b.body.get());
    }
}

TEST_F(PhysicsDynamicsWorldTest, ACentreExactlyOnTheEdgeStays) {
    // The centre lies on both maximum edges while the box reaches one unit past them. The centre
    // decides about wrapping, not the box, and it has to be strictly beyond the edge.
    WorldBody& b = AddBox({1, 1, 1}, {50, 0, 50}, Kind::Dynamic);
    btVector3 min(49, -1, 49);
    btVector3 max(51, 1, 51);
    m_world->WrapBody(b.body.get(), min, max);
    ExpectWorldNear(b.body->getWorldTransform().getOrigin(), {50, 0, 50}, 0.0f);
    ExpectWorldNear(min, {49, -1, 49}, 0.0f);
}

TEST_F(PhysicsDynamicsWorldTest, AnEmptyLevelBoxDoesNotWrap) {
    // SetUp has already built the normal level, so it is taken down before the replacement is
    // built.
    TearDown();
    Build(Vec3(), Vec3(), kHeightStep);
    // Ten units from the origin is outside a level box without extent, so a wrap that did not test
    // for that case would move this body.
    WorldBody& b = AddBox({1, 1, 1}, {10, 0, 10}, Kind::Dynamic);
    Step(3);
    ExpectWorldNear(b.body->getWorldTransform().getOrigin(), {10, 0, 10}, 0.0f);
    EXPECT_EQ(b.motionState->m_sideLeafCount, 0);
}

// A row number adds an X part (1 at the minimum, 2 at the maximum) to a Z part (3 at the minimum,
// 6 at the maximum). The max x / min z corner is thus 2 + 3 = 5, and its leaves are stored as
// corner, Z side, X side: 5, 3, 2. Height never produces a leaf, as the body at y = 30 shows.
TEST_F(PhysicsDynamicsWorldTest, BodiesAcrossTheSidesGetOneLeafPerSideAndOneForTheCorner) {
    struct Case {
        const char* name;
        btVector3 position;
        std::vector<int> rows;
    };
    const Case cases[] = {
        {"inside", {0, 0, 0}, {}},
        {"min x", {-49.5f, 0, 0}, {1}},
        {"max x", {49.5f, 0, 0}, {2}},
        {"min z", {0, 0, -49.5f}, {3}},
        {"max z", {0, 0, 49.5f}, {6}},
        {"min x / min z corner", {-49.5f, 0, -49.5f}, {4, 3, 1}},
        {"max x / max z corner", {49.5f, 0, 49.5f}, {8, 6, 2}},
        {"max x / min z corner", {49.5f, 0, -49.5f}, {5, 3, 2}},
        {"above the box only", {0, 30, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorldBody& b = AddBox({1, 1, 1}, c.position, Kind::Dynamic);
        EXPECT_EQ(SideRows(b), c.rows);
        m_world->removeRigidBody(b.body.get());
        // Removal has to clear both records: the count in the motion state and the leaves in the
        // world's side tree.
        EXPECT_EQ(b.motionState->m_sideLeafCount, 0);
        EXPECT_EQ(m_world->GetSideTree().m_leaves, 0);
    }
}

TEST_F(PhysicsDynamicsWorldTest, DestroyingTheWorldGivesBackTheSideLeavesOfItsBodies) {
    // A corner body holds three leaves, the largest number the cases above produce.
    WorldBody& corner = AddBox({1, 1, 1}, {-49.5f, 0, -49.5f}, Kind::Dynamic);
    ASSERT_EQ(corner.motionState->m_sideLeafCount, 3);
    m_world.reset(); // the leak check sees any record left behind
    // The motion state outlives the world here, so it must not keep a count or pointers into the
    // destroyed side tree.
    EXPECT_EQ(corner.motionState->m_sideLeafCount, 0);
    EXPECT_EQ(corner.motionState->m_sideLeaves[0], nullptr);
}

TEST_F(PhysicsDynamicsWorldTest, ASideLeafIsTheBoxMovedByItsRowsShift) {
    WorldBody& b = AddBox({1, 1, 1}, {-49.5f, 3, 0}, Kind::Dynamic);
    ASSERT_EQ(SideRows(b), std::vector<int>{1});
    const btDbvtVolume& leaf = b.motionState->m_sideLeaves[0]->volume;
    const btBroadphaseProxy* proxy = b.body->getBroadphaseHandle();
    // The comparison uses the proxy's box rather than 1 unit around the centre, because that box
    // may include a margin. Row 1 shifts by (100, 2, 0), so the copy appears beyond the +X edge,
    // one step higher.
    ExpectWorldNear(leaf.Mins(), proxy->m_aabbMin + btVector3(100, kHeightStep, 0), 1e-4f);
    ExpectWorldNear(leaf.Maxs(), proxy->m_aabbMax + btVector3(100, kHeightStep, 0), 1e-4f);
    // Row 8 is the sum of rows 2 and 6: (-100, -2, 0) plus (0, 0, -100). Row 9 lies past the last
    // corner row and yields no shift.
    ExpectWorldNear(m_world->GetWrapShift(8), {-100, -kHeightStep, -100}, 0.0f);
    ExpectWorldNear(m_world->GetWrapShift(9), {0, 0, 0}, 0.0f);
}

TEST_F(PhysicsDynamicsWorldTest, StaticBodiesAreNeverMovedAndNeverGetSideLeaves) {
    // The centre is beyond +X and the box, from z = -54 to -44, crosses the min Z edge. A dynamic
    // body here would be both wrapped and given a leaf.
    WorldBody& ground = AddBox({5, 1, 5}, {60, 0, -49}, Kind::Static);
    WorldBody& box = AddBox({1, 1, 1}, {0, 0, 0}, Kind::Dynamic);
    // Makes the step update static boxes too; otherwise the ground would not reach the code under
    // test.
    m_world->setForceUpdateAllAabbs(true);
    Step(2);
    ExpectWorldNear(ground.body->getWorldTransform().getOrigin(), {60, 0, -49}, 0.0f);
    EXPECT_EQ(m_world->GetSideTree().m_leaves, 0);
    (void)box;
}

// ---------------------------------------------------------------------------
// Collisions across the seams

TEST_F(PhysicsDynamicsWorldTest, BodiesOnOppositeSidesCollideWithContactsAtTheirRealPositions) {
    // In the X case a's copy stands at x = 50.8, y = 2 and b at x = 49.2, y = 2. Their centres are
    // 1.6 apart and the half sizes add up to 2, so they overlap by 0.4.
    struct Case {
        const char* name;
        btVector3 a;         // crosses a min side
        btVector3 b;         // crosses the opposite max side
        btVector3 direction; // from b's side towards a's copy
    };
    // A copy across X is one height step higher: b waits there.
    const Case cases[] = {
        {"X seam", {-49.2f, 0, 0}, {49.2f, kHeightStep, 0}, {1, 0, 0}},
        {"Z seam", {0, 0, -49.2f}, {0, 0, 49.2f}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorldBody& a = AddBox({1, 1, 1}, c.a, Kind::Dynamic);
        WorldBody& b = AddBox({1, 1, 1}, c.b, Kind::Dynamic);
        Step();
        btBroadphasePair* pair = FindPair(a, b);
        ASSERT_NE(pair, nullptr);
        // A nonzero value marks the pair as one found through a side leaf. Ordinary pairs carry 0.
        EXPECT_NE(pair->m_internalTmpValue, 0);

        int points = 0;
        for (btPersistentManifold* m : ManifoldsOf(a, b)) {
            const bool aIsBody0 = m->getBody0() == a.body.get();
            for (int i = 0; i < m->getNumContacts(); ++i) {
                const btManifoldPoint& p = m->getContactPoint(i);
                // The manifold may hold the bodies in either order, so its A and B sides are
                // matched to this test's a and b first.
                const btVector3& onA = aIsBody0 ? p.m_positionWorldOnA : p.m_positionWorldOnB;
                const btVector3& onB = aIsBody0 ? p.m_positionWorldOnB : p.m_positionWorldOnA;
                // Each point lies on its own body's real face at the seam.
                EXPECT_LT((onA - a.body->getWorldTransform().getOrigin()).length(), 2.0f);
                // A corner of this box is about 1.73 from its centre, so a point on the body's own
                // surface stays under 2. A point left in the shifted copy's place would be about
                // 100 away.
                EXPECT_LT((onB - b.body->getWorldTransform().getOrigin()).length(), 2.0f);
                ++points;
            }
        }
        EXPECT_GT(points, 0);

        Step(8);
        // The solver pushed them apart through the seam (the deep overlap is
        // resolved by moving positions, not velocities).
        EXPECT_GT((a.body->getWorldTransform().getOrigin() - c.a).dot(c.direction), 0.05f);
        EXPECT_LT((b.body->getWorldTransform().getOrigin() - c.b).dot(c.direction), -0.05f);
        m_world->removeRigidBody(a.body.get());
        m_world->removeRigidBody(b.body.get());
    }
}

TEST_F(PhysicsDynamicsWorldTest, AWrapPairIsRemovedWhenTheCopiesPart) {
    WorldBody& a = AddBox({1, 1, 1}, {-49.2f, 0, 0}, Kind::Dynamic);
    WorldBody& b = AddBox({1, 1, 1}, {49.2f, kHeightStep, 0}, Kind::Dynamic);
    Step();
    ASSERT_NE(FindPair(a, b), nullptr);
    // b leaves the seam; a keeps its side leaf.
    b.body->getWorldTransform().setOrigin({40, kHeightStep, 0});
    // The copy of a stands near x = 50.8 and reaches down to about 49.8, while b now ends at 41.
    // Nothing overlaps any more, so the pair has to go.
    Step();
    EXPECT_EQ(FindPair(a, b), nullptr);
    EXPECT_EQ(SideRows(a), std::vector<int>{1});
}

TEST_F(PhysicsDynamicsWorldTest, AStaleWrapMarkOnTouchingBodiesLeavesAnOrdinaryPair) {
    WorldBody& a = AddBox({1, 1, 1}, {0, 0, 0}, Kind::Dynamic);
    WorldBody& b = AddBox({1, 1, 1}, {1.5f, 0, 0}, Kind::Dynamic);
    Step();
    btBroadphasePair* pair = FindPair(a, b);
    ASSERT_NE(pair, nullptr);
    // Plants a wrap mark on bodies that overlap directly by 0.5, as if they had met across a seam
    // before. The next step must find the direct overlap and clear the mark without dropping the
    // pair.
    pair->m_internalTmpValue = 1 << PhysicsDynamicsWorld::kPairInfoHighShift;
    Step();
    pair = FindPair(a, b);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->m_internalTmpValue, 0);
    EXPECT_FALSE(ManifoldsOf(a, b).empty());
}

// ---------------------------------------------------------------------------
// Overflow

TEST_F(PhysicsDynamicsWorldTest, AHugeBodyIsDisabledAndTheNoticeIsLoggedOncePerRun) {
    test::LogCapture log(LOG_ALL, test::LogCapture::Dispatcher::Create);
    // The notice is reported once per process, so an earlier test may have used it up. The
    // expected counts below depend on this value, read before the first overflow.
    const bool reportedBefore = PhysicsDynamicsWorld::HasReportedAabbOverflow();
    // The box is 20 million units long, and the check already runs while the body is being added,
    // so no step is needed.
    WorldBody& first = AddBox({1e7f, 1, 1}, {0, 0, 0}, Kind::Dynamic);
    // Never-deactivating bodies are disabled all the same.
    EXPECT_EQ(first.body->getActivationState(), DISABLE_SIMULATION);
    WorldBody& second = AddBox({1, 1, 1}, {0, 0, 0}, Kind::Dynamic);
    // Ordered comparisons with NaN are false, so a check written as "too large" would let this box
    // through. The check must fail whatever does not compare as small enough.
    second.body->getWorldTransform().setOrigin({std::numeric_limits<float>::quiet_NaN(), 0, 0});
    Step();
    EXPECT_EQ(second.body->getActivationState(), DISABLE_SIMULATION);
    // In spite of the wording of the notice, the body is only disabled. It stays in the world and
    // still has to be removed by its owner.
    EXPECT_TRUE(first.body->isInWorld());

    EXPECT_EQ(log.CountContaining("Overflow in AABB, object removed from simulation"),
              reportedBefore ? 0 : 1);
    // One notice consists of four error entries, one of which has the sentence counted above. The
    // second body adds none.
    EXPECT_EQ(log.Count(LOG_ERROR), reportedBefore ? 0 : 4);
    EXPECT_TRUE(PhysicsDynamicsWorld::HasReportedAabbOverflow());
}

// ---------------------------------------------------------------------------
// Pair filter

TEST_F(PhysicsDynamicsWorldTest, TheBroadphaseFilterAppliesKindsFlagsGroupsAndMasks) {
    // Table of what the filter reads from one body. Groups and masks are checked both ways: 0x1
    // with mask 0x2 meets 0x2 with mask 0x1, but changing either mask to 0x4 is enough to reject
    // the pair.
    struct Side {
        Kind kind;
        uint32_t flags;
        uint32_t group;
        uint32_t mask;
    };
    struct Case {
        const char* name;
        Side a;
        Side b;
        bool pairs;
    };
    constexpr uint32_t kAll = 0xFFFFFFFFu;
    const Case cases[] = {
        {"two statics", {Kind::Static, 0, kAll, kAll}, {Kind::Static, 0, kAll, kAll}, false},
        {"kinematic and static", {Kind::Kinematic, 0, kAll, kAll}, {Kind::Static, 0, kAll, kAll}, false},
        {"two kinematics", {Kind::Kinematic, 0, kAll, kAll}, {Kind::Kinematic, 0, kAll, kAll}, false},
        {"dynamic and static", {Kind::Dynamic, 0, kAll, kAll}, {Kind::Static, 0, kAll, kAll}, true},
        {"no static collision, static", {Kind::Dynamic, PHYSOBJ_NO_STATIC_COLLISION, kAll, kAll},
         {Kind::Static, 0, kAll, kAll}, false},
        {"static, no static collision", {Kind::Static, 0, kAll, kAll},
         {Kind::Dynamic, PHYSOBJ_NO_STATIC_COLLISION, kAll, kAll}, false},
        {"no static collision, kinematic", {Kind::Dynamic, PHYSOBJ_NO_STATIC_COLLISION, kAll, kAll},
         {Kind::Kinematic, 0, kAll, kAll}, true},
        {"no kinematic collision, kinematic", {Kind::Dynamic, PHYSOBJ_NO_KINEMATIC_COLLISION, kAll, kAll},
         {Kind::Kinematic, 0, kAll, kAll}, false},
        {"no kinematic collision, static", {Kind::Dynamic, PHYSOBJ_NO_KINEMATIC_COLLISION, kAll, kAll},
         {Kind::Static, 0, kAll, kAll}, true},
        {"no collision", {Kind::Dynamic, PHYSOBJ_NO_COLLISION, kAll, kAll}, {Kind::Dynamic, 0, kAll, kAll},
         false},
        {"groups meet both masks", {Kind::Dynamic, 0, 0x1, 0x2}, {Kind::Dynamic, 0, 0x2, 0x1}, true},
        {"a's mask misses b", {Kind::Dynamic, 0, 0x1, 0x4}, {Kind::Dynamic, 0, 0x2, 0x1}, false},
        {"b's mask misses a", {Kind::Dynamic, 0, 0x1, 0x2}, {Kind::Dynamic, 0, 0x2, 0x4}, false},
    };
    PhysicsBroadphaseFilter filter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorldBody& a = AddBox({1, 1, 1}, {0, 0, 0}, c.a.kind, c.a.flags);
        WorldBody& b = AddBox({1, 1, 1}, {0, 0, 0}, c.b.kind, c.b.flags);
        // Groups and masks are set after the bodies are in the world, so the filter has to read
        // them from the object at the time of the call.
        a.object->m_collisionGroup = c.a.group;
        a.object->m_collisionMask = c.a.mask;
        b.object->m_collisionGroup = c.b.group;
        b.object->m_collisionMask = c.b.mask;
        EXPECT_EQ(filter.needBroadphaseCollision(a.body->getBroadphaseHandle(), b.body->getBroadphaseHandle()),
                  c.pairs);
        // Asked again with the proxies swapped, because the broadphase may present a pair in
        // either order.
        EXPECT_EQ(filter.needBroadphaseCollision(b.body->getBroadphaseHandle(), a.body->getBroadphaseHandle()),
                  c.pairs);
        m_world->removeRigidBody(a.body.get());
        m_world->removeRigidBody(b.body.get());
    }
}

TEST_F(PhysicsDynamicsWorldTest, NoStaticCollisionFallsThroughStaticGeometry) {
    m_world->setGravity(btVector3(0, -9.8f, 0));
    AddBox({10, 1, 10}, {0, -1, 0}, Kind::Static);
    WorldBody& resting = AddBox({0.5f, 0.5f, 0.5f}, {-3, 0.5f, 0}, Kind::Dynamic);
    WorldBody& falling = AddBox({0.5f, 0.5f, 0.5f}, {3, 0.5f, 0}, Kind::Dynamic, PHYSOBJ_NO_STATIC_COLLISION);
    // One second of simulation. The falling box drops about 4.98 units from 0.5 to roughly -4.5,
    // well below the limit of -3, while the other already starts resting on the floor's top at y =
    // 0.
    Step(64);
    EXPECT_NEAR(resting.body->getWorldTransform().getOrigin().y(), 0.5f, 0.05f);
    EXPECT_LT(falling.body->getWorldTransform().getOrigin().y(), -3.0f);
}

// ---------------------------------------------------------------------------
// Near callback

TEST_F(PhysicsDynamicsWorldTest, ContactVelocitiesAreStoredEvenForAManifoldWithoutPoints) {
    // 0.01 apart: the boxes (with their contact margin) overlap in the
    // broadphase, their algorithm has a manifold, and no point is found.
    WorldBody& a = AddBox({1, 1, 1}, {0, 0, 0}, Kind::Dynamic);
    WorldBody& b = AddBox({1, 1, 1}, {2.01f, 0, 0}, Kind::Dynamic);
    // Moves, but has no neighbour. Its contact velocity must stay 0, which shows that the values
    // are stored per pair and not for each moving body.
    WorldBody& alone = AddBox({1, 1, 1}, {20, 0, 0}, Kind::Dynamic);
    a.body->setLinearVelocity({0, 0, 0.5f});
    a.body->setAngularVelocity({0, 0.25f, 0});
    alone.body->setLinearVelocity({0, 1, 0});
    Step();
    const std::vector<btPersistentManifold*> manifolds = ManifoldsOf(a, b);
    ASSERT_FALSE(manifolds.empty());
    for (btPersistentManifold* m : manifolds) EXPECT_EQ(m->getNumContacts(), 0);

    EXPECT_FLOAT_EQ(a.object->m_contactLinearVelocity.z, 0.5f);
    EXPECT_FLOAT_EQ(a.object->m_contactAngularVelocity.y, 0.25f);
    EXPECT_FLOAT_EQ(b.object->m_contactLinearVelocity.x, 0.0f);
    EXPECT_FLOAT_EQ(alone.object->m_contactLinearVelocity.y, 0.0f);
}

// The hook is a plain function pointer and cannot capture the test, so it leaves its arguments and
// call count in these globals.
PhysicsObject* g_immovableA = nullptr;
PhysicsObject* g_immovableB = nullptr;
int g_immovableCalls = 0;

void RecordImmovable(PhysicsObject* a, PhysicsObject* b) {
    g_immovableA = a;
    g_immovableB = b;
    ++g_immovableCalls;
}

TEST_F(PhysicsDynamicsWorldTest, PairsOfImmovableObjectsGoToTheGameHook) {
    PhysicsHooks hooks;
    hooks.immovableContact = RecordImmovable;
    SetPhysicsHooks(hooks);
    // The counter outlives a test, so it starts from zero here.
    g_immovableCalls = 0;
    // Only one body of this pair is flagged immovable, which is enough for the hook. The other two
    // boxes overlap by the same 0.1 without the flag and must not add a call.
    WorldBody& wall = AddBox({1, 1, 1}, {0, 0, 0}, Kind::Dynamic, PHYSOBJ_IMMOVABLE);
    WorldBody& box = AddBox({1, 1, 1}, {1.9f, 0, 0}, Kind::Dynamic);
    AddBox({1, 1, 1}, {10, 0, 0}, Kind::Dynamic);
    AddBox({1, 1, 1}, {11.9f, 0, 0}, Kind::Dynamic);
    Step();
    EXPECT_EQ(g_immovableCalls, 1);
    EXPECT_TRUE((g_immovableA == wall.object.get() && g_immovableB == box.object.get()) ||
                (g_immovableA == box.object.get() && g_immovableB == wall.object.get()));
}

// ---------------------------------------------------------------------------
// Step order

struct PushAction : btActionInterface {
    btRigidBody* m_body = nullptr;
    int m_calls = 0;
    void updateAction(btCollisionWorld*, btScalar) override {
        ++m_calls;
        m_body->applyCentralForce(btVector3(64, 0, 0));
    }
    void debugDraw(btIDebugDraw*) override {}
};

TEST_F(PhysicsDynamicsWorldTest, ActionsRunOnceBeforeIntegrationSoTheirForcesActInTheSameStep) {
    WorldBody& b = AddBox({1, 1, 1}, {0, 0, 0}, Kind::Dynamic);
    PushAction action;
    action.m_body = b.body.get();
    m_world->addAction(&action);
    Step();
    // Bullet clears applied forces after a step, so an action run after integration would leave
    // the velocity at 0 here.
    EXPECT_EQ(action.m_calls, 1);
    // 64 N on 1 kg for 1/64 s.
    EXPECT_NEAR(b.body->getLinearVelocity().x(), 1.0f, 1e-4f);
    // The world keeps only a pointer to the action, which is a local of this test, so it is taken
    // out before it goes out of scope.
    m_world->removeAction(&action);
}

// ---------------------------------------------------------------------------
// Compound algorithm

TEST_F(PhysicsDynamicsWorldTest, ACompoundWithoutAVehicleCollidesThroughItsChildrenOnly) {
    m_world->setGravity(btVector3(0, -9.8f, 0));
    AddBox({10, 1, 10}, {0, -1, 0}, Kind::Static);
    auto* compound = new PhysicsCompoundShape();
    auto* child = new btBoxShape({0.5f, 0.5f, 0.5f});
    // The child is raised by its half height, so its underside is level with the compound's
    // origin. The chassis falls from 0.2 and comes to rest with its origin at y = 0.
    compound->addChildShape(btTransform(btQuaternion::getIdentity(), {0, 0.5f, 0}), child);
    WorldBody& chassis = Add(compound, {0, 0.2f, 0}, Kind::Dynamic);
    Step(64);
    EXPECT_NEAR(chassis.body->getWorldTransform().getOrigin().y(), 0.0f, 0.05f);
    EXPECT_EQ(compound->m_childManifolds.size(), 0); // gathered and emptied every pass

    btBroadphasePair* pair = FindPair(chassis, *m_bodies[0]);
    ASSERT_NE(pair, nullptr);
    auto* algorithm = dynamic_cast<PhysicsCompoundAlgorithm*>(pair->m_algorithm);
    ASSERT_NE(algorithm, nullptr);
    ASSERT_NE(algorithm->GetOwnManifold(), nullptr);
    // The ground contacts belong to the child's manifold. The compound's own manifold exists but
    // stays empty as long as there is no vehicle.
    EXPECT_EQ(algorithm->GetOwnManifold()->getNumContacts(), 0);
    m_world->removeRigidBody(chassis.body.get());
    // A compound shape does not own its children. The body leaves the world first, which frees the
    // algorithms that refer to the child.
    delete child;
}

TEST_F(PhysicsDynamicsWorldTest, AChildAlgorithmIsReleasedWhenItsChildLeavesTheOtherBody) {
    WorldBody& ground = AddBox({10, 1, 10}, {0, -1, 0}, Kind::Static);
    auto* compound = new PhysicsCompoundShape();
    auto child = std::make_unique<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f));
    compound->addChildShape(btTransform(btQuaternion::getIdentity(), {0, 2, 0}), child.get());
    // The wheels' box keeps the chassis over the ground in the broadphase.
    compound->SetExtraBox({-1, -1, -1}, {1, 1, 1});
    // The child spans 1.5 to 2.5 above the origin, so at -1.6 it reaches from -0.1 to 0.9 and dips
    // into the ground, whose top is at 0.
    WorldBody& chassis = Add(compound, {0, -1.6f, 0}, Kind::Dynamic);
    Step();
    btBroadphasePair* pair = FindPair(chassis, ground);
    ASSERT_NE(pair, nullptr);
    auto* algorithm = dynamic_cast<PhysicsCompoundAlgorithm*>(pair->m_algorithm);
    ASSERT_NE(algorithm, nullptr);
    EXPECT_NE(algorithm->getChildAlgorithm(0), nullptr);

    // At the origin the child's underside is at 1.5, clear of the ground. The extra box still
    // reaches down to -1, so the pair and its algorithm live on while the child's algorithm has to
    // go.
    chassis.body->getWorldTransform().setOrigin({0, 0, 0});
    chassis.body->setLinearVelocity({0, 0, 0});
    Step();
    // If the pair had been dropped and made again, the algorithm pointer taken earlier would no
    // longer be valid, so this must hold before it is read.
    ASSERT_EQ(FindPair(chassis, ground), pair);
    EXPECT_EQ(algorithm->getChildAlgorithm(0), nullptr);
    // The child shape is freed when this test returns, before TearDown runs, so the body has to be
    // out of the world by then.
    m_world->removeRigidBody(chassis.body.get());
}

// Calls the static helper on a hand-made manifold without stepping. The boxes touch at y = -1, the
// normal points up from b to a, and a negative distance means penetration.
TEST_F(PhysicsDynamicsWorldTest, ABottomOutPointIsMarkedSoTheContactGatheringSkipsIt) {
    WorldBody& a = AddBox({1, 1, 1}, {0, 0, 0}, Kind::Dynamic);
    WorldBody& b = AddBox({1, 1, 1}, {0, -2, 0}, Kind::Static);
    btPersistentManifold* manifold = m_dispatcher->getNewManifold(a.body.get(), b.body.get());
    btCollisionObjectWrapper wrapA(nullptr, a.shape.get(), a.body.get(), a.body->getWorldTransform(), -1, -1);
    btCollisionObjectWrapper wrapB(nullptr, b.shape.get(), b.body.get(), b.body->getWorldTransform(), -1, -1);
    btManifoldResult result(&wrapA, &wrapB);
    result.setPersistentManifold(manifold);

    EXPECT_TRUE(PhysicsCompoundAlgorithm::AddBottomOutPoint(&result, {0, 1, 0}, {0.5f, -1, 0}, -0.05f));
    ASSERT_EQ(manifold->getNumContacts(), 1);
    EXPECT_NE(manifold->getContactPoint(0).m_contactPointFlags & PhysicsWorld::kContactFlagBottomOut, 0);
    EXPECT_FLOAT_EQ(manifold->getContactPoint(0).m_distance1, -0.05f);
    // Beyond the breaking threshold the library refuses the point.
    EXPECT_FALSE(PhysicsCompoundAlgorithm::AddBottomOutPoint(&result, {0, 1, 0}, {-0.5f, -1, 0}, 1.0f));
    EXPECT_EQ(manifold->getNumContacts(), 1);
    m_dispatcher->releaseManifold(manifold);
}

// ---------------------------------------------------------------------------
// Through the physics world's step

class PhysicsWorldWrapTest : public test::PhysicsWorldFixture {};

TEST_F(PhysicsWorldWrapTest, TheRenderTransformFollowsABodyAcrossTheSeamWithoutASweep) {
    PhysicsWorld::Reset();
    ASSERT_TRUE(PhysicsWorld::CreateWorld(kLevelMin, kLevelMax, kHeightStep));
    // Opens each group to all others, so the group rules play no part in this test.
    for (uint32_t& mask : PhysicsWorld::m_groupMasks) mask = 0xFFFFFFFFu;
    PhysicsWorld::m_world->setGravity(btVector3(0, 0, 0));
    PhysicsObject* box = AddBox(Vec3(49.9f, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 1.0f);
    ASSERT_NE(box, nullptr);
    box->m_body->setActivationState(DISABLE_DEACTIVATION);
    box->m_body->setLinearVelocity(btVector3(20, 0, 0));

    constexpr int kFrames = 8;
    constexpr float kFrameTime = 0.02f;
    for (int frame = 0; frame < kFrames; ++frame) {
        PhysicsWorld::Step(kFrameTime);
        const Vec3 shown = box->m_renderTransform.GetTranslation();
        SCOPED_TRACE(frame);
        // Before the crossing near +50, after it near -50 and one step lower:
        // never an interpolation across the level.
        EXPECT_GT(std::abs(shown.x), 45.0f);
        EXPECT_NEAR(shown.y, shown.x > 0.0f ? 0.0f : -kHeightStep, 1e-3f);
    }
    // 0.16 s at 20 units/s; the render transform trails the simulation by
    // up to a sub-step and blends within the last one.
    const Vec3 shown = box->m_renderTransform.GetTranslation();
    // The exact end is 49.9 + 3.2 - 100 = -46.9. The tolerance is the distance covered in two
    // sub-steps.
    EXPECT_NEAR(shown.x, 49.9f + 20.0f * kFrames * kFrameTime - 100.0f, 2.0f * 20.0f * PhysicsWorld::kSubStep);
}

} // namespace
} // namespace kyv

namespace kyv {
namespace {

// The box reaches x = -50.3 and gets its leaf while dynamic. Removal must go by the leaves a body
// holds and not by its kind, or the leaf would stay in the tree after the body is gone.
TEST_F(PhysicsDynamicsWorldTest, ABodyMadeStaticAfterItWasAddedGivesBackItsSideLeavesOnRemoval) {
    WorldBody& b = AddBox({0.5f, 0.5f, 0.5f}, {-49.8f, 0, 0}, Kind::Dynamic);
    ASSERT_EQ(b.motionState->m_sideLeafCount, 1);
    b.body->setMassProps(0.0f, btVector3(0, 0, 0)); // as an immovable object does
    ASSERT_TRUE(b.body->isStaticObject());
    m_world->removeRigidBody(b.body.get());
    EXPECT_EQ(b.motionState->m_sideLeafCount, 0);
    EXPECT_EQ(m_world->GetSideTree().m_leaves, 0);
}

// The box spans x = 49.3 to 50.3, so its copy at x = -50.2 and y = -1.5 sits inside the far end of
// the floor. The direct overlap with the same floor must win, because contacts from the buried
// copy would shove the resting box away.
TEST_F(PhysicsDynamicsWorldTest, ABodyRestingAcrossASeamStaysWhereItIsOnAFloorCoveringTheLevel) {
    m_world->setGravity(btVector3(0, -9.8f, 0));
    AddBox({50, 1, 50}, {0, -1, 0}, Kind::Static);
    WorldBody& box = AddBox({0.5f, 0.5f, 0.5f}, {kLevelMax.x - 0.2f, 0.5f, 0}, Kind::Dynamic);
    Step(400);
    const btVector3 at = box.body->getWorldTransform().getOrigin();
    EXPECT_NEAR(at.x(), kLevelMax.x - 0.2f, 0.01f);
    EXPECT_NEAR(at.y(), 0.5f, 0.05f);
    EXPECT_NEAR(at.z(), 0.0f, 0.01f);
}

} // namespace
} // namespace kyv
