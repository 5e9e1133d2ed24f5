// A window animation drawn on the real OpenGL layer (headless, SDL's
// offscreen driver): an alpha track halfway through its keys shows a white
// texture layer at half strength over black. The 512 x 512 window shows the
// 1024 x 768 virtual screen: a pixel is 2 units across and 1.5 down.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiGlTestSupport.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "render/GlTestSupport.h"
#include "script/ScriptServer.h"
#include "ui/UiHelpers.h"
#include "ui/draw/WndLayer.h"
#include "ui/wnd/Animation.h"
#include "ui/wnd/Wnd.h"

// The GL driver's leak suppressions are defined once for the program, in
// UiDrawerGlTest.cpp.

#ifdef KYV_SOURCE_DATA

namespace kyv::test::wndanim_gl {

// Animations are described by script tables.
class WndAnimationGlTest : public UiGlFixture {
protected:
    WndAnimationGlTest() { m_withScripts = true; }
};

TEST_F(WndAnimationGlTest, AnAlphaTrackHalfwayShowsTheLayerAtHalfStrength) {
    if (!DeviceOpen()) return;
    // The window covers pixels 100..299 across and 100..299 down.
    Wnd* window = UiManager::Get()->GetWnd(UiManager::Get()->CreateUiObj("Wnd", kUiNoHandle, true));
    ASSERT_NE(window, nullptr);
    window->SetRect(UiRect{200, 150, 400, 300});
    AddTextureResource("white", NewTexture(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu)));
    TextureLayer* layer = new TextureLayer();
    layer->SetOwnerHandle(window->GetHandle());
    layer->SetRect(UiRect{0, 0, 400, 300});
    layer->SetTexture("white");
    layer->SetColor(0x00FFFFFFu);
    window->GetLayerList(0)->push_back(layer);

    ASSERT_TRUE(GetScriptServer().ExecuteString(
        "T = { def = {}, animations = { fade = { length = 2, keys = { { time = 0, alpha = 0 },"
        " { time = 1, alpha = 254 } }, paramInfo = { alpha = { type = 8, layer = 0 } } } } }",
        "test"));
    ScriptDict table;
    ASSERT_TRUE(GetScriptTableByPath("T", table));
    ASSERT_TRUE(window->LoadFromDef(table, "T", 0));
    Animation* fade = window->GetAnimationByName("fade");
    ASSERT_NE(fade, nullptr);
    window->StartAnimationAt(fade, 0.0f);
    window->UpdateAnimations(1.0f, 0.0f);
    ASSERT_TRUE(fade->IsPlaying());

    rend::Clear(5, 0xFF000000u);
    Drawer()->BeginUiDrawing();
    Drawer()->PushBlend(UiDrawer::kBlendAlpha);
    layer->Draw(LayerDrawRects{window->ToScreen(layer->GetRect()), UiRect{0, 0, 1024, 768}});
    Drawer()->EndUiDrawing();
    Drawer()->PopBlend();
    ScreenQuadBatch_Upload();
    rend::SwapCommandBuffers();
    rend::ExecuteCommands();
    const std::vector<uint32_t> px = rend::test::ReadBackRenderTarget();
    rend::UnbindSamplers();
    ASSERT_EQ(px.size(), size_t(kGlSize) * kGlSize);

    const struct {
        uint32_t x, y;
        int grey;
    } probes[] = {{150, 150, 127}, {290, 290, 127}, {50, 200, 0}, {350, 200, 0}};
    for (const auto& p : probes) {
        SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
        const uint32_t c = px[size_t(p.y) * kGlSize + p.x];
        for (const int shift : {16, 8, 0}) EXPECT_NEAR(int((c >> shift) & 0xFFu), p.grey, 3) << std::hex << c;
    }
}

} // namespace kyv::test::wndanim_gl

#endif
