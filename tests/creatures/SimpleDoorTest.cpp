// Doors: the opening and closing with their outputs, the inputs and script
// methods on a door in each state, OnFullyOpen from the open animation's
// frame command, the door that starts open, the moving-door list (full, and
// a door removed while listed), the bounds from the bones' boxes, the sweep
// box from the first hit box, and the save image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CreatureTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/Timer.h"
#include "creatures/props/SimpleDoor.h"
#include "render/RenderModel.h"
#include "render/Sequence.h"
#include "script/ScriptCall.h"
#include "tests/world/AnimatedTestModels.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/EntityIdList.h"
#include "world/entity/StateNames.h"
#include "world/entity/Variant.h"

namespace kyv::game {
namespace {

constexpr float kSimpleDoorTestDt = 0.05f;

constexpr const char* kSimpleDoorDefs = "Def = {"
                                        " probe = { class = 'SimpleDoorTestProbe' },"
                                        " door = { class = 'SimpleDoor', dps = 12 },"
                                        "}";

// The door's animations: OPEN and CLOSE play the rig's 0.4 s "jump" (the
// head rises from 1 to 1.5 above the body) once; the open one has the
// frame command "open" half way (its time in seconds).
constexpr const char* kSimpleDoorSequences = R"(
anim door_open
{
    file jump
    activity OPEN
    fc
    {
        time 0.2 open
    }
}
anim door_close
{
    file jump
    activity CLOSE
}
)";
constexpr const char* kSimpleDoorPlainSequences = R"(
anim plain_open
{
    file jump
    activity OPEN
}
anim plain_close
{
    file jump
    activity CLOSE
}
)";

// Notes every input it receives, in order.
class SimpleDoorTestProbe : public ai::BaseEntity {
public:
    static inline ClassInfo s_info = test::MakeTestClassInfo<SimpleDoorTestProbe>("SimpleDoorTestProbe");
    SimpleDoorTestProbe() { SetClass(&s_info); }
    bool AcceptEvent(const char* name, BaseEntity* activator, BaseEntity* caller,
                     ai::Variant parameter) override {
        (void)caller, (void)parameter;
        heard.push_back(name);
        activators.push_back(activator);
        return true;
    }
    std::vector<std::string> heard;
    std::vector<BaseEntity*> activators;
};

// The script method interface over one object; nothing is read or pushed.
class SimpleDoorFakeCall final : public IScriptMethodCall {
public:
    kyvUnk* object = nullptr;
    double GetDouble(int32_t) override { return 0.0; }
    int32_t GetInt(int32_t) override { return 0; }
    float GetFloat(int32_t) override { return 0.0f; }
    bool GetBool(int32_t) override { return false; }
    const char* GetString(int32_t) override { return ""; }
    kyvUnk* GetObject(int32_t i, const ClassInfo& info) override {
        return i == 0 && IsKindOf(object, info) ? object : nullptr;
    }
    float* GetVec3(int32_t) override { return nullptr; }
    float* GetVec2(int32_t) override { return nullptr; }
    float* GetQuat(int32_t) override { return nullptr; }
    void PushInt(int32_t) override {}
    void PushUInt(uint32_t) override {}
    void PushFloat(float) override {}
    void PushBool(bool) override {}
    void PushString(const char*) override {}
    void PushObject(kyvUnk*) override {}
    void PushVec3(const Vec3&) override {}
    void PushVec2(const Vec2&) override {}
    void PushQuat(const Quat&) override {}
};

class SimpleDoorTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kSimpleDoorDefs; }
    void RegisterTestClasses() override {
        test::RegisterTestClass(SimpleDoorTestProbe::s_info, "BaseEntity");
    }
    void SetUp() override {
        test::CreatureWorldTest::SetUp();
        if (HasFatalFailure()) return;
        for (auto* rig : {&m_rig, &m_plain}) {
            ASSERT_TRUE(rig->SetSkeleton(ai::animtest::RigSkeleton()));
            rig->SetSkins({"default"});
        }
        ASSERT_TRUE(ai::animtest::AddRigAnimations(m_rig) && m_rig.AddSequences(kSimpleDoorSequences));
        ASSERT_TRUE(ai::animtest::AddRigAnimations(m_plain) &&
                    m_plain.AddSequences(kSimpleDoorPlainSequences));
        // The leaf's boxes: one along the arm, one round the head.
        RenderModel& model = m_rig.Model();
        model.hitBoxCount = 2;
        model.hitBoxes[0] = ModelHitBox{};
        model.hitBoxes[0].bone = 2;
        std::memcpy(model.hitBoxes[0].origin, kArmBoxCentre, sizeof(kArmBoxCentre));
        std::memcpy(model.hitBoxes[0].extents, kArmBoxHalf, sizeof(kArmBoxHalf));
        model.hitBoxes[1] = ModelHitBox{};
        model.hitBoxes[1].bone = 4;
        std::memcpy(model.hitBoxes[1].extents, kHeadBoxHalf, sizeof(kHeadBoxHalf));
        ASSERT_TRUE(ai::ActionEvent::InitQueue());
        m_probe = Spawn<SimpleDoorTestProbe>("probe", "probe");
        ASSERT_NE(m_probe, nullptr);
        m_setupErrors = m_log->Texts(LOG_ERROR).size();
    }
    void TearDown() override {
        ai::ActionEvent::ClearQueue();
        GetGameTimer().SetDelta(kSimpleDoorTestDt);
        test::CreatureWorldTest::TearDown();
    }

    // A door with the rig's model (its spawn run again over the model, as a
    // spawn with its model gives it), its four outputs sent to the probe
    // unless it is not wired (a door that takes them from a save image),
    // loaded as a level's door is (startOpened from the map when asked).
    SimpleDoor* Door(bool plain = false, bool startOpened = false, bool wired = true) {
        auto* door = Spawn<SimpleDoor>("door", m_container->GenerateUniqueName("door"));
        if (door == nullptr) return nullptr;
        door->SetRenderModel(&(plain ? m_plain : m_rig).Model());
        door->Spawn(door->m_def->m_table);
        const std::pair<ai::ActionList*, const char*> outputs[] = {
            {&door->m_startOpening, "OnStartOpening"},
            {&door->m_fullyOpen, "OnFullyOpen"},
            {&door->m_startClosing, "OnStartClosing"},
            {&door->m_fullyClosed, "OnFullyClose"},
        };
        for (const auto& [list, name] : outputs) {
            if (!wired) break;
            BinaryBuffer actions;
            EXPECT_TRUE(actions.WriteValue(int32_t(1)) && actions.WriteString("probe") &&
                        actions.WriteString(name) && actions.WriteString("") && actions.WriteValue(0.0f) &&
                        actions.WriteValue(int32_t(-1)));
            actions.Rewind();
            EXPECT_TRUE(list->RestoreState(actions));
        }
        if (startOpened) {
            EXPECT_TRUE(door->SetProperty("startOpened", "1"));
        }
        door->PostLoad();
        return door;
    }
    // Container frames, the outputs delivered after each.
    void Frames(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            GetGameTimer().SetDelta(kSimpleDoorTestDt);
            GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + kSimpleDoorTestDt);
            GetGameTimer().IncrementFrameCounter();
            m_container->Update(kSimpleDoorTestDt);
            ai::ActionEvent::ProcessQueue(0.0f);
        }
    }
    static bool Fire(SimpleDoor& door, const char* input) {
        return door.AcceptEvent(input, nullptr, nullptr, ai::Variant());
    }
    static bool Listed(const SimpleDoor& door) {
        for (int32_t i = 0; i < ai::EntityIdList::GetCount(); ++i)
            if (ai::EntityIdList::GetAt(i) == door.m_id) return true;
        return false;
    }
    static int32_t Running(const SimpleDoor& door) { return test::ReadRunningEntry(door.m_stateThread).id; }
    std::vector<std::string> Heard() {
        std::vector<std::string> heard = m_probe->heard;
        m_probe->heard.clear();
        return heard;
    }
    // The door opened fully and at rest.
    void Opened(SimpleDoor& door) {
        Fire(door, "Open");
        Frames(12);
        Heard();
        ASSERT_EQ(door.m_state, SimpleDoor::kDoorOpen);
    }

    static constexpr float kArmBoxCentre[3] = {0.5f, 0.0f, 0.0f};
    static constexpr float kArmBoxHalf[3] = {0.5f, 0.1f, 0.1f};
    static constexpr float kHeadBoxHalf[3] = {0.2f, 0.2f, 0.2f};

    ai::animtest::TestAnimatedModel m_rig{"door_rig"};
    ai::animtest::TestAnimatedModel m_plain{"door_plain"};
    SimpleDoorTestProbe* m_probe = nullptr;
    size_t m_setupErrors = 0;
};

// Closed -> Open -> open -> Close -> closed, with the outputs in order (the
// probe hears them as the door's activator); the door is listed only while
// it moves.
TEST_F(SimpleDoorTest, OpensAndClosesWithItsOutputs) {
    SimpleDoor* door = Door();
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->m_state, SimpleDoor::kDoorClosed);
    EXPECT_EQ(door->m_dps, 12.0f);
    EXPECT_FALSE(door->IsUpdating());
    EXPECT_FALSE(Listed(*door));
    EXPECT_FALSE(door->InitPhysics());
    EXPECT_EQ(door->m_physicsObject, nullptr);

    EXPECT_TRUE(Fire(*door, "Open"));
    EXPECT_TRUE(Listed(*door));
    EXPECT_EQ(Running(*door), kStateOpening);
    Frames(1);
    EXPECT_EQ(door->m_state, SimpleDoor::kDoorOpening);
    EXPECT_EQ(door->m_currentActivity, SimpleDoor::kActivityOpen);
    EXPECT_EQ(Heard(), std::vector<std::string>{"OnStartOpening"});
    ASSERT_FALSE(m_probe->activators.empty());
    EXPECT_EQ(m_probe->activators.back(), door);
    Frames(12);
    EXPECT_EQ(door->m_state, SimpleDoor::kDoorOpen);
    EXPECT_EQ(Running(*door), kStateOpen);
    EXPECT_EQ(Heard(), std::vector<std::string>{"OnFullyOpen"});
    EXPECT_FALSE(Listed(*door));
    EXPECT_FALSE(door->IsUpdating());

    EXPECT_TRUE(Fire(*door, "Close"));
    EXPECT_TRUE(Listed(*door));
    Frames(12);
    EXPECT_EQ(door->m_state, SimpleDoor::kDoorClosed);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"OnStartClosing", "OnFullyClose"}));
    EXPECT_FALSE(Listed(*door));
    EXPECT_EQ(m_log->Texts(LOG_ERROR).size(), m_setupErrors);
}

// What each input and script method does to a door at rest or moving:
// "Open" on an open or opening door and "Close" on a closed or closing one
// do nothing; "Toggle" and the other input reverse a move at once.
TEST_F(SimpleDoorTest, InputsOnADoorInEachState) {
    enum Start { kClosed, kOpening, kOpen, kClosing };
    struct Case {
        Start start;
        const char* input;
        bool script;
        std::vector<std::string> heard; // after the input, to the end of the move
        int32_t state;
    };
    const Case cases[] = {
        {kOpen, "Open", false, {}, SimpleDoor::kDoorOpen},
        {kOpen, "Open", true, {}, SimpleDoor::kDoorOpen},
        {kOpening, "Open", false, {"OnFullyOpen"}, SimpleDoor::kDoorOpen},
        {kClosed, "Close", false, {}, SimpleDoor::kDoorClosed},
        {kClosed, "Close", true, {}, SimpleDoor::kDoorClosed},
        {kClosing, "Close", false, {"OnFullyClose"}, SimpleDoor::kDoorClosed},
        {kOpening, "Toggle", false, {"OnStartClosing", "OnFullyClose"}, SimpleDoor::kDoorClosed},
        {kOpening, "Close", true, {"OnStartClosing", "OnFullyClose"}, SimpleDoor::kDoorClosed},
        {kClosing, "Toggle", false, {"OnStartOpening", "OnFullyOpen"}, SimpleDoor::kDoorOpen},
        {kClosing, "Open", true, {"OnStartOpening", "OnFullyOpen"}, SimpleDoor::kDoorOpen},
        {kOpen, "Toggle", false, {"OnStartClosing", "OnFullyClose"}, SimpleDoor::kDoorClosed},
        {kClosed, "Toggle", false, {"OnStartOpening", "OnFullyOpen"}, SimpleDoor::kDoorOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + (c.script ? " (script)" : "") + " from " +
                     std::to_string(c.start));
        SimpleDoor* door = Door();
        ASSERT_NE(door, nullptr);
        if (c.start != kClosed) Opened(*door);
        if (c.start == kOpening || c.start == kClosing) {
            Fire(*door, c.start == kOpening ? "Close" : "Open");
            Frames(1);
            Fire(*door, c.start == kOpening ? "Open" : "Close");
            Frames(2);
            Heard();
        }
        if (c.script) {
            SimpleDoorFakeCall call;
            call.object = door;
            const ScriptExportEntry* method = SimpleDoor::ClassRecord().m_exports;
            while (method->name != nullptr && std::strcmp(method->name, c.input) != 0) ++method;
            ASSERT_NE(method->function, nullptr);
            method->function(call);
        } else {
            EXPECT_TRUE(Fire(*door, c.input));
        }
        Frames(14);
        EXPECT_EQ(Heard(), c.heard);
        EXPECT_EQ(door->m_state, c.state);
        EXPECT_FALSE(Listed(*door));
        door->Remove();
    }
}

// OnFullyOpen comes from the open animation's frame command alone: a model
// without it never fires it, and no other frame command does.
TEST_F(SimpleDoorTest, FullyOpenOnlyFromTheFrameCommand) {
    SimpleDoor* plain = Door(true);
    ASSERT_NE(plain, nullptr);
    Fire(*plain, "Open");
    Frames(14);
    EXPECT_EQ(plain->m_state, SimpleDoor::kDoorOpen);
    EXPECT_EQ(Heard(), std::vector<std::string>{"OnStartOpening"});

    for (const char* name : {"open", "close", "event"}) {
        SCOPED_TRACE(name);
        SequenceFrameCommand command;
        command.command = LookupFrameCommand(name);
        plain->HandleFrameCommand(command, 0.0f);
        ai::ActionEvent::ProcessQueue(0.0f);
        EXPECT_EQ(Heard(), std::string(name) == "open" ? std::vector<std::string>{"OnFullyOpen"}
                                                       : std::vector<std::string>{});
    }
    EXPECT_EQ(LookupFrameCommand("open"), SimpleDoor::kFrameFullyOpen);
}

// A door that starts open shows its open pose in its first update (the
// head at the top of its rise), fires nothing, and leaves the list once
// the pose has been held; "Close" then closes it.
TEST_F(SimpleDoorTest, AStartOpenedDoorShowsItsOpenPoseAtOnceAndFiresNothing) {
    SimpleDoor* door = Door(false, true);
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->m_state, SimpleDoor::kDoorOpen);
    EXPECT_TRUE(door->m_playOpen);
    EXPECT_TRUE(Listed(*door));
    Frames(1);
    EXPECT_FALSE(door->m_playOpen);
    EXPECT_NEAR(door->GetBoneLocalTransform(4).GetTranslation().y, 1.5f, 1e-3f);
    Frames(3);
    EXPECT_EQ(Heard(), std::vector<std::string>{});
    EXPECT_FALSE(Listed(*door));
    EXPECT_NEAR(door->GetBoneLocalTransform(4).GetTranslation().y, 1.5f, 1e-3f);
    EXPECT_EQ(Running(*door), kStateOpen);
    Fire(*door, "Close");
    Frames(12);
    EXPECT_EQ(door->m_state, SimpleDoor::kDoorClosed);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"OnStartClosing", "OnFullyClose"}));
}

// The list holds 64 doors: the 65th door to move is refused (one ERROR)
// and still plays its opening by its own update, leaving the updating list
// when it is over.
TEST_F(SimpleDoorTest, TheSixtyFifthDoorStillOpens) {
    std::vector<SimpleDoor*> doors;
    for (int32_t i = 0; i <= ai::EntityIdList::kCapacity; ++i) {
        doors.push_back(Door());
        ASSERT_NE(doors.back(), nullptr);
    }
    for (SimpleDoor* door : doors) Fire(*door, "Open");
    SimpleDoor* last = doors.back();
    EXPECT_EQ(ai::EntityIdList::GetCount(), ai::EntityIdList::kCapacity);
    EXPECT_FALSE(Listed(*last));
    EXPECT_TRUE(last->IsUpdating());
    EXPECT_EQ(m_log->Texts(LOG_ERROR).size(), m_setupErrors + 1);

    Frames(3);
    EXPECT_EQ(last->m_state, SimpleDoor::kDoorOpening);
    EXPECT_GT(last->GetCycle(), 0.0f);
    EXPECT_NEAR(last->GetCycle(), doors.front()->GetCycle(), 1e-5f);
    Frames(12);
    for (SimpleDoor* door : doors) EXPECT_EQ(door->m_state, SimpleDoor::kDoorOpen);
    EXPECT_FALSE(last->IsUpdating());
    EXPECT_EQ(ai::EntityIdList::GetCount(), 0);
    // Room again: its closing goes through the list.
    Fire(*last, "Close");
    EXPECT_TRUE(Listed(*last));
    EXPECT_FALSE(last->IsUpdating());
}

// A door removed while it moves stays listed until the list's own update
// skips and drops its id; the other door goes on.
TEST_F(SimpleDoorTest, ARemovedDoorIsSkippedAndDropped) {
    SimpleDoor* gone = Door();
    SimpleDoor* kept = Door();
    ASSERT_TRUE(gone && kept);
    Fire(*gone, "Open");
    Fire(*kept, "Open");
    Frames(2);
    gone->Remove();
    EXPECT_EQ(ai::EntityIdList::GetCount(), 2);
    Frames(1);
    EXPECT_EQ(ai::EntityIdList::GetCount(), 1);
    EXPECT_EQ(ai::EntityIdList::GetAt(0), kept->m_id);
    Frames(12);
    EXPECT_EQ(kept->m_state, SimpleDoor::kDoorOpen);
    EXPECT_EQ(ai::EntityIdList::GetCount(), 0);
}

// The sweep box is the model's first hit box; the local bounds are the box
// round every bone's hit box taken relative to the door, wherever the door
// stands and however it is turned.
TEST_F(SimpleDoorTest, SweepBoxAndBoundsFromTheBonesBoxes) {
    SimpleDoor* door = Door();
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->m_controlPoint, 2);
    EXPECT_EQ(door->m_sweepBoxOrigin.x, 0.5f);
    EXPECT_EQ(door->m_sweepBoxHalfExt.y, 0.1f);
    SimpleDoor* bare = Spawn<SimpleDoor>("door", "bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->m_controlPoint, 0);
    EXPECT_EQ(bare->m_sweepBoxHalfExt.x, 0.5f);

    door->SetPosRot(Quat::FromAxisAngle(Vec3{0.0f, 1.0f, 0.0f}, 1.2f), Vec3{5.0f, 0.5f, -3.0f});
    ai::BoneBits moved = {};
    moved[0] = 0x1Fu;
    door->OnBonesMovedPhysics(moved);
    EXPECT_EQ(door->m_movedBones[0], 0x1Fu);
    // Arm box: x 1..2, y 0.9..1.1; head box: round (0, 2, 0), 0.2 each way.
    const Vec3 wantMin{-0.2f, 0.9f, -0.2f};
    const Vec3 wantMax{2.0f, 2.2f, 0.2f};
    EXPECT_NEAR((door->m_localBoundsMin - wantMin).Length(), 0.0f, 1e-4f);
    EXPECT_NEAR((door->m_localBoundsMax - wantMax).Length(), 0.0f, 1e-4f);
}

// A door saved in the middle of its opening comes back in the same stage of
// the same state and finishes the move; a damaged state or control point is
// brought back and the restore answers false.
TEST_F(SimpleDoorTest, SaveImageKeepsTheMoveUnderWay) {
    SimpleDoor* door = Door();
    ASSERT_NE(door, nullptr);
    Fire(*door, "Open");
    Frames(3);
    Heard();
    BinaryBuffer image;
    ASSERT_TRUE(door->SaveState(image));
    image.Rewind();
    SimpleDoor* copy = Door(false, false, false);
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->RestoreState(image));
    EXPECT_EQ(image.GetRemaining(), 0u);
    EXPECT_EQ(copy->m_state, SimpleDoor::kDoorOpening);
    EXPECT_EQ(Running(*copy), kStateOpening);
    EXPECT_EQ(test::ReadRunningEntry(copy->m_stateThread).stage, 1);
    EXPECT_EQ(copy->m_controlPoint, 2);
    EXPECT_EQ(copy->m_dps, 12.0f);
    EXPECT_NEAR(copy->GetCycle(), door->GetCycle(), 1e-5f);
    door->Remove();
    ASSERT_TRUE(ai::EntityIdList::AddUnique(copy));
    Frames(12);
    EXPECT_EQ(copy->m_state, SimpleDoor::kDoorOpen);
    EXPECT_EQ(Running(*copy), kStateOpen);
    EXPECT_EQ(Heard(), std::vector<std::string>{"OnFullyOpen"});

    struct Case {
        int32_t state, controlPoint;
        int32_t wantState, wantControlPoint;
        bool whole;
    };
    const Case cases[] = {
        {SimpleDoor::kDoorOpen, -1, SimpleDoor::kDoorOpen, -1, true},
        {SimpleDoor::kDoorClosing, 4, SimpleDoor::kDoorClosing, 4, true},
        {7, 2, SimpleDoor::kDoorClosed, 2, false},
        {-1, 2, SimpleDoor::kDoorClosed, 2, false},
        {SimpleDoor::kDoorOpen, 5, SimpleDoor::kDoorOpen, -1, false},
        {SimpleDoor::kDoorOpen, -7, SimpleDoor::kDoorOpen, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + " " + std::to_string(c.controlPoint));
        copy->m_state = c.state;
        copy->m_controlPoint = c.controlPoint;
        BinaryBuffer damaged;
        ASSERT_TRUE(copy->SaveState(damaged));
        damaged.Rewind();
        SimpleDoor* back = Door(false, false, false);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->RestoreState(damaged), c.whole);
        EXPECT_EQ(back->m_state, c.wantState);
        EXPECT_EQ(back->m_controlPoint, c.wantControlPoint);
        back->DrawDebug();
        back->Remove();
    }
}

} // namespace
} // namespace kyv::game
