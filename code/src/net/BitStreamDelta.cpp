/*
 * Codes texts, packed vectors and packed quaternions on top of the number and bool operations that
 * the header keeps inline. A write compares the value with the next one in the baseline, sends a
 * change bit and, when needed, the new content, while the full-state stream collects the plain
 * record that becomes the next baseline. A read mirrors this step by step. The streams share no
 * field markers, so both sides depend on the same order of calls, and a failure sets m_failed for
 * the rest of the record.
 */
#include "net/BitStreamDelta.h"

#include <cstring>

#include "core/Log.h"

namespace kyvNet {

namespace {

// Length of a text as it travels: at most kStringMax - 1 characters.
size_t TravellingLength(const char* text) {
    // Stops at 58 characters, the most that WriteString sends with a maximum of 59. A text of 70
    // characters counts as 58 here, which is also the length its baseline copy has.
    return strnlen(text, size_t(BitStreamDelta::kStringMax - 1));
}

} // namespace

// ---------------------------------------------------------------------------
// Texts: at most kStringMax - 1 characters travel; a change is the new text.

void BitStreamDelta::WriteString(const char* text) {
    if (!text) text = "";
    if (m_fullState) m_fullState->WriteString(text, kStringMax);
    if (m_baseline) {
        char base[kStringMax];
        if (!m_baseline->ReadString(base, kStringMax)) {
            m_failed = true;
            OnWriteFailed();
            return;
        }
        // Compared as they travel, so a long text that is unchanged once cut
        // costs one bit like any other.
        const size_t length = TravellingLength(text);
        // The length test comes first because memcmp looks at the first length characters only:
        // baseline "abcd" against new text "abc" would otherwise pass as unchanged.
        if (std::strlen(base) == length && std::memcmp(base, text, length) == 0) {
            if (m_deltaWriter) m_deltaWriter->WriteZeroBit();
            return;
        }
        if (m_deltaWriter) m_deltaWriter->WriteOneBit();
    }
    if (m_deltaWriter) m_deltaWriter->WriteString(text, kStringMax);
    m_changed = true;
}

void BitStreamDelta::ReadString(char* buffer) {
    char scratch[kStringMax];
    // Without a buffer the text is still decoded into scratch, since each stream has to move past
    // it before the next value.
    char* text = buffer ? buffer : scratch;
    text[0] = '\0';
    if (m_baseline) {
        char base[kStringMax];
        if (!m_baseline->ReadString(base, kStringMax)) {
            m_failed = true;
            OnReadFailed();
            return;
        }
        std::memcpy(text, base, kStringMax);
        if (m_deltaReader) {
            // Tested before the peek, because PeekBitUnchecked answers false at the end of the
            // data, which would look like an unchanged text.
            if (m_deltaReader->GetBitsLeft() <= 0) {
                // Cut before the change bit: the baseline text, and the record fails.
                m_failed = true;
                OnReadFailed();
            } else if (m_deltaReader->PeekBitUnchecked()) {
                if (!m_deltaReader->ReadString(text, kStringMax)) {
                    // The failed read may have overwritten part of the text, so the baseline text
                    // is put back.
                    std::memcpy(text, base, kStringMax);
                    m_failed = true;
                    OnReadFailed();
                    return;
                }
                m_changed = true;
            }
        }
    } else {
        if (!m_deltaReader || !m_deltaReader->ReadString(text, kStringMax)) {
            text[0] = '\0';
            m_failed = true;
            return;
        }
        m_changed = true;
    }
    if (m_fullState) m_fullState->WriteString(text, kStringMax);
}

// ---------------------------------------------------------------------------
// Packed forms, coded field by field with the 16-bit and bool operations.

void BitStreamDelta::WriteCompressedVec3(const kyv::Vec3& v) {
    // Each field has its own change bit. Against a baseline an unchanged vector costs 4 bits, and
    // one where only x moved costs 17 + 3 = 20 bits.
    const CompressedVec3 packed = CompressedVec3::Pack(v);
    WriteU16(packed.x);
    WriteU16(packed.y);
    WriteU16(packed.z);
    WriteU16(packed.length);
}

kyv::Vec3 BitStreamDelta::ReadCompressedVec3() {
    CompressedVec3 packed;
    packed.x = ReadU16();
    packed.y = ReadU16();
    packed.z = ReadU16();
    packed.length = ReadU16();
    return packed.Unpack();
}

void BitStreamDelta::WriteCompressedQuat(const kyv::Quat& q) {
    const CompressedQuat packed = CompressedQuat::Pack(q);
    WriteU16(packed.x);
    WriteU16(packed.y);
    WriteU16(packed.z);
    // The sign travels as a plain bit without a change bit, so an unchanged quaternion also costs
    // 4 bits.
    WriteBool(packed.negativeW);
}

kyv::Quat BitStreamDelta::ReadCompressedQuat() {
    CompressedQuat packed;
    packed.x = ReadU16();
    packed.y = ReadU16();
    packed.z = ReadU16();
    packed.negativeW = ReadBool();
    return packed.Unpack();
}

// ---------------------------------------------------------------------------

void BitStreamDelta::OnWriteFailed() {
    ::kyv::LogPrint("BitStreamDelta", __LINE__, ::kyv::LOG_FATAL, "BitStreamDelta::OnWriteFailed()");
}

void BitStreamDelta::OnReadFailed() {
    ::kyv::LogPrint("BitStreamDelta", __LINE__, ::kyv::LOG_FATAL, "BitStreamDelta::OnReadFailed()");
}

} // namespace kyvNet
