#pragma once
// Kamikadze: a creature class over BaseMonster.

namespace kyv::game {

// Fills the class table's "Kamikadze" row; false when it could not.
bool InstallKamikadzeClass();

} // namespace kyv::game
