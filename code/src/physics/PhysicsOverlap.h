#pragma once
// Overlap tests for the game: the bodies inside a sphere, an axis-aligned box
// or an oriented box, or only whether anything is inside. The sphere list and
// the oriented-box list also look across the seams of a wrapping level (the
// level box given to kyv::PhysicsWorld::CreateWorld and its wrap height step),
// so a volume near one edge finds bodies near the opposite one. Bodies without
// a physics object or with PHYSOBJ_NO_COLLISION are never reported. The cvar
// ai_visualizeOverlaps draws the volumes (1) and their wrap copies (2) with
// the render system's debug drawing.
//
// Threads: the main thread outside the step, or the stepping thread from the
// step's own work. Nothing is found without a world.
#include <cstdint>

#include "core/Math.h"
#include "physics/PhysicsQueries.h"

namespace kyv {

// A list of at most 128 objects; further reports are dropped silently. The
// same body may appear once per wrap copy that found it.
class OverlapResultList : public PhysicsQueryCallback {
public:
    static constexpr uint32_t kCapacity = 128;
    void Report(PhysicsObject* object) override { AddObject(object); }
    void AddObject(PhysicsObject* object) {
        if (m_count < kCapacity) m_objects[m_count++] = object;
    }
    uint32_t m_count = 0;
    PhysicsObject* m_objects[kCapacity] = {};
};

// Only remembers that something was found.
class OverlapAnyFlag : public PhysicsQueryCallback {
public:
    void Report(PhysicsObject* object) override { AddObject(object); }
    void AddObject(PhysicsObject* object) {
        (void)object;
        m_found = true;
    }
    bool m_found = false;
};

// Broadphase sphere test with its wrap copies.
void PhysicsShared_OverlapSphere(OverlapResultList& list, const Vec3& centre, float radius, uint32_t kinds,
                                 uint32_t mask);
// Dynamic bodies of groups 0, 4, 13 and 17; no wrap copies.
void PhysicsShared_OverlapSphereDynamic(OverlapResultList& list, const Vec3& centre, float radius);
// Bodies of group 3 whose broadphase box overlaps [min, max].
void PhysicsShared_OverlapAabbGroup3(OverlapResultList& list, const Vec3& min, const Vec3& max);
// Vehicles touching the box (moved into the level first), with wrap copies.
void PhysicsShared_OverlapOrientedBox(OverlapResultList& list, const PhysicsOrientedBox& box);
// The same test for the bodies of the given kinds (1 static, 2 the others)
// and group mask (the melee weapons' hit boxes meet characters and props).
void PhysicsShared_OverlapOrientedBox(OverlapResultList& list, const PhysicsOrientedBox& box, uint32_t kinds,
                                      uint32_t mask);
// exact: a contact test against a sphere instead of the broadphase boxes.
bool PhysicsShared_TestSphere(const Vec3& centre, float radius, uint32_t kinds, uint32_t mask, bool exact);
// A contact test of a box shape over [min, max] (kinds 3).
bool PhysicsShared_TestBox(const Vec3& min, const Vec3& max, uint32_t mask);

// The axis-aligned box around an oriented box.
BoundingBox OrientedBoxToAabb(const PhysicsOrientedBox& box);
// The plane through three points; a degenerate triangle gives the zero normal.
Plane TriangleNormal(const Vec3& p0, const Vec3& p1, const Vec3& p2);

} // namespace kyv
