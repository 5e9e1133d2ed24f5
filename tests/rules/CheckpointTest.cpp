// Checkpoints and checkpoint gates: touches reported to the rules, the gate's
// trigger box, lights, colours, minimap answers and network state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "rules/CheckPoint.h"
#include "script/ScriptServer.h"
#include "tests/world/AnimatedTestModels.h"
#include "tests/world/vehicles/DrivingTestSupport.h"
#include "tools/levelgen/LevelGen.h"
#include "tools/model/ModelGenerators.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/RulesStatus.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/RaceTargets.h"

namespace kyv::ai {
namespace {

using Bytes = std::vector<uint8_t>;

// The numbers are chosen to be told apart in the tests. The box of test_gate is centred at (0, 2,
// 0), that of offset_gate at (0, 2, 4), and swapped_gate gives its x and z corners the wrong way
// round while y is in order. The signal's vis_angle of 60 degrees has a cosine of exactly 0.5.
constexpr char kCheckpointDefs[] = R"(
Def = {
  drive_truck = { class = 'Vehicle', boost_accumulate = 20, boost_empty = 15 },
  gate_signal = { base_size = 2.5, vis_angle = 60, texture = 'textures/flare' },
  test_gate = {
    class = 'CheckpointGate', signal_def = 'gate_signal',
    trigger_box_min = Vec3(-4, 0, -1), trigger_box_max = Vec3(4, 4, 1),
  },
  offset_gate = {
    class = 'CheckpointGate', trigger_box_min = Vec3(-4, 0, 2), trigger_box_max = Vec3(4, 4, 6),
  },
  swapped_gate = {
    class = 'CheckpointGate', trigger_box_min = Vec3(5, 0, 5), trigger_box_max = Vec3(-5, 3, -5),
  },
  test_checkpoint = { class = 'CheckPoint' },
}
)";

// Rules that write down what the checkpoints tell them, with the number of
// action events queued at that moment (the output fires first).
class RecordingRules : public RulesStatus {
public:
    int32_t GetStatusWord() const override { return 1; }
    void OnEnterCheckPoint(BaseEntity* checkpoint, BaseEntity* vehicle) override { Note("enter", checkpoint, vehicle); }
    void OnLeaveCheckPoint(BaseEntity* checkpoint, BaseEntity* vehicle) override { Note("leave", checkpoint, vehicle); }
    // The queue is counted inside the callback, so the text records order as well as content.
    // "enter gate truck queued 1" means that the gate's output had queued its event before the
    // rules were told.
    void Note(const char* what, BaseEntity* checkpoint, BaseEntity* vehicle) {
        m_journal.push_back(std::string(what) + " " + checkpoint->GetName() + " " + vehicle->GetName() + " queued " +
                            std::to_string(ActionEvent::GetQueuedCount()));
    }
    std::vector<std::string> m_journal;
};

// The minimap marker events sent to every subscriber.
class MarkerListener : public KernelModule {
public:
    // For these events param1 is the entity's id and param2 the marker kind, which is 0 when a
    // marker is hidden. Both are widened to 64 bits to compare directly with the ids in the tests.
    bool HandleEvent(const KernelEvent& event) override {
        m_events.push_back({event.id, int64_t(event.param1), int64_t(event.param2)});
        return true;
    }
    struct Event {
        int32_t id;
        int64_t entity, kind;
        // Memberwise equality lets a test compare the whole event list, order included, in one
        // check.
        bool operator==(const Event&) const = default;
    };
    std::vector<Event> m_events;
};

// One action on an output, as a level's file would wire it.
void WireOutput(ActionList& output, const char* target, const char* action) {
    // The image has to match what RestoreState reads, field by field: the number of actions, three
    // strings, the delay and the number of times. A string is its 32-bit length followed by its
    // bytes without a terminator, so "!activator" is the number 10 and then 10 characters.
    BinaryBuffer image;
    const auto text = [&image](const char* s) {
        const int32_t length = int32_t(std::strlen(s));
        image.Write(&length, sizeof(length));
        image.Write(s, uint32_t(length));
    };
    const int32_t count = 1;
    image.Write(&count, sizeof(count));
    text(target);
    text(action);
    text("");
    const float delay = 0.0f;
    const int32_t times = FireAction::kUnlimited;
    image.Write(&delay, sizeof(delay));
    image.Write(&times, sizeof(times));
    // Writing leaves the position at the end of the buffer; reading has to start at the front
    // again.
    image.Rewind();
    ASSERT_TRUE(output.RestoreState(image));
}

class CheckpointTest : public drivetest::DrivingTruckFixture {
protected:
    // The classes are installed before the definitions that name them are loaded. The recording
    // rules and the marker listener are in place before any test spawns an entity, so the first
    // report or event is already caught.
    void SetUp() override {
        DrivingTruckFixture::SetUp();
        ASSERT_TRUE(InstallCheckpointClasses());
        LoadDefs(kCheckpointDefs);
        ASSERT_TRUE(ActionEvent::InitQueue());
        ActionEvent::ClearQueue();
        InstallRulesStatus(&m_rules);
        m_logic = std::make_unique<GameLogic>();
        SetGameLogic(m_logic.get());
        m_markerSlot = GetKernel()->AddModule(&m_markers);
        ASSERT_GE(m_markerSlot, 0);
        GetKernel()->Subscribe(m_markerSlot, kEventShowMinimapMarker);
        GetKernel()->Subscribe(m_markerSlot, kEventHideMinimapMarker);
        // Root and the light bones 01, 02 and 04 (03 is missing).
        modeltool::ModelSkeletonDesc skeleton;
        // All three lights hang from the root, bone 0. Light_04 is there to be ignored: the search
        // for lights counts up from 01 and must end at the missing 03.
        skeleton.bones.push_back(animtest::TestBone("root", -1, 0, 0, 0));
        skeleton.bones.push_back(animtest::TestBone("Light_01", 0, -3, 4, 0));
        skeleton.bones.push_back(animtest::TestBone("Light_02", 0, 3, 4, 0));
        skeleton.bones.push_back(animtest::TestBone("Light_04", 0, 0, 5, 0));
        ASSERT_TRUE(m_gateModel.SetSkeleton(skeleton));
    }
    // The kernel and the rules status hold pointers to members of this fixture, so both let go of
    // them before anything else is torn down. The game logic's global pointer is cleared before
    // the object is freed, so it never points at freed memory.
    void TearDown() override {
        GetKernel()->RemoveModule(m_markerSlot);
        InstallRulesStatus(nullptr);
        DrivingTruckFixture::TearDown();
        ActionEvent::ClearQueue();
        SetGameLogic(nullptr);
        m_logic.reset();
    }

    // Follows the order of a level load: the entity is created, then gets its model and its place,
    // and Spawn runs last, so it can already use the bones and the position. A failure is reported
    // here and gives null, which the callers check before they go on.
    template <class T>
    T* SpawnFromDef(const char* defName, const char* name, const Vec3& at, RenderModel* model = nullptr) {
        const EntityDef* def = m_defs->Find(defName);
        EXPECT_NE(def, nullptr);
        if (def == nullptr) return nullptr;
        T* entity = T::Cast(m_container->GetEntity(m_container->SpawnEntity(defName, def, name, kNoEntity, false)));
        EXPECT_NE(entity, nullptr);
        if (entity == nullptr) return nullptr;
        if (model != nullptr) entity->SetRenderModel(model);
        entity->SetTransform(Matrix4::FromTranslation(at));
        entity->Spawn(def->m_table);
        return entity;
    }

    // Writes the entity's state with no earlier state to compare against, and returns the delta
    // stream, the part that would be sent. The length is in bits and is rounded up to whole bytes:
    // 13 bits give (13 + 7) / 8 = 2 bytes.
    static Bytes NetRecordOf(BaseEntity& entity) {
        kyvNet::BitStream full;
        kyvNet::BitStream delta;
        kyvNet::BitStreamDelta writer(nullptr, &full, &delta, nullptr);
        entity.WriteNetState(writer);
        Bytes bytes(size_t(delta.GetLength() + 7) / 8);
        delta.CopyOut(bytes.data());
        return bytes;
    }
    // The counterpart of NetRecordOf: the record goes in as the received stream, again with no
    // earlier state, and there is no stream to send. A shortened record may be passed to see how
    // the entity copes when the bits run out.
    static void ReadNetRecord(BaseEntity& entity, const Bytes& bytes) {
        kyvNet::BitStream received(bytes.data(), uint32_t(bytes.size()));
        kyvNet::BitStream full;
        kyvNet::BitStreamDelta reader(nullptr, &full, nullptr, &received);
        entity.ReadNetState(reader);
    }

    RecordingRules m_rules;
    MarkerListener m_markers;
    // Holds the kernel's slot for m_markers from SetUp on, and TearDown needs it to remove the
    // module; -1 means not added.
    int32_t m_markerSlot = -1;
    std::unique_ptr<GameLogic> m_logic;
    animtest::TestAnimatedModel m_gateModel{"models/test/gate"};
};

TEST_F(CheckpointTest, ATruckMovedThroughAGateReportsEnterThenLeaveWithTheOutputFirst) {
    Vehicle* truck = MakeTruck(test::CarStart(0.0f, 0.7f, -20.0f));
    ASSERT_NE(truck, nullptr);
    auto* gate = SpawnFromDef<CheckpointGate>("test_gate", "gate", Vec3{0, 0, 0});
    ASSERT_NE(gate, nullptr);
    // Spawning alone does not make the trigger body; InitPhysics does, and without it the truck
    // would touch nothing.
    ASSERT_TRUE(gate->InitPhysics());
    ASSERT_NE(gate->GetTriggerBody(), nullptr);
    WireOutput(gate->m_enterEvent, "!activator", "Use");
    WireOutput(gate->m_leaveEvent, "!activator", "Use");
    auto* other = SpawnFromDef<CheckPoint>("test_checkpoint", "not a vehicle", Vec3{0, 1, 0});
    ASSERT_NE(other, nullptr);
    // Neither a checkpoint nor null is a vehicle, so none of these calls may reach the rules or
    // fire an output. The empty journal below checks the first, and the count of 1 at the truck's
    // entry checks the second.
    gate->StartTouch(other);
    gate->StartTouch(nullptr);
    gate->EndTouch(other);

    // The game frame hands the step's touches to the entities after it.
    const auto frame = [] {
        StepFor(0.25f);
        PhysicsShared_SyncEntities();
    };
    frame();
    EXPECT_TRUE(m_rules.m_journal.empty());
    // The box reaches from z = -1 to z = 1. The truck is set down at -20, 0 and 20 with a frame
    // after each, so it is seen outside, inside and outside again.
    truck->SetTransform(test::CarStart(0.0f, 0.7f, 0.0f));
    frame();
    truck->SetTransform(test::CarStart(0.0f, 0.7f, 20.0f));
    frame();
    // Nothing in these frames runs the queued events, so the count adds up: the enter output makes
    // it 1 and the leave output 2. Had the rules been told first, the counts would be 0 and 1.
    EXPECT_EQ(m_rules.m_journal,
              (std::vector<std::string>{"enter gate truck queued 1", "leave gate truck queued 2"}));
}

// A saved game makes the entities again without their definitions' spawn
// and then the bodies of those saved with one: a restored gate has its
// definition's trigger box, and counts its trigger as a body, so that a
// restored race still sees the racers pass.
TEST_F(CheckpointTest, ARestoredGateGetsItsTriggerBoxAndTriggerBack) {
    auto* gate = SpawnFromDef<CheckpointGate>("test_gate", "gate_saved", Vec3{4, 0, 2});
    ASSERT_NE(gate, nullptr);
    // The trigger has to exist before saving, because it is what makes the gate count as saved
    // with a body.
    ASSERT_TRUE(gate->InitPhysics());
    BinaryBuffer image;
    ASSERT_TRUE(gate->SaveState(image));
    // This way of making an entity does not run Spawn, so the definition's box is not there yet.
    // The id is given by the caller, as a saved game must bring entities back under their old ids.
    BaseEntity* made = GetEntityContainer()->SpawnEntityForLoad("test_gate", "gate_restored", EntityId(900));
    auto* restored = CheckpointGate::Cast(made);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->GetTriggerMax().x - restored->GetTriggerMin().x, 0.0f) << "no box before the restore";
    ASSERT_TRUE(restored->RestoreState(image));
    EXPECT_TRUE(Vec3::IsNear(restored->GetTriggerMin(), gate->GetTriggerMin(), 1e-6f));
    EXPECT_TRUE(Vec3::IsNear(restored->GetTriggerMax(), gate->GetTriggerMax(), 1e-6f));
    EXPECT_TRUE(restored->m_savedWithBody);
    // The flag alone makes no body; a second step after the restore does, and it needs the
    // restored box for the trigger's size.
    ASSERT_TRUE(restored->InitPhysics());
    ASSERT_NE(restored->GetTriggerBody(), nullptr);
}

TEST_F(CheckpointTest, AGateIsSavedWithABodyExactlyWhenItHasItsTrigger) {
    for (const bool setUp : {true, false}) {
        SCOPED_TRACE(setUp ? "set up" : "never set up");
        auto* gate =
            SpawnFromDef<CheckpointGate>("test_gate", setUp ? "gate_up" : "gate_bare", Vec3{0, 0, 0});
        ASSERT_NE(gate, nullptr);
        if (setUp) ASSERT_TRUE(gate->InitPhysics());
        // With this pointer null even for a gate that was set up, a save that looked here alone
        // would record no body. The trigger has to be counted as well.
        ASSERT_EQ(gate->m_physicsObject, nullptr) << "the gate's only body is its trigger";
        BinaryBuffer image;
        ASSERT_TRUE(gate->SavePhysicsState(image));
        auto* restored =
            SpawnFromDef<CheckpointGate>("test_gate", setUp ? "gate_up2" : "gate_bare2", Vec3{0, 0, 0});
        ASSERT_NE(restored, nullptr);
        ASSERT_TRUE(restored->RestorePhysicsState(image));
        // The gate being restored never had InitPhysics called in either round, so its flag can
        // come only from the saved image.
        EXPECT_EQ(restored->m_savedWithBody, setUp);
    }
}

TEST_F(CheckpointTest, LightsFollowTheConsecutiveLightBonesAndTheSignalDefinition) {
    auto* gate = SpawnFromDef<CheckpointGate>("test_gate", "gate", Vec3{}, &m_gateModel.Model());
    ASSERT_NE(gate, nullptr);
    // The model has three light bones, but the count stops at the gap: 01 and 02 are taken, 04 is
    // not.
    ASSERT_EQ(gate->GetLightCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const CheckpointGate::Light& light = gate->GetLight(i);
        EXPECT_EQ(light.bone, gate->FindBone(i == 0 ? "Light_01" : "Light_02"));
        // A light has two flares, one for each view set, so that each view can show its own
        // colour.
        for (int32_t view = 0; view < 2; ++view) {
            const FlareInstance& flare = light.flares[view];
            EXPECT_EQ(flare.m_viewSet, view);
            EXPECT_FLOAT_EQ(flare.m_baseSize, 2.5f);
            // The signal definition gives no size warp, so this value comes from the gate's side
            // and not from the script.
            EXPECT_FLOAT_EQ(flare.m_sizeWarp, 0.2f);
            // The definition's angle is in degrees and is kept as a cosine: cos 60 = 0.5.
            EXPECT_NEAR(flare.m_visibilityCos, 0.5f, 1e-6f);
            EXPECT_STREQ(flare.m_texture.c_str(), "textures/flare");
            EXPECT_EQ(flare.m_color, uint32_t(g_clGateGreenColor.GetInt()));
        }
    }
    // Unfiltered levels leave the lights out.
    m_logic->SetUnfiltered(true);
    // It has the same definition and the same model with light bones, so the missing lights are
    // due to the setting alone.
    auto* bare = SpawnFromDef<CheckpointGate>("test_gate", "bare", Vec3{}, &m_gateModel.Model());
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetLightCount(), 0);
}

TEST_F(CheckpointTest, TriggerBoxCornersAreOrderedPerAxis) {
    // The corners are given as (5, 0, 5) and (-5, 3, -5). Swapping them whole would put y = 3 in
    // the minimum, so each axis has to be sorted by itself.
    auto* gate = SpawnFromDef<CheckpointGate>("swapped_gate", "gate", Vec3{});
    ASSERT_NE(gate, nullptr);
    EXPECT_TRUE(Vec3::IsNear(gate->GetTriggerMin(), Vec3{-5, 0, -5}, 1e-6f));
    EXPECT_TRUE(Vec3::IsNear(gate->GetTriggerMax(), Vec3{5, 3, 5}, 1e-6f));
    Vec3 min, max;
    // The free function must agree with the gate's own getters. The gate stands at the origin, so
    // local and world coordinates are the same here.
    GetCheckpointGateBox(*gate, min, max);
    EXPECT_TRUE(Vec3::IsNear(min, Vec3{-5, 0, -5}, 1e-6f));
    EXPECT_TRUE(Vec3::IsNear(max, Vec3{5, 3, 5}, 1e-6f));
}

TEST_F(CheckpointTest, ColourCvarsTakeEffectAtTheNextAssignment) {
    auto* gate = SpawnFromDef<CheckpointGate>("test_gate", "gate", Vec3{}, &m_gateModel.Model());
    ASSERT_NE(gate, nullptr);
    // The cvar is global and would carry the changed colour into later tests, so its text is kept
    // and put back at the end.
    const std::string oldRed = g_clGateRedColor.GetString();
    gate->SetAllRed();
    // Colours are packed with alpha in the top byte, then red, green and blue: 0xFFFA0005 is red
    // 250, green 0, blue 5. The text form puts alpha last, so "200 0 0 255" becomes 0xFFC80000.
    EXPECT_EQ(gate->GetViewColor(0), 0xFFFA0005u);
    ASSERT_TRUE(g_clGateRedColor.SetFromString("200 0 0 255"));
    // An update does not read the cvar again: the view, the players and the flares keep the colour
    // they were given until the next SetAllRed.
    gate->Update();
    EXPECT_EQ(gate->GetViewColor(0), 0xFFFA0005u);
    EXPECT_EQ(gate->GetPlayerColor(3), 0xFFFA0005u);
    EXPECT_EQ(gate->GetLight(0).flares[0].m_color, 0xFFFA0005u);
    gate->SetAllRed();
    EXPECT_EQ(gate->GetViewColor(0), 0xFFC80000u);
    EXPECT_EQ(gate->GetLight(1).flares[1].m_color, 0xFFC80000u);
    g_clGateRedColor.SetFromString(oldRed.c_str());
}

TEST_F(CheckpointTest, MinimapAnswersFollowTheViewPlayersMarker) {
    auto* gate = SpawnFromDef<CheckpointGate>("test_gate", "gate", Vec3{});
    ASSERT_NE(gate, nullptr);
    // View 0 now shows the gate as player 2 sees it, so the changes to slot 2 below are what the
    // minimap answers must follow.
    m_logic->SetLocalSlot(2);
    ASSERT_TRUE(gate->SetPlayerGreen(2));
    EXPECT_EQ(gate->GetViewColor(0), uint32_t(g_clGateGreenColor.GetInt()));
    // No marker: the alpha is cleared, so green reads as nothing.
    EXPECT_EQ(gate->GetMinimapPriority(0), 0);
    // The mask drops the top byte and keeps the rest, so 0xFF00FF00 would be answered as
    // 0x0000FF00.
    EXPECT_EQ(gate->GetMinimapColor(0), uint32_t(g_clGateGreenColor.GetInt()) & 0x00FFFFFFu);
    ASSERT_TRUE(gate->SetPlayerMarkerState(2, kMarkerShown));
    // With a marker shown, green ranks 2 and yellow 1; without one, the priority was 0 whatever
    // the colour.
    EXPECT_EQ(gate->GetMinimapPriority(0), 2);
    EXPECT_FALSE(gate->IsAlwaysVisibleOnMinimap(0));
    ASSERT_TRUE(gate->SetPlayerYellow(2));
    EXPECT_EQ(gate->GetMinimapPriority(0), 1);
    ASSERT_TRUE(gate->SetPlayerMarkerState(2, kMarkerAlwaysVisible));
    EXPECT_TRUE(gate->IsAlwaysVisibleOnMinimap(0));
}

TEST_F(CheckpointTest, MarkerChangesSendShowAndHideOnlyAcrossZero) {
    // The checkpoint's changes are made without an update, while the gate gets one after each
    // change, so its events are looked for once the update has run.
    auto* checkpoint = SpawnFromDef<CheckPoint>("test_checkpoint", "cp", Vec3{});
    auto* gate = SpawnFromDef<CheckpointGate>("test_gate", "gate", Vec3{});
    ASSERT_NE(checkpoint, nullptr);
    ASSERT_NE(gate, nullptr);
    const int64_t cp = checkpoint->m_id.value, g = gate->m_id.value;
    using E = MarkerListener::Event;

    checkpoint->SetMarkerState(1);
    checkpoint->SetMarkerState(2); // between two shown states: nothing
    checkpoint->SetMarkerState(0);
    gate->SetMarkerStateForAll(2);
    gate->Update();
    // Goes from 2 to 1 for player 0, both of them shown states, so the update that follows must
    // send nothing.
    gate->SetPlayerMarkerState(0, 1);
    gate->Update();
    gate->SetMarkerStateForAll(0);
    gate->Update();
    // Seven marker changes and updates come down to four events, a show and a hide for each
    // entity. The list must match exactly, so a repeated show would fail the test as well as a
    // missing one.
    EXPECT_EQ(m_markers.m_events, (std::vector<E>{{kEventShowMinimapMarker, cp, kMarkerKindCheckPoint},
                                                  {kEventHideMinimapMarker, cp, 0},
                                                  {kEventShowMinimapMarker, g, kMarkerKindGate},
                                                  {kEventHideMinimapMarker, g, 0}}));
}

TEST_F(CheckpointTest, PlayerIndicesOutsideTheSlotsAreRefused) {
    auto* gate = SpawnFromDef<CheckpointGate>("test_gate", "gate", Vec3{});
    ASSERT_NE(gate, nullptr);
    // The slots run from 0 to 15, so -1 and 16 are the nearest indices outside on either side.
    // Setters answer false, and the getter gives kMarkerNone instead of reading past the array.
    for (const int32_t player : {-1, 16, 1000}) {
        SCOPED_TRACE(player);
        EXPECT_FALSE(gate->SetPlayerColor(0xFF123456u, player));
        EXPECT_FALSE(gate->SetPlayerRed(player));
        EXPECT_FALSE(gate->SetPlayerMarkerState(player, 2));
        EXPECT_EQ(gate->GetPlayerMarkerState(player), kMarkerNone);
    }
    // Goes through every slot to make sure that a refused call did not write to a neighbour; all
    // still have the green and the empty marker they started with.
    for (int32_t player = 0; player < kCheckpointPlayerCount; ++player) {
        EXPECT_EQ(gate->GetPlayerColor(player), 0xFF00FF00u);
        EXPECT_EQ(gate->GetPlayerMarkerState(player), kMarkerNone);
    }
    // Views are numbered 0 and 1, so 2 is the first index to be refused.
    EXPECT_FALSE(gate->SetViewColor(2, 0xFF123456u));
}

TEST_F(CheckpointTest, GateNetStateRoundTripsAndSmallMovesKeepTheClientsPose) {
    auto* server = SpawnFromDef<CheckpointGate>("test_gate", "server", Vec3{10, 0, 5});
    // The client is 0.05 off in x and 0.04 in z, a distance of about 0.064, which is small enough
    // for it to keep its own position.
    auto* client = SpawnFromDef<CheckpointGate>("test_gate", "client", Vec3{10.05f, 0, 4.96f});
    ASSERT_NE(server, nullptr);
    ASSERT_NE(client, nullptr);
    // The trigger body must exist before the records are read, so that the end of the test can
    // check that it moved along with the gate.
    ASSERT_TRUE(client->InitPhysics());
    server->SetAllRed();
    // These come after SetAllRed, which would overwrite them. Slots 0 and 7 then differ from the
    // rest, and the markers use the first and the last slot, so a record shifted by one slot would
    // show.
    server->SetPlayerYellow(7);
    server->SetPlayerGreen(0);
    server->SetPlayerMarkerState(0, 1);
    server->SetPlayerMarkerState(15, 2);

    ReadNetRecord(*client, NetRecordOf(*server));
    // The pose is left alone, yet the same record still brings the colours and the markers:
    // skipping the move must not skip the rest.
    EXPECT_TRUE(Vec3::IsNear(client->GetWorldPosition(), Vec3{10.05f, 0, 4.96f}, 1e-5f));
    for (int32_t player = 0; player < kCheckpointPlayerCount; ++player) {
        SCOPED_TRACE(player);
        EXPECT_EQ(client->GetPlayerColor(player), server->GetPlayerColor(player));
        EXPECT_EQ(client->GetPlayerMarkerState(player), server->GetPlayerMarkerState(player));
    }
    // Slot 0 is the only green one, so a green view matches that slot and not the red of most
    // others.
    EXPECT_EQ(client->GetViewColor(0), uint32_t(g_clGateGreenColor.GetInt()));

    // This move is far larger than the small difference above, so the client must now take the
    // server's position, and its trigger with it.
    server->SetTransform(Matrix4::FromTranslation(Vec3{30, 2, -8}));
    ReadNetRecord(*client, NetRecordOf(*server));
    EXPECT_TRUE(Vec3::IsNear(client->GetWorldPosition(), Vec3{30, 2, -8}, 0.01f));
    Matrix4 trigger;
    client->GetTriggerBody()->GetRealTransform(trigger);
    // The trigger box (-4, 0, -1)-(4, 4, 1) sits 2 units above the gate.
    EXPECT_TRUE(Vec3::IsNear(trigger.GetTranslation(), Vec3{30, 4, -8}, 0.01f));
}

// A trigger box off the gate's centre turns with the gate: a gate turned a
// quarter round about the vertical has its box beside it, where the gate's
// own frame puts it.
TEST_F(CheckpointTest, AnOffCentreTriggerTurnsWithTheGate) {
    auto* gate = SpawnFromDef<CheckpointGate>("offset_gate", "gate", Vec3{});
    ASSERT_NE(gate, nullptr);
    // The angle is a quarter turn, pi / 2, about y. The box centre (0, 2, 4) in the gate's frame
    // is thereby swung from the z axis onto the x axis.
    Matrix4 place = Matrix4::FromAxisAngle(Vec3{0, 1, 0}, 1.5707964f);
    place.SetTranslation(Vec3{10, 0, 0});
    gate->SetTransform(place);
    ASSERT_TRUE(gate->InitPhysics());
    Matrix4 trigger;
    gate->GetTriggerBody()->GetRealTransform(trigger);
    EXPECT_TRUE(Vec3::IsNear(trigger.GetTranslation(), place.TransformPoint(Vec3{0, 2, 4}), 0.01f));
    // (10, 2, 4) is where the box would sit if the gate's position were added without its
    // rotation. The real place is more than 5 units away from it, so the tolerance of 0.5 cannot
    // confuse the two.
    EXPECT_FALSE(Vec3::IsNear(trigger.GetTranslation(), Vec3{10, 2, 4}, 0.5f));
}

TEST_F(CheckpointTest, DamagedNetRecordsLeaveTheGateAsItWas) {
    auto* server = SpawnFromDef<CheckpointGate>("test_gate", "server", Vec3{10, 0, 5});
    auto* client = SpawnFromDef<CheckpointGate>("test_gate", "client", Vec3{-3, 0, 2});
    ASSERT_NE(server, nullptr);
    ASSERT_NE(client, nullptr);
    server->SetAllRed();
    const Bytes record = NetRecordOf(*server);
    // Records cut inside the pose and inside the colours.
    for (const size_t keep : {size_t(3), record.size() / 2, record.size() - 1}) {
        SCOPED_TRACE(keep);
        ReadNetRecord(*client, Bytes(record.begin(), record.begin() + long(keep)));
        EXPECT_TRUE(Vec3::IsNear(client->GetWorldPosition(), Vec3{-3, 0, 2}, 1e-5f));
        // The server is red throughout, so green in a slot shows that nothing of the damaged
        // record was taken over.
        EXPECT_EQ(client->GetPlayerColor(4), 0xFF00FF00u);
    }
}

TEST_F(CheckpointTest, CheckPointNetStateCarriesBoxAndMarker) {
    auto* server = SpawnFromDef<CheckPoint>("test_checkpoint", "server", Vec3{1, 2, 3});
    auto* client = SpawnFromDef<CheckPoint>("test_checkpoint", "client", Vec3{});
    ASSERT_NE(server, nullptr);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(server->SetBoxSize(Vec3{4, 5, 6}));
    server->SetMarkerState(kMarkerAlwaysVisible);
    // Setting the server's marker has already sent an event. It is dropped here so that the count
    // at the end covers the client alone.
    m_markers.m_events.clear();
    ReadNetRecord(*client, NetRecordOf(*server));
    EXPECT_TRUE(Vec3::IsNear(client->GetBoxSize(), Vec3{4, 5, 6}, 0.01f));
    // The record carries the size, and the bounds are made from it around the centre: half of (4,
    // 5, 6), negated, is (-2, -2.5, -3).
    EXPECT_TRUE(Vec3::IsNear(client->m_localBoundsMin, Vec3{-2, -2.5f, -3}, 0.01f));
    EXPECT_EQ(client->GetMarkerState(), kMarkerAlwaysVisible);
    EXPECT_TRUE(client->IsAlwaysVisibleOnMinimap(0));
    // The client went from no marker to a shown one by reading the record, and that has to send
    // its show event just as a direct call would, once.
    EXPECT_EQ(m_markers.m_events.size(), 1u);
}

// The bundled definitions and the generated gate model: four lights on the
// beam, the flare settings of the signal definition, and a trigger from the
// definition that fills the opening, centred across and along the way.
TEST_F(CheckpointTest, BundledGateHasFourLightsAndItsDefinitionsTriggerInsideTheOpening) {
    // Reads the definitions from the source tree, so an edit of the gate in main.lua is checked
    // against the numbers below.
    std::ifstream file(std::string(KYV_SOURCE_DATA) + "/gamedata/def/main.lua");
    ASSERT_TRUE(file.good());
    std::stringstream text;
    text << file.rdbuf();
    ScriptServer& scripts = GetScriptServer();
    ASSERT_TRUE(scripts.ExecuteString(text.str().c_str(), "main.lua")) << scripts.GetLastMessage();
    // Classes of other libraries may be missing here; the gate's are not.
    m_defs = std::make_unique<EntityDefs>();
    (void)m_defs->Load();
    // The definitions object has just been replaced, so the global pointer has to be moved to the
    // new one before anything is spawned from it.
    SetEntityDefs(m_defs.get());
    ASSERT_NE(m_defs->Find("CheckpointGate_Signal"), nullptr);

    animtest::TestAnimatedModel model{"models/demo/gate"};
    // The skeleton comes from the same generator as the gate model, so the bone names and their
    // number are the generator's and not a copy kept in this test.
    ASSERT_TRUE(model.SetSkeleton(modeltool::MakeCheckpointGate().skeleton));
    auto* gate = SpawnFromDef<CheckpointGate>("CheckpointGate", "Checkpoint00", Vec3{}, &model.Model());
    ASSERT_NE(gate, nullptr);
    ASSERT_EQ(gate->GetLightCount(), modeltool::kGateLights);
    for (int32_t i = 0; i < gate->GetLightCount(); ++i) {
        SCOPED_TRACE(i);
        char name[24];
        // Bones are numbered from 01 with two digits while lights count from 0, so light 0 belongs
        // to Light_01.
        std::snprintf(name, sizeof name, "Light_%02d", int(i + 1));
        EXPECT_EQ(gate->GetLight(i).bone, gate->FindBone(name));
        EXPECT_STREQ(gate->GetLight(i).flares[0].m_texture.c_str(), "textures/flares/gate_light");
    }
    const Vec3 min = gate->GetTriggerMin();
    const Vec3 max = gate->GetTriggerMax();
    EXPECT_TRUE(Vec3::IsNear(min, Vec3{-5, -1, -1.5f}, 1e-6f));
    EXPECT_TRUE(Vec3::IsNear(max, Vec3{5, 5, 1.5f}, 1e-6f));
    // Opposite corners that add up to zero mean the box is centred on that axis: -5 + 5 across the
    // way and -1.5 + 1.5 along it.
    EXPECT_FLOAT_EQ(min.x + max.x, 0.0f);
    EXPECT_FLOAT_EQ(min.z + max.z, 0.0f);
    // The box must stay within the opening's half width and its clear height, so that a truck
    // passing beside or above the gate does not count. It must also reach down to the ground or
    // below and be at least 2 units deep; here it is 3.
    EXPECT_LE(max.x, modeltool::kGateHalfOpening);
    EXPECT_LE(max.y, modeltool::kGateClearance);
    EXPECT_LE(min.y, 0.0f);
    EXPECT_GE(max.z - min.z, 2.0f);
}

// The demo level's gates: a loop of a lap a computer truck drives in well
// under 40 s, each gate turned so that the ways from the gate before it and
// on to the gate after it both cross its opening.
TEST(DemoGatesLayout, GatesFaceAlongAShortLoop) {
    using namespace levelgen;
    float lap = 0.0f;
    for (int32_t i = 0; i < kDemoGateCount; ++i) {
        SCOPED_TRACE(i);
        const DemoGatePlace& gate = kDemoGates[i];
        // Adding the count before taking the remainder keeps the index from going negative: for
        // gate 0 it gives the last gate, which closes the loop.
        const DemoGatePlace& before = kDemoGates[(i + kDemoGateCount - 1) % kDemoGateCount];
        const DemoGatePlace& after = kDemoGates[(i + 1) % kDemoGateCount];
        const float yaw = DemoGateYaw(i);
        // A yaw of 0 faces along -z, and a quarter turn faces along -x. The vector has length 1,
        // so the check below has to divide by the length of the leg alone.
        const float forwardX = -std::sin(yaw), forwardZ = -std::cos(yaw);
        // The first pair is the way in from the gate before, the second the way out to the gate
        // after. Both point in the driving direction, so a gate turned backwards gives a negative
        // cosine and fails.
        for (const auto& [dx, dz] : {std::pair{gate.x - before.x, gate.z - before.z},
                                     std::pair{after.x - gate.x, after.z - gate.z}}) {
            // Within 60 degrees of the gate's forward axis.
            EXPECT_GT((dx * forwardX + dz * forwardZ) / std::hypot(dx, dz), 0.5f);
        }
        // Adds just the leg to the next gate, so every leg counts once, including the one from the
        // last gate back to the first.
        lap += std::hypot(after.x - gate.x, after.z - gate.z);
    }
    EXPECT_GE(lap, 150.0f);
    // At the upper bound, a lap in 40 s needs an average of 300 / 40 = 7.5 units a second.
    EXPECT_LE(lap, 300.0f);
    const std::string scene = DemoSceneXml();
    // The search is for plain text, with Name directly followed by Def, so the scene writer must
    // keep that order and spacing of the attributes.
    for (const char* name : {"Checkpoint00", "Checkpoint01", "Checkpoint02", "Checkpoint03"})
        EXPECT_NE(scene.find(std::string("Name=\"") + name + "\" Def=\"CheckpointGate\""), std::string::npos) << name;
}

} // namespace
} // namespace kyv::ai
