#pragma once
// Disrupter: a creature class over BaseMonster.

namespace kyv::game {

// Fills the class table's "Disrupter" row; false when it could not.
bool InstallDisrupterClass();

} // namespace kyv::game
