// The bundled post effects at 1024 x 768.
//
// BM_PostEffectsFrame: one frame of PostEffects::Apply (the luminance read
// back from the pick ring, the exposure step, and the script's
// SetExposurePickTexture and Apply from Lua), the command stream swapped and
// executed on the OpenGL layer. BM_BareGlPostEffectsFrame: a bare OpenGL loop
// drawing a full-screen quad with the same GLSL (data/shaders/pe_exposure.fx,
// its parameter lines made uniforms) from a scene texture of the same format
// into a 1024 x 768 RGBA8 target. BM_PostEffectsFrameAgainstBareGl runs the
// two in turn, each on its own context, and gives the ratio (the engine's
// time over the bare draw's). Target: the engine's frame within 1.2x of the
// bare draw.
//
// BM_PostEffectsFramePresented: the engine's frame between BeginScene and
// Present, shown in the window, in turn with the identity gamma ramp, with a
// ramp that changes the picture written by the post effects' last pass
// (Present then copies the back buffer as without a ramp), and with that
// ramp applied by the device's own pass at present instead, as for a frame
// without post effects (the frame drawn with the neutral ramp, the ramp set
// before Present). The ratios are over the frame with the identity ramp.
// Target: the ramp written by the pass within 1.1x.
//
// Each comparison alternates its frames within one run, so that a busy
// machine slows both alike. Counters: milliseconds per frame of real time
// (*_ms) and the ratios of real time (*Ratio) and of the thread's CPU time
// (*CpuRatio). On Mesa's software rasterizer, LP_NUM_THREADS=0 draws on the
// calling thread, so that the CPU time holds the drawing and stays steady on
// a busy machine; without it the real time counts.
//
// The bundled shaders, the post-effect patterns and the script are copied
// into a temporary data folder once and the shader tool builds its cache.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "BareGlSupport.h"
#include "BenchStats.h"
#include "RenderBenchSupport.h"
#include "core/Cvar.h"
#include "render/CommandStream.h"
#include "render/MaterialManager.h"
#include "render/PostEffects.h"
#include "render/RenderDevice.h"
#include "render/RenderTargets.h"
#include "render/ShaderParams.h"
#include "render/Texture.h"
#include "script/ScriptServer.h"

using namespace kyv;

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr float kFrameSeconds = 1.0f / 60.0f;
// The scene is grey 64 and the exposure 2: both paths must show red 128.
constexpr uint32_t kSceneColour = 0xFF404040u;
constexpr int kDrawnRed = 128;

// The scene texture's GL format, taken from the engine's back-buffer texture
// when the engine's benchmark ran first (it is registered first).
GLenum g_sceneFormat = GL_RGBA16F;

void WriteBenchFiles(const std::string& data) {
    const fs::path from(KYV_SOURCE_DATA);
    fs::create_directories(data + "/materials/misc");
    fs::create_directories(data + "/scripts");
    fs::copy_file(from / "materials/misc/rect2d.mmp", data + "/materials/misc/rect2d.mmp");
    fs::copy(from / "materials/posteffects", data + "/materials/posteffects", fs::copy_options::recursive);
    fs::copy_file(from / "scripts/PostEffects.lua", data + "/scripts/PostEffects.lua");
}

const std::string& BenchRoot() {
    static const std::string root = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        return bench::MakeShaderCacheFolder("render_posteffects", "kyv-postbench", &WriteBenchFiles);
    }();
    return root;
}

bool NearRed(int red, int expected) {
    return red >= expected - 2 && red <= expected + 2;
}

void SetCvar(const char* name, const char* value) {
    if (Cvar* cvar = FindCvar(name)) cvar->SetFromString(value);
}

GLenum GlFormatOf(gfx::Format format) {
    switch (format) {
    case gfx::Format::A16B16G16R16F: return GL_RGBA16F;
    case gfx::Format::A2R10G10B10: return GL_RGB10_A2;
    default: return GL_RGBA8;
    }
}

void EngineFrame() {
    rend::PostEffects::ApplyFrame(kFrameSeconds);
    rend::SwapCommandBuffers();
    rend::ExecuteCommands();
}

// r_gamma 0.3: darker mid-tones, the levels raised to the power 1.4.
constexpr float kBenchGamma = 0.3f;

// The frame as the game shows it: the render task's scene brackets and the
// present. separatePass: the frame drawn with the neutral ramp, the bench
// ramp set before Present, so that the device's pass at present applies it.
void PresentedFrame(bool separatePass) {
    if (separatePass) rend::ApplyGammaRamp(0.5f, 0.5f, 0.5f);
    rend::PostEffects::ApplyFrame(kFrameSeconds);
    rend::SwapCommandBuffers();
    rend::BeginScene();
    rend::ExecuteCommands();
    rend::EndFrame();
    if (separatePass) rend::ApplyGammaRamp(kBenchGamma, 0.5f, 0.5f);
    rend::Present();
}

// The red byte the window shows at (70, 70) counted from the bottom; -1 when
// it cannot be read.
int WindowRed() {
    gfx::Device* d = rend::Globals().device;
    gfx::Surface* copy = nullptr;
    int red = -1;
    if (d && gfx::Succeeded(d->CreateOffscreenPlainSurface(kWidth, kHeight, gfx::Format::A8R8G8B8,
                                                           gfx::Pool::SystemMem, &copy)) &&
        gfx::Succeeded(d->GetFrontBufferData(0, copy))) {
        gfx::LockedRect lr{};
        if (gfx::Succeeded(copy->LockRect(&lr, nullptr, gfx::kLockReadOnly))) {
            red = static_cast<uint8_t*>(lr.bits)[size_t(kHeight - 1 - 70) * lr.pitch + 70 * 4 + 2];
            copy->UnlockRect();
        }
    }
    if (copy) copy->Release();
    return red;
}

// The device, the materials, the script server and the bundled post effects
// over the grey scene with the exposure 2, and the two frames after
// Initialize (the first is skipped). Start answers null when ready, else
// what failed; the destructor undoes what started either way.
class EngineRun {
public:
    const char* Start() {
        if (BenchRoot().empty()) return "no cache";
        rend::SetDeviceKind(gfx::DeviceKind::OpenGL);
        if (!rend::Init() || !rend::CreateDevice(kWidth, kHeight, false)) return "no OpenGL device";
        m_device = true;
        if (const char* failed = bench::StartBenchMaterials()) return failed;
        GetScriptServer().Init();
        m_scripts = true;
        SetCvar("g_exposureAuto", "0");
        SetCvar("g_exposure", "2");
        rend::PostEffects::RegisterNatives();
        rend::Texture* scene = rend::GetNamedTarget(rend::TARGET_BackBuffer);
        if (scene && scene->map && scene->map->texture) {
            gfx::SurfaceDesc desc;
            static_cast<gfx::Texture*>(scene->map->texture)->GetLevelDesc(0, &desc);
            g_sceneFormat = GlFormatOf(desc.format);
        }
        if (!rend::PostEffects::GetState().initialised || !scene || !rend::RenderToTexStart(scene, false, false))
            return "the bundled post effects did not start";
        rend::ClearNow(kSceneColour, 0);
        rend::RenderToTexEnd();
        EngineFrame(); // the first frame after Initialize is skipped
        EngineFrame();
        return nullptr;
    }
    ~EngineRun() {
        if (m_scripts) {
            rend::PostEffects::Destroy();
            GetScriptServer().Shutdown();
        }
        SetCvar("g_exposureAuto", "1");
        SetCvar("g_exposure", "1");
        if (m_device) {
            rend::ApplyGammaRamp(0.5f, 0.5f, 0.5f);
            rend::Shutdown();
        }
    }

private:
    bool m_device = false;
    bool m_scripts = false;
};

// Starts the engine and checks that its bundled pass drew the scene times
// the exposure; false (the benchmark skipped with the reason) when not.
bool StartCheckedEngine(EngineRun& run, benchmark::State& state) {
    if (const char* failed = run.Start()) {
        state.SkipWithError(failed);
        return false;
    }
    const int red = bench::DeviceDrawnRed();
    if (!NearRed(red, kDrawnRed)) {
        std::fprintf(stderr, "render_posteffects: the engine drew red %d\n", red);
        state.SkipWithError("the bundled pass did not draw the scene times the exposure");
        return false;
    }
    return true;
}

void BM_PostEffectsFrame(benchmark::State& state) {
    EngineRun run;
    if (!StartCheckedEngine(run, state)) return;
    for (auto _ : state) {
        EngineFrame();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostEffectsFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PostEffectsFramePresented(benchmark::State& state) {
    EngineRun run;
    if (const char* failed = run.Start()) {
        state.SkipWithError(failed);
        return;
    }
    // The three ways, each shown once and checked: the window shows the
    // scene times the exposure through the ramp.
    struct Way {
        float gamma;
        bool separatePass;
        bench::SplitTimer timer;
    } ways[3] = {{0.5f, false, {}}, {kBenchGamma, false, {}}, {kBenchGamma, true, {}}};
    for (Way& way : ways) {
        rend::ApplyGammaRamp(way.gamma, 0.5f, 0.5f);
        gfx::GammaRamp ramp;
        rend::ComputeGammaRamp(way.gamma, 0.5f, 0.5f, &ramp);
        const int shown = gfx::GammaLevel(ramp.red[kDrawnRed]);
        PresentedFrame(way.separatePass);
        const int red = WindowRed();
        if (!NearRed(red, shown)) {
            std::fprintf(stderr, "render_posteffects: the window shows red %d, not %d\n", red, shown);
            state.SkipWithError("the window does not show the scene times the exposure through the ramp");
            return;
        }
    }
    for (auto _ : state) {
        for (Way& way : ways) {
            rend::ApplyGammaRamp(way.gamma, 0.5f, 0.5f);
            glFinish();
            way.timer.Start();
            PresentedFrame(way.separatePass);
            glFinish();
            way.timer.Stop();
        }
    }
    const double frames = double(state.iterations());
    state.counters["identity_ms"] = ways[0].timer.RealMs() / frames;
    state.counters["inPass_ms"] = ways[1].timer.RealMs() / frames;
    state.counters["atPresent_ms"] = ways[2].timer.RealMs() / frames;
    state.counters["inPassRatio"] = ways[1].timer.RealMs() / ways[0].timer.RealMs();
    state.counters["atPresentRatio"] = ways[2].timer.RealMs() / ways[0].timer.RealMs();
    state.counters["inPassCpuRatio"] = ways[1].timer.CpuMs() / ways[0].timer.CpuMs();
    state.counters["atPresentCpuRatio"] = ways[2].timer.CpuMs() / ways[0].timer.CpuMs();
}
BENCHMARK(BM_PostEffectsFramePresented)->Unit(benchmark::kMillisecond)->MinTime(3.0)->Repetitions(5)->ReportAggregatesOnly(true);

// The vertex or pixel part of a .fx file as bare GLSL: the common part, then
// the stage's body; "param" lines become uniforms.
std::string BareStage(const std::string& fx, bool vertex) {
    std::istringstream lines(fx);
    std::string line, out;
    int part = 0; // 0 common, 1 vertex, 2 pixel
    while (std::getline(lines, line)) {
        if (line.rfind("//@vertex", 0) == 0) { part = 1; continue; }
        if (line.rfind("//@pixel", 0) == 0) { part = 2; continue; }
        if (part != 0 && part != (vertex ? 1 : 2)) continue;
        if (line.rfind("param ", 0) == 0) {
            line = "uniform " + line.substr(6);
            if (const size_t at = line.find("float4 "); at != std::string::npos) line.replace(at, 7, "vec4 ");
        }
        out += line + "\n";
    }
    const char* prelude = vertex ? "#version 330 core\n"
                                   "layout(location = 0) in vec4 kyv_inPosition;\n"
                                   "layout(location = 8) in vec4 kyv_inTexCoord0;\n"
                                   "#define kyv_outPosition gl_Position\n"
                                 : "#version 330 core\n"
                                   "layout(location = 0) out vec4 kyv_Color0;\n";
    return prelude + out;
}

// The bare OpenGL side: its own hidden context and target, the scene
// texture filled with the grey, the program and the shared full-screen
// rectangle. Open makes its context current.
class BareExposureQuad {
public:
    BareExposureQuad() = default;
    BareExposureQuad(const BareExposureQuad&) = delete;
    BareExposureQuad& operator=(const BareExposureQuad&) = delete;
    ~BareExposureQuad() {
        if (!m_open) return;
        MakeCurrent();
        glDeleteProgram(m_program);
        glDeleteBuffers(1, &m_vbo);
        glDeleteBuffers(1, &m_ibo);
        glDeleteVertexArrays(1, &m_vao);
        glDeleteFramebuffers(2, m_fbos);
        glDeleteTextures(2, m_textures);
    }

    // Null when ready, else what failed.
    const char* Open() {
        std::ifstream file(fs::path(KYV_SOURCE_DATA) / "shaders/pe_exposure.fx");
        const std::string fx((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (fx.empty() || !m_gl.Open(kWidth)) return "no video or no shader source";
        m_window = SDL_GL_GetCurrentWindow();
        m_context = SDL_GL_GetCurrentContext();
        m_open = true;
        // The 1024 x 768 target and the scene texture, filled with the grey.
        glGenTextures(2, m_textures);
        glGenFramebuffers(2, m_fbos);
        const GLenum formats[2] = {GL_RGBA8, g_sceneFormat};
        for (int i = 0; i < 2; ++i) {
            glBindTexture(GL_TEXTURE_2D, m_textures[i]);
            glTexImage2D(GL_TEXTURE_2D, 0, GLint(formats[i]), kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            // Filtered as the engine's back-buffer texture is.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glBindFramebuffer(GL_FRAMEBUFFER, m_fbos[i]);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_textures[i], 0);
        }
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0.25f, 0.25f, 0.25f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT); // the scene (fbos[1]); 0.25 = 64 / 256 within the 8-bit step
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbos[0]);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);

        m_program = bench::MakeProgram(BareStage(fx, true).c_str(), BareStage(fx, false).c_str());
        m_screenSize = glGetUniformLocation(m_program, "ScreenSize");
        m_exposure = glGetUniformLocation(m_program, "UserParam0_Float4");
        m_sampler = glGetUniformLocation(m_program, "DiffuseSampler");

        // The shared full-screen rectangle: positions 0..1, v opposite to y.
        glGenVertexArrays(1, &m_vao);
        glBindVertexArray(m_vao);
        const float vertices[4][5] = {{0, 0, 0, 0, 1}, {0, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, 0, 0, 1, 1}};
        const uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
        glGenBuffers(1, &m_vbo);
        glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
        glGenBuffers(1, &m_ibo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
        glVertexAttribPointer(8, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(12));
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(8);
        glActiveTexture(GL_TEXTURE0);

        Draw();
        uint8_t pixel[4] = {};
        glReadPixels(kWidth / 2, kHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        if (!NearRed(pixel[0], kDrawnRed)) {
            std::fprintf(stderr, "render_posteffects: the bare loop drew red %d\n", int(pixel[0]));
            return "the bare loop did not draw the scene times the exposure";
        }
        return nullptr;
    }

    void MakeCurrent() { SDL_GL_MakeCurrent(m_window, m_context); }

    void Draw() {
        const float screen[4] = {1.0f / kWidth, -1.0f / kHeight, 0, 0};
        const float factor[4] = {2, 2, 2, 1};
        glUseProgram(m_program);
        glUniform4fv(m_screenSize, 1, screen);
        glUniform4fv(m_exposure, 1, factor);
        glUniform1i(m_sampler, 0);
        glBindTexture(GL_TEXTURE_2D, m_textures[1]);
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
    }

private:
    bench::BareGlTarget m_gl;
    bool m_open = false;
    SDL_Window* m_window = nullptr;
    SDL_GLContext m_context = nullptr;
    GLuint m_textures[2] = {};
    GLuint m_fbos[2] = {};
    GLuint m_program = 0, m_vao = 0, m_vbo = 0, m_ibo = 0;
    GLint m_screenSize = -1, m_exposure = -1, m_sampler = -1;
};

void BM_BareGlPostEffectsFrame(benchmark::State& state) {
    BareExposureQuad quad;
    if (const char* failed = quad.Open()) {
        state.SkipWithError(failed);
        return;
    }
    for (auto _ : state) {
        quad.Draw();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareGlPostEffectsFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PostEffectsFrameAgainstBareGl(benchmark::State& state) {
    EngineRun run;
    if (!StartCheckedEngine(run, state)) return;
    SDL_Window* engineWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext engineContext = SDL_GL_GetCurrentContext();
    {
        BareExposureQuad quad;
        if (const char* failed = quad.Open()) {
            state.SkipWithError(failed);
        } else {
            bench::SplitTimer engine, bare;
            for (auto _ : state) {
                SDL_GL_MakeCurrent(engineWindow, engineContext);
                engine.Start();
                EngineFrame();
                glFinish();
                engine.Stop();
                quad.MakeCurrent();
                bare.Start();
                quad.Draw();
                glFinish();
                bare.Stop();
            }
            const double frames = double(state.iterations());
            state.counters["engine_ms"] = engine.RealMs() / frames;
            state.counters["bare_ms"] = bare.RealMs() / frames;
            state.counters["ratio"] = engine.RealMs() / bare.RealMs();
            state.counters["cpuRatio"] = engine.CpuMs() / bare.CpuMs();
        }
    }
    // The engine's context again for its shutdown.
    SDL_GL_MakeCurrent(engineWindow, engineContext);
}
BENCHMARK(BM_PostEffectsFrameAgainstBareGl)->Unit(benchmark::kMillisecond)->MinTime(3.0)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
