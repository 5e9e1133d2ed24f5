/*
 * Static functions that keep no ids between calls: additions are refused, the count is 0, and
 * saving or restoring answers false with the image untouched.
 */
#include "world/EntityIdList.h"

namespace kyv::ai {

bool EntityIdList::AddUnique(BaseEntity* entity) {
    (void)entity;
    return false;
}
void EntityIdList::Remove(BaseEntity* entity) { (void)entity; }
void EntityIdList::UpdateAll() {}
void EntityIdList::Clear() {}
int32_t EntityIdList::GetCount() { return 0; }
bool EntityIdList::Save(BinaryBuffer& image) {
    (void)image;
    return false;
}
bool EntityIdList::Restore(BinaryBuffer& image) {
    (void)image;
    return false;
}

} // namespace kyv::ai
