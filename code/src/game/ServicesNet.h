#pragma once
// What the application shell asks of networking and the online services:
// the developer channel, the online client library, the session layer,
// achievements and the user services. None of them is built: the developer
// channel and the network layer fail to start (the callers log their own
// lines), no session is ever active, and the per-frame calls do nothing.

namespace kyv {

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
    // The frame empties the pending-achievement queue.
    virtual void ClearPendingAchievements() {}
    // UserServices_Update and SteamServices::Update.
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
};

} // namespace kyv
