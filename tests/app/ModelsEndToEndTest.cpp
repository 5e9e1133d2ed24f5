// The real program's model manager, headless: it is built at start-up, lists
// no models when nothing asked for one, and shuts down without a model still
// held.
#include <gtest/gtest.h>

#include <string>

#include "support/GameRun.h"

namespace {

using kyv::test::GameRun;

class ModelsRun : public GameRun {};

TEST_F(ModelsRun, TheModelManagerStartsEmptyAndShutsDownClean) {
    ASSERT_EQ(Run({"-logFull", "-concmd", "set r_width 320; set r_height 240; set r_fullscreen 0; " "cl_listModels; quit"}), 0) << Stderr();
    const std::string log = GameLog();
    EXPECT_NE(log.find("Total number of models:         0"), std::string::npos) << log;
    for (const char* absent : {"has references"}) {
        SCOPED_TRACE(absent);
        EXPECT_EQ(log.find(absent), std::string::npos) << log;
    }
}

} // namespace
