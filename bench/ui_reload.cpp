// UI resource reloads over the bundled demo UI (data/ui, its base script and
// lists, the English texts): UiManager::ReloadResources of every type with
// no groups (every window but the root removed and made again) against
// unloading the demo's groups and loading them from scratch (only the load
// timed), each run after a frame's event step (untimed). The reload should
// stay within 1.2 times the load from scratch.
//
// The demo needs the program's services over the source data folder: run
// this file's benchmarks on their own (--benchmark_filter=UiDemo); after
// another UI benchmark started the services over an empty folder they skip.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "core/UserFolders.h"
#include "render/RenderDevice.h"
#include "script/ScriptServer.h"
#include "text/Locale.h"
#include "text/ScreenQuadBatch.h"
#include "ui/UiManager.h"
#include "ui/UiResourceManager.h"
#include "ui/UiTypes.h"

namespace {

using namespace kyv;

// The demo's groups in the order the manager's Init loads them.
constexpr const char* kGroups[] = {"BASE", "ENGLISH", "APP_START"};
constexpr uint32_t kEveryType = 0x7ff;

// The services over the source data, the recording device, the script
// server with the locale and the UI manager over the demo; null when one of
// them cannot be had.
UiManager* StartDemoUi() {
    static bool tried = false;
    if (tried) return UiManager::Get();
    tried = true;
    if (IsCvarRegistrationClosed()) return nullptr;
    std::string root = "/tmp/kyv-bench-uireload-XXXXXX";
    if (!mkdtemp(root.data())) return nullptr;
    std::ofstream(root + "/DataSources.txt") << KYV_SOURCE_DATA << "\n";
    CloseCvarRegistration();
    if (!GetKernel()) CreateKernel();
    if (!GetLogDispatcher()) CreateLogDispatcher();
    SetGameName();
    InitUserFolders();
    ReadBuffers::Create();
    GetFileServer()->SetExecutableFolder(root.c_str());
    const bool files = GetFileServer()->Init((root + "/DataSources.txt").c_str());
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    if (!files) return nullptr;
    rend::SetDeviceKind(gfx::DeviceKind::Recording);
    if (!rend::Init() || !rend::CreateDevice(1024, 768, false) || !ScreenQuadBatch_Create()) return nullptr;
    if (!GetScriptServer().Init()) return nullptr;
    KyvLocale::LoadScripts();
    ClassInfo::ResetRegistry();
    UiManager::CreateUiManager();
    UiManager* manager = UiManager::Get();
    if (!manager || !manager->GetResources()) return nullptr;
    for (const char* group : kGroups)
        if (!manager->GetResources()->IsGroupLoaded(group)) return nullptr;
    return manager;
}

// A frame's event step between the runs, as the game has: it delivers what
// the removed windows sent and drops the subscriptions they left.
void Frame(UiManager& manager) {
    manager.DispatchQueuedEvents();
    manager.UpdateInternal(0.0f, 0.0f);
}

void BM_UiDemoReloadEveryType(benchmark::State& state) {
    UiManager* manager = StartDemoUi();
    if (!manager) {
        state.SkipWithError("the demo UI does not start (run this benchmark on its own)");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        Frame(*manager);
        state.ResumeTiming();
        benchmark::DoNotOptimize(manager->ReloadResources(kEveryType, "", ""));
    }
}
BENCHMARK(BM_UiDemoReloadEveryType)->Unit(benchmark::kMillisecond);

void BM_UiDemoLoadGroupsFromScratch(benchmark::State& state) {
    UiManager* manager = StartDemoUi();
    if (!manager) {
        state.SkipWithError("the demo UI does not start (run this benchmark on its own)");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        Frame(*manager);
        for (auto group = std::rbegin(kGroups); group != std::rend(kGroups); ++group)
            manager->UnloadResourcesByGroup(*group);
        state.ResumeTiming();
        bool ok = true;
        for (const char* group : kGroups) ok = manager->LoadResourcesByGroup(group) && ok;
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_UiDemoLoadGroupsFromScratch)->Unit(benchmark::kMillisecond);

} // namespace
