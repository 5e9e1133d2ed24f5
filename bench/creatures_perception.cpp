// The perception of 128 creatures, one full think each (BaseMonster::
// UpdatePerception), against the same sight traces and memory updates in a
// plain loop.
//
// 128 creatures stand 1 unit above flat ground in a 16 x 8 grid, 4 units
// apart, every other column in a group hostile to the other; short walls
// stand between some rows so that part of the traces is stopped. Each pass
// moves the game time on by 0.6 s, so every creature looks at the others
// (every 0.3 s) and no line-of-sight answer is fresh in the AI manager's
// cache (0.5 s): every look traces. Timed: one UpdatePerception a creature
// (the look at the other creatures with its hostility, range, view-cone,
// trace and memory steps, the empty stimulus list, the memory's upkeep, the
// enemy's choice and facts). Against it: for each creature a plain loop over
// the same creatures with the same hostility, range and view-cone tests,
// the same trace from the eyes for each one in range, the same memory
// update for each one seen, and the memory's upkeep. Counters: ratio (engine
// over bare; target 1.3 or less), engine_ns and bare_ns per creature.
//
// Run: ./kyv_creatures_bench --benchmark_filter=Perception
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "BenchStats.h"
#include "CreatureBenchSupport.h"
#include "core/ClassInfo.h"
#include "core/Timer.h"
#include "creatures/CreatureClasses.h"
#include "creatures/monsters/BaseMonster.h"
#include "entities/EntityLibraryClasses.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "world/ai/AIManager.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/RelationshipTable.h"

namespace {

using namespace kyv;

constexpr int kPerceptionCreatures = 128;
constexpr float kPerceptionStep = 0.6f;

PhysicsObject* PerceptionStaticBox(const Vec3& min, const Vec3& max) {
    const Vec3 half{(max.x - min.x) * 0.5f, (max.y - min.y) * 0.5f, (max.z - min.z) * 0.5f};
    Matrix4 placement = Matrix4::Identity();
    placement.SetTranslation(Vec3{(max.x + min.x) * 0.5f, (max.y + min.y) * 0.5f, (max.z + min.z) * 0.5f});
    return PhysicsWorld::CreateStaticBox(nullptr, half, placement, kPhysicsGroupStatic);
}

class PerceptionField {
public:
    PerceptionField() {
        bench::StartCreatureBenchWorld(200.0f);
        PerceptionStaticBox(Vec3{-80.0f, -1.0f, -80.0f}, Vec3{80.0f, 0.0f, 80.0f});
        for (int wall = 0; wall < 4; ++wall) {
            const float z = float(wall) * 8.0f - 12.0f + 2.0f;
            PerceptionStaticBox(Vec3{float(wall) * 6.0f - 20.0f, 0.0f, z - 0.25f},
                                Vec3{float(wall) * 6.0f - 8.0f, 3.0f, z + 0.25f});
        }
        table = bench::CreateHostileTable();
        manager = ai::AIManager::Create();
        container = ai::CreateEntityContainer();
        def.m_name = "bench_monster";
        def.m_class = &game::BaseMonster::ClassRecord();
        GetGameTimer().SetGameTime(10.0f);
        for (int i = 0; i < kPerceptionCreatures; ++i) {
            auto* creature = game::BaseMonster::Cast(container->GetEntity(
                container->SpawnEntity(def.GetName(), &def, nullptr, ai::kNoEntity, true)));
            if (creature == nullptr) continue;
            const int column = i % 16, row = i / 16;
            creature->SetPos(Vec3{float(column) * 4.0f - 30.0f, 1.0f, float(row) * 4.0f - 14.0f});
            // Alternate headings so that the view cones differ.
            creature->FaceDirection(row % 2 == 0 ? Vec3{0.0f, 0.0f, -1.0f} : Vec3{0.0f, 0.0f, 1.0f});
            creature->SetRelationshipGroup(column % 2);
            creatures.push_back(creature);
        }
    }
    ~PerceptionField() {
        creatures.clear();
        bench::StopCreatureBenchWorld();
    }
    PerceptionField(const PerceptionField&) = delete;
    PerceptionField& operator=(const PerceptionField&) = delete;

    // The game time of the next pass.
    void Advance() {
        now += kPerceptionStep;
        GetGameTimer().SetGameTime(now);
    }

    ai::RelationshipTable* table = nullptr;
    ai::AIManager* manager = nullptr;
    ai::EntityContainer* container = nullptr;
    ai::EntityDef def;
    std::vector<game::BaseMonster*> creatures;
    float now = 10.0f;
    int64_t engineSeen = 0;
    int64_t bareSeen = 0;
};

void BM_PerceptionRatio(benchmark::State& state) {
    PerceptionField field;
    bench::RunSightRatio(state, field, field.creatures, kPerceptionCreatures, "the creatures were not made",
                         "the two passes remembered different creatures", [](game::BaseMonster* creature) {
                             creature->m_flags =
                                 uint8_t(creature->m_flags & ~game::BaseMonster::kFlagLightThink);
                             creature->UpdatePerception();
                         });
}
BENCHMARK(BM_PerceptionRatio)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
