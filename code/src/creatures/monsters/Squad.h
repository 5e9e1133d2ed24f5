#pragma once
// Squad: a logic entity that groups up to 16 creatures. Its members share
// what they learn of enemies, hand out attack slots among themselves (at most
// 16 enemies with a bit set each, and a set for no enemy), can be woken and
// put to sleep together by level logic, and tell level logic when a member
// dies (OnMemberDie) and when the last one does (OnLastMemberDie). Creatures
// join the squad their squad_name names after loading. The squad outlives its
// members; every 3 s it logs members whose relationship groups are hostile.
// Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "world/ai/AIManager.h"
#include "world/entity/ActionList.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityId.h"

namespace kyv::game {

using ai::BaseEntity;
class BaseMonster;

class Squad : public BaseEntity, public ai::AiSquad {
public:
    static constexpr int32_t kMaxMembers = 16;
    static constexpr int32_t kMaxSlotPairs = 16;
    static constexpr float kHostilityPeriod = 3.0f;
    static constexpr float kNearMemberDistance = 5.0f;

    // One enemy's attack slots: the enemy's id and the taken-slot bits.
    struct SlotPair {
        int32_t key = 0;
        uint32_t bits = 0;
    };

    static ClassInfo& ClassRecord();
    static Squad* Cast(kyvUnk* object);

    Squad();
    ~Squad() override;

    const ai::DataDescHeader* GetDataDesc() const override;
    // The hostility check, then the next one kHostilityPeriod later.
    void Update() override;
    // After BaseEntity's state: member count, the member ids, pair count,
    // the pairs (key, bits), the no-enemy bits (int32 each). Restore refuses
    // (false, the squad unchanged, one ERROR) a member or pair count outside
    // 0..16; entries past a shorter count become -1 or (0, 0); a record that
    // ends early keeps the values not reached and answers false.
    bool SaveState(BinaryBuffer& image) override;
    bool RestoreState(BinaryBuffer& image) override;
    // A magenta sphere at the squad.
    void DrawDebug() override;
    // Blue lines (the given alpha) to every creature of the AI manager whose
    // squad_name is this squad's name.
    void DrawDebugShape(bool show, int32_t flag, float value, uint8_t alpha) override;

    // Inputs: every member's SetActive(true); every living member's
    // SetActive(false).
    void ActionActivateAllMembers(ai::InputData& data);
    void ActionDeactivateAllMembers(ai::InputData& data);

    // Joins the creature (leaving its former squad without events); a full
    // squad refuses with an ERROR and the creature is left without a squad.
    // The first member's memory is handed to a new member.
    static void AddMember(BaseMonster* creature, Squad* squad);
    // Takes the creature out; with fireEvents: OnMemberDie, OnLastMemberDie
    // when none is left, then every remaining member's OnSquadMemberDied.
    static void RemoveMember(Squad* squad, BaseMonster* creature, bool fireEvents);
    // Every member but the reporter records the entity at the position as a
    // report of another, noticed 0.5 s later, not passed on again.
    static void ShareEnemy(Squad* squad, BaseMonster* reporter, BaseEntity* entity, const Vec3& position);
    // The enemy's slot bits (-1: the no-enemy set), made in a free pair when
    // missing; null when 16 pairs are in use.
    static uint32_t* GetSlotBits(Squad* squad, ai::EntityId enemy);
    // A slot in first..last against the enemy for the creature whose slot is
    // given (kept when it already lies there); false when none is free.
    static bool TakeSlot(int32_t last, int32_t first, Squad* squad, ai::EntityId enemy, int32_t& slot);
    // Clears the slot's bit in the enemy's set (nothing for slot -1).
    static void ReleaseSlot(Squad* squad, ai::EntityId enemy, int32_t slot);
    // Every slot from first to last is taken against the enemy (true also
    // when last < first); false when the enemy has no set.
    static bool AreSlotsTaken(Squad* squad, ai::EntityId enemy, int32_t first, int32_t last);
    // Members neither deactivated, dormant nor dead; 0 while npc_think is off.
    static int32_t CountLivingMembersOf(Squad* squad);
    // The active member nearest the point; null while npc_think is off.
    static BaseMonster* GetNearestMember(Squad* squad, const Vec3& point);
    // The first active member within 5 units of the point in the ground
    // plane; null while npc_think is off.
    static BaseMonster* FindMemberNear(Squad* squad, const Vec3& point);
    // Logs every member whose group is hostile to the first member's.
    static void CheckHostility(Squad* squad);

    // --- ai::AiSquad (the AI manager's report) ----------------------------------
    int32_t GetMemberCount() const override { return m_memberCount; }
    int32_t CountLivingMembers() const override;

    // The member at the index; null when it does not resolve.
    BaseMonster* GetMember(int32_t index) const;
    int32_t GetSlotPairCount() const { return m_slotPairCount; }
    // The index of the id among the members, -1 when absent.
    int32_t FindMemberIndex(ai::EntityId id) const;

    int32_t m_memberCount = 0;
    ai::EntityId m_members[kMaxMembers];
    int32_t m_slotPairCount = 0;
    SlotPair m_slotPairs[kMaxSlotPairs];
    SlotPair m_noEnemySlots{-1, 0};
    ai::ActionList m_memberDie;     // OnMemberDie: activator the member that died
    ai::ActionList m_lastMemberDie; // OnLastMemberDie: the squad became empty that way
};

// Fills the class table's "Squad" row.
bool InstallSquadClass();

} // namespace kyv::game
