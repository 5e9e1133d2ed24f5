// The creature base on flat ground with an AI manager: the definition keys,
// the registration limit, the state change under a script's lock, the
// activation (also of a dormant creature), the update's gates and dormancy,
// the squad name after load, and the saved state with its refused records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "CreatureTestWorld.h"
#include "core/BinaryBuffer.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/monsters/MonsterCvars.h"
#include "creatures/monsters/Squad.h"
#include "world/ai/AIManager.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"
#include "world/entity/StateNames.h"

namespace kyv::game {
namespace {

// A creature that counts its thinks and the thinks' closing calls.
class MonsterTestCounter : public BaseMonster {
public:
    // The class record of the test creature. The definitions name it as 'MonsterTestCounter', and
    // RegisterTestClasses puts it under "BaseMonster" in the class tree.
    static ClassInfo s_info;
    // The base constructors have finished when this body runs, so the class set here is the one
    // the finished object keeps.
    MonsterTestCounter() { SetClass(&s_info); }
    // Neither override calls the base version. The two counters must rise together: a think that
    // starts and does not reach its closing call would show as a difference.
    void ThinkExtras() override { ++m_thinks; }
    void PostThink() override { ++m_postThinks; }
    int32_t m_thinks = 0;
    int32_t m_postThinks = 0;
};

ClassInfo MonsterTestCounter::s_info = test::MakeTestClassInfo<MonsterTestCounter>("MonsterTestCounter");

// "monster" has no keys besides its class, so it shows the defaults, while "keyed" overrides each
// tested distance and factor. "prop" is an entity that is neither a creature nor a squad, for the
// lookups that must tell them apart.
constexpr const char* kMonsterDefs =
    "Def = {"
    " monster = { class = 'BaseMonster' },"
    " counter = { class = 'MonsterTestCounter' },"
    " keyed = { class = 'BaseMonster', attack_dist = 4, flee_dist = 7, aware_dist = 50, dist_to_feel = 2,"
    "           sector_to_face = 120, hearing_sensitivity = 1.5, auto_fatality_prob = 0.25,"
    "           corpse_charge = 12 },"
    " prop = { class = 'BaseEntity' },"
    " squad = { class = 'Squad' },"
    "}";

class BaseMonsterTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kMonsterDefs; }
    void RegisterTestClasses() override {
        test::RegisterTestClass(MonsterTestCounter::s_info, "BaseMonster");
    }
    // The manager has to exist before the world comes up, and TearDown goes the other way round,
    // so creatures are never without it. A fatal failure in the base SetUp leaves just that
    // function, hence the explicit check before the ground is added.
    void SetUp() override {
        ASSERT_NE(ai::AIManager::Create(), nullptr);
        test::CreatureWorldTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(test::AddStaticGround(0.0f), nullptr);
        NpcThinkCvar().SetInt(1);
        NpcIgnoreDormantCvar().SetInt(0);
    }
    void TearDown() override {
        test::CreatureWorldTest::TearDown();
        ai::AIManager::Destroy();
        // The console variables outlive a test, so they are put back here as well as in SetUp; a
        // test that fails halfway cannot pass its setting on.
        NpcThinkCvar().SetInt(1);
        NpcIgnoreDormantCvar().SetInt(0);
    }

    // Places the creature after the spawn, so spawn code does not yet see the final position. A
    // failed spawn gives null, which the caller has to test. The log is emptied on each call, so
    // later log checks see nothing from before it, the spawn's own messages included.
    template <class T = BaseMonster> T* Creature(const char* def, const char* name, const Vec3& at = Vec3{}) {
        auto* creature = Spawn<T>(def, name);
        if (creature != nullptr) creature->SetPos(at);
        m_log->Clear(); // the physics materials' script is not in these tests' data
        return creature;
    }
    // The running entry of the state thread: its id and stage (id 0: none).
    static void RunningState(BaseMonster& creature, int32_t& id, int32_t& stage) {
        const test::RunningEntry entry = test::ReadRunningEntry(creature.m_stateThread);
        id = entry.id;
        stage = entry.stage;
    }
    // Sets the absolute game time and leaves the frame's length alone; a test that needs a certain
    // length calls SetDelta itself.
    static void Frame(BaseMonster& creature, float now) {
        GetGameTimer().SetGameTime(now);
        creature.Update();
    }
};

TEST_F(BaseMonsterTest, SpawnReadsTheDefinitionKeysAndQueuesIdle) {
    struct Case {
        const char* def;
        float attack, flee, aware, feel, yawToFace, minDot, hearing, fatality, charge;
    };
    // sector_to_face is a full angle, and the creature keeps half of it along with that half's
    // cosine. For "keyed", 120 / 2 = 60 degrees and cos 60 = 0.5; the default of 45 degrees gives
    // 0.70710677.
    const Case cases[] = {
        {"monster", 15.0f, 10.0f, 30.0f, 6.0f, 45.0f, 0.70710677f, 1.0f, 0.0f, -1.0f},
        {"keyed", 4.0f, 7.0f, 50.0f, 2.0f, 60.0f, 0.5f, 1.5f, 0.25f, 12.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        BaseMonster* creature = Creature(c.def, c.def);
        ASSERT_NE(creature, nullptr);
        EXPECT_FLOAT_EQ(creature->m_distToAttack, c.attack);
        EXPECT_FLOAT_EQ(creature->m_distToFlee, c.flee);
        EXPECT_FLOAT_EQ(creature->m_distToAware, c.aware);
        EXPECT_FLOAT_EQ(creature->m_distToFeel, c.feel);
        EXPECT_FLOAT_EQ(creature->m_yawToFace, c.yawToFace);
        EXPECT_NEAR(creature->m_minDotProductToFace, c.minDot, 1e-6f);
        EXPECT_FLOAT_EQ(creature->m_hearingSensitivity, c.hearing);
        EXPECT_FLOAT_EQ(creature->m_autoFatalityProb, c.fatality);
        EXPECT_FLOAT_EQ(creature->m_corpseCharge, c.charge);
        EXPECT_EQ(creature->m_corpseChestBone, -1);
        EXPECT_EQ(creature->m_hullType, 0);
        EXPECT_EQ(creature->GetUseableType(), BaseMonster::kUseableAlive);
        EXPECT_STREQ(creature->GetMaterialName(), "Flesh");
        EXPECT_FLOAT_EQ(creature->GetTurnSpeed(), 270.0f);
        // The qualifier matters: BaseMonster has flag members of its own, and the entity's words
        // must be reached through BaseEntity.
        EXPECT_EQ(creature->BaseEntity::m_flags2 & ai::kEntityBlocksSight, 0);
        // The spawn just queues the idle state at stage 0. One update of the thread runs it and
        // moves it on to stage 1.
        creature->m_stateThread.Update();
        int32_t id = 0, stage = 0;
        RunningState(*creature, id, stage);
        EXPECT_EQ(id, kStateIdle);
        EXPECT_EQ(stage, 1); // the idle state waits
    }
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
}

TEST_F(BaseMonsterTest, TheAiManagerKnows128CreaturesAndReportsThe129th) {
    ai::AIManager* manager = ai::GetAIManager();
    ASSERT_NE(manager, nullptr);
    BaseMonster* last = nullptr;
    // Uses up the manager's places. The literal 128 below pins the constant, so a changed
    // kMaxMonsters fails the test instead of passing along with it.
    for (int32_t i = 0; i < ai::AIManager::kMaxMonsters; ++i) last = Creature("monster", nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(manager->GetMonsterCount(), 128);
    EXPECT_EQ(m_log->Count(LOG_FATAL), 0);
    // Spawned directly, because Creature would clear the log and with it the fatal line checked
    // below. The spawn itself still succeeds; the creature is merely not entered in the manager.
    BaseMonster* extra = Spawn<BaseMonster>("monster", "extra");
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(manager->GetMonsterCount(), 128);
    EXPECT_TRUE(m_log->Has(LOG_FATAL, "Ai manager: monsters overflow!!!"));
    // The manager hands out AI creatures, so both sides are brought to the entity base before
    // their addresses are compared. This shows that the extra creature did not push out one that
    // was registered earlier.
    for (int32_t i = 0; i < manager->GetMonsterCount(); ++i)
        EXPECT_NE(&manager->GetMonster(i)->GetCreatureEntity(), static_cast<ai::BaseEntity*>(extra));
}

TEST_F(BaseMonsterTest, AScriptsLockRefusesAnUnforcedStateChangeAndTheRunningStateGoesOn) {
    BaseMonster* creature = Creature("monster", "m");
    ASSERT_NE(creature, nullptr);
    // Brings idle to stage 1 first. The requested state is also idle, so the id alone could not
    // show whether the change was refused; an accepted one would put the stage back to 0.
    creature->m_stateThread.Update();
    creature->m_flags |= BaseMonster::kFlagScriptLock;
    EXPECT_FALSE(creature->ChangeState(kStateIdle, false));
    int32_t id = 0, stage = 0;
    RunningState(*creature, id, stage);
    EXPECT_EQ(id, kStateIdle);
    EXPECT_EQ(stage, 1);
    EXPECT_TRUE(creature->IsScriptLocked());

    // The script lock is still set here, so the forced change has two flags to clear: the lock and
    // the dormancy.
    creature->m_flags |= BaseMonster::kFlagDormant;
    EXPECT_TRUE(creature->ChangeState(kStateIdle, true));
    EXPECT_FALSE(creature->IsScriptLocked());
    EXPECT_FALSE(creature->IsDormant());
    RunningState(*creature, id, stage);
    EXPECT_EQ(id, kStateIdle);
    EXPECT_EQ(stage, 0); // queued afresh
    // Unlocked, an unforced change passes too.
    EXPECT_TRUE(creature->ChangeState(kStateIdle, false));
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
}

// The unqualified m_flags holds the creature's own kFlag bits, and BaseEntity::m_flags the
// entity's kEntity bits. The two words are separate, and mixing them up compiles without
// complaint.
TEST_F(BaseMonsterTest, SetActiveHidesAndShowsAndLeavesTheDeadAlone) {
    ai::AIManager* manager = ai::GetAIManager();
    BaseMonster* creature = Creature("monster", "m", Vec3{0.0f, 0.0f, 0.0f});
    ASSERT_NE(creature, nullptr);
    // A value other than zero, so that the reset by a later activation can be told from a
    // countdown that was already at zero.
    creature->m_thinkCountdown = 0.05f;
    manager->Update(); // a rebalance: the last rebalance time is no longer forced

    creature->SetActive(false);
    EXPECT_TRUE(creature->IsDeactivated());
    EXPECT_NE(creature->BaseEntity::m_flags & ai::kEntityHidden, 0);
    EXPECT_FALSE(creature->IsCollisionEnabled());
    EXPECT_NE(creature->m_aiFlags & ai::AiCreature::kAiInactive, 0u);
    EXPECT_EQ(creature->m_currentActivity, 0);

    // Set again while deactivated, so the zero found after the activation must come from
    // SetActive(true).
    creature->m_thinkCountdown = 0.05f;
    creature->SetActive(true);
    EXPECT_FALSE(creature->IsDeactivated());
    EXPECT_EQ(creature->BaseEntity::m_flags & ai::kEntityHidden, 0);
    EXPECT_TRUE(creature->IsCollisionEnabled());
    EXPECT_EQ(creature->m_aiFlags & ai::AiCreature::kAiInactive, 0u);
    // Activation makes a think due at once and sets the manager's last rebalance to the forced
    // value, so the thinks are spread anew with this creature among them.
    EXPECT_FLOAT_EQ(creature->m_thinkCountdown, 0.0f);
    EXPECT_FLOAT_EQ(manager->GetLastRebalance(), ai::AIManager::kForcedRebalanceTime);

    // Activating an active creature keeps its countdown.
    creature->m_thinkCountdown = 0.05f;
    // Nothing changes from active to active, so the countdown must survive. A script that repeats
    // the call thus does not bring a think forward.
    creature->SetActive(true);
    EXPECT_FLOAT_EQ(creature->m_thinkCountdown, 0.05f);

    // Death is set straight on the entity flag. SetActive(false) then has no effect, so a corpse
    // stays visible, and the useable type follows the same flag from alive to dead.
    creature->BaseEntity::m_flags |= ai::kEntityDead;
    creature->SetActive(false);
    EXPECT_FALSE(creature->IsDeactivated());
    EXPECT_EQ(creature->BaseEntity::m_flags & ai::kEntityHidden, 0);
    EXPECT_EQ(creature->GetUseableType(), BaseMonster::kUseableDead);
}

TEST_F(BaseMonsterTest, TheUpdatesGatesStopTheThink) {
    enum class Gate { None, Dead, Deactivated, NpcThinkOff, ZeroFrame };
    struct Case {
        const char* name;
        Gate gate;
        bool thinks;
    };
    // Each case closes one gate and leaves the others open, so a missing think points to that
    // gate. The open case proves that the setup does think when nothing stops it.
    const Case cases[] = {
        {"open", Gate::None, true},
        {"dead", Gate::Dead, false},
        {"deactivated", Gate::Deactivated, false},
        {"npc_think 0", Gate::NpcThinkOff, false},
        {"zero frame", Gate::ZeroFrame, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh creature for each case, so both counters start at zero and no flag of an earlier
        // case remains.
        auto* creature = Creature<MonsterTestCounter>("counter", nullptr);
        ASSERT_NE(creature, nullptr);
        // With the countdown at zero a think is due, so it can be held back by nothing but the
        // gate under test.
        creature->m_thinkCountdown = 0.0f;
        GetGameTimer().SetDelta(c.gate == Gate::ZeroFrame ? 0.0f : 0.05f);
        if (c.gate == Gate::Dead) creature->BaseEntity::m_flags |= ai::kEntityDead;
        if (c.gate == Gate::Deactivated) creature->SetActive(false);
        NpcThinkCvar().SetInt(c.gate == Gate::NpcThinkOff ? 0 : 1);
        Frame(*creature, 1.0f);
        EXPECT_EQ(creature->m_thinks, c.thinks ? 1 : 0);
        EXPECT_EQ(creature->m_postThinks, c.thinks ? 1 : 0);
        if (c.thinks) {
            EXPECT_FALSE(creature->IsLightThinkFrame()); // the countdown ran out: a full think
            // The full think loads the countdown again, from the 0 set above to 0.05.
            EXPECT_NEAR(creature->m_thinkCountdown, 0.05f, 1e-6f);
        }
        // The variable and the frame length are shared by the cases, so they go back to their open
        // values before the next creature is spawned.
        NpcThinkCvar().SetInt(1);
        GetGameTimer().SetDelta(0.05f);
    }
}

TEST_F(BaseMonsterTest, AnUnseenCreatureFallsDormantFiveSecondsOnAndWakesThroughActivation) {
    // Far from the view (at the origin) and never drawn: asleep for the
    // awake test.
    auto* creature = Creature<MonsterTestCounter>("counter", "m", Vec3{60.0f, 0.0f, 60.0f});
    auto* steady = Creature<MonsterTestCounter>("counter", "steady", Vec3{-60.0f, 0.0f, 60.0f});
    ASSERT_NE(creature, nullptr);
    ASSERT_NE(steady, nullptr);
    // The control creature: equally far away and unseen, but exempt by its own flag, so it has to
    // stay awake at the time the other falls dormant.
    steady->m_ignoreDormant = true;
    // The timer holds a game time, not a remaining span. With 5.0 the update at 4.9 still finds
    // the creature awake, and the one at 5.1 puts it to sleep.
    creature->m_dormantTimer = steady->m_dormantTimer = 5.0f;

    Frame(*creature, 4.9f);
    Frame(*steady, 4.9f);
    EXPECT_FALSE(creature->IsDormant());
    EXPECT_EQ(creature->m_thinks, 1);

    Frame(*creature, 5.1f);
    Frame(*steady, 5.1f);
    EXPECT_TRUE(creature->IsDormant());
    // Dormancy is kept twice, in the creature's own flags and in the AI flags, and both must
    // agree.
    EXPECT_NE(creature->m_aiFlags & ai::AiCreature::kAiDormant, 0u);
    int32_t id = 0, stage = 0;
    RunningState(*creature, id, stage);
    EXPECT_EQ(id, kStateIdle); // forced into idle (and run by this frame's think)
    EXPECT_FALSE(steady->IsDormant());
    // Taken after the frame in which it fell dormant, since that frame still thinks. Later frames
    // are measured against this count.
    const int32_t thinksBefore = creature->m_thinks;
    Frame(*creature, 5.2f);
    EXPECT_EQ(creature->m_thinks, thinksBefore); // no think while dormant
    EXPECT_EQ(creature->m_postThinks, thinksBefore);

    // npc_ignoreDormant wakes it; the think comes on the next update.
    NpcIgnoreDormantCvar().SetInt(1);
    // Waking and thinking take two updates: the one at 5.3 clears the dormancy without a think,
    // and the one at 5.4 thinks.
    Frame(*creature, 5.3f);
    EXPECT_FALSE(creature->IsDormant());
    EXPECT_EQ(creature->m_thinks, thinksBefore);
    Frame(*creature, 5.4f);
    EXPECT_EQ(creature->m_thinks, thinksBefore + 1);
    // The override has to go off again, or the creature could not fall dormant a second time
    // below.
    NpcIgnoreDormantCvar().SetInt(0);

    // Dormant again, then deactivated and activated: it thinks at once.
    creature->m_dormantTimer = 0.0f;
    // A timer of 0 lies before the current time of 6.0, so this one update is enough to put it to
    // sleep.
    Frame(*creature, 6.0f);
    ASSERT_TRUE(creature->IsDormant());
    const int32_t thinksDormant = creature->m_thinks;
    // Deactivated first because activating an already active creature does nothing to its
    // countdown. The real change is what makes the think due, and a full one, in the next update.
    creature->SetActive(false);
    creature->SetActive(true);
    EXPECT_FALSE(creature->IsDormant());
    Frame(*creature, 6.1f);
    EXPECT_EQ(creature->m_thinks, thinksDormant + 1);
    EXPECT_FALSE(creature->IsLightThinkFrame());
}

TEST_F(BaseMonsterTest, AfterLoadTheNamedSquadIsJoinedAndAnUnknownNameIsAnError) {
    struct Case {
        const char* squadName;
        bool joins, error;
    };
    // An entity that exists under the given name but is no squad. The lookup must check the class
    // too, and report this name just like one that is not found.
    ASSERT_NE(Spawn("prop", "not_a_squad"), nullptr);
    Squad* squad = Squad::Cast(Spawn("squad", "the_squad"));
    ASSERT_NE(squad, nullptr);
    const Case cases[] = {{"", false, false},
                          {"the_squad", true, false},
                          {"nowhere", false, true},
                          {"not_a_squad", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.squadName);
        BaseMonster* creature = Creature("monster", "m");
        ASSERT_NE(creature, nullptr);
        // Written directly into the field, as if it had come from a saved state; PostLoad then
        // turns the name into the squad.
        creature->m_squadName = c.squadName;
        m_log->Clear();
        // True in all four cases: an unknown squad name is logged and leaves the creature without
        // a squad, but does not fail the load. An empty name means no squad and is no error.
        EXPECT_TRUE(creature->PostLoad());
        EXPECT_EQ(m_log->Count(LOG_ERROR), c.error ? 1 : 0);
        if (c.error) {
            char line[160];
            std::snprintf(line, sizeof line, "'m': Unknown squad name '%s'", c.squadName);
            EXPECT_TRUE(m_log->Has(LOG_ERROR, line));
        }
        EXPECT_EQ(creature->GetSquad(), c.joins ? squad : nullptr);
        EXPECT_EQ(squad->GetMemberCount(), c.joins ? 1 : 0);
        // Removed alive, it leaves its squad.
        creature->Remove();
        // The squad is shared by all cases, so it must be empty again for the member count of the
        // next one to hold.
        EXPECT_EQ(squad->GetMemberCount(), 0);
    }
}

TEST_F(BaseMonsterTest, SeeEntityRecordsFirstHandOnlyFromItselfAndSharesWithTheSquadWhenAsked) {
    Squad* squad = Squad::Cast(Spawn("squad", "the_squad"));
    BaseMonster* seer = Creature("monster", "seer");
    BaseMonster* mate = Creature("monster", "mate");
    ai::BaseEntity* first = Spawn("prop", "first");
    ai::BaseEntity* second = Spawn("prop", "second");
    ASSERT_TRUE(squad && seer && mate && first && second);
    Squad::AddMember(seer, squad);
    Squad::AddMember(mate, squad);
    // A time other than zero, so a recorded sighting can be told from a field that was never
    // written.
    GetGameTimer().SetGameTime(3.0f);

    // The third argument is who saw the entity and the last one asks for sharing. Here the seer
    // itself is the source and nothing is shared.
    seer->SeeEntity(first, Vec3{1.0f, 0.0f, 1.0f}, seer, false, false);
    // The source is the mate, so the seer's last seen time for this entity stays at kNeverSeen.
    // Sharing is on, so the mate's memory gets an entry with the reported position.
    seer->SeeEntity(second, Vec3{2.0f, 0.0f, 2.0f}, mate, false, true);
    EXPECT_FLOAT_EQ(seer->m_entityMemory.GetLastSeenTime(first), 3.0f);
    EXPECT_FLOAT_EQ(seer->m_entityMemory.GetLastSeenTime(second), EntityMemory::kNeverSeen);
    EXPECT_EQ(mate->m_entityMemory.GetEntry(first), nullptr); // not shared
    const EntityMemoryEntry* shared = mate->m_entityMemory.GetEntry(second);
    ASSERT_NE(shared, nullptr);
    EXPECT_FLOAT_EQ(shared->lastKnownPos.x, 2.0f);
}

TEST_F(BaseMonsterTest, TheSavedStateComesBackWholeAndACorruptMemoryFailsTheRestore) {
    BaseMonster* creature = Creature("monster", "m", Vec3{2.0f, 0.0f, 3.0f});
    BaseMonster* other = Creature("monster", "other", Vec3{6.0f, 0.0f, 3.0f});
    ASSERT_NE(creature, nullptr);
    ASSERT_NE(other, nullptr);
    GetGameTimer().SetGameTime(10.0f);
    // The four flag fields get different bit patterns, so a swapped or dropped byte in the saved
    // word would show.
    creature->m_flags = BaseMonster::kFlagDormant | BaseMonster::kFlagIgnoreEnemies;
    creature->m_frameFlags = 0x0A;
    creature->m_perceptionFlags = 0x81;
    creature->m_hearingFlags = 0x04;
    creature->m_memory = BaseMonster::kMemorySawPlayer;
    creature->m_squadName = "demo_squad";
    creature->m_goal.InitPoint(Vec3{1.0f, 2.0f, 3.0f});
    creature->m_route.PushBack(Vec3{4.0f, 0.0f, 5.0f}, 7, 2.5f, 0x10);
    creature->SeeEntity(other, Vec3{6.0f, 0.0f, 3.0f}, creature, false, false);
    creature->m_soundMemory.Add(Vec3{1.0f, 0.0f, 1.0f}, other);
    creature->m_bestStimulus.sourceId = 42;
    creature->m_bestStimulus.kind = 4;

    BinaryBuffer image;
    ASSERT_TRUE(creature->SaveState(image));
    // Where the entity memory starts: after the character's state, the flag
    // word and the last damage record.
    BinaryBuffer baseImage;
    // The qualified call saves the character part alone, without the creature's override. Its size
    // is the offset at which the creature's own data begins in the full image.
    ASSERT_TRUE(creature->BaseCharacter::SaveState(baseImage));
    const uint32_t flagsAt = baseImage.GetSize();
    const uint32_t memoryAt = flagsAt + 4 + ai::DamageInfo::kSaveSize;
    uint32_t flagWord = 0;
    std::memcpy(&flagWord, image.GetData() + flagsAt, 4);
    // The four flag fields packed into one word, lowest byte first: 0x22 from m_flags, 0x0A from
    // the frame flags, 0x81 from perception and 0x04 from hearing. Moving a field or a bit would
    // change the meaning of existing saves.
    EXPECT_EQ(flagWord, 0x0481'0A22u);

    BaseMonster* copy = Creature("monster", "copy");
    ASSERT_NE(copy, nullptr);
    image.Rewind();
    ASSERT_TRUE(copy->RestoreState(image));
    // The restore must read exactly what the save wrote. A leftover or missing byte here would
    // shift whatever is read next from the same buffer.
    EXPECT_EQ(image.GetRemaining(), 0u);
    EXPECT_EQ(copy->m_flags, creature->m_flags);
    EXPECT_EQ(copy->m_frameFlags, 0x0A);
    EXPECT_EQ(copy->m_perceptionFlags, 0x81);
    EXPECT_EQ(copy->m_hearingFlags, 0x04);
    // The test set dormancy on the source's own flags alone, so the restore has to bring the AI
    // flag in line with them.
    EXPECT_NE(copy->m_aiFlags & ai::AiCreature::kAiDormant, 0u);
    EXPECT_EQ(copy->m_memory, BaseMonster::kMemorySawPlayer);
    EXPECT_STREQ(copy->m_squadName.c_str(), "demo_squad");
    EXPECT_EQ(copy->m_goal.kind, kGoalPoint);
    EXPECT_FLOAT_EQ(copy->m_goal.position.z, 3.0f);
    ASSERT_EQ(copy->m_route.m_count, 1);
    EXPECT_EQ(copy->m_route.m_points[0].id, 7);
    EXPECT_EQ(copy->m_route.m_points[0].flags, 0x10);
    ASSERT_EQ(copy->m_entityMemory.GetCount(), 1);
    EXPECT_EQ(copy->m_entityMemory.GetEntryAt(0).id, other->m_id);
    EXPECT_EQ(copy->m_soundMemory.GetWriteIndex(), 1);
    EXPECT_EQ(copy->m_bestStimulus.sourceId, 42);
    EXPECT_EQ(copy->m_bestStimulus.kind, 4);

    // An entity memory that claims 17 entries is refused: the restore fails
    // and the memory stays as it was.
    const int32_t tooMany = EntityMemory::kCapacity + 1;
    // The entity memory's record opens with its count, so these four bytes turn the one saved
    // entry into 17, one above the capacity of 16. The rest of the image stays valid.
    std::memcpy(image.GetData() + memoryAt, &tooMany, 4);
    BaseMonster* refused = Creature("monster", "refused");
    ASSERT_NE(refused, nullptr);
    // The earlier restore read to the end, and overwriting bytes in place does not move the read
    // position.
    image.Rewind();
    EXPECT_FALSE(refused->RestoreState(image));
    EXPECT_EQ(refused->m_entityMemory.GetCount(), 0);

    // A cut image fails too.
    BinaryBuffer cut;
    // Ends two bytes short of the entity memory, inside the damage record. The false count written
    // above lies beyond the cut, so this failure comes from the missing bytes alone.
    ASSERT_TRUE(cut.Write(image.GetData(), memoryAt - 2));
    cut.Rewind();
    EXPECT_FALSE(Creature("monster", "cut")->RestoreState(cut));
}

TEST_F(BaseMonsterTest, TheRouteSerializerRefusesBadCountsAndCutRoutes) {
    BaseMonster* creature = Creature("monster", "m");
    ASSERT_NE(creature, nullptr);
    // The serializer gets the owning entity and the address of the field, so the same object can
    // save or restore the route of different creatures.
    const ai::DataDescContext<ai::BaseEntity> context{creature, &creature->m_route, nullptr};
    creature->m_route.PushBack(Vec3{1.0f, 0.0f, 0.0f}, 3, 1.0f, 0);
    creature->m_route.PushBack(Vec3{2.0f, 0.0f, 0.0f}, -1, 0.0f, 1);
    BinaryBuffer good;
    ASSERT_TRUE(g_navPathSerializer.Save(context, good));

    struct Case {
        const char* name;
        int32_t count;     // written over the count (INT32_MIN: left)
        uint32_t cutBytes; // taken off the end
        bool accepted;
    };
    // INT32_MIN marks a count to be left alone, which keeps -1 free as a real bad value. "cut
    // header" takes off all but 5 bytes, so the image ends one byte into the count, which starts
    // at offset 4.
    const Case cases[] = {
        {"whole", INT32_MIN, 0, true},
        {"49 points", ai::kNavPathPoints + 1, 0, false},
        {"negative", -1, 0, false},
        {"cut point", INT32_MIN, 3, false},
        {"cut header", INT32_MIN, good.GetSize() - 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BinaryBuffer image;
        ASSERT_TRUE(image.Write(good.GetData(), good.GetSize() - c.cutBytes));
        if (c.count != INT32_MIN) std::memcpy(image.GetData() + 4, &c.count, 4);
        image.Rewind();
        BaseMonster* target = Creature("monster", nullptr);
        ASSERT_NE(target, nullptr);
        // The target already has a point with id 5. After a good restore the count is 2 and not 3,
        // so the route is replaced rather than extended; after a refused one this point must still
        // be there.
        target->m_route.PushBack(Vec3{9.0f, 9.0f, 9.0f}, 5, 0.0f, 0);
        const ai::DataDescContext<ai::BaseEntity> into{target, &target->m_route, nullptr};
        EXPECT_EQ(g_navPathSerializer.Restore(into, image), c.accepted);
        if (c.accepted) {
            ASSERT_EQ(target->m_route.m_count, 2);
            EXPECT_EQ(target->m_route.m_points[0].id, 3);
            EXPECT_EQ(target->m_route.m_points[1].flags, 1);
        } else {
            ASSERT_EQ(target->m_route.m_count, 1);
            EXPECT_EQ(target->m_route.m_points[0].id, 5);
            // A refused restore also puts the read position back to where it began, even when the
            // bad data was found only after part of the record had been read.
            EXPECT_EQ(image.GetReadPos(), 0u);
        }
    }
}

} // namespace
} // namespace kyv::game
