// Worker pool latencies: from Submit until the task has run.
#include "core/WorkerPool.h"

#include "platform/os/Thread.h"

#include <atomic>
#include <benchmark/benchmark.h>

namespace {

using kyv::WorkerPool;

void MarkDone(uintptr_t argument, uintptr_t) {
    reinterpret_cast<std::atomic<int>*>(argument)->store(1, std::memory_order_release);
}

struct PoolRun {
    explicit PoolRun(int processors) {
        kyv::g_tmEnable.SetInt(1);
        WorkerPool::Start(processors);
    }
    ~PoolRun() { WorkerPool::Stop(); }
};

// Submit, then spin until a worker has run the task (the wake-up latency of a
// worker), then Wait to free the slot.
void BM_WorkerSubmitToDone(benchmark::State& state) {
    PoolRun pool(8);
    if (WorkerPool::GetThreadCount() == 0) {
        state.SkipWithError("no worker threads");
        return;
    }
    std::atomic<int> done{0};
    for (auto _ : state) {
        done.store(0, std::memory_order_relaxed);
        const int slot = WorkerPool::Submit(&MarkDone, reinterpret_cast<uintptr_t>(&done));
        while (done.load(std::memory_order_acquire) == 0) kyv::os::YieldThread();
        WorkerPool::Wait(slot);
    }
}
BENCHMARK(BM_WorkerSubmitToDone)->UseRealTime();

// Submit then Wait at once, as the game frame does with a short task: the
// task runs on whichever side takes it first.
void BM_WorkerSubmitThenWait(benchmark::State& state) {
    PoolRun pool(int(state.range(0)));
    std::atomic<int> done{0};
    for (auto _ : state) {
        const int slot = WorkerPool::Submit(&MarkDone, reinterpret_cast<uintptr_t>(&done));
        WorkerPool::Wait(slot);
    }
}
BENCHMARK(BM_WorkerSubmitThenWait)->Arg(1)->Arg(8)->UseRealTime();

} // namespace
