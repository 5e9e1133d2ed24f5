// Script server speed: native call round trips from scripts and table reads
// from the engine.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"

using namespace kyv;

namespace {

// Ignores its argument, so the time of bench.Empty is the crossing from Lua to C++ and back. The 0
// returned is not a count of results, as NativeEcho returns 0 too after pushing one.
int32_t NativeEmpty(ScriptCall*) {
    return 0;
}

// Each result is the next call's argument in bench.Echo, so x climbs from 0 to 100000 in one run
// and no call can be skipped.
int32_t NativeEcho(ScriptCall* call) {
    if (call->GetCount() != 1) return call->ErrorWrongCount(1);
    call->PushInt(call->GetInt(0) + 1);
    return 0;
}

class Started {
public:
    Started() {
        m_server.Init();
        // The bench functions look these names up when they run, so the natives must be registered
        // before the first BeginFieldCall.
        m_server.RegisterFunction("NativeEmpty", "void NativeEmpty()", "", &NativeEmpty);
        m_server.RegisterFunction("NativeEcho", "int NativeEcho( int )", "", &NativeEcho);
        // Each loop copies its function into a local first, which keeps the global lookup out of
        // the measured calls. The data table has 3 named fields and 8 list entries, 11 pairs in
        // all, and BM_DictElementRead and BM_DictWalk depend on those numbers.
        m_server.ExecuteString(
            "bench = {}\n"
            "function bench.Empty(n) local f = NativeEmpty for i = 1, n do f() end end\n"
            "function bench.Echo(n) local f, x = NativeEcho, 0 for i = 1, n do x = f(x) end return x end\n"
            "function bench.LuaOnly(n) local f = function() end for i = 1, n do f() end end\n"
            "data = { speed = 12.5, count = 7, name = 'car', 1, 2, 3, 4, 5, 6, 7, 8 }\n");
        m_server.GetGlobals().GetTable("bench", m_bench);
        m_server.GetGlobals().GetTable("data", m_data);
    }
    ~Started() {
        // Released by hand because member destructors would run only after this body, when the
        // server is already shut down.
        m_bench.Release();
        m_data.Release();
        m_server.Shutdown();
    }
    ScriptServer& m_server = GetScriptServer();
    ScriptDict m_bench;
    ScriptDict m_data;
};

constexpr int kCallsPerRun = 100000;

void RunLoop(benchmark::State& state, const char* function) {
    Started started;
    for (auto _ : state) {
        // The call is built in order: function, arguments, EndCall. This one engine-to-script call
        // is spread over 100000 inner calls, so it barely shows in the rate.
        started.m_bench.BeginFieldCall(function);
        started.m_bench.PushArgInt(kCallsPerRun);
        benchmark::DoNotOptimize(started.m_bench.EndCall());
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}

void BM_NativeCallEmpty(benchmark::State& state) {
    RunLoop(state, "Empty");
}
void BM_NativeCallIntInIntOut(benchmark::State& state) {
    RunLoop(state, "Echo");
}
// Same loop around an empty Lua function; the gap to BM_NativeCallEmpty is the extra price of a
// native.
void BM_ScriptFunctionCallBaseline(benchmark::State& state) {
    RunLoop(state, "LuaOnly");
}

void BM_DictFieldReadInt(benchmark::State& state) {
    Started started;
    int32_t value = 0;
    for (auto _ : state) {
        started.m_data.GetInt("count", value);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DictFieldReadFloat(benchmark::State& state) {
    Started started;
    float value = 0;
    for (auto _ : state) {
        started.m_data.GetFloat("speed", value);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DictFieldReadString(benchmark::State& state) {
    Started started;
    const char* value = nullptr;
    for (auto _ : state) {
        started.m_data.GetString("name", value);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DictElementRead(benchmark::State& state) {
    Started started;
    int32_t value = 0;
    int32_t index = 0;
    for (auto _ : state) {
        started.m_data.GetIntAt(index, value);
        // Wraps 7 back to 0, since (7 + 1) & 7 = 0. The mask works only while the list length is a
        // power of two.
        index = (index + 1) & 7;
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DictWalk(benchmark::State& state) {
    Started started;
    for (auto _ : state) {
        ScriptDictIterator it(started.m_data);
        int pairs = 0;
        // Begin already stands on the first pair, hence do/while: count first, then advance. End
        // is called only after a successful Begin.
        if (it.Begin()) {
            do ++pairs;
            while (it.Next());
            it.End();
        }
        benchmark::DoNotOptimize(pairs);
    }
    // 11 is written out rather than taken from pairs, so it must follow any change to the data
    // table.
    state.SetItemsProcessed(state.iterations() * 11);
}

} // namespace

BENCHMARK(BM_NativeCallEmpty);
BENCHMARK(BM_NativeCallIntInIntOut);
BENCHMARK(BM_ScriptFunctionCallBaseline);
BENCHMARK(BM_DictFieldReadInt);
BENCHMARK(BM_DictFieldReadFloat);
BENCHMARK(BM_DictFieldReadString);
BENCHMARK(BM_DictElementRead);
BENCHMARK(BM_DictWalk);
