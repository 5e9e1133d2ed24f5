// Fuzz target: a saved particle list read into an initialised list. Accepted
// or refused, the list must come out whole: 1 to 32 blocks, counts adding up
// to the particle count, every free slot holding the default particle, and
// every block back in the pool once the list is released.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzSupport.h"
#include "core/BinaryBuffer.h"
#include "particles/ParticleBlockList.h"
#include "particles/ParticlePool.h"

namespace fuzz_particleblocks {

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::Setup(), true);
    (void)ready;
    static ParticlePool pool;
    if (!pool.IsReady() && !pool.Init()) std::abort();
    const uint32_t freeBefore = pool.GetFreeCount();

    fuzz::Reached();
    BinaryBuffer buffer;
    if (!buffer.Write(data, uint32_t(size))) std::abort();
    Particle defaultParticle;
    defaultParticle.ageRate = 1.0f;
    defaultParticle.color = 0xFFFFFFFFu;
    ParticleBlockList list;
    if (!list.Init(&pool, defaultParticle)) std::abort();
    // A list already holding particles over two blocks, as a running system's.
    for (int i = 0; i < 140; ++i) list.AllocParticle()->position.x = float(i);
    list.Read(buffer);

    if (list.GetBlockCount() < 1 || list.GetBlockCount() > kMaxBlocksPerList) std::abort();
    uint32_t sum = 0;
    for (uint32_t b = 0; b < list.GetBlockCount(); ++b) {
        const ParticleBlockEntry& entry = list.GetEntry(b);
        if (entry.count > kParticlesPerBlock) std::abort();
        sum += entry.count;
        for (uint32_t i = entry.count; i < kParticlesPerBlock; ++i)
            if (std::memcmp(&entry.particles[i], &list.GetDefault(), sizeof(Particle)) != 0) std::abort();
    }
    if (sum != list.GetParticleCount()) std::abort();

    BinaryBuffer again;
    list.Write(again);
    list.ReleaseAll();
    if (pool.GetFreeCount() != freeBefore) std::abort();
    return 0;
}

} // namespace fuzz_particleblocks
