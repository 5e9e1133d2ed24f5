#pragma once
// The UI object factory and the UI object table.
//
// The table owns every UI object under a 32-bit handle (slot + generation *
// 1024). A handle resolves only while its slot is live, holds an object and
// carries the same generation, so a removed object's handle stops resolving
// once the slot is reused. Removal is deferred: Release shuts the object
// down at once (its script F_Shutdown first), Purge destroys it later, so
// code still running on it in the same frame stays safe. The low
// `reserved` slots are never handed out by AllocSlot; objects enter them
// only under an explicit handle (the root window is handle 0).
//
// Main thread only.
#include <cstdint>
#include <vector>

#include "ui/UiObj.h"

namespace kyv {

class UiObjFactory {
public:
    virtual ~UiObjFactory() = default;
    // A new object of the class named exactly `className` (the built
    // classes of the UI), with its class record set; null for a null, empty
    // or unknown name and when the heap refuses.
    virtual UiObj* CreateObj(const char* className);
    // Deletes *object through its virtual destructor, then nulls the pointer.
    virtual void DestroyObj(UiObj** object);
};

class UiObjTable {
public:
    static constexpr int32_t kCapacity = kUiObjSlotCount;
    // A slot whose generation reaches this is retired for good, so handles
    // stay non-negative 31-bit numbers.
    static constexpr int32_t kMaxGeneration = 0x1fffff;

    // Takes ownership of the factory (a built-in one for null).
    UiObjTable(int32_t reserved, UiObjFactory* factory);
    ~UiObjTable();
    UiObjTable(const UiObjTable&) = delete;
    UiObjTable& operator=(const UiObjTable&) = delete;

    // Creates an object of the class through the factory and enters it under
    // `handle` (AllocAt) or, for -1, in a free slot. -1 (the object
    // destroyed again) when the factory refuses, no slot is free or the
    // handle is in use.
    int32_t CreateObj(int32_t handle, const char* className);
    // Enters an object made elsewhere in the lowest free slot above the
    // reserved ones; its handle, or -1 when none is free.
    int32_t AllocSlot(UiObj* object);
    // Enters an object under a given handle; false for a null object, a
    // negative handle, or a slot that holds a live object (of any generation).
    bool AllocAt(int32_t handle, UiObj* object);
    // Shuts the object down (script F_Shutdown first) and queues its slot
    // for the next purge; nothing for null or an object already released.
    void Release(UiObj* object);
    // Destroys every queued object and frees its slot.
    void Purge();
    // Releases every live object, purges and resets the table: generations
    // return to 0.
    void ReleaseAll();

    // The object of a live handle, or null.
    UiObj* Resolve(int32_t handle) const {
        if (handle < 0) return nullptr;
        const Entry& entry = m_entries[handle & kUiObjSlotMask];
        if (!entry.live || entry.generation != (handle >> kUiObjGenerationShift)) return nullptr;
        return entry.object;
    }
    int32_t GetReservedCount() const { return m_reserved; }
    int32_t GetLiveCount() const { return m_liveCount; }
    bool IsPurging() const { return m_purging; }
    UiObjFactory* GetFactory() const { return m_factory; }
    // Live objects in order of entry: the first live slot, then each next.
    int32_t GetFirstLiveSlot() const { return m_firstLive; }
    int32_t GetNextLiveSlot(int32_t slot) const {
        return slot >= 0 && slot < kCapacity ? m_entries[slot].next : -1;
    }
    UiObj* GetSlotObject(int32_t slot) const {
        return slot >= 0 && slot < kCapacity && m_entries[slot].live ? m_entries[slot].object : nullptr;
    }

private:
    struct Entry {
        int32_t prev = -1;
        int32_t next = -1;
        UiObj* object = nullptr;
        bool live = false;
        int32_t generation = 0;
    };

    void Reset();
    void LinkLive(int32_t slot, UiObj* object);
    void FreeSlot(int32_t slot);

    Entry m_entries[kCapacity];
    std::vector<int32_t> m_freeStack; // top at the back: the lowest free slot
    int32_t m_liveCount = 0;
    int32_t m_firstLive = -1;
    int32_t m_lastLive = -1;
    int32_t m_reserved = 2;
    std::vector<int32_t> m_purgeQueue;
    bool m_purging = false;
    UiObjFactory* m_factory = nullptr;
};

} // namespace kyv
