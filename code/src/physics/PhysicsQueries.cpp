// World queries: ray tests, sphere, box and oriented-box queries, sphere
// sweeps, the oriented-box contact count and the vehicles' wheel-ray caster.
// Every query builds its library callback, temporary shapes and transforms on
// the stack; only the narrow phase of the contact tests allocates (through
// the library's dispatcher). Candidates are chosen by the engine's collision
// groups and object flags; the proxies' own group and mask are never read.
#include "physics/PhysicsQueries.h"

#include <atomic>
#include <BulletCollision/CollisionDispatch/btBoxBoxDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btDiscreteCollisionDetectorInterface.h>

#include <cfloat>
#include <cmath>

#include "core/Log.h"
#include "physics/PhysicsDynamicsWorld.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsObjectPrivate.h"
#include "physics/PhysicsQueriesPrivate.h"
#include "physics/PhysicsWorld.h"

namespace kyv {

namespace {

// Kinds bits: static bodies, every other body.
constexpr uint32_t kKindStatic = 1u;
constexpr uint32_t kKindOther = 2u;
// The oriented-box query looks for vehicles only: non-static bodies of
// collision group 13.
constexpr uint32_t kOrientedBoxKinds = kKindOther;
constexpr uint32_t kOrientedBoxMask = 0x2000u;
// The box-box detector's search distance (squared): every pair qualifies.
constexpr btScalar kBoxBoxMaxDistanceSquared = btScalar(1e18);
// Tree walk: nodes kept on the stack; deeper trees recurse.
constexpr int kWalkStackSize = 128;

PhysicsObject* ObjectOf(const btCollisionObject* body) {
    return body ? static_cast<PhysicsObject*>(body->getUserPointer()) : nullptr;
}

PhysicsMaterial* MaterialOf(const btCollisionObject* body) {
    const btCollisionShape* shape = body ? body->getCollisionShape() : nullptr;
    return shape ? static_cast<PhysicsMaterial*>(shape->getUserPointer()) : nullptr;
}

// The one candidate filter of every query.
bool PassesFilter(const btCollisionObject* body, uint32_t kinds, uint32_t mask) {
    const PhysicsObject* object = ObjectOf(body);
    if (!object || (object->m_flags & PHYSOBJ_NO_COLLISION)) return false;
    const uint32_t kind = body->isStaticObject() ? kKindStatic : kKindOther;
    if (!(kinds & kind)) return false;
    return (object->m_collisionGroup & mask) != 0;
}

bool PassesFilter(const btBroadphaseProxy* proxy, uint32_t kinds, uint32_t mask) {
    return proxy && PassesFilter(static_cast<const btCollisionObject*>(proxy->m_clientObject), kinds, mask);
}

// A hit that can carry a wheel: a rigid body that takes contact response.
bool CarriesWheel(const btCollisionObject* body) {
    return btRigidBody::upcast(body) != nullptr &&
           !(body->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE);
}

btVector3 ToBt(const Vec3& v) {
    return btVector3(v.x, v.y, v.z);
}

Vec3 ToVec3(const btVector3& v) {
    return Vec3{v.x(), v.y(), v.z()};
}

// v / |v|, or v itself when it has no length (never a NaN).
btVector3 UnitOrSame(const btVector3& v) {
    const btScalar length = v.length();
    return length > btScalar(0) ? v / length : v;
}

bool ValidInputs(const char* operation, const Vec3& a, const Vec3& b) {
    if (IsValidVec3(a) && IsValidVec3(b)) return true;
    KYV_LOG_ERROR("%s: NaN or INF!", operation);
    return false;
}

std::atomic<bool> g_badRayReported{false};

// A ray from a body gone NaN is cast again every frame: like the bounding
// box overflow, it is reported once per run, with a line saying so.
bool ValidRay(const char* operation, const Vec3& from, const Vec3& to) {
    if (IsValidVec3(from) && IsValidVec3(to)) return true;
    if (!g_badRayReported.exchange(true)) {
        KYV_LOG_ERROR("%s: NaN or INF!", operation);
        KYV_LOG_ERROR("Further rays with NaN or INF ends are not reported in this run.");
    }
    return false;
}

bool ValidRadius(const char* operation, float radius) {
    if (IsValidFloat(radius)) return radius >= 0.0f;
    KYV_LOG_ERROR("%s: NaN or INF!", operation);
    return false;
}

bool ValidBox(const char* operation, const PhysicsOrientedBox& box) {
    const Quat& q = box.m_rotation;
    if (IsValidVec3(box.m_centre) && IsValidVec3(box.m_halfExtents) && IsValidFloat(q.x) &&
        IsValidFloat(q.y) && IsValidFloat(q.z) && IsValidFloat(q.w))
        return true;
    KYV_LOG_ERROR("%s: NaN or INF!", operation);
    return false;
}

// The box's placement as a library transform (the engine's rotation matrix,
// converted as every other transform of the physics layer).
btTransform BoxTransform(const PhysicsOrientedBox& box) {
    Matrix4 m = box.m_rotation.ToMatrix();
    m.m[3][0] = box.m_centre.x;
    m.m[3][1] = box.m_centre.y;
    m.m[3][2] = box.m_centre.z;
    return MatrixToTransform(m);
}

// Walks a broadphase tree, entering the nodes whose volume passes `test`,
// and hands every leaf's proxy to `visit`. No heap: a fixed stack, with
// recursion for the rare tree deeper than it.
template <typename Test, typename Visit>
void WalkTree(const btDbvtNode* root, const Test& test, Visit& visit) {
    const btDbvtNode* stack[kWalkStackSize];
    int top = 0;
    if (root) stack[top++] = root;
    while (top > 0) {
        const btDbvtNode* node = stack[--top];
        if (!test(node->volume)) continue;
        if (!node->isinternal()) {
            visit(static_cast<btBroadphaseProxy*>(node->data));
            continue;
        }
        for (const btDbvtNode* child : node->childs) {
            if (!child) continue;
            if (top < kWalkStackSize)
                stack[top++] = child;
            else
                WalkTree(child, test, visit);
        }
    }
}

// Both sets of the world's broadphase: the moving and the resting proxies.
template <typename Test, typename Visit> void WalkBroadphase(const Test& test, Visit& visit) {
    const btDbvtBroadphase* broadphase =
        PhysicsWorld::m_world ? PhysicsWorld::m_world->GetBroadphase() : nullptr;
    if (!broadphase) return;
    WalkTree(broadphase->m_sets[0].m_root, test, visit);
    WalkTree(broadphase->m_sets[1].m_root, test, visit);
}

// Counts the points the narrow phase finds between the query's shape and one
// candidate (points apart from each other are not counted: threshold 0).
struct ContactCounter : public btCollisionWorld::ContactResultCallback {
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        (void)point;
        ++m_count;
        return 0;
    }
    int32_t m_count = 0;
};

// Reports each candidate that passes the filter; with a query body, only
// those the narrow phase finds in contact with it.
struct CandidateVisitor {
    bool operator()(btBroadphaseProxy* proxy) {
        if (!PassesFilter(proxy, m_kinds, m_mask)) return false;
        auto* body = static_cast<btCollisionObject*>(proxy->m_clientObject);
        if (m_queryBody) {
            ContactCounter counter;
            counter.m_closestDistanceThreshold = 0;
            PhysicsWorld::m_world->contactPairTest(m_queryBody, body, counter);
            if (counter.m_count == 0) return false;
        }
        m_callback.Report(ObjectOf(body));
        return true;
    }
    PhysicsQueryCallback& m_callback;
    uint32_t m_kinds;
    uint32_t m_mask;
    btCollisionObject* m_queryBody;
};

// A node is entered when its box is within the sphere: the sum over the axes
// of the squared distance outside the box is at most radius squared.
struct SphereVolumeTest {
    bool operator()(const btDbvtVolume& volume) const {
        const btVector3& lo = volume.Mins();
        const btVector3& hi = volume.Maxs();
        btScalar sum = 0;
        for (int i = 0; i < 3; ++i) {
            btScalar outside = 0;
            if (m_centre[i] < lo[i])
                outside = lo[i] - m_centre[i];
            else if (m_centre[i] > hi[i])
                outside = m_centre[i] - hi[i];
            sum += outside * outside;
        }
        return sum <= m_radiusSquared;
    }
    btVector3 m_centre;
    btScalar m_radiusSquared;
};

struct BoxVolumeTest {
    bool operator()(const btDbvtVolume& volume) const {
        return TestAabbAgainstAabb2(volume.Mins(), volume.Maxs(), m_min, m_max);
    }
    btVector3 m_min;
    btVector3 m_max;
};

// Runs the box-volume walk with a temporary collision object of `shape`
// placed at `transform` as the contact partner.
void QueryShapeContact(btCollisionShape& shape, const btTransform& transform, PhysicsQueryCallback& callback,
                       uint32_t kinds, uint32_t mask) {
    btCollisionObject queryBody;
    queryBody.setCollisionShape(&shape);
    queryBody.setWorldTransform(transform);
    BoxVolumeTest test;
    shape.getAabb(transform, test.m_min, test.m_max);
    CandidateVisitor visit{callback, kinds, mask, &queryBody};
    WalkBroadphase(test, visit);
}

// Closest hit with the candidate filter.
struct ClosestRayCallback : public btCollisionWorld::ClosestRayResultCallback {
    ClosestRayCallback(const btVector3& from, const btVector3& to, uint32_t kinds, uint32_t mask)
        : ClosestRayResultCallback(from, to), m_kinds(kinds), m_mask(mask) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return PassesFilter(proxy, m_kinds, m_mask);
    }
    uint32_t m_kinds;
    uint32_t m_mask;
};

// The wheel ray's filter: the candidate filter and only bodies that can carry
// a wheel, so a trigger over the road never hides the ground below it.
struct WheelRayCallback : public ClosestRayCallback {
    using ClosestRayCallback::ClosestRayCallback;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return ClosestRayCallback::needsCollision(proxy) &&
               CarriesWheel(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    }
};

// Every hit along the segment: the closest fraction is never narrowed.
struct AllRayCallback : public btCollisionWorld::RayResultCallback {
    AllRayCallback(const btVector3& from, const btVector3& to, PhysicsQueryCallback& callback, uint32_t kinds,
                   uint32_t mask)
        : m_from(from), m_to(to), m_length((to - from).length()), m_callback(callback), m_kinds(kinds),
          m_mask(mask) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return PassesFilter(proxy, m_kinds, m_mask);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override {
        const btCollisionObject* body = result.m_collisionObject;
        const btVector3 normal = normalInWorldSpace
                                     ? result.m_hitNormalLocal
                                     : body->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        btVector3 point;
        point.setInterpolate3(m_from, m_to, result.m_hitFraction);
        PhysicsRayHit hit;
        hit.m_object = ObjectOf(body);
        hit.m_material = MaterialOf(body);
        hit.m_normal = ToVec3(UnitOrSame(normal));
        hit.m_point = ToVec3(point);
        hit.m_distance = m_length * result.m_hitFraction;
        m_callback.Report(hit);
        return result.m_hitFraction;
    }
    btVector3 m_from;
    btVector3 m_to;
    btScalar m_length;
    PhysicsQueryCallback& m_callback;
    uint32_t m_kinds;
    uint32_t m_mask;
};

// Every hit of a sweep: the closest fraction is never narrowed.
struct AllSweepCallback : public btCollisionWorld::ConvexResultCallback {
    AllSweepCallback(PhysicsQueryCallback& callback, uint32_t kinds, uint32_t mask)
        : m_callback(callback), m_kinds(kinds), m_mask(mask) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return PassesFilter(proxy, m_kinds, m_mask);
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override {
        const btCollisionObject* body = result.m_hitCollisionObject;
        PhysicsSweepHit hit;
        hit.m_object = ObjectOf(body);
        hit.m_material = MaterialOf(body);
        hit.m_normal =
            ToVec3(normalInWorldSpace ? result.m_hitNormalLocal
                                      : body->getWorldTransform().getBasis() * result.m_hitNormalLocal);
        hit.m_point = ToVec3(result.m_hitPointLocal); // world space for sweeps
        hit.m_fraction = result.m_hitFraction;
        m_callback.Report(hit);
        return result.m_hitFraction;
    }
    PhysicsQueryCallback& m_callback;
    uint32_t m_kinds;
    uint32_t m_mask;
};

// Counts the box-box detector's points; stores none.
struct PointCounter : public btDiscreteCollisionDetectorInterface::Result {
    void setShapeIdentifiersA(int, int) override {}
    void setShapeIdentifiersB(int, int) override {}
    void addContactPoint(const btVector3&, const btVector3&, btScalar) override { ++m_count; }
    int32_t m_count = 0;
};

} // namespace

// ---------------------------------------------------------------------------
// Ray tests

PhysicsObject* PhysicsWorld::RayTestClosest(const Vec3& from, const Vec3& to, PhysicsRayHit& hit,
                                            uint32_t kinds, uint32_t mask) {
    if (!m_world || !ValidRay("kyv::PhysicsWorld::RayTestClosest", from, to)) return nullptr;
    const btVector3 start = ToBt(from);
    const btVector3 end = ToBt(to);
    ClosestRayCallback callback(start, end, kinds, mask);
    m_world->rayTest(start, end, callback);
    if (!callback.hasHit()) return nullptr;
    const btCollisionObject* body = callback.m_collisionObject;
    hit.m_object = ObjectOf(body);
    hit.m_material = MaterialOf(body);
    hit.m_normal = ToVec3(UnitOrSame(callback.m_hitNormalWorld));
    hit.m_point = ToVec3(callback.m_hitPointWorld);
    hit.m_distance = (end - start).length() * callback.m_closestHitFraction;
    return hit.m_object;
}

bool PhysicsWorld::HasReportedBadRay() { return g_badRayReported.load(); }

void PhysicsWorld::RayTest(const Vec3& from, const Vec3& to, PhysicsQueryCallback& callback, uint32_t kinds,
                           uint32_t mask) {
    if (!m_world || !ValidRay("kyv::PhysicsWorld::RayTest", from, to)) return;
    const btVector3 start = ToBt(from);
    const btVector3 end = ToBt(to);
    AllRayCallback all(start, end, callback, kinds, mask);
    m_world->rayTest(start, end, all);
}

// ---------------------------------------------------------------------------
// Volume queries

void PhysicsWorld::QuerySphere(const Vec3& centre, PhysicsQueryCallback& callback, float radius,
                               uint32_t kinds, uint32_t mask, bool precise) {
    static const char* const kOperation = "kyv::PhysicsWorld::QuerySphere";
    if (!m_world || !ValidInputs(kOperation, centre, centre) || !ValidRadius(kOperation, radius)) return;
    SphereVolumeTest test{ToBt(centre), btScalar(radius) * btScalar(radius)};
    if (!precise) {
        CandidateVisitor visit{callback, kinds, mask, nullptr};
        WalkBroadphase(test, visit);
        return;
    }
    btSphereShape sphere(radius);
    btCollisionObject queryBody;
    queryBody.setCollisionShape(&sphere);
    queryBody.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(centre)));
    CandidateVisitor visit{callback, kinds, mask, &queryBody};
    WalkBroadphase(test, visit);
}

void PhysicsWorld::QueryOrientedBox(const PhysicsOrientedBox& box, PhysicsQueryCallback& callback) {
    if (!m_world || !ValidBox("kyv::PhysicsWorld::QueryOrientedBox", box)) return;
    btBoxShape shape(ToBt(box.m_halfExtents).absolute());
    QueryShapeContact(shape, BoxTransform(box), callback, kOrientedBoxKinds, kOrientedBoxMask);
}

void PhysicsWorld::QueryOrientedBox(const PhysicsOrientedBox& box, PhysicsQueryCallback& callback, uint32_t kinds,
                                    uint32_t mask) {
    if (!m_world || !ValidBox("kyv::PhysicsWorld::QueryOrientedBox", box)) return;
    btBoxShape shape(ToBt(box.m_halfExtents).absolute());
    QueryShapeContact(shape, BoxTransform(box), callback, kinds, mask);
}

void PhysicsWorld::QueryAabb(const Vec3& min, const Vec3& max, PhysicsQueryCallback& callback, uint32_t kinds,
                             uint32_t mask) {
    if (!m_world || !ValidInputs("kyv::PhysicsWorld::QueryAabb", min, max)) return;
    BoxVolumeTest test{ToBt(min), ToBt(max)};
    CandidateVisitor visit{callback, kinds, mask, nullptr};
    WalkBroadphase(test, visit);
}

void PhysicsWorld::QueryBoxContact(const Vec3& min, const Vec3& max, PhysicsQueryCallback& callback,
                                   uint32_t kinds, uint32_t mask) {
    if (!m_world || !ValidInputs("kyv::PhysicsWorld::QueryBoxContact", min, max)) return;
    // A shape of half the box's size at its centre (a reversed corner pair
    // gives the same box).
    const btVector3 lo = ToBt(min);
    const btVector3 hi = ToBt(max);
    btBoxShape shape(((hi - lo) * btScalar(0.5)).absolute());
    const btTransform transform(btQuaternion::getIdentity(), (lo + hi) * btScalar(0.5));
    QueryShapeContact(shape, transform, callback, kinds, mask);
}

// ---------------------------------------------------------------------------
// Sweep

void PhysicsWorld::ConvexSweep(const Vec3& start, const Vec3& motion, float radius,
                               PhysicsQueryCallback& callback, uint32_t kinds, uint32_t mask) {
    static const char* const kOperation = "kyv::PhysicsWorld::ConvexSweep";
    if (!m_world || !ValidInputs(kOperation, start, motion) || !ValidRadius(kOperation, radius)) return;
    btSphereShape sphere(radius); // its margin is the radius
    const btTransform from(btQuaternion::getIdentity(), ToBt(start));
    const btTransform to(btQuaternion::getIdentity(), ToBt(start) + ToBt(motion));
    AllSweepCallback all(callback, kinds, mask);
    m_world->convexSweepTest(&sphere, from, to, all, btScalar(0));
}

// ---------------------------------------------------------------------------
// Two oriented boxes

PhysicsOrientedBox MakeOrientedBox(const BoundingBox& localBox, const Matrix4& transform) {
    PhysicsOrientedBox box;
    box.m_centre = transform.TransformPoint((localBox.min + localBox.max) * 0.5f);
    box.m_halfExtents = (localBox.max - localBox.min) * 0.5f;
    Matrix4 rotation;
    for (int row = 0; row < 3; ++row) {
        const Vec3 axis = transform.GetRow(row);
        const float length = std::sqrt(Dot(axis, axis));
        if (!(length > 0.0f) || !std::isfinite(length)) {
            box.m_rotation = Quat::Identity();
            return box;
        }
        rotation.SetRow(row, axis * (1.0f / length));
    }
    box.m_rotation = Quat::FromMatrix(rotation);
    return box;
}

int32_t OrientedBoxesOverlap(const PhysicsOrientedBox& a, const PhysicsOrientedBox& b) {
    static const char* const kOperation = "OrientedBoxesOverlap";
    if (!ValidBox(kOperation, a) || !ValidBox(kOperation, b)) return 0;
    btBoxShape shapeA(ToBt(a.m_halfExtents).absolute());
    btBoxShape shapeB(ToBt(b.m_halfExtents).absolute());
    btBoxBoxDetector detector(&shapeA, &shapeB);
    btDiscreteCollisionDetectorInterface::ClosestPointInput input;
    input.m_transformA = BoxTransform(a);
    input.m_transformB = BoxTransform(b);
    input.m_maximumDistanceSquared = kBoxBoxMaxDistanceSquared;
    PointCounter counter;
    detector.getClosestPoints(input, counter, nullptr);
    return counter.m_count;
}

// ---------------------------------------------------------------------------
// Wheel rays

const btRigidBody* PhysicsVehicleRaycaster::CastRay(const btVector3& from, const btVector3& to,
                                                    const PhysicsRaycastWheel& wheel, btIDebugDraw* drawer,
                                                    PhysicsWheelRayResult& result) {
    (void)wheel;
    (void)drawer;
    if (!m_world) return nullptr;

    // Copies of the level to look into: where the ray leaves the box, the
    // neighbour on that side (an X neighbour is offset by the height step).
    const btVector3& lo = m_world->GetWrapMin();
    const btVector3& hi = m_world->GetWrapMax();
    const btVector3& size = m_world->GetWrapSize();
    const btScalar step = m_world->GetWrapHeightStep();
    btScalar shiftX = 0, shiftY = 0, shiftZ = 0;
    if (lo.x() > btMin(from.x(), to.x())) {
        shiftX = size.x();
        shiftY = step;
    } else if (hi.x() < btMax(from.x(), to.x())) {
        shiftX = -size.x();
        shiftY = -step;
    }
    if (lo.z() > btMin(from.z(), to.z()))
        shiftZ = size.z();
    else if (hi.z() < btMax(from.z(), to.z()))
        shiftZ = -size.z();

    const btCollisionObject* best = nullptr;
    btScalar bestFraction = FLT_MAX;
    btVector3 bestPoint(0, 0, 0);
    btVector3 bestNormal(0, 0, 0);
    auto cast = [&](const btVector3& shift) {
        const btVector3 start = from + shift;
        const btVector3 end = to + shift;
        WheelRayCallback callback(start, end, m_kinds, m_mask);
        m_world->rayTest(start, end, callback);
        if (!callback.hasHit() || callback.m_closestHitFraction >= bestFraction) return;
        best = callback.m_collisionObject;
        bestFraction = callback.m_closestHitFraction;
        bestPoint = callback.m_hitPointWorld - shift;
        bestNormal = UnitOrSame(callback.m_hitNormalWorld);
    };
    cast(btVector3(0, 0, 0));
    if (shiftX != 0) cast(btVector3(shiftX, shiftY, 0));
    if (shiftZ != 0) cast(btVector3(0, 0, shiftZ));
    if (shiftX != 0 && shiftZ != 0) cast(btVector3(shiftX, shiftY, shiftZ));

    if (!best) return nullptr;
    result.m_hitPoint = bestPoint;
    result.m_hitNormal = bestNormal;
    result.m_fraction = bestFraction;
    return btRigidBody::upcast(best);
}

} // namespace kyv
