// The UI manager's input dispatch: keys, mouse, pads and the pad poll to
// windows, the click tracker, the window under the mouse, the mouse capture
// and the tool-tip timing (see UiManager.h and UiInput.h).
#include "ui/input/UiInput.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Cvar.h"
#include "core/ImpulseSystem.h"
#include "ui/UiManager.h"
#include "ui/UiScriptCallbacks.h"
#include "ui/widgets/TooltipWnd.h"
#include "ui/wnd/Wnd.h"

namespace kyv {

// Named: the UI library builds as one unit, where anonymous names meet.
namespace uiinput {

// Routes keys, mouse and pad input to the window that should answer it: the focus window for keys
// and sticks, and the capture window or else the window under the pointer for the mouse. An input
// starts at that target and climbs through the parents until one answers true; at each window a
// script function goes before the built-in handler. Presses also feed a click tracker whose timer
// tells a click from a double click. Pointer moves refresh the hover window, which drives
// mouse-in, mouse-out and the tool tips. The climb holds windows by handle, because a handler may
// remove them.
Cvar g_dblClickTimeOut("ui_dblClickTimeOut", "0.3f", "Double-click time in seconds", CVAR_SAVED,
                       -std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
// At 0.001 or below the tip shows straight from RestartTooltip, without waiting for
// AdvanceTooltip.
Cvar g_tooltipDelay("ui_tooltipDelay", "0.5", "Hover time before a tool tip shows", CVAR_SAVED,
                    -std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
// Counted from the moment the tip shows, not from the start of the hover. With the defaults a tip
// appears after 0.5 s and goes about 3 s later, 3.5 s into the hover.
Cvar g_tooltipLifeTime("ui_tooltipLifeTime", "3.0", "Time a tool tip stays; a negative value keeps it",
                       CVAR_SAVED, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max());

// Callback indices of the input operations (UiScriptCallbacks.cpp).
constexpr int32_t kCbKeyDown = 3;
constexpr int32_t kCbKeyUp = 4;
constexpr int32_t kCbMouseMove = 17;
constexpr int32_t kCbMouseWheel = 18;
constexpr int32_t kCbJoyKeyDown = 19;
constexpr int32_t kCbJoyKeyDown1 = 20;
constexpr int32_t kCbJoyKeyUp = 21;
constexpr int32_t kCbJoyKeyUp1 = 22;
constexpr int32_t kCbJoyMove = 23;
constexpr int32_t kCbJoyMove1 = 24;
constexpr int32_t kCbCaptureMouse = 27;
constexpr int32_t kCbReleaseMouseCapture = 28;
constexpr int32_t kCbMouseIn = 29;
constexpr int32_t kCbMouseOut = 30;

// The device kind goes to the joystick handlers as their last argument.
constexpr int32_t kDeviceKindPad = 0;
constexpr int32_t kDeviceKindOther = 2;
// The second player's pad keys use the "_1" callbacks.
constexpr int32_t kSecondPadFirstKey = 247;
// Both ends belong to the range, so it spans 16 keys.
constexpr int32_t kSecondPadLastKey = 262;
// The plain joystick's hat as four keys: up, down, left, right.
constexpr int32_t kHatKeys[4] = {327, 328, 329, 330};
// Paired by index with kHatKeys, in hundredths of a degree clockwise from up: 0 up, 18000 down,
// 27000 left, 9000 right.
constexpr uint32_t kHatAngles[4] = {0, 18000, 27000, 9000};

using MouseHandler = bool (Wnd::*)(float, float, int32_t);

// Pairs the script callback index of each button event with the built-in handler for the same
// event. AskWindow uses one or the other, so a row's two halves must stay in the same order.
struct ButtonCallbacks {
    int32_t down, up, click, doubleClick;
    MouseHandler onDown, onUp, onClick, onDoubleClick;
};
// Buttons 0 left, 1 right, 2 middle.
const ButtonCallbacks kButtons[3] = {
    {5, 6, 11, 14, &Wnd::OnMouseLButtonDown, &Wnd::OnMouseLButtonUp, &Wnd::OnMouseLButtonClick,
     &Wnd::OnMouseLButtonDblClick},
    {9, 10, 13, 16, &Wnd::OnMouseRButtonDown, &Wnd::OnMouseRButtonUp, &Wnd::OnMouseRButtonClick,
     &Wnd::OnMouseRButtonDblClick},
    {7, 8, 12, 15, &Wnd::OnMouseMButtonDown, &Wnd::OnMouseMButtonUp, &Wnd::OnMouseMButtonClick,
     &Wnd::OnMouseMButtonDblClick},
};

// One window's answer: its script function of the callback when its table
// has one (the function's boolean, false for none), else the built-in
// handler. The arguments go as the callback record's kinds say (floats
// widen to double, ints as int).
template <typename Builtin, typename... Args>
bool AskWindow(Wnd& window, int32_t callback, Builtin&& builtin, Args... args) {
    ScriptDict* table = window.GetScriptTable();
    if (table && table->IsValid()) {
        UiValue answer;
        answer.SetBool(0);
        // Script replaces the built-in handler instead of adding to it: once a function was
        // called, even its false is final for this window and the input climbs on. The built-in
        // handler runs only when CallScriptCallback reports false.
        if (CallScriptCallback(*table, FindUiCallback(callback), &answer, args...)) return answer.ToBool();
    }
    return builtin();
}

// Offers an input to the target and then to each parent until one answers
// true. `ask` gets the window and the input position in its own space. The
// climb goes by handles: a window a handler removed ends it.
template <typename Ask> bool Bubble(const UiManager& ui, int32_t target, float x, float y, Ask&& ask) {
    int32_t handle = target;
    while (Wnd* window = ui.GetWnd(handle)) {
        // x and y stay in absolute space and are made local for each window anew. A pointer at
        // (110, 60) is (10, 10) for a window at (100, 50) and (90, 40) for its parent at (20, 20).
        const Vec2 origin = window->GetAbsolutePos();
        if (ask(*window, x - origin.x, y - origin.y)) return true;
        // Fetched again because the handler may have destroyed the window, which would leave the
        // old pointer dangling.
        window = ui.GetWnd(handle);
        const Wnd* parent = window ? window->GetParent() : nullptr;
        handle = parent ? parent->GetHandle() : kUiNoHandle;
    }
    return false;
}

// The bubbling of a mouse callback with (local x, local y, target handle).
bool BubbleMouse(const UiManager& ui, int32_t target, float x, float y, int32_t callback,
                 MouseHandler handler) {
    // The target handle stays that of the first window during the whole climb, so a parent can
    // tell which window the input began on; only lx and ly change from step to step.
    return Bubble(ui, target, x, y, [&](Wnd& window, float lx, float ly) {
        return AskWindow(
            window, callback, [&] { return (window.*handler)(lx, ly, target); }, double(lx), double(ly),
            int(target));
    });
}

// A window's own notification without bubbling: its script function when
// its table has one, else the built-in.
template <typename Builtin> void NotifyWindow(Wnd& window, int32_t callback, Builtin&& builtin) {
    ScriptDict* table = window.GetScriptTable();
    // No answer is asked for, so whatever the script function returns is ignored.
    if (table && table->IsValid() && CallScriptCallback(*table, FindUiCallback(callback), nullptr)) return;
    builtin();
}

bool Inside(const UiRect& rect, float x, float y) {
    // The right and bottom edges are outside: left 10 and width 20 cover 10 up to but not
    // including 30. Two windows that share an edge therefore never both match, and a window of
    // zero width or height matches nothing.
    return x >= rect.left && x < rect.left + rect.width && y >= rect.top && y < rect.top + rect.height;
}

// x, y in the space of the window's parent.
Wnd* FindUnder(Wnd* window, float x, float y, bool skipTransparent) {
    const UiRect rect = window->GetRect();
    const float lx = x - rect.left;
    const float ly = y - rect.top;
    // Goes from the last child backwards, so where siblings overlap the later one in the list
    // wins.
    for (Wnd* child = window->GetLastChild(); child; child = child->GetPrevSibling()) {
        // A child that misses the point is skipped with its whole subtree, so a grandchild
        // reaching out of its parent cannot be hit there.
        if (!Inside(child->GetRect(), lx, ly)) continue;
        if (Wnd* found = FindUnder(child, lx, ly, skipTransparent)) return found;
    }
    // Tested only after the children, so a transparent window still lets its own children be hit.
    // Null sends the caller on to the next sibling behind it.
    if (skipTransparent && (window->GetStyle() & Wnd::kStyleMouseTransparent)) return nullptr;
    // The rectangle of the window the search starts from is not tested here; only children are. A
    // search from the root thus gives the root for a point no child takes, unless it is
    // transparent.
    return window;
}

} // namespace uiinput

// --- The default pad source -------------------------------------------------------------------

int32_t UiPadSource::GetActivePad() const {
    const ImpulseSystem* system = ImpulseSystem::Get();
    return system ? system->GetPrimaryPad() : -1;
}

int32_t UiPadSource::GetSecondPad() const {
    const ImpulseSystem* system = ImpulseSystem::Get();
    return system ? system->GetSecondaryPad() : -1;
}

bool UiPadSource::PadAnswers(int32_t pad) const {
    // The range test comes first, so the -1 of an absent pad never reaches IsPadConnected.
    return pad >= 0 && pad < input::kMaxPads && input::IsPadConnected(pad);
}

input::PadState UiPadSource::ReadPad(int32_t pad) const {
    const ImpulseSystem* system = ImpulseSystem::Get();
    if (!system || !PadAnswers(pad)) return {};
    return system->GetPadState(pad);
}

bool UiPadSource::ReadJoystick(int32_t& x, int32_t& y, uint32_t& hat) const {
    const ImpulseSystem* system = ImpulseSystem::Get();
    // On false the outputs are left untouched, so the caller's starting values stand.
    if (!system || !system->IsJoystickPolled() || !input::HasJoystick()) return false;
    const input::JoystickState& state = system->GetJoystickState();
    x = state.x;
    y = state.y;
    hat = state.povs[0];
    return true;
}

UiPadSource& UiPadSource::Default() {
    // Built on first use and kept until the process ends, so the reference may be held.
    static UiPadSource source;
    return source;
}

// --- Targets ------------------------------------------------------------------------------------

Wnd* UiManager::FindWindowUnderMouse(Wnd* window, float x, float y, bool skipTransparent) {
    if (!window) return nullptr;
    // uiinput::FindUnder works in the parent's space.
    const Vec2 origin = window->GetAbsolutePos();
    // Moves the point from absolute space to the parent's. For a window at absolute (100, 50) with
    // a rectangle at (20, 10), the point (130, 70) becomes (50, 30); FindUnder takes the (20, 10)
    // off again and gets the local (30, 20).
    const UiRect rect = window->GetRect();
    return uiinput::FindUnder(window, x - origin.x + rect.left, y - origin.y + rect.top, skipTransparent);
}

int32_t UiManager::GetMouseTarget() const {
    // A capture handle whose window is gone fails this lookup, and the target falls back to the
    // window under the pointer without an explicit release.
    if (GetWnd(m_captureWnd)) return m_captureWnd;
    const Wnd* under = FindWindowUnderMouse(GetRootWnd(), m_mouseX, m_mouseY, true);
    return under ? under->GetHandle() : kUiNoHandle;
}

int32_t UiManager::GetKeyTarget() const {
    const Wnd* focus = GetWnd(m_focusWnd);
    // A focus window that is off screen gets no keys, though m_focusWnd itself is left as it is.
    return focus && focus->IsOnScreen() ? m_focusWnd : kUiNoHandle;
}

bool UiManager::IsMouseTransparent(int32_t handle) const {
    const Wnd* window = GetWnd(handle);
    // False for a handle without a window too, so callers that need a live window must check that
    // separately.
    return window && (window->GetStyle() & Wnd::kStyleMouseTransparent);
}

int32_t UiManager::GetDeviceKind() const {
    const UiPadSource& source = m_padSource ? *m_padSource : UiPadSource::Default();
    return source.PadAnswers(source.GetActivePad()) ? uiinput::kDeviceKindPad : uiinput::kDeviceKindOther;
}

// --- Keys ---------------------------------------------------------------------------------------

bool UiManager::DispatchKey(int32_t eventId, int32_t key, bool pad, bool pressed) {
    UiValue value1;
    UiValue value2;
    value1.SetInt(key);
    value2.SetInt(0);
    // The event goes out before a target is sought, so it is sent even when no window has the
    // focus. A true answer from PreviewUiEvent holds back the direct send only; the windows are
    // still asked.
    if (!PreviewUiEvent(eventId, kUiManagerHandle, kUiNoHandle, kUiDeliverImmediate, value1, value2) &&
        m_eventSystem && eventId < GetNumEvents())
        m_eventSystem->SendDirect(eventId, kUiManagerHandle, kUiNoHandle, value1, value2);

    // Looked up after the event, so a focus change made while it was handled already counts for
    // this key.
    const int32_t target = GetKeyTarget();
    if (target == kUiNoHandle) return false;
    if (!pad) {
        const int32_t callback = pressed ? uiinput::kCbKeyDown : uiinput::kCbKeyUp;
        // Keys have no position: zeros go in and the local coordinates are ignored.
        return uiinput::Bubble(*this, target, 0.0f, 0.0f, [&](Wnd& window, float, float) {
            return uiinput::AskWindow(
                window, callback,
                [&] {
                    return pressed ? window.OnKeyboardKeyDown(key, target)
                                   : window.OnKeyboardKeyUp(key, target);
                },
                int(key), int(target));
        });
    }
    const bool second = key >= uiinput::kSecondPadFirstKey && key <= uiinput::kSecondPadLastKey;
    const int32_t kind = GetDeviceKind();
    const int32_t callback = pressed ? (second ? uiinput::kCbJoyKeyDown1 : uiinput::kCbJoyKeyDown)
                                     : (second ? uiinput::kCbJoyKeyUp1 : uiinput::kCbJoyKeyUp);
    return uiinput::Bubble(*this, target, 0.0f, 0.0f, [&](Wnd& window, float, float) {
        return uiinput::AskWindow(
            window, callback,
            [&] {
                // The built-in choice must mirror the callback index chosen above, so that script
                // and built-in handlers see the same pad.
                if (pressed)
                    return second ? window.OnJoystickKeyDown_1(key, target, kind)
                                  : window.OnJoystickKeyDown(key, target, kind);
                return second ? window.OnJoystickKeyUp_1(key, target, kind)
                              : window.OnJoystickKeyUp(key, target, kind);
            },
            int(key), int(target), int(kind));
    });
}

bool UiManager::OnKeyboardKeyDown(int32_t key) {
    return DispatchKey(kUiEvKbKeyDown, key, false, true);
}
bool UiManager::OnKeyboardKeyUp(int32_t key) {
    return DispatchKey(kUiEvKbKeyUp, key, false, false);
}
bool UiManager::OnJoystickKeyDown(int32_t key) {
    return DispatchKey(kUiEvJoyKeyDown, key, true, true);
}
bool UiManager::OnJoystickKeyUp(int32_t key) {
    return DispatchKey(kUiEvJoyKeyUp, key, true, false);
}

bool UiManager::OnJoystickMove(const float vectors[8], int32_t hat, int32_t variant, int32_t deviceKind) {
    const int32_t target = GetKeyTarget();
    if (target == kUiNoHandle) return false;
    // Eight values in the order PollPads fills them: left stick x and y, the change of each since
    // the last poll, then the same four for the right stick.
    const float* v = vectors;
    const int32_t callback = variant == 0 ? uiinput::kCbJoyMove : uiinput::kCbJoyMove1;
    return uiinput::Bubble(*this, target, 0.0f, 0.0f, [&](Wnd& window, float, float) {
        return uiinput::AskWindow(
            window, callback,
            [&] {
                return variant == 0 ? window.OnJoystickMove(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                                                            hat, target, deviceKind)
                                    : window.OnJoystickMove_1(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                                                              hat, target, deviceKind);
            },
            double(v[0]), double(v[1]), double(v[2]), double(v[3]), double(v[4]), double(v[5]), double(v[6]),
            double(v[7]), int(hat), int(target), int(deviceKind));
    });
}

// --- Mouse --------------------------------------------------------------------------------------

bool UiManager::OnMouseButton(int32_t button, bool pressed) {
    // Keeps the index into kButtons inside its three rows.
    if (button < 0 || button > 2) return false;
    const int32_t target = GetMouseTarget();
    if (target == kUiNoHandle) return false;
    // A left or right press elsewhere closes an open combo list.
    if (pressed && button != 2 && m_openComboWnd != kUiNoHandle && !IsSameOrInside(target, m_openComboWnd)) {
        // The member is cleared before the list is closed, so code reached from CloseComboBox
        // finds no open list.
        const int32_t open = m_openComboWnd;
        m_openComboWnd = kUiNoHandle;
        CloseComboBox(open);
    }
    const uiinput::ButtonCallbacks& calls = uiinput::kButtons[button];
    const bool handled =
        uiinput::BubbleMouse(*this, target, m_mouseX, m_mouseY, pressed ? calls.down : calls.up,
                             pressed ? calls.onDown : calls.onUp);
    // Noted whatever the handlers answered, and with the target's handle, not that of the window
    // that answered. Releases do not come here: clicks are worked out from presses alone.
    if (pressed) NoteClickPress(button, target);
    return handled;
}

bool UiManager::DispatchClick(int32_t handle, int32_t button, bool doubleClick) {
    // The window may have gone since the press, because a click is only settled later.
    if (button < 0 || button > 2 || !GetWnd(handle)) return false;
    const uiinput::ButtonCallbacks& calls = uiinput::kButtons[button];
    return uiinput::BubbleMouse(*this, handle, m_mouseX, m_mouseY,
                                doubleClick ? calls.doubleClick : calls.click,
                                doubleClick ? calls.onDoubleClick : calls.onClick);
}

bool UiManager::OnMouseMove(float x, float y, float dx, float dy) {
    MoveDeviceCursor();
    UpdateHover();
    // Sought after UpdateHover, whose mouse-in and mouse-out handlers may have captured the mouse
    // or removed windows.
    const int32_t target = GetMouseTarget();
    if (target == kUiNoHandle) return false;
    // The target was found from m_mouseX and m_mouseY, but the local position comes from x and y,
    // so the two agree only when the caller passes the stored position.
    return uiinput::Bubble(*this, target, x, y, [&](Wnd& window, float lx, float ly) {
        return uiinput::AskWindow(
            window, uiinput::kCbMouseMove, [&] { return window.OnMouseMove(lx, ly, dx, dy, target); },
            double(lx), double(ly), double(dx), double(dy), int(target));
    });
}

bool UiManager::OnMouseWheel(int32_t delta, float x, float y) {
    const int32_t target = GetMouseTarget();
    if (target == kUiNoHandle) return false;
    return uiinput::Bubble(*this, target, x, y, [&](Wnd& window, float lx, float ly) {
        return uiinput::AskWindow(
            window, uiinput::kCbMouseWheel, [&] { return window.OnMouseWheel(delta, lx, ly, target); },
            int(delta), double(lx), double(ly), int(target));
    });
}

// --- Click tracker ------------------------------------------------------------------------------

void UiManager::ResetClickTracker() {
    // m_clickButton may keep its old value: the tracker reads it only while armed, and arming sets
    // it.
    m_clickArmed = false;
    m_clickWnd = kUiNoHandle;
    m_clickTimer = 0.0f;
}

void UiManager::NoteClickPress(int32_t button, int32_t handle) {
    // The first press only arms the tracker. Its click is held back until AdvanceClickTimer knows
    // that no second press came in time.
    if (!m_clickArmed) {
        m_clickArmed = true;
        m_clickButton = button;
        m_clickWnd = handle;
        m_clickTimer = 0.0f;
        return;
    }
    // A press on another window or with another button spoils both.
    if (button == m_clickButton && handle == m_clickWnd) {
        // Two presses 0.2 s apart with a time-out of 0.3 s end here: one double click goes out,
        // and no click event for the first press.
        UiValue window;
        UiValue pressed;
        window.SetInt(handle);
        pressed.SetInt(button);
        SendUiEvent(kUiEvDoubleClick, kUiManagerHandle, kUiManagerHandle, kUiDeliverThisFrame, window,
                    pressed);
    }
    // The second press never arms a new pair, whether it matched or not. Of three quick presses on
    // one window, the first two make a double click and the third starts over as a first press.
    ResetClickTracker();
}

void UiManager::AdvanceClickTimer(float dt) {
    if (!m_clickArmed) return;
    m_clickTimer += dt;
    // At a time-out of 0.3 and steps of 0.125 s the click goes out on the third step, at 0.375. A
    // time-out of zero lets it go on the next step.
    if (m_clickTimer < uiinput::g_dblClickTimeOut.GetFloat()) return;
    UiValue window;
    UiValue pressed;
    window.SetInt(m_clickWnd);
    pressed.SetInt(m_clickButton);
    // The handle and button are copied out first, since the reset clears the handle; the tracker
    // is idle again before the event is sent.
    ResetClickTracker();
    SendUiEvent(kUiEvClick, kUiManagerHandle, kUiManagerHandle, kUiDeliverThisFrame, window, pressed);
}

// --- Hover and capture --------------------------------------------------------------------------

void UiManager::UpdateHover() {
    // Uses the plain hit test, not GetMouseTarget, so the hover window keeps following the pointer
    // during a capture.
    const Wnd* under = FindWindowUnderMouse(GetRootWnd(), m_mouseX, m_mouseY, true);
    const int32_t hover = under ? under->GetHandle() : kUiNoHandle;
    if (hover == m_hoverWnd) return;
    const int32_t old = m_hoverWnd;
    // Stored before any handler runs, so a nested call at the same pointer position sees no change
    // and does not repeat the callbacks.
    m_hoverWnd = hover;
    // Comes before the capture test below, so the tip follows the hover even while the mouse is
    // captured.
    RestartTooltip(hover);
    // While the mouse is captured, only the capture window hears about it.
    if (GetWnd(m_captureWnd)) return;
    if (GetWnd(old) && !IsMouseTransparent(old))
        uiinput::Bubble(*this, old, 0.0f, 0.0f, [&](Wnd& window, float, float) {
            return uiinput::AskWindow(
                window, uiinput::kCbMouseOut, [&] { return window.OnMouseOut(old); }, int(old));
        });
    // The mouse-out handlers have run by now and may have removed the new window.
    if (GetWnd(hover))
        uiinput::BubbleMouse(*this, hover, m_mouseX, m_mouseY, uiinput::kCbMouseIn, &Wnd::OnMouseIn);
}

int32_t UiManager::CaptureMouse(int32_t handle) {
    // This handle is returned in every case, so a refusal looks the same as a success to the
    // caller. kUiNoHandle as the argument releases the capture.
    const int32_t previous = m_captureWnd;
    if (handle == m_captureWnd) return previous;
    if (handle != kUiNoHandle) {
        const Wnd* window = GetWnd(handle);
        // The new window must exist, be on screen and take the mouse; otherwise the present
        // capture stays and nobody is notified.
        if (!window || !window->IsOnScreen() || IsMouseTransparent(handle)) return previous;
    }
    const auto mouseOut = [this](int32_t at) {
        uiinput::Bubble(*this, at, 0.0f, 0.0f, [&](Wnd& window, float, float) {
            return uiinput::AskWindow(
                window, uiinput::kCbMouseOut, [&] { return window.OnMouseOut(at); }, int(at));
        });
    };
    if (Wnd* old = GetWnd(previous)) {
        if (!IsMouseTransparent(previous)) {
            // The order is fixed: the old window hears of the release, then of mouse-out, and only
            // then does the new one get mouse-in and its capture notice.
            uiinput::NotifyWindow(*old, uiinput::kCbReleaseMouseCapture,
                                  [old] { old->OnReleaseMouseCapture(); });
            mouseOut(previous);
        }
    } else if (GetWnd(m_hoverWnd) && m_hoverWnd != handle && !IsMouseTransparent(m_hoverWnd)) {
        // Without an earlier capture the hover window is the one that was told the mouse is in, so
        // it is the one to be told it left.
        mouseOut(m_hoverWnd);
    }
    if (handle != kUiNoHandle) {
        if (handle != m_hoverWnd)
            uiinput::BubbleMouse(*this, handle, m_mouseX, m_mouseY, uiinput::kCbMouseIn, &Wnd::OnMouseIn);
        // A mouse-in handler may have removed it.
        if (Wnd* window = GetWnd(handle))
            uiinput::NotifyWindow(*window, uiinput::kCbCaptureMouse, [window] { window->OnCaptureMouse(); });
    }
    // Written last, so during the handlers above GetMouseTarget still goes by the old capture.
    m_captureWnd = handle;
    return previous;
}

// --- Pads ---------------------------------------------------------------------------------------

void UiManager::PollPads() {
    if (!InUiInputMode() || g_cvarUiJoy.GetInt() == 0) return;
    const UiPadSource& source = m_padSource ? *m_padSource : UiPadSource::Default();
    const int32_t active = source.GetActivePad();
    // Without the active pad only the plain joystick is read; the second pad is not polled either.
    if (!source.PadAnswers(active)) {
        PollJoystick(source);
        return;
    }
    // The second pad first (variant 1), then the active one (variant 0).
    const int32_t pads[2] = {source.GetSecondPad(), active};
    // m_padState is indexed by variant, not by pad index, so a pad's record does not depend on
    // which slot it is plugged into.
    const int32_t variants[2] = {1, 0};
    for (int i = 0; i < 2; ++i) {
        if (!source.PadAnswers(pads[i])) continue;
        const input::PadState state = source.ReadPad(pads[i]);
        PadRecord& record = m_padState[variants[i]];
        // Raw stick values, neither scaled nor cut by a dead zone. With 1000 stored and 1500 read,
        // the left x entry is 1500 and its change 500.
        const float vectors[8] = {float(state.leftThumbX),
                                  float(state.leftThumbY),
                                  float(state.leftThumbX - record.lx),
                                  float(state.leftThumbY - record.ly),
                                  float(state.rightThumbX),
                                  float(state.rightThumbY),
                                  float(state.rightThumbX - record.rx),
                                  float(state.rightThumbY - record.ry)};
        record.lx = state.leftThumbX;
        record.ly = state.leftThumbY;
        record.rx = state.rightThumbX;
        record.ry = state.rightThumbY;
        // Sent on every poll, even when no stick moved; the changes are then zero. A pad has no
        // hat angle here, so -1 goes instead.
        OnJoystickMove(vectors, -1, variants[i], uiinput::kDeviceKindPad);
    }
}

void UiManager::PollJoystick(const UiPadSource& source) {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t hat = input::kPovCentred;
    if (!source.ReadJoystick(x, y, hat)) return;
    // The same record the active pad uses as variant 0.
    PadRecord& record = m_padState[0];
    for (int i = 0; i < 4; ++i) {
        // Only the four exact angles count. From up (0) to the diagonal 4500 the up key is
        // released and no other pressed; from up to right (9000) key 327 goes up, then 330 goes
        // down.
        const uint8_t down = hat == uiinput::kHatAngles[i] ? 1 : 0;
        // Only a change sends a key, so a hat that is held gives one key down and no repeats.
        if (down == record.hat[i]) continue;
        record.hat[i] = down;
        if (down)
            OnJoystickKeyDown(uiinput::kHatKeys[i]);
        else
            OnJoystickKeyUp(uiinput::kHatKeys[i]);
    }
    // There is no second stick, so the last four values are zero.
    const float vectors[8] = {float(x), float(y), float(x - record.lx), float(y - record.ly), 0, 0, 0, 0};
    record.lx = x;
    record.ly = y;
    OnJoystickMove(vectors, int32_t(hat), 0, uiinput::kDeviceKindOther);
}

// --- Tool tips ----------------------------------------------------------------------------------

void UiManager::ResetTooltip() {
    // Only forgets the state; a caller whose tip is showing must hide the window itself.
    m_tooltipOwner = kUiNoHandle;
    m_tooltipTimer = 0.0f;
    m_tooltipShown = false;
}

void UiManager::RestartTooltip(int32_t owner) {
    // Reset first: hiding the tip window comes back through OnWndHidden.
    const bool shown = m_tooltipShown;
    ResetTooltip();
    if (shown) HideWindow(kUiTooltipHandle);
    if (owner == kUiNoHandle) return;
    // Set after the hide, so that nothing done on the way through OnWndHidden can clear it.
    m_tooltipOwner = owner;
    if (uiinput::g_tooltipDelay.GetFloat() <= 0.001f) ShowTooltip();
}

void UiManager::AdvanceTooltip(float dt) {
    if (m_tooltipOwner == kUiNoHandle) return;
    // One timer serves both phases: it measures the delay until the tip shows, then its lifetime,
    // because ShowTooltip sets it back to zero in between.
    m_tooltipTimer += dt;
    if (!m_tooltipShown) {
        if (m_tooltipTimer >= uiinput::g_tooltipDelay.GetFloat()) ShowTooltip();
        return;
    }
    const float life = uiinput::g_tooltipLifeTime.GetFloat();
    if (life >= 0.0f && m_tooltipTimer >= life) {
        // The owner is forgotten: the tip shows again only for a new hover.
        ResetTooltip();
        HideWindow(kUiTooltipHandle);
    }
}

void UiManager::ShowTooltip() {
    const Wnd* owner = GetWnd(m_tooltipOwner);
    TooltipWnd* tip = KyvCast<TooltipWnd>(GetWnd(kUiTooltipHandle));
    // A string resource goes before the window's own text. The own text is not tried when the
    // resource yields nothing.
    const char* text = nullptr;
    if (owner)
        text = owner->GetTooltipTextHandle() != kUiNoResource
                   ? GetStringByHandle(owner->GetTooltipTextHandle())
                   : owner->GetTooltipText();
    if (!tip || !text || !*text) {
        // Dropping the owner stops AdvanceTooltip from trying again on each step for a window that
        // has no text.
        ResetTooltip();
        return;
    }
    // The tip takes the text and places itself below the pointer.
    tip->SetupForText(text, Vec2{m_mouseX, m_mouseY});
    // Kept aside because showing the window can run code that resets the tool-tip state; it is put
    // back once the tip is up.
    const int32_t owned = m_tooltipOwner;
    if (!ShowWindow(kUiTooltipHandle)) {
        ResetTooltip();
        return;
    }
    m_tooltipOwner = owned;
    m_tooltipShown = true;
    m_tooltipTimer = 0.0f;
}

} // namespace kyv
