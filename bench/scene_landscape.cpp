// The landscape's two hot paths against plain code doing the same work, in
// one run.
//
// 1. Landscape::GetGameMaterialAt at 1,000,000 random points over the grid
//    (a fixed-seed generator, made before timing) on a landscape of 256 x 256
//    cells loaded through Landscape::ReadChunk, with ten surface bytes over
//    six described surfaces
//    (bytes past the table read as the invisible surface) and a game
//    material per surface; against a plain loop doing the same lookup inline
//    over plain arrays (the same column / row truncation and clamp, the same
//    surface map and tables). Both sides sum their answers; the sums are
//    compared once, outside timing. Target: within 1.3x of the plain loop.
//
// 2. Landscape::RenderSector of 16 sectors (4 x 4 sectors of 32 x 32 cells,
//    hilly), recorded into the render queue and drawn by DrawRenderQueue on
//    the OpenGL layer (SDL offscreen video, Mesa), against the same device
//    calls made directly: the same geometry buffers, declarations, index
//    buffers, shaders, render states and constants set on the gfx device by
//    hand, 16 base draws (the far sectors at their distance level) and, for
//    the near sectors, their layers as well. The camera stands at a grid
//    corner: the four nearest sectors are within g_falloffDetailDist (150)
//    and draw three layers each. Both paths draw into the scene targets; the
//    pictures are compared once before timing (counters "covered" and
//    "differing", in pixels). The queue's side also walks its 13 passes,
//    sorts its lists and copies the picture at the transparency pass, as a
//    frame does. Wall-clock time (Mesa draws on threads of its own), each
//    frame ended by glFinish. Target: the queue within 1.2x of the direct
//    calls.
//
// The "landscape" pattern: the bundled one (data/materials/landscape.mmp)
// when it exists, else a small one of this file's own (one base technique
// over the format-28 streams, one blended layer technique weighting the
// surface byte against t / 255). KYV_BENCH_OWN_LANDSCAPE=1 forces this
// file's own. The benchmark's label names the one measured.
//
// Run: kyv_scene_bench --benchmark_filter=Landscape (medians of 5 repetitions)
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "RenderBenchSupport.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Log.h"
#include "scene/Landscape.h"
#include "platform/gfx/GfxDevice.h"
#include "render/Buffers.h"
#include "render/CommandStream.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialParams.h"
#include "render/MaterialPattern.h"
#include "render/RenderDevice.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/ShaderParams.h"
#include "render/VertexFormats.h"
#include "tools/levelgen/LevelGenLandscape.h"

namespace {

using namespace kyv;
namespace fs = std::filesystem;

constexpr uint32_t kQueryCells = 256;
constexpr uint32_t kQueryPoints = 1000000;
constexpr uint32_t kQuerySurfaceBytes = 10; // 0..5 described, 6 invisible, 7..9 past the table
constexpr uint32_t kDrawCells = 128;        // 4 x 4 sectors
constexpr float kDrawCellSize = 2.0f;
constexpr uint32_t kTarget = 256;
constexpr char kDescription[] = "levels/landbench/surfaces.txt";
constexpr char kQueryLand[] = "levels/landbench/query.land";
constexpr char kDrawLand[] = "levels/landbench/draw.land";

// The pattern of this file's own: format-28 grid coordinates (TexCoord1) and
// heights (TexCoord2); the layers add the vertex records (normal w: the
// surface byte / 255). A layer keeps the pixels whose surface byte is its
// own index t (above t / 255 - 0.0001 and below the next one).
constexpr char kOwnShader[] = R"(//@vertex
param float4x4 ViewProjMatrix;
param float4 UserParam0_Float[2];
param float4 UserParam0_Float4;
out vec2 v_uv;
out float v_surface;
void main() {
    vec4 grid = UserParam0_Float(0);
    vec2 cell = kyv_inTexCoord1.xy + UserParam0_Float4.xy;
    vec3 world = vec3(cell.x * grid.z - grid.x, kyv_inTexCoord2.x, cell.y * grid.z - grid.y);
    v_uv = cell * UserParam0_Float(1).xy;
#if LAYER
    v_surface = kyv_inNormal.w;
#else
    v_surface = 0.0;
#endif
    kyv_outPosition = ViewProjMatrix * vec4(world, 1.0);
}
//@pixel
param float4 UserParam0_Float[2];
param sampler2D ColormapSampler;
in vec2 v_uv;
in float v_surface;
void main() {
#if LAYER
    float low = UserParam0_Float(1).w;
    float weight = v_surface > low && v_surface < low + 0.0039 ? 1.0 : 0.0;
    kyv_Color0 = vec4(0.2 + low * 20.0, 0.6, 0.3, weight);
#else
    kyv_Color0 = texture(ColormapSampler, v_uv) * 0.5 + vec4(0.3, 0.4, 0.2, 1.0);
#endif
}
)";

constexpr char kOwnPattern[] = R"(vertex 0C_1C
vertex 0C_1C_2NpAp conditions { Type 1 }
params 5
param LightmapSampler { sampler { filter Linear } perMaterial }
param ColormapSampler { sampler { filter Linear } perMaterial }
param DiffuseSampler { sampler { filter Linear } perMaterial }
param UserParam0_Float { float4x2 perMaterial }
param UserParam0_Float4 { float4 perInstance default (0 0 1 1) }

technique base
{
    pass opacity
    conditions { Type 0 }
    vertex_states { shader landbench }
    pixel_states { shader landbench }
    states { Cull None }
}

technique layer
{
    pass land_details
    conditions { Type 1 }
    vertex_states { shader landbench define LAYER 1 }
    pixel_states { shader landbench define LAYER 1 }
    states { Blend Alpha ZbState NoWrite Cull None }
}
)";

constexpr char kSurfaces[] =
    R"(surface rock { material Rock diffuse levels/landbench/rock mud_color 90 90 90 }
surface grass { material Grass diffuse levels/landbench/grass mud_color 60 110 40 }
surface sand { material Sand diffuse levels/landbench/sand mud_color 200 180 120 xz_uv_map }
surface mud { material Mud diffuse levels/landbench/mud mud_color 80 60 40 }
surface snow { material Snow diffuse levels/landbench/snow mud_color 240 240 250 }
surface gravel { material Gravel diffuse levels/landbench/gravel mud_color 120 110 100 }
)";

// An uncompressed 32-bit TGA of size x size texels, each (r, g, b) with a
// light checker so that the picture is not flat.
void WriteTga(const std::string& path, uint32_t size, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> image(18, 0);
    image[2] = 2; // true colour
    image[12] = uint8_t(size);
    image[13] = uint8_t(size >> 8);
    image[14] = uint8_t(size);
    image[15] = uint8_t(size >> 8);
    image[16] = 32;
    image[17] = 0x28; // top-left origin, 8 alpha bits
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const uint8_t dim = ((x / 8 + y / 8) & 1) ? 20 : 0;
            image.insert(image.end(), {uint8_t(b - b * dim / 255), uint8_t(g - g * dim / 255),
                                       uint8_t(r - r * dim / 255), uint8_t(255)});
        }
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
}

// The landscape's light and colour maps and the surfaces' textures.
void WriteTextures(const std::string& data) {
    WriteTga(data + "/lightmaps/landscape.tga", 128, 220, 220, 220);
    WriteTga(data + "/colormap/land_colormap_0_0.tga", 128, 210, 205, 190);
    const struct {
        const char* name;
        uint8_t r, g, b;
    } surfaces[] = {{"rock", 120, 120, 125}, {"grass", 70, 140, 50},  {"sand", 210, 190, 130},
                    {"mud", 100, 75, 50},    {"snow", 240, 240, 250}, {"gravel", 140, 130, 120}};
    for (const auto& s : surfaces) WriteTga(data + "/levels/landbench/" + s.name + ".tga", 64, s.r, s.g, s.b);
}

bool UseBundledPattern() {
    const char* own = std::getenv("KYV_BENCH_OWN_LANDSCAPE");
    if (own != nullptr && own[0] == '1') return false;
    return fs::exists(fs::path(KYV_SOURCE_DATA) / "materials/landscape.mmp");
}

// The grid of the draw benchmark: rolling hills, surfaces in row bands
// (rock, grass, sand), and three layers per sector over thirds of the level-0 strip.
levelgen::LandscapeDesc DrawLandscape() {
    levelgen::LandscapeDesc land = levelgen::MakeLandscape(kDrawCells, kDrawCells, kDrawCellSize);
    const uint32_t verts = kDrawCells + 1;
    for (uint32_t r = 0; r < verts; ++r)
        for (uint32_t c = 0; c < verts; ++c)
            land.heights[r * verts + c] = 6.0f * std::sin(float(c) * 0.11f) * std::cos(float(r) * 0.07f);
    for (levelgen::LandscapeSectorDesc& sector : land.sectors) {
        sector.bounds[1] = -10.0f;
        sector.bounds[4] = 10.0f;
    }
    for (uint32_t r = 0; r < verts; ++r)
        for (uint32_t c = 0; c < verts; ++c) {
            const uint8_t band = uint8_t((r % 32) * 3 / 33);
            levelgen::SetLandscapeSurface(land, c, r, band);
        }
    uint16_t strip[kLandscapeSharedIndices];
    Landscape::BuildSharedIndices(strip);
    const uint32_t level0 = kLandscapeLevelStrips[0].m_count;
    const uint32_t cut[4] = {0, 726, 1450, level0}; // even: each part keeps the strip's winding
    for (levelgen::LandscapeSectorDesc& sector : land.sectors)
        for (uint32_t s = 0; s < 3; ++s)
            levelgen::AddLandscapeLayer(sector, s, std::vector<uint16_t>(strip + cut[s], strip + cut[s + 1]),
                                        s == 2);
    land.surfaceFile = kDescription;
    return land;
}

// The data folder: the description, both landscapes, the pattern and its
// shader cache. Made once; empty when it cannot be.
const std::string& BenchRoot() {
    static const std::string root = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        return bench::MakeShaderCacheFolder("scene_landscape", "kyv-landbench", [](const std::string& data) {
            fs::create_directories(data + "/levels/landbench");
            std::ofstream(data + "/" + kDescription) << kSurfaces;
            WriteTextures(data);
            // The renderer's own rectangle pattern, which it asks for at start-up.
            fs::create_directories(data + "/materials/misc");
            fs::copy_file(fs::path(KYV_SOURCE_DATA) / "materials/misc/rect2d.mmp",
                          data + "/materials/misc/rect2d.mmp");
            if (UseBundledPattern()) {
                fs::copy_file(fs::path(KYV_SOURCE_DATA) / "materials/landscape.mmp",
                              data + "/materials/landscape.mmp");
            } else {
                std::ofstream(data + "/shaders/landbench.fx") << kOwnShader;
                std::ofstream(data + "/materials/landscape.mmp") << kOwnPattern;
            }
        });
    }();
    return root;
}

bool ServeBenchFolder() {
    return bench::ServeBenchRoot(BenchRoot());
}

const char* PatternLabel() {
    return UseBundledPattern() ? "bundled landscape pattern" : "bench-local landscape pattern";
}

// ---- 1: the point query ----

struct QueryBench {
    std::unique_ptr<Landscape> land;
    std::vector<float> xs, zs;
    const char* error = nullptr;
};

QueryBench& PrepareQuery() {
    static QueryBench bench = [] {
        QueryBench b;
        if (!ServeBenchFolder()) {
            b.error = "no bench folder";
            return b;
        }
        levelgen::LandscapeDesc desc = levelgen::MakeLandscape(kQueryCells, kQueryCells, 1.0f, 0.01f, 0.02f);
        std::mt19937 random(22);
        std::uniform_int_distribution<uint32_t> surface(0, kQuerySurfaceBytes - 1);
        for (uint8_t& s : desc.surfaces) s = uint8_t(surface(random));
        desc.surfaceFile = kDescription;
        const std::vector<uint8_t> chunk = levelgen::WriteLandscapeChunk(desc);
        b.land = std::make_unique<Landscape>();
        if (!b.land->ReadChunk(chunk.data(), chunk.size(), kQueryLand) || b.land->m_surfaceCount != 7) {
            b.error = "the landscape did not load";
            return b;
        }
        for (uint32_t s = 0; s < kLandscapeMaxSurfaces; ++s)
            b.land->m_surfaceGameMaterials[s] = uint8_t(3 + 7 * s);
        // Points anywhere on the grid, as the game asks where its bodies stand.
        const float reach = b.land->m_halfSizeX;
        std::uniform_real_distribution<float> at(-reach, reach);
        b.xs.resize(kQueryPoints);
        b.zs.resize(kQueryPoints);
        for (uint32_t i = 0; i < kQueryPoints; ++i) {
            b.xs[i] = at(random);
            b.zs[i] = at(random);
        }
        return b;
    }();
    return bench;
}

uint64_t SumEngine(const Landscape& land, const std::vector<float>& xs, const std::vector<float>& zs) {
    uint64_t sum = 0;
    for (size_t i = 0; i < xs.size(); ++i) sum += land.GetGameMaterialAt(xs[i], zs[i]);
    return sum;
}

// The lookup written out over plain arrays.
struct PlainTables {
    std::vector<uint8_t> map;
    uint8_t gameMaterials[kLandscapeMaxSurfaces] = {};
    uint32_t stride = 0, surfaceCount = 0;
    float halfX = 0, halfZ = 0, inv = 0, maxColumn = 0, maxRow = 0;
};

PlainTables MakePlainTables(const Landscape& land) {
    PlainTables t;
    t.map.assign(land.m_surfaceMap, land.m_surfaceMap + land.m_vertexCount);
    std::memcpy(t.gameMaterials, land.m_surfaceGameMaterials, sizeof t.gameMaterials);
    t.stride = land.m_vertsX;
    t.surfaceCount = land.m_surfaceCount;
    t.halfX = land.m_halfSizeX;
    t.halfZ = land.m_halfSizeZ;
    t.inv = land.m_invCellSize;
    t.maxColumn = float(land.m_cellsX);
    t.maxRow = float(land.m_cellsZ);
    return t;
}

uint64_t SumPlain(const PlainTables& t, const std::vector<float>& xs, const std::vector<float>& zs) {
    const uint8_t* map = t.map.data();
    const uint32_t last = t.surfaceCount - 1;
    uint64_t sum = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
        float c = (xs[i] + t.halfX) * t.inv;
        float r = (zs[i] + t.halfZ) * t.inv;
        // Clamped into the grid (a NaN gives 0), then truncated.
        c = c > 0.0f ? c : 0.0f;
        c = c < t.maxColumn ? c : t.maxColumn;
        r = r > 0.0f ? r : 0.0f;
        r = r < t.maxRow ? r : t.maxRow;
        const uint32_t s = map[size_t(int32_t(r)) * t.stride + size_t(int32_t(c))];
        // A byte past the table reads as the last (invisible) surface.
        sum += t.gameMaterials[std::min(s, last)];
    }
    return sum;
}

void BM_LandscapeGameMaterialAt(benchmark::State& state) {
    QueryBench& b = PrepareQuery();
    if (b.error) {
        state.SkipWithError(b.error);
        return;
    }
    if (SumEngine(*b.land, b.xs, b.zs) != SumPlain(MakePlainTables(*b.land), b.xs, b.zs)) {
        state.SkipWithError("the query and the plain loop disagree");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(SumEngine(*b.land, b.xs, b.zs));
    state.SetItemsProcessed(state.iterations() * int64_t(kQueryPoints));
}
BENCHMARK(BM_LandscapeGameMaterialAt)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LandscapePlainLookup(benchmark::State& state) {
    QueryBench& b = PrepareQuery();
    if (b.error) {
        state.SkipWithError(b.error);
        return;
    }
    const PlainTables tables = MakePlainTables(*b.land);
    for (auto _ : state) benchmark::DoNotOptimize(SumPlain(tables, b.xs, b.zs));
    state.SetItemsProcessed(state.iterations() * int64_t(kQueryPoints));
}
BENCHMARK(BM_LandscapePlainLookup)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// ---- 2: the sector draws ----

// One draw of the direct path, resolved before timing down to device objects.
struct DirectDraw {
    const rend::Technique* technique = nullptr;
    const rend::MaterialPattern* pattern = nullptr;
    rend::MaterialInstance* instance = nullptr;
    gfx::VertexDeclaration* declaration = nullptr;
    gfx::VertexBuffer* buffers[rend::kMaxVertexStreams] = {};
    uint32_t offsets[rend::kMaxVertexStreams] = {};
    uint32_t strides[rend::kMaxVertexStreams] = {};
    gfx::IndexBuffer* indices = nullptr;
    uint32_t vertexCount = 0;
    uint32_t startIndex = 0;
    uint32_t primitives = 0;
};

// The renderer over OpenGL with the draw landscape loaded; torn down with it.
struct DrawScene {
    std::unique_ptr<Landscape> land;
    float depths[16] = {};
    // The direct draws by render pass: the queue draws its lists in pass order.
    std::vector<DirectDraw> passes[rend::PASS_Count];
    uint32_t drawCount = 0;
    const char* error = nullptr;

    DrawScene() {
        if (!ServeBenchFolder()) {
            error = "no bench folder";
            return;
        }
        rend::SetDeviceKind(gfx::DeviceKind::OpenGL);
        if (!rend::Init() || !rend::CreateDevice(kTarget, kTarget, false)) {
            error = "no OpenGL device";
            return;
        }
        rend::MaterialManager* manager = rend::GetMaterialManager();
        if (!manager || manager->Init() == 0) {
            error = "the material manager did not start";
            return;
        }
        rend::InitAfterDevice();
        rend::BindDeviceToCurrentThread();
        rend::MaterialPattern* pattern = manager->FindPattern("landscape");
        if (!pattern || pattern->name != "landscape") {
            error = "no landscape pattern";
            return;
        }
        const std::vector<uint8_t> chunk = levelgen::WriteLandscapeChunk(DrawLandscape());
        land = std::make_unique<Landscape>();
        if (!land->ReadChunk(chunk.data(), chunk.size(), kDrawLand) || land->m_sectorCount != 16) {
            error = "the landscape did not load";
            return;
        }
        // Top down: x across, z up the target, heights into the depth range.
        Matrix4 view;
        view.m[0][0] = 1.0f / land->m_halfSizeX;
        view.m[1][1] = 0.0f;
        view.m[1][2] = 0.01f;
        view.m[2][1] = 1.0f / land->m_halfSizeZ;
        view.m[2][2] = 0.0f;
        view.m[3][2] = 0.5f;
        rend::PushViewProjMatrixNow(view);
        // The eye over the grid's corner (-half, -half): distances to the
        // sector centres.
        const float sectorSize = kLandscapeSectorCells * kDrawCellSize;
        for (uint32_t s = 0; s < land->m_sectorCount; ++s) {
            const LandscapeSector& sector = land->m_sectors[s];
            const float x = (float(sector.m_firstColumn) * kDrawCellSize) + sectorSize * 0.5f;
            const float z = (float(sector.m_firstRow) * kDrawCellSize) + sectorSize * 0.5f;
            depths[s] = std::sqrt(x * x + z * z);
        }
        if (!ResolveDirectDraws()) error = "a draw could not be resolved";
    }

    ~DrawScene() {
        land.reset();
        rend::ClearRenderQueue();
        rend::Shutdown();
    }

    // PlanSectorDraws with the device's fall-off distance, as RenderSector
    // plans them, each draw resolved to the device objects it binds.
    bool ResolveDirectDraws() {
        Cvar* cvar = FindCvar("g_falloffDetailDist");
        const float falloff = cvar ? cvar->GetFloat() : 150.0f;
        rend::BuffersManager* buffers = rend::GetBuffersManager();
        for (uint32_t s = 0; s < land->m_sectorCount; ++s) {
            LandscapeDraw draws[kLandscapeMaxDraws];
            const uint32_t n = land->PlanSectorDraws(land->m_sectors[s], depths[s], falloff, draws);
            for (uint32_t i = 0; i < n; ++i) {
                const LandscapeDraw& d = draws[i];
                if (!d.m_geometry || !d.m_instance) return false;
                DirectDraw out;
                out.instance = d.m_instance;
                out.pattern = d.m_instance->material->pattern;
                const rend::Geometry& g = *d.m_geometry;
                const uint32_t word = g.FormatWord();
                const rend::VertexDeclarationEntry* decl = buffers->GetVertexDeclaration(word);
                if (!decl) return false;
                out.declaration = decl->decl;
                for (uint32_t st = rend::FirstVertexStream(word); st <= rend::LastVertexStream(word); ++st) {
                    const uint32_t code = rend::StreamFormatCode(word, st);
                    if (code == 0) continue;
                    const rend::BufferRange* r = buffers->Range(g.StreamRange(g.StreamOfPart(st)));
                    if (!r || !r->buffer) return false;
                    out.buffers[st] = r->buffer->Vb();
                    out.offsets[st] = rend::VertexFormatStride(code) * r->start;
                    out.strides[st] = r->buffer->Stride();
                }
                const rend::BufferRange* ir = buffers->Range(g.IndexRange());
                if (!ir || !ir->buffer) return false;
                out.indices = ir->buffer->Ib();
                out.vertexCount = g.VertexCount();
                out.startIndex = ir->start + d.m_first;
                out.primitives = d.m_count > 2 ? d.m_count - 2 : 0;
                // One draw per technique pass the pins select, as submitted.
                uint32_t pins = d.m_forceTextured ? 1u : 0u, mask = pins;
                if (d.m_depthOnly) rend::SetPinField(mask, kLandscapeDepthOnlyBase, pins, rend::PIN_User2);
                uint16_t selected[rend::kMaxSelectedTechniques];
                const uint32_t count =
                    rend::MaterialInstance::SelectTechniquesWith(mask, d.m_instance, selected, pins);
                for (uint32_t t = 0; t < count && t < rend::kMaxSelectedTechniques; ++t) {
                    out.technique = out.pattern->techniques[selected[t]];
                    if (!out.technique || out.technique->renderPass >= rend::PASS_Count) return false;
                    passes[out.technique->renderPass].push_back(out);
                    ++drawCount;
                }
            }
        }
        return drawCount > 0;
    }

    void Submit() const {
        for (uint32_t s = 0; s < land->m_sectorCount; ++s)
            land->RenderSector(land->m_sectors[s], depths[s], 0, 0, 0, 0);
    }

    // The constants of one storage class of a draw's technique.
    static void SetConstants(const DirectDraw& d, uint32_t storage) {
        const rend::MaterialPattern* pattern = d.pattern;
        const uint32_t count = d.technique->bindingCount < pattern->descriptions.size()
                                   ? d.technique->bindingCount
                                   : uint32_t(pattern->descriptions.size());
        for (uint32_t j = 0; j < count; ++j) {
            const rend::MaterialParam* description = pattern->descriptions[j];
            if (!description || description->storage != storage) continue;
            const rend::MaterialParam* slot = description;
            if (storage == rend::STORAGE_PerMaterial) {
                const uint8_t index = pattern->MaterialSlotOf(description->id);
                slot = index < d.instance->material->values.size() ? d.instance->material->values[index]
                                                                   : nullptr;
            } else if (storage == rend::STORAGE_PerInstance) {
                const uint8_t index = pattern->InstanceSlotOf(description->id);
                slot = index < d.instance->values.size() ? d.instance->values[index] : nullptr;
            }
            if (slot) rend::MaterialParams::SetConstants(slot, d.technique->bindings[j], 0);
        }
    }

    // One list of draws, each device object set only when it changes.
    static void DrawDirect(gfx::Device* device, const std::vector<DirectDraw>& draws) {
        rend::UpdateGlobalConstants();
        const rend::Technique* technique = nullptr;
        const rend::Material* material = nullptr;
        gfx::VertexDeclaration* declaration = nullptr;
        gfx::IndexBuffer* indices = nullptr;
        gfx::VertexBuffer* bound[rend::kMaxVertexStreams] = {};
        uint32_t offsets[rend::kMaxVertexStreams] = {};
        for (const DirectDraw& d : draws) {
            if (d.technique != technique) {
                technique = d.technique;
                for (uint32_t slot = 0; slot < rend::kRenderStateSlotCount; ++slot)
                    if (technique->stateMask & (1u << slot))
                        rend::SetRenderStateSlotNow(slot, technique->states[slot].value);
                device->SetVertexShader(technique->vertexShader ? technique->vertexShader->shader : nullptr);
                device->SetPixelShader(technique->pixelShader ? technique->pixelShader->shader : nullptr);
                SetConstants(d, rend::STORAGE_Pattern);
                material = nullptr;
            }
            if (d.instance->material != material) {
                material = d.instance->material;
                SetConstants(d, rend::STORAGE_PerMaterial);
            }
            SetConstants(d, rend::STORAGE_PerInstance);
            if (d.indices != indices) device->SetIndices(indices = d.indices);
            for (uint32_t s = 0; s < rend::kMaxVertexStreams; ++s)
                if (d.buffers[s] && (d.buffers[s] != bound[s] || d.offsets[s] != offsets[s])) {
                    device->SetStreamSource(s, d.buffers[s], d.offsets[s], d.strides[s]);
                    bound[s] = d.buffers[s];
                    offsets[s] = d.offsets[s];
                }
            if (d.declaration != declaration) device->SetVertexDeclaration(declaration = d.declaration);
            device->DrawIndexedPrimitive(gfx::PrimitiveType::TriangleStrip, 0, 0, d.vertexCount, d.startIndex,
                                         d.primitives);
        }
    }

    // The direct frame: into the scene targets as the queue draws, the
    // render states put back as the queue leaves them.
    void DirectFrame() const {
        rend::RenderGlobals& globals = rend::Globals();
        gfx::Device* device = globals.device;
        uint32_t saved[rend::kRenderStateSlotCount];
        for (uint32_t slot = 0; slot < rend::kRenderStateSlotCount; ++slot)
            saved[slot] = rend::GetRenderStateSlot(slot);
        device->SetRenderTarget(0, globals.sceneColor);
        device->SetDepthStencilSurface(globals.sceneDepth);
        rend::ApplyViewport(globals.viewport);
        for (const std::vector<DirectDraw>& list : passes)
            if (!list.empty()) DrawDirect(device, list);
        device->SetRenderTarget(0, globals.backBuffer);
        device->SetDepthStencilSurface(globals.backBufferDepth);
        rend::ApplyViewport(globals.viewport);
        for (uint32_t slot = 0; slot < rend::kRenderStateSlotCount; ++slot)
            rend::SetRenderStateSlotNow(slot, saved[slot]);
        // The manager's binding cache no longer says what is bound.
        rend::GetBuffersManager()->ResetBindings();
    }

    void QueueFrame() const {
        Submit();
        rend::DrawRenderQueue(0);
        rend::ClearRenderQueue();
    }

    // The scene colour target resolved and read back as raw texels; empty
    // when it cannot be.
    static std::vector<uint8_t> ReadSceneColor() {
        rend::RenderGlobals& globals = rend::Globals();
        gfx::Device* d = globals.device;
        gfx::Surface* scene = globals.sceneColor;
        if (!scene) return {};
        gfx::SurfaceDesc desc;
        scene->GetDesc(&desc);
        gfx::Surface* resolved = nullptr;
        gfx::Surface* copy = nullptr;
        std::vector<uint8_t> texels;
        gfx::LockedRect lr{};
        if (gfx::Succeeded(
                d->CreateRenderTarget(desc.width, desc.height, desc.format, 0, 0, false, &resolved)) &&
            gfx::Succeeded(d->StretchRect(scene, nullptr, resolved, nullptr, gfx::TEXF_None)) &&
            gfx::Succeeded(d->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format,
                                                          gfx::Pool::SystemMem, &copy)) &&
            gfx::Succeeded(d->GetRenderTargetData(resolved, copy)) &&
            gfx::Succeeded(copy->LockRect(&lr, nullptr, gfx::kLockReadOnly))) {
            const size_t row =
                desc.format == gfx::Format::A16B16G16R16F ? size_t(desc.width) * 8 : size_t(desc.width) * 4;
            texels.resize(row * desc.height);
            for (uint32_t y = 0; y < desc.height; ++y)
                std::memcpy(texels.data() + row * y, static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch,
                            row);
            copy->UnlockRect();
        }
        if (copy) copy->Release();
        if (resolved) resolved->Release();
        return texels;
    }

    static void ClearSceneTargets() {
        rend::RenderGlobals& globals = rend::Globals();
        globals.device->SetRenderTarget(0, globals.sceneColor);
        globals.device->SetDepthStencilSurface(globals.sceneDepth);
        rend::ClearNow(0, 5);
        globals.device->SetRenderTarget(0, globals.backBuffer);
        globals.device->SetDepthStencilSurface(globals.backBufferDepth);
    }

    // Both paths once from cleared targets: the pixels the queue covers and
    // the pixels where the two pictures differ. False when less than half the
    // target was drawn or more than 1% of the drawn pixels differ.
    bool ComparePictures(benchmark::State& state) const {
        ClearSceneTargets();
        QueueFrame();
        const std::vector<uint8_t> queued = ReadSceneColor();
        ClearSceneTargets();
        DirectFrame();
        const std::vector<uint8_t> direct = ReadSceneColor();
        if (queued.empty() || queued.size() != direct.size()) return false;
        const size_t texel = queued.size() / (size_t(kTarget) * kTarget);
        uint32_t covered = 0, differing = 0;
        for (size_t i = 0; i < queued.size(); i += texel) {
            const bool drawn =
                std::any_of(queued.begin() + i, queued.begin() + i + texel, [](uint8_t b) { return b != 0; });
            covered += drawn;
            differing += std::memcmp(queued.data() + i, direct.data() + i, texel) != 0;
        }
        state.counters["covered"] = covered;
        state.counters["differing"] = differing;
        state.counters["draws"] = double(drawCount);
        const bool same = covered > kTarget * kTarget / 2 && differing <= covered / 100;
        if (!same)
            std::fprintf(stderr, "scene_landscape: %u of %u pixels drawn, %u differ\n", covered,
                         kTarget * kTarget, differing);
        return same;
    }
};

// One side of the comparison: the pictures are checked once, then `frame`
// draws the 16 sectors per iteration.
void RunDrawBenchmark(benchmark::State& state, void (DrawScene::*frame)() const) {
    DrawScene scene;
    if (scene.error) {
        state.SkipWithError(scene.error);
        return;
    }
    if (!scene.ComparePictures(state)) {
        state.SkipWithError("the two paths did not draw the sectors alike");
        return;
    }
    for (auto _ : state) {
        (scene.*frame)();
        glFinish();
    }
    state.SetLabel(PatternLabel());
    state.SetItemsProcessed(state.iterations() * int64_t(scene.drawCount));
}

void BM_LandscapeRenderSectorQueue(benchmark::State& state) {
    RunDrawBenchmark(state, &DrawScene::QueueFrame);
}
BENCHMARK(BM_LandscapeRenderSectorQueue)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LandscapeRenderSectorDirect(benchmark::State& state) {
    RunDrawBenchmark(state, &DrawScene::DirectFrame);
}
BENCHMARK(BM_LandscapeRenderSectorDirect)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
