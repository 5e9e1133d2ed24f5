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
#include "render/ModelInstance.h"
#include "world/entity/AnimatedEntity.h"
#include "world/entity/EntityId.h"
#include "world/entity/LightHandle.h"

namespace kyv::game {

// A gun's flickering muzzle light (not saved): the scene light exists only
// while the gun fires, or for one flash after a shotgun's shot.
struct MuzzleFlashLight {
    static constexpr uint8_t kNoLight = ai::kNoLightHandle;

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

    static constexpr uint8_t kUsableFlag = ai::kEntityUsable;
    static constexpr uint32_t kHighlightBit = ModelInstance::kEffectHighlight;
    // Fire interval without a usable fire_rate, and the rates (shots a
    // minute) a def's fire_rate is held within.
    static constexpr float kDefaultTimeBetweenShots = 1.0f;
    static constexpr float kMinFireRate = kMinShotsPerMinute;
    static constexpr float kMaxFireRate = kMaxShotsPerMinute;
    static constexpr float kMaxFireRange = 300.0f;
    static constexpr int32_t kDefaultClipSize = 10;
    // The AI stimulus of a shot: slot key 2 (weapon fire), heard as a sound
    // within 20 units for 0.5 s.
    static constexpr int32_t kFireStimulusKey = 2;
    static constexpr int32_t kFireStimulusCategory = 1;
    static constexpr float kFireStimulusRadius = 20.0f;
    static constexpr float kFireStimulusSeconds = 0.5f;

    static ClassInfo& ClassRecord();
    static WeaponBase* Cast(kyvUnk* object);

    // Not on the updating list: the holder updates a held weapon.
    WeaponBase();
    ~WeaponBase() override;

    const ai::DataDescHeader* GetDataDesc() const override;
    // AnimatedEntity's spawn, then the weapon's def keys (fire_rate,
    // shot_dispersion, fire_range, clip_size, default_ammo, barrel_joint,
    // shot_effect, bullet_*, apply_shake and shake); marks the weapon usable.
    // A barrel_joint the model lacks logs an ERROR and leaves the weapon
    // without a barrel bone.
    void Spawn(const ScriptDict& defTable) override;
    void Precache() override {}
    int32_t GetUseableType() const override { return 1; }
    // Held (the owner resolves): no body, true. Free: a dynamic body from
    // the def through BaseEntity's, in collision group 4.
    bool InitPhysics() override;
    // AnimatedEntity's, then the weapon's members are brought back within
    // what spawning gives them (clip and rounds, interval, range, bone
    // indices inside the skeleton, finite values).
    bool RestoreState(BinaryBuffer& image) override;

    // --- Added virtual operations, in their order ---------------------------
    // The per-frame update, called by the holder: animation, the fire
    // interval, automatic fire, the sound emitter.
    virtual void UpdateFiring();
    // Sets (level >= 1) or clears the model's highlight.
    virtual void SetUseHighlight(int32_t level);
    // Pulls or releases the trigger; true when pulled with rounds left. In
    // single mode a true answer fires one shot at once; in other modes the
    // answer becomes m_fire.
    virtual bool SetFire(bool on);
    // Fills the clip; answers the rounds that did not fit (all of them for
    // a full clip; a count of 0 or less adds nothing).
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
    // The holder (null: none). Reads the shot damage again (bullet_damage
    // for the on-foot player, bullet_damage_npc otherwise, unchanged without
    // the key), ends the touches, leaves the auto-fade list and releases the
    // body.
    void SetOwner(ai::BaseEntity* owner);
    ai::BaseEntity* GetOwner();
    // The def's bind_bone ("LP_left" by default).
    const char* GetBindBone() const;
    // Back to free: shown, opaque, relationship group 0, trigger released,
    // a body again; a non-zero velocity becomes the body's, with a random
    // angular velocity (each component 0..1).
    void Drop(const Vec3& velocity);
    // One round, FireShot, the fire stimulus and the muzzle effect,
    // without consulting the interval; nothing with an empty clip.
    void FireSingleShot();
    // m_npcAimingPoint, or the point m_fireRange ahead of the muzzle when
    // the aiming point lies behind it.
    Vec3 GetAimPoint();
    // Where a shot starts: the barrel bone's position; for a holder that is
    // a BaseCharacter and a model without the bone, the holder's eye.
    Vec3 GetShotOrigin();
    // The spread half-angle for the holder: the on-foot player's divided by
    // its accuracy, a creature's by its accuracy for the burst (each at
    // least 0.1); twice the def's for anyone else and for a free weapon.
    float GetDispersion();
    // Starts the holder's view shake when shots shake and the last one is
    // m_shakeRate old.
    void ApplyShake();
    // The barrel bone's world matrix; the weapon's own world matrix when
    // the model has no barrel bone.
    Matrix4 GetBarrelMatrix();

    // Flickers the light at the position while cl_muzzleFlash allows.
    static void UpdateMuzzleFlash(MuzzleFlashLight& light, const Vec3& position);

    // Saved members, in their order.
    ai::EntityId m_owner{-1};
    float m_timeBetweenShots = kDefaultTimeBetweenShots;
    float m_shotDispersion = 0.0f;
    float m_fireRange = kMaxFireRange;
    int32_t m_shotsFired = 0;
    float m_timeFromLastShot = kDefaultTimeBetweenShots;
    int32_t m_clipSize = kDefaultClipSize;
    int32_t m_ammoLeft = kDefaultClipSize;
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
    float m_nextShakeTime = 0.0f; // game time
    Vec3 m_npcAimingPoint;

    ImpactHistory m_impactHistory;

private:
    // The fire stimulus from the holder at the weapon, and the muzzle
    // effect started again (kept after playing).
    void AnnounceShot();
    // The members a damaged save image may have left outside their ranges.
    void SanitizeRestoredWeapon();
};

// Fills the class table's WeaponBase row; false when it could not.
bool InstallWeaponBaseClass();
// Fills the rows of the four firearms; false when one could not.
bool InstallFirearmClasses();

} // namespace kyv::game
