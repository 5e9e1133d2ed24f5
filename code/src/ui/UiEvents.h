#pragma once
// UI events: notifications between UI objects, the UI manager (handle -2)
// and the UI scripts. An event is delivered at once (kUiDeliverImmediate),
// later in this frame (kUiDeliverThisFrame) or next frame (any other mode),
// to one subscribed target or to every subscriber of its id. At each
// receiver the object's own handler runs, then its script function of
// callback index 60 + id when its script table defines one.
//
// Two fixed queues of 64 events swap roles each frame; a full queue is first
// delivered whole, so no event is lost. Subscriber lists may change while a
// delivery runs: a removed entry is -1 until the lists are compacted (only
// when no broadcast runs), appended subscribers are reached from the next
// event on.
//
// Main thread only.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/FixedString.h"
#include "ui/UiTypes.h"
#include "ui/UiValue.h"

namespace kyv {

class UiManager;
struct UiCallbackInfo;

// The built-in event ids (scripts may use ids up to NUM_EVENTS - 1).
enum UiEventId : int32_t {
    kUiEvDoubleClick = 0,
    kUiEvClick = 1,
    kUiEvNewFrame = 5,
    kUiEvWndShown = 6,
    kUiEvWndHidden = 7,
    kUiEvSaveUiState = 8,
    kUiEvRestoreUiState = 9,
    kUiEvBeforeReloadResource = 10,
    kUiEvAfterReloadResource = 11,
    kUiEvKbKeyDown = 12,
    kUiEvKbKeyUp = 13,
    kUiEvJoyKeyDown = 14,
    kUiEvJoyKeyUp = 15,
    kUiEvMsgBoxRet = 16,
    kUiEvComboOpen = 26,
};

// The smallest number of event ids.
constexpr int32_t kUiMinEventCount = 32;

struct UiEvent {
    int32_t id = -1; // -1 marks an empty queue slot
    int32_t sender = kUiNoHandle;
    int32_t target = kUiNoHandle;
    UiValue value1;
    UiValue value2;

    void Clear() {
        id = -1;
        target = kUiNoHandle;
        value1.Clear();
        value2.Clear();
    }
    void Swap(UiEvent& other) noexcept {
        std::swap(id, other.id);
        std::swap(sender, other.sender);
        std::swap(target, other.target);
        value1.Swap(other.value1);
        value2.Swap(other.value2);
    }
};

class UiEventSystem {
public:
    static constexpr int32_t kQueueCapacity = 64;

    // The manager receives the events of handle -2 and resolves receivers;
    // without one only -2 deliveries are dropped and objects never resolve.
    explicit UiEventSystem(UiManager* manager) : m_manager(manager) {}
    ~UiEventSystem() { Shutdown(); }
    UiEventSystem(const UiEventSystem&) = delete;
    UiEventSystem& operator=(const UiEventSystem&) = delete;

    // numEvents empty subscriber lists; room for 128 subscribers in the
    // lists of the frequent events.
    bool Init(int32_t numEvents);
    // Frees both queues' values and every list; delivers nothing.
    void Shutdown();
    int32_t GetEventCount() const { return int32_t(m_subscribers.size()); }

    // See the header comment. An id not below the event count is dropped.
    void SendUiEvent(int32_t id, int32_t sender, int32_t target, int32_t mode, const UiValue& value1,
                     const UiValue& value2);
    // Builds the event and dispatches it at once, as the built-in direct
    // senders do (nothing for an id not below the event count).
    void SendDirect(int32_t id, int32_t sender, int32_t target, const UiValue& value1, const UiValue& value2);
    // Start of a frame: leftovers of the current queue are delivered, the
    // queues swap, and the current one opens.
    void BeginFrame();
    // This frame's queue, in order; mode-0 events sent meanwhile join the pass.
    void DeliverQueued();
    // Delivers a whole queue (0 the current one, else the next).
    void FlushQueue(int32_t which);
    void DispatchEvent(UiEvent& event);
    bool IsCurrentQueueOpen() const { return m_currentOpen; }

    bool SubscribeUiObjOnEvent(int32_t handle, int32_t id);
    void UnsubscribeUiObjFromEvent(int32_t handle, int32_t id);
    void UnsubscribeUiObjFromAllEvents(int32_t handle);
    bool IsSubscribed(int32_t handle, int32_t id) const;
    // Drops the removed (-1) entries; only when no broadcast delivery runs.
    void CompactSubscribers();
    void CompactIfIdle() {
        if (m_compactPending && m_deliveryDepth == 0) CompactSubscribers();
    }
    // Entries of an id's list (removed ones as -1), for tests.
    const std::vector<int32_t>* GetSubscribers(int32_t id) const {
        return id >= 0 && id < GetEventCount() ? &m_subscribers[size_t(id)] : nullptr;
    }
    int32_t GetQueuedCount(int32_t which) const {
        const Queue& queue = m_queues[which == 0 ? m_current : 1 - m_current];
        return queue.count + 1 - queue.cursor;
    }

private:
    struct Queue {
        UiEvent events[kQueueCapacity];
        int32_t count = -1; // index of the last stored event
        int32_t cursor = 0; // next event to deliver
    };

    // Which ids an object's slot is subscribed to, so that a targeted event
    // finds its receiver without searching the list. Exact while one handle
    // holds the slot's entries; a slot whose entries carry two handles (an
    // old generation left subscribed) falls back to the list.
    struct SlotSubscriptions {
        int32_t handle = kUiNoHandle;
        int32_t entries = 0;
        bool shared = false;
        std::vector<uint64_t> ids;
    };

    void NoteSubscribed(int32_t handle, int32_t id);
    void NoteUnsubscribed(int32_t handle, int32_t id);
    bool IsInList(int32_t handle, int32_t id) const;
    void DeliverTo(int32_t receiver, const UiEvent& event);
    void DeliverQueue(Queue& queue);
    void CallEventScript(int32_t receiver, const UiEvent& event);

    UiManager* m_manager;
    Queue m_queues[2];
    int32_t m_current = 0; // index of this frame's queue; the other is next frame's
    bool m_currentOpen = false;
    std::vector<std::vector<int32_t>> m_subscribers;
    std::vector<SlotSubscriptions> m_slots; // one per object slot
    bool m_compactPending = false;
    int32_t m_deliveryDepth = 0;
    // F_OnNewFrame's name, looked up once (the most frequent event).
    FixedString<59> m_newFrameName;
    bool m_newFrameLooked = false;
};

} // namespace kyv
