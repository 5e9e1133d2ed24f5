// The server settings' change callbacks (see ServerSettingHooks.h).
//
// The order inside each is fixed: the public description and the ready
// flags first, then the event, so a lobby screen that reads the flags on
// the event sees them reset. The owner's online lobby takes the new settings
// after the event.
#include "world/player/ServerSettingHooks.h"

#include "core/Kernel.h"
#include "world/game/GameLogic.h"
#include "world/player/NetPlayers.h"
#include "world/player/OnlineServices.h"

namespace kyv::ai {

namespace {

ServerSettingAction g_updateServerInfo = nullptr;
ServerSettingAction g_resetPlayersReady = nullptr;

// The process hosts a network game.
bool IsHostingNetworkGame() {
    const GameLogic* logic = GetGameLogic();
    return logic != nullptr && logic->IsServer() && logic->IsMultiplayer();
}

void SendServerSettingChanged(intptr_t vehicleClass) {
    if (Kernel* kernel = GetKernel())
        kernel->Send(Kernel::kAllSubscribers, KernelEvent{kServerSettingChangedEvent, vehicleClass, 0});
}

void RefreshHostedGame() {
    if (!IsHostingNetworkGame()) return;
    if (g_updateServerInfo != nullptr)
        g_updateServerInfo();
    else
        MpUpdateServerInfo();
    if (g_resetPlayersReady != nullptr)
        g_resetPlayersReady();
    else
        SV_ResetPlayersReady();
}

} // namespace

bool OnServerScoreSettingChanged(Cvar*, uintptr_t) {
    SendServerSettingChanged(0);
    GetSteamServices().UpdateLobbyData();
    return true;
}

bool OnServerLevelSettingChanged(Cvar*, uintptr_t) {
    RefreshHostedGame();
    SendServerSettingChanged(0);
    GetSteamServices().UpdateLobbyData();
    return true;
}

bool OnServerVehicleClassChanged(Cvar*, uintptr_t) {
    RefreshHostedGame();
    SendServerSettingChanged(1);
    GetSteamServices().UpdateLobbyData();
    return true;
}

void SetServerSettingActions(ServerSettingAction updateServerInfo, ServerSettingAction resetPlayersReady) {
    g_updateServerInfo = updateServerInfo;
    g_resetPlayersReady = resetPlayersReady;
}

} // namespace kyv::ai
