#pragma once
// What the application shell asks of the physics world. This class stands in
// where the physics library is not built: IsBuilt answers false, Init fails,
// Exists stays false and every other call does nothing. The game's service
// over the library is GamePhysics.
#include <cstdint>

#include "core/Math.h"

namespace kyv {

class PhysicsService {
public:
    virtual ~PhysicsService() = default;
    virtual bool IsBuilt() const { return false; }

    // kyv::PhysicsWorld::Init: the world's memory and start-up script, once
    // at start-up; false when it cannot start. Levels create the world later.
    virtual bool Init() { return false; }
    // kyv::PhysicsWorld::Shutdown: after the last level's world is gone.
    virtual void Shutdown() {}
    // True while a world exists.
    virtual bool Exists() const { return false; }
    // kyv::PhysicsWorld::Step: runs on the physics worker task.
    virtual void Step(float delta) { (void)delta; }
    // kyv::PhysicsWorld::FreeDeletedObjects: main thread, no step running.
    virtual void FreeDeletedObjects() {}
    // PhysicsShared_SyncEntities: main thread, after the physics task.
    virtual void SyncEntities() {}
    // kyv::PhysicsWorld::DeactivateAllBodies: every body sleeps (after a load).
    virtual void DeactivateAllBodies() {}

    // The closest hit of a ray (kyv::PhysicsWorld::RayTestClosest): hit
    // position and normal, the fraction of the ray, and the hit entity's id
    // (-1 for none); false when nothing is hit.
    struct RayHit {
        Vec3 position;
        Vec3 normal;
        float fraction = 1.0f;
        int32_t entity = -1;
    };
    virtual bool RayTestClosest(const Vec3& from, const Vec3& to, uint32_t mask, uint32_t flags, RayHit& hit) const {
        (void)from;
        (void)to;
        (void)mask;
        (void)flags;
        (void)hit;
        return false;
    }
};

} // namespace kyv
