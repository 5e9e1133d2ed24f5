// The game natives of the online-service family (see ScriptNatives.h): the
// Steam_ natives hand lobby searches, joins, invitations and achievements to
// the online layer (world/player/OnlineServices.h); the XLive natives and the
// sign-in natives keep the other service's interface for the shared scripts
// and, after their argument checks, answer fixed values (false, 0, an empty
// table; true for the multiplayer privilege). None raises for a missing
// service: the layer's refusals are false results with its own log lines.
// Main thread.
#include <cstdint>

#include "script/ScriptCall.h"
#include "world/player/NetSession.h"
#include "world/player/OnlineServices.h"
#include "world/script/ScriptNatives.h"

namespace kyv::ai {

namespace {

// "No arguments": any argument is refused.
int32_t OnlineNoArgs(ScriptCall* call) {
    // The result is 0 for an empty argument list, else what ErrorWrongCount gives. Callers only
    // compare it with 0 and return -1 themselves, so a refused call ends before it reads a session
    // or pushes an answer.
    return call->GetCount() != 0 ? call->ErrorWrongCount(0) : 0;
}

// A native that takes no arguments and answers a fixed flag.
template <bool kAnswer> int32_t OnlineFixedFlag(ScriptCall* call) {
    // Each value of kAnswer makes a separate function with the plain native signature, so rows of
    // the table below can point at it directly. The argument check still runs first: a script that
    // passes something gets the error, not the flag.
    if (OnlineNoArgs(call) != 0) return -1;
    call->PushBool(kAnswer);
    return 0;
}

// An open network session of the matchmaking kind.
bool IsOnlineSessionOf(int32_t kind) {
    // Both tests are needed: an open host does not tell which matchmaking it came from, and the
    // matchmaking value does not tell that a session is open. The value is read only once the host
    // is known to be open.
    return GetNetSession().IsHostOpen() && GetSteamServices().GetSessionMatchmaking() == kind;
}

// --- The other service's interface: fixed answers -------------------------------

int32_t XLiveServerStart(ScriptCall* call) {
    // The list names just the five required arguments. The sixth, if there is one, is looked at
    // separately below, and its contents are dropped.
    if (CheckNativeArgs(call, {kArgBool, kArgFloat, kArgString, kArgFloat, kArgFloat}) != 0) return -1;
    // A sixth argument is read as a table: the table getter raises its own
    // type error for anything else.
    if (call->GetCount() > 5) (void)call->GetTable(5);
    call->PushBool(false);
    return 0;
}

int32_t XLiveSearchSession(ScriptCall* call) {
    // The second list holds the optional arguments, so a flag and a number pass alone or with a
    // table after them. None of the values is read afterwards.
    if (CheckNativeArgs(call, {kArgBool, kArgFloat}, {kArgTable}) != 0) return -1;
    call->PushBool(false);
    return 0;
}

int32_t XLiveGetSearchResult(ScriptCall* call) {
    if (OnlineNoArgs(call) != 0) return -1;
    // The script gets a table, not nil, so a loop over the result simply finds no entries. It is
    // made anew on each call, so what a script writes into one result does not appear in the next.
    call->PushTable(ScriptDict(call->GetState()));
    return 0;
}

// XLiveConnectSession and XLiveShowGamerCard.
int32_t XLiveOneNumberFalse(ScriptCall* call) {
    // Two rows share this function because both take one number and answer false. The number is
    // only type-checked: 0 and 3 give the same result.
    if (CheckNativeArgs(call, {kArgFloat}) != 0) return -1;
    call->PushBool(false);
    return 0;
}

int32_t XLiveSearchAndConnectSession(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgBool, kArgFloat}) != 0) return -1;
    call->PushBool(false);
    return 0;
}

int32_t XLiveReportPlayerScore(ScriptCall* call) {
    // A valid call pushes nothing, so the script sees no result, and both numbers are dropped.
    // Only a failed check gives -1.
    return CheckNativeArgs(call, {kArgFloat, kArgFloat}) != 0 ? -1 : 0;
}

int32_t XLiveGetSessionGameMode(ScriptCall* call) {
    if (OnlineNoArgs(call) != 0) return -1;
    call->PushInt(0);
    return 0;
}

int32_t XLiveIsSessionActive(ScriptCall* call) {
    if (OnlineNoArgs(call) != 0) return -1;
    // Unlike the fixed answers around it, this one is read from the running session. It becomes
    // true while a host is open and the online layer reports the XLive matchmaking, and it shares
    // its test with Steam_IsSessionActive.
    call->PushBool(IsOnlineSessionOf(kMatchmakingXLive));
    return 0;
}

int32_t XIsUserSignedIn(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgFloat}) != 0) return -1;
    call->PushBool(false);
    return 0;
}

// --- The online layer ------------------------------------------------------------

int32_t Steam_ServerStart(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgBool, kArgString}, {kArgTable}) != 0) return -1;
    // Without a third argument the layer is handed a new empty table, so it receives a table made
    // in the caller's state on either path. Steam_SearchSession differs here and passes a
    // default-made handle instead.
    const ScriptDict properties = call->GetCount() > 2 ? call->GetTable(2) : ScriptDict(call->GetState());
    // The script order is ranked flag, then level name; the layer takes the name first. That is
    // why argument 1 is read before argument 0.
    call->PushBool(GetSteamServices().ServerStart(call->GetString(1), call->GetBool(0), properties));
    return 0;
}

int32_t Steam_SearchSession(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgBool, kArgFloat}, {kArgTable}) != 0) return -1;
    SteamServices& services = GetSteamServices();
    // An unusable layer is answered with false before the properties argument is read, so no table
    // handle is made for a search that cannot start.
    if (!services.IsUsable()) {
        call->PushBool(false);
        return 0;
    }
    const ScriptDict properties = call->GetCount() > 2 ? call->GetTable(2) : ScriptDict();
    // SearchSession takes the mode first and the ranked flag second, the reverse of the script
    // order. Swapping them could still compile, since bool and int convert into each other. The
    // properties go by address to a local handle that lives until this function returns, and are
    // passed even when the script gave no table.
    call->PushBool(services.SearchSession(call->GetInt(1), call->GetBool(0), true, &properties));
    return 0;
}

int32_t Steam_GetSearchResult(ScriptCall* call) {
    // The caller's script state goes along to the layer, and the table that comes back is pushed
    // as it is. Scripts pick an entry of it by number for Steam_ConnectSession.
    call->PushTable(GetSteamServices().GetSearchResult(call->GetState()));
    return 0;
}

int32_t Steam_ConnectSession(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgFloat}) != 0) return -1;
    // Script indices start at 1; 0 and below also pick the first lobby.
    const int32_t index = call->GetInt(0);
    // Turns the 1-based script index into the 0-based one of the layer: 1 gives 0, 2 gives 1, 5
    // gives 4, and -3 gives 0. There is no upper limit here; an index past the last lobby reaches
    // ConnectSession unchanged, and its answer is what the script gets.
    call->PushBool(GetSteamServices().ConnectSession(index < 2 ? 0 : index - 1));
    return 0;
}

int32_t Steam_SearchAndConnectSession(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgBool, kArgFloat}) != 0) return -1;
    // Here the layer takes the ranked flag first and the mode second, as the script does. This is
    // the opposite of SearchSession above, so the argument order must not be copied from one call
    // to the other.
    call->PushBool(GetSteamServices().SearchAndConnectSession(call->GetBool(0), call->GetInt(1)));
    return 0;
}

int32_t Steam_InviteFriends(ScriptCall* call) {
    if (OnlineNoArgs(call) != 0) return -1;
    call->PushBool(GetSteamServices().InviteFriends());
    return 0;
}

int32_t Steam_IsSessionActive(ScriptCall* call) {
    if (OnlineNoArgs(call) != 0) return -1;
    // The same test as XLiveIsSessionActive with the other matchmaking kind. As one value is
    // compared with two different constants, a session is not reported by both names unless those
    // constants are equal.
    call->PushBool(IsOnlineSessionOf(kMatchmakingOnline));
    return 0;
}

int32_t Steam_IsSessionRanked(ScriptCall* call) {
    if (OnlineNoArgs(call) != 0) return -1;
    // Only the session kind held by the online layer is compared; whether a host is open is not
    // asked here. A script that needs both facts also has to call Steam_IsSessionActive.
    call->PushBool(GetSteamServices().GetSessionKind() == kOnlineSessionRanked);
    return 0;
}

int32_t Steam_IsValid(ScriptCall* call) {
    if (OnlineNoArgs(call) != 0) return -1;
    // This is the same test that Steam_SearchSession makes before it searches, so a script can ask
    // in advance whether that search would be turned away at once.
    call->PushBool(GetSteamServices().IsUsable());
    return 0;
}

int32_t Steam_UnlockAchievement(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgString}) != 0) return -1;
    call->PushBool(GetSteamServices().UnlockAchievement(call->GetString(0)));
    return 0;
}

int32_t Steam_IndicateAchievementProgress(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgString, kArgFloat, kArgFloat}) != 0) return -1;
    // The current value comes before the maximum, as in the script signature. Both are plain
    // integers, so a swapped pair would pass the argument check unnoticed. The values are not
    // compared here.
    call->PushBool(
        GetSteamServices().IndicateAchievementProgress(call->GetString(0), call->GetInt(1), call->GetInt(2)));
    return 0;
}

// Each row gives the script name, the signature text, the help text and the function. Only the
// function decides what arguments are accepted, so a change to an argument check needs its
// signature text changed by hand. Several names may share one function, as the OnlineFixedFlag
// rows do.
constexpr GameNativeRow kOnlineRows[] = {
    {"XLiveServerStart",
     "bool XLiveServerStart( bool ranked, int mode, const char* mapName, int lvlId, int maxPlayers, [table "
     "properties] )",
     "(XBOX) Start XBOX Live server", XLiveServerStart},
    {"XLiveSearchSession", "bool XLiveSearchSession( bool ranked, int mode, [table properties] )",
     "(XBOX) Look for XBOX Live sesions", XLiveSearchSession},
    {"XLiveGetSearchResult", "table XLiveGetSearchResult()", "(XBOX) return table with session search result",
     XLiveGetSearchResult},
    {"XLiveConnectSession", "bool XLiveConnectSession( int sessionIdx )",
     "(XBOX) Connect to XBOX Live session that was be found by XLiveSearchSession()", XLiveOneNumberFalse},
    {"XLiveSearchAndConnectSession", "bool XLiveSearchAndConnectSession( bool ranked, int mode )",
     "(XBOX) Look for XBOX Live sesions and connect to one of search result", XLiveSearchAndConnectSession},
    {"XLiveStartSession", "bool XLiveStartSession()",
     "(XBOX) Register if need and start XBOX Live session (only on server)", OnlineFixedFlag<false>},
    {"XLiveReportPlayerScore", "void XLiveReportPlayerScore( int player, int score )",
     "(XBOX) Report player score to XBOX Live", XLiveReportPlayerScore},
    {"XLiveStopSession", "bool XLiveStopSession()",
     "(XBOX) Stop XBOX Live session and report about gamescore", OnlineFixedFlag<false>},
    {"XLiveIsSessionStateInGame", "bool XLiveIsSessionStateInGame()",
     "(XBOX) return true if Xbox Live session is started (in-game), i.e. can report score",
     OnlineFixedFlag<false>},
    {"XLiveShowGamerCard", "bool XLiveShowGamerCard( int clientIdx )",
     "(XBOX) Show gamer card of specified client", XLiveOneNumberFalse},
    {"XLiveInviteFriends", "bool XLiveInviteFriends()",
     "(XBOX) Show friends UI to invinite its into game session", OnlineFixedFlag<false>},
    {"XLiveShowComunitySessionUI", "bool XLiveShowComunitySessionUI()",
     "(XBOX) Show community session UI to locate session containing members of the same XBox Live Party "
     "session "
     "(see TCR #139)",
     OnlineFixedFlag<false>},
    {"XLiveIsPartyPresent", "bool XLiveIsPartyPresent()",
     "(XBOX) return true if player is a member of some XBox Live Party", OnlineFixedFlag<false>},
    {"XLiveIsSessionRanked", "bool XLiveIsSessionRanked()",
     "(XBOX) return true if game session was created as ranked", OnlineFixedFlag<false>},
    {"XLiveGetSessionGameMode", "i32 XLiveGetSessionGameMode()", "(XBOX) return id of game mode",
     XLiveGetSessionGameMode},
    {"XLiveIsSessionActive", "bool XLiveIsSessionActive()",
     "(XBOX) return true if active multiplayer XBox Live session", XLiveIsSessionActive},
    {"XIsUserSignedIn", "bool XIsUserSignedIn( int controllerIdx )",
     "(XBOX) return true if user signed in from specified controller", XIsUserSignedIn},
    {"IsPlayerSignedIn", "bool IsPlayerSignedIn()", "(XBOX) is user signed in", OnlineFixedFlag<false>},
    {"IsLiveSignedIn", "bool IsLiveSignedIn()", "(XBOX) is user signed in to XBox Live",
     OnlineFixedFlag<false>},
    {"IsMultiplayerPrivilegeAllowed", "bool IsMultiplayerPrivilegeAllowed()",
     "(XBOX) check user online multiplayer privilege", OnlineFixedFlag<true>},
    {"Steam_ServerStart", "bool Steam_ServerStart( bool ranked, string lvlName, [table properties] )",
     "Start Steam game server", Steam_ServerStart},
    {"Steam_SearchSession", "bool Steam_SearchSession( bool ranked, int mode, [table props] )",
     "Look for Steam game internet sessions", Steam_SearchSession},
    {"Steam_GetSearchResult", "table Steam_GetSearchResult()", "return table with session search result",
     Steam_GetSearchResult},
    {"Steam_ConnectSession", "bool Steam_ConnectSession( int sessionIdx )",
     "Connect to Steam game session that was be found by SteamSearchSession()", Steam_ConnectSession},
    {"Steam_SearchAndConnectSession", "bool Steam_SearchAndConnectSession( bool ranked, int mode )",
     "Look for Steam game sesions and connect to first of search result", Steam_SearchAndConnectSession},
    {"Steam_InviteFriends", "bool Steam_InviteFriends()",
     "Show Steam friends UI to invinite its into game session", Steam_InviteFriends},
    {"Steam_IsSessionActive", "bool Steam_IsSessionActive()",
     "return true if active multiplayer Steam session", Steam_IsSessionActive},
    {"Steam_IsSessionRanked", "bool Steam_IsSessionRanked()",
     "return true if Steam game session was created as ranked.", Steam_IsSessionRanked},
    {"Steam_IsValid", "bool Steam_IsValid()",
     "return true if Steam is succesfuly initialized and can be used", Steam_IsValid},
    {"Steam_UnlockAchievement", "bool Steam_UnlockAchievement( string name )", "unlock steam achievement",
     Steam_UnlockAchievement},
    {"Steam_IndicateAchievementProgress",
     "bool Steam_IndicateAchievementProgress( string name, int curVal, int maxVal )",
     "show an AchievementProgress overlay. DOES NOT unlock achievement, if progress complete.",
     Steam_IndicateAchievementProgress},
};

} // namespace

GameNativeFamily GetOnlineNatives() {
    // The row count is worked out from the array, so a row added above is included without a
    // second edit. The table has static storage, so it outlives the returned value.
    return {kOnlineRows, sizeof(kOnlineRows) / sizeof(kOnlineRows[0])};
}

} // namespace kyv::ai
