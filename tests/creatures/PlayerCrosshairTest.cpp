// The on-foot player's crosshair as the 2-D lines it records: the ticks'
// distance from the accuracy (standing, aiming, hurt), when it is hidden
// (dead, melee mode without a block), its colour over an enemy creature, an
// ally and a door, the multisample state around it, and a turret's
// crosshairs where its barrels' traces hit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "CreatureTestWorld.h"
#include "core/Cvar.h"
#include "core/Timer.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/player/TurretSight.h"
#include "physics/GameDebugShapes.h"
#include "physics/PhysicsObject.h"
#include "render/Camera.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "world/entity/RelationshipTable.h"

namespace kyv::game {
namespace {

// The keys are the names that Spawn takes, and class picks the C++ type. The door is a plain
// BaseEntity, so a test can put it in the enemy's group and still have something that is no
// creature.
constexpr const char* kCrosshairDefs =
    "Def = {"
    " player = { class = 'PlayerCharacter' },"
    " creature = { class = 'BaseMonster' },"
    " door = { class = 'BaseEntity' },"
    " turret = { class = 'CrosshairTestTurret' },"
    "}";

constexpr int32_t kCrosshairWidth = 640;
constexpr int32_t kCrosshairHeight = 480;
// The middle of the 640 by 480 screen. The tick distances are measured from here, so it has to
// follow a change of the two sizes.
constexpr float kCrosshairCx = 320.0f;
constexpr float kCrosshairCy = 240.0f;
// SetUp makes this group and group 0 hostile to each other, so an entity put in it counts as the
// enemy.
constexpr int32_t kCrosshairEnemyGroup = 5;

// A turret with two barrels at (0, 5, 0): the first looks down at the
// ground, the second up at nothing.
class CrosshairTestTurret : public ai::BaseEntity, public TurretSight {
public:
    // The name is the one the turret definition gives as its class, and RegisterTestClasses
    // registers this same object before anything is spawned from it.
    static inline ClassInfo s_info = test::MakeTestClassInfo<CrosshairTestTurret>("CrosshairTestTurret");
    CrosshairTestTurret() { SetClass(&s_info); }
    int32_t GetSightBarrelCount() const override { return 2; }
    // An index outside 0 and 1 answers false and leaves both outputs untouched. The barrels share
    // one position and differ only in the sign of the forward's y.
    bool GetSightBarrel(int32_t barrel, Vec3& position, Vec3& forward) override {
        if (barrel < 0 || barrel > 1) return false;
        position = Vec3{0.0f, 5.0f, 0.0f};
        forward = Vec3{0.0f, barrel == 0 ? -1.0f : 1.0f, 0.0f};
        return true;
    }
    // The ground is 5 below the barrels and the top of the test's box 4 below, both well inside
    // 50. The upward barrel misses because nothing is there, not because of the range.
    float GetSightRange() const override { return 50.0f; }
    // The cross keeps this grey over the ground and over a door; over a creature it turns red or
    // green.
    uint32_t GetSightColour() const override { return 0xFF808080u; }
};

class CrosshairTestCamera : public CurrentCameraSource {
public:
    const Camera* GetCurrentCamera() const override { return &camera; }
    Camera camera;
};

// One recorded line: its two ends in screen pixels and its colour with the alpha in the top byte,
// then red, green and blue.
struct CrosshairLine {
    float x0, y0, x1, y1;
    uint32_t colour;
};

// A test sets fields on m_player, calls Draw and checks the lines that come back. The cvars, the
// timer and the relationship table are global, so SetUp pins them and TearDown puts them back or
// clears them.
class PlayerCrosshairTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kCrosshairDefs; }
    void RegisterTestClasses() override { test::RegisterTestClass(CrosshairTestTurret::s_info, "BaseEntity"); }

    void SetUp() override {
        test::CreatureWorldTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the rest would run on a world that was not built.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(rend::AllocCommandBuffers());
        ASSERT_NE(FindCvar("r_width"), nullptr);
        // The cvars outlive the test, so their values are kept for TearDown before they are
        // overwritten.
        m_savedWidth = FindCvar("r_width")->GetInt();
        m_savedHeight = FindCvar("r_height")->GetInt();
        FindCvar("r_width")->SetInt(kCrosshairWidth);
        FindCvar("r_height")->SetInt(kCrosshairHeight);
        // A table that already exists is borrowed. m_ownTable remembers one created here, so that
        // TearDown releases that one and no other.
        if (ai::GetRelationshipTable() == nullptr) {
            ASSERT_NE(ai::RelationshipTable::Create(), nullptr);
            m_ownTable = true;
        }
        // Both directions are set, so the result does not depend on which side the lookup starts
        // from.
        ai::GetRelationshipTable()->SetRelationship(kCrosshairEnemyGroup, 0, ai::RelationshipTable::kHostile);
        ai::GetRelationshipTable()->SetRelationship(0, kCrosshairEnemyGroup, ai::RelationshipTable::kHostile);
        // At 100 there is room for hits in the past: a pain time of 99.5 is half a second old, and
        // one of -100 is 200 seconds old.
        GetGameTimer().SetGameTime(100.0f);
        // A whole second a frame: the smoothed accuracy reaches its target
        // in one drawing.
        GetGameTimer().SetDelta(1.0f);
        m_player = Spawn<PlayerCharacter>("player", "player");
        ASSERT_NE(m_player, nullptr);
        m_player->m_lastPainTime = -100.0f;
        // Melee mode without a block hides the crosshair, so the tests start in ranged mode.
        m_player->m_meleeMode = false;
    }
    // Undoes SetUp. The table is reset even when it is borrowed, so that the hostile pair does not
    // reach the next test. The base class goes last, as it came first in SetUp.
    void TearDown() override {
        SetCurrentCameraSource(nullptr);
        if (ai::GetRelationshipTable() != nullptr) ai::GetRelationshipTable()->Reset();
        if (m_ownTable) ai::RelationshipTable::Release();
        FindCvar("r_width")->SetInt(m_savedWidth);
        FindCvar("r_height")->SetInt(m_savedHeight);
        rend::ReleaseCommandBuffers();
        rend::ResetDebugPoints();
        GetGameTimer().SetDelta(0.0f);
        test::CreatureWorldTest::TearDown();
    }

    // The 2-D lines one DrawCrosshair recorded, and whether they sat
    // between a push and a pop of the multisample state.
    std::vector<CrosshairLine> Draw(bool* multisampleAround = nullptr) {
        rend::ResetDebugPoints();
        // The command stream is not cleared between two draws, so the count before the call marks
        // where this draw's commands begin. The debug points are reset, and the commands refer to
        // them by index.
        const uint32_t before = rend::GetCommandStreamStats().writeCount;
        m_player->DrawCrosshair();
        const rend::CommandStreamStats after = rend::GetCommandStreamStats();
        std::vector<CrosshairLine> lines;
        const rend::DebugPoint* points = rend::GetDebugPoints();
        for (uint32_t i = before; i < after.writeCount; ++i) {
            const rend::RenderCommand& c = after.writeCommands[i];
            // The state's push and pop lie in the same range and are passed over here.
            if (c.opcode != rend::kDebugOpLine2D) continue;
            // A line command holds the index of its first point in p1, with the second point right
            // behind it, and the colour in p2.
            lines.push_back({points[c.p1].x, points[c.p1].y, points[c.p1 + 1].x, points[c.p1 + 1].y,
                             uint32_t(c.p2)});
        }
        // The push has to be the first command of the draw and the pop the last, both with 10 in
        // p1. A draw that recorded nothing has n = 0 and answers false before any command is read.
        if (multisampleAround != nullptr) {
            const uint32_t n = after.writeCount - before;
            *multisampleAround =
                n >= 2 && after.writeCommands[before].opcode == uint32_t(rend::RenderOp::PushState) &&
                after.writeCommands[before].p1 == 10 &&
                after.writeCommands[after.writeCount - 1].opcode == uint32_t(rend::RenderOp::PopState) &&
                after.writeCommands[after.writeCount - 1].p1 == 10;
        }
        return lines;
    }
    // The x of the right tick's first line (the vertical one right of the
    // centre, farther than the centre cross); -1 when none.
    static float RightTick(const std::vector<CrosshairLine>& lines) {
        float best = -1.0f;
        // Each tick has a twin one pixel further right, so the smallest x wins: lines at 341 and
        // 342 give 341, which is 21 from the centre. The left tick is vertical too, but fails the
        // test against the centre.
        for (const CrosshairLine& l : lines)
            if (l.x0 == l.x1 && l.x0 > kCrosshairCx + 3.0f && (best < 0.0f || l.x0 < best)) best = l.x0;
        return best < 0.0f ? -1.0f : best - kCrosshairCx;
    }
    // The ticks are recorded after the centre cross, so the last line is a tick and the first
    // belongs to the cross. No lines give 0.
    static uint32_t TickColour(const std::vector<CrosshairLine>& lines) {
        return lines.empty() ? 0u : lines.back().colour;
    }

    PlayerCharacter* m_player = nullptr;
    bool m_ownTable = false;
    int32_t m_savedWidth = 0, m_savedHeight = 0;
};

// The distance is 21 divided by the accuracy, rounded up to a whole pixel, so a higher accuracy
// brings the ticks closer. A recent hit cancels the gain from aiming.
TEST_F(PlayerCrosshairTest, TheTicksStandAtTheAccuracysDistanceAroundTheCentre) {
    struct Case {
        const char* what;
        bool aim, hurt, moving;
        float tick; // pixels right of the centre
    };
    const Case cases[] = {
        {"standing", false, false, false, 21.0f},
        {"aiming while standing", true, false, false, 11.0f},    // ceil(21 / 2)
        {"aiming within a second of a hit", true, true, false, 35.0f}, // ceil(21 / 0.6)
        {"walking", false, false, true, 35.0f},
        {"aiming while walking", true, false, true, 17.0f}, // ceil(21 / 1.3)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_player->m_wantAim = c.aim;
        // A hit half a second ago lies inside the one second that counts; -100 lies far outside
        // it.
        m_player->m_lastPainTime = c.hurt ? GetGameTimer().GetGameTime() - 0.5f : -100.0f;
        // The walking cases are made by a jump stage other than 0, without any movement of the
        // player.
        m_player->m_jumpStage = c.moving ? 2 : 0;
        bool around = false;
        const std::vector<CrosshairLine> lines = Draw(&around);
        // The cross twice and the four ticks twice.
        ASSERT_EQ(lines.size(), 12u);
        EXPECT_TRUE(around);
        EXPECT_FLOAT_EQ(RightTick(lines), c.tick);
        // Every tick line is 8 pixels long, and its twin one pixel over.
        int32_t rightTicks = 0;
        // For the standing case the two lines are at 341 and 342. A count of exactly 2 shows that
        // neither is missing or doubled.
        for (const CrosshairLine& l : lines)
            if (l.x0 == l.x1 && (l.x0 == kCrosshairCx + c.tick || l.x0 == kCrosshairCx + c.tick + 1.0f)) {
                ++rightTicks;
                EXPECT_FLOAT_EQ(l.y1 - l.y0, 8.0f);
            }
        EXPECT_EQ(rightTicks, 2);
    }
    // Past the second after the hit the aim closes it again.
    m_player->m_wantAim = true;
    // The last case of the loop left the stage at 2, which alone would give 17 instead of 11.
    m_player->m_jumpStage = 0;
    m_player->m_lastPainTime = GetGameTimer().GetGameTime() - 1.5f;
    EXPECT_FLOAT_EQ(RightTick(Draw()), 11.0f);
}

TEST_F(PlayerCrosshairTest, TheCrosshairSmoothsTowardItsTargetByFiveTimesTheFrameTime) {
    m_player->m_wantAim = false;
    Draw(); // settled at 1
    // One drawing covers 5 * 0.1 = 0.5 of the distance to the target. With SetUp's delta of 1 it
    // would arrive at once and the tick would stand at 11.
    GetGameTimer().SetDelta(0.1f);
    m_player->m_wantAim = true;
    // Half the way from 1 to 2: ceil(21 / 1.5) = 14.
    EXPECT_FLOAT_EQ(RightTick(Draw()), 14.0f);
}

TEST_F(PlayerCrosshairTest, NothingIsDrawnForADeadPlayerOrInMeleeModeWithoutABlock) {
    struct Case {
        const char* what;
        bool dead, melee, block, isolate;
        size_t lines;
    };
    const Case cases[] = {
        {"dead", true, false, false, false, 0},
        {"melee mode", false, true, false, false, 0},
        {"melee mode with a raised block", false, true, true, false, 12},
        {"melee mode in swarm isolate", false, true, false, true, 12},
        {"ranged mode", false, false, false, false, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One player serves all the cases, so the dead bit is set or cleared each time while the
        // other flags stay as they are.
        m_player->m_flags = uint8_t(c.dead ? m_player->m_flags | ai::kEntityDead : m_player->m_flags & ~ai::kEntityDead);
        m_player->m_meleeMode = c.melee;
        m_player->m_isBlockActive = c.block;
        m_player->m_doSwarmIsolate = c.isolate;
        EXPECT_EQ(Draw().size(), c.lines);
    }
    // A raised block counts as aiming; swarm isolate shows 2.
    m_player->m_doSwarmIsolate = false;
    // The last case left the player in ranged mode, so the block alone moves the tick from 21 to
    // ceil(21 / 2) = 11.
    m_player->m_isBlockActive = true;
    EXPECT_FLOAT_EQ(RightTick(Draw()), 11.0f);
}

TEST_F(PlayerCrosshairTest, RedOverAnEnemyCreatureGreenOverAnAllyWhiteOverADoor) {
    auto* enemy = Spawn<BaseMonster>("creature", "enemy");
    auto* ally = Spawn<BaseMonster>("creature", "ally");
    ai::BaseEntity* door = Spawn("door", "door");
    ASSERT_NE(enemy, nullptr);
    ASSERT_NE(ally, nullptr);
    ASSERT_NE(door, nullptr);
    ASSERT_TRUE(enemy->SetRelationshipGroup(kCrosshairEnemyGroup));
    ASSERT_TRUE(ally->SetRelationshipGroup(0));
    // The door is as hostile as the enemy, so its white crosshair can only come from its not being
    // a creature.
    ASSERT_TRUE(door->SetRelationshipGroup(kCrosshairEnemyGroup));
    // Standing: the ticks' alpha is 255 * (1 - 0.2) * 0.7692308.
    const uint32_t alpha = uint32_t(std::lround(255.0f * 0.8f * 0.7692308f)) << 24;
    struct Case {
        const char* what;
        ai::BaseEntity* aimed;
        bool dead;
        // The whole packed colour of a tick. The alpha is 156.9 rounded to 157, or 0x9D, which
        // makes the plain white 0x9DFFFFFF.
        uint32_t colour;
    };
    const Case cases[] = {
        {"nothing", nullptr, false, alpha | 0xFFFFFFu},
        {"an enemy creature", enemy, false, alpha | 0xFF0000u},
        {"an ally", ally, false, alpha | 0x00FF00u},
        {"a door of the enemy's group", door, false, alpha | 0xFFFFFFu},
        {"a dead enemy", enemy, true, alpha | 0xFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_player->m_aimingEntity = c.aimed != nullptr ? c.aimed->m_id : ai::EntityId();
        // The enemy's dead bit is written in each case, so only the last one sees it dead. It then
        // loses the red although its group is still hostile.
        uint8_t& flags = static_cast<ai::BaseEntity*>(enemy)->m_flags;
        flags = uint8_t(c.dead ? flags | ai::kEntityDead : flags & ~ai::kEntityDead);
        const std::vector<CrosshairLine> lines = Draw();
        ASSERT_EQ(lines.size(), 12u);
        EXPECT_EQ(TickColour(lines), c.colour);
        // The centre takes the same tint.
        EXPECT_EQ(lines.front().colour & 0xFFFFFFu, c.colour & 0xFFFFFFu);
    }
}

TEST_F(PlayerCrosshairTest, ATurretDrawsACrossWhereABarrelsTraceHitsAndNoneForABarrelThatMisses) {
    // The ground at height 0 stops the downward barrel's trace at the origin, the point that is
    // projected below.
    ASSERT_NE(test::AddStaticGround(0.0f), nullptr);
    CrosshairTestCamera camera;
    camera.camera.m_position = Vec3{0.0f, 3.0f, 10.0f};
    camera.camera.m_target = Vec3{0.0f, 0.0f, 0.0f};
    SetCurrentCameraSource(&camera);
    ai::BaseEntity* turret = Spawn("turret", "turret");
    ASSERT_NE(turret, nullptr);
    m_player->m_turret = turret->m_id;
    // The id has to resolve to the spawned entity first, or Draw would show the player's own
    // twelve lines.
    ASSERT_EQ(m_player->GetTurret(), turret);

    const std::vector<CrosshairLine> lines = Draw();
    // One cross (two lines): the up barrel hits nothing.
    ASSERT_EQ(lines.size(), 2u);
    // The expected centre is projected through the same camera and rounded, as the cross lies on
    // whole pixels. Its arms run from 3 before the centre to 4 past it.
    const Vec3 at = ProjectToScreenWithCamera(Vec3{0.0f, 0.0f, 0.0f});
    const float x = std::round(at.x);
    const float y = std::round(at.y);
    EXPECT_FLOAT_EQ(lines[0].x0, x - 3.0f);
    EXPECT_FLOAT_EQ(lines[0].x1, x + 4.0f);
    EXPECT_FLOAT_EQ(lines[0].y0, y);
    EXPECT_FLOAT_EQ(lines[1].y0, y - 3.0f);
    EXPECT_FLOAT_EQ(lines[1].y1, y + 4.0f);
    EXPECT_EQ(lines[0].colour, 0xFF808080u);

    // The box the barrel hits belongs to a creature or a door.
    auto* enemy = Spawn<BaseMonster>("creature", "enemy");
    auto* ally = Spawn<BaseMonster>("creature", "ally");
    ai::BaseEntity* door = Spawn("door", "door");
    ASSERT_NE(enemy, nullptr);
    ASSERT_NE(ally, nullptr);
    ASSERT_NE(door, nullptr);
    ASSERT_TRUE(enemy->SetRelationshipGroup(kCrosshairEnemyGroup));
    ASSERT_TRUE(door->SetRelationshipGroup(kCrosshairEnemyGroup));
    // The box covers the origin up to a height of 1, so the downward trace now ends on it and no
    // longer reaches the ground.
    PhysicsObject* box = test::AddStaticBox(Vec3{-1.0f, 0.0f, -1.0f}, Vec3{1.0f, 1.0f, 1.0f});
    ASSERT_NE(box, nullptr);
    struct Case {
        const char* what;
        ai::BaseEntity* owner;
        uint32_t colour;
    };
    const Case cases[] = {
        {"an enemy creature", enemy, 0xFFFF0000u},
        {"an ally", ally, 0xFF008000u},
        {"a door of the enemy's group", door, 0xFF808080u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The trace finds a body, and the body's owner decides the colour. Changing the owner of
        // one box therefore covers all three cases.
        box->m_owner = c.owner;
        const std::vector<CrosshairLine> hit = Draw();
        ASSERT_EQ(hit.size(), 2u);
        EXPECT_EQ(hit[0].colour, c.colour);
        EXPECT_EQ(hit[1].colour, c.colour);
    }
    // The box stops naming the door before the last check.
    box->m_owner = nullptr;
    // A dead player draws no turret crosshair either.
    m_player->m_flags = uint8_t(m_player->m_flags | ai::kEntityDead);
    EXPECT_TRUE(Draw().empty());
}

} // namespace
} // namespace kyv::game
