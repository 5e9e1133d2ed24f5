/*
 * Finds per-user paths and names, guards against a second instance and starts programs. The folder
 * functions try an absolute path from the environment first, then a default under HOME or a
 * temporary folder. Text results go through a caller's buffer: a result that does not fit is
 * emptied and reported as false, so a cut path is never handed on. The instance lock lives as long
 * as its open descriptor, and its destructor releases it.
 */
#include "platform/os/UserFolders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/utsname.h>
#include <unistd.h>

extern char** environ;

namespace kyv::os {

namespace {

// Copies text into out; false (out emptied) when it does not fit.
bool CopyOut(const char* text, char* out, size_t capacity) {
    if (!out || capacity == 0) return false;
    const size_t length = text ? strlen(text) : 0;
    // Equal length fails too, since the terminator needs a byte: "/tmp" needs a capacity of 5.
    if (!text || length >= capacity) {
        out[0] = '\0';
        return false;
    }
    memcpy(out, text, length + 1);
    return true;
}

// The value of an environment variable when it holds an absolute path.
const char* AbsoluteFromEnvironment(const char* name) {
    const char* value = getenv(name);
    return value && value[0] == '/' ? value : nullptr;
}

// $HOME joined with a relative part; false when HOME is unset or empty.
bool FromHome(const char* part, char* out, size_t capacity) {
    if (!out || capacity == 0) return false;
    const char* home = getenv("HOME");
    if (!home || !*home) {
        out[0] = '\0';
        return false;
    }
    const size_t homeLength = strlen(home);
    // Avoids a doubled slash: both "/home/u" and "/home/u/" give "/home/u/Documents".
    const bool slash = home[homeLength - 1] == '/';
    const int n = snprintf(out, capacity, "%s%s%s", home, slash ? "" : "/", part);
    // snprintf returns the length the whole text needs, so a value of capacity or more means it
    // was cut.
    if (n < 0 || size_t(n) >= capacity) {
        out[0] = '\0';
        return false;
    }
    return true;
}

// Moves the caller's pointer past the digits and stops at the first other character; with no digit
// there it returns 0 and does not move.
unsigned ParseNumber(const char*& at) {
    unsigned value = 0;
    while (*at >= '0' && *at <= '9') value = value * 10 + unsigned(*at++ - '0');
    return value;
}

} // namespace

bool GetExecutablePath(char* out, size_t capacity) {
    if (!out || capacity == 0) return false;
    const ssize_t n = readlink("/proc/self/exe", out, capacity);
    // readlink neither terminates the text nor reports a cut. A result that fills the buffer may
    // be incomplete and leaves no room for the terminator, so it counts as failure.
    if (n <= 0 || size_t(n) >= capacity) {
        out[0] = '\0';
        return false;
    }
    out[n] = '\0';
    return true;
}

bool GetDocumentsFolder(char* out, size_t capacity) {
    // A relative value is ignored, but an absolute one that does not fit fails outright instead of
    // falling back to HOME.
    if (const char* folder = AbsoluteFromEnvironment("XDG_DOCUMENTS_DIR"))
        return CopyOut(folder, out, capacity);
    return FromHome("Documents", out, capacity);
}

bool GetLocalDataFolder(char* out, size_t capacity) {
    if (const char* folder = AbsoluteFromEnvironment("XDG_DATA_HOME")) return CopyOut(folder, out, capacity);
    return FromHome(".local/share", out, capacity);
}

bool GetRuntimeFolder(char* out, size_t capacity) {
    if (const char* folder = AbsoluteFromEnvironment("XDG_RUNTIME_DIR"))
        return CopyOut(folder, out, capacity);
    if (const char* folder = AbsoluteFromEnvironment("TMPDIR")) return CopyOut(folder, out, capacity);
    return CopyOut("/tmp", out, capacity);
}

bool GetUserName(char* out, size_t capacity) {
    if (!out || capacity == 0) return false;
    char buffer[4096];
    passwd entry;
    passwd* found = nullptr;
    // Looks up the effective user. The strings of entry point into buffer, so the name is copied
    // out before returning.
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found && found->pw_name &&
        *found->pw_name)
        return CopyOut(found->pw_name, out, capacity);
    for (const char* name : {"USER", "LOGNAME"}) {
        const char* value = getenv(name);
        if (value && *value) return CopyOut(value, out, capacity);
    }
    out[0] = '\0';
    return false;
}

bool GetPlatformVersion(PlatformVersion* version) {
    if (!version) return false;
    *version = PlatformVersion{};
    utsname names;
    if (uname(&names) != 0) return false;
    snprintf(version->m_systemName, sizeof(version->m_systemName), "%s", names.sysname);
    snprintf(version->m_release, sizeof(version->m_release), "%s", names.release);
    snprintf(version->m_version, sizeof(version->m_version), "%s", names.version);
    snprintf(version->m_machine, sizeof(version->m_machine), "%s", names.machine);
    const char* at = version->m_release;
    // "6.1.0-18-amd64" gives 6, 1 and 0, and parsing ends at the dash. A part that is absent stays
    // 0 from the reset above.
    version->m_major = ParseNumber(at);
    if (*at == '.') version->m_minor = ParseNumber(++at);
    if (*at == '.') version->m_patch = ParseNumber(++at);
    return true;
}

bool InstanceLock::Acquire(const char* path) {
    // Comes before the path check, so even a call with an empty path gives up the lock held so
    // far.
    Release();
    if (!path || !*path) return false;
    // O_CLOEXEC keeps the descriptor out of launched programs; a child that inherited it could
    // hold the lock after this process has ended.
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    int result;
    do {
        result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void InstanceLock::Release() {
    if (m_fd < 0) return;
    flock(m_fd, LOCK_UN);
    close(m_fd);
    m_fd = -1;
}

bool LaunchProgram(const char* path, const char* const* arguments, int* processId) {
    if (!path || !*path) return false;
    const char* const onlyPath[] = {path, nullptr};
    // A list whose first entry is null counts as no list, so the program still receives its path
    // as arguments[0].
    const char* const* argv = arguments && arguments[0] ? arguments : onlyPath;
    pid_t child = 0;
    // posix_spawn takes the vector as non-const by an old convention; it does
    // not change it.
    const int result = posix_spawn(&child, path, nullptr, nullptr, const_cast<char* const*>(argv), environ);
    // posix_spawn returns the error number itself, so any nonzero result is a failure.
    if (result != 0) return false;
    if (processId) *processId = int(child);
    return true;
}

} // namespace kyv::os
