// Link placeholder for the player's aim trace and hand shots until their
// file lands; its owner deletes it.
#include "creatures/player/PlayerCharacter.h"

namespace kyv::game {

void PlayerCharacter::UpdateAiming() {}
void PlayerCharacter::UpdateRangedFire() {}
void PlayerCharacter::FireOnce() {}
void PlayerCharacter::StopFiring() {
    m_isFiring = false;
}
void PlayerCharacter::FireHandShot(bool) {}
Vec3 PlayerCharacter::GetCameraRayStart() const {
    return GetPosition();
}

} // namespace kyv::game
