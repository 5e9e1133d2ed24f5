// The animation preview tool mode in the real program, headless: the
// sequencer is made for the bundled buggy, its menu opens, and the run ends
// cleanly.
#include <gtest/gtest.h>

#include <string>

#include "support/GameRun.h"

namespace {

using kyv::test::GameRun;

class AnimationPreviewRun : public GameRun {};

TEST_F(AnimationPreviewRun, TheBuggyOpensInTheSequencerAndTheRunEndsCleanly) {
    ASSERT_EQ(Run({"-skiplogos", "-a", "models\\demo\\buggy", "-concmd",
                   "wait 20; e_list; con_dump ents.txt; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    EXPECT_EQ(log.find("Can't create 'AnimSequencer'"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    // The preview is a sequencer, named as the tool names it.
    const std::string listing = kyv::test::ReadFile(m_userFolder + "/ents.txt");
    EXPECT_NE(listing.find("AnimSequencer        AnimSequencer        modelPreview"), std::string::npos) << listing;
}

} // namespace
