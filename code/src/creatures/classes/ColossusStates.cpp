// The Colossus's ten states: the two hand attacks, the kick, the volley,
// the approach, the threat, pain, the wait, turning to the enemy and
// strafing. Every handler gets its stage and answers 1 (failed, also for a
// stage it does not know), 4 (wait), 0, 2 or 3 (finished) or 5 + k
// (continue at stage k on the next update); a handler that leaves for
// another state answers that request, so the next state starts in the same
// update. Every state ends in STATE_COMBAT (or, after a hand attack,
// sometimes STATE_THREAT), whose choice is Colossus::SelectState.
#include <cmath>

#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/classes/Colossus.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "render/Sequence.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThread.h"

namespace kyv::game {

using namespace ai;

namespace {

// The wait lasts 0.5 s plus a draw of up to 1.5 s (Rand() x this factor).
constexpr float kColossusStatesWaitMin = 0.5f;
constexpr float kColossusStatesWaitDraw = 4.5777764e-5f;
// The turn ends within this yaw; the approach stops turning within the other.
constexpr float kColossusStatesTurnDoneYaw = 5.0f;
constexpr float kColossusStatesApproachYaw = 10.0f;
// The strafe keeps on while the enemy is more than this far to the side,
// and for this long after.
constexpr float kColossusStatesStrafeOffset = 7.0f;
constexpr float kColossusStatesStrafeLinger = 1.0f;
// The kick in final battle may be cut short past this part of its cycle.
constexpr float kColossusStatesKickCutCycle = 0.5f;
// How often an ending attack goes back to combat rather than to the threat.
constexpr int32_t kColossusStatesAttackCombatOdds = 50;
constexpr int32_t kColossusStatesLowAttackCombatOdds = 80;

float ColossusStatesNow() {
    return GetGameTimer().GetGameTime();
}

struct ColossusStatesActivities {
    int32_t attack = LookupActivity("STAND_ATTACK");
    int32_t attack2 = LookupActivity("STAND_ATTACK2");
    int32_t attack3 = LookupActivity("STAND_ATTACK3");
    int32_t attack4 = LookupActivity("STAND_ATTACK4");
    int32_t fire = LookupActivity("STAND_FIRE");
    int32_t kick = LookupActivity("ATTACK_KICK");
    int32_t threat = LookupActivity("THREAT");
    int32_t taunt = LookupActivity("TAUNT");
    int32_t pain = LookupActivity("PAIN");
    int32_t idle = LookupActivity("AGGRESSIVE_IDLE");
    int32_t strafeLeft = LookupActivity("STRAFE_LEFT");
    int32_t strafeRight = LookupActivity("STRAFE_RIGHT");
};

const ColossusStatesActivities& ColossusStatesActs() {
    static const ColossusStatesActivities activities;
    return activities;
}

} // namespace

// --- Hand attacks ----------------------------------------------------------------------------------

int32_t Colossus::StateAttack(int32_t& stage) {
    if (m_needPain || IsSidestepDue()) {
        EndHandAttacks();
        return LeaveFor(kStateCombat);
    }
    const ColossusStatesActivities& acts = ColossusStatesActs();
    switch (stage) {
    case 0:
        StopMoving();
        UpdateAim();
        ++m_numHitsToEnemy;
        SetActivity(m_behavior == kBehaviorFinalBattle ? acts.attack4 : acts.attack, false, true, false);
        return StateContinueAt(1);
    case 1:
        return FinishSwing(kColossusStatesAttackCombatOdds);
    default:
        return kStateResultFailed;
    }
}

int32_t Colossus::StateLowAttack(int32_t& stage) {
    if (m_needPain || IsTooClose() || IsSidestepDue()) {
        EndHandAttacks();
        return LeaveFor(kStateCombat);
    }
    const ColossusStatesActivities& acts = ColossusStatesActs();
    switch (stage) {
    case 0:
        StopMoving();
        SetActivity(m_behavior == kBehaviorFinalBattle ? acts.attack3 : acts.attack2, false, true, false);
        ++m_numHitsToEnemy;
        return StateContinueAt(1);
    case 1:
        return FinishSwing(kColossusStatesLowAttackCombatOdds);
    default:
        return kStateResultFailed;
    }
}

int32_t Colossus::FinishSwing(int32_t combatOdds) {
    if (!IsActivityFinished()) return kStateResultWait;
    RememberAttackedEnemy();
    EndHandAttacks();
    return LeaveFor(Rand() % 100 < combatOdds ? kStateCombat : kStateThreat);
}

int32_t Colossus::PlayOnceThenCombat(int32_t& stage, int32_t activity) {
    switch (stage) {
    case 0:
        StopMoving();
        SetActivity(activity, false, true, false);
        return StateContinueAt(1);
    case 1:
        if (!IsActivityFinished()) return kStateResultWait;
        return LeaveFor(kStateCombat);
    default:
        return kStateResultFailed;
    }
}

// --- Volley and kick -------------------------------------------------------------------------------

int32_t Colossus::StateFire(int32_t& stage) {
    if (m_needPain || IsTooClose() || IsSidestepDue()) return LeaveFor(kStateCombat);
    // The bolts leave on the animation's frame commands.
    return PlayOnceThenCombat(stage, ColossusStatesActs().fire);
}

int32_t Colossus::StateThrowAway(int32_t& stage) {
    switch (stage) {
    case 0:
        StopMoving();
        // The kicking foot's zone throws the enemy.
        SetActivity(ColossusStatesActs().kick, false, true, false);
        ++m_numHitsToEnemy;
        return StateContinueAt(1);
    case 1: {
        const bool finalBattle = m_behavior == kBehaviorFinalBattle;
        BaseEntity* enemy = GetEnemy();
        if (!finalBattle && enemy != nullptr && IsTransitionPlaying()) {
            const Vec3 toward = enemy->GetWorldPosition() - GetWorldPosition();
            if (toward.x != 0.0f || toward.z != 0.0f) TurnToDirection(toward, GetTimeLeft());
        }
        if (IsActivityFinished()) {
            RememberAttackedEnemy();
            EndHandAttacks();
            return LeaveFor(kStateCombat);
        }
        if (finalBattle && IsSidestepDue() && GetCycle() > kColossusStatesKickCutCycle) {
            EndHandAttacks();
            return LeaveFor(kStateCombat);
        }
        return kStateResultWait;
    }
    default:
        return kStateResultFailed;
    }
}

// --- Approach -------------------------------------------------------------------------------------

int32_t Colossus::StateApproaching(int32_t& stage) {
    BaseEntity* enemy = GetEnemy();
    if (enemy == nullptr || IsFirstAttackReady() || IsSecondAttackReady() || IsTooClose() || m_needPain)
        return LeaveFor(kStateCombat);
    switch (stage) {
    case 0:
        if (m_distToEnemy2d < m_distToAttackNear) {
            StopMoving();
            return StateContinueAt(1);
        }
        ChaseEnemy();
        return StateContinueAt(2);
    case 1:
        if (std::fabs(m_yawToEnemy) < kColossusStatesApproachYaw) return LeaveFor(kStateCombat);
        if (m_distToEnemy2d > m_distToAttack) {
            ChaseEnemy();
            return StateContinueAt(2);
        }
        KeepTurning(m_yawToEnemy);
        return kStateResultWait;
    case 2:
        m_facingTargets.AddEntity(enemy, 1.0f, 0.0f);
        if (m_distToEnemy2d < m_distToAttackNear) return LeaveFor(kStateCombat);
        if ((m_frameFlags & kNavArrived) != 0) {
            if ((m_perceptionFlags & kPerceptEnemySeen) == 0) m_entityMemory.SetLost(enemy);
            return LeaveFor(kStateCombat);
        }
        if ((m_frameFlags & kNavFailed) != 0) {
            m_soundMemory.Add(m_enemyLastKnownPos, enemy);
            return LeaveFor(kStateCombat);
        }
        // The route movement plays the walk.
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

// --- Threat, pain, wait -------------------------------------------------------------------------

int32_t Colossus::StateThreat(int32_t& stage) {
    if (IsTooClose() || m_needPain || IsSidestepDue()) return LeaveFor(kStateCombat);
    const ColossusStatesActivities& acts = ColossusStatesActs();
    const bool taunt = m_behavior == kBehaviorStand || m_behavior == kBehaviorFinalBattle;
    return PlayOnceThenCombat(stage, taunt ? acts.taunt : acts.threat);
}

int32_t Colossus::StatePain(int32_t& stage) {
    if (IsTooClose() || IsSidestepDue()) return LeaveFor(kStateCombat);
    return PlayOnceThenCombat(stage, ColossusStatesActs().pain);
}

int32_t Colossus::StateIdleWait(int32_t& stage) {
    if (IsTooClose() || m_needPain || IsSidestepDue()) return LeaveFor(kStateCombat);
    switch (stage) {
    case 0:
        StopMoving();
        EnsureActivity(ColossusStatesActs().idle, true, true);
        m_stateTimer = ColossusStatesNow() + kColossusStatesWaitMin + float(Rand()) * kColossusStatesWaitDraw;
        return StateContinueAt(1);
    case 1:
        if (ColossusStatesNow() >= m_stateTimer) return LeaveFor(kStateCombat);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

// --- Turning and strafing -----------------------------------------------------------------------

int32_t Colossus::StateRotateToEnemy(int32_t& stage) {
    if (GetEnemy() == nullptr || IsTooClose() || m_needPain) return LeaveFor(kStateCombat);
    switch (stage) {
    case 0:
        StopMoving();
        KeepTurning(m_yawToEnemy);
        return StateContinueAt(1);
    case 1:
        KeepTurning(m_yawToEnemy);
        if (std::fabs(m_yawToEnemy) < kColossusStatesTurnDoneYaw) return LeaveFor(kStateCombat);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

int32_t Colossus::StateStrafe(int32_t& stage) {
    // A pain reaction due while strafing is dropped.
    m_needPain = false;
    const ColossusStatesActivities& acts = ColossusStatesActs();
    const int32_t strafe = m_offsetToEnemy > 0.0f ? acts.strafeRight : acts.strafeLeft;
    switch (stage) {
    case 0:
        StopMoving();
        EnsureActivity(strafe, true, true);
        m_stateTimer = ColossusStatesNow() + kColossusStatesStrafeLinger;
        return StateContinueAt(1);
    case 1:
        if (std::fabs(m_offsetToEnemy) > kColossusStatesStrafeOffset)
            m_stateTimer = ColossusStatesNow() + kColossusStatesStrafeLinger;
        else if (ColossusStatesNow() >= m_stateTimer)
            return LeaveFor(kStateCombat);
        EnsureActivity(strafe, true, true);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

} // namespace kyv::game
