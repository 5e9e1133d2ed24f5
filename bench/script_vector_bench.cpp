// Vector arithmetic and engine-object method calls from scripts: each
// benchmark runs a Lua loop of `range` iterations and reports iterations per
// second of the loop body.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "core/ClassInfo.h"
#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"

using namespace kyv;

namespace benchobj {

class Mover : public kyvUnk {
    KYV_DECLARE_CLASS(Mover)
public:
    Mover() { SetClass(&s_classInfo); }
    float m_speed = 2.0f;
};

// Scripts call this as m:GetSpeed(), so argument 0 is the object itself. If the cast yields null,
// 0 is pushed instead of reading through the pointer.
int MoverGetSpeed(IScriptMethodCall& call) {
    Mover* self = KyvCast<Mover>(call.GetObject(0, Mover::s_classInfo));
    call.PushFloat(self ? self->m_speed : 0.0f);
    return 1;
}

// The null pair closes the table, so new methods go before it.
const ScriptExportEntry kMoverExports[] = {{"GetSpeed", &MoverGetSpeed}, {nullptr, nullptr}};
KYV_IMPLEMENT_CLASS(Mover, kyv::kyvUnk, kMoverExports)

} // namespace benchobj

namespace {

class Started {
public:
    Started() {
        // The library enters a benchmark function several times while it settles the iteration
        // count, so this constructor runs repeatedly in one process. The registry is emptied first
        // so that Mover is registered afresh each time.
        ClassInfo::ResetRegistry();
        ClassInfo::Register(benchobj::Mover::s_classInfo);
        m_server.Init();
        m_mover = benchobj::Mover::CreateInstance();
        ScriptServer::PushObject(m_server.GetState(), m_mover);
        // Pops the object that PushObject left on the Lua stack and names it; bench.Method reads
        // that global once per call, outside its loop.
        lua_setglobal(m_server.GetState(), "mover");
        // Operands are locals made before the loop, except in Construct, where building the vector
        // is the work. One item is one pass of the body, so Fields counts three reads as one and
        // MulAdd a multiply plus an add. The QuatMul factor has unit length (0.6 * 0.6 + 0.8 * 0.8
        // = 1), so q does not grow or shrink away over thousands of products.
        m_server.ExecuteString(
            "bench = {}\n"
            "function bench.Add(n) local a, b, c = Vec3(1, 2, 3), Vec3(4, 5, 6) for i = 1, n do c = a + b "
            "end return c end\n"
            "function bench.MulAdd(n) local p, v = Vec3(0, 0, 0), Vec3(1, 0.5, 0.25)\n"
            "  for i = 1, n do p = p + v * 0.016 end return p end\n"
            "function bench.Fields(n) local v, s = Vec3(1, 2, 3), 0 for i = 1, n do s = s + v.x + v.y + v.z "
            "end return s end\n"
            "function bench.SetField(n) local v = Vec3(1, 2, 3) for i = 1, n do v.x = i end return v end\n"
            "function bench.Length(n) local v, s = Vec3(3, 4, 0), 0 for i = 1, n do s = s + v:Length() end "
            "return s end\n"
            "function bench.Dot(n) local a, b, s = Vec3(1, 2, 3), Vec3(4, 5, 6), 0\n"
            "  for i = 1, n do s = s + DotProduct(a, b) end return s end\n"
            "function bench.Construct(n) local v for i = 1, n do v = Vec3(i, 2, 3) end return v end\n"
            "function bench.QuatMul(n) local q, r = Quat(0, 0, 0, 1), Quat(0, 0, 0.6, 0.8)\n"
            "  for i = 1, n do q = q * r end return q end\n"
            "function bench.Method(n) local m, s = mover, 0 for i = 1, n do s = s + m:GetSpeed() end return "
            "s end\n",
            "bench");
        m_server.GetGlobals().GetTable("bench", m_bench);
    }
    ~Started() {
        // The handle refers to a table in the script state, so it has to go before Shutdown.
        m_bench.Release();
        kyvUnk::Destroy(m_mover);
        m_server.Shutdown();
    }
    ScriptDict& Bench() { return m_bench; }

private:
    ScriptServer& m_server = GetScriptServer();
    kyvUnk* m_mover = nullptr;
    ScriptDict m_bench;
};

// Server start and script loading stay outside the timed loop. The name must match a field of the
// bench table.
void RunLoop(benchmark::State& state, const char* name) {
    Started started;
    ScriptDict& bench = started.Bench();
    const int n = int(state.range(0));
    for (auto _ : state) {
        bench.BeginFieldCall(name);
        bench.PushArgInt(n);
        benchmark::DoNotOptimize(bench.EndCall());
    }
    // With n = 10000, 50 iterations count as 500000 items, so the rate is per pass of the Lua
    // loop.
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_Vec3Add(benchmark::State& state) {
    RunLoop(state, "Add");
}
void BM_Vec3MulAdd(benchmark::State& state) {
    RunLoop(state, "MulAdd");
}
void BM_Vec3ReadFields(benchmark::State& state) {
    RunLoop(state, "Fields");
}
void BM_Vec3WriteField(benchmark::State& state) {
    RunLoop(state, "SetField");
}
void BM_Vec3Length(benchmark::State& state) {
    RunLoop(state, "Length");
}
void BM_Vec3DotProduct(benchmark::State& state) {
    RunLoop(state, "Dot");
}
void BM_Vec3Construct(benchmark::State& state) {
    RunLoop(state, "Construct");
}
void BM_QuatMultiply(benchmark::State& state) {
    RunLoop(state, "QuatMul");
}
void BM_ObjectMethodCall(benchmark::State& state) {
    RunLoop(state, "Method");
}

} // namespace

// Arg supplies the value RunLoop reads with state.range(0), so every benchmark registered on it
// needs one.
BENCHMARK(BM_Vec3Add)->Arg(10000);
BENCHMARK(BM_Vec3MulAdd)->Arg(10000);
BENCHMARK(BM_Vec3ReadFields)->Arg(10000);
BENCHMARK(BM_Vec3WriteField)->Arg(10000);
BENCHMARK(BM_Vec3Length)->Arg(10000);
BENCHMARK(BM_Vec3DotProduct)->Arg(10000);
BENCHMARK(BM_Vec3Construct)->Arg(10000);
BENCHMARK(BM_QuatMultiply)->Arg(10000);
BENCHMARK(BM_ObjectMethodCall)->Arg(10000);
