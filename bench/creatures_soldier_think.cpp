// The think of 32 soldiers (Soldier::Think: perception, one run of the state
// thread with the soldier's state choice and states, navigation and
// ThinkExtras) against the same sight traces and memory updates in a plain
// loop.
//
// 32 soldiers stand on the demo landscape's terrain in an 8 x 4 grid, 4
// units apart, every other column in a group hostile to the other, facing
// each other's rows; half of them hold their position (stand and fire, the
// holding choice), the others choose freely (cover, fire, line of fire).
// Each pass moves the game time on by 0.6 s, so every soldier looks at the
// others (every 0.3 s) and no line-of-sight answer is fresh in the AI
// manager's cache (0.5 s): every look traces. Timed: one full think a
// soldier. Against it: for each soldier a plain loop over the same soldiers
// with the same hostility, range and view-cone tests, the same trace from
// the eyes for each one in range, the same memory update for each one seen,
// and the memory's upkeep. Counters: ratio (engine over bare; target 1.3 or
// less), engine_ns and bare_ns per soldier.
//
// Run: ./kyv_creatures_bench --benchmark_filter=SoldierThink
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "BenchStats.h"
#include "CreatureBenchSupport.h"
#include "Game/StateNames.h"
#include "core/ClassInfo.h"
#include "core/Timer.h"
#include "creatures/CreatureClasses.h"
#include "creatures/classes/Soldier.h"
#include "entities/EntityLibraryClasses.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsTraces.h"
#include "physics/PhysicsWorld.h"
#include "world/EntityContainer.h"
#include "world/EntityDefs.h"
#include "world/GameClasses.h"
#include "world/ai/AIManager.h"
#include "world/ai/RelationshipTable.h"

namespace {

using namespace kyv;

constexpr int kSoldierThinkCount = 32;
constexpr float kSoldierThinkStep = 0.6f;

// The terrain's height under (x, z).
float SoldierThinkGround(float x, float z) {
    TraceResult hit;
    TraceLine(nullptr, Vec3{x, 150.0f, z}, Vec3{x, -150.0f, z}, hit, kTraceAllKinds, kTraceAllMask);
    return hit.m_hits != 0 ? 150.0f - hit.m_distance : 0.0f;
}

class SoldierThinkField {
public:
    SoldierThinkField() {
        game::InstallEntityLibraryClasses();
        game::InstallCreatureClasses();
        ClassInfo::ResetRegistry();
        ClassInfo::Register(ai::EntityContainer::s_classInfo);
        ai::RegisterGameClasses();
        PhysicsWorld::Init();
        PhysicsWorld::CreateWorld(Vec3{-400, -400, -400}, Vec3{400, 400, 400}, 0.0f);
        PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
        bench::AddDemoGroundTerrain(heights);
        table = ai::RelationshipTable::Create();
        if (table != nullptr) {
            table->SetRelationship(0, 1, ai::RelationshipTable::kHostile);
            table->SetRelationship(1, 0, ai::RelationshipTable::kHostile);
        }
        manager = ai::AIManager::Create();
        container = ai::CreateEntityContainer();
        def.m_name = "bench_soldier";
        def.m_class = &game::Soldier::ClassRecord();
        GetGameTimer().SetGameTime(now);
        GetGameTimer().SetDelta(0.05f);
        for (int i = 0; i < kSoldierThinkCount; ++i) {
            auto* soldier = game::Soldier::Cast(container->GetEntity(
                container->SpawnEntity(def.GetName(), &def, nullptr, ai::kNoEntity, true)));
            if (soldier == nullptr) continue;
            const int column = i % 8, row = i / 8;
            const float x = float(column) * 4.0f - 14.0f, z = float(row) * 4.0f - 6.0f;
            soldier->SetPos(Vec3{x, SoldierThinkGround(x, z) + 0.1f, z});
            soldier->FaceDirection(row % 2 == 0 ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{0.0f, 0.0f, -1.0f});
            soldier->SetRelationshipGroup(column % 2);
            soldier->m_holdPosition = i % 2 == 0;
            soldier->m_numGrenades = 0;
            soldier->m_stateThread.ResetToState(kStateCombat, 0.0f);
            soldiers.push_back(soldier);
        }
    }
    ~SoldierThinkField() {
        soldiers.clear();
        ai::DestroyEntityContainer();
        ai::AIManager::Destroy();
        ai::RelationshipTable::Release();
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
    }
    SoldierThinkField(const SoldierThinkField&) = delete;
    SoldierThinkField& operator=(const SoldierThinkField&) = delete;

    void Advance() {
        now += kSoldierThinkStep;
        GetGameTimer().SetGameTime(now);
    }

    std::vector<std::unique_ptr<float[]>> heights;
    ai::RelationshipTable* table = nullptr;
    ai::AIManager* manager = nullptr;
    ai::EntityContainer* container = nullptr;
    ai::EntityDef def;
    std::vector<game::Soldier*> soldiers;
    float now = 10.0f;
    int64_t engineSeen = 0;
    int64_t bareSeen = 0;
};

void BM_SoldierThinkRatio(benchmark::State& state) {
    SoldierThinkField field;
    bench::RunSightRatio(state, field, field.soldiers, kSoldierThinkCount, "the soldiers were not made",
                         "the two passes remembered different soldiers", [](game::Soldier* soldier) {
                             soldier->m_flags =
                                 uint8_t(soldier->m_flags & ~game::BaseMonster::kFlagLightThink);
                             soldier->Think();
                         });
}
BENCHMARK(BM_SoldierThinkRatio)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
