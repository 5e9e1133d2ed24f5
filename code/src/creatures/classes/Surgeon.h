#pragma once
// Surgeon: a creature class over BaseMonster.

namespace kyv::game {

// Fills the class table's "Surgeon" row; false when it could not.
bool InstallSurgeonClass();

} // namespace kyv::game
