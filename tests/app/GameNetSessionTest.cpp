// The world's network session over the application's NetService: every call
// of the session reaches the matching service call with its arguments; the
// rules' game messages go to the clients through the players' link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuietServices.h"
#include "app/GameNetSession.h"
#include "app/Services.h"
#include "net/BitStream.h"
#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "world/player/NetPlayers.h"
#include "world/player/NetSession.h"

namespace kyv {
namespace {

// Stands in for the network service and writes each action it receives as a line of text, so a
// test can compare the whole conversation with an expected list. The fixture installs it among the
// game services, and the tests then speak only to the world's session object. Queries for the host
// and the role are answered from plain members that a test may change and leave no line. Game
// messages take another path, through a recording players' link that the test sets and removes
// itself.
struct RecordingNet : test::QuietNet {
    bool HasNetworkSystem() const override { return true; }
    bool IsHostOpen() const override { return open; }
    int32_t GetSessionRole() const override { return role; }
    bool OpenServer() override { return Log("OpenServer"); }
    bool ConnectToHost(const char* address) override { return Log(std::string("ConnectToHost ") + address); }
    void Close(int32_t reason) override { Log("Close " + std::to_string(reason)); }
    void KickClient(int32_t clientId) override { Log("KickClient " + std::to_string(clientId)); }
    bool FindLanGames() override { return Log("FindLanGames"); }
    void SendChatMessage(const char* text) override { Log(std::string("SendChatMessage ") + text); }
    void SendLocalPlayerReady(bool ready) override { Log(std::string("SendLocalPlayerReady ") + (ready ? "1" : "0")); }
    bool SendServerLuaRpc(const ScriptDict&, int32_t clientNum) override {
        return Log("SendServerLuaRpc " + std::to_string(clientNum));
    }
    bool SendClientLuaRpc(const ScriptDict&) override { return Log("SendClientLuaRpc"); }
    bool SendServerLuaRpcEx(ScriptCall&) override { return Log("SendServerLuaRpcEx"); }
    bool SendClientLuaRpcEx(ScriptCall&) override { return Log("SendClientLuaRpcEx"); }

    // The result is true so that the bool overrides can record and report success in one
    // statement. The tests then expect that same true to come back through the session.
    bool Log(const std::string& call) {
        calls.push_back(call);
        return true;
    }
    bool open = true;
    // Starts as a server; the first test switches it to client before it makes the client's script
    // calls.
    int32_t role = ai::kNetRoleServer;
    mutable std::vector<std::string> calls;
};

// The players' link of a server or a client that records what it sends.
struct GameNetSessionLink : ai::NetPlayersLink {
    // The two roles exclude each other, so the single flag below turns a server link into a client
    // link.
    bool IsServer() const override { return server; }
    bool IsClient() const override { return !server; }
    bool SendToClient(int32_t slot, const kyvNet::BitStream& messages, uint8_t channel) override {
        // Only the length in bits is kept, not the content, which is enough to see that the
        // message arrived whole.
        sent.push_back("slot " + std::to_string(slot) + " channel " + std::to_string(channel) + " bits " +
                       std::to_string(messages.GetLength()));
        return true;
    }
    // The first argument names the one slot left out, and the line records it, so a test can see
    // who would not be sent the message.
    void Broadcast(int32_t except, const kyvNet::BitStream& messages, uint8_t channel) override {
        sent.push_back("all but " + std::to_string(except) + " channel " + std::to_string(channel) +
                       " bits " + std::to_string(messages.GetLength()));
    }
    bool server = true;
    std::vector<std::string> sent;
};

class GameNetSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        GameServices services;
        services.net = &m_net;
        // The services now hold a pointer to this fixture's member, so TearDown must reset them
        // before the fixture is destroyed.
        SetGameServices(services);
    }
    void TearDown() override { ResetGameServices(); }

    RecordingNet m_net;
    // Bound while the fixture is constructed, before SetUp installs the services, so the session
    // cannot have picked up m_net at that moment.
    ai::NetSession& m_session = GetGameNetSession();
};

TEST_F(GameNetSessionTest, EachSessionCallReachesTheServiceWithItsArguments) {
    EXPECT_TRUE(m_session.HasNetworkSystem());
    EXPECT_TRUE(m_session.IsHostOpen());
    EXPECT_EQ(m_session.GetRole(), ai::kNetRoleServer);
    EXPECT_TRUE(m_session.OpenServer());
    EXPECT_TRUE(m_session.ConnectToHost("host.example"));
    m_session.Close(7);
    m_session.KickClient(3);
    m_session.SendChatMessage("hello");
    m_session.SendLocalPlayerReady(true);
    const ScriptDict noTable;
    // An empty call and an empty table will do, since the recorder never looks into them; only the
    // client number 5 shows up in its list.
    ScriptCall noCall(nullptr, 0);
    EXPECT_TRUE(m_session.ServerLuaRpc(noTable, 5));
    EXPECT_TRUE(m_session.ServerLuaRpcEx(noCall));
    // Changed between the two pairs of script calls, so the server's pair is sent under the server
    // role and the client's pair under the client role.
    m_net.role = ai::kNetRoleClient;
    EXPECT_TRUE(m_session.ClientLuaRpc(noTable));
    EXPECT_TRUE(m_session.ClientLuaRpcEx(noCall));
    // Comparing the full list also checks the order and rules out extra calls. Thirteen session
    // calls give ten lines, because the network, host and role queries are not recorded.
    EXPECT_EQ(m_net.calls, (std::vector<std::string>{"OpenServer", "ConnectToHost host.example", "Close 7",
                                                     "KickClient 3", "SendChatMessage hello",
                                                     "SendLocalPlayerReady 1", "SendServerLuaRpc 5",
                                                     "SendServerLuaRpcEx", "SendClientLuaRpc",
                                                     "SendClientLuaRpcEx"}));
}

TEST_F(GameNetSessionTest, ALanSearchIsTheNetworkSystemsOneCall) {
    EXPECT_TRUE(m_session.StartLanSearch());
    // The list must hold this single line, so a search that also opened a server or connected
    // somewhere would fail.
    EXPECT_EQ(m_net.calls, (std::vector<std::string>{"FindLanGames"}));
}

TEST_F(GameNetSessionTest, TheRulesMessagesReachEveryClientOrOneSlotFromTheServerOnly) {
    GameNetSessionLink link;
    // The link is a local whose address is stored outside the test, so it is taken out again at
    // the end. Only non-fatal checks stand in between, so that last line is reached even when one
    // fails.
    ai::SetNetPlayersLink(&link);
    kyvNet::BitStream message;
    // One byte and one 32-bit number make 8 + 32 = 40 bits, the length expected in both recorded
    // lines.
    message.WriteU8(10);
    message.WriteU32(7);
    EXPECT_TRUE(m_session.BroadcastGameMessage(message));
    EXPECT_TRUE(m_session.SendGameMessageToSlot(3, message));
    EXPECT_EQ(link.sent,
              (std::vector<std::string>{"all but 8 channel 0 bits 40", "slot 3 channel 0 bits 40"}));

    // Cleared so that the empty list at the end proves the client sent nothing, in addition to
    // both calls returning false.
    link.sent.clear();
    link.server = false;
    EXPECT_FALSE(m_session.BroadcastGameMessage(message));
    EXPECT_FALSE(m_session.SendGameMessageToSlot(3, message));
    EXPECT_EQ(link.sent, std::vector<std::string>{});
    ai::SetNetPlayersLink(nullptr);
}

} // namespace
} // namespace kyv
