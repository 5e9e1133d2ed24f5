#pragma once
// MonsterButton: a button pressed by damage inside its trigger box.

namespace kyv::game {

// Fills the class table's "MonsterButton" row; false when it could not.
bool InstallMonsterButtonClass();

} // namespace kyv::game
