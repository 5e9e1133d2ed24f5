// The window on a real X server without a window manager (Xvfb): full screen
// and windowed sizes must hold as the server has them, whatever SDL reports.
// SDL's own full screen only asks a window manager to cover the display; with
// none, a window made hidden at 100 x 100 stayed so while SDL reported the
// mode's size. The window runs in a child process: this program's other
// cases keep SDL on its offscreen driver.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/window/Window.h"
#include "support/XvfbDisplay.h"

namespace kyv::os {
namespace {

constexpr const char* kTitle = "kyv full screen test";

// Runs the steps on one window of the display; answers the number of steps
// whose geometry the X server (xwininfo) or SDL got wrong, each told on stderr.
int RunWindowSteps(const std::string& display) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (!InitVideo()) {
        std::fprintf(stderr, "no video on %s: %s\n", display.c_str(), Window::LastError());
        return 100;
    }
    Window window;
    // As the game makes its window: hidden, small, before the mode is known.
    if (!window.Create(kTitle, nullptr, 10, 10, 100, 100, Window::WINDOW_HIDDEN | Window::WINDOW_OPENGL)) {
        std::fprintf(stderr, "no window: %s\n", Window::LastError());
        return 100;
    }
    const struct {
        const char* what;
        std::function<void()> act;
        test::XWindowGeometry expected; // id unused
    } steps[] = {
        {"hidden, made full screen, then shown (the start-up's order)",
         [&] {
             window.SetFullScreen(true, 640, 480);
             window.Show();
         },
         {0, 0, 0, 640, 480}},
        {"back to a bordered window of 320x240 at (20, 30)",
         [&] {
             window.SetFullScreen(false);
             window.SetBordered(true);
             window.SetClientSize(320, 240);
             window.SetPosition(20, 30);
         },
         {0, 20, 30, 320, 240}},
        {"a shown window made full screen in a mode larger than any: the display",
         [&] { window.SetFullScreen(true, 1280, 1024); },
         {0, 0, 0, 640, 480}},
        {"hidden, back to a window of 200x150 at (5, 6), shown (the display-mode switch's order)",
         [&] {
             window.Hide();
             window.SetFullScreen(false);
             window.SetBordered(true);
             window.SetClientSize(200, 150);
             window.SetPosition(5, 6);
             window.Show();
         },
         {0, 5, 6, 200, 150}},
    };
    int failures = 0;
    for (const auto& step : steps) {
        step.act();
        std::string listing;
        const auto found = test::FindXWindows(display, kTitle, &listing);
        if (found.size() != 1) {
            std::fprintf(stderr, "%s: %zu windows named so\n%s\n", step.what, found.size(), listing.c_str());
            ++failures;
            continue;
        }
        const test::XWindowGeometry& g = found[0];
        const test::XWindowGeometry& e = step.expected;
        int32_t sdlWidth = 0, sdlHeight = 0;
        window.GetClientSize(sdlWidth, sdlHeight);
        if (g.x != e.x || g.y != e.y || g.width != e.width || g.height != e.height || sdlWidth != g.width ||
            sdlHeight != g.height) {
            std::fprintf(stderr, "%s: the X server has %dx%d+%d+%d, SDL says %dx%d, expected %dx%d+%d+%d\n",
                         step.what, g.width, g.height, g.x, g.y, sdlWidth, sdlHeight, e.width, e.height, e.x,
                         e.y);
            ++failures;
        }
    }
    window.Destroy();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return failures;
}

TEST(WindowOnXvfbDeathTest, FullScreenAndWindowedSizesHoldWithoutAWindowManager) {
    const std::string missing = test::MissingXvfbTools();
    if (!missing.empty()) GTEST_SKIP() << missing;
    test::XvfbDisplay xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.Start("640x480x24", error)) << error;
    // A forked child uses this server; a re-run one would start another and
    // leave it running at _Exit. Nothing here has started SDL or a thread.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(std::_Exit(RunWindowSteps(xvfb.Name())), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace
} // namespace kyv::os
