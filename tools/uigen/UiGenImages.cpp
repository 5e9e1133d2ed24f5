// The demo's UI pictures (see DemoUiImages in UiGen.h): drawn from distance
// functions with one pixel of soft edge, so every picture has real alpha.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/uigen/UiGen.h"

namespace kyv::uigen {

namespace {

constexpr uint32_t kPieceSize = 16;   // each border frame piece, 3 x 3 of them
constexpr float kFrameRadius = 12.0f; // the frame's outer corner radius
constexpr float kFrameRim = 4.0f;     // the frame's rim width inside its edge
constexpr uint32_t kCursorSize = 32;
constexpr uint32_t kGlowSize = 64;
constexpr uint32_t kPanelSize = 64;
constexpr uint32_t kWhiteSize = 8;

struct Rgb {
    float r, g, b;
};

Rgb Mix(Rgb a, Rgb b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb FromHex(uint32_t rgb) {
    return {float((rgb >> 16) & 0xFF), float((rgb >> 8) & 0xFF), float(rgb & 0xFF)};
}

uint32_t Pack(Rgb c, float alpha) {
    const auto byte = [](float v) { return uint32_t(std::clamp(v, 0.0f, 255.0f) + 0.5f); };
    return byte(alpha * 255.0f) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

// Signed distance from (x, y) to a rounded box centred at (cx, cy) with half
// sizes (hx, hy) and corner radius r: negative inside.
float RoundBoxDistance(float x, float y, float cx, float cy, float hx, float hy, float r) {
    const float qx = std::fabs(x - cx) - (hx - r);
    const float qy = std::fabs(y - cy) - (hy - r);
    const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - r;
}

// Coverage of a pixel by a shape at signed distance d from its centre.
float Coverage(float d) {
    return std::clamp(0.5f - d, 0.0f, 1.0f);
}

UiGenImage Blank(const std::string& path, uint32_t width, uint32_t height) {
    UiGenImage image;
    image.path = path;
    image.width = width;
    image.height = height;
    image.argb.assign(size_t(width) * height, 0u);
    return image;
}

// The panel: a translucent slate gradient with a lighter top line.
UiGenImage Panel() {
    UiGenImage image = Blank("textures/ui/panel.tga", kPanelSize, kPanelSize);
    for (uint32_t y = 0; y < kPanelSize; ++y) {
        const Rgb row =
            y == 0 ? FromHex(0x3A4E68) : Mix(FromHex(0x1C2838), FromHex(0x101820), float(y) / kPanelSize);
        for (uint32_t x = 0; x < kPanelSize; ++x) image.argb[size_t(y) * kPanelSize + x] = Pack(row, 0.85f);
    }
    return image;
}

float SegmentDistance(float px, float py, float ax, float ay, float bx, float by) {
    const float vx = bx - ax, vy = by - ay;
    const float t = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
    return std::hypot(px - (ax + t * vx), py - (ay + t * vy));
}

// One rounded button per row: normal, focused, grayed, pressed, hovered,
// checked and checked with the focus. The checked rows carry a tick.
UiGenImage ButtonAtlas() {
    struct State {
        uint32_t top, bottom, border;
        float alpha;
        bool tick;
    };
    const State states[kButtonAtlasStates] = {
        {0x2A3C54, 0x1E2A3C, 0x6080A0, 1.0f, false}, // normal
        {0xD08430, 0xBC6C20, 0xFFD080, 1.0f, false}, // focused: amber with a gold rim
        {0x404448, 0x383A3C, 0x5A5E62, 0.6f, false}, // grayed: dim and see-through
        {0x1A2A40, 0x24364E, 0xFFE0A0, 1.0f, false}, // pressed: the gradient turned over
        {0x3C5878, 0x2C4460, 0x90B0D0, 1.0f, false}, // hovered: lighter, a pale rim
        {0x2E5A40, 0x224632, 0x70B080, 1.0f, true},  // checked: green
        {0xD89038, 0xC47828, 0xFFE090, 1.0f, true},  // checked with the focus
    };
    const uint32_t h = kButtonAtlasRowHeight;
    const float w = float(kButtonAtlasWidth);
    UiGenImage image = Blank("textures/ui/buttons.tga", kButtonAtlasWidth, h * kButtonAtlasStates);
    for (uint32_t s = 0; s < kButtonAtlasStates; ++s) {
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < kButtonAtlasWidth; ++x) {
                const float px = float(x) + 0.5f, py = float(y) + 0.5f;
                const float d = RoundBoxDistance(px, py, w / 2.0f, h / 2.0f, w / 2.0f - 1.0f, h / 2.0f - 1.0f,
                                                 10.0f);
                const float rim = std::clamp(d + 2.5f, 0.0f, 1.0f); // 1 on the two outer pixels
                const Rgb fill = Mix(FromHex(states[s].top), FromHex(states[s].bottom), py / float(h));
                Rgb colour = Mix(fill, FromHex(states[s].border), rim);
                if (states[s].tick) {
                    // A white tick across the middle, scaled with the row.
                    const float sx = w / 2.0f, sy = h / 2.0f, k = h / 32.0f;
                    const float bx = sx - 8 * k, by = sy + 10 * k; // the tick's bottom
                    const float tick = std::min(SegmentDistance(px, py, sx - 24 * k, sy, bx, by),
                                                SegmentDistance(px, py, bx, by, sx + 24 * k, sy - 10 * k));
                    colour = Mix(colour, FromHex(0xF4F8FF), Coverage(tick - 3.0f * k));
                }
                image.argb[size_t(s * h + y) * kButtonAtlasWidth + x] =
                    Pack(colour, Coverage(d) * states[s].alpha);
            }
        }
    }
    return image;
}

// A 48 x 48 rounded frame (a gold rim around a dark inside) cut into its
// nine 16 x 16 pieces. The edge pieces only vary across the edge, so they
// tile along it; the centre piece is flat.
std::vector<UiGenImage> FramePieces() {
    struct Piece {
        const char* name;
        uint32_t column, row;
    };
    const Piece pieces[] = {{"frame_lt", 0, 0}, {"frame_t", 1, 0},  {"frame_rt", 2, 0},
                            {"frame_l", 0, 1},  {"frame_bg", 1, 1}, {"frame_r", 2, 1},
                            {"frame_lb", 0, 2}, {"frame_b", 1, 2},  {"frame_rb", 2, 2}};
    const float half = 1.5f * kPieceSize;
    std::vector<UiGenImage> out;
    for (const Piece& piece : pieces) {
        UiGenImage image = Blank(std::string("textures/ui/") + piece.name + ".tga", kPieceSize, kPieceSize);
        for (uint32_t y = 0; y < kPieceSize; ++y) {
            for (uint32_t x = 0; x < kPieceSize; ++x) {
                const float px = float(piece.column * kPieceSize + x) + 0.5f;
                const float py = float(piece.row * kPieceSize + y) + 0.5f;
                const float d = RoundBoxDistance(px, py, half, half, half, half, kFrameRadius);
                const float inRim = std::clamp(d + kFrameRim + 0.5f, 0.0f, 1.0f);
                // The rim is brightest on its outer pixel.
                const Rgb rim = Mix(FromHex(0xA07838), FromHex(0xF0D090), std::clamp(d + 1.5f, 0.0f, 1.0f));
                const Rgb colour = Mix(FromHex(0x182230), rim, inRim);
                const float alpha = Coverage(d) * (inRim > 0.0f ? 1.0f : 0.88f);
                image.argb[size_t(y) * kPieceSize + x] = Pack(colour, alpha);
            }
        }
        out.push_back(std::move(image));
    }
    return out;
}

// The arrow pointer with its tip at (1, 1): a black outline around a fill
// that warms from white to amber over the three frames.
std::vector<UiGenImage> CursorFrames() {
    const float arrow[][2] = {{1, 1}, {1, 24}, {7, 18.5f}, {11.5f, 28}, {15.5f, 26}, {11, 17}, {19, 17}};
    const size_t corners = sizeof arrow / sizeof arrow[0];
    const uint32_t fills[] = {0xFFFFFF, 0xFFF0C0, 0xFFD070};
    std::vector<UiGenImage> out;
    for (uint32_t frame = 0; frame < 3; ++frame) {
        UiGenImage image =
            Blank("textures/ui/cur_arrow_0" + std::to_string(frame + 1) + ".tga", kCursorSize, kCursorSize);
        for (uint32_t y = 0; y < kCursorSize; ++y) {
            for (uint32_t x = 0; x < kCursorSize; ++x) {
                const float px = float(x) + 0.5f, py = float(y) + 0.5f;
                bool inside = false;
                float edge = 1e9f;
                for (size_t i = 0, j = corners - 1; i < corners; j = i++) {
                    const float ax = arrow[i][0], ay = arrow[i][1], bx = arrow[j][0], by = arrow[j][1];
                    if ((ay > py) != (by > py) && px < (bx - ax) * (py - ay) / (by - ay) + ax)
                        inside = !inside;
                    edge = std::min(edge, SegmentDistance(px, py, ax, ay, bx, by));
                }
                const float d = inside ? -edge : edge;    // signed distance to the outline
                const float outline = Coverage(d - 1.0f); // one pixel beyond the shape
                const float fill = Coverage(d + 1.0f);    // one pixel inside it
                const Rgb colour = Mix(FromHex(0x000000), FromHex(fills[frame]), fill);
                image.argb[size_t(y) * kCursorSize + x] = Pack(colour, outline);
            }
        }
        out.push_back(std::move(image));
    }
    return out;
}

// A soft white disc fading to nothing at its rim; sprites tint it. Colour
// fades with alpha (premultiplied), so additive sprites, which add the
// colour unweighted, glow softly too.
UiGenImage Glow() {
    UiGenImage image = Blank("textures/ui/glow.tga", kGlowSize, kGlowSize);
    const float centre = kGlowSize / 2.0f;
    for (uint32_t y = 0; y < kGlowSize; ++y) {
        for (uint32_t x = 0; x < kGlowSize; ++x) {
            const float r = std::hypot(float(x) + 0.5f - centre, float(y) + 0.5f - centre) / centre;
            const float fade = std::clamp(1.0f - r, 0.0f, 1.0f);
            const float a = fade * fade;
            image.argb[size_t(y) * kGlowSize + x] = Pack(Mix(Rgb{0, 0, 0}, FromHex(0xFFFFFF), a), a);
        }
    }
    return image;
}

// Opaque white: layers tint it into flat colour fields and bars.
UiGenImage White() {
    UiGenImage image = Blank("textures/ui/white.tga", kWhiteSize, kWhiteSize);
    image.argb.assign(image.argb.size(), 0xFFFFFFFFu);
    return image;
}

} // namespace

std::vector<UiGenImage> DemoUiImages() {
    std::vector<UiGenImage> out = {Panel(), ButtonAtlas()};
    std::vector<UiGenImage> frame = FramePieces();
    std::vector<UiGenImage> cursor = CursorFrames();
    out.insert(out.end(), frame.begin(), frame.end());
    out.insert(out.end(), cursor.begin(), cursor.end());
    out.push_back(Glow());
    out.push_back(White());
    return out;
}

} // namespace kyv::uigen
