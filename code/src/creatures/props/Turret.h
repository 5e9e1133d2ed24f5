#pragma once
// Turret: a mounted gun a level places and the on-foot player can take over.
// While a user holds it, it fires shells from up to four barrels (the model's
// bones "Fire01".."Fire04", found in that order up to the first missing one)
// in turn along a hit-scan ray: each shot is dispersed, pushes and damages
// what it hits (not an ally), plays the hit material's impact_type effect,
// draws a tracer, starts the barrel's shot effect and the muzzle flash, and
// while the trigger is held the view shakes, the pad rumbles and the
// loop_sound plays (tail_sound at release). Bone "Rot" turns by the quadrant
// (quarter turns that scripts set through SetQuadrant, TurnRight, TurnLeft)
// and by the yaw; bone "Aim" (or Rot without it) tilts by the pitch. Free,
// the turret goes back to quadrant 0 and zero yaw and pitch. Damage the
// turret takes while held, and for game_turretDamageTimeout seconds after,
// goes to its user times the definition's armour; the turret itself never
// loses health.
//
// Definition keys (angles in degrees): max_pitch, min_pitch, max_yaw,
// firing_rate (shots a minute; 0 or less keeps 150, else held to 1..1200),
// shot_dispersion, firing_range, shell_speed, shell_mass, shell_damage,
// quadrant_change_speed, feedback_force (0..1), shake_amplitude,
// shake_frequency, shot_effect; read when used: loop_sound, tail_sound,
// tracer, impact_type, armour.
//
// The save image after the animated entity's: the fire-bone count and
// indices, the shot-effect count and ids (each count at most 4), the muzzle
// light's three radii and next flash time.
//
// Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "creatures/player/TurretControl.h"
#include "creatures/player/TurretSight.h"
#include "creatures/weapons/WeaponBase.h"
#include "world/entity/ActionList.h"
#include "world/entity/AnimatedEntity.h"

namespace kyv {
class Cvar;
}
namespace kyv::ai {
class EffectEntity;
}

namespace kyv::game {

class Turret : public ai::AnimatedEntity, public TurretSight, public TurretControl {
public:
    static constexpr int32_t kMaxFireBones = 4;
    static constexpr int32_t kUseableTurret = 4;
    // m_flags: set while the turret is free.
    static constexpr uint8_t kFreeFlag = 0x02;
    // Emitter keys of loop_sound and tail_sound.
    static constexpr int32_t kLoopSoundKey = 1;
    static constexpr int32_t kTailSoundKey = 3;
    // The class defaults.
    static constexpr float kDefaultFiringRate = 150.0f; // shots a minute
    static constexpr float kMaxTracerSpeed = 400.0f;
    // The crosshairs' colour over no creature.
    static constexpr uint32_t kSightColour = 0xFFFFFFFFu;

    static ClassInfo& ClassRecord();
    static Turret* Cast(kyvUnk* object);

    Turret();
    ~Turret() override;

    const ai::DataDescHeader* GetDataDesc() const override;
    void Spawn(const ScriptDict& defTable) override;
    void Update() override;
    void Remove() override;
    bool PostLoad() override;
    bool SaveState(BinaryBuffer& image) override;
    bool RestoreState(BinaryBuffer& image) override;
    bool Use(ai::BaseEntity* activator, ai::BaseEntity* caller, int32_t value) override;
    int32_t GetUseableType() const override { return kUseableTurret; }
    void TakeDamage(const ai::DamageInfo& damage) override;
    bool InitPhysics() override;

    // TurretControl.
    void SetOwner(ai::BaseEntity* user) override;
    void SetTrigger(bool on) override { m_fire = on; }
    void TurnAim(float yaw, float pitch) override;
    bool GetAimView(Vec3& position, Vec3& forward) override;

    // TurretSight.
    int32_t GetSightBarrelCount() const override { return m_fireBoneCount; }
    bool GetSightBarrel(int32_t barrel, Vec3& position, Vec3& forward) override;
    float GetSightRange() const override { return m_firingRange; }
    uint32_t GetSightColour() const override { return kSightColour; }

    // The script methods' quadrant changes.
    void SetQuadrant(int32_t quadrant);
    void TurnRight();
    void TurnLeft();

    // Fires one shot from the next barrel; answers the muzzle position
    // (zero without fire bones).
    Vec3 FireShot();
    // Poses the Rot and Aim bones from the quadrant, yaw and pitch.
    void PoseBones();

    int32_t GetFireBone(int32_t barrel) const;
    ai::EffectEntity* GetShotEffect(int32_t barrel) const;
    int32_t GetShotEffectCount() const { return m_shotEffectCount; }

    // game_turretDamageTimeout.
    static Cvar& DamageTimeoutCvar();

    // The data description's members, in its order.
    ai::EntityId m_owner;
    bool m_equiped = false;
    float m_equipedTimeout = 0.0f;
    int32_t m_curBarrel = 0;
    int32_t m_rotJoint = -1;
    int32_t m_aimJoint = -1;
    float m_timeBetweenShots = 0.4f;
    float m_shotDispersion = 0.08726646f;
    float m_firingRange = 300.0f;
    float m_shellSpeed = 300.0f;
    float m_shellMass = 0.01f;
    float m_shellDamage = 1.0f;
    bool m_fire = false;
    float m_timeFromLastShot = 0.0f;
    float m_minPitch = -0.7853982f;
    float m_maxPitch = 0.7853982f;
    float m_maxYaw = 3.1415927f;
    float m_yaw = 0.0f;
    float m_pitch = 0.0f;
    float m_shakeAmplitude = 0.1f;
    float m_shakeFrequency = 20.0f;
    bool m_playEndSound = false;
    int32_t m_curQuadrant = 0;
    Quat m_quadrantRot = Quat::Identity();
    float m_quadrantSpeed = 90.0f;
    float m_feedbackForce = 0.5f;
    ai::ActionList m_equipEvent;

    // The save state beside the description.
    int32_t m_fireBones[kMaxFireBones] = {-1, -1, -1, -1};
    int32_t m_fireBoneCount = 0;
    ai::EntityId m_shotEffects[kMaxFireBones];
    int32_t m_shotEffectCount = 0;
    MuzzleFlashLight m_muzzleLight;

private:
    // The definition's text of a key; null when missing or empty.
    const char* DefText(const char* key) const;
    bool IsBoneIndex(int32_t bone) const;
};

// Fills the class table's "Turret" row; false when it could not.
bool InstallTurretClass();

} // namespace kyv::game
