#pragma once
// The scene world: the static world of the loaded level and what moves in it.
//
// - Zones (at most 8) from the level's zone files, each a quad tree of
//   nodes whose leaves carry surfaces, lights, items and decals. Hull zones
//   are bounded by convex planes, open zones by their box only. Zone slots
//   0 .. count-1 follow the zone index order; a zone mask has bit s for
//   slot s. Every leaf has a scene-wide u16 leaf number.
// - Portals join zones; occluders (same record) hide what lies behind them.
// - Scene items (u16 handles): 0 none, 1..3 always visible in view set 0,
//   1 and both, 4 never visible, live items from 5.
// - Dynamic lights: a 32-slot table; leaves and items keep lists of up to
//   four slots (LightList, SceneServices.h).
// - Visibility: every frame UpdateVisibility marks nodes and items with a
//   view mask (bit 6*v + c: view set v, wrap copy c; bits 26..31 the dynamic
//   cube map's faces) stamped with the visibility frame; a mask whose stamp
//   is not the current frame counts as empty, so nothing is ever cleared.
// - World wrap: the level repeats every bounds width along X and depth
//   along Z; crossing the X seam also shifts the height by the wrap step.
// - Frame memory: short-lived bytes for the recorded frame, 16 KB blocks
//   reset at the start of every recorded frame; the lit-array pool of light
//   constant records (InstanceLightBlock).
//
// One scene per process (GetScene()). Everything but SetupPass (the render
// worker, see SceneRender.cpp) runs on the main thread;
// the queries share one leaf scratch array and one node queue, so they are
// not re-entrant: use or copy a result before the next query.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/Camera.h"
#include "core/FixedString.h"
#include "core/Math.h"
#include "render/SceneServices.h"
#include "render/Frustum.h"

namespace kyv {

class ChunkFile;
class RenderModel;
class ModelInstance;
class GrassSystem;
struct DecalRequest;
struct PlacedDecalRecord;
namespace rend {
struct MaterialInstance;
struct Texture;
} // namespace rend

// The scene checksum starts from this value before the zone files' checksum
// blocks are hashed into it. Navigation mesh files store a value derived from
// the checksum and refuse to load when it changed, so this constant is part
// of the data format: the navigation mesh code uses the same one.
constexpr uint32_t kSceneChecksumStart = 0x5C3E7A11u;

constexpr uint32_t kSceneMaxZones = 8;
constexpr uint32_t kSceneZoneIndexLimit = 1024; // zone indices are below this
constexpr uint32_t kSceneMaxLights = 32;
constexpr uint8_t kNoLight = 255;
constexpr uint16_t kNoLink = 0xFFFF;
constexpr uint32_t kFirstLiveItem = 5;
constexpr uint32_t kCubeFaceBit = 26; // bits 26..31: +X, -X, +Y, -Y, +Z, -Z
constexpr uint32_t kAllCubeFaces = 0x3F;
// A cube-map centre that moves farther than this between two frames has all
// six faces drawn again (SetCubemapCentre).
constexpr float kCubemapJumpDistance = 16.0f;
constexpr uint32_t kFrameMemoryBlockBytes = 16384;
// Every frame-memory request is rounded up to this many bytes.
constexpr uint32_t kFrameMemoryAlignment = 16;
constexpr uint32_t kMaxPortalDepth = 40;
// Calls of TraversePortals one TraverseFromZone may make, those refused at
// the depth limit included. Depth alone does not bound the work: a zone with
// several portals back into a cycle branches at every level, so 40 levels
// could mean 2^40 calls.
constexpr uint32_t kMaxPortalSteps = 1u << 14;

// Reserved item handles.
enum SceneItemHandle : uint16_t {
    ITEM_NONE = 0,
    ITEM_VIEW0 = 1,
    ITEM_VIEW1 = 2,
    ITEM_BOTH_VIEWS = 3,
    ITEM_HIDDEN = 4,
};

// Flags of Scene::UpdateLight.
enum LightUpdateFlags : uint32_t {
    LIGHT_POSITION = 0x1,
    LIGHT_FALLOFF = 0x2,
    LIGHT_RADIUS = 0x4,
    LIGHT_COLOR = 0x8,
    LIGHT_COLOR2 = 0x10,
    LIGHT_INTENSITY = 0x20,
};

// A set of the zone indices 0..1023 with prefix counts: Rank(i) is the number
// of set indices below i (exact while at most 255 are set).
class RankedBitSet {
public:
    void Clear();
    // Indices of 1024 or more are ignored.
    void Set(uint32_t index);
    bool Test(uint32_t index) const;
    uint32_t Rank(uint32_t index) const;

private:
    uint8_t m_prefix[33] = {};
    uint32_t m_words[32] = {};
};

class SceneZone;
class Landscape;
class LandscapeSector;

// A projector set handed to a leaf: `count` projectors, each with its
// texture, its 4 x float4 matrix and its float4 colour.
struct ProjectorSet {
    uint32_t m_count = 0;
    rend::Texture** m_textures = nullptr;
    const float (*m_matrices)[4] = nullptr; // 4 rows per projector
    const float (*m_colors)[4] = nullptr;
};

// One projector of the current frame (Scene::AddProjector): a texture
// thrown along a perspective frustum. `projection` (rows 0-2) and `scales`
// (row 3) form the matrix the materials read.
struct SceneProjector {
    float m_tanHalfFov = 0.0f;
    float m_aspect = 1.0f;
    float m_near = 0.0f, m_far = 0.0f;
    rend::Texture* m_texture = nullptr; // not referenced: the caller keeps it for the frame
    BoundingBox m_box{};                // the eight frustum corners
    Vec3 m_nearCentre;
    Vec3 m_nearCorners[4]; // relative to m_nearCentre
    rend::Frustum m_frustum{};
    float m_projection[3][4] = {};
    float m_scales[4] = {};
    uint32_t m_colour = 0; // 0xAARRGGBB
    bool m_usable = false; // finite, 0 < fov < pi, aspect > 0, 0 <= near < far
};

// The zone irradiance volume (the zone's record of the .ird file).
struct IrradianceHeader {
    float m_unused[3] = {};
    float m_invCellSize[3] = {};
    float m_origin[3] = {};
    uint32_t m_size[3] = {}; // nx, ny, nz cells
    uint32_t m_sampleCount = 0;
};
// 28 floats: red, green, blue as (direction x, y, z, constant), then
// further terms only render objects use.
struct IrradianceSample {
    float m_values[28] = {};
};
struct IrradianceCell {
    uint32_t m_flags = 0;      // low byte type 1..8, mirror and selector bits
    uint16_t m_samples[8] = {}; // corner samples S0..S7
};

// One drawable surface of a leaf: a triangle range of a zone model geometry,
// or (landscape flag 1) the leaf's landscape sector. The decal system reads
// these fields; the arrays point into the zone model, which the zone holds.
struct LeafSurface {
    uint32_t m_vertexLayout = 0;          // vertex format id of the geometry
    const void* m_sector = nullptr;       // landscape surface: its sector
    const uint8_t* m_vertices = nullptr;  // the geometry's vertex array
    const uint16_t* m_triangles = nullptr; // index triples from the first triangle on
    const uint16_t* m_paintIndices = nullptr; // per triangle corner: its painted channel vertex (may be null)
    const Vec3* m_centres = nullptr;      // per-triangle centres from the first triangle on
    uint32_t m_vertexCount = 0;           // vertices of m_vertices (indices are checked against it)
    float m_radius = 0.0f;                // largest centre-to-corner distance
    uint32_t m_triangleCount = 0;
    rend::Texture* m_texture = nullptr;   // one reference held
    uint8_t m_shading = 0;
    uint8_t m_landscape = 0;
};

// A quad-tree node (m_childCount 1..4) or leaf (m_childCount 0).
class SceneNode {
public:
    bool IsLeaf() const { return m_childCount == 0; }

    // The node walks: breadth first through the scene's node queue, from
    // start. Leaves that pass go to out (in visit order); home receives the
    // walk's home node (may be null). LeavesNearBox tests the cell boxes;
    // LeavesInBox the geometry box (and a leaf's drawable box);
    // LeavesInSphere the sphere against the geometry box (and a leaf's
    // drawable box). Touching boxes overlap.
    static uint16_t LeavesNearBox(SceneNode* start, const BoundingBox& box, SceneNode** out, SceneNode** home);
    static uint16_t LeavesInBox(SceneNode* start, const BoundingBox& box, SceneNode** out, SceneNode** home);
    static uint16_t LeavesInSphere(SceneNode* start, const Vec3& centre, float radius, SceneNode** out,
                                   SceneNode** home);
    // 1 for a node not seen with the mask this visibility frame, 0 for a
    // seen leaf, 1 + the children's sum for a seen inner node.
    static uint32_t CountVisibleNodes(const SceneNode* node, uint32_t mask);
    // 0 not seen, 1 a seen leaf, the children's sum for a seen inner node.
    static uint32_t CountVisibleLeaves(const SceneNode* node, uint32_t mask);
    // m_decalOwner := -1 in the node and every node below it.
    static void ResetDecalOwners(SceneNode* node);
    // Releases a leaf's material instances and arrays.
    void Release();

    // ---- drawing (SceneDraw.cpp; main thread while a frame is recorded) ----
    // Submits the marked leaves below this node to the render queue.
    void Draw();
    // Fills the leaf's light block from its light list (taking or returning
    // the block) and writes the light count into its instances' pins.
    void UpdateLightBlock();
    // Hands a projector set to the leaf (pins bits 29-30, the projector
    // parameters of its own instances; the sector's instances that follow
    // them get theirs from Scene::SetSectorProjectors).
    void SetProjectors(const ProjectorSet& set, uint32_t key);

    // ---- decals (DecalPlacement.cpp; main thread) ----
    // Both make the leaf a decal owner on first use. QueueDecalPlacement
    // queues a timed placement of the request on the leaf's surfaces (the
    // request must stay unchanged until the frame runs it; nothing without
    // a decal system or past 32 jobs). PlaceDecal lays the request now,
    // permanently: inBox lays the rectangle cut to the leaf's cell box,
    // lastSurface only the landscape surface of a leaf with a sector. It
    // writes at most room non-zero handles to out and answers their number.
    void QueueDecalPlacement(const DecalRequest& request);
    uint32_t PlaceDecal(const DecalRequest& request, bool inBox, bool lastSurface, uint32_t* out, uint32_t room);

    SceneZone* m_zone = nullptr;
    SceneNode* m_parent = nullptr;
    BoundingBox m_box{};     // geometry box: culling, lights, decals
    BoundingBox m_cellBox{}; // cell box: item placement and queries
    uint32_t m_viewMask = 0;
    uint32_t m_viewFrame = 0;
    SceneNode* m_children[4] = {};
    BoundingBox m_drawBox{}; // leaf: drawable box, grown to the sector's box
    uint32_t m_childCount = 0;
    uint16_t m_firstLeaf = 0; // inner node: smallest leaf number below it
    uint16_t m_lastLeaf = 0;  // inner node: largest leaf number below it
    uint16_t m_leafNumber = 0; // leaf
    // Leaf: material references (low 16 bits of block G) and one material
    // instance per reference, then the sector's instances.
    uint16_t* m_materialIndices = nullptr;
    rend::MaterialInstance** m_materials = nullptr;
    uint16_t m_materialRefCount = 0;
    uint16_t m_materialCount = 0;
    const void* m_sector = nullptr; // leaf: landscape sector, null without
    LightList m_lights;
    InstanceLightBlock* m_lightBlock = nullptr;
    LeafSurface* m_surfaces = nullptr;
    uint32_t m_surfaceCount = 0;
    int32_t m_decalOwner = -1;
    uint16_t m_firstItem = kNoLink;
    uint32_t m_drawValue = 0;
    uint32_t m_drawMask = 0;
    uint32_t m_drawFrame = 0xFFFFFFFFu;
};

// One zone: a quad tree over part of a zone file's render model.
class SceneZone {
public:
    SceneZone() = default;
    ~SceneZone() { Destroy(); }
    SceneZone(const SceneZone&) = delete;
    SceneZone& operator=(const SceneZone&) = delete;

    // Builds the zone from chunk `chunk` of file (a zone chunk); fileName
    // names the file in messages; model is the zone file's render model
    // (may be null: no geometry, no materials). leafNumber is the next
    // scene-wide leaf number and comes back advanced by the zone's leaves.
    // False (ERROR line, nothing kept) when the chunk does not add up.
    bool Load(const ChunkFile& file, uint32_t chunk, const char* fileName, RenderModel* model,
              uint16_t& leafNumber);
    // Frees everything and drops every reference; the zone is then empty.
    void Destroy();

    // ---- irradiance (SceneIrradiance.cpp) ----
    // Takes the record at data (after its zone index): the header, the
    // samples and the cells. Returns the record's size in bytes, or 0 (the
    // zone keeps no samples) when it does not fit in size.
    uint32_t LoadIrradiance(const uint8_t* data, size_t size);
    // The baked sample at point; false outside the grid or for a cell that
    // cannot be sampled. A zone without samples gives the default sample.
    bool SampleIrradiance(const Vec3& point, IrradianceSample& out) const;
    // False when the box misses m_bounds; else true when a corner of the box
    // lies inside every plane (a zone without planes: true).
    bool TouchesBox(const BoundingBox& box) const;
    // Marks the subtree of node seen through frustum with mask (the
    // frustum's plane mask is restored on return); eye is the traversal's
    // eye for the items' view distance test.
    static void MarkVisible(SceneNode* node, rend::Frustum& frustum, uint32_t mask, const Vec3& eye);
    bool HasPlanes() const { return !m_planes.empty(); }

    IrradianceHeader m_irradiance;
    std::vector<IrradianceSample> m_samples; // empty: the default sample
    std::vector<IrradianceCell> m_cells;
    std::vector<SceneNode> m_nodes; // inner nodes in record order, then the leaves
    SceneNode* m_root = nullptr;
    BoundingBox m_bounds{};
    std::vector<Plane> m_planes;     // inside when n.p - d >= 0
    std::vector<Vec3> m_hullPoints;
    uint32_t m_index = 0;
    std::vector<LeafSurface> m_surfaces;
    FixedString<32> m_name;
    RenderModel* m_model = nullptr; // one reference held
    uint32_t m_headerWords[4] = {};
};

// A portal (kind byte 0) or occluder (non-zero) between or inside zones.
struct Portal {
    uint32_t m_pointCount = 0;
    uint32_t m_zone = 0;   // zone index; the owning slot after LinkPortals
    uint32_t m_target = 0; // zone index; the target slot after LinkPortals
    uint32_t m_kind = 0;
    rend::Portal m_polygon; // points, count and plane (with the axis masks)
    Vec3 m_centre;
    float m_radius = 0.0f;

    bool IsOccluder() const { return (m_kind & 0xFFu) != 0; }
};

struct ZoneEntry {
    SceneZone* m_zone = nullptr; // owned by the scene
    uint32_t m_index = 0;
    uint32_t m_slot = 0;
    Portal* m_portals = nullptr; // a run of the scene's portals
    uint32_t m_portalCount = 0;
    Portal* m_occluders = nullptr;
    uint32_t m_occluderCount = 0;
};

// A scene item: one drawable thing that moves, comes or goes. What the
// visibility walk reads of every item it reaches (mask, frame, box, view
// distance, released) comes first, within 37 bytes: the walk reaches items
// anywhere in the table, and each cache line it need not fetch counts.
struct SceneItem {
    uint32_t m_viewMask = 0;
    uint32_t m_viewFrame = 0;
    BoundingBox m_box{Vec3{3.4028235e38f, 3.4028235e38f, 3.4028235e38f},
                      Vec3{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f}};
    float m_maxViewDistSq = 3.4028235e38f;
    uint8_t m_released = 0;
    uint8_t m_castsShadow = 0;
    uint16_t m_excludedProjector = 0xFFFF;
    ModelInstance* m_litObject = nullptr; // set by the owner
    LightList* m_lightList = nullptr;     // set by the owner
    uint16_t m_firstLink = kNoLink;
    uint16_t m_linkCount = 0;
    uint32_t m_lightStamp = 0;
    SceneNode* m_home = nullptr;
    // The id of the game entity that owns the item (-1 none); an id, not a
    // pointer: the entities live in a later layer and refer to each other
    // only by id.
    int32_t m_ownerEntity = -1;
};

// Item-to-leaf and leaf-to-item links (u16 indices, kNoLink for none).
struct ItemLeafLink {
    SceneNode* m_leaf = nullptr;
    uint32_t m_leafLink = 0; // index of the matching LeafItemLink
    uint16_t m_prev = kNoLink;
    uint16_t m_next = kNoLink;
};
struct LeafItemLink {
    uint16_t m_item = 0;
    uint16_t m_next = kNoLink;
    uint16_t m_prev = kNoLink;
};

// A growable pool of links with a free chain; at most 65535 links. Take
// answers kNoLink when the pool is full.
template <class T> class LinkPool {
public:
    uint16_t Take();
    void Free(uint16_t index);
    // Every record back on the free chain in index order; storage kept.
    void Reset();
    void Reserve(size_t count) { m_links.reserve(count); }
    void Clear() {
        m_links.clear();
        m_free = kNoLink;
        m_used = 0;
    }
    T& operator[](uint16_t index) { return m_links[index]; }
    const T& operator[](uint16_t index) const { return m_links[index]; }
    uint32_t Used() const { return m_used; }
    size_t Size() const { return m_links.size(); }

private:
    std::vector<T> m_links;
    uint16_t m_free = kNoLink;
    uint32_t m_used = 0;
};

// The screen-space record of one occluder during a traversal level.
struct OccluderRect {
    float rect[4] = {}; // x0, y0, x1, y1
    Vec2 points[16];
    Vec2 edges[16];
    uint8_t edgeClasses[16] = {};
    uint32_t count = 0;
};

// What visibility and shadows produce for drawing; kept twice (the update
// copy written during the game frame, the render copy the passes read).
struct SceneViewData {
    Camera cubeFaceCameras[6];
    // The cube faces drawn this frame, bit f for face f; 0 without a request.
    uint8_t cubeFacesDue = 0;
    Matrix4 shadowMatrix[2];
    float shadowStep[2][2] = {};
    Vec3 shadowEye[2];
    Matrix4 shadowTexMatrix[2];
    float shadowParams[2][4] = {};
    uint8_t shadowActive[2] = {};
    float wrapOffsets[2][6][4] = {}; // per view set and wrap copy: x, y, z, 0
};

class Scene {
public:
    // ---- Level load (SceneLoad.cpp) ----
    // False (nothing loaded) when no scene file is found, and when a stop
    // request (os::IsStopRequested) comes before the next zone file of the
    // .map: one WARNING, and what was read is unloaded.
    bool Load(const char* path);
    bool LoadZoneFile(const char* path);
    // Step 1 of a zone file's load: a new landscape from "<path>.land",
    // registered for r_reloadLandSurfaces; on failure none is kept. False
    // without a landscape.
    bool LoadLandscape(const char* path);
    // Step 1 of a later zone file's load, the scene holding a landscape:
    // one WARNING naming "<path>.land" and the kept landscape's file when
    // the former exists and is another file; it is not read.
    void WarnIgnoredLandscape(const char* path) const;
    // Resets and frees the landscape and takes it off the console's reach.
    void DropLandscape();
    // Step 4 and 5 of a zone file's load over a parsed image: zone chunks,
    // portals, checksum blocks (path names the file in messages; model may
    // be null: zones then have no geometry or materials). False when a
    // ninth zone stopped the file's chunks (the zones accepted before stay).
    bool LoadZoneChunks(const ChunkFile& file, const char* path, RenderModel* model);
    // The end of a load: sorts the zone table, fills the hull and open
    // lists, sizes the scratch arrays, computes the bounds, links the
    // portals, lays decals, loads grass and sets the wrap.
    void FinishLoad();
    // Empties the scene (the decal system, when there is one, is cleared
    // first: its records point into the leaves).
    void Unload();
    void ResetDynamic();
    const char* GetName() const { return m_name.c_str(); }
    // The slot of the hull zone, else the open zone, that holds the point;
    // -1 for none.
    int FindZone(const Vec3& point) const;
    // Baked ambient light at point (wrapped first): (0.5, 0.5, 0.5) outside
    // every zone or its grid (SceneIrradiance.cpp).
    Vec3 GetAmbientAt(const Vec3& point) const;
    // Reads a zone file's .ird companion into the loaded zones; a missing
    // file or another version changes nothing, a file cut short is read up
    // to the cut (WARNING).
    void LoadIrradianceFile(const char* path);
    // The reading step of LoadIrradianceFile over an .ird image in memory
    // (name for messages): version 3, records in order; the first record for
    // a zone index that is not loaded ends the reading quietly, a record
    // longer than the bytes left (or a file cut inside its head or a zone
    // index) with one WARNING naming the file. The records before stay.
    void ReadIrradiance(const uint8_t* data, size_t size, const char* name);
    // Normalised direction from view camera viewSet's position to its target
    // (SceneDraw.cpp).
    Vec3 GetViewDirection(uint32_t viewSet) const;
    // Data names taken from a .map (zone, decals, grass, nav_mesh) must stay
    // below the data root: false (ERROR line) for absolute names, drive
    // letters and ".." parts that climb.
    static bool IsDataRelativeName(const char* name, const char* keyword, const char* mapPath);
    // Why a data name is not below the data root (absolute, a drive, ".."
    // climbing above the start); null when it is.
    static const char* WhyNotDataRelative(const char* name);
    // Lays the placed decals of every decal folder's decals.dat, in folder
    // order; a missing file is skipped, a wrong signature (ERROR) ends the
    // walk. Nothing without a decal system (DecalRequests.cpp).
    void LoadPlacedDecals();
    // Frees any grass system; when the scene has leaves, builds a new one
    // over the leaves of the hull zones, then the open zones (those whose
    // cell boxes meet the bounds), and merges every grass folder's
    // "grass.dat" in order (m_grass stays null without leaves).
    void LoadGrass();

    // ---- Portals and zone reach (ScenePortals.cpp) ----
    bool LoadPortals(const ChunkFile& file, uint32_t chunk);
    void LinkPortals();
    void HullZonesNearBox(const BoundingBox& box, const Vec3& point, uint32_t& mask);
    void OpenZonesNearBox(const BoundingBox& box, uint32_t& mask) const;
    void ZonesNearSphere(const Vec3& centre, float radius, uint32_t& mask);
    void OpenZonesNearSphere(const Vec3& centre, float radius, uint32_t& mask) const;
    void ZonesSeenThroughPortals(const BoundingBox& box, const Vec3& eye, uint32_t& mask, const Vec3* clipPoints,
                                 uint32_t clipCount);
    // The box-against-portal test: not wholly on the owning side and inside
    // the portal's bounding sphere.
    static bool BoxReachesPortal(const BoundingBox& box, const Portal& portal);

    // ---- Leaf queries over all zones (SceneZone.cpp) ----
    uint16_t LeavesNearBox(const BoundingBox& box, SceneNode** out);
    uint16_t LeavesInBox(const BoundingBox& box, SceneNode** out);

    // ---- Decal requests (DecalRequests.cpp; main thread) ----
    // Each takes one of the decal system's request slots (nothing when the
    // frame's 64 are used, without a decal system, or for an unknown kind).
    // QueueDecalAt: a timed decal 2s by 2s, 4s deep, on the leaves under
    // the decal's box. QueueDecal: a per-frame decal with half sizes
    // (a, b, a) and the two alphas, drawn this frame only, on the leaves
    // under its box. (The boxes hold the whole decal, depth and tilt too.)
    void QueueDecalAt(const Vec3& centre, const char* name, const Vec3& normalAxis, const Vec3& tangentAxis,
                      float size);
    void QueueDecal(const char* name, const Vec3& centre, const Vec3& normalAxis, const Vec3& tangentAxis,
                    float halfA, float halfB, float alphaFar, float alphaNear);
    // Lays one placed decal on the leaves under it; writes at most 9 handles
    // to out (room for 9) and answers their number (0 for an unknown kind).
    uint32_t PlaceDecalRecord(const PlacedDecalRecord& record, uint32_t* out);

    // ---- Items (SceneItems.cpp) ----
    uint16_t CreateItem(uint8_t kind, uint8_t hidden);
    void ReleaseItem(uint16_t handle);
    void SetItemBounds(const BoundingBox& box, uint16_t handle, const Vec3& centre);
    bool IsItemVisible(uint16_t handle, uint32_t mask) const;
    // The offset {x, y, z, 0} of the first wrap copy the item was seen in by
    // the view set; entry 0 (zero) when it was not seen there.
    const float* GetItemWrapOffset(uint32_t viewSet, uint16_t handle) const;
    bool IsWithinViewDistance(const Vec3& point, float distance) const;
    // The record of a handle; null past the table.
    SceneItem* GetItem(uint16_t handle);
    const SceneItem* GetItem(uint16_t handle) const;
    // What a model instance of the item draws with this frame.
    SceneItemView GetItemView(uint16_t handle) const;
    // Drops every item's leaf links and every light's home node (the leaves
    // go away); items keep their boxes but lose their lights (no leaf, no
    // light reaches them), lights keep their slots. Called by Unload before
    // the zones are freed.
    void DetachDynamic();

    // ---- Dynamic lights (SceneLights.cpp) ----
    // kNoLight (ERROR line) when all 32 slots are taken.
    uint8_t AddLight(const LightDesc& desc);
    void RemoveLight(uint8_t slot);
    void UpdateLight(uint8_t slot, const LightDesc& desc, uint32_t flags);
    uint16_t LeavesInSphere(const Vec3& centre, float radius, SceneNode** out, SceneNode** home);
    const SceneLight& GetLight(uint8_t slot) const { return m_lights[slot & 31u]; }

    // ---- Visibility (SceneVisibility.cpp) ----
    void UpdateVisibility(Camera* const* cameras, uint32_t count);
    void TraverseFromZone(Camera& camera, int zone, uint32_t mask);
    void TraversePortals(int zone, const float rect[4], const Plane& entryPlane, OccluderRect* store,
                         uint32_t depth);
    void UpdateCubemapVisibility();
    // Asks for the dynamic cube map around centre in this kernel frame. The
    // faces are drawn one a frame in turn (+X, -X, +Y, -Y, +Z, -Z), each
    // around the centre of its own frame; all six in one frame when whole is
    // set (a cube shot), on the first request after a frame without one (a
    // level load, a player who just appeared, g_drawCubemap back on, new
    // render targets) and when the centre moved more than
    // kCubemapJumpDistance since the last drawn face (a teleport).
    void SetCubemapCentre(const Vec3& centre, bool whole = false);
    // The faces this frame's visibility found, bit f for face f (the same
    // as the view data's cubeFacesDue); 0 without a request.
    uint32_t GetCubemapFacesDue() const { return m_viewData.cubeFacesDue; }
    // Marks a record: OR when stamped this frame, else replace; then stamp.
    void Mark(uint32_t& viewMask, uint32_t& viewFrame, uint32_t bits) const {
        viewMask = viewFrame == m_visFrame ? (viewMask | bits) : bits;
        viewFrame = m_visFrame;
    }
    uint32_t GetVisibilityFrame() const { return m_visFrame; }
    Camera& GetFixedCamera() { return m_fixedCamera; }
    Camera* GetViewCamera(uint32_t viewSet) const { return m_viewCameras[viewSet & 1u]; }
    // Shadow set-up per view set (SceneShadows.cpp): casters, their point
    // cloud and the fitted shadow projection into the update-side view data.
    void SetupShadows(uint32_t viewSet);

    // ---- Projectors (SceneProjectors.cpp) ----
    // Appends a projector for the current frame and answers its index.
    // transform's columns 0-2 are the projector's right, up and forward axes;
    // fov is the vertical field of view in radians, aspect width / height.
    // A projector with unusable values is kept (its index is valid) but
    // lights nothing.
    int AddProjector(rend::Texture* texture, const Matrix4& transform, const Vec3& position, float fov,
                     float aspect, float nearDist, float farDist, uint32_t colour);
    // Hands the leaves and items of view set 0 that the first 32 reaching
    // projectors light their projector sets (g_drawProjectors).
    void ApplyProjectors();
    // Forgets this frame's projectors.
    void ClearProjectors() { m_projectors.clear(); }
    // Hands a landscape sector's instances a projector set for this
    // visibility frame (SceneDraw.cpp): the leaves naming the sector submit
    // it with the set's count (at most 3) in pins bits 29-30.
    void SetSectorProjectors(const LandscapeSector& sector, const ProjectorSet& set) const;

    // ---- Bounds and world wrap (SceneWrap.cpp) ----
    void ComputeBounds();
    Vec3 WrapPosition(float x, float y, float z) const;
    Vec3 WrapPosition(const Vec3& p) const { return WrapPosition(p.x, p.y, p.z); }
    float WrapX(float x) const;
    float WrapZ(float z) const;
    Vec3 WrapNear(const Vec3& point, const Vec3& reference) const;
    float WrapNearX(float x, float referenceX) const;
    bool WrapOffset(const Vec3& point, const Vec3& reference, Vec3& offset) const;
    Vec3 WrapDelta(const Vec3& point, const Vec3& reference) const;
    // Sets the world size and wrap limits from the bounds and the height
    // step (end of a level load).
    void SetWrapFromBounds(float heightStep);

    // ---- Frame memory, lit arrays, statistics (SceneFrame.cpp) ----
    // n bytes valid until the next frame starts recording; null (ERROR
    // line) for more than one block holds.
    void* AllocFrameMemory(uint32_t bytes);
    // The frame recorder's reset: back to the first block, all of it free.
    void ResetFrameMemory();
    // Makes 512 light constant records; answers the previous free head.
    InstanceLightBlock* AllocBlock();
    // The "^2Scene Stats" overlay (scene_showStats) below the y cursor.
    void DrawStats(float& y);
    // One overlay line: text at pixel x, y in colour (0xAARRGGBB).
    using StatsPrinter = void (*)(void* context, float x, float y, uint32_t colour, const char* text);
    // As DrawStats(y), each line handed to print (DrawStats(y) prints with
    // the debug text).
    void DrawStats(float& y, StatsPrinter print, void* context);

    // ---- Start-up and shutdown (SceneInit.cpp) ----
    // The pass handler, the render targets and materials, the reserved
    // items, the first frame-memory block, the default face cameras and the
    // bounds; hands the renderer the scene's services.
    void InitRender();
    void Shutdown();

    // ---- Frame submission and pass set-up (SceneRender.cpp) ----
    // Once per recorded frame, after UpdateVisibility (main thread): the
    // reflection binding, the view data published to the render copy,
    // projectors, zone geometry and grass submitted.
    void Render();
    // The renderer's handler of the scene's passes (context: the scene);
    // forwards to SetupPass. phase 1 before the pass's list, 0 after it.
    static uint8_t PassCallback(uint32_t pass, uint32_t subPass, uint32_t viewSet, uint32_t phase,
                                uint32_t count, void* context);
    // Prepares the device for the beginning or end of a pass (render worker).
    // Reads only the render copy of the view data and the render resources;
    // writes only the shadow and sky pass flags and pe_heatHazeInt. False at
    // the beginning skips the pass.
    bool SetupPass(uint32_t pass, uint32_t count, uint32_t subPass, uint32_t viewSet, bool begin);
    // The targets and the overlay and blur instances (the static reflection
    // comes with the first frame that needs it); what cannot be made stays
    // null. Registers / unregisters the pass handler.
    void CreateRenderResources();
    void ReleaseRenderResources();

    // ---- State ----
    // Level (SceneLoad.cpp).
    FixedString<251> m_name;
    FixedString<252> m_folder; // normalised scene path + '\'
    std::vector<ZoneEntry> m_zones;
    uint16_t m_zoneCount = 0;
    ZoneEntry* m_hullZones[kSceneMaxZones] = {};
    uint32_t m_hullZoneCount = 0;
    ZoneEntry* m_openZones[kSceneMaxZones] = {};
    uint32_t m_openZoneCount = 0;
    RankedBitSet m_zoneIndices;
    uint16_t m_leafCount = 0;
    uint32_t m_nodeTotal = 0;
    std::vector<SceneNode*> m_nodeQueue;
    std::vector<SceneNode*> m_leafScratch;
    std::vector<Portal> m_portals;
    std::vector<FixedString<251>> m_grassFolders; // at most 6
    std::vector<FixedString<251>> m_decalFolders; // at most 9
    FixedString<251> m_navMeshFolder;
    bool m_wrapOnlyX = false;
    uint32_t m_checksum = kSceneChecksumStart;
    std::vector<RenderModel*> m_zoneModels; // one reference each
    Landscape* m_landscape = nullptr;
    GrassSystem* m_grass = nullptr;

    // Items (SceneItems.cpp).
    std::vector<SceneItem> m_items;
    std::vector<void*> m_itemOwners;
    std::vector<uint16_t> m_freeHandles;
    LinkPool<ItemLeafLink> m_itemLeafLinks;
    LinkPool<LeafItemLink> m_leafItemLinks;

    // Lights (SceneLights.cpp).
    SceneLight m_lights[kSceneMaxLights];
    uint32_t m_lightSlotsUsed = 0;
    uint8_t m_freeLightSlots[kSceneMaxLights] = {};
    uint32_t m_freeLightCount = 0;
    uint32_t m_lightStamp = 0;

    // Visibility (SceneVisibility.cpp).
    uint32_t m_visFrame = 0;
    Camera m_fixedCamera;
    Camera* m_viewCameras[2] = {&m_fixedCamera, &m_fixedCamera};
    Camera* m_travCamera = nullptr;
    Vec3 m_travEye;
    float m_travHalfWidth = 0.0f;
    float m_travHalfHeight = 0.0f;
    Matrix4 m_travViewProj;
    uint32_t m_travMask = 0;
    // Calls the current (or last) walk made, at most kMaxPortalSteps, and
    // whether the level has logged a walk's depth and step overflow (once
    // each per level: a cycle overflows on every walk while it is in view;
    // LinkPortals clears them).
    uint32_t m_travSteps = 0;
    bool m_travDepthLogged = false;
    bool m_travStepsLogged = false;
    std::vector<OccluderRect> m_occluderStore; // sized by LinkPortals
    uint32_t m_copiesInUse = 1;
    Vec3 m_cubemapCentre;
    int64_t m_cubemapFrame = -1; // kernel frame of the last request
    bool m_cubemapWhole = false; // that request wants all six faces
    // The last frame whose visibility chose faces, its centre and faces,
    // and the face the round draws next.
    int64_t m_cubemapDrawnFrame = -1;
    Vec3 m_cubemapDrawnCentre;
    uint32_t m_cubemapDrawnFaces = 0;
    uint32_t m_cubemapNextFace = 0;
    SceneViewData m_viewData;       // written during the game frame
    SceneViewData m_renderViewData; // what the render passes read
    // Raised by every Render before it submits the zones: a landscape
    // sector named by several leaves goes out once per view bit and pass.
    uint32_t m_drawPass = 0;

    // Bounds and wrap (SceneWrap.cpp).
    BoundingBox m_bounds{};
    Vec3 m_worldSize;
    float m_wrapMinX = 0.0f, m_wrapMaxX = 0.0f, m_wrapMinZ = 0.0f, m_wrapMaxZ = 0.0f;
    float m_wrapHeightStep = 0.0f;

    // Frame memory and lit arrays (SceneFrame.cpp).
    struct FrameBlock {
        alignas(16) uint8_t bytes[kFrameMemoryBlockBytes];
        uint32_t free = kFrameMemoryBlockBytes;
        FrameBlock* next = nullptr;
    };
    FrameBlock* m_firstFrameBlock = nullptr;
    FrameBlock* m_currentFrameBlock = nullptr;
    std::vector<void*> m_litBlocks;
    // Figures the projectors and shadows report (0 until built); the skid
    // marks' figure comes from their slot table.
    uint32_t m_prjTotal = 0, m_prjVisible = 0, m_prjLeafs = 0, m_prjItems = 0;
    std::vector<SceneProjector> m_projectors; // this frame's, by index (SceneProjectors.cpp)
    uint32_t m_maxCastPts = 0;

    // Render resources and pass state (SceneRender.cpp).
    rend::Texture* m_heatHazeTarget = nullptr;   // "HeatHaze"
    rend::Texture* m_cubemapSlice = nullptr;     // "CubemapSlice"
    rend::Texture* m_dynamicCubemap = nullptr;   // "DynCubemap"
    rend::Texture* m_staticReflection = nullptr; // used while g_drawCubemap is off
    rend::MaterialInstance* m_overlay = nullptr;
    rend::MaterialInstance* m_shadowBlur[2] = {};
    bool m_reflectionBound = false;   // "textures/default_reflection" redirected
    bool m_reflectionDynamic = false; // ... to the dynamic cube map
    bool m_passHandlerSet = false;
    // Written by the begin calls of passes 0 and 3 on the render worker.
    bool m_shadowPassActive = false;
    bool m_skyPassActive = false;
};

// The one scene of the process.
Scene& GetScene();

} // namespace kyv
