// The busiest race scene of the game at a fixed moment against one bare
// OpenGL pass, in one run.
//
// RaceFrameAgainstBareGl starts the built game program (a fresh home folder,
// SDL offscreen video, -skiplogos, the 1024 x 768 window the game starts
// with, the quality preset the device's rules give it: the low one on a
// software rasteriser) with a console script that reaches the moment and
// measures it (kRaceScript):
//   - fixed game steps (timer_fixedstep 1: 0.04 s a frame), so that every
//     run reaches the same moment whatever the machine's speed;
//   - an Offroad_Race on the demo level with five computer drivers, run
//     through its fly-by and its countdown into the race (kRaceWaits): the chase camera behind the player's truck (with its
//     dynamic cube map) at the start, the dust and smoke of the start in
//     clouds over much of the screen, lightning, the bots ahead on the
//     track, the halls, the gates and the sky, the race HUD over it;
//   - the game frozen (timer_timeScale 0: every later frame draws the same
//     picture), a few frames to settle, then kFrames stretches of
//     kMarkFrames frames between console marks (the log keeps each line's
//     time), then r_dumpFrameCost for kFrames frames (every third one: a
//     request is taken by the next frame the drawing thread begins), then
//     quit.
// The game steps are fixed, but a few things before the race follow the real
// clock (the level's start screen, the chase camera's smoothing), so the
// frozen moment can move by a few frames with the machine's speed and load:
// the runs of one build at one load draw the same frame (the same draws per
// part); compare builds by runs made one after the other.
// A frame's time is a stretch's wall time over its frames: the frame
// recorded, executed and presented as the game shows it, the main thread
// recording the next frame while the drawing thread executes this one.
// Each dump holds the main thread's recording of the frame and, part by
// part, the drawing thread's execution of it (the render queue's passes,
// the command stream, present), each part waited for on the device, so that
// llvmpipe's own threads count: the breakdown. Their sum holds those waits,
// which the game's frame does not pay, and no overlap of the two threads.
// In the same run, in this process, the bare pass (BareQuadPass: a
// full-screen textured quad from a 1024 x 768 RGBA8 texture into a target
// of the same size, glFinish) is timed kFrames times before the game starts
// and kFrames times after it quits, so that the machine's load moves both
// sides alike.
//
// Counters: the medians of the frames' times (frame_ms), of the dumps'
// recording plus parts (parts_ms), of the recording (record_ms) and of the
// bare passes (bare_ms), the frame's median over the bare pass's
// (bare_passes; target: 20 or less), the game run's wall time (game_s), and
// per part of the frame the median of its ms (counter "<part>_ms", the
// part's name with its spaces as '_'). The parts, with their runs and
// draws, are also printed as a table.
//
// Run: kyv_app_bench --benchmark_filter=RaceFrame --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "BareGlSupport.h"
#include "BenchStats.h"
#include "GameProgramSupport.h"

namespace {

namespace fs = std::filesystem;
using kyv::bench::Median;

constexpr uint32_t kFrameWidth = 1024;
constexpr uint32_t kFrameHeight = 768;
constexpr int kFrames = 10;
// Console waits from the race's start command to the moment: the command
// buffer runs twice a frame, so 150 frames of 0.04 s.
constexpr int kRaceWaits = 300;
// Frames between two marks of the frame's wall time; a console wait counts
// the command buffer's runs, two a frame.
constexpr int kMarkFrames = 10;

// Waits of up to 100 buffer runs each, ';'-joined, for runs in all.
std::string Waits(int runs) {
    std::string text;
    for (; runs > 0; runs -= 100) text += "wait " + std::to_string(runs < 100 ? runs : 100) + "; ";
    return text;
}

// The moment and its measurement (see the header).
std::string RaceScript() {
    std::string script = "set timer_fixedstep 1; set sv_numBots 5; game demo Offroad_Race; " +
                         Waits(kRaceWaits) + "set timer_timeScale 0; wait 5; ";
    // The frame as the game shows it: kFrames stretches of kMarkFrames
    // frames between console marks, whose times the log keeps.
    for (int i = 0; i <= kFrames; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "echo race-frame-mark-%02d; %s", i,
                      i < kFrames ? ("wait " + std::to_string(2 * kMarkFrames) + "; ").c_str() : "");
        script += line;
    }
    for (int i = 0; i < kFrames; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "r_dumpFrameCost race_frame_%02d.txt; wait 3; ", i);
        script += line;
    }
    return script + "quit";
}

// One part of a measured frame.
struct Part {
    std::string name;
    unsigned runs = 0, draws = 0;
    double ms = 0.0;
};

// One frame-cost dump: the recording's ms and the parts; false when the file
// is missing or holds no parts.
bool ReadFrameCost(const fs::path& path, double& recordMs, std::vector<Part>& parts) {
    std::ifstream in(path);
    if (!in) return false;
    parts.clear();
    recordMs = 0.0;
    std::string line;
    bool table = false;
    while (std::getline(in, line)) {
        if (line.rfind("Recording on the main thread:", 0) == 0) {
            recordMs = std::atof(line.c_str() + 29);
            continue;
        }
        if (line.rfind("Part ", 0) == 0) {
            table = true;
            continue;
        }
        if (!table || line.empty() || line[0] == '-' || line[0] == '=' || line.rfind("Total ", 0) == 0)
            continue;
        // The name (it may hold spaces), then runs, draws, tris, samples, ms,
        // cpu ms, device ms.
        std::vector<std::string> words;
        std::istringstream split(line);
        for (std::string w; split >> w;) words.push_back(w);
        if (words.size() < 8) continue;
        Part part;
        const size_t n = words.size();
        for (size_t i = 0; i + 7 < n; ++i) part.name += (i ? "_" : "") + words[i];
        part.runs = unsigned(std::strtoul(words[n - 7].c_str(), nullptr, 10));
        part.draws = unsigned(std::strtoul(words[n - 6].c_str(), nullptr, 10));
        part.ms = std::atof(words[n - 3].c_str());
        parts.push_back(part);
    }
    return !parts.empty();
}

// The seconds of the day at which the log line holding mark was written (its
// second word is hh:mm:ss.mmm); negative when there is none.
double MarkTime(const fs::path& log, const std::string& mark) {
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(mark) == std::string::npos) continue;
        std::istringstream words(line);
        std::string first, clock;
        words >> first >> clock;
        int h = 0, m = 0;
        double sec = 0.0;
        if (std::sscanf(clock.c_str(), "%d:%d:%lf", &h, &m, &sec) == 3) return h * 3600.0 + m * 60.0 + sec;
        return -1.0;
    }
    return -1.0;
}

// The first file named name under folder (the game's user folder lies
// somewhere below its home).
fs::path FindBelow(const fs::path& folder, const std::string& name) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        if (it->path().filename() == name) return it->path();
    return {};
}

void BM_RaceFrameAgainstBareGl(benchmark::State& state) {
    std::vector<double> bareMs, frameMs, partsMs, recordMs, gameS;
    std::map<std::string, std::vector<double>> partMs;
    std::map<std::string, Part> partShape; // runs and draws of the last frame
    std::vector<std::string> partOrder;
    for (auto _ : state) {
        kyv::bench::BareQuadPass quad;
        if (const char* failed = quad.Open(kFrameWidth, kFrameHeight)) {
            state.SkipWithError(failed);
            return;
        }
        auto timeBare = [&] {
            for (int i = 0; i < kFrames; ++i) {
                const auto start = std::chrono::steady_clock::now();
                quad.Draw();
                bareMs.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count());
            }
        };
        timeBare();
        char folder[] = "/tmp/kyv-raceframe-XXXXXX";
        if (!mkdtemp(folder)) {
            state.SkipWithError("no temporary folder");
            return;
        }
        const kyv::bench::GameProgramRun run = kyv::bench::RunGameProgram(
            {"-multiCopies", "-skiplogos", "-logFull", "-concmd", RaceScript()}, folder);
        quad.MakeCurrent();
        timeBare();
        bool read = run.ok;
        for (int i = 0; i < kFrames && read; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "race_frame_%02d.txt", i);
            double record = 0.0;
            std::vector<Part> parts;
            read = ReadFrameCost(FindBelow(folder, name), record, parts);
            if (!read) break;
            double total = record;
            for (const Part& p : parts) {
                if (!partMs.count(p.name)) partOrder.push_back(p.name);
                partMs[p.name].push_back(p.ms);
                partShape[p.name] = p;
                total += p.ms;
            }
            recordMs.push_back(record);
            partsMs.push_back(total);
        }
        const fs::path log = read ? FindBelow(folder, "game.log") : fs::path();
        for (int i = 0; i < kFrames && read; ++i) {
            char first[32], second[32];
            std::snprintf(first, sizeof first, "race-frame-mark-%02d", i);
            std::snprintf(second, sizeof second, "race-frame-mark-%02d", i + 1);
            const double t0 = MarkTime(log, first), t1 = MarkTime(log, second);
            read = t0 >= 0.0 && t1 > t0;
            if (read) frameMs.push_back((t1 - t0) * 1000.0 / kMarkFrames);
        }
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        if (!read) {
            state.SkipWithError(run.ok ? "a frame-cost dump or a frame mark is missing"
                                       : "the game run failed");
            return;
        }
        gameS.push_back(run.ms / 1000.0);
    }
    const double bare = Median(bareMs);
    const double frame = Median(frameMs);
    state.counters["bare_ms"] = bare;
    state.counters["frame_ms"] = frame;
    state.counters["parts_ms"] = Median(partsMs);
    state.counters["record_ms"] = Median(recordMs);
    state.counters["bare_passes"] = bare > 0.0 ? frame / bare : 0.0;
    state.counters["game_s"] = Median(gameS);
    std::printf("%-40s %5s %7s %10s\n", "Part (medians)", "runs", "draws", "ms");
    std::printf("%-40s %5s %7s %10.3f\n", "recording (main thread)", "", "", Median(recordMs));
    for (const std::string& name : partOrder) {
        const double ms = Median(partMs[name]);
        state.counters[name + "_ms"] = ms;
        std::printf("%-40s %5u %7u %10.3f\n", name.c_str(), partShape[name].runs, partShape[name].draws, ms);
    }
    std::printf("%-40s %5s %7s %10.3f\n", "recording and parts", "", "", Median(partsMs));
    std::printf("%-40s %5s %7s %10.3f\n", "frame (between marks)", "", "", frame);
    std::printf("%-40s %5s %7s %10.3f\n", "bare pass", "", "", bare);
}

BENCHMARK(BM_RaceFrameAgainstBareGl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
