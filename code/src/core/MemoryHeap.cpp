#include "core/MemoryHeap.h"

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Timer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <cassert>
#include <linux/membarrier.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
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

// A thread cache's lock. Its own thread takes it on every cached operation;
// another thread (a visitor, always holding the cache's heap's lock) takes
// it only to read the cache's share, to take its credit back or to release
// it, so it is nearly always free.
//
// Where the system offers a process-wide memory barrier (membarrier), the
// owner enters with plain stores and loads and no atomic step: the rare
// visitor raises its flag, makes every running thread of the process pass a
// full barrier, and then waits for the owner's flag to drop. An owner that
// finds a visitor drops its flag and waits. Without that barrier both sides
// exchange one lock word (one atomic step to enter, none while the process
// has a single thread; a plain store to leave).
class CacheLock {
public:
    // Decided once, before the first cache exists.
    static void ChooseMode();

    [[gnu::always_inline]] void Enter() {
        if (s_barrierMode.load(std::memory_order_relaxed)) {
            m_held.store(1, std::memory_order_relaxed);
            // The order of the store above and the load below is kept by the
            // visitor's process barrier; only the compiler must not swap them.
            std::atomic_signal_fence(std::memory_order_seq_cst);
            if (m_visitor.load(std::memory_order_acquire) != 0) [[unlikely]]
                EnterAfterVisitor();
            return;
        }
#ifdef KYV_HAVE_SINGLE_THREADED
        // No other thread exists to hold the lock or to see this store;
        // creating one publishes it.
        if (__libc_single_threaded != 0) {
            m_held.store(1, std::memory_order_relaxed);
            return;
        }
#endif
        if (m_held.exchange(1, std::memory_order_acquire) != 0) [[unlikely]]
            WaitAndExchange();
    }
    [[gnu::always_inline]] void Leave() { m_held.store(0, std::memory_order_release); }

    // Visiting a list of caches (linked by next): all flags, one barrier,
    // then each owner waited for. held, when given, is the caller's own
    // cache, whose lock it already has.
    template <class Cache> static void Visit(Cache* first, const Cache* held) {
        if (s_barrierMode.load(std::memory_order_relaxed)) {
            bool any = false;
            for (Cache* c = first; c; c = c->next)
                if (c != held) c->lock.m_visitor.store(1, std::memory_order_relaxed), any = true;
            if (!any) return;
            ProcessBarrier();
            for (Cache* c = first; c; c = c->next)
                if (c != held) c->lock.WaitWhileHeld();
        } else {
            for (Cache* c = first; c; c = c->next)
                if (c != held && c->lock.m_held.exchange(1, std::memory_order_acquire) != 0) c->lock.WaitAndExchange();
        }
    }
    template <class Cache> static void EndVisit(Cache* first, const Cache* held) {
        const bool barrier = s_barrierMode.load(std::memory_order_relaxed);
        for (Cache* c = first; c; c = c->next)
            if (c != held) (barrier ? c->lock.m_visitor : c->lock.m_held).store(0, std::memory_order_release);
    }

private:
    static void Pause(int round) {
        if (round < 64) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        } else {
            sched_yield();
        }
    }
    [[gnu::noinline]] void WaitWhileHeld() {
        for (int round = 0; m_held.load(std::memory_order_acquire) != 0; ++round) Pause(round);
    }
    [[gnu::noinline]] void WaitAndExchange() {
        for (int round = 0;; ++round) {
            while (m_held.load(std::memory_order_relaxed) != 0) Pause(round++);
            if (m_held.exchange(1, std::memory_order_acquire) == 0) return;
        }
    }
    [[gnu::noinline]] void EnterAfterVisitor() {
        for (int round = 0;; ++round) {
            m_held.store(0, std::memory_order_release);
            while (m_visitor.load(std::memory_order_acquire) != 0) Pause(round++);
            m_held.store(1, std::memory_order_relaxed);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            if (m_visitor.load(std::memory_order_acquire) == 0) return;
        }
    }
    static void ProcessBarrier();

    static std::atomic<bool> s_barrierMode;
    std::atomic<uint32_t> m_held{0};
    std::atomic<uint32_t> m_visitor{0};
};

std::atomic<bool> CacheLock::s_barrierMode{false};

void CacheLock::ChooseMode() {
#if defined(__linux__) && defined(SYS_membarrier)
    const long supported = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
    const bool barrier = supported > 0 && (supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
                         syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    s_barrierMode.store(barrier, std::memory_order_relaxed);
#endif
}

void CacheLock::ProcessBarrier() {
#if defined(__linux__) && defined(SYS_membarrier)
    // Registered in ChooseMode, so it cannot be refused.
    [[maybe_unused]] const long result = syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
    assert(result == 0);
#endif
}

// One thread's cache of one MemoryHeap: the blocks it freed, by class, and
// its share of the counters. Owned by the thread; the heap releases the
// caches still listed when it is destroyed.
struct alignas(64) ThreadCache {
    CacheLock lock;
    // Bytes this cache may hand out again without asking the heap: what it
    // freed less what it reused, plus what the heap granted it.
    uint64_t credit = 0;
    // The share of the counters (wrapping as the counters do).
    uint32_t bytesInUse = 0;
    int32_t overhead = 0;
    int32_t allocations = 0;
    int32_t frees = 0;
    Block* lists[kHeapClassCount] = {};
    uint32_t counts[kHeapClassCount] = {};
    ThreadCache* next = nullptr;                 // the heap's list
    void* heap = nullptr;                        // the BasicHeap<Lock> it belongs to
    std::atomic<ThreadCache*>* slot = nullptr;   // its entry in the thread's table
};

} // namespace heapdetail

namespace {

using heapdetail::Block;
using heapdetail::Page;

// Under AddressSanitizer everything of a page that the caller does not own
// (page and block headers, free blocks, slack) is poisoned, so stray accesses
// into neighbouring blocks are reported. The heap unpoisons what it touches.
// Neighbouring blocks share shadow bytes, and thread caches change blocks
// without the heap's lock, so the changes are made one at a time.
#ifdef KYV_HEAP_ASAN
pthread_mutex_t g_shadowLock = PTHREAD_MUTEX_INITIALIZER;
inline void Poison(const void* p, size_t n) {
    pthread_mutex_lock(&g_shadowLock);
    ASAN_POISON_MEMORY_REGION(p, n);
    pthread_mutex_unlock(&g_shadowLock);
}
inline void Unpoison(const void* p, size_t n) {
    pthread_mutex_lock(&g_shadowLock);
    ASAN_UNPOISON_MEMORY_REGION(p, n);
    pthread_mutex_unlock(&g_shadowLock);
}
#else
inline void Poison(const void*, size_t) {}
inline void Unpoison(const void*, size_t) {}
#endif

// The page list's links stay unpoisoned, the rest of a page header does not:
// LeakSanitizer skips pointers held in poisoned memory, so a page that no live
// block points into (all its blocks free, or its one large block freed into
// the page list) would be reported as leaked while the heap still owns it.
constexpr size_t kPageLinkSize = offsetof(Page, dataSize);
inline void PoisonPageHeader(const Page* page, size_t dataSize) {
    Poison(reinterpret_cast<const unsigned char*>(page) + kPageLinkSize,
           kHeapPageHeaderSize - kPageLinkSize + dataSize);
}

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

// ---- thread caches ----

using heapdetail::ThreadCache;

// Heaps with caches at once; a heap made beyond them takes its lock on every
// operation.
constexpr int kMaxCachedHeaps = 64;
// Blocks a cache keeps per class (32 KB of a class, at least 32 and at most
// 256); a block freed beyond them goes back to the heap.
constexpr auto kCacheCaps = [] {
    std::array<uint32_t, kHeapClassCount> caps{};
    for (int c = 0; c < kHeapClassCount; ++c) caps[c] = std::clamp(32768u / kHeapClassSizes[c], 32u, 256u);
    return caps;
}();
// Credit granted beyond a request, so that class rounding does not send the
// next reuse to the heap's lock again.
constexpr uint64_t kCreditStep = 4096;

// The calling thread's cache of each heap slot, and whether the thread has
// ended (its caches are gone and no new one is made).
constinit thread_local std::atomic<ThreadCache*> t_caches[kMaxCachedHeaps];
constinit thread_local bool t_cachesClosed = false;
constinit thread_local bool t_exitHookSet = false;

// Guards the slots, the link between a cache and its heap while a thread
// ends or a heap is destroyed, and cache creation. Taken before a heap's lock.
pthread_mutex_t g_cacheRegistry = PTHREAD_MUTEX_INITIALIZER;
uint64_t g_usedCacheSlots = 0;

pthread_once_t g_exitKeyOnce = PTHREAD_ONCE_INIT;
pthread_key_t g_exitKey;
bool g_exitKeyMade = false;

void ReleaseThreadCaches(void*);

void MakeExitKey() {
    g_exitKeyMade = pthread_key_create(&g_exitKey, &ReleaseThreadCaches) == 0;
}

// Asks for ReleaseThreadCaches when the calling thread ends; false when that
// cannot be arranged (the thread then keeps no caches).
bool SetThreadExitHook() {
    if (t_exitHookSet) return true;
    pthread_once(&g_exitKeyOnce, &MakeExitKey);
    if (!g_exitKeyMade || pthread_setspecific(g_exitKey, &t_caches) != 0) return false;
    t_exitHookSet = true;
    return true;
}

// Removal from the statistics lists (defined with the lists below).
void UnlistHeap(BasicHeap<heapdetail::Lock>* heap);
void UnlistHeap(BasicHeap<heapdetail::NoLock>* heap);

} // namespace

template <class LockPolicy>
BasicHeap<LockPolicy>::BasicHeap(const char* name, uint32_t budget) : m_name(name), m_budget(budget) {
    for (int c = 0; c < kHeapClassCount; ++c) AddClassPage(c);
    if constexpr (kCached) {
        pthread_mutex_lock(&g_cacheRegistry);
        static const bool s_modeChosen = (heapdetail::CacheLock::ChooseMode(), true);
        (void)s_modeChosen;
        if (g_usedCacheSlots != ~uint64_t(0)) {
            m_cacheSlot = std::countr_one(g_usedCacheSlots);
            g_usedCacheSlots |= uint64_t(1) << m_cacheSlot;
        }
        pthread_mutex_unlock(&g_cacheRegistry);
    }
}

template <class LockPolicy> BasicHeap<LockPolicy>::~BasicHeap() {
    // A heap that goes away leaves the statistics lists.
    UnlistHeap(this);
    if constexpr (kCached) {
        // The caches of threads still running go with the heap: their blocks
        // are in its pages. Each thread finds its entry empty afterwards.
        pthread_mutex_lock(&g_cacheRegistry);
        {
            Guard guard(m_lock);
            for (ThreadCache* cache = m_caches; cache;) {
                ThreadCache* next = cache->next;
                cache->slot->store(nullptr, std::memory_order_relaxed);
                cache->~ThreadCache();
                std::free(cache);
                cache = next;
            }
            m_caches = nullptr;
        }
        if (m_cacheSlot >= 0) g_usedCacheSlots &= ~(uint64_t(1) << m_cacheSlot);
        pthread_mutex_unlock(&g_cacheRegistry);
    }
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
    if (m_pages) m_pages->prev = page;
    m_pages = page;
}

template <class LockPolicy> void BasicHeap<LockPolicy>::UnlinkPage(Page* page) {
    if (page->prev) {
        page->prev->next = page->next;
    } else {
        m_pages = page->next;
    }
    if (page->next) page->next->prev = page->prev;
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
    PoisonPageHeader(page, kHeapPageDataSize);
    return true;
}

template <class LockPolicy> inline void BasicHeap<LockPolicy>::NoteAllocTime() {
    // Written only when it changes: the line stays shared between threads.
    const float now = GetFrameTimeStamp();
    if (m_lastAllocTime.load(std::memory_order_relaxed) != now) m_lastAllocTime.store(now, std::memory_order_relaxed);
}

template <class LockPolicy> inline void BasicHeap<LockPolicy>::NoteFreeTime() {
    const float now = GetFrameTimeStamp();
    if (m_lastFreeTime.load(std::memory_order_relaxed) != now) m_lastFreeTime.store(now, std::memory_order_relaxed);
}

template <class LockPolicy> void BasicHeap<LockPolicy>::ReclaimCredit(ThreadCache* held) {
    heapdetail::CacheLock::Visit(m_caches, held);
    for (ThreadCache* cache = m_caches; cache; cache = cache->next) {
        m_granted -= cache->credit;
        cache->credit = 0;
    }
    heapdetail::CacheLock::EndVisit(m_caches, held);
}

template <class LockPolicy> bool BasicHeap<LockPolicy>::Reserve(uint64_t bytes, ThreadCache* held) {
    if (bytes > m_budget) return false;
    if (m_granted + bytes > m_budget) ReclaimCredit(held);
    if (m_granted + bytes > m_budget) return false;
    m_granted += bytes;
    return true;
}

template <class LockPolicy> HeapCounters BasicHeap<LockPolicy>::SumShares() {
    HeapCounters sum = m_counters;
    if constexpr (kCached) {
        // Every cache held at once: the sum is that of one moment.
        heapdetail::CacheLock::Visit<ThreadCache>(m_caches, nullptr);
        for (ThreadCache* cache = m_caches; cache; cache = cache->next) {
            sum.bytesInUse += cache->bytesInUse;
            sum.overhead = WrapAdd(sum.overhead, cache->overhead);
            sum.allocations = WrapAdd(sum.allocations, cache->allocations);
            sum.frees = WrapAdd(sum.frees, cache->frees);
        }
        heapdetail::CacheLock::EndVisit<ThreadCache>(m_caches, nullptr);
    }
    sum.lastAllocTime = m_lastAllocTime.load(std::memory_order_relaxed);
    sum.lastFreeTime = m_lastFreeTime.load(std::memory_order_relaxed);
    return sum;
}

template <class LockPolicy> inline ThreadCache* BasicHeap<LockPolicy>::ThreadCacheOf() {
    if constexpr (!kCached) {
        return nullptr;
    } else {
        if (m_cacheSlot < 0) return nullptr;
        if (ThreadCache* cache = t_caches[m_cacheSlot].load(std::memory_order_relaxed)) [[likely]]
            return cache;
        return AttachThreadCache();
    }
}

template <class LockPolicy> ThreadCache* BasicHeap<LockPolicy>::AttachThreadCache() {
    if (t_cachesClosed || !SetThreadExitHook()) return nullptr;
    // From the system allocator: the cache must not come from a heap.
    void* memory = nullptr;
    if (posix_memalign(&memory, alignof(ThreadCache), sizeof(ThreadCache)) != 0) return nullptr;
    auto* cache = new (memory) ThreadCache;
    cache->heap = this;
    cache->slot = &t_caches[m_cacheSlot];
    pthread_mutex_lock(&g_cacheRegistry);
    {
        Guard guard(m_lock);
        cache->next = m_caches;
        m_caches = cache;
    }
    cache->slot->store(cache, std::memory_order_relaxed);
    pthread_mutex_unlock(&g_cacheRegistry);
    return cache;
}

template <class LockPolicy>
void* BasicHeap<LockPolicy>::Alloc(size_t size, const char* file, int line, void* owner) {
    (void)file;
    (void)line;
    if (size == 0) size = 1;
    if constexpr (kCached) {
        if (size <= kHeapMaxClassSize) {
            if (ThreadCache* cache = ThreadCacheOf()) return CacheAlloc(*cache, size, owner);
        }
    }
    return CentralAlloc(size, owner);
}

template <class LockPolicy>
inline void* BasicHeap<LockPolicy>::CacheAlloc(ThreadCache& cache, size_t size, void* owner) {
    const int c = ClassIndex(size);
    cache.lock.Enter();
    Block* block = cache.lists[c];
    if (!block) {
        cache.lock.Leave();
        return CentralAlloc(size, owner);
    }
    if (cache.credit < size) {
        // More credit from the heap, whose lock comes before the cache's.
        cache.lock.Leave();
        Guard guard(m_lock);
        cache.lock.Enter();
        if (cache.credit < size) {
            if (m_granted + (size - cache.credit) > m_budget) ReclaimCredit(&cache);
            const uint64_t need = size - cache.credit;
            if (m_granted + need > m_budget) {
                cache.lock.Leave();
                return nullptr;
            }
            const uint64_t grant = need + std::min<uint64_t>(kCreditStep, m_budget - m_granted - need);
            m_granted += grant;
            cache.credit += grant;
        }
        // Only this thread changes its lists.
        block = cache.lists[c];
    }
    Unpoison(block, kHeapBlockHeaderSize);
    cache.lists[c] = block->next;
    --cache.counts[c];
    cache.credit -= size;
    cache.bytesInUse += uint32_t(size);
    cache.overhead = WrapAdd(cache.overhead, int64_t(kHeapClassSizes[c]) - int64_t(size));
    cache.allocations = WrapAdd(cache.allocations, 1);
    block->size = uint32_t(size);
    block->owner = owner;
    Poison(block, kHeapBlockHeaderSize);
    cache.lock.Leave();
    void* ptr = block + 1;
    Unpoison(ptr, size);
    NoteAllocTime();
    return ptr;
}

template <class LockPolicy> void* BasicHeap<LockPolicy>::CentralAlloc(size_t size, void* owner) {
    Guard guard(m_lock);
    if (!Reserve(size)) return nullptr;

    Block* block;
    if (size > kHeapMaxClassSize) {
        // A page of its own holding one block; its data size must fit 32 bits.
        Page* page = nullptr;
        if (size <= UINT32_MAX - kHeapPageHeaderSize - kHeapBlockHeaderSize) {
            uint32_t dataSize = uint32_t(size) + kHeapBlockHeaderSize;
            page = ObtainPage(dataSize, dataSize);
        }
        if (!page) {
            m_granted -= size;
            return nullptr;
        }
        block = FirstBlock(page);
        block->classIndex = -1;
        PoisonPageHeader(page, 0);
    } else {
        int c = ClassIndex(size);
        if (!m_freeLists[c] && !AddClassPage(c)) {
            m_granted -= size;
            return nullptr;
        }
        block = m_freeLists[c];
        Unpoison(block, kHeapBlockHeaderSize);
        Block* next = block->next;
        m_freeLists[c] = next;
        // Refill at once, so the next allocation of the class never waits
        // for the system allocator.
        if (!next && !AddClassPage(c)) {
            m_freeLists[c] = block;
            Poison(block, kHeapBlockHeaderSize);
            m_granted -= size;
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
    NoteAllocTime();
    return ptr;
}

template <class LockPolicy> void BasicHeap<LockPolicy>::Free(void* ptr) {
    if (!ptr) return;
    if constexpr (kCached) {
        if (ThreadCache* cache = ThreadCacheOf(); cache && CacheFree(*cache, ptr)) return;
    }
    CentralFree(ptr);
}

// False (nothing changed) for a block the cache does not take: a large or
// dead one, or one beyond the class's cap.
template <class LockPolicy> inline bool BasicHeap<LockPolicy>::CacheFree(ThreadCache& cache, void* ptr) {
    Block* block = HeaderOf(ptr);
    cache.lock.Enter();
    Unpoison(block, kHeapBlockHeaderSize);
    const int c = block->classIndex;
    if (!IsValidHeader(block) || c < 0 || cache.counts[c] >= kCacheCaps[c]) {
        Poison(block, kHeapBlockHeaderSize);
        cache.lock.Leave();
        return false;
    }
    const uint32_t size = block->size;
    cache.credit += size;
    cache.bytesInUse -= size;
    cache.overhead = WrapAdd(cache.overhead, int64_t(size) - int64_t(kHeapClassSizes[c]));
    cache.frees = WrapAdd(cache.frees, 1);
    block->size = 0;
    block->next = cache.lists[c];
    cache.lists[c] = block;
    ++cache.counts[c];
    Poison(block, kHeapBlockHeaderSize + kHeapClassSizes[c]);
    cache.lock.Leave();
    NoteFreeTime();
    return true;
}

template <class LockPolicy> void BasicHeap<LockPolicy>::CentralFree(void* ptr) {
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
            m_granted -= size;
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
            m_granted -= size;
            m_counters.bytesInUse -= size;
            m_counters.frees = WrapAdd(m_counters.frees, 1);
            m_counters.overhead = WrapAdd(m_counters.overhead, int64_t(size) - int64_t(kHeapClassSizes[c]));
            block->size = 0;
            block->next = m_freeLists[c];
            m_freeLists[c] = block;
            Poison(block, kHeapBlockHeaderSize + kHeapClassSizes[c]);
            NoteFreeTime();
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
    // A move below allocates and frees under the heap's lock. The thread's
    // cache is made first: making it takes the cache registry, which comes
    // before every heap's lock (a thread ending takes both in that order).
    if constexpr (kCached) (void)ThreadCacheOf();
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
                Touch t(&page->dataSize, kHeapPageHeaderSize - kPageLinkSize);
                capacity = page->stride - kHeapBlockHeaderSize;
            } else {
                capacity = kHeapClassSizes[c];
            }
            if (size <= capacity) {
                if (size > oldSize && !Reserve(size - oldSize)) {
                    Poison(block, kHeapBlockHeaderSize);
                    return nullptr;
                }
                if (size < oldSize) m_granted -= oldSize - size;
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
    return SumShares();
}

template <class LockPolicy> HeapCounters BasicHeap<LockPolicy>::GetSnapshot() {
    Guard guard(m_lock);
    return m_snapshot;
}

template <class LockPolicy> HeapCounters BasicHeap<LockPolicy>::GetChanges() {
    Guard guard(m_lock);
    HeapCounters changes = SumShares();
    changes.bytesInUse -= m_snapshot.bytesInUse;
    changes.overhead = WrapSub(changes.overhead, m_snapshot.overhead);
    changes.capacity = WrapSub(changes.capacity, m_snapshot.capacity);
    changes.allocations = WrapSub(changes.allocations, m_snapshot.allocations);
    changes.frees = WrapSub(changes.frees, m_snapshot.frees);
    return changes;
}

template <class LockPolicy> void BasicHeap<LockPolicy>::UpdateStatistics(int32_t averageFrames) {
    Guard guard(m_lock);
    const HeapCounters now = SumShares();
    m_snapshot = now;
    uint32_t k = m_framesSinceAverage++;
    if (int64_t(k) >= averageFrames) {
        // A non-positive frame count averages over one frame.
        int32_t divisor = (k == 0 || averageFrames <= 0) ? 1 : averageFrames;
        int32_t delta = WrapSub(now.allocations, m_allocsAtLastAverage);
        m_counters.avgAllocsPerFrame = float(delta) / float(divisor);
        m_allocsAtLastAverage = now.allocations;
        m_framesSinceAverage = 0;
    }
}

template class BasicHeap<heapdetail::Lock>;
template class BasicHeap<heapdetail::NoLock>;

// ---------------------------------------------------------------------------
// Thread caches at a thread's end

namespace heapdetail {

struct CacheAccess {
    // Gives a cache's blocks, share and credit back to its heap and takes it
    // off the heap's list. The registry lock is held.
    static void Release(ThreadCache& cache) {
        auto& heap = *static_cast<BasicHeap<Lock>*>(cache.heap);
        BasicHeap<Lock>::Guard guard(heap.m_lock);
        cache.lock.Enter();
        for (int c = 0; c < kHeapClassCount; ++c) {
            Block* first = cache.lists[c];
            if (!first) continue;
            Block* last = first;
            for (;;) {
                Touch t(last, kHeapBlockHeaderSize);
                if (!last->next) {
                    last->next = heap.m_freeLists[c];
                    break;
                }
                last = last->next;
            }
            heap.m_freeLists[c] = first;
        }
        HeapCounters& counters = heap.m_counters;
        counters.bytesInUse += cache.bytesInUse;
        counters.overhead = WrapAdd(counters.overhead, cache.overhead);
        counters.allocations = WrapAdd(counters.allocations, cache.allocations);
        counters.frees = WrapAdd(counters.frees, cache.frees);
        heap.m_granted -= cache.credit;
        cache.lock.Leave();
        for (ThreadCache** link = &heap.m_caches; *link; link = &(*link)->next) {
            if (*link == &cache) {
                *link = cache.next;
                break;
            }
        }
    }
};

} // namespace heapdetail

namespace {

// The exit hook of a thread that made caches.
void ReleaseThreadCaches(void*) {
    t_cachesClosed = true;
    pthread_mutex_lock(&g_cacheRegistry);
    for (std::atomic<ThreadCache*>& slot : t_caches) {
        ThreadCache* cache = slot.load(std::memory_order_relaxed);
        if (!cache) continue;
        heapdetail::CacheAccess::Release(*cache);
        slot.store(nullptr, std::memory_order_relaxed);
        cache->~ThreadCache();
        std::free(cache);
    }
    pthread_mutex_unlock(&g_cacheRegistry);
}

} // namespace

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
