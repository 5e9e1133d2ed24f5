// kyv::PhysicsWorld::Step of 256 and 1,024 dynamic boxes piled on height-field
// terrain, against a plain btDiscreteDynamicsWorld built with the same
// configuration (default collision configuration, dispatcher, sequential
// impulse solver, dbvt broadphase, gravity), the same shapes and the same
// start transforms. Both are stepped 64 times at 1/64 s (one second of the
// pile falling and settling) per iteration; building a world is not timed.
// The pile stands in the middle of the level, away from the wrap seams; a
// third case piles 1,024 boxes across the +X seam, where every box near it
// collides through the mirrored side tree.
// Target: at 1,024 boxes the world's step within 1.2x of the plain world's
// (BM_StepRatio's counter "ratio").
#include <benchmark/benchmark.h>

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"

namespace {

using namespace kyv;

constexpr float kStep = 1.0f / 64.0f;
constexpr int kStepsPerIteration = 64;

// Terrain: 64 x 64 cells of 4 m, centred on the origin (the level spans
// -128..128 in X and Z), heights periodic over the level so that the seams
// meet.
constexpr int kCells = 64;
constexpr float kCellSize = 4.0f;
constexpr float kHalfLevel = kCells * kCellSize * 0.5f;
constexpr float kHeightLimit = 2.0f;
constexpr float kTwoPi = 6.2831853f;

// Boxes: 1 m cubes of 1 kg in layers of 8 x 8 columns.
constexpr float kHalfBox = 0.5f;
constexpr float kBoxMass = 1.0f;
constexpr int kLayerSide = 8;
constexpr float kSpacing = 1.1f;

float TerrainHeight(float x, float z) {
    return 1.5f * std::sin(kTwoPi * x / 64.0f) * std::cos(kTwoPi * z / 64.0f);
}

const std::vector<float>& TerrainHeights() {
    static const std::vector<float> heights = [] {
        std::vector<float> h(size_t(kCells + 1) * size_t(kCells + 1));
        for (int z = 0; z <= kCells; ++z)
            for (int x = 0; x <= kCells; ++x)
                h[size_t(z) * (kCells + 1) + size_t(x)] =
                    TerrainHeight(x * kCellSize - kHalfLevel, z * kCellSize - kHalfLevel);
        return h;
    }();
    return heights;
}

// Start positions of count boxes piled around (centreX, centreZ): columns
// standing on the terrain with a small gap between boxes.
std::vector<btVector3> PilePositions(int count, float centreX, float centreZ) {
    std::vector<btVector3> positions;
    positions.reserve(size_t(count));
    const float first = -(kLayerSide - 1) * kSpacing * 0.5f;
    for (int i = 0; i < count; ++i) {
        const int layer = i / (kLayerSide * kLayerSide);
        const int cell = i % (kLayerSide * kLayerSide);
        const float x = centreX + first + float(cell % kLayerSide) * kSpacing;
        const float z = centreZ + first + float(cell / kLayerSide) * kSpacing;
        const float ground = TerrainHeight(x, z) + kHalfBox * 1.8f; // the corners clear the slope
        positions.emplace_back(x, ground + 0.05f + float(layer) * (2.0f * kHalfBox + 0.05f), z);
    }
    return positions;
}

// ---- the engine's world ----

void StartPhysicsOnce() {
    static const bool started = PhysicsWorld::Init();
    (void)started;
}

std::vector<PhysicsObject*> g_engineBoxes;

void BuildEngineWorld(const std::vector<btVector3>& pile) {
    g_engineBoxes.clear();
    PhysicsWorld::Reset();
    PhysicsWorld::CreateWorld(Vec3{-kHalfLevel, -64.0f, -kHalfLevel}, Vec3{kHalfLevel, 256.0f, kHalfLevel}, 0.0f);
    PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
    PhysicsWorld::CreateTerrain(kCells, kCells, kCellSize, kCellSize, TerrainHeights().data(), kHeightLimit,
                                Matrix4::Identity());
    PhysicsMassParams params;
    params.m_mass = kBoxMass;
    for (const btVector3& p : pile) {
        Matrix4 start = Matrix4::Identity();
        start.SetTranslation(Vec3{p.x(), p.y(), p.z()});
        g_engineBoxes.push_back(PhysicsWorld::CreateDynamicBox(
            Matrix4::Identity(), start, Vec3{kHalfBox, kHalfBox, kHalfBox}, kPhysicsGroupDefault, params));
    }
}

// The boxes' mean height: both worlds should end with their piles alike.
double EngineMeanHeight() {
    double sum = 0.0;
    Matrix4 m;
    for (PhysicsObject* box : g_engineBoxes)
        if (box) sum += box->GetRealTransform(m).GetTranslation().y;
    return g_engineBoxes.empty() ? 0.0 : sum / double(g_engineBoxes.size());
}

double StepEngineWorld() {
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < kStepsPerIteration; ++i) PhysicsWorld::Step(kStep);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// ---- the plain library world ----

class PlainWorld {
public:
    explicit PlainWorld(const std::vector<btVector3>& pile)
        : m_dispatcher(&m_configuration), m_world(&m_dispatcher, &m_broadphase, &m_solver, &m_configuration),
          m_terrain(kCells + 1, kCells + 1, TerrainHeights().data(), 1.0f, -(kHeightLimit + 0.01f),
                    kHeightLimit + 0.01f, 1, PHY_FLOAT, true),
          m_box(btVector3(kHalfBox, kHalfBox, kHalfBox)) {
        m_world.setGravity(btVector3(0.0f, -9.8f, 0.0f));
        // As the engine's world: only the AABBs of active bodies are updated.
        m_world.setForceUpdateAllAabbs(false);
        m_terrain.setLocalScaling(btVector3(kCellSize, 1.0f, kCellSize));
        btRigidBody::btRigidBodyConstructionInfo ground(0.0f, nullptr, &m_terrain);
        m_bodies.push_back(new btRigidBody(ground));
        m_bodies.back()->setRestitution(0.1f);
        m_world.addRigidBody(m_bodies.back());

        btVector3 inertia(0.0f, 0.0f, 0.0f);
        m_box.calculateLocalInertia(kBoxMass, inertia);
        for (const btVector3& p : pile) {
            btTransform start;
            start.setIdentity();
            start.setOrigin(p);
            m_states.push_back(new btDefaultMotionState(start));
            btRigidBody::btRigidBodyConstructionInfo info(kBoxMass, m_states.back(), &m_box, inertia);
            m_bodies.push_back(new btRigidBody(info));
            m_world.addRigidBody(m_bodies.back());
        }
    }
    ~PlainWorld() {
        for (btRigidBody* body : m_bodies) {
            m_world.removeRigidBody(body);
            delete body;
        }
        for (btMotionState* state : m_states) delete state;
    }
    PlainWorld(const PlainWorld&) = delete;
    PlainWorld& operator=(const PlainWorld&) = delete;

    double MeanHeight() const {
        double sum = 0.0;
        for (size_t i = 1; i < m_bodies.size(); ++i) sum += m_bodies[i]->getCenterOfMassPosition().y();
        return m_bodies.size() > 1 ? sum / double(m_bodies.size() - 1) : 0.0;
    }

    double Step() {
        const auto begin = std::chrono::steady_clock::now();
        for (int i = 0; i < kStepsPerIteration; ++i) m_world.stepSimulation(kStep, 1, kStep);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }

private:
    btDefaultCollisionConfiguration m_configuration;
    btCollisionDispatcher m_dispatcher;
    btDbvtBroadphase m_broadphase;
    btSequentialImpulseConstraintSolver m_solver;
    btDiscreteDynamicsWorld m_world;
    btHeightfieldTerrainShape m_terrain;
    btBoxShape m_box;
    std::vector<btRigidBody*> m_bodies;
    std::vector<btMotionState*> m_states;
};

// ---- benchmarks: one iteration = 64 steps of a freshly built pile ----

// "step_ms": the mean time of one 1/64 s step.
void SetStepCounters(benchmark::State& state, int boxes, double seconds) {
    state.counters["boxes"] = double(boxes);
    const double steps = double(state.iterations()) * kStepsPerIteration;
    state.counters["step_ms"] = steps > 0.0 ? seconds * 1000.0 / steps : 0.0;
}

void BM_EngineStep(benchmark::State& state) {
    StartPhysicsOnce();
    const int boxes = int(state.range(0));
    const std::vector<btVector3> pile = PilePositions(boxes, 0.0f, 0.0f);
    double total = 0.0;
    for (auto _ : state) {
        BuildEngineWorld(pile);
        const double seconds = StepEngineWorld();
        total += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["mean_y"] = EngineMeanHeight();
    PhysicsWorld::Reset();
    SetStepCounters(state, boxes, total);
}
BENCHMARK(BM_EngineStep)->Arg(256)->Arg(1024)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PlainStep(benchmark::State& state) {
    StartPhysicsOnce(); // the same allocator under both worlds
    const int boxes = int(state.range(0));
    const std::vector<btVector3> pile = PilePositions(boxes, 0.0f, 0.0f);
    double total = 0.0;
    double meanY = 0.0;
    for (auto _ : state) {
        PlainWorld world(pile);
        const double seconds = world.Step();
        total += seconds;
        meanY = world.MeanHeight();
        state.SetIterationTime(seconds);
    }
    state.counters["mean_y"] = meanY;
    SetStepCounters(state, boxes, total);
}
BENCHMARK(BM_PlainStep)->Arg(256)->Arg(1024)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Both worlds on the same pile in each iteration, alternating which goes
// first; "ratio" is the engine's total time over the plain world's.
void BM_StepRatio(benchmark::State& state) {
    StartPhysicsOnce();
    const int boxes = int(state.range(0));
    const std::vector<btVector3> pile = PilePositions(boxes, 0.0f, 0.0f);
    double engine = 0.0;
    double plain = 0.0;
    double plainMeanY = 0.0;
    bool engineFirst = true;
    for (auto _ : state) {
        double seconds = 0.0;
        if (engineFirst) {
            BuildEngineWorld(pile);
            seconds = StepEngineWorld();
        }
        {
            PlainWorld world(pile);
            plain += world.Step();
            plainMeanY = world.MeanHeight();
        }
        if (!engineFirst) {
            BuildEngineWorld(pile);
            seconds = StepEngineWorld();
        }
        engine += seconds;
        engineFirst = !engineFirst;
        state.SetIterationTime(seconds); // the Time column is the engine's
    }
    state.counters["engine_mean_y"] = EngineMeanHeight();
    state.counters["plain_mean_y"] = plainMeanY;
    PhysicsWorld::Reset();
    const double steps = double(state.iterations()) * kStepsPerIteration;
    state.counters["engine_step_ms"] = engine * 1000.0 / steps;
    state.counters["plain_step_ms"] = plain * 1000.0 / steps;
    state.counters["ratio"] = plain > 0.0 ? engine / plain : 0.0;
}
BENCHMARK(BM_StepRatio)->Arg(256)->Arg(1024)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The pile straddles the +X seam: half of it lies beyond max x and is carried
// to the -X side, and the boxes on either side collide across the seam.
void BM_EngineStepAcrossSeam(benchmark::State& state) {
    StartPhysicsOnce();
    const int boxes = int(state.range(0));
    const std::vector<btVector3> pile = PilePositions(boxes, kHalfLevel, 0.0f);
    double total = 0.0;
    for (auto _ : state) {
        BuildEngineWorld(pile);
        const double seconds = StepEngineWorld();
        total += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["mean_y"] = EngineMeanHeight();
    PhysicsWorld::Reset();
    SetStepCounters(state, boxes, total);
}
BENCHMARK(BM_EngineStepAcrossSeam)->Arg(1024)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
