// Places, the bots' handicap and the checkpoint list: who ranks where, how
// hard the bots drive against the player's lead, and which gates make the
// course in which order.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/Cvar.h"
#include "core/Rand.h"
#include "rules/CheckPoint.h"
#include "rules/GameplayRules.h"
#include "rules/RulesFactory.h"
#include "script/ScriptServer.h"
#include "tests/world/EntityTestSupport.h"
#include "world/entity/GameClasses.h"
#include "world/entity/RulesStatus.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {
namespace {

// Checks the rules' bookkeeping by calling single steps on hand-made state, without running a
// game. The fixture installs a rules object and a GameLogic as the current ones; tests write the
// player slots directly, call one rules method and read the result back from the slots, the bots'
// trucks or the checkpoint array. The checkpoint tests spawn named gates first and then let the
// rules collect them, so the names and classes of the entities are the input there. Slots,
// container, rules and sv_maxGates are shared state that each test gets fresh or restored.
constexpr char kPlacesDefs[] = R"(
Def = {
  truck = { class = 'Vehicle' },
  gate = { class = 'CheckpointGate' },
  box = { class = 'CheckPoint' },
}
MarkGateDef = { gates_num = { 2, 3, 4, 6, 10 } }
)";

// Base rules with a score limit of the test's choosing.
class ScoredRules : public GameplayRules {
public:
    // Zero or a negative value means the mode has no limit, and the handicap then ignores the
    // scores.
    float GetMaxScore() const override { return m_maxScore; }
    float m_maxScore = 0.0f;
};

class RulesPlacesTest : public entitytest::ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(RegisterGameClasses());
        ASSERT_TRUE(InstallCheckpointClasses());
        LoadDefs(kPlacesDefs);
        SetGameLogic(&m_logic);
        auto rules = std::make_unique<ScoredRules>();
        // The plain pointer is taken before the move below empties the unique_ptr; it stays valid
        // until TearDown destroys the current rules.
        m_rules = rules.get();
        m_rules->m_gameplayType = kGameplayOffroadRace;
        SetCurrentRules(std::move(rules));
        m_savedMaxGates = g_svMaxGates.GetInt();
        // A fixed seed makes the random choice of gates repeat from run to run.
        SRand(11);
    }
    // The rules go first, while the entities and the game logic they refer to still exist. The
    // logic pointer is cleared before m_logic dies with the fixture.
    void TearDown() override {
        g_svMaxGates.SetInt(m_savedMaxGates);
        DestroyCurrentRules();
        DestroyEntityContainer();
        SetGameLogic(nullptr);
        ContainerFixture::TearDown();
    }

    PlayerSlot& Slot(int32_t index) { return m_logic.GetPlayers().GetSlot(index); }
    // Writes only kind, score and time; place, handicap and entity keep what the slot had, so a
    // test that reuses slots has to reset them itself.
    void Seat(int32_t index, float score, float time = 0.0f) {
        Slot(index).m_kind = kSlotRacing;
        Slot(index).m_score = score;
        Slot(index).m_scoreTime = time;
    }
    // A bot in the slot driving a truck of its own (not spawned: no model).
    Vehicle* SeatBot(int32_t index, float score, float handicap) {
        auto* truck = KyvCast<Vehicle>(Spawn("truck", nullptr));
        Seat(index, score);
        Slot(index).m_handicap = handicap;
        // The slot refers to its truck by id, so seating the same slot again simply points it at
        // the newer truck.
        Slot(index).m_entity = truck->m_id;
        return truck;
    }
    BaseEntity* Spawn(const char* def, const char* name) {
        return m_container->GetEntity(
            m_container->SpawnEntity(def, m_defs->Find(def), name, kNoEntity, false));
    }
    // Names run from Checkpoint0 to Checkpoint(count - 1), the form the rules accept as part of
    // the course.
    std::vector<CheckpointGate*> SpawnGates(int32_t count) {
        std::vector<CheckpointGate*> gates;
        for (int32_t i = 0; i < count; ++i)
            gates.push_back(CheckpointGate::Cast(Spawn("gate", ("Checkpoint" + std::to_string(i)).c_str())));
        return gates;
    }
    // Reads only the first m_checkpointCount entries and dereferences each entity, so it needs a
    // successful collection whose gates still exist.
    std::vector<std::string> CourseNames() const {
        std::vector<std::string> names;
        for (int32_t i = 0; i < m_rules->m_checkpointCount; ++i)
            names.push_back(EntityId::Get(EntityId(m_rules->m_checkpoints[i]))->GetName());
        return names;
    }

    GameLogic m_logic;
    ScoredRules* m_rules = nullptr;
    // TearDown runs even when an assertion ends SetUp early; this initial value is what it then
    // writes to the cvar.
    int32_t m_savedMaxGates = 30;
};

// A place is one more than the number of racers ahead. Seat gives every racer the same kind, so
// human or bot follows from the slot index. In the full field slot 10 leads with 7, slots 0 and 1
// share place 2, and bot 9 gets 4 because two humans stand level with it on score; bot 8, later in
// time, gets 5.
TEST_F(RulesPlacesTest, PlacesGoByScoreThenHumanBeforeBotThenTime) {
    struct Racer {
        int32_t slot;
        float score, time;
    };
    struct Case {
        const char* name;
        std::vector<Racer> racers;
    } cases[] = {
        {"a human and a bot level on score: the human first", {{0, 10, 5}, {8, 10, 1}, {9, 5, 0}}},
        {"bots level on score and time share the lead", {{8, 10, 2}, {9, 10, 2}, {0, 5, 0}}},
        {"the same kind level on score: the earlier time first",
         {{8, 10, 4}, {9, 10, 2}, {1, 10, 9}, {0, 10, 3}}},
        {"negative scores trail, -0 and +0 are one score",
         {{8, -2.5f, 1}, {9, -0.0f, 3}, {10, 0.0f, 3}, {11, -10, 0}, {13, 0.5f, 7}}},
        {"a full field: ties in the middle share a place, the next counts them",
         {{0, 3, 1}, {1, 3, 1}, {2, 1, 0}, {8, 3, 1}, {9, 3, 0}, {10, 7, 5}, {11, 1, 0}, {15, 0, 0}}},
    };
    // One row per case, in the order the racers are listed there, not in slot or place order.
    const std::vector<int32_t> expected[] = {
        {1, 2, 3}, {1, 1, 3}, {4, 3, 2, 1}, {4, 2, 2, 5, 1}, {2, 2, 6, 5, 4, 1, 7, 8}};
    for (size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE(cases[c].name);
        // Clears the racers of the previous case, which would otherwise still be ranked.
        for (int32_t i = 0; i < kRacerCount; ++i) Slot(i) = PlayerSlot{};
        // A slot out of the race keeps whatever place it had.
        Slot(12).m_kind = kSlotNoVehicle;
        // Higher than any racer's score: if the slot were counted, everybody else would drop a
        // place.
        Slot(12).m_score = 100.0f;
        Slot(12).m_place = 7;
        for (const Racer& r : cases[c].racers) Seat(r.slot, r.score, r.time);
        m_rules->UpdatePlaces();
        for (size_t i = 0; i < cases[c].racers.size(); ++i)
            EXPECT_EQ(Slot(cases[c].racers[i].slot).m_place, expected[c][i])
                << "slot " << cases[c].racers[i].slot;
        EXPECT_EQ(Slot(12).m_place, 7);
    }
}

// Seating order, slot order and place order all differ here, so each result can come from one
// ordering only.
TEST_F(RulesPlacesTest, ActiveRacersCountInSlotOrderAndSlotsSortByPlace) {
    Seat(9, 0);
    Seat(2, 0);
    Seat(5, 0);
    Slot(2).m_place = 3;
    Slot(5).m_place = 1;
    Slot(9).m_place = 2;
    Slot(11).m_kind = kSlotNoVehicle; // occupied, not racing
    Slot(11).m_place = 4;
    EXPECT_EQ(m_rules->NthActiveRacer(0), 2);
    EXPECT_EQ(m_rules->NthActiveRacer(2), 9);
    // Three racers are seated, so index 3 is past the end and gives -1.
    EXPECT_EQ(m_rules->NthActiveRacer(3), -1);
    int32_t order[kRacerCount];
    m_rules->SlotsByPlace(order);
    // Slot 11 is skipped as a racer but still sorted by its place 4. Slots given no place follow
    // in slot order, from 0 to 15.
    EXPECT_EQ(std::vector<int32_t>(order, order + 5), (std::vector<int32_t>{5, 9, 2, 11, 0}));
    EXPECT_EQ(order[kRacerCount - 1], 15);
}

// The lead counts as a share of the score limit: 50 against 40 of 100 is 0.1. The slot's handicap
// and the mode's coefficient scale the result, which is kept within 0.5 and 2; 1.2 x 1.5 gives
// 1.8, while 3.0 is cut to 2.
TEST_F(RulesPlacesTest, TheBotsHandicapFollowsThePlayersLead) {
    struct Case {
        const char* name;
        float maxScore, playerScore, botScore, botHandicap, coef;
        float expected;
    } cases[] = {
        // 1.05 - 0.5 x 0.19999993 + 2 x 0.1
        {"half the limit and 0.1 of it ahead", 100, 50, 40, 1.0f, 1.0f, 1.15f},
        {"far behind: the lead stops at -0.3", 100, 0, 90, 1.0f, 1.0f, 0.75f},
        {"at the limit and far ahead, a weak bot: at least 0.5", 100, 100, 0, 0.4f, 1.0f, 0.5f},
        {"no score limit: handicap times coefficient", 0, 50, 40, 1.2f, 1.5f, 1.8f},
        {"a negative limit as none", -5, 50, 40, 0.9f, 1.0f, 0.9f},
        {"no score limit, a strong bot: at most 2", 0, 0, 0, 3.0f, 1.0f, 2.0f},
    };
    // Slot 0 is the local player, whose lead the bots are measured against; it has to be racing
    // for the update to do anything.
    Seat(0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_rules->m_maxScore = c.maxScore;
        m_rules->m_handicapCoef = c.coef;
        Slot(0).m_score = c.playerScore;
        // A new truck for each case, so a value left by the previous case cannot pass for a
        // result.
        Vehicle* bot = SeatBot(8, c.botScore, c.botHandicap);
        m_rules->UpdateBotHandicap();
        // The slot's handicap is the input; the computed one is written to the vehicle.
        EXPECT_NEAR(bot->m_handicap, c.expected, 1e-5f);
        EXPECT_NEAR(bot->GetHandicap(), c.expected, 1e-5f);
    }
    // Without the local player in the race the bots keep what they have.
    Vehicle* bot = SeatBot(9, 0, 1.9f);
    Slot(0).m_kind = kSlotNoVehicle;
    m_rules->UpdateBotHandicap();
    // The new truck's own 1.0 remains. With the limit at 0 and the coefficient at 1 from the last
    // case, an update would have made it 1.9.
    EXPECT_FLOAT_EQ(bot->m_handicap, 1.0f);
}

// Length comes first so that Checkpoint10, with 12 characters, follows Checkpoint2 with 11; plain
// character order would reverse them. Gate5 is a gate by class, but its name keeps it out of the
// course.
TEST_F(RulesPlacesTest, TheCourseIsSortedByNameLengthThenCharacters) {
    for (const char* name :
         {"Checkpoint10", "Checkpoint2", "CheckpointB", "Checkpoint1", "CheckpointA", "Gate5"})
        Spawn("gate", name);
    Spawn("box", "Checkpoint7"); // a box trigger is no gate
    ASSERT_TRUE(m_rules->CollectCheckpoints());
    EXPECT_EQ(CourseNames(), (std::vector<std::string>{"Checkpoint1", "Checkpoint2", "CheckpointA",
                                                       "CheckpointB", "Checkpoint10"}));
    // Collecting also shows the first gate's marker to every player.
    const auto* first = CheckpointGate::Cast(EntityId::Get(EntityId(m_rules->m_checkpoints[0])));
    for (int32_t player = 0; player < kCheckpointPlayerCount; ++player)
        EXPECT_EQ(first->GetPlayerMarkerState(player), kMarkerShown);
    EXPECT_EQ(m_rules->CheckpointIndex(m_rules->m_checkpoints[4]), 4);
}

TEST_F(RulesPlacesTest, MoreThanThirtyCheckpointsFailTheCheckpointModesOnly) {
    // One more than the checkpoint array holds.
    SpawnGates(31);
    struct Case {
        int32_t mode;
        bool collected;
    } cases[] = {{kGameplayOffroadRace, false},
                 {kGameplayReversi, false},
                 {kGameplayNone, true},
                 {kGameplayMissionScript, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The container keeps the same gates for all cases, so the log is cleared to count one
        // error per collection.
        m_log->Clear();
        m_rules->m_gameplayType = c.mode;
        EXPECT_EQ(m_rules->CollectCheckpoints(), c.collected);
        EXPECT_EQ(m_log->Count(LOG_ERROR, "Too many checkpoints on level (max allowed 30)"), 1);
        if (c.collected) {
            // The modes that tolerate the excess still log the error, but keep only as many gates
            // as fit.
            EXPECT_EQ(m_rules->m_checkpointCount, kMaxCheckpoints);
        }
    }
    // The level load fails with it.
    m_rules->m_gameplayType = kGameplayOffroadRace;
    EXPECT_FALSE(m_rules->Postload());
}

// Without a table Mark_Gate keeps two gates per racer: 4 racers, 8 gates. With it, the fourth
// entry of gates_num applies, which is 6.
TEST_F(RulesPlacesTest, GateModesKeepARandomChoiceAndTakeTheRestOffTheLevel) {
    struct Case {
        const char* name;
        int32_t mode;
        int32_t maxGates;
        bool gatesTable;
        int32_t kept;
    } cases[] = {
        {"Gate_Hunt trims to sv_maxGates", kGameplayGateHunt, 5, false, 5},
        {"Pathfinder likewise", kGameplayPathfinder, 5, false, 5},
        {"Mark_Gate, 1 player and 3 bots: two per racer", kGameplayMarkGate, 30, false, 8},
        {"Mark_Gate with the mode's table: its entry for 4 racers", kGameplayMarkGate, 30, true, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<CheckpointGate*> gates = SpawnGates(12);
        g_svMaxGates.SetInt(c.maxGates);
        m_rules->m_gameplayType = c.mode;
        m_rules->m_botCount = 3;
        // Starts each case without a mode table; only the case that asks for one binds it again.
        m_rules->m_gameplayDef.Release();
        if (c.gatesTable) {
            ASSERT_TRUE(GetScriptServer().GetGlobals().GetTable("MarkGateDef", m_rules->m_gameplayDef));
        }
        ASSERT_TRUE(m_rules->CollectCheckpoints());
        ASSERT_EQ(m_rules->m_checkpointCount, c.kept);
        // A set drops duplicates, so its size shows that no gate was chosen twice.
        std::set<int32_t> kept(m_rules->m_checkpoints, m_rules->m_checkpoints + c.kept);
        EXPECT_EQ(int32_t(kept.size()), c.kept);
        int32_t removed = 0;
        for (CheckpointGate* gate : gates) {
            // Each gate must be either kept or removed, never both or neither. Removed gates can
            // still be queried because they are deleted only at the flush below.
            EXPECT_NE(kept.count(gate->m_id.value) != 0, gate->IsRemoved()) << gate->GetName();
            removed += gate->IsRemoved() ? 1 : 0;
        }
        EXPECT_EQ(removed, 12 - c.kept);
        // The entry after the last kept gate is -1, which marks it as unused.
        EXPECT_EQ(m_rules->m_checkpoints[c.kept], -1);
        // The next case starts from a level without gates.
        for (int32_t id : kept) EntityId::Get(EntityId(id))->Remove();
        // Removal only marks the entities; they have to be gone before the next case spawns gates
        // with the same names.
        m_container->FlushDeletions();
        m_container->FlushDeletions();
    }
}

} // namespace
} // namespace kyv::ai
