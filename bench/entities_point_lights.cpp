// PointLight::Update of 256 flickering lights (the demo lamp's 23-letter
// pattern at 10 letters a second, 60 frames a second) against the same
// Scene::UpdateLight calls with the intensities computed beforehand. The
// scene's table has 32 slots, so the lights run in eight groups of 32: each
// group is turned on, runs its frames and is turned off again, and only the
// frames are timed. The scene has no level, so each light call costs what
// the table itself costs.
// Target: Update within 1.3x of the precomputed calls (BM_PointLightsRatio's
// counter "ratio"; "engine_ns" and "bare_ns" per light and frame).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "BenchStats.h"
#include "EntityBenchSupport.h"
#include "core/ClassInfo.h"
#include "core/Timer.h"
#include "entities/EntityLibraryClasses.h"
#include "entities/PointLight.h"
#include "scene/Scene.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"

namespace {

using namespace kyv;

constexpr int kLights = 256;
constexpr int kGroup = 32; // the scene's light slots
constexpr int kFrames = 240;
constexpr float kFrameTime = 1.0f / 60.0f;
constexpr const char* kPattern = "mmnmmommommnonmmonqnmmo";

class LightScene {
public:
    LightScene() {
        bench::RegisterEntityBenchClasses();
        container = ai::CreateEntityContainer();
        def.m_name = "lamp";
        def.m_class = &game::PointLight::ClassRecord();
        for (int i = 0; i < kLights; ++i) {
            auto* light = game::PointLight::Cast(
                container->GetEntity(container->SpawnEntity(def.GetName(), &def, nullptr, ai::kNoEntity, true)));
            if (light == nullptr) continue;
            light->SetFlicker(kPattern);
            light->m_fps = 10.0f;
            light->LightDescription().m_radius = 6.0f;
            light->LightDescription().m_position = Vec3{float(i % 16) * 4.0f, 3.0f, float(i / 16) * 4.0f};
            lights.push_back(light);
        }
        // The intensities each light reaches, frame by frame, from the
        // phase it starts each group's run at (every run starts at 0).
        values.resize(size_t(kFrames));
        float t = 0.0f;
        const float step = kFrameTime * 10.0f / 23.0f;
        for (int frame = 0; frame < kFrames; ++frame) {
            t += step;
            t -= float(int(t));
            values[size_t(frame)] = lights.empty() ? 0.0f : lights[0]->FlickerAt(t);
        }
    }
    ~LightScene() { ai::DestroyEntityContainer(); }
    LightScene(const LightScene&) = delete;
    LightScene& operator=(const LightScene&) = delete;

    ai::EntityContainer* container = nullptr;
    ai::EntityDef def;
    std::vector<game::PointLight*> lights;
    std::vector<float> values;
};

double EnginePass(LightScene& scene) {
    double seconds = 0.0;
    GetGameTimer().SetDelta(kFrameTime);
    for (int first = 0; first < kLights; first += kGroup) {
        for (int i = first; i < first + kGroup; ++i) scene.lights[size_t(i)]->TurnOn();
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < kFrames; ++frame)
            for (int i = first; i < first + kGroup; ++i) scene.lights[size_t(i)]->Update();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (int i = first; i < first + kGroup; ++i) scene.lights[size_t(i)]->TurnOff();
    }
    return seconds;
}

double BarePass(LightScene& scene) {
    double seconds = 0.0;
    Scene& lights = GetScene();
    uint8_t slots[kGroup];
    LightDesc descs[kGroup];
    for (int first = 0; first < kLights; first += kGroup) {
        for (int i = 0; i < kGroup; ++i) {
            descs[i] = scene.lights[size_t(first + i)]->GetLightDesc();
            slots[i] = lights.AddLight(descs[i]);
        }
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < kFrames; ++frame) {
            const float value = scene.values[size_t(frame)];
            for (int i = 0; i < kGroup; ++i) {
                descs[i].m_intensity = value;
                lights.UpdateLight(slots[i], descs[i], LIGHT_INTENSITY);
            }
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (int i = 0; i < kGroup; ++i) lights.RemoveLight(slots[i]);
    }
    return seconds;
}

void BM_PointLightsRatio(benchmark::State& state) {
    LightScene scene;
    if (int(scene.lights.size()) != kLights) {
        state.SkipWithError("the lights were not made");
        return;
    }
    kyv::bench::RunAlternatingPasses(
        state, double(kLights) * kFrames, [&] { return EnginePass(scene); }, [&] { return BarePass(scene); });
    for (const game::PointLight* light : scene.lights)
        if (light->IsOn() || light->m_flickerSize != 23) state.SkipWithError("a light was left on or changed");
}
BENCHMARK(BM_PointLightsRatio)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
