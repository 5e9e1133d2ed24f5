// An edit box drawn by the UI manager on the real OpenGL layer (headless,
// SDL's offscreen driver): the caret and the selection stand at their
// characters, and the selection is cut to the text area while the caret is
// not. Characters measure 10 units (the test font manager). The 512 x 512
// window shows the 1024 x 768 virtual screen: a pixel is 2 units across and
// 1.5 down.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditTestSupport.h"
#include "UiGlTestSupport.h"
#include "render/GlTestSupport.h"
#include "ui/draw/TextLayer.h"
#include "ui/draw/WndLayer.h"
#include "ui/widgets/EditWnd.h"

// The GL driver's leak suppressions are defined once for the program, in
// UiDrawerGlTest.cpp.

#ifdef KYV_SOURCE_DATA

namespace kyv::test::edit_gl {

class EditGlTest : public UiColourGlFixture {
protected:
    void SetUp() override {
        UiColourGlFixture::SetUp();
        m_oldFonts = GetFontManager();
        SetFontManager(&m_fonts);
    }
    void TearDown() override {
        SetFontManager(m_oldFonts);
        UiColourGlFixture::TearDown();
    }

    // A box at (100, 300), 400 x 60, with the text area inset 20 left and
    // right; a red selection layer and a green caret 4 wide, both as high
    // as the box. On screen, with the keyboard focus.
    EditWnd* ShowEdit(const std::string& text) {
        UiManager* manager = UiManager::Get();
        auto* edit = KyvCast<EditWnd>(manager->GetWnd(manager->CreateUiObj("EditWnd", kUiNoHandle, true)));
        EXPECT_NE(edit, nullptr);
        if (!edit) return nullptr;
        edit->SetRect(UiRect{100, 300, 400, 60});
        for (const char* colour : {"red", "", "green"}) {
            WndLayer* layer = edit->CreateLayer(*colour ? WndLayer::kTypeTexture : WndLayer::kTypeText);
            EXPECT_NE(layer, nullptr);
            if (!layer) return nullptr;
            layer->SetRect(UiRect{0, 0, 4, 60});
            if (*colour) static_cast<TextureLayer*>(layer)->SetTexture(colour);
            edit->GetLayerList(0)->push_back(layer);
        }
        edit->SetLayerIndices(1, 0, 2);
        edit->SetTextLayerEdges(20, 0, 20, 0);
        // The letters measure 14 high from y 2: reach 2 above and 44 below.
        for (const auto& [id, value] : {std::pair{EditWnd::kPropCursorSpaceTextTop, 2.0f},
                                        std::pair{EditWnd::kPropCursorSpaceTextBottom, 44.0f},
                                        std::pair{EditWnd::kPropSelSpaceTextTop, 2.0f},
                                        std::pair{EditWnd::kPropSelSpaceTextBottom, 44.0f}}) {
            UiValue size;
            size.SetFloat(value);
            EXPECT_TRUE(edit->SetProperty(id, size, 1024, 768));
        }
        edit->SetEditStyle(EditWnd::kStyleAutoScroll);
        edit->PostLoad();
        EXPECT_TRUE(edit->SetEditText(text.c_str(), 1));
        EXPECT_TRUE(manager->GetRootWnd()->AddChild(edit, true, true));
        EXPECT_TRUE(manager->SetKeyboardFocus(edit->GetHandle()));
        return edit;
    }
    // The colours of a row (y 220: screen 330) at pixel columns.
    std::vector<uint32_t> Row(const std::vector<uint32_t>& columns) {
        const std::vector<uint32_t> px = DrawUi();
        std::vector<uint32_t> out;
        for (uint32_t x : columns) out.push_back(px[size_t(220) * kGlSize + x] | 0xFF000000u);
        return out;
    }

    FixedWidthFonts m_fonts;
    FontManager* m_oldFonts = nullptr;
};

TEST_F(EditGlTest, CaretAndSelectionStandAtTheirCharacters) {
    if (!DeviceOpen()) return;
    EditWnd* edit = ShowEdit("abcdefghij");
    ASSERT_NE(edit, nullptr);
    // The caret at the end: x 120 in the box, 220 on the screen (column
    // 110). The selection of characters 2 .. 4: 140 .. 170 (columns 70 .. 85).
    edit->SetSelection(2, 5);
    EXPECT_EQ(Row({65, 72, 83, 90, 110, 115}),
              (std::vector<uint32_t>{kBlack, kRed, kRed, kBlack, kGreen, kBlack}));
    // Without a selection only the caret shows; it follows a move.
    edit->MoveCaret(3, false);
    EXPECT_EQ(Row({72, 83, 110, 75}), (std::vector<uint32_t>{kBlack, kBlack, kBlack, kGreen}));
}

TEST_F(EditGlTest, SelectionIsCutToTheTextAreaAndTheCaretIsNot) {
    if (!DeviceOpen()) return;
    // 50 characters scrolled to the end: the caret stands at the area's
    // right edge (x 380, screen 480, column 240).
    EditWnd* edit = ShowEdit(std::string(50, 'a'));
    ASSERT_NE(edit, nullptr);
    edit->SetSelection(0, -1);
    // The area covers screen 120 .. 480 (columns 60 .. 240) of the box's
    // 100 .. 500.
    EXPECT_EQ(Row({55, 62, 200, 240, 245}), (std::vector<uint32_t>{kBlack, kRed, kRed, kGreen, kBlack}));
}

} // namespace kyv::test::edit_gl

#endif
