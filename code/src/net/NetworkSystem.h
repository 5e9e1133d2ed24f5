#pragma once
// The network system: the connection layer between the game and the
// transport. It opens a server for up to 8 clients or connects to one
// server, keeps each connection's state, turns the transport's events into
// the connection messages' handlers (NetConnection.cpp), frames outgoing
// game data and closes everything with a reason code. The game side it
// calls is NetGameHooks.
//
// Every packet starts with a connection message id (kMsg*); its payload is a
// BitStream from bit 8 on. Reads of received packets check each field; a
// packet that is cut short reads as failed fields and fails the checks.
//
// Main thread only: the game frame and the loading hooks run it.
#include <cstdint>
#include <string>
#include <vector>

#include "net/NetLANLocator.h"
#include "net/Transport.h"

namespace kyv {
class Cvar;
class ScriptCall;
class ScriptDict;
} // namespace kyv

namespace kyvNet {

class NetGameHooks;

// Where the statistics panel is written: debug text at pixel positions.
class NetStatsText {
public:
    virtual ~NetStatsText() = default;
    virtual void Begin() {}
    virtual void Print(float x, float y, const char* text) = 0;
    virtual void Flush() {}
};

// One line of the statistics panel.
struct NetStatsLine {
    float x = 0.0f;
    float y = 0.0f;
    std::string text;
};

// sv_dedicated (int, 0, 0..1): no local player holds slot 0 of a server.
extern kyv::Cvar g_svDedicated;
// net_security (int, 0, 0..1, never saved): seal the connection.
extern kyv::Cvar g_netSecurity;
// net_svUpdateRate / net_clUpdateRate (int, 15 / 20, 10..60, never saved).
extern kyv::Cvar g_netSvUpdateRate;
extern kyv::Cvar g_netClUpdateRate;
// net_checkVersion (int, 0, 0..1, never saved): refuse other executables.
extern kyv::Cvar g_netCheckVersion;
// net_logCvarSync (int, 0, 0..1, never saved): registered only. net_logLuaRpc
// (the same): remote calls sent and received are logged.
extern kyv::Cvar g_netLogCvarSync;
extern kyv::Cvar g_netLogLuaRpc;

// Disconnect reasons (the data of the transport's disconnect).
enum CloseReason : uint32_t {
    kCloseScript = 0,          // a script's reason below 1; a client that stopped acknowledging
    kCloseRefused = 1,         // no free slot, or the game cannot take players
    kCloseVersion = 2,         // protocol version or matchmaking kind differs
    kCloseExecutable = 3,      // executable hash differs (net_checkVersion)
    kCloseDefinitions = 4,     // entity definitions differ
    kCloseLevel = 5,           // another level while loading; the level failed to load
    kCloseKicked = 6,          // kicked
    kCloseServerClosed = 7,    // the server closes
    kCloseClientLeft = 8,      // the client leaves
    kCloseGameRefused = 9,     // the game logic refuses the request
    kCloseConnectTimeout = 17, // the client's connect countdown ran out
    kCloseHighestScript = 19,  // scripts' reasons are clamped to this
};

// Connection message ids.
enum ConnectionMessage : uint8_t {
    kMsgHello = 0,
    kMsgAccepted = 1,
    kMsgSnapshot = 2,
    kMsgRpcByName = 3,
    kMsgLuaRpc = 4,
    kMsgGame = 5,
    kMsgCvar = 6,
    kMsgReserved7 = 7,
    kMsgReserved8 = 8,
    kMsgConnectRequest = 9,
    kMsgPlayerRecord = 10,
    kMsgClientRpcByName = 11,
    kMsgClientLuaRpc = 12,
    kMsgClientGame = 13,
    kMsgCount = 14,
};

inline constexpr uint16_t kProtocolVersion = 13;
inline constexpr int32_t kMaxSlots = 8;
// Broadcast's "except nobody".
inline constexpr int32_t kExceptNone = 8;
// Seed of the executable and definition-name hashes.
inline constexpr uint32_t kCompatibilityHashSeed = 0x52764b32u;
// Longest texts on the wire.
inline constexpr uint32_t kMaxCvarName = 254;
inline constexpr uint32_t kMaxCvarText = 254;
inline constexpr uint32_t kMaxLevelText = 251;
inline constexpr uint32_t kMaxNickName = 32;
// Seconds a client has to connect, and what a LAN transport connect leaves.
inline constexpr float kConnectSeconds = 10.0f;
inline constexpr float kLanConnectMinSeconds = 5.0f;
// Seconds after a LAN search that its replies go to the game.
inline constexpr float kLanRefreshSeconds = 2.0f;
// How often the loading hooks service the host, in seconds.
inline constexpr double kLoadingServiceSeconds = 0.05;

// Roles.
inline constexpr int32_t kRoleClosed = 0;
inline constexpr int32_t kRoleClient = 1;
inline constexpr int32_t kRoleServer = 8;

// Matchmaking kinds.
inline constexpr uint8_t kKindLan = 0;
inline constexpr uint8_t kKindOnline = 3;

// Client connection states (slot 0 of a client).
enum ClientState : int32_t {
    kClientConnecting = 0,
    kClientWaitHello = 6,
    kClientRequestSent = 7,
    kClientLoading = 8,
    kClientInGame = 9,
};
// Server slot states.
enum SlotState : int32_t {
    kSlotFree = 0,
    kSlotConnected = 1,
    kSlotHelloSent = 2,
    kSlotChecked = 3,
    kSlotLoading = 4,
    kSlotInGame = 5,
};

struct ClientSlot {
    Peer* peer = nullptr;
    int32_t state = 0;
    uint32_t remoteHost = 0; // IPv4, network byte order
    uint16_t remotePort = 0;
    uint64_t remoteSteamId = 0;
    std::string nickName;
};

// The data-compatibility words.
struct CompatibilityWords {
    uint32_t executableHash = 0;
    uint32_t defCount = 0;
    uint32_t defNamesHash = 0;
};

// MurmurHash2 (incremental, kCompatibilityHashSeed) of the running program's
// file, read 64 KB at a time; 0 when it cannot be opened.
uint32_t HashExecutable(const char* path = "/proc/self/exe");
// The same hash over the definition names in the hooks' order, each without
// its terminator.
uint32_t HashEntityDefs(const NetGameHooks& hooks);

class NetworkSystem {
public:
    NetworkSystem();
    ~NetworkSystem();
    NetworkSystem(const NetworkSystem&) = delete;
    NetworkSystem& operator=(const NetworkSystem&) = delete;

    // Starts the transport and installs the cvar hook. The hooks must
    // outlive the system. False, with
    // the start-up's ERROR line, when the transport does not start.
    bool Startup(NetGameHooks* hooks);
    // Closes an open host and uninstalls the cvar hook.
    void Shutdown();

    bool IsActive() const { return m_host.IsOpen(); }
    bool IsServer() const { return m_role == kRoleServer && IsActive(); }
    bool IsClient() const { return m_role == kRoleClient && IsActive(); }
    int32_t GetRole() const { return m_role; }
    int32_t GetMaxClients() const { return m_maxClients; }
    bool IsDedicated() const { return m_dedicated; }
    const ClientSlot& GetSlot(int32_t slot) const {
        return m_slots[slot >= 0 && slot < kMaxSlots ? slot : 0];
    }
    int32_t GetClientState() const { return m_slots[0].state; }
    float GetConnectCountdown() const { return m_connectCountdown; }
    bool IsFirstMessageReceived() const { return m_firstMessageReceived; }
    void SetCheckExecutable(bool check) { m_checkExecutable = check; }
    // As of the last server opening, connection start or handshake.
    const CompatibilityWords& GetCompatibilityWords() const { return m_words; }
    // Tests and the fuzz target: the role, and one slot's peer and state.
    void SetConnectionForTest(int32_t role, uint8_t kind, int32_t slot, Peer* peer, int32_t state);
    Host& GetHost() { return m_host; }
    const Host& GetHost() const { return m_host; }

    // A server for sv_maxPlayers (2..8) clients on net_gamePort (kind 0)
    // or the game server's online id (kind 3). False with an ERROR line when
    // the host cannot open.
    bool OpenServer(uint8_t kind);
    // Kind 0: the host name or dotted address on net_gamePort.
    bool ConnectToHost(const char* name);
    // Starts a client connection; false when one is being made, the address
    // does not fit the kind or no peer can be taken.
    bool Connect(uint8_t kind, uint32_t host, uint64_t steamId);
    void Close(uint32_t reason);
    void DisconnectSlot(int32_t slot, uint32_t reason);

    // Once per game frame: services the host (the deferred events first),
    // runs the connect countdown with the frame time.
    void Update(float frameSeconds);
    // While a level loads: the host serviced with time-out 0 into the
    // deferred events, at most every kLoadingServiceSeconds of `now`.
    void ServiceWhileLoading(double now);
    size_t GetDeferredEventCount() const { return m_deferredEvents.Size(); }

    // Framing senders.
    bool SendToClient(int32_t slot, const BitStream& stream, uint8_t channel);
    // To every in-game slot but `except` (kExceptNone: all); the last slot
    // whose send failed, -1 when none did.
    int32_t Broadcast(int32_t except, const BitStream& stream, uint8_t channel);
    bool SendToServer(const BitStream& stream, uint8_t channel, bool reliable);
    // A stream that already starts with its id byte.
    bool SendStreamToSlot(int32_t slot, const BitStream& stream, uint8_t channel, bool reliable);

    // The transport's smoothed round trip to the slot's peer, in ms (0
    // without a peer).
    uint32_t GetSlotRoundTripMs(int32_t slot) const;

    // Send rounds (NetSendRounds.cpp), from Update once the host was
    // serviced: a server's snapshot round at net_svUpdateRate, a client's
    // control record at net_clUpdateRate.
    void SendSnapshots();
    void SendControls();

    // Remote calls (NetRpc.cpp). The call table holds the function's name at
    // 1 and its arguments from 2; target 0..7 one slot, 8 and above every
    // client in game. The Ex forms take a script call's own arguments.
    bool ServerLuaRpc(const kyv::ScriptDict& rpcCall, int32_t target);
    bool ClientLuaRpc(const kyv::ScriptDict& rpcCall);
    bool ServerLuaRpcEx(kyv::ScriptCall& call);
    bool ClientLuaRpcEx(kyv::ScriptCall& call);
    // Runs a received call; the stream is past the id byte.
    void ProcessRpc(BitStream& stream);
    void ProcessLuaRpc(BitStream& stream);
    // The argument writers (false stops the call) and the call by name's
    // reader of one typed argument into its script text.
    static bool WriteRpcArgument(const kyv::ScriptDict& rpcCall, int32_t index, BitStream& stream);
    static bool WriteLuaRpcArguments(int32_t first, BitStream& stream, kyv::ScriptCall& call);
    static bool FormatRpcArgument(BitStream& stream, std::string& text);
    uint32_t GetRpcCounter() const { return m_rpcCounter; }

    // Server, before it loads another level.
    void ChangeLevel(const char* levelName);
    // Client, once the level named by the server has loaded.
    void SendPlayerRecord();

    // Cvar sync: message 6 of the cvar to a slot (kExceptNone: every slot in
    // state 4 or 5).
    void SyncCvar(kyv::Cvar& cvar, int32_t slot);
    // The cvar registry's change hook for CVAR_NETSYNC cvars.
    bool OnNetSyncedCvarChanged(kyv::Cvar& cvar);
    // Client handler of message 6; the stream is past the id byte.
    void ApplySyncedCvars(BitStream& stream);
    // Reads the last two words of a connect request and compares them.
    bool CheckEntityDefWords(BitStream& stream) const;

    // The transport's events to the handlers (NetConnection.cpp).
    void DispatchEvent(const Event& event);
    void OnConnect(const Event& event);
    void OnClientConnected(const Event& event);
    void OnDisconnect(const Event& event);
    void ClientReceive(const Event& event);
    void ServerReceive(const Event& event);

    // The host's byte-frequency tables to the console.
    void DumpByteFrequencies() const { m_host.DumpByteFrequencies(); }

    // LAN search: opens the locator's client side (false, with an ERROR
    // line, when it cannot be), then, unless the last request went out less
    // than 0.66 s of real time ago (false, nothing sent), broadcasts one
    // request to net_locatorPort and answers whether it went out. The
    // replies are handed to the game 2 s of real time later
    // (NetGameHooks::OnLanGames, from Update) and the client side is closed.
    bool FindLanGames();
    // The server's public description for the locator's replies; an online
    // server also tells the game whether its game has started.
    void SetServerInfo(const char* serverName, const char* mapName, const char* nextMapName, uint8_t mode,
                       uint8_t players, bool bots, bool started);
    float GetLanRefreshCountdown() const { return m_lanRefreshCountdown; }
    const NetLANLocator& GetLocator() const { return m_locator; }

    // The statistics panel (net_showStats), while the host is open and the
    // real frame time is above 0: the byte rates are sampled once a second
    // of real time, the panel's lines go to text (Begin, the prints, the
    // world's snapshot table through NetGameHooks::DrawSnapshotStats 10
    // pixels under the panel, Flush).
    void DrawStats(float realFrameSeconds, NetStatsText& text);
    // The panel's lines as DrawStats prints them, with the rates of the last
    // sampling; the y under the last line comes back in nextY.
    void FormatStatsLines(std::vector<NetStatsLine>& out, float& nextY) const;
    float GetBytesPerSecondIn() const { return m_bytesPerSecondIn; }
    float GetBytesPerSecondOut() const { return m_bytesPerSecondOut; }

private:
    void ServiceHost();
    void ReadLanGames(float frameSeconds);
    bool EnableSecurityIfAsked();
    void UpdateCompatibilityWords();
    void ClearSlots();
    void AcceptClient(int32_t slot);
    void OnAccepted(BitStream& stream);
    void HandleConnectRequest(int32_t slot, BitStream& stream);
    void HandlePlayerRecord(int32_t slot, BitStream& stream);
    void SendAccepted(int32_t slot, const char* level);
    bool SendMessage(Peer* peer, const BitStream& stream, uint8_t channel, bool reliable);
    int32_t SlotOfPeer(const Peer* peer) const;
    void SetNetworkFlags(bool isServer, bool isClient, bool isMultiplayer);

    Host m_host;
    NetLANLocator m_locator;
    float m_lanRefreshCountdown = -1.0f;
    // The statistics panel's sampling: real seconds since the last sample,
    // the host's totals then, and the rates it gave.
    float m_statsSeconds = 0.0f;
    uint64_t m_statsLastReceived = 0;
    uint64_t m_statsLastSent = 0;
    float m_bytesPerSecondIn = 0.0f;
    float m_bytesPerSecondOut = 0.0f;
    EventList m_events;
    EventList m_deferredEvents;
    NetGameHooks* m_hooks = nullptr;
    CompatibilityWords m_words;
    ClientSlot m_slots[kMaxSlots];
    bool m_dedicated = false;
    bool m_inUpdate = false;
    bool m_firstMessageReceived = false;
    bool m_checkExecutable = true;
    bool m_applyingCvars = false;
    bool m_dispatching = false;
    bool m_executableHashed = false;
    bool m_started = false;
    int32_t m_role = kRoleClosed;
    int32_t m_maxClients = 0;
    uint8_t m_kind = kKindLan;
    float m_connectCountdown = 0.0f;
    double m_lastLoadingService = -1.0;
    // Send rounds: the real time of the last snapshot and control rounds, and
    // the buffer the snapshots are written into.
    double m_lastSnapshotRound = -1.0e9;
    double m_lastControlRound = -1.0e9;
    uint8_t m_snapshotBuffer[4096] = {};
    uint32_t m_rpcCounter = 0; // remote calls sent since the server opened
};

// The program's network system (kyvNet::Startup made it), or null.
NetworkSystem* GetNetworkSystem();
// Creates the program's system and starts it with the hooks; false when the
// transport does not start (the object is freed again).
bool Startup(NetGameHooks* hooks);
// Closes and frees the program's system.
void Shutdown();

} // namespace kyvNet
