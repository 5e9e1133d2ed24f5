// A string list drawn by the UI manager on the real OpenGL layer (headless,
// SDL's offscreen driver): the selected row's background shows in the
// selection layer's place, the layer's own content does not. The 512 x 512
// window shows the 1024 x 768 virtual screen: a pixel is 2 units across and
// 1.5 down.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "UiGlTestSupport.h"
#include "render/GlTestSupport.h"
#include "ui/draw/WndLayer.h"
#include "ui/widgets/StringList.h"

// The GL driver's leak suppressions are defined once for the program, in
// UiDrawerGlTest.cpp.

#ifdef KYV_SOURCE_DATA

namespace kyv::test::stringlist_gl {

// Rows 100 units high whatever the font.
class RowList : public StringList {
public:
    float MeasureItem(int32_t) override { return 100.0f; }
};

class StringListGlTest : public UiColourGlFixture {};

TEST_F(StringListGlTest, TheSelectedRowShowsItsBackgroundInTheSelectionLayer) {
    if (!DeviceOpen()) return;
    UiManager* manager = UiManager::Get();
    auto* list = new RowList();
    ASSERT_NE(manager->GetObjTable()->AllocSlot(list), kUiNoHandle);
    list->Init();
    list->SetRect(UiRect{200, 150, 400, 300});
    ASSERT_TRUE(manager->GetRootWnd()->AddChild(list, true, true));
    // Layer 0, a red texture over the whole list, is the selection layer:
    // the list draws the backgrounds there instead of the red.
    auto* layer = static_cast<TextureLayer*>(list->CreateLayer(WndLayer::kTypeTexture));
    ASSERT_NE(layer, nullptr);
    layer->SetRect(UiRect{0, 0, 400, 300});
    layer->SetTexture("red");
    list->GetLayerList(0)->push_back(layer);
    list->SetSelectionLayer(0);
    list->SetItemsBgTextureForState("green", StringList::kItemStateSelected);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(list->InsertItemText("row", i), i);
    list->RecalcLayot();

    // Rows at virtual y 150, 250 and 350: pixels 100, 166 and 233 down.
    EXPECT_EQ(DrawAndRead(200, 200), kBlack);
    list->SelectItem(1, 0);
    EXPECT_EQ(DrawAndRead(200, 200), kGreen);
    EXPECT_EQ(DrawAndRead(200, 130), kBlack);
    EXPECT_EQ(DrawAndRead(200, 270), kBlack);
}

} // namespace kyv::test::stringlist_gl

#endif
