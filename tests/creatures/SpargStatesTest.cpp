// The Sparg's state choice and states: when it hides, the long approach
// that fades it out, the combo through damage, what follows a volley, the
// sound it faces unseen, waiting in cover and the states that find no place
// to go on a level without a navigation mesh.
#include <gtest/gtest.h>

#include <cmath>

#include "SpargTestWorld.h"
#include "core/Rand.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "world/ai/AiStimulus.h"

namespace kyv::test {
namespace {

using game::BaseMonster;
using game::Sparg;

// Fixture for calling state handlers directly, outside the normal update. Armed builds the pair,
// LeftFor runs one stage and reports the state it asked for, and PlayToTheEnd brings an activity
// to its finish so that a waiting stage can move on. The helpers do not refresh distance, yaw or
// flags between calls, so a test writes those members itself before it calls a handler.
class SpargStatesTest : public SpargWorldTest {
protected:
    // A Sparg with a hostile creature as its enemy 6 units ahead.
    Sparg* Armed(BaseMonster** enemyOut = nullptr, const Vec3& at = Vec3{}) {
        Sparg* sparg = Make("sparg", at);
        auto* enemy = Make<BaseMonster>("target", at + Vec3{0.0f, 0.0f, -6.0f}, kPreyGroup);
        if (sparg == nullptr || enemy == nullptr) return nullptr;
        SetEnemy(*sparg, *enemy);
        // Written by hand to agree with the 6 unit offset above. With both flag sets emptied as
        // well, a test starts from known input whatever spawning and SetEnemy left there.
        sparg->m_distToEnemy2d = 6.0f;
        sparg->m_frameFlags = 0;
        sparg->m_perceptionFlags = 0;
        if (enemyOut != nullptr) *enemyOut = enemy;
        return sparg;
    }
    // The state the handler left for (the thread's first entry), from stage.
    template <class Handler> static int32_t LeftFor(Sparg& sparg, Handler handler, int32_t stage) {
        // Running reads the thread's first entry, so a state left from an earlier call would pass
        // for this handler's answer. With the thread emptied, a result of 0 means that the handler
        // asked for no state and is still waiting. The stage is passed by value, so a stage number
        // written back by the handler is lost here; tests that check the continuation call the
        // handler themselves.
        sparg.m_stateThread.Clear();
        (sparg.*handler)(stage);
        return Running(sparg);
    }
    static void PlayToTheEnd(Sparg& sparg, int32_t activity) {
        sparg.SetActivity(activity, false, true, false);
        // The cap of 40 updates keeps an activity that does not finish from hanging the test. The
        // assertion below then fails, but it returns from this helper alone, and the calling test
        // goes on.
        for (int32_t i = 0; i < 40 && !sparg.IsActivityFinished(); ++i) sparg.UpdateAnimation();
        ASSERT_TRUE(sparg.IsActivityFinished());
    }
};

// SelectState is drawn 300 times per row and the hides are counted. Six in ten of 300 is 180, and
// the row allows 30 either way, 150 to 210. The other rows must give exactly 0: being hurt is not
// enough when the enemy is out of sight, or when it is within reach.
TEST_F(SpargStatesTest, AWholeSpargNeverHidesAndOneAtATenthHidesAboutSixTimesInTen) {
    Sparg* sparg = Armed();
    ASSERT_NE(sparg, nullptr);
    struct Case {
        const char* what;
        float health;
        uint8_t flags;
        int32_t atLeast, atMost; // hides of 300 choices
    };
    const Case cases[] = {
        {"whole, in sight", 100.0f, BaseMonster::kPerceptEnemyAware, 0, 0},
        {"a tenth, in sight", 10.0f, BaseMonster::kPerceptEnemyAware, 150, 210},
        {"a tenth, out of sight", 10.0f, 0, 0, 0},
        {"a tenth, within reach", 10.0f,
         uint8_t(BaseMonster::kPerceptEnemyAware | BaseMonster::kPerceptCanAttack), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Seeding inside the loop gives each row the same random sequence, so its count does not
        // depend on the rows before it and repeats from run to run.
        SRand(77);
        sparg->m_health = c.health;
        sparg->m_perceptionFlags = c.flags;
        int32_t hides = 0;
        for (int32_t i = 0; i < 300; ++i) {
            const int32_t state = sparg->SelectState();
            hides += state == kStateHide ? 1 : 0;
            if (state != kStateHide) {
                EXPECT_EQ(state, (c.flags & BaseMonster::kPerceptCanAttack) != 0 ? kStateMeleeAttack
                                                                                 : kStateApproaching);
            }
        }
        EXPECT_GE(hides, c.atLeast);
        EXPECT_LE(hides, c.atMost);
    }
}

// Each row sets up one situation and checks two results, the chosen state and whether the choice
// made the Sparg visible again. With an enemy or an ambush m_invisible is left alone. Without
// either it is cleared, unless m_startInvisible asks the Sparg to stay unseen.
TEST_F(SpargStatesTest, TheStateChoiceFollowsItsOrder) {
    BaseMonster* enemy = nullptr;
    Sparg* sparg = Armed(&enemy);
    ASSERT_TRUE(sparg && enemy);
    struct Case {
        const char* what;
        bool withEnemy, held, ambush, soundNearEnemy, heard, remembers, startInvisible;
        int32_t state;
        bool invisibleAfter; // m_invisible was true before the choice
    };
    const Case cases[] = {
        {"held enemy", true, true, false, false, false, false, false, kStateCombat, true},
        {"ambush", false, false, true, false, false, false, false, kStateCombat, true},
        {"the enemy heard where it was last seen", true, false, false, true, false, false, false,
         kStateEstablishLineOfFire, true},
        {"the enemy elsewhere", true, false, false, false, false, false, false, kStateApproaching, true},
        {"nothing: idle, seen again", false, false, false, false, false, false, false, kStateIdle, false},
        {"nothing but a memory: combat", false, false, false, false, false, true, false, kStateCombat, false},
        {"nothing, wants to stay unseen", false, false, false, false, false, false, true, kStateIdle, true},
        {"a sound, no squad: investigates, seen again", false, false, false, false, true, false, false,
         kStateInvestigateSound, false},
        {"a sound, no squad, wants to stay unseen: faces it", false, false, false, false, true, false, true,
         kStateFaceBestSound, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sparg->m_enemy = c.withEnemy ? enemy->m_id : ai::EntityId();
        sparg->m_perceptionFlags = uint8_t((c.held ? BaseMonster::kPerceptEnemyInFatality : 0) |
                                           (c.heard ? BaseMonster::kPerceptHeardKind1 : 0));
        sparg->m_ambush = c.ambush;
        sparg->m_soundMemory = game::SoundMemory{};
        if (c.soundNearEnemy) sparg->m_soundMemory.Add(sparg->m_enemyLastKnownPos, enemy);
        sparg->m_entityMemory = game::EntityMemory{};
        if (c.remembers) sparg->m_entityMemory.Update(enemy->GetWorldPosition(), enemy, true, false);
        sparg->m_startInvisible = c.startInvisible;
        // Set to true first, so that a choice which clears the member can be told from one which
        // leaves it alone.
        sparg->m_invisible = true;
        EXPECT_EQ(sparg->SelectState(), c.state);
        EXPECT_EQ(sparg->m_invisible, c.invisibleAfter);
        sparg->ReleaseSquadSlot();
    }
}

TEST_F(SpargStatesTest, WithoutASquadASpargThatWantsToStayUnseenFacesTheSoundAndFadesOut) {
    Sparg* sparg = MakeHidden();
    ASSERT_NE(sparg, nullptr);
    sparg->m_perceptionFlags = BaseMonster::kPerceptHeardKind1;
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(sparg->SelectState(), kStateFaceBestSound);
    EXPECT_TRUE(sparg->m_invisible);
    // No full update runs here, so the fade is stepped by hand: 16 frames of 0.05 s make 0.8 s,
    // the time a full fade takes.
    for (int32_t frame = 0; frame < 16; ++frame) sparg->UpdateInvisibility(0.05f);
    EXPECT_TRUE(sparg->IsHiddenFromCreatures());
}

TEST_F(SpargStatesTest, AnApproachFadesOutOnlyOnARouteLongerThanFourUnits) {
    struct Case {
        float length;
        bool fades;
    };
    float x = 0.0f;
    // The limit is strict: a route of exactly 4 units does not fade the Sparg out, while 4.5 units
    // does.
    for (const Case c : {Case{3.0f, false}, Case{4.0f, false}, Case{4.5f, true}, Case{12.0f, true}}) {
        SCOPED_TRACE(c.length);
        x += 20.0f;
        Sparg* sparg = Armed(nullptr, Vec3{x, 0.0f, 0.0f});
        ASSERT_NE(sparg, nullptr);
        sparg->m_invisible = false;
        sparg->m_route.Clear();
        const Vec3 at = sparg->GetWorldPosition();
        // The route is stored from the goal back: the goal goes in first with 0 left to walk, then
        // the next waypoint, 1 unit ahead, with the rest. For 4.5 the waypoint carries 3.5, and 1
        // unit to reach it plus 3.5 beyond it gives 4.5.
        sparg->m_route.PushBack(at + Vec3{0.0f, 0.0f, -c.length}, -1, 0.0f, 0);
        sparg->m_route.PushBack(at + Vec3{0.0f, 0.0f, -1.0f}, -1, c.length - 1.0f, 0);
        int32_t stage = 2;
        EXPECT_EQ(sparg->StateApproaching(stage), kStateResultWait);
        EXPECT_EQ(sparg->m_invisible, c.fades);
    }
}

TEST_F(SpargStatesTest, AnApproachEndsForCombatAndRemembersWhereTheWayFailed) {
    BaseMonster* enemy = nullptr;
    Sparg* sparg = Armed(&enemy);
    ASSERT_TRUE(sparg && enemy);
    // Already close: it stops and turns toward the enemy.
    sparg->m_distToEnemy2d = 1.0f;
    sparg->m_yawToEnemy = 60.0f;
    int32_t stage = 0;
    EXPECT_EQ(sparg->StateApproaching(stage), StateContinueAt(1));
    EXPECT_EQ(sparg->m_goal.kind, game::kGoalNone);
    EXPECT_EQ(sparg->m_currentActivity, sparg->GetTurnActivity(60.0f));
    // Close and not seen: lost, combat.
    sparg->m_entityMemory.Update(enemy->GetWorldPosition(), enemy, true, false);
    EXPECT_EQ(LeftFor(*sparg, &Sparg::StateApproaching, 1), kStateCombat);
    // Far: the chase.
    sparg->m_distToEnemy2d = 6.0f;
    stage = 0;
    EXPECT_EQ(sparg->StateApproaching(stage), StateContinueAt(2));
    EXPECT_EQ(sparg->m_goal.kind, game::kGoalEnemy);
    // The way failed: the enemy's place goes into the sound memory.
    sparg->m_frameFlags = game::kNavFailed;
    EXPECT_EQ(LeftFor(*sparg, &Sparg::StateApproaching, 2), kStateCombat);
    // This entry is what keeps the Sparg from trying the same way again: with a sound from the
    // enemy near its last known place, SelectState answers kStateEstablishLineOfFire in place of
    // kStateApproaching.
    EXPECT_TRUE(sparg->m_soundMemory.IsNear(enemy, sparg->m_enemyLastKnownPos));
    // Within reach, a new enemy or none: combat at once.
    sparg->m_frameFlags = 0;
    sparg->m_perceptionFlags = BaseMonster::kPerceptCanAttack;
    EXPECT_EQ(LeftFor(*sparg, &Sparg::StateApproaching, 2), kStateCombat);
}

// Damage breaks the combo when three things meet: a strike has been made already, none is under
// way, and the Sparg's health is not above the enemy's. Equal health, 50 against 50, therefore
// ends it. A miss ends it even for the healthier Sparg, and a new enemy ends it once the first
// strike is made, even during a strike.
TEST_F(SpargStatesTest, ACombosStrikesGoOnThroughDamageOnlyWhileTheSpargIsHealthier) {
    BaseMonster* enemy = nullptr;
    Sparg* sparg = Armed(&enemy);
    ASSERT_TRUE(sparg && enemy);
    struct Case {
        const char* what;
        float ownHealth, enemyHealth;
        uint8_t frameFlags;
        int32_t hitInCombo;
        bool striking; // a strike is under way
        bool missed;
        bool keeps;
    };
    const Case cases[] = {
        {"healthier, hurt between strikes", 80.0f, 50.0f, BaseMonster::kFrameDamaged, 1, false, false, true},
        {"not healthier, hurt between strikes", 50.0f, 80.0f, BaseMonster::kFrameDamaged, 1, false, false,
         false},
        {"as healthy, hurt between strikes", 50.0f, 50.0f, BaseMonster::kFrameDamaged, 1, false, false,
         false},
        {"not healthier, hurt during a strike", 50.0f, 80.0f, BaseMonster::kFrameDamaged, 1, true, false,
         true},
        {"not healthier, hurt before the first strike", 50.0f, 80.0f, BaseMonster::kFrameDamaged, 0, false,
         false, true},
        {"not healthier, not hurt", 50.0f, 80.0f, 0, 1, false, false, true},
        {"healthier, after a miss", 80.0f, 50.0f, 0, 1, false, true, false},
        {"a new enemy after the first strike", 80.0f, 50.0f, BaseMonster::kFrameEnemyChanged, 1, true, false,
         false},
        {"a new enemy before the first strike", 80.0f, 50.0f, BaseMonster::kFrameEnemyChanged, 0, false,
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sparg->m_distToEnemy2d = 0.5f; // the standing strike
        int32_t stage = 0;
        EXPECT_EQ(sparg->StateAttack(stage), StateContinueAt(1));
        EXPECT_EQ(sparg->m_currentActivity, 26);
        EXPECT_FALSE(sparg->m_invisible);
        // The row's values go in after the entry stage has run, so that nothing the entry sets can
        // overwrite them.
        sparg->m_health = c.ownHealth;
        enemy->m_health = c.enemyHealth;
        sparg->m_frameFlags = c.frameFlags;
        sparg->m_hitInCombo = c.hitInCombo;
        sparg->m_meleeAttackMiss = c.missed;
        // Start gives the strike a life of 1, which makes it count as under way; Stop removes a
        // strike that the row before may have left running.
        if (c.striking)
            sparg->m_meleeAttack.Start(1.0f, Matrix4::Identity());
        else
            sparg->m_meleeAttack.Stop();
        sparg->m_stateThread.Clear();
        stage = 1;
        const int32_t answer = sparg->StateAttack(stage);
        if (c.keeps) {
            EXPECT_EQ(answer, kStateResultWait);
        } else {
            const int32_t next = Running(*sparg);
            EXPECT_TRUE(next == kStateEstablishLineOfFire || next == kStateHide) << next;
        }
    }
}

TEST_F(SpargStatesTest, AStrikeComboRunsOnItsFrameCommandsAndEndsAtTheFirstMiss) {
    BaseMonster* enemy = nullptr;
    Sparg* sparg = Armed(&enemy);
    ASSERT_TRUE(sparg && enemy);
    // The distance says 0.5 while the enemy really stands 6 units away. The handler thus picks the
    // standing strike, yet its sweep cannot touch the enemy, which makes the miss certain.
    sparg->m_distToEnemy2d = 0.5f;
    sparg->m_invisible = true;
    sparg->m_stateThread.ResetToState(kStateMeleeAttack, 0.0f);
    RunStates(*sparg, 1);
    EXPECT_EQ(sparg->m_currentActivity, 26);
    EXPECT_FALSE(sparg->m_invisible);
    // The first swing starts at 0.1 and ends at 0.3 without touching the
    // enemy 6 units away: a miss ends the combo before the second swing.
    for (int32_t frame = 0; frame < 10 && Running(*sparg) == kStateMeleeAttack; ++frame) RunStates(*sparg, 1);
    EXPECT_NE(Running(*sparg), kStateMeleeAttack);
    EXPECT_EQ(sparg->m_hitInCombo, 1);
    EXPECT_TRUE(sparg->m_meleeAttackMiss);
}

TEST_F(SpargStatesTest, AfterAVolleyItHidesAboutTwoTimesInThreeAndElseThreatensOrFights) {
    BaseMonster* enemy = nullptr;
    Sparg* sparg = Armed(&enemy);
    ASSERT_TRUE(sparg && enemy);
    int32_t stage = 0;
    sparg->m_invisible = true;
    EXPECT_EQ(sparg->StateFire(stage), StateContinueAt(1));
    EXPECT_EQ(sparg->m_currentActivity, 34);
    EXPECT_FALSE(sparg->m_invisible);
    EXPECT_EQ(LeftFor(*sparg, &Sparg::StateFire, 1), 0); // the volley plays: it waits
    // Stage 1 decides what comes next once the activity is finished. It stays finished through the
    // loops below because nothing there advances or restarts the animation, so the decision can be
    // drawn 300 times.
    PlayToTheEnd(*sparg, 34);
    struct Case {
        const char* what;
        uint8_t flags;
        int32_t threatsAtMost;
    };
    for (const Case c : {Case{"faced", BaseMonster::kPerceptEnemyFaced, 300}, Case{"not faced", 0, 0}}) {
        SCOPED_TRACE(c.what);
        SRand(99);
        sparg->m_perceptionFlags = c.flags;
        int32_t hides = 0, threats = 0, combats = 0;
        for (int32_t i = 0; i < 300; ++i) {
            const int32_t next = LeftFor(*sparg, &Sparg::StateFire, 1);
            hides += next == kStateHide ? 1 : 0;
            threats += next == kStateThreat ? 1 : 0;
            combats += next == kStateCombat ? 1 : 0;
        }
        // The three counts must add up to 300, so a fourth outcome, waiting included, would show.
        // Two in three is 200 hides, and the bounds leave 30 on each side.
        EXPECT_EQ(hides + threats + combats, 300);
        EXPECT_GE(hides, 170);
        EXPECT_LE(hides, 230);
        EXPECT_LE(threats, c.threatsAtMost);
        if (c.threatsAtMost > 0) {
            EXPECT_GT(threats, 20);
        }
    }
    // A held enemy ends the volley at once.
    sparg->m_perceptionFlags = BaseMonster::kPerceptEnemyInFatality;
    EXPECT_EQ(LeftFor(*sparg, &Sparg::StateFire, 1), kStateCombat);
}

TEST_F(SpargStatesTest, TheThreatPlaysOnlyWhileTheEnemyIsFacedAndOutOfReach) {
    BaseMonster* enemy = nullptr;
    Sparg* sparg = Armed(&enemy);
    ASSERT_TRUE(sparg && enemy);
    sparg->m_perceptionFlags = BaseMonster::kPerceptEnemyFaced;
    sparg->m_invisible = true;
    int32_t stage = 0;
    EXPECT_EQ(sparg->StateThreat(stage), StateContinueAt(1));
    EXPECT_EQ(sparg->m_currentActivity, 146);
    EXPECT_FALSE(sparg->m_invisible);
    EXPECT_EQ(LeftFor(*sparg, &Sparg::StateThreat, 1), 0);
    PlayToTheEnd(*sparg, 146);
    EXPECT_EQ(LeftFor(*sparg, &Sparg::StateThreat, 1), kStateCombat);
    // The activity is started afresh so that its end cannot be the reason for leaving; now the
    // short distance has to be. Restoring 6 units below does the same for the lost facing.
    sparg->SetActivity(146, false, true, false);
    sparg->m_distToEnemy2d = 1.0f; // within reach
    EXPECT_EQ(LeftFor(*sparg, &Sparg::StateThreat, 1), kStateCombat);
    sparg->m_distToEnemy2d = 6.0f;
    sparg->m_perceptionFlags = 0;
    EXPECT_EQ(LeftFor(*sparg, &Sparg::StateThreat, 1), kStateCombat);
}

TEST_F(SpargStatesTest, WaitingInCoverLastsOneToThreeSecondsFacingTheEnemy) {
    BaseMonster* enemy = nullptr;
    Sparg* sparg = Armed(&enemy);
    ASSERT_TRUE(sparg && enemy);
    SRand(5);
    float shortest = 10.0f, longest = 0.0f;
    int32_t fades = 0;
    for (int32_t i = 0; i < 200; ++i) {
        sparg->m_invisible = false;
        int32_t stage = 0;
        EXPECT_EQ(sparg->StateWaitInCover(stage), StateContinueAt(1));
        // m_stateTimer holds the time at which the wait ends, not its length, so the current time
        // is taken off.
        const float wait = sparg->m_stateTimer - Now();
        shortest = std::fmin(shortest, wait);
        longest = std::fmax(longest, wait);
        fades += sparg->m_invisible ? 1 : 0;
    }
    // The bounds check the range from both sides: no wait may fall outside 1 to 3 seconds, and the
    // 200 draws must come within 0.1 of each end, so a narrower range fails too.
    EXPECT_GE(shortest, 1.0f);
    EXPECT_LT(shortest, 1.1f);
    EXPECT_LE(longest, 3.0f);
    EXPECT_GT(longest, 2.9f);
    // 45 to 90 fades of 200 is between 22.5 and 45 percent, which surrounds one in three, or about
    // 67.
    EXPECT_GE(fades, 45);
    EXPECT_LE(fades, 90);

    // Facing: a turn beyond the sector, the aggressive idle within it.
    sparg->m_stateTimer = Now() + 2.0f;
    // The end is now 2 s away, so the wait goes on and the angle alone picks the activity: 40
    // degrees asks for a turn, 10 degrees for the idle.
    sparg->m_yawToEnemy = 40.0f;
    EXPECT_EQ(LeftFor(*sparg, &Sparg::StateWaitInCover, 1), 0);
    EXPECT_EQ(sparg->m_currentActivity, sparg->GetTurnActivity(40.0f));
    sparg->m_yawToEnemy = 10.0f;
    EXPECT_EQ(LeftFor(*sparg, &Sparg::StateWaitInCover, 1), 0);
    EXPECT_EQ(sparg->m_currentActivity, 145);
    // What ends the wait.
    struct Case {
        const char* what;
        uint8_t frameFlags, perceptionFlags;
        float timer;
    };
    const Case cases[] = {
        {"time is up", 0, 0, 0.0f},
        {"hurt", BaseMonster::kFrameDamaged, 0, 2.0f},
        {"a new enemy", BaseMonster::kFrameEnemyChanged, 0, 2.0f},
        {"within reach", 0, BaseMonster::kPerceptCanAttack, 2.0f},
        {"ready to shoot", 0, BaseMonster::kPerceptFree, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sparg->m_frameFlags = c.frameFlags;
        sparg->m_perceptionFlags = c.perceptionFlags;
        // The timer is 2 s ahead in the rows that test something else, so time cannot end those.
        // In the first row it equals the current time, and reaching it exactly counts as up.
        sparg->m_stateTimer = Now() + c.timer;
        EXPECT_EQ(LeftFor(*sparg, &Sparg::StateWaitInCover, 1), kStateCombat);
    }
}

TEST_F(SpargStatesTest, WithoutAPlaceToGoTheStatesFadeOutAndReturnToCombatOnTheNextUpdate) {
    // No navigation mesh: no firing node, no cover, no wandering route.
    BaseMonster* enemy = nullptr;
    Sparg* sparg = Armed(&enemy);
    ASSERT_TRUE(sparg && enemy);
    struct Case {
        const char* what;
        int32_t (Sparg::*handler)(int32_t&);
        int32_t next;
    };
    const Case cases[] = {
        {"hide", &Sparg::StateHide, kStateCombat},
        {"take cover", &Sparg::StateTakeCover, kStateCombat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sparg->m_invisible = false;
        sparg->m_stateThread.Clear();
        int32_t stage = 0;
        // The handler returns a yield and not a wait: it has already put the next state on the
        // thread, and that state gets its turn on the next update.
        EXPECT_EQ((sparg->*c.handler)(stage), kStateResultYield);
        EXPECT_EQ(Running(*sparg), c.next);
        EXPECT_TRUE(sparg->m_invisible);
    }
    // The line of fire: half the time unseen, then cover.
    SRand(3);
    int32_t fades = 0;
    for (int32_t i = 0; i < 100; ++i) {
        sparg->m_invisible = false;
        sparg->m_stateThread.Clear();
        int32_t stage = 0;
        EXPECT_EQ(sparg->StateEstablishLOS(stage), kStateResultYield);
        EXPECT_EQ(Running(*sparg), kStateTakeCover);
        fades += sparg->m_invisible ? 1 : 0;
    }
    EXPECT_GE(fades, 30);
    EXPECT_LE(fades, 70);
    // On the way: the enemy's point among the facing targets until arrival,
    // then fire when ready.
    sparg->m_frameFlags = 0;
    // Stage 1 is the walk. With neither navigation flag set it goes on, and the call must have
    // added a facing target.
    EXPECT_EQ(LeftFor(*sparg, &Sparg::StateEstablishLOS, 1), 0);
    EXPECT_GT(sparg->m_facingTargets.GetCount(), 0);
    sparg->m_frameFlags = game::kNavArrived;
    sparg->m_perceptionFlags = BaseMonster::kPerceptFree;
    EXPECT_EQ(LeftFor(*sparg, &Sparg::StateEstablishLOS, 1), kStateRangeAttack);
    sparg->m_frameFlags = game::kNavFailed;
    sparg->m_perceptionFlags = 0;
    EXPECT_EQ(LeftFor(*sparg, &Sparg::StateEstablishLOS, 1), kStateCombat);
    // Hiding and taking cover end in cover on arrival.
    for (auto handler : {&Sparg::StateHide, &Sparg::StateTakeCover}) {
        sparg->m_frameFlags = game::kNavArrived;
        EXPECT_EQ(LeftFor(*sparg, handler, 1), kStateWaitInCover);
        sparg->m_frameFlags = game::kNavFailed;
        EXPECT_EQ(LeftFor(*sparg, handler, 1), kStateCombat);
        sparg->m_frameFlags = 0;
        EXPECT_EQ(LeftFor(*sparg, handler, 1), 0);
    }
    // Without an enemy every one of them leaves for combat.
    sparg->m_enemy = ai::EntityId();
    for (auto handler : {&Sparg::StateHide, &Sparg::StateTakeCover, &Sparg::StateEstablishLOS,
                         &Sparg::StateFire, &Sparg::StateThreat, &Sparg::StateApproaching}) {
        EXPECT_EQ(LeftFor(*sparg, handler, 1), kStateCombat);
    }
}

} // namespace
} // namespace kyv::test
