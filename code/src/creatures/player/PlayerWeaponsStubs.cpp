// Link placeholders of the player's weapon handling; replaced by PlayerWeapons.cpp.
#include "creatures/player/PlayerCharacter.h"

namespace kyv::game {

// Answers weapon queries for a player who holds nothing, and lets the commands return without
// touching any state. The answers fit together: with no weapon there is no clip to be empty,
// nothing to reload and nothing to aim. Callers of the getters and spawn helpers must therefore
// take null as a normal result.
MeleeWeaponBase* PlayerCharacter::GetMeleeWeapon() const {
    return nullptr;
}
WeaponBase* PlayerCharacter::GetRangedWeapon() const {
    return nullptr;
}
Shield* PlayerCharacter::GetShield() const {
    return nullptr;
}
void PlayerCharacter::SetMeleeWeapon(MeleeWeaponBase*) {}
void PlayerCharacter::SetRangedWeapon(WeaponBase*) {}
// False tells the caller that the selection was refused and the current weapon stays.
bool PlayerCharacter::SelectWeapon(int32_t, bool) {
    return false;
}
void PlayerCharacter::EnterMeleeMode() {}
void PlayerCharacter::ExitMeleeMode() {}
void PlayerCharacter::ShowWeapons(bool) {}
void PlayerCharacter::UpdateWeaponFade() {}
void PlayerCharacter::SetWantFire(bool) {}
void PlayerCharacter::TryAutoReload() {}
bool PlayerCharacter::IsClipEmpty() const {
    return false;
}
bool PlayerCharacter::CanReload() const {
    return false;
}
void PlayerCharacter::RestartWeaponLowerTimer() {}
// True is the resting state: neither aiming nor firing holds a weapon up.
bool PlayerCharacter::IsWeaponLowered() const {
    return true;
}
bool PlayerCharacter::IsAiming() const {
    return false;
}
void PlayerCharacter::StopAiming() {}
void PlayerCharacter::StartBlock() {}
void PlayerCharacter::StopBlock() {}
void PlayerCharacter::StopAllSwings() {}
void PlayerCharacter::LeaveTurret() {}
// False means no rounds were taken, so a caller must not count them as spent.
bool PlayerCharacter::AddAmmo(int32_t, int32_t) {
    return false;
}
bool PlayerCharacter::AddGrenades(int32_t) {
    return false;
}
void PlayerCharacter::ReadMeleeDef(const ScriptDict&) {}
void PlayerCharacter::ReadRangedWeaponDef(const ScriptDict&) {}
MeleeWeaponBase* SpawnMeleeWeapon(const char*) {
    return nullptr;
}
WeaponBase* SpawnRangedWeapon(const char*) {
    return nullptr;
}
Shield* SpawnShield(const char*) {
    return nullptr;
}

} // namespace kyv::game
