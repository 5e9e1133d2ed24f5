#pragma once
// SwitchLever: a usable lever.

namespace kyv::game {

// Fills the class table's "SwitchLever" row; false when it could not.
bool InstallSwitchLeverClass();

} // namespace kyv::game
