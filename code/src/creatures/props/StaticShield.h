#pragma once
// StaticShield: an energy barrier that fades in and out.

namespace kyv::game {

// Fills the class table's "StaticShield" row; false when it could not.
bool InstallStaticShieldClass();

} // namespace kyv::game
