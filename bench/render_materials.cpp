// Two materials alternating per draw, through the material path the command
// stream takes (the technique's shaders, the dirty globals, every described
// parameter through the setter: four float4s and a texture, then the draw of
// the shared rectangle) against the same draws on bare OpenGL
// (glUseProgram, four glUniform4fv, glBindTexture, glDrawElements), in one
// run. Target: the material path within 1.5x of the bare one.
//
// The patterns, their shaders and the cache are made once in a temporary
// data folder by the shader tool, over the bundled global.fx and default.fx.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BareGlSupport.h"
#include "RenderBenchSupport.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "core/UserFolders.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialParams.h"
#include "render/RenderDevice.h"
#include "render/ShaderParams.h"
#include "render/Texture.h"

using namespace kyv;

namespace fs = std::filesystem;

namespace {

// Even on purpose of the alternation: with `i & 1` picking the material, an iteration ends on b
// and the next starts on a, so the material changes at each draw, across iterations too.
constexpr int kDrawsPerIteration = 1000;
// Side of the square target in pixels. The pixel read in DrawnRed depends on it: the drawn square
// spans clip -0.5 to -0.4, which at 256 is pixel 64 to 76.8 on both axes, and 70 falls inside.
constexpr int kTarget = 256;

// The two materials' shaders and patterns, and the rectangle pattern.
void WriteBenchFiles(const std::string& data) {
    // Needs a fresh folder: copy_file throws when the destination exists. Only materials/misc is
    // made here, and std::ofstream creates no folders, so shaders and materials/bench must already
    // stand under data.
    fs::create_directories(data + "/materials/misc");
    fs::copy_file(fs::path(KYV_SOURCE_DATA) / "materials/misc/rect2d.mmp", data + "/materials/misc/rect2d.mmp");
    // The factor is what tells the two materials apart in the read-back: 0.25 x 255 gives red 64,
    // 0.5 x 255 gives 128. Each stream is a temporary, closed at the end of its statement, so the
    // files are complete on return.
    std::ofstream(data + "/shaders/bench_a.fx") << bench::TintedShaderSource(0.25f);
    std::ofstream(data + "/shaders/bench_b.fx") << bench::TintedShaderSource(0.5f);
    std::ofstream(data + "/materials/bench/a.mmp") << bench::TintedPatternSource("bench_a");
    std::ofstream(data + "/materials/bench/b.mmp") << bench::TintedPatternSource("bench_b");
}

// <root>/data with the bundled shaders, the two patterns and the tool's
// cache, made once; empty when the tool failed.
const std::string& BenchRoot() {
    // The benchmark function is entered again for each repetition; the static keeps the folder
    // from being built again each time. The lambda also sets the video driver, so it has to run
    // before the device is created.
    static const std::string root = [] {
        // Headless unless the caller chose a video driver.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        return bench::MakeShaderCacheFolder("render_materials", "kyv-materialbench", &WriteBenchFiles);
    }();
    return root;
}

// The red byte of the bare path's target inside the drawn square: 64 after
// material a (0.25 of the red tint; the texel is multiplied by 0), 128 after b.
int DrawnRed() {
    // Zeroed so that a failed read gives 0, which neither expected value accepts.
    uint8_t pixel[4] = {};
    glReadPixels(70, 70, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    return pixel[0];
}

// Two levels of slack for rounding: 0.5 x 255 is 127.5 and may be stored as 127 or 128.
bool NearRed(int red, int expected) {
    return red >= expected - 2 && red <= expected + 2;
}

// The slot a pass reads for description j: the instance's, the material's or
// the pattern's own (as the command stream picks it).
const rend::MaterialParam* SlotFor(const rend::MaterialInstance* instance, uint32_t j) {
    // Descriptions are walked by index j, but values are stored per owner, so the description's id
    // is turned into a slot of the instance or of its material. An index past the end of the
    // values gives null; any other storage kind falls back to the description itself.
    const rend::MaterialPattern* pattern = instance->pattern;
    const rend::MaterialParam* description = pattern->descriptions[j];
    if (description->storage == rend::STORAGE_PerInstance) {
        const uint8_t slot = pattern->InstanceSlotOf(description->id);
        return slot < instance->values.size() ? instance->values[slot] : nullptr;
    }
    if (description->storage == rend::STORAGE_PerMaterial) {
        const uint8_t slot = pattern->MaterialSlotOf(description->id);
        return slot < instance->material->values.size() ? instance->material->values[slot] : nullptr;
    }
    return description;
}

// Null when the pattern, the material or the instance cannot be had. Otherwise the caller owns one
// reference, taken by AddRefInstance, and gives it back with ReleaseInstance.
rend::MaterialInstance* MakeInstance(const char* name, rend::Texture* texture) {
    rend::MaterialPattern* pattern = rend::GetMaterialManager()->FindPattern(name);
    rend::Material* material = pattern ? rend::MaterialPattern::CreateMaterial(pattern) : nullptr;
    rend::MaterialInstance* instance = material ? rend::CreateMaterialInstance(material) : nullptr;
    if (!instance)
        return nullptr;
    rend::AddRefInstance(instance);
    // The same four values as the bare path: offset, scale (in z and w), texel factor and tint. A
    // zero texel factor keeps the texture's content out of the result, so the textures need no
    // filling.
    const rend::Vector4 values[4] = {{-0.5f, -0.5f, 0, 0}, {0, 0, 0.1f, 0.1f}, {0, 0, 0, 0}, {1, 0, 0, 1}};
    for (uint32_t k = 0; k < 4; ++k)
        if (rend::MaterialParam* slot = rend::MaterialInstance::FindParam(rend::PARAM_UserParam0_Float4 + k, instance))
            rend::MaterialParam::SetFloat4(values[k], slot);
    if (rend::MaterialParam* slot = rend::MaterialInstance::FindParam(rend::PARAM_DiffuseSampler, instance))
        rend::MaterialParam::SetTexture(texture, slot);
    // Comes after the values are set; the caller then reads techniqueCount to learn whether the
    // instance can be drawn.
    rend::MaterialInstance::RefreshTechniques(instance);
    return instance;
}

// Sets up the whole renderer, proves with one draw of each material that the pixels arrive, and
// only then times. Once the material manager has started, failures fall through to the common
// teardown at the end instead of returning.
void BM_MaterialPathDraws(benchmark::State& state) {
    const std::string& root = BenchRoot();
    if (root.empty()) {
        state.SkipWithError("no cache");
        return;
    }
    rend::SetDeviceKind(gfx::DeviceKind::OpenGL);
    if (!rend::Init() || !rend::CreateDevice(kTarget, kTarget, false)) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    rend::MaterialManager* manager = rend::GetMaterialManager();
    if (!manager || manager->Init() == 0) {
        state.SkipWithError("the material manager did not start");
        rend::Shutdown();
        return;
    }
    rend::InitAfterDevice(); // global.fx, the rectangles

    rend::Texture* textures[2] = {};
    rend::MaterialInstance* instances[2] = {};
    for (int m = 0; m < 2; ++m) {
        // AssignTexture fills the pointer here and clears it with null in the teardown, so the two
        // calls pair up.
        rend::AssignTexture(textures[m], rend::CreateEmptyTexture());
        rend::Texture::CreateDynamic(textures[m], m ? "bench_b" : "bench_a", 4, 4, rend::DYNTEX_A8R8G8B8, false);
        instances[m] = MakeInstance(m ? "bench\\b" : "bench\\a", textures[m]);
    }
    rend::Geometry* rect = rend::GetFullScreenRect();
    gfx::Device* device = rend::Globals().device;
    // The technique counts matter because the draw below takes techniques[0] without a check of
    // its own.
    if (!instances[0] || !instances[1] || !rect || instances[0]->techniqueCount == 0 ||
        instances[1]->techniqueCount == 0) {
        state.SkipWithError("the bench materials did not load");
    } else {
        // One draw as the stream would make it: refresh the techniques, set the shaders, flush the
        // globals, then the parameters. bindings[j] of the technique belongs to descriptions[j] of
        // the pattern, so both must be walked with the same j. Render states are left out and set
        // once below.
        const auto draw = [&](rend::MaterialInstance* instance) {
            rend::MaterialInstance::RefreshTechniques(instance);
            const rend::MaterialPattern* pattern = instance->pattern;
            const rend::Technique* technique = pattern->techniques[instance->techniques[0]];
            device->SetVertexShader(technique->vertexShader ? technique->vertexShader->shader : nullptr);
            device->SetPixelShader(technique->pixelShader ? technique->pixelShader->shader : nullptr);
            rend::UpdateGlobalConstants();
            for (uint32_t j = 0; j < pattern->descriptionCount; ++j)
                rend::MaterialParams::SetConstants(SlotFor(instance, j), technique->bindings[j], 0);
            return rect->Draw(rend::kPrimOwn, 0, 0);
        };
        // As the bare path: no depth test, no culling, a cleared target.
        rend::SetRenderStateSlotNow(uint32_t(rend::RenderStateSlot::ZbState), 0);
        rend::SetRenderStateSlotNow(uint32_t(rend::RenderStateSlot::Cull), 0);
        // Without blending, b simply replaces a's pixel, since both draw the same square; the
        // second read is then b's red alone.
        rend::SetRenderStateSlotNow(uint32_t(rend::RenderStateSlot::Blend), 0);
        gfx::Viewport viewport;
        viewport.width = kTarget;
        viewport.height = kTarget;
        rend::ApplyViewport(viewport);
        rend::ClearNow(0, 0);
        // The draws must reach the target before they are timed.
        const bool drewA = draw(instances[0]);
        // Read before b is drawn, as b covers the same pixels.
        const int redA = bench::DeviceDrawnRed();
        const bool drewB = draw(instances[1]);
        const int redB = bench::DeviceDrawnRed();
        if (!drewA || !drewB || !NearRed(redA, 64) || !NearRed(redB, 128)) {
            std::fprintf(stderr, "render_materials: material path drew red %d and %d (draws %d %d)\n", redA, redB,
                         int(drewA), int(drewB));
            state.SkipWithError("the material path did not draw the materials");
        } else {
            for (auto _ : state) {
                for (int i = 0; i < kDrawsPerIteration; ++i)
                    draw(instances[i & 1]);
                // Waits for the drawing itself; otherwise the timing could end with commands still
                // queued.
                glFinish();
            }
            state.SetItemsProcessed(state.iterations() * kDrawsPerIteration);
        }
    }
    // Also reached after a failed load, hence the null check. Instances and textures are let go
    // before Shutdown takes the renderer down.
    for (int m = 0; m < 2; ++m) {
        if (instances[m])
            rend::ReleaseInstance(instances[m]);
        rend::AssignTexture(textures[m], nullptr);
    }
    rend::Shutdown();
}
// Time is shown per iteration of 1,000 draws, so 1 ms means 1 microsecond a draw. The bare
// benchmark uses the same settings, which keeps the two comparable.
BENCHMARK(BM_MaterialPathDraws)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BareGlMaterialDraws(benchmark::State& state) {
    // Declared first, so it is destroyed last, after the GL objects are deleted at the end of the
    // function.
    kyv::bench::BareGlTarget gl;
    if (!gl.Open(kTarget)) {
        state.SkipWithError("no video");
        return;
    }
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);

    // Places the unit rectangle by scale and offset: x runs from 0 x 0.1 - 0.5 = -0.5 to 1 x 0.1 -
    // 0.5 = -0.4.
    const std::string vs = "#version 330 core\nlayout(location=0) in vec3 pos; layout(location=1) in vec2 uv;\n"
                           "uniform vec4 p0; uniform vec4 p1; out vec2 v_uv;\n"
                           "void main() { gl_Position = vec4(pos.xy * p1.zw + p0.xy, 0.5, 1.0); v_uv = uv; }\n";
    GLuint programs[2], textures[2];
    GLint locations[2][4];
    for (int m = 0; m < 2; ++m) {
        // With p2 zero and p3 red, the output is the factor alone. s0 is never set and so keeps
        // its default, texture unit 0, where the textures are bound.
        const std::string ps = "#version 330 core\nuniform vec4 p2; uniform vec4 p3; uniform sampler2D s0;\n"
                               "in vec2 v_uv; out vec4 color;\n"
                               "void main() { color = texture(s0, v_uv) * p2 + p3 * " +
                               std::string(m ? "0.5" : "0.25") + "; }\n";
        programs[m] = kyv::bench::MakeProgram(vs.c_str(), ps.c_str());
        for (int k = 0; k < 4; ++k)
            locations[m][k] = glGetUniformLocation(programs[m], ("p" + std::to_string(k)).c_str());
        glGenTextures(1, &textures[m]);
        glBindTexture(GL_TEXTURE_2D, textures[m]);
        const uint32_t texels[16] = {};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels);
        // Needed, not a matter of taste: the default minifying filter wants mipmaps, and with
        // level 0 alone the texture would be incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    GLuint vao, vbo, ibo;
    glGenVertexArrays(1, &vao);
    // Bound before the buffers, because the vertex array records the index buffer binding and the
    // attribute layout.
    glBindVertexArray(vao);
    const float vertices[4][5] = {{0, 0, 0, 0, 1}, {0, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, 0, 0, 1, 1}};
    const uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
    glGenBuffers(1, &ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
    // A vertex is five floats, 20 bytes: position at 0, texture coordinates at byte 12. The call
    // takes the buffer bound to GL_ARRAY_BUFFER at this moment.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glActiveTexture(GL_TEXTURE0);

    // Both rows are equal, yet all four are sent at each draw, to match the material path setting
    // each described parameter.
    const float values[2][4][4] = {
        {{-0.5f, -0.5f, 0, 0}, {0, 0, 0.1f, 0.1f}, {0, 0, 0, 0}, {1, 0, 0, 1}},
        {{-0.5f, -0.5f, 0, 0}, {0, 0, 0.1f, 0.1f}, {0, 0, 0, 0}, {1, 0, 0, 1}},
    };
    const auto draw = [&](int m) {
        // Must precede the uniforms, which go to the program in use.
        glUseProgram(programs[m]);
        for (int k = 0; k < 4; ++k)
            glUniform4fv(locations[m][k], 1, values[m][k]);
        glBindTexture(GL_TEXTURE_2D, textures[m]);
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
    };
    draw(0);
    const int redA = DrawnRed();
    draw(1);
    const int redB = DrawnRed();
    if (!NearRed(redA, 64) || !NearRed(redB, 128)) {
        std::fprintf(stderr, "render_materials: bare path drew red %d and %d\n", redA, redB);
        state.SkipWithError("the bare path did not draw the materials");
    } else {
        for (auto _ : state) {
            for (int i = 0; i < kDrawsPerIteration; ++i)
                draw(i & 1);
            glFinish();
        }
        state.SetItemsProcessed(state.iterations() * kDrawsPerIteration);
    }
    // Runs after a failed check as well as after the timing.
    glDeleteProgram(programs[0]);
    glDeleteProgram(programs[1]);
    glDeleteTextures(2, textures);
    glDeleteBuffers(1, &vbo);
    glDeleteBuffers(1, &ibo);
    glDeleteVertexArrays(1, &vao);
}
BENCHMARK(BM_BareGlMaterialDraws)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
