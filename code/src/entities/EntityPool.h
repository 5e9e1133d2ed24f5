#pragma once
// A block pool for the objects of one entity class: 32 KB pages cut into
// blocks of the class's size, free blocks linked through their first bytes.
// Allocate takes the first free block (a new page when none is free), Free
// puts a block back at the head of the free list. Pages are kept until
// ReleasePages finds no block in use, or until the pool itself goes (the
// class pools are globals: at program exit).
//
// The pool hands out raw blocks: the class's create function constructs in
// place, its destroy function runs the destructor and frees the block.
//
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace kyv::game {

template <class T>
class EntityPool {
public:
    static constexpr size_t kPageBytes = 32 * 1024;
    static constexpr size_t kAlignment = alignof(T) > alignof(void*) ? alignof(T) : alignof(void*);
    static constexpr size_t kBlockBytes =
        ((sizeof(T) > sizeof(void*) ? sizeof(T) : sizeof(void*)) + kAlignment - 1) / kAlignment * kAlignment;
    // A class larger than a page gets pages of one block.
    static constexpr size_t kBlocksPerPage = kBlockBytes <= kPageBytes ? kPageBytes / kBlockBytes : 1;

    EntityPool() = default;
    ~EntityPool() { FreePages(); }
    EntityPool(const EntityPool&) = delete;
    EntityPool& operator=(const EntityPool&) = delete;

    // A block for one T; null when the heap refuses a new page.
    void* Allocate() {
        if (m_free == nullptr && !AddPage()) return nullptr;
        FreeBlock* block = m_free;
        m_free = block->next;
        ++m_live;
        return block;
    }
    // A block Allocate gave; null is ignored.
    void Free(void* block) {
        if (block == nullptr) return;
        FreeBlock* freed = ::new (block) FreeBlock{m_free};
        m_free = freed;
        --m_live;
    }
    // Frees every page when no block is in use; false otherwise.
    bool ReleasePages() {
        if (m_live != 0) return false;
        FreePages();
        return true;
    }

    uint32_t GetLiveCount() const { return m_live; }
    uint32_t GetPageCount() const { return uint32_t(m_pages.size()); }

private:
    struct FreeBlock {
        FreeBlock* next;
    };

    bool AddPage() {
        void* page = ::operator new(kBlocksPerPage * kBlockBytes, std::align_val_t(kAlignment), std::nothrow);
        if (page == nullptr) return false;
        m_pages.push_back(page);
        // Linked in address order, so a fresh page hands out its blocks in
        // order.
        auto* bytes = static_cast<unsigned char*>(page);
        for (size_t i = kBlocksPerPage; i-- > 0;) m_free = ::new (bytes + i * kBlockBytes) FreeBlock{m_free};
        return true;
    }
    void FreePages() {
        for (void* page : m_pages) ::operator delete(page, std::align_val_t(kAlignment));
        m_pages.clear();
        m_free = nullptr;
    }

    std::vector<void*> m_pages;
    FreeBlock* m_free = nullptr;
    uint32_t m_live = 0;
};

} // namespace kyv::game
