// The vehicle's state operations over a vehicle on the physics drive test's
// box car: releasing player control, the cabin view and hiding, ghost mode
// next to another vehicle and alone, dropping without ground, the motion
// reset and the motor sound table's message.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Timer.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsVehicle.h"
#include "physics/PhysicsWorld.h"
#include "script/ScriptServer.h"
#include "tests/physics/VehicleTestSupport.h"
#include "tests/world/AnimatedTestModels.h"
#include "tests/world/EntityTestSupport.h"
#include "tests/world/vehicles/DriveCarRig.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"
#include "world/vehicles/Vehicle.h"
#include "world/vehicles/VehiclePart.h"
#include "world/vehicles/VehicleSettings.h"

namespace kyv::ai {
namespace {

using entitytest::ContainerFixture;

// Only state_crate has a physics table, so entities made from it can be given a body with
// InitPhysics. The truck gets its model, its settings record and its physics vehicle from
// MakeVehicle instead.
constexpr char kStateDefs[] = R"(
Def = {
  state_truck = { class = 'Vehicle' },
  state_cabin = { class = 'Cabin' },
  state_driver = { class = 'BaseEntity' },
  state_crate = { class = 'BaseEntity', physics = { solid_type = 2, mass = 50 } },
}
)";

// Vehicles made here point into the fixture's own members: the rig's model, the collision model on
// it, and the settings record with its handling. TearDown therefore destroys the entity container
// while those members still exist. The game timer is shared by the whole process, so a test that
// changes the frame delta puts it back to zero itself.
class VehicleStateTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(RegisterGameClasses());
        ASSERT_NE(CreateVehicleSettings(), nullptr);
        LoadDefs(kStateDefs);
        ASSERT_TRUE(m_rig.SetSkeleton(vehtest::CarWheelSkeleton()));
        m_rig.SetSkins({"default"});
        std::string why;
        ASSERT_TRUE(test::LoadModelFromText(m_collision, test::kCarModelText, &why)) << why;
        ASSERT_TRUE(entitytest::StartTestPhysicsWorld(500.0f));
        // Replaces the base fixture's capture once the set-up above is done, and takes every log
        // level. The tests read back only the errors.
        m_log = std::make_unique<test::LogCapture>(LOG_ALL);
        m_handling = test::CarSettings();
        m_record.name = "test_car";
        m_record.handling = &m_handling;
        // The clock starts at 20 seconds, and the ghost test only moves it forward from there, to
        // 30 and later.
        GetGameTimer().SetGameTime(20.0f);
    }
    void TearDown() override {
        // The order matters: entities go first because they own bodies in the physics world and
        // point to the rig's model, and the world goes next.
        DestroyEntityContainer();
        entitytest::StopTestPhysicsWorld();
        // The rig is a member and outlives this function, so its pointer is cleared before the
        // collision model it names is released.
        m_rig.Model().physics = nullptr;
        CollisionModel::Release(&m_collision);
        DestroyVehicleSettings();
        ContainerFixture::TearDown();
    }

    // For entities that need no render model before their spawn. An unknown definition fails the
    // test softly and gives null, so callers assert on the result.
    BaseEntity* Make(const char* def, const char* name) {
        const EntityDef* found = m_defs->Find(def);
        EXPECT_NE(found, nullptr) << def;
        return found != nullptr ? Spawn(*found, name) : nullptr;
    }
    // A vehicle at the position, with its physics vehicle when asked.
    Vehicle* MakeVehicle(const char* name, const Vec3& position, bool physics) {
        // Made without the definition's spawn, which runs once the vehicle
        // has its render model (a vehicle without one removes itself).
        const EntityDef* def = m_defs->Find("state_truck");
        EXPECT_NE(def, nullptr);
        if (def == nullptr) return nullptr;
        auto* vehicle = KyvCast<Vehicle>(
            m_container->GetEntity(m_container->SpawnEntity("state_truck", def, name, kNoEntity, false)));
        if (vehicle == nullptr) return nullptr;
        // Set for every vehicle, with or without physics. The flag below decides only whether
        // CreatePhysics is called.
        m_rig.Model().physics = &m_collision;
        vehicle->SetRenderModel(&m_rig.Model());
        vehicle->SetPos(position);
        vehicle->Spawn(def->m_table);
        if (!physics) return vehicle;
        // The definition names no settings, so the record is assigned by hand, and this has to
        // come before CreatePhysics.
        vehicle->m_settings = &m_record;
        EXPECT_TRUE(vehicle->CreatePhysics());
        // A vehicle whose physics vehicle was not made is returned as null, so a single null check
        // in the test covers both failures.
        return vehicle->GetPhysicsVehicle() != nullptr ? vehicle : nullptr;
    }
    // Jumps to an absolute time and simulates nothing in between. The tests call the update they
    // want to look at themselves.
    static void AtTime(float seconds) { GetGameTimer().SetGameTime(seconds); }

    animtest::TestAnimatedModel m_rig{"models/test/state_car"};
    CollisionModel m_collision;
    VehicleHandling m_handling;
    VehicleSettingsRecord m_record;
};

TEST_F(VehicleStateTest, ReleasingControlZeroesEveryInputAndTakingItChangesNone) {
    Vehicle* vehicle = MakeVehicle("driven", Vec3{}, false);
    ASSERT_NE(vehicle, nullptr);
    // Gives all six inputs a value other than zero or false, so one that the release forgets would
    // show.
    auto press = [vehicle] {
        vehicle->m_throttle = 0.7f;
        vehicle->m_steering = -0.4f;
        vehicle->m_handbrake = vehicle->m_horn = vehicle->m_airControl = vehicle->m_boostPressed = true;
    };
    press();
    vehicle->SetPlayerControl(true);
    EXPECT_TRUE(vehicle->m_playerControlled);
    EXPECT_EQ(vehicle->m_throttle, 0.7f) << "taking control keeps the inputs";
    // This goes from controlled to not controlled, and that change is what clears the inputs.
    vehicle->SetPlayerControl(false);
    EXPECT_FALSE(vehicle->m_playerControlled);
    EXPECT_EQ(vehicle->m_throttle, 0.0f);
    EXPECT_EQ(vehicle->m_steering, 0.0f);
    EXPECT_FALSE(vehicle->m_handbrake || vehicle->m_horn || vehicle->m_airControl || vehicle->m_boostPressed);
    // A computer driver's inputs are not the player's to release.
    press();
    // The vehicle is already without player control, so this call changes no state and has to
    // leave the 0.7 throttle and the horn alone.
    vehicle->SetPlayerControl(false);
    EXPECT_EQ(vehicle->m_throttle, 0.7f);
    EXPECT_TRUE(vehicle->m_horn);
}

TEST_F(VehicleStateTest, AVehicleShownAgainInCabinViewStaysHiddenWithItsCabinVisible) {
    Vehicle* vehicle = MakeVehicle("viewed", Vec3{}, false);
    BaseEntity* cabin = Make("state_cabin", "cabin");
    BaseEntity* driver = Make("state_driver", "driver");
    ASSERT_TRUE(vehicle && cabin && driver);
    // Without a cabin the view cannot change.
    vehicle->SetCabinView(true);
    EXPECT_FALSE(vehicle->m_cabinView);
    EXPECT_EQ(vehicle->GetCabin(), nullptr);

    BaseEntity::BindChildToBone(0, cabin, vehicle);
    vehicle->m_cabin = cabin->m_id;
    vehicle->m_driver = driver->m_id;
    // Hidden beforehand, so that finding it visible below proves the cabin view showed it.
    cabin->SetHidden(true);
    EXPECT_EQ(vehicle->GetCabin(), cabin);
    vehicle->SetCabinView(true);
    EXPECT_TRUE(vehicle->m_cabinView);
    EXPECT_NE(vehicle->m_flags & kEntityHidden, 0);
    EXPECT_NE(driver->m_flags & kEntityHidden, 0);
    EXPECT_EQ(cabin->m_flags & kEntityHidden, 0);

    // Hiding the whole vehicle covers the cabin too, but the view mode is remembered. Showing it
    // again therefore returns to the cabin view, with the body hidden and the cabin visible.
    vehicle->SetVehicleHidden(true);
    EXPECT_NE(cabin->m_flags & kEntityHidden, 0);
    vehicle->SetVehicleHidden(false);
    EXPECT_NE(vehicle->m_flags & kEntityHidden, 0) << "the cabin view hides the body again";
    EXPECT_EQ(cabin->m_flags & kEntityHidden, 0);

    // Leaving the view swaps all three: body and driver become visible and the cabin is hidden.
    vehicle->SetCabinView(false);
    EXPECT_EQ(vehicle->m_flags & kEntityHidden, 0);
    EXPECT_EQ(driver->m_flags & kEntityHidden, 0);
    EXPECT_NE(cabin->m_flags & kEntityHidden, 0);
}

TEST_F(VehicleStateTest, HidingAVehicleTurnsItsChildrensCollisionOffUntilShown) {
    Vehicle* vehicle = MakeVehicle("hidden", Vec3{}, false);
    BaseEntity* crate = Make("state_crate", "crate");
    ASSERT_TRUE(vehicle && crate);
    // The crate needs its body before the vehicle is hidden, since the checks below read the
    // collision flag from that body. The vehicle itself has none in this test.
    ASSERT_TRUE(crate->InitPhysics());
    BaseEntity::BindChildToBone(0, crate, vehicle);
    // The actions are called directly with empty input data, without going through the script or
    // the input queue.
    InputData none{};
    vehicle->ActionHideVehicle(none);
    EXPECT_NE(vehicle->m_flags & kEntityHidden, 0);
    EXPECT_NE(crate->m_flags & kEntityHidden, 0);
    EXPECT_NE(crate->m_physicsObject->m_flags & PHYSOBJ_NO_COLLISION, 0u);
    vehicle->ActionShowVehicle(none);
    EXPECT_EQ(vehicle->m_flags & kEntityHidden, 0);
    EXPECT_EQ(crate->m_flags & kEntityHidden, 0);
    EXPECT_EQ(crate->m_physicsObject->m_flags & PHYSOBJ_NO_COLLISION, 0u);
}

TEST_F(VehicleStateTest, GhostModeLastsASecondAndThenUntilNoOtherVehicleOverlaps) {
    Vehicle* ghost = MakeVehicle("ghost", Vec3{0.0f, 2.0f, 0.0f}, true);
    ASSERT_NE(ghost, nullptr);
    // Another vehicle's body where the ghost stands (vehicles are group 13).
    BaseEntity* other = Make("state_crate", "other");
    ASSERT_NE(other, nullptr);
    // Placed at (0, 2, 0.5), this box spans x -1 to 1, y 1.5 to 2.5 and z -0.5 to 1.5, so the
    // ghost's origin at (0, 2, 0) lies inside it.
    other->SetLocalBounds(Vec3{-1.0f, -0.5f, -1.0f}, Vec3{1.0f, 0.5f, 1.0f});
    other->SetPos(Vec3{0.0f, 2.0f, 0.5f});
    ASSERT_TRUE(other->InitPhysics());
    // The entity is a plain BaseEntity; its collision group alone makes it count as another
    // vehicle.
    other->m_physicsObject->SetCollisionGroup(kPhysicsGroupVehicle);

    AtTime(30.0f);
    // Ghost time counts from here, at 30.0. The update at 30.5 is within the first second; the one
    // at 31.5 is past it, but the overlap still holds the mode.
    ghost->EnableInvariability(true);
    EXPECT_TRUE(ghost->m_ghost);
    EXPECT_EQ(ghost->m_physicsObject->GetCollisionGroup(), kPhysicsGroupGhostVehicle);
    AtTime(30.5f);
    ghost->UpdateGhost();
    EXPECT_TRUE(ghost->m_ghost) << "the first second always passes";
    AtTime(31.5f);
    ghost->UpdateGhost();
    EXPECT_TRUE(ghost->m_ghost) << "still inside the other vehicle";
    // The other one drives off.
    other->SetPos(Vec3{40.0f, 2.0f, 0.0f});
    AtTime(31.6f);
    // No physics step runs between the move and this update, so the overlap check has to see the
    // new position at once.
    ghost->UpdateGhost();
    EXPECT_FALSE(ghost->m_ghost);
    EXPECT_EQ(ghost->m_physicsObject->GetCollisionGroup(), kPhysicsGroupVehicle);

    // Alone it ends at the first update past one second.
    AtTime(40.0f);
    ghost->EnableInvariability(true);
    // 0.9 seconds after the start the mode holds even with nothing near; at 41.01, which is 1.01
    // seconds, it ends. The times stay clear of exactly one second, where float rounding could
    // decide.
    AtTime(40.9f);
    ghost->UpdateGhost();
    EXPECT_TRUE(ghost->m_ghost);
    AtTime(41.01f);
    ghost->UpdateGhost();
    EXPECT_FALSE(ghost->m_ghost);

    // Without a body nothing changes.
    Vehicle* bodiless = MakeVehicle("bodiless", Vec3{}, false);
    bodiless->EnableInvariability(true);
    EXPECT_FALSE(bodiless->m_ghost);
}

TEST_F(VehicleStateTest, DroppingWithoutGroundPlacesTheVehicleAsAskedAndSaysNo) {
    Vehicle* vehicle = MakeVehicle("dropped", Vec3{}, true);
    ASSERT_NE(vehicle, nullptr);
    const Vec3 where{5.0f, 20.0f, -3.0f};
    // The test world has no ground, so the result is false, yet the vehicle is still moved and
    // turned.
    EXPECT_FALSE(vehicle->DropToGround(where, Vec3{1.0f, 0.0f, 0.0f}));
    const Matrix4& placed = vehicle->GetWorldTransform();
    EXPECT_TRUE(Vec3::IsNear(placed.GetTranslation(), where, 1e-5f));
    // Forward is the negated third row of the transform, so facing +x means that row is (-1, 0,
    // 0). The second row is up.
    EXPECT_TRUE(Vec3::IsNear(-placed.GetRow(2), Vec3{1.0f, 0.0f, 0.0f}, 1e-5f));
    EXPECT_TRUE(Vec3::IsNear(placed.GetRow(1), Vec3{0.0f, 1.0f, 0.0f}, 1e-5f));
    // A direction of no length keeps the heading.
    EXPECT_FALSE(vehicle->DropToGround(Vec3{0.0f, 30.0f, 0.0f}, Vec3{}));
    // The heading is still +x from the first drop, while the position follows the new request.
    EXPECT_TRUE(Vec3::IsNear(-vehicle->GetWorldTransform().GetRow(2), Vec3{1.0f, 0.0f, 0.0f}, 1e-5f));
    EXPECT_FLOAT_EQ(vehicle->GetWorldTransform().GetTranslation().y, 30.0f);
}

TEST_F(VehicleStateTest, AMotionResetSendsTheBodyAndTheWheelsForwardAtTheSameSpeed) {
    Vehicle* vehicle = MakeVehicle("reset", Vec3{0.0f, 5.0f, 0.0f}, true);
    ASSERT_NE(vehicle, nullptr);
    // Spin and AI state are set to values the reset must change, so leftovers would be noticed.
    vehicle->m_physicsObject->SetAngularVelocity(Vec3{0.0f, 2.0f, 0.0f});
    vehicle->m_ai.reversing = true;
    vehicle->m_ai.driveMode = 2;
    vehicle->m_ai.reverseCountdown = 0.2f;
    // The argument is in km/h and the body's velocity in m/s: 36 / 3.6 = 10.
    vehicle->ResetMotion(36.0f);
    const Vec3 forward = -vehicle->GetWorldTransform().GetRow(2);
    EXPECT_TRUE(Vec3::IsNear(vehicle->m_physicsObject->GetLinearVelocity(), forward * 10.0f, 1e-4f));
    EXPECT_TRUE(vehicle->m_physicsObject->GetAngularVelocity().IsZero());
    EXPECT_NEAR(vehicle->GetSpeedKmh(), 36.0f, 1e-3f);
    EXPECT_FALSE(vehicle->m_ai.reversing);
    EXPECT_EQ(vehicle->m_ai.driveMode, 0);
    // The countdown is restored to its full 1 second, not cleared to zero like the drive mode.
    EXPECT_EQ(vehicle->m_ai.reverseCountdown, 1.0f);
    // The wheels roll at the same 10 m/s.
    const PhysicsVehicle* physics = vehicle->GetPhysicsVehicle();
    // Rolling without slip means spin rate times radius equals road speed: a wheel of radius 0.5
    // would turn at 20 radians per second.
    for (const PhysicsVehicleWheel& wheel : physics->m_wheels)
        EXPECT_NEAR(wheel.m_spinRate * wheel.m_radius, 10.0f, 1e-4f);
}

// One sample under load and none off load. The count of 1 and the 6000 rpm are what the loading
// test reads back.
constexpr char kStateMotorTable[] = R"(
StateMotor = { max_rpm = 6000, gear_up = 4500,
  on_load = { { sample = "tone", start = 0, length = 6000, natural = 3000 } }, off_load = {} }
)";

TEST_F(VehicleStateTest, AMotorSoundTableLoadsAndAMissingOneIsReportedAndKeepsTheOld) {
    Vehicle* vehicle = MakeVehicle("motor", Vec3{}, false);
    ASSERT_NE(vehicle, nullptr);
    ASSERT_TRUE(GetScriptServer().ExecuteString(kStateMotorTable, "motor"));
    m_log->Clear();
    vehicle->SetMotorSoundDef("StateMotor");
    EXPECT_TRUE(m_log->Texts(LOG_ERROR).empty());
    EXPECT_EQ(vehicle->m_motor.GetOnLoad().count, 1);
    EXPECT_EQ(vehicle->m_motor.GetMaxRpm(), 6000.0f);

    // A failed lookup must leave the loaded motor untouched, so the count and maximum rpm are
    // checked again afterwards.
    vehicle->SetMotorSoundDef("no_such_motor");
    EXPECT_EQ(m_log->Texts(LOG_ERROR),
              std::vector<std::string>{
                  "failed to set motor sound from table 'no_such_motor'!"});
    EXPECT_EQ(vehicle->m_motor.GetOnLoad().count, 1);
    EXPECT_EQ(vehicle->m_motor.GetMaxRpm(), 6000.0f);
}

// The first row meets every condition, and each later row breaks exactly one of them, so a wrong
// result points at a single check.
TEST_F(VehicleStateTest, TheMotorSoundRunsOnlyForAnEnabledUnwreckedVehicleWithPhysicsWhileTimeRuns) {
    ASSERT_TRUE(GetScriptServer().ExecuteString(kStateMotorTable, "motor"));
    const struct {
        const char* name;
        bool physics, wrecked, enabled;
        const char* disable;
        float delta;
        bool runs;
    } cases[] = {
        {"runs", true, false, true, "0", 0.05f, true},
        {"no physics", false, false, true, "0", 0.05f, false},
        {"wrecked", true, true, true, "0", 0.05f, false},
        {"engine sound off", true, false, false, "0", 0.05f, false},
        {"veh_disableMotorSnd", true, false, true, "1", 0.05f, false},
        {"paused", true, false, true, "0", 0.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vehicle* vehicle = MakeVehicle(c.name, Vec3{}, c.physics);
        ASSERT_NE(vehicle, nullptr);
        vehicle->SetMotorSoundDef("StateMotor");
        // Gear 3 serves as a marker: a new motor's gear index is 0, so reading 3 means the update
        // got as far as passing the gear on. Each case makes its own vehicle, so no gear carries
        // over.
        if (c.physics) vehicle->GetPhysicsVehicle()->m_gear = 3;
        vehicle->m_wrecked = c.wrecked;
        vehicle->m_motorSoundEnabled = c.enabled;
        ASSERT_TRUE(g_vehDisableMotorSnd.SetFromString(c.disable));
        GetGameTimer().SetDelta(c.delta);
        vehicle->UpdateMotorSound();
        // The motor takes the physics vehicle's gear only when it runs.
        EXPECT_EQ(vehicle->m_motor.GetGearIndex(), c.runs ? 3 : 0);
    }
    // The console variable and the timer are global, so both are put back for the tests that
    // follow.
    g_vehDisableMotorSnd.SetFromString("0");
    GetGameTimer().SetDelta(0.0f);
}

TEST_F(VehicleStateTest, TheMotorSoundHearsTheEngineSpeedClampedToIdleAndItsMaximum) {
    ASSERT_TRUE(GetScriptServer().ExecuteString(kStateMotorTable, "motor"));
    Vehicle* vehicle = MakeVehicle("rpm", Vec3{}, true);
    ASSERT_NE(vehicle, nullptr);
    vehicle->SetMotorSoundDef("StateMotor");
    PhysicsVehicle* physics = vehicle->GetPhysicsVehicle();
    // With a maximum of zero, doubling it below would not put the engine over its limit.
    ASSERT_GT(physics->m_engineMaxSpeed, 0.0f);
    GetGameTimer().SetDelta(100.0f); // long enough to reach any target
    vehicle->m_wheelSampleCount = 4; // on the ground: no airborne rise
    // A stalled engine sounds at idle: the target is idle over the maximum.
    physics->m_engineSpeed = 0.0f;
    vehicle->UpdateMotorSound();
    // Idle is 1000 rpm, and the divisor is the vehicle engine's maximum, not the sound table's
    // 6000. An engine with a 5000 rpm maximum would give 0.2.
    EXPECT_NEAR(vehicle->m_motor.GetPosition(), 1000.0f / vehicle->GetEngineMaxRpm(), 1e-4f);
    // An engine over its maximum sounds at the maximum.
    physics->m_engineSpeed = physics->m_engineMaxSpeed * 2.0f;
    vehicle->UpdateMotorSound();
    // Twice the maximum would be a position of 2 without the clamp.
    EXPECT_FLOAT_EQ(vehicle->m_motor.GetPosition(), 1.0f);
    GetGameTimer().SetDelta(0.0f);
}

} // namespace
} // namespace kyv::ai
