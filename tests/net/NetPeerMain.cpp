// One end of the transport's two-process test.
//   kyv_net_peer server            prints "PORT <n>", then one line per result
//   kyv_net_peer client <port>     500 reliable packets (1..3000 bytes) over 3
//                                  channels with unreliable and unsequenced
//                                  ones between, 10 % of datagrams dropped,
//                                  then Disconnect(1234)
//   kyv_net_peer hang <port>       the same packets, then idles until killed
// Every loop has a deadline, so a failure ends the process instead of
// hanging it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/Transport.h"
#include "tests/net/TransportTestSupport.h"

namespace {

using namespace kyvNet;
using Clock = std::chrono::steady_clock;

constexpr int kReliableCount = 500;

// Packet k: 4 bytes of k, then bytes (k + i) * 31.
std::vector<uint8_t> Payload(uint32_t k) {
    std::vector<uint8_t> data(1 + (k * 977) % 3000);
    if (data.size() < 4) data.resize(4);
    std::memcpy(data.data(), &k, 4);
    for (size_t i = 4; i < data.size(); ++i) data[i] = uint8_t((k + i) * 31);
    return data;
}

int Server() {
    Host host;
    const Address bind = test::Loopback(0);
    if (!host.Create(&bind, 8, 0, 0)) return 2;
    Address bound;
    host.GetBoundAddress(bound);
    std::printf("PORT %u\n", bound.port);
    std::fflush(stdout);
    int32_t lastOnChannel[3] = {-1, -1, -1};
    int reliable = 0;
    bool ordered = true;
    auto deadline = Clock::now() + std::chrono::seconds(40);
    while (Clock::now() < deadline) {
        EventList events;
        host.Service(events, 5);
        for (size_t i = 0; i < events.Size(); ++i) {
            const Event& e = events[i];
            if (e.type == kEventConnect) std::printf("CONNECT\n");
            if (e.type == kEventReceive && (e.packet->flags & kPacketFlagReliable)) {
                uint32_t k = 0;
                std::memcpy(&k, e.packet->data, 4);
                const std::vector<uint8_t> expected = Payload(k);
                if (int32_t(k) <= lastOnChannel[e.channelId] || k % 3 != e.channelId ||
                    expected.size() != e.packet->dataLength ||
                    std::memcmp(expected.data(), e.packet->data, expected.size()) != 0)
                    ordered = false;
                lastOnChannel[e.channelId] = int32_t(k);
                // A small reliable answer each: the server's round-trip
                // estimate settles too, so a dead client is found in seconds.
                e.peer->Send(e.channelId, Packet::Create(&k, 4, kPacketFlagReliable));
                if (++reliable == kReliableCount) {
                    std::printf("ALL\n");
                    // A client that goes silent now is dropped once 30 s
                    // have passed since its first unanswered resend, seen
                    // at the next check of the oldest command's time-out:
                    // on a loaded machine, whose round trips vary by
                    // seconds, that check can come a minute later.
                    deadline = Clock::now() + std::chrono::seconds(90);
                }
            }
            if (e.type == kEventDisconnect) {
                std::printf("RELIABLE %d %s\nDISCONNECT %u\n", reliable, ordered ? "ORDERED" : "BROKEN",
                            e.data);
                std::fflush(stdout);
                return 0;
            }
        }
        std::fflush(stdout);
    }
    std::printf("DEADLINE\n");
    return 1;
}

int Client(uint16_t port, bool hang) {
    Host host;
    if (!host.Create(nullptr, 1, 0, 0)) return 2;
    host.SetSendDropForTest(10, 12345);
    Peer* peer = host.Connect(test::Loopback(port));
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    bool connected = false;
    while (!connected && Clock::now() < deadline) {
        EventList events;
        host.Service(events, 5);
        for (size_t i = 0; i < events.Size(); ++i) connected |= events[i].type == kEventConnect;
    }
    if (!connected) return 3;
    for (uint32_t k = 0; k < kReliableCount; ++k) {
        const std::vector<uint8_t> data = Payload(k);
        peer->Send(uint8_t(k % 3), Packet::Create(data.data(), uint32_t(data.size()), kPacketFlagReliable));
        if (k % 10 == 0) {
            peer->Send(uint8_t(k % 3), Packet::Create("unreliable", 10, 0));
            peer->Send(uint8_t(k % 3), Packet::Create("unsequenced", 11, kPacketFlagUnsequenced));
        }
        if (k % 25 == 0) {
            EventList events;
            host.Service(events, 0);
        }
    }
    while (Clock::now() < deadline &&
           !(peer->outgoingReliableCommands.Empty() && peer->sentReliableCommands.Empty())) {
        EventList events;
        host.Service(events, 5);
    }
    // The round-trip estimate has settled to loopback's; now silence until
    // the process is killed.
    while (hang) {
        EventList events;
        host.Service(events, 50);
    }
    peer->Disconnect(1234);
    while (Clock::now() < deadline) {
        EventList events;
        host.Service(events, 5);
        for (size_t i = 0; i < events.Size(); ++i)
            if (events[i].type == kEventDisconnect) return 0;
    }
    return 4;
}

} // namespace

int main(int argc, char** argv) {
    Initialize();
    if (argc >= 2 && std::strcmp(argv[1], "server") == 0) return Server();
    if (argc >= 3 && std::strcmp(argv[1], "client") == 0) return Client(uint16_t(std::atoi(argv[2])), false);
    if (argc >= 3 && std::strcmp(argv[1], "hang") == 0) return Client(uint16_t(std::atoi(argv[2])), true);
    std::fprintf(stderr, "usage: kyv_net_peer server | client <port> | hang <port>\n");
    return 2;
}
