#pragma once
// Explosions. BlastWave is the spherical blast: on its first update it
// pushes every body in its radius with an impulse and a spin that fall off
// with distance, damages each reached entity once (from its nearest body),
// leaves an impact decal and effect, shakes the first player view, posts an
// AI stimulus and removes itself. PhysExplosion is a BlastWave that waits
// until it is armed (Explode) and then also plays its definition's effect
// and fires OnExplosion; game code makes one with SpawnPhysExplosion.
// DirectedBlastWave is a widening wedge that travels along its forward axis
// for a set distance with its effect and looping sound; it pushes and
// damages nothing. The recent-explosion list is pruned once a frame and
// emptied at level cleanup. Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "world/entity/ActionList.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityId.h"

namespace kyv {
class GameMaterial;
} // namespace kyv

namespace kyv::game {

using ai::BaseEntity;
class PhysExplosion;

// Which entities a blast leaves out of its damage or its push.
class BlastFilter {
public:
    virtual ~BlastFilter() = default;
    virtual bool ExcludeFromDamage(const BaseEntity& entity) const = 0;
    virtual bool ExcludeFromPush(const BaseEntity& entity) const = 0;
    // Leaves nobody out: the filter of every explosion.
    static const BlastFilter& AcceptAll();
};

class BlastWave : public BaseEntity {
public:
    // Blast flags.
    static constexpr int32_t kNoPostEffect = 1; // stored and saved; nothing reads it
    static constexpr int32_t kNoStun = 2;
    static constexpr int32_t kNeverGib = 4;
    // Bodies one query takes and entities one blast damages; the rest are
    // left out silently.
    static constexpr int32_t kMaxBodies = 128;
    static constexpr int32_t kMaxDamaged = 128;

    static ClassInfo& ClassRecord();
    // Null for null or an object of another class.
    static BlastWave* Cast(kyvUnk* object);
    BlastWave();
    const ai::DataDescHeader* GetDataDesc() const override;
    // The definition's keys (see docs/entities.md); joins the updating list,
    // so a placed or spawned blast goes off at its first update.
    void Spawn(const ScriptDict& defTable) override;
    void Update() override;

    // 1 up to the minimum distance, 0 past the radius, between them
    // 1 - (d - min) / (max - min) x game_linearExplosions, never below 0.
    float GetFalloff(float distance) const;
    // Pushes, damages, marks and shakes, posts the stimulus, then removes
    // the entity.
    void Detonate();
    // Arms an explosion: the activator is kept (-1 for none), the sight
    // check follows no_occlusion_check and it goes off at the next update.
    static void Explode(BaseEntity* activator, PhysExplosion* explosion);
    // Who the blast leaves out (BlastFilter::AcceptAll until set); the
    // filter must outlive the blast. Not saved.
    void SetFilter(const BlastFilter& filter) { m_filter = &filter; }

    float m_forceIntensity = 500.0f;
    float m_damageIntensity = 120.0f;
    float m_blastMinDistance = 0.0f;
    float m_blastMaxDistance = 50.0f;
    Vec3 m_upTerm{0.0f, 0.1f, 0.0f};
    bool m_velocityChange = false;
    float m_damageCoef = 1.0f;
    int32_t m_blastFlags = 0;
    bool m_applyShake = true;
    float m_shakeRadius = 100.0f;
    float m_shakeAmplitude = 5.0f;
    float m_shakeFrequency = 50.0f;
    float m_shakeDuration = 1.0f;
    ai::EntityId m_owner;
    bool m_actionOnOwner = true;
    bool m_findNearMaterial = true;
    bool m_checkOcclusion = false;
    bool m_applyDamage = true;

protected:
    // GetFalloff with the slope read once by the caller.
    float Falloff(float distance, float slope) const;
    // The sight test of one reached entity: true when the blast reaches its
    // centre, directly or (a damageable entity only) round the edge that
    // blocks it by the sideways step.
    bool Reaches(const BaseEntity& entity, const Vec3& centre, const Vec3& target, float envelope) const;
    void SpawnImpactDecal(const Vec3& centre, const char* impactType) const;

    const GameMaterial* m_nearMaterial = nullptr;
    const BlastFilter* m_filter = &BlastFilter::AcceptAll();
};

class PhysExplosion : public BlastWave {
public:
    static ClassInfo& ClassRecord();
    static PhysExplosion* Cast(kyvUnk* object);
    PhysExplosion();
    ~PhysExplosion() override;
    const ai::DataDescHeader* GetDataDesc() const override;
    // BlastWave's spawn, then idle until armed.
    void Spawn(const ScriptDict& defTable) override;
    // Detonates, plays the definition's effect, fires OnExplosion.
    void Update() override;
    void DrawDebug() override;

    void ActionExplode(ai::InputData& data);

    ai::EntityId m_activator;
    bool m_noOcclusionCheck = false;
    ai::ActionList m_explosionEvent;
};

class DirectedBlastWave : public BaseEntity {
public:
    static ClassInfo& ClassRecord();
    static DirectedBlastWave* Cast(kyvUnk* object);
    DirectedBlastWave();
    void Spawn(const ScriptDict& defTable) override;
    // Moves forward by speed x delta, widens its box, loops its sound,
    // shakes once and removes itself past its travel distance.
    void Update() override;
    // The effect entity is let go (it ends by itself) before the removal.
    void Remove() override;
    void DrawDebug() override;

    float m_intensity = 500.0f;
    float m_damageIntensity = 120.0f;
    float m_dispersion = 0.2617994f; // radians (15 degrees)
    float m_travelled = 0.0f;
    float m_distance = 30.0f;
    Vec3 m_upTerm{0.0f, 0.1f, 0.0f};
    float m_speed = 50.0f;
    bool m_velocityChange = false;
    bool m_applyShake = false;
    float m_shakeRadius = 30.0f;
    float m_shakeAmplitude = 5.0f;
    float m_shakeFrequency = 50.0f;
    float m_shakeDuration = 1.0f;
    // The current wedge as an oriented box.
    Vec3 m_boxCentre;
    float m_boxHalfWidth = 0.0f;
    float m_boxHalfLength = 0.0f;
    Quat m_boxRotation = Quat::Identity();
    ai::EntityId m_effect;
};

// Recent explosions: at most 16 records with their time, pruned once a
// frame of those a second older than the real time, emptied at level
// cleanup.
struct RecentExplosion {
    float time = 0.0f;
    Vec3 position;
};

class RecentExplosions {
public:
    static constexpr int32_t kCapacity = 16;
    // False (list unchanged) when it is full.
    static bool Add(const RecentExplosion& record);
    // Drops, keeping the order of the rest, each record whose time + 1 is
    // below now.
    static void Prune(float now);
    static void Clear();
    static int32_t GetCount();
    static const RecentExplosion& Get(int32_t index);
};

// Spawns the definition (marked created at run time) at the position,
// unarmed, with the definition's flash of light when its light_minRadius is
// above 0. Null when nothing was made: no container, no definition of that
// name or no object of its class (the container's message), or a
// definition of another class ("EntityDef '%s' is not PhysExplosion",
// ERROR; the entity made is removed at once).
PhysExplosion* SpawnPhysExplosion(const char* defName, const Vec3& position);

bool InstallExplosionClasses();

} // namespace kyv::game
