// The game's sound service draws the sound statistics overlay as runs of the
// text service's debug text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DebugTextRecorder.h"
#include "app/GameSound.h"
#include "sound/SoundSystem.h"

namespace {

using kyv::SoundSystem;
using kyv::test::DebugTextRecorder;

TEST(GameSoundStats, TheOverlayReachesTheTextServiceInPairedRuns) {
    DebugTextRecorder text;
    kyv::GetGameSoundService().DrawStats(text);
    EXPECT_TRUE(text.drawn.empty()) << "no sound system, no overlay";
    EXPECT_EQ(text.begins, 0);

    // Made but not started: no device, no cue, no playlist.
    SoundSystem::Create();
    kyv::GetGameSoundService().DrawStats(text);
    SoundSystem::Destroy();
    const struct {
        float y;
        const char* text;
    } expected[] = {{20, "Cues playing:      0"}, {30, "Reverb level:      0%"}, {10, "Music playlist:    "}};
    ASSERT_EQ(text.drawn.size(), std::size(expected));
    for (size_t i = 0; i < text.drawn.size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(text.drawn[i].text, expected[i].text);
        EXPECT_EQ(text.drawn[i].x, 200.0f);
        EXPECT_EQ(text.drawn[i].y, expected[i].y);
        EXPECT_EQ(text.drawn[i].colour, 0xFFFFFFFFu);
    }
    EXPECT_EQ(text.begins, 2);
    EXPECT_EQ(text.flushes, 2);
}

} // namespace
