// Laying out an 8,000-character wrapped paragraph with colour codes into the
// font manager's 128 x 30 buffer, against a baseline in the same run: a plain
// loop summing table-held FreeType advances over the same bytes. The atlas
// holds DejaVu Sans at 21 pixels, its symbols taken from the glyph layer (the
// layout reads no page). Target: the layout within 8x of the baseline.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/Cvar.h"
#include "text/FontDesc.h"
#include "text/FontInternal.h"
#include "text/TextLayout.h"
#include "platform/glyphs/Glyphs.h"

namespace {

constexpr int32_t kPixelHeight = 21;
constexpr size_t kParagraphLength = 8000;

struct Setup {
    std::unique_ptr<kyv::FontInternal> atlas;
    float advances[256] = {};
    std::string text;
    bool ok = false;
};

std::string FacePath() {
    const std::string laidOut = std::string(KYV_LAID_OUT_DATA) + "/fonts/ttf/DejaVuSans.ttf";
    if (std::filesystem::exists(laidOut)) return laidOut;
    return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

// Words of 1 to 9 letters; a palette code before every seventh word and a
// full colour code before every thirteenth.
std::string MakeParagraph() {
    std::string text;
    uint32_t x = 2463534242u;
    uint32_t word = 0;
    while (text.size() < kParagraphLength) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        if (word % 7 == 3) {
            text.push_back('^');
            text.push_back(char('0' + word % 8));
        }
        if (word % 13 == 5) text += "@FF80C0E0";
        const uint32_t letters = 1 + x % 9;
        for (uint32_t i = 0; i < letters; ++i) text += char('a' + (x >> (i * 3)) % 26);
        text += ' ';
        ++word;
    }
    text.resize(kParagraphLength);
    return text;
}

const Setup& GetSetup() {
    static Setup setup = [] {
        Setup s;
        kyv::CloseCvarRegistration(); // r_width / r_height take their defaults
        if (!kyv::glyphs::RegisterFaceFile(FacePath().c_str())) return s;
        kyv::glyphs::FontRequest request;
        request.faceName = "DejaVu Sans";
        request.pixelHeight = kPixelHeight;
        kyv::glyphs::GlyphFont* font = kyv::glyphs::CreateGlyphFont(request);
        kyv::glyphs::TextMetrics metrics;
        if (!font || !kyv::glyphs::GetTextMetrics(font, metrics)) return s;
        s.atlas = std::make_unique<kyv::FontInternal>();
        kyv::FontDesc desc;
        desc.fontName = "DejaVu Sans";
        s.atlas->SetMetricsForTesting(desc, 16.0f, float(metrics.height), float(metrics.averageCharWidth));
        const float tcs[4] = {0, 0, 0, 0};
        for (uint32_t byte = 32; byte < 256; ++byte) {
            int32_t a = 0, b = 0, c = 0;
            if (!kyv::glyphs::GetCharAbcWidths(font, uint8_t(byte), a, b, c)) continue;
            s.atlas->SetSymbolForTesting(uint8_t(byte), float(a), float(b), float(c), 0, tcs);
            s.advances[byte] = float(kyv::glyphs::GetCharAdvance(font, uint8_t(byte)));
        }
        s.atlas->UpdateVirtualMetrics();
        kyv::glyphs::DestroyGlyphFont(font);
        s.text = MakeParagraph();
        s.ok = true;
        return s;
    }();
    return setup;
}

void BM_LayoutWrappedParagraph(benchmark::State& state) {
    const Setup& s = GetSetup();
    if (!s.ok) {
        state.SkipWithError("DejaVu Sans could not be loaded");
        return;
    }
    auto buffer = std::make_unique<kyv::ManagerTextLayoutBuffer>();
    // Wide enough that the 128 lines hold the paragraph.
    const kyv::TextRect rect{0, 0, 3000, 10000};
    for (auto _ : state) {
        kyv::LayoutText(*buffer, s.text.c_str(), s.atlas.get(), rect, nullptr, 0xFFFFFFFFu,
                        kyv::TEXT_WORD_WRAP | kyv::TEXT_ALIGN_LEFT, 0.0f, 0.0f, 0.0f);
        benchmark::DoNotOptimize(buffer->lineCount);
    }
    state.counters["lines"] = double(buffer->lineCount);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.text.size()));
}
BENCHMARK(BM_LayoutWrappedParagraph)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BaselineSumAdvances(benchmark::State& state) {
    const Setup& s = GetSetup();
    if (!s.ok) {
        state.SkipWithError("DejaVu Sans could not be loaded");
        return;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.text.data());
    const size_t length = s.text.size();
    for (auto _ : state) {
        float sum = 0.0f;
        for (size_t i = 0; i < length; ++i) sum += s.advances[bytes[i]];
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
}
BENCHMARK(BM_BaselineSumAdvances)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
