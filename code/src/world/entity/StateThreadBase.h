#pragma once
// State threads: the small scheduler through which an owner runs its
// behaviour as a queue of named states. Each state is a handler called again
// and again with a stage number that it advances itself; its result says
// whether it failed, must wait, is done, or continues at another stage. A
// state may be queued with a delay. An update makes a bounded number of
// handler calls.
//
// StateThreadBase holds the rules both forms share: the running and pending
// lists, the flags and the update. StateThread<Owner> is the form for any
// owner with its own table of states (nodes from a pool that only grows);
// the entities' form, whose states come from their data description, is
// kyv::ai::EntityStateThread (world/entity/StateThread.h).
//
// Only core headers and the state names are included here: owners of this
// layer and of every layer above it use it.
// Main thread only.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>

#include "core/Log.h"
#include "core/Timer.h"
#include "world/entity/StateNames.h"

namespace kyv {

// What a handler answers, and what GotoState answers.
inline constexpr int32_t kStateResultDone = 0;
inline constexpr int32_t kStateResultFailed = 1; // the entry stays and runs again from its stage
inline constexpr int32_t kStateResultQueued = 2; // GotoState's success; from a handler: done
inline constexpr int32_t kStateResultYield = 3;  // done; after a clear the update stops
inline constexpr int32_t kStateResultWait = 4;   // the entry stays; the update stops
inline constexpr int32_t kStateResultStage = 5;  // 5 + n: continue at stage n at the next update

// The result that continues a state at the given stage (0 or above).
constexpr int32_t StateContinueAt(int32_t stage) {
    return kStateResultStage + stage;
}

// One queued state. Handle names the state and its handler (a table record).
template <class Handle> struct StateThreadEntry {
    Handle state{};
    int32_t stage = 0;       // owned by the handler; 0 when queued
    int32_t extra = 0;       // a second word for the handler; 0 when queued
    float delay = 0.0f;      // seconds to wait once the entry is first reached
    float startTime = -1.0f; // game time at which the entry was first reached; -1 when queued
};

// The lists, flags and update shared by both forms. Derived supplies:
//   static constexpr int32_t kMaxCallsPerUpdate;
//   int32_t CallState(Handle state, int32_t& stage);     // runs the handler
//   void ReportFailure(Handle state, int32_t stage);     // logs a result 1
//   Node* GrowFreeList(List& list);                      // a node when the free list is empty, or null
// and calls Enqueue, Update, ClearLists and AppendEntry.
template <class Derived, class Handle> class StateThreadBase {
public:
    using Entry = StateThreadEntry<Handle>;

    // m_flags: bit 1 is kept with the byte in saves and set by nothing.
    static constexpr uint8_t kFlagCleared = 0x01;  // cleared during the current handler call
    static constexpr uint8_t kFlagUpdating = 0x04; // Update is running

    struct Node {
        Entry entry;
        Node* next = nullptr;
        Node* previous = nullptr;
    };
    struct List {
        Node* head = nullptr;
        Node* tail = nullptr;
        Node* free = nullptr; // nodes of this list not in use (linked by next)
        int32_t count = 0;
    };

    StateThreadBase(const StateThreadBase&) = delete;
    StateThreadBase& operator=(const StateThreadBase&) = delete;

    uint8_t GetFlags() const { return m_flags; }
    bool IsUpdating() const { return (m_flags & kFlagUpdating) != 0; }
    int32_t GetRunningCount() const { return m_running.count; }
    int32_t GetPendingCount() const { return m_pending.count; }
    bool IsEmpty() const { return m_running.count == 0 && m_pending.count == 0; }

    // Calls visit(entry, pending) for every running entry in order, then for
    // every pending entry.
    template <class Visit> void ForEachEntry(Visit&& visit) const {
        for (const Node* n = m_running.head; n != nullptr; n = n->next) visit(n->entry, false);
        for (const Node* n = m_pending.head; n != nullptr; n = n->next) visit(n->entry, true);
    }

protected:
    StateThreadBase() = default;
    ~StateThreadBase() = default;

    // Every entry of both lists back to its free list; sets the cleared flag.
    // During an update the entry being run is gone with the rest: the update
    // notices the flag and does not touch it again.
    void ClearLists() {
        ReleaseAll(m_running);
        ReleaseAll(m_pending);
        m_next = nullptr;
        m_flags = uint8_t(m_flags | kFlagCleared);
    }

    // Queues a fresh entry of the state. While an update runs with running
    // entries, it goes right after the entry being run and behind the entries
    // queued before it from the same handler (before the remembered next
    // entry); otherwise at the end. False when no node is free.
    bool Enqueue(Handle state, float delay) {
        Node* node = Acquire(m_running);
        if (node == nullptr) return false;
        node->entry = Entry{};
        node->entry.state = state;
        node->entry.delay = delay;
        if (IsUpdating() && m_running.head != nullptr && m_next != nullptr)
            InsertBefore(m_running, node, m_next);
        else
            Append(m_running, node);
        return true;
    }

    // Appends a whole entry to the running (pending false) or pending list;
    // false when no node is free.
    bool AppendEntry(bool pending, const Entry& entry) {
        List& list = pending ? m_pending : m_running;
        Node* node = Acquire(list);
        if (node == nullptr) return false;
        node->entry = entry;
        Append(list, node);
        return true;
    }

    // Runs the states: 0 (nothing to run, everything ran, or the call limit
    // was reached), 1 (a state failed), 4 (a state waits). An Update called
    // from one of this thread's own handlers answers 0 and runs nothing: the
    // outer update owns the lists.
    int32_t Run() {
        if (IsUpdating()) return kStateResultDone;
        if (m_running.head == nullptr) MovePendingToRunning();
        if (m_running.head == nullptr) return kStateResultDone;

        Derived& self = static_cast<Derived&>(*this);
        const float now = GetGameTimer().GetGameTime();
        m_flags = uint8_t(m_flags | kFlagUpdating);
        Node* node = m_running.head;
        int32_t calls = 0;
        while (node != nullptr && calls < Derived::kMaxCallsPerUpdate) {
            m_next = node->next;
            m_flags = uint8_t(m_flags & ~kFlagCleared);
            Entry& entry = node->entry;
            if (entry.startTime <= 0.0f) entry.startTime = now;
            if (entry.delay > 0.0f && entry.startTime + entry.delay > now) return EndRun(kStateResultWait);

            // The handler works on a copy of the stage: when it clears the
            // thread, the node may already hold a state queued after the
            // clear, whose stage must not take the old handler's writes.
            const Handle state = entry.state;
            int32_t stage = entry.stage;
            ++calls;
            const int32_t result = self.CallState(state, stage);
            const bool cleared = (m_flags & kFlagCleared) != 0;
            if (!cleared) entry.stage = stage;

            if (result == kStateResultFailed) {
                self.ReportFailure(state, stage);
                return EndRun(kStateResultFailed);
            }
            if (result == kStateResultWait) return EndRun(kStateResultWait);
            if (cleared) {
                // The states queued after the clear run in this update,
                // unless the handler asked to stop.
                if (result == kStateResultYield) return EndRun(kStateResultWait);
                node = m_running.head;
                continue;
            }
            if (result >= kStateResultStage) {
                entry.stage = result - kStateResultStage;
                node = node->next;
                continue;
            }
            Node* following = node->next;
            Unlink(m_running, node);
            Release(m_running, node);
            node = following;
        }
        return EndRun(kStateResultDone);
    }

    List m_running;
    List m_pending;
    uint8_t m_flags = 0;
    Node* m_next = nullptr; // during an update: the entry after the one being run when its handler was called

private:
    int32_t EndRun(int32_t result) {
        m_flags = uint8_t(m_flags & ~kFlagUpdating);
        m_next = nullptr;
        return result;
    }

    // The running list is empty: the pending entries move over in order. An
    // entry that finds no node stays pending for a later update.
    void MovePendingToRunning() {
        while (m_pending.head != nullptr) {
            Node* target = Acquire(m_running);
            if (target == nullptr) return;
            Node* source = m_pending.head;
            target->entry = source->entry;
            Append(m_running, target);
            Unlink(m_pending, source);
            Release(m_pending, source);
        }
    }

    Node* Acquire(List& list) {
        Node* node = list.free;
        if (node != nullptr)
            list.free = node->next;
        else
            node = static_cast<Derived&>(*this).GrowFreeList(list);
        if (node != nullptr) node->next = node->previous = nullptr;
        return node;
    }

    static void Release(List& list, Node* node) {
        node->previous = nullptr;
        node->next = list.free;
        list.free = node;
    }

    static void Append(List& list, Node* node) {
        node->previous = list.tail;
        node->next = nullptr;
        if (list.tail != nullptr)
            list.tail->next = node;
        else
            list.head = node;
        list.tail = node;
        ++list.count;
    }

    static void InsertBefore(List& list, Node* node, Node* before) {
        node->next = before;
        node->previous = before->previous;
        if (before->previous != nullptr)
            before->previous->next = node;
        else
            list.head = node;
        before->previous = node;
        ++list.count;
    }

    static void Unlink(List& list, Node* node) {
        if (node->previous != nullptr)
            node->previous->next = node->next;
        else
            list.head = node->next;
        if (node->next != nullptr)
            node->next->previous = node->previous;
        else
            list.tail = node->previous;
        node->next = node->previous = nullptr;
        --list.count;
        assert(list.count >= 0); // only a bug unlinks more than it linked
    }

    static void ReleaseAll(List& list) {
        while (list.head != nullptr) {
            Node* node = list.head;
            list.head = node->next;
            Release(list, node);
        }
        list.tail = nullptr;
        list.count = 0;
    }
};

// One state of an owner's table: its id (an index of kStateNames) and its
// handler, a member function of the owner taking the entry's stage.
template <class Owner> struct StateRecord {
    using Handler = int32_t (Owner::*)(int32_t& stage);
    int32_t id = 0;
    Handler handler = nullptr;
};

// A state thread of any owner with its own constant table of states (the
// table outlives the thread). At most 25 handler calls per update. Nodes
// come from blocks the thread allocates as it needs them and keeps until it
// is destroyed, so a thread that once held n entries queues n again without
// allocating.
template <class Owner>
class StateThread : public StateThreadBase<StateThread<Owner>, const StateRecord<Owner>*> {
    using Base = StateThreadBase<StateThread<Owner>, const StateRecord<Owner>*>;
    friend Base;

public:
    using Record = StateRecord<Owner>;
    using typename Base::List;
    using typename Base::Node;
    static constexpr int32_t kMaxCallsPerUpdate = 25;

    StateThread() = default;
    template <size_t N>
    StateThread(Owner* owner, const Record (&table)[N], const char* ownerName = nullptr)
        : m_owner(owner), m_table(table), m_tableCount(int32_t(N)), m_ownerName(ownerName) {}
    ~StateThread() {
        this->ClearLists();
        while (m_blocks != nullptr) {
            Block* next = m_blocks->next;
            delete m_blocks;
            m_blocks = next;
        }
    }

    // The owner, its table (count records) and the name its messages show
    // ("unknown" for null); the name's text is the caller's to keep alive.
    void SetOwner(Owner* owner, const Record* table, int32_t count, const char* ownerName) {
        if (owner != m_owner || table != m_table) Clear(); // queued handlers belong to the old table
        m_owner = owner;
        m_table = table;
        m_tableCount = table != nullptr && count > 0 ? count : 0;
        m_ownerName = ownerName;
    }
    Owner* GetOwner() const { return m_owner; }

    // The table's record of the id, or null.
    const Record* FindState(int32_t id) const {
        for (int32_t i = 0; i < m_tableCount; ++i)
            if (m_table[i].id == id) return &m_table[i];
        return nullptr;
    }

    // 2 when queued; 1, with an ERROR line, when the table has no state of
    // that id or no handler for it (or no node can be had).
    int32_t GotoState(int32_t id, float delay) {
        const Record* record = FindState(id);
        if (m_owner == nullptr || record == nullptr || record->handler == nullptr) {
            LogPrint("StateThread", __LINE__, LOG_ERROR, "Could not find state '%s' for entity '%s'",
                     GetStateName(id), OwnerName());
            return kStateResultFailed;
        }
        if (!this->Enqueue(record, delay)) {
            LogPrint("StateThread", __LINE__, LOG_ERROR,
                     "StateThread::GotoState: no memory to queue state '%s' for '%s'", GetStateName(id),
                     OwnerName());
            return kStateResultFailed;
        }
        return kStateResultQueued;
    }
    int32_t ResetToState(int32_t id, float delay) {
        Clear();
        return GotoState(id, delay);
    }
    void Clear() { this->ClearLists(); }
    void Destroy() { this->ClearLists(); }
    // 0, 1 or 4 (see StateThreadBase::Run).
    int32_t Update() { return this->Run(); }

private:
    static constexpr int32_t kBlockNodes = 8;
    struct Block {
        Block* next = nullptr;
        Node nodes[kBlockNodes];
    };

    const char* OwnerName() const { return m_ownerName != nullptr ? m_ownerName : "unknown"; }

    int32_t CallState(const Record* state, int32_t& stage) { return (m_owner->*(state->handler))(stage); }

    void ReportFailure(const Record* state, int32_t stage) {
        LogPrint("StateThread", __LINE__, LOG_ERROR, "state '%s' (stage: %d) failed for '%s'",
                 GetStateName(state->id), stage, OwnerName());
    }

    // A new block: one node for the caller, the rest onto the list's free list.
    Node* GrowFreeList(List& list) {
        Block* block = new (std::nothrow) Block;
        if (block == nullptr) return nullptr;
        block->next = m_blocks;
        m_blocks = block;
        for (int32_t i = kBlockNodes - 1; i >= 1; --i) {
            block->nodes[i].next = list.free;
            list.free = &block->nodes[i];
        }
        return &block->nodes[0];
    }

    Owner* m_owner = nullptr;
    const Record* m_table = nullptr;
    int32_t m_tableCount = 0;
    const char* m_ownerName = nullptr;
    Block* m_blocks = nullptr;
};

} // namespace kyv
