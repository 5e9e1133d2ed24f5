// The Gunner's state choice and states: the order of the choice, the draws
// after a ranged hit and when faced, the cover timeout, the volley's turns,
// the searches that find a place or none (with and without a world graph)
// and where each state goes when it ends.
#include <gtest/gtest.h>

#include <cmath>

#include "GunnerTestWorld.h"
#include "core/Rand.h"
#include "creatures/monsters/MonsterNavigation.h"

namespace kyv::test {
namespace {

using game::BaseMonster;
using game::Gunner;

constexpr uint8_t kGunnerSeen = BaseMonster::kPerceptEnemySeen;
constexpr uint8_t kGunnerInSight = BaseMonster::kPerceptEnemyAware;
// Seen and in sight are separate bits, so a table row can set either alone. The 4.99 and 5 away
// rows below set in sight without seen and still get a retreat and a volley.
constexpr uint8_t kGunnerSeenInSight = uint8_t(kGunnerSeen | kGunnerInSight);

class GunnerStatesTest : public GunnerWorldTest {
protected:
    // Both shields must exist and be active. A missing shield, or one on and one off, makes this
    // and ShieldsOff false alike, so neither is the negation of the other and a test has to ask
    // for the state it expects.
    static bool ShieldsOn(const Gunner& gunner) {
        return LeftShield(gunner) != nullptr && LeftShield(gunner)->IsActive() &&
               RightShield(gunner) != nullptr && RightShield(gunner)->IsActive();
    }
    static bool ShieldsOff(const Gunner& gunner) {
        return LeftShield(gunner) != nullptr && !LeftShield(gunner)->IsActive() &&
               RightShield(gunner) != nullptr && !RightShield(gunner)->IsActive();
    }
};

// Many rows satisfy several rules at once, and the expected state shows which rule is asked first.
// At 3 away a ranged hit alone gives cover, but with a melee hit added it gives pain, so melee
// comes before ranged. A running cover timeout beats both: the same two hits then give the range
// attack.
TEST_F(GunnerStatesTest, TheStateChoiceTakesTheFirstRuleThatMatches) {
    struct Case {
        const char* what;
        float distance;
        uint8_t perception;
        uint8_t frame;
        uint8_t hearing;
        int32_t bestKind;
        bool ambush;
        float coverTimeout; // from now; 0: none
        int32_t state;
    };
    const uint8_t ranged = BaseMonster::kFrameDamagedRanged;
    const uint8_t melee = BaseMonster::kFrameDamagedMelee;
    const uint8_t danger = BaseMonster::kHearingKind4;
    // The first two rows share the danger flag and differ in the kind of the best stimulus: 4
    // leads to cover from it, 1 falls through to the later rules and ends in the range attack. The
    // flag by itself does not decide.
    const Case cases[] = {
        {"danger heard, the best a danger", 10.0f, kGunnerSeenInSight, ranged, danger, 4, false, 0.0f,
         kStateTakeCoverFromBestSound},
        {"danger heard, the best a sound", 10.0f, kGunnerSeenInSight, 0, danger, 1, false, 0.0f,
         kStateRangeAttack},
        {"combat alert", 10.0f, uint8_t(kGunnerSeenInSight | BaseMonster::kPerceptEnemyInFatality), ranged, 0,
         0, false, 0.0f, kStateCombat},
        {"ambush", 10.0f, kGunnerSeenInSight, ranged, 0, 0, true, 0.0f, kStateCombat},
        {"cover timeout, in sight, hurt both ways", 3.0f, kGunnerSeenInSight, uint8_t(ranged | melee), 0, 0,
         false, 5.0f, kStateRangeAttack},
        {"cover timeout, out of sight", 10.0f, kGunnerSeen, 0, 0, 0, false, 5.0f, kStateEstablishLineOfFire},
        {"cover timeout over, in sight, hurt from range close", 3.0f, kGunnerSeenInSight, ranged, 0, 0, false,
         -0.1f, kStateTakeCover},
        {"hurt in melee", 3.0f, kGunnerSeenInSight, uint8_t(melee | ranged), 0, 0, false, 0.0f, kStatePain},
        {"hurt from range, 3 away", 3.0f, kGunnerSeenInSight, ranged, 0, 0, false, 0.0f, kStateTakeCover},
        {"out of sight", 3.0f, kGunnerSeen, 0, 0, 0, false, 0.0f, kStateEstablishLineOfFire},
        {"in sight, 3 away", 3.0f, kGunnerSeenInSight, 0, 0, 0, false, 0.0f, kStateRetreat},
        {"in sight, 4.99 away", 4.99f, kGunnerInSight, 0, 0, 0, false, 0.0f, kStateRetreat},
        {"in sight, 5 away", 5.0f, kGunnerInSight, 0, 0, 0, false, 0.0f, kStateRangeAttack},
        {"in sight, not faced, 10 away", 10.0f, kGunnerSeenInSight, 0, 0, 0, false, 0.0f, kStateRangeAttack},
    };
    // Gunners of earlier rows are not removed in this loop, so each new one is set 30 further
    // along x: the first at 30, the second at 60, and so on. Without the shift they would pile up
    // in one place.
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Gunner* gunner = Armed(c.distance, 0.0f, c.perception);
        ASSERT_NE(gunner, nullptr);
        gunner->SetPos(Vec3{x += 30.0f, 0.0f, 0.0f});
        // The hurt bit is added to every row, also to those with frame 0, so that the check after
        // the choice can tell that SelectState took it away and left the other bits alone.
        gunner->m_frameFlags = uint8_t(c.frame | BaseMonster::kFrameDamaged);
        gunner->m_hearingFlags = c.hearing;
        gunner->m_bestStimulus.category = c.bestKind;
        gunner->m_ambush = c.ambush;
        // An offset of 0 has to become a stored 0, meaning no timeout, and not Now(), which would
        // be a timeout ending this moment. An offset of -0.1 stores a time just past, which is how
        // the row with the timeout over is made.
        gunner->m_findCoverTimeout = c.coverTimeout != 0.0f ? Now() + c.coverTimeout : 0.0f;
        EXPECT_EQ(gunner->SelectState(), c.state);
        // Hurt is cleared, the kind of hurt kept.
        EXPECT_EQ(gunner->m_frameFlags, c.frame);
        // The choice drops the timeout in two cases: it has run out (-0.1), or it still runs but
        // the enemy is out of sight (5.0 with seen alone). Rows without a timeout and the row that
        // keeps firing in sight are not checked here.
        if (c.coverTimeout < 0.0f || (c.coverTimeout > 0.0f && (c.perception & kGunnerInSight) == 0)) {
            EXPECT_EQ(gunner->m_findCoverTimeout, 0.0f);
        }
    }
}

TEST_F(GunnerStatesTest, WithoutAnEnemyTheShieldsGoOffAndItIdlesRoamsOrListens) {
    struct Case {
        const char* what;
        bool remembers;
        bool heard;
        int32_t state;
    };
    const Case cases[] = {
        {"nothing known", false, false, kStateIdle},
        {"an entity remembered", true, false, kStateRoam},
        {"a sound heard, no squad", false, true, kStateInvestigateSound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Gunner* gunner = Make("gunner");
        auto* other = Make<BaseMonster>("target", Vec3{0.0f, 0.0f, -8.0f}, kPreyGroup);
        ASSERT_TRUE(gunner && other);
        // The shields are switched on first, so finding them off afterwards proves that the choice
        // itself did it.
        gunner->ActivateShields();
        // The other creature goes into the memory alone. No enemy perception bit is set for it, so
        // the gunner still counts as having no enemy and roams.
        if (c.remembers) gunner->m_entityMemory.Update(other->GetWorldPosition(), other, true, false);
        gunner->m_perceptionFlags = c.heard ? BaseMonster::kPerceptHeardKind1 : 0;
        EXPECT_EQ(gunner->SelectState(), c.state);
        EXPECT_TRUE(ShieldsOff(*gunner));
        // Both creatures go before the next row, so what one row set up cannot be met by the
        // gunner of the next.
        gunner->Remove();
        other->Remove();
    }
}

// Each row has one common and one rare outcome, and any third state fails the test at once. The
// rare one is counted over 500 choices from equal input and compared with a band around its
// expected share.
TEST_F(GunnerStatesTest, ARangedHitFromAfarEvadesFourTimesInFiveAndAFacedEnemyIsThreatenedOneInThree) {
    struct Case {
        const char* what;
        uint8_t perception;
        uint8_t frame;
        int32_t common, rare;
        // One in five of 500 is 100, so the band for cover is 70 to 130. One in three is about
        // 167, so the band for the threat is 135 to 200. The bands leave room for the scatter of
        // the draws but keep the two odds apart.
        int32_t rareAtLeast, rareAtMost; // of 500
    };
    const Case cases[] = {
        {"hit from range, 20 away", kGunnerSeenInSight, BaseMonster::kFrameDamagedRanged, kStateEvade,
         kStateTakeCover, 70, 130},
        {"faced, 20 away", uint8_t(kGunnerSeenInSight | BaseMonster::kPerceptEnemyFaced), 0,
         kStateRangeAttack, kStateThreat, 135, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Gunner* gunner = Armed(20.0f, 0.0f, c.perception);
        ASSERT_NE(gunner, nullptr);
        // A fixed seed makes the run repeatable. A change in how many draws SelectState makes
        // shifts the sequence, which the band should absorb; a change of the odds should leave it.
        SRand(99);
        int32_t rare = 0;
        for (int32_t i = 0; i < 500; ++i) {
            // Set again on every pass, so that each of the 500 choices starts from the same flags
            // whatever the previous one cleared.
            gunner->m_frameFlags = c.frame;
            const int32_t state = gunner->SelectState();
            ASSERT_TRUE(state == c.common || state == c.rare) << state;
            rare += state == c.rare ? 1 : 0;
        }
        EXPECT_GE(rare, c.rareAtLeast);
        EXPECT_LE(rare, c.rareAtMost);
        gunner->Remove();
    }
}

// The timeout links three parts: the failed search in StateTakeCover sets it, SelectState reads it
// to keep choosing the range attack, and StateFire reads it to ignore being hurt. Without it a
// gunner hurt at close range with no cover in reach would go round between combat and the search
// instead of firing.
TEST_F(GunnerStatesTest, AFailedCoverSearchKeepsTheGunnerFiringForFiveSecondsEvenWhenHurt) {
    // No world graph: neither a cover node nor a wandering route exists.
    Gunner* gunner = Armed(3.0f, 0.0f, kGunnerSeenInSight);
    ASSERT_NE(gunner, nullptr);
    gunner->m_frameFlags = BaseMonster::kFrameDamagedRanged;
    ASSERT_EQ(gunner->SelectState(), kStateTakeCover);
    // Switched on by hand, so that the check for shields off below shows the work of the search
    // and not the state they started in.
    gunner->ActivateShields();
    int32_t stage = 0;
    EXPECT_EQ(GunnerTick(*gunner, &Gunner::StateTakeCover, stage), kStateResultYield);
    EXPECT_EQ(Queued(*gunner), kStateCombat);
    EXPECT_FLOAT_EQ(gunner->m_findCoverTimeout, Now() + 5.0f);
    EXPECT_TRUE(ShieldsOff(*gunner)); // off while it searched

    const float start = Now();
    // The three offsets lie at the start, in the middle and just before the end of the five
    // seconds. In each of them a ranged hit at 3 away, which would otherwise mean cover, has to
    // give the range attack.
    for (const float later : {0.0f, 2.5f, 4.95f}) {
        SCOPED_TRACE(later);
        SetNow(start + later);
        gunner->m_frameFlags = BaseMonster::kFrameDamagedRanged | BaseMonster::kFrameDamaged;
        EXPECT_EQ(gunner->SelectState(), kStateRangeAttack);
        // A hurt volley does not end for it while the timeout runs.
        gunner->m_frameFlags = BaseMonster::kFrameDamaged;
        SRand(5);
        for (int32_t i = 0; i < 20; ++i) {
            // A handler leaves its next state queued in the thread. Clearing it first keeps one
            // pass from seeing what an earlier one queued.
            gunner->m_stateThread.Clear();
            // Stage 2 is the volley being played, and it waits for activity 34 to finish. The
            // handler is entered there directly and the activity restarted each time, so a result
            // other than wait can come from the hurt alone and not from a volley that ran out.
            int32_t fireStage = 2;
            gunner->SetActivity(34, false, true, false);
            EXPECT_EQ(GunnerTick(*gunner, &Gunner::StateFire, fireStage), kStateResultWait);
        }
    }
    // Then a hurt volley ends about four times in five.
    SetNow(start + 5.0f);
    // The clock now stands at start plus 5, the very value stored as the timeout, so the timeout
    // counts as over on reaching it and not just after it.
    SRand(5);
    int32_t ended = 0;
    for (int32_t i = 0; i < 200; ++i) {
        gunner->m_stateThread.Clear();
        gunner->m_frameFlags = BaseMonster::kFrameDamaged;
        gunner->SetActivity(34, false, true, false);
        int32_t fireStage = 2;
        const int32_t result = GunnerTick(*gunner, &Gunner::StateFire, fireStage);
        if (result != kStateResultWait) {
            ++ended;
            EXPECT_EQ(Queued(*gunner), kStateCombat);
        }
    }
    // Four in five of 200 is 160, with 20 allowed either way.
    EXPECT_GE(ended, 140);
    EXPECT_LE(ended, 180);
    // And the choice takes cover again.
    gunner->m_frameFlags = BaseMonster::kFrameDamagedRanged;
    EXPECT_EQ(gunner->SelectState(), kStateTakeCover);
    // The volley has just looked at the timeout 200 times; the choice is what resets it to 0, on
    // the first pass after it has run out.
    EXPECT_EQ(gunner->m_findCoverTimeout, 0.0f);
}

// Two limits work together. A fresh volley fires at once at 15 degrees, but a gunner that had to
// turn first goes on until it is below 10: at 10 it still turns, at 9 it fires. Starting a turn
// and ending it at different angles keeps it from stopping at the edge of the wider limit.
TEST_F(GunnerStatesTest, TheVolleyFiresAtOnceWithin20DegreesAndTurnsFirstBeyond) {
    struct Case {
        const char* what;
        float degrees;
        bool turns;
    };
    const Case cases[] = {
        {"15 degrees", 15.0f, false}, {"25 degrees", 25.0f, true}, {"-25 degrees", -25.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Gunner* gunner = Armed(10.0f, c.degrees, kGunnerSeenInSight);
        ASSERT_NE(gunner, nullptr);
        // The stage is handed over by reference and carried from tick to tick. After a result of
        // StateContinueAt(1) it holds 1, so the next call goes on with the turn without the test
        // setting it.
        int32_t stage = 0;
        const int32_t result = GunnerTick(*gunner, &Gunner::StateFire, stage);
        EXPECT_TRUE(ShieldsOn(*gunner));
        EXPECT_EQ(gunner->m_goal.kind, game::kGoalNone);
        if (!c.turns) {
            EXPECT_EQ(result, StateContinueAt(2));
            EXPECT_EQ(gunner->m_currentActivity, 34);
            gunner->Remove();
            continue;
        }
        EXPECT_EQ(result, StateContinueAt(1));
        EXPECT_EQ(gunner->m_currentActivity, gunner->GetTurnActivity(gunner->m_yawToEnemy));
        EXPECT_NE(gunner->m_currentActivity, 34);
        // Still 10 degrees off: it keeps turning; within 10 it fires.
        gunner->m_yawToEnemy = std::copysign(10.0f, c.degrees);
        EXPECT_EQ(GunnerTick(*gunner, &Gunner::StateFire, stage), kStateResultWait);
        EXPECT_NE(gunner->m_currentActivity, 34);
        gunner->m_yawToEnemy = std::copysign(9.0f, c.degrees);
        EXPECT_EQ(GunnerTick(*gunner, &Gunner::StateFire, stage), StateContinueAt(2));
        EXPECT_EQ(gunner->m_currentActivity, 34);
        gunner->Remove();
    }

    // The enemy lost from sight while turning: back to combat.
    Gunner* gunner = Armed(10.0f, 60.0f, kGunnerSeenInSight);
    ASSERT_NE(gunner, nullptr);
    int32_t stage = 0;
    ASSERT_EQ(GunnerTick(*gunner, &Gunner::StateFire, stage), StateContinueAt(1));
    gunner->m_perceptionFlags = kGunnerSeen;
    EXPECT_EQ(GunnerTick(*gunner, &Gunner::StateFire, stage), kStateResultQueued);
    EXPECT_EQ(Queued(*gunner), kStateCombat);
}

// One in three of 300 is 100, and the band allows 25 either way. The others go back to combat,
// where the state is chosen anew.
TEST_F(GunnerStatesTest, AfterTheVolleyOneInThreeChangesItsShootingPosition) {
    Gunner* gunner = Armed(10.0f, 0.0f, kGunnerSeenInSight);
    ASSERT_NE(gunner, nullptr);
    SRand(17);
    int32_t moves = 0;
    for (int32_t i = 0; i < 300; ++i) {
        gunner->m_stateThread.Clear();
        gunner->SetActivity(34, false, true, false);
        int32_t stage = 2;
        // First a tick while the activity still plays, which has to wait; then the same stage with
        // the activity finished, which has to queue the next state. The end of the activity is
        // thus what ends the volley.
        ASSERT_EQ(GunnerTick(*gunner, &Gunner::StateFire, stage), kStateResultWait);
        gunner->SetActivity(0, false, true, false); // the volley played out
        ASSERT_TRUE(gunner->IsActivityFinished());
        ASSERT_EQ(GunnerTick(*gunner, &Gunner::StateFire, stage), kStateResultQueued);
        const int32_t next = Queued(*gunner);
        ASSERT_TRUE(next == kStateChangeShootPosition || next == kStateCombat) << next;
        moves += next == kStateChangeShootPosition ? 1 : 0;
    }
    EXPECT_GE(moves, 75);
    EXPECT_LE(moves, 125);
}

// The rows give each state one reason to end and let it run into it at both stage 0 and stage 1. A
// handler has to test these reasons before its stage work, or a state could start a search or a
// walk that is already pointless.
TEST_F(GunnerStatesTest, EachStateLeavesForCombatAtOnceOnWhatEndsIt) {
    struct Case {
        const char* what;
        GunnerHandler handler;
        float distance;
        uint8_t perception;
        uint8_t frame;
        uint8_t hearing;
    };
    const uint8_t newEnemy = BaseMonster::kFrameEnemyChanged;
    const uint8_t cover = BaseMonster::kHearingKind4;
    // The distance limits differ by state: the retreat is over at 6.01 away, while changing
    // position gives up at 4.9. The next test stands the gunner at 5.5, between the two, where
    // neither ends.
    const Case cases[] = {
        {"approach, in sight", &Gunner::StateApproaching, 10.0f, kGunnerInSight, 0, 0},
        {"approach, hurt", &Gunner::StateApproaching, 10.0f, 0, BaseMonster::kFrameDamaged, 0},
        {"approach, danger", &Gunner::StateApproaching, 10.0f, 0, 0, cover},
        {"line of fire, in sight", &Gunner::StateEstablishLOS, 10.0f, kGunnerInSight, 0, 0},
        {"line of fire, new enemy", &Gunner::StateEstablishLOS, 10.0f, 0, newEnemy, 0},
        {"fire, combat alert", &Gunner::StateFire, 10.0f, BaseMonster::kPerceptEnemyInFatality, 0, 0},
        {"fire, danger", &Gunner::StateFire, 10.0f, kGunnerInSight, 0, cover},
        {"retreat, 6.01 away", &Gunner::StateRetreat, 6.01f, kGunnerInSight, 0, 0},
        {"retreat, hurt in melee", &Gunner::StateRetreat, 3.0f, kGunnerInSight,
         BaseMonster::kFrameDamagedMelee, 0},
        {"take cover, new enemy", &Gunner::StateTakeCover, 3.0f, 0, newEnemy, 0},
        {"wait in cover, in sight", &Gunner::StateWaitInCover, 10.0f, kGunnerInSight, 0, 0},
        {"wait in cover, hurt", &Gunner::StateWaitInCover, 10.0f, 0, BaseMonster::kFrameDamaged, 0},
        {"evade, hurt in melee", &Gunner::StateEvade, 10.0f, 0, BaseMonster::kFrameDamagedMelee, 0},
        {"evade, danger", &Gunner::StateEvade, 10.0f, 0, 0, cover},
        {"change position, 4.9 away", &Gunner::StateChangeShootPos, 4.9f, kGunnerInSight, 0, 0},
        {"change position, combat alert", &Gunner::StateChangeShootPos, 10.0f,
         BaseMonster::kPerceptEnemyInFatality, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Gunner* gunner = Armed(c.distance, 0.0f, c.perception);
        ASSERT_NE(gunner, nullptr);
        gunner->m_frameFlags = c.frame;
        gunner->m_hearingFlags = c.hearing;
        // Locked before the ticks, so that the check after each one shows that leaving the state
        // releases the best sound. A lock kept past the state would still be held when the next
        // one is chosen.
        gunner->m_bestSoundLocked = true;
        for (const int32_t from : {0, 1}) {
            int32_t stage = from;
            gunner->m_stateThread.Clear();
            EXPECT_EQ(GunnerTick(*gunner, c.handler, stage), kStateResultQueued);
            EXPECT_EQ(Queued(*gunner), kStateCombat);
            EXPECT_FALSE(gunner->m_bestSoundLocked);
        }
        gunner->Remove();
    }
    // Without an enemy too.
    Gunner* gunner = Make("gunner");
    ASSERT_NE(gunner, nullptr);
    // Waiting in cover, pain and cover from a sound are not in this list, so nothing is claimed
    // here about how they behave without an enemy.
    for (GunnerHandler handler :
         {&Gunner::StateApproaching, &Gunner::StateEstablishLOS, &Gunner::StateFire, &Gunner::StateRetreat,
          &Gunner::StateTakeCover, &Gunner::StateEvade, &Gunner::StateChangeShootPos}) {
        int32_t stage = 0;
        gunner->m_stateThread.Clear();
        EXPECT_EQ(GunnerTick(*gunner, handler, stage), kStateResultQueued);
        EXPECT_EQ(Queued(*gunner), kStateCombat);
    }
}

TEST_F(GunnerStatesTest, AStageAHandlerDoesNotKnowFails) {
    // 5.5 away: neither too far for the retreat nor too close to move on.
    Gunner* gunner = Armed(5.5f, 0.0f, 0);
    ASSERT_NE(gunner, nullptr);
    struct Case {
        const char* what;
        GunnerHandler handler;
        int32_t stage;
    };
    // The stage has to be one the handler has no case for. Fire uses 0, 1 and 2, so it gets 3.
    // Cover from a sound goes from 0 straight to 2, so its unknown stage is the gap at 1.
    const Case cases[] = {
        {"approach", &Gunner::StateApproaching, 2},
        {"line of fire", &Gunner::StateEstablishLOS, 2},
        {"fire", &Gunner::StateFire, 3},
        {"retreat", &Gunner::StateRetreat, 2},
        {"take cover", &Gunner::StateTakeCover, 2},
        {"wait in cover", &Gunner::StateWaitInCover, 2},
        {"evade", &Gunner::StateEvade, 2},
        {"change position", &Gunner::StateChangeShootPos, 3},
        {"cover from a sound", &Gunner::StateTakeCoverFromBestSound, 1},
        {"pain", &Gunner::StatePain, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t stage = c.stage;
        // The handler is called directly and not through GunnerTick, so the failed result is seen
        // just as the handler returns it.
        EXPECT_EQ((gunner->*c.handler)(stage), kStateResultFailed);
    }
}

TEST_F(GunnerStatesTest, TheApproachForgetsAnEnemyStillOutOfSightAtItsEnd) {
    BaseMonster* enemy = nullptr;
    // No perception bits are set, as an enemy in sight would end the approach before it set a
    // goal. The enemy is handed back because the memory checks at the end need it.
    Gunner* gunner = Armed(10.0f, 0.0f, 0, &enemy);
    ASSERT_NE(gunner, nullptr);
    int32_t stage = 0;
    EXPECT_EQ(GunnerTick(*gunner, &Gunner::StateApproaching, stage), StateContinueAt(1));
    EXPECT_TRUE(ShieldsOn(*gunner));
    EXPECT_EQ(gunner->m_goal.kind, game::kGoalEnemy);
    EXPECT_EQ(gunner->m_goal.activity, 9); // WALK
    EXPECT_EQ(GunnerTick(*gunner, &Gunner::StateApproaching, stage), kStateResultWait);
    // Closer than 5: the enemy's place joins the attention list.
    gunner->m_distToEnemy2d = 4.0f;
    EXPECT_EQ(GunnerTick(*gunner, &Gunner::StateApproaching, stage), kStateResultWait);
    EXPECT_EQ(gunner->m_facingTargets.GetCount(), 1);

    gunner->m_frameFlags = game::kNavArrived;
    EXPECT_EQ(GunnerTick(*gunner, &Gunner::StateApproaching, stage), kStateResultYield);
    EXPECT_EQ(Queued(*gunner), kStateCombat);
    // Forgetting does not take the entry out of the memory: it must still be found, with its
    // second flag set. Code that removed it would fail here.
    ASSERT_NE(gunner->m_entityMemory.Find(enemy), -1);
    EXPECT_TRUE(gunner->m_entityMemory.GetSecondFlag(enemy)); // marked lost

    // A failed way is remembered as heard there.
    Gunner* other = Armed(10.0f, 0.0f, 0, &enemy);
    ASSERT_NE(other, nullptr);
    other->SetPos(Vec3{30.0f, 0.0f, 0.0f});
    stage = 1;
    other->m_frameFlags = game::kNavFailed;
    EXPECT_EQ(GunnerTick(*other, &Gunner::StateApproaching, stage), kStateResultYield);
    EXPECT_EQ(Queued(*other), kStateCombat);
    EXPECT_TRUE(other->m_soundMemory.IsNear(enemy, other->m_enemyLastKnownPos));
}

TEST_F(GunnerStatesTest, TheLineOfFireSearchGoesToTheApproachWhenItFindsNothing) {
    // Close and without a world graph: no sidestep is tried and no node found.
    Gunner* gunner = Armed(3.0f, 0.0f, kGunnerSeen);
    ASSERT_NE(gunner, nullptr);
    int32_t stage = 0;
    EXPECT_EQ(GunnerTick(*gunner, &Gunner::StateEstablishLOS, stage), kStateResultYield);
    EXPECT_EQ(Queued(*gunner), kStateApproaching);
    EXPECT_TRUE(ShieldsOff(*gunner));
    // The approach starts on the next update, switching the shields on.
    RunStates(*gunner);
    EXPECT_EQ(Running(*gunner), kStateApproaching);
    EXPECT_TRUE(ShieldsOn(*gunner));
}

TEST_F(GunnerStatesTest, TheLineOfFireSearchStepsAsideInTheOpenAndWalksThere) {
    // 10 away in the open: its own place has the line of fire.
    Gunner* gunner = Armed(10.0f, 0.0f, kGunnerSeen);
    ASSERT_NE(gunner, nullptr);
    SRand(3);
    // Counts the passes in which the search left the shields off. The band of 35 to 67 in 100 fits
    // a draw of about one in two, so either shield state is right for a single pass.
    int32_t off = 0;
    for (int32_t i = 0; i < 100; ++i) {
        int32_t stage = 0;
        gunner->m_stateThread.Clear();
        ASSERT_EQ(GunnerTick(*gunner, &Gunner::StateEstablishLOS, stage), StateContinueAt(1));
        off += ShieldsOff(*gunner) ? 1 : 0;
        EXPECT_EQ(gunner->m_goal.kind, game::kGoalPoint);
        EXPECT_EQ(gunner->m_goal.activity, 9);
        // The state sets a goal and leaves the route flagged as still needed. The way is not
        // worked out inside the handler, so a bad route shows up later as a navigation flag and
        // not in this result.
        EXPECT_NE(gunner->m_frameFlags & game::kNavRouteNeeded, 0); // deferred
    }
    EXPECT_GE(off, 35);
    EXPECT_LE(off, 67);
    int32_t stage = 1;
    EXPECT_EQ(GunnerTick(*gunner, &Gunner::StateEstablishLOS, stage), kStateResultWait);
    EXPECT_EQ(gunner->m_facingTargets.GetCount(), 1);
    gunner->m_frameFlags = game::kNavArrived;
    EXPECT_EQ(GunnerTick(*gunner, &Gunner::StateEstablishLOS, stage), kStateResultQueued);
    // Arriving without having caught sight of the enemy leads to the approach. Had it come into
    // sight on the way, the state would have ended in combat before this.
    EXPECT_EQ(Queued(*gunner), kStateApproaching);
}

TEST_F(GunnerStatesTest, TheRetreatWalksAwayOnARouteOrTakesCoverWithoutOne) {
    struct Case {
        const char* what;
        bool graph;
        uint8_t perception;
        int32_t walk;
    };
    const Case cases[] = {
        {"no graph", false, kGunnerInSight, 0},
        {"graph, enemy ahead", true, uint8_t(kGunnerInSight | BaseMonster::kPerceptFree), 35},
        {"graph, enemy not ahead", true, kGunnerInSight, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The world graph is shared by the rows and outlives each gunner, so it is taken down
        // first. A row that wants none must not find the one laid before it.
        ai::GetWorldGraph().Destroy();
        if (c.graph) LayGraph();
        Gunner* gunner = Armed(3.0f, 0.0f, c.perception);
        ASSERT_NE(gunner, nullptr);
        int32_t stage = 0;
        const int32_t result = GunnerTick(*gunner, &Gunner::StateRetreat, stage);
        if (!c.graph) {
            EXPECT_EQ(result, kStateResultYield);
            EXPECT_EQ(Queued(*gunner), kStateTakeCover);
            gunner->Remove();
            continue;
        }
        EXPECT_EQ(result, StateContinueAt(1));
        EXPECT_TRUE(ShieldsOn(*gunner));
        // The walk depends on one perception bit: with kPerceptFree set it is 35, the walk that
        // fires, and without it 9, the plain walk. The route is checked the same way for both.
        EXPECT_EQ(gunner->m_goal.activity, c.walk);
        // The route leads away from the enemy (which stands at -z).
        EXPECT_GT(gunner->m_goal.position.z, -0.5f);
        EXPECT_EQ(GunnerTick(*gunner, &Gunner::StateRetreat, stage), kStateResultWait);
        EXPECT_EQ(gunner->m_facingTargets.GetCount(), 1);
        gunner->m_frameFlags = game::kNavFailed;
        EXPECT_EQ(GunnerTick(*gunner, &Gunner::StateRetreat, stage), kStateResultQueued);
        EXPECT_EQ(Queued(*gunner), kStateCombat);
        gunner->Remove();
    }
}

TEST_F(GunnerStatesTest, TakingCoverWaitsThereOnArrival) {
    Gunner* gunner = Armed(3.0f, 0.0f, kGunnerSeenInSight);
    ASSERT_NE(gunner, nullptr);
    struct Case {
        const char* what;
        uint8_t frame;
        int32_t result;
        int32_t next;
    };
    // All rows enter at stage 1, already on the way, and share one gunner, which is why the queue
    // is cleared for each. Nothing queued reads as 0, which the first row expects.
    const Case cases[] = {
        {"on the way", 0, kStateResultWait, 0},
        {"arrived", game::kNavArrived, kStateResultQueued, kStateWaitInCover},
        {"failed", game::kNavFailed, kStateResultQueued, kStateCombat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gunner->m_stateThread.Clear();
        gunner->m_frameFlags = c.frame;
        int32_t stage = 1;
        EXPECT_EQ(GunnerTick(*gunner, &Gunner::StateTakeCover, stage), c.result);
        EXPECT_EQ(Queued(*gunner), c.next);
    }
    // With a graph the wandering route away is found: no timeout.
    LayGraph();
    // The last row left the failed flag set. It has to go before a fresh start, so that the search
    // begins without an old navigation result.
    gunner->m_frameFlags = 0;
    int32_t stage = 0;
    EXPECT_EQ(GunnerTick(*gunner, &Gunner::StateTakeCover, stage), StateContinueAt(1));
    // The counterpart of the failed search without a graph, which set the timeout to five seconds
    // from now. A search that succeeds leaves it at 0, so the next hurt can lead to cover again.
    EXPECT_EQ(gunner->m_findCoverTimeout, 0.0f);
}

TEST_F(GunnerStatesTest, WaitingInCoverTurnsToTheEnemyForOneSecond) {
    Gunner* gunner = Armed(10.0f, 30.0f, 0);
    ASSERT_NE(gunner, nullptr);
    int32_t stage = 0;
    EXPECT_EQ(GunnerTick(*gunner, &Gunner::StateWaitInCover, stage), StateContinueAt(1));
    EXPECT_TRUE(ShieldsOn(*gunner));
    EXPECT_EQ(gunner->m_goal.kind, game::kGoalNone);
    EXPECT_FLOAT_EQ(gunner->m_stateTimer, Now() + 1.0f);
    EXPECT_EQ(GunnerTick(*gunner, &Gunner::StateWaitInCover, stage), kStateResultWait);
    EXPECT_EQ(gunner->m_currentActivity, gunner->GetTurnActivity(gunner->m_yawToEnemy));
    // At 30 degrees off it turns; at 4 it is near enough and takes up its idle stance. Both ticks
    // return wait, so the turn does not end the state, the timer does.
    gunner->m_yawToEnemy = 4.0f;
    EXPECT_EQ(GunnerTick(*gunner, &Gunner::StateWaitInCover, stage), kStateResultWait);
    EXPECT_EQ(gunner->m_currentActivity, 145); // AGGRESSIVE_IDLE
    // The clock moves exactly as far as the timer was set ahead, so the wait is over on reaching
    // that time.
    SetNowPlus(1.0f);
    EXPECT_EQ(GunnerTick(*gunner, &Gunner::StateWaitInCover, stage), kStateResultQueued);
    EXPECT_EQ(Queued(*gunner), kStateCombat);
}

TEST_F(GunnerStatesTest, EvadingAndChangingPositionWalkAcrossOnAGraph) {
    LayGraph();
    struct Case {
        const char* what;
        GunnerHandler handler;
    };
    const Case cases[] = {{"evade", &Gunner::StateEvade}, {"change position", &Gunner::StateChangeShootPos}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Beyond the aware distance no sidestep is tried: the route across.
        Gunner* gunner = Armed(40.0f, 0.0f, uint8_t(kGunnerInSight | BaseMonster::kPerceptFree));
        ASSERT_NE(gunner, nullptr);
        // The damage direction runs along -z, which is also where the enemy stands. Whichever of
        // the two a handler goes by, a way across it lies along x, and one check can serve both.
        gunner->m_lastDamageDir = Vec3{0.0f, 0.0f, -1.0f};
        int32_t stage = 0;
        EXPECT_EQ(GunnerTick(*gunner, c.handler, stage), StateContinueAt(1));
        EXPECT_TRUE(ShieldsOn(*gunner));
        EXPECT_EQ(gunner->m_goal.activity, 35); // WALK_FIRE
        // Across the way to the enemy: along x.
        EXPECT_GT(std::fabs(gunner->m_goal.position.x), std::fabs(gunner->m_goal.position.z));
        EXPECT_EQ(GunnerTick(*gunner, c.handler, stage), kStateResultWait);
        EXPECT_EQ(gunner->m_facingTargets.GetCount(), 1);
        gunner->m_frameFlags = game::kNavArrived;
        EXPECT_EQ(GunnerTick(*gunner, c.handler, stage), kStateResultQueued);
        EXPECT_EQ(Queued(*gunner), kStateCombat);
        gunner->Remove();
    }
    // Without a graph neither finds a way: combat on the next update.
    ai::GetWorldGraph().Destroy();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Gunner* gunner = Armed(40.0f, 0.0f, kGunnerInSight);
        ASSERT_NE(gunner, nullptr);
        int32_t stage = 0;
        EXPECT_EQ(GunnerTick(*gunner, c.handler, stage), kStateResultYield);
        EXPECT_EQ(Queued(*gunner), kStateCombat);
        gunner->Remove();
    }
}

TEST_F(GunnerStatesTest, CoverFromADangerNeverRunsStageOne) {
    LayGraph();
    Gunner* gunner = Armed(10.0f, 0.0f, 0);
    ASSERT_NE(gunner, nullptr);
    // The danger is described by hand: kind 4, radius 6, centred at z -2 in front of the gunner.
    // The way found has to lead back from there, so the goal may not lie much below z 0.
    gunner->m_bestStimulus.radius = 6.0f;
    gunner->m_bestStimulus.category = 4;
    gunner->m_bestStimulus.position = Vec3{0.0f, 0.0f, -2.0f};
    int32_t stage = 0;
    EXPECT_EQ(GunnerTick(*gunner, &Gunner::StateTakeCoverFromBestSound, stage), StateContinueAt(2));
    EXPECT_EQ(stage, 2);
    EXPECT_GT(gunner->m_goal.position.z, -0.5f); // away from the danger
    EXPECT_EQ(GunnerTick(*gunner, &Gunner::StateTakeCoverFromBestSound, stage), kStateResultWait);
    gunner->m_frameFlags = game::kNavArrived;
    EXPECT_EQ(GunnerTick(*gunner, &Gunner::StateTakeCoverFromBestSound, stage), kStateResultQueued);
    EXPECT_EQ(Queued(*gunner), kStateWaitInCover);
    // The stage is still 2, so this runs the same walk once more with the other ending. Arrived
    // leads to waiting in cover, failed back to combat.
    gunner->m_frameFlags = game::kNavFailed;
    gunner->m_stateThread.Clear();
    EXPECT_EQ(GunnerTick(*gunner, &Gunner::StateTakeCoverFromBestSound, stage), kStateResultQueued);
    EXPECT_EQ(Queued(*gunner), kStateCombat);

    // Without a way: cover from the enemy on the next update.
    ai::GetWorldGraph().Destroy();
    gunner->m_stateThread.Clear();
    stage = 0;
    EXPECT_EQ(GunnerTick(*gunner, &Gunner::StateTakeCoverFromBestSound, stage), kStateResultYield);
    EXPECT_EQ(Queued(*gunner), kStateTakeCover);
}

TEST_F(GunnerStatesTest, PainPlaysOutThenTakesCover) {
    Gunner* gunner = Armed(10.0f, 0.0f, 0);
    ASSERT_NE(gunner, nullptr);
    int32_t stage = 0;
    EXPECT_EQ(GunnerTick(*gunner, &Gunner::StatePain, stage), StateContinueAt(1));
    EXPECT_EQ(gunner->m_currentActivity, 135); // PAIN
    EXPECT_EQ(gunner->m_goal.kind, game::kGoalNone);
    EXPECT_EQ(GunnerTick(*gunner, &Gunner::StatePain, stage), kStateResultWait);
    // The limit of 40 updates keeps the test from hanging if the activity never ends; the
    // assertion after the loop then reports it.
    for (int32_t i = 0; i < 40 && !gunner->IsActivityFinished(); ++i) gunner->UpdateAnimation();
    ASSERT_TRUE(gunner->IsActivityFinished());
    EXPECT_EQ(GunnerTick(*gunner, &Gunner::StatePain, stage), kStateResultQueued);
    EXPECT_EQ(Queued(*gunner), kStateTakeCover);
}

// The other tests mostly call handlers through GunnerTick. Here the thread does the work: starting
// from combat, one update has to choose the range attack, enter it and run its first stage, which
// the volley activity and the shields show.
TEST_F(GunnerStatesTest, TheThreadRunsTheGunnersOwnStates) {
    Gunner* gunner = Armed(10.0f, 0.0f, kGunnerSeenInSight);
    ASSERT_NE(gunner, nullptr);
    gunner->m_stateThread.ResetToState(kStateCombat, 0.0f);
    RunStates(*gunner);
    EXPECT_EQ(Running(*gunner), kStateRangeAttack);
    EXPECT_EQ(gunner->m_currentActivity, 34);
    EXPECT_TRUE(ShieldsOn(*gunner));
}

} // namespace
} // namespace kyv::test
