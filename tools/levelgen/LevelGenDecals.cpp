// The placed-decal writer and the demo level's decals (see LevelGenDecals.h).
#include "tools/levelgen/LevelGenDecals.h"

#include <algorithm>
#include <bit>

#include "tools/levelgen/LevelGen.h"

namespace kyv::levelgen {

namespace {

constexpr size_t kNameBytes = 32;

// The lowest byte goes first whatever the host's byte order: 0x01020304 is appended as 04 03 02
// 01.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Stores the float's bit pattern, not a converted number: 1.0f goes out as 0x3F800000, the bytes
// 00 00 80 3F.
void PutF32(std::vector<uint8_t>& out, float v) {
    PutU32(out, std::bit_cast<uint32_t>(v));
}

// Depth and alpha are fixed at 1 here. The axes are references to arrays of exactly three floats,
// so an axis of another length does not compile.
PlacedDecalDesc Decal(const char* name, float x, float y, float z, const float (&normal)[3],
                      const float (&tangent)[3], float width, float length, uint32_t flags) {
    PlacedDecalDesc d;
    d.name = name;
    d.centre[0] = x;
    d.centre[1] = y;
    d.centre[2] = z;
    std::copy(std::begin(normal), std::end(normal), d.normal);
    std::copy(std::begin(tangent), std::end(tangent), d.tangent);
    d.width = width;
    d.length = length;
    d.depth = 1.0f;
    d.alpha = 1.0f;
    d.flags = flags;
    return d;
}

constexpr float kUp[3] = {0.0f, 1.0f, 0.0f};
constexpr float kAlongX[3] = {1.0f, 0.0f, 0.0f};
constexpr float kAlongZ[3] = {0.0f, 0.0f, 1.0f};
constexpr float kTowardsCamera[3] = {-1.0f, 0.0f, 0.0f}; // out of the far wall

} // namespace

std::vector<uint8_t> EncodePlacedDecalFile(const std::vector<PlacedDecalDesc>& decals, uint32_t signature) {
    std::vector<uint8_t> out;
    // 8 bytes of signature and count, then 32 (name) + 36 (three axes) + 16 (four floats) + 4
    // (flags) = 88 per record. Three decals take 272 bytes in one allocation.
    out.reserve(8 + 88 * decals.size());
    PutU32(out, signature);
    PutU32(out, uint32_t(decals.size()));
    for (const PlacedDecalDesc& d : decals) {
        // Cutting and zero-filling keep the record size fixed: "scorch" is 6 characters and 26
        // zeros.
        const size_t length = std::min(d.name.size(), kNameBytes);
        out.insert(out.end(), d.name.begin(), d.name.begin() + std::ptrdiff_t(length));
        out.insert(out.end(), kNameBytes - length, uint8_t(0));
        for (const float* axis : {d.centre, d.normal, d.tangent})
            for (int i = 0; i < 3; ++i) PutF32(out, axis[i]);
        // The file puts depth between width and length, unlike the argument order of Decal.
        for (float v : {d.width, d.depth, d.length, d.alpha}) PutF32(out, v);
        PutU32(out, d.flags);
    }
    return out;
}

std::vector<PlacedDecalDesc> MakeDemoDecals() {
    return {
        // The floors: the west hall 0..16, the east hall 16..32 (x, z).
        Decal("scorch", 8.0f, kDemoHallFloorY, 8.0f, kUp, kAlongX, 3.0f, 3.0f, 0),
        Decal("dirt", 22.0f, kDemoHallFloorY, 6.0f, kUp, kAlongZ, 2.0f, 4.0f, 1),
        // On the far wall, level with the doorway's middle.
        Decal("glow", kDemoWallX, 3.0f, 8.0f, kTowardsCamera, kAlongZ, 2.0f, 2.0f, 2),
    };
}

std::vector<PlacedDecalDesc> MakeDemoExtraDecals() {
    return {Decal("blood", 27.0f, kDemoHallFloorY, 10.0f, kUp, kAlongX, 1.5f, 1.5f, 0)};
}

} // namespace kyv::levelgen
