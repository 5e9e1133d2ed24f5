#pragma once
// Beams: straight energy beams between two points, drawn as laser tubes or
// as flat ribbons that face the eye. One manager for the program, made at
// start-up after the particle storage (whose shared quad geometry and
// scratch blocks it draws with) and shut down before it.
//
// Users own beam slots by id: the environment beam entity and the beam prop
// create a slot, write its fields every frame (the frame stamp with the
// current frame counter, to keep it drawn, and its ends, colour and
// intensity) and release it; weapons fire one-frame beams, which the manager
// frees after the frame that drew them. Draw, once per recorded frame, draws
// every beam stamped with the frame counter whose scene item was seen in the
// first view set, 70 beams of a kind to a draw (three constants each: (start,
// width), (end, intensity), (red, green, blue, alpha) / 255), into the first
// view set only, and then advances the frame counter.
//
// Kinds: 0 laser tubes (pattern LaserBeam over the laser geometry), 1 flat
// ribbons (FlatBeam), 2 flat ribbons of the FlatBeam variant with the User0
// pin set (fired beams).
//
// Limits: 1024 slots (creation then answers -1), 16 draws of 70 beams per
// kind and frame (further beams are not drawn), 128 fired beams a frame
// (further ones are dropped). Main thread only.

#include "core/Math.h"

#include <cstdint>

namespace kyv {

class Cvar;
struct ParticleRenderShared;
namespace rend {
class Geometry;
struct Material;
struct MaterialInstance;
} // namespace rend

// g_drawBeams (int, default 1, never saved): 0 draws no beam and fires none.
extern Cvar g_cvarDrawBeams;

constexpr uint32_t kMaxBeams = 1024;
constexpr uint32_t kBeamKinds = 3;
constexpr uint32_t kBeamsPerBatch = 70;
constexpr uint32_t kMaxBeamBatches = 16; // per kind and frame
constexpr uint32_t kMaxFiredBeams = 128; // per frame
constexpr uint32_t kBeamConstants = 3;   // four-float values per beam
constexpr uint32_t kFiredBeamColor = 0x50505050u;

// The laser tube: six segments of six quads around the beam, 84 vertices
// and 216 indices a tube; the geometry holds one tube per beam of a batch.
constexpr uint32_t kLaserTubeVertices = 84;
constexpr uint32_t kLaserTubeIndices = 216;
constexpr uint32_t kLaserTubeCopies = kBeamsPerBatch;
constexpr uint32_t kLaserGeometryFormat = 0x1a; // "XNI", one stream

enum BeamKind : uint32_t {
    kBeamLaser = 0,
    kBeamFlat = 1,
    kBeamFlatFired = 2,
};

// The record users read and write by id.
struct BeamSlot {
    uint32_t kind = kBeamLaser; // a kind past 2 is not drawn
    Vec3 start;
    Vec3 end;
    float width = 0.0f;
    float intensity = 0.0f;
    uint32_t color = 0;      // ARGB
    uint32_t frameStamp = 0; // drawn only in the frame whose counter equals it
    uint16_t sceneItem = 0;  // the scene item that culls the beam
};

// The laser geometry: 70 tubes in one stream of "XNI". Vertex pair j of
// segment s of tube c holds the near and the far vertex of angle 60 j
// degrees: position (0.5 sin a, v, 0.5 cos a) with v = s / 6 and (s + 1) / 6,
// normal (sin a, 0, cos a), blend indices (3c, 0, 0, 0) (the tube's first
// constant). A new geometry holding one reference; null when the renderer
// refuses it.
rend::Geometry* CreateLaserBeamGeometry();

class BeamManager {
public:
    // Makes the program's manager over the storage's shared resources (which
    // must outlive it): the three materials, the laser geometry, empty lists,
    // counters 0. False (one ERROR) when it exists already or the heap
    // refuses it; a manager without materials or geometry draws nothing of
    // the kinds that lack them.
    static bool Init(ParticleRenderShared& shared);
    // Releases the scene items of this frame's fired beams, the geometry, the
    // instances and the materials, and deletes the manager. Slots users still
    // hold keep their scene items (their users release them).
    static void Shutdown();
    // The manager; null before Init and after Shutdown.
    static BeamManager* Get();

    BeamManager(const BeamManager&) = delete;
    BeamManager& operator=(const BeamManager&) = delete;

    // A laser beam for an environment beam: kind 0, a new scene item, frame
    // stamp 0, intensity 1. -1 when all 1024 slots are in use.
    int32_t CreateBeam();
    // A flat beam (kind 2 with alt, else 1) on a scene item of sceneKind (0 a
    // new item, 1 to 3 the scene's fixed items); frame stamp 0, intensity 1.
    int32_t CreateBeamOfKind(bool alt, uint8_t sceneKind);
    // A slot off the free stack (keeping its previous user's values), else
    // the next never-used slot zeroed; -1 when none is left.
    int32_t AllocSlot();
    // Releases the slot's scene item and frees the slot. -1, ids outside the
    // slots, free slots and fired beams (the manager's) are ignored.
    void ReleaseBeam(int32_t id);
    // Stores the ends and the width and gives the scene item the box around
    // both ends widened by width (reference point: start). Ignored as
    // ReleaseBeam.
    void UpdateBeam(const Vec3& start, const Vec3& end, float width, int32_t id);
    // A kind 2 beam for this frame only (width 1, colour 0x50505050, stamped
    // with the frame counter) on the fixed scene item of view set 0; its id,
    // or -1 while g_drawBeams is 0, when 128 beams were fired this frame or
    // no slot is left. The manager frees it after the next Draw.
    int32_t FireBeam(const Vec3& start, const Vec3& end);
    // Draws this frame's beams (see above), frees the fired ones and advances
    // the frame counter. Nothing at all while g_drawBeams is 0 or no slot is
    // in use.
    void Draw();

    // The slot of an id in use; null for -1, ids outside the slots and free
    // slots.
    BeamSlot* GetBeam(int32_t id);
    uint32_t GetFrameCounter() const { return m_frameCounter; }
    uint32_t GetSlotsInUse() const { return m_highWater - m_freeCount; }
    uint32_t GetFiredCount() const { return m_firedCount; }
    uint32_t GetInstanceCount(uint32_t kind) const { return kind < kBeamKinds ? m_instanceCounts[kind] : 0; }
    rend::MaterialInstance* GetInstance(uint32_t kind, uint32_t i) const {
        return kind < kBeamKinds && i < m_instanceCounts[kind] ? m_instances[kind][i] : nullptr;
    }
    rend::Geometry* GetLaserGeometry() const { return m_laserGeometry; }

private:
    explicit BeamManager(ParticleRenderShared& shared);
    ~BeamManager();
    void Build();
    void Release();
    enum SlotOwner : uint8_t { kSlotFree = 0, kSlotUser = 1, kSlotFired = 2 };
    bool InUse(int32_t id) const {
        return id >= 0 && uint32_t(id) < m_highWater && m_owners[id] != kSlotFree;
    }
    // Releases the slot's scene item and pushes it on the free stack.
    void FreeSlot(uint32_t id);
    bool EnsureInstances(uint32_t kind, uint32_t count);

    ParticleRenderShared* m_shared;
    rend::Material* m_materials[kBeamKinds] = {};                          // one reference each
    rend::MaterialInstance* m_instances[kBeamKinds][kMaxBeamBatches] = {}; // one reference each
    uint32_t m_instanceCounts[kBeamKinds] = {};
    rend::Geometry* m_laserGeometry = nullptr; // one reference held
    uint32_t m_frameCounter = 0;
    uint32_t m_highWater = 0; // slots ever handed out
    BeamSlot m_slots[kMaxBeams];
    uint8_t m_owners[kMaxBeams] = {}; // SlotOwner: fired beams are the manager's
    uint16_t m_freeStack[kMaxBeams] = {};
    uint32_t m_freeCount = 0;
    uint16_t m_fired[kMaxFiredBeams] = {};
    uint32_t m_firedCount = 0;
};

} // namespace kyv
