#pragma once
// Records of the physics world's queries (kyv::PhysicsWorld::RayTestClosest,
// RayTest, QuerySphere, QueryOrientedBox, QueryAabb, QueryBoxContact,
// ConvexSweep) and the oriented-box contact count. Answers name physics
// objects and materials, never library objects.
//
// Threads: the queries run on the caller's thread against the current world
// without a lock; a record handed to PhysicsQueryCallback::Report lives only
// during that call.
#include <cstdint>

#include "core/Math.h"

namespace kyv {

class PhysicsObject;
struct PhysicsMaterial;

// One hit of a ray test.
struct PhysicsRayHit {
    PhysicsObject* m_object = nullptr;
    PhysicsMaterial* m_material = nullptr; // the hit shape's material; may be null
    Vec3 m_normal;                         // world space, unit length
    Vec3 m_point;                          // world space
    float m_distance = 0.0f;               // from the segment's start
};

// One hit of a sphere sweep.
struct PhysicsSweepHit {
    PhysicsObject* m_object = nullptr;
    PhysicsMaterial* m_material = nullptr;
    Vec3 m_normal;           // world space, as the library gives it
    Vec3 m_point;            // world space
    float m_fraction = 0.0f; // along the sweep: 0 at the start, 1 at the end
};

// A box with its own rotation (w last).
struct PhysicsOrientedBox {
    Vec3 m_centre;
    Vec3 m_halfExtents;
    Quat m_rotation;
};

// The caller's result object. Ray tests and sweeps call the record form;
// the sphere, box and oriented-box queries call the object form. The
// default forms do nothing.
class PhysicsQueryCallback {
public:
    virtual ~PhysicsQueryCallback() = default;
    virtual void Report(const PhysicsRayHit& hit) { (void)hit; }
    virtual void Report(const PhysicsSweepHit& hit) { (void)hit; }
    virtual void Report(PhysicsObject* object) { (void)object; }
};

// An object's own box {min, max} under its transform: the centre is the
// box's centre through the whole matrix, the half extents half the box's
// size, the rotation the matrix's (its axes normalised first, so a scaled
// matrix still gives a unit quaternion; an axis of zero or non-finite length
// gives the identity). Any thread.
PhysicsOrientedBox MakeOrientedBox(const BoundingBox& localBox, const Matrix4& transform);

// Number of contact points the library's box-box detector finds between the
// two boxes (0: apart). Any thread; no world needed.
int32_t OrientedBoxesOverlap(const PhysicsOrientedBox& a, const PhysicsOrientedBox& b);

} // namespace kyv
