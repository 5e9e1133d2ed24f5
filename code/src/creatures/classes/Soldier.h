#pragma once
// Soldier: the human soldier creature. A BaseMonster that carries a firearm
// bound to its hand, fires in timed bursts whose accuracy grows with the
// burst, strikes with the weapon's butt at close range, takes cover, throws
// hand grenades (straight or lobbed over an apex), says its squad's lines
// under the shared speech timeouts, may hold its position or patrol around
// its spawn point, and stands its feet on the ground with a two-bone leg IK
// (ik_leg).
//
// Soldier.cpp holds the class, its data, spawn, weapon, aim, attack
// readiness and damage and death hooks; SoldierStates.cpp the state choice
// and the 21 states; SoldierGrenades.cpp the grenade checks and the release;
// SoldierSpeech.cpp the squad lines; SoldierLegIK.h/.cpp the leg IK record.
//
// The aiming origin (aim direction, line-of-fire trace) is the weapon's
// fire bone, the soldier's eye without one; the toss origin and the
// grenade's release point are the hand bone (grenade_bone). Main thread
// only.
#include <cstdint>

#include "core/Math.h"
#include "creatures/classes/SoldierLegIK.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/weapons/MeleeHitQuery.h"
#include "world/entity/EntityId.h"

namespace kyv {
class BinaryBuffer;
class Cvar;
} // namespace kyv

namespace kyv::game {

class WeaponBase;

class Soldier : public BaseMonster {
public:
    static constexpr int32_t kCharacterKind = 8;
    static constexpr float kTurnSpeed = 180.0f;
    static constexpr float kDistToAttack = 0.7f;
    static constexpr float kDistToFeel = 3.0f;
    // The squad slot of a grenade throw and of a sound's investigation.
    static constexpr int32_t kGrenadeSlot = 4;
    static constexpr int32_t kInvestigateSlot = 5;
    // The grenade's stimulus slot key (its danger stimulus).
    static constexpr int32_t kGrenadeStimulusKey = 7;

    static ClassInfo& ClassRecord();
    static Soldier* Cast(kyvUnk* object);

    Soldier();
    ~Soldier() override;

    // --- Operations of the bases ------------------------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    void Spawn(const ScriptDict& def) override;
    void Update() override;
    bool PostLoad() override;
    // BaseMonster's restore; a voice outside 0..1 becomes voice 0.
    bool RestoreState(BinaryBuffer& image) override;
    void SetRenderModel(RenderModel* model) override;
    void TakeDamage(const ai::DamageInfo& damage) override;
    void OnKilledEntity(ai::BaseEntity* victim, const ai::DamageInfo& damage) override;
    void HandleFrameCommand(const SequenceFrameCommand& command, float seconds) override;
    int32_t GetCharacterKind() const override;
    void ApplyHitBoxDamageScale(ai::DamageInfo& damage) override;
    void OnSquadMemberDied(BaseMonster* member) override;
    int32_t HasFatality() const override;
    void StartFatality(ai::BaseEntity* player) override;
    void FinishFatality(ai::BaseEntity* player) override;
    float GetAccuracy(int32_t burstLength) const override;
    void Think() override;
    void OnSpawned() override;
    void OnActiveChanged(bool deactivated) override;
    void ThinkExtras() override;
    void OnEnemyChanged() override;
    void OnPain() override;
    bool Gib(const ai::DamageInfo& damage) override;
    void Die(const ai::DamageInfo& damage) override;
    bool CanGib(const ai::DamageInfo& damage, int32_t flag) const override;
    bool ChangeState(int32_t state, bool force) override;
    int32_t SelectState() override;
    ai::BaseEntity* ChooseBetterEnemy(ai::BaseEntity* best, ai::BaseEntity* candidate) override;
    void UpdateAttackReady() override;
    int32_t GetHeardStimulusMask() const override;
    int32_t GetStimulusPriority(const ai::AiStimulus& stimulus) const override;
    int32_t TranslateActivity(int32_t activity) const override;
    float GetTurnSpeed() const override;

    // Input "ForceGrenade" (a target name).
    void ActionForceGrenade(ai::InputData& data);

    // --- Weapon (Soldier.cpp) ---------------------------------------------------
    // m_rangedWeapon resolved, null without one.
    WeaponBase* GetWeapon() const;
    // The helpers the states use; each answers false without a weapon.
    bool IsClipEmpty() const;
    bool IsClipLow() const;
    bool RefillClip();
    // Only with an automatic weapon: the trigger pulled and the combat line.
    bool StartFiring();
    bool StopFiring();
    // Where the aim and the line-of-fire trace start: the weapon's fire bone,
    // the eye without one.
    Vec3 GetAimOrigin();
    // Unbinds the weapon and drops it with the record's impulse (auto-fade
    // 40 s); nothing without a weapon.
    void DropWeapon(const ai::DamageInfo& damage);
    // The aim controllers' current pitch and yaw (degrees), for the tests.
    float m_aimPitch = 0.0f;
    float m_aimYaw = 0.0f;

    // --- Grenades (SoldierGrenades.cpp) -----------------------------------------
    // The grenade check of the state choice.
    bool CanThrowGrenade(bool useRememberedPosition);
    // The toss check: on success m_vecTossVelocity holds the launch velocity.
    bool CheckToss(const Vec3& target);
    bool ComputeThrowVelocity(const Vec3& origin, const Vec3& target);
    bool ComputeTossVelocity(const Vec3& origin, const Vec3& target);
    bool IsTossPathClear(const Vec3& apex, const Vec3& origin, const Vec3& target);
    // The release at the frame command "ai_attack3".
    void ThrowGrenade();
    // The hand bone's world position (grenade_bone), the eye without it.
    Vec3 GetTossOrigin();

    // --- Speech (SoldierSpeech.cpp) ---------------------------------------------
    // One operation a line; each says its line when its conditions hold and
    // answers whether it was said.
    bool SayCombat();
    bool SayEnemyKilled();
    bool SayLostEnemy();
    bool SayPain();
    bool SayDeath();
    bool SayIncomingGrenade();
    bool SayExplosiveDanger();
    bool SaySuspiciousSound(const Vec3& stimulusPosition);
    bool SayThrowGrenade();
    bool SayReload();
    bool SayLeftAlone();
    bool SayManDownGroup();
    bool SayNewEnemy();

    // --- States (SoldierStates.cpp) ---------------------------------------------
    int32_t StateIdle(int32_t& stage);
    int32_t StatePatrol(int32_t& stage);
    int32_t StateRangeAttack(int32_t& stage);
    int32_t StateEvade(int32_t& stage);
    int32_t StateMeleeAttack(int32_t& stage);
    int32_t StateStandAimFire(int32_t& stage);
    int32_t StateApproaching(int32_t& stage);
    int32_t StateTakeCover(int32_t& stage);
    int32_t StateTakeCoverShooting(int32_t& stage);
    int32_t StateTakeCoverFromDamage(int32_t& stage);
    int32_t StateTakeCoverFromBestSound(int32_t& stage);
    int32_t StateWaitInCover(int32_t& stage);
    int32_t StateEstablishLOS(int32_t& stage);
    int32_t StatePressAttack(int32_t& stage);
    int32_t StateReturnToIdle(int32_t& stage);
    int32_t StateRoam(int32_t& stage);
    int32_t StateRetreat(int32_t& stage);
    int32_t StateThrowGrenade(int32_t& stage);
    int32_t StateHideAndReload(int32_t& stage);
    int32_t StateReload(int32_t& stage);
    int32_t StateForceGrenade(int32_t& stage);

    // --- The record (saved through the data description) -------------------------
    ai::EntityId m_rangedWeapon;
    bool m_atomaticWeapon = true;
    MeleeHitQuery m_melee;
    bool m_doPatrol = false;
    bool m_holdPosition = false;
    int32_t m_numGrenades = 1;
    Vec3 m_spawnOrigin;
    float m_maxAimYaw = 45.0f;
    Vec3 m_curAimingDir;
    Vec3 m_curAimingPoint;
    bool m_weaponBlockedByFriend = false;
    bool m_weaponBlockedByStatic = false;
    float m_timeLastHaveEnemy = -3.4028235e38f;
    int32_t m_stepsToEvade = 1;
    int32_t m_voicePackIdx = 0;
    bool m_needToAnounceTeammateDeath = false;
    float m_lastTimeTeammateDied = 0.0f;
    float m_minFireTimeout = 1.0f;
    float m_maxFireTimeout = 2.5f;
    float m_minNoFireTimeout = 0.5f;
    float m_maxNoFireTimeout = 1.0f;
    float m_minAccuracy = 0.5f;
    float m_maxAccuracy = 2.0f;
    int32_t m_maxAccuracyShot = 15;
    float m_grenadeCheckTimer = 0.0f;
    Vec3 m_vecTossVelocity;
    ai::EntityId m_forceGrenadeTarget;
    ai::EntityId m_lastDamageSource;
    SoldierLegIK m_legIK;
};

// npc_dbgGrenade: soldiers throw without using grenades up and draw their
// toss checks.
Cvar& NpcDebugGrenadeCvar();

// Fills the class table's "Soldier" row.
bool InstallSoldierClass();

} // namespace kyv::game
