// The online services and the developer tools end to end. One game hosts
// the demo level as an online session over the local online service, with
// its developer channel open on loopback: a test tool pings it and changes
// a setting through it while the game runs, and the achievement the console
// unlocked lands in the user's online store. Two games on loopback: a host
// of a LAN game and a client whose LAN search finds it.
#include <gtest/gtest.h>

#include <ifaddrs.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "StbImageSupport.h"
#include "platform/sockets/Sockets.h"
#include "tests/support/NetworkGameRun.h"

namespace kyv {
namespace {

using test::ChainedWaits;
using test::FreePortPair;
using test::NetworkGameRun;

class OnlineRun : public NetworkGameRun {};

constexpr uint32_t kLoopback = 0x0100007Fu; // 127.0.0.1 in network order

// A tool's end of the developer channel: sends a request and collects the
// answers that arrive within the time given.
class ChannelTool {
public:
    ChannelTool() {
        m_socket = sockets::OpenUdpSocket();
        sockets::Bind(m_socket, nullptr);
        sockets::SetNonBlocking(m_socket);
    }
    ~ChannelTool() { sockets::CloseSocket(m_socket); }

    bool Send(uint32_t host, uint16_t port, const std::string& text) {
        std::string datagram = "\xFF\xFF\xFF\xFF" + text;
        const sockets::SocketAddress to{host, port};
        const sockets::SendBuffer buffer{uint32_t(datagram.size()), datagram.data()};
        return sockets::SendTo(m_socket, &to, &buffer, 1) == int32_t(datagram.size());
    }
    // Everything received within the milliseconds given (stops early once
    // the text holds `until`).
    std::string Receive(int milliseconds, const std::string& until) {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < deadline) {
            uint32_t conditions = sockets::kWaitReadable;
            sockets::Wait(m_socket, &conditions, 50);
            char buffer[16384];
            int32_t length = 0;
            while ((length = sockets::ReceiveFrom(m_socket, buffer, sizeof buffer, nullptr)) > 0)
                text.append(buffer, size_t(length));
            if (!until.empty() && text.find(until) != std::string::npos) break;
        }
        return text;
    }

private:
    sockets::SocketHandle m_socket = sockets::kInvalidSocket;
};

// The machine's IPv4 addresses other than loopback (network order).
std::vector<uint32_t> OtherAddresses() {
    std::vector<uint32_t> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        sockaddr_in address;
        std::memcpy(&address, entry->ifa_addr, sizeof address);
        const uint32_t host = address.sin_addr.s_addr;
        if ((host & 0xFFu) != 127u) out.push_back(host);
    }
    freeifaddrs(list);
    return out;
}

// Waits until the file exists and has stopped growing, at most the seconds
// given.
bool WaitForFile(const std::string& path, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::error_code error;
    uintmax_t size = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const uintmax_t now = std::filesystem::file_size(path, error);
        if (!error && now > 0 && now == size) return true;
        size = error ? 0 : now;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

// The near-white pixels of a screenshot in the statistics panel's area (x 8
// on, y 60 on): the debug font's smoothed white glyphs are near 200 at their
// brightest. -1 when the picture cannot be read.
int WhitePixels(const std::string& path) {
    int width = 0;
    int height = 0;
    int channels = 0;
    unsigned char* pixels = stbi_load(path.c_str(), &width, &height, &channels, 3);
    if (pixels == nullptr) return -1;
    int count = 0;
    for (int y = 60; y < height; ++y)
        for (int x = 8; x < width; ++x) {
            const unsigned char* p = pixels + (size_t(y) * size_t(width) + size_t(x)) * 3;
            if (p[0] >= 160 && p[1] >= 160 && p[2] >= 160) ++count;
        }
    stbi_image_free(pixels);
    return count;
}

TEST_F(OnlineRun, TheDemoIsHostedOnlineAndTheDeveloperChannelAnswersOnLoopbackOnly) {
    m_runSeconds = 300;
    const uint16_t port = FreePortPair();
    ASSERT_NE(port, 0);
    const std::string script =
        "set r_width 320; set r_height 240; set r_fullscreen 0; set g_drawGrass 0; set net_gamePort " +
        std::to_string(port + 1) + "; set net_dbgPort " + std::to_string(port) +
        "; wait 30; unlockAchievement demo_first; "
        "scriptRun 'ScriptPrint([[host ]]..tostring(OnlineDemo_Host([[demo]])))'; " +
        ChainedWaits(600) + "scriptRun 'ScriptPrint([[active ]]..tostring(OnlineDemo_IsActive()))'; " +
        "con_dump con.txt; " + ChainedWaits(300) + "quit";
    const pid_t game = Start({"-skiplogos", "-logFull", "-s", "levels\\demo\\demo", "-concmd", script});
    ASSERT_GT(game, 0);

    // The channel opens once the command line has run: ping until it answers.
    ChannelTool tool;
    std::string pong;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (pong.find("PONG!") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        tool.Send(kLoopback, port, "ping");
        pong += tool.Receive(500, "PONG!");
    }
    EXPECT_NE(pong.find("PONG!"), std::string::npos) << GameLog();
    tool.Send(kLoopback, port, "rcon sv_lapCount 4");
    const std::string changed = tool.Receive(20000, "changed to");
    EXPECT_NE(changed.find("sv_lapCount changed to \"4\""), std::string::npos) << changed;
    // Nothing answers on the machine's other addresses.
    for (const uint32_t host : OtherAddresses()) {
        tool.Send(host, port, "ping");
        EXPECT_EQ(tool.Receive(1000, "PONG!"), "");
    }

    EXPECT_EQ(Finish(game), 0) << GameLog();
    const std::string log = GameLog();
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    const std::string console = test::ReadFile(m_userFolder + "/con.txt");
    EXPECT_NE(console.find("host true"), std::string::npos) << console << log;
    EXPECT_NE(console.find("active true"), std::string::npos) << console << log;
    const std::string achievements = test::ReadFile(m_userFolder + "/Online/achievements.txt");
    EXPECT_NE(achievements.find("achievement demo_first 1"), std::string::npos) << achievements << log;
}

TEST_F(OnlineRun, ALanSearchFindsTheHostsGame) {
    m_runSeconds = 300;
    const uint16_t port = FreePortPair();
    ASSERT_NE(port, 0);
    const std::string shared = "set r_width 320; set r_height 240; set r_fullscreen 0; set g_drawGrass 0; "
                               "set net_gamePort " + std::to_string(port) + "; set net_locatorPort " +
                               std::to_string(port + 1) + "; set sv_numBots 0; ";
    // The host shows its network statistics between two pictures.
    const Started host = StartIn("host", shared + "set net_nickname LanHost; sv_start demo; wait 40; g_debugshot plain; "
                                                  "wait 10; set net_showStats 1; wait 10; g_debugshot stats; " +
                                                  ChainedWaits(2400) + "quit");
    const std::string hostLog = UserFolderOf(host) + "/game.log";
    ASSERT_TRUE(test::WaitForText(hostLog, "NetworkSystem: server open on port", 120)) << test::ReadFile(hostLog);
    // The client plays the demo level alone and searches; the replies come
    // 2 s after a search, and the broadcast stays on loopback. Both run until
    // the client has listed the host's game.
    const std::string waits = "alias w10 \"wait 100; wait 100; wait 100; wait 100; wait 100; wait 100; wait 100; "
                              "wait 100; wait 100; wait 100\"; ";
    const Started client =
        StartIn("client", shared + waits + "set net_locatorBroadcast 127.0.0.1; map demo; wait 20; findLanGames; " +
                              "w10; w10; w10; w10; w10; findLanGames; w10; w10; w10; w10; w10; quit");
    const std::string clientLog = UserFolderOf(client) + "/game.log";
    EXPECT_TRUE(test::WaitForText(clientLog, "LAN game: LanHost (demo) at ", 180)) << test::ReadFile(clientLog);
    const std::string shots = UserFolderOf(host) + "/Screenshots/";
    EXPECT_TRUE(WaitForFile(shots + "stats.tga", 120));
    kill(client.pid, SIGTERM);
    kill(host.pid, SIGTERM);
    const int clientExit = Finish(client.pid);
    const int hostExit = Finish(host.pid);
    const std::string clientText = test::ReadFile(clientLog);
    EXPECT_EQ(clientExit, 0) << clientText;
    EXPECT_EQ(hostExit, 0) << test::ReadFile(hostLog);
    EXPECT_EQ(clientText.find("ERROR"), std::string::npos) << clientText;
    // The panel's white text lies over the left of the picture from y 65 on.
    const int plain = WhitePixels(shots + "plain.tga");
    const int stats = WhitePixels(shots + "stats.tga");
    ASSERT_GE(plain, 0);
    EXPECT_GT(stats, plain + 200) << plain;
}

} // namespace
} // namespace kyv
