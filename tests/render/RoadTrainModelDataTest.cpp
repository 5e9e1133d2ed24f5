// The generated road train's working loop: key times are cycle positions
// from 0 to 1 (the sampler reads them so, not as seconds), the loop closes,
// and the quarter key stands a quarter round the circle, turned a quarter.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/model/ModelGenerators.h"

namespace kyv::modeltool {
namespace {

TEST(RoadTrainModelDataTest, TheWorkLoopRunsRoundItsCircleOverOneCycle) {
    const AnimationDesc work = MakeRoadTrainWork();
    EXPECT_EQ(work.length, kRoadTrainLapSeconds);
    ASSERT_EQ(work.tracks.size(), 1u);
    const AnimTrackDesc& track = work.tracks[0];
    EXPECT_EQ(track.bone, 0u);
    ASSERT_EQ(track.keys.size(), size_t(kRoadTrainLoopKeys) + 1);
    EXPECT_EQ(track.keys.front().time, 0.0f);
    EXPECT_EQ(track.keys.back().time, 1.0f);
    for (size_t k = 1; k < track.keys.size(); ++k) EXPECT_GT(track.keys[k].time, track.keys[k - 1].time) << k;
    const AnimKeyDesc& first = track.keys.front();
    const AnimKeyDesc& last = track.keys.back();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(last.position[i], first.position[i], 1e-5f);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(last.rotation[i], first.rotation[i], 1e-5f);

    const AnimKeyDesc& quarter = track.keys[kRoadTrainLoopKeys / 4];
    EXPECT_NEAR(quarter.time, 0.25f, 1e-6f);
    EXPECT_NEAR(quarter.position[0], kRoadTrainLoopRadius, 1e-4f);
    EXPECT_NEAR(quarter.position[2], kRoadTrainLoopRadius, 1e-4f);
    // 90 degrees about +y.
    EXPECT_NEAR(quarter.rotation[1], std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(quarter.rotation[3], std::sqrt(0.5f), 1e-5f);
}

} // namespace
} // namespace kyv::modeltool
