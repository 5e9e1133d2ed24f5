/*
 * Keeps one program-wide set of scratch blocks and hands them out by marking them in use, with the
 * Global heap as the fallback. Alloc returns a bare pointer, and Free compares its address with
 * the set to decide whether to clear a mark or free the block to the heap. A block dropped from
 * the set while in use therefore turns into an ordinary heap block for its later Free. Each access
 * to the set takes its lock; the heap calls of Alloc and Free happen outside it.
 */
#include "core/ReadBuffers.h"

#include "core/Log.h"
#include "core/MemoryHeap.h"
#include "platform/os/Sync.h"

namespace kyv {

namespace {

struct ReadBufferSet {
    os::CriticalSection lock;
    void* buffers[ReadBuffers::kBufferCount] = {};
    bool inUse[ReadBuffers::kBufferCount] = {};
    // While largeReleasePending is set, large is non-null and in use: no new request gets it, and
    // the Free that gives it back releases it to the heap.
    void* large = nullptr;
    bool largeInUse = false;
    bool largeReleasePending = false; // freed by level loading while in use
};

ReadBufferSet& Set() {
    static ReadBufferSet set;
    return set;
}

void* HeapAlloc(size_t size) {
    MemoryHeap* heap = GetGlobalHeap();
    return heap ? KYV_HEAP_ALLOC(heap, size) : nullptr;
}

void HeapFree(void* block) {
    if (!block) return;
    if (MemoryHeap* heap = GetGlobalHeap()) heap->Free(block);
}

} // namespace

void ReadBuffers::Create() {
    ReadBufferSet& s = Set();
    os::ScopedLock lock(s.lock);
    for (uint32_t i = 0; i < kBufferCount; ++i) {
        // Blocks already present keep their in-use marks, so a repeated call disturbs no reader.
        if (s.buffers[i]) continue;
        s.buffers[i] = HeapAlloc(kBufferSize);
        s.inUse[i] = false;
        if (!s.buffers[i]) KYV_LOG_ERROR("ReadBuffers: out of memory for read buffer %u", i);
    }
}

void* ReadBuffers::Alloc(size_t size) {
    ReadBufferSet& s = Set();
    {
        os::ScopedLock lock(s.lock);
        // Sizes up to 0x80000 fit a static block, 0 included. Sizes from 0x80001 to 0x9FFFFF can
        // only use the large block or the heap, and 0xA00000 goes to the heap although the large
        // block is that long.
        if (size <= kBufferSize) {
            for (uint32_t i = 0; i < kBufferCount; ++i) {
                if (s.buffers[i] && !s.inUse[i]) {
                    s.inUse[i] = true;
                    return s.buffers[i];
                }
            }
        }
        if (s.large && !s.largeInUse && !s.largeReleasePending && size <= kLargeBufferLimit) {
            s.largeInUse = true;
            return s.large;
        }
    }
    return HeapAlloc(size);
}

void ReadBuffers::Free(void* block) {
    if (!block) return;
    ReadBufferSet& s = Set();
    {
        os::ScopedLock lock(s.lock);
        for (uint32_t i = 0; i < kBufferCount; ++i) {
            if (block == s.buffers[i]) {
                s.inUse[i] = false;
                return;
            }
        }
        if (block == s.large) {
            s.largeInUse = false;
            if (!s.largeReleasePending) return;
            // The release that FreeLargeBuffer put off happens now: forgotten under the lock, the
            // block cannot be handed out again, and control falls through to HeapFree below.
            s.large = nullptr;
            s.largeReleasePending = false;
        }
    }
    HeapFree(block);
}

void ReadBuffers::FreeAll() {
    ReadBufferSet& s = Set();
    os::ScopedLock lock(s.lock);
    for (uint32_t i = 0; i < kBufferCount; ++i) {
        // A block still in use is forgotten rather than freed: its user's
        // ReadBuffers::Free then returns it to the heap.
        if (s.inUse[i])
            KYV_LOG_WARNING("ReadBuffers: read buffer %u still in use at shutdown", i);
        else
            HeapFree(s.buffers[i]);
        s.buffers[i] = nullptr;
        s.inUse[i] = false;
    }
    if (s.large) {
        KYV_LOG_ERROR("FileServer: FreeTempBuffers: Ultimate buffer still in use");
        // As with the static blocks, a large block in use is only forgotten; its later Free no
        // longer matches the set and goes to the heap.
        if (!s.largeInUse) HeapFree(s.large);
        s.large = nullptr;
        s.largeInUse = false;
        s.largeReleasePending = false;
    }
}

bool ReadBuffers::CreateLargeBuffer() {
    ReadBufferSet& s = Set();
    os::ScopedLock lock(s.lock);
    // A block waiting for its release does not count as present, so a new one is made and the old
    // one is left to its user.
    if (s.large && !s.largeReleasePending) return true;
    if (s.large) {
        // The previous large block is still out; it is freed when given back.
        s.large = nullptr;
        s.largeInUse = false;
        s.largeReleasePending = false;
        KYV_LOG_WARNING("ReadBuffers: previous large buffer still in use");
    }
    s.large = HeapAlloc(kLargeBufferSize);
    s.largeInUse = false;
    if (!s.large) KYV_LOG_ERROR("ReadBuffers: out of memory for the large buffer");
    return s.large != nullptr;
}

void ReadBuffers::FreeLargeBuffer() {
    ReadBufferSet& s = Set();
    os::ScopedLock lock(s.lock);
    if (!s.large) return;
    if (s.largeInUse) {
        KYV_LOG_WARNING("ReadBuffers: large buffer still in use, freed when given back");
        s.largeReleasePending = true;
        return;
    }
    HeapFree(s.large);
    s.large = nullptr;
    s.largeInUse = false;
    s.largeReleasePending = false;
}

bool ReadBuffers::HasLargeBuffer() {
    ReadBufferSet& s = Set();
    os::ScopedLock lock(s.lock);
    return s.large != nullptr && !s.largeReleasePending;
}

bool ReadBuffers::IsStaticBuffer(const void* block) {
    if (!block) return false;
    ReadBufferSet& s = Set();
    os::ScopedLock lock(s.lock);
    for (uint32_t i = 0; i < kBufferCount; ++i)
        if (block == s.buffers[i]) return true;
    return false;
}

bool ReadBuffers::IsLargeBuffer(const void* block) {
    if (!block) return false;
    ReadBufferSet& s = Set();
    os::ScopedLock lock(s.lock);
    return block == s.large;
}

uint32_t ReadBuffers::GetStaticBuffersInUse() {
    ReadBufferSet& s = Set();
    os::ScopedLock lock(s.lock);
    uint32_t n = 0;
    for (uint32_t i = 0; i < kBufferCount; ++i) n += (s.buffers[i] && s.inUse[i]) ? 1 : 0;
    return n;
}

bool ReadBuffers::IsLargeBufferInUse() {
    ReadBufferSet& s = Set();
    os::ScopedLock lock(s.lock);
    return s.large != nullptr && s.largeInUse;
}

} // namespace kyv
