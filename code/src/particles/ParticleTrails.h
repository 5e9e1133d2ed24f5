#pragma once
// Trails: the ribbon of up to eight points that each particle of a system
// leaves behind as it moves, drawn as a strip of six quads.
//
// A system's `trails` block makes one ParticleTrails, shared by every running
// instance of the system. Each instance holds its trails in a TrailRecord of
// its own (from the TrailRecordPool the particle storage owns), found by the
// address of the instance's block list; trail i belongs to the i-th live
// particle of that list, for the first 300 particles. The system instance
// calls, each frame and in this order: AddTrails after emission (new
// particles), RemoveDead per block after ageing (with the block's base
// index), Follow after the deaths; SetTransform when the owner moves; Draw
// when the effect is drawn; SaveRecord and LoadRecord with the instance's
// save. The storage calls ResetBatches at the start of every frame.
//
// Save format of a record (little-endian): u32 count, then count entries of
// 108 bytes each, field by field as TrailEntry lists them.
//
// Limits: 300 trails per record (later particles have none); 128 batches of
// 24 trails per description and frame (later batches are not drawn).
// Main thread only.

#include "core/Math.h"
#include "particles/Particle.h"

#include <cstdint>

namespace kyv {

class BinaryBuffer;
class Cvar;
class Lexan;
class ParticleBlockList;
struct DeadList;
struct ParticleRenderShared;
namespace rend {
struct Material;
struct MaterialInstance;
struct Vector4;
} // namespace rend

// g_drawTrails (int, default 1, never saved): 0 keeps trails following and
// saved but draws none.
extern Cvar g_cvarDrawTrails;

constexpr uint32_t kMaxTrailsPerRecord = 300;
constexpr uint32_t kTrailPoints = 8;
constexpr uint32_t kMaxTrailBatches = 128; // material instances per description
constexpr uint32_t kTrailEntryBytes = 108; // one saved entry
// The most lighting constants a draw takes: the ambient term and two per
// light, six lights.
constexpr uint32_t kMaxTrailLights = 6;

// Movement of the trail points when the owner moves (the values of the
// system movement types; velocity_inherit is not a trail movement type).
enum TrailMoveType : uint32_t {
    kTrailMoveFullInherit = 0,
    kTrailMoveInheritPosition = 1,
    kTrailMoveFree = 3,
};

// One trail: a ring of eight positions. The point at head is the newest fixed
// point, the one at (head + 1) mod 8 the moving end that follows the particle.
struct TrailEntry {
    Vec3 points[kTrailPoints];
    uint8_t head = 7;
    uint8_t fixedCount = 1; // fixed points so far, 1 to 8
    uint16_t scale = 0;     // the particle's scaleX
    float fraction = 0.0f;  // distance from the newest fixed point to the particle, in segment lengths
    uint32_t color = 0;     // the particle's ARGB colour
};

// The trails of one system instance.
struct TrailRecord {
    const ParticleBlockList* owner = nullptr; // the key
    uint32_t count = 0;
    TrailRecord* next = nullptr; // the next record of the same description (or of the free list)
    TrailEntry trails[kMaxTrailsPerRecord];
};

// Trail records: a free list over records made one by one from the heap,
// kept until Shutdown. The particle storage owns one.
class TrailRecordPool {
public:
    TrailRecordPool() = default;
    ~TrailRecordPool() { Shutdown(); }
    TrailRecordPool(const TrailRecordPool&) = delete;
    TrailRecordPool& operator=(const TrailRecordPool&) = delete;

    // A record off the free list, else a new one; count 0, no owner, no next.
    // Null when the heap refuses.
    TrailRecord* AllocTrailRecord();
    // Puts a record on the free list (count 0, no owner). Null is ignored.
    void FreeTrailRecord(TrailRecord* record);
    // Frees the records on the free list. Records still held elsewhere are
    // their holders' (they must have been freed here first).
    void Shutdown();

    uint32_t GetFreeCount() const { return m_freeCount; }

private:
    TrailRecord* m_free = nullptr;
    uint32_t m_freeCount = 0;
};

class ParticleTrails {
public:
    ParticleTrails() = default;
    ~ParticleTrails() { Destroy(); }
    ParticleTrails(const ParticleTrails&) = delete;
    ParticleTrails& operator=(const ParticleTrails&) = delete;

    // The `trails` block after its keyword: "{", keys up to "}" or the end of
    // the text. segment_length (a number; a missing one fails the block),
    // move_type (inherit_position, full_inherit, free; any other word is the
    // tokenizer error "Unknown movement type '%s'"), material (a pattern
    // name, optionally followed by a material block "{ ... }" whose failure
    // fails the block); other words are skipped. A move_type or material
    // without its value (the end of the text or a brace next, which is not
    // taken as the value) is a tokenizer error and fails the block. False without "{" (the
    // tokenizer error "Expected '{'"). When the block ends with a material,
    // one material instance is made for it. The effect reader loads its
    // files with LEXAN_PATH_NAMES, so a pattern name such as
    // particles/Trail is one token; a quoted name is read too.
    bool Read(Lexan& lexan);
    // Drops the material and every material instance. The records are the
    // instances' and stay linked.
    void Destroy();

    // Records. AttachRecord takes a record from the pool for an instance's
    // block list and puts it at the front of the list; null when the pool
    // gives none (the instance then has no trails). A block list that holds a
    // record already keeps it, emptied. ReleaseRecord finds the
    // record of a block list, unlinks it and gives it back to the pool;
    // nothing when there is none.
    TrailRecord* AttachRecord(TrailRecordPool& pool, const ParticleBlockList* owner);
    void ReleaseRecord(TrailRecordPool& pool, const ParticleBlockList* owner);
    // Gives every record back to the pool (the storage's shutdown, when owners
    // still hold instances).
    void ReturnRecords(TrailRecordPool& pool);
    TrailRecord* FindRecord(const ParticleBlockList* owner) const;

    // Every operation below finds the record of the block list first and does
    // nothing when there is none.

    // Trails for the n particles just appended: k = n, at most 300 minus the
    // count, new entries at the end of the record, each for the particle it
    // will follow (the first k particles without a trail), started as a
    // straight line back along the particle's velocity over 0.16 s.
    void AddTrails(const ParticleBlockList& particles, uint32_t n);
    // The trails of the particles of one block that died: for each dead slot,
    // from the last, the entry at baseIndex + slot when it exists.
    void RemoveDead(const DeadList& dead, const ParticleBlockList& particles, uint32_t baseIndex);
    // Moves every trail's end to its particle (colour and scale too), fixing
    // a new point when the particle has gone more than a segment length from
    // the newest fixed point.
    void Follow(const ParticleBlockList& particles);
    // Moves the points when the owner moves from oldTransform to
    // newTransform: with force or full_inherit turned and moved with it, with
    // inherit_position moved by the change of position, with free not at all.
    void SetTransform(const Matrix4& newTransform, const Matrix4& oldTransform,
                      const ParticleBlockList& particles, bool force);
    // Submits the trails of one instance in batches of 24 for every view set
    // and wrap copy whose bit 6t + i is set in viewMask, sorted by the squared
    // distance from the copy's eye point to position. lights holds
    // 1 + 2 * lightCount constants (the ambient term, then two per light;
    // lightCount is taken as at most 6; null lights draw with a neutral
    // ambient and no light). Nothing while g_drawTrails is 0, without
    // trails, material, segment geometry or scratch blocks; batches past the
    // description's 128 of the frame are not drawn.
    void Draw(const ParticleBlockList& particles, uint32_t viewMask, const rend::Vector4* lights,
              uint32_t lightCount, const Vec3& position, ParticleRenderShared& shared);
    // The start of a frame: no batch used.
    void ResetBatches() { m_batchesThisFrame = 0; }

    // The record: u32 count, then the entries field by field.
    void SaveRecord(BinaryBuffer& buffer, const ParticleBlockList& particles) const;
    // Reads a saved record over the instance's record, after the instance's
    // particles were read. A count over 300, or over the live particles,
    // keeps that many entries and skips the rest; a buffer too short for the
    // count keeps the entries read whole; an entry whose head is not below 8
    // or whose fixedCount lies outside 1 to 8 starts again at its particle.
    // False (one ERROR) when the buffer was damaged in one of these ways,
    // true otherwise; the read position ends after the saved record whenever
    // the buffer holds it.
    bool LoadRecord(const ParticleBlockList& particles, BinaryBuffer& buffer);

    uint32_t GetMoveType() const { return m_moveType; }
    float GetSegmentLength() const { return m_segmentLength; }
    rend::Material* GetMaterial() const { return m_material; }
    uint32_t GetInstanceCount() const { return m_instanceCount; }
    rend::MaterialInstance* GetInstance(uint32_t i) const {
        return i < m_instanceCount ? m_instances[i] : nullptr;
    }
    uint32_t GetBatchesThisFrame() const { return m_batchesThisFrame; }

    // Starts an entry at a particle: head 7, one fixed point, the ring a
    // straight line back along the velocity (each point a little lower than
    // the next, so that no two coincide).
    static void StartEntry(TrailEntry& entry, const Particle& particle);

private:
    bool EnsureInstances(uint32_t count);

    TrailRecord* m_records = nullptr; // newest first
    uint32_t m_moveType = kTrailMoveFree;
    float m_segmentLength = 1.0f;
    float m_invSegmentLength = 1.0f;
    rend::Material* m_material = nullptr; // one reference held
    uint32_t m_batchesThisFrame = 0;
    uint32_t m_instanceCount = 0;
    rend::MaterialInstance* m_instances[kMaxTrailBatches] = {}; // one reference each
};

} // namespace kyv
