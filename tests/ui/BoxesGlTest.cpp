// Progress bars and tool tips drawn by the UI manager on the real OpenGL
// layer (headless, SDL's offscreen driver): a half-full bar covers the half
// its direction starts from, and a tool tip stands where the pointer puts
// it. The 512 x 512 window shows the 1024 x 768 virtual screen: a pixel is 2
// units across and 1.5 down.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "UiGlTestSupport.h"
#include "render/GlTestSupport.h"
#include "ui/draw/WndLayer.h"
#include "ui/widgets/ProgressBarWnd.h"
#include "ui/widgets/TooltipWnd.h"

// The GL driver's leak suppressions are defined once for the program, in
// UiDrawerGlTest.cpp.

#ifdef KYV_SOURCE_DATA

namespace kyv::test::boxes_gl {

class BoxesGlTest : public UiColourGlFixture {
protected:
    // A texture layer of a colour appended to the window's layers.
    static void AddColourLayer(Wnd* window, const UiRect& rect, uint32_t colour) {
        auto* layer = static_cast<TextureLayer*>(window->CreateLayer(WndLayer::kTypeTexture));
        ASSERT_NE(layer, nullptr);
        layer->SetRect(rect);
        layer->SetTexture(ColourName(colour));
        window->GetLayerList(Wnd::kAppearanceNormal)->push_back(layer);
    }
};

TEST_F(BoxesGlTest, AHalfFullProgressBarCoversTheHalfItStartsFrom) {
    if (!DeviceOpen()) return;
    UiManager* manager = UiManager::Get();
    auto* bar =
        KyvCast<ProgressBarWnd>(manager->GetWnd(manager->CreateUiObj("ProgressBarWnd", kUiNoHandle, true)));
    ASSERT_NE(bar, nullptr);
    AddColourLayer(bar, UiRect{0, 0, 800, 450}, kRed);
    bar->SetRect(UiRect{100, 150, 800, 450});
    bar->SetBarLayer(0);
    bar->SetRange(0.0f, 100.0f);
    bar->SetPos(50.0f);
    ASSERT_TRUE(manager->GetRootWnd()->AddChild(bar, true, true));
    // One pixel in each quarter of the bar: units (300, 250), (700, 250),
    // (300, 500) and (700, 500).
    const struct Case {
        uint32_t style;
        uint32_t topLeft, topRight, bottomLeft, bottomRight;
    } cases[] = {
        {ProgressBarWnd::kStyleLeftToRight, kRed, kBlack, kRed, kBlack},
        {ProgressBarWnd::kStyleRightToLeft, kBlack, kRed, kBlack, kRed},
        {ProgressBarWnd::kStyleTopToBottom, kRed, kRed, kBlack, kBlack},
        {ProgressBarWnd::kStyleBottomToTop, kBlack, kBlack, kRed, kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        bar->SetProgressBarStyle(c.style);
        const std::vector<uint32_t> px = DrawUi();
        const auto at = [&px](uint32_t x, uint32_t y) { return px[size_t(y) * kGlSize + x] | 0xFF000000u; };
        EXPECT_EQ(at(150, 167), c.topLeft);
        EXPECT_EQ(at(350, 167), c.topRight);
        EXPECT_EQ(at(150, 333), c.bottomLeft);
        EXPECT_EQ(at(350, 333), c.bottomRight);
    }
}

TEST_F(BoxesGlTest, AToolTipStandsAtThePointer) {
    if (!DeviceOpen()) return;
    UiManager* manager = UiManager::Get();
    ASSERT_EQ(manager->CreateUiObj("TooltipWnd", kUiTooltipHandle, true), kUiTooltipHandle);
    auto* tip = KyvCast<TooltipWnd>(manager->GetWnd(kUiTooltipHandle));
    ASSERT_NE(tip, nullptr);
    AddColourLayer(tip, UiRect{0, 0, 200, 150}, kGreen);
    tip->GetLayerList(Wnd::kAppearanceNormal)->push_back(tip->CreateLayer(WndLayer::kTypeText));
    UiValue value;
    value.SetInt(1);
    ASSERT_TRUE(tip->SetProperty(TooltipWnd::kPropTextLayer, value, kUiScreenWidth, kUiScreenHeight));
    // Whatever the text measures, the tip is 200 by 150.
    value.SetPointF(200.0f, 150.0f);
    ASSERT_TRUE(tip->SetProperty(TooltipWnd::kPropMinSize, value, kUiScreenWidth, kUiScreenHeight));
    ASSERT_TRUE(tip->SetProperty(TooltipWnd::kPropMaxSize, value, kUiScreenWidth, kUiScreenHeight));
    // No cursor: the tip's top is the pointer's.
    manager->EnableCursor(false);
    manager->UpdateCursor(0.0f);
    tip->SetupForText("Help", Vec2{600.0f, 300.0f});
    ASSERT_TRUE(manager->ShowWindow(kUiTooltipHandle));
    // Units 600..800 across and 300..450 down: pixels 300..400 and 200..300.
    EXPECT_EQ(DrawAndRead(350, 250), kGreen);
    EXPECT_EQ(DrawAndRead(295, 250), kBlack);
    EXPECT_EQ(DrawAndRead(350, 195), kBlack);
    // Near the screen's corner it moves back inside: 824..1024, 618..768.
    tip->SetupForText("Help", Vec2{1000.0f, 700.0f});
    EXPECT_EQ(DrawAndRead(500, 500), kGreen);
    EXPECT_EQ(DrawAndRead(350, 250), kBlack);
    manager->EnableCursor(true);
}

} // namespace kyv::test::boxes_gl

#endif
