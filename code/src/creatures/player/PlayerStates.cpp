// The on-foot player's state choice and its eighteen state handlers. Input,
// frame commands and abilities only set requests (m_wantJump, m_wantFire
// ...); SelectState turns them into the next state, and each handler plays
// the activities of its action, drives the weapons and goes back to the
// choice when it ends. Leaving a state for another always clears the state
// thread and runs the new state at once (in the same thread update).
// Main thread only.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Timer.h"
#include "creatures/creatures/Cocoon.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/weapons/Grenade.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "creatures/weapons/WeaponBase.h"
#include "render/ModelInstance.h"
#include "render/RenderModel.h"
#include "render/Sequence.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThreadBase.h"
#include "world/vehicles/VehicleMath.h"

namespace kyv::game {

namespace {

// In the air, a jump request starts a new jump once the player has slid
// longer than this.
Cvar g_statesSlideTimeBeforeJump("game_slideTimeBeforeJump", "3.0", nullptr, CVAR_SAVED, -FLT_MAX, FLT_MAX);

// The melee weapon drips blood for this long after a hit on flesh.
constexpr float kStatesBloodDropsTime = 15.0f;
// A take-off ends early once the root motion sinks faster than this.
constexpr float kStatesTakeOffSink = -0.001f;
// The rising jump takes the root motion as its speed above this size.
constexpr float kStatesRiseMotion = 0.0001f;
// The turn and slide of a fatality take at most this long.
constexpr float kStatesFatalityApproach = 0.5f;
// The melee target must stand this near for the blow to be aimed at it.
constexpr float kStatesHitTargetReach = 2.5f;
// A chaingun-like weapon without an ammunition pool reloads this many.
constexpr int32_t kStatesNoPoolReload = 100;
// 180 divided by pi; StateCastedAway uses it to compare an atan2 result with limits in degrees.
constexpr float kStatesRadToDeg = 57.29577951308232f;

// The activities the states name directly.
struct StatesActivities {
    int32_t relax, throwGrenade, roll, fall, runFall;
    int32_t standBlock, walkBlock, blockRotLeft, blockRotRight;
    int32_t swarmStand, swarmWalk;
    int32_t harvestStart, harvestWait, harvestLeave;
    int32_t standAimLeave, runAimLeave, runAimFire, runAimFireCycle;
    int32_t standReload, runReload;
    int32_t castFront, castBack, castLeft, castRight;
    // Indexed by the combo hit minus one, so hit 1 plays attackStep[0] and hit 5 attackStep[4].
    int32_t attackStep[5];
    int32_t attackKick, threat, headlight;
};

// The names are looked up once, on the first call, and the ids are kept for the rest of the run.
// The first call must therefore come when LookupActivity can already answer for these names.
const StatesActivities& StatesActs() {
    static const StatesActivities acts = [] {
        StatesActivities a{};
        a.relax = LookupActivity("RELAX");
        a.throwGrenade = LookupActivity("THROW");
        a.roll = LookupActivity("ROLL");
        a.fall = LookupActivity("FALL");
        a.runFall = LookupActivity("RUN_FALL");
        a.standBlock = LookupActivity("STAND_BLOCK");
        a.walkBlock = LookupActivity("WALK_BLOCK");
        a.blockRotLeft = LookupActivity("BLOCK_ROT_LEFT");
        a.blockRotRight = LookupActivity("BLOCK_ROT_RIGHT");
        a.swarmStand = LookupActivity("SWARM_ISOLATE_STAND");
        a.swarmWalk = LookupActivity("SWARM_ISOLATE_WALK");
        a.harvestStart = LookupActivity("HARVEST_START");
        a.harvestWait = LookupActivity("HARVEST_WAIT");
        a.harvestLeave = LookupActivity("HARVEST_LEAVE");
        a.standAimLeave = LookupActivity("STAND_AIM_LEAVE");
        a.runAimLeave = LookupActivity("RUN_AIM_LEAVE");
        a.runAimFire = LookupActivity("RUN_AIM_FIRE");
        a.runAimFireCycle = LookupActivity("RUN_AIM_FIRE_CYCLE");
        a.standReload = LookupActivity("STAND_RELOAD_AG");
        a.runReload = LookupActivity("RUN_RELOAD_AG");
        a.castFront = LookupActivity("CASTED_AWAY_FRONT");
        a.castBack = LookupActivity("CASTED_AWAY_BACK");
        a.castLeft = LookupActivity("CASTED_AWAY_LEFT");
        a.castRight = LookupActivity("CASTED_AWAY_RIGHT");
        a.attackStep[0] = LookupActivity("ATTACK_STEP1");
        a.attackStep[1] = LookupActivity("ATTACK_STEP2");
        a.attackStep[2] = LookupActivity("ATTACK_STEP3");
        a.attackStep[3] = LookupActivity("ATTACK_STEP4");
        a.attackStep[4] = LookupActivity("ATTACK_STEP5");
        a.attackKick = LookupActivity("ATTACK_KICK");
        a.threat = LookupActivity("THREAT");
        a.headlight = LookupActivity("HEADLIGHT");
        return a;
    }();
    return acts;
}

// Clears the thread and runs the state at once.
int32_t StatesGoto(PlayerCharacter& player, int32_t stateId) {
    // Callers must change their request flags before this call, because the new state runs at once
    // and most handlers begin by asking SelectState. A request left standing would bring the
    // player straight back.
    player.m_stateThread.ResetToState(stateId, 0.0f);
    return kStateResultQueued;
}

// Null counts as not live, so callers can pass the result of a failed id lookup or cast without a
// check of their own.
bool StatesIsLive(const ai::BaseEntity* entity) {
    return entity != nullptr && (entity->m_flags & (ai::kEntityDead | ai::kEntityRemoved)) == 0;
}


// The activity itself in melee mode, the weapon's translation otherwise.
int32_t StatesForMode(const PlayerCharacter& player, int32_t activity) {
    return player.m_meleeMode ? activity : player.TranslateActivity(activity);
}

void StatesPlay(PlayerCharacter& player, int32_t activity, bool looped) {
    player.SetActivity(activity, looped, true, false);
}

bool StatesMoving(const PlayerCharacter& player) {
    return player.m_moveInput.HasInput();
}

// The running heading: the move-input angle for forward or sideways input,
// 0 without input or backward.
float StatesMoveYaw(const PlayerCharacter& player) {
    // For example, forward with the first side is code 6 and gives -45, while backward with a side
    // gives 0 instead of -135 or 135.
    const PlayerMoveInput& input = player.m_moveInput;
    return input.HasInput() && !input.IsBackward() ? input.GetDirectionAngle() : 0.0f;
}

// The camera direction turned by the yaw in degrees (positive to the right,
// as the move-input angles and the run blend read it; the up-axis turn's
// positive angle goes to the left).
Vec3 StatesCameraTurned(const PlayerCharacter& player, float degrees) {
    Vec3 direction;
    // The sign is flipped here and nowhere else: a move-input angle of 90 is passed on as -90.
    // Callers hand over move-input angles unchanged.
    ai::RotateAroundUpAxis(direction, player.m_cameraDir, -degrees);
    return direction;
}

// The horizontal part of the jump speed over the frame, into the extra
// displacement.
void StatesCarryJumpSpeed(PlayerCharacter& player) {
    const float delta = GetGameTimer().GetDelta();
    // Added to the displacement and not assigned, so what was put there earlier in the frame is
    // kept. A speed of 5 along x over a delta of 0.02 adds 0.1. The y part is left out; StateJump
    // hands it to m_verticalSpeed when its fall begins.
    player.m_addDisplacement =
        player.m_addDisplacement + Vec3{player.m_jumpSpeed.x * delta, 0.0f, player.m_jumpSpeed.z * delta};
}

// The landing after a jump or a fall: the landing activity for its
// hardness; a running landing only goes on when soft with forward input.
bool StatesLand(PlayerCharacter& player) {
    // Shared by StateJump and StateFall, which choose their soft or hard landing stage by the
    // returned hardness. Damage comes first because its result selects the landing activity.
    // m_moveJump can only be turned off here, so a standing jump does not become a running
    // landing.
    player.m_jumpStage = 4;
    const bool hard = player.ApplyLandingDamage();
    StatesPlay(player, player.GetLandingActivity(hard), false);
    player.m_moveJump =
        player.m_moveJump && !hard && player.m_moveInput.HasInput() && !player.m_moveInput.IsBackward();
    return hard;
}

// Firing is automatic with a firearm in automatic mode, or with the hand
// shots while not aiming.
bool StatesAutomaticFire(const PlayerCharacter& player) {
    // With a firearm its own mode decides alone and m_wantAim plays no part. StateFire asks again
    // on each update, so a change of mode or aim during a burst is noticed.
    if (const WeaponBase* firearm = player.GetRangedWeapon())
        return firearm->m_fireMode == WeaponBase::kFireModeAutomatic;
    return !player.m_wantAim;
}

// The end of a throw or a roll: a grenade still in hand is removed, the
// weapons shown again.
int32_t StatesEndThrow(PlayerCharacter& player) {
    // Whatever m_grenade still refers to is taken as not thrown and removed, so a grenade that was
    // let go has to be out of m_grenade by the time the activity ends. An id that no longer
    // resolves is simply dropped.
    if (ai::BaseEntity* grenade = ai::EntityId::Get(player.m_grenade);
        grenade != nullptr && !grenade->IsRemoved())
        grenade->Remove();
    player.m_grenade = ai::kNoEntity;
    // Cleared before the switch, as idle would otherwise choose the throw again at once.
    player.m_wantThrowGrenade = false;
    player.ShowWeapons(false);
    return StatesGoto(player, kStateIdle);
}

// A grenade in hand: the throw activity, the weapons hidden, the grenade on
// the throw bone.
void StatesHoldGrenade(PlayerCharacter& player, BaseGrenade* grenade, int32_t activity) {
    StatesPlay(player, activity, false);
    player.ShowWeapons(true);
    // The id is kept, not the pointer, so later stages look the grenade up again and get null if
    // it has gone meanwhile. The grenade passed in must not be null; both callers check that
    // first.
    player.m_grenade = grenade->m_id;
    ai::BaseEntity::BindChildToBone(player.GetThrowBone(), grenade, &player);
}

int32_t StatesEndAttack(PlayerCharacter& player) {
    // m_isHitting is what makes SelectState choose melee, so it has to be false before idle runs.
    player.m_isHitting = false;
    player.StopAllSwings();
    return StatesGoto(player, kStateIdle);
}

// Whether the combo may go on from hit `done` to the requested hit `next`.
bool StatesComboAllows(int32_t done, int32_t next) {
    // The chain is 1, 2, 3, 4, 5 and back to 1, with a short way from 3 to 1. A request equal to
    // the hit just done is refused, so an unchanged m_hitInCombo ends the attack. Any accepted
    // `next` lies in 1..5, which the caller relies on for its array index.
    switch (done) {
    case 1:
        return next == 2;
    case 2:
        return next == 3;
    case 3:
        return next == 4 || next == 1;
    case 4:
        return next == 5;
    case 5:
        return next == 1;
    default:
        return false;
    }
}

// A reload activity for the movement; the stage it continues at.
int32_t StatesStartReload(PlayerCharacter& player) {
    // The weapon stops firing before the reload activity starts. The returned stage, 1 standing or
    // 2 moving, records which activity was chosen, and StateReload compares it with the current
    // movement.
    if (WeaponBase* firearm = player.GetRangedWeapon()) firearm->SetFire(false);
    player.m_isFiring = false;
    const bool moving = StatesMoving(player);
    const StatesActivities& a = StatesActs();
    StatesPlay(player, player.TranslateActivity(moving ? a.runReload : a.standReload), false);
    // Read after StatesPlay, so that it is the length of the reload just started and not the rest
    // of the activity before it.
    player.m_reloadDelay = player.GetTimeLeft();
    return StateContinueAt(moving ? 2 : 1);
}

int32_t StatesEndReload(PlayerCharacter& player) {
    // The request is dropped even when the reload was interrupted, so it does not resume by itself
    // after the interrupting state; it has to be asked for again.
    player.m_wantReload = false;
    player.RestartWeaponLowerTimer();
    return StatesGoto(player, kStateIdle);
}

int32_t StatesEndHarvest(PlayerCharacter& player) {
    player.m_wantHarvest = false;
    return StatesGoto(player, kStateIdle);
}

int32_t StatesLeaveHarvest(PlayerCharacter& player) {
    // The harvest is closed first and the leaving activity played after it; stage 4 of
    // StateHarvest then only waits for that activity to end.
    player.FinishHarvest();
    StatesPlay(player, StatesActs().harvestLeave, false);
    return StateContinueAt(4);
}

int32_t StatesEndPickUp(PlayerCharacter& player) {
    // Both flags go, whichever weapon was picked up, because either one alone makes SelectState
    // choose this state again.
    player.m_isPickingUpMelee = false;
    player.m_isPickingUpRanged = false;
    return StatesGoto(player, kStateIdle);
}

// The gesture's second stage: another choice leaves at once, else it plays
// to its end.
int32_t StatesGestureWait(PlayerCharacter& player) {
    // Movement counts as another choice too, so a step breaks the gesture off. Only a choice of
    // idle lets it play on.
    const int32_t next = player.SelectState();
    if (next != kStateIdle) return StatesGoto(player, next);
    if (!player.IsActivityFinished()) return kStateResultWait;
    return StatesGoto(player, kStateIdle);
}

} // namespace

// --- The choice -----------------------------------------------------------------------------

int32_t PlayerCharacter::SelectState() const {
    // The order of the tests is the priority. With jump and fire both requested the result is the
    // jump, and the fire request stays set for a later choice, since this method changes nothing.
    // A negative m_fallTime means the player is falling and outranks every request.
    if (m_fallTime < 0.0f) return kStateFall;
    if (m_wantJump) return kStateJump;
    if (m_wantThrowGrenade) return m_rollGrenade ? kStateRollGrenade : kStateThrow;
    if (m_wantHarvest) return kStateHarvest;
    if (m_isPickingUpMelee || m_isPickingUpRanged) return kStatePickingUpWeapon;
    // A live fatality target turns the blow into the finishing move. Once the target is dead,
    // removed or gone, the same flag means an ordinary attack again.
    if (m_isHitting)
        return StatesIsLive(ai::EntityId::Get(m_fatalityTarget)) ? kStateMeleeAttack2 : kStateMeleeAttack;
    if (m_wantReload && !m_meleeMode) return kStateReload;
    // A fire request that is held back by melee mode, a friendly target, a wall or missing energy
    // is not dropped. The choice falls through to block, move or idle, and firing starts once the
    // obstacle is gone.
    if (m_wantFire && !m_meleeMode && !m_aimingToFriendly && !m_weaponBlockedByWall && HasWeaponEnergy())
        return kStateRangeAttack;
    if (m_wantBlocking) return kStateBlock;
    if (m_moveInput.HasInput()) return kStateMove;
    return kStateIdle;
}

// --- Standing, relaxing, moving -------------------------------------------------------------

int32_t PlayerCharacter::StateIdle(int32_t& stage) {
    (void)stage;
    MeleeWeaponBase* melee = GetMeleeWeapon();
    // The dripping is stopped before the choice is made, so it does not go on into another state.
    // If the player stays idle, the rate is set again further down.
    if (melee != nullptr) melee->SetBloodDropsRate(0.0f);
    const int32_t next = SelectState();
    if (next != kStateIdle) return StatesGoto(*this, next);

    int32_t activity = GetIdleActivity();
    // The turning activities belong to a raised weapon: m_rotDir 1 turns left and 2 right. In
    // melee mode or with the weapon lowered the plain idle activity is kept while turning.
    if (!m_meleeMode && !IsWeaponLowered()) {
        if (m_rotDir == 1)
            activity = GetTurnLeftActivity();
        else if (m_rotDir == 2)
            activity = GetTurnRightActivity();
    }
    EnsureActivity(activity, true, true);

    if (m_meleeMode && melee != nullptr && g_lowViolence.GetInt() == 0) {
        // The rate falls evenly from 1 to 0 over the 15 seconds: 5 seconds after the hit it is 1 -
        // 5/15, about 0.67. A hit time ahead of the game time gives a negative value and no drops.
        const float since = GetGameTimer().GetGameTime() - m_lastMeleeHitFleshTime;
        if (since >= 0.0f && since < kStatesBloodDropsTime)
            melee->SetBloodDropsRate(1.0f - since / kStatesBloodDropsTime);
    }
    if (m_relaxTimer <= 0.0f) return StatesGoto(*this, kStateRelax);
    return kStateResultWait;
}

int32_t PlayerCharacter::StateRelax(int32_t& stage) {
    if (stage == 0) {
        const int32_t relax = StatesForMode(*this, StatesActs().relax);
        if (!HasSequenceFor(relax)) {
            // Never again: the model has no relax.
            m_relaxTimer = FLT_MAX;
            // The timer has to be raised before this switch. Idle runs at once, and with the timer
            // still at or below 0 it would choose relax again, and the two states would keep
            // calling each other.
            return StatesGoto(*this, kStateIdle);
        }
        StatesPlay(*this, relax, false);
        return StateContinueAt(1);
    }
    const int32_t next = SelectState();
    if (next != kStateIdle) return StatesGoto(*this, next);
    // A mutant change cuts the relax activity short; otherwise it plays to its end unless another
    // state is chosen.
    if (!IsActivityFinished() && !m_mutantChanging) return kStateResultWait;
    return StatesGoto(*this, kStateIdle);
}

int32_t PlayerCharacter::StateMove(int32_t& stage) {
    (void)stage;
    const int32_t next = SelectState();
    // Only choices above movement leave here. A choice of idle means there is no input, which the
    // next test catches.
    if (next != kStateIdle && next != kStateMove) return StatesGoto(*this, next);
    if (!StatesMoving(*this)) return StatesGoto(*this, kStateIdle);
    // The activity is asked for again on each update instead of being fixed on entry, so it can
    // follow changes while the player keeps moving.
    EnsureActivity(GetMoveActivity(), true, true);
    return kStateResultWait;
}

// --- Jumping and falling --------------------------------------------------------------------

int32_t PlayerCharacter::StateJump(int32_t& stage) {
    // Stages are 0 start, 1 take-off, 2 rising, 3 in the air, 4 soft and 5 hard landing.
    // m_jumpStage is a separate value, 1 to 3 for the flight, 4 for either landing and 0 at the
    // end. The heading follows the camera during the jump, but its yaw stays as it was at the
    // start until a running landing.
    const Vec3 heading = StatesCameraTurned(*this, m_moveJumpYaw);
    switch (stage) {
    case 0:
        m_moveJump = m_moveInput.HasInput() && !m_moveInput.IsBackward();
        // Cleared at the start, so that a set flag later in the jump is a new request, which stage
        // 3 can answer with another jump.
        m_wantJump = false;
        m_jumpStage = 1;
        StatesPlay(*this, GetJumpActivity(), false);
        // Gravity stays off through stages 1 and 2, while the activity's root motion lifts the
        // player. Both ways out of stage 2 turn it on again; a new way out has to do the same.
        m_gravityEnabled = false;
        m_verticalSpeed = 0.0f;
        UpdatePlatformVelocity();
        m_jumpSpeed = Vec3{};
        m_moveJumpYaw = m_moveJump ? m_moveInput.GetDirectionAngle() : 0.0f;
        return StateContinueAt(1);

    case 1: { // take-off
        // While the blend into the jump lasts, a running jump completes its turn within the
        // blend's remaining time. A standing jump, or one past the blend, uses the in-air turn.
        const float transition = GetTransitionTimeLeft();
        if (m_moveJump && transition > 0.0f)
            TurnToDirection(heading, transition);
        else
            TurnTowardsInAir(heading);
        ApplyAirControl();
        const Vec3 motion = GetMoveVector();
        m_jumpSpeed = motion;
        // Sinking ends the take-off only after the blend is over, so downward motion during the
        // blend does not count. The last motion stays in m_jumpSpeed for the next stage.
        if (motion.y < kStatesTakeOffSink && transition <= 0.0f) {
            m_jumpStage = 2;
            return StateContinueAt(2);
        }
        if (IsActivityFinished()) {
            // A take-off that plays to its end gives its speed up, unlike the early end above, so
            // nothing is carried over from it.
            m_jumpSpeed = Vec3{};
            m_jumpStage = 2;
            return StateContinueAt(2);
        }
        return kStateResultWait;
    }

    case 2: // rising
        // Touching ground while still rising is treated as a soft landing without a call to
        // ApplyLandingDamage. A running jump stays one with any input here, backward included,
        // which StatesLand would not allow.
        if (m_standingOnCollision) {
            m_gravityEnabled = true;
            m_verticalSpeed = 0.0f;
            m_elevMemory = Vec3{};
            m_jumpStage = 4;
            StatesPlay(*this, GetLandingActivity(false), false);
            m_moveJump = m_moveJump && m_moveInput.HasInput();
            return StateContinueAt(4);
        }
        TurnTowardsInAir(heading);
        ApplyAirControl();
        // The rise is over and gravity takes the player over. The last upward speed becomes the
        // starting vertical speed, so the motion goes on without a jump in speed. The fall height
        // is measured from this point, not from the ground where the jump began.
        if (IsActivityFinished()) {
            m_gravityEnabled = true;
            m_verticalSpeed = m_jumpSpeed.y;
            m_elevMemory = Vec3{};
            m_jumpStage = 3;
            m_fallStartHeight = GetWorldPosition().y;
            const StatesActivities& a = StatesActs();
            StatesPlay(*this, StatesForMode(*this, m_moveJump ? a.runFall : a.fall), false);
            return StateContinueAt(3);
        }
        // Root motion with almost no vertical part does not replace the stored speed. A y of
        // 0.00005 keeps the previous value, so one still frame cannot wipe out the speed the fall
        // will inherit.
        if (const Vec3 motion = GetMoveVector(); std::fabs(motion.y) > kStatesRiseMotion)
            m_jumpSpeed = motion;
        return kStateResultWait;

    case 3: // in the air
        if (m_standingOnCollision) return StateContinueAt(StatesLand(*this) ? 5 : 4);
        StatesCarryJumpSpeed(*this);
        TurnTowardsInAir(heading);
        ApplyAirControl();
        // The first fall activity plays once; when it has ended, the looped one covers the rest of
        // the fall, however long.
        if (IsActivityFinished()) StatesPlay(*this, GetFallActivity(true), true);
        // A player stuck sliding never counts as landed, so this is the way out. At the default of
        // 3.0 the slide must last longer than three seconds, and the jump has to be requested.
        if (g_statesSlideTimeBeforeJump.GetFloat() < m_slideTime && m_wantJump)
            return StatesGoto(*this, kStateJump);
        return kStateResultWait;

    case 4: { // landing
        if (IsActivityFinished()) {
            m_jumpStage = 0;
            return StatesGoto(*this, kStateIdle);
        }
        if (m_moveJump) {
            // The running landing turns by the move-input angle in degrees,
            // as the take-off does.
            m_moveJumpYaw = StatesMoveYaw(*this);
            const float transition = GetTransitionTimeLeft();
            // The yaw applies only during the blend. After it the body turns to the plain camera
            // direction over the time the landing has left.
            if (transition > 0.0f)
                TurnToDirection(StatesCameraTurned(*this, m_moveJumpYaw), transition);
            else
                TurnToDirection(m_cameraDir, GetTimeLeft());
        }
        return kStateResultWait;
    }

    default: // hard landing
        // No turning and no look at requests here: a hard landing holds the player until its
        // activity ends.
        if (!IsActivityFinished()) return kStateResultWait;
        m_jumpStage = 0;
        return StatesGoto(*this, kStateIdle);
    }
}

// A fall without a jump before it, so it starts at m_jumpStage 3. Stage 1 is the air, 2 the soft
// and 3 the hard landing, which correspond to stages 3, 4 and 5 of StateJump.
int32_t PlayerCharacter::StateFall(int32_t& stage) {
    switch (stage) {
    case 0: {
        m_jumpStage = 3;
        m_fallStartHeight = GetWorldPosition().y;
        m_moveJump = m_moveInput.HasInput() && !m_moveInput.IsBackward();
        // Taken before the fall activity is started, so the motion the player had when losing the
        // ground is carried on through the air.
        m_jumpSpeed = GetMoveVector();
        m_moveJumpYaw = m_moveJump ? m_moveInput.GetDirectionAngle() : 0.0f;
        const StatesActivities& a = StatesActs();
        StatesPlay(*this, StatesForMode(*this, m_moveJump ? a.runFall : a.fall), false);
        return StateContinueAt(1);
    }

    case 1: {
        if (m_standingOnCollision) return StateContinueAt(StatesLand(*this) ? 3 : 2);
        const Vec3 heading = StatesCameraTurned(*this, m_moveJumpYaw);
        const float transition = GetTransitionTimeLeft();
        if (m_moveJump && transition > 0.0f)
            TurnToDirection(heading, transition);
        else
            TurnTowardsInAir(heading);
        ApplyAirControl();
        StatesCarryJumpSpeed(*this);
        // The same way out of a long slide as in StateJump, with the same limit.
        if (g_statesSlideTimeBeforeJump.GetFloat() < m_slideTime && m_wantJump)
            return StatesGoto(*this, kStateJump);
        if (IsActivityFinished()) StatesPlay(*this, GetFallActivity(true), true);
        return kStateResultWait;
    }

    case 2: // soft landing: it faces the camera direction
        if (!IsActivityFinished()) {
            // Only a running landing turns: within the blend while there is one, then over the
            // rest of the activity.
            if (m_moveJump) {
                const float transition = GetTransitionTimeLeft();
                TurnToDirection(m_cameraDir, transition > 0.0f ? transition : GetTimeLeft());
            }
            return kStateResultWait;
        }
        m_jumpStage = 0;
        return StatesGoto(*this, kStateIdle);

    default: // hard landing
        if (!IsActivityFinished()) return kStateResultWait;
        m_jumpStage = 0;
        return StatesGoto(*this, kStateIdle);
    }
}

// --- Firing and reloading -------------------------------------------------------------------

int32_t PlayerCharacter::StateFire(int32_t& stage) {
    WeaponBase* firearm = GetRangedWeapon();
    const bool automatic = StatesAutomaticFire(*this);
    const bool single = !automatic;
    // A single shot is allowed in either case. Automatic fire needs both a free muzzle and energy:
    // with a wall in the way it is false, and without a wall it depends on HasWeaponEnergy.
    const bool fireAllowed = m_weaponBlockedByWall ? single : (single || HasWeaponEnergy());
    // Any of these ends firing through idle, which then makes the next choice. A friendly target
    // stops automatic fire only; a single shot already begun plays on.
    if (m_fallTime < 0.0f || m_wantJump || m_wantThrowGrenade || m_meleeMode || m_wantReload ||
        m_wantHarvest || m_isHitting || (m_aimingToFriendly && automatic) || !fireAllowed) {
        if (firearm != nullptr) firearm->SetFire(false);
        m_isFiring = false;
        return StatesGoto(*this, kStateIdle);
    }
    const bool moving = StatesMoving(*this);
    const StatesActivities& a = StatesActs();

    if (stage == 0) {
        // No turning on the spot while firing: the body faces the camera.
        m_rotDir = 0;
        m_desiredAimYaw = 0.0f;
        m_currentAimYaw = 0.0f;
        FaceDirection(m_cameraDir);
        // m_fireOnceDelay paces single shots. With the trigger held the player waits here in the
        // move or idle activity; once it is released the state ends.
        if (single && m_fireOnceDelay > 0.0f) {
            if (!m_wantFire) return StatesGoto(*this, kStateIdle);
            EnsureActivity(moving ? GetMoveActivity() : GetIdleActivity(), true, true);
            return kStateResultWait;
        }
        if (automatic) {
            StatesPlay(*this, moving ? a.runAimFireCycle : GetFireActivity(true), true);
            m_isFiring = true;
            if (firearm != nullptr) firearm->SetFire(true);
            return StateContinueAt(3);
        }
        StatesPlay(*this, moving ? a.runAimFire : GetFireActivity(false), false);
        // Must follow StatesPlay, since it takes the length of the shot just started. If the shot
        // is left early, what remains of the delay still holds the next one back.
        m_fireOnceDelay = GetTimeLeft();
        return StateContinueAt(moving ? 2 : 1);
    }

    if (stage == 1 || stage == 2) { // one single shot, standing or moving
        // Stage 1 belongs to standing and stage 2 to moving. A shot begun standing is given up
        // when the player starts to move, as `moving` is then true while the stage is 1; a switch
        // to automatic fire ends it too.
        if (!IsActivityFinished() && single && moving == (stage == 2)) return kStateResultWait;
        RestartWeaponLowerTimer();
        if (IsActivityFinished()) {
            m_fireOnceDelay = 0.0f;
            // An empty clip is refilled only after a completed shot. With a reload activity the
            // reload state does it; without one QuickReload does it on the spot.
            if (firearm != nullptr && firearm->m_ammoLeft <= 0 && CanReload()) {
                if (HasRunReloadActivity()) {
                    // StateReload leaves at once unless SelectState answers reload, so the request
                    // has to be set before the switch.
                    m_wantReload = true;
                    return StatesGoto(*this, kStateReload);
                }
                QuickReload();
            }
        }
        return StatesGoto(*this, kStateIdle);
    }

    // Automatic fire, while it is asked for and stays automatic.
    if (!m_wantFire || !automatic) {
        StopFiring();
        return StatesGoto(*this, kStateIdle);
    }
    if (firearm != nullptr && firearm->m_ammoLeft <= 0) {
        if (!CanReload()) {
            StopFiring();
            // With nothing left to load, the fire request is dropped as well. Otherwise idle could
            // choose firing again at once and come back here with the same empty clip.
            m_wantFire = false;
            return StatesGoto(*this, kStateIdle);
        }
        if (HasRunReloadActivity()) {
            StopFiring();
            m_wantReload = true;
            return StatesGoto(*this, kStateReload);
        }
        QuickReload();
    }
    // Automatic fire keeps one stage for standing and moving and only exchanges the activity, so
    // starting to move does not interrupt the burst.
    EnsureActivity(moving ? a.runAimFireCycle : GetFireActivity(true), true, true);
    return kStateResultWait;
}

int32_t PlayerCharacter::StateReload(int32_t& stage) {
    // Covers both a higher choice, such as a jump or a blow, and a request cleared from elsewhere.
    // Fire ranks below reload in SelectState, so it cannot interrupt here; it is looked at between
    // two rounds instead.
    if (SelectState() != kStateReload) return StatesEndReload(*this);
    if (stage == 0) return StatesStartReload(*this);
    // A change between standing and moving also ends the wait, and the ammunition is then added
    // before the activity has finished.
    if (!IsActivityFinished() && StatesMoving(*this) == (stage == 2)) return kStateResultWait;

    if (WeaponBase* firearm = GetRangedWeapon()) {
        const int32_t type = firearm->GetWeaponType();
        if (type == WeaponBase::kTypeNoAmmoPool) {
            firearm->AddAmmo(kStatesNoPoolReload);
        } else if (type >= 0 && type < kAmmoPools) {
            // The pool keeps what does not fit into the clip.
            int32_t& pool = m_ammo[type];
            // AddAmmo returns what did not fit. With 50 in the pool and room for 30, it returns 20
            // and the pool becomes 20. The clamp keeps the result from exceeding the old pool or
            // going below 0; the pool must not be negative itself, since std::clamp needs its low
            // bound not above the high one.
            pool = std::clamp(firearm->AddAmmo(pool), 0, pool);
        }
    }
    m_reloadDelay = 0.0f;
    // Reloading repeats, one activity per round, until nothing more can be loaded or the player
    // wants to fire.
    if (!CanReload() || m_wantFire) return StatesEndReload(*this);
    return StatesStartReload(*this);
}

// --- Grenades -------------------------------------------------------------------------------

int32_t PlayerCharacter::StateThrow(int32_t& stage) {
    if (stage == 0) {
        HandGrenade* grenade = SpawnHandGrenade();
        if (grenade == nullptr) {
            // The request must go when no grenade could be made, or idle would try the throw again
            // at once.
            m_wantThrowGrenade = false;
            return StatesGoto(*this, kStateIdle);
        }
        StatesHoldGrenade(*this, grenade, StatesActs().throwGrenade);
        return StateContinueAt(1);
    }
    // The throw's frame command lets the grenade go.
    if (!IsActivityFinished()) return kStateResultWait;
    return StatesEndThrow(*this);
}

int32_t PlayerCharacter::StateRoll(int32_t& stage) {
    if (stage == 0) {
        // Energy equal to the cost is enough: with 25 left and a cost of 25 the roll goes ahead
        // and leaves 0, while 24 refuses it. With `energizer` set the roll is free and this test
        // is skipped.
        if (!energizer && m_rollGrenadeEnergy > m_weaponEnergy) {
            m_wantThrowGrenade = false;
            return StatesGoto(*this, kStateIdle);
        }
        RollingGrenade* grenade = SpawnRollingGrenade();
        if (grenade == nullptr) {
            m_wantThrowGrenade = false;
            return StatesGoto(*this, kStateIdle);
        }
        // Paid only for a grenade that is there.
        if (!energizer) m_weaponEnergy -= m_rollGrenadeEnergy;
        StatesHoldGrenade(*this, grenade, StatesActs().roll);
        return StateContinueAt(1);
    }
    if (!IsActivityFinished()) {
        // Looked up again on each update, as the grenade may have left the hand or gone. While it
        // is held, its controller runs from 0 to 2 over the activity; a quarter of the way through
        // the value is 0.5.
        BaseGrenade* grenade = BaseGrenade::Cast(ai::EntityId::Get(m_grenade));
        if (grenade != nullptr && grenade->m_modelInstance != nullptr)
            grenade->m_modelInstance->SetControllerValue(0, 2.0f * GetCycle());
        return kStateResultWait;
    }
    return StatesEndThrow(*this);
}

// --- Melee ----------------------------------------------------------------------------------

int32_t PlayerCharacter::StateHit(int32_t& stage) {
    // Stage 0 picks the blow, stage 1 is a blow that ends the attack, and stages 2 to 6 are combo
    // hits 1 to 5. Each update first checks that melee is still the choice, so a fall, a jump or a
    // cleared m_isHitting ends the attack in mid-swing.
    const int32_t next = SelectState();
    if (next == kStateMeleeAttack2) {
        StopAllSwings();
        return StatesGoto(*this, kStateMeleeAttack2);
    }
    if (next != kStateMeleeAttack) return StatesEndAttack(*this);
    const StatesActivities& a = StatesActs();

    if (stage == 0) {
        // The blow is aimed at a live creature under the crosshair close by.
        BaseMonster* target = BaseMonster::Cast(ai::EntityId::Get(m_aimingEntity));
        if (StatesIsLive(target) &&
            (target->GetCenter() - GetWorldPosition()).Length() <= kStatesHitTargetReach) {
            // A blow at a living ally is refused with a sound, and the attack ends before any
            // swing is played.
            if (IsLivingAllyMonster(target)) {
                PlayAlliesAttackFailedSound();
                return StatesEndAttack(*this);
            }
            if (TryFatality(target)) {
                // Stored before the switch, because the finishing state finds its creature through
                // this id alone.
                m_fatalityTarget = target->m_id;
                StopAllSwings();
                return StatesGoto(*this, kStateMeleeAttack2);
            }
        }
        if (m_meleeHitKick) {
            StatesPlay(*this, a.attackKick, false);
            return StateContinueAt(1);
        }
        // The combo starts fresh: an earlier break no longer counts, and the time of the first hit
        // is set again only when that hit has ended.
        m_breakCombo = false;
        m_lastTimeOfFirstAttack = 0.0f;
        const int32_t hit = m_hitInCombo;
        // Guards the array index below, which is the hit minus one.
        if (hit < 1 || hit > 5) return kStateResultFailed;
        StatesPlay(*this, a.attackStep[hit - 1], false);
        return StateContinueAt(hit + 1);
    }

    if (!IsActivityFinished()) return kStateResultWait;
    if (stage == 1) return StatesEndAttack(*this); // the kick, or the last hit after a full combo

    const int32_t done = stage - 1;
    if (done == 1) m_lastTimeOfFirstAttack = GetGameTimer().GetGameTime();
    // m_hitInCombo now holds the hit requested next. After hit 2 (stage 3) a request for 3 plays
    // attackStep[2] and goes on at stage 4. With no new request, or with a broken combo, the
    // attack ends.
    if (!m_breakCombo && StatesComboAllows(done, m_hitInCombo)) {
        const int32_t hit = m_hitInCombo;
        StatesPlay(*this, a.attackStep[hit - 1], false);
        // After the fifth hit the first plays once more and ends the attack.
        return StateContinueAt(done == 5 ? 1 : hit + 1);
    }
    return StatesEndAttack(*this);
}

int32_t PlayerCharacter::StateFatality(int32_t& stage) {
    // The finishing move does not consult SelectState, so it runs to its end whatever is
    // requested. The creature may vanish meanwhile, so it is looked up and checked on each update.
    BaseMonster* creature = BaseMonster::Cast(ai::EntityId::Get(m_fatalityTarget));
    if (stage == 0) {
        StartFatality();
        // HasFatality supplies the activity to play. Without a creature it is 0, and the last
        // stage then ends as soon as it sees activity 0.
        StatesPlay(*this, creature != nullptr ? creature->HasFatality() : 0, false);
        return StateContinueAt(1);
    }
    if (stage == 1) {
        // The meeting takes at most half a second of the activity.
        float left = 0.0f;
        if (m_sequence != nullptr && m_speedFactor > 0.0f) {
            // m_localTime is the played share of the activity. With a length of 2 seconds and a
            // share of 0.1, 0.5 - 0.2 leaves 0.3 seconds; at a share of 0.25 nothing is left and
            // the approach ends. Without a sequence or speed it is skipped.
            const float length = m_sequence->duration / m_speedFactor;
            left = std::min(length, kStatesFatalityApproach) - m_localTime * length;
        }
        if (left <= 0.0f) return StateContinueAt(2);
        if (creature != nullptr && !creature->IsRemoved()) {
            const Matrix4& world = creature->GetWorldTransform();
            const Vec3 meeting = world.TransformPoint(creature->GetFatalityDisp());
            TurnToDirection(world.GetRow(2), left); // the reverse of its facing
            const float delta = GetGameTimer().GetDelta();
            const Vec3 gap = meeting - GetWorldPosition();
            // Moves the share of the gap that this frame has of the time left: 0.02 of 0.1 seconds
            // covers a fifth. Gap and time are measured again each frame, so the player arrives on
            // time even if the meeting point moves. The last frame takes the whole rest.
            m_addDisplacement = m_addDisplacement + (left > delta ? gap * (delta / left) : gap);
        }
        return kStateResultWait;
    }
    if (m_currentActivity != 0 && m_sequence != nullptr && !IsActivityFinished()) return kStateResultWait;
    EndFatality();
    return StatesGoto(*this, kStateIdle);
}

// --- Block ----------------------------------------------------------------------------------

int32_t PlayerCharacter::StateBlock(int32_t& stage) {
    // Stage 1 is blocking while standing, stage 2 while moving. Any other choice lowers the block
    // first and then goes through idle.
    if (SelectState() != kStateBlock) {
        StopBlock();
        return StatesGoto(*this, kStateIdle);
    }
    const StatesActivities& a = StatesActs();
    const bool moving = StatesMoving(*this);
    if (stage == 0) {
        if (m_energy <= 0.0f) {
            // Without energy the request is dropped, as idle would otherwise choose the block
            // again at once. This handler tests the energy only on entry.
            m_wantBlocking = false;
            return StatesGoto(*this, kStateIdle);
        }
        StartBlock();
        StatesPlay(*this, moving ? a.walkBlock : a.standBlock, true);
        return StateContinueAt(moving ? 2 : 1);
    }
    if (stage == 1) {
        if (moving) {
            StatesPlay(*this, a.walkBlock, true);
            return StateContinueAt(2);
        }
        // Standing, the block has its own turning activities, chosen by m_rotDir, with the plain
        // stance for no turn.
        EnsureActivity(m_rotDir == 1   ? a.blockRotLeft
                       : m_rotDir == 2 ? a.blockRotRight
                                       : a.standBlock,
                       true, true);
        return kStateResultWait;
    }
    if (!moving) {
        StatesPlay(*this, a.standBlock, true);
        return StateContinueAt(1);
    }
    // A moving block faces the camera: it turns there during the blend into the activity and is
    // held there afterwards.
    const float transition = GetTransitionTimeLeft();
    if (transition > 0.0f)
        TurnToDirection(m_cameraDir, transition);
    else
        FaceDirection(m_cameraDir);
    return kStateResultWait;
}

// --- Harvest --------------------------------------------------------------------------------

int32_t PlayerCharacter::StateHarvest(int32_t& stage) {
    const StatesActivities& a = StatesActs();
    // Stages are 0 start, 1 approach, 2 wait for the puzzle, 3 the harvest itself and 4 leaving.
    // SelectState is not asked in any of them, so other requests wait until the harvest is over.
    switch (stage) {
    case 0:
        if (!StartHarvest()) return StatesEndHarvest(*this);
        StatesPlay(*this, a.harvestStart, false);
        return StateContinueAt(1);

    case 1: {
        ApproachHarvestTarget();
        if (!IsActivityFinished()) return kStateResultWait;
        StatesPlay(*this, a.harvestWait, true);
        Cocoon* cocoon = Cocoon::Cast(ai::EntityId::Get(m_harvestCocoon));
        // A dead or removed cocoon gets no puzzle event; the harvest goes straight to stage 3.
        if (!StatesIsLive(cocoon)) return StateContinueAt(3);
        m_stateTimer = CvarFloatOr("game_timeToHarvest", 0.7f);
        // Cleared before the event is posted, so an answer from an earlier harvest does not count
        // and one given in response to this event is not wiped.
        m_harvestPuzzleComplete = false;
        if (Kernel* kernel = GetKernel())
            kernel->Post(KernelEvent{kEventPlayerHarvestPuzzle, cocoon->m_id.value, cocoon->GetPuzzleType()});
        return StateContinueAt(2);
    }

    case 2: {
        if (m_harvestPuzzleComplete) return StateContinueAt(3);
        if (m_stateTimer > 0.0f) return kStateResultWait;
        Cocoon* cocoon = Cocoon::Cast(ai::EntityId::Get(m_harvestCocoon));
        // The time ran out without a completed puzzle. Puzzle type 0 goes on to the harvest
        // anyway; any other type, or a cocoon that has gone, leaves without it.
        if (cocoon == nullptr || cocoon->IsRemoved() || cocoon->GetPuzzleType() != 0)
            return StatesLeaveHarvest(*this);
        return StateContinueAt(3);
    }

    case 3:
        // Called on each update until m_harvestTime is used up, including the update on which the
        // stage ends.
        UpdateHarvest();
        if (m_harvestTime > 0.0f) return kStateResultWait;
        return StatesLeaveHarvest(*this);

    default:
        if (!IsActivityFinished()) return kStateResultWait;
        m_isHarvesting = false;
        return StatesEndHarvest(*this);
    }
}

// --- Picking up a weapon --------------------------------------------------------------------

int32_t PlayerCharacter::StatePickingUpWeapon(int32_t& stage) {
    if (stage == 0) {
        // The weapon changes hands at the start, before the leaving activity, so a model without
        // that activity still gets it and the state just ends sooner.
        FinishWeaponPickUp();
        const StatesActivities& a = StatesActs();
        const int32_t leave = StatesMoving(*this) ? a.runAimLeave : a.standAimLeave;
        if (!HasSequenceFor(leave)) return StatesEndPickUp(*this);
        StatesPlay(*this, leave, false);
        return StateContinueAt(1);
    }
    if (!IsActivityFinished()) return kStateResultWait;
    return StatesEndPickUp(*this);
}

// --- Thrown back by a blast -----------------------------------------------------------------

int32_t PlayerCharacter::StateCastedAway(int32_t& stage) {
    if (stage == 0) {
        const StatesActivities& a = StatesActs();
        const Vec3 u = m_castedAwayDir;
        const Matrix4& world = GetWorldTransform();
        // The throw's yaw in the player's own axes, degrees.
        const float yaw = std::atan2(Dot(u, world.GetRow(0)), -Dot(u, world.GetRow(2))) * kStatesRadToDeg;
        Vec3 facing = u;
        int32_t activity = a.castFront;
        if (std::fabs(yaw) < 45.0f) {
            activity = a.castFront;
        } else if (std::fabs(yaw) > 135.0f) {
            facing = -u;
            activity = a.castBack;
        } else if (yaw > 0.0f) {
            // A throw to the side turns the body at right angles to it, so the player keeps
            // roughly the facing it had. With unit axes a throw along (1, 0, 0) has yaw 90 and
            // gives the facing (0, 0, -1). Exactly 45 or 135 degrees counts as sideways.
            facing = Vec3{u.z, 0.0f, -u.x};
            activity = a.castLeft;
        } else {
            facing = Vec3{-u.z, 0.0f, u.x};
            activity = a.castRight;
        }
        FaceDirection(facing);
        StatesPlay(*this, activity, false);
        m_isCastedAway = true;
        return StateContinueAt(1);
    }
    // The fall takes over only in the second half of the activity, so the first half plays even
    // when the blast lifts the player off the ground.
    if (m_fallTime < 0.0f && GetCycle() > 0.5f) {
        m_isCastedAway = false;
        return StatesGoto(*this, kStateFall);
    }
    // The rest of the throw eases out over the activity's remaining time.
    const float left = GetTimeLeft();
    // The share of the remaining time that this frame takes. With no time left it is 1, so the
    // rest is paid out at once and nothing is divided by zero.
    const float d = left > 0.0f ? GetGameTimer().GetDelta() / left : 1.0f;
    if (d < 1.0f) {
        // A share d moves 2d - d*d of what is left: 0.1 moves 0.19 of it. The throw is fast at
        // first and slows down, and because each step is subtracted from the rest, the steps add
        // up to the whole displacement.
        const Vec3 step = m_castedAwayAddDisp * (2.0f * d - d * d);
        m_addDisplacement = m_addDisplacement + step;
        m_castedAwayAddDisp = m_castedAwayAddDisp - step;
    } else {
        m_addDisplacement = m_addDisplacement + m_castedAwayAddDisp;
        m_castedAwayAddDisp = Vec3{};
    }
    if (!IsActivityFinished()) return kStateResultWait;
    m_isCastedAway = false;
    return StatesGoto(*this, kStateIdle);
}

// --- Gestures -------------------------------------------------------------------------------

int32_t PlayerCharacter::StateThreat(int32_t& stage) {
    if (stage == 0) {
        StatesPlay(*this, StatesActs().threat, false);
        return StateContinueAt(1);
    }
    // From here on the gesture shares its wait with StateInfravision.
    return StatesGestureWait(*this);
}

int32_t PlayerCharacter::StateInfravision(int32_t& stage) {
    if (stage == 0) {
        const int32_t headlight = StatesActs().headlight;
        // Asking for the gesture while it already plays does not start it over.
        if (m_currentActivity == headlight) {
            // Already playing: it ends after the running cycle.
            m_cycled = false;
            m_queuedCycleFlag = false;
        } else {
            StatesPlay(*this, headlight, false);
        }
        return StateContinueAt(1);
    }
    return StatesGestureWait(*this);
}

// --- Swarm isolate --------------------------------------------------------------------------

int32_t PlayerCharacter::StateSwarmIsolate(int32_t& stage) {
    // Stage 1 is standing and stage 2 moving. SelectState is not asked, so jump, fire and other
    // requests wait until the isolation ends.
    const StatesActivities& a = StatesActs();
    const bool moving = StatesMoving(*this);
    if (stage == 0) {
        SetSwarmIsolate(true);
        m_stateTimer = m_timeToIsolateFromSwarm;
        StatesPlay(*this, moving ? a.swarmWalk : a.swarmStand, true);
        return StateContinueAt(moving ? 2 : 1);
    }
    // The isolation lasts m_timeToIsolateFromSwarm (the update counts the
    // state timer down).
    if (m_stateTimer <= 0.0f) EndSwarmIsolate();
    const bool falling = m_fallTime < 0.0f;
    // The state's only way out, so the weapons and the normal time factor are restored however the
    // isolation ended. A fall ends it early and goes straight to the fall state.
    if (!m_doSwarmIsolate || falling) {
        EndSwarmIsolate();
        ShowWeapons(false);
        GetGameTimer().SetTimeFactor(1.0f);
        return StatesGoto(*this, falling ? kStateFall : kStateIdle);
    }
    if (stage == 1 && moving) {
        StatesPlay(*this, a.swarmWalk, true);
        return StateContinueAt(2);
    }
    if (stage == 2 && !moving) {
        StatesPlay(*this, a.swarmStand, true);
        return StateContinueAt(1);
    }
    return kStateResultWait;
}

} // namespace kyv::game
