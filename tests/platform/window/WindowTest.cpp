/*
 * Checks how SDL events become WindowEvent records, first on events built by hand, then through a
 * Window on SDL's offscreen driver. The builders fill in an event, and TranslateSdlEvent takes it
 * with a window id and a client size and answers false for what that window does not use. The
 * headless cases need the suite's set-up to have started video, and they push events into SDL's
 * queue, which the whole process shares, so leftovers must be drained before counting. The
 * outcomes of starting video are tried in child processes, since they depend on the environment
 * and on video not being up yet. The last case calls a Window that was never created.
 */
#include "platform/window/Window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

// The GL driver (loaded for the OpenGL window) leaks tables from its own
// static initialisers; only the driver libraries are named here.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this function up by its plain C name, so it must stay extern "C" and
    // outside the namespaces. Each line hides the leaks whose stack passes through a matching
    // name; in a build without the sanitizer nothing calls it.
    return "leak:libLLVM\nleak:swrast_dri\nleak:libgallium\nleak:libEGL\nleak:libGLX\n";
}

namespace kyv::os {
namespace {

// The id the translation tests pass as their own window; no window is behind it. Other ids, such
// as kId + 1, stand for foreign windows.
constexpr uint32_t kId = 7;

SDL_Event KeyEvent(uint32_t type, SDL_Scancode scancode, SDL_Keycode sym, uint8_t repeat,
                   uint32_t windowId = kId) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = windowId;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    e.key.repeat = repeat;
    return e;
}

// A which of SDL_TOUCH_MOUSEID marks a mouse event that SDL made from a touch.
SDL_Event ButtonEvent(uint32_t type, uint8_t button, int x, int y, uint32_t which = 0) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = kId;
    e.button.button = button;
    e.button.which = which;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// For size events SDL puts the width in data1 and the height in data2.
SDL_Event WindowEventOf(uint8_t kind, int data1 = 0, int data2 = 0, uint32_t windowId = kId) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = windowId;
    e.window.event = kind;
    e.window.data1 = data1;
    e.window.data2 = data2;
    return e;
}

// With SDL_MOUSEWHEEL_FLIPPED the amounts have the opposite sign and must be negated to get the
// usual direction.
SDL_Event WheelEvent(int y, uint32_t direction, int x = 0, int mouseX = 0, int mouseY = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = kId;
    e.wheel.x = x;
    e.wheel.y = y;
    e.wheel.direction = direction;
    e.wheel.mouseX = mouseX;
    e.wheel.mouseY = mouseY;
    return e;
}

TEST(TranslateSdlEvent, Keys) {
    WindowEvent out;
    SDL_Event down = KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a, 0);
    ASSERT_TRUE(TranslateSdlEvent(&down, kId, 640, 480, out));
    EXPECT_EQ(out.kind, WindowEventKind::KeyDown);
    EXPECT_EQ(out.scancode, SDL_SCANCODE_A);
    EXPECT_EQ(out.keycode, SDLK_a);
    EXPECT_FALSE(out.repeat);

    // A key held down arrives as further key-down events with repeat set; they are passed on with
    // the flag and not dropped.
    SDL_Event repeat = KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a, 1);
    ASSERT_TRUE(TranslateSdlEvent(&repeat, kId, 640, 480, out));
    EXPECT_TRUE(out.repeat);

    SDL_Event up = KeyEvent(SDL_KEYUP, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0);
    ASSERT_TRUE(TranslateSdlEvent(&up, kId, 640, 480, out));
    EXPECT_EQ(out.kind, WindowEventKind::KeyUp);
    EXPECT_EQ(out.scancode, SDL_SCANCODE_ESCAPE);

    // The same key press under another window's id must be refused.
    SDL_Event other = KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a, 0, kId + 1);
    EXPECT_FALSE(TranslateSdlEvent(&other, kId, 640, 480, out));
}

TEST(TranslateSdlEvent, MouseButtons) {
    struct Case {
        uint8_t sdlButton;
        int32_t button;
    };
    // Button 9 is beyond the ones SDL names and is reported as the last extra button.
    const Case cases[] = {
        {SDL_BUTTON_LEFT, MOUSE_BUTTON_LEFT},     {SDL_BUTTON_RIGHT, MOUSE_BUTTON_RIGHT},
        {SDL_BUTTON_MIDDLE, MOUSE_BUTTON_MIDDLE}, {SDL_BUTTON_X1, MOUSE_BUTTON_X1},
        {SDL_BUTTON_X2, MOUSE_BUTTON_X2},         {9, MOUSE_BUTTON_X2},
    };
    for (const Case& c : cases) {
        WindowEvent out;
        SDL_Event down = ButtonEvent(SDL_MOUSEBUTTONDOWN, c.sdlButton, 12, 34);
        ASSERT_TRUE(TranslateSdlEvent(&down, kId, 640, 480, out));
        EXPECT_EQ(out.kind, WindowEventKind::ButtonDown);
        EXPECT_EQ(out.button, c.button) << int(c.sdlButton);
        EXPECT_EQ(out.x, 12);
        EXPECT_EQ(out.y, 34);
        // The release must give the same button code as the press, or a button would seem to stay
        // held.
        SDL_Event up = ButtonEvent(SDL_MOUSEBUTTONUP, c.sdlButton, 1, 2);
        ASSERT_TRUE(TranslateSdlEvent(&up, kId, 640, 480, out));
        EXPECT_EQ(out.kind, WindowEventKind::ButtonUp);
        EXPECT_EQ(out.button, c.button);
    }
    // Touches that SDL also reports as mouse events are not the mouse.
    WindowEvent out;
    SDL_Event touch = ButtonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 1, SDL_TOUCH_MOUSEID);
    EXPECT_FALSE(TranslateSdlEvent(&touch, kId, 640, 480, out));
}

TEST(TranslateSdlEvent, MotionAndWheel) {
    WindowEvent out;
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = kId;
    // Both coordinates lie outside the 640x480 client area and must come through unclamped.
    motion.motion.x = -3;
    motion.motion.y = 700;
    ASSERT_TRUE(TranslateSdlEvent(&motion, kId, 640, 480, out));
    EXPECT_EQ(out.kind, WindowEventKind::MouseMove);
    EXPECT_EQ(out.x, -3);
    EXPECT_EQ(out.y, 700);

    struct Case {
        int y;
        uint32_t direction;
        int x;
        bool used;
        int32_t steps;
    };
    // One event of three notches gives one record with 3 steps. A flipped 1 becomes -1, and a
    // purely horizontal move (y 0, x 2) is not used.
    const Case cases[] = {
        {1, SDL_MOUSEWHEEL_NORMAL, 0, true, 1},  {-1, SDL_MOUSEWHEEL_NORMAL, 0, true, -1},
        {3, SDL_MOUSEWHEEL_NORMAL, 0, true, 3},  {1, SDL_MOUSEWHEEL_FLIPPED, 0, true, -1},
        {0, SDL_MOUSEWHEEL_NORMAL, 2, false, 0},
    };
    for (const Case& c : cases) {
        SDL_Event wheel = WheelEvent(c.y, c.direction, c.x, 50, 60);
        const bool used = TranslateSdlEvent(&wheel, kId, 640, 480, out);
        EXPECT_EQ(used, c.used) << c.y;
        // After a refusal the record holds nothing to check; it may still be that of the case
        // before.
        if (!used) continue;
        EXPECT_EQ(out.kind, WindowEventKind::Wheel);
        EXPECT_EQ(out.wheel, c.steps);
        EXPECT_EQ(out.x, 50);
        EXPECT_EQ(out.y, 60);
    }
}

TEST(TranslateSdlEvent, WindowEvents) {
    struct Case {
        uint8_t sdlKind;
        bool used;
        WindowEventKind kind;
        int32_t x, y;
    };
    // Every case carries 800x600 in its data. RESIZED takes its size from there, while MAXIMIZED
    // takes the 640x480 passed in as client size, and the others that are used must leave 0, 0.
    // SDL sends RESIZED only for changes from outside, so with SIZE_CHANGED unused a size set by
    // the program itself raises no event.
    const Case cases[] = {
        {SDL_WINDOWEVENT_FOCUS_GAINED, true, WindowEventKind::Activated, 0, 0},
        {SDL_WINDOWEVENT_FOCUS_LOST, true, WindowEventKind::Deactivated, 0, 0},
        {SDL_WINDOWEVENT_MINIMIZED, true, WindowEventKind::Minimized, 0, 0},
        {SDL_WINDOWEVENT_RESTORED, true, WindowEventKind::Restored, 0, 0},
        {SDL_WINDOWEVENT_MAXIMIZED, true, WindowEventKind::Maximized, 640, 480},
        {SDL_WINDOWEVENT_RESIZED, true, WindowEventKind::SizeMoveEnd, 800, 600},
        {SDL_WINDOWEVENT_CLOSE, true, WindowEventKind::Close, 0, 0},
        {SDL_WINDOWEVENT_SIZE_CHANGED, false, WindowEventKind::None, 0, 0},
        {SDL_WINDOWEVENT_MOVED, false, WindowEventKind::None, 0, 0},
        {SDL_WINDOWEVENT_EXPOSED, false, WindowEventKind::None, 0, 0},
    };
    for (const Case& c : cases) {
        // A new record for each case, so that a size left by an earlier case cannot be mistaken
        // for this one's.
        WindowEvent out;
        SDL_Event e = WindowEventOf(c.sdlKind, 800, 600);
        ASSERT_EQ(TranslateSdlEvent(&e, kId, 640, 480, out), c.used) << int(c.sdlKind);
        if (!c.used) continue;
        EXPECT_EQ(out.kind, c.kind) << int(c.sdlKind);
        EXPECT_EQ(out.x, c.x);
        EXPECT_EQ(out.y, c.y);
    }
    WindowEvent out;
    SDL_Event otherWindow = WindowEventOf(SDL_WINDOWEVENT_CLOSE, 0, 0, kId + 3);
    EXPECT_FALSE(TranslateSdlEvent(&otherWindow, kId, 640, 480, out));
    // A quit belongs to no window, so it is accepted without a matching id.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_TRUE(TranslateSdlEvent(&quit, kId, 640, 480, out));
    EXPECT_EQ(out.kind, WindowEventKind::EndSession);
    EXPECT_FALSE(TranslateSdlEvent(nullptr, kId, 640, 480, out));
}

class HeadlessWindowTest : public ::testing::Test {
protected:
    // The driver must be set before InitVideo, because SDL reads the variable when video starts.
    // This runs once for the suite, and video stays up afterwards.
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ASSERT_TRUE(InitVideo()) << SDL_GetError();
        // Keeps the GL library mapped after the OpenGL windows are gone, so
        // that its allocations can be told apart at exit.
        SDL_GL_LoadLibrary(nullptr);
    }
};

TEST_F(HeadlessWindowTest, CreatesAndPumpsInjectedEvents) {
    EXPECT_TRUE(IsVideoUp());
    EXPECT_TRUE(IsHeadlessVideo());
    Window window;
    ASSERT_TRUE(window.Create("test", "kyv_test_window", 10, 20, 320, 200,
                              Window::WINDOW_HIDDEN | Window::WINDOW_OPENGL))
        << Window::LastError();
    ASSERT_NE(window.GetNativeHandle(), nullptr);
    int32_t w = 0, h = 0;
    ASSERT_TRUE(window.GetClientSize(w, h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);

    // Drain what the creation queued.
    WindowEvent drain[64];
    // Making a window can queue events of its own, which would upset the exact counts below.
    while (window.PollEvents(drain, 64) > 0) {
    }

    // These go through the real queue, so they need the id SDL gave this window, not kId.
    SDL_Event key = KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_B, SDLK_b, 0, window.GetId());
    SDL_Event foreign = KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_C, SDLK_c, 0, window.GetId() + 100);
    SDL_Event close = WindowEventOf(SDL_WINDOWEVENT_CLOSE, 0, 0, window.GetId());
    ASSERT_EQ(SDL_PushEvent(&key), 1);
    ASSERT_EQ(SDL_PushEvent(&foreign), 1);
    ASSERT_EQ(SDL_PushEvent(&close), 1);

    WindowEvent events[8];
    const uint32_t n = window.PollEvents(events, 8);
    // Two of the three: the foreign key is left out, and the other two keep their order.
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(events[0].kind, WindowEventKind::KeyDown);
    EXPECT_EQ(events[0].scancode, SDL_SCANCODE_B);
    EXPECT_EQ(events[1].kind, WindowEventKind::Close);
    EXPECT_EQ(window.PollEvents(events, 8), 0u);
    EXPECT_EQ(window.PollEvents(nullptr, 8), 0u);

    // Capacity limits one poll; the rest waits for the next.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(SDL_PushEvent(&key), 1);
    // Three events are waiting: the first poll fills its two places, the second gets the one left.
    EXPECT_EQ(window.PollEvents(events, 2), 2u);
    EXPECT_EQ(window.PollEvents(events, 2), 1u);

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    // Only looks: the quit stays queued, the next poll still delivers it, and after that nothing
    // is pending.
    EXPECT_TRUE(Window::HasQuitPending());
    ASSERT_EQ(window.PollEvents(events, 8), 1u);
    EXPECT_EQ(events[0].kind, WindowEventKind::EndSession);
    EXPECT_FALSE(Window::HasQuitPending());

    WindowEvent waited;
    // With a timeout of 0 and an empty queue it returns at once without an event.
    EXPECT_FALSE(window.WaitEvent(waited, 0));

    window.Destroy();
    // From here on the object answers like one never created: no handle and no events.
    EXPECT_FALSE(window.IsCreated());
    EXPECT_EQ(window.GetNativeHandle(), nullptr);
    EXPECT_EQ(window.PollEvents(events, 8), 0u);
}

TEST_F(HeadlessWindowTest, WindowOperationsWithoutDisplay) {
    Window window;
    ASSERT_TRUE(window.Create("ops", nullptr, 0, 0, 100, 100, Window::WINDOW_HIDDEN));
    window.SetClientSize(640, 480);
    int32_t w = 0, h = 0;
    window.GetClientSize(w, h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // A size that is not positive changes nothing, so the width is still 640 below.
    window.SetClientSize(0, -5); // refused
    window.GetClientSize(w, h);
    EXPECT_EQ(w, 640);
    // The calls from here to SetOpacity have no outcome checked; they must only get through on a
    // driver without a display. Confining and capturing are each undone again.
    window.SetPosition(30, 40);
    window.SetBordered(false);
    window.SetAlwaysOnTop(true);
    window.ConfineCursor(true);
    window.ConfineCursor(false);
    window.WarpCursor(10, 10);
    window.CaptureMouse(true);
    window.CaptureMouse(false);
    window.Show();
    window.Hide();
    window.SetOpacity(0.5f);

    int32_t dw = 0, dh = 0;
    EXPECT_TRUE(GetDesktopSize(dw, dh));
    EXPECT_GT(dw, 0);
    EXPECT_GT(dh, 0);
    DisplayModeInfo mode;
    EXPECT_FALSE(GetDisplayMode(-1, mode));
    // Valid indices run from 0 to the count less one, so the count itself is the first one
    // refused, as is -1.
    EXPECT_FALSE(GetDisplayMode(CountDisplayModes(), mode));
    // No one could answer a message box here: it goes to stderr.
    EXPECT_FALSE(ShowMessageBox("caption", "text", MessageBoxKind::Error, &window));
}

// Each case starts video in a fresh process: the exit code is the answer,
// plus 10 when video is still up afterwards.
TEST(StartVideoDeathTest, SaysWhetherTheWindowCanBeSeen) {
    // In this style the child runs the program anew instead of only forking, so it does not
    // inherit the video that earlier suites started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* driver; // null: none asked for
        VideoStart expected;
        bool videoUp;
    };
    const Case cases[] = {
        {"offscreen", VideoStart::Headless, true},
        {"no_such_driver", VideoStart::Failed, false},
        // No display in the environment: SDL would fall back to offscreen.
        {nullptr, VideoStart::NoDisplay, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver ? c.driver : "none asked for");
        // Packs both answers into one exit code, which stays unambiguous as long as the VideoStart
        // values are below 10.
        const int code = int(c.expected) + (c.videoUp ? 10 : 0);
        // Each child clears the display variables first, so the result does not depend on the
        // desktop the tests run from. It leaves by _Exit, which skips the exit handlers, so
        // nothing run at exit can change the code.
        EXPECT_EXIT(
            {
                unsetenv("DISPLAY");
                unsetenv("WAYLAND_DISPLAY");
                if (c.driver)
                    setenv("SDL_VIDEODRIVER", c.driver, 1);
                else
                    unsetenv("SDL_VIDEODRIVER");
                const VideoStart answer = StartVideo();
                std::_Exit(int(answer) + (IsVideoUp() ? 10 : 0));
            },
            ::testing::ExitedWithCode(code), "");
    }
}

TEST(WindowWithoutCreate, CallsAreHarmless) {
    Window window;
    EXPECT_FALSE(window.IsCreated());
    int32_t w = -1, h = -1;
    EXPECT_FALSE(window.GetClientSize(w, h));
    // A failed query leaves the caller's variables as they were.
    EXPECT_EQ(w, -1);
    EXPECT_FALSE(window.SetOpacity(1.0f));
    EXPECT_FALSE(window.SetFullScreen(true));
    WindowEvent e;
    EXPECT_FALSE(window.WaitEvent(e, 0));
    // These return nothing to check; the test is that they come back without a window. Destroy
    // must also bear having nothing to destroy.
    window.Show();
    window.WarpCursor(1, 1);
    window.Destroy();
}

} // namespace
} // namespace kyv::os
