// The Annihilator's seven states: the charge, the stamp, the volley, fleeing
// after an attack, the stun, the threat display and the search for a line
// of fire. Every handler gets its stage and answers 1 (failed), 4 (wait), 0,
// 2 or 3 (finished) or 5 + k (continue at stage k on the next update); a
// handler that moves on within the same update sets the stage itself.
#include <algorithm>
#include <cmath>
#include <optional>

#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/classes/Annihilator.h"
#include "creatures/monsters/CoverSearch.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThread.h"

namespace kyv::game {

using namespace ai;

namespace {

constexpr int32_t kAnnihilatorStatesActWalk = 9;
constexpr int32_t kAnnihilatorStatesActGallop = 11;
constexpr int32_t kAnnihilatorStatesActStandAttack = 26;
constexpr int32_t kAnnihilatorStatesActStandFire = 34;
constexpr int32_t kAnnihilatorStatesActThreat = 146;
constexpr int32_t kAnnihilatorStatesActStun = 177;

// The charge: its steering rate, how fast the rate of play grows and falls
// (a second), the run-out after the enemy slipped behind, the run after
// hitting the player, and the widest enemy yaw that keeps it charging.
constexpr float kAnnihilatorStatesChargeTurnRate = 15.0f;
constexpr float kAnnihilatorStatesRateChange = 0.5f;
constexpr float kAnnihilatorStatesRunOut = 1.5f;
constexpr float kAnnihilatorStatesAfterHit = 1.0f;
constexpr float kAnnihilatorStatesChargeYaw = 90.0f;
constexpr float kAnnihilatorStatesMinRate = 1.0f;
constexpr float kAnnihilatorStatesMaxRate = 1.5f;
// Fleeing: how long at most, when the enemy is far enough (a fraction of the
// aware distance) and the route's length (a fraction too).
constexpr float kAnnihilatorStatesFleeTime = 4.0f;
constexpr float kAnnihilatorStatesFleeFar = 0.8f;
constexpr float kAnnihilatorStatesFleeRoute = 0.4f;
// The line-of-fire search's nearest distance.
constexpr float kAnnihilatorStatesFiringNear = 4.0f;

float AnnihilatorStatesNow() {
    return GetGameTimer().GetGameTime();
}

float AnnihilatorStatesDelta() {
    const float dt = GetGameTimer().GetDelta();
    return std::isfinite(dt) && dt > 0.0f ? dt : 0.0f;
}

} // namespace

// --- Common steps -----------------------------------------------------------------------

int32_t Annihilator::LeaveFor(int32_t state) {
    m_bestSoundLocked = false;
    ReleaseSquadSlot();
    m_stateThread.Clear();
    return m_stateThread.GotoState(state, 0.0f);
}

int32_t Annihilator::LeaveForNextUpdate(int32_t state) {
    LeaveFor(state);
    return kStateResultYield;
}

void Annihilator::StopMoving() {
    MonsterGoal goal;
    goal.Init(kGoalNone);
    MonsterNavigation::SetGoal(goal, this, MonsterNavigation::kModeDeferred);
}

int32_t Annihilator::StartActivity(int32_t activity) {
    StopMoving();
    SetActivity(activity, false, true, false);
    return StateContinueAt(1);
}

bool Annihilator::IsFinished() const {
    return IsActivityFinished();
}

void Annihilator::ClampPlaybackRate() {
    float rate = GetPlaybackRate();
    if (!std::isfinite(rate)) rate = kAnnihilatorStatesMinRate;
    SetPlaybackRate(std::clamp(rate, kAnnihilatorStatesMinRate, kAnnihilatorStatesMaxRate));
}

int32_t Annihilator::PlayOnceThenCombat(int32_t& stage, int32_t activity) {
    if ((m_perceptionFlags & kPerceptInStampReach) != 0) return LeaveFor(kStateCombat);
    switch (stage) {
    case 0:
        return StartActivity(activity);
    case 1:
        if (!IsFinished()) return kStateResultWait;
        return LeaveFor(kStateCombat);
    default:
        return kStateResultFailed;
    }
}

std::optional<int32_t> Annihilator::EndChargeOnHit() {
    if (m_ramAttack.WasPlayerHit()) {
        m_stateTimer = AnnihilatorStatesNow() + kAnnihilatorStatesAfterHit;
        SetPlaybackRate(kAnnihilatorStatesMinRate);
        return StateContinueAt(4);
    }
    if (m_staticHited) {
        SetPlaybackRate(kAnnihilatorStatesMinRate);
        return LeaveFor(kStatePain);
    }
    return std::nullopt;
}

// --- States --------------------------------------------------------------------------------------

int32_t Annihilator::StateRamAttack(int32_t& stage) {
    const Vec3 toEnemy = m_enemyLastKnownPos - GetWorldPosition();
    const bool hasWay = toEnemy.x != 0.0f || toEnemy.z != 0.0f;
    const bool alert = (m_perceptionFlags & kPerceptEnemyInFatality) != 0;
    const float dt = AnnihilatorStatesDelta();
    switch (stage) {
    case 0:
        return StartActivity(kAnnihilatorStatesActThreat);
    case 1:
        // Facing the enemy by the end of the threat.
        if (hasWay) TurnToDirection(toEnemy, GetTimeLeft());
        if (!IsFinished()) return kStateResultWait;
        if (alert) return LeaveFor(kStateCombat);
        SetActivity(kAnnihilatorStatesActGallop, true, true, false);
        SetPlaybackRate(kAnnihilatorStatesMinRate);
        // The zone starts again on its bone at the next step.
        m_ramAttack.Stop();
        m_staticHited = false;
        return StateContinueAt(2);
    case 2:
        if (const std::optional<int32_t> ended = EndChargeOnHit()) return *ended;
        if (hasWay) TurnTowardsAtRate(toEnemy, kAnnihilatorStatesChargeTurnRate);
        if (alert || std::fabs(m_yawToEnemy) > kAnnihilatorStatesChargeYaw) {
            m_stateTimer = AnnihilatorStatesNow() + kAnnihilatorStatesRunOut;
            return StateContinueAt(3);
        }
        SetPlaybackRate(GetPlaybackRate() + kAnnihilatorStatesRateChange * dt);
        ClampPlaybackRate();
        return kStateResultWait;
    case 3:
        if (const std::optional<int32_t> ended = EndChargeOnHit()) return *ended;
        if (AnnihilatorStatesNow() < m_stateTimer) {
            SetPlaybackRate(GetPlaybackRate() - kAnnihilatorStatesRateChange * dt);
            ClampPlaybackRate();
            return kStateResultWait;
        }
        SetPlaybackRate(kAnnihilatorStatesMinRate);
        return LeaveFor(kStateCombat);
    case 4:
        if (m_staticHited) {
            SetPlaybackRate(kAnnihilatorStatesMinRate);
            return LeaveFor(kStatePain);
        }
        if (AnnihilatorStatesNow() >= m_stateTimer) return LeaveFor(kStateFlee);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

int32_t Annihilator::StateStampAttack(int32_t& stage) {
    switch (stage) {
    case 0:
        return StartActivity(kAnnihilatorStatesActStandAttack);
    case 1:
        if (!IsFinished()) return kStateResultWait;
        return LeaveFor(kStateFlee);
    default:
        return kStateResultFailed;
    }
}

int32_t Annihilator::StateRangeAttack(int32_t& stage) {
    // The bolts leave on the animation's ai_attack2 frame commands.
    return PlayOnceThenCombat(stage, kAnnihilatorStatesActStandFire);
}

int32_t Annihilator::StatePain(int32_t& stage) {
    return PlayOnceThenCombat(stage, kAnnihilatorStatesActStun);
}

int32_t Annihilator::StateThreat(int32_t& stage) {
    return PlayOnceThenCombat(stage, kAnnihilatorStatesActThreat);
}

int32_t Annihilator::StateFlee(int32_t& stage) {
    if (GetEnemy() == nullptr || m_distToEnemy > kAnnihilatorStatesFleeFar * m_distToAware)
        return LeaveFor(kStateCombat);
    switch (stage) {
    case 0:
        m_stateTimer = AnnihilatorStatesNow() + kAnnihilatorStatesFleeTime;
        stage = 1;
        [[fallthrough]];
    case 1: {
        // Half the time straight away from the enemy, else the way the
        // route search likes best.
        Vec3 direction;
        if (Rand() % 100 < 50) {
            const Vec3 away = GetWorldPosition() - m_enemyLastKnownPos;
            direction = Vec3::MakeHorizontalDir(away.x, away.z);
        }
        if (!MonsterNavigation::SetRouteGoal(this, kAnnihilatorStatesFleeRoute * m_distToAware, direction))
            return LeaveForNextUpdate(kStateCombat);
        return StateContinueAt(2);
    }
    case 2:
        if (AnnihilatorStatesNow() >= m_stateTimer) return LeaveFor(kStateCombat);
        if ((m_frameFlags & (kNavArrived | kNavFailed)) != 0) return StateContinueAt(1);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

int32_t Annihilator::StateEstablishLOS(int32_t& stage) {
    BaseEntity* enemy = GetEnemy();
    if (enemy == nullptr || (m_frameFlags & kFrameEnemyChanged) != 0 ||
        (m_perceptionFlags & (kPerceptInStampReach | kPerceptFacedCopy)) != 0)
        return LeaveFor(kStateCombat);
    switch (stage) {
    case 0: {
        // The search is costly: only on a full think.
        if (IsLightThinkFrame()) return kStateResultWait;
        MonsterGoal goal;
        if (!CoverSearch::FindFiringNode(goal, this, enemy, m_enemyLastKnownPos, kAnnihilatorStatesFiringNear,
                                         m_distToAware))
            return LeaveForNextUpdate(kStateCombat);
        goal.activity = kAnnihilatorStatesActWalk;
        MonsterNavigation::SetGoal(goal, this, MonsterNavigation::kModeDeferred);
        return StateContinueAt(1);
    }
    case 1:
        if ((m_frameFlags & (kNavArrived | kNavFailed)) != 0) return LeaveFor(kStateCombat);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

} // namespace kyv::game
