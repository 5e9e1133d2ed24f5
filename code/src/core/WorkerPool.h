#pragma once
// The worker pool: up to three threads beside the main thread and a ring of
// four task slots. The main thread submits a task and later waits for its
// slot; a task that no worker has taken by then (the pool is off, has no
// threads, or the workers are busy) runs inside Wait on the waiting thread.
#include "core/Cvar.h"
#include "platform/os/Thread.h"

#include <cstdint>

namespace kyv {

// Task arguments are pointer-wide.
using WorkerTask = void (*)(uintptr_t argument, uintptr_t argument2);

class WorkerPool {
public:
    static constexpr int kSlotCount = 4;
    static constexpr int kMaxThreads = 3;
    static constexpr size_t kStackSize = 0x20000;

    // Clears head, claim, the enabled flag and the slots (run by a static
    // initialiser; ignored while workers run).
    static void Init();
    // Starts one worker per processor beyond the first, at most three (three
    // when the processor count cannot be read). forcedProcessorCount >= 0
    // stands in for the process's processor count.
    static void Start(int forcedProcessorCount = -1);
    // Ends the workers and closes the events.
    static void Stop();
    // Queues a task and returns its slot 0..3, or -1 when the task is refused
    // (no function, or the slot it would take still holds an outstanding task).
    static int Submit(WorkerTask function, uintptr_t argument);
    // Returns when the slot's task has run, running it here when no worker has
    // taken it. A slot outside 0..3 (a refused submission) returns at once.
    static void Wait(int slot);

    static int GetThreadCount();
    static os::ThreadId GetThreadId(int index); // 0 outside 0..thread count-1
    static bool IsEnabled();
};

// The calling thread's worker index: 0 for the main thread, 1 to 3 for the
// pool's workers.
int GetWorkerIndex();
void SetWorkerIndex(int index);

// tm_enable: 1 runs tasks on the workers, 0 runs every task inside Wait.
extern Cvar g_tmEnable;

} // namespace kyv
