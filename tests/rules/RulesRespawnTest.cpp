// Respawn: the request and its repair pause, the automatic respawn of stuck
// vehicles, where and how a vehicle comes back, and the respawn triggers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/Cvar.h"
#include "core/Timer.h"
#include "rules/CheckPoint.h"
#include "rules/GameplayRules.h"
#include "rules/RulesFactory.h"
#include "tests/world/ai/NavTestSupport.h"
#include "tests/world/vehicles/DrivingTestSupport.h"
#include "world/ai/NavMesh.h"
#include "world/entity/ObstacleList.h"
#include "world/entity/PathObject.h"
#include "world/entity/RulesStatus.h"
#include "world/game/GameLogic.h"

namespace kyv::ai {
namespace {

// Drives the respawn code of GameplayRules with real trucks but without a running game. Tests
// either step the timers with Frame, or call RespawnRacer, RespawnAt and OnEnterCheckPoint
// directly. RespawnRacer checks mode, state and pause before it acts, while RespawnAt places the
// vehicle without asking for a running race. Results are read from the truck, from the rules'
// per-slot counters and timers, and from the gameplay events in the log. In a race mode the Active
// state has to be entered before RespawnRacer or the stuck timer does anything.
constexpr char kRespawnDefs[] = R"(
Def = {
  drive_truck = { class = 'Vehicle', boost_accumulate = 20, boost_empty = 15 },
  trigger = { class = 'CheckPoint' },
  path = { class = 'PathObject' },
  marker = { class = 'BaseEntity' },
}
)";

// The rules object is owned by the global current rules and m_rules only points to it. Respawn
// cvars, game timer, obstacle list and navigation mesh are global too, so TearDown has to put them
// back for the next test.
class RulesRespawnTest : public drivetest::DrivingTruckFixture {
protected:
    void SetUp() override {
        DrivingTruckFixture::SetUp();
        ASSERT_TRUE(InstallCheckpointClasses());
        LoadDefs(kRespawnDefs);
        SetGameLogic(&m_logic);
        auto rules = std::make_unique<GameplayRules>();
        m_rules = rules.get();
        m_rules->m_gameplayType = kGameplayOffroadRace;
        SetCurrentRules(std::move(rules));
        m_savedRespawnTime = g_svRespawnTime.GetString();
        m_savedAutoRespawnTime = g_svAutoRespawnTime.GetString();
        // No repair pause by default: a respawn is complete when the call returns. Tests about the
        // pause set their own time.
        g_svRespawnTime.SetFromString("0");
        // Seconds a vehicle must be stuck before it is respawned; the frame counts in the stuck
        // tests depend on it.
        g_svAutoRespawnTime.SetFromString("3");
    }
    void TearDown() override {
        g_svRespawnTime.SetFromString(m_savedRespawnTime.c_str());
        g_svAutoRespawnTime.SetFromString(m_savedAutoRespawnTime.c_str());
        GetGameTimer().SetDelta(0.0f);
        // Obstacles are registered for entities, so the list is emptied before the base fixture
        // takes the entities down.
        ObstacleList::Clear();
        GetNavMesh().Destroy();
        DestroyCurrentRules();
        DrivingTruckFixture::TearDown();
        SetGameLogic(nullptr);
    }

    // A racing truck in the slot, upright at the point, facing -Z.
    Vehicle* SeatTruck(int32_t slot, const Vec3& at = Vec3{0.0f, 0.7f, 0.0f}) {
        // When no truck can be made the slot stays untouched and the caller gets null, which the
        // tests assert against.
        Vehicle* truck = MakeTruck(test::CarStart(at.x, at.y, at.z));
        if (truck == nullptr) return nullptr;
        PlayerSlot& entry = m_logic.GetPlayers().GetSlot(slot);
        entry.m_kind = kSlotRacing;
        entry.m_entity = truck->m_id;
        return truck;
    }
    BaseEntity* Spawn(const char* def, const char* name, const Vec3& at = Vec3{}) {
        BaseEntity* entity =
            m_container->GetEntity(m_container->SpawnEntity(def, m_defs->Find(def), name, kNoEntity, false));
        // Only a translation is set, so the entity has no rotation; for path objects the points
        // are added afterwards by the test.
        if (entity != nullptr) entity->SetTransform(Matrix4::FromTranslation(at));
        return entity;
    }
    // One frame of the respawn timers.
    void Frame(float delta) {
        // Delta and game time advance together. Only the respawn timers run, no physics and no
        // state thread, so a truck keeps the position and velocity the test gave it.
        GetGameTimer().SetDelta(delta);
        GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + delta);
        m_rules->UpdateRespawnTimers();
    }
    // The values of the gameplay events of one kind shown for the racer.
    std::vector<std::string> Events(int32_t event, int32_t racer) const {
        // The prefix runs on past the racer number, so racer 1 does not match racer 10. The whole
        // log is read, and events from earlier in the test are included.
        const std::string prefix =
            "Gameplay event " + std::to_string(event) + " racer " + std::to_string(racer) + " value ";
        std::vector<std::string> values;
        for (const std::string& text : m_log->Texts(LOG_INFO))
            if (text.rfind(prefix, 0) == 0) values.push_back(text.substr(prefix.size()));
        return values;
    }

    GameLogic m_logic;
    GameplayRules* m_rules = nullptr;
    std::string m_savedRespawnTime;
    std::string m_savedAutoRespawnTime;
};

// A pause of 3 s takes twelve frames of 0.25 s: after eleven, 0.25 s is left and the truck is
// still held; the twelfth releases it. The countdown shows 3, 2 and 1, never 0.
TEST_F(RulesRespawnTest, TheRepairPauseCountsDownWholeSecondsThenGivesControlBack) {
    g_svRespawnTime.SetFromString("3");
    struct Case {
        int32_t racer;
        std::vector<std::string> countdown; // only players see it
    } cases[] = {{0, {"3", "2", "1"}}, {9, {}}};
    ASSERT_TRUE(m_rules->EnterState(kRulesStateActive));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.racer);
        Vehicle* truck = SeatTruck(c.racer);
        ASSERT_NE(truck, nullptr);
        // Bots start with their AI on and players with it off, so the checks after the pause show
        // that each gets back its own kind of control.
        truck->m_aiEnabled = c.racer >= kHumanRacerCount;
        truck->m_throttle = 1.0f;
        ASSERT_TRUE(m_rules->RespawnRacer(c.racer));
        EXPECT_EQ(Events(3, c.racer), std::vector<std::string>{"0"});
        EXPECT_TRUE(truck->m_held);
        EXPECT_FALSE(truck->m_aiEnabled);
        // A held player still counts as the driver; a held bot has neither player nor AI control.
        EXPECT_EQ(truck->m_playerControlled, c.racer < kHumanRacerCount);
        EXPECT_FLOAT_EQ(truck->m_throttle, 0.0f);
        EXPECT_TRUE(m_rules->IsRespawnPending(c.racer));

        Frame(0.25f);
        // A second request during the pause is refused.
        EXPECT_FALSE(m_rules->RespawnRacer(c.racer));
        // The refused request must not be counted as a respawn.
        EXPECT_EQ(m_rules->m_respawnCount[c.racer], 1);
        for (int32_t frame = 1; frame < 11; ++frame) Frame(0.25f);
        EXPECT_TRUE(truck->m_held); // 0.25 s left
        Frame(0.25f);
        EXPECT_EQ(Events(4, c.racer), c.countdown);
        EXPECT_FALSE(m_rules->IsRespawnPending(c.racer));
        EXPECT_FALSE(truck->m_held);
        EXPECT_EQ(truck->m_aiEnabled, c.racer >= kHumanRacerCount);
        EXPECT_EQ(truck->m_playerControlled, c.racer < kHumanRacerCount);
        // Once the pause is over the racer may ask again.
        EXPECT_TRUE(m_rules->RespawnRacer(c.racer));
    }
}

// The end of the pause gives control back only while the race is Active. Here the finish begins
// during the pause, so releasing the truck would let it drive on after the end.
TEST_F(RulesRespawnTest, APauseEndingOutsideTheRaceKeepsTheVehicleHeld) {
    g_svRespawnTime.SetFromString("1");
    ASSERT_TRUE(m_rules->EnterState(kRulesStateActive));
    Vehicle* truck = SeatTruck(0);
    ASSERT_NE(truck, nullptr);
    ASSERT_TRUE(m_rules->RespawnRacer(0));
    ASSERT_TRUE(m_rules->EnterState(kRulesStateFinish));
    // Longer than the pause of 1 s, so a single frame ends it.
    Frame(1.5f);
    EXPECT_FALSE(m_rules->IsRespawnPending(0));
    EXPECT_TRUE(truck->m_held);
    EXPECT_FALSE(truck->m_playerControlled);
}

// Mode None ignores the respawn time of 3 s: no pause, no hold and no event 3, but the vehicle
// still comes back as a ghost and the respawn is counted.
TEST_F(RulesRespawnTest, TheFreeModeRespawnsAtOnceWithoutARace) {
    g_svRespawnTime.SetFromString("3");
    m_rules->m_gameplayType = kGameplayNone;
    Vehicle* truck = SeatTruck(0);
    ASSERT_NE(truck, nullptr);
    EXPECT_TRUE(m_rules->RespawnRacer(0));
    EXPECT_FALSE(m_rules->IsRespawnPending(0));
    EXPECT_FALSE(truck->m_held);
    EXPECT_TRUE(truck->m_ghost);
    EXPECT_EQ(m_rules->m_respawnCount[0], 1);
    EXPECT_TRUE(Events(3, 0).empty());
    // In a race mode nothing happens before the race runs.
    m_rules->m_gameplayType = kGameplayOffroadRace;
    EXPECT_FALSE(m_rules->RespawnRacer(0));
    EXPECT_EQ(m_rules->m_respawnCount[0], 1);
}

// Being on the roof is not enough: the time counts only while the truck hardly moves. At a speed
// of 4 the timer stays at 0, at 0.05 it runs.
TEST_F(RulesRespawnTest, AnUpsideDownTruckIsStuckOnlyOnceItStopsRolling) {
    Vehicle* truck = SeatTruck(0);
    ASSERT_NE(truck, nullptr);
    // Half a turn about the Z axis points the truck's up direction downwards.
    Matrix4 onItsRoof = Matrix4::RotationZ(kPi);
    onItsRoof.SetTranslation(Vec3{0.0f, 3.0f, 0.0f});
    truck->SetTransform(onItsRoof);
    ASSERT_TRUE(truck->IsUpsideDown());

    // Before the race a stuck truck is not respawned, and nothing counts.
    for (int32_t frame = 0; frame < 10; ++frame) Frame(0.5f);
    // Ten frames of 0.5 s are 5 s, well past the limit of 3 s, so it is the missing race that
    // stops the respawn.
    EXPECT_EQ(m_rules->m_autoRespawnCount[0], 0);
    EXPECT_EQ(m_rules->m_respawnCount[0], 0);

    ASSERT_TRUE(m_rules->EnterState(kRulesStateActive));
    truck->SetLinearVelocity(Vec3{4.0f, 0.0f, 0.0f});
    for (int32_t frame = 0; frame < 10; ++frame) Frame(0.5f);
    EXPECT_FLOAT_EQ(m_rules->m_stuckTime[0], 0.0f);
    EXPECT_EQ(m_rules->m_respawnCount[0], 0);

    truck->SetLinearVelocity(Vec3{0.05f, 0.0f, 0.0f});
    for (int32_t frame = 0; frame < 6; ++frame) Frame(0.5f);
    // Six frames give exactly 3.0 s. The limit has to be exceeded, not just reached, so the
    // respawn comes with the seventh frame.
    EXPECT_FLOAT_EQ(m_rules->m_stuckTime[0], 3.0f);
    EXPECT_EQ(m_rules->m_respawnCount[0], 0);
    Frame(0.5f);
    EXPECT_EQ(m_rules->m_autoRespawnCount[0], 1);
    EXPECT_EQ(m_rules->m_respawnCount[0], 1);
    EXPECT_FALSE(truck->IsUpsideDown());
    Frame(0.5f);
    // Once the truck is upright again the next frame clears its timer; otherwise the respawn would
    // repeat every frame.
    EXPECT_FLOAT_EQ(m_rules->m_stuckTime[0], 0.0f);
    EXPECT_EQ(m_rules->m_autoRespawnCount[0], 1);
}

// A wreck counts as stuck even when upright. Seven frames of 0.5 s pass the 3 s limit, and the
// respawn restores full health as well as clearing the wreck flag.
TEST_F(RulesRespawnTest, AWreckIsStuckAndComesBackRepaired) {
    ASSERT_TRUE(m_rules->EnterState(kRulesStateActive));
    Vehicle* truck = SeatTruck(0);
    ASSERT_NE(truck, nullptr);
    truck->m_wrecked = true;
    truck->m_health = 1.0f;
    for (int32_t frame = 0; frame < 7; ++frame) Frame(0.5f);
    EXPECT_EQ(m_rules->m_autoRespawnCount[0], 1);
    EXPECT_FALSE(truck->m_wrecked);
    EXPECT_FLOAT_EQ(truck->m_health, truck->m_maxHealth);
}

// A positive lock time means boosting is still forbidden, so the vehicle returns empty and marked
// so; a negative one means no lock, and it returns with 100.
TEST_F(RulesRespawnTest, ARespawnDuringTheBoostLockHasNoFuel) {
    struct Case {
        float lockTime, fuel;
        bool emptyMark;
    } cases[] = {{2.0f, 0.0f, true}, {-1.0f, 100.0f, false}};
    Vehicle* truck = SeatTruck(0);
    ASSERT_NE(truck, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lockTime);
        m_rules->m_boostLockTime = c.lockTime;
        // Half full before each respawn, so both outcomes are a visible change.
        truck->m_boostFuel = 50.0f;
        m_rules->RespawnAt(Vec3{}, 0);
        EXPECT_FLOAT_EQ(truck->m_boostFuel, c.fuel);
        EXPECT_EQ(truck->m_boostEmpty, c.emptyMark);
    }
}

// The target lies at the truck's own z, 55 units further along x, so facing it means the direction
// (1, 0, 0). With the arrow disabled the truck keeps the heading it had, -Z.
TEST_F(RulesRespawnTest, ARespawnedVehicleFacesItsTargetUnlessTheModeHasNoArrow) {
    struct Case {
        bool disableArrow;
        Vec3 facing;
    } cases[] = {{false, Vec3{1.0f, 0.0f, 0.0f}}, {true, Vec3{0.0f, 0.0f, -1.0f}}};
    Vehicle* truck = SeatTruck(0, Vec3{5.0f, 0.7f, 5.0f});
    ASSERT_NE(truck, nullptr);
    BaseEntity* target = Spawn("marker", "target", Vec3{60.0f, 0.0f, 5.0f});
    ASSERT_NE(target, nullptr);
    m_rules->m_gpsTargets[0] = target->m_id.value;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disableArrow);
        // Undoes the turn of the first case, which the second would otherwise inherit.
        truck->SetTransform(test::CarStart(5.0f, 0.7f, 5.0f));
        m_rules->m_disableGpsArrow = c.disableArrow;
        // A zero vector stands for no given place: the vehicle is put back at its own position,
        // here (5, 5), not at the origin.
        m_rules->RespawnAt(Vec3{}, 0);
        const Vec3 dir = truck->GetDir();
        EXPECT_NEAR(dir.x, c.facing.x, 1e-3f);
        EXPECT_NEAR(dir.z, c.facing.z, 1e-3f);
        // Set down where it was, 6.5 above it with no ground under it.
        const Vec3 at = truck->GetWorldPosition();
        EXPECT_NEAR(at.x, 5.0f, 1e-3f);
        EXPECT_NEAR(at.z, 5.0f, 1e-3f);
        EXPECT_TRUE(truck->m_ghost);
    }
}

// The comparison is case-sensitive and looks at "Aut" only: Autobahn counts, while Au is too
// short. The race is not Active here, so a trigger works without the state RespawnRacer asks for.
TEST_F(RulesRespawnTest, ARespawnTriggerIsNamedByItsFirstThreeCharacters) {
    struct Case {
        const char* name;
        bool respawns;
    } cases[] = {{"AutoRespawnTrigger", true},
                 {"Autobahn", true},
                 {"Au", false},
                 {"aut_lower", false},
                 {"Checkpoint01", false}};
    Vehicle* truck = SeatTruck(0);
    ASSERT_NE(truck, nullptr);
    // The rules' counter adds up over the cases, so the expected value is a running total.
    int32_t count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BaseEntity* trigger = Spawn("trigger", c.name);
        ASSERT_NE(trigger, nullptr);
        m_rules->OnEnterCheckPoint(trigger, truck);
        count += c.respawns ? 1 : 0;
        EXPECT_EQ(m_rules->m_respawnCount[0], count);
    }
    // Not on a network client, and not for a vehicle of no racer.
    BaseEntity* trigger = Spawn("trigger", "AutoRespawnTrigger2");
    m_logic.SetNetworkRole(false, true);
    m_rules->OnEnterCheckPoint(trigger, truck);
    // Back to a local game, so that the next call is refused for the missing racer and not for the
    // client role.
    m_logic.SetNetworkRole(false, false);
    m_rules->OnEnterCheckPoint(trigger, Spawn("marker", "stranger"));
    EXPECT_EQ(m_rules->m_respawnCount[0], count);
}

// Distances are taken to the segments, not just to their end points. From (0, 20) the first path
// is 30 away and the second 10, at (10, 20). The last two pass only 1 unit away, but one has a
// number past 7 and the other belongs to a different trigger name.
TEST_F(RulesRespawnTest, ARespawnTriggerPutsTheVehicleOnTheNearestPointOfItsPaths) {
    Vehicle* truck = SeatTruck(0, Vec3{0.0f, 0.7f, 20.0f});
    ASSERT_NE(truck, nullptr);
    BaseEntity* trigger = Spawn("trigger", "AutoRespawnTrigger7");
    struct Path {
        const char* name;
        std::vector<Vec3> points;
    } paths[] = {
        {"AutoRespawnTrigger7_RespawnPath1", {{30, 0, 0}, {30, 0, 40}}},
        // The nearest: its second segment passes 10 units east of the truck.
        {"AutoRespawnTrigger7_RespawnPath3", {{-40, 0, 0}, {10, 0, 0}, {10, 0, 40}}},
        {"AutoRespawnTrigger7_RespawnPath8", {{1, 0, 20}, {2, 0, 20}}}, // past the seventh
        {"Other_RespawnPath2", {{0, 0, 21}, {0, 0, 22}}},
    };
    for (const Path& p : paths) {
        auto* path = KyvCast<PathObject>(Spawn("path", p.name));
        ASSERT_NE(path, nullptr);
        // The order matters: consecutive points form the segments that are searched.
        for (const Vec3& point : p.points) path->AddPoint(point);
    }
    m_rules->OnEnterCheckPoint(trigger, truck);
    const Vec3 at = truck->GetWorldPosition();
    EXPECT_NEAR(at.x, 10.0f, 1e-3f);
    EXPECT_NEAR(at.z, 20.0f, 1e-3f);
    EXPECT_EQ(m_rules->m_respawnCount[0], 1);

    // A racer in its repair pause passes through.
    m_rules->m_respawnDelay[0] = 1.0f;
    // Back to the starting place, where the trigger would move the truck again if the pause did
    // not stop it.
    truck->SetTransform(test::CarStart(0.0f, 0.7f, 20.0f));
    m_rules->OnEnterCheckPoint(trigger, truck);
    EXPECT_EQ(m_rules->m_respawnCount[0], 1);
}

// First the mesh point below the truck is free and is used; then a crate covers it and the search
// has to move on to another point.
TEST_F(RulesRespawnTest, ARespawnGoesToTheNearestMeshPointClearOfObstacles) {
    navtest::SceneGrid grid(0.0f, 0.0f, 64.0f, 64.0f);
    navtest::FlatGrid(GetNavMesh(), 0, 0, 6, 6, 0.0f);
    Vehicle* truck = SeatTruck(0, Vec3{20.0f, 0.7f, 20.0f});
    ASSERT_NE(truck, nullptr);
    // The clearance needed around a mesh point is derived from the vehicle's bounds, so it needs a
    // real size.
    truck->SetLocalBounds(Vec3{-1.5f, 0.0f, -2.5f}, Vec3{1.5f, 2.0f, 2.5f}); // the test model has none
    // The mesh point under the truck, then the same with a crate standing on it.
    m_rules->RespawnAt(Vec3{}, 0);
    Vec3 at = truck->GetWorldPosition();
    EXPECT_NEAR(at.x, 20.0f, 1e-3f);
    EXPECT_NEAR(at.z, 20.0f, 1e-3f);

    // The box added below reaches 2 units to each side, covering x and z from 18 to 22.
    BaseEntity* crate = Spawn("marker", "crate", Vec3{20.0f, 0.0f, 20.0f});
    ASSERT_TRUE(
        Obstacle::AddBox(ObstacleList::Register(crate), Vec3{-2, -1, -2}, Vec3{2, 2, 2}, kObstacleHard));
    truck->SetTransform(test::CarStart(20.0f, 0.7f, 20.0f));
    m_rules->RespawnAt(Vec3{}, 0);
    at = truck->GetWorldPosition();
    const float radius = BoundingBox{truck->m_localBoundsMin, truck->m_localBoundsMax}.Radius();
    // Repeats the clearance check at the chosen point with 0.8 of the vehicle's radius; the truck
    // itself is left out, as it now stands there.
    EXPECT_FALSE(ObstacleList::TestSphere(0.8f * radius, Vec3{at.x, 0.0f, at.z}, truck, false));
    // The larger of the x and z offsets has to exceed 4, which is more than 2 beyond the crate's
    // edge, and stay below 12, so the truck lands clear but still close by.
    EXPECT_GT(std::max(std::fabs(at.x - 20.0f), std::fabs(at.z - 20.0f)), 4.0f);
    EXPECT_LT(std::max(std::fabs(at.x - 20.0f), std::fabs(at.z - 20.0f)), 12.0f);
}

} // namespace
} // namespace kyv::ai
