#pragma once
// The projector textures that kyvtexgen writes as <name>.tga: the default
// picture of the Projector entity, a round spot with a bright core and a
// soft edge, black outside the disk (projectors clamp their texture, so the
// border is what lies outside the frustum's picture). Header-only, so the
// tests lay out the same files.
#include <cmath>
#include <cstdint>
#include <vector>

namespace kyv::texgen {

struct ProjectorTexture {
    const char* name;   // below the data folder, without extension
    uint32_t edge;      // width and height
    float inner, outer; // the core's and the spot's radius, parts of the half edge
};

constexpr ProjectorTexture kProjectorTextures[] = {
    {"textures/effects/projectors/gk_spotlight_lg", 64, 0.45f, 0.9f},
};

// The texture's A8R8G8B8 pixels, rows top first: white to the core's
// radius, falling smoothly to black at the spot's.
inline std::vector<uint32_t> ProjectorPixels(const ProjectorTexture& t) {
    std::vector<uint32_t> pixels(size_t(t.edge) * t.edge, 0xFF000000u);
    const float half = float(t.edge) * 0.5f;
    for (uint32_t y = 0; y < t.edge; ++y) {
        for (uint32_t x = 0; x < t.edge; ++x) {
            const float dx = (float(x) + 0.5f - half) / half, dy = (float(y) + 0.5f - half) / half;
            const float r = std::sqrt(dx * dx + dy * dy);
            float k = (t.outer - r) / (t.outer - t.inner);
            k = k < 0.0f ? 0.0f : (k > 1.0f ? 1.0f : k);
            k = k * k * (3.0f - 2.0f * k);
            const uint32_t v = uint32_t(k * 255.0f + 0.5f);
            pixels[size_t(y) * t.edge + x] = 0xFF000000u | (v << 16) | (v << 8) | v;
        }
    }
    return pixels;
}

} // namespace kyv::texgen
