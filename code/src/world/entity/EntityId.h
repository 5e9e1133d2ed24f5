#pragma once
// Entity ids and the fixed lists that hand them out. Entities never hold
// pointers to each other: they hold ids and resolve them when needed. An id
// names slot (id & 0xFFF) of its list and resolves only while that slot holds
// exactly this id, so the id of a deleted entity never dangles, even after
// its slot was given to another entity. Main thread only.
#include <cstdint>

namespace kyv::ai {

class BaseEntity;

// A signed 32-bit value; -1 means no entity. Saved and sent as its int32.
struct EntityId {
    int32_t value = -1;

    constexpr EntityId() = default;
    constexpr explicit EntityId(int32_t v) : value(v) {}
    constexpr bool IsNone() const { return value == -1; }
    constexpr uint32_t Slot() const { return uint32_t(value) & 0xFFFu; }
    friend constexpr bool operator==(EntityId a, EntityId b) { return a.value == b.value; }
    friend constexpr bool operator!=(EntityId a, EntityId b) { return a.value != b.value; }

    // The entity of this id in the container's all-entities list, or null
    // (for -1, a free slot, a slot holding another id, or no container).
    // Inline: entities resolve their references every frame.
    static inline BaseEntity* Get(const EntityId& id);
    // True when Get would find an entity.
    static inline bool IsValid(const EntityId& id);
};

constexpr EntityId kNoEntity{};

// A fixed table of 4096 slots handing out ids from a running counter, with a
// dense array of its members for iteration. Removal moves the last dense
// member into the hole, so the dense order is not the insertion order once
// anything was removed. Never reallocated: it lives inside its owner.
class EntityList {
public:
    static constexpr int32_t kCapacity = 4096;

    struct Slot {
        BaseEntity* entity = nullptr; // null when free
        int32_t denseIndex = 0;       // the slot's position in the dense array
        int32_t id = -1;              // the id stored here; -1 once removed
    };

    EntityList() = default;
    EntityList(const EntityList&) = delete;
    EntityList& operator=(const EntityList&) = delete;

    // A new id for the entity: probes from serial & 0xFFF for a free slot.
    // -1 when the list holds 4096 members or the entity is null (the list is
    // then unchanged). The serial value 0xFFFFFFFF is passed over: as an id
    // it would read as "no entity".
    EntityId Add(BaseEntity* entity);
    // Stores the entity under the given id. False for -1, or (with an ERROR
    // naming both entities) when the id's slot is taken; the serial is not
    // changed.
    bool AddForceId(BaseEntity* entity, EntityId id);
    // Frees the id's slot whatever id it holds; nothing for -1 or a free slot.
    void Remove(EntityId id);
    // The entity stored under exactly this id, or null.
    BaseEntity* Get(EntityId id) const {
        // A free slot holds id -1 and a null entity, so -1 needs no test of its own.
        const Slot& slot = m_slots[id.Slot()];
        return slot.id == id.value ? slot.entity : nullptr;
    }
    // Empties every slot and restarts the serial at 0.
    void Clear();

    int32_t GetCount() const { return m_count; }
    uint32_t GetSerial() const { return m_serial; }
    // Dense member i (0 .. count - 1).
    BaseEntity* GetAt(int32_t i) const { return m_denseEntities[i]; }
    // The dense members' entities, in dense order (count of them).
    BaseEntity* const* GetDenseEntities() const { return m_denseEntities; }
    EntityId GetIdAt(int32_t i) const { return EntityId(m_slots[m_dense[i]].id); }
    const Slot& GetSlot(uint32_t slot) const { return m_slots[slot & 0xFFFu]; }

private:
    Slot m_slots[kCapacity];
    int32_t m_dense[kCapacity] = {};
    // The entity of each dense position, kept beside the slot indices so a
    // walk over the members (the update's snapshot above all) reads one
    // array instead of going through the slots.
    BaseEntity* m_denseEntities[kCapacity] = {};
    int32_t m_count = 0;
    uint32_t m_serial = 0;
};

namespace detail {
// The all-entities list of the container global (EntityContainer.h), null
// while there is none; kept beside it so that resolving an id is one load.
extern const EntityList* g_entityIds;
} // namespace detail

inline BaseEntity* EntityId::Get(const EntityId& id) {
    const EntityList* list = detail::g_entityIds;
    return list ? list->Get(id) : nullptr;
}

inline bool EntityId::IsValid(const EntityId& id) { return Get(id) != nullptr; }

} // namespace kyv::ai
