// DisrupterProjectile::FlyThink of 64 plasma bolts a frame against the same
// sphere sweeps (SweepSphereAll, radius 0.1, the same owner-hierarchy
// filter) issued directly in a plain loop over the same physics world.
//
// The world: flat ground and a row of static pillars beside the lanes. The
// bolts fly in 8 x 8 lanes 3 units above the ground along -Z at 80 units a
// second, 60 frames a second, 30 frames a pass, and hit nothing, so every
// frame of the engine's side is a whole flight step: the sweep, the move,
// the flight light's flicker and the sound check (the def names no cue).
// The scene's light table has 32 slots: the first 32 bolts carry a light,
// as they would in the game. Timed: the 30 frames of FlyThink for all 64
// (each pass puts the bolts back at their starts untimed). Against it: for
// each frame and bolt the same SweepSphereAll from the same place along the
// same step. Counters: ratio (engine over bare; target 1.3 or less),
// engine_ns and bare_ns per bolt and frame.
//
// Run: ./kyv_creatures_bench --benchmark_filter=BoltFly
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "BenchStats.h"
#include "CreatureBenchSupport.h"
#include "core/ClassInfo.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/CreatureClasses.h"
#include "creatures/weapons/DisrupterProjectile.h"
#include "entities/EntityLibraryClasses.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsSweeps.h"
#include "physics/PhysicsTraces.h"
#include "physics/PhysicsWorld.h"
#include "scene/Scene.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"

namespace {

using namespace kyv;

constexpr int kBoltFlyCount = 64;
constexpr int kBoltFlyFrames = 30;
constexpr float kBoltFlyFrame = 1.0f / 60.0f;

void BoltFlyStaticBox(const Vec3& min, const Vec3& max) {
    PhysicsWorld::CreateStaticBox(nullptr, (max - min) * 0.5f, Matrix4::FromTranslation((max + min) * 0.5f),
                                  kPhysicsGroupStatic);
}

// Lane i: 8 columns 2 units apart, 8 rows 1.5 units apart in depth.
Vec3 BoltFlyStart(int i) {
    return Vec3{float(i % 8) * 2.0f - 7.0f, 3.0f, 20.0f - float(i / 8) * 1.5f};
}

class BoltFlyField {
public:
    BoltFlyField() {
        bench::StartCreatureBenchWorld(200.0f);
        BoltFlyStaticBox(Vec3{-80.0f, -1.0f, -80.0f}, Vec3{80.0f, 0.0f, 80.0f});
        for (int p = 0; p < 8; ++p) {
            const float x = float(p) * 2.0f - 8.0f; // between the lanes
            BoltFlyStaticBox(Vec3{x - 0.3f, 0.0f, -30.0f + float(p) * 4.0f},
                             Vec3{x + 0.3f, 6.0f, -29.0f + float(p) * 4.0f});
        }
        container = ai::CreateEntityContainer();
        def.m_name = "DisrupterProjectile";
        def.m_class = &game::DisrupterProjectile::ClassRecord();
        GetGameTimer().SetGameTime(10.0f);
        GetGameTimer().SetDelta(kBoltFlyFrame);
        for (int i = 0; i < kBoltFlyCount; ++i) {
            auto* bolt = game::DisrupterProjectile::Cast(container->GetEntity(
                container->SpawnEntity(def.GetName(), &def, nullptr, ai::kNoEntity, true)));
            if (bolt == nullptr) return;
            bolts.push_back(bolt);
        }
        Reset();
        ready = true;
    }
    ~BoltFlyField() {
        ai::DestroyEntityContainer();
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
    }
    BoltFlyField(const BoltFlyField&) = delete;
    BoltFlyField& operator=(const BoltFlyField&) = delete;

    // Every bolt back at its start, facing -Z, not yet flown.
    void Reset() {
        for (int i = 0; i < int(bolts.size()); ++i) {
            Matrix4 placement = Matrix4::FromDirection(Vec3{0.0f, 0.0f, -1.0f});
            placement.SetTranslation(BoltFlyStart(i));
            bolts[size_t(i)]->SetTransform(placement);
            bolts[size_t(i)]->m_flyTime = 0.0f;
        }
    }

    ai::EntityContainer* container = nullptr;
    ai::EntityDef def;
    std::vector<game::DisrupterProjectile*> bolts;
    bool ready = false;
    int64_t bareHits = 0;
};

double EnginePass(BoltFlyField& field) {
    field.Reset();
    GetGameTimer().SetDelta(kBoltFlyFrame);
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kBoltFlyFrames; ++frame)
        for (game::DisrupterProjectile* bolt : field.bolts) bolt->FlyThink();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double BarePass(BoltFlyField& field) {
    int64_t hits = 0;
    const float speed = field.bolts.empty() ? 0.0f : field.bolts[0]->m_speed;
    const float radius = field.bolts.empty() ? 0.0f : field.bolts[0]->m_radius;
    const Vec3 step = Vec3{0.0f, 0.0f, -1.0f} * (speed * kBoltFlyFrame);
    const TraceFilterIgnoreHierarchy filter(nullptr);
    ISweepAllFilter list;
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kBoltFlyFrames; ++frame) {
        for (int i = 0; i < kBoltFlyCount; ++i) {
            SweepSphereAll(list, BoltFlyStart(i) + step * float(frame), radius, step, &filter);
            hits += list.m_count;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    field.bareHits = hits;
    benchmark::DoNotOptimize(field.bareHits);
    return seconds;
}

void BM_BoltFlyRatio(benchmark::State& state) {
    BoltFlyField field;
    if (!field.ready) {
        state.SkipWithError("the bolts were not made");
        return;
    }
    kyv::bench::RunAlternatingPasses(
        state, double(kBoltFlyCount) * kBoltFlyFrames, [&] { return EnginePass(field); },
        [&] { return BarePass(field); });
    for (const game::DisrupterProjectile* bolt : field.bolts)
        if (bolt->IsRemoved() ||
            bolt->GetThink() != static_cast<ai::BaseEntity::ThinkFn>(&game::DisrupterProjectile::FlyThink))
            state.SkipWithError("a bolt stopped or went");
    if (field.bareHits != 0) state.SkipWithError("a sweep hit something");
}
BENCHMARK(BM_BoltFlyRatio)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
