// The race rules over a small course of gates spawned in a row: checkpoint
// order and laps, passing gates, finishing, places, knockouts, the finish
// timer, Time_Attack scoring, the bots' off-path respawn and respawn points.
// The rules' events are read from their log lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Timer.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"
#include "rules/CheckPoint.h"
#include "rules/GameplayRules_Race.h"
#include "rules/RulesFactory.h"
#include "script/ScriptServer.h"
#include "tests/rules/RulesFixtureSupport.h"
#include "tests/world/EntityTestSupport.h"
#include "world/entity/GameClasses.h"
#include "world/entity/PathObject.h"
#include "world/game/GameLogic.h"
#include "world/player/LevelQueue.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {
namespace {

using entitytest::ContainerFixture;
using entitytest::MakeDef;

// Race rules that note the respawns they are asked for.
using NotingRace = rulestest::NotingRespawns<GameplayRules_Race>;

class RaceRulesTest : public rulestest::RulesFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SetUpClasses());
        ASSERT_NO_FATAL_FAILURE(StartScripts());
        SetGameLogic(&m_logic);
        m_truckDef = MakeDef("truck", Vehicle::s_classInfo);
        m_gateDef = MakeDef("gate", CheckpointGate::ClassRecord());
        m_pathDef = MakeDef("path", PathObject::s_classInfo);
        auto rules = std::make_unique<NotingRace>();
        m_rules = rules.get();
        SetCurrentRules(std::move(rules));
        GetGameTimer().SetGameTime(100.0f);
    }
    void TearDown() override {
        DestroyCurrentRules();
        GetGameTimer().SetDelta(0.0f);
        SetGameLogic(nullptr);
        LevelQueue_Clear();
        if (GetScriptServer().IsStarted()) GetScriptServer().Shutdown();
        ContainerFixture::TearDown();
    }

    // n gates 100 units apart along +x, named Checkpoint00.., in the list.
    void MakeCourse(int32_t mode, int32_t gates, int32_t laps, bool closed = true) {
        m_rules->m_gameplayType = mode;
        m_rules->m_lapCount = laps;
        m_rules->m_closedCheckpoint = closed;
        m_gates.clear();
        for (int32_t i = 0; i < gates; ++i)
            m_gates.push_back(
                PlaceListedGate(*m_rules, m_gateDef.get(), i, Vec3{100.0f * float(i), 0.0f, 0.0f}));
        m_rules->m_checkpointCount = gates;
    }
    // A racer in the slot with a truck of its own at a point.
    Vehicle* Seat(int32_t slot, const Vec3& at = Vec3{-10.0f, 0.0f, 0.0f}) {
        return SeatIn(slot, Place(m_truckDef.get(), nullptr, at));
    }
    // The race start, then the Active state's first stage.
    void StartRace() { EnterActive(*m_rules); }
    Vehicle* Truck(int32_t slot) { return m_rules->GetRacerVehicle(slot); }
    // The racer drives through its next gate.
    void Pass(int32_t slot) {
        m_rules->OnEnterCheckPoint(m_gates[size_t(m_rules->CheckpointIndexOf(m_rules->m_progress[slot]))], Truck(slot));
    }
    void Step(float delta) { Advance(delta); }
    // Events shown, as "event racer value".
    std::vector<std::string> Events() const { return LoggedEvents(true); }
    bool Shown(const std::string& event) const {
        for (const std::string& seen : Events())
            if (seen == event) return true;
        return false;
    }
    using RulesFixture::Place;
    int32_t Place(int32_t slot) { return m_logic.GetPlayers().GetSlot(slot).m_place; }

    NotingRace* m_rules = nullptr;
    std::unique_ptr<EntityDef> m_truckDef, m_gateDef, m_pathDef;
    std::vector<CheckpointGate*> m_gates;
};

TEST_F(RaceRulesTest, CheckpointOrderAndLapsFollowModeAndTrack) {
    struct Case {
        int32_t mode;
        bool closed;
        std::vector<int32_t> indices; // progress 0..
        std::vector<int32_t> laps;
    } cases[] = {
        {kGameplayOffroadRace, true, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1}, {0, 0, 0, 0, 0, 1, 1, 1, 1, 2}},
        {kGameplayOffroadRace, false, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1}, {0, 0, 0, 0, 1, 1, 1, 1, 2, 2}},
        {kGameplayReversi, true, {0, 1, 2, 3, 0, 3, 2, 1, 0, 1}, {0, 0, 0, 0, 0, 1, 1, 1, 1, 2}},
        {kGameplayReversi, false, {0, 1, 2, 3, 2, 1, 0, 1, 2, 3}, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        m_rules->m_gameplayType = c.mode;
        m_rules->m_closedCheckpoint = c.closed;
        m_rules->m_checkpointCount = 4;
        for (int32_t p = 0; p < int32_t(c.indices.size()); ++p) {
            EXPECT_EQ(m_rules->CheckpointIndexOf(p), c.indices[size_t(p)]) << c.mode << " " << c.closed << " p " << p;
            EXPECT_EQ(m_rules->LapOf(p), c.laps[size_t(p)]) << c.mode << " " << c.closed << " p " << p;
        }
        // Before the first pass: the last gate, and gate 1 in Reversi.
        EXPECT_EQ(m_rules->CheckpointIndexOf(-1), c.mode == kGameplayReversi ? 1 : 3);
    }
    // Without gates (before the level's set-up) nothing divides by zero.
    m_rules->m_checkpointCount = 0;
    EXPECT_EQ(m_rules->CheckpointIndexOf(5), 0);
    EXPECT_EQ(m_rules->LapOf(5), 0);
}

TEST_F(RaceRulesTest, TwoLapsEndOnTheNinthPassClosedAndTheEighthOpen) {
    for (const bool closed : {true, false}) {
        MakeCourse(kGameplayOffroadRace, 4, 2, closed);
        Seat(0);
        Seat(1);
        StartRace();
        int32_t passes = 0;
        while (m_rules->m_racing[0] && passes < 20) {
            Pass(0);
            ++passes;
            if (passes == 1) {
                EXPECT_TRUE(Events().empty()) << "the start line raises no checkpoint event";
            }
        }
        EXPECT_EQ(passes, closed ? 9 : 8);
        EXPECT_EQ(m_rules->m_finalPlace[0], 1);
        EXPECT_TRUE(Shown("32 0 1"));
        EXPECT_TRUE(Shown("29 0 2"));  // the lap counter shows lap 2
        EXPECT_TRUE(Shown("10 0 0"));  // the last lap
        EXPECT_TRUE(m_rules->IsRacerFinished(0));
        // Racer 1 still races: the local game goes on.
        EXPECT_TRUE(m_rules->IsActiveState());
        m_logic.GetPlayers().ClearPlayerSlot(0);
        m_logic.GetPlayers().ClearPlayerSlot(1);
    }
}

TEST_F(RaceRulesTest, TwelveLapsOfThirtyGatesKeepTheLastPassInTheRacersRow) {
    MakeCourse(kGameplayKnockoutRace, kMaxCheckpoints, kRaceMaxLaps);
    Seat(0);
    Seat(1);
    StartRace();
    int32_t passes = 0;
    while (m_rules->m_racing[0] && passes < 400) {
        Step(0.5f);
        Pass(0);
        ++passes;
    }
    EXPECT_EQ(passes, kRaceMaxLaps * kMaxCheckpoints + 1);
    EXPECT_EQ(m_rules->m_passTimes[0][kRacePassTimes - 1], GetGameTimer().GetGameTime());
    EXPECT_EQ(m_rules->m_passTimes[1][0], 0.0f);
    // The lap time of the last lap started at the lap's first gate.
    EXPECT_GT(m_rules->m_passTimes[0][kRacePassTimes - 1 - kMaxCheckpoints], 0.0f);
}

TEST_F(RaceRulesTest, WrongGateWarnsOnlyARacingPlayerAndMiddleCheckpointsGuideBots) {
    MakeCourse(kGameplayOffroadRace, 4, 1);
    Seat(0);
    Vehicle* bot = Seat(8);
    BaseEntity* middle = Place(m_gateDef.get(), "Checkpoint00_0", Vec3{50.0f, 0.0f, 0.0f});
    m_rules->m_middleCheckpoints[0].Add(middle->m_id.value);
    StartRace();

    m_rules->OnEnterCheckPoint(m_gates[2], Truck(0));
    EXPECT_EQ(Events(), std::vector<std::string>{"8 0 0"});
    // A gate outside the course is no wrong gate.
    m_log->Clear();
    m_rules->OnEnterCheckPoint(middle, Truck(0));
    EXPECT_TRUE(Events().empty());

    // The bot's first goal is gate 0 itself; past it, the middle checkpoint.
    EXPECT_EQ(m_rules->GetNextTarget(8), m_gates[0]);
    Pass(8);
    EXPECT_EQ(m_rules->GetNextTarget(8), middle);
    EXPECT_EQ(bot->GetPursuitTarget(), middle);
    m_log->Clear();
    m_rules->OnEnterCheckPoint(middle, bot);
    EXPECT_EQ(m_rules->m_botMiddleIndex[0], 1);
    EXPECT_EQ(m_rules->m_progress[8], 1);
    EXPECT_EQ(m_rules->GetNextTarget(8), m_gates[1]);
    EXPECT_TRUE(Events().empty());

    // Finished, the player hears nothing of wrong gates.
    for (int32_t i = 0; i < 5; ++i) Pass(0);
    ASSERT_FALSE(m_rules->m_racing[0]);
    m_log->Clear();
    m_rules->OnEnterCheckPoint(m_gates[3], Truck(0));
    EXPECT_TRUE(Events().empty());
}

TEST_F(RaceRulesTest, FinishersKeepTheirOrderAheadOfRacersAndLeavingMovesLaterFinishersUp) {
    MakeCourse(kGameplayOffroadRace, 4, 1);
    for (int32_t slot : {0, 1, 2, 3}) Seat(slot);
    StartRace();
    // Racer 3 is on its last stretch when 0, 1 and 2 finish in this order.
    for (int32_t i = 0; i < 4; ++i) Pass(3);
    for (int32_t slot : {0, 1, 2})
        for (int32_t i = 0; i < 5; ++i) Pass(slot);
    EXPECT_EQ(m_rules->m_finalPlace[0], 1);
    EXPECT_EQ(m_rules->m_finalPlace[1], 2);
    EXPECT_EQ(m_rules->m_finalPlace[2], 3);
    // However far a racer gets, it is behind every finisher.
    m_rules->m_progress[3] = 50;
    m_rules->UpdatePlaces();
    EXPECT_EQ(Place(0), 1);
    EXPECT_EQ(Place(1), 2);
    EXPECT_EQ(Place(2), 3);
    EXPECT_EQ(Place(3), 4);
    // The second finisher leaves: the third becomes second.
    m_logic.GetPlayers().ClearPlayerSlot(1);
    EXPECT_EQ(m_rules->m_finalPlace[0], 1);
    EXPECT_EQ(m_rules->m_finalPlace[2], 2);
    m_rules->UpdatePlaces();
    EXPECT_EQ(Place(2), 2);
    EXPECT_EQ(Place(3), 3);
}

TEST_F(RaceRulesTest, RacersRankByProgressThenNearnessAndEqualsShareAPlace) {
    MakeCourse(kGameplayOffroadRace, 4, 3);
    Seat(0, Vec3{120.0f, 0.0f, 0.0f});  // 80 from gate 2
    Seat(1, Vec3{190.0f, 0.0f, 0.0f});  // 10 from gate 2
    Seat(2, Vec3{50.0f, 0.0f, 0.0f});   // 50 from gate 1, beside racer 3
    Seat(3, Vec3{50.0f, 0.0f, 0.0f});
    Seat(4, Vec3{-1.0f, 0.0f, 0.0f});  // 1 from gate 0, but least progress
    StartRace();
    const int32_t progress[] = {2, 2, 1, 1, 0};
    for (int32_t slot = 0; slot < 5; ++slot) m_rules->m_progress[slot] = progress[slot];
    m_rules->UpdatePlaces();
    const int32_t expected[] = {2, 1, 3, 3, 5};
    for (int32_t slot = 0; slot < 5; ++slot) EXPECT_EQ(Place(slot), expected[slot]) << slot;
    m_rules->m_progress[4] = 6;  // a lap on: ahead however far from its gate
    m_rules->UpdatePlaces();
    EXPECT_EQ(Place(4), 1);
    EXPECT_EQ(Place(1), 2);
}

TEST_F(RaceRulesTest, KnockedOutRacersAreBehindTheRestInTheOrderTheyWentOut) {
    MakeCourse(kGameplayKnockoutRace, 4, kRaceMaxLaps);
    for (int32_t slot : {0, 1, 2, 3}) Seat(slot);
    StartRace();
    m_rules->m_progress[0] = 1;  // leads on the track
    m_rules->m_racing[2] = false;
    m_rules->m_finalPlace[2] = 4;  // out first
    m_rules->m_racing[3] = false;
    m_rules->m_finalPlace[3] = 3;  // out second
    m_rules->m_progress[3] = 9;    // progress does not help a knocked-out racer
    m_rules->UpdatePlaces();
    EXPECT_EQ(Place(0), 1);
    EXPECT_EQ(Place(1), 2);
    EXPECT_EQ(Place(3), 3);
    EXPECT_EQ(Place(2), 4);
    EXPECT_TRUE(m_rules->IsRacerInfected(2));
    EXPECT_FALSE(m_rules->IsRacerInfected(1));
}

TEST_F(RaceRulesTest, WithTwoGatesTheGateJustPassedTurnsYellow) {
    MakeCourse(kGameplayOffroadRace, 2, 2);
    Seat(0);
    StartRace();
    Pass(0);
    // Slot 5 keeps the start colours: gate 0 green, gate 1 yellow.
    const uint32_t green = m_gates[0]->GetPlayerColor(5), yellow = m_gates[1]->GetPlayerColor(5);
    ASSERT_NE(green, yellow);
    EXPECT_EQ(m_gates[0]->GetPlayerColor(0), yellow);
    EXPECT_EQ(m_gates[1]->GetPlayerColor(0), green);
    EXPECT_EQ(m_gates[0]->GetPlayerMarkerState(0), 2);
}

TEST_F(RaceRulesTest, KnockoutEliminatesTheLastAtEachExpiryAndCarriesTheOvershoot) {
    MakeCourse(kGameplayKnockoutRace, 4, kRaceMaxLaps);
    m_rules->m_knockoutTime = 20.0f;
    m_rules->m_knockoutTimerDec = 5.0f;
    Seat(0, Vec3{90.0f, 0.0f, 0.0f});   // nearest gate 0: first
    Seat(8, Vec3{80.0f, 0.0f, 0.0f});   // second
    Seat(9, Vec3{-50.0f, 0.0f, 0.0f});  // last
    StartRace();
    m_rules->m_progress[0] = m_rules->m_progress[8] = m_rules->m_progress[9] = 1;
    EXPECT_EQ(m_rules->m_timerMode[0], kTimerDown);
    m_rules->m_knockoutCountdown = 0.05f;
    Step(0.15f);
    m_rules->UpdateActive();
    EXPECT_FALSE(m_rules->m_racing[9]);
    EXPECT_EQ(m_rules->m_finalPlace[9], 3);
    EXPECT_EQ(Events(), (std::vector<std::string>{"27 9 0", "33 0 8"}));
    // The knockout time became 15; the 0.1 s overshoot is carried.
    EXPECT_FLOAT_EQ(m_rules->m_knockoutCountdown, 14.9f);
    EXPECT_FLOAT_EQ(m_rules->m_timerValue[0], 14.9f);
    EXPECT_TRUE(m_rules->IsActiveState());

    m_log->Clear();
    Step(15.0f);
    m_rules->UpdateActive();
    EXPECT_FALSE(m_rules->m_racing[8]);
    EXPECT_EQ(Events(), std::vector<std::string>{"27 8 0"});
    EXPECT_EQ(m_rules->CurrentStateId(), kRulesStateFinish) << "one racer left";
    EXPECT_EQ(m_rules->m_timerMode[0], kTimerOff);
}

TEST_F(RaceRulesTest, TheFinishTimerCountsEveryWholeSecondThenEndsTheRace) {
    MakeCourse(kGameplayOffroadRace, 4, 2);
    Seat(0);
    Seat(1);
    StartRace();
    m_rules->StartFinishTimer();
    ASSERT_EQ(m_rules->m_finishTimer, 20.0f);
    int32_t frames = 0;
    while (m_rules->IsActiveState() && frames < 1000) {
        Step(0.25f);
        m_rules->UpdateActive();
        ++frames;
    }
    std::vector<std::string> expected;
    for (int32_t second = 20; second >= 1; --second) expected.push_back("44 16 " + std::to_string(second));
    EXPECT_EQ(Events(), expected);
    EXPECT_EQ(frames, 80);
    EXPECT_EQ(m_rules->CurrentStateId(), kRulesStateFinish);
}

TEST_F(RaceRulesTest, TimeAttackPaysEachRacerTheRateOfItsRank) {
    MakeCourse(kGameplayTimeAttack, 4, kRaceMaxLaps);
    for (int32_t i = 0; i < kMaxBots; ++i) m_rules->m_scorePerSecond[i] = float(10 - i);
    m_rules->m_maxScoreTimeAttack = 1000.0f;
    Seat(0, Vec3{-5.0f, 0.0f, 0.0f});
    Seat(1, Vec3{-20.0f, 0.0f, 0.0f});
    Seat(2, Vec3{-40.0f, 0.0f, 0.0f});
    StartRace();
    Step(0.5f);
    m_rules->UpdateActive();
    EXPECT_FLOAT_EQ(m_logic.GetPlayers().GetSlot(0).m_score, 5.0f);
    EXPECT_FLOAT_EQ(m_logic.GetPlayers().GetSlot(1).m_score, 4.5f);
    EXPECT_FLOAT_EQ(m_logic.GetPlayers().GetSlot(2).m_score, 4.0f);
    // A racer with eight or more ahead earns the last rate.
    for (int32_t slot = 8; slot < 15; ++slot) Seat(slot, Vec3{-60.0f - float(slot), 0.0f, 0.0f});
    Seat(15, Vec3{-200.0f, 0.0f, 0.0f});
    m_logic.GetPlayers().GetSlot(15).m_score = 0.0f;
    m_rules->UpdateActive();
    EXPECT_FLOAT_EQ(m_logic.GetPlayers().GetSlot(15).m_score, 1.5f);
}

TEST_F(RaceRulesTest, ABotFarFromItsRespawnPathIsRespawnedUnlessAirborne) {
    MakeCourse(kGameplayOffroadRace, 4, 2);
    auto* path = KyvCast<PathObject>(Place(m_pathDef.get(), "Checkpoint03_RespawnPath1", Vec3{}));
    ASSERT_TRUE(path->AddPoint(Vec3{-100.0f, 0.0f, 0.0f}));
    ASSERT_TRUE(path->AddPoint(Vec3{100.0f, 0.0f, 0.0f}));
    m_rules->m_respawnPaths[3].Add(path->m_id.value);
    for (const bool airborne : {false, true}) {
        Vehicle* bot = Seat(8, Vec3{0.0f, 0.0f, 60.0f});
        StartRace();
        m_rules->m_respawned.clear();
        bot->m_jump = airborne;
        for (int32_t frame = 0; frame < 8; ++frame) {
            Step(0.2f);
            m_rules->UpdateActive();
        }
        EXPECT_EQ(m_rules->m_respawned, airborne ? std::vector<int32_t>{} : std::vector<int32_t>{8}) << airborne;
        m_logic.GetPlayers().ClearPlayerSlot(8);
    }
}

TEST_F(RaceRulesTest, ARespawnPathGivesTheNearestPointAndItsDirection) {
    MakeCourse(kGameplayOffroadRace, 4, 2);
    auto* path = KyvCast<PathObject>(Place(m_pathDef.get(), "Checkpoint03_RespawnPath1", Vec3{}));
    ASSERT_TRUE(path->AddPoint(Vec3{0.0f, 0.0f, 0.0f}));
    ASSERT_TRUE(path->AddPoint(Vec3{0.0f, 0.0f, 40.0f}));
    ASSERT_TRUE(path->AddPoint(Vec3{40.0f, 0.0f, 40.0f}));
    m_rules->m_respawnPaths[3].Add(path->m_id.value);
    Seat(8);
    Vec3 position{30.0f, 2.0f, 45.0f};
    Vec3 direction;
    ASSERT_TRUE(m_rules->FindNearestRespawnPathPoint(8, position, direction));
    EXPECT_NEAR(position.x, 30.0f, 1e-4f);
    EXPECT_NEAR(position.z, 40.0f, 1e-4f);
    EXPECT_NEAR(direction.x, 1.0f, 1e-4f);
    EXPECT_NEAR(direction.z, 0.0f, 1e-4f);
    // Past the first gate the racer's last gate is 0, which has no path.
    m_rules->m_progress[8] = 1;
    EXPECT_FALSE(m_rules->FindNearestRespawnPathPoint(8, position, direction));
}

TEST_F(RaceRulesTest, ARespawnPointInsideTheNextGateMovesBackFiveRadii) {
    MakeCourse(kGameplayOffroadRace, 4, 2);
    m_gates[1]->SetLocalBounds(Vec3{-5.0f, 0.0f, -1.0f}, Vec3{5.0f, 5.0f, 1.0f});
    Vehicle* truck = Seat(0, Vec3{100.0f, 1.0f, 0.0f});
    truck->SetLocalBounds(Vec3{-1.0f, -1.0f, -2.0f}, Vec3{1.0f, 1.0f, 2.0f});
    m_rules->m_progress[0] = 1;
    const float radius = Vec3{2.0f, 2.0f, 4.0f}.Length() * 0.5f;
    for (const Vec3& start : {Vec3{100.0f, 1.0f, 0.0f}, Vec3{100.0f, 1.0f, 30.0f}}) {
        Vec3 position = start;
        Vec3 direction{0.0f, 0.0f, 1.0f};
        m_rules->GetRespawnPoint(0, *truck, position, direction);
        const bool inside = start.z == 0.0f;
        EXPECT_NEAR(position.x, inside ? 100.0f - 5.0f * radius : start.x, 1e-3f);
        EXPECT_NEAR(position.z, start.z, 1e-3f);
    }
}

TEST_F(RaceRulesTest, TheNetBlockCarriesTheFinishTimerAndRacersAndDropsATimerThatIsNoNumber) {
    m_rules->m_gameplayType = kGameplayOffroadRace;
    const auto write = [&](float timer) {
        m_rules->m_finishTimer = timer;
        for (int32_t i = 0; i < kRacerCount; ++i) m_rules->m_racing[i] = i % 3 == 1;
        kyvNet::BitStream full, message;
        kyvNet::BitStreamDelta writer(nullptr, &full, &message, nullptr);
        m_rules->WriteNetState(writer);
        std::vector<uint8_t> bytes(size_t(message.GetLength() + 7) / 8);
        message.CopyOut(bytes.data());
        return bytes;
    };
    const auto read = [&](const std::vector<uint8_t>& bytes) {
        m_rules->m_finishTimer = -1.0f;
        for (bool& racing : m_rules->m_racing) racing = false;
        kyvNet::BitStream received(bytes.data(), uint32_t(bytes.size()));
        kyvNet::BitStream full;
        kyvNet::BitStreamDelta reader(nullptr, &full, nullptr, &received);
        m_rules->ReadNetState(reader);
    };
    read(write(7.5f));
    EXPECT_EQ(m_rules->m_finishTimer, 7.5f);
    for (int32_t i = 0; i < kRacerCount; ++i) EXPECT_EQ(m_rules->m_racing[i], i % 3 == 1) << i;
    for (const float bad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        m_log->Clear();
        read(write(bad));
        EXPECT_EQ(m_rules->m_finishTimer, -1.0f);
        for (int32_t i = 0; i < kRacerCount; ++i) EXPECT_FALSE(m_rules->m_racing[i]) << i;
        EXPECT_EQ(m_log->Texts(LOG_ERROR).size(), 1u);
    }
    // A cut block changes nothing.
    std::vector<uint8_t> cut = write(3.0f);
    cut.resize(cut.size() - 3);
    read(cut);
    EXPECT_EQ(m_rules->m_finishTimer, -1.0f);
}

// A saved race read into the rules a level load makes (no racers placed,
// no gates listed) goes on where it was: the Active state at its running
// stage (the start's stage does not run again: no new start time, no lap
// counter shown), progress, laps, places' inputs, passing times and the
// course's segments; the next gate passed counts on from there.
TEST_F(RaceRulesTest, ASavedRaceGoesOnInTheRulesOfTheLoadedLevel) {
    MakeCourse(kGameplayOffroadRace, 4, 2);
    Seat(0);
    Seat(8);
    StartRace();
    for (int32_t i = 0; i < 5; ++i) Pass(8);
    Pass(0);
    Step(3.0f);
    const float startTime = m_rules->m_startTime;
    const float fifthPass = m_rules->m_passTimes[8][4];
    BinaryBuffer image;
    ASSERT_TRUE(m_rules->SaveState(image));

    auto fresh = std::make_unique<NotingRace>();
    fresh->m_gameplayType = kGameplayOffroadRace;
    NotingRace* rules = fresh.get();
    SetCurrentRules(std::move(fresh));
    m_rules = rules;
    image.Rewind();
    ASSERT_TRUE(rules->RestoreState(image));
    EXPECT_EQ(image.GetRemaining(), 0u);
    EXPECT_EQ(rules->m_checkpointCount, 4);
    EXPECT_FLOAT_EQ(rules->m_segmentLength[1], 100.0f);
    EXPECT_EQ(rules->m_progress[8], 5);
    EXPECT_EQ(rules->LapOf(rules->m_progress[8]), 1);
    EXPECT_EQ(rules->m_progress[0], 1);
    EXPECT_TRUE(rules->m_racing[0] && rules->m_racing[8]);
    EXPECT_EQ(rules->m_lapCount, 2);
    ASSERT_TRUE(rules->IsActiveState());
    m_log->Clear();
    RunFrame(*rules, 0.04f);
    EXPECT_EQ(rules->m_startTime, startTime);
    EXPECT_TRUE(Events().empty()) << testing::PrintToString(Events());
    Pass(8);
    EXPECT_EQ(rules->m_progress[8], 6);
    EXPECT_EQ(rules->m_passTimes[8][4], fifthPass);
    EXPECT_GT(rules->m_passTimes[8][5], 0.0f);
}

// A rules' part that is cut short, or holds what no game can be in, is
// refused whole: the rules stay as the level load made them.
TEST_F(RaceRulesTest, ASavedRaceThatIsCutOrUnsoundIsRefusedWhole) {
    MakeCourse(kGameplayOffroadRace, 4, 2);
    Seat(0);
    StartRace();
    Pass(0);
    BinaryBuffer whole;
    ASSERT_TRUE(m_rules->SaveState(whole));
    const std::vector<uint8_t> saved(whole.GetData(), whole.GetData() + whole.GetSize());
    // Offsets in the base's part, then in the race's (see RulesSave.cpp).
    constexpr uint32_t kStateAt = 13, kStageAt = 17;
    constexpr uint32_t kBaseBytes = 37 + 4 * 8 + 16 * 4 * 8 + 8 + 4 * 8 + 2 + 4 + 4 * kMaxCheckpoints;
    constexpr uint32_t kLapCountAt = kBaseBytes, kProgressAt = kBaseBytes + 16 + 16 + 4 * 16;
    ASSERT_EQ(saved.size(), size_t(kProgressAt) + 4 * 16 + 4 * 16 * kRacePassTimes + 4 * 8 * 2 + 8 + 1 + 2);
    const auto putInt = [](std::vector<uint8_t>& b, uint32_t at, int32_t v) {
        std::memcpy(b.data() + at, &v, 4);
    };
    const auto putFloat = [](std::vector<uint8_t>& b, uint32_t at, float v) {
        std::memcpy(b.data() + at, &v, 4);
    };
    const struct {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> edit;
    } cases[] = {
        {"cut in the base", [](auto& b) { b.resize(40); }},
        {"cut in the passing times", [](auto& b) { b.resize(b.size() - 100); }},
        {"an unknown state", [&](auto& b) { putInt(b, kStateAt, 55); }},
        {"a stage below -1", [&](auto& b) { putInt(b, kStageAt, -2); }},
        {"a start time that is no number",
         [&](auto& b) { putFloat(b, 0, std::numeric_limits<float>::quiet_NaN()); }},
        {"no laps", [&](auto& b) { putInt(b, kLapCountAt, 0); }},
        {"progress past the passing row", [&](auto& b) { putInt(b, kProgressAt, kRacePassTimes + 1); }},
        {"a passing time that is no number",
         [&](auto& b) { putFloat(b, kProgressAt + 4 * 16, std::numeric_limits<float>::infinity()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = saved;
        c.edit(bytes);
        auto fresh = std::make_unique<NotingRace>();
        fresh->m_gameplayType = kGameplayOffroadRace;
        NotingRace* rules = fresh.get();
        SetCurrentRules(std::move(fresh));
        m_rules = rules;
        BinaryBuffer image;
        image.Write(bytes.data(), uint32_t(bytes.size()));
        m_log->Clear();
        EXPECT_FALSE(rules->RestoreState(image));
        EXPECT_EQ(m_log->Texts(LOG_ERROR).size(), 1u);
        EXPECT_EQ(rules->CurrentStateId(), kRulesStateNone);
        EXPECT_EQ(rules->m_progress[0], 0);
        EXPECT_EQ(rules->m_checkpointCount, 0);
    }
}

// The free drive goes on from a save; a mode whose own state the save does
// not hold (its flags, gates or scores) refuses it.
TEST_F(RaceRulesTest, OnlyTheModesWithoutStateOfTheirOwnGoOnThroughTheBase) {
    const struct {
        int32_t mode;
        bool restored;
    } cases[] = {{kGameplayNone, true},
                 {kGameplayMissionScript, true},
                 {kGameplayGreed, false},
                 {kGameplayCaptureFlag, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        GameplayRules saved;
        saved.m_gameplayType = c.mode;
        BinaryBuffer image;
        ASSERT_TRUE(saved.SaveState(image));
        GameplayRules loaded;
        loaded.m_gameplayType = c.mode;
        m_log->Clear();
        EXPECT_EQ(loaded.RestoreState(image), c.restored);
        EXPECT_EQ(m_log->Texts(LOG_ERROR).size(), c.restored ? 0u : 1u);
    }
}

} // namespace
} // namespace kyv::ai
