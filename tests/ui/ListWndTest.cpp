// The list base, driven through a window list of 40 high item windows:
// style words and names, keys, wheel and pad, selection repair after
// removals, the script's own selection reaction, the scroll bar shown only
// while there is something to scroll, and the length cut of the scroll
// prototype name.
#include <gtest/gtest.h>

#include <string>

#include "WndTestSupport.h"
#include "ui/widgets/ScrollWnd.h"
#include "ui/widgets/WndList.h"

namespace kyv::listwnd_test {

// Builds a small window list with a scroll bar and a listener window, drives it by direct calls or
// through its script table, and compares what it does with expected states and event texts. Every
// test starts with NewList, which also makes the listener and its script functions. A listener
// appends the events it hears to E.log, and Events() runs the queue, returns that log and empties
// it. The tables of cases mostly run on one list without a reset, so a row starts from the state
// the row before it left, and rows cannot be reordered freely.
class ListWndTest : public test::WndFixture {
protected:
    // A vertical list 100 x 80 on screen (script table L) with a scroll bar
    // child 10 wide, loaded, holding `count` item windows 40 high; a
    // listener window (script table E) logs the list's events.
    WndList* NewList(int32_t count, uint32_t style = ListWnd::kStyleVertical) {
        WndList* list =
            KyvCast<WndList>(Manager().GetUiObjByHandle(Manager().CreateUiObj("WndList", kUiNoHandle, true)));
        EXPECT_NE(list, nullptr);
        if (!list) return nullptr;
        list->SetName("list");
        BindTable(list, "L");
        ScrollWnd* bar = KyvCast<ScrollWnd>(
            Manager().GetUiObjByHandle(Manager().CreateUiObj("ScrollWnd", kUiNoHandle, true)));
        EXPECT_NE(bar, nullptr);
        bar->SetName("scroll");
        // The list keeps this width of 10 but sets the height itself: once laid out, the bar is as
        // high as the 80 high list.
        bar->SetRect(UiRect{0, 0, 10, 10});
        EXPECT_TRUE(list->AddChild(bar, true, true));
        list->SetListStyle(style);
        list->SetRect(UiRect{0, 0, 100, 80});
        EXPECT_TRUE(Root()->AddChild(list, true, true));
        list->PostLoad();
        // One wheel unit scrolls by 5, so a delta of -2 moves the list 10 down.
        list->SetScrollWheelStep(5.0f);
        for (int32_t i = 0; i < count; ++i) AddItemWnd(list, 40.0f);
        Wnd* listener = m_listener = NewWnd("e", "E");
        // An entry is a letter, the reason, then the new and the old item: "S0:1,0;" is a
        // selection with reason 0 going from item 0 to item 1. An activation has one item, as in
        // "A0:0;". In these tests keys give reason 0, the mouse 1, the wheel 2 and the list's own
        // repairs -1; scripts pass a number of their own.
        Run("E.log = '' "
            "function E:F_OnEventListItemSelected(s, r, n, o) self.log = self.log .. 'S' .. r .. ':' .. n .. "
            "',' .. o .. ';' end "
            "function E:F_OnEventListItemActivated(s, r, i) self.log = self.log .. 'A' .. r .. ':' .. i .. "
            "';' end");
        EXPECT_TRUE(Manager().SubscribeUiObjOnEvent(listener->GetHandle(), kUiEvListItemSelected));
        EXPECT_TRUE(Manager().SubscribeUiObjOnEvent(listener->GetHandle(), kUiEvListItemActivated));
        return list;
    }
    // Returns the index the list gave the item. The running number keeps the window names distinct
    // within a test, also after items were removed.
    int32_t AddItemWnd(WndList* list, float height) {
        Wnd* item = NewWnd(("item" + std::to_string(m_made++)).c_str());
        item->SetRect(UiRect{0, 0, 50, height});
        return list->AddWnd(item->GetHandle());
    }
    // The events of the next frame.
    std::string Events() {
        // Two rounds, so that events queued by the first round's update are dispatched by the
        // second.
        for (int i = 0; i < 2; ++i) {
            Manager().DispatchQueuedEvents();
            Manager().UpdateInternal(0.0f, 0.0f);
        }
        const std::string log = Eval("E.log");
        // Emptied so that the next call returns new events only; some tests call Events() just for
        // this.
        Run("E.log = ''");
        return log;
    }

    int m_made = 0;
    Wnd* m_listener = nullptr;
};

TEST_F(ListWndTest, StyleWordsKeepOneAxisAndReadAsNames) {
    WndList* list = NewList(0);
    ASSERT_NE(list, nullptr);
    struct Case {
        const char* call;
        const char* style;
    };
    // Bits 1 and 2 are the two axes, and exactly one stays set. With neither or both given,
    // vertical (1) wins, so 0 and 3 read back as 1, and removing 1 puts it straight back. Other
    // bits are left alone: 0x82 is 130, and removing its 2 gives 0x81, which is 129.
    const Case cases[] = {
        {"L.w:SetListStyle(0)", "1"},      {"L.w:SetListStyle(3)", "1"},    {"L.w:SetListStyle(2)", "2"},
        {"L.w:SetListStyle(1)", "1"},      {"L.w:RemoveListStyle(1)", "1"}, {"L.w:SetListStyle(0x82)", "130"},
        {"L.w:RemoveListStyle(2)", "129"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        Run(c.call);
        EXPECT_EQ(Eval("L.w:GetListStyle()"), c.style);
    }
    UiValue text;
    // A tab separates names as well as a space does. The last two words match no style and are
    // skipped without failing the call, which leaves 0x2 and 0x40.
    text.SetString("LS_HORIZONTAL\tLS_SELECT_BY_MOUSE_MOVE ls_sorted other");
    ASSERT_TRUE(list->SetProperty(ListWnd::kPropListStyle, text, 1024.0f, 768.0f));
    EXPECT_EQ(list->GetListStyle(), 0x42u);
    UiValue back;
    ASSERT_TRUE(list->GetProperty(ListWnd::kPropListStyle, back));
    EXPECT_STREQ(back.ToString(), "LS_HORIZONTAL LS_SELECT_BY_MOUSE_MOVE");
    // A bit without a name adds nothing to the text.
    EXPECT_EQ(ListWnd::ListStyleToNames(0x100), "");
}

TEST_F(ListWndTest, KeysAndPadMoveAndActivateTheSelection) {
    WndList* list = NewList(3); // items 0..40, 40..80, 80..120 in 80: range 40
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->GetShownScrollBar(), nullptr);
    struct Case {
        int32_t key;
        bool pad;
        int32_t selected;
        float scroll;
        const char* events;
    };
    // The view is 80 high, so item 2, ending at 120, needs a scroll position of 40. Going back to
    // item 1 (40..80) changes nothing, because the view then shows 40..120; item 0 brings the
    // position back to 0.
    const Case cases[] = {
        {40, false, 0, 0.0f, "S0:0,-1;"}, // no selection: item 0, already visible
        {40, false, 1, 0.0f, "S0:1,0;"},
        {40, false, 2, 40.0f, "S0:2,1;"}, // its bottom meets the client area's
        {40, false, 2, 40.0f, ""},        // no wrap
        {39, false, 2, 40.0f, ""},        // not this axis
        {37, false, 2, 40.0f, ""},
        {38, false, 1, 40.0f, "S0:1,2;"}, // fully visible: no scrolling
        {38, false, 0, 0.0f, "S0:0,1;"},  // its top aligned
        {38, false, 0, 0.0f, ""},
        {13, false, 0, 0.0f, "A0:0;"}, // activation keeps the selection
        {32, false, 0, 0.0f, "A0:0;"},
        {276, true, 0, 0.0f, ""}, // the pad does not drive a list
        {40, true, 0, 0.0f, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + (c.pad ? " pad" : ""));
        // Both handlers return false whether or not the key did something, so the result does not
        // tell if it was used.
        if (c.pad)
            EXPECT_FALSE(list->OnJoystickKeyDown(c.key, list->GetHandle(), 0));
        else
            EXPECT_FALSE(list->OnKeyboardKeyDown(c.key, 0));
        // Selection and scroll position change within the call itself; only the events wait for
        // the queue.
        EXPECT_EQ(list->GetSelectedItem(), c.selected);
        EXPECT_FLOAT_EQ(list->GetScrollPos(), c.scroll);
        EXPECT_EQ(Events(), c.events);
    }
}

TEST_F(ListWndTest, MouseHoversSelectsAndActivates) {
    WndList* list = NewList(3);
    ASSERT_NE(list, nullptr);
    Run("function E:F_OnEventListItemOverroled(s, r, n, o) self.log = self.log .. 'O' .. r .. ':' .. n .. "
        "',' .. o .. ';' end");
    ASSERT_TRUE(Manager().SubscribeUiObjOnEvent(m_listener->GetHandle(), kUiEvListItemOverroled));
    Events(); // the pointer rests at (0, 0), over item 0
    // The first row expects 0 as its old item, so this start state matters.
    ASSERT_EQ(list->GetOverroledItem(), 0);
    const int32_t own = list->GetHandle();
    enum Kind { kMove, kPress, kDouble, kOut, kStyle };
    struct Case {
        Kind kind;
        float x;
        float y;
        int32_t arg; // handle for kOut, list style for kStyle
        const char* events;
    };
    // Item 1 covers y 40..80 and item 2 y 80..120, and item 2 is hit at 90 although the list is
    // only 80 high. A press selects and a double click activates without selecting. Leaving counts
    // only with the list's own handle. Style 0xC1 is vertical with 0x40, by which a move also
    // selects, and 0x80, by which a press also activates.
    const Case cases[] = {
        {kMove, 10, 50, 0, "O1:1,0;"},
        {kMove, 20, 60, 0, ""},
        {kPress, 10, 10, 0, "S1:0,-1;"},
        {kDouble, 10, 90, 0, "A1:2;"},
        {kMove, 95, 50, 0, "O1:-1,1;"}, // beside the items, over the bar
        {kMove, 10, 50, 0, "O1:1,-1;"},
        {kOut, 0, 0, 12345, ""},
        {kOut, 0, 0, own, "O1:-1,1;"},
        {kStyle, 0, 0, 0xC1, ""},
        {kMove, 10, 50, 0, "O1:1,-1;S1:1,0;"},
        {kPress, 10, 90, 0, "S1:2,1;A1:2;"},
        {kPress, 10, 130, 0, ""}, // no item there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.kind)) + " " + std::to_string(c.x) + "," + std::to_string(c.y));
        switch (c.kind) {
        case kMove:
            EXPECT_FALSE(list->OnMouseMove(c.x, c.y, 0.0f, 0.0f, own));
            break;
        case kPress:
            EXPECT_FALSE(list->OnMouseLButtonDown(c.x, c.y, own));
            break;
        case kDouble:
            EXPECT_FALSE(list->OnMouseLButtonDblClick(c.x, c.y, own));
            break;
        case kOut:
            EXPECT_FALSE(list->OnMouseOut(c.arg));
            break;
        case kStyle:
            list->SetListStyle(uint32_t(c.arg));
            break;
        }
        EXPECT_EQ(Events(), c.events);
    }
}

TEST_F(ListWndTest, WheelScrollsOrMovesTheSelection) {
    WndList* list = NewList(3);
    ASSERT_NE(list, nullptr);
    struct Case {
        int32_t delta;
        float scroll;
        int32_t selected;
    };
    // Scrolling: a positive delta goes toward the start, by 5 per unit.
    const Case scrolls[] = {{-2, 10.0f, -1}, {-20, 40.0f, -1}, {1, 35.0f, -1}, {0, 35.0f, -1}};
    // From 0, -2 goes to 10, -20 would reach 110 but stops at the end of the range, 40, and 1
    // comes back to 35.
    for (const Case& c : scrolls) {
        SCOPED_TRACE(c.delta);
        EXPECT_FALSE(list->OnMouseWheel(c.delta, 0.0f, 0.0f, list->GetHandle()));
        EXPECT_FLOAT_EQ(list->GetScrollPos(), c.scroll);
        EXPECT_EQ(list->GetSelectedItem(), c.selected);
    }
    list->SetListStyle(list->GetListStyle() | ListWnd::kStyleSelectionByWheel);
    // With nothing selected, -1 takes item 0 and scrolls from 35 back to 0. A delta of -5 stops at
    // the last item instead of wrapping, and item 1 is already in view at 40, so the position
    // stays.
    const Case moves[] = {{-1, 0.0f, 0}, {0, 0.0f, 0}, {-5, 40.0f, 2}, {1, 40.0f, 1}, {5, 0.0f, 0}};
    for (const Case& c : moves) {
        SCOPED_TRACE(c.delta);
        list->OnMouseWheel(c.delta, 0.0f, 0.0f, list->GetHandle());
        EXPECT_EQ(list->GetSelectedItem(), c.selected);
        EXPECT_FLOAT_EQ(list->GetScrollPos(), c.scroll);
    }
    // The log covers both tables: plain scrolling and zero deltas raise nothing, and a jump over
    // several items is one event.
    EXPECT_EQ(Events(), "S2:0,-1;S2:2,0;S2:1,2;S2:0,1;");
}

TEST_F(ListWndTest, RemovalsRepairTheSelection) {
    WndList* list = NewList(3);
    ASSERT_NE(list, nullptr);
    struct Case {
        const char* call;
        const char* selected;
        const char* events;
    };
    // Removing an item always leaves a selection here while items remain. The first row leaves two
    // items and selects index 1; removing that one leaves index 0. Only an emptied list goes to
    // -1.
    const Case cases[] = {
        {"L.w:RemoveItem(0)", "1", "S-1:1,-1;"}, // no selection: the last item
        {"L.w:SelectItem(1, 7)", "1", ""},       // no change
        {"L.w:RemoveItem(1)", "0", "S-1:0,1;"},  // the selected last item
        {"L.w:InsertItem(L.w:GetItem(0), 0)", "0", ""},
        {"L.w:SelectItem(5, 7)", "0", ""}, // out of range
        {"L.w:RemoveAllItems()", "-1", "S-1:-1,0;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        Run(c.call);
        EXPECT_EQ(Eval("L.w:GetSelectedItem()"), c.selected);
        EXPECT_EQ(Events(), c.events);
    }
    // Inserting before the selected item keeps its number without an event.
    AddItemWnd(list, 40.0f);
    AddItemWnd(list, 40.0f);
    Run("L.w:SelectItem(1, 4)");
    EXPECT_EQ(Events(), "S4:1,-1;");
    EXPECT_EQ(AddItemWnd(list, 10.0f), 2);
    Wnd* first = NewWnd("first");
    first->SetRect(UiRect{0, 0, 50, 40});
    EXPECT_EQ(list->InsertWnd(first->GetHandle(), 0), 0);
    // The selection is a number, not a window: the window selected before is now item 2, and 1
    // names the one that was item 0.
    EXPECT_EQ(list->GetSelectedItem(), 1);
    EXPECT_EQ(Events(), "");
    // An empty list: summary -gap, no top item, keys and wheel do nothing.
    Run("L.w:RemoveAllItems() L.w:SetSpaceBetweenItems(3)");
    Events();
    // Code that uses the summary size must allow for a negative value.
    EXPECT_EQ(Eval("L.w:GetItemsSummarySize() .. ',' .. L.w:GetTopItem()"), "-3,-1");
    list->OnKeyboardKeyDown(40, 0);
    list->OnMouseWheel(-1, 0.0f, 0.0f, list->GetHandle());
    EXPECT_EQ(list->GetSelectedItem(), -1);
}

TEST_F(ListWndTest, ScriptSelectionReactionReplacesTheEvent) {
    WndList* list = NewList(3);
    ASSERT_NE(list, nullptr);
    // The function gets new item, old item, reason, while the event handlers get the reason first.
    Run("L.seen = '' function L:F_OnChangeSelectedItem(n, o, r) self.seen = self.seen .. n .. ',' .. o .. "
        "',' .. r .. ';' end");
    Run("L.w:SelectItem(2, 9)");
    EXPECT_EQ(Eval("L.seen"), "2,-1,9;");
    EXPECT_EQ(Events(), "");
    // Calling the method by name runs the built-in reaction even while the script function exists,
    // so a script can still send the event itself.
    Run("L.w:OnChangeSelectedItem(2, -1, 9)");
    EXPECT_EQ(Events(), "S9:2,-1;");
}

TEST_F(ListWndTest, BarShowsOnlyWhileThereIsSomethingToScroll) {
    WndList* list = NewList(1, ListWnd::kStyleVertical | ListWnd::kStyleHideScrollWhenNoScroll);
    ASSERT_NE(list, nullptr);
    UiValue length;
    length.SetFloat(4.0f);
    // With 1024 by 768 as the reference screen the lengths are taken unscaled.
    ASSERT_TRUE(list->SetProperty(ListWnd::kPropClientRight, length, 1024.0f, 768.0f));
    ASSERT_TRUE(list->SetProperty(ListWnd::kPropScrollRight, length, 1024.0f, 768.0f));
    length.SetFloat(2.0f);
    ASSERT_TRUE(list->SetProperty(ListWnd::kPropSpaceBwClientAndScroll, length, 1024.0f, 768.0f));
    list->RecalcLayot();
    EXPECT_EQ(list->GetShownScrollBar(), nullptr);
    // Without a bar only the right edge is taken off: 100 - 4.
    EXPECT_FLOAT_EQ(list->GetClientRect().width, 96.0f);
    AddItemWnd(list, 40.0f);
    EXPECT_EQ(list->GetShownScrollBar(), nullptr); // 80 fits in 80
    AddItemWnd(list, 40.0f);
    const ScrollWnd* bar = list->GetShownScrollBar();
    ASSERT_NE(bar, nullptr);
    const UiRect rect = bar->GetRect();
    EXPECT_FLOAT_EQ(rect.left, 86.0f); // 100 - scrollRight - its own width
    EXPECT_FLOAT_EQ(rect.width, 10.0f);
    EXPECT_FLOAT_EQ(rect.height, 80.0f);
    EXPECT_FLOAT_EQ(list->GetClientRect().width, 84.0f); // 100 - (4 + 2 + 10)
    // Three items make 120, of which 80 are visible, so 40 remain to scroll.
    EXPECT_FLOAT_EQ(bar->GetMax(), 40.0f);
    EXPECT_FLOAT_EQ(bar->GetPageSize(), 80.0f);
    // Back to 80 in 80: the bar goes and the client area gets its width back.
    list->RemoveItem(2);
    EXPECT_EQ(list->GetShownScrollBar(), nullptr);
    EXPECT_FLOAT_EQ(list->GetClientRect().width, 96.0f);
}

TEST_F(ListWndTest, LongPrototypeNamesAreCut) {
    WndList* list = NewList(0);
    ASSERT_NE(list, nullptr);
    const std::string name(80, 'p');
    UiValue text;
    text.SetString(name.c_str());
    // A name that is too long is accepted and cut, not refused.
    ASSERT_TRUE(list->SetProperty(ListWnd::kPropScrollPrototype, text, 1024.0f, 768.0f));
    EXPECT_EQ(std::string(list->GetScrollPrototype()), name.substr(0, 59));
}

} // namespace kyv::listwnd_test
