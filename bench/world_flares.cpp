// Lens flares: a frame of 256 Flare entities (each fades its records and
// draws them: the constant sets, the occlusion query cycle and the
// submissions of the sprite and of the occluder quad) against the same
// constant sets and submissions made directly from precomputed rows.
//
// The laid-out data of the build (the demo level, the flare patterns, the
// shader cache) on the OpenGL layer (SDL offscreen video, Mesa) at 320 x 240.
// The flares stand in a 16 x 16 grid across the west hall, in view of the
// camera. Every frame the scene's visibility runs, then the pass under test
// submits, and the render queue is drawn and finished (untimed) so that the
// occlusion queries are answered as in the game. The direct pass submits every
// flare's sprite each frame and a third of the occluder quads (a query
// lives at least three frames), as the flares do once their queries cycle.
// Only the submitting calls are timed.
// Target: the flares within 1.3x of the direct calls (BM_FlaresRatio's
// counter "ratio"; "engine_ns" and "bare_ns" per flare and frame).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "DemoDataDevice.h"
#include "RenderBenchSupport.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/NamedObjectRegistry.h"
#include "core/Timer.h"
#include "particles/ParticlesStorage.h"
#include "render/Camera.h"
#include "render/Material.h"
#include "render/MaterialParams.h"
#include "render/ModelManager.h"
#include "render/RenderDevice.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "scene/Scene.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/Flare.h"
#include "world/entity/GameClasses.h"

namespace {

using namespace kyv;

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;
constexpr int kSide = 16;
constexpr int kFlares = kSide * kSide;
constexpr int kFrames = 30;
constexpr float kFrameTime = 1.0f / 60.0f;
constexpr uint32_t kQuadIndices = 6;
constexpr char kDemoLevel[] = "levels\\demo\\demo";

float Pair(uint32_t high, uint32_t low) { return 32768.0f + float(high) + float(low) / 256.0f; }

void SetRows(rend::MaterialInstance* instance, const rend::Vector4* rows, uint32_t count) {
    if (rend::MaterialParam* slot = rend::MaterialInstance::FindParam(rend::PARAM_InstanceData, instance))
        rend::MaterialParam::SetFloat4Array(count, slot, rows);
}

// The device, the demo level and the flares; given back in reverse order.
class FlareScene {
    // First, so that it is given back last.
    bench::DemoDataDevice m_gl;

public:
    const char* error = nullptr;

    FlareScene() {
        if ((error = m_gl.Start(KYV_LAID_OUT_DATA, kWidth, kHeight)) != nullptr) return;
        Scene& scene = GetScene();
        scene.InitRender();
        if (!scene.Load(kDemoLevel)) {
            error = "the demo level did not load";
            return;
        }
        if (!ParticlesStorage::Init()) {
            error = "no particle storage";
            return;
        }
        m_particles = true;
        m_camera.m_aspect = float(kWidth) / float(kHeight);
        m_camera.m_farPlane = 600.0f;
        m_camera.m_position = Vec3{2.0f, 1.5f, 8.0f};
        m_camera.m_target = Vec3{8.0f, 1.5f, 8.0f};
        m_camera.m_changed = 1;
        scene.m_viewCameras[0] = &m_camera;

        ClassInfo::ResetRegistry();
        ClassInfo::Register(ai::EntityContainer::s_classInfo);
        ai::RegisterGameClasses();
        NamedObjectRegistry::Clear();
        m_container = ai::CreateEntityContainer();
        if (m_container == nullptr) {
            error = "no entity container";
            return;
        }
        m_def.m_name = "flare";
        m_def.m_class = &ai::Flare::ClassRecord();
        for (int i = 0; i < kFlares; ++i) {
            auto* flare = ai::Flare::Cast(m_container->GetEntity(
                m_container->SpawnEntity(m_def.GetName(), &m_def, nullptr, ai::kNoEntity, true)));
            if (flare == nullptr) {
                error = "a flare was not made";
                return;
            }
            for (int32_t view = 0; view < ai::Flare::kInstances; ++view) {
                ai::FlareInstance& record = flare->GetInstance(view);
                record.m_baseSize = 0.4f;
                record.m_occlusionSize = 0.2f;
            }
            // The second view's record is off: one split-screen view.
            flare->GetInstance(1).m_enabled = false;
            const Vec3 at{7.0f, 0.4f + float(i / kSide) * 0.2f, 5.0f + float(i % kSide) * 0.4f};
            flare->SetPosRot(Quat::Identity(), at);
            m_flares.push_back(flare);
            m_positions.push_back(at);
        }
    }

    ~FlareScene() {
        if (m_gl.HasDevice()) rend::ClearRenderQueue();
        if (m_container) ai::DestroyEntityContainer();
        if (m_particles) ParticlesStorage::Shutdown();
        if (m_gl.HasDevice()) {
            Scene& scene = GetScene();
            scene.m_viewCameras[0] = &scene.GetFixedCamera();
            scene.Shutdown();
        }
    }

    FlareScene(const FlareScene&) = delete;
    FlareScene& operator=(const FlareScene&) = delete;

    void BeginFrame() {
        Timer::BeginPass();
        GetGameTimer().SetDelta(kFrameTime);
        Camera* cameras[1] = {&m_camera};
        GetScene().UpdateVisibility(cameras, 1);
    }

    // The queue drawn with the camera's matrices and finished, as the
    // frame's present would, so that the queries the flares issued are
    // answered and no flare's read pays for the drawing; then emptied.
    void DrawQueue() {
        Matrix4 view, projection;
        m_camera.GetViewMatrix(view);
        m_camera.GetProjectionMatrix(projection);
        rend::MarkGlobalParamsDirty(rend::kAllGlobalsDirty);
        rend::PushWorldMatrixNow(view);
        rend::PushViewProjMatrixNow(projection);
        rend::DrawRenderQueue(0);
        rend::ClearRenderQueue();
        rend::PopViewProjMatrixNow();
        rend::PopWorldMatrixNow();
        glFinish();
    }

    std::vector<ai::Flare*> m_flares;
    std::vector<Vec3> m_positions;

private:
    bool m_particles = false;
    Camera m_camera;
    ai::EntityContainer* m_container = nullptr;
    ai::EntityDef m_def;
};

double EnginePass(FlareScene& scene) {
    double seconds = 0.0;
    for (int frame = 0; frame < kFrames; ++frame) {
        scene.BeginFrame();
        const auto start = std::chrono::steady_clock::now();
        for (ai::Flare* flare : scene.m_flares) {
            flare->Update();
            flare->UpdateModelIfVisible();
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        scene.DrawQueue();
    }
    return seconds;
}

double BarePass(FlareScene& scene, rend::Geometry* quad) {
    double seconds = 0.0;
    for (int frame = 0; frame < kFrames; ++frame) {
        scene.BeginFrame();
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < scene.m_flares.size(); ++i) {
            ai::FlareInstance& record = scene.m_flares[i]->GetInstance(0);
            const Vec3& p = scene.m_positions[i];
            const rend::Vector4 sprite[2] = {{p.x, p.y, p.z, 0.4f},
                                             {Pair(255, 255), Pair(255, 200), 0.2f, 250000.0f}};
            SetRows(record.m_flareInstance, sprite, 2);
            const rend::Vector4 occluder[1] = {{p.x, p.y, p.z, 0.2f}};
            SetRows(record.m_occluderInstance, occluder, 1);
            if (int(i % 3) == frame % 3)
                rend::SubmitObject(0, quad, record.m_occluderInstance, 0, kQuadIndices, 0.0f, 0, 0, 0, 0);
            rend::SubmitObject(0, quad, record.m_flareInstance, 0, kQuadIndices, 0.0f, 0, 0, 0, 0);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        scene.DrawQueue();
    }
    return seconds;
}

void BM_FlaresRatio(benchmark::State& state) {
    FlareScene scene;
    if (scene.error != nullptr) {
        state.SkipWithError(scene.error);
        return;
    }
    ParticlesStorage* storage = ParticlesStorage::Get();
    rend::Geometry* quad = storage != nullptr ? storage->GetRenderShared().spriteGeometry : nullptr;
    // One untimed pass makes the records' materials and starts their queries.
    EnginePass(scene);
    if (quad == nullptr || scene.m_flares.front()->GetInstance(0).m_flareInstance == nullptr) {
        state.SkipWithError("the flares made no materials");
        return;
    }
    kyv::bench::RunAlternatingPasses(
        state, double(kFlares) * kFrames, [&] { return EnginePass(scene); }, [&] { return BarePass(scene, quad); });
    uint32_t seen = 0;
    for (const ai::Flare* flare : scene.m_flares) seen += flare->GetInstance(0).m_visibility > 0.01f ? 1 : 0;
    state.counters["flares_seen"] = double(seen);
}
BENCHMARK(BM_FlaresRatio)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
