// The loading bar on the OpenGL layer (headless): the bar is the grey
// rectangle from (0, r_height - 15) to (r_width x f, r_height - 1) over black,
// read back from the screen after the bar's frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/LevelLoading.h"
#include "app/Services.h"
#include "render/GlTestSupport.h"
#include "render/RenderDevice.h"
#include "support/GameTestSupport.h"

#include "GlGameFixture.h"

namespace kyv {
namespace {

using test::CvarScope;

constexpr int32_t kLoadingShotWidth = 320;
constexpr int32_t kLoadingShotHeight = 240;

// The time FixedClock hands to the loading code. The test sets it by hand, so the bar's fraction
// does not depend on how fast the machine runs.
double g_clock = 0.0;
double FixedClock() {
    return g_clock;
}

class LoadingScreenGlTest : public test::GlGameFixture {
protected:
    static void SetUpTestSuite() { StartSuite("/tmp/kyv-loading-gl-XXXXXX", false); }

    // Without a device the real clock stays in place, as nothing will be drawn.
    void SetUp() override {
        OpenDevice("loading", kLoadingShotWidth, kLoadingShotHeight, false);
        if (DeviceMissing()) return;
        SetLoadingClock(&FixedClock);
    }
    // Undoes the clock and the loading state here rather than in the test, because a failed ASSERT
    // leaves the test before its LOADING_END call.
    void TearDown() override {
        SetLoadingClock(nullptr);
        SetLevelLoading(false);
        CloseDevice();
    }

    // Equal to the window's size, since the bar is placed by these two variables and the pixels
    // are read from the window.
    CvarScope m_screenWidth{"r_width", "320"};
    CvarScope m_screenHeight{"r_height", "240"};
};

TEST_F(LoadingScreenGlTest, TheBarCoversItsFractionOfTheBottomRows) {
    g_clock = 0.0;
    LoadingScreen_DrawBar(LOADING_BEGIN);
    g_clock = 5.0; // half of the ten-second cycle
    LoadingScreen_DrawBar(LOADING_STEP);
    ASSERT_NEAR(LoadingScreen_GetLastBarFraction(), 0.5f, 1e-4f);
    // Reading back needs the device on this thread. It is released before the asserts below, so a
    // failure cannot leave it bound.
    ASSERT_TRUE(rend::BindDeviceToCurrentThread());
    uint32_t width = 0;
    const std::vector<uint32_t> px = rend::test::ReadBackRenderTarget(&width);
    rend::ReleaseDeviceFromCurrentThread();
    ASSERT_EQ(width, uint32_t(kLoadingShotWidth));
    ASSERT_EQ(px.size(), size_t(kLoadingShotWidth) * size_t(kLoadingShotHeight));
    const rend::test::Rgb grey{0x88, 0x88, 0x88};
    const rend::test::Rgb black{0, 0, 0};
    // Pairs on both sides of each edge: 320 x 0.5 = 160, so column 159 is grey and 160 black; rows
    // 225 to 238 are grey, 224 and 239 black.
    const struct {
        uint32_t x, y;
        rend::test::Rgb want;
    } cases[] = {
        {0, kLoadingShotHeight - 15, grey},
        {kLoadingShotWidth / 2 - 1, kLoadingShotHeight - 2, grey},
        {kLoadingShotWidth / 2, kLoadingShotHeight - 2, black},
        {0, kLoadingShotHeight - 16, black},
        {0, kLoadingShotHeight - 1, black},
        {kLoadingShotWidth - 1, kLoadingShotHeight - 8, black},
        {kLoadingShotWidth / 4, kLoadingShotHeight - 8, grey},
        {kLoadingShotWidth / 2, kLoadingShotHeight / 2, black},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        rend::test::ExpectPixelNear(px, width, c.x, c.y, c.want);
    }
    LoadingScreen_DrawBar(LOADING_END);
}

} // namespace
} // namespace kyv
