// Fuzz target: the blocks of the attribute attractors. The input's first line
// is an attractor keyword (an unknown one picks a keyword of the factory's
// table by its first byte); the rest is the block. A block that reads is
// applied to a full block of particles in both passes, with the effect's
// time at both ends of its cycle and a turned, moved transform.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "core/Lexan.h"
#include "core/Rand.h"
#include "particles/AttractorFactory.h"
#include "particles/ParticlePool.h"

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::Setup(), Lexan::InitPools(), true);
    (void)ready;
    if (size == 0 || size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t lineEnd = text.find('\n');
    std::string keyword = text.substr(0, lineEnd);
    const std::string block = lineEnd == std::string::npos ? std::string() : text.substr(lineEnd + 1);

    std::unique_ptr<Attractor> attractor(Attractor::Create(keyword.c_str()));
    if (attractor == nullptr) {
        const auto keywords = GetAttractorKeywords();
        attractor.reset(keywords[data[0] % keywords.size()].make());
        // The physical attractors and ramps are made elsewhere and may be absent.
        if (attractor == nullptr) return 0;
    }
    if (block.empty()) return 0;

    Lexan lexan;
    TableArena tables;
    EffectReader reader{&lexan, &tables};
    if (!lexan.LoadMemory(block.data(), block.size(), "fuzz.psys")) return 0;
    if (!attractor->Read(reader)) return 0;

    SRand(uint32_t(size));
    static Particle particles[kParticlesPerBlock];
    for (uint32_t i = 0; i < kParticlesPerBlock; ++i) {
        Particle& p = particles[i];
        p = Particle{};
        p.position = Vec3{float(i), -float(i), 0.5f * float(i)};
        p.velocity = Vec3{1.0f, float(i % 7), -2.0f};
        p.age = uint16_t(i * 517u);
        p.propPP = uint16_t(65535u - i * 511u);
        p.color = 0x80FFFFFFu;
        p.scaleX = p.scaleY = 1024;
    }
    ParticleBlockEntry entry{uint8_t(kParticlesPerBlock), particles};
    Matrix4 transform = Matrix4::FromEulerAngles(0.4f, -1.1f, 2.0f);
    transform.SetTranslation(Vec3{3.0f, -4.0f, 5.0f});
    attractor->Apply(entry, transform, 0, kParticlesPerBlock, 1.0f / 60.0f, 0, FrameScale(1.0f / 60.0f));
    attractor->Apply(entry, transform, 100, kParticlesPerBlock, 0.0f, 65535, 1.0f);
    attractor->Apply(entry, transform, 5, 5, 0.25f, 40000, FrameScale(0.25f));
    return 0;
}
