#pragma once
// Sparg: a creature class over BaseMonster.

namespace kyv::game {

// Fills the class table's "Sparg" row; false when it could not.
bool InstallSpargClass();

} // namespace kyv::game
