// The Pathfinder rules over a few gates: each racer's own takes and
// colours, the lead score counted by rows (a leaving racer's row included
// until its slot is taken again), the finish, the own-row choice and GPS
// cycling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/CheckPoint.h"
#include "rules/GameplayRules_Pathfinder.h"
#include "tests/rules/GateModesSupport.h"

namespace kyv::ai {
namespace {

using PathfinderRulesTest = gatetest::GateModeFixture<GameplayRules_Pathfinder>;

TEST_F(PathfinderRulesTest, EachRacerTakesEachGateForItselfOnly) {
    MakeRow(3);
    Seat(0, Vec3{});
    Seat(1, Vec3{});
    Vehicle* bot = Seat(8, Vec3{});
    Start();
    Enter(0, 0);
    // Red and hidden for the taker, still green and shown for the others.
    EXPECT_EQ(m_gates[0]->GetPlayerColor(0), Color(g_clGateRedColor));
    EXPECT_EQ(m_gates[0]->GetPlayerMarkerState(0), kMarkerNone);
    EXPECT_EQ(m_gates[0]->GetPlayerColor(1), Color(g_clGateGreenColor));
    EXPECT_EQ(m_gates[0]->GetPlayerMarkerState(1), kMarkerAlwaysVisible);
    EXPECT_EQ(Events(), (std::vector<std::string>{"26 0 1"}));
    // The taker aims at its next own gate; the rival may take gate 0 too.
    EXPECT_EQ(GpsIndex(0), 1);
    m_log->Clear();
    Enter(0, 1);
    EXPECT_FLOAT_EQ(Score(1), 1.0f);
    EXPECT_EQ(Events(), (std::vector<std::string>{"26 1 1"}));
    // Again through one's own taken gate: nothing.
    m_log->Clear();
    Enter(0, 0);
    EXPECT_FLOAT_EQ(Score(0), 1.0f);
    EXPECT_TRUE(Events().empty());
    // A bot's take shows nothing and sends it on.
    Enter(0, 8);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(PursuitIndex(8), 1);
    EXPECT_EQ(m_rules->CountTaken(8), 1);
    (void)bot;
}

TEST_F(PathfinderRulesTest, TheLeadScoreGoesToWhoHoldsMoreGatesThanAnyRow) {
    MakeRow(4);
    Seat(0, Vec3{});
    Seat(1, Vec3{});
    m_rules->m_leadScore = 5.0f;
    Start();
    struct Case {
        int32_t gate, racer;
        float score;
    };
    const Case cases[] = {
        {0, 0, 6.0f}, // 1 against 0 gates
        {0, 1, 1.0f}, // 1 against 1: a tie
        {1, 1, 7.0f}, // 2 against 1
    };
    for (const Case& c : cases) {
        Enter(c.gate, c.racer);
        EXPECT_FLOAT_EQ(Score(c.racer), c.score) << c.gate << " " << c.racer;
    }
    // Racer 1 leaves: its two gates still deny racer 0 the lead ...
    m_logic.GetPlayers().GetSlot(1).m_kind = kSlotEmpty;
    m_rules->OnRemoveRacer(1);
    Enter(1, 0);
    EXPECT_FLOAT_EQ(Score(0), 7.0f);
    // ... until a new racer takes the slot.
    Seat(1, Vec3{});
    EXPECT_EQ(m_rules->CountTaken(1), 0);
    Enter(2, 0);
    EXPECT_FLOAT_EQ(Score(0), 13.0f);
}

TEST_F(PathfinderRulesTest, TheFirstToTakeEveryGateFinishes) {
    MakeRow(2);
    Seat(0, Vec3{});
    Seat(1, Vec3{});
    Start();
    Enter(0, 0);
    Enter(0, 1);
    Enter(1, 1);
    EXPECT_EQ(m_rules->CurrentStateId(), kRulesStateFinish);
    for (const std::string& event : Events()) EXPECT_NE(event, "26 1 2");
    // The gates choice of a racer with all its gates taken: the first.
    EXPECT_EQ(m_rules->ChooseCheckpoint(1), 0);
    EXPECT_EQ(m_rules->ChooseCheckpoint(16), 0);
}

TEST_F(PathfinderRulesTest, ChoiceAndTabUseTheRacersOwnRow) {
    MakeRow(4);
    Seat(0, Vec3{});
    Seat(1, Vec3{});
    Start();
    m_rules->m_taken[0][0] = 1;
    m_rules->m_taken[0][1] = 1;
    m_rules->m_taken[1][2] = 1;
    EXPECT_EQ(m_rules->ChooseCheckpoint(0), 2);
    EXPECT_EQ(m_rules->ChooseCheckpoint(1), 0);
    m_rules->SetGpsTarget(m_gates[3], 0);
    m_rules->OnTab(0, 0);
    EXPECT_EQ(GpsIndex(0), 2);
    m_rules->SetGpsTarget(m_gates[3], 1);
    m_rules->OnTab(1, 1);
    EXPECT_EQ(GpsIndex(1), 1);
    m_rules->OnTab(1, 0);
    EXPECT_EQ(GpsIndex(1), 3);
}

} // namespace
} // namespace kyv::ai
