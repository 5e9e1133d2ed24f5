// Values typed on the real program's command line, saved at exit and read
// back by the next start: kept exactly as typed, never run as commands, and
// not lost to a zero byte in the saved file. The program runs headless with a
// temporary home per test.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/GameRun.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class ConfigValuesRun : public kyv::test::GameRun {};

TEST_F(ConfigValuesRun, ABackslashValueIsListedSavedAndReadBackAsTyped) {
    const std::string listed = R"([CONSOLE] joy_axisThrottle ^5= "data\new\x41")";
    const std::string saved = "seta joy_axisThrottle \"data\\new\\x41\"\r\n";
    ASSERT_EQ(Run({"-logFull", "-concmd",
                   R"(seta joy_axisThrottle data\new\x41; cvarList joy_axisThrottle; quit)"}),
              0)
        << Stderr();
    EXPECT_TRUE(Contains(GameLog(), listed + "\r\n")) << GameLog();
    EXPECT_TRUE(Contains(UserConfig(), saved)) << UserConfig();

    ASSERT_EQ(Run({"-logFull", "-concmd", "cvarList joy_axisThrottle; quit"}), 0) << Stderr();
    EXPECT_TRUE(Contains(GameLog(), listed + "\r\n")) << GameLog();
    EXPECT_TRUE(Contains(UserConfig(), saved)) << UserConfig();
}

TEST_F(ConfigValuesRun, AValueThatWouldRunCommandsIsNotSavedAndReported) {
    // A program argument cannot hold both kinds of quote, so the value comes
    // from a command file in the user folder.
    ASSERT_EQ(std::system(("mkdir -p '" + m_userFolder + "'").c_str()), 0);
    const std::string file = m_userFolder + "/hostile.cfg";
    std::ofstream(file) << "seta cl_lastLanguage GERMAN\n"
                           "seta joy_axisThrottle 'a\"; seta cl_lastLanguage INJECTED; quit; echo \"'\n";
    ASSERT_EQ(Run({"-logFull", "-concmd", "exec '" + file + "'; cvarList joy_axisThrottle; quit"}), 0)
        << Stderr();
    // Held as typed while the program runs.
    EXPECT_TRUE(
        Contains(GameLog(), R"(joy_axisThrottle ^5= "a"; seta cl_lastLanguage INJECTED; quit; echo "")"))
        << GameLog();
    EXPECT_TRUE(Contains(GameLog(),
                         "SaveConfig: the value of cvar 'joy_axisThrottle' holds a double quote or a "
                         "line end; not saved"))
        << GameLog();
    EXPECT_FALSE(Contains(UserConfig(), "joy_axisThrottle")) << UserConfig();
    EXPECT_FALSE(Contains(UserConfig(), "INJECTED")) << UserConfig();

    // The next start reads the rest and runs nothing of the value.
    ASSERT_EQ(Run({"-logFull", "-concmd", "cvarList cl_lastLanguage; cvarList joy_axisThrottle; quit"}), 0)
        << Stderr();
    const std::string log = GameLog();
    EXPECT_TRUE(Contains(log, R"([CONSOLE] cl_lastLanguage ^5= "GERMAN")")) << log;
    EXPECT_TRUE(Contains(log, R"([CONSOLE] joy_axisThrottle ^5= "rglSlider0")")) << log;
}

TEST_F(ConfigValuesRun, SettingsAfterAZeroByteSurviveTheRewrite) {
    ASSERT_EQ(Run({"-concmd", "quit"}), 0) << Stderr();
    std::string config = UserConfig();
    const std::string line = "seta cl_lastLanguage \"\"\r\n";
    const size_t at = config.find(line);
    ASSERT_NE(at, std::string::npos) << config;
    using namespace std::string_literals;
    config.replace(at, line.size(), "\0\r\nseta cl_lastLanguage \"GERMAN\"\r\n"s);
    std::ofstream(m_userFolder + "/user_config.cfg", std::ios::binary) << config;

    ASSERT_EQ(Run({"-concmd", "quit"}), 0) << Stderr();
    const std::string rewritten = UserConfig();
    EXPECT_TRUE(Contains(rewritten, "seta cl_lastLanguage \"GERMAN\"\r\n")) << rewritten;
    EXPECT_FALSE(Contains(rewritten, std::string(1, '\0')));
}

// The settings of a user configuration that cannot be read at start are not
// replaced by defaults at exit.
TEST_F(ConfigValuesRun, AnUnreadableUserConfigurationIsKeptAtExit) {
    if (geteuid() == 0) {
        // Root reads any file: run the program as an unprivileged user.
        if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv when run as root";
        m_prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        ASSERT_EQ(chmod(m_root.c_str(), 0777), 0);
    }
    if (Run({"-concmd", "seta cl_lastLanguage GERMAN; quit"}) != 0 && !m_prefix.empty())
        GTEST_SKIP() << "the program cannot run as another user here: " << Stderr();
    const std::string path = m_userFolder + "/user_config.cfg";
    const std::string before = UserConfig();
    ASSERT_TRUE(Contains(before, "seta cl_lastLanguage \"GERMAN\"\r\n")) << before;

    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    EXPECT_EQ(Run({"-concmd", "seta cl_lastLanguage FRENCH; quit"}), 0) << Stderr();
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    EXPECT_EQ(UserConfig(), before);
    EXPECT_TRUE(
        Contains(GameLog(), "SaveConfig: '" + path +
                                "' could not be run at start; it is kept as it is so that its settings "
                                "are not lost"))
        << GameLog();
}

} // namespace
