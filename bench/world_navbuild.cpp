// The navigation mesh build against its probes issued directly.
//
// BM_NavBuildAgainstProbes: Grow from the middle of a flat 32 x 32-cell
// level (one ground box, the level wrapping) and Rebuild; against it, the
// same physics calls in a plain loop without any mesh bookkeeping: one ground
// trace per flood-fill queue item (4 per cell and the seed), and per cell the
// 25 sample traces, the clearance box, the trigger query and the 25 headroom
// traces. Target: within 1.3x.
//
// Both sides run in every iteration and are timed apart; the benchmark
// repeats 5 times and reports the median of the per-iteration ratios.
//
// Run: ./kyv_world_bench --benchmark_filter=NavBuild
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "BenchStats.h"
#include "core/Math.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsOverlap.h"
#include "physics/PhysicsTraces.h"
#include "physics/PhysicsWorld.h"
#include "scene/Scene.h"
#include "world/ai/NavMesh.h"

namespace {

using namespace kyv;

constexpr int32_t kNavBenchCells = 32;
constexpr float kNavBenchMin = -128.0f;

// The probes of one cell as the build makes them, with nothing kept.
int32_t ProbeCellDirectly(float x0, float z0) {
    int32_t found = 0;
    TraceResult hit;
    float highY = -1e30f;
    for (int32_t i = 0; i < 5; ++i) {
        for (int32_t j = 0; j < 5; ++j) {
            const Vec3 s{x0 + 2.0f * float(i) + (i == 0 ? 0.001f : 0.0f) - (i == 4 ? 0.001f : 0.0f), 0.0f,
                         z0 + 2.0f * float(j) + (j == 0 ? 0.001f : 0.0f) - (j == 4 ? 0.001f : 0.0f)};
            hit = TraceResult{};
            TraceLine(nullptr, s + Vec3{0.0f, 5.0f, 0.0f}, s - Vec3{0.0f, 10.0f, 0.0f}, hit, 3u, 0x802u);
            if (hit.m_hits != 0 && !hit.m_object->IsStaticPlane()) {
                ++found;
                highY = std::max(highY, hit.m_point.y);
            }
        }
    }
    found += PhysicsShared_TestBox(Vec3{x0 + 0.001f, highY + 0.5f, z0 + 0.001f},
                                   Vec3{x0 + 7.999f, highY + 2.0f, z0 + 7.999f}, 0x802u);
    OverlapResultList triggers;
    PhysicsShared_OverlapAabbGroup3(triggers, Vec3{x0 + 0.001f, highY, z0 + 0.001f},
                                    Vec3{x0 + 7.999f, highY + 2.0f, z0 + 7.999f});
    found += int32_t(triggers.m_count);
    for (int32_t i = 0; i < 5; ++i)
        for (int32_t j = 0; j < 5; ++j) {
            const Vec3 s{x0 + 2.0f * float(i), highY, z0 + 2.0f * float(j)};
            found += TraceVisible(s, s + Vec3{0.0f, 3.0f, 0.0f}, hit, 0x200000u);
        }
    return found;
}

// The ground trace of one flood-fill item.
int32_t GroundTrace(float x, float z) {
    TraceResult hit;
    TraceLine(nullptr, Vec3{x, 8.3f, z}, Vec3{x, -19.7f, z}, hit, 3u, 0x802u);
    return hit.m_hits != 0 && !hit.m_object->IsStaticPlane();
}

void BM_NavBuildAgainstProbes(benchmark::State& state) {
    const float size = float(kNavBenchCells) * 8.0f;
    Scene& scene = GetScene();
    scene.m_bounds = BoundingBox{Vec3{kNavBenchMin, -100.0f, kNavBenchMin},
                                 Vec3{kNavBenchMin + size, 100.0f, kNavBenchMin + size}};
    scene.SetWrapFromBounds(0.0f);
    PhysicsWorld::Init();
    if (!PhysicsWorld::CreateWorld(scene.m_bounds, 0.0f)) {
        state.SkipWithError("no physics world");
        return;
    }
    PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
    const Vec3 half{size * 0.5f, 0.5f, size * 0.5f};
    PhysicsObject* ground = PhysicsWorld::CreateStaticBox(
        nullptr, half,
        Matrix4::FromTranslation(Vec3{kNavBenchMin + size * 0.5f, -0.5f, kNavBenchMin + size * 0.5f}),
        kPhysicsGroupStatic);

    ai::NavMesh mesh;
    const Vec3 seed{kNavBenchMin + size * 0.5f + 4.0f, 0.2f, kNavBenchMin + size * 0.5f + 4.0f};
    constexpr int32_t kCells = kNavBenchCells * kNavBenchCells;
    int64_t sink = 0;
    kyv::bench::PairedTimes times;
    for (auto _ : state) {
        const auto a = std::chrono::steady_clock::now();
        mesh.Destroy();
        mesh.Grow(seed, ai::kNavMaxGrowSteps);
        mesh.Rebuild();
        const auto b = std::chrono::steady_clock::now();
        for (int32_t item = 0; item < 4 * kCells + 1; ++item) {
            const int32_t cell = item % kCells;
            sink += GroundTrace(kNavBenchMin + 8.0f * float(cell % kNavBenchCells) + 4.0f,
                                kNavBenchMin + 8.0f * float(cell / kNavBenchCells) + 4.0f);
        }
        for (int32_t cell = 0; cell < kCells; ++cell)
            sink += ProbeCellDirectly(kNavBenchMin + 8.0f * float(cell % kNavBenchCells),
                                      kNavBenchMin + 8.0f * float(cell / kNavBenchCells));
        const auto c = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sink);
        times.Add(a, b, c);
    }
    if (mesh.m_nodes.empty()) state.SkipWithError("the mesh is empty");
    state.counters["nodes"] = double(mesh.m_nodes.size());
    state.counters["links"] = double(mesh.m_links.size());
    times.Report(state, "build");
    mesh.Destroy();
    if (ground) PhysicsWorld::DeleteObject(ground);
    PhysicsWorld::Reset();
    PhysicsWorld::Shutdown();
}
BENCHMARK(BM_NavBuildAgainstProbes)->Repetitions(5)->Unit(benchmark::kMillisecond);

} // namespace
