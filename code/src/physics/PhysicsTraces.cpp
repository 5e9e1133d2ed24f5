// Traces over the world's ray tests: the collectors live on the caller's
// stack and see every hit the world reports, in the library's order.
#include "physics/PhysicsTraces.h"

#include <algorithm>
#include <cstdio>

#include "core/Cvar.h"
#include "core/Log.h"
#include "scene/Landscape.h"
#include "scene/Scene.h"
#include "physics/GameDebugShapes.h"
#include "physics/PhysicsDynamicsWorld.h"
#include "physics/PhysicsMaterial.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsQueries.h"
#include "physics/PhysicsTracesPrivate.h"
#include "physics/PhysicsWorld.h"

namespace kyv {

// Every counted trace queues a debug line of one frame.
Cvar g_cvarAiVisualizeTraceLines("ai_visualizeTraceLines", "0", "Draw every trace as a line", CVAR_NOSAVE, 0,
                                 1);
// Registered for the scripts' settings; nothing reads them.
Cvar g_cvarBlobTime("g_blobTime", "1", nullptr, CVAR_NOSAVE, -3.4028235e38f, 3.4028235e38f);
Cvar g_cvarBlobSize("g_blobSize", "1", nullptr, CVAR_NOSAVE, -3.4028235e38f, 3.4028235e38f);

namespace {

TraceGameWorld g_defaultTraceGameWorld;
// Null means that the defaults above answer. The pointer is not owned, so an installed world must
// stay alive until it is replaced or reset to null.
TraceGameWorld* g_traceGameWorld = nullptr;
TraceStats g_traceStats;

// Closest hit of TraceLine: a later hit at an equal distance does not
// replace an earlier one.
class ClosestTraceCollector : public PhysicsQueryCallback {
public:
    // The search limit starts one unit past the segment's end: a segment of length 10 starts at
    // 11. A hit reported slightly beyond the end through rounding is therefore still accepted, and
    // an untouched limit marks a miss.
    ClosestTraceCollector(const TraceFilter& filter, float length)
        : m_filter(filter), m_best(length + 1.0f) {}
    void Report(const PhysicsRayHit& hit) override {
        BaseEntity* owner = TraceHitOwner(hit.m_object);
        if (m_filter.ShouldSkip(owner)) return;
        // Written as a negated less-than, so an equal distance is refused and so is one that is
        // not a number.
        if (!(hit.m_distance < m_best)) return;
        m_result.m_entity = owner;
        m_result.m_object = hit.m_object;
        m_result.m_material = TraceHitMaterial(hit.m_object, hit.m_material, hit.m_point);
        m_result.m_point = hit.m_point;
        m_result.m_normal = hit.m_normal;
        m_best = hit.m_distance;
        // Only improvements count, so m_hits depends on the reporting order: distances 7, 9, 3
        // give 2, while 3, 7, 9 give 1. Use it as a hit-or-miss flag, not as a number of bodies.
        ++m_result.m_hits;
    }
    const TraceFilter& m_filter;
    TraceResult m_result;
    float m_best;
};

// One entry per owner with its nearest hit.
class AllTraceCollector : public PhysicsQueryCallback {
public:
    explicit AllTraceCollector(TraceLineAllFilter& list) : m_list(list) {}
    void Report(const PhysicsRayHit& hit) override {
        BaseEntity* owner = TraceHitOwner(hit.m_object);
        if (m_list.m_filter->ShouldSkip(owner)) return;
        // Limits the search to the array even if the count is too large. It also makes the
        // full-list test below hold for such a count.
        const uint32_t count = std::min(m_list.m_count, TraceLineAllFilter::kCapacity);
        for (uint32_t i = 0; i < count; ++i) {
            TraceResult& entry = m_list.m_entries[i];
            // A null owner matches an entry with a null owner, so all bodies without an owner
            // share one entry.
            if (entry.m_entity != owner) continue;
            // All fields of the hit are replaced together, so an entry never mixes two hits. At an
            // equal distance the earlier one stays.
            if (hit.m_distance < entry.m_distance) {
                entry.m_object = hit.m_object;
                entry.m_distance = hit.m_distance;
                entry.m_point = hit.m_point;
                entry.m_normal = hit.m_normal;
                entry.m_material = TraceHitMaterial(hit.m_object, hit.m_material, hit.m_point);
            }
            return;
        }
        // Reached only for an owner that is not in the list. Known owners have returned above, so
        // a full list still takes their nearer hits.
        if (count >= TraceLineAllFilter::kCapacity) {
            KYV_LOG_ERROR("'TraceLineAllFilter' overflow");
            return;
        }
        TraceResult& entry = m_list.m_entries[count];
        // TraceAll does not clear the entries, so this slot may hold data from an earlier use of
        // the list. The reset also gives m_hits its 0, as it is not set below.
        entry = TraceResult{};
        entry.m_entity = owner;
        entry.m_object = hit.m_object;
        entry.m_material = TraceHitMaterial(hit.m_object, hit.m_material, hit.m_point);
        entry.m_distance = hit.m_distance;
        entry.m_point = hit.m_point;
        entry.m_normal = hit.m_normal;
        m_list.m_count = count + 1;
    }
    TraceLineAllFilter& m_list;
};

bool VisualizeTraces() {
    return g_cvarAiVisualizeTraceLines.GetInt() != 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Game world

const Landscape* TraceGameWorld::GetLandscape() {
    return GetScene().m_landscape;
}

void SetTraceGameWorld(TraceGameWorld* world) {
    // Passing null brings back the default answers.
    g_traceGameWorld = world;
}

TraceGameWorld& GetTraceGameWorld() {
    return g_traceGameWorld ? *g_traceGameWorld : g_defaultTraceGameWorld;
}

// ---------------------------------------------------------------------------
// Filters

const TraceFilterNone& TraceFilterNone::Instance() {
    // Built on first use, so lists and collectors that name it as their default can be created at
    // any time, even during static initialisation.
    static const TraceFilterNone s_none;
    return s_none;
}

bool TraceFilterIgnoreUnflagged::ShouldSkip(BaseEntity* entity) const {
    // Leaves before the flag query, which must not be given a null entity.
    if (!entity) return false;
    if (entity == m_entity) return true;
    // Flags of 0x1020 contain 0x1000 and are kept; flags of 0x20 are skipped. With the default
    // game world all flags are 0, so this filter then skips every entity that is not null.
    return (GetTraceGameWorld().GetEntityFlags(entity) & kEntityFlagTraceTarget) == 0;
}

bool TraceFilterIgnoreHierarchy::ShouldSkip(BaseEntity* entity) const {
    if (!entity) return false;
    TraceGameWorld& world = GetTraceGameWorld();
    // The owner is tested first because IsSameHierarchy must not be given null. Without an owner
    // only the flag test below decides.
    if (m_owner && world.IsSameHierarchy(m_owner, entity)) return true;
    return (world.GetEntityFlags(entity) & kEntityFlagTraceSkipInHierarchy) != 0;
}

// ---------------------------------------------------------------------------
// Hit records

BaseEntity* TraceHitOwner(const PhysicsObject* object) {
    // The cast is unchecked: it relies on the owner of a physics object being a BaseEntity.
    return object ? static_cast<BaseEntity*>(object->m_owner) : nullptr;
}

GameMaterial* TraceHitMaterial(const PhysicsObject* object, const PhysicsMaterial* material,
                               const Vec3& point) {
    TraceGameWorld& world = GetTraceGameWorld();
    // The landscape is asked only for a terrain body, with a physics world to supply the wrap
    // bounds and a landscape present. If one of these is missing, the shape's own material at the
    // end is used.
    if (object && (object->m_ownerFlags & kPhysicsOwnerTerrain) && PhysicsWorld::m_world) {
        const Landscape* landscape = world.GetLandscape();
        if (landscape) {
            // Wrapped once into the level: a point just past a seam reads
            // the surface at the other side.
            const PhysicsDynamicsWorld& level = *PhysicsWorld::m_world;
            // Local copies are wrapped, so the hit point in the record stays where it was. With
            // bounds -100 to 100 and size 200, x = 103 becomes -97 and x = 100 becomes -100, as
            // the upper bound is outside. One step is enough only within one level size of the
            // bounds: 350 becomes 150.
            float x = point.x;
            float z = point.z;
            if (x < level.GetWrapMin().x())
                x += level.GetWrapSize().x();
            else if (x >= level.GetWrapMax().x())
                x -= level.GetWrapSize().x();
            if (z < level.GetWrapMin().z())
                z += level.GetWrapSize().z();
            else if (z >= level.GetWrapMax().z())
                z -= level.GetWrapSize().z();
            // Returned as it is: if the index has no game material the result is null, with no
            // fallback to the shape's material.
            return world.GetGameMaterialByIndex(landscape->GetGameMaterialAt(x, z));
        }
    }
    return material ? static_cast<GameMaterial*>(material->m_owner) : nullptr;
}

// ---------------------------------------------------------------------------
// Traces

void TraceLine(const TraceFilter* filter, const Vec3& start, const Vec3& end, TraceResult& result,
               uint32_t kinds, uint32_t mask) {
    const float length = (end - start).Length();
    ClosestTraceCollector collector(filter ? *filter : TraceFilterNone::Instance(), length);
    PhysicsWorld::RayTest(start, end, collector, kinds, mask);
    result = collector.m_result;
    // The collector keeps the distance in m_best and not in its record, so it is filled in after
    // the copy. After a miss this is the starting limit, longer than the segment.
    result.m_distance = collector.m_best;
    ++g_traceStats.m_traceLine;
    if (VisualizeTraces())
        QueueTraceDebugLine(start, end, result.m_hits != 0 ? kTraceColourHit : kTraceColourPlain);
}

void TraceLineIgnoreEntity(BaseEntity* entity, const Vec3& start, const Vec3& end, TraceResult& result,
                           uint32_t kinds, uint32_t mask) {
    // The filter lives on this stack frame, which is long enough because TraceLine is done with it
    // on return. The trace is counted once, by TraceLine.
    const TraceFilterIgnoreEntity filter(entity);
    TraceLine(&filter, start, end, result, kinds, mask);
}

bool TraceVisible(const Vec3& start, const Vec3& end, TraceResult& result, uint32_t mask) {
    // Cleared first so that each return below leaves a complete record, without fields from the
    // caller's previous trace.
    result = TraceResult{};
    const Vec3 d = end - start;
    const float length = d.Length();
    result.m_distance = length;
    if (length < kTraceVisibleMinLength) {
        result.m_point = start;
        // This is the plain difference, not a unit vector: its length is below 0.01, and zero when
        // the points coincide. Don't use it as a direction without checking.
        result.m_normal = -d;
        return true;
    }
    PhysicsRayHit hit;
    // The value 3 selects static and other bodies alike. With no filter, the starting entity's own
    // body can block the view if the mask selects it.
    const PhysicsObject* object = PhysicsWorld::RayTestClosest(start, end, hit, 3u, mask);
    ++g_traceStats.m_traceVisible;
    if (VisualizeTraces()) QueueTraceDebugLine(start, end, kTraceColourPlain);
    if (!object) {
        result.m_point = start + d;
        return true;
    }
    result.m_object = hit.m_object;
    result.m_entity = TraceHitOwner(hit.m_object);
    result.m_material = hit.m_material ? static_cast<GameMaterial*>(hit.m_material->m_owner) : nullptr;
    result.m_distance = hit.m_distance;
    result.m_point = hit.m_point;
    result.m_normal = hit.m_normal;
    result.m_hits = 1;
    // A hit exactly at the end blocks: with length 10, a hit at 10 gives false and one at 10.01
    // gives true. In the second case the record still holds the hit, so m_hits alone does not tell
    // whether the point is visible.
    return hit.m_distance > length;
}

bool TraceVisibleToEntity(const Vec3& start, BaseEntity* target, TraceResult& result) {
    if (!target) {
        result = TraceResult{};
        return false;
    }
    TraceGameWorld& world = GetTraceGameWorld();
    Vec3 point;
    // Aims at the middle of the model where there is one, because an entity's origin may lie
    // elsewhere, for example at its base.
    if (!world.GetCenterPos(target, point)) point = world.GetWorldPosition(target);
    return TraceVisible(start, point, result, kTraceVisibleToEntityMask);
}

void TraceAll(const TraceFilter* filter, const Vec3& start, const Vec3& end, TraceLineAllFilter& list) {
    list.m_filter = filter ? filter : &TraceFilterNone::Instance();
    // A count past the room (a caller's bad list) is read as full.
    list.m_count = std::min(list.m_count, TraceLineAllFilter::kCapacity);
    // The list is not emptied here, so calls in a row gather entities over several segments, and
    // an entity found before changes only for a nearer hit. For a fresh result the caller sets
    // m_count to 0 first.
    AllTraceCollector collector(list);
    PhysicsWorld::RayTest(start, end, collector, kTraceAllKinds, kTraceAllMask);
    ++g_traceStats.m_traceAll;
    if (VisualizeTraces()) QueueTraceDebugLine(start, end, kTraceColourPlain);
    // The sort covers entries from earlier calls too, so positions a caller remembered in the list
    // may no longer hold after another TraceAll.
    std::sort(list.m_entries, list.m_entries + list.m_count,
              [](const TraceResult& a, const TraceResult& b) { return SortDistance(a.m_distance) < SortDistance(b.m_distance); });
}

// ---------------------------------------------------------------------------
// Debug shapes (duration 0: one frame)

bool TraceDebugShapesHaveRoom() {
    // Without a shape list there is no room, so callers that ask first queue nothing.
    const GameDebugShapes* shapes = GetGameDebugShapes();
    return shapes && shapes->GetCount() < GameDebugShapes::kCapacity;
}

void QueueTraceDebugLine(const Vec3& start, const Vec3& end, uint32_t colour) {
    DebugDraw_AddLine(start, end, 0.0f, GetGameDebugShapes(), colour);
}

void QueueTraceDebugLineOnTop(const Vec3& start, const Vec3& end, uint32_t colour) {
    GameDebugShapes* shapes = GetGameDebugShapes();
    // A new shape goes to the end of the list, so with 5 shapes before, the line gets index 5 and
    // the count becomes 6. The kind is changed only if the add succeeded; otherwise the last
    // shape, queued by someone else, would be altered.
    if (shapes && shapes->AddLine(start, end, 0.0f, colour))
        shapes->SetKind(shapes->GetCount() - 1, kDebugShapeLineNoDepth);
}

void QueueTraceDebugSphereOnTop(const Vec3& centre, float radius, uint32_t colour) {
    GameDebugShapes* shapes = GetGameDebugShapes();
    // Same order as for the line: add first, then change the kind of the last entry, and only
    // after a successful add.
    if (shapes && shapes->AddSphere(centre, radius, 0.0f, colour))
        shapes->SetKind(shapes->GetCount() - 1, kDebugShapeSphereNoDepth);
}

void QueueTraceDebugPoint(const Vec3& point, uint32_t colour) {
    GameDebugShapes::AddPoint(point, colour, 0.0f);
}

// ---------------------------------------------------------------------------
// Statistics

TraceStats& GetTraceStats() {
    return g_traceStats;
}

void ClearTraceStats() {
    g_traceStats = TraceStats{};
}

// Every line fits its 32 characters: the longest, "TraceVisible: " with a ten-digit counter, takes
// 24 and the terminator. A longer label would be cut off by snprintf instead of running into the
// next line.
void FormatTraceStatsLines(TraceStatsLines& out) {
    const TraceStats& stats = g_traceStats;
    std::snprintf(out.m_lines[0], TraceStatsLines::kLineSize, "^2Trace stats");
    std::snprintf(out.m_lines[1], TraceStatsLines::kLineSize, "TraceLine: %u", stats.m_traceLine);
    std::snprintf(out.m_lines[2], TraceStatsLines::kLineSize, "TraceVisible: %u", stats.m_traceVisible);
    std::snprintf(out.m_lines[3], TraceStatsLines::kLineSize, "TraceHull: %u", stats.m_traceHull);
    std::snprintf(out.m_lines[4], TraceStatsLines::kLineSize, "TraceAll:  %u", stats.m_traceAll);
}

} // namespace kyv
