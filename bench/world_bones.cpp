// An entity's bone matrices against a plain loop.
//
// BM_FlushBonesAgainstPlain: an entity with a 64-bone chain skeleton whose
// root is moved through its local matrix, which marks every bone's world
// matrix stale, then FlushBoneTransforms; against it, the same root move and
// a plain loop of the 64 parent-order matrix products over arrays of the
// same matrices. 64 such moves per side and iteration, both sides in every
// iteration, timed apart; the results must agree bit for bit. Target: within
// 1.3x. Repeats 5 times and reports the median of the per-iteration ratios.
//
// Run: ./kyv_world_bench --benchmark_filter=Bones
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "BenchStats.h"
#include "core/ChunkFile.h"
#include "render/RenderModel.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"
#include "world/entity/BaseEntity.h"

namespace {

using namespace kyv;
using namespace kyv::ai;

constexpr uint32_t kChainBones = 64;
constexpr int kMovesPerSide = 64;

bool LoadChain(RenderModel& model) {
    model.Init();
    model.name = "bench/chain";
    const std::vector<uint8_t> image = modeltool::BuildChunkFile(
        {{modeltool::kChunkSkeleton,
          modeltool::WriteSkeletonChunk(modeltool::MakeChainSkeleton(kChainBones, 0.1f))}});
    ChunkFile file;
    if (ChunkFile::Parse("chain", file, image.data(), image.size()) != CHUNKFILE_OK) return false;
    return ModelSkeleton::Load(0, file, model.skeleton, "chain");
}

void BM_FlushBonesAgainstPlain(benchmark::State& state) {
    RenderModel model;
    if (!LoadChain(model)) {
        state.SkipWithError("the chain skeleton did not load");
        return;
    }
    BaseEntity entity;
    entity.SetupBones(&model);
    if (entity.m_boneCount != int32_t(kChainBones)) {
        state.SkipWithError("the entity has no 64-bone skeleton");
        return;
    }
    // A bend at every joint, so the products are not plain translations.
    for (int32_t i = 1; i < int32_t(kChainBones); ++i) {
        Matrix4 local = Matrix4::FromAxisAngle(Vec3(0.6f, 0.0f, 0.8f), 0.05f * float(i));
        local.SetTranslation({0.0f, 0.1f, 0.0f});
        entity.SetBoneLocalTransform(i, local);
    }
    entity.FlushBoneTransforms();

    // The plain side: the same matrices in arrays, parents in their own array.
    std::vector<int32_t> parents(kChainBones);
    std::vector<Matrix4> local(kChainBones), world(kChainBones);
    for (int32_t i = 0; i < int32_t(kChainBones); ++i) {
        parents[size_t(i)] = entity.GetBoneParent(i);
        local[size_t(i)] = entity.GetBoneLocalTransform(i);
    }
    const Matrix4 roots[2] = {Matrix4::FromTranslation({1.0f, 2.0f, 3.0f}),
                              Matrix4::FromAxisAngle(Vec3(0.0f, 1.0f, 0.0f), 0.7f)};

    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    for (auto _ : state) {
        const Clock::time_point a = Clock::now();
        for (int move = 0; move < kMovesPerSide; ++move) {
            entity.SetBoneLocalTransform(0, roots[move & 1]);
            entity.FlushBoneTransforms();
        }
        benchmark::ClobberMemory();
        const Clock::time_point b = Clock::now();
        for (int move = 0; move < kMovesPerSide; ++move) {
            local[0] = roots[move & 1];
            world[0] = local[0];
            for (size_t i = 1; i < kChainBones; ++i)
                world[i] = Matrix4::Multiply(local[i], world[size_t(parents[i])]);
            benchmark::ClobberMemory();
        }
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);
    }
    if (std::memcmp(entity.m_boneWorld, world.data(), kChainBones * sizeof(Matrix4)) != 0)
        state.SkipWithError("the sides computed different matrices");
    times.Report(state, "flush");
    state.SetItemsProcessed(int64_t(state.iterations()) * kMovesPerSide * kChainBones);
    entity.SetupBones(nullptr);
}
BENCHMARK(BM_FlushBonesAgainstPlain)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace
