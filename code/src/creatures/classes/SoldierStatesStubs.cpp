// Link placeholder for the soldier's states until they land; deleted then.
#include "creatures/classes/Soldier.h"

namespace kyv::game {

// Lets a Soldier run with idle behaviour only: the choice of state is passed to BaseMonster, and
// whichever handler is then called runs BaseMonster::StateIdle. Each handler passes its stage
// reference straight on, so a stage that the idle code changes is changed for the caller too, and
// the idle code's result goes back as the handler's own.
int32_t Soldier::SelectState() {
    return BaseMonster::SelectState();
}
int32_t Soldier::StateIdle(int32_t& stage) {
    return BaseMonster::StateIdle(stage);
}
// From here on a handler does not call a base handler of its own name. A Soldier put into patrol,
// cover or an attack keeps that state's number, as nothing here changes the state, but acts as if
// idle.
int32_t Soldier::StatePatrol(int32_t& stage) {
    return BaseMonster::StateIdle(stage);
}
int32_t Soldier::StateRangeAttack(int32_t& stage) {
    return BaseMonster::StateIdle(stage);
}
int32_t Soldier::StateEvade(int32_t& stage) {
    return BaseMonster::StateIdle(stage);
}
int32_t Soldier::StateMeleeAttack(int32_t& stage) {
    return BaseMonster::StateIdle(stage);
}
int32_t Soldier::StateStandAimFire(int32_t& stage) {
    return BaseMonster::StateIdle(stage);
}
int32_t Soldier::StateApproaching(int32_t& stage) {
    return BaseMonster::StateIdle(stage);
}
int32_t Soldier::StateTakeCover(int32_t& stage) {
    return BaseMonster::StateIdle(stage);
}
int32_t Soldier::StateTakeCoverShooting(int32_t& stage) {
    return BaseMonster::StateIdle(stage);
}
int32_t Soldier::StateTakeCoverFromDamage(int32_t& stage) {
    return BaseMonster::StateIdle(stage);
}
int32_t Soldier::StateTakeCoverFromBestSound(int32_t& stage) {
    return BaseMonster::StateIdle(stage);
}
int32_t Soldier::StateWaitInCover(int32_t& stage) {
    return BaseMonster::StateIdle(stage);
}
int32_t Soldier::StateEstablishLOS(int32_t& stage) {
    return BaseMonster::StateIdle(stage);
}
int32_t Soldier::StatePressAttack(int32_t& stage) {
    return BaseMonster::StateIdle(stage);
}
int32_t Soldier::StateReturnToIdle(int32_t& stage) {
    return BaseMonster::StateIdle(stage);
}
int32_t Soldier::StateRoam(int32_t& stage) {
    return BaseMonster::StateIdle(stage);
}
int32_t Soldier::StateRetreat(int32_t& stage) {
    return BaseMonster::StateIdle(stage);
}
// No grenade is thrown here, so reaching this state has the effect of idling.
int32_t Soldier::StateThrowGrenade(int32_t& stage) {
    return BaseMonster::StateIdle(stage);
}
int32_t Soldier::StateHideAndReload(int32_t& stage) {
    return BaseMonster::StateIdle(stage);
}
int32_t Soldier::StateReload(int32_t& stage) {
    return BaseMonster::StateIdle(stage);
}
int32_t Soldier::StateForceGrenade(int32_t& stage) {
    return BaseMonster::StateIdle(stage);
}

} // namespace kyv::game
