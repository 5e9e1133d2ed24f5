// Every game mode of the real program through the level queue: the demo's
// gameplay list (levels\demo\gameplays.txt) plays the fifteen modes on the
// demo level in turn with two computer drivers, each only until its game
// runs and a moment after, then the queue moves on; three runs take five
// modes of the list each. A mode's game runs once its rules reach the
// running state: for the fourteen modes of the rules' state thread the
// countdown's green light (event 2 with value 4, for everybody), which
// enters it; for Mission_Script, whose rules hand the game to the level's
// script, the script's start.
//
// The runs draw a small window; with the fixed game step each game gets the
// same frames however fast the machine is.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/GameRun.h"

namespace kyv {
namespace {

using test::GameRun;

class EveryModeRun : public GameRun {
protected:
    void RunModes(size_t first, size_t count);
};

// The demo's gameplay list, in its order, and the line that shows each
// mode's game running.
struct EveryModeEntry {
    const char* mode;
    const char* running;
};

constexpr const char* kGreenLight = "Gameplay event 2 racer 16 value 4";

constexpr EveryModeEntry kEveryMode[] = {
    {"Offroad_Race", kGreenLight}, {"Reversi", kGreenLight},       {"Destruction_Zone", kGreenLight},
    {"Ravock", kGreenLight},       {"Pathfinder", kGreenLight},    {"Gate_Hunt", kGreenLight},
    {"Mark_Gate", kGreenLight},    {"Jamboree", kGreenLight},      {"Capture_Flag", kGreenLight},
    {"Return_Flag", kGreenLight},  {"Chase_Flag", kGreenLight},    {"Greed", kGreenLight},
    {"Time_Attack", kGreenLight},  {"Knockout_Race", kGreenLight}, {"Mission_Script", "demo mission: start"},
};

// The modes whose rules the log names, in the order they were made.
std::vector<std::string> EveryModeRulesLines(const std::string& log) {
    std::vector<std::string> modes;
    const std::string heading = "Gameplay rules ";
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(heading);
        if (at == std::string::npos) continue;
        const size_t end = line.find(" for level demo", at);
        if (end != std::string::npos)
            modes.push_back(line.substr(at + heading.size(), end - at - heading.size()));
    }
    return modes;
}

// Runs the gameplay list from its entry `first` for `count` modes and checks
// that exactly those modes ran, in the list's order, each to its running
// game, with no error. The entries before `first` are taken from the queue
// at once: each taking queues a load of the level, and the mode of the last
// one taken is the mode all those loads play, so the part's first mode
// loads once for each of them (about a second each) before its game starts.
void EveryModeRun::RunModes(size_t first, size_t count) {
    ASSERT_LE(first + count, std::size(kEveryMode));
    // 125 frames a mode (5 s of game time): the four seconds of the
    // countdown, which starts with the game, and a moment of the running
    // game. An alias keeps the command line within its 1,023 characters.
    std::string script = "set r_width 320; set r_height 240; set r_fullscreen 0; set timer_fixedstep 1; "
                         "set sv_numBots 2; alias modeTime \"wait 100; wait 100; wait 50\"; "
                         "test_gameplays levels\\demo\\gameplays.txt; ";
    for (size_t i = 0; i < first; ++i) script += "test_gameplaysNext; ";
    for (size_t i = 1; i < count; ++i) script += "modeTime; test_gameplaysNext; ";
    script += "modeTime; quit";
    ASSERT_EQ(Run({"-skiplogos", "-logFull", "-concmd", script}), 0) << Stderr();
    const std::string log = GameLog();
    EXPECT_EQ(test::ProblemLines(log), std::vector<std::string>{}) << log;

    std::vector<std::string> expected(first + 1, kEveryMode[first].mode);
    for (size_t i = first + 1; i < first + count; ++i) expected.push_back(kEveryMode[i].mode);
    ASSERT_EQ(EveryModeRulesLines(log), expected) << log;
    // Each mode's part of the log, from its last rules line to the next
    // one, holds the line of its running game (the modes of the list differ,
    // so a mode's rules lines are the ones of its own part).
    for (size_t i = first; i < first + count; ++i) {
        SCOPED_TRACE(kEveryMode[i].mode);
        const size_t at = log.rfind(std::string("Gameplay rules ") + kEveryMode[i].mode + " for level demo");
        ASSERT_NE(at, std::string::npos);
        const size_t end = i + 1 < first + count ? log.find("Gameplay rules ", at + 1) : log.size();
        EXPECT_NE(log.substr(at, end - at).find(kEveryMode[i].running), std::string::npos)
            << log.substr(at, end - at);
    }
}

// The list in three runs of five modes: one run of all fifteen takes well
// over a minute.
TEST_F(EveryModeRun, TheFirstFiveModesOfTheListReachTheirRunningGames) {
    RunModes(0, 5);
}

TEST_F(EveryModeRun, TheMiddleFiveModesOfTheListReachTheirRunningGames) {
    RunModes(5, 5);
}

TEST_F(EveryModeRun, TheLastFiveModesOfTheListReachTheirRunningGames) {
    RunModes(10, 5);
}

} // namespace
} // namespace kyv
