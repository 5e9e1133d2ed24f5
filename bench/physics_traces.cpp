// Traces and sweeps against the library's own queries on one world: four
// terrain sectors of 32 x 32 cells (a 2 x 2 landscape, no owner) and 512
// boxes, each owned by its own stand-in entity, resting on them after a few
// seconds of simulation. The same 10,000 segments, drawn from a seeded
// kyv::Rand, feed every query; every body is selected. Before any timing,
// the results of each pair are compared segment by segment and a
// disagreement fails the benchmark.
//
// Targets (per query, counter "ratio" = engine time / library time):
//   TraceLine  vs btCollisionWorld::rayTest with AllHitsRayResultCallback: <= 1.3
//   SweepSphere (radius 0.5) vs convexSweepTest of a btSphereShape with a
//   callback keeping every hit: <= 1.3
// Reported only: TraceVisible vs rayTest with ClosestRayResultCallback, and
// TraceAll on its own. Building the world is not timed.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/Rand.h"
#include "physics/PhysicsDynamicsWorld.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsSweeps.h"
#include "physics/PhysicsTraces.h"
#include "physics/PhysicsWorld.h"

namespace {

using namespace kyv;

// Each pass runs this many queries, and SetPerQuery divides by it, so the per-query figures stay
// right when it changes.
constexpr int kSegmentCount = 10000;
constexpr int kBoxCount = 512;
constexpr int kSectorCells = 32;
constexpr int kSectorsPerSide = 2;
constexpr float kCellSize = 4.0f;
constexpr float kSectorSize = kSectorCells * kCellSize;
constexpr float kHalfLevel = kSectorsPerSide * kSectorSize * 0.5f;
// Must stay above the 2.5 m amplitude in TerrainHeight, since CreateTerrain is given it as the
// height limit.
constexpr float kHeightLimit = 3.0f;
constexpr float kTwoPi = 6.2831853f;
constexpr float kSweepRadius = 0.5f;
constexpr uint32_t kAllKinds = 3u;
constexpr uint32_t kAllGroups = 0xFFFFFFFFu;
constexpr uint32_t kSeed = 2025u;

float TerrainHeight(float x, float z) {
    // Opposite edges of the level have equal heights: the 64 m period in x fits 256 m four times,
    // and although 48 m does not divide it, the cosine is even, so z = -128 and z = 128 give the
    // same value.
    return 2.5f * std::sin(kTwoPi * x / 64.0f) * std::cos(kTwoPi * z / 48.0f);
}

// [lo, hi] from one kyv::Rand draw.
float RandRange(float lo, float hi) {
    // Each call advances the generator shared by the boxes and the segments, so adding, removing
    // or reordering a call changes everything drawn after it.
    return lo + (hi - lo) * RandUnit();
}

struct Segment {
    Vec3 from;
    Vec3 to;
};

btVector3 ToBt(const Vec3& v) {
    return btVector3(v.x, v.y, v.z);
}

// Owns the memory that the physics world points into, so it has to live as long as that world.
// Moving the scene keeps those pointers valid, because a moved vector hands over its heap buffer;
// a copy would have buffers the world knows nothing about.
struct TraceScene {
    std::vector<std::vector<float>> heights; // one grid per sector; the shapes point into them
    std::vector<Segment> segments;
    std::vector<char> owners = std::vector<char>(kBoxCount); // addresses only
    bool built = false;
};

// The scene is a function-local static: the first benchmark to call this pays for the build, and
// later calls and repetitions get the same world back. An early return leaves built false, and the
// build is not tried again; ReadyOrSkip turns that into a skipped benchmark.
TraceScene& BuildWorldOnce() {
    static TraceScene scene = [] {
        TraceScene s;
        PhysicsWorld::Init();
        if (!PhysicsWorld::CreateWorld(Vec3{-kHalfLevel, -64.0f, -kHalfLevel},
                                       Vec3{kHalfLevel, 256.0f, kHalfLevel}, 0.0f))
            return s;
        for (uint32_t& mask : PhysicsWorld::m_groupMasks) mask = 0xFFFFFFFFu;
        for (int sz = 0; sz < kSectorsPerSide; ++sz) {
            for (int sx = 0; sx < kSectorsPerSide; ++sx) {
                // Sector centres fall at -64 and 64: for sx = 0, -128 + 0.5 * 128 = -64.
                const float cx = -kHalfLevel + (float(sx) + 0.5f) * kSectorSize;
                const float cz = -kHalfLevel + (float(sz) + 0.5f) * kSectorSize;
                // A grid has 33 x 33 samples for 32 x 32 cells. The reference is good only until
                // the next emplace_back, which may move the outer vector's elements; the sample
                // buffer that grid.data() returns stays where it is. Neighbouring sectors sample
                // the same points on their common border (x = 32 of the first and x = 0 of the
                // second are both at world x = 0), so no gap opens between them.
                std::vector<float>& grid =
                    s.heights.emplace_back(size_t(kSectorCells + 1) * (kSectorCells + 1));
                for (int z = 0; z <= kSectorCells; ++z)
                    for (int x = 0; x <= kSectorCells; ++x)
                        grid[size_t(z) * (kSectorCells + 1) + size_t(x)] =
                            TerrainHeight(cx + (float(x) - kSectorCells * 0.5f) * kCellSize,
                                          cz + (float(z) - kSectorCells * 0.5f) * kCellSize);
                PhysicsObject* sector =
                    PhysicsWorld::CreateTerrain(kSectorCells, kSectorCells, kCellSize, kCellSize, grid.data(),
                                                kHeightLimit, Matrix4::FromTranslation(Vec3{cx, 0.0f, cz}));
                if (!sector) return s;
                sector->m_ownerFlags |= kPhysicsOwnerTerrain;
            }
        }
        // Seeding here, before the boxes, makes the whole scene repeatable. The segments continue
        // the same sequence, so changing kBoxCount also changes the segments.
        SRand(kSeed);
        // Box centres and segment starts keep 8 m from the level's edge, within -120..120. Segment
        // ends are not limited this way: a shallow one can run up to 120 m sideways.
        const float inner = kHalfLevel - 8.0f;
        for (int i = 0; i < kBoxCount; ++i) {
            const Vec3 half{RandRange(0.4f, 1.5f), RandRange(0.4f, 1.5f), RandRange(0.4f, 1.5f)};
            const float x = RandRange(-inner, inner);
            const float z = RandRange(-inner, inner);
            PhysicsMassParams params;
            params.m_mass = 10.0f;
            params.m_damping = 0.1f;
            params.m_rotDamping = 0.1f;
            // The box's centre starts half.y + 3 above the ground, which leaves its underside 3 m
            // over the terrain at that point. With half.y = 1 the centre is 4 m up.
            const Matrix4 at = Matrix4::FromTranslation(Vec3{x, TerrainHeight(x, z) + half.y + 3.0f, z});
            PhysicsObject* box = PhysicsWorld::CreateDynamicBox(Matrix4::Identity(), at, half, 0, params);
            if (!box) return s;
            box->m_owner = &s.owners[size_t(i)]; // one stand-in entity per box
        }
        // Four seconds: the boxes fall and come to rest on the slopes.
        for (int frame = 0; frame < 240; ++frame) PhysicsWorld::Step(1.0f / 60.0f);

        s.segments.reserve(kSegmentCount);
        for (int i = 0; i < kSegmentCount; ++i) {
            const Vec3 from{RandRange(-inner, inner), RandRange(2.0f, 20.0f), RandRange(-inner, inner)};
            // Even indices are steep and odd ones shallow, 5,000 of each. Hits and misses are both
            // wanted in the mix: a steep segment from 20 m that drops only 5 m ends at 15 m, far
            // above the terrain's 2.5 m crests.
            if (i % 2 == 0) {
                // Steep: down a few metres, a little sideways.
                s.segments.push_back(
                    {from, from + Vec3{RandRange(-2, 2), -RandRange(5.0f, 30.0f), RandRange(-2, 2)}});
            } else {
                // Shallow and long: across boxes and slopes.
                const float angle = RandRange(0.0f, kTwoPi);
                const float length = RandRange(20.0f, 120.0f);
                s.segments.push_back({from, from + Vec3{std::cos(angle) * length, -RandRange(0.0f, 10.0f),
                                                        std::sin(angle) * length}});
            }
        }
        // The library's step moves the bodies after its collision pass, which leaves the
        // broadphase boxes one step behind. Running detection once more brings them up to the
        // final transforms before ray and sweep queries rely on them. Nothing here steps the world
        // afterwards, so each query sees the same state.
        PhysicsWorld::m_world->performDiscreteCollisionDetection();
        s.built = true;
        return s;
    }();
    return scene;
}

// The library's sweep callback keeping every hit.
struct KeepAllConvexCallback : public btCollisionWorld::ConvexResultCallback {
    // The return value becomes the sweep's new cut-off. m_closestHitFraction is left at its
    // initial 1, so nothing is culled and farther hits still arrive; returning the hit's own
    // fraction would drop them. It also means the base class's hasHit() stays false, so callers
    // must look at the size of m_fractions.
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override {
        (void)normalInWorldSpace;
        m_fractions.push_back(result.m_hitFraction);
        m_objects.push_back(result.m_hitCollisionObject);
        return m_closestHitFraction;
    }
    btAlignedObjectArray<btScalar> m_fractions;
    btAlignedObjectArray<const btCollisionObject*> m_objects;
};

// ---- one pass of each query over every segment; seconds, hits counted ----

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point begin) {
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

// Counts segments that hit something, not hits: a line through three boxes adds 1. The count
// restarts with each pass, so it does not grow with the number of iterations.
double TraceLinePass(const TraceScene& s, int& hits) {
    hits = 0;
    const auto begin = Clock::now();
    for (const Segment& seg : s.segments) {
        TraceResult result;
        TraceLine(nullptr, seg.from, seg.to, result, kAllKinds, kAllGroups);
        hits += result.m_hits != 0;
        // Keeps the compiler from discarding work whose result is otherwise barely used.
        benchmark::DoNotOptimize(result);
    }
    return Seconds(begin);
}

double LibraryAllHitsPass(const TraceScene& s, int& hits) {
    hits = 0;
    btCollisionWorld* world = PhysicsWorld::m_world;
    const auto begin = Clock::now();
    for (const Segment& seg : s.segments) {
        // The conversion and the fresh callback below are part of the timed work, including the
        // growth of the callback's hit arrays.
        const btVector3 from = ToBt(seg.from), to = ToBt(seg.to);
        btCollisionWorld::AllHitsRayResultCallback callback(from, to);
        world->rayTest(from, to, callback);
        hits += callback.hasHit();
        benchmark::DoNotOptimize(callback.m_hitFractions.size());
    }
    return Seconds(begin);
}

double SweepPass(const TraceScene& s, int& hits) {
    hits = 0;
    const auto begin = Clock::now();
    for (const Segment& seg : s.segments) {
        SweepResult result;
        // SweepSphere takes a displacement, not an end point, and here the groups come before the
        // kinds, the reverse of the TraceLine call. Both constants are uint32_t, so swapping them
        // would compile unnoticed.
        SweepSphere(nullptr, seg.from, kSweepRadius, seg.to - seg.from, result, kAllGroups, kAllKinds);
        hits += result.m_hits != 0;
        benchmark::DoNotOptimize(result);
    }
    return Seconds(begin);
}

double LibrarySweepPass(const TraceScene& s, int& hits) {
    hits = 0;
    btCollisionWorld* world = PhysicsWorld::m_world;
    // One shape serves the whole pass and is made before the clock starts.
    btSphereShape sphere(kSweepRadius);
    const auto begin = Clock::now();
    for (const Segment& seg : s.segments) {
        const btTransform from(btQuaternion::getIdentity(), ToBt(seg.from));
        const btTransform to(btQuaternion::getIdentity(), ToBt(seg.to));
        KeepAllConvexCallback callback;
        world->convexSweepTest(&sphere, from, to, callback, btScalar(0));
        // Tests the recorded fractions because this callback's hasHit() would report a miss every
        // time.
        hits += callback.m_fractions.size() != 0;
        benchmark::DoNotOptimize(callback.m_fractions.size());
    }
    return Seconds(begin);
}

double TraceVisiblePass(const TraceScene& s, int& hits) {
    hits = 0;
    const auto begin = Clock::now();
    for (const Segment& seg : s.segments) {
        TraceResult result;
        // TraceVisible returns true for a clear line, so the result is negated to count blocked
        // segments, which is what hasHit() counts in LibraryClosestPass.
        hits += !TraceVisible(seg.from, seg.to, result, kAllGroups);
        benchmark::DoNotOptimize(result);
    }
    return Seconds(begin);
}

double LibraryClosestPass(const TraceScene& s, int& hits) {
    hits = 0;
    btCollisionWorld* world = PhysicsWorld::m_world;
    const auto begin = Clock::now();
    for (const Segment& seg : s.segments) {
        const btVector3 from = ToBt(seg.from), to = ToBt(seg.to);
        // Unlike the all-hits callback, this one lowers its closest fraction as hits arrive, so
        // the library can skip whatever lies farther along the ray.
        btCollisionWorld::ClosestRayResultCallback callback(from, to);
        world->rayTest(from, to, callback);
        hits += callback.hasHit();
        benchmark::DoNotOptimize(callback.m_hitPointWorld);
    }
    return Seconds(begin);
}

double TraceAllPass(const TraceScene& s, int& hits) {
    hits = 0;
    const auto begin = Clock::now();
    for (const Segment& seg : s.segments) {
        TraceLineAllFilter list;
        TraceAll(nullptr, seg.from, seg.to, list);
        // Adds up list entries, so a segment with three entries adds 3. The total cannot be
        // compared with the per-segment counts of the other passes.
        hits += int(list.m_count);
        benchmark::DoNotOptimize(list.m_count);
    }
    return Seconds(begin);
}

// ---- the comparisons made before timing ----

const PhysicsObject* ObjectOf(const btCollisionObject* body) {
    // Relies on the body's user pointer holding its PhysicsObject. A null body, as a callback has
    // after a miss, gives null.
    return body ? static_cast<const PhysicsObject*>(body->getUserPointer()) : nullptr;
}

// The closest hit and the hit count of each query agree on every segment
// (distances within a millimetre; equal-distance ties may name either body).
bool ResultsAgree(const TraceScene& s, const char*& what) {
    btCollisionWorld* world = PhysicsWorld::m_world;
    btSphereShape sphere(kSweepRadius);
    // Stops at the first segment that fails; what is written only on the way to returning false.
    for (const Segment& seg : s.segments) {
        const btVector3 from = ToBt(seg.from), to = ToBt(seg.to);
        const float length = (seg.to - seg.from).Length();

        btCollisionWorld::AllHitsRayResultCallback all(from, to);
        world->rayTest(from, to, all);
        TraceResult line;
        TraceLine(nullptr, seg.from, seg.to, line, kAllKinds, kAllGroups);
        // The value for a miss is length + 1, and the distance check below runs on misses too.
        // TraceLine must therefore report 31 for a 30 m segment that hits nothing, while a hit at
        // fraction 0.4 must give 12.
        float best = length + 1.0f;
        for (int i = 0; i < all.m_hitFractions.size(); ++i)
            best = std::min(best, all.m_hitFractions[i] * length);
        if ((line.m_hits != 0) != all.hasHit() || std::fabs(line.m_distance - best) > 1e-3f) {
            what = "TraceLine and rayTest (all hits) disagree";
            return false;
        }

        btCollisionWorld::ClosestRayResultCallback closest(from, to);
        world->rayTest(from, to, closest);
        TraceResult visible;
        const bool clear = TraceVisible(seg.from, seg.to, visible, kAllGroups);
        // clear and hasHit() are opposites, so equal values mean the queries disagree. The body
        // and distance are compared only when both found something, and here the body has to match
        // as well.
        if (clear == closest.hasHit() ||
            (!clear && (visible.m_object != ObjectOf(closest.m_collisionObject) ||
                        std::fabs(visible.m_distance - closest.m_closestHitFraction * length) > 1e-3f))) {
            what = "TraceVisible and rayTest (closest) disagree";
            return false;
        }

        TraceLineAllFilter list;
        TraceAll(nullptr, seg.from, seg.to, list);
        // Entry 0 is taken as the nearest, so the list must come back sorted by distance. Only
        // empty against non-empty is compared, not the number of entries.
        if ((list.m_count != 0) != all.hasHit() ||
            (list.m_count && std::fabs(list.m_entries[0].m_distance - best) > 1e-3f)) {
            what = "TraceAll and rayTest (all hits) disagree";
            return false;
        }

        KeepAllConvexCallback sweeps;
        world->convexSweepTest(&sphere, btTransform(btQuaternion::getIdentity(), from),
                               btTransform(btQuaternion::getIdentity(), to), sweeps, btScalar(0));
        SweepResult sweep;
        SweepSphere(nullptr, seg.from, kSweepRadius, seg.to - seg.from, sweep, kAllGroups, kAllKinds);
        btScalar first = 1;
        for (int i = 0; i < sweeps.m_fractions.size(); ++i) first = std::min(first, sweeps.m_fractions[i]);
        // m_hits has to equal the library's number of reported hits, not merely be non-zero. A
        // miss must leave m_fraction at 1, the starting value of first. The tolerance is on the
        // fraction: over 120 m, 1e-6 is about 0.12 mm.
        if (sweep.m_hits != sweeps.m_fractions.size() || std::fabs(sweep.m_fraction - first) > 1e-6f) {
            what = "SweepSphere and convexSweepTest disagree";
            return false;
        }
    }
    return true;
}

// Gate for each benchmark, called before its timing loop. When it returns false the state already
// carries the error, and the caller must return without iterating.
bool ReadyOrSkip(benchmark::State& state, const TraceScene& s) {
    if (!s.built) {
        state.SkipWithError("the world could not be built");
        return false;
    }
    // Both are static so that the slow comparison runs once and later calls can still report its
    // message. The message must be declared first, because initialising s_agree writes to it.
    static const char* s_disagreement = nullptr;
    static const bool s_agree = ResultsAgree(s, s_disagreement);
    if (!s_agree) {
        state.SkipWithError(s_disagreement);
        return false;
    }
    return true;
}

// Converts total seconds to nanoseconds per query: 0.05 s over 10 iterations is 100,000 queries,
// or 500 ns each. Zero iterations give 0 instead of a division by zero.
void SetPerQuery(benchmark::State& state, const char* name, double seconds) {
    const double queries = double(state.iterations()) * kSegmentCount;
    state.counters[name] = queries > 0.0 ? seconds * 1e9 / queries : 0.0;
}

using Pass = double (*)(const TraceScene&, int&);

// Both passes in every iteration, alternating which goes first; "ratio" is
// the engine's total time over the library's.
void RunRatio(benchmark::State& state, Pass engine, Pass library) {
    // The scene is built and checked before the timing loop, so neither shows up in the
    // measurements.
    const TraceScene& s = BuildWorldOnce();
    if (!ReadyOrSkip(state, s)) return;
    double engineTotal = 0.0, libraryTotal = 0.0;
    int engineHits = 0, libraryHits = 0;
    bool engineFirst = true;
    for (auto _ : state) {
        double seconds = 0.0;
        // Swapping the order each iteration stops one side from always finding the caches warmed
        // by the other.
        if (engineFirst) seconds = engine(s, engineHits);
        libraryTotal += library(s, libraryHits);
        if (!engineFirst) seconds = engine(s, engineHits);
        engineTotal += seconds;
        engineFirst = !engineFirst;
        state.SetIterationTime(seconds); // the Time column is the engine's
    }
    // Each pass resets its count, so these are the totals of the last pass on each side. The check
    // needs both passes to count the same thing, one per segment with a hit; a mismatch ends the
    // run with an error and no counters.
    if (engineHits != libraryHits) {
        state.SkipWithError("the two queries disagree on the hit count");
        return;
    }
    state.counters["hits"] = engineHits;
    state.counters["ratio"] = libraryTotal > 0.0 ? engineTotal / libraryTotal : 0.0;
    SetPerQuery(state, "engine_ns", engineTotal);
    SetPerQuery(state, "library_ns", libraryTotal);
}

void BM_TraceLineVsAllHitsRayTest(benchmark::State& state) {
    RunRatio(state, TraceLinePass, LibraryAllHitsPass);
}
// With manual time, the 2 s minimum is filled by the engine's passes alone. The library's passes
// come on top, so a repetition takes roughly twice that when the ratio is near 1.
BENCHMARK(BM_TraceLineVsAllHitsRayTest)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SweepSphereVsConvexSweepTest(benchmark::State& state) {
    RunRatio(state, SweepPass, LibrarySweepPass);
}
BENCHMARK(BM_SweepSphereVsConvexSweepTest)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TraceVisibleVsClosestRayTest(benchmark::State& state) {
    // The engine pass counts blocked segments, which makes its total comparable with the
    // closest-hit count.
    RunRatio(state, TraceVisiblePass, LibraryClosestPass);
}
BENCHMARK(BM_TraceVisibleVsClosestRayTest)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);

// Has no library counterpart, so it times TraceAllPass alone and reports no ratio. It still goes
// through ReadyOrSkip, so a disagreement in another query skips it too.
void BM_TraceAll(benchmark::State& state) {
    const TraceScene& s = BuildWorldOnce();
    if (!ReadyOrSkip(state, s)) return;
    double total = 0.0;
    int entries = 0;
    for (auto _ : state) {
        const double seconds = TraceAllPass(s, entries);
        total += seconds;
        state.SetIterationTime(seconds);
    }
    // The entry total of the last pass over the segments, not a sum over iterations.
    state.counters["entries"] = entries;
    SetPerQuery(state, "ns_per_trace", total);
}
BENCHMARK(BM_TraceAll)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
