// The Colossus's states: what interrupts each, the attacked-enemies list
// after the third attack, the approach that turns in place, the turn, the
// kick cut short in final battle, the strafe's timing, the wait's length
// and the dropped pain request.
#include <gtest/gtest.h>

#include <cmath>

#include "ColossusTestWorld.h"
#include "core/Rand.h"

namespace kyv::test {
namespace {

using game::BaseMonster;
using game::Colossus;

// Each test puts the Colossus in a known position towards its prey, overwrites the fields its
// states decide on, enters a state directly and checks which state is running afterwards. Aim
// comes first because the distance, yaw or offset written next replaces what it set up. RunStates
// then steps the state thread in frames of 0.05 s, so 8 frames are 0.4 s. Clearing the state
// thread between cases keeps one case's state from running on into the next.
class ColossusStatesTest : public ColossusWorldTest {
protected:
    // A Colossus with its enemy 12 ahead and 20 degrees aside, no attack
    // ready, and the alert that keeps STATE_COMBAT where it is (so a state
    // that leaves for combat is seen leaving).
    void SetUp() override {
        ColossusWorldTest::SetUp();
        if (HasFatalFailure()) return;
        m_colossus = Make("colossus");
        m_prey = Make<ColossusTestPrey>("prey", Vec3{0.0f, 0.0f, -12.0f});
        ASSERT_TRUE(m_colossus && m_prey);
        // Drops whatever states the spawn started, so the first state to run is the one a test
        // enters.
        m_colossus->m_stateThread.Clear();
        // 20 degrees is more than the 5 at which a turn ends, so a turn does not finish by itself
        // before the tested condition can interrupt it.
        Aim(*m_colossus, *m_prey, 20.0f);
        m_colossus->m_perceptionFlags = BaseMonster::kPerceptEnemyInFatality;
    }

    Colossus* m_colossus = nullptr;
    ColossusTestPrey* m_prey = nullptr;
};

TEST_F(ColossusStatesTest, WhatInterruptsEachState) {
    enum Condition { kPain, kTooClose, kSidestep, kNoEnemy };
    // The leaves column is true if another state is running right after entry. The kick and the
    // strafe are deaf to pain, the pain state ignores a further request, and being too close
    // breaks off the low attack but not the other hand attack.
    struct Case {
        const char* name;
        int32_t state;
        Condition condition;
        bool leaves;
    } cases[] = {
        {"attack: pain", kStateMeleeAttack, kPain, true},
        {"attack: too close", kStateMeleeAttack, kTooClose, false},
        {"attack: sidestep", kStateMeleeAttack, kSidestep, true},
        {"low attack: pain", kStateMeleeAttack2, kPain, true},
        {"low attack: too close", kStateMeleeAttack2, kTooClose, true},
        {"low attack: sidestep", kStateMeleeAttack2, kSidestep, true},
        {"fire: pain", kStateRangeAttack, kPain, true},
        {"fire: too close", kStateRangeAttack, kTooClose, true},
        {"fire: sidestep", kStateRangeAttack, kSidestep, true},
        {"kick: pain", kStateThrow, kPain, false},
        {"kick: too close", kStateThrow, kTooClose, false},
        {"approach: pain", kStateApproaching, kPain, true},
        {"approach: too close", kStateApproaching, kTooClose, true},
        {"approach: no enemy", kStateApproaching, kNoEnemy, true},
        {"threat: pain", kStateThreat, kPain, true},
        {"threat: too close", kStateThreat, kTooClose, true},
        {"pain: pain", kStatePain, kPain, false},
        {"pain: too close", kStatePain, kTooClose, true},
        {"pain: sidestep", kStatePain, kSidestep, true},
        {"wait: pain", kStateIdleWait, kPain, true},
        {"wait: too close", kStateIdleWait, kTooClose, true},
        {"turn: pain", kStateFaceEnemy, kPain, true},
        {"turn: too close", kStateFaceEnemy, kTooClose, true},
        {"turn: no enemy", kStateFaceEnemy, kNoEnemy, true},
        {"strafe: pain", kStateStrafe, kPain, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Aim(*m_colossus, *m_prey, 20.0f);
        // A neutral start: with this behaviour, no offset and no pain request, the single
        // condition set below is the only reason to leave.
        m_colossus->m_behavior = Colossus::kBehaviorPursuit;
        m_colossus->m_offsetToEnemy = 0.0f;
        m_colossus->m_needPain = false;
        switch (c.condition) {
        case kPain:
            m_colossus->m_needPain = true;
            break;
        case kTooClose:
            // Replaces the distance of 12 that the prey really has; the prey itself does not move.
            m_colossus->m_distToEnemy2d = 2.0f;
            break;
        case kSidestep:
            // A sidestep takes both the final battle behaviour and a large sideways offset, so the
            // two are set together.
            m_colossus->m_behavior = Colossus::kBehaviorFinalBattle;
            m_colossus->m_offsetToEnemy = 9.5f;
            break;
        case kNoEnemy:
            // A default id refers to no entity. The Aim call at the top of the next case gives the
            // enemy back.
            m_colossus->m_enemy = ai::EntityId{};
            break;
        }
        // Starts both hand swings by frame command before the state is entered, so there is
        // something to end. Without them the checks for a life of 0 could pass even if the state
        // ended nothing.
        Command(*m_colossus, LookupFrameCommand("ai_attack1_start"));
        Command(*m_colossus, LookupFrameCommand("ai_attack1_start"), "2");
        // No frames are run after this, so an interruption has to be noticed as soon as the state
        // is entered.
        Enter(*m_colossus, c.state);
        EXPECT_EQ(Running(*m_colossus) != c.state, c.leaves);
        // The hand attacks end their swings when they are cut short.
        if (c.leaves && (c.state == kStateMeleeAttack || c.state == kStateMeleeAttack2)) {
            EXPECT_FLOAT_EQ(m_colossus->m_meleeAttack1.GetLife(), 0.0f);
            EXPECT_FLOAT_EQ(m_colossus->m_meleeAttack2.GetLife(), 0.0f);
        }
        // Strafing drops the pain request.
        if (c.state == kStateStrafe) {
            EXPECT_FALSE(m_colossus->m_needPain);
        }
        m_colossus->m_stateThread.Clear();
    }
}

TEST_F(ColossusStatesTest, AStageTheHandlerDoesNotKnowFails) {
    using Handler = int32_t (Colossus::*)(int32_t&);
    const Handler handlers[] = {&Colossus::StateAttack,        &Colossus::StateLowAttack,
                                &Colossus::StateFire,          &Colossus::StateThrowAway,
                                &Colossus::StateApproaching,   &Colossus::StateThreat,
                                &Colossus::StatePain,          &Colossus::StateIdleWait,
                                &Colossus::StateRotateToEnemy, &Colossus::StateStrafe};
    for (const Handler handler : handlers) {
        // The stage is passed by reference and a handler may change it, so each one gets its own
        // variable. The handlers are called directly, without the state thread, and 9 is a stage
        // that none of them has.
        int32_t stage = 9;
        EXPECT_EQ((m_colossus->*handler)(stage), kStateResultFailed);
    }
}

TEST_F(ColossusStatesTest, AfterTheThirdAttackTheCreatureIsListedAndOthersArePreferred) {
    // A second prey of the same definition, 6 to the side, gives ChooseBetterEnemy an alternative
    // that has not been attacked.
    auto* other = Make<ColossusTestPrey>("prey", Vec3{6.0f, 0.0f, -12.0f});
    ASSERT_NE(other, nullptr);
    for (int32_t attack = 1; attack <= 3; ++attack) {
        SCOPED_TRACE(attack);
        Aim(*m_colossus, *m_prey, 20.0f);
        m_colossus->m_perceptionFlags = BaseMonster::kPerceptEnemyInFatality;
        // The second of the three is the low attack, which shows that both hand attacks add to the
        // same counter.
        Enter(*m_colossus, attack == 2 ? kStateMeleeAttack2 : kStateMeleeAttack);
        // The hit is counted on entry, before the attack has played.
        EXPECT_EQ(m_colossus->m_numHitsToEnemy, attack);
        // The attack plays for a second.
        RunStates(*m_colossus, 10);
        // Half a second in, the attack is still playing. Even in the third round, with the counter
        // at 3, the list is still empty, so listing belongs to the end of the attack.
        EXPECT_EQ(m_colossus->GetAttackedEnemyCount(), 0);
        // 10 + 12 frames make 1.1 s, just past the one second attack.
        RunStates(*m_colossus, 12);
        EXPECT_NE(Running(*m_colossus), attack == 2 ? kStateMeleeAttack2 : kStateMeleeAttack);
        EXPECT_EQ(m_colossus->IsAttackedEnemy(m_prey), attack == 3);
        m_colossus->m_stateThread.Clear();
    }
    EXPECT_EQ(m_colossus->ChooseBetterEnemy(m_prey, other), other);
    // Asked in both orders, so the answer depends on the list and not on which candidate is passed
    // first.
    EXPECT_EQ(m_colossus->ChooseBetterEnemy(other, m_prey), other);
    // The kick counts as an attack too.
    m_colossus->OnEnemyChanged();
    // The counter belongs to the current enemy and starts again at 0 when that changes, so the
    // kick below brings it to 1 and not to 4.
    EXPECT_EQ(m_colossus->m_numHitsToEnemy, 0);
    Enter(*m_colossus, kStateThrow);
    EXPECT_EQ(m_colossus->m_numHitsToEnemy, 1);
}

TEST_F(ColossusStatesTest, AnApproachWithinNearReachTurnsInPlaceUntilWithinTenDegrees) {
    // Inside the near reach there is no ground left to cover, so the state turns towards the enemy
    // and sets no navigation goal, which the check for kGoalNone confirms.
    m_colossus->m_distToEnemy2d = 4.0f; // near reach 6
    m_colossus->m_yawToEnemy = 30.0f;
    Enter(*m_colossus, kStateApproaching);
    ASSERT_EQ(Running(*m_colossus), kStateApproaching);
    RunStates(*m_colossus);
    EXPECT_EQ(Running(*m_colossus), kStateApproaching);
    EXPECT_EQ(m_colossus->m_currentActivity, m_colossus->GetTurnActivity(30.0f));
    EXPECT_EQ(m_colossus->m_goal.kind, game::kGoalNone);
    // 12 degrees is still outside the limit of 10 and 9 is inside it, so the two steps enclose the
    // angle at which the approach hands over to combat.
    m_colossus->m_yawToEnemy = 12.0f;
    RunStates(*m_colossus);
    EXPECT_EQ(Running(*m_colossus), kStateApproaching);
    m_colossus->m_yawToEnemy = 9.0f;
    RunStates(*m_colossus);
    EXPECT_EQ(Running(*m_colossus), kStateCombat);
}

TEST_F(ColossusStatesTest, AnApproachEndsOnArrivalOrFailure) {
    // The navigation flag ends the approach in each row, but the memory differs: arriving without
    // seeing the enemy marks its entry as lost, and a failed path leaves a remembered sound at the
    // enemy's position instead.
    struct Case {
        const char* name;
        uint8_t navigation;
        bool seen;
        bool lost, heard;
    } cases[] = {
        {"arrived, enemy unseen", game::kNavArrived, false, true, false},
        {"arrived, enemy seen", game::kNavArrived, true, false, false},
        {"failed", game::kNavFailed, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Aim(*m_colossus, *m_prey, 20.0f);
        // The lost mark is set on an existing entry, so the prey must be remembered before the
        // approach starts.
        m_colossus->m_entityMemory.Update(m_prey->GetWorldPosition(), m_prey, true, false);
        m_colossus->m_soundMemory = game::SoundMemory{};
        Enter(*m_colossus, kStateApproaching);
        ASSERT_EQ(Running(*m_colossus), kStateApproaching);
        EXPECT_EQ(m_colossus->m_goal.kind, game::kGoalEnemy);
        // Set after entry, once the approach has taken the enemy as its goal, to play the part of
        // the navigation's report for this frame.
        m_colossus->m_frameFlags = c.navigation;
        // The fatality flag is kept in both variants, because it is what holds the Colossus in
        // combat long enough to be seen there.
        m_colossus->m_perceptionFlags =
            uint8_t(BaseMonster::kPerceptEnemyInFatality | (c.seen ? BaseMonster::kPerceptEnemySeen : 0));
        RunStates(*m_colossus);
        EXPECT_EQ(Running(*m_colossus), kStateCombat);
        const game::EntityMemoryEntry* entry = m_colossus->m_entityMemory.GetEntry(m_prey);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->lost, c.lost);
        EXPECT_EQ(m_colossus->m_soundMemory.IsNear(m_prey, m_prey->GetWorldPosition()), c.heard);
        m_colossus->m_stateThread.Clear();
        // A navigation result left standing would end the next approach at its start, and an old
        // memory entry could carry its lost mark over.
        m_colossus->m_frameFlags = 0;
        m_colossus->m_entityMemory = game::EntityMemory{};
    }
}

TEST_F(ColossusStatesTest, TheTurnEndsWithinFiveDegrees) {
    m_colossus->m_yawToEnemy = -40.0f;
    Enter(*m_colossus, kStateFaceEnemy);
    EXPECT_EQ(m_colossus->m_currentActivity, m_colossus->GetTurnActivity(-40.0f));
    m_colossus->m_yawToEnemy = 6.0f;
    RunStates(*m_colossus);
    EXPECT_EQ(Running(*m_colossus), kStateFaceEnemy);
    // The size of the angle counts, not its sign: 6 keeps turning and -4 is close enough.
    m_colossus->m_yawToEnemy = -4.0f;
    RunStates(*m_colossus);
    EXPECT_EQ(Running(*m_colossus), kStateCombat);
}

TEST_F(ColossusStatesTest, InFinalBattleASidestepCutsTheKickShortPastHalfItsCycle) {
    struct Case {
        const char* name;
        int32_t behavior;
        bool cut;
    } cases[] = {
        {"final battle", Colossus::kBehaviorFinalBattle, true},
        {"stand", Colossus::kBehaviorStand, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Aim(*m_colossus, *m_prey, 20.0f);
        m_colossus->m_behavior = c.behavior;
        // The offset calls for a sidestep from the first frame on, so in final battle it is the
        // half cycle rule alone that holds the kick until later.
        m_colossus->m_offsetToEnemy = 9.5f;
        Enter(*m_colossus, kStateThrow);
        RunStates(*m_colossus, 8); // 0.4 s
        EXPECT_EQ(Running(*m_colossus), kStateThrow);
        // 12 frames in all, 0.6 s, which is past the middle of the kick but before its end. The
        // standing Colossus is therefore still kicking, despite the same offset.
        RunStates(*m_colossus, 4); // 0.6 s
        EXPECT_EQ(Running(*m_colossus) != kStateThrow, c.cut);
        m_colossus->m_stateThread.Clear();
    }
}

TEST_F(ColossusStatesTest, TheStrafeLastsASecondAndEndsASecondAfterTheOffsetDropsToSeven) {
    m_colossus->m_behavior = Colossus::kBehaviorPausePursuit;
    m_colossus->m_offsetToEnemy = 9.0f;
    Enter(*m_colossus, kStateStrafe);
    EXPECT_EQ(m_colossus->m_currentActivity, LookupActivity("STRAFE_RIGHT"));
    // Twice the strafe's one second length: while the offset stays above 7 the end keeps being put
    // off.
    RunStates(*m_colossus, 40); // two seconds out of line
    EXPECT_EQ(Running(*m_colossus), kStateStrafe);
    // Exactly 7 already counts as back in line and the last second starts to run. After 18 frames,
    // 0.9 s, it is still strafing; after 22, 1.1 s, it has ended.
    m_colossus->m_offsetToEnemy = 7.0f;
    RunStates(*m_colossus, 18);
    EXPECT_EQ(Running(*m_colossus), kStateStrafe);
    RunStates(*m_colossus, 4);
    EXPECT_EQ(Running(*m_colossus), kStateCombat);

    // Entered in line it still strafes for a second; to the left for a
    // negative offset; a pain request is dropped on the way.
    m_colossus->m_offsetToEnemy = -3.0f;
    Enter(*m_colossus, kStateStrafe);
    EXPECT_EQ(m_colossus->m_currentActivity, LookupActivity("STRAFE_LEFT"));
    // 17 frames, then one with the pain request, then 4 more: 0.9 s is still strafing and 1.1 s is
    // over, so the dropped request neither shortens nor extends the second.
    RunStates(*m_colossus, 17);
    m_colossus->m_needPain = true;
    RunStates(*m_colossus);
    EXPECT_FALSE(m_colossus->m_needPain);
    EXPECT_EQ(Running(*m_colossus), kStateStrafe);
    RunStates(*m_colossus, 4);
    EXPECT_EQ(Running(*m_colossus), kStateCombat);
}

TEST_F(ColossusStatesTest, TheWaitLastsHalfASecondToTwoSeconds) {
    for (const uint32_t seed : {1u, 7u, 42u, 9001u}) {
        SCOPED_TRACE(seed);
        // Seeded before entry because the length is rolled there; the four seeds give repeatable
        // lengths to hold against the limits.
        SRand(seed);
        const float start = Now();
        Enter(*m_colossus, kStateIdleWait);
        ASSERT_EQ(Running(*m_colossus), kStateIdleWait);
        EXPECT_EQ(m_colossus->m_currentActivity, LookupActivity("AGGRESSIVE_IDLE"));
        // The timer holds the game time at which the wait ends, so the start has to be taken off
        // to get the length.
        const float length = m_colossus->m_stateTimer - start;
        EXPECT_GE(length, 0.5f);
        EXPECT_LE(length, 2.0f);
        int32_t frames = 0;
        // The cap is 5 s of frames, well beyond the longest wait, so a wait that does not end
        // fails the check below instead of hanging the test.
        while (Running(*m_colossus) == kStateIdleWait && frames < 100) {
            RunStates(*m_colossus);
            ++frames;
        }
        EXPECT_EQ(Running(*m_colossus), kStateCombat);
        // The wait can only end on a frame boundary, so the time counted may be off by up to one
        // frame: a length of 1.23 s ending on frame 25 is counted as 1.25.
        EXPECT_NEAR(float(frames) * kFrame, length, kFrame + 1e-3f);
        m_colossus->m_stateThread.Clear();
    }
}

} // namespace
} // namespace kyv::test
