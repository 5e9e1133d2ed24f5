#pragma once
// The particles of one running system: up to 32 pool blocks in creation
// order, the live count and the default particle that every free slot holds.
// Main thread only.
//
// Invariants: every slot at or past an entry's count is a copy of the default
// particle (so a new particle needs only its position, velocity and ageRate
// written); new particles go to the last entry; a list in use holds at least
// one block; survivors keep their order.

#include "particles/Particle.h"

#include <cstdint>

namespace kyv {

class BinaryBuffer;
class ParticlePool;

// The slots of one block that died in a frame, ascending, 1 to 128 of them.
struct DeadList {
    uint32_t count = 0;
    uint8_t slots[kParticlesPerBlock]; // only the first count are set (one is made per block and frame)
};

class ParticleBlockList {
public:
    ParticleBlockList() = default;
    ParticleBlockList(const ParticleBlockList&) = delete;
    ParticleBlockList& operator=(const ParticleBlockList&) = delete;

    // Copies the default particle and takes one block (count 0) filled with it.
    // False when the pool gives no block (the list then holds none and every
    // AllocParticle answers null).
    bool Init(ParticlePool* pool, const Particle& defaultParticle);

    // A new slot holding the default particle, in the last entry, taking a new
    // block when that one is full. Null (nothing changes) when the list holds
    // 32 full blocks already or the pool gives no block: the emitter stops for
    // the frame.
    Particle* AllocParticle();

    // Removes the dead slots of one entry, keeping the survivors' order, and
    // refills the freed tail with the default particle.
    void RemoveDead(const DeadList& dead, uint32_t entryIndex);
    // Copies the default particle into slots from to to - 1 of an entry.
    void FillDefault(uint32_t entryIndex, uint32_t from, uint32_t to);
    // Gives back every entry whose count is 0, last first, while more than one
    // entry remains (the end of a system's update).
    void ReleaseEmptyBlocks();
    // Gives every block back and starts again with one empty block; the
    // default particle stays.
    void Clear();
    // Gives every block back; the particle count is left (the list is dead).
    void ReleaseAll();

    // Save format, little-endian: u32 block count; per entry u32 count and
    // count * 48 bytes of particles; u32 particle count; the 48-byte default
    // particle.
    void Write(BinaryBuffer& buffer) const;
    // Restores a saved list into an initialised list. A block count of 0 or over
    // 32, an entry count over 128, counts that do not add up to the particle
    // count, a short buffer or an exhausted pool refuse the record: the list is
    // left empty with one block, the read position where it was, and the
    // answer is false (one ERROR). Blocks beyond the saved count go back.
    bool Read(BinaryBuffer& buffer);

    uint32_t GetParticleCount() const { return m_particleCount; }
    uint32_t GetBlockCount() const { return m_blockCount; }
    ParticleBlockEntry& GetEntry(uint32_t i) { return m_entries[i]; }
    const ParticleBlockEntry& GetEntry(uint32_t i) const { return m_entries[i]; }
    const Particle& GetDefault() const { return m_default; }
    Particle& GetDefault() { return m_default; }

private:
    bool AppendBlock();
    void FillBlock(Particle* block) const;

    ParticlePool* m_pool = nullptr;
    uint32_t m_particleCount = 0;
    uint32_t m_blockCount = 0;
    ParticleBlockEntry m_entries[kMaxBlocksPerList];
    Particle m_default;
};

} // namespace kyv
