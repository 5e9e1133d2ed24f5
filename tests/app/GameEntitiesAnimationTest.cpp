// The entity service's animation calls on the game's entities: an activity
// started on an animated entity from its first frame, pose parameters where
// the caller gives a number, and refusals for entities that do not animate.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/GameEntities.h"
#include "core/ClassInfo.h"
#include "core/NamedObjectRegistry.h"
#include "render/Sequence.h"
#include "tests/world/AnimatedTestModels.h"
#include "world/AnimatedEntity.h"
#include "world/EntityContainer.h"
#include "world/EntityDefs.h"
#include "world/GameClasses.h"

namespace kyv {
namespace {

class GameEntitiesAnimationTest : public ::testing::Test {
protected:
    void SetUp() override {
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
    void TearDown() override { ai::DestroyEntityContainer(); }

    int32_t SpawnOf(const ai::EntityDef& def) {
        return m_container->SpawnEntity(def.GetName(), &def, nullptr, ai::kNoEntity, true).value;
    }

    ai::EntityContainer* m_container = nullptr;
    ai::animtest::TestAnimatedModel m_rig{"models/test/rig"};
    ai::EntityDef m_animatedDef;
    ai::EntityDef m_plainDef;
};

TEST_F(GameEntitiesAnimationTest, ActivitiesAndPoseParametersReachAnimatedEntitiesOnly) {
    EntityService& service = GetGameEntityService();
    const int32_t id = SpawnOf(m_animatedDef);
    auto* entity = static_cast<ai::AnimatedEntity*>(m_container->GetEntity(ai::EntityId(id)));
    ASSERT_NE(entity, nullptr);
    entity->SetRenderModel(&m_rig.Model());
    entity->SetPoseParameter(1, 7.0f);
    entity->m_localTime = 0.6f;

    EXPECT_TRUE(service.SetActivity(id, LookupActivity("WALK"), true));
    ASSERT_NE(entity->GetCurrentSequence(), nullptr);
    EXPECT_STREQ(entity->GetCurrentSequence()->name.c_str(), "walk");
    EXPECT_EQ(entity->GetCycle(), 0.0f);
    EXPECT_TRUE(entity->m_cycled);

    float values[EntityService::kPoseParameterCount];
    for (uint32_t i = 0; i < EntityService::kPoseParameterCount; ++i) values[i] = float(i) * 0.5f;
    values[1] = NAN;
    service.SetPoseParameters(id, values);
    EXPECT_EQ(entity->GetPoseParameter(0), 0.0f);
    EXPECT_EQ(entity->GetPoseParameter(1), 7.0f) << "a NaN slot leaves the parameter";
    EXPECT_EQ(entity->GetPoseParameter(22), 11.0f);

    const int32_t plain = SpawnOf(m_plainDef);
    ASSERT_GE(plain, 0);
    EXPECT_FALSE(service.SetActivity(plain, LookupActivity("WALK"), false));
    service.SetPoseParameters(plain, values); // nothing to set, nothing happens
    EXPECT_FALSE(service.SetActivity(12345, LookupActivity("WALK"), false));
}

} // namespace
} // namespace kyv
