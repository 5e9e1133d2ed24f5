#pragma once
// DisrupterProjectile: the plasma bolt of the player's hand shots and of
// the creatures that shoot plasma. A shooter spawns one from a def
// (SpawnDisrupterProjectile), places it at the muzzle facing along -Z of its
// world matrix and gives it an owner. The bolt flies straight at constant
// speed, sweeps each frame's path, pushes and damages what it hits (not its
// owner's allies), plays the hit material's impact effect, is turned back
// by shields and ends in a short flash of light; one that hits nothing
// removes itself after its range. Objects come from the class's block pool
// (EntityPool.h). Main thread only.
//
// Def keys: speed (1..300), range, damage, mass, radius (0..0.5; 0.01 or
// less flies as a ray), effect and effect_joint (the trail), light_color,
// sound (the flight cue), impact_type (the material effect, "plasma").
#include <cstdint>

#include "core/Math.h"
#include "world/BaseEntity.h"
#include "world/EntityId.h"
#include "world/LightHandle.h"

namespace kyv::game {

class DisrupterProjectile : public ai::BaseEntity {
public:
    static ClassInfo& ClassRecord();
    static DisrupterProjectile* Cast(kyvUnk* object);

    DisrupterProjectile();
    ~DisrupterProjectile() override;

    const ai::DataDescHeader* GetDataDesc() const override;
    void Spawn(const ScriptDict& defTable) override;
    // Lets the trail fade in place, puts out both lights, then the base's
    // removal.
    void Remove() override;

    // The owner credited with the shot (null for none); the bolt takes its
    // relationship group.
    void SetOwner(ai::BaseEntity* owner);
    ai::BaseEntity* GetOwner() const;

    // The think functions of flight and of the impact flash.
    void FlyThink();
    void ImpactThink();

    // --- The data description's members (all saved) ------------------------------------
    float m_speed = 80.0f;
    float m_mass = 0.0f;
    float m_flyTime = 0.0f;
    float m_damageVal = 10.0f;
    float m_ttl = 10.0f;
    bool m_lanchedByPlayer = false; // fired by the player: shields reflect it
    ai::EntityId m_owner;
    ai::EntityId m_effect; // the trail effect bound to the bolt
    float m_radius = 0.1f;
    uint32_t m_color = 0xFF8CE7FFu;
    uint8_t m_lightHandle = ai::kNoLightHandle;
    uint8_t m_lightHandleImpact = ai::kNoLightHandle;
    float m_impactTime = 0.0f;
};

// Spawns the def and answers the bolt, or null (removing what was spawned)
// when the def yields no DisrupterProjectile.
DisrupterProjectile* SpawnDisrupterProjectile(const char* defName);

// Fill the class table's DisrupterProjectile row.
bool InstallDisrupterProjectileClass();

} // namespace kyv::game
