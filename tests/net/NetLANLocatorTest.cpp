// The LAN locator: its request and reply bytes, the scan of received
// datagrams, and server and client locators finding each other on the
// loopback interface (broadcasts go to 127.0.0.1 while a test runs).
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/Cvar.h"
#include "net/NetGame.h"
#include "net/NetLANLocator.h"
#include "platform/sockets/LocalSubnets.h"
#include "platform/sockets/Sockets.h"

namespace kyvNet {
namespace {

namespace sk = kyv::sockets;

const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

std::vector<uint8_t> Request(float time) {
    std::vector<uint8_t> bytes(kLocatorRequestBytes);
    WriteLocatorRequest(time, bytes.data());
    return bytes;
}

std::vector<uint8_t> Reply(float time, uint16_t gamePort = 1, const LANServerInfo& info = {}) {
    std::vector<uint8_t> bytes(kLocatorReplyBytes);
    WriteLocatorReply(time, gamePort, info, bytes.data());
    return bytes;
}

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// Assembles the value byte by byte, so the result does not depend on the byte order or alignment
// rules of the test machine.
uint32_t U32At(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// A plain socket on the loopback interface with a port of the system's choice.
struct RawSocket {
    // The handle is opened by the member initializer, before the constructor body sets the socket
    // up, and the destructor closes it. Tests check ok before they use the port.
    sk::SocketHandle socket = sk::OpenUdpSocket();
    Address address{0, 0, 0};
    bool ok = false;

    explicit RawSocket(uint32_t host = kLoopback) {
        address.host = host;
        ok = SocketSetup(&address, 65536, 65536, socket);
        sk::SocketAddress bound;
        // Setup was asked for port 0, so the number the system picked has to be read back before
        // anyone can send to this socket.
        if (ok && sk::GetBoundAddress(socket, bound)) address.port = bound.port;
    }
    ~RawSocket() { sk::CloseSocket(socket); }

    // Every datagram that arrives within the time (the wait ends early once
    // `expected` are in).
    std::vector<std::vector<uint8_t>> Drain(uint32_t expected, uint32_t waitMs = 500) {
        std::vector<std::vector<uint8_t>> out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (out.size() < expected && std::chrono::steady_clock::now() < end) {
            uint32_t conditions = sk::kWaitReadable;
            // Each wait lasts at most about 10 ms, so the loop returns to its deadline check even
            // when nothing arrives. SocketWait reports through the same variable it takes the
            // wanted conditions in, which is why that is set again on every round.
            if (SocketWait(socket, &conditions, 10) != 0 || conditions == 0) continue;
            uint8_t data[8000];
            const int32_t length = SocketReceive(socket, data, sizeof data, nullptr);
            if (length > 0) out.emplace_back(data, data + length);
        }
        return out;
    }
};

// Binds a probe to any address, notes the port the system chose and releases it on return, so that
// a locator can then bind the same number. Gives 0 when the probe could not be set up.
uint16_t FreePort() {
    RawSocket probe(0);
    return probe.ok ? probe.address.port : 0;
}

// Polls until the answers counted reach `want` or the time runs out; the total.
int32_t PollFor(NetLANLocator& locator, int32_t want, uint32_t waitMs = 1000) {
    // The total may exceed `want`, because one Poll can handle several messages. Callers compare
    // for equality, so an unexpected extra answer in the same poll fails the test.
    int32_t total = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (total < want && std::chrono::steady_clock::now() < end) {
        const int32_t handled = locator.Poll();
        total += handled;
        // Sleeps only after an idle poll; while messages keep coming the next poll follows at
        // once.
        if (handled == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return total;
}

class NetLANLocatorTest : public ::testing::Test {
protected:
    // Sends broadcasts to loopback and replaces the locators' real clock with m_time, so tests set
    // reply times and ping by assigning to the field instead of sleeping.
    void SetUp() override {
        sk::SetBroadcastAddress(kLoopback);
        NetLANLocator::SetRealTimeSourceForTest(&m_time);
    }
    // Undoes process-wide state, including the subnet check and game port that only some tests
    // change. The clock must be reset because it points into this fixture, which is destroyed
    // next.
    void TearDown() override {
        sk::SetBroadcastAddress(m_savedBroadcast);
        NetLANLocator::SetRealTimeSourceForTest(nullptr);
        NetLANLocator::SetSubnetCheckForTest(nullptr);
        g_netGamePort.SetInt(m_savedGamePort);
    }

    float m_time = 100.0f;
    // Both saved values are read while the fixture is constructed, which is before SetUp replaces
    // the broadcast address.
    const uint32_t m_savedBroadcast = sk::GetBroadcastAddress();
    const int32_t m_savedGamePort = g_netGamePort.GetInt();
};

const std::string kLongName = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX"; // 60

// ---- wire --------------------------------------------------------------------------------------------

TEST(NetLANLocatorWire, RequestIsNineLittleEndianBytes) {
    const std::vector<uint8_t> bytes = Request(1.5f); // 1.5f = 0x3FC00000
    // Magic 0xBABADEAD, then the total length 9, then the time, with the lowest byte of each
    // number first.
    const std::vector<uint8_t> expected = {0xAD, 0xDE, 0xBA, 0xBA, 9, 0x00, 0x00, 0xC0, 0x3F};
    EXPECT_EQ(bytes, expected);
}

TEST(NetLANLocatorWire, ReplyFieldsSitAtTheirOffsetsAndNamesAreCutTo55) {
    NetLANLocator locator;
    // The 60-character name forces the cut, and the null third name checks that it is written as
    // an empty, zero-filled field.
    locator.SetServerInfo(kLongName.c_str(), "demo", nullptr, 3, 5, 8, false, true);
    const std::vector<uint8_t> bytes = Reply(1.5f, 0x4718, locator.GetServerInfo());
    // 4 magic, 1 length, 4 time, 2 port, three names of 56 and 6 info bytes: 11 + 168 + 6 = 185.
    // The names therefore start at 11, 67 and 123, and the info bytes at 179.
    ASSERT_EQ(bytes.size(), 185u);
    EXPECT_EQ(U32At(&bytes[0]), kLocatorReplyMagic);
    EXPECT_EQ(bytes[4], 185);
    EXPECT_EQ(U32At(&bytes[5]), 0x3FC00000u);
    EXPECT_EQ(bytes[9], 0x18);
    EXPECT_EQ(bytes[10], 0x47);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[11]), 55), kLongName.substr(0, 55));
    EXPECT_EQ(bytes[66], 0); // the terminator in place of the 56th character
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[67]), 4), "demo");
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 71, bytes.begin() + 123),
              std::vector<uint8_t>(52, 0)); // zero-filled
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 123, bytes.begin() + 179),
              std::vector<uint8_t>(56, 0)); // null name
    const std::vector<uint8_t> info(bytes.begin() + 179, bytes.end());
    EXPECT_EQ(info, (std::vector<uint8_t>{0, 3, 5, 8, 0, 1}));
}

TEST(NetLANLocator, ADescriptionStartsAsNotAvailableWithOnePlayerOfEight) {
    NetLANLocator locator;
    // Set before startup on purpose: the values must be gone afterwards, which shows that opening
    // the server resets the description. Callers have to describe the server after StartupServer,
    // not before.
    locator.SetServerInfo("x", "y", "z", 1, 1, 1, false, false);
    const uint16_t port = FreePort();
    ASSERT_TRUE(locator.StartupServer(port));
    const LANServerInfo& info = locator.GetServerInfo();
    EXPECT_STREQ(info.serverName, "n/a");
    EXPECT_STREQ(info.mapName, "n/a");
    EXPECT_STREQ(info.nextMapName, "n/a");
    EXPECT_EQ(std::vector<uint8_t>(info.info, info.info + 6), (std::vector<uint8_t>{0, 0, 1, 8, 1, 0}));
    // The same port again keeps the socket and the description.
    locator.SetServerInfo("kept", "y", "z", 1, 1, 1, false, false);
    EXPECT_TRUE(locator.StartupServer(port));
    EXPECT_STREQ(locator.GetServerInfo().serverName, "kept");
}

TEST(NetLANLocatorWire, ReadingAReplyTakesEachFieldAndTerminatesEveryName) {
    LANServerInfo info;
    std::strcpy(info.serverName, "server");
    std::strcpy(info.mapName, "map");
    std::strcpy(info.nextMapName, "next");
    for (uint8_t i = 0; i < 6; ++i) info.info[i] = uint8_t(10 + i);
    std::vector<uint8_t> bytes = Reply(2.25f, 18263, info);
    // Overwrites the terminator too, so the reader has to end the name itself: 55 of the 56
    // characters survive, and the next name must not run into this one.
    std::memset(&bytes[67], 'M', 56); // a map name without a zero in its 56 bytes

    LANResult result;
    ASSERT_TRUE(ReadLocatorReply(bytes.data(), uint32_t(bytes.size()), result));
    EXPECT_EQ(result.requestTime, 2.25f);
    EXPECT_EQ(result.gamePort, 18263);
    EXPECT_STREQ(result.server.serverName, "server");
    EXPECT_EQ(std::string(result.server.mapName), std::string(55, 'M'));
    EXPECT_STREQ(result.server.nextMapName, "next");
    EXPECT_EQ(std::vector<uint8_t>(result.server.info, result.server.info + 6),
              (std::vector<uint8_t>{10, 11, 12, 13, 14, 15}));
}

TEST(NetLANLocatorWire, MalformedMessagesAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool asReply; // read as a reply, else as a request
    };
    // Each broken message differs from a valid one in a single respect, either the size, the
    // length byte or the magic, so a case fails only for the check it is named after.
    std::vector<uint8_t> shortRequest = Request(1.0f), badRequestLength = Request(1.0f);
    shortRequest.pop_back();
    badRequestLength[4] = 10;
    std::vector<uint8_t> shortReply = Reply(1.0f), badReplyLength = Reply(1.0f), badMagic = Reply(1.0f);
    shortReply.pop_back();
    badReplyLength[4] = 184;
    // Flips the lowest bit of the first magic byte and leaves length and size correct.
    badMagic[0] ^= 1;
    const Case cases[] = {
        {"request one byte short", shortRequest, false},
        {"request with length 10", badRequestLength, false},
        {"a reply read as a request", Reply(1.0f), false},
        {"empty request", {}, false},
        {"reply one byte short", shortReply, true},
        {"reply with length 184", badReplyLength, true},
        {"reply with a wrong magic", badMagic, true},
        {"a request read as a reply", Request(1.0f), true},
        {"empty reply", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asReply) {
            LANResult result;
            // A marker value: a refused message must leave the caller's result as it was. The
            // request branch does the same with a time of -1.
            result.gamePort = 7;
            EXPECT_FALSE(ReadLocatorReply(c.bytes.data(), uint32_t(c.bytes.size()), result));
            EXPECT_EQ(result.gamePort, 7);
        } else {
            float time = -1.0f;
            EXPECT_FALSE(ReadLocatorRequest(c.bytes.data(), uint32_t(c.bytes.size()), time));
            EXPECT_EQ(time, -1.0f);
        }
    }
}

// ---- locators ----------------------------------------------------------------------------------------

TEST_F(NetLANLocatorTest, ServerAndClientFindEachOtherOnLoopback) {
    // The full exchange: the client broadcasts to the server's port, the server's poll answers,
    // and the client's poll turns the answer into a result. All of it runs in one thread, so the
    // polls must come in this order.
    const uint16_t port = FreePort();
    g_netGamePort.SetInt(23456);
    NetLANLocator server, client;
    ASSERT_TRUE(server.StartupServer(port));
    server.SetServerInfo(kLongName.c_str(), "demo", "next", 2, 3, 6, false, true);
    ASSERT_TRUE(client.StartupClient());

    client.now = m_time;
    ASSERT_TRUE(client.SendRequest(port));
    ASSERT_EQ(PollFor(server, 1), 1);
    // The server has answered by now, so this quarter second counts as the round trip. The ping is
    // half of it: 250 ms / 2 = 125.
    m_time += 0.25f;
    ASSERT_EQ(PollFor(client, 1), 1);

    ASSERT_EQ(client.GetResultCount(), 1u);
    const LANResult& found = client.GetResult(0);
    EXPECT_EQ(found.ping, 125);
    EXPECT_EQ(found.requestTime, 100.0f);
    // The game port comes from the console variable set above and travels inside the reply. It is
    // separate from the locator port the reply was sent from, which is checked last.
    EXPECT_EQ(found.gamePort, 23456);
    EXPECT_EQ(std::string(found.server.serverName), kLongName.substr(0, 55));
    EXPECT_STREQ(found.server.mapName, "demo");
    EXPECT_STREQ(found.server.nextMapName, "next");
    EXPECT_EQ(std::vector<uint8_t>(found.server.info, found.server.info + 6),
              (std::vector<uint8_t>{0, 2, 3, 6, 0, 1}));
    EXPECT_EQ(found.address.host, kLoopback);
    EXPECT_EQ(found.address.port, port);
}

TEST_F(NetLANLocatorTest, ASearchingServerAnswersOthersButNotItself) {
    const uint16_t port = FreePort();
    NetLANLocator both, other;
    ASSERT_TRUE(both.StartupServer(port));
    ASSERT_TRUE(both.StartupClient());
    ASSERT_TRUE(other.StartupClient());

    both.now = m_time;
    ASSERT_TRUE(both.SendRequest(port));
    // Half a second apart, so the two requests carry different times: 100.0 from this locator and
    // 100.5 from the other.
    other.now = m_time + 0.5f;
    ASSERT_TRUE(other.SendRequest(port));
    // Two requests reach the server side; only the other's is answered.
    EXPECT_EQ(PollFor(both, 1), 1);
    EXPECT_EQ(PollFor(other, 1), 1);
    // A further short poll finds nothing: the searching server has not sent itself an answer that
    // would show up as a result.
    EXPECT_EQ(PollFor(both, 1, 100), 0);
    EXPECT_EQ(both.GetResultCount(), 0u);
    EXPECT_EQ(other.GetResultCount(), 1u);
}

TEST_F(NetLANLocatorTest, RequestsAreSpacedAndEveryCallEmptiesTheResults) {
    RawSocket listener;
    ASSERT_TRUE(listener.ok);
    struct Step {
        float now;
        bool sent;
    };
    // Spacing is measured from the last request that was sent, not from the last call: 100.7 goes
    // out 0.7 s after 100.0, although a refused call came only 0.2 s before it. 100.5 is too early
    // after 100.0, and 100.71 after 100.7.
    const Step steps[] = {{100.0f, true}, {100.5f, false}, {100.7f, true}, {100.71f, false}, {101.5f, true}};
    NetLANLocator client;
    ASSERT_TRUE(client.StartupClient());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.now);
        // Plants a result, so the zero count below proves that the call emptied the list, also
        // when no request was sent.
        client.AddResult();
        client.now = step.now;
        EXPECT_EQ(client.SendRequest(listener.address.port), step.sent);
        EXPECT_EQ(client.GetResultCount(), 0u);
        const auto received = listener.Drain(step.sent ? 1 : 0, step.sent ? 500 : 20);
        ASSERT_EQ(received.size(), step.sent ? 1u : 0u);
        if (!step.sent) continue;
        float time = 0.0f;
        ASSERT_TRUE(ReadLocatorRequest(received[0].data(), uint32_t(received[0].size()), time));
        EXPECT_EQ(time, step.now);
    }
    // With the client side closed nothing can be sent, yet the old results must still be dropped.
    client.CloseClient();
    client.AddResult();
    EXPECT_FALSE(client.SendRequest(listener.address.port));
    EXPECT_EQ(client.GetResultCount(), 0u);
}

TEST_F(NetLANLocatorTest, OneDatagramCarriesARequestAndAReplyBetweenStrayBytes) {
    RawSocket peer;
    ASSERT_TRUE(peer.ok);
    NetLANLocator locator;
    ASSERT_TRUE(locator.StartupServer(FreePort()));
    ASSERT_TRUE(locator.StartupClient());
    locator.now = m_time;
    // Replies count only when they echo the time of the latest request, so one has to be sent
    // before the replies with 100.0 below can match.
    locator.SendRequest(peer.address.port); // lastRequestTime = 100
    // Takes the locator's own request out of the peer's queue; otherwise the later Drain would
    // return it in place of the answer.
    peer.Drain(1);

    // The stray bytes are the first two of the request magic, so the scan must not give up or skip
    // ahead after a partial match but find the whole request starting at the third byte.
    std::vector<uint8_t> datagram = {0xAD, 0xDE};
    Append(datagram, Request(42.0f));
    datagram.push_back(0xBA);
    Append(datagram, Reply(99.0f)); // an answer to an older request
    Append(datagram, Reply(100.0f, 5000));
    std::vector<uint8_t> cut = Reply(100.0f);
    cut.pop_back();
    Append(datagram, cut); // one byte short: only stray bytes
    m_time = 100.5f;
    // The two handled messages are the request with time 42 and the reply with time 100. The reply
    // with time 99 and the cut one add nothing to the count.
    EXPECT_EQ(locator.HandleDatagramForTest(datagram.data(), uint32_t(datagram.size()), peer.address), 2);

    ASSERT_EQ(locator.GetResultCount(), 1u);
    EXPECT_EQ(locator.GetResult(0).gamePort, 5000);
    // The clock stands at 100.5 and the reply echoes 100.0: half of 500 ms is 250.
    EXPECT_EQ(locator.GetResult(0).ping, 250);
    EXPECT_EQ(locator.GetResult(0).address.port, peer.address.port);
    const auto answers = peer.Drain(1);
    ASSERT_EQ(answers.size(), 1u);
    LANResult answer;
    ASSERT_TRUE(ReadLocatorReply(answers[0].data(), uint32_t(answers[0].size()), answer));
    EXPECT_EQ(answers[0].size(), 185u);
    // The answer echoes the time of the request it belongs to, not the server's clock; the asking
    // side needs it to match replies and to work out the ping.
    EXPECT_EQ(answer.requestTime, 42.0f);
}

TEST_F(NetLANLocatorTest, EachSourceGetsAtMostFourRepliesASecond) {
    RawSocket peer(0); // any address: reachable as 127.0.0.1 and 127.0.0.2
    ASSERT_TRUE(peer.ok);
    NetLANLocator server;
    ASSERT_TRUE(server.StartupServer(FreePort()));
    struct Step {
        float time;
        const char* host;
        int requests;
        int answered;
    };
    // The budget is kept per source host. At 100.9 the first source is still within the second
    // that began at 100.0 and gets nothing; at 101.0 a full second has passed and four of its five
    // requests are answered again.
    const Step steps[] = {
        {100.0f, "127.0.0.1", 5, 4},
        {100.9f, "127.0.0.1", 1, 0},
        {100.9f, "127.0.0.2", 2, 2}, // another source has its own budget
        {101.0f, "127.0.0.1", 5, 4}, // a second later the budget is back
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.host) + " at " + std::to_string(step.time));
        m_time = step.time;
        std::vector<uint8_t> datagram;
        // All requests of a step share one datagram, so the limit has to count messages rather
        // than datagrams.
        for (int i = 0; i < step.requests; ++i) Append(datagram, Request(float(i)));
        Address from = peer.address;
        // Only the host is replaced and the port stays the peer's. The peer is bound to any
        // address, so replies to either loopback host arrive at the same socket.
        ASSERT_TRUE(sk::ParseDottedAddress(step.host, from.host));
        EXPECT_EQ(server.HandleDatagramForTest(datagram.data(), uint32_t(datagram.size()), from),
                  step.answered);
        EXPECT_EQ(peer.Drain(uint32_t(step.answered)).size(), uint32_t(step.answered));
    }
}

TEST_F(NetLANLocatorTest, SourcesOutsideTheLocalSubnetsAreNotAnswered) {
    // Static because the check is passed as a lambda without captures, which cannot reach a local
    // variable of the test. It records which host the locator asked about.
    static uint32_t s_asked = 0;
    NetLANLocator::SetSubnetCheckForTest([](uint32_t host) {
        s_asked = host;
        return false;
    });
    RawSocket peer;
    ASSERT_TRUE(peer.ok);
    NetLANLocator server;
    ASSERT_TRUE(server.StartupServer(FreePort()));
    const std::vector<uint8_t> request = Request(1.0f);
    EXPECT_EQ(server.HandleDatagramForTest(request.data(), kLocatorRequestBytes, peer.address), 0);
    EXPECT_EQ(s_asked, peer.address.host);
    // Asks for one datagram so that the wait runs its full 50 ms before the silence is accepted.
    EXPECT_TRUE(peer.Drain(1, 50).empty());
}

// Addresses no interface of a test machine sits beside (the reserved and
// the broadcast ranges); documentation ranges are not among them, since a
// sandbox may give its interface one.
TEST(LocalSubnets, LoopbackIsLocalAndReservedRangesAreNot) {
    const struct {
        const char* address;
        bool local;
    } cases[] = {
        {"127.0.0.1", true},  {"127.200.1.2", true},      {"0.0.0.1", false},
        {"240.0.0.1", false}, {"255.255.255.254", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        uint32_t host = 0;
        ASSERT_TRUE(sk::ParseDottedAddress(c.address, host));
        EXPECT_EQ(sk::IsLocalSubnetAddress(host), c.local);
    }
}

// The locator fuzz target's seeds: {flags, request time f32 LE, datagram}
// as its reader takes them. KYV_WRITE_LOCATOR_SEEDS=<folder> writes them;
// otherwise each is checked to be handled as meant.
struct Seed {
    const char* name;
    uint8_t flags; // bit 0 server side open, bit 1 source local
    std::vector<uint8_t> datagram;
    int32_t handled;
};

// Builds the replies with time 10.0, the time at which the test sends its own request; any other
// time would leave them unhandled. The plain reply has flags 0 because accepting a reply needs
// neither an open server side nor a local source.
std::vector<Seed> LocatorSeeds() {
    LANServerInfo info;
    std::strcpy(info.serverName, "LAN server");
    std::strcpy(info.mapName, "demo");
    std::strcpy(info.nextMapName, "demo");
    // The junk starts with the request magic but gives length 8 where 9 is required. A reply
    // lacking its last byte is appended later, so nothing in this seed may be handled.
    std::vector<uint8_t> both = Request(3.0f), junk = {0xAD, 0xDE, 0xBA, 0xBA, 8, 0, 0, 0xBA, 0xAB, 1, 2};
    Append(both, Reply(10.0f, 18263, info));
    std::vector<uint8_t> cut = Reply(10.0f, 18263, info);
    cut.pop_back();
    Append(junk, cut);
    return {
        {"request", 3, Request(3.0f), 1},
        {"reply", 0, Reply(10.0f, 18263, info), 1},
        {"request_and_reply", 3, both, 2},
        {"junk", 3, junk, 0},
    };
}

// Global so that the subnet check, a lambda without captures, can read the flag of the seed in
// turn.
bool g_seedSourceLocal = false;

TEST_F(NetLANLocatorTest, EveryFuzzSeedIsHandledAsMeant) {
    const std::vector<uint8_t> time = Request(10.0f); // its last 4 bytes: 10.0f little-endian
    for (const Seed& seed : LocatorSeeds()) {
        SCOPED_TRACE(seed.name);
        std::vector<uint8_t> file = {seed.flags};
        // Skips the 4 magic bytes and the length byte of the request, which leaves the four time
        // bytes for the file header.
        file.insert(file.end(), time.begin() + 5, time.end());
        Append(file, seed.datagram);
        // Writing is an extra step: the handling check further down runs for each seed whether or
        // not the folder is given.
        if (const char* folder = std::getenv("KYV_WRITE_LOCATOR_SEEDS")) {
            FILE* out = std::fopen((std::string(folder) + "/" + seed.name + ".bin").c_str(), "wb");
            ASSERT_NE(out, nullptr);
            std::fwrite(file.data(), 1, file.size(), out);
            std::fclose(out);
        }
        g_seedSourceLocal = (seed.flags & 2) != 0;
        NetLANLocator::SetSubnetCheckForTest([](uint32_t) { return g_seedSourceLocal; });
        NetLANLocator locator;
        if (seed.flags & 1) {
            ASSERT_TRUE(locator.StartupServer(0));
        }
        ASSERT_TRUE(locator.StartupClient());
        locator.now = 10.0f;
        // Sets the latest request time to 10.0, which the replies in the seeds echo.
        locator.SendRequest(9);
        const Address from{kLoopback, 9, 0};
        EXPECT_EQ(locator.HandleDatagramForTest(seed.datagram.data(), uint32_t(seed.datagram.size()), from),
                  seed.handled);
    }
}

// ---- how a found server is named ----------------------------------------------------------------------

TEST(NetLANAddress, AServerIsNamedOnlyByANameThatResolvesBackToIt) {
    // 10.0.0.5 is "box.lan" both ways; 10.0.0.6's name resolves to another
    // host; 10.0.0.7 has no name; 10.0.0.8's name does not resolve at all.
    SetLanNameLookupForTest(
        [](uint32_t host, char* out, uint32_t capacity) {
            // Hosts are passed in network byte order, so the constants are converted before
            // comparing.
            const char* name = host == htonl(0x0A000005)   ? "box.lan"
                               : host == htonl(0x0A000006) ? "liar.lan"
                               : host == htonl(0x0A000008) ? "gone.lan"
                                                           : nullptr;
            // Strictly greater than the length, since the terminator needs a byte as well.
            if (name == nullptr || capacity <= std::strlen(name)) return false;
            std::strcpy(out, name);
            return true;
        },
        [](const char* name, uint32_t& host) {
            if (std::strcmp(name, "box.lan") == 0) host = htonl(0x0A000005);
            else if (std::strcmp(name, "liar.lan") == 0) host = htonl(0x0A000009);
            else return false;
            return true;
        });
    const struct {
        uint32_t hostOrder;
        uint32_t capacity;
        const char* shown;
    } cases[] = {
        {0x0A000005, kLanNameLookupBytes, "box.lan"},
        {0x0A000006, kLanNameLookupBytes, "10.0.0.6"},
        {0x0A000007, kLanNameLookupBytes, "10.0.0.7"},
        {0x0A000008, kLanNameLookupBytes, "10.0.0.8"},
        {0x0A000005, 4, "box"},   // cut to the room given
        {0x0A000007, 5, "10.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        char out[kLanNameLookupBytes];
        // Filled with a non-zero byte so that a missing terminator shows up as trailing x
        // characters in the comparison.
        std::memset(out, 'x', sizeof out);
        FormatLanAddress(htonl(c.hostOrder), out, c.capacity);
        EXPECT_STREQ(out, c.shown);
    }
    SetLanNameLookupForTest(nullptr, nullptr);
    // The real resolver: loopback's name (when it has one) resolves back.
    char out[kLanNameLookupBytes];
    FormatLanAddress(kLoopback, out, sizeof out);
    uint32_t back = 0;
    // Holds whether a name or the dotted address was written, as either has to resolve to
    // loopback.
    EXPECT_TRUE(sk::ResolveHost(out, back) && back == kLoopback) << out;
}

TEST(NetLANBroadcast, OnlyADottedAddressBecomesTheBroadcastAddress) {
    // Registration is closed once for the whole process, and another test may already have done
    // it.
    if (!kyv::IsCvarRegistrationClosed()) kyv::CloseCvarRegistration();
    const uint32_t saved = sk::GetBroadcastAddress();
    ASSERT_TRUE(g_netLocatorBroadcast.SetFromString("127.0.0.1"));
    EXPECT_EQ(sk::GetBroadcastAddress(), kLoopback);
    // Covers an empty text, a host name, too few parts, a part above 255 and a trailing space.
    // Each refusal must leave both the variable's text and the address in use as they were.
    for (const char* refused : {"", "localhost", "1.2.3", "256.0.0.1", "127.0.0.1 "}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(g_netLocatorBroadcast.SetFromString(refused));
        EXPECT_STREQ(g_netLocatorBroadcast.GetString(), "127.0.0.1");
        EXPECT_EQ(sk::GetBroadcastAddress(), kLoopback);
    }
    // The default must pass the same check as any other text, and it stands for 255.255.255.255.
    ASSERT_TRUE(g_netLocatorBroadcast.SetFromString(g_netLocatorBroadcast.GetDefault()));
    EXPECT_EQ(sk::GetBroadcastAddress(), 0xFFFFFFFFu);
    EXPECT_EQ(g_netLocatorBroadcast.GetFlags() & kyv::CVAR_NOSAVE, uint32_t(kyv::CVAR_NOSAVE));
    sk::SetBroadcastAddress(saved);
}

} // namespace
} // namespace kyvNet
