#pragma once
// BeamEntity: a static light beam with lens-flare halos.

namespace kyv::game {

// Fills the class table's "BeamEntity" row; false when it could not.
bool InstallBeamEntityClass();

} // namespace kyv::game
