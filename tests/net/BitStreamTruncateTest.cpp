// Cutting a written stream back: the length and read cursor follow, the cut
// bits read as zero in the copied bytes, and later writes continue from the
// cut as if the cut data had never been written.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "net/BitStream.h"

namespace kyvNet {
namespace {

std::vector<uint8_t> Bytes(const BitStream& stream) {
    std::vector<uint8_t> bytes(size_t(stream.GetLength() + 7) / 8);
    if (!bytes.empty()) stream.CopyOut(bytes.data());
    return bytes;
}

TEST(BitStreamTruncateTest, TheCutDataIsGoneAndWritesGoOnFromTheCut) {
    const struct {
        int32_t keep;      // bits of the 0xFFFFFFFF pattern kept
        int32_t readFirst; // bits read before the cut
        int32_t cursor;    // the read cursor after it
    } cases[] = {
        {0, 0, 0}, {3, 0, 0}, {8, 8, 8}, {13, 20, 13}, {29, 5, 5}, {32, 32, 32},
    };
    for (const auto& c : cases) {
        BitStream stream;
        stream.WriteU8(0xFF);
        stream.WriteU8(0xFF);
        stream.WriteU16(0xFFFF);
        stream.WriteU32(0x12345678u); // a longer tail that the cut takes too
        stream.Truncate(c.keep + 32);
        uint8_t skipped[8];
        ASSERT_TRUE(stream.ReadBits(skipped, c.readFirst));
        stream.Truncate(c.keep);
        EXPECT_EQ(stream.GetLength(), c.keep);
        EXPECT_EQ(stream.GetReadCursor(), c.cursor) << c.keep;

        // The same as a stream that only ever held the kept bits.
        BitStream expected;
        for (int32_t i = 0; i < c.keep; ++i) expected.WriteOneBit();
        EXPECT_EQ(Bytes(stream), Bytes(expected)) << c.keep;
        stream.WriteU16(0x0A0B);
        expected.WriteU16(0x0A0B);
        EXPECT_EQ(Bytes(stream), Bytes(expected)) << c.keep;
    }
}

TEST(BitStreamTruncateTest, LengthsOutsideTheDataChangeNothing) {
    for (const int32_t bits : {-1, 17, 1000}) {
        BitStream stream;
        stream.WriteU16(0xBEEF);
        stream.Truncate(bits);
        EXPECT_EQ(stream.GetLength(), 16) << bits;
        uint16_t value = 0;
        ASSERT_TRUE(stream.ReadU16Checked(value));
        EXPECT_EQ(value, 0xBEEF);
    }
}

} // namespace
} // namespace kyvNet
