// Window trees from descriptions: a 200-window tree (a screen, 9 panels and
// 190 entries, each with a name, a rectangle in reference-screen pixels and
// a style) built by the UI manager from one description table and its
// children's tables, against the same 200 windows created through the
// object table, their properties set with SetProperty and linked with
// AddChild. Both sides run in turn every iteration; the trees are removed
// and the descriptions put back outside the timed parts. The aim is loading
// within 1.5 times the direct build; only the loading side binds each
// window's script table (the window in its field "w", the inheritance hook).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchStats.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "script/ScriptServer.h"
#include "ui/UiManager.h"
#include "ui/wnd/Wnd.h"

namespace {

using namespace kyv;

constexpr int kPanels = 9;
constexpr int kEntries = 190;
constexpr int kWindows = 1 + kPanels + kEntries;

struct WindowDesc {
    std::string table; // "Bench.W<i>"
    std::string name;
    float rect[4];
    int32_t style;
    int parent; // index, -1 for the screen
};

std::vector<WindowDesc> MakeWindows() {
    std::vector<WindowDesc> windows;
    windows.push_back({"Bench.W0", "Screen", {0, 0, 1280, 960}, 0x24, -1});
    for (int p = 0; p < kPanels; ++p)
        windows.push_back({"", "Panel" + std::to_string(p), {float(20 + 140 * p), 40, 130, 880}, 0x1824, 0});
    for (int e = 0; e < kEntries; ++e)
        windows.push_back({"",
                           "Entry" + std::to_string(e),
                           {5, float(10 + 40 * (e / kPanels)), 120, 36},
                           0,
                           1 + e % kPanels});
    for (size_t i = 0; i < windows.size(); ++i) windows[i].table = "Bench.W" + std::to_string(i);
    return windows;
}

// The descriptions as a script: Bench.W<i> = { def = ... }, and Reset, which
// puts every def back after a load consumed it.
std::string MakeScript(const std::vector<WindowDesc>& windows) {
    std::string text = "Bench = {} BenchDefs = {}\n";
    for (size_t i = 0; i < windows.size(); ++i) {
        const WindowDesc& w = windows[i];
        std::string children;
        for (size_t c = 0; c < windows.size(); ++c)
            if (windows[c].parent == int(i)) children += "'" + windows[c].table + "',";
        text += "BenchDefs[" + std::to_string(i) + "] = { className = 'Wnd', props = { name = '" + w.name +
                "', rect = '" + std::to_string(int(w.rect[0])) + " " + std::to_string(int(w.rect[1])) + " " +
                std::to_string(int(w.rect[2])) + " " + std::to_string(int(w.rect[3])) +
                "', style = " + std::to_string(w.style) + " }, children = { " + children + " } }\n";
    }
    text += "function Reset() for i, def in pairs(BenchDefs) do Bench['W' .. i] = Bench['W' .. i] or {}; "
            "Bench['W' .. i].def = def end end\nReset()\n";
    return text;
}

struct Setup {
    Setup() {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetKernel()) CreateKernel();
        ClassInfo::ResetRegistry();
        UiManager::RegisterUiClasses();
        ok = GetScriptServer().Init();
        windows = MakeWindows();
        ok = ok && GetScriptServer().ExecuteString(MakeScript(windows).c_str(), "bench");
        // No file server and no lists: the table UI of a base script exists.
        ok = ok && GetScriptServer().ExecuteString("UI = {}", "bench");
        // Windows reach the manager through its singleton.
        UiManager::CreateUiManager();
        manager = UiManager::Get();
        ok = ok && manager && manager->GetRootWnd() != nullptr;
    }
    ~Setup() {
        UiManager::DestroyUiManager();
        GetScriptServer().Shutdown();
    }
    UiManager* manager = nullptr;
    std::vector<WindowDesc> windows;
    bool ok = false;
};

Setup& GetSetup() {
    static Setup setup;
    return setup;
}

int32_t BuildDirect(UiManager& ui, const std::vector<WindowDesc>& windows, std::vector<int32_t>& handles) {
    handles.clear();
    UiValue name;
    UiValue rect;
    UiValue style;
    for (const WindowDesc& w : windows) {
        const int32_t handle = ui.CreateUiObj("Wnd", kUiNoHandle, true);
        Wnd* window = ui.GetWnd(handle);
        if (!window) return kUiNoHandle;
        name.SetString(w.name.c_str());
        rect.SetBounds(w.rect[0], w.rect[1], w.rect[2], w.rect[3]);
        style.SetInt(w.style);
        window->SetProperty(Wnd::kPropName, name, 1280.0f, 960.0f);
        window->SetProperty(Wnd::kPropRect, rect, 1280.0f, 960.0f);
        window->SetProperty(Wnd::kPropStyle, style, 1280.0f, 960.0f);
        if (w.parent >= 0) ui.GetWnd(handles[size_t(w.parent)])->AddChild(window, false, true);
        handles.push_back(handle);
    }
    return handles.front();
}

int CountTree(const Wnd* window) {
    int count = 1;
    for (const Wnd* child = window->GetFirstChild(); child; child = child->GetNextSibling())
        count += CountTree(child);
    return count;
}

void BM_WindowTreeFromDescriptionAgainstDirect(benchmark::State& state) {
    Setup& setup = GetSetup();
    if (!setup.ok) {
        state.SkipWithError("cannot start the UI manager");
        return;
    }
    UiManager& ui = *setup.manager;
    ScriptDict reset;
    GetScriptServer().GetGlobals().GetFunction("Reset", reset);
    std::vector<int32_t> handles;
    handles.reserve(kWindows);

    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    for (auto _ : state) {
        const Clock::time_point a = Clock::now();
        const int32_t loaded = ui.CreateUiObjFromDef("Bench.W0");
        const Clock::time_point b = Clock::now();
        const int32_t built = BuildDirect(ui, setup.windows, handles);
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);

        const Wnd* loadedWnd = ui.GetWnd(loaded);
        const Wnd* builtWnd = ui.GetWnd(built);
        if (!loadedWnd || !builtWnd || CountTree(loadedWnd) != kWindows || CountTree(builtWnd) != kWindows) {
            state.SkipWithError("the two trees differ");
            return;
        }
        ui.RemoveUiObj(loaded);
        ui.RemoveUiObj(built);
        ui.Purge();
        // A frame would compact the event lists the removed windows left.
        ui.GetEventSystem()->CompactIfIdle();
        reset.BeginCall();
        reset.EndCall();
    }
    times.Report(state, "load");
}

} // namespace

BENCHMARK(BM_WindowTreeFromDescriptionAgainstDirect)->Unit(benchmark::kMicrosecond)->Repetitions(5);
