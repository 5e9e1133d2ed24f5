// The soldier's state choice and states over the walker on flat ground: the
// free choice's rules as a table, the holding soldier that never chooses a
// state that moves it, the butt stroke before the reload, the squad's one
// grenade slot, the stand-and-fire bursts and pauses, the cover a hurt
// soldier without an enemy looks for around itself, and the forced grenade
// that looks for a throwing position or gives up.
//
// The readiness and perception bits, the memories and the frame flags are
// set by the tests; handlers run one update at a time through a small runner
// (the stage moves as the state thread would move it), and the state a
// handler goes to is read from the thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "ZombieTestWorld.h"
#include "core/Rand.h"
#include "creatures/classes/Soldier.h"
#include "creatures/monsters/CoverSearch.h"
#include "creatures/monsters/Squad.h"
#include "creatures/weapons/WeaponBase.h"
#include "world/ai/WorldGraph.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/StateNames.h"

namespace kyv::game {
namespace {

// The keys here are the names that Spawn takes. The clip of 30 sets what counts as low ammo in the
// reload test, and the health of 100 lets the tests write health values that read as percentages.
// A prop has no behaviour of its own, so it can stand for an enemy or a grenade target.
constexpr const char* kSoldierStatesDefs =
    "Def = {"
    " soldier = { class = 'Soldier', model = 'models/demo/walker', health = 100,"
    "   ranged_weapon = 'Weapons_AKM' },"
    " Weapons_AKM = { class = 'WeaponAKM', fire_rate = 600, clip_size = 30, default_ammo = 30,"
    "   fire_range = 100 },"
    " HandGrenade = { class = 'HandGrenade' },"
    " prop = { class = 'BaseEntity' },"
    " squad = { class = 'Squad' },"
    "}";

// The clock starts well above zero so that a memory can be dated back without a negative time: an
// enemy seen 1 second ago is stored at 9.
constexpr float kSoldierStart = 10.0f;
// Graph nodes float a little above the ground, as walked points do.
constexpr float kSoldierNodeLift = 0.1f;
constexpr uint32_t kSoldierAllHulls = 0x7Fu;

// The states that move a soldier from where it stands.
constexpr int32_t kMovingStates[] = {
    kStateTakeCoverFromBestSound, kStateTakeCover,    kStateTakeCoverShooting,
    kStateTakeCoverFromDamage,    kStateRetreat,      kStatePressAttack,
    kStateEstablishLineOfFire,    kStateApproaching,  kStateInvestigateSound,
    kStateReturnToIdle,           kStateRoam,         kStateRangeAttack,
    kStateHideAndReload,          kStateForceGrenade, kStatePatrol,
};

// A state missing from the table counts as standing still. A new state that walks the soldier must
// be added there, or the holding test would accept it without complaint.
bool SoldierIsMoving(int32_t state) {
    return std::find(std::begin(kMovingStates), std::end(kMovingStates), state) != std::end(kMovingStates);
}

// The world graph, the last chosen cover node and the action event queue are shared by the whole
// process rather than owned by the fixture, so they are reset on both sides of each test. The
// helpers write a soldier's knowledge straight into its fields, and no perception update runs
// between that and the handler under test.
class SoldierStatesTest : public test::ZombieWorldTest {
protected:
    const char* DefsScript() const override { return kSoldierStatesDefs; }
    void SetUp() override {
        test::ZombieWorldTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so the failure has
        // to be asked for here before going on with a half-built world.
        if (HasFatalFailure()) return;
        ai::GetWorldGraph().Destroy();
        CoverSearch::SetLastChosenNode(0);
        ASSERT_TRUE(ai::ActionEvent::InitQueue());
        GetGameTimer().SetGameTime(kSoldierStart);
    }
    void TearDown() override {
        ai::GetWorldGraph().Destroy();
        CoverSearch::SetLastChosenNode(0);
        ai::ActionEvent::ClearQueue();
        test::ZombieWorldTest::TearDown();
    }

    // A soldier standing at the point, facing -z, without grenades (the
    // tests that throw give it some).
    Soldier* MakeSoldier(const Vec3& at = Vec3{}) {
        // Several tests hold more than one soldier made from the same definition, so each needs a
        // name of its own. On a failed spawn the caller gets null and has to assert on it.
        auto* soldier = Spawn<Soldier>("soldier", m_container->GenerateUniqueName("soldier"));
        if (soldier == nullptr) return nullptr;
        soldier->SetPos(at);
        soldier->FaceDirection(Vec3{0.0f, 0.0f, -1.0f});
        soldier->PostLoad();
        soldier->m_numGrenades = 0;
        // Whatever state loading left in the thread is dropped, so that Queued reports only what
        // the handler under test asked for.
        soldier->m_stateThread.Clear();
        // Clearing also drops errors logged earlier in the same test. A final check for zero
        // errors therefore covers only what happened after the last soldier was made.
        m_log->Clear(); // the physics materials' script is not in these tests' data
        return soldier;
    }
    ai::BaseEntity* MakeProp(const Vec3& at) {
        ai::BaseEntity* prop = Spawn("prop", m_container->GenerateUniqueName("prop"));
        if (prop != nullptr) prop->SetPos(at);
        return prop;
    }
    // An entity (health 100) the soldier knows as its enemy, seen at the
    // point seenAgo seconds ago.
    ai::BaseEntity* GiveEnemy(Soldier* soldier, const Vec3& at, float seenAgo = 0.0f) {
        ai::BaseEntity* enemy = MakeProp(at);
        if (enemy == nullptr) return nullptr;
        // Both values are set because weakness is judged against the maximum: a test that later
        // writes 20 gets an enemy at 0.2 of its health.
        enemy->m_health = enemy->m_maxHealth = 100.0f;
        KnowEnemy(soldier, enemy, at, seenAgo);
        return enemy;
    }
    // Fills in by hand what perception would have found out. The fields are computed once from the
    // positions at the time of the call, so a test that moves either side afterwards must call
    // this again or overwrite the fields itself.
    static void KnowEnemy(Soldier* soldier, ai::BaseEntity* enemy, const Vec3& at, float seenAgo = 0.0f) {
        const float now = GetGameTimer().GetGameTime();
        // The memory entry takes its time from the game clock, so the clock is turned back around
        // the update and restored right after it. With the clock at 10 and seenAgo at 1, the entry
        // is dated 9.
        GetGameTimer().SetGameTime(now - seenAgo);
        soldier->m_entityMemory.Update(at, enemy, true, false);
        GetGameTimer().SetGameTime(now);
        soldier->m_enemy = enemy->m_id;
        soldier->m_enemyLastKnownPos = at;
        const Vec3 position = soldier->GetWorldPosition();
        // Both distances are needed because the rules differ in which one they read: pressing a
        // weak enemy depends on the flat distance, seeking a line of fire without a slot on the
        // full one. For two points at the same height they are equal.
        soldier->m_distToEnemy = (at - position).Length();
        soldier->m_distToEnemy2d = std::hypot(at.x - position.x, at.z - position.z);
        soldier->m_yawToEnemy = soldier->GetYawTo(at);
    }
    static int32_t Node(float x, float z) {
        return ai::GetWorldGraph().CreateNode(Vec3{x, kSoldierNodeLift, z});
    }
    // A link leads one way, so two are added to let a route run in both directions. A failed
    // assertion here leaves only this helper; the calling test records the failure and carries on.
    static void Join(int32_t a, int32_t b) {
        ai::WorldGraph& graph = ai::GetWorldGraph();
        ASSERT_GE(graph.AddLink(a, b, kSoldierAllHulls, 0), 0);
        ASSERT_GE(graph.AddLink(b, a, kSoldierAllHulls, 0), 0);
    }
    // After a handler answers kStateResultQueued, this is the state it asked for. The queued state
    // itself has not run yet, because SoldierTick calls the handler without updating the thread.
    static int32_t Queued(const Soldier* soldier) { return soldier->m_stateThread.GetRunningStateId(); }
};

using SoldierHandler = int32_t (Soldier::*)(int32_t&);

// One update of a state as the thread runs it: the handler's answer, with
// the stage moved on a 5 + k answer.
int32_t SoldierTick(Soldier* soldier, SoldierHandler handler, int32_t& stage) {
    const int32_t result = (soldier->*handler)(stage);
    // Answers below kStateResultStage leave the stage alone. StateContinueAt(2) makes the next
    // call run stage 2, so a test that passes the same variable again walks through the state as
    // the thread would. Time does not move here; a test that depends on timers sets the clock
    // itself.
    if (result >= kStateResultStage) stage = result - kStateResultStage;
    return result;
}

constexpr uint8_t kAware = BaseMonster::kPerceptEnemyAware;
// This bit alone means the enemy was seen at the last look but is not in sight now; being in sight
// takes kAware. The table below has a row for each, and they lead to different states.
constexpr uint8_t kSeen = BaseMonster::kPerceptEnemySeen;
constexpr uint8_t kMelee = BaseMonster::kPerceptCanAttack;
// The flag's general name hides its use for the soldier: with it the enemy can be shot at, and
// without it an enemy in sight is answered with cover or another move. kMelee in the same way
// stands for the butt stroke being possible.
constexpr uint8_t kRanged = BaseMonster::kPerceptFree;
constexpr uint8_t kSeized = BaseMonster::kPerceptEnemyInFatality;
constexpr uint8_t kHeard = BaseMonster::kPerceptHeardKind1;

// Each row sets all the facts the choice reads, and rows with several facts fix the order of the
// rules. The row for melee also carries the damage flag and still expects the stroke, so melee
// comes before the hurt rule. Moving a rule in SelectState shows up here as the row whose facts
// now match an earlier rule.
TEST_F(SoldierStatesTest, TheFreeChoiceTakesTheFirstRuleThatApplies) {
    enum class Enemy { None, Healthy, Weak };
    struct Case {
        const char* name;
        Enemy enemy;
        uint8_t perception;
        uint8_t frame;
        bool danger;
        // A danger needs both the hearing flag and this category. The flag with category 4 sends
        // the soldier to cover, while the flag with category 1 falls through to the later rules
        // and ends in the return to idle.
        int32_t stimulusCategory;
        bool ambush;
        bool forceTarget;
        // Puts a sound at the enemy's last known point. It takes away the random press on a weak
        // enemy, leaving the line of fire as the one accepted answer.
        bool soundNearEnemy;
        // Someone is in the entity memory but is not the current enemy, which keeps the soldier
        // from simply returning to idle.
        bool memoryOnly;
        // More than one state is listed where the choice may come out either way, and any of them
        // passes. The lists live as long as the array of cases, so a row must not be copied out to
        // outlive it.
        std::initializer_list<int32_t> expected;
    };
    const Case cases[] = {
        {"a danger heard",
         Enemy::Healthy,
         kAware | kRanged,
         0,
         true,
         4,
         false,
         false,
         false,
         false,
         {kStateTakeCoverFromBestSound}},
        {"a danger flag without a dangerous stimulus",
         Enemy::None,
         0,
         0,
         true,
         1,
         false,
         false,
         false,
         false,
         {kStateReturnToIdle}},
        {"the enemy seized",
         Enemy::Healthy,
         kSeized | kAware | kMelee,
         0,
         false,
         0,
         false,
         false,
         false,
         false,
         {kStateCombat}},
        {"in ambush",
         Enemy::Healthy,
         kAware | kRanged,
         0,
         false,
         0,
         true,
         false,
         false,
         false,
         {kStateCombat}},
        {"a forced grenade target",
         Enemy::Healthy,
         kAware | kRanged,
         0,
         false,
         0,
         false,
         true,
         false,
         false,
         {kStateForceGrenade}},
        {"melee ready",
         Enemy::Healthy,
         kAware | kSeen | kMelee | kRanged,
         BaseMonster::kFrameDamaged,
         false,
         0,
         false,
         false,
         false,
         false,
         {kStateMeleeAttack}},
        {"damaged with an enemy",
         Enemy::Healthy,
         kAware | kSeen | kRanged,
         BaseMonster::kFrameDamaged,
         false,
         0,
         false,
         false,
         false,
         false,
         {kStateTakeCover, kStateTakeCoverShooting}},
        {"ranged ready, an attack slot free",
         Enemy::Healthy,
         kAware | kSeen | kRanged,
         0,
         false,
         0,
         false,
         false,
         false,
         false,
         {kStateRangeAttack}},
        {"in sight, not ready",
         Enemy::Healthy,
         kAware | kSeen,
         0,
         false,
         0,
         false,
         false,
         false,
         false,
         {kStateTakeCover}},
        {"seen at the last look, not in sight",
         Enemy::Healthy,
         kSeen,
         0,
         false,
         0,
         false,
         false,
         false,
         false,
         {kStateCombat}},
        {"not seen, a healthy enemy",
         Enemy::Healthy,
         0,
         0,
         false,
         0,
         false,
         false,
         false,
         false,
         {kStateEstablishLineOfFire}},
        {"not seen, a weak enemy heard where it was last known",
         Enemy::Weak,
         0,
         0,
         false,
         0,
         false,
         false,
         true,
         false,
         {kStateEstablishLineOfFire}},
        {"not seen, a weak enemy",
         Enemy::Weak,
         0,
         0,
         false,
         0,
         false,
         false,
         false,
         false,
         {kStatePressAttack, kStateEstablishLineOfFire}},
        {"no enemy, damaged",
         Enemy::None,
         0,
         BaseMonster::kFrameDamaged,
         false,
         0,
         false,
         false,
         false,
         false,
         {kStateTakeCoverFromDamage}},
        {"no enemy, nothing heard, nothing remembered",
         Enemy::None,
         0,
         0,
         false,
         0,
         false,
         false,
         false,
         false,
         {kStateReturnToIdle}},
        {"no enemy, nothing heard, someone remembered",
         Enemy::None,
         0,
         0,
         false,
         0,
         false,
         false,
         false,
         true,
         {kStateCombat, kStateRoam}},
        {"no enemy, a sound heard, no squad",
         Enemy::None,
         kHeard,
         0,
         false,
         1,
         false,
         false,
         false,
         false,
         {kStateInvestigateSound}},
    };
    // Every row gets a new soldier, so that no timer, memory or flag carries over from the row
    // before. They stand 5 apart: the 17 rows run from x = -40 to x = 40.
    float x = -40.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Soldier* soldier = MakeSoldier(Vec3{x, 0.0f, 0.0f});
        x += 5.0f;
        ASSERT_NE(soldier, nullptr);
        if (c.enemy != Enemy::None) {
            ai::BaseEntity* enemy =
                GiveEnemy(soldier, soldier->GetWorldPosition() + Vec3{0.0f, 0.0f, -10.0f});
            ASSERT_NE(enemy, nullptr);
            if (c.enemy == Enemy::Weak) enemy->m_health = 20.0f;
            if (c.soundNearEnemy) soldier->m_soundMemory.Add(soldier->m_enemyLastKnownPos, enemy);
        }
        if (c.memoryOnly) {
            ai::BaseEntity* someone = MakeProp(Vec3{x, 0.0f, 20.0f});
            ASSERT_NE(someone, nullptr);
            soldier->m_entityMemory.Update(someone->GetWorldPosition(), someone, true, false);
        }
        if (c.forceTarget) soldier->m_forceGrenadeTarget = MakeProp(Vec3{x, 0.0f, 10.0f})->m_id;
        // The flags are written after GiveEnemy and directly before the choice, and they replace
        // the whole byte, so nothing left over from loading can take part.
        soldier->m_perceptionFlags = c.perception;
        soldier->m_frameFlags = c.frame;
        soldier->m_hearingFlags = c.danger ? BaseMonster::kHearingKind4 : 0;
        soldier->m_bestStimulus.category = c.stimulusCategory;
        soldier->m_bestStimulus.position = soldier->GetWorldPosition() + Vec3{3.0f, 0.0f, 0.0f};
        soldier->m_ambush = c.ambush;
        const int32_t chosen = soldier->SelectState();
        EXPECT_NE(std::find(c.expected.begin(), c.expected.end(), chosen), c.expected.end())
            << GetStateName(chosen);
    }
}

// The first half shows that the press is drawn at random; the second breaks one condition at a
// time and expects it never to come up. SelectState is called many times on the same soldier, so
// the test also relies on a choice not changing the facts for the next one.
TEST_F(SoldierStatesTest, AWeakUnseenEnemyIsPressedOnlyOnARandomBitAndNotWhenTheSoldierIsHurt) {
    Soldier* soldier = MakeSoldier();
    ASSERT_NE(soldier, nullptr);
    ai::BaseEntity* enemy = GiveEnemy(soldier, Vec3{0.0f, 0.0f, -10.0f});
    ASSERT_NE(enemy, nullptr);
    enemy->m_health = 20.0f;
    int32_t pressed = 0;
    for (int32_t draw = 0; draw < 40; ++draw) pressed += soldier->SelectState() == kStatePressAttack ? 1 : 0;
    // With an even bit the count centres on 20 of 40. Falling to 5 or below, or to 35 or above,
    // happens about once or twice in a million runs, so the bounds catch a fixed choice without
    // failing by chance.
    EXPECT_GT(pressed, 5);
    EXPECT_LT(pressed, 35);

    struct Case {
        const char* name;
        float enemyHealth, ownHealth, distance;
    };
    // Each row spoils a single condition and keeps the others good. The limits themselves are on
    // the refusing side: 25 of 100 is no longer weak, and 50 of 100 already counts as hurt.
    const Case never[] = {
        {"the enemy at a quarter of its health", 25.0f, 100.0f, 10.0f},
        {"the soldier at half its health", 20.0f, 50.0f, 10.0f},
        {"the enemy nearer than 3", 20.0f, 100.0f, 2.9f},
    };
    for (const Case& c : never) {
        SCOPED_TRACE(c.name);
        enemy->m_health = c.enemyHealth;
        soldier->m_health = c.ownHealth;
        // Only the field changes and the entities stay where they are, because the choice reads
        // the stored distance instead of measuring it.
        soldier->m_distToEnemy2d = c.distance;
        // A single draw would prove little, since the random bit refuses half of the time anyway.
        // Twenty refusals in a row by chance come about once in a million.
        for (int32_t draw = 0; draw < 20; ++draw)
            EXPECT_EQ(soldier->SelectState(), kStateEstablishLineOfFire);
    }
}

TEST_F(SoldierStatesTest, WithoutAnAttackSlotTheLineOfFireIsSoughtOnlyForAFarEnemy) {
    Soldier* soldier = MakeSoldier();
    Soldier* first = MakeSoldier(Vec3{3.0f, 0.0f, 0.0f});
    Soldier* second = MakeSoldier(Vec3{-3.0f, 0.0f, 0.0f});
    ASSERT_TRUE(soldier != nullptr && first != nullptr && second != nullptr);
    Squad* squad = Spawn<Squad>("squad", "squad");
    ASSERT_NE(squad, nullptr);
    ai::BaseEntity* enemy = GiveEnemy(soldier, Vec3{0.0f, 0.0f, -20.0f});
    ASSERT_NE(enemy, nullptr);
    // The slots belong to the squad, so all three must be members before any slot is asked for.
    for (Soldier* member : {soldier, first, second}) Squad::AddMember(member, squad);
    // The two attack slots against the enemy go to the others.
    for (Soldier* mate : {first, second}) {
        mate->m_enemy = enemy->m_id;
        // The range covers slots 0 and 1, one for each mate. If either call failed, a slot would
        // still be free for the soldier under test and the rows below would test nothing.
        ASSERT_TRUE(mate->TakeSquadSlotRange(0, 1));
    }
    // This puts the limit at 0.8 * 20 = 16, and the rows stand half a unit to either side of it:
    // 16.5 seeks the line of fire, 15.5 stays in combat.
    soldier->m_distToAware = 20.0f;
    struct Case {
        const char* name;
        uint8_t perception;
        float distance;
        int32_t expected;
    };
    const Case cases[] = {
        {"beyond 0.8 of the aware distance", 0, 16.5f, kStateEstablishLineOfFire},
        {"within it", 0, 15.5f, kStateCombat},
        {"ranged ready without a slot or a grenade", kAware | kSeen | kRanged, 15.5f, kStateTakeCover},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        soldier->m_perceptionFlags = c.perception;
        soldier->m_distToEnemy = c.distance;
        EXPECT_EQ(soldier->SelectState(), c.expected);
        // -1 means that no slot is held. A choice that fails to get a slot must not leave one
        // marked as taken, or the following rows would start from a different state.
        EXPECT_EQ(soldier->m_squadSlot, -1);
    }
}

TEST_F(SoldierStatesTest, AHoldingSoldierNeverChoosesAStateThatMovesIt) {
    // Every combination of the facts the choice reads.
    constexpr uint8_t kFacts[] = {kAware, kSeen, kMelee, kRanged, kHeard};
    int32_t combinations = 0;
    int32_t movingWhenFree = 0;
    // Both soldiers are given the same facts on every pass; the free one is the control that shows
    // those facts would otherwise lead to movement.
    Soldier* holding = MakeSoldier();
    Soldier* free = MakeSoldier(Vec3{5.0f, 0.0f, 0.0f});
    ASSERT_TRUE(holding != nullptr && free != nullptr);
    holding->m_holdPosition = true;
    ai::BaseEntity* enemy = GiveEnemy(holding, Vec3{0.0f, 0.0f, -10.0f}, 1.0f);
    ASSERT_NE(GiveEnemy(free, Vec3{5.0f, 0.0f, -10.0f}, 1.0f), nullptr);
    ASSERT_NE(enemy, nullptr);
    // Bits 0 to 4 pick from kFacts, bit 5 gives an enemy, bit 6 damage and bit 7 danger. Mask
    // 0x61, for example, is an enemy in sight while the soldier is hurt. The mask is also the
    // trace value, so a failure can be decoded the same way.
    for (uint32_t mask = 0; mask < 256u; ++mask) {
        uint8_t perception = 0;
        for (int32_t bit = 0; bit < 5; ++bit)
            if ((mask & (1u << bit)) != 0) perception = uint8_t(perception | kFacts[bit]);
        const bool withEnemy = (mask & 0x20u) != 0;
        const bool damaged = (mask & 0x40u) != 0;
        const bool danger = (mask & 0x80u) != 0;
        for (Soldier* soldier : {holding, free}) {
            soldier->m_enemy = withEnemy ? enemy->m_id : ai::EntityId();
            soldier->m_perceptionFlags = perception;
            soldier->m_frameFlags = damaged ? BaseMonster::kFrameDamaged : 0;
            soldier->m_hearingFlags = danger ? BaseMonster::kHearingKind4 : 0;
            // The category follows the danger bit, so a danger here is always a complete one and
            // never the flag alone.
            soldier->m_bestStimulus.category = danger ? 4 : 1;
        }
        SCOPED_TRACE(mask);
        const int32_t chosen = holding->SelectState();
        EXPECT_FALSE(SoldierIsMoving(chosen)) << GetStateName(chosen);
        // Danger, a heard sound and ranged readiness are not part of the condition: the holding
        // soldier is expected to stand and fire whichever of them is set. Damage is excluded
        // because its outcome is random and is counted separately below.
        if (withEnemy && (perception & (kMelee | kSeized)) == 0 && (perception & kAware) != 0 && !damaged) {
            EXPECT_EQ(chosen, kStateStandFire);
        }
        if (!withEnemy && (perception & (kMelee | kHeard)) == kHeard && !damaged && !danger) {
            EXPECT_EQ(chosen, kStateFaceBestSound);
        }
        movingWhenFree += SoldierIsMoving(free->SelectState()) ? 1 : 0;
        ++combinations;
    }
    EXPECT_EQ(combinations, 256);
    // Without this the loop could pass for the wrong reason, namely that the facts never called
    // for movement at all.
    EXPECT_GT(movingWhenFree, 100); // the same facts move a free soldier

    // Hurt, it evades in place about half of the time and otherwise forgets
    // the hurt and goes on with the choice.
    holding->m_enemy = enemy->m_id;
    // The last mask had every bit set. Dropping the melee bit matters, because the stroke comes
    // before the hurt rule and would hide it.
    holding->m_perceptionFlags = kAware;
    int32_t evaded = 0;
    for (int32_t draw = 0; draw < 40; ++draw) {
        // Set again for every draw, since the branch that does not evade clears it.
        holding->m_frameFlags = BaseMonster::kFrameDamaged;
        const int32_t chosen = holding->SelectState();
        if (chosen == kStateEvade) {
            ++evaded;
            EXPECT_NE(holding->m_frameFlags & BaseMonster::kFrameDamaged, 0);
        } else {
            EXPECT_EQ(chosen, kStateStandFire);
            EXPECT_EQ(holding->m_frameFlags & BaseMonster::kFrameDamaged, 0);
        }
    }
    EXPECT_GT(evaded, 5);
    EXPECT_LT(evaded, 35);

    // The butt stroke ends in a retreat only for a free soldier.
    for (Soldier* soldier : {holding, free}) {
        soldier->m_enemy = enemy->m_id;
        soldier->m_distToEnemy2d = 1.0f;
        // Starting at stage 1 skips the start of the stroke and goes to the part that waits for it
        // to end.
        int32_t stage = 1;
        soldier->SetActivity(0, false, true, false); // the stroke has played
        EXPECT_EQ(soldier->StateMeleeAttack(stage), kStateResultQueued);
        EXPECT_EQ(Queued(soldier), soldier->m_holdPosition ? kStateCombat : kStateRetreat);
    }
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
}

// The handler is driven for 600 updates of 0.05, which is 30 seconds. Stage 4 is the burst and
// stage 6 the pause, and each is checked twice: the length drawn on entry, read from the timer,
// and the time that passes until the stage is left. Even the longest pair, 2.5 + 1.0, fits about
// eight times, so five of each can be demanded.
TEST_F(SoldierStatesTest, StandAndFireAlternatesBurstsAndPausesWithinTheirBounds) {
    Soldier* soldier = MakeSoldier();
    ASSERT_NE(soldier, nullptr);
    ASSERT_NE(GiveEnemy(soldier, Vec3{0.0f, 0.0f, -10.0f}), nullptr);
    soldier->m_holdPosition = true;
    soldier->m_minFireTimeout = 1.0f;
    soldier->m_maxFireTimeout = 2.5f;
    soldier->m_minNoFireTimeout = 0.5f;
    soldier->m_maxNoFireTimeout = 1.0f;
    // Ranged readiness has to stay set for the whole loop, as losing it breaks off a burst.
    soldier->m_perceptionFlags = kAware | kSeen | kRanged;
    constexpr float kStep = 0.05f;
    float now = kSoldierStart;
    int32_t stage = 0;
    int32_t previous = 0;
    float enteredAt = now;
    std::vector<float> bursts, pauses, burstDraws, pauseDraws;
    for (int32_t update = 0; update < 600; ++update, now += kStep) {
        GetGameTimer().SetGameTime(now);
        const int32_t result = SoldierTick(soldier, &Soldier::StateStandAimFire, stage);
        // Any other answer would mean that the state has ended or handed over, and the stages
        // recorded after it would be meaningless.
        ASSERT_TRUE(result == kStateResultWait || result >= kStateResultStage) << result;
        if (stage == previous) continue;
        if (previous == 4) bursts.push_back(now - enteredAt);
        if (previous == 6) pauses.push_back(now - enteredAt);
        // A stage entered on this update starts on the next one.
        if (stage == 4) burstDraws.push_back(soldier->m_stateTimer - now);
        if (stage == 6) pauseDraws.push_back(soldier->m_stateTimer - now);
        if (stage == 4 || stage == 6) enteredAt = now;
        previous = stage;
    }
    ASSERT_GE(bursts.size(), 5u);
    ASSERT_GE(pauses.size(), 5u);
    for (const float draw : burstDraws) {
        // The draw is recovered by subtracting two larger floats, which can land a hair below the
        // minimum. The tolerance covers that rounding.
        EXPECT_GE(draw, 1.0f - 1e-4f);
        EXPECT_LE(draw, 2.5f);
    }
    for (const float draw : pauseDraws) {
        EXPECT_GE(draw, 0.5f - 1e-4f);
        EXPECT_LE(draw, 1.0f);
    }
    for (const float burst : bursts) {
        EXPECT_GE(burst, 1.0f);
        // The end of a burst is noticed only on an update after its timer has run out, so the
        // measured time can exceed the draw. Two steps, 0.1 in all, are allowed for it.
        EXPECT_LE(burst, 2.5f + 2.0f * kStep);
    }
    for (const float pause : pauses) {
        EXPECT_GE(pause, 0.5f);
        EXPECT_LE(pause, 1.0f + 2.0f * kStep);
    }
    // Bursts and pauses are drawn, not fixed.
    for (const std::vector<float>* draws : {&burstDraws, &pauseDraws})
        EXPECT_GT(*std::max_element(draws->begin(), draws->end()) -
                      *std::min_element(draws->begin(), draws->end()),
                  0.1f);

    // The enemy leaving the aim sector ends a burst: back to aiming.
    while (stage != 4) {
        now += kStep;
        GetGameTimer().SetGameTime(now);
        SoldierTick(soldier, &Soldier::StateStandAimFire, stage);
    }
    // Only the ranged bit goes; the enemy stays in sight, so the state has no reason to end and
    // returns to its aiming stage.
    soldier->m_perceptionFlags = kAware | kSeen;
    SoldierTick(soldier, &Soldier::StateStandAimFire, stage);
    EXPECT_EQ(stage, 1);
    // The old end time must not survive the broken burst.
    EXPECT_EQ(soldier->m_stateTimer, 0.0f);

    // A new enemy ends the state.
    soldier->m_frameFlags = BaseMonster::kFrameEnemyChanged;
    EXPECT_EQ(SoldierTick(soldier, &Soldier::StateStandAimFire, stage), kStateResultQueued);
    EXPECT_EQ(Queued(soldier), kStateCombat);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
}

TEST_F(SoldierStatesTest, AHurtSoldierWithoutAnEnemyTakesCoverFromWhereItStands) {
    // A wall 3 high across z = -3.5 .. -3 hides what lies behind it from the
    // soldier at the origin; the graph leads round it.
    ASSERT_NE(test::AddStaticBox(Vec3{-10.0f, 0.0f, -3.5f}, Vec3{10.0f, 3.0f, -3.0f}), nullptr);
    struct Case {
        const char* name;
        float hiddenZ;
        bool found;
    };
    // The two rows differ only in how far off the hidden node is, which places the limit of the
    // search somewhere between 12 and 17.
    const Case cases[] = {
        {"a hidden node 12 away", -12.0f, true},
        {"the only hidden node 17 away", -17.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The graph is built anew for each row; otherwise the near node of the first row would
        // still be there to be found in the second.
        ai::GetWorldGraph().Destroy();
        ai::GetWorldGraph().Create();
        const int32_t start = Node(0.5f, 0.0f);
        const int32_t open = Node(12.0f, 0.0f);
        const int32_t hidden = Node(0.0f, c.hiddenZ);
        Join(start, open);
        Join(open, hidden);
        Soldier* soldier = MakeSoldier();
        ASSERT_NE(soldier, nullptr);
        soldier->m_frameFlags = BaseMonster::kFrameDamaged;
        ASSERT_EQ(soldier->SelectState(), kStateTakeCoverFromDamage);
        int32_t stage = 0;
        const int32_t result = SoldierTick(soldier, &Soldier::StateTakeCoverFromDamage, stage);
        if (c.found) {
            // The search and the setting of the goal happen in one update, so the goal can be
            // checked right after this answer.
            EXPECT_EQ(result, StateContinueAt(2));
            EXPECT_EQ(soldier->m_goal.kind, kGoalPoint);
            EXPECT_EQ(soldier->m_goal.node, hidden);
            // Arrived: it waits in cover.
            soldier->m_frameFlags = kNavArrived;
            EXPECT_EQ(SoldierTick(soldier, &Soldier::StateTakeCoverFromDamage, stage), kStateResultQueued);
            EXPECT_EQ(Queued(soldier), kStateWaitInCover);
        } else {
            // Combat on the next update, not at once: it would choose this
            // state again and search again within the same update.
            EXPECT_EQ(result, kStateResultYield);
            EXPECT_EQ(Queued(soldier), kStateCombat);
        }
    }

    // An enemy in sight ends it, and the hurt is forgotten.
    Soldier* soldier = MakeSoldier();
    ASSERT_NE(soldier, nullptr);
    soldier->m_frameFlags = BaseMonster::kFrameDamaged;
    // The soldier has no enemy id here; the perception bit alone is enough to end the state.
    soldier->m_perceptionFlags = kAware;
    int32_t stage = 0;
    EXPECT_EQ(SoldierTick(soldier, &Soldier::StateTakeCoverFromDamage, stage), kStateResultQueued);
    EXPECT_EQ(Queued(soldier), kStateCombat);
    // If the flag stayed, the next choice would answer the same hurt again.
    EXPECT_EQ(soldier->m_frameFlags & BaseMonster::kFrameDamaged, 0);
}

TEST_F(SoldierStatesTest, AForcedGrenadeThatCannotBeTossedSeeksAThrowingPositionOrGivesUp) {
    // A tall narrow wall two units ahead hides the target eight units behind
    // it: no toss from here; two side steps to the right see past the wall.
    ASSERT_NE(test::AddStaticBox(Vec3{-1.0f, 0.0f, -2.5f}, Vec3{1.0f, 10.0f, -2.0f}), nullptr);
    Soldier* soldier = MakeSoldier();
    ASSERT_NE(soldier, nullptr);
    soldier->m_numGrenades = 1;
    ai::BaseEntity* target = MakeProp(Vec3{0.0f, 0.0f, -10.0f});
    ASSERT_NE(target, nullptr);
    soldier->m_forceGrenadeTarget = target->m_id;
    ASSERT_EQ(soldier->SelectState(), kStateForceGrenade);

    int32_t stage = 0;
    // Stage 0 finds that no toss is possible from here and moves on; the next call looks for a
    // place and sets the goal, and stage 2 is the walk to it.
    EXPECT_EQ(SoldierTick(soldier, &Soldier::StateForceGrenade, stage), StateContinueAt(1));
    EXPECT_EQ(SoldierTick(soldier, &Soldier::StateForceGrenade, stage), StateContinueAt(2));
    ASSERT_EQ(soldier->m_goal.kind, kGoalPoint);
    const Vec3 place = soldier->m_goal.position;
    // The absolute value accepts a place on either side, since the wall is symmetrical. What
    // counts is that it lies beyond the wall's half width and that the target can be seen from
    // there at eye height.
    EXPECT_GT(std::fabs(place.x), 1.0f);
    EXPECT_TRUE(
        CoverSearch::CanSeeTarget(soldier, soldier->GetEyePosition(place), target, target->GetCenterPos()));
    // On the way it waits; nothing is thrown yet.
    EXPECT_EQ(SoldierTick(soldier, &Soldier::StateForceGrenade, stage), kStateResultWait);
    EXPECT_EQ(soldier->m_forceGrenadeTarget, target->m_id);
    // The way there fails: the target is given up.
    soldier->m_frameFlags = kNavFailed;
    EXPECT_EQ(SoldierTick(soldier, &Soldier::StateForceGrenade, stage), kStateResultQueued);
    EXPECT_EQ(Queued(soldier), kStateCombat);
    // Forgetting the target is what ends the attempt. While it is set, SelectState would choose
    // the forced grenade again.
    EXPECT_TRUE(soldier->m_forceGrenadeTarget.IsNone());

    // Walled in on every side: no throwing position, the target is given up.
    ASSERT_NE(test::AddStaticBox(Vec3{-30.0f, 0.0f, -31.0f}, Vec3{30.0f, 10.0f, -30.0f}), nullptr);
    ASSERT_NE(test::AddStaticBox(Vec3{-30.0f, 0.0f, -40.0f}, Vec3{30.0f, 10.0f, -39.0f}), nullptr);
    ASSERT_NE(test::AddStaticBox(Vec3{-31.0f, 0.0f, -40.0f}, Vec3{-30.0f, 10.0f, -30.0f}), nullptr);
    ASSERT_NE(test::AddStaticBox(Vec3{30.0f, 0.0f, -40.0f}, Vec3{31.0f, 10.0f, -30.0f}), nullptr);
    // The roof closes the box from above. With the four walls alone, a high arc could still drop
    // in.
    ASSERT_NE(test::AddStaticBox(Vec3{-31.0f, 10.0f, -40.0f}, Vec3{31.0f, 11.0f, -30.0f}), nullptr);
    ai::BaseEntity* shut = MakeProp(Vec3{0.0f, 0.0f, -35.0f});
    ASSERT_NE(shut, nullptr);
    // Clears the failed walk of the previous part, which would otherwise be read as news about
    // this attempt.
    soldier->m_frameFlags = 0;
    soldier->m_forceGrenadeTarget = shut->m_id;
    stage = 0;
    EXPECT_EQ(SoldierTick(soldier, &Soldier::StateForceGrenade, stage), StateContinueAt(1));
    EXPECT_EQ(SoldierTick(soldier, &Soldier::StateForceGrenade, stage), kStateResultQueued);
    EXPECT_EQ(Queued(soldier), kStateCombat);
    EXPECT_TRUE(soldier->m_forceGrenadeTarget.IsNone());

    // A target that is gone is given up at once.
    soldier->m_forceGrenadeTarget = ai::EntityId(123456);
    // Entering in the middle of the walk shows that the target is looked up on later stages too,
    // not just when the state starts. No entity in the test has the id used here.
    stage = 2;
    EXPECT_EQ(SoldierTick(soldier, &Soldier::StateForceGrenade, stage), kStateResultQueued);
    EXPECT_TRUE(soldier->m_forceGrenadeTarget.IsNone());
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
}

// The two behaviours below need the soldier's weapon and grenade checks.

TEST_F(SoldierStatesTest, ALowClipWithTheEnemyInMeleeReachStrikesBeforeItReloads) {
    Soldier* soldier = MakeSoldier();
    ASSERT_NE(soldier, nullptr);
    WeaponBase* weapon = soldier->GetWeapon();
    ASSERT_NE(weapon, nullptr) << "the soldier carries no weapon";
    // The distance stays at 0.5 in all the rows. Whether the enemy is in reach is decided by the
    // melee bit, so the rows out of reach only leave that bit out.
    ASSERT_NE(GiveEnemy(soldier, Vec3{0.0f, 0.0f, -0.5f}), nullptr);
    weapon->m_ammoLeft = 1; // 1 of 30: low
    struct Case {
        const char* name;
        bool holding;
        uint8_t perception;
        int32_t expected;
    };
    // The stroke wins over the low clip for both kinds of soldier. Out of reach they part: the
    // free one moves off to hide and reload, the holding one reloads where it stands.
    const Case cases[] = {
        {"free, in melee reach", false, kAware | kSeen | kMelee, kStateMeleeAttack},
        {"free, out of reach", false, kAware | kSeen, kStateHideAndReload},
        {"holding, in melee reach", true, kAware | kSeen | kMelee, kStateMeleeAttack},
        {"holding, out of reach", true, kAware | kSeen, kStateReload},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        soldier->m_holdPosition = c.holding;
        soldier->m_perceptionFlags = c.perception;
        EXPECT_EQ(soldier->SelectState(), c.expected);
    }
    // The reload refills the clip and waits in cover.
    int32_t stage = 1;
    soldier->m_perceptionFlags = 0;
    soldier->SetActivity(0, false, true, false);
    EXPECT_EQ(SoldierTick(soldier, &Soldier::StateReload, stage), kStateResultQueued);
    // The clip goes from 1 to 30 once the reload activity is over. The last row leaves the soldier
    // holding, so this part runs with m_holdPosition set.
    EXPECT_EQ(weapon->m_ammoLeft, weapon->m_clipSize);
    EXPECT_EQ(Queued(soldier), kStateWaitInCover);
}

TEST_F(SoldierStatesTest, TwoSoldiersOfASquadShareOneGrenadeSlot) {
    Soldier* first = MakeSoldier(Vec3{-2.0f, 0.0f, 0.0f});
    Soldier* second = MakeSoldier(Vec3{2.0f, 0.0f, 0.0f});
    ASSERT_TRUE(first != nullptr && second != nullptr);
    Squad* squad = Spawn<Squad>("squad", "squad");
    ASSERT_NE(squad, nullptr);
    const Vec3 at{0.0f, 0.0f, -12.0f};
    ai::BaseEntity* enemy = GiveEnemy(first, at);
    ASSERT_NE(enemy, nullptr);
    // Both must know the same entity, not two alike, so that they compete over one enemy.
    KnowEnemy(second, enemy, at);
    for (Soldier* soldier : {first, second}) {
        Squad::AddMember(soldier, squad);
        // One grenade each rules out an empty pouch as the reason for the second soldier's
        // refusal.
        soldier->m_numGrenades = 1;
    }
    // Checks the geometry on its own first. If the toss were blocked, the first soldier would not
    // throw and the failure would look like a fault in the slots.
    ASSERT_TRUE(first->CheckToss(at + Vec3{0.0f, 0.5f, 0.0f})) << "the toss check does not pass";
    // At zero the choice may run its own toss check at once, whatever the direct call above left
    // in the timer.
    first->m_grenadeCheckTimer = 0.0f;
    // Not seen now, seen a second ago: both would throw. The first one's
    // combat state chooses the throw, which runs under the slot the choice
    // took.
    ASSERT_GE(first->m_stateThread.GotoState(kStateCombat, 0.0f), 0);
    // One update runs the combat state, whose choice takes the slot and moves the thread on to the
    // throw. Going through the thread also shows that the slot survives the change of state.
    first->m_stateThread.Update();
    EXPECT_EQ(Queued(first), kStateThrow);
    EXPECT_EQ(first->m_squadSlot, Soldier::kGrenadeSlot);
    const int32_t next = second->SelectState();
    EXPECT_NE(next, kStateThrow);
    // The grenade slot is taken, so the choice falls through to the rule for a healthy enemy out
    // of sight.
    EXPECT_EQ(next, kStateEstablishLineOfFire);
    // Once the throw is over the slot is free again.
    first->SetActivity(0, false, true, false);
    int32_t stage = 2;
    EXPECT_EQ(SoldierTick(first, &Soldier::StateThrowGrenade, stage), kStateResultQueued);
    EXPECT_EQ(first->m_squadSlot, -1);
    // The second soldier gives back any slot its earlier choice took and has its check timer
    // reset, so that only the freed grenade slot decides the next choice.
    second->ReleaseSquadSlot();
    second->m_grenadeCheckTimer = 0.0f;
    EXPECT_EQ(second->SelectState(), kStateThrow);
}

} // namespace
} // namespace kyv::game
