// Portals and zone reach: the portals chunk, binding portals to the zone
// table, and the queries that find the zones a box or a sphere reaches by
// spreading from the zone that holds a point through its portals.
#include <algorithm>
#include <cstring>

#include "core/ChunkFile.h"
#include "core/LittleEndian.h"
#include "core/Log.h"
#include "scene/Scene.h"

namespace kyv {

namespace {

constexpr uint32_t kPortalsHeaderSize = 4;
constexpr uint32_t kPortalRecordBytes = 16;
constexpr uint32_t kPortalPointBytes = 12;
constexpr uint32_t kMaxClipPoints = rend::Portal::kMaxPoints;

bool BoxesOverlap(const BoundingBox& a, const BoundingBox& b) {
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y &&
           a.min.z <= b.max.z && a.max.z >= b.min.z;
}

// The entry of the hull zone that holds the point, or null. FindZone tries
// hull zones first, so an answer without planes means no hull zone holds it.
ZoneEntry* HullZoneAt(Scene& scene, const Vec3& point) {
    const int slot = scene.FindZone(point);
    if (slot < 0 || uint32_t(slot) >= scene.m_zones.size()) return nullptr;
    ZoneEntry& entry = scene.m_zones[uint32_t(slot)];
    return entry.m_zone != nullptr && entry.m_zone->HasPlanes() ? &entry : nullptr;
}

bool AnyClipPointFacesPortal(const Portal& portal, const Vec3* points, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (Dot(portal.m_polygon.plane.normal, points[i]) <= 0.0f) return true;
    }
    return false;
}

// One step of a reach through portals: the zone is marked, then each portal
// to a zone not marked yet that a clip point faces and that `reaches` lets
// through is followed, with the portal's points taken relative to origin as
// the next clip points. Marking before following ends portal cycles.
template <class Reaches>
void Spread(Scene& scene, uint32_t slot, const Vec3& origin, uint32_t& mask, const Vec3* clipPoints,
            uint32_t clipCount, const Reaches& reaches) {
    mask |= 1u << slot;
    const ZoneEntry& entry = scene.m_zones[slot];
    for (uint32_t i = 0; i < entry.m_portalCount; ++i) {
        const Portal& portal = entry.m_portals[i];
        if (portal.m_target >= scene.m_zones.size() || (mask & (1u << portal.m_target)) != 0) continue;
        if (!AnyClipPointFacesPortal(portal, clipPoints, clipCount)) continue;
        if (!reaches(portal)) continue;
        Vec3 next[kMaxClipPoints];
        const uint32_t count = std::min(portal.m_polygon.pointCount, kMaxClipPoints);
        for (uint32_t k = 0; k < count; ++k) next[k] = portal.m_polygon.points[k] - origin;
        Spread(scene, portal.m_target, origin, mask, next, count, reaches);
    }
}

} // namespace

bool Scene::LoadPortals(const ChunkFile& file, uint32_t chunk) {
    const char* name = file.GetName();
    const uint8_t* data = file.GetChunkData(chunk);
    const uint64_t size = data != nullptr ? file.GetChunkSize(chunk) : 0;
    if (size < 4) {
        KYV_LOG_ERROR("Portals chunk data of '%s' corrupted", name);
        return false;
    }
    if (ReadLeU32(data) != kPortalsHeaderSize) {
        KYV_LOG_ERROR("Wrong portals-chunk header (may scene file '%s' format out of date?)", name);
        return false;
    }
    // Header word, count, record block size word, records, point block size word.
    if (size < 12) {
        KYV_LOG_ERROR("Portals chunk data of '%s' corrupted", name);
        return false;
    }
    const uint32_t count = ReadLeU32(data + 4);
    const uint64_t recordBytes = ReadLeU32(data + 8);
    const uint64_t pointsWordAt = 12 + recordBytes;
    if (recordBytes != uint64_t(count) * kPortalRecordBytes || pointsWordAt + 4 > size) {
        KYV_LOG_ERROR("Portals chunk data of '%s' corrupted", name);
        return false;
    }
    const uint64_t pointBytes = ReadLeU32(data + pointsWordAt);
    const uint64_t pointsAt = pointsWordAt + 4;
    if (pointsAt + pointBytes > size) {
        KYV_LOG_ERROR("Portals chunk data of '%s' corrupted", name);
        return false;
    }

    // Every record is checked before any is kept: a bad one drops the chunk.
    // A polygon holds at most 16 points, zone indices are below 1024, and
    // the points of all records must lie in the point block.
    const uint8_t* records = data + 12;
    uint64_t pointsUsed = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = records + uint64_t(i) * kPortalRecordBytes;
        const uint32_t points = ReadLeU32(record);
        const uint32_t zone = ReadLeU32(record + 4);
        const uint32_t target = ReadLeU32(record + 8);
        pointsUsed += uint64_t(points) * kPortalPointBytes;
        if (points > rend::Portal::kMaxPoints || zone >= kSceneZoneIndexLimit ||
            target >= kSceneZoneIndexLimit || pointsUsed > pointBytes) {
            KYV_LOG_ERROR("Portals chunk data of '%s' corrupted", name);
            return false;
        }
    }

    m_portals.reserve(m_portals.size() + count);
    const uint8_t* point = data + pointsAt;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = records + uint64_t(i) * kPortalRecordBytes;
        Portal portal;
        portal.m_pointCount = ReadLeU32(record);
        portal.m_zone = ReadLeU32(record + 4);
        portal.m_target = ReadLeU32(record + 8);
        portal.m_kind = ReadLeU32(record + 12);
        for (uint32_t k = 0; k < portal.m_pointCount; ++k, point += kPortalPointBytes) {
            float xyz[3];
            std::memcpy(xyz, point, sizeof(xyz));
            portal.m_polygon.points[k] = Vec3{xyz[0], xyz[1], xyz[2]};
        }
        portal.m_polygon.pointCount = portal.m_pointCount;
        rend::Portal::ComputePlane(portal.m_polygon);
        portal.m_centre = rend::Portal::ComputeCentre(portal.m_polygon);
        portal.m_radius = rend::Portal::ComputeRadius(portal.m_centre, portal.m_polygon);
        m_portals.push_back(portal);
    }
    return true;
}

void Scene::LinkPortals() {
    // A new level: its walks may log their overflows once more.
    m_travDepthLogged = false;
    m_travStepsLogged = false;
    // Portals of zones that did not load go; the indices of the others
    // become slots (the rank of the index among the loaded ones).
    for (size_t i = 0; i < m_portals.size();) {
        Portal& portal = m_portals[i];
        if (!m_zoneIndices.Test(portal.m_zone) || !m_zoneIndices.Test(portal.m_target)) {
            portal = m_portals.back();
            m_portals.pop_back();
            continue;
        }
        portal.m_zone = m_zoneIndices.Rank(portal.m_zone);
        portal.m_target = m_zoneIndices.Rank(portal.m_target);
        ++i;
    }
    std::sort(m_portals.begin(), m_portals.end(), [](const Portal& a, const Portal& b) {
        if (a.m_zone != b.m_zone) return a.m_zone < b.m_zone;
        return !a.IsOccluder() && b.IsOccluder();
    });

    for (ZoneEntry& entry : m_zones) {
        entry.m_portals = nullptr;
        entry.m_portalCount = 0;
        entry.m_occluders = nullptr;
        entry.m_occluderCount = 0;
    }
    uint32_t occluders = 0;
    for (size_t begin = 0; begin < m_portals.size();) {
        Portal& first = m_portals[begin];
        size_t end = begin + 1;
        while (end < m_portals.size() && m_portals[end].m_zone == first.m_zone &&
               m_portals[end].IsOccluder() == first.IsOccluder())
            ++end;
        if (first.m_zone < m_zones.size()) {
            ZoneEntry& entry = m_zones[first.m_zone];
            if (first.IsOccluder()) {
                entry.m_occluders = &first;
                entry.m_occluderCount = uint32_t(end - begin);
            } else {
                entry.m_portals = &first;
                entry.m_portalCount = uint32_t(end - begin);
            }
        }
        if (first.IsOccluder()) occluders += uint32_t(end - begin);
        begin = end;
    }

    // The traversal's screen records of occluders; it stops keeping records
    // when the store is full.
    std::vector<OccluderRect>().swap(m_occluderStore);
    if (occluders > 0) m_occluderStore.assign(size_t(double(occluders) * 1.5 + 5.0), OccluderRect{});
}

bool Scene::BoxReachesPortal(const BoundingBox& box, const Portal& portal) {
    // Not wholly on the owning zone's side, and within the polygon's sphere.
    return box.ClassifyPlane(portal.m_polygon.plane) != PLANE_FRONT &&
           box.IntersectsSphere(portal.m_centre, portal.m_radius);
}

void Scene::HullZonesNearBox(const BoundingBox& box, const Vec3& point, uint32_t& mask) {
    ZoneEntry* start = HullZoneAt(*this, point);
    for (uint32_t i = 0; start == nullptr && i < m_hullZoneCount; ++i) {
        if (m_hullZones[i] != nullptr && m_hullZones[i]->m_zone->TouchesBox(box)) start = m_hullZones[i];
    }
    if (start == nullptr) return;
    mask |= 1u << start->m_slot;
    // One step only: the neighbours the box reaches, not theirs.
    for (uint32_t i = 0; i < start->m_portalCount; ++i) {
        const Portal& portal = start->m_portals[i];
        if (portal.m_target < kSceneMaxZones && BoxReachesPortal(box, portal)) mask |= 1u << portal.m_target;
    }
}

void Scene::OpenZonesNearBox(const BoundingBox& box, uint32_t& mask) const {
    for (uint32_t i = 0; i < m_openZoneCount; ++i) {
        const ZoneEntry* entry = m_openZones[i];
        if (entry == nullptr || entry->m_zone->m_root == nullptr) continue;
        if (BoxesOverlap(entry->m_zone->m_root->m_cellBox, box)) mask |= 1u << entry->m_slot;
    }
}

void Scene::ZonesNearSphere(const Vec3& centre, float radius, uint32_t& mask) {
    const ZoneEntry* start = HullZoneAt(*this, centre);
    if (start == nullptr) return;
    const Vec3 origin{};
    Spread(*this, start->m_slot, centre, mask, &origin, 1, [&](const Portal& portal) {
        // Not beyond the radius on the owning side, and the bounding spheres overlap.
        return portal.m_polygon.plane.Distance(centre) <= radius &&
               (centre - portal.m_centre).Length() < radius + portal.m_radius;
    });
}

void Scene::OpenZonesNearSphere(const Vec3& centre, float radius, uint32_t& mask) const {
    for (uint32_t i = 0; i < m_openZoneCount; ++i) {
        const ZoneEntry* entry = m_openZones[i];
        if (entry == nullptr || entry->m_zone->m_root == nullptr) continue;
        if (entry->m_zone->m_root->m_cellBox.IntersectsSphere(centre, radius)) mask |= 1u << entry->m_slot;
    }
}

void Scene::ZonesSeenThroughPortals(const BoundingBox& box, const Vec3& eye, uint32_t& mask,
                                    const Vec3* clipPoints, uint32_t clipCount) {
    const ZoneEntry* start = HullZoneAt(*this, eye);
    if (start == nullptr) return;
    Spread(*this, start->m_slot, eye, mask, clipPoints, clipPoints != nullptr ? clipCount : 0,
           [&](const Portal& portal) { return BoxReachesPortal(box, portal); });
}

} // namespace kyv
