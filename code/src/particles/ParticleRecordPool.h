#pragma once
// Fixed-size records cut from 32 KB pages and recycled through a free list:
// the effect instance and system instance records of the particle storage.
// The first record of a page sits 8 bytes into it (after the page link); a
// new page is made when less than one record remains. Pages are kept until
// Shutdown. Main thread only.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace kyv {

template <class T>
class ParticleRecordPool {
public:
    static constexpr uint32_t kPageBytes = 32 * 1024;
    static constexpr uint32_t kFirstOffset = 8;
    static_assert(alignof(T) <= kFirstOffset, "records sit 8 bytes into their page");
    static constexpr uint32_t kStride = uint32_t((sizeof(T) + alignof(T) - 1) / alignof(T) * alignof(T));
    static_assert(kFirstOffset + kStride <= kPageBytes, "a record must fit a page");

    ParticleRecordPool() = default;
    ~ParticleRecordPool() { Shutdown(); }
    ParticleRecordPool(const ParticleRecordPool&) = delete;
    ParticleRecordPool& operator=(const ParticleRecordPool&) = delete;

    // Makes the first page when there is none. False when the heap refuses.
    bool Init() { return m_pages != nullptr || NewPage(); }

    // A record built by T's default constructor: off the free list, else cut
    // from the current page, else from a new page. Null when the heap refuses.
    T* Alloc() {
        void* place = nullptr;
        if (m_free != nullptr) {
            place = m_free;
            m_free = m_free->next;
            --m_freeCount;
        } else {
            if ((m_pages == nullptr || m_pageUsed + kStride > kPageBytes) && !NewPage()) return nullptr;
            place = reinterpret_cast<uint8_t*>(m_pages) + m_pageUsed;
            m_pageUsed += kStride;
        }
        ++m_liveCount;
        return new (place) T();
    }
    // Destroys the record and puts its memory on the free list. Null is
    // ignored.
    void Free(T* record) {
        if (record == nullptr) return;
        record->~T();
        FreeNode* node = reinterpret_cast<FreeNode*>(record);
        node->next = m_free;
        m_free = node;
        ++m_freeCount;
        --m_liveCount;
    }
    // Frees every page. Records still alive are not destroyed: their owners
    // must have given them back (their memory goes with the pages).
    void Shutdown() {
        while (m_pages != nullptr) {
            Page* next = m_pages->next;
            std::free(m_pages);
            m_pages = next;
        }
        m_free = nullptr;
        m_freeCount = 0;
        m_liveCount = 0;
        m_pageCount = 0;
        m_pageUsed = kPageBytes;
    }

    uint32_t GetPageCount() const { return m_pageCount; }
    uint32_t GetLiveCount() const { return m_liveCount; }
    uint32_t GetFreeCount() const { return m_freeCount; }

private:
    struct Page {
        Page* next;
    };
    struct FreeNode {
        FreeNode* next;
    };
    static_assert(sizeof(T) >= sizeof(FreeNode), "a free record holds the free-list link");

    bool NewPage() {
        Page* page = static_cast<Page*>(std::malloc(kPageBytes));
        if (page == nullptr) return false;
        page->next = m_pages;
        m_pages = page;
        m_pageUsed = kFirstOffset;
        ++m_pageCount;
        return true;
    }

    Page* m_pages = nullptr; // newest first; records are cut from the newest
    uint32_t m_pageUsed = kPageBytes;
    uint32_t m_pageCount = 0;
    FreeNode* m_free = nullptr;
    uint32_t m_freeCount = 0;
    uint32_t m_liveCount = 0;
};

} // namespace kyv
