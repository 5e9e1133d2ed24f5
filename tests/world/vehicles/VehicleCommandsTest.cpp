// The vehicle console commands: the driving bindings' bits in the command's
// control record, the command's control record in and out of split screen,
// veh_drop's choice of definition and its re-placing of the current vehicle,
// and its completion.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/ConsoleCommand.h"
#include "tests/world/EntityTestSupport.h"
#include "world/GameLogic.h"
#include "world/vehicles/PlayerDriving.h"
#include "world/vehicles/Vehicle.h"
#include "world/vehicles/VehicleCommands.h"

namespace kyv::ai::entitytest {
namespace {

class VehicleCommandsTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        RegisterVehicleConsoleCommands();
        SetGameLogic(&m_logic);
    }
    void TearDown() override {
        SetGameLogic(nullptr);
        ContainerFixture::TearDown();
    }
    // Runs one command line through its registered handler.
    static void Run(const char* line) {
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
        return KyvCast<Vehicle>(
            m_container->GetEntity(m_container->SpawnEntity(def.GetName(), &def, name, kNoEntity, false)));
    }

    GameLogic m_logic;
};

TEST_F(VehicleCommandsTest, BindingsSetTheirBitsAndRememberWhichOfTwoOppositeKeysCameLast) {
    const struct {
        std::vector<const char*> lines;
        uint8_t digital, extra, actions;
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
        Record().Reset();
        for (const char* line : c.lines) Run(line);
        EXPECT_EQ(Record().m_digital, c.digital);
        EXPECT_EQ(Record().m_extra, c.extra);
        EXPECT_EQ(Record().m_actions, c.actions);
        EXPECT_EQ(Record().m_cycleCount, c.cycles);
    }
    Record().Reset();
    Run("changeGpsTargetBack");
    EXPECT_EQ(uint8_t(Record().m_cycleCount), 255);
}

TEST_F(VehicleCommandsTest, TheCommandsControlRecordFollowsSplitScreenModesAndPads) {
    PlayerSlots& players = m_logic.GetPlayers();
    const struct {
        const char* line;
        bool split;
        int32_t localSlot;
        int32_t mode0, mode1;
        int32_t pad0, pad1;
        int32_t firstPad, secondPad;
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
        players.GetControl(0).AssignPad(c.pad0, c.mode0);
        players.GetControl(1).AssignPad(c.pad1, c.mode1);
        const ArgTokens args(c.line);
        EXPECT_EQ(ChooseCommandPlayerSlot(args, c.split, c.localSlot, players, c.firstPad, c.secondPad),
                  c.expected);
    }
}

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
        m_log->Clear();
        PlayerSlot& slot = m_logic.GetPlayers().GetSlot(0);
        slot.m_entity = c.current ? MakeVehicle(*def, "mine")->m_id : kNoEntity;
        const EntityId before = slot.m_entity;
        Run(c.line);
        const std::vector<std::string> errors = m_log->Texts(LOG_ERROR);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back(), std::string("Can't create player vehicle: invalid def ") + c.requested);
        EXPECT_EQ(slot.m_entity, before);
        if (c.current) {
            EXPECT_STREQ(EntityId::Get(before)->GetName(), "mine");
        }
    }
}

TEST_F(VehicleCommandsTest, DropWithTheCurrentDefPlacesTheSameVehicleAgainAtTheOriginStanding) {
    ASSERT_TRUE(ClassInfo::Register(AnimatedEntity::s_classInfo));
    ASSERT_TRUE(ClassInfo::Register(Wheeled::s_classInfo));
    ASSERT_TRUE(ClassInfo::Register(Vehicle::s_classInfo));
    const std::unique_ptr<EntityDef> def = MakeDef("truck", Vehicle::s_classInfo);
    Vehicle* vehicle = MakeVehicle(*def, "mine");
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
        for (int32_t row = 0; row < 4; ++row) {
            const Vec3 a = placed.GetRow(row), b = expected.GetRow(row);
            EXPECT_NEAR(a.x, b.x, 1e-5f) << "row " << row;
            EXPECT_NEAR(a.y, b.y, 1e-5f) << "row " << row;
            EXPECT_NEAR(a.z, b.z, 1e-5f) << "row " << row;
        }
        for (const std::string& line : m_log->Texts(LOG_ERROR))
            EXPECT_EQ(line.find("Can't create"), std::string::npos) << line;
    }
}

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
    command->m_completion(ArgTokens("veh_drop"), list);
    std::vector<std::string> offered;
    for (uint32_t i = 0; i < list.Count(); ++i) offered.push_back(list.Get(i));
    EXPECT_EQ(offered, (std::vector<std::string>{"veh_drop buggy", "veh_drop truck"}));
}

} // namespace
} // namespace kyv::ai::entitytest
