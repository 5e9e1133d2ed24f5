// The delta coder: what each value costs against a baseline and without
// one, sender and receiver ending with the same full state, and records
// whose baseline or message runs short.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/Math.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"
#include "tests/support/LogCapture.h"

namespace {

using kyvNet::BitStream;
using kyvNet::BitStreamDelta;

// Rounds the bit length up to whole bytes: 33 bits give (33 + 7) / 8 = 5 bytes. Streams of 9 and
// 16 bits both give two bytes, so tests that care about the exact cost check GetLength as well.
std::vector<uint8_t> DeltaBytes(const BitStream& stream) {
    std::vector<uint8_t> bytes(size_t((stream.GetLength() + 7) / 8));
    stream.CopyOut(bytes.data());
    return bytes;
}

// The coder's reports with the source name they are logged under.
class SourceLog : public kyv::test::LogCapture {
public:
    SourceLog() : LogCapture(kyv::LOG_ALL, Dispatcher::Create) {}
    std::vector<std::string> Lines() const { return SourcedLines(); }
};

// Whole lines as the log capture gives them, source name first. The tests compare complete lists
// of these, so the number of reports counts as much as their text.
const char* const kWriteFailed = "BitStreamDelta: FATAL: BitStreamDelta::OnWriteFailed()";
const char* const kReadFailed = "BitStreamDelta: FATAL: BitStreamDelta::OnReadFailed()";

// One value against a baseline of its plain form: what the message costs,
// whether the record counts as changed, and what the receiver rebuilds.
TEST(BitStreamDeltaTest, EachValueCostsOneBitUnchangedAndItsDifferenceChanged) {
    struct Case {
        const char* name;
        // Writes the old value in its plain form, without change bits, which is the form the coder
        // expects a baseline to have.
        void (*baseline)(BitStream&);
        void (*write)(BitStreamDelta&);
        void (*check)(BitStreamDelta&); // reads the value back and checks it
        // The exact length of the message: one change bit, and for a changed value its full width
        // on top. A bool is the exception, since one bit already says everything.
        int32_t bits;
        bool changed;
    };
    // Integer differences wrap at the width of the field. For the u8, 3 - 250 is 9 modulo 256, and
    // the receiver gets 250 + 9 = 259, which is 3 again. A changed text is sent whole: "aBc" and
    // its terminator take 4 bytes, or 32 bits, after the change bit.
    const Case cases[] = {
        {"u16 5 against 65535: the wrapped difference 6", [](BitStream& b) { b.WriteU16(65535); },
         [](BitStreamDelta& d) { d.WriteU16(5); }, [](BitStreamDelta& d) { EXPECT_EQ(d.ReadU16(), 5); }, 17,
         true},
        {"u8 wraps", [](BitStream& b) { b.WriteU8(250); }, [](BitStreamDelta& d) { d.WriteU8(3); },
         [](BitStreamDelta& d) { EXPECT_EQ(d.ReadU8(), 3); }, 9, true},
        {"u32 wraps", [](BitStream& b) { b.WriteU32(10); },
         [](BitStreamDelta& d) { d.WriteU32(0xFFFFFFF0u); },
         [](BitStreamDelta& d) { EXPECT_EQ(d.ReadU32(), 0xFFFFFFF0u); }, 33, true},
        {"u32 unchanged", [](BitStream& b) { b.WriteU32(77); }, [](BitStreamDelta& d) { d.WriteU32(77); },
         [](BitStreamDelta& d) { EXPECT_EQ(d.ReadU32(), 77u); }, 1, false},
        {"float unchanged", [](BitStream& b) { b.WriteF32(2.5f); },
         [](BitStreamDelta& d) { d.WriteF32(2.5f); }, [](BitStreamDelta& d) { EXPECT_EQ(d.ReadF32(), 2.5f); },
         1, false},
        {"float changed", [](BitStream& b) { b.WriteF32(2.5f); },
         [](BitStreamDelta& d) { d.WriteF32(-4.0f); },
         [](BitStreamDelta& d) { EXPECT_EQ(d.ReadF32(), -4.0f); }, 33, true},
        {"text unchanged", [](BitStream& b) { b.WriteString("abc"); },
         [](BitStreamDelta& d) { d.WriteString("abc"); },
         [](BitStreamDelta& d) {
             char text[BitStreamDelta::kStringMax];
             d.ReadString(text);
             EXPECT_STREQ(text, "abc");
         },
         1, false},
        {"text changed (case counts)", [](BitStream& b) { b.WriteString("abc"); },
         [](BitStreamDelta& d) { d.WriteString("aBc"); },
         [](BitStreamDelta& d) {
             char text[BitStreamDelta::kStringMax];
             d.ReadString(text);
             EXPECT_STREQ(text, "aBc");
         },
         1 + 32, true},
        {"bool unchanged", [](BitStream& b) { b.WriteBool(true); },
         [](BitStreamDelta& d) { d.WriteBool(true); }, [](BitStreamDelta& d) { EXPECT_TRUE(d.ReadBool()); },
         1, false},
        {"bool changed: still one bit", [](BitStream& b) { b.WriteBool(true); },
         [](BitStreamDelta& d) { d.WriteBool(false); }, [](BitStreamDelta& d) { EXPECT_FALSE(d.ReadBool()); },
         1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitStream senderBase, senderFull, message;
        // Writing does not move the read position, so a newly filled baseline can be handed over
        // without a Rewind.
        c.baseline(senderBase);
        // The arguments are the baseline, the full state to build, the message to write and the
        // message to read. A sender leaves the last one null, a receiver the third.
        BitStreamDelta sender(&senderBase, &senderFull, &message, nullptr);
        c.write(sender);
        EXPECT_EQ(message.GetLength(), c.bits);
        EXPECT_EQ(sender.IsChanged(), c.changed);
        EXPECT_FALSE(sender.IsFailed());

        // The receiver gets a baseline of its own, so the message is the only thing that passes
        // from one side to the other.
        BitStream receiverBase, receiverFull;
        c.baseline(receiverBase);
        BitStreamDelta receiver(&receiverBase, &receiverFull, nullptr, &message);
        c.check(receiver);
        EXPECT_EQ(receiver.IsChanged(), c.changed);
        EXPECT_FALSE(receiver.IsFailed());
        // The receiver must use up exactly the bits the sender wrote; a bit too many or too few
        // would shift every value after it.
        EXPECT_EQ(message.GetBitsLeft(), 0);
        // The rebuilt full state is the baseline for the next record, so the two sides have to
        // agree on its bytes and not just on the value read.
        EXPECT_EQ(DeltaBytes(receiverFull), DeltaBytes(senderFull));
    }
}

TEST(BitStreamDeltaTest, WithoutABaselineEveryValueGoesInFullWithoutChangeBits) {
    BitStream full, message;
    BitStreamDelta sender(nullptr, &full, &message, nullptr);
    sender.WriteU8(200);
    sender.WriteBool(true);
    sender.WriteString("ab");
    // "ab" takes 24 bits because the terminator travels with it.
    EXPECT_EQ(message.GetLength(), 8 + 1 + 24);
    // With nothing to compare against, a record counts as changed, on the receiving side as well.
    EXPECT_TRUE(sender.IsChanged());
    // Without change bits the message has the same plain form as the full state, so the two match
    // byte for byte.
    EXPECT_EQ(DeltaBytes(full), DeltaBytes(message));

    BitStream receiverFull;
    BitStreamDelta receiver(nullptr, &receiverFull, nullptr, &message);
    EXPECT_EQ(receiver.ReadU8(), 200);
    EXPECT_TRUE(receiver.ReadBool());
    char text[BitStreamDelta::kStringMax];
    receiver.ReadString(text);
    EXPECT_STREQ(text, "ab");
    EXPECT_TRUE(receiver.IsChanged());
    EXPECT_FALSE(receiver.IsFailed());
    EXPECT_EQ(DeltaBytes(receiverFull), DeltaBytes(full));
}

// Texts travel with the maximum 59: 58 characters and the terminator. Once
// cut, an unchanged long text costs one bit like any other.
TEST(BitStreamDeltaTest, ALongTextTravelsAndIsStoredAsItsFirst58Characters) {
    const std::string longText(70, 'q');
    const std::string cut(58, 'q');
    BitStream full, message;
    BitStreamDelta sender(nullptr, &full, &message, nullptr);
    sender.WriteString(longText.c_str());
    // 58 characters and the terminator are 59 bytes, or 472 bits; the other 12 characters are not
    // sent.
    EXPECT_EQ(message.GetLength(), 59 * 8);

    BitStream receiverFull;
    BitStreamDelta receiver(nullptr, &receiverFull, nullptr, &message);
    char text[BitStreamDelta::kStringMax];
    receiver.ReadString(text);
    EXPECT_EQ(std::string(text), cut);
    // The extra room lets a stored text longer than it should be show up, instead of being cut to
    // fit by this buffer.
    char stored[BitStreamDelta::kStringMax + 8];
    EXPECT_TRUE(receiverFull.ReadString(stored, sizeof stored));
    EXPECT_EQ(std::string(stored), cut);

    BitStream again;
    // The state just written becomes the baseline, so it has to be read from its start.
    full.Rewind();
    // The full state may be left out when no later record will build on this one.
    BitStreamDelta unchanged(&full, nullptr, &again, nullptr);
    // The uncut text is passed again on purpose. The coder must cut it before comparing, or 70
    // characters against the stored 58 would count as a change every time.
    unchanged.WriteString(longText.c_str());
    EXPECT_EQ(again.GetLength(), 1);
    EXPECT_FALSE(unchanged.IsChanged());
}

// The vector's four 16-bit fields are coded apart: only x moved.
TEST(BitStreamDeltaTest, AVectorWhoseXAloneMovedCostsItsDifferenceAndThreeZeroBits) {
    const kyv::Vec3 before{1.0f, 2.0f, 2.0f}; // L = 3
    // The length is the square root of 8.25, about 2.87, and still gives L = 3. With another L
    // that field would change too and cost 17 bits instead of 1.
    const kyv::Vec3 after{0.5f, 2.0f, 2.0f};  // still L = 3
    BitStream base, message;
    // This record only serves to fill the baseline; its message is thrown away by the Reset below,
    // so that the length checked later is that of the second record alone.
    BitStreamDelta first(nullptr, &base, &message, nullptr);
    first.WriteCompressedVec3(before);
    base.Rewind();
    message.Reset();
    BitStream full;
    BitStreamDelta sender(&base, &full, &message, nullptr);
    sender.WriteCompressedVec3(after);
    EXPECT_EQ(message.GetLength(), 1 + 16 + 3);

    // The sender has read the baseline to its end, and the receiver needs it from the start.
    base.Rewind();
    BitStream receiverFull;
    BitStreamDelta receiver(&base, &receiverFull, nullptr, &message);
    const kyv::Vec3 got = receiver.ReadCompressedVec3();
    // Packing loses precision, so the result is compared with the packed and unpacked vector
    // rather than with the input. Against that it must be exact, because the 16-bit fields are
    // whole numbers whose differences lose nothing.
    EXPECT_EQ(got, kyvNet::CompressedVec3::Pack(after).Unpack());
    EXPECT_TRUE(receiver.IsChanged());
}

// The field kinds of a networked state, in one order for writer and reader.
struct SampleRecord {
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
    float f;
    bool flag;
    char text[BitStreamDelta::kStringMax];
    kyv::Vec3 position;
    kyv::Quat rotation;
    // Kept apart from `f` for values of very different size, where a float difference does not add
    // back exactly.
    float big;

    // The message holds no field names or types, only bits, so Read must take the same fields in
    // the same order. A field added, removed or moved here has to change there too.
    void Write(BitStreamDelta& d) const {
        d.WriteU8(u8);
        d.WriteU16(u16);
        d.WriteU32(u32);
        d.WriteF32(f);
        d.WriteBool(flag);
        d.WriteString(text);
        d.WriteCompressedVec3(position);
        d.WriteCompressedQuat(rotation);
        d.WriteF32(big);
    }
    void Read(BitStreamDelta& d) {
        u8 = d.ReadU8();
        u16 = d.ReadU16();
        u32 = d.ReadU32();
        f = d.ReadF32();
        flag = d.ReadBool();
        d.ReadString(text);
        position = d.ReadCompressedVec3();
        rotation = d.ReadCompressedQuat();
        big = d.ReadF32();
    }
};

// Three records: the first without a baseline, each later one against the
// full state both sides kept of the one before. The floats are chosen so
// that a difference added back loses bits (0.1 against 3e7); the full states
// still match bit for bit, so the next baseline is the same on both sides.
TEST(BitStreamDeltaTest, SenderAndReceiverKeepTheSameFullStateThroughBaselines) {
    // From the first record to the second, u16 goes from 1000 to 999, a difference of -1 that
    // travels as 65535. The values that stay the same, such as 123456 and 0.25, cost one bit each.
    SampleRecord states[3] = {
        {7, 1000, 123456, 0.25f, true, "idle", {10, 20, 30}, kyv::Quat::Identity(), 3.0e7f},
        {7,
         999,
         123456,
         0.25f,
         false,
         "drive",
         {10, 20, 31},
         kyv::Quat::FromAxisAngle({0, 1, 0}, 0.5f),
         0.1f},
        {8, 999, 5, 0.5f, false, "drive", {-10, 20, 31}, kyv::Quat::FromAxisAngle({0, 1, 0}, 0.6f), 3.0e7f},
    };
    BitStream senderFull[3], receiverFull[3];
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Each side builds on the full state it kept itself, never on the other's, so a mismatch
        // in one record would carry over into the next.
        BitStream* senderBase = i > 0 ? &senderFull[i - 1] : nullptr;
        BitStream* receiverBase = i > 0 ? &receiverFull[i - 1] : nullptr;
        // Both pointers are null for the first record and set for the later ones, so checking one
        // is enough. The streams were only written so far and are now read as baselines.
        if (senderBase) senderBase->Rewind(), receiverBase->Rewind();
        BitStream message;
        BitStreamDelta sender(senderBase, &senderFull[i], &message, nullptr);
        states[i].Write(sender);
        EXPECT_TRUE(sender.IsChanged());

        // The message arrives as bytes.
        const std::vector<uint8_t> bytes = DeltaBytes(message);
        // The length is rounded up to whole bytes, so up to 7 spare bits may follow the record;
        // that is why the bits left over are not checked here.
        BitStream received(bytes.data(), uint32_t(bytes.size()));
        SampleRecord got{};
        BitStreamDelta receiver(receiverBase, &receiverFull[i], nullptr, &received);
        got.Read(receiver);
        EXPECT_FALSE(receiver.IsFailed());
        EXPECT_TRUE(receiver.IsChanged());
        // The sender has to store the value the receiver will arrive at, not the one it was given.
        // Storing its own 0.1 while the receiver holds a rounded result would make the next
        // difference start from two different numbers.
        EXPECT_EQ(DeltaBytes(receiverFull[i]), DeltaBytes(senderFull[i]));

        EXPECT_EQ(got.u8, states[i].u8);
        EXPECT_EQ(got.u16, states[i].u16);
        EXPECT_EQ(got.u32, states[i].u32);
        EXPECT_EQ(got.f, states[i].f);
        EXPECT_EQ(got.flag, states[i].flag);
        EXPECT_STREQ(got.text, states[i].text);
        EXPECT_EQ(got.position, kyvNet::CompressedVec3::Pack(states[i].position).Unpack());
        EXPECT_EQ(got.rotation, kyvNet::CompressedQuat::Pack(states[i].rotation).Unpack());
        // Floats near 3e7 are 2 apart, so 0.1 - 3e7 rounds to -3e7 and adding it back gives 0
        // instead of 0.1. The fixed 2.0 covers that loss, and the relative part allows for
        // rounding in large values.
        EXPECT_NEAR(got.big, states[i].big, states[i].big * 1e-6f + 2.0f);
    }
}

// A baseline shorter than the record: every value past its end is reported
// once, and the record is marked failed on both sides.
TEST(BitStreamDeltaTest, AShortBaselineIsReportedPerValueAndFailsTheRecord) {
    SourceLog log;
    // The baseline holds 9 bits, enough for the u8 and the bool; the three values after them find
    // nothing to compare with.
    BitStream base;
    base.WriteU8(1);
    base.WriteBool(true);

    BitStream full, message;
    BitStreamDelta sender(&base, &full, &message, nullptr);
    sender.WriteU8(1);
    sender.WriteBool(true);
    EXPECT_FALSE(sender.IsFailed());
    sender.WriteU16(5);
    sender.WriteString("x");
    sender.WriteBool(false);
    EXPECT_TRUE(sender.IsFailed());
    // Lost values do not count as changes. A caller looking only at IsChanged would take this
    // record for an unchanged one, so IsFailed has to be checked as well.
    EXPECT_FALSE(sender.IsChanged());
    // One bit each for the unchanged u8 and bool.
    EXPECT_EQ(message.GetLength(), 2); // the lost values put nothing into the message
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{kWriteFailed, kWriteFailed, kWriteFailed}));

    base.Rewind();
    BitStream receiverFull;
    BitStreamDelta receiver(&base, &receiverFull, nullptr, &message);
    EXPECT_EQ(receiver.ReadU8(), 1);
    EXPECT_TRUE(receiver.ReadBool());
    // The failure is marked by the first value past the end, not when the coder is set up with a
    // short baseline.
    EXPECT_FALSE(receiver.IsFailed());
    receiver.ReadU16();
    char text[BitStreamDelta::kStringMax];
    // Filled with other characters, so the empty text checked below must come from ReadString
    // itself even though the read fails.
    std::memset(text, 'z', sizeof text);
    receiver.ReadString(text);
    EXPECT_STREQ(text, "");
    receiver.ReadBool();
    EXPECT_TRUE(receiver.IsFailed());
    const std::vector<std::string> lines = log.Lines();
    // Sender and receiver report into the same log, and the first three lines are the sender's.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()),
              (std::vector<std::string>{kReadFailed, kReadFailed, kReadFailed}));
}

// A message cut at every bit inside a record fails that record, reported
// with a baseline and silent without one; nothing is read past the cut, and
// the values before it arrive intact.
TEST(BitStreamDeltaTest, AMessageCutInsideARecordFailsTheRecord) {
    const SampleRecord first{1, 2, 3, 4.0f, true, "one", {1, 2, 3}, kyv::Quat::Identity(), 5.0f};
    const SampleRecord second{9, 2, 30, 4.0f, false, "two", {1, 2, 4}, kyv::Quat::Identity(), 5.5f};
    BitStream baseline, noBaselineMessage;
    {
        // One pass yields both things needed: the first record's full state as the baseline, and
        // its message for the case without one.
        BitStreamDelta d(nullptr, &baseline, &noBaselineMessage, nullptr);
        first.Write(d);
    }
    // The sender's full state is not looked at here; only the message matters.
    BitStream deltaMessage, unused;
    baseline.Rewind();
    {
        BitStreamDelta d(&baseline, &unused, &deltaMessage, nullptr);
        second.Write(d);
    }
    const std::vector<uint8_t> withBaseline = DeltaBytes(deltaMessage);
    const std::vector<uint8_t> withoutBaseline = DeltaBytes(noBaselineMessage);

    struct Case {
        const char* name;
        bool baseline;
        const std::vector<uint8_t>* bytes;
        // The exact bit count, taken from the stream. Counting the bytes instead would include the
        // padding, and a cut there would lose nothing of the record.
        int32_t bits;
        const SampleRecord* expected;
    };
    const Case cases[] = {
        {"with a baseline", true, &withBaseline, deltaMessage.GetLength(), &second},
        {"without a baseline", false, &withoutBaseline, noBaselineMessage.GetLength(), &first},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs from an empty message to one missing just its last bit. The complete message is
        // left out because it would not fail.
        for (int32_t cut = 0; cut < c.bits; ++cut) {
            SCOPED_TRACE(cut);
            // A new log for each cut, so a report from an earlier one cannot be taken for this
            // one's.
            SourceLog log;
            BitStream message;
            // Copies only the first `cut` bits, so the message ends in the middle of a field for
            // most cuts.
            message.WriteBits(c.bytes->data(), cut);
            // The round before left the read position somewhere inside the baseline. Without the
            // Rewind the record could fail for want of baseline rather than of message.
            baseline.Rewind();
            BitStream full;
            BitStreamDelta receiver(c.baseline ? &baseline : nullptr, &full, nullptr, &message);
            // Zeroed, so fields that never arrive hold known values.
            SampleRecord got{};
            got.Read(receiver);
            ASSERT_TRUE(receiver.IsFailed());
            EXPECT_LE(message.GetReadCursor(), message.GetLength());
            EXPECT_EQ(log.Lines().empty(), !c.baseline);
            // The first field is the first to arrive.
            if (cut >= (c.baseline ? 9 : 8)) {
                // With a baseline the u8 goes from 1 to 9 and needs its change bit and 8 bits of
                // difference, 9 in all; without one it is the 8 plain bits. From that length on,
                // the failure of later fields must not touch it.
                EXPECT_EQ(got.u8, c.expected->u8);
            }
            // A length below the size of the buffer means a terminator lies inside it, so the text
            // can be used as a string even when the cut fell within it.
            EXPECT_LT(strnlen(got.text, sizeof got.text), sizeof got.text);
        }
    }
}

} // namespace
