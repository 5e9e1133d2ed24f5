#pragma once
// The kernel: module slots, event subscriptions, the double-buffered event
// queue and the main loop.
#include <cstdint>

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
    virtual ~KernelEventSource() = default;
};

class Kernel {
public:
    static constexpr uint32_t kMaxModules = 30;
    static constexpr uint32_t kQueueCapacity = 256;

    int32_t AddModule(KernelModule* module);
    void RemoveModule(int32_t index);
    bool EnableModule(int32_t index, bool enabled);
    bool Subscribe(int32_t index, int32_t id);

    bool Send(int32_t target, const KernelEvent& event);
    bool SendChecked(const KernelEvent& event);
    bool Post(const KernelEvent& event);
    bool PostChecked(const KernelEvent& event);
    void Broadcast(const KernelEvent& event);
    void BroadcastUpdate();
    bool Dispatch();

    void Pause();
    void Resume();
    bool IsPaused() const;

    // The main loop; returns 0 after a quit event was dispatched.
    int Run(KernelEventSource* source);

    uint32_t GetModuleCount() const;
    KernelModule* GetModule(int32_t index) const;
};

// The one kernel, created by the program's first static initialiser.
Kernel* GetKernel();

} // namespace kyv
