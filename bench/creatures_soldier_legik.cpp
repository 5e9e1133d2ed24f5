// The soldiers' leg IK (SoldierLegIK::Update, two legs each) against a plain
// closed-form two-bone solve over the same ground traces.
//
// The ground is the demo level's landscape in terrain sectors of the level's
// static group. 32 entities with the walker's skeleton (legs Lhip..Ltoe and
// Rhip..Rtoe, both enabled) stand on it in an 8 x 4 grid, 6 units apart,
// each turned its own way, ik_leg on. Timed: 32 frames of Update for every
// entity (per leg the bones' world positions, the ground trace, the solve in
// the hip's parent space and the four local matrices set). Against them: the
// same legs solved in world space by the law of cosines in a plain loop
// (the same four bone reads and trace, the knee from the cosine of the hip's
// angle, shortest-arc rotations as quaternions, the local matrices worked out
// from the new world matrices and set the same way). Counters: ratio
// (engine over plain; target 1.5 or less), engine_ns and bare_ns per entity
// and frame, solved (the share of legs solved, 1 when every leg finds
// walkable ground).
//
// Run: ./kyv_creatures_bench --benchmark_filter=SoldierLegIK
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "BenchStats.h"
#include "CreatureBenchSupport.h"
#include "core/Cvar.h"
#include "creatures/classes/SoldierLegIK.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsTraces.h"
#include "physics/PhysicsWorld.h"
#include "tests/world/AnimatedTestModels.h"
#include "tools/model/ModelGenerators.h"
#include "world/entity/BaseEntity.h"

namespace {

using namespace kyv;

constexpr int kLegIKSoldiers = 32;
constexpr int kLegIKFrames = 32;
constexpr uint32_t kLegIKClipMask = 2371u & ~0x40u;

Vec3 LegIKBenchStart(int i) {
    return Vec3{(float(i % 8) - 3.5f) * 6.0f, 0.0f, (float(i / 8) - 1.5f) * 6.0f};
}

class LegIKScene {
public:
    LegIKScene() {
        PhysicsWorld::Init();
        PhysicsWorld::CreateWorld(Vec3{-200, -200, -200}, Vec3{200, 200, 200}, 0.0f);
        PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
        bench::AddDemoGroundTerrain(terrainHeights);
        if (!model.SetSkeleton(modeltool::MakeWalker(false).skeleton)) return;
        RenderModel& render = model.Model();
        const char* const names[2][4] = {{"Lhip", "Lknee", "Lankle", "Ltoe"},
                                         {"Rhip", "Rknee", "Rankle", "Rtoe"}};
        for (const auto& leg : names) {
            ModelLeg& out = render.legs[render.legCount++];
            out.hip = render.skeleton.FindBone(leg[0]);
            out.knee = render.skeleton.FindBone(leg[1]);
            out.foot = render.skeleton.FindBone(leg[2]);
            out.toe = render.skeleton.FindBone(leg[3]);
        }
        for (int i = 0; i < kLegIKSoldiers; ++i) {
            auto entity = std::make_unique<ai::BaseEntity>();
            entity->SetRenderModel(&render);
            Vec3 at = LegIKBenchStart(i);
            TraceResult ground;
            TraceLine(nullptr, at + Vec3{0.0f, 150.0f, 0.0f}, at - Vec3{0.0f, 150.0f, 0.0f}, ground, 3u,
                      kLegIKClipMask);
            at.y = ground.m_hits != 0 ? ground.m_point.y : 0.0f;
            starts.push_back(at);
            game::SoldierLegIK legs;
            legs.SetFromModel(&render);
            soldiers.push_back(std::move(entity));
            records.push_back(legs);
        }
        ready = true;
        game::IkLegCvar().SetInt(1);
    }

    // Every entity in the walker's pose where it stands, as an animation
    // leaves it before the legs are adapted.
    void Pose() {
        for (size_t i = 0; i < soldiers.size(); ++i) {
            soldiers[i]->SetupBones(&model.Model());
            soldiers[i]->SetPosRot(Quat::FromAxisAngle(Vec3{0.0f, 1.0f, 0.0f}, float(i) * 0.7f), starts[i]);
        }
    }
    ~LegIKScene() {
        game::IkLegCvar().SetInt(0);
        soldiers.clear();
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
    }
    LegIKScene(const LegIKScene&) = delete;
    LegIKScene& operator=(const LegIKScene&) = delete;

    bool ready = false;
    ai::animtest::TestAnimatedModel model{"models/bench/walker_legs"};
    std::vector<std::unique_ptr<ai::BaseEntity>> soldiers;
    std::vector<game::SoldierLegIK> records;
    std::vector<Vec3> starts;
    std::vector<std::unique_ptr<float[]>> terrainHeights;
};

double LegIKEnginePass(LegIKScene& scene) {
    scene.Pose();
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kLegIKFrames; ++frame)
        for (size_t i = 0; i < scene.soldiers.size(); ++i)
            scene.records[i].Update(*scene.soldiers[i], kLegIKClipMask);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The rotation taking unit vector a onto unit vector b.
Quat BareArc(const Vec3& a, const Vec3& b) {
    const float d = std::clamp(Dot(a, b), -1.0f, 1.0f);
    const Vec3 c = Cross(a, b);
    const float s = c.Length();
    if (s < 1e-6f) return Quat::Identity();
    return Quat::FromAxisAngle(c * (1.0f / s), std::acos(d));
}

// A world matrix of the rotation part of m turned by q, standing at p.
Matrix4 BareTurned(const Matrix4& m, const Quat& q, const Vec3& p) {
    Matrix4 r = m * q.ToMatrix();
    r.SetTranslation(p);
    return r;
}

void BareSolveLeg(ai::BaseEntity& entity, const int32_t (&bones)[4]) {
    const Matrix4 hipWorld = entity.GetBoneWorldTransform(bones[0]);
    const Matrix4 kneeWorld = entity.GetBoneWorldTransform(bones[1]);
    const Matrix4 ankleWorld = entity.GetBoneWorldTransform(bones[2]);
    const Vec3 h = hipWorld.GetTranslation();
    const Vec3 k = kneeWorld.GetTranslation();
    const Vec3 a = ankleWorld.GetTranslation();
    const float toeY = entity.GetBoneWorldTransform(bones[3]).GetTranslation().y;
    const TraceFilterIgnoreEntity filter(&entity);
    TraceResult hit;
    TraceLine(&filter, a + Vec3{0.0f, 0.3f, 0.0f}, a - Vec3{0.0f, 1.0f, 0.0f}, hit, 3u, kLegIKClipMask);
    if (hit.m_hits == 0 || hit.m_normal.y < 0.70710677f) return;
    const Vec3 t{hit.m_point.x, hit.m_point.y + std::max(0.0f, a.y - toeY), hit.m_point.z};

    const float l1 = (k - h).Length();
    const float l2 = (a - k).Length();
    const float d = std::min((t - h).Length(), l1 + l2 - 0.0001f);
    const Vec3 u = (t - h).GetNormalized();
    const float cosHip = std::clamp((l1 * l1 + d * d - l2 * l2) / (2.0f * l1 * d), -1.0f, 1.0f);
    Vec3 bend = (k - h) - u * Dot(k - h, u);
    if (bend.LengthSquared() < 1e-8f)
        bend = -entity.GetWorldTransform().GetRow(2) - u * Dot(-entity.GetWorldTransform().GetRow(2), u);
    bend = bend.GetNormalized();
    const Vec3 newKnee = h + (u * cosHip + bend * std::sqrt(1.0f - cosHip * cosHip)) * l1;
    const Vec3 newAnkle = h + u * d;

    const Quat hipTurn = BareArc((k - h) * (1.0f / l1), (newKnee - h).GetNormalized());
    const Quat kneeTurn =
        BareArc(hipTurn.RotateVector((a - k) * (1.0f / l2)), (newAnkle - newKnee).GetNormalized());
    const Quat legTurn = Quat::Multiply(hipTurn, kneeTurn);
    const Matrix4 newHip = BareTurned(hipWorld, hipTurn, h);
    const Matrix4 newKneeWorld = BareTurned(kneeWorld, legTurn, newKnee);
    const Quat footTurn = BareArc(legTurn.RotateVector(ankleWorld.GetRow(1)).GetNormalized(), hit.m_normal);
    const Matrix4 newAnkleWorld = BareTurned(ankleWorld, Quat::Multiply(legTurn, footTurn), newAnkle);

    const Matrix4 parentWorld = entity.GetBoneWorldTransform(entity.GetBoneParent(bones[0]));
    const Matrix4 toeLocal = entity.GetBoneLocalTransform(bones[3]);
    entity.SetBoneLocalTransform(bones[0], newHip * parentWorld.InverseRigid());
    entity.SetBoneLocalTransform(bones[1], newKneeWorld * newHip.InverseRigid());
    entity.SetBoneLocalTransform(bones[2], newAnkleWorld * newKneeWorld.InverseRigid());
    entity.SetBoneLocalTransform(bones[3], toeLocal);
}

double LegIKBarePass(LegIKScene& scene) {
    scene.Pose();
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kLegIKFrames; ++frame)
        for (size_t i = 0; i < scene.soldiers.size(); ++i)
            for (int32_t leg = 0; leg < scene.records[i].count; ++leg)
                BareSolveLeg(*scene.soldiers[i], scene.records[i].legs[leg]);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SoldierLegIKAgainstAPlainSolve(benchmark::State& state) {
    LegIKScene scene;
    if (!scene.ready) {
        state.SkipWithError("the walker's skeleton was not made");
        return;
    }
    bench::RunAlternatingPasses(
        state, double(kLegIKSoldiers) * kLegIKFrames, [&] { return LegIKEnginePass(scene); },
        [&] { return LegIKBarePass(scene); });
    // The share of the legs solved in the pose (1: every leg finds walkable
    // ground within reach).
    scene.Pose();
    int solved = 0;
    for (size_t i = 0; i < scene.soldiers.size(); ++i) {
        Matrix4 out[4];
        for (int32_t leg = 0; leg < scene.records[i].count; ++leg)
            solved += scene.records[i].SolveLeg(out, leg, *scene.soldiers[i], kLegIKClipMask) ? 1 : 0;
    }
    state.counters["solved"] = double(solved) / (2.0 * kLegIKSoldiers);
}
BENCHMARK(BM_SoldierLegIKAgainstAPlainSolve)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
