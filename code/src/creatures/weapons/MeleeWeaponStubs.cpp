// Link placeholders until the melee weapons are written.
#include "creatures/weapons/MeleeWeapon.h"

namespace kyv::game {

bool InstallMeleeWeaponClass() {
    return true;
}

} // namespace kyv::game
