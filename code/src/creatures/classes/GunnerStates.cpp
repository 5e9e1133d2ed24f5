// The Gunner's state choice, its ten states and the position searches they
// use: the approach, the line of fire, the volley, the change of shooting
// position, the evasion, the retreat, taking and holding cover, cover from a
// heard danger and the flinch. Every handler gets its stage and answers 1
// (failed), 4 (wait), 0, 2 or 3 (finished) or 5 + k (continue at stage k on
// the next update); a stage a handler does not know fails.
//
// Leaving for a state unlocks the best sound, gives the squad slot back,
// clears the thread and requests the state with no delay: the request's
// answer runs the new state in the same update, answer 3 starts it on the
// next one. The states switch the shields on while the Gunner walks, fires
// and waits in cover, and off while it searches cover.
#include <cmath>

#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/classes/Gunner.h"
#include "creatures/monsters/CoverSearch.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThread.h"

namespace kyv::game {

using namespace ai;

namespace {

constexpr int32_t kGunnerStatesActWalk = 9;
constexpr int32_t kGunnerStatesActStandFire = 34;
constexpr int32_t kGunnerStatesActWalkFire = 35;
constexpr int32_t kGunnerStatesActPain = 135;
constexpr int32_t kGunnerStatesActAggressiveIdle = 145;

// The squad slot of a sound's investigation.
constexpr int32_t kGunnerStatesInvestigateSlot = 5;
// The stimulus kind of danger.
constexpr int32_t kGunnerStatesDanger = 4;
// Draws, in 100: cover rather than evading a ranged hit from afar; a threat
// when faced; leaving a volley for a new position; a hurt volley ending;
// a new shooting position from a sidestep.
constexpr int32_t kGunnerStatesCoverOdds = 20;
constexpr int32_t kGunnerStatesThreatOdds = 33;
constexpr int32_t kGunnerStatesMoveOnOdds = 33;
constexpr int32_t kGunnerStatesHurtFireOdds = 80;
constexpr int32_t kGunnerStatesSidestepOdds = 80;
constexpr int32_t kGunnerStatesShieldsOffOdds = 50;

// The volley: turn first beyond this yaw, fire once within the other.
constexpr float kGunnerStatesTurnYaw = 20.0f;
constexpr float kGunnerStatesFireYaw = 10.0f;
// Waiting in cover: how long, and the yaw beyond which it turns.
constexpr float kGunnerStatesCoverWait = 1.0f;
constexpr float kGunnerStatesCoverTurnYaw = 5.0f;
// The retreat ends beyond this distance.
constexpr float kGunnerStatesRetreatEnd = 6.0f;
// A route longer than this leaves the enemy out of the attention list.
constexpr float kGunnerStatesLongRoute = 10.0f;
// Weights of the enemy's point among the facing targets.
constexpr float kGunnerStatesFacingWeight = 1.0f;
constexpr float kGunnerStatesLineOfFireWeight = 0.8f;
// Searches: the fire node's near distance and its far distance over m_distToAware;
// the sidesteps' least steps; the wandering routes; cover's distances.
constexpr float kGunnerStatesFireNodeNear = 5.0f;
constexpr float kGunnerStatesFireNodeFarScale = 0.75f;
constexpr float kGunnerStatesNewPosStep = 2.0f;
constexpr float kGunnerStatesEvadeStep = 1.5f;
constexpr float kGunnerStatesSideRoute = 4.0f;
constexpr float kGunnerStatesRetreatRoute = 5.0f;
constexpr float kGunnerStatesCoverRoute = 7.0f;
constexpr float kGunnerStatesCoverNear = 1.0f;
constexpr float kGunnerStatesCoverFar = 10.0f;
// Added under the square root of a horizontal unit direction.
constexpr float kGunnerStatesUnitEpsilon = 1.1920929e-7f;

float GunnerStatesNow() {
    return GetGameTimer().GetGameTime();
}

// The horizontal unit direction from one point to another.
Vec3 GunnerStatesFlatDir(const Vec3& from, const Vec3& to) {
    const float dx = to.x - from.x, dz = to.z - from.z;
    const float length = std::sqrt(dx * dx + dz * dz + kGunnerStatesUnitEpsilon);
    return Vec3{dx / length, 0.0f, dz / length};
}

// The direction across d (to its side), reversed when the draw is odd.
Vec3 GunnerStatesAcross(const Vec3& d) {
    const Vec3 side{d.z, 0.0f, -d.x};
    return Rand() % 2 == 1 ? -side : side;
}

bool GunnerStatesDraw(int32_t odds) {
    return Rand() % 100 < odds;
}

} // namespace

// --- Flags the states read ----------------------------------------------------------------------

namespace {

bool GunnerInSight(const Gunner& g) {
    return (g.m_perceptionFlags & BaseMonster::kPerceptEnemyAware) != 0;
}
bool GunnerAhead(const Gunner& g) {
    return (g.m_perceptionFlags & BaseMonster::kPerceptFree) != 0;
}
bool GunnerCombatAlert(const Gunner& g) {
    return (g.m_perceptionFlags & BaseMonster::kPerceptEnemyInFatality) != 0;
}
bool GunnerCoverSound(const Gunner& g) {
    return (g.m_hearingFlags & BaseMonster::kHearingKind4) != 0;
}
bool GunnerNewEnemy(const Gunner& g) {
    return (g.m_frameFlags & BaseMonster::kFrameEnemyChanged) != 0;
}
bool GunnerHurt(const Gunner& g) {
    return (g.m_frameFlags & BaseMonster::kFrameDamaged) != 0;
}
bool GunnerHurtInMelee(const Gunner& g) {
    return (g.m_frameFlags & BaseMonster::kFrameDamagedMelee) != 0;
}
bool GunnerHurtFromRange(const Gunner& g) {
    return (g.m_frameFlags & BaseMonster::kFrameDamagedRanged) != 0;
}
bool GunnerArrived(const Gunner& g) {
    return (g.m_frameFlags & kNavArrived) != 0;
}
bool GunnerFailed(const Gunner& g) {
    return (g.m_frameFlags & kNavFailed) != 0;
}
bool GunnerClose(const Gunner& g) {
    return g.m_distToEnemy2d < Gunner::kCloseDistance;
}
// Far enough for a sidestep: beyond close range and inside the aware range.
bool GunnerRoomToStep(const Gunner& g) {
    return g.m_distToEnemy2d > Gunner::kCloseDistance && g.m_distToAware - 1.0f > g.m_distToEnemy;
}

} // namespace

// --- State choice ------------------------------------------------------------------------------

int32_t Gunner::SelectState() {
    m_frameFlags = uint8_t(m_frameFlags & ~kFrameDamaged);
    if (GunnerCoverSound(*this) && (m_bestStimulus.category & kGunnerStatesDanger) != 0)
        return kStateTakeCoverFromBestSound;
    if (GunnerCombatAlert(*this) || m_ambush) return kStateCombat;

    if (GetEnemy() != nullptr) {
        if (GunnerStatesNow() < m_findCoverTimeout) {
            if (GunnerInSight(*this)) return kStateRangeAttack;
        }
        // Out of sight, or the time has come: the timeout is over.
        m_findCoverTimeout = 0.0f;
        if (GunnerHurtInMelee(*this)) return kStatePain;
        if (GunnerHurtFromRange(*this)) {
            if (GunnerClose(*this)) return kStateTakeCover;
            return GunnerStatesDraw(kGunnerStatesCoverOdds) ? kStateTakeCover : kStateEvade;
        }
        if (!GunnerInSight(*this)) return kStateEstablishLineOfFire;
        if (GunnerClose(*this)) return kStateRetreat;
        if ((m_perceptionFlags & kPerceptEnemyFaced) != 0 && GunnerStatesDraw(kGunnerStatesThreatOdds))
            return kStateThreat;
        return kStateRangeAttack;
    }

    DeactivateShields();
    if ((m_perceptionFlags & kPerceptHeardKind1) == 0)
        return m_entityMemory.GetCount() == 0 ? kStateIdle : kStateRoam;
    if (IsNearestSquadMember(m_bestStimulus.GetPosition(), true) &&
        TakeSquadSlot(kGunnerStatesInvestigateSlot, kGunnerStatesInvestigateSlot))
        return kStateInvestigateSound;
    return kStateFaceBestSound;
}

// --- Leaving, stopping, walking -------------------------------------------------------------------
// -------------------------------------------------------------------------------------

int32_t Gunner::LeaveFor(int32_t state) {
    m_bestSoundLocked = false;
    ReleaseSquadSlot();
    m_stateThread.Clear();
    return m_stateThread.GotoState(state, 0.0f);
}

int32_t Gunner::LeaveForNextUpdate(int32_t state) {
    LeaveFor(state);
    return kStateResultYield;
}

void Gunner::StopMoving() {
    MonsterGoal goal;
    goal.Init(kGoalNone);
    MonsterNavigation::SetGoal(goal, this, MonsterNavigation::kModeDeferred);
}

void Gunner::SetWalkActivity(bool fireWhileWalking) {
    const int32_t activity =
        fireWhileWalking && GunnerAhead(*this) ? kGunnerStatesActWalkFire : kGunnerStatesActWalk;
    if (HasSequenceFor(activity)) m_goal.activity = activity;
}

// --- Position searches ------------------------------------------------------------------------

bool Gunner::FindFirePosition() {
    BaseEntity* enemy = GetEnemy();
    if (enemy == nullptr) return false;
    MonsterGoal goal;
    if (GunnerRoomToStep(*this) &&
        CoverSearch::FindSideFiringPosition(goal, this, enemy, m_enemyLastKnownPos, 0.0f)) {
        MonsterNavigation::SetGoal(goal, this, MonsterNavigation::kModeDeferred);
        return true;
    }
    if (CoverSearch::FindFiringNode(goal, this, enemy, m_enemyLastKnownPos, kGunnerStatesFireNodeNear,
                                    kGunnerStatesFireNodeFarScale * m_distToAware)) {
        MonsterNavigation::SetGoal(goal, this, MonsterNavigation::kModeDeferred);
        return true;
    }
    return false;
}

bool Gunner::FindNewShootPos() {
    BaseEntity* enemy = GetEnemy();
    if (enemy != nullptr && GunnerRoomToStep(*this) && GunnerStatesDraw(kGunnerStatesSidestepOdds)) {
        MonsterGoal goal;
        if (!CoverSearch::FindSideFiringPosition(goal, this, enemy, m_enemyLastKnownPos,
                                                 kGunnerStatesNewPosStep))
            return false;
        MonsterNavigation::SetGoal(goal, this, MonsterNavigation::kModeDeferred);
        return true;
    }
    const Vec3 toEnemy = GunnerStatesFlatDir(GetWorldPosition(), m_enemyLastKnownPos);
    return MonsterNavigation::SetRouteGoal(this, kGunnerStatesSideRoute, GunnerStatesAcross(toEnemy));
}

bool Gunner::FindEvade() {
    BaseEntity* enemy = GetEnemy();
    if (enemy != nullptr && GunnerRoomToStep(*this)) {
        MonsterGoal goal;
        if (!CoverSearch::FindSideFiringPosition(goal, this, enemy, m_enemyLastKnownPos,
                                                 kGunnerStatesEvadeStep))
            return false;
        MonsterNavigation::SetGoal(goal, this, MonsterNavigation::kModeDeferred);
        return true;
    }
    const Vec3 across{m_lastDamageDir.z, 0.0f, -m_lastDamageDir.x};
    const Vec3 side = GunnerStatesFlatDir(Vec3{}, across);
    return MonsterNavigation::SetRouteGoal(this, kGunnerStatesSideRoute, Rand() % 2 == 1 ? -side : side);
}

bool Gunner::FindRetreat() {
    const Vec3 away = GunnerStatesFlatDir(m_enemyLastKnownPos, GetWorldPosition());
    return MonsterNavigation::SetRouteGoal(this, kGunnerStatesRetreatRoute, away);
}

bool Gunner::FindCover() {
    BaseEntity* enemy = GetEnemy();
    MonsterGoal goal;
    if (enemy != nullptr && CoverSearch::FindCoverFromEntity(enemy, m_enemyLastKnownPos, goal, this,
                                                             kGunnerStatesCoverNear, kGunnerStatesCoverFar))
        return MonsterNavigation::SetGoal(goal, this, MonsterNavigation::kModeFullRoute);
    const Vec3 away = GunnerStatesFlatDir(m_enemyLastKnownPos, GetWorldPosition());
    return MonsterNavigation::SetRouteGoal(this, kGunnerStatesCoverRoute, away);
}

// --- States --------------------------------------------------------------------------------------

int32_t Gunner::StateApproaching(int32_t& stage) {
    BaseEntity* enemy = GetEnemy();
    if (enemy == nullptr || GunnerHurt(*this) || GunnerNewEnemy(*this) || GunnerCoverSound(*this) ||
        GunnerInSight(*this))
        return LeaveFor(kStateCombat);
    switch (stage) {
    case 0: {
        ActivateShields();
        MonsterGoal goal;
        goal.Init(kGoalEnemy);
        MonsterNavigation::SetGoal(goal, this, MonsterNavigation::kModeDeferred);
        SetWalkActivity(false);
        return StateContinueAt(1);
    }
    case 1:
        if (GunnerClose(*this))
            m_facingTargets.AddEntityPoint(enemy, m_enemyLastKnownPos, kGunnerStatesFacingWeight);
        if (GunnerArrived(*this)) {
            if (!GunnerInSight(*this)) m_entityMemory.SetLost(enemy);
            return LeaveForNextUpdate(kStateCombat);
        }
        if (GunnerFailed(*this)) {
            m_soundMemory.Add(m_enemyLastKnownPos, enemy);
            return LeaveForNextUpdate(kStateCombat);
        }
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

int32_t Gunner::StateEstablishLOS(int32_t& stage) {
    BaseEntity* enemy = GetEnemy();
    if (enemy == nullptr || GunnerNewEnemy(*this) || GunnerInSight(*this) || GunnerCoverSound(*this))
        return LeaveFor(kStateCombat);
    switch (stage) {
    case 0:
        if (!FindFirePosition()) return LeaveForNextUpdate(kStateApproaching);
        if (Rand() % 100 <= kGunnerStatesShieldsOffOdds)
            DeactivateShields();
        else
            ActivateShields();
        SetWalkActivity(false);
        return StateContinueAt(1);
    case 1:
        if (GunnerArrived(*this) || GunnerFailed(*this)) return LeaveFor(kStateApproaching);
        m_facingTargets.AddEntityPoint(enemy, m_enemyLastKnownPos, kGunnerStatesLineOfFireWeight);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

int32_t Gunner::StateFire(int32_t& stage) {
    if (GetEnemy() == nullptr || GunnerNewEnemy(*this) || GunnerCombatAlert(*this) || GunnerCoverSound(*this))
        return LeaveFor(kStateCombat);
    if (GunnerHurt(*this) && GunnerStatesDraw(kGunnerStatesHurtFireOdds) &&
        GunnerStatesNow() >= m_findCoverTimeout)
        return LeaveFor(kStateCombat);
    switch (stage) {
    case 0:
        StopMoving();
        ActivateShields();
        if (std::fabs(m_yawToEnemy) > kGunnerStatesTurnYaw) {
            EnsureActivity(GetTurnActivity(m_yawToEnemy), true, true);
            return StateContinueAt(1);
        }
        // The animation's ai_attack2 commands fire the volley's bolts.
        SetActivity(kGunnerStatesActStandFire, false, true, false);
        return StateContinueAt(2);
    case 1:
        if (!GunnerInSight(*this)) return LeaveFor(kStateCombat);
        if (std::fabs(m_yawToEnemy) < kGunnerStatesFireYaw) {
            SetActivity(kGunnerStatesActStandFire, false, true, false);
            return StateContinueAt(2);
        }
        EnsureActivity(GetTurnActivity(m_yawToEnemy), true, true);
        return kStateResultWait;
    case 2:
        if (!IsActivityFinished()) return kStateResultWait;
        return LeaveFor(GunnerStatesDraw(kGunnerStatesMoveOnOdds) ? kStateChangeShootPosition : kStateCombat);
    default:
        return kStateResultFailed;
    }
}

int32_t Gunner::WalkFacingEnemy(int32_t& stage, BaseEntity& enemy, bool (Gunner::*search)(), int32_t fallback) {
    switch (stage) {
    case 0:
        if (!(this->*search)()) return LeaveForNextUpdate(fallback);
        ActivateShields();
        SetWalkActivity(true);
        return StateContinueAt(1);
    case 1:
        m_facingTargets.AddEntityPoint(&enemy, m_enemyLastKnownPos, kGunnerStatesFacingWeight);
        return WalkToGoal();
    default:
        return kStateResultFailed;
    }
}

int32_t Gunner::WalkToGoal() {
    SetWalkActivity(true);
    if (GunnerArrived(*this) || GunnerFailed(*this)) return LeaveFor(kStateCombat);
    return kStateResultWait;
}

int32_t Gunner::GoToCover() {
    if (GunnerArrived(*this)) return LeaveFor(kStateWaitInCover);
    if (GunnerFailed(*this)) return LeaveFor(kStateCombat);
    return kStateResultWait;
}

int32_t Gunner::StateRetreat(int32_t& stage) {
    BaseEntity* enemy = GetEnemy();
    if (enemy == nullptr || GunnerNewEnemy(*this) || GunnerCoverSound(*this) || GunnerHurtInMelee(*this) ||
        m_distToEnemy2d > kGunnerStatesRetreatEnd)
        return LeaveFor(kStateCombat);
    return WalkFacingEnemy(stage, *enemy, &Gunner::FindRetreat, kStateTakeCover);
}

int32_t Gunner::StateTakeCover(int32_t& stage) {
    if (GetEnemy() == nullptr || GunnerNewEnemy(*this) || GunnerCoverSound(*this))
        return LeaveFor(kStateCombat);
    switch (stage) {
    case 0:
        DeactivateShields();
        if (!FindCover()) {
            m_findCoverTimeout = GunnerStatesNow() + kFindCoverTimeout;
            return LeaveForNextUpdate(kStateCombat);
        }
        return StateContinueAt(1);
    case 1:
        return GoToCover();
    default:
        return kStateResultFailed;
    }
}

int32_t Gunner::StateWaitInCover(int32_t& stage) {
    if (GunnerHurt(*this) || GunnerNewEnemy(*this) || GunnerInSight(*this) || GunnerCoverSound(*this))
        return LeaveFor(kStateCombat);
    switch (stage) {
    case 0:
        StopMoving();
        ActivateShields();
        m_stateTimer = GunnerStatesNow() + kGunnerStatesCoverWait;
        return StateContinueAt(1);
    case 1:
        if (GunnerStatesNow() >= m_stateTimer) return LeaveFor(kStateCombat);
        if (std::fabs(m_yawToEnemy) > kGunnerStatesCoverTurnYaw)
            EnsureActivity(GetTurnActivity(m_yawToEnemy), false, true);
        else
            EnsureActivity(kGunnerStatesActAggressiveIdle, false, true);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

int32_t Gunner::StateEvade(int32_t& stage) {
    BaseEntity* enemy = GetEnemy();
    if (enemy == nullptr || GunnerNewEnemy(*this) || GunnerHurtInMelee(*this) || GunnerCoverSound(*this))
        return LeaveFor(kStateCombat);
    return WalkFacingEnemy(stage, *enemy, &Gunner::FindEvade, kStateCombat);
}

int32_t Gunner::StateChangeShootPos(int32_t& stage) {
    BaseEntity* enemy = GetEnemy();
    if (enemy == nullptr || GunnerNewEnemy(*this) || GunnerCombatAlert(*this) || GunnerHurtInMelee(*this) ||
        GunnerCoverSound(*this) || GunnerClose(*this))
        return LeaveFor(kStateCombat);
    switch (stage) {
    case 0:
        if (!FindNewShootPos()) return LeaveForNextUpdate(kStateCombat);
        ActivateShields();
        SetWalkActivity(true);
        // On a long way the Gunner looks where it goes.
        if (m_route.m_count > 0 && m_route.LengthFrom(GetWorldPosition()) > kGunnerStatesLongRoute)
            return StateContinueAt(2);
        return StateContinueAt(1);
    case 1:
        m_facingTargets.AddEntityPoint(enemy, m_enemyLastKnownPos, kGunnerStatesFacingWeight);
        [[fallthrough]];
    case 2:
        return WalkToGoal();
    default:
        return kStateResultFailed;
    }
}

int32_t Gunner::StateTakeCoverFromBestSound(int32_t& stage) {
    switch (stage) {
    case 0: {
        const Vec3 away = GunnerStatesFlatDir(m_bestStimulus.GetPosition(), GetWorldPosition());
        if (!MonsterNavigation::SetRouteGoal(this, m_bestStimulus.radius, away))
            return LeaveForNextUpdate(kStateTakeCover);
        return StateContinueAt(2);
    }
    case 2:
        return GoToCover();
    default:
        return kStateResultFailed;
    }
}

int32_t Gunner::StatePain(int32_t& stage) {
    switch (stage) {
    case 0:
        StopMoving();
        SetActivity(kGunnerStatesActPain, false, true, false);
        return StateContinueAt(1);
    case 1:
        if (!IsActivityFinished()) return kStateResultWait;
        return LeaveFor(kStateTakeCover);
    default:
        return kStateResultFailed;
    }
}

} // namespace kyv::game
