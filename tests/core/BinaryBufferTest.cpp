/*
 * Exercises a growable byte buffer in which writes append at the end and reads advance a separate
 * position from the start. Most tests build a buffer, fill it through the write calls and then
 * check size, capacity, read position and the values read back. The refusal cases matter as much
 * as the round trips, because they pin down which failed reads leave position and destination
 * alone and which ones change them. The numbers are exact, so a different growth rule or string
 * prefix breaks them.
 */
#include "core/BinaryBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace kyv;

namespace {

// ASSERT_TRUE leaves only this helper when it fails, so the calling test would carry on. It lets a
// test plant a string length without the characters that should follow it.
void WriteU32(BinaryBuffer& buffer, uint32_t value) {
    ASSERT_TRUE(buffer.Write(&value, 4));
}

// Numbers the elements 1 to 16 row by row, so m[r][c] is 4 * r + c + 1. The fourth column holds 4,
// 8, 12 and 16, which cannot be mistaken for the 0, 0, 0, 1 that a 4x3 read fills in.
Matrix4 SampleMatrix() {
    Matrix4 m;
    float v = 1.0f;
    for (auto& row : m.m) {
        for (float& x : row) x = v++;
    }
    return m;
}

} // namespace

TEST(BinaryBuffer, WriteByteDoublesCapacity) {
    BinaryBuffer buffer;
    // The capacity doubles only when a byte finds the buffer full: byte 3 takes it from 2 to 4,
    // byte 5 from 4 to 8 and byte 9 from 8 to 16.
    const uint32_t expected[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (uint32_t i = 0; i < 9; ++i) {
        ASSERT_TRUE(buffer.WriteByte(uint8_t(i + 1)));
        EXPECT_EQ(buffer.GetCapacity(), expected[i]) << "after byte " << i + 1;
        EXPECT_EQ(buffer.GetSize(), i + 1);
    }
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(buffer.GetData()[i], i + 1);
}

TEST(BinaryBuffer, WriteGrowsToExactEnd) {
    BinaryBuffer buffer;
    // Nine letters and the terminating zero, so writing all 10 bytes also stores a zero.
    const char bytes[10] = "abcdefghi";
    ASSERT_TRUE(buffer.Write(bytes, 3));
    EXPECT_EQ(buffer.GetCapacity(), 3u);
    // Size 3 plus 10 new bytes gives a capacity of exactly 13; unlike WriteByte, Write does not
    // round up by doubling.
    ASSERT_TRUE(buffer.Write(bytes, 10));
    EXPECT_EQ(buffer.GetCapacity(), 13u);
    EXPECT_EQ(buffer.GetSize(), 13u);
    EXPECT_EQ(std::memcmp(buffer.GetData(), "abcabcdefghi", 13), 0);
    // Within the capacity nothing moves.
    buffer.Clear();
    // Clear has kept the 13-byte block, so an equal pointer after the next write shows that
    // nothing was reallocated.
    const uint8_t* data = buffer.GetData();
    ASSERT_TRUE(buffer.Write(bytes, 5));
    EXPECT_EQ(buffer.GetData(), data);
    EXPECT_EQ(buffer.GetCapacity(), 13u);
    // Empty writes are accepted and change nothing; null with a length is not.
    EXPECT_TRUE(buffer.Write(nullptr, 0));
    EXPECT_FALSE(buffer.Write(nullptr, 4));
    EXPECT_EQ(buffer.GetSize(), 5u);
}

TEST(BinaryBuffer, ResizeReallocatesOnlyPastSizeAndCapacity) {
    BinaryBuffer buffer;
    ASSERT_TRUE(buffer.Resize(10));
    EXPECT_EQ(buffer.GetCapacity(), 10u);
    EXPECT_EQ(buffer.GetSize(), 10u);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(buffer.GetData()[i], 0) << "grown bytes are zeroed";

    ASSERT_TRUE(buffer.Resize(4));
    EXPECT_EQ(buffer.GetCapacity(), 10u);
    ASSERT_TRUE(buffer.Resize(8)); // above the old size, within the capacity
    EXPECT_EQ(buffer.GetCapacity(), 10u);
    // 12 is above the capacity of 10, so the block grows to exactly the requested size.
    ASSERT_TRUE(buffer.Resize(12));
    EXPECT_EQ(buffer.GetCapacity(), 12u);

    // Shrinking below the read position pulls it back.
    ASSERT_TRUE(buffer.SetReadPos(12));
    ASSERT_TRUE(buffer.Resize(6));
    EXPECT_EQ(buffer.GetReadPos(), 6u);
    EXPECT_EQ(buffer.GetRemaining(), 0u);
    // The end itself, 6, is a valid read position; one past it is refused.
    EXPECT_FALSE(buffer.SetReadPos(7));
}

TEST(BinaryBuffer, RefusesGrowthPast32Bits) {
    BinaryBuffer buffer;
    ASSERT_TRUE(buffer.WriteByte(1));
    // Size 1 plus UINT32_MAX is 0 in 32 bits, which a plain comparison would take as fitting the
    // capacity of 1.
    const uint8_t byte = 0;
    // The end would wrap: refused before any allocation or copy.
    EXPECT_FALSE(buffer.Write(&byte, UINT32_MAX));
    EXPECT_EQ(buffer.GetSize(), 1u);
    EXPECT_EQ(buffer.GetCapacity(), 1u);
}

TEST(BinaryBuffer, StringsRoundTrip) {
    BinaryBuffer buffer;
    ASSERT_TRUE(buffer.WriteString("wheel"));
    ASSERT_TRUE(buffer.WriteString(nullptr));
    // The explicit length keeps the zero in the middle; built from the bare literal the string
    // would end after "tu".
    ASSERT_TRUE(buffer.WriteStdString(std::string("tu\0rret", 7)));
    ASSERT_TRUE(buffer.WriteStdString(""));
    // Each string costs a 4-byte length plus its characters without a terminator, 28 bytes in all.
    // The null string is stored as length 0.
    EXPECT_EQ(buffer.GetSize(), 4u + 5 + 4 + 4 + 7 + 4);
    uint32_t prefix = 0;
    std::memcpy(&prefix, buffer.GetData(), 4);
    EXPECT_EQ(prefix, 5u);
    EXPECT_EQ(std::memcmp(buffer.GetData() + 4, "wheel", 5), 0);

    char name[256];
    std::string text = "old";
    EXPECT_TRUE(buffer.ReadCString(name));
    EXPECT_STREQ(name, "wheel");
    EXPECT_TRUE(buffer.ReadString(text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(buffer.ReadString(text));
    EXPECT_EQ(text, std::string("tu\0rret", 7));
    EXPECT_TRUE(buffer.ReadCString(name));
    EXPECT_STREQ(name, "");
    EXPECT_EQ(buffer.GetRemaining(), 0u);
}

// The destination holds 255 characters and a terminator. With 300 announced and present, 255 are
// copied, the result is false and the position still moves past all 300, so the next read starts
// at the right place. If characters are missing, the position stays at 4, just behind the length.
TEST(BinaryBuffer, ReadCStringCutsLongStrings) {
    struct Case {
        uint32_t length;  // announced
        uint32_t present; // characters actually in the buffer
        bool result;
        size_t copied;    // strlen of the destination afterwards
        uint32_t readPos; // after the call
    };
    const Case cases[] = {
        {255, 255, true, 255, 4 + 255}, {256, 256, false, 255, 4 + 256}, {300, 300, false, 255, 4 + 300},
        {300, 255, false, 255, 4}, // the first 255 are there, the rest is not
        {300, 100, false, 0, 4},   // not even 255
        {10, 9, false, 0, 4},      // short string that is not all there
        {0xFFFFFFFFu, 20, false, 0, 4},
    };
    for (const Case& c : cases) {
        BinaryBuffer buffer;
        WriteU32(buffer, c.length);
        const std::string chars(c.present, 'x');
        ASSERT_TRUE(buffer.Write(chars.data(), c.present));
        char name[256];
        // The fill contains no zero, so strlen gives the expected count only if ReadCString wrote
        // a terminator, even when it copied nothing.
        std::memset(name, '?', sizeof(name));
        EXPECT_EQ(buffer.ReadCString(name), c.result) << "length " << c.length;
        EXPECT_EQ(std::strlen(name), c.copied) << "length " << c.length;
        EXPECT_EQ(buffer.GetReadPos(), c.readPos) << "length " << c.length;
    }
}

TEST(BinaryBuffer, ShortReadsAreRefusedWithoutMoving) {
    BinaryBuffer buffer;
    const uint8_t three[3] = {1, 2, 3};
    ASSERT_TRUE(buffer.Write(three, 3));

    uint32_t word = 0xAAAAAAAAu;
    EXPECT_FALSE(buffer.Read(&word, 4));
    EXPECT_FALSE(buffer.ReadValue(word));
    EXPECT_EQ(word, 0xAAAAAAAAu);
    EXPECT_EQ(buffer.GetReadPos(), 0u);

    // Three bytes cannot hold the 4-byte length, so the destination keeps its text. Once the
    // length has been read, a failure empties or cuts the destination instead.
    char name[256] = "kept";
    EXPECT_FALSE(buffer.ReadCString(name)); // no room for the length
    EXPECT_STREQ(name, "kept");
    std::string text = "kept";
    EXPECT_FALSE(buffer.ReadString(text));
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(buffer.GetReadPos(), 0u);

    uint8_t byte = 0;
    EXPECT_TRUE(buffer.ReadByte(byte));
    EXPECT_EQ(byte, 1);
    EXPECT_TRUE(buffer.Read(nullptr, 0));
    uint16_t half = 0;
    // One byte is already taken, so these two end exactly at the size of 3, which is still
    // allowed.
    EXPECT_TRUE(buffer.ReadValue(half));
    EXPECT_FALSE(buffer.ReadByte(byte));
    EXPECT_EQ(buffer.GetReadPos(), 3u);

    // Reading an empty buffer never touches memory.
    BinaryBuffer empty;
    EXPECT_FALSE(empty.ReadByte(byte));
    EXPECT_FALSE(empty.ReadString(text));
    Matrix4 m;
    EXPECT_FALSE(empty.ReadMatrix43(m));
}

TEST(BinaryBuffer, ReadStringWithOverlongLengthFailsWithoutAllocating) {
    BinaryBuffer buffer;
    WriteU32(buffer, 0xFFFFFFF0u);
    ASSERT_TRUE(buffer.Write("abc", 3));
    std::string text = "kept";
    EXPECT_FALSE(buffer.ReadString(text));
    // The length was read before the failure, so the text is cleared and the position rests at 4,
    // with the three characters unread.
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(buffer.GetReadPos(), 4u);
    EXPECT_EQ(buffer.GetRemaining(), 3u);
}

TEST(BinaryBuffer, Matrix43RoundTripAndPartialReads) {
    const Matrix4 source = SampleMatrix();
    BinaryBuffer full;
    ASSERT_TRUE(full.WriteMatrix43(source));
    EXPECT_EQ(full.GetSize(), BinaryBuffer::kMatrix43Size);
    Matrix4 read = Matrix4::Zero();
    EXPECT_TRUE(full.ReadMatrix43(read));
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(read.m[r][c], source.m[r][c]);
        // The fourth column is not stored; the read supplies 0, 0, 0, 1 whatever the source held
        // there.
        EXPECT_EQ(read.m[r][3], r == 3 ? 1.0f : 0.0f);
    }

    // 40 bytes: three rows are read, the fourth is left, the fourth column
    // is still set.
    BinaryBuffer partial;
    // A row is three floats or 12 bytes, so 40 bytes hold three rows and 4 bytes that are too few
    // for a fourth.
    ASSERT_TRUE(partial.Write(full.GetData(), 40));
    Matrix4 m = Matrix4::Zero();
    // Two markers: 77 sits in the row that is not reached and must survive, 5 sits in the fourth
    // column and must be overwritten.
    m.m[3][0] = 77.0f;
    m.m[0][3] = 5.0f;
    EXPECT_FALSE(partial.ReadMatrix43(m));
    EXPECT_EQ(partial.GetReadPos(), 36u);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(m.m[r][c], source.m[r][c]);
    }
    EXPECT_EQ(m.m[3][0], 77.0f);
    EXPECT_EQ(m.m[0][3], 0.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
}

TEST(BinaryBuffer, Vec3RoundTripAndCutReads) {
    BinaryBuffer full;
    ASSERT_TRUE(full.WriteVec3(Vec3{1.5f, -2.0f, 3.25f}));
    EXPECT_EQ(full.GetSize(), 12u);
    Vec3 read;
    EXPECT_TRUE(full.ReadVec3(read));
    EXPECT_EQ(read.x, 1.5f);
    EXPECT_EQ(read.y, -2.0f);
    EXPECT_EQ(read.z, 3.25f);

    // Two of the three floats: nothing is taken and the position stays.
    BinaryBuffer cut;
    ASSERT_TRUE(cut.Write(full.GetData(), 8));
    // Unlike the matrix, which is read row by row, a vector is read whole or not at all.
    Vec3 kept{7.0f, 8.0f, 9.0f};
    EXPECT_FALSE(cut.ReadVec3(kept));
    EXPECT_EQ(cut.GetReadPos(), 0u);
    EXPECT_EQ(kept.x, 7.0f);
    EXPECT_EQ(kept.y, 8.0f);
    EXPECT_EQ(kept.z, 9.0f);
}

TEST(BinaryBuffer, MoveTransfersOwnership) {
    BinaryBuffer a;
    ASSERT_TRUE(a.WriteString("engine"));
    BinaryBuffer b(std::move(a));
    EXPECT_EQ(a.GetSize(), 0u);
    EXPECT_EQ(a.GetData(), nullptr);
    EXPECT_EQ(b.GetSize(), 10u);
    BinaryBuffer c;
    // Gives c contents of its own, so the move assignment has to replace a filled buffer; reading
    // "engine" from the start shows that the old byte is gone.
    ASSERT_TRUE(c.WriteByte(1));
    c = std::move(b);
    std::string text;
    EXPECT_TRUE(c.ReadString(text));
    EXPECT_EQ(text, "engine");
    // Release gives up the block, where Clear keeps it, and the buffer can be written again
    // afterwards.
    c.Release();
    EXPECT_EQ(c.GetCapacity(), 0u);
    EXPECT_TRUE(c.WriteByte(9));
}
