#pragma once
// The demo particle textures that kyvtexgen writes as DDS files (A8R8G8B8,
// one level): soft round puffs whose colour the particle's own colour tints,
// and a strip of animation frames side by side, as the anim sprite kinds
// read them (frame k of n spans u from k / n to (k + 1) / n).
//   textures/misc/no_model.dds     the built-in default effect's sprite: a
//                                  magenta puff, easy to spot, 32 x 32;
//   textures/particles/puff.dds    a white puff, 64 x 64;
//   textures/particles/frames4.dds four 32 x 32 puffs in a row, white,
//                                  yellow, orange and red, 128 x 32;
//   textures/flares/gate_light.dds the checkpoint gates' light flare: a white
//                                  soft round spot that the light's colour
//                                  tints, 64 x 64;
//   textures/star_smooth.dds       the lens flares' default texture: a
//                                  white soft round glow, 64 x 64.
// Header-only, so the tests lay out the same files.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kyv::texgen {

struct ParticleTexture {
    const char* name;   // below the data folder, without extension
    uint32_t frameSize; // width and height of one frame
    uint32_t frames;
    uint32_t colours[4]; // RGB of each frame (frames of them)
};

constexpr ParticleTexture kParticleTextures[] = {
    {"textures/misc/no_model", 32, 1, {0xFF00FFu}},
    {"textures/particles/puff", 64, 1, {0xFFFFFFu}},
    {"textures/particles/frames4", 32, 4, {0xFFFFFFu, 0xFFFF40u, 0xFF9020u, 0xFF2010u}},
    {"textures/flares/gate_light", 64, 1, {0xFFFFFFu}},
    {"textures/star_smooth", 64, 1, {0xFFFFFFu}},
};

// The puff's opacity at (x, y) of a frame: 1 within a fifth of the radius,
// falling smoothly to 0 at the frame's inscribed circle.
inline float ParticlePuffCover(uint32_t frameSize, uint32_t x, uint32_t y) {
    const float u = (float(x) + 0.5f) / float(frameSize) * 2.0f - 1.0f;
    const float v = (float(y) + 0.5f) / float(frameSize) * 2.0f - 1.0f;
    const float t = std::clamp((std::sqrt(u * u + v * v) - 0.2f) / 0.8f, 0.0f, 1.0f);
    return 1.0f - t * t * (3.0f - 2.0f * t);
}

// The texture's A8R8G8B8 pixels, rows top first, frameSize x frames wide.
inline std::vector<uint32_t> ParticlePixels(const ParticleTexture& t) {
    const uint32_t width = t.frameSize * t.frames;
    std::vector<uint32_t> pixels(size_t(width) * t.frameSize);
    for (uint32_t y = 0; y < t.frameSize; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t frame = x / t.frameSize;
            const float alpha = 255.0f * ParticlePuffCover(t.frameSize, x % t.frameSize, y);
            pixels[size_t(y) * width + x] =
                (t.colours[frame] & 0xFFFFFFu) | (uint32_t(std::lround(alpha)) << 24);
        }
    return pixels;
}

} // namespace kyv::texgen
