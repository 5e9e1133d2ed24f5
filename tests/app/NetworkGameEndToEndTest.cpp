// Two game programs on loopback, each with a home of its own: one hosts the
// demo level as a LAN server, the other joins it once it listens, reports
// its level, its role and a cvar the server imposed, and leaves. Both share
// a password and seal their connection.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/NetworkGameRun.h"

namespace kyv {
namespace {

using test::ChainedWaits;
using test::FreePortPair;
using test::NetworkGameRun;

// The host watches its slot 1 every 10 frames: once the client has been
// there and is gone, it writes its byte tables and console out and quits; at
// the latest after 2,400 frames, when the client never came or never left. The
// script avoids single quotes and semicolons (the console splits on them).
constexpr char kHostWatch[] =
    "scriptRun \"function hostWatch() hostWatched = (hostWatched or 0) + 1 "
    "if GetPlayerInfo(1) then hostSawClient = true elseif hostSawClient then hostClientLeft = true end "
    "if (hostClientLeft or hostWatched >= 240) and not hostDone then hostDone = true "
    "RuleConsole([[net_dumpByteFreq]]) RuleConsole([[con_dump host.txt]]) RuleConsole([[quit]]) end end\"; "
    "alias hostWatching \"wait 20; scriptRun hostWatch(); hostWatching\"; ";

TEST_F(NetworkGameRun, AClientJoinsTheHostsDemoLevelAndTakesItsLapCount) {
    m_runSeconds = 240;
    const uint16_t port = FreePortPair();
    ASSERT_NE(port, 0);
    // Small pictures without grass: two games draw in software on the same
    // cores.
    const std::string shared = "set r_width 320; set r_height 240; set r_fullscreen 0; set g_drawGrass 0; "
                               "set net_gamePort " +
                               std::to_string(port) + "; set net_locatorPort " + std::to_string(port + 1) +
                               "; set net_security 1; " + "set net_password loopbackSecret; ";
    const Started host =
        StartIn("host", shared + "set net_gatherByteFreq 1; set sv_lapCount 3; sv_start demo; " + kHostWatch +
                            "hostWatching");
    // The client starts once the host listens.
    const std::string hostLog = UserFolderOf(host) + "/game.log";
    ASSERT_TRUE(test::WaitForText(hostLog, "NetworkSystem: server open on port", 90))
        << test::ReadFile(hostLog);
    const Started client = StartIn(
        "client",
        shared + "wait 30; connect 127.0.0.1 " + std::to_string(port) + "; " + ChainedWaits(400) +
            "scriptRun 'ScriptPrint([[lvl ]]..GetLevelName()..[[ ]]..tostring(Game_IsClient())..[[ laps "
            "]]..cvars.sv_lapCount)'; con_dump client.txt; wait 5; disconnect; wait 5; quit");
    const int clientExit = Finish(client.pid);
    const int hostExit = Finish(host.pid);
    const std::string clientLog = test::ReadFile(UserFolderOf(client) + "/game.log");
    const std::string serverLog = test::ReadFile(hostLog);
    EXPECT_EQ(clientExit, 0) << clientLog;
    EXPECT_EQ(hostExit, 0) << serverLog;
    EXPECT_EQ(clientLog.find("ERROR"), std::string::npos) << clientLog;
    EXPECT_EQ(clientLog.find("FATAL"), std::string::npos) << clientLog;
    EXPECT_EQ(serverLog.find("ERROR"), std::string::npos) << serverLog;
    EXPECT_EQ(serverLog.find("FATAL"), std::string::npos) << serverLog;
    EXPECT_EQ(clientLog.find("loopbackSecret"), std::string::npos);
    EXPECT_EQ(serverLog.find("loopbackSecret"), std::string::npos);

    const std::string clientConsole = test::ReadFile(UserFolderOf(client) + "/client.txt");
    EXPECT_NE(clientConsole.find("lvl demo true laps 3"), std::string::npos) << clientConsole;
    // The host's two tables (received, then sent bytes) after its traffic:
    // the received one counts what the client sent.
    const std::string hostConsole = test::ReadFile(UserFolderOf(host) + "/host.txt");
    const size_t table = hostConsole.find("0x");
    ASSERT_NE(table, std::string::npos) << hostConsole;
    EXPECT_NE(hostConsole.substr(table, 16 * 16 * 8).find_first_of("123456789abcdef", 0), std::string::npos)
        << hostConsole;
    EXPECT_NE(serverLog.find("server: the client of slot 1 left (reason 8)"), std::string::npos) << serverLog;
    // The password is never saved.
    EXPECT_EQ(test::ReadFile(UserFolderOf(client) + "/user_config.cfg").find("loopbackSecret"),
              std::string::npos);
}

} // namespace
} // namespace kyv
