#include "platform/window/ScreenFade.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/window/Window.h"

namespace kyv::os {
namespace {

TEST(ScreenFadeSteps, OpacityRisesBy16Over350AndStaysInRange) {
    struct Case {
        float in;
        float out;
    };
    const float step = 16.0f / 350.0f;
    const Case cases[] = {
        {0.0f, step}, {0.5f, 0.5f + step}, {1.0f - step / 2, 1.0f}, {1.0f, 1.0f}, {-3.0f, 0.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(ScreenFade::NextOpacity(c.in), c.out) << c.in;

    // 22 steps reach full opacity (16 ms each: about a third of a second).
    float opacity = 0.0f;
    int steps = 0;
    while (opacity < 1.0f && steps < 100) {
        opacity = ScreenFade::NextOpacity(opacity);
        ++steps;
    }
    EXPECT_EQ(steps, 22);
}

TEST(ScreenFadeSteps, AlphaIsRoundedOpacity) {
    struct Case {
        float opacity;
        uint8_t alpha;
    };
    const Case cases[] = {{0.0f, 0}, {1.0f, 255}, {0.5f, 128}, {0.1f, 26}, {-1.0f, 0}, {2.0f, 255}};
    for (const Case& c : cases) EXPECT_EQ(ScreenFade::OpacityToAlpha(c.opacity), c.alpha) << c.opacity;
}

class ScreenFadeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ASSERT_TRUE(InitVideo());
    }
};

TEST_F(ScreenFadeTest, StopWithoutStartIsDone) {
    ScreenFade fade;
    EXPECT_FALSE(fade.IsRunning());
    EXPECT_TRUE(fade.Stop());
}

TEST_F(ScreenFadeTest, HeadlessFadeKeepsTheProtocol) {
    ScreenFade fade;
    ASSERT_TRUE(fade.Start());
    EXPECT_TRUE(fade.IsRunning());
    EXPECT_FALSE(fade.HasWindow()); // nothing to show on the offscreen driver
    EXPECT_FALSE(fade.IsStopRequested());
    EXPECT_FALSE(fade.Start()); // one fade at a time

    // The thread ends only once the fade is complete and the stop is asked.
    ASSERT_TRUE(fade.Stop());
    EXPECT_FALSE(fade.IsRunning());
    EXPECT_TRUE(fade.IsStopRequested());
    EXPECT_TRUE(fade.IsDone());
    EXPECT_FLOAT_EQ(fade.GetOpacity(), 1.0f);

    // It can run again, from the start.
    ASSERT_TRUE(fade.Start());
    EXPECT_FALSE(fade.IsStopRequested());
    EXPECT_TRUE(fade.Stop());
    EXPECT_TRUE(fade.IsDone());
}

TEST_F(ScreenFadeTest, DestructorStopsARunningFade) {
    auto* fade = new ScreenFade;
    ASSERT_NE(fade, nullptr);
    ASSERT_TRUE(fade->Start());
    delete fade; // must not leave the thread on a dead object
}

} // namespace
} // namespace kyv::os
