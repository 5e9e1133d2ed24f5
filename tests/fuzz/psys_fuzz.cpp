// Fuzz target: a whole particle effect file read as the storage reads one
// (from memory, path names on): the effect grammar, the system, emitter and
// attractor blocks and the bindings. An effect that loads then runs: one
// instance of each system steps a few frames at several effect times, moves
// with its owner, saves and reads its save back. Checks: at most 20 systems,
// 20 emitters and 60 attractors, at most 20 attractors in each list of a
// system, and a saved instance reads back whole.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "FuzzSupport.h"
#include "core/BinaryBuffer.h"
#include "core/Lexan.h"
#include "core/ReadBuffers.h"
#include "particles/Attractor.h"
#include "particles/ParticleEffect.h"
#include "particles/ParticlePool.h"
#include "particles/ParticleSystem.h"
#include "particles/ParticleSystemInst.h"
#include "particles/ParticleTrails.h"

namespace fuzz_psys {

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ParticlePool* pool = [] {
        fuzz::Setup();
        ReadBuffers::Create();
        Lexan::InitPools();
        auto* made = new ParticlePool;
        if (!made->Init()) std::abort();
        return made;
    }();
    static TrailRecordPool records;
    if (size == 0) return 0;
    fuzz::ServeIncludesFrom(data, size);
    fuzz::Reached();
    Lexan lexan;
    TableArena tables;
    EffectReader reader;
    reader.lexan = &lexan;
    reader.tables = &tables;
    ParticleEffect effect;
    if (!ParticleEffect::LoadText(reinterpret_cast<const char*>(data), size, "particles\\fuzz.psys", effect, reader))
        return 0;
    if (effect.GetSystemCount() > ParticleEffect::kMaxSystems || effect.GetEmitterCount() > ParticleEffect::kMaxEmitters ||
        effect.GetAttractorCount() > ParticleEffect::kMaxAttractors)
        std::abort();
    Matrix4 moved = Matrix4::FromEulerAngles(0.3f, 1.0f, -0.5f);
    moved.SetTranslation(Vec3{2.0f, 0.0f, -1.0f});
    for (uint32_t s = 0; s < effect.GetSystemCount(); ++s) {
        const ParticleSystem& system = *effect.GetSystem(s);
        if (system.m_attractorCount > ParticleSystem::kMaxAttractors ||
            system.m_onCreationCount > ParticleSystem::kMaxAttractors)
            std::abort();
        ParticleSystemInst inst;
        inst.Init(system, *pool, records);
        const uint16_t times[] = {0, 20000, 65535, 40000};
        for (int frame = 0; frame < 4; ++frame)
            inst.Update(0.1f, times[frame], FrameScale(0.1f), frame < 2 ? Matrix4::Identity() : moved,
                        Vec3{1.0f, 0.0f, 0.0f}, effect.GetName(), 1.0f);
        inst.SetTransform(Matrix4::Identity(), moved, false);
        inst.ComputeBounds();
        BinaryBuffer saved;
        inst.Save(saved);
        ParticleSystemInst back;
        back.Init(system, *pool, records);
        if (!back.Load(saved) || back.GetParticleCount() != inst.GetParticleCount()) std::abort();
    }
    return 0;
}

} // namespace fuzz_psys
