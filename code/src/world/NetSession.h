#pragma once
// What the world's console commands ask of the network session: whether a
// host is open and in which role, opening a server, closing the session,
// kicking a client, a LAN search, chat and the byte-frequency dump. The
// application installs its implementation while its game logic exists; with
// none installed (and in tests that install none) the defaults answer as a
// program without a network: no host open, role 0, a server cannot open and
// a LAN search cannot start. Main thread only.
#include <cstdint>

namespace kyv::ai {

// Session roles: 1 a client, 2 or more a server.
constexpr int32_t kNetRoleClient = 1;
constexpr int32_t kNetRoleServer = 2;

// Close reasons the commands give.
constexpr int32_t kNetCloseServerStop = 7;
constexpr int32_t kNetCloseDisconnect = 8;

class NetSession {
public:
    virtual ~NetSession() = default;
    // True while the transport host is open.
    virtual bool IsHostOpen() const { return false; }
    // The session role (kNetRoleClient, kNetRoleServer and above); 0 without one.
    virtual int32_t GetRole() const { return 0; }
    // Opens a server session; false when the network cannot.
    virtual bool OpenServer() { return false; }
    // Closes the session with a disconnect reason (0 to 19).
    virtual void Close(int32_t reason) { (void)reason; }
    // Removes the client of id 1 to 16 from the server's session.
    virtual void KickClient(int32_t clientId) { (void)clientId; }
    // Starts a search for games on the local network; false when it cannot.
    virtual bool StartLanSearch() { return false; }
    // Sends a chat line to the session.
    virtual void SendChatMessage(const char* text) { (void)text; }
    // Prints the host's byte-frequency tables to the console.
    virtual void DumpByteFrequencies() {}
};

// The installed session, or the defaults (never null). Not owned; null
// installs the defaults.
void SetNetSession(NetSession* session);
NetSession& GetNetSession();

} // namespace kyv::ai
