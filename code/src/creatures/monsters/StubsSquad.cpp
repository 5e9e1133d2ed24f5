// Link stand-ins for the squads until their code lands: no member joins.
#include "creatures/monsters/BaseMonster.h"
#include "creatures/monsters/Squad.h"
#include "world/GameClasses.h"

namespace kyv::game {

// Provides the squad's class lookup and checked cast, and answers the member and slot calls as an
// empty squad would. Joining and leaving change no member state, and queries for members give 0 or
// null.
ClassInfo& Squad::ClassRecord() {
    // The lookup runs once, on the first call, and its result is dereferenced unchecked, so the
    // "Squad" row must be findable by then.
    static ClassInfo& record = *FindGameClass("Squad");
    return record;
}
Squad* Squad::Cast(kyvUnk* object) {
    // The kind test must come first: static_cast checks nothing at run time, and using another
    // class's object as a Squad is undefined behaviour.
    return IsKindOf(object, ClassRecord()) ? static_cast<Squad*>(object) : nullptr;
}
Squad::Squad() = default;
Squad::~Squad() = default;
void Squad::AddMember(BaseMonster* creature, Squad* squad) {
    (void)creature, (void)squad;
}
void Squad::RemoveMember(Squad* squad, BaseMonster* creature, bool fireEvents) {
    (void)squad, (void)creature, (void)fireEvents;
}
void Squad::ShareEnemy(Squad* squad, BaseMonster* reporter, BaseEntity* entity, const Vec3& position) {
    (void)squad, (void)reporter, (void)entity, (void)position;
}
uint32_t* Squad::GetSlotBits(Squad* squad, ai::EntityId enemy) {
    (void)squad, (void)enemy;
    // Null is also the declared answer when all pairs are in use, so callers have to test it
    // before touching bits.
    return nullptr;
}
bool Squad::TakeSlot(int32_t last, int32_t first, Squad* squad, ai::EntityId enemy, int32_t& slot) {
    (void)last, (void)first, (void)squad, (void)enemy, (void)slot;
    // Grants the request and leaves slot as passed: with first 0, last 3 and slot -1, the answer
    // is true and slot is still -1. Note that last comes before first here, unlike in
    // AreSlotsTaken; swapped arguments still compile.
    return true;
}
void Squad::ReleaseSlot(Squad* squad, ai::EntityId enemy, int32_t slot) {
    (void)squad, (void)enemy, (void)slot;
}
bool Squad::AreSlotsTaken(Squad* squad, ai::EntityId enemy, int32_t first, int32_t last) {
    (void)squad, (void)enemy, (void)first, (void)last;
    return false;
}
int32_t Squad::CountLivingMembersOf(Squad* squad) {
    (void)squad;
    return 0;
}
BaseMonster* Squad::GetNearestMember(Squad* squad, const Vec3& point) {
    (void)squad, (void)point;
    return nullptr;
}
BaseMonster* Squad::FindMemberNear(Squad* squad, const Vec3& point) {
    (void)squad, (void)point;
    return nullptr;
}
void Squad::CheckHostility(Squad* squad) {
    (void)squad;
}
int32_t Squad::CountLivingMembers() const {
    return 0;
}
BaseMonster* Squad::GetMember(int32_t index) const {
    (void)index;
    return nullptr;
}
bool InstallSquadClass() {
    return true;
}

} // namespace kyv::game
