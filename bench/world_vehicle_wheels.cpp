// The wheels' frame work of driving trucks against the ray tests and skid
// mark calls it is made of.
//
// BM_WheelFrameAgainstCalls: 32 Vehicle entities (the generated truck's
// skeleton, the drive test car's collision model and handling) drive circles
// at full throttle over one wide static box of a game material that throws
// dust (an effect of the particle storage) and takes skid marks, with a
// shallow pool (collision group 21) over a quarter of it. Every iteration is
// one game frame of 1/32 s: Vehicle::UpdateWheelGround, UpdateDirt,
// UpdateWheelEffects and UpdateSkidmarks for each truck are timed; against
// them, for each truck, the dirt's trace line under the body's centre and
// the ray test of each wheel in contact are made directly with the same segment, group and mask into a callback that keeps
// the nearest water and ground hits, and each strip the truck reports to
// gets a Skidmarks_AddSegment with the same point, normal and direction on a
// strip of its own (started with the same values when the truck's starts).
// Between iterations, untimed: two physics sub-steps and the entity sync.
// Target: within 1.5x (counter median_ratio).
//
// Both sides run in every iteration and are timed apart; the benchmark
// repeats 5 times and reports the median of the per-iteration ratios. The
// direct side runs second, on caches the trucks warmed. Counters ray_tests
// and strip_calls give the direct side's calls a frame.
//
// Run: taskset -c 5 ./kyv_world_bench --benchmark_filter=WheelFrame
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Timer.h"
#include "particles/ParticlesStorage.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsQueries.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsTraces.h"
#include "physics/PhysicsVehicle.h"
#include "physics/PhysicsWorld.h"
#include "scene/DecalsSystem.h"
#include "scene/Skidmarks.h"
#include "script/ScriptServer.h"
#include "tests/physics/VehicleTestSupport.h"
#include "tests/world/vehicles/DriveCarRig.h"
#include "world/ai/AIManager.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/GameMaterial.h"
#include "world/game/GameWorldHooks.h"
#include "world/vehicles/Vehicle.h"

namespace {

using namespace kyv;
using namespace kyv::ai;

constexpr int kTrucks = 32;
constexpr float kFrame = 1.0f / 32.0f; // two physics sub-steps
constexpr float kWorldHalf = 256.0f;
constexpr float kFloorHalf = 200.0f;

// The probe's constants, as the wheels use them.
constexpr uint32_t kKinds = 1;
constexpr uint32_t kMask = 0x200003u;
constexpr float kHeadroom = 1.5f;
constexpr float kRadiusScale = 1.2f;

constexpr char kDefs[] = R"(
Def = {
  bench_truck = { class = 'Vehicle' },
  EffectEntity = { class = 'EffectEntity' },
  bench_wheel = { class = 'BaseEntity' },
}
)";
constexpr char kMaterials[] = R"(
Materials = {
  Default = { phys = {} },
  dirt = { phys = {}, wheels_effect = { '', 'particles/bench/dust' }, skidmark = 'skid_bench',
           skidding_sound = 'skid' },
  Water = { phys = {} },
}
)";
constexpr char kDust[] =
    "effect { system s { lifetime 0.5 move_type free } omni_emitter e { rate 30 velocity 1 }"
    " binders { e s } playback_mode looped cycle_time 1 }";

// A data folder of its own under /tmp: exe/DataSources.txt names data/.
class BenchData {
public:
    bool Create() {
        char pattern[] = "/tmp/kyv-wheel-bench-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) return false;
        m_root = made;
        std::filesystem::create_directories(m_root + "/exe");
        std::ofstream(m_root + "/exe/DataSources.txt") << m_root << "/data\n";
        Put("gamedata/materials/main.lua", kMaterials);
        Put("particles/bench/dust.psys", kDust);
        Put("particles/bench/dust_r.psys", kDust);
        Put("gamedata/decals.dat", "skid_bench { }\nskidmark_default { }\n");
        GetFileServer()->SetExecutableFolder((m_root + "/exe").c_str());
        return GetFileServer()->Init((m_root + "/exe/DataSources.txt").c_str());
    }
    ~BenchData() {
        if (m_root.empty()) return;
        GetFileServer()->Shutdown();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

private:
    void Put(const std::string& name, const std::string& text) {
        const std::filesystem::path path = m_root + "/data/" + name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string m_root;
};

// The nearest water and ground hits of one probe.
class NearestHits final : public PhysicsQueryCallback {
public:
    void Report(const PhysicsRayHit& hit) override {
        if (hit.m_object == nullptr) return;
        if (hit.m_object->GetCollisionGroup() == kPhysicsGroupWater) {
            if (!water || hit.m_distance < waterDistance) waterDistance = hit.m_distance;
            water = true;
        } else {
            if (!ground || hit.m_distance < groundDistance) groundDistance = hit.m_distance;
            ground = true;
        }
    }
    bool water = false, ground = false;
    float waterDistance = 0.0f, groundDistance = 0.0f;
};

// The calls one truck's wheel frame makes, made directly.
struct DirectCalls {
    int64_t rays = 0;
    int64_t stripCalls = 0;
    int32_t sink = 0;
    // The direct side's own strips, per truck and wheel and per kind (the
    // current and the previous strip).
    int32_t strips[kTrucks][4][2];

    DirectCalls() {
        for (auto& truck : strips)
            for (auto& wheel : truck) wheel[0] = wheel[1] = -1;
    }

    void Frame(int32_t index, Vehicle& v) {
        // The dirt's ground under the body's centre (while the truck moves
        // fast enough to gather dirt, which these always do).
        {
            const Vec3 start = v.GetCenter();
            TraceResult hit;
            const TraceFilterIgnoreEntity filter(&v);
            ++rays;
            TraceLine(&filter, start, start - Vec3{0.0f, 8.0f, 0.0f}, hit, 3u, 0x302u);
            sink += int32_t(hit.m_hits);
        }
        const Vec3 up = v.GetUp();
        for (int32_t i = 0; i < 4; ++i) {
            const WheelRecord& wheel = v.m_wheels[i];
            const PhysicsVehicleWheel* physics = wheel.physicsWheel;
            if (physics == nullptr || physics->m_groundObject == nullptr) continue;
            const BaseEntity* part = EntityId::Get(v.m_parts[i]);
            const Vec3 base = part != nullptr ? part->GetCenter()
                                              : v.GetBoneWorldTransform(wheel.spinBone).GetTranslation();
            const float r = physics->m_radius, s = physics->m_suspensionExtension, q = physics->m_travel;
            NearestHits hits;
            ++rays;
            PhysicsWorld::RayTest(base + up * (s + kRadiusScale * r + kHeadroom),
                                  base - up * (kRadiusScale * r + q - s), hits, kKinds, kMask);
            sink += int32_t(hits.ground) + int32_t(hits.water);

            Vec3 travel = physics->m_contactVelocity;
            travel = travel - wheel.contactNormal * Dot(travel, wheel.contactNormal);
            const Vec3 direction = travel.Length() > 0.01f ? travel.GetNormalized() : physics->m_forwardWorld;
            const int32_t theirs[2] = {wheel.skidMark, wheel.previousSkidMark};
            for (int32_t k = 0; k < 2; ++k) {
                int32_t& mine = strips[index][i][k];
                if (theirs[k] < 0) {
                    if (mine >= 0) {
                        ++stripCalls;
                        Skidmarks_StopWheel(mine);
                        mine = -1;
                    }
                    continue;
                }
                if (mine < 0) {
                    ++stripCalls;
                    mine = Skidmarks_StartWheel(wheel.contactPoint, wheel.contactNormal, direction,
                                                wheel.skidMarkWidth, "skid_bench");
                    if (mine < 0) continue;
                }
                ++stripCalls;
                Skidmarks_AddSegment(mine, wheel.contactPoint, wheel.contactNormal, direction, false);
            }
        }
    }
};

// The floor, the pool, the trucks on their circles.
class WheelYard {
public:
    WheelYard() : m_rig("bench/wheel_truck") {}
    WheelYard(const WheelYard&) = delete;
    WheelYard& operator=(const WheelYard&) = delete;

    const char* Start() {
        if (!m_data.Create()) return "no data folder";
        if (const char* failure = m_rig.SetUp("bench_wheel_truck")) return failure;
        m_rigUp = true;
        if (const char* failure = m_world.StartWorld(kWorldHalf)) return failure;
        if (const char* failure = m_world.StartDriving()) return failure;

        if (!GetScriptServer().Init()) return "no script server";
        m_materials = CreateGameMaterialManager();
        if (m_materials == nullptr || !m_materials->Load()) return "the materials did not load";
        m_materials->InitAll();
        if (!ParticlesStorage::Init()) return "no particle storage";
        m_decals.Init();
        if (m_decals.FindDescription("skid_bench") == nullptr) return "no skid mark kind";
        SetDecalsSystem(&m_decals);
        Skidmarks_Reset();

        CloseCvarRegistration();
        ClassInfo::ResetRegistry();
        ClassInfo::Register(EntityContainer::s_classInfo);
        if (!RegisterGameClasses()) return "the game classes were not registered";
        if (!GetScriptServer().ExecuteString(kDefs, "defs")) return "the definitions did not run";
        if (!m_defs.Load()) return "the definitions did not load";
        SetEntityDefs(&m_defs);
        m_container = CreateEntityContainer();
        if (m_container == nullptr) return "no container";

        m_floor = PhysicsWorld::CreateStaticBox(
            m_materials->GetPhysicsMaterial("dirt"), Vec3{kFloorHalf, 1.0f, kFloorHalf},
            Matrix4::FromTranslation(Vec3{0.0f, -1.0f, 0.0f}), kPhysicsGroupStatic);
        m_pool = PhysicsWorld::CreateStaticBox(
            m_materials->GetPhysicsMaterial("Water"), Vec3{kFloorHalf * 0.5f, 0.1f, kFloorHalf * 0.5f},
            Matrix4::FromTranslation(Vec3{kFloorHalf * 0.5f, 0.0f, 0.0f}), kPhysicsGroupWater);
        if (m_floor == nullptr || m_pool == nullptr) return "no ground";

        GameTimer& timer = GetGameTimer();
        timer.SetGameTime(100.0f);
        timer.SetDelta(kFrame);
        const EntityDef* def = m_defs.Find("bench_truck");
        const EntityDef* wheelDef = m_defs.Find("bench_wheel");
        for (int i = 0; i < kTrucks; ++i) {
            auto* truck = KyvCast<Vehicle>(m_container->GetEntity(
                m_container->SpawnEntity("bench_truck", def, nullptr, kNoEntity, false)));
            if (truck == nullptr) return "a truck was not made";
            truck->SetRenderModel(&m_rig.model.Model());
            const float angle = float(i) * 2.0f * kPi / float(kTrucks);
            truck->SetTransform(test::CarStart(60.0f * std::cos(angle), 0.7f, 60.0f * std::sin(angle)));
            truck->Spawn(def->m_table);
            truck->m_settings = &m_rig.record;
            if (!truck->InitPhysics()) return "a truck's physics was not made";
            for (int32_t w = 0; w < 4; ++w) {
                BaseEntity* part = m_container->GetEntity(
                    m_container->SpawnEntity("bench_wheel", wheelDef, nullptr, kNoEntity, true));
                if (part == nullptr) return "a wheel part was not made";
                BaseEntity::BindChildToBone(truck->m_wheels[w].spinBone, part, truck);
                truck->m_parts[w] = part->m_id;
                truck->m_wheels[w].skidMarkWidth = 0.3f;
            }
            truck->m_throttle = 1.0f;
            truck->m_steering = i % 2 == 0 ? 0.5f : -0.5f;
            truck->m_handbrake = i % 4 == 1;
            m_trucks.push_back(truck);
        }
        for (int i = 0; i < 64; ++i) PhysicsWorld::Step(PhysicsWorld::kSubStep);
        PhysicsShared_SyncEntities();
        return nullptr;
    }

    ~WheelYard() {
        if (m_container != nullptr) DestroyEntityContainer();
        SetEntityDefs(nullptr);
        m_defs.Clear();
        m_world.StopDriving();
        SetDecalsSystem(nullptr);
        m_decals.Shutdown();
        Skidmarks_Reset();
        ParticlesStorage::Shutdown();
        m_world.StopWorld();
        DestroyGameMaterialManager();
        GetScriptServer().Shutdown();
        GetGameTimer().SetDelta(0.0f);
        if (m_rigUp) m_rig.TearDown();
    }

    void Advance() {
        vehtest::BenchDrivingWorld::Advance(kFrame);
        // Trucks that tipped over are set on their wheels again.
        for (Vehicle* truck : m_trucks)
            if (truck->GetUp().y < 0.5f) truck->DropToGround(truck->GetWorldPosition(), truck->GetDir());
    }

    std::vector<Vehicle*>& Trucks() { return m_trucks; }

private:
    BenchData m_data;
    vehtest::BenchTruck m_rig;
    vehtest::BenchDrivingWorld m_world;
    GameMaterialManager* m_materials = nullptr;
    DecalsSystem m_decals;
    EntityDefs m_defs;
    EntityContainer* m_container = nullptr;
    PhysicsObject* m_floor = nullptr;
    PhysicsObject* m_pool = nullptr;
    std::vector<Vehicle*> m_trucks;
    bool m_rigUp = false;
};

void BM_WheelFrameAgainstCalls(benchmark::State& state) {
    WheelYard yard;
    if (const char* failure = yard.Start()) {
        state.SkipWithError(failure);
        return;
    }
    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    auto direct = std::make_unique<DirectCalls>();
    int64_t inWater = 0;
    int64_t strips = 0;
    for (auto _ : state) {
        auto& trucks = yard.Trucks();
        const Clock::time_point a = Clock::now();
        for (Vehicle* truck : trucks) {
            truck->UpdateWheelGround();
            truck->UpdateDirt();
            truck->UpdateWheelEffects();
            truck->UpdateSkidmarks();
        }
        const Clock::time_point b = Clock::now();
        for (int32_t i = 0; i < kTrucks; ++i) direct->Frame(i, *trucks[size_t(i)]);
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);
        for (Vehicle* truck : trucks) {
            inWater += truck->m_inWater ? 1 : 0;
            for (const WheelRecord& wheel : truck->m_wheels) strips += wheel.skidMark >= 0 ? 1 : 0;
        }
        yard.Advance();
    }
    benchmark::DoNotOptimize(direct->sink);
    times.Report(state, "wheels");
    const double iterations = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["ray_tests"] = double(direct->rays) / iterations;
    state.counters["strip_calls"] = double(direct->stripCalls) / iterations;
    state.counters["in_water"] = double(inWater) / iterations;
    state.counters["strips"] = double(strips) / iterations;
    state.SetItemsProcessed(int64_t(state.iterations()) * kTrucks);
}
BENCHMARK(BM_WheelFrameAgainstCalls)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace
