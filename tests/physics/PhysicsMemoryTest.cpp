// The physics heap hooks, the growable array, the page pool and the contact map.
#include "physics/PhysicsMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace kyv {
namespace {

// Puts the tag in two places, the x translation of the first transform and the distance of the
// first point, so a test can tell which insertion a stored record came from. Only points[0] is
// filled, even when pointCount is larger.
PhysicsContact MakeContact(float tag, uint32_t pointCount = 1) {
    PhysicsContact contact;
    contact.transforms[0].m[3][0] = tag;
    contact.pointCount = pointCount;
    contact.points[0].distance = tag;
    return contact;
}

TEST(PhysicsHeapTest, BlocksAreSixteenByteAlignedAtEverySize) {
    // The blocks stay allocated until the loop is over, so the alignment is checked on ten
    // different addresses and not on one block handed out again and again.
    std::vector<void*> blocks;
    for (size_t size : {size_t(1), size_t(4), size_t(8), size_t(12), size_t(16), size_t(24), size_t(100),
                        size_t(1024), size_t(1025), size_t(5000)}) {
        SCOPED_TRACE(size);
        void* block = PhysicsHeap_Alloc(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        std::memset(block, 0xAB, size); // the sanitizer checks the block really holds size bytes
        blocks.push_back(block);
    }
    for (void* block : blocks) PhysicsHeap_Free(block);
    PhysicsHeap_Free(nullptr);
}

TEST(PhysicsHeapTest, HeapIsNamedPhysicsWithItsBudget) {
    UnlockedHeap* heap = GetPhysicsHeap();
    ASSERT_NE(heap, nullptr);
    EXPECT_STREQ(heap->GetName(), "Physics");
    EXPECT_EQ(heap->GetBudget(), 0x60000000u);
}

TEST(PhysicsReallocTest, NullAllocatesZeroFreesAndTheSizeClassAvoidsAMove) {
    UnlockedHeap* heap = GetPhysicsHeap();
    ASSERT_NE(heap, nullptr);
    // Taken before the first allocation, so the last comparison spans the whole sequence of calls.
    int32_t freesBefore = heap->GetCounters().frees;

    void* block = PhysicsRealloc(nullptr, 40); // the 64-byte class
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5A, 40);

    EXPECT_EQ(PhysicsRealloc(block, 60), block); // still fits its class: not moved

    void* moved = PhysicsRealloc(block, 300);
    ASSERT_NE(moved, nullptr);
    // Byte 39 is the last of the 40 written, so finding it shows that the copy reached the end of
    // the old contents.
    EXPECT_EQ(static_cast<unsigned char*>(moved)[39], 0x5A); // contents kept
    EXPECT_EQ(reinterpret_cast<uintptr_t>(moved) % 16, 0u);

    // Read again here because the move to 300 bytes may have counted a free of its own; the +1
    // below then belongs to the zero-size call alone.
    int32_t freesBeforeZero = heap->GetCounters().frees;
    EXPECT_EQ(PhysicsRealloc(moved, 0), nullptr);
    EXPECT_EQ(heap->GetCounters().frees, freesBeforeZero + 1);
    EXPECT_GT(heap->GetCounters().frees, freesBefore);
    EXPECT_EQ(PhysicsRealloc(nullptr, 0), nullptr);
}

TEST(PhysicsArrayTest, CapacityGrowsOneTwoFourEightAndRemovalSwapsTheLast) {
    PhysicsArray<int> array;
    // Capacity after each push: it doubles when the array is full. The third push finds 2 of 2
    // slots used and gets 4, the ninth finds 8 of 8 used and gets 16.
    const uint32_t expected[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(array.PushBack(i * 10));
        EXPECT_EQ(array.Capacity(), expected[i]);
        EXPECT_EQ(array.Count(), uint32_t(i + 1));
    }
    for (uint32_t i = 0; i < array.Count(); ++i) EXPECT_EQ(array[i], int(i) * 10); // order kept

    // The last element, 80 at index 8, drops into slot 1 in place of 10. Removal is cheap this way
    // but gives up the order.
    array.RemoveSwap(1);
    EXPECT_EQ(array.Count(), 8u);
    EXPECT_EQ(array[1], 80);
    array.RemoveSwap(7); // the last one: nothing moves
    EXPECT_EQ(array.Count(), 7u);
    // The count is 7 by now, so the index that named the last element a moment ago is one past the
    // end.
    array.RemoveSwap(7); // past the end: ignored
    EXPECT_EQ(array.Count(), 7u);

    // Clear resets the count and keeps the 16 slots; Release gives the storage back, so the next
    // push starts again at a capacity of 1.
    array.Clear();
    EXPECT_EQ(array.Count(), 0u);
    EXPECT_EQ(array.Capacity(), 16u);
    array.Release();
    EXPECT_EQ(array.Capacity(), 0u);
    EXPECT_EQ(array.Data(), nullptr);
    ASSERT_TRUE(array.PushBack(7));
    EXPECT_EQ(array.Capacity(), 1u);
}

TEST(PhysicsArrayTest, ReserveNeverShrinks) {
    PhysicsArray<uint64_t> array;
    ASSERT_TRUE(array.Reserve(32));
    ASSERT_TRUE(array.PushBack(5));
    // A smaller request still succeeds and leaves both the 32 slots and the stored element as they
    // were.
    ASSERT_TRUE(array.Reserve(4));
    EXPECT_EQ(array.Capacity(), 32u);
    EXPECT_EQ(array[0], 5u);
}

TEST(PhysicsPagePoolTest, ANewPageIsTakenOnlyWhenFewerThanARecordsBytesAreLeft) {
    // A page holds 4096 - 16 = 4080 bytes of records (two 8-byte words first).
    struct Case {
        uint32_t recordSize;
        uint32_t fittingRecords; // on the first page
    };
    const Case cases[] = {
        {1020, 4}, // 4080 exactly: the fourth record takes the last byte
        {583, 6},  // 582 bytes left after six: one short of a record
        {1060, 3}, // a vehicle record: 900 left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recordSize);
        // Alignment 1 keeps a size such as 583 from being rounded up, so the byte counts in the
        // table are exact.
        PhysicsPagePool pool(c.recordSize, 1);
        ASSERT_TRUE(pool.Prepare());
        // Prepare fetches the first page without handing out a record, hence the full 4080 bytes.
        EXPECT_EQ(pool.GetBytesLeft(), 4080u);
        unsigned char* first = static_cast<unsigned char*>(pool.Allocate());
        ASSERT_NE(first, nullptr);
        for (uint32_t i = 1; i < c.fittingRecords; ++i) {
            auto* record = static_cast<unsigned char*>(pool.Allocate());
            // Records lie back to back: record i starts i * recordSize bytes after the first.
            EXPECT_EQ(record, first + size_t(i) * c.recordSize);
        }
        EXPECT_EQ(pool.GetPageCount(), 1u);
        EXPECT_LT(pool.GetBytesLeft(), c.recordSize);
        void* next = pool.Allocate();
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(pool.GetPageCount(), 2u);
        std::memset(next, 0, c.recordSize);
    }
}

TEST(PhysicsPagePoolTest, FreedRecordsComeBackLastInFirstOutAndReleaseGivesBackEveryPage) {
    // 144 is already a multiple of 16, so the record size stays the same. One page holds 28 such
    // records, as 28 * 144 = 4032 and the 48 bytes left are too few.
    PhysicsPagePool pool(144);
    EXPECT_EQ(pool.GetRecordSize(), 144u);
    void* a = pool.Allocate(); // no Prepare: the first page comes on demand
    void* b = pool.Allocate();
    void* c = pool.Allocate();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    pool.Free(a);
    pool.Free(c);
    EXPECT_EQ(pool.Allocate(), c);
    EXPECT_EQ(pool.Allocate(), a);
    // Both freed records have been handed out again, so this one has to come from unused page
    // space.
    void* fresh = pool.Allocate();
    EXPECT_NE(fresh, a);
    EXPECT_NE(fresh, b);
    EXPECT_NE(fresh, c);

    // With a, b, c and fresh this makes 64 live records; at 28 to a page, two pages hold 56 and
    // the other 8 need a third.
    for (int i = 0; i < 60; ++i) ASSERT_NE(pool.Allocate(), nullptr);
    EXPECT_GE(pool.GetPageCount(), 3u);
    // Leaves an entry on the free list. If ReleaseAll kept it, the next Allocate would return
    // memory from a page already given back.
    pool.Free(b);
    pool.ReleaseAll();
    EXPECT_EQ(pool.GetPageCount(), 0u);
    EXPECT_EQ(pool.GetBytesLeft(), 0u);
    void* again = pool.Allocate(); // the free list was cleared with the pages
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(pool.GetPageCount(), 1u);
}

TEST(PhysicsPagePoolTest, RecordSizesAreRoundedToTheirAlignment) {
    struct Case {
        uint32_t size;
        uint32_t alignment;
        uint32_t expected;
    };
    // 1060 goes up to 1072, the next multiple of 16, but stays as it is for 4. One byte comes out
    // as 8. An alignment of 3, not a power of two, gives the result 16 would: 20 becomes 32.
    const Case cases[] = {{12, 16, 16},     {12, 4, 12},     {1, 1, 8},
                          {1060, 16, 1072}, {1060, 4, 1060}, {20, 3, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " aligned " << c.alignment);
        EXPECT_EQ(PhysicsPagePool(c.size, c.alignment).GetRecordSize(), c.expected);
    }
}

// In the map tests below the second id of a pair picks the bucket, so the pair (0, 1) is looked up
// in bucket 3062 and (0, 2) in 8165.
TEST(PhysicsContactHashTest, HashPutsIdsIntoTheirBuckets) {
    struct Case {
        uint32_t id;
        uint32_t bucket;
    };
    // Only the low 16 bits count: 1 and 65537 share a bucket.
    const Case cases[] = {{1, 3062}, {65537, 3062}, {2, 8165}, {0x80000001u, 3062}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(PhysicsContactMap::Hash(c.id) & PhysicsContactMap::kBucketMask, c.bucket);
    }
}

class PhysicsContactMapTest : public ::testing::Test {
protected:
    // Reserving 64 records first fixes the point of growth: 64 insertions fit and the next one
    // must enlarge the map.
    void SetUp() override {
        ASSERT_TRUE(m_map.Reserve(64));
        ASSERT_TRUE(m_map.InitBuckets());
    }
    PhysicsContactMap m_map;
};

TEST_F(PhysicsContactMapTest, TheSamePairTwiceLeavesOneRecordTheLaterOne) {
    ASSERT_TRUE(m_map.Insert(MakeContact(1.0f), 3, 7));
    ASSERT_TRUE(m_map.Insert(MakeContact(2.0f, 3), 3, 7));
    ASSERT_EQ(m_map.Count(), 1);
    EXPECT_EQ(m_map.Records()[0].transforms[0].m[3][0], 2.0f);
    // The count of 3 comes from the second contact, so the whole record was replaced and not just
    // its transform.
    EXPECT_EQ(m_map.Records()[0].pointCount, 3u);
    // The reversed pair is another pair.
    ASSERT_TRUE(m_map.Insert(MakeContact(3.0f), 7, 3));
    EXPECT_EQ(m_map.Count(), 2);
}

TEST_F(PhysicsContactMapTest, PairsSharingABucketAreBothKeptChained) {
    ASSERT_TRUE(m_map.Insert(MakeContact(1.0f), 0, 1));
    ASSERT_TRUE(m_map.Insert(MakeContact(2.0f), 0, 65537));
    ASSERT_EQ(m_map.Count(), 2);
    EXPECT_EQ(m_map.GetBucketHead(3062), 1); // the newest heads the chain
    EXPECT_EQ(m_map.GetNext(1), 0);
    EXPECT_EQ(m_map.GetNext(0), -1);
    EXPECT_EQ(m_map.Find(3062, 0, 1), 0);
    EXPECT_EQ(m_map.Find(3062, 0, 65537), 1);
    EXPECT_EQ(m_map.Find(3062, 0, 2), -1);
    // The pair exists but hangs in another bucket; Find follows just the chain it is given.
    EXPECT_EQ(m_map.Find(8165, 0, 1), -1);
    EXPECT_EQ(m_map.Find(0x10000, 0, 1), -1); // past the mask
}

TEST_F(PhysicsContactMapTest, The65thRecordGrowsTheMapTo256AndKeepsEveryChain) {
    for (uint32_t i = 0; i < 64; ++i) ASSERT_TRUE(m_map.Insert(MakeContact(float(i)), i, i + 1000));
    EXPECT_EQ(m_map.Capacity(), 64);
    ASSERT_TRUE(m_map.Insert(MakeContact(64.0f), 64, 1064));
    EXPECT_EQ(m_map.Capacity(), 256);
    ASSERT_EQ(m_map.Count(), 65);
    for (uint32_t i = 0; i <= 64; ++i) {
        SCOPED_TRACE(i);
        // The bucket is worked out with the mask the map has after growing, as a caller must do,
        // and not with one remembered from before.
        int32_t index = m_map.Find(PhysicsContactMap::Hash(i + 1000) & m_map.GetMask(), i, i + 1000);
        // Record i is still at index i, so growth moved the records without reordering them.
        ASSERT_EQ(index, int32_t(i));
        EXPECT_EQ(m_map.Records()[index].transforms[0].m[3][0], float(i));
    }
}

TEST_F(PhysicsContactMapTest, ClearEmptiesEveryBucketAndKeepsTheStorage) {
    ASSERT_TRUE(m_map.Insert(MakeContact(1.0f), 0, 1));
    ASSERT_TRUE(m_map.Insert(MakeContact(2.0f), 0, 2));
    const PhysicsContact* storage = m_map.Records();
    m_map.Clear();
    EXPECT_EQ(m_map.Count(), 0);
    EXPECT_EQ(m_map.Capacity(), 64);
    EXPECT_EQ(m_map.Records(), storage);
    EXPECT_EQ(m_map.GetBucketHead(3062), -1);
    EXPECT_EQ(m_map.GetBucketHead(8165), -1);
    ASSERT_TRUE(m_map.Insert(MakeContact(3.0f), 0, 2));
    EXPECT_EQ(m_map.Count(), 1);
    // The new record reuses index 0; a link left over from before Clear would show up here as
    // something other than -1.
    EXPECT_EQ(m_map.GetNext(0), -1);
}

TEST_F(PhysicsContactMapTest, RehashTwiceLeavesChainsThatEnd) {
    ASSERT_TRUE(m_map.Insert(MakeContact(1.0f), 0, 1));
    ASSERT_TRUE(m_map.Insert(MakeContact(2.0f), 0, 65537));
    // Rehash has to empty the buckets before linking the records again. Linking onto the old
    // chains could make a record its own successor, and a search would never reach -1.
    m_map.Rehash();
    m_map.Rehash();
    EXPECT_EQ(m_map.GetBucketHead(3062), 1);
    EXPECT_EQ(m_map.GetNext(1), 0);
    EXPECT_EQ(m_map.GetNext(0), -1);
}

TEST(PhysicsContactMapGrowthTest, AnEmptyMapGrowsToTwoAndInitBucketsRelinksStoredRecords) {
    PhysicsContactMap map;
    EXPECT_FALSE(map.Insert(MakeContact(1.0f), 0, 1)); // no buckets yet: nothing stored
    EXPECT_EQ(map.Count(), 0);
    ASSERT_TRUE(map.InitBuckets());
    ASSERT_TRUE(map.Insert(MakeContact(1.0f), 0, 1));
    EXPECT_EQ(map.Capacity(), 2);
    ASSERT_TRUE(map.InitBuckets()); // already set up: nothing changes
    EXPECT_EQ(map.Find(3062, 0, 1), 0);
    // Release drops buckets and records together, so a lookup that worked a moment ago now answers
    // -1.
    map.Release();
    EXPECT_EQ(map.Capacity(), 0);
    EXPECT_EQ(map.GetMask(), 0u);
    EXPECT_EQ(map.Find(3062, 0, 1), -1);
}

} // namespace
} // namespace kyv
