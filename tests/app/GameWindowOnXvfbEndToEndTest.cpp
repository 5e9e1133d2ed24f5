// The real program on an X server of the test's own without a window manager
// (Xvfb): the window the X server holds has the chosen mode's size, windowed
// and full screen, and shows the frame the game's own screenshot of it holds.
// The shot is read by stb_image, which honours the TGA origin flag, and
// compared with the window read back top row first: so a shot also opens
// upright in an ordinary viewer. (Full screen used to wait for a window
// manager to size the window: here it stayed 100 x 100, a small green square
// of the full-screen frame.)
// Skips where Xvfb or xwininfo is not installed, or Xlib was not there to
// build with.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "StbImageSupport.h"
#include "XWindowImage.h"
#include "support/GameRun.h"
#include "support/XvfbDisplay.h"

namespace kyv {
namespace {

// The display's one screen: small, so that full-screen frames of the
// software renderer stay short.
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
// The largest channel gap between a pixel of the window and the shot's: the
// frame is still and shown unscaled.
constexpr int kMaxChannelGap = 2;

class GameWindowOnXvfb : public test::GameRun {
protected:
    void SetUp() override {
        const std::string missing = test::MissingXvfbTools();
        if (!missing.empty()) GTEST_SKIP() << missing;
        if (!test::CanReadXWindowImages())
            GTEST_SKIP() << "built without Xlib (pkg-config x11; tools/install-deps.sh installs libx11-dev)";
        GameRun::SetUp();
        std::string error;
        ASSERT_TRUE(
            m_xvfb.Start(std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24", error))
            << error;
        m_display = m_xvfb.Name();
    }
    void TearDown() override {
        GameRun::TearDown(); // the runs end before their display
        m_xvfb.Stop();
    }

    // Waits (at most 100 s) until the shot is written (its size holds over a
    // poll) and reads it; false when it cannot be read or the run ended first.
    bool WaitForShot(pid_t pid, const std::string& path, int& width, int& height, std::vector<uint8_t>& rgb) {
        std::error_code error;
        uintmax_t last = 0;
        for (int i = 0; i < 1000; ++i) {
            const uintmax_t size = std::filesystem::file_size(path, error);
            if (!error && size > 0 && size == last) {
                int channels = 0;
                stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 3);
                if (!pixels) return false;
                rgb.assign(pixels, pixels + size_t(width) * size_t(height) * 3);
                stbi_image_free(pixels);
                return true;
            }
            last = error ? 0 : size;
            if (kill(pid, 0) != 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    test::XvfbDisplay m_xvfb;
};

TEST_F(GameWindowOnXvfb, TheWindowHasTheModesSizeAndShowsTheShotsFrame) {
    // Still frames after the first wait: the free camera at the origin
    // looking along +X (the horizon across the middle), no opening fade,
    // fixed exposure, no swaying grass, no entities (the level's fountain
    // plays), the halls' flickering lamps off. Plain filtering keeps the
    // software renderer's frames short.
    const std::string still = "set r_forceAniso 0; wait 10; cam_fly 0 0 0 1 0 0; cl_fadein 0; "
                              "e_event demo_hall_lamp_1 TurnOff; e_event demo_hall_lamp_2 TurnOff; "
                              "set g_exposureAuto 0; set g_exposure 1; "
                              "set g_drawGrass 0; set g_drawDynamic 0; wait 10; g_screenshot frame; wait 3000; quit";
    const struct {
        const char* what;
        std::string script;
        test::XWindowGeometry expected; // id unused
    } cases[] = {
        // Centred on the desktop.
        {"windowed 320x240",
         "set r_fullscreen 0; set r_width 320; set r_height 240; " + still,
         {0, (kScreenWidth - 320) / 2, (kScreenHeight - 240) / 2, 320, 240}},
        // A new user's start: full screen in the mode chosen from the
        // display's (its only one, the screen's size).
        {"full screen as first started", still, {0, 0, 0, kScreenWidth, kScreenHeight}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string shot = m_userFolder + "/Screenshots/frame.tga";
        std::error_code ignored;
        std::filesystem::remove_all(m_userFolder, ignored);
        const pid_t pid = Start(
            {"-multiCopies", "-skiplogos", "-s", "levels\\demo\\demo", "-concmd", c.script}, Video::X11);
        ASSERT_GT(pid, 0);
        int shotWidth = 0, shotHeight = 0;
        std::vector<uint8_t> shotRgb;
        ASSERT_TRUE(WaitForShot(pid, shot, shotWidth, shotHeight, shotRgb)) << Stderr() << GameLog();

        std::string listing;
        const std::vector<test::XWindowGeometry> windows = test::FindXWindows(m_display, "Ravock2", &listing);
        ASSERT_EQ(windows.size(), 1u) << listing;
        const test::XWindowGeometry& window = windows[0];
        EXPECT_EQ(window.width, c.expected.width) << listing;
        EXPECT_EQ(window.height, c.expected.height) << listing;
        EXPECT_EQ(window.x, c.expected.x) << listing;
        EXPECT_EQ(window.y, c.expected.y) << listing;
        EXPECT_EQ(shotWidth, c.expected.width);
        EXPECT_EQ(shotHeight, c.expected.height);

        // The window shows the still frame once two read-backs agree.
        test::XWindowImage image, again;
        std::string error;
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(test::ReadXWindowImage(m_display, window.id, image, error)) << error;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ASSERT_TRUE(test::ReadXWindowImage(m_display, window.id, again, error)) << error;
            if (image.rgb == again.rgb) break;
        }
        EXPECT_EQ(image.rgb, again.rgb) << "the window's frame does not settle";
        ASSERT_EQ(image.width, shotWidth);
        ASSERT_EQ(image.height, shotHeight);
        uint32_t differing = 0;
        int worst = 0, worstX = 0, worstY = 0;
        for (int y = 0; y < shotHeight; ++y)
            for (int x = 0; x < shotWidth; ++x)
                for (int k = 0; k < 3; ++k) {
                    const size_t i = (size_t(y) * size_t(shotWidth) + size_t(x)) * 3 + size_t(k);
                    const int gap = std::abs(int(image.rgb[i]) - int(shotRgb[i]));
                    if (gap > kMaxChannelGap) ++differing;
                    if (gap > worst) {
                        worst = gap;
                        worstX = x;
                        worstY = y;
                    }
                }
        EXPECT_EQ(differing, 0u) << "largest gap " << worst << " at (" << worstX << ", " << worstY << ")";
        // The comparison tells the rows' order: the shot upside down (the sky
        // at the bottom) differs from the window in many pixels.
        uint32_t differingFlipped = 0;
        for (int y = 0; y < shotHeight; ++y)
            for (int x = 0; x < shotWidth; ++x) {
                const uint8_t* seen = &image.rgb[(size_t(y) * size_t(shotWidth) + size_t(x)) * 3];
                const uint8_t* flipped =
                    &shotRgb[(size_t(shotHeight - 1 - y) * size_t(shotWidth) + size_t(x)) * 3];
                if (std::abs(int(seen[0]) - int(flipped[0])) + std::abs(int(seen[1]) - int(flipped[1])) +
                        std::abs(int(seen[2]) - int(flipped[2])) >
                    48)
                    ++differingFlipped;
            }
        EXPECT_GT(differingFlipped, uint32_t(shotWidth) * uint32_t(shotHeight) / 4);

        ASSERT_EQ(kill(pid, SIGTERM), 0);
        EXPECT_EQ(Finish(pid), 0) << Stderr();
    }
}

} // namespace
} // namespace kyv
