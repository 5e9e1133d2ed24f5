// Which screen sizes the game takes: full screen a listed mode or the
// desktop's size, a window from 128 up to the desktop's size.
#include <gtest/gtest.h>

#include "app/ScreenSizes.h"

namespace kyv {
namespace {

const DisplayMode kModes[] = {{1024, 768}, {1280, 720}, {2560, 1440}};
const ScreenLimits kLimits{kModes, 3, 1920, 1080};

TEST(ScreenSizesTest, OnlyWhatTheDisplayOffersIsTaken) {
    struct Case {
        int32_t width, height;
        bool fullScreen;
        bool offered;
    };
    const Case cases[] = {
        {1280, 720, true, true},  // a listed mode
        {2560, 1440, true, true}, // a listed mode beyond the desktop
        {1920, 1080, true, true}, // the desktop's own size
        {1280, 768, true, false}, // sides of two modes
        {800, 600, true, false},  // not listed
        {0, 0, true, false},
        {16384, 16384, true, false},
        {320, 240, false, true}, // small windows
        {128, 128, false, true},
        {1920, 1080, false, true},  // the whole desktop
        {127, 240, false, false},   // below the cvars' bound
        {1921, 1080, false, false}, // wider than the desktop
        {1920, 1081, false, false},
        {2560, 1440, false, false}, // a mode, but no window fits it
        {100000, 100000, false, false},
        {-640, 480, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                     (c.fullScreen ? " full" : " window"));
        EXPECT_EQ(IsScreenSizeOffered(c.width, c.height, c.fullScreen, kLimits), c.offered);
    }
    // No listed mode (SDL's offscreen driver): full screen is the desktop.
    const ScreenLimits bare{nullptr, 0, 1024, 768};
    EXPECT_TRUE(IsScreenSizeOffered(1024, 768, true, bare));
    EXPECT_FALSE(IsScreenSizeOffered(800, 600, true, bare));
    EXPECT_TRUE(IsScreenSizeOffered(800, 600, false, bare));
}

TEST(ScreenSizesTest, OneSideAloneIsThatSideOfAnOfferedSize) {
    struct Case {
        int32_t value;
        bool widthSide, fullScreen;
        bool offered;
    };
    const Case cases[] = {
        {1280, true, true, true},    {720, false, true, true},    {1920, true, true, true},
        {1080, false, true, true},   {1440, false, true, true},   {1300, true, true, false},
        {768, true, true, false},    {1920, true, false, true},   {1080, false, false, true},
        {1921, true, false, false},  {1200, false, false, false}, {127, true, false, false},
        {16384, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + (c.widthSide ? " wide" : " high") +
                     (c.fullScreen ? " full" : " window"));
        EXPECT_EQ(IsScreenSideOffered(c.value, c.widthSide, c.fullScreen, kLimits), c.offered);
    }
}

} // namespace
} // namespace kyv
