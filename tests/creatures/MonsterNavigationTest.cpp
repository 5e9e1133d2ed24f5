// Monster navigation over a walker creature on static ground: goals and
// their defaults, the route search with its retry window, following (points
// passed, arrival, detours, the near-goal case, blocked graph links), moving
// goals, shortening, and a far goal routed over the world graph across a
// trench's one bridge.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "CreatureTestWorld.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsTraces.h"
#include "render/CollisionModelService.h"
#include "render/ModelManager.h"
#include "render/Sequence.h"
#include "support/GameTestSupport.h"
#include "support/TempDataFolder.h"
#include "tools/model/ModelGenerators.h"
#include "world/ai/AIManager.h"
#include "world/ai/NavMesh.h"
#include "world/ai/WorldGraph.h"

namespace kyv::test {
namespace {

using game::BaseMonster;
using game::MonsterGoal;
using game::MonsterNavigation;

// The creature names the walker model that the fixture's set-up writes to models/demo/walker, so
// the two paths have to stay the same. The target is a plain entity that serves as a goal.
constexpr const char* kNavTestDefs = "Def = {"
                                     " nav_monster = { class = 'BaseMonster', model = 'models/demo/walker' },"
                                     " nav_target = { class = 'BaseEntity' },"
                                     "}";

// Route points float a little above the ground, as walked points do.
constexpr float kNavLift = 0.1f;

// Each test gets a fresh creature world with a generated walker model, an AI manager and no world
// graph; a test that needs a graph creates it. Tests either set a goal and let the navigation
// search, or lay down a route by hand with GiveRoute and call one navigation step on it. Results
// are read from the creature itself: its goal, its route, its frame marks and its memory bits.
class MonsterNavigationTest : public CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kNavTestDefs; }

    // Set-up goes from the bottom up: the model file, the file index, the collision hooks, the
    // model manager, then the base world that spawns creatures. The model has to be written before
    // the folder is indexed.
    void SetUp() override {
        ASSERT_TRUE(m_data.Create("kyv_nav"));
        std::string error;
        std::filesystem::create_directories(m_data.Data() + "/models/demo");
        ASSERT_TRUE(modeltool::WriteWalker(m_data.Data() + "/models/demo/walker", error, false)) << error;
        ASSERT_TRUE(m_data.Index());
        // The hooks are passed by address and stay in use after this function returns, hence the
        // static storage. TearDown sets them back to null.
        static const CollisionModelHooks hooks{&LoadCollisionModelImage, &ReleaseCollisionModelImage};
        SetCollisionModelHooks(&hooks);
        ASSERT_NE(ModelManager::Create(), nullptr);
        CreatureWorldTest::SetUp();
        // A fatal assertion ends just the function it stands in, so a failure inside the base
        // set-up would otherwise go unnoticed and the lines below would run on a half-built world.
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_NE(ai::AIManager::Create(), nullptr);
        // The graph is a global that outlives a test, so one left behind would change which routes
        // are found here.
        ai::GetWorldGraph().Destroy();
        // The clock starts at 10 s rather than zero; the walking test counts its own time on from
        // the same value.
        GetGameTimer().SetGameTime(10.0f);
    }
    // Undoes the set-up roughly in reverse: the creature world goes before the model manager,
    // whose model its creatures use, and the data folder is removed last, after the file server
    // has shut down.
    void TearDown() override {
        ai::GetWorldGraph().Destroy();
        ai::AIManager::Destroy();
        CreatureWorldTest::TearDown();
        PhysicsWorld::FreeDeletedObjects();
        // The framework runs TearDown even when SetUp failed, possibly before the model manager
        // was made, so the pointer can be null here.
        if (ModelManager::Instance() != nullptr) {
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        SetCollisionModelHooks(nullptr);
        GetFileServer()->Shutdown();
        m_data.Remove();
    }

    // A creature standing at the point, facing -z.
    BaseMonster* SpawnMonster(const Vec3& at) {
        // Loops spawn several creatures within one test, so each one gets a generated name instead
        // of a fixed one.
        auto* creature = Spawn<BaseMonster>("nav_monster", m_container->GenerateUniqueName("nav_monster"));
        if (creature == nullptr) return nullptr;
        creature->SetPos(at);
        // Facing -z is yaw 0, the heading from which the facing tests measure their expected
        // angles.
        creature->FaceDirection(Vec3{0.0f, 0.0f, -1.0f});
        return creature;
    }

    static void SetTime(float seconds) { GetGameTimer().SetGameTime(seconds); }

    // A route given from the goal end: each point (position, node, flags);
    // lengths accumulate from the goal end. The route is in place.
    struct RoutePoint {
        Vec3 position;
        int32_t node = -1;
        int32_t flags = 0;
    };
    // Replaces the route search with a fixed route. The goal is set deferred on the first point,
    // which fills in the default distances and the activity without searching; then the points are
    // pushed and the request for a search is withdrawn. The list must not be empty, and its first
    // point is the goal end. A failed assertion in here returns to the caller, which carries on.
    static void GiveRoute(BaseMonster* creature, const std::vector<RoutePoint>& points,
                          int32_t lastNode = -1) {
        MonsterGoal goal;
        goal.InitPoint(points.front().position);
        ASSERT_TRUE(MonsterNavigation::SetGoal(goal, creature, MonsterNavigation::kModeDeferred));
        creature->m_route.Clear();
        float length = 0.0f;
        for (size_t i = 0; i < points.size(); ++i) {
            // The goal end has length 0 and each later point adds its distance to the one before:
            // points at z = -8 and z = -6 get the lengths 0 and 2.
            if (i > 0) length += (points[i].position - points[i - 1].position).Length();
            creature->m_route.PushBack(points[i].position, points[i].node, length, points[i].flags);
        }
        // The node the creature passed last. Together with the node of the next point it names the
        // graph link being walked, which the blocked link test relies on.
        creature->m_route.m_lastId = lastNode;
        // The deferred goal left this mark set; if it stayed, the navigation would still be asking
        // for a route of its own. The cast is needed because the complement is computed as an int.
        creature->m_frameFlags &= uint8_t(~game::kNavRouteNeeded);
    }

    // The route is stored from the goal end, so the next point to walk to is the last one. There
    // must be at least one point, since an empty route would give the index -1. The result refers
    // to the slot in the route, so copy it before a call that changes the route.
    static const ai::NavPathPoint& NextPoint(const BaseMonster* creature) {
        return creature->m_route.m_points[creature->m_route.m_count - 1];
    }
    // Lines the navigation logged.
    int NavigationLines() const {
        // Counts lines of every level by their source, so an unexpected second message shows up
        // even if its text differs.
        int count = 0;
        for (const LogCapture::Entry& e : m_log->Entries())
            count += e.source == "Pelnor/MonsterNavigation" ? 1 : 0;
        return count;
    }
    // True when at least one of the given bits is set. A false answer for a combination therefore
    // proves that all of them are clear, while a true one does not tell which is set.
    static bool Marked(const BaseMonster* creature, uint8_t mark) {
        return (creature->m_frameFlags & mark) != 0;
    }

    TempDataFolder m_data;
};

// --- SetGoal --------------------------------------------------------------------

TEST_F(MonsterNavigationTest, SetGoalFillsTheDefaultsAndStartsAsTheModeSays) {
    AddStaticGround(0.0f);
    struct Case {
        const char* name;
        int32_t mode;
        bool answer;
        bool routeNeeded;
        int32_t points;
    };
    // The goal is 5 units away over open ground, so a search yields a single point, the goal end
    // itself. The deferred mode leaves the route empty and the request for a search standing.
    const Case cases[] = {
        {"search now", 0, true, false, 1},
        {"deferred", MonsterNavigation::kModeDeferred, true, true, 0},
        {"full route now", MonsterNavigation::kModeFullRoute, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BaseMonster* creature = SpawnMonster(Vec3{0.0f, 0.0f, 0.0f});
        ASSERT_NE(creature, nullptr);
        // Marks and memory bits of an earlier goal are planted here, so that the checks below
        // prove that SetGoal clears them.
        creature->m_frameFlags = game::kNavFailed | game::kNavArrived;
        creature->m_memory = BaseMonster::kMemoryUseGraph | BaseMonster::kMemoryRouteRetry;
        MonsterGoal goal;
        // Just the position is given; the distances and the activity are left for SetGoal to fill
        // in.
        goal.InitPoint(Vec3{0.0f, kNavLift, -5.0f});
        EXPECT_EQ(MonsterNavigation::SetGoal(goal, creature, c.mode), c.answer);
        EXPECT_FLOAT_EQ(creature->m_goal.arriveDistance, 0.8f); // twice the human hull's radius
        EXPECT_FLOAT_EQ(creature->m_goal.cornerDistance, 0.4f);
        EXPECT_EQ(creature->m_goal.activity, 10); // the walker runs
        EXPECT_EQ(creature->m_memory & (BaseMonster::kMemoryUseGraph | BaseMonster::kMemoryRouteRetry), 0);
        EXPECT_FALSE(Marked(creature, game::kNavFailed | game::kNavArrived));
        EXPECT_EQ(Marked(creature, game::kNavRouteNeeded), c.routeNeeded);
        ASSERT_EQ(creature->m_route.m_count, c.points);
        // The deferred case has no points, and NextPoint must not be asked on an empty route.
        if (c.points > 0) {
            EXPECT_NE(NextPoint(creature).flags & ai::kNavPointFarEnd, 0);
        }
    }
}

// The missing activity is replaced in the creature's goal by 10, the walker's run, and reported
// with one error line, while the distances the caller gave are left as they are.
TEST_F(MonsterNavigationTest, AnActivityTheModelLacksIsLoggedOnceAndReplacedByRun) {
    BaseMonster* creature = SpawnMonster(Vec3{0.0f, 0.0f, 0.0f});
    ASSERT_NE(creature, nullptr);
    MonsterGoal goal;
    goal.InitPoint(Vec3{0.0f, kNavLift, -5.0f});
    goal.activity = LookupActivity("AGGRESSIVE_IDLE");
    goal.arriveDistance = 2.0f;
    // Zero is a real value for the corner distance and is kept, so it cannot serve as the sign
    // that a default is wanted.
    goal.cornerDistance = 0.0f;
    MonsterNavigation::SetGoal(goal, creature, MonsterNavigation::kModeDeferred);
    EXPECT_EQ(creature->m_goal.activity, 10);
    EXPECT_FLOAT_EQ(creature->m_goal.arriveDistance, 2.0f);
    EXPECT_FLOAT_EQ(creature->m_goal.cornerDistance, 0.0f);
    // The creature's name is generated, so the expected message has to be put together at run
    // time.
    const std::string line = std::string("'") + creature->GetName() + "' has not activity 'AGGRESSIVE_IDLE'";
    EXPECT_EQ(m_log->Count(LOG_ERROR, line), 1);
    EXPECT_EQ(NavigationLines(), 1);

    goal.activity = 9; // the walker walks too: kept
    // The total of one line still holds after this call, so the accepted activity logged nothing.
    MonsterNavigation::SetGoal(goal, creature, MonsterNavigation::kModeDeferred);
    EXPECT_EQ(creature->m_goal.activity, 9);
    EXPECT_EQ(NavigationLines(), 1);
}

// A point goal keeps the given position. An entity goal takes the entity's centre when the
// position is zero and keeps any other position given. An enemy goal ignores the given position
// and uses the place where the enemy was last known to be.
TEST_F(MonsterNavigationTest, GoalPositionsFollowTheKind) {
    BaseMonster* creature = SpawnMonster(Vec3{0.0f, 0.0f, 0.0f});
    ai::BaseEntity* target = Spawn("nav_target", "nav_target");
    ASSERT_NE(creature, nullptr);
    ASSERT_NE(target, nullptr);
    target->SetPos(Vec3{3.0f, 0.0f, -4.0f});
    // Differs from the target's real position, so the enemy cases can tell the remembered place
    // from the place where the entity stands.
    creature->m_enemyLastKnownPos = Vec3{-2.0f, 0.0f, -6.0f};

    struct Case {
        const char* name;
        int32_t kind;
        Vec3 given;
        bool withEntity;
        Vec3 expected;
        // The id is known at run time only, and -1 already means no entity, so the table needs a
        // second marker.
        int32_t expectedEntity; // -2: the target's id
    };
    const Vec3 centre = target->GetCenter();
    const Case cases[] = {
        {"point", game::kGoalPoint, {1.0f, 0.0f, 1.0f}, false, {1.0f, 0.0f, 1.0f}, -1},
        {"entity, zero position: its centre", game::kGoalEntity, {}, true, centre, -2},
        {"entity with a position: kept", game::kGoalEntity, {5.0f, 0.0f, 5.0f}, true, {5.0f, 0.0f, 5.0f}, -2},
        {"enemy without one", game::kGoalEnemy, {7.0f, 0.0f, 7.0f}, false, {-2.0f, 0.0f, -6.0f}, -1},
        {"enemy", game::kGoalEnemy, {7.0f, 0.0f, 7.0f}, true, {-2.0f, 0.0f, -6.0f}, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One creature serves all the cases, so its enemy is set or cleared afresh in each;
        // otherwise the enemy case without an entity could pick up an old one.
        creature->m_enemy = c.kind == game::kGoalEnemy && c.withEntity ? target->m_id : ai::EntityId{};
        MonsterGoal goal;
        goal.Init(c.kind);
        goal.position = c.given;
        if (c.withEntity && c.kind == game::kGoalEntity) goal.entity = target->m_id.value;
        MonsterNavigation::SetGoal(goal, creature, MonsterNavigation::kModeDeferred);
        EXPECT_EQ(creature->m_goal.position, c.expected);
        EXPECT_EQ(creature->m_goal.entity, c.expectedEntity == -2 ? target->m_id.value : c.expectedEntity);
        EXPECT_EQ(MonsterNavigation::GetGoalEntity(creature), c.withEntity ? target : nullptr);
    }
    // Kind 0 stops: the goal is taken, nothing else changes.
    creature->m_frameFlags = game::kNavArrived;
    // The answer is false, yet the goal is stored. The arrival mark set just before survives,
    // whereas a goal of another kind would have cleared it.
    MonsterGoal none;
    none.Init(game::kGoalNone);
    EXPECT_FALSE(MonsterNavigation::SetGoal(none, creature, 0));
    EXPECT_EQ(creature->m_goal.kind, game::kGoalNone);
    EXPECT_EQ(creature->m_frameFlags, game::kNavArrived);
}

// --- The route search's retry window ---------------------------------------

TEST_F(MonsterNavigationTest, FailingSearchesRetryEveryPeriodThenFailAfterTheWindow) {
    AddStaticGround(0.0f);
    ai::GetWorldGraph().Create(); // a graph without nodes: every graph search fails
    BaseMonster* creature = SpawnMonster(Vec3{0.0f, 0.0f, 0.0f});
    ASSERT_NE(creature, nullptr);
    MonsterGoal goal;
    // 30 units is too far for the direct route that serves near goals, so the search depends on
    // the graph.
    goal.InitPoint(Vec3{0.0f, kNavLift, -30.0f});
    SetTime(10.0f);
    ASSERT_TRUE(MonsterNavigation::SetGoal(goal, creature, MonsterNavigation::kModeDeferred));

    // (time, retrying, failed)
    struct Step {
        float time;
        bool retrying;
        bool failed;
    };
    // The first failure at 10.0 sets the deadline to 11.5, a window of 1.5 s. The think at exactly
    // 11.5 has not failed yet; the one at 11.6 has. The retry bit stays set even in that last
    // step.
    const Step steps[] = {{10.0f, true, false}, {10.2f, true, false}, {10.4f, true, false},
                          {11.2f, true, false}, {11.5f, true, false}, {11.6f, true, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.time);
        SetTime(s.time);
        MonsterNavigation::Update(creature);
        EXPECT_EQ((creature->m_memory & BaseMonster::kMemoryRouteRetry) != 0, s.retrying);
        EXPECT_EQ(Marked(creature, game::kNavFailed), s.failed);
        // No route was found in any of the steps, so the request stands, also after the failure is
        // marked.
        EXPECT_TRUE(Marked(creature, game::kNavRouteNeeded));
    }
    EXPECT_FLOAT_EQ(creature->m_timePathRebuildFail, 11.5f);

    // Without a graph a far goal fails at once.
    ai::GetWorldGraph().Destroy();
    // Setting the goal again clears the old failure mark, so the one checked below comes from the
    // single Update that follows.
    MonsterNavigation::SetGoal(goal, creature, MonsterNavigation::kModeDeferred);
    MonsterNavigation::Update(creature);
    EXPECT_TRUE(Marked(creature, game::kNavFailed));
}

TEST_F(MonsterNavigationTest, ASuccessInsideTheRetryWindowClearsTheSearchBits) {
    AddStaticGround(0.0f);
    ai::GetWorldGraph().Create();
    BaseMonster* creature = SpawnMonster(Vec3{0.0f, 0.0f, 0.0f});
    ASSERT_NE(creature, nullptr);
    MonsterGoal goal;
    goal.InitPoint(Vec3{0.0f, kNavLift, -30.0f});
    SetTime(10.0f);
    // Mode 0 searches within the call; this first search fails on the empty graph and opens the
    // retry window.
    MonsterNavigation::SetGoal(goal, creature, 0);
    ASSERT_NE(creature->m_memory & BaseMonster::kMemoryRouteRetry, 0);

    // The creature got near: the next retry builds the direct route.
    creature->SetPos(Vec3{0.0f, 0.0f, -25.0f});
    // 0.4 s after the first failure, well inside the window of 1.5 s. The goal is now 5 units away
    // instead of 30.
    SetTime(10.4f);
    MonsterNavigation::Update(creature);
    // Both bits have to go, or the next search would start as the continuation of this one.
    EXPECT_EQ(creature->m_memory & (BaseMonster::kMemoryUseGraph | BaseMonster::kMemoryRouteRetry), 0);
    EXPECT_FALSE(Marked(creature, game::kNavRouteNeeded | game::kNavFailed));
    ASSERT_GT(creature->m_route.m_count, 0);
    EXPECT_NE(creature->m_route.m_points[0].flags & ai::kNavPointFarEnd, 0);
}

// --- Following -------------------------------------------------------------------

TEST_F(MonsterNavigationTest, PassingPointsDropsThemButAFarEndPointMarksArrival) {
    AddStaticGround(0.0f);
    // Shortening could remove or swap points by itself, and the expected counts would no longer
    // show what following alone does. The setting lasts as long as this object.
    CvarScope straight("ai_usePathSimplify", "0");
    struct Case {
        const char* name;
        int32_t flags;
        bool alone;
        int32_t points;
        bool arrived;
        bool routeNeeded;
    };
    // The tested point lies about 0.14 from the creature in the ground plane, inside the default
    // corner distance of 0.4, so it counts as reached. A far end point then stays in the route and
    // marks arrival; a plain one is dropped, and if it was the last, a new route is requested.
    const Case cases[] = {
        {"far end point", ai::kNavPointFarEnd, true, 1, true, false},
        {"last plain point", 0, true, 0, false, true},
        {"plain point before others", 0, false, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BaseMonster* creature = SpawnMonster(Vec3{0.0f, 0.0f, 0.0f});
        ASSERT_NE(creature, nullptr);
        std::vector<RoutePoint> points;
        // The goal end goes in first, since routes are listed from that end; the point under test
        // then becomes the next one.
        if (!c.alone) points.push_back({Vec3{0.0f, kNavLift, -6.0f}, -1, ai::kNavPointFarEnd});
        points.push_back({Vec3{0.1f, kNavLift, -0.1f}, 7, c.flags});
        GiveRoute(creature, points);
        // An arrival mark is planted so that this case shows following takes it away when the
        // route runs out without a far end point.
        if (c.alone && c.flags == 0) creature->m_frameFlags |= game::kNavArrived;
        MonsterNavigation::FollowRoute(creature);
        EXPECT_EQ(creature->m_route.m_count, c.points);
        EXPECT_EQ(Marked(creature, game::kNavArrived), c.arrived);
        EXPECT_EQ(Marked(creature, game::kNavRouteNeeded), c.routeNeeded);
        // A point that is dropped leaves its node id behind as the last node passed. The far end
        // point is not dropped, so nothing is checked for it.
        if (c.flags == 0) {
            EXPECT_EQ(creature->m_route.m_lastId, 7);
        }
    }
}

TEST_F(MonsterNavigationTest, ABlockedStepGetsTheDetourPointAsItsNextPoint) {
    // Ground with a hole right of the straight line ahead: the walk stops
    // there (no ground), the corner on the left side leads around it.
    AddStaticBox(Vec3{-40.0f, -1.0f, -40.0f}, Vec3{0.05f, 0.0f, 40.0f});
    // The four boxes leave a hole from x = 0.05 to 0.6 and from z = -1.2 to -0.3. The creature
    // walks along x = 0 with a hull radius of 0.4, so its right side passes over the hole.
    AddStaticBox(Vec3{0.6f, -1.0f, -40.0f}, Vec3{40.0f, 0.0f, 40.0f});
    AddStaticBox(Vec3{0.05f, -1.0f, -0.3f}, Vec3{0.6f, 0.0f, 40.0f});
    AddStaticBox(Vec3{0.05f, -1.0f, -40.0f}, Vec3{0.6f, 0.0f, -1.2f});
    BaseMonster* creature = SpawnMonster(Vec3{0.0f, 0.0f, 0.0f});
    ASSERT_NE(creature, nullptr);
    creature->m_moverBoneVel = Vec3{0.0f, 0.0f, -2.0f}; // looks one unit ahead
    GiveRoute(creature,
              {{Vec3{0.0f, kNavLift, -8.0f}, -1, ai::kNavPointFarEnd}, {Vec3{0.0f, kNavLift, -6.0f}, 3, 0}});
    // A copy, because following adds a point and the reference would no longer stand for the old
    // next point.
    const ai::NavPathPoint old = NextPoint(creature);

    MonsterNavigation::FollowRoute(creature);
    // The detour is added in front of the two given points and replaces neither of them.
    ASSERT_EQ(creature->m_route.m_count, 3);
    const ai::NavPathPoint& detour = NextPoint(creature);
    EXPECT_EQ(detour.flags, 0x2);
    // The detour is a free place on the ground, not a graph node.
    EXPECT_EQ(detour.id, -1);
    EXPECT_LT(detour.position.x, 0.0f); // the side away from the hole
    // Lengths run from the goal end, so the detour's is its distance to the old next point plus
    // the 2 units that point already had.
    EXPECT_NEAR(detour.length, (detour.position - old.position).Length() + old.length, 1e-4f);
    EXPECT_FALSE(Marked(creature, game::kNavRouteNeeded | game::kNavArrived));
}

TEST_F(MonsterNavigationTest, NearTheGoalEndABlockedCreatureArrivesOnlyWithinTheArrivalDistance) {
    // The next point hangs 2 units up: every walk toward it ends too low
    // (blocked by the world), and no corner helps; the goal end lies on the
    // ground just behind it.
    AddStaticGround(0.0f);
    // The goal end lies on open ground in plain reach, so shortening could skip the raised point
    // and the walk would no longer be blocked.
    CvarScope straight("ai_usePathSimplify", "0");
    struct Case {
        const char* name;
        float creatureZ;
        bool arrived;
    };
    // The goal end is at z = -1 and the default arrival distance is 0.8. From z = -0.4 it is about
    // 0.6 away and counts as reached; from z = 0 it is 1.0 away and does not.
    const Case cases[] = {{"within", -0.4f, true}, {"outside", 0.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BaseMonster* creature = SpawnMonster(Vec3{0.0f, 0.0f, c.creatureZ});
        ASSERT_NE(creature, nullptr);
        creature->m_moverBoneVel = Vec3{0.0f, 0.0f, -2.0f};
        GiveRoute(creature, {{Vec3{0.0f, kNavLift, -1.0f}, -1, ai::kNavPointFarEnd},
                             {Vec3{0.0f, 2.0f + kNavLift, -0.9f}, -1, 0}});
        MonsterNavigation::FollowRoute(creature);
        EXPECT_EQ(Marked(creature, game::kNavArrived), c.arrived);
        // The creature outside the distance keeps its route as well: being blocked this close to
        // the end does not ask for a new search.
        EXPECT_FALSE(Marked(creature, game::kNavRouteNeeded));
        EXPECT_EQ(creature->m_route.m_count, 2);
    }
}

// A trench along x = -1..1 over the whole ground, crossed by one bridge at
// z = -1..1; graph nodes on both sides, linked only over the bridge.
class MonsterNavigationGraphTest : public MonsterNavigationTest {
protected:
    // Builds the ground from a west side, an east side and the bridge, then places two nodes per
    // side. The far nodes stand away from the crossing, so a route between them has a reason to
    // pass both bridge nodes.
    void SetUp() override {
        MonsterNavigationTest::SetUp();
        if (::testing::Test::HasFatalFailure()) return;
        AddStaticBox(Vec3{-40.0f, -1.0f, -40.0f}, Vec3{-1.0f, 0.0f, 40.0f});
        AddStaticBox(Vec3{1.0f, -1.0f, -40.0f}, Vec3{40.0f, 0.0f, 40.0f});
        AddStaticBox(Vec3{-1.0f, -1.0f, -1.0f}, Vec3{1.0f, 0.0f, 1.0f});
        ai::WorldGraph& graph = ai::GetWorldGraph();
        graph.Create();
        m_westFar = graph.CreateNode(Vec3{-6.0f, kNavLift, -6.0f});
        m_westBridge = graph.CreateNode(Vec3{-3.0f, kNavLift, 0.0f});
        m_eastBridge = graph.CreateNode(Vec3{3.0f, kNavLift, 0.0f});
        m_eastFar = graph.CreateNode(Vec3{6.0f, kNavLift, 6.0f});
        // Rebuilt last, with the ground and all four nodes in place, because whether two nodes are
        // linked depends on the ground between them.
        graph.Rebuild();
    }

    int32_t m_westFar = -1, m_westBridge = -1, m_eastBridge = -1, m_eastFar = -1;
};

TEST_F(MonsterNavigationGraphTest, AFarGoalIsRoutedOverTheBridge) {
    const ai::WorldGraph& graph = ai::GetWorldGraph();
    ASSERT_NE(graph.FindLink(m_westBridge, m_eastBridge), -1);
    // Over the trench only the widest hulls' rays reach both sides.
    const int32_t across = graph.FindLink(m_westFar, m_eastBridge);
    // A link from the far west node straight to the east bridge node may exist, but not with hull
    // bit 0. With that bit, a route might skip the west bridge node and the order check below
    // would fail.
    ASSERT_TRUE(across == -1 || (graph.GetLink(across).hullMask & 1u) == 0);

    BaseMonster* creature = SpawnMonster(Vec3{-8.0f, 0.0f, -7.0f});
    ASSERT_NE(creature, nullptr);
    MonsterGoal goal;
    goal.InitPoint(Vec3{8.0f, kNavLift, 7.0f});
    ASSERT_TRUE(MonsterNavigation::SetGoal(goal, creature, 0));
    EXPECT_FALSE(Marked(creature, game::kNavRouteNeeded | game::kNavFailed));

    const ai::NavPath& route = creature->m_route;
    // At least the goal end and the two bridge nodes.
    ASSERT_GE(route.m_count, 3);
    EXPECT_NE(route.m_points[0].flags & ai::kNavPointFarEnd, 0);
    // Filled from the back of the route, so the ids stand in walking order. Points that are not
    // graph nodes, such as the goal end, carry -1 and are left out.
    std::vector<int32_t> nodes;
    for (int32_t i = route.m_count - 1; i >= 0; --i)
        if (route.m_points[i].id != -1) nodes.push_back(route.m_points[i].id);
    const auto west = std::find(nodes.begin(), nodes.end(), m_westBridge);
    const auto east = std::find(nodes.begin(), nodes.end(), m_eastBridge);
    ASSERT_NE(west, nodes.end());
    ASSERT_NE(east, nodes.end());
    EXPECT_LT(west, east);
}

TEST_F(MonsterNavigationGraphTest, ACreatureWalkingItsRouteArrivesNearAndFar) {
    // Each think the creature steps half a unit toward its next point; the
    // far goal's walk crosses the trench on the bridge.
    struct Case {
        const char* name;
        Vec3 start;
        Vec3 goal;
    };
    const Case cases[] = {
        {"near: direct", {-8.0f, 0.0f, -7.0f}, {-4.0f, kNavLift, -2.0f}},
        {"far: over the graph", {-8.0f, 0.0f, -7.0f}, {8.0f, kNavLift, 7.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BaseMonster* creature = SpawnMonster(c.start);
        ASSERT_NE(creature, nullptr);
        MonsterGoal goal;
        goal.InitPoint(c.goal);
        // The search is left to the first Update, so the whole walk, search included, runs through
        // the thinks of the loop.
        MonsterNavigation::SetGoal(goal, creature, MonsterNavigation::kModeDeferred);
        float time = 10.0f;
        bool crossedOnBridge = true;
        // The limit keeps a creature that gets stuck from looping for good. 200 steps of half a
        // unit cover 100 units, while the way over the bridge is about 24.
        for (int32_t think = 0; think < 200 && !Marked(creature, game::kNavArrived); ++think) {
            SetTime(time += 0.1f);
            MonsterNavigation::Update(creature);
            ASSERT_FALSE(Marked(creature, game::kNavFailed));
            // Without a route there is no next point to read, and after arrival no step is due.
            if (Marked(creature, game::kNavRouteNeeded | game::kNavArrived) || creature->m_route.m_count == 0)
                continue;
            const Vec3 from = creature->GetWorldPosition();
            const Vec3 to = NextPoint(creature).position;
            // The height is left out: route points float 0.1 above the ground, and the creature
            // should stay at its own level.
            const Vec3 way{to.x - from.x, 0.0f, to.z - from.z};
            const float length = way.Length();
            // With the point 2 units away the factor is 0.25, which makes the step half a unit.
            // From half a unit or less the creature lands on the point, which avoids overshooting
            // it and dividing by a zero length.
            const Vec3 at = length > 0.5f ? from + way * (0.5f / length) : Vec3{to.x, from.y, to.z};
            // Between x = -1 and 1 the ground exists just for z from -1 to 1, so a place outside
            // that strip is over the trench. Once false, the flag stays false.
            if (std::fabs(at.x) < 1.0f && std::fabs(at.z) > 1.0f) crossedOnBridge = false;
            creature->SetPos(at);
        }
        EXPECT_TRUE(Marked(creature, game::kNavArrived));
        // Measured to the goal's place on the ground, since the creature's height stays 0
        // throughout the walk.
        EXPECT_LE((creature->GetWorldPosition() - Vec3{c.goal.x, 0.0f, c.goal.z}).Length(),
                  creature->m_goal.arriveDistance);
        EXPECT_TRUE(crossedOnBridge);
    }
}

// The light think has to come first: both passes share one graph, and the full think leaves the
// link blocked, which would spoil the check that a light think leaves it alone.
TEST_F(MonsterNavigationGraphTest, AStepWithoutDetourBlocksTheGraphLinkOnFullThinksOnly) {
    // The creature stands at the trench's edge on its way from the west
    // bridge node to the east one, off the bridge: no corner leads across.
    for (const bool light : {true, false}) {
        SCOPED_TRACE(light ? "light think" : "full think");
        BaseMonster* creature = SpawnMonster(Vec3{-1.6f, 0.0f, -5.0f});
        ASSERT_NE(creature, nullptr);
        // Looking one unit ahead from x = -1.6 toward the east point reaches x = -0.6, which is
        // past the trench's edge at -1.
        creature->m_moverBoneVel = Vec3{0.0f, 0.0f, -2.0f};
        if (light) creature->m_flags |= BaseMonster::kFlagLightThink;
        GiveRoute(creature,
                  {{Vec3{8.0f, kNavLift, -5.0f}, -1, ai::kNavPointFarEnd},
                   {Vec3{3.0f, kNavLift, -5.0f}, m_eastBridge, 0}},
                  m_westBridge);
        MonsterNavigation::FollowRoute(creature);
        const ai::WorldGraph& graph = ai::GetWorldGraph();
        // The blocked link is the one between the last node passed and the node of the next point,
        // and it is marked in both directions.
        const int32_t there = graph.FindLink(m_westBridge, m_eastBridge);
        const int32_t back = graph.FindLink(m_eastBridge, m_westBridge);
        ASSERT_NE(there, -1);
        ASSERT_NE(back, -1);
        EXPECT_EQ((graph.GetLink(there).flags & ai::kGraphLinkBlocked) != 0, !light);
        EXPECT_EQ((graph.GetLink(back).flags & ai::kGraphLinkBlocked) != 0, !light);
        // A light think keeps the route it has. For the full think the test makes no claim about a
        // new search.
        if (light) {
            EXPECT_FALSE(Marked(creature, game::kNavRouteNeeded));
        }
    }
}

// The route comes first here and the goal is derived from it: a point goal at the route's far end
// that also remembers the graph node there.
TEST_F(MonsterNavigationGraphTest, AWanderingRouteBecomesADeferredPointGoal) {
    BaseMonster* creature = SpawnMonster(Vec3{-6.5f, 0.0f, -6.5f});
    ASSERT_NE(creature, nullptr);
    // A planted failure mark, which the new goal has to clear.
    creature->m_frameFlags = game::kNavFailed;
    ASSERT_TRUE(MonsterNavigation::SetRouteGoal(creature, 5.0f, Vec3{1.0f, 0.0f, 1.0f}));
    const ai::NavPath& route = creature->m_route;
    ASSERT_GT(route.m_count, 0);
    EXPECT_EQ(creature->m_goal.kind, game::kGoalPoint);
    EXPECT_EQ(creature->m_goal.position, route.m_points[0].position);
    EXPECT_EQ(creature->m_goal.node, route.m_points[0].id);
    EXPECT_NE(creature->m_goal.node, -1);
    EXPECT_FALSE(Marked(creature, game::kNavRouteNeeded | game::kNavFailed));

    ai::GetWorldGraph().Destroy();
    // Wandering routes are made from the graph, so without one the call reports failure.
    EXPECT_FALSE(MonsterNavigation::SetRouteGoal(creature, 5.0f, Vec3{}));
}

TEST_F(MonsterNavigationGraphTest, ReachingStraightNeedsAClearEyeLineAndAWalk) {
    // A beam on the west side that the walk passes under and the eye line
    // does not; the trench stops the walk.
    AddStaticBox(Vec3{-12.0f, 0.5f, -3.0f}, Vec3{-11.0f, 3.0f, 3.0f});
    BaseMonster* creature = SpawnMonster(Vec3{-8.0f, 0.0f, 0.0f});
    ASSERT_NE(creature, nullptr);
    struct Case {
        const char* name;
        Vec3 point;
        float distance;
        bool reachable;
    };
    // The eye line to the point under the beam slopes down and slips below the beam's lower edge
    // at 0.5. The point behind the beam fails on the eye line, and the one across the trench on
    // the walk.
    const Case cases[] = {
        {"open ground", {-3.0f, kNavLift, -5.0f}, 0.0f, true},
        {"on the ground itself", {-3.0f, 0.0f, -5.0f}, 0.0f, true},
        {"on the ground itself, elsewhere", {-5.0f, 0.0f, 2.0f}, 0.0f, true},
        {"under the beam", {-11.5f, kNavLift, 0.0f}, 0.0f, true},
        {"behind the beam", {-14.0f, kNavLift, 0.0f}, 0.0f, false},
        {"across the trench", {3.0f, kNavLift, -5.0f}, 0.0f, false},
        {"the walk stops near enough", {-0.5f, kNavLift, 0.0f}, 1.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MonsterNavigation::CanReachStraight(creature, c.point, c.distance, nullptr), c.reachable);
    }
}

// --- Moving goals ------------------------------------------------------------------

TEST_F(MonsterNavigationTest, AMovingGoalRefreshesItsPositionAndAVanishedOneLeavesTheRoute) {
    AddStaticGround(0.0f);
    BaseMonster* creature = SpawnMonster(Vec3{0.0f, 0.0f, 0.0f});
    ai::BaseEntity* target = Spawn("nav_target", "nav_target");
    ASSERT_NE(creature, nullptr);
    ASSERT_NE(target, nullptr);
    target->SetPos(Vec3{0.0f, 0.0f, -6.0f});
    MonsterGoal goal;
    goal.Init(game::kGoalEntity);
    goal.entity = target->m_id.value;
    goal.position = Vec3{2.0f, 0.0f, -5.0f}; // kept until the first refresh
    SetTime(10.0f);
    ASSERT_TRUE(MonsterNavigation::SetGoal(goal, creature, 0));
    EXPECT_EQ(creature->m_goal.position, (Vec3{2.0f, 0.0f, -5.0f}));
    // The first refresh does not wait for the half second: at the same time of 10.0 it already
    // replaces the given position with the target's centre.
    MonsterNavigation::Update(creature);
    EXPECT_EQ(creature->m_goal.position, target->GetCenter());
    const float stamped = creature->m_lastRouteUpdateTime;
    EXPECT_FLOAT_EQ(stamped, 10.0f);

    // Within 0.5 s nothing is refreshed.
    target->SetPos(Vec3{3.0f, 0.0f, -6.0f});
    // 0.3 s after the refresh stamped at 10.0, so the moved target goes unnoticed; at 10.6 the
    // next refresh is due.
    SetTime(10.3f);
    MonsterNavigation::Update(creature);
    EXPECT_NE(creature->m_goal.position, target->GetCenter());
    SetTime(10.6f);
    MonsterNavigation::Update(creature);
    EXPECT_EQ(creature->m_goal.position, target->GetCenter());
    ASSERT_GT(creature->m_route.m_count, 0);
    // The target moved 3 units, far more than the arrival distance of 0.8, so the route itself was
    // given a new end.
    EXPECT_NEAR(creature->m_route.m_points[0].position.x, target->GetCenter().x, 1e-4f);

    // A move within the arrival distance of the route's end keeps the route.
    const Vec3 end = creature->m_route.m_points[0].position;
    // Half a unit from the route's end, under the arrival distance of 0.8: the goal position
    // follows the target while the route keeps its old end.
    target->SetPos(Vec3{3.5f, 0.0f, -6.0f});
    SetTime(11.2f);
    MonsterNavigation::Update(creature);
    EXPECT_EQ(creature->m_goal.position, target->GetCenter());
    EXPECT_EQ(creature->m_route.m_points[0].position, end);

    const Vec3 before = creature->m_goal.position;
    const ai::NavPath route = creature->m_route;

    // The entity goes: the refresh does nothing, the route is still there.
    target->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    // More than half a second after the last refresh, so one is due and has to cope with the
    // entity being gone.
    SetTime(12.5f);
    MonsterNavigation::Update(creature);
    EXPECT_EQ(MonsterNavigation::GetGoalEntity(creature), nullptr);
    EXPECT_EQ(creature->m_goal.position, before);
    EXPECT_EQ(creature->m_route.m_count, route.m_count);
    EXPECT_FALSE(Marked(creature, game::kNavFailed | game::kNavRouteNeeded));
}

// --- Shortening ----------------------------------------------------------------------

TEST_F(MonsterNavigationTest, ShorteningStopsAtPointsThatEndOrKeepTheRoute) {
    AddStaticGround(0.0f);
    struct Case {
        const char* name;
        int32_t flags; // of the second point
        int32_t points;
        float nextZ;
    };
    // The next point is at z = -1. In the plain case shortening goes through to the goal at -5. In
    // the other two it may drop the next point, but stops at the one at -2.5, which leaves three
    // points.
    const Case cases[] = {
        {"plain: straight to the goal", 0, 1, -5.0f},
        {"kept point", ai::kNavPointStraight, 3, -2.5f},
        {"far end point", ai::kNavPointFarEnd, 3, -2.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BaseMonster* creature = SpawnMonster(Vec3{0.0f, 0.0f, 0.0f});
        ASSERT_NE(creature, nullptr);
        GiveRoute(creature, {{Vec3{0.0f, kNavLift, -5.0f}, -1, ai::kNavPointFarEnd},
                             {Vec3{0.0f, kNavLift, -4.0f}, -1, 0},
                             {Vec3{0.0f, kNavLift, -2.5f}, -1, c.flags},
                             {Vec3{0.0f, kNavLift, -1.0f}, -1, 0}});
        MonsterNavigation::SimplifyRoute(creature, true);
        EXPECT_EQ(creature->m_route.m_count, c.points);
        EXPECT_FLOAT_EQ(NextPoint(creature).position.z, c.nextZ);
    }
}

TEST_F(MonsterNavigationTest, ShorteningNeverTestsTheNextPointItself) {
    AddStaticGround(0.0f);
    // With the next point far, every candidate beyond it lies outside the
    // test radius: nothing at all is traced. Nearer, the walk does test.
    struct Case {
        float nextZ;
        bool traced;
    };
    // With the next point at -6 the candidates are 10 and 14 units away and none is tested. With
    // it at -3 they are 7 and 11 away, and at least one is tested.
    for (const Case& c : {Case{-6.0f, false}, Case{-3.0f, true}}) {
        SCOPED_TRACE(c.nextZ);
        BaseMonster* creature = SpawnMonster(Vec3{0.0f, 0.0f, 0.0f});
        ASSERT_NE(creature, nullptr);
        GiveRoute(creature, {{Vec3{0.0f, kNavLift, c.nextZ - 8.0f}, -1, ai::kNavPointFarEnd},
                             {Vec3{0.0f, kNavLift, c.nextZ - 4.0f}, -1, 0},
                             {Vec3{0.0f, kNavLift, c.nextZ}, -1, 0}});
        // Cleared after spawning and laying the route, so that the count holds the traces of the
        // shortening alone.
        ClearTraceStats();
        MonsterNavigation::SimplifyRoute(creature, true);
        EXPECT_EQ(GetTraceStats().m_traceLine != 0, c.traced);
        // Tested, a candidate beyond the next point replaces it.
        EXPECT_EQ(NextPoint(creature).position.z < c.nextZ, c.traced);
    }
}

// Both points lie in a straight line on open ground, where shortening would otherwise be free to
// skip the nearer one.
TEST_F(MonsterNavigationTest, ShorteningIsOffWithTheCvar) {
    AddStaticGround(0.0f);
    CvarScope off("ai_usePathSimplify", "0");
    BaseMonster* creature = SpawnMonster(Vec3{0.0f, 0.0f, 0.0f});
    ASSERT_NE(creature, nullptr);
    GiveRoute(creature,
              {{Vec3{0.0f, kNavLift, -5.0f}, -1, ai::kNavPointFarEnd}, {Vec3{0.0f, kNavLift, -1.0f}, -1, 0}});
    MonsterNavigation::SimplifyRoute(creature, true);
    EXPECT_EQ(creature->m_route.m_count, 2);
}

// --- Facing ---------------------------------------------------------------------------

TEST_F(MonsterNavigationTest, FacingTheNextPointUsesTheFacingCone) {
    BaseMonster* creature = SpawnMonster(Vec3{0.0f, 0.0f, 0.0f});
    ASSERT_NE(creature, nullptr);
    EXPECT_TRUE(MonsterNavigation::IsFacingNextPoint(creature)); // no route
    struct Case {
        Vec3 next;
        bool facing;
    };
    // Seen from a creature facing -z, the second point is about 39 degrees to the side and the
    // third about 51, so the edge of the cone lies between the two.
    const Case cases[] = {{{0.0f, 0.0f, -5.0f}, true},
                          {{4.0f, 0.0f, -5.0f}, true},
                          {{5.0f, 0.0f, -4.0f}, false},
                          {{0.0f, 0.0f, 5.0f}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next.x);
        GiveRoute(creature, {{c.next, -1, ai::kNavPointFarEnd}});
        EXPECT_EQ(MonsterNavigation::IsFacingNextPoint(creature), c.facing);
    }
}

// The body turns until the animation's own movement points the wanted way, rather than until the
// body itself does.
TEST_F(MonsterNavigationTest, FacingAMoveDirectionTurnsAtTheTurnSpeedAndAllowsForASidewaysWalk) {
    struct Case {
        const char* name;
        Vec3 direction;
        Vec3 animationMove; // the animation's own movement, model axes
        float yaw;          // after one 0.05 s frame at 270 degrees a second
    };
    // One step is 270 x 0.05 = 13.5 degrees, positive toward +x. An animation that moves sideways
    // along +x already goes the wanted way at yaw 0, so nothing turns. A standing animation has no
    // direction to allow for, and the body simply turns to the move direction.
    const Case cases[] = {
        {"ahead", {0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, -1.5f}, 0.0f},
        {"to the side", {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.5f}, 13.5f},
        {"to the side, walking sideways that way", {1.0f, 0.0f, 0.0f}, {1.5f, 0.0f, 0.0f}, 0.0f},
        {"to the side, standing", {-1.0f, 0.0f, 0.0f}, {}, -13.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BaseMonster* creature = SpawnMonster(Vec3{0.0f, 0.0f, 0.0f});
        ASSERT_NE(creature, nullptr);
        creature->m_moverBoneVel = c.animationMove;
        MonsterNavigation::FaceMoveDirection(c.direction, creature);
        EXPECT_NEAR(creature->GetYaw(), c.yaw, 0.01f);
    }
}

TEST_F(MonsterNavigationTest, AMoveYawBlendFacesThePointsOfInterestAndWalksTheRest) {
    BaseMonster* creature = SpawnMonster(Vec3{0.0f, 0.0f, 0.0f});
    ASSERT_NE(creature, nullptr);
    Sequence blend; // a move blend steered by its move yaw
    blend.poseParameterX = kPoseParameterMoveYaw;
    // The creature holds a plain pointer to this local sequence, so it has to be taken back before
    // the test ends.
    creature->m_sequence = &blend;
    struct Case {
        const char* name;
        float weight;
        float yaw;
    };
    // Ahead is the way; the point of interest lies to the right (+x).
    const Case cases[] = {{"no points", 0.0f, 0.0f}, {"the point alone", 1.0f, 13.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same creature is used twice, so its heading is set back before each case.
        creature->FaceDirection(Vec3{0.0f, 0.0f, -1.0f});
        if (c.weight > 0.0f)
            creature->m_facingTargets.Add(Vec3{5.0f, 0.0f, 0.0f}, c.weight, game::kAttentionPoint, nullptr,
                                          0.0f);
        MonsterNavigation::FaceMoveDirection(Vec3{0.0f, 0.0f, -1.0f}, creature);
        EXPECT_NEAR(creature->GetYaw(), c.yaw, 0.01f);
        // The move yaw makes up for the turn of the body: with the body 13.5 degrees to the right,
        // -13.5 keeps the walk straight ahead.
        EXPECT_NEAR(creature->GetPoseParameter(kPoseParameterMoveYaw), -c.yaw, 0.01f);
        EXPECT_EQ(creature->m_facingTargets.GetCount(), 0); // blended once, then gone
    }
    // The sequence is destroyed when the test returns, while the creature lives on until TearDown
    // and would be left with a dangling pointer.
    creature->m_sequence = nullptr;
}

TEST_F(MonsterNavigationTest, MovingAlongTheRoutePlaysTheGoalsActivityUntilNearTheNextPoint) {
    AddStaticGround(0.0f);
    struct Case {
        const char* name;
        Vec3 next;
        bool moving;
    };
    // Half the corner distance is 0.2. The second point is about 0.14 away in the ground plane, so
    // the creature neither starts the activity nor turns; the first is over 4 units away.
    const Case cases[] = {
        {"far", {3.0f, kNavLift, -3.0f}, true},
        {"within half the corner distance", {0.1f, kNavLift, -0.1f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BaseMonster* creature = SpawnMonster(Vec3{0.0f, 0.0f, 0.0f});
        ASSERT_NE(creature, nullptr);
        GiveRoute(creature, {{c.next, -1, ai::kNavPointFarEnd}});
        // Set after GiveRoute, whose own goal brings in the default activity 10. The value 9 is
        // the walk, so the check below cannot pass on the default.
        creature->m_goal.activity = 9;
        creature->MoveAlongRoute();
        EXPECT_EQ(creature->m_currentActivity == 9, c.moving);
        // The far point lies to the right of the -z heading, so turning toward it makes the yaw
        // positive.
        EXPECT_EQ(creature->GetYaw() > 0.0f, c.moving); // turned toward the point
    }
}

} // namespace
} // namespace kyv::test
