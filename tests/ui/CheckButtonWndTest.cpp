// Check boxes and radio buttons: check style normalisation, which input
// toggles, SetCheck and its event or script reaction, the fourteen
// appearances, descriptions, and the radio groups (one checked radio per
// parent and group, answered when the frame's events are delivered).
#include <gtest/gtest.h>

#include <string>

#include "WndTestSupport.h"
#include "ui/widgets/CheckButtonWnd.h"
#include "ui/widgets/RadioButtonWnd.h"

namespace kyv::checkbuttonwnd_test {

// A pad key that toggles on release under style 0xAA. The table of inputs also has 243 and 295,
// which toggle, and 244, which does not.
constexpr int32_t kPadCross = 276;

// Windows come from Make, scripts reach them through their bound table, and events sent by a check
// wait in a queue until Frame delivers them. A test therefore acts, calls Frame, then reads the
// script's log with TakeLog.
class CheckButtonWndTest : public test::WndFixture {
protected:
    // A check button (or radio) made by the factory, with the script global
    // `table` as its table when one is given, under parent (the root for
    // null).
    template <class T>
    T* Make(const char* className, const char* name, const char* table = nullptr, Wnd* parent = nullptr) {
        // The factory gives back a handle, so the object is looked up and cast to T. A class name
        // that does not match T ends in the null handled below.
        T* window =
            KyvCast<T>(Manager().GetUiObjByHandle(Manager().CreateUiObj(className, kUiNoHandle, true)));
        EXPECT_NE(window, nullptr);
        // EXPECT_NE only records the failure and goes on, and a function that returns a value
        // cannot use ASSERT_NE. This return keeps the lines below from using null, and callers
        // must still test the result.
        if (!window) return nullptr;
        window->SetName(name);
        // Left, top, width and height: the square runs from 100 to 140 on both axes, so the point
        // (110, 110) used by the mouse calls lies inside it for a window under the root.
        window->SetRect(UiRect{100, 100, 40, 40});
        if (table) BindTable(window, table);
        EXPECT_TRUE((parent ? parent : Root())->AddChild(window, true, true));
        return window;
    }
    CheckButtonWnd* NewCheck(const char* name, const char* table = nullptr) {
        return Make<CheckButtonWnd>("CheckButtonWnd", name, table);
    }
    RadioButtonWnd* NewRadio(const char* name, const char* table = nullptr, Wnd* parent = nullptr) {
        return Make<RadioButtonWnd>("RadioButtonWnd", name, table, parent);
    }
    // Records the events a window's script sees: "sender,v1,v2[,v3,v4]".
    void RecordEvents(const char* table) {
        // The table must exist before this runs, so call it after the window is made with that
        // table. The check event carries a boolean, which Lua cannot join to a string without
        // tostring; the radio event carries 1 or 0 instead.
        Run(std::string(table) + ".log = ''\n" + "function " + table +
            ":F_OnEventBtnCheck(s, a, b) self.log = self.log .. s .. ',' .. a .. ',' .. tostring(b) .. ';' "
            "end\n" +
            "function " + table +
            ":F_OnEventBtnRadioCheck(s, a, b, c, d) self.log = self.log .. s .. ',' .. a .. "
            "',' .. b .. ',' .. c .. ',' .. d .. ';' end");
    }
    // One frame of the UI: the queue opens, then the update delivers it.
    void Frame() {
        Manager().DispatchQueuedEvents();
        Manager().UpdateInternal(0.0f, 0.0f);
    }
    // Reading also empties the log, so the next comparison sees just the events delivered since
    // this call.
    std::string TakeLog(const char* table) {
        const std::string log = Eval(std::string(table) + ".log");
        Run(std::string(table) + ".log = ''");
        return log;
    }
};

TEST_F(CheckButtonWndTest, CheckStylesAreNormalisedWhenStored) {
    CheckButtonWnd* box = NewCheck("c", "C");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetCheckStyle(), 0u); // the constructor's value stays as it is
    struct Case {
        const char* call;
        const char* style;
    };
    // Each step works on the style the step before left.
    const Case cases[] = {
        {"C.w:SetCheckStyle(0)", "170"},    // 0xAA
        {"C.w:AddCheckStyle(1)", "169"},    // 0xA9
        {"C.w:RemoveCheckStyle(1)", "170"}, // the UP bit comes back
        {"C.w:RemoveCheckStyle(2)", "170"}, // 0xAA stays
        {"C.w:SetCheckStyle(0xFF)", "85"},  // every DOWN bit: 0x55
        {"C.w:SetCheckStyle(0x50)", "90"},  // 0x5A
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        Run(c.call);
        EXPECT_EQ(Eval("C.w:GetCheckStyle()"), c.style);
    }
    // The last step left 0x5A, which contains 0x10 but neither 0x20 nor 0x01.
    EXPECT_EQ(Eval("C.w:HasCheckStyle(0x10)"), "true");
    EXPECT_EQ(Eval("C.w:HasCheckStyle(0x21)"), "false");

    // The property reads names (then normalises) or numbers.
    struct PropertyCase {
        const char* text;
        uint32_t style;
        const char* readBack;
    };
    // Pairs that the text does not name fall back to UP: mouse down 0x01 and enter down 0x10 are
    // joined by space up 0x08 and joy up 0x80, giving 0x99. Reading back lists the names in bit
    // order, not in the order they were written. Unknown words count as no bits, so that text ends
    // as 0xAA.
    const PropertyCase texts[] = {
        {"CHS_CHECK_ON_ENTER_DOWN CHS_CHECK_ON_MOUSE_DOWN", 0x99,
         "CHS_CHECK_ON_MOUSE_DOWN CHS_CHECK_ON_SPACE_UP CHS_CHECK_ON_ENTER_DOWN CHS_CHECK_ON_JOY_OK_UP"},
        {"nothing known", 0xAA,
         "CHS_CHECK_ON_MOUSE_UP CHS_CHECK_ON_SPACE_UP CHS_CHECK_ON_ENTER_UP CHS_CHECK_ON_JOY_OK_UP"},
    };
    for (const PropertyCase& c : texts) {
        SCOPED_TRACE(c.text);
        UiValue value;
        value.SetString(c.text);
        EXPECT_TRUE(
            box->SetProperty(CheckButtonWnd::kPropCheckStyle, value, kUiScreenWidth, kUiScreenHeight));
        EXPECT_EQ(box->GetCheckStyle(), c.style);
        ASSERT_TRUE(box->GetProperty(CheckButtonWnd::kPropCheckStyle, value));
        EXPECT_STREQ(value.ToString(), c.readBack);
    }
    UiValue number;
    number.SetInt(0x3);
    EXPECT_TRUE(box->SetProperty(CheckButtonWnd::kPropCheckStyle, number, kUiScreenWidth, kUiScreenHeight));
    // 0x3 fills the mouse pair, which becomes DOWN, and the three empty pairs become UP: 0x01 +
    // 0xA8 = 0xA9.
    EXPECT_EQ(box->GetCheckStyle(), 0xA9u);
}

TEST_F(CheckButtonWndTest, TheCheckStyleSaysWhichInputToggles) {
    enum Input { kMouseDown, kMouseUp, kKeyDown, kKeyUp, kPadDown, kPadUp };
    struct Case {
        uint32_t style;
        Input input;
        int32_t key;
        // The reason handed to the script tells the source of the toggle: 0 for the keyboard, 1
        // for the mouse, 3 for the pad.
        int32_t reason; // -2: no toggle
    };
    // Space (32) and enter (13) have separate pairs. 0xA6 moves space alone to the press, and 0x9A
    // moves enter alone, so enter then toggles on key down and its key up does nothing. Key 65
    // belongs to no pair and never toggles here.
    const Case cases[] = {
        {0, kMouseDown, 0, -2},       {0, kMouseUp, 0, -2},     {0, kKeyUp, 32, -2},
        {0, kPadUp, kPadCross, -2},   {0xAA, kMouseUp, 0, 1},   {0xAA, kMouseDown, 0, -2},
        {0xA9, kMouseDown, 0, 1},     {0xA9, kMouseUp, 0, -2},  {0xAA, kKeyUp, 32, 0},
        {0xAA, kKeyDown, 32, -2},     {0xA6, kKeyDown, 32, 0},  {0xAA, kKeyUp, 13, 0},
        {0x9A, kKeyDown, 13, 0},      {0x9A, kKeyUp, 13, -2},   {0xAA, kKeyUp, 65, -2},
        {0xAA, kPadUp, kPadCross, 3}, {0x6A, kPadDown, 243, 3}, {0x6A, kPadDown, 295, 3},
        {0x6A, kPadUp, 295, -2},      {0xAA, kPadUp, 244, -2},
    };
    CheckButtonWnd* box = NewCheck("c", "C");
    ASSERT_NE(box, nullptr);
    // This replaces the built-in reaction, so the reason is recorded at once and no frame has to
    // run.
    Run("C.reasons = '' function C:F_OnCheckStateChanged(r) self.reasons = self.reasons .. r .. ';' end");
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "style " << std::hex << c.style << std::dec << " input "
                                          << c.input << " key " << c.key);
        // The cases of style 0 come first: a style once stored is never 0.
        if (c.style != 0) box->SetCheckStyle(c.style);
        // Guards the table itself: a style that is not already normalised would be changed when
        // stored and the case would test something else.
        ASSERT_EQ(box->GetCheckStyle(), c.style);
        // The check carries over from case to case, so the result is compared with the state just
        // before the input, not with a fixed value.
        const bool before = box->IsChecked();
        switch (c.input) {
        case kMouseDown:
            // The handlers return false whether or not the input toggled, so the return value says
            // nothing about the check.
            EXPECT_FALSE(box->OnMouseLButtonDown(110, 110, 0));
            break;
        case kMouseUp:
            EXPECT_FALSE(box->OnMouseLButtonUp(110, 110, 0));
            break;
        case kKeyDown:
            EXPECT_FALSE(box->OnKeyboardKeyDown(c.key, 0));
            break;
        case kKeyUp:
            EXPECT_FALSE(box->OnKeyboardKeyUp(c.key, 0));
            break;
        case kPadDown:
            EXPECT_FALSE(box->OnJoystickKeyDown(c.key, 0, 0));
            break;
        case kPadUp:
            EXPECT_FALSE(box->OnJoystickKeyUp(c.key, 0, 0));
            break;
        }
        EXPECT_EQ(box->IsChecked(), c.reason == -2 ? before : !before);
        EXPECT_EQ(Eval("C.reasons"), c.reason == -2 ? "" : std::to_string(c.reason) + ";");
        Run("C.reasons = ''");
    }
}

TEST_F(CheckButtonWndTest, SetCheckSendsTheEventOnlyForAChange) {
    CheckButtonWnd* box = NewCheck("c", "C");
    ASSERT_NE(box, nullptr);
    // The box subscribes to the event it sends itself, which lets its own table do the recording.
    ASSERT_TRUE(Manager().SubscribeUiObjOnEvent(box->GetHandle(), kUiEvBtnCheck));
    RecordEvents("C");
    const std::string self = std::to_string(box->GetHandle());
    box->SetCheck(true, 5);
    // The appearance follows inside SetCheck, before any frame; the event alone waits for
    // delivery.
    EXPECT_EQ(box->GetAppearance(), 1);
    // The box is already checked, so reason 6 must not show up in the log. The same holds for
    // reason 10 below, after 9 has unchecked the box.
    box->SetCheck(true, 6);
    Run("C.w:Check(false, 9)");
    Run("C.w:Check(false, 10)");
    EXPECT_EQ(Eval("C.w:IsChecked()"), "false");
    Frame();
    EXPECT_EQ(TakeLog("C"), self + ",5,true;" + self + ",9,false;");

    // The script's reaction replaces the built-in one, which it may still run.
    Run("function C:F_OnCheckStateChanged(r) self.seen = r end");
    // The state does change, but with the script function in place neither the event nor the
    // appearance update happens: the log stays empty and the appearance stays 0 although the box
    // is checked.
    box->SetCheck(true, 4);
    Frame();
    EXPECT_EQ(TakeLog("C"), "");
    EXPECT_EQ(Eval("C.seen"), "4");
    EXPECT_EQ(box->GetAppearance(), 0);
    // Calls the built-in reaction directly. It reports the current state, true, with the reason
    // given here, and brings the appearance up to date.
    Run("C.w:OnCheckStateChanged(8)");
    Frame();
    EXPECT_EQ(TakeLog("C"), self + ",8,true;");
    EXPECT_EQ(box->GetAppearance(), 1);
}

TEST_F(CheckButtonWndTest, AppearancesPairEachButtonAppearanceWithTheCheck) {
    CheckButtonWnd* box = NewCheck("c");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetNumAppearances(), 14);
    EXPECT_EQ(box->GetNumLayerLists(), 14);
    const char* const names[] = {"CBA_NORMAL_UNCHECKED",
                                 "CBA_NORMAL_CHECKED",
                                 "CBA_NORMAL_FOCUSED_UNCHECKED",
                                 "CBA_NORMAL_FOCUSED_CHECKED",
                                 "CBA_OVERROLED_UNCHECKED",
                                 "CBA_OVERROLED_CHECKED",
                                 "CBA_OVERROLED_FOCUSED_UNCHECKED",
                                 "CBA_OVERROLED_FOCUSED_CHECKED",
                                 "CBA_PRESSED_UNCHECKED",
                                 "CBA_PRESSED_CHECKED",
                                 "CBA_PRESSED_FOCUSED_UNCHECKED",
                                 "CBA_PRESSED_FOCUSED_CHECKED",
                                 "CBA_GRAYED_UNCHECKED",
                                 "CBA_GRAYED_CHECKED"};
    // Apart from 1, which falls back to 0, a fallback keeps the checked half of the pair, since
    // ids are even for unchecked and odd for checked. Following 7 gives 3, 5, 1, 0 and then -1,
    // which ends the chain.
    const int32_t fallbacks[] = {-1, 0, 4, 5, 0, 1, 2, 3, 4, 5, 2, 3, 0, 1};
    for (int32_t id = 0; id < 14; ++id) {
        SCOPED_TRACE(id);
        EXPECT_STREQ(box->GetAppearanceName(id), names[id]);
        EXPECT_EQ(box->GetAppearanceIdByName(names[id]), id);
        EXPECT_EQ(box->GetFallbackAppearance(id), fallbacks[id]);
    }
    // An unknown name answers the number of appearances, one past the last valid id, and that id
    // has no fallback.
    EXPECT_EQ(box->GetAppearanceIdByName("BA_NORMAL"), 14);
    EXPECT_EQ(box->GetFallbackAppearance(14), -1);

    struct Case {
        bool checked;
        bool focused;
        bool over;
        bool grayed;
        int32_t appearance;
    };
    // Grayed wins over focus and hover: the last case has both and still gives 12. Otherwise focus
    // adds 2 and hover adds 4 to the checked bit, so all three give 7.
    const Case cases[] = {
        {false, false, false, false, 0}, {true, false, false, false, 1}, {true, true, false, false, 3},
        {false, false, true, false, 4},  {true, true, true, false, 7},   {true, false, false, true, 13},
        {false, true, true, true, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appearance);
        // Changes the grayed bit alone. The other bits must survive, because the style also
        // decides whether there are fourteen appearances or two.
        box->SetStyle((box->GetStyle() & ~Wnd::kStyleGrayed) | (c.grayed ? Wnd::kStyleGrayed : 0u));
        Manager().SetKeyboardFocus(c.focused ? box->GetHandle() : kUiNoHandle);
        if (c.over)
            box->OnMouseIn(110, 110, 0);
        else
            box->OnMouseOut(0);
        box->SetCheck(c.checked, -1);
        // SetCheck does nothing when the state stays the same, as between the second and third
        // cases, so the update is requested explicitly.
        box->UpdateAppearance();
        EXPECT_EQ(box->GetAppearance(), c.appearance);
    }
    // Two appearances without the several-appearances style.
    box->SetStyle(0);
    EXPECT_EQ(box->GetNumAppearances(), 2);
    box->SetCheck(true, -1);
    box->OnMouseIn(110, 110, 0);
    // Hovering a checked box would give 5 or 7 with fourteen appearances; with two, the check
    // alone decides.
    EXPECT_EQ(box->GetAppearance(), 1);
}

TEST_F(CheckButtonWndTest, ADescribedCheckRunsTheReaction) {
    Run("UI.Box = { def = { className = 'CheckButtonWnd', props = { check = true, "
        "checkStyle = 'CHS_CHECK_ON_MOUSE_DOWN', btnStyle = 'BS_SPACE_AS_CLICK' } } }\n"
        "UI.Scripted = { def = { className = 'CheckButtonWnd', props = { check = true } } }\n"
        "function UI.Scripted:F_OnCheckStateChanged(r) self.seen = r end");
    // Keeps the handle rather than the pointer; the probe is looked up again after the frame. It
    // subscribes before the boxes are created, so that it is in place for what their descriptions
    // send.
    const int32_t probeHandle = [&] {
        test::ProbeObj* probe = AddProbe();
        return probe ? probe->GetHandle() : kUiNoHandle;
    }();
    ASSERT_NE(probeHandle, kUiNoHandle);
    ASSERT_TRUE(Manager().SubscribeUiObjOnEvent(probeHandle, kUiEvBtnCheck));
    auto* box = KyvCast<CheckButtonWnd>(Manager().GetWnd(Manager().CreateUiObjFromDef("UI.Box")));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->IsChecked());
    EXPECT_EQ(box->GetCheckStyle(), 0xA9u);
    EXPECT_EQ(box->GetBtnStyle(), ButtonWnd::kSpaceAsClick);
    EXPECT_EQ(box->GetAppearance(), 1);
    auto* scripted = KyvCast<CheckButtonWnd>(Manager().GetWnd(Manager().CreateUiObjFromDef("UI.Scripted")));
    ASSERT_NE(scripted, nullptr);
    EXPECT_TRUE(scripted->IsChecked());
    // A check set by a description runs the reaction with reason -1, and the script's version is
    // already in effect at that point.
    EXPECT_EQ(Eval("UI.Scripted.seen"), "-1");
    Frame();
    auto* probe = static_cast<test::ProbeObj*>(Manager().GetUiObjByHandle(probeHandle));
    // Two boxes were created checked, but the scripted one replaced the reaction that sends the
    // event, so one event arrives, from the plain box.
    ASSERT_EQ(probe->m_events.size(), 1u);
    EXPECT_EQ(probe->m_events[0], std::make_pair(kUiEvBtnCheck, box->GetHandle()));
}

TEST_F(CheckButtonWndTest, OneRadioOfAGroupStaysCheckedOnceEventsAreDelivered) {
    Wnd* panel = NewWnd("panel");
    Wnd* other = NewWnd("other");
    ASSERT_TRUE(Root()->AddChild(panel, true, true));
    ASSERT_TRUE(Root()->AddChild(other, true, true));
    RadioButtonWnd* a = NewRadio("a", "A", panel);
    RadioButtonWnd* b = NewRadio("b", "B", panel);
    RadioButtonWnd* loose = NewRadio("loose", "L", panel);
    RadioButtonWnd* elsewhere = NewRadio("x", "X", other);
    ASSERT_TRUE(a && b && loose && elsewhere);
    // The same group id is given under two parents, while L keeps the default -1. Thus a and b
    // form one group, x has the same id under another parent, and loose has the same parent but
    // another id.
    Run("A.w:SetGroupId(5) B.w:SetGroupId(5) X.w:SetGroupId(5)");
    EXPECT_EQ(Eval("L.w:GetGroupId()"), "-1");
    RecordEvents("B");
    b->SetCheck(true, -1);
    loose->SetCheck(true, -1);
    elsewhere->SetCheck(true, -1);
    Frame();
    EXPECT_TRUE(b->IsChecked());
    // Throws away the events of the setup, so that the log compared below starts with the check of
    // a.
    TakeLog("B");

    Run("A.w:Check(true, 7)");
    EXPECT_TRUE(b->IsChecked()); // not inside SetCheck
    // One frame is enough for both steps: a's event reaches b, b unchecks itself, and the event b
    // sends for that is delivered in the same frame.
    Frame();
    EXPECT_TRUE(a->IsChecked());
    EXPECT_FALSE(b->IsChecked());
    EXPECT_TRUE(loose->IsChecked());
    EXPECT_TRUE(elsewhere->IsChecked());
    const std::string parent = std::to_string(panel->GetHandle());
    // The fields are sender, reason, state, parent and group. b passes on the reason 7 it
    // received. No subscription is made here, so radios hear these events by themselves, and the
    // script function does not stop b from unchecking.
    EXPECT_EQ(TakeLog("B"), std::to_string(a->GetHandle()) + ",7,1," + parent + ",5;" +
                                std::to_string(b->GetHandle()) + ",7,0," + parent + ",5;");

    // Input only checks: a click on a checked radio changes and sends nothing.
    a->OnMouseLButtonDown(110, 110, 0);
    a->OnMouseLButtonUp(110, 110, 0);
    Frame();
    EXPECT_TRUE(a->IsChecked());
    EXPECT_EQ(TakeLog("B"), "");
    // Its default style checks on release.
    b->OnMouseLButtonUp(110, 110, 0);
    Frame();
    EXPECT_TRUE(b->IsChecked());
    EXPECT_FALSE(a->IsChecked());
}

TEST_F(CheckButtonWndTest, ACheckedRadioJoiningACheckedGroupGivesWay) {
    // No frame is run in this test: the joining radio gives way inside the call that makes it
    // join, not through a delivered event.
    Wnd* panel = NewWnd("panel");
    ASSERT_TRUE(Root()->AddChild(panel, true, true));
    RadioButtonWnd* a = NewRadio("a", nullptr, panel);
    ASSERT_NE(a, nullptr);
    a->SetGroupId(2);
    a->SetCheck(true, -1);

    // By its group id.
    RadioButtonWnd* b = NewRadio("b", nullptr, panel);
    ASSERT_NE(b, nullptr);
    b->SetCheck(true, -1);
    UiValue group;
    group.SetInt(2);
    EXPECT_TRUE(b->SetProperty(RadioButtonWnd::kPropGroup, group, kUiScreenWidth, kUiScreenHeight));
    // The newcomer yields and the radio already checked in the group stays, the reverse of
    // checking a radio within its group.
    EXPECT_FALSE(b->IsChecked());
    EXPECT_TRUE(a->IsChecked());

    // By being added: unlinked, checked, linked again.
    b->SetCheck(false, -1);
    ASSERT_TRUE(panel->RemoveChild(a, true));
    b->SetCheck(true, -1);
    // While a is out of the panel, checking b does not touch it, which leaves two checked radios
    // of group 2 to meet when a is added. This time a is the newcomer and is unchecked.
    EXPECT_TRUE(a->IsChecked());
    ASSERT_TRUE(panel->AddChild(a, true, true));
    EXPECT_FALSE(a->IsChecked());
    EXPECT_TRUE(b->IsChecked());

    std::vector<int32_t> ids;
    b->GetPropertyIds(ids);
    // Must stop the test when it fails, since the next line forms an iterator eight places from
    // the start.
    ASSERT_GE(ids.size(), 8u);
    EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.begin() + 8),
              (std::vector<int32_t>{32, 30, 31, 26, 27, 28, 29, 0}));
    UiValue value;
    // The default stays -1 although this radio's group is now 2, which GetProperty reads.
    ASSERT_TRUE(b->GetDefaultProperty(RadioButtonWnd::kPropGroup, value));
    EXPECT_EQ(value.ToInt(), -1);
    ASSERT_TRUE(b->GetProperty(RadioButtonWnd::kPropGroup, value));
    EXPECT_EQ(value.ToInt(), 2);
}

} // namespace kyv::checkbuttonwnd_test
