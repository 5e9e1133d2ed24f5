// The real program headless, with the game-start steps of the post effects,
// the grapher and the data precacher: the bundled scripts/PostEffects.lua
// runs frames without a script error, a grapher dump lands in the user folder
// and the precached data is held until shutdown.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/GameRun.h"

namespace {

using kyv::test::GameRun;

class PostEffectsRun : public GameRun {};

TEST_F(PostEffectsRun, TheBundledScriptRunsFramesWithoutAScriptError) {
    ASSERT_EQ(Run({"-logFull", "-concmd", "set r_width 320; set r_height 240; set r_fullscreen 0; " "wait 10; quit"}), 0) << Stderr();
    const std::string log = GameLog();
    ASSERT_FALSE(log.empty());
    for (const char* absent :
         {"Can't load post effects script file", "PostEffects.lua:"}) {
        SCOPED_TRACE(absent);
        EXPECT_EQ(kyv::test::LinesWith(log, absent), std::vector<std::string>{}) << log;
    }
    // A script error is logged as an ERROR with the script's file and line.
    EXPECT_EQ(kyv::test::LinesWith(log, "[  ERROR]"), std::vector<std::string>{}) << log;
}

TEST_F(PostEffectsRun, GrapherDumpAndPrecachedDataAcrossARun) {
    ASSERT_EQ(Run({"-logFull", "-concmd",
                   // The command line runs before the grapher is made: wait for the first frame.
                   "wait 1; grapher_activateGraph Fps 0; grapher_activateGraph Dips 1; "
                   "grapher_dumpGraphs graphs.log 3; wait 10; cl_listModels; quit"}),
              0)
        << Stderr();
    const std::string dump = kyv::test::ReadFile(m_userFolder + "/graphs.txt");
    std::istringstream in(dump);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u) << dump;
    // grapher_settings starts as "0": FrameTime is active too.
    EXPECT_EQ(lines[0], "FrameTime\tFps\tDips");
    for (size_t i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        double frameMs = -1;
        double fps = -1;
        double dips = -1;
        std::istringstream row(lines[i]);
        row >> frameMs >> fps >> dips;
        EXPECT_FALSE(row.fail());
        EXPECT_GE(frameMs, 0.0);
        EXPECT_GE(fps, 0.0);
        EXPECT_GE(dips, 0.0);
    }
    // The bundled DataPrecache.lua holds one demo model for the whole run.
    const std::string log = GameLog();
    EXPECT_EQ(kyv::test::LinesWith(log, "models\\demo\\buggy").size(), 1u) << log;
    EXPECT_EQ(kyv::test::LinesWith(log, "has references"), std::vector<std::string>{}) << log;
}

} // namespace
