// Races on the demo level in the real program: a gameplay test run of one
// lap with three computer drivers runs the countdown, lets every bot finish
// and logs the results; a race with the player standing still counts down,
// the bots race and the player falls to the last place while the race stays
// open; each race mode loads, counts down and runs.
//
// The runs draw a small window: the races take many frames.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/GameRun.h"

namespace kyv {
namespace {

using test::GameRun;

class RaceRun : public GameRun {};

constexpr const char* kRaceScreen = "set r_width 320; set r_height 240; set r_fullscreen 0; ";

using test::ChainedWaits;

TEST_F(RaceRun, ATestRunOfOneLapEndsWithEveryBotFinishedAndTheResults) {
    ASSERT_EQ(Run({"-skiplogos", "-logFull", "-concmd",
                   std::string(kRaceScreen) + "set timer_fixedstep 1; set sv_lapCount 1; set sv_numBots 3; set test_gameplaysTime 300; "
                   "test_gameplays levels\\demo\\race.txt; " +
                       ChainedWaits(1800) + "quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    EXPECT_EQ(test::LinesWith(log, "[  ERROR]"), std::vector<std::string>{}) << log;
    EXPECT_EQ(test::GameplayEvents(log, 2), (std::vector<std::string>{"16 0", "16 1", "16 2", "16 4"})) << log;
    std::vector<std::string> finished = test::GameplayEvents(log, 32);
    ASSERT_EQ(finished.size(), 3u) << log;
    std::vector<std::string> racers;
    for (int place = 1; place <= 3; ++place) {
        EXPECT_NE(finished[size_t(place - 1)].find(" " + std::to_string(place)), std::string::npos) << log;
        racers.push_back(finished[size_t(place - 1)].substr(0, finished[size_t(place - 1)].find(' ')));
    }
    for (const std::string& racer : racers) EXPECT_GE(std::stoi(racer), 8) << "a bot finished";

    const std::vector<std::string> results =
        test::LinesWith(log, "Gameplay results: mode Offroad_Race, level demo");
    ASSERT_EQ(results.size(), 1u) << log;
    // One line per racer in place order after the heading.
    const size_t at = log.find("Gameplay results");
    std::istringstream after(log.substr(at));
    std::string line;
    std::getline(after, line);
    for (int place = 1; place <= 3; ++place) {
        ASSERT_TRUE(std::getline(after, line));
        EXPECT_NE(line.find("] " + std::to_string(place) + ". "), std::string::npos) << line;
    }
}

TEST_F(RaceRun, AnIdlePlayerFallsToTheLastPlaceAndTheRaceStaysOpen) {
    ASSERT_EQ(Run({"-skiplogos", "-logFull", "-concmd",
                   std::string(kRaceScreen) + "set timer_fixedstep 1; set sv_numBots 3; game demo Offroad_Race; " +
                       ChainedWaits(1200) +
                       // No ';' inside: the command buffer would end the line there.
                       "scriptRun 'local me, worst = nil, 0 for _, r in pairs(GetRacersInfo()) do "
                       "if r.place > worst then worst = r.place end if r.racerId == 0 then me = r.place end end "
                       "if me ~= worst or worst ~= 4 then error([[place ]] .. tostring(me) .. [[ of ]] .. worst) end'; "
                       "quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    EXPECT_EQ(test::LinesWith(log, "[  ERROR]"), std::vector<std::string>{}) << log;
    EXPECT_EQ(test::LinesWith(log, "Script error"), std::vector<std::string>{}) << log;
    EXPECT_EQ(test::GameplayEvents(log, 2), (std::vector<std::string>{"16 0", "16 1", "16 2", "16 4"})) << log;
    EXPECT_EQ(test::LinesWith(log, "Gameplay results"), std::vector<std::string>{}) << log;
}

TEST_F(RaceRun, EveryRaceModeCountsDownAndRuns) {
    for (const char* mode : {"Offroad_Race", "Reversi", "Time_Attack", "Knockout_Race"}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(Run({"-skiplogos", "-logFull", "-concmd",
                       std::string(kRaceScreen) + "set timer_fixedstep 1; set sv_numBots 2; game demo " + mode +
                           "; " + ChainedWaits(300) + "quit"}),
                  0)
            << Stderr();
        const std::string log = GameLog();
        EXPECT_EQ(test::LinesWith(log, "[  ERROR]"), std::vector<std::string>{}) << log;
        EXPECT_EQ(test::LinesWith(log, std::string("Gameplay rules ") + mode + " for level demo").size(), 1u)
            << log;
        // The green light: the race runs.
        EXPECT_EQ(test::GameplayEvents(log, 2), (std::vector<std::string>{"16 0", "16 1", "16 2", "16 4"})) << log;
        EXPECT_EQ(test::LinesWith(log, "Gameplay results"), std::vector<std::string>{}) << log;
    }
}

} // namespace
} // namespace kyv
