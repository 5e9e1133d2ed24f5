// A frame of a Colossus's hit zones (Colossus::PostThink in pursuit: both
// hands swinging over a 0.05 s frame in five 12 ms sub-steps each, both
// feet and the body touching where they stand) against the same 13
// oriented-box overlaps (PhysicsShared_OverlapOrientedBox over the zones'
// bodies) issued directly.
//
// Eight Colossi with the walker's skeleton (hands on the wrists, feet on
// the ankles) stand 20 units apart, each with plain bodies (boxes of group
// 0, owned by entities that take no damage, so a hit costs only its
// bookkeeping) at its hands, its feet and behind it. Before each pass
// (untimed) every Colossus is set back where it stood, its hand swings and
// foot zones start there, and it steps half a unit aside, so that each
// swing moves and meets the same bodies every pass.
// Target: the zones within 1.3x of the plain overlaps (BM_ColossusZonesRatio's
// counter "ratio", medians of five runs; "engine_ns" and "bare_ns" per
// Colossus frame).
//
// Run: ./kyv_creatures_bench --benchmark_filter=ColossusZones
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "BenchStats.h"
#include "CreatureBenchSupport.h"
#include "creatures/classes/Colossus.h"
#include "creatures/weapons/MeleeHitQuery.h"
#include "physics/PhysicsOverlap.h"
#include "physics/PhysicsQueries.h"
#include "physics/PhysicsShared.h"
#include "tests/world/AnimatedTestModels.h"
#include "tools/model/ModelGenerators.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/StateNames.h"

namespace {

using namespace kyv;

constexpr int kColossusZonesCount = 8;
constexpr int kColossusZonesSubSteps = 5;
constexpr int kColossusZonesOverlaps = 2 * kColossusZonesSubSteps + 3;
constexpr float kColossusZonesFrame = 0.05f;
constexpr float kColossusZonesSpacing = 20.0f;
constexpr float kColossusZonesStep = 0.5f;

// One Colossus's zones where the pass puts them.
struct ColossusZonesPlace {
    game::Colossus* colossus = nullptr;
    Vec3 home;
    Matrix4 handFrom[2];
    Matrix4 handTo[2];
    Matrix4 feet[2];
    Matrix4 body;
};

class ColossusZonesSetup {
public:
    ColossusZonesSetup() {
        if (!model.SetSkeleton(modeltool::MakeWalker(false).skeleton)) return;
        ai::EntityDef& def = field.Def("bench_colossus", game::Colossus::ClassRecord());
        ai::EntityDef& plainDef = field.Def("bench_body", *ai::FindGameClass("BaseEntity"));
        for (int i = 0; i < kColossusZonesCount; ++i) {
            const float x = float(i) * kColossusZonesSpacing - 70.0f;
            auto* colossus = static_cast<game::Colossus*>(
                field.Place(def, x, 0.0f, Vec3{0.0f, 0.0f, -1.0f}, 0, &model.Model()));
            if (colossus == nullptr) continue;
            colossus->m_stateThread.Clear();
            colossus->m_behavior = game::Colossus::kBehaviorPursuit;
            colossus->m_hitBone1 = colossus->FindBone("Rwrist");
            colossus->m_hitBone2 = colossus->FindBone("Lwrist");
            colossus->m_footBone1 = colossus->FindBone("Lankle");
            colossus->m_footBone2 = colossus->FindBone("Rankle");
            colossus->m_meleeAttack1.SetBox(Vec3{-0.5f, -0.5f, -0.5f}, Vec3{0.5f, 0.5f, 0.5f});
            colossus->m_meleeAttack2.SetBox(Vec3{-0.5f, -0.5f, -0.5f}, Vec3{0.5f, 0.5f, 0.5f});
            colossus->m_rootMelee.SetBox(Vec3{-1.0f, 0.0f, -1.0f}, Vec3{1.0f, 2.0f, 1.0f});
            ColossusZonesPlace place;
            place.colossus = colossus;
            place.home = colossus->GetWorldPosition();
            // Bodies where the hands swing to, at the feet and behind.
            colossus->SetPos(place.home + Vec3{kColossusZonesStep, 0.0f, 0.0f});
            for (const int32_t bone :
                 {colossus->m_hitBone1, colossus->m_hitBone2, colossus->m_footBone1, colossus->m_footBone2})
                AddBody(plainDef, colossus->GetBoneWorldTransform(bone).GetTranslation());
            AddBody(plainDef, colossus->GetWorldPosition() + Vec3{0.0f, 1.0f, 1.0f});
            colossus->SetPos(place.home);
            places.push_back(place);
        }
    }

    // An entity of no class of its own with a box body at the point.
    void AddBody(ai::EntityDef& def, const Vec3& at) {
        ai::BaseEntity* entity = field.container->GetEntity(
            field.container->SpawnEntity(def.GetName(), &def, nullptr, ai::kNoEntity, true));
        if (entity == nullptr) return;
        entity->SetPos(at);
        PhysicsMassParams params;
        params.m_mass = 80.0f;
        PhysicsObject* body = PhysicsWorld::CreateDynamicBox(
            Matrix4::Identity(), Matrix4::FromTranslation(at), Vec3{0.3f, 0.3f, 0.3f}, 0, params);
        if (body == nullptr) return;
        body->m_owner = entity;
        entity->m_physicsObject = body;
        ++bodies;
    }

    // Every Colossus back home with its swings and feet started there, then
    // half a unit aside; the zones' transforms noted for the plain pass.
    void Prepare() {
        for (ColossusZonesPlace& place : places) {
            game::Colossus& colossus = *place.colossus;
            colossus.SetPos(place.home);
            const int32_t hands[2] = {colossus.m_hitBone1, colossus.m_hitBone2};
            game::MeleeHitQuery* swings[2] = {&colossus.m_meleeAttack1, &colossus.m_meleeAttack2};
            for (int h = 0; h < 2; ++h) {
                place.handFrom[h] = colossus.GetBoneWorldTransform(hands[h]);
                swings[h]->Start(1.0f, place.handFrom[h]);
            }
            colossus.SetPos(place.home + Vec3{kColossusZonesStep, 0.0f, 0.0f});
            const int32_t feet[2] = {colossus.m_footBone1, colossus.m_footBone2};
            game::MeleeHitQuery* touches[2] = {&colossus.m_footMelee1, &colossus.m_footMelee2};
            for (int f = 0; f < 2; ++f) {
                place.feet[f] = colossus.GetBoneWorldTransform(feet[f]);
                touches[f]->Start(1.0f, place.feet[f]);
            }
            for (int h = 0; h < 2; ++h) place.handTo[h] = colossus.GetBoneWorldTransform(hands[h]);
            const Matrix4& world = colossus.GetWorldTransform();
            place.body = world;
            place.body.SetTranslation(world.GetTranslation() + world.GetRow(2));
        }
    }

    ai::animtest::TestAnimatedModel model{"models/bench/colossus_walker"};
    bench::CreatureThinkField field{kColossusZonesFrame};
    std::vector<ColossusZonesPlace> places;
    int bodies = 0;
    int64_t engineHits = 0;
    int64_t bareFound = 0;
};

double ColossusZonesEnginePass(ColossusZonesSetup& setup) {
    setup.Prepare();
    const auto start = std::chrono::steady_clock::now();
    for (ColossusZonesPlace& place : setup.places) place.colossus->PostThink();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int64_t hits = 0;
    for (const ColossusZonesPlace& place : setup.places) {
        const game::Colossus& colossus = *place.colossus;
        hits += colossus.m_meleeAttack1.GetHitCount() + colossus.m_meleeAttack2.GetHitCount() +
                colossus.m_footMelee1.GetHitCount() + colossus.m_footMelee2.GetHitCount() +
                colossus.m_rootMelee.GetHitCount();
    }
    setup.engineHits = hits;
    return seconds;
}

// The same boxes: each hand's five sub-steps as the query computes them,
// each foot where it stands, the body one unit behind.
double ColossusZonesBarePass(ColossusZonesSetup& setup) {
    setup.Prepare();
    int64_t found = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const ColossusZonesPlace& place : setup.places) {
        const game::Colossus& colossus = *place.colossus;
        const game::MeleeHitQuery* swings[2] = {&colossus.m_meleeAttack1, &colossus.m_meleeAttack2};
        for (int h = 0; h < 2; ++h) {
            const BoundingBox box{swings[h]->GetBoxMin(), swings[h]->GetBoxMax()};
            const Quat fromRotation = Quat::FromMatrix(place.handFrom[h]);
            const Quat toRotation = Quat::FromMatrix(place.handTo[h]);
            const Vec3 fromPosition = place.handFrom[h].GetTranslation();
            const Vec3 toPosition = place.handTo[h].GetTranslation();
            for (int k = 1; k <= kColossusZonesSubSteps; ++k) {
                const float t = float(k) / float(kColossusZonesSubSteps);
                Matrix4 step = place.handTo[h];
                if (k < kColossusZonesSubSteps) {
                    step = Quat::Slerp(fromRotation, toRotation, t).ToMatrix();
                    step.SetTranslation(fromPosition + (toPosition - fromPosition) * t);
                }
                OverlapResultList list;
                PhysicsShared_OverlapOrientedBox(list, MakeOrientedBox(box, step),
                                                 game::MeleeHitQuery::kBodyKinds,
                                                 game::MeleeHitQuery::kBodyMask);
                found += list.m_count;
            }
        }
        const game::MeleeHitQuery* touches[2] = {&colossus.m_footMelee1, &colossus.m_footMelee2};
        for (int f = 0; f < 2; ++f) {
            OverlapResultList list;
            PhysicsShared_OverlapOrientedBox(
                list,
                MakeOrientedBox(BoundingBox{touches[f]->GetBoxMin(), touches[f]->GetBoxMax()}, place.feet[f]),
                game::MeleeHitQuery::kBodyKinds, game::MeleeHitQuery::kBodyMask);
            found += list.m_count;
        }
        OverlapResultList list;
        PhysicsShared_OverlapOrientedBox(
            list,
            MakeOrientedBox(BoundingBox{colossus.m_rootMelee.GetBoxMin(), colossus.m_rootMelee.GetBoxMax()},
                            place.body),
            game::MeleeHitQuery::kBodyKinds, game::MeleeHitQuery::kBodyMask);
        found += list.m_count;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    setup.bareFound = found;
    benchmark::DoNotOptimize(found);
    return seconds;
}

void BM_ColossusZonesRatio(benchmark::State& state) {
    ColossusZonesSetup setup;
    if (int(setup.places.size()) != kColossusZonesCount || setup.bodies != 5 * kColossusZonesCount) {
        state.SkipWithError("the Colossi were not made");
        return;
    }
    bench::RunAlternatingPasses(
        state, double(kColossusZonesCount), [&] { return ColossusZonesEnginePass(setup); },
        [&] { return ColossusZonesBarePass(setup); });
    state.counters["overlaps_per_frame"] = kColossusZonesOverlaps;
    state.counters["hits_per_frame"] = double(setup.engineHits) / kColossusZonesCount;
    state.counters["bodies_per_frame"] = double(setup.bareFound) / kColossusZonesCount;
    if (setup.engineHits == 0 || setup.bareFound == 0) state.SkipWithError("the zones met nothing");
}
BENCHMARK(BM_ColossusZonesRatio)->Apply(bench::RatioRuns);

} // namespace
