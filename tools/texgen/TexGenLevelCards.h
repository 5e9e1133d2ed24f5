#pragma once
// The pictures of the level cards in the options panel's level list, which
// kyvtexgen writes as textures/ui/<name>.tga: a small view of each bundled
// level drawn from flat shapes (sky above the horizon, ground below, the
// track as a band narrowing to the horizon). Header-only, so the tests lay
// out the same files.
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace kyv::texgen {

struct LevelCardPicture {
    const char* name; // below textures/ui/, without extension
    uint32_t sky;     // A8R8G8B8 of the sky at the horizon
    uint32_t ground;  // of the ground
    uint32_t track;   // of the track
};

constexpr uint32_t kLevelCardWidth = 128;
constexpr uint32_t kLevelCardHeight = 64;
constexpr uint32_t kLevelCardHorizon = 26; // the first row of ground

constexpr LevelCardPicture kLevelCards[] = {
    {"level_demo", 0xFF80B0E0u, 0xFF3C7030u, 0xFF5A5A60u},
};

// The picture's A8R8G8B8 pixels, rows top first: the sky darkens by a
// quarter towards the top; the track's half width grows from 2 texels at
// the horizon to half the picture at the bottom.
inline std::vector<uint32_t> LevelCardPixels(const LevelCardPicture& card) {
    std::vector<uint32_t> pixels(size_t(kLevelCardWidth) * kLevelCardHeight);
    for (uint32_t y = 0; y < kLevelCardHeight; ++y) {
        for (uint32_t x = 0; x < kLevelCardWidth; ++x) {
            uint32_t colour = card.ground;
            if (y < kLevelCardHorizon) {
                const uint32_t dim = (kLevelCardHorizon - y) * 64 / kLevelCardHorizon; // 0..64 of 256
                colour = 0xFF000000u;
                for (uint32_t shift = 0; shift < 24; shift += 8) {
                    const uint32_t channel = (card.sky >> shift) & 0xFF;
                    colour |= (channel - channel * dim / 256) << shift;
                }
            } else {
                const int32_t depth = int32_t(y - kLevelCardHorizon);
                const int32_t span = int32_t(kLevelCardHeight - kLevelCardHorizon);
                const int32_t halfWidth = 2 + depth * (int32_t(kLevelCardWidth) / 2 - 2) / span;
                if (std::abs(int32_t(x) - int32_t(kLevelCardWidth) / 2) < halfWidth) colour = card.track;
            }
            pixels[size_t(y) * kLevelCardWidth + x] = colour;
        }
    }
    return pixels;
}

} // namespace kyv::texgen
