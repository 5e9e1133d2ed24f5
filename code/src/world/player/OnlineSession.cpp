// The online session machine of the online layer (see OnlineServices.h):
// hosting, joining, an accepted invitation, the running session and its
// end, and the lobby and game server these states drive.
#include <cstring>

#include "core/CommandBuffer.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/StringUtils.h"
#include "core/Timer.h"
#include "net/NetworkSystem.h"
#include "platform/online/OnlineLobbies.h"
#include "platform/online/OnlineNetworking.h"
#include "platform/online/OnlineService.h"
#include "script/ScriptServer.h"
#include "world/game/GameLogic.h"
#include "world/player/LevelCommands.h"
#include "world/player/OnlineServices.h"
#include "world/player/OnlineServicesLog.h"

namespace kyv::ai {

namespace {

constexpr char kMainMenuLevel[] = "mainmenu";
constexpr uint16_t kDefaultGamePort = 18263;

// When set, this query replaces the game logic as the source of the level name.
CurrentLevelQuery g_currentLevelQuery = nullptr;

// May return null when the query does, while having no game logic gives an empty string;
// IsOnMainMenu takes both as "not on the menu".
const char* CurrentLevelName() {
    if (g_currentLevelQuery != nullptr) return g_currentLevelQuery();
    const GameLogic* logic = GetGameLogic();
    return logic != nullptr ? logic->GetLevelName() : "";
}

bool IsOnMainMenu() {
    const char* level = CurrentLevelName();
    return level != nullptr && StrIEqual(level, kMainMenuLevel);
}

// UI.ShowConnectByInvitationMsg(), when the UI has it.
void ShowConnectByInvitation() {
    // A stopped script server, an absent UI table or an absent method each end this quietly, since
    // the message is optional to the join itself.
    ScriptServer& server = GetScriptServer();
    if (!server.IsStarted()) return;
    ScriptDict ui;
    if (!server.GetGlobals().GetTable("UI", ui)) return;
    if (ui.BeginMethodCall("ShowConnectByInvitationMsg")) ui.EndCall();
}

// The cvar is checked as a 32-bit value before it is narrowed: 70000 would otherwise wrap to port
// 4464. Zero, negative and too large values give kDefaultGamePort.
uint16_t GamePort() {
    const int32_t port = CvarIntOr("net_gamePort", kDefaultGamePort);
    return port > 0 && port <= 0xFFFF ? uint16_t(port) : kDefaultGamePort;
}

} // namespace

// Passing null hands the level name back to the game logic.
void SetCurrentLevelQuery(CurrentLevelQuery query) {
    g_currentLevelQuery = query;
}

// Pairs each state id with its handler. The search and finish ids share StateFail, so entering
// either one ends at once with a failed result.
const SteamServices::Machine::Record SteamServices::kStates[kStateCount] = {
    {kStateGameInvitation, &SteamServices::StateGameInvitation},
    {kStateSessionCreateHost, &SteamServices::StateCreateHost},
    {kStateSessionCreateClient, &SteamServices::StateCreateClient},
    {kStateSessionSearch, &SteamServices::StateFail},
    {kStateSessionPreGame, &SteamServices::StatePreGame},
    {kStateSessionFinish, &SteamServices::StateFail},
    {kStateSessionDelete, &SteamServices::StateDelete},
};

// A network system set in m_net takes precedence over the global one. The result can be null,
// which the states check before using it.
kyvNet::NetworkSystem* SteamServices::NetSystem() const {
    return m_net != nullptr ? m_net : kyvNet::GetNetworkSystem();
}

// Clearing first means a new state replaces whatever was running or queued. The parameter's
// meaning depends on the target: StateCreateClient reads it as an index into m_results, negative
// for the invited lobby, and StateDelete as the seconds left to wait.
void SteamServices::GotoState(int32_t id, float parameter) {
    m_machine.Clear();
    m_stateParameter = parameter;
    m_machine.GotoState(id, 0.0f);
}

// Takes the first entry that has a state; the walk goes on over the others, so the id == 0 test
// keeps them from replacing it. Zero means no state.
int32_t SteamServices::GetCurrentStateId() const {
    int32_t id = 0;
    m_machine.ForEachEntry([&id](const Machine::Entry& entry, bool) {
        if (id == 0 && entry.state != nullptr) id = entry.state->id;
    });
    return id;
}

void SteamServices::PostSessionEvent(int32_t result) const {
    if (Kernel* kernel = GetKernel()) kernel->Post(KernelEvent{kEventOnlineSession, result, 0});
}

// m_serverStarted guards the pair of calls, so this may run on a client or a second time without
// effect. The log-off comes first, while the game server still exists.
void SteamServices::StopGameServer() {
    if (!m_serverStarted) return;
    online::GameServerLogOff();
    online::GameServerShutdown();
    m_serverStarted = false;
    m_serverLoggedOn = false;
}

// Ends the lobby, the game server and the state machine together. StateDelete calls this from
// inside the machine, so nothing queued before the call survives it.
void SteamServices::LeaveSession() {
    LeaveLobby();
    StopGameServer();
    m_gameServerId = 0;
    m_machine.Clear();
}

void SteamServices::OnNetworkClosed() {
    m_matchmaking = kMatchmakingLan;
    // The flag is up only around the Close call in StateGameInvitation. Going to the delete state
    // here would clear the machine and drop the invitation that is being carried out.
    if (m_closingForInvitation) {
        // An invitation closes the session to join another: the old lobby and
        // game server go now, the invitation goes on.
        LeaveLobby();
        StopGameServer();
        m_gameServerId = 0;
        return;
    }
    // A host keeps its lobby and game server for kHostLeaveDelay before StateDelete takes them
    // down; a client has no delay. m_serverStarted still tells the two apart here because
    // StopGameServer has not run yet.
    GotoState(kStateSessionDelete, m_serverStarted ? kHostLeaveDelay : 0.0f);
}

// ---- call results ------------------------------------------------------------------------------

void SteamServices::OnLobbyCreated(bool failed, const void* data, uint32_t size) {
    online::LobbyCreated created;
    // The size must match exactly, as the bytes are copied into the struct below. A failure is
    // just logged: StateCreateHost learns of it by finding no valid m_currentLobby.
    if (failed || data == nullptr || size != sizeof created) {
        ONLINE_LOG_ERROR("Failed to create lobby. errCode = %d", online::kResultFail);
        return;
    }
    std::memcpy(&created, data, sizeof created);
    if (created.result != online::kResultOk) {
        ONLINE_LOG_ERROR("Failed to create lobby. errCode = %d", created.result);
        return;
    }
    m_currentLobby = created.lobby;
    online::GetOnlineLobbies().SetData(m_currentLobby, "name", GetPersonaName());
    // Ranked sessions are marked "1"; every other kind gets "0".
    online::GetOnlineLobbies().SetData(m_currentLobby, "gameType",
                                       m_sessionKind == kOnlineSessionRanked ? "1" : "0");
    WriteSessionData();
    UpdatePlayerCount();
}

void SteamServices::OnLobbyEntered(bool failed, const void* data, uint32_t size) {
    online::LobbyEnter entered;
    if (failed || data == nullptr || size != sizeof entered) {
        ONLINE_LOG_ERROR("Failed to enter lobby. errCode = %d", int32_t(online::kLobbyEnterError));
        return;
    }
    std::memcpy(&entered, data, sizeof entered);
    if (entered.response != online::kLobbyEnterSuccess) {
        ONLINE_LOG_ERROR("Failed to enter lobby. errCode = %d", int32_t(entered.response));
        return;
    }
    // Set on success alone, so that StateCreateClient can tell a refused entry by testing
    // m_currentLobby.
    m_currentLobby = entered.lobby;
}

// ---- states ------------------------------------------------------------------------------------

int32_t SteamServices::StateFail(int32_t&) {
    return kStateResultFailed;
}

// Holds the running session: it waits until another GotoState or LeaveSession clears it.
int32_t SteamServices::StatePreGame(int32_t&) {
    return kStateResultWait;
}

// The delete state, entered without delay, takes down whatever the host had set up so far, be it
// the lobby alone or the game server too. Done is returned because GotoState has already chosen
// what follows.
int32_t SteamServices::FailHost() {
    PostSessionEvent(kOnlineHostFailed);
    GotoState(kStateSessionDelete, 0.0f);
    return kStateResultDone;
}

// The joining counterpart of FailHost, with its own event; the cleanup is the same.
int32_t SteamServices::FailJoin() {
    PostSessionEvent(kOnlineJoinFailed);
    GotoState(kStateSessionDelete, 0.0f);
    return kStateResultDone;
}

// Runs again with the stored stage until it returns something other than a wait. The lobby comes
// first, then the game server, its log-on and finally the network, since each step needs the one
// before; a failure at any of the later stages goes through FailHost.
int32_t SteamServices::StateCreateHost(int32_t& stage) {
    enum : int32_t { kCreate, kStartServer, kLogOn, kOpen };
    switch (stage) {
        case kCreate: {
            LeaveLobby();
            // The stand-in makes the lobby at once; its result arrives as
            // the service's would, at the next client pump.
            const online::LobbyType type = m_sessionKind == kOnlineSessionInviteOnly ? online::LobbyType::Private
                                                                                      : online::LobbyType::Public;
            // Eight members when the cvar is absent; zero or a negative value becomes 1, so the
            // cast to unsigned cannot turn -1 into a huge limit.
            const int32_t members = CvarIntOr("sv_maxPlayers", 8);
            online::LobbyCreated created;
            created.lobby = online::GetOnlineLobbies().CreateLobby(online::GetOnlineService().GetUserId(),
                                                                   uint32_t(members > 0 ? members : 1), type);
            created.result = created.lobby != 0 ? online::kResultOk : online::kResultFail;
            const uint64_t call = online::NewCallHandle();
            // The handle is watched before its result is posted, so the result finds its receiver.
            WatchCall(m_lobbyCreatedCall, call);
            online::PostCallResult(call, false, &created, sizeof created);
            return StateContinueAt(kStartServer);
        }
        case kStartServer:
            // A nonzero handle means the result is still due; testing the lobby earlier would
            // report a failure too soon.
            if (m_lobbyCreatedCall != 0) return kStateResultWait;
            if (!IsLobbyValid(m_currentLobby)) return FailHost();
            // Reset before the start, so that a log-on left from an earlier server cannot pass for
            // this one's.
            m_serverLoggedOn = false;
            if (!online::GameServerInit(0, GamePort(), kGameServerQueryPort, kGameServerVersion)) {
                ONLINE_LOG_ERROR("SteamGameServer_Init() call failed");
                return FailHost();
            }
            // The service's own log-on follows the start.
            online::GameServerLogOn();
            // Set only after a successful start: from here on, FailHost leads to a shutdown of the
            // server as well.
            m_serverStarted = true;
            m_timer = GetFrameTimeStamp();
            return StateContinueAt(kLogOn);
        case kLogOn:
            if (!m_serverLoggedOn) {
                if (GetFrameTimeStamp() - m_timer > kGameServerLogOnTimeout) {
                    ONLINE_LOG_ERROR("Failed call SteamGameServer_Init() by timeout");
                    return FailHost();
                }
                return kStateResultWait;
            }
            // Publishes the server's id in the lobby, where a joining client's StateCreateClient
            // reads it to know whom to connect to. It waits for the log-on and then opens the
            // network in the same run.
            online::GetOnlineLobbies().SetGameServer(m_currentLobby, online::GameServerId());
            [[fallthrough]];
        case kOpen: {
            kyvNet::NetworkSystem* net = NetSystem();
            // A network that is already active is kept as it is; OpenServer is tried only for an
            // inactive one.
            if (net == nullptr || (!net->IsActive() && !net->OpenServer(kyvNet::kKindOnline))) {
                ONLINE_LOG_ERROR("Cannot startup server due to network error!");
                return FailHost();
            }
            m_matchmaking = kMatchmakingOnline;
            SetCurrentLevelName(m_levelToHost.c_str(), true, false);
            PostSessionEvent(kOnlineHosted);
            GotoState(kStateSessionPreGame, 0.0f);
            return kStateResultDone;
        }
        default: return kStateResultFailed;
    }
}

// Joins a lobby, waits for the call result, then connects to the game server named in the lobby.
// The parameter picks the lobby: 2 means m_results[2], -1 the invited one.
int32_t SteamServices::StateCreateClient(int32_t& stage) {
    enum : int32_t { kJoin, kConnect };
    switch (stage) {
        case kJoin: {
            // The index below refers to m_results, so a search still running has to finish first.
            if (m_searchPending) return kStateResultWait;
            LeaveLobby();
            uint64_t lobby = 0;
            const int32_t index = int32_t(m_stateParameter);
            if (index < 0) {
                lobby = m_invitedLobby;
                // Taken once: clearing it keeps a later run from using the same invitation again.
                m_invitedLobby = 0;
            } else if (size_t(index) >= m_results.size()) {
                return kStateResultDone; // nothing to join
            } else {
                lobby = m_results[size_t(index)].m_lobby;
            }
            online::OnlineLobbies& lobbies = online::GetOnlineLobbies();
            online::LobbyEnter entered;
            entered.lobby = lobby;
            // JoinLobby is tried once, and the tests after it just find the reason for a refusal.
            // Their order matters: a full lobby that is also not joinable reports NotAllowed,
            // while a joinable one with 8 of 8 members reports Full.
            if (!lobbies.IsValid(lobby))
                entered.response = online::kLobbyEnterDoesntExist;
            else if (lobbies.JoinLobby(lobby, online::GetOnlineService().GetUserId()))
                entered.response = online::kLobbyEnterSuccess;
            else if (!lobbies.IsJoinable(lobby))
                entered.response = online::kLobbyEnterNotAllowed;
            else if (lobbies.GetMemberCount(lobby) >= lobbies.GetMemberLimit(lobby))
                entered.response = online::kLobbyEnterFull;
            else
                entered.response = online::kLobbyEnterError;
            const uint64_t call = online::NewCallHandle();
            WatchCall(m_lobbyEnteredCall, call);
            online::PostCallResult(call, false, &entered, sizeof entered);
            return StateContinueAt(kConnect);
        }
        case kConnect: {
            if (m_lobbyEnteredCall != 0) return kStateResultWait;
            if (!IsLobbyValid(m_currentLobby)) return FailJoin();
            // A lobby whose host has not published a server yet yields no valid id, and the join
            // fails below without a connection attempt.
            m_gameServerId = online::GetOnlineLobbies().GetGameServer(m_currentLobby);
            kyvNet::NetworkSystem* net = NetSystem();
            if (!online::IsValidOnlineId(m_gameServerId) || net == nullptr ||
                !net->Connect(kyvNet::kKindOnline, 0, m_gameServerId))
                return FailJoin();
            m_matchmaking = kMatchmakingOnline;
            GotoState(kStateSessionPreGame, 0.0f);
            return kStateResultDone;
        }
        default: return kStateResultFailed;
    }
}

// Closes a running session where needed, brings the game to the main menu and then hands over to
// StateCreateClient. The invited lobby is tested on each run, so an invitation whose lobby goes
// away during the wait ends without an event.
int32_t SteamServices::StateGameInvitation(int32_t& stage) {
    enum : int32_t { kClose, kWaitForMenu };
    if (!IsLobbyValid(m_invitedLobby)) return kStateResultDone;
    if (stage == kClose) {
        kyvNet::NetworkSystem* net = NetSystem();
        if (net != nullptr && net->IsActive() &&
            (m_matchmaking == kMatchmakingLan ||
             (m_matchmaking == kMatchmakingOnline && m_currentLobby == m_invitedLobby))) {
            // Raised so that OnNetworkClosed leaves this state running, and lowered right after so
            // that a later close takes the normal path to StateDelete.
            m_closingForInvitation = true;
            net->Close(net->IsClient() ? kyvNet::kCloseClientLeft : kyvNet::kCloseServerClosed);
            m_closingForInvitation = false;
        }
        if (!IsOnMainMenu()) {
            // The level change takes time, so the state comes back at kWaitForMenu and polls until
            // the menu is the current level.
            GetCommandBuffer().Append("map mainmenu;");
            return StateContinueAt(kWaitForMenu);
        }
    } else if (!IsOnMainMenu()) {
        return kStateResultWait;
    }
    // A negative parameter makes StateCreateClient take m_invitedLobby.
    GotoState(kStateSessionCreateClient, -1.0f);
    ShowConnectByInvitation();
    return kStateResultDone;
}

int32_t SteamServices::StateDelete(int32_t&) {
    // Counts down by the frame time. With 1.0 left and frames of 0.25, three runs wait and the
    // fourth reaches zero and leaves the session; a parameter of zero leaves at the first run.
    if (m_stateParameter > 0.0f) {
        m_stateParameter -= GetFrameDelta();
        if (m_stateParameter > 0.0f) return kStateResultWait;
    }
    LeaveSession();
    return kStateResultDone;
}

// ---- user services -----------------------------------------------------------------------------

namespace {

// The user services' owner: a thread without states.
struct UserServices {
    StateThread<UserServices> thread;
};

UserServices& GetUserServices() {
    // Built on first use and kept until the program ends, so the owner pointer given to the thread
    // stays valid.
    static UserServices services;
    return services;
}

} // namespace

void UserServices_Init() {
    UserServices& services = GetUserServices();
    // No state table and a count of zero: the thread has an owner and a name but nothing to enter.
    services.thread.SetOwner(&services, nullptr, 0, "UserServices_FSM");
}

void UserServices_Update() {
    GetUserServices().thread.Update();
}

} // namespace kyv::ai
