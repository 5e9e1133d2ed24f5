// Elevators: the travel keys and their messages, the trip carried by the
// kinematic body through the physics step (the last step shortened), the
// toggle's reversal, the far-end start, the map keys, the paused frame,
// the clamps after a load and the save image.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CreatureTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/Timer.h"
#include "creatures/props/Elevator.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "world/entity/DataDesc.h"
#include "world/entity/Variant.h"
#include "world/game/GameWorldHooks.h"

namespace kyv::game {
namespace {

constexpr float kElevatorTestDt = 0.05f;

constexpr const char* kElevatorDefs =
    "Def = {"
    " lift = { class = 'Elevator', physics = { solid_type = 2 } },"
    " lift_4 = { class = 'Elevator', travel_dist = 4, travel_speed = 1, physics = { solid_type = 2 } },"
    " lift_x = { class = 'Elevator', travel_dist = 4, travel_speed = 1, travel_axis = 3,"
    "   physics = { solid_type = 2 } },"
    " lift_z = { class = 'Elevator', travel_dist = 2, travel_speed = 2, travel_axis = 2,"
    "   physics = { solid_type = 2 } },"
    " lift_small = { class = 'Elevator', travel_dist = 0, travel_speed = -1, physics = { solid_type = 2 } },"
    " lift_bare = { class = 'Elevator' },"
    "}";

class ElevatorTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kElevatorDefs; }
    void SetUp() override {
        test::CreatureWorldTest::SetUp();
        if (HasFatalFailure()) return;
        ai::InstallGameWorldHooks();
        PhysicsShared_InstallStepHooks();
        m_setupErrors = ErrorLines().size();
    }
    void TearDown() override {
        PhysicsShared_RemoveStepHooks();
        ai::RemoveGameWorldHooks();
        GetGameTimer().SetDelta(kElevatorTestDt);
        test::CreatureWorldTest::TearDown();
    }

    // An elevator of the definition at the place, with its body, loaded as
    // a level's entity is.
    Elevator* Make(const char* def, const Vec3& place = Vec3{2.0f, 1.0f, 3.0f}) {
        auto* lift = Spawn<Elevator>(def, m_container->GenerateUniqueName(def));
        if (lift == nullptr) return nullptr;
        lift->SetPos(place);
        lift->InitPhysics();
        lift->PostLoad();
        return lift;
    }
    // Frames of the container's update, each followed by the physics step
    // and the hand-over of the bodies' moves to their entities, as the game
    // runs them.
    void Frames(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            GetGameTimer().SetDelta(kElevatorTestDt);
            GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + kElevatorTestDt);
            GetGameTimer().IncrementFrameCounter();
            m_container->Update(kElevatorTestDt);
            PhysicsWorld::Step(kElevatorTestDt);
            PhysicsShared_SyncEntities();
        }
    }
    static void Toggle(Elevator& lift) {
        EXPECT_TRUE(lift.AcceptEvent("Toggle", nullptr, nullptr, ai::Variant()));
    }
    std::vector<std::string> ErrorLines() const { return m_log->Texts(LOG_ERROR); }
    std::vector<std::string> NewErrors() const {
        const std::vector<std::string> all = ErrorLines();
        return std::vector<std::string>(all.begin() + std::min(all.size(), m_setupErrors), all.end());
    }

    size_t m_setupErrors = 0;
};

// The definition's keys: defaults, an axis outside 0..2 (X, with its
// message), distances and speeds below 0.01 (raised, with their messages).
TEST_F(ElevatorTest, SpawnReadsTheTravelKeysAndReportsTheBadOnes) {
    struct Case {
        const char* def;
        float dist, speed;
        int32_t axis;
        Vec3 velocity;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"lift", 1.0f, 0.1f, 1, Vec3{0.0f, -0.1f, 0.0f}, {}},
        {"lift_z", 2.0f, 2.0f, 2, Vec3{0.0f, 0.0f, -2.0f}, {}},
        {"lift_x",
         4.0f,
         1.0f,
         3,
         Vec3{-1.0f, 0.0f, 0.0f},
         {"Invalid 'travel_axis' value for elevator def 'lift_x'!"}},
        {"lift_small",
         0.01f,
         0.01f,
         1,
         Vec3{0.0f, -0.01f, 0.0f},
         {"Invalid 'travel_dist' value '0.000' for elevator def 'lift_small'!",
          "Invalid 'travel_speed' value '-1.000' for elevator def 'lift_small'!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        m_setupErrors = ErrorLines().size();
        auto* lift = Spawn<Elevator>(c.def, m_container->GenerateUniqueName(c.def));
        ASSERT_NE(lift, nullptr);
        EXPECT_FLOAT_EQ(lift->m_dist, c.dist);
        EXPECT_FLOAT_EQ(lift->m_speed, c.speed);
        EXPECT_EQ(lift->m_axis, c.axis);
        EXPECT_FLOAT_EQ(lift->m_velocity.x, c.velocity.x);
        EXPECT_FLOAT_EQ(lift->m_velocity.y, c.velocity.y);
        EXPECT_FLOAT_EQ(lift->m_velocity.z, c.velocity.z);
        EXPECT_EQ(lift->m_current, 0.0f);
        EXPECT_EQ(lift->m_target, 0.0f);
        EXPECT_FALSE(lift->IsUpdating());
        EXPECT_EQ(NewErrors(), c.errors);
    }
}

TEST_F(ElevatorTest, ItsBodyIsKinematic) {
    Elevator* lift = Make("lift");
    ASSERT_NE(lift, nullptr);
    ASSERT_NE(lift->m_physicsObject, nullptr);
    EXPECT_NE(lift->m_physicsObject->m_flags & PHYSOBJ_KINEMATIC, 0u);
}

// 4 units at 1 a second take 4 s; the body carries the entity after each
// step, the last step is cut to end exactly at 4, and the next update puts
// the elevator at rest. The axis decides the direction (3 moves along X).
TEST_F(ElevatorTest, ATripEndsExactlyAtTheFarEndAndTheBodyCarriesTheEntity) {
    struct Case {
        const char* def;
        Vec3 direction;
    };
    const Case cases[] = {{"lift_4", Vec3{0.0f, 1.0f, 0.0f}}, {"lift_x", Vec3{1.0f, 0.0f, 0.0f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        const Vec3 start{2.0f, 1.0f, 3.0f};
        Elevator* lift = Make(c.def, start);
        ASSERT_NE(lift, nullptr);
        Toggle(*lift);
        EXPECT_TRUE(lift->IsUpdating());
        EXPECT_EQ(lift->m_target, 4.0f);

        Frames(40);
        EXPECT_NEAR(lift->m_current, 2.0f, 1e-4f);
        const Vec3 halfway = lift->GetWorldPosition();
        EXPECT_NEAR((halfway - start).Length(), 2.0f, 1e-3f);
        EXPECT_NEAR(Dot(halfway - start, c.direction), 2.0f, 1e-3f);
        EXPECT_NEAR(lift->m_frameVelocity.Length(), 1.0f, 1e-3f);

        int32_t frames = 40;
        float lastStep = 0.0f;
        while (lift->m_current != lift->m_target && frames < 100) {
            Frames(1);
            ++frames;
            lastStep = lift->m_delta.Length();
        }
        EXPECT_EQ(lift->m_current, 4.0f);
        EXPECT_GE(frames, 80);
        EXPECT_LE(frames, 81);
        EXPECT_LE(lastStep, kElevatorTestDt * 1.0f + 1e-6f);
        const Vec3 end = lift->GetWorldPosition();
        EXPECT_NEAR(Dot(end - start, c.direction), 4.0f, 1e-3f);
        EXPECT_NEAR((end - start).Length(), 4.0f, 1e-3f);

        Frames(2);
        EXPECT_FALSE(lift->IsUpdating());
        EXPECT_EQ(lift->m_delta.Length(), 0.0f);
        EXPECT_EQ(lift->m_frameVelocity.Length(), 0.0f);
        EXPECT_NEAR((lift->GetWorldPosition() - end).Length(), 0.0f, 1e-5f);
    }
}

// Two toggles in one frame leave it at rest where it was; a toggle during
// a trip sends it back from where it stands, to exactly 0.
TEST_F(ElevatorTest, ToggleReversesAtOnceAndTwiceInAFrameCancels) {
    Elevator* lift = Make("lift_4");
    ASSERT_NE(lift, nullptr);
    const Vec3 start = lift->GetWorldPosition();
    Toggle(*lift);
    Toggle(*lift);
    EXPECT_EQ(lift->m_target, 0.0f);
    EXPECT_LT(lift->m_velocity.y, 0.0f);
    Frames(2);
    EXPECT_FALSE(lift->IsUpdating());
    EXPECT_EQ(lift->m_current, 0.0f);
    EXPECT_NEAR((lift->GetWorldPosition() - start).Length(), 0.0f, 1e-5f);

    Toggle(*lift);
    Frames(20);
    EXPECT_NEAR(lift->m_current, 1.0f, 1e-4f);
    Toggle(*lift);
    EXPECT_EQ(lift->m_target, 0.0f);
    EXPECT_LT(lift->m_velocity.y, 0.0f);
    Frames(30);
    EXPECT_EQ(lift->m_current, 0.0f);
    EXPECT_FALSE(lift->IsUpdating());
    EXPECT_NEAR((lift->GetWorldPosition() - start).Length(), 0.0f, 1e-3f);
}

// The map's attributes: distace (so spelled; "distance" names nothing),
// speed, axis and finish, read after the spawn and used by PostLoad. A
// finished elevator starts at the far end and comes back on its first
// toggle.
TEST_F(ElevatorTest, MapAttributesAndAFinishedStartAtTheFarEnd) {
    auto* lift = Spawn<Elevator>("lift", "placed");
    ASSERT_NE(lift, nullptr);
    const Vec3 placed{0.0f, 2.0f, 0.0f};
    lift->SetPos(placed);
    EXPECT_FALSE(lift->SetProperty("distance", "9"));
    EXPECT_EQ(lift->m_dist, 1.0f);
    EXPECT_TRUE(lift->SetProperty("distace", "3"));
    EXPECT_TRUE(lift->SetProperty("speed", "2"));
    EXPECT_TRUE(lift->SetProperty("axis", "2"));
    EXPECT_TRUE(lift->SetProperty("finish", "1"));
    lift->InitPhysics();
    lift->PostLoad();
    EXPECT_EQ(lift->m_dist, 3.0f);
    EXPECT_EQ(lift->m_current, 3.0f);
    EXPECT_EQ(lift->m_target, 3.0f);
    EXPECT_EQ(lift->m_velocity.z, 2.0f);
    EXPECT_NEAR((lift->GetWorldPosition() - Vec3{0.0f, 2.0f, 3.0f}).Length(), 0.0f, 1e-5f);
    // The body was placed there too: a step keeps the elevator at the far end.
    Frames(1);
    EXPECT_NEAR((lift->GetWorldPosition() - Vec3{0.0f, 2.0f, 3.0f}).Length(), 0.0f, 1e-4f);

    Toggle(*lift);
    EXPECT_EQ(lift->m_target, 0.0f);
    Frames(40);
    EXPECT_EQ(lift->m_current, 0.0f);
    EXPECT_NEAR((lift->GetWorldPosition() - placed).Length(), 0.0f, 1e-3f);
}

// The load clamps a map's distance and speed to 0.01 or more; an axis
// outside 0..2 is reported by the entity's name and moves along X.
TEST_F(ElevatorTest, PostLoadClampsTheDistanceAndSpeedAndReportsTheAxis) {
    struct Case {
        const char* dist;
        const char* speed;
        const char* axis;
        float wantDist, wantSpeed;
        Vec3 velocity;
        bool axisError;
    };
    const Case cases[] = {
        {"0", "0", "1", 0.01f, 0.01f, Vec3{0.0f, -0.01f, 0.0f}, false},
        {"-1", "-3", "0", 0.01f, 0.01f, Vec3{-0.01f, 0.0f, 0.0f}, false},
        {"2", "0.5", "5", 2.0f, 0.5f, Vec3{-0.5f, 0.0f, 0.0f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dist) + " " + c.speed + " " + c.axis);
        auto* lift = Spawn<Elevator>("lift", m_container->GenerateUniqueName("lift"));
        ASSERT_NE(lift, nullptr);
        m_setupErrors = ErrorLines().size();
        ASSERT_TRUE(lift->SetProperty("distace", c.dist) && lift->SetProperty("speed", c.speed) &&
                    lift->SetProperty("axis", c.axis));
        lift->PostLoad();
        EXPECT_FLOAT_EQ(lift->m_dist, c.wantDist);
        EXPECT_FLOAT_EQ(lift->m_speed, c.wantSpeed);
        EXPECT_FLOAT_EQ(lift->m_velocity.x, c.velocity.x);
        EXPECT_FLOAT_EQ(lift->m_velocity.y, c.velocity.y);
        const std::vector<std::string> errors = NewErrors();
        if (c.axisError) {
            EXPECT_EQ(errors, std::vector<std::string>{"Invalid axis value for elevator '" +
                                                       std::string(lift->GetName()) + "'!"});
        } else {
            EXPECT_TRUE(errors.empty());
        }
        // Even the smallest travel ends: a trip of 0.01 at 0.01 a second.
        Toggle(*lift);
        GetGameTimer().SetDelta(1.5f);
        lift->Update();
        EXPECT_FLOAT_EQ(lift->m_current, c.wantDist == 0.01f ? 0.01f : std::min(0.75f, c.wantDist));
    }
}

// A frame whose time is 0 (or less) moves nothing and keeps the velocity of
// the last moving frame; the trip goes on with the next real frame.
TEST_F(ElevatorTest, AFrameWithoutTimeMovesNothing) {
    Elevator* lift = Make("lift_4");
    ASSERT_NE(lift, nullptr);
    Toggle(*lift);
    Frames(10);
    const float current = lift->m_current;
    const Vec3 position = lift->GetWorldPosition();
    const Vec3 velocity = lift->m_frameVelocity;
    for (const float dt : {0.0f, -0.05f}) {
        GetGameTimer().SetDelta(dt);
        lift->Update();
        PhysicsWorld::Step(kElevatorTestDt);
        PhysicsShared_SyncEntities();
        EXPECT_EQ(lift->m_current, current);
        EXPECT_EQ(lift->m_frameVelocity.y, velocity.y);
        EXPECT_TRUE(std::isfinite(lift->m_frameVelocity.y));
        EXPECT_NEAR((lift->GetWorldPosition() - position).Length(), 0.0f, 1e-5f);
        EXPECT_TRUE(lift->IsUpdating());
    }
    Frames(1);
    EXPECT_NEAR(lift->m_current, current + kElevatorTestDt, 1e-5f);
}

// A trip saved half way comes back whole; a damaged image's distance,
// speed, axis, positions and velocity are brought back and the restore
// answers false.
TEST_F(ElevatorTest, SaveImageRoundTripAndDamagedMembers) {
    Elevator* lift = Make("lift_4");
    ASSERT_NE(lift, nullptr);
    Toggle(*lift);
    Frames(7);
    BinaryBuffer image;
    ASSERT_TRUE(lift->SaveState(image));
    image.Rewind();
    auto* copy = Spawn<Elevator>("lift_bare", "copy");
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->RestoreState(image));
    EXPECT_EQ(copy->m_dist, 4.0f);
    EXPECT_EQ(copy->m_speed, 1.0f);
    EXPECT_EQ(copy->m_axis, 1);
    EXPECT_EQ(copy->m_current, lift->m_current);
    EXPECT_EQ(copy->m_target, 4.0f);
    EXPECT_EQ(copy->m_velocity.y, 1.0f);
    EXPECT_EQ(copy->m_delta.y, lift->m_delta.y);
    EXPECT_EQ(copy->m_frameVelocity.y, lift->m_frameVelocity.y);
    EXPECT_TRUE(copy->IsUpdating());

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float dist, speed;
        int32_t axis;
        float current, target, velocityY;
    };
    const Case cases[] = {
        {-2.0f, 0.0f, 1, 0.5f, 0.0f, 1.0f},
        {4.0f, nan, 7, 9.0f, -1.0f, 1.0f},
        {4.0f, 1.0f, 1, nan, 4.0f, std::numeric_limits<float>::infinity()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis);
        lift->m_dist = c.dist;
        lift->m_speed = c.speed;
        lift->m_axis = c.axis;
        lift->m_current = c.current;
        lift->m_target = c.target;
        lift->m_velocity = Vec3{0.0f, c.velocityY, 0.0f};
        BinaryBuffer damaged;
        ASSERT_TRUE(lift->SaveState(damaged));
        damaged.Rewind();
        auto* back = Spawn<Elevator>("lift_bare", m_container->GenerateUniqueName("back"));
        ASSERT_NE(back, nullptr);
        EXPECT_FALSE(back->RestoreState(damaged));
        EXPECT_GE(back->m_dist, Elevator::kMinTravel);
        EXPECT_GE(back->m_speed, Elevator::kMinTravel);
        EXPECT_GE(back->m_axis, 0);
        EXPECT_LE(back->m_axis, 2);
        EXPECT_GE(back->m_current, 0.0f);
        EXPECT_LE(back->m_current, back->m_dist);
        EXPECT_GE(back->m_target, 0.0f);
        EXPECT_LE(back->m_target, back->m_dist);
        EXPECT_TRUE(std::isfinite(back->m_velocity.y));
        GetGameTimer().SetDelta(kElevatorTestDt);
        back->Update();
        EXPECT_TRUE(std::isfinite(back->m_current));
    }
}

} // namespace
} // namespace kyv::game
