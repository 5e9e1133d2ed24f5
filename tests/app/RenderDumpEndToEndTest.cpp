// The render dump commands in the real program, headless: the command line
// asks for the loaded-textures log and a render-queue dump, a few frames
// later both logs are in the user folder.
#include <gtest/gtest.h>

#include <string>

#include "support/GameRun.h"

namespace {

using kyv::test::GameRun;
using kyv::test::ReadFile;

class RenderDumpRun : public GameRun {};

TEST_F(RenderDumpRun, CommandLineDumpsLeaveBothLogsInTheUserFolder) {
    ASSERT_EQ(
        Run({"-logFull", "-concmd", "r_dumpTexturesStats t.log; r_dumpRenderQueue q.log; wait 5; quit"}), 0)
        << Stderr();
    const std::string log = GameLog();
    const std::string textures = ReadFile(m_userFolder + "/t.log");
    const std::string queue = ReadFile(m_userFolder + "/q.log");
    EXPECT_NE(textures.find("-== Log category  : Loaded textures info\n"), std::string::npos)
        << textures << log;
    EXPECT_NE(textures.find("Total ApproxSize for all textures: "), std::string::npos) << textures;
    EXPECT_NE(queue.find("-== Log category  : Render queue dumping\n"), std::string::npos) << queue << log;
    EXPECT_NE(queue.find("Total render objects: "), std::string::npos) << queue;
    EXPECT_EQ(log.find("failed to write"), std::string::npos) << log;
    // Each dump answers once: the textures at once, the queue after its frame.
    size_t answers = 0;
    for (size_t at = log.find("Dump complete"); at != std::string::npos;
         at = log.find("Dump complete", at + 1))
        ++answers;
    EXPECT_EQ(answers, 2u) << log;
}

TEST_F(RenderDumpRun, DumpNamesOutsideTheUserFolderAreRefusedAndTheProgramGoesOn) {
    ASSERT_EQ(
        Run({"-logFull", "-concmd", "r_dumpVbStats ../escape.log; r_dumpRenderQueue /tmp/escape.log; quit"}),
        0)
        << Stderr();
    const std::string log = GameLog();
    EXPECT_NE(log.find("refused to write '../escape.log'"), std::string::npos) << log;
    EXPECT_NE(log.find("refused to write '/tmp/escape.log'"), std::string::npos) << log;
    EXPECT_TRUE(ReadFile(m_root + "/Documents/My Games/escape.log").empty());
}

} // namespace
