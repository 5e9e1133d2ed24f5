// The landscape: the grid and sector layout of a .land chunk, the shared
// level strips and skirts, the layer lists, every refusal of a damaged
// chunk, the surface queries, CellsInBox, the draw plan per view depth, and
// the scene side (the .land step of a zone file, leaves over sectors, the
// bounds and the console's reach).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "scene/Landscape.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "tools/levelgen/LevelGenLandscape.h"

namespace kyv::test {
namespace {

using levelgen::LandscapeDesc;
using levelgen::LandscapeSectorDesc;

constexpr char kLandPath[] = "levels/land/land_zones.land";
// The scene names the file with backslashes.
constexpr char kSceneLandPath[] = "levels\\land\\land_zones.land";
// Spells the path with forward slashes, as the memory fixture passes it to ReadChunk. The scene
// tests expect backslashes in their messages instead.
constexpr char kCorrupted[] = "ERROR: Landscape chunk data of 'levels/land/land_zones.land' corrupted";

// Rounds up to a multiple of 4: 2145 becomes 2148, while 0 and 2148 stay as they are.
uint64_t Padded4(uint64_t n) {
    return (n + 3) / 4 * 4;
}

// Offset of the first sector record in the chunk of land.
size_t FirstSectorOffset(const LandscapeDesc& land) {
    // One vertex more than cells in each direction, widened to 64 bits before the product. For 32
    // x 32 cells v is 1089, and without a name the offset is 36 + 4356 + 1092 + 32 = 5516.
    const uint64_t v = uint64_t(land.cellsX + 1) * (land.cellsZ + 1);
    // A stored name counts its terminator as well; an absent one takes no bytes at all.
    const uint64_t nameBytes = land.surfaceFile.empty() ? 0 : land.surfaceFile.size() + 1;
    return size_t(36 + 4 * v + Padded4(v) + 32 + nameBytes);
}

// Size of one sector record as written.
size_t SectorRecordSize(const LandscapeSectorDesc& sector) {
    // Eight bytes per layer, the fixed 9224 bytes of vertex records, and two bytes per index with
    // the list padded to 4. One layer of 10 indices gives 36 + 8 + 9224 + 4 + 20 = 9292.
    return 36 + 8 * sector.layerSurfaces.size() + 9224 + 4 + Padded4(2 * sector.indices.size());
}

// A strip of n indices, each below 1089.
std::vector<uint16_t> Strip(uint32_t n, uint16_t base = 0) {
    std::vector<uint16_t> strip;
    // The modulo keeps long strips within the sector's 33 x 33 grid vertices. The result is a
    // valid index list, not a meaningful surface, which is enough for tests that check counts and
    // runs.
    for (uint32_t i = 0; i < n; ++i) strip.push_back(uint16_t((base + i) % 1089));
    return strip;
}

// The distinct non-degenerate triangles of a strip, each as its sorted
// vertex triple.
std::set<std::array<uint16_t, 3>> StripTriangles(const uint16_t* indices, uint32_t count) {
    // A set of sorted triples ignores winding and merges repeats, so its size is the number of
    // different triangles. Fewer than three indices give none, since the loop starts at the third.
    std::set<std::array<uint16_t, 3>> triangles;
    for (uint32_t i = 2; i < count; ++i) {
        std::array<uint16_t, 3> t{indices[i - 2], indices[i - 1], indices[i]};
        // Strips repeat indices to join runs; the triangles that come from this have no area and
        // must not be counted.
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) continue;
        std::sort(t.begin(), t.end());
        triangles.insert(t);
    }
    return triangles;
}

// Reading chunks in memory: no renderer, no files.
class LandscapeMemoryTest : public SceneMemoryFixture {
protected:
    bool Read(const std::vector<uint8_t>& chunk) {
        // Drops the chunk read before, so a refused read cannot pass on the fields of an earlier
        // good one.
        m_land.Reset();
        return m_land.ReadChunk(chunk.data(), chunk.size(), kLandPath);
    }
    bool Read(const LandscapeDesc& desc) { return Read(levelgen::WriteLandscapeChunk(desc)); }

    Landscape m_land;
};

TEST_F(LandscapeMemoryTest, GridFieldsFollowTheCellCounts) {
    struct Case {
        uint32_t cellsX, cellsZ;
        uint32_t sectorsX, sectorsZ, vertexCount;
    };
    // The sector counts are whole divisions by 32: 70 / 32 = 2 and 40 / 32 = 1. The grid still
    // keeps its extra vertices, 71 x 41 of them.
    const Case cases[] = {
        {64, 32, 2, 1, 65 * 33}, // 2145 vertices, 2148 surface bytes with padding
        {70, 40, 2, 1, 71 * 41}, // columns past 64 and rows past 32 belong to no sector
        {32, 32, 1, 1, 33 * 33},
        {31, 64, 0, 2, 32 * 65}, // too narrow for a sector: none at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cellsX << " x " << c.cellsZ);
        // The last two arguments are the height gained per column and per row. Height therefore
        // depends on grid position and not on world units.
        LandscapeDesc desc = levelgen::MakeLandscape(c.cellsX, c.cellsZ, 2.0f, 0.25f, 0.5f);
        desc.checksum = 0xC0FFEE11u;
        desc.wrapHeightStep = 7.5f;
        ASSERT_TRUE(Read(desc));
        EXPECT_EQ(m_land.m_sectorsX, c.sectorsX);
        EXPECT_EQ(m_land.m_sectorsZ, c.sectorsZ);
        // In the 31 x 64 case this is 0 x 2 = 0: the landscape reads without error and has heights
        // but no sectors.
        EXPECT_EQ(m_land.m_sectorCount, c.sectorsX * c.sectorsZ);
        EXPECT_EQ(m_land.m_vertexCount, c.vertexCount);
        EXPECT_EQ(m_land.m_cellCount, c.cellsX * c.cellsZ);
        // Half of the cell count times the cell size of 2, which comes out as the cell count
        // itself.
        EXPECT_FLOAT_EQ(m_land.m_halfSizeX, float(c.cellsX));
        EXPECT_FLOAT_EQ(m_land.m_halfSizeZ, float(c.cellsZ));
        EXPECT_FLOAT_EQ(m_land.m_invCellsX, 1.0f / float(c.cellsX));
        EXPECT_FLOAT_EQ(m_land.m_invCellSize, 0.5f);
        EXPECT_FLOAT_EQ(m_land.m_wrapHeightStep, 7.5f);
        // The checksum sits after the padded surface bytes.
        EXPECT_EQ(m_land.m_checksum, 0xC0FFEE11u);
        // The last vertex is at column cellsX and row cellsZ. For 64 x 32 its height is 16 + 16 =
        // 32, so a wrong row length would show here.
        EXPECT_FLOAT_EQ(m_land.m_heights[c.vertexCount - 1], 0.25f * float(c.cellsX) + 0.5f * float(c.cellsZ));
    }
    EXPECT_TRUE(Problems().empty());
}

TEST_F(LandscapeMemoryTest, WrittenLandscapeReadsBackAsWritten) {
    LandscapeDesc desc = levelgen::MakeLandscape(64, 32, 1.5f, 0.1f, -0.2f);
    desc.bounds = {-48, -7, -24, 48, 9, 24};
    desc.sectors[1].bounds = {1, 2, 3, 4, 5, 6};
    // Column 40 of row 7 in a grid 65 vertices wide is entry 7 x 65 + 40 = 495.
    levelgen::SetLandscapeSurface(desc, 40, 7, 0x5A);
    // Changes every 13th byte, so the comparison below works on bytes that the generator would not
    // produce by itself.
    for (size_t i = 0; i < desc.sectors[1].vertexRecords.size(); i += 13) desc.sectors[1].vertexRecords[i] ^= 0x3C;
    ASSERT_TRUE(Read(desc));
    EXPECT_EQ(ToBox(m_land.m_bounds), desc.bounds);
    ASSERT_EQ(m_land.m_sectorCount, 2u);
    const LandscapeSector& sector = m_land.m_sectors[1];
    EXPECT_EQ(sector.m_firstColumn, 32);
    EXPECT_EQ(sector.m_firstRow, 0);
    EXPECT_EQ(ToBox(sector.m_bounds), desc.sectors[1].bounds);
    // The records reach the renderer as they stand in the file.
    ASSERT_NE(sector.m_vertexRecords, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(sector.m_vertexRecords, sector.m_vertexRecords + 9224), desc.sectors[1].vertexRecords);
    // ASSERT ends the test at the first difference; otherwise one shifted array would report
    // thousands of vertices.
    for (uint32_t v = 0; v < m_land.m_vertexCount; ++v) {
        ASSERT_EQ(m_land.m_heights[v], desc.heights[v]) << "vertex " << v;
        ASSERT_EQ(m_land.m_surfaceMap[v], desc.surfaces[v]) << "vertex " << v;
    }
    EXPECT_TRUE(Problems().empty());
}

TEST_F(LandscapeMemoryTest, SectorHeightsComeFromTheGridWithSkirtsThreeUnitsBelow) {
    // The two slopes differ by a factor of 100, so a height shows both its column and its row, and
    // swapping the two cannot go unnoticed.
    LandscapeDesc desc = levelgen::MakeLandscape(64, 64, 1.0f, 1.0f, 100.0f); // h = c + 100 r
    ASSERT_TRUE(Read(desc));
    const LandscapeSector& sector = m_land.m_sectors[3]; // row 1, column 1 of the 2 x 2 sectors
    ASSERT_EQ(sector.m_firstColumn, 32);
    ASSERT_EQ(sector.m_firstRow, 32);
    ASSERT_NE(sector.m_heights, nullptr);
    // The sector's first vertex is grid vertex (32, 32), so its own row 2, column 5 in the next
    // line is grid row 34, column 37.
    EXPECT_FLOAT_EQ(sector.m_heights[0], 32.0f + 3200.0f);
    EXPECT_FLOAT_EQ(sector.m_heights[2 * 33 + 5], 37.0f + 3400.0f);
    struct Skirt {
        uint32_t k, column, row;
    };
    // The 64 skirt points stand on every second perimeter vertex and run once around: 0 to 15
    // along the first row, 16 to 31 down the last column, 32 to 47 back along the last row, 48 to
    // 63 up the first column.
    const Skirt skirts[] = {{0, 0, 0},   {15, 30, 0},  {16, 32, 0}, {31, 32, 30},
                            {32, 32, 32}, {47, 2, 32}, {48, 0, 32}, {63, 0, 2}};
    for (const Skirt& s : skirts) {
        SCOPED_TRACE(testing::Message() << "skirt point " << s.k);
        // 99 lies outside the sector, so an output that the call leaves unset fails the checks.
        uint32_t column = 99, row = 99;
        GetLandscapeSkirtPoint(s.k, column, row);
        EXPECT_EQ(column, s.column);
        EXPECT_EQ(row, s.row);
        // Skirt vertices follow the 1089 grid vertices. Point 16 is over grid column 64, row 32:
        // 64 + 3200 - 3 = 3261.
        EXPECT_FLOAT_EQ(sector.m_heights[1089 + s.k], float(32 + s.column) + 100.0f * float(32 + s.row) - 3.0f);
    }
}

TEST_F(LandscapeMemoryTest, LocalPositionsAndBaseTexCoordsFollowTheGrid) {
    ASSERT_TRUE(Read(levelgen::MakeLandscape(64, 32, 2.0f)));
    ASSERT_NE(m_land.m_localPositions, nullptr);
    const uint32_t i = 3 * 33 + 5; // row 3, column 5
    // Positions are centred on the landscape: column 5 is at 2 x 5 - 64 = -54 and row 3 at 2 x 3 -
    // 32 = -26.
    EXPECT_FLOAT_EQ(m_land.m_localPositions[i][0], 2.0f * 5 - 64.0f);
    EXPECT_FLOAT_EQ(m_land.m_localPositions[i][1], 2.0f * 3 - 32.0f);
    // The cast cuts off the fraction: 5/64 of 32767 is 2559.9 and is stored as 2559. Rounding
    // would differ by one.
    EXPECT_EQ(m_land.m_baseTn[i][0], int16_t(1.0f / 64.0f * 5 * 32767.0f));
    EXPECT_EQ(m_land.m_baseTn[i][1], int16_t((1.0f - 1.0f / 32.0f * 3) * 32767.0f));
    // The second coordinate runs against the rows, so row 0 has the full 1.0.
    EXPECT_EQ(m_land.m_baseTn[0][1], 32767);

    // A grid narrower than a sector: coordinates past the range are held to it.
    ASSERT_TRUE(Read(levelgen::MakeLandscape(1, 1, 2.0f)));
    EXPECT_EQ(m_land.m_baseTn[32][0], 32767);     // row 0, column 32: 32 x 32767
    EXPECT_EQ(m_land.m_baseTn[32 * 33][1], -32768); // row 32: (1 - 32) x 32767
    EXPECT_EQ(m_land.m_baseTn[1][0], 32767);      // exactly 32767 stays
}

TEST(LandscapeStripTest, EachLevelCoversTheSectorWithItsStripAndSkirt) {
    // One entry more than the strips need, filled with a marker, so a write past the end shows in
    // the check below.
    std::vector<uint16_t> indices(kLandscapeSharedIndices + 1, 0xBEEF);
    Landscape::BuildSharedIndices(indices.data());
    EXPECT_EQ(indices[kLandscapeSharedIndices], 0xBEEF); // exactly 3222 written
    uint32_t next = 0;
    for (uint32_t level = 0; level < kLandscapeLevels; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        const LandscapeLevel strip = kLandscapeLevelStrips[level];
        // The levels follow one another without a gap, so adding up the counts gives the start of
        // the next one.
        EXPECT_EQ(strip.m_first, next);
        next += strip.m_count;
        const uint16_t* first = indices.data() + strip.m_first;
        std::set<std::array<uint16_t, 3>> grid, skirt;
        // StripTriangles sorts each triple, so the last entry is the highest index. At 1089 or
        // above it is a skirt vertex, and the whole triangle belongs to the skirt.
        for (const auto& t : StripTriangles(first, strip.m_count)) (t[2] >= 1089 ? skirt : grid).insert(t);
        // Two triangles per cell of step 2^level, no other grid triangle.
        const uint32_t cells = 32u >> level;
        EXPECT_EQ(grid.size(), size_t(2 * cells * cells));
        for (const auto& t : grid) {
            // A grid row has 33 vertices, so dividing by 33 gives the row. The lowest and highest
            // corners must be exactly one step of the level apart.
            const uint32_t r0 = t[0] / 33, r2 = t[2] / 33;
            EXPECT_EQ(r2 - r0, 1u << level);
        }
        // The skirt hangs below the perimeter points of step 2^(level - 1).
        std::set<uint16_t> skirtVertices;
        for (const auto& t : skirt)
            for (uint16_t v : t)
                if (v >= 1089) skirtVertices.insert(v);
        // Level 0 has no skirt. Level 1 uses all 64 skirt points, and each further level half as
        // many, down to 8 at level 4.
        EXPECT_EQ(skirtVertices.size(), level == 0 ? 0u : size_t(64u >> (level - 1)));
        for (uint32_t i = 0; i < strip.m_count; ++i) EXPECT_LT(first[i], kLandscapeSectorVerts);
    }
    EXPECT_EQ(next, kLandscapeSharedIndices);
}

TEST(LandscapeStripTest, LevelFourStripIsTheHandWrittenOne) {
    std::vector<uint16_t> indices(kLandscapeSharedIndices);
    Landscape::BuildSharedIndices(indices.data());
    // At level 4 a step is 16 vertices, so the grid corners are in rows 0, 528 and 1056 (16 and 32
    // times 33). Every 8th skirt point is 1089 + 8n: point 8 is 1097 and hangs under vertex 16.
    const std::vector<uint16_t> expected = {
        528,  0,    544,  16,   560,  32,   32,   560,                          // band 0 going right, join
        560,  1088, 544,  1072, 528,  1056,                                     // band 1 going left
        1056, 0,                                                                // skirt start
        0,    1089, 16,   1097, 32,   1105, 560,  1113, 1088, 1121, 1072, 1129, // every 8th perimeter point
        1056, 1137, 528,  1145, 0,    1089};
    // The level 4 strip is the last one: 34 of the 3222 indices are left from 3188 on.
    const std::vector<uint16_t> level4(indices.begin() + 3188, indices.end());
    EXPECT_EQ(level4, expected);
}

// The non-degenerate triangles of a strip with their vertices in the order
// the rasteriser takes them (the first two of odd ones swapped), sorted.
std::vector<std::array<uint16_t, 3>> OrientedStripTriangles(const std::vector<uint16_t>& strip) {
    std::vector<std::array<uint16_t, 3>> triangles;
    for (size_t i = 2; i < strip.size(); ++i) {
        std::array<uint16_t, 3> t{strip[i - 2], strip[i - 1], strip[i]};
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) continue;
        // Parity follows the position in the strip, so skipped degenerate triangles still count
        // towards it. A join that adds an odd number of indices would turn the triangles behind it
        // around.
        if (i % 2 == 1) std::swap(t[0], t[1]); // triangle i - 2 is odd
        triangles.push_back(t);
    }
    // Sorts the list but not the corners within a triangle. Two strips compare equal only if their
    // triangles also start at the same corner.
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

// The base half a triangle lies over, by its corners (kLandscapeBaseHalves).
int32_t HalfOfTriangle(std::array<uint16_t, 3> t) {
    std::sort(t.begin(), t.end());
    const uint32_t r = t[0] / 33, c = t[0] % 33;
    // Cells count 32 to a row although vertices count 33. The triangle 172, 205, 206 has its
    // lowest corner at row 5, column 7, so its cell is 167 and its half is 334.
    const int32_t cell = int32_t(r * 32 + c);
    // Both halves share the diagonal from the lowest corner to the one at +34. A cell split along
    // the other diagonal matches neither form and gives -1.
    if (t[1] == t[0] + 33 && t[2] == t[0] + 34) return 2 * cell;
    if (t[1] == t[0] + 1 && t[2] == t[0] + 34) return 2 * cell + 1;
    return -1;
}

TEST(LandscapeStripTest, SplitBaseStripsPartTheLevelZeroTrianglesKeepingTheirVertexOrder) {
    std::vector<uint16_t> shared(kLandscapeSharedIndices);
    Landscape::BuildSharedIndices(shared.data());
    // The strip of level 0 starts at index 0, so its count alone is enough to cut it out.
    const std::vector<uint16_t> level0(shared.begin(), shared.begin() + kLandscapeLevelStrips[0].m_count);
    const std::vector<std::array<uint16_t, 3>> base = OrientedStripTriangles(level0);
    // Every level-0 triangle is one half as the cover names them, each once.
    ASSERT_EQ(base.size(), size_t(kLandscapeBaseHalves));
    std::set<int32_t> halves;
    for (const auto& t : base) halves.insert(HalfOfTriangle(t));
    // There are as many triangles as halves. If the set is just as large and does not hold -1,
    // each half occurs exactly once.
    EXPECT_EQ(halves.size(), size_t(kLandscapeBaseHalves));
    EXPECT_EQ(halves.count(-1), 0u);

    struct Case {
        const char* name;
        std::function<uint8_t(uint32_t half)> cover;
    };
    // The cover functions return 1, 4 or 2 for a covered half, since any mask other than 0 has to
    // count. In the last case h / 64 == 9 is cell row 9 with its 64 halves, and half 1500 is the
    // even half of row 23, column 14.
    const Case cases[] = {
        {"nothing covered", [](uint32_t) { return uint8_t(0); }},
        {"everything covered", [](uint32_t) { return uint8_t(1); }},
        {"scattered halves of odd and even strip positions",
         [](uint32_t h) { return uint8_t((h * 7u) % 5u < 2u ? 4 : 0); }},
        {"one cell row and one lone half", [](uint32_t h) { return uint8_t(h / 64 == 9 || h == 1500 ? 2 : 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> cover(kLandscapeBaseHalves);
        for (uint32_t h = 0; h < kLandscapeBaseHalves; ++h) cover[h] = c.cover(h);
        std::vector<uint16_t> shown, hidden;
        // The same cover goes into both calls; the flag picks the halves with mask 0 (false) or
        // those with any bit set (true).
        AppendLandscapeBaseStrip(cover.data(), false, shown);
        AppendLandscapeBaseStrip(cover.data(), true, hidden);
        const auto shownTriangles = OrientedStripTriangles(shown), hiddenTriangles = OrientedStripTriangles(hidden);
        for (const auto& t : shownTriangles) EXPECT_EQ(cover[size_t(HalfOfTriangle(t))], 0);
        for (const auto& t : hiddenTriangles) EXPECT_NE(cover[size_t(HalfOfTriangle(t))], 0);
        // Together exactly the base's triangles, in the base's vertex order.
        std::vector<std::array<uint16_t, 3>> both = shownTriangles;
        both.insert(both.end(), hiddenTriangles.begin(), hiddenTriangles.end());
        std::sort(both.begin(), both.end());
        // Equal sorted lists mean that no triangle was lost, drawn twice or turned around by the
        // joins the split had to add.
        EXPECT_EQ(both, base);
        // Neither part may reach a skirt vertex: level 0 has no skirt, and the split must not
        // bring one in.
        for (uint16_t i : shown) EXPECT_LT(i, kLandscapeSectorGridVerts);
        for (uint16_t i : hidden) EXPECT_LT(i, kLandscapeSectorGridVerts);
    }
}

TEST_F(LandscapeMemoryTest, BaseCoverNamesTheLayersDrawingFullWeightOverEachHalf) {
    // The same numbering as in HalfOfTriangle: two halves to a cell, 32 cells to a row. Half (5,
    // 7, 0) is 334.
    auto half = [](uint32_t r, uint32_t c, uint32_t which) { return 2 * (r * 32 + c) + which; };
    // Cell row 5 without cell 7, every other row whole.
    std::vector<uint16_t> missingCell;
    for (uint32_t r = 0; r < 32; ++r) {
        std::vector<std::vector<uint16_t>> parts;
        if (r == 5) {
            // Cells 0 to 6 and then 8 to 31, so cell 7 is left out between the two runs.
            parts.push_back(levelgen::MakeLandscapeCellStrip(r, 0, 7));
            parts.push_back(levelgen::MakeLandscapeCellStrip(r, 8, 24));
        } else {
            parts.push_back(levelgen::MakeLandscapeCellStrip(r, 0, 32));
        }
        for (const auto& part : parts) {
            if (!missingCell.empty()) { // two repeated indices join the runs
                missingCell.push_back(missingCell.back());
                missingCell.push_back(part.front());
            }
            missingCell.insert(missingCell.end(), part.begin(), part.end());
        }
    }
    // The cells split along their other diagonal, and a skirt strip.
    std::vector<uint16_t> otherDiagonal, skirt;
    for (uint32_t c = 0; c <= 32; ++c) {
        otherDiagonal.push_back(uint16_t(c));
        otherDiagonal.push_back(uint16_t(33 + c));
    }
    // Pairs the first row's every second vertex with its skirt point, as the edge of a sector
    // does.
    for (uint32_t k = 0; k < 16; ++k) {
        skirt.push_back(uint16_t(2 * k));
        skirt.push_back(uint16_t(kLandscapeSectorGridVerts + k));
    }
    const std::vector<uint16_t> whole = levelgen::MakeLandscapeRowStrip(0, 32);
    // The halves with grid vertex (row 10, column 10) as a corner.
    const std::vector<uint32_t> aroundVertex = {half(9, 9, 0),   half(9, 9, 1),   half(9, 10, 0),
                                                half(10, 9, 1),  half(10, 10, 0), half(10, 10, 1)};

    struct Layer {
        uint8_t surface;
        std::vector<uint16_t> strip;
    };
    struct Case {
        const char* name;
        bool lowVertex; // grid vertex (10, 10) of surface 0, the rest of surface 1
        std::vector<Layer> layers;
        // Bit i of a mask stands for layer i: 1 is the first layer, 2 the second, 3 both.
        uint8_t rest;                                   // the mask of every half not listed
        std::vector<std::pair<uint32_t, uint8_t>> listed; // halves with another mask
    };
    std::vector<std::pair<uint32_t, uint8_t>> aroundUncovered, aroundSecond;
    for (uint32_t h : aroundVertex) {
        aroundUncovered.push_back({h, 0});
        aroundSecond.push_back({h, 2});
    }
    // The second layer (surface 0, cell rows 9 and 10) draws at full weight
    // over both rows; the first misses the halves around the low vertex.
    const std::vector<uint16_t> rows9and10 = levelgen::MakeLandscapeRowStrip(9, 2);
    // Elsewhere in rows 9 and 10 both layers draw at full weight, hence mask 3. The six halves
    // around the vertex were given mask 2 above and must not be listed twice with different masks.
    for (uint32_t r = 9; r <= 10; ++r)
        for (uint32_t c = 0; c < 32; ++c)
            for (uint32_t w = 0; w < 2; ++w)
                if (std::find(aroundVertex.begin(), aroundVertex.end(), half(r, c, w)) == aroundVertex.end())
                    aroundSecond.push_back({half(r, c, w), 3});
    const Case cases[] = {
        {"one layer over every cell at full weight", false, {{1, whole}}, 1, {}},
        {"a cell its strip leaves out", false, {{1, missingCell}}, 1, {{half(5, 7, 0), 0}, {half(5, 7, 1), 0}}},
        {"a vertex below the layer's surface", true, {{1, whole}}, 1, aroundUncovered},
        {"a second layer at full weight where the first falls short", true, {{1, whole}, {0, rows9and10}}, 1,
         aroundSecond},
        {"the other diagonal and the skirt cover nothing", false, {{1, otherDiagonal}, {1, skirt}}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LandscapeDesc desc = levelgen::MakeLandscape(32, 32, 1.0f);
        // Sets every vertex to surface 1, or to 0 at (10, 10) when asked. A layer has full weight
        // where the vertex surface is not below its own, so surface 1 falls short at that vertex
        // and surface 0 does not.
        for (uint32_t r = 0; r <= 32; ++r)
            for (uint32_t col = 0; col <= 32; ++col)
                levelgen::SetLandscapeSurface(desc, col, r, c.lowVertex && r == 10 && col == 10 ? 0 : 1);
        for (const Layer& layer : c.layers) levelgen::AddLandscapeLayer(desc.sectors[0], layer.surface, layer.strip);
        const std::vector<uint8_t> chunk = levelgen::WriteLandscapeChunk(desc);
        ASSERT_TRUE(Read(chunk));
        m_land.m_surfaceCount = 3; // two surfaces and the invisible one: every layer is kept
        LandscapeSector& sector = m_land.m_sectors[0];
        const size_t at = FirstSectorOffset(desc);
        // Reading the chunk alone knows just the invisible surface and keeps no layers, so the
        // record is read a second time with the raised surface count.
        ASSERT_NE(m_land.ReadSector(sector, chunk.data() + at, chunk.size() - at), 0u);
        ASSERT_EQ(sector.m_layerCount, c.layers.size());

        std::vector<uint8_t> want(kLandscapeBaseHalves, c.rest);
        uint8_t all = 0;
        for (const auto& [h, mask] : c.listed) want[h] = mask;
        for (uint8_t mask : want) all |= mask;
        // The marker is not one of the expected masks, so a half that the call fails to write is
        // noticed.
        std::vector<uint8_t> cover(kLandscapeBaseHalves, 0xEE);
        const std::vector<uint16_t>& indices = desc.sectors[0].indices;
        // The return value is the OR of all masks, which tells the caller which layers cover at
        // least one half.
        EXPECT_EQ(LandscapeBaseCover(sector, indices.data(), uint32_t(indices.size()), cover.data()), all);
        for (uint32_t h = 0; h < kLandscapeBaseHalves; ++h)
            ASSERT_EQ(int(cover[h]), int(want[h])) << "half " << h;
    }
}

TEST_F(LandscapeMemoryTest, WithoutDescriptionOnlyTheInvisibleSurfaceExistsAndNoLayerIsKept) {
    LandscapeDesc desc = levelgen::MakeLandscape(32, 32, 1.0f);
    // Without a description the invisible surface has index 0, so even a layer of surface 0 names
    // it and ends the list.
    levelgen::AddLandscapeLayer(desc.sectors[0], 0, Strip(10));
    ASSERT_TRUE(Read(desc));
    EXPECT_EQ(m_land.m_surfaceCount, 1);
    EXPECT_STREQ(m_land.m_surfaces[0].m_name.c_str(), "Invisible");
    EXPECT_EQ(m_land.m_sectors[0].m_layerCount, 0);
}

TEST_F(LandscapeMemoryTest, LayerListEndsAtTheInvisibleSurfaceAndKeepsSixAtMost) {
    struct Case {
        const char* name;
        std::vector<uint32_t> surfaces;
        uint32_t kept;
    };
    // With four surfaces, index 3 is the invisible one.
    const Case cases[] = {
        {"all visible", {0, 1, 2}, 3},
        {"invisible second", {0, 3, 1}, 1},
        {"past the table first", {9, 0}, 0},
        {"high byte ignored", {0x102, 1}, 2},
        {"eight layers", {0, 1, 2, 0, 1, 2, 0, 1}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LandscapeDesc desc = levelgen::MakeLandscape(32, 32, 1.0f);
        // Layer i has 4 + i indices, so its count identifies it below. Odd layers are flagged,
        // which makes the flag byte differ from case to case.
        for (size_t i = 0; i < c.surfaces.size(); ++i)
            levelgen::AddLandscapeLayer(desc.sectors[0], c.surfaces[i], Strip(uint32_t(4 + i)), i % 2 == 1);
        ASSERT_TRUE(Read(desc));
        const std::vector<uint8_t> chunk = levelgen::WriteLandscapeChunk(desc);
        const size_t at = FirstSectorOffset(desc);
        // The layer cut depends on the surface count: read the record again
        // as a landscape with four surfaces would.
        m_land.m_surfaceCount = 4;
        LandscapeSector& sector = m_land.m_sectors[0];
        // The size returned is that of the whole record, cut layers included, because the next
        // record starts behind them.
        EXPECT_EQ(m_land.ReadSector(sector, chunk.data() + at, chunk.size() - at),
                  SectorRecordSize(desc.sectors[0]));
        ASSERT_EQ(sector.m_layerCount, c.kept);
        for (uint32_t i = 0; i < c.kept; ++i) {
            // Surface 0x102 is stored as 2: the low byte alone decides both the index and whether
            // the layer is kept.
            EXPECT_EQ(sector.m_layerSurfaces[i], uint8_t(c.surfaces[i]));
            EXPECT_EQ(sector.m_layerIndexCounts[i], 4 + i);
        }
        // The flags stay as stored, with the bits of dropped layers still set. With eight layers
        // and six kept, bit 7 remains.
        EXPECT_EQ(sector.m_layerFlags, desc.sectors[0].layerFlags);
    }
    EXPECT_TRUE(Problems().empty());
}

TEST_F(LandscapeMemoryTest, DamagedChunksAreRefusedWithTheirMessage) {
    const std::string corrupted = kCorrupted;
    struct Case {
        const char* name;
        // Edits a good description before it is written, so a case differs from a readable chunk
        // in one respect.
        std::function<void(LandscapeDesc&)> damage;
        std::string message;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // With both counts at 0xFFFFFFFF the grid has 2^64 vertices, a number that wraps to 0 in 64
    // bits and would pass a plain size check. A column of 40 ends at 72 of 64, a row of 1 at 33 of
    // 32, and 1153 is the first index behind the grid and skirt vertices.
    const Case cases[] = {
        {"version 3", [](LandscapeDesc& d) { d.version = 3; },
         "ERROR: Partial landscape data 'levels/land/land_zones.land' is out of date, some land comParamVal "
         "can be "
         "lost"},
        {"cell size 0", [](LandscapeDesc& d) { d.cellSize = 0.0f; }, corrupted},
        {"cell size negative", [](LandscapeDesc& d) { d.cellSize = -1.0f; }, corrupted},
        {"cell size NaN", [nan](LandscapeDesc& d) { d.cellSize = nan; }, corrupted},
        {"cell size infinite", [inf](LandscapeDesc& d) { d.cellSize = inf; }, corrupted},
        {"no cells", [](LandscapeDesc& d) { d.cellsX = 0; }, corrupted},
        {"heights past the chunk", [](LandscapeDesc& d) { d.cellsZ = 0x7FFFFFFFu; }, corrupted},
        {"grid of 2^64 vertices", [](LandscapeDesc& d) { d.cellsX = d.cellsZ = 0xFFFFFFFFu; }, corrupted},
        {"name past the chunk",
         [](LandscapeDesc& d) {
             // The sector records would supply enough bytes for a name of 1000, so they go, and
             // the stated length really does run past the chunk.
             d.sectors.clear();
             d.nameBytesOverride = 1000;
         },
         corrupted},
        {"name without terminator",
         [](LandscapeDesc& d) {
             d.surfaceFile = "levels/land/surfaces.txt";
             d.terminateName = false;
         },
         corrupted},
        {"sector past the grid's columns", [](LandscapeDesc& d) { d.sectors[1].firstColumn = 40; }, corrupted},
        {"sector past the grid's rows", [](LandscapeDesc& d) { d.sectors[0].firstRow = 1; }, corrupted},
        {"high bits of the column not read",
         [](LandscapeDesc& d) { d.sectors[1].firstColumn = 0x10000u + 32; },
         ""},
        {"index 1153",
         [](LandscapeDesc& d) { d.sectors[1].indices = {0, 1, 1153}; },
         corrupted},
        {"index count past the chunk",
         [](LandscapeDesc& d) { d.sectors[1].indexCountOverride = 0x7FFFFFFFu; },
         corrupted},
        {"last sector cut short", [](LandscapeDesc& d) { d.sectors.pop_back(); }, corrupted},
        {"255 layers: the record is read whole, the layers cut",
         [](LandscapeDesc& d) { d.sectors[0].layerCountOverride = 255; },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LandscapeDesc desc = levelgen::MakeLandscape(64, 32, 1.0f);
        c.damage(desc);
        // Problems reads the log, so what an earlier case reported has to go before the next read.
        m_log.Clear();
        const bool read = Read(desc);
        // An expected message means a refusal and no message means a successful read; the two
        // cannot be mixed in one case.
        EXPECT_EQ(read, c.message.empty());
        if (c.message.empty())
            EXPECT_TRUE(Problems().empty());
        else
            EXPECT_EQ(Problems(), std::vector<std::string>{c.message});
    }
}

TEST_F(LandscapeMemoryTest, LayerRunPastTheIndexListIsRefused) {
    LandscapeDesc desc = levelgen::MakeLandscape(32, 32, 1.0f);
    levelgen::AddLandscapeLayer(desc.sectors[0], 0, Strip(4));
    levelgen::AddLandscapeLayer(desc.sectors[0], 1, Strip(4));
    const std::vector<uint8_t> chunk = levelgen::WriteLandscapeChunk(desc);
    ASSERT_TRUE(Read(chunk));
    // Two visible surfaces plus the invisible one, so both layers are kept and their runs are both
    // looked at.
    m_land.m_surfaceCount = 3;
    const size_t at = FirstSectorOffset(desc);
    LandscapeSector sector;
    EXPECT_EQ(m_land.ReadSector(sector, chunk.data() + at, chunk.size() - at), SectorRecordSize(desc.sectors[0]));
    EXPECT_EQ(sector.m_layerCount, 2);
    // The second run now ends one index past the list.
    desc.sectors[0].layerIndexCounts[1] = 5;
    const std::vector<uint8_t> damaged = levelgen::WriteLandscapeChunk(desc);
    // 0 is the result for a refused record; a good one returns its size, which is above 0 even
    // without layers.
    EXPECT_EQ(m_land.ReadSector(sector, damaged.data() + at, damaged.size() - at), 0u);
}

TEST_F(LandscapeMemoryTest, DescriptionPathsOutsideTheDataRootAreRefused) {
    const char* const names[] = {"/etc/surfaces.txt", "c:\\surfaces.txt", "..\\..\\surfaces.txt",
                                 "levels/../../surfaces.txt"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        LandscapeDesc desc = levelgen::MakeLandscape(32, 32, 1.0f);
        desc.surfaceFile = name;
        m_log.Clear();
        EXPECT_FALSE(Read(desc));
        const std::vector<std::string> problems = Problems();
        // A single message that names the path: the refusal must not be followed by further
        // complaints about the same chunk.
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find(name), std::string::npos) << problems[0];
        EXPECT_NE(problems[0].find("refused"), std::string::npos) << problems[0];
    }
}

TEST_F(LandscapeMemoryTest, TruncatedAndMutatedChunksNeverReadPastTheirBytes) {
    LandscapeDesc desc = levelgen::MakeLandscape(64, 32, 1.0f);
    levelgen::AddLandscapeLayer(desc.sectors[1], 0, Strip(6));
    const std::vector<uint8_t> whole = levelgen::WriteLandscapeChunk(desc);
    // Every cut of the chunk fails (but the whole one); the sanitizer
    // watches the reads.
    for (size_t cut = 0; cut < whole.size(); cut += 97) {
        std::vector<uint8_t> part(whole.begin(), whole.begin() + ptrdiff_t(cut));
        EXPECT_FALSE(Read(part)) << "cut at " << cut;
    }
    // A fixed start value gives the same damage on every run, so a failure can be repeated.
    uint32_t state = 12345;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = whole;
        for (int flips = 0; flips < 4; ++flips) {
            state = state * 1664525u + 1013904223u;
            // The OR with 1 keeps the mask from being 0, so each flip really changes the byte it
            // hits.
            bytes[(state >> 8) % bytes.size()] ^= uint8_t(state >> 24 | 1);
        }
        // The result is not checked, since damage to a height, for instance, leaves a readable
        // chunk. What counts is that the read stays inside the bytes.
        Read(bytes);
    }
    // After all the refused reads the same object still takes a whole chunk, so they left nothing
    // behind that gets in its way.
    EXPECT_TRUE(Read(whole));
}

TEST_F(LandscapeMemoryTest, QueriesClampIntoTheGridAndReadStraySurfacesAsInvisible) {
    LandscapeDesc desc = levelgen::MakeLandscape(64, 32, 2.0f); // x in [-64, 64], z in [-32, 32]
    levelgen::SetLandscapeSurface(desc, 64, 0, 1);  // last column, first row
    levelgen::SetLandscapeSurface(desc, 0, 32, 2);  // first column, last row
    levelgen::SetLandscapeSurface(desc, 10, 10, 9); // past the table
    ASSERT_TRUE(Read(desc));
    // Four surfaces as a description would make them; 3 is the invisible one.
    m_land.m_surfaceCount = 4;
    // Gives each surface values built from its index, so the answer shows which table entry a
    // query read.
    for (uint8_t s = 0; s < 4; ++s) {
        m_land.m_surfaceGameMaterials[s] = uint8_t(10 + s);
        m_land.m_mudColors[s] = 0xFF000000u | s;
        m_land.m_effectsColors[s] = 0x7F000000u | s;
    }
    struct Case {
        const char* name;
        float x, z;
        uint8_t gameMaterial;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Cells are 2 units wide. The point 20.5 units in from both edges is at 10.25 cells, so it
    // reads vertex (10, 10) with surface 9, which is past the table and answers as surface 3.
    const Case cases[] = {
        {"x at halfSizeX reads column cellsX", 64.0f, -32.0f, 11},
        {"far past the last column", 1e30f, -32.0f, 11},
        {"before the first column and past the last row", -1e30f, 1e30f, 12},
        {"not a number reads column and row 0", nan, nan, 10},
        {"surface byte past the table", -64.0f + 20.5f, -32.0f + 20.5f, 13},
        {"inside", 0.0f, 0.0f, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_land.GetGameMaterialAt(c.x, c.z), c.gameMaterial);
        // Game materials are 10 + index, so subtracting 10 gives back the index used in both
        // colours.
        EXPECT_EQ(m_land.GetMudColorAt(c.x, c.z), 0xFF000000u | uint32_t(c.gameMaterial - 10));
        EXPECT_EQ(m_land.GetEffectsColorAt(c.x, c.z), 0x7F000000u | uint32_t(c.gameMaterial - 10));
    }
    // Columns past the last sector still answer.
    LandscapeDesc wide = levelgen::MakeLandscape(70, 32, 1.0f);
    levelgen::SetLandscapeSurface(wide, 69, 5, 0);
    ASSERT_TRUE(Read(wide));
    EXPECT_EQ(m_land.GetMudColorAt(34.5f, -16.0f + 5.0f), kDefaultMudColor);
}

TEST_F(LandscapeMemoryTest, CellsInBoxListsTwoTrianglesPerCellClampedToTheSector) {
    ASSERT_TRUE(Read(levelgen::MakeLandscape(64, 64, 1.0f))); // x, z in [-32, 32]
    // Box coordinates are in landscape space, so the sector's first cell is at x = 0, z = 0 and a
    // box at negative values lies before it.
    const LandscapeSector& sector = m_land.m_sectors[3];   // cells 32..63 both ways: x, z in [0, 32]
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        BoundingBox box;
        uint32_t count;
        uint16_t firstBase; // b of the first cell
    };
    // Whole rows are dropped to stay within the room: at 32 cells a row, 5 rows give 5 x 32 x 6 =
    // 960 indices, while two columns fit all 32 rows. Height plays no part, as the one-cell box
    // with its y range upside down shows.
    const Case cases[] = {
        {"whole sector: 5 rows of 32", {Vec3{0, 0, 0}, Vec3{31.5f, 0, 31.5f}}, 960, 0},
        {"whole landscape", {Vec3{-1e30f, 0, -1e30f}, Vec3{1e30f, 0, 1e30f}}, 960, 0},
        {"one cell", {Vec3{3.2f, 5, 4.1f}, Vec3{3.7f, -5, 4.9f}}, 6, 4 * 33 + 3},
        {"one column, every row", {Vec3{2.5f, 0, -5}, Vec3{2.5f, 0, 40}}, 32 * 6, 2},
        {"two columns: 85 rows allowed", {Vec3{2.5f, 0, 0}, Vec3{3.5f, 0, 31.5f}}, 32 * 12, 2},
        {"wholly left of the sector", {Vec3{-20, 0, 0}, Vec3{-2, 0, 10}}, 0, 0},
        {"wholly below the sector's rows", {Vec3{0, 0, -20}, Vec3{10, 0, -1.5f}}, 0, 0},
        {"inverted", {Vec3{10, 0, 10}, Vec3{2, 0, 2}}, 0, 0},
        {"not a number", {Vec3{nan, 0, nan}, Vec3{nan, 0, nan}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Room for eight more entries than the limit, with markers, so one write too many shows in
        // the entry right behind it.
        std::vector<uint16_t> out(kLandscapeCellsInBoxRoom + 8, 0xBEEF);
        const uint32_t n = m_land.CellsInBox(out.data(), c.box, sector);
        EXPECT_EQ(n, c.count);
        EXPECT_EQ(out[kLandscapeCellsInBoxRoom], 0xBEEF);
        if (n == 0) continue;
        const uint16_t b = c.firstBase;
        const std::vector<uint16_t> first(out.begin(), out.begin() + 6);
        // Two separate triangles, not a strip, that share the diagonal from b to b + 34. This is
        // the same split as in the level 0 strip.
        EXPECT_EQ(first, (std::vector<uint16_t>{b, uint16_t(b + 34), uint16_t(b + 33), b, uint16_t(b + 1),
                                                uint16_t(b + 34)}));
        for (uint32_t i = 0; i < n; ++i) EXPECT_LT(out[i], 1089);
    }
}

TEST_F(LandscapeMemoryTest, DrawPlanFollowsTheViewDepth) {
    LandscapeDesc desc = levelgen::MakeLandscape(32, 32, 1.0f);
    // The flagged layer of surface 2 comes first and has 7 indices, the unflagged one of surface 0
    // has 9. The draws below are told apart by these counts.
    levelgen::AddLandscapeLayer(desc.sectors[0], 2, Strip(7), true);
    levelgen::AddLandscapeLayer(desc.sectors[0], 0, Strip(9));
    const std::vector<uint8_t> chunk = levelgen::WriteLandscapeChunk(desc);
    ASSERT_TRUE(Read(chunk));
    m_land.m_surfaceCount = 4;
    LandscapeSector& sector = m_land.m_sectors[0];
    const size_t at = FirstSectorOffset(desc);
    ASSERT_NE(m_land.ReadSector(sector, chunk.data() + at, chunk.size() - at), 0u);
    ASSERT_EQ(sector.m_layerCount, 2);

    struct Case {
        float depth, falloff;
        int32_t level;             // -1: the layers, then level 0 with Textured forced
        float nearDistance = 0.0f; // of the sector's box from the viewer
    };
    // The expected levels match the whole part of depth / 120, held to 0 to 4: 239.9 / 120 is 1.99
    // and gives 1, while 480 gives 4. Depth equal to the falloff still draws the layers.
    const Case cases[] = {
        {150.0f, 150.0f, -1},
        {150.5f, 150.0f, 1},
        {239.9f, 150.0f, 1},
        {480.0f, 150.0f, 4},
        {1e30f, 150.0f, 4},
        {110.0f, 100.0f, 0},
        {-5.0f, -10.0f, 0},
        {0.0f, 150.0f, -1},
        // The layers fade out at the detail distance from the viewer.
        {100.0f, 150.0f, 0, 150.0f},
        {130.0f, 150.0f, 1, 180.0f},
        {100.0f, 150.0f, -1, 149.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "depth " << c.depth << ", falloff " << c.falloff << ", nearest " << c.nearDistance);
        LandscapeDraw draws[kLandscapeMaxDraws];
        const uint32_t n = m_land.PlanSectorDraws(sector, c.depth, c.falloff, draws, c.nearDistance,
                                                  c.nearDistance + 90.0f, 120.0f);
        // Away from the layers, one draw of the level's strip from the shared indices is the whole
        // plan.
        if (c.level >= 0) {
            ASSERT_EQ(n, 1u);
            EXPECT_EQ(draws[0].m_first, kLandscapeLevelStrips[c.level].m_first);
            EXPECT_EQ(draws[0].m_count, kLandscapeLevelStrips[c.level].m_count);
            EXPECT_EQ(draws[0].m_sortValue, 0.0f);
            EXPECT_FALSE(draws[0].m_forceTextured);
            continue;
        }
        // Two layers and then the base at level 0, in that order.
        ASSERT_EQ(n, 3u);
        EXPECT_EQ(draws[0].m_first, 0u);
        EXPECT_EQ(draws[0].m_count, 7u);
        // The sort value is 16 minus the surface index, and half a step less when the layer is
        // flagged. Surface 0 without the flag gives 16.
        EXPECT_FLOAT_EQ(draws[0].m_sortValue, 16.0f - 2.5f); // surface 2 with its flag
        // The layer runs lie one behind the other in the sector's index list, so the second starts
        // after the 7 indices of the first.
        EXPECT_EQ(draws[1].m_first, 7u);
        EXPECT_EQ(draws[1].m_count, 9u);
        EXPECT_FLOAT_EQ(draws[1].m_sortValue, 16.0f);
        EXPECT_EQ(draws[2].m_first, 0u);
        // The level 0 strip: 32 bands of 66 indices are 2112, and 31 joins of two repeated indices
        // add 62.
        EXPECT_EQ(draws[2].m_count, 2174u);
        EXPECT_TRUE(draws[2].m_forceTextured);
    }
}

// The scene side over files: a level whose zone file has a .land.
class LandscapeSceneTest : public SceneFileFixture {
protected:
    // A hull zone of depth 1 (four leaves) over x, z in [-32, 32], each leaf
    // naming sector `sectors[i]`; its land is a 64 x 64 grid of cell 1.
    levelgen::LevelDesc Level(const std::vector<uint32_t>& sectors) {
        levelgen::LevelDesc level;
        level.name = "land";
        level.zones.push_back(levelgen::MakeBoxZone(1, {-32, -5, -32, 32, 40, 32}, false, 1, "ground"));
        // Stops at the shorter of the two lists; leaves without an entry keep what MakeBoxZone
        // gave them.
        for (size_t i = 0; i < level.zones[0].leaves.size() && i < sectors.size(); ++i)
            level.zones[0].leaves[i].sector = sectors[i];
        return level;
    }
    std::string WriteLand(const LandscapeDesc& land) {
        const std::string path = Folder().DataPath(kLandPath);
        EXPECT_TRUE(levelgen::WriteLandscapeFileTo(land, path));
        // The file server has to see the new file before a scene load can find it.
        GetFileServer()->Rescan();
        return path;
    }
    static LandscapeDesc Land() {
        LandscapeDesc land = levelgen::MakeLandscape(64, 64, 1.0f, 0.5f, 0.0f);
        land.wrapHeightStep = 4.0f;
        // One sector has a layer, which lets a test compare sectors with and without one.
        levelgen::AddLandscapeLayer(land.sectors[2], 0, Strip(20));
        return land;
    }
};

TEST_F(LandscapeSceneTest, ZoneFileWithLandGivesLeavesTheirSectors) {
    const std::string scene = WriteLevel(Level({0, 1, 2, 3}));
    WriteLand(Land());
    ASSERT_TRUE(GetScene().Load(scene.c_str()));
    EXPECT_TRUE(Problems().empty()) << testing::PrintToString(Problems());
    Landscape* land = GetScene().m_landscape;
    ASSERT_NE(land, nullptr);
    // Loading a level also registers its landscape as the one the console command reloads; Unload
    // takes it back, as checked at the end.
    EXPECT_EQ(GetLandscapeSurfaceReloader(), land);
    EXPECT_STREQ(land->m_fileName.c_str(), "land_zones.land");
    EXPECT_STREQ(land->m_folder.c_str(), "levels\\land\\");
    ASSERT_EQ(land->m_sectorCount, 4u);
    ASSERT_NE(land->m_sharedGeometry, nullptr);
    EXPECT_EQ(land->m_sharedGeometry->IndexCount(), kLandscapeSharedIndices);
    for (uint32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(testing::Message() << "sector " << s);
        const LandscapeSector& sector = land->m_sectors[s];
        ASSERT_NE(sector.m_baseGeometry, nullptr);
        EXPECT_EQ(sector.m_baseGeometry->StreamCount(), 2u);
        EXPECT_EQ(sector.m_baseGeometry->IndexCount(), kLandscapeSharedIndices);
        EXPECT_NE(sector.m_baseInstance, nullptr);
    }
    // There is no description here, so the layer itself is dropped, but the geometry with its 20
    // indices is still built from the stored list.
    ASSERT_NE(land->m_sectors[2].m_layerGeometry, nullptr);
    EXPECT_EQ(land->m_sectors[2].m_layerGeometry->StreamCount(), 3u);
    EXPECT_EQ(land->m_sectors[2].m_layerGeometry->IndexCount(), 20u);

    // Every leaf points at its sector, draws over its box and carries the
    // sector's instances after its own, and one landscape surface.
    const SceneZone& zone = *GetScene().m_zones[0].m_zone;
    uint32_t leaves = 0;
    for (const SceneNode& node : zone.m_nodes) {
        if (!node.IsLeaf()) continue;
        const auto* sector = static_cast<const LandscapeSector*>(node.m_sector);
        ASSERT_NE(sector, nullptr);
        // Level was given 0, 1, 2, 3, so the n-th leaf in node order must have sector n. Swapped
        // sectors would fail here.
        EXPECT_EQ(land->SectorIndexOf(sector), leaves);
        // The draw box has to enclose the sector, or a leaf could be culled while its terrain is
        // in view.
        EXPECT_LE(node.m_drawBox.min.x, sector->m_bounds.min.x);
        EXPECT_GE(node.m_drawBox.max.y, sector->m_bounds.max.y);
        EXPECT_EQ(node.m_materialCount, node.m_materialRefCount + 1u + sector->m_layerCount);
        EXPECT_EQ(node.m_materials[node.m_materialRefCount], sector->m_baseInstance);
        ASSERT_GE(node.m_surfaceCount, 1u);
        // The landscape surface stands behind the leaf's own surfaces, at the end of the list.
        const LeafSurface& last = node.m_surfaces[node.m_surfaceCount - 1];
        EXPECT_EQ(last.m_landscape, 1);
        EXPECT_EQ(last.m_shading, 1);
        EXPECT_EQ(last.m_sector, sector);
        ++leaves;
    }
    EXPECT_EQ(leaves, 4u);
    // The scene's bounds start from the landscape's box; the wrap step is its.
    EXPECT_FLOAT_EQ(GetScene().m_bounds.min.x, -32.0f);
    EXPECT_FLOAT_EQ(GetScene().m_bounds.max.y, 40.0f); // widened by the zone's root box
    EXPECT_FLOAT_EQ(GetScene().m_wrapHeightStep, 4.0f);

    GetScene().Unload();
    EXPECT_EQ(GetScene().m_landscape, nullptr);
    EXPECT_EQ(GetLandscapeSurfaceReloader(), nullptr);
}

TEST_F(LandscapeSceneTest, RecreatedInstancesReachTheLeavesWhichRebindTheirLights) {
    const std::string scene = WriteLevel(Level({0, 1, 2, 3}));
    WriteLand(Land());
    ASSERT_TRUE(GetScene().Load(scene.c_str()));
    Landscape* land = GetScene().m_landscape;
    ASSERT_NE(land, nullptr);
    SceneNode* leaf = nullptr;
    for (SceneNode& node : GetScene().m_zones[0].m_zone->m_nodes)
        if (node.IsLeaf() && node.m_sector == &land->m_sectors[2]) leaf = &node;
    ASSERT_NE(leaf, nullptr);
    // May be null, which the end of the test allows for. The pointer is put on the leaf by hand
    // because nothing is drawn here.
    InstanceLightBlock* block = TakeLightBlock();
    leaf->m_lightBlock = block;
    // Set to 0 first, so the 1 expected after the rebuild can come from the rebuild alone.
    leaf->m_lights.dirty = 0;
    rend::MaterialInstance* oldBase = land->m_sectors[2].m_baseInstance;
    // The extra reference also keeps the address occupied, so the new instance cannot land there
    // and look like the old one.
    rend::AddRefInstance(oldBase); // kept alive to compare
    land->RecreateSectorInstances();
    const LandscapeSector& sector = land->m_sectors[2];
    EXPECT_NE(sector.m_baseInstance, oldBase);
    const uint32_t first = leaf->m_materialRefCount;
    ASSERT_EQ(leaf->m_materialCount, first + 1u + sector.m_layerCount);
    EXPECT_EQ(leaf->m_materials[first], sector.m_baseInstance);
    for (uint32_t i = 0; i < sector.m_layerCount; ++i) EXPECT_EQ(leaf->m_materials[first + 1 + i], sector.m_layerInstances[i]);
    EXPECT_EQ(leaf->m_lightBlock, nullptr);
    EXPECT_EQ(leaf->m_lights.dirty, 1);
    if (block != nullptr) {
        // A block just returned is the next one handed out, so taking one shows that the leaf's
        // block went back. It is then returned once more to leave the list as it was.
        EXPECT_EQ(TakeLightBlock(), block); // back on the free list
        ReturnLightBlock(block);
    }
    rend::ReleaseInstance(oldBase);
}

TEST_F(LandscapeSceneTest, LaterZoneFilesNeitherReplaceNorDropTheLandscape) {
    const std::string scene = WriteLevel(Level({0, 1, 2, 3}));
    WriteLand(Land());
    // Two more zone files: one with a land of its own, one without.
    levelgen::LevelDesc withLand = Level({3, 2, 1, 0});
    withLand.name = "other";
    withLand.zones[0].index = 2;
    const std::string other = WriteLevel(withLand);
    // A grid of 96 x 32 differs from the kept one, so the cell count checked below shows which
    // file was read.
    EXPECT_TRUE(levelgen::WriteLandscapeFileTo(levelgen::MakeLandscape(96, 32, 1.0f),
                                               Folder().DataPath("levels/other/other_zones.land")));
    levelgen::LevelDesc without = Level({1, 1, 1, 1});
    without.name = "bare";
    without.zones[0].index = 3;
    const std::string bare = WriteLevel(without);
    GetFileServer()->Rescan();

    // The landscape lines of the log.
    const auto landscapeLines = [&] {
        std::vector<std::string> lines;
        for (const std::string& line : CapturedLines(m_log, LOG_ALL))
            if (line.find("landscape") != std::string::npos) lines.push_back(line);
        return lines;
    };

    ASSERT_TRUE(GetScene().Load(scene.c_str()));
    Landscape* land = GetScene().m_landscape;
    ASSERT_NE(land, nullptr);
    m_log.Clear();
    ASSERT_TRUE(GetScene().LoadZoneFile((other + "_zones").c_str()));
    ASSERT_TRUE(GetScene().LoadZoneFile((bare + "_zones").c_str()));
    // Zone files loaded after Load need this call of their own to complete them.
    GetScene().FinishLoad();
    // The other file's land is not read; one WARNING names it and the kept one.
    EXPECT_EQ(landscapeLines(),
              std::vector<std::string>{"WARNING: Scene: landscape '" + other +
                                       "_zones.land' ignored; the scene keeps the landscape '" +
                                       std::string(kSceneLandPath) + "' of an earlier zone file"});
    EXPECT_EQ(GetScene().m_landscape, land);
    // 64 columns is the first file's grid; the ignored one has 96.
    EXPECT_EQ(land->m_cellsX, 64u);
    EXPECT_EQ(GetLandscapeSurfaceReloader(), land);
    // Every leaf of every zone points into the one landscape.
    ASSERT_EQ(GetScene().m_zones.size(), 3u);
    for (const ZoneEntry& entry : GetScene().m_zones) {
        for (const SceneNode& node : entry.m_zone->m_nodes) {
            if (node.IsLeaf()) {
                // Sector numbers in later zone files are resolved in the kept landscape, so they
                // must fit its four sectors and not those of the ignored file.
                EXPECT_LT(land->SectorIndexOf(static_cast<const LandscapeSector*>(node.m_sector)),
                          land->m_sectorCount);
            }
        }
    }
    EXPECT_TRUE(Problems().empty()) << testing::PrintToString(Problems());

    // The first zone file again brings no other landscape: no warning (its
    // zones are refused as duplicates).
    m_log.Clear();
    // Cuts off the extension, which leaves a zone path with forward slashes. The scene knows the
    // landscape with backslashes, so the absence of a warning also shows that both spellings count
    // as one file.
    const std::string first = std::string(kLandPath).substr(0, std::strlen(kLandPath) - std::strlen(".land"));
    ASSERT_TRUE(GetScene().LoadZoneFile(first.c_str()));
    EXPECT_TRUE(landscapeLines().empty()) << testing::PrintToString(landscapeLines());
    EXPECT_EQ(GetScene().m_landscape, land);
}

TEST_F(LandscapeSceneTest, LeafNamingASectorPastTheArrayCorruptsItsZone) {
    // There are four sectors, 0 to 3, so 4 is the first number outside the array. The other three
    // leaves are in order.
    const std::string scene = WriteLevel(Level({0, 1, 4, 3}));
    WriteLand(Land());
    // The load itself succeeds: a refused zone costs the scene that zone, here its only one, and
    // not the whole load.
    ASSERT_TRUE(GetScene().Load(scene.c_str()));
    EXPECT_EQ(Problems(), std::vector<std::string>{"ERROR: Quad tree chunk data of 'levels\\land\\land_zones' corrupted"});
    EXPECT_EQ(GetScene().m_zoneCount, 0u);
}

TEST_F(LandscapeSceneTest, ALoadThatFailsAfterItsLandLeavesNoLandscapeForTheNextLevel) {
    // A zone path with a .land but no zone file: the load fails after the
    // landscape was read.
    const std::string orphan = "levels/orphan/orphan_zones";
    std::filesystem::create_directories(Folder().DataPath("levels/orphan"));
    EXPECT_TRUE(levelgen::WriteLandscapeFileTo(Land(), Folder().DataPath(orphan + ".land")));
    const std::string scene = WriteLevel(Level({0, 0, 0, 0}));
    // Makes sure that the second level has no land of its own, so a landscape found after its load
    // could only be left over from the failed one.
    std::filesystem::remove(Folder().DataPath(kLandPath));
    GetFileServer()->Rescan();
    EXPECT_FALSE(GetScene().Load(orphan.c_str()));

    m_log.Clear();
    ASSERT_TRUE(GetScene().Load(scene.c_str()));
    // The leaves name sector 0 although no landscape exists; as the later checks show, the zone
    // still loads without a complaint.
    EXPECT_EQ(GetScene().m_landscape, nullptr);
    EXPECT_EQ(GetLandscapeSurfaceReloader(), nullptr);
    EXPECT_EQ(GetScene().m_zoneCount, 1u);
    EXPECT_TRUE(Problems().empty()) << testing::PrintToString(Problems());
}

TEST_F(LandscapeSceneTest, LandFilesThatAreNoLandscapeLeaveTheSceneWithout) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes; // empty: no .land file
        std::string message;
    };
    // The last file holds a good landscape, but in a chunk of kind 12, so it is the kind and not
    // the content that is turned down.
    const Case cases[] = {
        {"no file", {}, ""},
        {"not a chunk file", {'n', 'o', 'p', 'e', 0, 0, 0, 0}, "ERROR: Landscape input file '" + std::string(kSceneLandPath) +
                                                                  "' not correct chunk file"},
        {"no kind-11 chunk", modeltool::BuildChunkFile({{12, levelgen::WriteLandscapeChunk(Land())}}, "LANDSCAPE", 4),
         "ERROR: Cant find landscape chunks in '" + std::string(kSceneLandPath) + "'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string scene = WriteLevel(Level({0, 0, 0, 0}));
        // Removes the file of the previous case, so a case without bytes really runs without a
        // .land file.
        std::filesystem::remove(Folder().DataPath(kLandPath));
        if (!c.bytes.empty()) PutFile(kLandPath, c.bytes);
        GetFileServer()->Rescan();
        m_log.Clear();
        // A level loads without its landscape in all three cases; the zone count below confirms
        // that its zone is there.
        ASSERT_TRUE(GetScene().Load(scene.c_str()));
        EXPECT_EQ(GetScene().m_landscape, nullptr);
        EXPECT_EQ(GetLandscapeSurfaceReloader(), nullptr);
        EXPECT_EQ(Problems(), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        EXPECT_EQ(GetScene().m_zoneCount, 1u);
        // Ends the case with an empty scene, so the next load starts without the zone of this one.
        GetScene().Unload();
    }
}

} // namespace
} // namespace kyv::test
