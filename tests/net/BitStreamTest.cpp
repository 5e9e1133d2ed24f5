// The bit stream: the wire layout of every plain and packed field, reads that
// fail without moving, strings cut and skipped, growth from the inline store,
// the buffers it must not write or free, and its limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/Math.h"
#include "core/MemoryHeap.h"
#include "core/Rand.h"
#include "net/BitStream.h"
#include "support/LogCapture.h"

namespace {

using kyvNet::BitStream;
using kyvNet::CompressedQuat;
using kyvNet::CompressedVec3;

// The written bytes of a stream, (length + 7) / 8 of them.
std::vector<uint8_t> StreamBytes(const BitStream& stream) {
    // The vector gets its size before the copy because CopyOut writes whole bytes into memory it
    // is given. 17 bits give (17 + 7) / 8 = 3 bytes, an empty stream gives none.
    std::vector<uint8_t> bytes(size_t((stream.GetLength() + 7) / 8));
    stream.CopyOut(bytes.data());
    return bytes;
}

// The wire rule written out bit by bit: bit k of a value goes to stream bit
// (cursor + k), stream bit i is bit (i mod 8) of byte (i div 8).
struct BitModel {
    // Grows by one entry per stream bit, so its size is the length the stream must report.
    std::vector<bool> bits;
    void Put(uint64_t value, int count) {
        // count must stay at or below 64, since shifting a 64-bit value further is undefined. The
        // random test below has fields of up to 90 bits and therefore puts them in one bit at a
        // time.
        for (int k = 0; k < count; ++k) bits.push_back(((value >> k) & 1) != 0);
    }
    bool Matches(const BitStream& stream) const {
        // The lengths are compared first; only then does the loop below index no further than the
        // bytes the stream has written.
        if (stream.GetLength() != int32_t(bits.size())) return false;
        const uint8_t* data = stream.GetData();
        for (size_t i = 0; i < bits.size(); ++i)
            if (bool((data[i / 8] >> (i % 8)) & 1) != bits[i]) return false;
        return true;
    }
};

// Each case writes into a fresh stream, and the bit count is checked beside the bytes: 11 bits and
// 16 bits both copy out as two bytes, so the bytes alone would not show a wrong length.
TEST(BitStreamLayoutTest, FieldsLandLeastSignificantBitFirstWithoutAlignment) {
    struct Case {
        const char* name;
        void (*write)(BitStream&);
        std::vector<uint8_t> bytes;
        int32_t bits;
    };
    const Case cases[] = {
        // The byte's low 5 bits sit in bits 3..7 of byte 0, its high 3 bits in bits 0..2 of byte 1.
        {"3 bits then a byte",
         [](BitStream& s) {
             // 0xB6 is 10110110. Its low five bits, 10110, go above the 101 and make byte 0
             // 10110101 (0xB5); the high three, 101, make byte 1 0x05.
             const uint8_t three = 0b101;
             s.WriteBits(&three, 3);
             s.WriteU8(0xB6);
         },
         {uint8_t(0b101 | (0xB6 << 3)), uint8_t(0xB6 >> 5)},
         11},
        {"u16 low byte first", [](BitStream& s) { s.WriteU16(0x1234); }, {0x34, 0x12}, 16},
        {"u32 low byte first", [](BitStream& s) { s.WriteU32(0x89ABCDEFu); }, {0xEF, 0xCD, 0xAB, 0x89}, 32},
        {"u64 low byte first",
         [](BitStream& s) { s.WriteU64(0x0102030405060708ull); },
         {8, 7, 6, 5, 4, 3, 2, 1},
         64},
        {"float as its single pattern", [](BitStream& s) { s.WriteF32(1.0f); }, {0x00, 0x00, 0x80, 0x3F}, 32},
        {"bits: whole bytes then the low bits of the next",
         [](BitStream& s) {
             // Only the low four bits of the 0xFF may arrive. The other four must not leak into
             // the upper half of the last byte, which has to read 0x0F.
             const uint8_t source[] = {0xAA, 0xFF};
             s.WriteBits(source, 12);
         },
         {0xAA, 0x0F},
         12},
        {"constant bits and bools",
         [](BitStream& s) {
             // Written in the order 1, 0, 1, 0, 1, the first bit lands lowest, so the five calls
             // give 0b10101 with the upper three bits zero.
             s.WriteOneBit();
             s.WriteZeroBit();
             s.WriteBool(true);
             s.WriteBool(false);
             s.WriteOneBit();
         },
         {0b10101},
         5},
        {"text and its terminator", [](BitStream& s) { s.WriteString("ab"); }, {'a', 'b', 0}, 24},
        {"text cut to maximum - 1", [](BitStream& s) { s.WriteString("abcdef", 4); }, {'a', 'b', 'c', 0}, 32},
        {"null text is empty", [](BitStream& s) { s.WriteString(nullptr, 8); }, {0}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitStream stream;
        c.write(stream);
        EXPECT_EQ(stream.GetLength(), c.bits);
        EXPECT_EQ(StreamBytes(stream), c.bytes);
    }
}

// Every field at every bit offset, across the end of the inline store (the
// growth) and the end of a received buffer (the last-bytes paths): the bytes
// follow the wire rule, and both the stream and a reader over its copied
// bytes give every value back.
TEST(BitStreamLayoutTest, RandomFieldRunsFollowTheWireRuleAndReadBack) {
    // The fixed seed makes the same fields come up in every execution, so a failing run number can
    // be repeated.
    kyv::SRand(58);
    auto draw64 = [] {
        uint64_t v = 0;
        // Each step moves the earlier draws up by 15 bits. Five steps span 75 bit positions,
        // enough to reach all 64 bits of the result; the surplus of the first draw falls off the
        // top.
        for (int i = 0; i < 5; ++i) v = (v << 15) ^ uint64_t(kyv::Rand());
        return v;
    };
    struct Field {
        int kind;
        int bits;
        uint8_t raw[12]; // the value's bits, the rest zero
    };
    for (int run = 0; run < 8; ++run) {
        SCOPED_TRACE(run);
        BitStream stream;
        BitModel model;
        std::vector<Field> fields;
        // 5200 lies beyond the 4096 bits of the inline store, so each run has to grow. The last
        // field may carry the length past 5200 by as much as 89 bits.
        while (stream.GetLength() < 5200) {
            Field f{kyv::Rand() % 7, 0, {}};
            switch (f.kind) {
            case 0:
                f.bits = 1;
                break;
            case 1:
                f.bits = 8;
                break;
            case 2:
                f.bits = 16;
                break;
            case 3:
                f.bits = 32;
                break;
            case 4:
                f.bits = 64;
                break;
            default:
                // 1 to 90 bits: wider than a 64-bit word, so WriteBits must work across words, yet
                // within the 96 bits that raw holds.
                f.bits = 1 + kyv::Rand() % 90;
                break; // WriteBits, kinds 5 and 6
            }
            const uint64_t low = draw64(), high = draw64();
            std::memcpy(f.raw, &low, 8);
            std::memcpy(f.raw + 8, &high, 4);
            // Clears every bit from f.bits up to 95. A 12-bit field keeps byte 0 and the low half
            // of byte 1. The memcmp over all 12 bytes after reading depends on these zeros.
            for (int k = f.bits; k < 96; ++k) f.raw[k / 8] &= uint8_t(~(1u << (k % 8)));
            uint64_t value = 0;
            // On a little-endian host this makes bit k of raw bit k of value, the same numbering
            // the model uses. Fields wider than 64 bits are written from raw instead.
            std::memcpy(&value, f.raw, 8);
            switch (f.kind) {
            case 0:
                stream.WriteBool(value != 0);
                break;
            case 1:
                stream.WriteU8(uint8_t(value));
                break;
            case 2:
                stream.WriteU16(uint16_t(value));
                break;
            case 3:
                stream.WriteU32(uint32_t(value));
                break;
            case 4:
                stream.WriteU64(value);
                break;
            default:
                stream.WriteBits(f.raw, f.bits);
                break;
            }
            // The model takes its bits from raw, not from value, so that fields over 64 bits are
            // covered by the same loop.
            for (int k = 0; k < f.bits; ++k) model.Put(f.raw[k / 8] >> (k % 8), 1);
            fields.push_back(f);
        }
        // The layout is checked before anything is read back; a writer and a reader that shared
        // the same mistake would otherwise agree with each other.
        ASSERT_TRUE(model.Matches(stream));
        EXPECT_FALSE(stream.IsOnInlineStore());

        const std::vector<uint8_t> bytes = StreamBytes(stream);
        // A received stream knows only whole bytes, so its length is rounded up: 5203 written bits
        // become 651 bytes, or 5208 bits.
        BitStream received(bytes.data(), uint32_t(bytes.size()));
        for (BitStream* reader : {&stream, &received}) {
            for (const Field& f : fields) {
                // Starts at zero because a narrow read fills only its own bytes, while the
                // comparison covers all 12.
                uint8_t raw[12] = {};
                uint8_t u8 = 0;
                uint16_t u16 = 0;
                uint32_t u32 = 0;
                uint64_t u64 = 0;
                switch (f.kind) {
                case 0:
                    // A bool comes back as byte 0 or 1, which is what raw[0] holds once its upper
                    // seven bits have been cleared.
                    u8 = reader->ReadBool() ? 1 : 0, std::memcpy(raw, &u8, 1);
                    break;
                case 1:
                    reader->ReadU8Checked(u8), std::memcpy(raw, &u8, 1);
                    break;
                case 2:
                    reader->ReadU16Checked(u16), std::memcpy(raw, &u16, 2);
                    break;
                case 3:
                    reader->ReadU32Checked(u32), std::memcpy(raw, &u32, 4);
                    break;
                case 4:
                    u64 = reader->ReadU64(), std::memcpy(raw, &u64, 8);
                    break;
                default:
                    reader->ReadBits(raw, f.bits);
                    break;
                }
                // The results of the reads above are dropped, so this is where a failed read
                // shows, at the field that caused it.
                ASSERT_TRUE(reader->IsOk());
                ASSERT_EQ(std::memcmp(raw, f.raw, sizeof raw), 0) << "kind " << f.kind << " bits " << f.bits;
            }
            // The stream itself ends exactly at its last field. The received one still has the
            // zero bits that filled its last byte, 0 to 7 of them.
            EXPECT_EQ(reader->GetBitsLeft(),
                      reader == &received ? int32_t(bytes.size() * 8) - stream.GetLength() : 0);
        }
    }
}

TEST(BitStreamReadTest, AShortReadFailsWithoutMovingAndTheNextReadWorks) {
    BitStream stream;
    stream.WriteU8(0x5A);
    const uint8_t seven = 0x7F;
    stream.WriteBits(&seven, 7);
    ASSERT_EQ(stream.GetBitsLeft(), 15);

    // 16 bits are asked for and 15 are left. The odd starting value shows that a failed read
    // leaves the output variable alone.
    uint16_t u16 = 0xBEEF;
    EXPECT_FALSE(stream.ReadU16Checked(u16));
    EXPECT_FALSE(stream.IsOk());
    EXPECT_EQ(u16, 0xBEEF);
    EXPECT_EQ(stream.GetReadCursor(), 0);
    uint8_t u8 = 0;
    EXPECT_TRUE(stream.ReadU8Checked(u8));
    // The ok state speaks for the latest read only: the success here sets it again after the
    // failure above.
    EXPECT_TRUE(stream.IsOk());
    EXPECT_EQ(u8, 0x5A);

    // The 7 left: every wider read fails and leaves them where they are.
    uint8_t bytes[16];
    // The 0xCC filling makes every byte that a read touches visible, both in the failed reads and
    // beside the partial one.
    std::memset(bytes, 0xCC, sizeof bytes);
    uint32_t u32 = 7;
    float f = 2.0f;
    EXPECT_FALSE(stream.ReadBits(bytes, 8));
    EXPECT_EQ(bytes[0], 0xCC);
    EXPECT_FALSE(stream.ReadBits(bytes, -1));
    EXPECT_FALSE(stream.ReadU32Checked(u32));
    EXPECT_FALSE(stream.ReadF32Checked(f));
    // This read and the three below return their value directly, so a failure can only answer with
    // a default: zero, the zero vector or an identity. IsOk tells that apart from a real value.
    EXPECT_EQ(stream.ReadU64(), 0u);
    EXPECT_EQ(stream.ReadCompressedVec3(), kyv::Vec3{});
    EXPECT_EQ(stream.ReadCompressedQuat(), kyv::Quat::Identity());
    EXPECT_EQ(stream.ReadTransform(), kyv::Matrix4::Identity());
    EXPECT_EQ(u32, 7u);
    EXPECT_EQ(f, 2.0f);
    EXPECT_EQ(stream.GetReadCursor(), 8);

    // A partial byte keeps only its low bits.
    EXPECT_TRUE(stream.ReadBits(bytes, 7));
    // The upper bit is cleared, not kept from the 0xCC that was there (which would give 0xFF), and
    // the next byte is not touched.
    EXPECT_EQ(bytes[0], 0x7F);
    EXPECT_EQ(bytes[1], 0xCC);
    // At the end false looks the same as a written zero bit; only the ok state tells them apart.
    EXPECT_FALSE(stream.ReadBool());
    EXPECT_FALSE(stream.IsOk());
}

// A transform cut one bit short leaves the cursor before it, so a caller can
// tell a cut record from a garbled one.
TEST(BitStreamReadTest, ACutTransformLeavesTheCursorBeforeIt) {
    BitStream full;
    full.WriteTransform(kyv::Matrix4::FromTranslation({1, 2, 3}));
    // 49 bits of quaternion and 64 bits of vector.
    ASSERT_EQ(full.GetLength(), 113);
    const std::vector<uint8_t> bytes = StreamBytes(full);
    BitStream cut;
    // With 112 bits the whole quaternion is present and only the vector lacks its last bit. The
    // cursor must still end at 0, not at 49 after the part that could be read.
    cut.WriteBits(bytes.data(), 112);
    EXPECT_EQ(cut.ReadTransform(), kyv::Matrix4::Identity());
    EXPECT_FALSE(cut.IsOk());
    EXPECT_EQ(cut.GetReadCursor(), 0);
}

TEST(BitStreamStringTest, ALongTextIsCutAndItsRestSkipped) {
    BitStream stream;
    stream.WriteString("abcdef");
    // A marker behind the text: it reads back correctly only if the skip ends exactly after the
    // terminator.
    stream.WriteU8(0x42);
    char text[4] = {'x', 'x', 'x', 'x'};
    EXPECT_TRUE(stream.ReadString(text, 4));
    EXPECT_STREQ(text, "abc");
    // Six letters and the terminator, although only three letters fitted into the caller's four
    // bytes.
    EXPECT_EQ(stream.GetReadCursor(), 7 * 8);
    uint8_t next = 0;
    EXPECT_TRUE(stream.ReadU8Checked(next));
    EXPECT_EQ(next, 0x42);
}

TEST(BitStreamStringTest, ATextWithoutItsEndFailsTerminatedAndLeavesOkSet) {
    struct Case {
        const char* bytes;
        int32_t maximum;
        const char* text;
    };
    const Case cases[] = {
        {"hello", 16, "hello"}, // the end is missing
        {"hello", 3, "he"},     // cut and then the end is missing
        {"", 16, ""},           // nothing at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // strlen leaves out the closing zero, so the stream truly ends without a terminator.
        BitStream stream(reinterpret_cast<const uint8_t*>(c.bytes), uint32_t(std::strlen(c.bytes)));
        char text[16];
        std::memset(text, 'x', sizeof text);
        // A maximum of 3 leaves room for two letters and the zero the reader adds itself, hence
        // "he".
        EXPECT_FALSE(stream.ReadString(text, c.maximum));
        EXPECT_STREQ(text, c.text);
        // Unlike the other reads, a string without its end is reported by the return value alone,
        // and the bits it consumed stay consumed.
        EXPECT_TRUE(stream.IsOk());
        EXPECT_EQ(stream.GetBitsLeft(), 0);
    }
}

TEST(BitStreamBufferTest, The4097thBitMovesToA1025ByteHeapBufferKeepingTheFirst512) {
    BitStream stream;
    EXPECT_EQ(stream.GetCapacity(), 4096);
    // 512 bytes are exactly 4096 bits, so the store is full but has not been left yet. Stepping by
    // 7 makes neighbouring bytes differ (1, 8, 15), so a shifted copy would show.
    for (int i = 0; i < 512; ++i) stream.WriteU8(uint8_t(i * 7 + 1));
    EXPECT_TRUE(stream.IsOnInlineStore());
    EXPECT_EQ(stream.GetCapacity(), 4096);

    // The counters enclose a single write, so their difference is the new buffer and nothing else.
    const kyv::HeapCounters before = kyv::GetGlobalHeap()->GetCounters();
    stream.WriteOneBit();
    const kyv::HeapCounters after = kyv::GetGlobalHeap()->GetCounters();
    EXPECT_FALSE(stream.IsOnInlineStore());
    EXPECT_TRUE(stream.OwnsHeapBuffer());
    // Growth takes twice the bits needed: 2 * 4097 = 8194, which fill (8194 + 7) / 8 = 1025 bytes.
    EXPECT_EQ(stream.GetCapacity(), 8194);
    EXPECT_EQ(after.bytesInUse - before.bytesInUse, 1025u);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(stream.GetData()[i], uint8_t(i * 7 + 1)) << i;
    // Stream bit 4096 is bit 0 of byte 512; the other seven bits of that byte must be zero.
    EXPECT_EQ(stream.GetData()[512], 1);
}

// Received bytes are only read: a write moves the stream onto a heap copy
// that keeps them, and the caller's buffers are never freed by the stream
// (the sanitizer run catches a free of the stack arrays).
TEST(BitStreamBufferTest, ForeignBuffersAreNeitherWrittenNorFreed) {
    const uint8_t packet[6] = {1, 2, 3, 4, 5, 6};
    uint8_t large[32];
    std::memset(large, 0x77, sizeof large);
    {
        BitStream received(packet, sizeof packet);
        EXPECT_FALSE(received.OwnsHeapBuffer());
        EXPECT_EQ(received.GetLength(), 48);
        received.WriteU8(0xFF);
        EXPECT_EQ(received.GetLength(), 56);
        EXPECT_NE(received.GetData(), packet);
        EXPECT_TRUE(received.OwnsHeapBuffer());
        EXPECT_EQ(StreamBytes(received), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0xFF}));
    }
    {
        // Reset leaves room for whole words in a larger packet: still not written.
        BitStream received(large, sizeof large);
        received.Reset();
        // One word of zeros and one of ones: both differ from the 0x77 filling, so either of them
        // landing in the packet would be noticed after the block.
        received.WriteU32(0);
        received.WriteU32(0xFFFFFFFFu);
        EXPECT_NE(received.GetData(), large);
        EXPECT_EQ(received.GetLength(), 64);
    }
    // Compared after the blocks have closed, so that the destructors have run as well.
    EXPECT_EQ(std::vector<uint8_t>(packet, packet + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(std::vector<uint8_t>(large, large + sizeof large), std::vector<uint8_t>(sizeof large, 0x77));

    uint8_t buffer[4] = {};
    {
        // The CallerBuffer tag is what permits writing into foreign memory, up to its 32 bits; the
        // plain constructor above treats its bytes as read-only.
        BitStream caller(BitStream::CallerBuffer{}, buffer, sizeof buffer);
        EXPECT_EQ(caller.GetCapacity(), 32);
        caller.WriteU32(0xA1B2C3D4u);
        EXPECT_EQ(caller.GetData(), buffer);
        caller.WriteU8(0xE5); // 40 bits: onto an 80-bit heap buffer that keeps the 4 bytes
        EXPECT_NE(caller.GetData(), buffer);
        EXPECT_EQ(caller.GetCapacity(), 80);
        EXPECT_EQ(StreamBytes(caller), (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1, 0xE5}));
    }
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));

    // With no room at all, whether the address is real or null, the very first bit has to go to
    // the heap.
    for (uint8_t* none : {buffer, static_cast<uint8_t*>(nullptr)}) {
        BitStream empty(BitStream::CallerBuffer{}, none, 0);
        empty.WriteBool(true);
        EXPECT_TRUE(empty.OwnsHeapBuffer());
        EXPECT_EQ(empty.GetLength(), 1);
        EXPECT_TRUE(empty.ReadBool());
    }
    // A null packet counts as empty whatever length is claimed for it.
    BitStream nothing(nullptr, 100);
    EXPECT_EQ(nothing.GetLength(), 0);
    EXPECT_FALSE(nothing.PeekBitUnchecked());
}

TEST(BitStreamBufferTest, BadCountsAndTheSizeLimitWriteNothing) {
    kyv::test::LogCapture log(kyv::LOG_ERROR, kyv::test::LogCapture::Dispatcher::Create);
    BitStream stream;
    stream.WriteU8(0x11);
    const uint8_t source[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Negative counts and a null source are ignored without an error in the log, in contrast to
    // the size limit further down.
    stream.WriteBits(source, -5);
    stream.WriteBits(nullptr, 8);
    stream.Reserve(-100);
    EXPECT_EQ(stream.GetLength(), 8);
    EXPECT_EQ(log.Size(), 0u);

    // Passing INT32_MAX bits is refused before anything is taken or read
    // (the source holds 4 bytes; reading more would trip the sanitizer).
    stream.WriteBits(source, INT32_MAX - 4);
    stream.Reserve(INT32_MAX);
    EXPECT_EQ(stream.GetLength(), 8);
    EXPECT_TRUE(stream.IsOnInlineStore());
    EXPECT_EQ(stream.GetCapacity(), 4096);
    // One error for each of the two refused calls.
    EXPECT_EQ(log.Count(kyv::LOG_ERROR), 2);
    uint8_t back = 0;
    EXPECT_TRUE(stream.ReadU8Checked(back));
    EXPECT_EQ(back, 0x11);
}

TEST(BitStreamPackTest, TheQuantiserKeepsItsTwoScales) {
    struct Case {
        float v;
        uint16_t q;
    };
    // The expected values follow (v + 1) * 32767, so 1 gives 65534, not 65535. Input outside -1..1
    // is clamped first, and NaN becomes 0.
    const Case cases[] = {{-1.0f, 0}, {0.0f, 32767}, {1.0f, 65534}, {5.0f, 65534}, {-5.0f, 0}, {NAN, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(kyvNet::QuantiseUnit(c.v), c.q);
    }
    // The way back follows q * 2 / 65535 - 1, a slightly different scale. So 0 travels as 32767
    // and returns as about -0.0000153, and 1 returns as about 0.99997.
    EXPECT_EQ(kyvNet::UnquantiseUnit(0), -1.0f);
    EXPECT_NEAR(kyvNet::UnquantiseUnit(65534), 0.99997f, 0.000005f);
    EXPECT_NEAR(kyvNet::UnquantiseUnit(32767), -0.0000153f, 0.0000001f);
}

TEST(BitStreamPackTest, CompressedVectorsKeepWithinTheirRoundedLength) {
    struct Case {
        kyv::Vec3 v;
        uint16_t length;
        float tolerance; // < 0: does not come back
    };
    // The length is rounded up, which keeps each component divided by it within -1..1: the fourth
    // vector is about 1237.44 long and sends 1238. Its step is then 1238 * 2 / 65535, about 0.038,
    // just inside its tolerance.
    const Case cases[] = {
        {{0, 0, 0}, 0, 0.0f},
        {{3, 4, 0}, 5, 0.0003f},
        {{-0.25f, 0.5f, 0.1f}, 1, 0.00005f},
        {{-1200.5f, 300, 7}, 1238, 0.04f},
        {{0, 0, 40000}, 40000, -1.0f}, // the length field is read as signed
        {{NAN, 1, 1}, 0, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.v.x << "," << c.v.y << "," << c.v.z);
        const CompressedVec3 packed = CompressedVec3::Pack(c.v);
        EXPECT_EQ(packed.length, c.length);
        BitStream stream;
        stream.WriteCompressedVec3(c.v);
        EXPECT_EQ(stream.GetLength(), 64);
        const kyv::Vec3 back = stream.ReadCompressedVec3();
        EXPECT_TRUE(stream.IsOk());
        // Exact equality is meant: the stream and the packed struct must go through the same
        // arithmetic.
        EXPECT_EQ(back, packed.Unpack());
        if (c.tolerance >= 0.0f) {
            EXPECT_NEAR(back.x, c.v.x, c.tolerance);
            EXPECT_NEAR(back.y, c.v.y, c.tolerance);
            EXPECT_NEAR(back.z, c.v.z, c.tolerance);
        } else if (std::isfinite(c.v.x)) {
            // 40000 taken as a signed 16-bit number is 40000 - 65536 = -25536, so the vector comes
            // back pointing the other way.
            EXPECT_LT(back.z, 0.0f);
        } else {
            EXPECT_EQ(back, (kyv::Vec3{0, 0, 0}));
        }
    }
}

TEST(BitStreamPackTest, CompressedQuaternionsRebuildWFromItsSign) {
    BitStream stream;
    stream.WriteCompressedQuat(kyv::Quat::Identity());
    // Three components of 16 bits and one bit for the sign of w.
    EXPECT_EQ(stream.GetLength(), 49);
    const kyv::Quat identity = stream.ReadCompressedQuat();
    // w is exact although x, y and z are not: their squares, about 2e-10 each, are too small to
    // change 1.0f.
    EXPECT_EQ(identity.w, 1.0f);
    for (float c : {identity.x, identity.y, identity.z}) EXPECT_NEAR(c, -0.0000153f, 0.0000001f);

    kyv::Quat q = kyv::Quat::FromAxisAngle(kyv::Vec3{1, 2, -3}.GetNormalized(), 2.5f);
    // q and -q describe the same rotation but differ in the sign of w, so the pair exercises both
    // values of the sign bit.
    for (const kyv::Quat& sent : {q, -q}) {
        stream.Reset();
        stream.WriteCompressedQuat(sent);
        const kyv::Quat back = stream.ReadCompressedQuat();
        EXPECT_NEAR(back.x, sent.x, 0.0001f);
        EXPECT_NEAR(back.y, sent.y, 0.0001f);
        EXPECT_NEAR(back.z, sent.z, 0.0001f);
        // The looser tolerance is needed because w is derived from the others: their errors are
        // divided by w, here about 0.32, and so grow roughly threefold.
        EXPECT_NEAR(back.w, sent.w, 0.0005f);
    }
}

TEST(BitStreamPackTest, ATransformTravelsAsItsRotationThenRow3) {
    kyv::Matrix4 sent = kyv::Quat::FromAxisAngle({0, 0.6f, 0.8f}, 1.1f).ToMatrix();
    // Its length is about 250.33, which is sent as 251 and sets the step size for the tolerance at
    // the end.
    sent.SetTranslation({12.5f, -3, 250});
    BitStream stream;
    stream.WriteTransform(sent);
    EXPECT_EQ(stream.GetLength(), 113);
    // The same bits as the quaternion and the translation written apart.
    BitStream parts;
    parts.WriteCompressedQuat(kyv::Quat::FromMatrix(sent));
    parts.WriteCompressedVec3(sent.GetTranslation());
    EXPECT_EQ(StreamBytes(stream), StreamBytes(parts));

    const kyv::Matrix4 back = stream.ReadTransform();
    EXPECT_TRUE(stream.IsOk());
    // A translation component is good to about two steps of L / 32767 (L = 251 here).
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(back.m[r][c], sent.m[r][c], r == 3 ? 0.02f : 0.0005f) << r << c;
}

// Peeking serves the change bits of the delta coder: it never touches ok,
// and past the end it answers 0 without moving.
TEST(BitStreamReadTest, PeekingLeavesOkAloneAndAnswersZeroAtTheEnd) {
    BitStream stream;
    stream.WriteOneBit();
    stream.WriteZeroBit();
    uint32_t u32 = 0;
    // Fails on purpose, so that ok is already false and a peek that set it would be caught.
    EXPECT_FALSE(stream.ReadU32Checked(u32));
    // The peek does consume its bit: the cursor stands at 2 after two of them.
    EXPECT_TRUE(stream.PeekBitUnchecked());
    EXPECT_FALSE(stream.PeekBitUnchecked());
    EXPECT_FALSE(stream.IsOk());
    EXPECT_EQ(stream.GetReadCursor(), 2);
    EXPECT_FALSE(stream.PeekBitUnchecked());
    EXPECT_EQ(stream.GetReadCursor(), 2);
}

TEST(BitStreamCopyTest, CopiesHoldTheWrittenBytesAndTheLength) {
    BitStream stream;
    stream.WriteU16(0xA55A);
    stream.WriteBool(true);
    // The 0xEE must be replaced as a whole: the 17th bit gives 0x01, with the seven unused bits
    // zero.
    uint8_t out[3] = {0, 0, 0xEE};
    EXPECT_EQ(stream.CopyOut(out), 17);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0x5A, 0xA5, 0x01}));
    // Without a destination the call only reports the length in bits.
    EXPECT_EQ(stream.CopyOut(nullptr), 17);

    int32_t bits = -1;
    uint8_t* copy = stream.CopyOutNew(bits);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(bits, 17);
    EXPECT_EQ(std::vector<uint8_t>(copy, copy + 3), (std::vector<uint8_t>{0x5A, 0xA5, 0x01}));
    // The copy comes from the global heap and belongs to the caller, who has to give it back
    // there.
    kyv::GetGlobalHeap()->Free(copy);

    BitStream empty;
    // An empty stream gives null, so there is nothing to free, and the old count of 17 is
    // overwritten with 0.
    EXPECT_EQ(empty.CopyOutNew(bits), nullptr);
    EXPECT_EQ(bits, 0);
}

} // namespace
