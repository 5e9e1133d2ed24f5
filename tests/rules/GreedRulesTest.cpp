// The Greed rules over a small level of tag points: dropping the six bonuses
// at the spawn points, the respawn delay, collecting, the bots' choice, the
// GPS cycling, the gold digger award and the score limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/Cvar.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "rules/Bonus.h"
#include "rules/CheckPoint.h"
#include "rules/GameplayRules_Greed.h"
#include "rules/RulesFactory.h"
#include "rules/RulesStatistics.h"
#include "script/ScriptServer.h"
#include "tests/rules/RecordingNetSession.h"
#include "tests/rules/RulesFixtureSupport.h"
#include "tests/world/EntityTestSupport.h"
#include "world/entity/GameClasses.h"
#include "world/entity/TagPoint.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {
namespace {

using entitytest::ContainerFixture;

// The three bonus kinds share one class, so a test can tell them apart only by definition name.
// NotABonus is a valid definition of a class that is no bonus, used to make the first drop fail.
constexpr char kGreedDefs[] = R"(
Def = {
  truck = { class = 'Vehicle' },
  TagPoint = { class = 'TagPoint' },
  GoldBonus = { class = 'PhysBonus' },
  SilverBonus = { class = 'PhysBonus' },
  BronzeBonus = { class = 'PhysBonus' },
  NotABonus = { class = 'BaseEntity' },
}
)";

// Greed rules that note the respawns they are asked for.
using NotingGreed = rulestest::NotingRespawns<GameplayRules_Greed>;

// Runs real Greed rules against a scripted level. Tests place spawn points, let the Active state
// drop the bonuses, then touch bonuses or advance time and read back slots, scores, targets and
// logged events. The base fixture supplies the points, the seats and the log.
class GreedRulesTest : public rulestest::RulesFixture {
protected:
    // The order matters: the bonus classes and the script server must be ready before the
    // definitions naming them load. The fatal-failure wrappers stop the set-up at the first broken
    // step instead of running on with half a level.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SetUpClasses());
        ASSERT_TRUE(InstallBonusClasses());
        ASSERT_NO_FATAL_FAILURE(StartScripts());
        LoadDefs(kGreedDefs);
        SetGameLogic(&m_logic);
        auto rules = std::make_unique<NotingGreed>();
        // The plain pointer is taken before the move below, which hands the rules over and leaves
        // the local unique_ptr empty.
        m_rules = rules.get();
        m_rules->m_gameplayType = kGameplayGreed;
        SetCurrentRules(std::move(rules));
        GetGameTimer().SetGameTime(100.0f);
        // A fixed seed repeats the same random sequence in each run, so a failing drop can be
        // reproduced.
        SRand(11);
    }
    Vehicle* Seat(int32_t slot, const Vec3& at) { return SeatIn(slot, Place("truck", nullptr, at)); }
    // The set-up, then the Active state's first stage (the first drop).
    void StartGame(int32_t points = 6) {
        // The points have to exist before Postload, which counts them and fails with fewer than
        // six.
        MakePoints(points);
        ASSERT_TRUE(m_rules->Postload());
        ASSERT_TRUE(m_rules->EnterState(kRulesStateActive));
        // The state's thread is stepped by hand here; this step makes the first drop, so
        // BonusOfSlot has something to return afterwards.
        m_rules->m_stateThread.Update();
        ASSERT_TRUE(m_rules->IsActiveState());
        m_log->Clear();
    }
    void Frame(float delta) { RunFrame(*m_rules, delta); }
    // The spawn point (index) a slot's bonus dropped at, by its x.
    int32_t PointOf(int32_t slot) {
        BaseEntity* bonus = m_rules->BonusOfSlot(slot);
        // Adding 0.5 before the cast rounds to the nearest point, so a small float error does no
        // harm: x = 299.9 gives 3.499 and so 3. An empty slot gives -1.
        return bonus == nullptr ? -1 : int32_t(bonus->GetWorldPosition().x / 100.0f + 0.5f);
    }
    std::vector<std::string> Events() const { return LoggedEvents(false); }
    GameplayRules_Greed* m_rules = nullptr;
};

// Each case puts one bot in a state and runs a single short frame. Air time of 5.5 or stuck time
// of 10.5 asks for a respawn, 4 and 9 do not, and a respawn delay still running holds the request
// back.
TEST_F(GreedRulesTest, StuckBotsRespawnAndIdleBotsChooseEveryFrame) {
    StartGame();
    auto& noted = static_cast<NotingGreed*>(m_rules)->m_respawned;
    struct Case {
        float airTime;
        float stuckTime;
        float respawnDelay;
        bool respawned;
    };
    const Case cases[] = {{5.5f, 0.0f, 0.0f, true},
                          {0.0f, 10.5f, 0.0f, true},
                          {0.0f, 10.5f, 1.0f, false},
                          {4.0f, 9.0f, 0.0f, false}};
    Vehicle* bot = Seat(9, Vec3{});
    for (const Case& c : cases) {
        noted.clear();
        // Dropping the goal first means that a goal found after the frame was chosen in that frame
        // and is not left from the case before.
        bot->PursuitEntity(nullptr);
        bot->m_airTime = c.airTime;
        bot->m_ai.stuckTime = c.stuckTime;
        m_rules->m_respawnDelay[9] = c.respawnDelay;
        Frame(0.1f);
        EXPECT_EQ(noted, c.respawned ? std::vector<int32_t>{9} : std::vector<int32_t>{})
            << c.airTime << " " << c.stuckTime;
        // A bot neither respawned nor waiting has a bonus to go for.
        if (!c.respawned && c.respawnDelay == 0.0f) {
            // Only the last case gets here, as the first two respawn and the third is still
            // waiting. Slot 0 holds the gold bonus.
            EXPECT_EQ(m_rules->SlotOfBonus(bot->GetPursuitTarget()), 0);
        }
    }
    // A bot joining the running game chooses at once; every bot again after
    // six seconds.
    Vehicle* late = Seat(10, Vec3{});
    // No frame has run since the seating, so the choice was made while the bot joined.
    EXPECT_EQ(m_rules->SlotOfBonus(late->GetPursuitTarget()), 0);
    // The time is kept because a full planning shows only as a later stamp; the 6.5 second frame
    // passes the six second interval in one go.
    const float planned = m_rules->m_lastFullPlanning;
    Frame(6.5f);
    EXPECT_GT(m_rules->m_lastFullPlanning, planned);
}

// Postload is tried twice on the same rules: it must refuse five points with a message giving the
// number found, then accept the level once a sixth is there. The failed try must leave nothing
// behind that spoils the second.
TEST_F(GreedRulesTest, SetUpNeedsSixPointsAndRaisesTheDropHeightByTheHighest) {
    MakePoints(5);
    EXPECT_FALSE(m_rules->Postload());
    EXPECT_TRUE(
        m_log->Contains("Not enough 'BonusSpawnPoints' found on map (need at least 6 and found only 5)"));
    // The call adds to the five points already placed, so the count becomes six and not one.
    MakePoints(1); // a sixth point (at the first's place: the names repeat)
    ASSERT_TRUE(m_rules->Postload());
    EXPECT_EQ(m_rules->m_spawnPointCount, 6);
    EXPECT_FLOAT_EQ(m_rules->m_spawnHeight, 150.0f + 8.0f);
}

// Thirty rounds over six slots take each bonus five times. Each time the bonus must come back at a
// point other than the one it was taken from, even though there are no more points than bonuses.
TEST_F(GreedRulesTest, SixPointsDropSixBonusesNeverTwiceAtTheirOwnLastPoint) {
    StartGame(6);
    for (int32_t k = 0; k < kGreedBonusCount; ++k) {
        BaseEntity* bonus = m_rules->BonusOfSlot(k);
        ASSERT_NE(bonus, nullptr);
        EXPECT_FLOAT_EQ(bonus->GetWorldPosition().y, m_rules->m_spawnHeight);
        // The slots have fixed kinds: 0 is gold, 1 and 2 are silver, 3 to 5 are bronze. Other
        // tests rely on this when they name a slot.
        EXPECT_STREQ(bonus->GetDefName(), k == 0 ? "GoldBonus" : k < 3 ? "SilverBonus" : "BronzeBonus");
    }
    // The first drop announces nothing.
    EXPECT_TRUE(Events().empty());
    Vehicle* truck = Seat(0, Vec3{});
    for (int32_t round = 0; round < 30; ++round) {
        const int32_t slot = round % kGreedBonusCount;
        // The point must be read before the touch, as a collected bonus leaves its slot empty and
        // PointOf would give -1.
        const int32_t before = PointOf(slot);
        ASSERT_TRUE(m_rules->OnTouchBonus(truck, m_rules->BonusOfSlot(slot)));
        // Without the reset the takes would add up over the rounds, and reaching the score limit
        // ends the game, after which touches are refused.
        m_logic.GetPlayers().GetSlot(0).m_score = 0.0f;
        // One frame just longer than the delay is enough to bring the bonus back.
        Frame(m_rules->m_bonusRespawnDelay + 0.1f);
        ASSERT_NE(m_rules->BonusOfSlot(slot), nullptr);
        EXPECT_NE(PointOf(slot), before);
    }
}

// The set drops repeated points, so six entries for six bonuses mean that no two of them share a
// point.
TEST_F(GreedRulesTest, WithSevenPointsNoBonusDropsWhereAnyDroppedLast) {
    StartGame(7);
    std::set<int32_t> points;
    for (int32_t k = 0; k < kGreedBonusCount; ++k) points.insert(PointOf(k));
    EXPECT_EQ(points.size(), size_t(kGreedBonusCount));
}

// Each slot keeps its own time. Slot 3 is taken at 0 and due at 5, slot 4 is taken at 4 and due at
// 9. At 5.5 only slot 3 may be back; a single shared timer restarted by the second take would
// still keep it away.
TEST_F(GreedRulesTest, ACollectedBonusWaitsForItsDelayEvenWhenAnotherIsCollected) {
    StartGame();
    Vehicle* truck = Seat(0, Vec3{});
    m_rules->m_bonusRespawnDelay = 5.0f;
    ASSERT_TRUE(m_rules->OnTouchBonus(truck, m_rules->BonusOfSlot(3)));
    EXPECT_EQ(m_rules->BonusOfSlot(3), nullptr);
    Frame(4.0f);
    ASSERT_TRUE(m_rules->OnTouchBonus(truck, m_rules->BonusOfSlot(4)));
    EXPECT_EQ(m_rules->BonusOfSlot(3), nullptr);
    // Clearing here removes the events of the two takes, so the one event expected below belongs
    // to the one bonus that came back.
    m_log->Clear();
    Frame(1.5f);
    EXPECT_NE(m_rules->BonusOfSlot(3), nullptr);
    EXPECT_EQ(m_rules->BonusOfSlot(4), nullptr);
    EXPECT_EQ(Events(), (std::vector<std::string>{"35 16"}));
}

// The cases build on each other: the scores are running totals, 10 for gold, then 6 more for
// silver and 4 more for bronze. The gold count stays at 1 because the later takes are not gold.
TEST_F(GreedRulesTest, CollectingScoresByKind) {
    StartGame();
    Vehicle* truck = Seat(0, Vec3{});
    struct Case {
        int32_t slot;
        float score;
        const char* pickup;
        int32_t gold;
    };
    const Case cases[] = {{0, 10.0f, "40 0", 1}, {1, 16.0f, "39 0", 1}, {5, 20.0f, "38 0", 1}};
    for (const Case& c : cases) {
        m_log->Clear();
        ASSERT_TRUE(m_rules->OnTouchBonus(truck, m_rules->BonusOfSlot(c.slot)));
        EXPECT_FLOAT_EQ(Score(0), c.score);
        EXPECT_EQ(m_rules->m_goldCount[0], c.gold);
        const std::vector<std::string> events = Events();
        // Further events may follow, so only the first two are checked: the one for the kind of
        // bonus, then one that is the same for each kind.
        ASSERT_GE(events.size(), size_t(2));
        EXPECT_EQ(events[0], c.pickup);
        EXPECT_EQ(events[1], "14 0");
    }
    // Not one of the six: the bonus's own handling; no racer: refused.
    BaseEntity* other = Place("GoldBonus", nullptr, Vec3{});
    EXPECT_TRUE(m_rules->OnTouchBonus(truck, other));
    BaseEntity* stray = Place("truck", nullptr, Vec3{});
    // The stray truck was placed without a slot, so there is nobody to score for.
    EXPECT_FALSE(m_rules->OnTouchBonus(stray, m_rules->BonusOfSlot(2)));
    EXPECT_FLOAT_EQ(Score(0), 20.0f);
}

// With a limit of 12, the rival's gold gives 10 and does not finish the game. Racer 0 then takes
// two silvers, 6 and 6, and finishes it by reaching the limit exactly.
TEST_F(GreedRulesTest, TheScoreLimitFinishesAndTheOnlyGoldDiggerIsNamed) {
    StartGame();
    Vehicle* truck = Seat(0, Vec3{});
    Vehicle* rival = Seat(1, Vec3{});
    m_rules->m_scoreLimit = 12.0f;
    ASSERT_TRUE(m_rules->OnTouchBonus(rival, m_rules->BonusOfSlot(0)));
    EXPECT_EQ(m_rules->GoldDiggerRacer(), 1);
    m_log->Clear();
    // Racer 0 wins on silver; racer 1, the only one with gold, is named (a
    // server tells the remote player's client).
    ASSERT_TRUE(m_rules->OnTouchBonus(truck, m_rules->BonusOfSlot(1)));
    // One silver is 6 of 12, so the game must still be running.
    EXPECT_EQ(m_rules->CurrentStateId(), kRulesStateActive);
    m_log->Clear();
    // The recording session is put in only for the finishing take, so what it holds was sent by
    // that take.
    rulestest::RecordingNetSession session;
    m_logic.SetNetworkRole(true, false);
    m_logic.SetLocalSlot(0);
    SetNetSession(&session);
    ASSERT_TRUE(m_rules->OnTouchBonus(truck, m_rules->BonusOfSlot(2)));
    // The session lives on this test's stack, so it is detached before it can go out of scope.
    SetNetSession(nullptr);
    m_logic.SetNetworkRole(false, false);
    std::vector<std::string> stats;
    // The length is checked first, because the three bytes are read by index.
    for (const auto& sent : session.m_sent)
        if (sent.bytes.size() >= 3 && sent.bytes[0] == kRulesMessageStatistic)
            stats.push_back(std::to_string(sent.slot) + " " + std::to_string(sent.bytes[1]) + " " +
                            std::to_string(sent.bytes[2]));
    // Exactly one such message goes out, and to slot 1, although slot 0 won.
    EXPECT_EQ(stats, (std::vector<std::string>{"1 9 1"}));
    EXPECT_EQ(m_rules->CurrentStateId(), kRulesStateFinish);
    EXPECT_FLOAT_EQ(Score(0), 12.0f);
    // Once the game is finished a touch is refused, even on a bonus that was never taken.
    EXPECT_FALSE(m_rules->OnTouchBonus(truck, m_rules->BonusOfSlot(5)));
    for (const std::string& event : Events()) EXPECT_NE(event, "14 0") << "the finishing take";

    struct Case {
        std::vector<int32_t> gold; // per racer
        int32_t digger;
    };
    // The award needs a single owner of gold, however many pieces: 0 and 2 name racer 1, while 1
    // and 1 or no gold at all name nobody (-1).
    const Case cases[] = {{{0, 2}, 1}, {{1, 1}, -1}, {{0, 0}, -1}};
    for (const Case& c : cases) {
        // All counts are cleared, not just the two set below, since the gold from the game above
        // would otherwise still count.
        for (int32_t& g : m_rules->m_goldCount) g = 0;
        m_rules->m_goldCount[0] = c.gold[0];
        m_rules->m_goldCount[1] = c.gold[1];
        EXPECT_EQ(m_rules->GoldDiggerRacer(), c.digger);
    }
    // A bot with the only gold earns nobody the award.
    for (int32_t& g : m_rules->m_goldCount) g = 0;
    // Slot 9 is one of the bot slots, 8 to 15.
    m_rules->m_goldCount[9] = 1;
    EXPECT_EQ(m_rules->GoldDiggerRacer(), -1);
}

TEST_F(GreedRulesTest, BotsTakeGoldFirstOnEqualCountsAndSkipGoneBonuses) {
    StartGame();
    // Every bonus straight above the bot: nobody is closer to any.
    Vehicle* bot = Seat(8, Vec3{});
    ASSERT_TRUE(m_logic.GetPlayers().GetSlot(8).m_bot);
    // With all six at one place, distance cannot decide, which leaves the order of the kinds.
    for (int32_t k = 0; k < kGreedBonusCount; ++k)
        m_rules->BonusOfSlot(k)->SetTransform(Matrix4::FromTranslation(Vec3{0.0f, 50.0f, 0.0f}));
    m_rules->PlanBots(8);
    EXPECT_EQ(bot->GetPursuitTarget(), m_rules->BonusOfSlot(0));
    // Gold gone: the first silver, not the stale gold.
    m_rules->BonusOfSlot(0)->Remove();
    m_rules->PlanBots(8);
    EXPECT_EQ(bot->GetPursuitTarget(), m_rules->BonusOfSlot(1));
    // A rival clearly closer to the silver ones sends the bot to bronze.
    Seat(0, Vec3{200.0f, 0.0f, 0.0f});
    // The rival is now 50 from both silvers and the bot about 206, while the bronzes stay 50 from
    // the bot and about 206 from the rival. Slot 3 is the first bronze.
    m_rules->BonusOfSlot(1)->SetTransform(Matrix4::FromTranslation(Vec3{200.0f, 50.0f, 0.0f}));
    m_rules->BonusOfSlot(2)->SetTransform(Matrix4::FromTranslation(Vec3{200.0f, 50.0f, 0.0f}));
    // A slot number plans that bot alone; -1 plans them all.
    m_rules->PlanBots(-1);
    EXPECT_EQ(bot->GetPursuitTarget(), m_rules->BonusOfSlot(3));
    EXPECT_FLOAT_EQ(m_rules->m_lastFullPlanning, GetGameTimer().GetGameTime());
}

TEST_F(GreedRulesTest, TabCyclesThroughTheLiveBonuses) {
    StartGame();
    Seat(0, Vec3{});
    m_rules->SetGpsTarget(nullptr, 0);
    // No bonus as target: the nearest.
    m_rules->OnTab(0, 0);
    EXPECT_EQ(m_rules->GetGpsTarget(0), m_rules->FindNearestBonus(*m_rules->GetRacerVehicle(0)));
    struct Case {
        int32_t from;
        int32_t backwards;
        int32_t to;
    };
    // Slot 2 is emptied before the cases, so 1 forwards must skip to 3 and 3 backwards to 1. The
    // ends wrap: 5 forwards gives 0 and 0 backwards gives 5.
    m_rules->BonusOfSlot(2)->Remove();
    const Case cases[] = {{0, 0, 1}, {1, 0, 3}, {5, 0, 0}, {0, 1, 5}, {3, 1, 1}};
    for (const Case& c : cases) {
        m_rules->SetGpsTarget(m_rules->BonusOfSlot(c.from), 0);
        m_rules->OnTab(0, c.backwards);
        EXPECT_EQ(m_rules->GetGpsTarget(0), m_rules->BonusOfSlot(c.to)) << c.from << " " << c.backwards;
    }
    // The only live bonus: the target stays.
    for (int32_t k = 1; k < kGreedBonusCount; ++k)
        if (m_rules->BonusOfSlot(k) != nullptr) m_rules->BonusOfSlot(k)->Remove();
    m_rules->SetGpsTarget(m_rules->BonusOfSlot(0), 0);
    m_rules->OnTab(0, 0);
    EXPECT_EQ(m_rules->GetGpsTarget(0), m_rules->BonusOfSlot(0));
}

// StartGame cannot be used here, as it asserts that the rules are still active after the first
// step, and this test expects them to stop there.
TEST_F(GreedRulesTest, AMissingBonusDefStopsTheRules) {
    ASSERT_TRUE(
        GetScriptServer().ExecuteString("GameplayDef_test = { gold_bonus_def_name = 'NotABonus' }", "t"));
    // The rules read the bonus definition names from this table, so it has to be filled before the
    // first drop.
    ASSERT_TRUE(GetScriptServer().GetGlobals().GetTable("GameplayDef_test", m_rules->m_gameplayDef));
    MakePoints(6);
    ASSERT_TRUE(m_rules->Postload());
    // Loading and entering the state still succeed; the wrong definition shows only when the
    // thread's first step tries to drop the bonus.
    ASSERT_TRUE(m_rules->EnterState(kRulesStateActive));
    m_rules->m_stateThread.Update();
    EXPECT_TRUE(m_log->Contains("Cannot spawn gameplay bonus from def 'NotABonus'"));
    EXPECT_EQ(m_rules->m_stateId, uint32_t(kRulesStateNone));
}

TEST_F(GreedRulesTest, TheFactoryMakesGreedRulesWithTheLimitAndSettings) {
    // The settings are global and outlive the test, so their values are kept here and put back at
    // the end.
    const std::string savedLimit = g_svMaxScoreGreed.GetString();
    const int32_t savedMode = g_svGameMode.GetInt();
    ASSERT_TRUE(g_svMaxScoreGreed.SetFromString("120"));
    g_svGameMode.SetInt(kGameplayGreed);
    // In Lua 0/0 is not a number, and the bronze score keeps its 4 in spite of it. Silver is left
    // out and keeps its 6, while gold and the delay take the values given.
    ASSERT_TRUE(GetScriptServer().ExecuteString(
        "GameplayDef = { [12] = { score_for_gold = 12, score_for_bronze = 0/0, bonus_respawn_timer = 2 } }",
        "t"));
    ASSERT_TRUE(CreateGameplayRulesForLevel("canyon", false));
    // The factory has installed new rules, so the pointer from SetUp must be replaced before it is
    // used again. The cast gives null if another mode was made.
    m_rules = dynamic_cast<GameplayRules_Greed*>(GetGameplayRules());
    ASSERT_NE(m_rules, nullptr);
    EXPECT_FLOAT_EQ(m_rules->GetMaxScore(), 120.0f);
    EXPECT_FLOAT_EQ(m_rules->m_goldScore, 12.0f);
    EXPECT_FLOAT_EQ(m_rules->m_silverScore, 6.0f);
    EXPECT_FLOAT_EQ(m_rules->m_bronzeScore, 4.0f);
    EXPECT_FLOAT_EQ(m_rules->m_bonusRespawnDelay, 2.0f);
    g_svMaxScoreGreed.SetFromString(savedLimit.c_str());
    g_svGameMode.SetInt(savedMode);
}

} // namespace
} // namespace kyv::ai
