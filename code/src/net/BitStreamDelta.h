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
    BitStream* m_baseline;
    BitStream* m_fullState;
    BitStream* m_deltaWriter;
    BitStream* m_deltaReader;
    bool m_changed = false;
    bool m_failed = false;
};

} // namespace kyvNet
