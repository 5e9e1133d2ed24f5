// A screenshot taken by the real program, headless: the command line asks for
// it, a few frames later the file is in the user folder's Screenshots.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "StbImageSupport.h"
#include "support/GameRun.h"

namespace {

using kyv::test::GameRun;
using kyv::test::ReadFile;

// The saved value of an integer cvar in the user configuration, or fallback.
int SavedInt(const std::string& config, const std::string& name, int fallback) {
    std::smatch match;
    const std::regex line("(^|\\n)" + name + " \"?(-?[0-9]+)\"?");
    return std::regex_search(config, match, line) ? std::stoi(match[2].str()) : fallback;
}

class ScreenshotRun : public GameRun {};

// Also when the quit comes in the same command line: the frames the shot
// still needs are drawn before the program ends (game frames: the logos,
// which would hold the shot back, are skipped).
TEST_F(ScreenshotRun, ACommandLineShotIsWrittenAtTheScreenSize) {
    const struct {
        std::vector<std::string> args;
        const char* file;
    } cases[] = {
        {{"-concmd", "g_screenshot shot; wait 20; quit"}, "shot.tga"},
        {{"-skiplogos", "-concmd", "g_screenshot withquit; quit"}, "withquit.tga"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        ASSERT_EQ(Run(c.args), 0) << Stderr();
        const std::string path = m_userFolder + "/Screenshots/" + c.file;
        int width = 0;
        int height = 0;
        int channels = 0;
        stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
        ASSERT_NE(pixels, nullptr) << path << ": " << stbi_failure_reason() << "\n" << GameLog();
        stbi_image_free(pixels);
        const std::string config = UserConfig();
        EXPECT_EQ(width, SavedInt(config, "r_width", 1024));
        EXPECT_EQ(height, SavedInt(config, "r_height", 768));
        EXPECT_EQ(GameLog().find("Screenshot: the program ends before"), std::string::npos);
        // Rows top first, and the origin flag says so: viewers that read the
        // rows as they come show the shot upright too.
        const std::string file = ReadFile(path);
        ASSERT_GE(file.size(), 18u);
        EXPECT_EQ(uint8_t(file[17]), 0x28); // top-left origin, 8 alpha bits
    }
}

// The shot taken while a video plays holds the video as the screen shows it:
// the demo video's first second is red, letterboxed in black on a 4:3 screen.
TEST_F(ScreenshotRun, AShotDuringAVideoHoldsTheVideo) {
    ASSERT_EQ(Run({"-skiplogos", "-concmd",
                   "set r_width 320; set r_height 240; set r_fullscreen 0; wait 4; "
                   "playVideo videos/demo.webm; g_screenshot video; wait 2; quit"}),
              0)
        << Stderr();
    const std::string path = m_userFolder + "/Screenshots/video.tga";
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << path << ": " << stbi_failure_reason() << "\n" << GameLog();
    ASSERT_EQ(width, 320);
    ASSERT_EQ(height, 240);
    // 640 x 360 fills the width: 180 rows of video between two bars of 30.
    auto at = [&](int x, int y) { return pixels + 3 * (size_t(y) * size_t(width) + size_t(x)); };
    const stbi_uc* video = at(240, 120);
    EXPECT_GT(video[0], 150);
    EXPECT_LT(video[1], 80);
    EXPECT_LT(video[2], 80);
    for (const int y : {10, 229}) {
        const stbi_uc* bar = at(240, y);
        EXPECT_LT(bar[0] + bar[1] + bar[2], 30) << "row " << y;
    }
    stbi_image_free(pixels);
    EXPECT_EQ(GameLog().find("Screenshot: the program ends before"), std::string::npos);
}

TEST_F(ScreenshotRun, ANameOutsideTheUserFolderIsRefusedAndTheProgramGoesOn) {
    ASSERT_EQ(Run({"-concmd", "g_screenshot ../escape; g_screenshot /tmp/escape; wait 20; quit", "-logFull"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    EXPECT_NE(log.find("refused to write '../escape'"), std::string::npos) << log;
    EXPECT_NE(log.find("refused to write '/tmp/escape'"), std::string::npos) << log;
    EXPECT_TRUE(ReadFile(m_root + "/Documents/My Games/escape.tga").empty());
}

} // namespace
