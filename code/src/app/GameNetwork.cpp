// The application's networking over the network system (see GameNetwork.h).
#include "app/GameNetwork.h"

#include <chrono>

#include "app/NetService.h"
#include "app/Services.h"
#include "app/TextService.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "net/Achievements.h"
#include "net/DbgChannel.h"
#include "net/NetworkSystem.h"
#include "rules/RulesFactory.h"
#include "world/game/GameLogic.h"
#include "world/player/GameNetHooks.h"
#include "world/player/NetPlayers.h"
#include "world/player/OnlineServices.h"
#include "world/player/Profile.h"
#include "world/vehicles/VehicleCommands.h"

namespace kyv {

namespace {

constexpr int32_t kFirstClientId = 1;

// The steady clock never steps back when the system time is set; its epoch is arbitrary, so only
// differences between two readings mean anything.
double SteadySeconds() {
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// The statistics panel's lines in white debug text.
class StatsText final : public kyvNet::NetStatsText {
public:
    // Keeps a reference, so the text service must outlive this object; DrawStats makes one on the
    // stack for a single call.
    explicit StatsText(TextService& text) : m_text(text) {}
    void Begin() override { m_text.BeginDebugText(); }
    void Print(float x, float y, const char* line) override { m_text.DrawDebugText(x, y, 0xFFFFFFFFu, line); }
    void Flush() override { m_text.FlushDebugText(); }

private:
    TextService& m_text;
};

// Looked up afresh on each query, so the answer follows a manager that appears or goes after the
// query was installed.
bool ProfileManagerExists() {
    return ai::ProfileManager::Get() != nullptr;
}

// Has the callback shape that Achievements_HandPending takes; the user pointer is unused, and
// UpdateOnlineServices passes null for it.
bool UnlockOnline(const char* name, void*) {
    return ai::GetSteamServices().UnlockAchievement(name);
}

// Calls on the network system fetch it anew through System(), so they follow its creation and
// destruction; without a system they do nothing or answer false or 0. The one thing kept between
// calls is the executable check flag, which must outlast any single system.
class GameNetService final : public NetService {
public:
    // The session keeps no loading mark set from here.
    void SetLoadingMark(bool) override {}
    // The local slot's ready flag, set or toggled, then sent; nothing
    // without a game logic or a local slot.
    void SetLocalPlayerReady(int32_t flag) override {
        const ai::GameLogic* logic = ai::GetGameLogic();
        if (logic == nullptr) return;
        const int32_t slot = logic->GetLocalSlot();
        if (slot < 0 || slot >= ai::PlayerSlots::kSlotCount) return;
        // A negative flag toggles, 0 clears and a positive one sets: -1 on a slot already ready
        // gives false, while 1 gives true whatever the slot held.
        const bool ready = flag < 0 ? !logic->GetPlayers().GetSlot(slot).m_ready : flag != 0;
        ai::MpSetLocalPlayerReady(ready);
    }

    // The developer channel: its socket opens when net_dbgPort names a port.
    bool DbgNetStartup() override { return kyvNet::DbgNet_Startup(); }
    void DbgNetShutdown() override { kyvNet::DbgNet_Shutdown(); }
    bool IsDbgChannelOpen() const override { return kyvNet::DbgNet_IsOpen(); }
    void HandleDbgRequest() override { kyvNet::HandleDbgRequests(); }

    // The profile query goes in before Achievements_Init, so it is in place from the start;
    // ShutdownOnlineServices takes it out only after Achievements_Shutdown.
    void InitOnlineServices() override {
        game::Achievements_SetProfileManagerQuery(&ProfileManagerExists);
        game::Achievements_Init();
        // The hosted lobby names the limit of its game mode.
        ai::SetGameLimitQuery(&ai::GetGameLimitCvar);
        ai::UserServices_Init();
        ai::GetSteamServices().Init();
    }
    void ShutdownOnlineServices() override {
        game::Achievements_Shutdown();
        ai::GetSteamServices().Shutdown();
        // Both queries are cleared last, after the achievements and the Steam services have shut
        // down, so neither loses its callback while still running.
        ai::SetGameLimitQuery(nullptr);
        game::Achievements_SetProfileManagerQuery(nullptr);
    }
    // The queued unlocks go to the service once its pump has received the
    // user's statistics (an unlock before that is refused and dropped).
    void UpdateOnlineServices() override {
        ai::UserServices_Update();
        ai::GetSteamServices().Update();
        game::Achievements_HandPending(&UnlockOnline, nullptr);
    }

    // The flag is handed over here because ClearMultiplayerCheck may have run while no system
    // existed; the new system then starts with the check already off.
    bool CreateNetworkSystem() override {
        if (!kyvNet::Startup(&ai::GetGameNetHooks())) return false;
        System()->SetCheckExecutable(m_checkExecutable);
        return true;
    }
    bool HasNetworkSystem() const override { return System() != nullptr; }
    // An active session is closed with a reason first, since Close needs the system that Shutdown
    // ends. Without a system the call does nothing.
    void DestroyNetworkSystem() override {
        kyvNet::NetworkSystem* net = System();
        if (net == nullptr) return;
        // A client leaves, a server closes.
        if (net->IsActive())
            net->Close(net->GetRole() == kyvNet::kRoleClient ? kyvNet::kCloseClientLeft
                                                             : kyvNet::kCloseServerClosed);
        kyvNet::Shutdown();
    }
    void Update() override {
        if (kyvNet::NetworkSystem* net = System()) net->Update(GetFrameDelta());
    }
    bool IsActive() const override { return System() != nullptr && System()->IsActive(); }

    // Follows IsActive() alone, so a client's active session counts as open just as a server's
    // does.
    bool IsHostOpen() const override { return IsActive(); }
    // Passes an absolute clock reading where Update passes the frame delta, so the value does not
    // depend on frames advancing during a load.
    void ServiceHost() override {
        if (kyvNet::NetworkSystem* net = System()) net->ServiceWhileLoading(SteadySeconds());
    }
    bool HostHasPeerIdentity() const override {
        const kyvNet::NetworkSystem* net = System();
        return net != nullptr && net->IsClient() && net->GetSlot(0).peer != nullptr;
    }
    void SendMapChange(const char* map) override {
        if (kyvNet::NetworkSystem* net = System()) net->ChangeLevel(map);
    }
    void SendPlayerRecord() override {
        if (kyvNet::NetworkSystem* net = System()) net->SendPlayerRecord();
    }
    bool IsClientReady() const override { return System() != nullptr && System()->IsFirstMessageReceived(); }
    bool IsLevelChangePending() const override {
        const kyvNet::NetworkSystem* net = System();
        return net != nullptr && net->IsClient() && net->GetClientState() == kyvNet::kClientLoading;
    }
    void Close(int32_t reason) override {
        // Negative reasons become 0 before the cast; -1 would otherwise turn into 4294967295.
        if (kyvNet::NetworkSystem* net = System()) net->Close(uint32_t(reason < 0 ? 0 : reason));
    }
    // 0 is the answer without an active session, whether or not a system exists; otherwise the
    // system's own role value is passed on.
    int32_t GetSessionRole() const override { return IsActive() ? System()->GetRole() : 0; }
    bool OpenServer() override {
        kyvNet::NetworkSystem* net = System();
        return net != nullptr && net->OpenServer(kyvNet::kKindLan);
    }
    // Does nothing unless this side is the server. The id is lowered by one: 3 gives slot 2, and
    // 9, the first computer-driven racer, gives 8.
    void KickClient(int32_t clientId) override {
        kyvNet::NetworkSystem* net = System();
        if (net == nullptr || !net->IsServer()) return;
        // Network players have ids 1 to 8 (slot + 1), the computer-driven
        // racers 9 to 16.
        ai::SV_KickPlayer(clientId - kFirstClientId);
    }
    void SendChatMessage(const char* text) override { ai::MpSendChatMessage(text); }
    void SendLocalPlayerReady(bool ready) override { ai::MpSendLocalPlayerReady(ready); }
    bool ConnectToHost(const char* address) override {
        kyvNet::NetworkSystem* net = System();
        return net != nullptr && net->ConnectToHost(address);
    }
    void DumpByteFrequencies() override {
        if (const kyvNet::NetworkSystem* net = System()) net->DumpByteFrequencies();
    }
    bool FindLanGames() override {
        kyvNet::NetworkSystem* net = System();
        return net != nullptr && net->FindLanGames();
    }
    void DrawStats() override {
        kyvNet::NetworkSystem* net = System();
        TextService* text = GetGameServices().text;
        if (net == nullptr || text == nullptr) return;
        StatsText out(*text);
        net->DrawStats(GetFrameDelta(), out);
    }
    // The player commands' slot and split screen are the world's.
    int32_t GetCommandPlayerSlot(const CommandArgs& args) const override {
        return ai::GetCommandPlayerSlot(args);
    }
    bool IsSplitScreen() const override {
        const ai::GameLogic* logic = ai::GetGameLogic();
        return logic != nullptr && logic->IsSplitScreen();
    }
    // Script calls to the other side; the world's session has checked the side.
    bool SendServerLuaRpc(const ScriptDict& rpcCall, int32_t clientNum) override {
        kyvNet::NetworkSystem* net = System();
        return net != nullptr && net->ServerLuaRpc(rpcCall, clientNum);
    }
    bool SendClientLuaRpc(const ScriptDict& rpcCall) override {
        kyvNet::NetworkSystem* net = System();
        return net != nullptr && net->ClientLuaRpc(rpcCall);
    }
    bool SendServerLuaRpcEx(ScriptCall& call) override {
        kyvNet::NetworkSystem* net = System();
        return net != nullptr && net->ServerLuaRpcEx(call);
    }
    bool SendClientLuaRpcEx(ScriptCall& call) override {
        kyvNet::NetworkSystem* net = System();
        return net != nullptr && net->ClientLuaRpcEx(call);
    }
    // The choice is stored as well as applied, so a system created later also starts without the
    // check; nothing in this class turns it on again.
    void ClearMultiplayerCheck() override {
        m_checkExecutable = false;
        if (kyvNet::NetworkSystem* net = System()) net->SetCheckExecutable(false);
    }

private:
    // Null while no system exists, so callers test the result; CreateNetworkSystem alone uses it
    // directly, relying on Startup having just succeeded.
    static kyvNet::NetworkSystem* System() { return kyvNet::GetNetworkSystem(); }

    bool m_checkExecutable = true;
};

GameNetService g_gameNetService;

} // namespace

NetService& GetGameNetService() {
    return g_gameNetService;
}

} // namespace kyv
