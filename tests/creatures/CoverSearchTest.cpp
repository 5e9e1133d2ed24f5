// The cover and line-of-fire searches on small hand-made graphs over flat
// ground with walls: the start node, the near bound, the neighbours toward
// the threat, the rotating link order, the side walkers and the firing node;
// then the two cover states choosing their goals.
#include <gtest/gtest.h>

#include <vector>

#include "CreatureTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/Rand.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/monsters/CoverSearch.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "world/ai/AIManager.h"
#include "world/ai/WorldGraph.h"
#include "world/entity/StateNames.h"

namespace kyv::game {
namespace {

constexpr const char* kCoverDefs = "Def = {"
                                   " cover_monster = { class = 'BaseMonster' },"
                                   " cover_prop = { class = 'BaseEntity' },"
                                   "}";

// Graph nodes float a little above the ground, as walked points do.
constexpr float kCoverLift = 0.1f;
constexpr float kCoverEye = 1.5f;
constexpr uint32_t kAllHulls = 0x7Fu;

class CoverSearchTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kCoverDefs; }
    void SetUp() override {
        ASSERT_NE(ai::AIManager::Create(), nullptr);
        test::CreatureWorldTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(test::AddStaticGround(0.0f), nullptr);
        ai::GetWorldGraph().Create();
        CoverSearch::SetLastChosenNode(0);
        GetGameTimer().SetGameTime(10.0f);
    }
    void TearDown() override {
        ai::GetWorldGraph().Destroy();
        CoverSearch::SetLastChosenNode(0);
        test::CreatureWorldTest::TearDown();
        ai::AIManager::Destroy();
    }

    BaseMonster* Creature(const char* name, const Vec3& at) {
        auto* creature = Spawn<BaseMonster>("cover_monster", name);
        if (creature == nullptr) return nullptr;
        creature->SetPos(at);
        creature->m_eyeOffset = kCoverEye;
        m_log->Clear(); // the physics materials' script is not in these tests' data
        return creature;
    }
    ai::BaseEntity* Prop(const char* name, const Vec3& at) {
        ai::BaseEntity* prop = Spawn("cover_prop", name);
        if (prop != nullptr) prop->SetPos(at);
        return prop;
    }
    static int32_t Node(float x, float z) { return ai::GetWorldGraph().CreateNode(Vec3{x, kCoverLift, z}); }
    // Links both ways.
    static void Join(int32_t a, int32_t b) {
        ai::WorldGraph& graph = ai::GetWorldGraph();
        ASSERT_GE(graph.AddLink(a, b, kAllHulls, 0), 0);
        ASSERT_GE(graph.AddLink(b, a, kAllHulls, 0), 0);
    }
    // A wall 3 high across z = -2.5 .. -2 from x0 to x1.
    static void Wall(float x0, float x1) {
        ASSERT_NE(test::AddStaticBox(Vec3{x0, 0.0f, -2.5f}, Vec3{x1, 3.0f, -2.0f}), nullptr);
    }
    // The running entry of the state thread: its id and stage (id 0: none).
    static void RunningState(BaseMonster& creature, int32_t& id, int32_t& stage) {
        const test::RunningEntry entry = test::ReadRunningEntry(creature.m_stateThread);
        id = entry.id;
        stage = entry.stage;
    }
};

// A threat at (0, 1, -20) behind a long wall sees none of the nodes.
constexpr Vec3 kHiddenThreat{0.0f, 1.0f, -20.0f};

TEST_F(CoverSearchTest, TheNearBoundDecidesWhetherTheStartNodeIsTaken) {
    // start 1.5 from the creature, then 2.5 and 3.5 along x; every node hidden.
    const int32_t start = Node(1.5f, 0.0f);
    const int32_t middle = Node(2.5f, 0.0f);
    const int32_t last = Node(3.5f, 0.0f);
    Join(start, middle);
    Join(middle, last);
    Wall(-20.0f, 20.0f);
    BaseMonster* creature = Creature("searcher", Vec3{});
    ASSERT_NE(creature, nullptr);
    struct Case {
        const char* what;
        float nearDistance, farDistance;
        int32_t expected;
    };
    const Case cases[] = {
        {"the start node beyond near is taken at once", 1.0f, 10.0f, start},
        {"near 3 under far 4 becomes 2", 3.0f, 4.0f, middle},
        {"near 3 under far 8 stays 3", 3.0f, 8.0f, last},
        {"no node between near and far", 4.0f, 8.0f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MonsterGoal goal;
        const bool found = CoverSearch::FindCoverNode(goal, creature, kHiddenThreat, kHiddenThreat,
                                                      c.nearDistance, c.farDistance);
        EXPECT_EQ(found, c.expected >= 0);
        EXPECT_EQ(goal.node, c.expected);
        if (c.expected >= 0) {
            EXPECT_EQ(goal.kind, kGoalPoint);
            EXPECT_TRUE(
                Vec3::IsNear(goal.position, ai::GetWorldGraph().GetNodePosition(c.expected, 0), 1e-5f));
            EXPECT_EQ(CoverSearch::GetLastChosenNode(), c.expected);
        } else {
            // The empty goal: zero position, no node, activity 0, distances -1, no entity.
            EXPECT_EQ(goal.kind, kGoalNone);
            EXPECT_TRUE(goal.position.IsZero());
            EXPECT_EQ(goal.activity, 0);
            EXPECT_FLOAT_EQ(goal.arriveDistance, -1.0f);
            EXPECT_FLOAT_EQ(goal.cornerDistance, -1.0f);
            EXPECT_EQ(goal.entity, -1);
        }
    }
}

TEST_F(CoverSearchTest, ACoverSearchNeverExpandsNeighboursCloseToTheThreat) {
    // From the start node: one neighbour 4 toward a threat point at x = 6
    // (1.5 x 4 is below 16), one 4.5 away from it; both hidden from the eye.
    const int32_t start = Node(0.5f, 0.0f);
    const int32_t toward = Node(4.0f, 0.0f);
    const int32_t away = Node(-4.5f, 0.0f);
    Join(start, toward);
    Join(start, away);
    Wall(-20.0f, 20.0f);
    BaseMonster* creature = Creature("searcher", Vec3{});
    ASSERT_NE(creature, nullptr);
    MonsterGoal goal;
    ASSERT_TRUE(
        CoverSearch::FindCoverNode(goal, creature, Vec3{6.0f, 0.0f, 0.0f}, kHiddenThreat, 1.0f, 10.0f));
    EXPECT_EQ(goal.node, away);
    EXPECT_TRUE(ai::GetWorldGraph().IsVisited(toward)); // marked, never pushed
    // The line-of-fire search has no threat test: the nearer node is found.
    ASSERT_TRUE(CoverSearch::FindFiringNode(goal, creature, nullptr, Vec3{0.0f, 1.0f, 20.0f}, 1.0f, 10.0f));
    EXPECT_EQ(goal.node, toward);
}

TEST_F(CoverSearchTest, SearchesInTurnStartTheirLinkExpansionWhereTheLastChoiceSays) {
    // Three hidden neighbours 3 from the start node and from the creatures.
    const int32_t start = Node(0.0f, 0.0f);
    const int32_t nodes[3] = {Node(3.0f, 0.0f), Node(0.0f, 3.0f), Node(-3.0f, 0.0f)};
    for (int32_t node : nodes) ASSERT_GE(ai::GetWorldGraph().AddLink(start, node, kAllHulls, 0), 0);
    Wall(-20.0f, 20.0f);
    BaseMonster* first = Creature("first", Vec3{});
    BaseMonster* second = Creature("second", Vec3{});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Node n starts the expansion at n mod 3: 0 -> link 0, then nodes[0]
    // (node 1) -> link 1, node 2 -> link 2, node 3 -> link 0.
    BaseMonster* searchers[4] = {first, second, first, second};
    const int32_t expected[4] = {nodes[0], nodes[1], nodes[2], nodes[0]};
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        MonsterGoal goal;
        ASSERT_TRUE(
            CoverSearch::FindCoverNode(goal, searchers[i], kHiddenThreat, kHiddenThreat, 1.0f, 10.0f));
        EXPECT_EQ(goal.node, expected[i]);
    }
}

TEST_F(CoverSearchTest, FiringNodeIsTheNearestWithALineToTheTargetsAimPoint) {
    // A target 10 in front; the wall shields the node at x 2 but not x -3.
    const int32_t start = Node(0.5f, 0.0f);
    const int32_t shielded = Node(2.0f, 0.0f);
    const int32_t open = Node(-3.0f, 0.0f);
    Join(start, shielded);
    Join(start, open);
    BaseMonster* creature = Creature("shooter", Vec3{});
    ai::BaseEntity* target = Prop("target", Vec3{0.0f, 1.0f, -10.0f});
    ASSERT_NE(creature, nullptr);
    ASSERT_NE(target, nullptr);
    struct Case {
        const char* what;
        float wallFrom, wallTo;
        int32_t expected;
    };
    // Walls are added case after case: the second case shields everything.
    const Case cases[] = {
        {"the open node behind the shielded one", 0.5f, 6.0f, open},
        {"nothing has a line of fire", -20.0f, 20.0f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Wall(c.wallFrom, c.wallTo);
        MonsterGoal goal;
        const bool found =
            CoverSearch::FindFiringNode(goal, creature, target, target->GetWorldPosition(), 1.0f, 10.0f);
        EXPECT_EQ(found, c.expected >= 0);
        EXPECT_EQ(goal.node, c.expected);
        EXPECT_EQ(goal.kind, c.expected >= 0 ? kGoalPoint : kGoalNone);
    }
}

TEST_F(CoverSearchTest, NodeSearchesNeedAGraphAndAStartNode) {
    BaseMonster* creature = Creature("searcher", Vec3{});
    ASSERT_NE(creature, nullptr);
    MonsterGoal goal;
    // A graph with no node near the creature.
    Node(40.0f, 40.0f);
    EXPECT_FALSE(CoverSearch::FindCoverNode(goal, creature, kHiddenThreat, kHiddenThreat, 0.0f, 100.0f));
    EXPECT_EQ(goal.kind, kGoalNone);
    ai::GetWorldGraph().Destroy();
    EXPECT_FALSE(CoverSearch::FindFiringNode(goal, creature, nullptr, kHiddenThreat, 0.0f, 100.0f));
    EXPECT_EQ(goal.kind, kGoalNone);
}

TEST_F(CoverSearchTest, ASideWalkerThatCannotReachItsHiddenPointStopsWhileTheOtherGoesOn) {
    // The threat 10 in front. Walls hide the right side from x 1.34 on and
    // the left side from x -3.34 on. A thin bar in the air stops the
    // creature's straight look (and so its reach) at the right walker's
    // first hidden point, 1.8, but not at its next, 2.7: a walker that went
    // on would take 2.7 before the left walker gets hidden at -3.6.
    Wall(1.0f, 6.0f);
    Wall(-6.0f, -2.5f);
    ASSERT_NE(test::AddStaticBox(Vec3{0.7f, 0.8f, -0.02f}, Vec3{1.1f, 0.9f, 0.02f}), nullptr);
    BaseMonster* creature = Creature("walker", Vec3{});
    ai::BaseEntity* threat = Prop("threat", Vec3{0.0f, 1.0f, -10.0f});
    ASSERT_NE(creature, nullptr);
    ASSERT_NE(threat, nullptr);
    ASSERT_FALSE(MonsterNavigation::CanReachStraight(creature, Vec3{1.8f, kCoverLift, 0.0f}, 0.0f, nullptr));
    ASSERT_TRUE(MonsterNavigation::CanReachStraight(creature, Vec3{2.7f, kCoverLift, 0.0f}, 0.0f, nullptr));
    // Both senses of the first step (the random reversal) give the same answer.
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        SRand(seed);
        MonsterGoal goal;
        ASSERT_TRUE(CoverSearch::FindSideCover(threat, goal, creature, 0.5f));
        EXPECT_EQ(goal.kind, kGoalPoint);
        EXPECT_EQ(goal.node, -1);
        EXPECT_TRUE(Vec3::IsNear(goal.position, Vec3{-3.6f, kCoverLift, 0.0f}, 1e-4f));
    }
    // Distance 0 takes the creature's own place when it is hidden there.
    ASSERT_NE(test::AddStaticBox(Vec3{-1.0f, 0.0f, -1.5f}, Vec3{1.0f, 3.0f, -1.0f}), nullptr);
    MonsterGoal goal;
    ASSERT_TRUE(CoverSearch::FindSideCover(threat, goal, creature, 0.0f));
    EXPECT_TRUE(Vec3::IsNear(goal.position, Vec3{0.0f, kCoverLift, 0.0f}, 1e-5f));
}

TEST_F(CoverSearchTest, SideFiringPositionStepsOutOfTheWallsShadow) {
    // A wall in front of the creature from x -0.8 to 2.5: steps of 1.25
    // reach a line of fire at -1.25 on the left (the right needs 3.75).
    Wall(-0.8f, 2.5f);
    BaseMonster* creature = Creature("shooter", Vec3{});
    ai::BaseEntity* target = Prop("target", Vec3{0.0f, 1.0f, -10.0f});
    ASSERT_NE(creature, nullptr);
    ASSERT_NE(target, nullptr);
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        SRand(seed);
        MonsterGoal goal;
        ASSERT_TRUE(
            CoverSearch::FindSideFiringPosition(goal, creature, target, target->GetWorldPosition(), 0.0f));
        EXPECT_TRUE(Vec3::IsNear(goal.position, Vec3{-1.25f, kCoverLift, 0.0f}, 1e-4f));
    }
}

TEST_F(CoverSearchTest, CoverFromDamageTakesTheNodeBehindAWall) {
    // The threat is the creature's own place raised by 0.5: the node behind
    // the wall at x 2 is cover, the start node is not.
    const int32_t start = Node(0.5f, 0.0f);
    const int32_t behind = Node(4.0f, 0.0f);
    Join(start, behind);
    ASSERT_NE(test::AddStaticBox(Vec3{2.0f, 0.0f, -0.3f}, Vec3{2.5f, 3.0f, 0.3f}), nullptr);
    BaseMonster* creature = Creature("hurt", Vec3{});
    ASSERT_NE(creature, nullptr);
    // In ambush combat holds (SelectState answers it), so the running state
    // shows where the cover state went.
    creature->m_ambush = true;
    ASSERT_TRUE(creature->ChangeState(kStateTakeCoverFromDamage, true));
    creature->m_stateThread.Update();
    int32_t id = 0, stage = 0;
    RunningState(*creature, id, stage);
    EXPECT_EQ(id, kStateTakeCoverFromDamage);
    EXPECT_EQ(stage, 2);
    EXPECT_EQ(creature->m_goal.kind, kGoalPoint);
    EXPECT_EQ(creature->m_goal.node, behind);

    // A stimulus of kind 4 ends it: combat, with the damage mark cleared.
    creature->m_hearingFlags = BaseMonster::kHearingKind4;
    creature->m_frameFlags = BaseMonster::kFrameDamaged;
    creature->m_stateThread.Update();
    RunningState(*creature, id, stage);
    EXPECT_EQ(id, kStateCombat);
    EXPECT_EQ(creature->m_frameFlags & BaseMonster::kFrameDamaged, 0);

    // Far from every node there is no cover: combat follows at the next update.
    BaseMonster* stranded = Creature("stranded", Vec3{40.0f, 0.0f, 40.0f});
    ASSERT_NE(stranded, nullptr);
    stranded->m_ambush = true;
    ASSERT_TRUE(stranded->ChangeState(kStateTakeCoverFromDamage, true));
    stranded->m_stateThread.Update();
    EXPECT_EQ(stranded->m_goal.kind, kGoalNone);
    stranded->m_stateThread.Update();
    RunningState(*stranded, id, stage);
    EXPECT_EQ(id, kStateCombat);
}

TEST_F(CoverSearchTest, CoverFromASoundFallsBackToARouteAwayThenAStraightWalk) {
    // A stimulus 2 to the west with radius 6 and no wall: no cover. Where
    // graph nodes lead east (0.5, 3, 6) the wandering route away is taken (4
    // long: it ends at 6); far from every node the straight walk heads 4
    // east; on a ledge that ends right beside the creature to the east there
    // is no walk either, and the creature fights.
    for (float x : {0.5f, 3.0f, 6.0f})
        ASSERT_GE(ai::GetWorldGraph().CreateNode(Vec3{x, kCoverLift, -30.0f}), 0);
    Join(0, 1);
    Join(1, 2);
    struct Case {
        const char* what;
        float z; // each case on its own line across the ground
        bool ledge;
        int32_t expectedState;
        float goalX;
    };
    const Case cases[] = {
        {"the route away becomes the goal", -30.0f, false, kStateTakeCoverFromBestSound, 6.0f},
        {"the walk away becomes the goal", 0.0f, false, kStateTakeCoverFromBestSound, 4.0f},
        {"no walk: combat", 10.0f, true, kStateCombat, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const float y = c.ledge ? 2.0f : 0.0f;
        if (c.ledge) {
            ASSERT_NE(test::AddStaticBox(Vec3{-5.0f, 0.0f, c.z - 2.0f}, Vec3{0.3f, y, c.z + 2.0f}), nullptr);
        }
        BaseMonster* creature = Creature(nullptr, Vec3{0.0f, y, c.z});
        ASSERT_NE(creature, nullptr);
        creature->m_ambush = true; // combat holds, as above
        creature->m_bestStimulus.position = Vec3{-2.0f, y + 1.0f, c.z};
        creature->m_bestStimulus.radius = 6.0f;
        ASSERT_TRUE(creature->ChangeState(kStateTakeCoverFromBestSound, true));
        // Stages 0 (cover), 1 (route) and 2 (walk), one update each.
        for (int32_t i = 0; i < 3; ++i) creature->m_stateThread.Update();
        int32_t id = 0, stage = 0;
        RunningState(*creature, id, stage);
        EXPECT_EQ(id, c.expectedState);
        if (c.expectedState == kStateTakeCoverFromBestSound) {
            EXPECT_EQ(stage, 3);
            EXPECT_TRUE(creature->m_bestSoundLocked);
            EXPECT_EQ(creature->m_goal.kind, kGoalPoint);
            EXPECT_NEAR(creature->m_goal.position.x, c.goalX, 0.05f);
            EXPECT_NEAR(creature->m_goal.position.z, c.z, 0.05f);
        } else {
            EXPECT_FALSE(creature->m_bestSoundLocked);
        }
    }
}

} // namespace
} // namespace kyv::game
