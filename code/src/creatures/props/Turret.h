#pragma once
// Turret: a mounted gun a level places and the on-foot player can take over.

namespace kyv::game {

// Fills the class table's "Turret" row; false when it could not.
bool InstallTurretClass();

} // namespace kyv::game
