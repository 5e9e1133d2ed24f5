/*
 * Keeps its float blocks between frames and hands them out by advancing m_used, allocating only
 * when a frame needs more than were made before.
 */
#include "particles/ParticleScratch.h"

#include <new>

namespace kyv {

ParticleScratch::~ParticleScratch() { Shutdown(); }

float* ParticleScratch::Alloc() {
    if (m_used < m_made) return m_blocks[m_used++];
    if (m_made >= kMaxBlocks) return nullptr;
    if (!m_blocks) {
        m_blocks = new (std::nothrow) float*[kMaxBlocks];
        if (!m_blocks) return nullptr;
    }
    float* block = new (std::nothrow) float[kBlockValues * 4];
    if (!block) return nullptr;
    // m_used equals m_made here, so both counters step past the new block together.
    m_blocks[m_made++] = block;
    ++m_used;
    return block;
}

void ParticleScratch::Shutdown() {
    for (uint32_t i = 0; i < m_made; ++i) delete[] m_blocks[i];
    delete[] m_blocks;
    m_blocks = nullptr;
    m_made = 0;
    m_used = 0;
}

} // namespace kyv
