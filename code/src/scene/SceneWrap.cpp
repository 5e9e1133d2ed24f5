// Scene bounds and the world wrap: the level repeats every bounds width along
// X and every bounds depth along Z, and a crossing of the X seam also moves
// the height by the wrap step. The wrap operations apply the X and Z rules
// whatever wrap_enable and the level's wrap_only_x say: callers that must
// respect those settings test them first. They only read the parameters,
// which change only during a level load (main thread).
#include <algorithm>

#include "core/Cvar.h"
#include "scene/Landscape.h"
#include "scene/Scene.h"

namespace kyv {

namespace {

// Registered for the level designers' tools; nothing reads it yet.
Cvar g_cvarSceneShowWrapBorders("scene_showWrapBorders", "0", nullptr, CVAR_NOSAVE);

// The box used before any level and for a level without zones or landscape.
constexpr BoundingBox kDefaultBounds{Vec3{-1000.0f, -50.0f, -1000.0f}, Vec3{1000.0f, 1000.0f, 1000.0f}};

void Widen(BoundingBox& box, const BoundingBox& other) {
    box.min.x = std::min(box.min.x, other.min.x);
    box.min.y = std::min(box.min.y, other.min.y);
    box.min.z = std::min(box.min.z, other.min.z);
    box.max.x = std::max(box.max.x, other.max.x);
    box.max.y = std::max(box.max.y, other.max.y);
    box.max.z = std::max(box.max.z, other.max.z);
}

// +1 when the difference is zero or positive, else -1.
float SignOf(float difference) {
    return difference >= 0.0f ? 1.0f : -1.0f;
}

// True when two coordinates lie more than half a world apart: exactly half
// a world is not shifted.
bool FartherThanHalf(float difference, float size) {
    return SignOf(difference) * difference * 2.0f > size;
}

} // namespace

void Scene::ComputeBounds() {
    // With a landscape its box, widened to the height range of the first
    // zone's root box at that box's middle.
    if (m_landscape != nullptr) {
        BoundingBox bounds = m_landscape->m_bounds;
        if (!m_zones.empty() && m_zones[0].m_zone && m_zones[0].m_zone->m_root) {
            const BoundingBox& root = m_zones[0].m_zone->m_root->m_box;
            const float cx = (root.min.x + root.max.x) * 0.5f, cz = (root.min.z + root.max.z) * 0.5f;
            Widen(bounds, BoundingBox{Vec3{cx, root.min.y, cz}, Vec3{cx, root.max.y, cz}});
        }
        m_bounds = bounds;
        return;
    }
    bool any = false;
    BoundingBox bounds = kDefaultBounds;
    for (const ZoneEntry& entry : m_zones) {
        if (!entry.m_zone || !entry.m_zone->m_root)
            continue;
        const BoundingBox& box = entry.m_zone->m_root->m_box;
        if (!any)
            bounds = box;
        else
            Widen(bounds, box);
        any = true;
    }
    m_bounds = bounds;
}

void Scene::SetWrapFromBounds(float heightStep) {
    m_worldSize = m_bounds.max - m_bounds.min;
    m_wrapMinX = m_bounds.min.x;
    m_wrapMaxX = m_bounds.max.x;
    m_wrapMinZ = m_bounds.min.z;
    m_wrapMaxZ = m_bounds.max.z;
    m_wrapHeightStep = heightStep;
}

Vec3 Scene::WrapPosition(float x, float y, float z) const {
    // One shift per axis: a position two worlds out comes back only one.
    if (x < m_wrapMinX) {
        x += m_worldSize.x;
        y += m_wrapHeightStep;
    } else if (x >= m_wrapMaxX) {
        x -= m_worldSize.x;
        y -= m_wrapHeightStep;
    }
    return Vec3{x, y, WrapZ(z)};
}

float Scene::WrapX(float x) const {
    if (x < m_wrapMinX)
        return x + m_worldSize.x;
    if (x >= m_wrapMaxX)
        return x - m_worldSize.x;
    return x;
}

float Scene::WrapZ(float z) const {
    if (z < m_wrapMinZ)
        return z + m_worldSize.z;
    if (z >= m_wrapMaxZ)
        return z - m_worldSize.z;
    return z;
}

Vec3 Scene::WrapNear(const Vec3& point, const Vec3& reference) const {
    Vec3 offset;
    WrapOffset(point, reference, offset);
    return point + offset;
}

float Scene::WrapNearX(float x, float referenceX) const {
    const float dx = x - referenceX;
    if (FartherThanHalf(dx, m_worldSize.x))
        return x - SignOf(dx) * m_worldSize.x;
    return x;
}

bool Scene::WrapOffset(const Vec3& point, const Vec3& reference, Vec3& offset) const {
    offset = Vec3{};
    bool shifted = false;
    const float dx = point.x - reference.x;
    if (FartherThanHalf(dx, m_worldSize.x)) {
        offset.x = -SignOf(dx) * m_worldSize.x;
        offset.y = -SignOf(dx) * m_wrapHeightStep;
        shifted = true;
    }
    const float dz = point.z - reference.z;
    if (FartherThanHalf(dz, m_worldSize.z)) {
        offset.z = -SignOf(dz) * m_worldSize.z;
        shifted = true;
    }
    return shifted;
}

Vec3 Scene::WrapDelta(const Vec3& point, const Vec3& reference) const {
    return WrapNear(point, reference) - reference;
}

} // namespace kyv
