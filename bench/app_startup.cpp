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

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "BenchStats.h"
#include "GameProgramSupport.h"

namespace {

// One start of the game in a fresh home folder; args after the program name.
kyv::bench::GameProgramRun StartGame(const std::vector<std::string>& args) {
    char folder[] = "/tmp/kyv-startup-XXXXXX";
    if (!mkdtemp(folder)) return {};
    const kyv::bench::GameProgramRun run = kyv::bench::RunGameProgram(args, folder);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return run;
}

void BM_StartUpToFirstFrame(benchmark::State& state) {
    const std::vector<std::string> demo = {"-multiCopies",       "-skiplogos", "-s",
                                           "levels\\demo\\demo", "-concmd",    "wait 1; quit"};
    const std::vector<std::string> plain = {"-multiCopies", "-skiplogos", "-concmd", "quit"};
    std::vector<double> demoMs, plainMs, demoMb, plainMb;
    for (auto _ : state) {
        const auto a = StartGame(demo);
        const auto b = StartGame(plain);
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
