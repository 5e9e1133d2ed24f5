/*
 * Feeds controller input to the Lua gamepad callbacks and turns mouse events and positions into
 * values for the caller. PollInput picks one source through ChoosePadSource, and the matching
 * callback function packs that device's state into a new table which CallWithState passes to a
 * script global. The mouse functions apply no camera change themselves: HandleMouseEvent updates
 * the caller's button flags and answers a decision. The cursor counter is shared by all callers of
 * SetCursorShown, so their counted requests add up.
 */
#include "app/InputPoll.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/ImpulseSystem.h"
#include "script/ScriptServer.h"
#include "app/MainWindow.h"

namespace kyv::game {

namespace {
// lowest() is the most negative float. min() would be the smallest positive one and would shut
// zero and negative values out of the range.
constexpr float kFloatLowest = std::numeric_limits<float>::lowest();
constexpr float kFloatHighest = std::numeric_limits<float>::max();

CursorShowCounter g_cursorCounter;

// The cvar is looked up by name on each call, so one registered later counts from the next poll.
float XInputSensitive() {
    Cvar* cvar = FindCvar("xinput_sensitive");
    return cvar ? cvar->GetFloat() : kDefaultXInputSensitive;
}

// Without an impulse system the scripts receive control mode 0.
int32_t CurrentControlMode() {
    ImpulseSystem* system = ImpulseSystem::Get();
    return system ? int32_t(system->GetControlMode()) : 0;
}

// False covers both an undefined function and a failed call, so a caller cannot tell them apart.
// The argument has to be pushed between BeginCall and EndCall.
bool CallWithState(const char* name, ScriptDict& state) {
    ScriptDict function;
    // The globals are fetched anew for each call, so a function redefined by running the script
    // again is found without any cached handle going stale.
    ScriptDict globals = GetScriptServer().GetGlobals();
    if (!globals.GetFunction(name, function)) return false; // not defined: skipped
    if (!function.BeginCall()) return false;
    function.PushArgTable(state);
    return function.EndCall();
}
} // namespace

Cvar g_cvarJoySensitive("joy_sensitive", "1.5", "Sensitivity passed with the joystick state", CVAR_SAVED,
                        kFloatLowest, kFloatHighest);
Cvar g_cvarJoyAxisThrottle(CVAR_STRING, "joy_axisThrottle", "rglSlider0",
                           "Joystick axis the gamepad script reads as throttle", CVAR_SAVED);
Cvar g_cvarJoyAxisSteer(CVAR_STRING, "joy_axisSteer", "lX",
                        "Joystick axis the gamepad script reads as steering", CVAR_SAVED);
Cvar g_cvarJoyShowState("joy_showState", "0", "Show the joystick state", CVAR_NOSAVE, 0, 1);
Cvar g_cvarMouseFilter("m_filter", "1", "Smooth the mouse movement over two frames", CVAR_NOSAVE, 0, 1);

bool LoadGamepadScript() {
    ScriptServer& server = GetScriptServer();
    return server.IsStarted() && server.ExecuteFile(kGamepadScript);
}

// Playing media overrides every device, and a usable pad beats the joystick. A pad index of -1, or
// a pad that does not answer, falls through to the joystick: (false, -1, false, true) gives
// Joystick.
PadSource ChoosePadSource(bool mediaPlaying, int32_t padIndex, bool padConnected, bool joystickPresent) {
    if (mediaPlaying) return PadSource::None;
    if (padIndex >= 0 && padIndex < input::kMaxPads && padConnected) return PadSource::XInput;
    if (joystickPresent) return PadSource::Joystick;
    return PadSource::None;
}

// Triggers and thumb sticks go in as the device layer reports them. No dead zone or scaling is
// applied here; the sensitivity only travels along for the script to use.
bool CallXInputCallback(const input::PadState& pad, float sensitive, int32_t controlMode) {
    ScriptServer& server = GetScriptServer();
    if (!server.IsStarted()) return false;
    ScriptDict state(server.GetState());
    if (!state) return false;
    state.SetInt("leftTrigger", pad.leftTrigger);
    state.SetInt("rightTrigger", pad.rightTrigger);
    state.SetInt("thumbLX", pad.leftThumbX);
    state.SetInt("thumbLY", pad.leftThumbY);
    state.SetInt("thumbRX", pad.rightThumbX);
    state.SetInt("thumbRY", pad.rightThumbY);
    state.SetFloat("sensitive", sensitive);
    state.SetInt("controlMode", controlMode);
    return CallWithState(kXInputCallbackName, state);
}

bool CallGamepadCallback(const input::JoystickState& joystick, float sensitive, int32_t controlMode) {
    ScriptServer& server = GetScriptServer();
    if (!server.IsStarted()) return false;
    ScriptDict state(server.GetState());
    if (!state) return false;
    // The keys are a contract with the script: the defaults of joy_axisSteer and joy_axisThrottle,
    // lX and rglSlider0, name entries of this table.
    state.SetInt("lX", joystick.x);
    state.SetInt("lY", joystick.y);
    state.SetInt("lZ", joystick.z);
    state.SetInt("lRx", joystick.rx);
    state.SetInt("lRy", joystick.ry);
    state.SetInt("lRz", joystick.rz);
    state.SetInt("rglSlider0", joystick.sliders[0]);
    state.SetInt("rglSlider1", joystick.sliders[1]);
    // The device layer reads positions only: velocities, accelerations and
    // forces are always 0.
    static const char* const kUnread[] = {"lVX", "lVY", "lVZ", "lVRx", "lVRy", "lVRz",
                                          "lAX", "lAY", "lAZ", "lARx", "lARy", "lARz",
                                          "lFX", "lFY", "lFZ", "lFRx", "lFRy", "lFRz"};
    // Explicit zeros give a script that reads these keys a number instead of nil.
    for (const char* name : kUnread) state.SetInt(name, 0);
    state.SetFloat("sensitive", sensitive);
    state.SetInt("controlMode", controlMode);
    return CallWithState(kGamepadCallbackName, state);
}

PadSource PollInput(bool mediaPlaying) {
    PollControllers();
    ImpulseSystem* system = ImpulseSystem::Get();
    const int32_t pad = system ? system->GetPrimaryPad() : -1;
    // The range test comes first, so the connection query only sees valid pad indices.
    const bool padConnected = pad >= 0 && pad < input::kMaxPads && IsXInputPadConnected(pad);
    const PadSource source = ChoosePadSource(mediaPlaying, pad, padConnected, input::HasJoystick());
    switch (source) {
    case PadSource::XInput:
        // system cannot be null here: without it pad is -1, padConnected is false and XInput is
        // not chosen.
        CallXInputCallback(system->GetPadState(pad), XInputSensitive(), CurrentControlMode());
        break;
    case PadSource::Joystick: {
        PollJoystick();
        if (system && system->IsJoystickPolled())
            CallGamepadCallback(system->GetJoystickState(), g_cvarJoySensitive.GetFloat(),
                                CurrentControlMode());
        break;
    }
    case PadSource::None:
        break;
    }
    // The source is answered even when its callback was missing or failed.
    return source;
}

MouseDecision HandleMouseEvent(const KernelEvent& event, const MouseContext& context, MouseButtons& buttons) {
    MouseDecision decision;
    if (event.id != EV_MOUSE_DOWN && event.id != EV_MOUSE_UP && event.id != EV_MOUSE_WHEEL) return decision;
    // The console test precedes the control mode test, so an open console gets the event in every
    // mode, and the button flags stay untouched.
    if (context.consoleOpen) {
        decision.action = MouseAction::Console;
        return decision;
    }
    if (context.controlMode == kControlModeUi || context.controlMode == kControlModeConsole ||
        context.controlMode == kControlModeCinematic) {
        decision.action = MouseAction::Ignored;
        return decision;
    }
    if (event.id == EV_MOUSE_DOWN || event.id == EV_MOUSE_UP) {
        const bool down = event.id == EV_MOUSE_DOWN;
        switch (event.param1) {
        case 0:
            buttons.left = down;
            break;
        case 1:
            buttons.right = down;
            break;
        case 2:
            buttons.middle = down;
            break;
        default:
            return decision; // other buttons are not used
        }
        decision.action = MouseAction::Buttons;
        return decision;
    }
    // The wheel: param1 carries the signed steps.
    const intptr_t raw = event.param1;
    if (raw == 0) return decision;
    // The clamp runs at pointer width, before the narrowing, so a huge value cannot wrap: 5000
    // becomes 1000.
    const int32_t steps = raw > 1000 ? 1000 : raw < -1000 ? -1000 : int32_t(raw);
    if (context.cameraMode == kCameraModeNoWheel) {
        decision.action = MouseAction::Ignored;
    } else if (context.cameraMode == kCameraModeOrtho) {
        decision.action = MouseAction::OrthoZoom;
        decision.value = OrthoWheelFactor(steps);
    } else {
        decision.action = MouseAction::CameraMove;
        decision.value = CameraWheelFactor(steps);
    }
    return decision;
}

float OrthoWheelFactor(int32_t steps) {
    // Zero must leave before the division below. Otherwise the result is always positive, and
    // opposite steps cancel out: 2 gives 2.1, and -2 gives 1 / 2.1, about 0.476.
    if (steps == 0) return 1.0f;
    const float w = float(steps) * 1.05f;
    return w > 0.0f ? w : -1.0f / w;
}

float CameraWheelFactor(int32_t steps) {
    // The sign carries the direction: 3 steps give 0.3, and -3 give -0.3.
    return float(steps) * 0.1f;
}

void MouseDelta::Update(float x, float y, bool filter) {
    if (!m_started) {
        m_started = true;
        m_previousX = x;
        m_previousY = y;
    }
    float dx = x - m_previousX;
    float dy = y - m_previousY;
    // The raw position is kept, not a smoothed one, so filtering never makes the tracked position
    // drift from the real one.
    m_previousX = x;
    m_previousY = y;
    // The stored delta is itself a filtered one, so a movement fades by halves: x positions 100,
    // 110, 110 give deltas 0, 5, 2.5.
    if (filter) {
        dx = (dx + m_deltaX) * 0.5f;
        dy = (dy + m_deltaY) * 0.5f;
    }
    m_deltaX = dx;
    m_deltaY = dy;
}

bool CursorShowCounter::Apply(bool show, bool counted) {
    if (counted) m_counter += show ? 1 : -1;
    // From 0, two counted hides reach -2. One counted show leaves -1, still hidden, and a second
    // reaches 0, where its own wish shows the cursor. An uncounted show at -1 answers false and
    // changes nothing.
    return m_counter != 0 ? m_counter > 0 : show;
}

bool SetCursorShown(MainWindow* window, bool show, bool counted) {
    // The counter moves even without a window, so paired requests stay balanced.
    const bool visible = g_cursorCounter.Apply(show, counted);
    if (window) {
        window->SetCursorShown(visible);
        window->SetCursorVisible(visible);
    }
    return visible;
}

CursorShowCounter& GetCursorShowCounter() {
    return g_cursorCounter;
}

int32_t WriteJoystickState(const input::JoystickState& joystick, DebugTextWriter writer, void* user) {
    if (!writer) return 0;
    struct Line {
        const char* label;
        int32_t value;
    };
    const Line lines[] = {
        {"lX", joystick.x},
        {"lY", joystick.y},
        {"lZ", joystick.z},
        {"lRx", joystick.rx},
        {"lRy", joystick.ry},
        {"lRz", joystick.rz},
        {"rglSlider0", joystick.sliders[0]},
        {"rglSlider1", joystick.sliders[1]},
        {"rgdwPOV[0]", int32_t(joystick.povs[0])},
        {"rgdwPOV[1]", int32_t(joystick.povs[1])},
        {"rgdwPOV[2]", int32_t(joystick.povs[2])},
        {"rgdwPOV[3]", int32_t(joystick.povs[3])},
        {"lVX", 0},
        {"lVY", 0},
        {"lVZ", 0},
        {"lVRx", 0},
        {"lVRy", 0},
        {"lVRz", 0},
        {"rglVSlider[0]", 0},
        {"rglVSlider[1]", 0},
        {"lAX", 0},
        {"lAY", 0},
        {"lAZ", 0},
        {"lARx", 0},
        {"lARy", 0},
        {"lARz", 0},
        {"rglASlider[0]", 0},
        {"rglASlider[1]", 0},
        {"lFX", 0},
        {"lFY", 0},
        {"lFZ", 0},
        {"lFRx", 0},
        {"lFRy", 0},
        {"lFRz", 0},
        {"rglFSlider[0]", 0},
        {"rglFSlider[1]", 0},
    };
    // With 36 rows the last one lands at y = 370.
    int32_t y = 20;
    int32_t count = 0;
    char text[64];
    for (const Line& line : lines) {
        std::snprintf(text, sizeof(text), "%s %d", line.label, line.value);
        writer(user, 600, y, text);
        y += 10;
        ++count;
    }
    return count;
}

} // namespace kyv::game
