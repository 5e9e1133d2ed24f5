// Animal::SteerToward with 32 neighbours of 4 obstacle boxes each (the
// neighbour list held between scans, so each call only checks the ids)
// against the same box transforms and angle sectors done in a plain loop over
// the obstacle records held directly: for every box the animal's place in
// its frame, its centre and eight corners in world space, their angles, the
// sector span and the choice of the nearest free sector.
// Target: SteerToward within 1.5x of the plain loop (BM_AnimalSteeringRatio's
// counter "ratio"; "engine_ns" and "bare_ns" per heading).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "BenchStats.h"
#include "EntityBenchSupport.h"
#include "core/ClassInfo.h"
#include "core/Timer.h"
#include "entities/Animal.h"
#include "entities/EntityLibraryClasses.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/ObstacleList.h"

namespace {

using namespace kyv;

constexpr int kNeighbours = 32;
constexpr int kBoxes = 4;
// A multiple of kTargets, so a pass steers toward each of the eight targets 250 times and both
// passes sum over the same mix.
constexpr int kCallsPerPass = 2000;
constexpr int kTargets = 8;
constexpr float kPi = 3.1415927f;

class SteeringScene {
public:
    // Classes and physics come up before the container, because the crates spawned below need
    // both. An early return on a failed spawn or body leaves obstacles short of 32, which Ready()
    // then reports.
    SteeringScene() {
        bench::RegisterEntityBenchClasses();
        bench::StartEntityBenchPhysics();
        container = ai::CreateEntityContainer();
        animalDef.m_name = "animal";
        animalDef.m_class = &game::Animal::ClassRecord();
        crateDef.m_name = "crate";
        crateDef.m_class = ai::FindGameClass("BaseEntity");
        GetGameTimer().SetGameTime(0.0f);
        animal = game::Animal::Cast(container->GetEntity(
            container->SpawnEntity(animalDef.GetName(), &animalDef, nullptr, ai::kNoEntity, true)));
        if (animal == nullptr) return;
        animal->SetPos(Vec3{0, 0, 0});
        // Neighbours on two rings 8 and 20 units out, each turned, with four
        // boxes of different sizes and offsets.
        for (int i = 0; i < kNeighbours; ++i) {
            // Steps of 11.25 degrees, with odd crates on the near ring and even ones on the far
            // ring: crate 1 stands 8 units out at 11.25 degrees, crate 2 stands 20 units out at
            // 22.5.
            const float angle = 2.0f * kPi * float(i) / float(kNeighbours);
            const float radius = (i % 2) != 0 ? 8.0f : 20.0f;
            const Vec3 at{radius * std::cos(angle), 0.0f, radius * std::sin(angle)};
            ai::BaseEntity* crate = container->GetEntity(
                container->SpawnEntity(crateDef.GetName(), &crateDef, nullptr, ai::kNoEntity, true));
            if (crate == nullptr) return;
            crate->SetPosRot(Quat::FromAxisAngle(Vec3{0, 1, 0}, angle * 0.7f), at);
            PhysicsObject* body = PhysicsShared_CreateBox(nullptr, nullptr, Vec3{0.5f, 0.5f, 0.5f},
                                                          crate->GetWorldTransform(), false, 0);
            if (body == nullptr) return;
            body->m_owner = crate;
            crate->m_physicsObject = body;
            for (int b = 0; b < kBoxes; ++b) {
                // s is the half width in x and z and grows from 0.5 to 1.25 while the offset moves
                // along x. Box 3 has s = 1.25 and offset (0.9, 0, 0.3), so it spans x -0.35 to
                // 2.15, y -0.5 to 1.5 and z -0.95 to 1.55 in the crate's frame.
                const float s = 0.5f + 0.25f * float(b);
                const Vec3 offset{0.6f * float(b) - 0.9f, 0.0f, 0.3f * float(b % 2)};
                crate->AddObstacleShape(offset - Vec3{s, 0.5f, s}, offset + Vec3{s, 1.5f, s}, 0);
            }
            // The pointer is borrowed from the crate and taken once its four boxes are in.
            obstacles.push_back(crate->m_obstacle);
        }
        for (int t = 0; t < kTargets; ++t) {
            // The 0.3 keeps the targets off the crates' own angles: target 0 lies at 13.5 degrees,
            // between crates 1 and 2. At 40 units they are beyond both rings, so a box on either
            // ring can block the way to them.
            const float angle = 2.0f * kPi * (float(t) + 0.3f) / float(kTargets);
            targets[t] = Vec3{40.0f * std::cos(angle), 0.0f, 40.0f * std::sin(angle)};
        }
        // The first call scans; the game time stands still, so no other does.
        (void)animal->SteerToward(targets[0]);
    }
    // The entities go first, while the physics world that their bodies live in is still up.
    ~SteeringScene() {
        ai::DestroyEntityContainer();
        bench::StopEntityBenchPhysics();
    }
    SteeringScene(const SteeringScene&) = delete;
    SteeringScene& operator=(const SteeringScene&) = delete;

    // The nearby count comes from the scan at the end of the constructor. If that scan missed a
    // crate, the two sides would steer round different sets of boxes.
    bool Ready() const {
        return animal != nullptr && int(obstacles.size()) == kNeighbours &&
               animal->GetNearbyCount() == kNeighbours;
    }

    ai::EntityContainer* container = nullptr;
    ai::EntityDef animalDef;
    ai::EntityDef crateDef;
    game::Animal* animal = nullptr;
    std::vector<ai::Obstacle*> obstacles;
    Vec3 targets[kTargets];
    Vec3 previous{0.0f, 0.0f, -1.0f};
    float sink = 0.0f;
};

// Signed angle from r to d about the y axis, in -pi to pi, as atan2 of the cross and dot products.
// From +z to +x it is +pi/2.
float Angle(const Vec3& r, const Vec3& d) {
    return std::atan2(r.z * d.x - r.x * d.z, r.x * d.x + r.z * d.z);
}

Vec3 Flat(const Vec3& v) {
    return Vec3::MakeHorizontalDir(v.x, v.z);
}

// Matches Angle's sign: turning +z by +pi/2 gives +x, so Angle(dir, Turn(dir, a)) gives a back.
Vec3 Turn(const Vec3& dir, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {dir.x * c + dir.z * s, 0.0f, dir.z * c - dir.x * s};
}

// The steering computed directly over the held obstacle records.
Vec3 PlainSteer(SteeringScene& scene, const Vec3& p, const Vec3& target) {
    const float distance = (target - p).Length();
    const Vec3 dir = Flat(target - p);
    float sectors[32];
    // The largest float marks a sector with no box in it, which then passes as free at any target
    // distance.
    std::fill(std::begin(sectors), std::end(sectors), 3.4028235e38f);
    for (const ai::Obstacle* obstacle : scene.obstacles) {
        const Matrix4& frame = ai::Obstacle::GetTransform(obstacle);
        const Vec3 d = p - frame.GetTranslation();
        // Dot products with the frame's rows undo its rotation without a matrix inverse. This
        // relies on the rows being unit length and square to each other, as they are for crates
        // that are only turned and moved.
        const Vec3 local{Dot(d, frame.GetRow(0)), Dot(d, frame.GetRow(1)), Dot(d, frame.GetRow(2))};
        for (int b = 0; b < obstacle->boxCount; ++b) {
            const ai::ObstacleBox& box = obstacle->boxes[b];
            // A box whose footprint holds the animal is skipped: seen from inside, its corners lie
            // all round and give no usable span. Height plays no part in the test.
            if (local.x >= box.min.x && local.x <= box.max.x && local.z >= box.min.z && local.z <= box.max.z)
                continue;
            const Vec3 centre = frame.TransformPoint((box.min + box.max) * 0.5f);
            // Corner angles are measured from the direction to the box centre, not from dir. From
            // outside, the corners spread less than half a turn about the centre, so lowest and
            // highest cannot wrap at pi even for a box behind the animal.
            const Vec3 cd = Flat(centre - p);
            float lowest = kPi, highest = -kPi;
            for (int corner = 0; corner < 8; ++corner) {
                // The three bits of corner pick min or max for x, y and z: corner 5 (binary 101)
                // is max x, min y, max z.
                const Vec3 c{(corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                             (corner & 4) ? box.max.z : box.min.z};
                const float a = Angle(cd, Flat(frame.TransformPoint(c) - p));
                lowest = std::min(lowest, a);
                highest = std::max(highest, a);
            }
            const float ac = Angle(dir, cd);
            const float reach = (centre - p).Length();
            // 5.092958 is 32 / (2 pi), sectors per radian, and adding pi puts straight ahead at
            // the start of sector 16. A box dead ahead spanning -0.1 to 0.1 rad gives 15.49 and
            // 16.51, so k0 = 15, k1 = 17 and sectors 15 and 16 are marked.
            const int k0 = int(std::floor((ac + lowest + kPi) * 5.092958f));
            const int k1 = int(std::ceil((ac + highest + kPi) * 5.092958f));
            for (int k = k0; k < k1; ++k) {
                // ac plus a corner angle can pass pi either way, so k is wrapped into 0 to 31. The
                // second + 32 is for negative k, where % stays negative: -3 becomes 29.
                float& sector = sectors[((k % 32) + 32) % 32];
                sector = std::min(sector, reach);
            }
        }
    }
    // Stays the straight line to the target if the search below finds no free sector.
    Vec3 heading = dir;
    // Searches outward from straight ahead, one sector to each side per step, so the first free
    // one needs the smallest turn. Stopping at 15 keeps 16 + i inside the array.
    for (int i = 0; i < 16; ++i) {
        // A sector is free when its nearest box centre lies farther off than the target.
        const bool plusFree = sectors[16 + i] > distance;
        const bool minusFree = i > 0 && sectors[16 - i] > distance;
        if (plusFree) {
            if (i == 0) break;
            // 0.19634955 is 2 pi / 32, one sector or 11.25 degrees; i = 2 turns by 22.5.
            const Vec3 plus = Turn(dir, float(i) * 0.19634955f);
            heading = plus;
            if (minusFree) {
                const Vec3 minus = Turn(dir, -float(i) * 0.19634955f);
                // With both sides free at the same step, the heading closer to the line of the
                // previous one wins, judged by the size of the cross product's y (the sine of the
                // angle between them). On a tie minus is taken.
                if (!(std::fabs(Cross(plus, scene.previous).y) < std::fabs(Cross(minus, scene.previous).y)))
                    heading = minus;
            }
            break;
        }
        if (minusFree) {
            heading = Turn(dir, -float(i) * 0.19634955f);
            break;
        }
    }
    // Kept for the next call's choice between two free sides, so the result depends on the order
    // of calls.
    scene.previous = heading;
    return heading;
}

double EnginePass(SteeringScene& scene) {
    float sum = 0.0f;
    const auto start = std::chrono::steady_clock::now();
    for (int call = 0; call < kCallsPerPass; ++call)
        sum += scene.animal->SteerToward(scene.targets[call % kTargets]).x;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    scene.sink += sum;
    return seconds;
}

double BarePass(SteeringScene& scene) {
    float sum = 0.0f;
    // Read once before the clock starts, so the loop times the steering alone.
    const Vec3 p = scene.animal->GetWorldPosition();
    const auto start = std::chrono::steady_clock::now();
    for (int call = 0; call < kCallsPerPass; ++call)
        sum += PlainSteer(scene, p, scene.targets[call % kTargets]).x;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    scene.sink += sum;
    return seconds;
}

void BM_AnimalSteeringRatio(benchmark::State& state) {
    SteeringScene scene;
    if (!scene.Ready()) {
        state.SkipWithError("the animal and its neighbours were not made");
        return;
    }
    // Both ways must agree before they are timed.
    for (int t = 0; t < kTargets; ++t) {
        // Copied before SteerToward runs, so both ways settle a choice between two free sides from
        // the same earlier heading.
        scene.previous = scene.animal->GetPreviousHeading();
        const Vec3 plain = PlainSteer(scene, scene.animal->GetWorldPosition(), scene.targets[t]);
        const Vec3 engine = scene.animal->SteerToward(scene.targets[t]);
        if (!Vec3::IsNear(plain, engine, 1e-4f)) {
            state.SkipWithError("the plain loop steers differently");
            return;
        }
    }
    kyv::bench::RunAlternatingPasses(
        state, double(kCallsPerPass), [&] { return EnginePass(scene); }, [&] { return BarePass(scene); });
    // Both passes add their sums to sink; using it here keeps the compiler from dropping the
    // steering as unused.
    benchmark::DoNotOptimize(scene.sink);
}
BENCHMARK(BM_AnimalSteeringRatio)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
