// The chase camera's update against the sphere sweeps it makes, made
// directly.
//
// BM_ChaseCamerasAgainstTheirSweeps: 32 Vehicle entities (the demo truck's
// skeleton, the drive test car's collision model and handling) settle on flat
// ground; 32 chase cameras, collision on, follow them until their smoothed
// values settle. Timed: 16 frames of VehicleCamera::Update for every camera.
// Against them: the same sphere sweeps (the back, level, height and eye
// sweeps from each truck's centre, the pull-in sweep where the eye sweep
// hits) made directly with the vectors the cameras build from their settled
// state. Target: within 1.3x (counter median_ratio).
//
// Run: ./kyv_cameras_bench --benchmark_filter=ChaseCameras
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "BenchStats.h"
#include "cameras/VehicleCamera.h"
#include "cameras/VehicleCameraSettings.h"
#include "core/Timer.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsSweeps.h"
#include "physics/PhysicsWorld.h"
#include "tests/physics/VehicleTestSupport.h"
#include "tests/world/AnimatedTestModels.h"
#include "tests/world/vehicles/DriveCarRig.h"
#include "tools/model/ModelGenerators.h"
#include "world/ai/AIManager.h"
#include "world/entity/GameClasses.h"
#include "world/game/GameWorldHooks.h"
#include "world/vehicles/Vehicle.h"
#include "world/vehicles/VehicleSettings.h"

namespace {

using namespace kyv;
using namespace kyv::ai;

constexpr int kChaseTrucks = 32;
constexpr int kChaseSettleSteps = 128;
constexpr int kChaseWarmFrames = 256; // the smoothed values settle
constexpr int kChaseTimedFrames = 16;
constexpr float kChaseFrame = 1.0f / 32.0f;
constexpr float kChaseWorldHalf = 256.0f;

Vec3 ChaseTruckPlace(int i) {
    return Vec3{(float(i % 8) - 3.5f) * 30.0f, 0.7f, (float(i / 8) - 1.5f) * 30.0f};
}

Vec3 ChaseNorm(const Vec3& v) {
    return v * (1.0f / std::sqrt(v.LengthSquared() + kNormalizeEpsilon));
}

Vec3 ChaseRotate(const Vec3& v, const Vec3& k, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return v * c + Cross(k, v) * s + k * (Dot(k, v) * (1.0f - c));
}

// The eye a camera following a truck at rest sweeps from: its look-at
// point, the height along camUp (stretched for the sweeps), the distance
// along the back direction J and the spring, all from the camera's settled
// state, as the camera builds them.
Vec3 ChaseEyeBeforeSweeps(Vehicle& truck, const VehicleCamera& camera, Vec3& side, Vec3& back) {
    const Matrix4& world = truck.GetWorldTransform();
    const Vec3 axisX = ChaseNorm(world.GetRow(0)), axisY = ChaseNorm(world.GetRow(1)),
               axisZ = ChaseNorm(world.GetRow(2));
    const Vec3 box = (truck.m_localBoundsMin + truck.m_localBoundsMax) * 0.5f;
    const float extra = camera.m_backSmoothed - camera.m_backOffset;
    Vec3 lookAt = world.TransformPoint({box.x + camera.m_aimOffsetX, box.y,
                                        box.z + camera.m_aimOffsetZ - camera.m_aimBackOffsetFactor * extra});
    lookAt += axisY * (g_cvarCamVehAxleForce.GetFloat() * camera.m_suspensionLift / 3.0f);
    const Vec3 behind = -camera.m_smoothedDir;
    const Vec3 local =
        camera.m_lookRotation.RotateVector({Dot(behind, axisX), Dot(behind, axisY), Dot(behind, axisZ)});
    back = ChaseNorm(axisX * local.x + axisY * local.y + axisZ * local.z);
    back.y = std::copysign(std::pow(std::fabs(back.y), 1.3f), back.y);
    back = ChaseNorm(back);
    side = ChaseNorm(Cross(back, Vec3{0.0f, 1.0f, 0.0f}));
    const Vec3 camUp = Cross(side, back);
    Vec3 offset = camUp * (camera.m_topOffset * 1.1111112f) + back * (camera.m_backOffset + extra);
    if (camera.m_springOffset.LengthSquared() >= 0.00001f) offset += camera.m_springOffset * 1.1f;
    const Vec3 s = ChaseNorm(Cross(ChaseNorm(offset), Vec3{0.0f, 1.0f, 0.0f}));
    return lookAt + offset + s * (camera.m_lateralShift * 6.0f);
}

// One frame's sweeps of a camera behind a truck at rest, made directly with
// the vectors the camera's collision step builds; eyeOut (when given) gets
// the eye they place.
float DirectSweeps(Vehicle& truck, const VehicleCamera& camera, Vec3* eyeOut = nullptr) {
    Vec3 side, back;
    const Vec3 eye = ChaseEyeBeforeSweeps(truck, camera, side, back);
    const float nearHalf = camera.m_nearPlane * std::tan(camera.m_fov * 0.5f);
    const float nearHalfH = camera.m_nearPlane * std::tan(camera.GetHorizontalFov() * 0.5f);
    const float radius = std::sqrt(nearHalf * nearHalf + nearHalfH * nearHalfH);
    const Vec3 c = truck.GetCenterPos();
    const float pitch = std::asin(std::clamp(back.y, -1.0f, 1.0f));
    const Vec3 px = ChaseRotate({1.0f, 0.0f, 0.0f}, side, pitch);
    const Vec3 py = ChaseRotate({0.0f, 1.0f, 0.0f}, side, pitch);
    const Vec3 pz = ChaseRotate({0.0f, 0.0f, 1.0f}, side, pitch);
    auto toWorld = [&](const Vec3& l) { return px * l.x + py * l.y + pz * l.z; };
    const Vec3 rel = eye - c;
    const float x = Dot(rel, px) * 1.1111112f, y = Dot(rel, py) * 1.1111112f, z = Dot(rel, pz) * 1.1111112f;
    SweepResult result;
    float sum = 0.0f;
    const Vec3 a = toWorld(Vec3{-0.1f * x, y, -0.1f * z} * 4.0f);
    SweepSphereIgnoreEntity(&truck, c, radius, a, result, 8195, 3);
    sum += result.m_fraction;
    const Vec3 b = toWorld({x, 0.0f, z});
    result = SweepResult{};
    SweepSphereIgnoreEntity(&truck, c, radius, b, result, 8195, 3);
    const Vec3 pb = c + b * (0.9f * result.m_fraction);
    sum += result.m_fraction;
    if (std::fabs(y) > 0.00001f) {
        result = SweepResult{};
        SweepSphereIgnoreEntity(&truck, pb, radius, toWorld({0.0f, 4.0f * y, 0.0f}), result, 8195, 3);
        sum += result.m_fraction;
    }
    const Vec3 d = toWorld({x, camera.m_collisionFraction * y, z});
    result = SweepResult{};
    SweepSphereIgnoreEntity(&truck, c, radius, d, result, 8195, 3);
    sum += result.m_fraction;
    Vec3 placed = c + d * 0.9f;
    if (result.m_fraction < 1.0f) {
        const Vec3 pa = c + a * (0.9f * camera.m_collisionFraction);
        result = SweepResult{};
        SweepSphereIgnoreEntity(&truck, pa, radius, placed - pa, result, 8195, 3);
        sum += result.m_fraction;
        placed = pa + (placed - pa) * result.m_fraction;
    }
    if (eyeOut != nullptr) *eyeOut = placed;
    return sum;
}

void BM_ChaseCamerasAgainstTheirSweeps(benchmark::State& state) {
    // The cameras know a vehicle by its class: the registry from its root.
    ClassInfo::ResetRegistry();
    if (!RegisterGameClasses()) {
        state.SkipWithError("the game classes did not register");
        return;
    }
    vehtest::BenchTruck rig("bench/chase_truck");
    if (const char* failure = rig.SetUp("bench_chase_truck")) {
        state.SkipWithError(failure);
        return;
    }

    static const bool physicsStarted = PhysicsWorld::Init();
    (void)physicsStarted;
    test::TerrainSectors ground;
    bool failed = !PhysicsWorld::CreateWorld(Vec3{-kChaseWorldHalf, -64.0f, -kChaseWorldHalf},
                                             Vec3{kChaseWorldHalf, 256.0f, kChaseWorldHalf}, 0.0f);
    if (!failed) {
        PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
        failed = !ground.Build(1, 8.0f, 2.0f, test::FlatHeight) || AIManager::Create() == nullptr;
    }
    std::vector<std::unique_ptr<Vehicle>> trucks;
    std::vector<std::unique_ptr<VehicleCamera>> cameras;
    if (!failed) {
        InstallGameWorldHooks();
        PhysicsShared_InstallStepHooks();
        for (int i = 0; i < kChaseTrucks && !failed; ++i) {
            auto truck = std::make_unique<Vehicle>();
            truck->SetRenderModel(&rig.model.Model());
            truck->m_settings = &rig.record;
            truck->SetPos(ChaseTruckPlace(i));
            failed = !truck->InitPhysics();
            trucks.push_back(std::move(truck));
            cameras.push_back(std::make_unique<VehicleCamera>());
        }
        for (int i = 0; i < kChaseSettleSteps && !failed; ++i) PhysicsWorld::Step(PhysicsWorld::kSubStep);
        if (!failed) PhysicsShared_SyncEntities();
    }

    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    GetGameTimer().SetDelta(kChaseFrame);
    float sink = 0.0f;
    if (!failed) {
        for (int f = 0; f < kChaseWarmFrames; ++f)
            for (int i = 0; i < kChaseTrucks; ++i)
                cameras[size_t(i)]->Update(trucks[size_t(i)].get(), 0.0f, false);
        // A camera that took its truck for no vehicle would stay reset, and
        // the direct sweeps must place the eye where the camera did (before
        // its near-plane push).
        for (int i = 0; i < kChaseTrucks && !failed; ++i) {
            const VehicleCamera& camera = *cameras[size_t(i)];
            Vec3 placed;
            DirectSweeps(*trucks[size_t(i)], camera, &placed);
            const Vec3 swept =
                camera.m_position - ChaseNorm(camera.m_position - camera.m_target) * camera.m_nearPlane;
            failed = camera.m_firstFrame != 0 || (swept - placed).Length() > 1e-3f;
        }
    }
    for (auto _ : state) {
        if (failed) break;
        const Clock::time_point a = Clock::now();
        for (int f = 0; f < kChaseTimedFrames; ++f)
            for (int i = 0; i < kChaseTrucks; ++i)
                cameras[size_t(i)]->Update(trucks[size_t(i)].get(), 0.0f, false);
        const Clock::time_point b = Clock::now();
        for (int f = 0; f < kChaseTimedFrames; ++f)
            for (int i = 0; i < kChaseTrucks; ++i)
                sink += DirectSweeps(*trucks[size_t(i)], *cameras[size_t(i)]);
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);
    }
    benchmark::DoNotOptimize(sink);
    GetGameTimer().SetDelta(0.0f);
    cameras.clear();
    for (auto& truck : trucks) {
        truck->ReleasePhysics();
        truck->SetRenderModel(nullptr);
    }
    trucks.clear();
    PhysicsShared_RemoveStepHooks();
    RemoveGameWorldHooks();
    AIManager::Destroy();
    ground.Delete();
    PhysicsWorld::Reset();
    ground.Release();
    rig.TearDown();
    if (failed) {
        state.SkipWithError("a world or vehicle could not be made");
        return;
    }
    times.Report(state, "cameras");
    state.SetItemsProcessed(int64_t(state.iterations()) * kChaseTimedFrames * kChaseTrucks);
}
BENCHMARK(BM_ChaseCamerasAgainstTheirSweeps)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace
