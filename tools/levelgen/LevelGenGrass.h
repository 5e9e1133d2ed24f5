#pragma once
// The level generator's grass writer: encodes a grass folder's "grass.dat",
// which places instances of the kinds of a grass description over areas of
// the ground. Used by the scene tests, the fuzz seeds, the benchmarks and
// the demo level.
//
// Layout, all little-endian:
//   u32 signature 0xFFFF0006;
//   u32 n, then n bytes: the description path and its terminator;
//   u32 area count, then per area: u32 m, m bytes (the colormap's texture
//     name and its terminator; the lightmap is that name + "_lm"), 7 x f32
//     centre x, y, z, half extent x, y, z, angle (radians about +Y);
//   u32 A (rows of the count table), u32 K (kinds the file uses),
//   u32 placed (0: the file places no instances and ends here);
//   u32 counts[A * K]: entry a * K + k is the number of instances of kind k
//     in area a;
//   the instances, 32 bytes each, in runs in the order of the count table:
//     f32 x, y, z, then 20 bytes the grass shader reads unchanged, five f32:
//       size      uniform scale of the blade model,
//       angle     radians about +Y,
//       windIndex 0..5: the wind matrix that bends it,
//       tint      brightness factor on the colour (1 = unchanged),
//       reserved  0.
// The shader reads them as two float4 per instance: (x, y, z, size),
// (angle, windIndex, tint, reserved).
//
// The writer writes what it is given: A is the number of areas, K is
// kindCount, and each run comes from runs[area][kind] (a missing run is
// empty), so a file whose counts and runs disagree must be patched by hand.
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace kyv::levelgen {

constexpr uint32_t kGrassFileSignature = 0xFFFF0006u;

struct GrassInstanceDesc {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float size = 1.0f;
    float angle = 0.0f;
    float windIndex = 0.0f;
    float tint = 1.0f;
    float reserved = 0.0f;
};

struct GrassAreaDesc {
    std::string colormap; // empty: the area has no colormap
    float centre[3] = {};
    float halfExtent[3] = {};
    float angle = 0.0f;
};

struct GrassFileDesc {
    std::string descriptionPath;
    std::vector<GrassAreaDesc> areas;
    uint32_t kindCount = 0;
    bool placed = true;
    std::vector<std::vector<std::vector<GrassInstanceDesc>>> runs; // runs[area][kind]
};

std::vector<uint8_t> EncodeGrassFile(const GrassFileDesc& desc);
// Writes the encoded file (making its folder); false when it cannot be
// written.
bool WriteGrassFile(const GrassFileDesc& desc, const std::string& path);

} // namespace kyv::levelgen
