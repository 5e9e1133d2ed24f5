// Link placeholders of the ability levels and the active abilities until
// their code lands.
#include "creatures/player/PlayerCharacter.h"

namespace kyv::game {

void PlayerCharacter::ApplyAbilityLevels(int32_t, PlayerCharacter*, int32_t, int32_t, bool) {}
void PlayerCharacter::ReapplyAbilities() {}
bool PlayerCharacter::HasWeaponEnergy() const {
    return energizer || m_useRangedWeapon;
}
void PlayerCharacter::SetBlockRequest(bool on) {
    m_wantBlocking = on;
}
void PlayerCharacter::SetAlienView(bool) {}
void PlayerCharacter::SetSwarmIsolate(bool) {}
void PlayerCharacter::PlayAbilityFailedSound() {}
bool PlayerCharacter::StartRageMode() {
    return false;
}
bool PlayerCharacter::StartSwarmIsolate() {
    return false;
}

} // namespace kyv::game
