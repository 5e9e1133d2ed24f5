// Attractors and dead-particle removal against plain loops over the same
// records:
// - Apply of "gravity", "color_table1d_rand_table1d_rand_table1d_rand" and
//   "velocity_table1d_lifetime_add_table1d_lifetime_add_table1d_lifetime_add"
//   (read from their sample blocks) over 32 full blocks of 128 particles,
//   against loops that do the same arithmetic on the same blocks' records;
// - RemoveDead of blocks in which every third particle died, against
//   std::remove_if compaction of the same blocks' records and the same refill
//   of the freed slots with the default particle.
// Each benchmark iteration is one repetition of both sides, one after the
// other (kApplyPasses passes or kRemovals removals each); the counters are the
// medians over the repetitions in microseconds, and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "core/Lexan.h"
#include "core/Rand.h"
#include "particles/Attractor.h"
#include "particles/ParticleBlockList.h"
#include "particles/ParticlePool.h"
#include "tools/psysgen/PsysBlocks.h"

namespace {

using namespace kyv;
using BenchClock = std::chrono::steady_clock;
using bench::Median;

constexpr int kRepetitions = 9;
constexpr int kApplyPasses = 200;
constexpr int kRemovals = 2000;
constexpr float kDt = 1.0f / 60.0f;

double Microseconds(BenchClock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct BenchWorld {
    ParticlePool pool;
    TableArena tables;
    ParticleBlockList list;

    BenchWorld() {
        Lexan::InitPools();
        pool.Init();
        Particle def;
        def.ageRate = 1.0f;
        def.color = 0xFF808080u;
        def.scaleX = def.scaleY = 1024;
        list.Init(&pool, def);
        SRand(7);
        for (uint32_t i = 0; i < kMaxBlocksPerList * kParticlesPerBlock; ++i) {
            Particle* p = list.AllocParticle();
            p->position = Vec3{float(i % 17), float(i % 5), float(i % 11)};
            p->velocity = Vec3{1.0f, 2.0f, -1.0f};
            p->age = uint16_t(i * 16);
            p->propPP = uint16_t(i * 7);
        }
    }
    ~BenchWorld() { list.ReleaseAll(); }

    std::unique_ptr<Attractor> Make(const char* keyword) {
        std::unique_ptr<Attractor> a(Attractor::Create(keyword));
        const std::string block = psysgen::SampleAttractorBlock(keyword);
        Lexan lexan;
        lexan.LoadMemory(block.data(), block.size(), keyword);
        EffectReader reader;
        reader.lexan = &lexan;
        reader.tables = &tables;
        if (!a || !a->Read(reader)) return nullptr;
        return a;
    }

};

BenchWorld& World() {
    static BenchWorld world;
    return world;
}

// The same arithmetic as the attractors, written out over a plain array.
float LookupPlain(const float* points, uint32_t last, uint16_t u) {
    const uint32_t p = last * u;
    const uint32_t i = p >> 16;
    const float f = float(p & 0xFFFFu) * (1.0f / 65536.0f);
    return points[i] + (points[i + 1] - points[i]) * f;
}

// The live records of a block entry, for the plain loops.
struct EntryRecords {
    Particle* first;
    Particle* last;
    Particle* begin() const { return first; }
    Particle* end() const { return last; }
};

void PlainGravity(EntryRecords ps, const Vec3& g, float dt) {
    const Vec3 step = g * dt;
    for (Particle& p : ps) p.velocity = p.velocity + step;
}

void PlainRandColor(EntryRecords ps, const float* t, uint32_t last) {
    for (Particle& p : ps) {
        const uint8_t r = ColorByte(LookupPlain(t, last, RandInput()));
        const uint8_t g = ColorByte(LookupPlain(t, last, RandInput()));
        const uint8_t b = ColorByte(LookupPlain(t, last, RandInput()));
        p.color = (p.color & 0xFF000000u) | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    }
}

void PlainLifetimeVelocityAdd(EntryRecords ps, const float* t, uint32_t last, const Matrix4& m,
                              float scale) {
    for (Particle& p : ps) {
        const Vec3 v{LookupPlain(t, last, p.age), LookupPlain(t, last, p.age), LookupPlain(t, last, p.age)};
        p.velocity = p.velocity + m.TransformVector(v) * scale;
    }
}

void ReportRatio(benchmark::State& state, std::vector<double>& ours, std::vector<double>& plain) {
    state.counters["ours_us"] = Median(ours);
    state.counters["plain_us"] = Median(plain);
    state.counters["ratio"] = Median(ours) / std::max(1e-9, Median(plain));
}

void RunApplyBench(benchmark::State& state, const char* keyword, int which) {
    BenchWorld& world = World();
    std::unique_ptr<Attractor> attractor = world.Make(keyword);
    if (!attractor) {
        state.SkipWithError("attractor not made");
        return;
    }
    const Matrix4 transform = Matrix4::RotationY(0.5f) * Matrix4::FromTranslation(Vec3{1, 2, 3});
    const float scale = FrameScale(kDt);
    // The plain loops' tables: 5 evenly spaced points, as the sample blocks hold.
    const float table[5] = {0.0f, 0.25f, 1.0f, 0.5f, 0.1f};
    std::vector<double> ours, plain;
    for (auto _ : state) {
        auto start = BenchClock::now();
        for (int pass = 0; pass < kApplyPasses; ++pass)
            for (uint32_t b = 0; b < world.list.GetBlockCount(); ++b) {
                ParticleBlockEntry& e = world.list.GetEntry(b);
                attractor->Apply(e, transform, 0, e.count, kDt, 1000, scale);
            }
        ours.push_back(Microseconds(BenchClock::now() - start) / kApplyPasses);
        start = BenchClock::now();
        for (int pass = 0; pass < kApplyPasses; ++pass)
            for (uint32_t b = 0; b < world.list.GetBlockCount(); ++b) {
                ParticleBlockEntry& e = world.list.GetEntry(b);
                const EntryRecords records{e.particles, e.particles + e.count};
                if (which == 0) PlainGravity(records, Vec3{0.0f, -9.8f, 0.0f}, kDt);
                else if (which == 1) PlainRandColor(records, table, 4);
                else PlainLifetimeVelocityAdd(records, table, 4, transform, scale);
            }
        plain.push_back(Microseconds(BenchClock::now() - start) / kApplyPasses);
        benchmark::DoNotOptimize(world.list.GetEntry(0).particles);
    }
    ReportRatio(state, ours, plain);
}

void BM_ApplyGravity(benchmark::State& state) { RunApplyBench(state, "gravity", 0); }
void BM_ApplyRandColor(benchmark::State& state) {
    RunApplyBench(state, "color_table1d_rand_table1d_rand_table1d_rand", 1);
}
void BM_ApplyLifetimeVelocityAdd(benchmark::State& state) {
    RunApplyBench(state, "velocity_table1d_lifetime_add_table1d_lifetime_add_table1d_lifetime_add", 2);
}

void BM_RemoveEveryThird(benchmark::State& state) {
    // 8 lists of 32 full blocks: one timed pass removes from 256 blocks, so
    // the clock's own cost stays small beside the work.
    constexpr uint32_t kLists = 8;
    ParticlePool pool;
    pool.Init();
    Particle def;
    def.color = 0xFFFFFFFFu;
    std::vector<Particle> full(kParticlesPerBlock, def);
    for (uint32_t i = 0; i < kParticlesPerBlock; ++i) full[i].position.x = float(i);
    ParticleBlockList lists[kLists];
    for (ParticleBlockList& list : lists) {
        list.Init(&pool, def);
        for (uint32_t i = 0; i < kMaxBlocksPerList * kParticlesPerBlock; ++i) list.AllocParticle();
    }
    DeadList dead;
    for (uint32_t i = 0; i < kParticlesPerBlock; i += 3) dead.slots[dead.count++] = uint8_t(i);
    std::vector<uint8_t> isDead(kParticlesPerBlock, 0);
    for (uint32_t i = 0; i < dead.count; ++i) isDead[dead.slots[i]] = 1;

    std::vector<double> ours, plain;
    const double blocks = double(kLists * kMaxBlocksPerList);
    for (auto _ : state) {
        BenchClock::duration oursTime{}, plainTime{};
        for (int r = 0; r < kRemovals / 100; ++r) {
            for (ParticleBlockList& list : lists)
                for (uint32_t b = 0; b < kMaxBlocksPerList; ++b) {
                    std::memcpy(list.GetEntry(b).particles, full.data(), sizeof(Particle) * kParticlesPerBlock);
                    list.GetEntry(b).count = uint8_t(kParticlesPerBlock);
                }
            auto start = BenchClock::now();
            for (ParticleBlockList& list : lists)
                for (uint32_t b = 0; b < kMaxBlocksPerList; ++b) list.RemoveDead(dead, b);
            oursTime += BenchClock::now() - start;

            for (ParticleBlockList& list : lists)
                for (uint32_t b = 0; b < kMaxBlocksPerList; ++b)
                    std::memcpy(list.GetEntry(b).particles, full.data(), sizeof(Particle) * kParticlesPerBlock);
            start = BenchClock::now();
            for (ParticleBlockList& list : lists)
                for (uint32_t b = 0; b < kMaxBlocksPerList; ++b) {
                    Particle* block = list.GetEntry(b).particles;
                    size_t index = 0;
                    Particle* end = std::remove_if(block, block + kParticlesPerBlock,
                                                   [&](const Particle&) { return isDead[index++] != 0; });
                    std::fill(end, block + kParticlesPerBlock, def);
                }
            plainTime += BenchClock::now() - start;
            benchmark::DoNotOptimize(lists[0].GetEntry(0).particles);
        }
        ours.push_back(Microseconds(oursTime) / (kRemovals / 100) / blocks);
        plain.push_back(Microseconds(plainTime) / (kRemovals / 100) / blocks);
    }
    ReportRatio(state, ours, plain);
    for (ParticleBlockList& list : lists) list.ReleaseAll();
}

BENCHMARK(BM_ApplyGravity)->Iterations(kRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyRandColor)->Iterations(kRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyLifetimeVelocityAdd)->Iterations(kRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveEveryThird)->Iterations(kRepetitions)->Unit(benchmark::kMillisecond);

} // namespace
