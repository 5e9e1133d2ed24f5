// Vertex-stream and packet layers drawn by the UI manager on the real
// OpenGL layer (headless, SDL's offscreen driver), with a started font
// manager: a stream's vertex colours blend across its quad, and a packet
// program draws its textures and its text where its state puts them. The
// 512 x 512 window shows the 1024 x 768 virtual screen: a pixel is 2 units
// across and 1.5 down.
#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "UiGlTestSupport.h"
#include "render/GlTestSupport.h"
#include "text/FontManager.h"
#include "text/TextTestSupport.h"
#include "ui/draw/PacketDrawing.h"
#include "ui/draw/VertexStream.h"
#include "ui/wnd/Wnd.h"

// The GL driver's leak suppressions are defined once for the program, in
// UiDrawerGlTest.cpp.

#if defined(KYV_SOURCE_DATA) && defined(KYV_LAID_OUT_DATA)

namespace kyv::test::streams_gl {

class StreamsGlTest : public UiColourGlFixture {
protected:
    static constexpr uint32_t kWhite = 0xFFFFFFFFu;

    static void SetUpTestSuite() {
        namespace fs = std::filesystem;
        UiColourGlFixture::SetUpTestSuite();
        std::error_code error;
        fs::create_directories(fs::path(s_folder->Data()) / "fonts", error);
        fs::copy_file(fs::path(KYV_LAID_OUT_DATA) / "fonts/FontPatterns.ptr",
                      fs::path(s_folder->Data()) / "fonts/FontPatterns.ptr",
                      fs::copy_options::overwrite_existing, error);
        s_facesOk = s_folder->Index() && RegisterDejaVuFaces();
    }
    static void TearDownTestSuite() {
        glyphs::UnregisterAllFaces();
        UiColourGlFixture::TearDownTestSuite();
    }

    void SetUp() override {
        UiColourGlFixture::SetUp();
        if (!DeviceOpen()) return;
        ASSERT_TRUE(s_facesOk);
        m_fonts = new FontManager();
        SetFontManager(m_fonts);
        ASSERT_TRUE(m_fonts->Init("fonts/FontPatterns.ptr", ""));
        AddTextureResource("white", NewTexture(2, 2, std::vector<uint32_t>(4, kWhite)));
        UiManager* manager = UiManager::Get();
        m_window = manager->GetWnd(manager->CreateUiObj("Wnd", kUiNoHandle, true));
        ASSERT_NE(m_window, nullptr);
        m_window->SetRect(UiRect{0, 0, 1024, 768});
        ASSERT_TRUE(manager->GetRootWnd()->AddChild(m_window, true, true));
    }
    void TearDown() override {
        // The UI first, then the fonts' atlases, then the device.
        StopUi();
        SetFontManager(nullptr);
        delete m_fonts;
        m_fonts = nullptr;
        UiColourGlFixture::TearDown();
    }

    template <class T> T* AddLayer(int32_t type) {
        auto* layer = static_cast<T*>(m_window->CreateLayer(type));
        if (!layer) return nullptr;
        // The window draws no layer whose rectangle is empty on the screen.
        layer->SetRect(UiRect{0, 0, 1024, 768});
        m_window->GetLayerList(0)->push_back(layer);
        return layer;
    }
    static uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 255u; }

    FontManager* m_fonts = nullptr;
    Wnd* m_window = nullptr;
    static inline bool s_facesOk = false;
};

TEST_F(StreamsGlTest, AStreamsVertexColoursBlendAcrossItsQuad) {
    if (!DeviceOpen()) return;
    auto* layer = AddLayer<VertexStreamLayer>(WndLayer::kTypeVertexStream);
    ASSERT_NE(layer, nullptr);
    VertexStream& stream = *layer->GetStream();
    stream.SetTexture(Resources().GetResourceHandleByName(int32_t(kUiResTexture), "white", false));
    // Red on the left edge, blue on the right one.
    stream.PushQuad(UiRect{0, 0, 1024, 768}, kRed, 0.0f, 0.0f, 1.0f, 1.0f);
    stream.SetColor(1, kBlue);
    stream.SetColor(2, kBlue);
    const std::vector<uint32_t> px = DrawUi();
    const uint32_t left = px[256 * kGlSize + 4], middle = px[256 * kGlSize + 256],
                   right = px[256 * kGlSize + 507];
    EXPECT_GT(Channel(left, 16), 240u);
    EXPECT_LT(Channel(left, 0), 15u);
    EXPECT_GT(Channel(right, 0), 240u);
    EXPECT_LT(Channel(right, 16), 15u);
    EXPECT_NEAR(double(Channel(middle, 16)), 128.0, 12.0);
    EXPECT_NEAR(double(Channel(middle, 0)), 128.0, 12.0);
    EXPECT_EQ(Channel(middle, 8), 0u);
}

TEST_F(StreamsGlTest, APacketProgramDrawsItsTexturesAndItsText) {
    if (!DeviceOpen()) return;
    auto* layer = AddLayer<PacketLayer>(WndLayer::kTypePacket);
    ASSERT_NE(layer, nullptr);
    PacketDrawing& drawing = *layer->GetDrawing();
    auto texture = [&](const char* name) {
        return Resources().GetResourceHandleByName(int32_t(kUiResTexture), name, false);
    };
    // A green square in the top-left corner, a text in the centre quarter,
    // then a red square below the green one (after the text).
    drawing.PushQuad(PacketDrawing::kOpRect, Quat{0, 0, 256, 192});
    drawing.PushInt(PacketDrawing::kOpTexture, texture("green"));
    drawing.PushInt(PacketDrawing::kOpFont, m_fonts->ObtainFontHandleForPattern("default", -1.0f, true));
    drawing.PushQuad(PacketDrawing::kOpRect, Quat{512, 384, 512, 192});
    drawing.PushText("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
    drawing.PushQuad(PacketDrawing::kOpRect, Quat{0, 576, 256, 192});
    drawing.PushInt(PacketDrawing::kOpTexture, texture("red"));
    const std::vector<uint32_t> px = DrawUi();
    auto at = [&](uint32_t x, uint32_t y) { return px[size_t(y) * kGlSize + x] | 0xFF000000u; };
    EXPECT_EQ(at(64, 64), kGreen);
    EXPECT_EQ(at(64, 448), kRed);
    EXPECT_EQ(at(200, 200), kBlack);
    // Text pixels in the text's rectangle ([256, 512) x [256, 384)) only.
    int32_t lit = 0, stray = 0;
    for (uint32_t y = 130; y < kGlSize; ++y)
        for (uint32_t x = 140; x < kGlSize; ++x) {
            if (at(x, y) == kBlack) continue;
            (x >= 255 && y >= 255 && y < 385 ? lit : stray) += 1;
        }
    EXPECT_GT(lit, 200);
    EXPECT_EQ(stray, 0);
}

} // namespace kyv::test::streams_gl

#endif
