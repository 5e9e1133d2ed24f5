// Window lists: item windows measured, placed in the box and moved by the
// scroll position, insertion order against child order, refused handles,
// the copy of a prototype list's items, and the item prototype name.
#include <gtest/gtest.h>

#include <string>

#include "WndTestSupport.h"
#include "ui/widgets/ScrollWnd.h"
#include "ui/widgets/WndList.h"

namespace kyv::wndlist_test {

class WndListTest : public test::WndFixture {
protected:
    // A vertical list 100 x 80 on screen (script table `table`), with a
    // scroll bar child 10 wide, loaded.
    WndList* NewList(const char* name, const char* table, bool withBar = true) {
        WndList* list =
            KyvCast<WndList>(Manager().GetUiObjByHandle(Manager().CreateUiObj("WndList", kUiNoHandle, true)));
        EXPECT_NE(list, nullptr);
        if (!list) return nullptr;
        list->SetName(name);
        BindTable(list, table);
        if (withBar) {
            Wnd* bar = Manager().GetWnd(Manager().CreateUiObj("ScrollWnd", kUiNoHandle, true));
            bar->SetName("scroll");
            bar->SetRect(UiRect{0, 0, 10, 10});
            EXPECT_TRUE(list->AddChild(bar, true, true));
        }
        list->SetRect(UiRect{0, 0, 100, 80});
        EXPECT_TRUE(Root()->AddChild(list, true, true));
        list->PostLoad();
        return list;
    }
    Wnd* NewItem(const char* name, float height) {
        Wnd* item = NewWnd(name);
        item->SetRect(UiRect{7, 0, 50, height});
        return item;
    }
};

TEST_F(WndListTest, ItemWindowsFollowOffsetsAndScrolling) {
    WndList* list = NewList("list", "L");
    ASSERT_NE(list, nullptr);
    Wnd* box = Manager().GetWnd(list->GetBoxHandle());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetParent(), list);
    list->SetSpaceBwItems(5.0f);
    Wnd* first = NewItem("a", 40.0f);
    Wnd* second = NewItem("b", 60.0f);
    EXPECT_EQ(list->AddWnd(first->GetHandle()), 0);
    EXPECT_EQ(list->AddWnd(second->GetHandle()), 1);
    EXPECT_EQ(first->GetParent(), box);
    EXPECT_EQ(Eval("L.w:GetItemTop(0) .. ',' .. L.w:GetItemTop(1) .. ',' .. L.w:GetItemsSummarySize()"),
              "0,45,105");
    const ScrollWnd* bar = list->GetShownScrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FLOAT_EQ(bar->GetMax(), 25.0f); // 105 in 80
    // The box covers the client area: the list less the bar.
    EXPECT_FLOAT_EQ(box->GetRect().width, 90.0f);
    EXPECT_FLOAT_EQ(box->GetRect().height, 80.0f);

    ASSERT_TRUE(Manager().GetWnd(list->GetScrollHandle())); // the adopted bar
    static_cast<ScrollWnd*>(Manager().GetWnd(list->GetScrollHandle()))->SetPos(10.0f, -1);
    const UiRect rect = second->GetRect();
    EXPECT_FLOAT_EQ(rect.top, 35.0f);
    EXPECT_FLOAT_EQ(rect.left, 7.0f);
    EXPECT_FLOAT_EQ(rect.width, 50.0f);
    EXPECT_FLOAT_EQ(rect.height, 60.0f);
    EXPECT_FLOAT_EQ(first->GetRect().top, -10.0f);
    // Both items are cut by the client area: none is the top item.
    EXPECT_EQ(Eval("L.w:GetTopItem() .. ',' .. tostring(L.w:IsItemVisible(1))"), "-1,true");

    // Item 0 by index, last among the box's children.
    Wnd* third = NewItem("c", 20.0f);
    EXPECT_EQ(Eval("L.w:InsertItem(" + std::to_string(third->GetHandle()) + ", 0)"), "0");
    EXPECT_EQ(box->GetLastChild(), third);
    EXPECT_FLOAT_EQ(third->GetRect().top, -10.0f);
    EXPECT_FLOAT_EQ(first->GetRect().top, 15.0f); // 20 + 5 - 10
    EXPECT_EQ(Eval("L.w:GetItemWnd(2):GetName()"), "b");
}

TEST_F(WndListTest, RefusedItemsAndOutOfRangeIndices) {
    WndList* list = NewList("list", "L", false);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetScrollHandle(), kUiNoHandle);
    Wnd* item = NewItem("a", 40.0f);
    struct Case {
        std::string call;
        const char* answer;
    };
    const std::string handle = std::to_string(item->GetHandle());
    const Case cases[] = {
        {"L.w:AddItem(12345)", "-1"},                                     // no live window
        {"L.w:AddItem(-1)", "-1"},                                        //
        {"L.w:AddItem(" + std::to_string(list->GetHandle()) + ")", "-1"}, // the list itself
        {"L.w:InsertItem(" + handle + ", 2)", "-1"},                      // index out of range
        {"L.w:AddItem(" + handle + ")", "0"},                             //
        {"L.w:GetItem(1)", "-1"},                                         //
        {"L.w:GetItem(-1)", "-1"},                                        //
        {"tostring(L.w:GetItemWnd(4))", "nil"},                           //
        {"L.w:GetItemData(3)", "0"},                                      //
        {"L.w:GetScrollPos()", "0"},                                      // no bar
        {"L.w:GetItemLeft(9) .. L.w:GetItemHeight(9)", "00"},             //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(Eval(c.call), c.answer);
    }
    // The list's window is released on removal only with the delete style.
    Run("L.w:RemoveItem(0)");
    EXPECT_NE(Manager().GetWnd(item->GetHandle()), nullptr);
    const int32_t itemHandle = item->GetHandle();
    Run("L.w:AddItem(" + handle + ") L.w:AddListStyle(0x20) L.w:RemoveItem(0)");
    Manager().Purge();
    EXPECT_EQ(Manager().GetWnd(itemHandle), nullptr);
}

TEST_F(WndListTest, ListFromPrototypeTakesTheCopiedItemWindows) {
    WndList* prototype = NewList("proto", "P", false);
    ASSERT_NE(prototype, nullptr);
    for (const char* name : {"first", "second"}) prototype->AddWnd(NewItem(name, 30.0f)->GetHandle());
    prototype->SetItemData(0, 7);
    UiValue text;
    text.SetString(std::string(70, 'i').c_str());
    ASSERT_TRUE(prototype->SetProperty(WndList::kPropItemPrototype, text, 1024.0f, 768.0f));
    EXPECT_EQ(std::string(prototype->GetItemPrototypeName()), std::string(59, 'i'));

    WndList* copy =
        KyvCast<WndList>(Manager().GetUiObjByHandle(Manager().CreateUiObj("WndList", kUiNoHandle, true)));
    ASSERT_NE(copy, nullptr);
    copy->SetName("copy");
    BindTable(copy, "C");
    ASSERT_TRUE(copy->InitFromPrototype(prototype));
    ASSERT_EQ(copy->GetNumItems(), 2);
    Wnd* box = Manager().GetWnd(copy->GetBoxHandle());
    ASSERT_NE(box, nullptr);
    EXPECT_NE(box, Manager().GetWnd(prototype->GetBoxHandle()));
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Wnd* item = copy->GetItemWnd(i);
        ASSERT_NE(item, nullptr);
        EXPECT_STREQ(item->GetName(), prototype->GetItemWnd(i)->GetName());
        EXPECT_NE(item, prototype->GetItemWnd(i));
        EXPECT_EQ(item->GetParent(), box);
        EXPECT_EQ(copy->GetItemData(i), 0);
    }
    EXPECT_EQ(Eval("C.w:GetItemPrototypeName()"), std::string(59, 'i'));
    // Only this class or one of its bases can be copied.
    Wnd* bar = Manager().GetWnd(Manager().CreateUiObj("ScrollWnd", kUiNoHandle, true));
    EXPECT_FALSE(copy->InitFromPrototype(bar));
    EXPECT_FALSE(copy->InitFromPrototype(nullptr));
}

} // namespace kyv::wndlist_test
