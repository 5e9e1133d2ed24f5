// Sphere sweeps over the world's convex sweep: the collectors live on the
// caller's stack and see every contact the world reports, in the library's
// order.
#include "physics/PhysicsSweeps.h"

#include <algorithm>

#include "core/Cvar.h"
#include "core/Log.h"
#include "physics/PhysicsMaterial.h"
#include "physics/PhysicsQueries.h"
#include "physics/PhysicsTracesPrivate.h"
#include "physics/PhysicsWorld.h"

namespace kyv {

// The sweeps queue their paths, spheres and contacts as debug shapes.
Cvar g_cvarAiVisualizeSweeps("ai_visualizeSweeps", "0", "Draw every sweep", CVAR_NOSAVE, 0, 1);
// Registered for the game's settings; nothing reads it.
Cvar g_cvarGameDofWhenAiming("game_dofWhenAiming", "0", nullptr, CVAR_SAVED, 0, 1);

namespace {

bool VisualizeSweeps() {
    return g_cvarAiVisualizeSweeps.GetInt() != 0;
}

// Reads only the material that the shape itself carries, without TraceHitMaterial's landscape
// lookup, so on terrain the answer does not vary with the contact point.
GameMaterial* ShapeGameMaterial(const PhysicsMaterial* material) {
    return material ? static_cast<GameMaterial*>(material->m_owner) : nullptr;
}

// First contact of SweepSphere: a later contact at an equal fraction
// replaces an earlier one; every kept contact counts.
class ClosestSweepCollector : public PhysicsQueryCallback {
public:
    // Only a reference to the filter is kept, so the filter has to outlive the sweep that reports
    // into this collector.
    explicit ClosestSweepCollector(const TraceFilter& filter) : m_filter(filter) {}
    void Report(const PhysicsSweepHit& hit) override {
        BaseEntity* owner = TraceHitOwner(hit.m_object);
        // Skipped owners leave before the count, so they neither raise m_hits nor shorten the
        // fraction.
        if (m_filter.ShouldSkip(owner)) return;
        ++m_result.m_hits;
        // The fraction starts at 1, so a contact at the very end of the path still passes.
        // Contacts reported at 0.5, 0.7 and 0.5 give three hits, and the third one is the record
        // kept.
        if (hit.m_fraction > m_result.m_fraction) return;
        m_result.m_fraction = hit.m_fraction;
        m_result.m_object = hit.m_object;
        m_result.m_entity = owner;
        m_result.m_material = TraceHitMaterial(hit.m_object, hit.m_material, hit.m_point);
        m_result.m_point = hit.m_point;
        m_result.m_normal = hit.m_normal;
    }
    const TraceFilter& m_filter;
    SweepResult m_result;
};

// One entry per owner with its earliest contact.
class AllSweepCollector : public PhysicsQueryCallback {
public:
    AllSweepCollector(ISweepAllFilter& list, float pathLength, bool visualize)
        : m_list(list), m_pathLength(pathLength), m_visualize(visualize) {}
    // The debug drawing comes before the filter, so contacts with skipped owners are drawn too,
    // although they never enter the list.
    void Report(const PhysicsSweepHit& hit) override {
        if (m_visualize) {
            QueueTraceDebugPoint(hit.m_point, kSweepColourContact);
            // The point just queued may have taken the last free slot, so room is asked for again
            // before the normal's line.
            if (TraceDebugShapesHaveRoom())
                QueueTraceDebugLineOnTop(hit.m_point, hit.m_point + hit.m_normal, kSweepColourContactNormal);
        }
        BaseEntity* owner = TraceHitOwner(hit.m_object);
        if (m_list.m_filter->ShouldSkip(owner)) return;
        const uint32_t count = m_list.m_count;
        // A linear search is enough for at most 32 entries. Contacts on bodies without an owner
        // compare equal as null and share one entry.
        for (uint32_t i = 0; i < count; ++i) {
            SweepResult& entry = m_list.m_entries[i];
            if (entry.m_entity != owner) continue;
            // Strictly less keeps the first of equal contacts, unlike ClosestSweepCollector. For
            // one owner, 0.6 then 0.4 then 0.4 ends with the second contact.
            if (hit.m_fraction < entry.m_fraction) {
                entry.m_material = ShapeGameMaterial(hit.m_material);
                entry.m_object = hit.m_object;
                // The collector works out the distance from the whole path: a length of 10 and a
                // fraction of 0.25 give 2.5. It must change together with the fraction, because
                // the list is sorted by distance.
                entry.m_distance = m_pathLength * hit.m_fraction;
                entry.m_point = hit.m_point;
                entry.m_normal = hit.m_normal;
                entry.m_fraction = hit.m_fraction;
            }
            return;
        }
        // Only an owner not yet listed gets here. Owners already in a full list return from the
        // loop above, so their entries can still move to an earlier contact.
        if (count >= ISweepAllFilter::kCapacity) {
            KYV_LOG_ERROR("'ISweepAllFilter' overflow");
            return;
        }
        // The slot is filled field by field and m_hits is left out. It keeps the 0 from the reset
        // in SweepSphereAll.
        SweepResult& entry = m_list.m_entries[count];
        entry.m_entity = owner;
        entry.m_object = hit.m_object;
        entry.m_material = ShapeGameMaterial(hit.m_material);
        entry.m_distance = m_pathLength * hit.m_fraction;
        entry.m_point = hit.m_point;
        entry.m_normal = hit.m_normal;
        entry.m_fraction = hit.m_fraction;
        m_list.m_count = count + 1;
    }
    ISweepAllFilter& m_list;
    float m_pathLength;
    bool m_visualize;
};

} // namespace

void SweepSphere(const TraceFilter* filter, const Vec3& start, float radius, const Vec3& path,
                 SweepResult& result, uint32_t mask, uint32_t kinds) {
    ClosestSweepCollector collector(filter ? *filter : TraceFilterNone::Instance());
    // The world takes kinds before mask, the reverse of this function's own parameters. Both are
    // uint32_t, so a swap would compile without a word.
    PhysicsWorld::ConvexSweep(start, path, radius, collector, kinds, mask);
    result = collector.m_result;
    // Set after the copy, which would overwrite it with the collector's 0. Without a contact the
    // fraction is still 1, which gives the full path length.
    result.m_distance = path.Length() * result.m_fraction;

    if (!VisualizeSweeps() || !TraceDebugShapesHaveRoom()) return;
    const bool hit = result.m_hits != 0;
    // This is the sphere's centre when it touches, not the contact point, so the sphere drawn here
    // shows where the sweep stopped.
    const Vec3 end = hit ? start + path * result.m_fraction : start + path;
    const uint32_t colour = hit ? kSweepColourHit : kSweepColourMiss;
    QueueTraceDebugLineOnTop(start, end, colour);
    if (TraceDebugShapesHaveRoom()) QueueTraceDebugSphereOnTop(end, radius, colour);
}

void SweepSphereIgnoreEntity(BaseEntity* entity, const Vec3& start, float radius, const Vec3& path,
                             SweepResult& result, uint32_t mask, uint32_t kinds) {
    const TraceFilterIgnoreEntity filter(entity);
    SweepSphere(&filter, start, radius, path, result, mask, kinds);
}

void SweepSphereAll(ISweepAllFilter& list, const Vec3& start, float radius, const Vec3& path,
                    const TraceFilter* filter) {
    list.m_count = 0;
    for (SweepResult& entry : list.m_entries) entry = SweepResult{};
    // The collector reads the filter through the list, so it must be stored before the sweep. The
    // pointer stays in the list after the call and replaces whatever the caller had put there.
    list.m_filter = filter ? filter : &TraceFilterNone::Instance();
    const bool visualize = VisualizeSweeps();
    AllSweepCollector collector(list, path.Length(), visualize);
    PhysicsWorld::ConvexSweep(start, path, radius, collector, kTraceAllKinds, kTraceAllMask);

    if (visualize && TraceDebugShapesHaveRoom()) {
        const uint32_t colour = list.m_count != 0 ? kSweepColourAllFound : kSweepColourAllEmpty;
        QueueTraceDebugLineOnTop(start, start + path, colour);
        // Each shape may use up the last slot, so room is checked again before both spheres.
        if (TraceDebugShapesHaveRoom()) QueueTraceDebugSphereOnTop(start, radius, colour);
        if (TraceDebugShapesHaveRoom()) QueueTraceDebugSphereOnTop(start + path, radius, colour);
    }
    // Only the filled entries are sorted. The cleared ones behind them have distance 0 and could
    // otherwise move ahead of real contacts.
    std::sort(list.m_entries, list.m_entries + list.m_count,
              [](const SweepResult& a, const SweepResult& b) { return SortDistance(a.m_distance) < SortDistance(b.m_distance); });
}

} // namespace kyv
