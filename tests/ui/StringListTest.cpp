// String lists: the item styles per state and their setters' state rules,
// text items and their look-up, background texture references through
// reloads and destruction, the selection backgrounds' order, the items
// layer's style at post-load, and copies from a prototype.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "WndTestSupport.h"
#include "text/FontManager.h"
#include "text/TextLayout.h"
#include "ui/UiEvents.h"
#include "ui/UiResourceManager.h"
#include "ui/draw/TextLayer.h"
#include "ui/draw/WndLayer.h"
#include "ui/res/UiResourceKinds.h"
#include "ui/widgets/StringList.h"

namespace kyv::stringlist_test {

// Notes the backgrounds it is asked to draw as "index:state".
class BackgroundLog : public StringList {
public:
    void DrawItemBackground(const UiRect&, int32_t index, int32_t state) override {
        m_log += (m_log.empty() ? "" : " ") + std::to_string(index) + ":" + std::to_string(state);
    }
    std::string m_log;
};

// Items 20 high whatever the font.
class RowList : public StringList {
public:
    float MeasureItem(int32_t) override { return 20.0f; }
};

// Fonts 1 and 2: symbols 20 and 30 high, characters 10 and 15 wide.
class TwoFonts final : public FontManager {
public:
    float GetFontSymbolHeight(int32_t handle) const override {
        return handle == 1 ? 20.0f : handle == 2 ? 30.0f : 0.0f;
    }
    void MeasureText(TextRect& out, const char* text, int32_t handle, float x, float y, float, float height,
                     int32_t, float, float, float, float, int32_t, int32_t, int32_t) override {
        const float width = handle == 1 ? 10.0f : handle == 2 ? 15.0f : 0.0f;
        out = TextRect{x, y, width * float(std::strlen(text)), height};
    }
};

class StringListTest : public test::WndFixture {
protected:
    // A string list made by the factory, bound to the script table `table`.
    StringList* NewList(const char* table = "L") {
        auto* list = KyvCast<StringList>(
            Manager().GetUiObjByHandle(Manager().CreateUiObj("StringList", kUiNoHandle, true)));
        EXPECT_NE(list, nullptr);
        if (!list) return nullptr;
        list->SetName(table);
        list->SetRect(UiRect{0, 0, 200, 100});
        BindTable(list, table);
        return list;
    }
    // A TEXTURE resource without a device texture.
    int32_t AddTexture(const char* name) {
        auto* resource = new UiResourceTexture();
        resource->SetName(name);
        resource->SetResourceType(int32_t(kUiResTexture));
        int32_t handle = kUiNoResource;
        EXPECT_TRUE(Manager().GetResources()->RegisterResource(resource, -1, &handle));
        return handle;
    }
    int32_t Refs(int32_t handle) { return Manager().GetResources()->GetResource(handle)->GetRefCount(); }
    void Reload(int32_t eventId) {
        UiEvent event;
        event.id = eventId;
        event.value1.SetInt(int32_t(kUiResTexture));
        m_list->OnUiEvent(event);
    }

    StringList* m_list = nullptr;
};

TEST_F(StringListTest, StyleSettersActOnOneStateOrAllAndGettersAnswerInRangeOnly) {
    m_list = NewList();
    ASSERT_NE(m_list, nullptr);
    struct Case {
        const char* script;
        const char* expression;
        const char* value;
    };
    const Case cases[] = {
        // Values at construction.
        {"", "L.w:GetItemsTextFormatFlags(0)", "161"},
        {"", "L.w:GetItemsTextColor(3)", "-1"},
        {"", "L.w:GetItemsFont(0)", "-1"},
        {"", "L.w:GetItemsBgTextureName(2)", ""},
        // State 4 sets all four; a getter of state 4 answers as out of range.
        {"L.w:SetItemsTextColor(0x112233, 4)", "L.w:GetItemsTextColor(2)", "1122867"},
        {"", "L.w:GetItemsTextColor(4)", "-1"},
        {"L.w:SetItemsTextFormatFlags(5, 4)", "L.w:GetItemsTextFormatFlags(4)", "0"},
        {"", "L.w:GetItemsTextFormatFlags(3)", "5"},
        {"L.w:SetItemsBgColor(7, 1)", "L.w:GetItemsBgColor(1)", "7"},
        {"", "L.w:GetItemsBgColor(0)", "-1"},
        // Above 4, and negative states, change nothing.
        {"L.w:SetItemsBgColor(9, 5) L.w:SetItemsBgColor(9, -1)", "L.w:GetItemsBgColor(1)", "7"},
        {"", "L.w:GetItemsBgColor(-1)", "-1"},
        {"", "tostring((L.w:GetItemsBgTextureName(-1)))", "nil"},
        {"L.w:SetItemsFont(3, 4)", "L.w:GetItemsFont(1)", "3"},
        {"", "L.w:GetItemsFont(4)", "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.script) + " / " + c.expression);
        if (c.script[0]) Run(c.script);
        EXPECT_EQ(Eval(c.expression), c.value);
    }
}

TEST_F(StringListTest, TextItemsAreFoundByTheirExactText) {
    m_list = NewList();
    ASSERT_NE(m_list, nullptr);
    Run("L.w:AddItem('Alpha') L.w:AddItem('Al') L.w:AddItem('') L.w:AddItem('Alpha')");
    struct Case {
        const char* expression;
        const char* value;
    };
    const Case cases[] = {
        {"L.w:GetNumItems()", "4"},
        {"L.w:FindItemId('Alpha')", "0"}, // the lower of two equal texts
        {"L.w:FindItemId('Alp')", "-1"},  // a prefix is no match
        {"L.w:FindItemId('alpha')", "-1"},
        {"L.w:FindItemId('')", "2"},
        {"L.w:GetItemString(1)", "Al"},
        {"tostring((L.w:GetItemString(4)))", "nil"},
        {"tostring((L.w:GetItemString(-1)))", "nil"},
        {"L.w:InsertItem('x', 9)", "-1"},
        {"L.w:InsertItem('first', 0)", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(Eval(c.expression), c.value);
    }
    Run("L.w:SetItem(2, 'Beta')");
    EXPECT_STREQ(m_list->GetItemText(2), "Beta");
    // A null text is refused, and leaves an item alone.
    EXPECT_EQ(m_list->InsertItemText(nullptr, 0), -1);
    m_list->SetItemText(1, nullptr);
    EXPECT_STREQ(m_list->GetItemText(1), "Alpha");
    EXPECT_EQ(m_list->GetNumItems(), 5);
}

TEST_F(StringListTest, BackgroundTexturesHoldOneReferencePerStyleThroughReloads) {
    const int32_t texture = AddTexture("sel");
    const int32_t base = Refs(texture);
    m_list = NewList();
    ASSERT_NE(m_list, nullptr);
    Run("L.w:SetItemsBgTexture('sel', 4)");
    EXPECT_EQ(Refs(texture), base + 4);
    EXPECT_EQ(m_list->GetItemStyle(3)->bgTexture, texture);
    // Setting the same texture again keeps one reference per style.
    Run("L.w:SetItemsBgTexture('sel', 1)");
    EXPECT_EQ(Refs(texture), base + 4);

    // Before a texture reload the references go, after it they come back by
    // name; a reload of other kinds leaves them.
    Reload(kUiEvBeforeReloadResource);
    EXPECT_EQ(Refs(texture), base);
    EXPECT_EQ(m_list->GetItemStyle(0)->bgTexture, -1);
    Reload(kUiEvAfterReloadResource);
    EXPECT_EQ(Refs(texture), base + 4);
    EXPECT_EQ(m_list->GetItemStyle(0)->bgTexture, texture);

    // A name of no texture is kept; the handle is -1 and the old reference goes.
    Run("L.w:SetItemsBgTexture('later', 0)");
    EXPECT_EQ(Refs(texture), base + 3);
    EXPECT_EQ(Eval("L.w:GetItemsBgTextureName(0)"), "later");
    EXPECT_EQ(m_list->GetItemStyle(0)->bgTexture, -1);
    const int32_t later = AddTexture("later");
    Reload(kUiEvAfterReloadResource);
    EXPECT_EQ(m_list->GetItemStyle(0)->bgTexture, later);

    // A name longer than the field is cut to its 59 characters.
    const std::string longName(200, 'n');
    Run("L.w:SetItemsBgTexture('" + longName + "', 2)");
    EXPECT_EQ(Eval("L.w:GetItemsBgTextureName(2)"), longName.substr(0, 59));
    EXPECT_EQ(Refs(texture), base + 2);

    Manager().RemoveUiObj(m_list->GetHandle());
    m_list = nullptr;
    Manager().Purge();
    EXPECT_EQ(Refs(texture), base);
}

TEST_F(StringListTest, SelectionBackgroundsLieOverHoverAndMergeForOneItem) {
    struct Case {
        int32_t selected;
        int32_t hovered;
        const char* drawn;
    };
    const Case cases[] = {
        {-1, -1, ""}, {1, -1, "1:1"}, {-1, 2, "2:2"}, {1, 2, "2:2 1:1"}, {2, 2, "2:3"},
    };
    auto* list = new BackgroundLog();
    ASSERT_NE(Manager().GetObjTable()->AllocSlot(list), kUiNoHandle);
    list->Init();
    for (int i = 0; i < 3; ++i) list->InsertItemText("row", i);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.selected << " " << c.hovered);
        list->SelectItem(c.selected, 0);
        list->SetOverroledItem(c.hovered);
        list->m_log.clear();
        list->DrawSelection(UiRect{0, 0, 1024, 768});
        EXPECT_EQ(list->m_log, c.drawn);
        EXPECT_EQ(list->GetItemState(c.selected), c.selected == -1 ? 0 : c.selected == c.hovered ? 3 : 1);
    }
    Manager().RemoveUiObj(list->GetHandle());
}

TEST_F(StringListTest, PostLoadTakesTheItemsLayersStyleAndTheScrollSteps) {
    m_list = NewList();
    ASSERT_NE(m_list, nullptr);
    auto* text = static_cast<TextLayer*>(m_list->CreateLayer(WndLayer::kTypeText));
    ASSERT_NE(text, nullptr);
    m_list->GetLayerList(0)->push_back(text);
    ASSERT_TRUE(m_list->SetColor(0xFF123456u, 0, 0));
    ASSERT_TRUE(m_list->SetTextFormatFlags(0x5, 0, 0));
    UiValue value;
    value.SetInt(0);
    ASSERT_TRUE(m_list->SetProperty(StringList::kPropItemsLayer, value, kUiScreenWidth, kUiScreenHeight));
    value.SetFloat(4.0f);
    ASSERT_TRUE(m_list->SetProperty(43, value, kUiScreenWidth, kUiScreenHeight)); // spaceBwItems
    m_list->PostLoad();
    for (int32_t state = 0; state < StringList::kNumItemStates; ++state) {
        SCOPED_TRACE(state);
        EXPECT_EQ(m_list->GetItemStyle(state)->textColor, 0xFF123456u);
        EXPECT_EQ(m_list->GetItemStyle(state)->textFormatFlags, 0x5u);
    }
    // No font yet when the steps are taken: the item spacing alone.
    EXPECT_EQ(Eval("L.w:GetScrollStep()"), "4");
    EXPECT_EQ(Eval("L.w:GetScrollWheelStep()"), "4");
    ASSERT_TRUE(m_list->GetProperty(StringList::kPropItemsLayer, value));
    EXPECT_EQ(value.ToInt(), 0);
    ASSERT_TRUE(m_list->GetProperty(StringList::kPropSelectionLayer, value));
    EXPECT_EQ(value.ToInt(), -1);
    EXPECT_EQ(m_list->GetPropertyIdByName("selectionLayer"), StringList::kPropSelectionLayer);
}

TEST_F(StringListTest, APrototypeGivesItsStylesAndItemTextsButNotTheirData) {
    const int32_t texture = AddTexture("sel");
    StringList* prototype = NewList("P");
    m_list = NewList();
    ASSERT_NE(prototype, nullptr);
    ASSERT_NE(m_list, nullptr);
    Run("P.w:AddItem('a') P.w:AddItem('b') P.w:SetItemData(1, 9) "
        "P.w:SetItemsTextColor(0x55, 1) P.w:SetItemsBgTexture('sel', 3)");
    const int32_t before = Refs(texture);
    ASSERT_TRUE(m_list->InitFromPrototype(prototype));
    EXPECT_EQ(Eval("L.w:GetNumItems()"), "2");
    EXPECT_EQ(Eval("L.w:GetItemString(1)"), "b");
    EXPECT_EQ(Eval("L.w:GetItemData(1)"), "0");
    EXPECT_EQ(Eval("L.w:GetItemsTextColor(1)"), "85");
    EXPECT_EQ(Eval("L.w:GetItemsBgTextureName(3)"), "sel");
    EXPECT_EQ(Refs(texture), before + 1);
    // A window of an unrelated class is no prototype.
    const int32_t button = Manager().CreateUiObj("ButtonWnd", kUiNoHandle, true);
    EXPECT_FALSE(m_list->InitFromPrototype(Manager().GetWnd(button)));
    EXPECT_FALSE(m_list->InitFromPrototype(nullptr));
}

TEST_F(StringListTest, ItemsAreDrawnWhereTheyShowInTheClippedClientArea) {
    auto* list = new RowList();
    ASSERT_NE(Manager().GetObjTable()->AllocSlot(list), kUiNoHandle);
    list->Init();
    BindTable(list, "R");
    Wnd* parent = NewWnd("parent");
    parent->SetRect(UiRect{100, 200, 400, 400});
    ASSERT_TRUE(parent->AddChild(list, true, true));
    list->SetRect(UiRect{10, 20, 200, 50});
    for (int i = 0; i < 5; ++i) list->InsertItemText("row", i);
    Run("function R:F_DrawItem(i, x, y, w, h, px, py, pw, ph) "
        "self.log = self.log .. i .. ':' .. y .. ',' .. h .. ',' .. py .. ',' .. ph .. ';' end");
    // The client area is (110, 220, 200 x 50) on screen; rows are 20 high.
    // A row touching the clip is drawn with no height; with a spacing of -30
    // the rows run backwards.
    struct Case {
        float spacing;
        float clipTop;
        float clipHeight;
        const char* log;
    };
    const Case cases[] = {
        {0, 220, 40, "0:220,20,220,20;1:240,20,240,20;2:260,20,260,0;"},
        {0, 250, 20, "1:240,20,250,10;2:260,20,260,10;"},
        {2, 290, 60, "3:286,20,290,16;4:308,20,308,20;"},
        {-30, 220, 40, "0:220,20,220,20;1:210,20,220,10;2:200,20,220,0;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.spacing << " " << c.clipTop);
        Run("R.log = '' R.w:SetSpaceBetweenItems(" + std::to_string(c.spacing) + ")");
        list->DrawItems(UiRect{110, 220, 200, 50}, UiRect{110, c.clipTop, 200, c.clipHeight});
        EXPECT_EQ(Eval("R.log"), c.log);
    }
    Manager().RemoveUiObj(list->GetHandle());
}

TEST_F(StringListTest, ItemsAreMeasuredInTheFontOfTheirStateThen) {
    TwoFonts fonts;
    SetFontManager(&fonts);
    struct Unset {
        ~Unset() { SetFontManager(nullptr); }
    } unset;
    m_list = NewList();
    ASSERT_NE(m_list, nullptr);
    Run("L.w:SetListStyle(2) L.w:SetItemsFont(1, 4) L.w:SetItemsFont(2, 1)");
    Run("L.w:AddItem('abcd') L.w:AddItem('abcd') L.w:SelectItem(1, 0)");
    EXPECT_EQ(Eval("L.w:GetItemWidth(1)"), "40"); // measured before the selection
    Run("L.w:SetItem(1, 'abcdef')");
    EXPECT_EQ(Eval("L.w:GetItemWidth(1)"), "90"); // in the selected state's font
    Run("L.w:SetListStyle(1) L.w:RecalcLayot()");
    EXPECT_EQ(Eval("L.w:GetItemHeight(0)"), "20");
    EXPECT_EQ(Eval("L.w:GetItemHeight(1)"), "30");

    // A copy of a list whose font is set takes its steps from the symbol
    // height at post-load: 20 + the item spacing 4.
    StringList* copy = NewList("C");
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->InitFromPrototype(m_list));
    Run("C.w:SetSpaceBetweenItems(4)");
    copy->PostLoad();
    EXPECT_EQ(Eval("C.w:GetScrollStep()"), "24");
    EXPECT_EQ(Eval("C.w:GetScrollWheelStep()"), "24");
}

} // namespace kyv::stringlist_test
