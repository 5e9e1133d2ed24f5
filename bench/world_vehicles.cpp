// Physics sub-steps of resting demo trucks against the physics drive test's
// vehicles.
//
// BM_RestingTrucksAgainstDriveTest: 32 Vehicle entities (the demo truck's
// skeleton, the drive test car's collision model and handling through a
// settings record, the kits at zero points) built by InitPhysics, registered
// with the AI manager and stepped under the game world's hooks, settle on
// flat ground; then 64 sub-steps of 1/64 s are timed. Against them, the
// drive test's 32 physics vehicles of the same model and handling stand on
// the same ground under its own step hooks (UpdateDrivetrain every sub-step,
// the wheel torques copied after it), settle and are timed over 64
// sub-steps. Each side has a world of its own, built and settled untimed in
// every iteration. Target: within 1.2x (counter median_ratio).
//
// Run: ./kyv_world_bench --benchmark_filter=RestingTrucks
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchStats.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsVehicle.h"
#include "physics/PhysicsWorld.h"
#include "tests/physics/VehicleTestSupport.h"
#include "tests/world/AnimatedTestModels.h"
#include "tests/world/vehicles/DriveCarRig.h"
#include "tools/model/ModelGenerators.h"
#include "world/ai/AIManager.h"
#include "world/game/GameWorldHooks.h"
#include "world/vehicles/Vehicle.h"
#include "world/vehicles/VehicleSettings.h"

namespace {

using namespace kyv;
using namespace kyv::ai;

constexpr int kTrucks = 32;
constexpr int kSettleSteps = 128;
constexpr int kTimedSteps = 64;
constexpr float kWorldHalf = 256.0f;

// 4 rows of 8, 12 m apart, the body origin 0.7 above the flat ground (the
// wheels just on it).
Vec3 TruckPlace(int i) {
    return Vec3{(float(i % 8) - 3.5f) * 12.0f, 0.7f, (float(i / 8) - 1.5f) * 12.0f};
}

bool StartWorld(test::TerrainSectors& ground) {
    static const bool started = PhysicsWorld::Init();
    (void)started;
    if (!PhysicsWorld::CreateWorld(Vec3{-kWorldHalf, -64.0f, -kWorldHalf}, Vec3{kWorldHalf, 256.0f, kWorldHalf},
                                   0.0f))
        return false;
    PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
    return ground.Build(1, 4.0f, 2.0f, test::FlatHeight);
}

void StopWorld(test::TerrainSectors& ground) {
    ground.Delete();
    PhysicsWorld::Reset();
    ground.Release();
}

void Steps(int count) {
    for (int i = 0; i < count; ++i) PhysicsWorld::Step(PhysicsWorld::kSubStep);
}


void BM_RestingTrucksAgainstDriveTest(benchmark::State& state) {
    vehtest::BenchTruck rig("bench/truck");
    if (const char* failure = rig.SetUp("bench_truck")) {
        state.SkipWithError(failure);
        return;
    }
    PhysicsVehicleDesc desc;
    if (!PhysicsShared_ValidateVehicleModel(rig.collision, desc, test::CarSettings())) {
        rig.TearDown();
        state.SkipWithError("the drive test car's model did not validate");
        return;
    }

    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    bool failed = false;
    for (auto _ : state) {
        // The trucks under the game's hooks.
        test::TerrainSectors ground;
        if (!StartWorld(ground) || AIManager::Create() == nullptr) {
            failed = true;
            break;
        }
        InstallGameWorldHooks();
        PhysicsShared_InstallStepHooks();
        std::vector<std::unique_ptr<Vehicle>> trucks;
        for (int i = 0; i < kTrucks && !failed; ++i) {
            auto vehicle = std::make_unique<Vehicle>();
            vehicle->SetRenderModel(&rig.model.Model());
            vehicle->m_settings = &rig.record;
            vehicle->SetPos(TruckPlace(i));
            failed = !vehicle->InitPhysics();
            trucks.push_back(std::move(vehicle));
        }
        if (!failed) Steps(kSettleSteps);
        const Clock::time_point a = Clock::now();
        if (!failed) Steps(kTimedSteps);
        const Clock::time_point b = Clock::now();
        for (auto& vehicle : trucks) {
            vehicle->ReleasePhysics();
            vehicle->SetRenderModel(nullptr);
        }
        trucks.clear();
        PhysicsShared_RemoveStepHooks();
        RemoveGameWorldHooks();
        AIManager::Destroy();
        StopWorld(ground);
        if (failed) break;

        // The drive test's vehicles under its hooks.
        test::VehicleGameWorld drive;
        std::vector<PhysicsVehicle*> cars;
        if (!StartWorld(ground)) {
            failed = true;
            break;
        }
        SetPhysicsGameWorld(&drive);
        PhysicsShared_InstallStepHooks();
        for (int i = 0; i < kTrucks && !failed; ++i) {
            PhysicsVehicle* car =
                PhysicsShared_CreateVehicle(rig.collision, nullptr, Matrix4::FromTranslation(TruckPlace(i)), desc);
            failed = car == nullptr || drive.Add(car) < 0;
            if (car != nullptr) cars.push_back(car);
        }
        if (!failed) Steps(kSettleSteps);
        const Clock::time_point c0 = Clock::now();
        if (!failed) Steps(kTimedSteps);
        const Clock::time_point c1 = Clock::now();
        for (PhysicsVehicle* car : cars) PhysicsWorld::DeleteVehicle(car);
        PhysicsShared_RemoveStepHooks();
        SetPhysicsGameWorld(nullptr);
        StopWorld(ground);
        if (failed) break;
        // Paired as engine a..b, plain b..c: shift the drive test's span.
        times.Add(a, b, b + (c1 - c0));
    }
    rig.TearDown();
    if (failed) {
        state.SkipWithError("a world or vehicle could not be made");
        return;
    }
    times.Report(state, "trucks");
    state.SetItemsProcessed(int64_t(state.iterations()) * kTimedSteps * kTrucks);
}
BENCHMARK(BM_RestingTrucksAgainstDriveTest)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace
