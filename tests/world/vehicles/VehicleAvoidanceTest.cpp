// The computer driver's obstacle avoidance: which obstacle entities a scan
// keeps and when it runs again, and the direction the sector fan picks for
// hard and soft boxes, near-equal clearings, the pursued entity's boxes, a
// box across the level seam, boxes out of the height band or before a jump's
// landing point, and the push away from a box touching the vehicle.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/Cvar.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "scene/Scene.h"
#include "tests/world/EntityTestSupport.h"
#include "world/entity/ObstacleList.h"
#include "world/vehicles/Vehicle.h"
#include "world/vehicles/VehicleDriver.h"

namespace kyv::ai::entitytest {
namespace {

constexpr float kAvoidTestNow = 100.0f;
constexpr float kAvoidTestDegrees = 180.0f / kPi;

// The horizontal direction at a signed angle from -Z (the test vehicle's
// forward axis and target direction): positive angles turn towards -X, a
// right-handed turn about +Y.
Vec3 AvoidTestHeading(float degrees) {
    const float a = degrees / kAvoidTestDegrees;
    return Vec3{-std::sin(a), 0.0f, -std::cos(a)};
}

// The signed angle of a horizontal direction from -Z, in degrees.
float AvoidTestAngleOf(const Vec3& dir) {
    return std::atan2(-dir.x, -dir.z) * kAvoidTestDegrees;
}

std::vector<int32_t> AvoidSectorRange(int32_t from, int32_t to) {
    std::vector<int32_t> sectors;
    for (int32_t k = from; k <= to; ++k) sectors.push_back(k);
    return sectors;
}

class VehicleAvoidanceTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(ClassInfo::Register(AnimatedEntity::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(Wheeled::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(Vehicle::s_classInfo));
        ObstacleList::Clear();
        // A 200 x 200 level around the origin that repeats along X and Z.
        Scene& scene = GetScene();
        scene.m_bounds = BoundingBox{Vec3{-100, -50, -100}, Vec3{100, 50, 100}};
        scene.SetWrapFromBounds(0.0f);
        GetGameTimer().SetGameTime(kAvoidTestNow);
        m_vehicleDef = MakeDef("truck", Vehicle::s_classInfo);
        m_vehicle = static_cast<Vehicle*>(m_container->GetEntity(
            m_container->SpawnEntity("truck", m_vehicleDef.get(), "bot", kNoEntity, false)));
        ASSERT_NE(m_vehicle, nullptr);
        m_vehicle->m_localBoundsMin = Vec3{-1.0f, -0.5f, -2.0f};
        m_vehicle->m_localBoundsMax = Vec3{1.0f, 0.5f, 2.0f};
        PlaceVehicle(Vec3{});
    }
    void TearDown() override {
        ContainerFixture::TearDown();
        ObstacleList::Clear();
    }

    // The vehicle at the position, facing -Z, with no scan or choice made
    // yet.
    void PlaceVehicle(const Vec3& position) {
        m_vehicle->SetPosRot(Quat::Identity(), position);
        m_vehicle->m_ai.nextObstacleScan = 0.0f;
        m_vehicle->m_ai.lastDirection = Vec3{};
    }
    BaseEntity* SpawnAt(const char* name, const Vec3& position, float yaw = 0.0f) {
        BaseEntity* entity = Spawn(*m_def, name);
        entity->SetPosRot(Quat::FromAxisAngle(Vec3{0, 1, 0}, yaw), position);
        return entity;
    }
    BaseEntity* SpawnObstacle(const char* name, const Vec3& position, const Vec3& min, const Vec3& max,
                              uint32_t flags, float yaw = 0.0f) {
        BaseEntity* entity = SpawnAt(name, position, yaw);
        EXPECT_TRUE(entity->AddObstacleShape(min, max, flags));
        return entity;
    }
    // Point-sized boxes (0.5 wide once grown) in the middle of each listed
    // sector, `range` away from the vehicle at the origin, lifted by
    // `height`: each marks exactly its own sector. Four boxes an entity;
    // answers the entities.
    std::vector<BaseEntity*> BlockSectors(const std::vector<int32_t>& sectors, float range, uint32_t flags,
                                          float height = 0.0f) {
        std::vector<BaseEntity*> entities;
        for (size_t i = 0; i < sectors.size(); ++i) {
            if (i % Obstacle::kMaxBoxes == 0)
                entities.push_back(SpawnAt(("block" + std::to_string(m_blockCount++)).c_str(), Vec3{}));
            const float mid = (float(sectors[i]) - 24.0f) * 7.5f + 3.75f;
            const Vec3 at = AvoidTestHeading(mid) * range + Vec3{0.0f, height, 0.0f};
            EXPECT_TRUE(entities.back()->AddObstacleShape(at, at, flags));
        }
        return entities;
    }
    // A scan, then the choice towards a target 100 ahead with the waypoint
    // 50 away; answers the signed angle of the choice in degrees.
    float ChooseAngle(bool goalPoint = false) {
        m_vehicle->AiScanObstacles();
        const Vec3 dir = m_vehicle->AiChooseDirection(Vec3{0.0f, 0.0f, -100.0f}, 50.0f, goalPoint);
        EXPECT_NEAR(dir.x * dir.x + dir.z * dir.z, 1.0f, 1e-4f);
        EXPECT_EQ(dir.y, 0.0f);
        return AvoidTestAngleOf(dir);
    }
    std::vector<EntityId> ScannedIds() const {
        const VehicleAiState& ai = m_vehicle->m_ai;
        return std::vector<EntityId>(ai.obstacles, ai.obstacles + ai.obstacleCount);
    }
    void Delete(BaseEntity* entity) {
        entity->Remove();
        m_container->FlushDeletions();
        m_container->FlushDeletions();
    }

    SavedSceneWrap m_savedWrap;
    std::unique_ptr<EntityDef> m_def = MakeDef("plain", BaseEntity::s_classInfo);
    std::unique_ptr<EntityDef> m_vehicleDef;
    Vehicle* m_vehicle = nullptr;
    int32_t m_blockCount = 0;
};

// The vehicle's bounding radius: half the diagonal of its 2 x 1 x 4 box.
const float kAvoidTestRadius = std::sqrt(21.0f) * 0.5f;

TEST_F(VehicleAvoidanceTest, AScanReachesTheBrakingDistanceButAtLeastFortyPastTheVehicle) {
    struct Case {
        float speed;
        float inside;  // distance of an entity the scan finds
        float outside; // and of one it leaves out
    };
    // 30 units/s under 9.8 brake in 30^2 / 19.6 = 45.92 units.
    const Case cases[] = {
        {0.0f, 40.0f + kAvoidTestRadius - 0.05f, 40.0f + kAvoidTestRadius + 0.05f},
        {-10.0f, 40.0f + kAvoidTestRadius - 0.05f, 40.0f + kAvoidTestRadius + 0.05f},
        {30.0f, 45.918f + kAvoidTestRadius - 0.05f, 45.918f + kAvoidTestRadius + 0.05f},
        {-30.0f, 45.918f + kAvoidTestRadius - 0.05f, 45.918f + kAvoidTestRadius + 0.05f},
    };
    const Vec3 box{1.0f, 1.0f, 1.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        ObstacleList::Clear();
        BaseEntity* inside = SpawnObstacle("inside", Vec3{c.inside, 0.0f, 0.0f}, -box, box, kObstacleHard);
        SpawnObstacle("outside", Vec3{0.0f, 0.0f, c.outside}, -box, box, kObstacleHard);
        PlaceVehicle(Vec3{});
        m_vehicle->m_ai.forwardSpeed = c.speed;
        m_vehicle->AiScanObstacles();
        EXPECT_EQ(ScannedIds(), std::vector<EntityId>{inside->m_id});
    }
}

TEST_F(VehicleAvoidanceTest, ScansRunEveryFourToFiveTenthsAndBetweenThemOnlyLoseEntitiesThatAreGone) {
    const Vec3 box{1.0f, 1.0f, 1.0f};
    BaseEntity* a = SpawnObstacle("a", Vec3{10, 0, 0}, -box, box, kObstacleHard);
    BaseEntity* b = SpawnObstacle("b", Vec3{20, 0, 0}, -box, box, kObstacleHard);
    BaseEntity* c = SpawnObstacle("c", Vec3{30, 0, 0}, -box, box, kObstacleHard);
    // The vehicle itself is an obstacle too, and never its own.
    ASSERT_TRUE(m_vehicle->AddObstacleShape(m_vehicle->m_localBoundsMin, m_vehicle->m_localBoundsMax, 1));

    SRand(7);
    float lowest = 1.0f, highest = 0.0f;
    for (int32_t i = 0; i < 64; ++i) {
        m_vehicle->m_ai.nextObstacleScan = 0.0f;
        m_vehicle->AiScanObstacles();
        const float wait = m_vehicle->m_ai.nextObstacleScan - kAvoidTestNow;
        lowest = std::min(lowest, wait);
        highest = std::max(highest, wait);
    }
    EXPECT_GE(lowest, 0.4f);
    EXPECT_LE(highest, 0.5f + 1e-5f);
    EXPECT_GT(highest - lowest, 0.05f) << "the wait is drawn, not fixed";
    EXPECT_EQ(ScannedIds(), (std::vector<EntityId>{a->m_id, b->m_id, c->m_id}));

    // Before the next scan a newcomer is not seen, and a removed entity
    // leaves the list with the others in their order.
    const float next = m_vehicle->m_ai.nextObstacleScan;
    BaseEntity* late = SpawnObstacle("late", Vec3{5, 0, 0}, -box, box, kObstacleHard);
    Delete(b);
    GetGameTimer().SetGameTime(next - 0.01f);
    m_vehicle->AiScanObstacles();
    EXPECT_EQ(ScannedIds(), (std::vector<EntityId>{a->m_id, c->m_id}));
    EXPECT_EQ(m_vehicle->m_ai.nextObstacleScan, next);
    // At the scan time the list is made afresh.
    GetGameTimer().SetGameTime(next);
    m_vehicle->AiScanObstacles();
    EXPECT_EQ(ScannedIds(), (std::vector<EntityId>{a->m_id, c->m_id, late->m_id}));
    EXPECT_GT(m_vehicle->m_ai.nextObstacleScan, next);
}

TEST_F(VehicleAvoidanceTest, AScanKeepsTheFirstThirtyTwoEntitiesInRegistrationOrder) {
    const Vec3 box{0.5f, 0.5f, 0.5f};
    std::vector<EntityId> expected;
    for (int32_t i = 0; i < 40; ++i) {
        BaseEntity* e = SpawnObstacle(("o" + std::to_string(i)).c_str(), Vec3{float(i), 0, 5}, -box, box, 1);
        if (i < VehicleAiState::kMaxObstacles) expected.push_back(e->m_id);
    }
    m_vehicle->AiScanObstacles();
    EXPECT_EQ(ScannedIds(), expected);
}

TEST_F(VehicleAvoidanceTest, TheFanTurnsByTheFewestSectorsThatAreFreeBeyondTheWaypoint) {
    struct Block {
        std::vector<int32_t> sectors;
        float range;
        uint32_t flags;
    };
    struct Case {
        const char* name;
        std::vector<Block> blocks;
        float lastDegrees; // the previous choice; NAN: none yet
        bool goalPoint;
        float expected;
    };
    const uint32_t hard = kObstacleHard;
    const float none = NAN;
    const Case cases[] = {
        {"nothing in the list", {}, none, false, 0.0f},
        {"target sector free beyond the waypoint",
         {{{22, 23, 25, 26}, 20, hard}, {{24}, 60, hard}},
         none,
         false,
         0},
        {"target sector blocked short of the waypoint", {{{24}, 40, hard}}, none, false, -7.5f},
        {"a hard box ahead, clear 52.5 right and 90 left",
         {{AvoidSectorRange(18, 35), 20, hard}},
         none,
         false,
         -52.5f},
        {"the same box soft is driven through", {{AvoidSectorRange(18, 35), 20, 0}}, none, false, 0.0f},
        {"a soft box clear 37.5 to the right is turned round",
         {{AvoidSectorRange(20, 35), 20, 0}},
         none,
         false,
         -37.5f},
        {"only the target sector's box decides hard or soft",
         {{AvoidSectorRange(18, 23), 20, hard}, {{24}, 20, 0}, {AvoidSectorRange(25, 31), 20, hard}},
         none,
         false,
         0.0f},
        {"a hard target sector among soft ones",
         {{AvoidSectorRange(18, 23), 20, 0}, {{24}, 20, hard}, {AvoidSectorRange(25, 31), 20, 0}},
         none,
         false,
         -52.5f},
        {"the nearest box sets the flag",
         {{AvoidSectorRange(18, 31), 20, hard}, {{24}, 10, 0}},
         none,
         false,
         0.0f},
        {"equal sides: the previous choice on the left",
         {{AvoidSectorRange(20, 28), 20, hard}},
         30,
         false,
         37.5f},
        {"equal sides: the previous choice on the right",
         {{AvoidSectorRange(20, 28), 20, hard}},
         -30,
         false,
         -37.5f},
        {"equal sides without a previous choice: right",
         {{AvoidSectorRange(20, 28), 20, hard}},
         none,
         false,
         -37.5f},
        {"equal sides towards the goal: right on a tie",
         {{AvoidSectorRange(20, 28), 20, hard}},
         30,
         true,
         -37.5f},
        {"three apart: the previous choice beats the smaller turn",
         {{AvoidSectorRange(18, 27), 20, hard}},
         -60,
         false,
         -52.5f},
        {"three apart towards the goal: the smaller turn",
         {{AvoidSectorRange(18, 27), 20, hard}},
         -60,
         true,
         30},
        {"four apart: the smaller turn", {{AvoidSectorRange(18, 26), 20, hard}}, -60, false, 22.5f},
        {"nothing free on the left", {{AvoidSectorRange(10, 47), 20, hard}}, none, false, -112.5f},
        {"nothing free on the right", {{AvoidSectorRange(1, 35), 20, hard}}, none, false, 90.0f},
        {"nothing free at all: straight on", {{AvoidSectorRange(0, 47), 20, hard}}, none, false, 0.0f},
        {"sector 47 is the last one searched", {{AvoidSectorRange(1, 46), 20, hard}}, none, false, 172.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObstacleList::Clear();
        PlaceVehicle(Vec3{});
        for (const Block& block : c.blocks) BlockSectors(block.sectors, block.range, block.flags);
        m_vehicle->m_ai.lastDirection = std::isnan(c.lastDegrees) ? Vec3{} : AvoidTestHeading(c.lastDegrees);
        EXPECT_NEAR(ChooseAngle(c.goalPoint), c.expected, 0.01f);
    }
}

TEST_F(VehicleAvoidanceTest, ABoxWhoseExtentStartsPastMinus180MarksNoSector) {
    struct Case {
        const char* name;
        float centreX; // of a 6.5 x 1.5 box (grown) 10 behind the vehicle
        float expected;
    };
    // Everything but sectors 0 to 3 is blocked: the way out is 157.5 to the
    // right, round the back.
    const Case cases[] = {
        {"no box behind", 0.0f, -157.5f},
        {"from -193 to -155 degrees", 1.0f, -157.5f},
        {"from -171 to -139 degrees", 5.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObstacleList::Clear();
        PlaceVehicle(Vec3{});
        BlockSectors(AvoidSectorRange(4, 47), 20.0f, kObstacleHard);
        if (c.centreX != 0.0f)
            SpawnObstacle("behind", Vec3{c.centreX, 0, 10}, Vec3{-3, -1, -0.25f}, Vec3{3, 1, 0.25f},
                          kObstacleHard);
        EXPECT_NEAR(ChooseAngle(), c.expected, 0.01f);
    }
}

TEST_F(VehicleAvoidanceTest, BoxesOutOfTheHeightBandOrBeforeTheLandingPointAreLeftOut) {
    struct Case {
        const char* name;
        float height;  // of the boxes' centres above the vehicle
        float landing; // distance of a landing point straight ahead; 0: none
        float landingDegrees;
        bool blocks;
    };
    // Grown by 0.25, a box at 12.3 reaches down to 12.05.
    const Case cases[] = {
        {"level", 0.0f, 0.0f, 0.0f, true},
        {"reaching down to 11.75", 12.0f, 0.0f, 0.0f, true},
        {"above the band", 12.3f, 0.0f, 0.0f, false},
        {"reaching up to -11.75", -12.0f, 0.0f, 0.0f, true},
        {"below the band", -12.3f, 0.0f, 0.0f, false},
        {"before the landing point", 0.0f, 30.0f, 0.0f, false},
        {"beyond the landing point", 0.0f, 15.0f, 0.0f, true},
        {"beside the way to the landing point", 0.0f, 30.0f, 90.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObstacleList::Clear();
        PlaceVehicle(Vec3{});
        m_vehicle->m_ai.path.Clear();
        if (c.landing > 0.0f)
            m_vehicle->m_ai.path.PushBack(AvoidTestHeading(c.landingDegrees) * c.landing, -1, 0.0f,
                                          kNavPointLanding);
        BlockSectors(AvoidSectorRange(20, 35), 20.0f, kObstacleHard, c.height);
        EXPECT_NEAR(ChooseAngle(), c.blocks ? -37.5f : 0.0f, 0.01f);
    }
}

TEST_F(VehicleAvoidanceTest, ThePursuedEntitysBoxesBlockOnlyWhenTheyCountAgainstThePursuer) {
    struct Case {
        uint32_t flags;
        bool pursued;
        bool blocks;
    };
    const Case cases[] = {
        {kObstacleHard, false, true},
        {kObstacleHard, true, false},
        {kObstacleHard | kObstacleVsPursuer, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << (c.pursued ? " pursued" : ""));
        ObstacleList::Clear();
        PlaceVehicle(Vec3{});
        // A 6.5 x 1.5 box (grown) 20 ahead marks sectors 22 to 25: 15 to
        // the left or 22.5 to the right are free, and right wins the tie.
        BaseEntity* target =
            SpawnObstacle("target", Vec3{0, 0, -20}, Vec3{-3, -1, -0.5f}, Vec3{3, 1, 0.5f}, c.flags);
        m_vehicle->m_ai.pursued = c.pursued ? target->m_id : EntityId{};
        EXPECT_NEAR(ChooseAngle(), c.blocks ? -22.5f : 0.0f, 0.01f);
    }
}

TEST_F(VehicleAvoidanceTest, ABoxAcrossTheLevelSeamIsMetAtItsNearCopyAndOpensOnThatSide) {
    struct Case {
        uint32_t flags;
        bool blocks;
    };
    // The vehicle near the +Z edge and the wall near the -Z edge: across
    // the seam the wall stands 17 ahead of it, between it and the target,
    // with its min-Z side towards the vehicle.
    const Case cases[] = {
        {kObstacleHard, true},
        {kObstacleHard | kObstacleOpenMinZ, false},
        {kObstacleHard | kObstacleOpenMaxZ, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ObstacleList::Clear();
        PlaceVehicle(Vec3{0, 0, 95});
        SpawnObstacle("wall", Vec3{0, 0, -88}, Vec3{-3, -1, -0.5f}, Vec3{3, 1, 0.5f}, c.flags);
        m_vehicle->AiScanObstacles();
        ASSERT_EQ(m_vehicle->m_ai.obstacleCount, 1);
        // The target's near copy lies at z = 105: straight on is +Z.
        const Vec3 dir = m_vehicle->AiChooseDirection(Vec3{0, 0, -95}, 50.0f, false);
        const Vec3 expected =
            c.blocks ? Vec3{-std::sin(22.5f / kAvoidTestDegrees), 0, std::cos(22.5f / kAvoidTestDegrees)}
                     : Vec3{0, 0, 1};
        EXPECT_NEAR(dir.x, expected.x, 1e-4f);
        EXPECT_NEAR(dir.y, expected.y, 1e-4f);
        EXPECT_NEAR(dir.z, expected.z, 1e-4f);
    }
}

TEST_F(VehicleAvoidanceTest, BoxesTouchingTheVehiclePushTheDirectionAway) {
    struct Case {
        const char* name;
        std::vector<float> boxX; // centres of unit boxes beside the vehicle (its half width is 1)
        uint32_t flags;
        Vec3 expected;
    };
    // Straight on is -Z; pushed away from +X by a fifth.
    const Vec3 pushed = Vec3{-0.2f, 0, -1}.GetNormalized();
    const Case cases[] = {
        {"touching on the right", {1.2f}, kObstacleHard, pushed},
        {"a soft box pushes too", {1.2f}, 0, pushed},
        {"apart by a tenth once grown", {1.85f}, kObstacleHard, Vec3{0, 0, -1}},
        {"touching on both sides", {1.2f, -1.2f}, kObstacleHard, Vec3{0, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObstacleList::Clear();
        PlaceVehicle(Vec3{});
        int32_t n = 0;
        for (float x : c.boxX)
            SpawnObstacle(("side" + std::to_string(n++)).c_str(), Vec3{x, 0, 0}, Vec3{-0.5f, -0.5f, -0.5f},
                          Vec3{0.5f, 0.5f, 0.5f}, c.flags);
        m_vehicle->AiScanObstacles();
        const Vec3 dir = m_vehicle->AiChooseDirection(Vec3{0, 0, -100}, 50.0f, false);
        EXPECT_NEAR(dir.x, c.expected.x, 1e-4f);
        EXPECT_NEAR(dir.y, c.expected.y, 1e-4f);
        EXPECT_NEAR(dir.z, c.expected.z, 1e-4f);
    }
}

TEST_F(VehicleAvoidanceTest, TheChoiceIsKeptAndATurnBackRestartsTheStuckCountUnlessReversing) {
    struct Case {
        Vec3 last;
        bool reversing;
        float countdown;
    };
    const Case cases[] = {
        {Vec3{0, 0, 1}, false, 1.0f},
        {Vec3{0, 0, 1}, true, 0.3f},
        {Vec3{1, 0, 0}, false, 0.3f},
        {Vec3{0, 0, -1}, false, 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.last.x << "," << c.last.z << (c.reversing ? " reversing" : ""));
        VehicleAiState& ai = m_vehicle->m_ai;
        ai.lastDirection = c.last;
        ai.reversing = c.reversing;
        ai.reverseCountdown = 0.3f;
        const Vec3 dir = m_vehicle->AiChooseDirection(Vec3{0, 0, -100}, 50.0f, false);
        EXPECT_EQ(ai.lastDirection, dir);
        EXPECT_FLOAT_EQ(ai.reverseCountdown, c.countdown);
    }
}

TEST_F(VehicleAvoidanceTest, DebugDrawingChangesNoChoice) {
    Cvar* debug = &g_vehAiDebug;
    const int32_t saved = debug->GetInt();
    SpawnObstacle("side", Vec3{1.2f, 0, 0}, Vec3{-0.5f, -0.5f, -0.5f}, Vec3{0.5f, 0.5f, 0.5f}, kObstacleHard);
    BlockSectors(AvoidSectorRange(18, 35), 20.0f, kObstacleHard);
    std::vector<float> angles;
    for (int32_t level : {0, 1, 2}) {
        debug->SetInt(level);
        PlaceVehicle(Vec3{});
        m_vehicle->m_ai.lastDirection = Vec3{};
        angles.push_back(ChooseAngle());
    }
    debug->SetInt(saved);
    EXPECT_EQ(angles[1], angles[0]);
    EXPECT_EQ(angles[2], angles[0]);
}

} // namespace
} // namespace kyv::ai::entitytest
