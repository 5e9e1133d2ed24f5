// The vehicle's debug view over the physics truck: the shapes and text lines
// each veh_dbg* cvar and veh_aiDebug add, the state block only for the local
// player's vehicle of view 0, and the slide-state line.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Cvar.h"
#include "physics/GameDebugShapes.h"
#include "render/Camera.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "tests/world/vehicles/DrivingTestSupport.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/VehicleDriver.h"
#include "world/vehicles/VehiclePart.h"

namespace kyv::ai::drivetest {
namespace {

// Draws a settled truck's debug view into a real command stream and a recording text output, then
// checks what came out. Draw calls the truck's DrawDebug once and returns the opcodes it wrote and
// the lines it printed. The cvar tests take one such frame with the cvars off and compare later
// frames against it through Added. The state block and slide-state tests leave the cvars off, put
// a GameLogic in place and read only the text. Draw relies on SetUp having allocated the command
// buffers and installed the camera and text output.
class DebugViewCamera : public CurrentCameraSource {
public:
    const Camera* GetCurrentCamera() const override { return &camera; }
    Camera camera;
};

class DebugViewText : public WorldTextOutput {
public:
    void Begin() override {}
    void SetColour(uint32_t) override {}
    float GetCellWidth() const override { return 8.0f; }
    float GetCellHeight() const override { return 10.0f; }
    // Position and SetColour are dropped, but codes such as "^2" belong to the string itself, so
    // the expected lines include them.
    void Print(float, float, const char* text) override { lines.emplace_back(text); }
    void Flush() override {}
    std::vector<std::string> lines;
};

// What one DrawDebug recorded: debug opcodes by count, and the text lines.
struct DebugViewFrame {
    std::map<uint32_t, int> opcodes;
    std::vector<std::string> lines;

    bool HasLine(const std::string& prefix) const {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test. With no lines it is false.
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }
};

class VehicleDebugTest : public DrivingTruckFixture {
protected:
    void SetUp() override {
        DrivingTruckFixture::SetUp();
        ASSERT_TRUE(rend::AllocCommandBuffers());
        // Looks down at the origin from 25 units away (15 up, 20 along z).
        m_camera.camera.m_position = Vec3{0.0f, 15.0f, 20.0f};
        m_camera.camera.m_target = Vec3{0.0f, 0.0f, 0.0f};
        SetCurrentCameraSource(&m_camera);
        SetWorldTextOutput(&m_text);
        // The cvars are globals that outlive a test, so a value left on would leak into the frame
        // meant to be drawn with them off.
        for (Cvar* cvar : kCvars) cvar->SetInt(0);
    }
    void TearDown() override {
        for (Cvar* cvar : kCvars) cvar->SetInt(0);
        // Tests that install a GameLogic keep it on their own stack, so it is already gone here
        // and the global pointer must not outlast it.
        SetGameLogic(nullptr);
        // The text output and the camera are members of the fixture and die with it, so both are
        // unregistered first.
        SetWorldTextOutput(nullptr);
        SetCurrentCameraSource(nullptr);
        rend::ReleaseCommandBuffers();
        DrivingTruckFixture::TearDown();
    }
    // The truck settled on flat ground.
    Vehicle* SettledTruck() {
        if (!m_ground.Build(2, 8.0f, 10.0f, test::FlatHeight)) return nullptr;
        Vehicle* truck = MakeTruck();
        // Stepping for a second brings the wheels to rest on the ground; the tests count on four
        // wheel contacts.
        if (truck != nullptr) StepFor(1.0f);
        return truck;
    }
    DebugViewFrame Draw(Vehicle& truck) {
        DebugViewFrame frame;
        rend::ResetDebugPoints();
        m_text.lines.clear();
        // Nothing here empties the stream between draws, so only the commands from this count up
        // to the later one belong to this draw: 10 before and 13 after means commands 10, 11 and
        // 12.
        const rend::CommandStreamStats before = rend::GetCommandStreamStats();
        truck.DrawDebug();
        const rend::CommandStreamStats after = rend::GetCommandStreamStats();
        for (uint32_t i = before.writeCount; i < after.writeCount; ++i) ++frame.opcodes[after.writeCommands[i].opcode];
        // A copy, because the next Draw clears m_text.lines while the caller may still hold this
        // frame.
        frame.lines = m_text.lines;
        return frame;
    }
    // What the cvar adds over the drawing with every cvar off.
    static std::map<uint32_t, int> Added(const DebugViewFrame& on, const DebugViewFrame& off) {
        std::map<uint32_t, int> added;
        for (const auto& [opcode, count] : on.opcodes) {
            const auto found = off.opcodes.find(opcode);
            // An opcode absent from the baseline counts as 0 there. Equal counts are left out, so
            // an expected map lists only differences: 3 spheres against 2 gives {sphere: 1}.
            const int extra = count - (found != off.opcodes.end() ? found->second : 0);
            if (extra != 0) added[opcode] = extra;
        }
        return added;
    }

    // SetUp and TearDown reset just these, so a further cvar used by a test has to be added here.
    static inline Cvar* const kCvars[] = {&g_vehDbgParts, &g_vehDbgWheelContacts, &g_vehDbgVisual, &g_vehDbgData,
                                          &g_vehAiDebug};
    DebugViewCamera m_camera;
    DebugViewText m_text;
};

TEST_F(VehicleDebugTest, EachCvarAddsItsShapesAndLines) {
    Vehicle* truck = SettledTruck();
    ASSERT_NE(truck, nullptr);
    // The expected counts below are multiples of four wheels: 8 segments are 2 each, 52 lines are
    // 13 each.
    ASSERT_EQ(truck->m_wheelSampleCount, 4) << "on four wheels";
    // One wheel part and one body part for the hit volumes.
    const auto partDef = entitytest::MakeDef("debug_part", VehiclePart::s_classInfo);
    // Both parts share one definition; only the slot and the name differ. The truck refers to them
    // by entity id.
    for (int32_t slot : {0, 4}) {
        BaseEntity* part = Spawn(*partDef, slot == 0 ? "wheel_part" : "door_part");
        ASSERT_NE(part, nullptr);
        truck->m_parts[slot] = part->m_id;
    }

    const DebugViewFrame off = Draw(*truck);
    EXPECT_TRUE(off.lines.empty()) << "no local player: no state block";
    const struct {
        Cvar* cvar;
        std::map<uint32_t, int> shapes;
        size_t lines;
        const char* firstLine;
    } cases[] = {
        {&g_vehDbgParts, {{rend::kDebugOpSphere, 1}, {rend::kDebugOpBox, 1}}, 0, nullptr},
        // Per wheel on the ground: its suspension and contact normal, the
        // contact point.
        {&g_vehDbgWheelContacts, {{rend::kDebugOpSegment, 8}, {rend::kDebugOpSolidSphere, 4}}, 0, nullptr},
        {&g_vehDbgVisual, {{rend::kDebugOpAxes, 1}, {rend::kDebugOpSegment, 1}}, 0, nullptr},
        // Thirteen lines per wheel.
        {&g_vehDbgData, {}, 52, "velocity "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cvar->GetName());
        c.cvar->SetInt(1);
        const DebugViewFrame on = Draw(*truck);
        // Switched off before the checks, so the next case starts from the same state as the
        // baseline.
        c.cvar->SetInt(0);
        // Whole maps are compared, so an unexpected kind of shape fails too; the empty map for the
        // data cvar means text only.
        EXPECT_EQ(Added(on, off), c.shapes);
        EXPECT_EQ(on.lines.size(), c.lines);
        if (c.firstLine != nullptr && !on.lines.empty()) {
            EXPECT_EQ(on.lines[0].rfind(c.firstLine, 0), 0u);
        }
    }
    // Data needs the physics object.
    g_vehDbgData.SetInt(1);
    truck->ReleasePhysics();
    EXPECT_TRUE(Draw(*truck).lines.empty());
}

TEST_F(VehicleDebugTest, TheDriverShowsItsPathAndItsInputsWhileItDrives) {
    Vehicle* truck = SettledTruck();
    ASSERT_NE(truck, nullptr);
    // Two points give two boxes but one joining line. The first point pushed is the goal itself,
    // the second the nearer one.
    truck->m_ai.path.PushBack(Vec3{0.0f, 0.0f, -30.0f}, -1, 20.0f, 0);
    truck->m_ai.path.PushBack(Vec3{0.0f, 0.0f, -10.0f}, -1, 0.0f, 0);
    truck->m_ai.hasPath = true;
    truck->m_ai.goal = Vec3{0.0f, 0.0f, -30.0f};
    truck->m_ai.steeringTarget = Vec3{1.0f, 0.0f, -10.0f};
    // 0.75 and -0.25 are exact in binary, so their four-decimal text can be compared whole.
    truck->m_throttle = 0.75f;
    truck->m_steering = -0.25f;
    truck->m_ai.reversing = true;
    // Taken after the path and inputs are set, so the cvar and the driving flag are all that
    // change between the frames.
    const DebugViewFrame off = Draw(*truck);
    g_vehAiDebug.SetInt(1);

    const struct {
        bool driving;
        std::map<uint32_t, int> shapes;
        std::vector<std::string> lines;
    } cases[] = {
        // The path: a box per point and a line between; the goal's sphere.
        {false, {{rend::kDebugOpBox, 2}, {rend::kDebugOpLine, 1}, {rend::kDebugOpSphere, 1}}, {}},
        // And the aim and steering segments with the inputs.
        {true,
         {{rend::kDebugOpBox, 2}, {rend::kDebugOpLine, 1}, {rend::kDebugOpSphere, 1}, {rend::kDebugOpSegment, 2}},
         {"^2throt: 0.7500", "^2steer: -0.2500", "^2stuck: true"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driving);
        truck->m_aiEnabled = c.driving;
        const DebugViewFrame on = Draw(*truck);
        EXPECT_EQ(Added(on, off), c.shapes);
        ASSERT_EQ(on.lines.size(), c.lines.empty() ? 0u : 4u);
        if (c.lines.empty()) continue;
        // The speed of a settled truck is not a fixed number, so this line is matched by its
        // prefix and the other three exactly.
        EXPECT_EQ(on.lines[0].rfind("^2vel:   ", 0), 0u) << on.lines[0];
        EXPECT_EQ(std::vector<std::string>(on.lines.begin() + 1, on.lines.end()), c.lines);
    }
}

TEST_F(VehicleDebugTest, TheStateBlockIsOnlyForTheLocalPlayersVehicleOfViewZero) {
    Vehicle* truck = SettledTruck();
    ASSERT_NE(truck, nullptr);
    const auto otherDef = entitytest::MakeDef("debug_other", BaseEntity::s_classInfo);
    BaseEntity* other = Spawn(*otherDef, "someone_else");
    ASSERT_NE(other, nullptr);
    GameLogic logic;
    SetGameLogic(&logic);
    // 0x05 has bits 0 and 2 set, and the awards line counts from one: "1, 3, ".
    truck->m_awardKits = 0x05;
    truck->m_boostFuel = 12.5f;
    truck->m_boostEmpty = true;
    truck->m_jump = true;
    truck->m_weakened = true;

    const struct {
        const char* name;
        EntityId slot0;
        EntityId slot1;
        bool shown;
    } cases[] = {
        {"the player's", truck->m_id, kNoEntity, true},
        {"another player's", other->m_id, truck->m_id, false},
        {"nobody's", kNoEntity, kNoEntity, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both slots are written for each case. The second case puts the truck in slot 1, which
        // must not bring up the block.
        logic.GetPlayers().GetSlot(0).m_entity = c.slot0;
        logic.GetPlayers().GetSlot(1).m_entity = c.slot1;
        const DebugViewFrame frame = Draw(*truck);
        // The cvars are off in this test, so a line can come only from the state block.
        EXPECT_EQ(!frame.lines.empty(), c.shown);
        if (!c.shown) continue;
        EXPECT_TRUE(frame.HasLine("^2engine rpm : "));
        EXPECT_TRUE(frame.HasLine("^2awards     : 1, 3, "));
        EXPECT_TRUE(frame.HasLine("^1fuel      : 12.50 empty"));
        EXPECT_TRUE(frame.HasLine("drench_int: "));
        // The flags close the block, in order.
        ASSERT_GE(frame.lines.size(), 2u);
        // The size check above keeps size() - 2 from wrapping around on a short list.
        EXPECT_EQ(frame.lines[frame.lines.size() - 2], "^2jump");
        EXPECT_EQ(frame.lines.back(), "^2weakness");
    }
}

TEST_F(VehicleDebugTest, TheSlideStateLineNamesTheState) {
    Vehicle* truck = SettledTruck();
    ASSERT_NE(truck, nullptr);
    GameLogic logic;
    SetGameLogic(&logic);
    logic.GetPlayers().GetSlot(0).m_entity = truck->m_id;
    const struct {
        // The cases pair signs with sizes. Same sign: the larger front slip is understeer, the
        // larger rear slip is case 1. Opposite signs: the larger front slip is case 2, the larger
        // rear slip is no oversteer.
        float front, rear;
        const char* line;
    } cases[] = {
        {0.2f, -0.4f, "^2No oversteer"},
        {0.3f, 0.1f, "^1Understeer: Car continuing forward"},
        {0.1f, 0.5f, "^1Oversteer Case 1: Rear-end snapping out"},
        {0.3f, -0.1f, "^1Oversteer Case 2: Spinning-out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        for (int32_t i = 0; i < 4; ++i) {
            PhysicsVehicleWheel& wheel = *truck->m_wheels[i].physicsWheel;
            ASSERT_NE(wheel.m_groundObject, nullptr);
            // The truck is not stepped between here and Draw, so the simulation does not overwrite
            // these contact values.
            wheel.m_contactVelocity = Vec3{0.0f, 0.0f, -2.0f};
            // The table's slip is a ratio to the contact speed of 2, so 0.3 is stored as 0.6.
            // Wheels 0 and 1 take the front value, 2 and 3 the rear.
            wheel.m_lateralSlip = 2.0f * (i < 2 ? c.front : c.rear);
        }
        const DebugViewFrame frame = Draw(*truck);
        const auto slip = std::find_if(frame.lines.begin(), frame.lines.end(),
                                       [](const std::string& line) { return line.rfind("^1frontSlip", 0) == 0; });
        // Has to come before the next check, since slip + 1 is not valid when slip is already the
        // end.
        ASSERT_NE(slip, frame.lines.end());
        ASSERT_NE(slip + 1, frame.lines.end());
        // The state is printed on the line right after the slip figures, so it is found by
        // position, not by its text.
        EXPECT_EQ(*(slip + 1), c.line);
    }
}

} // namespace
} // namespace kyv::ai::drivetest
