// The Terminator's state choice and its own states: the approach, the walk
// to a firing position, the range attack, the blow with the gun, kneeling
// and the dissolve. Every handler gets its stage and answers 1 (failed), 4
// (wait), 0, 2 or 3 (finished) or 5 + k (continue at stage k on the next
// update); a handler that moves on within the same update sets the stage
// itself.
#include <cmath>

#include "core/Timer.h"
#include "creatures/classes/Terminator.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "creatures/weapons/Firearms.h"
#include "render/ModelInstance.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThread.h"

namespace kyv::game {

using namespace ai;

namespace {

constexpr int32_t kTerminatorStatesActStandFire = 34; // STAND_FIRE
constexpr int32_t kTerminatorStatesActKneeDown = 132; // KNEE_HURT_DOWN
constexpr int32_t kTerminatorStatesActKnee = 133;     // KNEE_HURT
constexpr int32_t kTerminatorStatesActKneeUp = 134;   // KNEE_HURT_UP

// The weight of the enemy's last known position among the facing targets.
constexpr float kTerminatorStatesFaceWeight = 0.8f;
// The range attack fires standing within this yaw and turns again beyond
// the other.
constexpr float kTerminatorStatesFireYaw = 10.0f;
constexpr float kTerminatorStatesTurnAgainYaw = 40.0f;
// Without restore_health it stands up with this fraction of its maximum.
constexpr float kTerminatorStatesRestoreFraction = 0.5f;

// The pain sound's cue key and play mode; the dissolve's cue.
constexpr int32_t kTerminatorStatesSoundKey = 0;
constexpr uint32_t kTerminatorStatesSoundMode = 3;

float TerminatorStatesNow() {
    return GetGameTimer().GetGameTime();
}

// Without a current sequence the answer is false, so a waiting stage moves on instead of waiting
// for an animation that is not there.
bool TerminatorStatesPlays(const Terminator& terminator) {
    return terminator.GetCurrentSequence() != nullptr && !terminator.IsActivityFinished();
}

// The effect flags go in with the first call only; later calls just move the fade value.
void TerminatorStatesSetDissolve(ModelInstance* instance, float value, bool start) {
    if (instance == nullptr) return;
    if (start) instance->SetEffectFlags(Terminator::kDissolveEffect, Terminator::kDissolveEffectMask);
    instance->SetControllerValue(Terminator::kDissolveController, value);
}

} // namespace

// --- State choice ------------------------------------------------------------------------------

int32_t Terminator::SelectState() {
    // The order of the tests is the priority. Kneeling comes first, so neither an enemy nor a
    // heard sound can pull the creature off its knee while m_pain is set.
    if (m_pain) return kStatePain;
    if ((m_perceptionFlags & kPerceptEnemyInFatality) != 0 || m_ambush) return kStateCombat;
    if (GetEnemy() != nullptr) {
        // Asked before kPerceptFree because both bits can be set together: StateRangeAttack leaves
        // as soon as kPerceptCanAttack is set, so the other order would choose a state that gives
        // up at once.
        if ((m_perceptionFlags & kPerceptCanAttack) != 0) return kStateMeleeAttack;
        if ((m_perceptionFlags & kPerceptFree) != 0) return kStateRangeAttack;
        return kStateEstablishLineOfFire;
    }
    // Reached only without an enemy, so a gun still warming up or firing is stopped before a
    // calmer state is chosen.
    StopFire();
    if ((m_perceptionFlags & kPerceptHeardKind1) != 0) return kStateFaceBestSound;
    if (m_entityMemory.GetCount() != 0) return kStateCombat;
    return kStateIdle;
}

// --- States --------------------------------------------------------------------------------------

int32_t Terminator::StateApproaching(int32_t& stage) {
    if (!IsEngaged()) return LeaveFor(kStateCombat);
    BaseEntity* enemy = GetEnemy();
    switch (stage) {
    case 0: {
        MonsterGoal goal;
        goal.Init(kGoalEnemy);
        MonsterNavigation::SetGoal(goal, this, 0);
        return StateContinueAt(1);
    }
    case 1:
        if ((m_frameFlags & kNavArrived) == 0) {
            if ((m_frameFlags & kNavFailed) != 0) {
                // The goal could not be reached: the enemy's last known position is kept as an
                // entry in the sound memory before the state is left.
                m_soundMemory.Add(m_enemyLastKnownPos, enemy);
                return LeaveFor(kStateCombat);
            }
            m_facingTargets.AddEntityPoint(enemy, m_enemyLastKnownPos, kTerminatorStatesFaceWeight);
            return kStateResultWait;
        }
        // The walk ended where the enemy was expected. If it is not seen from there, the memory
        // marks it lost; if it is seen, the memory stays as it is.
        if ((m_perceptionFlags & kPerceptEnemySeen) == 0) m_entityMemory.SetLost(enemy);
        return LeaveFor(kStateCombat);
    default:
        return kStateResultFailed;
    }
}

int32_t Terminator::StateEstablishLOS(int32_t& stage) {
    if (!IsEngaged()) return LeaveFor(kStateCombat);
    switch (stage) {
    case 0:
        // FindFiringPosition has already set the goal when it answers true. When it fails no goal
        // is set, so the creature walks at the enemy instead, starting on the next update.
        if (!FindFiringPosition()) return LeaveForNextUpdate(kStateApproaching);
        StartWarmUp();
        return StateContinueAt(1);
    case 1:
        // Arriving and failing end the same way: had a line of fire opened up, the state choice
        // would offer the range attack, so here the creature closes in.
        if ((m_frameFlags & (kNavArrived | kNavFailed)) != 0) return LeaveFor(kStateApproaching);
        m_facingTargets.AddEntityPoint(GetEnemy(), m_enemyLastKnownPos, kTerminatorStatesFaceWeight);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

// The conditions are tested before the stage on each call, so a lost line of fire, a changed
// enemy, blow reach or kneeling ends the attack even in the middle of a turn.
int32_t Terminator::StateRangeAttack(int32_t& stage) {
    const uint8_t perceived = m_perceptionFlags;
    if (GetEnemy() == nullptr || (m_frameFlags & kFrameEnemyChanged) != 0 ||
        (perceived & kPerceptEnemyInFatality) != 0 || (perceived & kPerceptFree) == 0 ||
        (perceived & kPerceptCanAttack) != 0 || m_pain)
        return LeaveFor(kStateCombat);
    switch (stage) {
    case 0:
        StopMoving();
        StartFire();
        // Two limits keep the creature from flickering between turning and standing. At a yaw of
        // 25 degrees a standing creature keeps firing (25 is not above 40), while a turning one
        // keeps turning until it is below 10. The gun fires during the turn too.
        if (std::fabs(m_yawToEnemy) < kTerminatorStatesFireYaw) {
            SetActivity(kTerminatorStatesActStandFire, true, true, false);
            return StateContinueAt(1);
        }
        TurnTowardEnemy();
        return StateContinueAt(2);
    case 1:
        if (std::fabs(m_yawToEnemy) > kTerminatorStatesTurnAgainYaw) {
            TurnTowardEnemy();
            return StateContinueAt(2);
        }
        return kStateResultWait;
    case 2:
        if (std::fabs(m_yawToEnemy) < kTerminatorStatesFireYaw) {
            SetActivity(kTerminatorStatesActStandFire, true, true, false);
            return StateContinueAt(1);
        }
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

int32_t Terminator::StateMeleeAttack(int32_t& stage) {
    if (m_pain || (m_perceptionFlags & kPerceptEnemyInFatality) != 0) {
        // Leaving in mid-swing would skip the frame command that ends the blow, so it is ended by
        // hand.
        m_meleeAttack.Stop();
        return LeaveFor(kStateCombat);
    }
    switch (stage) {
    case 0:
        StopFire();
        StopMoving();
        // A turn blow that already plays is kept.
        EnsureActivity(GetAttackTurnActivity(), false, true);
        return StateContinueAt(1);
    case 1:
        if (TerminatorStatesPlays(*this)) return kStateResultWait;
        return LeaveFor(kStateCombat);
    default:
        return kStateResultFailed;
    }
}

// No enemy or perception is tested here: once begun, the kneeling runs through its stages by
// animation and timer alone.
int32_t Terminator::StateKneelDown(int32_t& stage) {
    switch (stage) {
    case 0:
        StopMoving();
        StopFire();
        SetActivity(kTerminatorStatesActKneeDown, false, true, false);
        PlaySoundFromDef("pain_sound", kTerminatorStatesSoundKey, kTerminatorStatesSoundMode, 1.0f);
        return StateContinueAt(1);
    case 1:
        if (TerminatorStatesPlays(*this)) return kStateResultWait;
        SetActivity(kTerminatorStatesActKnee, true, true, false);
        // The time on the knee counts from the end of the kneeling-down animation, so that
        // animation comes on top of m_painTime.
        m_stateTimer = TerminatorStatesNow() + m_painTime;
        return StateContinueAt(2);
    case 2: {
        if (TerminatorStatesNow() < m_stateTimer) return kStateResultWait;
        // Cleared before standing up; were it still set, SelectState would answer kStatePain again
        // after the last stage.
        m_pain = false;
        // Health is only ever raised here. With a maximum of 400, 1 health point and no
        // restore_health it becomes 200; with restore_health 600 it becomes 600 and the maximum
        // follows to 600.
        const float restore = GetDefFloat("restore_health", kTerminatorStatesRestoreFraction * m_maxHealth);
        m_health = std::fmax(m_health, restore);
        if (m_maxHealth < m_health) m_maxHealth = m_health;
        SetActivity(kTerminatorStatesActKneeUp, false, true, false);
        return StateContinueAt(3);
    }
    case 3:
        if (TerminatorStatesPlays(*this)) return kStateResultWait;
        return LeaveFor(kStateCombat);
    default:
        return kStateResultFailed;
    }
}

void Terminator::SetDissolveValue(float value, bool start) {
    TerminatorStatesSetDissolve(m_modelInstance, value, start);
    if (WeaponChainGun* gun = GetChainGun()) TerminatorStatesSetDissolve(gun->m_modelInstance, value, start);
}

int32_t Terminator::StateDissolve(int32_t& stage) {
    // With no model there is nothing to fade, so the entity is removed at once.
    if (m_modelInstance == nullptr) {
        Remove();
        return kStateResultQueued;
    }
    const float now = TerminatorStatesNow();
    switch (stage) {
    case 0:
        PlaySound(kTerminatorStatesSoundKey, "alien_dissolve", kTerminatorStatesSoundMode, 1.0f);
        SetDissolveValue(kDissolveStart, true);
        m_stateTimer = now + kDissolveSeconds;
        return StateContinueAt(1);
    case 1:
        if (now >= m_stateTimer) {
            Remove();
            return kStateResultQueued;
        }
        // The fade is 1 minus the seconds left: 0.25 s after the start 0.75 s remain, giving 0.25.
        // This runs from 0 to 1 only because kDissolveSeconds is 1; another duration needs a
        // division.
        SetDissolveValue(1.0f - std::fmax(m_stateTimer - now, 0.0f), false);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

} // namespace kyv::game
