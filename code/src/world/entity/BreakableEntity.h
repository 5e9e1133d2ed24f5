#pragma once
// The breakable prop: fences, signs, crates, barrels. It takes damage scaled
// by its material, may burn down, and breaks when killed, when hit hard
// enough, when a vehicle touches it, or on the input Break: it plays its
// sound, effect and explosion, then either plays a break activity or is
// replaced by its debris pieces and a dropped item, and fires OnBreak.
//
// Objects come from the class's own pool of 32 KB pages (the class record's
// create and destroy functions), freed objects reused first; the pages are
// given back at program exit. Destroy breakables only through the class
// record (the entity container does).
//
// Entities it spawns for itself (debris pieces, dropped items, the burn
// effect) are marked created at run time: a written Scene.xml leaves them
// out. Random draws go through kyv::Rand. Main thread only: a vehicle's hit
// found during the physics step reaches ScheduleBreak through the game
// world hooks once the step is over.
#include <cstdint>

#include "script/ScriptDict.h"
#include "world/entity/ActionList.h"
#include "world/entity/AnimatedEntity.h"

namespace kyv::ai {

class BreakableEntity : public AnimatedEntity {
    KYV_DECLARE_CLASS(BreakableEntity)
public:
    static constexpr uint32_t kPoolPageSize = 0x8000;

    BreakableEntity();
    ~BreakableEntity() override;

    const DataDescHeader* GetDataDesc() const override;
    // The burn keys, block_los, the idle and break activities (by name; a
    // name the activity table lacks counts as none), hard_impulse_off,
    // break_on_vehicle_contact (a vehicle_breakable definition turns both
    // off) and trafficator.
    void Spawn(const ScriptDict& defTable) override;
    // PrecacheBreakableDef of its own definition.
    void Precache() override;
    // The think function only (not the animation update).
    void Update() override;
    // Leaves the trafficator list first.
    void Remove() override;
    // Nothing once removed. The damage is scaled by the body's game material
    // for its type; the attacker of a hit from someone else is remembered
    // (before the hit is taken, so that the blow that breaks it names its
    // attacker to OnBreak); burning starts at the burn level.
    void TakeDamage(const DamageInfo& damage) override;
    // Dead, the attacker credited, the blow's direction and damage kept, then
    // Break.
    void Killed(const DamageInfo& damage) override;
    // Breaks on a velocity change of at least m_hardDeltaVelocity (unless
    // hard impulses are off) or on a vehicle's contact (when asked to);
    // a fifth of that change takes it off the trafficator list.
    void OnCollision(const ContactRecord& record, int32_t side) override;
    // The animated entity's; then an idle animation, or a break activity
    // that was playing, gets its animation think back (the image names
    // only the think functions of the data description).
    bool RestoreState(BinaryBuffer& image) override;

    // --- Operations the breakable adds ----------------------------------------
    // The definition's broken_defs: each piece placed in the breakable's
    // frame, debris put on the auto-fade list, bodies thrown outwards.
    virtual void BreakIntoDebris();
    // One item of drop_item, by drop_chance (a value below 0 or above 1 is
    // logged and used as it is; 0 never drops; no names, no drop).
    virtual void DropItems();

    // Nothing once removed. With a break activity it plays that and stays;
    // without, it is replaced by its debris and item and removed. Either way
    // it takes no more damage, its burn sound stops, its break sound, effect
    // and explosion play and OnBreak fires (activator: the last damage source).
    void Break();
    // The break at the entity's next update: Break becomes the think function.
    void ScheduleBreak();
    // Nothing when burning already: the burn sound (key 27), the burn effect
    // bound to burn_origin, and BurnThink every 0.1 s.
    void StartBurning();
    // Every 0.5 s of game time, burn_rate_self x 0.5 of heat damage to itself
    // from the last damage source.
    void BurnThink();

    // Inputs. Break sets the blow's direction to the entity's forward axis
    // first; Hide and Show also switch the collision of its bodies.
    void ActionBreak(InputData& data);
    void ActionDisableDamage(InputData& data);
    void ActionEnableDamage(InputData& data);
    void ActionHideBreakable(InputData& data);
    void ActionShowBreakable(InputData& data);

    // The pool: objects handed out and not returned, and pages held.
    static uint32_t GetPoolLiveCount();
    static uint32_t GetPoolPageCount();
    // Gives the pages back when no object is in use (the container's
    // destruction).
    static void ReleasePoolPages();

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

// Calls visit(name) with the `def` of each entry of a definition table's
// `broken_defs` array that names one, in array order.
template <class Visit>
void ForEachBrokenDefName(const ScriptDict& defTable, Visit&& visit) {
    ScriptDict pieces;
    if (!defTable.IsValid() || !defTable.GetTable("broken_defs", pieces)) return;
    const int32_t count = pieces.GetSize();
    for (int32_t i = 0; i < count; ++i) {
        ScriptDict entry;
        const char* name = nullptr;
        if (pieces.GetTableAt(i, entry) && entry.GetString("def", name) && name != nullptr && name[0] != '\0')
            visit(name);
    }
}

// Preloads a breakable definition: its model and skin, the vehicle sounds of
// the game material its `material` names, recursively the definitions of its
// pieces and its broken_def (one met again below itself is passed over), and
// its drop items. False, with "PrecacheBreakableDef: Failed to find EntityDef
// '%s'" (ERROR), when the definition is missing; a missing piece logs the
// same and the rest goes on.
bool PrecacheBreakableDef(const char* defName);

} // namespace kyv::ai
