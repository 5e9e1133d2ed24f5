// Window trees drawn by the UI manager on the real OpenGL layer (headless,
// SDL's offscreen driver) with the source "misc\UI" pattern: a parent cuts
// its child, overlay layers cover the children, and the grayed appearance
// borrows the normal layers. The 512 x 512 window shows the 1024 x 768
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

namespace kyv::test::wnddraw_gl {

class WndDrawGlTest : public UiColourGlFixture {
protected:
    // A window shown under the root (or under parent).
    Wnd* NewWnd(const UiRect& rect, Wnd* parent = nullptr) {
        UiManager* manager = UiManager::Get();
        Wnd* window = manager->GetWnd(manager->CreateUiObj("Wnd", kUiNoHandle, true));
        EXPECT_NE(window, nullptr);
        if (!window) return nullptr;
        window->SetRect(rect);
        EXPECT_TRUE((parent ? parent : manager->GetRootWnd())->AddChild(window, true, true));
        return window;
    }
    // A texture layer of one colour appended to an appearance's list.
    static void AddColourLayer(Wnd* window, uint32_t colour, const UiRect& rect, int32_t appearance = 0) {
        auto* layer = static_cast<TextureLayer*>(window->CreateLayer(WndLayer::kTypeTexture));
        ASSERT_NE(layer, nullptr);
        layer->SetRect(rect);
        layer->SetTexture(ColourName(colour));
        window->GetLayerList(appearance)->push_back(layer);
    }
    struct Probe {
        uint32_t x, y, colour;
    };
    static void ExpectPixels(const std::vector<uint32_t>& px, std::initializer_list<Probe> probes) {
        for (const Probe& p : probes) {
            SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
            EXPECT_EQ(px[size_t(p.y) * kGlSize + p.x] | 0xFF000000u, p.colour)
                << std::hex << px[size_t(p.y) * kGlSize + p.x];
        }
    }
};

TEST_F(WndDrawGlTest, AParentCutsItsChildToItsOwnRectangle) {
    if (!DeviceOpen()) return;
    // The parent covers pixels 100..299 both ways; the child starts in its
    // middle and reaches past its right and bottom edges.
    Wnd* parent = NewWnd(UiRect{200, 150, 400, 300});
    AddColourLayer(parent, kRed, UiRect{0, 0, 400, 300});
    Wnd* child = NewWnd(UiRect{200, 150, 400, 300}, parent);
    AddColourLayer(child, kGreen, UiRect{0, 0, 400, 300});
    ExpectPixels(DrawUi(), {
                               {120, 120, kRed},   // the parent alone
                               {250, 250, kGreen}, // the child inside the parent
                               {295, 295, kGreen},
                               {320, 250, kBlack}, // the child right of the parent
                               {250, 320, kBlack}, // the child below the parent
                               {350, 350, kBlack},
                           });
}

TEST_F(WndDrawGlTest, OverlayLayersCoverTheChildren) {
    if (!DeviceOpen()) return;
    const struct {
        int32_t firstOverlay;
        uint32_t corner; // the small square's pixels
    } cases[] = {{1, kBlue}, {-1, kGreen}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstOverlay);
        // A red background and a blue square (pixels 100..149) under a green
        // child that covers the whole parent.
        Wnd* parent = NewWnd(UiRect{200, 150, 400, 300});
        AddColourLayer(parent, kRed, UiRect{0, 0, 400, 300});
        AddColourLayer(parent, kBlue, UiRect{0, 0, 100, 75});
        parent->SetFirstOverlayLayer(c.firstOverlay);
        AddColourLayer(NewWnd(UiRect{0, 0, 400, 300}, parent), kGreen, UiRect{0, 0, 400, 300});
        ExpectPixels(DrawUi(), {{120, 120, c.corner}, {250, 250, kGreen}, {320, 320, kBlack}});
        UiManager::Get()->RemoveUiObj(parent->GetHandle());
    }
}

TEST_F(WndDrawGlTest, TheGrayedAppearanceShowsTheNormalLayersItLacks) {
    if (!DeviceOpen()) return;
    Wnd* window = NewWnd(UiRect{200, 150, 400, 300});
    window->SetStyle(Wnd::kStyleThreeAppearances | Wnd::kStyleGrayed);
    ASSERT_EQ(window->GetAppearance(), Wnd::kAppearanceGrayed);
    AddColourLayer(window, kGreen, UiRect{0, 0, 400, 300});
    // The focused appearance's own layer is not the grayed one's fallback.
    AddColourLayer(window, kRed, UiRect{0, 0, 400, 300}, Wnd::kAppearanceFocused);
    ExpectPixels(DrawUi(), {{150, 150, kGreen}, {295, 295, kGreen}, {320, 150, kBlack}});
}

} // namespace kyv::test::wnddraw_gl

#endif
