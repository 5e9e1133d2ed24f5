// The AI manager's think rebalance against a plain sort and assignment.
//
// BM_AiRebalanceAgainstPlain: AIManager::Update over 128 creatures whose
// countdowns are set to the same random values before every iteration (at
// 60 frames a second: five frames, 26 creatures a frame, the packed branch);
// against it, std::sort of the same countdowns with their creatures and a
// loop that writes each creature its frame's countdown. Target: within 2x.
//
// Both sides run in every iteration and are timed apart; the benchmark
// repeats 5 times and reports the median of the per-iteration ratios.
//
// Run: ./kyv_world_bench --benchmark_filter=Ai
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "BenchStats.h"
#include "core/Cvar.h"
#include "core/Timer.h"
#include "world/ai/AIManager.h"
#include "world/entity/BaseEntity.h"

namespace {

using namespace kyv;
using namespace kyv::ai;

// The creatures' switch, which their own layer declares in the game.
Cvar g_benchNpcThink("npc_think", "1", "bench creatures think", CVAR_NOSAVE);

class BenchCreature : public BaseEntity, public AiCreature {
public:
    BenchCreature() : AiCreature(static_cast<BaseEntity&>(*this)) {}
};

void BM_AiRebalanceAgainstPlain(benchmark::State& state) {
    CloseCvarRegistration();
    AIManager::Destroy();
    AIManager* manager = AIManager::Create();
    constexpr int32_t kCreatures = AIManager::kMaxMonsters;
    std::vector<std::unique_ptr<BenchCreature>> creatures;
    for (int32_t i = 0; i < kCreatures; ++i) creatures.push_back(std::make_unique<BenchCreature>());
    std::mt19937 random(47);
    std::uniform_real_distribution<float> countdown(0.0f, 0.1f);
    std::vector<float> start;
    for (int32_t i = 0; i < kCreatures; ++i) start.push_back(countdown(random));

    const float dt = 1.0f / 60.0f;
    GetGameTimer().SetDelta(dt);
    const int32_t ticks = 5;
    const int32_t perTick = (kCreatures + ticks - 1) / ticks;
    std::vector<std::pair<float, BenchCreature*>> plain(kCreatures);

    kyv::bench::PairedTimes times;
    for (auto _ : state) {
        for (int32_t i = 0; i < kCreatures; ++i) creatures[i]->m_thinkCountdown = start[i];
        const auto a = std::chrono::steady_clock::now();
        manager->Update();
        const auto b = std::chrono::steady_clock::now();
        for (int32_t i = 0; i < kCreatures; ++i) plain[i] = {start[i], creatures[i].get()};
        std::sort(plain.begin(), plain.end(),
                  [](const auto& x, const auto& y) { return x.first < y.first; });
        for (int32_t k = 0; k < kCreatures; ++k)
            plain[k].second->m_thinkCountdown = dt * float(k / perTick) + float(k % perTick) * dt / float(perTick);
        const auto c = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(creatures[0]->m_thinkCountdown);
        times.Add(a, b, c);
    }
    times.Report(state, "rebalance");
    creatures.clear();
    AIManager::Destroy();
}
BENCHMARK(BM_AiRebalanceAgainstPlain)->Repetitions(5);

} // namespace
