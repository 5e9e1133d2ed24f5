#pragma once
// SentryGun: a stationary automatic gun on the creature base (perception,
// relationships, damage and scripting are BaseMonster's). It swivels its
// turret (pose parameters "AimYaw" and "AimPitch") toward an enemy within
// attack_dist and a window of -45..45 degrees of yaw and -12..25 of pitch,
// fires hitscan bullets from the bone "joint7" once the enemy has been in
// that window for found_enemy_timeout seconds, and shows its mood with a
// looping effect on the bone "joint8": a slow ping while it searches, an
// alarm while it tracks. The inputs ActivateGun, DeactivateGun, ToggleGun
// and the player's use switch it on and off through its opening and closing
// states. Main thread only.
//
// The gun stands on the plain body of its definition (FixedGunPhysics.h),
// never on a character capsule. Its own ChangeState refuses every request:
// BaseMonster's script inputs do not move it, only its inputs and use do,
// which clear and queue the state thread themselves.
//
// The muzzle flash and the mood light are effect entities bound to the
// bones, made at spawn (not written to the level's scene file); the gun
// keeps their ids, which resolve at each use (an id that names no effect
// entity counts as none). The bones are found by name at each use, so
// nothing from a save image indexes the skeleton. The muzzle light and the
// impact history are not saved.
#include <cstdint>

#include "core/Math.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/weapons/BulletFiring.h"
#include "creatures/weapons/WeaponBase.h"
#include "world/entity/EntityId.h"

namespace kyv::ai {
class EffectEntity;
}

namespace kyv::game {

// The data description of the SentryGun, chained to BaseMonster's.
extern const ai::DataDescHeader g_sentryGunDataDesc;

class SentryGun : public BaseMonster {
public:
    static constexpr int32_t kCharacterKind = 16;
    // GetUseableType while switched on and off.
    static constexpr int32_t kUseableOn = 6;
    static constexpr int32_t kUseableOff = 5;

    // Mood effects (m_curActivityEffect).
    static constexpr int32_t kEffectNone = 0;
    static constexpr int32_t kEffectPing = 1;
    static constexpr int32_t kEffectAlarm = 2;

    // Definition defaults.
    static constexpr float kDefaultTurningSpeed = 50.0f;
    static constexpr float kDefaultFireRate = 120.0f;
    static constexpr float kMinFireRate = 1.0f;
    static constexpr float kMaxFireRate = 600.0f;
    static constexpr float kDefaultFireRange = 35.0f;
    static constexpr float kDefaultFoundEnemyTimeout = 1.0f;
    static constexpr float kDefaultLostEnemyTimeout = 1.0f;
    static constexpr float kDefaultShotDispersion = 0.1f; // degrees
    static constexpr float kDefaultShellSpeed = 800.0f;
    static constexpr float kDefaultShellMass = 0.03f;
    static constexpr float kDefaultShellDamage = 1.0f;

    // The turret's window: yaw and pitch limits in degrees.
    static constexpr float kMaxYaw = 45.0f;
    static constexpr float kMinPitch = -12.0f;
    static constexpr float kMaxPitch = 25.0f;
    // The next ping after an alarm frame, and the ping period (1 s plus up
    // to 0.2 s).
    static constexpr float kPingAfterAlarm = 1.5f;
    static constexpr float kPingPeriod = 1.0f;
    // The muzzle light stands this far above the muzzle.
    static constexpr float kMuzzleLightRise = 0.1f;

    // Sound emitter cue keys: the shooting loop and its tail; the opening
    // and closing sounds.
    static constexpr int32_t kLoopSoundKey = 1;
    static constexpr int32_t kTailSoundKey = 3;
    static constexpr int32_t kSwitchSoundKey = 0;

    static constexpr const char* kMuzzleBone = "joint7";
    static constexpr const char* kMoodBone = "joint8";

    static ClassInfo& ClassRecord();
    static SentryGun* Cast(kyvUnk* object);

    // BaseMonster's construction, then the usable flag, m_distToFeel 0 and
    // the muzzle light (inner radius 2.5..3.5, outer 6).
    SentryGun();
    // The muzzle light removed, then BaseMonster's.
    ~SentryGun() override;

    // --- Operations of the bases, in slot order ------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // BaseMonster's spawn, the keys in their order (fire_rate held within
    // 1..600, shot_dispersion from degrees to radians; absent or not finite
    // keeps the default), the muzzle flash effect on "joint7" when
    // shoot_effect names one (set, not started), the mood light on "joint8";
    // then STATE_ACTIVE queued on a cleared thread and IDLE played. Last, a
    // capsule BaseMonster's spawn made is replaced by the definition's body
    // (FixedGunReplaceCharacterBody).
    void Spawn(const ScriptDict& def) override;
    // BaseEntity's load; with start_turned_off the gun is switched off, holds
    // the last frame of a CLOSE sequence and waits in STATE_INACTIVE.
    bool Load(const xml::Node& node) override;
    // Toggles the gun; false.
    bool Use(ai::BaseEntity* activator, ai::BaseEntity* caller, int32_t value) override;
    // 6 while switched on, else 5.
    int32_t GetUseableType() const override;
    // FixedGunInitPhysics.
    bool InitPhysics() override;
    // BaseEntity's own.
    void ReleasePhysics() override;
    void OnPhysicsMoved(PhysicsObject* body) override;
    void SetPhysicsTransform(const Matrix4& matrix) override;
    bool SavePhysicsState(BinaryBuffer& image) override;
    bool RestorePhysicsState(BinaryBuffer& image) override;
    // 16.
    int32_t GetCharacterKind() const override;
    // FixedGunSetCollisionEnabled.
    void SetCollisionEnabled(bool on) override;
    // Both effect entities hidden (deactivated) or shown.
    void OnActiveChanged(bool deactivated) override;
    // Nothing: the gun is never cast away.
    void OnCastAway(const ai::DamageInfo& damage) override;
    // death_sound at the gun's position, the gibs, removed.
    void Die(const ai::DamageInfo& damage) override;
    // BaseMonster's, then the muzzle light removed.
    void OnDeath(ai::BaseEntity* attacker) override;
    // False; nothing changes.
    bool ChangeState(int32_t state, bool force) override;
    // BaseMonster's, only while the gun is switched on.
    void UpdatePerception() override;
    // 0: the gun hears nothing.
    int32_t GetHeardStimulusMask() const override;

    // --- Inputs ----------------------------------------------------------------------
    void ActionActivateGun(ai::InputData& data);
    void ActionDeactivateGun(ai::InputData& data);
    void ActionToggleGun(ai::InputData& data);

    // --- The gun ----------------------------------------------------------------------
    // On: switched on and STATE_ACTIVATE; off: switched off and
    // STATE_DEACTIVATE (a cleared thread, the state queued).
    void SwitchGun(bool on);
    // The target's angles in the gun's frame, the ideal turret angles and
    // whether the enemy is within the window (see the .cpp).
    void UpdateAim();
    // Turns the turret toward the ideal angles at m_turningSpeed; true when
    // it is on target. m_curDir becomes the barrel's forward axis.
    bool TurnTurret();
    // Plays FIRE and shoots one bullet when the fire interval allows.
    void Fire();
    // The loop and tail sounds, the muzzle flash effect and light.
    void UpdateShootEffects();
    // The mood effect (kEffectPing or kEffectAlarm).
    void SetActivityEffect(int32_t effect);
    // The ping sound every 1..1.2 s.
    void UpdatePing();
    // The effect entities, null when their ids name none.
    ai::EffectEntity* GetShootEffect() const;
    ai::EffectEntity* GetActivityEffect() const;
    // The seconds between two shots: 60 / m_fireRate, the rate held within
    // 1..600 (a rate that is not a number counts as the default).
    float GetShotInterval() const;

    // --- States ---------------------------------------------------------------------
    int32_t StateInactive(int32_t& stage);   // 12
    int32_t StateGuard(int32_t& stage);      // 13, STATE_ACTIVE
    int32_t StateDeactivate(int32_t& stage); // 14
    int32_t StateActivate(int32_t& stage);   // 15

    // --- The record (saved through the data description) -----------------------------
    ai::EntityId m_shootEffect;
    ai::EntityId m_activityEffect;
    int32_t m_curActivityEffect = kEffectNone;
    bool m_startTurnedOff = false;
    bool m_gunActive = true;
    bool m_shooting = false;
    bool m_playTailSound = false;
    bool m_targetVisible = false;
    float m_idealYaw = 0.0f;
    float m_idealPitch = 0.0f;
    float m_curYaw = 0.0f;
    float m_curPitch = 0.0f;
    Vec3 m_curDir;
    float m_turningSpeed = kDefaultTurningSpeed;
    float m_fireRate = kDefaultFireRate;
    float m_shotDispersion = kDefaultShotDispersion * 0.017453292f;
    float m_fireRange = kDefaultFireRange;
    float m_timeoutFoundEnemy = kDefaultFoundEnemyTimeout;
    float m_timeoutLostEnemy = kDefaultLostEnemyTimeout;
    float m_timeoutBeforeShoot = 0.0f;
    float m_nextTimeToShoot = 0.0f;
    float m_lastTimeSeenEnemy = -10.0f;
    float m_nextPingTime = 0.0f;
    float m_shellSpeed = kDefaultShellSpeed;
    float m_shellMass = kDefaultShellMass;
    float m_shellDamage = kDefaultShellDamage;

    // Not saved.
    MuzzleFlashLight m_muzzleLight;
    ImpactHistory m_impactHistory;
};

// Fills the class table's "SentryGun" row; false when it could not.
bool InstallSentryGunClass();

} // namespace kyv::game
