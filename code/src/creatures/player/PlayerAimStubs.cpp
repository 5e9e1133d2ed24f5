// Link placeholders of the player's aim and activities; replaced by PlayerAim.cpp.
#include "creatures/player/PlayerCharacter.h"

namespace kyv::game {

// Only the base class's update runs here, so the melee slots' slash tails get no drawing from this
// body.
void PlayerCharacter::UpdateModelIfVisible() {
    BaseCharacter::UpdateModelIfVisible();
}
// The pose parameters keep their values, whatever frame time is passed in.
void PlayerCharacter::UpdatePoseParameters(float) {}
void PlayerCharacter::TurnTowardsInAir(const Vec3&) {}
int32_t PlayerCharacter::TranslateActivity(int32_t activity) const {
    // The activity comes back as given, so the firearm in hand has no influence on it.
    return activity;
}
int32_t PlayerCharacter::GetIdleActivity() const {
    return ai::kActivityIdle;
}
int32_t PlayerCharacter::GetMoveActivity() const {
    return ai::kActivityIdle;
}
int32_t PlayerCharacter::GetJumpActivity() const {
    return ai::kActivityIdle;
}
int32_t PlayerCharacter::GetFallActivity(bool) const {
    return ai::kActivityIdle;
}
int32_t PlayerCharacter::GetLandingActivity(bool) const {
    return ai::kActivityIdle;
}
int32_t PlayerCharacter::GetFireActivity(bool) const {
    return ai::kActivityIdle;
}
int32_t PlayerCharacter::GetTurnLeftActivity() const {
    return ai::kActivityIdle;
}
int32_t PlayerCharacter::GetTurnRightActivity() const {
    return ai::kActivityIdle;
}
bool PlayerCharacter::HasRunReloadActivity() const {
    // A caller asking before a reload on the run is told that no such activity is there.
    return false;
}
void PlayerCharacter::QuickReload() {}
void PlayerCharacter::PlayWeaponChangeSound() {}

} // namespace kyv::game
