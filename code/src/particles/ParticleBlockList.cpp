#include "particles/ParticleBlockList.h"

#include "core/BinaryBuffer.h"
#include "core/Log.h"
#include "particles/ParticlePool.h"

#include <bit>
#include <cassert>

// Saves hold particles as their in-memory records.
static_assert(std::endian::native == std::endian::little);

namespace kyv {

void ParticleBlockList::FillBlock(Particle* block) const {
    for (uint32_t i = 0; i < kParticlesPerBlock; ++i) block[i] = m_default;
}

bool ParticleBlockList::AppendBlock() {
    if (m_blockCount >= kMaxBlocksPerList || !m_pool) return false;
    Particle* block = m_pool->AllocBlock();
    if (!block) return false;
    FillBlock(block);
    m_entries[m_blockCount++] = ParticleBlockEntry{0, block};
    return true;
}

bool ParticleBlockList::Init(ParticlePool* pool, const Particle& defaultParticle) {
    m_pool = pool;
    m_default = defaultParticle;
    m_particleCount = 0;
    m_blockCount = 0;
    return AppendBlock();
}

Particle* ParticleBlockList::AllocParticle() {
    if (m_blockCount == 0) return nullptr;
    if (m_entries[m_blockCount - 1].count >= kParticlesPerBlock && !AppendBlock()) return nullptr;
    ParticleBlockEntry& last = m_entries[m_blockCount - 1];
    ++m_particleCount;
    return &last.particles[last.count++];
}

void ParticleBlockList::RemoveDead(const DeadList& dead, uint32_t entryIndex) {
    assert(entryIndex < m_blockCount);
    ParticleBlockEntry& entry = m_entries[entryIndex];
    const uint32_t n = dead.count & 0xFFu;
    if (n == 0) return;
    const uint32_t count = entry.count;
    assert(n <= count && dead.slots[n - 1] < count); // only a bug gets here
    Particle* p = entry.particles;
    // Walk the runs of consecutive dead slots; the survivors after each run
    // move down over the gap left so far. The survivors before the first dead
    // slot stay. Runs are short in practice, so the moves are plain copies.
    uint32_t write = dead.slots[0];
    uint32_t i = 0;
    while (i < n) {
        uint32_t runEnd = dead.slots[i] + 1u;
        ++i;
        while (i < n && dead.slots[i] == runEnd) {
            ++runEnd;
            ++i;
        }
        const uint32_t next = i < n ? dead.slots[i] : count;
        for (uint32_t k = runEnd; k < next; ++k) p[write++] = p[k];
    }
    entry.count = static_cast<uint8_t>(count - n);
    m_particleCount -= n;
    FillDefault(entryIndex, count - n, count);
}

void ParticleBlockList::FillDefault(uint32_t entryIndex, uint32_t from, uint32_t to) {
    assert(entryIndex < m_blockCount && to <= kParticlesPerBlock);
    Particle* p = m_entries[entryIndex].particles;
    for (uint32_t i = from; i < to; ++i) p[i] = m_default;
}

void ParticleBlockList::ReleaseEmptyBlocks() {
    for (uint32_t i = m_blockCount; i-- > 0 && m_blockCount > 1;) {
        if (m_entries[i].count != 0) continue;
        m_pool->FreeBlock(m_entries[i].particles);
        for (uint32_t j = i + 1; j < m_blockCount; ++j) m_entries[j - 1] = m_entries[j];
        --m_blockCount;
    }
}

void ParticleBlockList::Clear() {
    ReleaseAll();
    m_particleCount = 0;
    AppendBlock();
}

void ParticleBlockList::ReleaseAll() {
    for (uint32_t i = m_blockCount; i-- > 0;) m_pool->FreeBlock(m_entries[i].particles);
    m_blockCount = 0;
}

void ParticleBlockList::Write(BinaryBuffer& buffer) const {
    buffer.WriteValue(m_blockCount);
    for (uint32_t i = 0; i < m_blockCount; ++i) {
        const uint32_t count = m_entries[i].count;
        buffer.WriteValue(count);
        buffer.Write(m_entries[i].particles, count * uint32_t(sizeof(Particle)));
    }
    buffer.WriteValue(m_particleCount);
    buffer.Write(&m_default, sizeof(Particle));
}

namespace {

// Walks a saved list without storing anything: true when it is whole and its
// counts are consistent.
bool CheckSavedBlockList(BinaryBuffer& buffer, uint32_t& blockCount, const char*& fault) {
    fault = "truncated";
    if (!buffer.ReadValue(blockCount)) return false;
    if (blockCount == 0 || blockCount > kMaxBlocksPerList) {
        fault = "block count out of range";
        return false;
    }
    uint32_t sum = 0;
    for (uint32_t i = 0; i < blockCount; ++i) {
        uint32_t count = 0;
        if (!buffer.ReadValue(count)) return false;
        if (count > kParticlesPerBlock) {
            fault = "block holds over 128 particles";
            return false;
        }
        if (buffer.GetRemaining() < count * sizeof(Particle)) return false;
        buffer.SetReadPos(buffer.GetReadPos() + count * uint32_t(sizeof(Particle)));
        sum += count;
    }
    uint32_t particleCount = 0;
    if (!buffer.ReadValue(particleCount) || buffer.GetRemaining() < sizeof(Particle)) return false;
    if (particleCount != sum) {
        fault = "block counts do not add up";
        return false;
    }
    return true;
}

} // namespace

bool ParticleBlockList::Read(BinaryBuffer& buffer) {
    const uint32_t start = buffer.GetReadPos();
    uint32_t savedBlocks = 0;
    const char* fault = nullptr;
    bool ok = CheckSavedBlockList(buffer, savedBlocks, fault);
    buffer.SetReadPos(start);
    while (ok && m_blockCount < savedBlocks) {
        if (!AppendBlock()) {
            fault = "no free block";
            ok = false;
        }
    }
    if (!ok) {
        KYV_LOG_ERROR("Particles: saved particle list refused (%s)", fault);
        Clear();
        return false;
    }
    // A list that held more blocks than the save gives the rest back.
    while (m_blockCount > savedBlocks) m_pool->FreeBlock(m_entries[--m_blockCount].particles);

    buffer.ReadValue(savedBlocks);
    for (uint32_t i = 0; i < savedBlocks; ++i) {
        uint32_t count = 0;
        buffer.ReadValue(count);
        ParticleBlockEntry& entry = m_entries[i];
        buffer.Read(entry.particles, count * uint32_t(sizeof(Particle)));
        // Slots past the old count already hold the default; slots past the new
        // count may hold particles that the save does not have.
        if (count < entry.count) FillDefault(i, count, entry.count);
        entry.count = static_cast<uint8_t>(count);
    }
    buffer.ReadValue(m_particleCount);
    const Particle oldDefault = m_default;
    buffer.Read(&m_default, sizeof(Particle));
    // The free slots must hold the restored default.
    if (std::memcmp(&oldDefault, &m_default, sizeof(Particle)) != 0) {
        for (uint32_t i = 0; i < m_blockCount; ++i) FillDefault(i, m_entries[i].count, kParticlesPerBlock);
    }
    return true;
}

} // namespace kyv
