#pragma once
// The game's per-frame input poll and its mouse handling.
//
// Once per frame the pads and the plain joystick are read (the key bindings
// see their buttons); then, unless the slideshow or a video plays, the analog
// state of the active pad, or else of the plain joystick, goes to the global
// script functions XInputCallback or GamepadCallback that "scripts/Gamepad.lua"
// defines, which turn it into steering and throttle. A callback that is not
// defined is skipped; a failing one is logged by the script server and leaves
// the state as it was.
//
// The mouse: button and wheel events (107, 108, 110) set the game's button
// states or zoom the cameras; the frame's mouse delta comes from the main
// window's unbounded position, optionally smoothed (m_filter); the cursor's
// show counter lets hide and show requests nest.
//
// Main thread only.
#include <cstdint>

#include "core/Cvar.h"
#include "core/Kernel.h"
#include "platform/input/InputDevices.h"

namespace kyv::game {

class MainWindow;

extern Cvar g_cvarJoySensitive;    // "joy_sensitive"
extern Cvar g_cvarJoyAxisThrottle; // "joy_axisThrottle"
extern Cvar g_cvarJoyAxisSteer;    // "joy_axisSteer"
extern Cvar g_cvarJoyShowState;    // "joy_showState"
extern Cvar g_cvarMouseFilter;     // "m_filter"

constexpr const char* kGamepadScript = "scripts/Gamepad.lua";
constexpr const char* kXInputCallbackName = "XInputCallback";
constexpr const char* kGamepadCallbackName = "GamepadCallback";
// "sensitive" of the pad state while the camera cvar is missing.
constexpr float kDefaultXInputSensitive = 2.0f;

// Control modes of the bindings that the mouse handling tests.
constexpr uint32_t kControlModeUi = 2;
constexpr uint32_t kControlModeConsole = 4;
constexpr uint32_t kControlModeCinematic = 32;
// Camera modes with their own wheel handling.
constexpr int32_t kCameraModeOrtho = 5;
constexpr int32_t kCameraModeNoWheel = 6;

// Runs "scripts/Gamepad.lua" (at game start).
bool LoadGamepadScript();

// Where this frame's analog state comes from.
enum class PadSource : uint8_t { None, XInput, Joystick };
// mediaPlaying: the slideshow or a video plays. padIndex: the input system's
// active pad; padConnected: whether that pad answers.
PadSource ChoosePadSource(bool mediaPlaying, int32_t padIndex, bool padConnected, bool joystickPresent);

// Calls the script callbacks with a new state table (see the file comment).
// False when the script server is down, the function is not defined or the
// call failed.
bool CallXInputCallback(const input::PadState& pad, float sensitive, int32_t controlMode);
bool CallGamepadCallback(const input::JoystickState& joystick, float sensitive, int32_t controlMode);

// The per-frame poll (GameApp::PollInput). Answers the source used.
PadSource PollInput(bool mediaPlaying);

// The game's three mouse-button states.
struct MouseButtons {
    bool left = false;
    bool right = false;
    bool middle = false;
};

struct MouseContext {
    bool consoleOpen = false; // the console takes the event
    uint32_t controlMode = 1;
    int32_t cameraMode = 0;
};

enum class MouseAction : uint8_t {
    None,       // nothing to do (other events, other buttons, zero steps)
    Console,    // hand the event to the console
    Ignored,    // the control mode or camera mode ignores it
    Buttons,    // the button states changed
    OrthoZoom,  // multiply cam_orthoScaleFactor by value, then resize the ortho view
    CameraMove, // move the free camera along its view axis by value x |position - target|
};

struct MouseDecision {
    MouseAction action = MouseAction::None;
    float value = 0.0f;
};

// GameApp::OnMouse without the camera work, which the caller does from the
// decision. Button states change here.
MouseDecision HandleMouseEvent(const KernelEvent& event, const MouseContext& context, MouseButtons& buttons);
// Wheel steps s in the orthographic camera: w = 1.05 s; w when w > 0, else
// -1 / w; 1 for no steps.
float OrthoWheelFactor(int32_t steps);
// Wheel steps s for the free camera: s x 0.1 (times the eye-target distance).
float CameraWheelFactor(int32_t steps);

// The frame's mouse delta from the unbounded position.
class MouseDelta {
public:
    // The first update takes the position as the previous one (delta 0).
    // filter: each component becomes the mean of itself and the last delta.
    void Update(float x, float y, bool filter);
    void Reset() { *this = MouseDelta{}; }
    float GetX() const { return m_deltaX; }
    float GetY() const { return m_deltaY; }

private:
    bool m_started = false;
    float m_previousX = 0.0f;
    float m_previousY = 0.0f;
    float m_deltaX = 0.0f;
    float m_deltaY = 0.0f;
};

// The cursor's show counter: counted requests nest; at 0 the caller's wish
// decides.
class CursorShowCounter {
public:
    // Answers whether the cursor is to be visible.
    bool Apply(bool show, bool counted);
    int32_t Get() const { return m_counter; }
    void Reset() { m_counter = 0; }

private:
    int32_t m_counter = 0;
};

// GameApp::SetCursorShown without the UI: the program's counter decides, the
// main window (when given) takes the flag and shows or hides the cursor.
// Answers the visibility, which the caller gives the UI manager.
bool SetCursorShown(MainWindow* window, bool show, bool counted);
CursorShowCounter& GetCursorShowCounter();

// The joystick state display: 36 lines at x = 600 from y = 20, one every 10
// pixels. Answers the number of lines written.
using DebugTextWriter = void (*)(void* user, int32_t x, int32_t y, const char* text);
int32_t WriteJoystickState(const input::JoystickState& joystick, DebugTextWriter writer, void* user);

} // namespace kyv::game
