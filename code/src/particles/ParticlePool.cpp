/*
 * Serves two kinds of memory: particle blocks that are recycled, and table words that are released
 * only all at once. A block number goes from the free stack through m_blocks to an address, and
 * the number stored inside the block lets FreeBlock work from the pointer alone. AllocBlock
 * answers null until Init has succeeded. Table requests walk a linked list of pages and cut words
 * from the first with enough left.
 */
#include "particles/ParticlePool.h"

#include "core/Log.h"
#include "core/Rand.h"

#include <cassert>
#include <new>

namespace kyv {

// Doubles a remainder, so the result is even: a Rand() of 32766 gives 65532, which still fits 16
// bits, and 32767 gives 0.
uint16_t RandInput() { return static_cast<uint16_t>((Rand() % 32767) * 2); }

ParticlePool::~ParticlePool() { Shutdown(); }

bool ParticlePool::Init() {
    if (m_slab) return true;
    m_slab = new (std::nothrow) uint8_t[size_t(kSlabBlocks) * kParticleBlockBytes];
    m_blocks = new (std::nothrow) uint8_t*[kMaxBlocks];
    m_freeStack = new (std::nothrow) uint32_t[kMaxBlocks];
    // Both counts are still 0 here, so Shutdown can free whichever arrays were made without
    // reading the unfilled m_blocks.
    if (!m_slab || !m_blocks || !m_freeStack) {
        KYV_LOG_ERROR("Particles: no memory for the block pool");
        Shutdown();
        return false;
    }
    for (uint32_t i = 0; i < kSlabBlocks; ++i) {
        uint8_t* block = m_slab + size_t(i) * kParticleBlockBytes;
        std::memcpy(block, &i, 4);
        m_blocks[i] = block;
        m_freeStack[i] = i;
    }
    m_blockCount = kSlabBlocks;
    m_freeCount = kSlabBlocks;
    return true;
}

void ParticlePool::Shutdown() {
    if (m_blocks) {
        // Blocks below kSlabBlocks lie inside m_slab and go with it; only the later ones are
        // allocations of their own.
        for (uint32_t i = kSlabBlocks; i < m_blockCount; ++i) delete[] m_blocks[i];
    }
    delete[] m_slab;
    delete[] m_blocks;
    delete[] m_freeStack;
    m_slab = nullptr;
    m_blocks = nullptr;
    m_freeStack = nullptr;
    m_blockCount = 0;
    m_freeCount = 0;
}

Particle* ParticlePool::AllocBlock() {
    if (!m_slab) return nullptr;
    if (m_freeCount > 0) {
        const uint32_t number = m_freeStack[--m_freeCount];
        return reinterpret_cast<Particle*>(m_blocks[number] + 4);
    }
    // The pool grows one block at a time up to its tables' size; past that a
    // system simply stops emitting until blocks come back.
    if (m_blockCount >= kMaxBlocks) return nullptr;
    uint8_t* block = new (std::nothrow) uint8_t[kParticleBlockBytes];
    if (!block) return nullptr;
    // The number is taken only once the memory exists, so numbering has no gaps; the first block
    // after the slab becomes 1000.
    const uint32_t number = m_blockCount++;
    std::memcpy(block, &number, 4);
    m_blocks[number] = block;
    return reinterpret_cast<Particle*>(block + 4);
}

void ParticlePool::FreeBlock(Particle* block) {
    if (!block) return;
    const uint32_t number = BlockNumber(block);
    assert(number < m_blockCount && m_freeCount < m_blockCount); // only a bug gets here
    m_freeStack[m_freeCount++] = number;
}

uint32_t ParticlePool::BlockNumber(const Particle* block) {
    uint32_t number;
    std::memcpy(&number, reinterpret_cast<const uint8_t*>(block) - 4, 4);
    return number;
}

// ---------------------------------------------------------------------------

struct TableArena::Page {
    alignas(4) unsigned char words[kPageWords * 4];
    uint32_t freeWords = kPageWords;
    Page* next = nullptr;
};

TableArena::~TableArena() { Shutdown(); }

void* TableArena::Alloc(uint32_t words) {
    if (words == 0 || words > kPageWords) return nullptr;
    Page* page = m_first;
    while (page && page->freeWords < words) page = page->next;
    if (!page) {
        page = new (std::nothrow) Page;
        if (!page) {
            KYV_LOG_ERROR("Particles: no memory for a table page");
            return nullptr;
        }
        if (m_last) m_last->next = page;
        else m_first = page;
        m_last = page;
        ++m_pageCount;
    }
    // Words are taken from the front: with 22 left the next array starts at word 1000, so this
    // must come before the subtraction.
    void* result = page->words + size_t(kPageWords - page->freeWords) * 4;
    page->freeWords -= words;
    return result;
}

void TableArena::Shutdown() {
    while (m_first) {
        Page* next = m_first->next;
        delete m_first;
        m_first = next;
    }
    m_last = nullptr;
    m_pageCount = 0;
}

} // namespace kyv
