#pragma once
// The entities' state threads and the serializers of the custom (type 14)
// members that save them, game-time fields and the creature goal record.
//
// An EntityStateThread is a member of its entity (usually m_stateThread).
// Its states are the state entries of the owner's data description
// (DataDescFor<Class>::State, kDescState): a handler member function and a
// state id of kStateNames. The rules of a run are StateThreadBase's (see
// world/entity/StateThreadBase.h); an entity's thread makes at most 30 handler calls per
// update and holds at most five entries in each list, in nodes it carries
// itself, so queuing never allocates. The owner usually puts itself on the
// EntityIdList while its states run. Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "world/entity/DataDesc.h"
#include "world/entity/StateThreadBase.h"

namespace kyv::ai {

class EntityStateThread : public StateThreadBase<EntityStateThread, const DataDescEntry*> {
    using Base = StateThreadBase<EntityStateThread, const DataDescEntry*>;
    friend Base;

public:
    static constexpr int32_t kListCapacity = 5;
    static constexpr int32_t kMaxCallsPerUpdate = 30;
    static constexpr uint32_t kRunningColour = 0xFFFFFF00u;
    static constexpr uint32_t kPendingColour = 0xFFAAAA00u;

    EntityStateThread();
    ~EntityStateThread() { Destroy(); }

    // The entity whose states run (set when it spawns). A different owner
    // drops the queued entries: their handlers belong to the old one.
    void SetOwner(BaseEntity* owner);
    BaseEntity* GetOwner() const { return m_owner; }

    // Queues the owner's state of that id with a delay in seconds: 2 when
    // queued; 1, with an ERROR line and nothing queued, when the owner's
    // class has no such state, the state has no handler, or the running
    // list holds five entries already.
    int32_t GotoState(int32_t stateId, float delay);
    // Clear, then GotoState.
    int32_t ResetToState(int32_t stateId, float delay);
    // Every entry of both lists back to its free list; sets the cleared flag.
    void Clear() { ClearLists(); }
    // The same, for the owner's destructor.
    void Destroy() { ClearLists(); }
    // 0 (nothing to run, everything ran, or the 30-call limit was reached),
    // 1 (a state failed, with an ERROR line) or 4 (a state waits).
    int32_t Update() { return Run(); }

    // The first state entry of the owner's data description chain (most
    // derived class first) with that id, or null (also for a null owner).
    static const DataDescEntry* FindState(const BaseEntity* owner, int32_t stateId);

    // The id of the first running entry's state, 0 when none runs.
    int32_t GetRunningStateId() const;

    // One debug-text line "name: stage" per entry from screen position (x, y)
    // down, running entries first (kRunningColour), then pending ones
    // (kPendingColour).
    void DrawDebug(float x, float y) const;

    // The save image form (what the serializer writes): u8 flags; int32
    // running count and per entry int32 state id, int32 stage, int32 extra,
    // float delay, float start time; the pending list the same way.
    bool Save(BinaryBuffer& image) const;
    // Replaces both lists from the image, finding each state again by id on
    // owner (which becomes the owner). An entry whose state the class no
    // longer has (or whose state has no handler) is dropped; a list saved
    // with more than five entries keeps the first five (one ERROR, the rest
    // read and skipped). False, with the thread and the read position
    // unchanged, when the image does not hold the lists whole or a count is
    // negative. The updating flag is never taken from an image.
    bool Restore(BinaryBuffer& image, BaseEntity* owner);

private:
    int32_t CallState(const DataDescEntry* state, int32_t& stage) {
        return (m_owner->*(state->state))(stage);
    }
    void ReportFailure(const DataDescEntry* state, int32_t stage);
    // The inline pools never grow.
    Node* GrowFreeList(List& list) {
        (void)list;
        return nullptr;
    }

    BaseEntity* m_owner = nullptr;
    Node m_runningNodes[kListCapacity];
    Node m_pendingNodes[kListCapacity];
};

// The 36-byte record of a creature's movement goal: what it heads for (kind:
// 0 nothing, 1 an entity, 2 its enemy, 3 a point), the point, the world-graph
// node of the goal, the movement activity, how near counts as arrived and as
// past a route point, and the goal entity's id. The creature code keeps them
// up to date; the world only keeps them across a save.
struct CreatureGoal {
    int32_t kind = 0;
    Vec3 position;
    int32_t node = 0;
    int32_t activity = 0;
    float arriveDistance = 0.0f;
    float cornerDistance = 0.0f;
    int32_t entity = 0;
};

// Serializers for DataDescFor<Class>::Custom entries (kDescSaved):
//   DataDescFor<Door>::Custom<&Door::m_stateThread>("m_stateThread", kDescSaved, &g_stateThreadSerializer)
// Each Restore answers false when the image does not hold the member whole;
// the member is then left as it was, except as said below.

// An EntityStateThread member: EntityStateThread::Save and Restore, with the
// entity the member belongs to as the owner.
class StateThreadSerializer final : public DataDescSerializerT<BaseEntity> {
public:
    constexpr StateThreadSerializer() = default;
    bool Save(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const override;
    bool Restore(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const override;
};

// A float game time: saved as the float time left (0 when already past),
// restored as now plus the time left. A time left that is not finite reads
// as 0; when the image ends before the field, the time becomes now (and the
// answer is false).
class GameTimeSerializer final : public DataDescSerializerT<BaseEntity> {
public:
    constexpr GameTimeSerializer() = default;
    bool Save(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const override;
    bool Restore(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const override;
};

// A CreatureGoal member, field by field: int32, three floats, int32, int32,
// float, float, int32 (36 bytes).
class CreatureGoalSerializer final : public DataDescSerializerT<BaseEntity> {
public:
    static constexpr uint32_t kSize = 36;
    constexpr CreatureGoalSerializer() = default;
    bool Save(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const override;
    bool Restore(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const override;
};

extern const StateThreadSerializer g_stateThreadSerializer;
extern const GameTimeSerializer g_gameTimeSerializer;
extern const CreatureGoalSerializer g_creatureGoalSerializer;

} // namespace kyv::ai
