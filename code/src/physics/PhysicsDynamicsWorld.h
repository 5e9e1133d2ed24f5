#pragma once
// The engine's dynamics world over Bullet: the library's discrete world with
// the actions run first in every internal step, and the wrapping level. A
// level wraps in X and Z: a non-static body whose centre leaves the level box
// is carried across the seam (an X crossing also moves it by the wrap height
// step), the parts of bodies that stick out of the box are mirrored into a
// side tree, and pairs between those mirrored copies and the real bodies are
// collided with the bodies moved next to each other for the narrow phase.
// Also here: the broadphase pair filter (collision groups and object flags),
// the near callback, and the compound collision algorithm of vehicle chassis.
// Every non-static body's motion state, when it has one, is a
// PhysicsMotionState: the wrap moves its transforms and keeps the body's side
// leaves there (a body without one wraps but gets no side leaves).
// Private to the physics library and its tests (includes Bullet).
// Thread rule: bodies are added and removed on the main thread between steps;
// everything else runs inside the step on the stepping thread.
#include <cstdint>

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "core/Math.h"

namespace kyv {

// The broadphase's overlap filter: no pair between two static-or-kinematic
// bodies, the PHYSOBJ_NO_STATIC_COLLISION / NO_KINEMATIC_COLLISION /
// NO_COLLISION flags, then the objects' own group and mask (each group must
// meet the other's mask). The proxies' group and mask fields are not read.
// A body without a kyv::PhysicsObject pairs by the first rule only.
struct PhysicsBroadphaseFilter : public btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0,
                                 btBroadphaseProxy* proxy1) const override;
};

// The dispatcher's near callback installed by the world: runs the pair's
// algorithm with both bodies moved by their wrap shifts (pair info word),
// moves the contact points back, stores the bodies' velocities into their
// physics objects and reports contacts with immovable objects. Outside a
// PhysicsDynamicsWorld's collision pass no shift applies.
void WrapNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                      const btDispatcherInfo& info);

// Data of one side-tree leaf: the body's own broadphase proxy and the row of
// the wrap offset table by which its box was moved. 16-byte aligned, from the
// library's allocator.
struct PhysicsSideLeaf {
    btBroadphaseProxy* m_proxy = nullptr;
    int32_t m_row = 0;
};

class PhysicsDynamicsWorld : public btDiscreteDynamicsWorld {
public:
    BT_DECLARE_ALIGNED_ALLOCATOR();

    // Rows of the wrap offset table: index = x + 3 * z with 0 no shift,
    // 1 shift by + size, 2 shift by - size along that axis. A shift along X
    // carries the height step with it.
    static constexpr int kWrapRowCount = 9;
    // A body's side leaves: at most one per crossed side plus the corner.
    static constexpr int kMaxSideLeaves = 3;
    // Squared box diagonal from which a body counts as exploded.
    static constexpr float kAabbOverflowSquared = 1e12f;
    // Pair info word: row of the first proxy (smaller unique id) from bit 16,
    // row of the second in the low 15 bits.
    static constexpr int kPairInfoHighShift = 16;
    static constexpr uint32_t kPairInfoLowMask = 0x7FFF;

    // Builds the library world over the given objects (the caller keeps
    // ownership of them), stores the level box and wrap height step, installs
    // the debug drawer, WrapNearCallback and PhysicsBroadphaseFilter. Motion
    // states get each step's own result (no latency interpolation).
    PhysicsDynamicsWorld(btCollisionDispatcher* dispatcher, btDbvtBroadphase* broadphase,
                         btConstraintSolver* solver, btCollisionConfiguration* configuration,
                         const Vec3& wrapMin, const Vec3& wrapMax, float wrapHeightStep);
    ~PhysicsDynamicsWorld() override;

    PhysicsDynamicsWorld(const PhysicsDynamicsWorld&) = delete;
    PhysicsDynamicsWorld& operator=(const PhysicsDynamicsWorld&) = delete;

    // The library's add, then, for a non-static body, the wrap of its box and
    // the broadphase box update.
    void addRigidBody(btRigidBody* body) override;
    void addRigidBody(btRigidBody* body, int group, int mask) override;
    // A non-static body first loses its side leaves; then the library's remove.
    void removeRigidBody(btRigidBody* body) override;
    // Both count into PhysicsWorld::m_bodyRemovals.
    void removeCollisionObject(btCollisionObject* object) override;

    // Box update of every awake body (all bodies while the world forces it):
    // wrap, broadphase box, overflow check (activation state 5 and a notice
    // through the debug drawer, once per program run); then one incremental
    // optimisation of the side tree.
    void updateAabbs() override;
    // updateAabbs, the broadphase pairs, the side tree against both broadphase
    // trees (wrap pairs), removal of wrap pairs whose shifted boxes part (a
    // pair whose unshifted boxes touch stays, as an ordinary pair), then the
    // dispatch of all pairs.
    void performDiscreteCollisionDetection() override;

    // For a non-static body whose box was just computed: carries the body
    // across a seam when its centre left the level box (world transform and
    // the motion state's previous and current origins follow; the box moves
    // too), then rebuilds its side leaves. Static bodies are left alone; an
    // axis whose level size is not positive does not wrap.
    void WrapBody(btRigidBody* body, btVector3& aabbMin, btVector3& aabbMax);

    // The shift of a row of the wrap offset table; row 0 (or out of range) is
    // no shift.
    btVector3 GetWrapShift(int row) const;

    const btVector3& GetWrapMin() const { return m_wrapMin; }
    const btVector3& GetWrapMax() const { return m_wrapMax; }
    const btVector3& GetWrapSize() const { return m_wrapSize; }
    float GetWrapHeightStep() const { return m_wrapHeightStep; }
    const btDbvt& GetSideTree() const { return m_sideTree; }
    btDbvtBroadphase* GetBroadphase() const { return m_broadphase; }

    // True once the box overflow notice has been given in this program run.
    static bool HasReportedAabbOverflow();

    // The world whose collision pass is dispatching right now (read by
    // WrapNearCallback); null outside it.
    static PhysicsDynamicsWorld* GetDispatchingWorld();

protected:
    // Pre-tick callback, actions, then the library's order: prediction,
    // predictive contacts, collision detection, islands, solver, integration,
    // activation states, tick callback.
    void internalSingleStepSimulation(btScalar timeStep) override;

private:
    friend void WrapNearCallback(btBroadphasePair&, btCollisionDispatcher&,
                                 const btDispatcherInfo&);

    void RemoveSideLeaves(btRigidBody* body);
    void AddSideLeaf(btRigidBody* body, const btVector3& aabbMin, const btVector3& aabbMax,
                     int row);
    void UpdateBodyAabb(btCollisionObject* object);
    void CollideSideTree();
    void CleanupWrapPairs();

    btDbvtBroadphase* m_broadphase = nullptr;
    btVector3 m_wrapMin;
    btVector3 m_wrapMax;
    btVector3 m_wrapSize;
    btDbvt m_sideTree;
    float m_wrapHeightStep = 0.0f;
    btManifoldArray m_manifolds; // scratch of the near callback
};

// The compound algorithm of vehicle chassis: the library's compound algorithm
// with the child manifolds gathered into an array kept by the compound shape,
// and a manifold of its own (asked from the dispatcher at construction, given
// back by the destructor) that receives the wheels' bottom-out points. A
// compound without a vehicle gets no such points.
// Built by the compound algorithm creators over memory from the dispatcher's
// allocateCollisionAlgorithm(sizeof(PhysicsCompoundAlgorithm)).
class PhysicsCompoundAlgorithm : public btCompoundCollisionAlgorithm {
public:
    PhysicsCompoundAlgorithm(const btCollisionAlgorithmConstructionInfo& ci,
                             const btCollisionObjectWrapper* body0Wrap,
                             const btCollisionObjectWrapper* body1Wrap, bool isSwapped);
    ~PhysicsCompoundAlgorithm() override;

    void processCollision(const btCollisionObjectWrapper* body0Wrap,
                          const btCollisionObjectWrapper* body1Wrap,
                          const btDispatcherInfo& dispatchInfo,
                          btManifoldResult* resultOut) override;

    // The children's manifolds, and the own manifold while it holds points.
    void getAllContactManifolds(btManifoldArray& manifoldArray) override;

    btPersistentManifold* GetOwnManifold() const { return m_ownManifold; }

    // Adds one bottom-out contact to the result's current manifold: normal
    // on the other body, point on it, distance (negative when penetrating);
    // the point is marked with kPhysicsContactFlagBottomOut so the contact
    // gathering skips it. False when the library refused the point (distance
    // beyond the breaking threshold).
    static bool AddBottomOutPoint(btManifoldResult* resultOut, const btVector3& normalWorld,
                                  const btVector3& pointWorld, float distance);

private:
    struct ChildCollider;

    // The wheels whose suspension bottoms out on the other body; nothing for
    // a compound that belongs to no vehicle.
    void AddBottomOutPoints(const btCollisionObjectWrapper* compoundWrap,
                            const btCollisionObjectWrapper* otherWrap,
                            btManifoldResult* resultOut);
    void ProcessChildren(const btCollisionObjectWrapper* compoundWrap,
                         const btCollisionObjectWrapper* otherWrap,
                         const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut);
    void RefreshChildManifolds(const btCollisionObjectWrapper* compoundWrap,
                               btManifoldResult* resultOut);
    void RefreshManifolds(btManifoldArray& manifolds, btManifoldResult* resultOut);
    void ReleaseSeparatedChildren(const btCollisionObjectWrapper* compoundWrap,
                                  const btCollisionObjectWrapper* otherWrap);

    btPersistentManifold* m_ownManifold = nullptr;
    btNodeStack m_nodeStack;
};

// The creators take the algorithm's memory from the dispatcher's pool, whose
// records are as large as the largest library algorithm.
static_assert(sizeof(PhysicsCompoundAlgorithm) <= sizeof(btCompoundCompoundCollisionAlgorithm),
              "PhysicsCompoundAlgorithm: must fit a record of the collision algorithm pool");

} // namespace kyv
