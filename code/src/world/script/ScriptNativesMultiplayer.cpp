// The multiplayer natives (see ScriptNatives.h for the conventions): the
// lobby and game-flow scripts host a LAN game, connect to a server, close or
// leave the session, search the LAN, send chat lines and ready flags, run
// script functions on the other side, and ask whether the level runs as a
// network game.
//
// The work is the network session's (world/player/NetSession.h) and the level
// commands' server start. A refused operation (a session already open, a bad
// port, no network game) answers false or nothing with an ERROR line, not a
// script error; only a bad player index and a failed script call raise one.
// Without a game logic the player natives answer their neutral values.
#include <cstdint>

#include "core/Cvar.h"
#include "net/NetGame.h"
#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "world/game/GameLogic.h"
#include "world/player/LevelCommands.h"
#include "world/player/NetSession.h"
#include "world/script/ScriptNatives.h"

namespace kyv::ai {

namespace {

// Disconnect reasons a session close takes.
constexpr int32_t kMpLowestReason = 0;
constexpr int32_t kMpHighestReason = 19;

constexpr int32_t kMpLowestPort = 1;
constexpr int32_t kMpHighestPort = 65535;

bool IsMpServerSession(const NetSession& net) {
    return net.IsHostOpen() && net.GetRole() >= kNetRoleServer;
}
bool IsMpClientSession(const NetSession& net) {
    return net.IsHostOpen() && net.GetRole() == kNetRoleClient;
}

// The optional reason argument: the default without one; else below 1 gives
// 0 and above 19 gives 19.
int32_t MpCloseReason(ScriptCall* call, int32_t defaultReason) {
    if (call->GetCount() == 0) return defaultReason;
    const int32_t reason = call->GetInt(0);
    if (reason < 1) return kMpLowestReason;
    return reason > kMpHighestReason ? kMpHighestReason : reason;
}

// --- Ready flags ------------------------------------------------------------------

int32_t NativeMpIsPlayerReady(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgFloat}) != 0) return -1;
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return 0;
    const int32_t index = call->GetInt(0);
    constexpr int32_t kHighest = PlayerSlots::kPlayerSlotCount - 1;
    if (index < 0 || index > kHighest)
        return call->Error("Wrong player idx %d, but must be in range [ 0, %d ]", index, kHighest);
    call->PushBool(logic->GetPlayers().GetSlot(index).m_ready);
    return 0;
}

int32_t NativeMpSetPlayerReady(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgBool}) != 0) return -1;
    GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return 0;
    const bool ready = call->GetBool(0);
    const int32_t slot = logic->GetLocalSlot();
    if (slot >= 0 && slot < PlayerSlots::kSlotCount) logic->GetPlayers().GetSlot(slot).m_ready = ready;
    if (logic->IsMultiplayer()) GetNetSession().SendLocalPlayerReady(ready);
    return 0;
}

// --- Hosting, joining, leaving ----------------------------------------------------

int32_t NativeMpServerStart(ScriptCall* call) {
    // The server name is checked and not used.
    if (CheckNativeArgs(call, {kArgString}, {kArgString}) != 0) return -1;
    if (GetNetSession().IsHostOpen()) {
        NATIVES_LOG_ERROR("Cannot start server! Close active mp game fisrt!");
        call->PushBool(false);
        return 0;
    }
    call->PushBool(StartServerOnLevel(call->GetString(0)));
    return 0;
}

int32_t NativeMpClientConnect(ScriptCall* call) {
    const uint32_t count = call->GetCount();
    if (count < 1 || count > 2) {
        NATIVES_LOG_ERROR("MpClientConnect: bad arguments");
        call->PushBool(false);
        return 0;
    }
    if (CheckNativeArgs(call, {kArgString}, {kArgFloat}) != 0) return -1;
    NetSession& net = GetNetSession();
    if (net.IsHostOpen()) {
        NATIVES_LOG_ERROR("Cannot connect to server! Close active mp game fisrt!");
        call->PushBool(false);
        return 0;
    }
    if (count == 2) {
        // Stored before the connection starts: a later connection without
        // a port uses the last one given.
        const int32_t port = call->GetInt(1);
        if (port < kMpLowestPort || port > kMpHighestPort) {
            NATIVES_LOG_ERROR("Invalid port specified (1 to 65535)!");
            call->PushBool(false);
            return 0;
        }
        kyvNet::g_netGamePort.SetInt(port);
    }
    call->PushBool(net.ConnectToHost(call->GetString(0)));
    return 0;
}

int32_t NativeMpServerClose(ScriptCall* call) {
    if (CheckNativeArgs(call, {}, {kArgFloat}) != 0) return -1;
    NetSession& net = GetNetSession();
    if (IsMpServerSession(net)) net.Close(MpCloseReason(call, kNetCloseServerStop));
    return 0;
}

int32_t NativeMpClientDisconnect(ScriptCall* call) {
    if (CheckNativeArgs(call, {}, {kArgFloat}) != 0) return -1;
    NetSession& net = GetNetSession();
    if (IsMpClientSession(net)) net.Close(MpCloseReason(call, kNetCloseDisconnect));
    return 0;
}

// --- Chat and script calls ---------------------------------------------------------

int32_t NativeMpChatMsg(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgString}) != 0) return -1;
    GetNetSession().SendChatMessage(call->GetString(0));
    return 0;
}

int32_t NativeServerLuaRpc(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgTable, kArgFloat}) != 0) return -1;
    bool sent = false;
    {
        // The handle is gone before the error text is pushed: nothing with
        // a destructor is alive when the script library may leave.
        const ScriptDict rpcCall = call->GetTable(0);
        sent = GetNetSession().ServerLuaRpc(rpcCall, call->GetInt(1));
    }
    if (!sent) return call->Error("failed to call ServerLuaRpc!");
    return 0;
}

int32_t NativeClientLuaRpc(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgTable}) != 0) return -1;
    bool sent = false;
    {
        const ScriptDict rpcCall = call->GetTable(0);
        sent = GetNetSession().ClientLuaRpc(rpcCall);
    }
    if (!sent) return call->Error("failed to call ClientLuaRpc!");
    return 0;
}

int32_t NativeServerLuaRpcEx(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgFloat, kArgString}) != 0) return -1;
    if (!GetNetSession().ServerLuaRpcEx(*call)) return FailNative(call, "ServerLuaRpcEx");
    return 0;
}

int32_t NativeClientLuaRpcEx(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgString}) != 0) return -1;
    if (!GetNetSession().ClientLuaRpcEx(*call)) return FailNative(call, "ClientLuaRpcEx");
    return 0;
}

// --- LAN search --------------------------------------------------------------------

int32_t NativeMpFindLanGames(ScriptCall* call) {
    NetSession& net = GetNetSession();
    call->PushBool(net.HasNetworkSystem() && net.StartLanSearch());
    return 0;
}

// The locator runs with the network system; starting it is a no-op.
int32_t NativeMpStartNetLocator(ScriptCall* call) {
    call->PushBool(true);
    return 0;
}

int32_t NativeMpStopNetLocator(ScriptCall*) {
    return 0;
}

// --- The level's network role ------------------------------------------------------

int32_t NativeGame_IsServer(ScriptCall* call) {
    const GameLogic* logic = GetGameLogic();
    call->PushBool(logic != nullptr && logic->IsServer());
    return 0;
}

int32_t NativeGame_IsClient(ScriptCall* call) {
    const GameLogic* logic = GetGameLogic();
    call->PushBool(logic != nullptr && logic->IsClient());
    return 0;
}

int32_t NativeGame_LocalClientNum(ScriptCall* call) {
    const GameLogic* logic = GetGameLogic();
    call->PushInt(logic != nullptr ? logic->GetLocalSlot() : 0);
    return 0;
}

constexpr GameNativeRow kMultiplayerNatives[] = {
    {"MpIsPlayerReady", "bool MpIsPlayerReady( int playerIdx )", "Call to check if specified player is ready",
     &NativeMpIsPlayerReady},
    {"MpSetPlayerReady", "void MpSetPlayerReady( bool ready )", "Set local player to the ready state",
     &NativeMpSetPlayerReady},
    {"MpServerStart", "bool MpServerStart( const char* mapName, [ optional ]const char* svName )",
     "Start server", &NativeMpServerStart},
    {"MpClientConnect", "bool MpClientConnect( const char* address, [ optional ]int port )",
     "Connect to server", &NativeMpClientConnect},
    {"MpChatMsg", "void MpChatMsg( const char* message", "Send chat message", &NativeMpChatMsg},
    {"ServerLuaRpc", "void ServerLuaRpc( table rpcCall, int clientNum )", "execute RPC on given client",
     &NativeServerLuaRpc},
    {"ClientLuaRpc", "void ClientLuaRpc( table rpcCall )", "execute RPC on server", &NativeClientLuaRpc},
    {"ServerLuaRpcEx", "void ServerLuaRpc( int clientNum, string globalFuncName, ... <funcParams> )",
     "execute RPC on given client", &NativeServerLuaRpcEx},
    {"ClientLuaRpcEx", "void ClientLuaRpc( string globalFuncName, ... <funcParams> )",
     "execute RPC on server", &NativeClientLuaRpcEx},
    {"MpFindLanGames", "bool MpFindLanGames()", "Broadcast request to search for LAN games",
     &NativeMpFindLanGames},
    {"MpStartNetLocator", "void MpStartNetLocator()", "", &NativeMpStartNetLocator},
    {"MpStopNetLocator", "void MpStopNetLocator()", "", &NativeMpStopNetLocator},
    {"MpServerClose", "bool MpServerClose( int reason )", "Close multiplayer server", &NativeMpServerClose},
    {"MpClientDisconnect", "bool MpClientDisconnect( int reason )", "Disconnect lien from multiplayer game",
     &NativeMpClientDisconnect},
    {"Game_IsServer", "bool Game_IsServer()", "return true if current level was launched as multiplayer host",
     &NativeGame_IsServer},
    {"Game_IsClient", "bool Game_IsClient()",
     "return true if current level was launched as multiplayer client", &NativeGame_IsClient},
    {"Game_LocalClientNum", "int Game_LocalClientNum()",
     "return local client num (always == 0 for singleplayer or multiplayer host; always > 0 for mp client)",
     &NativeGame_LocalClientNum},
};

} // namespace

GameNativeFamily GetMultiplayerNatives() {
    return {kMultiplayerNatives, sizeof(kMultiplayerNatives) / sizeof(kMultiplayerNatives[0])};
}

} // namespace kyv::ai
