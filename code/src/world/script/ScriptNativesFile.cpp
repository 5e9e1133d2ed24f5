// The game natives of the profile, save-folder and file family (see
// ScriptNatives.h): questions about the player profile and its creation and
// loading, the list of save folders, and the file utilities of the menus
// (exists, file times, write a text, delete, move, normalise a name).
//
// The profile natives answer for one profile per local player (record 0
// unless an index is given) and push nothing at all when the profile object
// does not exist.
//
// File times are Windows file times (100 ns since 1601-01-01, UTC) handed
// to the scripts as two signed 32-bit halves; a half read back from a script
// is taken modulo 2^32, so the signed and the unsigned form of it both work.
//
// The writing and deleting natives and FileExists for paths act only inside
// the user folder (UserFilePaths.h); a refused name takes the native's own
// failure line (with "Permission denied" as the system's message) and its
// failure result; so does a name holding a zero byte. MoveFile replaces its
// target with one rename: a failed move leaves the target as it was. Main thread.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <lua.hpp>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "core/FileServer.h"
#include "core/FixedString.h"
#include "core/UserFolders.h"
#include "platform/os/FileSystem.h"
#include "script/ScriptCall.h"
#include "world/player/Profile.h"
#include "world/player/UserFilePaths.h"
#include "world/script/ScriptNatives.h"

namespace kyv::ai {

namespace {

constexpr int32_t kProfileNameMaxLength = 32; // also the answer of GetProfilesMaxCount
constexpr uint64_t kFileTimeTicksPerSecond = 10000000ull;
constexpr int64_t kFileTimeEpochSeconds = 11644473600ll; // 1601-01-01 to 1970-01-01
constexpr const char* kSaveFileName = "test.sav";

// --- File times -------------------------------------------------------------

// The Windows file time of a modification time; 0 before 1601, the largest
// time when it does not fit.
uint64_t FileTimeOfStat(const struct stat& info) {
    const int64_t seconds = int64_t(info.st_mtim.tv_sec);
    if (seconds < -kFileTimeEpochSeconds) return 0;
    const uint64_t since1601 = uint64_t(seconds + kFileTimeEpochSeconds);
    if (since1601 > (UINT64_MAX - 9999999ull) / kFileTimeTicksPerSecond) return UINT64_MAX;
    return since1601 * kFileTimeTicksPerSecond + uint64_t(info.st_mtim.tv_nsec) / 100u;
}

// A file-time half from a script number: rounded to nearest, modulo 2^32.
uint32_t FileTimeHalfArg(ScriptCall* call, int32_t index) {
    const double value = std::nearbyint(call->GetDouble(index));
    if (!std::isfinite(value)) return 0;
    if (value >= 9.2e18 || value <= -9.2e18) return 0;
    return uint32_t(uint64_t(int64_t(value)));
}

uint64_t FileTimeArg(ScriptCall* call, int32_t lowIndex) {
    return uint64_t(FileTimeHalfArg(call, lowIndex)) | (uint64_t(FileTimeHalfArg(call, lowIndex + 1)) << 32);
}

// --- Save folders -------------------------------------------------------------

// Walks <user folder>/Saves in the order the file system gives: every
// folder holding the file test.sav is a save folder; found(name, file time)
// is called for each, and the walk stops when it answers false. Nothing
// without a Saves folder. A Saves folder, save folder or test.sav that is a
// link leading out of the user folder is no save of ours (the saves refuse
// to write or read through it): only links are resolved, so a plain walk
// costs one stat a save.
template <class Found> void WalkSaveFolders(Found&& found) {
    PathString saves(GetUserFolder());
    saves.Append("/Saves");
    DIR* folder = opendir(saves.c_str());
    if (folder == nullptr) return;
    if (!LeadsIntoUserFolder(saves.c_str())) {
        closedir(folder);
        return;
    }
    const int folderFd = dirfd(folder);
    char savePath[sizeof(dirent::d_name) + 16];
    while (const dirent* entry = readdir(folder)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        struct stat info {};
        bool linked = false;
        if (entry->d_type != DT_DIR) {
            if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) continue;
            if (fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            linked = S_ISLNK(info.st_mode);
            if (linked && fstatat(folderFd, name, &info, 0) != 0) continue;
            if (!S_ISDIR(info.st_mode)) continue;
        }
        std::snprintf(savePath, sizeof(savePath), "%s/%s", name, kSaveFileName);
        if (fstatat(folderFd, savePath, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(info.st_mode)) {
            linked = true;
            if (fstatat(folderFd, savePath, &info, 0) != 0) continue;
        }
        if (!S_ISREG(info.st_mode)) continue;
        if (linked && !LeadsIntoUserFolder((std::string(saves.c_str()) + "/" + savePath).c_str())) continue;
        if (!found(name, FileTimeOfStat(info))) break;
    }
    closedir(folder);
}

// --- Profiles -------------------------------------------------------------------

Profile* FirstProfileRecord() {
    ProfileManager* profiles = ProfileManager::Get();
    return profiles != nullptr ? profiles->GetRecord(0) : nullptr;
}

int32_t NativeGetProfiles(ScriptCall* call) {
    if (ProfileManager::Get() == nullptr) return 0;
    lua_newtable(call->GetState());
    return 0;
}

int32_t NativeDeleteProfile(ScriptCall* call) {
    if (ProfileManager::Get() == nullptr) return 0;
    if (CheckNativeArgs(call, {kArgString}) != 0) return -1;
    return 0;
}

int32_t NativeCreateProfile(ScriptCall* call) {
    if (ProfileManager::Get() == nullptr) return 0;
    if (CheckNativeArgs(call, {kArgString}) != 0) return -1;
    call->PushBool(Profile::SaveAs(0, call->GetString(0)));
    return 0;
}

int32_t NativeExistsUserProfile(ScriptCall* call) {
    const Profile* record = FirstProfileRecord();
    if (record == nullptr) return 0;
    call->PushBool(!record->m_default);
    return 0;
}

int32_t NativeChooseProfileAsCurrent(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgString}) != 0) return -1;
    if (ProfileManager::Get() == nullptr) return 0;
    call->PushBool(Profile::LoadFromCloud(0, call->GetString(0)));
    return 0;
}

int32_t NativeExistsProfile(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgString}) != 0) return -1;
    if (ProfileManager::Get() == nullptr) return 0;
    call->PushBool(false);
    return 0;
}

int32_t NativeIsProfileNameValid(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgString}) != 0) return -1;
    if (ProfileManager::Get() == nullptr) return 0;
    // Only the length counts, in bytes: the name is stored in 32 bytes.
    size_t length = 0;
    call->GetString(0, length);
    call->PushBool(length >= 1 && length <= size_t(kProfileNameMaxLength));
    return 0;
}

// GetProfileNameMaxLength and GetProfilesMaxCount.
int32_t NativeGetProfileNameMaxLength(ScriptCall* call) {
    call->PushInt(kProfileNameMaxLength);
    return 0;
}

int32_t NativeGetProfilesCount(ScriptCall* call) {
    if (ProfileManager::Get() == nullptr) return 0;
    call->PushInt(0);
    return 0;
}

// The record a GetProfileTable / GetProfileName call names: -1 after a
// script error, 0 to 3 otherwise.
int32_t ProfileIndexArg(ScriptCall* call, const char* native) {
    if (CheckNativeArgs(call, {}, {kArgFloat}) != 0) return -1;
    const int32_t index = call->GetCount() > 0 ? call->GetInt(0) : 0;
    if (index < 0 || index >= kProfileCount) return FailNative(call, native);
    return index;
}

int32_t NativeGetProfileTable(ScriptCall* call) {
    ProfileManager* profiles = ProfileManager::Get();
    if (profiles == nullptr) return 0;
    const int32_t index = ProfileIndexArg(call, "GetProfileTable");
    if (index < 0) return -1;
    call->PushTable(profiles->GetProfileTable(index));
    return 0;
}

int32_t NativeGetProfileName(ScriptCall* call) {
    ProfileManager* profiles = ProfileManager::Get();
    if (profiles == nullptr) return 0;
    const int32_t index = ProfileIndexArg(call, "GetProfileName");
    if (index < 0) return -1;
    call->PushString(profiles->GetRecord(index)->m_name.c_str());
    return 0;
}

// --- Save folders and the user folder ------------------------------------------

int32_t NativeGetSaveFolders(ScriptCall* call) {
    if (call->GetCount() != 0) return call->ErrorWrongCount(0);
    // The walk ends (its folder closed) before any script table is made: a
    // refused allocation leaves the native at once. Kept between calls for
    // the same reason: nothing with a destructor lives across the pushes.
    static std::vector<std::pair<std::string, uint64_t>> s_found;
    s_found.clear();
    WalkSaveFolders([](const char* name, uint64_t time) {
        s_found.emplace_back(name, time);
        return true;
    });
    lua_State* L = call->GetState();
    lua_createtable(L, int(s_found.size()), 0);
    int count = 0;
    for (const auto& [name, time] : s_found) {
        lua_createtable(L, 0, 3);
        lua_pushlstring(L, name.data(), name.size());
        lua_setfield(L, -2, "dirName");
        lua_pushnumber(L, double(int32_t(uint32_t(time))));
        lua_setfield(L, -2, "lowTime");
        lua_pushnumber(L, double(int32_t(uint32_t(time >> 32))));
        lua_setfield(L, -2, "highTime");
        lua_rawseti(L, -2, ++count);
    }
    return 0;
}

int32_t NativeAnySavedGamesExist(ScriptCall* call) {
    if (call->GetCount() != 0) return call->ErrorWrongCount(0);
    bool any = false;
    WalkSaveFolders([&any](const char*, uint64_t) {
        any = true;
        return false;
    });
    call->PushBool(any);
    return 0;
}

int32_t NativeGetUserGameFolder(ScriptCall* call) {
    if (call->GetCount() != 0) return call->ErrorWrongCount(0);
    call->PushString(GetUserFolder().c_str());
    return 0;
}

// --- File times ------------------------------------------------------------------

int32_t NativeCompareFileTime(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgFloat, kArgFloat, kArgFloat, kArgFloat}) != 0) return -1;
    const uint64_t first = FileTimeArg(call, 0);
    const uint64_t second = FileTimeArg(call, 2);
    call->PushInt(first < second ? -1 : (first > second ? 1 : 0));
    return 0;
}

int32_t NativeFileTimeToLocalTime(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgFloat, kArgFloat}) != 0) return -1;
    const uint64_t time = FileTimeArg(call, 0);
    // Whole seconds since 1970 (UTC), then the local time zone's calendar.
    const time_t seconds = time_t(int64_t(time / kFileTimeTicksPerSecond) - kFileTimeEpochSeconds);
    struct tm local {};
    if (localtime_r(&seconds, &local) == nullptr) local = tm{};
    call->PushInt(local.tm_year + 1900);
    call->PushInt(local.tm_mon + 1);
    call->PushInt(local.tm_mday);
    call->PushInt(local.tm_hour);
    call->PushInt(local.tm_min);
    call->PushInt(local.tm_sec);
    return 0;
}

// --- Files inside the user folder ------------------------------------------------

// The script's name of a file argument and the path it means in the user
// folder. False for a name the user folder refuses, and for one holding a
// zero byte: cut there, it would name another file.
bool ResolveNameArg(ScriptCall* call, int32_t index, const char*& name, PathString& path) {
    size_t length = 0;
    name = call->GetString(index, length);
    path.Clear();
    return std::strlen(name) == length && ResolveUserFilePath(name, path);
}

int32_t NativeFileExists(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgString}) != 0) return -1;
    size_t length = 0;
    const char* name = call->GetString(0, length);
    // A name holding a zero byte names no file.
    if (std::strlen(name) != length) {
        call->PushBool(false);
        return 0;
    }
    // A data name answers through the data sources' index first.
    if (FileServer::IsDataName(name) && GetFileServer()->Exists(name)) {
        call->PushBool(true);
        return 0;
    }
    PathString path;
    struct stat info {};
    call->PushBool(ResolveUserFilePath(name, path) && stat(path.c_str(), &info) == 0);
    return 0;
}

int32_t NativeWriteStringToFile(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgString, kArgString}) != 0) return -1;
    const char* name = nullptr;
    PathString path;
    const bool resolved = ResolveNameArg(call, 0, name, path);
    size_t length = 0;
    const char* text = call->GetString(1, length);
    if (!resolved) {
        NATIVES_LOG_ERROR("WriteStringToFile: Cannot open file '%s' for writing", name);
        return 0;
    }
    // The text goes to a new file beside the target, which replaces it in
    // one rename once whole: a failed write leaves the older file as it was.
    const std::string target = path.c_str();
    struct stat existing {};
    if (stat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        NATIVES_LOG_ERROR("WriteStringToFile: Cannot open file '%s' for writing", name);
        return 0;
    }
    const size_t slash = target.rfind('/');
    if (slash != std::string::npos && slash > 0) FileServer::CreateDirectoryTree(target.substr(0, slash).c_str());
    if (!os::ReplaceFileContents(target.c_str(), text, length))
        GameScriptNatives::LogSystemError("WriteStringToFile: cannot write file \"%s\", error:", name);
    return 0;
}

int32_t NativeDeleteFile(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgString}) != 0) return -1;
    const char* name = nullptr;
    PathString path;
    if (!ResolveNameArg(call, 0, name, path)) {
        errno = EACCES;
    } else if (unlink(path.c_str()) == 0) {
        call->PushBool(true);
        return 0;
    }
    GameScriptNatives::LogSystemError("DeleteFile(): cannot delete file \"%s\", error:", name);
    call->PushBool(false);
    return 0;
}

int32_t NativeDeleteFolder(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgString}) != 0) return -1;
    const char* name = nullptr;
    PathString path;
    if (!ResolveNameArg(call, 0, name, path)) {
        errno = EACCES;
        GameScriptNatives::LogSystemError("DeleteFolder(): cannot delete directory \"%s\", error:", name);
        call->PushBool(false);
        return 0;
    }
    bool deleted = true;
    // The files directly in the folder; subfolders stay (and so does the folder).
    if (DIR* folder = opendir(path.c_str())) {
        const int folderFd = dirfd(folder);
        while (const dirent* entry = readdir(folder)) {
            const char* entryName = entry->d_name;
            if (entryName[0] == '.' &&
                (entryName[1] == '\0' || (entryName[1] == '.' && entryName[2] == '\0')))
                continue;
            struct stat info {};
            if (fstatat(folderFd, entryName, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
                continue;
            if (unlinkat(folderFd, entryName, 0) != 0) {
                // Named as the script named the folder, joined with the entry.
                GameScriptNatives::LogSystemError("DeleteFile(): cannot delete file \"%s\\%s\", error:", name,
                                                  entryName);
                deleted = false;
            }
        }
        closedir(folder);
    }
    if (rmdir(path.c_str()) != 0) {
        GameScriptNatives::LogSystemError("DeleteFolder(): cannot delete directory \"%s\", error:", name);
        deleted = false;
    }
    call->PushBool(deleted);
    return 0;
}

int32_t NativeMoveFile(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgString, kArgString}) != 0) return -1;
    const char* oldName = nullptr;
    const char* newName = nullptr;
    PathString oldPath, newPath;
    const bool oldResolved = ResolveNameArg(call, 0, oldName, oldPath);
    if (!ResolveNameArg(call, 1, newName, newPath) || !oldResolved) {
        errno = EACCES;
    } else if (rename(oldPath.c_str(), newPath.c_str()) == 0) {
        // One rename replaces an existing target: it is never deleted first.
        call->PushBool(true);
        return 0;
    }
    GameScriptNatives::LogSystemError("MoveFile(): cannot copy file \"%s\" to file \"%s\", error:", oldName,
                                      newName);
    call->PushBool(false);
    return 0;
}

int32_t NativeGetFileNameUnified(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgString}) != 0) return -1;
    PathString name(call->GetString(0));
    NormalizeDotDot(name);
    call->PushString(name.c_str());
    return 0;
}

constexpr GameNativeRow kFileRows[] = {
    {"GetProfiles", "table GetProfiles()", "Return list of ptofiles names", &NativeGetProfiles},
    {"DeleteProfile", "void DeleteProfile( string name )", "Delete the profile with the specified name",
     &NativeDeleteProfile},
    {"CreateProfile", "bool CreateProfile( string name )", "Create the a profile with the specified name",
     &NativeCreateProfile},
    {"ExistsUserProfile", "bool ExistsUserProfile()",
     "Tell if any profile created by an user (that is not default) exists", &NativeExistsUserProfile},
    {"ChooseProfileAsCurrent", "bool ChooseProfileAsCurrent( string name )",
     "Set a profile with the specified name as current one", &NativeChooseProfileAsCurrent},
    {"ExistsProfile", "bool ExistsProfile( string name )",
     "Tell if a profile with the specified name already exists", &NativeExistsProfile},
    {"IsProfileNameValid", "bool IsProfileNameValid( string name )",
     "Tell if a name is valid for using as a new profile name; in particular checks for bad symbols and "
     "string "
     "length",
     &NativeIsProfileNameValid},
    {"GetProfileNameMaxLength", "int GetProfileNameMaxLength( void )", "", &NativeGetProfileNameMaxLength},
    {"GetProfilesMaxCount", "int GetProfilesMaxCount()", "Return maximal possible number of profiles",
     &NativeGetProfileNameMaxLength},
    {"GetProfilesCount", "int GetProfilesCount()", "Return current number of profiles",
     &NativeGetProfilesCount},
    {"GetSaveFolders", "table GetSaveFolders()",
     "Return folders with saved games as an table-array of tables. Every array entry consists of the folder "
     "name "
     "and the save file modification time",
     &NativeGetSaveFolders},
    {"AnySavedGamesExist", "bool AnySavedGamesExist()", "Detect if at least one saved game exists",
     &NativeAnySavedGamesExist},
    {"GetUserGameFolder", "string GetUserGameFolder()", "Return the user folder absolute path",
     &NativeGetUserGameFolder},
    {"FileExists", "bool FileExists( string filePath )", "Detect if specified file ixists",
     &NativeFileExists},
    {"CompareFileTime", "int CompareFileTime( int time1_low, int time1_high, int time2_low, int time2_high )",
     "Compare two file times in the semantics of the Windows' 'CompareFileTime' function",
     &NativeCompareFileTime},
    {"FileTimeToLocalTime", "int, int, int, int, int, int FileTimeToLocalTime( int time_low, int time_high )",
     "Convert the file time into system time specific for the local time zone. Returns six values: year, "
     "moth, "
     "day, hour, minute, second",
     &NativeFileTimeToLocalTime},
    {"WriteStringToFile", "void WriteStringToFile( string filePath, string str)",
     "Open/create a file and write the string into it", &NativeWriteStringToFile},
    {"DeleteFile", "bool DeleteFile( string name )", "Delete a file", &NativeDeleteFile},
    {"DeleteFolder", "bool DeleteFolder( string name )",
     "Delete a folder with all files that it contains, (but not delete subfolder recursively!)",
     &NativeDeleteFolder},
    {"MoveFile", "bool MoveFile( string oldName, string newName )", "Move/rename a file", &NativeMoveFile},
    {"GetFileNameUnified", "string UnifyFileName( string fileName )", "Unify file name",
     &NativeGetFileNameUnified},
    {"GetProfileTable", "table GetProfileTable( int playerIdx )",
     "Return profile table for specified player (0..3), by default for first player", &NativeGetProfileTable},
    {"GetProfileName", "string GetProfileName( int playerIdx )",
     "Return profile name for specified player (0..3), by default for first player", &NativeGetProfileName},
};

} // namespace

GameNativeFamily GetFileNatives() {
    return {kFileRows, sizeof(kFileRows) / sizeof(kFileRows[0])};
}

} // namespace kyv::ai
