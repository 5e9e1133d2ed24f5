#pragma once
// The four firearms built on WeaponBase: the automatic rifle (WeaponAKM),
// the shotgun that fires a spread of pellets (WeaponShotgun), the pistol
// (WeaponPM) and the creatures' chain gun that spins up before it fires
// (WeaponChainGun). Each fixes its fire mode, what one shot is (origin, aim,
// spread, pellets, effects), its weapon type and the mapping of its
// holder's activities; all but the pistol carry a flickering muzzle light,
// which exists only while the gun fires (for one flash after a shotgun's
// shot) and is removed when the weapon goes. Fire rate, spread, range, clip
// and the bullet's speed, mass and damage come from the def through
// WeaponBase; the chain gun adds its four sound keys. Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "creatures/weapons/WeaponBase.h"

namespace kyv::game {

// What one shot is, as FireBullet receives it (the weapon is the
// inflictor, its ImpactHistory the history, m_fireRange, m_bulletSpeed and
// m_bulletMass the range, speed and mass, "common_bullet" the effect).
struct FirearmShot {
    ai::BaseEntity* attacker = nullptr; // the holder; null for a free weapon
    Vec3 origin;                        // start of every trace
    Vec3 direction;                     // unit: towards the aim point
    Vec3 tracerStart;                   // the barrel
    float dispersion = 0.0f;            // cone half-angle, radians
    float damage = 0.0f;                // of one pellet
    uint32_t pellets = 1;
};

// The automatic rifle: the player's first three shots of a burst are
// tighter; it shakes the view, flickers its light and rumbles the player's
// pad while it fires.
class WeaponAKM : public WeaponBase {
public:
    // The player's spread factor on the first, second and third shot of a
    // burst; full spread from the fourth on.
    static constexpr float kBurstSpread[3] = {0.2f, 0.4f, 0.7f};
    static constexpr float kRumbleSeconds = 0.2f;
    static constexpr uint16_t kRumbleSpeed = 0x3333;

    static ClassInfo& ClassRecord();
    static WeaponAKM* Cast(kyvUnk* object);

    WeaponAKM();
    // Removes the muzzle light.
    ~WeaponAKM() override;

    // The base's update; then, while the trigger is held with rounds left,
    // the muzzle light at the barrel and (for the on-foot player) a rumble
    // under the weapon's id renewed each frame; otherwise the light off.
    void UpdateFiring() override;
    // The base's answer; false also switches the light off.
    bool SetFire(bool on) override;
    int32_t GetWeaponType() const override { return kTypeRifle; }
    // The holder's activity as its rifle variant (_AG); others unchanged.
    int32_t TranslateActivity(int32_t activity, bool aiming) override;
    // The shot MakeShot describes, then the view shake.
    void FireShot() override;

    // The next shot: GetShotOrigin, GetAimPoint, GetDispersion (for the
    // player times kBurstSpread[m_shotsFired] on a burst's first three
    // shots), one pellet of m_bulletDamage.
    FirearmShot MakeShot();

    MuzzleFlashLight m_muzzleLight;
};

// The shotgun: single shots of a spread of pellets (8 for the on-foot
// player, else 6) sharing m_bulletDamage; a flash, a shake and a pad kick
// at each shot; it reloads shell by shell.
class WeaponShotgun : public WeaponBase {
public:
    static constexpr uint32_t kPlayerPellets = 8;
    static constexpr uint32_t kPellets = 6;
    static constexpr float kRumbleSeconds = 0.25f;
    static constexpr uint16_t kRumbleSpeed = 0x6666;

    static ClassInfo& ClassRecord();
    static WeaponShotgun* Cast(kyvUnk* object);

    WeaponShotgun();
    // Removes the muzzle light.
    ~WeaponShotgun() override;

    // The flash goes out once its flicker time has passed (0.03..0.08 s
    // after the shot); then the base's update.
    void UpdateFiring() override;
    // As the rifle's (a true answer fires one shot at once: single mode).
    bool SetFire(bool on) override;
    // One shell a call: a full clip answers every round back, no rounds
    // (or fewer than none) answer them unchanged; otherwise one shell goes
    // in and rounds - 1 are answered.
    int32_t AddAmmo(int32_t rounds) override;
    int32_t GetWeaponType() const override { return kTypeShotgun; }
    // The holder's activity as its shotgun variant, hip or aimed by the
    // flag; the fire cycles answer NONE (no cycle animation).
    int32_t TranslateActivity(int32_t activity, bool aiming) override;
    // The shot MakeShot describes, then the flash, the shake and, for the
    // on-foot player, a new pad rumble.
    void FireShot() override;

    // The next shot: for the on-foot player from the barrel at
    // m_npcAimingPoint itself in 8 pellets, for others from GetShotOrigin at
    // GetAimPoint in 6; m_shotDispersion unscaled; m_bulletDamage shared
    // among the pellets.
    FirearmShot MakeShot();

    MuzzleFlashLight m_muzzleLight;
};

// The pistol: single shots, no light, no shake.
class WeaponPM : public WeaponBase {
public:
    static ClassInfo& ClassRecord();
    static WeaponPM* Cast(kyvUnk* object);

    WeaponPM();

    int32_t GetWeaponType() const override { return kTypePistol; }
    void FireShot() override;

    // The next shot: GetShotOrigin, GetAimPoint, GetDispersion, one pellet.
    FirearmShot MakeShot();
};

// A creature's chain gun: it spins up (a warm-up sound, then a warm-up
// loop) before it fires, fires at its interval with at most twice the
// interval of backlog, and uses no ammunition. The holder starts the spin
// with StartWarmUpNpc, sets and clears m_fire to shoot once it spins, and
// ends it with StopFireNpc; SetFire is ignored.
class WeaponChainGun : public WeaponBase {
public:
    // m_state.
    static constexpr int32_t kStateIdle = 0;
    static constexpr int32_t kStateWarmUpStart = 1;
    static constexpr int32_t kStateWarmUpLoop = 2;
    static constexpr int32_t kStateFiring = 3;
    // The sound emitter's keys: the spin sounds, and the end of a burst.
    static constexpr int32_t kSpinSoundKey = 6;
    static constexpr int32_t kEndSoundKey = 0;

    static ClassInfo& ClassRecord();
    static WeaponChainGun* Cast(kyvUnk* object);

    WeaponChainGun();
    // Removes the muzzle light.
    ~WeaponChainGun() override;

    // WeaponBase's members, then m_state.
    const ai::DataDescHeader* GetDataDesc() const override;
    // The base's restore; a spin state outside 0..3 is refused: the gun is
    // left idle and the answer is false.
    bool RestoreState(BinaryBuffer& image) override;
    // Replaces the base's: the animation, then the spin cycle by m_state
    // (idle, warm-up start, warm-up loop, firing); the sounds follow the
    // weapon.
    void UpdateFiring() override;
    // Ignored: the holder sets m_fire itself. Answers false.
    bool SetFire(bool on) override;
    void FireShot() override;

    // From idle: the warm-up starts. From firing: back to the warm-up loop
    // (the trigger released, the light off). Nothing while warming up.
    void StartWarmUpNpc();
    // Stops everything: idle, trigger released, IDLE, the light off (the
    // end sound when it was firing).
    void StopFireNpc();

    // The next shot: from the barrel at GetAimPoint with GetDispersion, one
    // pellet of m_bulletDamage.
    FirearmShot MakeShot();

    int32_t m_state = kStateIdle; // saved
    MuzzleFlashLight m_muzzleLight;

private:
    void PlaySpinSound(const char* defKey);
};

} // namespace kyv::game
