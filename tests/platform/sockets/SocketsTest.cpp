// UDP sockets on the loopback interface: gathered and single-buffer sends,
// receives that never run past their buffer, the would-block and reset
// codes, waits, binding, name resolution and loopback broadcasts.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sockets/Sockets.h"

namespace kyv::sockets {
namespace {

// Hosts are held in network byte order throughout, while SocketAddress ports are in host order, as
// the htons on closedPort.port further down shows.
uint32_t Loopback() {
    return htonl(INADDR_LOOPBACK);
}

// A non-blocking socket bound to 127.0.0.1 on a port the system picks.
class LoopbackSocket {
public:
    LoopbackSocket() {
        m_socket = OpenUdpSocket();
        if (m_socket == kInvalidSocket || !SetNonBlocking(m_socket)) return;
        // Port 0 lets the system choose a free port, so GetBoundAddress must read back which one
        // it was. If either step fails, CloseSocket also sets the handle to invalid, and IsOpen
        // reports that to the fixture.
        const SocketAddress local{Loopback(), 0};
        if (!Bind(m_socket, &local) || !GetBoundAddress(m_socket, m_address)) CloseSocket(m_socket);
    }
    ~LoopbackSocket() { CloseSocket(m_socket); }
    // A copy would close the same handle a second time, by when the system may have given its
    // number to another socket.
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    bool IsOpen() const { return m_socket != kInvalidSocket; }
    SocketHandle Handle() const { return m_socket; }
    const SocketAddress& Address() const { return m_address; }

    // Waits up to a second for a datagram.
    bool WaitReadable() const {
        // The conditions go in as what is wanted and come back as what is ready. Wait returns 0 on
        // a timeout as well, so both results have to be checked.
        uint32_t conditions = kWaitReadable;
        return Wait(m_socket, &conditions, 1000) == 0 && conditions == kWaitReadable;
    }

private:
    SocketHandle m_socket = kInvalidSocket;
    SocketAddress m_address;
};

// Returns what SendTo returns: the number of bytes sent, or -1.
int32_t SendText(const LoopbackSocket& from, const SocketAddress& to, const std::string& text) {
    const SendBuffer buffer{uint32_t(text.size()), text.data()};
    return SendTo(from.Handle(), &to, &buffer, 1);
}

class Sockets : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_a.IsOpen()) << LastErrorCode();
        ASSERT_TRUE(m_b.IsOpen()) << LastErrorCode();
    }
    // The broadcast address outlives a single test, so it goes back to all ones here, even after a
    // test that failed or was skipped.
    void TearDown() override { SetBroadcastAddress(0xFFFFFFFFu); }

    LoopbackSocket m_a;
    LoopbackSocket m_b;
};

TEST_F(Sockets, BoundSocketsGetTheLoopbackHostAndAPortOfTheirOwn) {
    EXPECT_EQ(m_a.Address().host, Loopback());
    EXPECT_NE(m_a.Address().port, 0);
    EXPECT_NE(m_a.Address().port, m_b.Address().port);
}

TEST_F(Sockets, GatheredBuffersArriveAsOneDatagramInOrder) {
    const char head[] = {'a', 'b'};
    const char empty[1] = {};
    const char middle[] = {'c', 'd', 'e'};
    const char tail[] = {'f'};
    // The empty buffer in the middle must neither end the gathering nor add a byte: 2 + 0 + 3 + 1
    // = 6.
    const SendBuffer buffers[] = {{2, head}, {0, empty}, {3, middle}, {1, tail}};
    // Starting from Other proves that a successful call writes None and does not just leave the
    // variable alone.
    SocketError error = SocketError::Other;
    ASSERT_EQ(SendTo(m_a.Handle(), &m_b.Address(), buffers, 4, &error), 6);
    EXPECT_EQ(error, SocketError::None);

    ASSERT_TRUE(m_b.WaitReadable());
    char received[64] = {};
    SocketAddress from;
    ASSERT_EQ(ReceiveFrom(m_b.Handle(), received, sizeof received, &from, &error), 6);
    EXPECT_EQ(error, SocketError::None);
    EXPECT_EQ(std::string(received, 6), "abcdef");
    EXPECT_EQ(from.host, m_a.Address().host);
    EXPECT_EQ(from.port, m_a.Address().port);
    // One datagram: nothing else waits.
    EXPECT_EQ(ReceiveFrom(m_b.Handle(), received, sizeof received, nullptr, &error), -1);
    EXPECT_EQ(error, SocketError::WouldBlock);
}

TEST_F(Sockets, SeparateSendsStaySeparateDatagrams) {
    ASSERT_EQ(SendText(m_a, m_b.Address(), "first"), 5);
    ASSERT_EQ(SendText(m_a, m_b.Address(), "second!"), 7);
    ASSERT_TRUE(m_b.WaitReadable());
    char received[64];
    // The buffer has room for both texts, yet one receive returns one datagram, so the second
    // needs its own call.
    ASSERT_EQ(ReceiveFrom(m_b.Handle(), received, sizeof received, nullptr), 5);
    EXPECT_EQ(std::string(received, 5), "first");
    ASSERT_TRUE(m_b.WaitReadable());
    ASSERT_EQ(ReceiveFrom(m_b.Handle(), received, sizeof received, nullptr), 7);
    EXPECT_EQ(std::string(received, 7), "second!");
}

TEST_F(Sockets, AnEmptySocketAnswersWouldBlockAndWaitTimesOutAtOnce) {
    char received[16];
    SocketError error = SocketError::None;
    EXPECT_EQ(ReceiveFrom(m_a.Handle(), received, sizeof received, nullptr, &error), -1);
    EXPECT_EQ(error, SocketError::WouldBlock);

    uint32_t conditions = kWaitReadable;
    // Nothing being ready is no failure: the call returns 0 and clears the conditions.
    EXPECT_EQ(Wait(m_a.Handle(), &conditions, 0), 0);
    EXPECT_EQ(conditions, 0u);

    // An idle socket can be written; asked for both, only writable is ready.
    conditions = kWaitReadable | kWaitWritable;
    EXPECT_EQ(Wait(m_a.Handle(), &conditions, 0), 0);
    EXPECT_EQ(conditions, kWaitWritable);

    ASSERT_EQ(SendText(m_b, m_a.Address(), "x"), 1);
    // Waiting does not take the datagram out, so the poll with a timeout of 0 below still finds
    // it.
    ASSERT_TRUE(m_a.WaitReadable());
    conditions = kWaitReadable;
    EXPECT_EQ(Wait(m_a.Handle(), &conditions, 0), 0);
    EXPECT_EQ(conditions, kWaitReadable);
}

TEST_F(Sockets, WaitOnAClosedHandleFails) {
    SocketHandle socket = OpenUdpSocket();
    ASSERT_NE(socket, kInvalidSocket);
    // CloseSocket overwrites its argument with the invalid handle, so the old number is copied
    // first to have a closed handle to wait on.
    const SocketHandle stale = socket;
    CloseSocket(socket);
    EXPECT_EQ(socket, kInvalidSocket);
    uint32_t conditions = kWaitReadable;
    EXPECT_EQ(Wait(stale, &conditions, 0), -1);
    EXPECT_EQ(Wait(m_a.Handle(), nullptr, 0), -1);
}

// Linux reports a refused datagram only to a connected socket: an
// unconnected one (the transport's) just finds nothing to read.
TEST_F(Sockets, ADatagramToAClosedPortReadsAsResetOnlyOnAConnectedSocket) {
    SocketAddress closedPort;
    {
        // The inner scope closes this socket again, which leaves a port that was just in use and
        // now has no receiver. The address is copied out before that.
        LoopbackSocket gone;
        ASSERT_TRUE(gone.IsOpen());
        closedPort = gone.Address();
    }
    char received[16];
    SocketError error = SocketError::None;

    ASSERT_EQ(SendText(m_a, closedPort, "hello"), 5);
    uint32_t conditions = kWaitReadable;
    // Gives a refusal up to 100 ms to come back. What became ready is not checked here; the
    // receive below must find nothing either way.
    ASSERT_EQ(Wait(m_a.Handle(), &conditions, 100), 0);
    EXPECT_EQ(ReceiveFrom(m_a.Handle(), received, sizeof received, nullptr, &error), -1);
    EXPECT_EQ(error, SocketError::WouldBlock);

    // Only the port is converted, because the host is in network order already.
    const sockaddr_in remote{AF_INET, htons(closedPort.port), {closedPort.host}, {}};
    ASSERT_EQ(connect(m_b.Handle(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote), 0);
    const SendBuffer buffer{5, "hello"};
    // With no target address the datagram goes to the peer set by connect.
    ASSERT_EQ(SendTo(m_b.Handle(), nullptr, &buffer, 1), 5); // on the connected default
    ASSERT_TRUE(m_b.WaitReadable());                         // the pending error makes it ready
    EXPECT_EQ(ReceiveFrom(m_b.Handle(), received, sizeof received, nullptr, &error), -1);
    EXPECT_EQ(error, SocketError::Reset);
    EXPECT_EQ(LastErrorCode(), ECONNREFUSED);
}

TEST_F(Sockets, ALongerDatagramIsCutToTheBufferAndNeverOverrunsIt) {
    // Each round sends 100 bytes and receives the smaller of that and the capacity. A capacity of
    // 0 returns 0, not -1, and still uses up the datagram, as the second receive in the round
    // shows.
    const std::string text(100, 'z');
    const struct {
        uint32_t capacity;
        int32_t expected;
    } cases[] = {{10, 10}, {1, 1}, {0, 0}, {100, 100}, {200, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        ASSERT_EQ(SendText(m_a, m_b.Address(), text), 100);
        ASSERT_TRUE(m_b.WaitReadable());
        // The 8 extra bytes are a guard area that ReceiveFrom is not told about. With a capacity
        // of 10, bytes 0 to 9 must be 'z' and 10 to 17 still '#'; with 200, everything from byte
        // 100 on must be untouched.
        std::vector<char> received(c.capacity + 8, '#');
        EXPECT_EQ(ReceiveFrom(m_b.Handle(), received.data(), c.capacity, nullptr), c.expected);
        for (uint32_t i = 0; i < uint32_t(c.expected); ++i) ASSERT_EQ(received[i], 'z') << i;
        for (size_t i = uint32_t(c.expected); i < received.size(); ++i) ASSERT_EQ(received[i], '#') << i;
        // The rest of the cut datagram is gone, not left for the next read.
        SocketError error = SocketError::None;
        EXPECT_EQ(ReceiveFrom(m_b.Handle(), received.data(), c.capacity, nullptr, &error), -1);
        EXPECT_EQ(error, SocketError::WouldBlock);
    }
}

TEST_F(Sockets, BadBuffersAreRefusedBeforeAnythingIsSent) {
    // A length without data is refused, and so is a count of 2 without an array below.
    const SendBuffer nullData[] = {{4, nullptr}};
    SocketError error = SocketError::None;
    EXPECT_EQ(SendTo(m_a.Handle(), &m_b.Address(), nullData, 1, &error), -1);
    EXPECT_EQ(error, SocketError::Other);
    EXPECT_EQ(SendTo(m_a.Handle(), &m_b.Address(), nullptr, 2, &error), -1);
    char received[8];
    EXPECT_EQ(ReceiveFrom(m_b.Handle(), nullptr, sizeof received, nullptr, &error), -1);
    EXPECT_EQ(error, SocketError::Other);

    uint32_t conditions = kWaitReadable;
    // The refused sends were addressed to m_b, so 50 ms without a datagram there shows that no
    // part of them went out.
    EXPECT_EQ(Wait(m_b.Handle(), &conditions, 50), 0);
    EXPECT_EQ(conditions, 0u);
}

TEST_F(Sockets, BindingATakenPortFails) {
    SocketHandle second = OpenUdpSocket();
    ASSERT_NE(second, kInvalidSocket);
    // m_a holds this very host and port for the whole test.
    EXPECT_FALSE(Bind(second, &m_a.Address()));
    EXPECT_EQ(LastErrorCode(), EADDRINUSE);
    CloseSocket(second);
}

TEST_F(Sockets, SettingUpASocketAcceptsTheTransportsBufferSizesAndBroadcast) {
    SocketHandle socket = OpenUdpSocket();
    ASSERT_NE(socket, kInvalidSocket);
    EXPECT_TRUE(SetNonBlocking(socket));
    EXPECT_TRUE(SetBufferSizes(socket, 262144, 262144));
    EXPECT_TRUE(SetBufferSizes(socket, 5920, 5920));
    EXPECT_TRUE(EnableBroadcast(socket));
    // Without an address the socket is bound to any interface, read back as host 0, and to a port
    // the system picks.
    EXPECT_TRUE(Bind(socket, nullptr));
    SocketAddress bound;
    ASSERT_TRUE(GetBoundAddress(socket, bound));
    EXPECT_EQ(bound.host, 0u);
    EXPECT_NE(bound.port, 0);
    CloseSocket(socket);
    CloseSocket(socket); // nothing for an invalid one
    // The handle is invalid since the first close, so setting it up must fail.
    EXPECT_FALSE(SetNonBlocking(socket));
}

TEST(SocketNames, LocalhostResolvesToALoopbackAddress) {
    uint32_t host = 0;
    ASSERT_TRUE(ResolveHost("localhost", host));
    // In host order the top byte is the first number of the dotted form. Only that is checked,
    // because all of 127.x.x.x is loopback.
    EXPECT_EQ(ntohl(host) >> 24, 127u);
    ASSERT_TRUE(ResolveHost("10.1.2.3", host));
    // Dotted text is taken as it stands: 10, 1, 2, 3 are the bytes 0A, 01, 02, 03.
    EXPECT_EQ(host, htonl(0x0A010203));
    EXPECT_FALSE(ResolveHost("", host));
    EXPECT_FALSE(ResolveHost(nullptr, host));
}

TEST(SocketNames, TheLoopbackAddressHasANameThatResolvesBack) {
    const uint32_t loopback = htonl(0x7F000001);
    char name[1024];
    ASSERT_TRUE(ReverseLookup(loopback, name, sizeof name));
    // The name differs between machines, so it is not compared with a fixed text but resolved back
    // to an address.
    uint32_t host = 0;
    ASSERT_TRUE(ResolveHost(name, host)) << name;
    EXPECT_EQ(ntohl(host) >> 24, 127u) << name;
    // Cut to the room given, always terminated.
    char shortName[3] = {'x', 'x', 'x'};
    ASSERT_TRUE(ReverseLookup(loopback, shortName, sizeof shortName));
    // Three bytes hold two characters and the terminator, so "localhost" would come back as "lo".
    EXPECT_EQ(std::string(shortName), std::string(name).substr(0, 2));
    EXPECT_FALSE(ReverseLookup(loopback, nullptr, 16));
    EXPECT_FALSE(ReverseLookup(loopback, name, 0));
}

TEST(SocketNames, OnlyFourDottedDecimalBytesParse) {
    const struct {
        const char* text;
        bool valid;
        uint32_t hostOrder;
    } cases[] = {
        // clang-format off
        {"1.2.3.4", true, 0x01020304},
        {"255.255.255.255", true, 0xFFFFFFFF},
        {"0.0.0.0", true, 0},
        {"1.2.3", false, 0},
        {"256.1.1.1", false, 0},
        {"", false, 0},
        {"a.b.c.d", false, 0},
        {"1.2.3.4 ", false, 0},
        {"1.2.3.4.5", false, 0},
        {"localhost", false, 0},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A value that no row expects: after a refused text it must still be there, which shows
        // that a failed parse leaves the output alone.
        uint32_t host = 0xDEADBEEF;
        EXPECT_EQ(ParseDottedAddress(c.text, host), c.valid);
        EXPECT_EQ(host, c.valid ? htonl(c.hostOrder) : 0xDEADBEEF);
    }
    uint32_t host = 0;
    EXPECT_FALSE(ParseDottedAddress(nullptr, host));
}

TEST(SocketNames, FormattingWritesDottedTextCutToTheBuffer) {
    char text[16];
    FormatAddress(htonl(0xC0A80001), text, sizeof text);
    EXPECT_STREQ(text, "192.168.0.1");
    // All ones read the same in either byte order, so no htonl is needed.
    FormatAddress(0xFFFFFFFFu, text, sizeof text);
    EXPECT_STREQ(text, "255.255.255.255");

    char small[6];
    std::memset(small, '#', sizeof small);
    // The call is told of 4 bytes although the array has 6: "192" and the terminator fit, and the
    // '#' at index 4 must survive.
    FormatAddress(htonl(0xC0A80001), small, 4);
    EXPECT_STREQ(small, "192");
    EXPECT_EQ(small[4], '#');
    FormatAddress(htonl(0xC0A80001), nullptr, 16); // nothing to write to
}

TEST_F(Sockets, ABroadcastToTheLoopbackBroadcastAddressArrives) {
    // The default, which also relies on earlier tests having put it back.
    EXPECT_EQ(GetBroadcastAddress(), 0xFFFFFFFFu);
    SetBroadcastAddress(htonl(0x7FFFFFFF)); // 127.255.255.255
    EXPECT_EQ(GetBroadcastAddress(), htonl(0x7FFFFFFF));

    SocketHandle listener = OpenUdpSocket();
    ASSERT_NE(listener, kInvalidSocket);
    ASSERT_TRUE(SetNonBlocking(listener));
    ASSERT_TRUE(Bind(listener, nullptr)); // any address: broadcasts reach it
    SocketAddress bound;
    ASSERT_TRUE(GetBoundAddress(listener, bound));

    // The system refuses to send to a broadcast address from a socket without this permission.
    ASSERT_TRUE(EnableBroadcast(m_a.Handle()));
    const SocketAddress to{GetBroadcastAddress(), bound.port};
    const SendBuffer buffer{4, "ping"};
    SocketError error = SocketError::None;
    const int32_t sent = SendTo(m_a.Handle(), &to, &buffer, 1, &error);
    // Whether broadcasts work depends on the machine's network setup, so a refusal skips the test
    // and does not fail it. The listener is a bare handle with no destructor, so it is closed by
    // hand first.
    if (sent < 0) {
        CloseSocket(listener);
        GTEST_SKIP() << "broadcasts are not allowed here (errno " << LastErrorCode() << ")";
    }
    ASSERT_EQ(sent, 4);
    uint32_t conditions = kWaitReadable;
    ASSERT_EQ(Wait(listener, &conditions, 1000), 0);
    // The send was accepted but nothing came within a second, which also counts as a limit of the
    // machine.
    if (conditions == 0) {
        CloseSocket(listener);
        GTEST_SKIP() << "the loopback interface delivers no broadcasts here";
    }
    char received[8];
    SocketAddress from;
    EXPECT_EQ(ReceiveFrom(listener, received, sizeof received, &from), 4);
    EXPECT_EQ(std::string(received, 4), "ping");
    // The sender's port tells that the datagram came from m_a and not from some other program's
    // broadcast.
    EXPECT_EQ(from.port, m_a.Address().port);
    CloseSocket(listener);
}

} // namespace
} // namespace kyv::sockets
