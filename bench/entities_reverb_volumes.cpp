// ReverbVolumeList::Update over 64 reverb Locations, none of which holds the
// listener (every box is tested), against the same 64 box tests in a plain
// loop over the same world matrices and bounds, followed by the same reverb
// call. The Locations are made in a container of their own; building them is
// not timed.
// Target: Update within 1.3x of the plain loop (BM_ReverbVolumesRatio's
// counter "ratio"; "engine_ns" and "bare_ns" per call).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "EntityBenchSupport.h"
#include "core/ClassInfo.h"
#include "entities/EntityLibraryClasses.h"
#include "entities/TriggerEntities.h"
#include "sound/SoundSystem.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"

namespace {

using namespace kyv;

// The list is filled to its limit, so Update has the most volumes it can hold to go through.
constexpr int kVolumes = game::ReverbVolumeList::kMaxVolumes;
constexpr int kCallsPerPass = 20000;

// A copy of what one box test needs. The bounds are in the box's own space, so a point has to be
// brought there before it is compared.
struct PlainVolume {
    Matrix4 world;
    Vec3 min, max;
};

class ReverbScene {
public:
    ReverbScene() {
        bench::RegisterEntityBenchClasses();
        sound = SoundSystem::Create();
        container = ai::CreateEntityContainer();
        def.m_name = "reverb_location";
        def.m_class = &game::Location::ClassRecord();
        // The list is static and outlives any one scene, so entries from earlier use are dropped
        // before the count starts.
        game::ReverbVolumeList::Clear();
        for (int i = 0; i < kVolumes; ++i) {
            const std::string name = "hall" + std::to_string(i);
            auto* location = static_cast<game::Location*>(
                container->GetEntity(container->SpawnEntity(def.GetName(), &def, name.c_str(), ai::kNoEntity, true)));
            if (location == nullptr) continue;
            location->m_reverbVolume = true;
            // The boxes stand on a grid of 8 by 8, 20 units apart, so volume 9 is at (30, 2, 20).
            // The slanted direction turns them off the world axes.
            location->SetPosDir(Vec3{0.3f, 0.0f, -1.0f}, Vec3{float(i % 8) * 20.0f + 10.0f, 2.0f, float(i / 8) * 20.0f});
            location->SetBoxSize(Vec3{8.0f, 4.0f, 6.0f});
            location->PostLoad();
            // The copy is taken after placing, sizing and PostLoad, so the plain loop tests the
            // final transform and bounds.
            plain.push_back({location->GetWorldTransform(), location->m_localBoundsMin, location->m_localBoundsMax});
        }
    }
    // The list is emptied before its Locations are destroyed, and the sound system, which was
    // created first, goes last.
    ~ReverbScene() {
        game::ReverbVolumeList::Clear();
        ai::DestroyEntityContainer();
        SoundSystem::Destroy();
    }
    ReverbScene(const ReverbScene&) = delete;
    ReverbScene& operator=(const ReverbScene&) = delete;

    SoundSystem* sound = nullptr;
    ai::EntityContainer* container = nullptr;
    ai::EntityDef def;
    std::vector<PlainVolume> plain;
};

double EnginePass() {
    const auto start = std::chrono::steady_clock::now();
    for (int call = 0; call < kCallsPerPass; ++call) game::ReverbVolumeList::Update();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Adds to inside for each call that finds the listener in a box, so the caller can tell whether a
// loop ended early.
double BarePass(const ReverbScene& scene, int& inside) {
    const auto start = std::chrono::steady_clock::now();
    for (int call = 0; call < kCallsPerPass; ++call) {
        const Vec3 listener = scene.sound->GetListener().position;
        float level = 0.0f;
        for (const PlainVolume& v : scene.plain) {
            const Vec3 d = listener - v.world.GetTranslation();
            // Dotting the offset with the matrix rows gives its coordinates along the box's axes.
            // This replaces a full inverse and holds as long as the rows are perpendicular and of
            // unit length.
            const Vec3 local{Dot(d, v.world.GetRow(0)), Dot(d, v.world.GetRow(1)), Dot(d, v.world.GetRow(2))};
            if (local.x >= v.min.x && local.x <= v.max.x && local.y >= v.min.y && local.y <= v.max.y &&
                local.z >= v.min.z && local.z <= v.max.z) {
                level = 1.0f;
                ++inside;
                break;
            }
        }
        // The level is set on every call, also when it is 0, so the cost of the sound call is in
        // each round.
        scene.sound->SetReverbLevel(level);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ReverbVolumesRatio(benchmark::State& state) {
    const ReverbScene scene;
    if (game::ReverbVolumeList::GetCount() != kVolumes || int(scene.plain.size()) != kVolumes) {
        state.SkipWithError("the reverb volumes were not made");
        return;
    }
    int inside = 0;
    kyv::bench::RunAlternatingPasses(state, kCallsPerPass, EnginePass, [&] { return BarePass(scene, inside); });
    // A single hit breaks off the loop before all 64 boxes are tested, so the timing would no
    // longer show the full scan.
    if (inside != 0) state.SkipWithError("the listener stood in a volume");
}
BENCHMARK(BM_ReverbVolumesRatio)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
