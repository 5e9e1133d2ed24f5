#include "core/MemoryHeap.h"

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Timer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#if defined(__SANITIZE_ADDRESS__)
#define KYV_HEAP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KYV_HEAP_ASAN 1
#endif
#endif

#ifdef KYV_HEAP_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace kyv {

static Cvar s_memAvgAllocFrames("mem_avgAllocFrames", "60",
                                "Frames over which the average allocations per frame are taken", CVAR_NOSAVE);

namespace heapdetail {

// Blocks of the 4-byte class sit at 4-byte steps (stride 20), so the header is
// declared with 4-byte alignment and its pointer word is read unaligned.
struct __attribute__((packed, aligned(4))) Block {
    int32_t classIndex; // -1 for a large block
    uint32_t size;      // requested bytes; 0 while free
    union {
        void* owner; // while live
        Block* next; // while free: the next free block of the class
    };
};

struct Page {
    Page* next;
    Page* prev;
    uint32_t dataSize;
    uint32_t stride;
    uint64_t padding;
};

static_assert(sizeof(Block) == kHeapBlockHeaderSize, "block header layout");
static_assert(sizeof(Page) == kHeapPageHeaderSize, "page header layout");

} // namespace heapdetail

namespace {

using heapdetail::Block;
using heapdetail::Page;

// Under AddressSanitizer everything of a page that the caller does not own
// (page and block headers, free blocks, slack) is poisoned, so stray accesses
// into neighbouring blocks are reported. The heap unpoisons what it touches.
#ifdef KYV_HEAP_ASAN
inline void Poison(const void* p, size_t n) {
    ASAN_POISON_MEMORY_REGION(p, n);
}
inline void Unpoison(const void* p, size_t n) {
    ASAN_UNPOISON_MEMORY_REGION(p, n);
}
#else
inline void Poison(const void*, size_t) {}
inline void Unpoison(const void*, size_t) {}
#endif

// Access to a header for the length of a scope.
class Touch {
public:
    Touch(const void* p, size_t n) : m_p(p), m_n(n) { Unpoison(p, n); }
    ~Touch() { Poison(m_p, m_n); }
    Touch(const Touch&) = delete;
    Touch& operator=(const Touch&) = delete;

private:
    const void* m_p;
    size_t m_n;
};

inline int32_t WrapAdd(int32_t value, int64_t delta) {
    return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(delta));
}

inline int32_t WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// The smallest class of at least size bytes (1 <= size <= 1024).
inline int ClassIndex(size_t size) {
    int bits = static_cast<int>(std::bit_width(size - 1));
    return bits > 2 ? bits - 2 : 0;
}

inline Block* FirstBlock(Page* page) {
    return reinterpret_cast<Block*>(reinterpret_cast<unsigned char*>(page) + kHeapPageHeaderSize);
}

inline Page* PageOfLargeBlock(Block* block) {
    return reinterpret_cast<Page*>(reinterpret_cast<unsigned char*>(block) - kHeapPageHeaderSize);
}

inline Block* HeaderOf(void* ptr) {
    return static_cast<Block*>(ptr) - 1;
}

inline bool IsValidHeader(const Block* block) {
    return block->classIndex >= -1 && block->classIndex < kHeapClassCount && block->size != 0;
}

// Removal from the statistics lists (defined with the lists below).
void UnlistHeap(BasicHeap<heapdetail::Lock>* heap);
void UnlistHeap(BasicHeap<heapdetail::NoLock>* heap);

} // namespace

template <class LockPolicy>
BasicHeap<LockPolicy>::BasicHeap(const char* name, uint32_t budget) : m_name(name), m_budget(budget) {
    for (int c = 0; c < kHeapClassCount; ++c) AddClassPage(c);
}

template <class LockPolicy> BasicHeap<LockPolicy>::~BasicHeap() {
    // A heap that goes away leaves the statistics lists.
    UnlistHeap(this);
    Page* page = m_pages;
    while (page) {
        Unpoison(page, kHeapPageHeaderSize);
        Page* next = page->next;
        Unpoison(page, kHeapPageHeaderSize + size_t(page->dataSize));
        std::free(page);
        page = next;
    }
    m_pages = nullptr;
}

template <class LockPolicy> void BasicHeap<LockPolicy>::LinkPageFront(Page* page) {
    page->next = m_pages;
    page->prev = nullptr;
    if (m_pages) {
        Touch t(m_pages, kHeapPageHeaderSize);
        m_pages->prev = page;
    }
    m_pages = page;
}

template <class LockPolicy> void BasicHeap<LockPolicy>::UnlinkPage(Page* page) {
    // The caller has unpoisoned page's own header.
    if (page->prev) {
        Touch t(page->prev, kHeapPageHeaderSize);
        page->prev->next = page->next;
    } else {
        m_pages = page->next;
    }
    if (page->next) {
        Touch t(page->next, kHeapPageHeaderSize);
        page->next->prev = page->prev;
    }
}

template <class LockPolicy> Page* BasicHeap<LockPolicy>::ObtainPage(uint32_t dataSize, uint32_t stride) {
    size_t total = size_t(kHeapPageHeaderSize) + dataSize;
    auto* page = static_cast<Page*>(std::malloc(total));
    if (!page) return nullptr;
    page->dataSize = dataSize;
    page->stride = stride;
    page->padding = 0;
    LinkPageFront(page);
    uint32_t blocks = dataSize / stride;
    int64_t blockCapacity = int64_t(blocks) * (stride - kHeapBlockHeaderSize);
    m_counters.overhead = WrapAdd(m_counters.overhead, int64_t(total) - blockCapacity);
    m_counters.capacity = WrapAdd(m_counters.capacity, blockCapacity);
    return page;
}

template <class LockPolicy> bool BasicHeap<LockPolicy>::AddClassPage(int classIndex) {
    uint32_t stride = kHeapClassSizes[classIndex] + kHeapBlockHeaderSize;
    Page* page = ObtainPage(kHeapPageDataSize, stride);
    if (!page) return false;
    uint32_t blocks = kHeapPageDataSize / stride;
    unsigned char* data = reinterpret_cast<unsigned char*>(FirstBlock(page));
    // Thread the blocks into a free list in address order.
    for (uint32_t i = 0; i < blocks; ++i) {
        auto* block = reinterpret_cast<Block*>(data + size_t(i) * stride);
        block->classIndex = classIndex;
        block->size = 0;
        block->next = i + 1 < blocks ? reinterpret_cast<Block*>(data + size_t(i + 1) * stride) : nullptr;
    }
    m_freeLists[classIndex] = reinterpret_cast<Block*>(data);
    Poison(page, size_t(kHeapPageHeaderSize) + kHeapPageDataSize);
    return true;
}

template <class LockPolicy>
void* BasicHeap<LockPolicy>::Alloc(size_t size, const char* file, int line, void* owner) {
    (void)file;
    (void)line;
    if (size == 0) size = 1;
    Guard guard(m_lock);
    if (size > m_budget || uint64_t(m_counters.bytesInUse) + size > m_budget) return nullptr;

    Block* block;
    if (size > kHeapMaxClassSize) {
        // A page of its own holding one block; its data size must fit 32 bits.
        if (size > UINT32_MAX - kHeapPageHeaderSize - kHeapBlockHeaderSize) return nullptr;
        uint32_t dataSize = uint32_t(size) + kHeapBlockHeaderSize;
        Page* page = ObtainPage(dataSize, dataSize);
        if (!page) return nullptr;
        block = FirstBlock(page);
        block->classIndex = -1;
        Poison(page, kHeapPageHeaderSize);
    } else {
        int c = ClassIndex(size);
        if (!m_freeLists[c] && !AddClassPage(c)) return nullptr;
        block = m_freeLists[c];
        Unpoison(block, kHeapBlockHeaderSize);
        Block* next = block->next;
        m_freeLists[c] = next;
        // Refill at once, so the next allocation of the class never waits
        // for the system allocator.
        if (!next && !AddClassPage(c)) {
            m_freeLists[c] = block;
            Poison(block, kHeapBlockHeaderSize);
            return nullptr;
        }
        m_counters.overhead = WrapAdd(m_counters.overhead, int64_t(kHeapClassSizes[c]) - int64_t(size));
    }
    block->size = uint32_t(size);
    block->owner = owner;
    Poison(block, kHeapBlockHeaderSize);
    void* ptr = block + 1;
    Unpoison(ptr, size);

    m_counters.bytesInUse += uint32_t(size);
    m_counters.allocations = WrapAdd(m_counters.allocations, 1);
    m_counters.lastAllocTime = GetFrameTimeStamp();
    return ptr;
}

template <class LockPolicy> void BasicHeap<LockPolicy>::Free(void* ptr) {
    if (!ptr) return;
    int32_t badClass = 0;
    {
        Guard guard(m_lock);
        Block* block = HeaderOf(ptr);
        Unpoison(block, kHeapBlockHeaderSize);
        if (!IsValidHeader(block)) {
            badClass = block->classIndex;
            Poison(block, kHeapBlockHeaderSize);
        } else if (block->classIndex < 0) {
            Page* page = PageOfLargeBlock(block);
            Unpoison(page, kHeapPageHeaderSize);
            uint32_t size = block->size;
            uint32_t capacity = page->stride - kHeapBlockHeaderSize;
            UnlinkPage(page);
            m_counters.bytesInUse -= size;
            m_counters.frees = WrapAdd(m_counters.frees, 1);
            // The page and block headers, and what an in-place shrink left unused.
            m_counters.overhead =
                WrapAdd(m_counters.overhead, -int64_t(kHeapPageHeaderSize + kHeapBlockHeaderSize) -
                                                 (int64_t(capacity) - int64_t(size)));
            m_counters.capacity = WrapAdd(m_counters.capacity, -int64_t(capacity));
            Unpoison(page, kHeapPageHeaderSize + size_t(page->dataSize));
            std::free(page);
            return;
        } else {
            int c = block->classIndex;
            uint32_t size = block->size;
            m_counters.bytesInUse -= size;
            m_counters.frees = WrapAdd(m_counters.frees, 1);
            m_counters.overhead = WrapAdd(m_counters.overhead, int64_t(size) - int64_t(kHeapClassSizes[c]));
            m_counters.lastFreeTime = GetFrameTimeStamp();
            block->size = 0;
            block->next = m_freeLists[c];
            m_freeLists[c] = block;
            Poison(block, kHeapBlockHeaderSize + kHeapClassSizes[c]);
            return;
        }
    }
    KYV_LOG_ERROR("Heap %s: free of %p refused (not a live block, class word %d)", m_name, ptr, badClass);
}

template <class LockPolicy> void* BasicHeap<LockPolicy>::Realloc(void* ptr, size_t size) {
    if (!ptr) return Alloc(size, "", 0, nullptr);
    if (size == 0) {
        Free(ptr);
        return nullptr;
    }
    int32_t badClass = 0;
    {
        // The lock is recursive: the move below allocates and frees under it.
        Guard guard(m_lock);
        Block* block = HeaderOf(ptr);
        Unpoison(block, kHeapBlockHeaderSize);
        if (IsValidHeader(block)) {
            int c = block->classIndex;
            uint32_t oldSize = block->size;
            size_t capacity;
            if (c < 0) {
                Page* page = PageOfLargeBlock(block);
                Touch t(page, kHeapPageHeaderSize);
                capacity = page->stride - kHeapBlockHeaderSize;
            } else {
                capacity = kHeapClassSizes[c];
            }
            if (size <= capacity) {
                if (size > oldSize && uint64_t(m_counters.bytesInUse) + (size - oldSize) > m_budget) {
                    Poison(block, kHeapBlockHeaderSize);
                    return nullptr;
                }
                m_counters.bytesInUse += uint32_t(size) - oldSize;
                m_counters.overhead = WrapAdd(m_counters.overhead, int64_t(oldSize) - int64_t(size));
                block->size = uint32_t(size);
                Poison(block, kHeapBlockHeaderSize);
                auto* bytes = static_cast<unsigned char*>(ptr);
                if (size > oldSize)
                    Unpoison(bytes + oldSize, size - oldSize);
                else
                    Poison(bytes + size, oldSize - size);
                return ptr;
            }
            Poison(block, kHeapBlockHeaderSize);
            void* moved = Alloc(size, "", 0, nullptr);
            if (!moved) return nullptr; // the old block stays valid
            std::memcpy(moved, ptr, std::min<size_t>(oldSize, size));
            Free(ptr);
            return moved;
        }
        badClass = block->classIndex;
        Poison(block, kHeapBlockHeaderSize);
    }
    KYV_LOG_ERROR("Heap %s: realloc of %p refused (not a live block, class word %d)", m_name, ptr, badClass);
    return nullptr;
}

template <class LockPolicy> HeapCounters BasicHeap<LockPolicy>::GetCounters() {
    Guard guard(m_lock);
    return m_counters;
}

template <class LockPolicy> HeapCounters BasicHeap<LockPolicy>::GetSnapshot() {
    Guard guard(m_lock);
    return m_snapshot;
}

template <class LockPolicy> HeapCounters BasicHeap<LockPolicy>::GetChanges() {
    Guard guard(m_lock);
    HeapCounters changes = m_counters;
    changes.bytesInUse -= m_snapshot.bytesInUse;
    changes.overhead = WrapSub(changes.overhead, m_snapshot.overhead);
    changes.capacity = WrapSub(changes.capacity, m_snapshot.capacity);
    changes.allocations = WrapSub(changes.allocations, m_snapshot.allocations);
    changes.frees = WrapSub(changes.frees, m_snapshot.frees);
    return changes;
}

template <class LockPolicy> void BasicHeap<LockPolicy>::UpdateStatistics(int32_t averageFrames) {
    Guard guard(m_lock);
    m_snapshot = m_counters;
    uint32_t k = m_framesSinceAverage++;
    if (int64_t(k) >= averageFrames) {
        // A non-positive frame count averages over one frame.
        int32_t divisor = (k == 0 || averageFrames <= 0) ? 1 : averageFrames;
        int32_t delta = WrapSub(m_counters.allocations, m_allocsAtLastAverage);
        m_counters.avgAllocsPerFrame = float(delta) / float(divisor);
        m_allocsAtLastAverage = m_counters.allocations;
        m_framesSinceAverage = 0;
    }
}

template class BasicHeap<heapdetail::Lock>;
template class BasicHeap<heapdetail::NoLock>;

// ---------------------------------------------------------------------------
// The Global heap

namespace {

enum GlobalState : int { kGlobalNone = 0, kGlobalLive = 1, kGlobalDestroyed = 2 };

alignas(MemoryHeap) unsigned char g_globalStorage[sizeof(MemoryHeap)];
std::atomic<int> g_globalState{kGlobalNone};

MemoryHeap* GlobalInStorage() {
    return std::launder(reinterpret_cast<MemoryHeap*>(g_globalStorage));
}

} // namespace

MemoryHeap* GetGlobalHeap() {
    int state = g_globalState.load(std::memory_order_acquire);
    if (state == kGlobalLive) return GlobalInStorage();
    if (state == kGlobalDestroyed) return nullptr;
    // First use: the guard of this local makes creation happen once, also
    // when two threads arrive together.
    static const bool s_created = [] {
        new (g_globalStorage) MemoryHeap(kGlobalHeapBudget, "Global");
        g_globalState.store(kGlobalLive, std::memory_order_release);
        return true;
    }();
    (void)s_created;
    return g_globalState.load(std::memory_order_acquire) == kGlobalLive ? GlobalInStorage() : nullptr;
}

void CreateGlobalHeap() {
    (void)GetGlobalHeap();
}

void DestroyGlobalHeap() {
    int expected = kGlobalLive;
    if (!g_globalState.compare_exchange_strong(expected, kGlobalDestroyed, std::memory_order_acq_rel)) {
        // Never created: make sure a later first use does not create it.
        expected = kGlobalNone;
        g_globalState.compare_exchange_strong(expected, kGlobalDestroyed, std::memory_order_acq_rel);
        return;
    }
    GlobalInStorage()->~MemoryHeap();
}

// ---------------------------------------------------------------------------
// Heap lists for statistics

namespace {

using LockedBase = BasicHeap<heapdetail::Lock>;
using UnlockedBase = BasicHeap<heapdetail::NoLock>;

LockedBase* g_lockedHeaps[kMaxListedHeaps];
int g_lockedCount = 0;
UnlockedBase* g_unlockedHeaps[kMaxListedHeaps];
int g_unlockedCount = 0;

template <class Heap> bool AddToList(Heap* heap, Heap** list, int& count, const char* variant) {
    if (!heap) return false;
    if (static_cast<void*>(heap) == static_cast<void*>(g_globalStorage)) {
        KYV_LOG_WARNING("Heap %s is always listed; not registered again", heap->GetName());
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (list[i] == heap) {
            KYV_LOG_WARNING("Heap %s is already registered", heap->GetName());
            return false;
        }
    }
    if (count >= kMaxListedHeaps) {
        KYV_LOG_ERROR("Too many %s heaps (%d); heap %s is not registered", variant, kMaxListedHeaps,
                      heap->GetName());
        return false;
    }
    list[count++] = heap;
    return true;
}

template <class Heap> bool RemoveFromList(Heap* heap, Heap** list, int& count) {
    for (int i = 0; i < count; ++i) {
        if (list[i] == heap) {
            list[i] = list[--count];
            list[count] = nullptr;
            return true;
        }
    }
    return false;
}

bool IsGlobalLive() {
    return g_globalState.load(std::memory_order_acquire) == kGlobalLive;
}

// Calls fn for the Global heap and each listed heap, in record order.
template <class Fn> void ForEachHeap(Fn&& fn) {
    if (IsGlobalLive()) fn(*GlobalInStorage());
    for (int i = 0; i < g_lockedCount; ++i) fn(*g_lockedHeaps[i]);
    for (int i = 0; i < g_unlockedCount; ++i) fn(*g_unlockedHeaps[i]);
}

void FillRecord(HeapStatistics& record, const char* name, const HeapCounters& counters) {
    std::memset(record.name, 0, sizeof(record.name));
    if (name) std::strncpy(record.name, name, sizeof(record.name) - 1);
    record.counters = counters;
}

void UnlistHeap(LockedBase* heap) {
    RemoveFromList(heap, g_lockedHeaps, g_lockedCount);
}
void UnlistHeap(UnlockedBase* heap) {
    RemoveFromList(heap, g_unlockedHeaps, g_unlockedCount);
}

} // namespace

bool RegisterHeap(MemoryHeap* heap) {
    return AddToList<LockedBase>(heap, g_lockedHeaps, g_lockedCount, "locked");
}

bool UnregisterHeap(MemoryHeap* heap) {
    return heap && RemoveFromList<LockedBase>(heap, g_lockedHeaps, g_lockedCount);
}

bool RegisterHeap(UnlockedHeap* heap) {
    return AddToList<UnlockedBase>(heap, g_unlockedHeaps, g_unlockedCount, "unlocked");
}

bool UnregisterHeap(UnlockedHeap* heap) {
    return heap && RemoveFromList<UnlockedBase>(heap, g_unlockedHeaps, g_unlockedCount);
}

void UpdateHeapStatistics() {
    int32_t frames = s_memAvgAllocFrames.GetInt();
    ForEachHeap([frames](auto& heap) { heap.UpdateStatistics(frames); });
}

int CollectHeapStatistics(HeapStatistics* records, int capacity) {
    if (!records || capacity <= 0) return 0;
    int count = 0;
    ForEachHeap([&](auto& heap) {
        if (count < capacity) FillRecord(records[count++], heap.GetName(), heap.GetCounters());
    });
    return count;
}

int GetHeapStatistics(HeapStatistics* records, int capacity) {
    if (!records || capacity <= 0) return 0;
    int count = 0;
    ForEachHeap([&](auto& heap) {
        if (count < capacity) FillRecord(records[count++], heap.GetName(), heap.GetChanges());
    });
    return count;
}

void GetHeapTotals(HeapCounters& totals) {
    totals = HeapCounters{};
    ForEachHeap([&](auto& heap) {
        HeapCounters c = heap.GetChanges();
        totals.bytesInUse += c.bytesInUse;
        totals.overhead = WrapAdd(totals.overhead, c.overhead);
        totals.capacity = WrapAdd(totals.capacity, c.capacity);
        totals.allocations = WrapAdd(totals.allocations, c.allocations);
        totals.frees = WrapAdd(totals.frees, c.frees);
    });
}

void SumHeapStatistics(HeapCounters& totals) {
    totals = HeapCounters{};
    ForEachHeap([&](auto& heap) {
        HeapCounters c = heap.GetCounters();
        totals.bytesInUse += c.bytesInUse;
        totals.overhead = WrapAdd(totals.overhead, c.overhead);
        totals.capacity = WrapAdd(totals.capacity, c.capacity);
        totals.allocations = WrapAdd(totals.allocations, c.allocations);
        totals.frees = WrapAdd(totals.frees, c.frees);
        totals.lastAllocTime = std::max(totals.lastAllocTime, c.lastAllocTime);
        totals.lastFreeTime = std::max(totals.lastFreeTime, c.lastFreeTime);
        totals.avgAllocsPerFrame += c.avgAllocsPerFrame;
    });
}

} // namespace kyv
