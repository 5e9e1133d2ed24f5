#include "core/WorkerPool.h"

#include "core/Log.h"
#include "platform/os/Sync.h"
#include "platform/os/System.h"

#include <atomic>
#include <cstdio>
#include <optional>

namespace kyv {

namespace {

constexpr int32_t kSlotFree = 0;
constexpr int32_t kSlotQueued = 1;
constexpr int32_t kSlotRunning = 2;

// Each slot and each shared counter sits on its own cache line, so workers
// polling one do not disturb the others.
struct alignas(64) TaskSlot {
    WorkerTask function = nullptr;
    uintptr_t argument = 0;
    uintptr_t argument2 = 0;
    std::atomic<int32_t> state{kSlotFree};
};

struct alignas(64) Counter {
    std::atomic<int64_t> value{0};
};

struct alignas(64) Flag {
    std::atomic<int32_t> value{0};
};

struct PoolState {
    TaskSlot slots[WorkerPool::kSlotCount];
    Counter head;  // tasks ever submitted; the next slot is head & 3
    Counter claim; // claims ever made by workers
    Flag enabled;
    os::CriticalSection lock; // serialises submissions
    int threadCount = 0;
    os::Thread threads[WorkerPool::kMaxThreads];
    std::optional<os::Event> workEvent; // auto-reset: one waiting worker per signal
    std::optional<os::Event> quitEvent; // manual reset: every worker sees it

    void StopWorkers() {
        if (threadCount > 0) {
            quitEvent->Set();
            for (int i = 0; i < threadCount; ++i) threads[i].Join();
            threadCount = 0;
        }
        workEvent.reset();
        quitEvent.reset();
    }

    // At exit a pool that was never stopped still ends its workers, so the
    // threads' joins cannot wait forever.
    ~PoolState() { StopWorkers(); }
};

PoolState& Pool() {
    static PoolState pool;
    return pool;
}

constinit thread_local int t_workerIndex = 0;

// Takes queued tasks while there are any. Every claim that finds its slot no
// longer queued (the main thread ran the task in Wait) is simply used up; a
// worker keeps claiming until claim reaches head, so wake-ups that merged into
// one signal do not leave claim behind head.
void RunQueuedTasks(PoolState& p) {
    while (p.enabled.value.load(std::memory_order_acquire) != 0) {
        const int64_t claimed = p.claim.value.fetch_add(1, std::memory_order_acq_rel);
        if (p.head.value.load(std::memory_order_acquire) <= claimed) {
            p.claim.value.fetch_sub(1, std::memory_order_acq_rel);
            return;
        }
        TaskSlot& slot = p.slots[claimed & (WorkerPool::kSlotCount - 1)];
        int32_t expected = kSlotQueued;
        if (slot.state.compare_exchange_strong(expected, kSlotRunning, std::memory_order_acq_rel)) {
            slot.function(slot.argument, slot.argument2);
            slot.state.exchange(kSlotFree, std::memory_order_acq_rel);
            slot.state.notify_all();
        }
    }
}

void WorkerMain(void* argument) {
    const int number = int(reinterpret_cast<uintptr_t>(argument));
    SetWorkerIndex(number + 1);
    PoolState& p = Pool();
    os::Event* const events[2] = {&*p.quitEvent, &*p.workEvent};
    for (;;) {
        const int signalled = os::Event::WaitAny(events, 2, -1);
        if (signalled == 0) return;
        if (signalled < 0) {
            // The wait itself failed; try again without spinning hot.
            os::SleepMs(1);
            continue;
        }
        RunQueuedTasks(p);
    }
}

void SetEnabled(PoolState& p, bool enabled) {
    if (enabled) {
        // Workers skip whatever was queued while the pool was off: those
        // tasks run in Wait.
        p.claim.value.store(p.head.value.load(std::memory_order_acquire), std::memory_order_release);
        p.enabled.value.store(1, std::memory_order_release);
    } else {
        p.enabled.value.store(0, std::memory_order_release);
    }
}

bool OnTmEnableChanged(Cvar* cvar, uintptr_t) {
    SetEnabled(Pool(), cvar->GetInt() != 0);
    return true;
}

struct PoolInitialiser {
    PoolInitialiser() { WorkerPool::Init(); }
};
PoolInitialiser s_poolInitialiser;

} // namespace

Cvar g_tmEnable("tm_enable", "1", "1: run frame tasks on worker threads; 0: run them on the main thread",
                CVAR_NOSAVE, 0, 1, &OnTmEnableChanged);

int GetWorkerIndex() {
    return t_workerIndex;
}
void SetWorkerIndex(int index) {
    t_workerIndex = index;
}

void WorkerPool::Init() {
    PoolState& p = Pool();
    if (p.threadCount > 0) return;
    p.head.value.store(0);
    p.claim.value.store(0);
    p.enabled.value.store(0);
    for (TaskSlot& slot : p.slots) {
        slot.function = nullptr;
        slot.argument = 0;
        slot.argument2 = 0;
        slot.state.store(kSlotFree);
    }
}

void WorkerPool::Start(int forcedProcessorCount) {
    PoolState& p = Pool();
    if (p.threadCount > 0 || p.workEvent) {
        KYV_LOG_WARNING("WorkerPool: already started");
        return;
    }
    const int processors = forcedProcessorCount >= 0 ? forcedProcessorCount : os::GetProcessorCount();
    int workers = processors == 0 ? kMaxThreads : processors - 1;
    if (workers > kMaxThreads) workers = kMaxThreads;

    p.workEvent.emplace(os::Event::Reset::Auto, false);
    p.quitEvent.emplace(os::Event::Reset::Manual, false);
    SetEnabled(p, g_tmEnable.GetInt() != 0);
    // Without both events no worker could be woken or ended: the pool stays
    // without threads and every task runs in Wait.
    if (!p.workEvent->IsValid() || !p.quitEvent->IsValid()) workers = 0;

    for (int i = 0; i < workers; ++i) {
        os::Thread& thread = p.threads[i];
        if (!thread.Start(&WorkerMain, reinterpret_cast<void*>(uintptr_t(i)), kStackSize)) break;
        char name[32];
        std::snprintf(name, sizeof(name), "worker_thread#%d", i + 1);
        os::SetThreadName(thread.GetId(), name);
        ++p.threadCount;
    }
}

void WorkerPool::Stop() {
    Pool().StopWorkers();
}

int WorkerPool::Submit(WorkerTask function, uintptr_t argument) {
    if (!function) {
        KYV_LOG_ERROR("WorkerPool: task without a function refused");
        return -1;
    }
    PoolState& p = Pool();
    int index;
    {
        os::ScopedLock lock(p.lock);
        const int64_t head = p.head.value.load(std::memory_order_acquire);
        index = int(head & (kSlotCount - 1));
        TaskSlot& slot = p.slots[index];
        if (slot.state.load(std::memory_order_acquire) == kSlotFree) {
            slot.function = function;
            slot.argument = argument;
            slot.argument2 = 0;
            slot.state.store(kSlotQueued, std::memory_order_release);
            p.head.value.fetch_add(1, std::memory_order_acq_rel);
            if (p.enabled.value.load(std::memory_order_acquire) == 1 && p.workEvent) p.workEvent->Set();
            return index;
        }
    }
    KYV_LOG_ERROR("WorkerPool: slot %d still holds an outstanding task (at most %d), task refused", index,
                  kSlotCount);
    return -1;
}

void WorkerPool::Wait(int slotIndex) {
    if (slotIndex < 0 || slotIndex >= kSlotCount) return;
    TaskSlot& slot = Pool().slots[slotIndex];
    int32_t expected = kSlotQueued;
    if (slot.state.compare_exchange_strong(expected, kSlotRunning, std::memory_order_acq_rel)) {
        slot.function(slot.argument, slot.argument2);
        slot.state.store(kSlotFree, std::memory_order_release);
        return;
    }
    // A worker runs it (or it is done): the task is expected to be nearly
    // finished, so spin a little first. A longer task (a slow renderer, more
    // threads than cores) is waited for blocked: spinning on would take the
    // core from the very threads the task needs.
    for (int spins = 0; spins < 64; ++spins) {
        if (slot.state.load(std::memory_order_acquire) == kSlotFree) return;
        os::YieldThread();
    }
    for (int32_t state = slot.state.load(std::memory_order_acquire); state != kSlotFree;
         state = slot.state.load(std::memory_order_acquire))
        slot.state.wait(state, std::memory_order_acquire);
}

int WorkerPool::GetThreadCount() {
    return Pool().threadCount;
}

os::ThreadId WorkerPool::GetThreadId(int index) {
    PoolState& p = Pool();
    return index >= 0 && index < p.threadCount ? p.threads[index].GetId() : 0;
}

bool WorkerPool::IsEnabled() {
    return Pool().enabled.value.load(std::memory_order_acquire) != 0;
}

} // namespace kyv
