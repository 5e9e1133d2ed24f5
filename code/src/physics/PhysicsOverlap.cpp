// Overlap tests for the game over the world's volume queries. The sphere list
// and the oriented-box list repeat their query on the wrap copies of the
// level that the volume reaches into: the X neighbour (offset by the level
// width and the wrap height step), the Z neighbour (the level depth) and the
// diagonal one. The level box and the height step are the physics world's.
#include "physics/PhysicsOverlap.h"

#include <cmath>

#include "core/Cvar.h"
#include "scene/Scene.h"
#include "physics/PhysicsDynamicsWorld.h"
#include "physics/PhysicsWorld.h"
#include "platform/os/Thread.h"
#include "render/DebugDraw.h"

namespace kyv {

// 1 draws every test's volume, 2 also its wrap copies.
Cvar g_cvarAiVisualizeOverlaps("ai_visualizeOverlaps", "0",
                               "Draw overlap tests (1) and their wrap copies (2)", CVAR_NOSAVE, 0, 2);

namespace {

constexpr uint32_t kColourQuery = 0xFFFFFF00u;
constexpr uint32_t kColourCopy = 0xAAAAAA00u;
constexpr uint32_t kColourFound = 0xFFAAAA00u;
constexpr uint32_t kColourBounds = 0xFFFFFFFFu;

// Dynamic bodies of groups 0, 4, 13 and 17.
constexpr uint32_t kDynamicKinds = 2u;
constexpr uint32_t kDynamicMask = 0x22011u;
// Group 3, static or not.
constexpr uint32_t kGroup3Kinds = 3u;
constexpr uint32_t kGroup3Mask = 0x8u;
constexpr uint32_t kAllKinds = 3u;
// The plain oriented-box test looks for vehicles: non-static bodies of group 13.
constexpr uint32_t kOverlapVehicleKinds = 2u;
constexpr uint32_t kOverlapVehicleMask = 0x2000u;

// Added under the root of the normal's squared length: a degenerate
// triangle gets the zero normal instead of a division by zero.
constexpr float kNormalBias = 1.1920929e-7f;

// The drawing records into the main thread's frame: a test made from the
// step's own work (hazards in the pre-step) is not drawn.
int VisualizeLevel() {
    const int level = g_cvarAiVisualizeOverlaps.GetInt();
    if (level <= 0) return 0;
    const bool onStepThread =
        PhysicsWorld::m_simulating.load(std::memory_order_acquire) &&
        PhysicsWorld::m_stepThread.load(std::memory_order_acquire) == os::KernelThreadId();
    return onStepThread ? 0 : level;
}

// The offsets of the wrap copies a volume reaches into: an X copy carries
// the height step, a Z copy does not. None without a world.
struct WrapCopies {
    float dx = 0.0f;
    float dy = 0.0f;
    float dz = 0.0f;
};

WrapCopies CopiesFor(float loX, float hiX, float loZ, float hiZ) {
    WrapCopies copies;
    const PhysicsDynamicsWorld* world = PhysicsWorld::m_world;
    if (!world) return copies;
    const btVector3& min = world->GetWrapMin();
    const btVector3& max = world->GetWrapMax();
    const btVector3& size = world->GetWrapSize();
    const float step = world->GetWrapHeightStep();
    if (min.x() > loX) {
        copies.dx = size.x();
        copies.dy = step;
    } else if (hiX > max.x()) {
        copies.dx = -size.x();
        copies.dy = -step;
    }
    if (min.z() > loZ)
        copies.dz = size.z();
    else if (hiZ > max.z())
        copies.dz = -size.z();
    return copies;
}

// The copy offsets in the order they are queried: X, Z, both.
int CopyOffsets(const WrapCopies& copies, Vec3 (&offsets)[3]) {
    int count = 0;
    if (copies.dx != 0.0f) offsets[count++] = Vec3{copies.dx, copies.dy, 0.0f};
    if (copies.dz != 0.0f) offsets[count++] = Vec3{0.0f, 0.0f, copies.dz};
    if (copies.dx != 0.0f && copies.dz != 0.0f) offsets[count++] = Vec3{copies.dx, copies.dy, copies.dz};
    return count;
}

void DrawOrientedBox(const PhysicsOrientedBox& box, uint32_t colour) {
    rend::DebugDrawOrientedBox(box.m_centre, box.m_halfExtents, box.m_rotation.ToMatrix(), colour);
}

void DrawBox(const Vec3& min, const Vec3& max, uint32_t colour) {
    rend::DebugDrawBox(BoundingBox{min, max}, Matrix4{}, colour);
}

} // namespace

void PhysicsShared_OverlapSphere(OverlapResultList& list, const Vec3& centre, float radius, uint32_t kinds,
                                 uint32_t mask) {
    PhysicsWorld::QuerySphere(centre, list, radius, kinds, mask, false);
    const int visualize = VisualizeLevel();
    if (visualize > 0) rend::DebugDrawPoint(centre, radius, kColourQuery);

    Vec3 offsets[3];
    const int count = CopyOffsets(
        CopiesFor(centre.x - radius, centre.x + radius, centre.z - radius, centre.z + radius), offsets);
    for (int i = 0; i < count; ++i) {
        const Vec3 copy = centre + offsets[i];
        PhysicsWorld::QuerySphere(copy, list, radius, kinds, mask, false);
        if (visualize == 2) rend::DebugDrawPoint(copy, radius, kColourCopy);
    }
}

void PhysicsShared_OverlapSphereDynamic(OverlapResultList& list, const Vec3& centre, float radius) {
    PhysicsWorld::QuerySphere(centre, list, radius, kDynamicKinds, kDynamicMask, false);
    if (VisualizeLevel() > 0) rend::DebugDrawPoint(centre, radius, kColourQuery);
}

void PhysicsShared_OverlapAabbGroup3(OverlapResultList& list, const Vec3& min, const Vec3& max) {
    PhysicsWorld::QueryAabb(min, max, list, kGroup3Kinds, kGroup3Mask);
    if (VisualizeLevel() > 0) DrawBox(min, max, kColourQuery);
}

void PhysicsShared_OverlapOrientedBox(OverlapResultList& list, const PhysicsOrientedBox& box) {
    PhysicsShared_OverlapOrientedBox(list, box, kOverlapVehicleKinds, kOverlapVehicleMask);
}

void PhysicsShared_OverlapOrientedBox(OverlapResultList& list, const PhysicsOrientedBox& box, uint32_t kinds,
                                      uint32_t mask) {
    // The box moved into the level first.
    PhysicsOrientedBox query = box;
    query.m_centre = GetScene().WrapPosition(box.m_centre);
    PhysicsWorld::QueryOrientedBox(query, list, kinds, mask);
    const int visualize = VisualizeLevel();
    if (visualize > 0) {
        DrawOrientedBox(box, kColourQuery);
        const BoundingBox bounds = OrientedBoxToAabb(box);
        DrawBox(bounds.min, bounds.max, kColourBounds);
    }

    const BoundingBox bounds = OrientedBoxToAabb(query);
    Vec3 offsets[3];
    const int count = CopyOffsets(CopiesFor(bounds.min.x, bounds.max.x, bounds.min.z, bounds.max.z), offsets);
    for (int i = 0; i < count; ++i) {
        PhysicsOrientedBox copy = query;
        copy.m_centre = query.m_centre + offsets[i];
        PhysicsWorld::QueryOrientedBox(copy, list, kinds, mask);
        if (visualize == 2) DrawOrientedBox(copy, kColourCopy);
    }
}

bool PhysicsShared_TestSphere(const Vec3& centre, float radius, uint32_t kinds, uint32_t mask, bool exact) {
    OverlapAnyFlag flag;
    PhysicsWorld::QuerySphere(centre, flag, radius, kinds, mask, exact);
    if (VisualizeLevel() > 0)
        rend::DebugDrawPoint(centre, radius, flag.m_found ? kColourFound : kColourQuery);
    return flag.m_found;
}

bool PhysicsShared_TestBox(const Vec3& min, const Vec3& max, uint32_t mask) {
    OverlapAnyFlag flag;
    PhysicsWorld::QueryBoxContact(min, max, flag, kAllKinds, mask);
    if (VisualizeLevel() > 0) DrawBox(min, max, flag.m_found ? kColourFound : kColourQuery);
    return flag.m_found;
}

BoundingBox OrientedBoxToAabb(const PhysicsOrientedBox& box) {
    // Row j of the rotation is the box's axis j.
    const Matrix4 r = box.m_rotation.ToMatrix();
    const float half[3] = {box.m_halfExtents.x, box.m_halfExtents.y, box.m_halfExtents.z};
    float extent[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) extent[i] += std::fabs(r.m[j][i]) * std::fabs(half[j]);
    const Vec3 e{extent[0], extent[1], extent[2]};
    return BoundingBox{box.m_centre - e, box.m_centre + e};
}

Plane TriangleNormal(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
    Vec3 n = Cross(p0 - p2, p1 - p2);
    n = n * (1.0f / std::sqrt(Dot(n, n) + kNormalBias));
    return Plane::Make(n, Dot(n, p0));
}

} // namespace kyv
