#pragma once
// ReadBuffers: reusable scratch blocks for whole-file reads, packed package
// data and zlib's work memory. Four blocks of 512 KB are created with the file
// server; during level loading a 10 MB large block joins them. A request that
// none of them can take is served by the Global heap. Every block handed out
// goes back through ReadBuffers::Free.
//
// The in-use marks are guarded by a lock of their own, so the file server's
// readers, the unpack thread and the main thread's compression calls may
// allocate at the same time.
#include <cstddef>
#include <cstdint>

namespace kyv {

class ReadBuffers {
public:
    static constexpr uint32_t kBufferCount = 4;
    static constexpr size_t kBufferSize = 0x80000;        // 512 KB
    static constexpr size_t kLargeBufferSize = 0xA00000;  // 10 MB
    static constexpr size_t kLargeBufferLimit = 0x9FFFFF; // largest request the large block takes

    // Allocates the four static blocks that are missing and marks them free.
    static void Create();
    // A block of at least size bytes: the first free static block when size
    // fits one; otherwise (or when all four are in use) the large block when
    // it exists, is free and size is at most kLargeBufferLimit; otherwise a
    // Global heap block. Null when the heap refuses.
    static void* Alloc(size_t size);
    // Marks a static or the large block free; frees any other block to the
    // Global heap. Null is ignored.
    static void Free(void* block);
    // Frees the static blocks (logging any still in use) and a large block
    // that was left behind (logged as an error).
    static void FreeAll();

    // Level loading: creates the 10 MB large block before a level loads, and
    // frees it afterwards. A large block still in use when it is freed is
    // logged and released by the Free that gives it back.
    static bool CreateLargeBuffer();
    static void FreeLargeBuffer();
    static bool HasLargeBuffer();

    // Queries for diagnostics and tests.
    static bool IsStaticBuffer(const void* block);
    static bool IsLargeBuffer(const void* block);
    static uint32_t GetStaticBuffersInUse();
    static bool IsLargeBufferInUse();
};

} // namespace kyv
