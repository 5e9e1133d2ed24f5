#pragma once
// BulletLauncherEntity: an invisible gun a level drives through its inputs.
// While started ("StartFire" .. "StopFire") it fires one bullet along its
// forward axis (-Z of its world matrix) every m_timeBetweenShots seconds,
// through FireBullet, restarting its muzzle effect at each shot; "FireOnce"
// fires one bullet at once, started or not. A new launcher is off the
// updating list until "StartFire".
//
// Definition keys: fire_rate (shots a minute; 0 or less keeps 120, others
// are held to 1..1200), shot_dispersion (degrees), fire_range (0..300),
// bullet_speed, bullet_mass, bullet_damage, shot_effect (the muzzle
// effect), impact_type (the hits' game-material effect, "common_bullet"),
// shot_once_sound ("FireOnce") and shot_tail_sound ("StopFire" after the
// launcher has fired). Main thread only.
#include <cstdint>

#include "creatures/weapons/BulletFiring.h"
#include "world/entity/BaseEntity.h"

namespace kyv::ai {
class EffectEntity;
}

namespace kyv::game {

class BulletLauncherEntity : public ai::BaseEntity {
public:
    static constexpr int32_t kSoundKey = 0;
    static constexpr uint32_t kSoundMode = 3;
    static constexpr float kDefaultTimeBetweenShots = 0.5f;
    static constexpr float kMaxFireRange = 300.0f;
    static constexpr const char* kDefaultImpactEffect = "common_bullet";

    static ClassInfo& ClassRecord();
    static BulletLauncherEntity* Cast(kyvUnk* object);

    BulletLauncherEntity();
    ~BulletLauncherEntity() override = default;

    // --- Virtual operations, in their order ------------------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // The base's spawn, the keys, the timer primed so that the first update
    // after "StartFire" fires, and the muzzle effect as a stopped child.
    void Spawn(const ScriptDict& defTable) override;
    // The think function, then the fire timer: a shot whenever it has run
    // up to the interval (the rest carries over).
    void Update() override;

    // One bullet along the forward axis, with the definition's impact effect.
    void FireShot();
    // Plays the muzzle effect again from its start when it exists.
    void RestartShotEffect();
    ai::EffectEntity* GetShotEffect() const;

    // --- Inputs -------------------------------------------------------------------------
    void ActionStartFire(ai::InputData& data);
    void ActionStopFire(ai::InputData& data);
    void ActionFireOnce(ai::InputData& data);

    // --- The data description's members (all saved) -------------------------------
    float m_timeBetweenShots = kDefaultTimeBetweenShots;
    float m_shotDispersion = 10.0f * 0.017453292f; // radians
    float m_fireRange = kMaxFireRange;
    float m_bulletSpeed = 200.0f;
    float m_bulletMass = 0.03f;
    float m_bulletDamage = 1.0f;
    float m_timeFromLastShot = kDefaultTimeBetweenShots;
    ai::EntityId m_shotEffect;
    bool m_playEndSound = false;

    ImpactHistory m_impactHistory;
};

// Fills the class table's "BulletLauncherEntity" row; false when it could not.
bool InstallBulletLauncherEntityClass();

} // namespace kyv::game
