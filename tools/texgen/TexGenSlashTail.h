#pragma once
// The two maps of the slash tails (materials\slashtail) that kyvtexgen
// writes as DDS files (A8R8G8B8, one level, white, the shape in the alpha):
//   textures/tailMap1.dds  the fade along the band, 64 x 4: opaque at u = 0
//                          (a new sample), falling as (1 - u)^2 to nothing
//                          in the last column (u = 1, a sample as old as the
//                          tail's lifetime; the tails clamp u there);
//   textures/tailMap2.dds  the profile across the band, 4 x 64: rows top
//                          (v = 0, the near edge) to bottom (v = 1, the far
//                          edge), from 0.2 at the near edge to opaque at the
//                          far edge, which sweeps the widest.
// Header-only, so the tests lay out the same files.
#include <cmath>
#include <cstdint>
#include <vector>

namespace kyv::texgen {

struct SlashTailMap {
    const char* name; // below the data folder, without extension
    uint32_t width;
    uint32_t height;
    bool alongWidth; // the shape runs along the width (else the height)
};

constexpr SlashTailMap kSlashTailMaps[] = {
    {"textures/tailMap1", 64, 4, true},
    {"textures/tailMap2", 4, 64, false},
};

// The alpha of a map at the position s (0 at the first column or row, 1 at
// the last) along its shape.
inline float SlashTailMapAlpha(const SlashTailMap& map, float s) {
    if (map.alongWidth) return (1.0f - s) * (1.0f - s);
    return 0.2f + 0.8f * s;
}

// The map's A8R8G8B8 pixels, rows top first.
inline std::vector<uint32_t> SlashTailMapPixels(const SlashTailMap& map) {
    std::vector<uint32_t> pixels(size_t(map.width) * map.height);
    const uint32_t steps = (map.alongWidth ? map.width : map.height) - 1;
    for (uint32_t y = 0; y < map.height; ++y)
        for (uint32_t x = 0; x < map.width; ++x) {
            const float s = float(map.alongWidth ? x : y) / float(steps);
            const uint32_t alpha = uint32_t(std::lround(255.0f * SlashTailMapAlpha(map, s)));
            pixels[size_t(y) * map.width + x] = (alpha << 24) | 0xFFFFFFu;
        }
    return pixels;
}

} // namespace kyv::texgen
