// A slider drawn by the UI manager on the real OpenGL layer (headless,
// SDL's offscreen driver): its thumb stands where the position puts it.
// The 512 x 512 window shows the 1024 x 768 virtual screen: a pixel is 2
// units across and 1.5 down.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "UiGlTestSupport.h"
#include "render/GlTestSupport.h"
#include "ui/draw/WndLayer.h"
#include "ui/widgets/SliderWnd.h"

// The GL driver's leak suppressions are defined once for the program, in
// UiDrawerGlTest.cpp.

#ifdef KYV_SOURCE_DATA

namespace kyv::test::slider_gl {

class SliderGlTest : public UiColourGlFixture {};

TEST_F(SliderGlTest, ThumbStandsAtThePosition) {
    if (!DeviceOpen()) return;
    UiManager* manager = UiManager::Get();
    auto* slider = KyvCast<SliderWnd>(manager->GetWnd(manager->CreateUiObj("SliderWnd", kUiNoHandle, true)));
    ASSERT_NE(slider, nullptr);
    // Buttons 40 wide at the ends, empty pages, a red thumb 80 wide.
    for (const char* name : {"btnPrev", "btnNext", "pagePrev", "pageNext", "thumb"}) {
        Wnd* part = manager->GetWnd(manager->CreateUiObj("Wnd", kUiNoHandle, true));
        ASSERT_NE(part, nullptr);
        part->SetName(name);
        part->SetRect(UiRect{0, 0, StrEqual(name, "thumb") ? 80.0f : 40.0f, 60});
        ASSERT_TRUE(slider->AddChild(part, true, true));
    }
    Wnd* thumb = slider->GetChildByName("thumb");
    auto* layer = static_cast<TextureLayer*>(thumb->CreateLayer(WndLayer::kTypeTexture));
    ASSERT_NE(layer, nullptr);
    layer->SetRect(UiRect{0, 0, 80, 60});
    layer->SetTexture("red");
    thumb->GetLayerList(0)->push_back(layer);
    slider->PostLoad();
    slider->SetScrollStyle(ScrollWnd::kStyleHorizontal);
    slider->SetFixedThumbSize(80.0f);
    slider->SetRect(UiRect{100, 300, 800, 60});
    ASSERT_TRUE(manager->GetRootWnd()->AddChild(slider, true, true));
    slider->SetRange(0.0f, 100.0f);
    // At 0 the thumb covers 140..220 across; at 50, 40 + 0.5 x 640 on:
    // 460..540 on the screen.
    EXPECT_EQ(DrawAndRead(90, 220), kRed);
    EXPECT_EQ(DrawAndRead(250, 220), kBlack);
    slider->SetPos(50.0f, ScrollWnd::kReasonOther);
    EXPECT_EQ(DrawAndRead(250, 220), kRed);
    EXPECT_EQ(DrawAndRead(90, 220), kBlack);
    EXPECT_EQ(DrawAndRead(225, 220), kBlack);
    EXPECT_EQ(DrawAndRead(275, 220), kBlack);
}

} // namespace kyv::test::slider_gl

#endif
