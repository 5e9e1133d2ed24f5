/*
 * Runs the bookkeeping of an entity's state thread: queued states are kept in a running and a
 * pending list, each built on a fixed pool of nodes. A state id is resolved to a handler entry
 * through the owner's data description chain, and the entry is then queued with its delay. Saving
 * writes ids instead of entry pointers, and restoring looks them up again for the new owner, so an
 * owner with a data description must be at hand before states are queued or restored. The
 * serializers at the end plug the thread, game times and creature goals into the data
 * description's save and restore.
 */
#include "world/entity/StateThread.h"

#include <cmath>

#include "core/BinaryBuffer.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "render/CommandStream.h"
#include "text/DebugText.h"
#include "world/entity/BaseEntity.h"

#define STATE_THREAD_LOG_ERROR(...)                                                                          \
    ::kyv::LogPrint("EntityStateThread", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::ai {

namespace {

// The bytes of one saved entry: state id, stage, extra, delay, start time.
constexpr uint32_t kSavedStateEntrySize = 20;
constexpr uint32_t kStateDebugBlendMode = 2;

const char* StateOwnerName(const BaseEntity* owner) {
    return owner != nullptr ? owner->GetName() : "unknown";
}

const char* StateOwnerDefName(const BaseEntity* owner) {
    const char* name = owner != nullptr ? owner->GetDefName() : nullptr;
    return name != nullptr ? name : "";
}

// One list as read from an image, before it replaces the thread's.
struct ReadStateList {
    // Holds no more than a thread's list can, so a filled one always fits when Restore appends it.
    StateThreadEntry<const DataDescEntry*> entries[EntityStateThread::kListCapacity];
    int32_t count = 0;
};

// Reads one saved list: false (position after what was read) when the
// count is negative or its entries are not all there.
bool ReadStateListFrom(BinaryBuffer& image, const BaseEntity* owner, ReadStateList& out) {
    int32_t count = 0;
    if (!image.ReadValue(count)) return false;
    // Multiplied in 64 bits: a count of 214748365 times 20 is 4294967300, which would wrap to 4 in
    // 32 bits and pass the check.
    if (count < 0 || uint64_t(count) * kSavedStateEntrySize > image.GetRemaining()) return false;
    if (count > EntityStateThread::kListCapacity)
        STATE_THREAD_LOG_ERROR(
            "EntityStateThread::Restore: a saved list of %d entries for '%s'; only the first %d "
            "are kept",
            count, StateOwnerName(owner), EntityStateThread::kListCapacity);
    for (int32_t i = 0; i < count; ++i) {
        int32_t stateId = 0;
        StateThreadEntry<const DataDescEntry*> entry;
        // The count was checked against the bytes left: these reads succeed.
        if (!image.ReadValue(stateId) || !image.ReadValue(entry.stage) || !image.ReadValue(entry.extra) ||
            !image.ReadValue(entry.delay) || !image.ReadValue(entry.startTime))
            return false;
        // Entries past the capacity are still read in full and then dropped, so the read position
        // ends where the next list begins.
        if (i >= EntityStateThread::kListCapacity) continue;
        // The image holds only the id; the entry pointer has to be found anew in the owner's
        // description.
        entry.state = EntityStateThread::FindState(owner, stateId);
        // A state the class no longer has (or cannot run) is dropped.
        if (entry.state == nullptr || entry.state->state == nullptr) continue;
        out.entries[out.count++] = entry;
    }
    return true;
}

bool WriteStateEntry(BinaryBuffer& image, const StateThreadEntry<const DataDescEntry*>& entry) {
    const int32_t stateId = entry.state != nullptr ? entry.state->stateId : 0;
    return image.WriteValue(stateId) && image.WriteValue(entry.stage) && image.WriteValue(entry.extra) &&
           image.WriteValue(entry.delay) && image.WriteValue(entry.startTime);
}

} // namespace

// --- EntityStateThread ------------------------------------------------------------------

EntityStateThread::EntityStateThread() {
    // Pushes each node on the front of its free list from last to first, so both lists start with
    // node 0 and run upwards.
    for (int32_t i = kListCapacity - 1; i >= 0; --i) {
        m_runningNodes[i].next = m_running.free;
        m_running.free = &m_runningNodes[i];
        m_pendingNodes[i].next = m_pending.free;
        m_pending.free = &m_pendingNodes[i];
    }
}

void EntityStateThread::SetOwner(BaseEntity* owner) {
    // Queued entries point into the old owner's description and would be wrong for another class.
    // They are cleared while m_owner is still the old one; setting the same owner again keeps
    // them.
    if (owner != m_owner && !IsEmpty()) Clear();
    m_owner = owner;
}

// Searches the most derived description first and then its bases, so a derived class's entry hides
// a base entry with the same id. Null when the owner is null or no class in the chain has the
// state.
const DataDescEntry* EntityStateThread::FindState(const BaseEntity* owner, int32_t stateId) {
    if (owner == nullptr) return nullptr;
    for (const DataDescHeaderT<BaseEntity>* desc = owner->GetDataDesc(); desc != nullptr; desc = desc->base)
        for (int32_t i = 0; i < desc->count; ++i) {
            const DataDescEntry& e = desc->entries[i];
            // The flag comes first because the descriptions also hold plain fields, which must not
            // match by their stateId.
            if ((e.flags & kDescState) != 0 && e.stateId == stateId) return &e;
        }
    return nullptr;
}

int32_t EntityStateThread::GotoState(int32_t stateId, float delay) {
    const DataDescEntry* state = FindState(m_owner, stateId);
    // An entry may be described without a handler; it counts as not found, as it does when a saved
    // list is read.
    if (state == nullptr || state->state == nullptr) {
        STATE_THREAD_LOG_ERROR("Could not find state '%s' for entity '%s' (def: '%s')", GetStateName(stateId),
                               StateOwnerName(m_owner), StateOwnerDefName(m_owner));
        return kStateResultFailed;
    }
    // Five nodes per list: a sixth entry would have nowhere to go.
    if (!Enqueue(state, delay)) {
        STATE_THREAD_LOG_ERROR(
            "EntityStateThread::GotoState: %d states are queued for entity '%s' (def: '%s'); "
            "state '%s' is not queued",
            kListCapacity, StateOwnerName(m_owner), StateOwnerDefName(m_owner), GetStateName(stateId));
        return kStateResultFailed;
    }
    return kStateResultQueued;
}

// The clear isn't undone: when the new state can't be found, the result is a failure and the
// earlier states are gone.
int32_t EntityStateThread::ResetToState(int32_t stateId, float delay) {
    Clear();
    return GotoState(stateId, delay);
}

void EntityStateThread::ReportFailure(const DataDescEntry* state, int32_t stage) {
    STATE_THREAD_LOG_ERROR("state '%s' (stage: %d) failed for entity '%s' (def: '%s')",
                           GetStateName(state->stateId), stage, StateOwnerName(m_owner),
                           StateOwnerDefName(m_owner));
}

int32_t EntityStateThread::GetRunningStateId() const {
    int32_t id = 0;
    ForEachEntry([&id](const Entry& entry, bool pending) {
        // The first running entry wins; the id == 0 test makes later ones pass by. Pending entries
        // are never reported.
        if (!pending && id == 0 && entry.state != nullptr) id = entry.state->stateId;
    });
    return id;
}

void EntityStateThread::DrawDebug(float x, float y) const {
    if (IsEmpty()) return;
    const int32_t previousFont = DebugText_GetFont();
    rend::PushBlendMode(kStateDebugBlendMode);
    DebugText_SetFont(DebugText_Font8);
    const float step = DebugText_GetCellHeight() + 1.0f;
    ForEachEntry([&](const Entry& entry, bool pending) {
        DebugText_CurrentColour = pending ? kPendingColour : kRunningColour;
        DebugText_Printf(x, y, "%s: %d", GetStateName(entry.state->stateId), entry.stage);
        y += step;
    });
    // Flushed while the small font is still set, before the caller's font comes back.
    DebugText_Flush();
    DebugText_SetFont(previousFont);
}

// Writes the flags byte, then for each list its count and 20 bytes an entry. With two running and
// one pending that is 1 + 4 + 40 + 4 + 20 = 69 bytes. Stops at the first failed write, and Restore
// must read the same order.
bool EntityStateThread::Save(BinaryBuffer& image) const {
    if (!image.WriteByte(m_flags)) return false;
    bool written = image.WriteValue(m_running.count);
    for (const Node* n = m_running.head; written && n != nullptr; n = n->next)
        written = WriteStateEntry(image, n->entry);
    written = written && image.WriteValue(m_pending.count);
    for (const Node* n = m_pending.head; written && n != nullptr; n = n->next)
        written = WriteStateEntry(image, n->entry);
    return written;
}

// Reads everything into locals before touching the thread. On a failed read the read position goes
// back to the start and the thread keeps its owner, flags and lists.
bool EntityStateThread::Restore(BinaryBuffer& image, BaseEntity* owner) {
    const uint32_t start = image.GetReadPos();
    uint8_t flags = 0;
    ReadStateList running;
    ReadStateList pending;
    if (!image.ReadByte(flags) || !ReadStateListFrom(image, owner, running) ||
        !ReadStateListFrom(image, owner, pending)) {
        image.SetReadPos(start);
        return false;
    }
    SetOwner(owner);
    // Needed even after SetOwner, which leaves the entries alone when the owner is unchanged; the
    // saved ones would otherwise be added to them.
    ClearLists();
    // An image is never written during an update; a set updating bit would
    // only make every later update refuse to run.
    m_flags = uint8_t(flags & ~kFlagUpdating);
    // Appended in saved order, so each list comes back in the sequence it had, less the entries
    // dropped while reading.
    for (int32_t i = 0; i < running.count; ++i) AppendEntry(false, running.entries[i]);
    for (int32_t i = 0; i < pending.count; ++i) AppendEntry(true, pending.entries[i]);
    return true;
}

// --- Serializers ---------------------------------------------------------------------------

constinit const StateThreadSerializer g_stateThreadSerializer;
constinit const GameTimeSerializer g_gameTimeSerializer;
constinit const CreatureGoalSerializer g_creatureGoalSerializer;

bool StateThreadSerializer::Save(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const {
    return static_cast<const EntityStateThread*>(context.member)->Save(image);
}

// The context's object becomes the thread's owner, and its class decides which saved ids can be
// resolved.
bool StateThreadSerializer::Restore(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const {
    return static_cast<EntityStateThread*>(context.member)->Restore(image, context.object);
}

// Stores the time left, not the absolute time, because the game clock may differ at the load. A
// stored 105 at time 100 is written as 5; restored at time 3 it becomes 8.
bool GameTimeSerializer::Save(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const {
    const float stored = *static_cast<const float*>(context.member);
    float left = stored - GetGameTimer().GetGameTime();
    if (!(left > 0.0f)) left = 0.0f; // past (or not a number): nothing left
    return image.WriteValue(left);
}

bool GameTimeSerializer::Restore(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const {
    float& stored = *static_cast<float*>(context.member);
    const float now = GetGameTimer().GetGameTime();
    float left = 0.0f;
    if (!image.ReadValue(left)) {
        // A failed read leaves a time that has just been reached instead of the member's old
        // value.
        stored = now;
        return false;
    }
    // An infinite or not-a-number remainder would give a time that never comes, so it counts as
    // none left.
    if (!std::isfinite(left)) left = 0.0f;
    stored = now + left;
    return true;
}

// Written member by member in a fixed order that Restore repeats; a new member needs both
// functions and kSize changed.
bool CreatureGoalSerializer::Save(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const {
    const CreatureGoal& goal = *static_cast<const CreatureGoal*>(context.member);
    return image.WriteValue(goal.kind) && image.WriteValue(goal.position.x) &&
           image.WriteValue(goal.position.y) && image.WriteValue(goal.position.z) &&
           image.WriteValue(goal.node) && image.WriteValue(goal.activity) && image.WriteValue(goal.arriveDistance) &&
           image.WriteValue(goal.cornerDistance) && image.WriteValue(goal.entity);
}

bool CreatureGoalSerializer::Restore(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const {
    // A short image is refused before any read, so the read position and the member stay as they
    // were.
    if (image.GetRemaining() < kSize) return false;
    CreatureGoal goal;
    // The size was checked: every read below succeeds.
    const bool read =
        image.ReadValue(goal.kind) && image.ReadValue(goal.position.x) && image.ReadValue(goal.position.y) &&
        image.ReadValue(goal.position.z) && image.ReadValue(goal.node) && image.ReadValue(goal.activity) &&
        image.ReadValue(goal.arriveDistance) && image.ReadValue(goal.cornerDistance) && image.ReadValue(goal.entity);
    if (!read) return false;
    *static_cast<CreatureGoal*>(context.member) = goal;
    return true;
}

} // namespace kyv::ai
