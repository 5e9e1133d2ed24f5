#pragma once
// The particle block pool and the word arena of the effect tables: the two
// stores the particle storage owns for the life of the program. Main thread
// only.
//
// The pool hands out blocks of 128 particle slots. The first 1000 come from one
// slab made at start-up; later ones are allocated one by one and kept until
// Shutdown. Every block carries its number in the four bytes before its first
// slot, which is how a block given back finds its way onto the free stack.

#include "particles/Particle.h"

#include <cstdint>

namespace kyv {

class ParticlePool {
public:
    static constexpr uint32_t kSlabBlocks = 1000;
    static constexpr uint32_t kMaxBlocks = 10000;

    ParticlePool() = default;
    ~ParticlePool();
    ParticlePool(const ParticlePool&) = delete;
    ParticlePool& operator=(const ParticlePool&) = delete;

    // Makes the slab: blocks 0 to 999 on the free stack in that order, so the
    // first block handed out is 999. False (pool unusable) when the heap
    // refuses the slab. A second call does nothing and answers true.
    bool Init();
    // Frees the slab and every block made after it.
    void Shutdown();
    bool IsReady() const { return m_slab != nullptr; }

    // The first slot of a free block; its slots are not initialised. Grows the
    // pool by one block when the free stack is empty. Null when the pool holds
    // kMaxBlocks blocks already, or the heap refuses.
    Particle* AllocBlock();
    // Gives a block back (pushes its number on the free stack).
    void FreeBlock(Particle* block);

    // The number stored before a block's first slot.
    static uint32_t BlockNumber(const Particle* block);

    uint32_t GetBlockCount() const { return m_blockCount; } // blocks made so far
    uint32_t GetFreeCount() const { return m_freeCount; }   // depth of the free stack

private:
    uint8_t* m_slab = nullptr;
    uint8_t** m_blocks = nullptr;   // kMaxBlocks entries: every block made, by number
    uint32_t* m_freeStack = nullptr; // kMaxBlocks entries
    uint32_t m_blockCount = 0;
    uint32_t m_freeCount = 0;
};

// Table memory: arrays of 32-bit words for the key frames and tables of effect
// descriptions. Pages of 1022 words; a request takes the first page with room,
// else a new page. Nothing is given back before Shutdown.
class TableArena {
public:
    static constexpr uint32_t kPageWords = 1022;

    TableArena() = default;
    ~TableArena();
    TableArena(const TableArena&) = delete;
    TableArena& operator=(const TableArena&) = delete;

    // Room for `words` 32-bit values, 4-byte aligned, uninitialised. Null for 0
    // words, more than kPageWords, or when the heap refuses.
    void* Alloc(uint32_t words);
    // Room for count values of T (at most 4 bytes each), rounded up to words.
    template <class T> T* AllocArray(uint32_t count) {
        static_assert(sizeof(T) <= 4 && 4 % alignof(T) == 0);
        const uint64_t words = (uint64_t(count) * sizeof(T) + 3) / 4;
        return words > kPageWords ? nullptr : static_cast<T*>(Alloc(uint32_t(words)));
    }
    void Shutdown();
    uint32_t GetPageCount() const { return m_pageCount; }

private:
    struct Page;
    Page* m_first = nullptr;
    Page* m_last = nullptr;
    uint32_t m_pageCount = 0;
};

} // namespace kyv
