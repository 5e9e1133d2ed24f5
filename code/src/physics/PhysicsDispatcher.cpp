/*
 * Ties Bullet's narrow phase to the engine in two places: the walk over the overlapping pairs, and
 * the creation of the algorithm for pairs that involve a compound. The walk filters each pair and
 * passes it to the dispatcher's near callback. The create functions are called by Bullet when a
 * pair of matching shape types needs an algorithm. Both go through one helper, which picks the
 * memory and builds the object in place.
 */
#include "physics/PhysicsDispatcherPrivate.h"

#include <BulletCollision/CollisionDispatch/btCollisionConfiguration.h>
#include <LinearMath/btPoolAllocator.h>
#include <LinearMath/btQuickprof.h>
#include <new>

#include "physics/PhysicsDynamicsWorld.h"

namespace kyv {

namespace {

// Runs the near callback for the pairs the dispatcher lets collide; never
// asks for a pair's removal, so the cache keeps every pair.
struct PhysicsPairCallback : public btOverlapCallback {
    PhysicsPairCallback(const btDispatcherInfo& dispatchInfo, btCollisionDispatcher* dispatcher)
        : m_dispatchInfo(dispatchInfo), m_dispatcher(dispatcher) {}

    bool processOverlap(btBroadphasePair& pair) override {
        BT_PROFILE("processOverlap");
        const auto* object0 = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
        const auto* object1 = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
        // In Bullet's default test this fails when both objects are inactive or when one of them
        // refuses to collide with the other.
        if (m_dispatcher->needsCollision(object0, object1)) {
            m_dispatcher->getNearCallback()(pair, *m_dispatcher, m_dispatchInfo);
        }
        // Returning true would make the cache remove the pair, and the algorithm stored in it
        // would go too.
        return false;
    }

    // Held by reference, so the callback must not outlive the dispatch call that made it.
    const btDispatcherInfo& m_dispatchInfo;
    btCollisionDispatcher* m_dispatcher;
};

btCollisionAlgorithm* MakeCompoundAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                            const btCollisionObjectWrapper* body0Wrap,
                                            const btCollisionObjectWrapper* body1Wrap, bool swapped) {
    // The library's pool does not check the size it is asked for: a record
    // larger than the pool's goes to the aligned allocator (which
    // freeCollisionAlgorithm tells apart by address).
    constexpr int kSize = int(sizeof(PhysicsCompoundAlgorithm));
    auto* dispatcher = static_cast<btCollisionDispatcher*>(ci.m_dispatcher1);
    btCollisionConfiguration* configuration = dispatcher->getCollisionConfiguration();
    const btPoolAllocator* pool = configuration ? configuration->getCollisionAlgorithmPool() : nullptr;
    // A pool with 200-byte elements could not hold a 240-byte record, for example, so that record
    // would come from btAlignedAlloc. A missing configuration or pool leads there too.
    void* memory = pool && pool->getElementSize() >= kSize ? dispatcher->allocateCollisionAlgorithm(kSize)
                                                           : btAlignedAlloc(size_t(kSize), 16);
    if (!memory) return nullptr;
    // Placement new means the object must not be deleted: its destructor is called explicitly and
    // the memory goes back through freeCollisionAlgorithm.
    return new (memory) PhysicsCompoundAlgorithm(ci, body0Wrap, body1Wrap, swapped);
}

} // namespace

// The base constructor reads the create functions out of the configuration, so it must be complete
// by now, and it must outlive the dispatcher.
PhysicsCollisionDispatcher::PhysicsCollisionDispatcher(btCollisionConfiguration* configuration)
    : btCollisionDispatcher(configuration) {}

void PhysicsCollisionDispatcher::dispatchAllCollisionPairs(btOverlappingPairCache* pairCache,
                                                           const btDispatcherInfo& dispatchInfo,
                                                           btDispatcher* dispatcher) {
    // Filtering and the near callback use this object, while the dispatcher argument is only
    // handed on to the cache.
    PhysicsPairCallback callback(dispatchInfo, this);
    pairCache->processAllOverlappingPairs(&callback, dispatcher, dispatchInfo);
}

btCollisionAlgorithm* PhysicsCompoundCreateFunc::CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                                         const btCollisionObjectWrapper* body0Wrap,
                                                                         const btCollisionObjectWrapper* body1Wrap) {
    return MakeCompoundAlgorithm(ci, body0Wrap, body1Wrap, false);
}

// The wrappers keep their order; only the flag tells the algorithm that the compound is the second
// body.
btCollisionAlgorithm* PhysicsSwappedCompoundCreateFunc::CreateCollisionAlgorithm(
    btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* body0Wrap,
    const btCollisionObjectWrapper* body1Wrap) {
    return MakeCompoundAlgorithm(ci, body0Wrap, body1Wrap, true);
}

} // namespace kyv
