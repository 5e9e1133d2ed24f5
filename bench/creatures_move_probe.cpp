// MoveProbe::SweepStep over the demo ground against the same ground rays
// issued directly.
//
// The ground is the demo level's landscape (the level generator's heights,
// 128 x 128 cells of 2 units) in terrain sectors of 32 x 32 cells, as the
// scene's physics entity builds them. 512 walks of the human hull, seeded
// (kyv::Rand), each from a point on the ground 3 to 12 units toward another
// (a quarter of them uphill to a point 1 to 3 units higher). Timed: one
// MoveProbe::SweepStep (mover-less probe, the default cvars: four ground rays
// a step, no forward test) for every walk. Against them: a plain loop over
// the same walks that issues the same TraceLine calls (the probe's steps of
// the hull radius, four rays down from the step's end at the same offsets,
// stopping at the second miss) with the bookkeeping written inline. Both
// passes check that they made the same number of traces. Counters: ratio
// (engine over bare; target 1.3 or less), engine_ns and bare_ns per walk,
// rays (traces per walk).
//
// Run: ./kyv_creatures_bench --benchmark_filter=MoveProbe
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "BenchStats.h"
#include "CreatureBenchSupport.h"
#include "core/Cvar.h"
#include "core/Rand.h"
#include "creatures/creatures/MoveProbe.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsTraces.h"
#include "physics/PhysicsWorld.h"
#include "scene/Landscape.h"
#include "tools/levelgen/LevelGenLandscape.h"
#include "world/ai/NavHulls.h"

namespace {

using namespace kyv;

constexpr int kProbeWalks = 512;
constexpr uint32_t kProbeSeed = 1032u;
constexpr float kProbeArea = 100.0f; // the walks start within +-this of the centre
constexpr uint32_t kProbeTraceKinds = 3u;

struct ProbeWalkPair {
    Vec3 from;
    Vec3 to;
};

class ProbeScene {
public:
    ProbeScene() {
        // The cvars' defaults (the ground rays on, the forward test off).
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        PhysicsWorld::Init();
        PhysicsWorld::CreateWorld(Vec3{-200, -200, -200}, Vec3{200, 200, 200}, 0.0f);
        PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
        AddDemoGround();
        skin = CvarFloatOr("char_skinWidth", 0.15f);
        SRand(kProbeSeed);
        for (int i = 0; i < kProbeWalks; ++i) {
            const Vec3 from =
                GroundAt(RandRange(-kProbeArea, kProbeArea), RandRange(-kProbeArea, kProbeArea));
            const float heading = RandRange(0.0f, 6.2831853f);
            const float length = RandRange(3.0f, 12.0f);
            Vec3 to = GroundAt(from.x + std::sin(heading) * length, from.z - std::cos(heading) * length);
            if (i % 4 == 0) to.y += RandRange(1.0f, 3.0f);
            walks.push_back({from, to});
        }
    }
    ~ProbeScene() {
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
    }
    ProbeScene(const ProbeScene&) = delete;
    ProbeScene& operator=(const ProbeScene&) = delete;

    static float RandRange(float low, float high) { return low + (high - low) * RandUnit(); }

    // The ground under (x, z), or height 0 where there is none.
    static Vec3 GroundAt(float x, float z) {
        TraceResult hit;
        TraceLine(nullptr, Vec3{x, 150.0f, z}, Vec3{x, -150.0f, z}, hit, kProbeTraceKinds, 0xFFFFFFFFu);
        return Vec3{x, hit.m_hits != 0 ? hit.m_point.y : 0.0f, z};
    }

    // The demo landscape's sectors as terrain bodies.
    void AddDemoGround() { bench::AddDemoGroundTerrain(terrainHeights); }

    std::vector<ProbeWalkPair> walks;
    std::vector<std::unique_ptr<float[]>> terrainHeights;
    float skin = 0.15f;
    int64_t engineRays = 0;
    int64_t bareRays = 0;
    int64_t checksum = 0; // keeps the results alive
};

double ProbeEnginePass(ProbeScene& scene) {
    game::MoveProbe probe;
    probe.InitForHull(0);
    const uint32_t before = GetTraceStats().m_traceLine;
    int64_t sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const ProbeWalkPair& walk : scene.walks) {
        ai::MoveResult result;
        probe.SweepStep(walk.from, result, walk.to);
        sum += result.kind + int64_t(result.distance * 16.0f);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    scene.engineRays = int64_t(GetTraceStats().m_traceLine - before);
    scene.checksum += sum;
    return seconds;
}

// The same rays in a plain loop: steps of the hull radius, four rays down
// from each step's end, the second miss ends the walk, then the height check.
double ProbeBarePass(ProbeScene& scene) {
    const ai::NavHull& hull = ai::kNavHulls[0];
    const float radius = hull.radius;
    const float stepHeight = hull.stepHeight;
    const float height = ai::Hull_GetHeight(0);
    const float lift = scene.skin; // the hull's box starts at its origin
    const float quarter = 0.5f * radius;
    const TraceFilterIgnoreEntity filter(nullptr);
    const uint32_t mask = uint32_t(game::BaseCharacter::kDefaultClipMask);
    const uint32_t before = GetTraceStats().m_traceLine;
    int64_t sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const ProbeWalkPair& walk : scene.walks) {
        const float dx = walk.to.x - walk.from.x;
        const float dz = walk.to.z - walk.from.z;
        const float length = std::sqrt(dx * dx + dz * dz);
        const float fx = dx / length;
        const float fz = dz / length;
        // side = up x forward
        const float sx = fz;
        const float sz = -fx;
        Vec3 at{walk.from.x, walk.from.y + lift, walk.from.z};
        float travelled = 0.0f;
        int32_t kind = 0;
        for (;;) {
            const float step = std::min(radius, length - travelled);
            if (step < 0.001f) break;
            const Vec3 end{at.x + fx * step, at.y + 0.002f, at.z + fz * step};
            const float bottom = at.y - 2.0f * stepHeight - lift;
            float ground = bottom;
            int32_t misses = 0;
            for (int32_t ray = 0; ray < 4 && misses < 2; ++ray) {
                const float a = (ray & 1) ? -quarter : quarter;
                const float b = (ray & 2) ? -quarter : quarter;
                const float x = end.x + (sx * a + fx * b);
                const float z = end.z + (sz * a + fz * b);
                TraceResult hit;
                TraceLine(&filter, Vec3{x, end.y + lift, z}, Vec3{x, bottom, z}, hit, kProbeTraceKinds, mask);
                if (hit.m_hits == 0) {
                    ++misses;
                } else if (hit.m_point.y > ground) {
                    ground = hit.m_point.y;
                }
            }
            if (misses >= 2) {
                kind = ai::kMoveNoGround;
                break;
            }
            travelled += step;
            at = Vec3{end.x, ground + lift, end.z};
        }
        if (std::fabs(at.y - walk.to.y) > height) kind = ai::kMoveBlockedByWorld;
        sum += kind + int64_t(travelled * 16.0f);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    scene.bareRays = int64_t(GetTraceStats().m_traceLine - before);
    scene.checksum -= sum;
    return seconds;
}

void BM_MoveProbeSweepStepAgainstItsRays(benchmark::State& state) {
    ProbeScene scene;
    if (scene.terrainHeights.empty()) {
        state.SkipWithError("the demo ground was not made");
        return;
    }
    bench::RunAlternatingPasses(
        state, double(kProbeWalks), [&] { return ProbeEnginePass(scene); },
        [&] { return ProbeBarePass(scene); });
    if (scene.engineRays != scene.bareRays || scene.checksum != 0) {
        state.SkipWithError("the probe and the plain loop did not walk alike");
        return;
    }
    state.counters["rays"] = double(scene.bareRays) / double(kProbeWalks);
}
BENCHMARK(BM_MoveProbeSweepStepAgainstItsRays)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
