// kyv::PhysicsWorld::RayTestClosest against the library's own closest-hit
// ray test (btCollisionWorld::rayTest with ClosestRayResultCallback) on the
// same world and the same 10,000 rays: a height-field terrain of 64 x 64
// cells with 300 static boxes scattered over it. The rays are a fixed
// pseudo-random mix of steep ones (ground probes, wheel-like) and long
// shallow ones across the boxes. Building the world is not timed.
// Target: RayTestClosest within 1.15x of the library's time per ray
// (BM_RayRatio's counter "ratio"; "engine_ns" and "library_ns" per ray).
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "physics/PhysicsDynamicsWorld.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsQueries.h"
#include "physics/PhysicsWorld.h"

namespace {

using namespace kyv;

constexpr int kRayCount = 10000;
constexpr int kBoxCount = 300;
constexpr int kCells = 64;
constexpr float kCellSize = 4.0f;
constexpr float kHalfLevel = kCells * kCellSize * 0.5f;
constexpr float kHeightLimit = 3.0f;
constexpr float kTwoPi = 6.2831853f;
constexpr uint32_t kAllGroups = 0xFFFFFFFFu;

float TerrainHeight(float x, float z) {
    return 2.5f * std::sin(kTwoPi * x / 64.0f) * std::cos(kTwoPi * z / 48.0f);
}

// A small fixed generator so both tests see the same numbers every run.
class Lcg {
public:
    float Next() { // [0, 1)
        m_state = m_state * 1664525u + 1013904223u;
        return float(m_state >> 8) * (1.0f / 16777216.0f);
    }
    float Range(float lo, float hi) { return lo + (hi - lo) * Next(); }

private:
    uint32_t m_state = 12345u;
};

struct Ray {
    btVector3 from;
    btVector3 to;
};

struct RayScene {
    std::vector<float> heights;
    std::vector<Ray> rays;
};

RayScene& BuildWorldOnce() {
    static RayScene scene = [] {
        RayScene s;
        PhysicsWorld::Init();
        PhysicsWorld::CreateWorld(Vec3{-kHalfLevel, -64.0f, -kHalfLevel},
                                  Vec3{kHalfLevel, 256.0f, kHalfLevel}, 0.0f);
        s.heights.resize(size_t(kCells + 1) * size_t(kCells + 1));
        for (int z = 0; z <= kCells; ++z)
            for (int x = 0; x <= kCells; ++x)
                s.heights[size_t(z) * (kCells + 1) + size_t(x)] =
                    TerrainHeight(x * kCellSize - kHalfLevel, z * kCellSize - kHalfLevel);
        PhysicsWorld::CreateTerrain(kCells, kCells, kCellSize, kCellSize, s.heights.data(), kHeightLimit,
                                    Matrix4::Identity());
        Lcg random;
        const float inner = kHalfLevel - 8.0f;
        for (int i = 0; i < kBoxCount; ++i) {
            const Vec3 half{random.Range(0.5f, 3.0f), random.Range(0.5f, 4.0f), random.Range(0.5f, 3.0f)};
            const float x = random.Range(-inner, inner);
            const float z = random.Range(-inner, inner);
            const Matrix4 at = Matrix4::FromTranslation(Vec3{x, TerrainHeight(x, z) + half.y * 0.8f, z});
            PhysicsWorld::CreateStaticBox(nullptr, half, at, 0);
        }
        s.rays.reserve(kRayCount);
        for (int i = 0; i < kRayCount; ++i) {
            const btVector3 from(random.Range(-inner, inner), random.Range(2.0f, 20.0f),
                                 random.Range(-inner, inner));
            if (i % 2 == 0) {
                // Steep: down a few metres, a little sideways.
                const btVector3 to =
                    from + btVector3(random.Range(-2, 2), -random.Range(5.0f, 30.0f), random.Range(-2, 2));
                s.rays.push_back({from, to});
            } else {
                // Shallow and long: across boxes and slopes.
                const float angle = random.Range(0.0f, kTwoPi);
                const float length = random.Range(20.0f, 120.0f);
                const btVector3 to = from + btVector3(std::cos(angle) * length, -random.Range(0.0f, 10.0f),
                                                      std::sin(angle) * length);
                s.rays.push_back({from, to});
            }
        }
        // Let the broadphase settle its static proxies as a level would.
        PhysicsWorld::m_world->performDiscreteCollisionDetection();
        return s;
    }();
    return scene;
}

Vec3 ToVec3(const btVector3& v) {
    return Vec3{v.x(), v.y(), v.z()};
}

// One pass over every ray; returns the seconds and counts the hits.
double EnginePass(const RayScene& scene, int& hits) {
    hits = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (const Ray& ray : scene.rays) {
        PhysicsRayHit hit;
        if (PhysicsWorld::RayTestClosest(ToVec3(ray.from), ToVec3(ray.to), hit, 3, kAllGroups)) ++hits;
        benchmark::DoNotOptimize(hit);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

double LibraryPass(const RayScene& scene, int& hits) {
    hits = 0;
    btCollisionWorld* world = PhysicsWorld::m_world;
    const auto begin = std::chrono::steady_clock::now();
    for (const Ray& ray : scene.rays) {
        btCollisionWorld::ClosestRayResultCallback callback(ray.from, ray.to);
        world->rayTest(ray.from, ray.to, callback);
        if (callback.hasHit()) ++hits;
        benchmark::DoNotOptimize(callback.m_hitPointWorld);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void SetPerRay(benchmark::State& state, const char* name, double seconds) {
    const double rays = double(state.iterations()) * kRayCount;
    state.counters[name] = rays > 0.0 ? seconds * 1e9 / rays : 0.0;
}

void BM_EngineRayTestClosest(benchmark::State& state) {
    const RayScene& scene = BuildWorldOnce();
    double total = 0.0;
    int hits = 0;
    for (auto _ : state) {
        const double seconds = EnginePass(scene, hits);
        total += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["hits"] = hits;
    SetPerRay(state, "ns_per_ray", total);
}
BENCHMARK(BM_EngineRayTestClosest)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LibraryRayTest(benchmark::State& state) {
    const RayScene& scene = BuildWorldOnce();
    double total = 0.0;
    int hits = 0;
    for (auto _ : state) {
        const double seconds = LibraryPass(scene, hits);
        total += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["hits"] = hits;
    SetPerRay(state, "ns_per_ray", total);
}
BENCHMARK(BM_LibraryRayTest)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Both passes in every iteration, alternating which goes first; "ratio" is
// the engine's total time over the library's. The hit counts must agree.
void BM_RayRatio(benchmark::State& state) {
    const RayScene& scene = BuildWorldOnce();
    double engine = 0.0;
    double library = 0.0;
    int engineHits = 0;
    int libraryHits = 0;
    bool engineFirst = true;
    for (auto _ : state) {
        double seconds = 0.0;
        if (engineFirst) seconds = EnginePass(scene, engineHits);
        library += LibraryPass(scene, libraryHits);
        if (!engineFirst) seconds = EnginePass(scene, engineHits);
        engine += seconds;
        engineFirst = !engineFirst;
        state.SetIterationTime(seconds); // the Time column is the engine's
    }
    if (engineHits != libraryHits) state.SkipWithError("the two ray tests disagree on the hit count");
    state.counters["hits"] = engineHits;
    state.counters["ratio"] = library > 0.0 ? engine / library : 0.0;
    SetPerRay(state, "engine_ns", engine);
    SetPerRay(state, "library_ns", library);
}
BENCHMARK(BM_RayRatio)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
