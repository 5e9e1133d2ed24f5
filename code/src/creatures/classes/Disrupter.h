#pragma once
// Disrupter: a fixed plasma gun on the creature base. It never moves: on
// guard it turns its barrel (pose parameters "AimYaw", at turning_speed, and
// "AimPitch", at once) toward an enemy, waits found_enemy_timeout seconds
// once the enemy is in its sights (0.8 .. attack_dist away, within 55
// degrees of yaw and 40 of pitch), then loops its FIRE animation, whose
// "ai_attack2" frame commands each launch one "DisrupterProjectile" bolt
// from the bone "Fire_01"; it stops lost_enemy_timeout seconds after the
// enemy left its sights. Main thread only.
//
// It stands on the plain body of its definition (FixedGunPhysics.h) and is
// switched on and off only by BaseMonster's activation; its ChangeState
// refuses every request, it hears nothing and is never cast away. The
// *target in sights* flag is the perception byte's first class attack bit
// (kPerceptCanAttack). The bone "Fire_01" is found by name at each shot.
#include <cstdint>

#include "creatures/monsters/BaseMonster.h"

namespace kyv::game {

// The data description of the Disrupter, chained to BaseMonster's.
extern const ai::DataDescHeader g_disrupterDataDesc;

class Disrupter : public BaseMonster {
public:
    static constexpr int32_t kCharacterKind = 4;
    static constexpr uint8_t kPerceptTargetInSights = kPerceptCanAttack;

    // Definition defaults.
    static constexpr float kDefaultTurningSpeed = 50.0f;
    static constexpr float kDefaultShotDispersion = 0.0f; // degrees
    static constexpr float kDefaultFoundEnemyTimeout = 1.0f;
    static constexpr float kDefaultLostEnemyTimeout = 1.0f;

    // The sights: nearest distance, yaw and pitch windows (degrees), and the
    // barrel's yaw limit.
    static constexpr float kMinDistance = 0.8f;
    static constexpr float kSightsYaw = 55.0f;
    static constexpr float kBarrelYaw = 65.0f;
    static constexpr float kSightsPitch = 40.0f;
    // A bolt flies at the enemy when the barrel's horizontal heading is
    // within this cosine of the way to it (about 18 degrees).
    static constexpr float kAimAtEnemyCos = 0.95f;
    // lowViolence: the destroyed gun's wait and fade, seconds.
    static constexpr float kFadeDelay = 0.5f;
    static constexpr float kFadeTime = 0.5f;

    static constexpr const char* kBoltDef = "DisrupterProjectile";
    static constexpr const char* kFireBone = "Fire_01";

    static ClassInfo& ClassRecord();
    static Disrupter* Cast(kyvUnk* object);

    // BaseMonster's construction.
    Disrupter();
    ~Disrupter() override;

    // --- Operations of the bases, in slot order ------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // BaseMonster's spawn, then turning_speed, shot_dispersion (degrees,
    // kept as radians), found_enemy_timeout and lost_enemy_timeout (an absent
    // key or one that is not a finite number keeps the default); last, a
    // capsule BaseMonster's spawn made is replaced by the definition's body.
    void Spawn(const ScriptDict& def) override;
    // The gibs and the bolt's definition.
    void Precache() override;
    // FixedGunInitPhysics.
    bool InitPhysics() override;
    // BaseEntity's own.
    void ReleasePhysics() override;
    void OnPhysicsMoved(PhysicsObject* body) override;
    void SetPhysicsTransform(const Matrix4& matrix) override;
    bool SavePhysicsState(BinaryBuffer& image) override;
    bool RestorePhysicsState(BinaryBuffer& image) override;
    // "ai_attack2" fires one bolt; every other command is BaseMonster's.
    void HandleFrameCommand(const SequenceFrameCommand& command, float seconds) override;
    // 4.
    int32_t GetCharacterKind() const override;
    // FixedGunSetCollisionEnabled.
    void SetCollisionEnabled(bool on) override;
    // Nothing.
    void UpdateCorpse() override;
    // Only the hit boxes follow their bones.
    void Move(const Vec3& displacement, float dt) override;
    // "AimYaw" toward m_idealYaw at m_turningSpeed; "AimPitch" takes
    // m_idealPitch.
    void ThinkExtras() override;
    // Nothing: the gun is never cast away.
    void OnCastAway(const ai::DamageInfo& damage) override;
    // Gibs and removed; with lowViolence the gun stops colliding, goes
    // inactive and fades away (0.5 s, 0.5 s).
    void Die(const ai::DamageInfo& damage) override;
    // False; nothing changes.
    bool ChangeState(int32_t state, bool force) override;
    // The *target in sights* flag and the ideal barrel angles.
    void UpdateAttackReady() override;
    // 0: the gun hears nothing.
    int32_t GetHeardStimulusMask() const override;

    // One bolt from "Fire_01" along the barrel, or straight at the enemy's
    // centre when the barrel's heading is within kAimAtEnemyCos of it, turned
    // within m_shotDispersion.
    void Fire();
    bool IsTargetInSights() const { return (m_perceptionFlags & kPerceptTargetInSights) != 0; }

    // --- States ---------------------------------------------------------------------
    // STATE_IDLE: waiting, aiming, firing, cooling.
    int32_t StateGuard(int32_t& stage);

    // --- The record (saved through the data description) -----------------------------
    float m_idealYaw = 0.0f;
    float m_idealPitch = 0.0f;
    float m_turningSpeed = kDefaultTurningSpeed;
    float m_shotDispersion = kDefaultShotDispersion;
    float m_timeoutFoundEnemy = kDefaultFoundEnemyTimeout;
    float m_timeoutLostEnemy = kDefaultLostEnemyTimeout;
};

// Fills the class table's "Disrupter" row; false when it could not.
bool InstallDisrupterClass();

} // namespace kyv::game
