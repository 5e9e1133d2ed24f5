/*
 * Reads chunk files in place from a memory image and builds new ones chunk by chunk. Parse checks
 * the header, the directory and each chunk's range before it publishes the records, so later
 * lookups need only check validity and the index; the image must stay in memory while the
 * ChunkFile is used. On the writing side AddChunk returns the index WriteChunkData takes, data
 * gathers in one heap block per chunk under a running total, and Layout places header, data and
 * directory in that order. Serialize and a successful Save empty the writer, so GetFileSize must
 * be asked before Serialize to size the image.
 */
#include "core/ChunkFile.h"

#include "core/FileServer.h"
#include "core/Log.h"
#include "core/MemoryHeap.h"
#include "core/ReadBuffers.h"
#include "core/Stream.h"

#include <cstring>

namespace kyv {

namespace {

constexpr uint32_t kVersionOffset = 32;
constexpr uint32_t kCountOffset = 36;
constexpr uint32_t kDirectoryOffset = 40;
// Largest file the 32-bit offsets can describe.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;

// Builds the value byte by byte, so p needs no alignment and the host's byte order does not
// matter: 78 56 34 12 gives 0x12345678.
uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Stores value little-endian, or big-endian when swapping.
void WriteU32(uint8_t* p, uint32_t value, bool swap) {
    for (int i = 0; i < 4; ++i) {
        const int shift = swap ? 8 * (3 - i) : 8 * i;
        p[i] = uint8_t(value >> shift);
    }
}

void* HeapAlloc(size_t size) {
    MemoryHeap* heap = GetGlobalHeap();
    return heap ? KYV_HEAP_ALLOC(heap, size) : nullptr;
}

void* HeapRealloc(void* block, size_t size) {
    MemoryHeap* heap = GetGlobalHeap();
    return heap ? heap->Realloc(block, size) : nullptr;
}

void HeapFree(void* block) {
    if (!block) return;
    if (MemoryHeap* heap = GetGlobalHeap()) heap->Free(block);
}

int32_t Reject(const char* name, const char* reason) {
    KYV_LOG_WARNING("ChunkFile::Parse: '%s': %s", name && *name ? name : "<memory>", reason);
    return CHUNKFILE_BAD;
}

} // namespace

// --- ChunkFile ----------------------------------------------------------------

int32_t ChunkFile::Parse(const char* name, ChunkFile& out, const void* image, uint64_t imageSize) {
    // The chunk fields stay null and zero until all checks have passed, and each rejection clears
    // the header again, so a failed parse leaves no chunks to look up. The name is kept either
    // way.
    out.m_header = static_cast<const uint8_t*>(image);
    out.m_records = nullptr;
    out.m_dataBase = nullptr;
    out.m_imageSize = 0;
    out.m_chunkCount = 0;
    if (name) out.m_name = name;

    const uint8_t* bytes = out.m_header;
    if (!bytes || imageSize < kHeaderSize) {
        out.m_header = nullptr;
        return Reject(name, "shorter than the chunk file header");
    }
    if (memcmp(bytes, kMagic, kMagicSize) != 0) {
        out.m_header = nullptr;
        return Reject(name, "not a chunk file");
    }

    const uint64_t count = ReadU32(bytes + kCountOffset);
    const uint64_t directory = ReadU32(bytes + kDirectoryOffset);
    // All terms are 64-bit because the file supplies them: a 32-bit product or sum could wrap to a
    // small number and pass.
    if (directory + count * kRecordSize > imageSize) {
        out.m_header = nullptr;
        return Reject(name, "chunk directory lies beyond the end of the file");
    }
    if (count > 0 && directory < kHeaderSize) {
        out.m_header = nullptr;
        return Reject(name, "chunk directory overlaps the header");
    }

    const uint8_t* records = bytes + directory;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* record = records + i * kRecordSize;
        const uint64_t size = ReadU32(record + 4);
        const uint64_t offset = ReadU32(record + 8);
        // 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits; here it is 0x100000010 and is refused.
        // An empty chunk may start exactly at the end of the image.
        if (offset + size > imageSize) {
            out.m_header = nullptr;
            return Reject(name, "chunk data lies beyond the end of the file");
        }
    }

    out.m_records = records;
    out.m_dataBase = bytes;
    out.m_imageSize = imageSize;
    out.m_chunkCount = uint32_t(count);
    return CHUNKFILE_OK;
}

int32_t ChunkFile::Load(const char* path, ChunkFile& out, void** image) {
    if (image) *image = nullptr;
    out = ChunkFile();
    // On failure the caller gets a null image and has nothing to free; after CHUNKFILE_OK it owns
    // the buffer, which must stay as long as out is used.
    if (!path || !image) return CHUNKFILE_NOT_FOUND;
    void* buffer = nullptr;
    uint32_t size = 0;
    if (!GetFileServer()->LoadFile(path, &buffer, &size, nullptr) || !buffer) {
        out.m_name = path;
        return CHUNKFILE_NOT_FOUND;
    }
    const int32_t result = Parse(path, out, buffer, size);
    if (result != CHUNKFILE_OK) {
        ReadBuffers::Free(buffer);
        return result;
    }
    *image = buffer;
    return CHUNKFILE_OK;
}

FixedString<16> ChunkFile::GetTypeName() const {
    if (!IsValid()) return FixedString<16>();
    const char* field = reinterpret_cast<const char*>(m_header + kMagicSize);
    return FixedString<16>(field, field + strnlen(field, kTypeNameSize));
}

bool ChunkFile::HasType(const char* typeName) const {
    if (!IsValid() || !typeName) return false;
    const char* field = reinterpret_cast<const char*>(m_header + kMagicSize);
    const size_t length = strnlen(field, kTypeNameSize);
    return strlen(typeName) == length && memcmp(field, typeName, length) == 0;
}

uint32_t ChunkFile::GetVersion() const { return IsValid() ? ReadU32(m_header + kVersionOffset) : 0; }

bool ChunkFile::GetChunk(uint32_t index, ChunkRecord& record) const {
    record = ChunkRecord();
    if (!IsValid() || index >= m_chunkCount) return false;
    const uint8_t* p = m_records + uint64_t(index) * kRecordSize;
    record.kind = ReadU32(p);
    record.size = ReadU32(p + 4);
    record.offset = ReadU32(p + 8);
    record.reserved = ReadU32(p + 12);
    return true;
}

uint32_t ChunkFile::GetChunkKind(uint32_t index) const {
    ChunkRecord record;
    GetChunk(index, record);
    return record.kind;
}

uint32_t ChunkFile::GetChunkSize(uint32_t index) const {
    ChunkRecord record;
    GetChunk(index, record);
    return record.size;
}

const uint8_t* ChunkFile::GetChunkData(uint32_t index) const {
    ChunkRecord record;
    if (!GetChunk(index, record)) return nullptr;
    return m_dataBase + record.offset; // within the image: checked by Parse
}

// To walk the chunks of one kind, pass the last result plus one as start; a start past the end
// gives -1.
int32_t ChunkFile::FindChunk(uint32_t kind, uint32_t start) const {
    for (uint32_t i = start; i < m_chunkCount; ++i)
        if (GetChunkKind(i) == kind) return int32_t(i);
    return -1;
}

// --- ChunkFileWriter ----------------------------------------------------------

ChunkFileWriter::ChunkFileWriter() = default;

ChunkFileWriter::~ChunkFileWriter() {
    Clear();
    HeapFree(m_chunks);
}

void ChunkFileWriter::SetTypeName(const char* typeName) {
    memset(m_typeName, 0, sizeof(m_typeName));
    // Copies at most one byte less than the field, so the last byte stays zero; clearing first
    // removes the rest of a longer earlier name.
    if (typeName) memcpy(m_typeName, typeName, strnlen(typeName, ChunkFile::kTypeNameSize - 1));
}

uint64_t ChunkFileWriter::FileSize64() const {
    return uint64_t(ChunkFile::kHeaderSize) + uint64_t(m_chunkCount) * ChunkFile::kRecordSize + m_total;
}

// The narrowing loses nothing because AddChunk and WriteChunkData refuse growth past kMaxFileSize.
uint32_t ChunkFileWriter::GetFileSize() const { return uint32_t(FileSize64()); }

int32_t ChunkFileWriter::AddChunk(uint32_t kind) {
    if (FileSize64() + ChunkFile::kRecordSize > kMaxFileSize || m_chunkCount >= uint32_t(INT32_MAX)) {
        KYV_LOG_ERROR("ChunkFileWriter::AddChunk: the file would exceed 4 GiB");
        return -1;
    }
    if (m_chunkCount == m_chunkCapacity) {
        const uint32_t capacity = m_chunkCapacity ? m_chunkCapacity * 2 : 8;
        void* grown = HeapRealloc(m_chunks, size_t(capacity) * sizeof(Chunk));
        if (!grown) {
            KYV_LOG_ERROR("ChunkFileWriter::AddChunk: out of memory");
            return -1;
        }
        m_chunks = static_cast<Chunk*>(grown);
        m_chunkCapacity = capacity;
    }
    m_chunks[m_chunkCount] = Chunk{kind, 0, 0, nullptr};
    return int32_t(m_chunkCount++);
}

bool ChunkFileWriter::WriteChunkData(uint32_t index, uint32_t count, const void* data) {
    if (index >= m_chunkCount) {
        KYV_LOG_ERROR("ChunkFileWriter::WriteChunkData: no chunk %u (%u chunks)", index, m_chunkCount);
        return false;
    }
    if (count == 0) return true;
    if (!data) {
        KYV_LOG_ERROR("ChunkFileWriter::WriteChunkData: no data for %u bytes", count);
        return false;
    }
    // Rounds up to a multiple of 4: 5 bytes become 8, with three zero bytes behind them. Each call
    // is padded on its own and the recorded size includes the padding, so two one-byte writes make
    // a chunk of 8 bytes with the second byte at offset 4.
    const uint64_t padded = (uint64_t(count) + 3) & ~uint64_t(3);
    if (FileSize64() + padded > kMaxFileSize) {
        KYV_LOG_ERROR("ChunkFileWriter::WriteChunkData: the file would exceed 4 GiB");
        return false;
    }
    Chunk& chunk = m_chunks[index];
    const uint64_t needed = chunk.size + padded;
    if (needed > chunk.capacity) {
        // Starts at 64 and doubles; a 100-byte first write gets 100. When doubling would pass the
        // 32-bit limit the exact need is used, which the check above has already bounded.
        uint64_t capacity = chunk.capacity ? uint64_t(chunk.capacity) * 2 : 64;
        if (capacity < needed) capacity = needed;
        if (capacity > kMaxFileSize) capacity = needed;
        void* grown = HeapRealloc(chunk.data, size_t(capacity));
        if (!grown) {
            KYV_LOG_ERROR("ChunkFileWriter::WriteChunkData: out of memory for %u bytes", count);
            return false;
        }
        chunk.data = static_cast<uint8_t*>(grown);
        chunk.capacity = uint32_t(capacity);
    }
    memcpy(chunk.data + chunk.size, data, count);
    memset(chunk.data + chunk.size + count, 0, size_t(padded - count));
    chunk.size += uint32_t(padded);
    m_total += uint32_t(padded);
    return true;
}

// The image must hold GetFileSize bytes. Swapping touches only the header and record integers; the
// magic, the type name and the chunk data are copied as they are.
void ChunkFileWriter::Layout(uint8_t* image) const {
    const bool swap = m_byteSwap;
    const uint32_t directory = ChunkFile::kHeaderSize + m_total;
    memcpy(image, ChunkFile::kMagic, ChunkFile::kMagicSize);
    memcpy(image + ChunkFile::kMagicSize, m_typeName, ChunkFile::kTypeNameSize);
    WriteU32(image + kVersionOffset, m_version, swap);
    WriteU32(image + kCountOffset, m_chunkCount, swap);
    WriteU32(image + kDirectoryOffset, directory, swap);

    // Offsets count from the start of the image. Chunks of 8 and 12 bytes get kHeaderSize and
    // kHeaderSize + 8, and the directory begins at kHeaderSize + 20, right after the data.
    uint32_t offset = ChunkFile::kHeaderSize;
    uint8_t* record = image + directory;
    for (uint32_t i = 0; i < m_chunkCount; ++i, record += ChunkFile::kRecordSize) {
        const Chunk& chunk = m_chunks[i];
        if (chunk.size) memcpy(image + offset, chunk.data, chunk.size);
        WriteU32(record, chunk.kind, swap);
        WriteU32(record + 4, chunk.size, swap);
        WriteU32(record + 8, offset, swap);
        WriteU32(record + 12, 0, swap);
        offset += chunk.size;
    }
}

// The chunks are dropped even when image is null, so a null call just empties the writer.
int32_t ChunkFileWriter::Serialize(void* image) {
    if (image) Layout(static_cast<uint8_t*>(image));
    Clear();
    return 0;
}

int32_t ChunkFileWriter::Save(TextFileWriter& handle) {
    if (!handle.IsOpen()) return CHUNKFILE_NOT_WRITTEN;
    const uint32_t size = GetFileSize();
    auto* image = static_cast<uint8_t*>(HeapAlloc(size));
    if (!image) {
        KYV_LOG_ERROR("ChunkFileWriter::Save: '%s': out of memory for %u bytes", handle.GetName().c_str(), size);
        return CHUNKFILE_NOT_WRITTEN;
    }
    Layout(image);
    handle.SetWriteThrough(true);
    handle.Flush();
    // A full byte count is not enough; the stream's error flag must be clear too. A failure
    // returns without clearing the writer, so the chunks are still there for another try.
    const bool written = handle.Write(image, size) == size && !handle.GetStream()->HasError();
    HeapFree(image);
    if (!written) {
        KYV_LOG_ERROR("ChunkFileWriter::Save: '%s': write failed", handle.GetName().c_str());
        return CHUNKFILE_NOT_WRITTEN;
    }
    Clear();
    return CHUNKFILE_SAVED;
}

int32_t ChunkFileWriter::Save(const char* path) {
    if (!path) return CHUNKFILE_NOT_WRITTEN;
    // A failed open needs no test here: Save on the handle answers CHUNKFILE_NOT_WRITTEN when it
    // is not open.
    TextFileWriter handle = GetFileServer()->Open(path, STREAM_WRITE);
    const int32_t result = Save(handle);
    handle.Close();
    return result;
}

// The type name, version and byte order setting stay, as does the chunk array with its capacity,
// so the writer can be filled again.
void ChunkFileWriter::Clear() {
    for (uint32_t i = 0; i < m_chunkCount; ++i) HeapFree(m_chunks[i].data);
    m_chunkCount = 0;
    m_total = 0;
}

} // namespace kyv
