#pragma once
// Tracer: a glowing streak model that flies along a fired bullet's path and
// disappears when the bullet would have hit. The shot travels along its
// transform's negated third row; the tracer's length is the depth of its
// local box. Up to 32 tracers are kept for reuse for the life of the level
// (the recycle list): a finished recycled tracer hides itself and waits for
// the next shot, any other removes itself.
//
// Objects come from the class's block pool (EntityPool.h). Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "world/entity/BaseEntity.h"

namespace kyv::game {

using ai::BaseEntity;

class Tracer : public BaseEntity {
public:
    static constexpr uint32_t kMaxRecycled = 32;
    // Shots shorter than this many game frames get no tracer.
    static constexpr float kMinFlightFrames = 1.5f;
    static constexpr const char* kDefaultDef = "Tracer";

    static ClassInfo& ClassRecord();
    static Tracer* Cast(kyvUnk* object);

    Tracer();
    const ai::DataDescHeader* GetDataDesc() const override;
    // While shown: moves along its direction at its speed; at the expiry a
    // recycled tracer hides itself, any other removes itself.
    void Update() override;

    // A tracer for a shot from the muzzle transform at the bullet speed,
    // hitting after the flight time: of the named definition (null: one from
    // Acquire), shown, placed its own length ahead of the muzzle and moved
    // once in this frame. Null when the flight is under 1.5 game frames,
    // when the speed is not a positive number (the tracer would never
    // expire), or when the definition does not make a Tracer (the entity it
    // made is removed).
    static Tracer* Spawn(const char* defName, const Matrix4& shot, float speed, float flightTime);
    // A tracer of the definition "Tracer": a finished one from the recycle
    // list, a new one in place of a list entry that no longer resolves, or
    // a new one (kept in the list while it holds fewer than 32). Null when
    // the definition does not make a Tracer.
    static Tracer* Acquire();
    // Whether the entity's id is in the recycle list.
    static bool IsRecycled(const BaseEntity* entity);
    // Empties the recycle list (a new level).
    static void ClearRecycleList();
    static uint32_t GetRecycledCount();

    float GetSpeed() const { return m_speed; }
    float GetExpiry() const { return m_expiry; }
    bool IsHidden() const { return (m_flags & ai::kEntityHidden) != 0; }

private:
    float m_speed = 0.0f;
    float m_expiry = 0.0f; // game time
};

bool InstallTracerClass();

} // namespace kyv::game
