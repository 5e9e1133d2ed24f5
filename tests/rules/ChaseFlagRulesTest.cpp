// The Chase_Flag rules: the set-up with the path and the rabbit, the score
// within the rabbit's radius, the end, the GPS arrow and the bots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "rules/GameFlag.h"
#include "rules/GameplayRules_ChaseFlag.h"
#include "tests/rules/FlagModesSupport.h"
#include "world/entity/PathObject.h"

namespace kyv::ai {
namespace {

using flagmodestest::Bytes;
using flagmodestest::FlagModesTest;

// ---- Chase_Flag ----------------------------------------------------------------------------------

class ChaseFlagTest : public FlagModesTest {
protected:
    // Postload is left to the tests, because it fails without a path and one test checks just
    // that.
    void SetUp() override {
        FlagModesTest::SetUp();
        m_rules = Install<GameplayRules_ChaseFlag>(kGameplayChaseFlag);
    }
    // Makes an L of two 100-unit legs, along x and then along z. ClearPoints comes first so that
    // the path holds these three points and nothing from the placing.
    PathObject* MakePath(const char* name) {
        auto* path = KyvCast<PathObject>(Place("path", name, Vec3{}));
        path->ClearPoints();
        EXPECT_TRUE(path->AddPoint(Vec3{0.0f, 0.0f, 0.0f}));
        EXPECT_TRUE(path->AddPoint(Vec3{100.0f, 0.0f, 0.0f}));
        EXPECT_TRUE(path->AddPoint(Vec3{100.0f, 0.0f, 100.0f}));
        return path;
    }
    // The order matters: Postload looks the path up by name and fails without it, and the rabbit
    // exists only once Postload has succeeded.
    void StartGame() {
        MakePath("ChaseFlagPath");
        ASSERT_TRUE(m_rules->Postload());
        m_rabbit = m_rules->GetRabbit();
        ASSERT_NE(m_rabbit, nullptr);
        m_rabbit->m_groundPoint = Vec3{};
        Begin();
    }
    // The rabbit's radius set so the vehicle's factor is exactly 1.
    void RadiusToReach(Vehicle& vehicle) {
        // The factor read at radius 1 becomes the radius itself, which works because the factor
        // falls in proportion as the radius grows. If it reads 20 at radius 1, the radius becomes
        // 20 and the factor 20 / 20 = 1.
        m_rabbit->m_radius = 1.0f;
        m_rabbit->m_radius = m_rabbit->GetRadiusFactor(vehicle);
        ASSERT_EQ(m_rabbit->GetRadiusFactor(vehicle), 1.0f);
    }

    GameplayRules_ChaseFlag* m_rules = nullptr;
    WhiteRabbit* m_rabbit = nullptr;
};

TEST_F(ChaseFlagTest, SetUpNeedsThePathAndGivesTheRabbitItsRadius) {
    EXPECT_FALSE(m_rules->Postload());
    EXPECT_TRUE(m_log->Contains("Cannot find path for chaseFlag (must be named 'ChaseFlagPath')"));
    // The name is right but the entity is no PathObject, so a match by name alone must not be
    // enough.
    Place("NotAFlag", "ChaseFlagPath", Vec3{});
    EXPECT_FALSE(m_rules->Postload()) << "not a path";
    // Clears away the entity that holds the path's name, so the next lookup can find the real
    // path.
    m_container->RemoveAll();
    PathObject* path = MakePath("ChaseFlagPath");
    Settings("GameplayDef_test = { rabbit_def_name = 'NotAFlag' }");
    m_log->Clear();
    EXPECT_FALSE(m_rules->Postload());
    EXPECT_TRUE(m_log->Contains("Cannot spawn rabbit from def 'NotAFlag'"));
    // The level's rabbit is taken before any definition.
    BaseEntity* level = Place("Gameplay_WhiteRabbit", "WhiteRabbit1", Vec3{});
    ASSERT_TRUE(m_rules->Postload());
    EXPECT_EQ(m_rules->GetRabbit(), level);
    EXPECT_FLOAT_EQ(m_rules->GetRabbit()->m_radius, 30.0f);
    EXPECT_EQ(m_rules->GetRabbit()->GetPath(), path);
}

TEST_F(ChaseFlagTest, InsideTheRadiusPaysTheSameRateUpToFactorOne) {
    StartGame();
    Vehicle* near = Seat(0, Vec3{0.0f, 1.0f, 0.0f});
    Vehicle* edge = Seat(1, Vec3{20.0f, 1.0f, 0.0f});
    Vehicle* out = Seat(2, Vec3{40.0f, 1.0f, 0.0f});
    // Puts the second vehicle exactly on the boundary, with the first one well inside and the
    // third beyond it.
    RadiusToReach(*edge);
    ASSERT_GT(m_rabbit->GetRadiusFactor(*out), 1.0f);
    Frame(0.5f);
    // Half a second pays 1.0, a rate of 2 a second, and the vehicle on the edge gets as much as
    // the one beside the rabbit: the pay does not fall with distance.
    EXPECT_FLOAT_EQ(Score(0), 1.0f);
    EXPECT_FLOAT_EQ(Score(1), 1.0f) << "factor 1.0 is inside";
    EXPECT_FLOAT_EQ(Score(2), 0.0f);
    EXPECT_LE(Slot(0).m_place, Slot(2).m_place);
    // A paused step pays nothing and cannot end the game.
    m_rules->m_scoreLimit = 1.0f;
    // Both inside vehicles already hold 1.0, which meets the new limit, so a limit check made in
    // this step would finish the game.
    Frame(0.0f);
    EXPECT_FLOAT_EQ(Score(0), 1.0f);
    EXPECT_EQ(m_rules->CurrentStateId(), kRulesStateActive);
    (void)near;
}

TEST_F(ChaseFlagTest, TheLimitStopsTheRabbitAndFinishes) {
    StartGame();
    Seat(0, Vec3{0.0f, 1.0f, 0.0f});
    Seat(1, Vec3{0.0f, 1.0f, 1.0f});
    m_rules->m_scoreLimit = 2.0f;
    // At 2 points a second this gives 1.8, just short of the limit of 2; the next 0.2 brings 2.2
    // and crosses it.
    Frame(0.9f);
    EXPECT_EQ(m_rules->CurrentStateId(), kRulesStateActive);
    Frame(0.2f);
    EXPECT_EQ(m_rules->CurrentStateId(), kRulesStateFinish);
    // Finishing takes the path away from the rabbit, which leaves it nothing to follow.
    EXPECT_EQ(m_rabbit->GetPath(), nullptr);
    // Both crossed together; both were paid.
    EXPECT_FLOAT_EQ(Score(0), Score(1));
}

TEST_F(ChaseFlagTest, TabAlwaysPointsBackAtTheRabbitAndAGoneRabbitScoresNobody) {
    StartGame();
    Vehicle* truck = Seat(0, Vec3{0.0f, 1.0f, 0.0f});
    EXPECT_EQ(m_rules->GetGpsTarget(0), m_rabbit);
    for (int32_t backwards : {0, 1}) {
        // The target is cleared before each press, so the rabbit can come back only through OnTab,
        // in both directions.
        m_rules->SetGpsTarget(truck, 0);
        m_rules->OnTab(0, backwards);
        EXPECT_EQ(m_rules->GetGpsTarget(0), m_rabbit);
    }
    // The truck still stands where it could score, so a score of zero shows that the rules handle
    // the missing rabbit.
    m_rabbit->Remove();
    Frame(1.0f);
    EXPECT_FLOAT_EQ(Score(0), 0.0f);
}

TEST_F(ChaseFlagTest, StuckBotsRespawnAndIdleBotsChaseTheRabbitAgain) {
    StartGame();
    Vehicle* bot = Seat(9, Vec3{500.0f, 0.0f, 0.0f});
    // Nothing in the test gives this vehicle a target; the rules do so within one frame.
    Frame(0.1f);
    EXPECT_EQ(bot->GetPursuitTarget(), m_rabbit);
    // The air time is written directly, so one short frame is enough to count the bot as stuck.
    bot->m_airTime = 5.5f;
    Frame(0.1f);
    EXPECT_GT(m_rules->m_respawnDelay[9], 0.0f);
    EXPECT_EQ(m_rules->m_respawnCount[9], 1);
}

} // namespace
} // namespace kyv::ai
