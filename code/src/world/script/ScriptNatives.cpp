// The game natives' registration (see ScriptNatives.h).
#include "world/script/ScriptNatives.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/Log.h"
#include "script/ScriptCall.h"

namespace kyv::ai {

namespace {

// Joins the names scripts call to the C++ functions behind them, and gives the natives shared
// helpers for checking arguments and reporting failures. Register walks kOrder, looks up each name
// through FindRow in the family tables and hands the row to the script server, so a row whose name
// is not listed here is never bound. The array's size is fixed by kNativeCount, so an added name
// needs that constant raised too. At call time a native runs CheckNativeArgs before it reads its
// arguments and returns -1 at once when that fails.
constexpr const char* kOrder[GameScriptNatives::kNativeCount] = {
    "ScreenShake", "AddGamepadRumble", "GetCharacter", "GetLocalPlayerVehicle", "SetLocalPlayerVehicle",
    "GetLocalClientNum", "GetSpectatorTargetVehicle", "GetSpectatorTargetIdx", "GetEntityTopProjective",
    "MpIsPlayerReady", "MpSetPlayerReady", "MpServerStart", "MpClientConnect", "MpChatMsg", "ServerLuaRpc",
    "ClientLuaRpc", "ServerLuaRpcEx", "ClientLuaRpcEx", "MpFindLanGames", "MpStartNetLocator",
    "MpStopNetLocator", "MpServerClose", "MpClientDisconnect", "Game_IsServer", "Game_IsClient",
    "Game_LocalClientNum", "PrecacheVehicle", "PrecacheVehicleGadget", "PrecacheDef", "BuildTestRoute",
    "SpawnScreenEffect", "GetDisplayModes", "GetAntialiasingModes", "GetMaxAnisoLevel", "GetPSVersion",
    "IsXInputConnected", "IsJoystickAvailable", "GetKeysByCommand", "GetCommandsByKeys", "StringToKey",
    "KeyToString", "GetProfiles", "DeleteProfile", "CreateProfile", "ExistsUserProfile",
    "ChooseProfileAsCurrent", "ExistsProfile", "IsProfileNameValid", "GetProfileNameMaxLength",
    "GetProfilesMaxCount", "GetProfilesCount", "OnHideGameplayStartWindow", "GetLevelName", "GetSaveFolders",
    "AnySavedGamesExist", "GetUserGameFolder", "FileExists", "CompareFileTime", "FileTimeToLocalTime",
    "WriteStringToFile", "DeleteFile", "DeleteFolder", "MoveFile", "ResetKey", "SaveAllowed",
    "GetFileNameUnified", "GetEntityPos3", "GetEntityDir3", "GetAllPlayersInfo", "GetPlayerInfo",
    "SV_ChangePlayerUserInfo", "ChangeLocalPlayerUserInfo", "GetPlayerUserInfo", "GetWrapedDeltaVec",
    "GetWrapedDeltaVec3f", "GetWrapedVec", "GetWrapedVec3f", "GetWrapData", "IsSceneWrappedOnlyByX",
    "SetGpsTarget", "GetGpsTarget", "GetRacersInfo", "GetRacerInfoByVehicleId", "IsRacerVehicleInfected",
    "GetFlagHolderVehicle", "GetProfileTable", "GetProfileName", "IsSplitScreenGame", "GetCurrentGameMode",
    "GetGameplayMaxScore", "SetLocalRacerVehicleInfo", "SV_SetRacerVehicleInfo", "GetRacersVehicleInfo",
    "GetRacerVehicleInfo", "GetGameFlagEntityId", "XLiveServerStart", "XLiveSearchSession",
    "XLiveGetSearchResult", "XLiveConnectSession", "XLiveSearchAndConnectSession", "XLiveStartSession",
    "XLiveReportPlayerScore", "XLiveStopSession", "XLiveIsSessionStateInGame", "XLiveShowGamerCard",
    "XLiveInviteFriends", "XLiveShowComunitySessionUI", "XLiveIsPartyPresent", "XLiveIsSessionRanked",
    "XLiveGetSessionGameMode", "XLiveIsSessionActive", "XIsUserSignedIn", "IsPlayerSignedIn", "IsLiveSignedIn",
    "IsMultiplayerPrivilegeAllowed", "StartCatchSecondaryController", "StopCatchSecondaryController",
    "ResetSecondaryController", "GetPrimaryControllerIdx", "GetSecondaryControllerIdx", "IsControllerConnected",
    "DrawDebugText", "Steam_ServerStart", "Steam_SearchSession", "Steam_GetSearchResult",
    "Steam_ConnectSession", "Steam_SearchAndConnectSession", "Steam_InviteFriends", "Steam_IsSessionActive",
    "Steam_IsSessionRanked", "Steam_IsValid", "Steam_UnlockAchievement", "Steam_IndicateAchievementProgress",
};

using FamilyFn = GameNativeFamily (*)();
// A family is searched only if its getter stands here. If two families held the same name, the
// earlier one would win.
constexpr FamilyFn kFamilies[] = {&GetPlayerNatives,      &GetLevelNatives, &GetMultiplayerNatives,
                                   &GetFileNatives,        &GetInputNatives, &GetOnlineNatives};

} // namespace

const char* const* GameScriptNatives::GetRegistrationOrder() { return kOrder; }

// Compares names exactly, case included, in a linear scan. The result points into the family's own
// table, not into the local copy of the family struct, so that table must have static storage, as
// kFileRows has.
const GameNativeRow* GameScriptNatives::FindRow(const char* name) {
    if (name == nullptr) return nullptr;
    for (FamilyFn family : kFamilies) {
        const GameNativeFamily rows = family();
        for (size_t i = 0; i < rows.m_count; ++i)
            if (std::strcmp(rows.m_rows[i].m_name, name) == 0) return &rows.m_rows[i];
    }
    return nullptr;
}

void GameScriptNatives::Register() {
    ScriptServer& scripts = GetScriptServer();
    if (!scripts.IsStarted()) return;
    for (const char* name : kOrder) {
        const GameNativeRow* row = FindRow(name);
        // A name without a usable row is skipped silently, and the names after it are still
        // registered.
        if (row == nullptr || row->m_function == nullptr) continue;
        scripts.RegisterFunction(row->m_name, row->m_prototype, row->m_help, row->m_function);
    }
}

void GameScriptNatives::LogSystemError(const char* format, ...) {
    // errno is saved before anything else, because the formatting calls below may change it.
    const int error = errno;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    char message[256] = {};
    // The XSI form answers 0 and fills the buffer (cut to fit).
    const char* systemText = message;
#if (_POSIX_C_SOURCE >= 200112L) && !_GNU_SOURCE
    // On failure the number stands in for the text, as in "error 9999".
    if (strerror_r(error, message, sizeof(message)) != 0) std::snprintf(message, sizeof(message), "error %d", error);
#else
    // The GNU form returns the text's address, which may be a static string that leaves message
    // untouched, so the result must be used instead of the buffer.
    systemText = strerror_r(error, message, sizeof(message));
#endif
    char systemCut[256] = {};
    std::snprintf(systemCut, sizeof(systemCut), "%s", systemText);
    // Both texts go in as arguments, so a '%' in a file name is not read as a format. __LINE__ is
    // this line for every caller, unlike in NATIVES_LOG_ERROR, which expands at the place of the
    // failure.
    LogPrint("ScriptNatives", __LINE__, LOG_ERROR, "%s %s", text, systemCut);
}

// Callers return the -1 directly; ProfileIndexArg passes it on as an index, which its callers test
// with index < 0.
int32_t FailNative(ScriptCall* call, const char* name) {
    return call->Error("native '%s' failed", name ? name : "?");
}

int32_t CheckNativeArgs(ScriptCall* call, std::initializer_list<NativeArgKind> required,
                        std::initializer_list<NativeArgKind> optional) {
    const int32_t count = int32_t(call->GetCount());
    if (count < int32_t(required.size())) return call->ErrorNotEnough(int32_t(required.size()));
    int32_t index = 0;
    for (const NativeArgKind& kind : required) {
        // For WriteStringToFile("a.txt", 5) the first argument passes and index 1 fails with the
        // word "string".
        if (call->GetType(index) != kind.m_type) return call->ErrorBadType(index, kind.m_word);
        ++index;
    }
    for (const NativeArgKind& kind : optional) {
        // Index carries on from the required arguments, so reaching count means the remaining
        // optional ones were left out. GetProfileName() has count 0 and stops here at once.
        if (index >= count) break;
        if (call->GetType(index) != kind.m_type) return call->ErrorBadType(index, kind.m_word);
        ++index;
    }
    // Surplus arguments are not refused; a native that must have none compares GetCount() itself,
    // as GetSaveFolders does.
    return 0;
}

} // namespace kyv::ai
