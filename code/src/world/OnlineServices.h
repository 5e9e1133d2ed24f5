#pragma once
// The game's online-service layer (SteamServices): hosting and finding
// lobbies, joining one, inviting friends and the user's achievements, over
// the local stand-in of platform/online (the signed-in user, its lobbies and
// its statistics file).
//
// The layer is usable while the stand-in runs with a signed-in user. A lobby
// search is asynchronous: SearchSession sends it and answers at once; the
// list arrives with a later Update (the application calls Update once a
// frame), which fills the results and posts kEventLobbySearchDone. Hosting
// and joining need the network system, which this program does not have:
// ServerStart ends after its checks with "Cannot startup server due to
// network error!" and false, and a join is handed to the installed joiner
// (none by default: the join answers false).
//
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "script/ScriptDict.h"

namespace kyv::ai {

// Kind of the session this game hosts.
constexpr int32_t kOnlineSessionPublic = 0;
constexpr int32_t kOnlineSessionRanked = 1;
constexpr int32_t kOnlineSessionInviteOnly = 2;

// Matchmaking kinds of an open network session.
constexpr int32_t kMatchmakingLan = 0;
constexpr int32_t kMatchmakingXLive = 1;
constexpr int32_t kMatchmakingOnline = 3;

// Posted when a search's list arrived: param 1 when nothing was found, 0
// when something was and the search asked to be told.
constexpr int32_t kEventLobbySearchDone = 50041;

// The most lobbies a search asks for.
constexpr uint32_t kLobbySearchCount = 10;
// A result's name is cut to this many characters.
constexpr uint32_t kLobbyNameLength = 67;

struct LobbySearchResult {
    uint64_t m_lobby = 0;
    std::string m_name;
};

// Starts joining the lobby found at index of the results; true when the
// join was started.
using OnlineJoinFn = bool (*)(uint64_t lobby, int32_t index, void* context);

class SteamServices {
public:
    // The stand-in runs; and with a signed-in user.
    bool IsInitialised() const;
    bool HasUser() const;
    bool IsUsable() const { return IsInitialised() && HasUser(); }

    // Refuses (false, logged) without a usable service, with a network game
    // open ("Multiplayer game already started"), for a level that does not
    // exist ("Level '%s' does not exist") and while a join is under way
    // ("Steam multiplayer statemachine already started"); sets the session
    // kind from ranked and the properties' invite_only; then fails to host.
    bool ServerStart(const char* level, bool ranked, const ScriptDict& properties);
    // False while a search is pending; else asks for at most
    // kLobbySearchCount lobbies with gameType = ranked, gameMode = mode (when
    // 0 or more) and gameplay = the properties' gameplay (when 0 or more).
    // notify: post kEventLobbySearchDone with 0 when lobbies were found.
    bool SearchSession(int32_t mode, bool ranked, bool notify, const ScriptDict* properties);
    // A new array (first element at script index 1) of tables: name,
    // serverName, gameType, ranked, gameMode, nextLevel, curPlayers,
    // maxPlayers. Lobbies gone since the search read as empty.
    ScriptDict GetSearchResult(lua_State* state) const;
    // Joins the result at the 0-based index; false without a usable
    // service, while a join is under way (logged), for an index outside the
    // results, or when the join cannot start.
    bool ConnectSession(int32_t index);
    // Searches (no notice) and joins the first lobby found.
    bool SearchAndConnectSession(bool ranked, int32_t mode);
    // True with a usable service; no dialog exists to open.
    bool InviteFriends();
    // Sets the achievement and stores the statistics; false without a usable
    // service, before the statistics were received, or for a bad name.
    bool UnlockAchievement(const char* name);
    // Shows the progress of an achievement not yet unlocked; never unlocks.
    bool IndicateAchievementProgress(const char* name, int32_t current, int32_t maximum);

    // Per frame: answers the stand-in's lobby requests, receives the
    // statistics once per user and retries a store that failed.
    void Update();

    // The network session closed: the online session is left.
    void OnNetworkClosed();
    // An online server's game started (true) or is back in the lobby.
    void SetGameStarted(bool started);

    int32_t GetSessionKind() const { return m_sessionKind; }
    bool IsSearchPending() const { return m_searchPending; }
    // A search-and-join waits for its list.
    bool IsBusy() const { return m_joinAfterSearch; }
    const std::vector<LobbySearchResult>& GetResults() const { return m_results; }

    // The matchmaking kind of the open network session (set by whoever
    // opens one; kMatchmakingLan otherwise).
    void SetSessionMatchmaking(int32_t kind) { m_matchmaking = kind; }
    int32_t GetSessionMatchmaking() const { return m_matchmaking; }

    // The network system's join (tests install a recording one); null: no
    // join can start.
    void SetJoiner(OnlineJoinFn joiner, void* context);

    // Back to the start state (no search, no results, public kind).
    void Reset();

private:
    static void OnLobbyList(uint64_t request, const std::vector<uint64_t>& lobbies, void* context);
    void ReceiveLobbyList(const std::vector<uint64_t>& lobbies);
    bool Join(int32_t index);

    std::vector<LobbySearchResult> m_results;
    uint64_t m_searchRequest = 0;
    bool m_searchPending = false;
    bool m_notify = true;
    bool m_joinAfterSearch = false;
    int32_t m_sessionKind = kOnlineSessionPublic;
    int32_t m_matchmaking = kMatchmakingLan;
    bool m_storeStats = false;
    OnlineJoinFn m_joiner = nullptr;
    void* m_joinerContext = nullptr;
};

// The program's online layer.
SteamServices& GetSteamServices();

} // namespace kyv::ai
