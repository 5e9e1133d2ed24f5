#pragma once
// The demo decal textures that kyvtexgen writes as textures/decals/<name>.tga
// for the kinds of data/gamedata/decals.dat: small soft-edged discs, strips
// for skid marks, an ellipse for the vehicles' shadow, X-shaped crosses
// marking a spot on the ground and lobed splats of blood. Each fades out at its edge the way its kind
// blends: alpha kinds into transparency, the modulate kind towards white
// (which leaves the surface as it is), the additive kind towards black
// (which adds nothing). Header-only, so the tests lay out the same files.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kyv::texgen {

// How a texture fades at its edge.
enum class DecalFade { ToTransparent, ToWhite, ToBlack };
// Disc: round, fading over the outer part of the radius. Strip: fades across
// U only and is the same along V, so it repeats along a skid mark. Cross: two
// bars along the diagonals (an X), fading across each bar and towards the
// texture's edge; nothing outside the bars. Splat: a disc whose edge swells
// into lobes, fading like the disc.
enum class DecalShape { Disc, Strip, Cross, Splat };

struct DecalTexture {
    const char* name; // below textures/decals/, without extension
    uint32_t width;
    uint32_t height;
    uint32_t colour; // A8R8G8B8 of the solid part
    DecalShape shape;
    DecalFade fade;
    uint32_t lobes = 0; // splats: how many lobes ring the edge
};

constexpr DecalTexture kDecalTextures[] = {
    {"scorch", 64, 64, 0xFF201810u, DecalShape::Disc, DecalFade::ToTransparent},
    {"dirt", 64, 64, 0xFF806850u, DecalShape::Disc, DecalFade::ToWhite},
    {"glow", 64, 64, 0xFFFF9030u, DecalShape::Disc, DecalFade::ToBlack},
    {"blood", 64, 64, 0xFF600808u, DecalShape::Disc, DecalFade::ToTransparent},
    {"skid", 32, 64, 0xFF181818u, DecalShape::Strip, DecalFade::ToTransparent},
    // The vehicles' tyre tracks: rubber on hard ground, a brown rut in mud.
    {"skidmark_default", 32, 64, 0xFF141414u, DecalShape::Strip, DecalFade::ToTransparent},
    {"skidmark_mud", 32, 64, 0xFF2E2214u, DecalShape::Strip, DecalFade::ToTransparent},
    // The soft shadow under a vehicle: a disc over a texture as narrow as a
    // truck is long, so an ellipse, darkening the ground it modulates.
    {"vehicle_shadow", 38, 64, 0xFF484848u, DecalShape::Disc, DecalFade::ToWhite},
    // The cross marking a spot on the ground, white, and yellow for the
    // players near it.
    {"gameplay_cross", 64, 64, 0xFFFFFFFFu, DecalShape::Cross, DecalFade::ToTransparent},
    {"gameplay_crossyellow", 64, 64, 0xFFFFD020u, DecalShape::Cross, DecalFade::ToTransparent},
    // Blood splats, three shapes to choose from.
    {"man_blood_01", 64, 64, 0xFF5A0606u, DecalShape::Splat, DecalFade::ToTransparent, 5},
    {"man_blood_02", 64, 64, 0xFF6A0A08u, DecalShape::Splat, DecalFade::ToTransparent, 7},
    {"man_blood_03", 64, 64, 0xFF4C0404u, DecalShape::Splat, DecalFade::ToTransparent, 9},
};

// How far a splat's lobes reach out and fall in, as a share of the radius.
constexpr float kDecalSplatLobeDepth = 0.25f;

// The half width of a cross's bars, in the texture's -1 .. 1 span.
constexpr float kDecalCrossHalfWidth = 0.25f;

// The share of the solid colour at pixel (x, y): 1 inside, falling linearly
// to 0 over the outer 40% of the disc radius (a splat's at each angle), of the strip's half width, or
// of a cross bar's half width and of its half length.
inline float DecalCover(const DecalTexture& t, uint32_t x, uint32_t y) {
    const float u = (float(x) + 0.5f) / float(t.width) * 2.0f - 1.0f;
    const float v = (float(y) + 0.5f) / float(t.height) * 2.0f - 1.0f;
    float r = std::fabs(u);
    if (t.shape == DecalShape::Disc) r = std::sqrt(u * u + v * v);
    if (t.shape == DecalShape::Cross) {
        // Across the nearer diagonal, in bar half widths; along it, in the
        // texture's half size.
        const float across = std::min(std::fabs(u - v), std::fabs(u + v)) / std::sqrt(2.0f);
        r = std::max(across / kDecalCrossHalfWidth, std::max(std::fabs(u), std::fabs(v)));
    }
    if (t.shape == DecalShape::Splat) {
        // The edge's radius swings by the lobe depth around the angle; the
        // lobes start at a different angle for each count.
        const float angle = std::atan2(v, u);
        const float edge =
            1.0f - kDecalSplatLobeDepth + kDecalSplatLobeDepth * std::cos(float(t.lobes) * angle + float(t.lobes));
        r = std::sqrt(u * u + v * v) / edge;
    }
    return std::clamp((1.0f - r) / 0.4f, 0.0f, 1.0f);
}

// The texture's A8R8G8B8 pixels, rows top first.
inline std::vector<uint32_t> DecalPixels(const DecalTexture& t) {
    std::vector<uint32_t> pixels(size_t(t.width) * t.height);
    for (uint32_t y = 0; y < t.height; ++y) {
        for (uint32_t x = 0; x < t.width; ++x) {
            const float c = DecalCover(t, x, y);
            uint32_t argb = 0;
            for (uint32_t shift = 0; shift < 24; shift += 8) {
                const float solid = float((t.colour >> shift) & 0xFFu);
                float channel = solid;
                if (t.fade == DecalFade::ToWhite) channel = 255.0f + (solid - 255.0f) * c;
                if (t.fade == DecalFade::ToBlack) channel = solid * c;
                argb |= uint32_t(std::lround(channel)) << shift;
            }
            const float alpha = t.fade == DecalFade::ToTransparent ? 255.0f * c : 255.0f;
            pixels[size_t(y) * t.width + x] = argb | (uint32_t(std::lround(alpha)) << 24);
        }
    }
    return pixels;
}

} // namespace kyv::texgen
