/*
 * Keeps a growable block of bytes on the Global heap, appending at m_size and reading from a
 * separate position, m_readPos. Appends first have EndOfAppend check the 32-bit size, then grow
 * the block through Reallocate if needed, and only then copy; reads check Fits before they copy
 * and advance. The code keeps m_readPos <= m_size <= m_capacity. Values are stored as raw memory,
 * without type tags, so they must be read in the order and types in which they were written.
 * Strings carry a 4-byte length and no terminator.
 */
#include "core/BinaryBuffer.h"

#include "core/Log.h"
#include "core/MemoryHeap.h"

#include <utility>

namespace kyv {

BinaryBuffer::~BinaryBuffer() {
    Release();
}

// The source is left empty, so its destructor has nothing to free.
BinaryBuffer::BinaryBuffer(BinaryBuffer&& other) noexcept
    : m_capacity(std::exchange(other.m_capacity, 0u)), m_size(std::exchange(other.m_size, 0u)),
      m_data(std::exchange(other.m_data, nullptr)), m_readPos(std::exchange(other.m_readPos, 0u)) {}

BinaryBuffer& BinaryBuffer::operator=(BinaryBuffer&& other) noexcept {
    // Moving a buffer onto itself would otherwise release the very block it is about to take.
    if (this != &other) {
        Release();
        m_capacity = std::exchange(other.m_capacity, 0u);
        m_size = std::exchange(other.m_size, 0u);
        m_data = std::exchange(other.m_data, nullptr);
        m_readPos = std::exchange(other.m_readPos, 0u);
    }
    return *this;
}

bool BinaryBuffer::SetReadPos(uint32_t position) {
    // A position equal to the size is accepted: it is the end, where no bytes are left.
    if (position > m_size) return false;
    m_readPos = position;
    return true;
}

// Keeps the block and its capacity, so refilling up to the same size needs no allocation.
void BinaryBuffer::Clear() {
    m_size = 0;
    m_readPos = 0;
}

void BinaryBuffer::Release() {
    if (m_data != nullptr) {
        // Once the Global heap is gone there is nothing to return the block to, and the pointer is
        // just dropped.
        if (MemoryHeap* heap = GetGlobalHeap()) heap->Free(m_data);
    }
    m_data = nullptr;
    m_capacity = 0;
    m_size = 0;
    m_readPos = 0;
}

// Sets the capacity exactly, up or down, but never below the bytes in use. On failure the members
// keep their old values.
bool BinaryBuffer::Reallocate(uint32_t capacity) {
    if (capacity < m_size) capacity = m_size;
    if (capacity == m_capacity) return true;
    MemoryHeap* heap = GetGlobalHeap();
    if (heap == nullptr) {
        KYV_LOG_ERROR("BinaryBuffer: no heap for %u bytes", capacity);
        return false;
    }
    if (capacity == 0) {
        heap->Free(m_data);
        m_data = nullptr;
        m_capacity = 0;
        return true;
    }
    void* data = heap->Realloc(m_data, capacity);
    if (data == nullptr) {
        KYV_LOG_ERROR("BinaryBuffer: can't allocate %u bytes", capacity);
        return false;
    }
    m_data = static_cast<uint8_t*>(data);
    // Zeroes only the newly gained tail, so a Resize into fresh capacity exposes zeros.
    if (capacity > m_capacity) std::memset(m_data + m_capacity, 0, capacity - m_capacity);
    m_capacity = capacity;
    return true;
}

bool BinaryBuffer::EndOfAppend(uint32_t length, uint32_t& end) const {
    // Summed in 64 bits because a 32-bit sum would wrap: size 4294967290 plus 10 gives 4294967300,
    // above 4294967295, and is refused.
    const uint64_t wide = uint64_t(m_size) + length;
    if (wide > UINT32_MAX) {
        KYV_LOG_ERROR("BinaryBuffer: %u more bytes would pass the 32-bit size (size %u)", length, m_size);
        return false;
    }
    end = static_cast<uint32_t>(wide);
    return true;
}

bool BinaryBuffer::Resize(uint32_t size) {
    if (size > m_size && size > m_capacity && !Reallocate(size)) return false;
    m_size = size;
    // Shrinking may cut off the part being read, so the position is pulled back to the new end.
    if (m_readPos > m_size) m_readPos = m_size;
    return true;
}

bool BinaryBuffer::Reserve(uint32_t capacity) {
    if (capacity <= m_capacity) return true;
    return Reallocate(capacity);
}

bool BinaryBuffer::Write(const void* bytes, uint32_t length) {
    // Comes before the null test, so an empty write from null succeeds; WriteString relies on this
    // for null text.
    if (length == 0) return true;
    if (bytes == nullptr) {
        KYV_LOG_ERROR("BinaryBuffer: write of %u bytes from null", length);
        return false;
    }
    uint32_t end = 0;
    if (!EndOfAppend(length, end)) return false;
    if (end > m_capacity && !Reallocate(end)) return false;
    std::memcpy(m_data + m_size, bytes, length);
    m_size = end;
    return true;
}

bool BinaryBuffer::WriteByte(uint8_t byte) {
    uint32_t end = 0;
    if (!EndOfAppend(1, end)) return false;
    if (end > m_capacity) {
        // Doubling (0, 1, 2, 4, 8) keeps byte-by-byte appends from reallocating each time, unlike
        // Write, which grows to the exact size. The cap still leaves room, since end was checked
        // against the same limit.
        uint64_t grown = m_capacity == 0 ? 1 : uint64_t(m_capacity) * 2;
        if (grown > UINT32_MAX) grown = UINT32_MAX;
        if (!Reallocate(static_cast<uint32_t>(grown))) return false;
    }
    m_data[m_size] = byte;
    m_size = end;
    return true;
}

// Null text is stored like an empty string: a length of 0 and no characters.
bool BinaryBuffer::WriteString(const char* text) {
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    if (length > UINT32_MAX - 4u) {
        KYV_LOG_ERROR("BinaryBuffer: string of %zu characters is too long", length);
        return false;
    }
    uint32_t end = 0;
    // Size and memory are settled before anything is written, so a refusal can't leave a length
    // without its characters.
    if (!EndOfAppend(static_cast<uint32_t>(length) + 4u, end)) return false;
    // One reallocation for the whole string; the two appends then fit.
    if (end > m_capacity && !Reallocate(end)) return false;
    const uint32_t prefix = static_cast<uint32_t>(length);
    return Write(&prefix, 4) && Write(text, prefix);
}

// The length comes from the string object, so zero bytes inside the text are kept.
bool BinaryBuffer::WriteStdString(const std::string& text) {
    if (text.size() > UINT32_MAX - 4u) {
        KYV_LOG_ERROR("BinaryBuffer: string of %zu characters is too long", text.size());
        return false;
    }
    uint32_t end = 0;
    if (!EndOfAppend(static_cast<uint32_t>(text.size()) + 4u, end)) return false;
    if (end > m_capacity && !Reallocate(end)) return false;
    const uint32_t prefix = static_cast<uint32_t>(text.size());
    return Write(&prefix, 4) && Write(text.data(), prefix);
}

// Stores 12 floats, 48 bytes, row by row without the fourth column: m[1][2] goes to index 1 * 3 +
// 2 = 5.
bool BinaryBuffer::WriteMatrix43(const Matrix4& matrix) {
    float values[12];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) values[r * 3 + c] = matrix.m[r][c];
    }
    return Write(values, sizeof(values));
}

bool BinaryBuffer::WriteVec3(const Vec3& v) {
    const float values[3] = {v.x, v.y, v.z};
    return Write(values, sizeof(values));
}

bool BinaryBuffer::ReadVec3(Vec3& v) {
    float values[3];
    if (!Read(values, sizeof(values))) return false;
    v = Vec3{values[0], values[1], values[2]};
    return true;
}

// Fails without moving the position; a read of zero bytes succeeds even with a null destination.
bool BinaryBuffer::Read(void* destination, uint32_t length) {
    if (!Fits(length)) return false;
    if (length == 0) return true;
    if (destination == nullptr) return false;
    std::memcpy(destination, m_data + m_readPos, length);
    m_readPos += length;
    return true;
}

// Puts back the fourth column that WriteMatrix43 leaves out, as 0, 0, 0, 1. If the data ends
// early, the rows already read stay in the matrix and the result is false.
bool BinaryBuffer::ReadMatrix43(Matrix4& matrix) {
    int rows = 0;
    for (; rows < 4; ++rows) {
        float row[3];
        if (!Read(row, sizeof(row))) break;
        matrix.m[rows][0] = row[0];
        matrix.m[rows][1] = row[1];
        matrix.m[rows][2] = row[2];
    }
    matrix.m[0][3] = 0.0f;
    matrix.m[1][3] = 0.0f;
    matrix.m[2][3] = 0.0f;
    matrix.m[3][3] = 1.0f;
    return rows == 4;
}

// Returns true only if the whole string and its terminator fit: capacity 8 takes up to 7
// characters. A longer one is cut to 7, terminated and answered with false.
bool BinaryBuffer::ReadCString(char* destination, uint32_t capacity) {
    if (destination == nullptr || capacity == 0) return false;
    uint32_t length = 0;
    if (!Read(&length, 4)) return false;
    if (length < capacity) {
        if (!Fits(length)) {
            destination[0] = '\0';
            return false;
        }
        Read(destination, length);
        destination[length] = '\0';
        return true;
    }
    const uint32_t kept = capacity - 1;
    if (!Fits(kept)) {
        destination[0] = '\0';
        return false;
    }
    if (kept > 0) std::memcpy(destination, m_data + m_readPos, kept);
    destination[kept] = '\0';
    // Skips the full stored length, not just the part kept, so the next read starts behind the
    // string.
    if (Fits(length)) m_readPos += length;
    return false;
}

bool BinaryBuffer::ReadString(std::string& text) {
    uint32_t length = 0;
    if (!Read(&length, 4)) return false;
    // Checked before the assignment, so a damaged length can't cause a huge allocation or a read
    // past the data.
    if (!Fits(length)) {
        text.clear();
        return false;
    }
    if (length == 0) {
        text.clear();
        return true;
    }
    text.assign(reinterpret_cast<const char*>(m_data + m_readPos), length);
    m_readPos += length;
    return true;
}

} // namespace kyv
