// The UI manager's input dispatch over window trees: the click tracker,
// bubbling with the script first, the mouse target and capture, the window
// under the mouse, tool-tip timing and the pad poll.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WndTestSupport.h"
#include "core/ImpulseManager.h"
#include "core/ImpulseSystem.h"
#include "support/GameTestSupport.h"
#include "ui/draw/WndLayer.h"
#include "ui/input/UiInput.h"
#include "ui/widgets/TooltipWnd.h"

namespace kyv::uiinput_test {

// Writes "<name>:<operation>" for the mouse handlers it receives and
// answers m_answer.
class InputWnd : public Wnd {
public:
    // Keeps only the pointer; the string belongs to the fixture and is shared by all the recording
    // windows of a test, so one log shows the order of calls across windows.
    explicit InputWnd(std::string* log) : m_log(log) {}
    bool OnMouseLButtonDown(float x, float y, int32_t target) override { return Note("down0", x, y, target); }
    bool OnMouseRButtonDown(float x, float y, int32_t target) override { return Note("down1", x, y, target); }
    bool OnMouseLButtonClick(float x, float y, int32_t target) override {
        return Note("click0", x, y, target);
    }
    bool OnMouseRButtonClick(float x, float y, int32_t target) override {
        return Note("click1", x, y, target);
    }
    bool OnMouseLButtonDblClick(float x, float y, int32_t target) override {
        return Note("dbl0", x, y, target);
    }
    bool OnMouseRButtonDblClick(float x, float y, int32_t target) override {
        return Note("dbl1", x, y, target);
    }
    bool OnMouseIn(float x, float y, int32_t target) override { return Note("in", x, y, target); }
    // The delta is stored here because Note takes only the position. The log entry itself says
    // nothing of either, so a test reads the fields.
    bool OnMouseMove(float x, float y, float dx, float dy, int32_t target) override {
        m_lastDx = dx;
        m_lastDy = dy;
        return Note("move", x, y, target);
    }
    // A mouse-out carries no position, so Note overwrites m_lastX and m_lastY with zeros. A test
    // that checks a position has to do so before the window is left.
    bool OnMouseOut(int32_t target) override { return Note("out", 0, 0, target); }
    // The capture calls return nothing, so m_answer plays no part in them, and the target is noted
    // as -1.
    void OnCaptureMouse() override { Note("capture", 0, 0, -1); }
    void OnReleaseMouseCapture() override { Note("release", 0, 0, -1); }

    // All recording handlers end here. Entries are joined by single spaces with none at the end,
    // for example "A:out B:in", so tests can compare the whole log with one string. The return
    // value is the window's answer to the dispatcher.
    bool Note(const char* what, float x, float y, int32_t target) {
        if (!m_log->empty()) *m_log += " ";
        *m_log += std::string(GetName()) + ":" + what;
        m_lastX = x;
        m_lastY = y;
        m_lastTarget = target;
        return m_answer;
    }

    std::string* m_log;
    // False lets an input climb to the parent; a test sets it to true to make this window's
    // built-in handler stop the climb.
    bool m_answer = false;
    float m_lastX = 0.0f;
    float m_lastY = 0.0f;
    float m_lastDx = 0.0f;
    float m_lastDy = 0.0f;
    int32_t m_lastTarget = -1;
};

// Gives tests recording windows in a real window tree and two ways to drive them: MoveTo places
// the pointer, and Frame lets hover, click and tool-tip timing react to it. Whatever the windows
// receive gathers in m_log, which a test reads with TakeLog or clears before the step it wants to
// look at.
class UiInputTest : public test::WndFixture {
protected:
    void SetUp() override {
        // The base fixture has to run first, since the root window checked next is the parent of
        // the windows the tests add.
        test::WndFixture::SetUp();
        ASSERT_NE(Root(), nullptr);
    }
    // A recording window under `parent` at (x, y, w, h) in its space.
    InputWnd* Add(Wnd* parent, const char* name, float x, float y, float w, float h, uint32_t style = 0) {
        // The window goes into the object table before anything else, which gives it the handle
        // that tests later pass to the manager. Nothing in this fixture deletes it.
        auto* window = new InputWnd(&m_log);
        EXPECT_NE(Manager().GetObjTable()->AllocSlot(window), kUiNoHandle);
        window->Init();
        window->SetName(name);
        window->SetRect(UiRect{x, y, w, h});
        window->SetStyle(style);
        EXPECT_TRUE(parent->AddChild(window, false, true));
        return window;
    }
    // Stores the mouse position as the kernel's move event does.
    void MoveTo(float x, float y) {
        // The coordinates are floats, so each is packed with FloatToEventParam to travel as an
        // event parameter.
        Manager().HandleKernelEvent({109, FloatToEventParam(x), FloatToEventParam(y)});
    }
    // One frame of the UI: the queue opens, then the update of dt seconds.
    void Frame(float dt) {
        Manager().DispatchQueuedEvents();
        // dt is what moves the click tracker and the tool-tip timers on. Frame(0.0f) therefore
        // refreshes the hover window without letting any time pass.
        Manager().UpdateInternal(dt, 0.0f);
    }
    std::string TakeLog() {
        std::string log;
        // The swap leaves m_log empty, so the next check sees only what came after this one.
        log.swap(m_log);
        return log;
    }

    std::string m_log;
};

// Runs the same move and press under three pairs of control mode and ui_enableStatus. Only mode 2
// with status 3 lets them through to the window; changing either one alone silences both events.
TEST_F(UiInputTest, KernelMouseEventsReachWindowsOnlyInTheUiControlMode) {
    InputWnd* a = Add(Root(), "A", 100, 100, 100, 100);
    a->m_answer = true;
    // The bindings are a singleton that may already exist. The test creates them only when there
    // are none and destroys only what it created, so other tests find the state they left.
    const bool ownBindings = ImpulseManager::Get() == nullptr;
    ImpulseManager* bindings = ownBindings ? ImpulseManager::Create() : ImpulseManager::Get();
    ASSERT_NE(bindings, nullptr);
    const uint32_t oldMode = bindings->GetControlMode();
    struct Case {
        uint32_t mode;
        const char* status;
        const char* log;
    };
    const Case cases[] = {
        {2, "3", "A:in A:move A:down0"},
        {1, "3", ""},
        {2, "2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " status " << c.status);
        test::CvarScope status("ui_enableStatus", c.status);
        bindings->SetControlModeValue(c.mode);
        // Starting each case from the origin fixes the delta of the next move at 130 by 150. This
        // first move may log entries of its own, so the log is cleared after it.
        MoveTo(0, 0);
        m_log.clear();
        MoveTo(130, 150);
        Manager().HandleKernelEvent({EV_MOUSE_DOWN, 0, 0});
        EXPECT_EQ(TakeLog(), c.log);
    }
    // The move arrived in the window's space with its delta.
    EXPECT_FLOAT_EQ(a->m_lastDx, 130.0f);
    // The values are still those of the first case, as the two later cases deliver nothing to
    // overwrite them.
    EXPECT_FLOAT_EQ(a->m_lastDy, 150.0f);
    // The old mode goes back before a possible Destroy, after which the pointer must not be used.
    bindings->SetControlModeValue(oldMode);
    if (ownBindings) ImpulseManager::Destroy();
}

// Checks that a press is held back until it is known to be a single or a double click. Each case
// is a list of presses and frame times, and the mouse-in, mouse-out and down entries are filtered
// out of the log before the comparison.
TEST_F(UiInputTest, TheClickTrackerTellsClicksFromDoubleClicks) {
    InputWnd* a = Add(Root(), "A", 0, 0, 100, 100);
    InputWnd* b = Add(Root(), "B", 200, 0, 100, 100);
    ASSERT_TRUE(a && b);
    // A step: press a button over a window (or only wait with button -1),
    // then run a frame of dt.
    struct Step {
        // With -1 the step presses nothing and only lets dt pass; the window named in it is then
        // not used.
        int32_t button;
        InputWnd* over;
        float dt;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* log; // the clicks only
    };
    // The cases bracket the waiting time: 0.2 seconds gives no click yet, while 0.25 + 0.1 = 0.35
    // does. The frame that follows a press counts in full, since a single frame of 0.4 is enough.
    // After a double click, or a press that spoils the pair, even a further second brings no late
    // single click.
    const Case cases[] = {
        {"a single press clicks once the time is out", {{0, a, 0.25f}, {-1, a, 0.1f}}, "A:click0"},
        {"not before the time is out", {{0, a, 0.2f}}, ""},
        {"two presses within the time are one double click",
         {{0, a, 0.1f}, {0, a, 0.1f}, {-1, a, 1.0f}},
         "A:dbl0"},
        {"a press on another window spoils both", {{0, a, 0.1f}, {0, b, 0.1f}, {-1, a, 1.0f}}, ""},
        {"so does another button", {{0, a, 0.1f}, {1, a, 0.1f}, {-1, a, 1.0f}}, ""},
        {"presses after the time are two clicks", {{0, a, 0.4f}, {0, a, 0.4f}}, "A:click0 A:click0"},
        {"the right button clicks too", {{1, b, 0.5f}}, "B:click1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Step& step : c.steps) {
            if (step.button >= 0) {
                // Ten units in from the left edge and ten down lies inside either window: x is 10
                // for A and 210 for B.
                MoveTo(step.over->GetRect().left + 10, 10);
                // The button calls go straight to the manager and not through a kernel event, so
                // this test needs no particular control mode.
                Manager().OnMouseButton(step.button, true);
                Manager().OnMouseButton(step.button, false);
            }
            Frame(step.dt);
        }
        std::string clicks;
        // Walks the log entry by entry, cutting at the spaces. From "A:in A:down0 A:click0" only
        // "A:click0" is kept. The last entry has no space after it, so its end is the end of the
        // string, and the step past it ends the loop.
        for (size_t at = 0; at < m_log.size();) {
            size_t end = m_log.find(' ', at);
            if (end == std::string::npos) end = m_log.size();
            const std::string entry = m_log.substr(at, end - at);
            if (entry.find("click") != std::string::npos || entry.find("dbl") != std::string::npos)
                clicks += (clicks.empty() ? "" : " ") + entry;
            at = end + 1;
        }
        EXPECT_EQ(clicks, c.log);
        // A tracker still armed times out before the next case.
        Frame(1.0f);
        // Drops the clicks that the extra second may have released, so they do not count for the
        // next case.
        m_log.clear();
    }
}

TEST_F(UiInputTest, AClickForAWindowThatWentAwayReachesNobody) {
    InputWnd* a = Add(Root(), "A", 0, 0, 100, 100);
    MoveTo(10, 10);
    Manager().OnMouseButton(0, true);
    // The window goes away between the press and the moment its click falls due. The press had
    // already been delivered at once, so "A:down0" remains the only entry.
    Manager().RemoveUiObj(a->GetHandle());
    // Half a second is longer than the tracker waits, so a click would have been sent by now had
    // the window still been there.
    Frame(0.5f);
    EXPECT_EQ(TakeLog(), "A:down0");
}

// Presses over a button inside a panel, with different mixes of script and built-in handlers, and
// follows how far the press climbs. The script log and the built-in log are kept apart, which
// shows for each window which of its two handlers ran.
TEST_F(UiInputTest, InputBubblesToTheParentsUntilAnAnswerIsTrueAndTheScriptGoesFirst) {
    InputWnd* panel = Add(Root(), "Panel", 100, 50, 400, 300);
    InputWnd* button = Add(panel, "Button", 20, 30, 100, 40);
    BindTable(panel, "panel");
    BindTable(button, "button");
    Run("log = '' function note(s) log = log .. s .. ' ' end");
    struct Case {
        const char* name;
        const char* buttonScript; // F_OnMouseLButtonDown's body, or null for none
        bool buttonBuiltIn;       // the built-in's answer
        const char* panelScript;
        const char* scriptLog;
        const char* builtInLog;
        bool handled;
    };
    // A window's script, when there is one, takes the place of its built-in handler: the second
    // and third cases leave the button's built-in unused although it would answer true. Only a
    // script result of true stops the climb; nothing and false both pass the press to the parent.
    // In the third case the panel has no script, so its built-in runs, answers false, and the
    // press ends unhandled.
    const Case cases[] = {
        {"a script true stops at once", "note('b') return true", true, "note('p') return true", "b ", "",
         true},
        {"a script giving nothing climbs", "note('b')", true, "note('p') return true", "b p ", "", true},
        {"a script false climbs past the built-in", "note('b') return false", true, nullptr, "b ",
         "Panel:down0", false},
        {"without a script the built-in answers", nullptr, true, "note('p') return true", "", "Button:down0",
         true},
        {"nobody handles it: false", nullptr, false, "note('p') return false", "p ", "Button:down0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning nil matters as much as assigning a function, because the table keeps the
        // handler of the previous case until it is replaced.
        Run(std::string("button.F_OnMouseLButtonDown = ") +
            (c.buttonScript
                 ? std::string("function(self, x, y, t) bx, by, bt = x, y, t ") + c.buttonScript + " end"
                 : "nil"));
        Run(std::string("panel.F_OnMouseLButtonDown = ") +
            (c.panelScript
                 ? std::string("function(self, x, y, t) px, py, pt = x, y, t ") + c.panelScript + " end"
                 : "nil"));
        Run("log = ''");
        // Only the button's answer varies; the panel's built-in keeps its default of false.
        button->m_answer = c.buttonBuiltIn;
        // The button's corner is at 100 + 20 = 120 and 50 + 30 = 80, so this point lies 5 by 5
        // inside it.
        MoveTo(125, 85);
        m_log.clear();
        EXPECT_EQ(Manager().OnMouseButton(0, true), c.handled);
        EXPECT_EQ(Eval("log"), c.scriptLog);
        EXPECT_EQ(m_log, c.builtInLog);
    }
    // Each window gets the position in its own space and the target's handle.
    Run("button.F_OnMouseLButtonDown = function(self, x, y, t) bx, by, bt = x, y, t end");
    Run("panel.F_OnMouseLButtonDown = function(self, x, y, t) px, py, pt = x, y, t return true end");
    Manager().OnMouseButton(0, true);
    EXPECT_EQ(Eval("bx .. ',' .. by .. ',' .. bt"), "5,5," + std::to_string(button->GetHandle()));
    // The position is turned into each window's own space on the way up: 125 - 100 = 25 and 85 -
    // 50 = 35 for the panel, against 5 and 5 for the button. The target does not change and stays
    // the button's handle in both calls.
    EXPECT_EQ(Eval("px .. ',' .. py .. ',' .. pt"), "25,35," + std::to_string(button->GetHandle()));
}

TEST_F(UiInputTest, TransparentWindowsAreSkippedButTheirChildrenTakeTheMouse) {
    // The pane covers its child and most of the points tested, so a look-up that failed to skip it
    // would answer with it instead of the root.
    InputWnd* glass = Add(Root(), "Glass", 0, 0, 500, 500, Wnd::kStyleMouseTransparent);
    InputWnd* inner = Add(glass, "Inner", 100, 100, 50, 50);
    InputWnd* top = Add(Root(), "Top", 120, 120, 10, 10);
    struct Case {
        float x, y;
        Wnd* expected;
    };
    const Case cases[] = {
        {10, 10, Root()},                         // only the transparent window there: the root
        {105, 105, inner},                        // its child still takes the mouse
        {125, 125, top},                          // the later sibling lies on top
        {149.9f, 110, inner}, {150, 110, Root()}, // right and bottom edges are outside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        // Each point is looked up twice, directly and through a frame that updates the hover
        // window. Both have to agree, since hover must skip transparent windows as well.
        EXPECT_EQ(UiManager::FindWindowUnderMouse(Root(), c.x, c.y, true), c.expected);
        MoveTo(c.x, c.y);
        Frame(0.0f);
        EXPECT_EQ(Manager().GetHoverWnd(), c.expected->GetHandle());
    }
    // With the last argument false the style is ignored, and the same point that gave the root now
    // gives the transparent window.
    EXPECT_EQ(UiManager::FindWindowUnderMouse(Root(), 10, 10, false), glass);
    EXPECT_EQ(UiManager::FindWindowUnderMouse(nullptr, 10, 10, true), nullptr);
    // A transparent window cannot capture the mouse.
    EXPECT_EQ(Manager().CaptureMouse(glass->GetHandle()), kUiNoHandle);
    // CaptureMouse returns the former holder, which would be kUiNoHandle for a successful capture
    // too. This second check is what shows that the capture was refused.
    EXPECT_EQ(Manager().GetMouseCapture(), kUiNoHandle);
}

TEST_F(UiInputTest, HoverMovesMouseOutAndMouseInWithLocalCoordinates) {
    Add(Root(), "A", 0, 0, 100, 100);
    InputWnd* b = Add(Root(), "B", 200, 100, 100, 100);
    MoveTo(10, 10);
    Frame(0.0f);
    EXPECT_EQ(TakeLog(), "A:in");
    MoveTo(230, 140);
    Frame(0.0f);
    // The old window is told before the new one, so two siblings are not both hovered at once.
    EXPECT_EQ(TakeLog(), "A:out B:in");
    // B starts at 200 by 100, so the pointer at 230 by 140 is 30 by 40 in its space.
    EXPECT_FLOAT_EQ(b->m_lastX, 30.0f);
    EXPECT_FLOAT_EQ(b->m_lastY, 40.0f);
    EXPECT_EQ(b->m_lastTarget, b->GetHandle());
    // Hiding the hover window looks the window under the mouse up again.
    ASSERT_TRUE(Manager().HideWindow(b->GetHandle()));
    // No frame runs in between: hiding the window alone sends its mouse-out and moves hover to the
    // root, the only window left under the pointer.
    EXPECT_EQ(Manager().GetHoverWnd(), kUiRootHandle);
    EXPECT_EQ(TakeLog(), "B:out");
}

TEST_F(UiInputTest, TheCaptureWindowTakesTheMouseAndHoverStaysQuiet) {
    InputWnd* a = Add(Root(), "A", 0, 0, 100, 100);
    InputWnd* b = Add(Root(), "B", 200, 0, 100, 100);
    // Gets a handle but no parent, so it exists without ever being on screen. The capture below
    // must refuse such a window.
    InputWnd* off = new InputWnd(&m_log);
    ASSERT_NE(Manager().GetObjTable()->AllocSlot(off), kUiNoHandle);
    off->Init();
    MoveTo(10, 10);
    Frame(0.0f);
    // Throws away the mouse-in that made A the hover window.
    TakeLog();

    // Hover is A: capturing A gives no second mouse-in.
    EXPECT_EQ(Manager().CaptureMouse(a->GetHandle()), kUiNoHandle);
    EXPECT_EQ(TakeLog(), "A:capture");
    // Off screen: refused.
    EXPECT_EQ(Manager().CaptureMouse(off->GetHandle()), a->GetHandle());
    // A refused capture changes nothing: the call returned A, A still holds the mouse, and neither
    // window is told anything.
    EXPECT_EQ(Manager().GetMouseCapture(), a->GetHandle());
    EXPECT_EQ(TakeLog(), "");

    // Over B the press goes to A, in A's space; hover changes silently.
    MoveTo(250, 20);
    Frame(0.0f);
    // Hover still follows the pointer during a capture. It only stops sending mouse-in and
    // mouse-out, which is why the log below holds nothing but the press.
    EXPECT_EQ(Manager().GetHoverWnd(), b->GetHandle());
    a->m_answer = true;
    EXPECT_TRUE(Manager().OnMouseButton(0, true));
    EXPECT_EQ(TakeLog(), "A:down0");
    // The pointer is far outside A, whose width is 100, yet the position is still given in A's
    // space: 250 - 0 = 250.
    EXPECT_FLOAT_EQ(a->m_lastX, 250.0f);

    // Moving the capture: release and mouse-out for A, mouse-in then
    // capture for B... which is the hover window: no mouse-in.
    EXPECT_EQ(Manager().CaptureMouse(b->GetHandle()), a->GetHandle());
    EXPECT_EQ(TakeLog(), "A:release A:out B:capture");
    EXPECT_EQ(Manager().CaptureMouse(kUiNoHandle), b->GetHandle());
    // Letting go sends a mouse-out even though the pointer still lies over B, and no mouse-in
    // follows it here.
    EXPECT_EQ(TakeLog(), "B:release B:out");
    EXPECT_EQ(Manager().GetMouseCapture(), kUiNoHandle);
}

TEST_F(UiInputTest, ToolTipsShowAfterTheDelayAndHideAfterTheirLifeTime) {
    ASSERT_EQ(Manager().CreateUiObj("TooltipWnd", kUiTooltipHandle, true), kUiTooltipHandle);
    auto* tip = KyvCast<TooltipWnd>(Manager().GetWnd(kUiTooltipHandle));
    ASSERT_NE(tip, nullptr);
    // The tip writes its text into a text layer. The layer has to be in the list before the
    // property below can point to it by its index, 0.
    tip->GetLayerList(Wnd::kAppearanceNormal)->push_back(tip->CreateLayer(WndLayer::kTypeText));
    UiValue layer;
    layer.SetInt(0);
    ASSERT_TRUE(tip->SetProperty(TooltipWnd::kPropTextLayer, layer, kUiScreenWidth, kUiScreenHeight));
    InputWnd* owner = Add(Root(), "Owner", 0, 0, 100, 100);
    InputWnd* silent = Add(Root(), "Silent", 200, 0, 100, 100);
    owner->SetTooltipText("Help");
    struct Case {
        const char* delay;
        const char* life;
        std::vector<float> steps; // frame times after the mouse came over the owner
        bool shown;
        bool ownerKept;
    };
    // Below the delay the tip is hidden but the owner keeps its turn; once the life time has run
    // out both are gone. The life time counts from the showing and not from the hover: 0.6 + 2.9 =
    // 3.5 seconds is past 3.0 in all, and the tip is still up. A life time of -1 lets it stay for
    // 100 seconds, and a delay of 0 shows it in the frame that finds the owner.
    const Case cases[] = {
        {"0.5", "3.0", {0.4f}, false, true},       {"0.5", "3.0", {0.4f, 0.2f}, true, true},
        {"0.5", "3.0", {0.6f, 2.9f}, true, true},  {"0.5", "3.0", {0.6f, 3.1f}, false, false},
        {"0.5", "-1", {0.6f, 100.0f}, true, true}, {"0", "3.0", {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.delay << " " << c.life << " after " << c.steps.size());
        test::CvarScope delay("ui_tooltipDelay", c.delay);
        test::CvarScope life("ui_tooltipLifeTime", c.life);
        // Both windows end well short of this point, so hover goes to the root first and the
        // owner's wait starts anew in each case.
        MoveTo(500, 500);
        Frame(0.0f);
        MoveTo(10, 10);
        Frame(0.0f);
        for (float dt : c.steps) Frame(dt);
        EXPECT_EQ(Manager().IsTooltipShown(), c.shown);
        EXPECT_EQ(Manager().IsWindowOnScreen(kUiTooltipHandle), c.shown);
        EXPECT_EQ(Manager().GetTooltipOwner(), c.ownerKept ? owner->GetHandle() : kUiNoHandle);
    }
    // The tip took the owner's text and stands at the pointer (no cursor
    // set); leaving the owner hides it.
    EXPECT_STREQ(tip->GetText(0), "Help");
    // This needs the last case to leave the tip shown. The tip's top is the pointer's y, 10.
    EXPECT_FLOAT_EQ(tip->GetRect().top, 10.0f);
    MoveTo(210, 10);
    Frame(0.0f);
    EXPECT_FALSE(Manager().IsWindowOnScreen(kUiTooltipHandle));
    // A window without a text forgets its turn.
    Frame(1.0f);
    // Losing the tool-tip turn does not touch hover, as the next check shows.
    EXPECT_EQ(Manager().GetTooltipOwner(), kUiNoHandle);
    EXPECT_EQ(Manager().GetHoverWnd(), silent->GetHandle());
}

// Puts a plain window at the handle kept for the tool-tip. With the delay at 0 a real tip would
// show in this very frame; here nothing is shown and the owner loses its turn.
TEST_F(UiInputTest, OnlyAToolTipWindowAtHandleOneShowsTips) {
    ASSERT_EQ(Manager().CreateUiObj("Wnd", kUiTooltipHandle, true), kUiTooltipHandle);
    InputWnd* owner = Add(Root(), "Owner", 0, 0, 100, 100);
    owner->SetTooltipText("Help");
    test::CvarScope delay("ui_tooltipDelay", "0");
    MoveTo(500, 500);
    Frame(0.0f);
    MoveTo(10, 10);
    Frame(0.0f);
    EXPECT_FALSE(Manager().IsTooltipShown());
    EXPECT_FALSE(Manager().IsWindowOnScreen(kUiTooltipHandle));
    EXPECT_EQ(Manager().GetTooltipOwner(), kUiNoHandle);
}

// A pad source the test sets up, and a manager that writes the moves down.
class FakePads : public UiPadSource {
public:
    int32_t GetActivePad() const override { return m_active; }
    int32_t GetSecondPad() const override { return m_second; }
    // The range is tested before the array is read, so the -1 that means no second pad answers
    // false. ReadPad has no such test and relies on its caller having asked here first.
    bool PadAnswers(int32_t pad) const override { return pad >= 0 && pad < 4 && m_connected[pad]; }
    input::PadState ReadPad(int32_t pad) const override { return m_pads[pad]; }
    // The values are written even when the result is false, so only the return value tells whether
    // a joystick is there.
    bool ReadJoystick(int32_t& x, int32_t& y, uint32_t& hat) const override {
        x = m_joyX;
        y = m_joyY;
        hat = m_hat;
        return m_joystick;
    }
    int32_t m_active = 0;
    int32_t m_second = -1;
    bool m_connected[4] = {};
    input::PadState m_pads[4];
    bool m_joystick = false;
    int32_t m_joyX = 0;
    int32_t m_joyY = 0;
    uint32_t m_hat = input::kPovCentred;
};

// Overrides the calls in which the pad poll ends, so a test sees what the poll produced without
// needing windows to receive it.
class PadProbeManager : public UiManager {
public:
    // Writes the variant, the device kind, then v[0], v[2], v[4] and v[6], cut to whole numbers.
    // In the poll test these are the left stick's x, its change since the last poll, the right
    // stick's x and its change.
    bool OnJoystickMove(const float v[8], int32_t hat, int32_t variant, int32_t kind) override {
        m_log += "move(" + std::to_string(variant) + "," + std::to_string(kind) + ":" +
                 std::to_string(int(v[0])) + "," + std::to_string(int(v[2])) + "," +
                 std::to_string(int(v[4])) + "," + std::to_string(int(v[6])) + ",hat" + std::to_string(hat) +
                 ") ";
        return false;
    }
    bool OnJoystickKeyDown(int32_t key) override {
        m_log += "down" + std::to_string(key) + " ";
        return false;
    }
    bool OnJoystickKeyUp(int32_t key) override {
        m_log += "up" + std::to_string(key) + " ";
        return false;
    }
    std::string m_log;
};

class UiPadPollTest : public test::UiFixture {
protected:
    void SetUp() override {
        test::UiFixture::SetUp();
        m_folder.Put("ui/scripts/uibase.lua", "UI = {}");
        m_folder.Put("ui/sysuiresources.txt", "");
        m_folder.Put("ui/uiresources.txt", "");
        // The files have to be found by the file server before Init runs.
        ASSERT_TRUE(GetFileServer()->Rescan());
        UiManager::RegisterUiClasses();
        m_manager.Init(-1, -1, nullptr, nullptr);
        m_manager.SetPadSource(&m_pads);
        m_ownBindings = ImpulseManager::Get() == nullptr;
        m_bindings = m_ownBindings ? ImpulseManager::Create() : ImpulseManager::Get();
        ASSERT_NE(m_bindings, nullptr);
        m_oldMode = m_bindings->GetControlMode();
        // The poll passes nothing on in other control modes, so the mode is set for every test and
        // put back in TearDown.
        m_bindings->SetControlModeValue(2);
    }
    void TearDown() override {
        m_bindings->SetControlModeValue(m_oldMode);
        if (m_ownBindings) ImpulseManager::Destroy();
        m_manager.Shutdown();
        test::UiFixture::TearDown();
    }
    // The log is cleared first, so the result is what one single update of zero length produced.
    std::string Poll() {
        m_manager.m_log.clear();
        m_manager.UpdateInternal(0.0f, 0.0f);
        return m_manager.m_log;
    }

    // Declared before the manager, which is given its address, so it is destroyed after it.
    FakePads m_pads;
    PadProbeManager m_manager;
    ImpulseManager* m_bindings = nullptr;
    bool m_ownBindings = false;
    uint32_t m_oldMode = 0;
};

TEST_F(UiPadPollTest, PadsAreReadSecondThenActiveAndTheJoystickStandsInWithoutThem) {
    m_pads.m_connected[0] = m_pads.m_connected[1] = true;
    m_pads.m_pads[0].leftThumbX = 1000;
    m_pads.m_pads[0].rightThumbX = -50;
    m_pads.m_pads[1].leftThumbX = 7;
    EXPECT_EQ(m_manager.GetDeviceKind(), 0);
    // Without a second pad only the active one.
    EXPECT_EQ(Poll(), "move(0,0:1000,1000,-50,-50,hat-1) ");
    m_pads.m_second = 1;
    // The changes are kept apart for the two pads. Pad 1 is new and reports its whole 7 as change,
    // while pad 0 has not moved since the last poll and reports 0.
    EXPECT_EQ(Poll(), "move(1,0:7,7,0,0,hat-1) move(0,0:1000,0,-50,0,hat-1) ");
    m_pads.m_pads[0].leftThumbX = 400;
    // The change is new minus old, 400 - 1000 = -600.
    EXPECT_EQ(Poll(), "move(1,0:7,0,0,0,hat-1) move(0,0:400,-600,-50,0,hat-1) ");

    // The gates: ui_joy 0, another control mode, status below 3.
    {
        test::CvarScope joy("ui_joy", "0");
        EXPECT_EQ(Poll(), "");
    }
    m_bindings->SetControlModeValue(1);
    EXPECT_EQ(Poll(), "");
    m_bindings->SetControlModeValue(2);
    {
        test::CvarScope status("ui_enableStatus", "2");
        EXPECT_EQ(Poll(), "");
    }

    // The active pad gone: the joystick, device kind 2, its hat as keys.
    m_pads.m_connected[0] = false;
    EXPECT_EQ(m_manager.GetDeviceKind(), 2);
    // Pad 1 is still connected and still the second pad, but with the active pad gone it is not
    // read either. The joystick has not answered yet, so the poll is silent.
    EXPECT_EQ(Poll(), "");
    m_pads.m_joystick = true;
    m_pads.m_joyX = 300;
    m_pads.m_hat = 9000;
    // The joystick carries on from the active pad's last position: 300 - 400 = -100. The right
    // stick has no counterpart and gives 0 with no change, although the pad last stood at -50. Hat
    // keys come before the move.
    EXPECT_EQ(Poll(), "down330 move(0,2:300,-100,0,0,hat9000) ");
    m_pads.m_hat = 18000;
    // When the hat turns, the new key goes down before the old one comes up.
    EXPECT_EQ(Poll(), "down328 up330 move(0,2:300,0,0,0,hat18000) ");
    m_pads.m_hat = input::kPovCentred;
    EXPECT_EQ(Poll(), "up328 move(0,2:300,0,0,0,hat-1) ");
}

} // namespace kyv::uiinput_test

namespace kyv::uiinput_test {

TEST_F(UiInputTest, KeysAndPadKeysGoToTheFocusWindowAfterTheirUiEvent) {
    InputWnd* panel = Add(Root(), "Panel", 0, 0, 300, 300);
    InputWnd* field = Add(panel, "Field", 10, 10, 100, 20);
    BindTable(panel, "panel");
    BindTable(field, "field");
    ASSERT_TRUE(Manager().SetKeyboardFocus(field->GetHandle()));
    Run("FIELD = " + std::to_string(field->GetHandle()));
    // The field names what it got and lets it climb; the panel takes it.
    Run(R"(log = ''
for _, name in ipairs({'F_OnKeyboardKeyDown', 'F_OnKeyboardKeyUp', 'F_OnJoystickKeyDown',
                       'F_OnJoystickKeyDown_1', 'F_OnJoystickKeyUp', 'F_OnJoystickKeyUp_1'}) do
  field[name] = function(self, key, target, kind)
    log = log .. name .. '(' .. key .. ',' .. tostring(target == FIELD) .. ',' .. tostring(kind) .. ') '
  end
  panel[name] = function() log = log .. 'panel ' return true end
end)");
    test::ProbeObj* probe = AddProbe();
    ASSERT_NE(probe, nullptr);
    // Counts through the ids, so it relies on the keyboard and pad key events being numbered in
    // one unbroken row.
    for (int32_t id = kUiEvKbKeyDown; id <= kUiEvJoyKeyUp; ++id)
        ASSERT_TRUE(Manager().SubscribeUiObjOnEvent(probe->GetHandle(), id));
    FakePads pads;
    Manager().SetPadSource(&pads);

    enum class Op { KeyDown, KeyUp, PadDown, PadUp };
    struct Case {
        Op op;
        int32_t key;
        bool padConnected;
        int32_t event;
        const char* log;
    };
    // The key alone picks the handler: 250 and 262 go to the names ending in _1, 240 and 246 to
    // the plain ones. The last argument is the device kind, 0 with a connected pad and 2 without,
    // and independent of the name. Keyboard handlers get no kind, hence nil.
    const Case cases[] = {
        {Op::KeyDown, 65, false, kUiEvKbKeyDown, "F_OnKeyboardKeyDown(65,true,nil) panel "},
        {Op::KeyUp, 65, false, kUiEvKbKeyUp, "F_OnKeyboardKeyUp(65,true,nil) panel "},
        {Op::PadDown, 250, true, kUiEvJoyKeyDown, "F_OnJoystickKeyDown_1(250,true,0) panel "},
        {Op::PadDown, 240, false, kUiEvJoyKeyDown, "F_OnJoystickKeyDown(240,true,2) panel "},
        {Op::PadUp, 262, false, kUiEvJoyKeyUp, "F_OnJoystickKeyUp_1(262,true,2) panel "},
        {Op::PadUp, 246, true, kUiEvJoyKeyUp, "F_OnJoystickKeyUp(246,true,0) panel "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key);
        pads.m_connected[0] = c.padConnected;
        probe->m_events.clear();
        Run("log = ''");
        bool handled = false;
        switch (c.op) {
        case Op::KeyDown:
            handled = Manager().OnKeyboardKeyDown(c.key);
            break;
        case Op::KeyUp:
            handled = Manager().OnKeyboardKeyUp(c.key);
            break;
        case Op::PadDown:
            handled = Manager().OnJoystickKeyDown(c.key);
            break;
        case Op::PadUp:
            handled = Manager().OnJoystickKeyUp(c.key);
            break;
        }
        EXPECT_TRUE(handled);
        EXPECT_EQ(Eval("log"), c.log);
        // One key gives one event however many windows it climbs through, and the manager itself
        // is the sender.
        ASSERT_EQ(probe->m_events.size(), 1u);
        EXPECT_EQ(probe->m_events[0].first, c.event);
        EXPECT_EQ(probe->m_events[0].second, kUiManagerHandle);
    }

    // Off screen the focus window takes nothing; the event still goes out.
    ASSERT_TRUE(Manager().HideWindow(panel->GetHandle()));
    Run("log = ''");
    probe->m_events.clear();
    // Only the panel was hidden, but that takes the field inside it off the screen as well.
    EXPECT_FALSE(Manager().OnKeyboardKeyDown(65));
    EXPECT_EQ(Eval("log"), "");
    EXPECT_EQ(probe->m_events.size(), 1u);
    // The pad source is a local of this test, so the manager has to let go of it before it goes
    // out of scope.
    Manager().SetPadSource(nullptr);
}

} // namespace kyv::uiinput_test
