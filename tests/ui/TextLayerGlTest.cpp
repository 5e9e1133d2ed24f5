// A text layer drawn on the real OpenGL layer (headless, SDL's offscreen
// driver) through a started font manager with the bundled font patterns,
// the "misc\UI" pattern and its shader: the text lights pixels inside the
// layer's clip rectangle and none outside it, although it is wider.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "render/CommandStream.h"
#include "render/GlTestSupport.h"
#include "render/MaterialTestSupport.h"
#include "text/FontManager.h"
#include "text/ScreenQuadBatch.h"
#include "text/TextDrawTestSupport.h"
#include "text/TextTestSupport.h"
#include "ui/draw/TextLayer.h"

// The GL driver's leak suppressions are defined once for the program, in
// UiDrawerGlTest.cpp.

namespace kyv::test::textlayer_gl {
namespace {

#ifdef KYV_LAID_OUT_DATA

constexpr uint32_t kSize = 512;
constexpr uint32_t kClear = 0xFF000000u;

class TextLayerGlTest : public rend::test::MaterialGlFixture {
protected:
    static void SetUpTestSuite() {
        namespace fs = std::filesystem;
        OpenMaterialFolder();
        CopyUiPattern(*s_folder);
        fs::create_directories(fs::path(s_folder->Data()) / "fonts");
        fs::copy_file(fs::path(KYV_LAID_OUT_DATA) / "fonts/FontPatterns.ptr",
                      fs::path(s_folder->Data()) / "fonts/FontPatterns.ptr",
                      fs::copy_options::overwrite_existing);
        BuildMaterialFolder();
        s_facesOk = RegisterDejaVuFaces();
    }
    static void TearDownTestSuite() {
        glyphs::UnregisterAllFaces();
        MaterialGlFixture::TearDownTestSuite();
    }

    void SetUp() override {
        OpenMaterialDevice("textlayer", kSize);
        if (!DeviceOpen()) return;
        ASSERT_TRUE(s_facesOk);
        ASSERT_TRUE(ScreenQuadBatch_Create());
        m_fonts = new FontManager();
        SetFontManager(m_fonts);
        ASSERT_TRUE(m_fonts->Init("fonts/FontPatterns.ptr", ""));
    }
    void TearDown() override {
        // The layer's buffer and the fonts' atlases go before the device.
        delete m_layer;
        m_layer = nullptr;
        SetFontManager(nullptr);
        delete m_fonts;
        m_fonts = nullptr;
        ScreenQuadBatch_Release();
        MaterialGlFixture::TearDown();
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

    FontManager* m_fonts = nullptr;
    TextLayer* m_layer = nullptr;
    static inline bool s_facesOk = false;
};

TEST_F(TextLayerGlTest, TheTextLightsPixelsInsideTheClipRectangleOnly) {
    if (!DeviceOpen()) return;
    m_layer = new TextLayer();
    ASSERT_TRUE(m_layer->SetFont(m_fonts->ObtainFontHandleForPattern("default", -1.0f, true)));
    m_layer->SetText("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
    // Virtual units; the clip is the left half of the rectangle.
    const LayerDrawRects rects{{128.0f, 192.0f, 512.0f, 192.0f}, {128.0f, 192.0f, 256.0f, 192.0f}};
    rend::Clear(5, kClear);
    m_layer->Draw(rects);
    const std::vector<uint32_t> px = RunFrame();
    ASSERT_FALSE(px.empty());

    // The clip in pixels: [64, 192) x [128, 256), a pixel of slack.
    const float toX = float(kSize) / 1024.0f, toY = float(kSize) / 768.0f;
    const int32_t x0 = int32_t(rects.clip.left * toX) - 1,
                  x1 = int32_t((rects.clip.left + rects.clip.width) * toX) + 1;
    const int32_t y0 = int32_t(rects.clip.top * toY) - 1,
                  y1 = int32_t((rects.clip.top + rects.clip.height) * toY) + 1;
    int32_t inside = 0, outside = 0;
    for (int32_t y = 0; y < int32_t(kSize); ++y)
        for (int32_t x = 0; x < int32_t(kSize); ++x) {
            const uint32_t c = px[size_t(y) * kSize + size_t(x)];
            if (((c >> 16) & 255) <= 2 && ((c >> 8) & 255) <= 2 && (c & 255) <= 2) continue;
            const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
            (in ? inside : outside) += 1;
            if (!in && outside <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") outside the clip is lit";
        }
    EXPECT_GT(inside, 200);
    EXPECT_EQ(outside, 0);
}

#endif // KYV_LAID_OUT_DATA

} // namespace
} // namespace kyv::test::textlayer_gl
