#pragma once
// The bit-level writer and reader in which network messages and networked
// states are built and parsed. A stream is written from the front, bit by
// bit, and read from the front by a second cursor.
//
// Wire format: stream bit i is bit (i mod 8), counted from the least
// significant bit, of byte (i div 8). A value of n bits is written least
// significant bit first, so multi-byte integers appear low byte first when
// the stream happens to be byte aligned. Nothing is aligned. Floats travel as
// the 32 bits of their IEEE single pattern.
//
// Buffers: a default stream lives on its 512-byte inline store and moves to
// a heap buffer (the engine's global heap) when it outgrows it, doubling the
// needed size. A stream over received bytes or over a caller's buffer never
// frees that buffer; it owns a heap buffer only once it grew onto one.
//
// Reads: a read past the length clears the ok flag, leaves the destination
// and the read cursor untouched; every read sets ok again. A count below 0
// reads nothing and fails. Writes never fail short of the limits: a write
// the heap cannot hold, or one that would take the stream past INT32_MAX
// bits, is refused whole with an ERROR line (nothing written); a count below
// 0 writes nothing. Bits beyond the length in the bytes a write touched are
// zero.
//
// One thread at a time.
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/Math.h"

namespace kyvNet {

// A vector packed into four 16-bit fields: x, y, z divided by L and
// quantised, and L = ceil(length). L is read back as a signed 16-bit number,
// so vectors must be shorter than 32767 units. A zero vector packs each
// component as 32767 with L 0.
struct CompressedVec3 {
    uint16_t x = 32767, y = 32767, z = 32767;
    uint16_t length = 0;
    static CompressedVec3 Pack(const kyv::Vec3& v);
    kyv::Vec3 Unpack() const;
};

// A quaternion packed into x, y, z (16 bits each, quantised, not
// renormalised) and one bit set when w < 0; w is rebuilt as
// sqrt(|1 - (x² + y² + z²)|).
struct CompressedQuat {
    uint16_t x = 32767, y = 32767, z = 32767;
    bool negativeW = false;
    static CompressedQuat Pack(const kyv::Quat& q);
    kyv::Quat Unpack() const;
};

// The component quantiser shared by both packed forms: v in [-1, 1] to
// 0..65534 (scale 65534), and back with the scale 2/65535 in single
// precision. The two scales differ on purpose: readers on the other side
// use exactly these constants.
uint16_t QuantiseUnit(float v);
float UnquantiseUnit(uint16_t q);

class BitStream {
public:
    static constexpr int32_t kInlineBytes = 512;

    // Empty, on the inline store: length 0, capacity 4096 bits.
    BitStream();
    // Over received bytes: length and capacity 8 * byteCount, read from bit
    // 0. The bytes are never written or freed by the stream: a write moves
    // the stream onto a heap copy first. A count beyond INT32_MAX / 8 is cut
    // there (ERROR); null data makes an empty stream.
    BitStream(const uint8_t* data, uint32_t byteCount);
    // Over a caller's buffer of byteCount bytes: length 0, capacity
    // 8 * byteCount; the buffer is not freed by the stream.
    struct CallerBuffer {};
    BitStream(CallerBuffer, uint8_t* buffer, uint32_t byteCount);
    ~BitStream();
    BitStream(const BitStream&) = delete;
    BitStream& operator=(const BitStream&) = delete;

    int32_t GetLength() const { return m_length; }
    int32_t GetCapacity() const { return m_capacity; }
    int32_t GetReadCursor() const { return m_readCursor; }
    // Bits between the read cursor and the length.
    int32_t GetBitsLeft() const { return m_length - m_readCursor; }
    const uint8_t* GetData() const { return m_data; }
    bool OwnsHeapBuffer() const { return m_ownsHeap; }
    bool IsOnInlineStore() const { return m_data == m_inline; }
    bool IsOk() const { return m_ok; }
    // Moves the read cursor back to bit 0 (a baseline is read from its start).
    void Rewind() { m_readCursor = 0; }
    // Length and read cursor 0; the buffer is kept (a stream over received
    // bytes lets them go and returns to its inline store).
    void Reset();
    // Cuts the written data back to its first `bits` bits (0 .. length),
    // clearing the bits that were cut; the read cursor follows when it was
    // beyond. Nothing for a value outside that range.
    void Truncate(int32_t bits) {
        if (bits < 0 || bits > m_length) return;
        if (!m_readOnly && bits < m_length) {
            const int32_t first = bits >> 3;
            const int32_t end = int32_t((int64_t(m_length) + 7) >> 3);
            m_data[first] &= uint8_t((1u << (bits & 7)) - 1u);
            if (end > first + 1) std::memset(m_data + first + 1, 0, size_t(end - first - 1));
        }
        m_length = bits;
        if (m_readCursor > bits) m_readCursor = bits;
    }

    // Makes room for n more bits: when they do not fit in the buffer's last
    // byte, the buffer grows to 2 * (length + n) bits on the global heap.
    // Received bytes move to a heap copy first. Nothing for n <= 0.
    void Reserve(int32_t bits);

    void WriteBool(bool value);
    void WriteZeroBit();
    void WriteOneBit();
    void WriteU8(uint8_t value);
    void WriteU16(uint16_t value);
    void WriteU32(uint32_t value);
    void WriteF32(float value);
    void WriteU64(uint64_t value);
    // The first n bits of the buffer: whole bytes in order, then the low
    // (n mod 8) bits of the next byte.
    void WriteBits(const void* buffer, int32_t bits);
    // k characters and a zero byte; k is the text's length, cut to
    // maximum - 1 when maximum is not 0. Null writes an empty text.
    void WriteString(const char* text, int32_t maximum = 0);
    void WriteCompressedVec3(const kyv::Vec3& v);
    void WriteCompressedQuat(const kyv::Quat& q);
    // The matrix's rotation as a compressed quaternion, then its translation
    // (row 3) as a compressed vector: 113 bits.
    void WriteTransform(const kyv::Matrix4& m);

    // Fills (bits + 7) / 8 bytes; the last partial byte keeps only its low
    // (bits mod 8) bits. False (ok cleared, nothing touched) when fewer bits
    // are left.
    bool ReadBits(void* buffer, int32_t bits);
    // The next bit; false when none is left (ok cleared).
    bool ReadBool();
    // The next 64 bits; 0 when they are not there.
    uint64_t ReadU64();
    bool ReadU8Checked(uint8_t& out);
    bool ReadU16Checked(uint16_t& out);
    bool ReadU32Checked(uint32_t& out);
    bool ReadF32Checked(float& out);
    // A zero-terminated text into buffer (maximum bytes with the
    // terminator). A longer text is cut to maximum - 1 characters and its
    // rest read and dropped up to its zero byte. The buffer always ends
    // terminated. Returns the ok flag of the last read, then sets ok true.
    bool ReadString(char* buffer, int32_t maximum);
    // Zero vector, identity quaternion or identity matrix when the bits
    // are not there (ok cleared).
    kyv::Vec3 ReadCompressedVec3();
    kyv::Quat ReadCompressedQuat();
    kyv::Matrix4 ReadTransform();
    // The next bit without touching ok; 0 at the end of the data (the
    // cursor then stays).
    bool PeekBitUnchecked();

    // Copies the (length + 7) / 8 written bytes into buffer (when not null)
    // and returns the length in bits.
    int32_t CopyOut(uint8_t* buffer) const;
    // The same into a new buffer of the global heap that the caller frees
    // with GetGlobalHeap()->Free (null and bits 0 for an empty stream or when
    // the heap refuses).
    uint8_t* CopyOutNew(int32_t& bits) const;

private:
    // Bytes of the buffer: every byte up to capacity's last bit is there.
    int32_t BufferBytes() const { return int32_t((int64_t(m_capacity) + 7) >> 3); }
    // Makes room for bits more bits; false (ERROR logged) when refused.
    bool ReserveBits(int64_t bits);
    // The low `bits` (0..57) bits of value, which holds no higher bits.
    void PutBits(uint64_t value, int32_t bits);
    void PutBitsSlow(uint64_t value, int32_t bits);
    // The next `bits` (0..57) bits; false (ok cleared, nothing moved) when
    // they are not there. Sets ok.
    bool GetBits(uint64_t& value, int32_t bits);
    uint64_t GetBitsSlow(int32_t bits);

    int32_t m_length = 0;
    int32_t m_capacity = kInlineBytes * 8;
    int32_t m_readCursor = 0;
    uint8_t* m_data = m_inline;
    bool m_ownsHeap = true;
    uint8_t m_inline[kInlineBytes] = {};
    bool m_ok = true;
    // The data are received bytes the stream must not write.
    bool m_readOnly = false;
};

// The hot paths of the plain integer operations stay inline: networked
// states are coded as long runs of them. A word-wide store or load serves
// whenever eight whole bytes lie ahead of the cursor inside the buffer.
static_assert(std::endian::native == std::endian::little, "the word-wide paths assume little-endian bytes");

inline void BitStream::PutBits(uint64_t value, int32_t bits) {
    // Received bytes are never on this path: until the first write moves
    // them to a copy, their length is their capacity (Reset lets them go).
    if (int64_t(m_length) + 64 <= m_capacity) {
        // Only the cursor's byte is loaded: a wider load would overlap the
        // previous write's store and wait for it instead of taking its value.
        uint8_t* at = m_data + (m_length >> 3);
        const int32_t shift = m_length & 7;
        const uint64_t word = (uint64_t(*at) & ((uint64_t(1) << shift) - 1)) | (value << shift);
        std::memcpy(at, &word, 8);
        m_length += bits;
        return;
    }
    PutBitsSlow(value, bits);
}

inline bool BitStream::GetBits(uint64_t& value, int32_t bits) {
    if (bits < 0 || bits > m_length - m_readCursor) {
        m_ok = false;
        return false;
    }
    m_ok = true;
    if (int64_t(m_readCursor) + 64 <= m_capacity) {
        uint64_t word;
        std::memcpy(&word, m_data + (m_readCursor >> 3), 8);
        value = (word >> (m_readCursor & 7)) & ((uint64_t(1) << bits) - 1);
    } else {
        value = GetBitsSlow(bits);
    }
    m_readCursor += bits;
    return true;
}

inline void BitStream::WriteBool(bool value) {
    PutBits(value ? 1u : 0u, 1);
}
inline void BitStream::WriteZeroBit() {
    PutBits(0, 1);
}
inline void BitStream::WriteOneBit() {
    PutBits(1, 1);
}
inline void BitStream::WriteU8(uint8_t value) {
    PutBits(value, 8);
}
inline void BitStream::WriteU16(uint16_t value) {
    PutBits(value, 16);
}
inline void BitStream::WriteU32(uint32_t value) {
    PutBits(value, 32);
}
inline void BitStream::WriteF32(float value) {
    PutBits(std::bit_cast<uint32_t>(value), 32);
}

inline bool BitStream::ReadBool() {
    uint64_t value = 0;
    return GetBits(value, 1) && value != 0;
}
inline bool BitStream::ReadU8Checked(uint8_t& out) {
    uint64_t value;
    if (!GetBits(value, 8)) return false;
    out = uint8_t(value);
    return true;
}
inline bool BitStream::ReadU16Checked(uint16_t& out) {
    uint64_t value;
    if (!GetBits(value, 16)) return false;
    out = uint16_t(value);
    return true;
}
inline bool BitStream::ReadU32Checked(uint32_t& out) {
    uint64_t value;
    if (!GetBits(value, 32)) return false;
    out = uint32_t(value);
    return true;
}
inline bool BitStream::ReadF32Checked(float& out) {
    uint64_t value;
    if (!GetBits(value, 32)) return false;
    out = std::bit_cast<float>(uint32_t(value));
    return true;
}
inline bool BitStream::PeekBitUnchecked() {
    if (m_readCursor < 0 || m_readCursor >= m_length) return false;
    const bool bit = ((m_data[m_readCursor >> 3] >> (m_readCursor & 7)) & 1) != 0;
    ++m_readCursor;
    return bit;
}

} // namespace kyvNet
