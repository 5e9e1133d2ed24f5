#pragma once
// The online stand-in's ids, callbacks, peer-to-peer packets and game server
// (see OnlineService.h for the signed-in user). Everything lives in this
// process: a packet sent to an id reaches the endpoint (the user's or the
// game server's) of this process that has the id, at once; ids of nobody
// here swallow what is sent to them (the send still succeeds, as a real
// service would accept it).
//
// Ids: 64 bits, universe in bits 56-63, account type in bits 52-55, instance
// in bits 32-51, account number in bits 0-31 (kLocalIdBase of OnlineService.h
// is universe 1, type 1 (individual), instance 1). IsValidOnlineId is the
// validity rule the network layer uses to tell an online id from an IPv4
// address.
//
// Callbacks are queued and run only inside the pumps: client callbacks in
// RunCallbacks (the window pump), game-server callbacks in
// RunGameServerCallbacks. Main thread only.
#include <cstdint>

namespace kyv::online {

// ---- ids -------------------------------------------------------------------------------------------

inline constexpr uint32_t kAccountTypeIndividual = 1;
inline constexpr uint32_t kAccountTypeGameServer = 3;
inline constexpr uint32_t kAccountTypeAnonGameServer = 4;
inline constexpr uint32_t kAccountTypeClan = 7;
inline constexpr uint32_t kUniversePublic = 1;

uint64_t MakeOnlineId(uint32_t universe, uint32_t accountType, uint32_t instance, uint32_t account);
uint32_t OnlineIdUniverse(uint64_t id);
uint32_t OnlineIdAccountType(uint64_t id);
uint32_t OnlineIdInstance(uint64_t id);
uint32_t OnlineIdAccount(uint64_t id);
// Account type 1..10 and universe 1..5; an individual account also needs a
// non-zero account number and an instance of at most 2; a clan a non-zero
// account number and instance 0.
bool IsValidOnlineId(uint64_t id);

// ---- callbacks and call results --------------------------------------------------------------------

// Callback numbers the stand-in posts.
inline constexpr int32_t kCallbackServersConnected = 101;    // game server logged on
inline constexpr int32_t kCallbackServerConnectFailure = 102; // game server's log-on refused
inline constexpr int32_t kCallbackServersDisconnected = 103; // game server logged off
inline constexpr int32_t kCallbackP2PSessionRequest = 1202;  // P2PSessionRequest: {u64 remote id}
inline constexpr int32_t kCallbackP2PSessionConnectFail = 1203; // {u64 remote id, u8 error}
// Numbers of the service the game listens to; the stand-in posts 506 (its
// lobbies), the rest come from tests or a real service.
inline constexpr int32_t kCallbackGameServerClientKick = 203;
inline constexpr int32_t kCallbackPersonaStateChange = 304;
inline constexpr int32_t kCallbackIpcFailure = 117;
inline constexpr int32_t kCallbackOverlayActivated = 331;
inline constexpr int32_t kCallbackGameLobbyJoinRequested = 333; // GameLobbyJoinRequested
inline constexpr int32_t kCallbackLobbyDataUpdate = 505;
inline constexpr int32_t kCallbackLobbyChatUpdate = 506; // LobbyChatUpdate
inline constexpr int32_t kCallbackServiceShutdown = 704;
inline constexpr int32_t kCallbackUserStatsReceived = 1101;
inline constexpr int32_t kCallbackUserStatsStored = 1102;
inline constexpr int32_t kCallbackUserAchievementStored = 1103;
// Call results of lobby calls (the records below).
inline constexpr int32_t kCallResultLobbyEnter = 504;   // LobbyEnter
inline constexpr int32_t kCallResultLobbyCreated = 513; // LobbyCreated

struct P2PSessionRequest {
    uint64_t remoteId = 0;
};
struct P2PSessionConnectFail {
    uint64_t remoteId = 0;
    uint8_t error = 0;
};
// A friend's invitation into a lobby was accepted in the service's overlay.
struct GameLobbyJoinRequested {
    uint64_t lobby = 0;
    uint64_t friendId = 0;
};
// A member entered (kLobbyMemberEntered) or left (kLobbyMemberLeft) a lobby.
inline constexpr uint32_t kLobbyMemberEntered = 0x01;
inline constexpr uint32_t kLobbyMemberLeft = 0x02;
struct LobbyChatUpdate {
    uint64_t lobby = 0;
    uint64_t userChanged = 0;
    uint32_t change = 0;
};
// Result of a lobby creation: kResultOk with the new lobby, or another result.
inline constexpr int32_t kResultOk = 1;
inline constexpr int32_t kResultFail = 2;
struct LobbyCreated {
    int32_t result = 0;
    uint64_t lobby = 0;
};
// Result of entering a lobby: kLobbyEnterSuccess or the reason it failed.
inline constexpr uint32_t kLobbyEnterSuccess = 1;
inline constexpr uint32_t kLobbyEnterDoesntExist = 2;
inline constexpr uint32_t kLobbyEnterNotAllowed = 3;
inline constexpr uint32_t kLobbyEnterFull = 4;
inline constexpr uint32_t kLobbyEnterError = 5;
struct LobbyEnter {
    uint64_t lobby = 0;
    uint32_t response = 0;
};

// A handler gets the callback's number and its data (a record of the
// callback's kind, or null with size 0 for callbacks without data).
using CallbackHandler = void (*)(int32_t callback, const void* data, uint32_t size, void* context);
// A call result's handler: the call's handle, whether the call failed, the
// result record.
using CallResultHandler = void (*)(uint64_t call, bool failed, const void* data, uint32_t size, void* context);

// Registers a handler for a callback number, of the client (gameServer false)
// or of the game server; answers a handle (never 0) for UnregisterCallback,
// or 0 for a null handler. A handler may unregister itself or others while
// it runs; one unregistered before its turn is not called.
uint32_t RegisterCallback(int32_t callback, bool gameServer, CallbackHandler handler, void* context);
void UnregisterCallback(uint32_t handle);
// Registers the handler of one call's result; a result that arrives without a
// registered handler is dropped. The registration goes when its result is
// delivered; registering a call again replaces its handler. False for call 0
// or a null handler.
bool RegisterCallResult(uint64_t call, CallResultHandler handler, void* context);
void UnregisterCallResult(uint64_t call);

// Queues a callback (copying size bytes of data) for the next pump of its
// side; the stand-in's parts and tests post through it.
void PostCallback(int32_t callback, bool gameServer, const void* data, uint32_t size);
// A new call handle (never 0) and its result, delivered at the next client pump.
uint64_t NewCallHandle();
void PostCallResult(uint64_t call, bool failed, const void* data, uint32_t size);

// The pumps: run every callback queued before the call, in the order posted,
// through every handler registered for its number and side (callbacks posted
// while they run wait for the next pump). Call results go out in the client
// pump.
void RunCallbacks();
void RunGameServerCallbacks();
// Drops every handler, queued callback, result, game server and packet (tests, shutdown).
void ResetOnlineNetworking();

// ---- peer-to-peer packets --------------------------------------------------------------------------

inline constexpr uint32_t kMaxP2PPacket = 1200 * 1024; // what one packet may hold
// What one endpoint may hold, readable and held packets together.
inline constexpr uint32_t kMaxEndpointPackets = 4096;
inline constexpr uint32_t kMaxEndpointBytes = 16u << 20;

enum class P2PSendType : int32_t { Unreliable = 0, UnreliableNoDelay = 1, Reliable = 2, ReliableWithBuffering = 3 };

struct P2PSessionState {
    bool connectionActive = false;
    bool connecting = false;
    uint8_t sessionError = 0;
    uint32_t bytesQueuedForSend = 0;
    uint32_t packetsQueuedForSend = 0;
    uint32_t remoteIp = 0;     // host order
    uint16_t remotePort = 0;
};

// One endpoint's peer-to-peer networking: the user's (client hosts) or the
// game server's (server hosts).
class OnlineNetworking {
public:
    virtual ~OnlineNetworking() = default;
    // Sends one packet to remote on a channel; false for an empty or oversized
    // packet, when the endpoint is gone or has no id yet (a game server
    // before its log-on), or when the receiving endpoint already holds
    // kMaxEndpointPackets packets or kMaxEndpointBytes bytes. The first
    // packet to a new remote makes the remote side see a session request
    // (callback 1202 on its side); packets arriving before it accepts are
    // held for it. Sending opens this side's session with remote (and so
    // also accepts one the remote asked for). A packet to an id of nobody
    // here, this endpoint's own id included, is accepted and dropped.
    virtual bool SendP2PPacket(uint64_t remote, const void* data, uint32_t size, P2PSendType type,
                               int32_t channel) = 0;
    // Whether a packet waits on the channel, and its size.
    virtual bool IsP2PPacketAvailable(uint32_t* size, int32_t channel) = 0;
    // Reads the next packet of the channel into data; false when none waits
    // or it is larger than capacity (it then stays). size and remote get the
    // packet's length and sender (left as they were on false).
    virtual bool ReadP2PPacket(void* data, uint32_t capacity, uint32_t* size, uint64_t* remote,
                               int32_t channel) = 0;
    // Makes the held packets of remote readable (after what already waits on
    // their channels); false when remote has no session here.
    virtual bool AcceptP2PSessionWithUser(uint64_t remote) = 0;
    // Drops the session and the packets held for it (packets already
    // readable stay); false when there is none.
    virtual bool CloseP2PSessionWithUser(uint64_t remote) = 0;
    // Active (this side sent or accepted) or connecting (remote asked), no
    // queued sends, remote 127.0.0.1 with the game server's game port for the
    // game server's id and port 0 for others; false without a session.
    virtual bool GetP2PSessionState(uint64_t remote, P2PSessionState* state) = 0;
};

// The user's endpoint: null without a signed-in user (OnlineService).
OnlineNetworking* GetUserNetworking();
// The game server's endpoint: null unless the game server is initialised.
OnlineNetworking* GetGameServerNetworking();

// ---- game server -----------------------------------------------------------------------------------

// Starts the game server (ip in host order, 0 = any; the ports; the version
// text). False when already running or a port is 0.
bool GameServerInit(uint32_t ip, uint16_t gamePort, uint16_t queryPort, const char* version);
bool GameServerIsRunning();
// Logs the server on (nothing when not running or already logged on): the
// server gets its id (an anonymous game server's, new at each log-on) at
// once, and callback 101 reaches the game-server handlers at the next
// RunGameServerCallbacks.
void GameServerLogOn();
// Logs off (callback 103 at the next game-server pump); the id is 0 at once
// and until the next log-on.
void GameServerLogOff();
// While set (tests), a log-on is refused: no id, and callback 102 reaches
// the game-server handlers at the next RunGameServerCallbacks.
void SetGameServerLogOnRefused(bool refused);
// Follows the callbacks: true once 101 has been delivered, false again once
// 103 has (or at shutdown). Between GameServerLogOn and that pump the server
// already has its id but is not logged on yet.
bool GameServerIsLoggedOn();
// The game server's id (0 before its log-on).
uint64_t GameServerId();
// Shuts the game server down: its endpoint, packets and queued callbacks go.
void GameServerShutdown();

} // namespace kyv::online
