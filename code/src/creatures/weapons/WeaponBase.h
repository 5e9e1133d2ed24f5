#pragma once
// The firearm entity every gun derives from (the rifle, the shotgun, the
// pistol, the chain gun). It owns what all firearms share: the definition
// keys, the fire cycle (fire rate, trigger, single and automatic fire), the
// clip, the bullet parameters handed to FireBullet, the muzzle flash
// effect, the holder's view shake, the aiming helpers and dropping. What
// one shot is (pellets, origin, spread) is the subclass's FireShot. A
// weapon lying in the level is a usable dynamic body that can be picked up;
// a held one has no body, follows its holder's bone and is updated by the
// holder. Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "creatures/weapons/BulletFiring.h"
#include "world/AnimatedEntity.h"
#include "world/EntityId.h"

namespace kyv::game {

// A gun's flickering muzzle light (not saved): the scene light exists only
// while the gun fires, or for one flash after a shotgun's shot.
struct MuzzleFlashLight {
    static constexpr uint8_t kNoLight = 255;

    float m_innerRadiusLow = 1.5f;
    float m_innerRadiusHigh = 2.0f;
    float m_outerRadius = 5.0f;
    float m_nextFlashTime = 0.0f; // game time after which the next flicker step is due
    uint8_t m_lightSlot = kNoLight;

    // On: adds the light when cl_muzzleFlash allows and none exists. Off:
    // removes it.
    static void SetOn(MuzzleFlashLight& light, bool on);
};

class WeaponBase : public ai::AnimatedEntity {
public:
    // The holder's ammunition pools are indexed by the weapon type.
    static constexpr int32_t kTypePistol = 0;
    static constexpr int32_t kTypeRifle = 1;
    static constexpr int32_t kTypeShotgun = 2;
    static constexpr int32_t kTypeNoAmmoPool = 3;
    static constexpr int32_t kFireModeSingle = 0;
    static constexpr int32_t kFireModeAutomatic = 1;

    static ClassInfo& ClassRecord();
    static WeaponBase* Cast(kyvUnk* object);

    WeaponBase();
    ~WeaponBase() override;

    const ai::DataDescHeader* GetDataDesc() const override;
    void Spawn(const ScriptDict& defTable) override;
    void Precache() override {}
    int32_t GetUseableType() const override { return 1; }
    bool InitPhysics() override;

    // --- Added virtual operations, in their order ---------------------------
    // The per-frame update, called by the holder.
    virtual void UpdateFiring();
    // Sets (level >= 1) or clears the model's highlight.
    virtual void SetUseHighlight(int32_t level);
    // Pulls or releases the trigger; true when pulled with rounds left.
    virtual bool SetFire(bool on);
    // Fills the clip; answers the rounds that did not fit.
    virtual int32_t AddAmmo(int32_t rounds);
    virtual int32_t GetWeaponType() const { return kTypeNoAmmoPool; }
    // The holder's animation activity as this weapon's; `aiming` tells
    // whether the holder aims.
    virtual int32_t TranslateActivity(int32_t activity, bool aiming) {
        (void)aiming;
        return activity;
    }
    // One shot; empty here.
    virtual void FireShot() {}

    // --- Non-virtual operations -------------------------------------------------
    // Clamped to 0..m_clipSize.
    void SetAmmo(int32_t rounds);
    void SetOwner(ai::BaseEntity* owner);
    ai::BaseEntity* GetOwner();
    // The def's bind_bone ("LP_left" by default).
    const char* GetBindBone() const;
    void Drop(const Vec3& velocity);
    Vec3 GetAimPoint();
    Vec3 GetShotOrigin();
    float GetDispersion();
    void ApplyShake();
    // The barrel bone's world matrix (identity without the bone).
    Matrix4 GetBarrelMatrix();

    // Flickers the light at the position while cl_muzzleFlash allows.
    static void UpdateMuzzleFlash(MuzzleFlashLight& light, const Vec3& position);

    // Saved members, in their order.
    ai::EntityId m_owner{-1};
    float m_timeBetweenShots = 1.0f;
    float m_shotDispersion = 0.0f;
    float m_fireRange = 300.0f;
    int32_t m_shotsFired = 0;
    float m_timeFromLastShot = 1.0f;
    int32_t m_clipSize = 10;
    int32_t m_ammoLeft = 10;
    int32_t m_barrelJointIdx = -1;
    int32_t m_sightJoint = -1;
    float m_bulletSpeed = 200.0f;
    float m_bulletMass = 0.03f;
    float m_bulletDamage = 1.0f;
    bool m_fire = false;
    int32_t m_fireMode = kFireModeAutomatic;
    ai::EntityId m_shotEffect{-1};
    bool m_playEndSound = false;
    bool m_applyShake = false;
    float m_shakeRadius = 0.0f;
    float m_shakeAmplitude = 0.0f;
    float m_shakeFrequency = 0.0f;
    float m_shakeDuration = 0.0f;
    float m_shakeRate = 0.0f;
    float m_nextShakeTime = 0.0f;
    Vec3 m_npcAimingPoint;

    ImpactHistory m_impactHistory;
};

// Fills the class table's WeaponBase row; false when it could not.
bool InstallWeaponBaseClass();
// Fills the rows of the four firearms; false when one could not.
bool InstallFirearmClasses();

} // namespace kyv::game
