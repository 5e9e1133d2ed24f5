// The vehicle console commands: the driving bindings' bits in the command's
// control record, the command's control record in and out of split screen,
// veh_drop's choice of definition and its re-placing of the current vehicle,
// and its completion; the maxi map's slot, the look, skin and upgrade
// commands on the player's vehicle, and the skid test effect's frame and
// its predecessor's end.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/ConsoleCommand.h"
#include "core/EngineConsoleCommands.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Timer.h"
#include "particles/ParticlesStorage.h"
#include "physics/PhysicsVehicle.h"
#include "render/ModelInstance.h"
#include "render/SceneServices.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "support/TempDataFolder.h"
#include "tests/world/EntityTestSupport.h"
#include "world/entity/EffectEntity.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/PlayerDriving.h"
#include "world/vehicles/Vehicle.h"
#include "world/vehicles/VehicleCommands.h"

namespace kyv::ai::entitytest {
namespace {

// A vehicle every upgrade grade fits (each equips no part), and the UI
// functions of the maxi map, which note the number they were given.
constexpr char kVehCmdDefs[] = R"(
local grades = { {}, {}, {}, {}, {}, {} }
Def = {
  EffectEntity = { class = 'EffectEntity' },
  racer = { class = 'Vehicle', body_upgrade = grades, engine_upgrade = grades, chassis_upgrade = grades },
}
UI = { ShowMaxiMap = function(slot) UI.shown = slot end, HideMaxiMap = function(slot) UI.hidden = slot end }
)";

// Records the ids of the kernel events it is subscribed to.
class VehCmdEventRecorder : public KernelModule {
public:
    // Returns true for each event it gets; the tests look at nothing but the recorded ids.
    bool HandleEvent(const KernelEvent& event) override {
        ids.push_back(event.id);
        return true;
    }
    // Kept in order of arrival with repeats, so a test can count how many runs of a command sent
    // an event.
    std::vector<int32_t> ids;
};

// Each test has its own GameLogic, which the command handlers reach through the global pointer,
// and a container from the base fixture. Tests issue command lines with Run() and then read the
// control record, the player's vehicle or the log.
class VehicleCommandsTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        RegisterVehicleConsoleCommands();
        // Run() hands a handler nothing but its arguments, so the handlers must find the players
        // through this global. It has to point at m_logic before the first command runs.
        SetGameLogic(&m_logic);
    }
    void TearDown() override {
        // m_logic dies with the fixture object, right after TearDown(), so the global pointer is
        // cleared here rather than left dangling.
        SetGameLogic(nullptr);
        ContainerFixture::TearDown();
    }
    // Runs one command line through its registered handler.
    static void Run(const char* line) {
        // Token 0 is the command's name and the rest are its arguments. A failed ASSERT in this
        // function leaves only Run(), so the calling test goes on to its own checks.
        const ArgTokens args(line);
        ConsoleCommand* command = FindCommand(args[0]);
        ASSERT_NE(command, nullptr) << line;
        ASSERT_NE(command->m_handler, nullptr) << line;
        command->m_handler(args);
    }
    PlayerControl& Record() { return m_logic.GetPlayers().GetControl(0); }
    // Made by the container without the definition's spawn, which removes
    // a vehicle without a render model.
    Vehicle* MakeVehicle(const EntityDef& def, const char* name) {
        // The definition is handed over by pointer, so a test can use one from MakeDef() without
        // loading a definition table.
        return KyvCast<Vehicle>(
            m_container->GetEntity(m_container->SpawnEntity(def.GetName(), &def, name, kNoEntity, false)));
    }

    // The classes and definitions of the developer commands' tests.
    void LoadVehicleDefs() {
        // The definitions name their classes as strings, so the classes are registered before the
        // table is loaded. If a registration fails, the function returns without loading the
        // definitions and the caller still continues.
        ASSERT_TRUE(ClassInfo::Register(AnimatedEntity::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(Wheeled::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(Vehicle::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(EffectEntity::s_classInfo));
        LoadDefs(kVehCmdDefs);
    }
    // A vehicle of the upgradable definition, driven by the local player.
    Vehicle* SpawnPlayerVehicle() {
        // Null when the table or the definition is missing. Callers check the result with
        // ASSERT_NE before they use it.
        const EntityDef* def = m_defs ? m_defs->Find("racer") : nullptr;
        Vehicle* vehicle = def ? MakeVehicle(*def, "racer") : nullptr;
        // This id is how the commands find the vehicle to work on; setting it to kNoEntity, as
        // several tests do, takes the player's vehicle away while the entity itself stays in the
        // container.
        if (vehicle != nullptr) m_logic.GetPlayers().GetSlot(0).m_entity = vehicle->m_id;
        return vehicle;
    }

    GameLogic m_logic;
    // A model a test's vehicle draws; it outlives the container.
    std::unique_ptr<MemoryModel> m_model;
};

// There is a "last" bit for forward and for left, but none for back and right: both keys held
// without the bit means that the other one came last. A press of back clears kDriveForwardLast,
// while releasing forward clears just its own bit. So back, forward, forward released leaves
// kDriveBack | kDriveForwardLast.
TEST_F(VehicleCommandsTest, BindingsSetTheirBitsAndRememberWhichOfTwoOppositeKeysCameLast) {
    const struct {
        // Run in this order on an empty record; for opposite keys the order decides the expected
        // bits.
        std::vector<const char*> lines;
        uint8_t digital, extra, actions;
        // A signed count of steps, not a flag: two presses forward give 2, one back gives -1.
        int8_t cycles;
    } cases[] = {
        {{"+veh_throttleFwd"}, kDriveForward | kDriveForwardLast, 0, 0, 0},
        {{"+veh_throttleFwd", "+veh_throttleBack"}, kDriveForward | kDriveBack, 0, 0, 0},
        // Back released: forward held, no longer the last pressed.
        {{"+veh_throttleFwd", "+veh_throttleBack", "-veh_throttleBack"}, kDriveForward, 0, 0, 0},
        {{"+veh_throttleBack", "+veh_throttleFwd", "-veh_throttleFwd"},
         kDriveBack | kDriveForwardLast,
         0,
         0,
         0},
        {{"+veh_steerRight", "+veh_steerLeft"}, kDriveLeft | kDriveRight | kDriveLeftLast, 0, 0, 0},
        {{"+veh_steerLeft", "+veh_steerRight", "-veh_steerRight"}, kDriveLeft, 0, 0, 0},
        {{"+veh_handBrake"}, kDriveHandbrake, 0, 0, 0},
        {{"+veh_handBrake", "-veh_handBrake"}, 0, 0, 0, 0},
        {{"+veh_horn", "+veh_backCam", "+veh_boost"}, 0, kDriveHorn | kDriveBackCam | kDriveBoost, 0, 0},
        {{"+veh_horn", "+veh_boost", "-veh_horn"}, 0, kDriveBoost, 0, 0},
        {{"+veh_align", "-veh_align"}, 0, 0, 0, 0},
        {{"veh_respawn", "veh_repair", "veh_toggleLight"},
         0,
         0,
         kActionRespawnRacer | kActionRespawnRequest | kActionToggleLight,
         0},
        {{"changeGpsTarget", "changeGpsTarget"}, 0, 0, 0, 2},
        {{"changeGpsTargetBack"}, 0, 0, 0, -1}, // 255 in its byte
        // The second local player's commands reach nobody without split screen.
        {{"+veh_throttleFwd 1", "veh_respawn 1", "changeGpsTarget 1"}, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const char* line : c.lines) trace += std::string(line) + "; ";
        SCOPED_TRACE(trace);
        // The record is shared by the cases and bits stay set until released, so without the reset
        // the first case's kDriveForward would turn up in the steering cases, and the cycle count
        // would add up.
        Record().Reset();
        for (const char* line : c.lines) Run(line);
        EXPECT_EQ(Record().m_digital, c.digital);
        EXPECT_EQ(Record().m_extra, c.extra);
        EXPECT_EQ(Record().m_actions, c.actions);
        EXPECT_EQ(Record().m_cycleCount, c.cycles);
    }
    Record().Reset();
    Run("changeGpsTargetBack");
    // The field is a signed byte holding -1; read as unsigned it is 256 - 1 = 255.
    EXPECT_EQ(uint8_t(Record().m_cycleCount), 255);
}

// Three ways to a record. With one view, the local player's slot is used if it has a record, and
// argument 1 gives none. In split screen without an argument, the record whose mode is 1 is taken.
// In split screen with an argument, 0 or 1 picks the first or second player's pad, and the record
// reading that pad is taken.
TEST_F(VehicleCommandsTest, TheCommandsControlRecordFollowsSplitScreenModesAndPads) {
    PlayerSlots& players = m_logic.GetPlayers();
    const struct {
        // The command name plays no part in the choice, so a bare "x" stands for it; what counts
        // is whether an argument follows and which one.
        const char* line;
        bool split;
        int32_t localSlot;
        // Modes and pads of control records 0 and 1. With modes 2 and 1 the choice is record 1;
        // with 2 and 2 there is none unless an argument names a player.
        int32_t mode0, mode1;
        int32_t pad0, pad1;
        // The pads of the first and second player, -1 for no pad. For "x 1" with a second pad of 3
        // and records reading pads 0 and 3, pad 3 leads to record 1.
        int32_t firstPad, secondPad;
        // The index of the control record, or -1 when the command has no one to act for.
        int32_t expected;
    } cases[] = {
        {"x", false, 0, 1, 1, 0, 1, 0, 1, 0},    {"x", false, 5, 1, 1, 0, 1, 0, 1, 5},
        {"x 1", false, 0, 1, 1, 0, 1, 0, 1, -1}, {"x 0", false, 0, 1, 1, 0, 1, 0, 1, 0},
        {"x", false, -1, 1, 1, 0, 1, 0, 1, -1}, // no local player
        {"x", false, 9, 1, 1, 0, 1, 0, 1, -1},  // no control record
        {"x", true, 0, 1, 2, 0, 1, 0, 1, 0},     {"x", true, 0, 2, 1, 0, 1, 0, 1, 1},
        {"x", true, 0, 2, 2, 0, 1, 0, 1, -1},    {"x 1", true, 0, 2, 2, 0, 3, 0, 3, 1},
        {"x 0", true, 0, 2, 2, 3, 0, 3, 0, 0},   {"x 1", true, 0, 2, 2, 0, 1, 0, -1, -1}, // no second pad
        {"x 1", true, 0, 2, 2, 0, 1, 0, 2, -1}, // a pad no record reads
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.line << (c.split ? " split" : "") << " local " << c.localSlot
                                        << " modes " << c.mode0 << c.mode1 << " pads " << c.pad0 << c.pad1
                                        << " players' pads " << c.firstPad << c.secondPad);
        // Both records are assigned again in each case, because the players are shared and a mode
        // or pad from the case before would otherwise decide the result.
        players.GetControl(0).AssignPad(c.pad0, c.mode0);
        players.GetControl(1).AssignPad(c.pad1, c.mode1);
        const ArgTokens args(c.line);
        // Called directly rather than through a command, so that split screen, the local slot and
        // the pads can be given as plain values.
        EXPECT_EQ(ChooseCommandPlayerSlot(args, c.split, c.localSlot, players, c.firstPad, c.secondPad),
                  c.expected);
    }
}

// Every drop here has to fail, and the error text tells which definition was asked for. The third
// case shows that a name on the command line goes before the definition of the current vehicle,
// "truck".
TEST_F(VehicleCommandsTest,
       DropRequestsTheGivenDefTheCurrentOneOrTheDefaultAndKeepsTheOldVehicleWhenItFails) {
    ASSERT_TRUE(ClassInfo::Register(AnimatedEntity::s_classInfo));
    ASSERT_TRUE(ClassInfo::Register(Wheeled::s_classInfo));
    ASSERT_TRUE(ClassInfo::Register(Vehicle::s_classInfo));
    // No definition table: nothing can be spawned.
    const std::unique_ptr<EntityDef> def = MakeDef("truck", Vehicle::s_classInfo);
    const struct {
        const char* line;
        bool current;
        const char* requested;
    } cases[] = {
        {"veh_drop", false, "Vehicle_Default"},
        {"veh_drop buggy", false, "buggy"},
        {"veh_drop buggy", true, "buggy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The messages are judged case by case, so an error left from the previous case must not
        // stand in for one that this case failed to log.
        m_log->Clear();
        PlayerSlot& slot = m_logic.GetPlayers().GetSlot(0);
        slot.m_entity = c.current ? MakeVehicle(*def, "mine")->m_id : kNoEntity;
        // Taken before the command runs: a failed drop must leave the slot exactly as it was,
        // whether it held a vehicle or kNoEntity.
        const EntityId before = slot.m_entity;
        Run(c.line);
        const std::vector<std::string> errors = m_log->Texts(LOG_ERROR);
        // ASSERT rather than EXPECT, because back() on an empty vector is undefined. The last
        // message is the one compared, so others may come before it.
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back(), std::string("Can't create player vehicle: invalid def ") + c.requested);
        EXPECT_EQ(slot.m_entity, before);
        if (c.current) {
            // The same id alone would not prove that the vehicle survived; looking it up and
            // finding its name does.
            EXPECT_STREQ(EntityId::Get(before)->GetName(), "mine");
        }
    }
}

// Both lines ask for the definition the vehicle already has, once by leaving the name out and once
// by giving it. That must move the existing entity instead of making another one.
TEST_F(VehicleCommandsTest, DropWithTheCurrentDefPlacesTheSameVehicleAgainAtTheOriginStanding) {
    ASSERT_TRUE(ClassInfo::Register(AnimatedEntity::s_classInfo));
    ASSERT_TRUE(ClassInfo::Register(Wheeled::s_classInfo));
    ASSERT_TRUE(ClassInfo::Register(Vehicle::s_classInfo));
    const std::unique_ptr<EntityDef> def = MakeDef("truck", Vehicle::s_classInfo);
    Vehicle* vehicle = MakeVehicle(*def, "mine");
    // Turned about Z as well as moved, so the test shows that the drop resets the orientation and
    // not just the position.
    Matrix4 away = Matrix4::RotationZ(1.0f);
    away.SetTranslation(Vec3{10.0f, 20.0f, 30.0f});
    vehicle->SetTransform(away);
    m_logic.GetPlayers().GetSlot(0).m_entity = vehicle->m_id;
    for (const char* line : {"veh_drop", "veh_drop truck"}) {
        SCOPED_TRACE(line);
        Run(line);
        EXPECT_EQ(m_logic.GetPlayers().GetSlot(0).m_entity, vehicle->m_id);
        EXPECT_STREQ(vehicle->GetName(), "mine") << "not respawned";
        // No camera and no ground: the origin, turned half round.
        const Matrix4 expected = Matrix4::RotationY(kPi);
        const Matrix4& placed = vehicle->GetWorldTransform();
        // Rows 0 to 2 are the axes and row 3 the position, so this covers both the turn and the
        // origin.
        for (int32_t row = 0; row < 4; ++row) {
            const Vec3 a = placed.GetRow(row), b = expected.GetRow(row);
            EXPECT_NEAR(a.x, b.x, 1e-5f) << "row " << row;
            EXPECT_NEAR(a.y, b.y, 1e-5f) << "row " << row;
            EXPECT_NEAR(a.z, b.z, 1e-5f) << "row " << row;
        }
        // No definition table is loaded here, so an attempt to spawn a new vehicle would show up
        // as this error.
        for (const std::string& line : m_log->Texts(LOG_ERROR))
            EXPECT_EQ(line.find("Can't create"), std::string::npos) << line;
    }
}

// "wheels" is the telling entry: its class is a base of Vehicle, so a filter that let base classes
// through would offer it.
TEST_F(VehicleCommandsTest, DropCompletesWithTheDefsOfClassVehicleOnly) {
    ASSERT_TRUE(ClassInfo::Register(AnimatedEntity::s_classInfo));
    ASSERT_TRUE(ClassInfo::Register(Wheeled::s_classInfo));
    ASSERT_TRUE(ClassInfo::Register(Vehicle::s_classInfo));
    LoadDefs("Def = { truck = { class = 'Vehicle' }, buggy = { class = 'Vehicle' },\n"
             "        wheels = { class = 'Wheeled' }, crate = { class = 'BaseEntity' } }\n");
    ConsoleCommand* command = FindCommand("veh_drop");
    ASSERT_NE(command, nullptr);
    ASSERT_NE(command->m_completion, nullptr);
    CompletionList list;
    // Completion is asked with the bare command and no part of a name, so every matching
    // definition is expected.
    command->m_completion(ArgTokens("veh_drop"), list);
    std::vector<std::string> offered;
    for (uint32_t i = 0; i < list.Count(); ++i) offered.push_back(list.Get(i));
    // Each offer is a whole command line, not just the name. The order is part of the check: buggy
    // comes before truck although truck is written first.
    EXPECT_EQ(offered, (std::vector<std::string>{"veh_drop buggy", "veh_drop truck"}));
}

// The script functions store the number they get in the UI table, and the test reads it back from
// there. ToggleMaxiMap() is called directly first, to vary the split screen flag, and then through
// its two commands.
TEST_F(VehicleCommandsTest, TheMaxiMapGetsTheCommandsSlotInSplitScreenAndNothingHappensWithoutItsFunction) {
    LoadVehicleDefs();
    ScriptServer& scripts = GetScriptServer();
    // The numbers the UI functions were given; -1 for no call.
    auto calls = [&scripts] {
        ScriptDict ui;
        // These stay -1 if the UI table is missing or a field is nil, so -1 can be told apart from
        // a call with slot 0.
        int32_t shown = -1, hidden = -1;
        if (scripts.GetGlobals().GetTable("UI", ui)) {
            ui.GetInt("shown", shown);
            ui.GetInt("hidden", hidden);
        }
        return std::vector<int32_t>{shown, hidden};
    };
    auto forget = [&scripts] {
        // Clears both marks so that an earlier call can't be taken for a new one. The test on UI
        // keeps the line valid once the table is gone.
        ASSERT_TRUE(scripts.ExecuteString("if UI then UI.shown, UI.hidden = nil, nil end"));
    };

    const struct {
        bool show;
        int32_t slot;
        bool split;
        std::vector<int32_t> calls;
    } cases[] = {
        // In split screen the slot; with one view always the first map.
        {true, 1, true, {1, -1}},  {false, 1, true, {-1, 1}},  {true, 0, true, {0, -1}},
        {true, 3, false, {0, -1}}, {false, 3, false, {-1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.show ? "show" : "hide") << " slot " << c.slot << (c.split ? " split" : ""));
        forget();
        ToggleMaxiMap(c.show, c.slot, c.split);
        // Both numbers are compared, so a show that also called the hide function would fail. Slot
        // 3 without split screen arrives as 0.
        EXPECT_EQ(calls(), c.calls);
    }

    const struct {
        const char* line;
        std::vector<int32_t> calls;
    } lines[] = {
        {"+showMap", {0, -1}},
        {"-showMap", {-1, 0}},
        {"+showMap 1", {-1, -1}}, // no second player without split screen
    };
    for (const auto& l : lines) {
        SCOPED_TRACE(l.line);
        forget();
        Run(l.line);
        EXPECT_EQ(calls(), l.calls);
    }

    // A missing function or table is no error.
    m_log->Clear();
    forget();
    // A value that is there but can't be called: the command has to skip it quietly, just like a
    // missing one.
    ASSERT_TRUE(scripts.ExecuteString("UI.HideMaxiMap = 5"));
    Run("-showMap");
    EXPECT_EQ(calls(), (std::vector<int32_t>{-1, -1}));
    ASSERT_TRUE(scripts.ExecuteString("UI = nil"));
    Run("+showMap");
    // The last stage: after UI without its function and no UI at all, there is now no running
    // script server. The log is checked once, after all three.
    scripts.Shutdown();
    Run("+showMap");
    EXPECT_TRUE(m_log->Texts(LOG_ERROR).empty()) << testing::PrintToString(m_log->Texts(LOG_ERROR));
}

// A counter shared by all uses of veh_blur picks the look, so the test finds out where it stands
// and checks the later looks relative to that.
TEST_F(VehicleCommandsTest, BlurShowsThreeLooksInTurnAndWashCleansTheBody) {
    LoadVehicleDefs();
    Vehicle* vehicle = SpawnPlayerVehicle();
    ASSERT_NE(vehicle, nullptr);
    // Dust, mud and wet factors, then the dirt and drench times.
    using Look = std::vector<float>;
    // In the order in which veh_blur shows them. The first is also the state that veh_wash leaves
    // behind.
    const Look looks[3] = {{1, 1, 1, 10000, 10000}, {0, 1, 0, 0, 0}, {1, 0, 0, 0, 0}};
    auto lookOf = [](const Vehicle& v) {
        return Look{v.m_dustFactor, v.m_mudFactor, v.m_wetFactor, v.m_dirtTime, v.m_drenchTime};
    };
    // Exact comparison works because 0, 1 and 10000 have exact float values. The result is -1 if
    // the vehicle shows none of the three looks.
    auto indexOf = [&](const Look& look) {
        for (int32_t i = 0; i < 3; ++i)
            if (looks[i] == look) return i;
        return -1;
    };
    // The colour 158, 128, 92 in bytes, each divided by 255.
    const Vec3 mud{0.61960787f, 0.50196081f, 0.36078432f};

    // The counter lives for the run: the first look depends on earlier uses.
    Run("veh_blur");
    const int32_t first = indexOf(lookOf(*vehicle));
    ASSERT_GE(first, 0) << testing::PrintToString(lookOf(*vehicle));
    // Three steps come back to the start: if the first look was 1, the next ones are 2, 0 and 1.
    for (int32_t step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        // Set to the opposite of what is expected before each run, so the checks below pass only
        // if this very run wrote both fields.
        vehicle->m_drenched = true;
        vehicle->m_mudColor = Vec3{};
        Run("veh_blur");
        EXPECT_EQ(lookOf(*vehicle), looks[(first + step) % 3]);
        EXPECT_EQ(vehicle->m_mudColor, mud);
        EXPECT_FALSE(vehicle->m_drenched);
    }

    const Vec3 ownMud{0.1f, 0.2f, 0.3f};
    // Every value differs from those of the three looks, so a field that a command leaves alone
    // can be seen.
    auto dirty = [&] {
        vehicle->m_dustFactor = 0.2f, vehicle->m_mudFactor = 0.3f, vehicle->m_wetFactor = 0.4f;
        vehicle->m_dirtTime = vehicle->m_drenchTime = 5.0f;
        vehicle->m_drenched = true;
        vehicle->m_mudColor = ownMud;
    };
    dirty();
    Run("veh_wash");
    EXPECT_EQ(lookOf(*vehicle), looks[0]);
    EXPECT_FALSE(vehicle->m_drenched);
    EXPECT_EQ(vehicle->m_mudColor, ownMud) << "washing keeps the mud colour";

    // Without a player vehicle: nothing, and the look counter stays.
    dirty();
    PlayerSlot& slot = m_logic.GetPlayers().GetSlot(0);
    slot.m_entity = kNoEntity;
    Run("veh_wash");
    Run("veh_blur");
    EXPECT_EQ(lookOf(*vehicle), (Look{0.2f, 0.3f, 0.4f, 5.0f, 5.0f}));
    slot.m_entity = vehicle->m_id;
    Run("veh_blur");
    // The loop went as far as first + 3. Had the run without a vehicle moved the counter, this
    // would be the look of first + 5 instead of first + 4.
    EXPECT_EQ(lookOf(*vehicle), looks[(first + 4) % 3]);
}

TEST_F(VehicleCommandsTest, ToggleSkinWrapsOverTheModelsSkins) {
    LoadVehicleDefs();
    Vehicle* vehicle = SpawnPlayerVehicle();
    ASSERT_NE(vehicle, nullptr);
    // Three skins, so from skin 1 the toggles give 2, then 3 wrapped to 0, then 1 and 2.
    m_model = std::make_unique<MemoryModel>("models/test/vehcmd",
                                            std::initializer_list<const char*>{"a", "b", "c"});
    // The selected skin is read from the model instance, which exists once a render model is set;
    // this has to come before SetSkinIndex().
    vehicle->SetRenderModel(&m_model->model);
    ASSERT_NE(vehicle->m_modelInstance, nullptr);
    vehicle->SetSkinIndex(1);
    VehCmdEventRecorder recorder;
    const int32_t module = GetKernel()->AddModule(&recorder);
    // EXPECT rather than ASSERT from here to RemoveModule(): an early return would leave the
    // kernel with the address of a local recorder.
    EXPECT_TRUE(GetKernel()->Subscribe(module, kRenderSyncEvent));
    std::vector<int32_t> skins;
    for (int32_t i = 0; i < 4; ++i) {
        Run("veh_toggleSkin");
        skins.push_back(vehicle->m_modelInstance->GetSelectedSkin());
    }
    m_logic.GetPlayers().GetSlot(0).m_entity = kNoEntity;
    Run("veh_toggleSkin");
    GetKernel()->RemoveModule(module);
    EXPECT_EQ(skins, (std::vector<int32_t>{2, 0, 1, 2}));
    // Four events for five runs, one for each toggle that had a vehicle.
    EXPECT_EQ(recorder.ids, std::vector<int32_t>(4, kRenderSyncEvent)) << "none without a player vehicle";
    EXPECT_TRUE(m_log->Texts(LOG_ERROR).empty()) << testing::PrintToString(m_log->Texts(LOG_ERROR));
}

// Each command remembers the grade to try next. An argument replaces it, a success moves it on by
// one with 5 followed by 0, and a refusal leaves it where it is.
TEST_F(VehicleCommandsTest, UpgradeTogglesTryARefusedGradeAgainAndStepOnlyAfterASuccess) {
    LoadVehicleDefs();
    Vehicle* vehicle = SpawnPlayerVehicle();
    ASSERT_NE(vehicle, nullptr);
    VehCmdEventRecorder recorder;
    const int32_t module = GetKernel()->AddModule(&recorder);
    EXPECT_TRUE(GetKernel()->Subscribe(module, kRenderSyncEvent));
    // There are six grades, 0 to 5, and 7 lies outside. The same text is expected for the run
    // after it without an argument, which shows that 7 is tried again.
    const std::string refused = "Vehicle upgrade has grade in range [ 0, 5 ]. And got 7";
    const struct {
        const char* command;
        // A pointer to the field the command changes, so one loop can check all three;
        // veh_toggleChassis works on m_suspensionKit.
        int32_t Wheeled::*kit;
    } upgrades[] = {
        {"veh_toggleBody", &Wheeled::m_bodyKit},
        {"veh_toggleEngine", &Wheeled::m_engineKit},
        {"veh_toggleChassis", &Wheeled::m_suspensionKit},
    };
    // Each line's argument, then the grade the vehicle has and whether the
    // grade was refused.
    const struct {
        const char* argument;
        int32_t kit;
        bool refused;
    } steps[] = {
        {" 7", 0, true}, {"", 0, true}, {" 4", 4, false}, {"", 5, false}, {"", 0, false}, {"", 1, false},
    };
    for (const auto& upgrade : upgrades) {
        for (const auto& step : steps) {
            const std::string line = std::string(upgrade.command) + step.argument;
            SCOPED_TRACE(line);
            m_log->Clear();
            Run(line.c_str());
            EXPECT_EQ(vehicle->*upgrade.kit, step.kit);
            // The whole list is compared: exactly one error for a refused grade and none for an
            // accepted one.
            EXPECT_EQ(m_log->Texts(LOG_ERROR),
                      step.refused ? std::vector<std::string>{refused} : std::vector<std::string>{});
        }
    }
    // Without a player vehicle the argument is not taken either.
    PlayerSlot& slot = m_logic.GetPlayers().GetSlot(0);
    slot.m_entity = kNoEntity;
    Run("veh_toggleBody 3");
    slot.m_entity = vehicle->m_id;
    Run("veh_toggleBody");
    GetKernel()->RemoveModule(module);
    // The steps ended on grade 1, so the next is 2. Had the run without a vehicle taken its
    // argument, this would be 3.
    EXPECT_EQ(vehicle->m_bodyKit, 2);
    // Three commands with six steps each and the final toggle make 3 * 6 + 1 = 19. Refused grades
    // count too; the run without a vehicle does not.
    EXPECT_EQ(recorder.ids, std::vector<int32_t>(19, kRenderSyncEvent));
}

// The first three commands move the counters and leave the kits at 3 and 4, so the zeros at the
// end can't be values the vehicle had all along. Without the reset the next grades would be 4 and
// 5.
TEST_F(VehicleCommandsTest, ResettingTheCommandStateStartsTheLookAndGradeCountersAgain) {
    LoadVehicleDefs();
    Vehicle* vehicle = SpawnPlayerVehicle();
    ASSERT_NE(vehicle, nullptr);
    Run("veh_blur");
    Run("veh_toggleBody 3");
    Run("veh_toggleChassis 4");
    ResetVehicleCommandState();
    Run("veh_blur");
    Run("veh_toggleBody");
    Run("veh_toggleChassis");
    // The look after the first (dust, mud, wet) and grade 0 for both kits.
    EXPECT_EQ((std::vector<float>{vehicle->m_dustFactor, vehicle->m_mudFactor, vehicle->m_wetFactor}),
              (std::vector<float>{0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(vehicle->m_bodyKit, 0);
    EXPECT_EQ(vehicle->m_suspensionKit, 0);
}

// The skid test effect needs a particle effect to play.
class VehicleSkidEffectTest : public VehicleCommandsTest {
protected:
    static constexpr float kSkidFrameStep = 1.0f / 30.0f;

    static void SetUpTestSuite() {
        // This function hides the base's static one of the same name, so the base has to be called
        // explicitly.
        VehicleCommandsTest::SetUpTestSuite();
        s_skidData = new test::TempDataFolder;
        if (!s_skidData->Create("kyv_vehcmd_skid")) return;
        // Once started, the effect plays for a cycle of 10 seconds, while a particle lives for
        // 0.5. Within a test it therefore ends early only when it is stopped, and its particles
        // are gone soon after.
        s_skidData->Put(
            "particles/skid.psys",
            "effect { system s { lifetime 0.5 move_type free } omni_emitter e { rate 30 velocity 1 }"
            " binders { e s } playback_mode once cycle_time 10 }");
    }
    static void TearDownTestSuite() {
        delete s_skidData;
        s_skidData = nullptr;
    }
    void SetUp() override {
        VehicleCommandsTest::SetUp();
        // The folder is indexed before any effect is asked for, so that the particle file can be
        // found by its name.
        ASSERT_TRUE(s_skidData->Index());
        ASSERT_TRUE(ParticlesStorage::Init());
        SetViewSetCamera(0, Vec3{});
        LoadVehicleDefs();
    }
    void TearDown() override {
        // Effect entities play effects from ParticlesStorage, so the container and its entities go
        // before the storage is shut down.
        DestroyEntityContainer();
        VehicleCommandsTest::TearDown();
        ParticlesStorage::Shutdown();
        GetFileServer()->Shutdown();
        // The game timer is global, and a test that steps frames leaves its delta behind for later
        // tests.
        GetGameTimer().SetDelta(0.0f);
    }
    // The player's vehicle with a rear-left wheel touching the ground.
    Vehicle* SpawnVehicleOnWheel(const Matrix4& place, const Vec3& point, const Vec3& normal) {
        Vehicle* vehicle = SpawnPlayerVehicle();
        if (vehicle == nullptr) return nullptr;
        vehicle->SetTransform(place);
        WheelRecord& wheel = vehicle->m_wheels[2];
        // Together with the contact point and normal, this pointer makes up the whole contact.
        // Both vectors are in world space: the effect is expected at the point as given, with the
        // vehicle placed elsewhere.
        wheel.physicsWheel = &m_wheel;
        wheel.contactPoint = point;
        wheel.contactNormal = normal;
        return vehicle;
    }
    // Walks the vehicle's children and skips those of other classes. Stopped effects are included
    // while they are still attached, and the tests count on the older effect coming first.
    static std::vector<EffectEntity*> ChildEffects(const BaseEntity& parent) {
        std::vector<EffectEntity*> effects;
        for (BaseEntity* child = parent.GetFirstChild(); child != nullptr; child = child->GetNextSibling())
            if (auto* effect = KyvCast<EffectEntity>(child)) effects.push_back(effect);
        return effects;
    }
    // Compares the three axes and the position; the fourth column is left out.
    static void ExpectMatrixNear(const Matrix4& a, const Matrix4& b) {
        for (int32_t row = 0; row < 4; ++row)
            for (int32_t column = 0; column < 3; ++column)
                EXPECT_NEAR(a.m[row][column], b.m[row][column], 1e-4f)
                    << "row " << row << " column " << column;
    }

    static inline test::TempDataFolder* s_skidData = nullptr;
    // Only read by the command; outlives the vehicle.
    PhysicsVehicleWheel m_wheel;
};

TEST_F(VehicleSkidEffectTest, TheEffectStandsOnTheContactNormalAtTheContactPointAndRidesWithTheVehicle) {
    Matrix4 place = Matrix4::RotationY(0.7f);
    place.SetTranslation(Vec3{3.0f, 1.0f, -2.0f});
    const Vec3 point{4.0f, 0.5f, -1.0f};
    // Neither vertical nor in line with an axis of the vehicle, so an effect that took its up
    // direction from the world or from the vehicle would fail.
    const Vec3 normal = Vec3{0.3f, 1.0f, 0.2f}.GetNormalized();
    Vehicle* vehicle = SpawnVehicleOnWheel(place, point, normal);
    ASSERT_NE(vehicle, nullptr);

    // The effect is named by its path without the .psys extension.
    Run("testSkidEffect particles/skid");
    const std::vector<EffectEntity*> effects = ChildEffects(*vehicle);
    ASSERT_EQ(effects.size(), 1u);
    EffectEntity& effect = *effects[0];
    EXPECT_TRUE(effect.IsPlayed());
    EXPECT_TRUE(effect.PlaysEffect("particles/skid"));

    // Up along the normal, the side across the normal and the vehicle's
    // direction, the third axis completing the frame.
    const Vec3 back = place.GetRow(2);
    const Vec3 side = Cross(normal, back).GetNormalized();
    const Matrix4 frame = effect.GetEffectTransform();
    // The dot product of two unit vectors is 1 only when they point the same way, so one number
    // checks a whole axis.
    EXPECT_NEAR(Dot(frame.GetRow(0), side), 1.0f, 1e-4f);
    EXPECT_NEAR(Dot(frame.GetRow(1), normal), 1.0f, 1e-4f);
    EXPECT_NEAR(Dot(frame.GetRow(2), Cross(side, normal).GetNormalized()), 1.0f, 1e-4f);
    EXPECT_NEAR(Dot(frame.GetRow(0), frame.GetRow(2)), 0.0f, 1e-4f);
    EXPECT_NEAR((frame.GetTranslation() - point).Length(), 0.0f, 1e-4f);

    // Moved with the vehicle, it keeps its place on the vehicle.
    Matrix4 moved = Matrix4::RotationX(0.4f) * Matrix4::RotationY(-1.2f);
    moved.SetTranslation(Vec3{-5.0f, 2.0f, 7.0f});
    vehicle->SetTransform(moved);
    // frame * place.InverseRigid() is the effect's place relative to the vehicle, and multiplying
    // by moved takes it back to the world. If moved were equal to place, the result would be frame
    // again.
    ExpectMatrixNear(effect.GetEffectTransform(), frame * place.InverseRigid() * moved);
}

TEST_F(VehicleSkidEffectTest, ANewTryStopsThePreviousEffectWhichThenGoesButNeverAnEffectOfALaterLevel) {
    Vehicle* vehicle =
        SpawnVehicleOnWheel(Matrix4::Identity(), Vec3{1.0f, 0.0f, 1.0f}, Vec3{0.0f, 1.0f, 0.0f});
    ASSERT_NE(vehicle, nullptr);
    Run("testSkidEffect particles/skid");
    Run("testSkidEffect particles/skid");
    std::vector<EffectEntity*> effects = ChildEffects(*vehicle);
    // The first effect is stopped but still attached, since its particles have yet to run out.
    ASSERT_EQ(effects.size(), 2u);
    const EntityId first = effects[0]->m_id, second = effects[1]->m_id;
    EXPECT_FALSE(effects[0]->IsPlayed());
    EXPECT_TRUE(effects[1]->IsPlayed());
    // Without a name: the last one stops, nothing new starts.
    Run("testSkidEffect");
    EXPECT_FALSE(effects[1]->IsPlayed());
    EXPECT_EQ(ChildEffects(*vehicle).size(), 2u);
    // Both go once their particles are over.
    for (int32_t frame = 0; frame < 45; ++frame) {
        GetGameTimer().SetDelta(kSkidFrameStep);
        NextFrame(kSkidFrameStep);
    }
    for (EntityId id : {first, second}) {
        const BaseEntity* left = EntityId::Get(id);
        // An entity may be gone already or still be there marked as removed; both count.
        EXPECT_TRUE(left == nullptr || left->IsRemoved()) << id.value;
    }

    // A new level hands out the same ids again: the effect remembered from
    // the last one is not the level's effect that now has its id.
    Run("testSkidEffect particles/skid");
    const std::vector<EffectEntity*> mine = ChildEffects(*vehicle);
    ASSERT_EQ(mine.size(), 1u);
    const EntityId remembered = mine[0]->m_id;
    // This removes the vehicle too, so the pointers to it and to its effects must not be used from
    // here on.
    m_container->RemoveAll();
    std::vector<EntityId> spawned;
    EffectEntity* levelEffect = nullptr;
    // Takes new ids until one equals the remembered id, since entities other than effects also
    // used ids before. The limit of 16 ends the loop if the ids don't start again.
    while (levelEffect == nullptr && spawned.size() < 16) {
        EffectEntity* effect = EffectEntity::Create();
        ASSERT_NE(effect, nullptr);
        spawned.push_back(effect->m_id);
        if (effect->m_id == remembered) levelEffect = effect;
    }
    ASSERT_NE(levelEffect, nullptr) << "ids restart with the level";
    levelEffect->SetEffect("particles/skid");
    levelEffect->Start(false);
    // Without a name the command just stops the effect it remembers. The id matches this running
    // effect, so stopping by id alone would end it.
    Run("testSkidEffect");
    EXPECT_TRUE(levelEffect->IsPlayed());
}

} // namespace
} // namespace kyv::ai::entitytest
