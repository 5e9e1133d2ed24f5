// The soldier's state choice (SelectState, in its holding and its free form)
// and the 21 states its data description binds: idle and patrol, the fire
// states (range attack, stand and fire, press), the butt stroke, evasion,
// the cover states and the wait in cover, the search for a line of fire,
// approach, retreat, roam, the return to the spawn point, the grenade throws
// and the reloads.
//
// Every state goes back to STATE_COMBAT when it ends or a guard fails, and
// combat asks SelectState again. Going to a state here always gives the
// squad slot back (the grenade and attack slots are held only while the
// state that took them runs); a state that fires stops firing whenever it
// leaves. Stages that search the world graph or trace wait for a full-think
// frame. Activities are looked up by name once; the aim, fire and reload
// poses pass TranslateActivity (the weapon's variants). Main thread only.
#include <cmath>

#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/classes/Soldier.h"
#include "creatures/monsters/CoverSearch.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "creatures/weapons/Grenade.h"
#include "creatures/weapons/WeaponBase.h"
#include "render/RenderModel.h"
#include "render/Sequence.h"
#include "world/ai/NavHulls.h"
#include "world/entity/BreakableEntity.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/StateNames.h"

namespace kyv::game {

using namespace ai;

namespace {

// The activities the states ask for, by name from the activity table.
struct SoldierStateActivities {
    // SoldierActs fills this struct by position, so the order of the names here must match the
    // order of its lookups; a name added in one place only would shift the activities after it
    // without a compile error.
    int32_t idle, walk, run, attack, evadeLeft, evadeRight, runAim, runAimFire, aimRotLeft, aimRotRight,
        aimLooking, standAim, standAimFire, walkAim, aggressiveIdle, throwGrenade, standReload;
};

const SoldierStateActivities& SoldierActs() {
    // A function-local static, so the lookups run at the first call, when a state first needs an
    // activity, and not during program start-up. Later calls hand out the same struct.
    static const SoldierStateActivities acts{
        LookupActivity("IDLE"),
        LookupActivity("WALK"),
        LookupActivity("RUN"),
        LookupActivity("ATTACK"),
        LookupActivity("EVADE_LEFT"),
        LookupActivity("EVADE_RIGHT"),
        LookupActivity("RUN_AIM"),
        LookupActivity("RUN_AIM_FIRE"),
        LookupActivity("AIM_ROT_LEFT"),
        LookupActivity("AIM_ROT_RIGHT"),
        LookupActivity("AIM_LOOKING"),
        LookupActivity("STAND_AIM"),
        LookupActivity("STAND_AIM_FIRE"),
        LookupActivity("WALK_AIM"),
        LookupActivity("AGGRESSIVE_IDLE"),
        LookupActivity("THROW"),
        LookupActivity("STAND_RELOAD_AG"),
    };
    return acts;
}

// m_memory bit 31: an evasion runs.
constexpr int32_t kSoldierMemoryEvading = int32_t(0x80000000u);

// The choice.
constexpr float kSoldierGrenadeMemory = 4.0f;     // s: the enemy seen this recently is worth a grenade
// SelectState's press choice and StatePressAttack share the next limits. A press starts with the
// soldier above half its health and ends below half, so a soldier at exactly half does not start
// one but does not break one off either.
constexpr float kSoldierPressEnemyHealth = 0.25f; // share of its maximum
constexpr float kSoldierPressOwnHealth = 0.5f;
constexpr float kSoldierPressMinDistance = 3.0f;
// With an aware distance of 20, an enemy farther than 16 sends the soldier to find a line of fire
// even when no attack slot is free.
constexpr float kSoldierEstablishShare = 0.8f; // of m_distToAware
constexpr int32_t kSoldierRoamChance = 10;     // of 100
constexpr int32_t kSoldierHalfChance = 50;     // of 100
// Range attack, press and the search for a line of fire all draw from this one range of two slots,
// 0 and 1. The grenade and the investigation have slots of their own.
constexpr int32_t kSoldierAttackSlotFirst = 0;
constexpr int32_t kSoldierAttackSlotLast = 1;

// The states.
constexpr float kSoldierPatrolRadius = 7.0f;
constexpr float kSoldierPatrolArrive = 1.5f;
constexpr float kSoldierEvadeBeyond = 0.5f;
constexpr float kSoldierLookWeight = 0.8f;
constexpr float kSoldierLookWeightUnseen = 0.4f;
constexpr float kSoldierDamageLookDistance = 10.0f;
// Only the butt stroke uses this limit to start a retreat; the retreat itself lasts until the
// enemy is farther than kSoldierRetreatWithin, so the gap between 3 and 6 keeps it from ending as
// soon as it begins.
constexpr float kSoldierRetreatDistance = 3.0f; // the butt stroke retreats from an enemy this near
constexpr float kSoldierAimSettle = 0.3f;       // s before the first shot
constexpr float kSoldierRangeAimSettle = 0.5f;
constexpr float kSoldierCoverTime = 5.0f;
constexpr float kSoldierCoverLookTime = 1.0f;
constexpr float kSoldierCoverNodeNear = 1.0f;
constexpr float kSoldierCoverNodeFar = 16.0f;
constexpr float kSoldierDamageCoverNear = 0.0f;
constexpr float kSoldierDamageCoverFar = 16.0f;
constexpr float kSoldierHideSide = 1.5f;
constexpr float kSoldierHideTime = 3.0f;
constexpr float kSoldierFleeTime = 3.0f;
constexpr float kSoldierWaitInCover = 1.0f;
// A dead band: below it the wait in cover plays its idle pose, so small changes of the enemy's
// bearing do not start a turn.
constexpr float kSoldierFaceEnough = 5.0f; // degrees
constexpr float kSoldierFiringNodeNear = 4.0f;
constexpr float kSoldierSingleShotRange = 0.9f; // share of a single-shot weapon's range
constexpr float kSoldierIdleAggressiveFor = 5.0f;
constexpr float kSoldierHomeDistance = 1.0f;
constexpr float kSoldierHomeArrive = 2.0f;
constexpr float kSoldierRoamLength = 7.0f;
constexpr float kSoldierRoamArrive = 2.0f;
constexpr float kSoldierRetreatRoute = 6.0f;
constexpr float kSoldierRetreatWithin = 6.0f;
// Two limits and not one, so a turn once begun goes well past the angle that caused it: a toss 50
// degrees aside starts a turn that ends below 20, while one 40 degrees aside is thrown at once.
constexpr float kSoldierThrowTurnAbove = 45.0f; // degrees
constexpr float kSoldierThrowTurnBelow = 20.0f;
constexpr float kSoldierThrowTurnRate = 25.0f; // degrees a second
// A throwing position: one side step at least, else a node this far.
constexpr float kSoldierThrowSide = 1.0f;
constexpr float kSoldierThrowNodeNear = 5.0f;
// rand() x this - pi: a uniform angle in -pi..pi.
constexpr float kSoldierRandToAngle = 0.00019175345f;
constexpr float kSoldierPi = 3.1415927f;

float SoldierStatesNow() {
    return GetGameTimer().GetGameTime();
}

float SoldierRandBetween(float low, float high) {
    return low + RandUnit() * (high - low);
}

// Height is left out, so a soldier on a slope or another floor is measured against the spawn point
// by ground distance alone.
float SoldierFlatDistance(const Vec3& a, const Vec3& b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

// --- The facts the choice and the guards read ----------------------------------------

bool SoldierInSight(const Soldier& s) {
    return (s.m_perceptionFlags & BaseMonster::kPerceptEnemyAware) != 0;
}
bool SoldierSeen(const Soldier& s) {
    return (s.m_perceptionFlags & BaseMonster::kPerceptEnemySeen) != 0;
}
bool SoldierMeleeReady(const Soldier& s) {
    return (s.m_perceptionFlags & BaseMonster::kPerceptCanAttack) != 0;
}
// The bit for a possible shot is kPerceptFree, while kPerceptCanAttack stands for the melee
// attack. Mixing them up would swap the butt stroke and the range attack in the choice.
bool SoldierRangedReady(const Soldier& s) {
    return (s.m_perceptionFlags & BaseMonster::kPerceptFree) != 0;
}
bool SoldierEitherReady(const Soldier& s) {
    return SoldierMeleeReady(s) || SoldierRangedReady(s);
}
bool SoldierEnemySeized(const Soldier& s) {
    return (s.m_perceptionFlags & BaseMonster::kPerceptEnemyInFatality) != 0;
}
bool SoldierHeard(const Soldier& s) {
    return (s.m_perceptionFlags & BaseMonster::kPerceptHeardKind1) != 0;
}
bool SoldierDanger(const Soldier& s) {
    return (s.m_hearingFlags & BaseMonster::kHearingKind4) != 0;
}
bool SoldierDamaged(const Soldier& s) {
    return (s.m_frameFlags & BaseMonster::kFrameDamaged) != 0;
}
bool SoldierEnemyChanged(const Soldier& s) {
    return (s.m_frameFlags & BaseMonster::kFrameEnemyChanged) != 0;
}
// The navigation reports through m_frameFlags, the same byte that holds the damage and
// enemy-changed bits. Code that clears one of these must mask out that bit alone, or it loses an
// arrival or a failure.
bool SoldierArrived(const Soldier& s) {
    return (s.m_frameFlags & kNavArrived) != 0;
}
bool SoldierFailed(const Soldier& s) {
    return (s.m_frameFlags & kNavFailed) != 0;
}
// On such a frame the stages that search or trace wait, or skip the trace and keep the goal they
// have.
bool SoldierBusy(const Soldier& s) {
    return s.IsLightThinkFrame();
}
// A kind-1 stimulus heard and the best stimulus is a sound.
bool SoldierHeardSound(const Soldier& s) {
    return SoldierHeard(s) && (s.m_bestStimulus.category & 1) != 0;
}
// Without a weapon this is false, so callers may ask before checking GetWeapon.
bool SoldierFiring(const Soldier& s) {
    const WeaponBase* weapon = s.GetWeapon();
    return weapon != nullptr && weapon->m_fire;
}

// --- Going, looking, moving ------------------------------------------------------------

// Goes to the state on the next update (answer 3 ends this one). A search
// that found nothing goes back to combat this way: combat would choose the
// same state at once and search again, up to the thread's 30 calls an update.
int32_t SoldierGoNextUpdate(Soldier& s, int32_t state) {
    s.GoToState(state);
    // Yielding, where GoToState's own answer would be passed on otherwise, is what puts the new
    // state off to the next update.
    return kStateResultYield;
}

// The same for a state that fires: the trigger is released first.
int32_t SoldierCease(Soldier& s, int32_t state) {
    // The stop comes first because the next state may never touch the trigger; StateWaitInCover
    // and StateTakeCover, for example, contain no call that would release it.
    s.StopFiring();
    return s.GoToState(state);
}

void SoldierLookAtEnemy(Soldier& s, float weight) {
    // With no enemy nothing is added, so callers need no check of their own.
    if (BaseEntity* enemy = s.GetEnemy()) s.m_facingTargets.AddEntity(enemy, weight, 0.0f);
}

// The point takes part in the next facing blend (keyed by the entity, so the
// list holds one such point).
void SoldierLookAtPoint(Soldier& s, const BaseEntity* key, const Vec3& point, float weight) {
    s.m_facingTargets.AddEntityPoint(key, point, weight);
}

// The goal's movement activity when the model has it; otherwise the one the
// navigation chose stays (a model without it would stand in place).
void SoldierGoalActivity(Soldier& s, int32_t activity) {
    if (s.HasSequenceFor(activity)) s.m_goal.activity = activity;
}

void SoldierSetGoal(Soldier& s, MonsterGoal goal, int32_t activity) {
    // Activity 0 stands for no wish, used when the model has no sequence for the one asked. The
    // goal is taken by value, so the caller's copy keeps its own activity.
    goal.activity = s.HasSequenceFor(activity) ? activity : 0;
    MonsterNavigation::SetGoal(goal, &s, 0);
}

void SoldierStop(Soldier& s) {
    s.m_goal.Init(kGoalNone);
}

void SoldierLoop(Soldier& s, int32_t activity) {
    s.EnsureActivity(activity, true, true);
}

// Meant for one call on entering a stage, which then waits on IsActivityFinished. SoldierLoop is
// the one for stages that ask for their pose again at every update.
void SoldierOnce(Soldier& s, int32_t activity) {
    s.SetActivity(activity, false, true, false);
}

int32_t SoldierAimTurn(float yaw) {
    return yaw < 0.0f ? SoldierActs().aimRotLeft : SoldierActs().aimRotRight;
}

// The point 0.5 beyond the saved position, seen from the soldier.
Vec3 SoldierBeyondSaved(Soldier& s) {
    const Vec3 position = s.GetWorldPosition();
    Vec3 way = s.m_savePosition - position;
    const float length = way.Length();
    // A soldier that has not moved gives length 0, and the division below would fail; the saved
    // position itself is then the goal. The negated test also catches a length that is not a
    // number.
    if (!(length > 0.0f)) return s.m_savePosition;
    // Saved at x = 0 and now at x = 2, the way is -2 and its length 2, so the goal is 0 + -2 *
    // 0.25 = -0.5: the soldier runs back through the saved place and half a unit past it.
    return s.m_savePosition + way * (kSoldierEvadeBeyond / length);
}

// While moving: fire when ranged ready, only aim otherwise.
void SoldierRunFireOrAim(Soldier& s) {
    if (SoldierRangedReady(s)) {
        // Called at every update of a run, so the trigger is pulled only when it is not already
        // held. The pose follows the same test as the trigger, which keeps a firing pose from
        // playing without shots.
        if (!SoldierFiring(s)) s.StartFiring();
        SoldierGoalActivity(s, s.TranslateActivity(SoldierActs().runAimFire));
    } else {
        s.StopFiring();
        SoldierGoalActivity(s, s.TranslateActivity(SoldierActs().runAim));
    }
}

// --- Searches ----------------------------------------------------------------------------

// The enemy's eye where it was last known (its position when it is not a
// character).
Vec3 SoldierEnemyEye(Soldier& s, BaseEntity* enemy) {
    if (BaseCharacter* character = BaseCharacter::Cast(enemy))
        return character->GetEyePosition(s.m_enemyLastKnownPos);
    return s.m_enemyLastKnownPos;
}

// Cover from the enemy: a side step farther than sideDistance, else a node
// 1..16 from the enemy's last known position.
bool SoldierFindCover(Soldier& s, float sideDistance, MonsterGoal& goal) {
    BaseEntity* enemy = s.GetEnemy();
    if (enemy == nullptr) return false;
    // The side step is tried first, and goal is filled by whichever search succeeds. On false the
    // callers here leave goal alone and choose another course.
    if (CoverSearch::FindSideCover(enemy, goal, &s, sideDistance)) return true;
    return CoverSearch::FindCoverFromEntity(enemy, s.m_enemyLastKnownPos, goal, &s, kSoldierCoverNodeNear,
                                            kSoldierCoverNodeFar);
}

// The goal is still hidden from the enemy: a trace from the soldier's eye
// at the goal to the enemy's eye meets something.
bool SoldierGoalHidden(Soldier& s) {
    BaseEntity* enemy = s.GetEnemy();
    // With no enemy left nothing can see the goal, so the run goes on to its end instead of being
    // broken off.
    if (enemy == nullptr) return true;
    return CoverSearch::IsHiddenFrom(&s, s.GetEyePosition(s.m_goal.position), SoldierEnemyEye(s, enemy));
}

// A place with a line of fire on the enemy: the soldier's own when it has
// one, else a node between 4 and the aware distance (0.9 of the range of a
// weapon that fires single shots).
bool SoldierFindFiringPosition(Soldier& s, MonsterGoal& goal) {
    BaseEntity* enemy = s.GetEnemy();
    if (enemy == nullptr) return false;
    if (CoverSearch::FindSideFiringPosition(goal, &s, enemy, s.m_enemyLastKnownPos, 0.0f)) return true;
    // The aware distance stays in force for an automatic weapon or none. A single-shot weapon with
    // a range of 30 searches up to 27, so a node at the very edge of its range is not chosen.
    float far = s.m_distToAware;
    const WeaponBase* weapon = s.GetWeapon();
    if (weapon != nullptr && !s.m_atomaticWeapon) far = kSoldierSingleShotRange * weapon->m_fireRange;
    return CoverSearch::FindFiringNode(goal, &s, enemy, s.m_enemyLastKnownPos, kSoldierFiringNodeNear, far);
}

// A place with a clear view of the target to throw from.
bool SoldierFindThrowingPosition(Soldier& s, BaseEntity* target, MonsterGoal& goal) {
    // Unlike the search for a line of fire, this uses the target's present position: a forced
    // target need not be the enemy, so there may be no remembered place for it.
    const Vec3 point = target->GetWorldPosition();
    if (CoverSearch::FindSideFiringPosition(goal, &s, target, point, kSoldierThrowSide)) return true;
    return CoverSearch::FindFiringNode(goal, &s, target, point, kSoldierThrowNodeNear, s.m_distToAware);
}

// --- Throws ------------------------------------------------------------------------------

// The heading minus the yaw of the toss, wrapped; 0 for a toss straight up
// or none.
float SoldierTossYawDelta(Soldier& s) {
    const Vec3& v = s.m_vecTossVelocity;
    // A toss with no horizontal part has no yaw to turn to. Answering 0 makes both the 45 and the
    // 20 degree tests pass, so the throw starts without a turn.
    if (v.x == 0.0f && v.z == 0.0f) return 0.0f;
    // Wrapping keeps the turn short: a heading of 170 and a toss at -170 differ by 340, which
    // wraps to -20, so the soldier counts as 20 degrees aside.
    return BaseCharacter::WrapYaw(s.GetYaw() - BaseCharacter::YawOf(v));
}

// Turns first when the toss lies more than 45 degrees aside (turnStage),
// else throws (throwStage).
int32_t SoldierTurnOrThrow(Soldier& s, int32_t turnStage, int32_t throwStage) {
    const float delta = SoldierTossYawDelta(s);
    if (std::fabs(delta) > kSoldierThrowTurnAbove) {
        SoldierLoop(s, s.GetTurnActivity(delta));
        return StateContinueAt(turnStage);
    }
    SoldierOnce(s, SoldierActs().throwGrenade);
    return StateContinueAt(throwStage);
}

// Keeps turning until the toss lies within 20 degrees, then throws.
int32_t SoldierTurnToThrow(Soldier& s, int32_t throwStage) {
    const float delta = SoldierTossYawDelta(s);
    if (std::fabs(delta) < kSoldierThrowTurnBelow) {
        SoldierOnce(s, SoldierActs().throwGrenade);
        return StateContinueAt(throwStage);
    }
    // The turn is chosen again at each update from the new delta, so it changes side if the
    // soldier has turned past the toss.
    SoldierLoop(s, s.GetTurnActivity(delta));
    return kStateResultWait;
}

// While the throw plays the soldier turns toward the toss; true when it has
// finished.
bool SoldierThrowPlayed(Soldier& s) {
    if (s.IsActivityFinished()) return true;
    const Vec3& v = s.m_vecTossVelocity;
    // This takes up the angle left when the throw began. At 25 degrees a second, 40 degrees take
    // 1.6 s; a shorter animation ends with part of the angle still open.
    if (v.x != 0.0f || v.z != 0.0f) s.TurnTowardsAtRate(Vec3{v.x, 0.0f, v.z}, kSoldierThrowTurnRate);
    return false;
}

// --- The choice ------------------------------------------------------------------------

// The grenade slot is free, the enemy was seen less than 4 s ago, the check
// with its remembered position passes and the slot is taken.
bool SoldierGrenadeAtRemembered(Soldier& s, BaseEntity* enemy) {
    if (s.AreSquadSlotsTaken(Soldier::kGrenadeSlot)) return false;
    if (!(SoldierStatesNow() - s.m_entityMemory.GetLastSeenTime(enemy) < kSoldierGrenadeMemory)) return false;
    // Taking the slot is the last test because it changes the squad's state. Taken earlier, a
    // failed toss check would leave the slot held by a soldier that does not throw.
    return s.CanThrowGrenade(true) && s.TakeSquadSlot(Soldier::kGrenadeSlot, Soldier::kGrenadeSlot);
}

// The choice for a soldier that keeps its place: it returns no cover, approach, roam or
// return-to-spawn state, and it reloads where it stands. The order of the tests is the priority,
// with the butt stroke before damage, and damage before a reload.
int32_t SoldierSelectHolding(Soldier& s) {
    if (SoldierEnemySeized(s) || s.m_ambush) return kStateCombat;
    if (SoldierMeleeReady(s)) return kStateMeleeAttack;
    if (SoldierDamaged(s)) {
        if (Rand() % 100 < kSoldierHalfChance) return kStateEvade;
        // The damage is marked as dealt with when the roll is against evading. StateStandAimFire
        // and StateIdle leave for combat while this flag is set, so keeping it would send the
        // soldier straight back here. The cast is needed because the operators work in int.
        s.m_frameFlags = uint8_t(s.m_frameFlags & ~BaseMonster::kFrameDamaged);
    }
    // Ahead of the enemy test, so a low clip is filled even with the enemy in view.
    if (s.IsClipEmpty() || s.IsClipLow()) return kStateReload;
    if (BaseEntity* enemy = s.GetEnemy()) {
        if (SoldierInSight(s)) return kStateStandFire;
        // The throw is kept for an enemy out of both sight tests, seen less than 4 s ago. With the
        // enemy remembered but no throw possible, the choice drops through to the sound.
        if (!SoldierSeen(s) && SoldierGrenadeAtRemembered(s, enemy)) return kStateThrow;
    }
    // An empty entity memory means nobody is left to wait for, so the soldier idles; otherwise it
    // stays in combat and the choice is made again.
    if (!SoldierHeardSound(s)) return s.m_entityMemory.GetCount() > 0 ? kStateCombat : kStateIdle;
    s.SaySuspiciousSound(s.m_bestStimulus.GetPosition());
    return kStateFaceBestSound;
}

int32_t SoldierSelectWithEnemy(Soldier& s, BaseEntity* enemy) {
    if (SoldierMeleeReady(s)) return kStateMeleeAttack;
    if (SoldierDamaged(s))
        return Rand() % 100 < kSoldierHalfChance ? kStateTakeCover : kStateTakeCoverShooting;
    if (SoldierRangedReady(s)) {
        // The slot limits how many of the squad shoot in the range attack at once. A soldier that
        // gets none tries a grenade and otherwise clears the line by going to cover.
        if (s.TakeSquadSlotRange(kSoldierAttackSlotFirst, kSoldierAttackSlotLast)) return kStateRangeAttack;
        // CanThrowGrenade gets false here and true for a remembered enemy, since this branch has
        // the soldier ready to shoot. The cheap slot test is made first, and the slot is taken
        // only after the toss check.
        if (!s.AreSquadSlotsTaken(Soldier::kGrenadeSlot) && s.CanThrowGrenade(false) &&
            s.TakeSquadSlot(Soldier::kGrenadeSlot, Soldier::kGrenadeSlot))
            return kStateThrow;
        return kStateTakeCover;
    }
    if (!SoldierSeen(s)) {
        if (SoldierGrenadeAtRemembered(s, enemy)) return kStateThrow;
        if (s.TakeSquadSlotRange(kSoldierAttackSlotFirst, kSoldierAttackSlotLast)) {
            // With maxima of 100 the enemy must be below 25 and the soldier above 50, at a flat
            // distance of 3 or more. IsNear rules out a place already noted in m_soundMemory,
            // where StatePressAttack puts a run that failed, and the last bit is an even chance.
            const bool press = enemy->m_health < kSoldierPressEnemyHealth * enemy->m_maxHealth &&
                               s.m_health > kSoldierPressOwnHealth * s.m_maxHealth &&
                               s.m_distToEnemy2d >= kSoldierPressMinDistance &&
                               !s.m_soundMemory.IsNear(enemy, s.m_enemyLastKnownPos) && (Rand() & 1) != 0;
            return press ? kStatePressAttack : kStateEstablishLineOfFire;
        }
        // Reached without a slot. No slot is taken for this search, so a distant soldier can close
        // in while others hold both.
        if (s.m_distToEnemy > kSoldierEstablishShare * s.m_distToAware) return kStateEstablishLineOfFire;
    }
    // Two cases arrive here: an enemy seen but no shot ready, and an unseen one with no slot free
    // and not far away. Cover is for an enemy in sight; otherwise the choice is put off.
    return SoldierInSight(s) ? kStateTakeCover : kStateCombat;
}

// The choice for a soldier free to move. The order is the priority: flight from danger, then an
// empty weapon, then the forced grenade, and only after these the enemy. Moving a test changes
// what the soldier does whenever two of them hold at once.
int32_t SoldierSelectFree(Soldier& s) {
    // The hearing flag alone is not enough: the state that follows runs from m_bestStimulus, so
    // that stimulus must itself be of the danger category.
    if (SoldierDanger(s) && (s.m_bestStimulus.category & 4) != 0) return kStateTakeCoverFromBestSound;
    // StateHideAndReload leaves at once when a melee attack is ready, so it is not chosen then;
    // the soldier goes on to the tests below and can strike with an empty clip.
    if ((s.IsClipEmpty() || s.IsClipLow()) && !SoldierMeleeReady(s)) return kStateHideAndReload;
    if (SoldierEnemySeized(s) || s.m_ambush) return kStateCombat;
    // Before the enemy test, so an ordered throw is not put off by a fight. StateForceGrenade
    // clears the target when it ends, whatever the result, and this test then stops choosing it.
    if (GetPresentEntity(s.m_forceGrenadeTarget) != nullptr) return kStateForceGrenade;
    if (BaseEntity* enemy = s.GetEnemy()) return SoldierSelectWithEnemy(s, enemy);
    if (SoldierDamaged(s)) return kStateTakeCoverFromDamage;
    if (!SoldierHeardSound(s)) {
        if (s.m_entityMemory.GetCount() == 0) return kStateReturnToIdle;
        // A roll of 0 to 9 out of 0 to 99 roams. Otherwise the soldier stays in combat and rolls
        // again at the next choice, so the wait before it roams varies.
        return Rand() % 100 < kSoldierRoamChance ? kStateRoam : kStateCombat;
    }
    const Vec3 sound = s.m_bestStimulus.GetPosition();
    s.SaySuspiciousSound(sound);
    // Only the nearest member tries for the slot, and only one can hold it, so one soldier goes to
    // look while the others turn to the sound.
    if (s.IsNearestSquadMember(sound, true) &&
        s.TakeSquadSlot(Soldier::kInvestigateSlot, Soldier::kInvestigateSlot))
        return kStateInvestigateSound;
    return kStateFaceBestSound;
}

} // namespace

int32_t Soldier::SelectState() {
    return m_holdPosition ? SoldierSelectHolding(*this) : SoldierSelectFree(*this);
}

// --- Idle, patrol, return, roam ------------------------------------------------------------

int32_t Soldier::StateIdle(int32_t& stage) {
    (void)stage;
    // The same four facts guard the patrol and the walk home, so a soldier at rest reacts alike in
    // all three.
    if (GetEnemy() != nullptr || SoldierDanger(*this) || SoldierHeard(*this) || SoldierDamaged(*this))
        return GoToState(kStateCombat);
    if (GetPresentEntity(m_forceGrenadeTarget) != nullptr) return GoToState(kStateForceGrenade);
    // The order sets the priority: a scripted patrol target wins over the free patrol that
    // m_doPatrol allows.
    if (EntityId::IsValid(m_patrolTarget)) return GoToState(kStateScriptPatrol);
    if (m_doPatrol) return GoToState(kStatePatrol);
    // Repeated at every update of the idle state, so a goal left over from the state before cannot
    // keep the soldier walking.
    SoldierStop(*this);
    SoldierLoop(*this, SoldierActs().idle);
    return kStateResultWait;
}

// One leg of a patrol: choose a goal (stage 1 or 2), walk there (3), turn to an open direction (4)
// and stand once (5). It then goes to idle, which starts the next leg while m_doPatrol holds.
int32_t Soldier::StatePatrol(int32_t& stage) {
    if (GetEnemy() != nullptr || SoldierHeard(*this) || SoldierDamaged(*this) || SoldierDanger(*this))
        return GoToState(kStateCombat);
    const SoldierStateActivities& acts = SoldierActs();
    switch (stage) {
    case 0:
        // Beyond 7 from the spawn point the free route is skipped and the goal set around that
        // point, so successive legs do not carry the soldier farther and farther away.
        return SoldierFlatDistance(GetWorldPosition(), m_spawnOrigin) > kSoldierPatrolRadius
                   ? StateContinueAt(2)
                   : StateContinueAt(1);
    case 1:
        if (SoldierBusy(*this)) return kStateResultWait;
        // No route of that length is not the end of the leg: stage 2 sets a plain point goal
        // instead.
        if (!MonsterNavigation::SetRouteGoal(this, kSoldierPatrolRadius, Vec3{})) return StateContinueAt(2);
        SoldierGoalActivity(*this, acts.walk);
        m_goal.arriveDistance = kSoldierPatrolArrive;
        return StateContinueAt(3);
    case 2: {
        if (SoldierBusy(*this)) return kStateResultWait;
        // A roll of 0 gives -pi and one of 32767 gives 6.2832 - 3.1416, about +pi, so the goal can
        // lie anywhere on a circle of 7 around the spawn point.
        const float angle = float(Rand()) * kSoldierRandToAngle - kSoldierPi;
        MonsterGoal goal;
        goal.InitPoint(m_spawnOrigin + Vec3{std::cos(angle), 0.0f, std::sin(angle)} * kSoldierPatrolRadius);
        goal.arriveDistance = kSoldierPatrolArrive;
        SoldierSetGoal(*this, goal, acts.walk);
        return StateContinueAt(3);
    }
    case 3:
        // A failed walk ends the leg just like an arrival. Waiting for the arrival alone would
        // hold the soldier here for good when its way is blocked.
        if (!SoldierArrived(*this) && !SoldierFailed(*this)) return kStateResultWait;
        SoldierStop(*this);
        m_idealYaw = FindOpenDirection(GetYaw());
        // TurnToIdealYaw is true while there is still turning to do; a soldier that already faces
        // the open direction skips stage 4.
        if (TurnToIdealYaw()) return StateContinueAt(4);
        SoldierOnce(*this, acts.idle);
        return StateContinueAt(5);
    case 4:
        if (TurnToIdealYaw()) return kStateResultWait;
        SoldierOnce(*this, acts.idle);
        return StateContinueAt(5);
    case 5:
        return IsActivityFinished() ? GoToState(kStateIdle) : kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

int32_t Soldier::StateReturnToIdle(int32_t& stage) {
    if (GetEnemy() != nullptr || SoldierHeard(*this) || SoldierDanger(*this) || SoldierDamaged(*this))
        return GoToState(kStateCombat);
    const SoldierStateActivities& acts = SoldierActs();
    switch (stage) {
    case 0:
        SoldierStop(*this);
        FireOutput(m_returnToIdleEvent, this, this);
        // An enemy lost less than 5 s ago still gives the alert pose; after that the ordinary idle
        // plays. Either is waited out before the walk home.
        SoldierOnce(*this, SoldierStatesNow() - m_timeLastHaveEnemy < kSoldierIdleAggressiveFor
                               ? acts.aggressiveIdle
                               : acts.idle);
        return StateContinueAt(1);
    case 1: {
        if (!IsActivityFinished()) return kStateResultWait;
        // A spawn origin of exactly zero counts as none set, and the soldier idles where it is
        // instead of walking to the world's origin.
        const bool home = m_spawnOrigin.x == 0.0f && m_spawnOrigin.y == 0.0f && m_spawnOrigin.z == 0.0f;
        if (home || !(SoldierFlatDistance(GetWorldPosition(), m_spawnOrigin) >= kSoldierHomeDistance))
            return GoToState(kStateIdle);
        MonsterGoal goal;
        goal.InitPoint(m_spawnOrigin);
        goal.arriveDistance = kSoldierHomeArrive;
        SoldierSetGoal(*this, goal, acts.walk);
        return StateContinueAt(2);
    }
    case 2:
        // Idle follows a failed walk too, so an unreachable spawn point does not make the soldier
        // try again and again.
        if (SoldierArrived(*this) || SoldierFailed(*this)) return GoToState(kStateIdle);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

int32_t Soldier::StateRoam(int32_t& stage) {
    // An enemy that is merely remembered does not end the roam, since a change of enemy or a ready
    // attack is needed. This differs from the patrol, which any enemy ends.
    if (SoldierDamaged(*this) || SoldierEnemyChanged(*this) || SoldierEitherReady(*this) ||
        SoldierHeard(*this) || SoldierDanger(*this))
        return GoToState(kStateCombat);
    const SoldierStateActivities& acts = SoldierActs();
    const int32_t walkAim = TranslateActivity(acts.walkAim);
    switch (stage) {
    case 0:
    case 1: {
        const Vec3 anchor = GetRoamAnchor();
        const Vec3 position = GetWorldPosition();
        // The wanted direction runs from the soldier to its roam anchor, with the height left out,
        // so the route tends back to the anchor. Without a route, stage 2 takes a random point 7
        // from that anchor.
        if (!MonsterNavigation::SetRouteGoal(this, kSoldierRoamLength,
                                             Vec3{anchor.x - position.x, 0.0f, anchor.z - position.z}))
            return StateContinueAt(2);
        SoldierGoalActivity(*this, walkAim);
        return StateContinueAt(3);
    }
    case 2: {
        const float angle = float(Rand()) * kSoldierRandToAngle - kSoldierPi;
        MonsterGoal goal;
        goal.InitPoint(GetRoamAnchor() + Vec3{std::cos(angle), 0.0f, std::sin(angle)} * kSoldierRoamLength);
        goal.arriveDistance = kSoldierRoamArrive;
        SoldierSetGoal(*this, goal, walkAim);
        return StateContinueAt(3);
    }
    case 3:
        if (!SoldierArrived(*this) && !SoldierFailed(*this)) return kStateResultWait;
        SoldierStop(*this);
        m_idealYaw = FindOpenDirection(GetYaw());
        return StateContinueAt(4);
    case 4:
        if (TurnToIdealYaw()) return kStateResultWait;
        SoldierOnce(*this, acts.aimLooking);
        return StateContinueAt(5);
    case 5:
        return IsActivityFinished() ? GoToState(kStateCombat) : kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

// --- Fire --------------------------------------------------------------------------------

int32_t Soldier::StateRangeAttack(int32_t& stage) {
    if (GetEnemy() == nullptr || SoldierEnemyChanged(*this) || SoldierEnemySeized(*this) ||
        SoldierMeleeReady(*this) || SoldierDanger(*this))
        return SoldierCease(*this, kStateCombat);
    // Half the rolls let the soldier go on firing under damage. The roll is repeated at each
    // update that finds the flag set.
    if (SoldierDamaged(*this) && Rand() % 100 < kSoldierHalfChance) return SoldierCease(*this, kStateCombat);
    // Only an automatic weapon leaves on an empty clip here.
    if (m_atomaticWeapon && IsClipEmpty()) return SoldierCease(*this, kStateCombat);
    const SoldierStateActivities& acts = SoldierActs();
    const float yaw = std::fabs(m_yawToEnemy);
    const bool blocked = m_weaponBlockedByFriend || m_weaponBlockedByStatic;
    switch (stage) {
    case 0:
        SoldierStop(*this);
        // The settle time starts before the turn, so the turn counts toward it: after a turn of
        // 0.3 s, 0.2 s of aiming remain, and after 0.6 s none.
        m_stateTimer = SoldierStatesNow() + kSoldierRangeAimSettle;
        return yaw < m_maxAimYaw ? StateContinueAt(2) : StateContinueAt(1);
    case 1:
        // A turn goes on until half the limit that started it. With a limit of 60, an enemy at 70
        // degrees is turned to until it lies within 30, which leaves room for it to move before
        // the aim is lost.
        if (yaw > 0.5f * m_maxAimYaw) {
            SoldierLoop(*this, SoldierAimTurn(m_yawToEnemy));
            return kStateResultWait;
        }
        return StateContinueAt(2);
    case 2:
        if (SoldierStatesNow() < m_stateTimer) {
            SoldierLoop(*this, TranslateActivity(acts.standAim));
            return kStateResultWait;
        }
        // Tested after the settling and before the trigger, so a friend or a wall in the line
        // stops the burst before its first shot.
        if (blocked) return SoldierCease(*this, kStateCombat);
        if (m_atomaticWeapon) {
            // One second plus a random part of up to one more, so soldiers that begin together do
            // not stop together.
            m_stateTimer = SoldierStatesNow() + 1.0f + RandUnit();
            StartFiring();
            SoldierLoop(*this, TranslateActivity(acts.standAimFire));
            return StateContinueAt(3);
        }
        SoldierOnce(*this, TranslateActivity(acts.standAimFire));
        return StateContinueAt(4);
    case 3:
        // The burst ends at the first of three events: its time is up, the enemy leaves the aiming
        // range, or the line is blocked.
        if (SoldierStatesNow() < m_stateTimer && yaw <= m_maxAimYaw && !blocked) return kStateResultWait;
        StopFiring();
        if (SoldierSeen(*this)) return GoToState(kStateCombat);
        if (Rand() % 100 < kSoldierHalfChance) {
            SoldierOnce(*this, acts.aimLooking);
            // The look around needs no attack slot, so it is handed back early and another member
            // can attack meanwhile. Going to combat would give it back only after the animation.
            ReleaseSquadSlot();
            return StateContinueAt(5);
        }
        return GoToState(kStateCombat);
    case 4:
        return IsActivityFinished() ? GoToState(kStateCombat) : kStateResultWait;
    case 5:
        // A shot that becomes possible again cuts the look around short.
        return IsActivityFinished() || SoldierRangedReady(*this) ? GoToState(kStateCombat) : kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

// The fire of a soldier that holds its place, as a loop inside one state: face the enemy (1),
// settle (3), burst (4) and pause (6), or one shot (5), then back to 1. It ends through the
// guards, or in stage 2 when the look around finishes with no shot ready.
int32_t Soldier::StateStandAimFire(int32_t& stage) {
    if (GetEnemy() == nullptr || SoldierEnemyChanged(*this) || SoldierEnemySeized(*this) ||
        SoldierMeleeReady(*this) || SoldierDanger(*this) || SoldierDamaged(*this) || IsClipEmpty())
        return SoldierCease(*this, kStateCombat);
    const SoldierStateActivities& acts = SoldierActs();
    const float now = SoldierStatesNow();
    const float yaw = std::fabs(m_yawToEnemy);
    switch (stage) {
    case 0:
        SoldierStop(*this);
        m_stateTimer = now + kSoldierAimSettle;
        // A soldier already able to shoot skips the turn and only settles for 0.3 s.
        return SoldierRangedReady(*this) ? StateContinueAt(3) : StateContinueAt(1);
    case 1:
        if (yaw > 0.5f * m_maxAimYaw) {
            SoldierLoop(*this, SoldierAimTurn(m_yawToEnemy));
            return kStateResultWait;
        }
        if (SoldierRangedReady(*this)) {
            // The settle time starts anew here, since the one set in stage 0 may have run out
            // during a long turn.
            m_stateTimer = now + kSoldierAimSettle;
            return StateContinueAt(3);
        }
        SoldierOnce(*this, acts.aimLooking);
        return StateContinueAt(2);
    case 2:
        if (SoldierRangedReady(*this)) {
            m_stateTimer = now + kSoldierAimSettle;
            return StateContinueAt(3);
        }
        // The enemy has moved out of the aiming range, so the soldier turns after it instead of
        // finishing the look around.
        if (yaw > m_maxAimYaw) return StateContinueAt(1);
        return IsActivityFinished() ? GoToState(kStateCombat) : kStateResultWait;
    case 3:
        if (now < m_stateTimer) {
            SoldierLoop(*this, TranslateActivity(acts.standAim));
            return kStateResultWait;
        }
        if (m_atomaticWeapon) {
            // The length is drawn between the two limits anew for each burst: with 2 and 4 and a
            // draw of 0.5 it lasts 3 s. The pause below is drawn from its own pair.
            m_stateTimer = now + SoldierRandBetween(m_minFireTimeout, m_maxFireTimeout);
            StartFiring();
            SoldierLoop(*this, TranslateActivity(acts.standAimFire));
            return StateContinueAt(4);
        }
        SoldierOnce(*this, TranslateActivity(acts.standAimFire));
        return StateContinueAt(5);
    case 4:
        // Tested before the timer, so a lost line of fire releases the trigger at once and not at
        // the end of the burst.
        if (!SoldierRangedReady(*this)) {
            StopFiring();
            m_stateTimer = 0.0f;
            return StateContinueAt(1);
        }
        if (now < m_stateTimer) return kStateResultWait;
        StopFiring();
        m_stateTimer = now + SoldierRandBetween(m_minNoFireTimeout, m_maxNoFireTimeout);
        SoldierLoop(*this, TranslateActivity(acts.standAim));
        return StateContinueAt(6);
    case 5:
        return IsActivityFinished() ? StateContinueAt(1) : kStateResultWait;
    case 6:
        // The trigger stays released through the pause, even with the enemy in full view. Stage 1
        // then decides whether to turn, settle or look around.
        return now < m_stateTimer ? kStateResultWait : StateContinueAt(1);
    default:
        return kStateResultFailed;
    }
}

// Runs at a weak enemy while firing. It has three ends: a failed run tries for a line of fire, an
// arrival with no enemy in sight marks it lost, and the guards go to combat or, on low health, to
// cover.
int32_t Soldier::StatePressAttack(int32_t& stage) {
    BaseEntity* enemy = GetEnemy();
    if (enemy == nullptr || SoldierEnemyChanged(*this)) return SoldierCease(*this, kStateCombat);
    if (SoldierEnemySeized(*this) || SoldierMeleeReady(*this) || SoldierDanger(*this) ||
        (SoldierRangedReady(*this) && m_distToEnemy2d < kSoldierPressMinDistance) || IsClipLow())
        return SoldierCease(*this, kStateCombat);
    if (m_health < kSoldierPressOwnHealth * m_maxHealth) return SoldierCease(*this, kStateTakeCoverShooting);
    switch (stage) {
    case 0: {
        MonsterGoal goal;
        goal.Init(kGoalEnemy);
        MonsterNavigation::SetGoal(goal, this, 0);
        StartFiring();
        return StateContinueAt(1);
    }
    case 1:
        if (SoldierFailed(*this)) {
            StopFiring();
            // The note is what keeps the soldier from trying again: the press choice refuses a
            // place near it, and StateEstablishLOS gives up an enemy whose last known position
            // lies near it.
            m_soundMemory.Add(m_enemyLastKnownPos, enemy);
            return GoToState(kStateEstablishLineOfFire);
        }
        // Arriving is not the end while the enemy is in sight; the soldier stands there and keeps
        // firing.
        if (!SoldierArrived(*this) || SoldierInSight(*this)) {
            SoldierLookAtEnemy(*this, SoldierInSight(*this) ? kSoldierLookWeight : kSoldierLookWeightUnseen);
            if (!SoldierFiring(*this)) StartFiring();
            return kStateResultWait;
        }
        // The remembered place was reached and the enemy is not in sight, so the memory is marked
        // lost. Otherwise combat would go on with a place already searched.
        m_entityMemory.SetLost(enemy);
        return SoldierCease(*this, kStateCombat);
    default:
        return kStateResultFailed;
    }
}

// --- Close quarters ---------------------------------------------------------------------

int32_t Soldier::StateEvade(int32_t& stage) {
    const SoldierStateActivities& acts = SoldierActs();
    const float damageYaw = BaseCharacter::YawOf(m_lastDamageDir);
    switch (stage) {
    case 0:
        StopFiring();
        m_memory |= kSoldierMemoryEvading;
        SoldierStop(*this);
        // Kept before the first move, because the run afterwards is measured from where the
        // evasion began.
        m_savePosition = GetWorldPosition();
        SoldierOnce(*this, damageYaw < 0.0f ? acts.evadeLeft : acts.evadeRight);
        // The count includes the move just started: with 1 the decrement in the next stage gives 0
        // and the run begins, with 2 it gives 1 and a second move plays.
        m_stepsToEvade = 1 + (Rand() & 1);
        return StateContinueAt(1);
    case 1: {
        if (!IsActivityFinished()) {
            if (GetEnemy() != nullptr) {
                const Vec3 way = m_enemyLastKnownPos - GetWorldPosition();
                // With the last known position right at the soldier there is no direction to turn
                // to, so the turn is left out.
                if (way.x != 0.0f || way.z != 0.0f)
                    TurnTowardsAtRate(Vec3{way.x, 0.0f, way.z}, GetTurnSpeed());
            }
            return kStateResultWait;
        }
        --m_stepsToEvade;
        if (m_stepsToEvade > 0) {
            SoldierOnce(*this, damageYaw == 0.0f ? acts.evadeRight : acts.evadeLeft);
            return kStateResultWait;
        }
        m_memory &= ~kSoldierMemoryEvading;
        MonsterGoal goal;
        goal.InitPoint(SoldierBeyondSaved(*this));
        int32_t activity = TranslateActivity(acts.runAim);
        if (SoldierInSight(*this)) {
            StartFiring();
            activity = TranslateActivity(acts.runAimFire);
        } else {
            StopFiring();
        }
        SoldierSetGoal(*this, goal, activity);
        return StateContinueAt(2);
    }
    case 2:
        if (SoldierArrived(*this) || SoldierFailed(*this)) return SoldierCease(*this, kStateCombat);
        if (GetEnemy() != nullptr) {
            SoldierLookAtEnemy(*this, kSoldierLookWeight);
            SoldierRunFireOrAim(*this);
        } else {
            // With no enemy known the soldier looks at a point 10 away along the direction of the
            // last damage, the only hint it has, and does not fire.
            SoldierLookAtPoint(*this, this, GetWorldPosition() + m_lastDamageDir * kSoldierDamageLookDistance,
                               kSoldierLookWeight);
            StopFiring();
            SoldierGoalActivity(*this, TranslateActivity(acts.runAim));
        }
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

// No guard stands here, so a stroke once begun plays to its end whatever happens meanwhile.
int32_t Soldier::StateMeleeAttack(int32_t& stage) {
    switch (stage) {
    case 0:
        SoldierStop(*this);
        SoldierOnce(*this, SoldierActs().attack);
        return StateContinueAt(1);
    case 1:
        if (!IsActivityFinished()) return kStateResultWait;
        // The melee is stopped only after the animation has finished and before the state is left.
        m_melee.Stop();
        // A soldier that holds its place does not back off. For the others the distance is
        // measured after the stroke, so an enemy driven beyond 3 is not retreated from.
        if (!m_holdPosition && GetEnemy() != nullptr && m_distToEnemy2d < kSoldierRetreatDistance)
            return GoToState(kStateRetreat);
        return GoToState(kStateCombat);
    default:
        return kStateResultFailed;
    }
}

int32_t Soldier::StateApproaching(int32_t& stage) {
    BaseEntity* enemy = GetEnemy();
    if (enemy == nullptr || SoldierDamaged(*this) || SoldierEnemyChanged(*this) || SoldierDanger(*this) ||
        SoldierEitherReady(*this))
        return GoToState(kStateCombat);
    switch (stage) {
    case 0: {
        MonsterGoal goal;
        goal.Init(kGoalEnemy);
        SoldierSetGoal(*this, goal, TranslateActivity(SoldierActs().walkAim));
        return StateContinueAt(2);
    }
    case 2:
        SoldierLookAtEnemy(*this, kSoldierLookWeight);
        // A ready attack would have left through the guard above, so arriving means the soldier
        // came to the end without one. The enemy is marked lost and not approached again on the
        // same memory.
        if (SoldierArrived(*this)) {
            m_entityMemory.SetLost(enemy);
            return GoToState(kStateCombat);
        }
        if (SoldierFailed(*this)) {
            // StateEstablishLOS sends the soldier here when it finds no better place. This note
            // makes it mark the enemy lost next time, which breaks the circle between the two
            // states.
            m_soundMemory.Add(m_enemyLastKnownPos, enemy);
            return GoToState(kStateCombat);
        }
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

int32_t Soldier::StateRetreat(int32_t& stage) {
    if (GetEnemy() == nullptr || SoldierHeard(*this) || SoldierDanger(*this) || SoldierEnemySeized(*this) ||
        m_distToEnemy2d > kSoldierRetreatWithin)
        return SoldierCease(*this, kStateCombat);
    switch (stage) {
    case 0: {
        if (SoldierBusy(*this)) return kStateResultWait;
        const Vec3 position = GetWorldPosition();
        // From the enemy's last known position to the soldier: enemy at x = 1 and soldier at x = 3
        // give +2, so the route leads farther along x.
        const Vec3 away{position.x - m_enemyLastKnownPos.x, 0.0f, position.z - m_enemyLastKnownPos.z};
        if (!MonsterNavigation::SetRouteGoal(this, kSoldierRetreatRoute, away))
            return GoToState(kStateTakeCoverShooting);
        SoldierLookAtEnemy(*this, kSoldierLookWeight);
        SoldierRunFireOrAim(*this);
        return StateContinueAt(SoldierRangedReady(*this) ? 1 : 2);
    }
    case 1:
    case 2:
        if (SoldierArrived(*this) || SoldierFailed(*this)) return SoldierCease(*this, kStateCombat);
        SoldierLookAtEnemy(*this, kSoldierLookWeight);
        SoldierRunFireOrAim(*this);
        // Stage 1 means a shot is ready and stage 2 that none is, so this changes stage only when
        // the readiness has changed. The trigger and pose were already set above in either case.
        if (SoldierRangedReady(*this) != (stage == 1))
            return StateContinueAt(SoldierRangedReady(*this) ? 1 : 2);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

// --- Cover -------------------------------------------------------------------------------

int32_t Soldier::StateTakeCover(int32_t& stage) {
    switch (stage) {
    case 0: {
        if (SoldierBusy(*this)) return kStateResultWait;
        MonsterGoal goal;
        if (!SoldierFindCover(*this, 0.0f, goal)) return SoldierGoNextUpdate(*this, kStateCombat);
        MonsterNavigation::SetGoal(goal, this, 0);
        m_stateTimer = SoldierStatesNow() + kSoldierCoverTime;
        return StateContinueAt(1);
    }
    case 1: {
        if (SoldierArrived(*this)) return GoToState(kStateWaitInCover);
        const float now = SoldierStatesNow();
        if (SoldierFailed(*this) || now > m_stateTimer) return GoToState(kStateCombat);
        // The first second of the run still watches the enemy, less and less.
        const float weight = kSoldierCoverLookTime - (now - (m_stateTimer - kSoldierCoverTime));
        // The timer less 5 is the moment the run began, so the weight is 1 minus the time since
        // then: 0.3 s into the run it is 0.7, and from 1 s on the enemy is no longer looked at.
        if (weight > 0.0f) SoldierLookAtEnemy(*this, weight);
        // The light-frame test comes first, so no trace is made on such a frame and the old answer
        // stands. A goal the enemy can now see is dropped, and combat chooses again.
        if (SoldierBusy(*this) || SoldierGoalHidden(*this)) return kStateResultWait;
        return GoToState(kStateCombat);
    }
    default:
        return kStateResultFailed;
    }
}

// The run to cover with the weapon up. Stage 1 fires, stage 2 only aims, and stage 3 runs with the
// weapon down; 1 and 2 change with the readiness to shoot, while 3 does not go back to either.
int32_t Soldier::StateTakeCoverShooting(int32_t& stage) {
    if (GetEnemy() == nullptr || SoldierHeard(*this) || SoldierEnemySeized(*this) ||
        SoldierMeleeReady(*this) || SoldierDanger(*this))
        return SoldierCease(*this, kStateCombat);
    const SoldierStateActivities& acts = SoldierActs();
    const float now = SoldierStatesNow();
    if (stage == 0) {
        if (SoldierBusy(*this)) return kStateResultWait;
        MonsterGoal goal;
        if (!SoldierFindCover(*this, 0.0f, goal)) return SoldierGoNextUpdate(*this, kStateCombat);
        MonsterNavigation::SetGoal(goal, this, 0);
        SoldierLookAtEnemy(*this, kSoldierLookWeight);
        if (SoldierRangedReady(*this)) {
            StartFiring();
            SoldierGoalActivity(*this, TranslateActivity(acts.runAimFire));
            return StateContinueAt(1);
        }
        // The aiming part lasts 1 to 2 s when no shot was ready at the start, but a flat 1 s after
        // firing has stopped.
        m_stateTimer = now + 1.0f + RandUnit();
        StopFiring();
        SoldierGoalActivity(*this, TranslateActivity(acts.runAim));
        return StateContinueAt(2);
    }
    if (stage < 1 || stage > 3) return kStateResultFailed;
    if (SoldierArrived(*this)) return SoldierCease(*this, kStateWaitInCover);
    if (SoldierFailed(*this)) return SoldierCease(*this, kStateCombat);
    // One test for all three stages, since the cover is worth no more to a running soldier than to
    // a firing one once the enemy can see it.
    if (!SoldierBusy(*this) && !SoldierGoalHidden(*this)) return SoldierCease(*this, kStateCombat);
    if (stage == 1) {
        SoldierLookAtEnemy(*this, kSoldierLookWeight);
        if (SoldierRangedReady(*this)) return kStateResultWait;
        m_stateTimer = now + 1.0f;
        StopFiring();
        SoldierGoalActivity(*this, TranslateActivity(acts.runAim));
        return StateContinueAt(2);
    }
    if (stage == 2) {
        SoldierLookAtEnemy(*this, kSoldierLookWeight);
        if (SoldierRangedReady(*this)) {
            StartFiring();
            SoldierGoalActivity(*this, TranslateActivity(acts.runAimFire));
            return StateContinueAt(1);
        }
        // After the time without a shot the soldier gives up aiming and simply runs. From here
        // only the shared tests above end the state.
        if (now > m_stateTimer) {
            SoldierGoalActivity(*this, acts.run);
            return StateContinueAt(3);
        }
    }
    return kStateResultWait;
}

int32_t Soldier::StateTakeCoverFromDamage(int32_t& stage) {
    if (SoldierInSight(*this) || SoldierEnemyChanged(*this) || SoldierEitherReady(*this) ||
        SoldierDanger(*this)) {
        // Forgetting the damage lets combat act on what ended this run. With the flag kept and no
        // enemy, the free choice would pick this state again and the same guard would end it
        // again.
        m_frameFlags = uint8_t(m_frameFlags & ~kFrameDamaged);
        return GoToState(kStateCombat);
    }
    switch (stage) {
    case 0: {
        if (SoldierBusy(*this)) return kStateResultWait;
        // The threat is where the soldier stands: any place it cannot be
        // seen from will do.
        MonsterGoal goal;
        if (!CoverSearch::FindCoverFromEntity(this, GetWorldPosition(), goal, this, kSoldierDamageCoverNear,
                                              kSoldierDamageCoverFar))
            return SoldierGoNextUpdate(*this, kStateCombat);
        MonsterNavigation::SetGoal(goal, this, 0);
        return StateContinueAt(2);
    }
    case 2:
        if (SoldierArrived(*this)) return GoToState(kStateWaitInCover);
        if (SoldierFailed(*this)) return GoToState(kStateCombat);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

int32_t Soldier::StateTakeCoverFromBestSound(int32_t& stage) {
    switch (stage) {
    case 0: {
        m_stateTimer = SoldierStatesNow() + kSoldierFleeTime;
        const Vec3 source = m_bestStimulus.GetPosition();
        const Vec3 position = GetWorldPosition();
        Vec3 away = Vec3::MakeHorizontalDir(position.x - source.x, position.z - source.z);
        // The source may be gone by now, and origin is then null. The flight still works, because
        // the position and radius come from the stimulus itself.
        BaseEntity* origin = GetPresentEntity(EntityId(m_bestStimulus.sourceId));
        // An ally's grenade brings neither the warning nor the side step, only the run straight
        // away from it. A grenade whose source is gone is treated as hostile.
        if (m_bestStimulus.kind == kGrenadeStimulusKey && (origin == nullptr || !IsAlly(this, origin))) {
            SayIncomingGrenade();
            if (BaseGrenade* grenade = BaseGrenade::Cast(origin)) {
                // Sideways out of the grenade's path rather than along it.
                const Vec3 velocity = grenade->GetLinearVelocity();
                // A grenade at rest, or moving straight up or down, has no path to step out of, so
                // the direction away from it stays.
                if (velocity.x != 0.0f || velocity.z != 0.0f) {
                    Vec3 side = Vec3::MakeHorizontalDir(velocity.z, -velocity.x);
                    const Vec3 off = position - grenade->GetWorldPosition();
                    // Keeps the soldier on its own side of the path. Flying along +x the first
                    // side is -z; a soldier at z = 2 gives a product of -2, so the side turns to
                    // +z and it does not cross in front of the grenade.
                    if (side.x * off.x + side.z * off.z < 0.0f) side = side * -1.0f;
                    away = side;
                }
            }
        }
        if (BreakableEntity* breakable = KyvCast<BreakableEntity>(origin)) {
            const char* explosion =
                breakable->m_def != nullptr ? breakable->m_def->GetText("explosion") : nullptr;
            // A breakable without a definition, or one whose explosion text is absent or empty,
            // brings no warning. The flight is the same either way.
            if (explosion != nullptr && explosion[0] != '\0') SayExplosiveDanger();
        }
        // The route is as long as the stimulus reaches, so its end lies about outside the danger.
        // Without such a route ordinary cover is tried.
        if (!MonsterNavigation::SetRouteGoal(this, m_bestStimulus.radius, away))
            return GoToState(kStateTakeCover);
        // Twice the arrival distance in force (the hull's default when none
        // is set).
        float arrive = m_goal.arriveDistance;
        if (!(arrive > 0.0f)) {
            // A hull type outside the table falls back to the first hull, which keeps the index in
            // range.
            const int32_t hull = m_hullType >= 0 && m_hullType < kNavHullCount ? m_hullType : 0;
            arrive = 2.0f * kNavHulls[hull].radius;
        }
        // A hull radius of 0.5 with no distance set gives 1.0 and then 2.0. Stopping a little
        // short is accepted, as getting clear matters more than the exact spot.
        m_goal.arriveDistance = 2.0f * arrive;
        return StateContinueAt(2);
    }
    case 2:
        if (SoldierArrived(*this)) return GoToState(kStateWaitInCover);
        if (SoldierFailed(*this) || SoldierStatesNow() > m_stateTimer) return GoToState(kStateCombat);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

// The pause after cover or a reload. Without any event it lasts 1 s and then lets combat choose
// again; damage, danger, a new enemy or a ready attack ends it at once.
int32_t Soldier::StateWaitInCover(int32_t& stage) {
    if (SoldierDamaged(*this) || SoldierEnemyChanged(*this) || SoldierEitherReady(*this) ||
        SoldierDanger(*this))
        return GoToState(kStateCombat);
    // Shared by both stages, so the pose is right from the first update and follows the enemy as
    // it moves.
    const auto face = [this] {
        if (std::fabs(m_yawToEnemy) > kSoldierFaceEnough)
            SoldierLoop(*this, GetTurnActivity(m_yawToEnemy));
        else
            SoldierLoop(*this, SoldierActs().aggressiveIdle);
    };
    switch (stage) {
    case 0:
        SoldierStop(*this);
        m_stateTimer = SoldierStatesNow() + kSoldierWaitInCover;
        face();
        return StateContinueAt(1);
    case 1:
        if (SoldierStatesNow() > m_stateTimer) return GoToState(kStateCombat);
        face();
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

int32_t Soldier::StateEstablishLOS(int32_t& stage) {
    BaseEntity* enemy = GetEnemy();
    if (enemy == nullptr || SoldierEnemyChanged(*this) || SoldierEitherReady(*this) ||
        SoldierDamaged(*this) || SoldierDanger(*this))
        return GoToState(kStateCombat);
    // Nothing more to gain here: an enemy heard near where it was last
    // known is given up, otherwise the soldier walks up to it.
    const auto giveUp = [this, enemy] {
        // This file adds to m_soundMemory where a run to the enemy failed, so a near entry can
        // mean that walking up was already tried. Marking the enemy lost then avoids repeating it.
        if (m_soundMemory.IsNear(enemy, m_enemyLastKnownPos)) {
            m_entityMemory.SetLost(enemy);
            return GoToState(kStateCombat);
        }
        return GoToState(kStateApproaching);
    };
    switch (stage) {
    case 0: {
        if (SoldierBusy(*this)) return kStateResultWait;
        MonsterGoal goal;
        if (!SoldierFindFiringPosition(*this, goal)) return giveUp();
        SoldierSetGoal(*this, goal, TranslateActivity(SoldierActs().runAim));
        return StateContinueAt(1);
    }
    case 1:
        // The guard would have left on a ready attack, so arriving here means that the place gave
        // no shot after all and is treated like a failed run.
        if (SoldierArrived(*this) || SoldierFailed(*this)) return giveUp();
        SoldierLookAtPoint(*this, enemy, m_enemyLastKnownPos, kSoldierLookWeight);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

// --- Grenades ------------------------------------------------------------------------------

int32_t Soldier::StateThrowGrenade(int32_t& stage) {
    switch (stage) {
    case 0:
        SoldierStop(*this);
        SayThrowGrenade();
        return SoldierTurnOrThrow(*this, 1, 2);
    case 1:
        return SoldierTurnToThrow(*this, 2);
    case 2:
        return SoldierThrowPlayed(*this) ? GoToState(kStateCombat) : kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

// Throws at an ordered target, from here if the toss works (3, 4), otherwise after a run to a
// better place (1, 2). Each way out clears the target, so an order is tried once and not repeated
// after a failure.
int32_t Soldier::StateForceGrenade(int32_t& stage) {
    BaseEntity* target = GetPresentEntity(m_forceGrenadeTarget);
    const auto giveUp = [this] {
        m_forceGrenadeTarget = EntityId();
        return GoToState(kStateCombat);
    };
    // Tested at every update, so a target that vanishes ends the state in any stage, even while
    // the throw is playing.
    if (target == nullptr) return giveUp();
    const auto startThrow = [this] {
        SoldierStop(*this);
        SayThrowGrenade();
        return SoldierTurnOrThrow(*this, 3, 4);
    };
    switch (stage) {
    case 0:
        if (CheckToss(target->GetCenterPos())) return startThrow();
        return StateContinueAt(1);
    case 1: {
        MonsterGoal goal;
        if (!SoldierFindThrowingPosition(*this, target, goal)) return giveUp();
        MonsterNavigation::SetGoal(goal, this, 0);
        return StateContinueAt(2);
    }
    case 2:
        if (SoldierFailed(*this)) return giveUp();
        if (!SoldierArrived(*this)) return kStateResultWait;
        // The toss is checked again from the place reached, because the target may have moved
        // during the run. A second failure gives up instead of searching again.
        if (CheckToss(target->GetCenterPos())) return startThrow();
        return giveUp();
    case 3:
        return SoldierTurnToThrow(*this, 4);
    case 4:
        // A finished throw leaves the same way as a failed one, because the order must be cleared
        // in both cases.
        return SoldierThrowPlayed(*this) ? giveUp() : kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

// --- Reloads -----------------------------------------------------------------------------

int32_t Soldier::StateHideAndReload(int32_t& stage) {
    // Leaving here skips RefillClip, so an interrupted reload gains nothing and the clip is still
    // low when the choice is next made.
    if (SoldierDanger(*this) || SoldierMeleeReady(*this)) return GoToState(kStateCombat);
    const int32_t reload = TranslateActivity(SoldierActs().standReload);
    switch (stage) {
    case 0: {
        SayReload();
        MonsterGoal goal;
        // The side step must be longer than 1.5, where the other cover states accept any. With no
        // enemy, or no cover found, the reload starts on the spot.
        if (GetEnemy() != nullptr && SoldierFindCover(*this, kSoldierHideSide, goal)) {
            MonsterNavigation::SetGoal(goal, this, 0);
            m_stateTimer = SoldierStatesNow() + kSoldierHideTime;
            return StateContinueAt(1);
        }
        SoldierStop(*this);
        SoldierOnce(*this, reload);
        return StateContinueAt(2);
    }
    case 1:
        // Arrival, failure and 3 s of running all lead to the reload, so bad cover delays it but
        // cannot prevent it.
        if (!SoldierArrived(*this) && !SoldierFailed(*this) && !(SoldierStatesNow() > m_stateTimer))
            return kStateResultWait;
        SoldierStop(*this);
        SoldierOnce(*this, reload);
        return StateContinueAt(2);
    case 2:
        if (!IsActivityFinished()) return kStateResultWait;
        // The clip is filled only when the animation has ended, and before the wait in cover,
        // whose end brings a new choice that would otherwise find the clip still low.
        RefillClip();
        return GoToState(kStateWaitInCover);
    default:
        return kStateResultFailed;
    }
}

// The reload of a soldier that holds its place: the same guards, animation and refill as the
// hidden one, without the run and the spoken line.
int32_t Soldier::StateReload(int32_t& stage) {
    if (SoldierDanger(*this) || SoldierMeleeReady(*this)) return GoToState(kStateCombat);
    switch (stage) {
    case 0:
        SoldierStop(*this);
        SoldierOnce(*this, TranslateActivity(SoldierActs().standReload));
        return StateContinueAt(1);
    case 1:
        if (!IsActivityFinished()) return kStateResultWait;
        RefillClip();
        return GoToState(kStateWaitInCover);
    default:
        return kStateResultFailed;
    }
}

} // namespace kyv::game
