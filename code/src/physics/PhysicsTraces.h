#pragma once
// Traces: the game's line queries over the physics world's ray tests. The
// first thing a segment hits (TraceLine), whether one point sees another
// (TraceVisible, TraceVisibleToEntity) and one hit per entity along the
// segment (TraceAll). Hits name the owner entity of the body and its game
// material: a landscape terrain body (owner flag 0x20) takes the material of
// the landscape surface under the hit point, wrapped once into the level;
// any other body the game material that made the hit shape's physics
// material. Entity filters decide which owners to pass over.
//
// Every trace selects bodies with two values handed to the world: kinds (bit
// 0 static bodies, bit 1 every other body) and a mask of collision-group
// bits. Bodies without a physics object, or with PHYSOBJ_NO_COLLISION, are
// never hit. Nothing is hit without a world.
//
// Entities, game materials and the landscape are reached through
// TraceGameWorld, which the game installs (tests install fakes). Without one,
// entities have no flags, no model and sit at the origin, an entity shares a
// hierarchy only with itself, no game material has an index and the
// landscape is the scene's.
//
// Counters: TraceLine, TraceVisible (when it tests) and TraceAll count
// themselves; the game clears the counters at the start of every frame
// (ClearTraceStats) and its overlay shows FormatTraceStatsLines. With the
// cvar ai_visualizeTraceLines on, every counted trace queues a debug line of
// one frame from its start to its end.
//
// Limits: TraceAll keeps 32 entities. No trace allocates: collectors,
// filters and lists live on the caller's stack.
//
// Threads: main thread only, outside the physics step. The counters are
// plain integers without locks.
#include <cstdint>

#include "core/Math.h"

namespace kyv {

namespace ai {
class BaseEntity; // the game world's entities
}
using ai::BaseEntity;
class GameMaterial;
class Landscape;
class PhysicsObject;
struct PhysicsMaterial;

// Entity flags the filters read (the game's entity flag word).
inline constexpr uint32_t kEntityFlagTraceSkipInHierarchy = 0x20; // passed over by hierarchy filters
inline constexpr uint32_t kEntityFlagTraceTarget = 0x1000;        // kept by TraceFilterIgnoreUnflagged
// Bit of PhysicsObject::m_ownerFlags set on the landscape's terrain bodies.
inline constexpr uint32_t kPhysicsOwnerTerrain = 0x20;

// Selection of TraceAll and SweepSphereAll: every kind of body in groups 0,
// 1, 4, 5, 7 and 12.
inline constexpr uint32_t kTraceAllKinds = 3u;
inline constexpr uint32_t kTraceAllMask = 0x10B3u;
// TraceVisibleToEntity: only the static level geometry of group 1 blocks.
inline constexpr uint32_t kTraceVisibleToEntityMask = 2u;
// TraceVisible between points closer than this answers true untested.
inline constexpr float kTraceVisibleMinLength = 0.01f;

// Debug line colours (ARGB).
inline constexpr uint32_t kTraceColourHit = 0xFFFF5555u;
inline constexpr uint32_t kTraceColourPlain = 0xFFFF0000u;

// What traces and sweeps ask of the game world. Every default is the answer
// for an unknown entity (see the file comment).
class TraceGameWorld {
public:
    virtual ~TraceGameWorld() = default;
    // The entity flag word; never called with null.
    virtual uint32_t GetEntityFlags(BaseEntity* entity) {
        (void)entity;
        return 0;
    }
    // One is the other, an ancestor or a descendant of it; never called with
    // null.
    virtual bool IsSameHierarchy(BaseEntity* a, BaseEntity* b) { return a == b; }
    // False when the entity has no model instance with a model; else the
    // centre of its local bounding box in world space.
    virtual bool GetCenterPos(BaseEntity* entity, Vec3& out) {
        (void)entity;
        (void)out;
        return false;
    }
    virtual Vec3 GetWorldPosition(BaseEntity* entity) {
        (void)entity;
        return Vec3{};
    }
    // Null for an index without a game material.
    virtual GameMaterial* GetGameMaterialByIndex(uint32_t index) {
        (void)index;
        return nullptr;
    }
    // The level's landscape; null without one. The default is the scene's.
    virtual const Landscape* GetLandscape();
};

// The installed game world, or the defaults (never null). Set on the main
// thread while no trace runs.
void SetTraceGameWorld(TraceGameWorld* world);
TraceGameWorld& GetTraceGameWorld();

// The hit record of a trace. A new record is all zero.
struct TraceResult {
    BaseEntity* m_entity = nullptr;     // owner of the body hit; null when none or nothing hit
    PhysicsObject* m_object = nullptr;  // the body hit
    GameMaterial* m_material = nullptr; // game material at the hit point; may be null
    float m_distance = 0.0f;            // from the start to the hit point
    Vec3 m_point;
    Vec3 m_normal;
    int32_t m_hits = 0; // non-zero when something was hit (each trace says its value)
};

// Which owners a trace or sweep passes over. No filter reads through a null
// owner: hits on bodies without an owner are never skipped.
class TraceFilter {
public:
    virtual bool ShouldSkip(BaseEntity* entity) const = 0;
    virtual ~TraceFilter() = default;
};

// Skips nothing; the default of every trace and sweep given no filter.
class TraceFilterNone : public TraceFilter {
public:
    bool ShouldSkip(BaseEntity* entity) const override {
        (void)entity;
        return false;
    }
    static const TraceFilterNone& Instance();
};

// Skips the held entity (a null one skips nothing).
class TraceFilterIgnoreEntity : public TraceFilter {
public:
    explicit TraceFilterIgnoreEntity(BaseEntity* entity) : m_entity(entity) {}
    bool ShouldSkip(BaseEntity* entity) const override { return entity && entity == m_entity; }
    BaseEntity* m_entity;
};

// Skips the held entity and every entity without flag 0x1000.
class TraceFilterIgnoreUnflagged : public TraceFilter {
public:
    explicit TraceFilterIgnoreUnflagged(BaseEntity* entity) : m_entity(entity) {}
    bool ShouldSkip(BaseEntity* entity) const override;
    BaseEntity* m_entity;
};

// Skips the owner with its ancestors and descendants (none for a null owner)
// and every entity with flag 0x20.
class TraceFilterIgnoreHierarchy : public TraceFilter {
public:
    explicit TraceFilterIgnoreHierarchy(BaseEntity* owner) : m_owner(owner) {}
    bool ShouldSkip(BaseEntity* entity) const override;
    BaseEntity* m_owner;
};

// The hit list of TraceAll: at most one entry per owner entity (hits without
// an owner share one entry), sorted by distance after the trace.
struct TraceLineAllFilter {
    static constexpr uint32_t kCapacity = 32;
    const TraceFilter* m_filter = &TraceFilterNone::Instance();
    uint32_t m_count = 0;
    TraceResult m_entries[kCapacity];
};

// The closest hit that the filter (null: TraceFilterNone) keeps; of hits at
// one distance the first reported. hits counts the improving hits. Nothing
// hit: entity null, hits 0, distance |end - start| + 1.
void TraceLine(const TraceFilter* filter, const Vec3& start, const Vec3& end, TraceResult& result,
               uint32_t kinds, uint32_t mask);
// TraceLine with a TraceFilterIgnoreEntity of `entity`.
void TraceLineIgnoreEntity(BaseEntity* entity, const Vec3& start, const Vec3& end, TraceResult& result,
                           uint32_t kinds, uint32_t mask);
// True when nothing selected by mask (every kind, no filter) lies on the
// segment. Points closer than 0.01: true untested and uncounted, point =
// start, normal = start - end. A clear segment: point = end, distance its
// length. A hit: the closest one with hits 1 and the shape's game material
// (no landscape lookup); false unless it lies past the end.
bool TraceVisible(const Vec3& start, const Vec3& end, TraceResult& result, uint32_t mask);
// TraceVisible to the target's model centre, else its origin, blocked only
// by group 1. False with the result cleared for a null target.
bool TraceVisibleToEntity(const Vec3& start, BaseEntity* target, TraceResult& result);
// Every entity on the segment (every kind, mask 0x10B3) with its nearest hit,
// through the filter (null: TraceFilterNone, stored in the list), appended
// to the list and then sorted by distance (entries at one distance in any
// order). hits of the entries is 0. A hit of a new entity when the list
// holds 32 is dropped with one ERROR line "'TraceLineAllFilter' overflow".
void TraceAll(const TraceFilter* filter, const Vec3& start, const Vec3& end, TraceLineAllFilter& list);

// The game material at a hit (shared with the sweeps): for a terrain body the
// landscape's at the point wrapped once into the level; otherwise the one
// that made the shape's physics material. Null when there is none.
GameMaterial* TraceHitMaterial(const PhysicsObject* object, const PhysicsMaterial* material,
                               const Vec3& point);
// The owner entity of a body hit (null for a null object).
BaseEntity* TraceHitOwner(const PhysicsObject* object);

// ---- statistics ----

// Traces counted since the frame began.
struct TraceStats {
    uint32_t m_traceLine = 0;
    uint32_t m_traceVisible = 0;
    uint32_t m_traceHull = 0; // nothing here raises it
    uint32_t m_traceAll = 0;
};
TraceStats& GetTraceStats();
// The game frame calls this at its start.
void ClearTraceStats();
// The developer overlay's lines for the counters, in order: "^2Trace stats",
// "TraceLine: N", "TraceVisible: N", "TraceHull: N", "TraceAll:  N".
struct TraceStatsLines {
    static constexpr uint32_t kCount = 5;
    static constexpr uint32_t kLineSize = 32;
    char m_lines[kCount][kLineSize] = {};
};
void FormatTraceStatsLines(TraceStatsLines& out);

} // namespace kyv
