#pragma once
// Gunner: a creature class over BaseMonster.

namespace kyv::game {

// Fills the class table's "Gunner" row; false when it could not.
bool InstallGunnerClass();

} // namespace kyv::game
