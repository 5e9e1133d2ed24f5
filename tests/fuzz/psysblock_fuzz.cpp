// Fuzz target: the blocks of particle effect text that the emitters and the
// attractors read. The input is a text of blocks, each a keyword
// ("omni_emitter", "direct_emitter", or any keyword of the attractor factory)
// followed by its block, all read with one reader state so plane blocks
// share their plane. Every block that reads runs: an attractor over a block
// of particles of every age in the world and in a turned, moved frame; an
// emitter for a few frames at several effect times into a block list. Checks:
// an emitter never appends more than 64 particles in a frame nor more than it
// reports, and the list's counts stay within its 32 blocks.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "core/Lexan.h"
#include "core/ReadBuffers.h"
#include "particles/Attractor.h"
#include "particles/Emitter.h"
#include "particles/ParticleBlockList.h"
#include "particles/ParticlePool.h"

namespace fuzz_psysblock {

using namespace kyv;

Matrix4 TurnedFrame() {
    Matrix4 m = Matrix4::FromEulerAngles(0.5f, -1.0f, 2.0f);
    m.SetTranslation({3.0f, -2.0f, 7.0f});
    return m;
}

void RunAttractor(const Attractor& attractor) {
    Particle block[kParticlesPerBlock];
    for (uint32_t i = 0; i < kParticlesPerBlock; ++i) {
        const float f = float(i) - 64.0f;
        block[i].position = Vec3{f * 0.37f, f * -0.11f, f * 0.73f};
        block[i].velocity = Vec3{f * -0.5f, (i & 1) ? -3.0f : 0.0f, f * 0.25f};
        block[i].age = uint16_t(i * 517u);
    }
    ParticleBlockEntry entry{uint8_t(kParticlesPerBlock), block};
    attractor.Apply(entry, Matrix4::Identity(), 0, kParticlesPerBlock, 1.0f / 30.0f, 1000, 1.0f);
    attractor.Apply(entry, TurnedFrame(), 10, 90, 0.25f, 65535, 7.5f);
    attractor.Apply(entry, TurnedFrame(), 5, 5, 0.25f, 0, 7.5f);
}

void RunEmitter(Emitter& emitter, ParticlePool& pool) {
    Particle defaults;
    defaults.ageRate = 1.5f;
    ParticleBlockList list;
    if (!list.Init(&pool, defaults)) std::abort();
    emitter.m_lifetimeRRange = 0.5f;
    float carry = 0.0f;
    const uint16_t times[] = {0, 20000, 65535, 40000, 1};
    for (int frame = 0; frame < 40; ++frame) {
        const uint32_t before = list.GetParticleCount();
        const uint32_t created = emitter.Run({float(frame), 0.0f, 1.0f}, list, carry, 0.5f,
                                             frame & 1 ? TurnedFrame() : Matrix4::Identity(), 1.0f + float(frame % 3),
                                             times[frame % 5]);
        if (created > Emitter::kMaxPerFrame || list.GetParticleCount() != before + created) std::abort();
        if (list.GetBlockCount() > kMaxBlocksPerList) std::abort();
    }
    list.ReleaseAll();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ParticlePool* pool = [] {
        fuzz::Setup();
        ReadBuffers::Create();
        Lexan::InitPools();
        auto* made = new ParticlePool;
        if (!made->Init()) std::abort();
        return made;
    }();
    if (size == 0) return 0;
    fuzz::ServeIncludesFrom(data, size);
    fuzz::Reached();
    Lexan lexan;
    TableArena tables;
    EffectReader reader;
    reader.lexan = &lexan;
    reader.tables = &tables;
    if (!lexan.LoadMemory(data, size, "fuzz.psys")) return 0;
    LexanToken keyword;
    while (lexan.ReadToken(keyword)) {
        const std::string_view word(keyword.m_begin, keyword.Length());
        if (word == "omni_emitter" || word == "direct_emitter") {
            std::unique_ptr<Emitter> emitter(Emitter::Create(std::string(word).c_str()));
            if (!emitter) std::abort();
            if (!emitter->Read(reader)) break;
            RunEmitter(*emitter, *pool);
            continue;
        }
        std::unique_ptr<Attractor> attractor(Attractor::Create(std::string(word).c_str()));
        if (!attractor) continue;
        if (!attractor->Read(reader)) break;
        RunAttractor(*attractor);
    }
    lexan.Clear();
    return 0;
}

} // namespace fuzz_psysblock
