/*
 * Checks the input polling layer without a real window or device: plain structs stand in for pads,
 * joysticks, mouse events and the cursor. Pure decisions, such as which pad source wins or what a
 * mouse event does, run as tables of inputs and expected results. Some of those tables share one
 * object across their rows, so the order of the rows is part of the test. The script tests start
 * the program's shared script server, define Lua callbacks that copy their argument into globals,
 * call the C++ side and read the globals back. Shared state is put back afterwards, since the last
 * test needs the server stopped.
 */
#include "app/InputPoll.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Cvar.h"
#include "core/ImpulseSystem.h"
#include "script/ScriptServer.h"

namespace kyv::game {
namespace {

// Compares the flags for equality rather than testing one bit, so an extra flag on a setting fails
// too.
TEST(InputPollCvars, NamesDefaultsAndFlags) {
    struct Case {
        Cvar* cvar;
        const char* name;
        const char* defaultText;
        CvarType type;
        uint32_t flags;
    };
    const Case cases[] = {
        {&g_cvarJoySensitive, "joy_sensitive", "1.5", CVAR_FLOAT, CVAR_SAVED},
        {&g_cvarJoyAxisThrottle, "joy_axisThrottle", "rglSlider0", CVAR_STRING, CVAR_SAVED},
        {&g_cvarJoyAxisSteer, "joy_axisSteer", "lX", CVAR_STRING, CVAR_SAVED},
        {&g_cvarJoyShowState, "joy_showState", "0", CVAR_INT, CVAR_NOSAVE},
        {&g_cvarMouseFilter, "m_filter", "1", CVAR_INT, CVAR_NOSAVE},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.cvar->GetName(), c.name);
        EXPECT_STREQ(c.cvar->GetDefault(), c.defaultText) << c.name;
        EXPECT_EQ(c.cvar->GetType(), c.type) << c.name;
        EXPECT_EQ(c.cvar->GetFlags(), c.flags) << c.name;
    }
    // The two switches are integers bounded to 0..1, so their limits are read through the integer
    // member.
    EXPECT_EQ(g_cvarJoyShowState.m_min.i, 0);
    EXPECT_EQ(g_cvarJoyShowState.m_max.i, 1);
    EXPECT_EQ(g_cvarMouseFilter.m_min.i, 0);
    EXPECT_EQ(g_cvarMouseFilter.m_max.i, 1);
}

TEST(ChoosePadSource, PadBeatsJoystickAndMediaSilencesBoth) {
    struct Case {
        bool media;
        int32_t pad;
        bool connected;
        bool joystick;
        PadSource expected;
    };
    // Valid pad indices run from 0 to 3. With -1 or 4 the connected flag counts for nothing: -1
    // falls through to the joystick, and 4 with no joystick gives None. Media playing gives None
    // whatever is plugged in.
    const Case cases[] = {
        {false, 0, true, true, PadSource::XInput},    {false, 3, true, false, PadSource::XInput},
        {false, 0, false, true, PadSource::Joystick}, {false, -1, true, true, PadSource::Joystick},
        {false, 4, true, false, PadSource::None},     {false, 0, false, false, PadSource::None},
        {true, 0, true, true, PadSource::None},       {true, -1, false, true, PadSource::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChoosePadSource(c.media, c.pad, c.connected, c.joystick), c.expected)
            << c.media << " " << c.pad << " " << c.connected << " " << c.joystick;
}

// Builds an event whose first parameter is the button index for down and up events, or the signed
// step count for the wheel.
KernelEvent Mouse(int32_t id, intptr_t p1) {
    return KernelEvent{id, p1, 0};
}

TEST(HandleMouseEvent, ConsoleAndModesTakeTheEventFirst) {
    struct Case {
        bool console;
        uint32_t mode;
        MouseAction expected;
    };
    // The console is asked before the mode: mode 2 alone gives Ignored, but with the console open
    // it gives Console. Modes 1, 16 and 128 let buttons through.
    const Case cases[] = {
        {true, 1, MouseAction::Console},   {true, 2, MouseAction::Console},
        {false, 2, MouseAction::Ignored},  {false, 4, MouseAction::Ignored},
        {false, 32, MouseAction::Ignored}, {false, 1, MouseAction::Buttons},
        {false, 16, MouseAction::Buttons}, {false, 128, MouseAction::Buttons},
    };
    for (const Case& c : cases) {
        // Fresh for each row, so the left state checked below can come from this event alone.
        MouseButtons buttons;
        MouseContext context{c.console, c.mode, 0};
        const MouseDecision d = HandleMouseEvent(Mouse(EV_MOUSE_DOWN, 0), context, buttons);
        EXPECT_EQ(d.action, c.expected) << c.console << " " << c.mode;
        // An event taken by the console or ignored by the mode must leave the button state
        // untouched, not just report another action.
        EXPECT_EQ(buttons.left, c.expected == MouseAction::Buttons);
    }
}

TEST(HandleMouseEvent, ButtonsSetAndClearTheirStates) {
    // One state is carried through the whole table, so each row expects what the earlier rows left
    // behind. Reordering the rows breaks it.
    MouseButtons buttons;
    MouseContext context;
    struct Case {
        int32_t id;
        intptr_t button;
        MouseAction action;
        bool left, right, middle;
    };
    // Index 0 is left, 1 right and 2 middle. Indices 3 and 4 give None and change nothing, as does
    // a key event, even though its parameter 0 would name the left button.
    const Case cases[] = {
        {EV_MOUSE_DOWN, 0, MouseAction::Buttons, true, false, false},
        {EV_MOUSE_DOWN, 1, MouseAction::Buttons, true, true, false},
        {EV_MOUSE_DOWN, 2, MouseAction::Buttons, true, true, true},
        {EV_MOUSE_DOWN, 3, MouseAction::None, true, true, true},
        {EV_MOUSE_UP, 1, MouseAction::Buttons, true, false, true},
        {EV_MOUSE_UP, 0, MouseAction::Buttons, false, false, true},
        {EV_MOUSE_UP, 4, MouseAction::None, false, false, true},
        {EV_MOUSE_UP, 2, MouseAction::Buttons, false, false, false},
        {EV_KEY_DOWN, 0, MouseAction::None, false, false, false},
    };
    for (const Case& c : cases) {
        const MouseDecision d = HandleMouseEvent(Mouse(c.id, c.button), context, buttons);
        EXPECT_EQ(d.action, c.action) << c.id << " " << c.button;
        EXPECT_EQ(buttons.left, c.left);
        EXPECT_EQ(buttons.right, c.right);
        EXPECT_EQ(buttons.middle, c.middle);
    }
}

TEST(HandleMouseEvent, WheelByCameraMode) {
    struct Case {
        int32_t cameraMode;
        intptr_t steps;
        MouseAction action;
        float value;
    };
    // Camera mode 5 scales and modes 0 and 1 move by 0.1 a step, so -3 steps give -0.3. The zoom
    // is linear in the steps, not compounded: 2 steps give 2 * 1.05 = 2.1, not 1.05 * 1.05. Zero
    // steps give None, never a zoom factor of 0.
    const Case cases[] = {
        {5, 1, MouseAction::OrthoZoom, 1.05f},
        {5, -1, MouseAction::OrthoZoom, 1.0f / 1.05f}, // backwards divides the scale by 1.05
        {5, 2, MouseAction::OrthoZoom, 2.1f},
        {5, 0, MouseAction::None, 0.0f},
        {6, 1, MouseAction::Ignored, 0.0f},
        {0, 1, MouseAction::CameraMove, 0.1f},
        {1, -3, MouseAction::CameraMove, -0.3f},
        {0, 0, MouseAction::None, 0.0f},
    };
    for (const Case& c : cases) {
        MouseButtons buttons;
        MouseContext context{false, 1, c.cameraMode};
        const MouseDecision d = HandleMouseEvent(Mouse(EV_MOUSE_WHEEL, c.steps), context, buttons);
        EXPECT_EQ(d.action, c.action) << c.cameraMode << " " << c.steps;
        EXPECT_NEAR(d.value, c.value, 1e-6f) << c.cameraMode << " " << c.steps;
    }
    // The factor multiplies a scale, so zero steps must give the neutral 1, while the camera move
    // is a distance and gives 0. Negative steps give the reciprocal of the positive factor.
    EXPECT_FLOAT_EQ(OrthoWheelFactor(0), 1.0f);
    EXPECT_FLOAT_EQ(OrthoWheelFactor(-2), 1.0f / 2.1f);
    EXPECT_FLOAT_EQ(CameraWheelFactor(0), 0.0f);
}

TEST(MouseDelta, FirstFrameIsStillAndTheFilterAverages) {
    MouseDelta delta;
    // The first position has nothing to be compared with, so it gives no movement; otherwise the
    // view would jump by 100, 50.
    delta.Update(100.0f, 50.0f, false);
    EXPECT_FLOAT_EQ(delta.GetX(), 0.0f);
    EXPECT_FLOAT_EQ(delta.GetY(), 0.0f);
    delta.Update(110.0f, 40.0f, false);
    EXPECT_FLOAT_EQ(delta.GetX(), 10.0f);
    EXPECT_FLOAT_EQ(delta.GetY(), -10.0f);
    delta.Update(130.0f, 40.0f, true); // mean of 20 and 10, of 0 and -10
    EXPECT_FLOAT_EQ(delta.GetX(), 15.0f);
    EXPECT_FLOAT_EQ(delta.GetY(), -5.0f);
    // The filter averages with its own last output, not the last raw movement: the mouse stood
    // still, so (0 + 15) / 2 = 7.5, where the raw 20 would have given 10.
    delta.Update(130.0f, 40.0f, true);
    EXPECT_FLOAT_EQ(delta.GetX(), 7.5f);
    // After a reset the next position counts as a first one again. Without it the jump from 130 to
    // 0 would show up as movement.
    delta.Reset();
    delta.Update(0.0f, 0.0f, true);
    EXPECT_FLOAT_EQ(delta.GetX(), 0.0f);
}

TEST(CursorShowCounter, CountedRequestsNest) {
    CursorShowCounter counter;
    struct Step {
        bool show;
        bool counted;
        bool visible;
        int32_t count;
    };
    // Counted requests move the count by one and the cursor shows from 0 up. An uncounted wish
    // leaves the count alone and decides only at 0: at -1 a wish to show stays hidden, at 1 a wish
    // to hide stays visible. The rows build on each other.
    const Step steps[] = {
        {false, true, false, -1}, {false, true, false, -2}, {true, true, false, -1},
        {true, false, false, -1}, // uncounted wishes do not beat the counter
        {true, true, true, 0},    {false, false, false, 0}, {true, false, true, 0},
        {true, true, true, 1},    {false, false, true, 1},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(counter.Apply(s.show, s.counted), s.visible) << s.show << s.counted;
        EXPECT_EQ(counter.Get(), s.count);
    }
}

TEST(CursorShowCounter, ProgramCounterWithoutWindow) {
    // The counter is shared by the whole program, so it is reset before and after to keep this
    // test independent of others. A null window is accepted: the answer comes from the count,
    // which goes to -1, stays there for the uncounted wish, then returns to 0.
    GetCursorShowCounter().Reset();
    EXPECT_FALSE(SetCursorShown(nullptr, false, true));
    EXPECT_FALSE(SetCursorShown(nullptr, true, false));
    EXPECT_TRUE(SetCursorShown(nullptr, true, true));
    GetCursorShowCounter().Reset();
}

TEST(WriteJoystickState, ThirtySixLinesFromTwentyDown) {
    struct Line {
        int32_t x, y;
        std::string text;
    };
    std::vector<Line> lines;
    input::JoystickState joystick;
    joystick.x = 5;
    joystick.sliders[1] = -7;
    const int32_t n = WriteJoystickState(
        joystick,
        [](void* user, int32_t x, int32_t y, const char* text) {
            // The lambda captures nothing so that it can serve as a plain function pointer; the
            // vector arrives through the user pointer. Storing the text in a std::string copies
            // it, so the writer's buffer need not outlive the call.
            static_cast<std::vector<Line>*>(user)->push_back({x, y, text});
        },
        &lines);
    // Fatal checks, because the lines below index up to 35.
    ASSERT_EQ(n, 36);
    ASSERT_EQ(lines.size(), 36u);
    EXPECT_EQ(lines[0].x, 600);
    EXPECT_EQ(lines[0].y, 20);
    EXPECT_EQ(lines[0].text, "lX 5");
    EXPECT_EQ(lines[7].text, "rglSlider1 -7");
    EXPECT_EQ(lines[8].text, "rgdwPOV[0] -1"); // a centred hat
    // Lines are 10 apart: 20 + 35 * 10 = 370.
    EXPECT_EQ(lines[35].y, 370);
    EXPECT_EQ(lines[35].text, "rglFSlider[1] 0");
    // With no function to draw through, nothing is written and the count is 0.
    EXPECT_EQ(WriteJoystickState(joystick, nullptr, nullptr), 0);
}

class ScriptCallbackTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a server
    // that did not start.
    void SetUp() override { ASSERT_TRUE(server.Init()); }
    void TearDown() override { server.Shutdown(); }

    int32_t GlobalInt(const char* name) {
        // A value no test expects, so a global that was never set cannot pass for a real 0.
        int32_t value = -12345;
        server.GetGlobals().GetInt(name, value);
        return value;
    }
    float GlobalFloat(const char* name) {
        float value = -1.0f;
        server.GetGlobals().GetFloat(name, value);
        return value;
    }

    ScriptServer& server = GetScriptServer();
};

TEST_F(ScriptCallbackTest, XInputStateFields) {
    ASSERT_TRUE(
        server.ExecuteString("calls = 0\n"
                             "function XInputCallback(s)\n"
                             "  calls = calls + 1\n"
                             "  lt, rt, lx, ly, rx, ry = s.leftTrigger, s.rightTrigger, s.thumbLX, s.thumbLY,"
                             " s.thumbRX, s.thumbRY\n"
                             "  sens, mode = s.sensitive, s.controlMode\n"
                             "end\n"));
    // The trigger and left stick sit at the ends of their ranges, showing that raw values reach
    // the script unscaled; the sensitivity is handed over as a separate field for the script to
    // apply.
    input::PadState pad;
    pad.leftTrigger = 255;
    pad.rightTrigger = 3;
    pad.leftThumbX = -32768;
    pad.leftThumbY = 32767;
    pad.rightThumbX = 12;
    pad.rightThumbY = -5;
    ASSERT_TRUE(CallXInputCallback(pad, 2.0f, 16));
    EXPECT_EQ(GlobalInt("calls"), 1);
    EXPECT_EQ(GlobalInt("lt"), 255);
    EXPECT_EQ(GlobalInt("rt"), 3);
    EXPECT_EQ(GlobalInt("lx"), -32768);
    EXPECT_EQ(GlobalInt("ly"), 32767);
    EXPECT_EQ(GlobalInt("rx"), 12);
    EXPECT_EQ(GlobalInt("ry"), -5);
    EXPECT_FLOAT_EQ(GlobalFloat("sens"), 2.0f);
    EXPECT_EQ(GlobalInt("mode"), 16);
}

TEST_F(ScriptCallbackTest, JoystickStateFields) {
    ASSERT_TRUE(
        server.ExecuteString("function GamepadCallback(s)\n"
                             "  x, y, z, rz, s0, s1 = s.lX, s.lY, s.lZ, s.lRz, s.rglSlider0, s.rglSlider1\n"
                             "  vx, fz = s.lVX, s.lFRz\n"
                             "  n = 0 for k, v in pairs(s) do n = n + 1 end\n"
                             "  sens, mode = s.sensitive, s.controlMode\n"
                             "end\n"));
    input::JoystickState joystick;
    joystick.x = -1000;
    joystick.y = 1000;
    joystick.z = 3;
    joystick.rz = 4;
    joystick.sliders[0] = 250;
    joystick.sliders[1] = -250;
    ASSERT_TRUE(CallGamepadCallback(joystick, 1.5f, 1));
    EXPECT_EQ(GlobalInt("x"), -1000);
    EXPECT_EQ(GlobalInt("y"), 1000);
    EXPECT_EQ(GlobalInt("z"), 3);
    EXPECT_EQ(GlobalInt("rz"), 4);
    EXPECT_EQ(GlobalInt("s0"), 250);
    EXPECT_EQ(GlobalInt("s1"), -250);
    // These axes were left at their defaults. A field missing from the table would be nil in Lua
    // and leave no integer to read, so 0 shows that the field is there.
    EXPECT_EQ(GlobalInt("vx"), 0);
    EXPECT_EQ(GlobalInt("fz"), 0);
    EXPECT_EQ(GlobalInt("n"), 28); // 26 device fields, sensitive and controlMode
    EXPECT_FLOAT_EQ(GlobalFloat("sens"), 1.5f);
    EXPECT_EQ(GlobalInt("mode"), 1);
}

TEST_F(ScriptCallbackTest, MissingOrFailingCallbacksAreSkipped) {
    input::PadState pad;
    input::JoystickState joystick;
    EXPECT_FALSE(CallXInputCallback(pad, 2.0f, 1));
    EXPECT_FALSE(CallGamepadCallback(joystick, 1.5f, 1));
    // Two ways to fail after the plain absence above: a global of that name that is not a
    // function, and a function that raises an error. Both must come back as false.
    ASSERT_TRUE(server.ExecuteString("XInputCallback = 5\n"
                                     "function GamepadCallback(s) error('bad pad') end\n"));
    EXPECT_FALSE(CallXInputCallback(pad, 2.0f, 1));
    EXPECT_FALSE(CallGamepadCallback(joystick, 1.5f, 1));
    // The state still works afterwards.
    ASSERT_TRUE(server.ExecuteString("ok = 1"));
    EXPECT_EQ(GlobalInt("ok"), 1);
}

TEST_F(ScriptCallbackTest, NoCallbackWhileMediaPlays) {
    ASSERT_TRUE(server.ExecuteString("calls = 0\n"
                                     "function XInputCallback(s) calls = calls + 1 end\n"
                                     "function GamepadCallback(s) calls = calls + 1 end\n"));
    // Both callbacks exist and would count a call, so the 0 below comes from the media flag and
    // not from a missing function.
    EXPECT_EQ(PollInput(true), PadSource::None);
    EXPECT_EQ(GlobalInt("calls"), 0);
}

TEST(ScriptCallbacksWithoutServer, AnswerFalse) {
    // Holds because the script fixture shuts the shared server down after each of its tests.
    ASSERT_FALSE(GetScriptServer().IsStarted());
    input::PadState pad;
    EXPECT_FALSE(CallXInputCallback(pad, 2.0f, 1));
    EXPECT_FALSE(LoadGamepadScript());
}

} // namespace
} // namespace kyv::game
