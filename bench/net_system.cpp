// The network system's per-frame update on a server with 7 connected
// clients and nothing to send, against a bare transport host with 7
// connected peers serviced the same way (Host::Service with the update's
// 1 ms time-out into an event list that is emptied each pass). The clients
// of both are serviced between the timed passes, outside the times.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "core/Cvar.h"
#include "net/NetByteFrequencies.h"
#include "net/NetGame.h"
#include "net/NetGameHooks.h"
#include "net/NetLANLocator.h"
#include "net/NetworkSystem.h"
#include "net/Transport.h"
#include "platform/sockets/Sockets.h"

namespace {

using namespace kyvNet;

constexpr int32_t kClients = 7;

struct QuietHooks : NetGameHooks {
    uint32_t GetEntityDefCount() const override { return 0; }
    const char* GetEntityDefName(uint32_t) const override { return ""; }
    bool CanAcceptClient() override { return true; }
    std::string GetLevelPath() const override { return "levels\\demo"; }
    void OnClientJoined(NetworkSystem&, int32_t) override {}
    void OnClientLoading(NetworkSystem&, int32_t) override {}
    void OnClientReady(NetworkSystem&, int32_t, const char*, BitStream&) override {}
    void OnClientGameMessage(NetworkSystem&, int32_t, BitStream&) override {}
    void OnPlayerLeft(NetworkSystem&, int32_t, uint32_t) override {}
    void OnServerClosed(NetworkSystem&, uint32_t) override {}
    void OnAccepted(NetworkSystem&, int32_t) override {}
    bool RequestLevelLoad(const char*) override { return true; }
    void OnServerGameMessages(NetworkSystem&, BitStream&) override {}
    void OnDisconnected(NetworkSystem&, uint32_t) override {}
    std::string GetLocalNickname() const override { return "bench"; }
    void WriteLocalUserInfo(BitStream& stream) const override { stream.WriteU8(0); }
    void SetNetworkFlags(bool, bool, bool) override {}
    void OnLanGames(const NetLANLocator&) override {}
};

Address Loopback(uint16_t port) {
    Address address;
    kyv::sockets::ParseDottedAddress("127.0.0.1", address.host);
    address.port = port;
    return address;
}

uint16_t BoundPort(const Host& host) {
    Address bound;
    return host.GetBoundAddress(bound) ? bound.port : 0;
}

// 7 client hosts, each connected to the port.
struct Clients {
    std::unique_ptr<Host> hosts[kClients];
    EventList events;
    bool Connect(uint16_t port) {
        for (auto& host : hosts) {
            host = std::make_unique<Host>();
            if (!host->Create(nullptr, 1, 0, 0)) return false;
            host->SetCompressionTables(kServerToClientByteFrequencies, kClientToServerByteFrequencies);
            if (host->Connect(Loopback(port)) == nullptr) return false;
        }
        return true;
    }
    void Service() {
        for (auto& host : hosts) {
            events.Clear();
            host->Service(events, 0);
        }
        events.Clear();
    }
    int32_t Connected() const {
        int32_t count = 0;
        for (const auto& host : hosts)
            if (host->peers[0].state == PeerState::Connected) ++count;
        return count;
    }
};

template <typename Step> bool Until(Step step, Clients& clients) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        step();
        clients.Service();
        if (clients.Connected() == kClients) return true;
    }
    return false;
}

void BM_NetworkSystemUpdateAgainstHostService(benchmark::State& state) {
    if (!kyv::IsCvarRegistrationClosed()) kyv::CloseCvarRegistration();
    QuietHooks hooks;
    NetworkSystem system;
    if (!system.Startup(&hooks)) {
        state.SkipWithError("the network system did not start");
        return;
    }
    // The system's server on a free port, found by a bare host first.
    Host bare;
    Address any;
    if (!bare.Create(&any, 8, 0, 0)) {
        state.SkipWithError("no socket");
        return;
    }
    bare.SetCompressionTables(kClientToServerByteFrequencies, kServerToClientByteFrequencies);
    const uint16_t barePort = BoundPort(bare);
    uint16_t systemPort = 0;
    {
        Host probe;
        probe.Create(&any, 1, 0, 0);
        systemPort = BoundPort(probe);
    }
    g_netGamePort.SetInt(systemPort);
    {
        Host probe;
        probe.Create(&any, 1, 0, 0);
        g_netLocatorPort.SetInt(BoundPort(probe));
    }
    if (!system.OpenServer(kKindLan)) {
        state.SkipWithError("the server did not open");
        return;
    }
    Clients systemClients, bareClients;
    EventList bareEvents;
    if (!systemClients.Connect(systemPort) || !bareClients.Connect(barePort) ||
        !Until([&] { system.Update(0.0f); }, systemClients) ||
        !Until(
            [&] {
                bareEvents.Clear();
                bare.Service(bareEvents, 1);
            },
            bareClients)) {
        state.SkipWithError("the clients did not connect");
        return;
    }

    using Clock = kyv::bench::PairedTimes::Clock;
    kyv::bench::PairedTimes times;
    for (auto _ : state) {
        const Clock::time_point a = Clock::now();
        system.Update(0.0f);
        const Clock::time_point b = Clock::now();
        bareEvents.Clear();
        bare.Service(bareEvents, 1);
        bareEvents.Clear();
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);
        systemClients.Service();
        bareClients.Service();
    }
    times.Report(state, "update");
    system.Close(kCloseServerClosed);
    system.Shutdown();
}
BENCHMARK(BM_NetworkSystemUpdateAgainstHostService)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace
