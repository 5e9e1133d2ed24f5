#pragma once
// Sphere sweeps: a sphere moved along a straight path over the physics
// world's convex sweep, reporting its first contact (SweepSphere) or one
// contact per entity touched on the way (SweepSphereAll). They share the
// traces' selection values (kinds and mask), entity filters and game world
// (PhysicsTraces.h). Sweeps are not counted in the trace statistics. With the
// cvar ai_visualizeSweeps on, they queue debug shapes of one frame while the
// debug-shape list has room.
//
// Limits: SweepSphereAll keeps 32 entities. No sweep allocates.
//
// Threads: main thread only, outside the physics step.
#include <cstdint>

#include "core/Math.h"
#include "physics/PhysicsTraces.h"

namespace kyv {

// Debug colours (ARGB).
inline constexpr uint32_t kSweepColourHit = 0xFF5555FFu;
inline constexpr uint32_t kSweepColourMiss = 0xFF0000AAu;
inline constexpr uint32_t kSweepColourContact = 0xFF0000FFu;
inline constexpr uint32_t kSweepColourContactNormal = 0xFF00FF00u;
inline constexpr uint32_t kSweepColourAllFound = 0xFFFFFF00u;
inline constexpr uint32_t kSweepColourAllEmpty = 0xFFFF0000u;

// The hit record of a sweep: TraceResult's fields and the part of the path
// travelled. A new record is all zero but fraction, which is 1.
struct SweepResult {
    BaseEntity* m_entity = nullptr;
    PhysicsObject* m_object = nullptr;
    GameMaterial* m_material = nullptr;
    float m_distance = 0.0f; // travelled to the contact
    Vec3 m_point;            // contact point
    Vec3 m_normal;
    int32_t m_hits = 0;
    float m_fraction = 1.0f; // 0..1
};

// The contact list of SweepSphereAll, sorted by distance after the sweep.
struct ISweepAllFilter {
    static constexpr uint32_t kCapacity = 32;
    const TraceFilter* m_filter = &TraceFilterNone::Instance();
    uint32_t m_count = 0;
    SweepResult m_entries[kCapacity];
};

// The first contact of a sphere of `radius` moved from start to start + path
// that the filter (null: TraceFilterNone) keeps; of contacts at one fraction
// the last reported. hits counts every contact the filter kept; distance is
// |path| x fraction. Nothing touched: fraction 1, hits 0, entity null,
// distance |path|. A radius that is negative or not finite, or a start or
// path that is not finite, touches nothing (the world logs the latter two).
void SweepSphere(const TraceFilter* filter, const Vec3& start, float radius, const Vec3& path,
                 SweepResult& result, uint32_t mask, uint32_t kinds);
// SweepSphere with a TraceFilterIgnoreEntity of `entity`.
void SweepSphereIgnoreEntity(BaseEntity* entity, const Vec3& start, float radius, const Vec3& path,
                             SweepResult& result, uint32_t mask, uint32_t kinds);
// Every entity the sphere touches (every kind, mask 0x10B3) with its earliest
// contact (of contacts at one fraction the first reported), through the
// filter (null: TraceFilterNone). The list is cleared first and sorted by
// distance after (entries at one distance in any order); entries keep hits 0
// and the shape's game material (no landscape lookup). A contact of a new
// entity when the list holds 32 is dropped with one ERROR line
// "'ISweepAllFilter' overflow".
void SweepSphereAll(ISweepAllFilter& list, const Vec3& start, float radius, const Vec3& path,
                    const TraceFilter* filter);

} // namespace kyv
