// The computer drivers in the real program, headless on the bundled demo
// level: both bots are sent after the goal marker, one of them round the
// barrier across its straight line, and after 600 frames both are much
// nearer the goal (circling it, as a pursuit never ends), upright and not
// inside the barrier.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "support/GameRun.h"
#include "support/SavedEntityPose.h"

namespace kyv {
namespace {

class VehicleAiRun : public test::GameRun {};

using AiPose = test::SavedEntityPose;

float HorizontalDistance(const AiPose& a, const AiPose& b) {
    return std::hypot(a.pos[0] - b.pos[0], a.pos[2] - b.pos[2]);
}

TEST_F(VehicleAiRun, BothBotsDriveTowardsTheGoalAndRoundTheBarrier) {
    // A fixed game step (0.04 s a frame) makes the drive last the same game
    // time on any machine; a wait covers at most 100 frames, so six of them
    // make the 600 frames (24 s) of the drive. Nothing here reads the
    // picture: a small window keeps the frames short.
    ASSERT_EQ(
        Run({"-skiplogos", "-s", "levels\\demo\\demo", "-concmd",
             "set r_width 320; set r_height 240; set r_fullscreen 0; set timer_fixedstep 1; wait 60; "
             "testMapSave a.xml; veh_drive demo_bot_a demo_goal; "
             "veh_drive demo_bot_b demo_goal; wait 100; wait 100; wait 100; wait 100; wait 100; wait 100; "
             "testMapSave b.xml; quit"}),
        0)
        << Stderr();
    const std::string log = GameLog();
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;

    const std::string a = m_userFolder + "/a.xml";
    const std::string b = m_userFolder + "/b.xml";
    AiPose goal, barrier;
    ASSERT_TRUE(test::ReadSavedEntityPose(a, "demo_goal", goal)) << log;
    ASSERT_TRUE(test::ReadSavedEntityPose(a, "demo_barrier", barrier)) << log;
    for (const char* bot : {"demo_bot_a", "demo_bot_b"}) {
        SCOPED_TRACE(bot);
        AiPose before, after;
        ASSERT_TRUE(test::ReadSavedEntityPose(a, bot, before));
        ASSERT_TRUE(test::ReadSavedEntityPose(b, bot, after));
        EXPECT_GE(HorizontalDistance(before, goal) - HorizontalDistance(after, goal), 30.0f)
            << "from " << HorizontalDistance(before, goal) << " to " << HorizontalDistance(after, goal);
        EXPECT_LT(std::fabs(after.rot[0]), 0.3f);
        EXPECT_LT(std::fabs(after.rot[2]), 0.3f);
        // The barrier: 12 wide along X, 3 high, 1.5 deep, centred on its position.
        const bool inside = std::fabs(after.pos[0] - barrier.pos[0]) < 6.0f &&
                            std::fabs(after.pos[1] - barrier.pos[1]) < 1.5f &&
                            std::fabs(after.pos[2] - barrier.pos[2]) < 0.75f;
        EXPECT_FALSE(inside) << after.pos[0] << " " << after.pos[1] << " " << after.pos[2];
    }
}

} // namespace
} // namespace kyv
