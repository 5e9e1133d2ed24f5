// Console printing: Console::Printf of typical log lines (60 to 120
// characters, colour codes, line feeds) into the ring of cells, against
// snprintf of the same lines into a flat buffer in the same run. The ring
// should cost at most three times the flat formatting.
#include "core/Console.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

struct Line {
    const char* format;
    const char* text;
    int number;
};

const Line kLines[] = {
    {"^3Texture '%s' not found, using default (%d)\n", "textures/vehicles/truck_cabin_diffuse.dds", 3},
    {"^7Loaded level '%s' in %d ms, streaming the rest in the background\n", "levels/harbour_night", 1842},
    {"^1Material '%s' has no technique for pass %d; the object is skipped\n", "materials/water_deep", 7},
    {"^7%s: %d sounds loaded, cache at 61 percent\n", "SoundBank", 412},
    {"^3Model '%s' has %d bones, more than the skinning shader takes; cut\n", "models/characters/crowd_a.mdl",
     96},
    {"^7Player %s joined the session in slot %d\n", "Kestrel_77", 4},
};
constexpr int kLineCount = int(sizeof(kLines) / sizeof(kLines[0]));

float FixedTime() {
    return 1.0f;
}

void BM_ConsolePrintf(benchmark::State& state) {
    std::unique_ptr<kyv::Console> console(new kyv::Console(nullptr, ""));
    kyv::ConsoleHooks hooks;
    hooks.realTime = FixedTime;
    console->SetHooks(hooks);
    console->Init(1280, 720);
    int i = 0;
    for (auto _ : state) {
        const Line& line = kLines[i];
        console->Printf(line.format, line.text, line.number);
        if (++i == kLineCount) i = 0;
    }
    benchmark::DoNotOptimize(console->GetWriteRow());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsolePrintf);

void BM_SnprintfFlatBuffer(benchmark::State& state) {
    std::unique_ptr<char[]> buffer(new char[65536]);
    size_t position = 0;
    int i = 0;
    for (auto _ : state) {
        const Line& line = kLines[i];
        if (position > 65536 - 256) position = 0;
        const int written = std::snprintf(buffer.get() + position, 256, line.format, line.text, line.number);
        position += size_t(written > 0 ? written : 0);
        benchmark::DoNotOptimize(buffer.get()[position]);
        if (++i == kLineCount) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SnprintfFlatBuffer);

} // namespace
