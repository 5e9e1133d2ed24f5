#pragma once
// Marauder: a creature class over BaseMonster.

namespace kyv::game {

// Fills the class table's "Marauder" row; false when it could not.
bool InstallMarauderClass();

} // namespace kyv::game
