/*
 * Checks the heaps mainly through their counters: a test notes the figures, allocates, resizes or
 * frees, and compares the change with exact numbers worked out from the size classes and headers.
 * The typed fixture puts the locked and the unlocked heap through the same cases. Further tests
 * drive the locked heap from several threads, some through a helper thread that runs one function
 * at a time, so that the order of steps is fixed. The later tests cover the program-wide heap
 * lists and the global new and delete operators. They share state across the whole process, so
 * tests that list heaps take them off again, and the one that destroys the global heap does so in
 * a child process.
 */
#include "core/MemoryHeap.h"

#include "core/Rand.h"
#include "core/Timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#include <unistd.h>
#endif

namespace {

using kyv::HeapCounters;
using kyv::HeapStatistics;
using kyv::MemoryHeap;
using kyv::UnlockedHeap;

// 1.5 GiB, far above what these tests keep live, so a refused allocation points to the heap and
// not to the budget. The value also stays below the signed 32-bit limit.
constexpr uint32_t kBigBudget = 0x60000000u;

// Blocks per 16 KB page for each class, with the 16-byte block header.
constexpr uint32_t kBlocksPerPage[kyv::kHeapClassCount] = {819, 682, 512, 341, 204, 113, 60, 31, 15};

// The counters of a fresh heap: one page per class.
HeapCounters FreshCounters() {
    // Capacity counts payload bytes only; headers and the unused tail of a page are overhead, so
    // the two add up to the bytes of the whole page. For the 1024 class, capacity is 15 * 1024 =
    // 15360 and the rest of the page is overhead.
    HeapCounters c;
    for (int i = 0; i < kyv::kHeapClassCount; ++i) {
        int32_t capacity = int32_t(kBlocksPerPage[i] * kyv::kHeapClassSizes[i]);
        c.capacity += capacity;
        c.overhead += int32_t(kyv::kHeapPageDataSize + kyv::kHeapPageHeaderSize) - capacity;
    }
    return c;
}

// Builds either variant with the same arguments.
template <class Heap> struct Make;
// The two constructors take name and budget in opposite orders. These specialisations hide that,
// so a typed test can build either heap with one call.
template <> struct Make<MemoryHeap> {
    static MemoryHeap* New(uint32_t budget, const char* name = "Test") {
        return new MemoryHeap(budget, name);
    }
};
template <> struct Make<UnlockedHeap> {
    static UnlockedHeap* New(uint32_t budget, const char* name = "Test") {
        return new UnlockedHeap(name, budget);
    }
};

// A new heap is built for each test, so absolute counter values can be checked without regard to
// what other tests did. The fixture owns the heap and destroys it with the test.
template <class Heap> class HeapTest : public ::testing::Test {
protected:
    void SetUp() override { heap.reset(Make<Heap>::New(kBigBudget)); }
    HeapCounters Counters() { return heap->GetCounters(); }
    std::unique_ptr<Heap> heap;
};

using HeapTypes = ::testing::Types<MemoryHeap, UnlockedHeap>;
// Every TYPED_TEST below runs once per listed heap type. The fixture is a dependent base class
// there, which is why its members have to be reached through this->.
TYPED_TEST_SUITE(HeapTest, HeapTypes);

TYPED_TEST(HeapTest, FreshHeapHasOnePagePerClass) {
    HeapCounters c = this->Counters();
    HeapCounters expected = FreshCounters();
    EXPECT_EQ(c.bytesInUse, 0u);
    EXPECT_EQ(c.capacity, expected.capacity);
    EXPECT_EQ(c.overhead, expected.overhead);
    EXPECT_EQ(c.allocations, 0);
    EXPECT_EQ(c.frees, 0);
    EXPECT_EQ(this->heap->GetBudget(), kBigBudget);
    EXPECT_STREQ(this->heap->GetName(), "Test");
}

// Requested size -> class size (0 for a large block), with the counter
// changes of one allocation and its free.
TYPED_TEST(HeapTest, SizesMapToClassesAndCountersReturnAfterFree) {
    // One request size and what it must cost. The sizes sit on both sides of class limits (4 and
    // 5, 8 and 9, 1024 and 1025), where a wrong comparison would pick the neighbouring class. A
    // request of 0 bytes still yields a real block and is counted as 1 byte.
    struct Case {
        size_t size;
        uint32_t counted; // bytes in use
        uint32_t classSize;
    };
    const Case cases[] = {{0, 1, 4},       {1, 1, 4},        {4, 4, 4},          {5, 5, 8},
                          {8, 8, 8},       {9, 9, 16},       {33, 33, 64},       {100, 100, 128},
                          {255, 255, 256}, {513, 513, 1024}, {1024, 1024, 1024}, {1025, 1025, 0},
                          {5000, 5000, 0}, {70000, 70000, 0}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.size);
        // The baseline is read anew for each size, so the checks are on differences and do not
        // depend on earlier cases.
        HeapCounters before = this->Counters();
        auto* p = static_cast<unsigned char*>(this->heap->Alloc(tc.size));
        ASSERT_NE(p, nullptr);
        std::memset(p, 0xAB, tc.counted); // the whole request is usable
        HeapCounters after = this->Counters();
        EXPECT_EQ(after.bytesInUse - before.bytesInUse, tc.counted);
        EXPECT_EQ(after.allocations - before.allocations, 1);
        if (tc.classSize) {
            EXPECT_EQ(after.capacity, before.capacity);
            // The part of a class block that was not asked for counts as overhead while the block
            // is live: 33 bytes land in class 64 and add 31, 100 bytes land in class 128 and add
            // 28.
            EXPECT_EQ(after.overhead - before.overhead, int32_t(tc.classSize - tc.counted));
            // Small classes only promise alignment to their own size: a 4-byte block with its
            // 16-byte header has a stride of 20, which keeps 4-byte alignment but not 16. From
            // class 16 upwards the promise is 16.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % std::min<uint32_t>(16, tc.classSize), 0u);
        } else {
            // A page of its own: page and block headers are the overhead.
            EXPECT_EQ(after.capacity - before.capacity, int32_t(tc.counted));
            EXPECT_EQ(after.overhead - before.overhead, 48);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        }
        // For a class block only the slack leaves the overhead. For a large block the whole page
        // goes back, so capacity must fall to its old value as well.
        this->heap->Free(p);
        HeapCounters freed = this->Counters();
        EXPECT_EQ(freed.bytesInUse, before.bytesInUse);
        EXPECT_EQ(freed.overhead, before.overhead);
        EXPECT_EQ(freed.capacity, before.capacity);
        EXPECT_EQ(freed.frees - before.frees, 1);
    }
}

// A class's second page is obtained exactly when its first page's last block
// is taken, for every class.
TYPED_TEST(HeapTest, PageIsRefilledWhenTheLastBlockIsTaken) {
    for (int c = 0; c < kyv::kHeapClassCount; ++c) {
        SCOPED_TRACE(c);
        uint32_t classSize = kyv::kHeapClassSizes[c];
        // Read again for every class because the extra page of each earlier class stays with the
        // heap and remains in the capacity.
        HeapCounters start = this->Counters();
        std::vector<void*> blocks;
        // Stops one block short of a full page. For the 1024 class, 14 blocks leave the capacity
        // unchanged and the 15th raises it by 15 * 1024 = 15360, although that 15th block still
        // comes from the first page.
        for (uint32_t i = 0; i + 1 < kBlocksPerPage[c]; ++i) {
            blocks.push_back(this->heap->Alloc(classSize));
            ASSERT_NE(blocks.back(), nullptr);
        }
        EXPECT_EQ(this->Counters().capacity, start.capacity);
        blocks.push_back(this->heap->Alloc(classSize));
        ASSERT_NE(blocks.back(), nullptr);
        EXPECT_EQ(this->Counters().capacity - start.capacity, int32_t(kBlocksPerPage[c] * classSize));
        // Blocks of one page are laid out at the stride, in address order.
        auto stride = intptr_t(classSize + kyv::kHeapBlockHeaderSize);
        // The step between neighbours is payload plus header, for example 1024 + 16 = 1040 bytes.
        // This holds on a page whose blocks have not been freed and reordered yet, so it has to be
        // checked on the first two blocks taken.
        EXPECT_EQ(static_cast<char*>(blocks[1]) - static_cast<char*>(blocks[0]), stride);
        for (void* p : blocks) this->heap->Free(p);
        // Pages of the classes are kept while the heap lives.
        EXPECT_EQ(this->Counters().capacity - start.capacity, int32_t(kBlocksPerPage[c] * classSize));
        EXPECT_EQ(this->Counters().bytesInUse, start.bytesInUse);
    }
}

// All the sizes used here (17, 24, 30 and 32) belong to class 32, so they compete for the same
// free list. Freeing a and then b puts b on top, hence b comes back first and a second.
TYPED_TEST(HeapTest, FreedBlockIsReusedLastInFirstOut) {
    void* a = this->heap->Alloc(24);
    void* b = this->heap->Alloc(30);
    this->heap->Free(a);
    EXPECT_EQ(this->heap->Alloc(32), a);
    this->heap->Free(a);
    this->heap->Free(b);
    EXPECT_EQ(this->heap->Alloc(17), b);
    EXPECT_EQ(this->heap->Alloc(17), a);
}

TYPED_TEST(HeapTest, BudgetRefusesAndRecovers) {
    // The budget limits the requested bytes, not the memory held in pages: this heap may hand out
    // only 100 bytes although it starts with a full page for every class.
    std::unique_ptr<TypeParam> small(Make<TypeParam>::New(100));
    void* first = small->Alloc(60);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(small->Alloc(60), nullptr);
    // A refused request must leave no trace in the counters, or the budget would shrink with each
    // failure.
    EXPECT_EQ(small->GetCounters().allocations, 1);
    EXPECT_NE(small->Alloc(40), nullptr); // exactly up to the budget
    EXPECT_EQ(small->Alloc(1), nullptr);
    small->Free(first);
    // Freeing the first block leaves 40 bytes in use, so another 60 fits again and reaches the
    // limit of 100 exactly.
    EXPECT_NE(small->Alloc(60), nullptr);

    std::unique_ptr<TypeParam> large(Make<TypeParam>::New(5000));
    // The same rule on the path for blocks with a page of their own: 3000 fits into 5000, a second
    // 3000 would make 6000.
    EXPECT_NE(large->Alloc(3000), nullptr);
    EXPECT_EQ(large->Alloc(3000), nullptr);
    // Requests that cannot fit in any budget or in a 32-bit size are refused.
    EXPECT_EQ(this->heap->Alloc(SIZE_MAX), nullptr);
    // The low 32 bits of this size are all zero. If it were cut to 32 bits before the check, it
    // would look like a request for 0 bytes and succeed.
    EXPECT_EQ(this->heap->Alloc(size_t(1) << 33), nullptr);
}

TYPED_TEST(HeapTest, ReallocPaths) {
    // A block keeps its address while the new size fits the class it already has, as with 5 to 8
    // in class 8. A block with its own page stays there when it shrinks, even to a size a class
    // could serve (2000 to 16), but growing by one byte moves it.
    struct Case {
        size_t from;
        size_t to;
        bool inPlace;
    };
    const Case cases[] = {
        {8, 7, true},     {8, 8, true},        {8, 9, false},      {5, 8, true},       {1, 4, true},
        {4, 5, false},    {1024, 1025, false}, {2000, 1500, true}, {2000, 2000, true}, {2000, 2001, false},
        {2000, 16, true}, {1500, 20, true},    {100, 3000, false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(std::to_string(tc.from) + " -> " + std::to_string(tc.to));
        auto* p = static_cast<unsigned char*>(this->heap->Alloc(tc.from));
        ASSERT_NE(p, nullptr);
        // Since 7 is odd, this pattern takes 256 different values before it repeats, so a copy
        // that is shifted by a few bytes shows up, which a constant fill would hide.
        for (size_t i = 0; i < tc.from; ++i) p[i] = static_cast<unsigned char>(i * 7 + 1);
        HeapCounters before = this->Counters();
        auto* q = static_cast<unsigned char*>(this->heap->Realloc(p, tc.to));
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q == p, tc.inPlace);
        for (size_t i = 0; i < std::min(tc.from, tc.to); ++i)
            ASSERT_EQ(q[i], static_cast<unsigned char>(i * 7 + 1));
        std::memset(q, 0, tc.to);
        HeapCounters after = this->Counters();
        // The counters are unsigned and a shrinking block lowers them, so both sides are widened
        // to signed 64 bits before subtracting.
        EXPECT_EQ(int64_t(after.bytesInUse) - int64_t(before.bytesInUse), int64_t(tc.to) - int64_t(tc.from));
        if (tc.inPlace) {
            EXPECT_EQ(after.allocations, before.allocations);
            // In place, bytes only change sides between use and overhead: 2000 to 16 takes 1984
            // bytes out of use and adds the same 1984 to the overhead.
            EXPECT_EQ(after.overhead - before.overhead, int32_t(tc.from) - int32_t(tc.to));
        } else {
            // A move is an allocation followed by a free, and it is counted as both.
            EXPECT_EQ(after.allocations - before.allocations, 1);
            EXPECT_EQ(after.frees - before.frees, 1);
        }
        HeapCounters prior = this->Counters();
        this->heap->Free(q);
        HeapCounters freed = this->Counters();
        EXPECT_EQ(prior.bytesInUse - freed.bytesInUse, uint32_t(tc.to));
        // Before the resize a large block accounted for 48 bytes of headers and no slack. After
        // 2000 to 16 the free has to remove those 48 and also the 1984 bytes of slack, which ends
        // at 48 below the first reading.
        if (tc.from > kyv::kHeapMaxClassSize) {
            // The own page is released and its share of the counters with it.
            EXPECT_EQ(freed.overhead, before.overhead - 48);
        }
    }
}

// Realloc covers both ends of a block's life: with a null pointer it allocates, with size 0 it
// frees and returns null. The latter differs from Alloc(0), which returns a live block.
TYPED_TEST(HeapTest, ReallocOfNullAndToZero) {
    HeapCounters start = this->Counters();
    void* p = this->heap->Realloc(nullptr, 12);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(this->Counters().bytesInUse - start.bytesInUse, 12u);
    EXPECT_EQ(this->heap->Realloc(p, 0), nullptr);
    HeapCounters end = this->Counters();
    EXPECT_EQ(end.bytesInUse, start.bytesInUse);
    EXPECT_EQ(end.frees - start.frees, 1);
}

// When Realloc returns null, the caller still owns the old block with its contents and its share
// of the budget. Code that overwrites its only pointer with the result would lose the block.
TYPED_TEST(HeapTest, FailedReallocKeepsTheOldBlock) {
    std::unique_ptr<TypeParam> small(Make<TypeParam>::New(1000));
    auto* p = static_cast<unsigned char*>(small->Alloc(600));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x5A, 600);
    // Moving would need 600 + 1500 bytes at once.
    EXPECT_EQ(small->Realloc(p, 1500), nullptr);
    // Growing in place beyond the budget is refused as well.
    void* q = small->Alloc(390);
    // Now 600 + 390 = 990 of 1000 bytes are in use. Growing the second block to 500 would need no
    // new memory, yet it brings the total to 1100, so the budget check must also cover resizing in
    // place.
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(small->Realloc(q, 500), nullptr); // 390 -> 500 stays in class 512
    for (int i = 0; i < 600; ++i) ASSERT_EQ(p[i], 0x5A);
    EXPECT_EQ(small->GetCounters().bytesInUse, 990u);
    small->Free(p);
    small->Free(q);
    EXPECT_EQ(small->GetCounters().bytesInUse, 0u);
}

TYPED_TEST(HeapTest, FreeOfDeadBlockIsRefused) {
    this->heap->Free(nullptr);
    void* p = this->heap->Alloc(40);
    this->heap->Free(p);
    HeapCounters once = this->Counters();
    // Refusal depends on the heap recognising that the block is no longer live. The comparison
    // below shows that neither this free nor the Realloc after it is counted.
    this->heap->Free(p); // a second free of the same block
    EXPECT_EQ(this->heap->Realloc(p, 10), nullptr);
    HeapCounters twice = this->Counters();
    EXPECT_EQ(twice.frees, once.frees);
    EXPECT_EQ(twice.bytesInUse, once.bytesInUse);
    EXPECT_EQ(twice.overhead, once.overhead);
    // The block is on its free list once only.
    void* a = this->heap->Alloc(40);
    void* b = this->heap->Alloc(40);
    EXPECT_EQ(a, p);
    // If the second free had linked the block again, both allocations would return the same
    // address and two owners would write to one block.
    EXPECT_NE(b, p);
}

TYPED_TEST(HeapTest, TimesFollowTheFrameClock) {
    void* p = this->heap->Alloc(10);
    // The stamp is read after the call, so equality requires that the frame time does not move
    // between the allocation and this line. It is a per-frame stamp, not a running clock.
    EXPECT_EQ(this->Counters().lastAllocTime, kyv::GetFrameTimeStamp());
    this->heap->Free(p);
    EXPECT_EQ(this->Counters().lastFreeTime, kyv::GetFrameTimeStamp());
}

TYPED_TEST(HeapTest, SnapshotAndAveragePerFrame) {
    // Plays one frame: some allocations, each freed at once, then the update. Nothing stays live,
    // so only the allocation and free counts grow from frame to frame.
    auto frame = [this](int allocs, int32_t averageFrames) {
        for (int i = 0; i < allocs; ++i) this->heap->Free(this->heap->Alloc(8));
        this->heap->UpdateStatistics(averageFrames);
    };
    // Over three frames: the average is taken on every fourth update (the
    // counter must reach N first) and divided by N.
    frame(3, 3);
    EXPECT_EQ(this->heap->GetSnapshot().allocations, 3);
    EXPECT_EQ(this->heap->GetCounters().avgAllocsPerFrame, 0.0f);
    frame(3, 3);
    frame(3, 3);
    EXPECT_EQ(this->heap->GetCounters().avgAllocsPerFrame, 0.0f);
    frame(3, 3);
    EXPECT_EQ(this->heap->GetCounters().avgAllocsPerFrame, 4.0f); // 12 allocations / 3
    EXPECT_EQ(this->heap->GetSnapshot().avgAllocsPerFrame, 0.0f); // snapshot is taken first
    // The count of updates starts over after an average was taken. Three frames therefore leave
    // 4.0 in place, and the fourth yields 4 * 6 / 3 = 8.
    frame(6, 3);
    frame(6, 3);
    frame(6, 3);
    EXPECT_EQ(this->heap->GetCounters().avgAllocsPerFrame, 4.0f);
    frame(6, 3);
    EXPECT_EQ(this->heap->GetCounters().avgAllocsPerFrame, 8.0f);
    // A non-positive frame count averages every update over one frame.
    frame(5, 0);
    // Only allocations since the previous average enter the sum, so the earlier ones do not show
    // here: 5 / 1 = 5, and then 2 / 1 = 2 in the next frame.
    EXPECT_EQ(this->heap->GetCounters().avgAllocsPerFrame, 5.0f);
    frame(2, -4);
    EXPECT_EQ(this->heap->GetCounters().avgAllocsPerFrame, 2.0f);
    // Changes since the snapshot.
    void* p = this->heap->Alloc(100);
    HeapCounters changes = this->heap->GetChanges();
    EXPECT_EQ(changes.bytesInUse, 100u);
    EXPECT_EQ(changes.allocations, 1);
    EXPECT_EQ(changes.frees, 0);
    // The block of 100 bytes sits in class 128, which leaves 28 bytes of slack.
    EXPECT_EQ(changes.overhead, 28);
    this->heap->Free(p);
    // The update moves the baseline. The free just above falls before the new snapshot, so the
    // changes read below contain only the two allocations and two frees that follow.
    this->heap->UpdateStatistics(60);
    void* q = this->heap->Alloc(2);
    this->heap->Free(q);
    this->heap->Free(this->heap->Alloc(1));
    changes = this->heap->GetChanges();
    EXPECT_EQ(changes.bytesInUse, 0u);
    EXPECT_EQ(changes.allocations, 2);
    EXPECT_EQ(changes.frees, 2);
}

TEST(MemoryHeap, ThreadsShareALockedHeap) {
    MemoryHeap heap(kBigBudget, "Threads");
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    // Each thread writes only its own element, and the main thread reads them after the joins, so
    // no lock is needed. Counting also leaves the reporting to the main thread.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&heap, &failures, t] {
            kyv::SRand(uint32_t(t + 1));
            std::vector<std::pair<unsigned char*, size_t>> live;
            for (int i = 0; i < kRounds; ++i) {
                // Allocates about two times in three until 64 blocks are live, and always when
                // there is none. Otherwise a random live block is checked and then resized or
                // freed.
                if (live.size() < 64 && (live.empty() || kyv::Rand() % 3 != 0)) {
                    size_t size = size_t(1) << (kyv::Rand() % 12); // 1 .. 2048
                    // Adds up to size - 1 bytes, which spreads the requests over 1 to 4095 and so
                    // covers the classes as well as blocks with their own page.
                    size += size_t(kyv::Rand()) % size;
                    auto* p = static_cast<unsigned char*>(heap.Alloc(size));
                    if (!p) {
                        ++failures[t];
                        continue;
                    }
                    // Every byte carries the number of the owning thread. If two threads were ever
                    // given overlapping memory, one of them would find a foreign value when it
                    // checks its block later.
                    std::memset(p, t + 1, size);
                    live.emplace_back(p, size);
                } else {
                    size_t index = size_t(kyv::Rand()) % live.size();
                    // The binding is a copy of the entry, so p and size stay valid while
                    // live[index] is overwritten below.
                    auto [p, size] = live[index];
                    for (size_t k = 0; k < size; ++k) {
                        if (p[k] != t + 1) {
                            ++failures[t];
                            break;
                        }
                    }
                    if (kyv::Rand() % 4 == 0) {
                        // More than doubles the size, so nearly every call has to move the block;
                        // only 1 to 3 bytes still fits its class.
                        size_t grown = size * 2 + 1;
                        auto* q = static_cast<unsigned char*>(heap.Realloc(p, grown));
                        // After a failure the old block is still live and remains in the list, to
                        // be freed later like the others.
                        if (!q) {
                            ++failures[t];
                            continue;
                        }
                        std::memset(q, t + 1, grown);
                        live[index] = {q, grown};
                        continue;
                    }
                    heap.Free(p);
                    // Fills the gap with the last entry, so removal costs the same wherever the
                    // block was. The order of the list does not matter here.
                    live[index] = live.back();
                    live.pop_back();
                }
            }
            for (auto [p, size] : live) heap.Free(p);
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    HeapCounters c = heap.GetCounters();
    EXPECT_EQ(c.bytesInUse, 0u);
    EXPECT_EQ(c.allocations, c.frees);
    // Demands more than 20000 allocations in total, so the test cannot pass because the threads
    // did next to nothing.
    EXPECT_GT(c.allocations, kThreads * kRounds / 4);
}

// --- blocks and counters across threads --------------------------------------

// A thread that runs what it is handed, one function at a time; Run returns
// when the function has run there. End (or destruction) ends the thread.
class HeapTestThread {
public:
    HeapTestThread() : m_thread([this] { Loop(); }) {}
    ~HeapTestThread() { End(); }

    // A non-empty m_work is the request and an empty one the reply, so this returns only after the
    // loop has cleared it. The mutex passes results both ways, so callers may read variables the
    // function set by reference. It must not be called after End, as no thread would be left to
    // clear m_work.
    void Run(std::function<void()> work) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_work = std::move(work);
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_work; });
    }

    void End() {
        // Makes a second call harmless, which the destructor relies on when a test has already
        // ended the thread.
        if (!m_thread.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
            m_changed.notify_all();
        }
        // The lock has to be released before joining. The loop needs the mutex to return from its
        // wait, so joining with it held would block both threads for good.
        m_thread.join();
    }

private:
    void Loop() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_quit || m_work; });
            // Work is looked at before the quit flag: a function that was handed over still runs,
            // and the loop ends only when it is woken with nothing to do.
            if (!m_work) return;
            // Runs with m_mutex held, so the function must not call Run or End on the same object;
            // that would deadlock.
            m_work();
            m_work = nullptr;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_work;
    bool m_quit = false;
    // Declared last because members are constructed in order of declaration and the thread starts
    // running Loop at once. The mutex, the condition and the flag must exist by then.
    std::thread m_thread;
};

// System bytes of one size-class page.
constexpr int32_t kClassPageBytes = int32_t(kyv::kHeapPageDataSize + kyv::kHeapPageHeaderSize);

TEST(MemoryHeapThreads, BlocksFreedOnAnotherThreadCountThereAndComeBackWhenItEnds) {
    MemoryHeap heap(kBigBudget, "Cross");
    const HeapCounters start = heap.GetCounters();
    // Three pages of the 1024 class (15 blocks each): more than a thread
    // keeps of that class.
    std::vector<void*> blocks;
    // Sizes 1000 down to 961 all fall into class 1024. The heap begins with one page of 15 blocks,
    // the 15th block brings a second page and the 30th a third, so the capacity grows by two
    // pages.
    for (int i = 0; i < 40; ++i) blocks.push_back(heap.Alloc(1000 - i));
    const HeapCounters allocated = heap.GetCounters();
    EXPECT_EQ(allocated.capacity - start.capacity, 2 * 15 * 1024);

    void* small = heap.Alloc(24);
    HeapTestThread other;
    void* reused = nullptr;
    other.Run([&] {
        for (void* p : blocks) heap.Free(p);
        heap.Free(small);
        // The other thread's next block of the class is the one it freed last.
        reused = heap.Alloc(20);
        heap.Free(reused);
    });
    EXPECT_EQ(reused, small);
    // The freeing thread's share is in the figures while it runs.
    HeapCounters freed = heap.GetCounters();
    EXPECT_EQ(freed.bytesInUse, start.bytesInUse);
    // 40 large-class blocks, the small one and the one reused on the other thread make 42
    // allocations, and each of them has been freed.
    EXPECT_EQ(freed.allocations - start.allocations, 42);
    EXPECT_EQ(freed.frees - start.frees, 42);
    EXPECT_EQ(freed.capacity, allocated.capacity);
    // With nothing live there is no slack, so overhead and capacity together equal the system
    // bytes of whole pages. The difference is exactly the two added pages.
    EXPECT_EQ((freed.overhead + freed.capacity) - (start.overhead + start.capacity), 2 * kClassPageBytes);

    // After it ends the figures stay, and the blocks it kept are the heap's
    // again: taking 40 blocks once more needs no new page.
    other.End();
    HeapCounters ended = heap.GetCounters();
    EXPECT_EQ(ended.bytesInUse, freed.bytesInUse);
    EXPECT_EQ(ended.allocations, freed.allocations);
    EXPECT_EQ(ended.frees, freed.frees);
    EXPECT_EQ(ended.overhead, freed.overhead);
    // The three pages hold 45 blocks, so 40 can be served without a fourth page only if nearly all
    // of them came back from the ended thread. The old pointers in the vector are dead and may be
    // overwritten.
    for (int i = 0; i < 40; ++i) blocks[i] = heap.Alloc(1024);
    EXPECT_EQ(heap.GetCounters().capacity, allocated.capacity);
    for (void* p : blocks) heap.Free(p);
}

TEST(MemoryHeapThreads, BudgetIsExactWhileOtherThreadsKeepFreedBytes) {
    MemoryHeap heap(4096, "Budget");
    HeapTestThread other;
    void* kept = nullptr;
    void* again = nullptr;
    // The steps alternate between two threads, but Run waits for each one, so the order is fixed
    // and the exact figures below are reproducible.
    other.Run([&] { kept = heap.Alloc(1000); });
    ASSERT_NE(kept, nullptr);
    other.Run([&] { heap.Free(kept); }); // the other thread may reuse these 1000 bytes
    EXPECT_EQ(heap.GetCounters().bytesInUse, 0u);

    // The whole budget is still there for this thread.
    void* all = heap.Alloc(4096);
    // Bytes that another thread has freed must not stay reserved for it: if its 1000 bytes still
    // counted, only 3096 of the 4096 would be available here.
    EXPECT_NE(all, nullptr);
    EXPECT_EQ(heap.Alloc(1), nullptr);
    heap.Free(all);

    other.Run([&] { again = heap.Alloc(1000); });
    EXPECT_EQ(again, kept);
    void* mine = heap.Alloc(1000);
    ASSERT_NE(mine, nullptr);
    // Both threads now hold 1000 bytes, which leaves 4096 - 2000 = 2096. One byte more is refused,
    // and the exact remainder is granted.
    EXPECT_EQ(heap.Alloc(2097), nullptr);
    void* rest = heap.Alloc(2096); // exactly up to the budget
    EXPECT_NE(rest, nullptr);
    other.Run([&] {
        EXPECT_EQ(heap.Alloc(1), nullptr);
        heap.Free(again);
    });
    // The block freed on the other thread is taken off at once: 4096 - 1000 = 3096.
    EXPECT_EQ(heap.GetCounters().bytesInUse, 3096u);
    heap.Free(mine);
    heap.Free(rest);
    EXPECT_EQ(heap.GetCounters().bytesInUse, 0u);
}

// Blocks handed between threads and freed where they arrive: after the
// threads end every counter holds exactly what was done.
TEST(MemoryHeapThreads, CountersAreExactAfterThreadsEnd) {
    MemoryHeap heap(kBigBudget, "Handed");
    const HeapCounters start = heap.GetCounters();
    constexpr int kThreads = 4;
    constexpr int kRounds = 6000;
    std::mutex handedLock;
    // Blocks in transit between threads, with their requested sizes so that the live bytes can be
    // summed at the end. Access needs handedLock while the threads run; after the joins the main
    // thread reads it without.
    std::vector<std::pair<void*, size_t>> handed;
    std::vector<int> allocations(kThreads, 0), frees(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            kyv::SRand(uint32_t(t + 7));
            for (int i = 0; i < kRounds; ++i) {
                const size_t size = 1 + size_t(kyv::Rand()) % 1500;
                void* p = heap.Alloc(size);
                // A refused request is simply skipped, since only successful ones are tallied and
                // the comparison stays exact either way.
                if (!p) continue;
                ++allocations[t];
                void* other = nullptr;
                {
                    std::lock_guard<std::mutex> lock(handedLock);
                    if (kyv::Rand() % 2 == 0 || handed.empty()) {
                        handed.emplace_back(p, size);
                        // The list owns the block from here on. Clearing p keeps this thread from
                        // freeing what another thread may already have taken.
                        p = nullptr;
                    }
                    // May pick the block this thread has just put in, if the list was empty
                    // before. Most blocks, however, are freed by whichever thread comes along
                    // next.
                    if (!handed.empty() && kyv::Rand() % 3 != 0) {
                        other = handed.front().first;
                        handed.erase(handed.begin());
                    }
                }
                // Both frees happen outside handedLock, so the threads really do enter the heap at
                // the same time and are not serialised by the test's own mutex.
                for (void* q : {p, other}) {
                    if (!q) continue;
                    heap.Free(q);
                    ++frees[t];
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    int allocated = 0, freed = 0;
    for (int t = 0; t < kThreads; ++t) allocated += allocations[t], freed += frees[t];
    uint32_t live = 0;
    for (auto [p, size] : handed) live += uint32_t(size);
    HeapCounters c = heap.GetCounters();
    EXPECT_EQ(c.allocations - start.allocations, allocated);
    EXPECT_EQ(c.frees - start.frees, freed);
    // The heap counts requested bytes, so the sum of the sizes still in the list must match
    // without any rounding to classes.
    EXPECT_EQ(c.bytesInUse, live);
    for (auto [p, size] : handed) heap.Free(p);
    c = heap.GetCounters();
    EXPECT_EQ(c.bytesInUse, 0u);
    EXPECT_EQ(c.frees - start.frees, freed + int32_t(handed.size()));
    // Nothing live, no large page left: every byte beyond the class blocks'
    // capacity is overhead of whole class pages.
    EXPECT_EQ((c.overhead + c.capacity) % kClassPageBytes, 0);
    // Takes a new snapshot, after which the changes are zero because nothing touches this heap in
    // between.
    heap.UpdateStatistics(60);
    EXPECT_EQ(heap.GetSnapshot().allocations, c.allocations);
    EXPECT_EQ(heap.GetChanges().frees, 0);
}

TEST(MemoryHeapThreads, AThreadOutlivesAHeapItUsed) {
    auto first = std::make_unique<MemoryHeap>(kBigBudget, "First");
    HeapTestThread other;
    other.Run([&] { first->Free(first->Alloc(64)); }); // the thread keeps a block of it
    // The other thread is still running and has used this heap. From now on it must neither hand
    // out the block it kept nor try to give it back to the destroyed heap, whether in the next
    // step or when it ends.
    first.reset();
    MemoryHeap second(kBigBudget, "Second");
    void* p = nullptr;
    other.Run([&] {
        p = second.Alloc(64);
        std::memset(p, 1, 64);
        second.Free(p);
    });
    other.End();
    HeapCounters c = second.GetCounters();
    EXPECT_EQ(c.allocations, 1);
    EXPECT_EQ(c.frees, 1);
    EXPECT_EQ(c.bytesInUse, 0u);
    EXPECT_EQ(second.Alloc(64), p); // given back when the thread ended
}

#if defined(__SANITIZE_ADDRESS__)
// In the sanitizer build the heap poisons what the caller does not own.
TEST(HeapSanitizerDeathTest, StrayAccessesInsidePagesAreReported) {
    UnlockedHeap heap("Asan", kBigBudget);
    // Volatile keeps the compiler from dropping the stray writes, whose values are never read.
    // Without it a write could vanish and the expected report with it.
    auto* small = static_cast<volatile unsigned char*>(heap.Alloc(30));
    auto* tiny = static_cast<volatile unsigned char*>(heap.Alloc(3));
    auto* large = static_cast<volatile unsigned char*>(heap.Alloc(2000));
    small[29] = 1;
    tiny[2] = 1;
    large[1999] = 1;
    // EXPECT_DEATH performs the write in a child process, so this heap goes on unharmed. The block
    // has 32 bytes of payload in its class, of which 30 were requested; indexes 30 and 31 are
    // slack.
    EXPECT_DEATH(small[30] = 1, "AddressSanitizer");      // class slack
    EXPECT_DEATH(small[-1] = 1, "AddressSanitizer");      // own header
    // Class 32 has a stride of 48 bytes, so this address lies 16 bytes into the payload of the
    // next block, which has not been handed out.
    EXPECT_DEATH(small[48 + 16] = 1, "AddressSanitizer"); // a free neighbour
    EXPECT_DEATH(large[2000] = 1, "AddressSanitizer");
    auto* grown = static_cast<volatile unsigned char*>(heap.Realloc(const_cast<unsigned char*>(small), 31));
    ASSERT_EQ(grown, small);
    small[30] = 2; // in place growth makes the byte usable
    heap.Realloc(const_cast<unsigned char*>(small), 10);
    EXPECT_DEATH(small[12] = 1, "AddressSanitizer"); // shrunk away
    heap.Free(const_cast<unsigned char*>(small));
    EXPECT_DEATH(small[0] = 1, "AddressSanitizer"); // after free
    (void)tiny;
}

// Pages that no live block points into (all their blocks freed) are kept only
// by the heap's page list; LeakSanitizer must still see them as the heap's,
// in a leak check while the heap lives (as libFuzzer runs one after an input).
TEST(HeapSanitizerDeathTest, PagesWithoutLiveBlocksAreNoLeaks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process: only this heap's pages
    // Filling four pages and freeing every block leaves no live pointer into them. Emptying the
    // vector also drops its copies of the addresses. The large block stays live during the check.
    // The child ends with 0 if no leak was found and with 3 otherwise, and _exit leaves without
    // running exit handlers.
    EXPECT_EXIT(
        {
            UnlockedHeap heap("Lsan", kBigBudget);
            std::vector<void*> blocks;
            for (int i = 0; i < 4 * 512; ++i) blocks.push_back(heap.Alloc(16)); // four pages of one class
            void* large = heap.Alloc(5000);
            for (void* block : blocks) heap.Free(block);
            blocks = {};
            const int leaks = __lsan_do_recoverable_leak_check();
            heap.Free(large);
            _exit(leaks == 0 ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}
#endif

// --- statistics lists -------------------------------------------------------

const HeapStatistics* FindRecord(const HeapStatistics* records, int count, const char* name) {
    // Returns a pointer into the caller's array, valid only as long as that array. Recorded names
    // are cut to 31 characters, so a longer name passed in finds nothing.
    for (int i = 0; i < count; ++i)
        if (std::strcmp(records[i].name, name) == 0) return &records[i];
    return nullptr;
}

// The names are copied into strings because the records live only in this function. Their order is
// kept, which lets tests compare positions in the lists.
std::vector<std::string> RecordNames() {
    HeapStatistics records[kyv::kMaxHeapStatistics];
    int count = kyv::CollectHeapStatistics(records, kyv::kMaxHeapStatistics);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.emplace_back(records[i].name);
    return names;
}

TEST(HeapStatistics, GlobalHeapIsAlwaysFirst) {
    MemoryHeap* global = kyv::GetGlobalHeap();
    ASSERT_NE(global, nullptr);
    EXPECT_STREQ(global->GetName(), "Global");
    EXPECT_EQ(global->GetBudget(), kyv::kGlobalHeapBudget);
    kyv::CreateGlobalHeap(); // idempotent
    EXPECT_EQ(kyv::GetGlobalHeap(), global);
    // The global heap is reported without being registered, so listing it is refused; otherwise it
    // would appear twice.
    EXPECT_FALSE(kyv::RegisterHeap(global));
    // Requires that no earlier test has left a heap listed, as the lists belong to the whole
    // process.
    EXPECT_EQ(RecordNames(), std::vector<std::string>{"Global"});
}

TEST(HeapStatistics, UnlockedListHoldsTenAndSwapsWithLastOnRemoval) {
    std::vector<std::unique_ptr<UnlockedHeap>> heaps;
    const char* names[] = {"U0", "U1", "U2", "U3", "U4", "U5", "U6", "U7", "U8", "U9", "U10"};
    for (const char* name : names) heaps.push_back(std::make_unique<UnlockedHeap>(name, 1000));
    for (int i = 0; i < kyv::kMaxListedHeaps; ++i) EXPECT_TRUE(kyv::RegisterHeap(heaps[i].get()));
    EXPECT_FALSE(kyv::RegisterHeap(heaps[10].get())); // the eleventh is refused
    EXPECT_FALSE(kyv::UnregisterHeap(heaps[10].get()));
    EXPECT_FALSE(kyv::RegisterHeap(static_cast<UnlockedHeap*>(nullptr)));

    // Removal moves the last entry into the gap, so U9 takes the place of U2 and the order of the
    // list is not preserved.
    EXPECT_TRUE(kyv::UnregisterHeap(heaps[2].get()));
    EXPECT_FALSE(kyv::UnregisterHeap(heaps[2].get()));
    std::vector<std::string> expected = {"Global", "U0", "U1", "U9", "U3", "U4", "U5", "U6", "U7", "U8"};
    EXPECT_EQ(RecordNames(), expected);
    // The freed slot is at the end of the list, so U10 becomes the last entry. That is why it, and
    // not U8, moves to the front when U0 is destroyed below.
    EXPECT_TRUE(kyv::RegisterHeap(heaps[10].get()));
    EXPECT_FALSE(kyv::RegisterHeap(heaps[10].get())); // already listed (and the list is full)

    // A heap destroyed while listed leaves the list.
    heaps[0].reset();
    expected = {"Global", "U10", "U1", "U9", "U3", "U4", "U5", "U6", "U7", "U8"};
    EXPECT_EQ(RecordNames(), expected);
    // The first element is null after the reset above and must be skipped.
    for (auto& heap : heaps)
        if (heap) kyv::UnregisterHeap(heap.get());
    EXPECT_EQ(RecordNames(), std::vector<std::string>{"Global"});
}

TEST(HeapStatistics, LockedListAndRecords) {
    std::vector<std::unique_ptr<MemoryHeap>> heaps;
    for (int i = 0; i <= kyv::kMaxListedHeaps; ++i)
        heaps.push_back(std::make_unique<MemoryHeap>(1000, "LockedHeapWithAVeryLongNameBeyond31Chars"));
    for (int i = 0; i < kyv::kMaxListedHeaps; ++i) EXPECT_TRUE(kyv::RegisterHeap(heaps[i].get()));
    // Locked and unlocked heaps are kept in separate lists with a limit of their own: this one is
    // full, yet the unlocked heap below is still accepted.
    EXPECT_FALSE(kyv::RegisterHeap(heaps[10].get()));
    UnlockedHeap lua("LuaScript", 0x1000000);
    EXPECT_TRUE(kyv::RegisterHeap(&lua));

    HeapStatistics records[kyv::kMaxHeapStatistics];
    // One global, ten locked and one unlocked heap make 12 records, in that order. This is why the
    // unlocked heap is found at index 11.
    EXPECT_EQ(kyv::CollectHeapStatistics(records, kyv::kMaxHeapStatistics), 12);
    EXPECT_EQ(std::string(records[1].name),
              std::string("LockedHeapWithAVeryLongNameBeyond31Chars").substr(0, 31));
    EXPECT_STREQ(records[11].name, "LuaScript");
    // The capacity is respected.
    EXPECT_EQ(kyv::CollectHeapStatistics(records, 3), 3);
    EXPECT_EQ(kyv::GetHeapStatistics(records, 0), 0);
    EXPECT_EQ(kyv::CollectHeapStatistics(nullptr, 5), 0);

    // Includes the heap that was refused above; removing an unlisted heap merely returns false.
    for (auto& heap : heaps) kyv::UnregisterHeap(heap.get());
    kyv::UnregisterHeap(&lua);
}

TEST(HeapStatistics, ChangesTotalsAndSums) {
    UnlockedHeap lua("LuaScript", 0x1000000);
    MemoryHeap locked(0x1000000, "Locked");
    ASSERT_TRUE(kyv::RegisterHeap(&lua));
    ASSERT_TRUE(kyv::RegisterHeap(&locked));
    // Sets the snapshot of the listed heaps, so that the records read below hold only what happens
    // after this point.
    kyv::UpdateHeapStatistics();
    EXPECT_EQ(lua.GetSnapshot().capacity, lua.GetCounters().capacity);

    void* a = lua.Alloc(100);
    void* b = locked.Alloc(3000);
    void* c = locked.Alloc(5);
    locked.Free(c);

    HeapStatistics records[kyv::kMaxHeapStatistics];
    HeapCounters totals;
    // These two calls belong next to each other. Both include the global heap, which also serves
    // operator new, so an allocation between them would make the totals differ from the sum of the
    // records.
    int count = kyv::GetHeapStatistics(records, kyv::kMaxHeapStatistics);
    kyv::GetHeapTotals(totals);
    ASSERT_EQ(count, 3);
    const HeapStatistics* luaRecord = FindRecord(records, count, "LuaScript");
    const HeapStatistics* lockedRecord = FindRecord(records, count, "Locked");
    ASSERT_TRUE(luaRecord && lockedRecord);
    EXPECT_EQ(luaRecord->counters.bytesInUse, 100u);
    EXPECT_EQ(luaRecord->counters.allocations, 1);
    EXPECT_EQ(luaRecord->counters.overhead, 28);
    EXPECT_EQ(lockedRecord->counters.bytesInUse, 3000u);
    EXPECT_EQ(lockedRecord->counters.allocations, 2);
    EXPECT_EQ(lockedRecord->counters.frees, 1);
    // Only the block of 3000 bytes adds capacity, as it has its own page. The 5 bytes came from a
    // class page that was already there.
    EXPECT_EQ(lockedRecord->counters.capacity, 3000);
    HeapCounters sumOfChanges;
    for (int i = 0; i < count; ++i) {
        sumOfChanges.bytesInUse += records[i].counters.bytesInUse;
        sumOfChanges.capacity += records[i].counters.capacity;
        sumOfChanges.allocations += records[i].counters.allocations;
        sumOfChanges.frees += records[i].counters.frees;
    }
    EXPECT_EQ(totals.bytesInUse, sumOfChanges.bytesInUse);
    EXPECT_EQ(totals.capacity, sumOfChanges.capacity);
    EXPECT_EQ(totals.allocations, sumOfChanges.allocations);
    EXPECT_EQ(totals.frees, sumOfChanges.frees);
    // Times are left out of the totals of changes, whereas the sums of the full counters below
    // carry the latest time of all heaps.
    EXPECT_EQ(totals.lastAllocTime, 0.0f);

    HeapCounters sums;
    // Unlike the records above, these hold the full counters and not the changes since the
    // snapshot, so the figures of the global heap include everything the program has done so far.
    count = kyv::CollectHeapStatistics(records, kyv::kMaxHeapStatistics);
    kyv::SumHeapStatistics(sums);
    HeapCounters expected;
    for (int i = 0; i < count; ++i) {
        expected.bytesInUse += records[i].counters.bytesInUse;
        expected.capacity += records[i].counters.capacity;
        expected.allocations += records[i].counters.allocations;
        expected.lastAllocTime = std::max(expected.lastAllocTime, records[i].counters.lastAllocTime);
    }
    EXPECT_EQ(sums.bytesInUse, expected.bytesInUse);
    EXPECT_EQ(sums.capacity, expected.capacity);
    EXPECT_EQ(sums.allocations, expected.allocations);
    EXPECT_EQ(sums.lastAllocTime, expected.lastAllocTime);

    lua.Free(a);
    locked.Free(b);
    kyv::UnregisterHeap(&lua);
    kyv::UnregisterHeap(&locked);
}

// --- program-wide operators -------------------------------------------------

TEST(GlobalOperators, NewAndDeleteUseTheGlobalHeap) {
    MemoryHeap* global = kyv::GetGlobalHeap();
    HeapCounters before = global->GetCounters();
    // Calls the operator directly because a compiler may leave out a matching pair of new and
    // delete expressions, and then nothing would be counted.
    void* p = ::operator new(40);
    HeapCounters during = global->GetCounters();
    EXPECT_EQ(during.allocations - before.allocations, 1);
    EXPECT_EQ(during.bytesInUse - before.bytesInUse, 40u);
    ::operator delete(p, size_t(40));
    EXPECT_EQ(global->GetCounters().frees - during.frees, 1);
}

TEST(GlobalOperators, RefusalThrowsOrReturnsNull) {
    // The throwing forms must report a refusal by exception and the nothrow forms by null. The
    // plain, array and aligned versions are separate functions, so each has to be checked by
    // itself.
    EXPECT_THROW((void)::operator new(size_t(0x70000000)), std::bad_alloc);
    EXPECT_THROW((void)::operator new[](size_t(0x70000000)), std::bad_alloc);
    EXPECT_THROW((void)::operator new(size_t(0x70000000), std::align_val_t(64)), std::bad_alloc);
    EXPECT_EQ(::operator new(size_t(0x70000000), std::nothrow), nullptr);
    EXPECT_EQ(::operator new[](size_t(0x70000000), std::nothrow), nullptr);
    EXPECT_EQ(::operator new(size_t(0x70000000), std::align_val_t(64), std::nothrow), nullptr);
    EXPECT_EQ(::operator new(size_t(8), std::align_val_t(24), std::nothrow), nullptr); // not a power of two
}

TEST(GlobalOperators, AlignedFormsAlign) {
    struct alignas(256) Wide {
        unsigned char bytes[300];
    };
    // Ordinary blocks give at most 16-byte alignment, so the values above that need extra work,
    // while 1 and 2 must be accepted as well. The sizes include an empty request and one too large
    // for any class.
    for (size_t align : {1, 2, 8, 16, 32, 64, 128, 4096}) {
        SCOPED_TRACE(align);
        for (size_t size : {0, 1, 24, 1000, 5000}) {
            auto* p = static_cast<unsigned char*>(::operator new(size, std::align_val_t(align)));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
            std::memset(p, 0xCD, size);
            ::operator delete(p, size, std::align_val_t(align));
        }
    }
    // The type asks for more alignment than plain new provides, so the compiler selects the
    // aligned operators here. Each element takes 512 bytes, as 300 is rounded up to a multiple of
    // 256.
    Wide* wide = new Wide[3];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 256, 0u);
    delete[] wide;
}

TEST(GlobalOperatorsDeathTest, OperatorsKeepWorkingAfterTheGlobalHeapIsGone) {
    // Runs in a child process, since the other tests need the global heap. The exit code tells
    // which step failed: 2 for a heap that is still there, 3 for a misaligned block, 4 for the
    // string. A text of 200 characters is long enough to make std::string allocate through the
    // operators, and std::_Exit ends the child without running static destructors.
    EXPECT_EXIT(
        {
            void* early = ::operator new(64);
            kyv::DestroyGlobalHeap();
            kyv::DestroyGlobalHeap(); // twice is harmless
            if (kyv::GetGlobalHeap() != nullptr) std::_Exit(2);
            ::operator delete(early); // ignored: its page is gone
            auto* late = static_cast<char*>(::operator new(100));
            std::memset(late, 1, 100);
            ::operator delete(late);
            void* aligned = ::operator new(10, std::align_val_t(64));
            if (reinterpret_cast<uintptr_t>(aligned) % 64 != 0) std::_Exit(3);
            ::operator delete(aligned, std::align_val_t(64));
            std::string text(200, 'x');
            std::_Exit(text.size() == 200 ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
