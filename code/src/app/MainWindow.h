#pragma once
// The game's one window and the kernel's event source.
//
// Once per pass of the main loop the kernel asks the window for its events
// (PumpEvents); the window reads the platform's window events and turns them
// into kernel events:
//   104 size {client width, client height}: sent to the subscribers at once
//       when the window is maximised and when the user has finished sizing it;
//   105 / 106 key down / up {virtual key, 0};
//   107 / 108 mouse button down / up {button, packed client point}: left 0,
//       right 1, middle 2, X buttons 3 and 4;
//   109 mouse move {x, y} as floats on a 1024 by 768 virtual screen;
//   110 wheel {signed steps, packed client point};
//   6 / 7 focus lost / gained; 101 quit {0, 0} when the window is closed;
//   121 render synchronisation, sent at once on deactivation and before the
//       pump blocks while the kernel is paused.
// A packed client point holds y in bits 16..31 and x in bits 0..15.
//
// The kernel is paused on minimising, on deactivation and while the user
// sizes the window, and resumed afterwards; with cl_inactiveUpdate on, or
// while a network host is open, minimising and deactivation do not pause it.
// While the cursor is hidden it is kept inside the window: crossing an edge
// (5 pixel margin) moves it to the opposite edge and counts a wrap, so that
// the unbounded mouse position (client position plus wraps times client size)
// keeps growing in the direction of the motion.
//
// The mapping itself lives in WindowEventMapper, which the tests drive with
// synthetic events; its side effects go through WindowEventActions.
//
// Everything here runs on the main thread, except the screen fade's thread.
#include <atomic>
#include <cstdint>

#include "core/Cvar.h"
#include "core/Kernel.h"
#include "platform/window/ScreenFade.h"
#include "platform/window/Window.h"

namespace kyv::game {

// "cl_inactiveUpdate": keep the game running while minimised or inactive.
extern Cvar g_cvarInactiveUpdate;

// Side effects of the event mapping. The main window does them on the real
// kernel and window; the tests record them.
class WindowEventActions {
public:
    virtual void PauseKernel() = 0;
    virtual void ResumeKernel() = 0;
    // Delivers an event to its subscribers at once.
    virtual void SendKernelEvent(const KernelEvent& event) = 0;
    virtual bool IsUpdateWhenInactive() = 0;
    virtual bool IsFullScreen() = 0;
    virtual void ConfineCursor(bool confine) = 0;
    virtual void ShowSystemCursor(bool show) = 0;
    // Client coordinates.
    virtual void WarpCursor(int32_t x, int32_t y) = 0;
    virtual void CaptureMouse(bool capture) = 0;
    // Input devices taken (true) or released (false) with the activation.
    virtual void SetInputActive(bool active) = 0;
    // The accessibility shortcuts and the system-key filter follow the
    // activation and the full-screen state.
    virtual void UpdateSystemKeys(bool active, bool fullScreen) = 0;
    // True when a key is to be swallowed (the system keys in full screen).
    virtual bool SwallowKey(bool down, int32_t virtualKey) = 0;
    virtual ~WindowEventActions() = default;
};

// y in bits 16..31, x in bits 0..15 (both as 16-bit two's complement).
intptr_t PackClientPoint(int32_t x, int32_t y);

class WindowEventMapper {
public:
    static constexpr int32_t kVirtualWidth = 1024;
    static constexpr int32_t kVirtualHeight = 768;
    static constexpr int32_t kWrapMargin = 5;
    // Kernel events sent at once (the others are appended to the pump's array).
    static constexpr int32_t kEventSize = 104;
    static constexpr int32_t kEventRenderSync = 121;

    explicit WindowEventMapper(WindowEventActions& actions) : m_actions(actions) {}

    // Starts a pump: events go into the array until it holds capacity.
    void Begin(KernelEvent* events, uint32_t capacity);
    uint32_t GetCount() const { return m_count; }
    // Events that did not fit since Begin.
    uint32_t GetDropped() const { return m_dropped; }
    // Appends {id, p1, p2}; false (dropped) when the array is full.
    bool AddEvent(int32_t id, intptr_t p1, intptr_t p2);

    // One window event; clientWidth and clientHeight are the client size now.
    void Process(const os::WindowEvent& event, int32_t clientWidth, int32_t clientHeight);

    // Pause (4) and resume (5) from the kernel.
    void SetRunning(bool running) { m_running = running; }
    bool IsRunning() const { return m_running; }
    bool IsActive() const { return m_active; }
    bool IsCaptured() const { return m_captured; }

    // The cursor-shown flag (the game's wish) and the cursor's state.
    void SetCursorShown(bool shown) { m_cursorShown = shown; }
    bool IsCursorShown() const { return m_cursorShown; }
    // Shown: confined in full screen, free (wraps cleared) in a window.
    // Hidden: confined.
    void SetCursorVisible(bool show);
    void ClipCursorToClient();
    // Frees the cursor and clears both wrap counts.
    void UnclipCursor();

    int32_t GetMouseX() const { return m_mouseX; }
    int32_t GetMouseY() const { return m_mouseY; }
    int32_t GetWrapX() const { return m_wrapX; }
    int32_t GetWrapY() const { return m_wrapY; }

    // The size the program gave the window itself: the platform's report of
    // it is no user sizing and sends no size event.
    void ExpectOwnSize(int32_t width, int32_t height);

private:
    void OnMouseMove(int32_t x, int32_t y, int32_t width, int32_t height);
    void OnActivated();
    void OnDeactivated();

    WindowEventActions& m_actions;
    KernelEvent* m_events = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
    uint32_t m_dropped = 0;
    int32_t m_mouseX = 0;
    int32_t m_mouseY = 0;
    int32_t m_wrapX = 0;
    int32_t m_wrapY = 0;
    int32_t m_ownWidth = -1;
    int32_t m_ownHeight = -1;
    bool m_running = true;
    bool m_cursorShown = true;
    bool m_captured = false;
    bool m_active = false;
    bool m_sizeMovePaused = false;
};

class MainWindow final : public KernelEventSource, public KernelModule, private WindowEventActions {
public:
    // Window class of the main window.
    static constexpr const char* kClassName = "game_main_window";
    // Appended to the game's name in the title.
    static constexpr const char* kBuildText = " Release " __DATE__;
    static constexpr int32_t kInitialSize = 100;
    // Wait slice of the blocked pump while the kernel is paused.
    static constexpr int32_t kPausedWaitMs = 100;

    // Reads the desktop size, saves the accessibility settings and installs
    // the system-key hook. kernel null: the program's kernel.
    explicit MainWindow(Kernel* kernel = nullptr);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Creates the hidden window, 100 by 100 at (x - 25, y - 25), and adds the
    // window to the kernel as a module. False when either fails.
    bool Create(int32_t x, int32_t y);
    // Destroys the platform window (the last step of the shutdown).
    void Destroy();
    bool IsCreated() const { return m_window.IsCreated(); }

    // The kernel's event source.
    uint32_t PumpEvents(KernelEvent* events, uint32_t capacity) override {
        return PumpMessages(events, capacity);
    }
    // While the kernel is paused, sends the render sync, shows one empty frame
    // (the hook) and then blocks until the kernel runs again, Wake is called
    // or a stop is requested (os::IsStopRequested).
    uint32_t PumpMessages(KernelEvent* events, uint32_t capacity);
    bool HasQuitMessage() const;
    // Lets a pump that waits while the kernel is paused return (safe from a
    // signal handler).
    void Wake() { m_wake.store(true, std::memory_order_relaxed); }

    // Kernel module: pause (4) and resume (5).
    bool HandleEvent(const KernelEvent& event) override;

    // The window takes the display mode (r_fullscreen) and shows: windowed, a
    // bordered window with a client area of width x height centred on the
    // desktop; full screen, borderless over the display in the mode nearest
    // width x height (os::SetWindowFullScreen, which needs no window
    // manager), kept above other windows.
    void SetDisplayMode(int32_t width, int32_t height);
    // Moves the window; only in windowed mode.
    void SetPosition(int32_t x, int32_t y);
    void ClipCursorToClient() { m_mapper.ClipCursorToClient(); }
    void UnclipCursor() { m_mapper.UnclipCursor(); }
    void SetCursorVisible(bool show) { m_mapper.SetCursorVisible(show); }
    void SetCursorShown(bool shown) { m_mapper.SetCursorShown(shown); }
    bool IsCursorShown() const { return m_mapper.IsCursorShown(); }
    bool IsUpdateWhenInactive() override;
    bool IsRunning() const { return m_mapper.IsRunning(); }
    bool IsActive() const { return m_mapper.IsActive(); }
    // The developer flag ("-dev").
    void SetDeveloper(bool developer) { m_developer = developer; }
    bool IsDeveloper() const { return m_developer; }
    // Gives the window the keyboard focus.
    void TakeFocus() { m_window.Raise(); }

    // The unbounded mouse position (pixels).
    int32_t GetMouseX() const { return m_mapper.GetMouseX(); }
    int32_t GetMouseY() const { return m_mapper.GetMouseY(); }
    int32_t GetDesktopWidth() const { return m_desktopWidth; }
    int32_t GetDesktopHeight() const { return m_desktopHeight; }
    int32_t GetModuleIndex() const { return m_moduleIndex; }
    // The device window for the graphics layer (SDL_Window*).
    void* GetNativeHandle() const { return m_window.GetNativeHandle(); }
    os::Window& GetWindow() { return m_window; }
    WindowEventMapper& GetMapper() { return m_mapper; }

    // Whether a network host is open (answered by the network layer).
    using HostOpenQuery = bool (*)();
    static void SetHostOpenQuery(HostOpenQuery query);
    // Shows one empty frame on the device before the pump blocks (installed
    // by the start-up sequence once the device exists, removed before it
    // goes); null for none.
    using EmptyFrameHook = void (*)();
    static void SetEmptyFrameHook(EmptyFrameHook hook);
    static EmptyFrameHook GetEmptyFrameHook();

    // The full-screen state of the last display-mode change.
    static bool IsFullScreenMode();

private:
    // WindowEventActions
    void PauseKernel() override;
    void ResumeKernel() override;
    void SendKernelEvent(const KernelEvent& event) override;
    bool IsFullScreen() override;
    void ConfineCursor(bool confine) override;
    void ShowSystemCursor(bool show) override;
    void WarpCursor(int32_t x, int32_t y) override;
    void CaptureMouse(bool capture) override;
    void SetInputActive(bool active) override;
    void UpdateSystemKeys(bool active, bool fullScreen) override;
    bool SwallowKey(bool down, int32_t virtualKey) override;

    void ProcessEvent(const os::WindowEvent& event);
    void ReadDesktopSize();

    Kernel* m_kernel = nullptr;
    os::Window m_window;
    WindowEventMapper m_mapper{*this};
    int32_t m_desktopWidth = 1024;
    int32_t m_desktopHeight = 768;
    int32_t m_moduleIndex = -1;
    bool m_developer = false;
    std::atomic<bool> m_wake{false};
};

// The start-up screen fade (ScreenFade.h) of the program.
bool StartScreenFade();
// Sets the stop flag and waits at most 2000 ms for the fade's thread.
void StopScreenFade();
os::ScreenFade& GetScreenFade();

} // namespace kyv::game
