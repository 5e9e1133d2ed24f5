// The Gate_Hunt rules over a few gates: the near-gate choice and its
// fallbacks, the settings, the start colours, the take (lead score, events,
// the finish), retargeting whoever aimed at a taken gate, the GPS cycling
// and the bots' upkeep.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/Timer.h"
#include "rules/CheckPoint.h"
#include "rules/GameplayRules_GateHunt.h"
#include "rules/GateModes.h"
#include "script/ScriptServer.h"
#include "tests/rules/GateModesSupport.h"

namespace kyv::ai {
namespace {

using GateHuntRulesTest = gatetest::GateModeFixture<GameplayRules_GateHunt>;

// The indices ChooseCheckpoint gives over many draws.
std::set<int32_t> Choices(const GameplayRules_GateHunt& rules, int32_t racer) {
    std::set<int32_t> seen;
    for (int32_t draw = 0; draw < 200; ++draw) seen.insert(rules.ChooseCheckpoint(racer));
    return seen;
}

TEST_F(GateHuntRulesTest, TheChoiceTakesGatesUpToTheFactorTimesTheNearestDistance) {
    // From the origin: 100, 104 (within 1.1 x), 120 (within 2 x only) and
    // 210 (beyond 2 x).
    MakeGates({Vec3{100.0f, 0.0f, 0.0f}, Vec3{0.0f, 0.0f, 104.0f}, Vec3{-120.0f, 0.0f, 0.0f},
               Vec3{0.0f, 0.0f, -210.0f}});
    Seat(0, Vec3{});
    struct Case {
        float factor;
        std::set<int32_t> chosen;
    };
    const Case cases[] = {{1.1f, {0, 1}}, {1.3f, {0, 1, 2}}, {2.0f, {0, 1, 2}}};
    for (const Case& c : cases) {
        m_rules->m_choiceFactor = c.factor;
        EXPECT_EQ(Choices(*m_rules, 0), c.chosen) << c.factor;
    }
    // Taken gates drop out; the nearest untaken one sets the scale.
    m_rules->m_choiceFactor = 2.0f;
    m_rules->m_taken[0] = 1;
    m_rules->m_taken[1] = 1;
    EXPECT_EQ(Choices(*m_rules, 0), (std::set<int32_t>{2, 3}));
}

TEST_F(GateHuntRulesTest, TheChoiceFallsBackToTheFirstGate) {
    MakeRow(3);
    Seat(0, Vec3{250.0f, 0.0f, 0.0f});
    // No vehicle.
    EXPECT_EQ(m_rules->ChooseCheckpoint(1), 0);
    EXPECT_EQ(m_rules->ChooseCheckpoint(-1), 0);
    // Every gate taken.
    for (int32_t i = 0; i < 3; ++i) m_rules->m_taken[i] = 1;
    EXPECT_EQ(m_rules->ChooseCheckpoint(0), 0);
    // A gate gone from the level is never chosen; with none left, 0.
    m_rules->m_taken[1] = 0;
    m_rules->m_taken[2] = 0;
    m_gates[2]->Remove();
    EXPECT_EQ(Choices(*m_rules, 0), (std::set<int32_t>{1}));
    m_gates[1]->Remove();
    EXPECT_EQ(m_rules->ChooseCheckpoint(0), 0);
}

TEST_F(GateHuntRulesTest, SettingsAreReadAndTheChoiceFactorClamped) {
    struct Case {
        const char* table;
        float score, lead, factor;
    };
    const Case cases[] = {
        {"{}", 1.0f, 0.0f, 1.3f},
        {"{ score_checkpoint = 3, score_checkpoint_lead = 2, ai_rand_distance_coef = 1.5 }", 3.0f, 2.0f,
         1.5f},
        {"{ ai_rand_distance_coef = 0.5 }", 1.0f, 0.0f, 1.1f},
        {"{ ai_rand_distance_coef = 7 }", 1.0f, 0.0f, 2.0f},
        {"{ score_checkpoint = 0/0, ai_rand_distance_coef = 1/0 }", 1.0f, 0.0f, 1.3f},
    };
    for (const Case& c : cases) {
        GameplayRules_GateHunt rules;
        ASSERT_TRUE(
            GetScriptServer().ExecuteString((std::string("GateHuntDef = ") + c.table).c_str(), "test"));
        ASSERT_TRUE(GetScriptServer().GetGlobals().GetTable("GateHuntDef", rules.m_gameplayDef));
        rules.OnInit();
        EXPECT_FLOAT_EQ(rules.m_checkpointScore, c.score) << c.table;
        EXPECT_FLOAT_EQ(rules.m_leadScore, c.lead) << c.table;
        EXPECT_FLOAT_EQ(rules.m_choiceFactor, c.factor) << c.table;
    }
}

TEST_F(GateHuntRulesTest, TheLoadNeedsTwoGates) {
    m_rules->m_gameplayType = kGameplayGateHunt;
    Place(m_gateDef.get(), "Checkpoint00", Vec3{});
    EXPECT_FALSE(m_rules->Postload());
    EXPECT_TRUE(m_log->Contains("Not enough Checkpoints found on map (founded only 1)"));
    Place(m_gateDef.get(), "Checkpoint01", Vec3{100.0f, 0.0f, 0.0f});
    EXPECT_TRUE(m_rules->Postload());
    EXPECT_FLOAT_EQ(m_rules->GetMaxScore(), 2.0f);
}

TEST_F(GateHuntRulesTest, TheStartShowsEveryGateGreenToEverybody) {
    MakeRow(3);
    m_gates[1]->SetAllRed();
    m_gates[1]->SetMarkerStateForAll(kMarkerNone);
    m_rules->m_taken[1] = 1;
    Seat(0, Vec3{});
    m_rules->OnStart();
    EXPECT_EQ(m_rules->m_stateId, uint32_t(kRulesStateReadyCheck));
    EXPECT_EQ(m_rules->CountUntaken(), 3);
    for (CheckpointGate* gate : m_gates)
        for (int32_t player = 0; player < kRacerCount; ++player) {
            EXPECT_EQ(gate->GetPlayerColor(player), Color(g_clGateGreenColor));
            EXPECT_EQ(gate->GetPlayerMarkerState(player), kMarkerAlwaysVisible);
        }
}

TEST_F(GateHuntRulesTest, TakesScoreTheLeadOnlyWithoutATieAndTheLastOneFinishes) {
    MakeRow(4);
    Seat(0, Vec3{});
    Seat(1, Vec3{});
    m_rules->m_leadScore = 5.0f;
    Start();
    struct Case {
        int32_t gate, racer;
        float score0, score1;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        // 0 against 0: a tie, no lead score.
        {0, 0, 1.0f, 0.0f, {"24 0 0", "34 16 3"}},
        // Already taken: nothing.
        {0, 1, 1.0f, 0.0f, {}},
        // Behind.
        {1, 1, 1.0f, 1.0f, {"24 1 0", "34 16 2"}},
        // Tied again.
        {2, 1, 1.0f, 2.0f, {"24 1 0", "34 16 1"}},
        // Strictly ahead: the lead score too; the last gate finishes
        // without the events.
        {3, 1, 1.0f, 8.0f, {}},
    };
    for (const Case& c : cases) {
        m_log->Clear();
        Enter(c.gate, c.racer);
        EXPECT_FLOAT_EQ(Score(0), c.score0) << c.gate;
        EXPECT_FLOAT_EQ(Score(1), c.score1) << c.gate;
        std::vector<std::string> shown;
        for (const std::string& event : Events())
            if (event.rfind("24 ", 0) == 0 || event.rfind("34 ", 0) == 0) shown.push_back(event);
        EXPECT_EQ(shown, c.events) << c.gate;
        EXPECT_EQ(m_gates[size_t(c.gate)]->GetPlayerColor(5), Color(g_clGateRedColor));
        EXPECT_EQ(m_gates[size_t(c.gate)]->GetPlayerMarkerState(5), kMarkerNone);
    }
    EXPECT_EQ(m_rules->CurrentStateId(), kRulesStateFinish);
    EXPECT_EQ(Slot(1).m_place, 1);
}

TEST_F(GateHuntRulesTest, ATakeIsIgnoredOutsideTheRunningGameAndForStrangers) {
    MakeRow(3);
    Seat(0, Vec3{});
    BaseEntity* stranger = Place(m_truckDef.get(), nullptr, Vec3{});
    // Not running yet.
    Enter(0, 0);
    EXPECT_EQ(m_rules->m_taken[0], 0);
    Start();
    // A vehicle of no racer; an entity that is not in the list.
    m_rules->OnEnterCheckPoint(m_gates[0], stranger);
    BaseEntity* loose = Place(m_gateDef.get(), "Checkpoint09", Vec3{});
    m_rules->OnEnterCheckPoint(loose, m_rules->GetRacerVehicle(0));
    EXPECT_EQ(m_rules->CountUntaken(), 3);
    // A network client runs no takes.
    m_logic.SetNetworkRole(false, true);
    Enter(0, 0);
    m_logic.SetNetworkRole(false, false);
    EXPECT_EQ(m_rules->CountUntaken(), 3);
    EXPECT_FLOAT_EQ(Score(0), 0.0f);
}

TEST_F(GateHuntRulesTest, WhoeverAimedAtATakenGateGetsAnother) {
    MakeRow(3);
    Seat(0, Vec3{});
    Seat(1, Vec3{});
    Seat(8, Vec3{});
    Seat(9, Vec3{});
    Start();
    // Everybody starts at gate 0, the nearest by far.
    EXPECT_EQ(GpsIndex(0), 0);
    EXPECT_EQ(PursuitIndex(8), 0);
    m_rules->SetGpsTarget(m_gates[2], 1);
    m_rules->GetRacerVehicle(9)->PursuitEntity(m_gates[2]);
    Enter(0, 0);
    EXPECT_EQ(GpsIndex(0), 1);
    EXPECT_EQ(PursuitIndex(8), 1);
    // Those heading elsewhere keep their gate.
    EXPECT_EQ(GpsIndex(1), 2);
    EXPECT_EQ(PursuitIndex(9), 2);
}

TEST_F(GateHuntRulesTest, TabStepsOverTakenGatesBothWays) {
    MakeRow(5);
    Seat(0, Vec3{});
    Start();
    m_rules->m_taken[1] = 1;
    m_rules->m_taken[4] = 1;
    struct Case {
        int32_t from;
        int32_t backwards;
        int32_t to;
    };
    const Case cases[] = {{0, 0, 2}, {3, 0, 0}, {0, 1, 3}, {2, 1, 0}};
    for (const Case& c : cases) {
        m_rules->SetGpsTarget(m_gates[size_t(c.from)], 0);
        m_rules->OnTab(0, c.backwards);
        EXPECT_EQ(GpsIndex(0), c.to) << c.from << " " << c.backwards;
    }
    // All others taken: the target stays; no gate target: the choice.
    for (int32_t i = 0; i < 5; ++i) m_rules->m_taken[i] = i == 3 ? 0 : 1;
    m_rules->SetGpsTarget(m_gates[3], 0);
    m_rules->OnTab(0, 0);
    EXPECT_EQ(GpsIndex(0), 3);
    m_rules->SetGpsTarget(nullptr, 0);
    m_rules->OnTab(0, 1);
    EXPECT_EQ(GpsIndex(0), 3);
}

TEST_F(GateHuntRulesTest, StuckBotsRespawnAndBotsWithoutAPathTakeAGate) {
    MakeRow(3);
    Start();
    struct Case {
        float airTime, stuckTime, respawnDelay;
        bool respawned;
    };
    const Case cases[] = {{5.5f, 0.0f, 0.0f, true},
                          {0.0f, 10.5f, 0.0f, true},
                          {0.0f, 10.5f, 1.0f, false},
                          {4.0f, 9.0f, 0.0f, false}};
    Vehicle* bot = Seat(9, Vec3{});
    for (const Case& c : cases) {
        Respawned().clear();
        bot->PursuitEntity(nullptr);
        bot->m_airTime = c.airTime;
        bot->m_ai.stuckTime = c.stuckTime;
        m_rules->m_respawnDelay[9] = c.respawnDelay;
        Frame(0.1f);
        EXPECT_EQ(Respawned(), c.respawned ? std::vector<int32_t>{9} : std::vector<int32_t>{})
            << c.airTime << " " << c.stuckTime;
        EXPECT_EQ(PursuitIndex(9), !c.respawned && c.respawnDelay == 0.0f ? 0 : -1) << c.airTime;
    }
    // A player joining the running game gets a gate at once.
    Seat(2, Vec3{210.0f, 0.0f, 0.0f});
    EXPECT_EQ(GpsIndex(2), 2);
}

} // namespace
} // namespace kyv::ai
