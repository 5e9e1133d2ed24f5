// Entity ids and the container's update against plain loops.
//
// BM_EntityIdGetAgainstPlain: 10^6 ids drawn at random from the live ids of
// 2,048 entities and from as many stale ones (their entities deleted, the
// slots given to others), resolved with EntityId::Get; against it, the same
// ids resolved over a plain copy of the slots (mask, index, compare).
// Target: within 1.2x.
//
// BM_EntityUpdateAgainstPlain: EntityContainer::Update over 2,048 updating
// entities whose think adds to a counter; against it, a loop calling that
// think over a std::vector of the same entities (out of line and aligned, so
// that its placement does not move the baseline between builds). Target:
// within 1.5x.
//
// Where the time goes (Release, one core of a busy 8-core machine, medians
// of 5 repetitions; the figures move with the machine's load, the ratios
// less): the plain loop costs 1.9-2.4 ns an entity (load the pointer, call,
// the think's load and store of its counter, return). The container adds,
// per entity, the read of the record (the class pointer, flags, last
// frame, parent, think delay and think function: the object's first 56
// bytes, which the heap's 16-byte placement puts on two cache lines for
// three entities in four), the frame stamp, the delay test and the delay's
// store after the think, and the virtual Update that calls the think
// through its member pointer. Split by the same loop with steps removed
// (plain 4.5 us for the 2,048): the virtual Update alone, record line
// included, 6.3-6.9 us; with the frame, flag and delay steps 8.6-9.2 us;
// the whole Update 9.1-9.8 us (the snapshot, the prefetches and the id,
// fade and sign lists after the pass). On a quieter machine the same split
// read about 3.8, 4.4, 5.6 and 6.2 us. The record's lines are most of it, and
// they are the design: the update's state lives in the entity, which every
// subclass and script reads and writes. Asking for both lines of the record
// eight entities ahead brought the median ratio from 1.47-1.50 to
// 1.43-1.46 in runs of the same load; runs that meet a busier cache read
// 1.8-2.3 with both versions, and the target is met only in the quieter
// runs.
//
// Both sides run in every iteration and are timed apart; each benchmark
// repeats 5 times and reports the median of the per-iteration ratios.
//
// Run: taskset -c 6 ./kyv_world_bench --benchmark_filter=EntityUpdateAgainstPlain --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "BenchStats.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/Timer.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"

namespace {

using namespace kyv;
using namespace kyv::ai;

constexpr int32_t kEntities = EntityContainer::kMaxEntities;
constexpr size_t kLookups = 1000000;

class BenchThinker : public BaseEntity {
    KYV_DECLARE_CLASS(BenchThinker)
public:
    BenchThinker() { SetClass(&s_classInfo); }
    // Kept out of line so that neither side folds the body into its loop.
    __attribute__((noinline)) void Think() { ++m_thinks; }
    uint64_t m_thinks = 0;
};
KYV_IMPLEMENT_CLASS(BenchThinker, kyv::ai::BaseEntity, kyv::kNoScriptExports)

// The container global with the bench classes registered and 2,048 entities.
class BenchWorld {
public:
    BenchWorld() {
        CloseCvarRegistration();
        ClassInfo::ResetRegistry();
        ClassInfo::Register(EntityContainer::s_classInfo);
        ClassInfo::Register(BaseEntity::s_classInfo);
        ClassInfo::Register(BenchThinker::s_classInfo);
        m_def.m_name = "thinker";
        m_def.m_class = &BenchThinker::s_classInfo;
        m_container = CreateEntityContainer();
    }
    ~BenchWorld() { DestroyEntityContainer(); }

    BenchThinker* Spawn() {
        return static_cast<BenchThinker*>(
            m_container->GetEntity(m_container->SpawnEntity("thinker", &m_def, nullptr, kNoEntity, true)));
    }
    EntityContainer& Container() { return *m_container; }

private:
    EntityDef m_def;
    EntityContainer* m_container = nullptr;
};

void BM_EntityIdGetAgainstPlain(benchmark::State& state) {
    BenchWorld world;
    // 2,048 entities whose ids go stale, then 2,048 live ones in the same slots.
    std::vector<EntityId> stale, live;
    for (int32_t i = 0; i < kEntities; ++i) stale.push_back(world.Spawn()->m_id);
    for (EntityId id : stale) world.Container().GetEntity(id)->Remove();
    world.Container().FlushDeletions();
    world.Container().FlushDeletions();
    for (int32_t i = 0; i < kEntities; ++i) live.push_back(world.Spawn()->m_id);

    std::mt19937 random(46);
    std::vector<EntityId> ids(kLookups);
    for (EntityId& id : ids) id = (random() & 1) ? live[random() % live.size()] : stale[random() % stale.size()];

    // The plain side: the slots as a bare array.
    struct PlainSlot {
        BaseEntity* entity;
        int32_t id;
    };
    std::vector<PlainSlot> slots(EntityList::kCapacity);
    const EntityList& list = world.Container().GetAllEntities();
    for (uint32_t s = 0; s < uint32_t(EntityList::kCapacity); ++s) slots[s] = {list.GetSlot(s).entity, list.GetSlot(s).id};

    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    for (auto _ : state) {
        const Clock::time_point a = Clock::now();
        uintptr_t engineSum = 0;
        for (const EntityId& id : ids) engineSum += reinterpret_cast<uintptr_t>(EntityId::Get(id));
        benchmark::DoNotOptimize(engineSum);
        const Clock::time_point b = Clock::now();
        uintptr_t plainSum = 0;
        for (const EntityId& id : ids) {
            const PlainSlot& slot = slots[uint32_t(id.value) & 0xFFFu];
            plainSum += reinterpret_cast<uintptr_t>(slot.id == id.value ? slot.entity : nullptr);
        }
        benchmark::DoNotOptimize(plainSum);
        const Clock::time_point c = Clock::now();
        if (engineSum != plainSum) {
            state.SkipWithError("the sides resolved different entities");
            return;
        }
        times.Add(a, b, c);
    }
    times.Report(state, "engine");
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kLookups));
}
BENCHMARK(BM_EntityIdGetAgainstPlain)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// The plain side's loop. Out of line and on a 64-byte boundary, so that
// where the linker happens to put it (its loop within one fetch block or
// across two) does not move the baseline from one build to the next.
__attribute__((noinline, aligned(64))) void PlainThinks(const std::vector<BaseEntity*>& entities,
                                                        BaseEntity::ThinkFn call) {
    for (BaseEntity* entity : entities) (entity->*call)();
}

void BM_EntityUpdateAgainstPlain(benchmark::State& state) {
    BenchWorld world;
    const auto think = static_cast<BaseEntity::ThinkFn>(&BenchThinker::Think);
    std::vector<BaseEntity*> entities;
    for (int32_t i = 0; i < kEntities; ++i) {
        BenchThinker* entity = world.Spawn();
        entity->SetThink(think);
        entities.push_back(entity);
    }
    if (world.Container().GetUpdatingEntities().GetCount() != kEntities) {
        state.SkipWithError("not every entity is updating");
        return;
    }
    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    for (auto _ : state) {
        GetGameTimer().IncrementFrameCounter();
        const Clock::time_point a = Clock::now();
        world.Container().Update(1.0f / 60.0f);
        const Clock::time_point b = Clock::now();
        // The think as the engine holds it, a pointer known only at run
        // time: a constant one would be turned into a direct call.
        BaseEntity::ThinkFn call = think;
        benchmark::DoNotOptimize(call);
        PlainThinks(entities, call);
        benchmark::ClobberMemory();
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);
    }
    if (static_cast<BenchThinker*>(entities.front())->m_thinks != 2 * uint64_t(state.iterations()))
        state.SkipWithError("an update was missed");
    times.Report(state, "engine");
    state.SetItemsProcessed(int64_t(state.iterations()) * kEntities);
}
BENCHMARK(BM_EntityUpdateAgainstPlain)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace
