// The level generator: the zone, portals and checksum chunk layouts the scene
// reads, the generated quad trees and portals, the files of a written level
// (map text, zone model with its geometry data, skin file, textures, other
// files), the landscape parts of the demo level: vertex records from the
// heights, row strips, layers over the surface bands, the base maps; and the
// demo level's grass.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/ChunkFile.h"
#include "scene/Landscape.h"
#include "platform/gfx/GfxImage.h"
#include "render/VertexFormats.h"
#include "tools/levelgen/LevelGen.h"
#include "tools/levelgen/LevelGenGrass.h"
#include "tools/levelgen/LevelGenLandscape.h"
#include "tools/model/ModelWriter.h"

namespace kyv::levelgen {
namespace {

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
    uint16_t v = 0;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}
float F32(const std::vector<uint8_t>& b, size_t at) {
    float v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The plane normal as the scene computes it from a portal's first two
// points relative to the points' mean.
Point SceneNormal(const PortalDesc& p) {
    Point c{0, 0, 0};
    for (const Point& q : p.points)
        for (int a = 0; a < 3; ++a) c[a] += q[a] / float(p.points.size());
    Point u{}, v{};
    for (int a = 0; a < 3; ++a) {
        u[a] = p.points[1][a] - c[a];
        v[a] = p.points[0][a] - c[a];
    }
    Point n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float& f : n) f /= len;
    return n;
}

TEST(LevelGenTest, ZoneChunkLaysTheBlocksOutAfterTheHeader) {
    ZoneDesc zone;
    zone.name = "hall";
    zone.index = 7;
    zone.textures = {"ab", "cde"}; // 7 name bytes, padded to 8
    zone.planes = {{{1, 0, 0}, 2.5f}};
    zone.headerWords = {11, 12, 13, 14};
    InnerNodeDesc root;
    root.children = {-2, -3, -1, -1};
    zone.inner.push_back(root);
    zone.leaves.resize(2);
    zone.leaves[1].materialRefs = {3, 4};
    zone.leaves[1].surfaces.push_back({1, 2, 3, 4, 5.0f, 6});
    const std::vector<uint8_t> b = WriteZoneChunk(zone);

    EXPECT_EQ(U32(b, 0), kZoneHeaderSize);
    EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 4), "hall");
    const uint32_t header[] = {7, 1, 2, 2, 2, 1, 0, 11, 12, 13, 14};
    for (uint32_t i = 0; i < std::size(header); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(U32(b, 4 + 32 + 4 * i), header[i]);
    }
    size_t at = 4 + kZoneHeaderSize;
    EXPECT_EQ(U32(b, at), 8u); // A
    EXPECT_EQ(U32(b, at + 4), 0u);
    EXPECT_EQ(U32(b, at + 8), 3u);
    at += 12;
    EXPECT_EQ(U32(b, at), 7u); // B: the unpadded size, then the padding
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + at + 4 + 3)), "cde");
    EXPECT_EQ(b[at + 4 + 7], 0);
    at += 4 + 8;
    EXPECT_EQ(U32(b, at), 20u); // C; no D without points
    EXPECT_EQ(F32(b, at + 16), 2.5f);
    at += 24;
    EXPECT_EQ(U32(b, at), kInnerNodeRecordSize); // E
    EXPECT_EQ(int32_t(U32(b, at + 4 + 48)), -2);
    EXPECT_EQ(int32_t(U32(b, at + 4 + 56)), -1);
    at += 4 + kInnerNodeRecordSize;
    EXPECT_EQ(U32(b, at), 2 * kLeafRecordSize); // F
    const size_t leaf1 = at + 4 + kLeafRecordSize;
    EXPECT_EQ(U16(b, leaf1 + 72), 2u);
    EXPECT_EQ(U16(b, leaf1 + 74), 1u);
    at += 4 + 2 * kLeafRecordSize;
    EXPECT_EQ(U32(b, at), 8u); // G
    EXPECT_EQ(U32(b, at + 8), 4u);
    at += 12;
    EXPECT_EQ(U32(b, at), kSurfaceRecordSize); // H
    EXPECT_EQ(U16(b, at + 4), 1u);
    EXPECT_EQ(U16(b, at + 10), 4u);
    EXPECT_EQ(F32(b, at + 12), 5.0f);
    EXPECT_EQ(b[at + 16], 6);
    EXPECT_EQ(b.size(), at + 4 + kSurfaceRecordSize);
}

TEST(LevelGenTest, OverridesChangeOnlyTheHeaderWords) {
    ZoneDesc zone = MakeBoxZone(3, {0, 0, 0, 4, 4, 4}, true, 0);
    const std::vector<uint8_t> plain = WriteZoneChunk(zone);
    zone.leafCountOverride = 9;
    zone.textureCountOverride = 131;
    std::vector<uint8_t> broken = WriteZoneChunk(zone);
    EXPECT_EQ(U32(broken, 4 + 40), 9u);
    EXPECT_EQ(U32(broken, 4 + 48), 131u);
    PatchU32(broken, 4 + 40, 1);
    PatchU32(broken, 4 + 48, 0);
    EXPECT_EQ(broken, plain);

    // A header size word other than 92 moves the blocks with it.
    zone = MakeBoxZone(3, {0, 0, 0, 4, 4, 4}, false, 0);
    zone.headerSizeOverride = 100;
    const std::vector<uint8_t> longer = WriteZoneChunk(zone);
    EXPECT_EQ(U32(longer, 0), 100u);
    EXPECT_EQ(longer.size(), WriteZoneChunk(MakeBoxZone(3, {0, 0, 0, 4, 4, 4}, false, 0)).size() + 8);
    EXPECT_EQ(U32(longer, 4 + 100), 0u); // block A of no textures

    // Patching past the end does nothing.
    std::vector<uint8_t> copy = longer;
    PatchU32(copy, copy.size() - 3, 0xFFFFFFFFu);
    PatchF32(copy, copy.size(), 1.0f);
    EXPECT_EQ(copy, longer);
}

TEST(LevelGenTest, NamesFillTheirFieldWithoutAZeroOnlyAtThirtyTwoCharacters) {
    ZoneDesc zone;
    zone.name = std::string(32, 'n');
    std::vector<uint8_t> b = WriteZoneChunk(zone);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 4), 32), zone.name);
    EXPECT_EQ(U32(b, 4 + 32), 0u); // the index follows directly
    zone.name = std::string(40, 'x');
    b = WriteZoneChunk(zone);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 4), 32), std::string(32, 'x'));
}

TEST(LevelGenTest, PortalsAndChecksumChunksHoldTheirRecordsInOrder) {
    PortalDesc a = MakeAxisPortal(1, 2, 0, 5.0f, 0, 1, 0, 1, -1);
    PortalDesc b = MakeAxisPortal(2, 2, 2, 3.0f, 0, 1, 0, 1, +1, 1);
    b.pointCountOverride = 17;
    const std::vector<uint8_t> p = WritePortalsChunk({a, b});
    const uint32_t head[] = {4, 2, 32, 4, 1, 2, 0, 17, 2, 2, 1, 96};
    for (uint32_t i = 0; i < std::size(head); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(U32(p, 4 * i), head[i]);
    }
    EXPECT_EQ(p.size(), 48u + 96u);
    EXPECT_EQ(F32(p, 48), 5.0f);      // a's first point, x
    EXPECT_EQ(F32(p, 48 + 56), 3.0f); // b's first point, z

    std::array<uint8_t, 20> block{};
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(0xA0 + i);
    const std::vector<uint8_t> c = WriteChecksumChunk(block);
    ASSERT_EQ(c.size(), kChecksumChunkSize);
    EXPECT_EQ(U32(c, 0), 56u);
    EXPECT_EQ(U32(c, 4), 0u);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), c.begin() + 8));
    EXPECT_TRUE(std::all_of(c.begin() + 28, c.end(), [](uint8_t v) { return v == 0; }));
}

TEST(LevelGenTest, BoxZonesAreFullQuadTreesTilingTheirBox) {
    const Box box{-8, 0, 4, 8, 2, 20};
    for (uint32_t depth : {0u, 1u, 3u}) {
        SCOPED_TRACE(depth);
        const ZoneDesc zone = MakeBoxZone(5, box, true, depth);
        const size_t leaves = size_t(1) << (2 * depth);
        ASSERT_EQ(zone.leaves.size(), leaves);
        ASSERT_EQ(zone.inner.size(), (leaves - 1) / 3);
        // Every leaf is reached exactly once from the root, and every inner
        // node's children lie inside its cell.
        std::multiset<int32_t> reached;
        for (size_t n = 0; n < zone.inner.size(); ++n)
            for (int32_t c : zone.inner[n].children) {
                ASSERT_NE(c, -1);
                const Box& child =
                    c >= 0 ? zone.inner[size_t(c)].cellBox : zone.leaves[size_t(-c - 2)].cellBox;
                if (c >= 0)
                    EXPECT_GT(size_t(c), n); // breadth first
                else
                    reached.insert(-c - 2);
                for (int a = 0; a < 3; ++a) {
                    EXPECT_GE(child[a], zone.inner[n].cellBox[a]);
                    EXPECT_LE(child[a + 3], zone.inner[n].cellBox[a + 3]);
                }
            }
        if (depth > 0) {
            EXPECT_EQ(reached.size(), leaves);
            EXPECT_EQ(std::set<int32_t>(reached.begin(), reached.end()).size(), leaves);
        }
        float area = 0;
        for (const LeafDesc& leaf : zone.leaves)
            area += (leaf.cellBox[3] - leaf.cellBox[0]) * (leaf.cellBox[5] - leaf.cellBox[2]);
        EXPECT_FLOAT_EQ(area, 16.0f * 16.0f);
        // The planes hold the box's centre inside and its corners on them.
        ASSERT_EQ(zone.planes.size(), 6u);
        EXPECT_EQ(zone.hullPoints.size(), 8u);
        for (const PlaneDesc& p : zone.planes)
            EXPECT_GT(p.normal[0] * 0 + p.normal[1] * 1 + p.normal[2] * 12 - p.d, 0.0f);
    }
    EXPECT_TRUE(MakeBoxZone(5, box, false, 1).planes.empty());
}

TEST(LevelGenTest, AxisPortalsFaceTheirOwnersSide) {
    for (uint32_t axis : {0u, 1u, 2u})
        for (float side : {-1.0f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << "axis " << axis << " side " << side);
            const PortalDesc p = MakeAxisPortal(1, 2, axis, 4.0f, 0, 2, 1, 3, side);
            ASSERT_EQ(p.points.size(), 4u);
            for (const Point& q : p.points) EXPECT_EQ(q[axis], 4.0f);
            const Point n = SceneNormal(p);
            EXPECT_NEAR(n[axis], side, 1e-6f);
        }
}

TEST(LevelGenTest, DemoLevelFilesLoadAsAModelWithItsSceneChunks) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kyv-levelgen-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    const LevelDesc level = MakeDemoLevel();
    ASSERT_TRUE(WriteLevel(level, folder.string(), {{99, {1, 2, 3, 4}}}));

    std::ifstream mapFile(folder / "demo.map");
    const std::string map{std::istreambuf_iterator<char>(mapFile), std::istreambuf_iterator<char>()};
    EXPECT_NE(map.find("\nzone demo_zones\n"), std::string::npos) << map;

    const std::vector<uint8_t> image = ReadAll(folder / "demo_zones.mdl");
    ChunkFile file;
    ASSERT_EQ(ChunkFile::Parse("demo_zones.mdl", file, image.data(), image.size()), CHUNKFILE_OK);
    EXPECT_TRUE(file.HasType("MODEL"));
    EXPECT_EQ(file.GetVersion(), 3u);
    std::vector<uint32_t> kinds;
    for (uint32_t c = 0; c < file.GetChunkCount(); ++c) kinds.push_back(file.GetChunkKind(c));
    // One mesh per geometry: each hall leaf's floor, and the far wall of the
    // east hall's two far leaves.
    ASSERT_EQ(level.geometries.size(), 10u);
    std::vector<uint32_t> expected{modeltool::kChunkModelHeader};
    expected.insert(expected.end(), level.geometries.size(), modeltool::kChunkMesh);
    expected.insert(expected.end(), {modeltool::kChunkGeometryData, kChunkZone, kChunkZone, kChunkZone,
                                     kChunkPortals, kChunkChecksum, 99});
    EXPECT_EQ(kinds, expected);
    const std::vector<uint8_t> header(file.GetChunkData(0), file.GetChunkData(0) + 4);
    EXPECT_EQ(U16(header, 0), level.geometries.size());
    EXPECT_EQ(U16(header, 2), level.materials.size());

    // Mesh i draws geometry i with material slot i: its vertex and index
    // counts are the geometry's.
    const size_t meshes = level.geometries.size();
    for (size_t i = 0; i < meshes; ++i) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t> mesh(file.GetChunkData(uint32_t(1 + i)),
                                        file.GetChunkData(uint32_t(1 + i)) + file.GetChunkSize(uint32_t(1 + i)));
        ASSERT_GE(mesh.size(), 24u);
        EXPECT_EQ(U16(mesh, 4), i);
        EXPECT_EQ(U32(mesh, 16), level.geometries[i].positions.size());
        EXPECT_EQ(U32(mesh, 20), level.geometries[i].triangles.size() * 3);
    }

    // Geometry data: one XNpTn part per geometry, its index count in word 3
    // and a batch of 1 in word 4; one centre per triangle.
    const uint32_t geomChunk = uint32_t(1 + meshes);
    const uint8_t* g = file.GetChunkData(geomChunk);
    const std::vector<uint8_t> geom(g, g + file.GetChunkSize(geomChunk));
    ASSERT_EQ(U32(geom, 4), level.geometries.size());
    const uint32_t xnptn = uint32_t(rend::FindVertexFormat("XNpTn", 5));
    size_t triangles = 0;
    for (size_t i = 0; i < level.geometries.size(); ++i) {
        SCOPED_TRACE(i);
        const size_t part = 16 + 52 * i;
        EXPECT_EQ(U32(geom, part), xnptn);
        EXPECT_EQ(U32(geom, part + 4), 20u);
        EXPECT_EQ(U32(geom, part + 12), level.geometries[i].triangles.size() * 3);
        // word4: the largest distance from a triangle's centre to its
        // corners, which the vertex painter reads as the part's reach.
        float radius = 0.0f;
        const auto& g = level.geometries[i];
        for (const auto& t : g.triangles) {
            float c[3] = {};
            for (uint16_t v : t)
                for (int a = 0; a < 3; ++a) c[a] += g.positions[v][a] / 3.0f;
            for (uint16_t v : t) {
                float d2 = 0.0f;
                for (int a = 0; a < 3; ++a) d2 += (g.positions[v][a] - c[a]) * (g.positions[v][a] - c[a]);
                radius = std::max(radius, std::sqrt(d2));
            }
        }
        EXPECT_GT(radius, 0.0f);
        EXPECT_NEAR(std::bit_cast<float>(U32(geom, part + 16)), radius, 1e-4f);
        triangles += level.geometries[i].triangles.size();
    }
    size_t at = 16 + 52 * level.geometries.size();
    at += 4 + U32(geom, at);                  // the offset triples
    at += 4 + ((U32(geom, at) + 3) & ~3u);    // vertices
    at += 4 + ((U32(geom, at) + 3) & ~3u);    // indices
    at += 4 + ((U32(geom, at) + 3) & ~3u);    // third block
    EXPECT_EQ(U32(geom, at), triangles * 12); // centres
    const GeometryDesc& first = level.geometries[0];
    for (int a = 0; a < 3; ++a) {
        float centre = 0;
        for (uint16_t i : first.triangles[0]) centre += first.positions[i][a] / 3.0f;
        EXPECT_FLOAT_EQ(F32(geom, at + 4 + 4 * a), centre);
    }

    // The skin file names one material per slot; the texture decodes.
    std::ifstream skinFile(folder / "demo_zones.mdf");
    const std::string skin{std::istreambuf_iterator<char>(skinFile), std::istreambuf_iterator<char>()};
    size_t entries = 0;
    for (size_t p = skin.find("\n    material "); p != std::string::npos;
         p = skin.find("\n    material ", p + 1))
        ++entries;
    EXPECT_EQ(entries, level.materials.size());
    const std::vector<uint8_t> tga = ReadAll(folder / "demo_floor.tga");
    gfx::ImageData decoded;
    ASSERT_FALSE(gfx::Failed(gfx::DecodeImageFile(tga.data(), tga.size(), &decoded)));
    EXPECT_EQ(decoded.info.width, 64u);
    EXPECT_EQ(decoded.info.height, 64u);

    // The other files (landscape, irradiance, base maps, surface
    // description and its textures) as given, in their folders.
    EXPECT_GE(level.files.size(), 10u);
    for (const LevelFileDesc& f : level.files) {
        SCOPED_TRACE(f.fileName);
        EXPECT_FALSE(f.bytes.empty());
        EXPECT_EQ(ReadAll(folder / f.fileName), f.bytes);
    }
    std::filesystem::remove_all(folder);
}

TEST(LevelGenTest, WriteLevelFailsWhenTheFolderCannotBeMade) {
    const std::filesystem::path blocker =
        std::filesystem::temp_directory_path() / ("kyv-levelgen-file-" + std::to_string(::getpid()));
    std::ofstream(blocker) << "a file, not a folder";
    EXPECT_FALSE(WriteLevel(MakeDemoLevel(), (blocker / "demo").string()));
    std::filesystem::remove(blocker);
}

TEST(LevelGenTest, GridLevelsChainTheirZonesWithPortalPairs) {
    const LevelDesc level = MakeGridLevel(12, 2, 64.0f); // clamped to 8 zones
    ASSERT_EQ(level.zones.size(), 8u);
    ASSERT_EQ(level.portals.size(), 14u);
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(level.zones[i].index, i);
        EXPECT_EQ(level.zones[i].leaves.size(), 16u);
        EXPECT_FLOAT_EQ(level.zones[i].leaves.front().cellBox[0], 64.0f * float(i));
    }
    for (size_t k = 0; k < level.portals.size(); ++k) {
        SCOPED_TRACE(k);
        const PortalDesc& p = level.portals[k];
        EXPECT_EQ(p.zone, k % 2 == 0 ? k / 2 : k / 2 + 1);
        EXPECT_EQ(p.target, k % 2 == 0 ? k / 2 + 1 : k / 2);
        // The owner's side: the west zone's portal faces -X.
        EXPECT_NEAR(SceneNormal(p)[0], p.zone < p.target ? -1.0f : 1.0f, 1e-6f);
    }
}

// ---- the demo landscape ----

// (column, row) of a sector-local vertex index.
std::array<int, 2> GridOf(uint16_t v) {
    return {int(v % 33), int(v / 33)};
}

// The cell rows the strip's triangles cover, each cell's triangle count,
// and whether every triangle keeps the shared strips' winding (the first
// triangle (r + 1, 0), (r, 0), (r + 1, 1) sets the sign; odd positions
// swap their first two corners, as a strip does).
struct StripCover {
    std::set<uint32_t> rows;
    std::map<std::pair<int, int>, int> cells; // (column, row) -> triangles
    bool windingKept = true;
    bool oneRowEach = true;
};

StripCover CoverOf(const std::vector<uint16_t>& strip) {
    StripCover cover;
    for (size_t i = 0; i + 2 < strip.size(); ++i) {
        uint16_t a = strip[i], b = strip[i + 1];
        const uint16_t c = strip[i + 2];
        if (a == b || b == c || a == c) continue; // a join
        if (i % 2 == 1) std::swap(a, b);
        const auto pa = GridOf(a), pb = GridOf(b), pc = GridOf(c);
        const int area = (pb[0] - pa[0]) * (pc[1] - pa[1]) - (pb[1] - pa[1]) * (pc[0] - pa[0]);
        // (r + 1, 0), (r, 0), (r + 1, 1): (0, -1) x (1, 0) = 0 * 0 - (-1) * 1 = 1.
        cover.windingKept = cover.windingKept && area > 0;
        const int lowRow = std::min({pa[1], pb[1], pc[1]}), highRow = std::max({pa[1], pb[1], pc[1]});
        cover.oneRowEach = cover.oneRowEach && highRow == lowRow + 1;
        cover.rows.insert(uint32_t(lowRow));
        ++cover.cells[{std::min({pa[0], pb[0], pc[0]}), lowRow}];
    }
    return cover;
}

TEST(LevelGenLandscapeTest, RowStripsCoverTheirCellRowsInTheSharedWinding) {
    struct Case {
        uint32_t first, count;
        std::set<uint32_t> rows;
    };
    std::set<uint32_t> all;
    for (uint32_t r = 0; r < 32; ++r) all.insert(r);
    const Case cases[] = {
        {0, 1, {0}}, {5, 3, {5, 6, 7}}, {30, 5, {30, 31}}, {31, 1, {31}},
        {32, 1, {}}, {7, 0, {}},        {0, 32, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " + " << c.count);
        const std::vector<uint16_t> strip = MakeLandscapeRowStrip(c.first, c.count);
        const size_t rows = c.rows.size();
        EXPECT_EQ(strip.size(), rows == 0 ? 0u : rows * 66 + (rows - 1) * 2);
        for (uint16_t v : strip) ASSERT_LT(v, 1089u);
        const StripCover cover = CoverOf(strip);
        EXPECT_EQ(cover.rows, c.rows);
        EXPECT_TRUE(cover.windingKept);
        EXPECT_TRUE(cover.oneRowEach);
        EXPECT_EQ(cover.cells.size(), rows * 32);
        for (const auto& cell : cover.cells)
            EXPECT_EQ(cell.second, 2) << cell.first.first << ", " << cell.first.second;
    }
}

// Records: (c + 1) / 2 * 255 truncated, so a component decodes to within
// one step.
Point DecodeComponents(const std::vector<uint8_t>& records, size_t v, size_t first) {
    Point p{};
    for (size_t a = 0; a < 3; ++a) p[a] = float(records[v * 8 + first + a]) / 255.0f * 2.0f - 1.0f;
    return p;
}

TEST(LevelGenLandscapeTest, RecordsCarryNormalsAndTangentsFromTheHeights) {
    // A tilted plane: 0.5 per column and -0.25 per row over cells of 2, so
    // dh/dx = 0.25 and dh/dz = -0.125 at every vertex, edges included.
    LandscapeDesc land = MakeLandscape(64, 32, 2.0f, 0.5f, -0.25f);
    SetLandscapeSurface(land, 40, 7, 2);
    FillLandscapeRecords(land);
    const float len = std::sqrt(0.25f * 0.25f + 1.0f + 0.125f * 0.125f);
    const Point n{-0.25f / len, 1.0f / len, 0.125f / len};
    Point t{1.0f - n[0] * n[0], -n[0] * n[1], -n[0] * n[2]};
    const float tl = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    for (float& f : t) f /= tl;
    const float step = 2.0f / 255.0f + 1e-6f;
    ASSERT_EQ(land.sectors.size(), 2u);
    for (size_t s = 0; s < land.sectors.size(); ++s) {
        SCOPED_TRACE(testing::Message() << "sector " << s);
        const LandscapeSectorDesc& sector = land.sectors[s];
        ASSERT_EQ(sector.vertexRecords.size(), 1153u * 8u);
        for (size_t v = 0; v < 1153; ++v) {
            const Point gotN = DecodeComponents(sector.vertexRecords, v, 0);
            const Point gotT = DecodeComponents(sector.vertexRecords, v, 4);
            for (int a = 0; a < 3; ++a) {
                ASSERT_NEAR(gotN[a], n[a], step) << "vertex " << v;
                ASSERT_NEAR(gotT[a], t[a], step) << "vertex " << v;
            }
            ASSERT_EQ(sector.vertexRecords[v * 8 + 7], 0u);
        }
        // The surface byte from the map; a skirt vertex repeats the record
        // of the edge vertex at its skirt point.
        for (uint32_t k = 0; k < 64; ++k) {
            uint32_t column = 0, row = 0;
            GetLandscapeSkirtPoint(k, column, row);
            const auto* skirt = &sector.vertexRecords[(1089 + k) * 8];
            const auto* edge = &sector.vertexRecords[(row * 33 + column) * 8];
            ASSERT_TRUE(std::equal(skirt, skirt + 8, edge)) << "skirt " << k;
        }
    }
    EXPECT_EQ(land.sectors[1].vertexRecords[(7 * 33 + 8) * 8 + 3], 2u);

    // A spike: the central differences are level on it and slope 1 beside
    // it (one cell of 2 away, 4 high: (0 - 4) / (2 * 2)).
    LandscapeDesc spike = MakeLandscape(32, 32, 2.0f);
    spike.heights[10 * 33 + 10] = 4.0f;
    FillLandscapeRecords(spike);
    struct Case {
        uint32_t column, row;
        Point normal;
    };
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        {10, 10, {0, 1, 0}}, {11, 10, {h, h, 0}}, {9, 10, {-h, h, 0}}, {10, 11, {0, h, h}}, {0, 0, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.column << ", " << c.row);
        const Point got = DecodeComponents(spike.sectors[0].vertexRecords, c.row * 33 + c.column, 0);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(got[a], c.normal[a], step);
    }
}

// Every sector of the demo landscape has one layer per surface its vertices
// hold (the invisible one excepted), in surface order, whose strip covers
// exactly the cells of the rows touching the surface, less those with a
// corner of the invisible surface; the flags mark surface 2 in the sectors
// that rise more than 6 units.
TEST(LevelGenLandscapeTest, DemoLayersCoverTheRowsHoldingTheirSurface) {
    const LandscapeDesc land = MakeDemoLandscape();
    ASSERT_EQ(land.cellsX, 128u);
    ASSERT_EQ(land.cellsZ, 128u);
    ASSERT_EQ(land.sectors.size(), 16u);
    EXPECT_EQ(land.surfaceFile, kDemoSurfaceFile);
    auto surfaceAt = [&land](uint32_t column, uint32_t row) { return land.surfaces[row * 129 + column]; };
    uint32_t flagged = 0, leftOut = 0;
    for (size_t s = 0; s < land.sectors.size(); ++s) {
        SCOPED_TRACE(testing::Message() << "sector " << s);
        const LandscapeSectorDesc& sector = land.sectors[s];
        std::set<uint32_t> held;
        for (uint32_t r = 0; r <= 32; ++r)
            for (uint32_t c = 0; c <= 32; ++c) {
                const uint8_t v = surfaceAt(sector.firstColumn + c, sector.firstRow + r);
                if (v < kDemoInvisibleSurface) held.insert(v);
            }
        EXPECT_EQ(std::set<uint32_t>(sector.layerSurfaces.begin(), sector.layerSurfaces.end()), held);
        EXPECT_TRUE(std::is_sorted(sector.layerSurfaces.begin(), sector.layerSurfaces.end()));
        ASSERT_EQ(sector.layerIndexCounts.size(), sector.layerSurfaces.size());
        size_t at = 0;
        for (size_t i = 0; i < sector.layerSurfaces.size(); ++i) {
            const uint32_t surface = sector.layerSurfaces[i];
            SCOPED_TRACE(testing::Message() << "surface " << surface);
            const std::vector<uint16_t> strip(sector.indices.begin() + ptrdiff_t(at),
                                              sector.indices.begin() +
                                                  ptrdiff_t(at + sector.layerIndexCounts[i]));
            at += sector.layerIndexCounts[i];
            std::set<uint32_t> rows;
            for (uint32_t r = 0; r < 32; ++r)
                for (uint32_t c = 0; c <= 32; ++c)
                    if (surfaceAt(sector.firstColumn + c, sector.firstRow + r) == surface ||
                        surfaceAt(sector.firstColumn + c, sector.firstRow + r + 1) == surface)
                        rows.insert(r);
            std::set<std::pair<int, int>> cells;
            for (uint32_t r : rows)
                for (uint32_t c = 0; c < 32; ++c) {
                    bool hidden = false;
                    for (uint32_t k = 0; k < 4; ++k)
                        hidden = hidden || surfaceAt(sector.firstColumn + c + (k & 1),
                                                     sector.firstRow + r + (k >> 1)) == kDemoInvisibleSurface;
                    if (!hidden) cells.insert({int(c), int(r)});
                    leftOut += hidden ? 1u : 0u;
                }
            const StripCover cover = CoverOf(strip);
            std::set<std::pair<int, int>> covered;
            for (const auto& cell : cover.cells) {
                ASSERT_EQ(cell.second, 2);
                covered.insert(cell.first);
            }
            EXPECT_EQ(covered, cells);
            EXPECT_TRUE(cover.windingKept);
            const bool flag = (sector.layerFlags >> i) & 1u;
            EXPECT_EQ(flag, surface == 2 && sector.bounds[4] - sector.bounds[1] > 6.0f);
            flagged += flag ? 1u : 0u;
        }
        EXPECT_EQ(at, sector.indices.size());
    }
    EXPECT_GT(flagged, 0u); // the hills reach into the dirt band
    EXPECT_GT(leftOut, 0u); // the invisible patch lies in the grass band
}

// The base maps decode to one pixel per cell: the lightmap is grey, at
// least the ambient share, brighter on slopes facing the sun (the ridge
// ahead faces -X, towards it) and darker on those facing away (the mound's
// east side); the colour map grows warmer with height.
TEST(LevelGenLandscapeTest, DemoBaseMapsShadeByTheSunAndByHeight) {
    const LandscapeDesc land = MakeDemoLandscape();
    gfx::ImageData light, colour;
    const std::vector<uint8_t> lightBytes = EncodeLandscapeLightmap(land, kDemoSun);
    const std::vector<uint8_t> colourBytes = EncodeLandscapeColormap(land);
    ASSERT_FALSE(gfx::Failed(gfx::DecodeImageFile(lightBytes.data(), lightBytes.size(), &light)));
    ASSERT_FALSE(gfx::Failed(gfx::DecodeImageFile(colourBytes.data(), colourBytes.size(), &colour)));
    for (const gfx::ImageData* image : {&light, &colour}) {
        EXPECT_EQ(image->info.width, 128u);
        EXPECT_EQ(image->info.height, 128u);
        ASSERT_EQ(image->info.format, gfx::Format::A8R8G8B8);
        ASSERT_EQ(image->levels.at(0).size(), 128u * 128u * 4u);
    }
    // Bytes B, G, R, A of cell (column, row) = world ((column + 0.5) * 2 - 128, ...);
    // the image's first row lies over the last cell row.
    auto pixel = [](const gfx::ImageData& image, float x, float z, int channel) {
        const size_t column = size_t((x + 128.0f) / 2.0f), row = 127 - size_t((z + 128.0f) / 2.0f);
        return int(image.levels[0][(row * 128 + column) * 4 + size_t(channel)]);
    };
    const std::vector<uint8_t>& px = light.levels[0];
    for (size_t p = 0; p < px.size(); p += 4) {
        ASSERT_EQ(px[p], px[p + 1]);
        ASSERT_EQ(px[p], px[p + 2]);
        ASSERT_GE(px[p], int(0.35f * 255.0f) - 1);
        ASSERT_EQ(px[p + 3], 255u);
    }
    const int flat = pixel(light, 0, 0, 0), ridge = pixel(light, 70, 0, 0),
              moundEast = pixel(light, -58, 40, 0);
    EXPECT_GT(ridge, flat + 10);
    EXPECT_LT(moundEast, flat - 10);
    EXPECT_GT(pixel(colour, 110, 0, 2), pixel(colour, 0, 0, 2)); // red grows with height
}

// The demo's grass: one area over the patch with its colour map, blades of
// kind 0 and tufts of kind 1 standing on the terrain inside the patch, below
// the fixed camera's eye (at the origin, looking along +X, aspect 4/3, field
// of view pi/4) and mostly inside its view; the level names the file in its
// .map and writes it with the area's two maps.
TEST(LevelGenTest, DemoGrassStandsOnTheGroundAheadOfTheFixedCamera) {
    const GrassFileDesc grass = MakeDemoGrass();
    EXPECT_EQ(grass.descriptionPath, "gamedata\\grass\\grass.txt");
    ASSERT_EQ(grass.areas.size(), 1u);
    const GrassAreaDesc& area = grass.areas[0];
    EXPECT_EQ(area.colormap, kDemoGrassColormap);
    EXPECT_FLOAT_EQ(area.centre[0] - area.halfExtent[0], kDemoGrassMinX);
    EXPECT_FLOAT_EQ(area.centre[0] + area.halfExtent[0], kDemoGrassMaxX);
    EXPECT_FLOAT_EQ(area.centre[2] - area.halfExtent[2], kDemoGrassMinZ);
    EXPECT_FLOAT_EQ(area.centre[2] + area.halfExtent[2], kDemoGrassMaxZ);
    EXPECT_EQ(grass.kindCount, 2u);
    EXPECT_TRUE(grass.placed);
    ASSERT_EQ(grass.runs.size(), 1u);
    ASSERT_EQ(grass.runs[0].size(), 2u);
    EXPECT_EQ(grass.runs[0][0].size(), kDemoGrassBlades);
    EXPECT_EQ(grass.runs[0][1].size(), kDemoGrassTufts);
    EXPECT_GE(kDemoGrassBlades + kDemoGrassTufts, 200u);

    const float halfWidth = std::tan(0.7853982f / 2.0f) * 4.0f / 3.0f; // |z| / x at the view's side
    uint32_t inView = 0, total = 0;
    std::set<float> windIndices;
    for (const auto& run : grass.runs[0])
        for (const GrassInstanceDesc& g : run) {
            SCOPED_TRACE(testing::Message() << "instance at " << g.x << ", " << g.z);
            ++total;
            EXPECT_GE(g.x, kDemoGrassMinX);
            EXPECT_LE(g.x, kDemoGrassMaxX);
            EXPECT_GE(g.z, kDemoGrassMinZ);
            EXPECT_LE(g.z, kDemoGrassMaxZ);
            EXPECT_FLOAT_EQ(g.y, DemoLandscapeHeight(g.x, g.z));
            EXPECT_GE(g.size, kDemoGrassMinSize);
            EXPECT_LE(g.size, kDemoGrassMaxSize);
            EXPECT_LT(g.y + g.size, -0.25f) << "the blade reaches the eye's height";
            EXPECT_GE(g.angle, 0.0f);
            EXPECT_LT(g.angle, 6.2831854f);
            EXPECT_EQ(g.windIndex, std::floor(g.windIndex));
            EXPECT_LT(g.windIndex, 4.0f);
            windIndices.insert(g.windIndex);
            EXPECT_GE(g.tint, 0.85f);
            EXPECT_LE(g.tint, 1.15f);
            EXPECT_EQ(g.reserved, 0.0f);
            if (std::fabs(g.z) < g.x * halfWidth) ++inView;
        }
    EXPECT_EQ(windIndices.size(), 4u);
    EXPECT_GT(inView, total * 3 / 4);

    const LevelDesc level = MakeDemoLevel();
    EXPECT_NE(std::find(level.mapLines.begin(), level.mapLines.end(), std::string("grass ") + kDemoGrassFile),
              level.mapLines.end());
    std::map<std::string, const LevelFileDesc*> files;
    for (const LevelFileDesc& f : level.files) files[f.fileName] = &f;
    // The level is laid out as data/levels/demo: its file names are the data
    // names the .map and the area use.
    ASSERT_EQ(files.count("grass.dat"), 1u);
    EXPECT_EQ(std::string(kDemoGrassFile), "levels\\demo\\grass.dat");
    EXPECT_EQ(files["grass.dat"]->bytes, EncodeGrassFile(grass));
    EXPECT_EQ(std::string(kDemoGrassColormap), "levels\\demo\\grass_colormap");
    for (const char* name : {"grass_colormap.tga", "grass_colormap_lm.tga"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(files.count(name), 1u);
        const std::vector<uint8_t>& bytes = files[name]->bytes;
        gfx::ImageData image;
        ASSERT_FALSE(gfx::Failed(gfx::DecodeImageFile(bytes.data(), bytes.size(), &image)));
        EXPECT_EQ(image.info.width, 32u);
        EXPECT_EQ(image.info.height, 32u);
        ASSERT_EQ(image.info.format, gfx::Format::A8R8G8B8);
        // Bytes B, G, R, A: the colour map green, the light map grey.
        const std::vector<uint8_t>& px = image.levels.at(0);
        ASSERT_EQ(px.size(), 32u * 32u * 4u);
        const bool colour = std::string(name) == "grass_colormap.tga";
        for (size_t p = 0; p < px.size(); p += 4) {
            if (colour) {
                ASSERT_GT(px[p + 1], px[p + 2] + 40);
                ASSERT_GT(px[p + 1], px[p] + 40);
            } else {
                ASSERT_EQ(px[p], px[p + 1]);
                ASSERT_EQ(px[p], px[p + 2]);
                ASSERT_GE(px[p], 180);
            }
        }
    }
}

} // namespace
} // namespace kyv::levelgen
