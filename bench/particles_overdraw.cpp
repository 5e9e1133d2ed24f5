// The demo trucks' dust and smoke drawn from the chase camera: how much of
// the screen the particles cover, how many times over, and what drawing them
// costs.
//
// The laid-out data of the build (particles/demo/*.psys, the puff texture,
// the particle patterns and the shader cache) on the OpenGL layer (SDL
// offscreen video, Mesa) at 1024 x 768, the camera of the chase view (the
// vehicle camera's field of view at the default 75 degrees, near plane 1).
// Each scene runs from a fixed seed for a fixed time at 60 steps a second,
// then the same particles are drawn every iteration: the storage's frame
// start, every effect instance's Draw (packing and submission), the render
// queue into the cleared scene targets, glFinish.
//  - Standing: the README's demo scene. The player's truck stands 6 units
//    ahead of the camera with both exhausts smoking; two trucks drive
//    towards it at 16 units a second, 4 and 5 units to the sides, their
//    wheels throwing dust, and are 10 and 16 units ahead of it.
//  - Driving: the player's truck drives away from the camera at 16 units a
//    second, the camera following, its wheels' dust and its smoke flying
//    back past the camera; the two other trucks drive the same way 12 and
//    24 units ahead.
// A truck's wheels each play the demo's wheel dust (wheel_dust on the left,
// wheel_dust_r on the right, as the game picks them for forward rolling) in
// the wheel's frame (x to the side, y up, z behind the wheel); its exhausts
// play the demo smoke.
//
// Counters: particles (live), draws (render objects submitted), overdraw
// (the fragments the particle draws wrote, by occlusion query, per screen
// pixel: how many screens' worth they fill), covered (the share of the
// screen's pixels they changed), and the medians of the iterations' wall
// time (ms) and drawing thread's CPU time (cpu_ms). With LP_NUM_THREADS=0
// Mesa draws on the calling thread, so cpu_ms holds all the drawing and a
// busy machine does not stretch it.
//
// Run: LP_NUM_THREADS=0 ./kyv_particles_bench --benchmark_filter=ParticlesOverdraw
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "BenchStats.h"
#include "DemoDataDevice.h"
#include "core/Rand.h"
#include "particles/ParticleEffect.h"
#include "particles/ParticleEffectInst.h"
#include "particles/ParticlesStorage.h"
#include "render/Camera.h"
#include "render/RenderDevice.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/SceneServices.h"
#include "scene/Scene.h"

namespace {

using namespace kyv;

constexpr uint32_t kWidth = 1024;
constexpr uint32_t kHeight = 768;
constexpr float kStep = 1.0f / 60.0f;
constexpr uint32_t kSeed = 1234;
constexpr float kTruckSpeed = 16.0f;
// The chase camera: behind and above the truck, looking a little over it.
constexpr float kChaseBack = 6.0f;
constexpr float kChaseUp = 2.0f;
// Flush-to-zero and denormals-are-zero, as Mesa's own rasteriser threads run.
constexpr unsigned kFlushDenormals = 0x8040u;

// A truck's four wheels (x to the side, z along the truck, which drives
// towards +z or -z) and its two exhausts, at the back.
constexpr float kWheels[4][2] = {{-1.0f, 1.5f}, {1.0f, 1.5f}, {-1.0f, -1.5f}, {1.0f, -1.5f}};
constexpr float kExhausts[2][3] = {{-0.6f, 0.8f, -2.2f}, {0.6f, 0.8f, -2.2f}};

struct TruckPlan {
    float x;       // the truck's side offset
    float z;       // where it is at the moment drawn
    float heading; // +1 driving towards +z (away from the camera), -1 towards it
    bool moving;
    bool smokes;
};

// One scene: its trucks, the time run before the moment drawn, and whether
// the camera follows the first truck.
struct ScenePlan {
    const TruckPlan* trucks;
    uint32_t truckCount;
    float seconds;
    bool cameraFollows;
};

constexpr TruckPlan kStandingTrucks[] = {
    {0.0f, 0.0f, 1.0f, false, true},
    {-4.0f, 10.0f, -1.0f, true, false},
    {5.0f, 16.0f, -1.0f, true, false},
};
constexpr TruckPlan kDrivingTrucks[] = {
    {0.0f, 0.0f, 1.0f, true, true},
    {-3.0f, 12.0f, 1.0f, true, true},
    {3.0f, 24.0f, 1.0f, true, true},
};
constexpr ScenePlan kStanding{kStandingTrucks, 3, 3.0f, false};
constexpr ScenePlan kDriving{kDrivingTrucks, 3, 3.0f, true};

// The effects of the scene, run to its moment.
class OverdrawScene {
public:
    const char* error = nullptr;

    explicit OverdrawScene(const ScenePlan& plan) : m_plan(plan) {
        if ((error = m_device.Start(KYV_LAID_OUT_DATA, kWidth, kHeight)) != nullptr) return;
        GetScene().InitRender();
        if (!ParticlesStorage::Init()) {
            error = "no particle storage";
            return;
        }
        m_storage = true;
        ParticlesStorage* storage = ParticlesStorage::Get();
        const ParticleEffect* dust = storage->FindEffect("particles/demo/wheel_dust");
        const ParticleEffect* dustRight = storage->FindEffect("particles/demo/wheel_dust_r");
        const ParticleEffect* smoke = storage->FindEffect("particles/demo/smoke");
        if (dust == nullptr || dustRight == nullptr || smoke == nullptr) {
            error = "the demo effects did not load (build ravock2_data)";
            return;
        }
        for (uint32_t t = 0; t < plan.truckCount; ++t) {
            const TruckPlan& truck = plan.trucks[t];
            if (truck.moving)
                for (uint32_t w = 0; w < 4; ++w) {
                    // Forward rolling throws to the left on the left wheels.
                    const bool right = (kWheels[w][0] > 0.0f) == (truck.heading > 0.0f);
                    AddEffect(right ? dustRight : dust, t, Vec3{kWheels[w][0], 0.0f, kWheels[w][1]}, true);
                }
            if (truck.smokes)
                for (const auto& e : kExhausts) AddEffect(smoke, t, Vec3{e[0], e[1], e[2]}, false);
        }
        SRand(kSeed);
        const uint32_t steps = uint32_t(std::lround(plan.seconds / kStep));
        for (uint32_t s = 0; s <= steps; ++s) Step(plan.seconds - float(steps - s) * kStep, s > 0);
        SetCamera(TruckPosition(plan.trucks[0], 0.0f));
    }

    ~OverdrawScene() {
        rend::ClearRenderQueue();
        m_effects.clear();
        if (m_storage) ParticlesStorage::Shutdown();
        GetScene().Shutdown();
    }

    // The frame: submissions, the queue drawn into the cleared targets. The
    // fragments written when samples is given.
    void Draw(uint64_t* samples = nullptr) {
        ParticlesStorage::Get()->UpdateOneShotEffects(0.0f); // the frame start: scratch and batches
        Scene& scene = GetScene();
        for (Effect& e : m_effects) {
            MarkSeen(e);
            e.inst->Draw();
        }
        rend::RenderGlobals& globals = rend::Globals();
        globals.device->SetRenderTarget(0, globals.sceneColor);
        globals.device->SetDepthStencilSurface(globals.sceneDepth);
        rend::ClearNow(0xFF000000u, 5);
        rend::PushWorldMatrixNow(m_view);
        rend::PushViewProjMatrixNow(m_projection);
        m_submitted = rend::GetRenderObjectCount();
        GLuint query = 0;
        if (samples != nullptr) {
            glGenQueries(1, &query);
            glBeginQuery(GL_SAMPLES_PASSED, query);
        }
        rend::DrawRenderQueue(0);
        if (samples != nullptr) {
            glEndQuery(GL_SAMPLES_PASSED);
            GLuint64 written = 0;
            glGetQueryObjectui64v(query, GL_QUERY_RESULT, &written);
            glDeleteQueries(1, &query);
            *samples = written;
        }
        rend::ClearRenderQueue();
        rend::PopViewProjMatrixNow();
        rend::PopWorldMatrixNow();
        glFinish();
        scene.ResetFrameMemory();
    }

    uint32_t Particles() const {
        uint32_t n = 0;
        for (const Effect& e : m_effects) n += e.inst->GetParticleCount();
        return n;
    }
    uint32_t Submitted() const { return m_submitted; }

private:
    struct Effect {
        std::unique_ptr<ParticleEffectInst> inst;
        uint16_t item = 0;
        uint32_t truck = 0;
        Vec3 offset;
        bool wheel = false;
    };

    // Where a truck is `before` seconds before the moment drawn.
    Vec3 TruckPosition(const TruckPlan& truck, float before) const {
        const float z = truck.moving ? truck.z - truck.heading * kTruckSpeed * before : truck.z;
        return Vec3{truck.x, 0.0f, z};
    }

    Matrix4 EffectTransform(const Effect& e, float before) const {
        const TruckPlan& truck = m_plan.trucks[e.truck];
        const Vec3 at = TruckPosition(truck, before) +
                        Vec3{e.offset.x * truck.heading, e.offset.y, e.offset.z * truck.heading};
        // Wheels: x to the side, y up, z behind the wheel.
        Matrix4 frame = e.wheel ? Matrix4::FromAxes(Vec3{truck.heading, 0.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f},
                                                    Vec3{0.0f, 0.0f, -truck.heading})
                                : Matrix4::FromTranslation(Vec3{});
        frame.SetTranslation(at);
        return frame;
    }

    void AddEffect(const ParticleEffect* effect, uint32_t truck, const Vec3& offset, bool wheel) {
        Effect e;
        e.inst = std::make_unique<ParticleEffectInst>();
        e.item = GetScene().CreateItem(0, 0);
        e.truck = truck;
        e.offset = offset;
        e.wheel = wheel;
        e.inst->Init(effect, e.item, EffectTransform(e, m_plan.seconds), 1000.0f);
        e.inst->Start(false);
        m_effects.push_back(std::move(e));
    }

    void MarkSeen(const Effect& e) const {
        Scene& scene = GetScene();
        SceneItem* item = scene.GetItem(e.item);
        item->m_viewMask = 1u;
        item->m_viewFrame = scene.GetVisibilityFrame();
    }

    void SetCamera(const Vec3& truck) {
        const Vec3 base = m_plan.cameraFollows ? truck : m_plan.trucks[0].moving ? Vec3{} : truck;
        Camera camera;
        camera.m_aspect = float(kWidth) / float(kHeight);
        // The vehicle camera's field of view at cam_fovInit 75.
        camera.m_fov = 2.0f * std::atan(0.625f * std::tan(75.0f * 3.14159265f / 360.0f));
        camera.m_nearPlane = 1.0f;
        camera.m_farPlane = 1500.0f;
        camera.m_position = base + Vec3{0.0f, kChaseUp, -kChaseBack};
        camera.m_target = base + Vec3{0.0f, 1.0f, 4.0f};
        camera.m_changed = 1;
        camera.GetViewMatrix(m_view);
        camera.GetProjectionMatrix(m_projection);
        SetViewSetCamera(0, camera.m_position);
    }

    // One step to the time `at` (seconds from the start); the effects move
    // with their trucks first.
    void Step(float at, bool advance) {
        const float before = m_plan.seconds - at;
        if (m_plan.cameraFollows) SetCamera(TruckPosition(m_plan.trucks[0], before));
        for (Effect& e : m_effects) {
            MarkSeen(e);
            e.inst->SetTransform(EffectTransform(e, before));
            if (advance) e.inst->Update(kStep, Vec3{});
        }
        GetScene().ResetFrameMemory();
    }

    bench::DemoDataDevice m_device; // first in, last out
    const ScenePlan& m_plan;
    bool m_storage = false;
    std::vector<Effect> m_effects;
    Matrix4 m_view, m_projection;
    uint32_t m_submitted = 0;
};

void BM_ParticlesOverdraw(benchmark::State& state, const ScenePlan* plan) {
    OverdrawScene scene(*plan);
    if (scene.error) {
        state.SkipWithError(scene.error);
        return;
    }
    const unsigned floatMode = _mm_getcsr();
    _mm_setcsr(floatMode | kFlushDenormals);
    uint64_t samples = 0;
    scene.Draw(); // warm: the shaders' first use
    scene.Draw(&samples);
    const std::vector<uint32_t> picture = bench::ReadSceneColor();
    uint32_t covered = 0;
    for (uint32_t c : picture) covered += (c & 0xFFFFFFu) != 0 ? 1 : 0;
    bench::SplitTimer total;
    std::vector<double> realMs, cpuMs;
    for (auto _ : state) {
        bench::SplitTimer one;
        one.Start();
        scene.Draw();
        one.Stop();
        realMs.push_back(one.RealMs());
        cpuMs.push_back(one.CpuMs());
    }
    _mm_setcsr(floatMode);
    const double pixels = double(kWidth) * double(kHeight);
    state.counters["particles"] = scene.Particles();
    state.counters["draws"] = scene.Submitted();
    state.counters["overdraw"] = double(samples) / pixels;
    state.counters["covered"] = picture.empty() ? 0.0 : double(covered) / double(picture.size());
    state.counters["ms"] = bench::Median(realMs);
    state.counters["cpu_ms"] = bench::Median(cpuMs);
}
BENCHMARK_CAPTURE(BM_ParticlesOverdraw, Standing, &kStanding)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20)
    ->Repetitions(3);
BENCHMARK_CAPTURE(BM_ParticlesOverdraw, Driving, &kDriving)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20)
    ->Repetitions(3);

} // namespace
