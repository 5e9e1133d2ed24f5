// Fuzz target: TrueType and OpenType files, single faces and collections,
// through the glyph layer as the game's start-up and atlas builds use it. The
// input is the file itself. It is registered; when it registers, two fonts
// are made of its first family (upright at a height between 6 and 37 pixels
// that the input's size picks, and a synthesised bold slant at 13 pixels over
// the Russian code page), and every byte from 32 to 255 is measured and drawn
// twice into a coverage window inside a guarded block: the guard must stay
// untouched and the widths must sum to the advance. The seed writer's reader
// (tools/font/TrueTypeEdit) reads the input too, and a subset it makes must
// map its first character to glyph 1. After each input no face is left.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzSupport.h"
#include "core/Log.h"
#include "platform/glyphs/CodePages.h"
#include "platform/glyphs/Glyphs.h"
#include "tools/font/TrueTypeEdit.h"

namespace fuzz_ttfface {

using namespace kyv;

void LogGlyphMessage(int level, const char* text) {
    if (level >= 2)
        KYV_LOG_ERROR("%s", text);
    else if (level == 1)
        KYV_LOG_WARNING("%s", text);
    else
        KYV_LOG_INFO("%s", text);
}

bool Start() {
    fuzz::Setup();
    glyphs::SetGlyphLogHandler(&LogGlyphMessage);
    return true;
}

constexpr int32_t kWidth = 96, kHeight = 96, kStride = 112, kGuard = 256, kPen = 24;
constexpr uint8_t kGuardByte = 0xA5;

void DrawEveryByte(glyphs::GlyphFont* font) {
    glyphs::TextMetrics metrics;
    if (!glyphs::GetTextMetrics(font, metrics)) std::abort();
    std::vector<uint8_t> block(kGuard + size_t(kStride) * kHeight + kGuard, kGuardByte);
    uint8_t* window = block.data() + kGuard;
    for (int32_t y = 0; y < kHeight; ++y) std::fill_n(window + size_t(y) * kStride, kWidth, 0);
    for (int round = 0; round < 2; ++round) {
        for (int byte = 32; byte < 256; ++byte) {
            int32_t a = 0, b = 0, c = 0;
            if (glyphs::GetCharAbcWidths(font, uint8_t(byte), a, b, c)) {
                if (b < 0 || int64_t(a) + b + c != glyphs::GetCharAdvance(font, uint8_t(byte))) std::abort();
            }
            glyphs::DrawChar(font, uint8_t(byte), window, kWidth, kHeight, kStride, kPen, kPen);
        }
    }
    for (size_t i = 0; i < block.size(); ++i) {
        const ptrdiff_t offset = ptrdiff_t(i) - kGuard;
        const bool inside = offset >= 0 && offset < ptrdiff_t(kStride) * kHeight && offset % kStride < kWidth;
        if (!inside && block[i] != kGuardByte) std::abort();
    }
}

void ReadWithTheSeedWriter(const uint8_t* data, size_t size) {
    const ttfedit::Bytes face(data, data + size);
    const ttfedit::Bytes subset = ttfedit::SubsetFace(face, U"Aa", "Fuzz", "Regular");
    if (!subset.empty() && ttfedit::GlyphIndexOf(subset, U'A') != 1) std::abort();
    ttfedit::Bytes damaged = face;
    ttfedit::ReplaceGlyphWithTriangle(damaged, U'A', 1000);
    (void)ttfedit::MakeCollection({face}, 2, true);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = Start();
    (void)started;
    fuzz::Reached();
    ReadWithTheSeedWriter(data, size);
    if (!glyphs::RegisterFaceMemory(data, size, "fonts\\ttf\\fuzz.ttf")) {
        if (glyphs::FaceCount() != 0) std::abort(); // a refused file leaves nothing behind
        return 0;
    }
    if (glyphs::FaceCount() <= 0 || glyphs::FaceCount() > glyphs::kMaxFaces) std::abort();

    glyphs::FontRequest upright;
    upright.pixelHeight = 6 + int32_t(size % 32);
    glyphs::GlyphFont* first = glyphs::CreateGlyphFont(upright);
    if (first) {
        DrawEveryByte(first);
        glyphs::FontRequest slanted;
        slanted.faceName = glyphs::GetFontFamily(first);
        slanted.pixelHeight = 13;
        slanted.weight = glyphs::kWeightBold;
        slanted.italic = true;
        slanted.charset = glyphs::kCharsetRussian;
        if (glyphs::GlyphFont* second = glyphs::CreateGlyphFont(slanted)) {
            DrawEveryByte(second);
            glyphs::DestroyGlyphFont(second);
        }
        glyphs::DestroyGlyphFont(first);
    }
    glyphs::UnregisterAllFaces();
    return 0;
}

} // namespace fuzz_ttfface
