// The body tilt a creature's ground alignment sets, as the pose shows it:
// the walker's root children lean about its feet by the two angles while
// the entity stays upright, and stand up again when the tilt is back to 0.
#include <gtest/gtest.h>

#include <cmath>

#include "ZombieTestWorld.h"
#include "creatures/monsters/BaseMonster.h"

namespace kyv::game {
namespace {

constexpr const char* kBodyTiltDefs =
    "Def = {"
    " walker_monster = { class = 'BaseMonster', model = 'models/demo/walker', health = 10 },"
    "}";

class MonsterBodyTiltTest : public test::ZombieWorldTest {
protected:
    const char* DefsScript() const override { return kBodyTiltDefs; }
};

TEST_F(MonsterBodyTiltTest, TheRootChildrenLeanAboutTheFeetWhileTheEntityStaysUpright) {
    BaseMonster* monster = BaseMonster::Cast(m_container->SpawnEntityByDefName(nullptr, "walker_monster"));
    ASSERT_NE(monster, nullptr);
    monster->SetPos(Vec3{1, 0, 2});
    const RenderModel* model = monster->GetModel();
    ASSERT_NE(model, nullptr);
    int32_t child = -1;
    for (int32_t b = 1; b < monster->m_boneCount && child < 0; ++b)
        if (b != model->moverBone && monster->GetBoneParent(b) == 0) child = b;
    ASSERT_GE(child, 0);

    struct Case {
        const char* name;
        float pitch, roll;
        Vec3 up; // the child's up axis in the world
    };
    const float s30 = std::sin(0.5235988f), c30 = std::cos(0.5235988f);
    const float s20 = std::sin(0.3490659f), c20 = std::cos(0.3490659f);
    const Case cases[] = {
        {"ground rising ahead leans it back", -30.0f, 0.0f, Vec3{0, c30, s30}},
        {"ground rising to the right leans it left", 0.0f, 20.0f, Vec3{-s20, c20, 0}},
        {"no tilt stands it up again", 0.0f, 0.0f, Vec3{0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        monster->m_bodyPitch = c.pitch;
        monster->m_bodyRoll = c.roll;
        monster->ApplyCurrentPose();
        const Matrix4& bone = monster->GetBoneWorldTransform(child);
        EXPECT_NEAR(bone.m[1][0], c.up.x, 1e-4f);
        EXPECT_NEAR(bone.m[1][1], c.up.y, 1e-4f);
        EXPECT_NEAR(bone.m[1][2], c.up.z, 1e-4f);
        // The entity, its root and its body stay where and as they were.
        EXPECT_EQ(monster->GetWorldPosition(), (Vec3{1, 0, 2}));
        EXPECT_NEAR(monster->GetWorldTransform().m[1][1], 1.0f, 1e-6f);
    }
}

} // namespace
} // namespace kyv::game
