// Start-up of the game program itself: a run that loads the demo level, draws
// its first frame and quits, against a plain start and quit, in one run.
//
// Each iteration starts the built ravock2 twice as a player would on a first
// start (a fresh home folder each time, SDL offscreen video, -skiplogos):
//   demo:  -s levels\demo\demo -concmd "wait 1; quit"  (the level loads in
//          the start-up, its first frame is drawn, quit comes in the next)
//   plain: -concmd "quit"
// and times each from the spawn to the end of the process, with its peak
// resident set (the kernel's maxrss of the finished child). Counters: the
// medians of the wall times in milliseconds (demo_ms, plain_ms), their
// difference (level_ms: the level load and its first frame) and the medians
// of the peak resident sets in MB (demo_peak_mb, plain_peak_mb). A run that
// ends with a non-zero status stops the benchmark with an error.
//
// Run: kyv_app_bench
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchStats.h"

extern char** environ;

namespace {

struct Run {
    double ms = 0.0;
    double peakMb = 0.0;
    bool ok = false;
};

// One start of the game in a fresh home folder; args after the program name.
Run StartGame(const std::vector<std::string>& args) {
    namespace fs = std::filesystem;
    Run run;
    char folder[] = "/tmp/kyv-startup-XXXXXX";
    if (!mkdtemp(folder)) return run;
    std::vector<std::string> env = {std::string("HOME=") + folder, std::string("XDG_RUNTIME_DIR=") + folder,
                                    "SDL_VIDEODRIVER=offscreen"};
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 &&
            entry.rfind("SDL_VIDEODRIVER=", 0) != 0)
            env.push_back(entry);
    }
    std::vector<std::string> argv = {KYV_GAME_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp, envp;
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) {
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid) {
            run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            run.peakMb = double(usage.ru_maxrss) / 1024.0; // kB
            run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return run;
}

void BM_StartUpToFirstFrame(benchmark::State& state) {
    const std::vector<std::string> demo = {"-multiCopies", "-skiplogos", "-s", "levels\\demo\\demo", "-concmd",
                                           "wait 1; quit"};
    const std::vector<std::string> plain = {"-multiCopies", "-skiplogos", "-concmd", "quit"};
    std::vector<double> demoMs, plainMs, demoMb, plainMb;
    for (auto _ : state) {
        const Run a = StartGame(demo);
        const Run b = StartGame(plain);
        if (!a.ok || !b.ok) {
            state.SkipWithError(!a.ok ? "the demo run failed" : "the plain run failed");
            return;
        }
        demoMs.push_back(a.ms);
        plainMs.push_back(b.ms);
        demoMb.push_back(a.peakMb);
        plainMb.push_back(b.peakMb);
    }
    state.counters["demo_ms"] = kyv::bench::Median(demoMs);
    state.counters["plain_ms"] = kyv::bench::Median(plainMs);
    state.counters["level_ms"] = kyv::bench::Median(demoMs) - kyv::bench::Median(plainMs);
    state.counters["demo_peak_mb"] = kyv::bench::Median(demoMb);
    state.counters["plain_peak_mb"] = kyv::bench::Median(plainMb);
}

BENCHMARK(BM_StartUpToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
