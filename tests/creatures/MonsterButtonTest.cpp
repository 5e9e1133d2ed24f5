// The MonsterButton: its keys and construction, the trigger box against hits
// (inside, on its faces, just outside, unturned with the entity), the
// untouched health, the closing and opening with the glow, the inputs, a
// button placed closed, the highlight, the body, the debug view and the
// saved record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CreatureClassTestWorld.h"
#include "FixedGunTestModel.h"
#include "core/BinaryBuffer.h"
#include "creatures/props/MonsterButton.h"
#include "physics/PhysicsObject.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "render/Material.h"
#include "render/ModelInstance.h"
#include "render/Sequence.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/StateNames.h"

namespace kyv::test {
namespace {

using game::MonsterButton;

// Presses a button with hits and inputs and checks how it answers, in a world built from this
// script. A press shows in three places: the count of queued actions goes up, m_disabled turns
// true and the state thread runs the closing. What the queued action does to its activator shows
// after ProcessQueue. The closing and the opening advance with Frames, and the glow is read back
// from the model instance. Where a button must ignore an input, the test compares the same places
// before and after.
constexpr const char* kMonsterButtonDefs =
    "Def = {"
    " EffectEntity = { class = 'EffectEntity' },"
    " target = { class = 'CreatureTestTarget', damageable = true, health = 1000 },"
    " button = { class = 'MonsterButton', model = 'models/test/fixed_gun', health = 5,"
    "   trigger = Vec3(2, 1, 0.5), physics = { solid_type = 2, static = true } },"
    " button_default = { class = 'MonsterButton', model = 'models/test/fixed_gun' },"
    " button_raised = { class = 'MonsterButton', model = 'models/test/fixed_gun', trigger_pos = Vec3(1, 2, "
    "0) },"
    " button_bad = { class = 'MonsterButton', model = 'models/test/fixed_gun', trigger = Vec3(0/0, 1, 1),"
    "   trigger_pos = 'up' },"
    "}";

// The fixture supplies the script, the model files and the action queue. Its static helpers rig an
// output, land a hit at a chosen point and read the glow and the hidden flag.
class MonsterButtonTest : public CreatureClassWorldTest<MonsterButton> {
protected:
    const char* DefsScript() const override { return kMonsterButtonDefs; }
    // The definitions name the model by its path without an extension, so the .model text has to
    // lie under that same stem, next to the mesh, the materials and the clip.
    void WriteClassData() override {
        WriteFile("models/test/fixed_gun_mesh.mdl", FixedGunMesh());
        WriteText("models/test/fixed_gun_mesh.mdf", kFixedGunMaterials);
        WriteFile("models/test/fixed_gun_clip.anim", FixedGunClip());
        WriteText("models/test/fixed_gun.model", FixedGunModelText());
    }
    void SetUp() override {
        CreatureClassWorldTest::SetUp();
        // A fatal failure in the base SetUp ends that function alone, so without this check the
        // queue would be set up on a world that was not made.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(ai::ActionEvent::InitQueue());
    }
    void TearDown() override {
        // Queued actions can refer to entities as their activator, so they are dropped before the
        // base class takes the world down.
        ai::ActionEvent::ClearQueue();
        CreatureClassWorldTest::TearDown();
    }

    // One action on the output: its activator stops being drawn.
    static void HideActivatorOn(ai::ActionList& output) {
        // The output is filled through its own RestoreState, so the values must be written in the
        // order it reads them: the number of actions, then three strings, a float and an int for
        // the one action.
        BinaryBuffer actions;
        ASSERT_TRUE(actions.WriteValue(int32_t(1)) && actions.WriteString("!activator") &&
                    actions.WriteString("DisableDrawing") && actions.WriteString("") &&
                    actions.WriteValue(0.0f) && actions.WriteValue(int32_t(-1)));
        // Writing leaves the buffer's position at its end, and the restore reads from the current
        // position.
        actions.Rewind();
        ASSERT_TRUE(output.RestoreState(actions));
    }
    // The default amount of 10 is more than the 5 health of the "button" definition, so a hit that
    // did reach the health would kill it. The attacker may be null.
    static void Hit(MonsterButton& button, const Vec3& at, ai::BaseEntity* attacker = nullptr,
                    float amount = 10.0f) {
        ai::DamageInfo damage;
        damage.InitAtPos(at, amount, nullptr, attacker, ai::kDmgBullet);
        button.TakeDamage(damage);
    }
    // Reads the value the model is drawn with, not a member of the button, so the button must have
    // its model instance already.
    static float Glow(const MonsterButton& button) {
        return button.m_modelInstance->GetControllerValue(MonsterButton::kGlowController);
    }
    static bool Hidden(const ai::BaseEntity& entity) { return (entity.m_flags & ai::kEntityHidden) != 0; }
};

// The trigger key is a full size and the button keeps half of it: (2, 1, 0.5) becomes (1, 0.5,
// 0.25). Without the key the half size is 0.5 on each axis. In "button_bad" 0/0 makes x no number,
// and the whole size falls back to that default, y and z included; a trigger_pos that is a string
// counts as no offset.
TEST_F(MonsterButtonTest, SpawnReadsTheBoxKeysAndMakesAnIdleButton) {
    // Damageable from construction (a definition's damageable key decides
    // after spawn; hits reach the button either way).
    const MonsterButton fresh;
    // Checked on a button that was constructed but not spawned, so the flag can't come from a
    // definition.
    EXPECT_NE(fresh.m_flags & ai::kEntityDamageable, 0);
    const struct {
        const char* def;
        Vec3 half;
        Vec3 offset;
    } cases[] = {
        {"button", {1.0f, 0.5f, 0.25f}, {}},
        {"button_default", {0.5f, 0.5f, 0.5f}, {}},
        {"button_raised", {0.5f, 0.5f, 0.5f}, {1.0f, 2.0f, 0.0f}},
        {"button_bad", {0.5f, 0.5f, 0.5f}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.def);
        MonsterButton* button = Make(c.def);
        ASSERT_NE(button, nullptr);
        EXPECT_FLOAT_EQ(button->m_triggerHalfExtents.x, c.half.x);
        EXPECT_FLOAT_EQ(button->m_triggerHalfExtents.y, c.half.y);
        EXPECT_FLOAT_EQ(button->m_triggerHalfExtents.z, c.half.z);
        EXPECT_FLOAT_EQ(button->m_triggerTranslation.x, c.offset.x);
        EXPECT_FLOAT_EQ(button->m_triggerTranslation.y, c.offset.y);
        EXPECT_EQ(button->m_flags & ai::kEntityUsable, 0);
        EXPECT_EQ(button->m_currentActivity, LookupActivity("IDLE"));
        EXPECT_TRUE(button->m_cycled);
        EXPECT_FALSE(button->m_disabled);
        EXPECT_TRUE(button->m_needAlienViewGlow);
        // The state thread runs for a closing or an opening; an idle button has none.
        EXPECT_TRUE(button->m_stateThread.IsEmpty());
    }
}

TEST_F(MonsterButtonTest, OnlyHitsInsideTheUnturnedBoxPressItAndTheHealthNeverChanges) {
    // Comparisons with NaN are false, so a box test that rejects on "greater than" would let such
    // a hit in. The "no number" row holds the test to accepting on "inside" instead.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The "button" box: half size 1, 0.5, 0.25 around its position.
    const struct {
        const char* name;
        Vec3 at;
        float turn; // degrees about the up axis
        bool presses;
    } cases[] = {
        {"centre", {0.0f, 0.0f, 0.0f}, 0.0f, true},
        {"on the x face", {1.0f, 0.0f, 0.0f}, 0.0f, true},
        {"on a corner", {-1.0f, 0.5f, -0.25f}, 0.0f, true},
        {"just outside x", {1.001f, 0.0f, 0.0f}, 0.0f, false},
        {"just outside z", {0.0f, 0.0f, -0.251f}, 0.0f, false},
        {"above", {0.0f, 0.6f, 0.0f}, 0.0f, false},
        {"no number", {nan, 0.0f, 0.0f}, 0.0f, false},
        // A turned box would reach 1 along z and 0.25 along x: the box is not turned.
        {"turned, along x", {0.9f, 0.0f, 0.0f}, 90.0f, true},
        {"turned, along z", {0.0f, 0.0f, 0.9f}, 90.0f, false},
        {"turned 45, along x", {0.95f, 0.0f, 0.2f}, 45.0f, true},
    };
    CreatureTestTarget* attacker = Target(Vec3{5.0f, 0.0f, 5.0f});
    ASSERT_NE(attacker, nullptr);
    // These coordinates and the face offsets are exact in float, so 3 + 1 - 3 is 1 again and a hit
    // on the face isn't rounded to the outside.
    const Vec3 place{3.0f, 1.0f, -2.0f};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new button for each row, since one that was pressed stays disabled and would ignore
        // the next hit.
        MonsterButton* button = Make("button", place);
        ASSERT_NE(button, nullptr);
        // The factor turns degrees into radians. In the 45 degree row the point (0.95, 0.2) has z
        // 0.2 within 0.25 and presses; in a box turned with the entity its distance along the thin
        // axis would be at least 0.75 * 0.707 = 0.53, a miss.
        button->SetRot(Quat::FromAxisAngle(Vec3{0.0f, 1.0f, 0.0f}, c.turn * 0.017453292f));
        HideActivatorOn(button->m_activatedEvent);
        const int32_t queued = ai::ActionEvent::GetQueuedCount();
        Hit(*button, place + c.at, attacker, 1e6f);
        // The output holds one action, so a press adds exactly one entry and a miss adds none.
        EXPECT_EQ(ai::ActionEvent::GetQueuedCount(), queued + (c.presses ? 1 : 0));
        EXPECT_EQ(button->m_disabled, c.presses);
        EXPECT_EQ(Running(*button), c.presses ? kStateClosing : 0);
        EXPECT_FLOAT_EQ(button->m_health, 5.0f);
        EXPECT_EQ(button->m_flags & ai::kEntityDead, 0);
        // Drops the queued action unprocessed, so that the attacker, shared by the rows, is not
        // hidden and the next row starts with an empty queue.
        ai::ActionEvent::ClearQueue();
    }

    // The box sits at its offset from the entity, the offset unturned too.
    MonsterButton* raised = Make("button_raised", place);
    ASSERT_NE(raised, nullptr);
    raised->SetRot(Quat::FromAxisAngle(Vec3{0.0f, 1.0f, 0.0f}, 1.5707964f));
    // The box centre is at (1, 2, 0) from the entity with a half size of 0.5, so a hit on the
    // entity's own position misses by 0.5 in x and 1.5 in y. Had the offset turned by 90 degrees,
    // its x would be 0 and the second hit would miss.
    Hit(*raised, place);
    EXPECT_FALSE(raised->m_disabled);
    Hit(*raised, place + Vec3{1.0f, 2.0f, 0.0f});
    EXPECT_TRUE(raised->m_disabled);
}

TEST_F(MonsterButtonTest, APressFiresOnceForTheAttackerThenTheButtonClosesAndOpensOnlyWhenTold) {
    MonsterButton* button = Make("button");
    CreatureTestTarget* attacker = Target(Vec3{5.0f, 0.0f, 5.0f});
    CreatureTestTarget* second = Target(Vec3{-5.0f, 0.0f, 5.0f});
    ASSERT_TRUE(button && attacker && second);
    HideActivatorOn(button->m_activatedEvent);
    ASSERT_TRUE(Fire(*button, "Open")); // enabled: nothing to open
    EXPECT_TRUE(button->m_stateThread.IsEmpty());

    // Taken before the first hit, so the three hits and the input that follow are counted
    // together.
    const int32_t queued = ai::ActionEvent::GetQueuedCount();
    Hit(*button, Vec3{}, attacker);
    // A second hit in the same frame (another pellet) and one while closing
    // find the button pressed already.
    Hit(*button, Vec3{}, second);
    Frames(5);
    Hit(*button, Vec3{}, second);
    ASSERT_TRUE(button->AcceptEvent("ActivateAndClose", second, nullptr, ai::Variant()));
    EXPECT_EQ(ai::ActionEvent::GetQueuedCount(), queued + 1);
    // Until the queue is processed the action just waits. It hides whoever was passed as
    // activator, which tells a press by the attacker from one by the second target.
    ai::ActionEvent::ProcessQueue(0.0f);
    EXPECT_TRUE(Hidden(*attacker));
    EXPECT_FALSE(Hidden(*second));

    // Closing: CLOSE plays once, the glow falling with it.
    EXPECT_EQ(Running(*button), kStateClosing);
    EXPECT_EQ(button->m_currentActivity, LookupActivity("CLOSE"));
    // The glow is the part of CLOSE still to play: at cycle 0.25 it is 0.75. The check below it
    // rules out a clip that stands still at cycle 0 with full glow.
    EXPECT_NEAR(Glow(*button), 1.0f - button->GetCycle(), 1e-5f);
    EXPECT_LT(Glow(*button), 1.0f);
    Frames(20);
    EXPECT_TRUE(button->m_stateThread.IsEmpty());
    EXPECT_TRUE(button->m_disabled);
    EXPECT_LT(Glow(*button), 0.1f);

    // Opening: OPEN plays once, the glow rising with it, then IDLE looped.
    ASSERT_TRUE(Fire(*button, "Open"));
    Frames(6);
    EXPECT_EQ(Running(*button), kStateOpening);
    EXPECT_EQ(button->m_currentActivity, LookupActivity("OPEN"));
    EXPECT_NEAR(Glow(*button), button->GetCycle(), 1e-5f);
    // The button stays disabled through the whole opening and takes presses again when the thread
    // has ended.
    EXPECT_TRUE(button->m_disabled);
    Frames(20);
    EXPECT_TRUE(button->m_stateThread.IsEmpty());
    EXPECT_FALSE(button->m_disabled);
    EXPECT_EQ(button->m_currentActivity, LookupActivity("IDLE"));
    EXPECT_TRUE(button->m_cycled);

    // Pressed by the level: OnActivated for the event's activator.
    ASSERT_TRUE(button->AcceptEvent("ActivateAndClose", second, nullptr, ai::Variant()));
    EXPECT_TRUE(button->m_disabled);
    EXPECT_EQ(Running(*button), kStateClosing);
    ai::ActionEvent::ProcessQueue(0.0f);
    EXPECT_TRUE(Hidden(*second));

    // "Open" during the closing turns it round at once.
    Frames(3);
    ASSERT_TRUE(Fire(*button, "Open"));
    Frames(1);
    EXPECT_EQ(Running(*button), kStateOpening);
    EXPECT_EQ(button->m_currentActivity, LookupActivity("OPEN"));
}

TEST_F(MonsterButtonTest, AButtonPlacedClosedStartsDisabledAndDark) {
    MonsterButton* button = Make("button");
    ASSERT_NE(button, nullptr);
    // The attribute is set after the spawn and takes effect in PostLoad, so it has to be there
    // before that call.
    ASSERT_TRUE(button->SetProperty("start_closed", "true"));
    button->PostLoad();
    EXPECT_TRUE(button->m_disabled);
    EXPECT_FLOAT_EQ(Glow(*button), 0.0f);
    EXPECT_EQ(button->m_currentActivity, LookupActivity("CLOSE"));
    // CLOSE is set to its last position without being played, so the button looks as it does after
    // a finished closing, though no state thread has run.
    EXPECT_FLOAT_EQ(button->GetCycle(), ai::AnimatedEntity::kLastCyclePosition);
    EXPECT_TRUE(button->IsActivityFinished());
    Hit(*button, Vec3{});
    EXPECT_TRUE(button->m_stateThread.IsEmpty());

    // Enabled again through SetDisabled: lit and idle.
    button->SetDisabled(false);
    EXPECT_FALSE(button->m_disabled);
    EXPECT_FLOAT_EQ(Glow(*button), 1.0f);
    EXPECT_EQ(button->m_currentActivity, LookupActivity("IDLE"));

    // Without the attribute a post-load leaves it enabled.
    MonsterButton* open = Make("button");
    ASSERT_NE(open, nullptr);
    open->PostLoad();
    EXPECT_FALSE(open->m_disabled);
}

TEST_F(MonsterButtonTest, TheHighlightNeedsTheGlowAndALevel) {
    MonsterButton* button = Make("button");
    ASSERT_NE(button, nullptr);
    const auto pin = [button] {
        return rend::GetPinBits(button->m_modelInstance->GetPins(), rend::PIN_User4);
    };
    // The pin is 1 when the glow is wanted and the level is above 0. Level 2 gives 1 as well, and
    // a negative level counts as none.
    const struct {
        bool glow;
        int32_t level;
        uint32_t pin;
    } cases[] = {{true, 1, 1u}, {true, 2, 1u}, {true, 0, 0u}, {true, -1, 0u}, {false, 1, 0u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        // The flag is set first because SetUseHighlight is the call that brings the pin up to
        // date.
        button->m_needAlienViewGlow = c.glow;
        button->SetUseHighlight(c.level);
        EXPECT_EQ(pin(), c.pin);
    }
}

TEST_F(MonsterButtonTest, TheBodyIsKinematicAndTheDebugViewShowsTheBoxByState) {
    MonsterButton* button = Make("button");
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->InitPhysics());
    ASSERT_NE(button->m_physicsObject, nullptr);
    EXPECT_TRUE(button->m_physicsObject->IsKinematic());
    // The definition asks for a static body, yet the button clears that flag and gets a kinematic
    // one.
    EXPECT_EQ(button->m_physicsFlags & ai::kDefPhysicsStatic, 0u);

    // DrawDebug records into the command buffers, so they must exist before the first count and
    // are released after the last.
    ASSERT_TRUE(rend::AllocCommandBuffers());
    // Counts the boxes of one colour among the commands this DrawDebug call added, from the write
    // count before it up to the one after, so earlier commands don't matter.
    const auto boxes = [button](uint32_t colour) {
        const rend::CommandStreamStats before = rend::GetCommandStreamStats();
        button->DrawDebug();
        const rend::CommandStreamStats after = rend::GetCommandStreamStats();
        int32_t count = 0;
        for (uint32_t i = before.writeCount; i < after.writeCount; ++i)
            if (after.writeCommands[i].opcode == rend::kDebugOpBox &&
                uint32_t(after.writeCommands[i].p2) == colour)
                ++count;
        return count;
    };
    EXPECT_EQ(boxes(MonsterButton::kEnabledBoxColour), 1);
    // Set directly, so no closing starts and the state alone decides the colour.
    button->m_disabled = true;
    EXPECT_EQ(boxes(MonsterButton::kDisabledBoxColour), 1);
    rend::ReleaseCommandBuffers();
}

TEST_F(MonsterButtonTest, TheRecordComesBackAndAClosingGoesOn) {
    MonsterButton* source = Make("button");
    ASSERT_NE(source, nullptr);
    // These values differ from those of "button_default", which the restored button is spawned
    // from, so they can reach it through the record alone.
    source->m_triggerHalfExtents = Vec3{2.0f, 3.0f, 4.0f};
    source->m_triggerTranslation = Vec3{0.5f, -1.0f, 1.5f};
    source->m_startClosed = true;
    source->m_needAlienViewGlow = false;
    Hit(*source, source->GetWorldPosition() + source->m_triggerTranslation);
    // Saves part way through CLOSE, so that both the running state and the cycle have something to
    // bring back.
    Frames(6);
    ASSERT_EQ(Running(*source), kStateClosing);
    BinaryBuffer image;
    ASSERT_TRUE(source->SaveState(image));

    MonsterButton* restored = Make("button_default");
    ASSERT_NE(restored, nullptr);
    image.Rewind();
    ASSERT_TRUE(restored->RestoreState(image));
    EXPECT_FLOAT_EQ(restored->m_triggerHalfExtents.z, 4.0f);
    EXPECT_FLOAT_EQ(restored->m_triggerTranslation.x, 0.5f);
    EXPECT_TRUE(restored->m_startClosed);
    EXPECT_TRUE(restored->m_disabled);
    EXPECT_FALSE(restored->m_needAlienViewGlow);
    EXPECT_EQ(Running(*restored), kStateClosing);
    EXPECT_EQ(restored->m_currentActivity, LookupActivity("CLOSE"));
    EXPECT_NEAR(restored->GetCycle(), source->GetCycle(), 1e-5f);
    // The restored thread carries on from the saved cycle and ends by itself, leaving the button
    // closed.
    Frames(20);
    EXPECT_TRUE(restored->m_stateThread.IsEmpty());
    EXPECT_TRUE(restored->m_disabled);

    // A record cut short fails the restore.
    BinaryBuffer shorter;
    // Everything but the last 3 bytes, so the restore runs out of data near its end and must
    // report that.
    shorter.Write(image.GetData(), image.GetSize() - 3);
    shorter.Rewind();
    MonsterButton* partial = Make("button_default");
    ASSERT_NE(partial, nullptr);
    EXPECT_FALSE(partial->RestoreState(shorter));
}

} // namespace
} // namespace kyv::test
