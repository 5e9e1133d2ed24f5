// UI events (see UiEvents.h).
#include "ui/UiEvents.h"

#include <algorithm>

#include "script/ScriptDict.h"
#include "ui/UiManager.h"
#include "ui/UiScriptCallbacks.h"

namespace kyv {

// A negative event count is taken as 0, which leaves no subscriber lists. The slot table gets one
// record per object slot, found later by masking a handle with kUiObjSlotMask.
bool UiEventSystem::Init(int32_t numEvents) {
    m_subscribers.assign(size_t(std::max(numEvents, 0)), {});
    m_slots.assign(size_t(kUiObjSlotCount), {});
    // Reserves room up front for these events' lists; the bound check keeps a small event count
    // from indexing past the lists.
    for (const int32_t frequent : {int32_t(kUiEvNewFrame), int32_t(kUiEvBeforeReloadResource), int32_t(kUiEvAfterReloadResource), 17})
        if (frequent < numEvents) m_subscribers[size_t(frequent)].reserve(128);
    m_newFrameLooked = false;
    return true;
}

// Count -1 with cursor 0 is the empty state of a queue. Setting it here also ends a DeliverQueue
// loop that is still running when a handler shuts the system down.
void UiEventSystem::Shutdown() {
    for (Queue& queue : m_queues) {
        for (UiEvent& event : queue.events) event.Clear();
        queue.count = -1;
        queue.cursor = 0;
    }
    m_currentOpen = false;
    m_subscribers.clear();
    m_slots.clear();
    m_compactPending = false;
}

// Immediate events are dispatched before this call returns. The others are copied into one of two
// queues: the current one for this frame, the other for the next.
void UiEventSystem::SendUiEvent(int32_t id, int32_t sender, int32_t target, int32_t mode, const UiValue& value1,
                                const UiValue& value2) {
    if (id < 0 || id >= GetEventCount()) return;
    if (mode == kUiDeliverImmediate) {
        SendDirect(id, sender, target, value1, value2);
        return;
    }
    // Once DeliverQueued has closed the current queue, an event meant for this frame moves to the
    // next one.
    if (mode == kUiDeliverThisFrame && !m_currentOpen) mode = kUiDeliverNextFrame;
    const int32_t which = mode == kUiDeliverThisFrame ? 0 : 1;
    Queue* queue = &m_queues[which == 0 ? m_current : 1 - m_current];
    // A full queue is delivered first, so no event is ever lost.
    if (queue->count + 1 >= kQueueCapacity) {
        FlushQueue(which);
        // Looked up again because handlers run by the flush may have swapped the queues.
        queue = &m_queues[which == 0 ? m_current : 1 - m_current];
    }
    // Count is the index of the last stored event, not a number of events: from -1 the first event
    // lands in slot 0.
    UiEvent& slot = queue->events[++queue->count];
    slot.id = id;
    slot.sender = sender;
    slot.target = target;
    slot.value1.Copy(value1);
    slot.value2.Copy(value2);
}

void UiEventSystem::SendDirect(int32_t id, int32_t sender, int32_t target, const UiValue& value1,
                               const UiValue& value2) {
    if (id < 0 || id >= GetEventCount()) return;
    UiEvent event;
    event.id = id;
    event.sender = sender;
    event.target = target;
    event.value1.Copy(value1);
    event.value2.Copy(value2);
    DispatchEvent(event);
    CompactIfIdle();
}

// Leftovers in the current queue are delivered before the swap, since that queue then starts
// collecting for the following frame. If m_current was 0, next-frame events went to queue 1, and
// the swap makes queue 1 current.
void UiEventSystem::BeginFrame() {
    Queue& current = m_queues[m_current];
    if (current.count >= current.cursor) FlushQueue(0);
    m_current = 1 - m_current;
    m_currentOpen = true;
}

// The queue is closed only after delivery, so an event a handler sends for this frame joins the
// queue being drained and still goes out in this pass.
void UiEventSystem::DeliverQueued() {
    DeliverQueue(m_queues[m_current]);
    m_currentOpen = false;
}

void UiEventSystem::FlushQueue(int32_t which) { DeliverQueue(m_queues[which == 0 ? m_current : 1 - m_current]); }

void UiEventSystem::DeliverQueue(Queue& queue) {
    // The cursor and count live in the queue, so a flush of the same queue
    // from inside a handler (a full queue) goes on where this pass stands,
    // and events stored after it are still reached here.
    while (queue.cursor <= queue.count) {
        // Taken out of its slot, which is left empty and may be refilled
        // during the delivery.
        UiEvent event;
        event.Swap(queue.events[queue.cursor++]);
        DispatchEvent(event);
    }
    queue.cursor = 0;
    queue.count = -1;
    CompactIfIdle();
}

// An event with a target reaches that receiver alone, and only if it is subscribed. Without a
// target it goes to the subscribers in the order of their list.
void UiEventSystem::DispatchEvent(UiEvent& event) {
    if (event.id < 0 || event.id >= GetEventCount()) return;
    if (event.target != kUiNoHandle) {
        if (IsSubscribed(event.target, event.id)) DeliverTo(event.target, event);
        return;
    }
    // Marks that a subscriber list is being walked. Erasing entries meanwhile would shift the ones
    // behind them and make the index skip receivers.
    ++m_deliveryDepth;
    // Entries appended meanwhile wait for the next event; removed ones are -1.
    const size_t count = m_subscribers[size_t(event.id)].size();
    // The size is checked again each time: a receiver may shut the system down.
    for (size_t i = 0; i < count && size_t(event.id) < m_subscribers.size() &&
                       i < m_subscribers[size_t(event.id)].size();
         ++i) {
        const int32_t receiver = m_subscribers[size_t(event.id)][i];
        if (receiver != kUiNoHandle) DeliverTo(receiver, event);
    }
    --m_deliveryDepth;
}

// The manager has a reserved handle and is called directly, without a script call. Any other
// receiver is resolved from its handle at delivery time, and its native handler runs before its
// script function.
void UiEventSystem::DeliverTo(int32_t receiver, const UiEvent& event) {
    if (receiver == kUiManagerHandle) {
        if (m_manager) m_manager->OnUiEvent(event);
        return;
    }
    if (receiver < 0 || !m_manager) return;
    UiObj* object = m_manager->GetUiObjByHandle(receiver);
    IUiEventSubscriber* subscriber = QueryUiInterface<IUiEventSubscriber>(object);
    if (!subscriber) return;
    subscriber->OnUiEvent(event);
    CallEventScript(receiver, event);
}

void UiEventSystem::CallEventScript(int32_t receiver, const UiEvent& event) {
    // The handler may have removed the object: resolve it again.
    ScriptDict* table = GetUiScriptTable(m_manager->GetUiObjByHandle(receiver));
    if (!table) return;
    const char* name = nullptr;
    if (event.id == kUiEvNewFrame) {
        // The new-frame name is looked up once and kept, even when no callback exists, so the
        // search is not repeated for each such event. Init makes the next delivery look again.
        if (!m_newFrameLooked) {
            const UiCallbackInfo* info = m_manager->GetScriptCallbackInfo(kUiCallbackEventBase + kUiEvNewFrame);
            m_newFrameName = info ? info->name.c_str() : "";
            m_newFrameLooked = true;
        }
        name = m_newFrameName.c_str();
    } else if (const UiCallbackInfo* info = m_manager->GetScriptCallbackInfo(kUiCallbackEventBase + event.id)) {
        name = info->name.c_str();
    }
    // A table without a function of this name is skipped quietly. Otherwise the script gets the
    // sender first, then the two values.
    if (!name || name[0] == '\0' || table->GetValueType(name) != ScriptValueType::Function) return;
    ScriptDict call(*table);
    if (!call.BeginMethodCall(name)) return;
    call.PushArgInt(event.sender);
    event.value1.PushScriptArgument(call);
    event.value2.PushScriptArgument(call);
    call.EndCall();
}

bool UiEventSystem::IsInList(int32_t handle, int32_t id) const {
    const std::vector<int32_t>& list = m_subscribers[size_t(id)];
    return std::find(list.begin(), list.end(), handle) != list.end();
}

// Answers from the slot's bit set where possible, without searching the list. Negative handles
// such as the manager's own no slot, and a slot shared by several handles has bits for only one of
// them, so both cases search the event's list.
bool UiEventSystem::IsSubscribed(int32_t handle, int32_t id) const {
    if (id < 0 || id >= GetEventCount()) return false;
    if (handle < 0) return IsInList(handle, id);
    const SlotSubscriptions& slot = m_slots[size_t(handle & kUiObjSlotMask)];
    if (slot.entries == 0) return false;
    if (slot.shared) return IsInList(handle, id);
    // Each word holds 64 events: id 70 is bit 6 of word 1.
    const size_t word = size_t(id) >> 6;
    return slot.handle == handle && word < slot.ids.size() && (slot.ids[word] >> (id & 63) & 1u) != 0;
}

// Counts the entry in the handle's slot. The first handle claims the slot and a clean bit set; a
// different handle arriving while entries remain marks it shared, and from then on the bits are no
// longer maintained. The word count is rounded up, so 130 events need 3 words.
void UiEventSystem::NoteSubscribed(int32_t handle, int32_t id) {
    if (handle < 0) return;
    SlotSubscriptions& slot = m_slots[size_t(handle & kUiObjSlotMask)];
    if (slot.entries == 0) {
        slot.handle = handle;
        slot.shared = false;
        slot.ids.assign((m_subscribers.size() + 63) / 64, 0);
    } else if (slot.handle != handle) {
        slot.shared = true;
    }
    ++slot.entries;
    if (!slot.shared) slot.ids[size_t(id) >> 6] |= uint64_t(1) << (id & 63);
}

void UiEventSystem::NoteUnsubscribed(int32_t handle, int32_t id) {
    if (handle < 0) return;
    SlotSubscriptions& slot = m_slots[size_t(handle & kUiObjSlotMask)];
    if (slot.entries == 0) return;
    // Shared mode ends only when the last entry is gone, because the bits may be out of date until
    // then. They can stay as they are here: the next NoteSubscribed assigns them afresh.
    if (--slot.entries == 0) {
        slot.handle = kUiNoHandle;
        slot.shared = false;
        return;
    }
    if (!slot.shared && slot.handle == handle) slot.ids[size_t(id) >> 6] &= ~(uint64_t(1) << (id & 63));
}

bool UiEventSystem::SubscribeUiObjOnEvent(int32_t handle, int32_t id) {
    if (handle == kUiNoHandle || id < 0 || id >= GetEventCount()) return false;
    // Subscribing twice reports success without a second entry, so each handle stands at most once
    // in a list and removing one entry is enough.
    if (IsSubscribed(handle, id)) return true;
    if (handle != kUiManagerHandle) {
        UiObj* object = m_manager ? m_manager->GetUiObjByHandle(handle) : nullptr;
        if (!QueryUiInterface<IUiEventSubscriber>(object)) return false;
    }
    m_subscribers[size_t(id)].push_back(handle);
    NoteSubscribed(handle, id);
    return true;
}

void UiEventSystem::UnsubscribeUiObjFromEvent(int32_t handle, int32_t id) {
    // kUiNoHandle must be refused, as it would match entries already marked as removed.
    if (handle == kUiNoHandle || id < 0 || id >= GetEventCount()) return;
    std::vector<int32_t>& list = m_subscribers[size_t(id)];
    const auto found = std::find(list.begin(), list.end(), handle);
    if (found == list.end()) return;
    *found = kUiNoHandle;
    // The entry was overwritten rather than erased, so a walk in progress keeps its positions.
    // CompactSubscribers drops the marked entries later.
    NoteUnsubscribed(handle, id);
    m_compactPending = true;
}

void UiEventSystem::UnsubscribeUiObjFromAllEvents(int32_t handle) {
    for (int32_t id = 0; id < GetEventCount(); ++id) UnsubscribeUiObjFromEvent(handle, id);
}

// Must not run while DispatchEvent walks a list, since entries change position. The remaining
// subscribers keep their relative order, and with it the order of delivery.
void UiEventSystem::CompactSubscribers() {
    for (std::vector<int32_t>& list : m_subscribers)
        list.erase(std::remove(list.begin(), list.end(), kUiNoHandle), list.end());
    m_compactPending = false;
}

} // namespace kyv
