// The Kamikadze's state choice and its own states: the leap, the approach,
// hanging, the drop and the threat. Every handler gets its stage and answers
// 1 (failed), 4 (wait), 0, 2 or 3 (finished) or 5 + k (continue at stage k
// on the next update); a handler that moves on within the same update sets
// the stage itself.
#include <cmath>

#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/classes/Kamikadze.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "render/Sequence.h"
#include "world/ai/AiStimulus.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThread.h"

namespace kyv::game {

using namespace ai;

namespace {

// Activity numbers passed to SetActivity. A leap plays 14 and 55, then 56 if 55 runs out in the
// air, and 58 on landing; a drop plays 20, 22 and 24.
constexpr int32_t kKamikadzeStatesActAttack = 14;
constexpr int32_t kKamikadzeStatesActStandJump = 20;
constexpr int32_t kKamikadzeStatesActFall = 22;
constexpr int32_t kKamikadzeStatesActStandLanding = 24;
constexpr int32_t kKamikadzeStatesActRunJump = 55;
constexpr int32_t kKamikadzeStatesActRunFall = 56;
constexpr int32_t kKamikadzeStatesActRunLanding = 58;
constexpr int32_t kKamikadzeStatesActThreat = 146;
constexpr int32_t kKamikadzeStatesActHang = 176;

// The state choice: the odds of a threat (Rand() % 100 below them), the
// attack slots and the investigation's slot.
constexpr int32_t kKamikadzeStatesThreatOdds = 25;
// First and last slot are both part of the range, as the investigation's call with 5 and 5 shows.
constexpr int32_t kKamikadzeStatesAttackSlotFirst = 0;
constexpr int32_t kKamikadzeStatesAttackSlotLast = 1;
constexpr int32_t kKamikadzeStatesInvestigateSlot = 5;

// The approach: its time (3 + 2 x a draw), the yaw beyond which it turns
// first, the yaw it turns to, the distance within which the enemy joins the
// facing targets.
constexpr float kKamikadzeStatesApproachTime = 3.0f;
constexpr float kKamikadzeStatesApproachTimeRange = 2.0f;
// Two limits keep the turn steady: with the enemy within attack distance, a yaw of 12 starts a
// turn that lasts until it is below 5, while a yaw of 8 starts no turn.
constexpr float kKamikadzeStatesApproachTurnYaw = 10.0f;
constexpr float kKamikadzeStatesFacedYaw = 5.0f;
constexpr float kKamikadzeStatesNearEnemy = 5.0f;
// The drop waits up to this long (x a draw) before the take-off.
constexpr float kKamikadzeStatesDropDelay = 3.0f;
// The leap aims this far above the enemy's centre; its danger signal lasts
// this long.
constexpr float kKamikadzeStatesLeapAim = 0.25f;
// The leap adds the signal again on each update, so it lapses soon after the leap ends.
constexpr float kKamikadzeStatesDangerTime = 0.1f;
constexpr int32_t kKamikadzeStatesDangerCategory = 4;
constexpr int32_t kKamikadzeStatesDangerKind = 1;

float KamikadzeStatesNow() {
    return GetGameTimer().GetGameTime();
}

// A fraction from 0 to 1, used to scale the random times.
float KamikadzeStatesDraw() {
    return float(Rand()) / float(kRandMax);
}

// Also false when there is no current sequence, so a stage waiting for an animation moves on
// instead of waiting forever.
bool KamikadzeStatesPlays(const Kamikadze& kamikadze) {
    return kamikadze.GetCurrentSequence() != nullptr && !kamikadze.IsActivityFinished();
}

// Gives -1 for a name that is missing or outside the pose parameters, so the caller has one test
// to make before writing.
int32_t KamikadzeStatesPoseIndex(const char* name) {
    const int32_t index = LookupPoseParameter(name);
    return index >= 0 && index < kPoseParameterCount ? index : -1;
}

} // namespace

// --- State choice ------------------------------------------------------------------------------

int32_t Kamikadze::SelectState() {
    // In ambush it hangs and waits (StateHang holds it until the ambush ends).
    if (m_ambush) return kStateHang;
    if (m_hang) return kStateFall;
    if ((m_perceptionFlags & kPerceptEnemyInFatality) != 0) return kStateCombat;
    if (BaseEntity* enemy = GetEnemy()) {
        // Drawn before the attack tests, so even an enemy within reach is only threatened for
        // draws of 0 to 24.
        if (Rand() % 100 < kKamikadzeStatesThreatOdds) return kStateThreat;
        if ((m_perceptionFlags & kPerceptCanAttack) != 0)
            return TakeSquadSlotRange(kKamikadzeStatesAttackSlotFirst, kKamikadzeStatesAttackSlotLast)
                       ? kStateMeleeAttack
                       : kStateIdleWait;
        // StateApproaching adds a position it failed to reach to this memory, so the same place is
        // not approached again at once. This attack takes no squad slot.
        if (m_soundMemory.IsNear(enemy, m_enemyLastKnownPos))
            return (m_perceptionFlags & kPerceptEnemyFaced) != 0 ? kStateMeleeAttack : kStateIdleWait;
        return kStateApproaching;
    }
    if ((m_perceptionFlags & kPerceptHeardKind1) == 0)
        return m_entityMemory.GetCount() > 0 ? kStateCombat : kStateIdle;
    // The slot is asked for only by the nearest member, so the others never occupy it and just
    // face the sound.
    if (IsNearestSquadMember(m_bestStimulus.GetPosition(), true) &&
        TakeSquadSlotRange(kKamikadzeStatesInvestigateSlot, kKamikadzeStatesInvestigateSlot))
        return kStateInvestigateSound;
    return kStateFaceBestSound;
}

// --- States --------------------------------------------------------------------------------------

int32_t Kamikadze::StateAttack(int32_t& stage) {
    // Stages: 0 chooses between turning and the wind-up, 1 turns, 2 waits out the wind-up and
    // takes off, 3 is the leap, 4 the fall after it and 5 the landing.
    switch (stage) {
    case 0:
        StopMoving();
        m_fallVel = Vec3{};
        if (std::fabs(m_yawToEnemy) > kKamikadzeStatesFacedYaw) {
            EnsureActivity(GetTurnActivity(m_yawToEnemy), true, true);
            return StateContinueAt(1);
        }
        SetActivity(kKamikadzeStatesActAttack, false, true, false);
        return StateContinueAt(2);
    case 1:
        if (std::fabs(m_yawToEnemy) < kKamikadzeStatesFacedYaw) {
            SetActivity(kKamikadzeStatesActAttack, false, true, false);
            return StateContinueAt(2);
        }
        EnsureActivity(GetTurnActivity(m_yawToEnemy), true, true);
        return kStateResultWait;
    case 2: {
        if (KamikadzeStatesPlays(*this)) return kStateResultWait;
        BaseEntity* enemy = GetEnemy();
        // The enemy may have gone or moved during the wind-up, so the leap needs it faced or near
        // a remembered position, as in SelectState.
        if (enemy == nullptr || ((m_perceptionFlags & kPerceptEnemyFaced) == 0 &&
                                 !m_soundMemory.IsNear(enemy, m_enemyLastKnownPos)))
            return LeaveFor(kStateCombat);
        // Looked up at the first leap and then shared by every Kamikadze.
        static const int32_t height = KamikadzeStatesPoseIndex("Height");
        // With the enemy's centre at height 1.5 and its own position at 0.5, the pose value is 1.5
        // - 0.5 + 0.25 = 1.25.
        if (height >= 0)
            SetPoseParameter(height, enemy->GetCenter().y - GetWorldPosition().y + kKamikadzeStatesLeapAim);
        SetActivity(kKamikadzeStatesActRunJump, false, true, false);
        m_fallVel = Vec3{};
        // Gravity stays off through stage 3; both ways out of that stage turn it on again through
        // FallWithSpeed.
        HoldInAir();
        return StateContinueAt(3);
    }
    case 3:
        // The leap ran out in the air: the last movement stored below becomes the fall, its y
        // through FallWithSpeed and its x and z in stage 4. The squad slot is given back before
        // the landing, so another member can attack.
        if (!KamikadzeStatesPlays(*this)) {
            FallWithSpeed(m_fallVel.y);
            SetActivity(kKamikadzeStatesActRunFall, true, true, false);
            ReleaseSquadSlot();
            return StateContinueAt(4);
        }
        m_fallVel = GetMoveVector();
        // Ground contact counts only on the way down; at take-off it may still be standing, which
        // would end the leap at once.
        if (m_fallVel.y < 0.0f && m_standingOnCollision) {
            FallWithSpeed(0.0f);
            SetActivity(kKamikadzeStatesActRunLanding, false, true, false);
            ReleaseSquadSlot();
            return StateContinueAt(5);
        }
        // Other creatures take cover from where the leap comes down.
        AiStimuli::Add(this, GetWorldPosition() + GetDir() * m_blastDistance, m_blastDistance,
                       kKamikadzeStatesDangerCategory, kKamikadzeStatesDangerTime, kKamikadzeStatesDangerKind,
                       KamikadzeStatesNow());
        return kStateResultWait;
    case 4: {
        if (m_standingOnCollision) {
            SetActivity(kKamikadzeStatesActRunLanding, false, true, false);
            return StateContinueAt(5);
        }
        const float dt = GetGameTimer().GetDelta();
        // Gravity handles the vertical part, so y stays 0. A speed of 6 along x over a frame of
        // 0.05 s adds 0.3; Move uses the sum up.
        m_addDisplacement += Vec3{m_fallVel.x * dt, 0.0f, m_fallVel.z * dt};
        return kStateResultWait;
    }
    case 5:
        if (KamikadzeStatesPlays(*this)) return kStateResultWait;
        return LeaveFor(kStateCombat);
    default:
        return kStateResultFailed;
    }
}

int32_t Kamikadze::StateApproaching(int32_t& stage) {
    BaseEntity* enemy = GetEnemy();
    if (enemy == nullptr || (m_frameFlags & kFrameEnemyChanged) != 0 ||
        (m_perceptionFlags & kPerceptCanAttack) != 0)
        return LeaveFor(kStateCombat);
    switch (stage) {
    case 0:
        // The deadline is 3 to 5 s ahead; a draw of 0.5 gives 4 s.
        m_stateTimer = KamikadzeStatesNow() + kKamikadzeStatesApproachTime +
                       kKamikadzeStatesApproachTimeRange * KamikadzeStatesDraw();
        if (m_distToAttack > m_distToEnemy2d && std::fabs(m_yawToEnemy) > kKamikadzeStatesApproachTurnYaw) {
            StopMoving();
            return StateContinueAt(1);
        }
        ChaseEnemy();
        return StateContinueAt(2);
    case 1:
        // Once the enemy is beyond attack distance the turn is dropped and the chase begins,
        // whatever the yaw.
        if (m_distToEnemy2d <= m_distToAttack && std::fabs(m_yawToEnemy) >= kKamikadzeStatesFacedYaw) {
            EnsureActivity(GetTurnActivity(m_yawToEnemy), true, true);
            return kStateResultWait;
        }
        ChaseEnemy();
        return StateContinueAt(2);
    case 2:
        if (m_distToEnemy2d < kKamikadzeStatesNearEnemy)
            m_facingTargets.AddEntityPoint(enemy, m_enemyLastKnownPos, 1.0f);
        // The goal was the last known position, so arriving there without seeing the enemy marks
        // it as lost.
        if ((m_frameFlags & kNavArrived) != 0) {
            if ((m_perceptionFlags & kPerceptEnemySeen) == 0) m_entityMemory.SetLost(enemy);
            return LeaveFor(kStateCombat);
        }
        if ((m_frameFlags & kNavFailed) != 0) {
            m_soundMemory.Add(m_enemyLastKnownPos, enemy);
            return LeaveFor(kStateCombat);
        }
        // The deadline is not tested on light think frames, so an approach can run slightly past
        // it before the threat.
        if (IsLightThinkFrame() || KamikadzeStatesNow() < m_stateTimer) return kStateResultWait;
        return LeaveFor(kStateThreat);
    default:
        return kStateResultFailed;
    }
}

int32_t Kamikadze::StateHang(int32_t& stage) {
    // An ambush holds it whatever happens; once the ambush is over, one that
    // only waited in the hang pose without hanging stands up again, and a
    // hanging one drops when it is disturbed.
    if (!m_ambush) {
        if (!m_hang) {
            // Stage 0 turned gravity off even for one that does not hang, so it must come back
            // before leaving.
            FallWithSpeed(0.0f);
            return LeaveFor(kStateCombat);
        }
        // m_hang stays set here; SelectState then answers kStateFall, and that state clears it.
        if ((m_frameFlags & (kFrameEnemyChanged | kFrameDamaged)) != 0 ||
            (m_perceptionFlags & kPerceptHeardKind1) != 0)
            return LeaveFor(kStateCombat);
    }
    switch (stage) {
    case 0:
        HoldInAir();
        SetActivity(kKamikadzeStatesActHang, true, true, false);
        return StateContinueAt(1);
    case 1:
        // This stage has no exit of its own; the tests above the switch end the state.
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

int32_t Kamikadze::StateFall(int32_t& stage) {
    switch (stage) {
    case 0:
        // The delay is 0 to 3 s, so several that are disturbed together seldom drop together.
        m_stateTimer = KamikadzeStatesNow() + kKamikadzeStatesDropDelay * KamikadzeStatesDraw();
        // A wait keeps the stage, so without this the next update would enter stage 0 again and
        // draw a new deadline.
        stage = 1;
        [[fallthrough]];
    case 1:
        if (KamikadzeStatesNow() < m_stateTimer) return kStateResultWait;
        SetActivity(kKamikadzeStatesActStandJump, false, true, false);
        return StateContinueAt(2);
    case 2:
        if (KamikadzeStatesPlays(*this)) return kStateResultWait;
        // While this is set, Move ignores collision; it must be cleared for the fall to meet the
        // ground that stage 3 waits for.
        m_hang = false;
        // The speed is taken from the jump's movement before SetActivity replaces it with the
        // fall.
        FallWithSpeed(GetMoveVector().y);
        SetActivity(kKamikadzeStatesActFall, true, true, false);
        return StateContinueAt(3);
    case 3:
        if (!m_standingOnCollision) return kStateResultWait;
        // Fired once per drop, at ground contact, since the stage moves on in the same update.
        FireOutput(m_onLandingEvent, this, this);
        SetActivity(kKamikadzeStatesActStandLanding, false, true, false);
        return StateContinueAt(4);
    case 4:
        if (KamikadzeStatesPlays(*this)) return kStateResultWait;
        return LeaveFor(kStateCombat);
    default:
        return kStateResultFailed;
    }
}

int32_t Kamikadze::StateThreat(int32_t& stage) {
    switch (stage) {
    case 0:
        StopMoving();
        if (GetEnemy() != nullptr && (m_perceptionFlags & kPerceptEnemyFaced) == 0) {
            // The yaw is fixed here from the last known position; stage 1 does not follow an enemy
            // that moves meanwhile. Without an enemy the threat plays in the current direction.
            m_idealYaw = BaseCharacter::WrapYaw(YawOf(m_enemyLastKnownPos - GetWorldPosition()));
            return StateContinueAt(1);
        }
        SetActivity(kKamikadzeStatesActThreat, false, true, false);
        return StateContinueAt(2);
    case 1:
        if (TurnToIdealYaw()) return kStateResultWait;
        SetActivity(kKamikadzeStatesActThreat, false, true, false);
        return StateContinueAt(2);
    case 2:
        if (KamikadzeStatesPlays(*this)) return kStateResultWait;
        return LeaveFor(kStateCombat);
    default:
        return kStateResultFailed;
    }
}

} // namespace kyv::game
