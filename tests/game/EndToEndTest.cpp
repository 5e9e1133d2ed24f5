// The real program, run headless: SDL's offscreen video driver, a temporary
// home and runtime folder per test, and the data laid out beside the binary.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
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

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class RavockRun : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/ravock2-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_root = folder;
        m_userFolder = m_root + "/Documents/My Games/Ravock2";
    }
    void TearDown() override {
        const std::string command = "rm -rf '" + m_root + "'";
        (void)std::system(command.c_str());
    }

    // Starts the program; its stderr goes to <root>/stderr<n>.txt.
    pid_t Start(const std::vector<std::string>& args) {
        std::vector<std::string> env = {
            "HOME=" + m_root,
            "XDG_RUNTIME_DIR=" + m_root,
            "SDL_VIDEODRIVER=offscreen",
            "SDL_AUDIODRIVER=dummy",
            // The software OpenGL driver leaves allocations at exit whose
            // stacks end inside the sanitizer runtime, where no suppression
            // can name them; the in-process tests check the game's own.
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
        std::vector<std::string> argv = {KYV_RAVOCK2_PATH};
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
        posix_spawn_file_actions_addopen(&actions, 2, m_stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0 ? pid : -1;
    }

    // Waits for the program's end (at most two minutes) and answers its exit
    // code, or -1 when it did not end normally.
    static int Finish(pid_t pid) {
        for (int i = 0; i < 1200; ++i) {
            int status = 0;
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }

    int Run(const std::vector<std::string>& args) {
        const pid_t pid = Start(args);
        return pid > 0 ? Finish(pid) : -1;
    }

    std::string GameLog() const { return ReadFile(m_userFolder + "/game.log"); }
    std::string UserConfig() const { return ReadFile(m_userFolder + "/user_config.cfg"); }
    std::string Stderr() const { return ReadFile(m_stderrPath); }

    std::string m_root;
    std::string m_userFolder;
    std::string m_stderrPath;
    int m_runs = 0;
};

// "YYYY-MM-DD hh:mm:ss.mmm [  LEVEL] text\r\n"
const std::regex kLogLine(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[ *[A-Z]+\] .*\r)");

TEST_F(RavockRun, QuitFromTheCommandLineRunsAndEndsCleanly) {
    ASSERT_EQ(Run({"-concmd", "quit", "-logFull"}), 0) << Stderr();

    const std::string log = GameLog();
    ASSERT_FALSE(log.empty());
    std::istringstream lines(log);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(std::regex_match(line, kLogLine)) << "line: " << line;
        ++count;
    }
    EXPECT_GT(count, 5);
    EXPECT_NE(log.find("[CONSOLE] executing 'config.cfg'"), std::string::npos);
    EXPECT_NE(log.find("[CONSOLE] executing 'autoexec.cfg'"), std::string::npos);
    EXPECT_NE(log.find("[   INFO] Start-up: physics world not built, skipped"), std::string::npos);
    // The game application started, so the frame ran before the quit.
    EXPECT_NE(log.find("Game start: tool modes and the start screen not built, skipped"), std::string::npos);

    const std::string config = UserConfig();
    EXPECT_EQ(config.rfind("// generated by the game, do not modify\r\n", 0), 0u);
    EXPECT_NE(config.find("seta cl_lastLanguage \"\""), std::string::npos);
}

TEST_F(RavockRun, WithoutLogFullOnlyWarningsAndWorseReachTheLog) {
    ASSERT_EQ(Run({"-concmd", "quit"}), 0) << Stderr();
    const std::string log = GameLog();
    EXPECT_EQ(log.find("[   INFO]"), std::string::npos);
    EXPECT_EQ(log.find("[CONSOLE]"), std::string::npos);
    EXPECT_TRUE(FileExists(m_userFolder + "/user_config.cfg"));
}

TEST_F(RavockRun, SavedValuesComeBackOnTheNextRunUnlessSafe) {
    ASSERT_EQ(Run({"-concmd", "seta cl_lastLanguage GERMAN\nquit"}), 0) << Stderr();
    EXPECT_NE(UserConfig().find("seta cl_lastLanguage \"GERMAN\"\r\n"), std::string::npos);

    ASSERT_EQ(Run({"-concmd", "quit"}), 0) << Stderr();
    EXPECT_NE(UserConfig().find("seta cl_lastLanguage \"GERMAN\"\r\n"), std::string::npos);

    // "-safe" skips the saved values, and the shutdown saves over them.
    ASSERT_EQ(Run({"-safe", "-concmd", "quit"}), 0) << Stderr();
    EXPECT_NE(UserConfig().find("seta cl_lastLanguage \"\"\r\n"), std::string::npos);
}

TEST_F(RavockRun, ASecondInstanceIsRefused) {
    const pid_t first = Start({"-logFull"});
    ASSERT_GT(first, 0);
    // The log file exists once the first run holds the instance lock.
    for (int i = 0; i < 600 && !FileExists(m_userFolder + "/game.log"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(FileExists(m_userFolder + "/game.log"));

    EXPECT_NE(Run({"-concmd", "quit"}), 0);
    EXPECT_NE(Stderr().find("Fatal Error. Cannot start game.: Can not run another copy of Ravock2!"),
              std::string::npos)
        << Stderr();

    // "-multiCopies" runs beside it.
    EXPECT_EQ(Run({"-multiCopies", "-concmd", "quit"}), 0) << Stderr();

    // A stop request ends the first run cleanly.
    kill(first, SIGTERM);
    EXPECT_EQ(Finish(first), 0);
}

TEST_F(RavockRun, AMissingDataSourceListIsAFatalStartError) {
    const std::string list = m_root + "/missing/DataSources.txt";
    EXPECT_NE(Run({"-ds", list, "-concmd", "quit"}), 0);
    EXPECT_NE(Stderr().find("Can't initialize file server. Check 'data' dir content and location!"),
              std::string::npos)
        << Stderr();
    // Nothing was loaded, so nothing was saved.
    EXPECT_FALSE(FileExists(m_userFolder + "/user_config.cfg"));
}

TEST_F(RavockRun, ResetCfgDeletesTheUserConfigurationAndStartsNothing) {
    ASSERT_EQ(Run({"-concmd", "quit"}), 0) << Stderr();
    ASSERT_TRUE(FileExists(m_userFolder + "/user_config.cfg"));
    std::remove((m_userFolder + "/game.log").c_str());
    EXPECT_EQ(Run({"-resetcfg", "-concmd", "quit"}), 0);
    EXPECT_FALSE(FileExists(m_userFolder + "/user_config.cfg"));
    EXPECT_FALSE(FileExists(m_userFolder + "/game.log"));
}

} // namespace
