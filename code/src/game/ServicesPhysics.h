#pragma once
// What the application shell asks of the physics world. Until the physics
// library is built the world cannot be created: IsBuilt answers false, Init
// fails, Exists stays false and every other call does nothing.
#include <cstdint>

#include "engine/core/Math.h"

namespace kyv {

class PhysicsService {
public:
    virtual ~PhysicsService() = default;
    virtual bool IsBuilt() const { return false; }

    // kyv::PhysicsWorld::Init: creates the world; false when it cannot.
    virtual bool Init() { return false; }
    // kyv::PhysicsWorld::Shutdown: destroys every object and the world.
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
