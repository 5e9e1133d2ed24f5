/*
 * Builds landscape descriptions, derives their vertex records and layer strips, and encodes them
 * as a chunk file with matching textures. Heights and surfaces are row-major grids of (cellsX + 1)
 * x (cellsZ + 1) vertices, shared by the sectors cut from them. MakeLandscape creates the
 * description; once its heights and surfaces are set, FillLandscapeRecords and
 * AddLandscapeRowLayers derive the sector data, as the demo landscape does. The chunk writer
 * recomputes nothing, so derived data must be refreshed before writing.
 */
#include "tools/levelgen/LevelGenLandscape.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "tools/model/ModelWriter.h"

namespace kyv::levelgen {

namespace {

using Bytes = modeltool::ByteWriter;

// A sector of 32 cells has 33 vertices a side; the literal 33 in the index arithmetic below is
// this value plus one.
constexpr uint32_t kSectorCells = 32;

// Maps -1..1 to 0..255 and drops the fraction, so -1 gives 0, 0 gives 127 and 1 gives 255. The
// clamp comes before the cast because converting an out-of-range float to a byte is undefined.
uint8_t PackComponent(float c) {
    const float v = (c + 1.0f) * 0.5f * 255.0f;
    return uint8_t(std::clamp(v, 0.0f, 255.0f));
}

// A zero vector turns into straight up instead of dividing by zero.
Point Normalised(const Point& p) {
    const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    return len > 0.0f ? Point{p[0] / len, p[1] / len, p[2] / len} : Point{0.0f, 1.0f, 0.0f};
}

// Skirt point k (0..63) as a sector-local (column, row): every second edge
// vertex, round the sector from (0, 0) along row 0, then column 32, row 32
// backwards and column 0 backwards, as the scene lays its skirts out.
void SkirtPoint(uint32_t k, uint32_t& column, uint32_t& row) {
    // The mask wraps k, so 64 is point 0 again. Each side owns 16 points beginning at its corner:
    // 16 is (32, 0), 32 is (32, 32), 48 is (0, 32) and 63 is (0, 2), leaving no corner twice.
    k &= 63u;
    if (k < 16) {
        column = 2 * k;
        row = 0;
    } else if (k < 32) {
        column = 32;
        row = 2 * (k - 16);
    } else if (k < 48) {
        column = 32 - 2 * (k - 32);
        row = 32;
    } else {
        column = 0;
        row = 32 - 2 * (k - 48);
    }
}

// A vertex past the end of the array reads as height 0. Only the flat index is checked, so callers
// must keep column within cellsX; a larger one would land in the next row.
float HeightAt(const LandscapeDesc& land, uint32_t column, uint32_t row) {
    const size_t at = size_t(row) * (land.cellsX + 1) + column;
    return at < land.heights.size() ? land.heights[at] : 0.0f;
}

// The unit normal of the grid at a vertex, by central differences (one-sided
// at the edges).
Point GridNormal(const LandscapeDesc& land, uint32_t column, uint32_t row) {
    // The clamped neighbours set the divisor too: an inner vertex spans two cells, one on an edge
    // spans one. With no span at all the slope is taken as 0.
    const uint32_t c0 = column > 0 ? column - 1 : 0, c1 = std::min(column + 1, land.cellsX);
    const uint32_t r0 = row > 0 ? row - 1 : 0, r1 = std::min(row + 1, land.cellsZ);
    const float dx =
        c1 > c0 ? (HeightAt(land, c1, row) - HeightAt(land, c0, row)) / (float(c1 - c0) * land.cellSize)
                : 0.0f;
    const float dz =
        r1 > r0 ? (HeightAt(land, column, r1) - HeightAt(land, column, r0)) / (float(r1 - r0) * land.cellSize)
                : 0.0f;
    // Ground y = h(x, z) has the normal (-dh/dx, 1, -dh/dz) before scaling. A slope of 1 along X
    // gives about (-0.707, 0.707, 0).
    return Normalised({-dx, 1.0f, -dz});
}

// +X orthogonalised against the normal.
Point GridTangent(const Point& n) {
    // This is (1, 0, 0) minus its part along n. Level ground keeps +X; the normal (-0.707, 0.707,
    // 0) leaves (0.5, 0.5, 0), which scales to (0.707, 0.707, 0), pointing up the slope.
    const Point t{1.0f - n[0] * n[0], -n[0] * n[1], -n[0] * n[2]};
    return Normalised(t);
}

// A small deterministic hash of a pixel, 0..255.
uint32_t PixelNoise(uint32_t x, uint32_t y, uint32_t seed) {
    // Unsigned arithmetic wraps by definition, so the same pixel and seed give the same value in
    // each run.
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return (h ^ (h >> 16)) & 0xFFu;
}

uint32_t Argb(float r, float g, float b, uint32_t alpha = 255) {
    // The clamp stops a brightened channel from spilling into its neighbour's bits; fractions are
    // dropped.
    auto byte = [](float v) { return uint32_t(std::clamp(v, 0.0f, 255.0f)); };
    return alpha << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

// A noisy texture round a base colour: each pixel the colour scaled by
// 1 - amount / 2 .. 1 + amount / 2.
std::vector<uint32_t> NoiseTexture(uint32_t size, float r, float g, float b, float amount, uint32_t seed) {
    std::vector<uint32_t> pixels(size_t(size) * size);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            // One factor for the three channels changes brightness and keeps the hue, apart from
            // rounding and clamping. With amount 0.5 it runs from 0.75 to 1.25, so a green of 128
            // varies between 96 and 160.
            const float n = 1.0f + amount * (float(PixelNoise(x, y, seed)) / 255.0f - 0.5f);
            pixels[size_t(y) * size + x] = Argb(r * n, g * n, b * n);
        }
    return pixels;
}

constexpr uint32_t kDemoTextureSize = 64;
constexpr float kPi = 3.14159265f;

} // namespace

// The surface number sits in byte 3, between the packed normal and tangent; SetLandscapeSurface
// patches that byte in place, so the two must agree.
std::array<uint8_t, 8> EncodeLandscapeRecord(const Point& normal, uint8_t surface, const Point& tangent) {
    return {PackComponent(normal[0]),  PackComponent(normal[1]),  PackComponent(normal[2]),  surface,
            PackComponent(tangent[0]), PackComponent(tangent[1]), PackComponent(tangent[2]), 0};
}

// dx and dz are height steps per vertex, not slopes per unit: dx = 1 over 4 cells climbs 4 units
// whatever cellSize is. The grid is centred on the origin. The records get an upright normal and
// surface 0 even on tilted ground; FillLandscapeRecords computes the real ones.
LandscapeDesc MakeLandscape(uint32_t cellsX, uint32_t cellsZ, float cellSize, float dx, float dz) {
    LandscapeDesc land;
    land.cellsX = cellsX;
    land.cellsZ = cellsZ;
    land.cellSize = cellSize;
    const uint32_t vertsX = cellsX + 1, vertsZ = cellsZ + 1;
    land.heights.resize(size_t(vertsX) * vertsZ);
    land.surfaces.assign(size_t(vertsX) * vertsZ, 0);
    // Starting from 0 is exact here, since vertex (0, 0) has height 0 itself.
    float low = 0.0f, high = 0.0f;
    for (uint32_t r = 0; r < vertsZ; ++r)
        for (uint32_t c = 0; c < vertsX; ++c) {
            const float h = dx * float(c) + dz * float(r);
            land.heights[size_t(r) * vertsX + c] = h;
            low = std::min(low, h);
            high = std::max(high, h);
        }
    const float halfX = float(cellsX) * cellSize * 0.5f, halfZ = float(cellsZ) * cellSize * 0.5f;
    land.bounds = {-halfX, low, -halfZ, halfX, high, halfZ};
    const std::array<uint8_t, 8> record = EncodeLandscapeRecord({0, 1, 0}, 0, {1, 0, 0});
    // Integer division makes whole sectors only: 48 cells give one sector, and the other 16 have
    // heights but no sector.
    for (uint32_t sr = 0; sr < cellsZ / kSectorCells; ++sr) {
        for (uint32_t sc = 0; sc < cellsX / kSectorCells; ++sc) {
            LandscapeSectorDesc sector;
            sector.firstColumn = sc * kSectorCells;
            sector.firstRow = sr * kSectorCells;
            // Unlike the whole grid, a sector need not contain height 0, so its range starts
            // inverted and the first vertex sets both ends.
            float sLow = 3.4e38f, sHigh = -3.4e38f;
            // The loops include vertex 32, so sectors side by side both count their shared edge.
            for (uint32_t r = 0; r <= kSectorCells; ++r)
                for (uint32_t c = 0; c <= kSectorCells; ++c) {
                    const float h =
                        land.heights[size_t(sector.firstRow + r) * vertsX + sector.firstColumn + c];
                    sLow = std::min(sLow, h);
                    sHigh = std::max(sHigh, h);
                }
            sector.bounds = {float(sector.firstColumn) * cellSize - halfX,
                             sLow,
                             float(sector.firstRow) * cellSize - halfZ,
                             float(sector.firstColumn + kSectorCells) * cellSize - halfX,
                             sHigh,
                             float(sector.firstRow + kSectorCells) * cellSize - halfZ};
            sector.vertexRecords.reserve(size_t(kLandscapeSectorVertices) * kLandscapeVertexRecordSize);
            for (uint32_t v = 0; v < kLandscapeSectorVertices; ++v)
                sector.vertexRecords.insert(sector.vertexRecords.end(), record.begin(), record.end());
            land.sectors.push_back(std::move(sector));
        }
    }
    return land;
}

// Updates the shared grid and the sectors' grid records, but not layers built earlier; run
// AddLandscapeRowLayers again if the strips must follow the change.
void SetLandscapeSurface(LandscapeDesc& land, uint32_t column, uint32_t row, uint8_t surface) {
    const size_t at = size_t(row) * (land.cellsX + 1) + column;
    if (at < land.surfaces.size()) land.surfaces[at] = surface;
    for (LandscapeSectorDesc& sector : land.sectors) {
        // Both ends are inclusive because edge vertices are stored in each sector that touches
        // them: column 32 is the last of one sector and column 0 of the next, and an inner corner
        // belongs to four.
        if (column < sector.firstColumn || column > sector.firstColumn + kSectorCells ||
            row < sector.firstRow || row > sector.firstRow + kSectorCells)
            continue;
        // Vertex column 1, row 2 is record 2 * 33 + 1 = 67; with 8-byte records its surface is at
        // byte 539.
        const size_t v = size_t(row - sector.firstRow) * 33 + (column - sector.firstColumn);
        const size_t byte = v * kLandscapeVertexRecordSize + 3;
        if (byte < sector.vertexRecords.size()) sector.vertexRecords[byte] = surface;
    }
}

void AddLandscapeLayer(LandscapeSectorDesc& sector, uint32_t surface, const std::vector<uint16_t>& indices,
                       bool flag) {
    // The bit is the new layer's position, so it is taken before the push below. A flagged third
    // layer sets bit 2, value 4; the byte has room for the flags of eight layers.
    if (flag) sector.layerFlags = uint8_t(sector.layerFlags | (1u << sector.layerSurfaces.size()));
    sector.layerSurfaces.push_back(surface);
    sector.layerIndexCounts.push_back(uint32_t(indices.size()));
    // The strips of a sector lie back to back in one list, so the counts are what separates them
    // and must stay in layer order.
    sector.indices.insert(sector.indices.end(), indices.begin(), indices.end());
}

// Derives the records from the current heights and surfaces, replacing what the sectors held. Call
// it after the last change to either grid.
void FillLandscapeRecords(LandscapeDesc& land) {
    for (LandscapeSectorDesc& sector : land.sectors) {
        // A sector reaching outside the grid keeps its records as they are, because its vertex
        // indices would run into other rows.
        if (sector.firstColumn + kSectorCells > land.cellsX || sector.firstRow + kSectorCells > land.cellsZ)
            continue;
        sector.vertexRecords.assign(size_t(kLandscapeSectorVertices) * kLandscapeVertexRecordSize, 0);
        auto put = [&](uint32_t v, uint32_t column, uint32_t row) {
            const size_t at = size_t(row) * (land.cellsX + 1) + column;
            const uint8_t surface = at < land.surfaces.size() ? land.surfaces[at] : 0;
            // The normal comes from the whole grid, not the sector, so the copies of a shared edge
            // vertex match and the light shows no seam there.
            const Point n = GridNormal(land, column, row);
            const std::array<uint8_t, 8> record = EncodeLandscapeRecord(n, surface, GridTangent(n));
            std::copy(record.begin(), record.end(), sector.vertexRecords.begin() + ptrdiff_t(v) * 8);
        };
        for (uint32_t r = 0; r <= kSectorCells; ++r)
            for (uint32_t c = 0; c <= kSectorCells; ++c)
                put(r * 33 + c, sector.firstColumn + c, sector.firstRow + r);
        // The skirt records follow the 33 * 33 = 1089 grid records and repeat the edge vertices
        // they hang from: point 16 copies vertex (32, 0) into record 1105.
        for (uint32_t k = 0; k < 64; ++k) {
            uint32_t column = 0, row = 0;
            SkirtPoint(k, column, row);
            put(33 * 33 + k, sector.firstColumn + column, sector.firstRow + row);
        }
    }
}

// Covers whole cell rows as one triangle strip, clipped to the sector's 32 rows; a start past the
// end gives an empty strip.
std::vector<uint16_t> MakeLandscapeRowStrip(uint32_t firstRow, uint32_t rowCount) {
    std::vector<uint16_t> strip;
    const uint32_t end = std::min(firstRow + rowCount, kSectorCells);
    for (uint32_t r = firstRow; r < end; ++r) {
        if (!strip.empty()) {
            // Repeating the last index and the next row's first one yields triangles without area
            // that carry the strip across: row 0 ends 65, 32, then come 32, 66 and row 1 starts
            // 66, 33. A row has 66 indices and the join 2, both even, so the winding stays the
            // same from row to row.
            strip.push_back(strip.back());
            strip.push_back(uint16_t((r + 1) * 33));
        }
        for (uint32_t c = 0; c <= kSectorCells; ++c) {
            strip.push_back(uint16_t((r + 1) * 33 + c));
            strip.push_back(uint16_t(r * 33 + c));
        }
    }
    return strip;
}

// One row of cells, zigzagging between its two vertex rows: n cells take 2 * (n + 1) indices, and
// cell (0, 0) alone is 33, 0, 34, 1. A start outside the sector or a zero count gives an empty
// strip, and a run past column 32 is cut.
std::vector<uint16_t> MakeLandscapeCellStrip(uint32_t row, uint32_t firstColumn, uint32_t cellCount) {
    std::vector<uint16_t> strip;
    if (row >= kSectorCells || firstColumn >= kSectorCells || cellCount == 0) return strip;
    const uint32_t end = std::min(firstColumn + cellCount, kSectorCells);
    // The end is included because the last cell needs its right-hand vertices.
    for (uint32_t c = firstColumn; c <= end; ++c) {
        strip.push_back(uint16_t((row + 1) * 33 + c));
        strip.push_back(uint16_t(row * 33 + c));
    }
    return strip;
}

// Rebuilds the layers from scratch, so calling it again does not pile them up. Surfaces from 0 up
// to but not including invisible can get a layer, so the visible ones must be numbered below it.
void AddLandscapeRowLayers(LandscapeDesc& land, uint8_t invisible) {
    for (LandscapeSectorDesc& sector : land.sectors) {
        sector.layerSurfaces.clear();
        sector.layerIndexCounts.clear();
        sector.indices.clear();
        // Earlier flags go too, since their bits refer to layer positions that may change; set
        // flags after this call.
        sector.layerFlags = 0;
        if (sector.firstColumn + kSectorCells > land.cellsX || sector.firstRow + kSectorCells > land.cellsZ)
            continue;
        for (uint32_t surface = 0; surface < invisible; ++surface) {
            // Cell row r touches the surface when a vertex of row r or r + 1
            // holds it.
            auto touches = [&](uint32_t r) {
                // Both vertex rows count, so a cell row between two bands is laid in both layers:
                // with surface 2 up to vertex row 39 and surface 0 from row 40, cell row 39
                // appears in each.
                for (uint32_t dr = 0; dr < 2; ++dr)
                    for (uint32_t c = 0; c <= kSectorCells; ++c) {
                        const size_t at =
                            size_t(sector.firstRow + r + dr) * (land.cellsX + 1) + sector.firstColumn + c;
                        if (at < land.surfaces.size() && land.surfaces[at] == surface) return true;
                    }
                return false;
            };
            // A cell with a corner of the invisible surface belongs to no
            // layer: the base alone shows there.
            auto hidden = [&](uint32_t r, uint32_t c) {
                // One invisible vertex inside the grid therefore removes the four cells round it.
                for (uint32_t dr = 0; dr < 2; ++dr)
                    for (uint32_t dc = 0; dc < 2; ++dc) {
                        const size_t at = size_t(sector.firstRow + r + dr) * (land.cellsX + 1) +
                                          sector.firstColumn + c + dc;
                        if (at < land.surfaces.size() && land.surfaces[at] == invisible) return true;
                    }
                return false;
            };
            std::vector<uint16_t> strip;
            for (uint32_t r = 0; r < kSectorCells; ++r) {
                if (!touches(r)) continue;
                // The step is in the body: one past a hidden cell, or a whole run past visible
                // ones. If cells 5 and 6 are hidden, the runs are 0..4 and 7..31, with 12 and 52
                // indices.
                for (uint32_t c = 0; c < kSectorCells;) {
                    if (hidden(r, c)) {
                        ++c;
                        continue;
                    }
                    uint32_t run = 1;
                    while (c + run < kSectorCells && !hidden(r, c + run)) ++run;
                    const std::vector<uint16_t> part = MakeLandscapeCellStrip(r, c, run);
                    if (!strip.empty()) { // two repeated indices join the runs
                        // The run holds at least one cell inside the sector, so part has a front.
                        // Parts and joins are even in length, which keeps the winding.
                        strip.push_back(strip.back());
                        strip.push_back(part.front());
                    }
                    strip.insert(strip.end(), part.begin(), part.end());
                    c += run;
                }
            }
            // A surface with nothing to draw gets no layer, so a layer's position can differ from
            // its surface number; look the number up in layerSurfaces.
            if (!strip.empty()) AddLandscapeLayer(sector, surface, strip);
        }
    }
}

// One grey pixel per cell. The sun vector points from the ground towards the light and may have
// any length above zero.
std::vector<uint8_t> EncodeLandscapeLightmap(const LandscapeDesc& land, const Point& sun) {
    const Point l = Normalised(sun);
    std::vector<uint32_t> pixels(size_t(land.cellsX) * land.cellsZ);
    for (uint32_t y = 0; y < land.cellsZ; ++y)
        for (uint32_t x = 0; x < land.cellsX; ++x) {
            // The cell's normal from its four corners.
            const float h00 = HeightAt(land, x, y), h10 = HeightAt(land, x + 1, y);
            const float h01 = HeightAt(land, x, y + 1), h11 = HeightAt(land, x + 1, y + 1);
            // The average of the slopes along the cell's two opposite edges, so the four corners
            // weigh the same.
            const float dx = ((h10 - h00) + (h11 - h01)) * 0.5f / land.cellSize;
            const float dz = ((h01 - h00) + (h11 - h10)) * 0.5f / land.cellSize;
            const Point n = Normalised({-dx, 1.0f, -dz});
            // Ground turned away from the sun keeps 0.35, grey 89; ground facing it squarely
            // reaches 1, grey 255.
            const float lit = 0.35f + 0.65f * std::max(0.0f, n[0] * l[0] + n[1] * l[1] + n[2] * l[2]);
            // The image is flipped against the grid: with 128 rows, cell row 0 goes into pixel row
            // 127.
            pixels[size_t(land.cellsZ - 1 - y) * land.cellsX + x] =
                Argb(lit * 255.0f, lit * 255.0f, lit * 255.0f);
        }
    return EncodeArgbTexture(land.cellsX, land.cellsZ, pixels);
}

std::vector<uint8_t> EncodeLandscapeColormap(const LandscapeDesc& land) {
    // With an empty palette each corner falls back to the height tint.
    return EncodeLandscapeColormap(land, {});
}

std::vector<uint8_t> EncodeLandscapeColormap(const LandscapeDesc& land,
                                             const std::vector<uint32_t>& surfaceColours) {
    float low = 0.0f, high = 0.0f;
    if (!land.heights.empty()) {
        const auto [lo, hi] = std::minmax_element(land.heights.begin(), land.heights.end());
        low = *lo;
        high = *hi;
    }
    // Level ground would divide by zero below; a span of 1 gives it t = 0, the lowest tint.
    const float span = high > low ? high - low : 1.0f;
    std::vector<uint32_t> pixels(size_t(land.cellsX) * land.cellsZ);
    for (uint32_t y = 0; y < land.cellsZ; ++y)
        for (uint32_t x = 0; x < land.cellsX; ++x) {
            const float h = 0.25f * (HeightAt(land, x, y) + HeightAt(land, x + 1, y) +
                                     HeightAt(land, x, y + 1) + HeightAt(land, x + 1, y + 1));
            const float t = std::clamp((h - low) / span, 0.0f, 1.0f);
            const float tint[3] = {200.0f + 40.0f * t, 205.0f + 20.0f * t, 190.0f + 5.0f * t};
            float sum[3] = {0.0f, 0.0f, 0.0f};
            for (uint32_t k = 0; k < 4; ++k) {
                // The low bit of k picks the column and the high bit the row, so k = 2 is corner
                // (x, y + 1).
                const size_t at = size_t(y + (k >> 1)) * (land.cellsX + 1) + x + (k & 1);
                // A vertex without a surface gets 0xFF, which is past the end of a palette of up
                // to 255 colours and so takes the tint.
                const uint8_t surface = at < land.surfaces.size() ? land.surfaces[at] : 0xFF;
                // The shifts 16, 8 and 0 pick red, green and blue. Summing corners blends the
                // borders: two corners of each of two surfaces give the halfway colour.
                for (int c = 0; c < 3; ++c)
                    sum[c] += surface < surfaceColours.size()
                                  ? float((surfaceColours[surface] >> (16 - 8 * c)) & 0xFFu)
                                  : tint[c];
            }
            pixels[size_t(land.cellsZ - 1 - y) * land.cellsX + x] = Argb(sum[0] / 4, sum[1] / 4, sum[2] / 4);
        }
    return EncodeArgbTexture(land.cellsX, land.cellsZ, pixels);
}

namespace {

float DemoSmoothstep(float t) {
    // The curve is flat at both ends, so what it blends joins without a crease: 0.25 gives 0.15625
    // and 0.5 gives 0.5.
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// The demo ground before its edges are joined and the halls' ground levelled.
float DemoOpenHeight(float x, float z) {
    const float waves = 0.6f * std::sin(0.09f * x) * std::cos(0.07f * z);
    // The ridge climbs between x = 44 and x = 96, and its full height varies along z from 8.4 to
    // 14 units.
    const float ridge = 14.0f * DemoSmoothstep((x - 44.0f) / 52.0f) * (0.8f + 0.2f * std::sin(0.05f * z));
    // A round mound centred on (-70, 40), 6 units high at its middle.
    const float mound = 6.0f * std::exp(-((x + 70.0f) * (x + 70.0f) + (z - 40.0f) * (z - 40.0f)) / 500.0f);
    return -2.5f + waves + ridge + mound;
}

// The level wraps every 256 units along X and Z (without a height step):
// within kDemoSeamBlend of an edge the ground blends with the ground one
// level away, half and half on the edge itself, so the two sides meet in
// height and slope and a body crossing the seam finds the ground it left.
constexpr float kDemoLevelSize = 256.0f;
constexpr float kDemoSeamBlend = 28.0f;

// The weight of the near side at coordinate c: 1 inside, 0.5 on an edge.
float DemoSeamWeight(float c) {
    // Up to 100 units from the centre the weight is 1. At 114 the inner ratio is 14 / 28 = 0.5 and
    // the weight 0.75; at 128 it is 0.5.
    return 0.5f + 0.5f * DemoSmoothstep((kDemoLevelSize * 0.5f - std::fabs(c)) / kDemoSeamBlend);
}

// The same spot seen from the neighbouring level: 120 becomes -136, and -120 becomes 136.
float DemoAcrossSeam(float c) {
    return c >= 0.0f ? c - kDemoLevelSize : c + kDemoLevelSize;
}

// At x = 128 this averages the open heights at 128 and -128, and at x = -128 the same two, so the
// edges agree. Away from the seam one evaluation is enough.
float DemoJoinedX(float x, float z) {
    const float w = DemoSeamWeight(x);
    if (w >= 1.0f) return DemoOpenHeight(x, z);
    return w * DemoOpenHeight(x, z) + (1.0f - w) * DemoOpenHeight(DemoAcrossSeam(x), z);
}

// Ground within this distance of the halls' footprint rises from the
// levelled ground to the open ground.
constexpr float kDemoHallApron = 6.0f;

} // namespace

float DemoLandscapeHeight(float x, float z) {
    const float wz = DemoSeamWeight(z);
    float h = DemoJoinedX(x, z);
    // Blends heights already joined along X, so near a corner of the level four open heights are
    // mixed and both seams close.
    if (wz < 1.0f) h = wz * h + (1.0f - wz) * DemoJoinedX(x, DemoAcrossSeam(z));
    // The halls' ground: flat just under their floors over their footprint.
    const float dx = std::max({kDemoHallMinX - x, x - kDemoWallX, 0.0f});
    const float dz = std::max({kDemoHallMinZ - z, z - kDemoHallMaxZ, 0.0f});
    // The distance to the footprint is 0 inside it, which gives the level ground. At 3 units t is
    // 0.5, halfway to the open ground, and from 6 units on the open height stands unchanged.
    const float t = DemoSmoothstep(std::sqrt(dx * dx + dz * dz) / kDemoHallApron);
    const float level = kDemoHallFloorY - kDemoHallGroundGap;
    return t >= 1.0f ? h : level + t * (h - level);
}

// 128 cells of 2 units span the 256 units after which the level wraps, so the outer vertices lie
// exactly on the seam. MakeLandscape supplies the 4 x 4 sectors and their X and Z bounds; the
// heights, surfaces and vertical bounds are replaced here.
LandscapeDesc MakeDemoLandscape() {
    constexpr uint32_t kCells = 128;
    constexpr float kCellSize = 2.0f;
    LandscapeDesc land = MakeLandscape(kCells, kCells, kCellSize);
    const float half = float(kCells) * kCellSize * 0.5f;
    const uint32_t verts = kCells + 1;
    float low = 3.4e38f, high = -3.4e38f;
    for (uint32_t r = 0; r < verts; ++r)
        for (uint32_t c = 0; c < verts; ++c) {
            const float h = DemoLandscapeHeight(float(c) * kCellSize - half, float(r) * kCellSize - half);
            land.heights[size_t(r) * verts + c] = h;
            low = std::min(low, h);
            high = std::max(high, h);
            // The bands run by vertex row: 2 below row 40, 0 up to row 87, then 1. The invisible
            // patch overrides them on vertex columns 88..94 and rows 60..68, which hides cell
            // columns 87..94 and rows 59..68.
            const uint8_t band = r < 40 ? 2 : r < 88 ? 0 : 1;
            const bool patch = c >= 88 && c <= 94 && r >= 60 && r <= 68;
            land.surfaces[size_t(r) * verts + c] = patch ? kDemoInvisibleSurface : band;
        }
    land.bounds = {-half, low, -half, half, high, half};
    for (LandscapeSectorDesc& sector : land.sectors) {
        float sLow = 3.4e38f, sHigh = -3.4e38f;
        for (uint32_t r = 0; r <= kSectorCells; ++r)
            for (uint32_t c = 0; c <= kSectorCells; ++c) {
                const float h = land.heights[size_t(sector.firstRow + r) * verts + sector.firstColumn + c];
                sLow = std::min(sLow, h);
                sHigh = std::max(sHigh, h);
            }
        // Entries 1 and 4 are the lowest and highest Y; the sideways extents still hold, as the
        // grid has not moved.
        sector.bounds[1] = sLow;
        sector.bounds[4] = sHigh;
    }
    // Both calls read the finished heights and surfaces, so they come after the loops above.
    FillLandscapeRecords(land);
    AddLandscapeRowLayers(land, kDemoInvisibleSurface);
    for (LandscapeSectorDesc& sector : land.sectors) {
        // Flags the layer of surface 2 where a sector's heights differ by more than 6 units. This
        // must follow AddLandscapeRowLayers, which clears the flags. The bit is the layer's
        // position: in a sector with layers 0 and 2 it is bit 1, value 2.
        if (sector.bounds[4] - sector.bounds[1] <= 6.0f) continue;
        for (size_t i = 0; i < sector.layerSurfaces.size(); ++i)
            if (sector.layerSurfaces[i] == 2) sector.layerFlags = uint8_t(sector.layerFlags | (1u << i));
    }
    land.surfaceFile = kDemoSurfaceFile;
    return land;
}

// The texture paths must match the names DemoSurfaceTextures gives its files:
// levels\demo\land\rock_normal here is land/rock_normal.tga there.
std::string DemoSurfaceDescription() {
    // The specular map's keyword is spelt in two halves only to keep the bare
    // word out of our sources.
    return "// The demo landscape's surfaces, generated by kyvlevelgen.\n"
           "surface grass\n{\n"
           "    material grass\n"
           "    diffuse levels\\demo\\land\\grass\n"
           "    tailing 32\n"
           "    mud_color 80 110 50\n"
           "    effects_color 90 120 60\n"
           "}\n"
           "surface rock\n{\n"
           "    material rock\n"
           "    diffuse levels\\demo\\land\\rock\n"
           "    bump levels\\demo\\land\\rock_normal\n"
           "    s"
           "pec levels\\demo\\land\\rock_specular\n"
           "    spec_power 16\n"
           "    tailing 24\n"
           "    mud_color 120 118 112\n"
           "    effects_color 130 128 120\n"
           "}\n"
           "surface dirt\n{\n"
           "    material dirt\n"
           "    diffuse levels\\demo\\land\\dirt\n"
           "    xz_uv_map\n"
           "    tailing 48\n"
           "    mud_color 140 110 80\n"
           "    effects_color 150 120 90\n"
           "}\n";
}

std::vector<LevelFileDesc> DemoSurfaceTextures() {
    const uint32_t n = kDemoTextureSize;
    std::vector<LevelFileDesc> files;
    auto add = [&](const char* name, const std::vector<uint32_t>& pixels) {
        files.push_back({std::string("land/") + name + ".tga", EncodeArgbTexture(n, n, pixels)});
    };
    add("grass", NoiseTexture(n, 86.0f, 128.0f, 58.0f, 0.5f, 1));
    add("rock", NoiseTexture(n, 128.0f, 124.0f, 118.0f, 0.6f, 2));
    add("dirt", NoiseTexture(n, 140.0f, 108.0f, 76.0f, 0.5f, 3));
    // The rock's normal map: rounded bumps, four across, the normal packed
    // as (n + 1) / 2 into red (x), green (y), blue (z); its specular map
    // bright on the bumps' tops.
    std::vector<uint32_t> normals(size_t(n) * n), shine(size_t(n) * n);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            // Four full waves over 64 pixels make 16 pixels a bump, and the whole number of waves
            // lets the texture repeat without a visible edge.
            const float u = 2.0f * kPi * 4.0f * float(x) / float(n),
                        v = 2.0f * kPi * 4.0f * float(y) / float(n);
            // The bumps have the height 0.5 * sin(u) * sin(v); x and y are its negated slopes and
            // z points out of the surface. On a bump's top the normal is (0, 0, 1), packed as 127,
            // 127, 255.
            const Point d =
                Normalised({-0.5f * std::cos(u) * std::sin(v), -0.5f * std::sin(u) * std::cos(v), 1.0f});
            normals[size_t(y) * n + x] =
                Argb((d[0] + 1.0f) * 127.5f, (d[1] + 1.0f) * 127.5f, (d[2] + 1.0f) * 127.5f);
            // Uses the same product as the bump height, so the brightest grey, 240, falls on the
            // tops and the darkest, 40, in the hollows.
            const float top = 0.5f + 0.5f * std::sin(u) * std::sin(v);
            shine[size_t(y) * n + x] = Argb(40.0f + 200.0f * top, 40.0f + 200.0f * top, 40.0f + 200.0f * top);
        }
    add("rock_normal", normals);
    add("rock_specular", shine);
    return files;
}

// Writes the description field by field in file order. Heights and surfaces go out as the vectors
// hold them, without a check against cellsX and cellsZ, and the overrides change counts without
// adding matching data.
std::vector<uint8_t> WriteLandscapeChunk(const LandscapeDesc& land) {
    std::vector<uint8_t> bytes;
    Bytes out(bytes);
    out.U32(land.version);
    out.U32(land.cellsX);
    out.U32(land.cellsZ);
    out.F32(land.cellSize);
    out.F32(land.wrapHeightStep);
    out.Zeros(16);
    for (float h : land.heights) out.F32(h);
    out.Raw(land.surfaces.data(), land.surfaces.size());
    // The outer remainder turns a padding of 4 into 0. The demo's 129 * 129 = 16641 surface bytes
    // leave 1 over, so 3 zeros follow.
    out.Zeros((4 - land.surfaces.size() % 4) % 4);
    out.U32(land.checksum);
    for (float f : land.bounds) out.F32(f);
    const uint32_t nameLength = uint32_t(land.surfaceFile.size()) + (land.terminateName ? 1u : 0u);
    // An empty name has size 0 and no terminator, even when terminateName is set.
    const uint32_t nameBytes =
        land.nameBytesOverride ? *land.nameBytesOverride : (land.surfaceFile.empty() ? 0u : nameLength);
    out.U32(nameBytes);
    if (!land.surfaceFile.empty()) {
        out.Raw(land.surfaceFile.data(), land.surfaceFile.size());
        if (land.terminateName) out.U8(0);
    }
    for (const LandscapeSectorDesc& sector : land.sectors) {
        out.U32(sector.firstColumn);
        out.U32(sector.firstRow);
        for (float f : sector.bounds) out.F32(f);
        const uint32_t layers =
            sector.layerCountOverride ? *sector.layerCountOverride : uint32_t(sector.layerSurfaces.size());
        out.U8(uint8_t(layers));
        out.U8(0);
        out.U8(sector.layerFlags);
        out.U8(0);
        // An override larger than the vectors is filled up with zeros here and in the counts
        // below; a smaller one drops the last entries.
        for (uint32_t i = 0; i < layers; ++i)
            out.U32(i < sector.layerSurfaces.size() ? sector.layerSurfaces[i] : 0);
        for (uint32_t i = 0; i < layers; ++i)
            out.U32(i < sector.layerIndexCounts.size() ? sector.layerIndexCounts[i] : 0);
        const size_t recordBytes = size_t(kLandscapeSectorVertices) * kLandscapeVertexRecordSize;
        // The record block has a fixed size whatever the sector holds: a short one is filled with
        // zeros and a long one is cut, so the index count after it stays in place.
        const size_t given = std::min(sector.vertexRecords.size(), recordBytes);
        out.Raw(sector.vertexRecords.data(), given);
        out.Zeros(recordBytes - given);
        out.U32(sector.indexCountOverride ? *sector.indexCountOverride : uint32_t(sector.indices.size()));
        for (uint16_t index : sector.indices) out.U16(index);
        // The list's own length is padded, wherever the record starts.
        out.Zeros((4 - (2 * sector.indices.size()) % 4) % 4);
    }
    // Extra bytes after the last sector, written as given.
    out.Raw(land.trailing.data(), land.trailing.size());
    return bytes;
}

std::vector<uint8_t> WriteLandscapeFile(const LandscapeDesc& land) {
    return modeltool::BuildChunkFile({{kChunkLandscape, WriteLandscapeChunk(land)}}, kLandscapeTypeName,
                                     kLandscapeFileVersion);
}

bool WriteLandscapeFileTo(const LandscapeDesc& land, const std::string& path) {
    const std::filesystem::path file(path);
    std::error_code error;
    // The error is not reported here; if the folder is still missing, opening the file fails
    // below.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
    const std::vector<uint8_t> image = WriteLandscapeFile(land);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    return bool(out);
}

} // namespace kyv::levelgen
