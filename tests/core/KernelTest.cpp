/*
 * Checks the kernel that carries events between modules: its slots, subscriptions, immediate
 * sends, queue, pause flag and main loop. Every test but the last builds its own Kernel and fills
 * it with RecordingModules that write into one shared log, so the order of the log shows who was
 * called when. The Run tests add a ScriptedSource that supplies events pass by pass; some event
 * source or handler has to post EV_QUIT, or Run would not return. Modules, log and source are
 * passed by address and must outlive their use by the kernel. The last test looks at the program's
 * own kernel instead.
 */
#include "core/Kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/Log.h"
#include "core/Startup.h"
#include "core/WorkerPool.h"

namespace kyv {
namespace {

// Records every event it receives into a log shared by several modules, and
// runs an optional action per event.
class RecordingModule : public KernelModule {
public:
    // The module number is the name given to the constructor, not the kernel slot; the two differ
    // where a module takes over a freed slot.
    struct Record {
        int module;
        int32_t id;
        intptr_t param1;
    };

    // The log is borrowed, not owned, and several modules may share it.
    RecordingModule(int name, std::vector<Record>* log) : m_name(name), m_log(log) {}

    bool HandleEvent(const KernelEvent& event) override {
        // The record is written before the action runs, so events that the action triggers at once
        // appear after the event that caused them.
        m_log->push_back({m_name, event.id, event.param1});
        if (onEvent) onEvent(event);
        return false; // the kernel ignores the result
    }

    // May be left empty, in which case the module only records.
    std::function<void(const KernelEvent&)> onEvent;

private:
    int m_name;
    std::vector<Record>* m_log;
};

// Keeps the order within one module but loses the order between modules; tests that need the
// latter read the log itself.
std::vector<int32_t> IdsOf(const std::vector<RecordingModule::Record>& log, int module) {
    std::vector<int32_t> ids;
    for (const auto& record : log)
        if (record.module == module) ids.push_back(record.id);
    return ids;
}

// Hands out one prepared list of events per pass; nothing afterwards.
class ScriptedSource : public KernelEventSource {
public:
    // Counts the pass first, so pass 1 reads perPass[0]. It never writes more than the capacity,
    // even when it reports more: with 100 events and claimExtra at 1000, the first pass writes 100
    // and returns 1100.
    uint32_t PumpEvents(KernelEvent* events, uint32_t capacity) override {
        ++passes;
        capacities.push_back(capacity);
        if (passes > perPass.size()) return 0;
        const std::vector<KernelEvent>& batch = perPass[passes - 1];
        uint32_t n = 0;
        for (; n < batch.size() && n < capacity; ++n) events[n] = batch[n];
        return passes == 1 ? n + claimExtra : n;
    }
    void OnLoopEnded() override {
        if (onLoopEnded) onLoopEnded();
    }

    std::vector<std::vector<KernelEvent>> perPass;
    std::vector<uint32_t> capacities;
    size_t passes = 0;
    uint32_t claimExtra = 0; // first pass: reports more events than it wrote
    std::function<void()> onLoopEnded;
};

TEST(KernelModulesTest, AddModuleTakesTheLowestFreeSlot) {
    Kernel kernel;
    std::vector<RecordingModule::Record> log;
    RecordingModule a(0, &log), b(1, &log), c(2, &log), d(3, &log);
    EXPECT_EQ(kernel.AddModule(nullptr), -1);
    EXPECT_EQ(kernel.AddModule(&a), 0);
    EXPECT_EQ(kernel.AddModule(&b), 1);
    EXPECT_EQ(kernel.AddModule(&c), 2);
    EXPECT_EQ(kernel.GetModuleCount(), 3u);
    EXPECT_FALSE(kernel.IsModuleEnabled(1)); // new slots start disabled

    // Enabled before the removal, so that the check on the reused slot can tell a kept flag from a
    // fresh one.
    ASSERT_TRUE(kernel.EnableModule(1, true));
    kernel.RemoveModule(1);
    EXPECT_EQ(kernel.GetModule(1), nullptr);
    EXPECT_EQ(kernel.GetModuleCount(), 3u); // a high-water mark
    // The hole at slot 1 is filled before slot 3 is opened, so the count stays at 3.
    EXPECT_EQ(kernel.AddModule(&d), 1);
    EXPECT_EQ(kernel.GetModuleCount(), 3u);
    EXPECT_EQ(kernel.GetModule(1), &d);
    EXPECT_TRUE(kernel.IsModuleEnabled(1)); // the reused slot keeps the flag

    kernel.RemoveModule(2); // the last slot: the count still does not shrink
    EXPECT_EQ(kernel.GetModuleCount(), 3u);
    // Indices outside the used slots must be ignored, leaving the other modules in place.
    for (int32_t bad : {-1, 3, 30, INT_MAX}) kernel.RemoveModule(bad);
    EXPECT_EQ(kernel.GetModule(0), &a);
}

TEST(KernelModulesTest, ThirtyFirstModuleIsRefused) {
    Kernel kernel;
    std::vector<RecordingModule::Record> log;
    std::vector<RecordingModule> modules;
    modules.reserve(Kernel::kMaxModules + 1);
    // Builds one module more than the kernel takes, and all of them before the first is added: the
    // kernel holds their addresses, which a growing vector would change.
    for (uint32_t i = 0; i <= Kernel::kMaxModules; ++i) modules.emplace_back(int(i), &log);
    for (uint32_t i = 0; i < Kernel::kMaxModules; ++i)
        ASSERT_EQ(kernel.AddModule(&modules[i]), int32_t(i));
    EXPECT_EQ(kernel.AddModule(&modules.back()), -1);
    EXPECT_EQ(kernel.GetModuleCount(), Kernel::kMaxModules);

    kernel.Broadcast(KernelEvent{EV_START, 0, 0});
    EXPECT_EQ(IdsOf(log, int(Kernel::kMaxModules)).size(), 0u);
    // Exactly one record per accepted module, although none was enabled: broadcasts do not look at
    // that flag.
    EXPECT_EQ(log.size(), size_t(Kernel::kMaxModules));
}

TEST(KernelModulesTest, EnableAndSubscribeCheckTheSlot) {
    Kernel kernel;
    std::vector<RecordingModule::Record> log;
    RecordingModule a(0, &log), b(1, &log);
    kernel.AddModule(&a);
    kernel.AddModule(&b);
    // Leaves slot 1 empty but still below the module count, so comparing an index with the count
    // is not enough to find it invalid.
    kernel.RemoveModule(1);

    const struct {
        int32_t index;
        bool valid;
    } slots[] = {{0, true}, {1, false}, {2, false}, {-1, false}, {30, false}};
    for (const auto& slot : slots) {
        EXPECT_EQ(kernel.EnableModule(slot.index, true), slot.valid) << slot.index;
        EXPECT_EQ(kernel.Subscribe(slot.index, 200), slot.valid) << slot.index;
    }
}

// The refused ids run from 0 to 100, with 101 the first accepted above them. Negative ids are
// accepted down to INT_MIN, so a test for "id <= 100" alone would refuse too much.
TEST(KernelModulesTest, SubscribeRefusesTheKernelRange) {
    const struct {
        int32_t id;
        bool accepted;
    } cases[] = {{0, false},  {1, false},   {3, false},      {100, false},    {101, true},
                 {102, true}, {-5, true},   {-1, true},      {50001, true},   {INT_MIN, true},
                 {INT_MAX, true}};
    for (const auto& c : cases) {
        // A fresh kernel for each id, so no earlier subscription can influence the result.
        Kernel kernel;
        std::vector<RecordingModule::Record> log;
        RecordingModule a(0, &log);
        kernel.AddModule(&a);
        EXPECT_EQ(kernel.Subscribe(0, c.id), c.accepted) << c.id;
    }
}

TEST(KernelSendTest, SubscribersReceiveInSubscriptionOrderAndOnce) {
    Kernel kernel;
    std::vector<RecordingModule::Record> log;
    RecordingModule a(0, &log), b(1, &log), c(2, &log);
    kernel.AddModule(&a);
    kernel.AddModule(&b);
    kernel.AddModule(&c);
    // Slot 2 subscribes before slot 0, so that subscription order and slot order give different
    // results.
    ASSERT_TRUE(kernel.Subscribe(2, 500));
    ASSERT_TRUE(kernel.Subscribe(0, 500));
    ASSERT_TRUE(kernel.Subscribe(0, 500)); // twice: still delivered once
    ASSERT_TRUE(kernel.Subscribe(1, -5));

    // A target of -1 means all subscribers of the id, while a target of 0 or more names one slot.
    EXPECT_TRUE(kernel.Send(-1, KernelEvent{500, 9, 0}));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].module, 2);
    EXPECT_EQ(log[1].module, 0);
    EXPECT_EQ(log[1].param1, 9);

    log.clear();
    EXPECT_TRUE(kernel.Send(-1, KernelEvent{-5, 0, 0}));
    EXPECT_EQ(IdsOf(log, 1), std::vector<int32_t>{-5});

    log.clear();
    // Having no receiver is not a failure: the send still returns true.
    EXPECT_TRUE(kernel.Send(-1, KernelEvent{777, 0, 0})); // nobody subscribed
    EXPECT_TRUE(log.empty());
}

TEST(KernelSendTest, DirectSendChecksTheTargetButNotTheEnabledFlag) {
    Kernel kernel;
    std::vector<RecordingModule::Record> log;
    RecordingModule a(0, &log), b(1, &log);
    kernel.AddModule(&a);
    kernel.AddModule(&b);
    kernel.RemoveModule(1);

    // Id 3 lies in the range that Subscribe refuses, yet a direct send delivers it, since it needs
    // neither a subscription nor an enabled module.
    EXPECT_TRUE(kernel.Send(0, KernelEvent{3, 0, 0})); // disabled, still delivered
    EXPECT_EQ(IdsOf(log, 0), std::vector<int32_t>{3});
    // Only -1 stands for the subscribers; -2 and INT_MIN are invalid targets like any other bad
    // slot.
    for (int32_t bad : {1 /* empty slot */, 2, 30, -2, INT_MIN})
        EXPECT_FALSE(kernel.Send(bad, KernelEvent{3, 0, 0})) << bad;
    EXPECT_EQ(log.size(), 1u);
}

TEST(KernelSendTest, CheckedSendAndPostRefuseTheKernelRange) {
    const struct {
        int32_t id;
        bool accepted;
    } cases[] = {{0, false}, {1, false}, {50, false},  {100, false},
                 {101, true}, {-1, true}, {50001, true}, {INT_MIN, true}};
    for (const auto& c : cases) {
        Kernel kernel;
        std::vector<RecordingModule::Record> log;
        RecordingModule a(0, &log);
        kernel.AddModule(&a);
        kernel.Subscribe(0, c.id);
        EXPECT_EQ(kernel.SendChecked(KernelEvent{c.id, 0, 0}), c.accepted) << c.id;
        EXPECT_EQ(kernel.PostChecked(KernelEvent{c.id, 0, 0}), c.accepted) << c.id;
        // Nothing is dispatched here, so the count shows what was queued. It is 1 and not 2 for an
        // accepted id because SendChecked delivers at once and queues nothing.
        EXPECT_EQ(kernel.GetQueuedCount(), c.accepted ? 1u : 0u) << c.id;
    }
}

TEST(KernelSendTest, RemovedModuleReceivesNothingMore) {
    Kernel kernel;
    std::vector<RecordingModule::Record> log;
    RecordingModule a(0, &log), b(1, &log), c(2, &log);
    kernel.AddModule(&a);
    kernel.AddModule(&b);
    kernel.Subscribe(0, 300);
    kernel.Subscribe(1, 300);
    // Enabled so that BroadcastUpdate would reach the module if its removal were incomplete.
    kernel.EnableModule(1, true);
    kernel.RemoveModule(1);

    kernel.Send(-1, KernelEvent{300, 0, 0});
    kernel.Broadcast(KernelEvent{EV_PAUSE, 0, 0});
    kernel.BroadcastUpdate();
    EXPECT_TRUE(IdsOf(log, 1).empty());

    // The slot's next module does not inherit the subscriptions.
    ASSERT_EQ(kernel.AddModule(&c), 1);
    kernel.Send(-1, KernelEvent{300, 0, 0});
    EXPECT_TRUE(IdsOf(log, 2).empty());
    // There is no EV_UPDATE in the list because slot 0 was never enabled.
    EXPECT_EQ(IdsOf(log, 0), (std::vector<int32_t>{300, EV_PAUSE, 300}));
}

TEST(KernelSendTest, HandlerMaySubscribeAndRemoveWhileAnEventTravels) {
    Kernel kernel;
    std::vector<RecordingModule::Record> log;
    RecordingModule a(0, &log), b(1, &log), c(2, &log);
    kernel.AddModule(&a);
    kernel.AddModule(&b);
    kernel.AddModule(&c);
    kernel.Subscribe(0, 400);
    kernel.Subscribe(1, 400);
    kernel.Subscribe(2, 400);
    a.onEvent = [&](const KernelEvent&) {
        // A hundred new ids make the subscription storage grow in the middle of a send, so the
        // kernel must not keep a pointer or iterator into it across the handler call.
        for (int32_t id = 1000; id < 1100; ++id) kernel.Subscribe(0, id); // grows the records
        // Slot 1 is next in line for the event being delivered, so the send has to look at the
        // slot again before each call.
        kernel.RemoveModule(1);
    };
    EXPECT_TRUE(kernel.Send(-1, KernelEvent{400, 0, 0}));
    EXPECT_TRUE(IdsOf(log, 1).empty());
}

TEST(KernelBroadcastTest, BroadcastReachesEverySlotAndUpdateOnlyEnabledOnes) {
    Kernel kernel;
    std::vector<RecordingModule::Record> log;
    RecordingModule a(0, &log), b(1, &log), c(2, &log);
    kernel.AddModule(&a);
    kernel.AddModule(&b);
    kernel.AddModule(&c);
    kernel.EnableModule(0, true);
    kernel.EnableModule(2, true);

    kernel.Broadcast(KernelEvent{EV_START, 0, 0});
    kernel.BroadcastUpdate();
    ASSERT_EQ(log.size(), 5u);
    // The broadcast goes through all three slots in order; the update then skips slot 1, which was
    // never enabled.
    const int expectedModules[] = {0, 1, 2, 0, 2};
    const int32_t expectedIds[] = {EV_START, EV_START, EV_START, EV_UPDATE, EV_UPDATE};
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].module, expectedModules[i]) << i;
        EXPECT_EQ(log[i].id, expectedIds[i]) << i;
    }
}

TEST(KernelQueueTest, PostsAreDeliveredInOrderAndTheFullQueueRefuses) {
    Kernel kernel;
    std::vector<RecordingModule::Record> log;
    RecordingModule a(0, &log);
    kernel.AddModule(&a);
    kernel.Subscribe(0, 200);
    for (uint32_t i = 0; i < Kernel::kQueueCapacity; ++i)
        ASSERT_TRUE(kernel.Post(KernelEvent{200, intptr_t(i), 0}));
    // The queue holds 256 events, numbered 0 to 255, so this one is the first too many. It is
    // refused and must not overwrite an older one.
    EXPECT_FALSE(kernel.Post(KernelEvent{200, 256, 0}));
    EXPECT_TRUE(log.empty()); // nothing before the dispatch

    // The result tells whether a quit was met, not whether anything was delivered.
    EXPECT_FALSE(kernel.Dispatch());
    ASSERT_EQ(log.size(), size_t(Kernel::kQueueCapacity));
    for (size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].param1, intptr_t(i));
    EXPECT_EQ(kernel.GetQueuedCount(), 0u);

    // Both buffers are usable again after the swap.
    log.clear();
    // Three rounds use each of the two buffers and then return to one already used, which shows
    // that a drained buffer starts empty.
    for (int pass = 0; pass < 3; ++pass) {
        ASSERT_TRUE(kernel.Post(KernelEvent{200, pass, 0}));
        kernel.Dispatch();
    }
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].param1, 2);
}

TEST(KernelQueueTest, EventPostedByAHandlerWaitsForTheNextDispatch) {
    Kernel kernel;
    std::vector<RecordingModule::Record> log;
    RecordingModule a(0, &log);
    kernel.AddModule(&a);
    kernel.Subscribe(0, 200);
    kernel.Subscribe(0, 201);
    a.onEvent = [&](const KernelEvent& event) {
        // The new event goes into the buffer that is not being drained. If it joined the current
        // one, a handler that posts in reply to its own event would keep Dispatch from ever
        // ending.
        if (event.id == 200) kernel.Post(KernelEvent{201, 0, 0});
    };
    kernel.Post(KernelEvent{200, 0, 0});
    kernel.Dispatch();
    EXPECT_EQ(IdsOf(log, 0), std::vector<int32_t>{200});
    kernel.Dispatch();
    EXPECT_EQ(IdsOf(log, 0), (std::vector<int32_t>{200, 201}));
}

TEST(KernelQueueTest, QuitIsSeenButDeliveredToNobody) {
    Kernel kernel;
    std::vector<RecordingModule::Record> log;
    RecordingModule a(0, &log);
    kernel.AddModule(&a);
    // The subscription is accepted, yet the event never reaches the module: Dispatch keeps a quit
    // for itself and reports it through its result.
    ASSERT_TRUE(kernel.Subscribe(0, EV_QUIT));
    kernel.Subscribe(0, 200);
    kernel.Post(KernelEvent{EV_QUIT, 0, 0});
    kernel.Post(KernelEvent{200, 0, 0});
    EXPECT_TRUE(kernel.Dispatch());
    EXPECT_EQ(IdsOf(log, 0), std::vector<int32_t>{200}); // later events still delivered
    // The quit is reported once, by the dispatch that met it, so a caller must act on that result
    // at once.
    EXPECT_FALSE(kernel.Dispatch());
}

TEST(KernelPauseTest, PauseAndResumeBroadcastAndSetTheFlag) {
    Kernel kernel;
    std::vector<RecordingModule::Record> log;
    RecordingModule a(0, &log), b(1, &log);
    kernel.AddModule(&a);
    kernel.AddModule(&b);
    kernel.EnableModule(0, true);
    EXPECT_FALSE(kernel.IsPaused());

    // Starts as true so that the check fails if the handler never sees EV_PAUSE.
    bool pausedSeenByHandler = true;
    a.onEvent = [&](const KernelEvent& event) {
        if (event.id == EV_PAUSE) pausedSeenByHandler = kernel.IsPaused();
    };
    kernel.Pause();
    EXPECT_TRUE(kernel.IsPaused());
    EXPECT_FALSE(pausedSeenByHandler); // the flag changes after the broadcast
    kernel.Resume();
    EXPECT_FALSE(kernel.IsPaused());
    EXPECT_EQ(IdsOf(log, 0), (std::vector<int32_t>{EV_PAUSE, EV_RESUME}));
    EXPECT_EQ(IdsOf(log, 1), (std::vector<int32_t>{EV_PAUSE, EV_RESUME})); // disabled too
}

TEST(KernelRunTest, QuitPostedDuringAPassEndsTheLoopAfterTheNextDispatch) {
    Kernel kernel;
    std::vector<RecordingModule::Record> log;
    RecordingModule game(0, &log), idle(1, &log);
    kernel.AddModule(&game);
    kernel.AddModule(&idle);
    kernel.EnableModule(0, true);
    kernel.Subscribe(0, 200);
    kernel.Subscribe(1, 200);
    int updates = 0;
    game.onEvent = [&](const KernelEvent& event) {
        // Only updates raise the counter, and the comparison holds just once, so the fourth update
        // does not post a second quit.
        if (event.id == EV_UPDATE && ++updates == 3) {
            kernel.Post(KernelEvent{EV_QUIT, 0, 0});
            kernel.Post(KernelEvent{200, 0, 0});
        }
    };
    ScriptedSource source;
    source.perPass = {{KernelEvent{200, 1, 0}}};
    constexpr int kSource = 9;
    // Logs the call under a number that no module has, which makes its place among the modules'
    // records visible.
    source.onLoopEnded = [&] { log.push_back({kSource, 0, 0}); };

    EXPECT_EQ(kernel.Run(&source), 0);
    // Pass 1: the source's event, update 1; passes 2-3: update; pass 4: the
    // quit and event 200 dispatched, update 4 still sent; then the source
    // hears of the loop's end, and the modules of the shutdown.
    EXPECT_EQ(IdsOf(log, 0), (std::vector<int32_t>{EV_START, 200, EV_UPDATE, EV_UPDATE, EV_UPDATE,
                                                   200, EV_UPDATE, EV_SHUTDOWN}));
    ASSERT_EQ(IdsOf(log, kSource).size(), 1u);
    ASSERT_GE(log.size(), 3u);
    // The last two records are the EV_SHUTDOWN of the two modules, so the source's call comes
    // right before them.
    EXPECT_EQ(log[log.size() - 3].module, kSource);
    // Never enabled: everything but the updates.
    EXPECT_EQ(IdsOf(log, 1), (std::vector<int32_t>{EV_START, 200, 200, EV_SHUTDOWN}));
    EXPECT_EQ(source.passes, 4u);
    // The source is offered the full capacity in every pass, however much the queue already holds;
    // the surplus is dealt with later.
    for (uint32_t capacity : source.capacities) EXPECT_EQ(capacity, Kernel::kQueueCapacity);
}

TEST(KernelRunTest, WhilePausedEventsAreDispatchedButNoUpdates) {
    Kernel kernel;
    std::vector<RecordingModule::Record> log;
    RecordingModule game(0, &log);
    kernel.AddModule(&game);
    kernel.EnableModule(0, true);
    kernel.Subscribe(0, 200);
    kernel.Pause();
    // Removes the EV_PAUSE record, so the log begins with what Run does. Run keeps the pause it
    // finds.
    log.clear();

    ScriptedSource source;
    source.perPass = {{KernelEvent{200, 1, 0}},
                      {KernelEvent{200, 2, 0}},
                      {KernelEvent{200, 3, 0}, KernelEvent{EV_QUIT, 0, 0}}};
    // Pass 1 delivers event 200 and sends no update. In pass 2 the handler resumes during the
    // dispatch, so EV_RESUME follows at once and that same pass already gets its update. Pass 3
    // meets the quit and still sends one last update.
    game.onEvent = [&](const KernelEvent& event) {
        if (event.id == 200 && event.param1 == 2) kernel.Resume();
    };
    kernel.Run(&source);
    EXPECT_EQ(IdsOf(log, 0), (std::vector<int32_t>{EV_START, 200, 200, EV_RESUME, EV_UPDATE, 200,
                                                   EV_UPDATE, EV_SHUTDOWN}));
}

TEST(KernelRunTest, SourceEventsBeyondTheQueueRoomAreDropped) {
    Kernel kernel;
    std::vector<RecordingModule::Record> log;
    RecordingModule a(0, &log);
    kernel.AddModule(&a);
    kernel.Subscribe(0, 200);
    // Posted before the loop starts, these take 200 of the 256 places and stay ahead of the
    // source's events.
    for (int i = 0; i < 200; ++i) kernel.Post(KernelEvent{200, i, 0});

    ScriptedSource source;
    std::vector<KernelEvent> batch;
    for (int i = 0; i < 100; ++i) batch.push_back(KernelEvent{200, 1000 + i, 0});
    // The quit comes in a second batch, after the first dispatch has made room; within the full
    // first pass it would be dropped.
    source.perPass = {batch, {KernelEvent{EV_QUIT, 0, 0}}};
    // The first pass thus reports 1100 events, so the kernel must limit the count to the array
    // before reading it.
    source.claimExtra = 1000; // reports more events than the array holds
    kernel.Run(&source);

    std::vector<intptr_t> params;
    for (const auto& record : log)
        if (record.id == 200) params.push_back(record.param1);
    ASSERT_EQ(params.size(), size_t(Kernel::kQueueCapacity));
    EXPECT_EQ(params[199], 199);
    EXPECT_EQ(params[200], 1000);
    // Of the 100 events only 256 - 200 = 56 fit, numbered 1000 to 1055; the other 44 are lost.
    EXPECT_EQ(params.back(), 1055);
}

// The last update hands a task to a worker (as the game's frame hands over
// its render task) and the loop ends: the modules hear of the shutdown only
// once the task has run, whatever their slot order.
TEST(KernelRunTest, ShutdownIsBroadcastAfterTheLastFramesTasksEnded) {
    // This setting is shared by the whole program, so its value is kept and put back at the end.
    const int savedEnable = g_tmEnable.GetInt();
    g_tmEnable.SetInt(1);
    WorkerPool::Start(2);
    // Static so that the task can use it without a capture. It keeps its value when the test is
    // repeated in one process, hence the reset below.
    static std::atomic<bool> s_taskDone;
    s_taskDone.store(false);
    Kernel kernel;
    std::vector<RecordingModule::Record> log;
    // The listener takes the lower slot and so hears of the shutdown before the game does; the
    // wait has to be over before the first module is told.
    RecordingModule listener(0, &log), game(1, &log);
    kernel.AddModule(&listener);
    kernel.AddModule(&game);
    kernel.EnableModule(1, true);
    bool doneAtShutdown = false;
    listener.onEvent = [&](const KernelEvent& event) {
        if (event.id == EV_SHUTDOWN) doneAtShutdown = s_taskDone.load();
    };
    game.onEvent = [&](const KernelEvent& event) {
        if (event.id != EV_UPDATE) return;
        const int slot = WorkerPool::Submit(
            [](uintptr_t, uintptr_t) {
                // Long enough that the loop would normally reach its end while the task is still
                // running, so a shutdown sent without waiting would be noticed.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                s_taskDone.store(true);
            },
            0);
        EXPECT_GE(slot, 0);
    };
    ScriptedSource source;
    // The quit arrives in the first pass, which still sends its update, so exactly one task is
    // submitted.
    source.perPass = {{KernelEvent{EV_QUIT, 0, 0}}};
    kernel.Run(&source);
    // Stopped only after Run has returned, so this call cannot be what made the shutdown wait for
    // the task.
    WorkerPool::Stop();
    g_tmEnable.SetInt(savedEnable);
    EXPECT_TRUE(doneAtShutdown);
}

TEST(KernelStartupTest, TheProgramKernelExistsBeforeMainAndStartupIsIdempotent) {
    ASSERT_TRUE(IsKernelStarted());
    Kernel* kernel = GetKernel();
    LogDispatcher* dispatcher = GetLogDispatcher();
    ASSERT_NE(kernel, nullptr);
    ASSERT_NE(dispatcher, nullptr);
    EXPECT_FALSE(kernel->IsPaused());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(kernel) % alignof(Kernel), 0u);
    // A repeated start must leave both objects where they are, since pointers taken earlier would
    // otherwise no longer match.
    KernelStartup();
    EXPECT_EQ(GetKernel(), kernel);
    EXPECT_EQ(GetLogDispatcher(), dispatcher);
}

} // namespace
} // namespace kyv
