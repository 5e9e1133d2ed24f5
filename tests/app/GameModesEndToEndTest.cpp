// The game modes beyond the races on the demo level in the real program: one
// run a group loads each mode in turn with computer drivers, lets it count
// down and play a few seconds, and the log shows each mode's own doings:
// the flag seized, an infection, gates won; the scripts' view of the racers
// and the entity list show what leaves no event (Pathfinder's bots' takes,
// Destruction_Zone's dropped bonus, Chase_Flag's rabbit).
//
// The runs draw a small window.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/GameRun.h"

namespace kyv {
namespace {

using test::GameRun;

class GameModesRun : public GameRun {};

constexpr const char* kModesScreen = "set r_width 320; set r_height 240; set r_fullscreen 0; ";

// A mode loaded and played for n waits of 100 buffer calls (50 frames each).
std::string PlayMode(const std::string& mode, int waits) {
    std::string text = "game demo " + mode + "; ";
    for (int i = 0; i < waits; ++i) text += "wait 100; ";
    return text;
}

// Fails the script (a "Script error" line) unless some racer has scored.
constexpr const char* kSomebodyScored = "scriptRun 'local best = 0 for _, r in pairs(GetRacersInfo()) do if "
                                        "r.score > best then best = r.score end "
                                        "end if best <= 0 then error([[nobody scored]]) end'; ";

// The part of the log from the mode's rules line to the next rules line.
std::string ModeSection(const std::string& log, const std::string& mode) {
    const size_t at = log.find("Gameplay rules " + mode + " for level demo");
    if (at == std::string::npos) return {};
    const size_t next = log.find("Gameplay rules ", at + 1);
    return log.substr(at, next == std::string::npos ? std::string::npos : next - at);
}

std::vector<std::string> Matching(const std::string& text, const std::string& word) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find(word) != std::string::npos) found.push_back(line);
    return found;
}

// The racers of the logged events of a number.
std::vector<int> EventRacers(const std::string& text, int event) {
    std::vector<int> racers;
    const std::regex pattern("Gameplay event " + std::to_string(event) + " racer (\\d+) value");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, pattern)) racers.push_back(std::stoi(match[1].str()));
    }
    return racers;
}

// Every mode of the list loaded, counted down and logged no failure.
void ExpectModesRan(const std::string& log, const std::vector<std::string>& modes) {
    EXPECT_EQ(Matching(log, "[  ERROR]"), std::vector<std::string>{}) << log;
    EXPECT_EQ(Matching(log, "Script error"), std::vector<std::string>{}) << log;
    for (const std::string& mode : modes) {
        SCOPED_TRACE(mode);
        const std::string section = ModeSection(log, mode);
        ASSERT_FALSE(section.empty()) << log;
        // The countdown's lights to green, for everybody.
        EXPECT_EQ(Matching(section, "Gameplay event 2 racer 16 value").size(), 4u) << section;
    }
}

TEST_F(GameModesRun, TheFlagModesSeizeTheFlagAndTheRabbitFlies) {
    ASSERT_EQ(Run({"-skiplogos", "-logFull", "-concmd",
                   std::string(kModesScreen) + "set timer_fixedstep 1; " + PlayMode("Capture_Flag", 5) +
                       PlayMode("Return_Flag", 5) + PlayMode("Chase_Flag", 4) + "e_list; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    ExpectModesRan(log, {"Capture_Flag", "Return_Flag", "Chase_Flag"});
    for (const char* mode : {"Capture_Flag", "Return_Flag"}) {
        SCOPED_TRACE(mode);
        // A computer driver (racers 8 and up) took the flag.
        const std::vector<int> seized = EventRacers(ModeSection(log, mode), 17);
        ASSERT_FALSE(seized.empty()) << ModeSection(log, mode);
        EXPECT_GE(seized.front(), 8);
    }
    EXPECT_EQ(Matching(ModeSection(log, "Chase_Flag"), "Gameplay_WhiteRabbit").size(), 1u) << log;
}

TEST_F(GameModesRun, TheCombatModesDropTheirBonusAndInfect) {
    ASSERT_EQ(Run({"-skiplogos", "-logFull", "-concmd",
                   std::string(kModesScreen) + "set timer_fixedstep 1; " + PlayMode("Destruction_Zone", 6) +
                       "e_list; " + PlayMode("Ravock", 4) + "quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    ExpectModesRan(log, {"Destruction_Zone", "Ravock"});
    // One falling bonus at a time, under its parachute.
    const std::string destruction = ModeSection(log, "Destruction_Zone");
    EXPECT_EQ(Matching(destruction, "DamageBonus          PhysBonus").size(), 1u) << destruction;
    EXPECT_FALSE(EventRacers(ModeSection(log, "Ravock"), 15).empty()) << log;
}

// The gate modes in two runs of two modes each: one run of all four took
// well over a minute.
TEST_F(GameModesRun, ThePathfinderAndGateHuntModesWinGates) {
    ASSERT_EQ(Run({"-skiplogos", "-logFull", "-concmd",
                   std::string(kModesScreen) + "set timer_fixedstep 1; " + PlayMode("Pathfinder", 4) +
                       kSomebodyScored + PlayMode("Gate_Hunt", 4) + "quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    ExpectModesRan(log, {"Pathfinder", "Gate_Hunt"});
    // Gate_Hunt tells everybody of a gate won; a Pathfinder take is told to
    // players only (the scripts' check above).
    EXPECT_FALSE(EventRacers(ModeSection(log, "Gate_Hunt"), 24).empty()) << log;
}

TEST_F(GameModesRun, TheMarkGateAndJamboreeModesWinGates) {
    ASSERT_EQ(Run({"-skiplogos", "-logFull", "-concmd",
                   std::string(kModesScreen) + "set timer_fixedstep 1; " + PlayMode("Mark_Gate", 4) +
                       PlayMode("Jamboree", 8) + "quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    ExpectModesRan(log, {"Mark_Gate", "Jamboree"});
    // Both tell everybody of a gate won.
    EXPECT_FALSE(EventRacers(ModeSection(log, "Mark_Gate"), 25).empty()) << log;
    EXPECT_FALSE(EventRacers(ModeSection(log, "Jamboree"), 23).empty()) << log;
}

} // namespace
} // namespace kyv
