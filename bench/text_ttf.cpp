// Building a glyph atlas from a TrueType face: FontInternal::CreateFromTtf of
// the 224 characters of DejaVu Sans (code page 1252) at 21 pixels over the
// recording device, against a baseline in the same run that renders the
// same 224 characters with bare FreeType (FT_Load_Char + FT_Render_Glyph)
// and copies each bitmap into a page-sized buffer. Target: the atlas build
// within 1.3x of the baseline.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "RenderBenchSupport.h"
#include "text/FontDesc.h"
#include "text/FontInternal.h"
#include "platform/glyphs/CodePages.h"
#include "platform/glyphs/Glyphs.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"

namespace {

constexpr float kPoints = 15.75f; // 96 * 15.75 / 72 = 21 pixels
constexpr int32_t kPixelHeight = 21;
constexpr int32_t kPageSide = 512;

std::string FacePath() {
    const std::string laidOut = std::string(KYV_LAID_OUT_DATA) + "/fonts/ttf/DejaVuSans.ttf";
    if (std::filesystem::exists(laidOut)) return laidOut;
    return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

// The renderer over the recording device and the face registered, once.
bool StartOnce() {
    static const bool started = [] {
        const std::string root = kyv::bench::MakeBenchDataFolder("text_ttf", "kyv-bench-ttf", [](const std::string&) {});
        if (root.empty()) return false;
        kyv::rend::SetDeviceKind(kyv::gfx::DeviceKind::Recording);
        if (!kyv::rend::Init() || !kyv::rend::CreateDevice(128, 128, false)) return false;
        return kyv::glyphs::RegisterFaceFile(FacePath().c_str());
    }();
    return started;
}

void BM_CreateFromTtf(benchmark::State& state) {
    if (!StartOnce()) {
        state.SkipWithError("no recording device or no DejaVu Sans");
        return;
    }
    kyv::FontDesc desc;
    desc.fontName = "DejaVu Sans";
    desc.codePage = 1252;
    for (auto _ : state) {
        kyv::FontInternal* atlas = static_cast<kyv::FontInternal*>(kyv::FontInternal::CreateInstance());
        if (!atlas || !atlas->CreateFromTtf(desc, kPoints, false, -1, -1, 0)) {
            state.SkipWithError("CreateFromTtf failed");
            kyv::kyvUnk::Destroy(atlas);
            break;
        }
        benchmark::DoNotOptimize(atlas->GetSymbol('W').b);
        state.PauseTiming();
        kyv::kyvUnk::Destroy(atlas);
        kyv::rend::FlushTextureReleases();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 224);
}
BENCHMARK(BM_CreateFromTtf)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);

// The baseline: the face opened once, then per iteration every character
// loaded, rendered and copied row by row into a cleared 512 x 512 buffer at
// a pen that wraps like the atlas packing.
void BM_BareFreeTypeRender(benchmark::State& state) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, FacePath().c_str(), 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, kPixelHeight) != 0) {
        state.SkipWithError("FreeType cannot open DejaVu Sans");
        if (library) FT_Done_FreeType(library);
        return;
    }
    char32_t codes[256] = {};
    for (uint32_t i = 32; i < 256; ++i) codes[i] = kyv::glyphs::CodePageByteToUnicode(1252, uint8_t(i));
    std::vector<uint8_t> page(size_t(kPageSide) * kPageSide);
    const int32_t ascent = int32_t(face->size->metrics.ascender >> 6);
    const int32_t rowHeight = int32_t((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
    for (auto _ : state) {
        std::memset(page.data(), 0, page.size());
        int32_t penX = 2;
        int32_t penY = 2;
        for (uint32_t i = 32; i < 256; ++i) {
            if (FT_Load_Char(face, codes[i] ? FT_ULong(codes[i]) : FT_ULong('?'), FT_LOAD_DEFAULT) != 0) continue;
            if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
            const FT_Bitmap& bitmap = face->glyph->bitmap;
            const int32_t advance = int32_t(face->glyph->advance.x >> 6);
            if (penX + advance + 2 > kPageSide) {
                penX = 2;
                penY += rowHeight + 2;
            }
            const int32_t left = penX + face->glyph->bitmap_left;
            const int32_t top = penY + ascent - face->glyph->bitmap_top;
            for (uint32_t y = 0; y < bitmap.rows; ++y) {
                const int32_t row = top + int32_t(y);
                if (row < 0 || row >= kPageSide || left < 0 || left + int32_t(bitmap.width) > kPageSide) continue;
                std::memcpy(&page[size_t(row) * kPageSide + size_t(left)], bitmap.buffer + y * bitmap.pitch,
                            bitmap.width);
            }
            penX += advance + 2;
        }
        benchmark::DoNotOptimize(page.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 224);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_BareFreeTypeRender)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
