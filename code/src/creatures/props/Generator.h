#pragma once
// Generator: a machine that starts up, works, shuts down and can be destroyed.

namespace kyv::game {

// Fills the class table's "Generator" row; false when it could not.
bool InstallGeneratorClass();

} // namespace kyv::game
