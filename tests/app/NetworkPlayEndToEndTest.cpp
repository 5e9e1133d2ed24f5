// Two game programs playing together on loopback. The host opens the demo
// level without computer drivers and drives its truck in circles; its
// script counts the players every 100 frames, greets the first client
// with a chat line and prints the count and the client's ready flag every
// 300 frames. The client joins, says it is ready, saves the level's
// entities twice 300 frames apart (small pictures draw at a few hundred
// frames a second, and the client smooths the truck's corrections: 75 may
// pass before it has gone 3 units), takes a screenshot and writes its
// console out; once the host has printed it ready, the test kills it
// outright, as a crash or a pulled cable would, and the host must notice one
// player fewer and end cleanly.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <string>

#include <pugixml.hpp>

#include "StbImageSupport.h"
#include "tests/support/NetworkGameRun.h"

namespace kyv {
namespace {

using test::ChainedWaits;
using test::FreePortPair;
using test::NetworkGameRun;

class NetworkPlayRun : public NetworkGameRun {};

constexpr char kHostName[] = "HostPlayer";

// The host's tick, run every 100 frames: the players in slots 0..7, a
// greeting once the client has loaded the level and is placed (status 3 or
// 4), a print every third tick (every 300 frames); once the client has been
// ready and is gone, a last print, the console written out and quit. The
// script avoids single quotes (the command line takes one kind of quote in
// an argument) and semicolons (the console splits on them).
constexpr char kHostTick[] =
    "scriptRun \"function hostTick() "
    "local n = 0 "
    "for i = 0, 7 do if GetPlayerInfo(i) then n = n + 1 end end "
    "hostTicks = (hostTicks or 0) + 1 "
    "local c = GetPlayerInfo(1) "
    "if c and c.status >= 3 and not hostGreeted then hostGreeted = true MpChatMsg([[hello_from_host]]) end "
    "if hostTicks % 3 == 0 then ScriptPrint([[tick players ]]..n..[[ ready1 "
    "]]..tostring(MpIsPlayerReady(1))) end "
    "if MpIsPlayerReady(1) then hostReady = 1 elseif hostReady and n == 1 then "
    "ScriptPrint([[tick players 1]]) RuleConsole([[con_dump host.txt]]) RuleConsole([[quit]]) end "
    "end\"; ";

// The saved position of the entity named so; false when it is not there.
bool SavedPosition(const std::string& file, const char* name, float (&pos)[3]) {
    pugi::xml_document saved;
    if (!saved.load_file(file.c_str())) return false;
    const pugi::xml_node entity =
        saved.child("Scene").child("EntityContainer").find_child_by_attribute("Entity", "Name", name);
    return entity && std::sscanf(entity.attribute("Pos").value(), "%f %f %f", &pos[0], &pos[1], &pos[2]) == 3;
}

TEST_F(NetworkPlayRun, TheClientSeesTheHostDriveAndTheHostSeesTheClientGo) {
    m_runSeconds = 420;
    const uint16_t port = FreePortPair();
    ASSERT_NE(port, 0);
    // Small pictures without grass: two games draw in software on the same
    // cores.
    const std::string shared = "set r_width 320; set r_height 240; set r_fullscreen 0; set g_drawGrass 0; "
                               "set net_gamePort " +
                               std::to_string(port) + "; set net_locatorPort " + std::to_string(port + 1) +
                               "; set sv_numBots 0; ";
    // The command line holds at most 1,023 characters: the repeated parts are
    // aliases.
    const std::string hostScript =
        shared + "set net_nickname " + kHostName + "; sv_start demo; wait 20; " + kHostTick +
        "alias tick \"wait 100; wait 100; scriptRun hostTick()\"; alias ticks \"tick; tick; tick; tick; "
        "tick\"; " +
        "+veh_throttleFwd; +veh_steerLeft; " +
        // At most 45 ticks of 100 frames (a wait counts two calls a frame):
        // the client's visit and a margin for the host to find it gone; the
        // tick ends the host as soon as it has.
        "ticks; ticks; ticks; ticks; ticks; ticks; ticks; ticks; ticks; con_dump host.txt; quit";
    const Started host = StartIn("host", hostScript);
    const std::string hostLog = UserFolderOf(host) + "/game.log";
    ASSERT_TRUE(test::WaitForText(hostLog, "NetworkSystem: server open on port", 120))
        << test::ReadFile(hostLog);

    const Started client = StartIn(
        "client",
        shared + "set net_nickname Visitor; wait 30; connect 127.0.0.1 " + std::to_string(port) + "; " +
            ChainedWaits(1000) + "scriptRun MpSetPlayerReady(true); wait 50; testMapSave a.xml; " +
            ChainedWaits(600) + "testMapSave b.xml; g_screenshot c; " + ChainedWaits(300) +
            "con_dump client.txt; alias idle \"wait 100; wait 100; wait 100; wait 100; wait 100\"; " +
            "alias idles \"idle; idle; idle; idle; idle; idle; idle; idle; idle; idle\"; " +
            "idles; idles; idles; idles; idles; idles; idles; idles; idles; idles; quit");
    const std::string clientFolder = UserFolderOf(client);
    const bool dumped = test::WaitForText(clientFolder + "/client.txt", "b.xml", 300);
    // On a busy machine the host's frames may fall well behind the client's:
    // the client stays until the host has seen it ready (its console lines
    // reach its log), however long the host takes to get there.
    const bool seenReady = dumped && test::WaitForText(hostLog, "tick players 2 ready1 true", 300);
    // Gone without a word to the host.
    kill(client.pid, SIGKILL);
    EXPECT_EQ(Finish(client.pid), -1);
    ASSERT_TRUE(dumped) << test::ReadFile(clientFolder + "/game.log");
    EXPECT_TRUE(seenReady) << test::ReadFile(hostLog) << test::ReadFile(clientFolder + "/game.log");

    const int hostExit = Finish(host.pid);
    const std::string clientLog = test::ReadFile(clientFolder + "/game.log");
    const std::string serverLog = test::ReadFile(hostLog);
    EXPECT_EQ(hostExit, 0) << serverLog;
    EXPECT_EQ(clientLog.find("ERROR"), std::string::npos) << clientLog;
    EXPECT_EQ(clientLog.find("FATAL"), std::string::npos) << clientLog;
    EXPECT_EQ(serverLog.find("ERROR"), std::string::npos) << serverLog;
    EXPECT_EQ(serverLog.find("FATAL"), std::string::npos) << serverLog;
    EXPECT_NE(clientLog.find(std::string("chat message from '") + kHostName + "': hello_from_host"),
              std::string::npos)
        << clientLog;

    // The host's truck, as the client saw it, moved between the two saves.
    float a[3] = {}, b[3] = {};
    ASSERT_TRUE(SavedPosition(clientFolder + "/a.xml", kHostName, a))
        << test::ReadFile(clientFolder + "/a.xml");
    ASSERT_TRUE(SavedPosition(clientFolder + "/b.xml", kHostName, b));
    const float moved = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                  (a[2] - b[2]) * (a[2] - b[2]));
    EXPECT_GE(moved, 3.0f) << a[0] << " " << a[2] << " -> " << b[0] << " " << b[2];

    // The client's picture shows the level, not a black screen.
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels =
        stbi_load((clientFolder + "/Screenshots/c.tga").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
    long long sum = 0;
    for (int i = 0; i < width * height * 3; ++i) sum += pixels[i];
    stbi_image_free(pixels);
    EXPECT_GT(sum / (width * height * 3), 10) << "mean level";

    // The host saw the client ready, then one player fewer after the kill.
    const std::string hostConsole = test::ReadFile(UserFolderOf(host) + "/host.txt");
    const size_t ready = hostConsole.find("tick players 2 ready1 true");
    ASSERT_NE(ready, std::string::npos) << hostConsole;
    EXPECT_NE(hostConsole.find("tick players 1", ready), std::string::npos) << hostConsole;
}

} // namespace
} // namespace kyv
