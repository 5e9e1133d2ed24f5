// The game frame's online step with an open online session: the host's
// lobby holds 8 members and its session machine runs the session, against
// the online stand-in's own pump alone (the client and game-server callback
// pumps and the lobby list answers). Every frame, on both sides alike, one
// member leaves the lobby and joins again, so the pumps carry the lobby's
// member callbacks to the session's handler. The session is hosted through
// the session machine before timing (a lobby, a game server that logs on, an
// online server of the network system). Target: within 1.2x (counter
// median_ratio).
//
// Run: ./kyv_world_bench --benchmark_filter=OnlineStep
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "BenchStats.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Timer.h"
#include "net/NetGameHooks.h"
#include "net/NetworkSystem.h"
#include "platform/online/OnlineLobbies.h"
#include "platform/online/OnlineNetworking.h"
#include "platform/online/OnlineService.h"
#include "script/ScriptDict.h"
#include "world/entity/StateNames.h"
#include "world/player/LevelCommands.h"
#include "world/player/OnlineServices.h"

namespace {

using namespace kyv;
using namespace kyv::ai;

constexpr uint64_t kHost = online::kLocalIdBase + 5;
constexpr int kMembers = 8;

// The network system's game side: accepts everyone, loads nothing.
struct QuietHooks : kyvNet::NetGameHooks {
    uint32_t GetEntityDefCount() const override { return 0; }
    const char* GetEntityDefName(uint32_t) const override { return ""; }
    bool CanAcceptClient() override { return true; }
    std::string GetLevelPath() const override { return "levels\\demo\\demo"; }
    void OnClientJoined(kyvNet::NetworkSystem&, int32_t) override {}
    void OnClientLoading(kyvNet::NetworkSystem&, int32_t) override {}
    void OnClientReady(kyvNet::NetworkSystem&, int32_t, const char*, kyvNet::BitStream&) override {}
    void OnClientGameMessage(kyvNet::NetworkSystem&, int32_t, kyvNet::BitStream&) override {}
    void OnPlayerLeft(kyvNet::NetworkSystem&, int32_t, uint32_t) override {}
    void OnServerClosed(kyvNet::NetworkSystem&, uint32_t) override {}
    void OnAccepted(kyvNet::NetworkSystem&, int32_t) override {}
    bool RequestLevelLoad(const char*) override { return true; }
    void OnServerGameMessages(kyvNet::NetworkSystem&, kyvNet::BitStream&) override {}
    void OnDisconnected(kyvNet::NetworkSystem&, uint32_t) override {}
    std::string GetLocalNickname() const override { return "bench"; }
    void WriteLocalUserInfo(kyvNet::BitStream&) const override {}
    void OnLanGames(const kyvNet::NetLANLocator&) override {}
    void SetNetworkFlags(bool, bool, bool) override {}
};

const char* DemoLevel() {
    return "demo";
}

struct HostedSession {
    std::string root;
    QuietHooks hooks;
    kyvNet::NetworkSystem net;
    uint64_t lobby = 0;

    const char* Start() {
        if (GetKernel() == nullptr) CreateKernel();
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        char folder[] = "/tmp/kyv_online_bench-XXXXXX";
        if (mkdtemp(folder) == nullptr) return "no temporary folder";
        root = folder;
        std::filesystem::create_directories(root + "/exe");
        std::filesystem::create_directories(root + "/data/levels/demo");
        std::ofstream(root + "/exe/DataSources.txt") << root << "/data\n";
        std::ofstream(root + "/data/levels/demo/demo.map") << "zone x\n";
        GetFileServer()->SetExecutableFolder((root + "/exe").c_str());
        if (!GetFileServer()->Init((root + "/exe/DataSources.txt").c_str())) return "no file server";
        online::ResetOnlineNetworking();
        online::GetOnlineLobbies().Clear();
        if (!online::GetOnlineService().StartupAs((root + "/Online").c_str(), "bench", kHost))
            return "no signed-in user";
        if (!net.Startup(&hooks)) return "no network system";
        SetCurrentLevelQuery(&DemoLevel);
        SteamServices& services = GetSteamServices();
        services.Reset();
        services.Init();
        services.SetNetworkSystem(&net);
        UserServices_Init();
        if (!services.ServerStart("demo", false, ScriptDict())) return "hosting refused";
        for (int i = 0; i < 200 && services.GetCurrentStateId() != kStateSessionPreGame; ++i) Frame();
        if (services.GetCurrentStateId() != kStateSessionPreGame) return "the session did not start";
        lobby = services.GetCurrentLobby();
        online::OnlineLobbies& lobbies = online::GetOnlineLobbies();
        for (int i = 1; i < kMembers; ++i)
            if (!lobbies.JoinLobby(lobby, online::kLocalIdBase + 100 + uint64_t(i))) return "a member cannot join";
        Frame();
        if (lobbies.GetMemberCount(lobby) != uint32_t(kMembers)) return "the lobby is not full";
        return nullptr;
    }
    void Stop() {
        SteamServices& services = GetSteamServices();
        services.Shutdown();
        services.Reset();
        services.SetNetworkSystem(nullptr);
        SetCurrentLevelQuery(nullptr);
        net.Shutdown();
        online::ResetOnlineNetworking();
        online::GetOnlineLobbies().Clear();
        online::GetOnlineService().Shutdown();
        if (GetKernel() != nullptr) GetKernel()->Dispatch();
        GetFileServer()->Shutdown();
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }
    // One game frame's online step, with the window pump's client callbacks.
    static void Frame() {
        Timer::Update();
        Timer::BeginPass();
        online::RunCallbacks();
        UserServices_Update();
        GetSteamServices().Update();
        if (GetKernel() != nullptr) GetKernel()->Dispatch();
    }
    // The member traffic of a frame: the last member leaves and joins again.
    void Churn() const {
        online::OnlineLobbies& lobbies = online::GetOnlineLobbies();
        const uint64_t member = online::kLocalIdBase + 100 + uint64_t(kMembers - 1);
        lobbies.LeaveLobby(lobby, member);
        lobbies.JoinLobby(lobby, member);
    }
};

void BM_OnlineStepAgainstTheStandInsPump(benchmark::State& state) {
    HostedSession session;
    if (const char* failed = session.Start()) {
        session.Stop();
        state.SkipWithError(failed);
        return;
    }
    bench::PairedTimes times;
    for (auto _ : state) {
        session.Churn();
        const auto a = bench::PairedTimes::Clock::now();
        online::RunCallbacks();
        UserServices_Update();
        GetSteamServices().Update();
        const auto b = bench::PairedTimes::Clock::now();
        session.Churn();
        const auto b2 = bench::PairedTimes::Clock::now();
        online::RunCallbacks();
        online::RunGameServerCallbacks();
        online::GetOnlineLobbies().RunFrame();
        const auto c = bench::PairedTimes::Clock::now();
        times.Add(a, b, b + (c - b2));
    }
    times.Report(state, "online_step");
    const bool running = GetSteamServices().GetCurrentStateId() == kStateSessionPreGame;
    session.Stop();
    if (!running) state.SkipWithError("the session ended while timed");
}
BENCHMARK(BM_OnlineStepAgainstTheStandInsPump)->MinTime(0.5)->Repetitions(5);

} // namespace
