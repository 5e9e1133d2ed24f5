// The player view's shake update against a plain loop of the same sums.
//
// BM_PlayerViewUpdateAgainstPlain: a player view holding 32 shakes (long
// durations, so none ends and each keeps fading) runs 64 frames of
// PlayerView::Update; against it, a plain loop over a std::array copy of the
// same shakes makes the same sums (end test, jitter draws when due, tail
// test, distance falloff, sin, amplitude decay) for the same 64 frames. Both
// sides start every iteration from the same shakes and generator seed; their
// summed offsets must agree. Target: within 1.3x. Repeats 5 times and
// reports the median of the per-iteration ratios.
//
// Run: ./kyv_cameras_bench --benchmark_filter=PlayerView
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "BenchStats.h"
#include "cameras/PlayerView.h"
#include "core/Rand.h"
#include "core/Timer.h"

namespace {

using namespace kyv;

constexpr int kFrames = 64;
constexpr float kFrameTime = 1.0f / 60.0f;
constexpr float kStartTime = 10.0f;

struct PlainShakeSum {
    Vec3 offset;
    float roll = 0.0f;
};

float PlainRandSigned() {
    return float(Rand()) * 2.0f / float(kRandMax) - 1.0f;
}

PlainShakeSum PlainFrame(std::array<PlayerView::Shake, PlayerView::kMaxShakes>& shakes, const Vec3& p, float now,
                         float dt) {
    PlainShakeSum sum;
    for (PlayerView::Shake& s : shakes) {
        if (now > s.endTime) continue; // never taken here: every shake outlives the frames
        if (now >= s.nextJitterTime) {
            s.nextJitterTime = now + 1.0f / s.frequency;
            s.jitter.x = s.amplitude * PlainRandSigned();
            s.jitter.y = s.amplitude * PlainRandSigned();
            s.jitter.z = s.amplitude * PlainRandSigned();
            s.jitterRoll = s.amplitude * PlainRandSigned() * 0.25f;
        }
        const float f = (s.endTime - now) / s.duration;
        if (f <= 0.05f) continue;
        const float w = s.frequency / f;
        const float d = (p - s.origin).Length();
        const float k = (d < s.radius ? 1.0f - d / s.radius : 0.0f) * std::sin(now * w) * f * f;
        sum.offset += s.jitter * k;
        sum.roll += s.jitterRoll * k;
        s.amplitude -= dt / (s.frequency * s.duration) * s.amplitude;
    }
    return sum;
}

void BM_PlayerViewUpdateAgainstPlain(benchmark::State& state) {
    GetGameTimer().SetGameTime(kStartTime);
    SRand(3);
    PlayerView start(0);
    for (int32_t i = 0; i < PlayerView::kMaxShakes; ++i) {
        const Vec3 origin{40.0f * RandUnit(), 5.0f * RandUnit(), 40.0f * RandUnit()};
        start.AddShake(origin, 30.0f + 30.0f * RandUnit(), 0.5f + RandUnit(), 10.0f + 40.0f * RandUnit(), 1000.0f, -1);
    }
    std::array<PlayerView::Shake, PlayerView::kMaxShakes> initial;
    std::memcpy(initial.data(), start.m_shakes, sizeof start.m_shakes);

    PlayerView view(0);
    std::array<PlayerView::Shake, PlayerView::kMaxShakes> plain;
    const Vec3 eye{20.0f, 2.0f, 20.0f};
    const Matrix4 transform = Matrix4::Identity();
    PlainShakeSum plainSum;
    uint32_t seed = 1;

    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    for (auto _ : state) {
        view.m_shakeCount = PlayerView::kMaxShakes;
        std::memcpy(view.m_shakes, initial.data(), sizeof view.m_shakes);
        plain = initial;
        ++seed;

        SRand(seed);
        const Clock::time_point a = Clock::now();
        for (int frame = 0; frame < kFrames; ++frame) {
            GetGameTimer().SetGameTime(kStartTime + float(frame) * kFrameTime);
            view.Update(eye, kFrameTime, transform);
        }
        const Clock::time_point b = Clock::now();
        SRand(seed);
        for (int frame = 0; frame < kFrames; ++frame)
            plainSum = PlainFrame(plain, eye, kStartTime + float(frame) * kFrameTime, kFrameTime);
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);
        benchmark::DoNotOptimize(plainSum);
        benchmark::DoNotOptimize(view.m_totalShakeOffset);
        benchmark::ClobberMemory();

        if (view.m_shakeCount != PlayerView::kMaxShakes ||
            (view.m_totalShakeOffset - plainSum.offset).Length() > 1e-4f ||
            std::fabs(view.m_totalShakeRoll - plainSum.roll) > 1e-4f) {
            state.SkipWithError("the player view and the plain loop disagree");
            return;
        }
    }
    times.Report(state, "update");
}

} // namespace

BENCHMARK(BM_PlayerViewUpdateAgainstPlain)->Unit(benchmark::kMicrosecond)->Repetitions(5);
