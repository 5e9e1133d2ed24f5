// The racers' vehicles at the start points: the grid in name order, the
// size of the field, bots whose vehicle fails, the bots' paint, split
// screen, and the start point of a late joiner.
#include <gtest/gtest.h>

#include <string>

#include "physics/PhysicsWorld.h"
#include "render/ModelInstance.h"
#include "rules/RacerSpawning.h"
#include "tests/rules/RosterSupport.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/TagPoint.h"

namespace kyv::ai {
namespace {

using rostertest::RosterFixture;

// Builds a row of start points, prepares bot records from slot 8 upwards, runs the rules' spawning
// and then reads the outcome back through the player slots. The points stand 10 units apart, so a
// vehicle's X tells which point it was given. Points and records have to be in place before the
// spawn call, which hands out the points. The last tests leave that path and check the search for
// a late joiner's position, the level's list of start points and the lookup of tag points by name.
class RacerSpawningTest : public RosterFixture {
protected:
    // A start point at (x, 0, 0) facing -Z.
    SpawnSpot* AddSpot(const char* name, float x) {
        BaseEntity* entity = Spawn(*m_defs->Find("SpawnSpot"), name);
        auto* spot = KyvCast<SpawnSpot>(entity);
        EXPECT_NE(spot, nullptr);
        // The direction is the first argument and the position the second.
        if (spot != nullptr) spot->SetPosDir(Vec3{0.0f, 0.0f, -1.0f}, Vec3{x, 0.0f, 0.0f});
        return spot;
    }
    // Start01 .. StartNN made last to first, 10 units apart along X.
    void AddSpots(int32_t count) {
        // Creation order is the reverse of name order, so the expected positions come out only if
        // the points get sorted. With a count of 4, Start04 at X 30 is made first and Start01 at X
        // 0 last.
        for (int32_t i = count; i >= 1; --i) {
            char name[16];
            // The leading zero keeps byte order equal to number order: Start02 sorts before
            // Start10, while Start2 would sort after it.
            std::snprintf(name, sizeof name, "Start%02d", i);
            AddSpot(name, float(i - 1) * 10.0f);
        }
    }
    // A bot record as the roster prepares it.
    void PrepareBot(int32_t slot, const char* def, const char* name = "") {
        Slot(slot).m_name = name;
        Slot(slot).m_userInfo = ScriptDict(GetScriptServer().GetState());
        Slot(slot).m_userInfo.SetString("vehicle_def", def);
    }
    Vehicle* VehicleOf(int32_t slot) { return KyvCast<Vehicle>(EntityId::Get(Slot(slot).m_entity)); }
    float XOf(int32_t slot) {
        Vehicle* vehicle = VehicleOf(slot);
        // No start point lies at -1, so a missing vehicle cannot pass for one at an expected
        // position.
        return vehicle != nullptr ? vehicle->GetWorldPosition().x : -1.0f;
    }
    std::string SkinOf(int32_t slot) {
        Vehicle* vehicle = VehicleOf(slot);
        const char* skin = vehicle != nullptr ? vehicle->GetSkinName() : nullptr;
        // A missing vehicle and a vehicle without a skin both give the empty string; building a
        // std::string from a null pointer would be undefined.
        return skin != nullptr ? skin : "";
    }
};

TEST_F(RacerSpawningTest, FourStartPointsTakeThePlayerAndThreeOfFiveBotsInNameOrder) {
    AddSpots(4);
    m_rules->m_botCount = 5;
    // Five bots compete for the three points the player leaves: slots 8, 9 and 10 get X 10, 20 and
    // 30, and slot 11 is the first to go without.
    for (int32_t k = 0; k < 5; ++k) PrepareBot(8 + k, "truck_b");
    m_rules->SpawnRacerVehicles();

    ASSERT_NE(VehicleOf(0), nullptr);
    EXPECT_STREQ(VehicleOf(0)->GetName(), "playerVeh");
    EXPECT_EQ(XOf(0), 0.0f);
    EXPECT_EQ(Slot(0).m_kind, kSlotRacing);
    EXPECT_EQ(Slot(0).m_color, 0xFF0000FFu);
    EXPECT_TRUE(VehicleOf(0)->m_held); // racers wait for the start
    for (int32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        ASSERT_NE(VehicleOf(8 + k), nullptr);
        EXPECT_EQ(XOf(8 + k), float(k + 1) * 10.0f);
        EXPECT_EQ(Slot(8 + k).m_kind, kSlotRacing);
        // The records were prepared with empty names, so the spawning has to supply one, and the
        // vehicle must be registered under that same name.
        EXPECT_FALSE(Slot(8 + k).m_name.IsEmpty());
        EXPECT_STREQ(VehicleOf(8 + k)->GetName(), Slot(8 + k).m_name.c_str());
        EXPECT_EQ(m_container->FindEntityByName(Slot(8 + k).m_name.c_str()), VehicleOf(8 + k));
        EXPECT_NEAR(VehicleOf(8 + k)->GetDir().z, -1.0f, 1e-5f);
    }
    EXPECT_EQ(Slot(11).m_kind, kSlotEmpty);
    EXPECT_EQ(VehicleOf(11), nullptr);
    // The player and three bots; a bot without a point must not count as active.
    EXPECT_EQ(m_logic.GetPlayers().CountActivePlayers(), 4);
}

TEST_F(RacerSpawningTest, ANetworkGameReservesRoomForTwoRacersWhateverMaxPlayers) {
    struct Case {
        const char* title;
        const char* maxPlayers;
        bool remote;
        int32_t bots;
    };
    // The field holds at least two, and the host and a connected client use up places first: 2 - 1
    // = 1 bot, 2 - 2 = 0 bots, 4 - 1 = 3 bots.
    const Case cases[] = {
        {"one player allowed still gives the bot a place", "1", false, 1},
        {"a connected client takes that place", "1", true, 0},
        {"four players: three bots", "4", false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The cases share one fixture, so vehicles, start points and slots of the previous case
        // have to go before the next is set up.
        m_container->RemoveAll();
        for (int32_t slot = 0; slot < 16; ++slot) m_logic.GetPlayers().ClearPlayerSlot(slot);
        m_logic.SetNetworkRole(true, false);
        SetCvar("sv_maxPlayers", c.maxPlayers);
        // Six points and five bots are more than any case needs, so the player limit alone decides
        // the result.
        AddSpots(6);
        if (c.remote) Slot(1).m_kind = kSlotConnected;
        m_rules->m_botCount = 5;
        for (int32_t k = 0; k < 5; ++k) PrepareBot(8 + k, "truck_b");
        m_rules->SpawnRacerVehicles();
        int32_t bots = 0;
        // Looks at slots 8 to 15 although only 8 to 12 are prepared, so a vehicle in an unprepared
        // slot would be counted too.
        for (int32_t k = 0; k < 8; ++k) bots += VehicleOf(8 + k) != nullptr;
        EXPECT_EQ(bots, c.bots);
        // Network games race fully upgraded vehicles.
        if (VehicleOf(8) != nullptr) {
            EXPECT_EQ(VehicleOf(8)->m_bodyKit, 5);
        }
    }
}

TEST_F(RacerSpawningTest, ANetworkHostWithoutARecordRacesUnderItsNickName) {
    m_logic.SetNetworkRole(true, false);
    SetCvar("net_nickname", "HostNick");
    AddSpots(2);
    m_rules->m_botCount = 0;
    Slot(0).m_name.Clear();
    m_rules->SpawnRacerVehicles();
    EXPECT_EQ(Slot(0).m_kind, kSlotRacing);
    EXPECT_STREQ(Slot(0).m_name.c_str(), "HostNick");
    SetCvar("net_nickname", "");
}

TEST_F(RacerSpawningTest, ABotWhoseVehicleFailsLeavesItsStartPointToTheNext) {
    AddSpots(3);
    m_rules->m_botCount = 3;
    PrepareBot(8, "not_a_vehicle", "Lost");
    // An empty def name is the second way to fail, beside a name that matches no vehicle.
    PrepareBot(9, "", "NoDef");
    PrepareBot(10, "truck_b", "Next");
    m_rules->SpawnRacerVehicles();
    EXPECT_TRUE(m_log->Has(LOG_FATAL, "Cannot create vehicle for bot from def not_a_vehicle"));
    EXPECT_EQ(VehicleOf(8), nullptr);
    EXPECT_EQ(Slot(8).m_kind, kSlotEmpty);
    EXPECT_EQ(m_container->FindEntityByName("Lost"), nullptr);
    EXPECT_EQ(VehicleOf(9), nullptr);
    // Had the two failed bots used up their points, X 10 and 20 would be gone and this bot would
    // have no vehicle, giving -1.
    EXPECT_EQ(XOf(10), 10.0f);
}

TEST_F(RacerSpawningTest, APlayerWithoutVehicleLeavesTheFirstPointToTheBots) {
    AddSpots(2);
    Slot(0).m_userInfo = ScriptDict(GetScriptServer().GetState());
    Slot(0).m_userInfo.SetString("vehicle_def", "no_such_truck");
    m_rules->m_botCount = 1;
    PrepareBot(8, "truck_b");
    m_rules->SpawnRacerVehicles();
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "Can not spawn vehicle for player from def 'no_such_truck'"));
    EXPECT_EQ(VehicleOf(0), nullptr);
    EXPECT_EQ(XOf(8), 0.0f);
}

TEST_F(RacerSpawningTest, SplitScreenPutsTheSecondPlayerOnTheSecondPoint) {
    AddSpots(3);
    m_logic.SetSplitScreen(true);
    Slot(1).m_name = "second";
    // Two players take X 0 and 10, which leaves one of the three points for four bots.
    m_rules->m_botCount = 4;
    for (int32_t k = 0; k < 4; ++k) PrepareBot(8 + k, "truck_b");
    m_rules->SpawnRacerVehicles();
    ASSERT_NE(VehicleOf(1), nullptr);
    // The vehicle has a fixed name of its own and does not take the record's name, "second".
    EXPECT_STREQ(VehicleOf(1)->GetName(), "playerVeh2");
    EXPECT_EQ(XOf(1), 10.0f);
    EXPECT_EQ(Slot(1).m_kind, kSlotRacing);
    EXPECT_EQ(XOf(8), 20.0f);
    EXPECT_EQ(VehicleOf(9), nullptr);
}

TEST_F(RacerSpawningTest, BotsInThePlayersVehicleNeverWearThePlayersPaint) {
    for (const char* playerSkin : {"sand", "green", "red"}) {
        // The bots' paint depends on random numbers, so one seed could pass by luck; three skins
        // with six seeds make 18 runs.
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(std::string(playerSkin) + " seed " + std::to_string(seed));
            m_container->RemoveAll();
            for (int32_t slot = 0; slot < 16; ++slot) m_logic.GetPlayers().ClearPlayerSlot(slot);
            SRand(seed);
            // One point for the player and seven for the bots. A bot without a vehicle would
            // report an empty skin and pass the comparison below without testing anything.
            AddSpots(8);
            Slot(0).m_userInfo = ScriptDict(GetScriptServer().GetState());
            Slot(0).m_userInfo.SetString("vehicle_skin", playerSkin);
            m_rules->m_botCount = 7;
            for (int32_t k = 0; k < 7; ++k) PrepareBot(8 + k, "Vehicle_TEST1");
            m_rules->SpawnRacerVehicles();
            ASSERT_EQ(SkinOf(0), playerSkin);
            for (int32_t k = 0; k < 7; ++k) {
                EXPECT_NE(SkinOf(8 + k), playerSkin) << k;
                // The chosen skin must also be written back to the bot's record, so that record
                // and vehicle agree.
                EXPECT_EQ(UserString(8 + k, "vehicle_skin"), SkinOf(8 + k)) << k;
            }
        }
    }
    // A bot in another vehicle takes its skin by slot: slot 8 the second.
    m_container->RemoveAll();
    AddSpots(2);
    m_rules->m_botCount = 1;
    PrepareBot(8, "truck_b");
    m_rules->SpawnRacerVehicles();
    EXPECT_EQ(SkinOf(8), "green");
}

TEST_F(RacerSpawningTest, ALateJoinerGetsTheFirstFreePointThenOneBehindTheHost) {
    ASSERT_TRUE(entitytest::StartTestPhysicsWorld(200.0f));
    AddSpots(3);
    // The search is called directly here, without the racers' spawning before it, so the test
    // sorts the points itself.
    SpawnSpot::SortByName();
    PhysicsObject* blockers[3] = {};
    // A blocker need not sit exactly on the point: this one is 0.5 off to the side, the next 1
    // above its point.
    blockers[0] = PhysicsWorld::CreateStaticSphere(nullptr, 1.0f, Vec3{0.5f, 0.0f, 0.0f}, 13);
    blockers[2] = PhysicsWorld::CreateStaticSphere(nullptr, 1.0f, Vec3{20.0f, 1.0f, 0.0f}, 14);
    PhysicsObject* other = PhysicsWorld::CreateStaticSphere(nullptr, 1.0f, Vec3{10.0f, 0.0f, 0.0f}, 2);
    Matrix4 at;
    ASSERT_TRUE(FindSpawnPosition(at));
    EXPECT_EQ(at.GetTranslation().x, 10.0f); // a body of another group does not take a point
    // The facing direction is the negated third row of the matrix, here the point's own -Z.
    EXPECT_NEAR(-at.GetRow(2).z, -1.0f, 1e-5f);

    // The centre is 1.5 from the point and the radius is 1, so the sphere's surface comes within
    // 0.5 of it.
    blockers[1] = PhysicsWorld::CreateStaticSphere(nullptr, 1.0f, Vec3{10.0f, 0.0f, 1.5f}, 13);
    const Matrix4 before = at;
    EXPECT_FALSE(FindSpawnPosition(at)); // all taken and no host vehicle
    // A failed search must leave the caller's matrix as it was.
    EXPECT_EQ(at.GetTranslation().x, before.GetTranslation().x);

    Vehicle* host = SpawnVehicleByDefName("Vehicle_TEST1");
    ASSERT_NE(host, nullptr);
    host->SetPosDir(Vec3{1.0f, 0.0f, 0.0f}, Vec3{50.0f, 2.0f, 50.0f});
    // The search finds the host's vehicle through the entity id in slot 0.
    Slot(0).m_entity = host->m_id;
    ASSERT_TRUE(FindSpawnPosition(at));
    // The host at (50, 2, 50) faces +X, so 10 behind it is X 40; 5 above it is Y 7, and Z stays
    // 50.
    EXPECT_NEAR(at.GetTranslation().x, 40.0f, 1e-4f);
    EXPECT_NEAR(at.GetTranslation().y, 7.0f, 1e-4f);
    EXPECT_NEAR(at.GetTranslation().z, 50.0f, 1e-4f);
    EXPECT_NEAR(-at.GetRow(2).x, 1.0f, 1e-5f);

    m_container->RemoveAll();
    // These bodies were made by hand and belong to no entity, so removing the entities does not
    // delete them; they go before the physics world is stopped.
    for (PhysicsObject* body : blockers) PhysicsWorld::DeleteObject(body);
    PhysicsWorld::DeleteObject(other);
    entitytest::StopTestPhysicsWorld();
}

TEST_F(RacerSpawningTest, TheLevelListsAtMost32SpawnSpotsAndForgetsRemovedOnes) {
    AddSpots(32);
    EXPECT_EQ(SpawnSpot::GetCount(), 32);
    // The 33rd point is still created as an entity, but the list does not take it.
    SpawnSpot* extra = AddSpot("Start33", 320.0f);
    ASSERT_NE(extra, nullptr);
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "Too many SpawnSpots on level (maximum allowed '32')"));
    EXPECT_EQ(SpawnSpot::GetCount(), 32);
    SpawnSpot::SortByName();
    EXPECT_STREQ(SpawnSpot::Get(0)->GetName(), "Start01");
    SpawnSpot::Get(0)->Remove();
    EXPECT_EQ(SpawnSpot::GetCount(), 31);
    // Removal takes effect at once and closes the gap, keeping the sorted order.
    EXPECT_STREQ(SpawnSpot::Get(0)->GetName(), "Start02");
    // With 31 left the last valid index is 30; an index past the end gives null.
    EXPECT_EQ(SpawnSpot::Get(31), nullptr);
    m_container->RemoveAll();
    EXPECT_EQ(SpawnSpot::GetCount(), 0);
}

TEST_F(RacerSpawningTest, TagPointsAreFoundByTheBeginningOfTheirNames) {
    const EntityDef& def = *m_defs->Find("TagPoint");
    for (int32_t i = 0; i < 40; ++i) Spawn(def, ("BonusSpawnPoint" + std::to_string(i)).c_str());
    Spawn(def, "Target_a");
    Spawn(def, "Target_b")->Remove();
    Spawn(def, "bonusSpawnPoint_lower");
    TagPoint* points[TagPoint::kMaxBonusSpawnPoints] = {};
    // Forty names match but the array holds 32. Counting in byte order, 1 + 1 + 10 + 1 + 10 + 1 +
    // 8 = 32, which makes number 37 the last one kept.
    EXPECT_EQ(TagPoint::GetBonusSpawnPoints(points), 32);
    // The first 32 in byte order of the names: 0, 1, 10..19, 2, 20..29, 3, 30..37.
    EXPECT_STREQ(points[31]->GetName(), "BonusSpawnPoint37");
    // Ten seeds, because a removed Target_b that was still listed could escape a single random
    // pick.
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        SRand(seed);
        TagPoint* found = TagPoint::FindRandom("Target_");
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->GetName(), "Target_a");
    }
    EXPECT_EQ(TagPoint::FindRandom("Nothing"), nullptr);
}

} // namespace
} // namespace kyv::ai
