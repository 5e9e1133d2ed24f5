// The Hunter's state choice and its own states: the strike, the step back
// after it, the leap, devouring a corpse, a scripted activity and taking
// cover. Every handler gets its stage and answers 1 (failed), 4 (wait), 0, 2
// or 3 (finished) or 5 + k (continue at stage k on the next update); a
// handler that moves on within the same update sets the stage itself.
#include <cmath>

#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/classes/Hunter.h"
#include "creatures/monsters/CoverSearch.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThread.h"

namespace kyv::game {

using namespace ai;

namespace {

// These numbers go straight to SetActivity, EnsureActivity and a goal's activity, so each must
// stay equal to the number of the same activity in the animation data.
constexpr int32_t kHunterStatesActWalk = 9;
constexpr int32_t kHunterStatesActStandJump = 20;
constexpr int32_t kHunterStatesActFall = 22;
constexpr int32_t kHunterStatesActLanding = 24;
constexpr int32_t kHunterStatesActEvade = 141;
constexpr int32_t kHunterStatesActAggressiveIdle = 145;
constexpr int32_t kHunterStatesActThreat = 146;
constexpr int32_t kHunterStatesActDevour = 174;
constexpr int32_t kHunterStatesActCustomStart = 210;
constexpr int32_t kHunterStatesActCustomLoop = 211;

// Half extents round the tongue bone, so the leap strikes with a box of 0.7 by 0.3 by 0.5.
constexpr Vec3 kHunterStatesTongueBox{0.35f, 0.15f, 0.25f};
// The leap turns toward the enemy during this much of its take-off.
constexpr float kHunterStatesLeapTurn = 0.2f;
// Devouring: the wait before the walk, and when the tongue is close enough
// (squared horizontally, vertically).
constexpr float kHunterStatesConsumeWait = 1.0f;
// Compared with a squared distance: 0.2 is a radius of about 0.45 on the ground plane.
constexpr float kHunterStatesTongueReachSq = 0.2f;
constexpr float kHunterStatesTongueReachHeight = 0.5f;
// Cover: the search window and how long the Hunter runs for it.
constexpr float kHunterStatesCoverNear = 2.0f;
constexpr float kHunterStatesCoverFar = 15.0f;
constexpr float kHunterStatesCoverTime = 5.0f;
// The squad slot of a sound's investigation.
constexpr int32_t kHunterStatesInvestigateSlot = 5;
constexpr float kHunterStatesFaceEnemyYaw = 90.0f;

float HunterStatesNow() {
    return GetGameTimer().GetGameTime();
}

// A missing sequence counts as finished, so a state whose activity found no sequence moves on
// instead of waiting for ever.
bool HunterStatesPlays(const Hunter& hunter) {
    return hunter.GetCurrentSequence() != nullptr && !hunter.IsActivityFinished();
}

} // namespace

// --- State choice ------------------------------------------------------------------------------

int32_t Hunter::SelectState() {
    // This comes before the enemy is read: an ambush or an enemy in a fatality gives combat
    // whatever was heard, seen or suffered.
    if ((m_perceptionFlags & kPerceptEnemyInFatality) != 0 || m_ambush) return kStateCombat;
    BaseEntity* enemy = GetEnemy();
    if (enemy == nullptr) {
        // Without an enemy a heard sound outranks damage; damage outranks the memory, which
        // decides between idling (empty) and roaming.
        if ((m_perceptionFlags & kPerceptHeardKind1) == 0) {
            if ((m_frameFlags & kFrameDamaged) != 0) return kStateTakeCoverFromDamage;
            return m_entityMemory.GetCount() == 0 ? kStateIdle : kStateRoam;
        }
        // The distance test stands first because the second call takes the slot: a member that is
        // not the nearest must not occupy it. The others just turn to the sound. LeaveFor gives
        // the slot back.
        if (IsNearestSquadMember(m_bestStimulus.GetPosition(), true) &&
            TakeSquadSlot(kHunterStatesInvestigateSlot, kHunterStatesInvestigateSlot))
            return kStateInvestigateSound;
        return kStateFaceBestSound;
    }
    // The order is the priority: a possible attack beats an unknown enemy position, and that beats
    // taking cover from a ranged hit. Turning to the enemy comes last, so a yaw of -120 gives
    // kStateFaceEnemy, while exactly 90 still gives combat.
    if ((m_perceptionFlags & kPerceptCanAttack) != 0) return kStateMeleeAttack;
    if (!m_soundMemory.IsNear(enemy, m_enemyLastKnownPos)) return kStateApproaching;
    if ((m_frameFlags & kFrameDamagedRanged) != 0) return kStateTakeCover;
    if (std::fabs(m_yawToEnemy) > kHunterStatesFaceEnemyYaw) return kStateFaceEnemy;
    return kStateCombat;
}

// --- States --------------------------------------------------------------------------------------

int32_t Hunter::StateAttack(int32_t& stage) {
    // Stage 0 picks the strike, stage 1 waits for the animation's frame command to start it, and
    // stage 2 steps it until the strike or the animation ends.
    switch (stage) {
    case 0:
        StopMoving();
        ChooseMeleeAttack();
        return StateContinueAt(1);
    case 1:
        // The animation can end without the strike having begun, for instance when the strike bone
        // is -1; without this exit the state would wait for ever.
        if (!HunterStatesPlays(*this)) {
            m_meleeAttack.Stop();
            m_bestSoundLocked = false;
            return LeaveFor(kStateCombat);
        }
        // Written as a negation so that a life that is not a number waits too, rather than passing
        // as a begun strike.
        if (!(m_meleeAttack.GetLife() > 0.0f)) return kStateResultWait;
        // The swing has begun (frame command 31): it is stepped from now on.
        stage = 2;
        [[fallthrough]];
    case 2:
        // Either end is enough: frame command 32 may stop the strike while the animation still
        // plays, or the animation may run out while the strike still has life.
        if (HunterStatesPlays(*this) && m_meleeAttack.GetLife() > 0.0f) {
            UpdateSwing(false);
            return kStateResultWait;
        }
        m_meleeAttack.Stop();
        // Remainders 0 to 49 step back through StateAfterAttack and 50 to 99 return to combat, so
        // about half of the strikes are followed by a retreat.
        return LeaveFor(Rand() % 100 > 49 ? kStateCombat : kStateAfterAttack);
    default:
        return kStateResultFailed;
    }
}

int32_t Hunter::StateAfterAttack(int32_t& stage) {
    switch (stage) {
    case 0:
        StopMoving();
        // Steps back just when the enemy is nearer than the attack distance: with 2.0 to attack
        // and the enemy at 1.5 it evades, at 2.5 it does not.
        if (m_distToAttack > m_distToEnemy2d) {
            SetActivity(kHunterStatesActEvade, false, true, false);
            return StateContinueAt(1);
        }
        stage = 1;
        [[fallthrough]];
    case 1:
        // Reached without an evade too. The strike's animation may then still be playing, since
        // StateAttack can leave as soon as the strike ends, and it is played out here first.
        if (HunterStatesPlays(*this)) return kStateResultWait;
        if ((m_perceptionFlags & kPerceptEnemyFaced) != 0) {
            SetActivity(kHunterStatesActThreat, false, true, false);
            return StateContinueAt(2);
        }
        return LeaveFor(kStateCombat);
    case 2:
        if (HunterStatesPlays(*this)) return kStateResultWait;
        return LeaveFor(kStateCombat);
    default:
        return kStateResultFailed;
    }
}

int32_t Hunter::StateJumpAttack(int32_t& stage) {
    switch (stage) {
    case 0:
        StopMoving();
        // Frame command 31 starts the strike at this bone, so it is set before the take-off plays.
        // A model without a tongue gives -1, and the leap goes on without a strike.
        m_attackBone = m_tongueBoneIdx;
        SetStrikeBox(kHunterStatesTongueBox);
        m_jumpSpeed = Vec3{};
        // The take-off animation carries the Hunter, so gravity and any old vertical speed must
        // not pull against it. Stage 1 restores gravity, and ChangeState does so when the leap is
        // cut short.
        m_gravityEnabled = false;
        m_verticalSpeed = 0.0f;
        UpdatePlatformVelocity();
        SetActivity(kHunterStatesActStandJump, false, true, false);
        return StateContinueAt(1);
    case 1:
        if (HunterStatesPlays(*this)) {
            // Overwritten on every update, so the value left when the take-off ends is the speed
            // with which the fall goes on.
            m_jumpSpeed = GetMoveVector();
            // A leap the script asked for keeps the heading it was given.
            const float turnTime = kHunterStatesLeapTurn - GetCycle();
            // The time left for turning shrinks with the cycle: at 0.05 it is 0.15, and from 0.2
            // on the heading stays fixed.
            if (!IsScriptLocked() && GetEnemy() != nullptr && turnTime > 0.0f) {
                const Vec3 to = m_enemyLastKnownPos - GetWorldPosition();
                // An enemy straight above or below gives no horizontal direction to turn to.
                if (to.x != 0.0f || to.z != 0.0f) TurnToDirection(Vec3{to.x, 0.0f, to.z}, turnTime);
            }
            UpdateSwing(true);
            return kStateResultWait;
        }
        // Both ways out of the take-off need gravity again, so it is restored before the ground is
        // tested.
        m_gravityEnabled = true;
        m_elevMemory = Vec3{};
        if (m_standingOnCollision) {
            m_verticalSpeed = 0.0f;
            SetActivity(kHunterStatesActLanding, false, true, false);
            return StateContinueAt(3);
        }
        // Off the ground, the last upward or downward speed passes to gravity, so the arc
        // continues without a jerk.
        m_verticalSpeed = m_jumpSpeed.y;
        SetActivity(kHunterStatesActFall, true, true, false);
        return StateContinueAt(2);
    case 2: {
        if (m_standingOnCollision) {
            SetActivity(kHunterStatesActLanding, false, true, false);
            return StateContinueAt(3);
        }
        const float dt = GetGameTimer().GetDelta();
        // Only the horizontal part is added, as gravity handles the height. A speed of 6 along x
        // with a frame of 0.02 s adds 0.12, which Move adds to its step and then clears.
        m_addDisplacement += Vec3{m_jumpSpeed.x * dt, 0.0f, m_jumpSpeed.z * dt};
        return kStateResultWait;
    }
    case 3:
        if (HunterStatesPlays(*this)) return kStateResultWait;
        // The lock is held until the landing has played out, so a scripted leap is over before
        // normal choices resume.
        m_flags = uint8_t(m_flags & ~kFlagScriptLock);
        return LeaveFor(kStateCombat);
    default:
        return kStateResultFailed;
    }
}

int32_t Hunter::StateConsume(int32_t& stage) {
    BaseMonster* corpse = GetCorpseToConsume();
    // Tested on every update before any stage, so the stages below can use the corpse without a
    // null check. An enemy, a vanished corpse or one already harvested ends the meal.
    if (GetEnemy() != nullptr || corpse == nullptr || !IsHarvestableCorpse(corpse)) {
        // Releases the Hunter's own claim and leaves that of another creature in place.
        if (corpse != nullptr && corpse->GetCorpseUser() == this) corpse->SetCorpseUser(nullptr);
        StopMoving();
        m_corpseToConsume = EntityId();
        return LeaveFor(kStateCombat);
    }
    switch (stage) {
    case 0:
        EnsureActivity(kHunterStatesActAggressiveIdle, true, true);
        m_stateTimer = HunterStatesNow() + kHunterStatesConsumeWait;
        return StateContinueAt(1);
    case 1: {
        if (HunterStatesNow() < m_stateTimer) return kStateResultWait;
        MonsterGoal goal;
        // The goal is a fixed point taken once from the chest, and stage 2 measures to that point,
        // not to the corpse itself.
        goal.InitPoint(corpse->GetChestPos());
        goal.activity = kHunterStatesActWalk;
        goal.arriveDistance = GetDefFloat("consume_dist", kDefaultConsumeDist);
        MonsterNavigation::SetGoal(goal, this, 0);
        return StateContinueAt(2);
    }
    case 2: {
        // Measured from the tongue; a model without one from the Hunter.
        const int32_t tongue = CheckedBone(m_tongueBoneIdx);
        const Vec3 from = tongue != -1 ? GetBoneWorldTransform(tongue).GetTranslation() : GetWorldPosition();
        const Vec3 d = from - m_goal.position;
        // Either the navigation reports arrival or the tongue is near enough. An offset of (0.3,
        // 0.2, 0.3) gives 0.18 and passes; (0.4, 0.0, 0.3) gives 0.25 and walks on.
        if ((m_frameFlags & kNavArrived) != 0 || (d.x * d.x + d.z * d.z < kHunterStatesTongueReachSq &&
                                                  std::fabs(d.y) < kHunterStatesTongueReachHeight)) {
            StopMoving();
            return StateContinueAt(3);
        }
        if ((m_frameFlags & kNavFailed) != 0) {
            // The search passes the corpse over while this entry lives (5 s).
            m_soundMemory.AddAtEntity(corpse);
            m_corpseToConsume = EntityId();
            return LeaveFor(kStateCombat);
        }
        return kStateResultWait;
    }
    case 3: {
        // Another creature may have claimed the corpse during the walk. The claim is made only
        // here, so walking towards a corpse does not reserve it.
        BaseEntity* user = corpse->GetCorpseUser();
        if (user != nullptr && user != this) {
            m_corpseToConsume = EntityId();
            return LeaveFor(kStateCombat);
        }
        corpse->SetCorpseUser(this);
        SetActivity(kHunterStatesActDevour, false, true, false);
        return StateContinueAt(4);
    }
    case 4:
        if (HunterStatesPlays(*this)) {
            m_isPullingCorpse = false;
            return kStateResultWait;
        }
        // Named through BaseEntity because the plain name means the creature's own flags, the ones
        // that hold kFlagScriptLock.
        corpse->BaseEntity::m_flags = uint8_t(corpse->BaseEntity::m_flags & ~kEntityUsable);
        corpse->SetCorpseUser(nullptr);
        m_corpseToConsume = EntityId();
        return LeaveFor(kStateCombat);
    default:
        return kStateResultFailed;
    }
}

int32_t Hunter::StatePlayActivity(int32_t& stage) {
    (void)stage;
    // The running activity itself tells the progress, so no stage is needed: the custom start
    // leads to the custom loop, and the end of anything else releases the script lock.
    if (HunterStatesPlays(*this)) return kStateResultWait;
    if (m_currentActivity == kHunterStatesActCustomStart) {
        SetActivity(kHunterStatesActCustomLoop, true, true, false);
        return kStateResultWait;
    }
    m_flags = uint8_t(m_flags & ~kFlagScriptLock);
    return LeaveFor(kStateCombat);
}

int32_t Hunter::StateTakeCover(int32_t& stage) {
    switch (stage) {
    case 0: {
        // The search is put off to a full think frame; the stage is unchanged, so it is tried
        // again on the next update.
        if (IsLightThinkFrame()) return kStateResultWait;
        BaseEntity* enemy = GetEnemy();
        if (enemy == nullptr) return LeaveFor(kStateCombat);
        MonsterGoal goal;
        // A failed search leaves for the next update, so no other state runs in the update that
        // already did the search.
        if (!CoverSearch::FindCoverFromEntity(enemy, m_enemyLastKnownPos, goal, this, kHunterStatesCoverNear,
                                              kHunterStatesCoverFar))
            return LeaveForNextUpdate(kStateCombat);
        MonsterNavigation::SetGoal(goal, this, 0);
        m_stateTimer = HunterStatesNow() + kHunterStatesCoverTime;
        return StateContinueAt(1);
    }
    case 1:
        // Arrival is tested first, so reaching the cover on the very update the five seconds run
        // out still counts as success.
        if ((m_frameFlags & kNavArrived) != 0) return LeaveFor(kStateWaitInCover);
        if ((m_frameFlags & kNavFailed) != 0 || HunterStatesNow() >= m_stateTimer)
            return LeaveFor(kStateCombat);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

} // namespace kyv::game
