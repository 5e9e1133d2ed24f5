#pragma once
// The platform window over SDL2: one OpenGL-capable window, its events turned
// into platform-neutral window events, the cursor (shown, hidden, confined,
// captured, moved), the desktop's display modes and the message box.
//
// Everything here belongs to the main thread (SDL's video functions are not
// meant for other threads); the screen fade (ScreenFade.h) is the one
// exception and keeps to its own window.
//
// Coordinates: mouse positions are client coordinates of the window (pixels,
// origin at the top left of the drawable area); sizes are client sizes.
#include <cstdint>

namespace kyv::os {

enum class WindowEventKind : uint8_t {
    None = 0,
    KeyDown,     // scancode, keycode, repeat
    KeyUp,       // scancode, keycode
    ButtonDown,  // button, x, y
    ButtonUp,    // button, x, y
    MouseMove,   // x, y
    Wheel,       // wheel (steps, forward positive), x, y
    Activated,   // the window became the active window (and has the keyboard focus)
    Deactivated, // another window became active
    Minimized,
    Restored,      // back from minimised or maximised
    Maximized,     // x, y: the client size
    SizeMoveBegin, // the user starts moving or sizing the window
    SizeMoveEnd,   // the user ended moving or sizing; x, y: the client size
    Close,         // the user asks the window to close
    EndSession,    // the session or the process is asked to end
    DisplayChanged,
};

// Mouse buttons as the game numbers them.
enum WindowMouseButton : int32_t {
    MOUSE_BUTTON_LEFT = 0,
    MOUSE_BUTTON_RIGHT = 1,
    MOUSE_BUTTON_MIDDLE = 2,
    MOUSE_BUTTON_X1 = 3,
    MOUSE_BUTTON_X2 = 4,
};

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::None;
    int32_t scancode = 0; // keys: SDL scancode
    int32_t keycode = 0;  // keys: SDL key code
    bool repeat = false;  // keys: an automatic repeat of a held key
    int32_t button = 0;   // WindowMouseButton
    int32_t x = 0;        // mouse position, or a client width
    int32_t y = 0;        // mouse position, or a client height
    int32_t wheel = 0;    // wheel steps
};

// Starts SDL's video subsystem (once; later calls answer true while it is up).
bool InitVideo();
bool IsVideoUp();
// The name of the video driver in use ("x11", "wayland", "offscreen" ...),
// or "" while video is down.
const char* GetVideoDriverName();
// True for the drivers that show nothing ("offscreen", "dummy", "evdev").
bool IsHeadlessVideo();

// What starting video gave the program to show its window on.
enum class VideoStart : uint8_t {
    Display,   // a driver that shows the window
    Headless,  // a driver that shows nothing, the one asked for
    NoDisplay, // no driver was asked for and no display could be opened
    Failed,    // the driver asked for could not start (LastError tells why)
};
// The video driver asked for through SDL_VIDEODRIVER (or SDL's hint of the
// same name); null when none was.
const char* RequestedVideoDriver();
// Starts video (InitVideo) and says what came of it. With no driver asked
// for, SDL tries every driver it knows and may end on one that shows
// nothing: that is NoDisplay, and video is shut down again, so that the
// program does not run unseen.
VideoStart StartVideo();

// The OpenGL context the game draws with (3.3 core, double-buffered, no depth
// or stencil in the window's own buffer). A window that will carry the context
// must be created after these are set; Window::Create sets them for
// WINDOW_OPENGL, and the graphics device sets them before making its context.
void SetOpenGlContextAttributes();

// The desktop (display 0) size; false while video is down.
bool GetDesktopSize(int32_t& width, int32_t& height);

struct DisplayModeInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t refreshRate = 0;
};
// The modes of display 0, largest first as SDL lists them.
int32_t CountDisplayModes();
bool GetDisplayMode(int32_t index, DisplayModeInfo& out);

enum class MessageBoxKind : uint8_t { Error, Warning, Information };
// A modal message box; without a display it writes the message to stderr and
// answers false.
bool ShowMessageBox(const char* title, const char* text, MessageBoxKind kind = MessageBoxKind::Error,
                    const class Window* parent = nullptr);

// The system cursor over every window of the program.
void ShowSystemCursor(bool show);
bool IsSystemCursorShown();

// Full screen that holds without a window manager. SDL's full screen only
// asks the window manager to cover the display with the window; where none
// answers (a bare X server) the window keeps its old size and place, while SDL
// reports the mode's size as the window's. So the window is first placed over
// its display here, borderless at the display's origin with the size of the
// display mode nearest width x height (the desktop's mode when none is near,
// or when width or height is 0), and only then marked full screen: the mark
// switches the display to that mode and lets a window manager, where one
// runs, keep the window above the rest. A window already full screen in that
// mode is left as it is. Leaving full screen takes the mark off and puts the
// desktop's mode back; the caller gives the window its windowed size, place
// and border. Works on hidden windows too (the mark then takes effect when
// the window is shown). False when nativeWindow (an SDL_Window*) is null or
// SDL refuses the mark (Window::LastError tells why).
bool SetWindowFullScreen(void* nativeWindow, bool fullScreen, int32_t width, int32_t height,
                         int32_t refreshRate = 0);

// Makes one SDL event into a window event of the window `windowId`; false for
// events of other windows and for events the game does not use. The client
// size is what Maximized and SizeMoveEnd report when the event carries none.
// Exposed for the tests, which feed it synthetic events.
bool TranslateSdlEvent(const void* sdlEvent, uint32_t windowId, int32_t clientWidth, int32_t clientHeight,
                       WindowEvent& out);

class Window {
public:
    enum Flags : uint32_t {
        WINDOW_HIDDEN = 0x1,
        WINDOW_BORDERLESS = 0x2,
        WINDOW_RESIZABLE = 0x4,
        WINDOW_OPENGL = 0x8,
        WINDOW_ALWAYS_ON_TOP = 0x10,
        WINDOW_TOOL = 0x20, // not listed in the task bar
    };

    Window() = default;
    ~Window() { Destroy(); }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Creates the window (starting video when needed) with the given title at
    // (x, y) with a client area of width by height. className names the
    // window's class for the window manager (may be null). False when SDL
    // cannot create it; LastError tells why.
    bool Create(const char* title, const char* className, int32_t x, int32_t y, int32_t width, int32_t height,
                uint32_t flags);
    // Destroys the platform window when it exists and clears the handle.
    void Destroy();
    bool IsCreated() const { return m_window != nullptr; }

    // The handle the graphics layer takes as its device window (SDL_Window*).
    void* GetNativeHandle() const { return m_window; }
    uint32_t GetId() const { return m_id; }

    // Reads the waiting events (SDL's queue) of this window, at most capacity;
    // events of other windows and unused events are skipped. Answers the
    // number written.
    uint32_t PollEvents(WindowEvent* out, uint32_t capacity);
    // Waits up to timeoutMs for one event and translates it; false when none
    // came or it was not for this window.
    bool WaitEvent(WindowEvent& out, int32_t timeoutMs);
    // True when a quit request waits in the queue (not removed).
    static bool HasQuitPending();

    void Show();
    void Hide();
    void Raise(); // brings the window up with the keyboard focus
    bool IsMinimized() const;
    bool HasInputFocus() const;

    bool GetClientSize(int32_t& width, int32_t& height) const;
    bool GetPosition(int32_t& x, int32_t& y) const;
    void SetPosition(int32_t x, int32_t y);
    void SetClientSize(int32_t width, int32_t height);
    void SetTitle(const char* title);
    void SetBordered(bool bordered);
    void SetAlwaysOnTop(bool onTop);
    // SetWindowFullScreen on this window; width x height picks the display
    // mode (0 x 0: the desktop's). False without a window.
    bool SetFullScreen(bool fullScreen, int32_t width = 0, int32_t height = 0);
    void Maximize();
    void RestoreFromMaximized();

    // Keeps the pointer inside the window (true) or lets it go.
    void ConfineCursor(bool confine);
    bool IsCursorConfined() const;
    // Moves the pointer to a client position.
    void WarpCursor(int32_t x, int32_t y);
    // Mouse capture: the window keeps getting mouse events outside its area.
    void CaptureMouse(bool capture);

    // Window opacity 0..1; false where the platform cannot do it.
    bool SetOpacity(float opacity);

    static const char* LastError();

private:
    void* m_window = nullptr; // SDL_Window*
    uint32_t m_id = 0;
};

} // namespace kyv::os
