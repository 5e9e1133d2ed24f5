// The Mark_Gate rules over a few gates: marking free and owned gates, the
// owner's colour, income per owned gate, the score limit (and a limit of 0
// that never ends the game), freeing a leaving racer's gates, the choice
// and the GPS cycling.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/Cvar.h"
#include "rules/CheckPoint.h"
#include "rules/GameplayRules_MarkGate.h"
#include "rules/RulesFactory.h"
#include "script/ScriptServer.h"
#include "tests/rules/GateModesSupport.h"

namespace kyv::ai {
namespace {

class MarkGateRulesTest : public gatetest::GateModeFixture<GameplayRules_MarkGate> {
protected:
    // Racers 0 and 1 (blue and orange) at the origin, three gates in a row.
    void StartThree() {
        MakeRow(3);
        Seat(0, Vec3{});
        Seat(1, Vec3{});
        Slot(0).m_color = kBlue;
        Slot(1).m_color = kOrange;
        Start();
    }
    static constexpr uint32_t kBlue = 0xFF2040F0u;
    static constexpr uint32_t kOrange = 0xFFF08020u;
};

TEST_F(MarkGateRulesTest, MarkingPaysMoreForFreeGatesAndNothingForOnesOwn) {
    StartThree();
    struct Case {
        int32_t gate, racer;
        float score0, score1;
        int32_t owner;
        uint32_t color;
        bool shown;
    };
    const Case cases[] = {
        {0, 0, 10.0f, 0.0f, 0, kBlue, true},    // free
        {0, 0, 10.0f, 0.0f, 0, kBlue, false},   // its own again: nothing
        {0, 1, 10.0f, 2.0f, 1, kOrange, true},  // taken over
        {1, 1, 10.0f, 12.0f, 1, kOrange, true}, // free
    };
    for (const Case& c : cases) {
        m_log->Clear();
        Enter(c.gate, c.racer);
        EXPECT_FLOAT_EQ(Score(0), c.score0) << c.gate << " " << c.racer;
        EXPECT_FLOAT_EQ(Score(1), c.score1) << c.gate << " " << c.racer;
        EXPECT_EQ(m_rules->m_owner[c.gate], c.owner);
        EXPECT_EQ(m_gates[size_t(c.gate)]->GetPlayerColor(7), c.color);
        EXPECT_EQ(Events(), c.shown ? std::vector<std::string>{"25 " + std::to_string(c.racer) + " 0"}
                                    : std::vector<std::string>{});
    }
    // The marker is sent on to a gate it does not own.
    EXPECT_EQ(GpsIndex(1), 2);
    // Marking never finishes by itself.
    m_rules->m_scoreLimit = 5.0f;
    Enter(2, 0);
    EXPECT_EQ(m_rules->CurrentStateId(), kRulesStateActive);
    Frame(0.0f);
    EXPECT_EQ(m_rules->CurrentStateId(), kRulesStateFinish);
}

TEST_F(MarkGateRulesTest, TwoRacersOnTwoGatesAreSentBackAndForth) {
    MakeGates({Vec3{100.0f, 0.0f, 0.0f}, Vec3{-100.0f, 0.0f, 0.0f}});
    Seat(0, Vec3{});
    Seat(1, Vec3{});
    Start();
    struct Case {
        int32_t gate, racer;
        float score;
        int32_t target; // the marker's next GPS target
    };
    const Case cases[] = {
        {0, 0, 10.0f, 1}, // free; on to the other
        {1, 1, 10.0f, 0}, // free; on to the rival's
        {1, 0, 12.0f, 0}, // taken over: it owns both, the fallback is the first
        {0, 1, 12.0f, 1}, // taken back; on to the rival's
        {1, 1, 14.0f, 0}, // both its own: the first
    };
    for (const Case& c : cases) {
        Enter(c.gate, c.racer);
        EXPECT_FLOAT_EQ(Score(c.racer), c.score) << c.gate << " " << c.racer;
        EXPECT_EQ(GpsIndex(c.racer), c.target) << c.gate << " " << c.racer;
    }
    EXPECT_EQ(m_rules->CountOwned(1), 2);
    EXPECT_EQ(m_rules->CountOwned(0), 0);
}

TEST_F(MarkGateRulesTest, IncomeGrowsWithEveryOwnedGate) {
    MakeRow(4);
    Seat(0, Vec3{});
    Seat(1, Vec3{});
    Start();
    for (int32_t gate : {0, 1, 2}) Enter(gate, 0);
    Enter(3, 1);
    const float before0 = Score(0), before1 = Score(1);
    Frame(0.5f);
    EXPECT_FLOAT_EQ(Score(0) - before0, 1.5f);
    EXPECT_FLOAT_EQ(Score(1) - before1, 0.5f);
    EXPECT_FLOAT_EQ(Slot(0).m_scoreTime, GetGameTimer().GetGameTime());
    EXPECT_EQ(m_rules->CountOwned(0), 3);
}

TEST_F(MarkGateRulesTest, TheLimitEndsTheGameUnlessItIsZero) {
    StartThree();
    struct Case {
        float limit, score;
        bool finished;
    };
    const Case cases[] = {
        {50.0f, 49.0f, false}, {50.0f, 50.0f, true}, {0.0f, 1.0e6f, false}, {-1.0f, 1.0e6f, false}};
    for (const Case& c : cases) {
        ASSERT_TRUE(m_rules->EnterState(kRulesStateActive));
        Frame(0.0f); // the first stage
        m_rules->m_scoreLimit = c.limit;
        Slot(1).m_score = c.score;
        Frame(0.0f);
        EXPECT_EQ(m_rules->CurrentStateId(), c.finished ? kRulesStateFinish : kRulesStateActive) << c.limit;
    }
}

TEST_F(MarkGateRulesTest, ALeavingRacerFreesItsGates) {
    StartThree();
    Enter(0, 1);
    Enter(2, 1);
    Enter(1, 0);
    Slot(1).m_kind = kSlotEmpty;
    m_rules->OnRemoveRacer(1);
    EXPECT_EQ(m_rules->m_owner[0], -1);
    EXPECT_EQ(m_rules->m_owner[2], -1);
    EXPECT_EQ(m_rules->m_owner[1], 0);
    EXPECT_EQ(m_gates[0]->GetPlayerColor(3), Color(g_clGateOffColor));
    EXPECT_EQ(m_gates[2]->GetPlayerColor(3), Color(g_clGateOffColor));
    EXPECT_EQ(m_gates[1]->GetPlayerColor(3), kBlue);
    // The freed gates pay nobody; marking one again pays the free score.
    const float before = Score(0);
    Frame(1.0f);
    EXPECT_FLOAT_EQ(Score(0) - before, 1.0f);
    Enter(0, 0);
    EXPECT_FLOAT_EQ(Score(0) - before, 11.0f);
}

TEST_F(MarkGateRulesTest, TheStartFreesEveryGateAndSwitchesTheTimersOff) {
    MakeRow(3);
    Seat(0, Vec3{});
    m_rules->m_owner[1] = 0;
    m_rules->m_timerMode[4] = kTimerUp;
    m_rules->OnStart();
    EXPECT_EQ(m_rules->m_stateId, uint32_t(kRulesStateReadyCheck));
    EXPECT_EQ(m_rules->m_owner[1], -1);
    EXPECT_EQ(m_rules->m_timerMode[4], kTimerOff);
    EXPECT_FLOAT_EQ(m_rules->m_timerValue[4], -1.0f);
    for (CheckpointGate* gate : m_gates) {
        EXPECT_EQ(gate->GetPlayerColor(12), Color(g_clGateOffColor));
        EXPECT_EQ(gate->GetPlayerMarkerState(12), kMarkerAlwaysVisible);
    }
}

TEST_F(MarkGateRulesTest, TheChoiceSkipsOwnGatesWithinOneAndAHalfTimesTheNearest) {
    // 100, 149 (within 1.5 x) and 151 (beyond) from the origin.
    MakeGates({Vec3{100.0f, 0.0f, 0.0f}, Vec3{0.0f, 0.0f, 149.0f}, Vec3{-151.0f, 0.0f, 0.0f}});
    Seat(0, Vec3{});
    std::set<int32_t> seen;
    for (int32_t draw = 0; draw < 100; ++draw) seen.insert(m_rules->ChooseCheckpoint(0));
    EXPECT_EQ(seen, (std::set<int32_t>{0, 1}));
    m_rules->m_owner[0] = 0;
    m_rules->m_owner[1] = 0;
    EXPECT_EQ(m_rules->ChooseCheckpoint(0), 2);
    m_rules->m_owner[2] = 0;
    EXPECT_EQ(m_rules->ChooseCheckpoint(0), 0);
}

TEST_F(MarkGateRulesTest, TabStepsOverOwnGates) {
    MakeRow(4);
    Seat(0, Vec3{});
    Start();
    m_rules->m_owner[1] = 0;
    m_rules->m_owner[2] = 3; // a rival's: a target like a free one
    struct Case {
        int32_t from, backwards, to;
    };
    const Case cases[] = {{0, 0, 2}, {2, 1, 0}, {3, 1, 2}};
    for (const Case& c : cases) {
        m_rules->SetGpsTarget(m_gates[size_t(c.from)], 0);
        m_rules->OnTab(0, c.backwards);
        EXPECT_EQ(GpsIndex(0), c.to) << c.from << " " << c.backwards;
    }
}

TEST_F(MarkGateRulesTest, SettingsAndTheLimitAreRead) {
    FindCvar("sv_maxScoreMarkGate")->SetFromString("120");
    ASSERT_TRUE(
        GetScriptServer().ExecuteString("MarkGateDef = { score_checkpoint_sps = 3, score_checkpoint_marked = "
                                        "4, score_checkpoint_unmarked = 0/0 }",
                                        "test"));
    ASSERT_TRUE(GetScriptServer().GetGlobals().GetTable("MarkGateDef", m_rules->m_gameplayDef));
    m_rules->OnInit();
    FindCvar("sv_maxScoreMarkGate")->SetFromString("500");
    EXPECT_FLOAT_EQ(m_rules->m_scorePerSecond, 3.0f);
    EXPECT_FLOAT_EQ(m_rules->m_takeOverScore, 4.0f);
    EXPECT_FLOAT_EQ(m_rules->m_freeScore, 10.0f);
    EXPECT_FLOAT_EQ(m_rules->GetMaxScore(), 120.0f);
    // The setting keeps its range.
    FindCvar("sv_maxScoreMarkGate")->SetFromString("0");
    EXPECT_GE(g_svMaxScoreMarkGate.GetFloat(), 1.0f);
    FindCvar("sv_maxScoreMarkGate")->SetFromString("500");
}

} // namespace
} // namespace kyv::ai
