#pragma once
// Colossus: a creature class over BaseMonster.

namespace kyv::game {

// Fills the class table's "Colossus" row; false when it could not.
bool InstallColossusClass();

} // namespace kyv::game
