#pragma once
// What the game application asks of networking and the online services:
// the developer channel, the session layer, achievements and the user
// services. The game's implementation (GameNetwork.h) runs the session
// calls on the network system (net/NetworkSystem.h); the frame and session
// tests put recording fakes in its place. Main thread only.
#include <cstdint>

#include "core/ConsoleCommand.h"

namespace kyv {

class ScriptCall;
class ScriptDict;

class NetService {
public:
    virtual ~NetService() = default;

    // DbgNet_Startup / DbgNet_Shutdown.
    virtual bool DbgNetStartup() = 0;
    virtual void DbgNetShutdown() = 0;
    // True when the developer channel's socket is open; HandleDbgRequest
    // handles one of its requests (net::HandleDbgRequests).
    virtual bool IsDbgChannelOpen() const = 0;
    virtual void HandleDbgRequest() = 0;

    // Achievements_Init, UserServices_Init and SteamServices::Init; the
    // shutdown runs Achievements_Shutdown and SteamServices::Shutdown.
    virtual void InitOnlineServices() = 0;
    virtual void ShutdownOnlineServices() = 0;
    // UserServices_Update and SteamServices::Update, then the achievements
    // queued since the last frame go to the online service.
    virtual void UpdateOnlineServices() = 0;

    // The NetworkSystem object and kyvNet::Startup; false when the network
    // layer did not start (the object may exist all the same).
    virtual bool CreateNetworkSystem() = 0;
    virtual bool HasNetworkSystem() const = 0;
    // Closes an open session (reason 8 while the session state is below 2,
    // else 7), kyvNet::Shutdown and frees the object.
    virtual void DestroyNetworkSystem() = 0;
    // NetworkSystem::Update and NetworkSystem::IsActive.
    virtual void Update() = 0;
    virtual bool IsActive() const = 0;

    // The transport host: open (kyvNet::Host::IsOpen), serviced once
    // (kyvNet::Host::Service), and whether it still has a peer identity
    // (a valid Steam id or a connected socket peer).
    virtual bool IsHostOpen() const = 0;
    virtual void ServiceHost() = 0;
    virtual bool HostHasPeerIdentity() const = 0;
    // The loading mark a host sets while it loads a level.
    virtual void SetLoadingMark(bool loading) = 0;
    // NetworkSystem::SendMapChange / NetworkSystem::SendPlayerRecord.
    virtual void SendMapChange(const char* map) = 0;
    virtual void SendPlayerRecord() = 0;
    // The client's ready report after a load.
    virtual bool IsClientReady() const = 0;
    // A client whose server has asked for another level since the player
    // record went out: the wait for the ready report is over, the next load
    // sends the record again.
    virtual bool IsLevelChangePending() const = 0;
    // NetworkSystem::Close with a disconnect reason.
    virtual void Close(int32_t reason) = 0;
    // The session role: 1 a client, 2 or more a server; 0 without a session.
    virtual int32_t GetSessionRole() const = 0;
    // NetworkSystem::OpenServer: false when no server can open.
    virtual bool OpenServer() = 0;
    // SV_KickPlayer: removes the client of id 1 to 16 from the session.
    virtual void KickClient(int32_t clientId) = 0;
    // NetworkSystem::FindLanGames: one discovery request broadcast on the
    // locator port; false when the locator cannot open, the last request
    // went out less than 0.66 s ago or the send failed.
    virtual bool FindLanGames() = 0;
    // NetworkSystem::DrawStats: the network statistics panel (net_showStats)
    // in debug text; nothing without an open host.
    virtual void DrawStats() = 0;
    // NetworkSystem::ConnectToHost: resolves a host name or dotted address
    // and starts a client connection on net_gamePort; false when no
    // connection was started.
    virtual bool ConnectToHost(const char* address) = 0;
    // MpSendChatMessage: sends a chat line to the session.
    virtual void SendChatMessage(const char* text) = 0;
    // kyvNet::Host::DumpByteFrequencies: prints the host's tables.
    virtual void DumpByteFrequencies() = 0;
    // "-nompcheck": switches the multiplayer check off.
    virtual void ClearMultiplayerCheck() = 0;
    // The control record a player command speaks for (-1: none): the
    // program's answer is the world's GetCommandPlayerSlot; without a world
    // there is one local player.
    virtual int32_t GetCommandPlayerSlot(const CommandArgs& args) const = 0;
    // True while split screen is on.
    virtual bool IsSplitScreen() const = 0;
    // MpSetLocalPlayerReady: 1 ready, 0 not ready, -1 toggles.
    virtual void SetLocalPlayerReady(int32_t flag) = 0;
    // MpSetLocalPlayerReady's message: a client sends the local player's
    // ready flag to the server, the server tells every client.
    virtual void SendLocalPlayerReady(bool ready) = 0;
    // Script calls to the other side of an open session (session messages
    // 3, 11, 4 and 12): the call table (name at 1, arguments from 2) or a
    // native's own arguments. The world's session has checked the side;
    // false when the call did not go out.
    virtual bool SendServerLuaRpc(const ScriptDict& rpcCall, int32_t clientNum) = 0;
    virtual bool SendClientLuaRpc(const ScriptDict& rpcCall) = 0;
    virtual bool SendServerLuaRpcEx(ScriptCall& call) = 0;
    virtual bool SendClientLuaRpcEx(ScriptCall& call) = 0;
};

} // namespace kyv
