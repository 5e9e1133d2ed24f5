// Two of the rules' moving objects, each against a plain loop doing the same
// work on the same entities:
//
// BM_PhysBonusFallAgainstBare: PhysBonus::Update of 64 falling bonuses (each
// with its parachute attached, a box body 300 units above a ground plane, so
// the parachute ray of 20 units never hits) against a bare loop making the
// same calls on the bodies directly: read the linear velocity, clamp its y to
// the fall-speed cap and set it when over, the same downward ray
// (TraceLineIgnoreEntity, kinds 3, mask 3), the flare blink compare. Half the
// bonuses fall faster than the cap at the start of each pass, so the first
// frame of a pass sets their velocity; the velocities are put back between
// passes, untimed. No physics step runs: the bodies stay where they are.
// Target: "ratio" within 1.3x.
//
// BM_RabbitMoveAgainstPlain: WhiteRabbit::Move, its per-frame move along a
// looping PathObject of 32 points (a circle of radius 200, 5 units above the
// ground plane), against a plain loop doing the same path interpolation: the
// segment by the position along the path, the lerp between its two points,
// the advance by speed * dt with the wrap to point 0, then the same ground ray
// and the entity's transform set once. Both run at the rabbit's full speed
// (no racer to chase); before timing, both must reach the same path position
// and ground point.
// Target: "ratio" within 1.5x.
//
// Each pass runs the engine side and the bare side in turn, alternating which
// goes first; the Time column is the engine side's. "engine_ns" and "bare_ns"
// are per object update. The set-up is that of the rules' bonus and flag
// tests (the class registry with the container, the game classes, the bonus
// and flag classes, definitions from a script table, a physics world with a
// ground plane); it is made for each run and taken down after it, as the
// other rules benchmarks make globals of their own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "core/NamedObjectRegistry.h"
#include "core/Timer.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsTraces.h"
#include "physics/PhysicsWorld.h"
#include "rules/Bonus.h"
#include "rules/GameFlag.h"
#include "scene/Scene.h"
#include "script/ScriptServer.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/PathObject.h"

namespace {

using namespace kyv;
using namespace kyv::ai;
using Clock = std::chrono::steady_clock;

constexpr char kObjectDefs[] = R"(
Def = {
  chute = { class = 'AnimatedEntity' },
  crate_flare = { class = 'Flare', texture = 'fx/flare_bonus', base_size = 2 },
  crate_drop = {
    class = 'PhysBonus', max_fall_speed = 36, parachute_def = 'chute', flare_def = 'crate_flare',
    flare_blink_time = 0.25, physics = { solid_type = 2, dbg_wakeup = true },
  },
  rabbit = { class = 'WhiteRabbit', move_speed = 120, altitude = 12 },
  rabbit_path = { class = 'PathObject' },
}
)";

constexpr int32_t kBonuses = 64;
constexpr int32_t kBonusFramesPerPass = 4;
constexpr float kBonusHeight = 300.0f;
constexpr float kFastFall = -30.0f;
constexpr float kSlowFall = -4.0f;
constexpr uint32_t kRayKinds = 3u;
constexpr uint32_t kRayMask = 3u;

constexpr int32_t kPathPoints = 32;
constexpr float kPathRadius = 200.0f;
constexpr float kPathHeight = 5.0f;
constexpr int32_t kRabbitFramesPerPass = 1024;
constexpr float kRabbitRayUp = 1.0f;
constexpr float kRabbitRayDown = 40.0f;

constexpr float kFrameDelta = 1.0f / 60.0f;

void NextFrame() {
    GetGameTimer().SetDelta(kFrameDelta);
    GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + kFrameDelta);
}

// The registry, container, definitions and physics world of one run; taken
// down in reverse when it goes.
class ObjectWorld {
public:
    ObjectWorld() { m_ready = Build(); }
    ~ObjectWorld() {
        DestroyEntityContainer();
        if (m_physics) {
            PhysicsWorld::Reset();
            PhysicsWorld::Shutdown();
        }
        SetEntityDefs(nullptr);
        if (m_defs) m_defs->Clear();
        if (GetScriptServer().IsStarted()) GetScriptServer().Shutdown();
    }
    ObjectWorld(const ObjectWorld&) = delete;
    ObjectWorld& operator=(const ObjectWorld&) = delete;

    bool IsReady() const { return m_ready; }

    // An entity of the definition at the position, spawned from its table.
    BaseEntity* SpawnAt(const char* defName, const char* name, const Vec3& at) {
        const EntityDef* def = m_defs->Find(defName);
        if (def == nullptr) return nullptr;
        BaseEntity* entity = m_container->GetEntity(m_container->SpawnEntity(defName, def, name, kNoEntity, false));
        if (entity == nullptr) return nullptr;
        entity->SetTransform(Matrix4::FromTranslation(at));
        entity->Spawn(def->m_table);
        return entity->IsRemoved() ? nullptr : entity;
    }

private:
    bool Build() {
        CloseCvarRegistration();
        CreateLogDispatcher();
        ClassInfo::ResetRegistry();
        if (!ClassInfo::Register(EntityContainer::s_classInfo) || !ClassInfo::Register(BaseEntity::s_classInfo))
            return false;
        NamedObjectRegistry::Clear();
        m_container = CreateEntityContainer();
        if (m_container == nullptr || !RegisterGameClasses() || !InstallBonusClasses() || !InstallFlagClasses())
            return false;
        ScriptServer& scripts = GetScriptServer();
        if (!scripts.IsStarted() && !scripts.Init()) return false;
        if (!scripts.ExecuteString(kObjectDefs, "defs")) return false;
        m_defs = std::make_unique<EntityDefs>();
        if (!m_defs->Load()) return false;
        SetEntityDefs(m_defs.get());
        PhysicsWorld::Init();
        m_physics = true;
        if (!PhysicsWorld::CreateWorld(Vec3{-500.0f, -500.0f, -500.0f}, Vec3{500.0f, 500.0f, 500.0f}, 0.0f))
            return false;
        PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
        if (PhysicsWorld::CreateStaticPlane(1.0f, 0.0f) == nullptr) return false;
        GetGameTimer().SetGameTime(100.0f);
        GetGameTimer().SetDelta(kFrameDelta);
        return true;
    }

    EntityContainer* m_container = nullptr;
    std::unique_ptr<EntityDefs> m_defs;
    bool m_physics = false;
    bool m_ready = false;
};

void SetPerUpdate(benchmark::State& state, const char* name, double seconds, double updatesPerPass) {
    const double updates = double(state.iterations()) * updatesPerPass;
    state.counters[name] = updates > 0.0 ? seconds * 1e9 / updates : 0.0;
}

// --- Falling bonuses -------------------------------------------------------------

struct FallingBonus {
    PhysBonus* bonus = nullptr;
    PhysicsObject* body = nullptr;
    // The bare side's own blink state.
    bool flareEnabled = true;
    float nextBlink = 0.0f;
};

void ResetFall(std::vector<FallingBonus>& bonuses) {
    for (size_t i = 0; i < bonuses.size(); ++i)
        bonuses[i].body->SetLinearVelocity(Vec3{0.5f, i % 2 == 0 ? kFastFall : kSlowFall, 0.0f});
}

double EngineFall(std::vector<FallingBonus>& bonuses) {
    ResetFall(bonuses);
    const Clock::time_point start = Clock::now();
    for (int32_t frame = 0; frame < kBonusFramesPerPass; ++frame) {
        NextFrame();
        for (FallingBonus& b : bonuses) b.bonus->Update();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double BareFall(std::vector<FallingBonus>& bonuses, int32_t& hits) {
    ResetFall(bonuses);
    const Clock::time_point start = Clock::now();
    for (int32_t frame = 0; frame < kBonusFramesPerPass; ++frame) {
        NextFrame();
        const float now = GetGameTimer().GetGameTime();
        for (FallingBonus& b : bonuses) {
            PhysBonus& bonus = *b.bonus;
            Vec3 velocity = b.body->GetLinearVelocity();
            if (velocity.y < -bonus.m_maxFallSpeed) {
                velocity.y = -bonus.m_maxFallSpeed;
                b.body->SetLinearVelocity(velocity);
            }
            const Vec3 from = bonus.GetWorldPosition();
            TraceResult hit;
            TraceLineIgnoreEntity(&bonus, from, from - Vec3{0.0f, bonus.m_parachuteOffHeight, 0.0f}, hit, kRayKinds,
                                  kRayMask);
            hits += hit.m_hits != 0 ? 1 : 0;
            if (bonus.GetFlare() != nullptr && now >= b.nextBlink) {
                b.flareEnabled = !b.flareEnabled;
                b.nextBlink = now + bonus.m_flareBlinkTime;
            }
        }
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_PhysBonusFallAgainstBare(benchmark::State& state) {
    ObjectWorld world;
    if (!world.IsReady()) {
        state.SkipWithError("the physics world or the bonus classes could not be set up");
        return;
    }
    std::vector<FallingBonus> bonuses;
    for (int32_t i = 0; i < kBonuses; ++i) {
        const Vec3 at{float(i % 8) * 10.0f - 35.0f, kBonusHeight, float(i / 8) * 10.0f - 35.0f};
        auto* bonus = PhysBonus::Cast(world.SpawnAt("crate_drop", nullptr, at));
        if (bonus == nullptr || !bonus->InitPhysics() || bonus->m_physicsObject == nullptr || !bonus->IsFalling() ||
            bonus->GetFlare() == nullptr) {
            state.SkipWithError("a falling bonus could not be made");
            return;
        }
        bonuses.push_back({bonus, bonus->m_physicsObject});
    }
    // The engine clamps as the bare side does.
    EngineFall(bonuses);
    for (const FallingBonus& b : bonuses)
        if (!(std::fabs(b.body->GetLinearVelocity().y + b.bonus->m_maxFallSpeed) < 1e-3f ||
              std::fabs(b.body->GetLinearVelocity().y - kSlowFall) < 1e-3f)) {
            state.SkipWithError("the engine did not cap the fall");
            return;
        }

    double engine = 0.0;
    double bare = 0.0;
    int32_t bareHits = 0;
    bool engineFirst = true;
    for (auto _ : state) {
        double seconds = 0.0;
        if (engineFirst) seconds = EngineFall(bonuses);
        bare += BareFall(bonuses, bareHits);
        if (!engineFirst) seconds = EngineFall(bonuses);
        engine += seconds;
        engineFirst = !engineFirst;
        state.SetIterationTime(seconds);
    }
    for (const FallingBonus& b : bonuses)
        if (!b.bonus->IsFalling()) state.SkipWithError("a bonus dropped its parachute");
    if (bareHits != 0) state.SkipWithError("the bare ray hit the ground");
    const double perPass = double(kBonuses) * kBonusFramesPerPass;
    state.counters["ratio"] = bare > 0.0 ? engine / bare : 0.0;
    SetPerUpdate(state, "engine_ns", engine, perPass);
    SetPerUpdate(state, "bare_ns", bare, perPass);
}
BENCHMARK(BM_PhysBonusFallAgainstBare)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// --- The white rabbit ------------------------------------------------------------

// The plain follower: the path's points and where along them it is.
struct PlainFollower {
    std::vector<Vec3> points;
    float position = 0.0f;
    Vec3 ground;
};

void PlainMove(PlainFollower& f, WhiteRabbit& rabbit, float speed, float altitude, float dt) {
    const Scene& scene = GetScene();
    const int32_t count = int32_t(f.points.size());
    const float whole = std::floor(f.position);
    int32_t index = int32_t(whole) % count;
    float fraction = f.position - whole;
    float distance = speed * dt;
    Vec3 a = f.points[size_t(index)];
    Vec3 segment = scene.WrapNear(f.points[size_t((index + 1) % count)], a) - a;
    float length = segment.Length();
    while (distance >= length * (1.0f - fraction)) {
        distance -= length * (1.0f - fraction);
        index = (index + 1) % count;
        fraction = 0.0f;
        a = f.points[size_t(index)];
        segment = scene.WrapNear(f.points[size_t((index + 1) % count)], a) - a;
        length = segment.Length();
    }
    fraction += distance / length;
    f.position = float(index) + fraction;
    const Vec3 reached = a + segment * fraction;

    TraceResult hit;
    TraceLineIgnoreEntity(&rabbit, reached + Vec3{0.0f, kRabbitRayUp, 0.0f}, reached - Vec3{0.0f, kRabbitRayDown, 0.0f},
                          hit, kRayKinds, kRayMask);
    f.ground = hit.m_hits != 0 ? hit.m_point : reached;
    Matrix4 world = Matrix4::FromDirection(segment * (1.0f / length));
    world.SetTranslation(f.ground + Vec3{0.0f, altitude, 0.0f});
    rabbit.SetTransform(world);
}

Vec3 PathPoint(int32_t i) {
    const float angle = 6.2831853f * float(i) / float(kPathPoints);
    return Vec3{kPathRadius * std::cos(angle), kPathHeight, kPathRadius * std::sin(angle)};
}

double EngineRabbit(WhiteRabbit& rabbit) {
    const Clock::time_point start = Clock::now();
    for (int32_t frame = 0; frame < kRabbitFramesPerPass; ++frame) rabbit.Move(kFrameDelta);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double PlainRabbit(PlainFollower& follower, WhiteRabbit& rabbit) {
    const Clock::time_point start = Clock::now();
    for (int32_t frame = 0; frame < kRabbitFramesPerPass; ++frame)
        PlainMove(follower, rabbit, rabbit.m_maxSpeed, rabbit.m_altitude, kFrameDelta);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_RabbitMoveAgainstPlain(benchmark::State& state) {
    ObjectWorld world;
    if (!world.IsReady()) {
        state.SkipWithError("the physics world or the flag classes could not be set up");
        return;
    }
    auto* rabbit = WhiteRabbit::Cast(world.SpawnAt("rabbit", "rabbit", Vec3{}));
    BaseEntity* pathEntity = world.SpawnAt("rabbit_path", "loop", Vec3{});
    if (rabbit == nullptr || pathEntity == nullptr || !IsKindOf(pathEntity, PathObject::s_classInfo)) {
        state.SkipWithError("the rabbit or its path could not be made");
        return;
    }
    auto* path = static_cast<PathObject*>(pathEntity);
    PlainFollower follower;
    path->ClearPoints();
    for (int32_t i = 0; i < kPathPoints; ++i) {
        if (!path->AddPoint(PathPoint(i))) {
            state.SkipWithError("the path took no point");
            return;
        }
        follower.points.push_back(PathPoint(i));
    }
    rabbit->SetPath(path);
    rabbit->m_speed = rabbit->m_maxSpeed;

    // A lap and a bit on both sides must end at the same place.
    EngineRabbit(*rabbit);
    PlainRabbit(follower, *rabbit);
    if (std::fabs(rabbit->m_pathPosition - follower.position) > 1e-2f ||
        (rabbit->m_groundPoint - follower.ground).Length() > 0.05f || rabbit->m_groundPoint.y > 0.01f) {
        std::fprintf(stderr, "rabbit at %.4f (%.2f %.2f %.2f), plain at %.4f (%.2f %.2f %.2f)\n",
                     double(rabbit->m_pathPosition), double(rabbit->m_groundPoint.x), double(rabbit->m_groundPoint.y),
                     double(rabbit->m_groundPoint.z), double(follower.position), double(follower.ground.x),
                     double(follower.ground.y), double(follower.ground.z));
        state.SkipWithError("the rabbit and the plain follower differ");
        return;
    }

    double engine = 0.0;
    double bare = 0.0;
    bool engineFirst = true;
    for (auto _ : state) {
        double seconds = 0.0;
        if (engineFirst) seconds = EngineRabbit(*rabbit);
        bare += PlainRabbit(follower, *rabbit);
        if (!engineFirst) seconds = EngineRabbit(*rabbit);
        engine += seconds;
        engineFirst = !engineFirst;
        state.SetIterationTime(seconds);
    }
    benchmark::DoNotOptimize(follower.position);
    state.counters["ratio"] = bare > 0.0 ? engine / bare : 0.0;
    SetPerUpdate(state, "engine_ns", engine, kRabbitFramesPerPass);
    SetPerUpdate(state, "bare_ns", bare, kRabbitFramesPerPass);
}
BENCHMARK(BM_RabbitMoveAgainstPlain)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
