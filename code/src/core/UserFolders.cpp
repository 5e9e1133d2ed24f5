/*
 * Gathers the process's paths, platform version and user name into shared globals that plain
 * getters hand out, guards against a second instance with a lock file, and decides from two flags
 * which key events to swallow. InitUserFolders builds its folders from the stored game name, so
 * running it before SetGameName would put the placeholder name into them. The instance guard does
 * not use those globals: it asks the platform for the runtime folder and user name itself.
 */
#include "core/UserFolders.h"

#include <cstdio>
#include <cstring>

#include "core/CrashReporter.h"
#include "core/Log.h"

namespace kyv {

namespace {

constexpr uint32_t kUserNameCapacity = 257;

char g_gameName[kGameNameCapacity] = "UNKNOWN_GAME";
PathString g_executablePath;
PathString g_userFolder("./");
PathString g_localAppDataFolder;
os::PlatformVersion g_platformVersion;
char g_userName[kUserNameCapacity] = {};

os::InstanceLock g_instanceLock;
// Written only after a successful Acquire and cleared on release, so a repeated check can tell the
// held name from a different one.
PathString g_instanceLockPath;

bool g_fullScreen = false;
bool g_active = false;

// Keeps a name usable as one file name.
void AppendSafeName(PathString& path, const char* name) {
    // Works byte by byte, so a multi-byte character yields several underscores, and '/' cannot add
    // a folder level. Different names can meet: "a b" and "a_b" both give "a_b".
    for (const char* at = name; *at; ++at) {
        const char c = *at;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '-' || c == '_';
        path.InsertChar(path.Length(), plain ? c : '_');
    }
}

// Joins a disk path with '/' (the engine's AppendPath joins names of its
// data index with a backslash). False, leaving path as it was, when the
// result would not fit.
bool JoinFolder(PathString& path, const char* part) {
    // An absent part counts as joined, which lets BuildFolder take a null second part.
    if (!part || !*part) return true;
    const bool slash = !path.IsEmpty() && path[path.Length() - 1] != '/';
    // Measured before path is touched. "/home/u" with "My Games" needs 7 + 1 + 8 = 16 characters;
    // an empty path gets no slash, so a relative part stays relative.
    if (path.Length() + (slash ? 1 : 0) + strlen(part) > PathString::kCapacity) return false;
    if (slash) path.InsertChar(path.Length(), '/');
    path.Append(part);
    return true;
}

// base joined with the parts, or false when base is unknown or too long.
bool BuildFolder(PathString& out, const char* base, const char* first, const char* second) {
    out.Clear();
    if (!base || !*base || strlen(base) > PathString::kCapacity) return false;
    out = base;
    if (!JoinFolder(out, first) || !JoinFolder(out, second)) {
        KYV_LOG_ERROR("The folder %s/%s/%s is longer than %u characters", base, first ? first : "",
                      second ? second : "", PathString::kCapacity);
        // The first part may already have been joined; clearing keeps callers from using a
        // half-built folder.
        out.Clear();
        return false;
    }
    return true;
}

} // namespace

void SetGameName() {
    snprintf(g_gameName, sizeof(g_gameName), "%s", "Ravock2");
}

const char* GetGameName() {
    return g_gameName;
}

void InitUserFolders() {
    char buffer[4096];
    g_executablePath.Clear();
    if (os::GetExecutablePath(buffer, sizeof(buffer))) {
        if (strlen(buffer) <= PathString::kCapacity)
            g_executablePath = buffer;
        else
            KYV_LOG_ERROR("The executable's path is longer than %u characters: %s", PathString::kCapacity,
                          buffer);
    }

    // Without a documents folder the user folder is taken from the current one.
    const bool haveDocuments = os::GetDocumentsFolder(buffer, sizeof(buffer));
    // The order matters: buffer is read only when the documents folder was found. A folder that is
    // too long takes the same fallback.
    if (!haveDocuments || !BuildFolder(g_userFolder, buffer, "My Games", g_gameName)) {
        g_userFolder = "My Games";
        JoinFolder(g_userFolder, g_gameName);
    }

    g_localAppDataFolder.Clear();
    if (os::GetLocalDataFolder(buffer, sizeof(buffer)))
        BuildFolder(g_localAppDataFolder, buffer, g_gameName, nullptr);

    os::GetPlatformVersion(&g_platformVersion);
    os::GetUserName(g_userName, sizeof(g_userName));

    // Comes after the fallback, when the user folder is final.
    SetCrashReportFolder(g_userFolder.c_str());
}

const PathString& GetExecutablePath() {
    return g_executablePath;
}
const PathString& GetUserFolder() {
    return g_userFolder;
}
const PathString& GetLocalAppDataFolder() {
    return g_localAppDataFolder;
}
const os::PlatformVersion& GetPlatformVersion() {
    return g_platformVersion;
}
const char* GetUserName() {
    return g_userName;
}

PathString GetSingleInstancePath(const char* name) {
    char folder[4096];
    PathString path;
    if (!os::GetRuntimeFolder(folder, sizeof(folder)) || strlen(folder) > PathString::kCapacity) return path;
    char user[kUserNameCapacity];
    // Users whose names cannot be read share the name "unknown", and so the same lock file name.
    if (!os::GetUserName(user, sizeof(user))) snprintf(user, sizeof(user), "%s", "unknown");
    path = folder;
    PathString file;
    AppendSafeName(file, name ? name : "");
    file.InsertChar(file.Length(), '_');
    AppendSafeName(file, user);
    file.Append(".lock");
    // A completely full name is treated as cut short and refused, even if it fitted exactly. The
    // empty path tells the caller of failure.
    if (!JoinFolder(path, file.c_str()) || file.Length() == PathString::kCapacity) path.Clear();
    return path;
}

bool CheckSingleInstance(const char* name) {
    const PathString path = GetSingleInstancePath(name);
    if (path.IsEmpty() || !name || !*name) return false;
    // Answered before Acquire, so the lock already held is not requested again.
    if (g_instanceLock.IsHeld() && path == g_instanceLockPath) return true;
    if (!g_instanceLock.Acquire(path.c_str())) {
        KYV_LOG_INFO("Another instance holds %s", path.c_str());
        return false;
    }
    g_instanceLockPath = path;
    return true;
}

void ReleaseSingleInstance() {
    g_instanceLock.Release();
    g_instanceLockPath.Clear();
}

bool IsRemoteSession() {
    return false;
}
bool IsMediaCenter() {
    return false;
}
bool RelaunchMediaCenter() {
    return false;
}

void SaveAccessibilityKeys() {}
void DisableAccessibilityShortcuts() {}
void RestoreAccessibilityKeys() {}
bool AreAccessibilityKeysChanged() {
    return false;
}

bool InstallKeyboardHook() {
    return false;
}
void RemoveKeyboardHook() {}

void SetKeyboardHookFlags(bool fullScreen, bool active) {
    g_fullScreen = fullScreen;
    g_active = active;
}

bool ShouldSwallowSystemKey(int actionCode, uint32_t message, uint32_t virtualKey) {
    // Key-up is matched as well as key-down, so both halves of a key press are treated alike while
    // the flags stay unchanged.
    if (actionCode != 0 || (message != kKeyDownMessage && message != kKeyUpMessage)) return false;
    if (!g_fullScreen || !g_active) return false;
    return virtualKey == kLeftSystemKey || virtualKey == kRightSystemKey;
}

} // namespace kyv
