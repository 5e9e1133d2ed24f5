// The SwitchLever: construction, the kinematic body and the highlight; a
// lever usable many times firing its four outputs in order with its reset
// time and ignoring uses meanwhile; a single-use lever; the inputs with the
// event's activator; the player's use; and the saved record with its state
// thread in the middle of a reset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CreatureClassTestWorld.h"
#include "FixedGunTestModel.h"
#include "core/BinaryBuffer.h"
#include "core/Xml.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/player/PlayerControls.h"
#include "creatures/props/SwitchLever.h"
#include "physics/PhysicsObject.h"
#include "render/Material.h"
#include "render/ModelInstance.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/StateNames.h"
#include "world/entity/Variant.h"

namespace kyv::test {
namespace {

using game::SwitchLever;

using SwitchLeverListener = CreatureTestListener;

constexpr const char* kSwitchLeverDefs =
    "Def = {"
    " EffectEntity = { class = 'EffectEntity' },"
    " lever = { class = 'SwitchLever', model = 'models/test/fixed_gun', physics = { solid_type = 2 } },"
    " lever_bare = { class = 'SwitchLever' },"
    " listener = { class = 'CreatureTestListener' },"
    " user = { class = 'BaseEntity' },"
    " player = { class = 'PlayerCharacter' },"
    "}";

constexpr const char* kSwitchLeverOutputs[] = {"OnBeginUse", "OnUsed", "OnBeginReset", "OnReset"};

class SwitchLeverTest : public CreatureClassWorldTest<SwitchLever> {
protected:
    const char* DefsScript() const override { return kSwitchLeverDefs; }
    void RegisterTestClasses() override {
        CreatureClassWorldTest<SwitchLever>::RegisterTestClasses();
        if (HasFatalFailure()) return;
        RegisterTestClass(SwitchLeverListener::s_info, "BaseEntity");
    }
    void WriteClassData() override {
        WriteFile("models/test/fixed_gun_mesh.mdl", FixedGunMesh());
        WriteText("models/test/fixed_gun_mesh.mdf", kFixedGunMaterials);
        WriteFile("models/test/fixed_gun_clip.anim", FixedGunClip());
        WriteText("models/test/fixed_gun.model", FixedGunModelText());
    }
    void SetUp() override {
        CreatureClassWorldTest<SwitchLever>::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(ai::ActionEvent::InitQueue());
        m_listener = Make<SwitchLeverListener>("listener", Vec3{}, "listener");
        ASSERT_NE(m_listener, nullptr);
    }
    void TearDown() override {
        ai::ActionEvent::ClearQueue();
        CreatureClassWorldTest<SwitchLever>::TearDown();
    }

    // A lever of the definition with its map attributes, each output wired
    // to the listener's input of the output's name (every time it fires).
    SwitchLever* Lever(const char* manyTimes, const char* resetTime, const char* def = "lever") {
        SwitchLever* lever = Make(def);
        if (lever == nullptr) return nullptr;
        EXPECT_TRUE(lever->SetProperty("usable_many_times", manyTimes));
        EXPECT_TRUE(lever->SetProperty("reset_time", resetTime));
        Wire(lever->m_startUsingEvent, "OnBeginUse");
        Wire(lever->m_usedEvent, "OnUsed");
        Wire(lever->m_startResetingEvent, "OnBeginReset");
        Wire(lever->m_resetEvent, "OnReset");
        return lever;
    }
    static void Wire(ai::ActionList& output, const char* name) {
        const std::string text = std::string("<ActionList><FireAction Target=\"listener\" Action=\"") + name +
                                 "\" TimesToFire=\"-1\"/></ActionList>";
        xml::Document document;
        ASSERT_TRUE(document.LoadFromMemory(text.data(), text.size()));
        ASSERT_TRUE(output.Load(xml::Node(document.Root().first_child())));
    }
    // One frame: the entities, then the outputs delivered.
    void Step() {
        Frame();
        ai::ActionEvent::ProcessQueue(kFrame);
    }
    // Frames until the listener hears the input once more (at most limit
    // frames); the game seconds that took, or -1 when it never came.
    float RunUntilHeard(const char* name, int32_t limit = 200) {
        const float start = Now();
        const int32_t before = Heard(name);
        for (int32_t i = 0; i < limit; ++i) {
            Step();
            if (Heard(name) > before) return Now() - start;
        }
        return -1.0f;
    }
    // How many times the listener heard the input.
    int32_t Heard(const char* name) const {
        int32_t count = 0;
        for (const auto& heard : m_listener->heard) count += heard.name == name ? 1 : 0;
        return count;
    }
    std::vector<std::string> HeardNames() const {
        std::vector<std::string> names;
        for (const auto& heard : m_listener->heard) names.push_back(heard.name);
        return names;
    }

    SwitchLeverListener* m_listener = nullptr;
};

TEST_F(SwitchLeverTest, ANewLeverIsUsableIdleKinematicAndHighlightsThroughUser4) {
    SwitchLever* lever = Make("lever");
    ASSERT_NE(lever, nullptr);
    EXPECT_NE(lever->m_flags & ai::kEntityUsable, 0);
    EXPECT_FALSE(lever->IsUpdating());
    EXPECT_EQ(lever->GetUseableType(), 5);
    EXPECT_FALSE(lever->m_used);
    EXPECT_TRUE(lever->m_activator.IsNone());
    EXPECT_FLOAT_EQ(lever->m_resetTime, 0.0f);
    EXPECT_FALSE(lever->m_usableManyTimes);
    // Frames change nothing for a lever nobody uses.
    Frames(5);
    EXPECT_FALSE(lever->IsUpdating());
    EXPECT_EQ(Running(*lever), 0);

    // A definition asking for a static body still gets a kinematic one.
    lever->m_physicsFlags |= ai::kDefPhysicsStatic;
    ASSERT_TRUE(lever->InitPhysics());
    ASSERT_NE(lever->m_physicsObject, nullptr);
    EXPECT_TRUE(lever->m_physicsObject->IsKinematic());

    ASSERT_NE(lever->m_modelInstance, nullptr);
    const struct {
        int32_t level;
        uint32_t pin;
    } cases[] = {{1, 1u}, {0, 0u}, {3, 1u}, {-1, 0u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        lever->SetUseHighlight(c.level);
        EXPECT_EQ(rend::GetPinBits(lever->m_modelInstance->GetPins(), rend::PIN_User4), c.pin);
        EXPECT_NE(lever->m_modelInstance->GetPinMask() & rend::PinFieldMask(rend::PIN_User4), 0u);
    }
    // Without a model instance the highlight is passed over.
    SwitchLever* bare = Make("lever_bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->m_modelInstance, nullptr);
    bare->SetUseHighlight(1);
}

TEST_F(SwitchLeverTest, ALeverUsableManyTimesFiresItsFourOutputsInOrderAndIgnoresUsesMeanwhile) {
    SwitchLever* lever = Lever("true", "2");
    auto* user = Make<ai::BaseEntity>("user");
    auto* other = Make<ai::BaseEntity>("user");
    ASSERT_TRUE(lever && user && other);
    ASSERT_TRUE(lever->m_usableManyTimes);
    ASSERT_FLOAT_EQ(lever->m_resetTime, 2.0f);

    EXPECT_FALSE(lever->Use(user, nullptr, 1));
    EXPECT_TRUE(lever->IsUpdating());
    EXPECT_EQ(lever->m_activator, user->m_id);
    // The use starts at the lever's next update; OnUsed once OPEN (1 s) has
    // played.
    Step();
    EXPECT_EQ(HeardNames(), std::vector<std::string>{"OnBeginUse"});
    EXPECT_TRUE(lever->m_used);
    EXPECT_EQ(lever->m_currentActivity, LookupActivity("OPEN"));
    const float opened = RunUntilHeard("OnUsed");
    EXPECT_NEAR(opened, 1.0f, 2.0f * kFrame);

    // Used: a second use during the wait changes nothing.
    EXPECT_FALSE(lever->Use(other, nullptr, 1));
    EXPECT_EQ(lever->m_activator, user->m_id);
    const float waited = RunUntilHeard("OnBeginReset");
    EXPECT_NEAR(waited, 2.0f, 1.5f * kFrame);
    EXPECT_EQ(lever->m_currentActivity, LookupActivity("CLOSE"));
    EXPECT_FALSE(lever->Use(other, nullptr, 1));
    const float closed = RunUntilHeard("OnReset");
    EXPECT_NEAR(closed, 1.0f, 2.0f * kFrame);

    const std::vector<std::string> order(std::begin(kSwitchLeverOutputs), std::end(kSwitchLeverOutputs));
    EXPECT_EQ(HeardNames(), order);
    for (const auto& heard : m_listener->heard) {
        SCOPED_TRACE(heard.name);
        EXPECT_EQ(heard.activator, user);
        EXPECT_EQ(heard.caller, lever);
    }
    // Ready again: off the updating list, and a new use starts over.
    EXPECT_FALSE(lever->m_used);
    EXPECT_FALSE(lever->IsUpdating());
    Frames(3);
    EXPECT_EQ(m_listener->heard.size(), 4u);
    EXPECT_FALSE(lever->Use(other, nullptr, 1));
    EXPECT_GT(RunUntilHeard("OnUsed"), 0.0f);
    ASSERT_EQ(m_listener->heard.size(), 6u);
    EXPECT_EQ(m_listener->heard[4].activator, other);
    EXPECT_EQ(m_listener->heard[5].activator, other);
}

TEST_F(SwitchLeverTest, ASingleUseLeverStaysUsedAndFiresNothingMore) {
    const struct {
        const char* def;
        const char* what;
    } cases[] = {{"lever", "with its animation"}, {"lever_bare", "without a model: the use ends at once"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_listener->heard.clear();
        SwitchLever* lever = Lever("false", "2", c.def);
        auto* user = Make<ai::BaseEntity>("user");
        ASSERT_TRUE(lever && user);
        lever->Use(user, nullptr, 1);
        EXPECT_GT(RunUntilHeard("OnUsed"), 0.0f);
        EXPECT_EQ(HeardNames(), (std::vector<std::string>{"OnBeginUse", "OnUsed"}));
        EXPECT_TRUE(lever->m_used);
        EXPECT_FALSE(lever->IsUpdating());
        // Uses by hand and by input, and time: nothing more.
        lever->Use(user, nullptr, 1);
        EXPECT_TRUE(lever->AcceptEvent("Use", user, nullptr, ai::Variant()));
        for (int32_t i = 0; i < 100; ++i) Step();
        EXPECT_EQ(m_listener->heard.size(), 2u);
        EXPECT_TRUE(lever->m_used);
        EXPECT_FALSE(lever->IsUpdating());
        EXPECT_EQ(lever->GetUseableType(), 5);
    }
}

TEST_F(SwitchLeverTest, TheInputsUseWithTheEventsActivatorAndSwitchTheUsableFlag) {
    SwitchLever* lever = Lever("true", "0.5");
    auto* user = Make<ai::BaseEntity>("user");
    ASSERT_TRUE(lever && user);
    // "SetUnusable" hides the lever from the player, not from a use.
    EXPECT_TRUE(lever->AcceptEvent("SetUnusable", nullptr, nullptr, ai::Variant()));
    EXPECT_EQ(lever->m_flags & ai::kEntityUsable, 0);
    ai::Variant one;
    one.SetString("1");
    EXPECT_TRUE(lever->AcceptEvent("Use", user, nullptr, one));
    EXPECT_EQ(lever->m_activator, user->m_id);
    EXPECT_TRUE(lever->IsUpdating());
    EXPECT_GT(RunUntilHeard("OnBeginUse"), 0.0f);
    EXPECT_EQ(m_listener->heard[0].activator, user);
    EXPECT_EQ(m_listener->heard[0].caller, lever);
    EXPECT_TRUE(lever->AcceptEvent("SetUsable", nullptr, nullptr, ai::Variant()));
    EXPECT_NE(lever->m_flags & ai::kEntityUsable, 0);

    // The user leaves the level before the lever has played: the later
    // outputs name no activator.
    user->Remove();
    EXPECT_GT(RunUntilHeard("OnReset"), 0.0f);
    ASSERT_EQ(HeardNames().size(), 4u);
    for (size_t i = 1; i < 4; ++i) {
        SCOPED_TRACE(m_listener->heard[i].name);
        EXPECT_EQ(m_listener->heard[i].activator, nullptr);
        EXPECT_EQ(m_listener->heard[i].caller, lever);
    }
    // An input without an activator: a use by nobody.
    m_listener->heard.clear();
    EXPECT_TRUE(lever->AcceptEvent("Use", nullptr, nullptr, ai::Variant()));
    EXPECT_TRUE(lever->m_activator.IsNone());
    EXPECT_GT(RunUntilHeard("OnUsed"), 0.0f);
    EXPECT_EQ(m_listener->heard.back().activator, nullptr);
}

TEST_F(SwitchLeverTest, ThePlayersUseFlipsTheLeverWithoutKeepingIt) {
    auto* player = Make<game::PlayerCharacter>("player");
    SwitchLever* lever = Lever("false", "0");
    ASSERT_TRUE(player && lever);
    player->m_stateThread.Clear();
    player->SetUpdating(false);
    lever->SetPos(Vec3{0.0f, game::PlayerCharacter::kUseChestHeight, -1.0f});
    ASSERT_TRUE(lever->InitPhysics());
    player->m_cameraDir = Vec3{0.0f, 0.0f, -1.0f};
    GetGameTimer().SetDelta(kFrame);
    player->UpdateUseTarget();
    ASSERT_EQ(player->m_wouldBeUsedEntity, lever->m_id);

    // Kind 5 goes to the lever's use; false: the player does not keep it.
    EXPECT_FALSE(game::UsePlayerTarget(*player));
    EXPECT_FALSE(player->m_using);
    EXPECT_EQ(lever->m_activator, player->m_id);
    EXPECT_GT(RunUntilHeard("OnUsed"), 0.0f);
    EXPECT_EQ(m_listener->heard.back().activator, player);
}

TEST_F(SwitchLeverTest, TheRecordKeepsAResetThatIsUnderWay) {
    SwitchLever* lever = Lever("true", "2");
    auto* user = Make<ai::BaseEntity>("user");
    ASSERT_TRUE(lever && user);
    lever->Use(user, nullptr, 1);
    ASSERT_GT(RunUntilHeard("OnUsed"), 0.0f);
    for (int32_t i = 0; i < 10; ++i) Step(); // 0.5 s of the 2 s wait
    BinaryBuffer image;
    ASSERT_TRUE(lever->SaveState(image));
    lever->Remove();
    m_listener->heard.clear();

    SwitchLever* restored = Make("lever");
    ASSERT_NE(restored, nullptr);
    image.Rewind();
    ASSERT_TRUE(restored->RestoreState(image));
    EXPECT_EQ(image.GetRemaining(), 0u);
    EXPECT_TRUE(restored->m_used);
    EXPECT_TRUE(restored->m_usableManyTimes);
    EXPECT_FLOAT_EQ(restored->m_resetTime, 2.0f);
    EXPECT_EQ(restored->m_activator, user->m_id);
    EXPECT_TRUE(restored->IsUpdating());
    EXPECT_EQ(Running(*restored), kStateClosed);
    // The rest of the wait, then the return with the saved outputs.
    EXPECT_NEAR(RunUntilHeard("OnBeginReset"), 1.5f, 1.5f * kFrame);
    EXPECT_GT(RunUntilHeard("OnReset"), 0.0f);
    EXPECT_EQ(HeardNames(), (std::vector<std::string>{"OnBeginReset", "OnReset"}));
    EXPECT_EQ(m_listener->heard[0].activator, user);
    EXPECT_EQ(m_listener->heard[1].caller, restored);
    EXPECT_FALSE(restored->m_used);
    EXPECT_FALSE(restored->IsUpdating());

    // Every shorter image is refused without reading past its end.
    for (uint32_t size = 0; size < image.GetSize(); ++size) {
        BinaryBuffer cut;
        ASSERT_TRUE(cut.Write(image.GetData(), size));
        cut.Rewind();
        SwitchLever* partial = Make("lever");
        ASSERT_NE(partial, nullptr);
        EXPECT_FALSE(partial->RestoreState(cut)) << size;
        EXPECT_LE(cut.GetReadPos(), cut.GetSize());
        partial->Remove();
    }
}

} // namespace
} // namespace kyv::test
