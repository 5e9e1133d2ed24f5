// Placeholder bodies until the entity lists are written.
#include "world/EntityId.h"

namespace kyv::ai {

BaseEntity* EntityId::Get(const EntityId& id) {
    (void)id;
    return nullptr;
}
// Validity is defined through Get, so the two cannot disagree: an id is valid exactly when Get
// answers an entity, and a null from Get makes it invalid.
bool EntityId::IsValid(const EntityId& id) { return Get(id) != nullptr; }
EntityId EntityList::Add(BaseEntity* entity) {
    (void)entity;
    return kNoEntity;
}
bool EntityList::AddForceId(BaseEntity* entity, EntityId id) {
    (void)entity, (void)id;
    return false;
}
void EntityList::Remove(EntityId id) { (void)id; }
BaseEntity* EntityList::Get(EntityId id) const {
    (void)id;
    return nullptr;
}
void EntityList::Clear() {}

} // namespace kyv::ai
