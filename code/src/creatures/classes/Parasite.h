#pragma once
// Parasite: a creature class over BaseMonster.

namespace kyv::game {

// Fills the class table's "Parasite" row; false when it could not.
bool InstallParasiteClass();

} // namespace kyv::game
