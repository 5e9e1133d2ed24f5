// Link placeholder for the soldier's grenades until they land; deleted then.
#include "core/Cvar.h"
#include "creatures/classes/Soldier.h"

namespace kyv::game {

// Refuses for both the remembered and the current choice, so a caller that asks here first gets no
// throw.
bool Soldier::CanThrowGrenade(bool useRememberedPosition) {
    (void)useRememberedPosition;
    return false;
}
bool Soldier::CheckToss(const Vec3& target) {
    (void)target;
    return false;
}
// The bool is the whole result: false comes back with no member written, so no velocity may be
// read after it.
bool Soldier::ComputeThrowVelocity(const Vec3& origin, const Vec3& target) {
    (void)origin;
    (void)target;
    return false;
}
bool Soldier::ComputeTossVelocity(const Vec3& origin, const Vec3& target) {
    (void)origin;
    (void)target;
    return false;
}
bool Soldier::IsTossPathClear(const Vec3& apex, const Vec3& origin, const Vec3& target) {
    (void)apex;
    (void)origin;
    (void)target;
    return false;
}
void Soldier::ThrowGrenade() {}
// Unlike the fixed answers above, this one follows the soldier: a toss starts at the current eye
// point.
Vec3 Soldier::GetTossOrigin() {
    return GetEyePoint();
}

namespace {
Cvar g_npcDbgGrenade("npc_dbgGrenade", "0", "Soldiers throw without using grenades up and draw their tosses",
                     CVAR_NOSAVE, 0, 1);
} // namespace

// Hands out the file-local object by reference, so all callers share one value.
Cvar& NpcDebugGrenadeCvar() {
    return g_npcDbgGrenade;
}

} // namespace kyv::game
