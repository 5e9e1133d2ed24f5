// Link placeholders of the player's states until their code lands.
#include "Game/StateNames.h"
#include "creatures/player/PlayerCharacter.h"

namespace kyv::game {

// Gives constant answers: the selector returns kStateIdle whatever the player's condition, and
// each handler returns 1 without reading or writing its reference argument or the player's fields,
// so a caller finds its argument as it passed it.
int32_t PlayerCharacter::SelectState() const {
    return kStateIdle;
}
int32_t PlayerCharacter::StateIdle(int32_t&) {
    return 1;
}
int32_t PlayerCharacter::StateRelax(int32_t&) {
    return 1;
}
int32_t PlayerCharacter::StateMove(int32_t&) {
    return 1;
}
// Leaves m_jumpStage as it was; OnPushEntity knocks entities away only at stages 2 and 3.
int32_t PlayerCharacter::StateJump(int32_t&) {
    return 1;
}
int32_t PlayerCharacter::StateFall(int32_t&) {
    return 1;
}
int32_t PlayerCharacter::StateFire(int32_t&) {
    return 1;
}
int32_t PlayerCharacter::StateHit(int32_t&) {
    return 1;
}
int32_t PlayerCharacter::StateFatality(int32_t&) {
    return 1;
}
int32_t PlayerCharacter::StateThrow(int32_t&) {
    return 1;
}
int32_t PlayerCharacter::StateRoll(int32_t&) {
    return 1;
}
int32_t PlayerCharacter::StateBlock(int32_t&) {
    return 1;
}
int32_t PlayerCharacter::StateHarvest(int32_t&) {
    return 1;
}
// Does not clear m_isCastedAway, and while that flag is set UpdateUseTarget drops the use target.
int32_t PlayerCharacter::StateCastedAway(int32_t&) {
    return 1;
}
int32_t PlayerCharacter::StateThreat(int32_t&) {
    return 1;
}
int32_t PlayerCharacter::StateInfravision(int32_t&) {
    return 1;
}
int32_t PlayerCharacter::StateSwarmIsolate(int32_t&) {
    return 1;
}
int32_t PlayerCharacter::StatePickingUpWeapon(int32_t&) {
    return 1;
}
// m_reloadDelay is untouched here; Update counts it down by the player's scaled delta.
int32_t PlayerCharacter::StateReload(int32_t&) {
    return 1;
}

} // namespace kyv::game
