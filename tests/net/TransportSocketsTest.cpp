// The transport's socket routines on the loopback interface: what they
// answer for a gathered send, an empty socket, a taken port and a closed
// socket.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "net/Transport.h"
#include "platform/sockets/Sockets.h"

namespace kyvNet {
namespace {

namespace sk = kyv::sockets;

// A socket set up on 127.0.0.1 with a port of the system's choice.
struct LoopbackSocket {
    sk::SocketHandle socket = sk::OpenUdpSocket();
    Address address{htonl(INADDR_LOOPBACK), 0, 0};
    bool ok = false;

    LoopbackSocket() {
        ok = SocketSetup(&address, 65536, 65536, socket);
        sk::SocketAddress bound;
        if (ok && sk::GetBoundAddress(socket, bound)) address.port = bound.port;
    }
    ~LoopbackSocket() { sk::CloseSocket(socket); }
};

TEST(TransportSockets, GatheredSendIsOneDatagramAndReadsBackWhole) {
    LoopbackSocket a, b;
    ASSERT_TRUE(a.ok && b.ok);
    const char head[] = "head-", body[] = "body-", tail[] = "tail";
    const SendBuffer buffers[] = {{5, head}, {5, body}, {4, tail}};
    EXPECT_EQ(SocketSend(a.socket, &b.address, buffers, 3), 14);
    EXPECT_EQ(SocketSend(a.socket, &b.address, buffers, 1), 5); // one buffer goes as it is

    uint32_t conditions = sk::kWaitReadable;
    ASSERT_EQ(SocketWait(b.socket, &conditions, 1000), 0);
    EXPECT_EQ(conditions, sk::kWaitReadable);
    char data[64] = {};
    Address from;
    ASSERT_EQ(SocketReceive(b.socket, data, sizeof data, &from), 14);
    EXPECT_EQ(std::string(data, 14), "head-body-tail");
    EXPECT_EQ(from.host, a.address.host);
    EXPECT_EQ(from.port, a.address.port);
    EXPECT_EQ(from.steamId, 0u);
    ASSERT_EQ(SocketReceive(b.socket, data, sizeof data, nullptr), 5);
    EXPECT_EQ(std::string(data, 5), "head-");
}

TEST(TransportSockets, NothingWaitingReadsAsZeroAndAZeroWaitPollsOnce) {
    LoopbackSocket a;
    ASSERT_TRUE(a.ok);
    char data[16];
    EXPECT_EQ(SocketReceive(a.socket, data, sizeof data, nullptr), 0);
    uint32_t conditions = sk::kWaitReadable;
    EXPECT_EQ(SocketWait(a.socket, &conditions, 0), 0);
    EXPECT_EQ(conditions, 0u);
}

TEST(TransportSockets, FailuresAnswerMinusOneOrFalse) {
    LoopbackSocket a;
    ASSERT_TRUE(a.ok);
    // A taken port: the set-up fails and leaves the socket closed.
    sk::SocketHandle second = sk::OpenUdpSocket();
    EXPECT_FALSE(SocketSetup(&a.address, 65536, 65536, second));
    EXPECT_EQ(second, sk::kInvalidSocket);

    // A closed socket can neither send nor receive.
    sk::SocketHandle closed = sk::OpenUdpSocket();
    sk::CloseSocket(closed);
    const char byte = 1;
    const SendBuffer one{1, &byte};
    EXPECT_EQ(SocketSend(closed, &a.address, &one, 1), -1);
    char data[4];
    EXPECT_EQ(SocketReceive(closed, data, sizeof data, nullptr), -1);
}

} // namespace
} // namespace kyvNet
