// kyv::PhysicsWorld::Step of a world with 32 of our physics vehicles driving
// on height-field terrain, against the same world (the same CreateWorld,
// terrain sectors and step) carrying 32 plain chassis bodies (the same
// compound chassis shape, mass, damping and chassis gravity), each driven by
// the library's own btRaycastVehicle (four wheels, its default vehicle
// raycaster, added as an action) with the same wheel positions, radius,
// travel, stiffness and damping. A third world, a plain
// btDiscreteDynamicsWorld with the same terrain and library vehicles, shows
// what our whole step costs over the library alone.
//
// Our vehicles are driven the way the game drives them: the world's pre-step
// hands each its inputs (UpdateDrivetrain every sub-step) and the post-step
// copies its wheel torques. The library vehicles get an engine force and a
// steering angle before each step. One iteration is one 1/64 s step; every
// 640 steps (ten seconds of driving) the world is built anew, untimed.
// Target: our step within 1.5x of the library vehicles' in the same world
// (BM_VehicleStepRatio's counter "ratio").
#include <benchmark/benchmark.h>

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "physics/CollisionModel.h"
#include "physics/PhysicsDynamicsWorld.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShapes.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsVehicle.h"
#include "physics/PhysicsWorld.h"
#include "tests/physics/VehicleTestSupport.h"

namespace {

using namespace kyv;

constexpr float kStep = 1.0f / 64.0f;
constexpr int kStepsPerWorld = 640;
constexpr int kVehicles = 32;

// Terrain: 4 x 4 sectors of 32 cells of 4 m (the level spans -256..256 in X
// and Z), rolling by up to 0.4 m.
constexpr int kSectorsPerSide = 4;
constexpr float kCellSize = 4.0f;
constexpr float kHalfLevel = 0.5f * kSectorsPerSide * test::TerrainSectors::kCells * kCellSize;
constexpr float kHeightLimit = 2.0f;
constexpr float kTwoPi = 6.2831853f;

float TerrainHeight(float x, float z) {
    return 0.4f * std::sin(kTwoPi * x / 48.0f) * std::cos(kTwoPi * z / 40.0f);
}

// Cars in 4 rows of 8, 16 m apart, facing -z, the wheels just above the
// ground.
btVector3 CarPosition(int i) {
    const float x = (float(i % 8) - 3.5f) * 16.0f;
    const float z = (float(i / 8) - 1.5f) * 16.0f;
    return btVector3(x, TerrainHeight(x, z) + 0.9f, z);
}

// Inputs: part throttle, half of the cars steering left and half right, so
// they drive in circles on the terrain.
constexpr float kDrive = 0.5f;
float CarSteer(int i) {
    return (i % 2) ? 0.4f : -0.4f;
}

// ---- shared set-up ----

struct Shared {
    test::TerrainSectors terrain;
    CollisionModel model;
    PhysicsVehicleDesc desc;
    bool ready = false;
};

Shared& GetShared() {
    static Shared shared;
    return shared;
}

// The engine's world with terrain and vehicles; the terrain heights live in
// `shared` for both worlds.
test::VehicleGameWorld g_game;
std::vector<PhysicsVehicle*> g_vehicles;

class LibraryVehicles;
void TearDownEngineWorld();

// A fresh world of our own with the terrain, empty of vehicles.
bool BuildWorldAndTerrain() {
    static const bool started = PhysicsWorld::Init();
    (void)started;
    TearDownEngineWorld();
    Shared& shared = GetShared();
    shared.terrain.Release();
    PhysicsWorld::CreateWorld(Vec3{-kHalfLevel, -64.0f, -kHalfLevel}, Vec3{kHalfLevel, 256.0f, kHalfLevel},
                              0.0f);
    PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
    if (!shared.terrain.Build(kSectorsPerSide, kCellSize, kHeightLimit, TerrainHeight)) return false;
    if (!shared.ready) {
        if (!test::LoadModelFromText(shared.model, test::kCarModelText)) return false;
        if (!PhysicsShared_ValidateVehicleModel(shared.model, shared.desc, test::CarSettings())) return false;
        shared.ready = true;
    }
    return true;
}

bool BuildEngineWorld() {
    if (!BuildWorldAndTerrain()) return false;
    Shared& shared = GetShared();
    SetPhysicsGameWorld(&g_game);
    PhysicsShared_InstallStepHooks();
    for (int i = 0; i < kVehicles; ++i) {
        const btVector3 p = CarPosition(i);
        PhysicsVehicle* vehicle = PhysicsShared_CreateVehicle(
            shared.model, nullptr, Matrix4::FromTranslation(Vec3{p.x(), p.y(), p.z()}), shared.desc);
        if (!vehicle) return false;
        g_vehicles.push_back(vehicle);
        const int32_t slot = g_game.Add(vehicle);
        g_game.Inputs(uint32_t(slot)).drive = kDrive;
        g_game.Inputs(uint32_t(slot)).steer = CarSteer(i);
    }
    return true;
}

double StepEngineWorld() {
    const auto begin = std::chrono::steady_clock::now();
    PhysicsWorld::Step(kStep);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

double EngineMeanSpeed() {
    double sum = 0.0;
    for (PhysicsVehicle* vehicle : g_vehicles) sum += test::ForwardSpeed(*vehicle);
    return g_vehicles.empty() ? 0.0 : sum / double(g_vehicles.size());
}

// The chassis' mean height above the terrain under it: both kinds of car
// should ride at about the same height.
double EngineMeanRideHeight() {
    double sum = 0.0;
    for (PhysicsVehicle* vehicle : g_vehicles) {
        const Vec3 p = test::ChassisPosition(*vehicle);
        sum += p.y - TerrainHeight(p.x, p.z);
    }
    return g_vehicles.empty() ? 0.0 : sum / double(g_vehicles.size());
}

// ---- the library's vehicles in our world ----

// The chassis parts both kinds of library car share: the model's non-wheel
// shapes as compound children with the centre-of-mass offset taken off (as
// our vehicle builds them), the box over the wheels, the tuning and wheels.
btVector3 CentreOfMassOffset() {
    const Vec3& c = GetShared().desc.m_centerOfMassOffset;
    return btVector3(c.x, c.y, c.z);
}

void AddChassisChildren(btCompoundShape& chassis, std::vector<btCollisionShape*>* made) {
    const CollisionModelBody& modelBody = GetShared().model.GetBodies()[0];
    for (uint32_t s = 0; s < modelBody.shapeCount; ++s) {
        const CollisionModelShape& shape = modelBody.shapes[s];
        if (shape.kind == int32_t(CollisionShapeKind::Wheel)) continue;
        btCollisionShape* child = CreateShapeFromModelShape(shape, 0.04f);
        if (!child) continue;
        if (made) made->push_back(child);
        btTransform local = ModelTransformToTransform(shape.transform);
        local.setOrigin(local.getOrigin() - CentreOfMassOffset());
        chassis.addChildShape(local, child);
    }
}

btVector3 WheelPoint(int w) {
    const PhysicsVehicleDesc& desc = GetShared().desc;
    const PhysicsVehicleAxleDesc& a = w < 2 ? desc.m_frontAxle : desc.m_rearAxle;
    const Vec3& c = desc.m_centerOfMassOffset;
    const float x = (w % 2 == 0 ? 1.0f : -1.0f) * std::fabs(a.m_halfTrack) - c.x;
    return btVector3(x, a.m_wheelHeight - c.y, a.m_axleZ - c.z);
}

btRaycastVehicle::btVehicleTuning LibraryTuning() {
    const PhysicsVehicleDesc& desc = GetShared().desc;
    btRaycastVehicle::btVehicleTuning tuning;
    tuning.m_suspensionStiffness = desc.m_frontAxle.m_suspStiffness / desc.m_mass; // per unit mass
    tuning.m_suspensionDamping = desc.m_frontAxle.m_suspDamping / desc.m_mass;
    tuning.m_suspensionCompression = desc.m_frontAxle.m_suspDamping / desc.m_mass;
    tuning.m_maxSuspensionTravelCm = desc.m_frontAxle.m_suspTravel * 100.0f;
    tuning.m_frictionSlip = 1.2f;
    tuning.m_maxSuspensionForce = 1.0e6f;
    return tuning;
}

void AddLibraryWheels(btRaycastVehicle& vehicle, btRaycastVehicle::btVehicleTuning& tuning) {
    const PhysicsVehicleDesc& desc = GetShared().desc;
    for (int w = 0; w < 4; ++w) {
        const PhysicsVehicleAxleDesc& a = w < 2 ? desc.m_frontAxle : desc.m_rearAxle;
        vehicle.addWheel(WheelPoint(w), btVector3(0.0f, -1.0f, 0.0f), btVector3(-1.0f, 0.0f, 0.0f),
                         a.m_suspTravel, a.m_wheelRadius, tuning, w < 2);
    }
}

constexpr float kEngineForce = 1500.0f;

void DriveLibraryVehicle(btRaycastVehicle& vehicle, int i) {
    for (int w = 0; w < 4; ++w) vehicle.applyEngineForce(kEngineForce, w);
    vehicle.setSteeringValue(CarSteer(i) * 0.3f, 0);
    vehicle.setSteeringValue(CarSteer(i) * 0.3f, 1);
}

// 32 plain chassis bodies of our world (group 13, our compound shape with
// the same box over the wheels, our motion state) carried by library
// vehicles added to our dynamics world as actions.
class LibraryVehicles {
public:
    bool Build() {
        if (!BuildWorldAndTerrain()) return false;
        const PhysicsVehicleDesc& desc = GetShared().desc;
        m_raycaster = std::make_unique<btDefaultVehicleRaycaster>(PhysicsWorld::m_world);
        m_tuning = LibraryTuning();
        for (int i = 0; i < kVehicles; ++i) {
            auto* chassis = new PhysicsCompoundShape();
            AddChassisChildren(*chassis, nullptr);
            btVector3 boxMin(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT);
            btVector3 boxMax = -boxMin;
            for (int w = 0; w < 4; ++w) {
                const PhysicsVehicleAxleDesc& a = w < 2 ? desc.m_frontAxle : desc.m_rearAxle;
                const btVector3 centre = WheelPoint(w) + btVector3(0.0f, -a.m_suspTravel * 0.5f, 0.0f);
                const btVector3 half(a.m_wheelRadius, a.m_wheelRadius + a.m_suspTravel * 0.5f,
                                     a.m_wheelRadius);
                boxMin.setMin(centre - half);
                boxMax.setMax(centre + half);
            }
            chassis->SetExtraBox(boxMin, boxMax);
            btTransform offset(btQuaternion::getIdentity(), CentreOfMassOffset());
            auto* state =
                new PhysicsMotionState(btTransform(btQuaternion::getIdentity(), CarPosition(i)), offset);
            btRigidBody* body = PhysicsWorld::CreateRigidBody(state, PhysicsWorld::GetMaterialByIndex(0),
                                                              chassis, desc.m_mass);
            if (!body) {
                delete state;
                PhysicsWorld::DestroyShape(chassis);
                return false;
            }
            PhysicsObject* object = PhysicsWorld::AddBody(body, PhysicsWorld::m_world, kPhysicsGroupVehicle);
            if (!object) return false;
            m_objects.push_back(object);
            body->setDamping(desc.m_damping, 0.0f);
            body->setActivationState(DISABLE_DEACTIVATION);
            body->setGravity(body->getGravity() * 1.5f);
            auto vehicle = std::make_unique<btRaycastVehicle>(m_tuning, body, m_raycaster.get());
            vehicle->setCoordinateSystem(0, 1, 2);
            AddLibraryWheels(*vehicle, m_tuning);
            PhysicsWorld::m_world->addAction(vehicle.get());
            m_vehicles.push_back(std::move(vehicle));
        }
        return true;
    }
    ~LibraryVehicles() { TearDown(); }

    void TearDown() {
        if (PhysicsWorld::m_world) {
            for (auto& vehicle : m_vehicles) PhysicsWorld::m_world->removeAction(vehicle.get());
            for (PhysicsObject* object : m_objects) PhysicsWorld::DeleteObject(object);
        }
        m_vehicles.clear();
        m_objects.clear();
        TearDownEngineWorld();
    }

    double Step() {
        const auto begin = std::chrono::steady_clock::now();
        for (size_t i = 0; i < m_vehicles.size(); ++i) DriveLibraryVehicle(*m_vehicles[i], int(i));
        PhysicsWorld::Step(kStep);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }

    double MeanSpeed() const {
        double sum = 0.0;
        for (const auto& v : m_vehicles) sum += std::fabs(v->getCurrentSpeedKmHour()) / 3.6;
        return m_vehicles.empty() ? 0.0 : sum / double(m_vehicles.size());
    }
    double MeanRideHeight() const {
        double sum = 0.0;
        for (const auto& v : m_vehicles) {
            const btVector3 p = v->getRigidBody()->getCenterOfMassPosition();
            sum += p.y() - TerrainHeight(p.x(), p.z());
        }
        return m_vehicles.empty() ? 0.0 : sum / double(m_vehicles.size());
    }

private:
    std::unique_ptr<btDefaultVehicleRaycaster> m_raycaster;
    btRaycastVehicle::btVehicleTuning m_tuning;
    std::vector<PhysicsObject*> m_objects;
    std::vector<std::unique_ptr<btRaycastVehicle>> m_vehicles;
};

void TearDownEngineWorld() {
    for (PhysicsVehicle* vehicle : g_vehicles) PhysicsWorld::DeleteVehicle(vehicle);
    g_vehicles.clear();
    g_game.Clear();
    GetShared().terrain.Delete();
    PhysicsWorld::Reset();
    SetPhysicsGameWorld(nullptr);
}

// ---- the plain library world ----

class PlainWorld {
public:
    PlainWorld()
        : m_dispatcher(&m_configuration), m_world(&m_dispatcher, &m_broadphase, &m_solver, &m_configuration),
          m_raycaster(&m_world) {
        m_world.setGravity(btVector3(0.0f, -9.8f, 0.0f));
        m_world.setForceUpdateAllAabbs(false);
        const Shared& shared = GetShared();
        for (size_t i = 0; i < shared.terrain.Count(); ++i) {
            auto* shape = new btHeightfieldTerrainShape(
                test::TerrainSectors::kCells + 1, test::TerrainSectors::kCells + 1, shared.terrain.Heights(i),
                1.0f, -(kHeightLimit + 0.01f), kHeightLimit + 0.01f, 1, PHY_FLOAT, true);
            shape->setLocalScaling(btVector3(kCellSize, 1.0f, kCellSize));
            m_shapes.emplace_back(shape);
            btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, shape);
            auto* body = new btRigidBody(info);
            const Vec3& c = shared.terrain.Centre(i);
            body->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(c.x, c.y, c.z)));
            body->setRestitution(0.1f);
            m_bodies.emplace_back(body);
            m_world.addRigidBody(body);
        }

        // The chassis as the library cars in our world have it, less our box
        // over the wheels (the library compound has none).
        const PhysicsVehicleDesc& desc = shared.desc;
        const btVector3 offset = CentreOfMassOffset();
        m_chassis = std::make_unique<btCompoundShape>();
        std::vector<btCollisionShape*> children;
        AddChassisChildren(*m_chassis, &children);
        for (btCollisionShape* child : children) m_shapes.emplace_back(child);
        btVector3 inertia(0.0f, 0.0f, 0.0f);
        m_chassis->calculateLocalInertia(desc.m_mass, inertia);
        m_tuning = LibraryTuning();

        for (int i = 0; i < kVehicles; ++i) {
            btTransform start(btQuaternion::getIdentity(), CarPosition(i) + offset);
            auto* state = new btDefaultMotionState(start);
            m_states.emplace_back(state);
            btRigidBody::btRigidBodyConstructionInfo info(desc.m_mass, state, m_chassis.get(), inertia);
            auto* body = new btRigidBody(info);
            body->setDamping(desc.m_damping, 0.0f);
            body->setActivationState(DISABLE_DEACTIVATION);
            m_bodies.emplace_back(body);
            m_world.addRigidBody(body);
            body->setGravity(body->getGravity() * 1.5f);

            auto vehicle = std::make_unique<btRaycastVehicle>(m_tuning, body, &m_raycaster);
            vehicle->setCoordinateSystem(0, 1, 2);
            AddLibraryWheels(*vehicle, m_tuning);
            m_world.addAction(vehicle.get());
            m_vehicles.push_back(std::move(vehicle));
        }
    }
    ~PlainWorld() {
        for (auto& vehicle : m_vehicles) m_world.removeAction(vehicle.get());
        for (auto& body : m_bodies) m_world.removeRigidBody(body.get());
    }
    PlainWorld(const PlainWorld&) = delete;
    PlainWorld& operator=(const PlainWorld&) = delete;

    double Step() {
        const auto begin = std::chrono::steady_clock::now();
        for (size_t i = 0; i < m_vehicles.size(); ++i) DriveLibraryVehicle(*m_vehicles[i], int(i));
        m_world.stepSimulation(kStep, 1, kStep);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }

    double MeanRideHeight() const {
        double sum = 0.0;
        for (const auto& v : m_vehicles) {
            const btVector3 p = v->getRigidBody()->getCenterOfMassPosition();
            sum += p.y() - TerrainHeight(p.x(), p.z());
        }
        return m_vehicles.empty() ? 0.0 : sum / double(m_vehicles.size());
    }

    double MeanSpeed() const {
        double sum = 0.0;
        for (const auto& v : m_vehicles) sum += std::fabs(v->getCurrentSpeedKmHour()) / 3.6;
        return m_vehicles.empty() ? 0.0 : sum / double(m_vehicles.size());
    }

private:
    btDefaultCollisionConfiguration m_configuration;
    btCollisionDispatcher m_dispatcher;
    btDbvtBroadphase m_broadphase;
    btSequentialImpulseConstraintSolver m_solver;
    btDiscreteDynamicsWorld m_world;
    btDefaultVehicleRaycaster m_raycaster;
    btRaycastVehicle::btVehicleTuning m_tuning;
    std::unique_ptr<btCompoundShape> m_chassis;
    std::vector<std::unique_ptr<btCollisionShape>> m_shapes;
    std::vector<std::unique_ptr<btMotionState>> m_states;
    std::vector<std::unique_ptr<btRigidBody>> m_bodies;
    std::vector<std::unique_ptr<btRaycastVehicle>> m_vehicles;
};

// ---- benchmarks: one iteration = one 1/64 s step ----

void SetCounters(benchmark::State& state, double seconds) {
    state.counters["vehicles"] = double(kVehicles);
    const double steps = double(state.iterations());
    state.counters["step_us"] = steps > 0.0 ? seconds * 1.0e6 / steps : 0.0;
}

void BM_EngineVehicles(benchmark::State& state) {
    if (!BuildEngineWorld()) {
        state.SkipWithError("the engine's vehicle world could not be built");
        return;
    }
    double total = 0.0;
    int steps = 0;
    for (auto _ : state) {
        if (steps == kStepsPerWorld) {
            BuildEngineWorld();
            steps = 0;
        }
        const double seconds = StepEngineWorld();
        ++steps;
        total += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["mean_speed"] = EngineMeanSpeed();
    state.counters["ride_height"] = EngineMeanRideHeight();
    TearDownEngineWorld();
    SetCounters(state, total);
}
BENCHMARK(BM_EngineVehicles)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LibraryVehicles(benchmark::State& state) {
    auto world = std::make_unique<LibraryVehicles>();
    if (!world->Build()) {
        state.SkipWithError("the library vehicles' world could not be built");
        return;
    }
    double total = 0.0;
    int steps = 0;
    for (auto _ : state) {
        if (steps == kStepsPerWorld) {
            world = std::make_unique<LibraryVehicles>();
            world->Build();
            steps = 0;
        }
        const double seconds = world->Step();
        ++steps;
        total += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["mean_speed"] = world->MeanSpeed();
    state.counters["ride_height"] = world->MeanRideHeight();
    world.reset();
    SetCounters(state, total);
}
BENCHMARK(BM_LibraryVehicles)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PlainWorldVehicles(benchmark::State& state) {
    if (!BuildWorldAndTerrain()) { // the shared terrain heights and model
        state.SkipWithError("the shared terrain and model could not be built");
        return;
    }
    auto world = std::make_unique<PlainWorld>();
    double total = 0.0;
    int steps = 0;
    for (auto _ : state) {
        if (steps == kStepsPerWorld) {
            world = std::make_unique<PlainWorld>();
            steps = 0;
        }
        const double seconds = world->Step();
        ++steps;
        total += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["mean_speed"] = world->MeanSpeed();
    state.counters["ride_height"] = world->MeanRideHeight();
    world.reset();
    TearDownEngineWorld();
    SetCounters(state, total);
}
BENCHMARK(BM_PlainWorldVehicles)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// One iteration drives each of the three worlds, freshly built, for 640
// steps in turn. "ratio" is our step time over the library vehicles' in the
// same world (the target); "plain_ratio" is over the plain library world.
void BM_VehicleStepRatio(benchmark::State& state) {
    double engine = 0.0;
    double library = 0.0;
    double plain = 0.0;
    double speeds[3] = {};
    double heights[3] = {};
    for (auto _ : state) {
        if (!BuildEngineWorld()) {
            state.SkipWithError("the engine's vehicle world could not be built");
            return;
        }
        double seconds = 0.0;
        for (int i = 0; i < kStepsPerWorld; ++i) seconds += StepEngineWorld();
        engine += seconds;
        speeds[0] = EngineMeanSpeed();
        heights[0] = EngineMeanRideHeight();
        {
            LibraryVehicles world;
            if (!world.Build()) {
                state.SkipWithError("the library vehicles' world could not be built");
                return;
            }
            for (int i = 0; i < kStepsPerWorld; ++i) library += world.Step();
            speeds[1] = world.MeanSpeed();
            heights[1] = world.MeanRideHeight();
        }
        {
            BuildWorldAndTerrain(); // the plain world reads the same heights
            PlainWorld world;
            for (int i = 0; i < kStepsPerWorld; ++i) plain += world.Step();
            speeds[2] = world.MeanSpeed();
            heights[2] = world.MeanRideHeight();
        }
        state.SetIterationTime(seconds); // the Time column is ours, per 640 steps
    }
    TearDownEngineWorld();
    const double steps = double(state.iterations()) * kStepsPerWorld;
    state.counters["engine_step_us"] = steps > 0.0 ? engine * 1.0e6 / steps : 0.0;
    state.counters["library_step_us"] = steps > 0.0 ? library * 1.0e6 / steps : 0.0;
    state.counters["plain_step_us"] = steps > 0.0 ? plain * 1.0e6 / steps : 0.0;
    state.counters["ratio"] = library > 0.0 ? engine / library : 0.0;
    state.counters["plain_ratio"] = plain > 0.0 ? engine / plain : 0.0;
    state.counters["engine_speed"] = speeds[0];
    state.counters["library_speed"] = speeds[1];
    state.counters["plain_speed"] = speeds[2];
    state.counters["engine_ride"] = heights[0];
    state.counters["library_ride"] = heights[1];
    state.counters["plain_ride"] = heights[2];
}
BENCHMARK(BM_VehicleStepRatio)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
