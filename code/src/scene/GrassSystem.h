#pragma once
// The level's grass: many small instanced models (blades, tufts, flowers)
// strewn over the ground.
//
// A level's grass comes from one grass.dat per grass folder of the scene
// (binary, little-endian; tools/levelgen/LevelGenGrass.h documents the
// layout). Each file names a grass description (a Lexan text of `grass name
// { ... }` kinds: model, wind response, distance factor, blending) and places
// instances of its kinds in areas (rotated ground rectangles whose colormap
// and "_lm" lightmap tint the grass). At load every instance goes to the
// first scene leaf whose cell box and zone hold it, so the grass is drawn
// only where the scene's visibility shows the leaf. Each frame the visible
// instances within range are staged into one instance buffer, the blended
// kinds sorted farthest first, and drawn in batches of one model draw each,
// with the wind's bend matrices and a distance fade as shader parameters.
//
// Limits: 4096 instances staged per frame and 2047 blended instances per
// area and view (the excess is not drawn that frame); 256 kinds per file,
// 65,535 areas in all.
// Every file after the first must name the same description (compared
// normalised). Paths read from the files stay below the data root.
//
// Main thread only: loading and Render. The instance buffer and the rows the
// materials point at (the wind rows, the staged instances) are read by the
// render task of the frame; they change only while the next frame records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/FixedString.h"
#include "scene/WindSimulation.h"
#include "render/ShaderParams.h"

namespace kyv {

class Cvar;
class RenderModel;
class SceneNode;
namespace rend {
struct Material;
struct MaterialInstance;
struct Texture;
} // namespace rend

constexpr uint32_t kGrassSignature = 0xFFFF0006u;
constexpr uint32_t kGrassMaxStaged = 4096;     // instances staged per frame
constexpr uint32_t kGrassMaxSortEntries = 2048; // blended entries per area
constexpr uint32_t kGrassMaxKindsPerFile = 256;
constexpr uint32_t kGrassMaxAreas = 65535;
constexpr uint32_t kGrassWindRows = 3 * kWindMaxMatrices;
constexpr uint32_t kGrassNameChars = 251;
constexpr const char* kGrassPlaceholderModel = "models\\misc\\default_grass";

// One placed instance: its position, then 20 bytes the grass shader reads
// unchanged (size, angle, wind index, tint, reserved).
struct GrassInstance {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float data[5] = {};
};
static_assert(sizeof(GrassInstance) == 32, "grass.dat stores 32-byte instances");

struct GrassKind {
    std::string name;
    float windIntensity = 1.0f;
    float distFactor = 150.0f;
    uint8_t blended = 1;
    uint8_t lightmapped = 0;
    uint8_t placeholder = 0; // appended by ResolveKinds
    RenderModel* model = nullptr; // one reference held
    std::vector<rend::MaterialInstance*> instancePool; // one reference each
    uint32_t poolUsed = 0;
    uint32_t maxInstances = 1;  // instances per draw (the first mesh's batch size)
    uint32_t indicesPerCopy = 0; // indices of one instance in the first mesh
    uint32_t totalInstances = 0;
    uint32_t visibleInstances = 0; // staged in the last Render
    float editorDensity = 0.0f, editorSize = 0.0f, editorSizeDiff = 0.0f;
};

struct GrassArea {
    rend::Texture* colormap = nullptr; // one reference held; may be none
    rend::Texture* lightmap = nullptr; // same
    FixedString<kGrassNameChars> name;
    float centre[3] = {};
    float halfExtent[3] = {};
    float angle = 0.0f; // radians about +Y
};

struct GrassBlock {
    SceneNode* leaf = nullptr;
    uint16_t area = 0;
    uint8_t kind = 0;
    uint8_t wrapCopy = 0; // the copy the leaf was seen in, written while drawing
    std::vector<GrassInstance> instances;
};

class GrassSystem {
public:
    GrassSystem() = default;
    ~GrassSystem() { Shutdown(); }
    GrassSystem(const GrassSystem&) = delete;
    GrassSystem& operator=(const GrassSystem&) = delete;

    // The wind (constructed and loaded from gamedata/wind.dat, base strength
    // 0, direction target (0, 1, 0)), the two buffers and the change
    // callbacks of g_grassMaxDistance and g_grassFalloffSoftness. Always
    // true.
    bool Init();
    // Merges one grass.dat over leaves (in order: an instance goes to the
    // first leaf that holds it). A missing file adds nothing, quietly; a
    // wrong signature, a file shorter than its counts, more than 256 kinds,
    // more than 65,535 areas in all, another description than the one in
    // use, or a path that leaves the data root adds nothing (ERROR).
    void LoadGrassFile(const char* path, SceneNode* const* leaves, uint32_t leafCount);
    // The same over a file image in memory; path names it in messages.
    void LoadGrassImage(const uint8_t* data, size_t size, const char* path, SceneNode* const* leaves,
                        uint32_t leafCount);
    // (Re)reads the description: every kind rebuilt, placeholders appended
    // for block kinds past the described ones. False for an empty path or a
    // file that cannot be opened (ERROR); a faulty kind stops the reading
    // (ERROR), the kinds before it stay, and the answer is true.
    bool LoadDescription(const char* path);
    // Appends n placeholder kinds "deleted_0" .. over the default grass
    // model.
    void ResolveKinds(uint32_t n);
    // The fade parameter (g × D, g) of every kind's material, D = distFactor
    // × g_grassMaxDistance, g = 1 / (g_grassFalloffSoftness × D).
    void UpdateFadeConstants();
    // Draws the grass of every local view of the frame (called by
    // Scene::Render after the zones).
    void Render();
    // Clears the cvar callbacks and frees everything; the system is then
    // empty (Init makes it usable again).
    void Shutdown();

    uint32_t CountInstances() const;
    uint32_t CountVisibleInstances() const;
    uint32_t GetKindCount() const { return uint32_t(m_kinds.size()); }
    uint32_t GetDrawCount() const { return m_drawCount; }
    WindSimulation& GetWind() { return m_wind; }

    const std::vector<GrassKind>& GetKinds() const { return m_kinds; }
    const std::vector<GrassArea>& GetAreas() const { return m_areas; }
    const std::vector<GrassBlock>& GetBlendedBlocks() const { return m_blendedBlocks; }
    const std::vector<GrassBlock>& GetTestedBlocks() const { return m_testedBlocks; }
    const char* GetDescriptionPath() const { return m_descriptionPath.c_str(); }
    const rend::Vector4* GetWindRows() const { return m_windRows; }
    // The staged instances of the last Render (2 float4 each).
    const GrassInstance* GetStaged() const { return m_instanceBuffer; }
    uint32_t GetStagedCount() const { return m_staged; }

private:
    struct SortEntry {
        uint32_t block = 0;
        uint32_t instance = 0;
        float d2 = 0.0f;
    };
    struct ViewCopy; // per wrap copy: camera point, far and side planes

    void DropKinds();
    void DropKind(GrassKind& kind);
    // Holds the model, loads skin 0 and reads its batch size; false when
    // there is none.
    bool TakeModel(GrassKind& kind, const char* path);
    // One instanced draw of staged instances first .. first + count - 1,
    // moved by the view's wrap copy wrapCopy.
    void DrawBatch(uint32_t kind, uint32_t count, uint32_t area, uint32_t first, float sortValue,
                   uint32_t view, uint32_t wrapCopy);
    void RenderView(uint32_t view, uint32_t viewCount);
    void RecountTotals();

    std::vector<GrassBlock> m_blendedBlocks;
    std::vector<GrassBlock> m_testedBlocks;
    std::vector<GrassArea> m_areas;
    std::vector<GrassKind> m_kinds;
    alignas(16) rend::Vector4 m_windRows[kGrassWindRows];
    FixedString<kGrassNameChars> m_descriptionPath;
    GrassInstance* m_instanceBuffer = nullptr; // kGrassMaxStaged
    SortEntry* m_sortBuffer = nullptr;         // kGrassMaxSortEntries
    uint32_t m_staged = 0;                     // instances staged this frame
    WindSimulation m_wind;
    uint32_t m_drawCount = 0;
    bool m_callbacksSet = false;
};

} // namespace kyv
