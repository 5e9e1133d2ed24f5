// The think of 32 Spargs (Sparg::Think: perception, one run of the state
// thread with the Sparg's state choice and states, navigation and the
// aiming of ThinkExtras) against the think of 32 plain creatures
// (BaseMonster) of the same model in the same places.
//
// Both sets stand on the demo landscape's terrain in an 8 x 4 grid, 4 units
// apart, every other column in a group hostile to the other, facing each
// other's rows; the plain creatures stand 2 units beside the Spargs in two
// groups of their own, neutral to the Spargs' groups, so both sets look
// across the same bodies. Both have the walker's skeleton with the Sparg's
// bones named (its fire bone is the walker's Fire_01, its hit bones the
// wrists). Each pass moves the game time on by 0.6 s, so every creature
// looks at the others (every 0.3 s) and no line-of-sight answer is fresh in
// the AI manager's cache (0.5 s). Timed: one full think a creature.
// Counters: ratio (Sparg over plain; target 1.3 or less), engine_ns (a
// Sparg's think) and bare_ns (a plain creature's).
//
// Run: ./kyv_creatures_bench --benchmark_filter=SpargThink
#include <benchmark/benchmark.h>

#include <chrono>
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
#include "creatures/classes/Sparg.h"
#include "entities/EntityLibraryClasses.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsTraces.h"
#include "physics/PhysicsWorld.h"
#include "tests/world/AnimatedTestModels.h"
#include "tools/model/ModelGenerators.h"
#include "world/EntityContainer.h"
#include "world/EntityDefs.h"
#include "world/GameClasses.h"
#include "world/ai/AIManager.h"
#include "world/ai/RelationshipTable.h"

namespace {

using namespace kyv;

constexpr int kSpargThinkCount = 32;
constexpr float kSpargThinkStep = 0.6f;
// The plain creatures' two groups, neutral to the Spargs' 0 and 1.
constexpr int32_t kSpargThinkPlainGroup = 2;

float SpargThinkGround(float x, float z) {
    TraceResult hit;
    TraceLine(nullptr, Vec3{x, 150.0f, z}, Vec3{x, -150.0f, z}, hit, kTraceAllKinds, kTraceAllMask);
    return hit.m_hits != 0 ? 150.0f - hit.m_distance : 0.0f;
}

class SpargThinkField {
public:
    SpargThinkField() {
        game::InstallEntityLibraryClasses();
        game::InstallCreatureClasses();
        ClassInfo::ResetRegistry();
        ClassInfo::Register(ai::EntityContainer::s_classInfo);
        ai::RegisterGameClasses();
        PhysicsWorld::Init();
        PhysicsWorld::CreateWorld(Vec3{-400, -400, -400}, Vec3{400, 400, 400}, 0.0f);
        PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
        bench::AddDemoGroundTerrain(heights);
        if (!model.SetSkeleton(modeltool::MakeWalker(false).skeleton)) return;
        table = ai::RelationshipTable::Create();
        if (table != nullptr) {
            table->SetRelationship(0, 1, ai::RelationshipTable::kHostile);
            table->SetRelationship(1, 0, ai::RelationshipTable::kHostile);
            table->SetRelationship(kSpargThinkPlainGroup, kSpargThinkPlainGroup + 1,
                                   ai::RelationshipTable::kHostile);
            table->SetRelationship(kSpargThinkPlainGroup + 1, kSpargThinkPlainGroup,
                                   ai::RelationshipTable::kHostile);
        }
        manager = ai::AIManager::Create();
        container = ai::CreateEntityContainer();
        spargDef.m_name = "bench_sparg";
        spargDef.m_class = &game::Sparg::ClassRecord();
        plainDef.m_name = "bench_plain";
        plainDef.m_class = &game::BaseMonster::ClassRecord();
        GetGameTimer().SetGameTime(now);
        GetGameTimer().SetDelta(0.05f);
        for (int i = 0; i < kSpargThinkCount; ++i) {
            const int column = i % 8, row = i / 8;
            const float x = float(column) * 4.0f - 14.0f, z = float(row) * 4.0f - 6.0f;
            const Vec3 facing = row % 2 == 0 ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{0.0f, 0.0f, -1.0f};
            auto* sparg = game::Sparg::Cast(Place(spargDef, x, z, facing, column % 2));
            auto* plain = game::BaseMonster::Cast(
                Place(plainDef, x + 2.0f, z, facing, kSpargThinkPlainGroup + column % 2));
            if (sparg == nullptr || plain == nullptr) continue;
            sparg->m_firstHitBone = sparg->FindBone("Rwrist");
            sparg->m_secondHitBone = sparg->FindBone("Lwrist");
            sparg->m_firstFireBone = sparg->FindBone("Fire_01");
            sparg->m_secondFireBone = sparg->m_firstFireBone;
            spargs.push_back(sparg);
            plains.push_back(plain);
        }
    }
    ~SpargThinkField() {
        spargs.clear();
        plains.clear();
        ai::DestroyEntityContainer();
        ai::AIManager::Destroy();
        ai::RelationshipTable::Release();
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
    }
    SpargThinkField(const SpargThinkField&) = delete;
    SpargThinkField& operator=(const SpargThinkField&) = delete;

    void Advance() {
        now += kSpargThinkStep;
        GetGameTimer().SetGameTime(now);
    }

    std::vector<std::unique_ptr<float[]>> heights;
    ai::animtest::TestAnimatedModel model{"models/bench/sparg_walker"};
    ai::RelationshipTable* table = nullptr;
    ai::AIManager* manager = nullptr;
    ai::EntityContainer* container = nullptr;
    ai::EntityDef spargDef;
    ai::EntityDef plainDef;
    std::vector<game::Sparg*> spargs;
    std::vector<game::BaseMonster*> plains;
    float now = 10.0f;

private:
    ai::BaseEntity* Place(ai::EntityDef& def, float x, float z, const Vec3& facing, int32_t group) {
        auto* creature = game::BaseMonster::Cast(
            container->GetEntity(container->SpawnEntity(def.GetName(), &def, nullptr, ai::kNoEntity, true)));
        if (creature == nullptr) return nullptr;
        creature->SetRenderModel(&model.Model());
        creature->SetPos(Vec3{x, SpargThinkGround(x, z) + 0.1f, z});
        creature->FaceDirection(facing);
        creature->SetRelationshipGroup(group);
        creature->m_stateThread.ResetToState(kStateCombat, 0.0f);
        return creature;
    }
};

template <class Creature>
double SpargThinkPass(SpargThinkField& field, const std::vector<Creature*>& creatures) {
    field.Advance();
    const auto start = std::chrono::steady_clock::now();
    for (Creature* creature : creatures) {
        creature->m_flags = uint8_t(creature->m_flags & ~game::BaseMonster::kFlagLightThink);
        creature->Think();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SpargThinkRatio(benchmark::State& state) {
    SpargThinkField field;
    if (int(field.spargs.size()) != kSpargThinkCount || int(field.plains.size()) != kSpargThinkCount ||
        field.manager == nullptr || field.table == nullptr) {
        state.SkipWithError("the creatures were not made");
        return;
    }
    bench::RunAlternatingPasses(
        state, double(kSpargThinkCount), [&] { return SpargThinkPass(field, field.spargs); },
        [&] { return SpargThinkPass(field, field.plains); });
    int64_t remembered = 0;
    for (const game::Sparg* sparg : field.spargs) remembered += sparg->m_entityMemory.GetCount();
    if (remembered == 0) state.SkipWithError("the Spargs saw nothing");
}
BENCHMARK(BM_SpargThinkRatio)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
