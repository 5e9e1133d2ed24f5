// The auto-fade remove list's frame pass against a plain loop.
//
// BM_AutoFadeAgainstPlainLoop: 500 listed entities (a full list) with scene
// items, 20 of them drawn in the frame, none due for removal; the list's
// Update (each id resolved, the scene item tested, the out-of-sight countdown
// and the lifetime kept, the crowd count) against a plain loop over the same
// ids that resolves each, tests its scene item and counts down a float of its
// own. Target: within 1.3x.
//
// Both sides run in every iteration and are timed apart; the benchmark
// repeats 5 times and reports the median of the per-iteration ratios.
//
// Run: ./kyv_world_bench --benchmark_filter=AutoFade
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchStats.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/Timer.h"
#include "scene/Scene.h"
#include "world/entity/AutoFadeRemoveList.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"

namespace {

using namespace kyv;
using namespace kyv::ai;

constexpr uint32_t kListed = AutoFadeRemoveList::kCapacity;
constexpr uint32_t kDrawn = 20;
constexpr uint32_t kOnScreenMask = 0x01F7FFFFu;

void BM_AutoFadeAgainstPlainLoop(benchmark::State& state) {
    CloseCvarRegistration();
    ClassInfo::ResetRegistry();
    ClassInfo::Register(EntityContainer::s_classInfo);
    ClassInfo::Register(BaseEntity::s_classInfo);
    Scene& scene = GetScene();
    scene.InitRender();
    EntityDef def;
    def.m_name = "leftover";
    def.m_class = &BaseEntity::s_classInfo;
    EntityContainer* container = CreateEntityContainer();
    std::vector<EntityId> ids;
    for (uint32_t i = 0; i < kListed; ++i) {
        BaseEntity* entity =
            container->GetEntity(container->SpawnEntity("leftover", &def, nullptr, kNoEntity, true));
        if (entity == nullptr) {
            state.SkipWithError("no entity");
            return;
        }
        if (entity->m_sceneItem == 0) entity->UpdateRenderObject();
        if (i % (kListed / kDrawn) == 0) {
            SceneItem* item = scene.GetItem(entity->m_sceneItem);
            if (item != nullptr) scene.Mark(item->m_viewMask, item->m_viewFrame, 1u);
        }
        AutoFadeRemoveList::Add(entity, 1e9f, -1.0f);
        ids.push_back(entity->m_id);
    }
    GetGameTimer().SetDelta(1.0f / 60.0f);
    std::vector<float> plainLeft(kListed, 1e9f);

    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    uint32_t plainVisible = 0;
    for (auto _ : state) {
        const Clock::time_point a = Clock::now();
        AutoFadeRemoveList::Update();
        const Clock::time_point b = Clock::now();
        const float dt = GetGameTimer().GetDelta();
        uint32_t visible = 0;
        for (uint32_t i = 0; i < kListed; ++i) {
            const BaseEntity* entity = EntityId::Get(ids[i]);
            if (entity == nullptr) continue;
            if (scene.IsItemVisible(entity->m_sceneItem, kOnScreenMask)) ++visible;
            else plainLeft[i] -= dt;
        }
        plainVisible = visible;
        benchmark::DoNotOptimize(plainLeft.data());
        benchmark::ClobberMemory();
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);
    }
    if (AutoFadeRemoveList::GetCount() != kListed || plainVisible != kDrawn)
        state.SkipWithError("the list lost an entry or the drawn items were not seen");
    times.Report(state, "list");
    state.SetItemsProcessed(int64_t(state.iterations()) * kListed);
    AutoFadeRemoveList::Clear();
    DestroyEntityContainer();
    scene.Unload();
    scene.Shutdown();
    GetGameTimer().SetDelta(0.0f);
}
BENCHMARK(BM_AutoFadeAgainstPlainLoop)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace
