// The game's online-service layer over the local stand-in (see
// OnlineServices.h): the service objects and their callbacks, the hosted
// session's settings and lobby data, the search and the natives' bodies.
// The session machine's states are in OnlineSession.cpp.
#include "world/player/OnlineServices.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "platform/online/OnlineAchievements.h"
#include "platform/online/OnlineLobbies.h"
#include "platform/online/OnlineNetworking.h"
#include "platform/online/OnlineService.h"
#include "world/game/OverlayPause.h"
#include "world/player/LevelCommands.h"
#include "world/player/NetSession.h"
#include "world/player/OnlineServicesLog.h"

namespace kyv::ai {

namespace {

// Shared by ServerStart, ConnectSession and SearchAndConnectSession, which all refuse while the
// machine has a queued state.
constexpr char kMachineBusy[] = "Steam multiplayer statemachine already started";

// The callbacks Init registers: the game server's, then the client's.
struct CallbackRow {
    int32_t callback;
    bool gameServer;
};
// An id may stand here twice, once for each side. The flag picks the static function Init
// registers, and that function passes the side on to HandleCallback, which treats the same id
// differently for each.
constexpr CallbackRow kCallbackRows[] = {
    {online::kCallbackServersConnected, true},
    {online::kCallbackServerConnectFailure, true},
    {online::kCallbackServersDisconnected, true},
    {online::kCallbackGameServerClientKick, true},
    {online::kCallbackP2PSessionRequest, true},
    {online::kCallbackP2PSessionConnectFail, true},
    {online::kCallbackServersConnected, false},
    {online::kCallbackServerConnectFailure, false},
    {online::kCallbackP2PSessionConnectFail, false},
    {online::kCallbackIpcFailure, false},
    {online::kCallbackServiceShutdown, false},
    {online::kCallbackUserStatsReceived, false},
    {online::kCallbackUserStatsStored, false},
    {online::kCallbackUserAchievementStored, false},
    {online::kCallbackPersonaStateChange, false},
    {online::kCallbackLobbyDataUpdate, false},
    {online::kCallbackLobbyChatUpdate, false},
    {online::kCallbackGameLobbyJoinRequested, false},
};

// Null until the application installs one. The users test the query first and then its answer,
// because a mode without a limit setting gives null too.
GameLimitQuery g_gameLimitQuery = nullptr;

// A lobby flag that reads as set: "1", "true" or "yes" in any case.
bool IsLobbyFlagSet(const char* text) {
    return strcasecmp(text, "1") == 0 || strcasecmp(text, "true") == 0 || strcasecmp(text, "yes") == 0;
}

void SetCvarInt(const char* name, int32_t value) {
    // A setting that is not registered is skipped silently; callers get no sign of it.
    if (Cvar* cvar = FindCvar(name)) cvar->SetInt(value);
}

const char* CvarText(const char* name) {
    Cvar* cvar = FindCvar(name);
    return cvar != nullptr ? cvar->GetString() : "";
}

void PostQuit() {
    if (Kernel* kernel = GetKernel()) kernel->Post(KernelEvent{EV_QUIT, 0, 0});
}

// Reads a record of the callback's kind; false when the size does not fit.
template <class Record> bool ReadRecord(const void* data, uint32_t size, Record& out) {
    // The size must match exactly, so a shorter or longer record is refused. Copying the bytes out
    // also means data need not be aligned for Record.
    if (data == nullptr || size != sizeof(Record)) return false;
    std::memcpy(&out, data, sizeof(Record));
    return true;
}

} // namespace

void SetGameLimitQuery(GameLimitQuery query) {
    g_gameLimitQuery = query;
}

// ---- the service objects -----------------------------------------------------------------------

SteamServices::SteamServices() {
    // The machine keeps this object as its owner, which is one reason the class cannot be copied.
    m_machine.SetOwner(this, kStates, kStateCount, nullptr);
}

SteamServices::~SteamServices() {
    // Shutdown unregistered everything in a program that ran its shutdown.
    for (const uint32_t handle : m_callbacks) online::UnregisterCallback(handle);
    // After Shutdown both slots are 0 and the handle list is empty, so the destructor has nothing
    // to unregister. Without it, these registrations still hold this pointer and must go before
    // the object does.
    if (m_lobbyCreatedCall != 0) online::UnregisterCallResult(m_lobbyCreatedCall);
    if (m_lobbyEnteredCall != 0) online::UnregisterCallResult(m_lobbyEnteredCall);
    m_machine.Clear();
}

void SteamServices::Init() {
    // A second Init must stop here, or each callback would be registered again and handled twice.
    if (m_valid) return;
    m_valid = true;
    m_serverStarted = false;
    m_serverLoggedOn = false;
    m_ipcFailureReported = false;
    for (const CallbackRow& row : kCallbackRows) {
        const uint32_t handle = online::RegisterCallback(
            row.callback, row.gameServer, row.gameServer ? &OnGameServerCallback : &OnCallback, this);
        // Handle 0 marks a registration that failed. It is not kept, so the unregister loops see
        // real handles.
        if (handle != 0) m_callbacks.push_back(handle);
    }
}

void SteamServices::Shutdown() {
    if (!m_valid) return;
    // The lobby goes first, while m_currentLobby and the signed-in user can still show whether
    // this side owns it. The ids, the machine and the call slots are cleared after that, and
    // m_valid falls last.
    LeaveLobby();
    StopGameServer();
    m_gameServerId = 0;
    m_machine.Clear();
    WatchCall(m_lobbyCreatedCall, 0);
    WatchCall(m_lobbyEnteredCall, 0);
    for (const uint32_t handle : m_callbacks) online::UnregisterCallback(handle);
    m_callbacks.clear();
    m_valid = false;
}

bool SteamServices::IsInitialised() const {
    // m_valid tells only that Init ran. The service is asked anew on each call, so the layer stops
    // being usable when the service stops, even without a Shutdown.
    return m_valid && online::GetOnlineService().IsRunning();
}

bool SteamServices::HasUser() const {
    return online::GetOnlineService().HasUser();
}

const char* SteamServices::GetPersonaName() const {
    const online::OnlineService& service = online::GetOnlineService();
    return service.HasUser() ? service.GetPersonaName(service.GetUserId()) : "";
}

void SteamServices::OnGameServerCallback(int32_t callback, const void* data, uint32_t size, void* context) {
    // The context is the object Init registered. The flag true is what tells this event from the
    // client's event of the same id.
    static_cast<SteamServices*>(context)->HandleCallback(callback, true, data, size);
}

void SteamServices::OnCallback(int32_t callback, const void* data, uint32_t size, void* context) {
    static_cast<SteamServices*>(context)->HandleCallback(callback, false, data, size);
}

void SteamServices::HandleCallback(int32_t callback, bool gameServer, const void* data, uint32_t size) {
    if (gameServer) {
        switch (callback) {
            // m_serverLoggedOn follows the game server's own connection. The client's
            // kCallbackServersConnected goes to the second switch and changes nothing there.
            case online::kCallbackServersConnected: m_serverLoggedOn = true; break;
            case online::kCallbackServerConnectFailure:
            case online::kCallbackServersDisconnected: m_serverLoggedOn = false; break;
            case online::kCallbackP2PSessionRequest: OnP2PSessionRequest(data, size); break;
            default: break; // a kick, a failed connection: nothing to do
        }
        return;
    }
    switch (callback) {
        case online::kCallbackIpcFailure:
            // The service is gone: the game quits, once.
            if (!m_ipcFailureReported) {
                m_ipcFailureReported = true;
                PostQuit();
            }
            break;
        case online::kCallbackServiceShutdown: PostQuit(); break;
        case online::kCallbackLobbyChatUpdate: {
            online::LobbyChatUpdate update;
            // Notices about other lobbies are dropped. UpdatePlayerCount tests ownership itself,
            // so on a plain member's machine this writes nothing.
            if (ReadRecord(data, size, update) && update.lobby == m_currentLobby) UpdatePlayerCount();
            break;
        }
        case online::kCallbackGameLobbyJoinRequested: OnJoinRequested(data, size); break;
        default: break; // the statistics' and the persona's notices are not needed
    }
}

// Only members of this game's lobby get a session with its game server.
void SteamServices::OnP2PSessionRequest(const void* data, uint32_t size) {
    online::P2PSessionRequest request;
    // A record of the wrong size names no remote user, so there is nobody to accept or refuse and
    // it is dropped.
    if (!ReadRecord(data, size, request)) return;
    online::OnlineNetworking* networking = online::GetGameServerNetworking();
    if (networking == nullptr) return;
    // Without a current lobby the membership test is skipped and the request is refused like that
    // of a stranger.
    if (IsLobbyValid(m_currentLobby) && online::GetOnlineLobbies().IsMember(m_currentLobby, request.remoteId)) {
        networking->AcceptP2PSessionWithUser(request.remoteId);
        return;
    }
    ONLINE_LOG_WARNING("Refused a session request of %llu: not a member of the lobby",
                       static_cast<unsigned long long>(request.remoteId));
    networking->CloseP2PSessionWithUser(request.remoteId);
}

void SteamServices::OnJoinRequested(const void* data, uint32_t size) {
    online::GameLobbyJoinRequested request;
    if (!ReadRecord(data, size, request) || !IsUsable()) return;
    // Tested before m_invitedLobby is written, so an ignored invitation cannot replace the lobby
    // that a running state may be using.
    if (IsBusy()) {
        ONLINE_LOG_ERROR("Invite ignored because steam multiplayer statemachine already started");
        return;
    }
    m_invitedLobby = request.lobby;
    GotoState(kStateGameInvitation, 0.0f);
}

void SteamServices::WatchCall(uint64_t& slot, uint64_t call) {
    // The call waited for before is unregistered first, so its late result cannot reach this
    // object. Passing 0 as the new call therefore simply cancels the wait.
    if (slot != 0) online::UnregisterCallResult(slot);
    // Stored before registering, because OnCallResult finds the right handler by comparing the
    // call with the slots.
    slot = call;
    if (call != 0) online::RegisterCallResult(call, &OnCallResult, this);
}

void SteamServices::OnCallResult(uint64_t call, bool failed, const void* data, uint32_t size, void* context) {
    auto* self = static_cast<SteamServices*>(context);
    if (call == self->m_lobbyCreatedCall) {
        // The slot is cleared before the handler runs, so a handler that starts a new call through
        // WatchCall does not unregister the finished one. A result that matches neither slot is
        // ignored.
        self->m_lobbyCreatedCall = 0;
        self->OnLobbyCreated(failed, data, size);
    } else if (call == self->m_lobbyEnteredCall) {
        self->m_lobbyEnteredCall = 0;
        self->OnLobbyEntered(failed, data, size);
    }
}

// ---- lobbies -----------------------------------------------------------------------------------

bool SteamServices::IsLobbyValid(uint64_t lobby) const {
    return lobby != 0 && online::IsValidOnlineId(lobby);
}

bool SteamServices::OwnsCurrentLobby() const {
    // The user test keeps a missing user's id from being compared with the lobby's owner.
    if (!IsLobbyValid(m_currentLobby) || !HasUser()) return false;
    return online::GetOnlineLobbies().GetOwner(m_currentLobby) == online::GetOnlineService().GetUserId();
}

void SteamServices::LeaveLobby() {
    if (IsLobbyValid(m_currentLobby)) {
        online::OnlineLobbies& lobbies = online::GetOnlineLobbies();
        if (OwnsCurrentLobby()) {
            // An owner closes the lobby to joining and takes the game server out of it before
            // leaving, since ownership is what these writes are tied to. A plain member just
            // leaves.
            lobbies.SetJoinable(m_currentLobby, false);
            lobbies.SetGameServer(m_currentLobby, 0);
        }
        lobbies.LeaveLobby(m_currentLobby, online::GetOnlineService().GetUserId());
    }
    m_currentLobby = 0;
}

// The session settings as lobby data; game_length only for a mode with a
// limit setting.
void SteamServices::WriteSessionData() {
    online::OnlineLobbies& lobbies = online::GetOnlineLobbies();
    const uint64_t lobby = m_currentLobby;
    // sv_gameMode is written under two keys, gameMode and gameplay, because SearchSession can
    // filter on either one.
    lobbies.SetData(lobby, "gameMode", CvarText("sv_gameMode"));
    lobbies.SetData(lobby, "nextLevel", CvarText("sv_nextLevel"));
    lobbies.SetData(lobby, "gameplay", CvarText("sv_gameMode"));
    lobbies.SetData(lobby, "bots", CvarText("sv_numBots"));
    lobbies.SetData(lobby, "vehicle_class", CvarText("sv_vehicleClass"));
    Cvar* limit = g_gameLimitQuery != nullptr ? g_gameLimitQuery(CvarIntOr("sv_gameMode", 0)) : nullptr;
    if (limit != nullptr) lobbies.SetData(lobby, "game_length", limit->GetString());
}

void SteamServices::UpdateLobbyData() {
    if (!OwnsCurrentLobby()) return;
    WriteSessionData();
    // Tests ownership a second time, as it is also called alone when members come and go.
    UpdatePlayerCount();
}

void SteamServices::UpdatePlayerCount() {
    if (!OwnsCurrentLobby()) return;
    online::OnlineLobbies& lobbies = online::GetOnlineLobbies();
    // Enough for the largest 32-bit count: ten digits and the terminator.
    char count[16];
    std::snprintf(count, sizeof count, "%u", lobbies.GetMemberCount(m_currentLobby));
    lobbies.SetData(m_currentLobby, "curPlayers", count);
}

void SteamServices::SetGameStarted(bool started) {
    if (!OwnsCurrentLobby()) return;
    online::OnlineLobbies& lobbies = online::GetOnlineLobbies();
    // "1" is one of the texts IsLobbyFlagSet accepts, so searching games leave a started lobby out
    // of their results. Setting it back to "0" lists the lobby again and makes it joinable.
    lobbies.SetData(m_currentLobby, "gameStarted", started ? "1" : "0");
    lobbies.SetJoinable(m_currentLobby, !started);
}

// ---- hosting -----------------------------------------------------------------------------------

bool SteamServices::ServerStart(const char* level, bool ranked, const ScriptDict& properties) {
    // The refusals all come before the first setting is changed, so a refused call leaves the
    // session kind, the sv_* settings and the kept level as they were.
    if (!IsUsable()) return false;
    if (GetNetSession().IsHostOpen()) {
        ONLINE_LOG_ERROR("Multiplayer game already started");
        return false;
    }
    // A null level becomes an empty path and is refused just like an unknown one.
    const PathString found = level != nullptr ? FindLevelMap(level) : PathString();
    if (found.IsEmpty()) {
        ONLINE_LOG_ERROR("Level '%s' does not exist", level != nullptr ? level : "");
        return false;
    }
    if (IsBusy()) {
        ONLINE_LOG_ERROR("%s", kMachineBusy);
        return false;
    }
    // Ranked wins over invite_only: with both set the kind stays ranked and a warning is logged.
    // Without valid properties this line alone decides the kind and the settings keep their
    // values.
    m_sessionKind = ranked ? kOnlineSessionRanked : kOnlineSessionPublic;
    if (properties.IsValid()) {
        if (properties.GetBoolDef("invite_only", false)) {
            if (ranked)
                ONLINE_LOG_WARNING(
                    "It is impossible to invite friends into ranked match. flag 'invite_only' ignored");
            else
                m_sessionKind = kOnlineSessionInviteOnly;
        }
        const char* nextLevel = nullptr;
        if (properties.GetString("nextLevel", nextLevel) && nextLevel != nullptr) {
            if (Cvar* cvar = FindCvar("sv_nextLevel")) cvar->SetFromString(nextLevel);
        }
        int32_t value = 0;
        if (properties.GetInt("gameMode", value)) SetCvarInt("sv_gameMode", value);
        // Read after gameMode was stored, so gameMode is the default for gameplay. With gameMode 3
        // and no gameplay the setting stays 3; with gameMode 3 and gameplay 5 it ends as 5; a
        // result of 0 becomes 1.
        int32_t gameplay = CvarIntOr("sv_gameMode", 0);
        properties.GetInt("gameplay", gameplay);
        if (gameplay == 0) gameplay = 1;
        if (gameplay != CvarIntOr("sv_gameMode", 0)) SetCvarInt("sv_gameMode", gameplay);
        if (properties.GetInt("game_length", value)) {
            // The limit belongs to the final mode, so this must follow the gameplay step. Where
            // the mode has no limit setting, game_length is dropped.
            if (Cvar* limit = g_gameLimitQuery != nullptr ? g_gameLimitQuery(gameplay) : nullptr)
                limit->SetInt(value);
        }
        // Bots are on or off here, not counted: a setting of 3 with no bots property counts as on
        // and becomes kHostedBotCount, 8.
        const bool bots = properties.GetBoolDef("bots", CvarIntOr("sv_numBots", 0) != 0);
        SetCvarInt("sv_numBots", bots ? kHostedBotCount : 0);
        value = CvarIntOr("sv_vehicleClass", 0);
        properties.GetInt("vehicle_class", value);
        SetCvarInt("sv_vehicleClass", value);
    }
    // The level is kept in the object because found ends with this call, while the queued state
    // does its work in later updates.
    m_levelToHost = found.c_str();
    GotoState(kStateSessionCreateHost, 0.0f);
    return true;
}

// ---- searching and joining ---------------------------------------------------------------------

bool SteamServices::SearchSession(int32_t mode, bool ranked, bool notify, const ScriptDict* properties) {
    // One search at a time, as the results and the notify flag are shared. A second call changes
    // neither.
    if (m_searchPending) return false;
    online::OnlineLobbies& lobbies = online::GetOnlineLobbies();
    lobbies.SetListHandler(&SteamServices::OnLobbyList, this);
    m_searchPending = true;
    m_notify = notify;
    m_results.clear();
    // The same 0 or 1 comes back in GetSearchResult as gameType and ranked.
    lobbies.AddNumericalFilter("gameType", ranked ? 1 : 0);
    if (mode >= 0) lobbies.AddNumericalFilter("gameMode", mode);
    // -1 means no filter, so a gameplay of 0 given in the properties still filters.
    int32_t gameplay = -1;
    if (properties != nullptr && properties->IsValid() && properties->GetInt("gameplay", gameplay) &&
        gameplay >= 0)
        lobbies.AddNumericalFilter("gameplay", gameplay);
    lobbies.AddResultCountFilter(kLobbySearchCount);
    // The id is known only once the call returns, and OnLobbyList drops answers with another id.
    // The list must therefore arrive later, from RunFrame, not from inside the request.
    m_searchRequest = lobbies.RequestLobbyList();
    return true;
}

void SteamServices::OnLobbyList(uint64_t request, const std::vector<uint64_t>& lobbies, void* context) {
    auto* self = static_cast<SteamServices*>(context);
    // An answer to a request this layer no longer waits for (reset since).
    if (self == nullptr || !self->m_searchPending || request != self->m_searchRequest) return;
    self->ReceiveLobbyList(lobbies);
}

void SteamServices::ReceiveLobbyList(const std::vector<uint64_t>& lobbies) {
    const online::OnlineLobbies& store = online::GetOnlineLobbies();
    m_results.clear();
    // Cleared for an empty list as well, and before an event is posted, so a new search can start
    // from here on.
    m_searchPending = false;
    for (const uint64_t lobby : lobbies) {
        // Only lobbies with a game server to join whose game has not started.
        if (!online::IsValidOnlineId(store.GetGameServer(lobby)) || IsLobbyFlagSet(store.GetData(lobby, "gameStarted"))) continue;
        LobbySearchResult result;
        result.m_lobby = lobby;
        result.m_name = store.GetData(lobby, "name");
        if (result.m_name.empty()) {
            char fallback[32];
            // Uses the low 32 bits as a signed number: lobby 0x100000007 gives "Lobby 7", and low
            // halves from 0x80000000 up print as negative. The longest text, 17 characters, fits
            // the buffer.
            std::snprintf(fallback, sizeof fallback, "Lobby %d", int32_t(uint32_t(lobby & 0xFFFFFFFFu)));
            result.m_name = fallback;
        }
        if (result.m_name.size() > kLobbyNameLength) result.m_name.resize(kLobbyNameLength);
        m_results.push_back(std::move(result));
    }
    // An empty result is posted whatever m_notify says, so a quiet search still reports failure.
    // Found lobbies are announced only on request.
    if (Kernel* kernel = GetKernel()) {
        if (m_results.empty())
            kernel->Post(KernelEvent{kEventOnlineSession, kOnlineNothingFound, 0});
        else if (m_notify)
            kernel->Post(KernelEvent{kEventOnlineSession, kOnlineHosted, 0});
    }
}

ScriptDict SteamServices::GetSearchResult(lua_State* state) const {
    ScriptDict list(state);
    const online::OnlineLobbies& store = online::GetOnlineLobbies();
    int32_t i = 0;
    for (const LobbySearchResult& result : m_results) {
        ScriptDict entry(state);
        const uint64_t lobby = result.m_lobby;
        entry.SetString("name", result.m_name.c_str());
        // Read from the lobby now, while name was fixed when the list arrived. For an unnamed
        // lobby serverName is empty and name holds the "Lobby ..." text.
        entry.SetString("serverName", store.GetData(lobby, "name"));
        entry.SetInt("gameType", online::LobbyNumberOr0(store.GetData(lobby, "gameType")));
        entry.SetInt("ranked", online::LobbyNumberOr0(store.GetData(lobby, "gameType")));
        entry.SetInt("gameMode", online::LobbyNumberOr0(store.GetData(lobby, "gameMode")));
        entry.SetString("nextLevel", store.GetData(lobby, "nextLevel"));
        entry.SetInt("curPlayers", online::LobbyNumberOr0(store.GetData(lobby, "curPlayers")));
        entry.SetInt("maxPlayers", int32_t(store.GetMemberLimit(lobby)));
        // The index passed here starts at 0; the entry it makes first is script index 1.
        list.SetTableAt(i++, entry);
    }
    return list;
}

bool SteamServices::ConnectSession(int32_t index) {
    if (!IsUsable()) return false;
    if (IsBusy()) {
        ONLINE_LOG_ERROR("%s", kMachineBusy);
        return false;
    }
    if (index < 0 || size_t(index) >= m_results.size()) return false;
    // The index travels as the state's float parameter. Floats hold whole numbers exactly up to
    // 16777216, far above the ten results a search asks for.
    GotoState(kStateSessionCreateClient, float(index));
    return true;
}

bool SteamServices::SearchAndConnectSession(bool ranked, int32_t mode) {
    if (!IsUsable()) return false;
    if (IsBusy()) {
        ONLINE_LOG_ERROR("%s", kMachineBusy);
        return false;
    }
    // Sent before the state is queued, so a search that is already pending leaves the machine
    // idle. With notify false no found event reaches the UI while the join goes on.
    if (!SearchSession(mode, ranked, false, nullptr)) return false;
    // The join waits for the list and takes its first lobby.
    GotoState(kStateSessionCreateClient, 0.0f);
    return true;
}

bool SteamServices::InviteFriends() {
    // The stand-in has no overlay dialog to open for the current lobby.
    return IsUsable();
}

bool SteamServices::UnlockAchievement(const char* name) {
    if (!IsUsable() || !online::GetOnlineUserStats().SetAchievement(name)) return false;
    // Raised before the attempt, so a failed write leaves it set for Update.
    m_storeStats = true;
    // The local store is at hand: store now; Update retries a failed write.
    if (online::GetOnlineUserStats().StoreStats()) m_storeStats = false;
    return true;
}

bool SteamServices::IndicateAchievementProgress(const char* name, int32_t current, int32_t maximum) {
    if (!IsUsable()) return false;
    return online::GetOnlineUserStats().IndicateAchievementProgress(name, uint32_t(current),
                                                                    uint32_t(maximum));
}

// ---- the frame ---------------------------------------------------------------------------------

void SteamServices::Update() {
    // The game server's callbacks first, as the client's run in the window pump.
    online::RunGameServerCallbacks();
    // List answers come in before the machine runs, so a join waiting for its search can see the
    // results in the same frame.
    online::GetOnlineLobbies().RunFrame();
    // Runs ahead of the usable test, so queued states keep going when the user is gone or the
    // service has stopped.
    m_machine.Update();
    if (!IsUsable()) return;
    // While the overlay shows over a game without a network session, the
    // game falls into the pause menu.
    if (IsOverlayActive() && !GetNetSession().IsHostOpen()) CheckAutoPause(true);
    online::OnlineUserStats& stats = online::GetOnlineUserStats();
    // A refused request ends the frame's work here, and the next frame asks again.
    if (!stats.HasStats() && !stats.RequestCurrentStats()) return;
    if (m_storeStats && stats.StoreStats()) m_storeStats = false;
}

// Validity, the registered callbacks and the network system handed in are kept, so no new Init is
// needed. The lobby and game server ids are only forgotten: neither LeaveLobby nor StopGameServer
// is called, so a live session should be ended by Shutdown first.
void SteamServices::Reset() {
    WatchCall(m_lobbyCreatedCall, 0);
    WatchCall(m_lobbyEnteredCall, 0);
    m_machine.Clear();
    m_stateParameter = 0.0f;
    m_currentLobby = 0;
    m_invitedLobby = 0;
    m_gameServerId = 0;
    m_serverStarted = false;
    m_serverLoggedOn = false;
    m_closingForInvitation = false;
    m_ipcFailureReported = false;
    m_timer = 0.0f;
    m_levelToHost.Clear();
    m_results.clear();
    m_searchRequest = 0;
    // With nothing pending, OnLobbyList ignores an answer to a search sent before the reset.
    m_searchPending = false;
    m_notify = true;
    m_sessionKind = kOnlineSessionPublic;
    m_matchmaking = kMatchmakingLan;
    m_storeStats = false;
}

SteamServices& GetSteamServices() {
    // Built on the first call and destroyed at program exit, where the destructor still calls into
    // the online service for registrations that remain.
    static SteamServices services;
    return services;
}

} // namespace kyv::ai
