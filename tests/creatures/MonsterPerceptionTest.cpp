// The creature's senses on flat ground with an AI manager and a relationship
// table: the awake distance, the dead branch under npc_think 0, the think
// after waking, sight through a wall, what is audible and which stimulus
// wins, the enemy's choice by time and distance, the scripted enemy, giving
// up an enemy, ignoring enemies, and the facts and state that follow.
#include <gtest/gtest.h>

#include <cmath>

#include "CreatureTestWorld.h"
#include "core/Cvar.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/monsters/MonsterCvars.h"
#include "world/ai/AIManager.h"
#include "world/ai/AiStimulus.h"
#include "world/entity/RelationshipTable.h"
#include "world/entity/StateNames.h"

namespace kyv::game {
namespace {

// A creature that counts its thinks and its enemy hooks, and hears the
// stimulus kinds its test gives.
class PerceptionTestCreature : public BaseMonster {
public:
    static ClassInfo s_info;
    PerceptionTestCreature() { SetClass(&s_info); }
    void ThinkExtras() override { ++m_thinks; }
    void OnEnemyChanged() override { ++m_enemyChanges; }
    void OnEnemyLost() override { ++m_enemyLosses; }
    int32_t GetHeardStimulusMask() const override { return m_heardMask; }
    int32_t m_heardMask = 1; // the base class's: sounds only
    int32_t m_thinks = 0;
    int32_t m_enemyChanges = 0;
    int32_t m_enemyLosses = 0;
};

ClassInfo PerceptionTestCreature::s_info =
    test::MakeTestClassInfo<PerceptionTestCreature>("PerceptionTestCreature");

constexpr const char* kPerceptionDefs = "Def = {"
                                        " watcher = { class = 'PerceptionTestCreature' },"
                                        " prop = { class = 'BaseEntity' },"
                                        "}";

// Relationship groups of the tests: the creatures are in 0, their prey in 1,
// and the two are hostile to each other.
constexpr int32_t kHunters = 0;
constexpr int32_t kPrey = 1;

class MonsterPerceptionTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kPerceptionDefs; }
    void RegisterTestClasses() override {
        test::RegisterTestClass(PerceptionTestCreature::s_info, "BaseMonster");
    }
    void SetUp() override {
        ASSERT_NE(ai::AIManager::Create(), nullptr);
        test::CreatureWorldTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(test::AddStaticGround(0.0f), nullptr);
        if (ai::GetRelationshipTable() == nullptr) {
            ASSERT_NE(ai::RelationshipTable::Create(), nullptr);
            m_ownTable = true;
        }
        ai::GetRelationshipTable()->SetRelationship(kHunters, kPrey, ai::RelationshipTable::kHostile);
        ai::GetRelationshipTable()->SetRelationship(kPrey, kHunters, ai::RelationshipTable::kHostile);
        ai::AiStimuli::Clear();
        NpcThinkCvar().SetInt(1);
        NpcIgnoreDormantCvar().SetInt(0);
        NpcIgnoreSoundsCvar().SetInt(0);
        GetGameTimer().SetGameTime(10.0f);
    }
    void TearDown() override {
        ai::AiStimuli::Clear();
        if (ai::RelationshipTable* table = ai::GetRelationshipTable()) table->Reset();
        if (m_ownTable) ai::RelationshipTable::Release();
        test::CreatureWorldTest::TearDown();
        ai::AIManager::Destroy();
        NpcThinkCvar().SetInt(1);
    }

    PerceptionTestCreature* Creature(const char* name, const Vec3& at, int32_t group = kHunters) {
        auto* creature = Spawn<PerceptionTestCreature>("watcher", name);
        if (creature == nullptr) return nullptr;
        creature->SetPos(at);
        creature->SetRelationshipGroup(group);
        m_log->Clear(); // the physics materials' script is not in these tests' data
        return creature;
    }
    ai::BaseEntity* Prop(const char* name, const Vec3& at, int32_t group = kPrey) {
        ai::BaseEntity* prop = Spawn("prop", name);
        if (prop == nullptr) return nullptr;
        prop->SetPos(at);
        prop->SetRelationshipGroup(group);
        return prop;
    }
    // One perception pass on a full-think frame at that game time.
    static void Perceive(BaseMonster& creature, float now) {
        GetGameTimer().SetGameTime(now);
        creature.m_flags = uint8_t(creature.m_flags & ~BaseMonster::kFlagLightThink);
        creature.UpdatePerception();
    }

    bool m_ownTable = false;
};

TEST_F(MonsterPerceptionTest, ACreatureAtTheUpdateDistanceAndNotDrawnIsAsleep) {
    const float limit = CvarFloatOr("ai_monsterDistToUpdate", 30.0f);
    struct Case {
        const char* name;
        float x;
        bool locked, awake;
    };
    const Case cases[] = {
        {"just inside", limit - 0.01f, false, true},
        {"exactly at the distance", limit, false, false},
        {"beyond", limit + 5.0f, false, false},
        {"beyond under a script's lock", limit + 5.0f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PerceptionTestCreature* creature = Creature(nullptr, Vec3{c.x, 0.0f, 0.0f});
        ASSERT_NE(creature, nullptr);
        if (c.locked) creature->m_flags = uint8_t(creature->m_flags | BaseMonster::kFlagScriptLock);
        EXPECT_EQ(creature->IsAwake(), c.awake);
    }
}

TEST_F(MonsterPerceptionTest, TheDeadBranchRunsWhateverNpcThinkSays) {
    for (int32_t think : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "npc_think " << think);
        NpcThinkCvar().SetInt(think);
        PerceptionTestCreature* creature = Creature(nullptr, Vec3{});
        ASSERT_NE(creature, nullptr);
        creature->BaseEntity::m_flags |= ai::kEntityDead;
        creature->m_bDeathPose = true; // the death sequence has ended: the body goes
        creature->m_thinkCountdown = 0.0f;
        creature->Update();
        EXPECT_TRUE(creature->IsRemoved());
        EXPECT_EQ(creature->m_thinks, 0);
    }
}

TEST_F(MonsterPerceptionTest, ADormantCreatureThatWakesThinksFromTheFollowingUpdate) {
    PerceptionTestCreature* creature = Creature("sleeper", Vec3{60.0f, 0.0f, 0.0f});
    ASSERT_NE(creature, nullptr);
    creature->m_dormantTimer = 0.0f;
    creature->m_thinkCountdown = 0.0f;
    creature->Update();
    ASSERT_TRUE(creature->IsDormant());
    const int32_t thinks = creature->m_thinks;

    creature->SetPos(Vec3{5.0f, 0.0f, 0.0f}); // near the view: awake
    GetGameTimer().SetGameTime(10.05f);
    creature->Update();
    EXPECT_FALSE(creature->IsDormant());
    EXPECT_EQ(creature->m_thinks, thinks); // the decision was taken before waking
    EXPECT_FLOAT_EQ(creature->m_dormantTimer, 15.05f);
    GetGameTimer().SetGameTime(10.1f);
    creature->Update();
    EXPECT_EQ(creature->m_thinks, thinks + 1);
    EXPECT_FALSE(creature->IsLightThinkFrame()); // woken with a zero countdown: a full think
}

TEST_F(MonsterPerceptionTest, SightIsStoppedByAWallAndCachedBetweenCharacters) {
    struct Case {
        const char* name;
        bool wall;
        bool seen;
    };
    const Case cases[] = {{"open", false, true}, {"behind a wall", true, false}};
    // A block beside the world's origin on the way to the open case's
    // target: sight from anywhere but the looker's eyes would be stopped.
    ASSERT_NE(test::AddStaticBox(Vec3{-3.0f, 0.0f, -3.0f}, Vec3{-1.0f, 5.0f, -0.5f}), nullptr);
    float x = -40.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        x += 20.0f;
        PerceptionTestCreature* looker = Creature(nullptr, Vec3{x, 1.0f, 0.0f});
        PerceptionTestCreature* target = Creature(nullptr, Vec3{x, 1.0f, -10.0f}, kPrey);
        ASSERT_NE(looker, nullptr);
        ASSERT_NE(target, nullptr);
        if (c.wall) {
            ASSERT_NE(test::AddStaticBox(Vec3{x - 3.0f, 0.0f, -6.0f}, Vec3{x + 3.0f, 5.0f, -5.0f}), nullptr);
        }
        Perceive(*looker, 10.0f);
        EXPECT_EQ(looker->m_entityMemory.Find(target) >= 0, c.seen);
        EXPECT_EQ(looker->CanSeePoint(target->GetWorldPosition()), c.seen);
        bool cached = !c.seen;
        ASSERT_TRUE(ai::GetAIManager()->LookupVisibility(target->m_id, looker->m_id, 10.0f, 0.5f, cached));
        EXPECT_EQ(cached, c.seen);
        if (c.seen) {
            // The delayed first sighting is noticed half a second later; then
            // the target is the enemy, seen, faced and within attack reach.
            EXPECT_EQ(looker->GetEnemy(), nullptr);
            Perceive(*looker, 10.6f);
            EXPECT_EQ(looker->GetEnemy(), target);
            EXPECT_EQ(looker->m_enemyChanges, 1);
            EXPECT_NE(looker->m_memory & BaseMonster::kMemoryEnemyNotPlayer, 0);
            EXPECT_NE(looker->m_perceptionFlags & BaseMonster::kPerceptEnemySeen, 0);
            EXPECT_NE(looker->m_perceptionFlags & BaseMonster::kPerceptEnemyFaced, 0);
            EXPECT_NE(looker->m_perceptionFlags & BaseMonster::kPerceptCanAttack, 0);
            EXPECT_LT(looker->m_distToEnemy, 10.0f);
            EXPECT_EQ(looker->SelectState(), kStateMeleeAttack);
        }
    }
    // A removed creature's answers leave the cache.
    ai::AIManager* manager = ai::GetAIManager();
    const int32_t before = manager->GetVisibilityCount();
    ASSERT_GT(before, 0);
    PerceptionTestCreature* leaving = Creature("leaving", Vec3{50.0f, 1.0f, 0.0f});
    ASSERT_NE(leaving, nullptr);
    manager->StoreVisibility(ai::EntityId(77), leaving->m_id, true, 10.0f);
    leaving->Remove();
    EXPECT_EQ(manager->GetVisibilityCount(), before);
}

TEST_F(MonsterPerceptionTest, AudibilityIsMeasuredFromTheEyesAndHonoursTheLockAndAllies) {
    // Far from the world's origin, so that a distance from the origin would show.
    PerceptionTestCreature* creature = Creature("listener", Vec3{50.0f, 0.0f, 50.0f});
    ai::BaseEntity* ally = Prop("ally", Vec3{60.0f, 0.0f, 50.0f}, kHunters);
    ai::BaseEntity* stranger = Prop("stranger", Vec3{60.0f, 0.0f, 50.0f}, kPrey);
    ASSERT_NE(creature, nullptr);
    ASSERT_NE(ally, nullptr);
    ASSERT_NE(stranger, nullptr);
    const Vec3 eye = creature->GetEyePoint();
    struct Case {
        const char* name;
        int32_t source; // the stimulus's source id
        int32_t category, kind;
        float distance; // from the eyes, along x
        bool locked, audible;
    };
    const int32_t self = creature->m_id.value, friendId = ally->m_id.value, foe = stranger->m_id.value;
    const Case cases[] = {
        {"a sound in range", foe, 1, 0, 9.9f, false, true},
        {"exactly at the radius", foe, 1, 0, 10.0f, false, true},
        {"beyond the radius", foe, 1, 0, 10.1f, false, false},
        {"its own", self, 1, 0, 1.0f, false, false},
        {"danger of a stranger", foe, 4, 0, 1.0f, false, true},
        {"danger of an ally", friendId, 4, 0, 1.0f, false, false},
        {"a sound of an ally", friendId, 1, 0, 1.0f, false, true},
        {"danger under the lock", foe, 4, 0, 1.0f, true, false},
        {"a sound under the lock", foe, 1, 0, 1.0f, true, true},
        {"type 5 to a common creature", foe, 1, 5, 1.0f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ai::AiStimulus stimulus;
        stimulus.sourceId = c.source;
        stimulus.category = c.category;
        stimulus.kind = c.kind;
        stimulus.radius = 10.0f;
        stimulus.position = eye + Vec3{c.distance, 0.0f, 0.0f};
        creature->m_flags = uint8_t(c.locked ? creature->m_flags | BaseMonster::kFlagScriptLock
                                             : creature->m_flags & ~BaseMonster::kFlagScriptLock);
        EXPECT_EQ(creature->IsStimulusAudible(stimulus), c.audible);
    }
    creature->m_flags = uint8_t(creature->m_flags & ~BaseMonster::kFlagScriptLock);
    creature->m_hearingSensitivity = 2.0f;
    ai::AiStimulus far;
    far.category = 1;
    far.radius = 10.0f;
    far.position = eye + Vec3{0.0f, 0.0f, 19.0f};
    EXPECT_TRUE(creature->IsStimulusAudible(far));
}

TEST_F(MonsterPerceptionTest, HearingPrefersDangerThenTheStimulusNearestTheEyes) {
    PerceptionTestCreature* creature = Creature("listener", Vec3{50.0f, 0.0f, 50.0f});
    ai::BaseEntity* near = Prop("near", Vec3{}, kPrey);
    ai::BaseEntity* far = Prop("far", Vec3{}, kPrey);
    ai::BaseEntity* bang = Prop("bang", Vec3{}, kPrey);
    ASSERT_NE(creature, nullptr);
    ASSERT_NE(near, nullptr);
    ASSERT_NE(far, nullptr);
    ASSERT_NE(bang, nullptr);
    const Vec3 eye = creature->GetEyePoint();
    creature->m_heardMask = 1 | 4; // sounds and danger
    creature->m_ambush = true;
    ASSERT_TRUE(ai::AiStimuli::Add(far, eye + Vec3{0.0f, 0.0f, 8.0f}, 20.0f, 1, 5.0f, 2, 10.0f));
    ASSERT_TRUE(ai::AiStimuli::Add(near, eye + Vec3{0.0f, 0.0f, -3.0f}, 20.0f, 1, 5.0f, 2, 10.0f));
    Perceive(*creature, 10.0f);
    EXPECT_EQ(creature->m_bestStimulus.sourceId, near->m_id.value);
    EXPECT_NE(creature->m_perceptionFlags & BaseMonster::kPerceptHeardKind1, 0);
    EXPECT_TRUE(creature->m_ambush); // a sound does not end the ambush

    // A danger beyond both sounds wins by its priority, flags the hearing,
    // ends the ambush and sends the creature to cover.
    ASSERT_TRUE(ai::AiStimuli::Add(bang, eye + Vec3{12.0f, 0.0f, 0.0f}, 20.0f, 4, 5.0f, 7, 10.1f));
    Perceive(*creature, 10.2f);
    EXPECT_EQ(creature->m_bestStimulus.sourceId, bang->m_id.value);
    EXPECT_NE(creature->m_hearingFlags & BaseMonster::kHearingKind4, 0);
    EXPECT_FALSE(creature->m_ambush);
    EXPECT_EQ(creature->SelectState(), kStateTakeCoverFromBestSound);

    // With npc_ignoreSounds the last best stays and nothing is flagged.
    NpcIgnoreSoundsCvar().SetInt(1);
    Perceive(*creature, 10.3f);
    NpcIgnoreSoundsCvar().SetInt(0);
    EXPECT_EQ(creature->m_hearingFlags & BaseMonster::kHearingKind4, 0);
    EXPECT_EQ(creature->m_perceptionFlags & BaseMonster::kPerceptHeardKind1, 0);
    EXPECT_EQ(creature->SelectState(), kStateIdle);

    // A locked best follows its own source's stimulus of the same key only,
    // and stays as it was once that stimulus is gone.
    creature->m_bestSoundLocked = true;
    ASSERT_TRUE(ai::AiStimuli::Add(bang, eye + Vec3{12.0f, 0.0f, 0.0f}, 30.0f, 4, 1.0f, 7, 10.35f));
    ASSERT_TRUE(ai::AiStimuli::Add(near, eye + Vec3{1.0f, 0.0f, 0.0f}, 20.0f, 4, 5.0f, 3, 10.35f));
    Perceive(*creature, 10.4f);
    EXPECT_EQ(creature->m_bestStimulus.sourceId, bang->m_id.value);
    EXPECT_EQ(creature->m_bestStimulus.radius, 30.0f);
    EXPECT_EQ(creature->m_hearingFlags & BaseMonster::kHearingKind4, 0); // nothing else is heard
    Perceive(*creature, 12.0f);
    EXPECT_EQ(creature->m_bestStimulus.sourceId, bang->m_id.value);
    EXPECT_EQ(creature->m_bestStimulus.radius, 30.0f);
}

TEST_F(MonsterPerceptionTest, ACandidateSeenWithinTheWindowButNearerReplacesTheBest) {
    struct Case {
        const char* name;
        float nearSeenEarlier; // seconds before the far one's sighting
        bool nearWins;
    };
    const Case cases[] = {{"0.5 s earlier", 0.5f, true}, {"0.7 s earlier", 0.7f, false}};
    float z = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        z += 30.0f;
        PerceptionTestCreature* creature = Creature(nullptr, Vec3{0.0f, 0.0f, z});
        // Props are never looked at: the two are only remembered.
        ai::BaseEntity* farOne = Prop(nullptr, Vec3{20.0f, 0.0f, z});
        ai::BaseEntity* nearOne = Prop(nullptr, Vec3{5.0f, 0.0f, z});
        ASSERT_NE(creature, nullptr);
        ASSERT_NE(farOne, nullptr);
        ASSERT_NE(nearOne, nullptr);
        GetGameTimer().SetGameTime(20.0f - c.nearSeenEarlier);
        creature->m_entityMemory.Update(nearOne->GetWorldPosition(), nearOne, true, false);
        GetGameTimer().SetGameTime(20.0f);
        creature->m_entityMemory.Update(farOne->GetWorldPosition(), farOne, true, false);
        Perceive(*creature, 20.1f);
        EXPECT_EQ(creature->GetEnemy(), c.nearWins ? nearOne : farOne);
    }
}

TEST_F(MonsterPerceptionTest, AScriptedEnemyStaysTheEnemyWithoutAMemoryEntry) {
    PerceptionTestCreature* creature = Creature("hunter", Vec3{0.0f, 1.0f, 0.0f});
    ai::BaseEntity* target = Prop("target", Vec3{0.0f, 1.0f, -5.0f}, kHunters); // not even hostile
    ASSERT_NE(creature, nullptr);
    ASSERT_NE(target, nullptr);
    creature->m_scriptedEnemy = target->m_id;
    Perceive(*creature, 10.0f);
    ASSERT_EQ(creature->GetEnemy(), target);
    EXPECT_EQ(creature->m_enemyChanges, 1);
    // The facts: seen by this think's look, straight ahead, within reach.
    EXPECT_NE(creature->m_perceptionFlags & BaseMonster::kPerceptEnemySeen, 0);
    EXPECT_NE(creature->m_memory & BaseMonster::kMemoryEnemyAware, 0);
    EXPECT_NEAR(creature->m_distToEnemy, 5.0f - std::sqrt(3.0f), 1e-3f); // minus the half box
    EXPECT_NEAR(creature->m_yawToEnemy, 0.0f, 1e-3f);

    // The memory forgets it: the enemy is not lost while the script names it.
    creature->m_entityMemory = EntityMemory{};
    creature->m_flags = uint8_t(creature->m_flags | BaseMonster::kFlagLightThink);
    GetGameTimer().SetGameTime(10.05f);
    creature->UpdatePerception();
    EXPECT_EQ(creature->GetEnemy(), target);
    EXPECT_EQ(creature->m_enemyChanges, 1);
    EXPECT_EQ(creature->m_enemyLosses, 0);

    // IgnoreEnemies drops it at once and keeps it dropped.
    creature->m_flags = uint8_t(creature->m_flags | BaseMonster::kFlagIgnoreEnemies);
    Perceive(*creature, 10.2f);
    EXPECT_EQ(creature->GetEnemy(), nullptr);
    EXPECT_EQ(creature->m_perceptionFlags & 0x3F, 0);
    EXPECT_EQ(creature->m_frameFlags & BaseMonster::kFrameEnemyChanged, 0);
}

TEST_F(MonsterPerceptionTest, AnEnemyGivenUpIsLostAndNothingReplacesIt) {
    PerceptionTestCreature* creature = Creature("hunter", Vec3{});
    ai::BaseEntity* target = Prop("target", Vec3{0.0f, 0.0f, -20.0f});
    ASSERT_NE(creature, nullptr);
    ASSERT_NE(target, nullptr);
    creature->m_entityMemory.Update(target->GetWorldPosition(), target, true, false);
    Perceive(*creature, 10.1f);
    ASSERT_EQ(creature->GetEnemy(), target);

    creature->m_entityMemory.SetLost(target);
    creature->m_flags = uint8_t(creature->m_flags | BaseMonster::kFlagLightThink); // chosen again anyway
    GetGameTimer().SetGameTime(10.15f);
    creature->UpdatePerception();
    EXPECT_EQ(creature->GetEnemy(), nullptr);
    EXPECT_EQ(creature->m_enemyLosses, 1);
    EXPECT_EQ(creature->m_memory & (BaseMonster::kMemoryEnemyNotPlayer | BaseMonster::kMemoryEnemyIsPlayer),
              0);
    EXPECT_EQ(creature->SelectState(), kStateCombat); // it still remembers something
}

} // namespace
} // namespace kyv::game
