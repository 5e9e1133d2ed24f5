// The Explorer's state choice and its own states: exploring the level's
// exploration points, fleeing in a panic, the wrist strike, the flash and
// running from damage. Every handler gets its stage and answers 1 (failed),
// 4 (wait), 0, 2 or 3 (finished) or 5 + k (continue at stage k on the next
// update); a handler that moves on within the same update sets the stage
// itself.
#include <cmath>

#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/classes/Explorer.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThread.h"
#include "world/entity/TagPoint.h"

namespace kyv::game {

using namespace ai;

namespace {

constexpr int32_t kExplorerStatesActIdle = 1;
constexpr int32_t kExplorerStatesActWalk = 9;
constexpr int32_t kExplorerStatesActSpecAttack = 16; // the flash
constexpr int32_t kExplorerStatesActStrike = 26;     // STAND_ATTACK
constexpr int32_t kExplorerStatesActExploration = 175;

// The stimulus kind of a danger (the best stimulus's category bit).
constexpr int32_t kExplorerStatesDanger = 4;
// Squad slots: the two of the strike.
constexpr int32_t kExplorerStatesStrikeFirstSlot = 0;
constexpr int32_t kExplorerStatesStrikeLastSlot = 1;

// Exploring: the rest between walks (3 s and up to 3 s more), the wandering
// route, the random walk, and how near the point the head and the body turn
// to where it looks.
constexpr float kExplorerStatesRest = 3.0f;
constexpr float kExplorerStatesRestSpread = 3.0f;
constexpr float kExplorerStatesRoute = 5.0f;
constexpr float kExplorerStatesWalk = 5.0f;
constexpr float kExplorerStatesPointLook = 10.0f;
constexpr float kExplorerStatesFacingNear = 1.0f;
constexpr float kExplorerStatesHeadNear = 1.5f;
constexpr float kExplorerStatesHeadWeight = 0.8f;
// Rand() x this - pi: a uniform angle in -pi..pi.
constexpr float kExplorerStatesRandToAngle = 6.2831853f / float(kRandMax);
constexpr float kExplorerStatesPi = 3.1415927f;

// Fleeing: how long (3 s and up to 2 s more), the step away when no route
// is found, and when the enemy counts as faced again.
constexpr float kExplorerStatesFleeTime = 3.0f;
constexpr float kExplorerStatesFleeSpread = 2.0f;
constexpr float kExplorerStatesFleeStep = 5.0f;
constexpr float kExplorerStatesFacedYaw = 5.0f;

constexpr float kExplorerStatesFaceEnemyYaw = 45.0f;

float ExplorerStatesNow() {
    return GetGameTimer().GetGameTime();
}

// Without a current sequence this answers false, the same as for a finished one, so a state that
// waits on its activity moves on instead of waiting forever for a model that lacks it.
bool ExplorerStatesPlays(const Explorer& explorer) {
    return explorer.GetCurrentSequence() != nullptr && !explorer.IsActivityFinished();
}

bool ExplorerStatesHeardDanger(const Explorer& explorer) {
    return (explorer.m_hearingFlags & BaseMonster::kHearingKind4) != 0;
}

// IDLE looped, waiting.
int32_t ExplorerStatesIdleWait(Explorer& explorer) {
    explorer.EnsureActivity(kExplorerStatesActIdle, true, true);
    return kStateResultWait;
}

// A point goal walked to.
void ExplorerStatesWalkTo(Explorer& explorer, const Vec3& point, const BaseEntity* entity) {
    MonsterGoal goal;
    goal.InitPoint(point);
    goal.activity = kExplorerStatesActWalk;
    // The entity is set only for a walk to an exploration point; the random walk passes null and
    // leaves the goal's entity at its default.
    if (entity != nullptr) goal.entity = entity->m_id.value;
    MonsterNavigation::SetGoal(goal, &explorer, 0);
}

} // namespace

void Explorer::RestAWhile() {
    EnsureActivity(kExplorerStatesActIdle, true, true);
    // A Rand() of 0 gives 3 s, half of kRandMax 4.5 s and kRandMax 6 s. Stage 6 of
    // StateExploration waits for this time.
    m_stateTimer = ExplorerStatesNow() + kExplorerStatesRest +
                   kExplorerStatesRestSpread * float(Rand()) / float(kRandMax);
}

// --- State choice ------------------------------------------------------------------------------

int32_t Explorer::SelectState() {
    // The order of the tests is the priority: danger, then fatality or ambush, then the choice
    // without an enemy, then panic, and last the normal fight. The hearing flag alone is not
    // enough; the best stimulus must itself be a danger, since the state returned here takes cover
    // from that one.
    if (ExplorerStatesHeardDanger(*this) && (m_bestStimulus.category & kExplorerStatesDanger) != 0)
        return kStateTakeCoverFromBestSound;
    if ((m_perceptionFlags & kPerceptEnemyInFatality) != 0 || m_ambush) return kStateCombat;
    const bool ranged = (m_frameFlags & kFrameDamagedRanged) != 0;
    if (GetEnemy() == nullptr) {
        if (ranged) return kStateTakeCoverFromDamage;
        if ((m_perceptionFlags & kPerceptHeardKind1) != 0) return kStateFaceBestSound;
        return m_entityMemory.GetCount() != 0 ? kStateCombat : kStateIdle;
    }
    const bool flash = (m_perceptionFlags & kPerceptFree) != 0;
    const bool strike = (m_perceptionFlags & kPerceptCanAttack) != 0;
    if (IsPanicking() && (m_perceptionFlags & kPerceptSwarmIsolated) == 0) {
        if (ranged) {
            // The ranged hit is used up here, so it forces one flight only. Left set, it would
            // return the flight again at the next choice, before the flash and the strike are
            // considered.
            m_frameFlags = uint8_t(m_frameFlags & ~kFrameDamagedRanged);
            return kStateFlee;
        }
        // The slot is asked for only once the flash is ready, because a successful call takes it;
        // LeaveFor gives it back when the state ends. With the slot refused, the choice goes on to
        // the strike.
        if (flash && TakeSquadSlot(kFlashSquadSlot, kFlashSquadSlot)) return kStateRangeAttack;
        if (strike && TakeSquadSlotRange(kExplorerStatesStrikeFirstSlot, kExplorerStatesStrikeLastSlot))
            return kStateMeleeAttack;
        // Even in a panic there is no flight from an enemy that is unaware and far enough off:
        // with m_distToFlee at 8, one at 12 gives combat or idle, one at 5 the flight.
        if ((m_perceptionFlags & kPerceptEnemyAware) == 0 && !(m_distToEnemy < m_distToFlee))
            return m_entityMemory.GetCount() != 0 ? kStateCombat : kStateIdle;
        return kStateFlee;
    }
    if (flash && TakeSquadSlot(kFlashSquadSlot, kFlashSquadSlot)) return kStateRangeAttack;
    if (strike && TakeSquadSlotRange(kExplorerStatesStrikeFirstSlot, kExplorerStatesStrikeLastSlot))
        return kStateMeleeAttack;
    if (m_distToEnemy2d > m_distToAttack) return kStateApproaching;
    // The sign of the yaw does not matter: -60 turns to the enemy first, while exactly 45 already
    // counts as facing and goes to combat.
    if (std::fabs(m_yawToEnemy) > kExplorerStatesFaceEnemyYaw) return kStateFaceEnemy;
    return kStateCombat;
}

// --- States --------------------------------------------------------------------------------------

int32_t Explorer::StateExploration(int32_t& stage) {
    if (GetEnemy() != nullptr || (m_perceptionFlags & kPerceptHeardKind1) != 0 ||
        ExplorerStatesHeardDanger(*this) || (m_frameFlags & kFrameDamagedRanged) != 0) {
        // Point and scan are let go before the request, since ChangeState does so only when it
        // takes the new state. The point is thus free for others even if the request is refused.
        ReleaseExplorePoint();
        m_scanning = false;
        return LeaveFor(kStateCombat);
    }
    // The usual round is 0, 6 (rest), then 1 (a point) or 2 (a route), 4 (the walk), and 5 (the
    // scan) when a point was reached. Stage 3, the random walk, is used only when stage 2 finds no
    // route.
    switch (stage) {
    case 0:
        StopMoving();
        RestAWhile();
        return StateContinueAt(6);
    case 1: {
        // On a light frame the search is put off: the stage stays as it is and is tried again on
        // the next update, with IDLE running meanwhile. Stages 2 and 3 do the same.
        if (IsLightThinkFrame()) return ExplorerStatesIdleWait(*this);
        TagPoint* point = FindExplorePoint();
        if (point == nullptr) return StateContinueAt(2);
        // The point is locked before the walk starts, so that it is held on the way too. Only the
        // id is kept, and stage 4 resolves it again on each update.
        point->SetLocker(this);
        m_exploreTarget = point->m_id;
        ExplorerStatesWalkTo(*this, point->GetWorldPosition(), point);
        return StateContinueAt(4);
    }
    case 2:
        if (IsLightThinkFrame()) return ExplorerStatesIdleWait(*this);
        if (!MonsterNavigation::SetRouteGoal(this, kExplorerStatesRoute, Vec3{})) return StateContinueAt(3);
        // As for the other goals, a model without the walk keeps the
        // navigation's own choice.
        if (HasSequenceFor(kExplorerStatesActWalk)) m_goal.activity = kExplorerStatesActWalk;
        return StateContinueAt(4);
    case 3: {
        if (IsLightThinkFrame()) return ExplorerStatesIdleWait(*this);
        // A Rand() of 0 gives -pi and kRandMax gives pi; half of it is angle 0, a goal 5 along X.
        // The goal keeps the Explorer's own height.
        const float angle = float(Rand()) * kExplorerStatesRandToAngle - kExplorerStatesPi;
        const Vec3 to{kExplorerStatesWalk * std::cos(angle), 0.0f, kExplorerStatesWalk * std::sin(angle)};
        ExplorerStatesWalkTo(*this, GetWorldPosition() + to, nullptr);
        return StateContinueAt(4);
    }
    case 4: {
        // Null here means a route or a random walk, or a point that no longer resolves; arrival
        // then leads to a rest instead of a scan.
        TagPoint* point = GetExploreTarget();
        if ((m_frameFlags & kNavArrived) != 0) {
            StopMoving();
            if (point != nullptr) {
                SetActivity(kExplorerStatesActExploration, false, true, false);
                return StateContinueAt(5);
            }
            RestAWhile();
            return StateContinueAt(6);
        }
        if ((m_frameFlags & kNavFailed) != 0) {
            StopMoving();
            if (point == nullptr) return StateContinueAt(2);
            // The unreachable point is passed over while the memory holds it.
            m_soundMemory.AddAtEntity(point);
            // This must follow the entry into the memory. FindExplorePoint passes over what the
            // memory holds, so stage 1 picks another point instead of walking to this one again.
            ReleaseExplorePoint();
            return StateContinueAt(1);
        }
        if (point != nullptr) {
            const Vec3 goal = m_goal.position;
            const Vec3 position = GetWorldPosition();
            const float dx = goal.x - position.x, dz = goal.z - position.z;
            const float distance = std::sqrt(dx * dx + dz * dz);
            // The target lies 10 beyond the goal along the point's direction: a goal at (2, 0, 3)
            // looking along Z gives (2, 0, 13). At a distance of 1.2 only the head turns to it, at
            // 0.8 the body too.
            const Vec3 look = goal + point->GetDir() * kExplorerStatesPointLook;
            // Near the point the Explorer turns, and first its head, to
            // where the point looks.
            if (distance < kExplorerStatesFacingNear) m_facingTargets.AddEntityPoint(point, look, 1.0f);
            if (distance < kExplorerStatesHeadNear)
                m_headAimTargets.AddEntityPoint(point, look, kExplorerStatesHeadWeight);
        }
        return kStateResultWait;
    }
    case 5:
        if (ExplorerStatesPlays(*this)) return kStateResultWait;
        // Switched off here as well, for a sequence that ends or is missing without frame command
        // 30 having done it.
        m_scanning = false;
        ReleaseExplorePoint();
        return StateContinueAt(2);
    case 6:
        if (ExplorerStatesNow() < m_stateTimer) return kStateResultWait;
        // The lowest bit decides, so a point and a route are about equally likely after each rest.
        return (Rand() & 1) != 0 ? StateContinueAt(1) : StateContinueAt(2);
    default:
        return kStateResultFailed;
    }
}

int32_t Explorer::StateFlee(int32_t& stage) {
    BaseEntity* enemy = GetEnemy();
    // A ready flash ends the flight even in a panic, a possible strike only once the panic is
    // over.
    if (enemy == nullptr || ExplorerStatesHeardDanger(*this) || (m_perceptionFlags & kPerceptFree) != 0 ||
        ((m_perceptionFlags & kPerceptCanAttack) != 0 && !IsPanicking()))
        return LeaveFor(kStateCombat);
    const Vec3 position = GetWorldPosition();
    const Vec3 from = position - m_enemyLastKnownPos;
    // Standing on the enemy's place there is no way away: no preference.
    const Vec3 away = from.x != 0.0f || from.z != 0.0f ? Vec3::MakeHorizontalDir(from.x, from.z) : Vec3{};
    switch (stage) {
    case 0:
        // Set once on entry, 3 to 5 s ahead. The later loops between stages 1 and 4 do not renew
        // it, so new routes cannot prolong the flight.
        m_stateTimer = ExplorerStatesNow() + kExplorerStatesFleeTime +
                       kExplorerStatesFleeSpread * float(Rand()) / float(kRandMax);
        if (IsLightThinkFrame()) return StateContinueAt(1);
        stage = 1;
        [[fallthrough]];
    case 1:
        if (MonsterNavigation::SetRouteGoal(this, m_distToFlee, away)) return StateContinueAt(4);
        stage = 2;
        [[fallthrough]];
    case 2: {
        MonsterGoal goal;
        goal.InitPoint(position + away * kExplorerStatesFleeStep);
        MonsterNavigation::SetGoal(goal, this, 0);
        return StateContinueAt(3);
    }
    // Only a step that has failed by the next update leads to stage 5, turning toward the enemy. A
    // failure seen later, in stage 4, looks for a new route instead.
    case 3:
        if ((m_frameFlags & kNavFailed) != 0) {
            StopMoving();
            return StateContinueAt(5);
        }
        stage = 4;
        [[fallthrough]];
    case 4:
        if (ExplorerStatesNow() >= m_stateTimer) return LeaveFor(kStateCombat);
        if ((m_frameFlags & (kNavArrived | kNavFailed)) != 0) {
            m_facingTargets.AddEntity(enemy, 1.0f, 1.0f);
            return StateContinueAt(1);
        }
        return kStateResultWait;
    case 5:
        // This stage does not look at the timer: it ends when the yaw is under 5 to either side,
        // or through the checks at the top. The turn activity is chosen anew from the current yaw
        // on each update.
        if (std::fabs(m_yawToEnemy) < kExplorerStatesFacedYaw) return LeaveFor(kStateCombat);
        EnsureActivity(GetTurnActivity(m_yawToEnemy), true, true);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

int32_t Explorer::StateAttack(int32_t& stage) {
    if (ExplorerStatesHeardDanger(*this)) {
        m_meleeAttack.Stop();
        return LeaveFor(kStateCombat);
    }
    switch (stage) {
    case 0:
        StopMoving();
        // Cleared before the strike starts; a miss left from an earlier one would end this one in
        // stage 1 at once. Frame command 32 sets it during the activity.
        m_meleeAttackMiss = false;
        SetActivity(kExplorerStatesActStrike, false, true, false);
        return StateContinueAt(1);
    case 1:
        if (ExplorerStatesPlays(*this) && !m_meleeAttackMiss &&
            (m_perceptionFlags & kPerceptEnemyInFatality) == 0)
            return kStateResultWait;
        // A miss or a fatality can cut the sequence short before frame command 32 ends the strike,
        // so it is stopped here in any case.
        m_meleeAttack.Stop();
        return LeaveFor(kStateCombat);
    default:
        return kStateResultFailed;
    }
}

int32_t Explorer::StateFlashAttack(int32_t& stage) {
    if (ExplorerStatesHeardDanger(*this)) return LeaveFor(kStateCombat);
    switch (stage) {
    case 0:
        StopMoving();
        // The state only plays the activity and keeps the Explorer aimed; the flash itself comes
        // from frame command 14.
        SetActivity(kExplorerStatesActSpecAttack, false, true, false);
        return StateContinueAt(1);
    case 1: {
        if (!ExplorerStatesPlays(*this)) return LeaveFor(kStateCombat);
        m_headAimTargets.AddEntityPoint(GetEnemy(), m_enemyLastKnownPos, 1.0f);
        const Vec3 to = m_enemyLastKnownPos - GetWorldPosition();
        // With no horizontal offset there is no direction to build, so the facing stays as it was.
        if (to.x != 0.0f || to.z != 0.0f) FaceDirection(Vec3::MakeHorizontalDir(to.x, to.z));
        return kStateResultWait;
    }
    default:
        return kStateResultFailed;
    }
}

int32_t Explorer::StateTakeCoverFromDamage(int32_t& stage) {
    if ((m_perceptionFlags & (kPerceptEnemyAware | kPerceptCanAttack | kPerceptFree)) != 0 ||
        (m_frameFlags & kFrameEnemyChanged) != 0 || ExplorerStatesHeardDanger(*this)) {
        m_frameFlags = uint8_t(m_frameFlags & ~kFrameDamaged);
        return LeaveFor(kStateCombat);
    }
    switch (stage) {
    case 0:
        if (IsLightThinkFrame()) return kStateResultWait;
        // Without cover or a route the change waits for the next update, unlike the other exits,
        // which request the new state at once.
        if (!FindCoverFromDamage()) return LeaveForNextUpdate(kStateCombat);
        return StateContinueAt(2);
    case 2:
        if ((m_frameFlags & kNavArrived) != 0) return LeaveFor(kStateWaitInCover);
        if ((m_frameFlags & kNavFailed) != 0) return LeaveFor(kStateCombat);
        return kStateResultWait;
    default:
        // Stage 1 does not exist: reaching it fails the state.
        return kStateResultFailed;
    }
}

} // namespace kyv::game
