// Program-wide allocation operators: every new and delete of the program goes
// to the Global heap.
//
// The throwing forms throw std::bad_alloc when the heap refuses (after giving
// an installed new-handler its chance); the nothrow forms return null. The
// aligned forms over-allocate, align, and keep the heap's pointer in the word
// just before the address they return.
//
// After the Global heap has been destroyed at program exit, new falls back to
// malloc (such blocks are tracked so a later delete can release them) and
// delete ignores every other pointer: the heap's pages are gone.
#include "core/MemoryHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <pthread.h>

namespace {

// --- exit-time fallback ------------------------------------------------------

struct alignas(16) FallbackBlock {
    FallbackBlock* next;
    size_t size;
};
static_assert(sizeof(FallbackBlock) == 16, "fallback header keeps 16-byte alignment");

pthread_mutex_t g_fallbackLock = PTHREAD_MUTEX_INITIALIZER;
FallbackBlock* g_fallbackBlocks = nullptr;

void* FallbackAlloc(size_t size) {
    if (size > SIZE_MAX - sizeof(FallbackBlock)) return nullptr;
    auto* block = static_cast<FallbackBlock*>(std::malloc(sizeof(FallbackBlock) + size));
    if (!block) return nullptr;
    block->size = size;
    pthread_mutex_lock(&g_fallbackLock);
    block->next = g_fallbackBlocks;
    g_fallbackBlocks = block;
    pthread_mutex_unlock(&g_fallbackLock);
    return block + 1;
}

// Releases the fallback block whose data holds ptr; anything else is ignored.
void FallbackFree(void* ptr) {
    auto addr = reinterpret_cast<uintptr_t>(ptr);
    FallbackBlock* found = nullptr;
    pthread_mutex_lock(&g_fallbackLock);
    for (FallbackBlock** link = &g_fallbackBlocks; *link; link = &(*link)->next) {
        auto data = reinterpret_cast<uintptr_t>(*link + 1);
        if (addr >= data && addr < data + ((*link)->size ? (*link)->size : 1)) {
            found = *link;
            *link = found->next;
            break;
        }
    }
    pthread_mutex_unlock(&g_fallbackLock);
    std::free(found);
}

// --- plain and aligned blocks ------------------------------------------------

void* RawAlloc(size_t size) noexcept {
    if (kyv::MemoryHeap* heap = kyv::GetGlobalHeap()) return heap->Alloc(size, "", 0, nullptr);
    return FallbackAlloc(size);
}

void RawFree(void* ptr) noexcept {
    if (!ptr) return;
    if (kyv::MemoryHeap* heap = kyv::GetGlobalHeap())
        heap->Free(ptr);
    else
        FallbackFree(ptr);
}

void* AlignedAlloc(size_t size, std::align_val_t alignment) noexcept {
    size_t align = static_cast<size_t>(alignment);
    if (align == 0 || (align & (align - 1)) != 0) return nullptr;
    if (align < 16) align = 16;
    if (size > SIZE_MAX - align - sizeof(void*)) return nullptr;
    void* raw = RawAlloc(size + align + sizeof(void*));
    if (!raw) return nullptr;
    uintptr_t aligned =
        (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + align - 1) & ~uintptr_t(align - 1);
    std::memcpy(reinterpret_cast<void*>(aligned - sizeof(void*)), &raw, sizeof(raw));
    return reinterpret_cast<void*>(aligned);
}

void AlignedFree(void* ptr) noexcept {
    if (!ptr) return;
    if (kyv::MemoryHeap* heap = kyv::GetGlobalHeap()) {
        void* raw;
        std::memcpy(&raw, static_cast<unsigned char*>(ptr) - sizeof(void*), sizeof(raw));
        heap->Free(raw);
    } else {
        FallbackFree(ptr); // finds the fallback block that holds ptr, without reading freed pages
    }
}

// The throwing forms: retry through the new-handler, then throw.
template <class AllocFn> void* AllocOrThrow(AllocFn alloc) {
    for (;;) {
        if (void* ptr = alloc()) return ptr;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

} // namespace

void* operator new(size_t size) {
    return AllocOrThrow([size] { return RawAlloc(size); });
}
void* operator new[](size_t size) {
    return AllocOrThrow([size] { return RawAlloc(size); });
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return RawAlloc(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return RawAlloc(size);
}

void* operator new(size_t size, std::align_val_t alignment) {
    return AllocOrThrow([size, alignment] { return AlignedAlloc(size, alignment); });
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return AllocOrThrow([size, alignment] { return AlignedAlloc(size, alignment); });
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AlignedAlloc(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AlignedAlloc(size, alignment);
}

void operator delete(void* ptr) noexcept {
    RawFree(ptr);
}
void operator delete[](void* ptr) noexcept {
    RawFree(ptr);
}
void operator delete(void* ptr, size_t) noexcept {
    RawFree(ptr);
}
void operator delete[](void* ptr, size_t) noexcept {
    RawFree(ptr);
}
void operator delete(void* ptr, const std::nothrow_t&) noexcept {
    RawFree(ptr);
}
void operator delete[](void* ptr, const std::nothrow_t&) noexcept {
    RawFree(ptr);
}

void operator delete(void* ptr, std::align_val_t) noexcept {
    AlignedFree(ptr);
}
void operator delete[](void* ptr, std::align_val_t) noexcept {
    AlignedFree(ptr);
}
void operator delete(void* ptr, size_t, std::align_val_t) noexcept {
    AlignedFree(ptr);
}
void operator delete[](void* ptr, size_t, std::align_val_t) noexcept {
    AlignedFree(ptr);
}
void operator delete(void* ptr, std::align_val_t, const std::nothrow_t&) noexcept {
    AlignedFree(ptr);
}
void operator delete[](void* ptr, std::align_val_t, const std::nothrow_t&) noexcept {
    AlignedFree(ptr);
}
