// The network system over loopback: a server system against a bare
// transport client (which writes its own connect requests and sees every
// message the server sends) or against a client system, both driven by
// their per-frame updates. The game side is a recording fake.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Cvar.h"
#include "net/NetByteFrequencies.h"
#include "net/NetGame.h"
#include "net/NetGameHooks.h"
#include "net/NetLANLocator.h"
#include "net/NetworkSystem.h"
#include "platform/online/OnlineNetworking.h"
#include "platform/online/OnlineService.h"
#include "platform/sockets/Sockets.h"
#include "tests/net/TransportTestSupport.h"
#include "tests/support/LogCapture.h"

namespace kyvNet::test {
namespace {

using kyv::Cvar;
namespace sk = kyv::sockets;

// Net-synced cvars of each type, one cvar without the flag, and the game's
// player limit (its record lives in the rules library, not linked here).
Cvar g_syncInt("test_netSyncInt", "1", nullptr, kyv::CVAR_NETSYNC, 0, 100);
// The registry clamps to the range given here, and the value arrives in a synced message as an F32
// with type 1.
Cvar g_syncFloat("test_netSyncFloat", "0.5", nullptr, kyv::CVAR_NETSYNC, 0.0f, 10.0f);
Cvar g_syncText(kyv::CVAR_STRING, "test_netSyncText", "abc", nullptr, kyv::CVAR_NETSYNC);
Cvar g_syncColor(kyv::CVAR_COLOR, "test_netSyncColor", "0xff00ff00", nullptr, kyv::CVAR_NETSYNC);
// The control for the flag: it can be set while connected, and a synced message that names it must
// leave it at 4.
Cvar g_plainInt("test_netPlainInt", "4", nullptr, 0, 0, 100);
// The range keeps the limit between 1 and 8. One test lowers it to 1, and SetUp, not TearDown,
// puts it back to 8.
Cvar g_maxPlayers("sv_maxPlayers", "8", nullptr, kyv::CVAR_NETSYNC, 1, 8);

// One recorder serves both ends: the fixture hands one instance to the server system and another
// to the client system. Callbacks that carry a slot append a short text to calls, so a test can
// compare a whole sequence, order included, with one EXPECT_EQ.
struct FakeHooks : NetGameHooks {
    std::vector<std::string> defs{"Vehicle_A", "Vehicle_B"};
    bool canAccept = true;
    bool levelKnown = true;
    std::string levelPath = "levels\\demo";
    std::vector<std::string> calls;
    // Filled by OnServerClosed as well as OnDisconnected, so a test reads the end of a connection
    // here whichever role the system played.
    std::vector<uint32_t> closeReasons;
    std::vector<std::string> gameMessages; // bytes of each message 5, as text
    std::string requestedLevel;
    std::string readyNick;
    // Zero is a real answer, an empty list handed over, so the starting value has to differ from
    // it.
    int32_t lanReplies = -1; // -1: not handed yet
    uint16_t lanPort = 0;

    uint32_t GetEntityDefCount() const override { return uint32_t(defs.size()); }
    // An index past the end gives an empty name instead of reading outside the vector.
    const char* GetEntityDefName(uint32_t i) const override { return i < defs.size() ? defs[i].c_str() : ""; }
    bool CanAcceptClient() override { return canAccept; }
    std::string GetLevelPath() const override { return levelPath; }
    void OnClientJoined(NetworkSystem&, int32_t slot) override {
        // The number is the slot, so "joined 1" is the first remote client; slot 0 belongs to the
        // host's own player.
        calls.push_back("joined " + std::to_string(slot));
    }
    void OnClientLoading(NetworkSystem&, int32_t slot) override {
        calls.push_back("loading " + std::to_string(slot));
    }
    void OnClientReady(NetworkSystem&, int32_t slot, const char* nick, BitStream&) override {
        calls.push_back("ready " + std::to_string(slot));
        readyNick = nick;
    }
    void OnClientGameMessage(NetworkSystem&, int32_t, BitStream&) override {}
    void OnPlayerLeft(NetworkSystem&, int32_t slot, uint32_t reason) override {
        // The reason is written as its number: a client that leaves by itself gives "left 1 8",
        // one that refuses the level gives "left 1 5".
        calls.push_back("left " + std::to_string(slot) + " " + std::to_string(reason));
    }
    void OnServerClosed(NetworkSystem&, uint32_t reason) override { closeReasons.push_back(reason); }
    void OnAccepted(NetworkSystem&, int32_t slot) override {
        calls.push_back("accepted " + std::to_string(slot));
    }
    bool RequestLevelLoad(const char* level) override {
        requestedLevel = level;
        // The fake loads nothing. A true answer leaves the client in its loading state until the
        // test sends the player record itself; false makes the client close with kCloseLevel.
        return levelKnown;
    }
    void OnServerGameMessages(NetworkSystem&, BitStream& messages) override {
        std::string text;
        // Reads until the checked read fails, so the text holds every whole byte left in the
        // stream. A message without bytes would still add an empty string, which keeps one entry
        // per call.
        uint8_t byte = 0;
        while (messages.ReadU8Checked(byte)) text += char(byte);
        gameMessages.push_back(text);
    }
    void OnDisconnected(NetworkSystem&, uint32_t reason) override { closeReasons.push_back(reason); }
    // Forty characters on purpose, longer than the nickname field: the join test expects 31 of
    // them to reach the server.
    std::string GetLocalNickname() const override { return std::string(40, 'n'); }
    void WriteLocalUserInfo(BitStream& stream) const override { stream.WriteU8(0); }
    void SetNetworkFlags(bool, bool, bool) override {}
    void OnLanGames(const NetLANLocator& locator) override {
        // The count is overwritten by each handing while lanHandings adds up, so a list handed
        // twice shows even if both lists are equal.
        lanReplies = int32_t(locator.GetResultCount());
        ++lanHandings;
        // GetResult(0) is asked for only when there is a result; after an empty list the port
        // keeps its former value.
        if (lanReplies > 0) lanPort = locator.GetResult(0).gamePort;
    }
    void DrawSnapshotStats(float y) override { snapshotStatsAt.push_back(y); }

    int32_t lanHandings = 0;
    std::vector<float> snapshotStatsAt;
};

// A transport client that speaks the connection messages by hand.
struct RawClient {
    Host host;
    EventList events;
    Peer* peer = nullptr;
    bool connected = false;
    bool disconnected = false;
    // Stays at this value until a disconnect event arrives. The table of handshake cases uses the
    // same number for "accepted".
    uint32_t reason = 0xFFFFFFFFu;
    std::vector<std::vector<uint8_t>> received;

    explicit RawClient(uint16_t port) {
        // No address is given and there is room for one peer, as the client only ever talks to the
        // server.
        host.Create(nullptr, 1, 0, 0);
        // The server-to-client table comes first because this host stands at the client's end of
        // the connection.
        host.SetCompressionTables(kServerToClientByteFrequencies, kClientToServerByteFrequencies);
        // This only starts the connection. Nothing is settled until Service has run on this side
        // and Update on the server's, which is why tests drive both in one loop.
        peer = host.Connect(Loopback(port));
    }
    void Service() {
        // The list is emptied before each service so that no event is counted twice. Packet bytes
        // are copied into received and stay readable after their event is gone.
        events.Clear();
        host.Service(events, 1);
        for (size_t i = 0; i < events.Size(); ++i) {
            const Event& e = events[i];
            if (e.type == kEventConnect) connected = true;
            if (e.type == kEventDisconnect) {
                disconnected = true;
                reason = e.data;
            }
            if (e.type == kEventReceive && e.packet != nullptr)
                received.emplace_back(e.packet->data, e.packet->data + e.packet->dataLength);
        }
    }
    void Send(const BitStream& stream) {
        // The stream goes out as it is, on channel 0 and reliable, so the caller must write the
        // message id as its first byte.
        peer->Send(0, Packet::CreateFromBitStream(stream, kPacketFlagReliable));
    }
    std::vector<uint8_t> Ids() const {
        std::vector<uint8_t> ids;
        // An empty packet has no id; 0xFF takes its place so that the index of an id stays the
        // index of its packet in received.
        for (const auto& packet : received) ids.push_back(packet.empty() ? 0xFF : packet[0]);
        return ids;
    }
};

// Creates a socket end just to learn which port it was given. The number is copied out and the
// probe is destroyed on return, before the caller opens anything on that port.
uint16_t FreePort() {
    RawEnd probe;
    return probe.address.port;
}

// Walks the whole registry rather than counting the cvars above, because flagged cvars registered
// by linked code are sent to an accepted client as well.
int32_t CountNetSyncedCvars() {
    int32_t count = 0;
    for (int32_t i = 0; i < kyv::GetCvarCount(); ++i)
        if ((kyv::GetCvarAt(i)->GetFlags() & kyv::CVAR_NETSYNC) != 0) ++count;
    return count;
}

// Runs step() until done() or five seconds.
bool RunUntil(const std::function<void()>& step, const std::function<bool()>& done) {
    // The steady clock keeps a change of the system time from cutting the wait short or stretching
    // it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        // The step runs before the first look at done(), so a condition that already holds still
        // gets one step. The conditions may therefore rely on what a step brings, but not on being
        // asked first.
        step();
        if (done()) return true;
    }
    // Running out of time is an answer, not a test failure: callers that depend on the result wrap
    // the call in ASSERT_TRUE, and the others check the state afterwards.
    return false;
}

// Each test gets a server system that is started but not opened, and a client system that the test
// starts itself. Cvars are shared by the whole process, so SetUp and TearDown between them put
// back the ones tests change.
class NetworkSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Registration can be closed once per process, and the tests share one process when run
        // together, so later tests skip it.
        if (!kyv::IsCvarRegistrationClosed()) kyv::CloseCvarRegistration();
        // Both ports are picked anew for each test, before any system opens a socket, so that
        // tests do not meet each other's servers or any running on the machine.
        m_port = FreePort();
        g_netGamePort.SetInt(m_port);
        g_netLocatorPort.SetInt(FreePort());
        g_maxPlayers.SetInt(8);
        g_netCheckVersion.SetInt(0);
        g_netPassword.SetFromString("");
        // The server system starts before any client system. The system started last owns the
        // registry's hook, and the test of a connected client's cvars depends on that being the
        // client.
        ASSERT_TRUE(m_server.Startup(&m_serverHooks));
    }
    void TearDown() override {
        // Both systems go down before any cvar is restored: a client that is still connected
        // refuses changes of synced cvars, and the reset of g_syncInt below would be lost. This
        // also runs when an ASSERT has ended a test early.
        m_client.Shutdown();
        m_server.Shutdown();
        g_netCheckVersion.SetInt(0);
        g_netSecurity.SetInt(0);
        g_netPassword.SetFromString("");
        g_syncInt.SetInt(1);
    }
    bool Open() { return m_server.OpenServer(kKindLan); }

    // The connect request a client of the server's build sends.
    BitStream& Request(BitStream& out) const {
        // The words are taken from the server itself, so the request passes the compatibility
        // checks whatever binary the test is built into. The order of the writes is the message
        // format.
        const CompatibilityWords& words = m_server.GetCompatibilityWords();
        out.WriteU8(kMsgConnectRequest);
        out.WriteU16(kProtocolVersion);
        out.WriteU8(kKindLan);
        out.WriteU32(words.executableHash);
        out.WriteU32(words.defCount);
        out.WriteU32(words.defNamesHash);
        // Handing back the caller's stream lets the call stand directly as the argument of
        // RawClient::Send.
        return out;
    }
    // Serves the raw client until it got the hello.
    bool Hello(RawClient& raw) {
        // Only the first packet is looked at, so a server that sent anything before its hello
        // would fail here by running out of time.
        return RunUntil(
            [&] {
                m_server.Update(0.0f);
                raw.Service();
            },
            [&] { return !raw.received.empty() && raw.received[0][0] == kMsgHello; });
    }
    // Brings the client system into the game: connected, accepted, level
    // "loaded", record sent and its answer in.
    void Join() {
        // Starts the client system too, so a test that calls Join must not start it first, and the
        // server has to be open by then. An ASSERT in here ends only this helper, not the test
        // that called it.
        ASSERT_TRUE(m_client.Startup(&m_clientHooks));
        ASSERT_TRUE(m_client.ConnectToHost("127.0.0.1"));
        ASSERT_TRUE(RunUntil(
            [&] {
                m_server.Update(0.0f);
                m_client.Update(0.0f);
            },
            [&] { return m_client.GetClientState() == kClientLoading; }));
        // The fake's level load finishes nothing by itself, so the test reports it here. The
        // record is what moves the server's slot from loading to in game.
        m_client.SendPlayerRecord();
        ASSERT_TRUE(RunUntil(
            [&] {
                m_server.Update(0.0f);
                m_client.Update(0.0f);
            },
            [&] { return m_server.GetSlot(1).state == kSlotInGame; }));
    }

    uint16_t m_port = 0;
    // Declared before the systems so that they are destroyed after them: each system works with
    // the address of its hooks.
    FakeHooks m_serverHooks, m_clientHooks;
    NetworkSystem m_server, m_client;
};

// ---- the handshake's checks -------------------------------------------------------------------------

TEST_F(NetworkSystemTest, ConnectRequestsAreCheckedInOrderAndRefusedWithTheirReason) {
    // Each value alters one thing in a request that is otherwise valid. The last two end the
    // message early, after the definition count or before both hashes.
    enum Change {
        kNone,
        kVersion12,
        kOnlineKind,
        kExecutable,
        kExtraDef,
        kNamesHash,
        kCutAfterKind,
        kCutAfterCount
    };
    // The executable hash decides only if checkVersion is on and noMpCheck is off; the three
    // "other executable" rows cover this. "Version before definitions" also has the game refusing,
    // and must still close with kCloseVersion, which shows that the message checks come before the
    // game's word.
    const struct {
        const char* what;
        Change change;
        bool checkVersion;
        bool noMpCheck;
        bool canAccept;
        uint32_t reason; // 0xFFFFFFFF: accepted
    } cases[] = {
        {"same build", kNone, true, false, true, 0xFFFFFFFFu},
        {"protocol 12", kVersion12, false, false, true, kCloseVersion},
        {"online kind at a LAN server", kOnlineKind, false, false, true, kCloseVersion},
        {"other executable, check on", kExecutable, true, false, true, kCloseExecutable},
        {"other executable, check off", kExecutable, false, false, true, 0xFFFFFFFFu},
        {"other executable, -nompcheck", kExecutable, true, true, true, 0xFFFFFFFFu},
        {"one definition more", kExtraDef, false, false, true, kCloseDefinitions},
        {"other definition names", kNamesHash, false, false, true, kCloseDefinitions},
        {"cut after the kind", kCutAfterKind, false, false, true, kCloseDefinitions},
        {"cut after the count", kCutAfterCount, false, false, true, kCloseDefinitions},
        {"version before definitions", kVersion12, true, false, false, kCloseVersion},
        {"game refuses", kNone, false, false, false, kCloseGameRefused},
    };
    // One server serves all the cases, so each case has to give slot 1 back before the next one
    // starts.
    ASSERT_TRUE(Open());
    // A copy, so that the altered requests below are built from the same words in every case.
    const CompatibilityWords words = m_server.GetCompatibilityWords();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_netCheckVersion.SetInt(c.checkVersion ? 1 : 0);
        m_server.SetCheckExecutable(!c.noMpCheck);
        m_serverHooks.canAccept = true;
        RawClient raw(m_port);
        ASSERT_TRUE(Hello(raw));
        BitStream request;
        request.WriteU8(kMsgConnectRequest);
        request.WriteU16(c.change == kVersion12 ? 12 : kProtocolVersion);
        request.WriteU8(c.change == kOnlineKind ? kKindOnline : kKindLan);
        // A full request is 1+2+1+4+4+4 = 16 bytes. Cut after the kind it ends at 4 bytes, cut
        // after the count at 12, and both are refused as a definition mismatch.
        if (c.change != kCutAfterKind) {
            // Adding 1 gives a different hash for any value, the largest included, where it wraps
            // to 0. Flipping the lowest bit does the same for the names hash.
            request.WriteU32(c.change == kExecutable ? words.executableHash + 1 : words.executableHash);
            request.WriteU32(c.change == kExtraDef ? words.defCount + 1 : words.defCount);
            if (c.change != kCutAfterCount)
                request.WriteU32(c.change == kNamesHash ? words.defNamesHash ^ 1 : words.defNamesHash);
        }
        // Refusals happen while the request is read; the game's word is
        // asked after the checks.
        m_serverHooks.canAccept = c.canAccept;
        raw.Send(request);
        ASSERT_TRUE(RunUntil(
            [&] {
                m_server.Update(0.0f);
                raw.Service();
            },
            [&] {
                return raw.disconnected || (!raw.received.empty() && raw.received.back()[0] == kMsgAccepted);
            }));
        // The wait ended on a disconnect or on kMsgAccepted as the latest packet, so no disconnect
        // here means that the request was accepted.
        if (c.reason == 0xFFFFFFFFu) {
            EXPECT_FALSE(raw.disconnected);
        } else {
            EXPECT_TRUE(raw.disconnected);
            EXPECT_EQ(raw.reason, c.reason);
        }
        // Sent after refusals too. The loop after it lets the server notice that the client is
        // gone and free the slot.
        raw.peer->Disconnect(kCloseClientLeft);
        RunUntil(
            [&] {
                m_server.Update(0.0f);
                raw.Service();
            },
            [&] { return m_server.GetSlot(1).state == kSlotFree; });
        // The wait above does not check its own result. Without a free slot 1 the next client
        // would be given another slot or none, and its result would say nothing about its request.
        ASSERT_EQ(m_server.GetSlot(1).state, kSlotFree);
    }
}

TEST_F(NetworkSystemTest, AnAcceptedClientGetsEveryNetSyncedCvarBeforeItsLevel) {
    ASSERT_TRUE(Open());
    RawClient raw(m_port);
    ASSERT_TRUE(Hello(raw));
    // The hello is exactly two bytes, the id and the server's matchmaking kind, and it is sent
    // before the client has said anything.
    EXPECT_EQ(raw.received[0], (std::vector<uint8_t>{kMsgHello, kKindLan}));
    BitStream request;
    raw.Send(Request(request));
    ASSERT_TRUE(RunUntil(
        [&] {
            m_server.Update(0.0f);
            raw.Service();
        },
        [&] { return raw.received.back()[0] == kMsgAccepted; }));
    const std::vector<uint8_t> ids = raw.Ids();
    const int32_t synced = CountNetSyncedCvars();
    // Five is the number of flagged cvars defined at the top: int, float, text, colour and the
    // player limit. Linked code may add more.
    ASSERT_GE(synced, 5);
    // The two extra messages are the hello in front and the acceptance at the end. With five
    // synced cvars there are seven packets, and the cvars are those at index 1 to 5.
    ASSERT_EQ(ids.size(), size_t(synced + 2));
    for (int32_t i = 1; i <= synced; ++i) EXPECT_EQ(ids[size_t(i)], kMsgCvar) << i;
    // Message 1: slot 1 (slot 0 is the host's own player) and the level.
    const std::vector<uint8_t>& accepted = raw.received.back();
    // The stream starts after the id byte, which the wait above has already matched.
    BitStream in(accepted.data() + 1, uint32_t(accepted.size() - 1));
    uint8_t slot = 0;
    char level[64] = {};
    ASSERT_TRUE(in.ReadU8Checked(slot));
    ASSERT_TRUE(in.ReadString(level, int32_t(sizeof level)));
    EXPECT_EQ(slot, 1);
    EXPECT_STREQ(level, "levels\\demo");
    EXPECT_EQ(m_serverHooks.calls, (std::vector<std::string>{"joined 1", "loading 1"}));
    EXPECT_EQ(m_server.GetSlot(1).state, kSlotLoading);

    // A change of a flagged cvar on the server reaches the accepted client.
    raw.received.clear();
    // On the server the change must take hold locally as well as go out. Clearing received first
    // makes the next packet the one caused by this line.
    g_syncInt.SetInt(42);
    EXPECT_EQ(g_syncInt.GetInt(), 42);
    ASSERT_TRUE(RunUntil(
        [&] {
            m_server.Update(0.0f);
            raw.Service();
        },
        [&] { return !raw.received.empty(); }));
    ASSERT_EQ(raw.received[0][0], kMsgCvar);
    BitStream cvar(raw.received[0].data() + 1, uint32_t(raw.received[0].size() - 1));
    char name[64] = {};
    // Starts at a value that is not the expected one: an int is sent as type 0, so a zero here
    // would hide a read that wrote nothing.
    uint8_t type = 9;
    uint32_t value = 0;
    ASSERT_TRUE(cvar.ReadString(name, int32_t(sizeof name)));
    ASSERT_TRUE(cvar.ReadU8Checked(type));
    ASSERT_TRUE(cvar.ReadU32Checked(value));
    EXPECT_STREQ(name, "test_netSyncInt");
    EXPECT_EQ(type, kyv::CVAR_INT);
    EXPECT_EQ(value, 42u);
}

TEST_F(NetworkSystemTest, AListenServerForOnePlayerRefusesASecondClient) {
    g_maxPlayers.SetInt(1);
    ASSERT_TRUE(Open());
    // A limit of one player still leaves a place beside the host's own slot 0, which the first
    // client takes as slot 1.
    EXPECT_EQ(m_server.GetMaxClients(), 2);
    RawClient first(m_port);
    ASSERT_TRUE(Hello(first));
    RawClient second(m_port);
    ASSERT_TRUE(RunUntil(
        [&] {
            m_server.Update(0.0f);
            first.Service();
            second.Service();
        },
        [&] { return second.disconnected; }));
    EXPECT_EQ(second.reason, kCloseRefused);
    EXPECT_FALSE(first.disconnected);
    // The first client never sends its connect request, so it holds its slot in the state that
    // follows the hello. A slot counts as taken from then on, not only once its client is
    // accepted.
    EXPECT_EQ(m_server.GetSlot(1).state, kSlotHelloSent);
}

// ---- two systems ------------------------------------------------------------------------------------

TEST_F(NetworkSystemTest, AClientJoinsLoadsTheNamedLevelAndSendsItsRecord) {
    ASSERT_TRUE(Open());
    Join();
    EXPECT_EQ(m_clientHooks.requestedLevel, "levels\\demo");
    EXPECT_EQ(m_clientHooks.calls, (std::vector<std::string>{"accepted 1"}));
    EXPECT_EQ(m_serverHooks.calls, (std::vector<std::string>{"joined 1", "loading 1", "ready 1"}));
    // Of the 40 characters the client's game gives, 31 arrive, both in the hook's argument and in
    // the server's slot.
    EXPECT_EQ(m_serverHooks.readyNick, std::string(31, 'n'));
    EXPECT_EQ(m_server.GetSlot(1).nickName, std::string(31, 'n'));
    EXPECT_EQ(m_client.GetClientState(), kClientInGame);
    // Being in game does not count as having received a message; only framed game data from the
    // server sets this.
    EXPECT_FALSE(m_client.IsFirstMessageReceived());

    // Framed game data: the client in game takes it and counts the first message.
    BitStream data;
    data.WriteU8('x');
    // Minus one means that no slot failed. A failure would give the number of the slot.
    EXPECT_EQ(m_server.Broadcast(kExceptNone, data, 1), -1);
    ASSERT_TRUE(RunUntil(
        [&] {
            m_server.Update(0.0f);
            m_client.Update(0.0f);
        },
        [&] { return !m_clientHooks.gameMessages.empty(); }));
    EXPECT_EQ(m_clientHooks.gameMessages, (std::vector<std::string>{"x"}));
    EXPECT_TRUE(m_client.IsFirstMessageReceived());
    // The same call is refused on the server and accepted on the client, as only a system in the
    // client role has a server to send to.
    EXPECT_FALSE(m_server.SendToServer(data, 0, true));
    EXPECT_TRUE(m_client.SendToServer(data, 0, true));

    // The client leaves; the server frees the slot with the client's reason.
    m_client.Close(kCloseClientLeft);
    // The side that closes is told its own reason at once, with no update in between. The server
    // learns of it only through the transport, so the wait below runs its updates.
    EXPECT_EQ(m_clientHooks.closeReasons, (std::vector<uint32_t>{kCloseClientLeft}));
    ASSERT_TRUE(
        RunUntil([&] { m_server.Update(0.0f); }, [&] { return m_server.GetSlot(1).state == kSlotFree; }));
    EXPECT_EQ(m_serverHooks.calls.back(), "left 1 8");
}

TEST_F(NetworkSystemTest, WithNetSecurityBothHostsSealTheirConnection) {
    // Must be set before the hosts are created in Open and Join. It is cleared before the checks
    // to show that sealing is settled at that point and not read from the cvar later.
    g_netSecurity.SetInt(1);
    ASSERT_TRUE(Open());
    Join();
    g_netSecurity.SetInt(0);
    EXPECT_NE(m_server.GetHost().sealingEnabled, 0);
    // Sealing is looked at from both ends of one connection: the server's peer for the client in
    // slot 1, and the client's peer for the server, which it keeps in slot 0.
    EXPECT_NE(m_server.GetSlot(1).peer->sealed, 0);
    EXPECT_NE(m_client.GetSlot(0).peer->sealed, 0);
    EXPECT_EQ(m_client.GetClientState(), kClientInGame);
}

TEST_F(NetworkSystemTest, ALevelThatIsNotOneOfTheClientsOwnClosesWithFive) {
    ASSERT_TRUE(Open());
    m_clientHooks.levelKnown = false;
    // A path that climbs out of the game's folders. The client passes it to its game unchanged and
    // leaves the decision to it; the fake only records the text and opens nothing.
    m_serverHooks.levelPath = "..\\..\\etc\\passwd";
    ASSERT_TRUE(m_client.Startup(&m_clientHooks));
    ASSERT_TRUE(m_client.ConnectToHost("127.0.0.1"));
    ASSERT_TRUE(RunUntil(
        [&] {
            m_server.Update(0.0f);
            m_client.Update(0.0f);
        },
        [&] { return !m_clientHooks.closeReasons.empty(); }));
    EXPECT_EQ(m_clientHooks.closeReasons, (std::vector<uint32_t>{kCloseLevel}));
    EXPECT_EQ(m_clientHooks.requestedLevel, "..\\..\\etc\\passwd");
    EXPECT_FALSE(m_client.IsActive());
    ASSERT_TRUE(
        RunUntil([&] { m_server.Update(0.0f); }, [&] { return m_server.GetSlot(1).state == kSlotFree; }));
    // The reason travels back: 5 is kCloseLevel as the server's game sees it.
    EXPECT_EQ(m_serverHooks.calls.back(), "left 1 5");
}

TEST_F(NetworkSystemTest, AConnectedClientKeepsTheServersValuesOfItsSyncedCvars) {
    ASSERT_TRUE(Open());
    Join();
    // The client system started last: the registry's hook is its.
    g_syncInt.SetInt(1);
    // While connected, the hook turns the change down: SetInt says false and the value stays at 1.
    EXPECT_FALSE(g_syncInt.SetInt(77));
    EXPECT_EQ(g_syncInt.GetInt(), 1);
    // The flag decides, not the connection: a cvar without it can still be changed.
    EXPECT_TRUE(g_plainInt.SetInt(5));
    g_plainInt.SetInt(4);
    m_client.Close(kCloseClientLeft);
    // Closing ends the restriction at once, without an update.
    EXPECT_TRUE(g_syncInt.SetInt(77));
    EXPECT_EQ(g_syncInt.GetInt(), 77);
}

TEST_F(NetworkSystemTest, ServerLevelChangeSendsInGameClientsTheLevelAgain) {
    ASSERT_TRUE(Open());
    Join();
    m_server.ChangeLevel("levels\\other");
    // The slot goes back to loading inside ChangeLevel itself, before any message has reached the
    // client.
    EXPECT_EQ(m_server.GetSlot(1).state, kSlotLoading);
    ASSERT_TRUE(RunUntil(
        [&] {
            m_server.Update(0.0f);
            m_client.Update(0.0f);
        },
        [&] { return m_clientHooks.requestedLevel == "levels\\other"; }));
    // The test does not call SendPlayerRecord after this load, so the server's slot is still
    // loading when the level changes once more.
    EXPECT_EQ(m_client.GetClientState(), kClientLoading);
    // Changing again before the client reported: it is dropped with 5.
    m_server.ChangeLevel("levels\\third");
    ASSERT_TRUE(RunUntil(
        [&] {
            m_server.Update(0.0f);
            m_client.Update(0.0f);
        },
        [&] { return !m_clientHooks.closeReasons.empty(); }));
    EXPECT_EQ(m_clientHooks.closeReasons, (std::vector<uint32_t>{kCloseLevel}));
}

TEST_F(NetworkSystemTest, EventsGatheredDuringALoadAreHandledInOrderAtTheNextUpdate) {
    ASSERT_TRUE(Open());
    Join();
    // One packet per letter, all sent before the client services again, so that the order in which
    // they are handed over can be checked.
    for (char c : std::string("abc")) {
        BitStream data;
        data.WriteU8(uint8_t(c));
        ASSERT_TRUE(m_server.SendToClient(1, data, 0));
    }
    // A made-up clock passed to ServiceWhileLoading. Each pass adds a whole second, far more than
    // the 0.05 s spacing, so every pass really services the host.
    double now = 100.0;
    const auto gather = [&](size_t count) {
        return RunUntil(
            [&] {
                m_server.Update(0.0f);
                now += 1.0;
                m_client.ServiceWhileLoading(now);
            },
            [&] { return m_client.GetDeferredEventCount() >= count; });
    };
    ASSERT_TRUE(gather(3));
    // One more message has arrived: a service less than 0.05 s after the
    // last gathers nothing, a later one gathers it.
    BitStream late;
    late.WriteU8('d');
    ASSERT_TRUE(m_server.SendToClient(1, late, 0));
    // The update sends the late message and the pause gives it time to arrive. The count of 3
    // below is then due to the spacing and not to a packet still on its way.
    m_server.Update(0.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Only 0.01 s after the last service on the made-up clock, although 50 ms of real time have
    // passed: the argument is what counts.
    m_client.ServiceWhileLoading(now + 0.01);
    EXPECT_EQ(m_client.GetDeferredEventCount(), 3u);
    ASSERT_TRUE(gather(4));
    // Gathered events stay with the system; the game hears nothing until Update.
    EXPECT_TRUE(m_clientHooks.gameMessages.empty());
    // A single update empties the queue and hands over all four messages, oldest first.
    m_client.Update(0.0f);
    EXPECT_EQ(m_client.GetDeferredEventCount(), 0u);
    EXPECT_EQ(m_clientHooks.gameMessages, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(NetworkSystemTest, AClientWithAnotherPasswordNeverConnects) {
    ASSERT_TRUE(Open());
    ASSERT_TRUE(m_client.Startup(&m_clientHooks));
    g_netPassword.SetFromString("client secret");
    ASSERT_TRUE(m_client.ConnectToHost("127.0.0.1"));
    // One process, two passwords: each side runs with its own.
    ASSERT_TRUE(RunUntil(
        [&] {
            // The password cvar is shared by both systems, so it is switched before each one's
            // update. Each system must find its own value whenever it runs.
            g_netPassword.SetFromString("server secret");
            m_server.Update(0.0f);
            g_netPassword.SetFromString("client secret");
            m_client.Update(0.25f);
        },
        [&] { return !m_clientHooks.closeReasons.empty(); }));
    ASSERT_EQ(m_clientHooks.closeReasons.size(), 1u);
    // Either reason may come first. The countdown alone ends the attempt after 40 updates of 0.25
    // s, which make up the ten seconds.
    EXPECT_TRUE(m_clientHooks.closeReasons[0] == kCloseScript ||
                m_clientHooks.closeReasons[0] == kCloseConnectTimeout)
        << m_clientHooks.closeReasons[0];
    // Not even "joined" is recorded: the server's game never hears of this client.
    EXPECT_TRUE(m_serverHooks.calls.empty());
}

TEST_F(NetworkSystemTest, OnlineKindJoinsOverPeerToPeerPackets) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kyv_netsystem_online";
    const uint64_t userId = kyv::online::MakeOnlineId(1, kyv::online::kAccountTypeIndividual, 1, 4343);
    ASSERT_TRUE(kyv::online::GetOnlineService().StartupAs(folder.c_str(), "racer", userId));
    ASSERT_TRUE(kyv::online::GameServerInit(0, 27015, 27016, "1.0"));
    kyv::online::GameServerLogOn();
    // The log on is completed by running the callbacks; the id is read and checked only after
    // that.
    kyv::online::RunGameServerCallbacks();
    const uint64_t serverId = kyv::online::GameServerId();
    ASSERT_TRUE(kyv::online::IsValidOnlineId(serverId));
    {
        // Lives in its own block, so that the capture ends before the online service is shut down.
        kyv::test::LogCapture log(kyv::LOG_ALL, kyv::test::LogCapture::Dispatcher::Create);
        ASSERT_TRUE(m_server.OpenServer(kKindOnline));
        ASSERT_TRUE(m_client.Startup(&m_clientHooks));
        // An online connection needs an online id, a LAN one an address.
        EXPECT_FALSE(m_client.Connect(kKindOnline, 0x0100007F, 0));
        EXPECT_TRUE(log.Contains("Wrong net address for this matchmaking kind"));
        ASSERT_TRUE(m_client.Connect(kKindOnline, 0, serverId));
        m_client.Update(0.0f);
        // The game server's session handler accepts in the game; here the test does.
        kyv::online::GetGameServerNetworking()->AcceptP2PSessionWithUser(userId);
        ASSERT_TRUE(RunUntil(
            [&] {
                m_server.Update(0.0f);
                m_client.Update(0.0f);
            },
            [&] { return m_client.GetClientState() == kClientLoading; }));
        // Each side files the other under its online id: the server has the user in slot 1, the
        // client has the server in slot 0.
        EXPECT_EQ(m_server.GetSlot(1).remoteSteamId, userId);
        EXPECT_EQ(m_client.GetSlot(0).remoteSteamId, serverId);
        // 10 s more than what was left at the transport connect.
        EXPECT_FLOAT_EQ(m_client.GetConnectCountdown(), 20.0f);
        m_client.Close(kCloseClientLeft);
        m_server.Close(kCloseServerClosed);
        // Only the server's own close is listed. The client's leaving is reported per slot and
        // goes into calls.
        EXPECT_EQ(m_serverHooks.closeReasons, (std::vector<uint32_t>{kCloseServerClosed}));
    }
    // Both systems have closed by now, so the networking below them can be taken away. The user
    // service and its folder go last.
    kyv::online::GameServerShutdown();
    kyv::online::ResetOnlineNetworking();
    kyv::online::GetOnlineService().Shutdown();
    std::filesystem::remove_all(folder);
}

TEST_F(NetworkSystemTest, ALanSearchHandsTheRepliesToTheGameTwoSecondsLater) {
    // The broadcast address is shared by the process. It is pointed at loopback so that the search
    // stays on this machine, and put back at the end.
    const uint32_t savedBroadcast = kyv::sockets::GetBroadcastAddress();
    uint32_t loopback = 0;
    ASSERT_TRUE(kyv::sockets::ParseDottedAddress("127.0.0.1", loopback));
    kyv::sockets::SetBroadcastAddress(loopback);
    // Takes every address as being on the local subnet, so the reply from loopback is not dropped.
    // The check is reset at the end of the test.
    NetLANLocator::SetSubnetCheckForTest([](uint32_t) { return true; });
    ASSERT_TRUE(Open());
    ASSERT_TRUE(m_client.Startup(&m_clientHooks));
    ASSERT_TRUE(m_client.FindLanGames());
    // An EXPECT, so that a failure still reaches the lines at the end that restore the
    // process-wide settings. The updates pass 0 seconds, which leaves the two-second countdown
    // untouched however many are needed.
    EXPECT_TRUE(RunUntil(
        [&] {
            m_server.Update(0.0f);
            m_client.Update(0.0f);
        },
        [&] { return m_client.GetLocator().GetResultCount() == 1; }));
    // 1.5 s of the 2 s are used up: the reply is already in the locator, but the game has not been
    // told. The next 0.5 s brings the countdown to zero.
    m_client.Update(1.5f);
    EXPECT_EQ(m_clientHooks.lanReplies, -1);
    m_client.Update(0.5f);
    EXPECT_EQ(m_clientHooks.lanReplies, 1);
    // The reply carries the port the game is played on, not the locator port it was sent from.
    EXPECT_EQ(m_clientHooks.lanPort, m_port);
    EXPECT_FALSE(m_client.GetLocator().IsClientOpen());
    // The server's close takes its locator down too.
    m_server.Close(kCloseServerClosed);
    EXPECT_FALSE(m_server.GetLocator().IsServerOpen());
    NetLANLocator::SetSubnetCheckForTest(nullptr);
    kyv::sockets::SetBroadcastAddress(savedBroadcast);
}

TEST_F(NetworkSystemTest, LanSearchesAreSpacedByTwoThirdsOfASecondOfRealTime) {
    // A bare socket stands where servers listen: it counts the requests.
    sk::SocketHandle listener = sk::OpenUdpSocket();
    ASSERT_NE(listener, sk::kInvalidSocket);
    // requestsHeard reads until nothing is left, which would hang on a blocking socket.
    ASSERT_TRUE(sk::SetNonBlocking(listener));
    uint32_t loopback = 0;
    ASSERT_TRUE(sk::ParseDottedAddress("127.0.0.1", loopback));
    // Port 0 lets the system choose; the number is read back below and becomes the locator port
    // before the searcher starts.
    const sk::SocketAddress any{loopback, 0};
    ASSERT_TRUE(sk::Bind(listener, &any));
    sk::SocketAddress bound;
    ASSERT_TRUE(sk::GetBoundAddress(listener, bound));
    g_netLocatorPort.SetInt(bound.port);
    const uint32_t savedBroadcast = sk::GetBroadcastAddress();
    sk::SetBroadcastAddress(loopback);
    float now = 100.0f;
    // The locator reads the time through this pointer, so moving now moves its clock. The pointer
    // has to be cleared before the function's local goes away.
    NetLANLocator::SetRealTimeSourceForTest(&now);
    const auto requestsHeard = [&] {
        int32_t count = 0;
        uint8_t buffer[64];
        // Loopback delivers at once; a short wait covers a slow scheduler.
        for (int32_t tries = 0; tries < 20; ++tries) {
            while (sk::ReceiveFrom(listener, buffer, sizeof buffer, nullptr) == int32_t(kLocatorRequestBytes)) ++count;
            // Stops at the first try that heard something. When no request was sent, all 20 tries
            // run, about 20 ms in all, before the answer is 0.
            if (count > 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return count;
    };

    FakeHooks hooks;
    NetworkSystem searcher;
    ASSERT_TRUE(searcher.Startup(&hooks));
    // Times since the last request sent are 0.65 s, 0.7 s, 0.3 s and 0.7 s. The last step is the
    // telling one: counted from the refused try at 101.0 it would be only 0.4 s and refused as
    // well.
    const struct {
        float at;
        bool sent;
    } steps[] = {
        {100.0f, true},
        {100.65f, false}, // within 0.66 s: false and nothing sent
        {100.7f, true},
        {101.0f, false}, // measured from the last request that went out
        {101.4f, true},
    };
    float lastSent = 0.0f;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.at);
        now = step.at;
        EXPECT_EQ(searcher.FindLanGames(), step.sent);
        EXPECT_EQ(requestsHeard(), step.sent ? 1 : 0);
        if (step.sent) lastSent = step.at;
        // A refused search must not move the stored time. Exact comparison is fine, since the
        // value is stored and never calculated.
        EXPECT_EQ(searcher.GetLocator().lastRequestTime, lastSent);
    }
    // The searcher is shut down while its clock and broadcast address are still in place.
    searcher.Shutdown();
    NetLANLocator::SetRealTimeSourceForTest(nullptr);
    sk::SetBroadcastAddress(savedBroadcast);
    sk::CloseSocket(listener);
}

TEST_F(NetworkSystemTest, TwoSecondsAfterASearchNobodyAnsweredTheGameGetsAnEmptyList) {
    const uint32_t savedBroadcast = sk::GetBroadcastAddress();
    uint32_t loopback = 0;
    ASSERT_TRUE(sk::ParseDottedAddress("127.0.0.1", loopback));
    sk::SetBroadcastAddress(loopback); // no server listens on the locator port
    ASSERT_TRUE(m_client.Startup(&m_clientHooks));
    ASSERT_TRUE(m_client.FindLanGames());
    // The countdown starts with the request, whether or not anybody answers.
    EXPECT_FLOAT_EQ(m_client.GetLanRefreshCountdown(), kLanRefreshSeconds);
    EXPECT_TRUE(m_client.GetLocator().IsClientOpen());
    // The frames add up to 1.99 s before the fourth one reaches 2 s and hands over the list. The
    // two after it check that the list is handed over once and not again.
    const struct {
        float frame;
        int32_t handings;
    } frames[] = {{0.0f, 0}, {1.0f, 0}, {0.99f, 0}, {0.01f, 1}, {1.0f, 1}, {5.0f, 1}};
    for (const auto& frame : frames) {
        m_client.Update(frame.frame);
        EXPECT_EQ(m_clientHooks.lanHandings, frame.handings) << frame.frame;
    }
    // Zero and not -1: the game was given a list, and it was empty.
    EXPECT_EQ(m_clientHooks.lanReplies, 0);
    EXPECT_FALSE(m_client.GetLocator().IsClientOpen());
    sk::SetBroadcastAddress(savedBroadcast);
}

// ---- the statistics panel ----------------------------------------------------------------------------

struct RecordedText : NetStatsText {
    // Begin and flush go into the same list as the printed lines, so their place at the two ends
    // can be checked too.
    void Begin() override { said.push_back("begin"); }
    void Print(float x, float y, const char* text) override {
        char at[32];
        // %g drops trailing zeros, so a position reads "10,65" in the expected lines.
        std::snprintf(at, sizeof at, "%g,%g ", double(x), double(y));
        said.push_back(at + std::string(text));
    }
    void Flush() override { said.push_back("flush"); }
    std::vector<std::string> said;
};

TEST_F(NetworkSystemTest, TheStatisticsPanelShowsTheHostAndOneRowPerConnectedClient) {
    RecordedText text;
    m_server.DrawStats(0.5f, text); // no host open: nothing
    EXPECT_TRUE(text.said.empty());
    ASSERT_TRUE(Open());
    Join();
    m_server.DrawStats(0.0f, text); // no real time passed: nothing
    EXPECT_TRUE(text.said.empty());

    m_server.DrawStats(0.5f, text);
    const std::string frame =
        "+----+-----------------+-------+-------+---------+---------+------------+------------+------------+"
        "------------+------------+";
    // 21 printed lines between begin and flush. Lines are 10 apart with an extra gap of 10 after
    // the 3rd, between the 6th and the 10th, and between the 11th and the 16th: 65 + 20 * 10 + 30
    // = 295 for the last one.
    ASSERT_EQ(text.said.size(), 23u);
    EXPECT_EQ(text.said.front(), "begin");
    EXPECT_EQ(text.said.back(), "flush");
    // Only lines whose full text can be known beforehand. The index is the place in said, where 0
    // is the begin marker.
    const struct {
        size_t index;
        std::string line;
    } fixed[] = {
        {1, "10,65 MTU: 1200"},
        {2, "10,75 Incoming bandwidth: 0"},
        {3, "10,85 Outgoing bandwidth: 0"},
        {5, "10,115 Total recv per sec: 0.0000"}, // not sampled yet
        {6, "10,125 Avg compr ratio IN: " + std::to_string(m_server.GetHost().receivedStats.meanRatio)},
        {11, "10,185 Total sent per sec: 0.0000"},
        {16, "10,245 Clients: "},
        {17, "10,255 " + frame},
        {18, "10,265 |  # |      IP-address |  Port |  Ping |  BPS IN | BPS OUT | Bytes recv | Bytes sent |"
             " Packs recv | Packs sent | Packs lost |"},
        {19, "10,275 " + frame},
        {21, "10,295 " + frame},
    };
    for (const auto& f : fixed) EXPECT_EQ(text.said[f.index], f.line) << f.index;
    // rfind with position 0 asks whether the line starts with this text; the byte totals after it
    // differ from run to run.
    EXPECT_EQ(text.said[4].rfind("10,105 Total recv: ", 0), 0u);
    EXPECT_EQ(text.said[10].rfind("10,175 Total sent: ", 0), 0u);
    // The client in slot 1: its slot number, the dotted address, its port.
    const Peer* peer = m_server.GetSlot(1).peer;
    ASSERT_NE(peer, nullptr);
    char row[200];
    // The ping column shows half of the round trip. No update has run since the panel was drawn,
    // so the peer still holds the value that was printed.
    std::snprintf(row, sizeof row, "10,285 |  1 |       127.0.0.1 |%6d |%6d |", int32_t(peer->address.port),
                  int32_t(peer->roundTripTime / 2));
    EXPECT_EQ(text.said[20].rfind(row, 0), 0u) << text.said[20];
    // The world's snapshot table goes 10 pixels under the last frame line,
    // before the flush.
    EXPECT_EQ(m_serverHooks.snapshotStatsAt, std::vector<float>{305.0f});

    // A second of real time samples the byte rates from the host's totals.
    const uint64_t received = m_server.GetHost().totalReceived;
    // The totals are read before the panel is drawn again; no update lies between, so they are the
    // ones the sample uses. The two half seconds with an open host make up the one second; the
    // call before Open did not count, or the rate would not have been 0.0000 above.
    const uint64_t sent = m_server.GetHost().totalSent;
    text.said.clear();
    m_server.DrawStats(0.5f, text);
    EXPECT_FLOAT_EQ(m_server.GetBytesPerSecondIn(), float(double(received) / 1.0));
    EXPECT_FLOAT_EQ(m_server.GetBytesPerSecondOut(), float(double(sent) / 1.0));
    char perSecond[64];
    std::snprintf(perSecond, sizeof perSecond, "10,115 Total recv per sec: %.4f", double(m_server.GetBytesPerSecondIn()));
    EXPECT_EQ(text.said[5], perSecond);
}

// ---- the connect countdown --------------------------------------------------------------------------

TEST_F(NetworkSystemTest, AClientWhoseServerNeverAnswersClosesWithSeventeenAfterTenSeconds) {
    // Nobody listens on the port: the server is not opened.
    const struct {
        // Reaching exactly zero closes: 2.5 s leaves 2.5 after three updates and closes on the
        // fourth, 1 s closes on the tenth, and a single frame of 10 s closes at once.
        float frame;
        int32_t updatesBeforeClose;
    } cases[] = {{2.5f, 3}, {1.0f, 9}, {10.0f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        FakeHooks hooks;
        NetworkSystem client;
        ASSERT_TRUE(client.Startup(&hooks));
        ASSERT_TRUE(client.ConnectToHost("127.0.0.1"));
        for (int32_t i = 0; i < c.updatesBeforeClose; ++i) client.Update(c.frame);
        EXPECT_TRUE(client.IsActive());
        EXPECT_TRUE(hooks.closeReasons.empty());
        client.Update(c.frame);
        // The update that uses up the time also closes the system and tells the game, in that same
        // call.
        EXPECT_FALSE(client.IsActive());
        EXPECT_EQ(hooks.closeReasons, (std::vector<uint32_t>{kCloseConnectTimeout}));
    }
}

TEST_F(NetworkSystemTest, ALanConnectLeavesBetweenFiveAndTenSeconds) {
    ASSERT_TRUE(Open());
    const struct {
        // Of the ten seconds, 7 spent would leave 3, which is raised to 5; 1 spent leaves 9, which
        // stays.
        float spentBefore;
        float left;
    } cases[] = {{7.0f, 5.0f}, {1.0f, 9.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spentBefore);
        FakeHooks hooks;
        NetworkSystem client;
        ASSERT_TRUE(client.Startup(&hooks));
        ASSERT_TRUE(client.ConnectToHost("127.0.0.1"));
        // The server is not updated here, so the connection cannot be completed before this time
        // has been taken off the countdown.
        client.Update(c.spentBefore);
        ASSERT_TRUE(RunUntil(
            [&] {
                m_server.Update(0.0f);
                client.Update(0.0f);
            },
            [&] { return client.GetClientState() != kClientConnecting; }));
        EXPECT_FLOAT_EQ(client.GetConnectCountdown(), c.left);
        client.Close(kCloseClientLeft);
        // Lets the server free slot 1 for the client of the next case.
        RunUntil([&] { m_server.Update(0.0f); }, [&] { return m_server.GetSlot(1).state == kSlotFree; });
    }
}

// ---- framing and cvar messages ----------------------------------------------------------------------

TEST_F(NetworkSystemTest, BroadcastAnswersTheLastFailedSlotOrMinusOne) {
    ASSERT_TRUE(Open());
    // Peers of the server's host that are not connected refuse every send.
    Host& host = m_server.GetHost();
    // Slots 0 and 2 both fail in the last row and the answer is 2, the later one. Leaving out slot
    // 2 gives 0, and leaving out the only slot gives -1, as nothing was tried.
    const struct {
        std::vector<int32_t> inGame;
        int32_t except;
        int32_t answer;
    } cases[] = {
        {{}, kExceptNone, -1}, {{3}, kExceptNone, 3}, {{3}, 3, -1}, {{0, 2}, 2, 0}, {{0, 2}, kExceptNone, 2},
    };
    BitStream data;
    data.WriteU8(1);
    for (const auto& c : cases) {
        // Clears what the previous case set up, so that only the slots named in this row are in
        // game.
        for (int32_t slot = 0; slot < kMaxSlots; ++slot)
            m_server.SetConnectionForTest(kRoleServer, kKindLan, slot, nullptr, kSlotFree);
        for (int32_t slot : c.inGame)
            m_server.SetConnectionForTest(kRoleServer, kKindLan, slot, &host.peers[slot], kSlotInGame);
        EXPECT_EQ(m_server.Broadcast(c.except, data, 1), c.answer);
    }
    // The slots were pointed at peers by hand; they are emptied before TearDown shuts the server
    // down.
    for (int32_t slot = 0; slot < kMaxSlots; ++slot)
        m_server.SetConnectionForTest(kRoleServer, kKindLan, slot, nullptr, kSlotFree);
}

TEST_F(NetworkSystemTest, SyncedCvarMessagesSetOnlyFlaggedCvarsOfTheSameType) {
    kyv::test::LogCapture log(kyv::LOG_ALL, kyv::test::LogCapture::Dispatcher::Create);
    // Builds what follows the id byte of a cvar message: name, type, value. Without a value
    // function the message ends after the type.
    const auto message = [](const char* name, uint8_t type, const std::function<void(BitStream&)>& value) {
        auto stream = std::make_unique<BitStream>();
        stream->WriteString(name);
        stream->WriteU8(type);
        if (value) value(*stream);
        return stream;
    };
    // Each row states all four cvars, so a message that changed the wrong one is noticed as well.
    // An empty line means that nothing may be logged as an error, which includes values that are
    // cut short.
    const struct {
        const char* what;
        std::unique_ptr<BitStream> stream;
        std::string expectInt, expectFloat, expectText, expectPlain;
        const char* line;
    } cases[] = {
        {"int", message("test_netSyncInt", 0, [](BitStream& s) { s.WriteU32(9); }), "9", "0.5", "abc", "4",
         ""},
        {"int clamped", message("test_netSyncInt", 0, [](BitStream& s) { s.WriteU32(500); }), "100", "0.5",
         "abc", "4", ""},
        {"float", message("test_netSyncFloat", 1, [](BitStream& s) { s.WriteF32(2.5f); }), "1", "2.5", "abc",
         "4", ""},
        {"text", message("test_netSyncText", 2, [](BitStream& s) { s.WriteString("xyz"); }), "1", "0.5",
         "xyz", "4", ""},
        {"float sent for an int", message("test_netSyncInt", 1, [](BitStream& s) { s.WriteF32(3.0f); }), "1",
         "0.5", "abc", "4", "client: net synced cvar has different type. remote is 1 and local is 0"},
        {"not flagged", message("test_netPlainInt", 0, [](BitStream& s) { s.WriteU32(7); }), "1", "0.5",
         "abc", "4", "client: cvar 'test_netPlainInt' has not CVAR_NETSYNC flag"},
        {"unknown", message("test_netNobody", 0, [](BitStream& s) { s.WriteU32(7); }), "1", "0.5", "abc", "4",
         "client: can not find network synced cvar 'test_netNobody'"},
        {"value cut short", message("test_netSyncInt", 0, [](BitStream& s) { s.WriteU8(7); }), "1", "0.5",
         "abc", "4", ""},
        {"type 4", message("test_netSyncInt", 4, nullptr), "1", "0.5", "abc", "4",
         "client: net synced cvar has different type. remote is 4 and local is 0"},
        {"name only", message("test_netSyncInt", 0, nullptr), "1", "0.5", "abc", "4", ""},
    };
    // Never started or connected: applying a message needs only the stream and the registry.
    NetworkSystem client;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_syncInt.SetInt(1);
        g_syncFloat.SetFloat(0.5f);
        g_syncText.SetFromString("abc");
        // Cleared after the resets above, so that only what ApplySyncedCvars logs is counted.
        log.Clear();
        // GetLength counts bits, and the division rounds up to whole bytes: 33 bits become (33 +
        // 7) / 8 = 5. The bytes still belong to the stream in the table.
        BitStream in(c.stream->GetData(), uint32_t((c.stream->GetLength() + 7) / 8));
        client.ApplySyncedCvars(in);
        EXPECT_EQ(std::string(g_syncInt.GetString()), c.expectInt);
        // 0.5 and 2.5 have exact float values, so the parsed text can be compared without a
        // tolerance.
        EXPECT_EQ(g_syncFloat.GetFloat(), std::stof(c.expectFloat));
        EXPECT_EQ(std::string(g_syncText.GetString()), c.expectText);
        EXPECT_EQ(std::string(g_plainInt.GetString()), c.expectPlain);
        if (c.line[0] != '\0')
            EXPECT_TRUE(log.Contains(c.line)) << c.line;
        else
            EXPECT_EQ(log.Count(kyv::LOG_ERROR | kyv::LOG_FATAL), 0);
    }
    g_syncText.SetFromString("abc");
}

TEST(NetworkSystemHashTest, DefinitionNamesHashDependsOnEveryNameAndItsOrder) {
    // The first keeps the default names Vehicle_A and Vehicle_B. The second differs only in its
    // last name, the third has the same names the other way round.
    FakeHooks a, b, c;
    b.defs = {"Vehicle_A", "Vehicle_C"};
    c.defs = {"Vehicle_B", "Vehicle_A"};
    EXPECT_NE(HashEntityDefs(a), HashEntityDefs(b));
    EXPECT_NE(HashEntityDefs(a), HashEntityDefs(c));
    EXPECT_EQ(HashEntityDefs(a), HashEntityDefs(a));
    // A file that cannot be read hashes to 0, so the check below that the running program does not
    // give 0 shows that it was really read.
    EXPECT_EQ(HashExecutable("/nonexistent/file"), 0u);
    EXPECT_NE(HashExecutable(), 0u);
    // On Linux /proc/self/exe leads to the running program, which is what the call without a path
    // hashes.
    EXPECT_EQ(HashExecutable(), HashExecutable("/proc/self/exe"));
}

} // namespace
} // namespace kyvNet::test
