// The animated camera's playback against a plain search and lerp.
//
// BM_AnimatedUpdateAgainstPlain: 64 animated cameras, each with 2,000 keys in
// each of its four tracks (eye, look-at, up, field of view), are posed at a
// random time of their path with AnimatedCamera::Update; against it, a plain
// loop over copies of the same key arrays finds each track's key with
// std::lower_bound, interpolates, and normalises the up vector as the camera
// does. The times are drawn once per iteration and used by both sides; the
// results must agree. Target: within 1.3x. Repeats 5 times and reports the
// median of the per-iteration ratios.
//
// Run: ./kyv_cameras_bench --benchmark_filter=Animated
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchStats.h"
#include "cameras/AnimatedCamera.h"
#include "core/Rand.h"

namespace {

using namespace kyv;

constexpr int kCameras = 64;
constexpr int kKeys = 2000;

struct PlainPose {
    Vec3 position, target, up;
    float fov;
};

// Key times rising unevenly from 0 to 1.
std::vector<float> KeyTimes() {
    std::vector<float> times(kKeys);
    float t = 0.0f;
    for (int i = 0; i < kKeys; ++i) times[i] = t += 0.5f + RandUnit();
    for (float& time : times) time = (time - times.front()) / (times.back() - times.front());
    return times;
}

template <typename Key>
size_t Find(const std::vector<Key>& keys, float u) {
    const auto it = std::lower_bound(keys.begin() + 1, keys.end(), u,
                                     [](const Key& key, float value) { return key.time < value; });
    return size_t(it - keys.begin());
}

Vec3 Lerp(const std::vector<CameraPositionKey>& keys, float u, const Vec3& start) {
    const size_t i = Find(keys, u);
    if (i == keys.size()) return start;
    const CameraPositionKey& a = keys[i - 1];
    const CameraPositionKey& b = keys[i];
    const float f = (u - a.time) / (b.time - a.time);
    return Vec3{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
}

void BM_AnimatedUpdateAgainstPlain(benchmark::State& state) {
    SRand(7);
    std::vector<std::unique_ptr<AnimatedCamera>> cameras;
    for (int c = 0; c < kCameras; ++c) {
        auto camera = std::make_unique<AnimatedCamera>();
        camera->m_length = 20.0f;
        camera->m_playing = 1;
        const std::vector<float> times = KeyTimes();
        for (int i = 0; i < kKeys; ++i) {
            const float t = times[i];
            camera->m_positionKeys.push_back({t, 100 * RandUnit(), 10 * RandUnit(), 100 * RandUnit()});
            camera->m_targetKeys.push_back({t, 100 * RandUnit(), 5 * RandUnit(), 100 * RandUnit()});
            camera->m_upKeys.push_back({t, 0.1f * RandUnit(), 1.0f, 0.1f * RandUnit()});
            camera->m_fovKeys.push_back({t, 0.5f + RandUnit()});
        }
        cameras.push_back(std::move(camera));
    }
    // The plain side's own copies of the arrays.
    std::vector<AnimatedCamera> plain;
    for (const auto& camera : cameras) plain.push_back(*camera);
    std::vector<PlainPose> poses(kCameras);
    std::vector<float> draws(kCameras);

    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    for (auto _ : state) {
        for (float& t : draws) t = 20.0f * RandUnit();
        const Clock::time_point a = Clock::now();
        for (int c = 0; c < kCameras; ++c) {
            cameras[c]->m_time = draws[c];
            cameras[c]->Update();
        }
        const Clock::time_point b = Clock::now();
        for (int c = 0; c < kCameras; ++c) {
            const AnimatedCamera& p = plain[c];
            const float u = draws[c] / p.m_length;
            PlainPose& pose = poses[c];
            pose.position = Lerp(p.m_positionKeys, u, p.m_startPosition);
            pose.target = Lerp(p.m_targetKeys, u, p.m_startTarget);
            const Vec3 up = Lerp(p.m_upKeys, u, p.m_startUp);
            const float scale = 1.0f / std::sqrt(up.x * up.x + up.y * up.y + up.z * up.z + Camera::kNormEpsilon);
            pose.up = up * scale;
            const size_t i = Find(p.m_fovKeys, u);
            if (i == p.m_fovKeys.size()) {
                pose.fov = p.m_startFov;
            } else {
                const CameraFovKey& k0 = p.m_fovKeys[i - 1];
                const CameraFovKey& k1 = p.m_fovKeys[i];
                pose.fov = k0.fov + (k1.fov - k0.fov) * (u - k0.time) / (k1.time - k0.time);
            }
        }
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);
        benchmark::DoNotOptimize(poses.data());
        benchmark::ClobberMemory();
    }
    for (int c = 0; c < kCameras; ++c) {
        const float dx = cameras[c]->m_position.x - poses[c].position.x;
        const float df = cameras[c]->m_fov - poses[c].fov;
        if (std::fabs(dx) > 1e-3f || std::fabs(df) > 1e-5f) {
            state.SkipWithError("the camera and the plain loop disagree");
            return;
        }
    }
    times.Report(state, "update");
}

} // namespace

BENCHMARK(BM_AnimatedUpdateAgainstPlain)->Unit(benchmark::kMicrosecond)->Repetitions(5);
