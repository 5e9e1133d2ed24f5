#pragma once
// Start-up shared by the UI drawing benchmarks of kyv_ui_bench: the
// program's services, the renderer over the recording device, the screen
// quad batch and a UI manager with its drawer, each made once however many
// benchmarks of the program ask; texture resources over small dynamic
// textures; the vertices a frame wrote.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "core/UserFolders.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "text/ScreenQuadBatch.h"
#include "ui/UiManager.h"
#include "ui/UiResourceManager.h"
#include "ui/UiTypes.h"
#include "ui/draw/UiDrawer.h"
#include "ui/res/UiResourceKinds.h"

namespace kyv::bench {

// The program's services with the file server over an empty data folder
// (removed again at once: nothing is read from it after the start), unless
// another benchmark started them already.
inline bool StartUiBenchServices() {
    if (IsCvarRegistrationClosed()) return true;
    std::string root = "/tmp/kyv-bench-ui-XXXXXX";
    if (!mkdtemp(root.data())) return false;
    std::filesystem::create_directories(root + "/exe");
    std::filesystem::create_directories(root + "/data");
    std::ofstream(root + "/exe/DataSources.txt") << root << "/data\n";
    CloseCvarRegistration();
    if (!GetKernel()) CreateKernel();
    if (!GetLogDispatcher()) CreateLogDispatcher();
    SetGameName();
    InitUserFolders();
    ReadBuffers::Create();
    GetFileServer()->SetExecutableFolder((root + "/exe").c_str());
    const bool ok = GetFileServer()->Init((root + "/exe/DataSources.txt").c_str());
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return ok;
}

// The services, the renderer over the recording device at 1024 x 768, the
// screen quad batch and a UI manager without resource lists with its
// drawer; false when one of them cannot be had.
inline bool StartUiDrawBench() {
    if (!StartUiBenchServices()) return false;
    if (!ScreenQuadBatch_Exists()) {
        rend::SetDeviceKind(gfx::DeviceKind::Recording);
        if (!rend::Init() || !rend::CreateDevice(1024, 768, false) || !ScreenQuadBatch_Create()) return false;
    }
    if (!UiManager::Get() || !UiDrawer::Get()) {
        ClassInfo::ResetRegistry();
        UiManager::CreateUiManager();
    }
    return UiManager::Get() && UiDrawer::Get();
}

// A TEXTURE resource of that name over a new 64 x 64 dynamic texture,
// covering the region (u0, v0)-(u1, v1) of it; its handle, -1 when it cannot
// be made.
inline int32_t AddUiBenchTexture(const char* name, float u0 = 0.0f, float v0 = 0.0f, float u1 = 1.0f,
                                 float v1 = 1.0f) {
    UiManager* manager = UiManager::Get();
    if (!manager) return kUiNoResource;
    rend::Texture* texture =
        rend::CreateDynamicTexture((std::string("$") + name).c_str(), 64, 64, rend::DYNTEX_ManagedA8R8G8B8, false);
    if (!texture) return kUiNoResource;
    auto* resource = new UiResourceTexture();
    resource->SetName(name);
    resource->SetResourceType(int32_t(kUiResTexture));
    resource->SetTexture(texture);
    resource->m_u0 = u0;
    resource->m_v0 = v0;
    resource->m_u1 = u1;
    resource->m_v1 = v1;
    int32_t handle = kUiNoResource;
    if (!manager->GetResources()->RegisterResource(resource, -1, &handle)) {
        delete resource;
        return kUiNoResource;
    }
    return handle;
}

// The vertices written this frame; the batch then starts the next frame.
inline std::vector<ScreenVertex> TakeFrameVertices() {
    const ScreenVertex* first = ScreenQuadBatch_GetVertices();
    std::vector<ScreenVertex> out(first, first + ScreenQuadBatch_GetWriteIndex());
    ScreenQuadBatch_Upload();
    return out;
}

// A new frame of the batch between two timed iterations, outside the timing.
inline void NextFrame(benchmark::State& state) {
    state.PauseTiming();
    ScreenQuadBatch_Upload();
    state.ResumeTiming();
}

// Times draw() once a frame (the batch emptied between frames, outside the
// timing), `items` items a frame; skipped with `error` unless the set-up is
// ok.
template <class Draw>
void RunDrawFrames(benchmark::State& state, bool ok, const char* error, int64_t items, Draw&& draw) {
    if (!ok) {
        state.SkipWithError(error);
        return;
    }
    for (auto _ : state) {
        draw();
        benchmark::DoNotOptimize(ScreenQuadBatch_GetWriteIndex());
        NextFrame(state);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * items);
}

} // namespace kyv::bench
