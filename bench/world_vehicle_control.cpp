// The vehicles' driving control and ground placement against the bare calls
// they are made of.
//
// BM_ControlCallbackAgainstDirect: 32 Vehicle entities (the demo truck's
// skeleton, the drive test car's collision model and handling) settle on
// flat ground under the game's step hooks, then drive (throttle 0.8,
// steering 0.3). Timed: one sub-step's Vehicle::ControlCallback for each;
// against it, the same physics-vehicle and body calls made directly for
// each (neutral and handbrake flags, UpdateDrivetrain, the velocities and
// transform read, linear damping, handicap ratio, tyre values, wheel
// friction, the four wheels' grip, rotational damping). Both sides act on the
// same vehicles in turn. Target: within 1.3x (counter median_ratio).
//
// BM_GroundTransformAgainstTraces: ComputeGroundTransform for each of the 32
// trucks over the ground, against the same work written out: the four wheel
// rays as bare TraceLines, the triangle normals, the tilt, the three rays
// cast again and the drop (seven bare traces, as the placement casts).
// Target: within 1.2x (counter median_ratio).
//
// Run: ./kyv_world_bench --benchmark_filter='ControlCallback|GroundTransform'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "BenchStats.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsOverlap.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsTraces.h"
#include "physics/PhysicsVehicle.h"
#include "physics/PhysicsWorld.h"
#include "tests/physics/VehicleTestSupport.h"
#include "tests/world/AnimatedTestModels.h"
#include "tools/model/ModelGenerators.h"
#include "world/ai/AIManager.h"
#include "world/game/GameWorldHooks.h"
#include "world/vehicles/Vehicle.h"
#include "world/vehicles/VehicleGround.h"
#include "world/vehicles/VehicleSettings.h"

namespace {

using namespace kyv;
using namespace kyv::ai;

constexpr int kControlTrucks = 32;
// Half the world's width in X and Z. The trucks' grid reaches only 42 units from the centre.
constexpr float kControlWorldHalf = 256.0f;

// Lays the trucks out in rows of eight, 12 units apart and centred on the origin: truck 0 stands
// at (-42, 0.7, -18), truck 31 at (42, 0.7, 18). The height of 0.7 leaves each a short drop onto
// its suspension.
Vec3 ControlTruckPlace(int i) {
    return Vec3{(float(i % 8) - 3.5f) * 12.0f, 0.7f, (float(i / 8) - 1.5f) * 12.0f};
}

// The world, the ground and the 32 trucks settled on it.
class TruckYard {
public:
    // Gives up at the first step that fails and leaves what was already made in place, so the
    // caller must call Stop whether this answers true or false.
    bool Start() {
        // A function-local static runs Init once per process, although each benchmark run builds a
        // yard of its own.
        static const bool started = PhysicsWorld::Init();
        (void)started;
        if (!test::LoadModelFromText(m_collision, test::kCarModelText)) return false;
        m_truck.SetSkins({"default"});
        if (!m_truck.SetSkeleton(modeltool::MakeTruck().skeleton)) return false;
        // The model only borrows the collision model, so m_collision has to outlive this pointer.
        // Stop clears it before releasing the collision data.
        m_truck.Model().physics = &m_collision;
        if (CreateVehicleSettings() == nullptr) return false;
        m_handling = test::CarSettings();
        m_record.name = "bench_truck";
        // The trucks' record points at the same handling that DirectControl is given, so both
        // sides set the same damping, tyre and friction values.
        m_record.handling = &m_handling;
        if (!PhysicsWorld::CreateWorld(Vec3{-kControlWorldHalf, -64.0f, -kControlWorldHalf},
                                       Vec3{kControlWorldHalf, 256.0f, kControlWorldHalf}, 0.0f))
            return false;
        PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
        // One sector of 128 units reaches from -64 to 64, which holds the whole grid of trucks.
        if (!m_ground.Build(1, 4.0f, 2.0f, test::FlatHeight) || AIManager::Create() == nullptr) return false;
        InstallGameWorldHooks();
        PhysicsShared_InstallStepHooks();
        for (int i = 0; i < kControlTrucks; ++i) {
            auto vehicle = std::make_unique<Vehicle>();
            vehicle->SetRenderModel(&m_truck.Model());
            vehicle->m_settings = &m_record;
            vehicle->SetPos(ControlTruckPlace(i));
            if (!vehicle->InitPhysics()) return false;
            m_trucks.push_back(std::move(vehicle));
        }
        // At 1/64 s a sub-step this is two seconds, enough to fall and come to rest before the
        // throttle is touched.
        for (int i = 0; i < 128; ++i) PhysicsWorld::Step(PhysicsWorld::kSubStep);
        return true;
    }
    // Takes the yard down roughly in reverse. The trucks give up their physics while the world
    // still exists, and the ground is handled in two parts: Delete before the world is reset,
    // Release after it. There is no destructor to do this, so every way out of a benchmark has to
    // call it.
    void Stop() {
        for (auto& vehicle : m_trucks) {
            vehicle->ReleasePhysics();
            vehicle->SetRenderModel(nullptr);
        }
        m_trucks.clear();
        PhysicsShared_RemoveStepHooks();
        RemoveGameWorldHooks();
        AIManager::Destroy();
        m_ground.Delete();
        PhysicsWorld::Reset();
        m_ground.Release();
        m_truck.Model().physics = nullptr;
        DestroyVehicleSettings();
        CollisionModel::Release(&m_collision);
    }

    std::vector<std::unique_ptr<Vehicle>> m_trucks;
    VehicleHandling m_handling;

private:
    CollisionModel m_collision;
    animtest::TestAnimatedModel m_truck{"bench/control_truck"};
    VehicleSettingsRecord m_record;
    test::TerrainSectors m_ground;
};

// What the driving control does for a plain driving truck, written out.
void DirectControl(Vehicle& truck, const VehicleHandling& handling, Vec3& sink) {
    PhysicsVehicle& vehicle = *truck.GetPhysicsVehicle();
    PhysicsObject& body = *truck.m_physicsObject;
    vehicle.m_hold = 0;
    vehicle.m_handbrake = 0;
    vehicle.UpdateDrivetrain(truck.m_throttle, truck.m_steering, 0);
    sink = body.GetLinearVelocity();
    Matrix4 m;
    body.GetRealTransform(m);
    body.SetLinearDamping(handling.m_damping);
    vehicle.m_ratioScale = 1.0f;
    vehicle.SetTyreParameters(handling.m_lngX, handling.m_lngY, handling.m_latX, handling.m_latY);
    const Vec3 v = body.GetLinearVelocity();
    const Vec3 w = body.GetAngularVelocity();
    // Velocity along the body's own axes, rows 0 and 2 of its transform, and its turning rate
    // about row 1.
    sink = sink + Vec3{Dot(v, m.GetRow(0)), Dot(v, m.GetRow(2)), Dot(w, m.GetRow(1))};
    vehicle.SetWheelFriction(handling.m_wheelFriction);
    for (int k = 0; k < PhysicsVehicle::kWheelCount; ++k) vehicle.SetWheelGrip(k, 1.0f);
    vehicle.SetRotationalDamping(handling.m_rotDampingX, handling.m_rotDampingY, handling.m_rotDampingZ);
}

// No physics step runs inside the loop: each iteration times the control calls alone, the callback
// between stamps a and b and the direct calls between b and c.
void BM_ControlCallbackAgainstDirect(benchmark::State& state) {
    TruckYard yard;
    if (!yard.Start()) {
        yard.Stop();
        state.SkipWithError("the trucks could not be made");
        return;
    }
    // Set only after Start, so the trucks settle without this throttle and steering.
    for (auto& truck : yard.m_trucks) {
        truck->m_throttle = 0.8f;
        truck->m_steering = 0.3f;
    }
    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    Vec3 sink;
    for (auto _ : state) {
        const Clock::time_point a = Clock::now();
        for (auto& truck : yard.m_trucks) truck->ControlCallback();
        // Makes the compiler finish its pending writes to memory before the clock is read, so no
        // work of one side slips into the other's time.
        benchmark::ClobberMemory();
        const Clock::time_point b = Clock::now();
        for (auto& truck : yard.m_trucks) DirectControl(*truck, yard.m_handling, sink);
        benchmark::DoNotOptimize(sink);
        benchmark::ClobberMemory();
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);
    }
    yard.Stop();
    times.Report(state, "callback");
    state.SetItemsProcessed(int64_t(state.iterations()) * kControlTrucks);
}
BENCHMARK(BM_ControlCallbackAgainstDirect)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// ComputeGroundTransform written out over bare traces.
bool DirectGround(Matrix4& out, const Matrix4& candidate, Vehicle& truck) {
    Matrix4 frame;
    truck.m_physicsObject->GetLocalFrame(frame);
    // Products apply the left matrix first: the chassis' local frame, then the candidate pose.
    const Matrix4 chassis = frame * candidate;
    const Vec3& down = PhysicsWorld::m_downDirection;
    Vec3 points[4];
    int32_t wheels[4];
    int32_t count = 0;
    for (int32_t i = 0; i < 4; ++i) {
        const PhysicsVehicleWheel& wheel = *truck.m_wheels[i].physicsWheel;
        const Vec3 start = chassis.TransformPoint(wheel.m_connectionPoint);
        TraceResult result;
        // The truck must be ignored: the candidate may hang right above its real body, as it does
        // in the benchmark, and the rays would end on it.
        TraceLineIgnoreEntity(&truck, start, start + chassis.TransformVector(wheel.m_direction) * 100.0f, result, 3u,
                              3u);
        // Hits are packed without gaps, and wheels remembers whose they are. If wheel 1 misses,
        // wheels holds 0, 2, 3 and count is 3.
        if (result.m_hits == 0) continue;
        points[count] = result.m_point;
        wheels[count++] = i;
    }
    if (count < 3) return false;
    Vec3 n = TriangleNormal(points[0], points[1], points[2]).normal;
    // With four hits, the triangle of points 0, 1, 3 replaces 0, 1, 2 when its normal is closer to
    // vertical. The sign is ignored because it depends on the winding. wheels[2] changes too, so
    // the second pass casts from the wheels of the chosen triangle; points is not read again.
    if (count == 4) {
        const Vec3 other = TriangleNormal(points[0], points[1], points[3]).normal;
        if (std::fabs(Dot(other, down)) > std::fabs(Dot(n, down))) {
            n = other;
            wheels[2] = wheels[3];
        }
    }
    // Refuses ground steeper than about 45 degrees: a slope of 40 gives 0.766 and passes, one of
    // 50 gives 0.643 and fails.
    if (std::fabs(Dot(n, down)) <= 0.7071f) return false;
    if (n.y < 0.0f) n = -n;
    const Vec3 up = candidate.GetRow(1);
    Vec3 axis = Cross(up, n);
    // Rounding can push the product of two unit vectors just past 1, where acos would answer NaN.
    const float cosine = std::clamp(Dot(up, n), -1.0f, 1.0f);
    // An upside-down candidate has no usable cross product, so it makes its half turn about its
    // own row 0. When up already matches the normal, the epsilon below prevents a division by zero
    // and the angle is about zero.
    if (cosine < 0.0f && Dot(axis, axis) <= kNormalizeEpsilon)
        axis = candidate.GetRow(0);
    else
        axis = axis * (1.0f / std::sqrt(Dot(axis, axis) + kNormalizeEpsilon));
    Matrix4 rotation = candidate;
    // Without its translation the candidate turns about its own origin instead of swinging around
    // the world's. The position is put back afterwards.
    rotation.SetTranslation(Vec3{});
    out = rotation * Quat::FromAxisAngle(axis, std::acos(cosine)).ToMatrix();
    out.SetTranslation(candidate.GetTranslation());
    const Matrix4 tilted = frame * out;
    const PhysicsVehicleWheel& first = *truck.m_wheels[0].physicsWheel;
    // Wheel 0's travel and radius stand for all three wheels.
    const float rest = first.m_travel + first.m_radius;
    float drop = 1e30f;
    // The tilt has moved the wheel mounts, so the first pass's distances no longer hold and the
    // rays are cast again.
    for (int32_t k = 0; k < 3; ++k) {
        const PhysicsVehicleWheel& wheel = *truck.m_wheels[wheels[k]].physicsWheel;
        const Vec3 start = tilted.TransformPoint(wheel.m_connectionPoint);
        const Vec3 direction = tilted.TransformVector(wheel.m_direction);
        TraceResult result;
        TraceLineIgnoreEntity(&truck, start, start + direction * 100.0f, result, 3u, 3u);
        if (result.m_hits == 0) return false;
        // The gap beyond rest is measured along the wheel's ray; the quotient turns it into a
        // distance along down to the same plane. On flat ground, with rays straight down, a hit at
        // 3.1 and a rest of 0.6 give 2.5. The smallest gap wins, so no wheel is pushed into the
        // ground, and a negative one lifts the truck.
        drop = std::min(drop, (result.m_distance - rest) * Dot(n, direction) / Dot(n, down));
    }
    out.SetTranslation(out.GetTranslation() + down * drop);
    return true;
}

void BM_GroundTransformAgainstTraces(benchmark::State& state) {
    TruckYard yard;
    if (!yard.Start()) {
        yard.Stop();
        state.SkipWithError("the trucks could not be made");
        return;
    }
    // Built before the loop so that making the poses is not timed. Each hangs 3 units above its
    // truck's place, with headings from 0 to 6.2 radians, nearly a full turn.
    std::vector<Matrix4> candidates;
    for (int i = 0; i < kControlTrucks; ++i) {
        Matrix4 m = Matrix4::RotationY(0.2f * float(i));
        m.SetTranslation(ControlTruckPlace(i) + Vec3{0.0f, 3.0f, 0.0f});
        candidates.push_back(m);
    }
    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    Matrix4 engineOut, plainOut;
    bool same = true;
    for (auto _ : state) {
        int found = 0;
        const Clock::time_point a = Clock::now();
        for (int i = 0; i < kControlTrucks; ++i)
            found += ComputeGroundTransform(engineOut, candidates[size_t(i)], *yard.m_trucks[size_t(i)]) ? 1 : 0;
        benchmark::DoNotOptimize(engineOut);
        const Clock::time_point b = Clock::now();
        for (int i = 0; i < kControlTrucks; ++i)
            found -= DirectGround(plainOut, candidates[size_t(i)], *yard.m_trucks[size_t(i)]) ? 1 : 0;
        benchmark::DoNotOptimize(plainOut);
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);
        // Checked after the last stamp, so it costs neither side. found returns to zero when both
        // sides placed equally many trucks, and the matrices compared are those of the last truck.
        // DirectGround therefore has to follow any change to the arithmetic of
        // ComputeGroundTransform.
        same = same && found == 0 && engineOut == plainOut;
    }
    yard.Stop();
    // Times are reported only when the results agreed in every iteration, as a ratio between
    // different work would mean nothing.
    if (!same) {
        state.SkipWithError("the two sides placed the trucks differently");
        return;
    }
    times.Report(state, "ground");
    state.SetItemsProcessed(int64_t(state.iterations()) * kControlTrucks);
}
BENCHMARK(BM_GroundTransformAgainstTraces)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace
