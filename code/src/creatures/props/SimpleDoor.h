#pragma once
// SimpleDoor: an animated door with its outputs.

namespace kyv::game {

// Fills the class table's "SimpleDoor" row; false when it could not.
bool InstallSimpleDoorClass();

} // namespace kyv::game
