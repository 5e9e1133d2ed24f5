// Link stand-ins for the creature memories until their code lands: every
// operation does nothing and every restore accepts.
#include "core/BinaryBuffer.h"
#include "creatures/monsters/MonsterMemory.h"

namespace kyv::game {

// Gives the creature memories, sounds and attention points the behaviour of a creature that has
// noticed nothing. Queries answer with a neutral value, such as kNeverSeen or null, and recording
// calls drop their arguments, so no answer depends on the order of calls. Save and restore leave
// the image untouched and report success.
const AttentionListSerializer g_attentionListSerializer;

// The answer is 0 whatever the entity, so it cannot tell a known entity from an unknown one;
// Find's -1 and GetEntry's null can.
int32_t EntityMemory::IndexOf(const BaseEntity* entity) const {
    (void)entity;
    return 0;
}
void EntityMemory::Update(const Vec3& position, BaseEntity* entity, bool firstHand, bool delayed) {
    (void)position, (void)entity, (void)firstHand, (void)delayed;
}
int32_t EntityMemory::Find(const BaseEntity* entity) const {
    (void)entity;
    return -1;
}
EntityMemoryEntry* EntityMemory::GetEntry(const BaseEntity* entity) {
    (void)entity;
    return nullptr;
}
const EntityMemoryEntry* EntityMemory::GetEntry(const BaseEntity* entity) const {
    (void)entity;
    return nullptr;
}
float EntityMemory::GetLastSeenTime(const BaseEntity* entity) const {
    (void)entity;
    // Agrees with Find's -1: an entity passed to Update just before still counts as never seen.
    return kNeverSeen;
}
Vec3 EntityMemory::GetLastPos(const BaseEntity* entity) const {
    (void)entity;
    // A plain position with no sign of failure, so a caller has to learn from Find or GetEntry
    // whether it means anything.
    return Vec3{};
}
void EntityMemory::SetFirstFlag(const BaseEntity* entity) {
    (void)entity;
}
void EntityMemory::SetLost(const BaseEntity* entity) {
    (void)entity;
}
bool EntityMemory::GetSecondFlag(const BaseEntity* entity) const {
    (void)entity;
    return false;
}
const EntityMemoryEntry* EntityMemory::GetMostRecent() const {
    return nullptr;
}
void EntityMemory::Refresh() {}
bool EntityMemory::SaveState(BinaryBuffer& image) const {
    (void)image;
    return true;
}
bool EntityMemory::RestoreState(BinaryBuffer& image) {
    (void)image;
    // Consumes nothing, matching SaveState, which writes nothing. The two must change together, or
    // whatever is read next from the image starts at the wrong place.
    return true;
}

void SoundMemory::Add(const Vec3& position, const BaseEntity* entity) {
    (void)position, (void)entity;
}
void SoundMemory::AddAtEntity(const BaseEntity* entity) {
    (void)entity;
}
bool SoundMemory::IsNear(const BaseEntity* entity, const Vec3& position) const {
    (void)entity, (void)position;
    return false;
}
bool SoundMemory::IsNearEntity(const BaseEntity* entity) const {
    (void)entity;
    return false;
}
bool SoundMemory::SaveState(BinaryBuffer& image) const {
    (void)image;
    return true;
}
bool SoundMemory::RestoreState(BinaryBuffer& image) {
    (void)image;
    return true;
}

void AttentionList::Add(const Vec3& point, float weight, int32_t kind, const BaseEntity* entity, float duration) {
    (void)point, (void)weight, (void)kind, (void)entity, (void)duration;
}
void AttentionList::AddEntity(const BaseEntity* entity, float weight, float duration) {
    (void)entity, (void)weight, (void)duration;
}
void AttentionList::AddEntityPoint(const BaseEntity* entity, const Vec3& point, float weight) {
    (void)entity, (void)point, (void)weight;
}
void AttentionList::BlendDirection(const Vec3& origin, Vec3& direction, float& total) {
    (void)origin;
    // Both outputs are overwritten, not added to, so a caller's uninitialized variables become
    // defined. The total of 0 means no weight: dividing the direction by it needs a check first.
    direction = Vec3{};
    total = 0.0f;
}
bool AttentionList::SaveState(BinaryBuffer& image) const {
    (void)image;
    return true;
}
bool AttentionList::RestoreState(BinaryBuffer& image) {
    (void)image;
    return true;
}

bool AttentionListSerializer::Save(const ai::DataDescContext<ai::BaseEntity>& context, BinaryBuffer& image) const {
    (void)context, (void)image;
    return true;
}
bool AttentionListSerializer::Restore(const ai::DataDescContext<ai::BaseEntity>& context,
                                      BinaryBuffer& image) const {
    (void)context, (void)image;
    return true;
}

} // namespace kyv::game
