#pragma once
// What the application shell asks of networking and the online services:
// the developer channel, the online client library, the session layer,
// achievements and the user services. These defaults answer as a program
// without any of them: the developer channel and the network layer fail to
// start (the callers log their own lines), no session is ever active, a
// connection or a LAN search never starts, nothing is sent, and the per-frame
// calls do nothing. The program's implementation (app/GameNetwork.h) runs
// the session calls on the network system (net/NetworkSystem.h).
#include <cstdint>

#include "core/ConsoleCommand.h"

namespace kyv {

class ScriptCall;
class ScriptDict;

class NetService {
public:
    virtual ~NetService() = default;
    virtual bool IsBuilt() const { return false; }

    // DbgNet_Startup / DbgNet_Shutdown.
    virtual bool DbgNetStartup() { return false; }
    virtual void DbgNetShutdown() {}
    // True when the developer channel's socket is open; HandleDbgRequest
    // handles one of its requests (net::HandleDbgRequests).
    virtual bool IsDbgChannelOpen() const { return false; }
    virtual void HandleDbgRequest() {}

    // The online client library (SteamAPI_Init / SteamAPI_Shutdown).
    virtual bool OnlineClientStartup() { return false; }
    virtual void OnlineClientShutdown() {}

    // Achievements_Init, UserServices_Init and SteamServices::Init; the
    // shutdown runs Achievements_Shutdown and SteamServices::Shutdown.
    virtual void InitOnlineServices() {}
    virtual void ShutdownOnlineServices() {}
    // UserServices_Update and SteamServices::Update, then the achievements
    // queued since the last frame go to the online service.
    virtual void UpdateOnlineServices() {}

    // The NetworkSystem object and kyvNet::Startup; false when the network
    // layer did not start (the object may exist all the same).
    virtual bool CreateNetworkSystem() { return false; }
    virtual bool HasNetworkSystem() const { return false; }
    // Closes an open session (reason 8 while the session state is below 2,
    // else 7), kyvNet::Shutdown and frees the object.
    virtual void DestroyNetworkSystem() {}
    // NetworkSystem::Update and NetworkSystem::IsActive.
    virtual void Update() {}
    virtual bool IsActive() const { return false; }

    // The transport host: open (kyvNet::Host::IsOpen), serviced once
    // (kyvNet::Host::Service), and whether it still has a peer identity
    // (a valid Steam id or a connected socket peer).
    virtual bool IsHostOpen() const { return false; }
    virtual void ServiceHost() {}
    virtual bool HostHasPeerIdentity() const { return false; }
    // The loading mark a host sets while it loads a level.
    virtual void SetLoadingMark(bool loading) { (void)loading; }
    // NetworkSystem::SendMapChange / NetworkSystem::SendPlayerRecord.
    virtual void SendMapChange(const char* map) { (void)map; }
    virtual void SendPlayerRecord() {}
    // The client's ready report after a load.
    virtual bool IsClientReady() const { return false; }
    // NetworkSystem::Close with a disconnect reason.
    virtual void Close(int32_t reason) { (void)reason; }
    // The session role: 1 a client, 2 or more a server; 0 without a session.
    virtual int32_t GetSessionRole() const { return 0; }
    // NetworkSystem::OpenServer: false when no server can open.
    virtual bool OpenServer() { return false; }
    // SV_KickPlayer: removes the client of id 1 to 16 from the session.
    virtual void KickClient(int32_t clientId) { (void)clientId; }
    // NetworkSystem::FindLanGames: one discovery request broadcast on the
    // locator port; false when the locator cannot open, the last request
    // went out less than 0.66 s ago or the send failed.
    virtual bool FindLanGames() { return false; }
    // NetworkSystem::DrawStats: the network statistics panel (net_showStats)
    // in debug text; nothing without an open host.
    virtual void DrawStats() {}
    // NetworkSystem::ConnectToHost: resolves a host name or dotted address
    // and starts a client connection on net_gamePort; false when no
    // connection was started.
    virtual bool ConnectToHost(const char* address) {
        (void)address;
        return false;
    }
    // MpSendChatMessage: sends a chat line to the session.
    virtual void SendChatMessage(const char* text) { (void)text; }
    // kyvNet::Host::DumpByteFrequencies: prints the host's tables.
    virtual void DumpByteFrequencies() {}
    // "-nompcheck": switches the multiplayer check off.
    virtual void ClearMultiplayerCheck() {}
    // The control record a player command speaks for (-1: none): the
    // program's answer is the world's GetCommandPlayerSlot; without a world
    // there is one local player.
    virtual int32_t GetCommandPlayerSlot(const CommandArgs& args) const {
        (void)args;
        return 0;
    }
    // True while split screen is on.
    virtual bool IsSplitScreen() const { return false; }
    // MpSetLocalPlayerReady: 1 ready, 0 not ready, -1 toggles.
    virtual void SetLocalPlayerReady(int32_t flag) { (void)flag; }
    // MpSetLocalPlayerReady's message: a client sends the local player's
    // ready flag to the server, the server tells every client.
    virtual void SendLocalPlayerReady(bool ready) { (void)ready; }
    // Script calls to the other side of an open session (session messages
    // 3, 11, 4 and 12): the call table (name at 1, arguments from 2) or a
    // native's own arguments. The world's session has checked the side;
    // false when the call did not go out.
    virtual bool SendServerLuaRpc(const ScriptDict& rpcCall, int32_t clientNum) {
        (void)rpcCall;
        (void)clientNum;
        return false;
    }
    virtual bool SendClientLuaRpc(const ScriptDict& rpcCall) {
        (void)rpcCall;
        return false;
    }
    virtual bool SendServerLuaRpcEx(ScriptCall& call) {
        (void)call;
        return false;
    }
    virtual bool SendClientLuaRpcEx(ScriptCall& call) {
        (void)call;
        return false;
    }
};

} // namespace kyv
