// The bone matrices of a model instance (inverse bind x current transform,
// transposed to three rows of four with the translation relative to the
// instance) for 64 and 256 bones, against plain 4 x 4 products of the same
// matrices into 4 x 4 results, in one run. Target: within 1.2x of the plain
// products.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/Math.h"
#include "render/ModelInstance.h"
#include "render/ModelSkeleton.h"
#include "render/ShaderParams.h"

using namespace kyv;

namespace {

// Rigid transforms that differ per bone (the values do not matter for the
// cost, only that nothing folds away).
struct BoneSet {
    explicit BoneSet(uint32_t count) : bones(count), transforms(count) {
        for (uint32_t i = 0; i < count; ++i) {
            const Matrix4 bind = Matrix4::Multiply(Matrix4::RotationY(0.01f * float(i)),
                                                   Matrix4::FromTranslation(Vec3{0.1f * float(i), 1.0f, -0.5f}));
            const float* src = &bind.m[0][0];
            for (int k = 0; k < 16; ++k) bones[i].bind[k] = src[k];
            // The inverse of a rigid transform: transposed rotation, turned
            // back translation.
            Matrix4 inverse;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) inverse.m[r][c] = bind.m[c][r];
            const Vec3 t = bind.GetTranslation();
            inverse.SetTranslation(-inverse.TransformVector(t));
            const float* inv = &inverse.m[0][0];
            for (int k = 0; k < 16; ++k) bones[i].inverseBind[k] = inv[k];
            transforms[i] = Matrix4::Multiply(Matrix4::RotationZ(0.02f * float(i)), bind);
        }
    }
    std::vector<ModelBone> bones;
    std::vector<Matrix4> transforms;
};

void BM_BoneMatrices(benchmark::State& state) {
    const uint32_t count = uint32_t(state.range(0));
    const BoneSet set(count);
    std::vector<rend::Vector4> rows(size_t(count) * 3);
    const Vec3 position = set.transforms[0].GetTranslation();
    for (auto _ : state) {
        ModelInstance::BuildBoneMatrices(set.bones.data(), set.transforms.data(), count, position, rows.data());
        benchmark::DoNotOptimize(rows.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

// The baseline: each bone's inverse bind (as stored) times its transform,
// a full 4 x 4 product written out whole.
void BM_PlainMatrixProducts(benchmark::State& state) {
    const uint32_t count = uint32_t(state.range(0));
    const BoneSet set(count);
    std::vector<Matrix4> out(count);
    for (auto _ : state) {
        for (uint32_t b = 0; b < count; ++b) {
            const float* a = set.bones[b].inverseBind;
            const float(*t)[4] = set.transforms[b].m;
            float(*o)[4] = out[b].m;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    o[r][c] = a[r * 4 + 0] * t[0][c] + a[r * 4 + 1] * t[1][c] + a[r * 4 + 2] * t[2][c] +
                              a[r * 4 + 3] * t[3][c];
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

} // namespace

BENCHMARK(BM_BoneMatrices)->Arg(64)->Arg(256)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainMatrixProducts)->Arg(64)->Arg(256)->Repetitions(5)->ReportAggregatesOnly(true);
