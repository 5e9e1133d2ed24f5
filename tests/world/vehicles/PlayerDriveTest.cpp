// Player driving, headless, over the demo level's ground: the physics truck
// driven only through its control record (and veh_drop), frame by frame as
// the game does: the record applied, two physics sub-steps, the entities'
// update.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "tests/world/vehicles/DrivingTestSupport.h"
#include "tools/levelgen/LevelGenLandscape.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/PlayerDriving.h"
#include "world/vehicles/VehicleCommands.h"

namespace kyv::ai::drivetest {
namespace {

constexpr float kDriveFrame = 1.0f / 32.0f; // two physics sub-steps

class PlayerDriveTest : public DrivingTruckFixture {
protected:
    void SetUp() override {
        DrivingTruckFixture::SetUp();
        // The demo level's terrain, 256 units square around the origin.
        ASSERT_TRUE(m_ground.Build(4, 2.0f, 30.0f, levelgen::DemoLandscapeHeight));
    }
    void TearDown() override {
        SetGameLogic(nullptr);
        DrivingTruckFixture::TearDown();
    }

    // A truck standing on the demo ground at (x, z), facing -z, with a
    // digital control record of its own.
    Vehicle* Place(float x, float z) {
        Vehicle* truck = MakeTruck(test::CarStart(x, levelgen::DemoLandscapeHeight(x, z) + 0.7f, z));
        if (truck == nullptr) return nullptr;
        PlayerControl& record = m_records.emplace_back();
        record.m_controlMode = kControlDigital;
        SetRecordVehicle(record, truck);
        return truck;
    }
    // Game frames as the game runs them for every record.
    void Drive(float seconds) {
        for (float t = 0.0f; t < seconds; t += kDriveFrame) {
            GetGameTimer().SetDelta(kDriveFrame);
            for (PlayerControl& record : m_records) ApplyToVehicle(record, true);
            PhysicsWorld::Step(PhysicsWorld::kSubStep);
            PhysicsWorld::Step(PhysicsWorld::kSubStep);
            PhysicsShared_SyncEntities();
            NextFrame(kDriveFrame);
        }
        GetGameTimer().SetDelta(0.0f);
    }

    std::vector<PlayerControl> m_records; // reserved: the records stay where they are
};

TEST_F(PlayerDriveTest, TheRecordsThrottleDrivesTheTruckForwardIntoSecondGear) {
    m_records.reserve(1);
    Vehicle* truck = Place(0.0f, 0.0f);
    ASSERT_NE(truck, nullptr);
    Drive(1.0f);
    const Vec3 start = truck->GetWorldPosition();
    const Vec3 forward = truck->GetDir();
    m_records[0].m_digital = kDriveForward | kDriveForwardLast;
    int32_t highestGear = 0;
    for (int32_t i = 0; i < 6 * 32 && highestGear < 2; ++i) {
        Drive(kDriveFrame);
        highestGear = std::max(highestGear, truck->GetPhysicsVehicle()->m_gear);
    }
    EXPECT_GE(highestGear, 2);
    EXPECT_GT(Dot(truck->GetWorldPosition() - start, forward), 5.0f);
    EXPECT_GT(truck->GetSpeedKmh(), 10.0f);
}

// Trucks driving forward at (x, 40) side by side, each with its own record;
// after 1.5 s the extra bits of each are added for a second. Answers each
// truck's turn: the sine of its heading's swing towards its right (negative:
// towards its left) and the whole angle turned.
struct DriveTurn {
    float towardsRight;
    float angle;
};

class PlayerDriveTurnTest : public PlayerDriveTest {
protected:
    std::vector<DriveTurn> TurnWith(const std::vector<uint8_t>& bits) {
        const size_t count = bits.size();
        m_records.reserve(count);
        std::vector<Vehicle*> trucks;
        for (size_t i = 0; i < count; ++i) {
            trucks.push_back(Place(-60.0f + 30.0f * float(i), 40.0f));
            if (trucks.back() == nullptr) return {};
        }
        Drive(1.0f);
        for (PlayerControl& record : m_records) record.m_digital = kDriveForward | kDriveForwardLast;
        Drive(1.5f);
        std::vector<Vec3> rights, forwards;
        for (Vehicle* truck : trucks) {
            // The driver's right as the views show it (they look
            // left-handed: up x forward).
            rights.push_back(Cross(truck->GetUp(), truck->GetDir()));
            forwards.push_back(truck->GetDir());
        }
        for (size_t i = 0; i < count; ++i) m_records[i].m_digital |= bits[i];
        Drive(1.0f);
        std::vector<DriveTurn> turns;
        for (size_t i = 0; i < count; ++i) {
            const Vec3 now = trucks[i]->GetDir();
            turns.push_back({Dot(now, rights[i]), std::acos(std::clamp(Dot(now, forwards[i]), -1.0f, 1.0f))});
        }
        return turns;
    }
};

TEST_F(PlayerDriveTurnTest, SteeringBitsYawTheTruckToTheirSide) {
    const struct {
        const char* what;
        uint8_t bits;
        float side; // -1 its left, +1 its right
    } cases[] = {
        {"left", kDriveLeft, -1.0f},
        {"right", kDriveRight, 1.0f},
        {"both, left last", kDriveLeft | kDriveRight | kDriveLeftLast, -1.0f},
        {"both, right last", kDriveLeft | kDriveRight, 1.0f},
    };
    std::vector<uint8_t> bits;
    for (const auto& c : cases) bits.push_back(c.bits);
    const std::vector<DriveTurn> turns = TurnWith(bits);
    ASSERT_EQ(turns.size(), bits.size());
    for (size_t i = 0; i < turns.size(); ++i)
        EXPECT_GT(turns[i].towardsRight * cases[i].side, 0.1f) << cases[i].what;
}

TEST_F(PlayerDriveTurnTest, TheHandbrakeTurnsTheTruckFurtherThanTheSteeringAlone) {
    const std::vector<DriveTurn> turns = TurnWith({kDriveRight, kDriveRight | kDriveHandbrake});
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_GT(turns[1].angle, turns[0].angle + 0.05f) << turns[0].angle << " " << turns[1].angle;
}

TEST_F(PlayerDriveTest, HeldBoostDrainsTheFuelAndReleasedItRefills) {
    m_records.reserve(1);
    Vehicle* truck = Place(0.0f, -22.44f);
    ASSERT_NE(truck, nullptr);
    Drive(1.0f); // out of the empty mark it starts in
    ASSERT_FALSE(truck->m_boostEmpty);
    ASSERT_FLOAT_EQ(truck->m_boostFuel, 100.0f);
    m_records[0].m_digital = kDriveForward | kDriveForwardLast;
    m_records[0].m_extra = kDriveBoost;
    Drive(1.0f);
    const float drained = truck->m_boostFuel;
    EXPECT_LT(drained, 95.0f);
    EXPECT_TRUE(truck->m_boostPressed);
    m_records[0].m_extra = 0;
    Drive(1.0f);
    EXPECT_FALSE(truck->m_boostPressed);
    EXPECT_GT(truck->m_boostFuel, drained + 5.0f);
}

TEST_F(PlayerDriveTest, DropWithTheSameDefTwicePlacesTheSameTruckOnTheGroundAtTheOrigin) {
    m_records.reserve(1);
    GameLogic logic;
    SetGameLogic(&logic);
    Vehicle* truck = Place(50.0f, 60.0f);
    ASSERT_NE(truck, nullptr);
    logic.GetPlayers().GetSlot(0).m_entity = truck->m_id;
    m_log->Clear(); // the hand-made definition's missing effects
    truck->SetLinearVelocity(Vec3{3.0f, 0.0f, 4.0f});
    const float ground = levelgen::DemoLandscapeHeight(0.0f, 0.0f);
    for (const char* def : {"drive_truck", "", "drive_truck"}) {
        SCOPED_TRACE(*def ? def : "(the current def)");
        DropPlayerVehicle(def);
        EXPECT_EQ(logic.GetPlayers().GetSlot(0).m_entity, truck->m_id);
        EXPECT_STREQ(truck->GetName(), "truck") << "not respawned";
        const Vec3 at = truck->GetWorldPosition();
        EXPECT_NEAR(at.x, 0.0f, 0.05f);
        EXPECT_NEAR(at.z, 0.0f, 0.05f);
        // Set down to the ground, not left at the origin's height.
        EXPECT_GT(at.y, ground - 0.5f);
        EXPECT_LT(at.y, ground + 1.0f);
        EXPECT_GT(truck->GetUp().y, 0.99f);
        EXPECT_EQ(truck->GetLinearVelocity(), Vec3{});
        // Standing there: it neither falls nor sinks.
        Drive(0.5f);
        EXPECT_NEAR(truck->GetWorldPosition().y, at.y, 0.3f);
    }
    for (const std::string& line : m_log->Texts(LOG_ERROR)) ADD_FAILURE() << line;
}

} // namespace
} // namespace kyv::ai::drivetest
