#pragma once
// The fixtures of the entitystate fuzz target, shared with the seed writer
// so that its saved state threads name states the target's entity has and
// its saved id lists name ids that resolve in the target's container.
//
// EntityStateFuzzEntity has the states Open, Closing, Idle and Move (and
// Sleep without a handler). What a handler does follows from its stage, so
// restored stages reach every rule of a run: bit 8 clears the thread, bit 9
// queues the next state, bit 10 queues it with a delay of 0.5 s, and the
// low three bits pick the result (5 to 7 continue at a later stage).
//
// EntityStateFuzzLamp owns up to two lights of the scene through light
// handle members (an int member follows them) and takes them out of the
// scene when it goes, so that no input leaves a light behind.
//
// EntityStateFuzzWorld makes the container global with four entities whose
// ids come from a fresh serial: the first, second and fourth live, the
// third deleted (its id stale).
#include <cstdint>

#include "scene/Scene.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/LightHandle.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThread.h"
#include "world/entity/StateThreadBase.h"

namespace kyv::fuzz {

class EntityStateFuzzEntity : public ai::BaseEntity {
public:
    EntityStateFuzzEntity() { m_stateThread.SetOwner(this); }
    const ai::DataDescHeader* GetDataDesc() const override;

    int32_t StateOpen(int32_t& stage) { return Act(stage, kStateClosing); }
    int32_t StateClosing(int32_t& stage) { return Act(stage, kStateIdle); }
    int32_t StateIdle(int32_t& stage) { return Act(stage, kStateMove); }
    int32_t StateMove(int32_t& stage) { return Act(stage, kStateOpen); }

    ai::EntityStateThread m_stateThread;

private:
    int32_t Act(int32_t& stage, int32_t next) {
        if ((stage & 0x100) != 0) m_stateThread.Clear();
        if ((stage & 0x200) != 0) m_stateThread.GotoState(next, 0.0f);
        if ((stage & 0x400) != 0) m_stateThread.GotoState(next, 0.5f);
        const int32_t pick = stage & 7;
        stage ^= 0x800; // the handler owns its stage
        return pick < kStateResultStage ? pick : StateContinueAt((stage & 0xFFFF) + pick);
    }
};

using EntityStateFuzzDesc = ai::DataDescFor<EntityStateFuzzEntity>;
inline constexpr ai::DataDescEntry kEntityStateFuzzEntries[] = {
    EntityStateFuzzDesc::State<&EntityStateFuzzEntity::StateOpen>("StateOpen", "STATE_OPEN", kStateOpen),
    EntityStateFuzzDesc::State<&EntityStateFuzzEntity::StateClosing>("StateClosing", "STATE_CLOSING",
                                                                     kStateClosing),
    EntityStateFuzzDesc::State<&EntityStateFuzzEntity::StateIdle>("StateIdle", "STATE_IDLE", kStateIdle),
    EntityStateFuzzDesc::State<&EntityStateFuzzEntity::StateMove>("StateMove", "STATE_MOVE", kStateMove),
    EntityStateFuzzDesc::State<nullptr>("StateSleep", "STATE_SLEEP", kStateSleep),
    EntityStateFuzzDesc::Custom<&EntityStateFuzzEntity::m_stateThread>("m_stateThread", ai::kDescSaved,
                                                                        &ai::g_stateThreadSerializer),
};
inline constexpr ai::DataDescHeader kEntityStateFuzzDesc =
    ai::MakeDataDesc(kEntityStateFuzzEntries, "EntityStateFuzzEntity", &ai::g_baseEntityDataDesc);
inline const ai::DataDescHeader* EntityStateFuzzEntity::GetDataDesc() const { return &kEntityStateFuzzDesc; }

// The serializer's view of an entity's thread.
inline ai::DataDescContext<ai::BaseEntity> EntityStateFuzzThreadContext(EntityStateFuzzEntity& entity) {
    return {&entity, &entity.m_stateThread, &kEntityStateFuzzEntries[5]};
}

class EntityStateFuzzLamp : public ai::BaseEntity {
public:
    ~EntityStateFuzzLamp() override {
        for (uint8_t handle : {m_lightHandle, m_lightHandleImpact})
            if (handle != ai::kNoLightHandle) GetScene().RemoveLight(handle);
    }
    const ai::DataDescHeader* GetDataDesc() const override;

    uint8_t m_lightHandle = ai::kNoLightHandle;
    uint8_t m_lightHandleImpact = ai::kNoLightHandle;
    int32_t m_charge = 0;
};

using EntityStateFuzzLampDesc = ai::DataDescFor<EntityStateFuzzLamp>;
inline constexpr ai::DataDescEntry kEntityStateFuzzLampEntries[] = {
    EntityStateFuzzLampDesc::Custom<&EntityStateFuzzLamp::m_lightHandle>("m_lightHandle", ai::kDescSaved,
                                                                          &ai::g_lightHandleSerializer),
    EntityStateFuzzLampDesc::Custom<&EntityStateFuzzLamp::m_lightHandleImpact>(
        "m_lightHandleImpact", ai::kDescSaved, &ai::g_lightHandleSerializer),
    EntityStateFuzzLampDesc::Field(&EntityStateFuzzLamp::m_charge, "m_charge", ai::kDescSaved),
};
inline constexpr ai::DataDescHeader kEntityStateFuzzLampDesc =
    ai::MakeDataDesc(kEntityStateFuzzLampEntries, "EntityStateFuzzLamp", &ai::g_baseEntityDataDesc);
inline const ai::DataDescHeader* EntityStateFuzzLamp::GetDataDesc() const { return &kEntityStateFuzzLampDesc; }

struct EntityStateFuzzWorld {
    static constexpr int32_t kEntityCount = 4;
    static constexpr int32_t kStaleIndex = 2;

    // False when the container cannot be made (another exists).
    bool Create() {
        ai::EntityContainer* container = ai::CreateEntityContainer();
        if (container == nullptr) return false;
        for (int32_t i = 0; i < kEntityCount; ++i) {
            ai::BaseEntity* entity = new ai::BaseEntity();
            if (container->AllocateId(entity).IsNone()) {
                delete entity;
                return false;
            }
            ids[i] = entity->m_id;
        }
        // Two flushes delete a removed entity.
        ai::EntityId::Get(ids[kStaleIndex])->Remove();
        container->FlushDeletions();
        container->FlushDeletions();
        return true;
    }
    void Destroy() { ai::DestroyEntityContainer(); }

    ai::EntityId ids[kEntityCount];
};

} // namespace kyv::fuzz
