/*
 * Keeps a short, unordered array of entity ids without repeats and runs an extra Update on the
 * entities behind them. The static methods share one state, whose places from count on hold -1.
 * Ids become entities again through EntityId::Get at the moment of use, so deleting an entity
 * needs no call here: the next UpdateAll drops its id. Restore relies on the same lookup, so the
 * entities must be back in their container first.
 */
#include "world/entity/EntityIdList.h"

#include <cstring>

#include "core/BinaryBuffer.h"
#include "core/Log.h"
#include "world/entity/BaseEntity.h"

#define ENTITY_ID_LIST_LOG_ERROR(...) ::kyv::LogPrint("EntityIdList", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::ai {

namespace {

struct IdListState {
    int32_t ids[EntityIdList::kCapacity];
    int32_t count = 0;
};

// Built on first use, so a call from another static initialiser also finds it filled.
IdListState& IdList() {
    static IdListState s_list = [] {
        IdListState list;
        for (int32_t& id : list.ids) id = -1;
        return list;
    }();
    return s_list;
}

int32_t IdListFind(const IdListState& list, int32_t id) {
    for (int32_t i = 0; i < list.count; ++i)
        if (list.ids[i] == id) return i;
    return -1;
}

// The index must lie in 0 .. count - 1. With 5, 6, 7, removing place 0 leaves 7, 6.
void IdListRemoveAt(IdListState& list, int32_t index) {
    list.ids[index] = list.ids[list.count - 1];
    list.ids[list.count - 1] = -1;
    --list.count;
}

// The entity an id stands for while it may still be updated.
BaseEntity* LiveListedEntity(int32_t id) {
    BaseEntity* entity = EntityId::Get(EntityId(id));
    return entity != nullptr && !entity->IsRemoved() ? entity : nullptr;
}

} // namespace

bool EntityIdList::AddUnique(BaseEntity* entity) {
    if (entity == nullptr || entity->m_id.IsNone()) return false;
    IdListState& list = IdList();
    // Looked up before the capacity test, so a listed entity gets true even from a full list.
    if (IdListFind(list, entity->m_id.value) >= 0) return true;
    if (list.count >= kCapacity) {
        ENTITY_ID_LIST_LOG_ERROR(
            "EntityIdList::AddUnique: the list holds %d ids; entity '%s' (id %d) is not added", kCapacity,
            entity->GetName(), entity->m_id.value);
        return false;
    }
    list.ids[list.count++] = entity->m_id.value;
    return true;
}

void EntityIdList::Remove(BaseEntity* entity) {
    if (entity == nullptr || entity->m_id.IsNone()) return;
    IdListState& list = IdList();
    const int32_t index = IdListFind(list, entity->m_id.value);
    if (index >= 0) IdListRemoveAt(list, index);
}

void EntityIdList::UpdateAll() {
    IdListState& list = IdList();
    // Walked from the end because a removal fills the hole with the last id, which this walk has
    // already checked; going forward would skip it.
    for (int32_t i = list.count - 1; i >= 0; --i)
        if (LiveListedEntity(list.ids[i]) == nullptr) IdListRemoveAt(list, i);
    // An entity added during this pass waits for the next one; one taken off the list during it
    // still gets its Update, unless it was itself removed.
    int32_t ids[kCapacity];
    const int32_t count = list.count;
    std::memcpy(ids, list.ids, size_t(count) * sizeof(int32_t));
    // An earlier Update may have removed a later entity: each is looked up
    // again just before its call.
    for (int32_t i = 0; i < count; ++i)
        if (BaseEntity* entity = LiveListedEntity(ids[i])) entity->Update();
}

void EntityIdList::Clear() {
    IdListState& list = IdList();
    for (int32_t& id : list.ids) id = -1;
    list.count = 0;
}

int32_t EntityIdList::GetCount() {
    return IdList().count;
}

EntityId EntityIdList::GetAt(int32_t index) {
    const IdListState& list = IdList();
    return index >= 0 && index < list.count ? EntityId(list.ids[index]) : kNoEntity;
}

bool EntityIdList::Save(BinaryBuffer& image) {
    const IdListState& list = IdList();
    return image.WriteValue(list.count) &&
           image.Write(list.ids, uint32_t(list.count) * uint32_t(sizeof(int32_t)));
}

bool EntityIdList::Restore(BinaryBuffer& image) {
    const uint32_t start = image.GetReadPos();
    int32_t count = 0;
    if (!image.ReadValue(count)) return false;
    // The product is taken in 64 bits: in 32, a count of 0x40000001 would wrap to 4 bytes.
    if (count < 0 || uint64_t(count) * sizeof(int32_t) > image.GetRemaining()) {
        image.SetReadPos(start);
        return false;
    }
    if (count > kCapacity)
        ENTITY_ID_LIST_LOG_ERROR("EntityIdList::Restore: %d saved ids; only the first %d are kept", count,
                                 kCapacity);
    IdListState restored;
    for (int32_t& id : restored.ids) id = -1;
    for (int32_t i = 0; i < count; ++i) {
        int32_t id = -1;
        // The count was checked against the bytes left: this read succeeds.
        if (!image.ReadValue(id)) {
            image.SetReadPos(start);
            return false;
        }
        // Ids past the 64th are still read, so the read position ends behind the whole list.
        if (i >= kCapacity || EntityId::Get(EntityId(id)) == nullptr || IdListFind(restored, id) >= 0)
            continue;
        restored.ids[restored.count++] = id;
    }
    IdList() = restored;
    return true;
}

} // namespace kyv::ai
