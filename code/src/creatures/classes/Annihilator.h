#pragma once
// Annihilator: a creature class over BaseMonster.

namespace kyv::game {

// Fills the class table's "Annihilator" row; false when it could not.
bool InstallAnnihilatorClass();

} // namespace kyv::game
