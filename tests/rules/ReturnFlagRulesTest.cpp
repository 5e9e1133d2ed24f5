// The Return_Flag rules: the set-up with the depot, the delivery and the
// bots that bring the flag home.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "rules/CheckPoint.h"
#include "rules/GameFlag.h"
#include "rules/GameplayRules_ReturnFlag.h"
#include "rules/RulesFactory.h"
#include "tests/rules/FlagModesSupport.h"

namespace kyv::ai {
namespace {

using flagmodestest::Bytes;
using flagmodestest::FlagModesTest;

// ---- Return_Flag ---------------------------------------------------------------------------------

class ReturnFlagTest : public FlagModesTest {
protected:
    // Only installs the rules. The entities and the call to Postload are left to StartGame or to
    // the test itself, so the set-up test can try worlds that lack something.
    void SetUp() override {
        FlagModesTest::SetUp();
        m_rules = Install<GameplayRules_ReturnFlag>(kGameplayReturnFlag);
    }
    // The spawn point and the depot have to be placed before Postload, which looks them up and
    // fails without them. Both racers are seated 10 units from the flag, which spawns at z = 50.
    void StartGame() {
        Place("TagPoint", "BonusSpawnPoint1", Vec3{0.0f, 0.0f, 50.0f});
        m_depot = Place("depot", "Depot1", Vec3{200.0f, 0.0f, 0.0f});
        ASSERT_TRUE(m_rules->Postload());
        m_a = Seat(0, Vec3{0.0f, 0.0f, 40.0f});
        m_b = Seat(1, Vec3{0.0f, 0.0f, 60.0f});
        Begin();
    }
    GameFlag* Flag() { return m_rules->GetFlag(); }

    GameplayRules_ReturnFlag* m_rules = nullptr;
    BaseEntity* m_depot = nullptr;
    Vehicle* m_a = nullptr;
    Vehicle* m_b = nullptr;
};

TEST_F(ReturnFlagTest, SetUpNeedsASpawnPointAndTheDepot) {
    struct Case {
        bool point;
        const char* depotDef; // null: none
        const char* error;
    };
    // The last row has an entity with the right name but of another definition. It gives the same
    // error as no depot at all, so the name alone is not enough.
    const Case cases[] = {
        {false, "depot", "Not found tagpoints for flag spawn (must be named as 'BonusSpawnPoint..'"},
        {true, nullptr, "Not found depot checkpoint (must be named as 'Depot1'"},
        {true, "NotAFlag", "Not found depot checkpoint (must be named as 'Depot1'"},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty container and log, so neither an entity nor an error of
        // the case before can decide this one.
        m_container->RemoveAll();
        m_log->Clear();
        if (c.point) Place("TagPoint", "BonusSpawnPoint1", Vec3{});
        if (c.depotDef != nullptr) Place(c.depotDef, "Depot1", Vec3{});
        EXPECT_FALSE(m_rules->Postload()) << c.error;
        EXPECT_TRUE(m_log->Contains(c.error)) << c.error;
    }
    m_container->RemoveAll();
    StartGame();
    EXPECT_EQ(m_rules->GetDepot(), m_depot);
    EXPECT_EQ(Flag()->GetWorldPosition(), (Vec3{0.0f, 0.0f, 50.0f}));
    EXPECT_EQ(CheckPoint::Cast(m_depot)->m_markerState, kMarkerAlwaysVisible);
    EXPECT_FLOAT_EQ(m_rules->GetMaxScore(), 3.0f);
}

TEST_F(ReturnFlagTest, DeliveringAtTheDepotScoresAndSendsTheFlagBack) {
    StartGame();
    Vehicle* bot = Seat(10, Vec3{});
    (void)bot;
    m_rules->m_scoreLimit = 10.0f;
    // The pickup itself is worth one point. It also turns the arrows: the carrier's to the depot,
    // the other player's to the carrier.
    ASSERT_TRUE(m_rules->OnTouchBonus(m_a, Flag()));
    EXPECT_FLOAT_EQ(Score(0), 1.0f);
    EXPECT_EQ(m_rules->GetGpsTarget(0), m_depot);
    EXPECT_EQ(m_rules->GetGpsTarget(1), m_a);
    // Another checkpoint, or the depot without the flag, does nothing.
    BaseEntity* elsewhere = Place("depot", "Elsewhere", Vec3{});
    m_rules->OnEnterCheckPoint(elsewhere, m_a);
    m_rules->OnEnterCheckPoint(m_depot, m_b);
    EXPECT_FLOAT_EQ(Score(0), 1.0f);
    EXPECT_FLOAT_EQ(Score(1), 0.0f);
    m_log->Clear();
    // Takes the flag away from its spawn point, so that the position check below shows a real
    // return.
    Flag()->SetTransform(Matrix4::FromTranslation(Vec3{200.0f, 0.0f, 0.0f}));
    m_rules->OnEnterCheckPoint(m_depot, m_a);
    EXPECT_FLOAT_EQ(Score(0), 2.0f);
    EXPECT_EQ(Flag()->GetParent(), nullptr);
    EXPECT_FALSE(m_rules->IsCarrier(0));
    EXPECT_EQ(Flag()->GetWorldPosition(), (Vec3{0.0f, 0.0f, 50.0f}));
    // The log was cleared after the pickup, so this one event belongs to the delivery.
    EXPECT_EQ(Events(), (std::vector<std::string>{"20 0"}));
    EXPECT_FALSE(m_rules->IsRacerImmune(0)) << "a delivery gives no immunity";
    // A delivery sets every entry anew, to between 2 and 4 seconds from now.
    for (float decision : m_rules->m_nextDecision) {
        EXPECT_GE(decision, GameTimeNow() + 2.0f);
        EXPECT_LE(decision, GameTimeNow() + 4.0f);
    }
    EXPECT_EQ(m_rules->GetGpsTarget(0), Flag());
    // At the limit the game ends with the flag still carried.
    m_rules->m_scoreLimit = 4.0f;
    Flag()->m_blinkTimeLeft = 0.0f;
    // The score stands at 2; this pickup makes it 3 and the delivery 4, which meets the new limit.
    ASSERT_TRUE(m_rules->OnTouchBonus(m_a, Flag()));
    m_log->Clear();
    m_rules->OnEnterCheckPoint(m_depot, m_a);
    EXPECT_EQ(m_rules->CurrentStateId(), kRulesStateFinish);
    EXPECT_EQ(Flag()->GetParent(), m_a);
    // The delivery that ends the game takes another path: the flag is not sent back and the
    // delivery event is not logged.
    EXPECT_TRUE(Events().empty());
}

TEST_F(ReturnFlagTest, ABotHolderHeadsForTheDepotAndTheOthersForIt) {
    StartGame();
    Vehicle* holder = Seat(8, Vec3{});
    Vehicle* chaser = Seat(9, Vec3{});
    ASSERT_TRUE(m_rules->OnTouchBonus(holder, Flag()));
    Frame(0.1f);
    EXPECT_EQ(holder->GetPursuitTarget(), m_depot);
    EXPECT_EQ(chaser->GetPursuitTarget(), holder);
    EXPECT_EQ(m_rules->GetFlagHolderRacer(), 8);
    // The depot gone: the holder keeps its goal and nothing fails.
    m_depot->Remove();
    // The depot reads as null right after Remove, with no flush of the deletions, so code that
    // uses it must expect null in the middle of a game.
    EXPECT_EQ(m_rules->GetDepot(), nullptr);
    Frame(0.1f);
    m_rules->OnTab(0, 0);
    EXPECT_EQ(m_rules->GetGpsTarget(0), holder);
}

} // namespace
} // namespace kyv::ai
