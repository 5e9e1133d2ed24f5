#pragma once
// Byte streams: the reference-counted Stream interface with its disk-file and
// memory implementations, and TextFileWriter, the buffered handle that the
// file server hands out for a stream.
//
// Streams report failures only through their error code (GetError) and a
// zero or -1 result; nothing is logged. Streams and handles are not guarded:
// each is used by one thread at a time.
#include "core/FixedString.h"
#include "platform/os/FileSystem.h"

#include <cstdint>

namespace kyv {

// Stream modes.
enum StreamMode : int32_t {
    STREAM_READ = 0,
    STREAM_WRITE = 1,  // create or truncate
    STREAM_APPEND = 2, // open or create, position at the end
};

// Error codes kept in a stream until an operation clears them.
enum StreamError : int32_t {
    STREAM_OK = 0,
    STREAM_ERROR_OPEN = 2,  // the file cannot be opened
    STREAM_ERROR_MAP = 3,   // the file cannot be mapped
    STREAM_ERROR_READ = 4,  // read failure, or a read from a stream that cannot read
    STREAM_ERROR_WRITE = 5, // write failure, or a write to a stream that cannot write
    STREAM_ERROR_SEEK = 6,  // a position operation failed
};

// Seek origins.
enum StreamOrigin : int32_t {
    STREAM_SEEK_BEGIN = 0,
    STREAM_SEEK_CURRENT = 1,
    STREAM_SEEK_END = 2,
};

// The byte stream interface. The virtual operations are declared in their
// table order. A stream starts with a reference count of 1; the Release that
// brings it to 0 destroys it (pooled streams return to their pool).
class Stream {
public:
    virtual ~Stream() = default;
    virtual void AddRef();
    virtual void Release();
    virtual int32_t GetMode() = 0;
    virtual uint32_t GetSize() = 0;
    virtual uint64_t GetTime() = 0;
    virtual bool IsEOF() = 0;
    // True when the data reached the device (or nothing had to be done).
    virtual bool Flush() = 0;
    virtual uint32_t Read(void* destination, uint32_t count) = 0;
    // Copies like Read without moving the position.
    virtual uint32_t Peek(void* destination, uint32_t count) = 0;
    virtual uint32_t Write(const void* source, uint32_t count) = 0;
    virtual bool HasError() = 0;
    virtual int32_t GetError() = 0;
    virtual uint32_t Tell() = 0;
    virtual uint32_t SetPos(uint32_t position) = 0;
    // Reads itemSize * count bytes and returns the whole items read.
    virtual uint32_t ReadItems(void* destination, uint32_t itemSize, uint32_t count);
    // origin: StreamOrigin. Returns 0, or -1 on failure.
    virtual int32_t Seek(int32_t offset, int32_t origin) = 0;
    virtual uint32_t GetPosition();

    int32_t GetRefCount() const { return m_refCount; }

protected:
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    int32_t m_refCount = 1;
};

// A stream over a disk file: read mode maps the whole file read-only (a file
// of size 0 is not mapped and is read through the descriptor); write and
// append modes write through the descriptor. Sizes and positions are 32-bit;
// a file of 4 GiB or more cannot be opened for reading (error 3).
class DiskFileStream final : public Stream {
public:
    int32_t GetMode() override { return m_mode; }
    uint32_t GetSize() override { return m_size; }
    uint64_t GetTime() override;
    bool IsEOF() override;
    bool Flush() override;
    uint32_t Read(void* destination, uint32_t count) override;
    uint32_t Peek(void* destination, uint32_t count) override;
    uint32_t Write(const void* source, uint32_t count) override;
    bool HasError() override { return m_error != STREAM_OK; }
    int32_t GetError() override { return m_error; }
    uint32_t Tell() override;
    uint32_t SetPos(uint32_t position) override;
    int32_t Seek(int32_t offset, int32_t origin) override;

    bool IsMapped() const { return m_view != nullptr; }

    // Pooled: the storage goes back to the disk-stream pool.
    static void operator delete(void* object);

private:
    friend DiskFileStream* CreateDiskFileStream(const char* path, int32_t mode);
    DiskFileStream(const char* path, int32_t mode);
    ~DiskFileStream() override;
    void Open(const char* path);
    bool SetPosUnmapped(int64_t position);
    uint32_t MappedLeft() const { return uint32_t(m_size - uint32_t(m_cursor - m_view)); }

    os::FileHandle m_file = os::kInvalidFileHandle;
    int32_t m_mode = STREAM_READ;
    const uint8_t* m_view = nullptr;   // base of the mapped view
    const uint8_t* m_cursor = nullptr; // current pointer inside the view
    uint32_t m_size = 0;
    int32_t m_error = STREAM_OK;
};

// A read-only stream over a block in memory. An owning stream frees the block
// to the Global heap when it is destroyed. Its errors are never cleared.
class MemoryStream final : public Stream {
public:
    int32_t GetMode() override { return STREAM_READ; }
    uint32_t GetSize() override { return m_size; }
    uint64_t GetTime() override { return m_time; }
    bool IsEOF() override;
    bool Flush() override { return true; }
    uint32_t Read(void* destination, uint32_t count) override;
    uint32_t Peek(void* destination, uint32_t count) override;
    uint32_t Write(const void* source, uint32_t count) override;
    bool HasError() override { return m_error != STREAM_OK; }
    int32_t GetError() override { return m_error; }
    uint32_t Tell() override;
    uint32_t SetPos(uint32_t position) override;
    int32_t Seek(int32_t offset, int32_t origin) override;

    bool OwnsData() const { return m_ownsData; }

    // Pooled: the storage goes back to the memory-stream pool.
    static void operator delete(void* object);

private:
    friend MemoryStream* CreateMemoryStream(void* data, uint32_t size, uint64_t time, bool ownsData);
    MemoryStream(void* data, uint32_t size, uint64_t time, bool ownsData);
    ~MemoryStream() override;
    uint32_t Left() const { return uint32_t(m_size - uint32_t(m_cursor - m_data)); }

    bool m_ownsData = false;
    uint8_t* m_data = nullptr;
    uint8_t* m_cursor = nullptr;
    uint64_t m_time = 0;
    uint32_t m_size = 0;
    int32_t m_error = STREAM_OK;
};

// Opens a disk stream (mode: StreamMode) and returns it whatever the outcome;
// callers test HasError. Null only when the Global heap refuses the memory
// for a stream.
DiskFileStream* CreateDiskFileStream(const char* path, int32_t mode);
// A stream over size bytes at data, stamped with time. With ownsData the
// block must come from the Global heap and is freed with the stream.
// Null only when the Global heap refuses the memory for a stream.
MemoryStream* CreateMemoryStream(void* data, uint32_t size, uint64_t time, bool ownsData = true);

// Each stream kind is cut from 4096-byte blocks and recycled through a free
// list. Init gives a pool its first block when it has none; Free releases
// every block and clears the free list. A pool with live streams keeps its
// blocks (logged), so that no live stream is left in freed memory.
void InitDiskStreamPool();
void InitMemoryStreamPool();
void FreeDiskStreamPool();
void FreeMemoryStreamPool();

// Pool statistics: streams alive and blocks held.
struct StreamPoolStats {
    uint32_t live;
    uint32_t blocks;
    uint32_t freeObjects;
};
StreamPoolStats GetDiskStreamPoolStats();
StreamPoolStats GetMemoryStreamPoolStats();

// The handle the file server returns: one stream reference, the caller's file
// name and a 128 KB write buffer allocated on the first write. Handles move;
// Attach shares a stream between two handles. A handle still open when it is
// destroyed is closed then (its buffered bytes are written out).
class TextFileWriter {
public:
    static constexpr uint32_t kBufferSize = 0x20000;
    static constexpr uint32_t kPrintfSize = 1024;

    TextFileWriter() = default;
    // Takes over the caller's reference on stream (which may be null).
    TextFileWriter(Stream* stream, const char* name);
    ~TextFileWriter();
    TextFileWriter(TextFileWriter&& other) noexcept;
    TextFileWriter& operator=(TextFileWriter&& other) noexcept;
    TextFileWriter(const TextFileWriter&) = delete;
    TextFileWriter& operator=(const TextFileWriter&) = delete;

    bool IsOpen() const { return m_stream != nullptr; }
    // Returns the bytes accepted (0 on an empty handle).
    uint32_t Write(const void* data, uint32_t count);
    bool WriteString(const char* text);
    bool Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // With the write-through flag: writes the buffered bytes and flushes the
    // stream. Without it: nothing.
    void Flush();
    // Writes the buffered bytes, flushes and releases the stream, frees the buffer.
    void Close();
    // Closes this handle and shares other's stream and name, unless both
    // already hold the same stream.
    void Attach(const TextFileWriter& other);

    void SetWriteThrough(bool on) { m_writeThrough = on; }
    bool IsWriteThrough() const { return m_writeThrough; }
    Stream* GetStream() const { return m_stream; }
    const FixedString<251>& GetName() const { return m_name; }
    int32_t GetBufferedCount() const { return m_count; }

private:
    void WriteOutBuffer();

    Stream* m_stream = nullptr;
    FixedString<251> m_name;
    char* m_buffer = nullptr;
    int32_t m_count = 0;
    bool m_writeThrough = false;
};

} // namespace kyv
