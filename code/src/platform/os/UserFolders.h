#pragma once
// Per-user places and facts of the platform: the executable's path, the
// documents and application-data folders (XDG), the user name, the system
// version, a per-user lock that keeps a second instance from running, and
// starting another program without a shell.
#include <cstddef>

namespace kyv::os {

// The full path of the running executable. False when it does not fit or
// cannot be read; out is then empty.
bool GetExecutablePath(char* out, size_t capacity);

// The documents folder: $XDG_DOCUMENTS_DIR when set and absolute, else
// $HOME/Documents. False (out empty) when neither can be formed.
bool GetDocumentsFolder(char* out, size_t capacity);
// The local application-data folder: $XDG_DATA_HOME when set and absolute,
// else $HOME/.local/share.
bool GetLocalDataFolder(char* out, size_t capacity);
// The folder for per-session runtime files: $XDG_RUNTIME_DIR when set and
// absolute, else $TMPDIR, else "/tmp".
bool GetRuntimeFolder(char* out, size_t capacity);

// The name of the user running the process (from the user database, else
// $USER or $LOGNAME). False (out empty) when none is known.
bool GetUserName(char* out, size_t capacity);

// The system's name and version.
struct PlatformVersion {
    char m_systemName[65] = {}; // "Linux"
    char m_release[65] = {};    // "6.1.0-18-amd64"
    char m_version[65] = {};
    char m_machine[65] = {};                        // "x86_64"
    unsigned m_major = 0, m_minor = 0, m_patch = 0; // from the release
};
bool GetPlatformVersion(PlatformVersion* version);

// An exclusive advisory lock on a file, held until Release or the end of the
// process (the system drops it then, also after a crash).
class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock() { Release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Creates the file when missing and takes the lock without waiting.
    // False when another holder has it or the file cannot be opened. A lock
    // held before is released first.
    bool Acquire(const char* path);
    void Release();
    bool IsHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Starts a program with an argument vector (arguments[0] is the program's
// name, the list ends with null; null arguments pass just the path), never
// through a shell, and does not wait for it. The child's id goes to
// processId when given; whoever cares for its exit status waits for it.
// False when it could not be started.
bool LaunchProgram(const char* path, const char* const* arguments, int* processId = nullptr);

} // namespace kyv::os
