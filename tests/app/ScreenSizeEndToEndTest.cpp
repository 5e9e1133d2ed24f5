// The real program headless (SDL's offscreen driver: a 1024 x 768 desktop
// that lists no other mode) keeps to the sizes the display offers: a size
// beyond it is refused at once with the mode in force kept and nothing of it
// saved, and a saved size no longer offered gives way at the next start.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/GameRun.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class ScreenSizeRun : public kyv::test::GameRun {};

TEST_F(ScreenSizeRun, ASizeBeyondTheDisplayIsRefusedAndNotSaved) {
    ASSERT_EQ(Run({"-concmd",
                   "set r_fullscreen 0; set r_width 640; set r_height 480; wait 6; "
                   "resolution 100000 100000; resolution 2048 1536 1; set r_width 100000; set r_height 2000; "
                   "wait 4; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    const std::vector<std::string> errors = kyv::test::LinesWith(log, "ERROR]");
    const std::vector<std::string> want = {
        "resolution: 100000x100000 window refused: a window takes 128 up to the desktop's 1024x768",
        "resolution: 2048x1536 full screen refused: not a display mode nor the desktop's 1024x768",
        // The cvar's own bounds come first.
        "r_width 16384 refused: a window takes 128 up to the desktop's 1024x768",
        "r_height 2000 refused: a window takes 128 up to the desktop's 1024x768"};
    ASSERT_EQ(errors.size(), want.size()) << log;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(Contains(errors[i], want[i])) << errors[i];
    const std::string config = UserConfig();
    EXPECT_TRUE(Contains(config, "seta r_width \"640\"\r\n")) << config;
    EXPECT_TRUE(Contains(config, "seta r_height \"480\"\r\n")) << config;
    EXPECT_TRUE(Contains(config, "seta r_fullscreen \"0\"\r\n")) << config;
}

TEST_F(ScreenSizeRun, ASavedSizeNoLongerOfferedGivesWayAtTheStart) {
    ASSERT_EQ(std::system(("mkdir -p '" + m_userFolder + "'").c_str()), 0);
    std::ofstream(m_userFolder + "/user_config.cfg")
        << "seta r_fullscreen \"0\"\r\nseta r_width \"4000\"\r\nseta r_height \"3000\"\r\n";
    ASSERT_EQ(Run({"-concmd", "wait 2; quit"}), 0) << Stderr();
    const std::string log = GameLog();
    const std::vector<std::string> lines = kyv::test::LinesWith(log, "4000x3000");
    ASSERT_EQ(lines.size(), 1u) << log;
    EXPECT_TRUE(Contains(lines[0], "ERROR] Start-up: the screen size 4000x3000 window is not offered by the "
                                   "display (desktop 1024x768); 1024x768 instead"))
        << lines[0];
    const std::string config = UserConfig();
    EXPECT_TRUE(Contains(config, "seta r_width \"1024\"\r\n")) << config;
    EXPECT_TRUE(Contains(config, "seta r_height \"768\"\r\n")) << config;
}

} // namespace
