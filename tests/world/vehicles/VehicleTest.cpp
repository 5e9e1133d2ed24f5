// The vehicle entity: registration with the AI manager and what the physics
// step's hooks see of it, the computer driver's switch, air control, the
// wheel-off respawn test, the minimap answers, the local pad, the pose mirror,
// the data description's inputs and keys, the console variables, and the
// demo truck's model against its collision model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/Cvar.h"
#include "core/Timer.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsVehicle.h"
#include "tests/world/EntityTestSupport.h"
#include "tools/mdpgen/MdpGen.h"
#include "tools/model/ModelGenerators.h"
#include "world/ai/AIManager.h"
#include "world/entity/DataDesc.h"
#include "world/game/GameLogic.h"
#include "world/game/GameWorldHooks.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai::entitytest {
namespace {

// The fixture gives each test a container, an AI manager and a clock at 100 s. The tests then
// build vehicles either on the stack or through the container, set their fields directly and step
// them with Update or single calls. Much of what they touch is global: the game timer, the game
// logic pointer, the manager and veh_aiThink. A test that changes one of these relies on SetUp and
// TearDown to keep the change from reaching the next test. The later suites use no fixture: one
// compares the console variables with a table, the others measure generated truck geometry.
class VehicleTest : public ContainerFixture {
protected:
    // A failed ASSERT here makes gtest skip the test body but still run TearDown. The manager is
    // made before any vehicle because a vehicle enters the manager's list as it is constructed.
    // The 100 s start is what the later times, such as 100.4 and 100.5, are measured from.
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(ClassInfo::Register(AnimatedEntity::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(Wheeled::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(Vehicle::s_classInfo));
        m_vehicleDef = MakeDef("truck", Vehicle::s_classInfo);
        m_animatedDef = MakeDef("mirror", AnimatedEntity::s_classInfo);
        m_manager = AIManager::Create();
        ASSERT_NE(m_manager, nullptr);
        GetGameTimer().SetGameTime(100.0f);
    }
    // The order matters: the container goes first, because a vehicle that is destroyed takes
    // itself out of the manager's list, so the manager has to outlive it. Clearing the game logic
    // covers a test that stopped at an ASSERT before doing so itself, since the logic is a local
    // of the test. The variable goes back to 1, the default that the console variable test also
    // expects as the current value.
    void TearDown() override {
        SetGameLogic(nullptr);
        ContainerFixture::TearDown();
        AIManager::Destroy();
        g_vehAiThink.SetInt(1);
    }

    // Made by the container without the definition's spawn: a vehicle
    // without a render model removes itself when spawned.
    Vehicle* SpawnVehicle(const char* name) {
        // The cast is unchecked and holds because the "truck" definition is made from Vehicle's
        // own class info.
        return static_cast<Vehicle*>(
            m_container->GetEntity(m_container->SpawnEntity("truck", m_vehicleDef.get(), name, kNoEntity, false)));
    }

    // Not owned: TearDown destroys it through AIManager::Destroy, so the pointer must not be used
    // after that.
    AIManager* m_manager = nullptr;
    // The container is handed this as a raw pointer, so it has to outlive the spawned entities. As
    // a fixture member it is freed only after TearDown has run.
    std::unique_ptr<EntityDef> m_vehicleDef;
    std::unique_ptr<EntityDef> m_animatedDef;
};

TEST_F(VehicleTest, TheThirtyThirdVehicleIsLeftOutOfTheDrivenListUntilASlotFrees) {
    InstallGameWorldHooks();
    std::vector<std::unique_ptr<Vehicle>> vehicles;
    // Built without the container, so the count of 32 below shows that the constructor alone does
    // the listing.
    for (int32_t i = 0; i < 32; ++i) vehicles.push_back(std::make_unique<Vehicle>());
    EXPECT_TRUE(m_log->Texts(LOG_FATAL).empty());
    ASSERT_EQ(m_manager->GetVehicleCount(), 32);

    // The constructor reports the full list with exactly one fatal message and still finishes,
    // leaving a usable vehicle that is in no slot.
    auto extra = std::make_unique<Vehicle>();
    EXPECT_EQ(m_log->Texts(LOG_FATAL), std::vector<std::string>{"Ai manager: monsters overflow!!!"});
    // The physics step's driving hooks walk the game world's vehicle list.
    PhysicsGameWorld* world = GetPhysicsGameWorld();
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(world->GetVehicleCount(), 32u);
    for (uint32_t i = 0; i < 32; ++i) EXPECT_NE(world->GetVehicle(i), extra.get());
    EXPECT_TRUE(world->IsVehicle(extra.get())) << "still a vehicle, only not driven";

    // The unlisted one leaving changes nothing; a listed one frees its slot.
    extra.reset();
    // The destructor of an unlisted vehicle has to find nothing to remove. Were it to lower the
    // count regardless, a vehicle that is still alive would drop off the end of the list.
    EXPECT_EQ(m_manager->GetVehicleCount(), 32);
    Vehicle* second = vehicles[1].get();
    vehicles[0].reset();
    EXPECT_EQ(m_manager->GetVehicleCount(), 31);
    // Removal closes the gap and keeps the order: the vehicle from index 1 is now at index 0.
    // Moving the last entry into the hole would have put vehicles[31] here. The newcomer below is
    // therefore appended at index 31.
    EXPECT_EQ(m_manager->GetVehicle(0), second);
    // Drops the overflow message from above, so the next check sees only what the new vehicle
    // logs.
    m_log->Clear();
    auto next = std::make_unique<Vehicle>();
    EXPECT_TRUE(m_log->Texts(LOG_FATAL).empty());
    EXPECT_EQ(m_manager->GetVehicle(31), next.get());
    RemoveGameWorldHooks();
}

TEST_F(VehicleTest, ARemovedVehicleLeavesTheDrivenListAtOnceNotAtItsDeletion) {
    Vehicle* first = SpawnVehicle("first");
    Vehicle* second = SpawnVehicle("second");
    ASSERT_EQ(m_manager->GetVehicleCount(), 2);
    // The physics step walks the list while the deletion flush runs: the
    // removed vehicle must be gone from it before the flush.
    first->Remove();
    ASSERT_EQ(m_manager->GetVehicleCount(), 1);
    EXPECT_EQ(m_manager->GetVehicle(0), second);
    first->Remove(); // a second removal changes nothing
    EXPECT_EQ(m_manager->GetVehicleCount(), 1);
    // By now the first vehicle is off the list, so its deletion must not take a second entry with
    // it; the count has to stay at 1, which is the second vehicle.
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    EXPECT_EQ(m_manager->GetVehicleCount(), 1);
    // A removed vehicle makes no physics vehicle.
    second->Remove();
    // No flush has run since this removal, so the object still exists and may be called.
    // CreatePhysics has to refuse by its return value and leave the physics pointer null.
    EXPECT_FALSE(second->CreatePhysics());
    EXPECT_EQ(second->GetPhysicsVehicle(), nullptr);
}

TEST_F(VehicleTest, ConstructionKeepsTheSkinAndSetsTheRecordDefaults) {
    Vehicle vehicle;
    EXPECT_NE(vehicle.m_flags2 & kEntityKeepsSkin, 0);
    EXPECT_EQ(vehicle.m_boostFuel, 100.0f);
    // The fuel is at 100 while the empty flag is set, so a new vehicle's flag does not follow from
    // its fuel value.
    EXPECT_TRUE(vehicle.m_boostEmpty);
    // No finite speed exceeds FLT_MAX, so this default is a limit that is never passed until
    // something lowers it.
    EXPECT_EQ(vehicle.m_glassBreakSpeed, FLT_MAX);
    EXPECT_EQ(vehicle.m_hitDamage.y, 4.0f);
    EXPECT_EQ(vehicle.m_partDefs[25], -1);
    EXPECT_TRUE(vehicle.m_parts[18].IsNone());
    EXPECT_EQ(vehicle.m_lightFlares[1].m_viewSet, 1);
    EXPECT_EQ(vehicle.m_lightFlares[0].m_visibilityCos, -1.0f);
    // The roof flares draw no sprite; only their occluder counts.
    EXPECT_EQ(vehicle.m_lightFlares[0].m_baseSize, 0.0f);
    EXPECT_EQ(vehicle.m_lightFlares[1].m_occlusionSize, 2.5f);
}

TEST_F(VehicleTest, WithTheDriverSwitchedOffAnAiVehicleKeepsZeroControls) {
    Vehicle vehicle;
    vehicle.m_aiEnabled = true;
    struct Case {
        int32_t aiThink;
        bool player;
        float expectedThrottle;
    };
    // The switch acts on computer-driven vehicles only. With 0 and no player the throttle falls
    // from 0.7 to 0; with 0 and a player it stays at 0.7; with 1 it stays at 0.7 even without a
    // player.
    const Case cases[] = {{0, false, 0.0f}, {0, true, 0.7f}, {1, false, 0.7f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "veh_aiThink " << c.aiThink << " player " << c.player);
        g_vehAiThink.SetInt(c.aiThink);
        vehicle.m_playerControlled = c.player;
        for (int32_t frame = 0; frame < 3; ++frame) {
            // The controls are set anew each frame, because one Update has already zeroed them in
            // the first case. Three rounds show that the zeroing happens on every step and not
            // only when the switch changes.
            vehicle.m_throttle = 0.7f;
            vehicle.m_steering = -0.4f;
            vehicle.m_boostPressed = true;
            vehicle.Update();
            EXPECT_EQ(vehicle.m_throttle, c.expectedThrottle);
            EXPECT_EQ(vehicle.m_boostPressed, c.expectedThrottle != 0.0f);
            // Compares two truths, not two values: the steering must be zero exactly when the
            // throttle is expected to be zero. In the other cases it need only be something other
            // than zero.
            EXPECT_EQ(vehicle.m_steering == 0.0f, c.expectedThrottle == 0.0f);
        }
    }
}

TEST_F(VehicleTest, AirControlHoldsHalfASecondAfterTheAirTimeAndNeverStartsUpsideDown) {
    Vehicle vehicle;
    // Upright, 0.6 s in the air: on, and on until 0.5 s after landing.
    vehicle.m_airTime = 0.6f;
    vehicle.Update();
    EXPECT_TRUE(vehicle.m_airControl);
    vehicle.m_airTime = 0.0f;
    // The air time is already back at 0, so only the hold keeps the control on: 0.4 s have passed
    // since the last airborne update at 100.0.
    GetGameTimer().SetGameTime(100.4f);
    vehicle.Update();
    EXPECT_TRUE(vehicle.m_airControl);
    // At exactly 0.5 s the control is off, so the hold covers less than half a second and excludes
    // its end. 100.5 is exact in a float, so rounding does not decide this.
    GetGameTimer().SetGameTime(100.5f);
    vehicle.Update();
    EXPECT_FALSE(vehicle.m_airControl);

    // Half a second exactly is not enough.
    vehicle.m_airTime = 0.5f;
    // The start limit is strict as well: 0.6 switched the control on above, 0.5 does not.
    vehicle.Update();
    EXPECT_FALSE(vehicle.m_airControl);

    // Upside down (no wheel touching): never.
    Vehicle flipped;
    // Half a turn about z points the vehicle's up axis down. The air time of 2 s is far over the
    // limit, so the orientation alone must keep the control off.
    flipped.SetTransform(Matrix4::RotationZ(3.14159265f));
    ASSERT_TRUE(flipped.IsUpsideDown());
    flipped.m_airTime = 2.0f;
    flipped.Update();
    EXPECT_FALSE(flipped.m_airControl);

    // Wrecked: never.
    Vehicle wreck;
    wreck.m_wrecked = true;
    wreck.m_airTime = 2.0f;
    wreck.Update();
    EXPECT_FALSE(wreck.m_airControl);
}

TEST_F(VehicleTest, ALostWheelIsReportedOnlyAfterFiveSeconds) {
    Vehicle vehicle;
    PhysicsVehicleWheel wheels[4];
    // The check counts only wheels that have a physics wheel, so all four are given one from the
    // local array.
    for (int32_t i = 0; i < 4; ++i) vehicle.m_wheels[i].physicsWheel = &wheels[i];

    GetGameTimer().SetGameTime(10.0f);
    // While every counted wheel is on, the check stamps the current time into
    // m_wheelsAttachedTime. The timeout below is measured from this stamp of 10, not from the
    // moment the wheel is marked.
    EXPECT_FALSE(vehicle.CheckWheelFlagTimeout());
    EXPECT_EQ(vehicle.m_wheelsAttachedTime, 10.0f);
    vehicle.SetWheelBrokenOff(2, true);
    struct Case {
        float time;
        bool reported;
    };
    // With the stamp at 10 the limit is 15. At 15.0 exactly 5 s have passed and nothing is
    // reported; at 15.01 it is, and it stays reported for as long as the wheel is off.
    const Case cases[] = {{12.0f, false}, {15.0f, false}, {15.01f, true}, {40.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        GetGameTimer().SetGameTime(c.time);
        EXPECT_EQ(vehicle.CheckWheelFlagTimeout(), c.reported);
    }
    EXPECT_EQ(vehicle.m_wheelsAttachedTime, 10.0f) << "the time all were on stays while one is off";

    // Back on: the clock starts again.
    vehicle.SetWheelBrokenOff(2, false);
    EXPECT_FALSE(vehicle.CheckWheelFlagTimeout());
    EXPECT_EQ(vehicle.m_wheelsAttachedTime, 40.0f);

    // A mark on a wheel without a physics wheel does not count; outside
    // 0..3 nothing is marked.
    vehicle.m_wheels[1].physicsWheel = nullptr;
    vehicle.SetWheelBrokenOff(1, true);
    vehicle.SetWheelBrokenOff(4, true);
    vehicle.SetWheelBrokenOff(-1, true);
    // The stamp is 40, so 960 s have passed. If any of the three marks counted, the check would
    // return true here.
    GetGameTimer().SetGameTime(1000.0f);
    EXPECT_FALSE(vehicle.CheckWheelFlagTimeout());
    // The wheel array was declared after the vehicle and so is destroyed before it. Clearing the
    // pointers keeps the vehicle's destructor from meeting dangling ones.
    for (WheelRecord& wheel : vehicle.m_wheels) wheel.physicsWheel = nullptr;
}

TEST_F(VehicleTest, MinimapColourIsThatOfTheSlotDrivingIt) {
    GameLogic logic;
    SetGameLogic(&logic);
    Vehicle* vehicle = SpawnVehicle("red");
    ASSERT_NE(vehicle, nullptr);
    // With no slot naming the vehicle, the answer is the default 0xFF000000. The same default
    // comes back at the end, when there is no game logic to ask.
    EXPECT_EQ(vehicle->GetMinimapColor(0), 0xFF000000u);
    EXPECT_TRUE(vehicle->IsAlwaysVisibleOnMinimap(0));

    // Slot 12 is filled before slot 3, so the later check shows that the lower index wins and not
    // the earlier assignment.
    PlayerSlot& bot = logic.GetPlayers().GetSlot(12);
    bot.m_entity = vehicle->m_id;
    bot.m_color = 0xFFFF0000u;
    EXPECT_EQ(vehicle->GetMinimapColor(0), 0xFFFF0000u);
    // The first slot naming it wins.
    PlayerSlot& player = logic.GetPlayers().GetSlot(3);
    player.m_entity = vehicle->m_id;
    player.m_color = 0xFF00FF00u;
    EXPECT_EQ(vehicle->GetMinimapColor(1), 0xFF00FF00u);

    SetGameLogic(nullptr);
    EXPECT_EQ(vehicle->GetMinimapColor(0), 0xFF000000u);
}

TEST_F(VehicleTest, LocalPadIsTheRecordDrivingTheLocalPlayersVehicle) {
    GameLogic logic;
    SetGameLogic(&logic);
    Vehicle* vehicle = SpawnVehicle("mine");
    Vehicle* other = SpawnVehicle("theirs");
    ASSERT_NE(vehicle, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(GetLocalPad(nullptr), -1);
    EXPECT_EQ(GetLocalPad(vehicle), -1);

    PlayerSlots& players = logic.GetPlayers();
    // Two links are needed before a pad is returned: slot 0 must name the vehicle as its entity,
    // and a control record must name it in m_vehicle. The slot alone still gives -1, the answer
    // for no pad; with the record added the answer is its pad, 2.
    players.GetSlot(0).m_entity = vehicle->m_id;
    players.GetSlot(0).m_kind = kSlotRacing;
    players.GetControl(0).m_pad = 2;
    EXPECT_EQ(GetLocalPad(vehicle), -1) << "the record does not name it";
    players.GetControl(0).m_vehicle = vehicle->m_id;
    EXPECT_EQ(GetLocalPad(vehicle), 2);
    // A record naming a vehicle that is not the local player's counts not.
    players.GetControl(1).m_vehicle = other->m_id;
    players.GetControl(1).m_pad = 3;
    EXPECT_EQ(GetLocalPad(other), -1);

    SetGameLogic(nullptr);
    EXPECT_EQ(GetLocalPad(vehicle), -1);
}

TEST_F(VehicleTest, PoseParametersAreMirroredIntoThePartOfSlotEighteen) {
    Vehicle* vehicle = SpawnVehicle("posed");
    ASSERT_NE(vehicle, nullptr);
    // The mirror slot is still empty here, so setting a parameter has to work without a part to
    // copy to.
    vehicle->SetWheeledPoseParameter(kPoseWheelFirst, 0.25f);
    EXPECT_EQ(vehicle->GetPoseParameter(kPoseWheelFirst), 0.25f);

    auto* mirror = static_cast<AnimatedEntity*>(Spawn(*m_animatedDef, "cover"));
    ASSERT_NE(mirror, nullptr);
    // The part is held by entity id and not by pointer. Filling the slot copies nothing over: the
    // 0.25 set earlier stays on the vehicle alone, as the last check shows.
    vehicle->m_parts[Vehicle::kPoseMirrorSlot] = mirror->m_id;
    vehicle->SetWheeledPoseParameter(kPoseSteering, -12.0f);
    EXPECT_EQ(vehicle->GetPoseParameter(kPoseSteering), -12.0f);
    EXPECT_EQ(mirror->GetPoseParameter(kPoseSteering), -12.0f);
    // An index past the array changes nothing on either.
    vehicle->SetWheeledPoseParameter(AnimatedEntity::kPoseParameters, 1.0f);
    vehicle->SetWheeledPoseParameter(-1, 1.0f);
    EXPECT_EQ(mirror->GetPoseParameter(kPoseWheelFirst), 0.0f);
}

TEST_F(VehicleTest, InputsActOnALiveVehicleOnlyAndTheKeysAreMapSettable) {
    // The vehicle is a temporary that is gone after this statement, while the description is read
    // on the next lines, so the description must not belong to the instance.
    const DataDescHeader* desc = Vehicle().GetDataDesc();
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->count, 13);

    Vehicle* vehicle = SpawnVehicle("keyed");
    ASSERT_NE(vehicle, nullptr);
    EXPECT_TRUE(vehicle->SetProperty("ai_enabled", "1"));
    EXPECT_TRUE(vehicle->SetProperty("headlight", "1"));
    EXPECT_TRUE(vehicle->m_aiEnabled);
    EXPECT_TRUE(vehicle->m_headlight);

    struct Case {
        const char* input;
        bool dead;
        bool player;
        bool headlight; // expected afterwards
        bool ai;
        float throttle;
    };
    // DisableAI also zeroes the throttle, from 0.5 to 0, so that the vehicle does not drive on
    // with its last input. With a player at the wheel the throttle is left alone. In the two dead
    // rows nothing changes.
    const Case cases[] = {
        {"DisableHeadlight", false, false, false, true, 0.5f},
        {"EnableHeadlight", false, false, true, true, 0.5f},
        {"DisableAI", false, false, true, false, 0.0f},
        {"DisableAI", false, true, true, false, 0.5f},
        {"EnableAI", false, false, true, true, 0.5f},
        {"DisableHeadlight", true, false, true, true, 0.5f},
        {"DisableAI", true, false, true, true, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << (c.dead ? " dead" : "") << (c.player ? " player" : ""));
        vehicle->m_headlight = true;
        // The AI starts in the state opposite to the one its input asks for: off before EnableAI,
        // on before everything else.
        vehicle->m_aiEnabled = std::string(c.input) != "EnableAI";
        vehicle->m_throttle = 0.5f;
        vehicle->m_playerControlled = c.player;
        // Sets or clears only the dead bit and keeps the others. The cast is needed because the
        // bit operations widen the value to int.
        vehicle->m_flags = uint8_t(c.dead ? vehicle->m_flags | kEntityDead : vehicle->m_flags & ~kEntityDead);
        // The result is true for the dead rows too: the input is known and accepted, and merely
        // has no effect.
        EXPECT_TRUE(vehicle->AcceptEvent(c.input, nullptr, nullptr, Variant()));
        EXPECT_EQ(vehicle->m_headlight, c.headlight);
        EXPECT_EQ(vehicle->m_aiEnabled, c.ai);
        EXPECT_EQ(vehicle->m_throttle, c.throttle);
    }
}

TEST_F(VehicleTest, TheGameWorldReadsTheKitDurabilityAndSpeedOfVehiclesOnly) {
    InstallGameWorldHooks();
    PhysicsGameWorld* world = GetPhysicsGameWorld();
    ASSERT_NE(world, nullptr);
    Vehicle vehicle;
    // Element 4 of the applied kit is what the game world returns as durability. A plain entity
    // has no such record, so the hook has to tell the types apart and answer 0.
    vehicle.m_appliedKit[4] = 7;
    BaseEntity plain;
    EXPECT_EQ(world->GetKitDurability(&vehicle), 7);
    EXPECT_EQ(world->GetKitDurability(&plain), 0);
    EXPECT_EQ(world->GetSpeedKmh(&vehicle), 0.0f) << "no body";
    EXPECT_EQ(world->GetSpeedKmh(&plain), 0.0f);
    RemoveGameWorldHooks();
}

TEST(VehicleCvarTest, TheThirtyThreeVehicleVariablesHaveTheirDefaultsRangesAndFlags) {
    CloseCvarRegistration();
    // The text is the default exactly as registered, including a suffix as in "2.0f", and is
    // compared as a string. The value is what that text must parse to, here 2.
    struct Row {
        const char* name;
        CvarType type;
        const char* text;
        float value;
        float min;
        float max;
        uint32_t flags;
    };
    // INT32_MIN is exact as a float, but INT32_MAX rounds up to 2147483648, which no int32_t can
    // hold. Converting it back would be undefined, so the checks below recognise both limits and
    // use the integer constants in their place.
    constexpr float kIntMin = float(INT32_MIN), kIntMax = float(INT32_MAX);
    const Row rows[] = {
        {"veh_aiThink", CVAR_INT, "1", 1, 0, 1, CVAR_NOSAVE},
        {"veh_infiniteBoost", CVAR_INT, "0", 0, 0, 1, CVAR_NOSAVE},
        {"veh_damageDebug", CVAR_INT, "0", 0, kIntMin, kIntMax, CVAR_NOSAVE},
        {"veh_dbgData", CVAR_INT, "0", 0, kIntMin, kIntMax, CVAR_NOSAVE},
        {"veh_dbgVisual", CVAR_INT, "0", 0, kIntMin, kIntMax, CVAR_NOSAVE},
        {"veh_dbgWheelContacts", CVAR_INT, "0", 0, kIntMin, kIntMax, CVAR_NOSAVE},
        {"veh_dbgParts", CVAR_INT, "0", 0, kIntMin, kIntMax, CVAR_NOSAVE},
        {"veh_bloodSkidmarksTime", CVAR_FLOAT, "2", 2, -FLT_MAX, FLT_MAX, CVAR_SAVED},
        {"veh_followEffectBlendTime", CVAR_FLOAT, "1", 1, -FLT_MAX, FLT_MAX, CVAR_SAVED},
        {"veh_criticalSpeedMin", CVAR_FLOAT, "80.0", 80, -FLT_MAX, FLT_MAX, 0},
        {"veh_criticalSpeedMax", CVAR_FLOAT, "140.0", 140, -FLT_MAX, FLT_MAX, 0},
        {"veh_weaknessMult", CVAR_FLOAT, "1.0", 1, 0.5f, 2, CVAR_NETSYNC},
        {"veh_minDamageSpeed", CVAR_FLOAT, "15", 15, -FLT_MAX, FLT_MAX, CVAR_SAVED},
        {"veh_maxDamageSpeed", CVAR_FLOAT, "120", 120, -FLT_MAX, FLT_MAX, CVAR_SAVED},
        {"veh_minDamageVal", CVAR_FLOAT, "1", 1, -FLT_MAX, FLT_MAX, CVAR_SAVED},
        {"veh_maxDamageVal", CVAR_FLOAT, "10", 10, -FLT_MAX, FLT_MAX, CVAR_SAVED},
        {"veh_staticDamageCoef", CVAR_FLOAT, "0.5", 0.5f, -FLT_MAX, FLT_MAX, CVAR_SAVED},
        {"veh_brakeSquealSndFade", CVAR_FLOAT, "2.0f", 2, 0.1f, 100, CVAR_NOSAVE},
        {"veh_wheelEffectMaxRateSpeed", CVAR_FLOAT, "60", 60, -FLT_MAX, FLT_MAX, CVAR_NOSAVE},
        {"veh_wheelSkiddingSndFade", CVAR_FLOAT, "0.4f", 0.4f, 0.1f, 100, CVAR_NOSAVE},
        {"veh_handbrakeTorque", CVAR_FLOAT, "0.05", 0.05f, 0, FLT_MAX, CVAR_NOSAVE},
        {"veh_skiddingFwdLow", CVAR_FLOAT, "1.0f", 1, 0.1f, 100, CVAR_NOSAVE},
        {"veh_skiddingFwdHigh", CVAR_FLOAT, "30.0f", 30, 0.1f, 100, CVAR_NOSAVE},
        {"veh_skiddingSideLow", CVAR_FLOAT, "8.0f", 8, 0.1f, 100, CVAR_NOSAVE},
        {"veh_skiddingSideHigh", CVAR_FLOAT, "50.0f", 50, 0.1f, 100, CVAR_NOSAVE},
        {"veh_dustRiseTime", CVAR_FLOAT, "12", 12, -FLT_MAX, FLT_MAX, CVAR_NOSAVE},
        {"veh_muddyRiseTime", CVAR_FLOAT, "1.5", 1.5f, -FLT_MAX, FLT_MAX, CVAR_NOSAVE},
        {"veh_drenchRiseTime", CVAR_FLOAT, "1.5", 1.5f, -FLT_MAX, FLT_MAX, CVAR_NOSAVE},
        {"veh_muddyFallTime", CVAR_FLOAT, "4", 4, -FLT_MAX, FLT_MAX, CVAR_NOSAVE},
        {"veh_drenchFallTime", CVAR_FLOAT, "12", 12, -FLT_MAX, FLT_MAX, CVAR_NOSAVE},
        // The wheeled entity's three.
        {"veh_suspensionOscillation", CVAR_INT, "1", 1, 0, 1, 0},
        {"veh_tireSoundEnable", CVAR_INT, "1", 1, 0, 1, CVAR_NOSAVE},
        {"veh_tireSoundFade", CVAR_FLOAT, "3.0", 3, 0, 30, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Cvar* cvar = FindCvar(row.name);
        ASSERT_NE(cvar, nullptr);
        EXPECT_EQ(cvar->GetType(), row.type);
        EXPECT_STREQ(cvar->GetDefault(), row.text);
        EXPECT_EQ(cvar->GetFlags(), row.flags);
        if (row.type == CVAR_INT) {
            // The current value has to equal the default, so a test that changes a variable in the
            // same process must put it back.
            EXPECT_EQ(cvar->GetInt(), int32_t(row.value));
            EXPECT_EQ(cvar->m_min.i, int32_t(row.min == kIntMin ? INT32_MIN : int32_t(row.min)));
            EXPECT_EQ(cvar->m_max.i, int32_t(row.max == kIntMax ? INT32_MAX : int32_t(row.max)));
        } else {
            EXPECT_FLOAT_EQ(cvar->GetFloat(), row.value);
            EXPECT_EQ(cvar->m_min.f, row.min);
            EXPECT_EQ(cvar->m_max.f, row.max);
        }
    }
}

// The generated truck turns its wheel bones where the physics has its
// wheels: each of FL, FR, RL and RR stands on a wheel of radius 0.35 of the
// collision model's text, on its own side and axle (the nose towards -z).
TEST(DemoTruckModelTest, TheWheelBonesStandOnTheCollisionWheels) {
    std::ifstream in(std::string(KYV_SOURCE_DATA) + "/../tools/mdpgen/demo/truck.txt");
    ASSERT_TRUE(in);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    mdpgen::ModelDesc collision;
    std::string error;
    ASSERT_TRUE(mdpgen::ParseDescription(text, &collision, &error)) << error;
    // Only body 0 is used below, so the wheel shapes must all belong to it.
    ASSERT_EQ(collision.bodies.size(), 1u);
    const mdpgen::BodyDesc& body = collision.bodies[0];

    const modeltool::ModelFileDesc truck = modeltool::MakeTruck();
    struct Wheel {
        const char* bone;
        float side; // sign of x
        float axle; // sign of z
    };
    // The signs are multiplied with the bone's position. For FL both are -1, so x and z must be
    // negative for the products to be positive: left side, front axle.
    const Wheel wheels[] = {{"FL", -1, -1}, {"FR", 1, -1}, {"RL", -1, 1}, {"RR", 1, 1}};
    for (const Wheel& wheel : wheels) {
        SCOPED_TRACE(wheel.bone);
        const modeltool::ModelBoneDesc* bone = nullptr;
        for (const auto& b : truck.skeleton.bones)
            if (b.name == wheel.bone) bone = &b;
        ASSERT_NE(bone, nullptr);
        // Elements 12 to 14 of the bind matrix are its translation, which is the bone's position.
        const float x = bone->bind[12], y = bone->bind[13], z = bone->bind[14];
        EXPECT_GT(x * wheel.side, 0.0f);
        EXPECT_GT(z * wheel.axle, 0.0f);
        int32_t matches = 0;
        for (const mdpgen::ShapeDesc& shape : body.shapes) {
            if (shape.kind != 4) continue;
            // A shape's position is relative to its body, so the two are added before the
            // comparison. The distance is the sum of the three axis differences, which makes the
            // limit below apply to all of them together.
            const float d = std::fabs(body.position[0] + shape.position[0] - x) +
                            std::fabs(body.position[1] + shape.position[1] - y) +
                            std::fabs(body.position[2] + shape.position[2] - z);
            if (d < 1e-4f) {
                ++matches;
                EXPECT_FLOAT_EQ(shape.params[0], 0.35f);
            }
        }
        // Exactly one: zero means the bone has no wheel under it, two means the description holds
        // the same wheel twice.
        EXPECT_EQ(matches, 1);
    }
    for (const char* name : {"root", "body", "Smoke_01", "Smoke_02", "Roof", "Engine", "Light_01", "Light_02",
                             "Stop_01", "Stop_02"}) {
        bool found = false;
        for (const auto& b : truck.skeleton.bones) found = found || b.name == name;
        EXPECT_TRUE(found) << name;
    }
}

// The triangles of a generated model's meshes, as corner positions.
struct ModelTriangle {
    float corner[3][3];
    uint16_t slot;
};
// Relies on the position being the first three floats of each vertex in stream 0. The stride is
// not stored but derived: 320 bytes for 10 vertices give 32. A mesh without vertices gets 0 to
// avoid the division.
std::vector<ModelTriangle> TrianglesOf(const modeltool::ModelFileDesc& model) {
    std::vector<ModelTriangle> triangles;
    for (const modeltool::ModelMeshDesc& mesh : model.meshes) {
        const std::vector<uint8_t>& bytes = mesh.streams[0].bytes;
        const size_t stride = mesh.vertexCount > 0 ? bytes.size() / mesh.vertexCount : 0;
        // Written as i + 2 < size, because size - 2 would wrap round for an empty list. An
        // incomplete triple at the end is skipped.
        for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
            ModelTriangle t;
            t.slot = mesh.materialSlot;
            // Copies 12 bytes, three floats, out of a byte buffer; reading them through a float
            // pointer would break the alignment and aliasing rules.
            for (int k = 0; k < 3; ++k) std::memcpy(t.corner[k], &bytes[mesh.indices[i + k] * stride], 12);
            triangles.push_back(t);
        }
    }
    return triangles;
}

// The highest point of the triangles that reach into the stretch z0..z1.
float TopOver(const std::vector<ModelTriangle>& triangles, float z0, float z1) {
    float top = -FLT_MAX;
    for (const ModelTriangle& t : triangles) {
        const float lo = std::min({t.corner[0][2], t.corner[1][2], t.corner[2][2]});
        const float hi = std::max({t.corner[0][2], t.corner[1][2], t.corner[2][2]});
        if (hi < z0 || lo > z1) continue;
        for (const auto& c : t.corner) top = std::max(top, c[1]);
    }
    return top;
}

// The generated truck is a pickup, not a box: a cab that stands well above
// its bonnet and its bed, lamps in its nose and tail where the light bones
// are, and a wheel part with a hub apart from its tyre; both stay small,
// and the truck's bounds stay those its physics and pictures were made for.
TEST(DemoTruckModelTest, TheTruckHasACabAboveItsBonnetAndBedAndLampsAtItsLightBones) {
    const modeltool::ModelFileDesc truck = modeltool::MakeTruck();
    const std::vector<ModelTriangle> triangles = TrianglesOf(truck);
    EXPECT_GE(triangles.size(), 150u);
    EXPECT_LE(triangles.size(), 500u);
    const float boundsMin[3] = {-0.95f, -0.45f, -2.0f}, boundsMax[3] = {0.95f, 0.6f, 2.0f};
    for (int a = 0; a < 3; ++a) {
        EXPECT_FLOAT_EQ(truck.header.boundsMin[a], boundsMin[a]) << a;
        EXPECT_FLOAT_EQ(truck.header.boundsMax[a], boundsMax[a]) << a;
    }
    // The nose points towards -z, so bonnet, cab and bed follow in rising z. The gaps between the
    // stretches leave room for the slopes joining them. With the cab at 0.6, the bonnet and the
    // bed may reach at most 0.4.
    const float bonnet = TopOver(triangles, -1.8f, -1.3f);
    const float cab = TopOver(triangles, -0.8f, 0.0f);
    const float bed = TopOver(triangles, 0.8f, 1.6f);
    EXPECT_FLOAT_EQ(cab, 0.6f);
    EXPECT_GE(cab - bonnet, 0.2f) << bonnet;
    EXPECT_GE(cab - bed, 0.2f) << bed;

    // Each light bone lies in a lamp: head lamps (slot 4) at the nose, stop
    // lamps (slot 5) at the tail.
    const struct {
        const char* bone;
        uint16_t slot;
    } lamps[] = {{"Light_01", 4}, {"Light_02", 4}, {"Stop_01", 5}, {"Stop_02", 5}};
    for (const auto& lamp : lamps) {
        SCOPED_TRACE(lamp.bone);
        const modeltool::ModelBoneDesc* bone = nullptr;
        for (const auto& b : truck.skeleton.bones)
            if (b.name == lamp.bone) bone = &b;
        ASSERT_NE(bone, nullptr);
        // The box starts inside out, so the first corner sets both ends. If no triangle matches,
        // it stays that way and the comparisons below fail, which is how a missing lamp shows up.
        float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
        for (const ModelTriangle& t : triangles) {
            if (t.slot != lamp.slot) continue;
            // The lamp on the bone's side of the truck.
            if ((t.corner[0][0] < 0.0f) != (bone->bind[12] < 0.0f)) continue;
            for (const auto& c : t.corner)
                for (int a = 0; a < 3; ++a) {
                    lo[a] = std::min(lo[a], c[a]);
                    hi[a] = std::max(hi[a], c[a]);
                }
        }
        for (int a = 0; a < 3; ++a) {
            EXPECT_GE(bone->bind[12 + a], lo[a]) << a;
            EXPECT_LE(bone->bind[12 + a], hi[a]) << a;
        }
        // The truck ends at z -2.0 and 2.0, so the bone lies less than 0.1 from an end.
        EXPECT_GT(std::fabs(bone->bind[14]), 1.9f) << "at the nose or the tail";
    }

    const modeltool::ModelFileDesc wheel = modeltool::MakeTruckWheel();
    ASSERT_EQ(wheel.meshes.size(), 2u);
    EXPECT_EQ(wheel.header.slotCount, 2u);
    EXPECT_LE(TrianglesOf(wheel).size(), 200u);
    // The radius is measured along y and the half width along x, so the wheel part is modelled
    // with its axle along x.
    EXPECT_FLOAT_EQ(wheel.header.boundsMax[1], modeltool::kTruckWheelPartRadius);
    EXPECT_FLOAT_EQ(wheel.header.boundsMax[0], modeltool::kTruckWheelPartHalfWidth);
}

} // namespace
} // namespace kyv::ai::entitytest
