#pragma once
// Terminator: a creature class over BaseMonster.

namespace kyv::game {

// Fills the class table's "Terminator" row; false when it could not.
bool InstallTerminatorClass();

} // namespace kyv::game
