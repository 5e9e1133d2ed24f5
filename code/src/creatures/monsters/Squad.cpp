// Squad: membership, the shared enemy reports, the attack slots, the member
// queries, the hostility log, the debug drawing and the save image.
#include "creatures/monsters/Squad.h"

#include <cstring>

#include "core/BinaryBuffer.h"
#include "core/Log.h"
#include "creatures/monsters/BaseMonster.h"
#include "render/DebugDraw.h"
#include "world/entity/ActionList.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"
#include "world/entity/RelationshipTable.h"

// A macro rather than a function, so that __LINE__ is the line of the failing check.
#define SQUAD_LOG_ERROR(...) ::kyv::LogPrint("Pelnor/Squad", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::game {

using namespace ai;

namespace {

using SquadDesc = DataDescFor<Squad>;
// RemoveMember fires the two outputs, and the two inputs lead to the Action methods. The header
// below links this table to the base entity's description.
constexpr DataDescEntry kSquadEntries[] = {
    SquadDesc::Output(&Squad::m_memberDie, "m_memberDie", "OnMemberDie"),
    SquadDesc::Output(&Squad::m_lastMemberDie, "m_lastMemberDie", "OnLastMemberDie"),
    SquadDesc::Input<&Squad::ActionActivateAllMembers>("ActionActivateAllMembers", "ActivateAllMembers"),
    SquadDesc::Input<&Squad::ActionDeactivateAllMembers>("ActionDeactivateAllMembers", "DeactivateAllMembers"),
};
constinit const DataDescHeader kSquadDataDesc = MakeDataDesc(kSquadEntries, "Squad", &g_baseEntityDataDesc);

constexpr uint32_t kSquadSphereColour = 0xFFFF00FFu; // magenta
constexpr float kSquadSphereRadius = 0.3f;
constexpr float kSquadSphereAlpha = 0.6f;
constexpr uint32_t kSquadLineBlue = 0x000000FFu;  // the view's alpha goes in the top byte
// One slot per bit of the uint32_t sets. Bit numbers must stay below this, since shifting a 32-bit
// value by 32 or more is undefined.
constexpr int32_t kSquadSlotBits = 32;

kyvUnk* CreateSquad() {
    return new Squad();
}

// The member ids of a squad at one moment: handlers called while walking the
// members may change the squad.
struct SquadMemberIds {
    int32_t count = 0;
    EntityId ids[Squad::kMaxMembers];
};

// Ids are copied, not pointers, so each member is looked up again at its turn and one that has
// gone by then can be skipped.
SquadMemberIds CopySquadMembers(const Squad& squad) {
    SquadMemberIds out;
    out.count = squad.m_memberCount;
    for (int32_t i = 0; i < out.count; ++i) out.ids[i] = squad.m_members[i];
    return out;
}

// Callers test the result for null before using it.
BaseMonster* ResolveSquadMember(EntityId id) {
    return BaseMonster::Cast(EntityId::Get(id));
}

} // namespace

// The lookup runs once, on first use, and its result is dereferenced unchecked. InstallSquadClass
// therefore has to run before the first Squad is built or cast.
ClassInfo& Squad::ClassRecord() {
    static ClassInfo& record = *FindGameClass("Squad");
    return record;
}

Squad* Squad::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<Squad*>(object) : nullptr;
}

Squad::Squad() {
    SetClass(&ClassRecord());
    // The hostility check runs from the entity update, every kHostilityPeriod.
    SetUpdating(true);
}

Squad::~Squad() = default;

const DataDescHeader* Squad::GetDataDesc() const {
    return &kSquadDataDesc;
}

// --- Members ---------------------------------------------------------------------------

BaseMonster* Squad::GetMember(int32_t index) const {
    // Null means either an index outside 0..m_memberCount-1 or an id that no longer gives a
    // monster. Loops bounded by the count must still check each result.
    if (index < 0 || index >= m_memberCount) return nullptr;
    return ResolveSquadMember(m_members[index]);
}

int32_t Squad::FindMemberIndex(EntityId id) const {
    for (int32_t i = 0; i < m_memberCount; ++i)
        if (m_members[i] == id) return i;
    return -1;
}

// Moves a monster into the squad, taking it out of its former one first, and then evens out what
// the members know about enemies. Joining the squad it is already in does nothing.
void Squad::AddMember(BaseMonster* creature, Squad* squad) {
    if (creature == nullptr || squad == nullptr) return;
    Squad* current = creature->GetSquad();
    if (current == squad) return;
    // Changing squads is not a death, so the old squad fires no outputs and tells no members.
    if (current != nullptr) RemoveMember(current, creature, false);

    // The list may already hold this id although the monster does not point at this squad; then
    // only the link back is set and no second entry is made.
    if (squad->FindMemberIndex(creature->m_id) < 0) {
        if (squad->m_memberCount >= kMaxMembers) {
            SQUAD_LOG_ERROR("Monster Squad '%s' is full. Can't add npc '%s'", squad->GetName(), creature->GetName());
            // The monster has already left its former squad by now, and RemoveMember does not
            // touch m_squad. Without this reset it would still name that squad.
            creature->m_squad = kNoEntity;
            return;
        }
        squad->m_members[squad->m_memberCount++] = creature->m_id;
    }
    creature->m_squad = squad->m_id;
    if (squad->m_memberCount < 2) return;

    // The first member's knowledge goes to the newcomer (a report of the first
    // member's, noticed at once) and from it to the rest of the squad. Copied
    // first: the sharing writes into the first member's memory too.
    BaseMonster* first = squad->GetMember(0);
    if (first == nullptr || first == creature) return;
    const EntityMemory& memory = first->m_entityMemory;
    const int32_t count = memory.GetCount();
    EntityId ids[EntityMemory::kCapacity];
    Vec3 positions[EntityMemory::kCapacity];
    for (int32_t i = 0; i < count && i < EntityMemory::kCapacity; ++i) {
        ids[i] = memory.GetEntryAt(i).id;
        positions[i] = memory.GetEntryAt(i).lastKnownPos;
    }
    for (int32_t i = 0; i < count && i < EntityMemory::kCapacity; ++i) {
        BaseEntity* entity = EntityId::Get(ids[i]);
        if (entity == nullptr) continue;
        creature->SeeEntity(entity, positions[i], first, false, false);
        // The newcomer is the reporter here, so ShareEnemy skips it and informs everyone else.
        ShareEnemy(squad, creature, entity, positions[i]);
    }
}

// Takes the monster out of the list, and with fireEvents also announces it as a death. The
// monster's own m_squad is left for the caller to handle.
void Squad::RemoveMember(Squad* squad, BaseMonster* creature, bool fireEvents) {
    if (squad == nullptr || creature == nullptr) return;
    const int32_t index = squad->FindMemberIndex(creature->m_id);
    if (index < 0) return;
    // Closing the gap keeps the order of the rest, which matters because AddMember and
    // CheckHostility treat index 0 as the first member. Removing B from A, B, C gives A, C, and
    // the freed third entry becomes kNoEntity.
    for (int32_t i = index + 1; i < squad->m_memberCount; ++i) squad->m_members[i - 1] = squad->m_members[i];
    --squad->m_memberCount;
    squad->m_members[squad->m_memberCount] = kNoEntity;
    if (!fireEvents) return;

    // The outputs fire after the list has shrunk, so handlers see the squad without the dead
    // member. The survivors are copied after both outputs and so include changes those handlers
    // made.
    FireOutput(squad->m_memberDie, creature, squad);
    if (squad->m_memberCount == 0) FireOutput(squad->m_lastMemberDie, creature, squad);
    const SquadMemberIds members = CopySquadMembers(*squad);
    for (int32_t i = 0; i < members.count; ++i)
        if (BaseMonster* member = ResolveSquadMember(members.ids[i])) member->OnSquadMemberDied(creature);
}

// Passes one sighting to the members other than the reporter. SeeEntity runs on a copied list, so
// a change to the squad during the walk does not disturb the loop.
void Squad::ShareEnemy(Squad* squad, BaseMonster* reporter, BaseEntity* entity, const Vec3& position) {
    if (squad == nullptr || entity == nullptr) return;
    const SquadMemberIds members = CopySquadMembers(*squad);
    for (int32_t i = 0; i < members.count; ++i) {
        BaseMonster* member = ResolveSquadMember(members.ids[i]);
        if (member == nullptr || member == reporter) continue;
        member->SeeEntity(entity, position, reporter, true, false);
    }
}

// --- Attack slots --------------------------------------------------------------------

uint32_t* Squad::GetSlotBits(Squad* squad, EntityId enemy) {
    // The search goes from the enemy's own pair to a pair with no bits set, then to a new pair,
    // and gives null when the table is full of pairs in use. Use the pointer at once: a later
    // lookup may hand an empty pair to another enemy.
    if (squad == nullptr) return nullptr;
    // Slots taken without an enemy have a set of their own and use up no pair.
    if (enemy.IsNone()) return &squad->m_noEnemySlots.bits;
    for (int32_t i = 0; i < squad->m_slotPairCount; ++i)
        if (squad->m_slotPairs[i].key == enemy.value) return &squad->m_slotPairs[i].bits;
    // A pair whose slots are all free is reused for the new enemy.
    for (int32_t i = 0; i < squad->m_slotPairCount; ++i) {
        if (squad->m_slotPairs[i].bits != 0) continue;
        squad->m_slotPairs[i].key = enemy.value;
        return &squad->m_slotPairs[i].bits;
    }
    if (squad->m_slotPairCount >= kMaxSlotPairs) return nullptr;
    SlotPair& pair = squad->m_slotPairs[squad->m_slotPairCount++];
    pair.key = enemy.value;
    pair.bits = 0;
    return &pair.bits;
}

// The slot argument is both input and output: the slot now held, then the one obtained. Mind the
// order of the bounds, last before first, the reverse of AreSlotsTaken. A slot already inside the
// range is kept without looking at the bits.
bool Squad::TakeSlot(int32_t last, int32_t first, Squad* squad, EntityId enemy, int32_t& slot) {
    if (slot >= first && slot <= last) return true;
    uint32_t* bits = GetSlotBits(squad, enemy);
    if (bits == nullptr || first > last) return false;
    // The slots are the 32 bits of the set.
    const int32_t low = first < 0 ? 0 : first;
    // Clamping keeps the shifts below valid: a request for 30..40 tries only 30 and 31.
    const int32_t high = last >= kSquadSlotBits ? kSquadSlotBits - 1 : last;
    for (int32_t bit = low; bit <= high; ++bit) {
        if ((*bits & (1u << bit)) != 0) continue;
        // The old slot is freed only once a new one is found, so a failed request loses nothing.
        // It is cleared in this enemy's set, so it must have been taken there. With bits 0b0011,
        // slot 0 and range 1..3, bit 1 is taken and bit 2 free; the bits become 0b0110 and slot
        // becomes 2.
        if (slot >= 0 && slot < kSquadSlotBits) *bits &= ~(1u << slot);
        *bits |= 1u << bit;
        slot = bit;
        return true;
    }
    return false;
}

// A slot number outside 0..31, such as a negative one for no slot, is ignored, so callers need not
// check first.
void Squad::ReleaseSlot(Squad* squad, EntityId enemy, int32_t slot) {
    if (squad == nullptr || slot < 0 || slot >= kSquadSlotBits) return;
    // Only an existing set: giving a slot back makes no pair.
    uint32_t* bits = nullptr;
    if (enemy.IsNone()) {
        bits = &squad->m_noEnemySlots.bits;
    } else {
        for (int32_t i = 0; i < squad->m_slotPairCount && bits == nullptr; ++i)
            if (squad->m_slotPairs[i].key == enemy.value) bits = &squad->m_slotPairs[i].bits;
    }
    // Clearing the last bit leaves the key in place, but from then on GetSlotBits may give the
    // pair to another enemy.
    if (bits != nullptr) *bits &= ~(1u << slot);
}

bool Squad::AreSlotsTaken(Squad* squad, EntityId enemy, int32_t first, int32_t last) {
    const uint32_t* bits = GetSlotBits(squad, enemy);
    if (bits == nullptr) return false;
    const int32_t low = first < 0 ? 0 : first;
    const int32_t high = last >= kSquadSlotBits ? kSquadSlotBits - 1 : last;
    // One free bit settles the answer. A range that is empty after clamping has none and so counts
    // as taken.
    for (int32_t bit = low; bit <= high; ++bit)
        if ((*bits & (1u << bit)) == 0) return false;
    return true;
}

// --- Member queries ------------------------------------------------------------------

int32_t Squad::CountLivingMembersOf(Squad* squad) {
    return squad != nullptr ? squad->CountLivingMembers() : 0;
}

int32_t Squad::CountLivingMembers() const {
    // With NPC thinking switched off the answer is 0, whatever the list holds.
    if (!IsNpcThinkOn()) return 0;
    int32_t living = 0;
    for (int32_t i = 0; i < m_memberCount; ++i) {
        const BaseMonster* member = GetMember(i);
        // Deactivated, dormant and dead members stay in the list but are not counted, so the
        // result can be lower than m_memberCount.
        if (member != nullptr && !member->IsDeactivated() && !member->IsDormant() && !member->IsDead()) ++living;
    }
    return living;
}

// Compares squared distances in all three axes, which gives the same order as real distances
// without a square root. Null comes back if thinking is off or no active member is found.
BaseMonster* Squad::GetNearestMember(Squad* squad, const Vec3& point) {
    if (squad == nullptr || !IsNpcThinkOn()) return nullptr;
    BaseMonster* nearest = nullptr;
    float nearestSq = 0.0f;
    for (int32_t i = 0; i < squad->m_memberCount; ++i) {
        BaseMonster* member = squad->GetMember(i);
        if (member == nullptr || member->IsDeactivated()) continue;
        const float distanceSq = (member->GetWorldPosition() - point).LengthSquared();
        // The null test accepts the first candidate, so nearestSq needs no large starting value.
        // On a tie the earlier member wins.
        if (nearest == nullptr || distanceSq < nearestSq) {
            nearest = member;
            nearestSq = distanceSq;
        }
    }
    return nearest;
}

// Returns the first active member in list order within kNearMemberDistance, which need not be the
// closest one.
BaseMonster* Squad::FindMemberNear(Squad* squad, const Vec3& point) {
    if (squad == nullptr || !IsNpcThinkOn()) return nullptr;
    const float limitSq = kNearMemberDistance * kNearMemberDistance;
    for (int32_t i = 0; i < squad->m_memberCount; ++i) {
        BaseMonster* member = squad->GetMember(i);
        if (member == nullptr || member->IsDeactivated()) continue;
        const Vec3 position = member->GetWorldPosition();
        const float dx = position.x - point.x;
        const float dz = position.z - point.z;
        // Height is left out: a member directly above or below the point counts as near. A
        // distance equal to the limit is still accepted.
        if (dx * dx + dz * dz <= limitSq) return member;
    }
    return nullptr;
}

// --- Hostility, update and inputs -----------------------------------------------------

void Squad::CheckHostility(Squad* squad) {
    if (squad == nullptr) return;
    BaseMonster* first = squad->GetMember(0);
    if (first == nullptr) return;
    // Members are compared with the first one only, not with each other. A hostile pair is logged
    // and stays in the squad.
    for (int32_t i = 1; i < squad->m_memberCount; ++i) {
        BaseMonster* member = squad->GetMember(i);
        // Members of the same hierarchy as the first are passed over before the group relationship
        // is looked up.
        if (member == nullptr || IsSameHierarchy(member, first)) continue;
        if (GetGroupRelationship(member->m_relationshipGroup, first->m_relationshipGroup) !=
            RelationshipTable::kHostile)
            continue;
        SQUAD_LOG_ERROR("Squad '%s' members '%s' and '%s' are hostile", squad->GetName(), member->GetName(),
                        first->GetName());
    }
}

void Squad::Update() {
    CheckHostility(this);
    // Set again on each update, so that the next check waits a full period.
    m_thinkDelay = kHostilityPeriod;
}

void Squad::ActionActivateAllMembers(InputData& data) {
    (void)data;
    const SquadMemberIds members = CopySquadMembers(*this);
    for (int32_t i = 0; i < members.count; ++i)
        if (BaseMonster* member = ResolveSquadMember(members.ids[i])) member->SetActive(true);
}

void Squad::ActionDeactivateAllMembers(InputData& data) {
    (void)data;
    const SquadMemberIds members = CopySquadMembers(*this);
    for (int32_t i = 0; i < members.count; ++i) {
        BaseMonster* member = ResolveSquadMember(members.ids[i]);
        // Dead members are left as they are, while activation above applies to each member that
        // resolves.
        if (member != nullptr && !member->IsDead()) member->SetActive(false);
    }
}

// --- Debug drawing --------------------------------------------------------------------

void Squad::DrawDebug() {
    rend::DebugDrawSolidSphere(GetWorldPosition(), kSquadSphereRadius, kSquadSphereColour, kSquadSphereAlpha);
}

// Draws a line from the squad to each monster that names it. The monsters come from the AI manager
// and are matched by squad name, not through m_members, so one that is not in the list is shown
// too.
void Squad::DrawDebugShape(bool show, int32_t flag, float value, uint8_t alpha) {
    (void)show, (void)flag, (void)value;
    const AIManager* manager = GetAIManager();
    if (manager == nullptr) return;
    const Vec3 from = GetWorldPosition();
    // An alpha of 0x80 gives 0x800000FF.
    const uint32_t colour = (uint32_t(alpha) << 24) | kSquadLineBlue;
    for (int32_t i = 0; i < manager->GetMonsterCount(); ++i) {
        const AiCreature* creature = manager->GetMonster(i);
        BaseMonster* monster = creature != nullptr ? BaseMonster::Cast(&creature->GetCreatureEntity()) : nullptr;
        if (monster == nullptr || std::strcmp(monster->m_squadName.c_str(), GetName()) != 0) continue;
        rend::DebugDrawLine(from, monster->GetCenter(), colour);
    }
}

// --- Save image -------------------------------------------------------------------------

bool Squad::SaveState(BinaryBuffer& image) {
    // The write stands to the left of "&& written", so one failure does not stop the later values
    // from being tried. The order is base state, member count, ids, pair count, key and bits of
    // each pair, then the no-enemy bits; RestoreState reads the same order.
    bool written = BaseEntity::SaveState(image);
    written = image.WriteValue(m_memberCount) && written;
    for (int32_t i = 0; i < m_memberCount; ++i) written = image.WriteValue(m_members[i].value) && written;
    written = image.WriteValue(m_slotPairCount) && written;
    for (int32_t i = 0; i < m_slotPairCount; ++i)
        written = image.WriteValue(m_slotPairs[i].key) && image.WriteValue(m_slotPairs[i].bits) && written;
    return image.WriteValue(m_noEnemySlots.bits) && written;
}

// Returns true only if the whole record was read. False can still mean that part of it was taken
// over, depending on where reading stopped.
bool Squad::RestoreState(BinaryBuffer& image) {
    if (!BaseEntity::RestoreState(image)) return false;
    // Read into a copy: a corrupt count leaves the squad as it was; a record
    // that ends early keeps the values not reached.
    int32_t memberCount = m_memberCount;
    EntityId members[kMaxMembers];
    for (int32_t i = 0; i < kMaxMembers; ++i) members[i] = m_members[i];
    int32_t pairCount = m_slotPairCount;
    SlotPair pairs[kMaxSlotPairs];
    for (int32_t i = 0; i < kMaxSlotPairs; ++i) pairs[i] = m_slotPairs[i];
    uint32_t noEnemyBits = m_noEnemySlots.bits;

    // The squad's own fields are written here and nowhere else in this method, so returning
    // without calling it leaves them untouched. The locals are captured by reference, so it stores
    // whatever they hold at the time of the call.
    const auto commit = [&]() {
        m_memberCount = memberCount;
        for (int32_t i = 0; i < kMaxMembers; ++i) m_members[i] = members[i];
        m_slotPairCount = pairCount;
        for (int32_t i = 0; i < kMaxSlotPairs; ++i) m_slotPairs[i] = pairs[i];
        m_noEnemySlots.bits = noEnemyBits;
    };

    if (!image.ReadValue(memberCount)) return false;
    if (memberCount < 0 || memberCount > kMaxMembers) {
        SQUAD_LOG_ERROR("Squad '%s': saved member count %d is outside 0..%d", GetName(), memberCount, kMaxMembers);
        return false;
    }
    // Entries past the saved count are emptied, so no id of the former squad remains behind the
    // new list.
    for (int32_t i = memberCount; i < kMaxMembers; ++i) members[i] = kNoEntity;
    for (int32_t i = 0; i < memberCount; ++i) {
        if (!image.ReadValue(members[i].value)) {
            commit();
            return false;
        }
    }
    if (!image.ReadValue(pairCount)) {
        // The failed read may have changed the local, so the current count is put back before the
        // members already read are committed.
        pairCount = m_slotPairCount;
        commit();
        return false;
    }
    if (pairCount < 0 || pairCount > kMaxSlotPairs) {
        SQUAD_LOG_ERROR("Squad '%s': saved slot pair count %d is outside 0..%d", GetName(), pairCount,
                        kMaxSlotPairs);
        // No commit here: a bad pair count also discards the members read before it.
        return false;
    }
    // Unused pairs go back to their defaults, dropping the keys and bits held before the load.
    for (int32_t i = pairCount; i < kMaxSlotPairs; ++i) pairs[i] = SlotPair{};
    for (int32_t i = 0; i < pairCount; ++i) {
        if (!image.ReadValue(pairs[i].key) || !image.ReadValue(pairs[i].bits)) {
            commit();
            return false;
        }
    }
    // The result is kept until after the commit: if only this last value is absent, the members
    // and pairs are still stored, and the caller is told the record was incomplete.
    const bool whole = image.ReadValue(noEnemyBits);
    commit();
    return whole;
}

// Registers the name that ClassRecord looks up, together with the object size and the factory.
bool InstallSquadClass() {
    return InstallGameClass("Squad", sizeof(Squad), &CreateSquad, nullptr, nullptr);
}

} // namespace kyv::game
