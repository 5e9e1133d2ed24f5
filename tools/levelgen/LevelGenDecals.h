#pragma once
// The level generator's placed-decal writer: encodes a decal folder's
// "decals.dat", the permanent decals a level lays when it loads. Used by the
// scene tests, the fuzz seeds and the demo level.
//
// Layout, all little-endian: u32 signature (4), u32 record count, then per
// record 88 bytes: the kind's name in a 32-byte field (zero-filled after
// it), centre, normal axis and tangent axis (3 x f32 each), width, depth,
// length, alpha (f32 each), flags (u32: 1 its own rectangle cut to each
// leaf's cell box, 2 on the landscape only where a leaf covers a sector).
//
// The writer writes what it is given: a name of 32 characters or more fills
// the whole field with its first 32 characters and no terminator, the
// signature may be any value, and the axes are not checked, so tests can
// make files a reader must refuse or repair. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace kyv::levelgen {

constexpr uint32_t kPlacedDecalFileSignature = 4;

struct PlacedDecalDesc {
    std::string name;
    float centre[3] = {};
    float normal[3] = {0.0f, 1.0f, 0.0f};
    float tangent[3] = {1.0f, 0.0f, 0.0f};
    float width = 1.0f;
    float depth = 1.0f;
    float length = 1.0f;
    float alpha = 1.0f;
    uint32_t flags = 0;
};

std::vector<uint8_t> EncodePlacedDecalFile(const std::vector<PlacedDecalDesc>& decals,
                                           uint32_t signature = kPlacedDecalFileSignature);

// The demo level's decals (see MakeDemoLevel). The scene folder of the demo
// scene "levels\demo\demo" is the subfolder demo/ of the level's folder: its
// decals.dat holds three records on the halls, kinds of the bundled
// gamedata\decals.dat: a projected "scorch" on the west hall's floor, a
// "dirt" rectangle (flags 1) on the east hall's floor and a "glow" (flags 2)
// on the far wall, in view of the fixed camera through the doorway. The
// .map's decals line names kDemoDecalFile, whose folder holds one more
// record: a projected "blood" on the east hall's floor.
std::vector<PlacedDecalDesc> MakeDemoDecals();
std::vector<PlacedDecalDesc> MakeDemoExtraDecals();
constexpr char kDemoSceneDecalFile[] = "demo/decals.dat";            // beside the level, in the scene folder
constexpr char kDemoExtraDecalFile[] = "extra/decals.dat";           // beside the level
constexpr char kDemoDecalFile[] = "levels\\demo\\extra\\decals.dat"; // its data name, for the .map

} // namespace kyv::levelgen
