// The network session seam of the world (see NetSession.h).
#include "world/player/NetSession.h"

#include "core/Log.h"

namespace kyv::ai {

namespace {

// Stands in when no real session is installed. Its inherited defaults report no open host and role
// 0, so both side checks below fail against it and no script call gets past them.
NetSession g_noNetworkSession;
// Never null: SetNetSession swaps null for the default object, which lets GetNetSession
// dereference without a test. The session is not owned, so whoever installed one must install null
// before destroying it.
NetSession* g_installedNetSession = &g_noNetworkSession;

} // namespace

bool NetSession::IsOpenServer(bool logFaults) const {
    if (!IsHostOpen()) {
        if (logFaults) KYV_LOG_ERROR("Mp game is not running!");
        return false;
    }
    if (GetRole() < kNetRoleServer) {
        if (logFaults) KYV_LOG_ERROR("Command is valid only at server-side!");
        return false;
    }
    return true;
}

bool NetSession::IsOpenClient(bool logFaults) const {
    if (!IsHostOpen()) {
        if (logFaults) KYV_LOG_ERROR("Mp game is not running!");
        return false;
    }
    // Needs exactly role 1, while the server test takes 2 and up. Role 0 fails both.
    if (GetRole() != kNetRoleClient) {
        if (logFaults) KYV_LOG_ERROR("Command is valid only at client-side!");
        return false;
    }
    return true;
}

bool NetSession::ServerLuaRpc(const ScriptDict& rpcCall, int32_t clientNum) {
    // The check stands left of &&, so the transport half is not entered on the wrong side.
    return IsOpenServer(true) && SendServerLuaRpc(rpcCall, clientNum);
}

bool NetSession::ClientLuaRpc(const ScriptDict& rpcCall) {
    return IsOpenClient(true) && SendClientLuaRpc(rpcCall);
}

bool NetSession::ServerLuaRpcEx(ScriptCall& call) {
    return IsOpenServer(false) && SendServerLuaRpcEx(call);
}

bool NetSession::ClientLuaRpcEx(ScriptCall& call) {
    return IsOpenClient(false) && SendClientLuaRpcEx(call);
}

void SetNetSession(NetSession* session) {
    g_installedNetSession = session != nullptr ? session : &g_noNetworkSession;
}

NetSession& GetNetSession() {
    return *g_installedNetSession;
}

} // namespace kyv::ai
