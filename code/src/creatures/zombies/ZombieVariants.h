#pragma once
// The zombie's two variants. ArmedZombie does not walk up to its target: it
// faces it and plays its attack while a fire effect bound to its weapon bone
// ("Fire_01") switches on and off every 3 to 5 seconds; a skipped think
// pauses the effect. ExplosiveZombie first arms a detonator (its
// SPEC_ATTACK animation, then a timer of detonation_time seconds and an
// effect on its head), then walks up to its target as any zombie; when the
// timer runs out, or when it is killed while armed, it explodes (the def's
// `explosion`, a PhysExplosion) and dies in gibs. A respawned explosive
// zombie arms again. Everything else is BaseZombie's. Main thread only.
#include <cstdint>

#include "creatures/zombies/Zombie.h"

namespace kyv::game {

class ArmedZombie : public BaseZombie {
public:
    static constexpr float kFireToggleMin = 3.0f;
    static constexpr float kFireToggleMax = 5.0f;
    static constexpr const char* kFireBone = "Fire_01";

    static ClassInfo& ClassRecord();
    static ArmedZombie* Cast(kyvUnk* object);

    ArmedZombie();
    ~ArmedZombie() override;

    const ai::DataDescHeader* GetDataDesc() const override;
    // BaseZombie's spawn, then the stopped fire effect on Fire_01 (ERROR
    // "'%s' not seted fire_effect" without the def key).
    void Spawn(const ScriptDict& defTable) override;
    // Starts or stops the fire effect.
    void SetFiring(bool on) override;
    // While firing: a skipped think pauses the effect, a think that runs
    // starts it again.
    void OnThinkSkipped(bool skipped) override;

    // The fire timer counts down; past 0 it restarts at 3..5 s and firing
    // toggles.
    void UpdateFire();

    int32_t StateIdle(int32_t& stage);
    int32_t StateRangeAttack(int32_t& stage);

    bool IsFiring() const { return m_firing; }
    ai::EntityId GetFireEffect() const { return m_fireEffect; }

    bool m_firing = false;
    ai::EntityId m_fireEffect;
    float m_fireTimer = 1.0f;
};

class ExplosiveZombie : public BaseZombie {
public:
    static constexpr float kDefaultDetonationTime = 3.0f;
    static constexpr const char* kDefaultDetonationBone = "Head";

    static ClassInfo& ClassRecord();
    static ExplosiveZombie* Cast(kyvUnk* object);

    // DetonatorThink from the start.
    ExplosiveZombie();
    ~ExplosiveZombie() override;

    const ai::DataDescHeader* GetDataDesc() const override;
    // Unarmed: BaseZombie's death. Armed: explodes, then dies by the
    // explosion (gibs); the damage that killed it is dropped.
    void Killed(const ai::DamageInfo& damage) override;
    // BaseZombie's respawn, unarmed, DetonatorThink again.
    void Respawn() override;

    // Armed, the timer set from detonation_time, the effect started on the
    // detonation_effect_bone.
    void ActivateDetonator();
    // The effect stops (ready to start again), unarmed, the def's explosion set off at the
    // centre with the zombie as inflictor.
    void Explode();
    // Explodes when armed and the time has come, else LifeThink.
    void DetonatorThink();

    int32_t StateIdle(int32_t& stage);
    int32_t StateActivateDetonator(int32_t& stage);

    bool IsArmed() const { return m_detonatorArmed; }
    float GetDetonationTime() const { return m_detonationTime; }
    ai::EntityId GetDetonationEffect() const { return m_detonationEffect; }

    bool m_detonatorArmed = false;
    float m_detonationTime = 0.0f; // game time
    ai::EntityId m_detonationEffect;
};

bool InstallArmedZombieClass();
bool InstallExplosiveZombieClass();

} // namespace kyv::game
