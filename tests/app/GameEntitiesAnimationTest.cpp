// The entity service's animation calls on the game's entities: an activity
// started on an animated entity from its first frame, pose parameters where
// the caller gives a number, refusals for entities that do not animate, and
// the animation preview's sequence and menu on the sequencer.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "app/GameEntities.h"
#include "core/ClassInfo.h"
#include "core/NamedObjectRegistry.h"
#include "render/DebugMenu.h"
#include "render/Sequence.h"
#include "tests/world/AnimatedTestModels.h"
#include "world/entity/AnimSequencer.h"
#include "world/entity/AnimatedEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"

namespace kyv {
namespace {

// Checks entity service calls by their effect on live entities. SetUp builds a fresh class
// registry, an entity container, a test model and two entity definitions. Each test spawns from a
// definition, keeps the entity's pointer from the container for inspection, and calls the service
// with the bare integer id. The results are then read from the entity, the model or the text
// caught by the debug menu hook. The refusals use ids of the wrong class and an id that the test
// never spawned.
class GameEntitiesAnimationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry is emptied before the game classes register, so each test starts from the
        // same set of classes whatever ran before it.
        ClassInfo::ResetRegistry();
        ASSERT_TRUE(ai::RegisterGameClasses());
        NamedObjectRegistry::Clear();
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        ASSERT_TRUE(ai::animtest::MakeRig(m_rig));
        m_animatedDef.m_name = "animated";
        m_animatedDef.m_class = &ai::AnimatedEntity::s_classInfo;
        m_plainDef.m_name = "plain";
        m_plainDef.m_class = &ai::BaseEntity::s_classInfo;
    }
    void TearDown() override {
        // The preview test's hook is a local of its test body, so the pointer must be dropped
        // here. TearDown also runs when a fatal assertion ends the body early.
        debugmenu::SetHook(nullptr);
        ai::DestroyEntityContainer();
    }

    // Returns the id's raw integer because the service takes plain integers. Tests that need the
    // object wrap the number in an EntityId again and ask the container.
    int32_t SpawnOf(const ai::EntityDef& def) {
        return m_container->SpawnEntity(def.GetName(), &def, nullptr, ai::kNoEntity, true).value;
    }

    ai::EntityContainer* m_container = nullptr;
    ai::animtest::TestAnimatedModel m_rig{"models/test/rig"};
    ai::EntityDef m_animatedDef;
    ai::EntityDef m_plainDef;
};

// The hook's lambda captures nothing, so it leaves the menu text here for the test to read.
std::string g_previewMenu;

TEST_F(GameEntitiesAnimationTest, ThePreviewSequenceJoinsTheModelAndItsActivityTheQueue) {
    EntityService& service = GetGameEntityService();
    ai::EntityDef sequencerDef;
    sequencerDef.m_name = "AnimSequencer";
    sequencerDef.m_class = &ai::AnimSequencer::s_classInfo;
    const int32_t id = SpawnOf(sequencerDef);
    auto* sequencer = static_cast<ai::AnimSequencer*>(m_container->GetEntity(ai::EntityId(id)));
    ASSERT_NE(sequencer, nullptr);
    // A description read into a model finishes it again, and a model
    // without material slots is refused there.
    m_rig.Model().materialSlotCount = 1;
    sequencer->SetRenderModel(&m_rig.Model());

    const int32_t fake = LookupActivity("FAKE");
    // One call has three results, checked below: the model gains a sequence named temp, that
    // sequence answers for the FAKE activity, and the sequencer's queue grows from nothing to one
    // entry.
    EXPECT_TRUE(service.AddPreviewSequence(id, "anim temp \"jump\" FAKE", uint32_t(fake)));
    const Sequence* temp = m_rig.Model().FindSequence("temp");
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(m_rig.Model().FindSequenceByActivity(fake), temp);
    EXPECT_EQ(sequencer->GetCount(), 1);
    EXPECT_EQ(sequencer->GetQueued(0), fake);

    // The menu now offers the activity.
    debugmenu::Hook hook;
    // A null list is stored as an empty string, since a std::string must not be assigned from a
    // null pointer.
    hook.show = [](void*, debugmenu::Callback, void*, const char* list) { g_previewMenu = list ? list : ""; };
    debugmenu::SetHook(&hook);
    service.ShowSequencerMenu(id);
    // The leading spaces and the closing semicolon belong to the match, so an entry laid out
    // differently fails even if it names the activity.
    EXPECT_NE(g_previewMenu.find("           FAKE;"), std::string::npos) << g_previewMenu;

    // Not a sequencer, or no entity: nothing.
    const int32_t animated = SpawnOf(m_animatedDef);
    // Emptied first, so that text found after the next two calls could only come from one of them.
    g_previewMenu.clear();
    service.ShowSequencerMenu(animated);
    service.ShowSequencerMenu(12345);
    EXPECT_TRUE(g_previewMenu.empty());
    EXPECT_FALSE(service.AddPreviewSequence(animated, "anim temp2 \"jump\" FAKE", uint32_t(fake)));
    // The sequencer is valid here, so the activity number alone causes the refusal: 0x80000000 is
    // one more than the largest int32_t. The count below stays at 1.
    EXPECT_FALSE(service.AddPreviewSequence(id, "anim temp3 \"jump\" FAKE", 0x80000000u));
    EXPECT_EQ(sequencer->GetCount(), 1);
}

TEST_F(GameEntitiesAnimationTest, ActivitiesAndPoseParametersReachAnimatedEntitiesOnly) {
    EntityService& service = GetGameEntityService();
    const int32_t id = SpawnOf(m_animatedDef);
    auto* entity = static_cast<ai::AnimatedEntity*>(m_container->GetEntity(ai::EntityId(id)));
    ASSERT_NE(entity, nullptr);
    entity->SetRenderModel(&m_rig.Model());
    // 7 differs from the 0.5 that slot 1 would get from the ramp below, so the later check can
    // tell a skipped slot from a written one.
    entity->SetPoseParameter(1, 7.0f);
    // A start time other than zero makes the restart visible: GetCycle() must be 0 after the
    // activity is set.
    entity->m_localTime = 0.6f;

    EXPECT_TRUE(service.SetActivity(id, LookupActivity("WALK"), true));
    ASSERT_NE(entity->GetCurrentSequence(), nullptr);
    EXPECT_STREQ(entity->GetCurrentSequence()->name.c_str(), "walk");
    EXPECT_EQ(entity->GetCycle(), 0.0f);
    EXPECT_TRUE(entity->m_cycled);

    float values[EntityService::kPoseParameterCount];
    // Each slot gets a value of its own, half its index, so a shifted slot would show: slot 22
    // gets 11.0. Halves are exact in a float, so the checks can compare for equality.
    for (uint32_t i = 0; i < EntityService::kPoseParameterCount; ++i) values[i] = float(i) * 0.5f;
    values[1] = NAN;
    service.SetPoseParameters(id, values);
    EXPECT_EQ(entity->GetPoseParameter(0), 0.0f);
    EXPECT_EQ(entity->GetPoseParameter(1), 7.0f) << "a NaN slot leaves the parameter";
    EXPECT_EQ(entity->GetPoseParameter(22), 11.0f);

    const int32_t plain = SpawnOf(m_plainDef);
    // A valid id here means the refusal that follows is due to the entity's class and not to a
    // failed spawn.
    ASSERT_GE(plain, 0);
    EXPECT_FALSE(service.SetActivity(plain, LookupActivity("WALK"), false));
    service.SetPoseParameters(plain, values); // nothing to set, nothing happens
    EXPECT_FALSE(service.SetActivity(12345, LookupActivity("WALK"), false));
}

} // namespace
} // namespace kyv
