// Mouse input over a 300-window tree (10 panels of 29 entries under the
// root): 10,000 mouse moves as kernel events through the UI manager (the
// position stored, the window under the mouse looked up again with its
// mouse-out and mouse-in, the mouse target found and the move bubbled to
// the root, whose script table is asked for its function), against the
// same hit test in a plain loop over the windows' screen rectangles, topmost
// first. Both sides run in turn every iteration. The aim is the dispatch
// within 2 times the plain loop.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchStats.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/ImpulseManager.h"
#include "core/ImpulseSystem.h"
#include "core/Kernel.h"
#include "core/Rand.h"
#include "script/ScriptServer.h"
#include "ui/UiManager.h"
#include "ui/wnd/Wnd.h"

namespace {

using namespace kyv;

constexpr int kPanels = 10;
constexpr int kEntries = 29;
constexpr int kMoves = 10000;

struct Setup {
    Setup() {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetKernel()) CreateKernel();
        ClassInfo::ResetRegistry();
        UiManager::RegisterUiClasses();
        ok = GetScriptServer().Init() && GetScriptServer().ExecuteString("UI = {}", "bench");
        UiManager::CreateUiManager();
        manager = UiManager::Get();
        ok = ok && manager && manager->GetRootWnd();
        // The kernel listener passes mouse moves on in the UI control mode.
        bindings = ImpulseManager::Get() ? ImpulseManager::Get() : ImpulseManager::Create();
        ok = ok && bindings;
        if (!ok) return;
        bindings->SetControlModeValue(2);
        Wnd* root = manager->GetRootWnd();
        for (int p = 0; p < kPanels; ++p) {
            Wnd* panel = Add(root, UiRect{float(10 + 100 * p), 20, 95, 730});
            for (int e = 0; e < kEntries; ++e) Add(panel, UiRect{5, float(5 + 25 * e), 85, 22});
        }
        ok = int(rects.size()) == kPanels * (kEntries + 1);
        SRand(1234);
        for (int i = 0; i < kMoves; ++i)
            moves.push_back({RandUnit() * kUiScreenWidth, RandUnit() * kUiScreenHeight});
    }
    ~Setup() {
        UiManager::DestroyUiManager();
        GetScriptServer().Shutdown();
    }
    Wnd* Add(Wnd* parent, const UiRect& rect) {
        Wnd* window = manager->GetWnd(manager->CreateUiObj("Wnd", kUiNoHandle, true));
        if (!window) return parent;
        window->SetRect(rect);
        parent->AddChild(window, false, true);
        const Vec2 origin = window->GetAbsolutePos();
        rects.push_back({origin.x, origin.y, rect.width, rect.height});
        return window;
    }

    UiManager* manager = nullptr;
    ImpulseManager* bindings = nullptr;
    // Screen rectangles in tree order: a later one lies on top.
    std::vector<UiRect> rects;
    std::vector<Vec2> moves;
    bool ok = false;
};

Setup& GetSetup() {
    static Setup setup;
    return setup;
}

int HitPlain(const std::vector<UiRect>& rects, float x, float y) {
    for (int i = int(rects.size()) - 1; i >= 0; --i) {
        const UiRect& r = rects[size_t(i)];
        if (x >= r.left && x < r.left + r.width && y >= r.top && y < r.top + r.height) return i;
    }
    return -1;
}

void BM_MouseMovesDispatchedAgainstPlainHitTests(benchmark::State& state) {
    Setup& setup = GetSetup();
    if (!setup.ok) {
        state.SkipWithError("cannot start the UI manager");
        return;
    }
    UiManager& ui = *setup.manager;
    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    int64_t hits = 0;
    for (auto _ : state) {
        const Clock::time_point a = Clock::now();
        for (const Vec2& move : setup.moves)
            ui.HandleKernelEvent({EV_MOUSE_MOVE, FloatToEventParam(move.x), FloatToEventParam(move.y)});
        const Clock::time_point b = Clock::now();
        for (const Vec2& move : setup.moves) hits += HitPlain(setup.rects, move.x, move.y);
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);
        benchmark::DoNotOptimize(hits);
        if (ui.GetHoverWnd() == kUiNoHandle) {
            state.SkipWithError("no window under the mouse");
            return;
        }
    }
    times.Report(state, "dispatch");
}

} // namespace

BENCHMARK(BM_MouseMovesDispatchedAgainstPlainHitTests)->Unit(benchmark::kMillisecond)->Repetitions(5);
