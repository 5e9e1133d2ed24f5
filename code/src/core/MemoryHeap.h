#pragma once
// Named memory heaps with a byte budget. Small requests (up to 1024 bytes) are
// served from nine power-of-two size classes cut out of 16 KB pages; every
// larger request gets a page of its own. Each heap keeps counters of its use
// for the memory statistics overlay.
//
// Two variants share one implementation: MemoryHeap is safe from any thread,
// UnlockedHeap takes no lock and belongs to a single thread at a time.
//
// MemoryHeap keeps, for each thread that uses it, a small cache of the
// size-class blocks that thread freed, with that thread's share of the
// counters. A thread reuses its cached blocks under the cache's own lock,
// which no other thread takes on its hot path, so threads sharing one heap do
// not wait for each other; everything else (an empty cache list, large
// blocks, Realloc, pages) goes through the heap's lock. Readers sum the
// shares under every cache's lock, so the figures are those of one moment
// and the same as one shared set of counters would give. When a thread ends,
// its cached blocks and its share go back to the heap. The budget stays
// exact: a cache may reuse only the bytes it freed (its credit), and an
// allocation that would pass the budget first takes every cache's credit
// back. A freed block is handed out again by the next allocation of its class
// on the thread that freed it (last in, first out per thread).
#include "platform/os/RecursiveLock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kyv {

inline constexpr int kHeapClassCount = 9;
inline constexpr uint32_t kHeapClassSizes[kHeapClassCount] = {4, 8, 16, 32, 64, 128, 256, 512, 1024};
inline constexpr uint32_t kHeapMaxClassSize = 1024;
inline constexpr uint32_t kHeapPageDataSize = 16384;
// Block header: {int32 class index (-1 large), uint32 requested size (0 while
// free), pointer-wide owner word (the free-list link while free)}.
inline constexpr uint32_t kHeapBlockHeaderSize = 16;
// Page header: {next page, previous page, uint32 data size, uint32 stride, padding}.
inline constexpr uint32_t kHeapPageHeaderSize = 32;

inline constexpr uint32_t kGlobalHeapBudget = 0x60000000u;
// Further heaps listed for statistics, per variant.
inline constexpr int kMaxListedHeaps = 10;
// The Global heap and both lists.
inline constexpr int kMaxHeapStatistics = 1 + 2 * kMaxListedHeaps;

// The eight counters of a heap. In GetHeapStatistics and GetHeapTotals the
// first five are changes since the last snapshot; they wrap like the counters
// themselves, so a shrinking bytesInUse reads correctly as int32_t.
struct HeapCounters {
    uint32_t bytesInUse = 0; // sum of the requested sizes of all live blocks
    int32_t overhead = 0;    // system bytes beyond bytesInUse (headers, slack, class rounding)
    int32_t capacity = 0;    // class-size capacity of all blocks of all pages
    int32_t allocations = 0; // since creation
    int32_t frees = 0;       // since creation
    float lastAllocTime = 0; // frame time stamp of the last allocation
    float lastFreeTime = 0;  // frame time stamp of the last free of a size-class block
    float avgAllocsPerFrame = 0;
};

// One heap's record for the statistics overlay.
struct HeapStatistics {
    char name[32]; // at most 31 characters and a zero
    HeapCounters counters;
};

namespace heapdetail {

struct NoLock {
    void Enter() {}
    void Leave() {}
};

// Recursive, because Realloc allocates and frees under the lock it holds.
struct Lock {
    void Enter() { m_lock.Enter(); }
    void Leave() { m_lock.Leave(); }
    os::RecursiveLock m_lock;
};

struct Block;
struct Page;
struct ThreadCache;
struct CacheAccess;

} // namespace heapdetail

template <class LockPolicy> class BasicHeap {
public:
    BasicHeap(const char* name, uint32_t budget);
    ~BasicHeap();
    BasicHeap(const BasicHeap&) = delete;
    BasicHeap& operator=(const BasicHeap&) = delete;

    // Null when the budget would be exceeded or the system is out of memory.
    // File and line identify the caller and are not stored.
    void* Alloc(size_t size, const char* file = nullptr, int line = 0, void* owner = nullptr);
    // Null is ignored; a pointer whose header is not that of a live block is
    // refused with a log line.
    void Free(void* ptr);
    // Null pointer: Alloc(size). Size 0: Free and null. A block whose capacity
    // holds size bytes is resized in place; otherwise it moves. When the move
    // cannot be allocated the result is null and the old block stays valid.
    void* Realloc(void* ptr, size_t size);

    const char* GetName() const { return m_name; }
    uint32_t GetBudget() const { return m_budget; }

    // Copies under the heap's lock (MemoryHeap: and every thread cache's,
    // whose shares are summed in).
    HeapCounters GetCounters();
    HeapCounters GetSnapshot();
    // Counters with the five counts given as their change since the snapshot.
    HeapCounters GetChanges();
    // The per-frame step: copy the counters into the snapshot, then advance
    // the average allocations per frame over averageFrames frames.
    void UpdateStatistics(int32_t averageFrames);

private:
    friend struct heapdetail::CacheAccess;
    static constexpr bool kCached = !std::is_same_v<LockPolicy, heapdetail::NoLock>;

    heapdetail::Page* ObtainPage(uint32_t dataSize, uint32_t stride);
    bool AddClassPage(int classIndex);
    void LinkPageFront(heapdetail::Page* page);
    void UnlinkPage(heapdetail::Page* page);
    // The heap-locked paths.
    void* CentralAlloc(size_t size, void* owner);
    void CentralFree(void* ptr);
    // Under the heap's lock: counts bytes more against the budget, first
    // taking back the caches' credit when they would pass it (not from held,
    // whose lock the caller has); false when they still pass it.
    bool Reserve(uint64_t bytes, heapdetail::ThreadCache* held = nullptr);
    void ReclaimCredit(heapdetail::ThreadCache* held);
    // Under the heap's lock: the counters with every cache's share.
    HeapCounters SumShares();
    // This thread's cache of the heap, made on first use; null when the heap
    // or the thread keeps none.
    [[gnu::always_inline]] heapdetail::ThreadCache* ThreadCacheOf();
    [[gnu::noinline]] heapdetail::ThreadCache* AttachThreadCache();
    [[gnu::always_inline]] void* CacheAlloc(heapdetail::ThreadCache& cache, size_t size, void* owner);
    [[gnu::always_inline]] bool CacheFree(heapdetail::ThreadCache& cache, void* ptr);
    [[gnu::always_inline]] void NoteAllocTime();
    [[gnu::always_inline]] void NoteFreeTime();

    struct Guard {
        explicit Guard(LockPolicy& lock) : m_lock(lock) { m_lock.Enter(); }
        ~Guard() { m_lock.Leave(); }
        LockPolicy& m_lock;
    };

    const char* m_name;
    // The heap's own share: everything done under its lock, and what ended
    // threads gave back. The two times live below.
    HeapCounters m_counters;
    HeapCounters m_snapshot;
    uint32_t m_framesSinceAverage = 0;
    int32_t m_allocsAtLastAverage = 0;
    LockPolicy m_lock;
    uint32_t m_budget;
    // Bytes in use plus the caches' credit; never above the budget.
    uint64_t m_granted = 0;
    heapdetail::Page* m_pages = nullptr;
    heapdetail::Block* m_freeLists[kHeapClassCount] = {};
    // Frame time stamps of the last allocation and free, written by any
    // thread only when they change.
    std::atomic<float> m_lastAllocTime{0.0f};
    std::atomic<float> m_lastFreeTime{0.0f};
    // MemoryHeap: the thread caches (changed under the heap's lock and the
    // caches' registry lock) and the heap's slot in each thread's cache table
    // (-1: no caches, every operation takes the heap's lock).
    heapdetail::ThreadCache* m_caches = nullptr;
    int32_t m_cacheSlot = -1;
};

// The locked variant: safe to use from any thread.
class MemoryHeap : public BasicHeap<heapdetail::Lock> {
public:
    MemoryHeap(uint32_t budget, const char* name) : BasicHeap(name, budget) {}
};

// The unlocked variant: used by one thread at a time.
class UnlockedHeap : public BasicHeap<heapdetail::NoLock> {
public:
    UnlockedHeap(const char* name, uint32_t budget) : BasicHeap(name, budget) {}
};

extern template class BasicHeap<heapdetail::Lock>;
extern template class BasicHeap<heapdetail::NoLock>;

// The Global heap ("Global", budget kGlobalHeapBudget) behind the program-wide
// allocation operators. It lives in static storage and is created on first
// use; after DestroyGlobalHeap GetGlobalHeap answers null.
MemoryHeap* GetGlobalHeap();
void CreateGlobalHeap();
// Releases every page of the Global heap (at program exit).
void DestroyGlobalHeap();

// The statistics lists (main thread only). Registration refuses null, the
// Global heap, a heap already listed and an eleventh heap of a variant, with
// a log line. Unregistering swaps the last entry into the freed place. A heap
// that is destroyed while listed leaves its list.
bool RegisterHeap(MemoryHeap* heap);
bool UnregisterHeap(MemoryHeap* heap);
bool RegisterHeap(UnlockedHeap* heap);
bool UnregisterHeap(UnlockedHeap* heap);

// Once per frame: snapshot and average of the Global heap and each listed
// heap (average over `mem_avgAllocFrames` frames).
void UpdateHeapStatistics();
// One record per heap (Global first, then the locked list, then the unlocked
// list), at most capacity; returns the number written.
int CollectHeapStatistics(HeapStatistics* records, int capacity);
// The same records with the five counts as changes since the last snapshot.
int GetHeapStatistics(HeapStatistics* records, int capacity);
// The five changes since the last snapshot summed over all heaps (the other
// fields are zero).
void GetHeapTotals(HeapCounters& totals);
// The eight counters summed over all heaps; the two times are the latest.
void SumHeapStatistics(HeapCounters& totals);

} // namespace kyv

// Allocation with the caller's file and line.
#define KYV_HEAP_ALLOC(heap, size) (heap)->Alloc((size), __FILE__, __LINE__, nullptr)
