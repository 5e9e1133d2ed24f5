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
//
// Run: taskset -c 7 ./kyv_world_bench --benchmark_filter=GetSpeed
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cmath>
#include <memory>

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

constexpr const char* kSpeedBenchScript =
    "function SpeedByMethod(n) local s = 0 for i = 1, n do s = s + vehicle:GetSpeed() end return s end\n"
    "function SpeedByPlain(n) local s = 0 for i = 1, n do s = s + PlainSpeed() end return s end\n";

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
    if (!(byMethod == byPlain) || g_plainSpeed == 0.0) {
        world.Stop();
        state.SkipWithError("the method and the plain function answer different speeds");
        return;
    }
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto a = bench::PairedTimes::Clock::now();
        benchmark::DoNotOptimize(SpeedBenchWorld::RunLoop("SpeedByMethod"));
        const auto b = bench::PairedTimes::Clock::now();
        benchmark::DoNotOptimize(SpeedBenchWorld::RunLoop("SpeedByPlain"));
        const auto c = bench::PairedTimes::Clock::now();
        times.Add(a, b, c);
    }
    times.Report(state, "method");
    state.counters["kmh"] = g_plainSpeed;
    state.SetItemsProcessed(int64_t(state.iterations()) * kSpeedCalls);
    world.Stop();
}

} // namespace

BENCHMARK(BM_VehicleGetSpeedAgainstPlainFunction)->Unit(benchmark::kMillisecond)->Repetitions(5);
