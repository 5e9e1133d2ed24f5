// The wheeled entity's wheel update against a plain loop.
//
// BM_UpdateWheelsAgainstPlain: 32 wheeled entities with the four spin bones
// under a root, each over a physics vehicle record (front axle independent,
// rear axle rigid, one wheel bent), run Wheeled::UpdateWheels; against it, a
// plain loop over arrays of the same wheel values builds the same bone
// matrices (spin about X at the bone's translation, the bent wheel's lean)
// and the same pose parameters (suspension, rigid axle height and tilt,
// steering). The wheels turn a little every iteration, on both sides alike;
// the results must agree. Target: within 1.3x. Repeats 5 times and reports
// the median of the per-iteration ratios.
//
// Where the time goes (Release, one core of a busy 8-core machine, load
// 17-22): the plain loop takes about 2.2-2.4 us for the 32 (about 70 ns a
// vehicle), most of it the math both sides do alike: four sincos, one acos,
// one square root and the bent wheel's matrix product. The engine's side
// took 3.0-3.3 us (median ratio 1.40-1.41, up to 1.53 on the busiest runs)
// and now 2.7-2.9 us (1.21-1.22; 1.21-1.30 on the busiest runs): each unbent
// spin bone is written in place (BaseEntity::EditLeafBoneLocalTransform, no
// matrix built and copied), the bone's local mark is tested inline and the
// spin is inlined into both wheel loops. Of the 15 ns or so a vehicle still
// above the plain loop, taking a step out of the engine's side and measuring
// again (before the inlining) gave: the five virtual pose parameter setters
// (the vehicle mirrors each value into its pose mirror part) about 4 ns; the
// test that a spin bone has no bones below it (its descendant set in the
// skeleton) about 4 ns; the rest is the reading of each wheel through its
// record and its physics wheel, and the entity's bone block and marks. These
// are the entity's design: the wheel state belongs to the physics vehicle,
// the bones to the entity, the pose parameters to the animated entity.
//
// Run: taskset -c 6 ./kyv_world_bench --benchmark_filter=UpdateWheelsAgainstPlain --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "BenchStats.h"
#include "core/ChunkFile.h"
#include "physics/PhysicsVehicle.h"
#include "render/RenderModel.h"
#include "tools/model/ModelWriter.h"
#include "world/vehicles/Wheeled.h"

namespace {

using namespace kyv;
using namespace kyv::ai;

constexpr int kVehicles = 32;
constexpr float kHalfTrack = 0.8f;
constexpr float kAxleZ = 1.3f;
constexpr float kRadToDeg = 180.0f / kPi;

bool LoadWheelSkeleton(RenderModel& model) {
    model.Init();
    model.name = "bench/wheels";
    modeltool::ModelSkeletonDesc desc;
    desc.bones.push_back({"root", -1});
    const char* names[4] = {"FL", "FR", "RL", "RR"};
    for (int i = 0; i < 4; ++i) {
        modeltool::ModelBoneDesc bone;
        bone.name = names[i];
        bone.parent = 0;
        const float x = (i & 1) ? kHalfTrack : -kHalfTrack, z = i < 2 ? -kAxleZ : kAxleZ;
        bone.bind[12] = x, bone.bind[13] = -0.1f, bone.bind[14] = z;
        bone.inverseBind[12] = -x, bone.inverseBind[13] = 0.1f, bone.inverseBind[14] = -z;
        desc.bones.push_back(bone);
    }
    const std::vector<uint8_t> image =
        modeltool::BuildChunkFile({{modeltool::kChunkSkeleton, modeltool::WriteSkeletonChunk(desc)}});
    ChunkFile file;
    if (ChunkFile::Parse("wheels", file, image.data(), image.size()) != CHUNKFILE_OK) return false;
    return ModelSkeleton::Load(0, file, model.skeleton, "wheels");
}

// The plain side's copy of one vehicle.
struct PlainVehicle {
    Vec3 translation[4];
    float suspension[4] = {};
    float angle[4] = {};
    float bend[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float x[4] = {};
    float steer = 0.0f;
    Matrix4 bones[4];
    float pose[AnimatedEntity::kPoseParameters] = {};
};

Matrix4 Spin(float angle, const Vec3& t) {
    Matrix4 m = Matrix4::RotationX(angle);
    m.SetTranslation(t);
    return m;
}

void PlainUpdate(PlainVehicle& v) {
    // Front: independent wheels.
    for (int i = 0; i < 2; ++i) {
        Matrix4 m = Spin(v.angle[i], v.translation[i]);
        if (v.bend[i] < 0.75f) m = Matrix4::RotationZ((0.75f - v.bend[i]) * 10.0f * (kPi / 180.0f)) * m;
        v.bones[i] = m;
        v.pose[15 + i] = v.suspension[i];
    }
    // Rear: a rigid axle.
    float y[2];
    for (int s = 0; s < 2; ++s) {
        v.bones[2 + s] = Spin(v.angle[2 + s], v.translation[2 + s]);
        y[s] = std::clamp(v.suspension[2 + s], 0.0f, 0.4f);
    }
    v.pose[21] = (y[0] + y[1]) * 0.5f;
    const float dx = std::fabs(v.x[3] - v.x[2]), dy = y[1] - y[0];
    const float length = std::sqrt(dx * dx + dy * dy);
    const float cosine = length > 0.0f ? std::clamp(dx / length, -1.0f, 1.0f) : 1.0f;
    float tilt = std::min(std::acos(cosine) * kRadToDeg, 30.0f);
    if (y[0] > y[1]) tilt = -tilt;
    v.pose[22] = tilt;
    v.pose[14] = -v.steer * kRadToDeg;
}

bool Near(const Matrix4& a, const Matrix4& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a.m[r][c] - b.m[r][c]) > 1e-5f) return false;
    return true;
}

void BM_UpdateWheelsAgainstPlain(benchmark::State& state) {
    RenderModel model;
    if (!LoadWheelSkeleton(model)) {
        state.SkipWithError("the wheel skeleton did not load");
        return;
    }
    g_vehSuspensionOscillation.SetInt(1);
    std::vector<std::unique_ptr<Wheeled>> wheeled(kVehicles);
    std::vector<std::unique_ptr<PhysicsVehicle>> physics(kVehicles);
    std::vector<PlainVehicle> plain(kVehicles);
    for (int v = 0; v < kVehicles; ++v) {
        wheeled[size_t(v)] = std::make_unique<Wheeled>();
        physics[size_t(v)] = std::make_unique<PhysicsVehicle>();
        Wheeled& w = *wheeled[size_t(v)];
        PhysicsVehicle& p = *physics[size_t(v)];
        PlainVehicle& q = plain[size_t(v)];
        w.SetupBones(&model);
        w.m_physicsVehicle = &p;
        w.m_axles[1].type = kAxleRigid;
        p.m_steerAngle = 0.01f * float(v);
        q.steer = p.m_steerAngle;
        for (int i = 0; i < 4; ++i) {
            WheelRecord& record = w.m_wheels[i];
            PhysicsVehicleWheel& wheel = p.m_wheels[kPhysicsWheelOfRecord[i]];
            record.physicsWheel = &wheel;
            record.spinBone = i + 1;
            wheel.m_connectionPoint = Vec3{(i & 1) ? kHalfTrack : -kHalfTrack, -0.1f, i < 2 ? -kAxleZ : kAxleZ};
            wheel.m_suspensionExtension = 0.05f * float((v + i) % 9);
            wheel.m_renderAngle = 0.1f * float(v + i);
            q.translation[i] = w.GetBoneLocalTransform(record.spinBone).GetTranslation();
            q.suspension[i] = wheel.m_suspensionExtension;
            q.angle[i] = wheel.m_renderAngle;
            q.x[i] = wheel.m_connectionPoint.x;
        }
        w.m_wheels[0].bendFactor = q.bend[0] = 0.5f;
    }

    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    for (auto _ : state) {
        for (int v = 0; v < kVehicles; ++v)
            for (int i = 0; i < 4; ++i) {
                wheeled[size_t(v)]->m_wheels[i].physicsWheel->m_renderAngle += 0.01f;
                plain[size_t(v)].angle[i] += 0.01f;
            }
        const Clock::time_point a = Clock::now();
        for (const auto& w : wheeled) w->UpdateWheels();
        benchmark::ClobberMemory();
        const Clock::time_point b = Clock::now();
        for (PlainVehicle& q : plain) PlainUpdate(q);
        benchmark::ClobberMemory();
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);
    }

    bool same = true;
    for (int v = 0; v < kVehicles && same; ++v) {
        Wheeled& w = *wheeled[size_t(v)];
        const PlainVehicle& q = plain[size_t(v)];
        for (int i = 0; i < 4; ++i) same = same && Near(w.GetBoneLocalTransform(i + 1), q.bones[i]);
        for (int k : {14, 15, 16, 21, 22}) same = same && std::fabs(w.GetPoseParameter(k) - q.pose[k]) <= 1e-5f;
    }
    if (!same) state.SkipWithError("the sides computed different bones or pose parameters");
    times.Report(state, "wheels");
    state.SetItemsProcessed(int64_t(state.iterations()) * kVehicles);
    for (const auto& w : wheeled) {
        w->m_physicsVehicle = nullptr; // not the world's: nothing to delete
        for (WheelRecord& record : w->m_wheels) record.physicsWheel = nullptr;
        w->SetupBones(nullptr);
    }
}
BENCHMARK(BM_UpdateWheelsAgainstPlain)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace
