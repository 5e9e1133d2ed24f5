#include "platform/os/RecursiveLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using kyv::os::RecursiveLock;

namespace {

TEST(RecursiveLock, OwnerReentersAndOthersWaitUntilTheLastLeave) {
    RecursiveLock lock;
    lock.Enter();
    lock.Enter();
    EXPECT_TRUE(lock.TryEnter());
    EXPECT_TRUE(lock.IsHeldByCurrentThread());
    auto otherTries = [&lock] {
        bool taken = false;
        std::thread([&] {
            taken = lock.TryEnter();
            if (taken) lock.Leave();
        }).join();
        return taken;
    };
    EXPECT_FALSE(otherTries());
    lock.Leave();
    lock.Leave();
    EXPECT_FALSE(otherTries()) << "still held once";
    lock.Leave();
    EXPECT_FALSE(lock.IsHeldByCurrentThread());
    EXPECT_TRUE(otherTries());
}

// The lock can be taken while the process has a single thread, when it
// takes no atomic step; a thread started then must still wait for it.
TEST(RecursiveLock, ThreadStartedWhileTheLockIsHeldWaitsForIt) {
    RecursiveLock lock;
    lock.Enter();
    std::atomic<bool> entered{false};
    std::thread waiter([&] {
        lock.Enter();
        entered = true;
        lock.Leave();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load());
    lock.Leave();
    waiter.join();
    EXPECT_TRUE(entered.load());
}

// Threads that find the lock taken spin, then sleep and are woken; a plain
// counter changed only under the lock ends exact.
TEST(RecursiveLock, ExcludesUnderContention) {
    RecursiveLock lock;
    constexpr int kThreads = 6;
    constexpr int kRounds = 20000;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&lock, &counter, t] {
            for (int i = 0; i < kRounds; ++i) {
                lock.Enter();
                if ((i + t) % 7 == 0) {
                    lock.Enter(); // a nested entry, as a heap's Realloc makes
                    ++counter;
                    lock.Leave();
                } else {
                    ++counter;
                }
                // Now and then hold the lock long enough for the others to sleep.
                if (i % 1000 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
                lock.Leave();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter, long(kThreads) * kRounds);
}

} // namespace
