#include "net/BitStream.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/Log.h"
#include "core/MemoryHeap.h"

#define BITSTREAM_LOG_ERROR(...) ::kyv::LogPrint("BitStream", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyvNet {

namespace {

// The widest run the word-wide paths move at once: 7 bytes leave room for
// the cursor's bit offset inside one 64-bit word.
constexpr int32_t kChunkBits = 56;

constexpr uint64_t LowBits(int32_t bits) {
    return bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
}

uint64_t LoadLow(const uint8_t* bytes, int32_t count) {
    uint64_t value = 0;
    std::memcpy(&value, bytes, size_t(count));
    return value;
}

} // namespace

// ---------------------------------------------------------------------------
// Quantiser and packed forms

uint16_t QuantiseUnit(float v) {
    float f = (v + 1.0f) * 0.5f;
    // Also catches NaN, which must not reach the integer conversion.
    if (!(f > 0.0f)) f = 0.0f;
    const float q = f * 65534.0f + 0.5f;
    if (q > 65534.0f) return 65534;
    return uint16_t(q);
}

float UnquantiseUnit(uint16_t q) {
    constexpr float kScale = 2.0f / 65535.0f;
    return float(q) * kScale - 1.0f;
}

CompressedVec3 CompressedVec3::Pack(const kyv::Vec3& v) {
    CompressedVec3 packed;
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A vector that is not a number anywhere travels as the zero vector.
    if (!std::isfinite(length)) return packed;
    const float rounded = std::ceil(length);
    if (rounded > 0.0f) {
        packed.x = QuantiseUnit(v.x / rounded);
        packed.y = QuantiseUnit(v.y / rounded);
        packed.z = QuantiseUnit(v.z / rounded);
    }
    // The field keeps the low 16 bits of the rounded length; lengths of
    // 32767 and beyond do not come back (the reader takes it as signed).
    const int64_t whole = rounded < float(INT32_MAX) ? int64_t(rounded) : int64_t(INT32_MAX);
    packed.length = uint16_t(whole);
    return packed;
}

kyv::Vec3 CompressedVec3::Unpack() const {
    const float scale = float(int16_t(length));
    return {UnquantiseUnit(x) * scale, UnquantiseUnit(y) * scale, UnquantiseUnit(z) * scale};
}

CompressedQuat CompressedQuat::Pack(const kyv::Quat& q) {
    CompressedQuat packed;
    packed.x = QuantiseUnit(q.x);
    packed.y = QuantiseUnit(q.y);
    packed.z = QuantiseUnit(q.z);
    packed.negativeW = q.w < 0.0f;
    return packed;
}

kyv::Quat CompressedQuat::Unpack() const {
    kyv::Quat q;
    q.x = UnquantiseUnit(x);
    q.y = UnquantiseUnit(y);
    q.z = UnquantiseUnit(z);
    q.w = std::sqrt(std::fabs(1.0f - (q.x * q.x + q.y * q.y + q.z * q.z)));
    if (negativeW) q.w = -q.w;
    return q;
}

// ---------------------------------------------------------------------------
// Construction and buffers

BitStream::BitStream() = default;

BitStream::BitStream(const uint8_t* data, uint32_t byteCount) {
    constexpr uint32_t kMaxBytes = uint32_t(INT32_MAX) / 8;
    if (!data) byteCount = 0;
    if (byteCount > kMaxBytes) {
        BITSTREAM_LOG_ERROR("BitStream: %u received bytes cut to %u", byteCount, kMaxBytes);
        byteCount = kMaxBytes;
    }
    if (byteCount == 0) {
        m_capacity = 0;
        m_data = nullptr;
    } else {
        // Never written through: m_readOnly sends every write to a copy.
        m_data = const_cast<uint8_t*>(data);
        m_length = int32_t(byteCount * 8);
        m_capacity = m_length;
        m_readOnly = true;
    }
    m_ownsHeap = false;
}

BitStream::BitStream(CallerBuffer, uint8_t* buffer, uint32_t byteCount) {
    constexpr uint32_t kMaxBytes = uint32_t(INT32_MAX) / 8;
    if (!buffer) byteCount = 0;
    if (byteCount > kMaxBytes) byteCount = kMaxBytes;
    m_data = byteCount ? buffer : nullptr;
    m_capacity = int32_t(byteCount * 8);
    m_ownsHeap = false;
}

BitStream::~BitStream() {
    if (m_ownsHeap && m_data && m_data != m_inline) {
        if (kyv::MemoryHeap* heap = kyv::GetGlobalHeap()) heap->Free(m_data);
    }
}

void BitStream::Reset() {
    if (m_readOnly) {
        m_data = m_inline;
        m_capacity = kInlineBytes * 8;
        m_readOnly = false;
    }
    m_length = 0;
    m_readCursor = 0;
    m_ok = true;
}

void BitStream::Reserve(int32_t bits) {
    if (bits > 0) ReserveBits(bits);
}

bool BitStream::ReserveBits(int64_t bits) {
    const int64_t needed = int64_t(m_length) + bits;
    if (needed > INT32_MAX) {
        BITSTREAM_LOG_ERROR("BitStream: %lld bits refused at length %d (limit %d)",
                            static_cast<long long>(bits), m_length, INT32_MAX);
        return false;
    }
    // Whole bytes, so that a buffer of no bytes grows too.
    const bool fits = (needed + 7) / 8 <= BufferBytes();
    if (fits && !m_readOnly) {
        if (needed > m_capacity) m_capacity = int32_t(needed);
        return true;
    }

    // A growth doubles the needed size, so a stream written a field at a
    // time moves only a few times; received bytes also keep their length.
    const int64_t capacity = std::max<int64_t>(std::min<int64_t>(2 * needed, INT32_MAX), m_capacity);
    const int64_t bytes = (capacity + 7) / 8;
    kyv::MemoryHeap* heap = kyv::GetGlobalHeap();
    auto* grown = heap ? static_cast<uint8_t*>(heap->Alloc(size_t(bytes), __FILE__, __LINE__)) : nullptr;
    if (!grown) {
        BITSTREAM_LOG_ERROR("BitStream: no heap buffer of %lld bytes", static_cast<long long>(bytes));
        return false;
    }
    const int32_t oldBytes = BufferBytes();
    if (oldBytes > 0) std::memcpy(grown, m_data, size_t(oldBytes));
    std::memset(grown + oldBytes, 0, size_t(bytes - oldBytes));
    if (m_ownsHeap && m_data && m_data != m_inline) heap->Free(m_data);
    m_data = grown;
    m_capacity = int32_t(capacity);
    m_ownsHeap = true;
    m_readOnly = false;
    return true;
}

// ---------------------------------------------------------------------------
// Bits

void BitStream::PutBitsSlow(uint64_t value, int32_t bits) {
    if (bits <= 0) return;
    if (!ReserveBits(bits)) return;
    if (int64_t(m_length) + 64 <= m_capacity) {
        PutBits(value, bits);
        return;
    }
    // Near the buffer's end: byte by byte, touching no byte past the last
    // bit written. The first byte keeps the bits below the cursor.
    int32_t at = m_length >> 3;
    const int32_t shift = m_length & 7;
    const int32_t lastByte = int32_t((int64_t(m_length) + bits - 1) >> 3);
    m_data[at] = uint8_t((m_data[at] & LowBits(shift)) | (value << shift));
    value >>= 8 - shift;
    for (++at; at <= lastByte; ++at, value >>= 8) m_data[at] = uint8_t(value);
    m_length += bits;
}

uint64_t BitStream::GetBitsSlow(int32_t bits) {
    // Near the buffer's end: only the bytes that hold the bits are read.
    const int32_t first = m_readCursor >> 3;
    const int32_t count = int32_t(((int64_t(m_readCursor) + bits + 7) >> 3) - first);
    uint64_t value = 0;
    for (int32_t i = 0; i < count && i < 8; ++i) value |= uint64_t(m_data[first + i]) << (8 * i);
    return (value >> (m_readCursor & 7)) & LowBits(bits);
}

void BitStream::WriteU64(uint64_t value) {
    if (!ReserveBits(64)) return;
    PutBits(value & 0xFFFFFFFFu, 32);
    PutBits(value >> 32, 32);
}

void BitStream::WriteBits(const void* buffer, int32_t bits) {
    if (bits <= 0 || !buffer) return;
    if (!ReserveBits(bits)) return;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    for (; bits >= kChunkBits; bits -= kChunkBits, bytes += kChunkBits / 8)
        PutBits(LoadLow(bytes, 7), kChunkBits);
    if (bits > 0) PutBits(LoadLow(bytes, (bits + 7) / 8) & LowBits(bits), bits);
}

void BitStream::WriteString(const char* text, int32_t maximum) {
    if (!text) text = "";
    const size_t count = maximum > 0 ? strnlen(text, size_t(maximum - 1)) : std::strlen(text);
    if (count >= size_t(INT32_MAX) / 8) {
        BITSTREAM_LOG_ERROR("BitStream: text of %zu characters refused", count);
        return;
    }
    const int32_t bits = int32_t(count) * 8;
    // Whole or not at all: a reader must never meet a text without its end.
    if (!ReserveBits(int64_t(bits) + 8)) return;
    WriteBits(text, bits);
    WriteU8(0);
}

void BitStream::WriteCompressedVec3(const kyv::Vec3& v) {
    const CompressedVec3 packed = CompressedVec3::Pack(v);
    WriteU64(uint64_t(packed.x) | uint64_t(packed.y) << 16 | uint64_t(packed.z) << 32 |
             uint64_t(packed.length) << 48);
}

void BitStream::WriteCompressedQuat(const kyv::Quat& q) {
    const CompressedQuat packed = CompressedQuat::Pack(q);
    PutBits(uint64_t(packed.x) | uint64_t(packed.y) << 16 | uint64_t(packed.z) << 32 |
                uint64_t(packed.negativeW ? 1 : 0) << 48,
            49);
}

void BitStream::WriteTransform(const kyv::Matrix4& m) {
    // All 113 bits or none, as for any single write.
    if (!ReserveBits(49 + 64)) return;
    WriteCompressedQuat(kyv::Quat::FromMatrix(m));
    WriteCompressedVec3(m.GetTranslation());
}

bool BitStream::ReadBits(void* buffer, int32_t bits) {
    if (bits < 0 || bits > m_length - m_readCursor || (!buffer && bits > 0)) {
        m_ok = false;
        return false;
    }
    m_ok = true;
    if (bits == 0) return true;
    auto* bytes = static_cast<uint8_t*>(buffer);
    std::memset(bytes, 0, size_t((int64_t(bits) + 7) / 8));
    uint64_t value = 0;
    for (; bits >= kChunkBits; bits -= kChunkBits, bytes += kChunkBits / 8) {
        GetBits(value, kChunkBits);
        std::memcpy(bytes, &value, 7);
    }
    if (bits > 0) {
        GetBits(value, bits);
        std::memcpy(bytes, &value, size_t((bits + 7) / 8));
    }
    return true;
}

uint64_t BitStream::ReadU64() {
    if (m_length - m_readCursor < 64) {
        m_ok = false;
        return 0;
    }
    uint64_t low = 0, high = 0;
    GetBits(low, 32);
    GetBits(high, 32);
    return low | high << 32;
}

bool BitStream::ReadString(char* buffer, int32_t maximum) {
    // Without room for a terminator the text is read and dropped.
    const int32_t room = buffer && maximum > 0 ? maximum : 0;
    int32_t count = 0;
    bool ok = true;
    for (;;) {
        uint8_t c = 0;
        if (!ReadU8Checked(c)) {
            ok = false;
            break;
        }
        if (c == 0) break;
        // The last byte of the buffer is the terminator's: the rest of a
        // longer text is read and dropped so that the next field lines up.
        if (count < room - 1) buffer[count++] = char(c);
    }
    if (room > 0) buffer[count] = '\0';
    m_ok = true;
    return ok;
}

kyv::Vec3 BitStream::ReadCompressedVec3() {
    const uint64_t value = ReadU64();
    if (!m_ok) return {};
    CompressedVec3 packed;
    packed.x = uint16_t(value);
    packed.y = uint16_t(value >> 16);
    packed.z = uint16_t(value >> 32);
    packed.length = uint16_t(value >> 48);
    return packed.Unpack();
}

kyv::Quat BitStream::ReadCompressedQuat() {
    uint64_t value = 0;
    if (!GetBits(value, 49)) return kyv::Quat::Identity();
    CompressedQuat packed;
    packed.x = uint16_t(value);
    packed.y = uint16_t(value >> 16);
    packed.z = uint16_t(value >> 32);
    packed.negativeW = ((value >> 48) & 1) != 0;
    return packed.Unpack();
}

kyv::Matrix4 BitStream::ReadTransform() {
    // All 113 bits or none: a cut transform leaves the cursor where it was.
    if (m_length - m_readCursor < 49 + 64) {
        m_ok = false;
        return kyv::Matrix4::Identity();
    }
    kyv::Matrix4 m = ReadCompressedQuat().ToMatrix();
    m.SetTranslation(ReadCompressedVec3());
    return m;
}

int32_t BitStream::CopyOut(uint8_t* buffer) const {
    if (buffer && m_length > 0) std::memcpy(buffer, m_data, size_t((int64_t(m_length) + 7) / 8));
    return m_length;
}

uint8_t* BitStream::CopyOutNew(int32_t& bits) const {
    bits = 0;
    if (m_length <= 0) return nullptr;
    const size_t bytes = size_t((int64_t(m_length) + 7) / 8);
    kyv::MemoryHeap* heap = kyv::GetGlobalHeap();
    auto* copy = heap ? static_cast<uint8_t*>(heap->Alloc(bytes, __FILE__, __LINE__)) : nullptr;
    if (!copy) {
        BITSTREAM_LOG_ERROR("BitStream: no heap buffer of %zu bytes for a copy", bytes);
        return nullptr;
    }
    std::memcpy(copy, m_data, bytes);
    bits = m_length;
    return copy;
}

} // namespace kyvNet

#undef BITSTREAM_LOG_ERROR
