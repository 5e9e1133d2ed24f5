// The action event queue's delivery against direct input calls.
//
// BM_ActionQueueAgainstDirect: 128 due events (a full queue) aimed at 128
// entities, each carrying an integer parameter, delivered by
// ActionEvent::ProcessQueue (target, activator and sender resolved by id,
// the input found through AcceptEvent, the record and node given back);
// against it, the same 128 AcceptEvent calls made directly on the entity
// pointers with the same parameter. The queue is filled before the timed
// part of each iteration. Target: within 1.5x.
//
// Both sides run in every iteration and are timed apart; the benchmark
// repeats 5 times and reports the median of the per-iteration ratios.
//
// Run: ./kyv_world_bench --benchmark_filter=ActionQueue
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchStats.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"

namespace {

using namespace kyv;
using namespace kyv::ai;

constexpr int32_t kEvents = ActionEvent::kMaxQueued;

// An entity with one input that adds its parameter to a counter.
class BenchReceiver : public BaseEntity {
    KYV_DECLARE_CLASS(BenchReceiver)
public:
    BenchReceiver() { SetClass(&s_classInfo); }
    const DataDescHeader* GetDataDesc() const override;
    // Kept out of line so that neither side folds the body into its loop.
    __attribute__((noinline)) void ActionAdd(InputData& data) { m_sum += uint64_t(data.value.ToInt()); }
    uint64_t m_sum = 0;
};
KYV_IMPLEMENT_CLASS(BenchReceiver, kyv::ai::BaseEntity, kyv::kNoScriptExports)

using ReceiverDesc = DataDescFor<BenchReceiver>;
constexpr DataDescEntry kReceiverEntries[] = {
    ReceiverDesc::Input<&BenchReceiver::ActionAdd>("ActionAdd", "Add"),
};
constexpr DataDescHeader kReceiverDesc = MakeDataDesc(kReceiverEntries, "BenchReceiver", &g_baseEntityDataDesc);
const DataDescHeader* BenchReceiver::GetDataDesc() const { return &kReceiverDesc; }

// The container global with the bench class registered, and the queue.
class ActionBenchWorld {
public:
    ActionBenchWorld() {
        CloseCvarRegistration();
        ClassInfo::ResetRegistry();
        ClassInfo::Register(EntityContainer::s_classInfo);
        ClassInfo::Register(BaseEntity::s_classInfo);
        ClassInfo::Register(BenchReceiver::s_classInfo);
        m_def.m_name = "receiver";
        m_def.m_class = &BenchReceiver::s_classInfo;
        ActionEvent::InitQueue();
        m_container = CreateEntityContainer();
    }
    ~ActionBenchWorld() {
        DestroyEntityContainer();
        ActionEvent::DestroyQueue();
    }

    BenchReceiver* Spawn() {
        return static_cast<BenchReceiver*>(
            m_container->GetEntity(m_container->SpawnEntity("receiver", &m_def, nullptr, kNoEntity, true)));
    }

private:
    EntityDef m_def;
    EntityContainer* m_container = nullptr;
};

void BM_ActionQueueAgainstDirect(benchmark::State& state) {
    ActionBenchWorld world;
    std::vector<BenchReceiver*> targets;
    for (int32_t i = 0; i < kEvents; ++i) targets.push_back(world.Spawn());
    BenchReceiver* sender = world.Spawn();
    BenchReceiver* activator = world.Spawn();
    Variant parameter;
    parameter.SetInt(3);

    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    for (auto _ : state) {
        for (BenchReceiver* target : targets) {
            ActionEvent* event = ActionEvent::AllocEvent();
            event->sender = sender->m_id;
            event->activator = activator->m_id;
            event->target = target->m_id;
            event->targetName = "receiver";
            event->actionName = "Add";
            Variant::Copy(event->params, parameter);
            ActionEvent::Queue(event);
        }
        const Clock::time_point a = Clock::now();
        ActionEvent::ProcessQueue(1.0f / 60.0f);
        const Clock::time_point b = Clock::now();
        for (BenchReceiver* target : targets) target->AcceptEvent("Add", activator, sender, parameter);
        benchmark::ClobberMemory();
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);
    }
    if (ActionEvent::GetQueuedCount() != 0 || targets.front()->m_sum != 6 * uint64_t(state.iterations()))
        state.SkipWithError("an event was not delivered");
    times.Report(state, "queue");
    state.SetItemsProcessed(int64_t(state.iterations()) * kEvents);
}
BENCHMARK(BM_ActionQueueAgainstDirect)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace
