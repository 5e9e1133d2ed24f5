/*
 * Provides byte streams over disk files and memory blocks, the pools their objects live in, and a
 * buffered text writer on top. The create functions take a slot from the matching pool and
 * construct the stream in it; the last Release deletes the stream, and the class's operator delete
 * gives the slot back. A disk stream opened for reading works on a mapped view where it has one;
 * other disk streams go through the file handle. A TextFileWriter holds one reference to its
 * stream until Close.
 */
#include "core/Stream.h"

#include "core/Log.h"
#include "core/MemoryHeap.h"
#include "platform/os/Sync.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace kyv {

namespace {

void* GlobalAlloc(size_t size) {
    MemoryHeap* heap = GetGlobalHeap();
    return heap ? KYV_HEAP_ALLOC(heap, size) : nullptr;
}

void GlobalFree(void* block) {
    if (!block) return;
    if (MemoryHeap* heap = GetGlobalHeap()) heap->Free(block);
}

// ---------------------------------------------------------------------------
// Stream pools: 4096-byte blocks chained newest first, each starting with the
// link to the next block and its fill pointer, followed by the objects cut
// from it; released objects go on a free list (linked through their first
// bytes) and are reused first.

constexpr size_t kPoolBlockSize = 4096;

struct PoolBlock {
    PoolBlock* next;
    uint8_t* fill;
};

struct FreeObject {
    FreeObject* next;
};

class StreamPool {
public:
    // A released object must have room for the free-list link, hence the minimum size. Rounding
    // keeps the objects in a block at multiples of kAlign: with 16-byte alignment, 100 becomes
    // (100 + 15) & ~15 = 112.
    StreamPool(const char* name, size_t objectSize)
        : m_name(name),
          m_objectSize(RoundUp(objectSize < sizeof(FreeObject) ? sizeof(FreeObject) : objectSize)) {}
    ~StreamPool() {
        // At program exit a stream still alive (leaked) keeps the blocks.
        if (m_live == 0) ReleaseBlocks();
    }

    // Hands out raw memory: a released object first, else the next piece of the newest block. Null
    // when the heap refuses a new block; m_live then stays unchanged.
    void* Take() {
        os::ScopedLock lock(m_lock);
        void* object = nullptr;
        if (m_free) {
            object = m_free;
            m_free = m_free->next;
            --m_freeCount;
        } else {
            // Only the newest block is cut from, so a tail too short for one object stays unused
            // once the next block is added.
            if (!m_blocks || size_t(BlockEnd(m_blocks) - m_blocks->fill) < m_objectSize) {
                if (!AddBlock()) return nullptr;
            }
            object = m_blocks->fill;
            m_blocks->fill += m_objectSize;
        }
        ++m_live;
        return object;
    }

    // The object's first bytes become the link, so it must be destroyed already and must have come
    // from Take of this same pool.
    void Give(void* object) {
        if (!object) return;
        os::ScopedLock lock(m_lock);
        FreeObject* entry = static_cast<FreeObject*>(object);
        entry->next = m_free;
        m_free = entry;
        ++m_freeCount;
        --m_live;
    }

    void Init() {
        os::ScopedLock lock(m_lock);
        if (!m_blocks) AddBlock();
    }

    // Blocks go back all at once, so a single open stream keeps the whole pool; a later call can
    // succeed after it is closed.
    void FreeAll() {
        os::ScopedLock lock(m_lock);
        if (m_live != 0) {
            KYV_LOG_ERROR("%s: %u stream(s) still open, pool kept", m_name, m_live);
            return;
        }
        ReleaseBlocks();
    }

    StreamPoolStats Stats() {
        os::ScopedLock lock(m_lock);
        uint32_t blocks = 0;
        for (PoolBlock* b = m_blocks; b; b = b->next) ++blocks;
        return {m_live, blocks, m_freeCount};
    }

private:
    static constexpr size_t kAlign = alignof(std::max_align_t);
    static size_t RoundUp(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }
    static uint8_t* BlockEnd(PoolBlock* block) { return reinterpret_cast<uint8_t*>(block) + kPoolBlockSize; }

    bool AddBlock() {
        PoolBlock* block = static_cast<PoolBlock*>(GlobalAlloc(kPoolBlockSize));
        if (!block) {
            KYV_LOG_ERROR("%s: out of memory for a pool block", m_name);
            return false;
        }
        block->next = m_blocks;
        block->fill = reinterpret_cast<uint8_t*>(block) + RoundUp(sizeof(PoolBlock));
        m_blocks = block;
        return true;
    }

    void ReleaseBlocks() {
        while (m_blocks) {
            PoolBlock* next = m_blocks->next;
            GlobalFree(m_blocks);
            m_blocks = next;
        }
        // The free list ran through the blocks just freed, so its pointers are dead.
        m_free = nullptr;
        m_freeCount = 0;
    }

    const char* m_name;
    size_t m_objectSize;
    os::CriticalSection m_lock;
    PoolBlock* m_blocks = nullptr;
    FreeObject* m_free = nullptr;
    uint32_t m_live = 0;
    uint32_t m_freeCount = 0;
};

// A fresh block must hold its header and at least one rounded object, because Take cuts from a new
// block without checking again; the two alignments allow for the rounding.
static_assert(sizeof(DiskFileStream) + alignof(std::max_align_t) * 2 < kPoolBlockSize);
static_assert(sizeof(MemoryStream) + alignof(std::max_align_t) * 2 < kPoolBlockSize);

StreamPool& DiskPool() {
    static StreamPool pool("DiskFileStream", sizeof(DiskFileStream));
    return pool;
}

StreamPool& MemoryPool() {
    static StreamPool pool("MemoryStream", sizeof(MemoryStream));
    return pool;
}

// Position clamping shared by the mapped disk stream and the memory stream:
// the new offset from the start, within 0..size, or -1 for an unknown origin.
int64_t ClampedTarget(int64_t current, uint32_t size, int32_t offset, int32_t origin) {
    // 64-bit sums cannot overflow here. With size 100, CURRENT at 90 plus 20 gives 110, clamped to
    // 100; END with -30 gives 70, and a positive END offset counts as 0, giving 100.
    int64_t target;
    switch (origin) {
    case STREAM_SEEK_BEGIN:
        target = offset;
        break;
    case STREAM_SEEK_CURRENT:
        target = current + offset;
        break;
    case STREAM_SEEK_END:
        target = int64_t(size) + (offset > 0 ? 0 : offset);
        break;
    default:
        return -1;
    }
    if (target < 0) target = 0;
    if (target > int64_t(size)) target = size;
    return target;
}

uint32_t ClampTo32(uint64_t value) {
    return value > UINT32_MAX ? UINT32_MAX : uint32_t(value);
}

} // namespace

// ---------------------------------------------------------------------------
// Stream

void Stream::AddRef() {
    ++m_refCount;
}

void Stream::Release() {
    if (--m_refCount == 0) delete this;
}

// Counts whole items, though the bytes of a partial last item are consumed too: with 10 bytes
// left, 3 items of 4 ask for 12, read 10 and return 2. The 64-bit product keeps large requests
// from wrapping, and the zero test also guards the division by itemSize.
uint32_t Stream::ReadItems(void* destination, uint32_t itemSize, uint32_t count) {
    const uint64_t bytes = uint64_t(itemSize) * count;
    if (bytes == 0) return 0;
    // No stream holds more than 4 GiB - 1 bytes, so a larger request reads
    // what there is.
    return Read(destination, ClampTo32(bytes)) / itemSize;
}

uint32_t Stream::GetPosition() {
    return Tell();
}

// ---------------------------------------------------------------------------
// DiskFileStream

DiskFileStream* CreateDiskFileStream(const char* path, int32_t mode) {
    void* memory = DiskPool().Take();
    if (!memory) return nullptr;
    // A failed open still yields a stream, with m_error set and an invalid handle, so the caller
    // has to check for that. Null means only that the pool had no memory.
    return ::new (memory) DiskFileStream(path, mode);
}

void DiskFileStream::operator delete(void* object) {
    DiskPool().Give(object);
}

DiskFileStream::DiskFileStream(const char* path, int32_t mode) : m_mode(mode) {
    Open(path);
}

DiskFileStream::~DiskFileStream() {
    // For a mapped stream m_size is the mapped length, so it must not change while the view
    // exists.
    if (m_view) os::UnmapView(m_view, m_size);
    os::CloseFileHandle(m_file);
    m_view = m_cursor = nullptr;
    m_file = os::kInvalidFileHandle;
}

void DiskFileStream::Open(const char* path) {
    if (m_mode != STREAM_READ && m_mode != STREAM_WRITE && m_mode != STREAM_APPEND) {
        m_error = STREAM_ERROR_OPEN;
        return;
    }
    // The mode is cast straight across, so the STREAM_ mode values must match those of
    // os::FileOpenMode.
    m_file = os::OpenFileHandle(path, os::FileOpenMode(m_mode));
    if (m_file == os::kInvalidFileHandle) {
        m_error = STREAM_ERROR_OPEN;
        return;
    }
    uint64_t size = 0;
    if (!os::GetFileHandleSize(m_file, &size)) size = 0;
    if (m_mode == STREAM_READ) {
        os::AdviseSequential(m_file);
        if (size > UINT32_MAX) {
            // Sizes and positions are 32-bit: such a file cannot be viewed.
            os::CloseFileHandle(m_file);
            m_file = os::kInvalidFileHandle;
            m_error = STREAM_ERROR_MAP;
            return;
        }
        m_size = uint32_t(size);
        // An empty file gets no view: its handle stays open and reads go through that instead.
        if (m_size > 0) {
            m_view = static_cast<const uint8_t*>(os::MapReadOnlyView(m_file, m_size));
            if (!m_view) {
                os::CloseFileHandle(m_file);
                m_file = os::kInvalidFileHandle;
                m_size = 0;
                m_error = STREAM_ERROR_MAP;
                return;
            }
            m_cursor = m_view;
        }
        // The handle stays open beside the view: GetTime needs it, and the other methods test it
        // to see whether the stream is open.
        return;
    }
    m_size = ClampTo32(size);
    if (m_mode == STREAM_APPEND) SetPos(m_size);
}

uint64_t DiskFileStream::GetTime() {
    uint64_t time = 0;
    if (m_file == os::kInvalidFileHandle || !os::GetFileHandleTime(m_file, &time)) return 0;
    return time;
}

bool DiskFileStream::IsEOF() {
    if (m_file == os::kInvalidFileHandle) return true;
    if (m_view) return m_cursor >= m_view + m_size;
    return Tell() >= m_size;
}

bool DiskFileStream::Flush() {
    return os::FlushFileHandle(m_file);
}

// Reading past the end is no error, the count returned is just smaller: 50 bytes asked with 30
// left gives 30 and STREAM_OK. A null destination is accepted for a count of 0.
uint32_t DiskFileStream::Read(void* destination, uint32_t count) {
    if (m_file == os::kInvalidFileHandle || m_mode != STREAM_READ || (!destination && count)) {
        m_error = STREAM_ERROR_READ;
        return 0;
    }
    m_error = STREAM_OK;
    if (m_view) {
        const uint32_t n = count < MappedLeft() ? count : MappedLeft();
        if (n) memcpy(destination, m_cursor, n);
        m_cursor += n;
        return n;
    }
    const int64_t n = os::ReadFileHandle(m_file, destination, count);
    if (n < 0) {
        m_error = STREAM_ERROR_READ;
        return 0;
    }
    return uint32_t(n);
}

uint32_t DiskFileStream::Peek(void* destination, uint32_t count) {
    if (m_file == os::kInvalidFileHandle || m_mode != STREAM_READ || (!destination && count)) {
        m_error = STREAM_ERROR_READ;
        return 0;
    }
    m_error = STREAM_OK;
    if (m_view) {
        const uint32_t n = count < MappedLeft() ? count : MappedLeft();
        if (n) memcpy(destination, m_cursor, n);
        return n;
    }
    // The handle has a single position, so it is noted here and put back after the read, before
    // the result is looked at.
    const int64_t at = os::SeekFileHandle(m_file, 0, os::SeekOrigin::Current);
    if (at < 0) {
        m_error = STREAM_ERROR_READ;
        return 0;
    }
    const int64_t n = os::ReadFileHandle(m_file, destination, count);
    os::SeekFileHandle(m_file, at, os::SeekOrigin::Begin);
    if (n < 0) {
        m_error = STREAM_ERROR_READ;
        return 0;
    }
    return uint32_t(n);
}

uint32_t DiskFileStream::Write(const void* source, uint32_t count) {
    if (m_file == os::kInvalidFileHandle || (m_mode != STREAM_WRITE && m_mode != STREAM_APPEND) ||
        (!source && count)) {
        m_error = STREAM_ERROR_WRITE;
        return 0;
    }
    const int64_t n = os::WriteFileHandle(m_file, source, count);
    if (n < 0) {
        m_error = STREAM_ERROR_WRITE;
        return 0;
    }
    // The size is asked for again rather than added up, since a write inside existing content does
    // not grow the file: 20 bytes written at 50 in a 100-byte file leave it at 100.
    uint64_t size = 0;
    if (os::GetFileHandleSize(m_file, &size)) m_size = ClampTo32(size);
    return uint32_t(n);
}

uint32_t DiskFileStream::Tell() {
    if (m_file == os::kInvalidFileHandle) return 0;
    if (m_view) return uint32_t(m_cursor - m_view);
    const int64_t at = os::SeekFileHandle(m_file, 0, os::SeekOrigin::Current);
    if (at < 0) {
        m_error = STREAM_ERROR_SEEK;
        return UINT32_MAX;
    }
    return ClampTo32(uint64_t(at));
}

// Positions at or beyond m_size seek to the handle's real end instead of leaving a gap: with
// m_size 100, 40 seeks to 40, while 100 and 250 both land at the end. The callers pass no negative
// position.
bool DiskFileStream::SetPosUnmapped(int64_t position) {
    const int64_t at = position < int64_t(m_size)
                           ? os::SeekFileHandle(m_file, position, os::SeekOrigin::Begin)
                           : os::SeekFileHandle(m_file, 0, os::SeekOrigin::End);
    if (at < 0) m_error = STREAM_ERROR_SEEK;
    return at >= 0;
}

// Returns the position reached, which is m_size when a mapped stream is asked to go further; 0
// when no file is open, UINT32_MAX when the seek fails.
uint32_t DiskFileStream::SetPos(uint32_t position) {
    m_error = STREAM_OK;
    if (m_file == os::kInvalidFileHandle) {
        m_error = STREAM_ERROR_SEEK;
        return 0;
    }
    if (m_view) {
        if (position < m_size) {
            m_cursor = m_view + position;
            return position;
        }
        m_cursor = m_view + m_size;
        return m_size;
    }
    if (!SetPosUnmapped(position)) return UINT32_MAX;
    return Tell();
}

// Answers 0 or -1, not the new position. An unknown origin moves nothing and gives -1.
int32_t DiskFileStream::Seek(int32_t offset, int32_t origin) {
    if (m_file == os::kInvalidFileHandle) {
        m_error = STREAM_ERROR_SEEK;
        return -1;
    }
    if (m_view) {
        const int64_t target = ClampedTarget(m_cursor - m_view, m_size, offset, origin);
        if (target < 0) return -1;
        m_cursor = m_view + target;
        return 0;
    }
    int64_t current = 0;
    if (origin == STREAM_SEEK_CURRENT) {
        current = os::SeekFileHandle(m_file, 0, os::SeekOrigin::Current);
        if (current < 0) {
            m_error = STREAM_ERROR_SEEK;
            return -1;
        }
    }
    const int64_t target = ClampedTarget(current, m_size, offset, origin);
    if (target < 0) return -1;
    return SetPosUnmapped(target) ? 0 : -1;
}

// ---------------------------------------------------------------------------
// MemoryStream

MemoryStream* CreateMemoryStream(void* data, uint32_t size, uint64_t time, bool ownsData) {
    void* memory = MemoryPool().Take();
    if (!memory) {
        // With ownsData the block belongs to this call even when it fails, so the caller must not
        // free it after a null result.
        if (ownsData) GlobalFree(data);
        return nullptr;
    }
    return ::new (memory) MemoryStream(data, size, time, ownsData);
}

void MemoryStream::operator delete(void* object) {
    MemoryPool().Give(object);
}

// Owned data must be a Global heap block, since the destructor gives it back there; data not owned
// must outlive the stream. m_cursor copies m_data, so the class has to declare m_data before it.
// Null data counts as size 0.
MemoryStream::MemoryStream(void* data, uint32_t size, uint64_t time, bool ownsData)
    : m_ownsData(ownsData), m_data(static_cast<uint8_t*>(data)), m_cursor(m_data), m_time(time),
      m_size(data ? size : 0) {}

MemoryStream::~MemoryStream() {
    if (m_ownsData) GlobalFree(m_data);
    m_data = m_cursor = nullptr;
}

bool MemoryStream::IsEOF() {
    return m_cursor >= m_data + m_size;
}

uint32_t MemoryStream::Read(void* destination, uint32_t count) {
    if (!m_data || (!destination && count)) {
        m_error = STREAM_ERROR_READ;
        return 0;
    }
    const uint32_t n = count < Left() ? count : Left();
    if (n) memcpy(destination, m_cursor, n);
    m_cursor += n;
    return n;
}

uint32_t MemoryStream::Peek(void* destination, uint32_t count) {
    if (!m_data || (!destination && count)) {
        m_error = STREAM_ERROR_READ;
        return 0;
    }
    const uint32_t n = count < Left() ? count : Left();
    if (n) memcpy(destination, m_cursor, n);
    return n;
}

uint32_t MemoryStream::Write(const void*, uint32_t) {
    m_error = STREAM_ERROR_WRITE;
    return 0;
}

uint32_t MemoryStream::Tell() {
    if (!m_data) {
        m_error = STREAM_ERROR_SEEK;
        return 0;
    }
    return uint32_t(m_cursor - m_data);
}

uint32_t MemoryStream::SetPos(uint32_t position) {
    if (!m_data) {
        m_error = STREAM_ERROR_SEEK;
        return 0;
    }
    if (position > m_size) position = m_size;
    m_cursor = m_data + position;
    return position;
}

int32_t MemoryStream::Seek(int32_t offset, int32_t origin) {
    if (!m_data) {
        m_error = STREAM_ERROR_SEEK;
        return -1;
    }
    // A negative target can only mean an unknown origin, as ClampedTarget raises other results to
    // at least 0.
    const int64_t target = ClampedTarget(m_cursor - m_data, m_size, offset, origin);
    if (target < 0) return -1;
    m_cursor = m_data + target;
    return 0;
}

// ---------------------------------------------------------------------------
// Pools

void InitDiskStreamPool() {
    DiskPool().Init();
}
void InitMemoryStreamPool() {
    MemoryPool().Init();
}
void FreeDiskStreamPool() {
    DiskPool().FreeAll();
}
void FreeMemoryStreamPool() {
    MemoryPool().FreeAll();
}
StreamPoolStats GetDiskStreamPoolStats() {
    return DiskPool().Stats();
}
StreamPoolStats GetMemoryStreamPoolStats() {
    return MemoryPool().Stats();
}

// ---------------------------------------------------------------------------
// TextFileWriter

TextFileWriter::TextFileWriter(Stream* stream, const char* name) : m_stream(stream) {
    // Takes over the caller's reference without adding one; Close releases it.
    if (stream) m_name = name;
}

TextFileWriter::~TextFileWriter() {
    Close();
}

// Buffered text moves along with the buffer and is not written out here. The other writer is left
// without a stream, so its destructor has nothing to release.
TextFileWriter::TextFileWriter(TextFileWriter&& other) noexcept
    : m_stream(std::exchange(other.m_stream, nullptr)), m_name(other.m_name),
      m_buffer(std::exchange(other.m_buffer, nullptr)), m_count(std::exchange(other.m_count, 0)),
      m_writeThrough(other.m_writeThrough) {
    other.m_name.Clear();
}

TextFileWriter& TextFileWriter::operator=(TextFileWriter&& other) noexcept {
    // Moving onto itself would let Close drop the stream before it is taken over.
    if (this != &other) {
        Close();
        m_stream = std::exchange(other.m_stream, nullptr);
        m_name = other.m_name;
        other.m_name.Clear();
        m_buffer = std::exchange(other.m_buffer, nullptr);
        m_count = std::exchange(other.m_count, 0);
        m_writeThrough = other.m_writeThrough;
    }
    return *this;
}

void TextFileWriter::WriteOutBuffer() {
    if (m_count > 0 && m_stream && m_buffer) m_stream->Write(m_buffer, uint32_t(m_count));
    m_count = 0;
}

uint32_t TextFileWriter::Write(const void* data, uint32_t count) {
    if (!m_stream || (!data && count)) return 0;
    if (!m_buffer) m_buffer = static_cast<char*>(GlobalAlloc(kBufferSize));
    // Emptying the buffer ahead of a write that would overfill it keeps the bytes in order: a
    // block of kBufferSize or more, which goes straight to the stream below, then has nothing
    // buffered before it. The 64-bit sum keeps a huge count from wrapping.
    if (uint64_t(m_count) + count > kBufferSize) {
        if (m_count > 0) WriteOutBuffer();
        m_count = 0;
        m_stream->Flush();
    }
    // Without a buffer (the heap refused it) everything goes straight through.
    if (m_writeThrough || count >= kBufferSize || !m_buffer) return m_stream->Write(data, count);
    if (count) memcpy(m_buffer + m_count, data, count);
    m_count += int32_t(count);
    return count;
}

// The terminating zero is not written. An empty text succeeds even without a stream, as 0 of 0
// bytes were written.
bool TextFileWriter::WriteString(const char* text) {
    if (!text) return false;
    const size_t length = strlen(text);
    if (length > UINT32_MAX) return false;
    return Write(text, uint32_t(length)) == length;
}

// Formats into a stack array, so text longer than kPrintfSize - 1 characters is cut; the result
// reports on the writing, not on the cut.
bool TextFileWriter::Printf(const char* format, ...) {
    if (!format) return false;
    char text[kPrintfSize];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    text[sizeof(text) - 1] = 0;
    return WriteString(text);
}

void TextFileWriter::Flush() {
    if (!m_writeThrough || !m_stream) return;
    if (m_count > 0) WriteOutBuffer();
    m_stream->Flush();
}

// Order matters: buffered text goes out first, then the stream is flushed, and the reference is
// released last because that may destroy the stream. A second call finds neither stream nor
// buffer, so the destructor can follow an explicit Close.
void TextFileWriter::Close() {
    if (m_stream) {
        WriteOutBuffer();
        m_stream->Flush();
        m_stream->Release();
        m_stream = nullptr;
    }
    m_count = 0;
    GlobalFree(m_buffer);
    m_buffer = nullptr;
}

// Shares the other writer's stream under a reference of its own, but not its buffer: each writer
// collects its own text, and the stream receives it in the order in which the buffers are emptied.
void TextFileWriter::Attach(const TextFileWriter& other) {
    if (m_stream == other.m_stream) return;
    Close();
    m_stream = other.m_stream;
    if (m_stream) m_stream->AddRef();
    m_name = other.m_name;
    m_count = 0;
}

} // namespace kyv
