// An animated entity's frame against a plain loop.
//
// BM_AnimationFrameAgainstPlain: an AnimatedEntity on the demo buggy's
// skeleton playing its wheel spin (the "spin" sequence, IDLE, looped, as the
// buggy's description gives it; the antenna's spring is left out, the plain
// side has nothing of the kind), 256 frames of 1/60 s by UpdateAnimation;
// against it, the same 256 frames as a plain loop over a second entity on
// the same skeleton: the cycle position advanced and wrapped, the model's
// bones of the shared pose reset, Sequence::SampleLayers, and
// SetBoneLocalTransform of every bone the sample touched. Both sides in every
// iteration, timed apart; afterwards the bones of the two must agree.
// Target: within 1.3x. Repeats 5 times and reports the median of the
// per-iteration ratios.
//
// Run: ./kyv_world_bench --benchmark_filter=Animation
#include <benchmark/benchmark.h>

#include <cmath>

#include "BenchStats.h"
#include "core/Timer.h"
#include "render/Animation.h"
#include "render/Sequence.h"
#include "tests/world/AnimatedTestModels.h"
#include "world/entity/AnimatedEntity.h"

namespace {

using namespace kyv;
using namespace kyv::ai;

constexpr int kFramesPerSide = 256;
constexpr float kFrameStep = 1.0f / 60.0f;

Pose g_plainPose;

void BM_AnimationFrameAgainstPlain(benchmark::State& state) {
    animtest::TestAnimatedModel buggy("bench/buggy");
    if (!animtest::MakeBuggySpin(buggy)) {
        state.SkipWithError("the buggy's spin did not load");
        return;
    }
    RenderModel& model = buggy.Model();
    const Sequence* spin = model.FindSequence("spin");
    if (spin == nullptr || !(spin->duration > 0.0f)) {
        state.SkipWithError("no spin sequence");
        return;
    }
    GetGameTimer().SetDelta(kFrameStep);

    AnimatedEntity entity;
    entity.SetRenderModel(&model);
    entity.SetActivity(kActivityIdle, true, true, false);
    if (entity.GetCurrentSequence() != spin) {
        state.SkipWithError("the entity does not play the spin");
        return;
    }

    BaseEntity plain;
    plain.SetupBones(&model);
    const int32_t bones = plain.m_boneCount;
    float cycle = 0.0f;
    float parameters[AnimatedEntity::kPoseParameters] = {};

    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    for (auto _ : state) {
        const Clock::time_point a = Clock::now();
        for (int frame = 0; frame < kFramesPerSide; ++frame) entity.UpdateAnimation();
        benchmark::ClobberMemory();
        const Clock::time_point b = Clock::now();
        for (int frame = 0; frame < kFramesPerSide; ++frame) {
            cycle += 1.0f / spin->duration * kFrameStep;
            if (cycle >= 1.0f) cycle -= std::floor(cycle);
            for (int32_t bone = 0; bone < bones; ++bone) g_plainPose.bones[bone] = BonePose{};
            BoneMask touched;
            BoneMask maskB;
            spin->SampleLayers(cycle, parameters, g_plainPose, touched, maskB);
            for (int32_t bone = 0; bone < bones; ++bone) {
                if (!touched.Test(uint32_t(bone))) continue;
                Matrix4 local = g_plainPose.bones[bone].rotation.ToMatrix();
                local.SetTranslation(g_plainPose.bones[bone].position);
                plain.SetBoneLocalTransform(bone, local);
            }
            benchmark::ClobberMemory();
        }
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);
    }
    for (int32_t bone = 1; bone < bones; ++bone) {
        const Matrix4& mine = entity.GetBoneLocalTransform(bone);
        const Matrix4& theirs = plain.GetBoneLocalTransform(bone);
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                if (std::fabs(mine.m[r][k] - theirs.m[r][k]) > 1e-3f) {
                    state.SkipWithError("the sides posed the bones differently");
                    return;
                }
    }
    times.Report(state, "animation");
    state.SetItemsProcessed(int64_t(state.iterations()) * kFramesPerSide);
    entity.SetRenderModel(nullptr);
    plain.SetupBones(nullptr);
}
BENCHMARK(BM_AnimationFrameAgainstPlain)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace
