// The demo level's frame through the scene's fixed camera, with and without
// the render queue's two screen copies, in one run.
//
// The laid-out data of the build (its demo level, materials, textures and
// shader cache) on the OpenGL layer (SDL offscreen video, Mesa), a 1024 x 768
// device as the game starts with: per frame the scene submits what its
// visibility found (zones, landscape, grass), the command stream shows the
// back-buffer texture over the screen (as the game does without post
// effects), the queue draws its 13 passes into the scene targets and the
// stream runs. The variants differ only in the screen copies of the queue
// (ScreenCopyRule): "Never" makes neither, "AsRead" makes those something
// reads (here the back buffer, which the stream shows; nothing samples the
// depth texture), "Always" makes both, as every frame did before the copies
// followed their readers. Counter "copies": the copies a frame makes.
// DemoFrameCopies times the two copies alone on the same targets. Wall-clock
// time, each frame ended by glFinish. What the figures show: each copy's
// cost, the difference between the variants (on a busy machine the frames'
// spread can hide it; DemoFrameCopies does not).
//
// Run: kyv_scene_bench --benchmark_filter=DemoFrame --benchmark_repetitions=3
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "RenderBenchSupport.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Log.h"
#include "render/Camera.h"
#include "render/CommandStream.h"
#include "render/ModelManager.h"
#include "render/RenderDevice.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/RenderTargets.h"
#include "render/ShaderParams.h"
#include "render/TextureManager.h"
#include "scene/Scene.h"

namespace {

using namespace kyv;

constexpr uint32_t kFrameWidth = 1024;
constexpr uint32_t kFrameHeight = 768;
constexpr char kDemoLevel[] = "levels\\demo\\demo";

// The device, the models and the demo level, once per program.
class DemoFrame {
public:
    const char* error = nullptr;

    static DemoFrame& Get() {
        static DemoFrame frame;
        return frame;
    }

    // One frame; the copies the queue makes in copies.
    void Draw(uint32_t* copies) {
        Scene& scene = GetScene();
        scene.ResetFrameMemory();
        scene.Render();
        rend::DrawTexturedRect(rend::GetNamedTarget(rend::TARGET_BackBuffer), 0, 0, int32_t(kFrameWidth),
                               int32_t(kFrameHeight), 1.0f);
        rend::SwapCommandBuffers();
        rend::MarkGlobalParamsDirty(rend::kAllGlobalsDirty);
        if (copies) *copies = __builtin_popcount(rend::ScreenCopiesRead(0));
        rend::DrawRenderQueue(0);
        rend::ExecuteCommands();
        rend::ClearRenderQueue();
        glFinish();
    }

private:
    DemoFrame() {
        namespace fs = std::filesystem;
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        const fs::path root = fs::path(KYV_LAID_OUT_DATA).parent_path();
        const bool served = bench::StartBenchServicesIn(root.string());
        bench::EchoProblemsToStderr();
        if (!served) {
            error = "the laid-out data is not there (build ravock2_data)";
            return;
        }
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = "no SDL video";
            return;
        }
        rend::SetDeviceKind(gfx::DeviceKind::OpenGL);
        if (Cvar* c = FindCvar("r_width")) c->SetInt(int32_t(kFrameWidth));
        if (Cvar* c = FindCvar("r_height")) c->SetInt(int32_t(kFrameHeight));
        if (!rend::Init() || !rend::CreateDevice(kFrameWidth, kFrameHeight, false)) {
            error = "no OpenGL device";
            return;
        }
        if ((error = bench::StartBenchMaterials()) != nullptr) return;
        if (!ModelManager::Create()) {
            error = "no model manager";
            return;
        }
        GetScene().InitRender();
        if (!GetScene().Load(kDemoLevel)) {
            error = "the demo level did not load";
            return;
        }
        // The scene's fixed camera (at the origin, looking along +X) is both
        // views' camera while no camera manager exists, as in the game.
        Scene& scene = GetScene();
        Camera* cameras[1] = {&scene.GetFixedCamera()};
        scene.UpdateVisibility(cameras, 1);
        Matrix4 view, projection;
        scene.GetFixedCamera().GetViewMatrix(view);
        scene.GetFixedCamera().GetProjectionMatrix(projection);
        rend::PushWorldMatrixNow(view);
        rend::PushViewProjMatrixNow(projection);
    }
};

void BM_DemoFrame(benchmark::State& state, rend::ScreenCopyRule rule) {
    DemoFrame& frame = DemoFrame::Get();
    if (frame.error) {
        state.SkipWithError(frame.error);
        return;
    }
    rend::SetScreenCopyRule(rule);
    uint32_t read = 0;
    frame.Draw(&read); // warm: shaders and first-use bindings
    const uint32_t copies = rule == rend::ScreenCopyRule::Always  ? 2u
                            : rule == rend::ScreenCopyRule::Never ? 0u
                                                                  : read;
    for (auto _ : state) frame.Draw(nullptr);
    rend::SetScreenCopyRule(rend::ScreenCopyRule::AsRead);
    state.counters["copies"] = double(copies);
}

// The two copies alone, from the frame's scene colour target into the
// frame's "depth" and "backBuffer" textures, as the queue makes them.
void BM_DemoFrameCopies(benchmark::State& state) {
    DemoFrame& frame = DemoFrame::Get();
    if (frame.error) {
        state.SkipWithError(frame.error);
        return;
    }
    frame.Draw(nullptr);
    rend::RenderGlobals& globals = rend::Globals();
    globals.device->SetRenderTarget(0, globals.sceneColor);
    globals.device->SetDepthStencilSurface(globals.sceneDepth);
    rend::ApplyViewport(globals.viewport);
    for (auto _ : state) {
        rend::CopyRenderTargetToTexture(false, rend::GetNamedTarget(rend::TARGET_Depth));
        rend::CopyRenderTargetToTexture(true, rend::GetNamedTarget(rend::TARGET_BackBuffer));
        glFinish();
    }
    globals.device->SetRenderTarget(0, globals.backBuffer);
    globals.device->SetDepthStencilSurface(globals.backBufferDepth);
    rend::ApplyViewport(globals.viewport);
}

BENCHMARK(BM_DemoFrameCopies)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DemoFrame, Never, rend::ScreenCopyRule::Never)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DemoFrame, AsRead, rend::ScreenCopyRule::AsRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DemoFrame, Always, rend::ScreenCopyRule::Always)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
