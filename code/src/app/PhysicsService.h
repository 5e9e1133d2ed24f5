#pragma once
// What the game application asks of the physics world. The game's
// implementation over the physics library is GamePhysics; the frame, level
// and command tests put recording fakes in its place.
#include <cstdint>

#include "core/Math.h"

namespace kyv {

class PhysicsService {
public:
    virtual ~PhysicsService() = default;

    // kyv::PhysicsWorld::Init: the world's memory and start-up script, once
    // at start-up; false when it cannot start. Levels create the world later.
    virtual bool Init() = 0;
    // kyv::PhysicsWorld::Shutdown: after the last level's world is gone.
    virtual void Shutdown() = 0;
    // True while a world exists.
    virtual bool Exists() const = 0;
    // kyv::PhysicsWorld::Step: runs on the physics worker task.
    virtual void Step(float delta) = 0;
    // kyv::PhysicsWorld::FreeDeletedObjects: main thread, no step running.
    virtual void FreeDeletedObjects() = 0;
    // PhysicsShared_SyncEntities: main thread, after the physics task.
    virtual void SyncEntities() = 0;
    // kyv::PhysicsWorld::DeactivateAllBodies: every body sleeps (after a load).
    virtual void DeactivateAllBodies() = 0;

    // The closest hit of a ray (kyv::PhysicsWorld::RayTestClosest): hit
    // position and normal, the fraction of the ray, and the hit entity's id
    // (-1 for none); false when nothing is hit. mask: the collision groups
    // the body's group must meet; flags bit 0 tests static bodies, bit 1
    // every other body, neither bit both kinds.
    struct RayHit {
        Vec3 position;
        Vec3 normal;
        float fraction = 1.0f;
        int32_t entity = -1;
    };
    virtual bool RayTestClosest(const Vec3& from, const Vec3& to, uint32_t mask, uint32_t flags,
                                RayHit& hit) const = 0;
};

} // namespace kyv
