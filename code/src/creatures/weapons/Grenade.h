#pragma once
// Grenades: short-lived entities a holder spawns from a def, carries bound
// to a bone and lets go with Throw. BaseGrenade holds the fuse, the grace
// period in which the contact sweep ignores the thrower, the danger signal
// to creatures and the explosion (a PhysExplosion spawned from the def's
// `explosion`). HandGrenade is the physical hand grenade (its own rigid
// body, spin and an accelerating warning ping); RollingGrenade rolls along
// the ground with a flickering lamp, and its blast harms living creatures
// only. Main thread only.
//
// Def keys: countdown (fuse seconds, 1.0), explosion (the blast's def),
// ping_effect and ping_sound (HandGrenade). The cvar cl_grenadeLightColor
// colours the rolling grenade's lamp.
//
// Both thrown kinds get the same body at the throw: a dynamic body from the
// model's collision model (one body, one shape), mass 7, a random spin, and
// marked so that walking characters push through it. Without a collision
// model the throw does nothing ("%s: No collision model for grenade def
// '%s'"). A grenade saved in flight gets that body back when it is loaded,
// at rest, so that its fuse keeps running.
#include <cstdint>

#include "core/Math.h"
#include "entities/PhysExplosion.h"
#include "world/entity/AnimatedEntity.h"
#include "world/entity/EntityId.h"
#include "world/entity/LightHandle.h"

namespace kyv {
class Cvar;
}

namespace kyv::game {

class BaseGrenade : public ai::AnimatedEntity {
public:
    // The thrower passes through the contact sweep for this long.
    static constexpr float kOwnerGraceSeconds = 0.2f;

    static ClassInfo& ClassRecord();
    static BaseGrenade* Cast(kyvUnk* object);

    BaseGrenade();
    ~BaseGrenade() override;

    // --- Virtual operations, in their order ----------------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // The base entity's spawn only (not the animated entity's).
    void Spawn(const ScriptDict& defTable) override;
    // The fuse, the contact sweep and the danger signal.
    void Update() override;
    // Explodes where it lies and removes itself.
    void Killed(const ai::DamageInfo& damage) override;
    // A grenade loaded from an image saved with its body gets its thrown
    // body back (CreateThrownBody); otherwise the base entity's body.
    bool InitPhysics() override;

    // --- Added virtual operations, in their order -------------------------------------
    virtual void SetUseHighlight(int32_t level);
    // Arms and releases the grenade; the owner must not be null. Nothing
    // happens when CreateThrownBody answers false.
    virtual void Throw(const Vec3& velocity, ai::BaseEntity* owner);
    // Spawns and arms the def's blast at the position; null without one.
    virtual PhysExplosion* Explode(const Vec3& position);
    // The rigid body of a thrown grenade; false when none was made.
    virtual bool CreateThrownBody();
    // The collision mask of the contact sweep.
    virtual int32_t GetSweepMask() const;

    // --- The data description's members (all saved) ------------------------------------
    ai::EntityId m_owner;              // who threw it; credited with the blast
    float m_detonateCountdown = 0.0f;  // fuse time left
    float m_skipOwnerCountdown = 0.0f; // while positive the sweep ignores the owner
    float m_sweepRadius = 1.0f;        // radius of the contact sweep

protected:
    // The thrown body both kinds share (see the file comment); false, with
    // its ERROR line, without a collision model or when the physics layer
    // refuses the model.
    bool CreateSharedThrownBody();
};

class HandGrenade : public BaseGrenade {
public:
    static ClassInfo& ClassRecord();
    static HandGrenade* Cast(kyvUnk* object);

    HandGrenade();
    ~HandGrenade() override;

    const ai::DataDescHeader* GetDataDesc() const override;
    void Spawn(const ScriptDict& defTable) override;
    void Update() override;
    void TakeDamage(const ai::DamageInfo& damage) override;
    void Throw(const Vec3& velocity, ai::BaseEntity* owner) override;
    bool CreateThrownBody() override;
    int32_t GetSweepMask() const override;

    float m_maxTime = 0.0f;     // the whole fuse, copied at the throw
    float m_currentTime = 0.0f; // the fuse left at the last ping
    ai::EntityId m_pingEffect;  // the child effect that flashes with each ping
};

class RollingGrenade : public BaseGrenade {
public:
    static ClassInfo& ClassRecord();
    static RollingGrenade* Cast(kyvUnk* object);
    // cl_grenadeLightColor: the lamp's colour (ARGB), never saved.
    static Cvar& LightColorCvar();

    RollingGrenade();
    // Releases the lamp when it is still lit.
    ~RollingGrenade() override;

    const ai::DataDescHeader* GetDataDesc() const override;
    void Update() override;
    void Remove() override;
    bool SavePhysicsState(BinaryBuffer& image) override;
    bool RestorePhysicsState(BinaryBuffer& image) override;
    // BaseGrenade's throw; with a body, the velocity and the lamp.
    void Throw(const Vec3& velocity, ai::BaseEntity* owner) override;
    // The blast harms living creatures only and pushes everything.
    PhysExplosion* Explode(const Vec3& position) override;
    // The hand grenade's body: the rolled grenade is armed by its throw.
    bool CreateThrownBody() override;

    // Lights or puts out the lamp.
    void SetLampOn(bool on);

    uint8_t m_lightHandle = ai::kNoLightHandle; // the lamp's scene light
};

// The rolling grenade's blast filter (one shared instance): no damage to
// anything but a BaseMonster not yet dead; every entity is pushed.
class RollingGrenadeBlastFilter final : public BlastFilter {
public:
    bool ExcludeFromDamage(const ai::BaseEntity& entity) const override;
    bool ExcludeFromPush(const ai::BaseEntity& entity) const override;
    static const RollingGrenadeBlastFilter& Instance();
};

// Fill the class table's BaseGrenade, HandGrenade and RollingGrenade rows.
bool InstallGrenadeClasses();

} // namespace kyv::game
