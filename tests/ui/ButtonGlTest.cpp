// Buttons drawn by the UI manager on the real OpenGL layer (headless, SDL's
// offscreen driver): a push button shows other layers while hovered and
// pressed, and a check box shows its mark once checked. The 512 x 512
// window shows the 1024 x 768 virtual screen: a pixel is 2 units across and
// 1.5 down.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiGlTestSupport.h"
#include "render/GlTestSupport.h"
#include "ui/draw/WndLayer.h"
#include "ui/widgets/ButtonWnd.h"
#include "ui/widgets/CheckButtonWnd.h"

// The GL driver's leak suppressions are defined once for the program, in
// UiDrawerGlTest.cpp.

#ifdef KYV_SOURCE_DATA

namespace kyv::test::button_gl {

class ButtonGlTest : public UiColourGlFixture {
protected:
    // A widget of the class shown under the root over pixels 100..299.
    template <class T> T* NewShown(const char* className) {
        UiManager* manager = UiManager::Get();
        T* window = KyvCast<T>(manager->GetWnd(manager->CreateUiObj(className, kUiNoHandle, true)));
        EXPECT_NE(window, nullptr);
        if (!window) return nullptr;
        window->SetRect(UiRect{200, 150, 400, 300});
        EXPECT_TRUE(manager->GetRootWnd()->AddChild(window, true, true));
        return window;
    }
    // A texture layer of one colour put at an index of an appearance's list.
    static void PutColourLayer(Wnd* window, uint32_t colour, const UiRect& rect, int32_t appearance,
                               size_t index) {
        auto* layer = static_cast<TextureLayer*>(window->CreateLayer(WndLayer::kTypeTexture));
        ASSERT_NE(layer, nullptr);
        layer->SetRect(rect);
        layer->SetTexture(ColourName(colour));
        std::vector<WndLayer*>& list = *window->GetLayerList(appearance);
        if (list.size() <= index) list.resize(index + 1, nullptr);
        list[index] = layer;
    }
};

TEST_F(ButtonGlTest, HoveredAndPressedButtonsShowTheirOwnLayers) {
    if (!DeviceOpen()) return;
    auto* button = NewShown<ButtonWnd>("ButtonWnd");
    ASSERT_NE(button, nullptr);
    const UiRect whole{0, 0, 400, 300};
    PutColourLayer(button, kRed, whole, ButtonWnd::kNormal, 0);
    PutColourLayer(button, kGreen, whole, ButtonWnd::kOverroled, 0);
    PutColourLayer(button, kBlue, whole, ButtonWnd::kPressed, 0);
    EXPECT_EQ(DrawAndRead(200, 200), kRed);
    button->OnMouseIn(400, 300, 0);
    EXPECT_EQ(DrawAndRead(200, 200), kGreen);
    button->OnMouseLButtonDown(400, 300, 0);
    EXPECT_EQ(DrawAndRead(200, 200), kBlue);
    button->OnMouseOut(0);
    EXPECT_EQ(DrawAndRead(200, 200), kRed);
}

TEST_F(ButtonGlTest, ACheckedBoxShowsItsMark) {
    if (!DeviceOpen()) return;
    auto* box = NewShown<CheckButtonWnd>("CheckButtonWnd");
    ASSERT_NE(box, nullptr);
    // The mark (pixels 150..199) is drawn red like the box while unchecked;
    // the checked appearance borrows the box and has a blue mark.
    PutColourLayer(box, kRed, UiRect{0, 0, 400, 300}, 0, 0);
    PutColourLayer(box, kRed, UiRect{100, 75, 100, 75}, 0, 1);
    PutColourLayer(box, kBlue, UiRect{100, 75, 100, 75}, 1, 1);
    EXPECT_EQ(DrawAndRead(175, 175), kRed);
    box->SetCheck(true, -1);
    EXPECT_EQ(DrawAndRead(175, 175), kBlue);
    EXPECT_EQ(DrawAndRead(120, 120), kRed);
}

} // namespace kyv::test::button_gl

#endif
