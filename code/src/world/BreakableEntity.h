#pragma once
// The breakable prop: fences, signs, crates, barrels. It takes damage scaled
// by its material, may burn down, and breaks when killed, when hit hard
// enough, when a vehicle touches it, or on the input Break: it plays its
// sound, effect and explosion, then either plays a break activity or is
// replaced by its debris pieces and a dropped item, and fires OnBreak.
//
// Objects come from the class's own pool of 32 KB pages (freed objects reused
// first). Main thread only, except ScheduleBreak, which the physics step
// calls (it only sets the think function and joins the updating list).
#include <cstdint>

#include "world/ActionList.h"
#include "world/AnimatedEntity.h"

namespace kyv::ai {

class BreakableEntity : public AnimatedEntity {
    KYV_DECLARE_CLASS(BreakableEntity)
public:
    static constexpr uint32_t kPoolPageSize = 0x8000;

    BreakableEntity();
    ~BreakableEntity() override;

    const DataDescHeader* GetDataDesc() const override;
    void Spawn(const ScriptDict& defTable) override;
    void Precache() override;
    // The think function only (not the animation update).
    void Update() override;
    // Leaves the trafficator list first.
    void Remove() override;
    void TakeDamage(const DamageInfo& damage) override;
    void Killed(const DamageInfo& damage) override;
    void OnCollision(const ContactRecord& record, int32_t side) override;

    // --- Operations the breakable adds ----------------------------------------
    virtual void BreakIntoDebris();
    virtual void DropItems();

    void Break();
    // The break at the entity's next update (from the physics step).
    void ScheduleBreak();
    void StartBurning();
    void BurnThink();

    // Inputs.
    void ActionBreak(InputData& data);
    void ActionDisableDamage(InputData& data);
    void ActionEnableDamage(InputData& data);
    void ActionHideBreakable(InputData& data);
    void ActionShowBreakable(InputData& data);

    // The pool: objects handed out and not returned, and pages held.
    static uint32_t GetPoolLiveCount();
    static uint32_t GetPoolPageCount();

    // --- The record -------------------------------------------------------------
    Vec3 m_damageDir;
    float m_damageDone = 0.0f;
    float m_burnLevel = 0.0f;
    float m_burnRate = 3.0f;
    float m_burnRateSelf = 3.0f;
    EntityId m_burnEffect;
    float m_nextBurnDamageTime = 0.0f;
    bool m_burning = false;
    EntityId m_lastDamageSource;
    bool m_disableHardImpulse = true;
    float m_hardDeltaVelocity = 11.111112f;
    bool m_breakOnVehicleContact = true;
    int32_t m_idleActivity = 0;
    int32_t m_breakActivity = 0;
    ActionList m_breakEvent;
};

// Preloads a breakable definition: its model and skin, its material's
// vehicle sounds, its pieces and broken definition, its drop items. False,
// with an ERROR line, when the definition is missing.
bool PrecacheBreakableDef(const char* defName);

} // namespace kyv::ai
