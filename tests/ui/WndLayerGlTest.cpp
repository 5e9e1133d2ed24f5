// A mask layer drawn on the real OpenGL layer (headless, SDL's offscreen
// driver) with the source "misc\UI" pattern and its shader: the layer's
// picture shows through the mask texture's alpha, the mask rectangle lying
// in the owning window's space. The 512 x 512 window shows the 1024 x 768
// virtual screen: a pixel is 2 units across and 1.5 down.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiGlTestSupport.h"
#include "render/GlTestSupport.h"
#include "ui/draw/WndLayer.h"
#include "ui/wnd/Wnd.h"

// The GL driver's leak suppressions are defined once for the program, in
// UiDrawerGlTest.cpp.

#ifdef KYV_SOURCE_DATA

namespace kyv::test::wndlayer_gl {

class WndLayerGlTest : public UiGlFixture {};

TEST_F(WndLayerGlTest, AMaskLayerShowsItsPictureThroughTheMasksAlphaInTheWindowsSpace) {
    if (!DeviceOpen()) return;
    // The window covers pixels 100..299 across and 100..299 down.
    Wnd* window = UiManager::Get()->GetWnd(UiManager::Get()->CreateUiObj("Wnd", kUiNoHandle, true));
    ASSERT_NE(window, nullptr);
    window->SetRect(UiRect{200, 150, 400, 300});

    AddTextureResource("green", NewTexture(4, 4, std::vector<uint32_t>(16, 0xFF00FF00u)));
    // Four columns: opaque, half, clear, opaque.
    AddTextureResource("mask", NewTexture(4, 1, {0xFFFFFFFFu, 0x80FFFFFFu, 0x00FFFFFFu, 0xFFFFFFFFu}));
    MaskLayer layer;
    layer.SetOwnerHandle(window->GetHandle());
    layer.SetRect(UiRect{0, 0, 400, 300});
    layer.SetTexture("green");
    layer.SetMaskTexture("mask");
    layer.SetMaskRect(UiRect{0, 0, 400, 300});

    rend::Clear(5, 0xFF000000u);
    Drawer()->BeginUiDrawing();
    Drawer()->PushBlend(UiDrawer::kBlendAlpha);
    layer.Draw(LayerDrawRects{window->ToScreen(layer.GetRect()), UiRect{0, 0, 1024, 768}});
    Drawer()->EndUiDrawing();
    Drawer()->PopBlend();
    ScreenQuadBatch_Upload();
    rend::SwapCommandBuffers();
    rend::ExecuteCommands();
    const std::vector<uint32_t> px = rend::test::ReadBackRenderTarget();
    rend::UnbindSamplers();
    ASSERT_EQ(px.size(), size_t(kGlSize) * kGlSize);

    // A mask left at the screen's corner would put the clear column where
    // the last opaque one is.
    const struct {
        uint32_t x, y;
        int green;
    } probes[] = {
        {125, 120, 255}, {175, 200, 128}, {225, 280, 0}, {275, 200, 255}, {50, 200, 0}, {350, 200, 0},
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
        const uint32_t c = px[size_t(p.y) * kGlSize + p.x];
        EXPECT_NEAR(int((c >> 8) & 0xFFu), p.green, 3) << std::hex << c;
        EXPECT_EQ(c & 0x00FF00FFu, 0u) << std::hex << c;
    }
}

} // namespace kyv::test::wndlayer_gl

#endif
