// A melee swing's step (MeleeHitQuery::Update over a 0.05 s frame, five
// 12 ms sub-steps, each testing its box) against the same five oriented-box
// overlaps (PhysicsShared_OverlapOrientedBox over the query's bodies)
// issued directly. The world: the demo level's terrain, and a few
// characters' worth of bodies (boxes of group 0, not damageable, so a hit
// costs only its bookkeeping) in and beside the blade's path, owned by
// entities of a container. Each pass starts 32 swings from the same place,
// so every swing meets the same bodies.
// Target: the query within 1.3x of the plain overlaps (BM_MeleeQueryRatio's
// counter "ratio"; "engine_ns" and "bare_ns" per swing step).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "BenchStats.h"
#include "CreatureBenchSupport.h"
#include "EntityBenchSupport.h"
#include "core/Timer.h"
#include "creatures/CreatureClasses.h"
#include "creatures/weapons/MeleeHitQuery.h"
#include "physics/PhysicsOverlap.h"
#include "physics/PhysicsShared.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"

namespace {

using namespace kyv;

constexpr int kSwingsPerPass = 32;
constexpr int kSubSteps = 5;
constexpr float kFrame = 0.05f;
constexpr int kBodies = 8;

class MeleeField {
public:
    MeleeField() {
        bench::RegisterEntityBenchClasses();
        game::InstallCreatureClasses();
        ClassInfo::ResetRegistry();
        ClassInfo::Register(ai::EntityContainer::s_classInfo);
        ai::RegisterGameClasses();
        PhysicsWorld::Init();
        PhysicsWorld::CreateWorld(Vec3{-200, -100, -200}, Vec3{200, 100, 200}, 0.0f);
        PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
        bench::AddDemoGroundTerrain(heights);
        container = ai::CreateEntityContainer();
        plainDef.m_name = "body";
        plainDef.m_class = ai::FindGameClass("BaseEntity");
        // Half the bodies across the path, half beside it.
        for (int i = 0; i < kBodies; ++i) {
            ai::BaseEntity* entity = container->GetEntity(
                container->SpawnEntity(plainDef.GetName(), &plainDef, nullptr, ai::kNoEntity, true));
            if (entity == nullptr) continue;
            const Vec3 at{i % 2 == 0 ? 0.0f : 3.0f, 11.0f, -0.5f - float(i / 2)};
            entity->SetPos(at);
            PhysicsMassParams params;
            params.m_mass = 80.0f;
            PhysicsObject* body = PhysicsWorld::CreateDynamicBox(Matrix4::Identity(), Matrix4::FromTranslation(at),
                                                                 Vec3{0.3f, 0.9f, 0.3f}, 0, params);
            if (body == nullptr) continue;
            body->m_owner = entity;
            entity->m_physicsObject = body;
            ++bodies;
        }
        query.SetDamage(10.0f);
        query.SetFlags(game::MeleeHitQuery::kFlagSubSteps);
        query.SetBox(Vec3{-0.05f, -0.05f, -0.6f}, Vec3{0.05f, 0.05f, 0.6f});
        from = Matrix4::FromTranslation(Vec3{0.0f, 11.0f, 0.0f});
        to = Matrix4::RotationY(1.2f);
        to.SetTranslation(Vec3{0.0f, 11.0f, -4.0f});
    }
    ~MeleeField() {
        ai::DestroyEntityContainer();
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
    }
    MeleeField(const MeleeField&) = delete;
    MeleeField& operator=(const MeleeField&) = delete;

    std::vector<std::unique_ptr<float[]>> heights;
    ai::EntityContainer* container = nullptr;
    ai::EntityDef plainDef;
    int bodies = 0;
    game::MeleeHitQuery query;
    Matrix4 from;
    Matrix4 to;
    int64_t engineHits = 0;
    int64_t bareFound = 0;
};

double EnginePass(MeleeField& field) {
    int64_t hits = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int swing = 0; swing < kSwingsPerPass; ++swing) {
        field.query.Start(1.0f, field.from);
        hits += field.query.Update(field.to, kFrame, ai::kDmgSword, 1.0f, nullptr);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    field.engineHits = hits;
    benchmark::DoNotOptimize(hits);
    return seconds;
}

// The query's five step boxes, computed as it computes them, each handed to
// the overlap.
double BarePass(MeleeField& field) {
    int64_t found = 0;
    const game::MeleeHitQuery& query = field.query;
    const BoundingBox box{query.GetBoxMin(), query.GetBoxMax()};
    const Quat fromRotation = Quat::FromMatrix(field.from);
    const Quat toRotation = Quat::FromMatrix(field.to);
    const Vec3 fromPosition = field.from.GetTranslation();
    const Vec3 toPosition = field.to.GetTranslation();
    const auto start = std::chrono::steady_clock::now();
    for (int swing = 0; swing < kSwingsPerPass; ++swing) {
        for (int k = 1; k <= kSubSteps; ++k) {
            const float t = float(k) / float(kSubSteps);
            Matrix4 step = Quat::Slerp(fromRotation, toRotation, t).ToMatrix();
            step.SetTranslation(fromPosition + (toPosition - fromPosition) * t);
            OverlapResultList list;
            PhysicsShared_OverlapOrientedBox(list, MakeOrientedBox(box, step), game::MeleeHitQuery::kBodyKinds,
                                             game::MeleeHitQuery::kBodyMask);
            found += list.m_count;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    field.bareFound = found;
    benchmark::DoNotOptimize(found);
    return seconds;
}

void BM_MeleeQueryRatio(benchmark::State& state) {
    GetGameTimer().SetGameTime(10.0f);
    MeleeField field;
    if (field.bodies != kBodies || field.container == nullptr) {
        state.SkipWithError("the bodies were not made");
        return;
    }
    kyv::bench::RunAlternatingPasses(
        state, double(kSwingsPerPass) * kSubSteps, [&] { return EnginePass(field); },
        [&] { return BarePass(field); });
    state.counters["hits_per_swing"] = double(field.engineHits) / kSwingsPerPass;
    state.counters["bodies_per_swing"] = double(field.bareFound) / kSwingsPerPass;
    if (field.engineHits == 0 || field.bareFound == 0) state.SkipWithError("the blade met nothing");
}
BENCHMARK(BM_MeleeQueryRatio)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
