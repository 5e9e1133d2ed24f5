#pragma once
// The landscape: the height-field terrain of a scene. A grid of cellsX x
// cellsZ cells (vertsX x vertsZ height samples) over the X/Z plane, centred
// on the origin, cut into sectors of 32 x 32 cells. Each sector draws a base
// pass at a distance level of detail and, near the camera, up to six layers
// of surface materials. The landscape answers surface queries (game
// material, mud and effects colour under a point) and which sector cells lie
// under a box; zone leaves, decals, physics and the world wrap read its grid
// and sectors directly.
//
// Limits: at most 16 surfaces (the last one always the invisible surface),
// 6 layers per sector (more in a file: the first 6 are kept), 1153 vertices
// per sector (33 x 33 grid vertices and 64 skirt vertices). Only version 4
// of the .land chunk is read.
//
// Loading, reset, the queries and the surface reload run on the main
// thread; RenderSector runs while the scene is recorded for drawing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/FixedString.h"
#include "core/Math.h"
#include "core/LandscapeSurfaceReloader.h"
#include "render/SceneServices.h"

namespace kyv {

class Cvar;
namespace rend {
class Geometry;
struct Material;
struct MaterialInstance;
} // namespace rend

constexpr uint32_t kLandscapeChunkKind = 11;
constexpr uint32_t kLandscapeVersion = 4;
constexpr uint32_t kLandscapeSectorCells = 32;
constexpr uint32_t kLandscapeSectorGridVerts = 33 * 33; // 1089
constexpr uint32_t kLandscapeSkirtVerts = 64;
constexpr uint32_t kLandscapeSectorVerts = kLandscapeSectorGridVerts + kLandscapeSkirtVerts; // 1153
constexpr uint32_t kLandscapeMaxLayers = 6;
constexpr uint32_t kLandscapeMaxDraws = kLandscapeMaxLayers + 2; // layers, split base
constexpr uint32_t kLandscapeMaxSurfaces = 16;
constexpr uint32_t kLandscapeLevels = 5;
constexpr uint32_t kLandscapeSharedIndices = 3222;
constexpr uint32_t kLandscapeCellsInBoxRoom = 1024; // u16 entries CellsInBox may write
constexpr float kLandscapeSkirtDepth = 3.0f;
constexpr uint32_t kLandscapeVertexFormatGrid = 28;   // u16 pairs and heights
constexpr uint32_t kLandscapeVertexFormatRecord = 29; // 8-byte vertex records
constexpr uint32_t kLandscapePrimitiveStrip = 4;
constexpr uint32_t kDefaultMudColor = 0xFF7F7F7Fu;     // ARGB, alpha 255
constexpr uint32_t kDefaultEffectsColor = 0x7F7F7F7Fu; // ARGB, alpha 127
// The User2 value of a level-0 base draw whose colour the layers wholly
// hide: the pattern draws its depth alone (materials\landscape).
constexpr uint32_t kLandscapeDepthOnlyBase = 1;

// The shared strip of each level of detail: first index and index count.
struct LandscapeLevel {
    uint32_t m_first;
    uint32_t m_count;
};
constexpr LandscapeLevel kLandscapeLevelStrips[kLandscapeLevels] = {
    {0, 2174}, {2174, 706}, {2880, 226}, {3106, 82}, {3188, 34}};

// Skirt point k (0..63) as a sector-local (column, row) on the sector edge.
void GetLandscapeSkirtPoint(uint32_t k, uint32_t& column, uint32_t& row);

class Landscape;
class LandscapeSector;

// Halves of the cells of a sector as the level-0 base strip splits them:
// half 2 * (32 * r + c) has the corners (r, c), (r + 1, c), (r + 1, c + 1),
// half 2 * (32 * r + c) + 1 the corners (r, c), (r, c + 1), (r + 1, c + 1).
constexpr uint32_t kLandscapeBaseHalves = 2 * 32 * 32;

// Writes into cover (kLandscapeBaseHalves entries), for each half of the
// level-0 base, the layers (bit i for layer i) that draw weight 1 over it:
// the layer's strip holds a triangle over the half's three vertices, and
// each of them has a surface byte (byte 3 of its record) at or above the
// layer's surface, so that the interpolated byte reaches the layer's
// threshold all over the half and its alpha blend leaves nothing of the
// colour below. Layer i draws the next m_layerIndexCounts[i] indices of the
// strip list; triangles over skirt vertices or over other vertex triples
// cover nothing. Returns the union of the masks written.
uint8_t LandscapeBaseCover(const LandscapeSector& sector, const uint16_t* indices, uint32_t indexCount,
                           uint8_t* cover);
// Appends to out one strip of the level-0 base's triangles whose half is
// covered (hidden true: cover entry not 0) or not (hidden false), each with
// its vertices in the order, and at the parity, the level-0 strip gives
// them, so that they rasterise to the same depths; runs are joined by
// degenerate triangles. Appends nothing when no triangle qualifies.
void AppendLandscapeBaseStrip(const uint8_t* cover, bool hidden, std::vector<uint16_t>& out);

// One surface of the description: its name and its game material name, each
// at most 27 characters (32-byte record).
struct LandscapeSurface {
    FixedString<27> m_name;
    FixedString<27> m_materialName;
};

// One draw a sector makes (see Landscape::PlanSectorDraws).
struct LandscapeDraw {
    rend::Geometry* m_geometry = nullptr;
    rend::MaterialInstance* m_instance = nullptr;
    uint32_t m_first = 0;
    uint32_t m_count = 0;
    float m_sortValue = 0.0f;
    bool m_forceTextured = false; // pins bit 0 forced on in value and mask
    bool m_depthOnly = false;     // User2 forced to kLandscapeDepthOnlyBase in value and mask
};

// One sector of 32 x 32 cells. Vertex v < 1089 is grid vertex
// (firstRow + v / 33, firstColumn + v % 33); vertex 1089 + k is skirt vertex
// k, 3 units below the grid vertex at skirt point k.
class LandscapeSector {
public:
    LandscapeSector() = default;
    ~LandscapeSector() { Release(); }
    LandscapeSector(const LandscapeSector&) = delete;
    LandscapeSector& operator=(const LandscapeSector&) = delete;

    // A new base instance over baseMaterial and one instance per layer over
    // its surface's material, with (firstColumn, firstRow, 1) in the first
    // three components of UserParam0_Float4 and the User2 pin of
    // planar-mapped surfaces (2 with the layer's flag, else 1). The previous
    // instances are released. A layer whose surface has no material gets no
    // instance (and is not drawn). Decides m_baseSplit from the layers that
    // got one.
    void CreateMaterialInstances(rend::Material* baseMaterial, const Landscape& landscape);
    // Fills m_heights from the landscape's grid: 33 rows of 33 heights from
    // (firstRow, firstColumn), then the 64 skirt heights. The caller has
    // checked that the sector lies inside the grid.
    void CopyHeights(const Landscape& landscape);
    // Frees the arrays, drops the geometries and the material instances.
    void Release();

    uint16_t m_firstColumn = 0;
    uint16_t m_firstRow = 0;
    BoundingBox m_bounds{};
    uint8_t m_layerFlags = 0;
    uint8_t m_layerCount = 0;
    uint8_t m_layerSurfaces[kLandscapeMaxLayers] = {};
    uint16_t m_layerIndexCounts[kLandscapeMaxLayers] = {};
    rend::MaterialInstance* m_layerInstances[kLandscapeMaxLayers] = {};
    rend::MaterialInstance* m_baseInstance = nullptr;
    // The near base split by the layers' cover (BuildSectorGeometry): the
    // strip of the halves no layer covers, then the strip of the covered
    // halves, over the base's streams; null when the layers cover no half.
    rend::Geometry* m_splitGeometry = nullptr;
    rend::Geometry* m_splitIndices = nullptr;
    uint32_t m_splitColourCount = 0; // indices of the uncovered strip (first)
    uint32_t m_splitDepthCount = 0;  // indices of the covered strip (after it)
    uint8_t m_splitLayers = 0;       // the layers whose cover the split counts on
    // The split is drawn: it exists, the layers have their geometry and
    // every layer it counts on has an instance (CreateMaterialInstances).
    bool m_baseSplit = false;
    // Streams of the base: 0 the shared grid coordinates (format 28,
    // borrowed), 1 the sector's heights (28); the shared level strips.
    rend::Geometry* m_baseGeometry = nullptr;
    // Streams of the layers: 0 and 1 the base's (borrowed), 2 the vertex
    // records (29); the sector's own index list, which m_layerIndices holds.
    rend::Geometry* m_layerGeometry = nullptr;
    rend::Geometry* m_layerIndices = nullptr;
    uint8_t* m_vertexRecords = nullptr; // 1153 x 8 bytes
    float* m_heights = nullptr;         // 1153

    // The scene's marks of the frame being recorded (SceneDraw.cpp,
    // SceneProjectors.cpp), not landscape data: several zone leaves may name
    // one sector, which is submitted once per view bit and handed one
    // projector set for all of them. A value whose stamp is not the current
    // one counts as empty.
    struct SceneMarks {
        uint32_t m_drawFrame = 0xFFFFFFFFu;      // visibility frame of m_drawnViews
        uint32_t m_drawPass = 0;                 // Scene::m_drawPass of m_drawnViews
        uint32_t m_drawnViews = 0;               // view bits submitted (a leaf's view-mask layout)
        uint32_t m_projectorFrame = 0xFFFFFFFFu; // visibility frame of m_projectorCount
        uint32_t m_projectorCount = 0;           // projectors its instances were handed, at most 3
        uint32_t m_projectorStamp = 0;           // the application gathering m_projectorMask
        uint32_t m_projectorMask = 0;            // kept projector slots lighting one of its leaves
    };
    mutable SceneMarks m_sceneMarks;
};

class Landscape : public LandscapeSurfaceReloader {
public:
    Landscape() = default;
    ~Landscape() override { Reset(); }
    Landscape(const Landscape&) = delete;
    Landscape& operator=(const Landscape&) = delete;

    // Reads the .land chunk file at path into this fresh landscape. False
    // without a message when the file cannot be read; false with one ERROR
    // line (source Landscape) when it is not a chunk file, holds no kind-11
    // chunk, is of another version than 4, its description fails, or its
    // data do not add up ("Landscape chunk data of '%s' corrupted"). On false
    // the caller resets and frees the landscape.
    bool Load(const char* path);
    // The reading steps of Load over the bytes of the kind-11 chunk (path
    // names the file in messages): version, grid, base material, surface
    // description, sectors, material instances. Every size, count and index
    // is checked before it is used. Same failures as Load.
    bool ReadChunk(const uint8_t* data, uint64_t size, const char* path);
    // Releases everything the landscape holds; it is then empty, as created.
    void Reset();

    // Takes the grid size and derives every grid field. False when a count is
    // 0, the vertex count does not fit in 32 bits or the cell size is not
    // positive and finite (nothing changed then).
    bool SetGrid(uint32_t cellsX, uint32_t cellsZ, float cellSize, float wrapHeightStep);
    // The base material of pattern "landscape" with its lightmap and colormap
    // from the landscape's folder and its UserParam0_Float.
    void CreateMaterial();
    // The shared grid-coordinate stream, the level strips and the
    // localPositions / baseTn tables. False when no geometry could be made.
    bool BuildSharedGeometry();
    // Writes the shared index list (3222 indices: the five level strips with
    // the skirts) into out.
    static void BuildSharedIndices(uint16_t* out);
    // Reads one sector record at data (size bytes left) into sector.
    // Returns the bytes the record takes, or 0 when it does not fit, lies
    // outside the grid or holds an index of 1153 or more.
    size_t ReadSector(LandscapeSector& sector, const uint8_t* data, size_t size);
    // The sector's base and layer geometries over its heights, its vertex
    // records and its own index list of indexCount entries, and the split
    // base when the layers cover some half of the level-0 base.
    void BuildSectorGeometry(LandscapeSector& sector, const uint16_t* indices, uint32_t indexCount);
    // The split base of a sector whose base geometry is made (see
    // LandscapeSector::m_splitGeometry); nothing when no half is covered.
    void BuildSplitBase(LandscapeSector& sector, const uint16_t* indices, uint32_t indexCount);

    // ---- surfaces (LandscapeSurfaces.cpp) ----
    // Reads the surface description at path into the surface tables and
    // rebuilds every sector's material instances. False (one ERROR line,
    // nothing changed) when the file cannot be opened, holds too many
    // surfaces or misses a '{'.
    bool LoadSurfaces(const char* path) override;
    // Appends the invisible surface at index surfaceCount.
    void AddInvisibleSurface();
    const char* GetSurfaceFile() const override { return m_surfaceFile.c_str(); }

    // ---- queries (main thread) ----
    // The surface under world (x, z): column and row clamped into the grid;
    // a surface byte past the table reads as the invisible surface. Inline:
    // vehicles and traces ask once per point.
    uint8_t GetSurfaceAt(float x, float z) const;
    uint8_t GetGameMaterialAt(float x, float z) const;
    uint32_t GetMudColorAt(float x, float z) const;
    uint32_t GetEffectsColorAt(float x, float z) const;
    // Writes into out (room for 1024) the sector-vertex indices of the
    // triangles of the sector's cells under box, six per cell; returns the
    // count written.
    uint32_t CellsInBox(uint16_t* out, const BoundingBox& box, const LandscapeSector& sector) const;

    // ---- drawing ----
    // The draws of a sector at view depth (its near corner along the view
    // direction) with falloff as the layer distance, its box between
    // nearDistance and farDistance from the viewer and the layers fading
    // out from fadeStart (landscape.fx): beyond falloff, or with
    // nearDistance at falloff or more, one base draw of level trunc(depth /
    // 120) (at most 4); else one draw per layer then the level-0 base draw
    // with the Textured pin forced. Where the box lies within fadeStart
    // (farDistance at most fadeStart), with m_baseSplit the base is two
    // draws of the split geometry instead: the uncovered strip, then the
    // covered one with its depth alone (m_depthOnly), either left out when
    // empty. Returns the count written into out (room for
    // kLandscapeMaxDraws).
    uint32_t PlanSectorDraws(const LandscapeSector& sector, float depth, float falloff, LandscapeDraw* out,
                             float nearDistance = 0.0f, float farDistance = 0.0f,
                             float fadeStart = 0.0f) const;
    // Submits the sector's draws (PlanSectorDraws with the render device's
    // g_falloffDetailDist, the fade from g_falloffStartDist times it) with
    // the caller's pins override, view set and wrap copy.
    void RenderSector(const LandscapeSector& sector, float depth, uint32_t pinValue, uint32_t pinMask,
                      uint32_t viewSet, uint32_t wrapCopy, float nearDistance = 0.0f,
                      float farDistance = 0.0f) const;
    // Recreates every sector's material instances (after a surface load)
    // and, when this is the scene's landscape, hands the new instances to
    // the zone leaves that hold the sectors; those leaves give back their
    // light blocks so that the next draw binds the new instances to fresh
    // ones.
    void RecreateSectorInstances();

    // Sector index of a sector, or sectorCount when it is not one of ours.
    uint32_t SectorIndexOf(const LandscapeSector* sector) const;

    // ---- data (read directly by the scene, decals, physics and wrap) ----
    uint32_t m_cellsX = 0, m_cellsZ = 0;
    float m_cellSize = 0.0f;
    float m_wrapHeightStep = 0.0f;
    float m_sizeX = 0.0f, m_sizeZ = 0.0f;
    float m_halfSizeX = 0.0f, m_halfSizeZ = 0.0f;
    uint32_t m_cellCount = 0;
    uint32_t m_vertsX = 0, m_vertsZ = 0;
    uint32_t m_vertexCount = 0;
    float m_invCellsX = 0.0f, m_invCellsZ = 0.0f;
    float m_invCellSize = 0.0f;
    BoundingBox m_bounds{};
    uint32_t m_checksum = 0;
    float* m_heights = nullptr;      // m_vertexCount, row-major
    uint8_t* m_surfaceMap = nullptr; // m_vertexCount, row-major
    // Surface tables (LandscapeSurfaces.cpp fills them).
    LandscapeSurface m_surfaces[kLandscapeMaxSurfaces];
    rend::Material* m_surfaceMaterials[kLandscapeMaxSurfaces] = {};
    uint8_t m_surfaceGameMaterials[kLandscapeMaxSurfaces] = {};
    uint32_t m_mudColors[kLandscapeMaxSurfaces] = {};
    uint32_t m_effectsColors[kLandscapeMaxSurfaces] = {};
    uint32_t m_xzUvMapSurfaces = 0;
    uint8_t m_surfaceCount = 0;
    LandscapeSector* m_sectors = nullptr;
    uint32_t m_sectorCount = 0, m_sectorsX = 0, m_sectorsZ = 0;
    rend::Material* m_material = nullptr;
    rend::Geometry* m_sharedGeometry = nullptr;
    float (*m_localPositions)[2] = nullptr; // 1089 x (x, z)
    int16_t (*m_baseTn)[2] = nullptr;       // 1089 x (u, v)
    FixedString<251> m_folder;
    FixedString<251> m_fileName;
    FixedString<251> m_surfaceFile;
};

// trunc(value) clamped into [low, high]; a value that is not a number gives
// low. The clamp is done in double, where every grid count is exact, so the
// conversion stays inside [low, high]; without branches, since the surface
// queries run once per point.
inline int64_t LandscapeTruncClamped(float value, int64_t low, int64_t high) {
    double v = double(value) > double(low) ? double(value) : double(low);
    v = v < double(high) ? v : double(high);
    return int64_t(v);
}

inline uint8_t Landscape::GetSurfaceAt(float x, float z) const {
    if (m_surfaceMap == nullptr || m_surfaceCount == 0) return 0;
    const int64_t column = LandscapeTruncClamped((x + m_halfSizeX) * m_invCellSize, 0, int64_t(m_cellsX));
    const int64_t row = LandscapeTruncClamped((z + m_halfSizeZ) * m_invCellSize, 0, int64_t(m_cellsZ));
    const uint8_t surface = m_surfaceMap[uint64_t(row) * m_vertsX + uint64_t(column)];
    return surface < m_surfaceCount ? surface : uint8_t(m_surfaceCount - 1);
}

inline uint8_t Landscape::GetGameMaterialAt(float x, float z) const {
    return m_surfaceCount != 0 ? m_surfaceGameMaterials[GetSurfaceAt(x, z)] : 0;
}

} // namespace kyv
