// The Annihilator's states: the charge (its threat, gallop, speed-up,
// run-out, the stun at a wall and the flight after hitting the player), the
// stamp, the volley, the stun and the threat display, fleeing and the
// search for a line of fire.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "AnnihilatorTestWorld.h"
#include "world/ai/WorldGraph.h"

namespace kyv::test {
namespace {

using game::Annihilator;
using game::BaseMonster;

// The tests write the senses by hand (distance, yaw, perception and frame flags), step the state
// thread with RunStates and then read which state and stage is running. A queued state already
// counts as running, so stage 0 right after a change means it has not been updated yet.
class AnnihilatorStatesTest : public AnnihilatorWorldTest {
protected:
    void TearDown() override {
        // The world graph is reached through a global accessor and outlives the fixture. Without
        // this, nodes from GraphLine would reach the next test, and those that expect no route
        // would find one.
        ai::GetWorldGraph().Destroy();
        AnnihilatorWorldTest::TearDown();
    }
    // An Annihilator at the origin facing -z with an enemy at the point.
    Annihilator* WithEnemy(const Vec3& enemyAt, CreatureTestTarget** enemyOut = nullptr,
                           const Vec3& at = Vec3{}) {
        Annihilator* annihilator = Make("annihilator", at);
        CreatureTestTarget* enemy = Target(enemyAt);
        // Null comes back when either creature could not be made, so callers assert on the result
        // before using it.
        if (annihilator == nullptr || enemy == nullptr) return nullptr;
        SetEnemy(*annihilator, *enemy);
        // The distance is written here because the states read it from the field. The yaw is left
        // alone: tests that depend on it set m_yawToEnemy themselves.
        annihilator->m_distToEnemy = (enemyAt - annihilator->GetWorldPosition()).Length();
        if (enemyOut != nullptr) *enemyOut = enemy;
        return annihilator;
    }
    // A line of graph nodes along x, 5 apart.
    static void GraphLine() {
        ai::WorldGraph& graph = ai::GetWorldGraph();
        graph.Create();
        // Thirteen nodes from x = -30 to x = 30, all added before the one Rebuild.
        for (int32_t i = -6; i <= 6; ++i) graph.CreateNode(Vec3{5.0f * float(i), 0.1f, 0.0f});
        graph.Rebuild();
    }
    // The charge run to its gallop (the threat played out).
    static void ToGallop(Annihilator& annihilator) {
        // A fatal assertion leaves just this helper, which must return void for it; the calling
        // test goes on to its own checks.
        ASSERT_TRUE(annihilator.ChangeState(kStateRamAttack, true));
        RunStates(annihilator);
        ASSERT_EQ(annihilator.m_currentActivity, kActThreat);
        // The bound of 40 updates turns a threat that never ends into a failed assertion instead
        // of an endless loop.
        for (int32_t i = 0; i < 40 && annihilator.m_currentActivity != kActGallop; ++i)
            RunStates(annihilator);
        ASSERT_EQ(annihilator.m_currentActivity, kActGallop);
        ASSERT_EQ(Running(annihilator), kStateRamAttack);
    }
    // The stage is the running state's own step counter. The tests below meet 3 as the charge's
    // run-out and 4 as its flight after hitting the player; in fleeing, 1 asks for a route and 2
    // follows it.
    static int32_t Stage(const Annihilator& annihilator) {
        return ReadRunningEntry(annihilator.m_stateThread).stage;
    }
};

TEST_F(AnnihilatorStatesTest, TheChargeThreatensTurnsThenGallopsWithAFreshZone) {
    // The enemy stands 45 degrees off the -z facing, so a yaw within 1 of zero after the threat
    // can only come from turning.
    Annihilator* annihilator = WithEnemy(Vec3{-10.0f, 0.0f, -10.0f});
    ASSERT_NE(annihilator, nullptr);
    // Leftovers of an earlier charge. A wall hit still set when the gallop starts would stun the
    // new charge at once, so entering the charge has to clear it.
    annihilator->m_staticHited = true;
    annihilator->m_ramAttack.Start(0.7f, annihilator->GetWorldTransform());
    ToGallop(*annihilator);
    // Turned toward the enemy within the threat's time.
    EXPECT_NEAR(std::fabs(annihilator->GetYawTo(Vec3{-10.0f, 0.0f, -10.0f})), 0.0f, 1.0f);
    EXPECT_FALSE(annihilator->m_staticHited);
    EXPECT_FLOAT_EQ(annihilator->GetPlaybackRate(), 1.0f);

    // Alerted by the end of the threat: no charge.
    Annihilator* alerted = WithEnemy(Vec3{0.0f, 0.0f, -20.0f});
    ASSERT_NE(alerted, nullptr);
    ASSERT_TRUE(alerted->ChangeState(kStateRamAttack, true));
    RunStates(*alerted);
    // Set after the threat has begun, so it is the check at the threat's end that is tested, not
    // the one on entry. The 25 updates outlast the threat.
    alerted->m_perceptionFlags = BaseMonster::kPerceptEnemyInFatality;
    RunStates(*alerted, 25);
    EXPECT_EQ(Running(*alerted), kStateCombat);
    EXPECT_NE(alerted->m_currentActivity, kActGallop);
}

TEST_F(AnnihilatorStatesTest, TheRateStaysWithinOneAndOneAndAHalfAndIsOneAfterAnyChange) {
    Annihilator* annihilator = WithEnemy(Vec3{0.0f, 0.0f, -30.0f});
    ASSERT_NE(annihilator, nullptr);
    ToGallop(*annihilator);
    // Straight ahead, the enemy keeps the charge galloping through all 100 updates; a yaw such as
    // the 120 used further down sends it into the run-out.
    annihilator->m_yawToEnemy = 0.0f;
    float highest = 0.0f;
    for (int32_t i = 0; i < 100; ++i) {
        RunStates(*annihilator);
        ASSERT_EQ(Running(*annihilator), kStateRamAttack);
        const float rate = annihilator->GetPlaybackRate();
        EXPECT_GE(rate, 1.0f);
        EXPECT_LE(rate, 1.5f);
        highest = std::fmax(highest, rate);
    }
    // Each loop of the gallop starts again at the rate of 1 (the animation
    // picks its next variant), so the one-second walker loop peaks below 1.5.
    EXPECT_GT(highest, 1.3f);
    // The step that would pass 1.5 stops there.
    annihilator->SetPlaybackRate(1.49f);
    // The clock and the state thread are stepped by hand, so exactly one state update follows the
    // 1.49. Any rise above 0.01 would pass the limit and has to be cut to 1.5.
    GetGameTimer().SetGameTime(Now() + kFrame);
    annihilator->m_stateThread.Update();
    EXPECT_FLOAT_EQ(annihilator->GetPlaybackRate(), 1.5f);

    // The enemy slipped behind: 1.5 s of slowing down, then combat at 1.
    annihilator->m_yawToEnemy = 120.0f;
    // Keeps combat from moving on to another state once the run-out ends, so the check for
    // kStateCombat below holds.
    annihilator->m_perceptionFlags = BaseMonster::kPerceptEnemyInFatality;
    RunStates(*annihilator);
    EXPECT_EQ(Stage(*annihilator), 3);
    // After the update that entered stage 3, 29 more still run out and the next two reach combat.
    // The 1.5 s therefore end on the 30th or 31st update, a step of about 0.05 s.
    for (int32_t i = 0; i < 29; ++i) {
        RunStates(*annihilator);
        ASSERT_EQ(Running(*annihilator), kStateRamAttack) << i;
        EXPECT_GE(annihilator->GetPlaybackRate(), 1.0f);
        EXPECT_LE(annihilator->GetPlaybackRate(), 1.5f);
    }
    // The run-out began at the 1.5 set just above, so anything lower shows that it slows down.
    EXPECT_LT(annihilator->GetPlaybackRate(), 1.5f);
    RunStates(*annihilator, 2);
    EXPECT_EQ(Running(*annihilator), kStateCombat);
    EXPECT_FLOAT_EQ(annihilator->GetPlaybackRate(), 1.0f);

    // Whatever changes the state puts the rate back to 1; a refused change
    // leaves it.
    annihilator->SetPlaybackRate(1.3f);
    // The lock refuses an unforced change, while the forced one below goes through. The reset of
    // the rate must therefore come after the refusal, or a refused change would slow a running
    // charge.
    annihilator->m_flags |= BaseMonster::kFlagScriptLock;
    EXPECT_FALSE(annihilator->ChangeState(kStateThreat, false));
    EXPECT_FLOAT_EQ(annihilator->GetPlaybackRate(), 1.3f);
    EXPECT_TRUE(annihilator->ChangeState(kStateThreat, true));
    EXPECT_FLOAT_EQ(annihilator->GetPlaybackRate(), 1.0f);
}

TEST_F(AnnihilatorStatesTest, AWallStunsTheChargeAtOnceInEveryStage) {
    // Rammed for real: a static wall ahead of the gallop.
    {
        // Placed at x = 50 so that this wall stays out of the way of the charges at the origin
        // below.
        Annihilator* annihilator = WithEnemy(Vec3{50.0f, 0.0f, -30.0f}, nullptr, Vec3{50.0f, 0.0f, 0.0f});
        ASSERT_NE(annihilator, nullptr);
        ASSERT_NE(Wall(Vec3{50.0f, 1.5f, -3.5f}, AnnihilatorBody::Static), nullptr);
        ToGallop(*annihilator);
        // A few updates raise the rate above 1 first; otherwise the later check for exactly 1
        // would pass without any reset.
        RunStates(*annihilator, 3);
        ASSERT_GT(annihilator->GetPlaybackRate(), 1.0f);
        // The sweep merely records the contact in m_staticHited. The state acts on it at its next
        // update, which is why RunStates follows before the stun is checked.
        Sweep(*annihilator, kActGallop, Vec3{0.0f, 0.0f, -0.5f});
        ASSERT_TRUE(annihilator->m_staticHited);
        RunStates(*annihilator);
        EXPECT_EQ(Running(*annihilator), kStatePain);
        EXPECT_TRUE(annihilator->IsStunned());
        EXPECT_EQ(annihilator->m_currentActivity, kActStun);
        EXPECT_FLOAT_EQ(annihilator->GetPlaybackRate(), 1.0f);
    }
    // Running out and after hitting the player the wall still stuns.
    for (const int32_t stage : {3, 4}) {
        SCOPED_TRACE(stage);
        Annihilator* annihilator = WithEnemy(Vec3{0.0f, 0.0f, -30.0f});
        ASSERT_NE(annihilator, nullptr);
        ToGallop(*annihilator);
        if (stage == 3) {
            // Stage 3 is reached by letting the enemy slip behind, stage 4 by sweeping into a
            // player 3 ahead.
            annihilator->m_yawToEnemy = 120.0f;
        } else {
            ASSERT_NE(Player(Vec3{0.0f, 1.5f, -3.0f}), nullptr);
            Sweep(*annihilator, kActGallop, Vec3{0.0f, 0.0f, -0.5f});
            ASSERT_TRUE(annihilator->m_ramAttack.WasPlayerHit());
            // Touching the player must not count as a wall, or the stun would come from the sweep
            // and not from the flag set below.
            ASSERT_FALSE(annihilator->m_staticHited);
        }
        RunStates(*annihilator);
        ASSERT_EQ(Stage(*annihilator), stage);
        // Set directly, without a wall, so that just the state's answer in this stage is tested.
        annihilator->m_staticHited = true;
        RunStates(*annihilator);
        EXPECT_EQ(Running(*annihilator), kStatePain);
        EXPECT_FLOAT_EQ(annihilator->GetPlaybackRate(), 1.0f);
        SetTestOnFootPlayer(nullptr, nullptr);
    }
}

TEST_F(AnnihilatorStatesTest, AfterHittingThePlayerTheChargeRunsOneSecondThenFlees) {
    // Fleeing needs a route: without nodes it would queue combat on its first update.
    GraphLine();
    Annihilator* annihilator = WithEnemy(Vec3{0.0f, 0.0f, -10.0f});
    ASSERT_NE(annihilator, nullptr);
    ToGallop(*annihilator);
    RunStates(*annihilator, 4);
    CreatureTestTarget* player = Player(Vec3{0.0f, 1.5f, -3.0f});
    ASSERT_NE(player, nullptr);
    Sweep(*annihilator, kActGallop, Vec3{0.0f, 0.0f, -0.5f});
    ASSERT_TRUE(annihilator->m_ramAttack.WasPlayerHit());
    RunStates(*annihilator);
    EXPECT_EQ(Stage(*annihilator), 4);
    EXPECT_FLOAT_EQ(annihilator->GetPlaybackRate(), 1.0f);
    const float hitAt = Now();
    // Half a frame of slack keeps rounding in the summed time from adding a step. With 0.05 s
    // frames the loop ends once Now() reaches hitAt + 1.0, since it tests against hitAt + 0.975.
    while (Now() < hitAt + 1.0f - 0.5f * kFrame) {
        ASSERT_EQ(Running(*annihilator), kStateRamAttack);
        RunStates(*annihilator);
    }
    RunStates(*annihilator);
    EXPECT_EQ(Running(*annihilator), kStateFlee);
    // The timer holds an absolute game time, not a remaining duration: fleeing ends 4 s after it
    // was entered.
    EXPECT_NEAR(annihilator->m_stateTimer, Now() + 4.0f, 0.06f);
}

TEST_F(AnnihilatorStatesTest, TheStampPlaysOnceThenTheAnnihilatorFlees) {
    GraphLine();
    Annihilator* annihilator = WithEnemy(Vec3{0.0f, 0.0f, -3.0f});
    ASSERT_NE(annihilator, nullptr);
    ASSERT_TRUE(annihilator->ChangeState(kStateMeleeAttack, true));
    RunStates(*annihilator);
    EXPECT_EQ(annihilator->m_currentActivity, kActStandAttack);
    // Sixteen updates in, the stamp is still playing; ten more carry it past its end.
    RunStates(*annihilator, 15);
    EXPECT_EQ(Running(*annihilator), kStateMeleeAttack);
    RunStates(*annihilator, 10);
    EXPECT_EQ(Running(*annihilator), kStateFlee);
    // The stamp deals nothing of its own.
    EXPECT_TRUE(m_view.shakes.empty());
}

TEST_F(AnnihilatorStatesTest, TheVolleyTheStunAndTheThreatPlayOnceAndEndAtStampReach) {
    struct Case {
        int32_t state, activity;
    };
    const Case cases[] = {
        {kStateRangeAttack, kActStandFire}, {kStatePain, kActStun}, {kStateThreat, kActThreat}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        Annihilator* annihilator = WithEnemy(Vec3{0.0f, 0.0f, -20.0f});
        ASSERT_NE(annihilator, nullptr);
        // Alerted: combat stays combat once it is reached.
        annihilator->m_perceptionFlags = BaseMonster::kPerceptEnemyInFatality;
        ASSERT_TRUE(annihilator->ChangeState(c.state, true));
        RunStates(*annihilator);
        EXPECT_EQ(annihilator->m_currentActivity, c.activity);
        RunStates(*annihilator, 10);
        EXPECT_EQ(Running(*annihilator), c.state);
        RunStates(*annihilator, 15);
        EXPECT_EQ(Running(*annihilator), kStateCombat);

        // The same state again, now cut short: stamp reach ends it on the third update, though the
        // run above was still playing after eleven.
        ASSERT_TRUE(annihilator->ChangeState(c.state, true));
        RunStates(*annihilator, 2);
        annihilator->m_perceptionFlags |= Annihilator::kPerceptInStampReach;
        RunStates(*annihilator);
        EXPECT_EQ(Running(*annihilator), kStateCombat);
    }
}

TEST_F(AnnihilatorStatesTest, AFleeWithoutARouteEndsOnTheNextUpdate) {
    Annihilator* annihilator = WithEnemy(Vec3{0.0f, 0.0f, -6.0f});
    ASSERT_NE(annihilator, nullptr);
    ASSERT_TRUE(annihilator->ChangeState(kStateFlee, true));
    RunStates(*annihilator);
    EXPECT_NEAR(annihilator->m_stateTimer, Now() + 4.0f, 1e-3f);
    // Combat is queued and has not run yet.
    EXPECT_EQ(Running(*annihilator), kStateCombat);
    EXPECT_EQ(Stage(*annihilator), 0);
    // With the enemy 60 degrees aside and no perception flag holding it, combat hands over to
    // facing the enemy on its first update. That shows it really had not run before.
    annihilator->m_distToEnemy = 20.0f;
    annihilator->m_yawToEnemy = 60.0f;
    RunStates(*annihilator);
    EXPECT_EQ(Running(*annihilator), kStateFaceEnemy);
}

TEST_F(AnnihilatorStatesTest, FleeingRunsFourSecondsAtMostAndEndsWhenTheEnemyIsFarOrGone) {
    GraphLine();
    Annihilator* annihilator = WithEnemy(Vec3{-6.0f, 0.0f, 0.0f});
    ASSERT_NE(annihilator, nullptr);
    annihilator->m_perceptionFlags = BaseMonster::kPerceptEnemyInFatality;
    ASSERT_TRUE(annihilator->ChangeState(kStateFlee, true));
    RunStates(*annihilator);
    ASSERT_EQ(Running(*annihilator), kStateFlee);
    EXPECT_EQ(Stage(*annihilator), 2);
    EXPECT_EQ(annihilator->m_goal.kind, game::kGoalPoint);
    // An arrival asks for a new route.
    annihilator->m_frameFlags |= game::kNavArrived;
    RunStates(*annihilator);
    EXPECT_EQ(Stage(*annihilator), 1);
    RunStates(*annihilator);
    EXPECT_EQ(Stage(*annihilator), 2);
    // Jumps to just before the deadline, so the next update passes it without four seconds of
    // steps.
    SetNow(annihilator->m_stateTimer - 0.01f);
    RunStates(*annihilator);
    EXPECT_EQ(Running(*annihilator), kStateCombat);

    struct Case {
        const char* what;
        bool enemy;
        float distance;
        bool ends;
    };
    const Case cases[] = {
        {"no enemy", false, 6.0f, true},
        {"beyond 0.8 of the aware distance", true, 24.5f, true},
        {"at 0.8 of it", true, 24.0f, false},
    };
    // The limit is strict: 24.0 goes on fleeing and 24.5 ends it, which puts the aware distance at
    // 30 (0.8 * 30 = 24).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(annihilator->ChangeState(kStateFlee, true));
        if (!c.enemy) annihilator->m_enemy = ai::EntityId();
        annihilator->m_distToEnemy = c.distance;
        RunStates(*annihilator);
        // Comparing with c.ends checks both ways, so the row at the limit fails if the flight
        // stops too early.
        EXPECT_EQ(Running(*annihilator) == kStateCombat, c.ends);
        // The first row clears the enemy, so a new one is set before the next row runs.
        CreatureTestTarget* enemy = Target(Vec3{-6.0f, 0.0f, 0.0f});
        ASSERT_NE(enemy, nullptr);
        SetEnemy(*annihilator, *enemy);
    }
}

TEST_F(AnnihilatorStatesTest, TheLineOfFireSearchWalksToAFiringPointOrGivesUp) {
    CreatureTestTarget* enemy = nullptr;
    Annihilator* annihilator = WithEnemy(Vec3{20.0f, 0.0f, 0.0f}, &enemy);
    ASSERT_NE(annihilator, nullptr);
    annihilator->m_perceptionFlags = BaseMonster::kPerceptEnemyInFatality;

    // No graph: combat on the next update.
    ASSERT_TRUE(annihilator->ChangeState(kStateEstablishLineOfFire, true));
    RunStates(*annihilator);
    EXPECT_EQ(Running(*annihilator), kStateCombat);
    EXPECT_EQ(Stage(*annihilator), 0);

    GraphLine();
    ASSERT_TRUE(annihilator->ChangeState(kStateEstablishLineOfFire, true));
    // Not on a light think.
    annihilator->m_flags |= BaseMonster::kFlagLightThink;
    // On a light think the search for a firing point is put off, not given up: the state stays at
    // stage 0 and starts on the next full think.
    RunStates(*annihilator);
    EXPECT_EQ(Stage(*annihilator), 0);
    annihilator->m_flags &= uint8_t(~BaseMonster::kFlagLightThink);
    RunStates(*annihilator);
    ASSERT_EQ(Running(*annihilator), kStateEstablishLineOfFire);
    EXPECT_EQ(Stage(*annihilator), 1);
    EXPECT_EQ(annihilator->m_goal.activity, kActWalk);
    RunStates(*annihilator);
    EXPECT_EQ(Running(*annihilator), kStateEstablishLineOfFire);
    // A failed walk ends the search in combat instead of asking for another point.
    annihilator->m_frameFlags |= game::kNavFailed;
    RunStates(*annihilator);
    EXPECT_EQ(Running(*annihilator), kStateCombat);

    struct Case {
        const char* what;
        bool enemy;
        uint8_t frame, perception;
    };
    const Case cases[] = {
        {"no enemy", false, 0, 0},
        {"a new enemy", true, BaseMonster::kFrameEnemyChanged, 0},
        {"stamp reach", true, 0, Annihilator::kPerceptInStampReach},
        {"faced", true, 0, Annihilator::kPerceptFacedCopy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores the enemy that the first row takes away; otherwise the later rows would end for
        // want of an enemy and prove nothing.
        SetEnemy(*annihilator, *enemy);
        ASSERT_TRUE(annihilator->ChangeState(kStateEstablishLineOfFire, true));
        if (!c.enemy) annihilator->m_enemy = ai::EntityId();
        // Both flag fields are assigned whole, which drops bits left by the row before and the
        // kNavFailed set above.
        annihilator->m_frameFlags = c.frame;
        // The fatality bit is in all rows to hold combat once reached. It does not end the search
        // itself, as the walk above went on with it set.
        annihilator->m_perceptionFlags = uint8_t(BaseMonster::kPerceptEnemyInFatality | c.perception);
        RunStates(*annihilator);
        EXPECT_EQ(Running(*annihilator), kStateCombat);
    }
}

TEST_F(AnnihilatorStatesTest, AnUnknownStageFails) {
    Annihilator* annihilator = Make("annihilator");
    ASSERT_NE(annihilator, nullptr);
    // No stage of these states has the number 9, and 1 is the failure result. The value is set
    // again before each call, so an earlier call cannot affect the next.
    int32_t stage = 9;
    EXPECT_EQ(annihilator->StateRamAttack(stage), 1);
    stage = 9;
    EXPECT_EQ(annihilator->StateStampAttack(stage), 1);
    stage = 9;
    EXPECT_EQ(annihilator->StatePain(stage), 1);
}

} // namespace
} // namespace kyv::test
