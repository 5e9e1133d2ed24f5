// The bonus and script modes on the demo level in the real program: Greed
// drops its six bonuses, a computer driver collects them and wins at the
// score limit; the mission script mode runs the level's Mission.lua, which
// hears the start and a truck driving through a checkpoint gate.
//
// The runs draw a small window: the games take many frames. Greed plays until
// a racer has reached the limit of 5 and the results are in, 40 game seconds
// at most: the demo's scores reach the limit within about 8 to 30. Its
// bonuses drop again a quarter of a second after they are taken (the demo's own
// delay of 5, and even 1, can outlast a quick win of two pickups by two bots
// close together): the first load defines the gameplay tables, the console
// shortens the delay, the second load reads it.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/GameRun.h"

namespace kyv {
namespace {

using test::GameRun;
using test::ReadFile;

class BonusModesRun : public GameRun {};

constexpr const char* kModeScreen = "set r_width 320; set r_height 240; set r_fullscreen 0; ";

// n chained waits of 100 buffer calls (50 frames each).
std::string ModeWaits(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "wait 100; ";
    return text;
}

std::vector<std::string> ModeLinesWith(const std::string& log, const std::string& word) {
    std::vector<std::string> found;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find(word) != std::string::npos) found.push_back(line);
    return found;
}

struct LoggedEvent {
    int event = 0;
    int racer = 0;
};

// The logged gameplay events whose number is in [first, last], in order.
std::vector<LoggedEvent> EventsBetween(const std::string& log, int first, int last) {
    std::vector<LoggedEvent> found;
    const std::regex pattern("Gameplay event (\\d+) racer (\\d+) value");
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, pattern)) continue;
        const int event = std::stoi(match[1].str());
        if (event >= first && event <= last) found.push_back({event, std::stoi(match[2].str())});
    }
    return found;
}

// Watches the racers' scores every 10 frames: 200 frames after one reached
// the limit (sv_maxScoreGreed below; the results come with the final screen,
// 4 s of game time after the win), or after a thousand frames at the latest,
// the run quits. The command line takes one kind of quote in an argument:
// the Greed run's are double.
constexpr const char* kGreedWatch =
    "scriptRun \"function GreedWatch() greedWatches = (greedWatches or 0) + 1 "
    "for _, r in pairs(GetRacersInfo() or {}) do if r.score >= 5 then greedWon = greedWon or greedWatches "
    "end end "
    "if (greedWon and greedWatches >= greedWon + 20) or greedWatches >= 100 then RuleConsole([[quit]]) end "
    "end\"; "
    "alias greedWatching \"wait 20; scriptRun GreedWatch(); greedWatching\"; greedWatching";

TEST_F(BonusModesRun, GreedDropsItsBonusesAndABotCollectsThemToTheScoreLimit) {
    // At most a thousand frames: about 40 s here, 100 s on two busy cores.
    m_runSeconds = 240;
    ASSERT_EQ(Run({"-skiplogos", "-logFull", "-concmd",
                   std::string(kModeScreen) +
                       "set timer_fixedstep 1; set sv_maxScoreGreed 5; set sv_logGameplayStatistic 1; "
                       "game demo Greed; wait 4; scriptRun \"GameplayDef[12].bonus_respawn_timer = 0.25\"; "
                       "game demo Greed; " +
                       kGreedWatch}),
              0)
        << Stderr();
    const std::string log = GameLog();
    EXPECT_EQ(ModeLinesWith(log, "[  ERROR]"), std::vector<std::string>{}) << log;
    EXPECT_EQ(ModeLinesWith(log, "Gameplay rules Greed for level demo").size(), 2u) << log;
    EXPECT_EQ(ModeLinesWith(log, "Script error"), std::vector<std::string>{}) << log;
    // A taken bonus drops again, announced to everybody (racer 16).
    const std::vector<LoggedEvent> drops = EventsBetween(log, 35, 37);
    ASSERT_FALSE(drops.empty()) << log;
    for (const LoggedEvent& drop : drops) EXPECT_EQ(drop.racer, 16) << log;
    const std::vector<LoggedEvent> pickups = EventsBetween(log, 38, 40);
    ASSERT_FALSE(pickups.empty()) << log;
    // The last pickup reached the limit: a bot's (racers 8 and up), as the
    // player's truck stands still.
    EXPECT_GE(pickups.back().racer, 8) << log;

    const size_t at = log.find("Gameplay results: mode Greed, level demo");
    ASSERT_NE(at, std::string::npos) << log;
    std::istringstream after(log.substr(at));
    std::string line;
    std::getline(after, line);
    ASSERT_TRUE(std::getline(after, line));
    EXPECT_NE(line.find("] 1. "), std::string::npos) << line;
}

TEST_F(BonusModesRun, TheMissionScriptHearsTheStartAndACheckpoint) {
    ASSERT_EQ(
        Run({"-skiplogos", "-logFull", "-concmd",
             std::string(kModeScreen) + "set timer_fixedstep 1; game demo Mission_Script; " + ModeWaits(3) +
                 "veh_drive demo_bot_a Checkpoint01; " + ModeWaits(6) + "con_dump con.txt; quit"}),
        0)
        << Stderr();
    const std::string log = GameLog();
    EXPECT_EQ(ModeLinesWith(log, "[  ERROR]"), std::vector<std::string>{}) << log;
    const std::string console = ReadFile(m_userFolder + "/con.txt");
    ASSERT_FALSE(console.empty()) << "no con.txt in " << m_userFolder;
    EXPECT_NE(console.find("demo mission: start"), std::string::npos) << console;
    EXPECT_NE(console.find("demo mission: checkpoint"), std::string::npos) << console;
    // The console wraps its lines at the small window's width; the log holds them whole.
    EXPECT_NE(log.find("demo mission: checkpoint Checkpoint01 by demo_bot_a"), std::string::npos) << log;
    EXPECT_EQ(console.find("Mission script file (Mission.lua) for the map does not exist"), std::string::npos)
        << console;
}

} // namespace
} // namespace kyv
