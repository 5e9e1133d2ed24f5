#pragma once
// The decal system: where built decals are kept until they expire or the
// level goes. Every stored decal is a run of packed XNpApBpTTn vertices in a
// vertex block; blocks belong to decal lists (one per look: the kind's
// material index, the surface texture and shading for alpha-blended kinds,
// and permanence), and beside each block a chain of owner masks says which
// of its decals lie on which scene leaf (owner record). Blocks, mask records,
// chain cells and material instances are recycled, never freed, while the
// system lives.
//
// One object from start-up to shutdown: Init, then Clear at every level
// unload or reload, Shutdown at exit (before the render system goes).
//
// Handles: bits 0-7 the list index, bits 8-15 the slot in the block, bits
// 16-31 the block id. Block ids start at 1, so 0 never names a stored decal
// and means "nothing stored" to every caller.
//
// Limits (StoreDecal refuses, answering 0, with one WARNING a decal frame):
// 256 lists, 1280 owner mask records in use, 1280 chain cells, the 4096
// geometries of the render system (each block holds one). A decal keeps at
// most its first 3072 vertices (one block). A block holds 256 decals.
//
// The frame (Render, once per recorded frame): queued placement jobs run,
// per-frame decals are rebuilt into one shared geometry, old timed decals
// expire (35 s of game time), and the decals of the leaves drawn this frame
// are submitted with their leaves' lights and projectors. Requests live in 64
// slots handed out once each per frame; jobs (32), per-frame requests (128)
// and per-frame lists (31) are bounded too, and what does not fit is dropped.
//
// Sources: DecalsSystem.cpp (storage), DecalPlacement.cpp (placement, jobs,
// the vertex painter), DecalRender.cpp (the frame), DecalRequests.cpp (the
// request slots and the scene's decal requests).
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Math.h"
#include "scene/DecalClip.h"
#include "scene/DecalDescriptions.h"
#include "render/Geometry.h"

namespace kyv {

struct LeafSurface;
struct LightList;
struct ProjectorSet;
namespace rend {
struct Material;
struct MaterialInstance;
struct TexMap;
struct Texture;
} // namespace rend

constexpr uint32_t kDecalTempVertices = 5120;  // the temporary buffer
constexpr uint32_t kDecalBlockVertices = 3072; // one block's geometry
constexpr uint32_t kDecalBlockSlots = 256;     // decals of one block
constexpr uint32_t kDecalGroupSlots = 32;      // decals of one expiry group
constexpr uint32_t kDecalGroups = kDecalBlockSlots / kDecalGroupSlots;
constexpr uint32_t kDecalMaskRecords = 1280;
constexpr uint32_t kDecalCells = 1280;
constexpr uint32_t kDecalMaxLists = 256; // list indexes are bytes
constexpr uint32_t kDecalInitialBlocks = 16;
constexpr uint32_t kDecalFrameVertices = 10240; // the per-frame geometry
constexpr uint32_t kDecalMaxProjectors = 3;
constexpr float kDecalNoStamp = 3.4028235e38f; // a group stamp nothing has set
constexpr char kDecalPatternName[] = "Decals";
constexpr float kDecalLifetime = 35.0f;         // seconds of game time a timed decal lives
// The shaders compare a timed decal's stamp with the game time modulo 1024
// s: a group of 32 still filling this long after its first decal is closed
// (its remaining slots left empty), so that it expires before an old decal's
// age can wrap round to look new.
constexpr float kDecalGroupCloseAge = 960.0f;
constexpr uint32_t kDecalMaxJobs = 32;          // placement jobs a frame
constexpr uint32_t kDecalRequestSlots = 64;     // requests a frame
constexpr uint32_t kDecalMaxFrameRequests = 128; // per-frame (request, surface) pairs a frame
constexpr uint32_t kDecalMaxFrameLists = 31;    // lists drawing per-frame decals a frame
constexpr uint32_t kDecalMaxLightSets = 8;      // per block and frame
constexpr uint32_t kDecalMaxDrawGroups = 16;    // per block, pass and frame
constexpr uint32_t kDecalMaxProjectorSets = 4;  // per block and frame
constexpr uint32_t kDecalMaxRuns = 128;         // runs of a 256-bit mask
constexpr uint32_t kDecalMaxRecordHandles = 9;  // handles one placed decal may lay
// Pins bits of a list's material.
constexpr uint32_t kDecalBlendPinShift = 12;    // bits 12-15: blend code
constexpr uint32_t kDecalMaterialPinShift = 16; // bits 16-19: material type

// Cells: doubly linked chains by index, -1 ends a chain.
struct DecalMask;
struct DecalCell {
    DecalMask* m_mask = nullptr;
    int32_t m_prev = -1;
    int32_t m_next = -1;
};

class DecalCellPool {
public:
    // A cell with prev and next -1: the first free one, else the next above
    // the high-water mark. -1, nothing changed, when all kDecalCells are in
    // use.
    int32_t Alloc();
    // Unlinks c from its chain (its neighbours are joined) and frees it.
    // Nothing for an index outside the handed-out cells.
    void Free(int32_t c);
    // Puts a into the chain of b, right before b (b -1: a starts a chain of
    // its own). a leaves any chain it was in. Nothing for a bad a; a bad b
    // counts as -1.
    void Link(int32_t a, int32_t b);
    // Frees c and every cell after it along next.
    void FreeChain(int32_t c);
    // Forgets every cell (the high-water mark back to 0).
    void Reset();

    bool Valid(int32_t c) const { return c >= 0 && uint32_t(c) < m_highWater; }
    DecalCell& At(int32_t c) { return m_cells[Valid(c) ? c : 0]; }
    const DecalCell& At(int32_t c) const { return m_cells[Valid(c) ? c : 0]; }
    uint32_t InUse() const { return m_inUse; }
    uint32_t HighWater() const { return m_highWater; }
    int32_t FreeHead() const { return m_freeHead; }
    // True when Alloc would answer a cell.
    bool CanAlloc() const { return m_freeHead >= 0 || m_highWater < kDecalCells; }

private:
    void Unlink(int32_t c);

    DecalCell m_cells[kDecalCells];
    uint32_t m_highWater = 0;
    int32_t m_freeHead = -1;
    uint32_t m_inUse = 0;
};

// The decals of one block that lie on one owner's leaf: bit i of word w is
// slot 32w + i.
struct DecalMask {
    uint32_t m_owner = 0;
    uint32_t m_bits[kDecalGroups] = {};
};
static_assert(sizeof(DecalMask) == 36);

// One scene leaf that has taken part in decal placement.
struct DecalOwner {
    uint32_t m_visibleFrame = 0; // decal frame of the leaf's last draw
    uint32_t m_nearMask = 0;     // view bits within the fall-off distance that frame
    const LightList* m_lights = nullptr;
    uint32_t m_projectorCount = 0; // at most kDecalMaxProjectors
    rend::Texture* m_projectorTextures[kDecalMaxProjectors] = {};
    Matrix4 m_projectorMatrices[kDecalMaxProjectors] = {Matrix4::Zero(), Matrix4::Zero(), Matrix4::Zero()};
    float m_projectorColors[kDecalMaxProjectors][4] = {};
    uint32_t m_projectorKey = 0; // non-zero when the leaf has projectors
    uint32_t m_projectorFrame = 0;
};

// The look of a list: surface texture map (or none), shading code, the
// kind's material index, permanence.
struct DecalListKey {
    const rend::TexMap* m_texMap = nullptr;
    uint8_t m_shading = 0;
    uint8_t m_materialIndex = 0;
    uint8_t m_permanent = 0;
    uint8_t m_spare = 0;
};

struct DecalSpan {
    uint16_t m_first = 0; // first vertex in the block
    uint16_t m_count = 0;
};

struct DecalBlock {
    rend::Geometry* m_geometry = nullptr;         // one count held for the block's life
    rend::MaterialInstance* m_instance = nullptr; // one count while in a list
    uint16_t m_id = 0;
    uint16_t m_decalCount = 0;
    DecalSpan m_decals[kDecalBlockSlots]{};
    float m_stamps[kDecalGroups] = {};
    float m_groupStart = kDecalNoStamp; // game time of the current group's first timed decal
    int32_t m_firstMaskCell = -1;
    DecalBlock* m_next = nullptr;
};

// A queued placement: the request laid (timed) on each of the leaf's surfaces
// when the frame runs its jobs.
struct DecalJob {
    uint32_t m_owner = 0;
    const DecalRequest* m_request = nullptr;
    const LeafSurface* m_surfaces = nullptr;
    uint32_t m_surfaceCount = 0;
};

// One per-frame decal to build this frame: a request on one surface.
struct DecalFrameRequest {
    const DecalRequest* m_request = nullptr;
    const LeafSurface* m_surface = nullptr;
};

// A list's per-frame decals in the per-frame geometry.
struct DecalFrameRange {
    rend::MaterialInstance* m_instance = nullptr; // one count held until Clear
    uint16_t m_first = 0;
    uint16_t m_count = 0;
};

// Consecutive decal slots of one block drawn with one call.
struct DecalRun {
    uint16_t m_first = 0;
    uint16_t m_count = 0;
};

// What the statistics overlay shows of the last frame.
struct DecalFrameStats {
    uint32_t m_drawn = 0;     // stored decals submitted last frame
    uint32_t m_drawCalls = 0; // submissions of stored decals last frame
    uint8_t m_maxJobs = 0;    // most placement jobs run in one frame
    uint32_t m_maxFrameRequests = 0; // most per-frame requests queued in one frame
};

struct DecalList {
    DecalBlock* m_first = nullptr;
    DecalBlock* m_last = nullptr;
    rend::Material* m_material = nullptr; // one count held
};

class DecalsSystem {
public:
    DecalsSystem() = default;
    // Frees the block records only: call Shutdown before the render system
    // goes, which releases their geometries, instances and materials.
    ~DecalsSystem();
    DecalsSystem(const DecalsSystem&) = delete;
    DecalsSystem& operator=(const DecalsSystem&) = delete;

    // Empty tables, the temporary buffer and its writer, the per-frame
    // geometry, 16 free blocks (ids 1 to 16), the kinds of descriptionFile.
    // Missing geometries (no render system, or its geometries used up) are
    // left out: blocks that cannot get one are not made, and StoreDecal
    // refuses while no block can be had. A second Init shuts down first, so
    // it belongs where no level is loaded (leaves and skid marks would keep
    // owner indices and kinds of the first).
    void Init(const char* descriptionFile = kDecalDescriptionFile);
    // Clear, then releases every block, geometry, texture and table.
    void Shutdown();
    // Removes every stored decal, list and owner; blocks go to the free
    // chain, mask records to the spare chain. Kinds, blocks, the per-frame
    // geometry and the statistics stay.
    void Clear();

    // Forwarded to the kind table; null for unknown names.
    const DecalDescription* FindDescription(const char* name) const {
        return m_descriptions.FindDescription(name);
    }
    const DecalDescriptions& Descriptions() const { return m_descriptions; }

    // Appends a zeroed owner record with the leaf's light list and answers
    // its index.
    uint32_t AddOwner(const LightList* lights);
    // The index of the list of that look, made (with its material) when
    // missing. -1, nothing made, for a null description, when 256 lists
    // exist already, or without a material manager or material.
    int32_t FindOrCreateList(const DecalDescription* description, const LeafSurface* surface, bool permanent);

    // Files the first n vertices of the temporary buffer (at most 3072 of
    // them, and no more than the buffer holds) as one decal of the request's
    // kind on owner's leaf. The handle, or 0 with nothing stored for n 0, a
    // request without a description, an owner index past the owner table,
    // and (one WARNING a decal frame) when no list, block, mask record, cell
    // or geometry lock can be had.
    uint32_t StoreDecal(const DecalRequest& request, uint32_t n, uint32_t owner, const LeafSurface* surface,
                        bool permanent);

    // Block recycling: AllocBlock answers a reset block (null when a new one
    // cannot get its geometry); FreeBlock moves a block's mask records to the
    // spare chain (their cells with them), drops its instance and pushes it
    // on the free chain. The block must no longer be in a list.
    DecalBlock* AllocBlock();
    void FreeBlock(DecalBlock* block);
    // A zeroed mask record: a spare one first, else the next unused one.
    // Null when all kDecalMaskRecords are in use.
    DecalMask* AllocMask();

    // Set bits of every mask record of every listed block; blocks listed
    // plus free.
    uint32_t CountDecalLinks() const;
    uint32_t CountBlocks() const;

    // The temporary buffer placement builds into (copy the writer, build,
    // then StoreDecal with its count).
    const rend::GeometryWriter& TempWriter() const { return m_tempWriter; }
    const uint8_t* TempVertices() const { return m_temp.get(); }

    // Render's last step; tests call it to stand for a frame.
    void AdvanceFrame() { ++m_frame; }
    uint32_t GetFrame() const { return m_frame; }

    // ---- placement (DecalPlacement.cpp) ----
    // Builds the request on one surface (a mesh surface or a landscape sector)
    // into the temporary buffer and stores it. The handle, or 0 when the
    // kind is violent and lowViolence is on, nothing was built, or storing
    // refused.
    uint32_t PlaceOnSurface(uint32_t owner, const DecalRequest& request, const LeafSurface& surface,
                            bool permanent);
    // The decal's own rectangle cut to box {min x, y, z, max x, y, z}, laid
    // permanently. The handle or 0, as PlaceOnSurface.
    uint32_t PlaceInBox(uint32_t owner, const DecalRequest& request, const float* box);
    // Queues a timed placement on the surfaces; a 33rd job in a frame is
    // dropped. The request must stay unchanged until the jobs have run.
    void QueuePlacement(uint32_t owner, const DecalRequest& request, const LeafSurface* surfaces,
                        uint32_t surfaceCount);
    // Runs the queued jobs in order (timed decals on every surface of each
    // job), raises the most-jobs statistic and empties the queue.
    void RunPlacementJobs();
    uint32_t GetJobCount() const { return m_jobCount; }
    // Adds intensity within radius of centre to byte `byteOffset` of the
    // 4-byte elements of source, written to dest, for every corner of the
    // surface's triangles in reach (see DecalPlacement.cpp). Corners whose
    // vertex or paint index is at or past vertexCount / elementCount are
    // skipped.
    static void PaintVertices(const LeafSurface& surface, uint32_t vertexCount, const Vec3& centre, float radius,
                              float intensity, const uint8_t* source, uint8_t* dest, uint32_t elementCount,
                              uint32_t byteOffset);

    // ---- requests (DecalRequests.cpp) ----
    // The next request slot of this frame: slots 0 to 63 once each, then
    // null (the request is dropped) until Render starts the next frame.
    DecalRequest* TakeRequestSlot();
    uint32_t GetRequestSlotsTaken() const { return m_requestIndex; }
    const DecalRequest& GetRequestSlot(uint32_t i) const { return m_requests[i < kDecalRequestSlots ? i : 0]; }

    // ---- the frame (DecalRender.cpp) ----
    // The whole decal frame; nothing at all while g_drawDecals is 0.
    void Render();
    // Queues the request on each of the n surfaces as a per-frame decal, as
    // many as fit in the frame's 128 entries.
    void QueueFrameDecal(uint32_t n, const LeafSurface* surfaces, const DecalRequest& request);
    // Builds the queued per-frame decals into the per-frame geometry and
    // empties the queue.
    void BuildFrameDecals();
    // Runs of set bits of a 256-bit mask, ascending, neighbours joined (runs
    // crossing words are one). Their number; out holds kDecalMaxRuns.
    static uint32_t MaskToRuns(const uint32_t bits[kDecalGroups], DecalRun* out);
    // A drawn leaf tells its owner record the frame and its near view bits;
    // a lit leaf its projector set (copied) and key. Nothing for an owner
    // index past the table.
    void MarkOwnerDrawn(int32_t owner, uint32_t nearMask);
    void SetOwnerProjectors(int32_t owner, const ProjectorSet& set, uint32_t key);
    const DecalFrameStats& GetFrameStats() const { return m_stats; }
    uint32_t GetFrameRequestCount() const { return m_frameRequestCount; }
    uint32_t GetFrameListCount() const { return m_frameListCount; }
    const uint8_t* GetFrameLists() const { return m_frameLists; }
    const DecalFrameRange* GetFrameRange(size_t list) const {
        return list < m_frameRanges.size() ? &m_frameRanges[list] : nullptr;
    }

    // Read access for rendering and tests.
    size_t GetListCount() const { return m_lists.size(); }
    const DecalList& GetList(size_t i) const { return m_lists[i]; }
    const DecalListKey& GetListKey(size_t i) const { return m_keys[i]; }
    size_t GetOwnerCount() const { return m_owners.size(); }
    DecalOwner& GetOwner(size_t i) { return m_owners[i]; }
    const DecalBlock* GetFreeBlocks() const { return m_freeBlocks; }
    const DecalCellPool& Cells() const { return m_cells; }
    int32_t SpareMaskChain() const { return m_spareMasks; }
    uint32_t MasksHandedOut() const { return m_masksHandedOut; }
    rend::Geometry* GetFrameGeometry() const { return m_frameGeometry; }
    uint32_t StoredDecals() const { return m_storedDecals; }
    float AverageVertices() const { return m_averageVertices; }

private:
    void SetupListMaterial(rend::Material* material, const rend::Texture* surfaceTexture,
                           const DecalDescription& description, uint32_t shading);
    // The mask record of owner in block, or null.
    DecalMask* FindMask(const DecalBlock& block, uint32_t owner) const;
    // "DecalsSystem: decal not stored, <why>: <value>" (WARNING), once a
    // decal frame.
    void WarnRefused(const char* why, uint64_t value);
    // Empties the jobs, the per-frame requests and lists and the request
    // ring, and releases the per-frame ranges (Clear).
    void ClearFrameData();
    void ResetBlock(DecalBlock& block);
    // Closes the block's current group of timed decals when it has been
    // filling for kDecalGroupCloseAge: its free slots are skipped and its
    // stamp set to its newest decal's time. Nothing for null.
    void CloseOldGroup(DecalBlock* block) const;

    // ---- the frame's private steps (DecalRender.cpp) ----
    void ReleaseFrameRanges();
    // Add private members of DecalRender.cpp here.
    // Expiry of one listed block at game time expiry + 35 s: true when its
    // newest timed decal has expired (the caller unlists and frees it);
    // otherwise the expired groups' bits are cleared, emptied mask records
    // go to the spare chain and those group stamps are reset.
    bool ExpireBlock(DecalBlock& block, float expiry);
    // Pass 1: the block's decals on leaves drawn this frame, grouped by near
    // mask and light set, with the sets' light rows. True when anything of
    // the block was drawn.
    bool DrawBlockLights(DecalBlock& block, uint32_t viewSets);
    // Pass 2: the same decals again where their leaves have projectors this
    // frame. drawn: pass 1 drew the block (stale projector slots are then
    // cleared when nothing is projected).
    void DrawBlockProjectors(DecalBlock& block, uint32_t viewSets, bool drawn);
    // The runs of bits, each submitted once per view bit of viewMask below
    // 6 x viewSets; counts the draw calls (and the decals when asked).
    void SubmitGroup(const DecalBlock& block, const uint32_t bits[kDecalGroups], uint32_t viewMask,
                     uint32_t pinValue, uint32_t pinMask, uint32_t tag, uint32_t viewSets, bool countDecals);
    // The per-frame lists by material index, in every view set and wrap copy.
    void DrawFrameDecals(uint32_t viewSets);
    // The per-frame range of a list, its instance made on first use; null
    // for a list past the table or when no instance can be had.
    DecalFrameRange* TakeFrameRange(uint32_t list);

    DecalDescriptions m_descriptions;
    DecalBlock* m_freeBlocks = nullptr;
    uint16_t m_nextBlockId = 1;
    std::vector<DecalListKey> m_keys;
    std::vector<DecalList> m_lists;
    std::vector<DecalOwner> m_owners;
    DecalMask m_masks[kDecalMaskRecords]{};
    uint32_t m_masksHandedOut = 0;
    DecalCellPool m_cells;
    int32_t m_spareMasks = -1;
    std::unique_ptr<uint8_t[]> m_temp;
    rend::GeometryWriter m_tempWriter;
    rend::Geometry* m_frameGeometry = nullptr;
    uint32_t m_storedDecals = 0;
    float m_averageVertices = 0.0f;
    uint32_t m_frame = 1;
    uint32_t m_warnedFrame = 0;
    bool m_initialised = false;

    // Placement jobs.
    DecalJob m_jobs[kDecalMaxJobs]{};
    uint32_t m_jobCount = 0;
    // Request slots.
    DecalRequest m_requests[kDecalRequestSlots]{};
    uint32_t m_requestIndex = 0;
    // The frame.
    DecalFrameRequest m_frameRequests[kDecalMaxFrameRequests]{};
    uint32_t m_frameRequestCount = 0;
    std::vector<DecalFrameRange> m_frameRanges; // one per list
    uint8_t m_frameLists[kDecalMaxFrameLists] = {};
    uint32_t m_frameListCount = 0;
    DecalFrameStats m_stats;
};

// The process's decal system: null until the game creates it at start-up
// and after it is destroyed. The scene's decal calls do nothing without it.
DecalsSystem* GetDecalsSystem();
void SetDecalsSystem(DecalsSystem* system);

} // namespace kyv
