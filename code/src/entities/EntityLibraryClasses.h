#pragma once
// The entity library's classes in the game's class table: fills their rows
// (size, create and destroy functions, script exports) before the table is
// registered. The application calls it at start-up, before the game logic
// registers the game's classes. Main thread only.

namespace kyv::game {

// False when a row could not be filled (InstallGameClass logs which).
bool InstallEntityLibraryClasses();

} // namespace kyv::game
