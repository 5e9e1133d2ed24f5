#pragma once
// Memory of the physics layer: the "Physics" heap (every allocation of the
// layer and, through the allocation hooks, of Bullet), the growable array,
// the fixed-record page pool and the hashed map of contact records that the
// world fills after every sub-step.
//
// Limits: arrays hold trivially copyable elements and grow by doubling up to
// 2^31 elements; a page pool cuts records of at most 4080 bytes out of
// 4096-byte pages; the contact map holds at most 2^30 records and hashes into
// 65,536 buckets.
//
// Threads: the heap has no lock. Only one thread touches the physics layer at
// a time (the main thread, or the worker running the step while the main
// thread waits), so none of these types takes a lock either.
#include "core/Math.h"
#include "core/MemoryHeap.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kyv {

class PhysicsObject;

inline constexpr uint32_t kPhysicsHeapBudget = 0x60000000u;
// Bullet's aligned allocator and our records ask for this alignment.
inline constexpr size_t kPhysicsHeapAlignment = 16;

// The "Physics" heap. Constructed by a static initialiser at program start,
// its pages released at program end; null once it has been destroyed (late
// static destructors then leak nothing: the pages are gone already).
UnlockedHeap* GetPhysicsHeap();

// Bullet's allocation hooks (btAlignedAllocSetCustom). Every block is 16-byte
// aligned (small requests are served from the 16-byte class or larger).
// Alloc answers null when the budget would be passed or the heap is gone;
// Free ignores null and does nothing once the heap is gone.
void* PhysicsHeap_Alloc(size_t size);
void PhysicsHeap_Free(void* block);

// Null block: allocates. Size 0: frees the block and returns null. A block
// whose size class already holds size is returned unchanged; otherwise a new
// block gets min(old, new) bytes and the old one is freed. When the new block
// cannot be allocated the answer is null and the old block stays valid.
void* PhysicsRealloc(void* block, size_t size);

// Growable array in the physics heap: {capacity, count, data}. Appending to a
// full array sets the capacity to 1 when it is 0 and doubles it otherwise.
// Elements keep their order except through RemoveSwap.
template <class T> struct PhysicsArray {
    static_assert(std::is_trivially_copyable_v<T>, "PhysicsArray moves its elements with PhysicsRealloc");

public:
    constexpr PhysicsArray() = default;
    ~PhysicsArray() { Release(); }
    PhysicsArray(const PhysicsArray&) = delete;
    PhysicsArray& operator=(const PhysicsArray&) = delete;

    // False (array unchanged) when the grown storage cannot be allocated.
    bool PushBack(const T& value) {
        if (m_count == m_capacity) {
            if (m_capacity >= kMaxCapacity) return false;
            if (!Reserve(m_capacity == 0 ? 1u : m_capacity * 2u)) return false;
        }
        m_data[m_count++] = value;
        return true;
    }
    // Moves the last element into the hole. An index past the end is ignored.
    void RemoveSwap(uint32_t index) {
        if (index >= m_count) return;
        m_data[index] = m_data[m_count - 1];
        --m_count;
    }
    // Count 0; the storage stays.
    void Clear() { m_count = 0; }
    // Grows the storage to hold at least capacity elements (never shrinks).
    // False (array unchanged) when it cannot be allocated.
    bool Reserve(uint32_t capacity) {
        if (capacity <= m_capacity) return true;
        if (capacity > kMaxCapacity) return false;
        void* data = PhysicsRealloc(m_data, size_t(capacity) * sizeof(T));
        if (!data) return false;
        m_data = static_cast<T*>(data);
        m_capacity = capacity;
        return true;
    }
    // Frees the storage: capacity and count 0.
    void Release() {
        if (m_data) PhysicsRealloc(m_data, 0);
        m_data = nullptr;
        m_capacity = 0;
        m_count = 0;
    }

    uint32_t Count() const { return m_count; }
    uint32_t Capacity() const { return m_capacity; }
    bool Empty() const { return m_count == 0; }
    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    T& operator[](uint32_t index) {
        assert(index < m_count);
        return m_data[index];
    }
    const T& operator[](uint32_t index) const {
        assert(index < m_count);
        return m_data[index];
    }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

    static constexpr uint32_t kMaxCapacity = 0x80000000u;

private:
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
    T* m_data = nullptr;
};

// Fixed-size records cut out of 4096-byte pages of the physics heap. A page
// starts with two pointer-wide words: the link to the page taken before it and
// the bump pointer; records follow. Released records go on a free list (its
// link in the record's first word) and are reused last-in first-out. Pages are
// only given back by ReleaseAll.
struct PhysicsPagePool {
public:
    static constexpr uint32_t kPageSize = 4096;
    static constexpr uint32_t kPageHeaderSize = 2 * sizeof(void*);
    static constexpr uint32_t kMaxRecordSize = kPageSize - kPageHeaderSize;

    // The record size is rounded up to a multiple of alignment (a power of two
    // from 1 to 16) and to at least one pointer. A size that does not fit a
    // page is an error of the caller (assert); such a pool hands out nothing.
    explicit PhysicsPagePool(uint32_t recordSize, uint32_t alignment = 16);
    ~PhysicsPagePool();
    PhysicsPagePool(const PhysicsPagePool&) = delete;
    PhysicsPagePool& operator=(const PhysicsPagePool&) = delete;

    // Takes the first page now (Init does it for the world's pools). False
    // when the page cannot be allocated.
    bool Prepare();
    // A record from the free list, else from the current page, else from a
    // new page. Null when a new page cannot be allocated. Contents undefined.
    void* Allocate();
    // Pushes a record of this pool on the free list; null is ignored.
    void Free(void* record);
    // Frees every page, most recent first, and clears the free list.
    void ReleaseAll();

    uint32_t GetRecordSize() const { return m_recordSize; }
    uint32_t GetPageCount() const { return m_pageCount; }
    // Bytes after the bump pointer of the current page (0 without a page).
    uint32_t GetBytesLeft() const;

private:
    bool TakePage();

    void* m_pages = nullptr;    // current page; its first word links to the previous one
    void* m_freeList = nullptr; // first free record; its first word links to the next
    uint32_t m_recordSize = 0;
    uint32_t m_pageCount = 0;
};

// One contact point of a manifold, in world space.
struct PhysicsContactPoint {
    Vec3 positionOnB;
    Vec3 normalOnB;
    float appliedImpulse = 0.0f;
    float distance = 0.0f;
};

// A touching pair handed to the game after a sub-step. Slot 0 is always the
// object with the lower id. A trigger record fills transforms and objects only.
struct PhysicsContact {
    static constexpr uint32_t kMaxPoints = 4;

    Matrix4 transforms[2]; // simulation transforms of both objects
    PhysicsObject* objects[2] = {};
    Vec3 contactLinearVelocities[2];   // stored by the near callback, before the solver
    Vec3 linearVelocities[2];          // after the step
    Vec3 contactAngularVelocities[2];  // stored with contactLinearVelocities
    Vec3 linearVelocitiesAfterStep[2]; // after the step (same values as linearVelocities)
    uint32_t pointCount = 0;           // 1 to kMaxPoints
    PhysicsContactPoint points[kMaxPoints];
};

// Contact records hashed by the pair of object ids (slot 0's id, slot 1's
// id), at most one record per pair: inserting a pair again overwrites its
// record. The bucket comes from the low 16 bits of slot 1's id.
struct PhysicsContactMap {
public:
    static constexpr uint32_t kBucketCount = 65536;
    static constexpr uint32_t kBucketMask = kBucketCount - 1;
    static constexpr int32_t kMaxCapacity = 1 << 30;

    PhysicsContactMap() = default;
    ~PhysicsContactMap() { Release(); }
    PhysicsContactMap(const PhysicsContactMap&) = delete;
    PhysicsContactMap& operator=(const PhysicsContactMap&) = delete;

    // The unmasked hash of an id's low 16 bits; the bucket is Hash(id) & mask.
    static uint32_t Hash(uint32_t id);

    // Grows the record storage to capacity records (never shrinks). False
    // (map unchanged) when the storage cannot be allocated.
    bool Reserve(int32_t capacity);
    // Sets up the 65,536 buckets (nothing when they exist) and relinks the
    // stored records. False (map unchanged) when they cannot be allocated.
    bool InitBuckets();
    // Stores record as the pair (id0, id1). A new pair on a full map grows it
    // to four times its capacity (2 when it has none). False when the map has
    // no buckets or cannot grow; nothing is stored then.
    bool Insert(const PhysicsContact& record, uint32_t id0, uint32_t id1);
    // Index of the pair's record in the chain of bucket, or -1.
    int32_t Find(uint32_t bucket, uint32_t id0, uint32_t id1) const;
    // Empties every bucket, then relinks every record into its bucket's chain.
    void Rehash();
    // Count 0 and every bucket empty; the storage stays.
    void Clear();
    // Frees all storage: the map is as constructed.
    void Release();

    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }
    uint32_t GetMask() const { return m_mask; }
    // The records 0 to Count() - 1 (null while the map has no storage).
    PhysicsContact* Records() { return m_records; }
    const PhysicsContact* Records() const { return m_records; }
    // Head of a bucket's chain, or -1 (-1 also without buckets).
    int32_t GetBucketHead(uint32_t bucket) const;
    // The next record of index's chain, or -1.
    int32_t GetNext(int32_t index) const;

private:
    struct PairKey {
        uint32_t id0;
        uint32_t id1;
    };

    int32_t m_count = 0;
    int32_t m_capacity = 0;
    uint32_t m_mask = 0;
    PhysicsContact* m_records = nullptr;
    int32_t* m_buckets = nullptr;
    int32_t* m_next = nullptr; // one per record: next index of its chain
    PairKey* m_keys = nullptr; // one per record: the ids it was stored under
};

} // namespace kyv
