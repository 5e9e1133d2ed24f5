// Effect instances' frame against a plain loop over the same particles.
//
// 16 effect instances (of two descriptions of one effect, so that no
// visualizer reaches its 128 batches a frame) whose system holds 1,000
// hand-placed sprites (a long life, free movement, the bundled particles/Default
// pattern), on the recording device: per frame the storage's frame start
// (scratch and batch counters), then each instance's Update (the clock, the
// system step: attractor-free ageing, moving and the death test) and Draw
// (the light block from frame memory, the sprites packed into scratch blocks
// of 108 and submitted to the render queue), the queue emptied after. Against
// it, the same 16,000 particle records in plain arrays: each aged, moved and
// tested as the system step does and packed into rows of the same layout
// (ParticlePacking.h), 108 to a block.
//
// BM_ParticleEffectsFrame and BM_ParticlePlainFrame time each side alone;
// BM_ParticleEffectsAgainstPlain runs both in turn every iteration and gives
// the ratio of their times. Target: the effects within 1.5x of the plain loop.
//
// Run: ./kyv_particles_bench --benchmark_filter=ParticleEffects
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "RenderBenchSupport.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "particles/ParticleEffect.h"
#include "particles/ParticleEffectInst.h"
#include "particles/ParticlePacking.h"
#include "particles/ParticleSystemInst.h"
#include "particles/ParticlesStorage.h"
#include "platform/gfx/GfxImage.h"
#include "render/MaterialManager.h"
#include "render/RenderDevice.h"
#include "render/RenderQueue.h"
#include "render/SceneServices.h"
#include "scene/Scene.h"

namespace {

using namespace kyv;
namespace fs = std::filesystem;

constexpr uint32_t kEffects = 16;
constexpr uint32_t kPerEffect = 1000;
constexpr float kDt = 1.0f / 60.0f;

// The effect: 1,000 particles on a spiral, each moving outwards; a life long
// enough that none dies however long the benchmark runs.
std::string BenchEffectText() {
    std::string text =
        "effect { system s { lifetime 100000 move_type free scaleX 0.2 color 0xE0FF8040\n"
        " type sprites { material particles/Default { param DiffuseSampler { sampler { texture "
        "\"textures/particles/bench\" } } } }\n particles 1000 {\n";
    char line[160];
    for (uint32_t i = 0; i < kPerEffect; ++i) {
        const float a = float(i) * 0.1f;
        std::snprintf(line, sizeof(line), "  %.3f ( %.3f %.3f %.3f ) ( %.3f 0.5 %.3f )\n", float(i % 100) * 0.01f,
                      std::cos(a) * float(i) * 0.01f, float(i % 10) * 0.1f, std::sin(a) * float(i) * 0.01f,
                      std::cos(a), std::sin(a));
        text += line;
    }
    text += " } } playback_mode once cycle_time 100000 }\n";
    return text;
}

void WriteUpdateBenchFiles(const std::string& data) {
    const fs::path from(KYV_SOURCE_DATA);
    fs::create_directories(data + "/materials/misc");
    fs::create_directories(data + "/materials/particles");
    fs::create_directories(data + "/textures/particles");
    fs::create_directories(data + "/textures/misc");
    fs::create_directories(data + "/particles");
    fs::copy_file(from / "materials/misc/rect2d.mmp", data + "/materials/misc/rect2d.mmp");
    fs::copy_file(from / "materials/particles/Default.mmp", data + "/materials/particles/Default.mmp");
    for (const char* name : {"/textures/particles/bench.dds", "/textures/misc/no_texture.dds"}) {
        gfx::ImageData image;
        image.info.width = image.info.height = 4;
        image.info.format = gfx::Format::A8R8G8B8;
        image.levels.emplace_back(64, uint8_t(0xFF));
        std::vector<uint8_t> bytes;
        gfx::EncodeImageFile(image, gfx::ImageFileFormat::Dds, &bytes);
        std::ofstream(data + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Two descriptions of the same effect, eight instances each: a
    // visualizer draws at most 128 batches a frame, and 16 instances of one
    // description would need 160.
    std::ofstream(data + "/particles/bench.psys") << BenchEffectText();
    std::ofstream(data + "/particles/bench2.psys") << BenchEffectText();
}

const std::string& UpdateBenchRoot() {
    static const std::string root =
        bench::MakeShaderCacheFolder("particles_update", "kyv-psysbench", &WriteUpdateBenchFiles);
    return root;
}

// The engine side: the recording device, the storage and 16 instances.
class EffectsSide {
public:
    const char* error = nullptr;

    EffectsSide() {
        if (!bench::ServeBenchRoot(UpdateBenchRoot())) {
            error = "no bench folder";
            return;
        }
        rend::SetDeviceKind(gfx::DeviceKind::Recording);
        if (!rend::Init() || !rend::CreateDevice(256, 256, false)) {
            error = "no recording device";
            return;
        }
        m_device = true;
        if ((error = bench::StartBenchMaterials()) != nullptr) return;
        GetScene().InitRender();
        SetViewSetCamera(0, Vec3{0.0f, 0.0f, -20.0f});
        const ParticleEffect* effects[2] = {};
        if (ParticlesStorage::Init()) {
            effects[0] = ParticlesStorage::Get()->FindEffect("particles/bench");
            effects[1] = ParticlesStorage::Get()->FindEffect("particles/bench2");
        }
        if (effects[0] == nullptr || effects[1] == nullptr) {
            error = "the bench effects did not load";
            return;
        }
        m_insts = std::make_unique<ParticleEffectInst[]>(kEffects);
        for (uint32_t e = 0; e < kEffects; ++e) {
            const ParticleEffect* effect = effects[e & 1];
            m_items[e] = GetScene().CreateItem(0, 0);
            m_insts[e].Init(effect, m_items[e], Matrix4::FromTranslation(Vec3{float(e % 4) * 10.0f, 0.0f,
                                                                             float(e / 4) * 10.0f}),
                            1000.0f);
            m_insts[e].Update(0.0f, Vec3{}); // the burst
            if (m_insts[e].GetParticleCount() != kPerEffect) {
                error = "an instance did not take its particles";
                return;
            }
        }
    }
    ~EffectsSide() {
        m_insts.reset();
        ParticlesStorage::Shutdown();
        GetScene().Shutdown();
        if (m_device) rend::Shutdown();
    }

    void Frame() {
        ParticlesStorage::Get()->UpdateOneShotEffects(kDt);
        Scene& scene = GetScene();
        for (uint32_t e = 0; e < kEffects; ++e) {
            SceneItem* item = scene.GetItem(m_items[e]);
            item->m_viewMask = 1u;
            item->m_viewFrame = scene.GetVisibilityFrame();
            m_insts[e].Update(kDt, Vec3{});
            m_insts[e].Draw();
        }
        rend::ClearRenderQueue();
        scene.ResetFrameMemory();
    }

    // The particles as the instances hold them, for the plain side.
    std::vector<Particle> Particles() const {
        std::vector<Particle> out;
        for (uint32_t e = 0; e < kEffects; ++e) {
            const ParticleBlockList& list = m_insts[e].GetSystem(0)->GetParticles();
            for (uint32_t b = 0; b < list.GetBlockCount(); ++b)
                out.insert(out.end(), list.GetEntry(b).particles,
                           list.GetEntry(b).particles + list.GetEntry(b).count);
        }
        return out;
    }

private:
    bool m_device = false;
    std::unique_ptr<ParticleEffectInst[]> m_insts;
    uint16_t m_items[kEffects] = {};
};

// The plain side: the same records aged, moved and packed into rows.
class PlainSide {
public:
    explicit PlainSide(std::vector<Particle> particles)
        : m_particles(std::move(particles)),
          m_rows((m_particles.size() + kSpritesPerBatch - 1) / kSpritesPerBatch * kSpritesPerBatch * 8) {}

    void Frame() {
        uint32_t live = 0;
        for (Particle& p : m_particles) {
            const float step = kDt * p.ageRate;
            if (!(step > -65536.0f && step < 65536.0f)) continue;
            const int32_t age = int32_t(p.age) + int32_t(step);
            if (age >= 65536 || age < 0) continue;
            p.age = uint16_t(age);
            p.position += p.velocity * kDt;
            PackSprite<ParticleVisKind::Sprites>(p, 0, m_rows.data() + size_t(live) * 8);
            ++live;
        }
        benchmark::DoNotOptimize(m_rows.data());
        benchmark::ClobberMemory();
    }
    size_t Count() const { return m_particles.size(); }

private:
    std::vector<Particle> m_particles;
    std::vector<float> m_rows;
};

void BM_ParticleEffectsFrame(benchmark::State& state) {
    EffectsSide effects;
    if (effects.error) {
        state.SkipWithError(effects.error);
        return;
    }
    for (auto _ : state) effects.Frame();
    state.SetItemsProcessed(int64_t(state.iterations()) * kEffects * kPerEffect);
}
BENCHMARK(BM_ParticleEffectsFrame)->Unit(benchmark::kMicrosecond);

void BM_ParticlePlainFrame(benchmark::State& state) {
    std::vector<Particle> particles;
    {
        EffectsSide effects;
        if (effects.error) {
            state.SkipWithError(effects.error);
            return;
        }
        particles = effects.Particles();
    }
    PlainSide plain(std::move(particles));
    for (auto _ : state) plain.Frame();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(plain.Count()));
}
BENCHMARK(BM_ParticlePlainFrame)->Unit(benchmark::kMicrosecond);

void BM_ParticleEffectsAgainstPlain(benchmark::State& state) {
    EffectsSide effects;
    if (effects.error) {
        state.SkipWithError(effects.error);
        return;
    }
    PlainSide plain(effects.Particles());
    if (plain.Count() != kEffects * kPerEffect) {
        state.SkipWithError("the sides hold different particles");
        return;
    }
    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    for (auto _ : state) {
        const Clock::time_point a = Clock::now();
        effects.Frame();
        const Clock::time_point b = Clock::now();
        plain.Frame();
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);
    }
    times.Report(state, "effects");
}
BENCHMARK(BM_ParticleEffectsAgainstPlain)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace
