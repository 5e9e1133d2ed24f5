#pragma once
// The program-wide services of the platform that start-up and the main window
// need: the game's name, the executable's path, the user folder in which
// logs, configuration, saves, screenshots and crash reports live, the
// platform version and the user name, the single-instance guard, and the
// full-screen helpers (media-centre relaunch, accessibility shortcut keys,
// the system-key hook), which have no counterpart on Linux and do nothing.
//
// SetGameName and InitUserFolders run first in the application's run, before
// anything writes to the user folder; all of these run on the main thread.
#include <cstdint>

#include "core/FixedString.h"
#include "platform/os/UserFolders.h"

namespace kyv {

constexpr uint32_t kGameNameCapacity = 128;

// Sets the game name to "Ravock2"; until then it reads "UNKNOWN_GAME".
void SetGameName();
const char* GetGameName();

// Fills the executable path, the platform version and the user name, and
// sets the user folder to the documents folder joined with "My Games" and the
// game name, and the local application-data folder to the XDG data folder
// joined with the game name. Does not create the folders. A value that cannot
// be read stays empty (the user folder is then "My Games/<game name>" under
// the current folder). The crash reporter is told the new user folder.
void InitUserFolders();

const PathString& GetExecutablePath();
// "./" until InitUserFolders.
const PathString& GetUserFolder();
const PathString& GetLocalAppDataFolder();
const os::PlatformVersion& GetPlatformVersion();
const char* GetUserName();

// The single-instance guard: an exclusive lock on the file "<name>_<user>.lock"
// in the runtime folder (characters other than letters, digits, '.', '-'
// and '_' become '_'). False when another process of the same user holds
// it, or when the file cannot be made (as if another instance ran). Once
// taken, the lock is kept until ReleaseSingleInstance or the process's end;
// a further check while it is held answers true.
bool CheckSingleInstance(const char* name);
void ReleaseSingleInstance();
// The lock file's path for name and the current user.
PathString GetSingleInstancePath(const char* name);

// A remote desktop session: never on Linux.
bool IsRemoteSession();
// Running under the media centre shell: never on Linux.
bool IsMediaCenter();
// Starts the media centre shell again when the game ran under it; false on
// Linux, where there is none.
bool RelaunchMediaCenter();

// The sticky-keys, toggle-keys and filter-keys shortcuts: Linux desktops
// offer no per-program switch for them, so these keep nothing and change
// nothing; AreAccessibilityKeysChanged stays false.
void SaveAccessibilityKeys();
void DisableAccessibilityShortcuts();
void RestoreAccessibilityKeys();
bool AreAccessibilityKeysChanged();

// The system-key hook. There is no low-level keyboard hook on Linux, so
// Install does nothing and answers false; the window layer may ask
// ShouldSwallowSystemKey for each key event instead.
bool InstallKeyboardHook();
void RemoveKeyboardHook();
// Set by the main window.
void SetKeyboardHookFlags(bool fullScreen, bool active);

constexpr uint32_t kKeyDownMessage = 0x100;
constexpr uint32_t kKeyUpMessage = 0x101;
constexpr uint32_t kLeftSystemKey = 0x5B;
constexpr uint32_t kRightSystemKey = 0x5C;
// True when a key event is to be swallowed: action code 0, a key-down or
// key-up message, the left or right system key, while the window is both in
// full screen and active.
bool ShouldSwallowSystemKey(int actionCode, uint32_t message, uint32_t virtualKey);

} // namespace kyv
