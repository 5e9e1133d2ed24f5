// The "Physics" heap, its allocation hooks and the layer's containers.
#include "physics/PhysicsMemory.h"

#include <cstring>

namespace kyv {

namespace {

// The heap lives in static storage. A program's static destructors may run
// in any order across files, so anything freed after the heap is gone (its
// pages already returned to the system) must be ignored; the flag is
// constant-initialised and outlives every destructor.
bool s_heapDestroyed = false;

struct PhysicsHeapHolder {
    PhysicsHeapHolder() : m_heap("Physics", kPhysicsHeapBudget) {}
    ~PhysicsHeapHolder() { s_heapDestroyed = true; }
    UnlockedHeap m_heap;
};

UnlockedHeap* HeapInstance() {
    // Never pass the definition again once destroyed.
    if (s_heapDestroyed) return nullptr;
    static PhysicsHeapHolder s_holder;
    return &s_holder.m_heap;
}

// Constructs the heap at program start, before any Init.
[[maybe_unused]] const bool s_heapConstructed = HeapInstance() != nullptr;

// The size classes below 16 bytes sit at 20- and 24-byte strides; from 16 up
// every stride and every page header is a multiple of 16, and pages come
// from malloc, so raising small requests to 16 keeps every block aligned.
size_t AlignedRequest(size_t size) {
    return size < kPhysicsHeapAlignment ? kPhysicsHeapAlignment : size;
}

} // namespace

UnlockedHeap* GetPhysicsHeap() {
    return HeapInstance();
}

void* PhysicsHeap_Alloc(size_t size) {
    UnlockedHeap* heap = GetPhysicsHeap();
    if (!heap) return nullptr;
    void* block = heap->Alloc(AlignedRequest(size), __FILE__, __LINE__, nullptr);
    assert(reinterpret_cast<uintptr_t>(block) % kPhysicsHeapAlignment == 0);
    return block;
}

void PhysicsHeap_Free(void* block) {
    if (!block) return;
    UnlockedHeap* heap = GetPhysicsHeap();
    if (!heap) return;
    heap->Free(block);
}

void* PhysicsRealloc(void* block, size_t size) {
    UnlockedHeap* heap = GetPhysicsHeap();
    if (!heap) return nullptr;
    if (!block) return size ? PhysicsHeap_Alloc(size) : nullptr;
    if (size == 0) {
        heap->Free(block);
        return nullptr;
    }
    void* moved = heap->Realloc(block, AlignedRequest(size));
    assert(reinterpret_cast<uintptr_t>(moved) % kPhysicsHeapAlignment == 0);
    return moved;
}

// ---------------------------------------------------------------------------
// Page pool

namespace {

struct PageHeader {
    void* previous;     // the page taken before this one
    unsigned char* top; // bump pointer: the next record is cut here
};
static_assert(sizeof(PageHeader) == PhysicsPagePool::kPageHeaderSize, "two pointer-wide header words");

uint32_t RoundRecordSize(uint32_t size, uint32_t alignment) {
    if (alignment == 0 || alignment > kPhysicsHeapAlignment || (alignment & (alignment - 1)) != 0) {
        alignment = uint32_t(kPhysicsHeapAlignment);
    }
    if (size < sizeof(void*)) size = sizeof(void*);
    if (size > PhysicsPagePool::kMaxRecordSize) return size;
    return (size + alignment - 1) & ~(alignment - 1);
}

} // namespace

PhysicsPagePool::PhysicsPagePool(uint32_t recordSize, uint32_t alignment)
    : m_recordSize(RoundRecordSize(recordSize, alignment)) {
    assert(m_recordSize <= kMaxRecordSize); // only a bug asks for a larger record
}

PhysicsPagePool::~PhysicsPagePool() {
    ReleaseAll();
}

bool PhysicsPagePool::Prepare() {
    return m_pages || TakePage();
}

bool PhysicsPagePool::TakePage() {
    void* page = PhysicsHeap_Alloc(kPageSize);
    if (!page) return false;
    auto* header = static_cast<PageHeader*>(page);
    header->previous = m_pages;
    header->top = static_cast<unsigned char*>(page) + kPageHeaderSize;
    m_pages = page;
    ++m_pageCount;
    return true;
}

uint32_t PhysicsPagePool::GetBytesLeft() const {
    if (!m_pages) return 0;
    const auto* header = static_cast<const PageHeader*>(m_pages);
    return uint32_t(static_cast<const unsigned char*>(m_pages) + kPageSize - header->top);
}

void* PhysicsPagePool::Allocate() {
    if (m_freeList) {
        void* record = m_freeList;
        std::memcpy(&m_freeList, record, sizeof(void*));
        return record;
    }
    if (m_recordSize > kMaxRecordSize) return nullptr;
    if (GetBytesLeft() < m_recordSize && !TakePage()) return nullptr;
    auto* header = static_cast<PageHeader*>(m_pages);
    void* record = header->top;
    header->top += m_recordSize;
    return record;
}

void PhysicsPagePool::Free(void* record) {
    if (!record) return;
    std::memcpy(record, &m_freeList, sizeof(void*));
    m_freeList = record;
}

void PhysicsPagePool::ReleaseAll() {
    while (m_pages) {
        void* previous = static_cast<PageHeader*>(m_pages)->previous;
        PhysicsHeap_Free(m_pages);
        m_pages = previous;
    }
    m_freeList = nullptr;
    m_pageCount = 0;
}

// ---------------------------------------------------------------------------
// Contact map

uint32_t PhysicsContactMap::Hash(uint32_t id) {
    // Additions and products wrap as unsigned; the right shifts are
    // arithmetic on the signed value.
    uint32_t k = id & 0xFFFFu;
    k = ~k + (k << 15);
    k ^= uint32_t(int32_t(k) >> 12);
    k += k << 2;
    k ^= uint32_t(int32_t(k) >> 4);
    k *= 2057u;
    k ^= uint32_t(int32_t(k) >> 16);
    return k;
}

bool PhysicsContactMap::Reserve(int32_t capacity) {
    if (capacity <= m_capacity) return true;
    if (capacity > kMaxCapacity) return false;
    // Grow the three per-record arrays; a failure part-way keeps the larger
    // blocks already moved, which is harmless: the capacity stays the old one.
    void* records = PhysicsRealloc(m_records, size_t(capacity) * sizeof(PhysicsContact));
    if (!records) return false;
    m_records = static_cast<PhysicsContact*>(records);
    void* next = PhysicsRealloc(m_next, size_t(capacity) * sizeof(int32_t));
    if (!next) return false;
    m_next = static_cast<int32_t*>(next);
    void* keys = PhysicsRealloc(m_keys, size_t(capacity) * sizeof(PairKey));
    if (!keys) return false;
    m_keys = static_cast<PairKey*>(keys);
    m_capacity = capacity;
    return true;
}

bool PhysicsContactMap::InitBuckets() {
    if (m_buckets && m_mask >= kBucketMask) return true;
    void* buckets = PhysicsRealloc(m_buckets, size_t(kBucketCount) * sizeof(int32_t));
    if (!buckets) return false;
    m_buckets = static_cast<int32_t*>(buckets);
    m_mask = kBucketMask;
    Rehash();
    return true;
}

int32_t PhysicsContactMap::Find(uint32_t bucket, uint32_t id0, uint32_t id1) const {
    if (!m_buckets || bucket > m_mask) return -1;
    for (int32_t i = m_buckets[bucket]; i >= 0; i = m_next[i]) {
        assert(i < m_count); // chains only hold stored records
        if (m_keys[i].id0 == id0 && m_keys[i].id1 == id1) return i;
    }
    return -1;
}

bool PhysicsContactMap::Insert(const PhysicsContact& record, uint32_t id0, uint32_t id1) {
    if (!m_buckets) return false;
    uint32_t bucket = Hash(id1) & m_mask;
    int32_t found = Find(bucket, id0, id1);
    if (found >= 0) {
        // A pair keeps only its last manifold of the sub-step.
        m_records[found] = record;
        return true;
    }
    if (m_count == m_capacity) {
        if (m_capacity > kMaxCapacity / 4) return false;
        if (!Reserve(m_capacity == 0 ? 2 : m_capacity * 4)) return false;
    }
    m_records[m_count] = record;
    m_keys[m_count] = {id0, id1};
    m_next[m_count] = m_buckets[bucket];
    m_buckets[bucket] = m_count;
    ++m_count;
    return true;
}

void PhysicsContactMap::Rehash() {
    if (!m_buckets) return;
    // Relinking over live chains would point records at themselves: start
    // from empty buckets.
    std::memset(m_buckets, 0xFF, size_t(m_mask + 1) * sizeof(int32_t));
    for (int32_t i = 0; i < m_count; ++i) {
        uint32_t bucket = Hash(m_keys[i].id1) & m_mask;
        m_next[i] = m_buckets[bucket];
        m_buckets[bucket] = i;
    }
}

void PhysicsContactMap::Clear() {
    m_count = 0;
    if (m_buckets) std::memset(m_buckets, 0xFF, size_t(m_mask + 1) * sizeof(int32_t));
}

void PhysicsContactMap::Release() {
    PhysicsRealloc(m_records, 0);
    PhysicsRealloc(m_buckets, 0);
    PhysicsRealloc(m_next, 0);
    PhysicsRealloc(m_keys, 0);
    m_records = nullptr;
    m_buckets = nullptr;
    m_next = nullptr;
    m_keys = nullptr;
    m_count = 0;
    m_capacity = 0;
    m_mask = 0;
}

int32_t PhysicsContactMap::GetBucketHead(uint32_t bucket) const {
    if (!m_buckets || bucket > m_mask) return -1;
    return m_buckets[bucket];
}

int32_t PhysicsContactMap::GetNext(int32_t index) const {
    if (index < 0 || index >= m_count) return -1;
    return m_next[index];
}

} // namespace kyv
