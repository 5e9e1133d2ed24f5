// The start resolution, the start language and the log mask.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/Services.h"
#include "app/StartupSequence.h"
#include "core/UserFolders.h"
#include "QuietServices.h"

namespace kyv {
namespace {

struct ResolutionCase {
    int32_t desktopWidth;
    int32_t desktopHeight;
    int32_t quality;
    std::vector<DisplayMode> modes;
    int32_t width;
    int32_t height;
};

TEST(StartupSequenceTest, ChooseResolutionTakesTheLastFittingModeOfTheDesktopsAspect) {
    const ResolutionCase cases[] = {
        // 16:10 at level 1: not wider than 1280; the last listed wins.
        {1680, 1050, 1, {{1280, 800}, {1440, 900}, {1024, 640}, {1280, 1024}}, 1024, 640},
        {1680, 1050, 1, {{1024, 640}, {1280, 800}, {1680, 1050}}, 1280, 800},
        // Level 2 allows 1440 on a wide desktop, 1280 on a 4:3 one.
        {1680, 1050, 2, {{1280, 800}, {1440, 900}, {1680, 1050}}, 1440, 900},
        {1600, 1200, 2, {{1024, 768}, {1280, 960}, {1600, 1200}}, 1280, 960},
        // Level 3: the desktop width, at most 2048.
        {1600, 1200, 3, {{1024, 768}, {1600, 1200}, {1280, 960}, {2048, 1536}}, 1280, 960},
        {2560, 1920, 3, {{2048, 1536}, {2560, 1920}}, 2048, 1536},
        // No mode of the aspect: 1024 by 768.
        {1680, 1050, 1, {{1024, 768}, {800, 600}}, 1024, 768},
        {1680, 1050, 1, {}, 1024, 768},
        // Broken values are passed over.
        {0, 0, 1, {{1024, 768}}, 1024, 768},
        {1024, 768, 1, {{0, 0}, {800, 600}, {-4, 3}}, 800, 600},
    };
    for (const ResolutionCase& c : cases) {
        const Resolution r = ChooseResolution(c.desktopWidth, c.desktopHeight, c.quality, c.modes.data(),
                                              uint32_t(c.modes.size()));
        EXPECT_EQ(r.width, c.width) << c.desktopWidth << "x" << c.desktopHeight << " level " << c.quality;
        EXPECT_EQ(r.height, c.height) << c.desktopWidth << "x" << c.desktopHeight << " level " << c.quality;
    }
    EXPECT_EQ(ChooseResolution(1024, 768, 1, nullptr, 5).width, 1024);
}

TEST(StartupSequenceTest, TheStartLanguageFallsBackToEnglish) {
    EXPECT_STREQ(ChooseStartLanguage("GERMAN", "FRENCH"), "GERMAN");
    EXPECT_STREQ(ChooseStartLanguage("", "FRENCH"), "FRENCH");
    EXPECT_STREQ(ChooseStartLanguage(nullptr, ""), "ENGLISH");
    EXPECT_STREQ(ChooseStartLanguage("", nullptr), "ENGLISH");
}

TEST(StartupSequenceTest, GameLogMask) {
    EXPECT_EQ(GameLogMask(true), 63u);
    EXPECT_EQ(GameLogMask(false), 28u);
}

TEST(StartupSequenceTest, TheGameApplicationSubscribesInOrder) {
    const int32_t expected[] = {121, 105, 106, 112, 113, 114, 107, 108, 110, 104, 118, 117, 122, 119, 120};
    ASSERT_EQ(sizeof(kGameAppEvents), sizeof(expected));
    for (size_t i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i) EXPECT_EQ(kGameAppEvents[i], expected[i]);
}

// A device that does nothing but count the paused window's empty frames.
struct FrameRender : test::QuietRender {
    bool Init() override { return true; }
    bool CreateDevice(int32_t, int32_t, bool) override { return true; }
    bool InitMaterials() override { return true; }
    bool SetVideoMode(bool, int32_t, int32_t) override { return true; }
    bool CreateModelManager() override { return true; }
    void ShowEmptyFrame() override { ++emptyFrames; }
    void Shutdown() override { hookAtShutdown = game::MainWindow::GetEmptyFrameHook() != nullptr; }
    int emptyFrames = 0;
    bool hookAtShutdown = true;
};

// The start-up and shutdown with that device; 0 when the hook came and went
// as it should, else the number of the failed check.
int StartAndShutDown() {
    char home[] = "/tmp/kyv-startup-XXXXXX";
    if (!mkdtemp(home)) return 1;
    setenv("HOME", home, 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    InitUserFolders();
    FrameRender render;
    // The text service draws through the render system, which this device
    // only pretends to be: the text step does nothing.
    test::QuietText text;
    GameServices services;
    services.render = &render;
    services.text = &text;
    SetGameServices(services);
    CommandLine commandLine;
    commandLine.Tokenize("-skiplogos");
    AppContext context;
    AppLogInit(context, commandLine);
    int failed = 0;
    if (!AppInitSequence(context)) failed = 2;
    const game::MainWindow::EmptyFrameHook hook = game::MainWindow::GetEmptyFrameHook();
    if (!failed && !hook) failed = 3;
    if (!failed) hook();
    if (!failed && render.emptyFrames != 1) failed = 4;
    AppShutdown(context);
    if (!failed && render.hookAtShutdown) failed = 5; // the device goes after the hook
    AppLogClose(context);
    std::filesystem::remove_all(home);
    return failed;
}

// In a process of its own: the start-up registers commands and kernel modules
// for good.
TEST(StartupSequenceDeathTest, WithADeviceThePausedWindowsEmptyFrameIsTheRenderServices) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(StartAndShutDown()), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace kyv
