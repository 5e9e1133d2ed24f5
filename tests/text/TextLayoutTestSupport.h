#pragma once
// A glyph atlas with fixed advances for the layout, clipping and query tests,
// so that every expected position is a small sum: letters advance 10, a space
// 4, "i" 4, "W" 16 and the byte 0xE9 12; the line height is 20. With the
// default r_width 1024 and r_height 768 the virtual metrics equal the pixel
// ones. The symbols get page `page` (-1: none). Main thread only.
#include <cstdint>
#include <ostream>

#include "core/Cvar.h"
#include "text/FontDesc.h"
#include "text/FontInternal.h"
#include "text/TextLayout.h"

namespace kyv::test {

inline constexpr float kLetterAdvance = 10.0f;
inline constexpr float kSpaceAdvance = 4.0f;
inline constexpr float kNarrowAdvance = 4.0f;   // "i"
inline constexpr float kWideAdvance = 16.0f;    // "W"
inline constexpr float kHighByteAdvance = 12.0f; // byte 0xE9
inline constexpr float kLineHeight = 20.0f;
inline constexpr float kAverageWidth = 8.0f;

inline void FillFixedAtlas(FontInternal& atlas, int32_t page) {
    FontDesc desc;
    desc.fontName = "Fixed";
    desc.creationType = FontDesc::kCreationHomemade;
    atlas.SetMetricsForTesting(desc, 10.0f, kLineHeight, kAverageWidth);
    const float tcs[4] = {0.0f, 0.0f, 0.1f, 0.1f};
    for (uint32_t value = 32; value < 256; ++value) {
        float b = kLetterAdvance - 2.0f; // A = C = 1
        if (value == ' ') b = kSpaceAdvance - 2.0f;
        if (value == 'i') b = kNarrowAdvance - 2.0f;
        if (value == 'W') b = kWideAdvance - 2.0f;
        if (value == 0xE9) b = kHighByteAdvance - 2.0f;
        atlas.SetSymbolForTesting(uint8_t(value), 1.0f, b, 1.0f, page, tcs);
    }
    atlas.UpdateVirtualMetrics();
}

// One run as the tests compare it.
struct RunSpan {
    int32_t first;
    int32_t last;
    uint32_t colour;
    bool operator==(const RunSpan&) const = default;
};

inline void PrintTo(const RunSpan& run, std::ostream* os) {
    *os << "{" << run.first << ".." << run.last << " 0x" << std::hex << run.colour << std::dec << "}";
}

} // namespace kyv::test
