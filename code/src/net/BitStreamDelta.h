#pragma once
// Delta coding of a networked state against a baseline: the same sequence of
// values as it was in an earlier, acknowledged state. An unchanged value
// costs one bit; a changed one one bit and its difference (numbers, wrapped
// for integers) or its new text. Without a baseline every value goes out in
// full with no change bit; a bool is always its own bit. Writer and reader
// must call the same operations in the same order.
//
// The coder holds four streams that the caller owns and sets up for one
// record:
//   sender:   baseline (rewound, or none), full state (fresh), delta writer
//   receiver: baseline (rewound, or none), full state (fresh), delta reader
// The full-state stream gets every value in its plain form, so both sides
// end with the same record, the next baseline.
//
// A baseline that runs short reports "BitStreamDelta::OnWriteFailed()" or
// "BitStreamDelta::OnReadFailed()" (FATAL, source BitStreamDelta) once per
// value; a delta stream that ends early fails silently without a baseline.
// Either way IsFailed() tells the caller to drop the record. A message cut
// before a change bit reads that value as unchanged and fails the record
// (reported like a short baseline).
//
// A float difference added back to its baseline may differ from the sent
// value in its last bits; the sender's full state keeps the rebuilt sum (and
// an unchanged value keeps the baseline's bits), so both full states stay
// the same bit for bit.
#include <cstdint>

#include "core/Math.h"
#include "net/BitStream.h"

namespace kyvNet {

class BitStreamDelta {
public:
    // Texts travel with this maximum (58 characters and the terminator).
    static constexpr int32_t kStringMax = 59;

    BitStreamDelta(BitStream* baseline, BitStream* fullState, BitStream* deltaWriter, BitStream* deltaReader)
        : m_baseline(baseline), m_fullState(fullState), m_deltaWriter(deltaWriter), m_deltaReader(deltaReader) {}

    bool IsWriting() const { return m_deltaWriter != nullptr; }
    bool IsChanged() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }
    // True once a read or a baseline read of this record failed.
    bool IsFailed() const { return m_failed; }

    void WriteU8(uint8_t value);
    void WriteU16(uint16_t value);
    void WriteU32(uint32_t value);
    void WriteF32(float value);
    void WriteBool(bool value);
    void WriteString(const char* text);
    void WriteCompressedVec3(const kyv::Vec3& v);
    void WriteCompressedQuat(const kyv::Quat& q);

    // A value that could not be read answers the baseline value when there
    // is one, else 0 (and IsFailed() turns true).
    uint8_t ReadU8();
    uint16_t ReadU16();
    uint32_t ReadU32();
    float ReadF32();
    bool ReadBool();
    // Fills at least kStringMax bytes, always terminated.
    void ReadString(char* buffer);
    kyv::Vec3 ReadCompressedVec3();
    kyv::Quat ReadCompressedQuat();

    static void OnWriteFailed();
    static void OnReadFailed();

private:
    template <class T> void WriteNumber(T value);
    template <class T> T ReadNumber();

    BitStream* m_baseline;
    BitStream* m_fullState;
    BitStream* m_deltaWriter;
    BitStream* m_deltaReader;
    bool m_changed = false;
    bool m_failed = false;
};

// The number and bool operations stay inline: a networked state is a long
// run of them, and the callers' Write and Read state functions then compile
// into straight code over the four streams.
namespace deltadetail {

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

} // namespace deltadetail

template <class T> inline void BitStreamDelta::WriteNumber(T value) {
    using Coding = deltadetail::NumberCoding<T>;
    if (!m_baseline) {
        if (m_fullState) Coding::Put(*m_fullState, value);
        if (m_deltaWriter) Coding::Put(*m_deltaWriter, value);
        m_changed = true;
        return;
    }
    T base;
    if (!Coding::Get(*m_baseline, base)) {
        if (m_fullState) Coding::Put(*m_fullState, value);
        m_failed = true;
        OnWriteFailed();
        return;
    }
    // Exact comparison: for floats -0 equals 0, and NaN never equals.
    if (value == base) {
        // The full state keeps the baseline's own bits, as the receiver does.
        if (m_fullState) Coding::Put(*m_fullState, base);
        if (m_deltaWriter) m_deltaWriter->WriteZeroBit();
        return;
    }
    const T difference = Coding::Difference(value, base);
    // The full state keeps what the receiver rebuilds from the baseline and
    // the difference: a float sum may differ from value in its last bits,
    // and both records must stay the same to serve as each other's baseline.
    if (m_fullState) Coding::Put(*m_fullState, Coding::Apply(base, difference));
    if (m_deltaWriter) {
        m_deltaWriter->WriteOneBit();
        Coding::Put(*m_deltaWriter, difference);
    }
    m_changed = true;
}

template <class T> inline T BitStreamDelta::ReadNumber() {
    using Coding = deltadetail::NumberCoding<T>;
    T value{};
    if (m_baseline) {
        if (!Coding::Get(*m_baseline, value)) {
            m_failed = true;
            OnReadFailed();
            return T{};
        }
        if (m_deltaReader) {
            // A message cut before this value's change bit: the value stays
            // that of the baseline and the record fails.
            if (m_deltaReader->GetBitsLeft() <= 0) {
                m_failed = true;
                OnReadFailed();
            } else if (m_deltaReader->PeekBitUnchecked()) {
                T difference;
                if (!Coding::Get(*m_deltaReader, difference)) {
                    m_failed = true;
                    OnReadFailed();
                    return value;
                }
                value = Coding::Apply(value, difference);
                m_changed = true;
            }
        }
    } else {
        // Without a baseline a short message fails the record silently.
        if (!m_deltaReader || !Coding::Get(*m_deltaReader, value)) {
            m_failed = true;
            return T{};
        }
        m_changed = true;
    }
    if (m_fullState) Coding::Put(*m_fullState, value);
    return value;
}

inline void BitStreamDelta::WriteU8(uint8_t value) {
    WriteNumber(value);
}
inline void BitStreamDelta::WriteU16(uint16_t value) {
    WriteNumber(value);
}
inline void BitStreamDelta::WriteU32(uint32_t value) {
    WriteNumber(value);
}
inline void BitStreamDelta::WriteF32(float value) {
    WriteNumber(value);
}
inline uint8_t BitStreamDelta::ReadU8() {
    return ReadNumber<uint8_t>();
}
inline uint16_t BitStreamDelta::ReadU16() {
    return ReadNumber<uint16_t>();
}
inline uint32_t BitStreamDelta::ReadU32() {
    return ReadNumber<uint32_t>();
}
inline float BitStreamDelta::ReadF32() {
    return ReadNumber<float>();
}

// Bools: always their own bit, never a change bit.
inline void BitStreamDelta::WriteBool(bool value) {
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

inline bool BitStreamDelta::ReadBool() {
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

} // namespace kyvNet
