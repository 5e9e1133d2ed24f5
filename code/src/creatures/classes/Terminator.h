#pragma once
// Terminator: a heavy creature that carries a chain gun. It looks for a
// position with a line of fire, spins the gun up and fires, clubs with the
// gun at close range, and is not killed by ordinary damage: a blow that
// would kill it leaves it on one knee with 1 health point, from where it
// stands up again after a while unless the player finishes it with a
// fatality or an explosion kills it. It dissolves instead of leaving a
// corpse. Main thread only.
//
// Terminator.cpp holds the class: its data description, spawn, the gun
// (spawn, binding, fire control, aim), the frame commands, the damage rule
// and the replaced operations of BaseMonster; TerminatorStates.cpp the
// state choice and the six states of its own.
//
// The gun is a WeaponChainGun bound to the Terminator's bone named by the
// gun's bind_bone; every use resolves m_rangedWeapon first and does nothing
// when it names no chain gun (a save image may name anything).
#include <cstdint>

#include "core/Math.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/weapons/MeleeHitQuery.h"
#include "world/entity/EntityId.h"

namespace kyv::game {

class WeaponChainGun;

// The data description of the Terminator, chained to BaseMonster's.
extern const ai::DataDescHeader g_terminatorDataDesc;

class Terminator : public BaseMonster {
public:
    static constexpr int32_t kCharacterKind = 4;
    // The fatality activity TERMINATOR_FATALITY.
    static constexpr int32_t kFatalityActivity = 186;
    static constexpr int32_t kHullType = 4; // LARGE_HULL
    static constexpr float kDefaultDamage = 100.0f;
    static constexpr float kDefaultPainTime = 4.0f;
    // The blow's box reaches this far below the gun's own box (along z).
    static constexpr float kBlowBoxReach = 0.5f;
    // A spin-up that does not turn into firing stops after 3 + 2 x
    // Rand() / 32767 seconds.
    static constexpr float kSpinUpMinTime = 3.0f;
    static constexpr float kSpinUpRandomTime = 2.0f;
    // The aim: degrees a second, the pose limits, the widest pitch the gun
    // fires at the enemy, and how far ahead it fires otherwise.
    static constexpr float kAimSpeed = 60.0f;
    static constexpr float kAimLimit = 45.0f;
    static constexpr float kAimFirePitch = 30.0f;
    static constexpr float kAimAheadDistance = 1000.0f;
    // The fatality: the player within this yaw and height.
    static constexpr float kFatalityMaxYaw = 60.0f;
    static constexpr float kFatalityMaxHeight = 0.4f;
    // The dissolve: effect flag and its mask, the first fade value, seconds.
    static constexpr uint32_t kDissolveEffect = 0x1000000u;
    static constexpr uint32_t kDissolveEffectMask = 0x3000000u;
    static constexpr uint32_t kDissolveController = 1;
    static constexpr float kDissolveStart = -0.1f;
    static constexpr float kDissolveSeconds = 1.0f;

    static ClassInfo& ClassRecord();
    static Terminator* Cast(kyvUnk* object);

    // BaseMonster's construction, then LARGE_HULL, the glow fade on death and
    // the blow owned by the Terminator with the default damage.
    Terminator();
    ~Terminator() override;

    // --- Operations of the bases, in slot order ------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // BaseMonster's spawn (which spawns the gun), then damage (100, the
    // blow's) and pain_time (4, seconds on one knee); a value that is not a
    // finite number keeps the default.
    void Spawn(const ScriptDict& def) override;
    // Alive: BaseMonster's. Dead: only the animation and the state thread,
    // so that the dissolve plays without the creature's corpse handling.
    void Update() override;
    // BaseMonster's, then 31 starts the blow at the gun (life 1; nothing
    // without the gun) and 32 ends it.
    void HandleFrameCommand(const SequenceFrameCommand& command, float seconds) override;
    // 4.
    int32_t GetCharacterKind() const override;
    // The character's hit box scale; then a hit that would leave less than 1
    // health point leaves exactly 1 and the Terminator kneels (m_pain),
    // unless it already kneels and the hit is an explosion or an
    // always-gibbing explosive bullet.
    void ApplyHitBoxDamageScale(ai::DamageInfo& damage) override;
    // Only while kneeling and alive, with the player within 60 degrees of
    // the heading and 0.4 in height. False for null.
    bool CanDoFatality(ai::BaseEntity* player) const override;
    // 186 (TERMINATOR_FATALITY).
    int32_t HasFatality() const override;
    // Forced STATE_CONVULSION, TERMINATOR_FATALITY once, held (m_flags bit 7).
    void StartFatality(ai::BaseEntity* player) override;
    // Killed by the player (its health, DMG_GENERIC | DMG_NEVERGIB), which
    // dissolves it while held; "OnHarvested" fired for the player, the
    // harvestable mark and the hold cleared.
    void FinishFatality(ai::BaseEntity* player) override;
    // Kneeling in STATE_PAIN.
    bool IsStunned() const override;
    // BaseMonster's, the gun's firing update, and the spin-up's timeout.
    void Think() override;
    // The blow stepped to the gun (DMG_CLUB | DMG_CAST_TARGET_AWAY, x1).
    void PostThink() override;
    // The chain gun from the definition's ranged_weapon; without one, or
    // when it is no chain gun, "'%s': Can't spawn weapon" (ERROR).
    void OnSpawned() override;
    // Deactivated: the gun stops and hides; activated: it shows again.
    void OnActiveChanged(bool deactivated) override;
    // The aim poses AimPitch and AimYaw and the gun's aiming point.
    void ThinkExtras() override;
    // Gibbed and removed unless a fatality holds it or lowViolence is on;
    // then death_sound and a forced STATE_DISSOLVE.
    void Die(const ai::DamageInfo& damage) override;
    // True.
    bool CanGib(const ai::DamageInfo& damage, int32_t flag) const override;
    // BaseMonster's; when it took the state, fire stops and the blow ends.
    bool ChangeState(int32_t state, bool force) override;
    // STATE_PAIN while kneeling; otherwise BaseMonster's answer.
    int32_t GetIdleState() const override;
    int32_t SelectState() override;
    // Ready to shoot: enemy seen and faced. Can attack: nearer than
    // m_distToAttack (horizontally) and in sight.
    void UpdateAttackReady() override;

    // --- The gun ----------------------------------------------------------------
    // m_rangedWeapon resolved as a chain gun, null otherwise.
    WeaponChainGun* GetChainGun() const;
    // Each acts only with a gun. Spin up: the gun warms up, m_isFiring
    // cleared, the spin-up timeout drawn when none runs. Fire: the gun's
    // trigger held. Stop: the gun stops. Fire and stop set m_isFiring and
    // end the timeout.
    void StartWarmUp();
    void StartFire();
    void StopFire();

    // --- Choices the states make -------------------------------------------------
    // ATTACK_ROT_BACK_LEFT / _RIGHT beyond 90 degrees to the enemy, else
    // ATTACK_ROT_LEFT / _RIGHT, by the side of the enemy.
    int32_t GetAttackTurnActivity() const;
    // A side step with a line of fire on the enemy's last known position,
    // else a node 4..m_distToAware from which it sees it; the goal set.
    // False (no goal set) without an enemy or a position.
    bool FindFiringPosition();
    // An enemy, no new one this think, not already aimed at it (ready to
    // shoot within 10 degrees), not in blow reach and not kneeling.
    bool IsEngaged() const;

    // --- States (TerminatorStates.cpp) ----------------------------------------------
    int32_t StateApproaching(int32_t& stage);
    int32_t StateEstablishLOS(int32_t& stage);
    int32_t StateRangeAttack(int32_t& stage);
    int32_t StateMeleeAttack(int32_t& stage);
    int32_t StateKneelDown(int32_t& stage);
    int32_t StateDissolve(int32_t& stage);

    // --- The record (saved through the data description, none keyed) ------------
    ai::EntityId m_rangedWeapon;
    MeleeHitQuery m_meleeAttack;
    bool m_isFiring = false;
    bool m_pain = false;
    float m_painTime = kDefaultPainTime;
    float m_prepareFireTimeout = 0.0f;

private:
    // Leaves the running state for another: best sound unlocked, squad slot
    // back, thread cleared, the state requested at once; the request's
    // answer.
    int32_t LeaveFor(int32_t state);
    // The same, but the new state starts on the next update (answer 3).
    int32_t LeaveForNextUpdate(int32_t state);
    // A goal of kind 0.
    void StopMoving();
    // The turn activity toward the enemy, looped.
    void TurnTowardEnemy();
    // The dissolve's render mode and fade value on the Terminator's and the
    // gun's model instances.
    void SetDissolveValue(float value, bool start);
};

// Fills the class table's "Terminator" row; false when it could not.
bool InstallTerminatorClass();

} // namespace kyv::game
