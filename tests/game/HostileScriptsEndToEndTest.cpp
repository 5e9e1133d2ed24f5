// Hostile scripts against the real program, run headless: each ends in a
// script error, the game goes on to its normal end, and the settings are
// saved at exit. Also the scripts' random numbers differ between runs.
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

// A temporary home and runtime folder per test, SDL's offscreen driver.
class HostileScriptRun : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/ravock2-hostile-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_root = folder;
        m_userFolder = m_root + "/Documents/My Games/Ravock2";
    }
    void TearDown() override {
        const std::string command = "rm -rf '" + m_root + "'";
        (void)std::system(command.c_str());
    }

    // Runs the program to its end (at most two minutes); answers its exit
    // code, or -1 when it did not end normally. Its stderr goes to a file.
    int Run(const std::vector<std::string>& args) {
        std::vector<std::string> env = {
            "HOME=" + m_root,
            "XDG_RUNTIME_DIR=" + m_root,
            "SDL_VIDEODRIVER=offscreen",
            "SDL_AUDIODRIVER=dummy",
            // See EndToEndTest.cpp: the software OpenGL driver's leaks.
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
    std::string Stderr() const { return ReadFile(m_stderrPath); }

    std::string m_root;
    std::string m_userFolder;
    std::string m_stderrPath;
    int m_runs = 0;
};

// Lua strings are written [[...]]: a command-line argument may hold only one
// kind of quote.
TEST_F(HostileScriptRun, HostileScriptsEndInScriptErrorsAndTheSettingsAreSaved) {
    const std::string outside = m_root + "/outside.lua";
    std::ofstream(outside) << "ScriptPrint('escaped')\n";
    const std::string commands =
        "seta joy_sensitive 2.5; "
        // Engine metatables moved onto values of another type.
        "scriptRun \"local v = Vec3(1, 2, 3) debug.setmetatable(v, debug.getmetatable(Vec2(1, 2))) v.x = "
        "5\"; "
        "scriptRun \"local q = Quat(1, 2, 3, 4) debug.setmetatable(q, debug.getmetatable(Vec3(0, 0, 0))) "
        "local n = q:Length()\"; "
        // Finalisers that raise errors, collected by the console.
        "scriptRun \"keep = {} for i = 1, 5 do local u = newproxy(true) "
        "getmetatable(u).__gc = function() error([[finaliser failed]]) end keep[i] = u end keep = nil\"; "
        "scriptForceGC; "
        // The heap run out.
        "scriptRun \"local t = {} for i = 1, 1e9 do t[i] = {} end\"; "
        // Files outside the data and user folders.
        "scriptRunFile \" " +
        outside +
        "\"; "
        "scriptRun \"dofile([[" +
        outside +
        "]])\"; "
        "scriptSaveExports " +
        m_root +
        "/exports.txt; "
        "scriptRun \"RuleConsole([[scriptSaveExports ../exports.txt]])\"; "
        "scriptRun \"ScriptPrint([[still running: ]] .. math.max(1, 3))\"; "
        "quit";
    ASSERT_EQ(Run({"-logFull", "-concmd", commands}), 0) << Stderr();

    const std::string log = GameLog();
    const char* const expected[] = {
        "Script error: [string \"concmd_string\"]:1: bad argument #1 to '?' (Vec2 expected, got userdata)",
        "(Vec3 expected, got userdata)",
        "ScriptServer: garbage collection stopped by an error: [string \"concmd_string\"]:1: finaliser "
        "failed",
        "ScriptServer: 5 errors in one garbage collection",
        "Script error: not enough memory",
        "not a data name (absolute or outside the data folders)",
        "refused to write '",
        "still running: 3",
    };
    for (const char* text : expected) EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
    EXPECT_EQ(log.find("escaped"), std::string::npos);
    EXPECT_EQ(log.find("panic"), std::string::npos);
    EXPECT_FALSE(std::ifstream(m_root + "/exports.txt").good());
    EXPECT_NE(ReadFile(m_userFolder + "/user_config.cfg").find("seta joy_sensitive \"2.5\""),
              std::string::npos);
}

TEST_F(HostileScriptRun, ScriptRandomNumbersDifferBetweenRuns) {
    const std::string commands = "scriptRun \"ScriptPrint([[draws ]] .. math.random(1, 1000000000) .. "
                                 "[[ ]] .. math.random(1, 1000000000))\"; quit";
    const std::regex draws(R"(\[CONSOLE\] (draws \d+ \d+))");
    std::string seen[2];
    for (std::string& line : seen) {
        ASSERT_EQ(Run({"-logFull", "-concmd", commands}), 0) << Stderr();
        std::smatch match;
        const std::string log = GameLog();
        ASSERT_TRUE(std::regex_search(log, match, draws)) << log;
        line = match[1];
        // The start-up seed is the clock in seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    EXPECT_NE(seen[0], seen[1]);
}

} // namespace
