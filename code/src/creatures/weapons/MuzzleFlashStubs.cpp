// Link placeholders until the firearms are written.
#include "creatures/weapons/WeaponBase.h"

namespace kyv::game {

void MuzzleFlashLight::SetOn(MuzzleFlashLight& light, bool on) {
    (void)light, (void)on;
}

void WeaponBase::UpdateMuzzleFlash(MuzzleFlashLight& light, const Vec3& position) {
    (void)light, (void)position;
}

bool InstallFirearmClasses() {
    return true;
}

} // namespace kyv::game
