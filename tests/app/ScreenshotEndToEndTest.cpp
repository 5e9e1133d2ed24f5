// A screenshot taken by the real program, headless: the command line asks for
// it, a few frames later the file is in the user folder's Screenshots.
#include <gtest/gtest.h>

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
    }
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
