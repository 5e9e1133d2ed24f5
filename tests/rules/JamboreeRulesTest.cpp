// The Jamboree rules over a few gates: the order and its colours, passages,
// the wrap of the order, the score limit, the bots' choice between the
// current and the next gate, their upkeep and handicap.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/Cvar.h"
#include "rules/CheckPoint.h"
#include "rules/GameplayRules_Jamboree.h"
#include "rules/RulesFactory.h"
#include "tests/rules/GateModesSupport.h"

namespace kyv::ai {
namespace {

// Drives the Jamboree rules through gate passages. The order is a random permutation of the gate
// list, with m_current as a position in it; passing the current gate scores, moves the position
// on, recolours the gates and sends racers and bots to the new one. Tests that need known gates
// call FixOrder after Start.
class JamboreeRulesTest : public gatetest::GateModeFixture<GameplayRules_Jamboree> {
protected:
    // The setting is global, so it is switched off again here, even after a failed test, lest
    // later tests see bots choosing the next gate.
    void TearDown() override {
        g_svJamboreeUseNextCheckpoint.SetFromString("0");
        GateModeFixture::TearDown();
    }
    // Gives the gate's index in the checkpoint list, which is what Enter takes. It is not
    // m_current, which counts along the shuffled order.
    int32_t CurrentIndex() const {
        const BaseEntity* gate = m_rules->CurrentGate();
        return gate != nullptr ? m_rules->CheckpointIndex(gate->m_id.value) : -1;
    }
    // The order fixed to the list's own, gate `current` current.
    void FixOrder(int32_t current) {
        // With each entry equal to its position, list index and order position are the same
        // number. Colours and targets already given out are not touched; they follow at the next
        // passage or planning.
        for (int32_t i = 0; i < kMaxCheckpoints; ++i) m_rules->m_order[i] = i;
        m_rules->m_current = current;
    }
};

TEST_F(JamboreeRulesTest, WithThreeGatesOneIsGreenAndTwoYellow) {
    MakeRow(3);
    Seat(0, Vec3{});
    m_rules->OnStart();
    EXPECT_EQ(m_rules->m_stateId, uint32_t(kRulesStateReadyCheck));
    EXPECT_EQ(m_rules->m_current, 1);
    // Sorting a copy shows that each gate occurs exactly once, whatever the shuffle did.
    std::vector<int32_t> order(m_rules->m_order, m_rules->m_order + 3);
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2}));
    int32_t green = 0, yellow = 0;
    for (CheckpointGate* gate : m_gates) {
        // Slot 3 has no truck, yet its markers and colours are set as well.
        EXPECT_EQ(gate->GetPlayerMarkerState(3), kMarkerAlwaysVisible);
        green += gate->GetPlayerColor(3) == Color(g_clGateGreenColor) ? 1 : 0;
        yellow += gate->GetPlayerColor(3) == Color(g_clGateYellowColor) ? 1 : 0;
    }
    EXPECT_EQ(green, 1);
    EXPECT_EQ(yellow, 2);
    EXPECT_EQ(m_rules->CurrentGate(), m_gates[size_t(m_rules->m_order[1])]);
}

TEST_F(JamboreeRulesTest, PassagesColourTheOrderAndItWraps) {
    MakeRow(6);
    Seat(0, Vec3{});
    // High enough that the twelve passages, worth one point each, cannot finish the game.
    m_rules->m_scoreLimit = 1000.0f;
    Start();
    std::vector<int32_t> sequence;
    for (int32_t pass = 0; pass < 12; ++pass) {
        // The index is noted before entering, because the passage moves the current gate on.
        sequence.push_back(CurrentIndex());
        Enter(CurrentIndex(), 0);
        // Passed: red and shown; current green; three yellow ahead; the
        // remaining one red.
        const int32_t passed = sequence.back();
        EXPECT_EQ(m_gates[size_t(passed)]->GetPlayerColor(0), Color(g_clGateRedColor));
        EXPECT_EQ(m_gates[size_t(passed)]->GetPlayerMarkerState(0), kMarkerShown);
        EXPECT_EQ(m_gates[size_t(CurrentIndex())]->GetPlayerColor(0), Color(g_clGateGreenColor));
        for (int32_t k = 1; k <= 3; ++k) {
            // The sum can run past the last gate, so GateOfOrder has to wrap: with six gates,
            // position 5 and k = 3 ask for 8, which is entry 2.
            const BaseEntity* ahead = m_rules->GateOfOrder(m_rules->m_current + k);
            EXPECT_EQ(CheckpointGate::Cast(const_cast<BaseEntity*>(ahead))->GetPlayerColor(0),
                      Color(g_clGateYellowColor));
        }
    }
    // The second lap must repeat the first gate for gate, so the order is kept at the wrap and not
    // shuffled again.
    for (size_t i = 0; i + 6 < sequence.size(); ++i) EXPECT_EQ(sequence[i], sequence[i + 6]) << i;
    std::vector<int32_t> first(sequence.begin(), sequence.begin() + 6);
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_FLOAT_EQ(Score(0), 12.0f);
}

TEST_F(JamboreeRulesTest, OnlyTheCurrentGateScoresAndEverybodyIsSentOn) {
    MakeRow(4);
    Seat(0, Vec3{});
    Seat(1, Vec3{});
    Seat(8, Vec3{});
    Start();
    FixOrder(1);
    // Gate 2 is the next one, not the current one: entering it early gives no point and no event.
    Enter(2, 0);
    EXPECT_FLOAT_EQ(Score(0), 0.0f);
    EXPECT_TRUE(Events().empty());
    Enter(1, 1);
    EXPECT_FLOAT_EQ(Score(1), 1.0f);
    EXPECT_EQ(Events(), (std::vector<std::string>{"23 1 0"}));
    EXPECT_EQ(CurrentIndex(), 2);
    // Racer 0 did not pass the gate but is sent on as well, as is the bot in slot 8.
    EXPECT_EQ(GpsIndex(0), 2);
    EXPECT_EQ(GpsIndex(1), 2);
    EXPECT_EQ(PursuitIndex(8), 2);
    EXPECT_FLOAT_EQ(m_rules->m_lastPlanning, GetGameTimer().GetGameTime());
    // Tab always answers the current gate.
    m_rules->SetGpsTarget(m_gates[0], 0);
    m_rules->OnTab(0, 1);
    EXPECT_EQ(GpsIndex(0), 2);
}

// The first passage brings the score to 1 of 2, the second reaches the limit. That last one still
// moves the order on, but shows no event and paints the new current gate red instead of green.
TEST_F(JamboreeRulesTest, TheLimitTurnsTheNextGateRedAndFinishes) {
    MakeRow(3);
    Seat(0, Vec3{});
    m_rules->m_scoreLimit = 2.0f;
    Start();
    FixOrder(0);
    Enter(0, 0);
    EXPECT_EQ(m_rules->CurrentStateId(), kRulesStateActive);
    m_log->Clear();
    Enter(1, 0);
    EXPECT_EQ(m_rules->CurrentStateId(), kRulesStateFinish);
    EXPECT_TRUE(Events().empty());
    // The gate that became current turns red; the ones ahead stay yellow.
    EXPECT_EQ(CurrentIndex(), 2);
    EXPECT_EQ(m_gates[2]->GetPlayerColor(0), Color(g_clGateRedColor));
    // Gate 0 lies ahead again because the order of three wraps after gate 2.
    EXPECT_EQ(m_gates[0]->GetPlayerColor(0), Color(g_clGateYellowColor));
}

TEST_F(JamboreeRulesTest, BotsTakeTheNextGateOnlyWhenAllowedAndFewerRivalsAreCloser) {
    // Current gate 0 at the origin, the next 100 along x.
    MakeRow(4);
    Seat(0, Vec3{});
    Seat(1, Vec3{0.0f, 0.0f, 10.0f});
    Seat(8, Vec3{60.0f, 0.0f, 0.0f});
    Seat(9, Vec3{-50.0f, 0.0f, 0.0f});
    Start();
    FixOrder(0);
    struct Case {
        const char* useNext;
        int32_t bot8, bot9;
    };
    // Bot 8 at x = 60 has both players and bot 9 closer to gate 0, but nobody closer to gate 1,
    // which is 40 away, so it takes gate 1 when allowed. Bot 9 at x = -50 has two rivals closer to
    // gate 0 and three closer to gate 1, so it stays with the current gate.
    const Case cases[] = {{"0", 0, 0}, {"1", 1, 0}};
    for (const Case& c : cases) {
        g_svJamboreeUseNextCheckpoint.SetFromString(c.useNext);
        m_rules->PlanBots(-1);
        EXPECT_EQ(PursuitIndex(8), c.bot8) << c.useNext;
        EXPECT_EQ(PursuitIndex(9), c.bot9) << c.useNext;
    }
    // Without the setting the bots keep their goal; with it all are planned
    // again after six seconds.
    for (const Case& c : cases) {
        // Planning with the setting off first puts both bots back on gate 0, so a bot found on
        // gate 1 later must have been planned again by the frame.
        g_svJamboreeUseNextCheckpoint.SetFromString("0");
        m_rules->PlanBots(-1);
        for (int32_t bot : {8, 9}) m_rules->GetRacerVehicle(bot)->m_ai.hasPath = true;
        g_svJamboreeUseNextCheckpoint.SetFromString(c.useNext);
        const float planned = m_rules->m_lastPlanning;
        Frame(6.5f);
        // The stamp moves only in the case with the setting on.
        EXPECT_EQ(m_rules->m_lastPlanning > planned, c.useNext[0] == '1') << c.useNext;
        EXPECT_EQ(PursuitIndex(8), c.bot8) << c.useNext;
    }
}

TEST_F(JamboreeRulesTest, EveryRacerOfTheBotSlotsIsKeptGoing) {
    MakeRow(3);
    Start();
    Vehicle* truck = Seat(10, Vec3{});
    Slot(10).m_bot = false; // the upkeep looks at the slot, not the mark
    // Beyond the stuck time a bot is allowed, so the next frame must ask for a respawn.
    truck->m_ai.stuckTime = 11.0f;
    Frame(0.1f);
    EXPECT_EQ(Respawned(), std::vector<int32_t>{10});
    // The noted respawns pile up until cleared, and the second frame has to be judged alone.
    Respawned().clear();
    truck->m_ai.stuckTime = 0.0f;
    Frame(0.1f);
    EXPECT_TRUE(Respawned().empty());
    // The frame without a respawn leaves the truck heading for the current gate.
    EXPECT_EQ(truck->GetPursuitTarget(), m_rules->CurrentGate());
}

TEST_F(JamboreeRulesTest, TheHandicapFollowsThePlayersScoreAndLead) {
    MakeRow(3);
    Seat(0, Vec3{});
    Vehicle* bot = Seat(8, Vec3{});
    struct Case {
        float limit, player, botScore, slotHandicap, factor;
    };
    // The base falls from 1 at no score to 0.85 when the player reaches the limit, so 4 of 10
    // gives 1 - 0.15 * 0.4 = 0.94. The lead adds or takes at most 0.2, and the sum is multiplied
    // by the slot's handicap: 1.14 * 3 = 3.42 is cut to 2, and 1.14 * 0.1 = 0.114 is raised to
    // 0.5.
    const Case cases[] = {
        {10.0f, 4.0f, 0.0f, 1.0f, 1.14f},   // base 0.94, lead +0.2
        {10.0f, 0.0f, 10.0f, 1.0f, 0.8f},   // lead clamped to -0.2
        {10.0f, 10.0f, 10.0f, 1.0f, 0.85f}, // at the limit
        {10.0f, 4.0f, 0.0f, 3.0f, 2.0f},    // clamped up
        {10.0f, 4.0f, 0.0f, 0.1f, 0.5f},    // clamped down
        {0.0f, 4.0f, 0.0f, 1.0f, 1.0f},     // no limit: neither term
    };
    for (const Case& c : cases) {
        m_rules->m_scoreLimit = c.limit;
        Slot(0).m_score = c.player;
        Slot(8).m_score = c.botScore;
        Slot(8).m_handicap = c.slotHandicap;
        m_rules->UpdateBotHandicap();
        // The factor is a result of several float steps, so it is compared with a small tolerance.
        EXPECT_NEAR(bot->m_handicap, c.factor, 1e-5f) << c.player << " " << c.botScore;
    }
}

TEST_F(JamboreeRulesTest, TheLoadNeedsThreeGates) {
    m_rules->m_gameplayType = kGameplayJamboree;
    // The gates are placed without MakeGates, so the list is empty and Postload has to find them
    // in the level itself.
    Place(m_gateDef.get(), "Checkpoint00", Vec3{});
    Place(m_gateDef.get(), "Checkpoint01", Vec3{100.0f, 0.0f, 0.0f});
    EXPECT_FALSE(m_rules->Postload());
    EXPECT_TRUE(m_log->Contains("Not enough Checkpoints found on map (founded only 2)"));
    Place(m_gateDef.get(), "Checkpoint02", Vec3{200.0f, 0.0f, 0.0f});
    // The same rules load once the third gate is there, so the refusal before it is not final.
    EXPECT_TRUE(m_rules->Postload());
}

} // namespace
} // namespace kyv::ai
