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
    std::vector<uint32_t> layerIndexCounts;  // one per surface unless deliberately not
    std::optional<uint8_t> layerCountOverride; // else layerSurfaces.size()
    std::vector<uint8_t> vertexRecords;       // 1153 x 8 bytes; shorter is padded with zeros
    std::vector<uint16_t> indices;
    std::optional<uint32_t> indexCountOverride; // else indices.size()
};

struct LandscapeDesc {
    uint32_t version = kLandscapeFileVersion;
    uint32_t cellsX = 0, cellsZ = 0;
    float cellSize = 1.0f;
    float wrapHeightStep = 0.0f;
    std::vector<float> heights;   // V entries expected
    std::vector<uint8_t> surfaces; // V entries expected
    uint32_t checksum = 0;
    Box bounds{};
    std::string surfaceFile;                 // empty: n = 0
    std::optional<uint32_t> nameBytesOverride; // else length + 1
    bool terminateName = true;               // false: the name is written without its zero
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
LandscapeDesc MakeLandscape(uint32_t cellsX, uint32_t cellsZ, float cellSize, float dx = 0.0f, float dz = 0.0f);
// Sets the surface byte of a grid vertex in the map and in the records of
// every sector that holds it.
void SetLandscapeSurface(LandscapeDesc& land, uint32_t column, uint32_t row, uint8_t surface);
// Appends a layer of surface whose strip is indices.
void AddLandscapeLayer(LandscapeSectorDesc& sector, uint32_t surface, const std::vector<uint16_t>& indices,
                       bool flag = false);

// The kind-11 chunk's bytes and the whole chunk-file image.
std::vector<uint8_t> WriteLandscapeChunk(const LandscapeDesc& land);
std::vector<uint8_t> WriteLandscapeFile(const LandscapeDesc& land);
// Writes the image to path (folders created); false when it cannot.
bool WriteLandscapeFileTo(const LandscapeDesc& land, const std::string& path);

} // namespace kyv::levelgen
