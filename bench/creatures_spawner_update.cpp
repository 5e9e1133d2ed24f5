// The update of 16 monster spawners (MonsterSpawner::Update) against a plain
// loop of the same work: for each spawner the delay since its last spawn,
// its squad resolved and its member count against max_active_npc, then the
// view tests (the main view within min_distance; within max_distance and
// the spawner's scene item drawn this frame). Every spawner is active, due
// and its squad has room, so each one reaches the view tests: 8 stand 5
// units from the view (within min_distance 10) and 8 stand 20 away with
// their items marked drawn, so no spawn happens and both passes stay
// comparable. No physics world: nothing here has a body.
// Target: the updates within 1.2x of the plain loop (BM_SpawnerUpdateRatio's
// counter "ratio"; "engine_ns" and "bare_ns" per spawner update).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "BenchStats.h"
#include "core/ClassInfo.h"
#include "core/Math.h"
#include "core/Timer.h"
#include "creatures/CreatureClasses.h"
#include "creatures/monsters/MonsterSpawner.h"
#include "creatures/monsters/Squad.h"
#include "entities/EntityLibraryClasses.h"
#include "scene/Scene.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"

namespace {

using namespace kyv;

constexpr int kSpawners = 16;
constexpr int kUpdatesPerPass = 2000;

class SpawnerField {
public:
    SpawnerField() {
        game::InstallEntityLibraryClasses();
        game::InstallCreatureClasses();
        ClassInfo::ResetRegistry();
        ClassInfo::Register(ai::EntityContainer::s_classInfo);
        ai::RegisterGameClasses();
        Scene& scene = GetScene();
        scene.InitRender();
        scene.m_viewCameras[0] = &scene.GetFixedCamera();
        scene.GetFixedCamera().m_position = Vec3{0.0f, 2.0f, 0.0f};
        container = ai::CreateEntityContainer();
        spawnerDef.m_name = "spawner";
        spawnerDef.m_class = &game::MonsterSpawner::ClassRecord();
        squadDef.m_name = "squad";
        squadDef.m_class = &game::Squad::ClassRecord();
        GetGameTimer().SetGameTime(100.0f);
        if (container == nullptr) return;
        for (int i = 0; i < kSpawners; ++i) {
            auto* squad = game::Squad::Cast(Spawn(squadDef));
            auto* spawner = game::MonsterSpawner::Cast(Spawn(spawnerDef));
            if (squad == nullptr || spawner == nullptr) continue;
            const float angle = float(i) * 0.7853982f;
            const float distance = i % 2 == 0 ? 5.0f : 20.0f;
            spawner->SetPos(Vec3{std::sin(angle) * distance, 0.0f, std::cos(angle) * distance});
            spawner->m_active = true;
            spawner->m_squad = squad->m_id;
            spawner->SetUpdating(true);
            spawners.push_back(spawner);
        }
    }
    ~SpawnerField() {
        ai::DestroyEntityContainer();
        GetScene().Unload();
        GetScene().Shutdown();
    }
    SpawnerField(const SpawnerField&) = delete;
    SpawnerField& operator=(const SpawnerField&) = delete;

    ai::BaseEntity* Spawn(ai::EntityDef& def) {
        return container->GetEntity(
            container->SpawnEntity(def.GetName(), &def, nullptr, ai::kNoEntity, true));
    }
    // Every spawner's item drawn in the first view this frame (the scene's
    // visibility pass marks them so).
    void MarkDrawn() {
        Scene& scene = GetScene();
        for (game::MonsterSpawner* spawner : spawners)
            if (SceneItem* item = scene.GetItem(spawner->m_sceneItem))
                scene.Mark(item->m_viewMask, item->m_viewFrame, 1u);
    }

    ai::EntityContainer* container = nullptr;
    ai::EntityDef spawnerDef;
    ai::EntityDef squadDef;
    std::vector<game::MonsterSpawner*> spawners;
    int64_t engineBlocked = 0;
    int64_t bareBlocked = 0;
};

double EnginePass(SpawnerField& field) {
    int64_t blocked = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < kUpdatesPerPass; ++pass) {
        for (game::MonsterSpawner* spawner : field.spawners) {
            spawner->Update();
            blocked += spawner->m_spawnCount == 0 ? 1 : 0;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    field.engineBlocked = blocked;
    benchmark::DoNotOptimize(blocked);
    return seconds;
}

double BarePass(SpawnerField& field) {
    int64_t blocked = 0;
    const Scene& scene = GetScene();
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < kUpdatesPerPass; ++pass) {
        for (game::MonsterSpawner* spawner : field.spawners) {
            bool spawns = false;
            if (spawner->m_active &&
                GetGameTimer().GetGameTime() > spawner->m_lastSpawnTime + spawner->m_spawnDelay) {
                const game::Squad* squad = game::Squad::Cast(ai::GetPresentEntity(spawner->m_squad));
                if (squad != nullptr && squad->GetMemberCount() < spawner->m_maxActiveNPC) {
                    const Vec3 position = spawner->GetWorldPosition();
                    spawns = !(spawner->m_minDistance > 0.0f &&
                               scene.IsWithinViewDistance(position, spawner->m_minDistance)) &&
                             !(spawner->m_maxDistance > 0.0f &&
                               scene.IsWithinViewDistance(position, spawner->m_maxDistance) &&
                               spawner->IsVisible(game::MonsterSpawner::kSeenViewMask));
                }
            }
            blocked += spawns ? 0 : 1;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    field.bareBlocked = blocked;
    benchmark::DoNotOptimize(blocked);
    return seconds;
}

void BM_SpawnerUpdateRatio(benchmark::State& state) {
    SpawnerField field;
    if (int(field.spawners.size()) != kSpawners) {
        state.SkipWithError("the spawners were not made");
        return;
    }
    field.MarkDrawn();
    kyv::bench::RunAlternatingPasses(
        state, double(kSpawners) * kUpdatesPerPass, [&] { return EnginePass(field); },
        [&] { return BarePass(field); });
    const int64_t all = int64_t(kSpawners) * kUpdatesPerPass;
    if (field.engineBlocked != all || field.bareBlocked != all) state.SkipWithError("a spawner spawned");
}
BENCHMARK(BM_SpawnerUpdateRatio)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
