// Scene::UpdateVisibility on a generated level (8 hull zones in a row joined
// by doorways, quad trees of depth 3) holding 1,024 to 16,384 items, with
// wrap_enable 0, against a brute-force loop classifying every item's box
// against the same camera frustum (rend::Frustum::ClassifyBox). The camera
// stands at the west end looking down the row; its frustum holds about a
// quarter of the items (counter "inFrustum"). Target: UpdateVisibility at
// 16,384 items within 0.6x of the brute-force loop: BM_VisibilityRatio's
// counter "ratio", the median of 5 repetitions.
//
// The two sides differ in how they reach memory: the loop streams through the
// item table, the walk reaches a leaf's items wherever they lie, so a busy
// machine (other processes sharing the caches) slows the walk more than the
// loop, and two runs timed seconds apart see different loads. The ratio
// benchmark times both in every iteration, alternating which goes first.
// Each side is timed warm, as in its separate benchmark: run once between
// passes of the other, the walk loses more to cold caches and branch
// history than the loop does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/ChunkFile.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "scene/Scene.h"
#include "tools/levelgen/LevelGen.h"
#include "tools/model/ModelWriter.h"

namespace {

using namespace kyv;

constexpr uint32_t kZones = 8;
constexpr uint32_t kDepth = 3;
constexpr float kZoneSize = 64.0f;
constexpr float kItemSize = 1.0f;

struct BenchScene {
    uint32_t items = 0;
    std::vector<uint16_t> handles;
    Camera camera;
};

void StartOnce() {
    static bool started = false;
    if (started)
        return;
    started = true;
    CloseCvarRegistration();
    CreateKernel();
    CreateLogDispatcher();
    if (Cvar* wrap = FindCvar("wrap_enable"))
        wrap->SetInt(0);
    GetScene().InitRender();
}

// Loads the grid level from memory (zone and portal chunks, as a zone file
// without a model) and spreads `count` items over it; keeps the level while
// the item count stays the same.
BenchScene& Prepare(uint32_t count) {
    static BenchScene bench;
    StartOnce();
    if (bench.items == count)
        return bench;
    Scene& scene = GetScene();
    for (uint16_t handle : bench.handles) scene.ReleaseItem(handle);
    bench.handles.clear();
    scene.Unload();

    const levelgen::LevelDesc level = levelgen::MakeGridLevel(kZones, kDepth, kZoneSize);
    std::vector<modeltool::RawChunk> chunks;
    for (const levelgen::ZoneDesc& zone : level.zones)
        chunks.push_back({levelgen::kChunkZone, levelgen::WriteZoneChunk(zone)});
    chunks.push_back({levelgen::kChunkPortals, levelgen::WritePortalsChunk(level.portals)});
    const std::vector<uint8_t> image = modeltool::BuildChunkFile(chunks);
    ChunkFile file;
    if (ChunkFile::Parse("levels/grid/grid_zones", file, image.data(), image.size()) != CHUNKFILE_OK)
        return bench;
    scene.m_name.Assign("grid");
    scene.m_folder.Assign("levels\\grid\\");
    scene.m_checksum = kSceneChecksumStart;
    scene.LoadZoneChunks(file, "levels/grid/grid_zones", nullptr);
    scene.FinishLoad();

    std::mt19937 random(19);
    const float height = kZoneSize / 4.0f;
    std::uniform_real_distribution<float> x(0.0f, kZoneSize * kZones - kItemSize);
    std::uniform_real_distribution<float> y(0.0f, height - kItemSize);
    std::uniform_real_distribution<float> z(0.0f, kZoneSize - kItemSize);
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t handle = scene.CreateItem(0, 0);
        const Vec3 min{x(random), y(random), z(random)};
        const BoundingBox box{min, min + Vec3{kItemSize, kItemSize, kItemSize}};
        scene.SetItemBounds(box, handle, min + Vec3{0.5f, 0.5f, 0.5f} * kItemSize);
        bench.handles.push_back(handle);
    }
    // From the middle of the west wall, down the row and a little aside.
    bench.camera.m_position = Vec3{1.0f, height * 0.5f, kZoneSize * 0.5f};
    bench.camera.m_target = Vec3{kZoneSize, height * 0.5f, kZoneSize * 0.4f};
    bench.camera.m_farPlane = kZoneSize * 2.5f;
    bench.camera.m_changed = 1;
    bench.items = count;
    return bench;
}

void BM_UpdateVisibility(benchmark::State& state) {
    BenchScene& bench = Prepare(uint32_t(state.range(0)));
    Scene& scene = GetScene();
    Camera* cameras[1] = {&bench.camera};
    for (auto _ : state) {
        scene.UpdateVisibility(cameras, 1);
        benchmark::ClobberMemory();
    }
    uint32_t seen = 0;
    for (uint16_t handle : bench.handles) seen += scene.IsItemVisible(handle, 1u) ? 1 : 0;
    state.counters["seen"] = double(seen) / double(bench.handles.size());
}

void BM_BruteForceFrustum(benchmark::State& state) {
    BenchScene& bench = Prepare(uint32_t(state.range(0)));
    Scene& scene = GetScene();
    bench.camera.m_changed = 0;
    const rend::Frustum& frustum = bench.camera.GetFrustum();
    uint32_t inFrustum = 0;
    for (auto _ : state) {
        inFrustum = 0;
        for (uint16_t handle : bench.handles)
            inFrustum += rend::Frustum::ClassifyBox(frustum, scene.m_items[handle].m_box) != rend::kFrustumOutside;
        benchmark::DoNotOptimize(inFrustum);
    }
    state.counters["inFrustum"] = double(inFrustum) / double(bench.handles.size());
}

uint32_t BruteForcePass(BenchScene& bench, const rend::Frustum& frustum) {
    Scene& scene = GetScene();
    uint32_t inFrustum = 0;
    for (uint16_t handle : bench.handles)
        inFrustum += rend::Frustum::ClassifyBox(frustum, scene.m_items[handle].m_box) != rend::kFrustumOutside;
    return inFrustum;
}

// Both sides in every iteration, alternating which goes first. Each side
// runs kWarmPasses untimed passes before kTimedPasses timed ones, so that it
// is measured as the separate benchmarks measure it, with its data and
// branches warm, while both sides see the same load within milliseconds.
// "ratio" is UpdateVisibility's total time over the loop's; the Time column
// is UpdateVisibility's per pass.
constexpr int kWarmPasses = 4;
constexpr int kTimedPasses = 4;

void BM_VisibilityRatio(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    BenchScene& bench = Prepare(uint32_t(state.range(0)));
    Scene& scene = GetScene();
    Camera* cameras[1] = {&bench.camera};
    scene.UpdateVisibility(cameras, 1); // sets the camera's frustum up
    const rend::Frustum frustum = bench.camera.GetFrustum();
    double walk = 0.0, loop = 0.0;
    uint32_t inFrustum = 0;
    bool walkFirst = true;
    const auto walkPass = [&] {
        scene.UpdateVisibility(cameras, 1);
        benchmark::ClobberMemory();
    };
    const auto loopPass = [&] {
        inFrustum = BruteForcePass(bench, frustum);
        benchmark::DoNotOptimize(inFrustum);
    };
    // Seconds of kTimedPasses passes after kWarmPasses untimed ones.
    const auto timed = [](const auto& pass) {
        for (int i = 0; i < kWarmPasses; ++i) pass();
        const auto start = Clock::now();
        for (int i = 0; i < kTimedPasses; ++i) pass();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    for (auto _ : state) {
        double seconds = 0.0;
        if (walkFirst) seconds = timed(walkPass);
        loop += timed(loopPass);
        if (!walkFirst) seconds = timed(walkPass);
        walk += seconds;
        walkFirst = !walkFirst;
        state.SetIterationTime(seconds / kTimedPasses);
    }
    state.counters["ratio"] = loop > 0.0 ? walk / loop : 0.0;
    state.counters["inFrustum"] = double(inFrustum) / double(bench.handles.size());
}

BENCHMARK(BM_UpdateVisibility)->Arg(1024)->Arg(4096)->Arg(16384);
BENCHMARK(BM_BruteForceFrustum)->Arg(1024)->Arg(4096)->Arg(16384);
BENCHMARK(BM_VisibilityRatio)->Arg(16384)->UseManualTime()->MinTime(0.2)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
