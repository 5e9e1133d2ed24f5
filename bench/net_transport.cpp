// 8 client hosts and 1 server host of the transport on loopback: every
// client sends 1,000 reliable 200-byte packets, all hosts are serviced
// until the server has received the 8,000 and every client has its
// acknowledgements. Held against the same traffic with bare sendto and
// recvfrom: one datagram per packet (a header, the command and the 200
// bytes), each answered with an acknowledgement datagram. Aim: within 2x.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchStats.h"
#include "net/Transport.h"
#include "platform/sockets/Sockets.h"

namespace {

using namespace kyvNet;
namespace sk = kyv::sockets;

constexpr int kClients = 8;
constexpr int kPackets = 1000;
constexpr uint32_t kPacketBytes = 200;
constexpr uint32_t kDatagramBytes = 8 + 6 + kPacketBytes;
constexpr uint32_t kAckBytes = 8 + 10;

Address Loopback(uint16_t port) {
    Address address;
    sk::ParseDottedAddress("127.0.0.1", address.host);
    address.port = port;
    return address;
}

struct TransportSide {
    Host server;
    std::unique_ptr<Host> clients[kClients];
    Peer* peers[kClients] = {};

    bool Setup() {
        Initialize();
        const Address bind = Loopback(0);
        if (!server.Create(&bind, 8, 0, 0)) return false;
        Address serverAddress;
        server.GetBoundAddress(serverAddress);
        for (int i = 0; i < kClients; ++i) {
            clients[i] = std::make_unique<Host>();
            if (!clients[i]->Create(&bind, 1, 0, 0)) return false;
            peers[i] = clients[i]->Connect(serverAddress);
        }
        int connected = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (connected < 2 * kClients && std::chrono::steady_clock::now() < deadline) {
            EventList events;
            server.Service(events, 0);
            for (size_t e = 0; e < events.Size(); ++e) connected += events[e].type == kEventConnect;
            for (auto& client : clients) {
                EventList clientEvents;
                client->Service(clientEvents, 0);
                for (size_t e = 0; e < clientEvents.Size(); ++e)
                    connected += clientEvents[e].type == kEventConnect;
            }
        }
        return connected == 2 * kClients;
    }

    // The received count (8,000 when everything arrived).
    int Run() {
        uint8_t payload[kPacketBytes];
        std::memset(payload, 0x5A, sizeof payload);
        for (Peer* peer : peers)
            for (int k = 0; k < kPackets; ++k)
                peer->Send(uint8_t(k % 3), Packet::Create(payload, kPacketBytes, kPacketFlagReliable));
        int received = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            EventList events;
            server.Service(events, 0);
            for (size_t e = 0; e < events.Size(); ++e) received += events[e].type == kEventReceive;
            bool pending = false;
            for (int i = 0; i < kClients; ++i) {
                EventList clientEvents;
                clients[i]->Service(clientEvents, 0);
                pending |=
                    !peers[i]->sentReliableCommands.Empty() || !peers[i]->outgoingReliableCommands.Empty();
            }
            if ((received == kClients * kPackets && !pending) || std::chrono::steady_clock::now() > deadline)
                break;
        }
        return received;
    }
};

struct BareSide {
    sk::SocketHandle server = sk::kInvalidSocket;
    sk::SocketHandle clients[kClients];
    sk::SocketAddress serverAddress;

    bool Setup() {
        sk::SocketAddress bind{};
        sk::ParseDottedAddress("127.0.0.1", bind.host);
        server = sk::OpenUdpSocket();
        sk::SetNonBlocking(server);
        sk::SetBufferSizes(server, kSocketBufferBytes, kSocketBufferBytes);
        if (!sk::Bind(server, &bind) || !sk::GetBoundAddress(server, serverAddress)) return false;
        for (auto& client : clients) {
            client = sk::OpenUdpSocket();
            sk::SetNonBlocking(client);
            sk::SetBufferSizes(client, kSocketBufferBytes, kSocketBufferBytes);
            if (!sk::Bind(client, &bind)) return false;
        }
        return true;
    }
    ~BareSide() {
        sk::CloseSocket(server);
        for (auto& client : clients) sk::CloseSocket(client);
    }

    int Run() {
        uint8_t datagram[kDatagramBytes];
        uint8_t ack[kAckBytes];
        uint8_t buffer[8000];
        std::memset(datagram, 0x5A, sizeof datagram);
        std::memset(ack, 0x01, sizeof ack);
        int received = 0, acknowledged = 0;
        // Rounds of 50 datagrams a client, so the receive buffers never overflow.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (int sent = 0;
             acknowledged < kClients * kPackets && std::chrono::steady_clock::now() < deadline;) {
            if (sent < kPackets) {
                for (auto& client : clients)
                    for (int k = 0; k < 50; ++k) {
                        const sk::SendBuffer buffers[1] = {{kDatagramBytes, datagram}};
                        sk::SendTo(client, &serverAddress, buffers, 1);
                    }
                sent += 50;
            }
            sk::SocketAddress from;
            while (sk::ReceiveFrom(server, buffer, sizeof buffer, &from) > 0) {
                ++received;
                const sk::SendBuffer buffers[1] = {{kAckBytes, ack}};
                sk::SendTo(server, &from, buffers, 1);
            }
            for (auto& client : clients)
                while (sk::ReceiveFrom(client, buffer, sizeof buffer, nullptr) > 0) ++acknowledged;
        }
        return received;
    }
};

void BM_TransportReliableAgainstBareSockets(benchmark::State& state) {
    using Clock = kyv::bench::PairedTimes::Clock;
    kyv::bench::PairedTimes times;
    TransportSide transport;
    BareSide bare;
    if (!transport.Setup() || !bare.Setup()) {
        state.SkipWithError("loopback set-up failed");
        return;
    }
    // One untimed round first: the round-trip estimates start at 500 ms and
    // settle to loopback's during it (a burst lost at first waits that long).
    transport.Run();
    bare.Run();
    for (auto _ : state) {
        const auto a = Clock::now();
        const int transportReceived = transport.Run();
        const auto b = Clock::now();
        const int bareReceived = bare.Run();
        const auto c = Clock::now();
        if (transportReceived != kClients * kPackets) state.SkipWithError("transport lost packets");
        benchmark::DoNotOptimize(bareReceived);
        times.Add(a, b, c);
    }
    times.Report(state, "transport");
}

} // namespace

BENCHMARK(BM_TransportReliableAgainstBareSockets)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3);
