// Window input and the keyboard focus: navigation keys through activation
// order, default children and sibling walks; mouse presses that take the
// focus; focus requests and their callbacks; the focus moving when windows
// show, hide or stop being activatable.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "WndTestSupport.h"
#include "core/ImpulseSystem.h"

namespace kyv::wndinput_test {

constexpr int32_t kTab = 9;
constexpr uint32_t kGroupStyle = Wnd::kStyleNotActivatable | Wnd::kStylePassFocus;

class WndInputTest : public test::WndFixture {
protected:
    void SetUp() override {
        WndFixture::SetUp();
        ASSERT_TRUE(ImpulseSystem::Init());
    }
    void TearDown() override {
        ImpulseSystem::Shutdown();
        WndFixture::TearDown();
    }

    // A window shown under the root, then its children from blank-separated
    // entries "name:order[:style hex][@parent]" (the parent named before).
    Wnd* ShowPanel(const char* name, uint32_t style, const std::string& children) {
        Wnd* panel = NewWnd(name);
        panel->SetStyle(style);
        EXPECT_TRUE(Manager().ShowWindow(panel->GetHandle()));
        m_windows[name] = panel;
        std::istringstream entries(children);
        for (std::string entry; entries >> entry;) {
            std::string parent = name;
            if (const size_t at = entry.find('@'); at != std::string::npos) {
                parent = entry.substr(at + 1);
                entry.resize(at);
            }
            const size_t colon = entry.find(':');
            const std::string childName = entry.substr(0, colon);
            const std::string rest = entry.substr(colon + 1);
            const size_t styleColon = rest.find(':');
            Wnd* child = NewWnd(childName.c_str());
            child->SetActivationOrder(std::stoi(rest.substr(0, styleColon)));
            if (styleColon != std::string::npos)
                child->SetStyle(uint32_t(std::stoul(rest.substr(styleColon + 1), nullptr, 16)));
            EXPECT_TRUE(m_windows.at(parent)->AddChild(child, false, true)) << entry;
            m_windows[childName] = child;
        }
        return panel;
    }
    Wnd* W(const std::string& name) { return m_windows.at(name); }
    // The name of the focus window ("" for none).
    std::string Focus() {
        const Wnd* focus = Manager().GetWnd(Manager().GetKeyboardFocus());
        return focus ? focus->GetName() : "";
    }
    void SetShift(bool held) { ImpulseSystem::Get()->SetKeyState(KEY_SHIFT, held); }

    std::map<std::string, Wnd*> m_windows;
};

TEST_F(WndInputTest, NavigationKeysMoveTheFocusThroughActivationOrder) {
    constexpr uint32_t kHorz = Wnd::kStyleNavigateHorz;
    constexpr uint32_t kVert = Wnd::kStyleNavigateVert;
    constexpr uint32_t kWrap = Wnd::kStyleNavigateWrap;
    struct Case {
        uint32_t panelStyle;
        const char* children;
        const char* defaultChild;
        const char* focusBefore; // "" leaves the focus on the root
        int32_t key;
        bool shift;
        bool pad; // through OnJoystickKeyDown, else OnKeyboardKeyDown
        bool answer;
        const char* focusAfter;
    };
    const Case cases[] = {
        // Shared order 0: the last one comes first and the two alternate.
        {0, "A:0 B:0 C:1", "", "", kTab, false, false, true, "B"},
        {0, "A:0 B:0 C:1", "", "B", kTab, false, false, true, "A"},
        {0, "A:0 B:0 C:1", "", "A", kTab, false, false, true, "B"},
        {0, "A:0 B:0 C:1", "", "C", kTab, true, false, true, "B"},
        // No order 0: the last child with an order comes first.
        {0, "X:1 Y:2 Z:3", "", "", kTab, false, false, true, "Z"},
        {0, "X:1 Y:2 Z:3 N:-1", "", "", kTab, false, false, true, "Z"},
        // Past the highest order: wrap, the sibling walk, or nowhere.
        {kWrap, "X:1 Y:2 Z:3", "", "Z", kTab, false, false, true, "X"},
        {kWrap, "X:1 Y:2 Z:3", "", "X", kTab, true, false, true, "Z"},
        {kWrap, "P:1 Q:1 R:2", "", "R", kTab, false, false, true, "P"},
        {0, "X:1 Z:3 W:-1", "", "Z", kTab, false, false, true, "W"},
        {0, "X:1 Y:2 Z:3", "", "Z", kTab, false, false, true, "Z"},
        {0, "X:1 Y:2 Z:3", "", "X", kTab, true, false, true, "X"},
        // Without an order the sibling walk steps over windows with 0x4.
        {0, "A:-1 B:-1:4 C:-1", "", "A", kTab, false, false, true, "C"},
        {0, "A:-1 B:-1:4 C:-1", "", "C", kTab, true, false, true, "A"},
        {kWrap, "A:-1 B:-1:4 C:-1", "", "C", kTab, false, false, true, "A"},
        // A default child comes first unless it cannot take the focus.
        {0, "A:2 B:0", "A", "", kTab, false, false, true, "A"},
        {0, "A:2:4 B:0", "A", "", kTab, false, false, true, "B"},
        {0, "A:2 B:0", "nobody", "", kTab, false, false, true, "B"},
        // Arrows and pad keys need their style bit; Tab needs none.
        {0, "A:0 B:1", "", "A", 39, false, false, false, "A"},
        {kHorz, "A:0 B:1", "", "A", 39, false, false, true, "B"},
        {kHorz, "A:0 B:1", "", "B", 37, false, false, true, "A"},
        {kHorz, "A:0 B:1", "", "A", 40, false, false, false, "A"},
        {kVert, "A:0 B:1", "", "A", 40, false, false, true, "B"},
        {kVert, "A:0 B:1", "", "B", 38, false, false, true, "A"},
        {0, "A:0 B:1", "", "A", 13, false, false, false, "A"},
        // A pad key that moved the focus is still offered to the parents.
        {kVert, "A:0 B:1", "", "A", 232, false, true, false, "B"},
        {kHorz, "A:0 B:1", "", "B", 233, false, true, false, "A"},
        {kHorz, "A:0 B:1", "", "A", 266, false, true, false, "B"},
        {kVert, "A:0 B:1", "", "B", 327, false, true, false, "A"},
        {kVert, "A:0 B:1", "", "A", 330, false, true, false, "A"},
        // Nothing can take the focus: the key is not used.
        {0, "A:0:4 B:1:4", "", "", kTab, false, false, false, "Root"},
        // A group (0x4 with 0x20) stands for its first child; a focus inside
        // it makes the group the active child.
        {0, "A:0 G:1:24 g:0@G", "", "A", kTab, false, false, true, "g"},
        {0, "A:0 G:1:24 g:0@G", "", "g", kTab, true, false, true, "A"},
        {0, "A:0 G:1:24 g:0:4@G", "", "A", kTab, false, false, true, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.children) + " focus " + c.focusBefore + " key " + std::to_string(c.key) +
                     (c.shift ? " shift" : ""));
        Wnd* panel = ShowPanel("panel", c.panelStyle, c.children);
        panel->SetDefaultActivatableChild(c.defaultChild);
        Manager().ChangeKeyboardFocus(*c.focusBefore ? W(c.focusBefore)->GetHandle() : kUiRootHandle);
        SetShift(c.shift);
        const bool answer = c.pad ? panel->OnJoystickKeyDown(c.key, panel->GetHandle(), 0)
                                  : panel->OnKeyboardKeyDown(c.key, 0);
        SetShift(false);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(Focus(), c.focusAfter);
        Manager().RemoveUiObj(panel->GetHandle());
        m_windows.clear();
    }
}

TEST_F(WndInputTest, AReplacementIsTheNextChildElseThePrevious) {
    struct Case {
        uint32_t panelStyle;
        const char* current;
        const char* expected; // "" none
    };
    const Case cases[] = {
        {0, "A", "B"},
        {0, "C", "B"},                       // nothing after C: the one before
        {Wnd::kStyleNavigateWrap, "C", "A"}, // wrapping finds one after
        {0, "N", "A"},                       // no order: the sibling walk from N
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        Wnd* panel = ShowPanel("panel", c.panelStyle, "N:-1 A:0 B:1 C:2 D:3:4");
        const Wnd* next = panel->GetNextActivatableChild(W(c.current));
        EXPECT_EQ(next ? next->GetName() : "", std::string(c.expected));
        Manager().RemoveUiObj(panel->GetHandle());
        m_windows.clear();
    }
    Wnd* lone = ShowPanel("lone", 0, "L:-1 M:-1:4");
    EXPECT_EQ(lone->GetNextActivatableChild(W("L")), nullptr);
    EXPECT_EQ(lone->GetNextActivatableChild(nullptr), nullptr);
}

TEST_F(WndInputTest, MousePressesWithTheirStyleBitFocusTheWindowOrItsNearestActivatableAncestor) {
    enum Button { L, R, M };
    struct Case {
        uint32_t style;
        Button button;
        const char* focusAfter;
    };
    const Case cases[] = {
        {Wnd::kStyleFocusOnLButton, L, "W"},
        {Wnd::kStyleFocusOnLButton, R, "Root"},
        {Wnd::kStyleFocusOnRButton, R, "W"},
        {Wnd::kStyleFocusOnMButton, M, "W"},
        {Wnd::kStyleFocusOnMButton, L, "Root"},
        {Wnd::kStyleFocusOnLButton | Wnd::kStyleNotActivatable, L, "panel"},
        {Wnd::kStyleNotActivatable, L, "Root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.style) + " button " + std::to_string(int(c.button)));
        Wnd* panel = ShowPanel("panel", 0, "W:-1");
        W("W")->SetStyle(c.style);
        Manager().ChangeKeyboardFocus(kUiRootHandle);
        bool answer = true;
        switch (c.button) {
        case L:
            answer = W("W")->OnMouseLButtonDown(1.0f, 2.0f, 0);
            break;
        case R:
            answer = W("W")->OnMouseRButtonDown(1.0f, 2.0f, 0);
            break;
        case M:
            answer = W("W")->OnMouseMButtonDown(1.0f, 2.0f, 0);
            break;
        }
        EXPECT_FALSE(answer);
        EXPECT_EQ(Focus(), c.focusAfter);
        Manager().RemoveUiObj(panel->GetHandle());
        m_windows.clear();
    }
}

TEST_F(WndInputTest, FocusRequestsPassThroughGroupsAndRefuseWhatCannotHoldTheFocus) {
    ShowPanel("panel", 0, "G:0:24 a:-1@G b:0@G N:-1:4 H:-1:20 h:-1@H");
    Wnd* offScreen = NewWnd("off");
    struct Case {
        int32_t handle;
        bool answer;
        const char* focusAfter;
    };
    const Case cases[] = {
        {W("G")->GetHandle(), true, "b"},     // the group's first child
        {W("N")->GetHandle(), false, "b"},    // 0x4 without children
        {offScreen->GetHandle(), false, "b"}, // not on screen
        {12345, false, "b"},                  // no window
        {W("H")->GetHandle(), true, "H"},     // 0x20, no child found: itself
        {kUiNoHandle, true, "Root"},          // -1: the root
        {W("a")->GetHandle(), true, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle);
        EXPECT_EQ(Manager().SetKeyboardFocus(c.handle), c.answer);
        EXPECT_EQ(Focus(), c.focusAfter);
    }
}

TEST_F(WndInputTest, OnlyTheTwoWindowsConcernedHearOfAFocusChangeScriptFirst) {
    Run("log = ''");
    ShowPanel("panel", 0, "A:0:2000 B:1:2000 S:2:2000");
    BindTable(W("S"), "ScriptedWnd");
    Run("function ScriptedWnd:F_OnObtainKeyboardFocus() log = log .. 'S+' end "
        "function ScriptedWnd:F_OnLostKeyboardFocus() log = log .. 'S-' end");
    ASSERT_TRUE(Manager().SetKeyboardFocus(W("A")->GetHandle()));
    EXPECT_EQ(W("A")->GetAppearance(), Wnd::kAppearanceFocused);
    ASSERT_TRUE(Manager().SetKeyboardFocus(W("B")->GetHandle()));
    EXPECT_EQ(W("A")->GetAppearance(), Wnd::kAppearanceNormal);
    EXPECT_EQ(W("B")->GetAppearance(), Wnd::kAppearanceFocused);
    // The script takes the place of the built-in body: no focused look.
    ASSERT_TRUE(Manager().SetKeyboardFocus(W("S")->GetHandle()));
    EXPECT_EQ(W("B")->GetAppearance(), Wnd::kAppearanceNormal);
    EXPECT_EQ(W("S")->GetAppearance(), Wnd::kAppearanceNormal);
    ASSERT_TRUE(Manager().SetKeyboardFocus(W("S")->GetHandle()));
    ASSERT_TRUE(Manager().SetKeyboardFocus(W("A")->GetHandle()));
    EXPECT_EQ(Eval("log"), "S+S-");
}

// Hands the focus on to another window while losing it.
class RedirectingWnd : public Wnd {
public:
    void OnLostKeyboardFocus() override {
        Wnd::OnLostKeyboardFocus();
        if (m_to != kUiNoHandle) UiManager::Get()->SetKeyboardFocus(m_to);
    }
    int32_t m_to = kUiNoHandle;
};

TEST_F(WndInputTest, AFocusRequestMadeWhileTheFocusIsLostWins) {
    ShowPanel("panel", 0, "B:1:2000 C:2:2000");
    auto* leaving = new RedirectingWnd();
    ASSERT_NE(Manager().GetObjTable()->AllocSlot(leaving), kUiNoHandle);
    leaving->Init();
    leaving->SetName("A");
    leaving->SetStyle(Wnd::kStyleThreeAppearances);
    ASSERT_TRUE(W("panel")->AddChild(leaving, false, true));
    BindTable(W("B"), "Target");
    Run("told = false function Target:F_OnObtainKeyboardFocus() told = true end");
    ASSERT_TRUE(Manager().SetKeyboardFocus(leaving->GetHandle()));
    leaving->m_to = W("C")->GetHandle();
    ASSERT_TRUE(Manager().SetKeyboardFocus(W("B")->GetHandle()));
    EXPECT_EQ(Focus(), "C");
    EXPECT_EQ(Eval("told"), "false"); // B never held the focus
    EXPECT_EQ(W("C")->GetAppearance(), Wnd::kAppearanceFocused);
    EXPECT_EQ(leaving->GetAppearance(), Wnd::kAppearanceNormal);
}

TEST_F(WndInputTest, TheFocusLeavesWindowsThatHideOrStopBeingActivatable) {
    ShowPanel("one", 0, "");
    W("one")->SetActivationOrder(0);
    ShowPanel("two", 0, "x:0 y:1 G:2:20 g:0@G");
    W("two")->SetActivationOrder(1);
    // 0x4 on the focused window: its nearest activatable ancestor, or its
    // own first child when it passes the focus.
    ASSERT_TRUE(Manager().SetKeyboardFocus(W("y")->GetHandle()));
    W("y")->SetStyle(Wnd::kStyleNotActivatable);
    EXPECT_EQ(Focus(), "two");
    ASSERT_TRUE(Manager().SetKeyboardFocus(W("G")->GetHandle()));
    EXPECT_EQ(Focus(), "g");
    ASSERT_TRUE(Manager().SetKeyboardFocus(W("x")->GetHandle()));
    W("x")->SetStyle(Wnd::kStyleThreeAppearances);
    EXPECT_EQ(Focus(), "x");
    // Hiding: the root hands the focus to its first activatable child.
    ASSERT_TRUE(Manager().HideWindow(W("two")->GetHandle()));
    EXPECT_EQ(Focus(), "one");
    ASSERT_TRUE(Manager().HideWindow(W("one")->GetHandle()));
    EXPECT_EQ(Focus(), "Root");
    // Showing does the same.
    ASSERT_TRUE(Manager().ShowWindow(W("two")->GetHandle()));
    EXPECT_EQ(Focus(), "two");
}

TEST_F(WndInputTest, ANewDefaultChildTakesTheFocusFromTheWindowPassingItOn) {
    // C has no order, so the window finds no child and holds the focus.
    ShowPanel("panel", Wnd::kStylePassFocus, "C:-1 D:-1:4");
    ASSERT_TRUE(Manager().SetKeyboardFocus(W("panel")->GetHandle()));
    EXPECT_EQ(Focus(), "panel");
    W("panel")->SetDefaultActivatableChild("D"); // cannot hold the focus
    EXPECT_EQ(Focus(), "panel");
    W("panel")->SetDefaultActivatableChild("C");
    EXPECT_EQ(Focus(), "C");
    EXPECT_STREQ(W("panel")->GetDefaultActivatableChildName(), "C");
    EXPECT_EQ(W("panel")->GetFirstActivatableChild(), W("C"));
    W("panel")->SetDefaultActivatableChild(nullptr);
    EXPECT_STREQ(W("panel")->GetDefaultActivatableChildName(), "");
}

} // namespace kyv::wndinput_test
