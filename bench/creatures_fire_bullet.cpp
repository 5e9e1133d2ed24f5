// FireBullet of eight pellets against the same eight queries issued directly
// in a plain loop over the same physics world.
//
// The world: flat ground, four static walls round the shooter and a target
// entity that owns a box 20 units ahead. The shooter is the registered
// on-foot player, so a shot alternates line traces (even pellets) and 0.15
// sphere sweeps (odd pellets), with a cone of 0.05 rad: most pellets hit the
// target, some the walls or nothing. A pass fires 256 shots, each turned a
// little from the last. The game delta (0.1 s) keeps every flight under 1.5
// frames, so no tracer is made; the target takes no damage (it is not
// damageable), the bodies are static (the impulse does nothing) and no
// material plays effects. Timed: FireBullet (its cone offsets, basis,
// queries, hit bookkeeping, damage calls and the AI stimulus). Against it:
// for each shot the same cone offsets from the same random sequence, the
// same basis, and for each pellet the same trace or sweep. Counters: ratio
// (engine over bare; target 1.3 or less), engine_ns and bare_ns per shot.
//
// Run: ./kyv_creatures_bench --benchmark_filter=FireBullet
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include "BenchStats.h"
#include "CreatureBenchSupport.h"
#include "core/ClassInfo.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/CreatureClasses.h"
#include "creatures/weapons/BulletFiring.h"
#include "entities/EntityLibraryClasses.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsSweeps.h"
#include "physics/PhysicsTraces.h"
#include "physics/PhysicsWorld.h"
#include "world/ai/AiStimulus.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/game/OnFootPlayer.h"

namespace {

using namespace kyv;

constexpr int kFireShots = 256;
constexpr uint32_t kFirePellets = 8;
constexpr float kFireRange = 60.0f;
constexpr float kFireDispersion = 0.05f;
constexpr uint32_t kFireSeed = 1234;
const Vec3 kFireOrigin{0.0f, 1.5f, 0.0f};

PhysicsObject* FireStaticBox(const Vec3& min, const Vec3& max) {
    const Vec3 half{(max.x - min.x) * 0.5f, (max.y - min.y) * 0.5f, (max.z - min.z) * 0.5f};
    return PhysicsWorld::CreateStaticBox(nullptr, half, Matrix4::FromTranslation((max + min) * 0.5f),
                                         kPhysicsGroupStatic);
}

// The direction of shot i: a slow sweep across the target.
Vec3 FireDirection(int shot) {
    const float angle = (float(shot % 32) - 16.0f) * 0.004f;
    return Vec3{std::sin(angle), 0.0f, -std::cos(angle)};
}

// The shooter as the world's on-foot player, with an accuracy of 1.
class FireBenchPlayer final : public ai::OnFootPlayer {
public:
    ai::BaseEntity* GetEntity() override { return m_entity; }
    Vec3 GetPosition() const override { return m_entity->GetWorldTransform().GetTranslation(); }
    Vec3 GetCentre() const override { return m_entity->GetCenter(); }
    bool IsDead() const override { return (m_entity->m_flags & ai::kEntityDead) != 0; }
    float GetAccuracy() const override { return 1.0f; }

    ai::BaseEntity* m_entity = nullptr;
};

class FireField {
public:
    FireField() {
        bench::StartCreatureBenchWorld(200.0f);
        FireStaticBox(Vec3{-80.0f, -1.0f, -80.0f}, Vec3{80.0f, 0.0f, 80.0f});
        FireStaticBox(Vec3{-6.0f, 0.0f, -30.0f}, Vec3{-5.0f, 4.0f, 5.0f});
        FireStaticBox(Vec3{5.0f, 0.0f, -30.0f}, Vec3{6.0f, 4.0f, 5.0f});
        FireStaticBox(Vec3{-6.0f, 0.0f, -31.0f}, Vec3{6.0f, 4.0f, -30.0f});
        FireStaticBox(Vec3{-1.0f, 3.0f, -10.0f}, Vec3{1.0f, 3.5f, -9.0f});
        container = ai::CreateEntityContainer();
        def.m_name = "bench_entity";
        def.m_class = ai::FindGameClass("BaseEntity");
        shooter =
            container->GetEntity(container->SpawnEntity(def.GetName(), &def, nullptr, ai::kNoEntity, true));
        target =
            container->GetEntity(container->SpawnEntity(def.GetName(), &def, nullptr, ai::kNoEntity, true));
        if (shooter == nullptr || target == nullptr) return;
        target->SetRelationshipGroup(1);
        PhysicsObject* body = FireStaticBox(Vec3{-0.5f, 0.0f, -20.5f}, Vec3{0.5f, 2.0f, -19.5f});
        if (body == nullptr) return;
        body->m_owner = target;
        target->m_physicsObject = body;
        m_player.m_entity = shooter;
        ai::SetOnFootPlayer(&m_player);
        GetGameTimer().SetGameTime(10.0f);
        GetGameTimer().SetDelta(0.1f);
        ready = true;
    }
    ~FireField() {
        ai::ClearOnFootPlayer(&m_player);
        ai::AiStimuli::Clear();
        ai::DestroyEntityContainer();
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
    }
    FireField(const FireField&) = delete;
    FireField& operator=(const FireField&) = delete;

    ai::EntityContainer* container = nullptr;
    ai::EntityDef def;
    ai::BaseEntity* shooter = nullptr;
    ai::BaseEntity* target = nullptr;
    game::ImpactHistory history;
    bool ready = false;
    FireBenchPlayer m_player;
    int64_t bareHits = 0;
};

double EnginePass(FireField& field) {
    SRand(kFireSeed);
    const auto start = std::chrono::steady_clock::now();
    for (int shot = 0; shot < kFireShots; ++shot)
        game::FireBullet(&field.history, field.shooter, field.shooter, kFireOrigin, FireDirection(shot),
                         kFireRange, kFireDispersion, 400.0f, 0.01f, 10.0f, kFireOrigin, kFirePellets,
                         "common_bullet");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double BarePass(FireField& field) {
    SRand(kFireSeed);
    int64_t hits = 0;
    const float s = std::sin(kFireDispersion);
    const auto start = std::chrono::steady_clock::now();
    for (int shot = 0; shot < kFireShots; ++shot) {
        const Vec3 direction = FireDirection(shot);
        Vec3 a, b;
        game::MakePerpendicularBasis(direction, a, b);
        for (uint32_t i = 0; i < kFirePellets; ++i) {
            float x = 0.0f, y = 0.0f;
            game::RandomDiscOffset(x, y);
            const Vec3 p = (direction + b * (s * x) + a * (s * y)).GetNormalized();
            if ((i & 1u) != 0) {
                SweepResult result;
                SweepSphere(nullptr, kFireOrigin, 0.15f, p * kFireRange, result, kTraceAllMask,
                            kTraceAllKinds);
                hits += result.m_hits != 0 ? 1 : 0;
            } else {
                TraceResult result;
                TraceLine(nullptr, kFireOrigin, kFireOrigin + p * kFireRange, result, kTraceAllKinds,
                          kTraceAllMask);
                hits += result.m_hits != 0 ? 1 : 0;
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    field.bareHits = hits;
    benchmark::DoNotOptimize(field.bareHits);
    return seconds;
}

void BM_FireBulletRatio(benchmark::State& state) {
    FireField field;
    if (!field.ready) {
        state.SkipWithError("the shooting range was not made");
        return;
    }
    kyv::bench::RunAlternatingPasses(
        state, double(kFireShots), [&] { return EnginePass(field); }, [&] { return BarePass(field); });
    if (field.bareHits == 0) state.SkipWithError("no pellet hit anything");
}
BENCHMARK(BM_FireBulletRatio)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
