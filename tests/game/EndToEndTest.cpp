// The real program, run headless: SDL's offscreen video driver, a temporary
// home and runtime folder per test, and the data laid out beside the binary.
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

    // How the program's video is set up: SDL's offscreen driver, or no driver
    // asked for and no display in the environment.
    enum class Video { Offscreen, NoDisplay };

    // Starts the program; its stderr goes to <root>/stderr<n>.txt.
    pid_t Start(const std::vector<std::string>& args, Video video = Video::Offscreen) {
        std::vector<std::string> env = {
            "HOME=" + m_root,
            "XDG_RUNTIME_DIR=" + m_root,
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
        if (video == Video::Offscreen) env.push_back("SDL_VIDEODRIVER=offscreen");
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

    int Run(const std::vector<std::string>& args, Video video = Video::Offscreen) {
        const pid_t pid = Start(args, video);
        return pid > 0 ? Finish(pid) : -1;
    }

    // Waits (at most a minute) until game.log holds part.
    bool WaitForLog(const std::string& part) const {
        for (int i = 0; i < 600; ++i) {
            if (GameLog().find(part) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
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

TEST_F(RavockRun, WithoutADisplayTheStartSaysHowToRunHeadless) {
    EXPECT_EQ(Run({"-concmd", "quit"}, Video::NoDisplay), 1);
    const std::string err = Stderr();
    EXPECT_NE(err.find("Fatal Error. Cannot start game.: No display could be opened"), std::string::npos)
        << err;
    EXPECT_NE(err.find("SDL_VIDEODRIVER=offscreen"), std::string::npos) << err;
    EXPECT_NE(GameLog().find("[  FATAL] No display could be opened"), std::string::npos) << GameLog();
    // Nothing was loaded, so nothing was saved.
    EXPECT_FALSE(FileExists(m_userFolder + "/user_config.cfg"));
}

// Such a command line refuses the start rather than running without its
// "quit"; the warning, logged before game.log opened, still reaches it.
TEST_F(RavockRun, ACommandLineThatCannotBeTakenWholeIsReportedAndRefused) {
    const std::string longCommands = "seta cl_lastLanguage " + std::string(1100, 'x') + "; quit";
    const struct {
        std::vector<std::string> args;
        const char* warning;
    } cases[] = {
        {{"-concmd", longCommands},
         "[WARNING] Command line: longer than 1023 characters, arguments from 2 on are left out"},
        {{"-logFull", "-concmd", "seta cl_lastLanguage 'a\"b'; quit"},
         "[WARNING] Command line: argument 3 holds both kinds of quotes and is split"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        EXPECT_EQ(Run(c.args), 1) << Stderr();
        const std::string log = GameLog();
        const size_t warning = log.find(c.warning);
        EXPECT_NE(warning, std::string::npos) << log;
        // The kept line comes first, before anything logged after the file opened.
        EXPECT_LT(warning, log.find("[  FATAL] Command line: ")) << log;
        const std::string warningText = std::string(c.warning).substr(std::string("[WARNING] ").size());
        EXPECT_NE(Stderr().find("WARNING: " + warningText), std::string::npos) << Stderr();
        EXPECT_NE(Stderr().find("cannot be taken as given"), std::string::npos) << Stderr();
    }
}

TEST_F(RavockRun, AStopSignalEndsAStartThatHangs) {
    // Reading a FIFO with no writer blocks: a start-up step that never ends.
    ASSERT_EQ(std::system(("mkdir -p '" + m_userFolder + "'").c_str()), 0);
    ASSERT_EQ(mkfifo((m_userFolder + "/user_config.cfg").c_str(), 0600), 0);
    const pid_t pid = Start({"-logFull", "-concmd", "quit"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForLog("executing 'config.cfg'")) << GameLog();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto stopped = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    EXPECT_EQ(Finish(pid), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(20));
    EXPECT_NE(Stderr().find("Stop request (signal 15) not answered"), std::string::npos) << Stderr();
}

TEST_F(RavockRun, AStopSignalInTheMainLoopEndsTheGameWithItsSettingsSaved) {
    const pid_t pid = Start({"-logFull", "-concmd", "seta cl_lastLanguage GERMAN"});
    ASSERT_GT(pid, 0);
    // The game application's start ran: the main loop is running.
    ASSERT_TRUE(WaitForLog("Game start: tool modes and the start screen not built, skipped")) << GameLog();
    kill(pid, SIGINT);
    EXPECT_EQ(Finish(pid), 0) << Stderr();
    EXPECT_NE(UserConfig().find("seta cl_lastLanguage \"GERMAN\"\r\n"), std::string::npos) << UserConfig();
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
