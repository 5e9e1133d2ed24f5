// The auto-fade remove list.
#include "world/AutoFadeRemoveList.h"

namespace kyv::ai {

// The casts to void only mark the parameters as used, which keeps the compiler quiet. The entity
// pointer is not stored, so its lifetime stays wholly with the caller.
void AutoFadeRemoveList::Add(BaseEntity* entity, float delay, float fadeTime) {
    (void)entity, (void)delay, (void)fadeTime;
}
void AutoFadeRemoveList::RemoveEntity(BaseEntity* entity) { (void)entity; }
void AutoFadeRemoveList::Update() {}
void AutoFadeRemoveList::Clear() {}
uint32_t AutoFadeRemoveList::GetCount() { return 0; }
const AutoFadeRemoveList::Entry* AutoFadeRemoveList::GetEntry(uint32_t index) {
    (void)index;
    // Agrees with GetCount's 0: no index is in range, so a caller must test for null before
    // reading an entry.
    return nullptr;
}
bool AutoFadeRemoveList::Save(BinaryBuffer& image) {
    (void)image;
    return false;
}
bool AutoFadeRemoveList::Restore(BinaryBuffer& image) {
    (void)image;
    return false;
}

} // namespace kyv::ai
