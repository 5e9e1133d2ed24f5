/*
 * Turns window events into kernel events and applies display modes. PumpMessages takes events one
 * at a time and passes each through ProcessEvent to WindowEventMapper, which fills the caller's
 * array and asks for side effects through m_actions; each of those calls has a MainWindow method
 * of the same name. EV_PAUSE and EV_RESUME reach HandleEvent, which sets the mapper's running
 * flag, and that flag decides whether the next pump drains the queue or blocks. Create must
 * succeed before events arrive, and the window stays hidden until SetDisplayMode shows it.
 */
#include "app/MainWindow.h"

#include <cstdio>

#include "core/ImpulseSystem.h"
#include "core/Log.h"
#include "core/UserFolders.h"
#include "platform/input/KeyCodes.h"
#include "platform/online/OnlineNetworking.h"
#include "platform/os/StopSignals.h"

namespace kyv::game {

// Read through IsUpdateWhenInactive each time the window loses the focus or is minimised, so a
// change takes effect at the next such event.
Cvar g_cvarInactiveUpdate("cl_inactiveUpdate", "0",
                          "Keep the game running while its window is minimised or inactive", 0, 0, 1);

namespace {

// Both hooks may be null; each place that calls one tests it first.
MainWindow::HostOpenQuery g_hostOpenQuery = nullptr;
MainWindow::EmptyFrameHook g_emptyFrameHook = nullptr;
// Copied from r_fullscreen by each display-mode change.
bool g_fullScreen = false;

// A missing variable counts as windowed.
bool ReadFullScreenCvar() {
    Cvar* cvar = FindCvar("r_fullscreen");
    return cvar && cvar->GetInt() != 0;
}

// One fade for the whole program, shared by the three functions at the end.
os::ScreenFade g_screenFade;

} // namespace

// Packs y into the high and x into the low 16 bits. The casts to uint16_t keep the sign bits of a
// negative x out of y's half: (-1, 2) becomes 0x0002FFFF. A reader must take each half as a signed
// 16-bit value to get negative coordinates back.
intptr_t PackClientPoint(int32_t x, int32_t y) {
    const uint32_t packed = (uint32_t(uint16_t(int16_t(y))) << 16) | uint32_t(uint16_t(int16_t(x)));
    return intptr_t(packed);
}

// ---------------------------------------------------------------------------
// WindowEventMapper

void WindowEventMapper::Begin(KernelEvent* events, uint32_t capacity) {
    m_events = events;
    // A null array gets room for nothing, so AddEvent counts each event as dropped and never
    // writes through the pointer.
    m_capacity = events ? capacity : 0;
    m_count = 0;
    m_dropped = 0;
}

// When the array is full, the newest event is lost and the earlier ones stay. Only the array entry
// is lost: the side effects in Process still happen. PumpMessages logs the count.
bool WindowEventMapper::AddEvent(int32_t id, intptr_t p1, intptr_t p2) {
    if (m_count >= m_capacity) {
        ++m_dropped;
        return false;
    }
    m_events[m_count++] = KernelEvent{id, p1, p2};
    return true;
}

// Remembers the size the program gave its own window, so that the SizeMoveEnd reporting it can be
// told from a resize by the user.
void WindowEventMapper::ExpectOwnSize(int32_t width, int32_t height) {
    m_ownWidth = width;
    m_ownHeight = height;
}

void WindowEventMapper::ClipCursorToClient() {
    m_actions.ConfineCursor(true);
}

// The wrap counts belong to a confined cursor, so they start from zero once it is free.
void WindowEventMapper::UnclipCursor() {
    m_actions.ConfineCursor(false);
    m_wrapX = 0;
    m_wrapY = 0;
}

// A hidden cursor is confined in both modes, a shown one only in full screen. m_cursorShown is not
// changed here, which lets OnDeactivated show the cursor for a while and OnActivated hide it
// again.
void WindowEventMapper::SetCursorVisible(bool show) {
    if (show) {
        if (m_actions.IsFullScreen())
            ClipCursorToClient();
        else
            UnclipCursor();
        m_actions.ShowSystemCursor(true);
    } else {
        ClipCursorToClient();
        m_actions.ShowSystemCursor(false);
    }
}

void WindowEventMapper::OnActivated() {
    m_active = true;
    m_actions.UpdateSystemKeys(true, m_actions.IsFullScreen());
    m_actions.SetInputActive(true);
    m_actions.ResumeKernel();
    if (!m_cursorShown) {
        ClipCursorToClient();
        m_actions.ShowSystemCursor(false);
    }
}

// The render sync goes out first, before input stops and the kernel pauses. A game that keeps
// running while inactive leaves its cursor as it is.
void WindowEventMapper::OnDeactivated() {
    m_actions.SendKernelEvent(KernelEvent{kEventRenderSync, 0, 0});
    m_active = false;
    m_actions.UpdateSystemKeys(false, m_actions.IsFullScreen());
    m_actions.SetInputActive(false);
    if (!m_actions.IsUpdateWhenInactive()) {
        SetCursorVisible(true);
        // Needed after the call above, which confines the cursor in full screen; an inactive
        // window must not hold it.
        UnclipCursor();
        m_actions.PauseKernel();
    }
}

void WindowEventMapper::OnMouseMove(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!m_running) return;
    // Guards the divisions below against a client area of zero size.
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    // The wrap counts extend the position past the window's edges: at a width of 800, one wrap to
    // the right and x = 30 give 830.
    m_mouseX = width * m_wrapX + x;
    m_mouseY = height * m_wrapY + y;

    // With a hidden cursor, one near an edge is moved to the opposite side, so that the movement
    // can go on without end. One event handles one edge, with x tested before y. The cursor lands
    // exactly on the margin, where the strict comparisons do not trigger again.
    if (!m_cursorShown) {
        if (x < kWrapMargin) {
            --m_wrapX;
            m_actions.WarpCursor(width - kWrapMargin, y);
        } else if (y < kWrapMargin) {
            --m_wrapY;
            m_actions.WarpCursor(x, height - kWrapMargin);
        } else if (x > width - kWrapMargin) {
            ++m_wrapX;
            m_actions.WarpCursor(kWrapMargin, y);
        } else if (y > height - kWrapMargin) {
            ++m_wrapY;
            m_actions.WarpCursor(x, kWrapMargin);
        }
    }

    // The event carries the position inside the window, without the wraps, scaled to the virtual
    // screen: half the client width gives half of kVirtualWidth.
    const float vx = float(x) * float(kVirtualWidth) / float(width);
    const float vy = float(y) * float(kVirtualHeight) / float(height);
    AddEvent(EV_MOUSE_MOVE, FloatToEventParam(vx), FloatToEventParam(vy));
}

void WindowEventMapper::Process(const os::WindowEvent& event, int32_t clientWidth, int32_t clientHeight) {
    using Kind = os::WindowEventKind;
    switch (event.kind) {
    case Kind::KeyDown:
    case Kind::KeyUp: {
        const bool down = event.kind == Kind::KeyDown;
        const int32_t key = input::VirtualKeyFromSdl(event.scancode, event.keycode);
        if (key <= 0 || key >= int32_t(KEY_COUNT)) return; // no virtual key
        // A swallowed key leaves no event, neither for its press nor for its release.
        if (m_actions.SwallowKey(down, key)) return;
        AddEvent(down ? EV_KEY_DOWN : EV_KEY_UP, key, 0);
        return;
    }
    case Kind::ButtonDown:
    case Kind::ButtonUp: {
        // A button outside the known range is reported as X2 instead of being lost.
        const int32_t button = event.button >= os::MOUSE_BUTTON_LEFT && event.button <= os::MOUSE_BUTTON_X2
                                   ? event.button
                                   : os::MOUSE_BUTTON_X2;
        if (event.kind == Kind::ButtonDown) {
            // Capturing until the release lets a drag that leaves the window still deliver its
            // button-up.
            m_actions.CaptureMouse(true);
            m_captured = true;
            AddEvent(EV_MOUSE_DOWN, button, PackClientPoint(event.x, event.y));
        } else {
            m_actions.CaptureMouse(false);
            m_captured = false;
            if (m_cursorShown) {
                m_wrapX = 0;
                m_wrapY = 0;
            }
            AddEvent(EV_MOUSE_UP, button, PackClientPoint(event.x, event.y));
        }
        return;
    }
    case Kind::MouseMove:
        OnMouseMove(event.x, event.y, clientWidth, clientHeight);
        return;
    case Kind::Wheel:
        AddEvent(EV_MOUSE_WHEEL, event.wheel, PackClientPoint(event.x, event.y));
        return;
    case Kind::Activated:
        OnActivated();
        AddEvent(EV_FOCUS_GAINED, 0, 0);
        return;
    case Kind::Deactivated:
        OnDeactivated();
        AddEvent(EV_FOCUS_LOST, 0, 0);
        return;
    case Kind::Minimized:
        // Minimising pauses under the same condition as losing the focus, while Restored resumes
        // in any case.
        if (!m_actions.IsUpdateWhenInactive()) m_actions.PauseKernel();
        return;
    case Kind::Restored:
        m_actions.ResumeKernel();
        return;
    case Kind::Maximized:
        // Size events go straight to the kernel's subscribers and take no place in the pump's
        // array.
        m_actions.SendKernelEvent(KernelEvent{kEventSize, event.x, event.y});
        return;
    case Kind::SizeMoveBegin:
        m_sizeMovePaused = true;
        m_actions.PauseKernel();
        return;
    case Kind::SizeMoveEnd:
        // Only a report without a SizeMoveBegin before it can be the program's own. The stored
        // size is then cleared, so one expectation swallows one report.
        if (!m_sizeMovePaused && event.x == m_ownWidth && event.y == m_ownHeight) {
            // The program's own resize, reported back.
            m_ownWidth = m_ownHeight = -1;
            return;
        }
        if (m_sizeMovePaused) {
            m_sizeMovePaused = false;
            m_actions.ResumeKernel();
        }
        m_actions.SendKernelEvent(KernelEvent{kEventSize, event.x, event.y});
        // The client area has changed, so the hidden cursor is confined anew.
        if (!m_cursorShown) ClipCursorToClient();
        return;
    case Kind::Close:
    case Kind::EndSession:
        // A paused PumpMessages leaves its wait loop when the kernel runs again, so resuming lets
        // the quit event reach the caller.
        m_actions.ResumeKernel();
        AddEvent(EV_QUIT, 0, 0);
        return;
    case Kind::DisplayChanged:
        if (!m_cursorShown && m_running) ClipCursorToClient();
        return;
    case Kind::None:
        return;
    }
}

// ---------------------------------------------------------------------------
// MainWindow

MainWindow::MainWindow(Kernel* kernel) : m_kernel(kernel ? kernel : GetKernel()) {
    // The user's accessibility settings are saved before UpdateSystemKeys can change them; the
    // destructor puts them back.
    ReadDesktopSize();
    SaveAccessibilityKeys();
    InstallKeyboardHook();
}

MainWindow::~MainWindow() {
    // The cursor is freed while the window still exists, and the module leaves the kernel before
    // the window is destroyed. The kernel must therefore outlive this object.
    if (m_window.IsCreated()) m_mapper.UnclipCursor();
    if (AreAccessibilityKeysChanged()) RestoreAccessibilityKeys();
    RemoveKeyboardHook();
    if (m_kernel && m_moduleIndex >= 0) m_kernel->RemoveModule(m_moduleIndex);
    m_moduleIndex = -1;
    m_window.Destroy();
}

void MainWindow::ReadDesktopSize() {
    int32_t w = 0, h = 0;
    // On failure the earlier size stays, so SetDisplayMode centres with the last good values.
    if (os::GetDesktopSize(w, h) && w > 0 && h > 0) {
        m_desktopWidth = w;
        m_desktopHeight = h;
    }
}

bool MainWindow::Create(int32_t x, int32_t y) {
    // A repeated call creates nothing and reports whether the module was registered. After a first
    // call without a kernel, the window exists but this stays false.
    if (m_window.IsCreated()) return m_moduleIndex >= 0;
    char title[256];
    std::snprintf(title, sizeof(title), "%s%s", GetGameName(), kBuildText);
    const uint32_t flags = os::Window::WINDOW_HIDDEN | os::Window::WINDOW_OPENGL;
    if (!m_window.Create(title, kClassName, x - 25, y - 25, kInitialSize, kInitialSize, flags)) {
        KYV_LOG_ERROR("Main window: cannot create the window: %s", os::Window::LastError());
        return false;
    }
    ReadDesktopSize();
    m_window.Hide();
    if (!m_kernel) return false;
    m_moduleIndex = m_kernel->AddModule(this);
    return m_moduleIndex != -1;
}

// The module stays registered until the destructor. PumpMessages returns no events once the window
// is gone.
void MainWindow::Destroy() {
    if (m_window.IsCreated()) m_mapper.UnclipCursor();
    m_window.Destroy();
}

void MainWindow::ProcessEvent(const os::WindowEvent& event) {
    int32_t w = 0, h = 0;
    // Read anew for each event, since an earlier one in the same pump may belong to a resize.
    m_window.GetClientSize(w, h);
    m_mapper.Process(event, w, h);
}

uint32_t MainWindow::PumpMessages(KernelEvent* events, uint32_t capacity) {
    // The online service's client callbacks run here, on the main thread.
    online::RunCallbacks();
    m_mapper.Begin(events, capacity);
    if (!m_window.IsCreated()) return 0;

    if (m_mapper.IsRunning()) {
        os::WindowEvent event;
        while (m_mapper.IsRunning()) {
            // Taken singly, so that when an event pauses the game, the rest stay queued for the
            // next pump.
            if (m_window.PollEvents(&event, 1) == 0) break; // the queue is empty
            ProcessEvent(event);
            if (event.kind == os::WindowEventKind::EndSession) break;
        }
    } else {
        // Paused: the game waits for its tasks, one empty frame is shown,
        // then the pump blocks until the kernel runs again.
        SendKernelEvent(KernelEvent{WindowEventMapper::kEventRenderSync, 0, 0});
        if (g_emptyFrameHook) g_emptyFrameHook();
        os::WindowEvent event;
        while (!m_mapper.IsRunning()) {
            // Reading the wake flag also clears it, so one request ends one wait.
            if (m_wake.exchange(false, std::memory_order_relaxed)) break;
            // The event source turns a stop request into the quit event.
            if (os::IsStopRequested()) break;
            // The wait is limited, so the wake flag and a stop request are noticed even when no
            // window event comes.
            if (m_window.WaitEvent(event, kPausedWaitMs)) ProcessEvent(event);
        }
    }

    if (m_mapper.GetDropped() > 0)
        KYV_LOG_WARNING("Main window: %u window events dropped (at most %u a pump)", m_mapper.GetDropped(),
                        capacity);
    return m_mapper.GetCount();
}

bool MainWindow::HasQuitMessage() const {
    return os::Window::HasQuitPending();
}

// These two events choose the branch PumpMessages takes; others pass without effect.
bool MainWindow::HandleEvent(const KernelEvent& event) {
    if (event.id == EV_PAUSE)
        m_mapper.SetRunning(false);
    else if (event.id == EV_RESUME)
        m_mapper.SetRunning(true);
    return true;
}

void MainWindow::SetDisplayMode(int32_t width, int32_t height) {
    if (!m_window.IsCreated() || width <= 0 || height <= 0) return;
    const bool fullScreen = ReadFullScreenCvar();
    if (!fullScreen) {
        m_window.Hide();
        // Off full screen first: SDL keeps the size and place given to a
        // window marked full screen for later and does not apply them.
        m_window.SetFullScreen(false);
        m_window.SetAlwaysOnTop(false);
        m_window.SetBordered(true);
        m_window.RestoreFromMaximized();
        m_window.SetClientSize(width, height);
        // Centres on the desktop: a 1280x720 window on 1920x1080 goes to 960 - 640 = 320 and 540 -
        // 360 = 180.
        m_window.SetPosition(m_desktopWidth / 2 - width / 2, m_desktopHeight / 2 - height / 2);
    } else {
        m_window.RestoreFromMaximized();
        // The window covers the display itself (the device's switch has done
        // so already unless it is not an OpenGL one); a window manager need
        // not answer.
        if (!m_window.SetFullScreen(true, width, height))
            KYV_LOG_WARNING("Main window: full screen %dx%d refused: %s", width, height,
                            os::Window::LastError());
        m_window.SetAlwaysOnTop(true);
    }
    // Without this, the SizeMoveEnd that reports the new size would be sent on as a resize by the
    // user.
    m_mapper.ExpectOwnSize(width, height);
    // Visibility stays the same, but confinement depends on the mode and has to be applied again.
    m_mapper.SetCursorVisible(m_mapper.IsCursorShown());
    m_window.Show();
    // Must precede UpdateSystemKeys, which hands g_fullScreen, not its own parameter, to the
    // keyboard hook.
    g_fullScreen = fullScreen;
    UpdateSystemKeys(m_mapper.IsActive(), fullScreen);
}

void MainWindow::SetPosition(int32_t x, int32_t y) {
    if (!ReadFullScreenCvar()) m_window.SetPosition(x, y);
}

bool MainWindow::IsUpdateWhenInactive() {
    // An open host keeps the game running in the background even when the variable is 0.
    return g_cvarInactiveUpdate.GetInt() != 0 || (g_hostOpenQuery && g_hostOpenQuery());
}

void MainWindow::SetHostOpenQuery(HostOpenQuery query) {
    g_hostOpenQuery = query;
}
void MainWindow::SetEmptyFrameHook(EmptyFrameHook hook) {
    g_emptyFrameHook = hook;
}
MainWindow::EmptyFrameHook MainWindow::GetEmptyFrameHook() {
    return g_emptyFrameHook;
}
// Tells the mode last applied, whereas IsFullScreen reads the variable, which may already hold a
// change not yet applied.
bool MainWindow::IsFullScreenMode() {
    return g_fullScreen;
}

void MainWindow::PauseKernel() {
    if (m_kernel) m_kernel->Pause();
}

void MainWindow::ResumeKernel() {
    if (m_kernel) m_kernel->Resume();
}

void MainWindow::SendKernelEvent(const KernelEvent& event) {
    if (m_kernel) m_kernel->Send(Kernel::kAllSubscribers, event);
}

bool MainWindow::IsFullScreen() {
    return ReadFullScreenCvar();
}

void MainWindow::ConfineCursor(bool confine) {
    m_window.ConfineCursor(confine);
}

void MainWindow::ShowSystemCursor(bool show) {
    os::ShowSystemCursor(show);
}

void MainWindow::WarpCursor(int32_t x, int32_t y) {
    m_window.WarpCursor(x, y);
}

void MainWindow::CaptureMouse(bool capture) {
    m_window.CaptureMouse(capture);
}

void MainWindow::SetInputActive(bool active) {
    kyv::SetInputActive(active);
}

// The shortcuts are disabled only while the window is both active and full screen. In the other
// cases the user's settings are put back, so that other programs find them unchanged.
void MainWindow::UpdateSystemKeys(bool active, bool fullScreen) {
    if (active) {
        SaveAccessibilityKeys();
        if (fullScreen)
            DisableAccessibilityShortcuts();
        else
            RestoreAccessibilityKeys();
    } else {
        RestoreAccessibilityKeys();
    }
    SetKeyboardHookFlags(g_fullScreen, active);
}

bool MainWindow::SwallowKey(bool down, int32_t virtualKey) {
    return ShouldSwallowSystemKey(0, down ? kKeyDownMessage : kKeyUpMessage, uint32_t(virtualKey));
}

// ---------------------------------------------------------------------------
// Screen fade

bool StartScreenFade() {
    if (!g_screenFade.Start()) {
        KYV_LOG_ERROR("Screen fade: cannot start its thread");
        return false;
    }
    return true;
}

void StopScreenFade() {
    // Waits at most kStopWaitMs; a thread that takes longer is only logged and the caller goes on.
    if (!g_screenFade.Stop(os::ScreenFade::kStopWaitMs))
        KYV_LOG_WARNING("Screen fade: the thread did not end in time");
}

os::ScreenFade& GetScreenFade() {
    return g_screenFade;
}

} // namespace kyv::game
