// The kernel: module slots, subscriptions, the event queue and the main loop.
#include "core/Kernel.h"

#include <cstddef>
#include <new>
#include <utility>

#include "core/Log.h"
#include "core/MemoryHeap.h"
#include "core/Timer.h"
#include "core/WorkerPool.h"

namespace kyv {

namespace {

// Modules are addressed by slot index, and a subscription is an event id with a list of such
// indices. Posted events wait in one of two buffers. Each pass of Run appends the events pumped
// from the source, lets Dispatch swap the buffers and hand the events out through Send, and then
// updates the enabled modules. Subscribing needs the index AddModule returned, and a module in a
// new slot gets no update until EnableModule switches it on. CreateKernel has to run before
// GetKernel gives anything but null.
Kernel* g_kernel = nullptr;
// Kept apart from g_kernel because the object may start some bytes inside the block, while the
// heap must get back the address it gave out.
void* g_kernelBlock = nullptr; // the heap block that holds g_kernel

} // namespace

Kernel::Kernel() = default;

Kernel::~Kernel() {
    // Events still queued at this point are dropped undelivered.
    m_buffers[0].m_count = 0;
    m_buffers[1].m_count = 0;
}

// The bound is the number of slots handed out so far. An index in range can still name an emptied
// slot, so m_module needs its own null check before use.
bool Kernel::InRange(int32_t index) const {
    return index >= 0 && uint32_t(index) < m_moduleCount && uint32_t(index) < kMaxModules;
}

int32_t Kernel::AddModule(KernelModule* module) {
    if (!module) return -1;
    // Emptied slots are filled before the count grows, so modules can come and go without using up
    // the 30 slots.
    for (uint32_t i = 0; i < m_moduleCount; ++i) {
        if (!m_slots[i].m_module) {
            // A reused slot keeps the enabled flag of its previous module.
            m_slots[i].m_module = module;
            return int32_t(i);
        }
    }
    if (m_moduleCount >= kMaxModules) {
        KYV_LOG_ERROR("Kernel: AddModule: all %u module slots are in use, module refused",
                      kMaxModules);
        return -1;
    }
    const uint32_t index = m_moduleCount++;
    m_slots[index].m_module = module;
    m_slots[index].m_enabled = false;
    return int32_t(index);
}

void Kernel::UnsubscribeModule(int32_t index) {
    for (Subscription& subscription : m_subscriptions) {
        std::vector<int32_t>& modules = subscription.m_modules;
        // The position moves on only when nothing was erased, because an erase slides the next
        // entry into place i. Taking 4 out of {4, 4, 7} looks at place 0 three times and leaves
        // {7}.
        for (size_t i = 0; i < modules.size();) {
            if (modules[i] == index)
                modules.erase(modules.begin() + std::ptrdiff_t(i));
            else
                ++i;
        }
    }
}

void Kernel::RemoveModule(int32_t index) {
    if (!InRange(index)) return;
    // The subscriptions must go together with the slot: AddModule reuses it, and a leftover index
    // would deliver the old module's events to the next one.
    UnsubscribeModule(index);
    m_slots[index].m_module = nullptr;
}

bool Kernel::EnableModule(int32_t index, bool enabled) {
    if (!InRange(index) || !m_slots[index].m_module) return false;
    m_slots[index].m_enabled = enabled;
    return true;
}

Kernel::Subscription* Kernel::FindSubscription(int32_t id) {
    for (Subscription& subscription : m_subscriptions)
        if (subscription.m_id == id) return &subscription;
    return nullptr;
}

bool Kernel::Subscribe(int32_t index, int32_t id) {
    if (uint32_t(id) <= uint32_t(kLastKernelEventId)) return false;
    if (!InRange(index) || !m_slots[index].m_module) return false;
    Subscription* subscription = FindSubscription(id);
    if (!subscription) {
        // Adding a record can move the whole list, which invalidates pointers from earlier
        // FindSubscription calls; the new record's address is therefore taken afterwards.
        m_subscriptions.push_back(Subscription{id, {}});
        subscription = &m_subscriptions.back();
    }
    for (int32_t module : subscription->m_modules)
        if (module == index) return true;
    subscription->m_modules.push_back(index);
    return true;
}

bool Kernel::Send(int32_t target, const KernelEvent& event) {
    if (target == kAllSubscribers) {
        size_t record = 0;
        while (record < m_subscriptions.size() && m_subscriptions[record].m_id != event.id)
            ++record;
        // A handler may subscribe (growing the record list) or remove modules
        // while the event travels: the record is re-read on every step.
        for (size_t i = 0; record < m_subscriptions.size() &&
                           i < m_subscriptions[record].m_modules.size();
             ++i) {
            const int32_t index = m_subscriptions[record].m_modules[i];
            if (!InRange(index)) continue;
            // The handler's result is ignored, so one subscriber cannot keep the event from the
            // next.
            if (KernelModule* module = m_slots[index].m_module) module->HandleEvent(event);
        }
        return true;
    }
    if (!InRange(target)) return false;
    KernelModule* module = m_slots[target].m_module;
    if (!module) return false;
    module->HandleEvent(event);
    return true;
}

bool Kernel::SendChecked(const KernelEvent& event) {
    // Negative ids pass here just as they do in Subscribe, where the unsigned compare turns -5
    // into 4294967291.
    if (event.id >= 0 && event.id <= kLastKernelEventId) return false;
    return Send(kAllSubscribers, event);
}

bool Kernel::Append(EventBuffer& buffer, const KernelEvent& event) {
    if (buffer.m_count >= kQueueCapacity) return false;
    QueuedEvent& record = buffer.m_events[buffer.m_count++];
    // Queued events travel by subscription; reaching one particular module takes a direct Send.
    record.m_target = kAllSubscribers;
    record.m_event = event;
    return true;
}

bool Kernel::Post(const KernelEvent& event) { return Append(*m_current, event); }

bool Kernel::PostChecked(const KernelEvent& event) {
    if (event.id >= 0 && event.id <= kLastKernelEventId) return false;
    return Post(event);
}

void Kernel::Broadcast(const KernelEvent& event) {
    for (uint32_t i = 0; i < m_moduleCount && i < kMaxModules; ++i)
        if (KernelModule* module = m_slots[i].m_module) module->HandleEvent(event);
}

void Kernel::BroadcastUpdate() {
    const KernelEvent update{EV_UPDATE, 0, 0};
    for (uint32_t i = 0; i < m_moduleCount && i < kMaxModules; ++i) {
        KernelModule* module = m_slots[i].m_module;
        // Slot, flag and count are read afresh at each step, so a module that an earlier handler
        // removed or disabled gets no update in this pass.
        if (module && m_slots[i].m_enabled) module->HandleEvent(update);
    }
}

bool Kernel::Dispatch() {
    // Posts made while the events are delivered go to the fresh buffer and
    // wait for the next dispatch.
    std::swap(m_current, m_other);
    // After the swap m_other is the buffer that was being filled until now.
    EventBuffer* buffer = m_other;
    uint32_t count = buffer->m_count;
    if (count > kQueueCapacity) count = kQueueCapacity;

    bool quit = false;
    for (uint32_t i = 0; i < count; ++i) {
        const QueuedEvent record = buffer->m_events[i];
        // A quit event does not cut the delivery short: the events queued behind it still reach
        // their subscribers.
        if (record.m_event.id == EV_QUIT)
            quit = true; // ends the loop; delivered to nobody
        else
            Send(record.m_target, record.m_event);
    }
    // The next swap makes this the buffer for new posts; with the old count left in place its
    // events would be delivered again.
    buffer->m_count = 0;
    return quit;
}

void Kernel::Pause() {
    os::ScopedLock lock(m_lock);
    // Modules hear of the pause before the flag is set. The flag holds back only the update in
    // Run; events are still dispatched, so a quit event also ends a paused loop.
    Broadcast(KernelEvent{EV_PAUSE, 0, 0});
    m_paused = true;
}

void Kernel::Resume() {
    os::ScopedLock lock(m_lock);
    // Sent before the flag is cleared, so the modules have handled the resume before Run updates
    // them again.
    Broadcast(KernelEvent{EV_RESUME, 0, 0});
    m_paused = false;
}

bool Kernel::IsPaused() const { return m_paused; }

int Kernel::Run(KernelEventSource* source) {
    Broadcast(KernelEvent{EV_START, 0, 0});

    KernelEvent events[kQueueCapacity] = {};
    for (;;) {
        Timer::Update();
        Timer::BeginPass();

        uint32_t count = source ? source->PumpEvents(events, kQueueCapacity) : 0;
        if (count > kQueueCapacity) count = kQueueCapacity;
        // Pumped events line up behind those posted since the last dispatch, and both go out in
        // this pass.
        for (uint32_t i = 0; i < count; ++i)
            Append(*m_current, events[i]); // dropped when the buffer is full

        const bool quit = Dispatch();
        if (!m_paused) BroadcastUpdate();
        // Tested after the update, so the pass that carries the quit event is still a full one.
        if (quit) break;
    }
    if (source) source->OnLoopEnded();

    // The last frame's tasks (its render task draws with the modules'
    // resources) end before any module hears of the shutdown, whatever the
    // modules' slot order.
    for (int slot = 0; slot < WorkerPool::kSlotCount; ++slot) WorkerPool::Wait(slot);
    Broadcast(KernelEvent{EV_SHUTDOWN, 0, 0});
    return 0;
}

uint32_t Kernel::GetModuleCount() const { return m_moduleCount; }

KernelModule* Kernel::GetModule(int32_t index) const {
    return InRange(index) ? m_slots[index].m_module : nullptr;
}

bool Kernel::IsModuleEnabled(int32_t index) const {
    return InRange(index) && m_slots[index].m_module && m_slots[index].m_enabled;
}

uint32_t Kernel::GetQueuedCount() const { return m_current->m_count; }

// --- The program's kernel -------------------------------------------------

Kernel* GetKernel() { return g_kernel; }

void CreateKernel() {
    if (g_kernel) return;
    MemoryHeap* heap = GetGlobalHeap();
    if (!heap) return;
    // The kernel holds a 16-byte aligned lock; the block is over-allocated so
    // the object can be aligned whatever alignment the heap gives.
    constexpr size_t kAlign = alignof(Kernel);
    void* block = heap->Alloc(sizeof(Kernel) + kAlign, __FILE__, __LINE__, nullptr);
    if (!block) return;
    // Rounds up to the next multiple of kAlign. With an alignment of 16, a block at 0x1008 puts
    // the kernel at 0x1010; at most 15 bytes are skipped and 16 extra were requested, so the
    // object fits.
    const uintptr_t aligned = (uintptr_t(block) + kAlign - 1) & ~uintptr_t(kAlign - 1);
    g_kernelBlock = block;
    g_kernel = new (reinterpret_cast<void*>(aligned)) Kernel();
}

void DestroyKernel() {
    Kernel* kernel = g_kernel;
    if (!kernel) return;
    // Cleared before the destructor runs, so GetKernel already gives null during the teardown.
    g_kernel = nullptr;
    // The object was built by placement new, so its destructor is called by hand and the memory is
    // returned separately.
    kernel->~Kernel();
    if (MemoryHeap* heap = GetGlobalHeap()) heap->Free(g_kernelBlock);
    g_kernelBlock = nullptr;
}

void SetThreadName(os::ThreadId threadId, const char* name) { os::SetThreadName(threadId, name); }

} // namespace kyv
