#include "core/ReadBuffers.h"

#include "core/MemoryHeap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace kyv {
namespace {

class ReadBuffersTest : public ::testing::Test {
protected:
    void SetUp() override { ReadBuffers::Create(); }
    void TearDown() override {
        ReadBuffers::FreeLargeBuffer();
        ReadBuffers::FreeAll();
    }

    // Takes the four static buffers.
    std::vector<void*> TakeStatic() {
        std::vector<void*> taken;
        for (uint32_t i = 0; i < ReadBuffers::kBufferCount; ++i) {
            void* p = ReadBuffers::Alloc(16);
            EXPECT_TRUE(ReadBuffers::IsStaticBuffer(p));
            taken.push_back(p);
        }
        return taken;
    }
    static void GiveBack(const std::vector<void*>& blocks) {
        for (void* p : blocks) ReadBuffers::Free(p);
    }
};

TEST_F(ReadBuffersTest, StaticBuffersAreHandedOutInOrderAndReused) {
    void* first = ReadBuffers::Alloc(ReadBuffers::kBufferSize);
    ASSERT_TRUE(ReadBuffers::IsStaticBuffer(first));
    memset(first, 0xAB, ReadBuffers::kBufferSize); // the whole 512 KB is usable
    void* second = ReadBuffers::Alloc(0);
    EXPECT_TRUE(ReadBuffers::IsStaticBuffer(second));
    EXPECT_NE(first, second);
    EXPECT_EQ(ReadBuffers::GetStaticBuffersInUse(), 2u);
    ReadBuffers::Free(first);
    EXPECT_EQ(ReadBuffers::Alloc(10), first); // the lowest free one again
    ReadBuffers::Free(first);
    ReadBuffers::Free(second);
    EXPECT_EQ(ReadBuffers::GetStaticBuffersInUse(), 0u);
    ReadBuffers::Free(nullptr);
}

TEST_F(ReadBuffersTest, FallbacksToTheLargeBufferAndTheHeap) {
    // Without a large buffer, an oversized request comes from the heap.
    void* heapBlock = ReadBuffers::Alloc(ReadBuffers::kBufferSize + 1);
    ASSERT_NE(heapBlock, nullptr);
    EXPECT_FALSE(ReadBuffers::IsStaticBuffer(heapBlock));
    ReadBuffers::Free(heapBlock);

    ASSERT_TRUE(ReadBuffers::CreateLargeBuffer());
    EXPECT_TRUE(ReadBuffers::HasLargeBuffer());
    // One byte over a static buffer, with the large buffer free: the large buffer.
    void* large = ReadBuffers::Alloc(ReadBuffers::kBufferSize + 1);
    EXPECT_TRUE(ReadBuffers::IsLargeBuffer(large));
    EXPECT_TRUE(ReadBuffers::IsLargeBufferInUse());
    memset(large, 1, ReadBuffers::kLargeBufferLimit);
    // With it in use: a heap block.
    void* other = ReadBuffers::Alloc(ReadBuffers::kBufferSize + 1);
    EXPECT_FALSE(ReadBuffers::IsLargeBuffer(other));
    EXPECT_FALSE(ReadBuffers::IsStaticBuffer(other));
    ReadBuffers::Free(other);
    ReadBuffers::Free(large);
    EXPECT_FALSE(ReadBuffers::IsLargeBufferInUse());

    // Too big even for the large buffer: the heap.
    void* huge = ReadBuffers::Alloc(ReadBuffers::kLargeBufferLimit + 1);
    ASSERT_NE(huge, nullptr);
    EXPECT_FALSE(ReadBuffers::IsLargeBuffer(huge));
    ReadBuffers::Free(huge);

    // A fifth small request while all four static buffers are taken: the
    // large buffer; a sixth: the heap.
    std::vector<void*> taken = TakeStatic();
    void* fifth = ReadBuffers::Alloc(100);
    EXPECT_TRUE(ReadBuffers::IsLargeBuffer(fifth));
    void* sixth = ReadBuffers::Alloc(100);
    EXPECT_FALSE(ReadBuffers::IsLargeBuffer(sixth));
    EXPECT_FALSE(ReadBuffers::IsStaticBuffer(sixth));
    ReadBuffers::Free(sixth);
    ReadBuffers::Free(fifth);
    GiveBack(taken);
}

TEST_F(ReadBuffersTest, HeapFallbackIsReturnedToTheHeap) {
    MemoryHeap* heap = GetGlobalHeap();
    ASSERT_NE(heap, nullptr);
    std::vector<void*> taken = TakeStatic();
    const uint32_t before = heap->GetCounters().bytesInUse;
    void* block = ReadBuffers::Alloc(4096);
    EXPECT_EQ(heap->GetCounters().bytesInUse - before, 4096u);
    ReadBuffers::Free(block);
    EXPECT_EQ(heap->GetCounters().bytesInUse, before);
    GiveBack(taken);
}

TEST_F(ReadBuffersTest, LargeBufferFreedWhileInUseIsReleasedWhenGivenBack) {
    ASSERT_TRUE(ReadBuffers::CreateLargeBuffer());
    void* large = ReadBuffers::Alloc(ReadBuffers::kBufferSize * 2);
    ASSERT_TRUE(ReadBuffers::IsLargeBuffer(large));
    ReadBuffers::FreeLargeBuffer(); // level loading ends while a reader holds it
    EXPECT_FALSE(ReadBuffers::HasLargeBuffer());
    void* next = ReadBuffers::Alloc(ReadBuffers::kBufferSize * 2);
    EXPECT_NE(next, large);
    ReadBuffers::Free(next);
    memset(large, 2, 100); // still valid
    ReadBuffers::Free(large);
    EXPECT_FALSE(ReadBuffers::IsLargeBuffer(large));
}

TEST_F(ReadBuffersTest, FreeAllForgetsBuffersStillInUseInsteadOfFreeingThem) {
    void* held = ReadBuffers::Alloc(64);
    ASSERT_TRUE(ReadBuffers::IsStaticBuffer(held));
    ASSERT_TRUE(ReadBuffers::CreateLargeBuffer()); // left behind: logged and freed
    ReadBuffers::FreeAll();
    EXPECT_FALSE(ReadBuffers::HasLargeBuffer());
    EXPECT_FALSE(ReadBuffers::IsStaticBuffer(held));
    memset(held, 3, ReadBuffers::kBufferSize); // the block is still ours
    ReadBuffers::Free(held);                   // and goes back to the heap

    // Without Create every request is a heap block.
    void* p = ReadBuffers::Alloc(8);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(ReadBuffers::IsStaticBuffer(p));
    ReadBuffers::Free(p);
}

TEST_F(ReadBuffersTest, ConcurrentUsersNeverShareABuffer) {
    std::atomic<bool> clash{false};
    auto worker = [&](uint8_t tag) {
        for (int i = 0; i < 2000; ++i) {
            auto* p = static_cast<uint8_t*>(ReadBuffers::Alloc(256));
            if (!p) {
                clash = true;
                return;
            }
            memset(p, tag, 256);
            for (int k = 0; k < 256; ++k)
                if (p[k] != tag) clash = true;
            ReadBuffers::Free(p);
        }
    };
    std::vector<std::thread> threads;
    for (uint8_t t = 1; t <= 6; ++t) threads.emplace_back(worker, t);
    for (std::thread& t : threads) t.join();
    EXPECT_FALSE(clash);
    EXPECT_EQ(ReadBuffers::GetStaticBuffersInUse(), 0u);
}

} // namespace
} // namespace kyv
