// One frame of the bundled post effects at 1024 x 768: PostEffects::Apply
// (the luminance read back from the pick ring, the exposure step, and the
// script's SetExposurePickTexture and Apply from Lua), the command stream
// swapped and executed on the OpenGL layer, against a bare OpenGL loop
// drawing a full-screen quad with the same GLSL (data/shaders/pe_exposure.fx,
// its parameter lines made uniforms) from a scene texture of the same format
// into a 1024 x 768 RGBA8 target, in one run. Target: the engine's frame
// within 1.2x of the bare draw.
//
// The bundled shaders, the post-effect patterns and the script are copied
// into a temporary data folder once and the shader tool builds its cache.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "BareGlSupport.h"
#include "RenderBenchSupport.h"
#include "core/Cvar.h"
#include "script/ScriptServer.h"
#include "render/CommandStream.h"
#include "render/MaterialManager.h"
#include "render/PostEffects.h"
#include "render/RenderDevice.h"
#include "render/RenderTargets.h"
#include "render/ShaderParams.h"
#include "render/Texture.h"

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

bool NearRed(int red) {
    return red >= kDrawnRed - 2 && red <= kDrawnRed + 2;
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

void BM_PostEffectsFrame(benchmark::State& state) {
    if (BenchRoot().empty()) {
        state.SkipWithError("no cache");
        return;
    }
    rend::SetDeviceKind(gfx::DeviceKind::OpenGL);
    if (!rend::Init() || !rend::CreateDevice(kWidth, kHeight, false)) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    rend::MaterialManager* manager = rend::GetMaterialManager();
    if (!manager || manager->Init() == 0) {
        state.SkipWithError("the material manager did not start");
        rend::Shutdown();
        return;
    }
    rend::InitAfterDevice(); // global.fx, the named targets, the rectangles
    rend::BindDeviceToCurrentThread();
    ScriptServer& scripts = GetScriptServer();
    scripts.Init();
    SetCvar("g_exposureAuto", "0");
    SetCvar("g_exposure", "2");
    rend::PostEffects::RegisterNatives();

    rend::Texture* scene = rend::GetNamedTarget(rend::TARGET_BackBuffer);
    if (scene && scene->map && scene->map->texture) {
        gfx::SurfaceDesc desc;
        static_cast<gfx::Texture*>(scene->map->texture)->GetLevelDesc(0, &desc);
        g_sceneFormat = GlFormatOf(desc.format);
    }
    if (!rend::PostEffects::GetState().initialised || !scene || !rend::RenderToTexStart(scene, false, false)) {
        state.SkipWithError("the bundled post effects did not start");
    } else {
        rend::ClearNow(kSceneColour, 0);
        rend::RenderToTexEnd();
        EngineFrame(); // the first frame after Initialize is skipped
        EngineFrame();
        const int red = bench::DeviceDrawnRed();
        if (!NearRed(red)) {
            std::fprintf(stderr, "render_posteffects: the engine drew red %d\n", red);
            state.SkipWithError("the bundled pass did not draw the scene times the exposure");
        } else {
            for (auto _ : state) {
                EngineFrame();
                glFinish();
            }
            state.SetItemsProcessed(state.iterations());
        }
    }
    rend::PostEffects::Destroy();
    scripts.Shutdown();
    SetCvar("g_exposureAuto", "1");
    SetCvar("g_exposure", "1");
    rend::Shutdown();
}
BENCHMARK(BM_PostEffectsFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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

void BM_BareGlPostEffectsFrame(benchmark::State& state) {
    std::ifstream file(fs::path(KYV_SOURCE_DATA) / "shaders/pe_exposure.fx");
    const std::string fx((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    bench::BareGlTarget gl;
    if (fx.empty() || !gl.Open(kWidth)) {
        state.SkipWithError("no video or no shader source");
        return;
    }
    // The 1024 x 768 target and the scene texture, filled with the grey.
    GLuint textures[2], fbos[2];
    glGenTextures(2, textures);
    glGenFramebuffers(2, fbos);
    const GLenum formats[2] = {GL_RGBA8, g_sceneFormat};
    for (int i = 0; i < 2; ++i) {
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(formats[i]), kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // Filtered as the engine's back-buffer texture is.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindFramebuffer(GL_FRAMEBUFFER, fbos[i]);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[i], 0);
    }
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.25f, 0.25f, 0.25f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT); // the scene (fbos[1]); 0.25 = 64 / 256 within the 8-bit step
    glBindFramebuffer(GL_FRAMEBUFFER, fbos[0]);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);

    const GLuint program = bench::MakeProgram(BareStage(fx, true).c_str(), BareStage(fx, false).c_str());
    const GLint screenSize = glGetUniformLocation(program, "ScreenSize");
    const GLint exposure = glGetUniformLocation(program, "UserParam0_Float4");
    const GLint sampler = glGetUniformLocation(program, "DiffuseSampler");

    // The shared full-screen rectangle: positions 0..1, v opposite to y.
    GLuint vao, vbo, ibo;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    const float vertices[4][5] = {{0, 0, 0, 0, 1}, {0, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, 0, 0, 1, 1}};
    const uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
    glGenBuffers(1, &ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
    glVertexAttribPointer(8, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(8);
    glActiveTexture(GL_TEXTURE0);

    const float screen[4] = {1.0f / kWidth, -1.0f / kHeight, 0, 0};
    const float factor[4] = {2, 2, 2, 1};
    const auto draw = [&] {
        glUseProgram(program);
        glUniform4fv(screenSize, 1, screen);
        glUniform4fv(exposure, 1, factor);
        glUniform1i(sampler, 0);
        glBindTexture(GL_TEXTURE_2D, textures[1]);
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
    };
    draw();
    uint8_t pixel[4] = {};
    glReadPixels(kWidth / 2, kHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    if (!NearRed(pixel[0])) {
        std::fprintf(stderr, "render_posteffects: the bare loop drew red %d\n", int(pixel[0]));
        state.SkipWithError("the bare loop did not draw the scene times the exposure");
    } else {
        for (auto _ : state) {
            draw();
            glFinish();
        }
        state.SetItemsProcessed(state.iterations());
    }
    glDeleteProgram(program);
    glDeleteBuffers(1, &vbo);
    glDeleteBuffers(1, &ibo);
    glDeleteVertexArrays(1, &vao);
    glDeleteFramebuffers(2, fbos);
    glDeleteTextures(2, textures);
}
BENCHMARK(BM_BareGlPostEffectsFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
