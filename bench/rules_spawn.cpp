// FindSpawnPosition over 32 start points that are all taken (each holds a
// body of collision group 13) against the 32 bare sphere-overlap queries it
// makes (PhysicsShared_TestSphere at each point, radius 2, groups 13 and 14).
// No game logic: with every point taken there is no host vehicle to fall
// back on, so both sides make exactly the same queries. Building the world
// is not timed; each run makes its own and takes it down after it.
// Target: FindSpawnPosition within 1.3x of the bare queries (BM_SpawnRatio's
// counter "ratio"; "engine_ns" and "bare_ns" per call).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "physics/PhysicsGroups.h"
#include "physics/PhysicsOverlap.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "rules/RacerSpawning.h"
#include "world/entity/SpawnSpot.h"
#include "world/game/GameLogic.h"

namespace {

using namespace kyv;

constexpr int kSpots = ai::SpawnSpot::kMaxSpots;
constexpr int kCallsPerPass = 2000;
constexpr uint32_t kAllKinds = 3u;

// The physics world and the start points of one run, made when it starts
// and taken down when it ends, so that the program's benchmarks run in any
// order.
class SpawnScene {
public:
    SpawnScene() {
        // No game logic: a left-over one would offer its host vehicle.
        ai::SetGameLogic(nullptr);
        PhysicsWorld::Init();
        PhysicsWorld::CreateWorld(Vec3{-256.0f, -64.0f, -256.0f}, Vec3{256.0f, 256.0f, 256.0f}, 0.0f);
        PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
        for (int i = 0; i < kSpots; ++i) {
            const Vec3 at{float(i % 8) * 12.0f - 48.0f, 0.0f, float(i / 8) * 12.0f - 24.0f};
            auto spot = std::make_unique<ai::SpawnSpot>();
            spot->SetPosDir(Vec3{0.0f, 0.0f, -1.0f}, at);
            positions.push_back(at);
            spots.push_back(std::move(spot));
            PhysicsWorld::CreateStaticSphere(nullptr, 1.0f, at + Vec3{0.5f, 0.0f, 0.0f}, 13);
        }
    }
    ~SpawnScene() {
        spots.clear();
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
    }
    SpawnScene(const SpawnScene&) = delete;
    SpawnScene& operator=(const SpawnScene&) = delete;

    std::vector<std::unique_ptr<ai::SpawnSpot>> spots;
    std::vector<Vec3> positions;
};

double EnginePass(int& found) {
    const auto start = std::chrono::steady_clock::now();
    for (int call = 0; call < kCallsPerPass; ++call) {
        Matrix4 at;
        found += ai::FindSpawnPosition(at) ? 1 : 0;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double BarePass(const SpawnScene& scene, int& found) {
    const auto start = std::chrono::steady_clock::now();
    for (int call = 0; call < kCallsPerPass; ++call) {
        bool free = false;
        for (const Vec3& at : scene.positions)
            if (!PhysicsShared_TestSphere(at, ai::kSpawnClearRadius, kAllKinds, ai::kSpawnClearMask, false)) {
                free = true;
                break;
            }
        found += free ? 1 : 0;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void SetPerCall(benchmark::State& state, const char* name, double seconds) {
    const double calls = double(state.iterations()) * kCallsPerPass;
    state.counters[name] = calls > 0.0 ? seconds * 1e9 / calls : 0.0;
}

void BM_SpawnRatio(benchmark::State& state) {
    const SpawnScene scene;
    double engine = 0.0;
    double bare = 0.0;
    int engineFound = 0;
    int bareFound = 0;
    bool engineFirst = true;
    for (auto _ : state) {
        double seconds = 0.0;
        if (engineFirst) seconds = EnginePass(engineFound);
        bare += BarePass(scene, bareFound);
        if (!engineFirst) seconds = EnginePass(engineFound);
        engine += seconds;
        engineFirst = !engineFirst;
        state.SetIterationTime(seconds); // the Time column is FindSpawnPosition's
    }
    if (engineFound != 0 || bareFound != 0) state.SkipWithError("a start point was found free");
    state.counters["ratio"] = bare > 0.0 ? engine / bare : 0.0;
    SetPerCall(state, "engine_ns", engine);
    SetPerCall(state, "bare_ns", bare);
}
BENCHMARK(BM_SpawnRatio)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
