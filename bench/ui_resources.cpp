// UI resource look-ups by name: UiResourceManager::GetResourceHandleByName
// over 2,000 string resources against std::unordered_map<std::string, int>
// look-ups of the same names, in the same scattered order. The manager takes
// a plain C string (as the UI's callers hand it over) and should stay within
// 1.5 times the map's time.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "ui/UiResourceManager.h"

namespace {

constexpr int kNames = 2000;
// A stride coprime with kNames: every name once per round, scattered.
constexpr int kStride = 7919;

// Names as a UI's string files hold them: a screen, a widget and a number.
std::vector<std::string> MakeNames() {
    const char* screens[] = {"main_menu", "options", "garage", "race_hud", "results", "lobby", "career"};
    const char* widgets[] = {"title", "button", "tooltip", "label", "hint", "caption"};
    std::vector<std::string> names;
    for (int i = 0; i < kNames; ++i)
        names.push_back(std::string(screens[i % 7]) + "_" + widgets[(i / 7) % 6] + "_" + std::to_string(i));
    return names;
}

void BM_UiResourceHandleByName(benchmark::State& state) {
    const std::vector<std::string> names = MakeNames();
    kyv::UiResourceManager manager;
    manager.Init();
    for (const std::string& name : names) {
        if (!manager.GetOrCreateResource(kyv::kUiResString, name.c_str(), nullptr)) {
            state.SkipWithError("cannot make the resources");
            return;
        }
    }
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.GetResourceHandleByName(kyv::kUiResString, names[size_t(i)].c_str(), false));
        i = (i + kStride) % kNames;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UiResourceHandleByName);

void BM_UnorderedMapFind(benchmark::State& state) {
    const std::vector<std::string> names = MakeNames();
    std::unordered_map<std::string, int> map;
    for (int n = 0; n < kNames; ++n) map.emplace(names[size_t(n)], n);
    int i = 0;
    for (auto _ : state) {
        const auto it = map.find(names[size_t(i)]);
        benchmark::DoNotOptimize(it != map.end() ? it->second : -1);
        i = (i + kStride) % kNames;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnorderedMapFind);

} // namespace
