#pragma once
// The growable byte buffer into which the game serialises its state (save
// images, the profile, entity and model state) and from which it reads it
// back.
//
// Values are written in the machine's byte order (little-endian on every
// supported target), field by field; a string is a 32-bit length followed by
// its characters without a terminator; a 4x3 transform is four rows of three
// floats (the X, Y and Z axes and the translation, 48 bytes).
//
// Reads take bytes at the read position only when the buffer still holds
// them before the size. A read that would pass the size answers false and
// leaves the read position after the last item read whole (the length prefix
// of a string counts as read).
//
// Memory comes from the Global heap. Sizes are 32-bit: an operation that
// would take the size past 4 GB - 1 is refused with a log line, and so is one
// whose allocation fails; the buffer is then unchanged. Bytes between the size
// and the capacity are kept zeroed when first allocated, so growing the size
// never exposes uninitialised memory.
#include "core/Math.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace kyv {

class BinaryBuffer {
public:
    // The destination size of ReadCString: lengths from this on are cut.
    static constexpr uint32_t kCStringCapacity = 256;
    static constexpr uint32_t kMatrix43Size = 48;

    BinaryBuffer() = default;
    ~BinaryBuffer();
    BinaryBuffer(const BinaryBuffer&) = delete;
    BinaryBuffer& operator=(const BinaryBuffer&) = delete;
    BinaryBuffer(BinaryBuffer&& other) noexcept;
    BinaryBuffer& operator=(BinaryBuffer&& other) noexcept;

    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetSize() const { return m_size; }
    uint8_t* GetData() { return m_data; }
    const uint8_t* GetData() const { return m_data; }
    uint32_t GetReadPos() const { return m_readPos; }
    // Bytes between the read position and the size.
    uint32_t GetRemaining() const { return m_size - m_readPos; }

    // Moves the read position; refused (false) beyond the size.
    bool SetReadPos(uint32_t position);
    void Rewind() { m_readPos = 0; }
    // Size and read position 0; the memory is kept.
    void Clear();
    // Frees the memory: capacity, size and read position 0.
    void Release();

    // Sets the size. When it exceeds both the old size and the capacity, the
    // data is first reallocated to exactly that size. A read position beyond
    // the new size moves back to it. False when the memory is not available.
    bool Resize(uint32_t size);
    // Grows the capacity to at least capacity (exactly that) without changing
    // the size.
    bool Reserve(uint32_t capacity);

    // Appends length bytes; when the end passes the capacity the data is
    // reallocated to exactly the new end.
    bool Write(const void* bytes, uint32_t length);
    // Appends one byte; when full, the capacity doubles (1 when empty).
    bool WriteByte(uint8_t byte);
    // The 32-bit length and the characters (null writes an empty string).
    bool WriteString(const char* text);
    bool WriteStdString(const std::string& text);
    // Rows 0 to 3 of the matrix, three floats each.
    bool WriteMatrix43(const Matrix4& matrix);
    // x, y and z, one float each.
    bool WriteVec3(const Vec3& v);
    // A plain value as its bytes in memory.
    template <class T> bool WriteValue(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>, "only plain values are written as bytes");
        return Write(&value, static_cast<uint32_t>(sizeof(T)));
    }

    // Copies length bytes to destination and advances, only when they are
    // all there; otherwise false with destination and position unchanged.
    bool Read(void* destination, uint32_t length);
    bool ReadByte(uint8_t& byte) { return Read(&byte, 1); }
    template <class T> bool ReadValue(T& value) {
        static_assert(std::is_trivially_copyable_v<T>, "only plain values are read as bytes");
        return Read(&value, static_cast<uint32_t>(sizeof(T)));
    }
    // Reads up to four rows of 12 bytes into rows 0 to 3, stopping at the first
    // row that is not all there; the fourth column becomes (0, 0, 0, 1) in any
    // case. True only when all four rows were read.
    bool ReadMatrix43(Matrix4& matrix);
    // x, y and z only when all three are there; otherwise false with v and
    // the position unchanged.
    bool ReadVec3(Vec3& v);
    // A string into a 256-character destination. Needs 4 bytes for the length
    // (else false, nothing read, destination untouched). A length below 256:
    // when the characters are there they are copied, the destination is
    // terminated at the length and the answer is true; when they are not, the
    // destination is left empty, the position stays after the length and the
    // answer is false. A length of 256 or more: the first 255 characters are
    // copied when they are there (else the destination is left empty), the
    // destination is terminated at 255, the position moves past the whole
    // string when the whole string is there (else it stays after the length),
    // and the answer is false.
    bool ReadCString(char (&destination)[kCStringCapacity]) {
        return ReadCString(destination, kCStringCapacity);
    }
    // The same rule for a destination of capacity characters (at least 1);
    // lengths from capacity on are cut at capacity - 1.
    bool ReadCString(char* destination, uint32_t capacity);
    // A string of any length. Needs 4 bytes for the length (else false and the
    // string unchanged). When the characters are there the string becomes them
    // and the answer is true; otherwise the string is left empty, the position
    // stays after the length and the answer is false.
    bool ReadString(std::string& text);

private:
    // Reallocates the data to exactly capacity bytes (not below the size) and
    // zeroes the bytes gained.
    bool Reallocate(uint32_t capacity);
    // The end of an append of length bytes, or false (logged) past 32 bits.
    bool EndOfAppend(uint32_t length, uint32_t& end) const;
    bool Fits(uint32_t length) const { return uint64_t(m_readPos) + length <= m_size; }

    uint32_t m_capacity = 0;
    uint32_t m_size = 0;
    uint8_t* m_data = nullptr;
    uint32_t m_readPos = 0;
};

} // namespace kyv
