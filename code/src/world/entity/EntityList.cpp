// Entity lists: ids from a running counter over 4096 fixed slots.
#include "world/entity/EntityId.h"

#include "core/Log.h"
#include "world/entity/BaseEntity.h"

namespace kyv::ai {

namespace detail {
const EntityList* g_entityIds = nullptr;
} // namespace detail

EntityId EntityList::Add(BaseEntity* entity) {
    // A null entity would leave its slot looking free while counted as dense.
    if (entity == nullptr || m_count >= kCapacity) return kNoEntity;
    for (int32_t probe = 0; probe < kCapacity; ++probe) {
        if (m_serial == 0xFFFFFFFFu) ++m_serial; // -1 is "no entity", never an id
        const uint32_t index = m_serial & 0xFFFu;
        Slot& slot = m_slots[index];
        if (slot.entity != nullptr) {
            ++m_serial;
            continue;
        }
        const EntityId id{int32_t(m_serial)};
        slot = Slot{entity, m_count, id.value};
        m_denseEntities[m_count] = entity;
        m_dense[m_count++] = int32_t(index);
        ++m_serial;
        return id;
    }
    return kNoEntity; // not reached while count < 4096
}

bool EntityList::AddForceId(BaseEntity* entity, EntityId id) {
    if (id.IsNone() || entity == nullptr) return false;
    Slot& slot = m_slots[id.Slot()];
    if (slot.entity != nullptr) {
        // Both descriptions go through the rotating buffers, so they stay valid together.
        KYV_LOG_ERROR("EntityList::AddForceId: adding entity '%s' with id '%d' but it's alread used by '%s'",
                      EntityDescription(entity), id.value, EntityDescription(slot.entity));
        return false;
    }
    slot = Slot{entity, m_count, id.value};
    m_denseEntities[m_count] = entity;
    m_dense[m_count++] = int32_t(id.Slot());
    return true;
}

void EntityList::Remove(EntityId id) {
    if (id.IsNone()) return;
    const uint32_t index = id.Slot();
    Slot& slot = m_slots[index];
    if (slot.entity == nullptr) return;
    const int32_t hole = slot.denseIndex;
    const int32_t last = m_count - 1;
    if (hole != last) {
        const int32_t moved = m_dense[last];
        m_dense[hole] = moved;
        m_denseEntities[hole] = m_denseEntities[last];
        m_slots[moved].denseIndex = hole;
    }
    m_denseEntities[last] = nullptr;
    slot = Slot{};
    --m_count;
}

void EntityList::Clear() {
    for (Slot& slot : m_slots) slot = Slot{};
    for (BaseEntity*& entity : m_denseEntities) entity = nullptr;
    m_count = 0;
    m_serial = 0;
}

} // namespace kyv::ai
