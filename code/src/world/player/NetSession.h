#pragma once
// What the world asks of the network session: whether a network system and
// an open host exist and in which role, opening a server, connecting to a
// host, closing the session, kicking a client, a LAN search, chat, ready
// flags, script calls run on the other side, game messages to the clients,
// and the byte-frequency dump.
// The application installs its implementation while its game logic exists;
// with none installed (and in tests that install none) the defaults answer
// as a program without a network: no network system, no host open, role 0,
// a server cannot open, a connection cannot start, a LAN search cannot
// start and nothing is sent. Main thread only.
//
// The script calls (ServerLuaRpc and the others) check the session's side
// here and hand the call to the transport only on the side that may send
// it. The LAN search is the network system's (it spaces its requests).
#include <cstdint>

namespace kyv {
class ScriptCall;
class ScriptDict;
} // namespace kyv

namespace kyvNet {
class BitStream;
} // namespace kyvNet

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
    // True when the program has a network system (a session may or may not
    // be open).
    virtual bool HasNetworkSystem() const { return false; }
    // True while the transport host is open.
    virtual bool IsHostOpen() const { return false; }
    // The session role (kNetRoleClient, kNetRoleServer and above); 0 without one.
    virtual int32_t GetRole() const { return 0; }
    // Opens a server session; false when the network cannot.
    virtual bool OpenServer() { return false; }
    // Starts a client connection to a host name or dotted address on the
    // port of net_gamePort; true when the connection was started (its
    // outcome arrives later through the session's events).
    virtual bool ConnectToHost(const char* address) {
        (void)address;
        return false;
    }
    // Closes the session with a disconnect reason (0 to 19).
    virtual void Close(int32_t reason) { (void)reason; }
    // Removes the client of id 1 to 16 from the server's session.
    virtual void KickClient(int32_t clientId) { (void)clientId; }
    // Searches the local network for games (NetworkSystem::FindLanGames):
    // true when a discovery request was sent; the replies arrive 2 s later.
    // False when the locator cannot open or the last request went out less
    // than 0.66 s ago.
    virtual bool StartLanSearch() { return false; }
    // Sends a chat line to the session.
    virtual void SendChatMessage(const char* text) { (void)text; }
    // Tells the session the local player's ready flag (a client tells the
    // server, the server every client). The caller has stored it already.
    virtual void SendLocalPlayerReady(bool ready) { (void)ready; }
    // Prints the host's byte-frequency tables to the console.
    virtual void DumpByteFrequencies() {}
    // A game message (its id byte first) from the server, carried reliably:
    // to every client, or to the client of one player slot (0..7). True
    // when it was handed to the transport; false, nothing sent, without a
    // session, off the server side, or for a slot without a client.
    virtual bool BroadcastGameMessage(const kyvNet::BitStream& message) {
        (void)message;
        return false;
    }
    virtual bool SendGameMessageToSlot(int32_t slot, const kyvNet::BitStream& message) {
        (void)slot;
        (void)message;
        return false;
    }

    // Script calls run on the other side. The call table holds the global
    // function's name at 1 and its arguments from 2. clientNum 0 to 7 picks
    // one client (0 is the server's own player), 8 and above every client.
    // Each needs an open session of its side: "Mp game is not running!" or
    // "Command is valid only at server-side!" ("client-side!") is logged and
    // the answer is false; else the transport's answer.
    bool ServerLuaRpc(const ScriptDict& rpcCall, int32_t clientNum);
    bool ClientLuaRpc(const ScriptDict& rpcCall);
    // The same from a native's own arguments: (clientNum, name, params...)
    // to the clients, (name, params...) to the server. False, nothing
    // logged, on the wrong side or without an open session.
    bool ServerLuaRpcEx(ScriptCall& call);
    bool ClientLuaRpcEx(ScriptCall& call);

protected:
    // The transport's halves of the operations above.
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

private:
    bool IsOpenServer(bool logFaults) const;
    bool IsOpenClient(bool logFaults) const;
};

// The installed session, or the defaults (never null). Not owned; null
// installs the defaults.
void SetNetSession(NetSession* session);
NetSession& GetNetSession();

} // namespace kyv::ai
