// The demo level's frame through the scene's fixed camera, with and without
// the render queue's two screen copies, in one run; and the whole frame as
// the game shows it against one bare OpenGL pass.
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
// DemoFrameAgainstBareGl: the game's frame whole, at the quality preset the
// device's rules give it (gamedata/devicesfeatures.dat: the low preset on a
// software rasteriser) — the scene and the decals recorded, the bundled
// post effects (scripts/PostEffects.lua: the luminance pick and the exposure
// pass; fixed exposure), the render task's BeginScene,
// queue, stream, EndFrame and Present into the offscreen window, glFinish —
// against one bare OpenGL pass: a full-screen textured quad drawn from a
// 1024 x 768 RGBA8 texture into a 1024 x 768 RGBA8 target on its own
// context, glFinish. Each iteration draws, in turn, the bare pass, the whole
// frame, and the frame with shadows (g_drawShadows 0), grass (g_drawGrass
// 0), post effects (the back buffer shown as without them), decals
// (g_drawDecals 0) and the landscape's detail layers (a negative
// g_falloffDetailDist: every sector draws its coloured base alone) each
// off, every frame after one untimed frame of the same settings, so that a
// busy machine slows them alike. Counters: the medians of the iterations'
// wall times in milliseconds (bare_ms, frame_ms, noShadows_ms, noGrass_ms,
// noPostEffects_ms, noDecals_ms, noLandDetails_ms) and of the drawing
// thread's CPU times (the same names with _cpu_ms), the frame's median over
// the bare pass's (ratio; target: 15 or less) and the same ratio of the CPU
// times (cpuRatio); and from one whole frame measured part by part
// afterwards (render/FrameCost.h), the land details pass's draw calls,
// samples written and drawing-thread CPU time (landDetails_draws,
// landDetails_samples, landDetails_cpu_ms). With LP_NUM_THREADS=0 Mesa
// draws on the calling thread, so that the CPU times hold all the drawing
// and stay steady on a busy machine; without it the rasteriser's threads
// draw and only the wall times count.
//
// Run: kyv_scene_bench --benchmark_filter=DemoFrame --benchmark_repetitions=3
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <time.h>
#include <xmmintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BareGlSupport.h"
#include "BenchStats.h"
#include "DemoDataDevice.h"
#include "RenderBenchSupport.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Log.h"
#include "render/Camera.h"
#include "render/CommandStream.h"
#include "render/FrameCost.h"
#include "render/ModelManager.h"
#include "render/PostEffects.h"
#include "render/RenderDevice.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/RenderStats.h"
#include "render/RenderTargets.h"
#include "render/ShaderParams.h"
#include "render/TextureManager.h"
#include "scene/DecalsSystem.h"
#include "scene/Scene.h"
#include "script/ScriptServer.h"

namespace {

using namespace kyv;

constexpr uint32_t kFrameWidth = 1024;
constexpr uint32_t kFrameHeight = 768;
constexpr char kDemoLevel[] = "levels\\demo\\demo";

// The device, the models and the demo level for one benchmark. They are the
// program's (file server, device, scene), so they are given back when the
// benchmark ends and the next benchmark starts its own.
class DemoFrame {
    // First, so that it is given back last.
    bench::DemoDataDevice m_gl;

public:
    const char* error = nullptr;

    DemoFrame() {
        if ((error = m_gl.Start(KYV_LAID_OUT_DATA, kFrameWidth, kFrameHeight)) != nullptr) return;
        if (Cvar* shadows = FindCvar("g_drawShadows")) m_shadows = shadows->GetString();
        if (Cvar* detail = FindCvar("g_falloffDetailDist")) m_detailDist = detail->GetString();
        // The post effects and the decals as the game starts them; a frame
        // without them still runs (the post effects' cut is then the frame).
        if (GetScriptServer().Init()) {
            m_scripts = true;
            SetCvar("g_exposureAuto", "0");
            rend::PostEffects::RegisterNatives();
            m_postEffects = rend::PostEffects::GetState().initialised;
        }
        if (!GetDecalsSystem()) {
            auto* decals = new DecalsSystem();
            decals->Init();
            SetDecalsSystem(decals);
            m_decals = true;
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

    // In the game's order: the queue's references, the scene, the decals,
    // the post effects and their scripts, the models, then the device they
    // were made on.
    ~DemoFrame() {
        if (m_gl.HasDevice()) {
            rend::ClearRenderQueue();
            GetScene().Shutdown();
        }
        if (m_decals) {
            DecalsSystem* decals = GetDecalsSystem();
            SetDecalsSystem(nullptr);
            decals->Shutdown();
            delete decals;
        }
        if (m_scripts) {
            rend::PostEffects::Destroy();
            GetScriptServer().Shutdown();
        }
    }

    DemoFrame(const DemoFrame&) = delete;
    DemoFrame& operator=(const DemoFrame&) = delete;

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

    // What the presented frame leaves out.
    struct Cuts {
        bool shadows = false;
        bool grass = false;
        bool postEffects = false;
        bool decals = false;
        bool landDetails = false;
    };

    // The game's frame whole, as the game application records and draws it
    // (with the cuts asked for), presented and finished.
    void DrawPresented(const Cuts& cuts) {
        SetCvar("g_drawShadows", cuts.shadows ? "0" : m_shadows.c_str());
        SetCvar("g_drawGrass", cuts.grass ? "0" : "1");
        SetCvar("g_drawDecals", cuts.decals ? "0" : "1");
        // No sector lies within a negative detail distance: every one draws
        // its coloured base alone, as beyond the distance.
        SetCvar("g_falloffDetailDist", cuts.landDetails ? "-1000000" : m_detailDist.c_str());
        Scene& scene = GetScene();
        scene.ResetFrameMemory();
        scene.Render();
        if (DecalsSystem* decals = GetDecalsSystem()) decals->Render();
        if (cuts.postEffects || !m_postEffects)
            rend::DrawTexturedRect(rend::GetNamedTarget(rend::TARGET_BackBuffer), 0, 0, int32_t(kFrameWidth),
                                   int32_t(kFrameHeight), 1.0f);
        else
            rend::PostEffects::ApplyFrame(1.0f / 60.0f);
        rend::SwapCommandBuffers();
        rend::BeginScene();
        rend::DrawRenderQueue(0);
        rend::ExecuteCommands();
        rend::EndFrame();
        rend::Present();
        glFinish();
    }

    static void SetCvar(const char* name, const char* value) {
        Cvar* cvar = FindCvar(name);
        if (cvar && std::string(cvar->GetString()) != value) cvar->SetFromString(value);
    }

private:
    bool m_scripts = false;
    bool m_decals = false;
    bool m_postEffects = false;
    // The shadow setting the device's quality preset chose.
    std::string m_shadows = "0";
    // The detail distance the device started with.
    std::string m_detailDist = "150";
};

void BM_DemoFrame(benchmark::State& state, rend::ScreenCopyRule rule) {
    DemoFrame frame;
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
    DemoFrame frame;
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

// MXCSR's flush-to-zero and denormals-are-zero bits.
constexpr unsigned kFlushDenormals = 0x8040;

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// One timed draw of the comparison: the wall and thread CPU times of each
// iteration.
struct Split {
    std::vector<double> realMs, cpuMs;
    template <typename F> void Time(F&& draw) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu = ThreadCpuMs();
        draw();
        cpuMs.push_back(ThreadCpuMs() - cpu);
        realMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
};

void BM_DemoFrameAgainstBareGl(benchmark::State& state) {
    DemoFrame frame;
    if (frame.error) {
        state.SkipWithError(frame.error);
        return;
    }
    SDL_Window* engineWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext engineContext = SDL_GL_GetCurrentContext();
    // With LP_NUM_THREADS=0 Mesa's shaders run on this thread: flush denormal
    // numbers to zero here as Mesa's own rasteriser threads do, or the CPU
    // times would count a slow path the game never takes.
    const unsigned floatMode = _mm_getcsr();
    _mm_setcsr(floatMode | kFlushDenormals);
    using Cuts = DemoFrame::Cuts;
    struct Variant {
        const char* counter;
        Cuts cuts;
        Split split;
    };
    Variant variants[] = {
        {"frame_ms", Cuts{}, {}},
        {"noShadows_ms", Cuts{true, false, false, false}, {}},
        {"noGrass_ms", Cuts{false, true, false, false}, {}},
        {"noPostEffects_ms", Cuts{false, false, true, false}, {}},
        {"noDecals_ms", Cuts{false, false, false, true}, {}},
        {"noLandDetails_ms", Cuts{false, false, false, false, true}, {}},
    };
    Split bare;
    {
        bench::BareQuadPass quad;
        const char* failed = quad.Open(kFrameWidth, kFrameHeight);
        SDL_GL_MakeCurrent(engineWindow, engineContext);
        frame.DrawPresented(Cuts{}); // warm: shaders, first-use bindings, the post effects' first skip
        frame.DrawPresented(Cuts{});
        if (!failed && rend::GetFrameCounters().Draws() == 0) failed = "the demo frame drew nothing";
        if (failed) {
            state.SkipWithError(failed);
        } else {
            for (auto _ : state) {
                quad.MakeCurrent();
                bare.Time([&] { quad.Draw(); });
                SDL_GL_MakeCurrent(engineWindow, engineContext);
                for (Variant& v : variants) {
                    frame.DrawPresented(v.cuts); // untimed: the settings' first frame
                    v.split.Time([&] { frame.DrawPresented(v.cuts); });
                }
            }
        }
    }
    // The engine's context again, with every cut undone.
    SDL_GL_MakeCurrent(engineWindow, engineContext);
    frame.DrawPresented(Cuts{});
    // One whole frame measured part by part: the land details pass's line.
    rend::FrameCostReport cost, earlier;
    const bool hadOne = rend::GetLastFrameCost(earlier);
    bool measured = false;
    rend::WatchFrameCost(true);
    for (uint32_t i = 0; i < 2 * rend::kFrameCostWatchInterval && !measured; ++i) {
        frame.DrawPresented(Cuts{});
        // A new report: another frame, or (the frame counter restarts with
        // each device) other times.
        measured = rend::GetLastFrameCost(cost) &&
                   (!hadOne || cost.frame != earlier.frame || cost.lines[0].cpuMs != earlier.lines[0].cpuMs);
    }
    rend::WatchFrameCost(false);
    if (!measured) cost.count = 0;
    for (uint32_t i = 0; i < cost.count; ++i) {
        const rend::FrameCostLine& line = cost.lines[i];
        if (std::string(line.name) != "Land details pass") continue;
        state.counters["landDetails_draws"] = double(line.draws);
        state.counters["landDetails_samples"] = double(line.samples);
        state.counters["landDetails_cpu_ms"] = line.cpuMs;
    }
    _mm_setcsr(floatMode);
    const double bareMs = bench::Median(bare.realMs);
    state.counters["bare_ms"] = bareMs;
    state.counters["bare_cpu_ms"] = bench::Median(bare.cpuMs);
    for (const Variant& v : variants) {
        state.counters[v.counter] = bench::Median(v.split.realMs);
        // "frame_ms" -> "frame_cpu_ms"
        const std::string name(v.counter);
        state.counters[name.substr(0, name.size() - 3) + "_cpu_ms"] = bench::Median(v.split.cpuMs);
    }
    const double frameMs = bench::Median(variants[0].split.realMs);
    state.counters["ratio"] = bareMs > 0.0 ? frameMs / bareMs : 0.0;
    const double bareCpu = bench::Median(bare.cpuMs);
    state.counters["cpuRatio"] = bareCpu > 0.0 ? bench::Median(variants[0].split.cpuMs) / bareCpu : 0.0;
}

BENCHMARK(BM_DemoFrameAgainstBareGl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(16);
BENCHMARK(BM_DemoFrameCopies)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DemoFrame, Never, rend::ScreenCopyRule::Never)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DemoFrame, AsRead, rend::ScreenCopyRule::AsRead)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DemoFrame, Always, rend::ScreenCopyRule::Always)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
