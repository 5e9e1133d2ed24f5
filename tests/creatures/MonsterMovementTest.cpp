// The creature movement helpers over plain creatures of the test world: the
// ground alignment on flat ground, at a cliff edge, half on a step, across a
// slope and up one past the 45-degree cap; turning at 270 degrees a second;
// the wandering anchor and the facing while moving.
#include <gtest/gtest.h>

#include <cmath>

#include "CreatureTestWorld.h"
#include "core/Timer.h"
#include "creatures/monsters/BaseMonster.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsWorld.h"
#include "render/Sequence.h"

namespace kyv::game {
namespace {

constexpr const char* kMovementDefs = R"(
Def = {
  monster = { class = "BaseMonster" },
  tall_probes = { class = "BaseMonster", movePP_length = 10, movePP_back = Vec3(0, 5, 1.05),
                  movePP_left = Vec3(0.31, 5, -0.5), movePP_right = Vec3(-0.31, 5, -0.5) },
  thing = { class = "BaseEntity" },
}
)";

constexpr float kDegrees = 0.017453292f;

class MonsterMovementTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kMovementDefs; }

    BaseMonster* Monster(const char* def, const Vec3& position) {
        BaseMonster* monster = BaseMonster::Cast(m_container->SpawnEntityByDefName(nullptr, def));
        EXPECT_NE(monster, nullptr) << def;
        if (monster != nullptr) monster->SetPos(position);
        return monster;
    }
    static Vec3 DirectionOfYaw(float yaw) { return Vec3{std::sin(yaw * kDegrees), 0.0f, -std::cos(yaw * kDegrees)}; }

    // A static slab whose top face passes through origin with the given
    // up axis (unit), 10 units a side along the other two axes.
    static void AddSlab(const Vec3& origin, const Vec3& xAxis, const Vec3& up, const Vec3& zAxis) {
        Matrix4 placement = Matrix4::FromAxes(xAxis, up, zAxis);
        placement.SetTranslation(origin - up * 2.0f);
        ASSERT_NE(PhysicsWorld::CreateStaticBox(nullptr, Vec3{5, 2, 5}, placement, kPhysicsGroupStatic), nullptr);
    }
};

TEST_F(MonsterMovementTest, TheBodyTiltsToTheGroundUnderItsThreeProbes) {
    enum class Ground { Flat, CliffBehind, StepOnOneSide, SideSlope30, Slope60Ahead };
    struct Case {
        const char* name;
        Ground ground;
        const char* def;
        float pitch; // the targets, degrees
        float roll;
    };
    const Case cases[] = {
        {"flat ground", Ground::Flat, "monster", 0.0f, 0.0f},
        // The back probe finds nothing: its point is the sole, level with the front.
        {"a cliff edge behind", Ground::CliffBehind, "monster", 0.0f, 0.0f},
        // The right front probe finds nothing: it takes the left one's height.
        {"half on a step", Ground::StepOnOneSide, "monster", 0.0f, 0.0f},
        {"a 30-degree slope rising to the side", Ground::SideSlope30, "monster", 0.0f, 30.0f},
        {"a 60-degree slope ahead", Ground::Slope60Ahead, "tall_probes", -45.0f, 0.0f},
    };
    float x = -60.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        x += 25.0f; // each case on ground of its own
        const Vec3 at{x, 0.0f, 0.0f};
        const float s30 = std::sin(30.0f * kDegrees), c30 = std::cos(30.0f * kDegrees);
        const float s60 = std::sin(60.0f * kDegrees), c60 = std::cos(60.0f * kDegrees);
        switch (c.ground) {
        case Ground::Flat:
            AddSlab(at, Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1});
            break;
        case Ground::CliffBehind: // ends 0.3 behind the creature; the back probe reaches 1.05
            ASSERT_NE(test::AddStaticBox(at + Vec3{-5, -4, -5}, at + Vec3{5, 0, 0.3f}), nullptr);
            break;
        case Ground::StepOnOneSide: // 0.3 high, from just right of the middle to the left
            ASSERT_NE(test::AddStaticBox(at + Vec3{-0.1f, -4, -5}, at + Vec3{5, 0.3f, 5}), nullptr);
            break;
        case Ground::SideSlope30:
            AddSlab(at, Vec3{c30, s30, 0}, Vec3{-s30, c30, 0}, Vec3{0, 0, 1});
            break;
        case Ground::Slope60Ahead:
            AddSlab(at, Vec3{1, 0, 0}, Vec3{0, c60, s60}, Vec3{0, -s60, c60});
            break;
        }
        BaseMonster* monster = Monster(c.def, at);
        ASSERT_NE(monster, nullptr);
        monster->m_bodyPitch = 10.0f;
        monster->m_bodyRoll = -10.0f;

        // Each call moves min(1, 8 x dt) of the way.
        GetGameTimer().SetDelta(0.05f);
        monster->AlignToGround();
        EXPECT_NEAR(monster->m_bodyPitch, 10.0f + (c.pitch - 10.0f) * 0.4f, 1e-2f);
        EXPECT_NEAR(monster->m_bodyRoll, -10.0f + (c.roll + 10.0f) * 0.4f, 1e-2f);
        GetGameTimer().SetDelta(0.125f);
        monster->AlignToGround();
        // The hit points carry the ray tests' rounding: a hundredth of a degree.
        EXPECT_NEAR(monster->m_bodyPitch, c.pitch, 1e-2f);
        EXPECT_NEAR(monster->m_bodyRoll, c.roll, 1e-2f);
    }
}

TEST_F(MonsterMovementTest, TurningRunsAt270DegreesASecondTheShortWayRound) {
    struct Case {
        const char* name;
        float from, to, dt;
        int32_t steps;
        float expected;
    };
    const Case cases[] = {
        {"135 degrees take 0.5 s", 0.0f, 135.0f, 0.05f, 10, 135.0f},
        {"not there after 0.45 s", 0.0f, 135.0f, 0.05f, 9, 121.5f},
        {"across 180 the short way", 170.0f, -170.0f, 0.05f, 1, -176.5f},
        {"a step of 0 turns nothing", 0.0f, 90.0f, 0.0f, 1, 0.0f},
        {"already facing", 30.0f, 30.0f, 0.05f, 1, 30.0f},
    };
    ASSERT_NE(test::AddStaticGround(0.0f), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BaseMonster* monster = Monster("monster", Vec3{2, 0, 3});
        ASSERT_NE(monster, nullptr);
        monster->FaceDirection(DirectionOfYaw(c.from));
        const Matrix4 before = monster->GetWorldTransform();
        GetGameTimer().SetDelta(c.dt);
        // "Already facing" asks for the heading exactly as the creature reads it.
        const float target = c.to == c.from ? monster->GetYaw() : c.to;
        for (int32_t i = 0; i < c.steps; ++i) monster->RotateTowardsYaw(target);
        EXPECT_NEAR(monster->GetYaw(), c.expected, 1e-3f);
        EXPECT_EQ(monster->GetWorldPosition(), (Vec3{2, 0, 3}));
        if (c.expected == c.from) {
            EXPECT_TRUE(monster->GetWorldTransform() == before);
        }
    }
}

TEST_F(MonsterMovementTest, TheRoamAnchorIsTheLastRememberedEntityElseTheCreature) {
    BaseMonster* monster = Monster("monster", Vec3{3, 0, 4});
    ASSERT_NE(monster, nullptr);
    EXPECT_EQ(monster->GetRoamAnchor(), (Vec3{3, 0, 4}));
    ai::BaseEntity* first = m_container->SpawnEntityByDefName(nullptr, "thing");
    ai::BaseEntity* last = m_container->SpawnEntityByDefName(nullptr, "thing");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    ASSERT_LT(first->m_id.value, last->m_id.value);
    monster->m_entityMemory.Update(Vec3{-7, 0, 1}, last, true, false);
    monster->m_entityMemory.Update(Vec3{5, 0, 5}, first, true, false);
    EXPECT_EQ(monster->GetRoamAnchor(), (Vec3{-7, 0, 1})); // the last entry by id, not the last report
}

TEST_F(MonsterMovementTest, WithoutAMoveBlendTheCreatureFacesWhereItHeads) {
    BaseMonster* monster = Monster("monster", Vec3{});
    ASSERT_NE(monster, nullptr);
    monster->FaceDirection(DirectionOfYaw(90.0f));
    monster->SetPoseParameter(kPoseParameterMoveYaw, 40.0f); // only a move blend reads it
    const Vec3 facing = monster->GetMoveFacingDir();
    EXPECT_EQ(facing, monster->GetDir());
    EXPECT_NEAR(facing.x, 1.0f, 1e-5f);
    EXPECT_NEAR(facing.z, 0.0f, 1e-5f);
}

} // namespace
} // namespace kyv::game
