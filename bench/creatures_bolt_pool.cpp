// 1,000 plasma bolts taken from and given back to the class's pool (the
// class record's create and destroy functions, which construct the bolt in
// a pooled block and destroy it there) against the same 1,000 bolts spawned
// from a def and removed through the entity container: SpawnEntity (id,
// spawn: the flight light, the think), Remove (the light given back, the
// deletion queued), and the two deletion flushes that destroy them (through
// the same pool). Both sides hold all 1,000 at their peak.
// Target: the pool's side at most 0.5x the container's (BM_BoltPoolRatio's
// counter "ratio"; "engine_ns" and "bare_ns" per bolt).
//
// Run: ./kyv_creatures_bench --benchmark_filter=BoltPool
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "BenchStats.h"
#include "core/ClassInfo.h"
#include "core/Timer.h"
#include "creatures/CreatureClasses.h"
#include "creatures/weapons/DisrupterProjectile.h"
#include "entities/EntityLibraryClasses.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"

namespace {

using namespace kyv;

constexpr int kBoltPoolCount = 1000;

class BoltPoolField {
public:
    BoltPoolField() {
        game::InstallEntityLibraryClasses();
        game::InstallCreatureClasses();
        ClassInfo::ResetRegistry();
        ClassInfo::Register(ai::EntityContainer::s_classInfo);
        ai::RegisterGameClasses();
        container = ai::CreateEntityContainer();
        def.m_name = "DisrupterProjectile";
        def.m_class = &game::DisrupterProjectile::ClassRecord();
        GetGameTimer().SetGameTime(10.0f);
        objects.resize(kBoltPoolCount);
        ready = container != nullptr && def.m_class->m_create != nullptr && def.m_class->m_destroy != nullptr;
    }
    ~BoltPoolField() { ai::DestroyEntityContainer(); }
    BoltPoolField(const BoltPoolField&) = delete;
    BoltPoolField& operator=(const BoltPoolField&) = delete;

    ai::EntityContainer* container = nullptr;
    ai::EntityDef def;
    std::vector<kyvUnk*> objects;
    bool ready = false;
    bool failed = false;
};

double EnginePass(BoltPoolField& field) {
    const ClassInfo& info = *field.def.m_class;
    const auto start = std::chrono::steady_clock::now();
    for (kyvUnk*& object : field.objects) object = info.m_create();
    for (kyvUnk* object : field.objects) info.m_destroy(object);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (kyvUnk* object : field.objects) field.failed = field.failed || object == nullptr;
    return seconds;
}

double BarePass(BoltPoolField& field) {
    ai::EntityContainer& container = *field.container;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBoltPoolCount; ++i) {
        ai::BaseEntity* bolt = container.GetEntity(
            container.SpawnEntity(field.def.GetName(), &field.def, nullptr, ai::kNoEntity, true));
        if (bolt == nullptr) {
            field.failed = true;
            continue;
        }
        bolt->Remove();
    }
    container.FlushDeletions();
    container.FlushDeletions();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BoltPoolRatio(benchmark::State& state) {
    BoltPoolField field;
    if (!field.ready) {
        state.SkipWithError("the bolt class has no pool functions");
        return;
    }
    kyv::bench::RunAlternatingPasses(
        state, double(kBoltPoolCount), [&] { return EnginePass(field); }, [&] { return BarePass(field); });
    if (field.failed) state.SkipWithError("a bolt was not made");
    if (game::DisrupterProjectile::GetPoolLiveCount() != 0)
        state.SkipWithError("bolts were left in the pool");
}
BENCHMARK(BM_BoltPoolRatio)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
