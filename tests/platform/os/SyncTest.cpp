/*
 * Checks events, alone and waited on in pairs, and the recursive lock. A wait of 0 ms only polls,
 * so a single thread can check most states without blocking.
 */
#include "platform/os/Sync.h"
#include "platform/os/Thread.h"

#include <atomic>
#include <gtest/gtest.h>

using kyv::os::Event;

TEST(Event, AutoResetReleasesOneWaitPerSet) {
    Event e(Event::Reset::Auto, false);
    EXPECT_FALSE(e.Wait(0));
    e.Set();
    e.Set(); // a second Set on a signalled event changes nothing
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.Wait(0));
}

TEST(Event, ManualResetStaysSignalledUntilReset) {
    Event e(Event::Reset::Manual, true);
    EXPECT_TRUE(e.Wait(0));
    EXPECT_TRUE(e.Wait(0));
    e.ResetEvent();
    EXPECT_FALSE(e.Wait(0));
}

TEST(Event, WaitAnyPrefersLowerIndexAndWakesAcrossThreads) {
    Event quit(Event::Reset::Manual, false);
    Event work(Event::Reset::Auto, false);
    Event* both[2] = {&quit, &work};
    work.Set();
    quit.Set();
    // Both are set and the lower index wins. Work is not used up by this, so the next call still
    // finds it; that call resets it, and the third times out with -1.
    EXPECT_EQ(Event::WaitAny(both, 2, 0), 0);
    quit.ResetEvent();
    EXPECT_EQ(Event::WaitAny(both, 2, 0), 1);
    EXPECT_EQ(Event::WaitAny(both, 2, 10), -1);

    // -2 is neither an index nor the timeout's -1.
    std::atomic<int> woke{-2};
    struct Ctx { Event** events; std::atomic<int>* woke; } ctx{both, &woke};
    kyv::os::Thread t;
    ASSERT_TRUE(t.Start([](void* p) {
        auto* c = static_cast<Ctx*>(p);
        c->woke->store(Event::WaitAny(c->events, 2, 5000));
    }, &ctx, 0x20000));
    work.Set();
    t.Join();
    EXPECT_EQ(woke.load(), 1);
}

TEST(CriticalSection, IsRecursive) {
    kyv::os::CriticalSection cs;
    cs.Enter();
    EXPECT_TRUE(cs.TryEnter());
    cs.Leave();
    cs.Leave();
}
