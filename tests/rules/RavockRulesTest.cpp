// The Ravock rules over a small level of tag points: the start infecting
// everybody, collisions passing the infection on, the healthy racers' score,
// the cure and its end of the game, the GPS targets, the bots and the
// network block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Cvar.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"
#include "rules/GameplayRules_Ravock.h"
#include "rules/RulesFactory.h"
#include "tests/rules/CombatRulesSupport.h"
#include "tests/support/ScriptEval.h"
#include "world/script/ScriptNatives.h"

namespace kyv::ai {
namespace {

using combattest::CombatFixture;
using kyvNet::BitStream;
using kyvNet::BitStreamDelta;

class RavockRulesTest : public CombatFixture<GameplayRules_Ravock> {
protected:
    void SetUp() override {
        CombatFixture::SetUp();
        m_rules->m_gameplayType = kGameplayRavock;
    }
    // The set-up and the Active state's first stage (everybody infected,
    // the first cure).
    void StartGame(int32_t points) {
        MakePoints(points);
        ASSERT_TRUE(m_rules->Postload());
        ASSERT_TRUE(m_rules->EnterState(kRulesStateActive));
        m_rules->m_stateThread.Update();
        ASSERT_TRUE(m_rules->IsActiveState());
        m_log->Clear();
    }
    void SetInfected(std::initializer_list<int32_t> infected) {
        for (uint8_t& byte : m_rules->m_infected) byte = 0;
        for (int32_t r : infected) m_rules->m_infected[r] = 1;
    }
};

TEST_F(RavockRulesTest, SetUpNeedsASpawnPoint) {
    EXPECT_FALSE(m_rules->Postload());
    EXPECT_TRUE(m_log->Contains("Not found 'BonusSpawnPoints' on map"));
    MakePoints(2);
    ASSERT_TRUE(m_rules->Postload());
    EXPECT_EQ(m_rules->m_spawnPointCount, 2);
    EXPECT_FLOAT_EQ(m_rules->m_spawnHeight, 152.0f);
}

TEST_F(RavockRulesTest, TheStartInfectsEverybodyAndDropsACure) {
    Seat(0, Vec3{});
    Seat(1, Vec3{10.0f, 0.0f, 0.0f});
    StartGame(1);
    for (int32_t r = 0; r < kRacerCount; ++r) EXPECT_TRUE(m_rules->IsRacerInfected(r)) << r;
    EXPECT_EQ(m_rules->CountInfected(), 2);
    BaseEntity* cure = m_rules->LiveCure();
    ASSERT_NE(cure, nullptr);
    EXPECT_FLOAT_EQ(cure->GetWorldPosition().y, m_rules->m_spawnHeight);
    EXPECT_EQ(m_rules->GetGpsTarget(0), cure);
    EXPECT_EQ(m_rules->GetGpsTarget(1), cure);
    // A racer joining the running game starts infected.
    m_log->Clear();
    Seat(2, Vec3{});
    EXPECT_TRUE(m_rules->IsRacerInfected(2));
    EXPECT_EQ(Events(), (std::vector<std::string>{"15 2"}));
    // One leaving is forgotten.
    m_rules->OnRemoveRacer(2);
    EXPECT_FALSE(m_rules->IsRacerInfected(2));
}

TEST_F(RavockRulesTest, CollisionsPassTheInfectionFromCarrierToHealthy) {
    Vehicle* a = Seat(0, Vec3{});
    Vehicle* b = Seat(1, Vec3{});
    Vehicle* c = Seat(2, Vec3{});
    StartGame(1);
    m_rules->m_infectionScore = 3.0f;
    struct Case {
        const char* what;
        std::vector<int32_t> infected;
        Vehicle* first;
        Vehicle* second;
        std::vector<std::string> events;
        float scoreA, scoreB;
    };
    const Case cases[] = {
        {"two infected", {0, 1}, a, b, {}, 0.0f, 0.0f},
        {"two healthy", {}, a, b, {}, 0.0f, 0.0f},
        {"a infects b", {0}, a, b, {"15 1"}, 3.0f, 0.0f},
        {"b hit by infected a", {0}, b, a, {"15 1"}, 6.0f, 0.0f},
        {"healthy a hits infected b", {1}, a, b, {"15 0"}, 6.0f, 3.0f},
    };
    for (const Case& k : cases) {
        SetInfected({});
        for (int32_t r : k.infected) m_rules->m_infected[r] = 1;
        m_log->Clear();
        m_rules->OnVehiclesCollide(k.first, k.second);
        EXPECT_EQ(Events(), k.events) << k.what;
        EXPECT_FLOAT_EQ(Score(0), k.scoreA) << k.what;
        EXPECT_FLOAT_EQ(Score(1), k.scoreB) << k.what;
        // The carrier keeps the infection.
        for (int32_t r : k.infected) EXPECT_TRUE(m_rules->IsRacerInfected(r)) << k.what;
    }
    EXPECT_FALSE(m_rules->IsRacerInfected(2));
    // The score limit reached by an infection finishes the game.
    SetInfected({2});
    m_rules->m_scoreLimit = 3.0f;
    m_rules->OnVehiclesCollide(c, a);
    EXPECT_TRUE(m_rules->IsRacerInfected(0));
    EXPECT_EQ(m_rules->CurrentStateId(), kRulesStateFinish);
}

TEST_F(RavockRulesTest, HealthyRacersEarnPerInfectedRacerEverySecond) {
    Seat(0, Vec3{});
    Seat(1, Vec3{});
    Seat(2, Vec3{});
    Seat(3, Vec3{});
    StartGame(1);
    m_rules->m_healthyScorePerSecond = 2.0f;
    struct Case {
        std::vector<int32_t> infected;
        float healthyGain;
    };
    // Everybody infected: nobody earns; two of four: 2 x 2 per second.
    const Case cases[] = {{{0, 1, 2, 3}, 0.0f}, {{2, 3}, 4.0f}, {{3}, 2.0f}};
    for (const Case& c : cases) {
        SetInfected({});
        for (int32_t r : c.infected) m_rules->m_infected[r] = 1;
        float before[4];
        for (int32_t r = 0; r < 4; ++r) before[r] = Score(r);
        Frame(1.0f);
        for (int32_t r = 0; r < 4; ++r) {
            const bool sick = m_rules->IsRacerInfected(r);
            EXPECT_NEAR(Score(r) - before[r], sick ? 0.0f : c.healthyGain, 1e-4f) << r;
        }
    }
    // The limit reached by the healthy score finishes the game.
    m_rules->m_scoreLimit = Score(0) + 1.0f;
    Frame(1.0f);
    EXPECT_EQ(m_rules->CurrentStateId(), kRulesStateFinish);
}

TEST_F(RavockRulesTest, TheCureHealsScoresAndEndsTheGameWhenNobodyIsLeftInfected) {
    Vehicle* a = Seat(0, Vec3{});
    Vehicle* b = Seat(1, Vec3{});
    Seat(2, Vec3{});
    StartGame(2);
    m_rules->m_cureScore = 5.0f;
    // Not the live cure: the bonus's own handling; no racer: refused.
    BaseEntity* other = Place("FallingBonus", nullptr, Vec3{});
    EXPECT_TRUE(m_rules->OnTouchBonus(a, other));
    BaseEntity* stray = Place("truck", nullptr, Vec3{});
    EXPECT_FALSE(m_rules->OnTouchBonus(stray, m_rules->LiveCure()));
    // Three infected: cured a, two of three still infected (above half):
    // another cure drops.
    m_log->Clear();
    ASSERT_TRUE(m_rules->OnTouchBonus(a, m_rules->LiveCure()));
    EXPECT_EQ(Events(), (std::vector<std::string>{"14 0", "16 0"}));
    EXPECT_FALSE(m_rules->IsRacerInfected(0));
    EXPECT_FLOAT_EQ(Score(0), 5.0f);
    ASSERT_NE(m_rules->LiveCure(), nullptr);
    // A healthy racer taking the cure still earns its score; one infected
    // left of three (not above half): no new cure.
    m_rules->m_infected[1] = 0;
    ASSERT_TRUE(m_rules->OnTouchBonus(a, m_rules->LiveCure()));
    EXPECT_FLOAT_EQ(Score(0), 10.0f);
    EXPECT_EQ(m_rules->LiveCure(), nullptr);
    EXPECT_EQ(m_rules->CurrentStateId(), kRulesStateActive);
    // No immunity: a cured racer is infected again by the next contact.
    m_rules->OnVehiclesCollide(a, m_rules->GetRacerVehicle(2));
    EXPECT_TRUE(m_rules->IsRacerInfected(0));
    // The update drops a cure again while more than half are infected.
    Frame(0.1f);
    ASSERT_NE(m_rules->LiveCure(), nullptr);
    // Taking the cure when nobody else is infected ends the game below the
    // limit.
    SetInfected({1});
    ASSERT_TRUE(m_rules->OnTouchBonus(b, m_rules->LiveCure()));
    EXPECT_LT(Score(1), m_rules->m_scoreLimit);
    EXPECT_EQ(m_rules->CurrentStateId(), kRulesStateFinish);
    // Outside the running game the cure is refused.
    EXPECT_FALSE(m_rules->OnTouchBonus(a, other));
}

TEST_F(RavockRulesTest, ACureThatCannotSpawnStopsTheRules) {
    SetSettings("{ bonus_def_name = 'NotABonus' }");
    Seat(0, Vec3{});
    MakePoints(1);
    ASSERT_TRUE(m_rules->Postload());
    ASSERT_TRUE(m_rules->EnterState(kRulesStateActive));
    m_rules->m_stateThread.Update();
    EXPECT_TRUE(m_log->Contains("Can't spawn bonus from def 'NotABonus'"));
    EXPECT_EQ(m_rules->m_stateId, uint32_t(kRulesStateNone));
}

TEST_F(RavockRulesTest, GpsTargetsAndTabAlternateBetweenTheCureAndTheOppositeSide) {
    Vehicle* a = Seat(0, Vec3{});
    Vehicle* b = Seat(1, Vec3{50.0f, 0.0f, 0.0f});
    Vehicle* c = Seat(2, Vec3{20.0f, 0.0f, 0.0f});
    Vehicle* d = Seat(3, Vec3{90.0f, 0.0f, 0.0f});
    StartGame(1);
    BaseEntity* cure = m_rules->LiveCure();
    ASSERT_NE(cure, nullptr);
    // Infected with a cure: Tab alternates the cure and the nearest healthy.
    SetInfected({0, 1});
    m_rules->SetGpsTarget(cure, 0);
    m_rules->OnTab(0, 0);
    EXPECT_EQ(m_rules->GetGpsTarget(0), c);
    m_rules->OnTab(0, 0);
    EXPECT_EQ(m_rules->GetGpsTarget(0), cure);
    // Healthy: through the infected racers, either way round.
    struct Case {
        Vehicle* from;
        int32_t backwards;
        Vehicle* to;
    };
    const Case cases[] = {{a, 0, b}, {b, 0, a}, {b, 1, a}, {nullptr, 0, a}};
    for (const Case& k : cases) {
        m_rules->SetGpsTarget(k.from, 2);
        m_rules->OnTab(2, k.backwards);
        EXPECT_EQ(m_rules->GetGpsTarget(2), k.to);
    }
    // Refresh: a healthy racer keeps an infected target, drops a healthy one.
    m_rules->SetGpsTarget(b, 2);
    m_rules->SetGpsTarget(d, 3);
    m_rules->RefreshGpsTargets();
    EXPECT_EQ(m_rules->GetGpsTarget(2), b);
    EXPECT_EQ(m_rules->GetGpsTarget(3), b);
    EXPECT_EQ(m_rules->GetGpsTarget(0), cure);
    // Racers outside 0..7 have no GPS target to move.
    m_rules->OnTab(12, 0);
    m_rules->OnTab(-1, 0);
}

TEST_F(RavockRulesTest, AnInfectedBotWithNoScoresChasesTheNearestHealthyRacer) {
    Vehicle* healthy = Seat(0, Vec3{60.0f, 0.0f, 0.0f});
    Vehicle* bot = Seat(9, Vec3{});
    StartGame(1);
    ASSERT_NE(m_rules->LiveCure(), nullptr);
    m_rules->m_cureScore = 0.0f;
    m_rules->m_infectionScore = 0.0f;
    SetInfected({9});
    Frame(0.1f);
    EXPECT_EQ(m_rules->m_botState[9], kRavockBotChase);
    EXPECT_EQ(bot->GetPursuitTarget(), healthy);
    const float wait = m_rules->m_botDecisionTime[9] - GetGameTimer().GetGameTime();
    EXPECT_GE(wait, 5.0f);
    EXPECT_LE(wait, 10.0f);
    // With a cure worth more than the chase: the cure.
    m_rules->m_cureScore = 100.0f;
    m_rules->m_botState[9] = kRavockBotChoose;
    Frame(0.1f);
    EXPECT_EQ(m_rules->m_botState[9], kRavockBotCure);
    EXPECT_EQ(bot->GetPursuitTarget(), m_rules->LiveCure());
    // A healthy bot flees for 4..6 s.
    SetInfected({0});
    m_rules->m_botState[9] = kRavockBotChoose;
    Frame(0.1f);
    EXPECT_EQ(m_rules->m_botState[9], kRavockBotFlee);
    const float flee = m_rules->m_botDecisionTime[9] - GetGameTimer().GetGameTime();
    EXPECT_GE(flee, 4.0f);
    EXPECT_LE(flee, 6.0f);
    // Stuck: back to choosing and respawned.
    bot->m_ai.stuckTime = 11.0f;
    Respawned().clear();
    Frame(0.1f);
    EXPECT_EQ(Respawned(), std::vector<int32_t>{9});
    EXPECT_EQ(m_rules->m_botState[9], kRavockBotChoose);
}

TEST_F(RavockRulesTest, TheNetworkBlockCarriesWhoIsInfected) {
    Seat(0, Vec3{});
    GameplayRules_Ravock server, client;
    server.m_gameplayType = client.m_gameplayType = kGameplayRavock;
    server.m_stateId = kRulesStateActive;
    server.m_infected[0] = server.m_infected[15] = 1;
    Slot(0).m_score = 7.0f;
    BitStream full, message;
    BitStreamDelta writer(nullptr, &full, &message, nullptr);
    server.WriteNetState(writer);
    const uint32_t bytes = uint32_t(message.GetLength() + 7) / 8;
    {
        BitStream received(message.GetData(), bytes);
        BitStream clientFull;
        BitStreamDelta reader(nullptr, &clientFull, nullptr, &received);
        client.ReadNetState(reader);
        ASSERT_FALSE(reader.IsFailed());
    }
    EXPECT_EQ(client.m_stateId, uint32_t(kRulesStateActive));
    for (int32_t r = 0; r < kRacerCount; ++r) EXPECT_EQ(client.IsRacerInfected(r), r == 0 || r == 15) << r;
    // A block cut in the mask is dropped whole.
    GameplayRules_Ravock cut;
    cut.m_gameplayType = kGameplayRavock;
    Slot(0).m_score = 0.0f;
    BitStream received(message.GetData(), bytes - 1);
    BitStream clientFull;
    BitStreamDelta reader(nullptr, &clientFull, nullptr, &received);
    cut.ReadNetState(reader);
    EXPECT_TRUE(reader.IsFailed());
    EXPECT_EQ(cut.m_stateId, uint32_t(kRulesStateNone));
    EXPECT_FLOAT_EQ(Score(0), 0.0f);
    EXPECT_FALSE(cut.IsRacerInfected(0));
    // A base part the base refuses (an unknown state) drops the mask too.
    server.m_stateId = 7;
    BitStream full2, message2;
    BitStreamDelta writer2(nullptr, &full2, &message2, nullptr);
    server.WriteNetState(writer2);
    BitStream received2(message2.GetData(), uint32_t(message2.GetLength() + 7) / 8);
    BitStream clientFull2;
    BitStreamDelta reader2(nullptr, &clientFull2, nullptr, &received2);
    cut.ReadNetState(reader2);
    EXPECT_FALSE(reader2.IsFailed());
    EXPECT_EQ(cut.m_stateId, uint32_t(kRulesStateNone));
    EXPECT_FALSE(cut.IsRacerInfected(0));
}

TEST_F(RavockRulesTest, TheScriptsAskTheRulesWhetherAVehicleIsInfected) {
    GameScriptNatives::Register();
    m_logic.SetLocalSlot(0);
    Seat(0, Vec3{});
    struct Case {
        uint8_t infected;
        const char* answer;
    };
    const Case cases[] = {{1, "true"}, {0, "false"}};
    for (const Case& c : cases) {
        m_rules->m_infected[0] = c.infected;
        EXPECT_EQ(test::EvalScript(GetScriptServer(), "IsRacerVehicleInfected(GetLocalPlayerVehicle())"), c.answer);
    }
}

TEST_F(RavockRulesTest, TheFactoryMakesTheModeWithItsLimitAndScores) {
    const std::string savedLimit = g_svMaxScoreRavock.GetString();
    const int32_t savedMode = g_svGameMode.GetInt();
    ASSERT_TRUE(g_svMaxScoreRavock.SetFromString("90"));
    g_svGameMode.SetInt(kGameplayRavock);
    ASSERT_TRUE(GetScriptServer().ExecuteString(
        "GameplayDef = { [4] = { score_no_infection_sps = 1.5, score_infection = 4, score_disinfection = 0/0 } }",
        "t"));
    ASSERT_TRUE(CreateGameplayRulesForLevel("canyon", false));
    auto* rules = dynamic_cast<GameplayRules_Ravock*>(GetGameplayRules());
    ASSERT_NE(rules, nullptr);
    m_rules = rules;
    EXPECT_FLOAT_EQ(rules->GetMaxScore(), 90.0f);
    EXPECT_FLOAT_EQ(rules->m_healthyScorePerSecond, 1.5f);
    EXPECT_FLOAT_EQ(rules->m_infectionScore, 4.0f);
    EXPECT_FLOAT_EQ(rules->m_cureScore, 0.0f);
    g_svMaxScoreRavock.SetFromString(savedLimit.c_str());
    g_svGameMode.SetInt(savedMode);
}

} // namespace
} // namespace kyv::ai
