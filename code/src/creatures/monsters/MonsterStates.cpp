// BaseMonster's common states and their helpers: going to a state, the turn
// activities, turning to the ideal yaw and the search for an open direction,
// then the state handlers (idle, combat, approach, investigate, face the
// sound or the enemy, seek, flee, the attack placeholder, pain, roam, evade,
// threat, combat wait, wait in cover and convulsion).
//
// Every handler gets its stage and answers 1 (failed), 4 (wait), 0, 2 or 3
// (finished) or 5 + k (continue at stage k on the next update). Combat is
// the hub: it asks SelectState where to go; most states return to combat
// when they end or when something more urgent comes up. Going to a state
// (GoToState) answers the request's result, so the new state runs in the
// same update. Guards are tested before the stage; an unknown stage fails.
#include <cmath>

#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "physics/PhysicsTraces.h"
#include "render/RenderModel.h"
#include "world/ai/NavHulls.h"
#include "world/entity/StateNames.h"

namespace kyv::game {

using namespace ai;

namespace {

// Activities the states ask for by id.
constexpr int32_t kStatesActIdle = 1;
constexpr int32_t kStatesActWalk = 9;
constexpr int32_t kStatesActRotLeft = 12;
constexpr int32_t kStatesActRotRight = 13;
constexpr int32_t kStatesActPain = 135;
constexpr int32_t kStatesActEvade = 141;
constexpr int32_t kStatesActEvadeBack = 142;
constexpr int32_t kStatesActEvadeLeft = 143;
constexpr int32_t kStatesActEvadeRight = 144;
constexpr int32_t kStatesActThreat = 146;
constexpr int32_t kStatesActRotBackLeft = 172;
constexpr int32_t kStatesActRotBackRight = 173;

constexpr float kStatesDegToRad = 0.017453292f;
constexpr float kStatesBackTurn = 100.0f;     // a turn above this takes the back variant
constexpr float kStatesTurnDone = 5.0f;       // degrees
constexpr float kStatesSoundFaced = 10.0f;    // degrees
constexpr float kStatesOpenEnough = 1.5f;     // free units that make a direction open
constexpr float kStatesFaceSoundTime = 1.5f;  // seconds
constexpr float kStatesFleeTime = 5.0f;       // seconds
constexpr float kStatesConvulsionRest = 2.0f; // seconds
constexpr float kStatesCoverWait = 1.0f;      // seconds
constexpr float kStatesNearEnemy = 5.0f;      // approach: the enemy joins the attention list
constexpr float kStatesNearEnemyWeight = 0.8f;
constexpr float kStatesNearSoundSq = 16.0f; // investigate: 4 units
constexpr float kStatesSoundArrive = 3.0f;
constexpr float kStatesRoamLength = 7.0f;
constexpr float kStatesRoamArriveHulls = 4.0f; // the arrival distance in hull radii
// rand() x this - pi: a uniform angle in -pi..pi; rand() x the other: 0..0.5.
constexpr float kStatesRandToAngle = 0.00019175345f;
constexpr float kStatesPi = 3.1415927f;
constexpr float kStatesRandToHalf = 0.000015259255f;
constexpr float kStatesCombatWaitMin = 0.5f;

// The yaw tries of FindOpenDirection: both sides in 60-degree steps, the
// back once.
constexpr float kStatesOpenTries[] = {0.0f, -60.0f, 60.0f, -120.0f, 120.0f, 180.0f};

float StatesNow() {
    return GetGameTimer().GetGameTime();
}

// A yaw difference in -180..180 for any finite input.
float StatesWrap(float degrees) {
    float wrapped = std::remainder(degrees, 360.0f);
    if (wrapped == -180.0f) wrapped = 180.0f;
    return wrapped;
}

// The horizontal unit direction of a yaw.
Vec3 StatesYawDirection(float yaw) {
    const float radians = yaw * kStatesDegToRad;
    return Vec3{std::sin(radians), 0.0f, -std::cos(radians)};
}

float StatesFlatDistSq(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}


// A goal toward the enemy's last known position.
void StatesGoToEnemy(BaseMonster& creature) {
    MonsterGoal goal;
    goal.Init(kGoalEnemy);
    MonsterNavigation::SetGoal(goal, &creature, 0);
}

// The class's idle activity (TranslateActivity of the idle request). A model
// without it plays its own IDLE, so that the creature never stands without
// animation; a looped idle that already plays is kept as it is, one not
// looped is started afresh.
void StatesPlayIdle(BaseMonster& creature, bool looped) {
    int32_t activity = creature.TranslateActivity(BaseMonster::kActivityIdleRequest);
    if (!creature.HasSequenceFor(activity) && creature.HasSequenceFor(kStatesActIdle))
        activity = kStatesActIdle;
    if (!looped) {
        creature.SetActivity(activity, false, true, false);
        return;
    }
    // A model with no idle at all stands still once, not once per update.
    if (creature.m_currentActivity == 0 && creature.GetCurrentSequence() == nullptr &&
        !creature.HasSequenceFor(activity))
        return;
    creature.EnsureActivity(activity, true, true);
}

// The animation plays while there is a current sequence that has not
// finished.
bool StatesAnimationPlays(const BaseMonster& creature) {
    return creature.GetCurrentSequence() != nullptr && !creature.IsActivityFinished();
}

bool StatesHeardDanger(const BaseMonster& creature) {
    return (creature.m_hearingFlags & BaseMonster::kHearingKind4) != 0;
}

bool StatesEnemyChanged(const BaseMonster& creature) {
    return (creature.m_frameFlags & BaseMonster::kFrameEnemyChanged) != 0;
}

bool StatesDamagedOrEnemyChanged(const BaseMonster& creature) {
    return (creature.m_frameFlags & (BaseMonster::kFrameDamaged | BaseMonster::kFrameEnemyChanged)) != 0;
}

bool StatesCanAttack(const BaseMonster& creature) {
    return (creature.m_perceptionFlags & (BaseMonster::kPerceptCanAttack | BaseMonster::kPerceptFree)) != 0;
}

bool StatesEnemySeen(const BaseMonster& creature) {
    return (creature.m_perceptionFlags & BaseMonster::kPerceptEnemySeen) != 0;
}

bool StatesArrived(const BaseMonster& creature) {
    return (creature.m_frameFlags & kNavArrived) != 0;
}

bool StatesUnreachable(const BaseMonster& creature) {
    return (creature.m_frameFlags & kNavFailed) != 0;
}

} // namespace

// --- Shared helpers ------------------------------------------------------------------------

int32_t BaseMonster::GoToState(int32_t state) {
    m_bestSoundLocked = false;
    // Idle and combat leave keeping the slot: the choice combat makes may
    // just have taken the slot the chosen state runs under.
    const int32_t from = GetRunningStateId();
    if (from != kStateIdle && from != kStateCombat) ReleaseSquadSlot();
    m_stateThread.Clear();
    return m_stateThread.GotoState(state, 0.0f);
}

int32_t BaseMonster::GetTurnActivity(float yawDelta) const {
    const bool left = yawDelta < 0.0f;
    const int32_t plain = TranslateActivity(left ? kStatesActRotLeft : kStatesActRotRight);
    const int32_t back = TranslateActivity(left ? kStatesActRotBackLeft : kStatesActRotBackRight);
    if (m_currentActivity == plain || m_currentActivity == back) return m_currentActivity;
    if (std::fabs(yawDelta) > kStatesBackTurn && HasSequenceFor(back)) return back;
    return plain;
}

bool BaseMonster::TurnToIdealYaw() {
    const float delta = StatesWrap(GetYaw() - m_idealYaw);
    if (!std::isfinite(delta) || std::fabs(delta) < kStatesTurnDone) return false;
    EnsureActivity(GetTurnActivity(delta), true, true);
    return true;
}

float BaseMonster::FindOpenDirection(float yaw) {
    // The traces leave from the creature's eyes where it stands, so that the
    // ground under it does not count as a wall.
    const Vec3 start = GetEyePosition(GetWorldPosition());
    const float reach = m_distToAware > 0.0f && std::isfinite(m_distToAware) ? m_distToAware : 0.0f;
    const TraceFilterIgnoreUnflagged filter(this);
    float best = yaw;
    float bestFree = -1.0f;
    for (const float offset : kStatesOpenTries) {
        const float tried = StatesWrap(yaw + offset);
        TraceResult result;
        TraceLine(&filter, start, start + StatesYawDirection(tried) * reach, result, kTraceAllKinds,
                  kTraceAllMask);
        const float free = result.m_hits != 0 ? result.m_distance : reach;
        if (free > kStatesOpenEnough) return tried;
        if (free > bestFree) {
            bestFree = free;
            best = tried;
        }
    }
    return best;
}

// --- States ------------------------------------------------------------------------------------

int32_t BaseMonster::StateIdle(int32_t& stage) {
    if (GetEnemy() != nullptr || (m_perceptionFlags & kPerceptHeardKind1) != 0)
        return GoToState(kStateCombat);
    const int32_t idle = GetIdleState();
    if (idle != kStateIdle) return GoToState(idle);
    m_goal.Init(kGoalNone);
    StatesPlayIdle(*this, true);
    stage = 1; // entered
    return kStateResultWait;
}

int32_t BaseMonster::StateCombat(int32_t& stage) {
    const int32_t wanted = SelectState();
    m_frameFlags = uint8_t(m_frameFlags & ~kFrameEnemyChanged);
    if (wanted == kStateIdle) {
        FireOutput(m_returnToIdleEvent, this, this);
        return GoToState(kStateIdle);
    }
    if (wanted != kStateCombat) return GoToState(wanted);
    switch (stage) {
    case 0:
        m_goal.Init(kGoalNone);
        if (!m_ambush) {
            const float from =
                GetEnemy() != nullptr ? YawOf(m_enemyLastKnownPos - GetWorldPosition()) : GetYaw();
            m_idealYaw = FindOpenDirection(from);
            if (TurnToIdealYaw()) return StateContinueAt(1);
        }
        StatesPlayIdle(*this, true);
        return StateContinueAt(2);
    case 1:
        if (TurnToIdealYaw()) return kStateResultWait;
        StatesPlayIdle(*this, true);
        return StateContinueAt(2);
    case 2:
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

int32_t BaseMonster::StateApproaching(int32_t& stage) {
    BaseEntity* enemy = GetEnemy();
    if (enemy == nullptr || StatesEnemyChanged(*this) || StatesCanAttack(*this) || StatesHeardDanger(*this))
        return GoToState(kStateCombat);
    switch (stage) {
    case 0:
        if (m_distToEnemy2d < m_distToAttack) {
            m_goal.Init(kGoalNone);
            return StateContinueAt(1);
        }
        StatesGoToEnemy(*this);
        return StateContinueAt(2);
    case 1:
        if (m_distToEnemy2d > m_distToAttack) {
            StatesGoToEnemy(*this);
            return StateContinueAt(2);
        }
        EnsureActivity(GetTurnActivity(m_yawToEnemy), true, true);
        return kStateResultWait;
    case 2:
        if (m_distToEnemy2d < kStatesNearEnemy)
            m_facingTargets.AddEntity(enemy, kStatesNearEnemyWeight, 0.0f);
        if (StatesArrived(*this) && !StatesEnemySeen(*this)) {
            m_entityMemory.SetLost(enemy);
            return GoToState(kStateCombat);
        }
        if (StatesUnreachable(*this)) {
            m_soundMemory.Add(m_enemyLastKnownPos, enemy);
            return GoToState(kStateCombat);
        }
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

int32_t BaseMonster::StateInvestigate(int32_t& stage) {
    if (StatesEnemyChanged(*this) || StatesHeardDanger(*this) || StatesEnemySeen(*this))
        return GoToState(kStateCombat);
    const Vec3 sound = m_bestStimulus.GetPosition();
    switch (stage) {
    case 0: {
        const Vec3 to = sound - GetWorldPosition();
        if (Dot(to, to) < kStatesNearSoundSq && CanSeePoint(sound)) return GoToState(kStateFaceBestSound);
        MonsterGoal goal;
        goal.InitPoint(sound);
        goal.arriveDistance = kStatesSoundArrive;
        MonsterNavigation::SetGoal(goal, this, 0);
        return StateContinueAt(1);
    }
    case 1:
        if (StatesUnreachable(*this)) {
            // Near the sound the creature turns to it; a sound that moved
            // out of reach is given up, and combat chooses again.
            const Vec3 off = m_goal.position - sound;
            if (Dot(off, off) < kStatesSoundArrive * kStatesSoundArrive)
                return GoToState(kStateFaceBestSound);
            return GoToState(kStateCombat);
        }
        if (StatesArrived(*this)) return GoToState(kStateCombat);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

int32_t BaseMonster::StateRotateToBestSound(int32_t& stage) {
    if (StatesEnemyChanged(*this) || StatesHeardDanger(*this) || StatesEnemySeen(*this))
        return GoToState(kStateCombat);
    const auto face = [this] {
        const float yaw = GetYawTo(m_savePosition);
        if (std::fabs(yaw) > kStatesSoundFaced)
            EnsureActivity(GetTurnActivity(yaw), true, true);
        else
            StatesPlayIdle(*this, true);
    };
    switch (stage) {
    case 0:
        m_goal.Init(kGoalNone);
        m_stateTimer = StatesNow() + kStatesFaceSoundTime;
        m_savePosition = m_bestStimulus.GetPosition();
        face();
        return StateContinueAt(1);
    case 1:
        if (StatesNow() > m_stateTimer) return GoToState(kStateCombat);
        face();
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

int32_t BaseMonster::StateRotateToEnemy(int32_t& stage) {
    if (GetEnemy() == nullptr || StatesEnemyChanged(*this) || StatesCanAttack(*this) ||
        StatesHeardDanger(*this))
        return GoToState(kStateCombat);
    switch (stage) {
    case 0:
        m_goal.Init(kGoalNone);
        EnsureActivity(GetTurnActivity(m_yawToEnemy), true, true);
        return StateContinueAt(1);
    case 1:
        EnsureActivity(GetTurnActivity(m_yawToEnemy), true, true);
        if (std::fabs(m_yawToEnemy) < kStatesTurnDone) return GoToState(kStateCombat);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

int32_t BaseMonster::StateSeek(int32_t& stage) {
    BaseEntity* enemy = GetEnemy();
    if (enemy == nullptr || StatesEnemySeen(*this) || StatesHeardDanger(*this))
        return GoToState(kStateCombat);
    switch (stage) {
    case 0:
        StatesGoToEnemy(*this);
        return StateContinueAt(1);
    case 1:
        if (StatesUnreachable(*this)) {
            m_soundMemory.Add(m_enemyLastKnownPos, enemy);
            return GoToState(kStateCombat);
        }
        if (StatesArrived(*this)) {
            m_entityMemory.SetLost(enemy);
            return GoToState(kStateCombat);
        }
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

int32_t BaseMonster::StateFlee(int32_t& stage) {
    if (GetEnemy() == nullptr || StatesHeardDanger(*this)) return GoToState(kStateCombat);
    switch (stage) {
    case 0:
        m_stateTimer = StatesNow() + kStatesFleeTime;
        return StateContinueAt(1);
    case 1: {
        const Vec3 position = GetWorldPosition();
        const Vec3 away{position.x - m_enemyLastKnownPos.x, 0.0f, position.z - m_enemyLastKnownPos.z};
        if (!MonsterNavigation::SetRouteGoal(this, m_distToFlee, away)) {
            // Nowhere to run: combat chooses again on the next update.
            m_bestSoundLocked = false;
            ReleaseSquadSlot();
            m_stateThread.Clear();
            m_stateThread.GotoState(kStateCombat, 0.0f);
            return kStateResultYield;
        }
        return StateContinueAt(2);
    }
    case 2:
        if (StatesNow() > m_stateTimer) return GoToState(kStateCombat);
        if (StatesArrived(*this) || StatesUnreachable(*this)) return StateContinueAt(1);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

int32_t BaseMonster::StateAttack(int32_t& stage) {
    (void)stage;
    // The base class has no attack of its own: combat runs again on the next
    // update (3 ends this one, so the two never loop within one update).
    m_bestSoundLocked = false;
    ReleaseSquadSlot();
    m_stateThread.Clear();
    m_stateThread.GotoState(kStateCombat, 0.0f);
    return kStateResultYield;
}

namespace {

// Pain and threat: the activity once (not translated), then combat.
int32_t StatesPlayReaction(BaseMonster& creature, int32_t& stage, int32_t activity) {
    switch (stage) {
    case 0:
        creature.m_goal.Init(kGoalNone);
        creature.SetActivity(activity, false, true, false);
        return StateContinueAt(1);
    case 1:
        if (StatesAnimationPlays(creature)) return kStateResultWait;
        return creature.GoToState(kStateCombat);
    default:
        return kStateResultFailed;
    }
}

} // namespace

int32_t BaseMonster::StatePain(int32_t& stage) {
    return StatesPlayReaction(*this, stage, kStatesActPain);
}

int32_t BaseMonster::StateThreat(int32_t& stage) {
    return StatesPlayReaction(*this, stage, kStatesActThreat);
}

int32_t BaseMonster::StateRoam(int32_t& stage) {
    if (StatesDamagedOrEnemyChanged(*this) ||
        (m_perceptionFlags & (kPerceptCanAttack | kPerceptFree | kPerceptHeardKind1)) != 0 ||
        StatesHeardDanger(*this))
        return GoToState(kStateCombat);
    const int32_t walk = TranslateActivity(kStatesActWalk);
    switch (stage) {
    case 0:
    case 1: {
        const Vec3 anchor = GetRoamAnchor();
        const Vec3 position = GetWorldPosition();
        Vec3 toward;
        if (StatesFlatDistSq(anchor, position) >= kStatesRoamLength * kStatesRoamLength)
            toward = Vec3{anchor.x - position.x, 0.0f, anchor.z - position.z};
        if (!MonsterNavigation::SetRouteGoal(this, kStatesRoamLength, toward)) return StateContinueAt(2);
        // The route's goal walks; a model without the walk keeps the
        // navigation's own choice.
        if (HasSequenceFor(walk)) m_goal.activity = walk;
        return StateContinueAt(3);
    }
    case 2: {
        const float angle = float(Rand()) * kStatesRandToAngle - kStatesPi;
        const Vec3 anchor = GetRoamAnchor();
        MonsterGoal goal;
        goal.InitPoint(anchor + Vec3{std::cos(angle), 0.0f, std::sin(angle)} * kStatesRoamLength);
        goal.activity = walk;
        const int32_t hull = m_hullType >= 0 && m_hullType < kNavHullCount ? m_hullType : 0;
        goal.arriveDistance = kStatesRoamArriveHulls * kNavHulls[hull].radius;
        MonsterNavigation::SetGoal(goal, this, 0);
        return StateContinueAt(3);
    }
    case 3:
        if (!StatesArrived(*this) && !StatesUnreachable(*this)) return kStateResultWait;
        m_goal.Init(kGoalNone);
        m_idealYaw = FindOpenDirection(GetYaw());
        return StateContinueAt(4);
    case 4:
        if (TurnToIdealYaw()) return IsActivityFinished() ? GoToState(kStateCombat) : kStateResultWait;
        StatesPlayIdle(*this, false);
        return StateContinueAt(5);
    case 5:
        return IsActivityFinished() ? GoToState(kStateCombat) : kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

int32_t BaseMonster::StateEvade(int32_t& stage) {
    switch (stage) {
    case 0: {
        m_goal.Init(kGoalNone);
        const float yaw = YawOf(m_lastDamageDir);
        const float size = std::fabs(yaw);
        int32_t activity = kStatesActEvade;
        if (size > 135.0f && HasSequenceFor(kStatesActEvadeBack)) {
            activity = kStatesActEvadeBack;
        } else if (size > 45.0f) {
            activity = yaw > 0.0f ? kStatesActEvadeRight : kStatesActEvadeLeft;
            if (!HasSequenceFor(activity)) activity = kStatesActEvade;
        }
        // The same evade again starts over.
        SetActivity(activity, false, true, false);
        return StateContinueAt(1);
    }
    case 1:
        if (StatesAnimationPlays(*this)) return kStateResultWait;
        return GoToState(kStateCombat);
    default:
        return kStateResultFailed;
    }
}

int32_t BaseMonster::StateCombatWait(int32_t& stage) {
    if (StatesHeardDanger(*this) || StatesDamagedOrEnemyChanged(*this)) return GoToState(kStateCombat);
    switch (stage) {
    case 0:
        m_goal.Init(kGoalNone);
        StatesPlayIdle(*this, true);
        m_stateTimer = StatesNow() + kStatesCombatWaitMin + float(Rand()) * kStatesRandToHalf;
        return StateContinueAt(1);
    case 1:
        if (StatesNow() > m_stateTimer) return GoToState(kStateCombat);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

int32_t BaseMonster::StateWaitInCover(int32_t& stage) {
    if (StatesDamagedOrEnemyChanged(*this) || StatesCanAttack(*this) || StatesHeardDanger(*this))
        return GoToState(kStateCombat);
    switch (stage) {
    case 0: {
        m_goal.Init(kGoalNone);
        m_stateTimer = StatesNow() + kStatesCoverWait;
        const float from =
            GetEnemy() != nullptr ? YawOf(m_enemyLastKnownPos - GetWorldPosition()) : GetYaw();
        m_idealYaw = FindOpenDirection(from);
        return StateContinueAt(1);
    }
    case 1:
        if (StatesNow() > m_stateTimer) return GoToState(kStateCombat);
        if (!TurnToIdealYaw()) StatesPlayIdle(*this, true);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

int32_t BaseMonster::StateConvulsion(int32_t& stage) {
    switch (stage) {
    case 0:
        // The activity was set by whoever asked for the state.
        m_goal.Init(kGoalNone);
        return StateContinueAt(1);
    case 1:
        if (!IsActivityFinished()) return kStateResultWait;
        m_stateTimer = StatesNow() + kStatesConvulsionRest;
        return StateContinueAt(2);
    case 2:
        if (StatesNow() > m_stateTimer) return GoToState(kStateCombat);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

} // namespace kyv::game
