// A LAN race of two game programs on loopback, each with a home of its own.
// The host opens the demo level as a LAN server for free driving. The
// client searches the LAN (the search's broadcast kept on loopback), finds
// the host's game in its list and joins that entry: no address is typed.
// Once the client is placed, the host starts a one-lap Offroad_Race on the
// demo level for both players and one computer driver. The players' trucks
// stay on the grid: the bot's finish starts the network game's finish timer,
// and its end finishes the race for everybody, as the rules end it. The host
// logs its results; the client prints its standings (the places and scores
// the host's snapshots brought) every 50 frames, and the ones after the
// host's final screen reached it must be the host's results.
//
// The network game runs on real time (both programs drive the clock their
// connection and the rules share), so the test follows the logs with
// time-outs instead of counting frames, and ends both programs with SIGTERM,
// the stop request of a terminal, once it has what it checks.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/NetworkGameRun.h"

namespace kyv {
namespace {

using test::FreePortPair;
using test::NetworkGameRun;

constexpr char kLanHostName[] = "LanRaceHost";
constexpr char kLanGuestName[] = "LanRaceGuest";

// One racer of a results table: place, name and score as logged (one
// decimal).
struct LanRacer {
    int place = 0;
    std::string name;
    std::string score;
    bool operator==(const LanRacer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const LanRacer& racer) {
    return out << racer.place << ". " << racer.name << " score " << racer.score;
}

// Racers sharing a place are listed by slot at the host: both sides are
// compared in the order of place, then name.
std::vector<LanRacer> SortedByPlace(std::vector<LanRacer> racers) {
    std::sort(racers.begin(), racers.end(), [](const LanRacer& a, const LanRacer& b) {
        return a.place != b.place ? a.place < b.place : a.name < b.name;
    });
    return racers;
}

// The host's logged results: the lines after "Gameplay results: mode
// Offroad_Race, level demo", "N. name score S time T" each.
std::vector<LanRacer> LanHostResults(const std::string& log) {
    std::vector<LanRacer> racers;
    const size_t at = log.find("Gameplay results: mode Offroad_Race, level demo");
    if (at == std::string::npos) return racers;
    std::istringstream lines(log.substr(at));
    std::string line;
    std::getline(lines, line);
    const std::regex racer(R"(\] (\d+)\. (.+) score (-?[0-9.]+) time )");
    while (std::getline(lines, line)) {
        std::smatch match;
        if (!std::regex_search(line, match, racer)) break;
        racers.push_back({std::stoi(match[1].str()), match[2].str(), match[3].str()});
    }
    return racers;
}

// The client's first standings after its final screen's event: the
// heading "lan standings <mode> <level>" and the racers printed after it,
// "lan racer <place> <name> <score>" each, sorted by place and name.
std::vector<LanRacer> LanClientResults(const std::string& log, std::string& heading) {
    std::vector<LanRacer> racers;
    const size_t final = log.find("Gameplay event 6 racer 16");
    if (final == std::string::npos) return racers;
    const size_t at = log.find("lan standings ", final);
    if (at == std::string::npos) return racers;
    std::istringstream lines(log.substr(at));
    std::getline(lines, heading);
    // The log ends its lines with CR LF.
    if (!heading.empty() && heading.back() == '\r') heading.pop_back();
    const std::regex racer(R"(lan racer (\d+) (.+) (-?[0-9.]+)\r?$)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, racer)) break;
        racers.push_back({std::stoi(match[1].str()), match[2].str(), match[3].str()});
    }
    return SortedByPlace(racers);
}

class LanRaceRun : public NetworkGameRun {
protected:
    // Starts a program in a home of its own that runs the commands given, one
    // a line, from a file in its user folder: the command line holds at most
    // 1,023 characters. "tick" is the program's own alias; the file ends with
    // four hundred ticks, which outlast any race here (the test stops both
    // programs first), and quit.
    Started StartWithCommands(const std::string& name, const std::vector<std::string>& commands) {
        const std::string folder = m_root + "/" + name + "/Documents/My Games/Ravock2";
        std::filesystem::create_directories(folder);
        const std::string file = folder + "/" + name + ".cfg";
        std::ofstream out(file);
        for (const std::string& command : commands) out << command << "\n";
        out << "alias ticks \"tick; tick; tick; tick; tick; tick; tick; tick; tick; tick\"\n"
            << "alias rounds \"ticks; ticks; ticks; ticks; ticks; ticks; ticks; ticks; ticks; ticks\"\n"
            << "rounds; rounds; rounds; rounds; quit\n";
        return StartIn(name, "exec '" + file + "'");
    }
};

// The scripts avoid single quotes and semicolons (the console splits on
// them).
TEST_F(LanRaceRun, AClientJoinsFromTheLanListAndSeesTheHostsResults) {
    m_runSeconds = 120;
    const uint16_t port = FreePortPair();
    ASSERT_NE(port, 0);
    // Small pictures without grass: two games draw in software on the same
    // cores.
    const std::vector<std::string> shared = {
        "set r_width 320; set r_height 240; set r_fullscreen 0; set g_drawGrass 0",
        "set net_gamePort " + std::to_string(port) + "; set net_locatorPort " + std::to_string(port + 1),
    };
    // The host starts the race once the client's truck is placed (slot 1,
    // status 3 or more), a single time.
    std::vector<std::string> hostCommands = shared;
    hostCommands.insert(hostCommands.end(),
                        {std::string("set net_nickname ") + kLanHostName,
                         "set sv_numBots 1; set sv_lapCount 1; set sv_logGameplayStatistic 1; sv_start demo",
                         "scriptRun \"function lanHostTick() local c = GetPlayerInfo(1) "
                         "if c and c.status >= 3 and not lanRaceCalled then lanRaceCalled = true "
                         "RuleConsole([[game demo Offroad_Race]]) end end\"",
                         "alias tick \"wait 100; scriptRun lanHostTick()\""});
    const Started host = StartWithCommands("host", hostCommands);
    const std::string hostLog = UserFolderOf(host) + "/game.log";
    ASSERT_TRUE(test::WaitForText(hostLog, "NetworkSystem: server open on port", 120))
        << test::ReadFile(hostLog);

    // The client searches until the list holds the host's game (a search's
    // replies come 2 s after it, as a new network.LANGames; a search too soon
    // after the last one is refused and tried again), joins the listed
    // address and port, then prints its standings every tick.
    std::vector<std::string> clientCommands = shared;
    clientCommands.insert(
        clientCommands.end(),
        {std::string("set net_nickname ") + kLanGuestName, "set net_locatorBroadcast 127.0.0.1",
         std::string("scriptRun \"function lanFind() local games = network and network.LANGames "
                     "if lanSearching and not games then return end "
                     "for _, g in pairs(games or {}) do if g.serverName == [[") +
             kLanHostName +
             "]] then lanJoined = true ScriptPrint([[lan joining ]]..g.address..[[ ]]..g.port) "
             "MpClientConnect(g.address, g.port) return end end "
             "if games then network.LANGames = nil end lanSearching = MpFindLanGames() end\"",
         "scriptRun \"function lanTick() if not lanJoined then return lanFind() end "
         "ScriptPrint([[lan standings ]]..GetCurrentGameMode()..[[ ]]..GetLevelName()) "
         "for _, r in pairs(GetRacersInfo() or {}) do "
         "ScriptPrint(string.format([[lan racer %d %s %.1f]], r.place, r.nickName, r.score)) end end\"",
         "alias tick \"wait 100; scriptRun lanTick()\""});
    const Started client = StartWithCommands("client", clientCommands);
    const std::string clientLog = UserFolderOf(client) + "/game.log";

    // The race: the host's results, then the final screen at the client and
    // its standings after it.
    const bool hostFinished = test::WaitForText(hostLog, "Gameplay results: mode Offroad_Race", 420);
    const bool clientFinished =
        hostFinished && test::WaitForText(clientLog, "Gameplay event 6 racer 16", 120);
    std::string heading;
    bool standings = false;
    for (int second = 0; clientFinished && second < 60 && !standings; ++second) {
        standings = !LanClientResults(test::ReadFile(clientLog), heading).empty();
        if (!standings) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    kill(client.pid, SIGTERM);
    const int clientExit = Finish(client.pid);
    kill(host.pid, SIGTERM);
    const int hostExit = Finish(host.pid);

    const std::string serverText = test::ReadFile(hostLog);
    const std::string clientText = test::ReadFile(clientLog);
    ASSERT_TRUE(hostFinished) << serverText << clientText;
    ASSERT_TRUE(clientFinished) << clientText;
    ASSERT_TRUE(standings) << clientText;
    EXPECT_EQ(hostExit, 0) << serverText;
    EXPECT_EQ(clientExit, 0) << clientText;
    EXPECT_EQ(test::ProblemLines(serverText), std::vector<std::string>{}) << serverText;
    EXPECT_EQ(test::ProblemLines(clientText), std::vector<std::string>{}) << clientText;

    // The host's game was in the client's list, and the client joined it.
    EXPECT_NE(clientText.find(std::string("LAN game: ") + kLanHostName + " (demo) at "), std::string::npos)
        << clientText;
    EXPECT_NE(clientText.find("lan joining "), std::string::npos) << clientText;

    // Both players and the bot raced; the bot finished the lap first, the
    // others when the finish timer ran out.
    const std::vector<LanRacer> hostResults = LanHostResults(serverText);
    ASSERT_EQ(hostResults.size(), 3u) << serverText;
    EXPECT_EQ(hostResults[0].place, 1) << serverText;
    EXPECT_NE(hostResults[0].name, kLanHostName) << serverText;
    EXPECT_NE(hostResults[0].name, kLanGuestName) << serverText;
    std::vector<std::string> names;
    for (const LanRacer& racer : hostResults) names.push_back(racer.name);
    EXPECT_NE(std::find(names.begin(), names.end(), kLanHostName), names.end()) << serverText;
    EXPECT_NE(std::find(names.begin(), names.end(), kLanGuestName), names.end()) << serverText;
    // The client saw the race the host ran: the green light and the finish
    // timer came to it as the host's gameplay events.
    for (const char* event : {"Gameplay event 2 racer 16 value 4", "Gameplay event 44 racer 16"}) {
        EXPECT_NE(serverText.find(event), std::string::npos) << event << "\n" << serverText;
        EXPECT_NE(clientText.find(event), std::string::npos) << event << "\n" << clientText;
    }

    // The client's results are the host's: the same mode (1, Offroad_Race)
    // and level, the same racers in the same places with the same scores.
    EXPECT_EQ(heading, "lan standings 1 demo") << clientText;
    EXPECT_EQ(LanClientResults(clientText, heading), SortedByPlace(hostResults)) << clientText;
}

} // namespace
} // namespace kyv
