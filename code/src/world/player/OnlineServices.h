#pragma once
// The game's online-service layer (SteamServices): hosting and finding
// lobbies, joining one, inviting friends and the user's achievements, over
// the local stand-in of platform/online (the signed-in user, its lobbies,
// callbacks, game server and statistics file).
//
// The layer is valid between Init and Shutdown and usable while valid with
// a signed-in user. Init registers its service callbacks (game-server and
// client); Update runs once a frame: the game server's callbacks, the lobby
// list answers, the session machine, the overlay pause and the statistics.
//
// The session machine is a state thread of this object: hosting (a lobby, a
// game server that logs on, the network system's online server, the level),
// joining a lobby (the network system's online connection to its game
// server), an accepted invitation, the running session and its end. Its
// outcome reaches the UI as kEventOnlineSession. A search is asynchronous:
// SearchSession sends it and answers at once; the list arrives with a later
// Update, which fills the results and posts kEventOnlineSession.
//
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "core/FixedString.h"
#include "script/ScriptDict.h"
#include "world/entity/StateThreadBase.h"

namespace kyvNet {
class NetworkSystem;
} // namespace kyvNet

namespace kyv {
class Cvar;
} // namespace kyv

namespace kyv::ai {

// Kind of the session this game hosts.
constexpr int32_t kOnlineSessionPublic = 0;
constexpr int32_t kOnlineSessionRanked = 1;
constexpr int32_t kOnlineSessionInviteOnly = 2;

// Matchmaking kinds of an open network session.
constexpr int32_t kMatchmakingLan = 0;
constexpr int32_t kMatchmakingXLive = 1;
constexpr int32_t kMatchmakingOnline = 3;

// Game event of the online session, param1: kOnlineHosted (hosting
// succeeded, or a search found lobbies and asked to be told),
// kOnlineNothingFound, kOnlineHostFailed, kOnlineJoinFailed.
constexpr int32_t kEventOnlineSession = 50041;
constexpr int32_t kEventLobbySearchDone = kEventOnlineSession;
constexpr int32_t kOnlineHosted = 0;
constexpr int32_t kOnlineNothingFound = 1;
constexpr int32_t kOnlineHostFailed = 3;
constexpr int32_t kOnlineJoinFailed = 5;

// The most lobbies a search asks for.
constexpr uint32_t kLobbySearchCount = 10;
// A result's name is cut to this many characters.
constexpr uint32_t kLobbyNameLength = 67;
// sv_numBots of a hosted session with bots.
constexpr int32_t kHostedBotCount = 8;
// Seconds a starting game server has to log on.
constexpr float kGameServerLogOnTimeout = 30.0f;
// Seconds a host waits after its network session closed before it leaves.
constexpr float kHostLeaveDelay = 0.5f;
// The game server's query port and version.
constexpr uint16_t kGameServerQueryPort = 27016;
constexpr char kGameServerVersion[] = "1.0.0.0";

struct LobbySearchResult {
    uint64_t m_lobby = 0;
    std::string m_name;
};

// The limit setting (laps, score, gates, time) of a game mode; null when the
// mode has none. The rules layer's answer is installed by the application.
using GameLimitQuery = Cvar* (*)(int32_t mode);
void SetGameLimitQuery(GameLimitQuery query);
// The name of the level being played ("" without a game logic); tests
// install their own (null puts the game logic's back).
using CurrentLevelQuery = const char* (*)();
void SetCurrentLevelQuery(CurrentLevelQuery query);

class SteamServices {
public:
    SteamServices();
    ~SteamServices();
    SteamServices(const SteamServices&) = delete;
    SteamServices& operator=(const SteamServices&) = delete;

    // Registers the callbacks (nothing when already valid) and makes the
    // layer valid.
    void Init();
    // Leaves the session (lobby, game server, machine), unregisters the
    // callbacks and makes the layer invalid.
    void Shutdown();
    bool IsValid() const { return m_valid; }
    // Valid, the stand-in runs and a user is signed in.
    bool IsInitialised() const;
    bool HasUser() const;
    bool IsUsable() const { return IsInitialised() && HasUser(); }

    // Refuses (false, logged) without a usable service, with a network game
    // open ("Multiplayer game already started"), for a level that does not
    // exist ("Level '%s' does not exist") and while the machine is busy
    // ("Steam multiplayer statemachine already started"); sets the session
    // kind and the sv_* settings from ranked and the properties, keeps the
    // level and starts hosting.
    bool ServerStart(const char* level, bool ranked, const ScriptDict& properties);
    // False while a search is pending; else asks for at most
    // kLobbySearchCount lobbies with gameType = ranked, gameMode = mode (when
    // 0 or more) and gameplay = the properties' gameplay (when 0 or more).
    // notify: post kEventOnlineSession with 0 when lobbies were found.
    bool SearchSession(int32_t mode, bool ranked, bool notify, const ScriptDict* properties);
    // A new array (first element at script index 1) of tables: name,
    // serverName, gameType, ranked, gameMode, nextLevel, curPlayers,
    // maxPlayers. Lobbies gone since the search read as empty.
    ScriptDict GetSearchResult(lua_State* state) const;
    // Joins the result at the 0-based index; false without a usable
    // service, while the machine is busy (logged), or for an index outside
    // the results.
    bool ConnectSession(int32_t index);
    // Searches (no notice) and joins the first lobby found.
    bool SearchAndConnectSession(bool ranked, int32_t mode);
    // Opens the service's invitation dialog for the current lobby (the
    // stand-in has none to open); true with a usable service.
    bool InviteFriends();
    // The signed-in user's persona name; "" without one.
    const char* GetPersonaName() const;
    // Sets the achievement and stores the statistics; false without a usable
    // service, before the statistics were received, or for a bad name.
    bool UnlockAchievement(const char* name);
    // Shows the progress of an achievement not yet unlocked; never unlocks.
    bool IndicateAchievementProgress(const char* name, int32_t current, int32_t maximum);

    // The owner of the current lobby writes the session settings into it
    // (the sv_* change hooks call this), then the player count.
    void UpdateLobbyData();
    // The owner of the current lobby writes its member count (curPlayers).
    void UpdatePlayerCount();
    // An online server's game started (true) or is back in the lobby: the
    // owner's lobby says so (gameStarted) and is joinable while not started.
    void SetGameStarted(bool started);

    // Per frame (after UserServices_Update): the game server's callbacks,
    // the lobby list answers, the session machine, the overlay pause and
    // the statistics.
    void Update();

    // The network session closed: the session is left, after
    // kHostLeaveDelay when this game started a game server.
    void OnNetworkClosed();

    // The machine: clears it and queues the state (with its parameter).
    void GotoState(int32_t id, float parameter);
    // The id of the machine's first queued state; 0 when idle.
    int32_t GetCurrentStateId() const;
    bool IsBusy() const { return GetCurrentStateId() != 0; }

    int32_t GetSessionKind() const { return m_sessionKind; }
    bool IsSearchPending() const { return m_searchPending; }
    const std::vector<LobbySearchResult>& GetResults() const { return m_results; }
    uint64_t GetCurrentLobby() const { return m_currentLobby; }
    uint64_t GetGameServerId() const { return m_gameServerId; }
    bool IsGameServerStarted() const { return m_serverStarted; }
    bool IsGameServerLoggedOn() const { return m_serverLoggedOn; }
    const char* GetLevelToHost() const { return m_levelToHost.c_str(); }

    // The matchmaking kind of the open network session (the machine sets
    // it when it opens one; kMatchmakingLan otherwise).
    void SetSessionMatchmaking(int32_t kind) { m_matchmaking = kind; }
    int32_t GetSessionMatchmaking() const { return m_matchmaking; }

    // The network system the machine opens and connects (tests hand their
    // own); null: the program's.
    void SetNetworkSystem(kyvNet::NetworkSystem* net) { m_net = net; }

    // Back to the start state (no search, no results, public kind, idle
    // machine, no lobby); leaves nothing at the service.
    void Reset();

private:
    using Machine = StateThread<SteamServices>;

    kyvNet::NetworkSystem* NetSystem() const;
    bool IsLobbyValid(uint64_t lobby) const;
    bool OwnsCurrentLobby() const;
    void WriteSessionData();
    void PostSessionEvent(int32_t result) const;
    void LeaveLobby();
    void StopGameServer();
    void LeaveSession();
    // Waits for the call's result in slot (0: none), unregistering the
    // call slot waited for before.
    void WatchCall(uint64_t& slot, uint64_t call);

    // States of the machine.
    int32_t StateGameInvitation(int32_t& stage);
    int32_t StateCreateHost(int32_t& stage);
    int32_t StateCreateClient(int32_t& stage);
    int32_t StateFail(int32_t& stage);
    int32_t StatePreGame(int32_t& stage);
    int32_t StateDelete(int32_t& stage);
    int32_t FailHost();
    int32_t FailJoin();
    static constexpr int32_t kStateCount = 7;
    static const Machine::Record kStates[kStateCount];

    // The service's callbacks and call results.
    static void OnCallback(int32_t callback, const void* data, uint32_t size, void* context);
    static void OnCallResult(uint64_t call, bool failed, const void* data, uint32_t size, void* context);
    void HandleCallback(int32_t callback, bool gameServer, const void* data, uint32_t size);
    void OnLobbyCreated(bool failed, const void* data, uint32_t size);
    void OnLobbyEntered(bool failed, const void* data, uint32_t size);
    void OnP2PSessionRequest(const void* data, uint32_t size);
    void OnJoinRequested(const void* data, uint32_t size);
    static void OnGameServerCallback(int32_t callback, const void* data, uint32_t size, void* context);
    static void OnLobbyList(uint64_t request, const std::vector<uint64_t>& lobbies, void* context);
    void ReceiveLobbyList(const std::vector<uint64_t>& lobbies);

    Machine m_machine;
    float m_stateParameter = 0.0f;
    bool m_valid = false;
    std::vector<uint32_t> m_callbacks; // registration handles
    bool m_ipcFailureReported = false;

    uint64_t m_currentLobby = 0;
    uint64_t m_invitedLobby = 0;
    uint64_t m_gameServerId = 0;
    uint64_t m_lobbyCreatedCall = 0;
    uint64_t m_lobbyEnteredCall = 0;
    bool m_serverStarted = false;
    bool m_serverLoggedOn = false;
    bool m_closingForInvitation = false;
    float m_timer = 0.0f;
    FixedString<251> m_levelToHost;

    std::vector<LobbySearchResult> m_results;
    uint64_t m_searchRequest = 0;
    bool m_searchPending = false;
    bool m_notify = true;
    int32_t m_sessionKind = kOnlineSessionPublic;
    int32_t m_matchmaking = kMatchmakingLan;
    bool m_storeStats = false;
    kyvNet::NetworkSystem* m_net = nullptr;
};

// The program's online layer.
SteamServices& GetSteamServices();

// The user services: a state thread named "UserServices_FSM" on which
// nothing is queued; Init names it, Update runs it at the start of each
// frame's online step.
void UserServices_Init();
void UserServices_Update();

} // namespace kyv::ai
