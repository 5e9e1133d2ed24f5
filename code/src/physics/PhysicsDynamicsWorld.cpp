/*
 * Steps a Bullet world whose horizontal area wraps round in x and z, with an optional height step
 * when x wraps. Before the broadphase runs, a body whose centre has left the box is carried to the
 * other side, and a body that straddles an edge gets shifted copies of its box in a second tree,
 * the side tree. Pairs found through that tree carry a shift row in Bullet's spare pair word,
 * which the cleanup pass checks and the near callback turns into a temporary move of the body
 * during the narrow phase. The compound algorithm at the end keeps one algorithm per touching
 * child and adds contact points of its own where a vehicle's wheel runs out of suspension travel.
 * Boxes, side leaves, pairs and dispatch must be brought up to date in that order within a
 * sub-step.
 */
#include "physics/PhysicsDynamicsWorld.h"

#include <atomic>
#include <cassert>
#include <new>

#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <LinearMath/btAabbUtil2.h>
#include <LinearMath/btQuickprof.h>

#include "physics/PhysicsDebugDrawer.h"
#include "physics/PhysicsHooks.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsRaycastVehicle.h"
#include "physics/PhysicsShapes.h"
#include "physics/PhysicsWorld.h"

namespace kyv {
namespace {

// (x, y, z) factors of the wrap offset table, index = x + 3 * z; the y factor
// follows x because an X crossing carries the height step.
constexpr float kWrapFactors[PhysicsDynamicsWorld::kWrapRowCount][3] = {
    {0.0f, 0.0f, 0.0f},   {1.0f, 1.0f, 0.0f},   {-1.0f, -1.0f, 0.0f},
    {0.0f, 0.0f, 1.0f},   {1.0f, 1.0f, 1.0f},   {-1.0f, -1.0f, 1.0f},
    {0.0f, 0.0f, -1.0f},  {1.0f, 1.0f, -1.0f},  {-1.0f, -1.0f, -1.0f},
};

// The overflow notice: a header line and three lines of explanation.
constexpr const char* kAabbOverflowNotice[] = {
    "Overflow in AABB, object removed from simulation",
    "The body's bounding box grew past the size limit: it moved too fast or holds invalid values.",
    "Its simulation is disabled (activation state 5); it stays in the world.",
    "Further overflows are not reported in this run.",
};

// One filter object serves the worlds built here. The pair cache holds only its address, so it has
// static lifetime and must not move into a world that could die before the cache.
PhysicsBroadphaseFilter g_broadphaseFilter;
// Shared by the worlds of the process and not reset here, so the overflow notice appears once per
// run and not once per world or body.
std::atomic<bool> g_aabbOverflowReported{false};
// Set by the world around its dispatch of all pairs: the near callback finds
// the wrap shifts through it. Only the stepping thread dispatches.
PhysicsDynamicsWorld* g_dispatchingWorld = nullptr;

// The cast is unchecked: a body in this world must have either null or a PhysicsObject in its user
// pointer. Null, for the body or for the pointer, gives null, and callers test for that.
PhysicsObject* ObjectOf(const btCollisionObject* body) {
    return body ? static_cast<PhysicsObject*>(body->getUserPointer()) : nullptr;
}

// The word holds two rows of the wrap table: the high part shifts the pair's first proxy, the low
// part its second. Zero means an ordinary pair with no shift, which is also how the cache creates
// a new pair.
uint32_t PairInfo(const btBroadphasePair& pair) { return uint32_t(pair.m_internalTmpValue); }

void SetPairInfo(btBroadphasePair& pair, uint32_t info) { pair.m_internalTmpValue = int(info); }

// Touching faces count as overlap: a box that ends at x = 2 overlaps one that starts at x = 2. A
// NaN coordinate makes its comparisons false and so cannot separate the boxes.
bool BoxesOverlap(const btVector3& min0, const btVector3& max0, const btVector3& min1,
                  const btVector3& max1) {
    return !(max0.x() < min1.x() || max1.x() < min0.x() || max0.y() < min1.y() ||
             max1.y() < min0.y() || max0.z() < min1.z() || max1.z() < min0.z());
}

// Adds the pair of every side leaf with the broadphase leaves it overlaps and
// marks the pair with the side leaf's row.
struct SideTreeCollider : btDbvt::ICollide {
    btOverlappingPairCache* m_cache = nullptr;

    // The side tree is passed first to collideTT, so the first node here is a side leaf and the
    // second a real broadphase leaf. Swapping the trees in that call would make both casts wrong.
    void Process(const btDbvtNode* sideNode, const btDbvtNode* proxyNode) {
        const auto* side = static_cast<const PhysicsSideLeaf*>(sideNode->data);
        auto* other = static_cast<btBroadphaseProxy*>(proxyNode->data);
        // A body's shifted copy can reach the body's own real box, and a body must not be paired
        // with itself.
        if (!side || !other || side->m_proxy == other) return;
        // The cache returns the existing pair if these proxies are already paired, so a mark from
        // an earlier step or from another side leaf may still be in the word.
        btBroadphasePair* pair = m_cache->addOverlappingPair(side->m_proxy, other);
        if (!pair) return; // refused by the filter
        // A pair whose real boxes already overlap stays an ordinary pair: a
        // floor under a body that crosses a seam must keep touching the body
        // itself, not only its mirrored copy.
        if (PairInfo(*pair) == 0 &&
            BoxesOverlap(side->m_proxy->m_aabbMin, side->m_proxy->m_aabbMax, other->m_aabbMin, other->m_aabbMax))
            return;
        const uint32_t row = uint32_t(side->m_row) & PhysicsDynamicsWorld::kPairInfoLowMask;
        // The cache orders a pair's proxies itself, so the side body may be either one. Row 3 is
        // stored as 3 shifted into the high part when the side body comes first, and as plain 3
        // when it comes second. The whole word is replaced, so a pair carries one shift, on one of
        // its bodies.
        const bool sideIsFirst = pair->m_pProxy0 == side->m_proxy;
        SetPairInfo(*pair, sideIsFirst ? row << PhysicsDynamicsWorld::kPairInfoHighShift : row);
    }
    using btDbvt::ICollide::Process;
};

} // namespace

// ---------------------------------------------------------------------------
// Broadphase filter

bool PhysicsBroadphaseFilter::needBroadphaseCollision(btBroadphaseProxy* proxy0,
                                                      btBroadphaseProxy* proxy1) const {
    // The tests are symmetric, so the order in which the broadphase hands over the proxies does
    // not change the answer. The filter runs when a pair is about to be added; a pair that is
    // already in the cache is not asked about again here.
    const auto* a = static_cast<const btCollisionObject*>(proxy0->m_clientObject);
    const auto* b = static_cast<const btCollisionObject*>(proxy1->m_clientObject);
    if (!a || !b) return false;
    // Neither body could be moved by a contact, so the pair would cost narrow phase time for
    // nothing.
    if (a->isStaticOrKinematicObject() && b->isStaticOrKinematicObject()) return false;

    const PhysicsObject* objectA = ObjectOf(a);
    const PhysicsObject* objectB = ObjectOf(b);
    // A body without a PhysicsObject has no flags or groups to test, so it collides with anything
    // that passed the test above.
    if (!objectA || !objectB) return true;
    const uint32_t flagsA = objectA->m_flags;
    const uint32_t flagsB = objectB->m_flags;
    if (a->isStaticObject() && (flagsB & PHYSOBJ_NO_STATIC_COLLISION)) return false;
    if (b->isStaticObject() && (flagsA & PHYSOBJ_NO_STATIC_COLLISION)) return false;
    if (a->isKinematicObject() && (flagsB & PHYSOBJ_NO_KINEMATIC_COLLISION)) return false;
    if (b->isKinematicObject() && (flagsA & PHYSOBJ_NO_KINEMATIC_COLLISION)) return false;
    if ((flagsA | flagsB) & PHYSOBJ_NO_COLLISION) return false;
    // Both directions must agree. Group 1 with mask 2 meets group 2 with mask 1, but not group 2
    // with mask 4, because 1 & 4 is 0.
    return (objectA->m_collisionGroup & objectB->m_collisionMask) != 0 &&
           (objectB->m_collisionGroup & objectA->m_collisionMask) != 0;
}

// ---------------------------------------------------------------------------
// Near callback

void WrapNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                      const btDispatcherInfo& info) {
    // Runs the narrow phase of one pair as if the mirrored body stood on the other side of the
    // seam, then puts body and contact points back, so that the solver sees real positions only.
    BT_PROFILE("WrapNearCallback");
    auto* body0 = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    auto* body1 = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    if (!body0 || !body1) return;

    PhysicsDynamicsWorld* world = g_dispatchingWorld;
    btVector3 shift0(0, 0, 0);
    btVector3 shift1(0, 0, 0);
    // Outside a world's dispatch there is no wrap table to read, and both shifts stay zero.
    if (world) {
        const uint32_t word = PairInfo(pair);
        shift0 = world->GetWrapShift(int(word >> PhysicsDynamicsWorld::kPairInfoHighShift));
        shift1 = world->GetWrapShift(int(word & PhysicsDynamicsWorld::kPairInfoLowMask));
    }

    // The wrappers hold the transforms by reference: the shifts below are
    // what the algorithm sees.
    btCollisionObjectWrapper wrap0(nullptr, body0->getCollisionShape(), body0,
                                   body0->getWorldTransform(), -1, -1);
    btCollisionObjectWrapper wrap1(nullptr, body1->getCollisionShape(), body1,
                                   body1->getWorldTransform(), -1, -1);
    // The algorithm stays with the pair from step to step, so its cached contact points survive.
    // It is looked up only the first time.
    if (!pair.m_algorithm) {
        pair.m_algorithm = dispatcher.findAlgorithm(&wrap0, &wrap1, nullptr,
                                                    BT_CONTACT_POINT_ALGORITHMS);
    }
    if (!pair.m_algorithm) return;

    // The bodies' own transforms are moved, not copies, because Bullet also derives the contact
    // points' local coordinates from the collision object's transform. Nothing between here and
    // the matching subtraction may return early, or the body would stay displaced by a whole world
    // width.
    body0->getWorldTransform().getOrigin() += shift0;
    body1->getWorldTransform().getOrigin() += shift1;
    btManifoldResult result(&wrap0, &wrap1);
    pair.m_algorithm->processCollision(&wrap0, &wrap1, info, &result);
    body0->getWorldTransform().getOrigin() -= shift0;
    body1->getWorldTransform().getOrigin() -= shift1;

    btManifoldArray localManifolds;
    // The world's array is reused from pair to pair to save an allocation. It is emptied before
    // and after use, so no manifold pointer outlives this call.
    btManifoldArray& manifolds = world ? world->m_manifolds : localManifolds;
    manifolds.resize(0);
    pair.m_algorithm->getAllContactManifolds(manifolds);
    const int manifoldCount = manifolds.size();
    for (int m = 0; m < manifoldCount; ++m) {
        btPersistentManifold* manifold = manifolds[m];
        const int pointCount = manifold->getNumContacts();
        if (pointCount == 0) continue;
        // Which pair body is the manifold's A decides the shift of each side.
        const bool body0IsA = manifold->getBody0() == body0;
        const btVector3& shiftA = body0IsA ? shift0 : shift1;
        const btVector3& shiftB = body0IsA ? shift1 : shift0;
        for (int p = 0; p < pointCount; ++p) {
            btManifoldPoint& point = manifold->getContactPoint(p);
            // Each point goes back to the place of its own body. With a shift of +100 in x on A
            // only, a contact at x = 101 becomes 1 on A and stays 101 on B. The solver measures
            // lever arms from each body's origin, so the two positions may lie a world apart,
            // while normal and distance stay as computed.
            point.m_positionWorldOnA -= shiftA;
            point.m_positionWorldOnB -= shiftB;
        }
    }
    manifolds.resize(0);
    // Manifolds are counted here, not points: an algorithm that reports an empty manifold still
    // lets the velocities below be recorded.
    if (manifoldCount == 0) return;

    PhysicsObject* object0 = ObjectOf(body0);
    PhysicsObject* object1 = ObjectOf(body1);
    PhysicsObject* objects[2] = {object0, object1};
    const btCollisionObject* bodies[2] = {body0, body1};
    for (int i = 0; i < 2; ++i) {
        if (!objects[i]) continue;
        const btRigidBody* rigid = btRigidBody::upcast(bodies[i]);
        if (!rigid) continue;
        // Collision detection runs before the constraint solver in the sub-step, so these are the
        // velocities from before the contact is resolved. A body in several pairs has the same
        // values written each time.
        const btVector3& v = rigid->getLinearVelocity();
        const btVector3& w = rigid->getAngularVelocity();
        objects[i]->m_contactLinearVelocity = Vec3(v.x(), v.y(), v.z());
        objects[i]->m_contactAngularVelocity = Vec3(w.x(), w.y(), w.z());
    }
    // One immovable object is enough to run the hook, but both sides need a PhysicsObject. By now
    // the transforms are back at their real positions.
    if (object0 && object1 &&
        ((object0->m_flags | object1->m_flags) & PHYSOBJ_IMMOVABLE)) {
        RunImmovableContactHook(object0, object1);
    }
}

// ---------------------------------------------------------------------------
// Dynamics world

PhysicsDynamicsWorld::PhysicsDynamicsWorld(btCollisionDispatcher* dispatcher,
                                           btDbvtBroadphase* broadphase,
                                           btConstraintSolver* solver,
                                           btCollisionConfiguration* configuration,
                                           const Vec3& wrapMin, const Vec3& wrapMax,
                                           float wrapHeightStep)
    : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration),
      m_broadphase(broadphase), m_wrapMin(wrapMin.x, wrapMin.y, wrapMin.z),
      m_wrapMax(wrapMax.x, wrapMax.y, wrapMax.z), m_wrapSize(m_wrapMax - m_wrapMin),
      m_wrapHeightStep(wrapHeightStep) {
    m_wrapSize.setW(0.0f);
    // Motion states receive the transform the step has just computed: the
    // render interpolation blends the last two steps itself.
    setLatencyMotionStateInterpolation(false);
    setDebugDrawer(GetPhysicsDebugDrawer());
    // The callback is a plain function without a user argument, which is why the world reaches it
    // through g_dispatchingWorld.
    if (dispatcher) dispatcher->setNearCallback(WrapNearCallback);
    if (broadphase && broadphase->getOverlappingPairCache()) {
        broadphase->getOverlappingPairCache()->setOverlapFilterCallback(&g_broadphaseFilter);
    }
}

// The side leaves are found through the bodies' motion states, so bodies that are still in the
// world, and their motion states, must outlive it.
PhysicsDynamicsWorld::~PhysicsDynamicsWorld() {
    // Bodies still in the world give back their side leaves' records; the
    // tree itself frees only its nodes.
    for (int i = 0; i < m_collisionObjects.size(); ++i) {
        btRigidBody* body = btRigidBody::upcast(m_collisionObjects[i]);
        // Also bodies made static after they were added (immovable, mass 0)
        // may still hold side leaves.
        if (body) RemoveSideLeaves(body);
    }
    m_manifolds.clear();
    m_sideTree.clear();
}

bool PhysicsDynamicsWorld::HasReportedAabbOverflow() { return g_aabbOverflowReported.load(); }

PhysicsDynamicsWorld* PhysicsDynamicsWorld::GetDispatchingWorld() { return g_dispatchingWorld; }

// Row 0 and rows outside the table give no shift. Row 4 is x index 1 plus 3 times z index 1: with
// a box of 100 by 200 and a height step of 5 it gives (100, 5, 200).
btVector3 PhysicsDynamicsWorld::GetWrapShift(int row) const {
    if (row <= 0 || row >= kWrapRowCount) return btVector3(0, 0, 0);
    const float* f = kWrapFactors[row];
    return btVector3(f[0] * m_wrapSize.x(), f[1] * m_wrapHeightStep, f[2] * m_wrapSize.z());
}

// Wrapping happens inside the collision detection, before the solver and the integration. A body
// that integrates past an edge therefore stays outside until the next sub-step updates its box.
void PhysicsDynamicsWorld::internalSingleStepSimulation(btScalar timeStep) {
    BT_PROFILE("internalSingleStepSimulation");
    if (m_internalPreTickCallback) (*m_internalPreTickCallback)(this, timeStep);

    // Actions first: the forces a raycast vehicle applies are integrated in
    // this sub-step, before stepSimulation clears the forces.
    updateActions(timeStep);

    predictUnconstraintMotion(timeStep);
    btDispatcherInfo& dispatchInfo = getDispatchInfo();
    dispatchInfo.m_timeStep = timeStep;
    dispatchInfo.m_stepCount = 0;
    dispatchInfo.m_debugDraw = getDebugDrawer();
    createPredictiveContacts(timeStep);
    performDiscreteCollisionDetection();
    calculateSimulationIslands();
    getSolverInfo().m_timeStep = timeStep;
    solveConstraints(getSolverInfo());
    integrateTransforms(timeStep);
    updateActivationState(timeStep);

    if (m_internalTickCallback) (*m_internalTickCallback)(this, timeStep);
}

// The base class creates the broadphase proxy, which UpdateBodyAabb needs, so it goes first. The
// update then wraps the body and creates its side leaves at once instead of waiting for the next
// step. Static bodies keep the box the base class gave them.
void PhysicsDynamicsWorld::addRigidBody(btRigidBody* body) {
    btDiscreteDynamicsWorld::addRigidBody(body);
    if (body && !body->isStaticObject()) UpdateBodyAabb(body);
}

void PhysicsDynamicsWorld::addRigidBody(btRigidBody* body, int group, int mask) {
    btDiscreteDynamicsWorld::addRigidBody(body, group, mask);
    if (body && !body->isStaticObject()) UpdateBodyAabb(body);
}

// The side leaves must go before the base class destroys the proxy: their records point to it, and
// the next side tree pass would read freed memory.
void PhysicsDynamicsWorld::removeRigidBody(btRigidBody* body) {
    // A body made static after it was added may still hold side leaves.
    if (body) RemoveSideLeaves(body);
    ++PhysicsWorld::m_bodyRemovals;
    btDiscreteDynamicsWorld::removeRigidBody(body);
}

// For a rigid body the base class calls back into the virtual removeRigidBody, which frees the
// side leaves. The removal counter then rises by two, so it shows that something was removed, not
// how many bodies.
void PhysicsDynamicsWorld::removeCollisionObject(btCollisionObject* object) {
    ++PhysicsWorld::m_bodyRemovals;
    btDiscreteDynamicsWorld::removeCollisionObject(object);
}

// Relies on the motion state being a PhysicsMotionState, as the cast is unchecked. The count ends
// at zero, so a second call does nothing.
void PhysicsDynamicsWorld::RemoveSideLeaves(btRigidBody* body) {
    auto* state = static_cast<PhysicsMotionState*>(body->getMotionState());
    if (!state) return;
    assert(state->m_sideLeafCount >= 0 && state->m_sideLeafCount <= kMaxSideLeaves);
    for (int i = 0; i < state->m_sideLeafCount && i < kMaxSideLeaves; ++i) {
        btDbvtNode* leaf = state->m_sideLeaves[i];
        state->m_sideLeaves[i] = nullptr;
        if (!leaf) continue;
        // The record must be read out before the remove call, which frees the node that points to
        // it. The record itself was built by placement new in aligned memory, so it is destroyed
        // and freed by hand.
        auto* record = static_cast<PhysicsSideLeaf*>(leaf->data);
        m_sideTree.remove(leaf);
        if (record) {
            record->~PhysicsSideLeaf();
            btAlignedFree(record);
        }
    }
    state->m_sideLeafCount = 0;
}

void PhysicsDynamicsWorld::AddSideLeaf(btRigidBody* body, const btVector3& aabbMin,
                                       const btVector3& aabbMax, int row) {
    // Takes the body's unshifted box and stores it moved by the row's shift. The motion state owns
    // the list of leaves, so a body without one gets no mirrored copies; nor is a leaf added when
    // the list is full or memory runs out.
    auto* state = static_cast<PhysicsMotionState*>(body->getMotionState());
    if (!state || state->m_sideLeafCount >= kMaxSideLeaves) return;
    void* memory = btAlignedAlloc(sizeof(PhysicsSideLeaf), 16);
    if (!memory) return;
    auto* record = new (memory) PhysicsSideLeaf;
    record->m_proxy = body->getBroadphaseHandle();
    record->m_row = row;
    const btVector3 shift = GetWrapShift(row);
    // With an x range of -50 to 50, a box from -52 to -48 sticks out at the minimum and gets row
    // 1. Its copy lies at 48 to 52, across the opposite edge, where it can meet bodies on that
    // side.
    const btDbvtVolume volume = btDbvtVolume::FromMM(aabbMin + shift, aabbMax + shift);
    state->m_sideLeaves[state->m_sideLeafCount++] = m_sideTree.insert(volume, record);
}

// Carries the body over the seam if its centre is outside, then rebuilds its side leaves from the
// resulting box. The box is both input and output: the caller must hand the changed values to the
// broadphase.
void PhysicsDynamicsWorld::WrapBody(btRigidBody* body, btVector3& aabbMin, btVector3& aabbMax) {
    if (!body || body->isStaticObject()) return;
    const btVector3 centre = (aabbMin + aabbMax) * 0.5f;
    const btVector3 halfExtents = (aabbMax - aabbMin) * 0.5f;

    // Strict tests: a centre exactly on an edge stays. An axis whose box is
    // empty (or not finite) does not wrap: its seam would carry bodies by
    // nothing, or by the height step alone, every step.
    const bool wrapX = m_wrapSize.x() > 0.0f;
    const bool wrapZ = m_wrapSize.z() > 0.0f;
    btVector3 wrapped = centre;
    if (wrapX) {
        // With a range of -50 to 50, a centre at 51 moves to -49 and drops by the height step. One
        // call moves a body by at most one box width per axis: 170 becomes 70, and the next call
        // brings it to -30.
        if (wrapped.x() > m_wrapMax.x()) {
            wrapped.setX(wrapped.x() - m_wrapSize.x());
            wrapped.setY(wrapped.y() - m_wrapHeightStep);
        }
        if (wrapped.x() < m_wrapMin.x()) {
            wrapped.setX(wrapped.x() + m_wrapSize.x());
            wrapped.setY(wrapped.y() + m_wrapHeightStep);
        }
    }
    if (wrapZ) {
        if (wrapped.z() > m_wrapMax.z()) wrapped.setZ(wrapped.z() - m_wrapSize.z());
        if (wrapped.z() < m_wrapMin.z()) wrapped.setZ(wrapped.z() + m_wrapSize.z());
    }

    const btVector3 delta = wrapped - centre;
    if (!delta.isZero()) {
        body->getWorldTransform().getOrigin() += delta;
        // Bullet computes the transform it hands to motion states from the interpolation
        // transform, so that one has to jump together with the body.
        btTransform interpolation = body->getInterpolationWorldTransform();
        interpolation.getOrigin() += delta;
        body->setInterpolationWorldTransform(interpolation);
        if (auto* state = static_cast<PhysicsMotionState*>(body->getMotionState())) {
            // Both stored steps move by the same amount. If only the newer one moved, blending
            // between them would sweep the rendered body across the whole world for a step.
            state->m_previous.getOrigin() += delta;
            state->m_current.getOrigin() += delta;
        }
        aabbMin = wrapped - halfExtents;
        aabbMax = wrapped + halfExtents;
    }

    // Old leaves are dropped on every pass, moved or not, so a body that is back inside the box
    // ends up with none and no leaf keeps an outdated position.
    RemoveSideLeaves(body);
    const bool outMinX = wrapX && aabbMin.x() < m_wrapMin.x();
    const bool outMaxX = wrapX && aabbMax.x() > m_wrapMax.x();
    const bool outMinZ = wrapZ && aabbMin.z() < m_wrapMin.z();
    const bool outMaxZ = wrapZ && aabbMax.z() > m_wrapMax.z();
    if (!outMinX && !outMaxX && !outMinZ && !outMaxZ) return;

    // Index 1 selects a positive shift and index 2 a negative one, matching the table's columns
    // and rows: a box that sticks out at the minimum needs its copy near the maximum. A box that
    // sticks out on both sides of an axis uses the minimum side.
    const int zIndex = outMinZ ? 1 : (outMaxZ ? 2 : 0);
    const int xIndex = outMinX ? 1 : (outMaxX ? 2 : 0);
    if (zIndex) {
        // A box over a corner gets three copies: diagonal, z only and x only. Out at minimum x and
        // maximum z gives indices 1 and 2, so rows 1 + 3 * 2 = 7, then 6, then 1.
        if (xIndex) AddSideLeaf(body, aabbMin, aabbMax, xIndex + 3 * zIndex);
        AddSideLeaf(body, aabbMin, aabbMax, 3 * zIndex);
    }
    if (xIndex) AddSideLeaf(body, aabbMin, aabbMax, xIndex);
}

// Refreshes one object's broadphase box, wrapping it on the way if it is a rigid body that is not
// static. Without a shape or a proxy there is nothing to update.
void PhysicsDynamicsWorld::UpdateBodyAabb(btCollisionObject* object) {
    const btCollisionShape* shape = object->getCollisionShape();
    btBroadphaseProxy* proxy = object->getBroadphaseHandle();
    if (!shape || !proxy) return;

    btVector3 aabbMin;
    btVector3 aabbMax;
    shape->getAabb(object->getWorldTransform(), aabbMin, aabbMax);
    const btVector3 threshold(gContactBreakingThreshold, gContactBreakingThreshold,
                              gContactBreakingThreshold);
    // Contacts persist up to the breaking distance, so the box grows by it on each side. Otherwise
    // a pair could be lost while its contact points are still valid.
    aabbMin -= threshold;
    aabbMax += threshold;

    // NaN boxes fail the comparison and count as overflowing.
    if (object->isStaticObject() || (aabbMax - aabbMin).length2() < kAabbOverflowSquared) {
        if (btRigidBody* body = btRigidBody::upcast(object); body && !body->isStaticObject()) {
            // Must come before setAabb: wrapping can change both the body's transform and this
            // box, and the proxy has to receive the final one.
            WrapBody(body, aabbMin, aabbMax);
        }
        m_broadphasePairCache->setAabb(proxy, aabbMin, aabbMax, m_dispatcher1);
        return;
    }

    // Forced: a body that never deactivates would otherwise keep simulating
    // with a box the broadphase no longer follows.
    object->forceActivationState(DISABLE_SIMULATION);
    btIDebugDraw* drawer = getDebugDrawer();
    // Without a drawer the flag is left alone, so the first overflow that can be shown is still
    // reported. The exchange lets a single caller win if several get here together.
    if (drawer && !g_aabbOverflowReported.exchange(true)) {
        for (const char* line : kAabbOverflowNotice) drawer->reportErrorWarning(line);
    }
}

void PhysicsDynamicsWorld::updateAabbs() {
    BT_PROFILE("updateAabbs");
    for (int i = 0; i < m_collisionObjects.size(); ++i) {
        btCollisionObject* object = m_collisionObjects[i];
        // Sleeping objects are skipped and keep the boxes and side leaves of their last update,
        // unless the world is set to update all boxes.
        if (m_forceUpdateAllAabbs || object->isActive()) UpdateBodyAabb(object);
    }
    {
        BT_PROFILE("optimizeSideTree");
        // One pass per leaf, because the leaves of active bodies were removed and inserted again
        // above, which lets the tree lose balance.
        m_sideTree.optimizeIncremental(m_sideTree.m_leaves);
    }
}

void PhysicsDynamicsWorld::CollideSideTree() {
    // Finds the pairs that exist only across a seam. Side leaves are tested against real boxes,
    // not against each other.
    if (!m_sideTree.m_root || !m_broadphase) return;
    SideTreeCollider collider;
    collider.m_cache = m_broadphase->getOverlappingPairCache();
    if (!collider.m_cache) return;
    // The broadphase keeps moving proxies in one tree and resting ones in the other. Both are
    // needed, or a mirrored body would miss the resting and static bodies beyond the seam.
    m_sideTree.collideTT(m_sideTree.m_root, m_broadphase->m_sets[0].m_root, collider);
    m_sideTree.collideTT(m_sideTree.m_root, m_broadphase->m_sets[1].m_root, collider);
}

void PhysicsDynamicsWorld::CleanupWrapPairs() {
    // Goes through the marked pairs and keeps those whose shifted boxes overlap, unmarks those
    // that now touch directly and removes the rest. The side tree pass adds and marks pairs but
    // does not withdraw them, so without this a pair would keep an outdated shift after its body
    // left the seam.
    btOverlappingPairCache* cache = m_broadphasePairCache->getOverlappingPairCache();
    if (!cache) return;
    btBroadphasePairArray& pairs = cache->getOverlappingPairArray();
    int i = 0;
    while (i < pairs.size()) {
        btBroadphasePair& pair = pairs[i];
        const uint32_t word = PairInfo(pair);
        if (word == 0) {
            ++i;
            continue;
        }
        btBroadphaseProxy* proxy0 = pair.m_pProxy0;
        btBroadphaseProxy* proxy1 = pair.m_pProxy1;
        const btVector3 shift0 = GetWrapShift(int(word >> kPairInfoHighShift));
        const btVector3 shift1 = GetWrapShift(int(word & kPairInfoLowMask));
        // The proxies hold the exact boxes from the last setAabb, while the tree's volumes may be
        // enlarged, so a pair the tree pass has just added can still be rejected here.
        if (BoxesOverlap(proxy0->m_aabbMin + shift0, proxy0->m_aabbMax + shift0,
                         proxy1->m_aabbMin + shift1, proxy1->m_aabbMax + shift1)) {
            ++i;
            continue;
        }
        // A pair marked on an earlier step whose bodies now touch without a
        // shift stays as an ordinary pair: the broadphase would not find it
        // again until one of the boxes leaves its fattened leaf.
        if (BoxesOverlap(proxy0->m_aabbMin, proxy0->m_aabbMax, proxy1->m_aabbMin,
                         proxy1->m_aabbMax)) {
            SetPairInfo(pair, 0);
            ++i;
            continue;
        }
        // The last pair moves into this slot: look at the same index again.
        cache->removeOverlappingPair(proxy0, proxy1, m_dispatcher1);
    }
}

// The order matters. New boxes and side leaves come first. The broadphase pass may drop a marked
// pair whose real boxes are far apart, so the side tree pass has to follow it and add the pair
// again. Cleanup then comes before dispatch, so the near callback sees only shifts that fit the
// current boxes.
void PhysicsDynamicsWorld::performDiscreteCollisionDetection() {
    BT_PROFILE("performDiscreteCollisionDetection");
    updateAabbs();
    {
        BT_PROFILE("calculateOverlappingPairs");
        m_broadphasePairCache->calculateOverlappingPairs(m_dispatcher1);
    }
    {
        BT_PROFILE("collideSideTrees");
        CollideSideTree();
    }
    {
        BT_PROFILE("cleanupSideTrees");
        CleanupWrapPairs();
    }
    {
        BT_PROFILE("dispatchAllCollisionPairs");
        if (m_dispatcher1) {
            // The previous value is restored rather than cleared, so a dispatch nested inside
            // another world's dispatch leaves the outer one with its own wrap table.
            PhysicsDynamicsWorld* outer = g_dispatchingWorld;
            g_dispatchingWorld = this;
            m_dispatcher1->dispatchAllCollisionPairs(
                m_broadphasePairCache->getOverlappingPairCache(), getDispatchInfo(),
                m_dispatcher1);
            g_dispatchingWorld = outer;
        }
    }
}

// ---------------------------------------------------------------------------
// Compound algorithm

// Runs the narrow phase of one child of the compound against the other body.
struct PhysicsCompoundAlgorithm::ChildCollider : btDbvt::ICollide {
    // These pointers are borrowed for a single ProcessChildren call and must all be set before a
    // child is processed.
    PhysicsCompoundAlgorithm* m_algorithm = nullptr;
    const btCollisionObjectWrapper* m_compoundWrap = nullptr;
    const btCollisionObjectWrapper* m_otherWrap = nullptr;
    const btDispatcherInfo* m_dispatchInfo = nullptr;
    btManifoldResult* m_result = nullptr;

    // Rejects the child by index, by the optional callback and by its world box before the narrow
    // phase runs. It makes its own box test because the tree selects children by a rougher one and
    // the loop without a tree makes none.
    void ProcessChild(int index) {
        const auto* compound =
            static_cast<const btCompoundShape*>(m_compoundWrap->getCollisionShape());
        if (index < 0 || index >= compound->getNumChildShapes() ||
            index >= m_algorithm->m_childCollisionAlgorithms.size()) {
            return;
        }
        const btCollisionShape* child = compound->getChildShape(index);
        const btCollisionShape* otherShape = m_otherWrap->getCollisionShape();
        if (gCompoundChildShapePairCallback && !gCompoundChildShapePairCallback(otherShape, child)) {
            return;
        }

        const btTransform childWorld =
            m_compoundWrap->getWorldTransform() * compound->getChildTransform(index);
        btVector3 childMin;
        btVector3 childMax;
        btVector3 otherMin;
        btVector3 otherMax;
        child->getAabb(childWorld, childMin, childMax);
        // Zero for ordinary contacts. A closest point query sets a positive reach, and growing one
        // of the two boxes by it is enough to let shapes within that distance through.
        const btScalar reach = m_result->m_closestPointDistanceThreshold;
        childMin -= btVector3(reach, reach, reach);
        childMax += btVector3(reach, reach, reach);
        otherShape->getAabb(m_otherWrap->getWorldTransform(), otherMin, otherMax);
        if (!TestAabbAgainstAabb2(childMin, childMax, otherMin, otherMax)) return;

        btCollisionObjectWrapper childWrap(m_compoundWrap, child,
                                           m_compoundWrap->getCollisionObject(), childWorld, -1,
                                           index);
        btDispatcher* dispatcher = m_algorithm->m_dispatcher;
        btCollisionAlgorithm* algorithm = nullptr;
        // A closest point query gets an algorithm of its own, destroyed below, so the kept contact
        // algorithm and its cached points are not disturbed.
        const bool temporary = reach > 0.0f;
        if (temporary) {
            algorithm = dispatcher->findAlgorithm(&childWrap, m_otherWrap, nullptr,
                                                  BT_CLOSEST_POINT_ALGORITHMS);
        } else {
            // A reference to the array slot, so an algorithm found here is kept for later steps
            // together with its contact points, until the child separates or the compound's
            // children change.
            btCollisionAlgorithm*& kept = m_algorithm->m_childCollisionAlgorithms[index];
            if (!kept) {
                kept = dispatcher->findAlgorithm(&childWrap, m_otherWrap,
                                                 m_algorithm->m_sharedManifold,
                                                 BT_CONTACT_POINT_ALGORITHMS);
            }
            algorithm = kept;
        }
        if (!algorithm) return;

        // The result reports the child as the compound's side of the pair.
        const bool compoundIsBody0 =
            m_result->getBody0Internal() == m_compoundWrap->getCollisionObject();
        // The child wrapper lives on this stack frame. The result must get its former wrapper back
        // before the function returns, or it would point at a dead object.
        const btCollisionObjectWrapper* saved =
            compoundIsBody0 ? m_result->getBody0Wrap() : m_result->getBody1Wrap();
        if (compoundIsBody0) {
            m_result->setBody0Wrap(&childWrap);
            m_result->setShapeIdentifiersA(-1, index);
        } else {
            m_result->setBody1Wrap(&childWrap);
            m_result->setShapeIdentifiersB(-1, index);
        }
        algorithm->processCollision(&childWrap, m_otherWrap, *m_dispatchInfo, m_result);
        if (compoundIsBody0) {
            m_result->setBody0Wrap(saved);
        } else {
            m_result->setBody1Wrap(saved);
        }

        if (temporary) {
            // The dispatcher built the algorithm in memory it manages, so the destructor is called
            // by hand and the memory goes back to the dispatcher.
            algorithm->~btCollisionAlgorithm();
            dispatcher->freeCollisionAlgorithm(algorithm);
        }
    }

    // Bullet's compound tree stores the child's index as the leaf's data, not a pointer.
    void Process(const btDbvtNode* leaf) { ProcessChild(leaf->dataAsInt); }
    using btDbvt::ICollide::Process;
};

PhysicsCompoundAlgorithm::PhysicsCompoundAlgorithm(const btCollisionAlgorithmConstructionInfo& ci,
                                                   const btCollisionObjectWrapper* body0Wrap,
                                                   const btCollisionObjectWrapper* body1Wrap,
                                                   bool isSwapped)
    : btCompoundCollisionAlgorithm(ci, body0Wrap, body1Wrap, isSwapped) {
    if (m_dispatcher) {
        // This manifold holds the bottom-out points, apart from the children's manifolds. Its
        // bodies are in pair order even when the compound is the second one.
        m_ownManifold = m_dispatcher->getNewManifold(body0Wrap->getCollisionObject(),
                                                     body1Wrap->getCollisionObject());
    }
}

PhysicsCompoundAlgorithm::~PhysicsCompoundAlgorithm() {
    // The base class does not know this manifold, so it is released here, before the base
    // destructor frees the child algorithms.
    if (m_ownManifold && m_dispatcher) m_dispatcher->releaseManifold(m_ownManifold);
    m_ownManifold = nullptr;
}

void PhysicsCompoundAlgorithm::RefreshChildManifolds(const btCollisionObjectWrapper* compoundWrap,
                                                     btManifoldResult* resultOut) {
    // The chassis keeps the array between passes; a compound of another
    // origin (none today) pays for a temporary one.
    const auto* shape = dynamic_cast<const PhysicsCompoundShape*>(compoundWrap->getCollisionShape());
    if (shape) {
        RefreshManifolds(const_cast<PhysicsCompoundShape*>(shape)->m_childManifolds, resultOut);
    } else {
        btManifoldArray manifolds;
        RefreshManifolds(manifolds, resultOut);
    }
}

void PhysicsCompoundAlgorithm::RefreshManifolds(btManifoldArray& manifolds,
                                                btManifoldResult* resultOut) {
    // Collects the manifolds of the kept child algorithms first, then recomputes their points from
    // the current transforms and drops those that have moved too far apart.
    manifolds.resize(0);
    for (int i = 0; i < m_childCollisionAlgorithms.size(); ++i) {
        if (m_childCollisionAlgorithms[i]) m_childCollisionAlgorithms[i]->getAllContactManifolds(manifolds);
    }
    for (int i = 0; i < manifolds.size(); ++i) {
        if (manifolds[i]->getNumContacts() == 0) continue;
        resultOut->setPersistentManifold(manifolds[i]);
        resultOut->refreshContactPoints();
    }
    // The result must not keep the last child's manifold, or points added later could be filed
    // under the wrong child. The list is emptied as well, because separated children may be freed
    // after this.
    resultOut->setPersistentManifold(nullptr);
    manifolds.resize(0);
}

void PhysicsCompoundAlgorithm::ProcessChildren(const btCollisionObjectWrapper* compoundWrap,
                                               const btCollisionObjectWrapper* otherWrap,
                                               const btDispatcherInfo& dispatchInfo,
                                               btManifoldResult* resultOut) {
    const auto* compound = static_cast<const btCompoundShape*>(compoundWrap->getCollisionShape());
    ChildCollider collider;
    collider.m_algorithm = this;
    collider.m_compoundWrap = compoundWrap;
    collider.m_otherWrap = otherWrap;
    collider.m_dispatchInfo = &dispatchInfo;
    collider.m_result = resultOut;

    const btDbvt* tree = compound->getDynamicAabbTree();
    // A compound built without a tree has its children tried one by one. ProcessChild tests each
    // box itself, so the outcome is the same, only slower with many children.
    if (!tree) {
        for (int i = 0; i < compound->getNumChildShapes(); ++i) collider.ProcessChild(i);
        return;
    }
    // The other body's box in the compound's frame selects the children.
    const btTransform otherInCompound =
        compoundWrap->getWorldTransform().inverse() * otherWrap->getWorldTransform();
    btVector3 localMin;
    btVector3 localMax;
    otherWrap->getCollisionShape()->getAabb(otherInCompound, localMin, localMax);
    const btScalar reach = resultOut->m_closestPointDistanceThreshold;
    localMin -= btVector3(reach, reach, reach);
    localMax += btVector3(reach, reach, reach);
    const btDbvtVolume bounds = btDbvtVolume::FromMM(localMin, localMax);
    // The traversal uses the algorithm's own node stack, so its memory is reused from call to
    // call.
    tree->collideTVNoStackAlloc(tree->m_root, bounds, m_nodeStack, collider);
}

void PhysicsCompoundAlgorithm::ReleaseSeparatedChildren(
    const btCollisionObjectWrapper* compoundWrap, const btCollisionObjectWrapper* otherWrap) {
    // Frees the algorithms of children whose boxes no longer touch the other body. Otherwise such
    // a child would hold its algorithm and manifold until the compound changes or the pair ends.
    // The boxes are not grown here, unlike those of a query with a reach.
    const auto* compound = static_cast<const btCompoundShape*>(compoundWrap->getCollisionShape());
    btVector3 otherMin;
    btVector3 otherMax;
    otherWrap->getCollisionShape()->getAabb(otherWrap->getWorldTransform(), otherMin, otherMax);
    const int count = btMin(m_childCollisionAlgorithms.size(), compound->getNumChildShapes());
    for (int i = 0; i < count; ++i) {
        btCollisionAlgorithm* algorithm = m_childCollisionAlgorithms[i];
        if (!algorithm) continue;
        btVector3 childMin;
        btVector3 childMax;
        compound->getChildShape(i)->getAabb(
            compoundWrap->getWorldTransform() * compound->getChildTransform(i), childMin, childMax);
        if (TestAabbAgainstAabb2(childMin, childMax, otherMin, otherMax)) continue;
        algorithm->~btCollisionAlgorithm();
        // The slot is cleared right after this, so ProcessChild will look up a new algorithm if
        // the child comes close again.
        m_dispatcher->freeCollisionAlgorithm(algorithm);
        m_childCollisionAlgorithms[i] = nullptr;
    }
}

void PhysicsCompoundAlgorithm::processCollision(const btCollisionObjectWrapper* body0Wrap,
                                                const btCollisionObjectWrapper* body1Wrap,
                                                const btDispatcherInfo& dispatchInfo,
                                                btManifoldResult* resultOut) {
    // The children are always treated as the compound's side, whichever body of the pair it is.
    // The result itself keeps the pair's order.
    const btCollisionObjectWrapper* compoundWrap = m_isSwapped ? body1Wrap : body0Wrap;
    const btCollisionObjectWrapper* otherWrap = m_isSwapped ? body0Wrap : body1Wrap;
    const auto* compound = static_cast<const btCompoundShape*>(compoundWrap->getCollisionShape());

    // Children added or removed since the last call: start their algorithms afresh.
    if (compound->getUpdateRevision() != m_compoundShapeRevision) {
        removeChildAlgorithms();
        preallocateChildAlgorithms(body0Wrap, body1Wrap);
        m_compoundShapeRevision = compound->getUpdateRevision();
    }

    // Old points first: the children's manifolds drop what no longer touches.
    RefreshChildManifolds(compoundWrap, resultOut);
    ProcessChildren(compoundWrap, otherWrap, dispatchInfo, resultOut);
    ReleaseSeparatedChildren(compoundWrap, otherWrap);

    // A chassis without children still gets its bottom-out points.
    if (!m_ownManifold) return;
    // AddBottomOutPoint files into whatever manifold the result currently holds, so this must be
    // set after the children are done with it.
    resultOut->setPersistentManifold(m_ownManifold);
    AddBottomOutPoints(compoundWrap, otherWrap, resultOut);
    if (m_ownManifold->getNumContacts() > 0) resultOut->refreshContactPoints();
}

// The near callback collects points through here to undo the wrap shift. If the bottom-out
// manifold were left out, its points would stay at the shifted position.
void PhysicsCompoundAlgorithm::getAllContactManifolds(btManifoldArray& manifoldArray) {
    btCompoundCollisionAlgorithm::getAllContactManifolds(manifoldArray);
    if (m_ownManifold && m_ownManifold->getNumContacts() > 0) manifoldArray.push_back(m_ownManifold);
}

void PhysicsCompoundAlgorithm::AddBottomOutPoints(const btCollisionObjectWrapper* compoundWrap,
                                                  const btCollisionObjectWrapper* otherWrap,
                                                  btManifoldResult* resultOut) {
    const auto* shape = dynamic_cast<const PhysicsCompoundShape*>(compoundWrap->getCollisionShape());
    // Only a vehicle's chassis has wheels that can bottom out.
    if (!shape || !shape->m_vehicle) return;
    const btCollisionObject* other = otherWrap->getCollisionObject();
    // The chassis where this pair sees it: a pair across a wrap seam moves
    // it by the seam's shift, so the hard points are taken from this
    // transform rather than from the wheels' world values (equal otherwise).
    const btTransform& chassis = compoundWrap->getWorldTransform();
    for (int k = 0; k < PhysicsRaycastVehicle::kWheelCount; ++k) {
        const PhysicsRaycastWheel& wheel = shape->m_vehicle->GetWheel(k);
        // Each wheel is handled in the pair with the body it stands on. Without this test, a
        // chassis that touches several bodies would get the same wheel's point once per pair.
        if (wheel.m_groundBody != other || !wheel.m_inContact) continue;
        // The suspension bottoms out: the ground is nearer than the wheel's
        // radius to the top of its travel.
        if (!(wheel.m_compression > wheel.m_travel)) continue;
        // Negative by Bullet's convention for penetration: a travel of 0.3 and a compression of
        // 0.35 give -0.05.
        const btScalar depth = wheel.m_travel - wheel.m_compression;
        const btVector3 hardPoint = chassis * wheel.m_connectionPoint;
        // The point lies on the result's second body with the normal
        // pointing from it to the first, so the solver pushes the chassis
        // against its suspension direction, out of the ground, whichever
        // of the pair the chassis is.
        if (m_isSwapped) {
            // The chassis is the second body, so the hard point itself is the point on B and the
            // normal follows the suspension direction.
            AddBottomOutPoint(resultOut, wheel.m_directionWorld, hardPoint, depth);
        } else {
            // The chassis is the first body, so the point on B belongs to the ground. With the
            // direction pointing straight down, a hard point at height 1.0 and a depth of -0.05,
            // it lies at 1.05. Bullet adds normal times depth to get the point on A, which comes
            // back to 1.0, the hard point.
            AddBottomOutPoint(resultOut, -wheel.m_directionWorld, hardPoint + wheel.m_directionWorld * depth,
                              depth);
        }
    }
}

bool PhysicsCompoundAlgorithm::AddBottomOutPoint(btManifoldResult* resultOut,
                                                 const btVector3& normalWorld,
                                                 const btVector3& pointWorld, float distance) {
    // Returns true only when the point was stored and marked. A missing result or manifold, or a
    // point the library did not keep, gives false.
    if (!resultOut) return false;
    btPersistentManifold* manifold = resultOut->getPersistentManifold();
    if (!manifold) return false;
    resultOut->addContactPoint(normalWorld, pointWorld, distance);
    // The library files the point by its cache entry: find it by what it was
    // given (the point on B and the distance are stored unchanged).
    for (int i = manifold->getNumContacts() - 1; i >= 0; --i) {
        btManifoldPoint& point = manifold->getContactPoint(i);
        if (point.m_positionWorldOnB == pointWorld && point.m_distance1 == distance) {
            point.m_contactPointFlags |= PhysicsWorld::kContactFlagBottomOut;
            return true;
        }
    }
    return false;
}

} // namespace kyv
