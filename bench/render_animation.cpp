// Sequence sampling against a plain loop: Sequence::Sample of a two-animation
// blend (128 bones, one position-and-rotation track of 30 keys each) against
// the same arithmetic on keys already found (per bone: two key lerps and
// slerps, the blend's lerp and slerp, the composition onto the pose). Both
// reset the pose first and sample a time that moves through the animation.
// Target: Sequence::Sample within 2x of the plain loop.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "render/Animation.h"
#include "render/Sequence.h"

namespace {

using namespace kyv;

constexpr uint32_t kBones = 128;
constexpr uint32_t kKeys = 30;
constexpr float kLength = 1.0f;

// An animation built in memory: bone b turns about a bone-dependent axis
// and moves along x over kKeys keys.
struct BuiltAnimation {
    AnimationData record;
    std::vector<AnimationTrack> tracks;
    std::vector<float> keys;

    explicit BuiltAnimation(float phase) {
        tracks.resize(kBones);
        keys.resize(size_t(kBones) * kKeys * 8);
        for (uint32_t b = 0; b < kBones; ++b) {
            float* k = keys.data() + size_t(b) * kKeys * 8;
            for (uint32_t i = 0; i < kKeys; ++i, k += 8) {
                const float t = kLength * float(i) / float(kKeys - 1);
                const float angle = phase + 0.1f * float(i) + 0.01f * float(b);
                k[0] = t;
                k[1] = float(i) * 0.1f;
                k[2] = float(b) * 0.01f;
                k[3] = 0.0f;
                Vec3 axis{float(b % 3 == 0), float(b % 3 == 1), float(b % 3 == 2)};
                const Quat q = Quat::FromAxisAngle(axis, angle);
                k[4] = q.x;
                k[5] = q.y;
                k[6] = q.z;
                k[7] = q.w;
            }
            tracks[b] = {b, kKeys, ANIMKEY_PositionRotation, keys.data() + size_t(b) * kKeys * 8};
        }
        record.length = kLength;
        record.tracks = tracks.data();
        record.keys = keys.data();
        for (uint32_t b = 0; b < kBones; ++b) record.maskA.Set(b);
        for (int w = 0; w < 8; ++w)
            record.trackPrefix[w + 1] = uint16_t(record.trackPrefix[w] + std::popcount(record.maskA.words[w]));
    }
    // The record points at our vectors: nothing to free.
};

struct Setup {
    BuiltAnimation a{0.0f};
    BuiltAnimation b{0.7f};
    Sequence sequence;
    float params[kPoseParameterCount] = {};
    Pose pose;

    Setup() {
        sequence.animations = {&a.record, &b.record};
        sequence.poseParameterX = 3;
        sequence.minX = 0.0f;
        sequence.maxX = 1.0f;
        params[3] = 0.37f;
    }
    ~Setup() { sequence.animations.clear(); }
};

float NextTime(uint64_t& i) { return std::fmod(float(i++) * 0.0137f, kLength); }

void BM_SequenceSampleTwoAnimationBlend(benchmark::State& state) {
    Setup s;
    uint64_t i = 0;
    for (auto _ : state) {
        ResetPose(s.pose);
        BoneMask maskA;
        BoneMask maskB;
        s.sequence.Sample(NextTime(i), s.params, s.pose, maskA, maskB);
        benchmark::DoNotOptimize(s.pose);
        benchmark::DoNotOptimize(maskA);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBones);
}
BENCHMARK(BM_SequenceSampleTwoAnimationBlend)->Repetitions(5)->ReportAggregatesOnly(true);

Quat Hamilton(const Quat& p, const Quat& q) { return Quat::Multiply(q, p); }

// The same blend with the keys' index known: no search, no masks.
void BM_PlainLerpSlerpComposeOnFoundKeys(benchmark::State& state) {
    Setup s;
    const float w = (1.0f - 1e-6f) * s.params[3];
    uint64_t i = 0;
    for (auto _ : state) {
        ResetPose(s.pose);
        const float t = NextTime(i);
        uint32_t k = uint32_t(t / kLength * float(kKeys - 1)) + 1;
        if (k >= kKeys) k = kKeys - 1;
        const float* a0 = s.a.keys.data() + (k - 1) * 8;
        const float u = (t - a0[0]) / (a0[8] - a0[0]);
        for (uint32_t b = 0; b < kBones; ++b) {
            const float* ka = s.a.keys.data() + (size_t(b) * kKeys + k - 1) * 8;
            const float* kb = s.b.keys.data() + (size_t(b) * kKeys + k - 1) * 8;
            const Vec3 pa = Vec3{ka[1], ka[2], ka[3]} + (Vec3{ka[9], ka[10], ka[11]} - Vec3{ka[1], ka[2], ka[3]}) * u;
            const Vec3 pb = Vec3{kb[1], kb[2], kb[3]} + (Vec3{kb[9], kb[10], kb[11]} - Vec3{kb[1], kb[2], kb[3]}) * u;
            const Quat ra = Quat::Slerp({ka[4], ka[5], ka[6], ka[7]}, {ka[12], ka[13], ka[14], ka[15]}, u);
            const Quat rb = Quat::Slerp({kb[4], kb[5], kb[6], kb[7]}, {kb[12], kb[13], kb[14], kb[15]}, u);
            BonePose& bone = s.pose.bones[b];
            bone.position += pa + (pb - pa) * w;
            bone.rotation = Hamilton(bone.rotation, Quat::Slerp(ra, rb, w));
        }
        benchmark::DoNotOptimize(s.pose);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBones);
}
BENCHMARK(BM_PlainLerpSlerpComposeOnFoundKeys)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
