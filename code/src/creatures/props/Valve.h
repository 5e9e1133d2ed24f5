#pragma once
// Valve: a usable valve turned while used.

namespace kyv::game {

// Fills the class table's "Valve" row; false when it could not.
bool InstallValveClass();

} // namespace kyv::game
