#include "net/BitStreamDelta.h"

#include <cstring>

#include "core/Log.h"

namespace kyvNet {

namespace {

// The plain form of each number kind in a stream, and how a change travels:
// integers as their wrapped difference, floats as their single-precision
// difference.
template <class T> struct NumberCoding;

template <> struct NumberCoding<uint8_t> {
    static void Put(BitStream& s, uint8_t v) { s.WriteU8(v); }
    static bool Get(BitStream& s, uint8_t& v) { return s.ReadU8Checked(v); }
    static uint8_t Difference(uint8_t value, uint8_t base) { return uint8_t(value - base); }
    static uint8_t Apply(uint8_t base, uint8_t difference) { return uint8_t(base + difference); }
};

template <> struct NumberCoding<uint16_t> {
    static void Put(BitStream& s, uint16_t v) { s.WriteU16(v); }
    static bool Get(BitStream& s, uint16_t& v) { return s.ReadU16Checked(v); }
    static uint16_t Difference(uint16_t value, uint16_t base) { return uint16_t(value - base); }
    static uint16_t Apply(uint16_t base, uint16_t difference) { return uint16_t(base + difference); }
};

template <> struct NumberCoding<uint32_t> {
    static void Put(BitStream& s, uint32_t v) { s.WriteU32(v); }
    static bool Get(BitStream& s, uint32_t& v) { return s.ReadU32Checked(v); }
    static uint32_t Difference(uint32_t value, uint32_t base) { return value - base; }
    static uint32_t Apply(uint32_t base, uint32_t difference) { return base + difference; }
};

template <> struct NumberCoding<float> {
    static void Put(BitStream& s, float v) { s.WriteF32(v); }
    static bool Get(BitStream& s, float& v) { return s.ReadF32Checked(v); }
    static float Difference(float value, float base) { return value - base; }
    static float Apply(float base, float difference) { return base + difference; }
};

// Length of a text as it travels: at most kStringMax - 1 characters.
size_t TravellingLength(const char* text) {
    return strnlen(text, size_t(BitStreamDelta::kStringMax - 1));
}

// ---------------------------------------------------------------------------
// Numbers

template <class T>
void WriteNumber(BitStream* baseline, BitStream* fullState, BitStream* deltaWriter, T value, bool& changed,
                 bool& failed) {
    using Coding = NumberCoding<T>;
    if (!baseline) {
        if (fullState) Coding::Put(*fullState, value);
        if (deltaWriter) Coding::Put(*deltaWriter, value);
        changed = true;
        return;
    }
    T base;
    if (!Coding::Get(*baseline, base)) {
        if (fullState) Coding::Put(*fullState, value);
        failed = true;
        BitStreamDelta::OnWriteFailed();
        return;
    }
    // Exact comparison: for floats -0 equals 0, and NaN never equals.
    if (value == base) {
        // The full state keeps the baseline's own bits, as the receiver does.
        if (fullState) Coding::Put(*fullState, base);
        if (deltaWriter) deltaWriter->WriteZeroBit();
        return;
    }
    const T difference = Coding::Difference(value, base);
    // The full state keeps what the receiver rebuilds from the baseline and
    // the difference: a float sum may differ from value in its last bits,
    // and both records must stay the same to serve as each other's baseline.
    if (fullState) Coding::Put(*fullState, Coding::Apply(base, difference));
    if (deltaWriter) {
        deltaWriter->WriteOneBit();
        Coding::Put(*deltaWriter, difference);
    }
    changed = true;
}

template <class T>
T ReadNumber(BitStream* baseline, BitStream* fullState, BitStream* deltaReader, bool& changed, bool& failed) {
    using Coding = NumberCoding<T>;
    T value{};
    if (baseline) {
        if (!Coding::Get(*baseline, value)) {
            failed = true;
            BitStreamDelta::OnReadFailed();
            return T{};
        }
        if (deltaReader) {
            // A message cut before this value's change bit: the value stays
            // that of the baseline and the record fails.
            if (deltaReader->GetBitsLeft() <= 0) {
                failed = true;
                BitStreamDelta::OnReadFailed();
            } else if (deltaReader->PeekBitUnchecked()) {
                T difference;
                if (!Coding::Get(*deltaReader, difference)) {
                    failed = true;
                    BitStreamDelta::OnReadFailed();
                    return value;
                }
                value = Coding::Apply(value, difference);
                changed = true;
            }
        }
    } else {
        // Without a baseline a short message fails the record silently.
        if (!deltaReader || !Coding::Get(*deltaReader, value)) {
            failed = true;
            return T{};
        }
        changed = true;
    }
    if (fullState) Coding::Put(*fullState, value);
    return value;
}

} // namespace

void BitStreamDelta::WriteU8(uint8_t value) {
    WriteNumber(m_baseline, m_fullState, m_deltaWriter, value, m_changed, m_failed);
}
void BitStreamDelta::WriteU16(uint16_t value) {
    WriteNumber(m_baseline, m_fullState, m_deltaWriter, value, m_changed, m_failed);
}
void BitStreamDelta::WriteU32(uint32_t value) {
    WriteNumber(m_baseline, m_fullState, m_deltaWriter, value, m_changed, m_failed);
}
void BitStreamDelta::WriteF32(float value) {
    WriteNumber(m_baseline, m_fullState, m_deltaWriter, value, m_changed, m_failed);
}

uint8_t BitStreamDelta::ReadU8() {
    return ReadNumber<uint8_t>(m_baseline, m_fullState, m_deltaReader, m_changed, m_failed);
}
uint16_t BitStreamDelta::ReadU16() {
    return ReadNumber<uint16_t>(m_baseline, m_fullState, m_deltaReader, m_changed, m_failed);
}
uint32_t BitStreamDelta::ReadU32() {
    return ReadNumber<uint32_t>(m_baseline, m_fullState, m_deltaReader, m_changed, m_failed);
}
float BitStreamDelta::ReadF32() {
    return ReadNumber<float>(m_baseline, m_fullState, m_deltaReader, m_changed, m_failed);
}

// ---------------------------------------------------------------------------
// Bools: always their own bit, never a change bit.

void BitStreamDelta::WriteBool(bool value) {
    if (m_fullState) m_fullState->WriteBool(value);
    if (m_baseline) {
        const bool base = m_baseline->ReadBool();
        if (!m_baseline->IsOk()) {
            m_failed = true;
            OnWriteFailed();
            return;
        }
        if (value != base) m_changed = true;
    } else {
        m_changed = true;
    }
    if (m_deltaWriter) m_deltaWriter->WriteBool(value);
}

bool BitStreamDelta::ReadBool() {
    bool value = false;
    if (m_baseline) {
        value = m_baseline->ReadBool();
        if (!m_baseline->IsOk()) {
            m_failed = true;
            OnReadFailed();
            return false;
        }
        if (m_deltaReader) {
            const bool bit = m_deltaReader->ReadBool();
            if (!m_deltaReader->IsOk()) {
                m_failed = true;
                OnReadFailed();
                return value;
            }
            if (bit != value) m_changed = true;
            value = bit;
        }
    } else {
        if (!m_deltaReader) {
            m_failed = true;
            return false;
        }
        value = m_deltaReader->ReadBool();
        if (!m_deltaReader->IsOk()) {
            m_failed = true;
            return false;
        }
        m_changed = true;
    }
    if (m_fullState) m_fullState->WriteBool(value);
    return value;
}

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
            if (m_deltaReader->GetBitsLeft() <= 0) {
                // Cut before the change bit: the baseline text, and the record fails.
                m_failed = true;
                OnReadFailed();
            } else if (m_deltaReader->PeekBitUnchecked()) {
                if (!m_deltaReader->ReadString(text, kStringMax)) {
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
