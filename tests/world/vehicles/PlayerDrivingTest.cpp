// The player's control record: the trigger and stick curves, the pad read
// into the record, the record applied to its vehicle in the three control
// modes, the one-shot actions through the rules, and the record's vehicle.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/world/EntityTestSupport.h"
#include "world/entity/RulesStatus.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/PlayerDriving.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai::entitytest {
namespace {

// Rules that record the player requests they are told, as "<call> <slot>
// [<backward>]".
class RecordingDrivingRules : public RulesStatus {
public:
    int32_t GetStatusWord() const override { return 0; }
    // The slot goes into the text, so a request made for the wrong player's slot fails the
    // comparison just as a missing one does.
    void PlayerWantRespawn(int32_t slot) override { m_calls.push_back("want " + std::to_string(slot)); }
    bool RespawnRacer(int32_t slot) override {
        m_calls.push_back("respawn " + std::to_string(slot));
        return true;
    }
    // The direction is logged as the number received: "gps 3 1" is a step back for slot 3, "gps 3
    // 0" a step forward.
    void OnTab(int32_t slot, int32_t backward) override {
        m_calls.push_back("gps " + std::to_string(slot) + " " + std::to_string(backward));
    }
    // The three requests share this one log in the order they arrive, so comparing it whole checks
    // the order as well as the calls. A test that runs several cases has to clear it between them.
    std::vector<std::string> m_calls;
};

// Holds one truck already bound to a control record. The tests write the record's fields, run
// ApplyToVehicle and read the result back from the truck's own fields.
class PlayerDrivingTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(ClassInfo::Register(AnimatedEntity::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(Wheeled::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(Vehicle::s_classInfo));
        m_vehicleDef = MakeDef("truck", Vehicle::s_classInfo);
        m_plainDef = MakeDef("plain", BaseEntity::s_classInfo);
        m_vehicle = MakeVehicle("truck");
        // A fatal failure here makes gtest skip the test body, so the tests use m_vehicle without
        // a null check. TearDown still runs.
        ASSERT_NE(m_vehicle, nullptr);
        // Binding marks the truck as driven by the player. Without that mark ApplyToVehicle leaves
        // its throttle and steering alone, and most tests here would see no change.
        SetRecordVehicle(m_record, m_vehicle);
    }
    void TearDown() override {
        // The rules and the game logic are locals of a test body and are already destroyed by now,
        // so both global pointers are cleared before the container is torn down.
        InstallRulesStatus(nullptr);
        SetGameLogic(nullptr);
        ContainerFixture::TearDown();
    }

    // Made by the container without the definition's spawn, which removes
    // a vehicle without a render model.
    Vehicle* MakeVehicle(const char* name) {
        // The given name is the entity's own. The definition is m_vehicleDef for every call, so a
        // vehicle named "other" is a truck too.
        return KyvCast<Vehicle>(m_container->GetEntity(
            m_container->SpawnEntity("truck", m_vehicleDef.get(), name, kNoEntity, false)));
    }

    // The container gets a bare pointer to the definition. As a fixture member it is destroyed
    // after TearDown has run, so it outlasts the entities made from it.
    std::unique_ptr<EntityDef> m_vehicleDef;
    std::unique_ptr<EntityDef> m_plainDef;
    // Borrowed: the container made the entity, and the fixture does not delete it.
    Vehicle* m_vehicle = nullptr;
    // New for each test, but the cases looped over inside one test share it, so a field that a
    // case does not set keeps the value of the case before.
    PlayerControl m_record;
};

TEST(PlayerDrivingCurvesTest, TriggersAndThumbsMapOntoTheirAxes) {
    // Up to 25 a trigger counts as released; above that the axis is (value - 25) / 230. So 140
    // gives 115 / 230 = 0.5 and 255 gives exactly 1.
    const struct {
        int32_t value;
        float axis;
    } triggers[] = {{0, 0.0f}, {24, 0.0f}, {25, 0.0f}, {26, 1.0f / 230.0f}, {140, 0.5f}, {255, 1.0f}};
    for (const auto& c : triggers) EXPECT_FLOAT_EQ(TriggerToAxis(c.value), c.axis) << "trigger " << c.value;
    // The dead zone reaches 7849 on both sides. Beyond it the two sides have their own divisors,
    // 32767 - 7849 = 24918 and 32768 - 7849 = 24919, because the negative range is one longer;
    // that way both ends land exactly on 1 and -1.
    const struct {
        int32_t value;
        float axis;
    } thumbs[] = {{0, 0.0f},
                  {7849, 0.0f},
                  {-7849, 0.0f},
                  {7850, 1.0f / 24918.0f},
                  {32767, 1.0f},
                  {-32768, -1.0f},
                  {-7850, -1.0f / 24919.0f}};
    for (const auto& c : thumbs) EXPECT_FLOAT_EQ(ThumbToAxis(c.value), c.axis) << "thumb " << c.value;
}

TEST(PlayerDrivingCurvesTest, ThePadFillsTheRecordAndTheRightStickSetsTheLookAngleOnlyPastThreeQuarters) {
    // The angle runs clockwise from stick up: right is a quarter turn, left a negative quarter,
    // down a half turn.
    const struct {
        int16_t x, y;
        float angle;
    } sticks[] = {{0, 32767, 0.0f}, {32767, 0, kPi / 2.0f}, {-32768, 0, -kPi / 2.0f},
                  {0, -32768, kPi}, {20000, 0, 0.0f}, // about half way out: no look
                  {0, 0, 0.0f}};
    for (const auto& c : sticks) {
        SCOPED_TRACE(testing::Message() << "right stick " << c.x << ", " << c.y);
        PlayerControl record;
        // Starts away from 0, so the cases expecting 0 prove that a stick near its centre resets
        // the angle instead of keeping the old one.
        record.m_lookAngle = 0.3f;
        input::PadState pad;
        pad.buttons = 0x1234;
        pad.leftTrigger = 26;
        pad.rightTrigger = 255;
        pad.leftThumbX = -32768;
        pad.leftThumbY = 1000;
        pad.rightThumbX = c.x;
        pad.rightThumbY = c.y;
        FillFromPad(record, pad);
        EXPECT_EQ(record.m_buttons, 0x1234);
        EXPECT_EQ(record.m_leftTrigger, 26);
        EXPECT_EQ(record.m_rightTrigger, 255);
        // The left stick's x is stored as a curved axis, while the triggers and the other stick
        // values stay raw: the y of 1000 lies inside the dead zone and still arrives as 1000.
        EXPECT_FLOAT_EQ(record.m_steeringAxis, -1.0f);
        EXPECT_EQ(record.m_leftStickY, 1000);
        EXPECT_EQ(record.m_rightStickX, c.x);
        EXPECT_EQ(record.m_rightStickY, c.y);
        EXPECT_NEAR(record.m_lookAngle, c.angle, 1e-5f);
    }
}

TEST_F(PlayerDrivingTest, WithoutAPadTheFieldsClearAndAVehicleOutOfBoostDropsTheBoostBit) {
    for (bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "boost empty" : "boost left");
        m_vehicle->m_boostEmpty = empty;
        // The horn shares the field with the boost, which shows that an empty tank clears the one
        // bit and not the whole field.
        m_record.m_extra = kDriveBoost | kDriveHorn;
        m_record.m_leftTrigger = 200;
        m_record.m_steeringAxis = 0.5f;
        m_record.m_rightStickY = 99;
        m_record.m_lookAngle = 0.25f;
        ReadGamepad(m_record); // no input system: no pad reads
        EXPECT_EQ(m_record.m_extra, empty ? kDriveHorn : kDriveHorn | kDriveBoost);
        EXPECT_EQ(m_record.m_leftTrigger, 0);
        EXPECT_EQ(m_record.m_steeringAxis, 0.0f);
        EXPECT_EQ(m_record.m_rightStickY, 0);
        EXPECT_EQ(m_record.m_lookAngle, 0.25f) << "kept while no pad reads";
    }
}

TEST_F(PlayerDrivingTest, DigitalBitsResolveBothKeysToTheOnePressedLast) {
    const struct {
        uint8_t bits;
        float steering, throttle;
    } cases[] = {
        {0, 0.0f, 0.0f},
        {kDriveLeft, -1.0f, 0.0f},
        {kDriveRight, 1.0f, 0.0f},
        {kDriveLeft | kDriveRight | kDriveLeftLast, -1.0f, 0.0f},
        {kDriveLeft | kDriveRight, 1.0f, 0.0f},
        {kDriveForward, 0.0f, 1.0f},
        {kDriveBack, 0.0f, -1.0f},
        {kDriveForward | kDriveBack | kDriveForwardLast, 0.0f, 1.0f},
        {kDriveForward | kDriveBack, 0.0f, -1.0f},
        // The last-pressed bits alone steer and drive nothing.
        {kDriveLeftLast | kDriveForwardLast, 0.0f, 0.0f},
    };
    // The triggers stay at 0 in this test, so the throttle comes from the keys in both modes. With
    // both keys of a pair held, a missing last-pressed bit means the opposite key came last: left
    // and right without kDriveLeftLast steer right.
    for (int32_t mode : {kControlDigital, kControlDigitalAndPad}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " bits " << int(c.bits));
            m_record.m_controlMode = mode;
            m_record.m_digital = c.bits;
            m_record.m_steeringAxis = 0.0005f; // a stick at rest: the keys steer
            ApplyToVehicle(m_record, false);
            EXPECT_EQ(m_vehicle->m_steering, c.steering);
            EXPECT_EQ(m_vehicle->m_throttle, c.throttle);
        }
    }
}

TEST_F(PlayerDrivingTest, TheRecordsSwitchesReachTheVehicleAndTheStickSteersOnlyWithAPad) {
    // The left key stays held in all three modes, so a steering of 0.4 can come from nothing but
    // the stick.
    m_record.m_digital = kDriveHandbrake | kDriveAirControl | kDriveLeft;
    m_record.m_extra = kDriveHorn | kDriveBoost;
    m_record.m_lookAngle = kPi / 2.0f;
    m_record.m_steeringAxis = 0.4f;
    const struct {
        int32_t mode;
        float steering;
    } cases[] = {{kControlDigital, -1.0f}, {kControlDigitalAndPad, 0.4f}, {kControlPadOnly, 0.4f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        m_record.m_controlMode = c.mode;
        ApplyToVehicle(m_record, false);
        EXPECT_EQ(m_vehicle->m_steering, c.steering);
        EXPECT_TRUE(m_vehicle->m_handbrake);
        EXPECT_TRUE(m_vehicle->m_airControl);
        EXPECT_TRUE(m_vehicle->m_horn);
        EXPECT_TRUE(m_vehicle->m_boostPressed);
        // The record keeps the look angle in radians and the vehicle takes degrees: half of pi
        // becomes 90.
        EXPECT_NEAR(m_vehicle->m_controlAnalog, 90.0f, 1e-4f);
    }
    // The switches follow the record on every apply and do not latch: cleared bits must switch the
    // vehicle's off again. The mode is still the last case's, kControlPadOnly.
    m_record.m_digital = 0;
    m_record.m_extra = 0;
    ApplyToVehicle(m_record, false);
    EXPECT_FALSE(m_vehicle->m_handbrake || m_vehicle->m_airControl || m_vehicle->m_horn ||
                 m_vehicle->m_boostPressed);
}

TEST_F(PlayerDrivingTest, TriggersDriveAndBothTogetherBrakeAgainstTheMotionButNotWhileStanding) {
    ASSERT_TRUE(StartTestPhysicsWorld(100.0f));
    // A plain box body stands in for the chassis: only its velocity counts.
    m_vehicle->m_physicsKind = 2; // a box
    // The qualified name runs BaseEntity's own set-up on the Vehicle object, whatever Vehicle does
    // in its own.
    ASSERT_TRUE(m_vehicle->BaseEntity::InitPhysics());
    // 0.5 and 1. Being unequal, they show which trigger won, and -0.5 cannot be mistaken for the
    // back key's -1.
    const float left = TriggerToAxis(140), right = TriggerToAxis(255);
    // With both triggers down the one opposing the motion wins: at 0.8 forward the left brakes
    // with -0.5, at 0.8 backward the right pushes with 1. Below a small speed neither acts. That
    // limit differs by mode: 0.8 counts as moving with kControlDigitalAndPad but as standing with
    // kControlPadOnly.
    const struct {
        int32_t mode;
        uint8_t leftTrigger, rightTrigger;
        float forwardSpeed;
        float throttle;
    } cases[] = {
        {kControlDigitalAndPad, 0, 255, 0.0f, right},
        {kControlDigitalAndPad, 140, 0, 0.0f, -left},
        {kControlDigitalAndPad, 25, 0, 0.0f, -1.0f}, // 25 is released: the back key drives
        {kControlDigitalAndPad, 140, 255, 0.5f, 0.0f},
        {kControlDigitalAndPad, 140, 255, 0.8f, -left},
        {kControlDigitalAndPad, 140, 255, -0.8f, right},
        {kControlPadOnly, 0, 0, 0.0f, 0.0f}, // the keys do not drive
        {kControlPadOnly, 140, 0, 0.0f, -left},
        {kControlPadOnly, 140, 255, 0.8f, 0.0f}, // standing up to 1 here
        {kControlPadOnly, 140, 255, 1.5f, -left},
        {kControlPadOnly, 140, 255, -1.5f, right},
    };
    // Held through all the cases. Its -1 may show up just where the mode reads keys and both
    // triggers are released; a pressed trigger overrides it.
    m_record.m_digital = kDriveBack;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " triggers " << int(c.leftTrigger) << "/"
                                        << int(c.rightTrigger) << " speed " << c.forwardSpeed);
        // Velocity along the truck's own heading makes its forward speed the signed number of the
        // case, negative meaning that it rolls backwards.
        m_vehicle->SetLinearVelocity(m_vehicle->GetDir() * c.forwardSpeed);
        m_record.m_controlMode = c.mode;
        m_record.m_leftTrigger = c.leftTrigger;
        m_record.m_rightTrigger = c.rightTrigger;
        ApplyToVehicle(m_record, false);
        EXPECT_NEAR(m_vehicle->m_throttle, c.throttle, 1e-6f);
    }
    // The body goes before the world that holds it.
    m_vehicle->ReleasePhysics();
    StopTestPhysicsWorld();
}

TEST_F(PlayerDrivingTest, AVehicleNotDrivenByThePlayerOrDeadTakesNoInput) {
    m_record.m_digital = kDriveForward | kDriveLeft;
    for (int32_t mode : {kControlDigitalAndPad, kControlPadOnly}) {
        for (bool dead : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << (dead ? " dead" : " released"));
            m_record.m_controlMode = mode;
            m_record.m_steeringAxis = 0.5f;
            // One condition fails at a time: the dead truck is still marked as driven, the
            // released one is alive. Either alone must be enough to block the input.
            m_vehicle->m_playerControlled = dead; // driven but dead, or alive but released
            m_vehicle->m_flags =
                dead ? uint8_t(m_vehicle->m_flags | kEntityDead) : uint8_t(m_vehicle->m_flags & ~kEntityDead);
            // A value that none of the inputs would produce: the keys give 1 or -1, the stick 0.5,
            // and no input 0. Finding 0.25 afterwards means that the fields were not written at
            // all.
            m_vehicle->m_throttle = 0.25f;
            m_vehicle->m_steering = 0.25f;
            ApplyToVehicle(m_record, false);
            EXPECT_EQ(m_vehicle->m_throttle, 0.25f);
            EXPECT_EQ(m_vehicle->m_steering, 0.25f);
        }
    }
}

TEST_F(PlayerDrivingTest, ActionsReachTheRulesOneCallPerStepAndAreSpentInEveryCase) {
    GameLogic logic;
    SetGameLogic(&logic);
    // The rules are told a player slot, not an entity. The slot is the one holding the vehicle's
    // id, and 3 rather than 0 shows that it was really looked up.
    logic.GetPlayers().GetSlot(3).m_entity = m_vehicle->m_id;
    RecordingDrivingRules rules;
    // The sign of the cycle count gives the direction and its size the number of calls, so -3 is
    // three separate backward steps. When several actions are pending, the respawn request comes
    // first, then the racer's respawn, then the steps.
    const struct {
        const char* what;
        bool withRules, alive;
        uint8_t actions;
        int8_t cycles;
        std::vector<std::string> calls;
        bool headlight;
    } cases[] = {
        {"back three", true, true, 0, -3, {"gps 3 1", "gps 3 1", "gps 3 1"}, false},
        {"forward two", true, true, 0, 2, {"gps 3 0", "gps 3 0"}, false},
        {"respawns",
         true,
         true,
         kActionRespawnRacer | kActionRespawnRequest,
         1,
         {"want 3", "respawn 3", "gps 3 0"},
         false},
        {"headlight", true, true, kActionToggleLight, 0, {}, true},
        {"no rules", false, true, kActionToggleLight | kActionRespawnRacer, -1, {}, true},
        {"dead vehicle", true, false, kActionToggleLight | kActionRespawnRacer, 2, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rules.m_calls.clear();
        InstallRulesStatus(c.withRules ? &rules : nullptr);
        // The light action toggles, so every case has to start from a dark headlight for the
        // expected value to hold.
        m_vehicle->m_headlight = false;
        m_vehicle->m_flags =
            c.alive ? uint8_t(m_vehicle->m_flags & ~kEntityDead) : uint8_t(m_vehicle->m_flags | kEntityDead);
        m_record.m_actions = c.actions;
        m_record.m_cycleCount = c.cycles;
        ApplyToVehicle(m_record, true);
        EXPECT_EQ(rules.m_calls, c.calls);
        EXPECT_EQ(m_vehicle->m_headlight, c.headlight);
        // Spent even when no rules were installed or the vehicle was dead; otherwise an old press
        // would fire later, once rules or a living vehicle were back.
        EXPECT_EQ(m_record.m_actions, 0);
        EXPECT_EQ(m_record.m_cycleCount, 0);
    }
}

TEST_F(PlayerDrivingTest, SettingTheSameVehicleAgainChangesNothingAndAnotherReleasesThePrevious) {
    ASSERT_TRUE(m_vehicle->m_playerControlled);
    ASSERT_EQ(GetRecordVehicle(m_record), m_vehicle);
    // Cleared by hand so that a second binding of the same vehicle, if it did any work, would show
    // by setting the mark again.
    m_vehicle->m_playerControlled = false; // a release the record did not make
    SetRecordVehicle(m_record, m_vehicle);
    EXPECT_FALSE(m_vehicle->m_playerControlled) << "already the record's: untouched";

    Vehicle* other = MakeVehicle("other");
    // Puts back the mark taken away above, so that the release by the next binding can be seen.
    m_vehicle->m_playerControlled = true;
    SetRecordVehicle(m_record, other);
    EXPECT_FALSE(m_vehicle->m_playerControlled);
    EXPECT_TRUE(other->m_playerControlled);
    // The record refers to its vehicle by entity id, not by pointer, and GetRecordVehicle resolves
    // it on request.
    EXPECT_EQ(m_record.m_vehicle, other->m_id);
    SetRecordVehicle(m_record, nullptr);
    EXPECT_FALSE(other->m_playerControlled);
    EXPECT_EQ(m_record.m_vehicle, kNoEntity);

    // An id that resolves to something else is no vehicle of the record.
    m_record.m_vehicle = Spawn(*m_plainDef, "plain")->m_id;
    // The plain entity exists, so the id does resolve; the answer is null because the entity's
    // class is not Vehicle.
    EXPECT_EQ(GetRecordVehicle(m_record), nullptr);
}

} // namespace
} // namespace kyv::ai::entitytest
