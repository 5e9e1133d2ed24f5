// The vehicle's script methods, called from scripts through the script
// server on a vehicle over the physics drive test's box car: the engine and
// speed answers, the clamped and kept values, the gadget and upgrade slots
// with their messages, the path name check, arguments read before acting,
// and the data description's inputs on a live and a dead vehicle.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "core/ClassInfo.h"
#include "core/Kernel.h"
#include "core/Timer.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsVehicle.h"
#include "script/ScriptServer.h"
#include "tests/physics/VehicleTestSupport.h"
#include "tests/world/AnimatedTestModels.h"
#include "tests/world/EntityTestSupport.h"
#include "tests/world/vehicles/DriveCarRig.h"
#include "world/entity/GameClasses.h"
#include "world/entity/Variant.h"
#include "world/vehicles/Vehicle.h"
#include "world/vehicles/VehicleSettings.h"

namespace kyv::ai {
namespace {

using entitytest::ContainerFixture;

// Slot 1 (part slot 0) sits on the car's front left wheel bone.
constexpr char kScriptDefs[] = R"(
Def = {
  script_truck = { class = 'Vehicle', boost_empty = 15, slot_bones = { 'FL' } },
  gadget = { class = 'VehiclePart' },
  road = { class = 'PathObject' },
  crate = { class = 'BaseEntity' },
}
)";

// Records the kernel events of one id while it lives: it leaves the kernel
// with its scope, so a failed assertion cannot leave it subscribed.
class MiniMapRecorder final : public KernelModule {
public:
    // AddModule answers a negative slot when it fails, and then nothing is subscribed. A
    // constructor cannot fail a test with a fatal assertion, so the outcome is kept in
    // m_subscribed for the test to check.
    explicit MiniMapRecorder(int32_t eventId) {
        m_slot = GetKernel()->AddModule(this);
        m_subscribed = m_slot >= 0 && GetKernel()->Subscribe(m_slot, eventId);
    }
    // The kernel was handed this object's address, so the module has to leave before the object is
    // gone. A recorder that never got a slot has nothing to remove.
    ~MiniMapRecorder() override {
        if (m_slot >= 0) GetKernel()->RemoveModule(m_slot);
    }
    // Keeps a copy of the event, so a test can count what arrived after the call that raised it.
    bool HandleEvent(const KernelEvent& event) override {
        events.push_back(event);
        return true;
    }
    std::vector<KernelEvent> events;
    int32_t m_slot = -1;
    bool m_subscribed = false;
};

class VehicleScriptTest : public ContainerFixture {
protected:
    // Classes and vehicle settings come before the definitions and trucks that depend on them. The
    // game time starts at 100, which makes the end of a timed effect easy to tell from its length:
    // 3 seconds end at 103.
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(RegisterGameClasses());
        ASSERT_NE(CreateVehicleSettings(), nullptr);
        LoadDefs(kScriptDefs);
        ASSERT_TRUE(m_rig.SetSkeleton(vehtest::CarWheelSkeleton()));
        m_rig.SetSkins({"default"});
        std::string why;
        ASSERT_TRUE(test::LoadModelFromText(m_collision, test::kCarModelText, &why)) << why;
        ASSERT_TRUE(entitytest::StartTestPhysicsWorld(500.0f));
        m_handling = test::CarSettings();
        m_record.name = "script_car";
        // The record holds a pointer to the fixture's own handling, so both members have to stay
        // in place as long as a truck uses them.
        m_record.handling = &m_handling;
        GetGameTimer().SetGameTime(100.0f);
    }
    // Takes things down from user to used: the entities first, then the physics world, then the
    // models and settings they were built on. Releasing the collision model earlier would leave a
    // truck's body without its shape.
    void TearDown() override {
        DestroyEntityContainer();
        entitytest::StopTestPhysicsWorld();
        // The render model still points at the collision model, so that link is cut before the
        // release below.
        m_rig.Model().physics = nullptr;
        CollisionModel::Release(&m_collision);
        DestroyVehicleSettings();
        ContainerFixture::TearDown();
        // The timer is global, so the time set up here would otherwise carry over into the next
        // test.
        GetGameTimer().SetGameTime(0.0f);
    }

    // The truck spawned from its definition, with its physics vehicle when
    // asked, bound to the script global `truck`.
    Vehicle* MakeTruck(bool physics) {
        const EntityDef* def = m_defs->Find("script_truck");
        EXPECT_NE(def, nullptr);
        if (def == nullptr) return nullptr;
        // The entity is made without being spawned, so that the model and the position are in
        // place when Spawn runs.
        auto* truck = KyvCast<Vehicle>(
            m_container->GetEntity(m_container->SpawnEntity("script_truck", def, "truck", kNoEntity, false)));
        if (truck == nullptr) return nullptr;
        m_rig.Model().physics = &m_collision;
        truck->SetRenderModel(&m_rig.Model());
        truck->SetPos(Vec3{0.0f, 2.0f, 0.0f});
        truck->Spawn(def->m_table);
        if (physics) {
            // The settings record carries the handling, so it is assigned before the physics
            // vehicle is created.
            truck->m_settings = &m_record;
            EXPECT_TRUE(truck->CreatePhysics());
            // The expectation above does not end the function, so a truck without its physics
            // vehicle is turned into null here and the test's own assertion stops it.
            if (truck->GetPhysicsVehicle() == nullptr) return nullptr;
        }
        lua_State* state = GetScriptServer().GetState();
        // The object is pushed and lua_setglobal pops it again, so the stack stays level. A second
        // truck in the same test takes over the global from the first.
        ScriptServer::PushObject(state, truck);
        lua_setglobal(state, "truck");
        m_log->Clear();
        return truck;
    }

    // Runs `r = <expression>` and answers r as a number (a boolean as 0 or
    // 1, nil as -1); a script error fails the test and answers NaN.
    static double Eval(const std::string& expression) {
        ScriptServer& scripts = GetScriptServer();
        // The expression's value is stored in the global r and read back from there, so a later
        // call overwrites it.
        if (!scripts.ExecuteString(("r = " + expression).c_str(), "vehicle script test")) {
            ADD_FAILURE() << expression << ": " << scripts.GetLastMessage();
            // NaN equals no number, not even itself, so the caller's comparison fails as well
            // instead of passing by chance.
            return NAN;
        }
        lua_State* state = scripts.GetState();
        lua_getglobal(state, "r");
        // Stays -1 for whatever is neither boolean nor number, so an object answers the same as
        // nil; a test that expects an object has to read r itself.
        double value = -1.0;
        if (lua_isboolean(state, -1))
            value = lua_toboolean(state, -1) ? 1.0 : 0.0;
        else if (lua_isnumber(state, -1))
            value = lua_tonumber(state, -1);
        // Takes the value off again, since the script state is shared by the calls that follow.
        lua_pop(state, 1);
        return value;
    }
    // For statements whose result is not needed. An error is recorded with the script's message,
    // and the test runs on.
    static void Run(const std::string& statement) {
        ScriptServer& scripts = GetScriptServer();
        EXPECT_TRUE(scripts.ExecuteString(statement.c_str(), "vehicle script test"))
            << statement << ": " << scripts.GetLastMessage();
    }

    animtest::TestAnimatedModel m_rig{"models/test/script_car"};
    CollisionModel m_collision;
    VehicleHandling m_handling;
    VehicleSettingsRecord m_record;
};

TEST_F(VehicleScriptTest, EngineAnswersStayBetweenIdleAndTheMaximumEvenWhenTheMaximumIsBelowIdle) {
    // Without a physics vehicle there is no engine to ask, and the answers are fixed: 1000 and
    // 8000 rpm in gear 0.
    Vehicle* bare = MakeTruck(false);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(Eval("truck:GetEngineRPM()"), 1000.0);
    EXPECT_EQ(Eval("truck:GetEngineMaxRPM()"), 8000.0);
    EXPECT_EQ(Eval("truck:GetEngineGear()"), 0.0);
    bare->Remove();

    Vehicle* truck = MakeTruck(true);
    ASSERT_NE(truck, nullptr);
    PhysicsVehicle* physics = truck->GetPhysicsVehicle();
    // 60 / (2 * pi), from radians per second to revolutions per minute.
    constexpr float kRpmPerRadian = 9.549296f;
    // A limit of 600 rad/s is about 5730 rpm: 10 rad/s, some 95 rpm, is raised to the idle of
    // 1000, 300 rad/s gives about 2865, and 900 is cut to the limit. A limit of 50 rad/s is about
    // 477 rpm, below idle, and there the maximum wins over the idle at either speed.
    const struct {
        float maxSpeed, speed; // rad/s
        int32_t gear;
        double rpm, maxRpm;
    } cases[] = {
        {50.0f, 10.0f, 1, 50.0f * kRpmPerRadian, 50.0f * kRpmPerRadian}, // maximum below 1000 rpm
        {50.0f, 300.0f, 2, 50.0f * kRpmPerRadian, 50.0f * kRpmPerRadian},
        {600.0f, 10.0f, -1, 1000.0, 600.0f * kRpmPerRadian},
        {600.0f, 300.0f, 3, 300.0f * kRpmPerRadian, 600.0f * kRpmPerRadian},
        {600.0f, 900.0f, 4, 600.0f * kRpmPerRadian, 600.0f * kRpmPerRadian},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maxSpeed << " rad/s at most, " << c.speed << " rad/s");
        // The engine's values are written straight into the physics vehicle, and no simulation
        // step runs before they are read, so the answers follow from these numbers alone.
        physics->m_engineMaxSpeed = c.maxSpeed;
        physics->m_engineSpeed = c.speed;
        physics->m_gear = c.gear;
        EXPECT_NEAR(Eval("truck:GetEngineRPM()"), c.rpm, 0.01);
        EXPECT_NEAR(Eval("truck:GetEngineMaxRPM()"), c.maxRpm, 0.01);
        EXPECT_EQ(Eval("truck:GetEngineGear()"), c.gear);
    }
}

TEST_F(VehicleScriptTest, SpeedIsTheForwardVelocityInKmhAndResetStopsTheBody) {
    Vehicle* truck = MakeTruck(true);
    ASSERT_NE(truck, nullptr);
    // The body's forward axis is -Z as it stands.
    const struct {
        Vec3 velocity;
        double kmh;
    } cases[] = {
        {{0.0f, 0.0f, -10.0f}, 36.0},
        {{0.0f, 0.0f, 5.0f}, -18.0},
        {{7.0f, 3.0f, 0.0f}, 0.0},
    };
    // Metres per second times 3.6: 10 forward gives 36, and 5 backward gives -18. Movement
    // sideways or upward has no part along the forward axis and counts as zero.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kmh);
        truck->m_physicsObject->SetLinearVelocity(c.velocity);
        EXPECT_NEAR(Eval("truck:GetSpeed()"), c.kmh, 1e-3);
    }
    // The body still has the last case's velocity of (7, 3, 0), whose speed already reads 0. That
    // is why the reset is checked on the body's two velocities and not on GetSpeed alone.
    truck->m_physicsObject->SetAngularVelocity(Vec3{0.0f, 2.0f, 0.0f});
    Run("truck:ResetVehicleSpeed()");
    EXPECT_EQ(truck->m_physicsObject->GetLinearVelocity(), Vec3{});
    EXPECT_EQ(truck->m_physicsObject->GetAngularVelocity(), Vec3{});
    EXPECT_EQ(Eval("truck:GetSpeed()"), 0.0);
}

TEST_F(VehicleScriptTest, ClampedAndKeptValuesRefuseNotANumber) {
    Vehicle* truck = MakeTruck(false);
    ASSERT_NE(truck, nullptr);
    // The qualified name reaches the threshold read from boost_empty in the definition. Vehicle
    // has a member of the same name, a flag telling whether the fuel is below that threshold,
    // which hides it.
    ASSERT_EQ(truck->Wheeled::m_boostEmpty, 15.0f);
    EXPECT_EQ(Eval("truck:GetBoostFuelMin()"), 15.0);
    EXPECT_EQ(Eval("truck:GetBoostFuelMax()"), 100.0);

    // A row states the whole outcome, not just the value its call aims at; the last three default
    // to untouched. The handicap is held to 0.5..2 and the fuel to 0..100. The fuel counts as
    // empty strictly below 15, so exactly 15 is not empty. In Lua 0/0 is not a number, and such a
    // value leaves the field as it was.
    const struct {
        const char* call;
        float handicap, fuel, paralyzedUntil;
        bool empty;
        float damageCoef = 1.0f, damageCoefUntil = 0.0f, immuneUntil = 0.0f;
    } cases[] = {
        {"SetHandicapCoef(3)", 2.0f, 50.0f, 105.0f, false},
        {"SetHandicapCoef(0.1)", 0.5f, 50.0f, 105.0f, false},
        {"SetHandicapCoef(1.25)", 1.25f, 50.0f, 105.0f, false},
        {"SetHandicapCoef(0/0)", 1.0f, 50.0f, 105.0f, false},
        {"SetBoostFuel(120)", 1.0f, 100.0f, 105.0f, false},
        {"SetBoostFuel(5)", 1.0f, 5.0f, 105.0f, true}, // below boost_empty
        {"SetBoostFuel(15)", 1.0f, 15.0f, 105.0f, false},
        {"SetBoostFuel(-3)", 1.0f, 0.0f, 105.0f, true},
        {"SetBoostFuel(0/0)", 1.0f, 50.0f, 105.0f, false},
        // A 5-second paralysis runs until 105: a shorter one keeps its end.
        {"Paralyze(1)", 1.0f, 50.0f, 105.0f, false},
        {"Paralyze(10)", 1.0f, 50.0f, 110.0f, false},
        {"Paralyze(math.huge)", 1.0f, 50.0f, 105.0f, false},
        {"Paralyze(0/0)", 1.0f, 50.0f, 105.0f, false},
        {"SetDamageCoef(2, 3)", 1.0f, 50.0f, 105.0f, false, 2.0f, 103.0f},
        // An infinite coefficient times a zero damage is not-a-number health.
        {"SetDamageCoef(math.huge, 1)", 1.0f, 50.0f, 105.0f, false},
        {"SetDamageCoef(0/0, 1)", 1.0f, 50.0f, 105.0f, false},
        {"SetDamageCoef(2, 0/0)", 1.0f, 50.0f, 105.0f, false},
        {"SetTemporaryInvulnerability(4)", 1.0f, 50.0f, 105.0f, false, 1.0f, 0.0f, 104.0f},
        {"SetTemporaryInvulnerability(0/0)", 1.0f, 50.0f, 105.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Every field a row checks is put back first, so the order of the rows does not matter and
        // a call that touches a neighbouring value shows up.
        truck->m_handicap = 1.0f;
        truck->m_boostFuel = 50.0f;
        truck->m_boostEmpty = false;
        truck->m_paralyzedUntil = 105.0f;
        truck->m_hitDamageMultiplier = 1.0f;
        truck->m_hitDamageMultiplierUntil = 0.0f;
        truck->m_damageImmuneUntil = 0.0f;
        Run(std::string("truck:") + c.call);
        EXPECT_EQ(truck->m_handicap, c.handicap);
        EXPECT_EQ(truck->m_boostFuel, c.fuel);
        EXPECT_EQ(truck->m_paralyzedUntil, c.paralyzedUntil);
        EXPECT_EQ(truck->m_boostEmpty, c.empty);
        EXPECT_EQ(truck->m_hitDamageMultiplier, c.damageCoef);
        EXPECT_EQ(truck->m_hitDamageMultiplierUntil, c.damageCoefUntil);
        EXPECT_EQ(truck->m_damageImmuneUntil, c.immuneUntil);
        // The script's own answers are compared with the same row, so the getters cannot drift
        // from the fields.
        EXPECT_EQ(Eval("truck:GetBoostFuel()"), c.fuel);
        EXPECT_EQ(Eval("truck:IsBoostFuelEmpty()"), c.empty ? 1.0 : 0.0);
    }
}

TEST_F(VehicleScriptTest, ANilVehicleDoesNothingAndAnswersFalseZeroOrNil) {
    Vehicle* truck = MakeTruck(false);
    ASSERT_NE(truck, nullptr);
    truck->m_boostFuel = 50.0f;
    // The functions are called with a dot, because a colon call would fail on the nil itself
    // before reaching the method. A method that returns nothing leaves r nil, hence the -1 of the
    // setters.
    const struct {
        const char* call;
        double answer; // nil as -1
    } cases[] = {
        {"truck.GetSpeed(nil)", 0.0},
        {"truck.GetBoostFuel(nil)", 0.0},
        {"truck.IsFullBroken(nil)", 0.0},
        {"truck.EquipGadget(nil, 1, 'gadget')", 0.0},
        {"truck.GetGadget(nil, 1)", -1.0},
        {"truck.SetBoostFuel(nil, 5)", -1.0},
        {"truck.SetDamageCoef(nil, 2, 3)", -1.0},
        {"truck.Paralyze(nil, 5)", -1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(Eval(c.call), c.answer);
        // The global truck exists throughout, so its fields show that a nil vehicle is not quietly
        // replaced by it.
        EXPECT_EQ(truck->m_boostFuel, 50.0f);
        EXPECT_EQ(truck->m_hitDamageMultiplier, 1.0f);
        EXPECT_EQ(truck->m_paralyzedUntil, 0.0f);
    }
    EXPECT_EQ(m_log->Texts(LOG_ERROR), std::vector<std::string>{});
}

TEST_F(VehicleScriptTest, GadgetSlotsCountFromOneAndBadSlotsAnswerAfterTheirMessage) {
    Vehicle* truck = MakeTruck(false);
    ASSERT_NE(truck, nullptr);
    // Slots 0 and 27 lie outside the valid range. Slot 2 is inside it, but the definition lists a
    // bone for the first slot only.
    const struct {
        int32_t slot;
        double equipped, gadget, presented; // nil as -1
        const char* error;
    } cases[] = {
        {0, 0.0, -1.0, 0.0, "Invalid vehicle slot 0"},
        {27, 0.0, -1.0, 0.0, "Invalid vehicle slot 27"},
        {2, 0.0, -1.0, 0.0, nullptr}, // a valid slot without a bone: EquipPart's own message
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        m_log->Clear();
        const std::string slot = std::to_string(c.slot);
        EXPECT_EQ(Eval("truck:EquipGadget(" + slot + ", 'gadget')"), c.equipped);
        EXPECT_EQ(Eval("truck:GetGadget(" + slot + ")"), c.gadget);
        EXPECT_EQ(Eval("truck:WasGadgetPresented(" + slot + ")"), c.presented);
        const std::vector<std::string> errors = m_log->Texts(LOG_ERROR);
        // An invalid slot is reported by each of the three calls, hence three equal lines. For
        // slot 2 the two queries are silent, and the single line comes from equipping.
        if (c.error != nullptr)
            EXPECT_EQ(errors, std::vector<std::string>(3, c.error));
        else
            EXPECT_EQ(errors, std::vector<std::string>{"script_truck not support slot 2"});
    }

    // Slot 1 is part slot 0.
    m_log->Clear();
    EXPECT_EQ(Eval("truck:EquipGadget(1, 'gadget')"), 1.0);
    BaseEntity* part = EntityId::Get(truck->m_parts[0]);
    ASSERT_NE(part, nullptr);
    EXPECT_STREQ(part->GetDefName(), "gadget");
    EXPECT_EQ(Eval("truck:WasGadgetPresented(1)"), 1.0);
    // The answer is an entity, which Eval could not tell from nil, so r is read from the script
    // state and compared with the part found through the vehicle's own link.
    Run("r = truck:GetGadget(1)");
    lua_State* state = GetScriptServer().GetState();
    lua_getglobal(state, "r");
    EXPECT_EQ(ScriptServer::ToObject(state, -1), part);
    lua_pop(state, 1);
    EXPECT_TRUE(m_log->Texts(LOG_ERROR).empty());
}

TEST_F(VehicleScriptTest, UpgradeSlotsAnswerTheirGradeAndAnyOtherSlotZeroWithItsMessage) {
    Vehicle* truck = MakeTruck(false);
    ASSERT_NE(truck, nullptr);
    // Three different grades, so that an answer taken from the wrong kit cannot pass.
    truck->m_bodyKit = 2;
    truck->m_engineKit = 4;
    truck->m_suspensionKit = 5;
    const struct {
        int32_t slot;
        double grade;
    } cases[] = {{0, 2.0}, {1, 4.0}, {2, 5.0}, {3, 0.0}, {-1, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        m_log->Clear();
        EXPECT_EQ(Eval("truck:GetUpgrade(" + std::to_string(c.slot) + ")"), c.grade);
        const std::vector<std::string> errors = m_log->Texts(LOG_ERROR);
        // A valid slot must log nothing, while both 3 and -1 answer 0 along with one message
        // quoting the slot as it was given.
        if (c.slot >= 0 && c.slot <= 2) {
            EXPECT_TRUE(errors.empty());
        } else {
            EXPECT_EQ(errors,
                      std::vector<std::string>{"Vehicle:GetUpgrade(): invalid slot; expected '0', '1' or "
                                               "'2', got '" +
                                               std::to_string(c.slot) + "'"});
        }
    }
}

TEST_F(VehicleScriptTest, PathNamesAreAcceptedOnlyForPathObjectsOrNone) {
    ASSERT_NE(MakeTruck(false), nullptr);
    ASSERT_NE(Spawn(*m_defs->Find("road"), "north_road"), nullptr);
    ASSERT_NE(Spawn(*m_defs->Find("crate"), "box"), nullptr);
    // The empty name stands for no path and is accepted. "box" exists but is no path object, and
    // "nowhere" does not exist; both are refused with the same false.
    const struct {
        const char* name;
        double answer;
    } cases[] = {{"", 1.0}, {"north_road", 1.0}, {"box", 0.0}, {"nowhere", 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Eval(std::string("truck:SetPathByName('") + c.name + "')"), c.answer);
    }
}

TEST_F(VehicleScriptTest, AMethodWhoseArgumentFailsRaisesAScriptErrorAndChangesNothing) {
    Vehicle* truck = MakeTruck(false);
    ASSERT_NE(truck, nullptr);
    truck->m_hitDamageMultiplier = 1.0f;
    ScriptServer& scripts = GetScriptServer();
    // A call belongs here if one of its arguments cannot be read; the script must then fail before
    // the vehicle has changed.
    const char* calls[] = {
        "truck:EquipGadget(0)",     // the definition is missing: no slot message either
        "truck:EquipGadget(1, {})", // not a string
        "truck:SetDamageCoef(3)",   // the seconds are missing
        "truck:DropToGround(Vec3(0, 5, 0))",
        "truck:AttachFollowEffect(truck)",                         // not an effect
        "Vehicle_GetSpeed = truck.GetSpeed; Vehicle_GetSpeed({})", // not a vehicle
    };
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        m_log->Clear();
        EXPECT_FALSE(scripts.ExecuteString(call, "vehicle script test"));
        // Slot 0 is itself invalid, so its message would show that EquipGadget looked at the slot
        // before it had read its second argument.
        for (const std::string& line : m_log->Texts(LOG_ERROR))
            EXPECT_EQ(line.find("Invalid vehicle slot"), std::string::npos) << line;
        // The position is the one MakeTruck gave, and the other fields are those of a fresh truck,
        // so any partial effect of a failed call is seen here.
        EXPECT_EQ(truck->GetWorldPosition(), (Vec3{0.0f, 2.0f, 0.0f}));
        EXPECT_EQ(truck->m_hitDamageMultiplier, 1.0f);
        EXPECT_TRUE(truck->m_parts[0].IsNone());
        EXPECT_TRUE(truck->m_followEffect.IsNone());
    }
    // Both read, then acted.
    Run("truck:SetDamageCoef(3, 2)");
    // With both arguments readable the same method acts: the coefficient is 3 and ends at 100 + 2
    // = 102.
    EXPECT_EQ(truck->m_hitDamageMultiplier, 3.0f);
    EXPECT_EQ(truck->m_hitDamageMultiplierUntil, 102.0f);
}

TEST_F(VehicleScriptTest, InputsOnADeadVehicleDoNothingButHideAndShow) {
    Vehicle* truck = MakeTruck(false);
    ASSERT_NE(truck, nullptr);
    // Subscribed for the rest of the test; the AddToMiniMap row expects exactly one such event
    // from a live vehicle.
    MiniMapRecorder recorder(50029);
    ASSERT_TRUE(recorder.m_subscribed);

    struct State {
        bool headlight, ai, alarm, hidden;
        float health;
        size_t miniMapEvents;
    };
    // Reads the vehicle and the recorder afresh at each call, so one function serves for the state
    // before and after an input.
    auto now = [&] {
        return State{truck->m_headlight, truck->m_aiEnabled,
                     truck->m_alarmOn,   (truck->m_flags & kEntityHidden) != 0,
                     truck->m_health,    recorder.events.size()};
    };
    // The rows hold for a live vehicle; a dead one is compared with its state just before the
    // input. ShowVehicle starts hidden, as it would otherwise have nothing to change.
    const struct {
        const char* input;
        State alive; // afterwards, from headlight on, AI off, alarm off, shown, health 0
        bool startHidden = false;
    } cases[] = {
        {"StartAlarm", {true, false, true, false, 0.0f, 0}},
        {"DisableHeadlight", {false, false, false, false, 0.0f, 0}},
        {"EnableAI", {true, true, false, false, 0.0f, 0}},
        {"DieAndBlow", {true, false, false, false, 1.0f, 0}}, // the vehicle's Killed keeps 1 health
        {"AddToMiniMap", {true, false, false, false, 0.0f, 1}},
        {"SetPath", {true, false, false, false, 0.0f, 0}},
        {"HideVehicle", {true, false, false, true, 0.0f, 0}},
        {"ShowVehicle", {true, false, false, false, 0.0f, 0}, true},
    };
    for (const bool dead : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.input << (dead ? " dead" : " alive"));
            truck->SetAlarm(false);
            truck->SetVehicleHidden(c.startHidden);
            truck->m_headlight = true;
            truck->m_aiEnabled = false;
            truck->m_health = 0.0f;
            // Emptied after the vehicle has been put back, so that events raised by the reset
            // itself are not counted.
            recorder.events.clear();
            // Sets or clears the dead mark without touching the other flags. The result of the bit
            // operation is an int, hence the cast back to the field's byte.
            truck->m_flags = uint8_t(dead ? truck->m_flags | kEntityDead : truck->m_flags & ~kEntityDead);
            const State before = now();
            // The input is reported as accepted on a dead vehicle too; what differs is whether it
            // has an effect.
            EXPECT_TRUE(truck->AcceptEvent(c.input, nullptr, nullptr, Variant()));
            // HideVehicle and ShowVehicle are the rows whose names contain "Vehicle", and they act
            // even on a dead one. A new row with that word in its name would be held to the same
            // rule.
            const bool acts = !dead || std::string(c.input).find("Vehicle") != std::string::npos;
            const State expected = acts ? c.alive : before;
            const State after = now();
            EXPECT_EQ(after.headlight, expected.headlight);
            EXPECT_EQ(after.ai, expected.ai);
            EXPECT_EQ(after.alarm, expected.alarm);
            EXPECT_EQ(after.hidden, expected.hidden);
            EXPECT_EQ(after.health, expected.health);
            EXPECT_EQ(after.miniMapEvents, expected.miniMapEvents);
        }
    }
}

} // namespace
} // namespace kyv::ai
