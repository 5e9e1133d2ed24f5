// Window script methods: 100,000 rectangle reads from Lua through the Wnd
// script class, against a plain registered native answering the same window's
// four rectangle numbers. "GetRectQuat" (one Quat) and "GetLeft" (one number;
// no window method answers four numbers) each run in turn with the native
// every iteration. The aim is the method within 1.5 times the native.
// "GetRectQuat" is also held against a native that answers the rectangle as a
// new Quat, which separates the method's own cost from that of making the
// Quat value.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchStats.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "ui/UiManager.h"
#include "ui/wnd/Wnd.h"

namespace uiwndscript_bench {

using namespace kyv;

constexpr int kCalls = 100000;

Wnd* g_window = nullptr;

// The plain side: the window's rectangle as four numbers.
int32_t BenchWndRect(ScriptCall* call) {
    const UiRect rect = g_window ? g_window->GetRect() : UiRect{};
    call->PushFloat(rect.left);
    call->PushFloat(rect.top);
    call->PushFloat(rect.width);
    call->PushFloat(rect.height);
    return 0;
}

// The same rectangle as a new Quat.
int32_t BenchWndRectQuat(ScriptCall* call) {
    const UiRect rect = g_window ? g_window->GetRect() : UiRect{};
    call->PushQuat(Quat(rect.left, rect.top, rect.width, rect.height));
    return 0;
}

constexpr const char* kScript = R"(
bench = {}
function bench.Quat(n) local w = benchWnd for i = 1, n do local q = w:GetRectQuat() end end
function bench.Left(n) local w = benchWnd for i = 1, n do local x = w:GetLeft() end end
function bench.Native(n) local f = BenchWndRect for i = 1, n do local a, b, c, d = f() end end
function bench.NativeQuat(n) local f = BenchWndRectQuat for i = 1, n do local q = f() end end
)";

struct Setup {
    Setup() {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetKernel()) CreateKernel();
        ClassInfo::ResetRegistry();
        UiManager::RegisterUiClasses();
        ScriptServer& server = GetScriptServer();
        ok = server.Init() && server.ExecuteString("UI = {}", "bench");
        UiManager::CreateUiManager();
        manager = UiManager::Get();
        ok = ok && manager && manager->GetRootWnd();
        if (!ok) return;
        const int32_t handle = manager->CreateUiObj("Wnd", kUiNoHandle, true);
        g_window = manager->GetWnd(handle);
        ok = g_window != nullptr;
        if (!ok) return;
        g_window->SetRect(UiRect{10, 20, 300, 200});
        server.RegisterFunction("BenchWndRect", "BenchWndRect()", "", &BenchWndRect);
        server.RegisterFunction("BenchWndRectQuat", "BenchWndRectQuat()", "", &BenchWndRectQuat);
        const std::string bind =
            "benchWnd = SystemGetGlobalObject('UiManager'):GetUiObjByHandle(" + std::to_string(handle) + ")";
        ok = server.ExecuteString(kScript, "bench") && server.ExecuteString(bind.c_str(), "bench") &&
             server.GetGlobals().GetTable("bench", functions);
    }
    ~Setup() {
        functions.Release();
        g_window = nullptr;
        UiManager::DestroyUiManager();
        GetScriptServer().Shutdown();
    }
    void Run(const char* function) {
        functions.BeginFieldCall(function);
        functions.PushArgInt(kCalls);
        functions.EndCall();
    }

    UiManager* manager = nullptr;
    ScriptDict functions;
    bool ok = false;
};

Setup& GetSetup() {
    static Setup setup;
    return setup;
}

void RunAgainstNative(benchmark::State& state, const char* method, const char* native, const char* name) {
    Setup& setup = GetSetup();
    if (!setup.ok) {
        state.SkipWithError("cannot start the UI manager and its window");
        return;
    }
    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    for (auto _ : state) {
        const Clock::time_point a = Clock::now();
        setup.Run(method);
        const Clock::time_point b = Clock::now();
        setup.Run(native);
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);
    }
    times.Report(state, name);
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_WndGetRectQuatAgainstNative(benchmark::State& state) {
    RunAgainstNative(state, "Quat", "Native", "quat");
}

void BM_WndGetRectQuatAgainstNativeQuat(benchmark::State& state) {
    RunAgainstNative(state, "Quat", "NativeQuat", "quat");
}

void BM_WndGetLeftAgainstNative(benchmark::State& state) {
    RunAgainstNative(state, "Left", "Native", "left");
}

} // namespace uiwndscript_bench

BENCHMARK(uiwndscript_bench::BM_WndGetRectQuatAgainstNative)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(uiwndscript_bench::BM_WndGetRectQuatAgainstNativeQuat)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);
BENCHMARK(uiwndscript_bench::BM_WndGetLeftAgainstNative)->Unit(benchmark::kMillisecond)->Repetitions(5);
