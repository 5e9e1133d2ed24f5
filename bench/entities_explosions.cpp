// BlastWave::Detonate over 128 bodies (one damageable entity each, spread
// inside a 20-unit blast) against the same sphere query, impulses, torques
// and TakeDamage calls made directly, with the falloff written inline. The
// explosions are spawned before each timed pass and their deletions flushed
// after it; the world is never stepped, so every pass meets the same bodies.
// Target: Detonate within 1.3x of the direct calls (BM_ExplosionsRatio's
// counter "ratio"; "engine_ns" and "bare_ns" per body reached).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "BenchStats.h"
#include "EntityBenchSupport.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/Timer.h"
#include "entities/EntityLibraryClasses.h"
#include "entities/PhysExplosion.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsOverlap.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"

namespace {

using namespace kyv;

constexpr int kBodies = 128;
constexpr int kBlasts = 64; // detonations in one pass
// SpawnBlast gives this radius to each wave, and the direct pass uses it for its query and its
// falloff, so both reach equally far.
constexpr float kRadius = 20.0f;
// Force and damage are read by the direct pass alone. SpawnBlast does not hand them to the wave,
// so changing them here leaves Detonate's own values as they were.
constexpr float kForce = 500.0f;
constexpr float kDamage = 120.0f;

class BlastScene {
public:
    // The physics world and its group masks are set up before the first body is made. A victim or
    // body that cannot be made is skipped, which leaves the list short for the benchmark to
    // notice.
    BlastScene() {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        bench::RegisterEntityBenchClasses();
        container = ai::CreateEntityContainer();
        PhysicsWorld::Init();
        PhysicsWorld::CreateWorld(Vec3{-100, -100, -100}, Vec3{100, 100, 100}, 0.0f);
        PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
        marker.m_name = "marker";
        marker.m_class = &ai::BaseEntity::s_classInfo;
        blast.m_name = "blast";
        blast.m_class = &game::BlastWave::ClassRecord();
        for (int i = 0; i < kBodies; ++i) {
            ai::BaseEntity* victim = container->GetEntity(
                container->SpawnEntity(marker.GetName(), &marker, nullptr, ai::kNoEntity, true));
            if (victim == nullptr) continue;
            // A spiral inside the blast, never at its centre.
            const float angle = float(i) * 0.7f;
            // Distances run from 2 to 17 and heights from -2 to 2, so the farthest centre lies
            // about 17.1 units out, inside the radius of 20. Body 16 has body 0's distance again,
            // but at another angle.
            const float distance = 2.0f + float(i % 16);
            const Vec3 position{std::cos(angle) * distance, float(i % 5) - 2.0f, std::sin(angle) * distance};
            victim->SetPos(position);
            victim->m_flags = uint8_t(victim->m_flags | ai::kEntityDamageable);
            // A hit takes at most 120, which is far below the precision of a float at 1e30, so
            // repeated blasts do not wear the victims down.
            victim->m_health = victim->m_maxHealth = 1e30f;
            PhysicsObject* body = PhysicsShared_CreateSphere(nullptr, nullptr, 0.5f,
                                                             Matrix4::FromTranslation(position), false, 0);
            if (body == nullptr) continue;
            // This link is how the direct pass gets from a body found by the query to the entity
            // it damages.
            body->m_owner = victim;
            bodies.push_back(body);
        }
    }
    // Owners are cleared before the bodies are deleted, and the deleted bodies are freed while the
    // world still exists. The entities go last, when no body points at them.
    ~BlastScene() {
        for (PhysicsObject* body : bodies) {
            body->m_owner = nullptr;
            PhysicsWorld::DeleteObject(body);
        }
        PhysicsWorld::FreeDeletedObjects();
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
        ai::DestroyEntityContainer();
    }
    BlastScene(const BlastScene&) = delete;
    BlastScene& operator=(const BlastScene&) = delete;

    game::BlastWave* SpawnBlast() {
        auto* wave = game::BlastWave::Cast(container->GetEntity(
            container->SpawnEntity(blast.GetName(), &blast, nullptr, ai::kNoEntity, true)));
        if (wave == nullptr) return nullptr;
        wave->m_blastMaxDistance = kRadius;
        // The direct pass makes no camera shake, so the wave must not spend time on one either.
        wave->m_applyShake = false;
        wave->SetPos(Vec3{});
        return wave;
    }

    ai::EntityContainer* container = nullptr;
    ai::EntityDef marker, blast;
    std::vector<PhysicsObject*> bodies;
};

double EnginePass(BlastScene& scene) {
    game::BlastWave* waves[kBlasts] = {};
    // Every wave is spawned before the clock starts, and the deletions are flushed after it has
    // stopped.
    for (game::BlastWave*& wave : waves) wave = scene.SpawnBlast();
    const auto start = std::chrono::steady_clock::now();
    for (game::BlastWave* wave : waves)
        if (wave != nullptr) wave->Detonate();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    scene.container->FlushDeletions();
    scene.container->FlushDeletions();
    return seconds;
}

// Returns the factor that scales a vector to unit length, not the vector itself. The small addend
// keeps a zero length from dividing by zero: the result is then about 2896, and a zero vector
// stays zero.
float Normalise(float lengthSquared) {
    return 1.0f / std::sqrt(lengthSquared + 1.1920929e-7f);
}

double BarePass(BlastScene& scene) {
    game::BlastWave* waves[kBlasts] = {};
    for (game::BlastWave*& wave : waves) wave = scene.SpawnBlast();
    const auto start = std::chrono::steady_clock::now();
    for (game::BlastWave* wave : waves) {
        if (wave == nullptr) continue;
        const Vec3 centre = wave->GetWorldPosition();
        OverlapResultList list;
        PhysicsShared_OverlapSphereDynamic(list, centre, kRadius);
        for (uint32_t i = 0; i < list.m_count; ++i) {
            PhysicsObject* body = list.m_objects[i];
            // The owner is used without a test, which relies on BlastScene giving one to every
            // body it keeps. A dynamic body without an owner must not be added to this world.
            auto* victim = static_cast<ai::BaseEntity*>(body->m_owner);
            const Vec3 offset = victim->GetCenterPos() - centre;
            const float distance = offset.Length();
            const Vec3 n = offset * Normalise(Dot(offset, offset));
            // The lift tilts the push upwards before it is normalised again: a level direction (1,
            // 0, 0) becomes about (0.995, 0.0995, 0).
            const Vec3 lifted = n + Vec3{0.0f, 0.1f, 0.0f};
            const Vec3 direction = lifted * Normalise(Dot(lifted, lifted));
            // The push reaches zero at 0.7 of the radius. At distance 5 it is 1 - (5 + 6) / 20 =
            // 0.45, an impulse of 225; from 14 outwards it is 0, though torque and damage still
            // apply.
            const float push = std::fmax(0.0f, 1.0f - (distance + 0.3f * kRadius) / kRadius);
            body->Activate();
            body->AddForceAtPos(direction * (push * kForce), centre, ForceMode::Impulse);
            // The offset keeps its length here, so the torque grows with distance, while the
            // factor falls from 1 at the centre to 0.5 at the full radius.
            body->AddTorque(offset * (353.42917f * (1.0f - 0.5f * distance / kRadius)), ForceMode::Impulse);
            ai::DamageInfo damage;
            // Damage falls linearly, to 90 at distance 5, and never below 1, even for a body that
            // touches the sphere with its centre outside.
            damage.InitWithDir(n, centre, std::fmax(1.0f, (1.0f - distance / kRadius) * kDamage), wave,
                               nullptr, ai::kDmgExplosion | ai::kDmgAlwaysGib);
            victim->TakeDamage(damage);
        }
        // Only the request to remove the wave is timed; the flushes come after the clock has been
        // read.
        wave->Remove();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    scene.container->FlushDeletions();
    scene.container->FlushDeletions();
    return seconds;
}

void BM_ExplosionsRatio(benchmark::State& state) {
    BlastScene scene;
    // The cost per body is worked out from kBodies, so a scene with fewer bodies would give a
    // wrong figure.
    if (int(scene.bodies.size()) != kBodies) {
        state.SkipWithError("the bodies were not made");
        return;
    }
    GetGameTimer().SetGameTime(1.0f);
    kyv::bench::RunAlternatingPasses(
        state, double(kBodies) * kBlasts, [&] { return EnginePass(scene); }, [&] { return BarePass(scene); });
}
BENCHMARK(BM_ExplosionsRatio)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
