// Link placeholders of the player's damage, death and abilities; replaced by
// PlayerDamage.cpp, PlayerAbilities.cpp and PlayerPostEffects.cpp.
#include "creatures/player/PlayerCharacter.h"

namespace kyv::game {

void PlayerCharacter::TakeDamage(const ai::DamageInfo& damage) {
    BaseCharacter::TakeDamage(damage);
}
void PlayerCharacter::Killed(const ai::DamageInfo& damage) {
    BaseCharacter::Killed(damage);
}
void PlayerCharacter::OnDamaged(const ai::DamageInfo&) {}
// The float reference is left untouched, so the caller keeps exactly the amount it passed in.
void PlayerCharacter::ModifyDealtDamage(ai::BaseEntity*, const ai::DamageInfo&, float&) {}
// Gives -1 for every object, null included; FireHandShot likewise treats a negative bone index as
// no bone.
int32_t PlayerCharacter::GetBoneOfPhysicsObject(const PhysicsObject*) const {
    return -1;
}
// Writes just the base class's state, and RestorePhysicsState reads just that back; a field added
// to one must be added to the other at the same place, or later reads from the image shift.
bool PlayerCharacter::SavePhysicsState(BinaryBuffer& image) {
    return BaseCharacter::SavePhysicsState(image);
}
bool PlayerCharacter::RestorePhysicsState(BinaryBuffer& image) {
    return BaseCharacter::RestorePhysicsState(image);
}
bool PlayerCharacter::ApplyLandingDamage() {
    return false;
}
void PlayerCharacter::UpdateHealth() {}
void PlayerCharacter::ResetRegenerateTimer() {}
bool PlayerCharacter::OnStateInterrupt(int32_t) {
    return false;
}
// Refuses every amount, even zero, and leaves m_energy as it was.
bool PlayerCharacter::SpendEnergy(float) { return false; }
void PlayerCharacter::UpdateRage() {}
void PlayerCharacter::UpdateAlienView() {}
void PlayerCharacter::StopRageMode() {}
void PlayerCharacter::StopRageIfOn() {}
void PlayerCharacter::EndAlienView() {}
void PlayerCharacter::EndSwarmIsolate() {}
void PlayerCharacter::SwitchOffAbilities() {}
void CallPostEffect(const char*) {}
void CallPostEffect(const char*, float) {}

} // namespace kyv::game
