// The decal builders against plain clipping code doing the geometric part
// of the same work, in one run.
//
// DecalGeometry::ClipTriangles (XNpApTn member) over the 85 triangles of a
// mesh surface (a bumpy 9 x 5 cell grid, 24-byte records) and the 341
// triangles of a landscape sector under a decal (1023 sector-vertex
// indices), both cut to a decal box turned 30 degrees about its normal so
// that many triangles are cut and some fall wholly outside. The
// plain side is a Sutherland-Hodgman loop over the same records and planes
// (positions read from the same 24-byte records, the landscape's positions
// assembled the same way) that writes fan positions and planar u, v
// (20 bytes a vertex). Before timing, the two sides' vertex counts and
// positions (in case 0 also u and v) are compared once (counter
// "differing").
//
// uv case 0 is the plain decal (target: within 1.5x of the plain loop);
// case 3 tilts both side-plane pairs so that they meet in lines and u and v
// are measured as crossings (reported, no target). The builders run with
// the permanent flag, so the packed u is -U and can be compared.
//
// Placement (BM_DecalPlaceOnSurface against BM_DecalPlainPlacement): 1,000
// seeded 1-unit decals (half sizes 0.5, turned at random about the normal)
// laid permanently on one flat mesh surface of 4,096 triangles (64 x 32
// cells of one unit, 24-byte records), each through
// DecalsSystem::PlaceOnSurface with its storage (lists, blocks, owner masks,
// the block geometry's lock over the recording device, the lists' materials
// of the bundled "Decals" pattern). The storage is
// cleared between iterations, outside the timing. The plain side does the
// same geometric work without the decal system: for every triangle the
// reject by the surface's radius, then the exact sphere test (two square
// roots), the facing test with a normalised normal, at most 85 triangles,
// the plain Sutherland-Hodgman loop above, and a memcpy of each decal's
// vertices into 3072-vertex blocks. Before timing, every decal's stored
// vertex count and positions are compared with the plain side's (counter
// "differing"). Target: within 1.5x of the plain side; "decals/s" reports
// the rate.
//
// Run: taskset -c 1 kyv_scene_bench --benchmark_filter=Decal (medians of 5 repetitions)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "RenderBenchSupport.h"
#include "core/Math.h"
#include "core/Rand.h"
#include "scene/DecalClip.h"
#include "scene/DecalPlacement.h"
#include "scene/DecalRequest.h"
#include "scene/DecalsSystem.h"
#include "scene/Landscape.h"
#include "scene/Scene.h"
#include "platform/gfx/GfxDevice.h"
#include "render/Geometry.h"
#include "render/RenderDevice.h"

namespace {

using namespace kyv;

constexpr uint32_t kCapacity = 5120;
constexpr uint32_t kMeshTriangles = 85;
constexpr uint32_t kLandIndices = 1023; // 341 triangles
// The landscape request is the mesh's moved onto the middle of the sector's cells.
const Vec3 kLandShift(16.5f, 0.0f, 11.0f);

struct MeshVertex {
    float x[3];
    uint8_t np[4];
    uint8_t ap[4];
    int16_t tn[2];
};
static_assert(sizeof(MeshVertex) == 24);

struct PlainVertex {
    float x[3];
    float u, v;
};

struct DecalBench {
    std::vector<MeshVertex> mesh;
    std::vector<uint16_t> meshIndices;
    std::unique_ptr<Landscape> land;
    std::unique_ptr<LandscapeSector> sector;
    std::vector<uint16_t> landIndices;
    DecalRequest request[2]; // case 0, case 3
    DecalUvLines lines[2];
    std::vector<uint8_t> out;
    std::vector<PlainVertex> plain;
    const char* error = nullptr;
};

DecalRequest MakeRequest(const Vec3& centre, bool tilted) {
    const float angle = 0.5235988f; // 30 degrees about the normal
    DecalRequest r;
    r.Set(nullptr, centre, {0, 1, 0}, {std::cos(angle), 0, std::sin(angle)}, {5.0f, 3.5f, 3.0f});
    if (tilted) {
        // Lean plane 2 and plane 5 by about 6 degrees, as a skid segment's sides do.
        for (uint32_t p : {kDecalPlaneUMin, kDecalPlaneVMin}) {
            DecalPlane& plane = r.m_planes[p];
            const Vec3 onPlane = plane.m_normal * plane.m_d; // the normal is unit
            plane.m_normal = (plane.m_normal + Cross(r.m_normalAxis, plane.m_normal) * 0.1f).GetNormalized();
            plane.m_d = Dot(plane.m_normal, onPlane);
        }
    }
    return r;
}

DecalBench& Prepare() {
    static DecalBench bench = [] {
        DecalBench b;
        // Mesh: 9 x 5 cells of 1.4 units around the origin, two triangles each,
        // the first 85 kept; gentle bumps so that the back planes matter little.
        const uint32_t cols = 9, rows = 5;
        for (uint32_t r = 0; r <= rows; ++r)
            for (uint32_t c = 0; c <= cols; ++c) {
                MeshVertex v{};
                v.x[0] = (float(c) - 4.5f) * 1.4f;
                v.x[2] = (float(r) - 2.5f) * 1.4f;
                v.x[1] = 0.2f * std::sin(v.x[0] * 1.3f) * std::cos(v.x[2] * 0.7f);
                const uint8_t k = uint8_t(r * 11 + c * 7);
                v.np[0] = k, v.np[1] = uint8_t(255 - k), v.np[2] = 128, v.np[3] = 255;
                v.ap[0] = uint8_t(k * 3), v.ap[1] = 40, v.ap[2] = uint8_t(200 - k), v.ap[3] = 255;
                v.tn[0] = int16_t(c * 3000), v.tn[1] = int16_t(-int32_t(r) * 5000);
                b.mesh.push_back(v);
            }
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t c = 0; c < cols; ++c) {
                const uint16_t i = uint16_t(r * (cols + 1) + c);
                b.meshIndices.insert(b.meshIndices.end(), {i, uint16_t(i + cols + 2), uint16_t(i + cols + 1),
                                                           i, uint16_t(i + 1), uint16_t(i + cols + 2)});
            }
        b.meshIndices.resize(3 * kMeshTriangles);

        // Landscape: a 64 x 64 grid of 1-unit cells, the sector at (32, 32),
        // rolling heights; 15 x 12 cells around the decal (its bounds), the
        // first 1023 indices.
        b.land = std::make_unique<Landscape>();
        if (!b.land->SetGrid(64, 64, 1.0f, 0.0f)) {
            b.error = "no grid";
            return b;
        }
        b.land->BuildSharedGeometry();
        if (b.land->m_localPositions == nullptr) {
            b.error = "no grid tables";
            return b;
        }
        b.sector = std::make_unique<LandscapeSector>();
        LandscapeSector& s = *b.sector;
        s.m_firstColumn = 32;
        s.m_firstRow = 32;
        s.m_heights = new float[kLandscapeSectorVerts];
        s.m_vertexRecords = new uint8_t[kLandscapeSectorVerts * 8];
        for (uint32_t i = 0; i < kLandscapeSectorVerts; ++i) {
            s.m_heights[i] = 0.5f * std::sin(float(i % 33) * 0.4f) * std::cos(float(i / 33) * 0.3f);
            for (uint32_t k = 0; k < 8; ++k) s.m_vertexRecords[8 * i + k] = uint8_t(i * 5 + k * 31);
        }
        for (uint32_t r = 5; r < 17; ++r)
            for (uint32_t c = 9; c < 24; ++c) {
                const uint16_t i = uint16_t(r * 33 + c);
                b.landIndices.insert(b.landIndices.end(), {i, uint16_t(i + 34), uint16_t(i + 33), i,
                                                           uint16_t(i + 1), uint16_t(i + 34)});
            }
        b.landIndices.resize(kLandIndices);

        b.request[0] = MakeRequest({0, 0, 0}, false);
        b.request[1] = MakeRequest({0, 0, 0}, true);
        for (int k = 0; k < 2; ++k) b.lines[k] = DecalGeometry::ChooseUvCase(b.request[k]);
        if (b.lines[0].m_case != 0 || b.lines[1].m_case != 3) {
            b.error = "the requests do not give cases 0 and 3";
            return b;
        }
        b.out.assign(size_t(kCapacity) * kDecalVertexBytes, 0);
        b.plain.assign(kCapacity, {});
        return b;
    }();
    return bench;
}

DecalRequest Moved(const DecalRequest& r) {
    DecalRequest moved = r;
    moved.m_centre += kLandShift;
    for (DecalPlane& p : moved.m_planes) p.m_d += Dot(p.m_normal, kLandShift);
    return moved;
}

// The builders over both sources; returns the vertex count.
uint32_t RunBuilders(DecalBench& b, int which, rend::GeometryWriter& writer) {
    writer.BeginOver(b.out.data(), kCapacity, kDecalVertexFormat);
    const DecalUvRect uv;
    const DecalMeshSource mesh{b.mesh.data(), uint32_t(b.mesh.size()), kDecalSourceXNpApTn};
    DecalGeometry::ClipTriangles(writer, b.meshIndices.data(), uint32_t(b.meshIndices.size()),
                                 b.request[which], mesh, uv, 1, b.lines[which]);
    const DecalRequest onLand = Moved(b.request[which]);
    DecalUvLines lines = b.lines[which];
    lines.m_line1.m_point += kLandShift;
    lines.m_line2.m_point += kLandShift;
    DecalGeometry::ClipTriangles(writer, b.landIndices.data(), uint32_t(b.landIndices.size()), onLand,
                                 *b.land, *b.sector, uv, 1, lines);
    return writer.VerticesWritten();
}

// ---- the plain loop ----

struct PlainPlanes {
    DecalPlane planes[6];
    float fu, fv;
};

PlainPlanes MakePlain(const DecalRequest& r) {
    PlainPlanes p;
    std::memcpy(p.planes, r.m_planes, sizeof p.planes);
    const Vec3 e = Cross(r.m_normalAxis, r.m_tangentAxis);
    const Vec3 q = r.m_centre + r.m_tangentAxis * r.m_halfSizes.x + e * r.m_halfSizes.y;
    p.fu = 1.0f / (Dot(r.m_planes[2].m_normal, q) - r.m_planes[2].m_d);
    p.fv = 1.0f / (Dot(r.m_planes[5].m_normal, q) - r.m_planes[5].m_d);
    return p;
}

uint32_t PlainClip(const Vec3* tri, const PlainPlanes& p, PlainVertex* out, uint32_t count) {
    Vec3 a[9], b[9];
    a[0] = tri[0], a[1] = tri[1], a[2] = tri[2];
    Vec3* cur = a;
    Vec3* next = b;
    uint32_t n = 3;
    for (uint32_t index : {2u, 3u, 4u, 5u, 0u, 1u}) {
        const DecalPlane& plane = p.planes[index];
        float d[9];
        uint32_t outside = 0;
        for (uint32_t k = 0; k < n; ++k) {
            d[k] = Dot(plane.m_normal, cur[k]) - plane.m_d;
            outside |= uint32_t(d[k] < 0.0f) << k;
        }
        if (outside == (1u << n) - 1u) return count;
        if (outside == 0) continue;
        uint32_t m = 0;
        for (uint32_t k = 0, prev = n - 1; k < n; prev = k++) {
            const bool po = (outside >> prev) & 1u, co = (outside >> k) & 1u;
            if (po != co) {
                const uint32_t i = po ? k : prev, o = po ? prev : k;
                const float t = d[i] / Dot(plane.m_normal, cur[i] - cur[o]);
                if (m < 9) next[m++] = cur[i] + (cur[o] - cur[i]) * t;
            }
            if (!co && m < 9) next[m++] = cur[k];
        }
        n = m;
        Vec3* s = cur;
        cur = next;
        next = s;
    }
    if (count + 3 * n > kCapacity) return count;
    for (uint32_t k = 0; k + 2 < n; ++k)
        for (uint32_t c : {k, k + 1, n - 1}) {
            PlainVertex& v = out[count++];
            v.x[0] = cur[c].x, v.x[1] = cur[c].y, v.x[2] = cur[c].z;
            v.u = (Dot(p.planes[3].m_normal, cur[c]) - p.planes[3].m_d) * p.fu;
            v.v = (Dot(p.planes[4].m_normal, cur[c]) - p.planes[4].m_d) * p.fv;
        }
    return count;
}

uint32_t RunPlain(DecalBench& b, int which) {
    uint32_t count = 0;
    const PlainPlanes mp = MakePlain(b.request[which]);
    for (size_t t = 0; t + 2 < b.meshIndices.size(); t += 3) {
        Vec3 tri[3];
        for (int c = 0; c < 3; ++c) std::memcpy(&tri[c], b.mesh[b.meshIndices[t + c]].x, 12);
        count = PlainClip(tri, mp, b.plain.data(), count);
    }
    const PlainPlanes lp = MakePlain(Moved(b.request[which]));
    const Landscape& land = *b.land;
    const LandscapeSector& s = *b.sector;
    const float ox = float(s.m_firstColumn) * land.m_cellSize, oz = float(s.m_firstRow) * land.m_cellSize;
    for (size_t t = 0; t + 2 < b.landIndices.size(); t += 3) {
        Vec3 tri[3];
        for (int c = 0; c < 3; ++c) {
            const uint32_t i = b.landIndices[t + c];
            tri[c] = {land.m_localPositions[i][0] + ox, s.m_heights[i], land.m_localPositions[i][1] + oz};
        }
        count = PlainClip(tri, lp, b.plain.data(), count);
    }
    return count;
}

// Counts the vertices where the two sides differ (positions; in case 0 also
// u and v).
uint32_t Compare(DecalBench& b, int which, uint32_t builders, uint32_t plain) {
    if (builders != plain) return builders > plain ? builders : plain;
    uint32_t differing = 0;
    for (uint32_t k = 0; k < builders; ++k) {
        float o[9];
        std::memcpy(o, b.out.data() + size_t(k) * kDecalVertexBytes, 12);
        std::memcpy(o + 6, b.out.data() + size_t(k) * kDecalVertexBytes + 24, 8);
        const PlainVertex& p = b.plain[k];
        bool same = std::fabs(o[0] - p.x[0]) < 1e-5f && std::fabs(o[1] - p.x[1]) < 1e-5f &&
                    std::fabs(o[2] - p.x[2]) < 1e-5f;
        if (which == 0) {
            const float u = p.u > 0.0f ? (p.u < 0.999f ? p.u : 0.999f) : 0.0f;
            const float v = std::floor(o[7] / 16.0f) / 1024.0f - 1.0f;
            same = same && std::fabs(-o[6] - u) < 1e-5f && std::fabs(v - p.v) < 1.01f / 1024.0f;
        }
        differing += same ? 0 : 1;
    }
    return differing;
}

void BM_DecalClipTriangles(benchmark::State& state) {
    DecalBench& b = Prepare();
    if (b.error) {
        state.SkipWithError(b.error);
        return;
    }
    const int which = state.range(0) == 0 ? 0 : 1;
    rend::GeometryWriter writer;
    const uint32_t builders = RunBuilders(b, which, writer);
    const uint32_t differing = Compare(b, which, builders, RunPlain(b, which));
    for (auto _ : state) {
        benchmark::DoNotOptimize(RunBuilders(b, which, writer));
        benchmark::ClobberMemory();
    }
    state.counters["vertices"] = double(builders);
    state.counters["differing"] = double(differing);
    state.SetLabel(which == 0 ? "uv case 0" : "uv case 3");
}
BENCHMARK(BM_DecalClipTriangles)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_DecalPlainClip(benchmark::State& state) {
    DecalBench& b = Prepare();
    if (b.error) {
        state.SkipWithError(b.error);
        return;
    }
    uint32_t count = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(count = RunPlain(b, 0));
        benchmark::ClobberMemory();
    }
    state.counters["vertices"] = double(count);
}
BENCHMARK(BM_DecalPlainClip)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// ---- placement ----

constexpr uint32_t kPlaceDecals = 1000;
constexpr uint32_t kFloorColumns = 64, kFloorRows = 32; // 4,096 triangles
constexpr uint32_t kPlainBlockVertices = 3072;
constexpr char kPlaceKinds[] = "plain { }\n";

// The floor, its surface record and the plain side's blocks: made once.
struct PlaceFloor {
    std::vector<MeshVertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<Vec3> centres;
    LeafSurface surface;
    // The decals, seeded; their kind is set over each benchmark's system.
    std::vector<DecalRequest> requests;
    std::string root; // the bench data folder with the decal kinds
    // The plain side's blocks and output.
    std::vector<std::vector<PlainVertex>> blocks;
    std::vector<PlainVertex> plain;
    const char* error = nullptr;
};

PlaceFloor& PrepareFloor() {
    static PlaceFloor floor = [] {
        PlaceFloor b;
        // The floor: shared vertices, cells wound as the landscape's (their
        // normal (p2 - p0) x (p1 - p0) points up).
        for (uint32_t r = 0; r <= kFloorRows; ++r)
            for (uint32_t c = 0; c <= kFloorColumns; ++c) {
                MeshVertex v{};
                v.x[0] = float(c);
                v.x[2] = float(r);
                v.np[0] = 128, v.np[1] = 255, v.np[2] = 128, v.np[3] = 255;
                v.ap[0] = 255, v.ap[1] = 128, v.ap[2] = 128, v.ap[3] = 255;
                v.tn[0] = int16_t(c * 512), v.tn[1] = int16_t(r * 512);
                b.vertices.push_back(v);
            }
        const uint32_t row = kFloorColumns + 1;
        for (uint32_t r = 0; r < kFloorRows; ++r)
            for (uint32_t c = 0; c < kFloorColumns; ++c) {
                const uint16_t i = uint16_t(r * row + c);
                const uint16_t cell[6] = {i, uint16_t(i + row + 1), uint16_t(i + row),
                                          i, uint16_t(i + 1),       uint16_t(i + row + 1)};
                b.indices.insert(b.indices.end(), std::begin(cell), std::end(cell));
            }
        float radius = 0.0f;
        for (size_t t = 0; t < b.indices.size(); t += 3) {
            Vec3 p[3];
            for (int k = 0; k < 3; ++k) std::memcpy(&p[k], b.vertices[b.indices[t + k]].x, 12);
            const Vec3 centre = (p[0] + p[1] + p[2]) * (1.0f / 3.0f);
            b.centres.push_back(centre);
            for (const Vec3& q : p) radius = std::max(radius, std::sqrt((q - centre).LengthSquared()));
        }
        LeafSurface& s = b.surface;
        s.m_vertexLayout = kDecalSourceXNpApTn;
        s.m_vertices = reinterpret_cast<const uint8_t*>(b.vertices.data());
        s.m_vertexCount = uint32_t(b.vertices.size());
        s.m_triangles = b.indices.data();
        s.m_centres = b.centres.data();
        s.m_triangleCount = uint32_t(b.centres.size());
        s.m_radius = radius;

        // The decal kinds as a file of the bench folder, read through the
        // file server as the game reads them, and the bundled "Decals"
        // pattern over its shader cache, which the decal lists take.
        b.root = bench::MakeShaderCacheFolder("scene_decals", "kyv-decalbench", [](const std::string& data) {
            namespace fs = std::filesystem;
            std::string file = data + "/" + kDecalDescriptionFile;
            std::replace(file.begin(), file.end(), '\\', '/');
            fs::create_directories(fs::path(file).parent_path());
            std::ofstream(file, std::ios::binary) << kPlaceKinds;
            fs::copy_file(fs::path(KYV_SOURCE_DATA) / "materials/decals.mmp", data + "/materials/decals.mmp");
            // The renderer's own rectangle pattern, which it asks for at start-up.
            fs::create_directories(data + "/materials/misc");
            fs::copy_file(fs::path(KYV_SOURCE_DATA) / "materials/misc/rect2d.mmp", data + "/materials/misc/rect2d.mmp");
        });
        if (b.root.empty()) b.error = "no bench folder";

        SRand(20261213);
        for (uint32_t d = 0; d < kPlaceDecals; ++d) {
            const float x = 1.0f + RandUnit() * float(kFloorColumns - 2);
            const float z = 1.0f + RandUnit() * float(kFloorRows - 2);
            const float angle = RandUnit() * 6.2831853f;
            DecalRequest r;
            r.Set(nullptr, {x, 0.0f, z}, {0, 1, 0}, {std::cos(angle), 0, std::sin(angle)}, {0.5f, 0.5f, 0.5f});
            b.requests.push_back(r);
        }
        b.plain.assign(kCapacity, {});
        return b;
    }();
    return floor;
}

// The recording device and the decal system over the floor, for one
// benchmark: the device, the file server's folder and the system are the
// program's, so they are given back when the benchmark ends and a later
// benchmark starts its own.
class PlaceBench {
public:
    PlaceFloor& floor;
    std::unique_ptr<DecalsSystem> system;
    std::vector<DecalRequest> requests;
    const char* error = nullptr;

    PlaceBench() : floor(PrepareFloor()) {
        if ((error = floor.error) != nullptr) return;
        if (!bench::ServeBenchRoot(floor.root)) {
            error = "no bench folder";
            return;
        }
        rend::SetDeviceKind(gfx::DeviceKind::Recording);
        m_device = true;
        if (!rend::Init() || !rend::CreateDevice(64, 64, false)) {
            error = "no recording device";
            return;
        }
        if ((error = bench::StartBenchMaterials()) != nullptr) return;
        system = std::make_unique<DecalsSystem>();
        system->Init();
        const DecalDescription* kind = system->FindDescription("plain");
        if (kind == nullptr) {
            error = "no decal kind";
            return;
        }
        requests = floor.requests;
        for (DecalRequest& r : requests) r.m_description = kind;
    }

    ~PlaceBench() {
        // The system's geometry and materials belong to the device: they go first.
        if (system) system->Shutdown();
        system.reset();
        if (m_device) rend::Shutdown();
    }

    PlaceBench(const PlaceBench&) = delete;
    PlaceBench& operator=(const PlaceBench&) = delete;

private:
    bool m_device = false;
};

// The plain placement of one decal: gathering with exact tests, the plain
// clip, a memcpy into the current block. Returns the decal's vertex count.
uint32_t PlainPlace(PlaceFloor& b, const DecalRequest& r, size_t& block, uint32_t& used) {
    const LeafSurface& s = b.surface;
    const float size = std::sqrt(r.m_halfSizes.LengthSquared());
    const float reach = (s.m_radius + size) * (s.m_radius + size);
    const PlainPlanes planes = MakePlain(r);
    uint32_t gathered = 0, count = 0;
    for (uint32_t i = 0; i < s.m_triangleCount && gathered < 85; ++i) {
        const Vec3 centre = s.m_centres[i];
        const float t = (r.m_centre - centre).LengthSquared();
        if (t > reach) continue;
        Vec3 tri[3];
        float k = 0.0f;
        for (int c = 0; c < 3; ++c) {
            std::memcpy(&tri[c], b.vertices[s.m_triangles[3 * i + c]].x, 12);
            k = std::max(k, (tri[c] - centre).LengthSquared());
        }
        if (std::sqrt(t) >= size + std::sqrt(k)) continue;
        const Vec3 n = Cross(tri[2] - tri[0], tri[1] - tri[0]);
        const float len = std::sqrt(n.LengthSquared());
        if (!(len > 0.0f) || Dot(n, r.m_normalAxis) / len <= 0.25f) continue;
        ++gathered;
        count = PlainClip(tri, planes, b.plain.data(), count);
    }
    if (count == 0) return 0;
    if (used + count > kPlainBlockVertices) {
        ++block;
        used = 0;
    }
    if (block >= b.blocks.size()) b.blocks.emplace_back(kPlainBlockVertices);
    std::memcpy(b.blocks[block].data() + used, b.plain.data(), count * sizeof(PlainVertex));
    used += count;
    return count;
}

// The stored span of a handle, or null.
const DecalSpan* SpanOf(const DecalsSystem& system, uint32_t handle) {
    if ((handle & 0xFF) >= system.GetListCount()) return nullptr;
    for (const DecalBlock* k = system.GetList(handle & 0xFF).m_first; k != nullptr; k = k->m_next)
        if (k->m_id == handle >> 16) return &k->m_decals[handle >> 8 & 0xFF];
    return nullptr;
}

// Every decal once through both sides: the decals whose vertex counts or
// positions differ.
uint32_t ComparePlacement(PlaceBench& p, uint32_t& vertices) {
    DecalsSystem& system = *p.system;
    PlaceFloor& b = p.floor;
    system.Clear();
    const uint32_t owner = system.AddOwner(nullptr);
    size_t block = 0;
    uint32_t used = 0, differing = 0;
    vertices = 0;
    for (const DecalRequest& r : p.requests) {
        const uint32_t handle = system.PlaceOnSurface(owner, r, b.surface, true);
        const DecalSpan* span = handle != 0 ? SpanOf(system, handle) : nullptr;
        const uint32_t n = span != nullptr ? span->m_count : 0;
        const uint32_t plain = PlainPlace(b, r, block, used);
        vertices += n;
        bool same = n == plain;
        for (uint32_t k = 0; same && k < n; ++k) {
            float x[3];
            std::memcpy(x, system.TempVertices() + size_t(k) * kDecalVertexBytes, sizeof x);
            const PlainVertex& p = b.plain[k];
            same = std::fabs(x[0] - p.x[0]) < 1e-5f && std::fabs(x[1] - p.x[1]) < 1e-5f &&
                   std::fabs(x[2] - p.x[2]) < 1e-5f;
        }
        differing += same ? 0 : 1;
    }
    return differing;
}

void BM_DecalPlaceOnSurface(benchmark::State& state) {
    PlaceBench b;
    if (b.error) {
        state.SkipWithError(b.error);
        return;
    }
    uint32_t vertices = 0;
    const uint32_t differing = ComparePlacement(b, vertices);
    DecalsSystem& system = *b.system;
    uint32_t stored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        system.Clear();
        const uint32_t owner = system.AddOwner(nullptr);
        state.ResumeTiming();
        for (const DecalRequest& r : b.requests)
            stored += system.PlaceOnSurface(owner, r, b.floor.surface, true) != 0 ? 1 : 0;
    }
    state.counters["decals/s"] =
        benchmark::Counter(double(state.iterations()) * kPlaceDecals, benchmark::Counter::kIsRate);
    state.counters["stored"] = double(stored) / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["vertices"] = double(vertices);
    state.counters["differing"] = double(differing);
    system.Clear();
}
BENCHMARK(BM_DecalPlaceOnSurface)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_DecalPlainPlacement(benchmark::State& state) {
    PlaceFloor& b = PrepareFloor();
    if (b.error) {
        state.SkipWithError(b.error);
        return;
    }
    uint32_t vertices = 0;
    for (auto _ : state) {
        size_t block = 0;
        uint32_t used = 0;
        vertices = 0;
        for (const DecalRequest& r : b.requests) vertices += PlainPlace(b, r, block, used);
        benchmark::DoNotOptimize(vertices);
        benchmark::ClobberMemory();
    }
    state.counters["decals/s"] =
        benchmark::Counter(double(state.iterations()) * kPlaceDecals, benchmark::Counter::kIsRate);
    state.counters["vertices"] = double(vertices);
}
BENCHMARK(BM_DecalPlainPlacement)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
