// The gameplay overlay in the real program, headless: a race on the demo
// level with cl_drawGameplayInfo on draws the grey table of its six racers
// (the player and five bots) where the layout puts it: from x 118, from 8
// pixels below r_height - 10 x 6 - 100 to 12 pixels below the last racer's
// line; with the overlay off the same place shows the level. The shots are
// debug shots, which keep the overlays.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "StbImageSupport.h"
#include "support/GameRun.h"

namespace kyv {
namespace {

using test::GameRun;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// The table of six racers: first line at 480 - 160 = 320, the panel from
// 328 to 12 below the sixth racer's line (320 + 27 + 50 = 397).
constexpr int kPanelTop = 328;
constexpr int kPanelBottom = 409;
constexpr int kPanelLeft = 118;

struct OverlayPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;

    bool Load(const std::string& path) {
        int channels = 0;
        stbi_uc* data = stbi_load(path.c_str(), &width, &height, &channels, 4);
        if (!data) return false;
        rgba.assign(data, data + size_t(width) * size_t(height) * 4);
        stbi_image_free(data);
        return true;
    }
    // A grey panel of opacity 0.7 over anything gives each channel
    // 0.7 x 128 + 0.3 x (0..255): 89.6 to 166.1.
    bool IsPanelGrey(int x, int y) const {
        const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return std::all_of(p, p + 3, [](uint8_t c) { return c >= 87 && c <= 169; });
    }
    // The share of the rectangle's pixels that could lie under the panel.
    double GreyShare(int x0, int y0, int x1, int y1) const {
        int grey = 0, all = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x, ++all) grey += IsPanelGrey(x, y) ? 1 : 0;
        return all > 0 ? double(grey) / double(all) : 0.0;
    }
};

class GameplayOverlayRun : public GameRun {};

TEST_F(GameplayOverlayRun, TheRaceTableIsDrawnOverTheLevelWhereItsLayoutPutsIt) {
    const std::string script =
        "set r_width " + std::to_string(kWidth) + "; set r_height " + std::to_string(kHeight) +
        "; set r_fullscreen 0; set timer_fixedstep 1; wait 10; game demo Offroad_Race; wait 60; "
        // Both shots show the same picture behind the panel: the game
        // stands still under a fixed free camera looking away from the
        // race, with a fixed exposure.
        "set timer_uiPause 1; set g_exposureAuto 0; set g_exposure 1.0; set cam_mode 1; cam_fly 40 12 -110 1 "
        "-0.2 0; wait 5; "
        "set cl_drawGameplayInfo 1; wait 5; g_debugshot on; wait 10; "
        "set cl_drawGameplayInfo 0; wait 5; g_debugshot off; wait 10; quit";
    ASSERT_EQ(Run({"-skiplogos", "-logFull", "-concmd", script}), 0) << Stderr();
    const std::string log = GameLog();
    EXPECT_EQ(log.find("[  ERROR]"), std::string::npos) << log;

    OverlayPicture on, off;
    ASSERT_TRUE(on.Load(m_userFolder + "/Screenshots/on.tga")) << stbi_failure_reason() << "\n" << log;
    ASSERT_TRUE(off.Load(m_userFolder + "/Screenshots/off.tga")) << stbi_failure_reason();
    ASSERT_EQ(on.width, kWidth);
    ASSERT_EQ(on.height, kHeight);
    ASSERT_EQ(off.width, kWidth);

    // Inside the panel (clear of its edges) almost every pixel is the grey
    // mix; the text's glyphs take a few.
    const int inside[4] = {kPanelLeft + 4, kPanelTop + 3, kPanelLeft + 120, kPanelBottom - 3};
    EXPECT_GT(on.GreyShare(inside[0], inside[1], inside[2], inside[3]), 0.7);
    // ...and the glyphs are there: the rows are not plain grey.
    EXPECT_LT(on.GreyShare(inside[0], inside[1], inside[2], inside[3]), 0.995);
    // Left of the panel and above it nothing changed to grey.
    EXPECT_LT(on.GreyShare(0, kPanelTop + 3, kPanelLeft - 4, kPanelBottom - 3) -
                  off.GreyShare(0, kPanelTop + 3, kPanelLeft - 4, kPanelBottom - 3),
              0.2);
    EXPECT_LT(on.GreyShare(inside[0], 0, inside[2], kPanelTop - 20) -
                  off.GreyShare(inside[0], 0, inside[2], kPanelTop - 20),
              0.2);
    // Without the overlay the same place is not all panel grey: the check
    // above saw the panel, not the level.
    EXPECT_LT(off.GreyShare(inside[0], inside[1], inside[2], inside[3]), 0.7);
}

} // namespace
} // namespace kyv
