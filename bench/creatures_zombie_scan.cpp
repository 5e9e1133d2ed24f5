// The target scans of 300 zombies (BaseZombie::ScanForTarget) against a
// plain loop of the same work: for each zombie the registered vehicles'
// centres and the AI manager's FindNearestActor round the zombie, each
// tested for life, height and horizontal distance, the nearest kept. The
// zombies stand on a 20 x 15 grid 4 units apart among 16 vehicles and 32
// creatures (registered with the AI manager, spread over the same ground);
// no artifact works, so the artifact list is empty. No physics world: the
// zombies have no bodies, which the scan does not use.
// Target: the scans within 1.3x of the plain loop (BM_ZombieScanRatio's
// counter "ratio"; "engine_ns" and "bare_ns" per zombie scan).
#include <benchmark/benchmark.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "BenchStats.h"
#include "EntityBenchSupport.h"
#include "core/Rand.h"
#include "creatures/CreatureClasses.h"
#include "creatures/zombies/Zombie.h"
#include "world/ai/AIManager.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"

namespace {

using namespace kyv;

constexpr int kZombies = 300;
constexpr int kVehicles = 16;
constexpr int kCreatures = 32;
constexpr int kScansPerPass = 20;

// A creature the AI manager lists: an entity with a think function.
class BenchCreature : public ai::AiCreature {
public:
    explicit BenchCreature(ai::BaseEntity& entity) : ai::AiCreature(entity) {}
};

class ZombieField {
public:
    ZombieField() {
        bench::RegisterEntityBenchClasses();
        game::InstallCreatureClasses();
        ClassInfo::ResetRegistry();
        ClassInfo::Register(ai::EntityContainer::s_classInfo);
        ai::RegisterGameClasses();
        container = ai::CreateEntityContainer();
        manager = ai::AIManager::Create();
        zombieDef.m_name = "zombie";
        zombieDef.m_class = &game::BaseZombie::ClassRecord();
        plainDef.m_name = "actor";
        plainDef.m_class = ai::FindGameClass("BaseEntity");
        SRand(7);
        for (int i = 0; i < kZombies; ++i) {
            auto* zombie = game::BaseZombie::Cast(Spawn(zombieDef));
            if (zombie == nullptr) continue;
            zombie->SetPos(Vec3{float(i % 20) * 4.0f - 40.0f, 0.0f, float(i / 20) * 4.0f - 30.0f});
            zombies.push_back(zombie);
        }
        for (int i = 0; i < kVehicles + kCreatures; ++i) {
            ai::BaseEntity* actor = Spawn(plainDef);
            if (actor == nullptr || manager == nullptr) continue;
            actor->SetPos(Vec3{RandUnit() * 100.0f - 50.0f, 1.0f, RandUnit() * 80.0f - 40.0f});
            if (i < kVehicles) {
                manager->AddVehicle(actor);
            } else {
                // Listed creatures need a think function; it never runs here.
                actor->m_pfnThink = &ai::BaseEntity::Precache;
                creatures.push_back(std::make_unique<BenchCreature>(*actor));
            }
        }
    }
    ~ZombieField() {
        creatures.clear();
        ai::AIManager::Destroy();
        ai::DestroyEntityContainer();
    }
    ZombieField(const ZombieField&) = delete;
    ZombieField& operator=(const ZombieField&) = delete;

    ai::BaseEntity* Spawn(ai::EntityDef& def) {
        return container->GetEntity(
            container->SpawnEntity(def.GetName(), &def, nullptr, ai::kNoEntity, true));
    }

    ai::EntityContainer* container = nullptr;
    ai::AIManager* manager = nullptr;
    ai::EntityDef zombieDef;
    ai::EntityDef plainDef;
    std::vector<game::BaseZombie*> zombies;
    std::vector<std::unique_ptr<BenchCreature>> creatures;
    int64_t engineFound = 0;
    int64_t bareFound = 0;
};

double EnginePass(ZombieField& field) {
    int64_t found = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int scan = 0; scan < kScansPerPass; ++scan) {
        for (game::BaseZombie* zombie : field.zombies) {
            zombie->ScanForTarget();
            found += zombie->GetCurrentTarget().value;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    field.engineFound = found;
    benchmark::DoNotOptimize(found);
    return seconds;
}

double BarePass(ZombieField& field) {
    int64_t found = 0;
    ai::AIManager& manager = *field.manager;
    const auto start = std::chrono::steady_clock::now();
    for (int scan = 0; scan < kScansPerPass; ++scan) {
        for (game::BaseZombie* zombie : field.zombies) {
            const Vec3 position = zombie->GetWorldPosition();
            const float limitSq = zombie->m_lookRadius * zombie->m_lookRadius;
            float bestSq = FLT_MAX;
            ai::BaseEntity* best = nullptr;
            auto consider = [&](ai::BaseEntity* candidate) {
                if ((candidate->m_flags & (ai::kEntityDead | ai::kEntityRemoved)) != 0) return;
                const Vec3 centre = candidate->GetCenter();
                if (std::fabs(centre.y - position.y) > game::BaseZombie::kTargetHeightReach) return;
                const float dx = centre.x - position.x, dz = centre.z - position.z;
                const float distSq = dx * dx + dz * dz;
                if (distSq <= limitSq && distSq < bestSq) {
                    bestSq = distSq;
                    best = candidate;
                }
            };
            for (int32_t i = 0; i < manager.GetVehicleCount(); ++i) consider(manager.GetVehicle(i));
            ai::AiCreature* near[ai::AIManager::kMaxNearestActors];
            const int32_t count = manager.FindNearestActor(position, near);
            for (int32_t i = 0; i < count; ++i) consider(&near[i]->GetCreatureEntity());
            if (best != nullptr) zombie->m_currentTarget = best->m_id;
            found += zombie->GetCurrentTarget().value;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    field.bareFound = found;
    benchmark::DoNotOptimize(found);
    return seconds;
}

void BM_ZombieScanRatio(benchmark::State& state) {
    ZombieField field;
    if (int(field.zombies.size()) != kZombies || field.manager == nullptr) {
        state.SkipWithError("the zombies were not made");
        return;
    }
    kyv::bench::RunAlternatingPasses(
        state, double(kZombies) * kScansPerPass, [&] { return EnginePass(field); },
        [&] { return BarePass(field); });
    if (field.engineFound != field.bareFound) state.SkipWithError("the two passes chose different targets");
}
BENCHMARK(BM_ZombieScanRatio)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
