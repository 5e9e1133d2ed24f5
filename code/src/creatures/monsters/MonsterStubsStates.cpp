// Link placeholders until the common states land.
#include "creatures/monsters/BaseMonster.h"

namespace kyv::game {
using namespace ai;
// Bookkeeping of the old state is settled first: the sound lock is dropped, the squad slot is
// given back where needed and the state thread is cleared. Only then is the new state started, and
// the thread's own result is returned.
int32_t BaseMonster::GoToState(int32_t state) {
    m_bestSoundLocked = false;
    // Idle and combat may keep a squad slot; entering any other state frees it for another member.
    if (state != kStateIdle && state != kStateCombat) ReleaseSquadSlot();
    m_stateThread.Clear();
    return m_stateThread.GotoState(state, 0.0f);
}
int32_t BaseMonster::GetTurnActivity(float) const { return 0; }
bool BaseMonster::TurnToIdealYaw() { return false; }
// The wanted yaw is returned as it came, without looking for obstacles.
float BaseMonster::FindOpenDirection(float yaw) { return yaw; }
int32_t BaseMonster::StateIdle(int32_t& stage) {
    // Stage 0 is the one-time setup; once stage is 1, later calls skip it and only wait.
    if (stage == 0) {
        const int32_t activity = TranslateActivity(kActivityIdleRequest);
        // An activity that is already current is not set again.
        if (m_currentActivity != activity) SetActivity(activity, true, true, false);
        // If there is still no sequence to play, activity 1 is requested instead.
        if (m_sequence == nullptr) SetActivity(1, true, true, false);
        stage = 1;
    }
    return kStateResultWait;
}
int32_t BaseMonster::StateCombat(int32_t&) { return kStateResultWait; }
int32_t BaseMonster::StateApproaching(int32_t&) { return kStateResultWait; }
int32_t BaseMonster::StateInvestigate(int32_t&) { return kStateResultWait; }
int32_t BaseMonster::StateRotateToBestSound(int32_t&) { return kStateResultWait; }
int32_t BaseMonster::StateRotateToEnemy(int32_t&) { return kStateResultWait; }
int32_t BaseMonster::StateSeek(int32_t&) { return kStateResultWait; }
int32_t BaseMonster::StateFlee(int32_t&) { return kStateResultWait; }
int32_t BaseMonster::StateAttack(int32_t&) { return kStateResultWait; }
int32_t BaseMonster::StatePain(int32_t&) { return kStateResultWait; }
int32_t BaseMonster::StateRoam(int32_t&) { return kStateResultWait; }
int32_t BaseMonster::StateEvade(int32_t&) { return kStateResultWait; }
int32_t BaseMonster::StateThreat(int32_t&) { return kStateResultWait; }
int32_t BaseMonster::StateConvulsion(int32_t&) { return kStateResultWait; }
int32_t BaseMonster::StateWaitInCover(int32_t&) { return kStateResultWait; }
int32_t BaseMonster::StateCombatWait(int32_t&) { return kStateResultWait; }
} // namespace kyv::game
