#pragma once
// Runs the real program for end-to-end tests: a temporary root per test that
// serves as home and runtime folder (removed at TearDown), SDL's offscreen
// video driver, no display at all or an X display of the test's own, the
// dummy audio driver, and each run's stderr kept in <root>/stderr<n>.txt.
// A run that spends two minutes of processor time (its threads together), or
// three times that on the clock, is killed and counts as an abnormal end: a
// busy machine stretches a run's clock time, not the work it does. A run a
// test left going (a failed assertion between Start and Finish) is killed at
// TearDown. Needs KYV_RAVOCK2_PATH, the program's path,
// from the build. Main thread only: the test's own thread starts and waits
// for every run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#ifndef KYV_RAVOCK2_PATH
#error "KYV_RAVOCK2_PATH names the program under test"
#endif

extern char** environ;

namespace kyv::test {

// The data laid out beside the program.
inline std::filesystem::path LaidOutData() {
    return std::filesystem::path(KYV_RAVOCK2_PATH).parent_path() / "data";
}

// The whole content of the file at path; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The non-empty lines of the native section of a scriptSaveExports dump
// ("** Global native functions **"), CR removed.
inline std::vector<std::string> NativeExportLines(const std::string& exports) {
    std::vector<std::string> lines;
    const size_t start = exports.find("** Global native functions **");
    if (start == std::string::npos) return lines;
    std::istringstream in(exports.substr(start));
    std::string line;
    std::getline(in, line); // the heading
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// Whether every expected line is among lines, in this order (other lines
// may come between); names the first one missing or out of order.
template <size_t N>
::testing::AssertionResult ContainsInOrder(const std::vector<std::string>& lines,
                                           const char* const (&expected)[N]) {
    size_t at = 0;
    for (const char* line : expected) {
        size_t found = at;
        while (found < lines.size() && lines[found] != line) ++found;
        if (found == lines.size())
            return ::testing::AssertionFailure() << "missing, or out of order: " << line;
        at = found + 1;
    }
    return ::testing::AssertionSuccess();
}

// Starts argv[0] (a path, not searched in PATH) with exactly env as its
// environment and its stderr written to stderrPath. Returns its pid, or -1
// when argv is empty or the program could not be started.
inline pid_t SpawnProgram(std::vector<std::string> argv, std::vector<std::string> env,
                          const std::string& stderrPath) {
    if (argv.empty()) return -1;
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<char*> cenv;
    for (std::string& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    pid_t pid = -1;
    int rc =
        posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (rc == 0) rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// The processor seconds a running process has spent, its threads together
// (user and system time); -1 when /proc does not tell (it has ended).
inline double ProcessCpuSeconds(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The name field may hold spaces and parentheses: the fields counted
    // from the last ')' are state, ppid, ... with utime and stime 12th and
    // 13th.
    const size_t name = stat.rfind(')');
    if (name == std::string::npos) return -1.0;
    std::istringstream fields(stat.substr(name + 1));
    std::string field;
    for (int i = 0; i < 11; ++i) fields >> field;
    unsigned long long user = 0, system = 0;
    if (!(fields >> user >> system)) return -1.0;
    const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? double(user + system) / double(ticks) : -1.0;
}

// How many times its processor seconds a run may take on the clock before it
// is killed: enough for a machine whose other processes leave it a third of a
// core, short enough that a run blocked for good still ends.
constexpr int kRunClockFactor = 3;

// Waits for the program's end; a run that has spent the processor seconds
// given (two minutes by default), or kRunClockFactor times them on the clock,
// is killed. Returns its exit code, or -1 when it did not end normally.
inline int FinishProgram(pid_t pid, int seconds = 120) {
    if (pid <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds * kRunClockFactor);
    for (int i = 0;; ++i) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0) return -1; // not our child, or already reaped
        if (std::chrono::steady_clock::now() >= deadline) break;
        // /proc is read once a second: the waits stay short.
        if (i % 10 == 9 && ProcessCpuSeconds(pid) >= double(seconds)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// SpawnProgram then FinishProgram: the exit code, or -1 when the program did
// not start or did not end normally within its two minutes.
inline int RunProgram(std::vector<std::string> argv, std::vector<std::string> env,
                      const std::string& stderrPath) {
    return FinishProgram(SpawnProgram(std::move(argv), std::move(env), stderrPath));
}

// The lines of a log that hold the word.
inline std::vector<std::string> LinesWith(const std::string& log, const std::string& word) {
    std::vector<std::string> found;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find(word) != std::string::npos) found.push_back(line);
    return found;
}

// The ERROR and FATAL lines and the script errors of a log.
inline std::vector<std::string> ProblemLines(const std::string& log) {
    std::vector<std::string> found;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find("ERROR") != std::string::npos || line.find("FATAL") != std::string::npos ||
            line.find("Script error") != std::string::npos)
            found.push_back(line);
    return found;
}

// The values of the logged gameplay events of a number, in order, each as
// "racer value".
inline std::vector<std::string> GameplayEvents(const std::string& log, int event) {
    std::vector<std::string> found;
    const std::regex pattern("Gameplay event " + std::to_string(event) + " racer (\\d+) value ([-0-9.e]+)");
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, pattern)) found.push_back(match[1].str() + " " + match[2].str());
    }
    return found;
}

// wait n as chained waits of at most 100 buffer calls (the longest wait a
// command takes; two calls a frame).
inline std::string ChainedWaits(int calls) {
    std::string text;
    for (; calls > 0; calls -= 100) text += "wait " + std::to_string(calls > 100 ? 100 : calls) + "; ";
    return text;
}

// The ERROR and FATAL lines of a log that hold one of the words.
inline std::vector<std::string> ProblemLinesWith(const std::string& log,
                                                 std::initializer_list<const char*> words) {
    std::vector<std::string> found;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("ERROR") == std::string::npos && line.find("FATAL") == std::string::npos) continue;
        for (const char* word : words)
            if (line.find(word) != std::string::npos) {
                found.push_back(line);
                break;
            }
    }
    return found;
}

class GameRun : public ::testing::Test {
protected:
    // How the program's video is set up: SDL's offscreen driver, no driver
    // asked for and no display in the environment, or SDL's X11 driver on the
    // display m_display names.
    enum class Video { Offscreen, NoDisplay, X11 };

    void SetUp() override {
        char folder[] = "/tmp/ravock2-run-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_root = folder;
        m_userFolder = m_root + "/Documents/My Games/Ravock2";
    }
    // The runs first: a program still going would write into the root while
    // it is removed.
    void TearDown() override {
        for (const pid_t pid : m_running) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        m_running.clear();
        if (m_root.empty()) return;
        std::error_code error;
        std::filesystem::remove_all(m_root, error);
    }

    // Starts the program with args, through m_prefix when that is set; its
    // stderr goes to <root>/stderr<n>.txt, named by m_stderrPath. Returns its
    // pid, or -1 when it could not be started.
    pid_t Start(const std::vector<std::string>& args, Video video = Video::Offscreen) {
        std::vector<std::string> argv = m_prefix;
        argv.push_back(KYV_RAVOCK2_PATH);
        argv.insert(argv.end(), args.begin(), args.end());
        // Runs about other things skip the start screen (last, so the
        // arguments keep their numbers): drawing it every frame on the
        // software renderer costs the suite minutes.
        if (!m_startScreen && std::find(args.begin(), args.end(), "-noMenu") == args.end())
            argv.push_back("-noMenu");
        m_stderrPath = m_root + "/stderr" + std::to_string(m_runs++) + ".txt";
        const pid_t pid = SpawnProgram(std::move(argv), Environment(video), m_stderrPath);
        if (pid > 0) m_running.push_back(pid);
        return pid;
    }

    // Waits for a run that Start began (killed past m_runSeconds of processor
    // time, see FinishProgram) and returns its exit code, or -1 when it did
    // not end normally.
    int Finish(pid_t pid) {
        std::erase(m_running, pid);
        return FinishProgram(pid, m_runSeconds);
    }

    int Run(const std::vector<std::string>& args, Video video = Video::Offscreen) {
        const pid_t pid = Start(args, video);
        return pid > 0 ? Finish(pid) : -1;
    }

    std::string GameLog() const { return ReadFile(m_userFolder + "/game.log"); }
    std::string UserConfig() const { return ReadFile(m_userFolder + "/user_config.cfg"); }
    // The stderr of the latest run.
    std::string Stderr() const { return ReadFile(m_stderrPath); }

    std::string m_root;       // home and runtime folder
    std::string m_userFolder; // where the program keeps game.log and its settings
    std::string m_stderrPath;
    std::vector<std::string> m_prefix; // runs the program through another program
    // The processor seconds a run may spend before it is killed (and
    // kRunClockFactor times them on the clock); the longest game runs (a
    // thousand frames and more) ask for more.
    int m_runSeconds = 120;
    // Runs show the start screen (by default they start with -noMenu).
    bool m_startScreen = false;
    std::string m_display; // DISPLAY of Video::X11 runs (":<number>")
    // OpenAL Soft's settings of the run: by default its null backend, so the
    // game opens a device that plays nowhere. A test may name another backend
    // (ALSOFT_DRIVERS, ALSOFT_CONF) or none.
    std::vector<std::string> m_soundEnvironment = {"ALSOFT_DRIVERS=null"};

private:
    // The test's own environment with home, runtime folder, display, SDL and
    // sanitizer settings replaced by the run's.
    std::vector<std::string> Environment(Video video) const {
        std::vector<std::string> env = {
            "HOME=" + m_root,
            "XDG_RUNTIME_DIR=" + m_root,
            "SDL_AUDIODRIVER=dummy",
            // The software OpenGL driver leaves allocations at exit whose
            // stacks end inside the sanitizer runtime, where no suppression
            // can name them; the in-process tests check the game's own.
            // A 16 MB quarantine of freed blocks (256 by default) still
            // catches a use of what was freed lately, and spares each run
            // the fresh pages of a large one: a quarter of a run's time on
            // two cores, and half its memory.
            "ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=16",
        };
        env.insert(env.end(), m_soundEnvironment.begin(), m_soundEnvironment.end());
        if (video == Video::Offscreen) env.push_back("SDL_VIDEODRIVER=offscreen");
        if (video == Video::X11) {
            env.push_back("SDL_VIDEODRIVER=x11");
            env.push_back("DISPLAY=" + m_display);
        }
        static const char* const kReplaced[] = {
            "HOME=", "XDG_", "SDL_", "ASAN_OPTIONS=", "DISPLAY=", "WAYLAND_DISPLAY=", "ALSOFT_"};
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (std::none_of(std::begin(kReplaced), std::end(kReplaced),
                             [&](const char* prefix) { return entry.rfind(prefix, 0) == 0; }))
                env.push_back(entry);
        }
        return env;
    }

    std::vector<pid_t> m_running; // started and not yet waited for
    int m_runs = 0;
};

} // namespace kyv::test
