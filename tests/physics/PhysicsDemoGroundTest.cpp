// A car on the demo level's static collision, as the game builds it: the
// landscape's sixteen terrain sectors and the halls' collision model, in a
// world that wraps at the level's edges. The car crosses the wrap seams on
// the ground and drives from the yard onto a hall's floor.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "physics/CollisionModel.h"
#include "physics/PhysicsGroups.h"
#include "tests/physics/PhysicsTestSupport.h"
#include "tests/physics/VehicleTestSupport.h"
#include "tools/levelgen/LevelGen.h"
#include "tools/levelgen/LevelGenLandscape.h"

namespace kyv::test {
namespace {

namespace lg = levelgen;

constexpr float kHalf = 128.0f; // the level spans -128..128 in X and Z

class PhysicsDemoGroundTest : public PhysicsWorldFixture {
protected:
    void SetUp() override {
        PhysicsWorldFixture::SetUp();
        PhysicsWorld::Reset();
        ASSERT_TRUE(PhysicsWorld::CreateWorld(Vec3{-kHalf, -20.0f, -kHalf}, Vec3{kHalf, 40.0f, kHalf}, 0.0f));
        for (uint32_t& mask : PhysicsWorld::m_groupMasks) mask = 0xFFFFFFFFu;

        const lg::LandscapeDesc land = lg::MakeDemoLandscape();
        const uint32_t verts = land.cellsX + 1;
        ASSERT_TRUE(m_terrain.Build(4, land.cellSize, 20.0f, [&](float x, float z) {
            const auto column = uint32_t(std::lround((x + kHalf) / land.cellSize));
            const auto row = uint32_t(std::lround((z + kHalf) / land.cellSize));
            return land.heights[size_t(row) * verts + column];
        }));

        const lg::LevelDesc level = lg::MakeDemoLevel();
        const std::vector<uint8_t> image = mdpgen::EncodeCollisionImage(lg::LevelCollision(level));
        ASSERT_TRUE(CollisionModel::Load(&m_halls, image.data(), uint32_t(image.size())));
        for (uint32_t i = 0; i < m_halls.GetBodyCount(); ++i)
            ASSERT_NE(PhysicsWorld::CreateStaticFromModelShape(nullptr, &m_halls.GetBodies()[i],
                                                               Matrix4::Identity(), kPhysicsGroupStatic),
                      nullptr);

        std::string error;
        ASSERT_TRUE(LoadModelFromText(m_car, kCarModelText, &error)) << error;
        SetPhysicsGameWorld(&m_game);
        PhysicsShared_InstallStepHooks();
    }
    void TearDown() override {
        SetPhysicsGameWorld(nullptr);
        for (PhysicsVehicle* vehicle : m_vehicles) PhysicsWorld::DeleteVehicle(vehicle);
        m_game.Clear();
        m_terrain.Delete();
        PhysicsWorldFixture::TearDown();
        CollisionModel::Release(&m_car);
        CollisionModel::Release(&m_halls);
    }

    // A car on its wheels at (x, z) on the ground, its nose along `heading`
    // (a unit vector in the ground plane).
    PhysicsVehicle* SpawnCar(float x, float z, const Vec3& heading) {
        PhysicsVehicleDesc desc;
        if (!PhysicsShared_ValidateVehicleModel(m_car, desc, CarSettings())) return nullptr;
        // The chassis's nose is its -Z axis.
        const Vec3 back = -heading;
        const Vec3 up{0.0f, 1.0f, 0.0f};
        Matrix4 start = Matrix4::FromAxes(Cross(up, back), up, back);
        start.SetTranslation(Vec3{x, lg::DemoLandscapeHeight(x, z) + 0.7f, z});
        PhysicsVehicle* vehicle = PhysicsShared_CreateVehicle(m_car, nullptr, start, desc);
        if (!vehicle) return nullptr;
        m_vehicles.push_back(vehicle);
        m_game.Add(vehicle);
        return vehicle;
    }

    VehicleGameWorld m_game;
    TerrainSectors m_terrain;
    CollisionModel m_halls;
    CollisionModel m_car;
    std::vector<PhysicsVehicle*> m_vehicles;
};

// The chassis's height above the ground under it: about 0.55 on its wheels.
float HeightAboveGround(const Vec3& at) {
    return at.y - lg::DemoLandscapeHeight(at.x, at.z);
}

TEST_F(PhysicsDemoGroundTest, ACarDrivesAcrossEveryWrapSeamOnTheGround) {
    struct Case {
        const char* name;
        float x, z;
        Vec3 heading;
    };
    // Each starts 16 units short of an edge: over the ridge's end, the mound
    // side, the grass and the rock.
    const Case cases[] = {
        {"+X", kHalf - 16.0f, -20.0f, {1, 0, 0}},
        {"-X", -kHalf + 16.0f, 30.0f, {-1, 0, 0}},
        {"+Z", -40.0f, kHalf - 16.0f, {0, 0, 1}},
        {"-Z", 20.0f, -kHalf + 16.0f, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsVehicle* car = SpawnCar(c.x, c.z, c.heading);
        ASSERT_NE(car, nullptr);
        m_game.Inputs(uint32_t(m_vehicles.size() - 1)).drive = 1.0f;
        const Vec3 start = ChassisPosition(*car);
        float lowest = 1e9f, highest = -1e9f;
        bool crossed = false;
        for (int step = 0; step < 6 * 64; ++step) {
            PhysicsWorld::Step(PhysicsWorld::kSubStep);
            const Vec3 at = ChassisPosition(*car);
            crossed = crossed || Dot(at - start, c.heading) < -kHalf;
            if (step < 32) continue; // settling onto its wheels
            lowest = std::min(lowest, HeightAboveGround(at));
            highest = std::max(highest, HeightAboveGround(at));
        }
        const Vec3 end = ChassisPosition(*car);
        EXPECT_TRUE(crossed) << "ended at " << end.x << ", " << end.y << ", " << end.z;
        // On its wheels all the way: never into the ground, never falling.
        EXPECT_GT(lowest, 0.2f) << "ended at " << end.x << ", " << end.y << ", " << end.z;
        EXPECT_LT(highest, 1.5f) << "ended at " << end.x << ", " << end.y << ", " << end.z;
        EXPECT_EQ(WheelsOnGround(*car), 4);
        PhysicsWorld::DeleteVehicle(car);
        m_vehicles.pop_back();
        m_game.Clear();
    }
}

TEST_F(PhysicsDemoGroundTest, ACarDrivenFromTheYardIntoTheWestHallEndsOnItsFloor) {
    // Facing +X in the yard west of the halls, level with the doorway.
    PhysicsVehicle* car = SpawnCar(lg::kDemoHallMinX - 10.0f, 8.0f, Vec3{1, 0, 0});
    ASSERT_NE(car, nullptr);
    m_game.Inputs(0).drive = 1.0f;
    int steps = 0;
    while (ChassisPosition(*car).x < lg::kDemoHallMinX + 8.0f && steps < 8 * 64) {
        PhysicsWorld::Step(PhysicsWorld::kSubStep);
        ++steps;
    }
    const Vec3 at = ChassisPosition(*car);
    ASSERT_GE(at.x, lg::kDemoHallMinX + 8.0f) << "the car did not get in";
    EXPECT_NEAR(at.z, 8.0f, 1.0f);
    // On the floor, not under it.
    EXPECT_GT(at.y - lg::kDemoHallFloorY, 0.3f);
    EXPECT_LT(at.y - lg::kDemoHallFloorY, 1.0f);
    EXPECT_EQ(WheelsOnGround(*car), 4);
}

} // namespace
} // namespace kyv::test
