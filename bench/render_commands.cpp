// 1,000 draws a frame with a material value and a material change per draw
// and a blend push and pop around every fourth, recorded into the command
// stream, swapped and executed on the OpenGL layer, against the same device
// work done directly (slot writes, render-state pushes, the technique's
// shaders, the dirty globals, the parameter setter, the draw), in one run.
// Target: the stream within 1.1x of the direct path.
//
// The two patterns, their shaders and the cache are made once in a temporary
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

#include "RenderBenchSupport.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "core/UserFolders.h"
#include "render/CommandStream.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialParams.h"
#include "render/RenderDevice.h"
#include "render/RenderStates.h"
#include "render/ShaderParams.h"
#include "render/Texture.h"

using namespace kyv;

namespace fs = std::filesystem;

namespace {

constexpr int kDrawsPerFrame = 1000;
constexpr int kTarget = 256;
constexpr uint32_t kBlendSlot = uint32_t(rend::RenderStateSlot::Blend);

// The two materials' shaders and patterns, and the rectangle pattern.
void WriteBenchFiles(const std::string& data) {
    fs::create_directories(data + "/materials/misc");
    fs::copy_file(fs::path(KYV_SOURCE_DATA) / "materials/misc/rect2d.mmp", data + "/materials/misc/rect2d.mmp");
    std::ofstream(data + "/shaders/stream_a.fx") << bench::TintedShaderSource(0.25f);
    std::ofstream(data + "/shaders/stream_b.fx") << bench::TintedShaderSource(0.5f);
    const char* cullNone = "    state Cull None\n";
    std::ofstream(data + "/materials/bench/stream_a.mmp") << bench::TintedPatternSource("stream_a", cullNone);
    std::ofstream(data + "/materials/bench/stream_b.mmp") << bench::TintedPatternSource("stream_b", cullNone);
}

// <root>/data with the bundled shaders, the two patterns and the tool's
// cache, made once; empty when the tool failed.
const std::string& BenchRoot() {
    static const std::string root = [] {
        // Headless unless the caller chose a video driver.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        return bench::MakeShaderCacheFolder("render_commands", "kyv-commandbench", &WriteBenchFiles);
    }();
    return root;
}

bool NearRed(int red, int expected) { return red >= expected - 2 && red <= expected + 2; }

// The renderer over OpenGL with the two bench materials; torn down with it.
struct Scene {
    rend::Texture* textures[2] = {};
    rend::MaterialInstance* instances[2] = {};
    rend::Geometry* rect = nullptr;
    const char* error = nullptr;

    Scene() {
        const std::string& root = BenchRoot();
        if (root.empty()) {
            error = "no cache";
            return;
        }
        // The file server serves this folder (another benchmark may have moved it).
        GetFileServer()->Shutdown();
        GetFileServer()->SetExecutableFolder((root + "/exe").c_str());
        GetFileServer()->Init((root + "/exe/DataSources.txt").c_str());
        rend::SetDeviceKind(gfx::DeviceKind::OpenGL);
        if (!rend::Init() || !rend::CreateDevice(kTarget, kTarget, false)) {
            error = "no OpenGL device";
            return;
        }
        rend::MaterialManager* manager = rend::GetMaterialManager();
        if (!manager || manager->Init() == 0) {
            error = "the material manager did not start";
            return;
        }
        rend::InitAfterDevice();
        rend::BindDeviceToCurrentThread();
        for (int m = 0; m < 2; ++m) {
            rend::AssignTexture(textures[m], rend::CreateEmptyTexture());
            rend::Texture::CreateDynamic(textures[m], m ? "stream_b" : "stream_a", 4, 4, rend::DYNTEX_A8R8G8B8, false);
            instances[m] = MakeInstance(m ? "bench\\stream_b" : "bench\\stream_a", textures[m]);
        }
        rect = rend::GetFullScreenRect();
        if (!instances[0] || !instances[1] || !rect || !instances[0]->techniqueCount ||
            !instances[1]->techniqueCount) {
            error = "the bench materials did not load";
            return;
        }
        // As the direct path: no depth test, no culling, no blending, a cleared target.
        rend::SetRenderStateSlotNow(uint32_t(rend::RenderStateSlot::ZbState), 0);
        rend::SetRenderStateSlotNow(uint32_t(rend::RenderStateSlot::Cull), 0);
        rend::SetRenderStateSlotNow(kBlendSlot, 0);
        gfx::Viewport viewport;
        viewport.width = kTarget;
        viewport.height = kTarget;
        rend::ApplyViewport(viewport);
        rend::ClearNow(0, 0);
    }
    ~Scene() {
        for (int m = 0; m < 2; ++m) {
            if (instances[m])
                rend::ReleaseInstance(instances[m]);
            rend::AssignTexture(textures[m], nullptr);
        }
        rend::Shutdown();
    }

    static rend::MaterialInstance* MakeInstance(const char* name, rend::Texture* texture) {
        rend::MaterialPattern* pattern = rend::GetMaterialManager()->FindPattern(name);
        if (!pattern || pattern->name != name)
            return nullptr;
        rend::Material* material = rend::MaterialPattern::CreateMaterial(pattern);
        rend::MaterialInstance* instance = material ? rend::CreateMaterialInstance(material) : nullptr;
        if (!instance)
            return nullptr;
        rend::AddRefInstance(instance);
        const rend::Vector4 values[4] = {{-0.5f, -0.5f, 0, 0}, {0, 0, 0.1f, 0.1f}, {0, 0, 0, 0}, {1, 0, 0, 1}};
        for (uint32_t k = 0; k < 4; ++k)
            if (rend::MaterialParam* slot =
                    rend::MaterialInstance::FindParam(rend::PARAM_UserParam0_Float4 + k, instance))
                rend::MaterialParam::SetFloat4(values[k], slot);
        if (rend::MaterialParam* slot = rend::MaterialInstance::FindParam(rend::PARAM_DiffuseSampler, instance))
            rend::MaterialParam::SetTexture(texture, slot);
        rend::MaterialInstance::RefreshTechniques(instance);
        return instance;
    }
};

// The tint of draw i: full red, the alpha stepping so that the value changes.
rend::Vector4 Tint(int i) { return {1.0f, 0.0f, 0.0f, float(i & 7) / 8.0f + 0.125f}; }

void RecordFrame(Scene& scene, int draws) {
    for (int i = 0; i < draws; ++i) {
        rend::MaterialInstance* instance = scene.instances[i & 1];
        rend::SetMaterialFloat4(instance, rend::PARAM_UserParam0_Float4 + 3, Tint(i));
        const bool blended = (i & 3) == 0;
        if (blended)
            rend::PushBlendMode(1);
        rend::DrawGeometry(scene.rect, instance, 0, 0);
        if (blended)
            rend::PopBlendMode();
    }
}

void BM_StreamDraws(benchmark::State& state) {
    Scene scene;
    if (scene.error) {
        state.SkipWithError(scene.error);
        return;
    }
    // Two unblended draws, a then b: the last one leaves red 128.
    rend::SetMaterialFloat4(scene.instances[1], rend::PARAM_UserParam0_Float4 + 3, {1, 0, 0, 1});
    rend::DrawGeometry(scene.rect, scene.instances[0], 0, 0);
    rend::DrawGeometry(scene.rect, scene.instances[1], 0, 0);
    rend::SwapCommandBuffers();
    rend::ExecuteCommands();
    const int red = bench::DeviceDrawnRed();
    if (!NearRed(red, 128)) {
        std::fprintf(stderr, "render_commands: the stream drew red %d\n", red);
        state.SkipWithError("the stream did not draw the materials");
        return;
    }
    for (auto _ : state) {
        RecordFrame(scene, kDrawsPerFrame);
        rend::SwapCommandBuffers();
        rend::ExecuteCommands();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kDrawsPerFrame);
}
BENCHMARK(BM_StreamDraws)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);

// The same work without the stream.
void DrawDirect(Scene& scene, int i) {
    rend::MaterialInstance* instance = scene.instances[i & 1];
    if (rend::MaterialParam* slot = rend::MaterialInstance::FindParam(rend::PARAM_UserParam0_Float4 + 3, instance))
        rend::MaterialParam::SetFloat4(Tint(i), slot);
    const bool blended = (i & 3) == 0;
    if (blended)
        rend::PushRenderStateSlot(kBlendSlot, 1);
    rend::MaterialInstance::RefreshTechniques(instance);
    const rend::MaterialPattern* pattern = instance->pattern;
    const rend::Technique* technique = pattern->techniques[instance->techniques[0]];
    gfx::Device* device = rend::Globals().device;
    device->SetVertexShader(technique->vertexShader ? technique->vertexShader->shader : nullptr);
    device->SetPixelShader(technique->pixelShader ? technique->pixelShader->shader : nullptr);
    for (uint32_t slot = 0; slot < rend::kRenderStateSlotCount; ++slot)
        if (technique->stateMask & (1u << slot))
            rend::SetRenderStateSlotNow(slot, technique->states[slot].value);
    rend::UpdateGlobalConstants();
    for (uint32_t j = 0; j < pattern->descriptionCount; ++j) {
        const rend::MaterialParam* description = pattern->descriptions[j];
        const uint8_t index = pattern->InstanceSlotOf(description->id);
        const rend::MaterialParam* slot = index < instance->values.size() ? instance->values[index] : description;
        rend::MaterialParams::SetConstants(slot, technique->bindings[j], 0);
    }
    scene.rect->Draw(rend::kPrimOwn, 0, 0);
    if (blended)
        rend::PopRenderStateSlot(kBlendSlot);
}

void BM_DirectDraws(benchmark::State& state) {
    Scene scene;
    if (scene.error) {
        state.SkipWithError(scene.error);
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kDrawsPerFrame; ++i)
            DrawDirect(scene, i);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kDrawsPerFrame);
}
BENCHMARK(BM_DirectDraws)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
