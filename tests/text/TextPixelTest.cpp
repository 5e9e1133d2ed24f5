// Text on the real OpenGL layer (headless, SDL's offscreen driver) with the
// bundled "misc\UI" pattern and its shader: a text laid out and drawn over a
// DejaVu atlas covers each of its glyph boxes and nothing more than a pixel
// beyond them, a clip rectangle hides everything past it, and the debug text
// shows its colour codes.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "TextDrawTestSupport.h"
#include "TextTestSupport.h"
#include "text/DebugText.h"
#include "text/FontInternal.h"
#include "text/ScreenQuadBatch.h"
#include "text/TextDraw.h"
#include "text/TextLayout.h"
#include "platform/glyphs/Glyphs.h"
#include "render/CommandStream.h"
#include "render/GlTestSupport.h"
#include "render/MaterialTestSupport.h"
#include "render/Texture.h"

// The GL driver's LLVM back end leaks a table from its own static
// initialisers; only the driver libraries are named here. One definition for
// the whole kyv_text_tests program.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libLLVM\nleak:swrast_dri\nleak:libgallium\n";
}

namespace kyv::test {
namespace {

#ifdef KYV_LAID_OUT_DATA

using rend::test::Rgb;

constexpr uint32_t kSize = 512;
constexpr uint32_t kClear = 0xFF000000u;

// A pixel rectangle [x0, x1) x [y0, y1).
struct PixelBox {
    int32_t x0, y0, x1, y1;
    bool Contains(int32_t x, int32_t y, int32_t margin) const {
        return x >= x0 - margin && x < x1 + margin && y >= y0 - margin && y < y1 + margin;
    }
};

Rgb PixelAt(const std::vector<uint32_t>& px, int32_t x, int32_t y) {
    const uint32_t c = px[size_t(y) * kSize + size_t(x)];
    return Rgb{int((c >> 16) & 255), int((c >> 8) & 255), int(c & 255)};
}

bool IsClear(const Rgb& p) { return p.r <= 2 && p.g <= 2 && p.b <= 2; }

// The brightest pixel of a box (by its largest channel).
Rgb Brightest(const std::vector<uint32_t>& px, const PixelBox& box) {
    Rgb best{0, 0, 0};
    for (int32_t y = std::max(box.y0, 0); y < std::min<int32_t>(box.y1, kSize); ++y)
        for (int32_t x = std::max(box.x0, 0); x < std::min<int32_t>(box.x1, kSize); ++x) {
            const Rgb p = PixelAt(px, x, y);
            if (std::max({p.r, p.g, p.b}) > std::max({best.r, best.g, best.b})) best = p;
        }
    return best;
}

class TextPixelTest : public rend::test::MaterialGlFixture {
protected:
    static void SetUpTestSuite() {
        OpenMaterialFolder();
        CopyUiPattern(*s_folder);
        BuildMaterialFolder();
        s_facesOk = glyphs::RegisterFaceFile(DejaVuPath(kDejaVuSans).c_str()) &&
                    glyphs::RegisterFaceFile(DejaVuPath(kDejaVuSansMono).c_str());
    }
    static void TearDownTestSuite() {
        glyphs::UnregisterAllFaces();
        MaterialGlFixture::TearDownTestSuite();
    }

    void SetUp() override {
        OpenMaterialDevice("text", kSize);
        if (!DeviceOpen()) return;
        ASSERT_TRUE(s_facesOk);
        ASSERT_TRUE(ScreenQuadBatch_Create());
    }
    void TearDown() override {
        // Everything holding textures or geometries goes before the device.
        DebugText_Shutdown();
        SetFontManager(nullptr);
        m_state.Release();
        m_atlas.ReleasePages();
        ScreenQuadBatch_Release();
        MaterialGlFixture::TearDown();
    }

    // A WINDOWS atlas of DejaVu Sans (or a HOMEMADE one of the mono face) at
    // the screen size of the device.
    void BuildAtlas(bool debugFont) {
        FontDesc desc;
        if (debugFont) {
            desc = DebugText_FontDesc();
        } else {
            desc.fontName = "DejaVu Sans";
            desc.codePage = 1252;
        }
        ASSERT_TRUE(m_atlas.CreateFromTtf(desc, 15.0f, debugFont, -1, -1, 0));
        ASSERT_TRUE(m_atlas.IsValid());
    }

    // Lays text out at the top left of rect (no wrap) and draws it; returns
    // the read-back frame.
    std::vector<uint32_t> DrawLaidOut(const char* text, const TextRect& rect, const TextRect* clip) {
        LayoutText(m_buffer, text, &m_atlas, rect, clip, 0xFFFFFFFFu, TEXT_ALIGN_LEFT | TEXT_VALIGN_TOP, 0.0f,
                   0.0f, 0.0f);
        EXPECT_EQ(m_buffer.lineCount, 1);
        EXPECT_TRUE(m_state.Setup());
        rend::Clear(5, kClear);
        m_state.Draw(m_buffer, text, &m_atlas);
        return RunFrame();
    }

    std::vector<uint32_t> RunFrame() {
        ScreenQuadBatch_Upload();
        rend::SwapCommandBuffers();
        rend::ExecuteCommands();
        std::vector<uint32_t> px = rend::test::ReadBackRenderTarget();
        rend::UnbindSamplers();
        EXPECT_EQ(px.size(), size_t(kSize) * kSize);
        return px;
    }

    // The pixel box of each visible glyph of line 0, from the layout's pen
    // positions and the atlas's metrics (virtual units to pixels).
    std::vector<PixelBox> GlyphBoxes(const char* text) const {
        std::vector<PixelBox> boxes;
        const TextLine& line = m_buffer.GetLine(0);
        const float toX = float(kSize) / 1024.0f, toY = float(kSize) / 768.0f;
        for (int32_t r = 0; r < line.runCount; ++r) {
            const TextRun& run = line.GetRun(r);
            float pen = line.x + run.x;
            for (int32_t i = run.first; i <= run.last; ++i) {
                const uint8_t b = uint8_t(text[i]);
                const SymbolInfo& s = m_atlas.GetSymbol(b);
                if (b == ' ') {
                    pen += line.spaceAdvance;
                    continue;
                }
                const float left = pen + std::min(s.virtualA, 0.0f);
                const float width = std::max(s.virtualA, 0.0f) + s.virtualB + std::max(s.virtualC, 0.0f);
                boxes.push_back(PixelBox{int32_t(std::floor(left * toX)), int32_t(std::floor(line.y * toY)),
                                         int32_t(std::ceil((left + width) * toX)),
                                         int32_t(std::ceil((line.y + m_atlas.GetVirtualHeight()) * toY))});
                pen += s.virtualAdvance;
            }
        }
        return boxes;
    }

    FontInternal m_atlas;
    TextLayoutBufferOf<2, 2> m_buffer;
    TextDrawState m_state;
    static inline bool s_facesOk = false;
};

TEST_F(TextPixelTest, ADrawnTextCoversEachGlyphBoxAndNothingAPixelBeyond) {
    if (!DeviceOpen()) return;
    BuildAtlas(false);
    const char* text = "Hello, Wq";
    const TextRect rect{40.0f, 60.0f, 900.0f, 200.0f};
    const std::vector<uint32_t> px = DrawLaidOut(text, rect, nullptr);
    ASSERT_FALSE(px.empty());
    const std::vector<PixelBox> boxes = GlyphBoxes(text);
    ASSERT_EQ(boxes.size(), std::strlen(text) - 1); // the space has no glyph

    for (size_t g = 0; g < boxes.size(); ++g) {
        SCOPED_TRACE(testing::Message() << "glyph " << g);
        const Rgb best = Brightest(px, boxes[g]);
        EXPECT_GT(best.r, 128);
        EXPECT_EQ(best.r, best.g); // white text
    }
    int32_t stray = 0;
    for (int32_t y = 0; y < int32_t(kSize); ++y)
        for (int32_t x = 0; x < int32_t(kSize); ++x) {
            bool inside = false;
            for (const PixelBox& box : boxes) inside = inside || box.Contains(x, y, 1);
            if (!inside && !IsClear(PixelAt(px, x, y)) && stray++ < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") outside every glyph box is lit";
        }
    EXPECT_EQ(stray, 0);
}

TEST_F(TextPixelTest, NothingShowsPastAClipRectangle) {
    if (!DeviceOpen()) return;
    BuildAtlas(false);
    const char* text = "MMMMMMMM";
    const TextRect rect{40.0f, 60.0f, 900.0f, 200.0f};
    // The clip ends inside the third glyph and halfway down the line.
    const float em = m_atlas.GetSymbol('M').virtualAdvance;
    const TextRect clip{0.0f, 0.0f, 40.0f + 2.5f * em, 60.0f + 0.5f * m_atlas.GetVirtualHeight()};
    const std::vector<uint32_t> px = DrawLaidOut(text, rect, &clip);
    ASSERT_FALSE(px.empty());
    const int32_t clipRight = int32_t(std::ceil((clip.x + clip.width) * float(kSize) / 1024.0f));
    const int32_t clipBottom = int32_t(std::ceil((clip.y + clip.height) * float(kSize) / 768.0f));

    int32_t lit = 0, stray = 0;
    for (int32_t y = 0; y < int32_t(kSize); ++y)
        for (int32_t x = 0; x < int32_t(kSize); ++x) {
            if (IsClear(PixelAt(px, x, y))) continue;
            if (x < clipRight && y < clipBottom)
                ++lit;
            else if (stray++ < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") past the clip rectangle is lit";
        }
    EXPECT_EQ(stray, 0);
    EXPECT_GT(lit, 0); // the part inside is drawn
}

TEST_F(TextPixelTest, AMaskHidesTheTextWhereItsAlphaIsZero) {
    if (!DeviceOpen()) return;
    BuildAtlas(false);
    // Two texels over the whole screen: opaque on the left half, clear on the right.
    rend::Texture* mask = nullptr;
    rend::AssignTexture(mask, rend::CreateDynamicTexture("$test_mask", 2, 1, rend::DYNTEX_ManagedA8R8G8B8, false));
    ASSERT_NE(mask, nullptr);
    const uint32_t texels[2] = {0xFFFFFFFFu, 0x00FFFFFFu};
    ASSERT_TRUE(rend::Texture::WritePixels(texels, 2, mask, 1));
    rend::Texture::SetSamplerOption(mask, rend::SAMPOPT_Filter, rend::TFILTER_Point);
    rend::Texture::SetSamplerOption(mask, rend::SAMPOPT_AddressUV, rend::TADDR_Clamp);

    const char* text = "MMMMMMMMMMMM";
    LayoutText(m_buffer, text, &m_atlas, TextRect{300.0f, 60.0f, 700.0f, 200.0f}, nullptr, 0xFFFFFFFFu,
               TEXT_ALIGN_LEFT | TEXT_VALIGN_TOP, 0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(m_state.Setup());
    rend::Clear(5, kClear);
    m_state.SetMaskTexture(mask, TextRect{0.0f, 0.0f, 1024.0f, 768.0f});
    m_state.Draw(m_buffer, text, &m_atlas);
    m_state.ClearMaskTextures();
    const std::vector<uint32_t> px = RunFrame();
    m_state.Release();
    rend::AssignTexture(mask, nullptr);
    ASSERT_FALSE(px.empty());

    const int32_t half = int32_t(kSize / 2);
    EXPECT_GT(Brightest(px, PixelBox{0, 0, half, int32_t(kSize)}).r, 128);
    EXPECT_TRUE(IsClear(Brightest(px, PixelBox{half, 0, int32_t(kSize), int32_t(kSize)})));
}

TEST_F(TextPixelTest, DebugTextShowsItsColourCodes) {
    if (!DeviceOpen()) return;
    BuildAtlas(true);
    FakeFontManager fonts;
    fonts.Add(&m_atlas);
    SetFontManager(&fonts);
    ASSERT_TRUE(DebugText_Init());
    const float cell = DebugText_GetCellWidth();
    const float height = DebugText_GetCellHeight();
    ASSERT_GT(cell, 2.0f);

    rend::Clear(5, kClear);
    rend::PushBlendMode(2);
    DebugText_Print("^3A^^7B", 20.0f, 30.0f);
    DebugText_Flush();
    const std::vector<uint32_t> px = RunFrame();
    ASSERT_FALSE(px.empty());
    DebugText_Shutdown();
    SetFontManager(nullptr);

    const struct {
        const char* name;
        Rgb want;
    } cells[] = {{"A", {255, 255, 0}}, {"^", {255, 255, 0}}, {"B", {255, 255, 255}}};
    for (int32_t c = 0; c < 3; ++c) {
        SCOPED_TRACE(cells[c].name);
        const PixelBox box{int32_t(20.0f + c * cell), 30, int32_t(std::ceil(20.0f + (c + 1) * cell)),
                           int32_t(std::ceil(31.0f + height))};
        const Rgb best = Brightest(px, box);
        EXPECT_GT(best.r, 160);
        EXPECT_GT(best.g, 160);
        if (cells[c].want.b == 0)
            EXPECT_LT(best.b, 40);
        else
            EXPECT_GT(best.b, 160);
    }
    // Right of the B and below the row the frame is clear.
    EXPECT_TRUE(IsClear(Brightest(px, PixelBox{int32_t(std::ceil(22.0f + 3 * cell)), 0, int32_t(kSize), int32_t(kSize)})));
    EXPECT_TRUE(IsClear(Brightest(px, PixelBox{0, int32_t(std::ceil(32.0f + height)), int32_t(kSize), int32_t(kSize)})));
}

#endif // KYV_LAID_OUT_DATA

} // namespace
} // namespace kyv::test
