#pragma once
// Hand-held melee weapons and the hit query that follows one swing.
#include <cstdint>

namespace kyv::game {

// Fills the class table's MeleeWeaponBase row; false when it could not.
bool InstallMeleeWeaponClass();

} // namespace kyv::game
