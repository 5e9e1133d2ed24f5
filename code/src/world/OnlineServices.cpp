// The game's online-service layer over the local stand-in (see
// OnlineServices.h).
#include "world/OnlineServices.h"

#include <cstdio>
#include <strings.h>

#include "core/Kernel.h"
#include "core/Log.h"
#include "platform/online/OnlineAchievements.h"
#include "platform/online/OnlineLobbies.h"
#include "platform/online/OnlineNetworking.h"
#include "platform/online/OnlineService.h"
#include "world/LevelCommands.h"
#include "world/NetSession.h"

// Checks hosting requests, finds and joins lobbies, and sets achievements for the signed-in user.
// SearchSession registers a handler and sends a filtered request; Update runs the lobby layer,
// whose answer comes through OnLobbyList to ReceiveLobbyList, which rebuilds m_results, may post
// an event and may join the first result. GetSearchResult and ConnectSession work from those same
// results, so an index holds only until the next search or Reset. Achievements take a separate
// path: a store that fails leaves m_storeStats set for Update.
#define ONLINE_LOG_ERROR(...) ::kyv::LogPrint("SteamServices", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)
#define ONLINE_LOG_WARNING(...) ::kyv::LogPrint("SteamServices", __LINE__, ::kyv::LOG_WARNING, __VA_ARGS__)

namespace kyv::ai {

namespace {

// Shared by the three calls that refuse while a search-and-join waits: ServerStart, ConnectSession
// and SearchAndConnectSession.
constexpr char kMachineBusy[] = "Steam multiplayer statemachine already started";

// A lobby flag that reads as set: "1", "true" or "yes" in any case.
bool IsLobbyFlagSet(const char* text) {
    // Apart from case the whole text must match: "TRUE" counts as set, "01" and "on" do not.
    return strcasecmp(text, "1") == 0 || strcasecmp(text, "true") == 0 || strcasecmp(text, "yes") == 0;
}

} // namespace

bool SteamServices::IsInitialised() const {
    return online::GetOnlineService().IsRunning();
}

bool SteamServices::HasUser() const {
    return online::GetOnlineService().HasUser();
}

bool SteamServices::ServerStart(const char* level, bool ranked, const ScriptDict& properties) {
    if (!IsUsable()) return false;
    if (GetNetSession().IsHostOpen()) {
        ONLINE_LOG_ERROR("Multiplayer game already started");
        return false;
    }
    if (level == nullptr || FindLevelMap(level).IsEmpty()) {
        ONLINE_LOG_ERROR("Level '%s' does not exist", level != nullptr ? level : "");
        return false;
    }
    if (IsBusy()) {
        ONLINE_LOG_ERROR("%s", kMachineBusy);
        return false;
    }
    // Set only once the checks above have passed, so a refused call leaves the earlier kind in
    // place.
    m_sessionKind = ranked ? kOnlineSessionRanked : kOnlineSessionPublic;
    if (properties.IsValid() && properties.GetBoolDef("invite_only", false)) {
        if (ranked)
            ONLINE_LOG_WARNING(
                "It is impossible to invite friends into ranked match. flag 'invite_only' ignored");
        else
            m_sessionKind = kOnlineSessionInviteOnly;
    }
    // Creating the lobby and hosting the game are the network system's.
    ONLINE_LOG_ERROR("Cannot startup server due to network error!");
    return false;
}

bool SteamServices::SearchSession(int32_t mode, bool ranked, bool notify, const ScriptDict* properties) {
    // One search at a time: m_searchRequest holds a single id, and a second request would
    // overwrite the one being waited for.
    if (m_searchPending) return false;
    online::OnlineLobbies& lobbies = online::GetOnlineLobbies();
    lobbies.SetListHandler(&SteamServices::OnLobbyList, this);
    m_searchPending = true;
    m_notify = notify;
    // The old results go at once, so until the list arrives every index is out of range for Join.
    m_results.clear();
    lobbies.AddNumericalFilter("gameType", ranked ? 1 : 0);
    // A negative mode adds no filter: -1 finds lobbies of any mode, while 0 finds only those of
    // mode 0. The gameplay filter below follows the same rule.
    if (mode >= 0) lobbies.AddNumericalFilter("gameMode", mode);
    int32_t gameplay = -1;
    if (properties != nullptr && properties->IsValid() && properties->GetInt("gameplay", gameplay) &&
        gameplay >= 0)
        lobbies.AddNumericalFilter("gameplay", gameplay);
    lobbies.AddResultCountFilter(kLobbySearchCount);
    m_searchRequest = lobbies.RequestLobbyList();
    return true;
}

// Static because the lobby layer takes a plain function; context is the object that SearchSession
// registered with it.
void SteamServices::OnLobbyList(uint64_t request, const std::vector<uint64_t>& lobbies, void* context) {
    auto* self = static_cast<SteamServices*>(context);
    // An answer to a request this layer no longer waits for (reset since).
    if (self == nullptr || !self->m_searchPending || request != self->m_searchRequest) return;
    self->ReceiveLobbyList(lobbies);
}

void SteamServices::ReceiveLobbyList(const std::vector<uint64_t>& lobbies) {
    const online::OnlineLobbies& store = online::GetOnlineLobbies();
    m_results.clear();
    // Cleared before the event is posted or a join begins, so whoever reacts finds no search
    // pending.
    m_searchPending = false;
    for (const uint64_t lobby : lobbies) {
        // Only lobbies with a game server to join whose game has not started.
        if (store.GetGameServer(lobby) == 0 || IsLobbyFlagSet(store.GetData(lobby, "gameStarted"))) continue;
        LobbySearchResult result;
        result.m_lobby = lobby;
        result.m_name = store.GetData(lobby, "name");
        if (result.m_name.empty()) {
            char fallback[32];
            // Uses the low 32 bits of the id as a signed number: 0x100000005 gives "Lobby 5", and
            // low bits of 0xFFFFFFFF give "Lobby -1". The longest such text has 17 characters and
            // fits the buffer.
            std::snprintf(fallback, sizeof fallback, "Lobby %d", int32_t(uint32_t(lobby & 0xFFFFFFFFu)));
            result.m_name = fallback;
        }
        if (result.m_name.size() > kLobbyNameLength) result.m_name.resize(kLobbyNameLength);
        m_results.push_back(std::move(result));
    }
    // An empty result is posted whatever m_notify says, so a search-and-join, which asks for no
    // notice, still reports that nothing was found.
    if (Kernel* kernel = GetKernel()) {
        if (m_results.empty())
            kernel->Post(KernelEvent{kEventLobbySearchDone, 1, 0});
        else if (m_notify)
            kernel->Post(KernelEvent{kEventLobbySearchDone, 0, 0});
    }
    if (m_joinAfterSearch) {
        // Cleared whether or not a lobby was found, and before Join, so IsBusy is already false
        // while the joiner runs.
        m_joinAfterSearch = false;
        // Nothing found: the join ends without joining.
        if (!m_results.empty()) Join(0);
    }
}

// Only the id and the name come from the saved results; the other values are read from the lobby
// store now and may have changed since the search. "name" can differ from "serverName" because it
// may be cut or be the "Lobby %d" fallback.
ScriptDict SteamServices::GetSearchResult(lua_State* state) const {
    ScriptDict list(state);
    const online::OnlineLobbies& store = online::GetOnlineLobbies();
    int32_t i = 0;
    for (const LobbySearchResult& result : m_results) {
        ScriptDict entry(state);
        const uint64_t lobby = result.m_lobby;
        entry.SetString("name", result.m_name.c_str());
        entry.SetString("serverName", store.GetData(lobby, "name"));
        entry.SetInt("gameType", online::LobbyNumberOr0(store.GetData(lobby, "gameType")));
        // The same lobby key as gameType, since SearchSession filters on it with 1 for ranked and
        // 0 for unranked.
        entry.SetInt("ranked", online::LobbyNumberOr0(store.GetData(lobby, "gameType")));
        entry.SetInt("gameMode", online::LobbyNumberOr0(store.GetData(lobby, "gameMode")));
        entry.SetString("nextLevel", store.GetData(lobby, "nextLevel"));
        entry.SetInt("curPlayers", online::LobbyNumberOr0(store.GetData(lobby, "curPlayers")));
        entry.SetInt("maxPlayers", int32_t(store.GetMemberLimit(lobby)));
        list.SetTableAt(i++, entry);
    }
    return list;
}

bool SteamServices::Join(int32_t index) {
    if (index < 0 || size_t(index) >= m_results.size()) return false;
    // A missing joiner and one that returns false end alike, with the error logged and false
    // returned.
    if (m_joiner != nullptr && m_joiner(m_results[size_t(index)].m_lobby, index, m_joinerContext))
        return true;
    ONLINE_LOG_ERROR("Cannot join game session due to network error!");
    return false;
}

bool SteamServices::ConnectSession(int32_t index) {
    if (!IsUsable()) return false;
    if (IsBusy()) {
        ONLINE_LOG_ERROR("%s", kMachineBusy);
        return false;
    }
    if (index < 0 || size_t(index) >= m_results.size()) return false;
    return Join(index);
}

bool SteamServices::SearchAndConnectSession(bool ranked, int32_t mode) {
    if (!IsUsable()) return false;
    if (IsBusy()) {
        ONLINE_LOG_ERROR("%s", kMachineBusy);
        return false;
    }
    if (!SearchSession(mode, ranked, false, nullptr)) return false;
    // Set only after the search was accepted. If a plain search is already pending, SearchSession
    // refuses and that search does not turn into a join.
    m_joinAfterSearch = true;
    return true;
}

bool SteamServices::InviteFriends() {
    return IsUsable();
}

bool SteamServices::UnlockAchievement(const char* name) {
    if (!IsUsable() || !online::GetOnlineUserStats().SetAchievement(name)) return false;
    m_storeStats = true;
    // The local store is at hand: store now; Update retries a failed write.
    if (online::GetOnlineUserStats().StoreStats()) m_storeStats = false;
    // True tells that the achievement was set, even when the store just failed and is left to
    // Update.
    return true;
}

bool SteamServices::IndicateAchievementProgress(const char* name, int32_t current, int32_t maximum) {
    if (!IsUsable()) return false;
    return online::GetOnlineUserStats().IndicateAchievementProgress(name, uint32_t(current),
                                                                    uint32_t(maximum));
}

void SteamServices::Update() {
    // The game server's callbacks first, as the client's run in the window pump.
    online::RunGameServerCallbacks();
    // Runs before the usable test, so a pending search can still get its answer after the user has
    // signed out.
    online::GetOnlineLobbies().RunFrame();
    if (!IsUsable()) return;
    online::OnlineUserStats& stats = online::GetOnlineUserStats();
    // Without statistics they are requested here; a refused request ends this frame's work and is
    // tried again on the next call.
    if (!stats.HasStats() && !stats.RequestCurrentStats()) return;
    if (m_storeStats && stats.StoreStats()) m_storeStats = false;
}

void SteamServices::OnNetworkClosed() {}

void SteamServices::SetGameStarted(bool started) {
    (void)started;
}

void SteamServices::SetJoiner(OnlineJoinFn joiner, void* context) {
    m_joiner = joiner;
    m_joinerContext = context;
}

// A list still on its way is ignored afterwards, because OnLobbyList finds no search pending. A
// store waiting to be retried is dropped, while the installed joiner and its context stay.
void SteamServices::Reset() {
    m_results.clear();
    m_searchRequest = 0;
    m_searchPending = false;
    m_notify = true;
    m_joinAfterSearch = false;
    m_sessionKind = kOnlineSessionPublic;
    m_matchmaking = kMatchmakingLan;
    m_storeStats = false;
}

SteamServices& GetSteamServices() {
    // Built on the first call and shared by all callers, so search state and results are common to
    // the whole program.
    static SteamServices services;
    return services;
}

} // namespace kyv::ai
