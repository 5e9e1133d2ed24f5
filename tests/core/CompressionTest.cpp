/*
 * Checks the zlib wrappers against zlib itself and watches where their work memory comes from.
 * Reproducible sample bytes are packed through the fixture, compared with the output of zlib's own
 * compress, and unpacked again. The size argument carries the capacity in and the length out, so
 * it has to be set again before a buffer is reused. The fixture creates the read buffers before
 * each test and frees them after it; the memory test tells the static buffers, the large buffer
 * and the heap apart by their counters.
 */
#include "core/Compression.h"

#include "core/MemoryHeap.h"
#include "core/ReadBuffers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zlib.h>

namespace kyv {
namespace {

// The generator runs from a fixed seed, so equal sizes give equal bytes. It steps for text bytes
// too: bytes 0 to 63 are noise, 64 to 127 are text, and byte 64 is the 'q' at 64 % 20 = 4. The
// phrase has 20 characters, so the index never reaches its terminator.
std::vector<uint8_t> SampleData(size_t size) {
    std::vector<uint8_t> data(size);
    uint32_t x = 12345;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Half text-like repetition, half noise.
        data[i] = (i / 64) % 2 ? uint8_t("the quick brown fox "[i % 20]) : uint8_t(x >> 24);
    }
    return data;
}

class ZlibTest : public ::testing::Test {
protected:
    void SetUp() override { ReadBuffers::Create(); }
    void TearDown() override {
        ReadBuffers::FreeLargeBuffer();
        ReadBuffers::FreeAll();
    }

    // compressBound gives zlib's worst-case length, so lack of room cannot be the cause of a
    // failure here. The buffer is then cut to the length that ZlibCompress wrote back.
    std::vector<uint8_t> Compress(const std::vector<uint8_t>& source) {
        std::vector<uint8_t> out(compressBound(uLong(source.size())));
        uint32_t size = uint32_t(out.size());
        EXPECT_EQ(ZlibCompress(source.data(), uint32_t(source.size()), out.data(), &size), 0);
        out.resize(size);
        return out;
    }
};

TEST_F(ZlibTest, RoundTripsAndMatchesZlibsOwnCompress) {
    for (size_t size : {size_t(0), size_t(1), size_t(1000), size_t(300000)}) {
        std::vector<uint8_t> source = SampleData(size);
        std::vector<uint8_t> packed = Compress(source);
        ASSERT_GE(packed.size(), 2u) << size;
        EXPECT_EQ(packed[0], 0x78) << "zlib header, 32 KB window";

        // Same settings as zlib's one-call compress: byte-identical output.
        std::vector<uint8_t> reference(compressBound(uLong(size)));
        uLongf refSize = uLongf(reference.size());
        ASSERT_EQ(compress(reference.data(), &refSize, source.data(), uLong(size)), Z_OK);
        reference.resize(refSize);
        EXPECT_EQ(packed, reference) << size;

        // The 16 spare bytes show that backSize is set to the real length instead of keeping the
        // capacity, and they leave room to pass even for the empty source.
        std::vector<uint8_t> back(size + 16);
        uint32_t backSize = uint32_t(back.size());
        ASSERT_TRUE(ZlibUncompress(back.data(), &backSize, packed.data(), uint32_t(packed.size()))) << size;
        ASSERT_EQ(backSize, size);
        back.resize(size);
        EXPECT_EQ(back, source);
    }
}

TEST_F(ZlibTest, DestinationOneByteTooSmallFails) {
    std::vector<uint8_t> source = SampleData(5000);
    std::vector<uint8_t> packed = Compress(source);

    std::vector<uint8_t> out(packed.size());
    // The buffer really holds packed.size() bytes; only the stated capacity is one less. The limit
    // must therefore come from the size argument, and the exact length must still be enough.
    uint32_t tight = uint32_t(packed.size() - 1);
    EXPECT_EQ(ZlibCompress(source.data(), uint32_t(source.size()), out.data(), &tight), Z_BUF_ERROR);
    uint32_t exact = uint32_t(packed.size());
    EXPECT_EQ(ZlibCompress(source.data(), uint32_t(source.size()), out.data(), &exact), 0);
    EXPECT_EQ(exact, packed.size());

    std::vector<uint8_t> back(source.size());
    uint32_t small = uint32_t(source.size() - 1);
    EXPECT_FALSE(ZlibUncompress(back.data(), &small, packed.data(), uint32_t(packed.size())));
    uint32_t zero = 0;
    EXPECT_FALSE(ZlibUncompress(back.data(), &zero, packed.data(), uint32_t(packed.size())));
}

TEST_F(ZlibTest, TruncatedOrInvalidStreamsFail) {
    std::vector<uint8_t> source = SampleData(20000);
    std::vector<uint8_t> packed = Compress(source);
    std::vector<uint8_t> back(source.size());

    struct Case {
        const char* what;
        std::vector<uint8_t> data;
    };
    std::vector<uint8_t> badHeader = packed;
    badHeader[0] = 0x00;
    std::vector<uint8_t> badChecksum = packed;
    // Flipping the last byte damages only the Adler-32 trailer. The data itself still inflates in
    // full, so the final comparison is what must refuse it.
    badChecksum.back() ^= 0xFF;
    // The header is otherwise valid: 0x78BB is 30907, a multiple of 31 as zlib requires. Bit 5 of
    // 0xBB asks for a preset dictionary, and the next four bytes are its id.
    std::vector<uint8_t> withDictionary = {0x78, 0xBB, 0, 0, 0, 1}; // FDICT set
    const Case cases[] = {
        {"empty", {}},
        {"header only", {packed.begin(), packed.begin() + 2}},
        {"half", {packed.begin(), packed.begin() + long(packed.size() / 2)}},
        {"no checksum", {packed.begin(), packed.end() - 4}},
        {"one byte short", {packed.begin(), packed.end() - 1}},
        {"bad header", badHeader},
        {"bad checksum", badChecksum},
        {"needs a dictionary", withDictionary},
    };
    for (const Case& c : cases) {
        uint32_t size = uint32_t(back.size());
        EXPECT_FALSE(ZlibUncompress(back.data(), &size, c.data.data(), uint32_t(c.data.size()))) << c.what;
        EXPECT_EQ(size, back.size()) << c.what << ": size untouched on failure";
    }
    uint32_t size = uint32_t(back.size());
    EXPECT_FALSE(ZlibUncompress(back.data(), &size, nullptr, 10));
    EXPECT_FALSE(ZlibUncompress(back.data(), nullptr, packed.data(), uint32_t(packed.size())));
    EXPECT_NE(ZlibCompress(source.data(), 10, back.data(), nullptr), 0);
    // Every failure above must have given its work memory back, including those that stop in the
    // middle of a stream.
    EXPECT_EQ(ReadBuffers::GetStaticBuffersInUse(), 0u);
}

TEST_F(ZlibTest, WorkMemoryComesFromTheReadBuffersAndIsGivenBack) {
    MemoryHeap* heap = GetGlobalHeap();
    ASSERT_NE(heap, nullptr);
    std::vector<uint8_t> source = SampleData(100000);
    std::vector<uint8_t> out(compressBound(uLong(source.size())));
    std::vector<uint8_t> back(source.size());

    // Deflate needs five blocks: four static ones and one more from the heap.
    int32_t allocsBefore = heap->GetCounters().allocations;
    uint32_t bytesBefore = heap->GetCounters().bytesInUse;
    uint32_t size = uint32_t(out.size());
    const int status = ZlibCompress(source.data(), uint32_t(source.size()), out.data(), &size);
    // Both counters are copied before the first assertion, so nothing an assertion does can enter
    // the numbers. The allocation count keeps its rise after the block is freed, while bytesInUse
    // falls back; together they show one block taken and returned.
    const int32_t deflateAllocs = heap->GetCounters().allocations - allocsBefore;
    const uint32_t deflateBytes = heap->GetCounters().bytesInUse;
    ASSERT_EQ(status, 0);
    EXPECT_EQ(deflateAllocs, 1);
    EXPECT_EQ(deflateBytes, bytesBefore);
    EXPECT_EQ(ReadBuffers::GetStaticBuffersInUse(), 0u);

    // With a large buffer the fifth block is the large buffer: no heap use.
    ASSERT_TRUE(ReadBuffers::CreateLargeBuffer());
    allocsBefore = heap->GetCounters().allocations;
    size = uint32_t(out.size());
    ASSERT_EQ(ZlibCompress(source.data(), uint32_t(source.size()), out.data(), &size), 0);
    EXPECT_EQ(heap->GetCounters().allocations, allocsBefore);
    EXPECT_FALSE(ReadBuffers::IsLargeBufferInUse());

    // Inflate fits into the static buffers.
    uint32_t backSize = uint32_t(back.size());
    ASSERT_TRUE(ZlibUncompress(back.data(), &backSize, out.data(), size));
    EXPECT_EQ(heap->GetCounters().allocations, allocsBefore);
    EXPECT_EQ(ReadBuffers::GetStaticBuffersInUse(), 0u);

    // With every read buffer taken, the work memory comes from the heap and
    // goes back there.
    std::vector<void*> taken;
    // A request for one byte still occupies a whole buffer, so kBufferCount of them exhaust the
    // static ones and the next request lands in the large buffer.
    for (uint32_t i = 0; i < ReadBuffers::kBufferCount; ++i) taken.push_back(ReadBuffers::Alloc(1));
    void* large = ReadBuffers::Alloc(1);
    ASSERT_TRUE(ReadBuffers::IsLargeBuffer(large));
    // The baselines are taken again once the buffers are occupied, so they cover the inflate call
    // alone.
    bytesBefore = heap->GetCounters().bytesInUse;
    allocsBefore = heap->GetCounters().allocations;
    backSize = uint32_t(back.size());
    const bool inflated = ZlibUncompress(back.data(), &backSize, out.data(), size);
    const int32_t allocs = heap->GetCounters().allocations - allocsBefore;
    const uint32_t bytesAfter = heap->GetCounters().bytesInUse;
    ASSERT_TRUE(inflated);
    EXPECT_EQ(back, source);
    EXPECT_GE(allocs, 1); // the inflate state (its window only when output is left for later)
    EXPECT_EQ(bytesAfter, bytesBefore);
    for (void* p : taken) ReadBuffers::Free(p);
    ReadBuffers::Free(large);
}

TEST_F(ZlibTest, AllocatorRefusesOverflowingRequests) {
    // 0x10000 * 0x10000 is 2^32, which wraps to 0 in 32 bits. Without the check zlib would get a
    // tiny block for a huge request.
    EXPECT_EQ(ZlibAlloc(nullptr, 0x10000, 0x10000), nullptr);
    void* p = ZlibAlloc(nullptr, 3, 7);
    ASSERT_NE(p, nullptr);
    ZlibFree(nullptr, p);
}

} // namespace
} // namespace kyv
