// A vehicle's script method against a plain Lua C function.
//
// BM_VehicleGetSpeedAgainstPlainFunction: a Vehicle entity with its physics
// body (the drive test car's collision model and handling through a
// settings record) moving at 12.5 units per second along its forward axis,
// bound to the script global `vehicle`. A script loop makes 10^5
// `vehicle:GetSpeed()` calls (the object's index lookup, the method value's
// call, the class check of the receiver, the speed read from the body and
// the push); against it, the same loop calls `PlainSpeed()`, a C function
// registered with lua_pushcfunction that pushes the same number. Both loops
// add up their answers, which are compared once before timing. Target:
// within 1.5x (counter median_ratio).
//
// Both sides run in every iteration and are timed apart; see BenchStats.h.
// Each iteration then runs two floors against the same iteration's plain
// loop, outside the benchmark's own time: `floorObject:GetSpeed()` on a plain
// userdata whose __index table holds a C closure that only pushes the number
// (counter median_bare_ratio), and `floorObject:GetSpeedChecked()`, whose closure
// also makes the language calls of the engine's dispatcher (the upvalue, the
// receiver's block and size; median_checked_ratio).
//
// Where the time goes (Release, one core, 16 to 20 ns a plain call on a
// shared machine; the ratios are lower when the plain call is slower): the
// language's own colon call of a C closure (index through the metatable's
// __index table, the receiver passed, the closure's frame) is 1.4x to 1.5x
// of the plain call; the dispatcher's three language calls bring it to 1.7x
// to 1.85x; the engine's part after them (the call record, the method's
// class check of the receiver, the body's velocity along its forward axis
// and the push) adds about 0.35x to 0.45x, for 2.05x to 2.3x in all.
// Before, the body's velocity was read through a whole transform matrix and
// the dispatcher read the stack top on every call (2.6x to 2.7x then); perf
// now finds no engine function above 2% of the samples, and the rest is the
// language's own work. The target needs all of the engine's checks and
// reads within the 1.5x that the bare language call already takes. The
// dispatcher's calls are what the sandbox needs: the method's function is a
// closure upvalue because scripts cannot change one, and the receiver's
// header and size are read because a script with the debug library can put
// an engine metatable on any userdata (a smaller block would be read past
// its end). Reading the interpreter's stack and closure records directly
// would skip those calls, but ties the engine to the library's private
// layout.
//
// Run: taskset -c 7 ./kyv_world_bench --benchmark_filter=GetSpeed --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchStats.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "script/ScriptServer.h"
#include "tests/physics/VehicleTestSupport.h"
#include "tests/world/AnimatedTestModels.h"
#include "tests/world/vehicles/DriveCarRig.h"
#include "world/entity/GameClasses.h"
#include "world/vehicles/Vehicle.h"
#include "world/vehicles/VehicleSettings.h"

namespace {

using namespace kyv;
using namespace kyv::ai;

constexpr int kSpeedCalls = 100000;
constexpr float kSpeedWorldHalf = 64.0f;

// What the plain side pushes: the vehicle's answer, read once.
double g_plainSpeed = 0.0;

int PlainSpeed(lua_State* state) {
    lua_pushnumber(state, g_plainSpeed);
    return 1;
}

// The floors of a method call, on a plain userdata of the engine value's size
// whose metatable's __index table holds C closures with one upvalue, as the
// engine's method tables do. BareMethodSpeed only pushes the number: what the
// language itself spends on `obj:Name()`. CheckedMethodSpeed also makes the
// language calls the engine's dispatcher makes on every call: the upvalue,
// and the receiver's block and size.
constexpr size_t kFloorValueSize = 2 * sizeof(void*);

int BareMethodSpeed(lua_State* state) {
    lua_pushnumber(state, g_plainSpeed);
    return 1;
}

int CheckedMethodSpeed(lua_State* state) {
    if (lua_touserdata(state, lua_upvalueindex(1)) == nullptr) return 0;
    if (lua_touserdata(state, 1) == nullptr || lua_objlen(state, 1) != kFloorValueSize) return 0;
    lua_pushnumber(state, g_plainSpeed);
    return 1;
}

void PushFloorObject(lua_State* state) {
    std::memset(lua_newuserdata(state, kFloorValueSize), 0, kFloorValueSize);
    lua_newtable(state);
    lua_newtable(state);
    lua_pushlightuserdata(state, &g_plainSpeed);
    lua_pushcclosure(state, &BareMethodSpeed, 1);
    lua_setfield(state, -2, "GetSpeed");
    lua_pushlightuserdata(state, &g_plainSpeed);
    lua_pushcclosure(state, &CheckedMethodSpeed, 1);
    lua_setfield(state, -2, "GetSpeedChecked");
    lua_setfield(state, -2, "__index");
    lua_setmetatable(state, -2);
}

constexpr const char* kSpeedBenchScript =
    "function SpeedByMethod(n) local s = 0 for i = 1, n do s = s + vehicle:GetSpeed() end return s end\n"
    "function SpeedByPlain(n) local s = 0 for i = 1, n do s = s + PlainSpeed() end return s end\n"
    "function SpeedByBareMethod(n) local s = 0 for i = 1, n do s = s + floorObject:GetSpeed() end return s "
    "end\n"
    "function SpeedByCheckedMethod(n) local s = 0 for i = 1, n do s = s + floorObject:GetSpeedChecked() end "
    "return "
    "s end\n";

// The script server, a physics world and one moving vehicle.
class SpeedBenchWorld {
public:
    bool Start() {
        CloseCvarRegistration();
        ClassInfo::ResetRegistry();
        if (!RegisterGameClasses()) return false;
        static const bool physicsStarted = PhysicsWorld::Init();
        (void)physicsStarted;
        if (!test::LoadModelFromText(m_collision, test::kCarModelText)) return false;
        m_rig.SetSkins({"default"});
        if (!m_rig.SetSkeleton(vehtest::CarWheelSkeleton())) return false;
        m_rig.Model().physics = &m_collision;
        if (CreateVehicleSettings() == nullptr) return false;
        m_handling = test::CarSettings();
        m_record.name = "bench_speed_car";
        m_record.handling = &m_handling;
        if (!PhysicsWorld::CreateWorld(Vec3{-kSpeedWorldHalf, -64.0f, -kSpeedWorldHalf},
                                       Vec3{kSpeedWorldHalf, 64.0f, kSpeedWorldHalf}, 0.0f))
            return false;
        PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
        m_vehicle = std::make_unique<Vehicle>();
        m_vehicle->SetRenderModel(&m_rig.Model());
        m_vehicle->m_settings = &m_record;
        m_vehicle->SetPos(Vec3{0.0f, 2.0f, 0.0f});
        if (!m_vehicle->InitPhysics()) return false;
        m_vehicle->m_physicsObject->SetLinearVelocity(Vec3{0.0f, 0.0f, -12.5f});
        g_plainSpeed = m_vehicle->GetSpeedKmh();

        ScriptServer& scripts = GetScriptServer();
        if (!scripts.Init()) return false;
        lua_State* state = scripts.GetState();
        ScriptServer::PushObject(state, m_vehicle.get());
        lua_setglobal(state, "vehicle");
        lua_pushcfunction(state, &PlainSpeed);
        lua_setglobal(state, "PlainSpeed");
        PushFloorObject(state);
        lua_setglobal(state, "floorObject");
        return scripts.ExecuteString(kSpeedBenchScript, "speedbench");
    }
    void Stop() {
        GetScriptServer().Shutdown();
        if (m_vehicle != nullptr) {
            m_vehicle->ReleasePhysics();
            m_vehicle->SetRenderModel(nullptr);
            m_vehicle.reset();
        }
        PhysicsWorld::Reset();
        m_rig.Model().physics = nullptr;
        DestroyVehicleSettings();
        CollisionModel::Release(&m_collision);
    }

    // The loop's sum; NaN when the call fails.
    static double RunLoop(const char* function) {
        lua_State* state = GetScriptServer().GetState();
        lua_getglobal(state, function);
        lua_pushinteger(state, kSpeedCalls);
        if (lua_pcall(state, 1, 1, 0) != 0) {
            lua_pop(state, 1);
            return NAN;
        }
        const double sum = lua_tonumber(state, -1);
        lua_pop(state, 1);
        return sum;
    }

private:
    std::unique_ptr<Vehicle> m_vehicle;
    CollisionModel m_collision;
    animtest::TestAnimatedModel m_rig{"bench/speed_car"};
    VehicleHandling m_handling;
    VehicleSettingsRecord m_record;
};

void BM_VehicleGetSpeedAgainstPlainFunction(benchmark::State& state) {
    SpeedBenchWorld world;
    if (!world.Start()) {
        world.Stop();
        state.SkipWithError("the vehicle or the script server could not be made");
        return;
    }
    const double byMethod = SpeedBenchWorld::RunLoop("SpeedByMethod");
    const double byPlain = SpeedBenchWorld::RunLoop("SpeedByPlain");
    const double byBare = SpeedBenchWorld::RunLoop("SpeedByBareMethod");
    const double byChecked = SpeedBenchWorld::RunLoop("SpeedByCheckedMethod");
    if (!(byMethod == byPlain) || !(byBare == byPlain) || !(byChecked == byPlain) || g_plainSpeed == 0.0) {
        world.Stop();
        state.SkipWithError("the method and the plain function answer different speeds");
        return;
    }
    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    std::vector<double> bareRatios, checkedRatios;
    for (auto _ : state) {
        const Clock::time_point a = Clock::now();
        benchmark::DoNotOptimize(SpeedBenchWorld::RunLoop("SpeedByMethod"));
        const Clock::time_point b = Clock::now();
        benchmark::DoNotOptimize(SpeedBenchWorld::RunLoop("SpeedByPlain"));
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);
        // The floors, untimed by the benchmark's own clock.
        state.PauseTiming();
        const Clock::time_point d = Clock::now();
        benchmark::DoNotOptimize(SpeedBenchWorld::RunLoop("SpeedByBareMethod"));
        const Clock::time_point e = Clock::now();
        benchmark::DoNotOptimize(SpeedBenchWorld::RunLoop("SpeedByCheckedMethod"));
        const Clock::time_point f = Clock::now();
        state.ResumeTiming();
        const double plain = std::chrono::duration<double>(c - b).count();
        if (plain > 0.0) {
            bareRatios.push_back(std::chrono::duration<double>(e - d).count() / plain);
            checkedRatios.push_back(std::chrono::duration<double>(f - e).count() / plain);
        }
    }
    times.Report(state, "method");
    state.counters["median_bare_ratio"] = bench::Median(bareRatios);
    state.counters["median_checked_ratio"] = bench::Median(checkedRatios);
    state.counters["kmh"] = g_plainSpeed;
    state.SetItemsProcessed(int64_t(state.iterations()) * kSpeedCalls);
    world.Stop();
}

} // namespace

BENCHMARK(BM_VehicleGetSpeedAgainstPlainFunction)->Unit(benchmark::kMillisecond)->Repetitions(5);
