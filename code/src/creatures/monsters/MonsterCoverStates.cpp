// The creature's cover states: taking cover after being hurt and taking
// cover from the best heard stimulus. Both end in STATE_WAIT_IN_COVER when
// the creature gets there and in STATE_COMBAT when it cannot.
#include <algorithm>
#include <cmath>

#include "creatures/creatures/MoveProbe.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/monsters/CoverSearch.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThreadBase.h"

namespace kyv::game {

namespace {

// Cover from damage: the threat is taken 0.5 above the creature's own
// position and the cover is searched up to 15 units away.
constexpr float kCoverDamageThreatLift = 0.5f;
constexpr float kCoverDamageNear = 0.0f;
constexpr float kCoverDamageFar = 15.0f;
// Cover from a stimulus: between these shares of its radius.
constexpr float kCoverSoundNearShare = 0.5f;
constexpr float kCoverSoundFarShare = 1.5f;
// The flight from a stimulus without cover: a route at least this long, else
// a straight walk toward a point at least this far that gets further than
// kCoverSoundMinWalk.
constexpr float kCoverSoundMinRoute = 3.0f;
constexpr float kCoverSoundMinPoint = 2.0f;
constexpr float kCoverSoundMinWalk = 0.1f;
// What ends the cover from damage early: aware of, facing or able to attack
// the enemy.
constexpr uint8_t kCoverDamageLeaveFlags =
    BaseMonster::kPerceptEnemyAware | BaseMonster::kPerceptCanAttack | BaseMonster::kPerceptFree;

// Stage 2 of 43 and stage 3 of 44: wait in cover once there, fight when the
// goal cannot be reached.
int32_t CoverStateFollowGoal(BaseMonster& creature) {
    if ((creature.m_frameFlags & kNavArrived) != 0) return creature.GoToState(kStateWaitInCover);
    if ((creature.m_frameFlags & kNavFailed) != 0) return creature.GoToState(kStateCombat);
    return kStateResultWait;
}

} // namespace

int32_t BaseMonster::StateCoverFromDamage(int32_t& stage) {
    if ((m_frameFlags & kFrameEnemyChanged) != 0 || (m_perceptionFlags & kCoverDamageLeaveFlags) != 0 ||
        (m_hearingFlags & kHearingKind4) != 0) {
        m_frameFlags = uint8_t(m_frameFlags & ~kFrameDamaged);
        return GoToState(kStateCombat);
    }
    switch (stage) {
    case 0: {
        const Vec3 threat = GetWorldPosition() + Vec3{0.0f, kCoverDamageThreatLift, 0.0f};
        MonsterGoal goal;
        if (!CoverSearch::FindCoverNode(goal, this, threat, threat, kCoverDamageNear, kCoverDamageFar)) {
            m_stateThread.GotoState(kStateCombat, 0.0f);
            return kStateResultYield;
        }
        MonsterNavigation::SetGoal(goal, this, 0);
        return StateContinueAt(2);
    }
    case 2:
        return CoverStateFollowGoal(*this);
    default:
        return kStateResultFailed;
    }
}

int32_t BaseMonster::StateCoverFromBestSound(int32_t& stage) {
    const Vec3 source = m_bestStimulus.GetPosition();
    const float radius = m_bestStimulus.radius;
    const Vec3 position = GetWorldPosition();
    // Away from the stimulus, horizontally, and how far it still carries.
    const Vec3 away = Vec3::MakeHorizontalDir(position.x - source.x, position.z - source.z);
    const float flatDistance = std::sqrt((position.x - source.x) * (position.x - source.x) +
                                         (position.z - source.z) * (position.z - source.z));
    switch (stage) {
    case 0: {
        m_bestSoundLocked = true;
        MonsterGoal goal;
        if (CoverSearch::FindCoverNode(goal, this, source, source, kCoverSoundNearShare * radius,
                                       kCoverSoundFarShare * radius)) {
            MonsterNavigation::SetGoal(goal, this, 0);
            return StateContinueAt(3);
        }
        return StateContinueAt(1);
    }
    case 1: {
        const float length = std::max(radius - flatDistance, kCoverSoundMinRoute);
        return MonsterNavigation::SetRouteGoal(this, length, away) ? StateContinueAt(3) : StateContinueAt(2);
    }
    case 2: {
        const Vec3 target = position + away * std::max(radius - flatDistance, kCoverSoundMinPoint);
        MoveProbe probe;
        probe.Init(this);
        ai::MoveResult result;
        probe.SweepStep(position, result, target);
        if (!(result.distance > kCoverSoundMinWalk)) return GoToState(kStateCombat);
        MonsterGoal goal;
        goal.InitPoint(result.reached);
        MonsterNavigation::SetGoal(goal, this, 0);
        return StateContinueAt(3);
    }
    case 3:
        return CoverStateFollowGoal(*this);
    default:
        return kStateResultFailed;
    }
}

} // namespace kyv::game
