#pragma once
// The kernel: module slots, event subscriptions, the double-buffered event
// queue and the main loop.
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/os/Sync.h"
#include "platform/os/Thread.h"

namespace kyv {

// Event parameters are pointer-wide: some events carry an address.
struct KernelEvent {
    int32_t id = 0;
    intptr_t param1 = 0;
    intptr_t param2 = 0;
};

enum KernelEventId : int32_t {
    EV_START = 1,
    EV_SHUTDOWN = 2,
    EV_UPDATE = 3,
    EV_PAUSE = 4,
    EV_RESUME = 5,
    EV_FOCUS_LOST = 6,
    EV_FOCUS_GAINED = 7,
    EV_QUIT = 101,
};

// Ids up to this value belong to the kernel: they cannot be subscribed and the
// checked send and post refuse them.
constexpr int32_t kLastKernelEventId = 100;

class KernelModule {
public:
    virtual bool HandleEvent(const KernelEvent& event) = 0;
    virtual ~KernelModule() = default;
};

// The application's event source (the main window): pumps the platform's
// messages and writes at most capacity events.
class KernelEventSource {
public:
    virtual uint32_t PumpEvents(KernelEvent* events, uint32_t capacity) = 0;
    // Once, when the loop has ended on the quit event, before the last
    // frame's tasks are waited for and the shutdown broadcast.
    virtual void OnLoopEnded() {}
    virtual ~KernelEventSource() = default;
};

// Everything runs on the main thread except Pause and Resume, which take the
// kernel lock. Modules are owned by whoever added them.
class Kernel {
public:
    static constexpr uint32_t kMaxModules = 30;
    static constexpr uint32_t kQueueCapacity = 256;
    // Target of a queued event that goes to every subscriber of its id.
    static constexpr int32_t kAllSubscribers = -1;

    Kernel();
    ~Kernel();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    // Puts module in the lowest free slot (or a new one) and returns the slot;
    // -1 for a null module or when all 30 slots are in use (logged).
    int32_t AddModule(KernelModule* module);
    // Empties the slot and unsubscribes it from every id; the module count
    // does not shrink. Out-of-range indices are ignored.
    void RemoveModule(int32_t index);
    bool EnableModule(int32_t index, bool enabled);
    // False for ids 0 to 100 (taken as unsigned: negative ids are open), an
    // out-of-range index or an empty slot. Subscribing twice has no effect.
    bool Subscribe(int32_t index, int32_t id);

    // target -1: every subscriber of the id, true even with none; otherwise
    // the module of the slot: false when out of range or empty.
    bool Send(int32_t target, const KernelEvent& event);
    bool SendChecked(const KernelEvent& event);
    // Queues the event for the next dispatch; false when 256 events are queued.
    bool Post(const KernelEvent& event);
    bool PostChecked(const KernelEvent& event);
    // Every non-empty slot in slot order, enabled or not.
    void Broadcast(const KernelEvent& event);
    // The update event to every enabled module in slot order.
    void BroadcastUpdate();
    // Delivers the queued events; true when a quit event was among them.
    bool Dispatch();

    void Pause();
    void Resume();
    bool IsPaused() const;

    // The main loop; returns 0 after a quit event was dispatched. The
    // source hears OnLoopEnded before the shutdown broadcast.
    int Run(KernelEventSource* source);

    uint32_t GetModuleCount() const;
    KernelModule* GetModule(int32_t index) const;
    bool IsModuleEnabled(int32_t index) const;
    // Events waiting for the next dispatch.
    uint32_t GetQueuedCount() const;

private:
    struct Slot {
        KernelModule* m_module = nullptr;
        bool m_enabled = false;
    };
    struct Subscription {
        int32_t m_id = 0;
        std::vector<int32_t> m_modules;
    };
    struct QueuedEvent {
        int32_t m_target = kAllSubscribers;
        KernelEvent m_event;
    };
    struct EventBuffer {
        uint32_t m_count = 0;
        QueuedEvent m_events[kQueueCapacity];
    };

    bool InRange(int32_t index) const;
    void UnsubscribeModule(int32_t index);
    Subscription* FindSubscription(int32_t id);
    bool Append(EventBuffer& buffer, const KernelEvent& event);

    uint32_t m_moduleCount = 0;
    Slot m_slots[kMaxModules];
    std::vector<Subscription> m_subscriptions;
    EventBuffer m_buffers[2];
    EventBuffer* m_current = &m_buffers[0];
    EventBuffer* m_other = &m_buffers[1];

    mutable os::CriticalSection m_lock; // Pause and Resume only
    std::atomic<bool> m_paused{false};
};

// The one kernel, created by the program's first static initialiser; null
// before it and after its exit counterpart.
Kernel* GetKernel();
// Start-up and exit steps (called by KernelStartup and its exit counterpart).
// Create does nothing when the kernel exists already.
void CreateKernel();
void DestroyKernel();

// Names a thread for debuggers and tools.
void SetThreadName(os::ThreadId threadId, const char* name);

} // namespace kyv
