// Link placeholder for the soldier's lines until they land; deleted then.
#include "creatures/classes/Soldier.h"

namespace kyv::game {

// The Say methods here answer false and change no state. SoldierStates.cpp calls five of them, for
// a suspicious sound, a grenade, an explosive, a throw and a reload, and drops the answer each
// time, so its states run the same whatever comes back.
bool Soldier::SayCombat() {
    return false;
}
bool Soldier::SayEnemyKilled() {
    return false;
}
bool Soldier::SayLostEnemy() {
    return false;
}
bool Soldier::SayPain() {
    return false;
}
bool Soldier::SayDeath() {
    return false;
}
bool Soldier::SayIncomingGrenade() {
    return false;
}
bool Soldier::SayExplosiveDanger() {
    return false;
}
bool Soldier::SaySuspiciousSound(const Vec3& stimulusPosition) {
    (void)stimulusPosition;
    return false;
}
bool Soldier::SayThrowGrenade() {
    return false;
}
bool Soldier::SayReload() {
    return false;
}
bool Soldier::SayLeftAlone() {
    return false;
}
bool Soldier::SayManDownGroup() {
    return false;
}
bool Soldier::SayNewEnemy() {
    return false;
}

} // namespace kyv::game
