// VehicleDriver::Update of 32 drivers, each in the cab of its own vehicle
// (vehicles without bodies: their steering and drive input are set, so the
// drivers read them without a drivetrain), against the same work made
// directly: a plain loop that reads each driver's vehicle, sets the same
// steering, lean, head and height pose parameters, takes the same spring
// step and advances the same animation once.
// The vehicles steer differently, so heads turn and leans move; the game
// time step is 1/60 s. No camera: every driver animates.
// Target: Update within 1.3x of the plain loop (BM_VehicleDriversRatio's
// counter "ratio"; "engine_ns" and "bare_ns" per driver and pass).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "BenchStats.h"
#include "EntityBenchSupport.h"
#include "core/ClassInfo.h"
#include "core/Timer.h"
#include "entities/CabDriver.h"
#include "entities/EntityLibraryClasses.h"
#include "scene/Scene.h"
#include "tests/world/AnimatedTestModels.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/vehicles/Vehicle.h"

namespace {

using namespace kyv;
using ai::animtest::TestAnimatedModel;

constexpr int kDrivers = 32;
constexpr int kPasses = 100;
constexpr float kDelta = 1.0f / 60.0f;

// A seated figure: root, Body, Head; IDLE turns the head over 2 s.
bool MakeSeatedFigure(TestAnimatedModel& model) {
    modeltool::ModelSkeletonDesc skeleton;
    skeleton.bones = {ai::animtest::TestBone("root", -1, 0, 0, 0),
                      ai::animtest::TestBone("Body", 0, 0, 0.5f, 0),
                      ai::animtest::TestBone("Head", 1, 0, 0.7f, 0)};
    static constexpr float kHead[3] = {0.0f, 0.2f, 0.0f};
    return model.SetSkeleton(skeleton) &&
           model.AddAnimation(
               "sit", ai::animtest::TestAnimation(
                          2.0f, {ai::animtest::TurningTrack(2, kHead, ai::animtest::kAxisY, -10, 10)})) &&
           model.AddSequences("anim idle sit IDLE\n");
}

class DriverScene {
public:
    DriverScene() {
        bench::RegisterEntityBenchClasses();
        if (!MakeSeatedFigure(model)) return;
        container = ai::CreateEntityContainer();
        vehicleDef.m_name = "truck";
        vehicleDef.m_class = ai::FindGameClass("Vehicle");
        driverDef.m_name = "driver";
        driverDef.m_class = &game::VehicleDriver::ClassRecord();
        for (int i = 0; i < kDrivers; ++i) {
            auto* vehicle = static_cast<ai::Vehicle*>(container->GetEntity(
                container->SpawnEntity(vehicleDef.GetName(), &vehicleDef, nullptr, ai::kNoEntity, false)));
            auto* driver = game::VehicleDriver::Cast(container->GetEntity(
                container->SpawnEntity(driverDef.GetName(), &driverDef, nullptr, ai::kNoEntity, false)));
            if (vehicle == nullptr || driver == nullptr) return;
            const float angle = 6.2831853f * float(i) / float(kDrivers);
            vehicle->SetTransform(Matrix4::FromAxisAngle(Vec3{0, 0, 1}, 0.2f * std::sin(angle)) *
                                  Matrix4::FromTranslation(Vec3{10.0f * float(i), 0.0f, 0.0f}));
            vehicle->m_steering = std::sin(angle);
            vehicle->m_throttle = 0.5f;
            driver->SetRenderModel(&model.Model());
            driver->Spawn(driverDef.m_table);
            vehicle->AddChild(driver);
            driver->SetTransform(vehicle->GetWorldTransform());
            drivers.push_back(driver);
        }
    }
    ~DriverScene() { ai::DestroyEntityContainer(); }
    DriverScene(const DriverScene&) = delete;
    DriverScene& operator=(const DriverScene&) = delete;

    TestAnimatedModel model{"models/bench/driver"};
    ai::EntityContainer* container = nullptr;
    ai::EntityDef vehicleDef, driverDef;
    std::vector<game::VehicleDriver*> drivers;
};

double EnginePass(DriverScene& scene) {
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < kPasses; ++pass)
        for (game::VehicleDriver* driver : scene.drivers) driver->Update();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

float Toward(float value, float target, float step) {
    return target > value ? std::min(target, value + step) : std::max(target, value - step);
}

// The same readings, poses and spring step, straight from the members.
double BarePass(DriverScene& scene) {
    using game::VehicleDriver;
    const Scene& world = GetScene();
    std::vector<Vec3> references(scene.drivers.size());
    std::vector<float> velocities(scene.drivers.size(), 0.0f);
    for (size_t i = 0; i < scene.drivers.size(); ++i)
        references[i] = scene.drivers[i]->GetWorldTransform().GetTranslation();
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < kPasses; ++pass) {
        for (size_t i = 0; i < scene.drivers.size(); ++i) {
            VehicleDriver* driver = scene.drivers[i];
            auto* vehicle = KyvCast<ai::Vehicle>(driver->GetParent());
            if (vehicle == nullptr) continue;
            const float steer = std::clamp(vehicle->m_steering, -1.0f, 1.0f);
            driver->SetPoseParameter(VehicleDriver::kPoseVehicleSteer, steer);
            const float t = 1.0f - std::fabs(steer);
            const Matrix4& m = driver->GetWorldTransform();
            const float roll = -std::asin(std::clamp(m.GetRow(0).y, -1.0f, 1.0f)) * 57.29578f * t;
            driver->SetPoseParameter(
                VehicleDriver::kPoseMoveRoll,
                Toward(driver->GetPoseParameter(VehicleDriver::kPoseMoveRoll), roll, 90.0f * kDelta));
            driver->SetPoseParameter(
                VehicleDriver::kPoseHeadYaw,
                Toward(driver->GetPoseParameter(VehicleDriver::kPoseHeadYaw), 0.0f, 360.0f * kDelta));
            const Vec3 position = m.GetTranslation(), up = m.GetRow(1);
            float x = -Dot(world.WrapNear(position, references[i]) - references[i], up);
            VehicleDriver::StepBounce(x, velocities[i], kDelta);
            references[i] = position + up * x;
            driver->SetPoseParameter(VehicleDriver::kPoseHeight, x + 0.5f);
            driver->UpdateAnimation();
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_VehicleDriversRatio(benchmark::State& state) {
    GetGameTimer().SetDelta(kDelta);
    DriverScene scene;
    if (int(scene.drivers.size()) != kDrivers) {
        state.SkipWithError("the drivers were not set up");
        return;
    }
    kyv::bench::RunAlternatingPasses(
        state, double(kDrivers) * kPasses, [&] { return EnginePass(scene); },
        [&] { return BarePass(scene); });
    for (game::VehicleDriver* driver : scene.drivers)
        if (driver->GetCurrentSequence() == nullptr) state.SkipWithError("a driver stopped animating");
}
BENCHMARK(BM_VehicleDriversRatio)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
