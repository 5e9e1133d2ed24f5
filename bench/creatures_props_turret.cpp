// A turret's ten-shot burst against the same traces and tracer spawns issued
// directly in a plain loop over the same physics world.
//
// The world: flat ground, a wall 20 units ahead of the turret and a target
// entity owning a box in front of it. The turret (a chain of root, Rot, Aim
// and two barrels) fires 600 shots a minute with 2 degrees of dispersion;
// the game delta is the shot interval, so each update of a burst fires one
// shot: ten updates, ten shots from the two barrels by turns, every shell
// hitting the target or the wall (static bodies: the impulse does nothing;
// no material: no impact effect) and drawing a tracer (20 units at 300 a
// second stay above 1.5 frames). The target is in another group and takes
// the damage (a plain entity: nothing happens to it). Timed: Turret::Update
// with the trigger held (the quadrant check, the fire timer, the shot with
// its barrel, dispersion, trace, impulse, damage and tracer, the shake, the
// rumble and the sound check). Against it: for each shot the same barrel
// matrix, the same dispersion from the same random sequence, the same trace
// through the same filter and the same tracer spawn. Counters: ratio
// (engine over bare; target 1.3 or less), engine_ns and bare_ns per burst.
//
// Run: ./kyv_creatures_bench --benchmark_filter=TurretBurst
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "BenchStats.h"
#include "CreatureBenchSupport.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/props/Turret.h"
#include "creatures/weapons/BulletFiring.h"
#include "entities/Tracer.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsTraces.h"
#include "physics/PhysicsWorld.h"
#include "script/ScriptServer.h"
#include "tests/world/AnimatedTestModels.h"
#include "tools/model/ModelGenerators.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"

namespace {

using namespace kyv;

constexpr int kTurretBurstShots = 10;
constexpr uint32_t kTurretBurstSeed = 4321;
constexpr const char* kTurretBurstDefs =
    "Def = {"
    " Tracer = { class = 'Tracer' },"
    " bench_turret = { class = 'Turret', firing_rate = 600, shot_dispersion = 2, firing_range = 40,"
    "   shell_speed = 300, impact_type = 'bullet' },"
    "}";

PhysicsObject* TurretBurstBox(const Vec3& min, const Vec3& max) {
    const Vec3 half{(max.x - min.x) * 0.5f, (max.y - min.y) * 0.5f, (max.z - min.z) * 0.5f};
    return PhysicsWorld::CreateStaticBox(nullptr, half, Matrix4::FromTranslation((max + min) * 0.5f),
                                         kPhysicsGroupStatic);
}

class TurretBurstField {
public:
    TurretBurstField() {
        bench::StartCreatureBenchWorld(200.0f);
        ScriptServer& scripts = GetScriptServer();
        if (!scripts.IsStarted() && !scripts.Init()) return;
        if (!scripts.ExecuteString(kTurretBurstDefs, "defs")) return;
        defs = std::make_unique<ai::EntityDefs>();
        if (!defs->Load()) return;
        ai::SetEntityDefs(defs.get());
        TurretBurstBox(Vec3{-80.0f, -1.0f, -80.0f}, Vec3{80.0f, 0.0f, 80.0f});
        TurretBurstBox(Vec3{-10.0f, 0.0f, -21.0f}, Vec3{10.0f, 6.0f, -20.0f});
        container = ai::CreateEntityContainer();
        if (container == nullptr) return;

        modeltool::ModelSkeletonDesc skeleton = modeltool::MakeChainSkeleton(5, 0.25f);
        const char* const bones[] = {"root", "Rot", "Aim", "Fire01", "Fire02"};
        for (size_t i = 0; i < 5; ++i) skeleton.bones[i].name = bones[i];
        if (!model.SetSkeleton(skeleton)) return;

        const ai::EntityDef* def = defs->Find("bench_turret");
        if (def == nullptr) return;
        turret = game::Turret::Cast(
            container->GetEntity(container->SpawnEntity(def->GetName(), def, nullptr, ai::kNoEntity, false)));
        if (turret == nullptr) return;
        turret->SetRenderModel(&model.Model());
        turret->Spawn(def->m_table);
        if (turret->IsRemoved() || turret->m_fireBoneCount != 2) return;

        ai::EntityDef& plain = targetDef;
        plain.m_name = "bench_target";
        plain.m_class = ai::FindGameClass("BaseEntity");
        target = container->GetEntity(
            container->SpawnEntity(plain.GetName(), &plain, nullptr, ai::kNoEntity, true));
        if (target == nullptr) return;
        target->SetRelationshipGroup(1);
        PhysicsObject* body = TurretBurstBox(Vec3{-1.0f, 0.0f, -15.5f}, Vec3{1.0f, 2.0f, -14.5f});
        if (body == nullptr) return;
        body->m_owner = target;
        target->m_physicsObject = body;
        GetGameTimer().SetGameTime(10.0f);
        GetGameTimer().SetDelta(turret->m_timeBetweenShots);
        ready = true;
    }
    ~TurretBurstField() {
        game::Tracer::ClearRecycleList();
        ai::DestroyEntityContainer();
        ai::SetEntityDefs(nullptr);
        defs.reset();
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
    }
    TurretBurstField(const TurretBurstField&) = delete;
    TurretBurstField& operator=(const TurretBurstField&) = delete;

    // After a pass (untimed): the kept tracers hidden for reuse as their
    // flight's end would hide them, the others gone.
    void EndFlights() {
        const ai::EntityList& entities = container->GetAllEntities();
        for (int32_t i = 0; i < entities.GetCount(); ++i) {
            game::Tracer* tracer = game::Tracer::Cast(entities.GetDenseEntities()[i]);
            if (tracer == nullptr || tracer->IsRemoved()) continue;
            if (game::Tracer::IsRecycled(tracer))
                tracer->SetHidden(true);
            else
                tracer->Remove();
        }
        container->FlushDeletions();
    }
    // One frame of the clock by the shot interval.
    void Tick() {
        GameTimer& timer = GetGameTimer();
        timer.SetGameTime(timer.GetGameTime() + timer.GetDelta());
        timer.IncrementFrameCounter();
    }

    std::unique_ptr<ai::EntityDefs> defs;
    ai::EntityContainer* container = nullptr;
    ai::EntityDef targetDef;
    ai::animtest::TestAnimatedModel model{"models/bench/turret"};
    game::Turret* turret = nullptr;
    ai::BaseEntity* target = nullptr;
    int64_t bareHits = 0;
    bool ready = false;
};

double EnginePass(TurretBurstField& field) {
    SRand(kTurretBurstSeed);
    game::Turret& turret = *field.turret;
    turret.m_curBarrel = turret.m_fireBoneCount - 1;
    turret.m_timeFromLastShot = 0.0f;
    turret.m_fire = true;
    const auto start = std::chrono::steady_clock::now();
    for (int shot = 0; shot < kTurretBurstShots; ++shot) {
        field.Tick();
        turret.Update();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    turret.m_fire = false;
    field.EndFlights();
    return seconds;
}

double BarePass(TurretBurstField& field) {
    SRand(kTurretBurstSeed);
    game::Turret& turret = *field.turret;
    int64_t hits = 0;
    const TraceFilterIgnoreHierarchy filter(&turret);
    const auto start = std::chrono::steady_clock::now();
    for (int shot = 0; shot < kTurretBurstShots; ++shot) {
        field.Tick();
        const Matrix4& barrel =
            turret.GetBoneWorldTransform(turret.m_fireBones[shot % turret.m_fireBoneCount]);
        const Vec3 muzzle = barrel.GetTranslation();
        const Vec3 direction = game::DisperseDirection(-barrel.GetRow(2), turret.m_shotDispersion);
        TraceResult result;
        TraceLine(&filter, muzzle, muzzle + direction * turret.m_firingRange, result, 3u, 0x83u);
        hits += result.m_hits != 0 ? 1 : 0;
        const float distance = result.m_hits != 0 ? result.m_distance : turret.m_firingRange;
        Matrix4 tracer = Matrix4::FromDirection(direction);
        tracer.SetTranslation(muzzle);
        game::Tracer::Spawn(nullptr, tracer, turret.m_shellSpeed, distance / turret.m_shellSpeed);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    field.bareHits = hits;
    benchmark::DoNotOptimize(field.bareHits);
    field.EndFlights();
    return seconds;
}

void BM_TurretBurstRatio(benchmark::State& state) {
    TurretBurstField field;
    if (!field.ready) {
        state.SkipWithError("the turret's range was not made");
        return;
    }
    kyv::bench::RunAlternatingPasses(
        state, 1.0, [&] { return EnginePass(field); }, [&] { return BarePass(field); });
    if (field.bareHits != kTurretBurstShots) state.SkipWithError("a shell hit nothing");
}
BENCHMARK(BM_TurretBurstRatio)->Apply(kyv::bench::RatioRuns);

} // namespace
