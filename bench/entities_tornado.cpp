// Tornado::ApplyForces with 64 caught bodies (all catching, so each takes the
// swirl's force at its lever) against the same force calls made directly: a
// plain loop over the 64 bodies that reads each body's place, computes the
// same aim and push, wakes the body, reads its spin (which picks the centre or
// the lever) and adds the force at the same point.
// No step runs between passes, so every pass sees the same states.
// Target: ApplyForces within 1.2x of the plain loop (BM_TornadoForcesRatio's
// counter "ratio"; "engine_ns" and "bare_ns" per body and pass).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "BenchStats.h"
#include "EntityBenchSupport.h"
#include "core/ClassInfo.h"
#include "core/Timer.h"
#include "entities/EntityLibraryClasses.h"
#include "entities/Tornado.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"

namespace {

using namespace kyv;

constexpr int kBodies = 64;
constexpr int kPasses = 200;
constexpr float kDelta = 1.0f / 64.0f;

class TornadoScene {
public:
    TornadoScene() {
        bench::RegisterEntityBenchClasses();
        bench::StartEntityBenchPhysics();
        container = ai::CreateEntityContainer();
        tornadoDef.m_name = "tornado";
        tornadoDef.m_class = &game::Tornado::ClassRecord();
        crateDef.m_name = "crate";
        crateDef.m_class = ai::FindGameClass("BaseEntity");
        tornado = game::Tornado::Cast(container->GetEntity(
            container->SpawnEntity(tornadoDef.GetName(), &tornadoDef, nullptr, ai::kNoEntity, true)));
        if (tornado == nullptr) return;
        tornado->m_innerRadius = 4.0f;
        tornado->m_radius = 60.0f;
        tornado->SetPos(Vec3{0.0f, -20.0f, 0.0f});
        // A ring of bodies 30 units out: beyond three inner radii, so all
        // stay catching.
        for (int i = 0; i < kBodies; ++i) {
            const float angle = 6.2831853f * float(i) / float(kBodies);
            const Vec3 at{30.0f * std::cos(angle), float(i % 4), 30.0f * std::sin(angle)};
            ai::BaseEntity* crate = container->GetEntity(
                container->SpawnEntity(crateDef.GetName(), &crateDef, nullptr, ai::kNoEntity, true));
            if (crate == nullptr) return;
            PhysicsObject* body = PhysicsShared_CreateBox(nullptr, nullptr, Vec3{0.5f, 0.5f, 0.5f},
                                                          Matrix4::FromTranslation(at), false, 0);
            if (body == nullptr) return;
            body->m_owner = crate;
            crate->m_physicsObject = body;
            bodies.push_back(body);
        }
        tornado->UpdateCaught();
    }
    ~TornadoScene() {
        ai::DestroyEntityContainer();
        bench::StopEntityBenchPhysics();
    }
    TornadoScene(const TornadoScene&) = delete;
    TornadoScene& operator=(const TornadoScene&) = delete;

    ai::EntityContainer* container = nullptr;
    ai::EntityDef tornadoDef, crateDef;
    game::Tornado* tornado = nullptr;
    std::vector<PhysicsObject*> bodies;
};

double EnginePass(TornadoScene& scene) {
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < kPasses; ++pass) scene.tornado->ApplyForces(kDelta);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The same aim and push as the tornado's catching state, over the bodies
// held directly.
double BarePass(TornadoScene& scene) {
    const game::Tornado& tornado = *scene.tornado;
    const Vec3 axis = scene.tornado->GetWorldPosition() + Vec3{0.0f, 20.0f, 0.0f};
    const float r = tornado.m_innerRadius;
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < kPasses; ++pass) {
        for (PhysicsObject* body : scene.bodies) {
            Matrix4 transform;
            const Vec3 point = body->GetRealTransform(transform).GetTranslation();
            const Vec3 d = axis - point;
            const float n = std::sqrt(d.x * d.x + d.z * d.z + 1.1920929e-7f);
            const Vec3 side{d.z / n, 0.0f, -d.x / n};
            const Vec3 aim = d + side * r;
            const float len = aim.Length();
            const float push = (std::exp(0.8f * r / len) - 0.99f) / std::max(len, 1.0f) *
                               tornado.m_catchForce * body->GetMass();
            body->Activate();
            // A body spinning fast is pushed at its centre, as the tornado does.
            const Vec3 w = body->GetAngularVelocity();
            if (w.LengthSquared() > 4.0f)
                body->AddForce(aim * push, ForceMode::Force);
            else
                body->AddForceAtPos(aim * push, point + side * 0.1f, ForceMode::Force);
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_TornadoForcesRatio(benchmark::State& state) {
    TornadoScene scene;
    if (scene.tornado == nullptr || int(scene.bodies.size()) != kBodies ||
        scene.tornado->GetCaughtCount() != kBodies) {
        state.SkipWithError("the tornado did not catch every body");
        return;
    }
    kyv::bench::RunAlternatingPasses(
        state, double(kBodies) * kPasses, [&] { return EnginePass(scene); }, [&] { return BarePass(scene); });
    for (int i = 0; i < scene.tornado->GetCaughtCount(); ++i)
        if (scene.tornado->GetCaught(i).state != game::Tornado::CatchState::Catching)
            state.SkipWithError("a body left the catching state");
}
BENCHMARK(BM_TornadoForcesRatio)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
