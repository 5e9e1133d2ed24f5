// The camera manager's line trace with its sphere bisection against the
// same physics calls made directly.
//
// BM_TraceCameraAgainstDirect: a world of 64 static boxes in a row along Z,
// each beside the line a camera traces, so that the line passes the box but
// a sphere at the line's end touches it: GameCameras::TraceCamera must
// bisect. Against it, a plain loop makes the same TraceLine and the same
// PhysicsShared_TestSphere calls on the same points and keeps the same free
// point. Each iteration traces every box's line once per side; the end
// points must agree. Target: within 1.2x. Repeats 5 times and reports the
// median of the per-iteration ratios.
//
// Run: ./kyv_cameras_bench --benchmark_filter=TraceCamera
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchStats.h"
#include "cameras/GameCameras.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsOverlap.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsTraces.h"
#include "physics/PhysicsWorld.h"

namespace {

using namespace kyv;

constexpr int kTraceBoxes = 64;
constexpr float kTraceRadius = 0.2f;
constexpr float kTraceLength = 40.0f;
constexpr float kTraceSpacing = 60.0f;
constexpr uint32_t kTraceKinds = 1u; // static bodies
constexpr uint32_t kTraceMask = 2u;  // group 1

// The same calls as the camera's trace, made directly.
Vec3 DirectTrace(const Vec3& from, const Vec3& eye) {
    Vec3 to = eye;
    const Vec3 dir = (to - from).GetNormalized();
    TraceResult hit;
    TraceLineIgnoreEntity(nullptr, from, to + dir * kTraceRadius, hit, kTraceKinds, kTraceMask);
    if (hit.m_hits != 0) {
        if (kTraceRadius >= hit.m_distance) return from;
        to = hit.m_point - dir * kTraceRadius;
    }
    if (!PhysicsShared_TestSphere(to, kTraceRadius, kTraceKinds, kTraceMask, true)) return to;
    Vec3 lo = from, hi = to;
    for (int tests = 1; tests < 10; ++tests) {
        const Vec3 mid = (lo + hi) * 0.5f;
        if (PhysicsShared_TestSphere(mid, kTraceRadius, kTraceKinds, kTraceMask, true))
            hi = mid;
        else
            lo = mid;
        if (((lo + hi) * 0.5f - mid).Length() < 0.1f * kTraceRadius) break;
    }
    return lo;
}

void BM_TraceCameraAgainstDirect(benchmark::State& state) {
    static const bool physicsStarted = PhysicsWorld::Init();
    (void)physicsStarted;
    const float half = kTraceSpacing * kTraceBoxes;
    bool failed = !PhysicsWorld::CreateWorld(Vec3{-half, -64.0f, -half}, Vec3{half, 64.0f, half}, 0.0f);
    std::vector<PhysicsObject*> boxes;
    std::vector<Vec3> starts, ends;
    if (!failed) {
        PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
        for (int i = 0; i < kTraceBoxes && !failed; ++i) {
            const Vec3 start{0.0f, 0.0f, -half + kTraceSpacing * float(i)};
            const Vec3 end = start + Vec3{0.0f, 0.0f, kTraceLength};
            // Beside the end, 0.1 from the line: the line misses it, the
            // sphere at the end does not.
            PhysicsObject* box = PhysicsWorld::CreateStaticBox(
                nullptr, Vec3{1.0f, 1.0f, 1.0f}, Matrix4::FromTranslation(end + Vec3{1.1f, 0.0f, 0.0f}), 1);
            failed = box == nullptr;
            boxes.push_back(box);
            starts.push_back(start);
            ends.push_back(end);
        }
    }
    std::vector<Vec3> traced(ends.size()), direct(ends.size());
    if (!failed) {
        for (size_t i = 0; i < ends.size() && !failed; ++i) {
            traced[i] = ends[i];
            GameCameras::TraceCamera(starts[i], traced[i], kTraceRadius, true, nullptr);
            direct[i] = DirectTrace(starts[i], ends[i]);
            // Forced into the bisection, and both sides agree.
            failed = !PhysicsShared_TestSphere(ends[i], kTraceRadius, kTraceKinds, kTraceMask, true) ||
                     (traced[i] - direct[i]).Length() > 1e-5f || traced[i] == ends[i];
        }
    }

    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    for (auto _ : state) {
        if (failed) break;
        const Clock::time_point a = Clock::now();
        for (size_t i = 0; i < ends.size(); ++i) {
            traced[i] = ends[i];
            GameCameras::TraceCamera(starts[i], traced[i], kTraceRadius, true, nullptr);
        }
        const Clock::time_point b = Clock::now();
        for (size_t i = 0; i < ends.size(); ++i) direct[i] = DirectTrace(starts[i], ends[i]);
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);
        benchmark::DoNotOptimize(traced.data());
        benchmark::DoNotOptimize(direct.data());
        benchmark::ClobberMemory();
    }
    for (PhysicsObject* box : boxes)
        if (box != nullptr) PhysicsWorld::DeleteObject(box);
    PhysicsWorld::Reset();
    if (failed) {
        state.SkipWithError("the world could not be made, or the trace did not bisect as the direct calls");
        return;
    }
    times.Report(state, "trace");
}

} // namespace

BENCHMARK(BM_TraceCameraAgainstDirect)->Unit(benchmark::kMicrosecond)->Repetitions(5);
