// Values typed on the real program's command line, saved at exit and read
// back by the next start: kept exactly as typed, never run as commands, and
// not lost to a zero byte in the saved file. The program runs headless with a
// temporary home per test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

#ifndef KYV_RAVOCK2_PATH
#error "KYV_RAVOCK2_PATH names the program under test"
#endif

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class ConfigValuesRun : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/ravock2-config-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_root = folder;
        m_userFolder = m_root + "/Documents/My Games/Ravock2";
    }
    void TearDown() override {
        const std::string command = "rm -rf '" + m_root + "'";
        (void)std::system(command.c_str());
    }

    // Runs the program to its end (at most two minutes) and answers its exit
    // code, or -1 when it did not end normally. Its stderr goes to a file.
    int Run(const std::vector<std::string>& args) {
        std::vector<std::string> env = {
            "HOME=" + m_root,
            "XDG_RUNTIME_DIR=" + m_root,
            "SDL_VIDEODRIVER=offscreen",
            "SDL_AUDIODRIVER=dummy",
            // The software OpenGL driver's allocations left at exit are not ours.
            "ASAN_OPTIONS=detect_leaks=0",
        };
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0 || entry.rfind("SDL_", 0) == 0 ||
                entry.rfind("ASAN_OPTIONS=", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0 ||
                entry.rfind("WAYLAND_DISPLAY=", 0) == 0)
                continue;
            env.push_back(entry);
        }
        std::vector<std::string> argv = m_prefix;
        argv.push_back(KYV_RAVOCK2_PATH);
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        std::vector<char*> cenv;
        for (std::string& e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);

        m_stderrPath = m_root + "/stderr" + std::to_string(m_runs++) + ".txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, m_stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return -1;
        for (int i = 0; i < 1200; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }

    std::string GameLog() const { return ReadFile(m_userFolder + "/game.log"); }
    std::string UserConfig() const { return ReadFile(m_userFolder + "/user_config.cfg"); }
    std::string Stderr() const { return ReadFile(m_stderrPath); }

    std::string m_root;
    std::string m_userFolder;
    std::string m_stderrPath;
    std::vector<std::string> m_prefix; // runs the program through another program
    int m_runs = 0;
};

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
