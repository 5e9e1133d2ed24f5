#pragma once
// TriggerHurt: a filtered box trigger that hurts the damageable entities
// standing in it, half of max_damage_per_second every 0.5 s, at most 64 at a
// time, from the first update after they enter (an entity that leaves
// before being hit is hit once as it leaves). OnHurtPlayer fires when the
// victim is the on-foot player character.
// Main thread only.
#include <cstdint>

#include "entities/TriggerEntities.h"

namespace kyv::game {

class TriggerHurt : public TriggerBase {
public:
    static constexpr int32_t kMaxEntries = 64;
    static constexpr float kHitInterval = 0.5f;

    struct DamageEntry {
        ai::EntityId id;
        float time = 0.0f; // to the next hit, seconds
    };

    static ClassInfo& ClassRecord();
    static TriggerHurt* Cast(kyvUnk* object);

    TriggerHurt();
    const ai::DataDescHeader* GetDataDesc() const override;
    // The base's, then not damageable and off the updating list.
    void Spawn(const ScriptDict& defTable) override;
    // Lists a damageable entity the filter accepts while switched on, and
    // joins the updating list.
    void StartTouch(BaseEntity* other) override;
    // Hits an entity never hit yet once, then drops its entry.
    void EndTouch(BaseEntity* other) override;
    // Counts the entries down by the frame time and hits those due.
    void Update() override;
    // Touchable's, then the list is emptied and the updating list left.
    void Deactivate() override;
    void DrawDebug() override;
    // The base's, then a 32-bit count and that many {id, time} entries.
    bool SaveState(BinaryBuffer& image) override;
    // Keeps at most 64 entries and skips the rest by the bytes left; a count
    // the bytes left cannot hold fails the restore. Pending entries put the
    // trigger back on the updating list.
    bool RestoreState(BinaryBuffer& image) override;

    // Appends {id, 0} unless listed; the 65th is dropped with an ERROR.
    void AddToDamageList(BaseEntity& entity);
    void Hurt(BaseEntity& victim);
    int32_t GetDamageCount() const { return m_damageCount; }
    const DamageEntry& GetDamageEntry(int32_t i) const { return m_damage[i]; }

    float m_maxDamage = 10.0f;
    float m_minDamage = 10.0f;
    int32_t m_damageType = 0;
    ai::ActionList m_hurtPlayerEvent;

private:
    void RemoveEntry(int32_t index);

    DamageEntry m_damage[kMaxEntries];
    int32_t m_damageCount = 0;
};

bool InstallTriggerHurtClass();

} // namespace kyv::game
