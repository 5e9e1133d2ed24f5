/*
 * Wraps SDL2's video start, displays, message box and windows, so that callers deal in plain
 * types, WindowEvent and an opaque handle. Window::Create starts video when needed and stores the
 * SDL window with its id; that id later decides which events PollEvents and WaitEvent pass on
 * through TranslateSdlEvent. SDL has one event queue for the whole program, so reading it through
 * one window also takes out events meant for others. Without a window the Window methods that act
 * on one do nothing or answer false, so they may be called before Create and after Destroy.
 */
#include "platform/window/Window.h"

#include <SDL.h>
#include <cstdio>
#include <cstring>

namespace kyv::os {

namespace {

SDL_Window* AsSdl(void* window) {
    return static_cast<SDL_Window*>(window);
}

// The numbers cannot be passed straight through: SDL counts left 1, middle 2, right 3, while the
// game has left 0, right 1, middle 2.
int32_t ButtonFromSdl(uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT:
        return MOUSE_BUTTON_LEFT;
    case SDL_BUTTON_RIGHT:
        return MOUSE_BUTTON_RIGHT;
    case SDL_BUTTON_MIDDLE:
        return MOUSE_BUTTON_MIDDLE;
    case SDL_BUTTON_X1:
        return MOUSE_BUTTON_X1;
    default:
        return MOUSE_BUTTON_X2; // any further button counts as the second X button
    }
}

// Sets the kind and the fields that kind uses; the rest rely on the caller having reset out.
// Maximized carries no size in SDL's event, so the passed client size stands in, while a resize
// brings its own in data1 and data2.
bool TranslateWindowEvent(const SDL_WindowEvent& w, int32_t clientWidth, int32_t clientHeight,
                          WindowEvent& out) {
    switch (w.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        out.kind = WindowEventKind::Activated;
        return true;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        out.kind = WindowEventKind::Deactivated;
        return true;
    case SDL_WINDOWEVENT_MINIMIZED:
        out.kind = WindowEventKind::Minimized;
        return true;
    case SDL_WINDOWEVENT_RESTORED:
        out.kind = WindowEventKind::Restored;
        return true;
    case SDL_WINDOWEVENT_MAXIMIZED:
        out.kind = WindowEventKind::Maximized;
        out.x = clientWidth;
        out.y = clientHeight;
        return true;
    // The window manager resized the window: the end of a user's sizing.
    // (SIZE_CHANGED also follows the program's own changes and is not used.)
    case SDL_WINDOWEVENT_RESIZED:
        out.kind = WindowEventKind::SizeMoveEnd;
        out.x = w.data1;
        out.y = w.data2;
        return true;
    case SDL_WINDOWEVENT_CLOSE:
        out.kind = WindowEventKind::Close;
        return true;
#if SDL_VERSION_ATLEAST(2, 0, 18)
    // The window went to another display. SDL_DISPLAYEVENT, about the displays themselves, ends in
    // the same kind.
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        out.kind = WindowEventKind::DisplayChanged;
        return true;
#endif
    default:
        return false;
    }
}

} // namespace

// SDL counts the starts of a subsystem. Returning early keeps repeated calls from raising that
// count, so the single quit in StartVideo can undo the start made here.
bool InitVideo() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

bool IsVideoUp() {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

const char* GetVideoDriverName() {
    if (!IsVideoUp()) return "";
    const char* name = SDL_GetCurrentVideoDriver();
    return name ? name : "";
}

void SetOpenGlContextAttributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

bool IsHeadlessVideo() {
    const char* name = GetVideoDriverName();
    // An empty name means video is down and counts as headless too; ShowMessageBox therefore asks
    // IsVideoUp as well, to tell the two apart.
    return std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0 ||
           std::strcmp(name, "evdev") == 0 || name[0] == 0;
}

const char* RequestedVideoDriver() {
    // The hint falls back to the environment variable of the same name.
    const char* driver = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return driver && driver[0] != 0 ? driver : nullptr;
}

// The same result reads differently by whether a driver was asked for: a failed start is Failed if
// so and NoDisplay if not, and a driver that shows nothing is Headless if so, but is shut down and
// reported as NoDisplay if not.
VideoStart StartVideo() {
    const bool asked = RequestedVideoDriver() != nullptr;
    if (!InitVideo()) return asked ? VideoStart::Failed : VideoStart::NoDisplay;
    if (!IsHeadlessVideo()) return VideoStart::Display;
    if (asked) return VideoStart::Headless;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return VideoStart::NoDisplay;
}

bool GetDesktopSize(int32_t& width, int32_t& height) {
    if (!IsVideoUp()) return false;
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
    width = mode.w;
    height = mode.h;
    return true;
}

int32_t CountDisplayModes() {
    if (!IsVideoUp()) return 0;
    const int n = SDL_GetNumDisplayModes(0);
    // SDL reports an error as a negative number; turned into 0, it makes GetDisplayMode refuse
    // every index.
    return n > 0 ? n : 0;
}

bool GetDisplayMode(int32_t index, DisplayModeInfo& out) {
    // The count is 0 while video is down, so this range check covers that case too. On false, out
    // is left untouched.
    if (index < 0 || index >= CountDisplayModes()) return false;
    SDL_DisplayMode mode{};
    if (SDL_GetDisplayMode(0, index, &mode) != 0) return false;
    out.width = mode.w;
    out.height = mode.h;
    out.refreshRate = mode.refresh_rate;
    return true;
}

bool ShowMessageBox(const char* title, const char* text, MessageBoxKind kind, const Window* parent) {
    if (!title) title = "";
    if (!text) text = "";
    uint32_t flags = SDL_MESSAGEBOX_ERROR;
    if (kind == MessageBoxKind::Warning) flags = SDL_MESSAGEBOX_WARNING;
    if (kind == MessageBoxKind::Information) flags = SDL_MESSAGEBOX_INFORMATION;
    // Headless: nobody could press the button, so the box would never close.
    if (IsVideoUp() && IsHeadlessVideo()) {
        std::fprintf(stderr, "%s: %s\n", title, text);
        return false;
    }
    // Also reached with video down: SDL can show a simple message box before it is started, so
    // early failures can still be seen. If that fails, the text goes to stderr.
    SDL_Window* owner = parent ? AsSdl(parent->GetNativeHandle()) : nullptr;
    if (SDL_ShowSimpleMessageBox(flags, title, text, owner) == 0) return true;
    std::fprintf(stderr, "%s: %s\n", title, text);
    return false;
}

void ShowSystemCursor(bool show) {
    if (IsVideoUp()) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

bool IsSystemCursorShown() {
    // SDL_QUERY asks for the state without changing it.
    return IsVideoUp() && SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
}

bool SetWindowFullScreen(void* nativeWindow, bool fullScreen, int32_t width, int32_t height,
                         int32_t refreshRate) {
    SDL_Window* window = AsSdl(nativeWindow);
    if (!window) return false;
    // SDL's desktop full screen flag includes this bit, so both kinds of full screen count as
    // marked.
    const bool marked = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (!fullScreen) return !marked || SDL_SetWindowFullscreen(window, 0) == 0;

    int display = SDL_GetWindowDisplayIndex(window);
    if (display < 0) display = 0;
    // The bounds give the display's origin on the whole desktop: a display to the right of a 1920
    // wide one starts at x = 1920, not 0.
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(display, &bounds) != 0) return false;
    SDL_DisplayMode mode{};
    SDL_DisplayMode wanted{};
    wanted.w = width;
    wanted.h = height;
    wanted.refresh_rate = refreshRate;
    // SDL looks for the closest mode at least as large as the wanted one, and finds none when the
    // size exceeds every mode. A refresh rate of 0 leaves the rate to SDL. A width or height of 0
    // skips the search and takes the desktop's mode.
    if (width <= 0 || height <= 0 || !SDL_GetClosestDisplayMode(display, &wanted, &mode)) {
        if (SDL_GetDesktopDisplayMode(display, &mode) != 0) return false;
    }

    if (marked) {
        SDL_DisplayMode current{};
        // Compares with the mode found above, not with the size asked for, so a request that SDL
        // rounded up to a larger mode still counts as unchanged.
        if (SDL_GetWindowDisplayMode(window, &current) == 0 && current.w == mode.w && current.h == mode.h &&
            current.refresh_rate == mode.refresh_rate)
            return true;
        // SDL ignores a size or place given to a window marked full screen.
        if (SDL_SetWindowFullscreen(window, 0) != 0) return false;
    }
    // The window covers the display before it is marked: a window manager
    // that does not answer the mark leaves it there.
    SDL_SetWindowBordered(window, SDL_FALSE);
    SDL_SetWindowPosition(window, bounds.x, bounds.y);
    SDL_SetWindowSize(window, mode.w, mode.h);
    // The mode has to be set before the mark, because the mark switches the display to the mode
    // stored for the window.
    if (SDL_SetWindowDisplayMode(window, &mode) != 0) return false;
    return SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) == 0;
}

bool TranslateSdlEvent(const void* sdlEvent, uint32_t windowId, int32_t clientWidth, int32_t clientHeight,
                       WindowEvent& out) {
    if (!sdlEvent) return false;
    const SDL_Event& e = *static_cast<const SDL_Event*>(sdlEvent);
    // Clears what an earlier event left: PollEvents offers the same slot again after a skipped
    // event, and fields the new kind does not use must read as defaults.
    out = WindowEvent{};
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (e.key.windowID != windowId) return false;
        out.kind = e.type == SDL_KEYDOWN ? WindowEventKind::KeyDown : WindowEventKind::KeyUp;
        out.scancode = int32_t(e.key.keysym.scancode);
        out.keycode = int32_t(e.key.keysym.sym);
        out.repeat = e.key.repeat != 0;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // SDL also makes mouse events out of touches, under this special mouse id; they are
        // dropped here and for motion and wheel.
        if (e.button.windowID != windowId || e.button.which == SDL_TOUCH_MOUSEID) return false;
        out.kind = e.type == SDL_MOUSEBUTTONDOWN ? WindowEventKind::ButtonDown : WindowEventKind::ButtonUp;
        out.button = ButtonFromSdl(e.button.button);
        out.x = e.button.x;
        out.y = e.button.y;
        return true;
    case SDL_MOUSEMOTION:
        if (e.motion.windowID != windowId || e.motion.which == SDL_TOUCH_MOUSEID) return false;
        out.kind = WindowEventKind::MouseMove;
        out.x = e.motion.x;
        out.y = e.motion.y;
        return true;
    case SDL_MOUSEWHEEL: {
        if (e.wheel.windowID != windowId || e.wheel.which == SDL_TOUCH_MOUSEID) return false;
        int32_t steps = e.wheel.y;
        // With flipped (natural) scrolling SDL reports the opposite sign, so y = -1 becomes 1 and
        // forward stays positive.
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
        if (steps == 0) return false; // a sideways scroll
        out.kind = WindowEventKind::Wheel;
        out.wheel = steps;
#if SDL_VERSION_ATLEAST(2, 26, 0)
        // Older SDL versions carry no pointer position in wheel events; x and y then stay 0.
        out.x = e.wheel.mouseX;
        out.y = e.wheel.mouseY;
#endif
        return true;
    }
    case SDL_WINDOWEVENT:
        if (e.window.windowID != windowId) return false;
        return TranslateWindowEvent(e.window, clientWidth, clientHeight, out);
    case SDL_QUIT:
    case SDL_APP_TERMINATING:
        // There is no window id to compare: a quit concerns the whole program, so whichever window
        // reads it reports it. Display events below are passed on the same way.
        out.kind = WindowEventKind::EndSession;
        return true;
#if SDL_VERSION_ATLEAST(2, 0, 9)
    case SDL_DISPLAYEVENT:
        out.kind = WindowEventKind::DisplayChanged;
        return true;
#endif
    default:
        return false;
    }
}

bool Window::Create(const char* title, const char* className, int32_t x, int32_t y, int32_t width,
                    int32_t height, uint32_t flags) {
    // An existing window is kept and the new arguments are ignored; call Destroy first to get a
    // different one.
    if (m_window) return true;
    if (!InitVideo()) return false;
    if (width < 1) width = 1;
    if (height < 1) height = 1;

    uint32_t sdlFlags = 0;
    if (flags & WINDOW_HIDDEN)
        sdlFlags |= SDL_WINDOW_HIDDEN;
    else
        sdlFlags |= SDL_WINDOW_SHOWN;
    if (flags & WINDOW_BORDERLESS) sdlFlags |= SDL_WINDOW_BORDERLESS;
    if (flags & WINDOW_RESIZABLE) sdlFlags |= SDL_WINDOW_RESIZABLE;
    if (flags & WINDOW_OPENGL) {
        sdlFlags |= SDL_WINDOW_OPENGL;
        // Must come before SDL_CreateWindow, which picks the window's pixel format from these
        // attributes.
        SetOpenGlContextAttributes();
    }
    if (flags & WINDOW_ALWAYS_ON_TOP) sdlFlags |= SDL_WINDOW_ALWAYS_ON_TOP;
    if (flags & WINDOW_TOOL) sdlFlags |= SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_UTILITY;

    // The window manager learns the class from the application name hint,
    // read at creation; the previous value is put back afterwards.
    char previousName[256] = {};
    const char* previous = SDL_GetHint(SDL_HINT_APP_NAME);
    const bool hadPrevious = previous != nullptr;
    // SDL_GetHint returns SDL's own string, which setting the hint below may free, so the old name
    // is copied first.
    if (hadPrevious) SDL_strlcpy(previousName, previous, sizeof(previousName));
    if (className && className[0]) SDL_SetHint(SDL_HINT_APP_NAME, className);
    // Closing the window is the game's decision, not a quit request.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");

    SDL_Window* window = SDL_CreateWindow(title ? title : "", x, y, width, height, sdlFlags);

    // Done before the result is checked, so a failed creation puts the name back as well. Null
    // clears the value when there was none before.
    if (className && className[0]) SDL_SetHint(SDL_HINT_APP_NAME, hadPrevious ? previousName : nullptr);
    if (!window) return false;
    m_window = window;
    m_id = SDL_GetWindowID(window);
    return true;
}

void Window::Destroy() {
    if (!m_window) return;
    SDL_Window* window = AsSdl(m_window);
    // Letting the pointer go needs a live window, so it comes before the destruction.
    if (SDL_GetWindowGrab(window)) SDL_SetWindowGrab(window, SDL_FALSE);
    SDL_DestroyWindow(window);
    // With both fields cleared, a second Destroy or the destructor does nothing, and Create can be
    // used again.
    m_window = nullptr;
    m_id = 0;
}

uint32_t Window::PollEvents(WindowEvent* out, uint32_t capacity) {
    if (!m_window || !out || capacity == 0) return 0;
    uint32_t count = 0;
    SDL_Event e;
    // Capacity is tested before polling, so a full buffer leaves the next event in the queue for
    // the next call.
    while (count < capacity && SDL_PollEvent(&e)) {
        int32_t w = 0, h = 0;
        GetClientSize(w, h);
        // The count moves on only for a translated event. With a key press, another window's mouse
        // move and a key release waiting, the move is tried in slot 1 and skipped, the release
        // then takes slot 1, and the answer is 2.
        if (TranslateSdlEvent(&e, m_id, w, h, out[count])) ++count;
    }
    return count;
}

bool Window::WaitEvent(WindowEvent& out, int32_t timeoutMs) {
    if (!m_window) return false;
    SDL_Event e;
    // A negative timeout would make SDL wait without end, so it becomes 0, a single look at the
    // queue. An event taken here is gone even when it is not for this window, so false does not
    // mean that the whole time has passed.
    if (!SDL_WaitEventTimeout(&e, timeoutMs < 0 ? 0 : timeoutMs)) return false;
    int32_t w = 0, h = 0;
    GetClientSize(w, h);
    return TranslateSdlEvent(&e, m_id, w, h, out);
}

bool Window::HasQuitPending() {
    if (!IsVideoUp()) return false;
    // Peeking looks only at what is already queued, so the system's events are gathered first.
    // With a null array SDL just counts the matches.
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0;
}

void Window::Show() {
    if (m_window) SDL_ShowWindow(AsSdl(m_window));
}

void Window::Hide() {
    if (m_window) SDL_HideWindow(AsSdl(m_window));
}

void Window::Raise() {
    if (m_window) SDL_RaiseWindow(AsSdl(m_window));
}

bool Window::IsMinimized() const {
    // Read from SDL's flags on each call; the class keeps no copy that Minimized or Restored
    // events would have to update.
    return m_window && (SDL_GetWindowFlags(AsSdl(m_window)) & SDL_WINDOW_MINIMIZED) != 0;
}

bool Window::HasInputFocus() const {
    return m_window && (SDL_GetWindowFlags(AsSdl(m_window)) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

bool Window::GetClientSize(int32_t& width, int32_t& height) const {
    if (!m_window) return false;
    int w = 0, h = 0;
    SDL_GetWindowSize(AsSdl(m_window), &w, &h);
    width = w;
    height = h;
    return true;
}

bool Window::GetPosition(int32_t& x, int32_t& y) const {
    if (!m_window) return false;
    int px = 0, py = 0;
    SDL_GetWindowPosition(AsSdl(m_window), &px, &py);
    x = px;
    y = py;
    return true;
}

void Window::SetPosition(int32_t x, int32_t y) {
    if (m_window) SDL_SetWindowPosition(AsSdl(m_window), x, y);
}

void Window::SetClientSize(int32_t width, int32_t height) {
    // Sizes below 1 are ignored here, while Create raises them to 1.
    if (m_window && width > 0 && height > 0) SDL_SetWindowSize(AsSdl(m_window), width, height);
}

void Window::SetTitle(const char* title) {
    if (m_window) SDL_SetWindowTitle(AsSdl(m_window), title ? title : "");
}

void Window::SetBordered(bool bordered) {
    if (m_window) SDL_SetWindowBordered(AsSdl(m_window), bordered ? SDL_TRUE : SDL_FALSE);
}

void Window::SetAlwaysOnTop(bool onTop) {
#if SDL_VERSION_ATLEAST(2, 0, 16)
    // Older SDL versions lack this call; there the state chosen in Create stays.
    if (m_window) SDL_SetWindowAlwaysOnTop(AsSdl(m_window), onTop ? SDL_TRUE : SDL_FALSE);
#else
    (void)onTop;
#endif
}

bool Window::SetFullScreen(bool fullScreen, int32_t width, int32_t height) {
    // A null m_window is answered with false there, and the default refresh rate of 0 applies.
    return SetWindowFullScreen(m_window, fullScreen, width, height);
}

void Window::Maximize() {
    if (m_window) SDL_MaximizeWindow(AsSdl(m_window));
}

void Window::RestoreFromMaximized() {
    // SDL_RestoreWindow would also bring back a minimised window, hence the test for the maximised
    // flag.
    if (m_window && (SDL_GetWindowFlags(AsSdl(m_window)) & SDL_WINDOW_MAXIMIZED))
        SDL_RestoreWindow(AsSdl(m_window));
}

void Window::ConfineCursor(bool confine) {
    // This is SDL's window grab, the same state that IsCursorConfined reads and Destroy releases.
    if (m_window) SDL_SetWindowGrab(AsSdl(m_window), confine ? SDL_TRUE : SDL_FALSE);
}

bool Window::IsCursorConfined() const {
    return m_window && SDL_GetWindowGrab(AsSdl(m_window)) == SDL_TRUE;
}

void Window::WarpCursor(int32_t x, int32_t y) {
    if (m_window) SDL_WarpMouseInWindow(AsSdl(m_window), x, y);
}

void Window::CaptureMouse(bool capture) {
    // SDL's call names no window; m_window only tells whether there is one to capture for.
    if (m_window) SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE); // unsupported drivers answer an error
}

bool Window::SetOpacity(float opacity) {
    if (!m_window) return false;
    // Written as a negation so that NaN, which fails every comparison, becomes 0 instead of
    // reaching SDL.
    if (!(opacity >= 0.0f)) opacity = 0.0f;
    if (opacity > 1.0f) opacity = 1.0f;
    return SDL_SetWindowOpacity(AsSdl(m_window), opacity) == 0;
}

const char* Window::LastError() {
    // SDL does not clear its message when a later call succeeds, so it means something only right
    // after a failure.
    return SDL_GetError();
}

} // namespace kyv::os
