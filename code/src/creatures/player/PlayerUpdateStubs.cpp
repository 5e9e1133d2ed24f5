// Link placeholders of the player's frame update; replaced by PlayerUpdate.cpp.
#include "creatures/player/PlayerCharacter.h"

namespace kyv::game {

// Leaves the player with no frame or contact behaviour of its own: the update and contact handlers
// pass straight on to BaseCharacter, running is reported as false, and air control and the relax
// timer do nothing.
void PlayerCharacter::Update() {
    BaseCharacter::Update();
}
bool PlayerCharacter::IsRunning() const {
    return false;
}
void PlayerCharacter::ApplyAirControl() {}
void PlayerCharacter::ResetRelaxTimer() {}
void PlayerCharacter::OnStandOn(ai::BaseEntity* entity, float value, const Vec3& point) {
    BaseCharacter::OnStandOn(entity, value, point);
}
void PlayerCharacter::OnTouchEntity(ai::BaseEntity* entity) {
    BaseCharacter::OnTouchEntity(entity);
}
void PlayerCharacter::OnPushEntity(ai::BaseEntity* entity, const Vec3& displacement) {
    BaseCharacter::OnPushEntity(entity, displacement);
}

} // namespace kyv::game
