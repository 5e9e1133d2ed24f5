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
// sound (the flight cue), impact_type (the material effect, "plasma"). A
// numeric key that is not a finite number keeps its default.
//
// Lights: the flight light travels with the bolt; the impact light flashes
// where it stopped (rising to full in 0.1 s, gone at 0.5 s). Both are scene
// light slots saved through the light-handle member, so a restored bolt
// holds only slots the scene gave it on the restore.
#include <cstdint>

#include "core/Math.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityId.h"
#include "world/entity/LightHandle.h"

namespace kyv {
class GameMaterial;
class PhysicsObject;
} // namespace kyv

namespace kyv::game {

class DisrupterProjectile : public ai::BaseEntity {
public:
    // What Impact answers for one hit.
    enum ImpactResult : int32_t {
        kImpactPass = 0,      // ignore this hit, go on with the next
        kImpactReflected = 1, // turned back: it flies on from its new place
        kImpactStopped = 2,   // stopped: the impact flash runs
    };

    static constexpr float kDefaultSpeed = 80.0f;
    static constexpr float kMinSpeed = 1.0f;
    static constexpr float kMaxSpeed = 300.0f;
    static constexpr float kDefaultRange = 100.0f;
    static constexpr float kDefaultDamage = 10.0f;
    static constexpr float kDefaultRadius = 0.1f;
    static constexpr float kMaxRadius = 0.5f;
    // A radius at or below this flies as a ray.
    static constexpr float kRayRadius = 0.01f;
    static constexpr uint32_t kDefaultColor = 0xFF8CE7FFu;
    // The collision group met only by traces and sweeps that a bolt passes
    // unless the player fired it (static shield planes).
    static constexpr uint32_t kPassGroup = 12;
    // The impact flash: full at kImpactRise seconds, out at kImpactEnd.
    static constexpr float kImpactRise = 0.1f;
    static constexpr float kImpactEnd = 0.5f;
    // The sound key of the flight cue.
    static constexpr int32_t kFlightSoundKey = 6;

    static ClassInfo& ClassRecord();
    static DisrupterProjectile* Cast(kyvUnk* object);

    DisrupterProjectile();
    // Gives back the lights the bolt still holds (a bolt made outside the
    // container, or one deleted without Remove).
    ~DisrupterProjectile() override;

    const ai::DataDescHeader* GetDataDesc() const override;
    // The base's spawn, the def keys (logging "'%s': joint '%s' not found!
    // effect will be in center!" and "'%s': Can't read 'light_color'"),
    // the trail effect, the flight light and the flight think.
    void Spawn(const ScriptDict& defTable) override;
    // Lets the trail fade in place, puts out both lights, then the base's
    // removal. The container's deletion gives the object back to the pool.
    void Remove() override;
    // Lights held now are put out first (the restore brings the saved ones
    // back in slots the scene gives); then the members. Afterwards a speed
    // and radius outside their def ranges are held in them, times and
    // amounts that are not finite numbers take their defaults, and a bolt
    // without one of its two thinks flies again.
    bool RestorePropertiesState(BinaryBuffer& image) override;
    // The base's record (the members through RestorePropertiesState); the
    // same bounds and think apply when the record ends before the members.
    bool RestoreState(BinaryBuffer& image) override;

    // The owner credited with the shot (null for none); the bolt takes its
    // relationship group.
    void SetOwner(ai::BaseEntity* owner);
    // Null when there is none or the id is stale.
    ai::BaseEntity* GetOwner() const;

    // The think functions of flight and of the impact flash.
    void FlyThink();
    void ImpactThink();

    // One hit of a flight step (entity, body and material may be null):
    // the push, the material's effect, the AI stimulus, the damage unless
    // the entity is an ally, then the pass, reflection or stop.
    ImpactResult Impact(const Vec3& velocity, ai::BaseEntity* entity, PhysicsObject* body,
                        const GameMaterial* material, const Vec3& position, const Vec3& normal);

    // The class pool: objects handed out and not returned, and pages held.
    static uint32_t GetPoolLiveCount();
    static uint32_t GetPoolPageCount();

    // --- The data description's members (all saved) ------------------------------------
    float m_speed = kDefaultSpeed;
    float m_mass = 0.0f;
    float m_flyTime = 0.0f;
    float m_damageVal = kDefaultDamage;
    float m_ttl = 10.0f;
    bool m_lanchedByPlayer = false; // fired by the player: shields reflect it
    ai::EntityId m_owner;
    ai::EntityId m_effect; // the trail effect bound to the bolt
    float m_radius = kDefaultRadius;
    uint32_t m_color = kDefaultColor; // both lights' colour (0xAARRGGBB)
    uint8_t m_lightHandle = ai::kNoLightHandle;
    uint8_t m_lightHandleImpact = ai::kNoLightHandle;
    float m_impactTime = 0.0f; // game time of the impact

private:
    // On: a light at the bolt when it has none (inner radius 0.7, outer
    // 2.5, intensity 0.5). Off: removed.
    void SetFlyLight(bool on);
    // Moves the flight light and flickers its intensity and inner radius.
    void UpdateFlyLight(const Vec3& position);
    // On: a light at the position when there is none (inner radius 1.7,
    // outer 2.5, intensity 1). Off: removed.
    void SetImpactLight(bool on, const Vec3& position);
    // Detaches the trail so it fades where it is, and stops the flight cue.
    void ReleaseEffect();
    // The bounds and think a restored bolt keeps (RestorePropertiesState).
    void KeepRestoredInBounds();
    // Faces the direction from the hit position, just clear of the surface.
    void PlaceReflected(const Vec3& direction, const Vec3& hitPosition);
    // Hands the hits of one step to Impact, nearest first: false when the
    // bolt stopped, and end becomes the bolt's place after a reflection.
    template <class Hits> bool HandleHits(const Hits& hits, const Vec3& velocity, Vec3& end);

    // The def names no flight cue (found out at the first flying frame; not
    // saved).
    bool m_noFlightCue = false;
};

// Spawns the def and answers the bolt, or null (removing what was spawned)
// when the def yields no DisrupterProjectile.
DisrupterProjectile* SpawnDisrupterProjectile(const char* defName);

// Places a creature's bolt at the muzzle (a bone's world matrix): facing the
// aim point when there is one (not zero) and the way to it lies within the
// cone of cosine minCos round the muzzle's -Z axis, else with the muzzle's
// own transform.
void PlaceBoltAtMuzzle(DisrupterProjectile& bolt, const Matrix4& muzzle, const Vec3& aimPoint, float minCos);

// Fill the class table's DisrupterProjectile row.
bool InstallDisrupterProjectileClass();

} // namespace kyv::game
