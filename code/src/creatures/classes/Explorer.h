#pragma once
// Explorer: a creature class over BaseMonster.

namespace kyv::game {

// Fills the class table's "Explorer" row; false when it could not.
bool InstallExplorerClass();

} // namespace kyv::game
