/*
 * Checks the pool that runs small tasks on up to three worker threads or, failing that, on the
 * thread that waits for them. Submit puts a function and its argument into one of four slots and
 * returns the slot number or -1; Wait returns once that task is done and may run it itself. Tasks
 * write what they saw into a TaskRecord or bump a counter, and the tests read those after Wait.
 * The pool and tm_enable are shared by the process, so the fixture stops the one and restores the
 * other after each test.
 */
#include "core/WorkerPool.h"

#include "platform/os/Thread.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

using kyv::WorkerPool;

// What one task saw when it ran.
struct TaskRecord {
    // The starting values of the three fields below differ from what a task on the main thread
    // stores, so a task that did not run cannot pass for one that did.
    std::atomic<int> runs{0};
    std::atomic<int> workerIndex{-1};
    std::atomic<kyv::os::ThreadId> thread{0};
    std::atomic<uintptr_t> argument2{~uintptr_t(0)};
};

// The run count goes up last. Whoever sees it above 0 therefore also sees the other three fields
// filled in, which WaitUntilRun depends on.
void RecordTask(uintptr_t argument, uintptr_t argument2) {
    auto* record = reinterpret_cast<TaskRecord*>(argument);
    record->workerIndex.store(kyv::GetWorkerIndex());
    record->thread.store(kyv::os::CurrentThreadId());
    record->argument2.store(argument2);
    record->runs.fetch_add(1);
}

// Hands the record over by address, so it must stay alive until its task has finished.
uintptr_t Arg(TaskRecord& record) {
    return reinterpret_cast<uintptr_t>(&record);
}

// A failsafe against a hang, not a timing requirement: the protocol guarantees
// that a woken worker takes the task.
bool WaitUntilRun(const TaskRecord& record) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (record.runs.load() == 0) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        // Polls without calling WorkerPool::Wait, which could run the task on this thread and hide
        // whether a worker took it.
        kyv::os::YieldThread();
    }
    return true;
}

// Each test starts its own pool with tm_enable on and stops it afterwards.
class WorkerPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedEnable = kyv::g_tmEnable.GetInt();
        kyv::g_tmEnable.SetInt(1);
    }
    void TearDown() override {
        // The threads end before the variable changes back, so no worker of this test sees the
        // restored value.
        WorkerPool::Stop();
        kyv::g_tmEnable.SetInt(m_savedEnable);
    }
    int m_savedEnable = 1;
};

// The count is processors - 1, held to at most 3: 2 gives 1, 4 gives 3 and 8 still gives 3. An
// unreadable count of 0 is treated like a large machine.
TEST_F(WorkerPoolTest, StartsOneWorkerPerExtraProcessorUpToThree) {
    struct Case {
        int processors;
        int workers;
    };
    // 0: the processor count could not be read.
    const Case cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {8, 3}, {0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.processors);
        WorkerPool::Start(c.processors);
        EXPECT_EQ(WorkerPool::GetThreadCount(), c.workers);
        WorkerPool::Stop();
        EXPECT_EQ(WorkerPool::GetThreadCount(), 0);
    }
}

TEST_F(WorkerPoolTest, WorkersAreNamedAndKnowTheirIndex) {
    WorkerPool::Start(8);
    ASSERT_EQ(WorkerPool::GetThreadCount(), 3);
    for (int i = 0; i < 3; ++i) {
        // Linux thread names hold 15 characters and a terminator, and "worker_thread#1" fills that
        // exactly.
        char name[16] = {};
        ASSERT_EQ(pthread_getname_np(pthread_t(WorkerPool::GetThreadId(i)), name, sizeof(name)), 0);
        EXPECT_EQ(std::string(name), "worker_thread#" + std::to_string(i + 1));
    }
    // Workers use ids 0 to 2 here but indexes 1 to 3, because index 0 stands for any thread
    // outside the pool. An id past the last worker is 0.
    EXPECT_EQ(WorkerPool::GetThreadId(3), 0u);
    EXPECT_EQ(kyv::GetWorkerIndex(), 0);

    // Every task that ran off the main thread saw the index of its worker.
    for (int round = 0; round < 200; ++round) {
        // The record dies at the end of each round, which is sound only because Wait returns after
        // the task has finished.
        TaskRecord record;
        const int slot = WorkerPool::Submit(&RecordTask, Arg(record));
        ASSERT_GE(slot, 0);
        WorkerPool::Wait(slot);
        ASSERT_EQ(record.runs.load(), 1);
        EXPECT_EQ(record.argument2.load(), 0u);
        const int index = record.workerIndex.load();
        // Either thread may win the task, so both outcomes are accepted, and each must agree with
        // the index that was recorded.
        if (record.thread.load() == kyv::os::CurrentThreadId()) {
            EXPECT_EQ(index, 0);
        } else {
            ASSERT_GE(index, 1);
            ASSERT_LE(index, 3);
            EXPECT_EQ(record.thread.load(), WorkerPool::GetThreadId(index - 1));
        }
    }
}

TEST_F(WorkerPoolTest, WithOneProcessorTasksRunInsideWait) {
    WorkerPool::Start(1);
    ASSERT_EQ(WorkerPool::GetThreadCount(), 0);
    TaskRecord records[2];
    const int first = WorkerPool::Submit(&RecordTask, Arg(records[0]));
    const int second = WorkerPool::Submit(&RecordTask, Arg(records[1]));
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(records[0].runs.load(), 0);
    EXPECT_EQ(records[1].runs.load(), 0);

    // Waiting for the second task runs that one alone; the first stays queued although it was
    // submitted earlier.
    WorkerPool::Wait(second);
    EXPECT_EQ(records[0].runs.load(), 0);
    EXPECT_EQ(records[1].runs.load(), 1);
    WorkerPool::Wait(first);
    for (const TaskRecord& r : records) {
        EXPECT_EQ(r.runs.load(), 1);
        EXPECT_EQ(r.thread.load(), kyv::os::CurrentThreadId());
        EXPECT_EQ(r.workerIndex.load(), 0);
    }
}

TEST_F(WorkerPoolTest, WaitOnAFinishedSlotReturnsAtOnce) {
    WorkerPool::Start(8);
    ASSERT_EQ(WorkerPool::GetThreadCount(), 3);
    TaskRecord record;
    const int slot = WorkerPool::Submit(&RecordTask, Arg(record));
    ASSERT_GE(slot, 0);
    ASSERT_TRUE(WaitUntilRun(record)); // a worker ran it
    EXPECT_GE(record.workerIndex.load(), 1);
    // The slot is already finished, so both calls return without running the task again.
    WorkerPool::Wait(slot);
    WorkerPool::Wait(slot);
    EXPECT_EQ(record.runs.load(), 1);
}

TEST_F(WorkerPoolTest, DisabledPoolRunsTasksOnTheWaitingThread) {
    WorkerPool::Start(8);
    // The threads still exist, but tasks submitted from here on are not given to them.
    kyv::g_tmEnable.SetInt(0);
    EXPECT_FALSE(WorkerPool::IsEnabled());

    TaskRecord records[4];
    int slots[4];
    for (int i = 0; i < 4; ++i) {
        slots[i] = WorkerPool::Submit(&RecordTask, Arg(records[i]));
        ASSERT_GE(slots[i], 0);
    }
    for (const TaskRecord& r : records) EXPECT_EQ(r.runs.load(), 0);

    // A fifth outstanding task is refused, and waiting for the refusal does nothing.
    TaskRecord refused;
    // All four slots are taken, and the refused task is not kept for later: its count stays 0
    // until it is submitted anew below.
    EXPECT_EQ(WorkerPool::Submit(&RecordTask, Arg(refused)), -1);
    WorkerPool::Wait(-1);
    WorkerPool::Wait(WorkerPool::kSlotCount);
    EXPECT_EQ(refused.runs.load(), 0);

    for (int i = 0; i < 4; ++i) {
        WorkerPool::Wait(slots[i]);
        EXPECT_EQ(records[i].runs.load(), 1);
        EXPECT_EQ(records[i].workerIndex.load(), 0);
        EXPECT_EQ(records[i].thread.load(), kyv::os::CurrentThreadId());
    }
    // Once waited for, the slots take new tasks again.
    const int slot = WorkerPool::Submit(&RecordTask, Arg(refused));
    ASSERT_GE(slot, 0);
    WorkerPool::Wait(slot);
    EXPECT_EQ(refused.runs.load(), 1);
}

TEST_F(WorkerPoolTest, ReenablingDoesNotHandOldTasksToWorkers) {
    WorkerPool::Start(8);
    ASSERT_EQ(WorkerPool::GetThreadCount(), 3);
    kyv::g_tmEnable.SetInt(0);
    TaskRecord old;
    const int oldSlot = WorkerPool::Submit(&RecordTask, Arg(old));
    ASSERT_GE(oldSlot, 0);

    kyv::g_tmEnable.SetInt(1);
    EXPECT_TRUE(WorkerPool::IsEnabled());
    TaskRecord fresh;
    const int freshSlot = WorkerPool::Submit(&RecordTask, Arg(fresh));
    ASSERT_GE(freshSlot, 0);
    // Once the fresh task has run, a worker has been awake with the old one still queued. That
    // makes the zero count checked below meaningful.
    ASSERT_TRUE(WaitUntilRun(fresh));
    EXPECT_GE(fresh.workerIndex.load(), 1);

    // The task queued while the pool was off was left for the waiting thread.
    EXPECT_EQ(old.runs.load(), 0);
    WorkerPool::Wait(oldSlot);
    EXPECT_EQ(old.runs.load(), 1);
    EXPECT_EQ(old.workerIndex.load(), 0);
    WorkerPool::Wait(freshSlot);
    EXPECT_EQ(fresh.runs.load(), 1);
}

TEST_F(WorkerPoolTest, TaskWithoutFunctionIsRefused) {
    WorkerPool::Start(1);
    // The refusal shows as -1, the same value as when no slot is free.
    EXPECT_EQ(WorkerPool::Submit(nullptr, 0), -1);
}

// Takes a bit of each result, so the compiler cannot drop the loop in CountingTask as unused work.
std::atomic<uint64_t> g_sink{0};

void CountingTask(uintptr_t argument, uintptr_t) {
    auto* counter = reinterpret_cast<std::atomic<int>*>(argument);
    // A little work so that tasks overlap with the submitter.
    uint64_t x = argument;
    for (int i = 0; i < 200; ++i) x = x * 6364136223846793005ull + 1442695040888963407ull;
    g_sink.fetch_add(x & 1, std::memory_order_relaxed);
    // Counted after the work, so a Wait that returned too early would be seen as a missing run.
    counter->fetch_add(1);
}

TEST_F(WorkerPoolTest, ManyTasksRunExactlyOnceEach) {
    WorkerPool::Start(8);
    constexpr int kRounds = 1500;
    constexpr int kPerRound = 4;
    // Sized once, since atomics cannot be moved, and every counter starts at 0. Each round owns
    // four entries even when it submits fewer tasks.
    std::vector<std::atomic<int>> counters(kRounds * kPerRound);
    int refusals = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Switch the pool off and on now and then while tasks are queued.
        if (round % 97 == 50) kyv::g_tmEnable.SetInt(0);
        // The pool is off for rounds 50 to 59 of every 97, so the changes fall on rounds with
        // different task counts.
        if (round % 97 == 60) kyv::g_tmEnable.SetInt(1);
        int slots[kPerRound];
        const int count = 1 + round % kPerRound;
        for (int i = 0; i < count; ++i) {
            slots[i] = WorkerPool::Submit(&CountingTask,
                                          reinterpret_cast<uintptr_t>(&counters[round * kPerRound + i]));
            if (slots[i] < 0) ++refusals;
        }
        // Wait in a varying order.
        for (int i = 0; i < count; ++i) WorkerPool::Wait(slots[(i + round) % count]);
        // The wait above starts at a rotating slot: round 7 has four tasks and waits in the order
        // 3, 0, 1, 2.
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(counters[round * kPerRound + i].load(), 1) << round << " " << i;
    }
    // At most four tasks are outstanding and each round waits for all of its own, so a free slot
    // must exist for every Submit.
    EXPECT_EQ(refusals, 0);
    for (int i = 0; i < kRounds * kPerRound; ++i) {
        // Entry 5 is task 1 of round 1, which submits two tasks, so 1 is expected. Entry 1 is task
        // 1 of round 0, which submits one, so 0 is expected. This last pass also catches tasks
        // that ran again after their round was checked.
        const int expected = i % kPerRound < 1 + (i / kPerRound) % kPerRound ? 1 : 0;
        ASSERT_EQ(counters[i].load(), expected) << i;
    }
}

TEST(WorkerPoolCvar, TmEnableRecord) {
    EXPECT_STREQ(kyv::g_tmEnable.GetName(), "tm_enable");
    EXPECT_STREQ(kyv::g_tmEnable.GetDefault(), "1");
    EXPECT_EQ(kyv::g_tmEnable.GetType(), kyv::CVAR_INT);
    EXPECT_EQ(kyv::g_tmEnable.GetFlags(), uint32_t(kyv::CVAR_NOSAVE));
    // Kept by hand because this test does not use the fixture that restores the variable.
    const int saved = kyv::g_tmEnable.GetInt();
    kyv::g_tmEnable.SetInt(7); // clamped to 0..1
    EXPECT_EQ(kyv::g_tmEnable.GetInt(), 1);
    EXPECT_TRUE(WorkerPool::IsEnabled());
    kyv::g_tmEnable.SetInt(saved);
}

} // namespace
