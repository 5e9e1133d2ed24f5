#pragma once
// The creature classes in the game's class table: fills their rows (size,
// create and destroy functions, script exports) before the table is
// registered. The application calls it at start-up, after the entity
// library's installation. Main thread only.

namespace kyv::game {

// False when a row could not be filled (InstallGameClass logs which).
bool InstallCreatureClasses();

} // namespace kyv::game
