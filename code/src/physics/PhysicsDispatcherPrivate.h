#pragma once
// The world's collision dispatcher and the creators of the engine's compound
// algorithm. The dispatcher sends every broadphase pair through its own pair
// callback (profiled as "processOverlap"), which runs the near callback only
// for pairs that need collision and keeps every pair in the cache. Private to
// the physics library and its tests (includes Bullet).
//
// Threads: dispatching runs on the stepping thread; construction and
// destruction on the main thread with the world.
#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>

namespace kyv {

class PhysicsCollisionDispatcher : public btCollisionDispatcher {
public:
    explicit PhysicsCollisionDispatcher(btCollisionConfiguration* configuration);
    ~PhysicsCollisionDispatcher() override = default;

    void dispatchAllCollisionPairs(btOverlappingPairCache* pairCache, const btDispatcherInfo& dispatchInfo,
                                   btDispatcher* dispatcher) override;
};

// Builds PhysicsCompoundAlgorithm for (compound, other) ...
struct PhysicsCompoundCreateFunc : public btCollisionAlgorithmCreateFunc {
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                   const btCollisionObjectWrapper* body0Wrap,
                                                   const btCollisionObjectWrapper* body1Wrap) override;
};

// ... and for (other, compound).
struct PhysicsSwappedCompoundCreateFunc : public btCollisionAlgorithmCreateFunc {
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                   const btCollisionObjectWrapper* body0Wrap,
                                                   const btCollisionObjectWrapper* body1Wrap) override;
};

} // namespace kyv
