// BaseMonster's script interface: the inputs level logic fires at a
// creature, the scripted run and patrol they start (with their states), the
// console's run-to-point and notice, and the squad questions derived classes
// ask.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Kernel.h"
#include "core/Log.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/monsters/MonsterCvars.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "creatures/monsters/Squad.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/StateNames.h"
#include "world/entity/TagPoint.h"

namespace kyv::game {

using namespace ai;

namespace {

// The kernel event on which the user interface shows a creature's health bar.
constexpr int32_t kScriptHealthBarEvent = 50027;
// The goal activity of a scared scripted run.
constexpr int32_t kScriptActivityRunScary = 61;
constexpr int32_t kScriptActivityIdle = 1;
// The patrol passes this through TranslateActivity before it becomes the goal's activity, while
// the idle activity is set as it stands.
constexpr int32_t kScriptActivityWalk = 9;
// The patrol collects at most this many starting candidates.
constexpr int32_t kScriptPatrolCandidates = 8;
// A patrol point's number has at most this many digits; longer runs name no
// next point (they could not be counted up without overflow).
constexpr int32_t kScriptPatrolMaxDigits = 9;
// The longest entity name (the entity's name field holds 59 characters).
constexpr size_t kScriptNameCapacity = 59;

// The parameter's text, null when there is none or it is empty.
const char* ScriptParamName(const InputData& data) {
    const char* text = data.value.ToString();
    return text != nullptr && text[0] != '\0' ? text : nullptr;
}

// The animation of the current activity is still running.
bool ScriptAnimationPlays(const BaseMonster& creature) {
    // A creature without a current sequence counts as finished, whatever IsActivityFinished
    // answers; otherwise a state could wait for an animation that does not exist.
    return creature.GetCurrentSequence() != nullptr && !creature.IsActivityFinished();
}

} // namespace

// --- Operations ------------------------------------------------------------------------

bool BaseMonster::ScriptRunTo(const char* target, BaseEntity* activator, BaseEntity* caller, bool force) {
    if (target == nullptr || target[0] == '\0') {
        KYV_LOG_ERROR("ScriptRunTo: target entity name not specified");
        return false;
    }
    // The target is looked up before the state changes, so a name that finds nothing leaves the
    // creature at what it was doing. The goal is set only after ChangeState agrees, so a refusal
    // sets no new goal either.
    BaseEntity* entity = ActionEvent::FindTarget(target, activator, caller);
    if (entity == nullptr) return false;
    if (!ChangeState(kStateScriptRunTo, force)) return false;
    MonsterGoal goal;
    goal.Init(kGoalEntity);
    goal.entity = entity->m_id.value;
    goal.position = entity->GetWorldPosition();
    MonsterNavigation::SetGoal(goal, this, 0);
    // The lock follows force in both directions: a forced run sets it, and a plain run clears one
    // left by an earlier forced run. The bit operation widens the byte to int, hence the cast
    // back.
    m_flags = uint8_t(force ? m_flags | kFlagScriptLock : m_flags & ~kFlagScriptLock);
    return true;
}

// Starts a patrol at the tag point nearest to the creature among those FindNearby returns for the
// prefix within m_distToAware. Only the start is chosen here; StateScriptPatrol walks there and
// asks FindNextPatrolPoint for the later points.
bool BaseMonster::ScriptPatrol(const char* prefix) {
    if (prefix == nullptr || prefix[0] == '\0') {
        KYV_LOG_ERROR("ScriptedPatrol: target entity name not specified");
        return false;
    }
    const Vec3 here = GetWorldPosition();
    TagPoint* found[kScriptPatrolCandidates] = {};
    const int32_t count = TagPoint::FindNearby(found, kScriptPatrolCandidates, prefix, here, m_distToAware);
    if (count <= 0) {
        KYV_LOG_ERROR("ScriptedPatrol: target entity not found (%s)", prefix);
        return false;
    }
    TagPoint* nearest = nullptr;
    float nearestSq = 0.0f;
    for (int32_t i = 0; i < count && i < kScriptPatrolCandidates; ++i) {
        if (found[i] == nullptr) continue;
        const float distanceSq = (found[i]->GetWorldPosition() - here).LengthSquared();
        // Squared distances sort like distances and need no root: points 3 and 4 away compare as 9
        // and 16. The strict test keeps the first of two equally near points.
        if (nearest == nullptr || distanceSq < nearestSq) {
            nearest = found[i];
            nearestSq = distanceSq;
        }
    }
    if (nearest == nullptr || !ChangeState(kStateScriptPatrol, false)) return false;
    // Stored only once the state has changed, so a refused patrol does not replace the former
    // target here.
    m_patrolTarget = nearest->m_id;
    return true;
}

// Counts up the number at the end of the point's name. From "post3" it tries "post4" and, if there
// is no such point, goes back to "post1", so numbered points form a ring. A gap ends the count:
// with "post4" absent, "post5" is not reached from "post3". Null means there is no next point, as
// for a name without a number.
BaseEntity* BaseMonster::FindNextPatrolPoint(BaseEntity* point) const {
    if (point == nullptr) return nullptr;
    const char* name = point->GetName();
    if (name == nullptr) return nullptr;
    const size_t length = std::strlen(name);
    size_t digits = 0;
    while (digits < length && name[length - 1 - digits] >= '0' && name[length - 1 - digits] <= '9') ++digits;
    if (digits == 0 || digits > size_t(kScriptPatrolMaxDigits)) return nullptr;
    const size_t prefixLength = length - digits;
    int64_t number = 0;
    // For "post12" the length is 6 and digits is 2, so the prefix is the first 4 characters and
    // the number grows from 1 to 12.
    for (size_t i = prefixLength; i < length; ++i) number = number * 10 + (name[i] - '0');

    // The next name, and the first one to wrap to: each must fit an entity
    // name, or there is no such point.
    char next[kScriptNameCapacity + 1];
    const int written = std::snprintf(next, sizeof next, "%.*s%lld", int(prefixLength), name,
                                      static_cast<long long>(number + 1));
    // The number can gain a digit: 58 other characters followed by a single 9 make 59, but with 10
    // they make 60. snprintf reports that full length, and the point then has no successor, not
    // even the wrap to 1.
    if (written < 0 || size_t(written) > kScriptNameCapacity) return nullptr;
    if (TagPoint* found = TagPoint::FindByName(next)) return found;
    // From 1 the wrap would ask for number 1 again, and from 0 number 1 has just been tried. The
    // wrapped name needs no length test, as its single digit is no longer than the number that
    // just fitted.
    if (number < 2) return nullptr;
    std::snprintf(next, sizeof next, "%.*s1", int(prefixLength), name);
    return TagPoint::FindByName(next);
}

// Works like a forced ScriptRunTo, but toward a bare position instead of an entity. It tests for
// death itself, which ScriptRunTo leaves to the input methods.
bool BaseMonster::ForceRunToPoint(const Vec3& point) {
    if (IsDead()) return false;
    if (!ChangeState(kStateScriptRunTo, true)) return false;
    MonsterGoal goal;
    goal.InitPoint(point);
    MonsterNavigation::SetGoal(goal, this, 0);
    m_flags = uint8_t(m_flags | kFlagScriptLock);
    return true;
}

// An id that resolves to nothing, or to an entity that is no character, gives false and changes
// nothing.
bool BaseMonster::NoticeEntity(int32_t entityId) {
    BaseEntity* entity = EntityId::Get(EntityId(entityId));
    if (entity == nullptr || BaseCharacter::Cast(entity) == nullptr) return false;
    SeeEntity(entity, entity->GetWorldPosition(), nullptr, false, true);
    return true;
}

bool BaseMonster::AreSquadSlotsTaken(int32_t slot) const {
    Squad* squad = GetSquad();
    // Without a squad no slot counts as taken. The current enemy is part of the question, so a
    // change of enemy can change the answer.
    return squad != nullptr && Squad::AreSlotsTaken(squad, m_enemy, slot, slot);
}

// The caller supplies the answer for a creature without a squad. With one, only the member that
// Squad::GetNearestMember picks gets true.
bool BaseMonster::IsNearestSquadMember(const Vec3& point, bool answerWithoutSquad) const {
    Squad* squad = GetSquad();
    if (squad == nullptr) return answerWithoutSquad;
    return Squad::GetNearestMember(squad, point) == this;
}

// Gives a number, not a yes or no: the squad's living members, or, without a squad, 1 for an
// active creature while the think cvar is not 0. With a squad, neither this creature's activation
// nor the cvar is looked at.
int32_t BaseMonster::HasSquadSupport() const {
    if (Squad* squad = GetSquad()) return Squad::CountLivingMembersOf(squad);
    if (IsDeactivated()) return 0;
    return NpcThinkCvar().GetInt() != 0 ? 1 : 0;
}

// --- States --------------------------------------------------------------------------------

int32_t BaseMonster::StateScriptRunTo(int32_t& stage) {
    if (stage > 1) return kStateResultFailed;
    const bool arrived = (m_frameFlags & kNavArrived) != 0;
    const bool failed = (m_frameFlags & kNavFailed) != 0;
    if (!arrived && !failed) {
        // A locked run takes no notice of enemies, danger or damage here; it waits until
        // navigation reports an arrival or a failure.
        if (IsScriptLocked()) return kStateResultWait;
        // Having an enemy does not stop the run, it must also be in sight. StateScriptPatrol
        // breaks off for an enemy either way.
        const bool enemySeen = GetEnemy() != nullptr && (m_perceptionFlags & kPerceptEnemySeen) != 0;
        const bool danger = (m_hearingFlags & kHearingKind4) != 0;
        const bool damaged = (m_frameFlags & kFrameDamaged) != 0;
        if (!enemySeen && !danger && !damaged) return kStateResultWait;
    }
    // Dropped on arrival, failure and interruption alike, so that the lock does not outlast the
    // run it was set for.
    m_flags = uint8_t(m_flags & ~kFlagScriptLock);
    // Only an arrival fires the output; a failed or interrupted run goes to combat without it.
    if (arrived) FireOutput(m_goalReachedEvent, MonsterNavigation::GetGoalEntity(this), this);
    return GoToState(kStateCombat);
}

// Walks from point to point in four stages: 0 sets the walking goal, 1 waits for the arrival, 2
// turns to the point's direction, 3 lets the animation end and picks the next point for stage 0.
// The interruption tests stand before the stages and so hold in all of them. They leave
// m_patrolTarget set, which keeps a point to resume from.
int32_t BaseMonster::StateScriptPatrol(int32_t& stage) {
    const bool enemy = GetEnemy() != nullptr;
    const bool heard = (m_perceptionFlags & kPerceptHeardKind1) != 0 || (m_hearingFlags & kHearingKind4) != 0;
    const bool damaged = (m_frameFlags & kFrameDamaged) != 0;
    if (enemy || heard || damaged) return GoToState(kStateCombat);

    BaseEntity* point = EntityId::Get(m_patrolTarget);
    if (point == nullptr) {
        // The point is gone: without this the idle state would hand over
        // to the patrol again at once, for ever.
        m_patrolTarget = EntityId();
        return GoToState(kStateIdle);
    }
    switch (stage) {
    case 0: {
        MonsterGoal goal;
        goal.Init(kGoalEntity);
        goal.entity = point->m_id.value;
        goal.position = point->GetWorldPosition();
        goal.activity = TranslateActivity(kScriptActivityWalk);
        MonsterNavigation::SetGoal(goal, this, 0);
        return StateContinueAt(1);
    }
    case 1:
        // The target stays set after a failed walk, so the idle state can hand over to the patrol
        // again.
        if ((m_frameFlags & kNavFailed) != 0) return GoToState(kStateIdle);
        if ((m_frameFlags & kNavArrived) == 0) return kStateResultWait;
        m_goal.Init(kGoalNone);
        return StateContinueAt(2);
    case 2: {
        const Vec3 dir = point->GetDir();
        // A direction without a horizontal part gives no yaw to face, so the turn is skipped.
        if (dir.x != 0.0f || dir.z != 0.0f) {
            // Wrapping the difference keeps two headings on either side of the yaw's wrap point
            // close together; the raw difference would ask for almost a full turn.
            const float delta =
                BaseCharacter::WrapYaw(GetYaw() - YawOf(dir));
            if (std::fabs(delta) > m_yawToFace) {
                // A model without a turn sequence cannot turn: it stays as
                // it stands rather than wait here for ever.
                const int32_t turn = GetTurnActivity(delta);
                if (turn != 0) {
                    // The stage stays at 2, so each later call measures the yaw again until the
                    // rest is within m_yawToFace.
                    EnsureActivity(turn, true, false);
                    return kStateResultWait;
                }
            }
        }
        SetActivity(kScriptActivityIdle, false, true, false);
        return StateContinueAt(3);
    }
    case 3: {
        if (ScriptAnimationPlays(*this)) return kStateResultWait;
        if (BaseEntity* next = FindNextPatrolPoint(point)) {
            // Only the id changes here. The entity behind it is looked up at the start of the next
            // call, where stage 0 builds the new goal.
            m_patrolTarget = next->m_id;
            return StateContinueAt(0);
        }
        // Fires at the end of the whole patrol, not at each point. A closed ring finds a next
        // point each time and does not get here.
        FireOutput(m_goalReachedEvent, point, this);
        m_patrolTarget = EntityId();
        return GoToState(kStateIdle);
    }
    default:
        return kStateResultFailed;
    }
}

int32_t BaseMonster::StatePlayActivity(int32_t& stage) {
    (void)stage;
    // This state only waits: ActionSetActivity and ActionSetActivityLooped start the activity
    // right after they change to it.
    if (ScriptAnimationPlays(*this)) return kStateResultWait;
    m_flags = uint8_t(m_flags & ~kFlagScriptLock);
    return GoToState(kStateCombat);
}

// --- Inputs ----------------------------------------------------------------------------------
// A dead creature ignores every input except the health bar, the enemy
// switches, the ambush, the damageable flag and the swarm isolation.

void BaseMonster::ActionScriptRunTo(InputData& data) {
    if (IsDead()) return;
    // A missing name goes in as null, and ScriptRunTo logs it.
    ScriptRunTo(ScriptParamName(data), data.activator, data.caller, false);
}

void BaseMonster::ActionForceScriptRunTo(InputData& data) {
    if (IsDead()) return;
    ScriptRunTo(ScriptParamName(data), data.activator, data.caller, true);
}

// Forced like ActionForceScriptRunTo. The activity is written only after the run has started, so a
// refused run leaves the current goal's activity alone.
void BaseMonster::ActionScriptRunScaryTo(InputData& data) {
    if (IsDead()) return;
    if (ScriptRunTo(ScriptParamName(data), data.activator, data.caller, true))
        m_goal.activity = kScriptActivityRunScary;
}

void BaseMonster::ActionThreat(InputData& data) {
    (void)data;
    if (IsDead()) return;
    ChangeState(kStateThreat, false);
}

void BaseMonster::ActionScriptRotateTo(InputData& data) {
    if (IsDead()) return;
    const char* name = ScriptParamName(data);
    if (name == nullptr) return;
    BaseEntity* target = ActionEvent::FindTarget(name, data.activator, data.caller);
    if (target == nullptr) return;
    Vec3 dir = target->GetWorldPosition() - GetWorldPosition();
    // Only the heading matters. An offset of (3, 5, 4) becomes (3, 0, 4) with length 5, and the
    // creature faces (0.6, 0, 0.8).
    dir.y = 0.0f;
    const float length = dir.Length();
    // A target straight above, below or at the same place has no heading, and the division below
    // would be by zero. The negated test turns away NaN as well.
    if (!(length > 0.0f)) return;
    FaceDirection(dir * (1.0f / length));
}

void BaseMonster::ActionSetEnemy(InputData& data) {
    if (IsDead()) return;
    const char* name = ScriptParamName(data);
    if (name == nullptr) {
        KYV_LOG_ERROR("SetEnemy: target entity name not specified");
        return;
    }
    BaseEntity* target = ActionEvent::FindTarget(name, data.activator, data.caller);
    if (target == this || !IsLiveTarget(target)) return;
    SeeEntity(target, target->GetWorldPosition(), data.activator, false, true);
}

void BaseMonster::ActionScriptAttack(InputData& data) {
    if (IsDead()) return;
    const char* name = ScriptParamName(data);
    if (name == nullptr) {
        // The id is resolved before it is emptied; in the other order the lookup would be made
        // with an empty id.
        m_entityMemory.SetFirstFlag(EntityId::Get(m_scriptedEnemy));
        m_scriptedEnemy = EntityId();
        return;
    }
    BaseEntity* target = ActionEvent::FindTarget(name, data.activator, data.caller);
    if (target == this || !IsLiveTarget(target)) return;
    // Kept as an id, so that a later input without a name can find the same entity again.
    m_scriptedEnemy = target->m_id;
    SeeEntity(target, target->GetWorldPosition(), data.activator, false, true);
    m_entityMemory.SetFirstFlag(target);
}

void BaseMonster::ActionDisableAmbush(InputData& data) {
    (void)data;
    m_ambush = false;
}

void BaseMonster::ActionSetActivity(InputData& data) {
    // The state change comes first: if it is refused, the goal and the running activity stay
    // untouched.
    if (IsDead() || !ChangeState(kStatePlayActivity, false)) return;
    m_goal.Init(kGoalNone);
    SetActivityByName(data.value.ToString(), false);
}

void BaseMonster::ActionSetActivityLooped(InputData& data) {
    // Takes the same steps as ActionSetActivity and differs only in the last argument of
    // SetActivityByName.
    if (IsDead() || !ChangeState(kStatePlayActivity, false)) return;
    m_goal.Init(kGoalNone);
    SetActivityByName(data.value.ToString(), true);
}

void BaseMonster::ActionIgnoreEnemies(InputData& data) {
    (void)data;
    m_flags = uint8_t(m_flags | kFlagIgnoreEnemies);
}

void BaseMonster::ActionNonIgnoreEnemies(InputData& data) {
    (void)data;
    m_flags = uint8_t(m_flags & ~kFlagIgnoreEnemies);
}

void BaseMonster::ActionScriptPatrol(InputData& data) {
    if (IsDead()) return;
    ScriptPatrol(ScriptParamName(data));
}

void BaseMonster::ActionAddHealthBar(InputData& data) {
    (void)data;
    if (Kernel* kernel = GetKernel()) kernel->Post(KernelEvent{kScriptHealthBarEvent, m_id.value, 0});
}

void BaseMonster::ActionSetDamageable(InputData& data) {
    (void)data;
    // The qualifier matters: the damageable bit belongs to the entity's flags, while plain m_flags
    // in these methods holds the creature's own bits such as the script lock.
    BaseEntity::m_flags = uint8_t(BaseEntity::m_flags | kEntityDamageable);
}

void BaseMonster::ActionSetUndamageable(InputData& data) {
    (void)data;
    BaseEntity::m_flags = uint8_t(BaseEntity::m_flags & ~kEntityDamageable);
}

} // namespace kyv::game
