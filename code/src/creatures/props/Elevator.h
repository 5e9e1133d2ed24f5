#pragma once
// Elevator: a platform travelling back and forth along one axis.

namespace kyv::game {

// Fills the class table's "Elevator" row; false when it could not.
bool InstallElevatorClass();

} // namespace kyv::game
