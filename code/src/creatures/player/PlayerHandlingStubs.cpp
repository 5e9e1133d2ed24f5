// Link placeholder for the rest of the player's weapon handling until its
// file lands; its owner deletes it.
#include "creatures/player/PlayerCharacter.h"
#include "creatures/weapons/Grenade.h"

namespace kyv::game {

void PlayerCharacter::FinishWeaponPickUp() {}
int32_t PlayerCharacter::GetThrowBone() const {
    return 0;
}
void PlayerCharacter::ReleaseGrenade() {}
void PlayerCharacter::TakeTurret(ai::BaseEntity*) {}
ai::BaseEntity* PlayerCharacter::GetTurret() const {
    return ai::EntityId::Get(m_turret);
}
void PlayerCharacter::SetAbilityAllowed(int32_t, bool) {}
HandGrenade* SpawnHandGrenade() {
    return nullptr;
}
RollingGrenade* SpawnRollingGrenade() {
    return nullptr;
}
MeleeWeaponBase* GiveSword(PlayerCharacter&) {
    return nullptr;
}
WeaponBase* GiveAKM(PlayerCharacter&) {
    return nullptr;
}
WeaponBase* GiveShotgun(PlayerCharacter&) {
    return nullptr;
}

} // namespace kyv::game
