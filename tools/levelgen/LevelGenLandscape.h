#pragma once
// The level generator's landscape writer: encodes a zone file's ".land"
// companion, the height-field terrain. Used by the scene tests, the fuzz
// seeds and the demo level.
//
// The file is a chunk file (type "LANDSCAPE", version 4) whose kind-11 chunk
// holds, all little-endian:
//   u32 version (4), u32 cellsX, u32 cellsZ, f32 cellSize,
//   f32 wrapHeightStep, 4 x u32 not read (written 0);
//   f32 heights[V], V = (cellsX + 1) * (cellsZ + 1), row-major (vertex
//     (row r, column c) at r * (cellsX + 1) + c);
//   u8 surface bytes[V], zero-padded to a multiple of 4;
//   u32 checksum; 6 x f32 bounds (min x, y, z, max x, y, z);
//   u32 n, then n bytes: the surface description path and its terminator
//     (n is 0 when there is no description);
//   the sector records, (cellsX / 32) * (cellsZ / 32) of them in order:
//     u32 firstColumn, u32 firstRow, 6 x f32 bounds, u8 layer count L,
//     u8 0, u8 layer flags (bit i for layer i), u8 0, u32 surface[L],
//     u32 index count[L], 1153 vertex records of 8 bytes (normal x, y, z,
//     surface byte, tangent x, y, z, 0; a component c stored as
//     trunc((c + 1) * 0.5 * 255)), u32 a, u16 indices[a] zero-padded to a
//     multiple of 4;
//   then any trailing bytes.
// A sector has 33 x 33 grid vertices (index row * 33 + column) and 64 skirt
// vertices (1089 + k) under every second edge vertex.
//
// The writer writes what it is given: counts come from the vectors unless
// an override is set, so broken files are easy to make. Main thread only
// (the chunk-file writer uses the engine heap).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/levelgen/LevelGen.h"

namespace kyv::levelgen {

constexpr uint32_t kChunkLandscape = 11;
constexpr uint32_t kLandscapeFileVersion = 4;
constexpr uint32_t kLandscapeSectorVertices = 1153;
constexpr uint32_t kLandscapeVertexRecordSize = 8;
constexpr char kLandscapeTypeName[] = "LANDSCAPE";

struct LandscapeSectorDesc {
    uint32_t firstColumn = 0;
    uint32_t firstRow = 0;
    Box bounds{};
    uint8_t layerFlags = 0;
    std::vector<uint32_t> layerSurfaces;
    std::vector<uint32_t> layerIndexCounts;    // one per surface unless deliberately not
    std::optional<uint8_t> layerCountOverride; // else layerSurfaces.size()
    std::vector<uint8_t> vertexRecords;        // 1153 x 8 bytes; shorter is padded with zeros
    std::vector<uint16_t> indices;
    std::optional<uint32_t> indexCountOverride; // else indices.size()
};

struct LandscapeDesc {
    uint32_t version = kLandscapeFileVersion;
    uint32_t cellsX = 0, cellsZ = 0;
    float cellSize = 1.0f;
    float wrapHeightStep = 0.0f;
    std::vector<float> heights;    // V entries expected
    std::vector<uint8_t> surfaces; // V entries expected
    uint32_t checksum = 0;
    Box bounds{};
    std::string surfaceFile;                   // empty: n = 0
    std::optional<uint32_t> nameBytesOverride; // else length + 1
    bool terminateName = true;                 // false: the name is written without its zero
    std::vector<LandscapeSectorDesc> sectors;
    std::vector<uint8_t> trailing;
};

// One vertex record from a unit normal, a surface byte and a unit tangent.
std::array<uint8_t, 8> EncodeLandscapeRecord(const Point& normal, uint8_t surface, const Point& tangent);

// A grid of cellsX x cellsZ cells of cellSize with height(c, r) = heightAt
// (a plane through the origin with slopes dx, dz: heightAt = dx * c + dz *
// r), surface 0 everywhere, and one sector per 32 x 32 cells in row-major
// order with its bounds from the grid, up normals, +X tangents, no layers
// and no indices. Bounds of the whole grid; no description.
LandscapeDesc MakeLandscape(uint32_t cellsX, uint32_t cellsZ, float cellSize, float dx = 0.0f,
                            float dz = 0.0f);
// Sets the surface byte of a grid vertex in the map and in the records of
// every sector that holds it.
void SetLandscapeSurface(LandscapeDesc& land, uint32_t column, uint32_t row, uint8_t surface);
// Appends a layer of surface whose strip is indices.
void AddLandscapeLayer(LandscapeSectorDesc& sector, uint32_t surface, const std::vector<uint16_t>& indices,
                       bool flag = false);

// Fills every sector's vertex records from the grid: the normal from the
// heights by central differences (one-sided at the grid's edges), the
// tangent +X orthogonalised against it, the surface byte from the map; a
// skirt vertex takes the record of the edge vertex above it. Sectors whose
// 33 x 33 vertices leave the grid are left alone.
void FillLandscapeRecords(LandscapeDesc& land);
// The strip over sector-local cell rows firstRow .. firstRow + rowCount - 1
// (cut at row 32): per row the pairs (r + 1, c), (r, c) for c = 0..32 in
// the shared level strips' winding, rows joined by two repeated indices
// (the last of a row and the first of the next), so every row starts on an
// even position. Empty for no rows.
std::vector<uint16_t> MakeLandscapeRowStrip(uint32_t firstRow, uint32_t rowCount);
// The strip over cells firstColumn .. firstColumn + cellCount - 1 (cut at
// column 32) of sector-local cell row `row`: the pairs (row + 1, c), (row, c)
// for c = firstColumn .. the end column, in the shared level strips'
// winding. Empty for no cells or a row or column outside the sector.
std::vector<uint16_t> MakeLandscapeCellStrip(uint32_t row, uint32_t firstColumn, uint32_t cellCount);
// Gives every sector one layer per surface below `invisible` that one of its
// cell rows touches (a vertex of the row or the row above holds it), in
// surface order; the strip covers those rows, less the cells with a corner
// of the invisible surface (the base alone shows there), one run of cells
// (MakeLandscapeCellStrip) after another, joined by two repeated indices so
// that every run starts on an even position. Replaces the sectors' layers.
void AddLandscapeRowLayers(LandscapeDesc& land, uint8_t invisible);

// The landscape's base maps, A8R8G8B8 TGA images of cellsX x cellsZ pixels,
// pixel x over cell column x, the image's first row over the last cell row
// (the landscape samples them at v = 1 - row / cellsZ):
//  - the lightmap: grey 0.35 + 0.65 * max(0, N . sun) from the cell's
//    normal (sun: the unit direction towards the sun);
//  - the colour map: a warm tint growing with the cell's height between the
//    grid's lowest and highest.
std::vector<uint8_t> EncodeLandscapeLightmap(const LandscapeDesc& land, const Point& sun);
std::vector<uint8_t> EncodeLandscapeColormap(const LandscapeDesc& land);
// The colour map of a landscape whose surfaces have colours (A8R8G8B8 by
// surface byte): a cell takes the mean of its four corners' colours, a
// corner of a surface past the list the height tint above; so the base pass
// far away shows the colours the layers show near by.
std::vector<uint8_t> EncodeLandscapeColormap(const LandscapeDesc& land, const std::vector<uint32_t>& surfaceColours);

// ---- the demo level's landscape ----
// 128 x 128 cells of 2 units, 4 x 4 sectors; the grid spans -128..128 in X
// and Z. The ground lies about 2.5 units below y 0 round the origin (the
// fixed camera's eye), with gentle waves everywhere, a ridge of hills ahead
// (+X, rising from x 44 to about 12 units at x 96) and a mound behind (-X).
// Under the halls (x 0..32, z 0..16) it is flat, kDemoHallGroundGap below
// their floors, and rises to the open ground within 6 units of them. The
// level wraps without a height step: the last 28 units before each edge
// blend with the ground across it, so the opposite edges have the same
// heights and slopes (the ridge comes down to meet the ground behind).
// Surfaces in bands of vertex rows (Z): rows 0..39 (z -128..-50) surface 2
// "dirt" (planar-mapped), rows 40..87 (z -48..46) surface 0 "grass", rows
// 88..128 (z 48..128) surface 1 "rock" (normal and specular maps); a patch
// of the invisible surface 3 over columns 88..94, rows 60..68 (x 48..60,
// z -8..8), ahead of the camera. Layers: AddLandscapeRowLayers; the flag
// bit of a surface-2 layer is set in sectors rising more than 6 units.
// The description is kDemoSurfaceFile (the level is written into
// data/levels/demo); checksum 0, no wrap step. Its colour map takes the
// surfaces' mean colours (kDemoSurfaceColours: grass, rock, dirt, and a
// bare sandy ground for the invisible patch, which the base alone shows).
constexpr char kDemoSurfaceFile[] = "levels\\demo\\land\\surfaces.txt";
constexpr uint8_t kDemoInvisibleSurface = 3;
constexpr Point kDemoSun{-0.45f, 0.8f, -0.35f}; // towards the sun, not unit
constexpr uint32_t kDemoSurfaceColours[] = {0xFF56803Au, 0xFF807C76u, 0xFF8C6C4Cu, 0xFFAA9670u};
float DemoLandscapeHeight(float x, float z);
LandscapeDesc MakeDemoLandscape();
// The text of the demo's surface description and its textures (64 x 64
// TGAs; names relative to the level folder, "land/<name>.tga").
std::string DemoSurfaceDescription();
std::vector<LevelFileDesc> DemoSurfaceTextures();

// The kind-11 chunk's bytes and the whole chunk-file image.
std::vector<uint8_t> WriteLandscapeChunk(const LandscapeDesc& land);
std::vector<uint8_t> WriteLandscapeFile(const LandscapeDesc& land);
// Writes the image to path (folders created); false when it cannot.
bool WriteLandscapeFileTo(const LandscapeDesc& land, const std::string& path);

} // namespace kyv::levelgen
