// The Sparg's state choice and its eight states: the approach (fading out
// on long ways), the strike combo, the line of fire and the shots, the
// threat, taking cover, waiting in cover and hiding. Every handler gets its
// stage and answers 1 (failed), 4 (wait), 0, 2 or 3 (finished) or 5 + k
// (continue at stage k on the next update); leaving for another state goes
// through BaseMonster::GoToState, whose request runs the new state in the
// same update.
//
// The states only set and clear the wish to be invisible (m_invisible);
// the fade itself runs in the Sparg's update. A Sparg that hid stays
// invisible until it strikes, fires, threatens or the state choice sends it
// to its idle branch.
#include <cmath>

#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/classes/Sparg.h"
#include "creatures/monsters/CoverSearch.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThread.h"

namespace kyv::game {

using namespace ai;

namespace {

constexpr int32_t kSpargStatesActAttack = 14;
constexpr int32_t kSpargStatesActStandAttack = 26;
constexpr int32_t kSpargStatesActStandFire = 34;
constexpr int32_t kSpargStatesActAggressiveIdle = 145;
constexpr int32_t kSpargStatesActThreat = 146;

// The squad slot of a sound's investigation.
constexpr int32_t kSpargStatesInvestigateSlot = 5;
// The hide draw: a health share below Rand() / 32767 - 0.3 hides.
constexpr float kSpargStatesHideOffset = 0.3f;
// An approach whose route is longer than this fades out.
constexpr float kSpargStatesLongRoute = 4.0f;
// Closer than this the strike is the standing one.
constexpr float kSpargStatesCloseStrike = 1.0f;
// The line of fire search's near distance; cover's near distance and its
// far share of m_distToAware.
constexpr float kSpargStatesFiringNear = 8.0f;
constexpr float kSpargStatesCoverNear = 3.0f;
constexpr float kSpargStatesCoverFarShare = 0.8f;
// The weight of the enemy's point among the facing targets.
constexpr float kSpargStatesFacingWeight = 0.8f;
// Waiting in cover: at least this long, plus up to kSpargStatesCoverSpread.
constexpr float kSpargStatesCoverWait = 1.0f;
constexpr float kSpargStatesCoverSpread = 2.0f;
// The wandering route of a hide.
constexpr float kSpargStatesHideRoute = 10.0f;

float SpargStatesNow() {
    return GetGameTimer().GetGameTime();
}

bool SpargStatesPlays(const Sparg& sparg) {
    return sparg.GetCurrentSequence() != nullptr && !sparg.IsActivityFinished();
}

// Health over maximum health; an entity without a maximum counts as whole.
float SpargStatesHealthShare(const BaseEntity& entity) {
    return entity.m_maxHealth > 0.0f ? entity.m_health / entity.m_maxHealth : 1.0f;
}

} // namespace

// --- State choice ------------------------------------------------------------------------------

int32_t Sparg::SelectState() {
    if ((m_perceptionFlags & kPerceptEnemyInFatality) != 0 || m_ambush) return kStateCombat;
    if (BaseEntity* enemy = GetEnemy()) {
        if ((m_perceptionFlags & kPerceptCanAttack) != 0) return kStateMeleeAttack;
        if ((m_perceptionFlags & kPerceptEnemyAware) != 0) {
            const float r = float(Rand()) / float(kRandMax) - kSpargStatesHideOffset;
            if (SpargStatesHealthShare(*this) < r) return kStateHide;
        }
        return m_soundMemory.IsNear(enemy, m_enemyLastKnownPos) ? kStateEstablishLineOfFire
                                                                : kStateApproaching;
    }
    if ((m_perceptionFlags & kPerceptHeardKind1) == 0) {
        if (!m_startInvisible) m_invisible = false;
        return m_entityMemory.GetCount() != 0 ? kStateCombat : kStateIdle;
    }
    // Without a squad only a Sparg that may be seen goes to look.
    if (IsNearestSquadMember(m_bestStimulus.GetPosition(), !m_startInvisible) &&
        TakeSquadSlot(kSpargStatesInvestigateSlot, kSpargStatesInvestigateSlot)) {
        if (!m_startInvisible) m_invisible = false;
        return kStateInvestigateSound;
    }
    m_invisible = true;
    return kStateFaceBestSound;
}

// --- States --------------------------------------------------------------------------------------

int32_t Sparg::StateApproaching(int32_t& stage) {
    BaseEntity* enemy = GetEnemy();
    if (enemy == nullptr || (m_frameFlags & kFrameEnemyChanged) != 0 ||
        (m_perceptionFlags & kPerceptCanAttack) != 0)
        return GoToState(kStateCombat);
    switch (stage) {
    case 0:
        if (m_distToAttack > m_distToEnemy2d) {
            StopMoving();
            TurnTowardEnemy();
            return StateContinueAt(1);
        }
        ChaseEnemy();
        return StateContinueAt(2);
    case 1:
        if (m_distToEnemy2d > m_distToAttack) {
            ChaseEnemy();
            return StateContinueAt(2);
        }
        if ((m_perceptionFlags & kPerceptEnemySeen) != 0) {
            TurnTowardEnemy();
            return kStateResultWait;
        }
        m_entityMemory.SetLost(enemy);
        return GoToState(kStateCombat);
    case 2:
        if ((m_frameFlags & kNavArrived) != 0 && (m_perceptionFlags & kPerceptEnemySeen) == 0) {
            m_entityMemory.SetLost(enemy);
            return GoToState(kStateCombat);
        }
        if ((m_frameFlags & kNavFailed) != 0) {
            m_soundMemory.Add(m_enemyLastKnownPos, enemy);
            return GoToState(kStateCombat);
        }
        // A long way is walked unseen.
        if (!m_invisible && m_route.m_count > 0 &&
            m_route.LengthFrom(GetWorldPosition()) > kSpargStatesLongRoute)
            m_invisible = true;
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

int32_t Sparg::StateAttack(int32_t& stage) {
    switch (stage) {
    case 0: {
        StopMoving();
        MakeVisible();
        m_meleeAttackMiss = false;
        m_hitInCombo = 0;
        const bool standing = m_distToEnemy2d < kSpargStatesCloseStrike || Rand() % 100 < 50;
        SetActivity(standing ? kSpargStatesActStandAttack : kSpargStatesActAttack, false, true, false);
        return StateContinueAt(1);
    }
    case 1: {
        BaseEntity* enemy = GetEnemy();
        const bool better =
            enemy != nullptr && SpargStatesHealthShare(*this) > SpargStatesHealthShare(*enemy);
        // A combo ends at its first miss, for a new enemy after its first
        // strike, and between strikes once hurt while not the healthier.
        const bool keep = SpargStatesPlays(*this) && !m_meleeAttackMiss &&
                          ((m_frameFlags & kFrameEnemyChanged) == 0 || m_hitInCombo == 0) &&
                          (better || (m_frameFlags & kFrameDamaged) == 0 || m_hitInCombo == 0 ||
                           m_meleeAttack.GetLife() > 0.0f);
        if (keep) return kStateResultWait;
        return GoToState(Rand() % 100 > 32 ? kStateEstablishLineOfFire : kStateHide);
    }
    default:
        return kStateResultFailed;
    }
}

int32_t Sparg::StateEstablishLOS(int32_t& stage) {
    BaseEntity* enemy = GetEnemy();
    if (enemy == nullptr || (m_frameFlags & kFrameEnemyChanged) != 0) return GoToState(kStateCombat);
    switch (stage) {
    case 0: {
        if (Rand() % 100 < 50) m_invisible = true;
        MonsterGoal goal;
        if (!CoverSearch::FindFiringNode(goal, this, enemy, m_enemyLastKnownPos, kSpargStatesFiringNear,
                                         m_distToAware))
            return GoToStateNextUpdate(kStateTakeCover);
        MonsterNavigation::SetGoal(goal, this, 0);
        return StateContinueAt(1);
    }
    case 1:
        if ((m_frameFlags & (kNavArrived | kNavFailed)) == 0) {
            m_facingTargets.AddEntityPoint(enemy, m_enemyLastKnownPos, kSpargStatesFacingWeight);
            return kStateResultWait;
        }
        return GoToState((m_perceptionFlags & kPerceptFree) != 0 ? kStateRangeAttack : kStateCombat);
    default:
        return kStateResultFailed;
    }
}

int32_t Sparg::StateFire(int32_t& stage) {
    if (GetEnemy() == nullptr || (m_frameFlags & kFrameEnemyChanged) != 0 ||
        (m_perceptionFlags & kPerceptEnemyInFatality) != 0)
        return GoToState(kStateCombat);
    switch (stage) {
    case 0:
        StopMoving();
        MakeVisible();
        // Its frame commands 14 fire the bolts.
        SetActivity(kSpargStatesActStandFire, false, true, false);
        return StateContinueAt(1);
    case 1:
        if (SpargStatesPlays(*this)) return kStateResultWait;
        if (Rand() % 100 > 65) {
            if ((m_perceptionFlags & kPerceptEnemyFaced) != 0 && Rand() % 100 < 50)
                return GoToState(kStateThreat);
            return GoToState(kStateCombat);
        }
        return GoToState(kStateHide);
    default:
        return kStateResultFailed;
    }
}

int32_t Sparg::StateThreat(int32_t& stage) {
    if (GetEnemy() == nullptr || (m_frameFlags & kFrameEnemyChanged) != 0 ||
        m_distToAttack > m_distToEnemy2d || (m_perceptionFlags & kPerceptEnemyFaced) == 0)
        return GoToState(kStateCombat);
    switch (stage) {
    case 0:
        StopMoving();
        MakeVisible();
        SetActivity(kSpargStatesActThreat, false, true, false);
        return StateContinueAt(1);
    case 1:
        if (SpargStatesPlays(*this)) return kStateResultWait;
        return GoToState(kStateCombat);
    default:
        return kStateResultFailed;
    }
}

int32_t Sparg::StateTakeCover(int32_t& stage) {
    BaseEntity* enemy = GetEnemy();
    if (enemy == nullptr || (m_frameFlags & kFrameEnemyChanged) != 0) return GoToState(kStateCombat);
    switch (stage) {
    case 0: {
        m_invisible = true;
        MonsterGoal goal;
        if (!CoverSearch::FindCoverFromEntity(enemy, m_enemyLastKnownPos, goal, this, kSpargStatesCoverNear,
                                              kSpargStatesCoverFarShare * m_distToAware))
            return GoToStateNextUpdate(kStateCombat);
        MonsterNavigation::SetGoal(goal, this, 0);
        return StateContinueAt(1);
    }
    case 1:
        if ((m_frameFlags & kNavArrived) != 0) return GoToState(kStateWaitInCover);
        if ((m_frameFlags & kNavFailed) != 0) return GoToState(kStateCombat);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

int32_t Sparg::StateWaitInCover(int32_t& stage) {
    if ((m_frameFlags & (kFrameEnemyChanged | kFrameDamaged)) != 0 ||
        (m_perceptionFlags & (kPerceptCanAttack | kPerceptFree)) != 0)
        return GoToState(kStateCombat);
    switch (stage) {
    case 0:
        StopMoving();
        if (Rand() % 100 < 33) m_invisible = true;
        m_stateTimer = SpargStatesNow() + kSpargStatesCoverWait +
                       kSpargStatesCoverSpread * float(Rand()) / float(kRandMax);
        return StateContinueAt(1);
    case 1:
        if (SpargStatesNow() >= m_stateTimer) return GoToState(kStateCombat);
        if (std::fabs(m_yawToEnemy) > m_yawToFace)
            TurnTowardEnemy();
        else
            EnsureActivity(kSpargStatesActAggressiveIdle, true, true);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

int32_t Sparg::StateHide(int32_t& stage) {
    if (GetEnemy() == nullptr || (m_frameFlags & kFrameEnemyChanged) != 0) return GoToState(kStateCombat);
    switch (stage) {
    case 0:
        m_invisible = true;
        if (!MonsterNavigation::SetRouteGoal(this, kSpargStatesHideRoute, Vec3{}))
            return GoToStateNextUpdate(kStateCombat);
        return StateContinueAt(1);
    case 1:
        if ((m_frameFlags & kNavArrived) != 0) return GoToState(kStateWaitInCover);
        if ((m_frameFlags & kNavFailed) != 0) return GoToState(kStateCombat);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

} // namespace kyv::game
