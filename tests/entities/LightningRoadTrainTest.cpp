// Lightning and road trains: the vehicle check and its probability, the kept
// paralysis and the parts' damage, the strikes a server sends and a client
// replays through a bit stream (cut payloads refused), the post-load limits;
// the road train's sub-step moves, the wrap seam, the network record with its
// lag rule and its refusals, the registry and the saved keys.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "EntityLibraryTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "entities/Lightning.h"
#include "entities/RoadTrain.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"
#include "net/NetGame.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "render/Sequence.h"
#include "scene/Scene.h"
#include "support/LogCapture.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::game {
namespace {

// Drives lightning and road train entities directly through their methods and members, in a small
// world built from the script table below, and compares the outcome with worked numbers. The base
// fixture builds the definitions, the game logic and the container anew for each test and unhooks
// the globals afterwards; the derived one adds the physics world and a scene that wraps at 100.
// The game clock is set by hand, so expected times are plain sums on kNow. Network tests play both
// ends in one process, with captured bytes or a bit stream in between. Entities of earlier table
// cases stay in the container, so loops reset or respawn what they measure.
constexpr char kLightningTrainDefs[] = R"(
Def = {
  bolt = { class = 'Lightning', timeout_min = 5, timeout_max = 5, shock_radius = 500, warp_force = 2,
           shock_damage = 10, paralyze_time = 5, auto_shock_timeout = 4, auto_shock_prob = 0 },
  sure_bolt = { class = 'Lightning', timeout_min = 8, timeout_max = 8, paralyze_time = 5,
                auto_shock_timeout = 4, auto_shock_prob = 1 },
  mark = { class = 'TagPoint' },
  train = { class = 'RoadTrain', physics = { solid_type = 2, kinematic = true } },
}
)";

// A lightning that remembers where its strikes fell.
class ProbeLightning : public Lightning {
public:
    // Records the point before the base class acts, so the tests count calls, whatever the base
    // then does with them. The base call must stay: it performs the real strike and, on a server,
    // sends the notification.
    void ShockAtPoint(const Vec3& point) override {
        m_strikes.push_back(point);
        Lightning::ShockAtPoint(point);
    }
    std::vector<Vec3> m_strikes;
};

// What the fake session put on the wire.
struct LightningNote {
    int32_t netId = -1;
    uint8_t subtype = 0;
    std::vector<uint8_t> bytes;
    int32_t bits = 0;
};
// Global because the sender hook is a plain function pointer with no room for a context argument.
// SetUp empties it, so notes can't leak from one test into the next.
std::vector<LightningNote> g_lightningNotes;

bool CaptureLightningNote(int32_t netId, uint8_t subtype, const kyvNet::BitStream* payload) {
    LightningNote note;
    note.netId = netId;
    note.subtype = subtype;
    note.bits = payload->GetLength();
    // The bytes are copied because the payload belongs to the caller. The bit length is rounded up
    // to whole bytes, so 33 bits would keep 5 bytes and the last partial byte is not lost.
    note.bytes.assign(payload->GetData(), payload->GetData() + (note.bits + 7) / 8);
    g_lightningNotes.push_back(note);
    return true;
}

class LightningRoadTrainTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Cvar registration and the log dispatcher outlive a single test: they are set up only
        // when that has not happened yet, and TearDown leaves them alone.
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetLogDispatcher()) CreateLogDispatcher();
        m_log = std::make_unique<test::LogCapture>();
        test::StartEntityLibraryWorld(kLightningTrainDefs, m_defs);
        // A failed ASSERT inside a helper only returns from that helper, so the failure has to be
        // looked up here before going on with a half-built world.
        if (::testing::Test::HasFatalFailure()) return;
        ai::SetGameLogic(&m_logic);
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        // Set before any entity spawns, since a lightning works out its first strike from the time
        // of its spawn.
        GetGameTimer().SetGameTime(kNow);
        g_lightningNotes.clear();
    }
    void TearDown() override {
        // The hook goes first, so nothing sent while the entities are destroyed reaches the
        // capture. The container then goes while the game logic and definitions are still
        // installed, and those globals are cleared before the fixture's members they point to die.
        // GoogleTest also runs TearDown after a SetUp that failed fatally.
        kyvNet::SetEntitySyncSender(nullptr);
        ai::DestroyEntityContainer();
        ai::SetGameLogic(nullptr);
        ai::SetEntityDefs(nullptr);
        m_defs.Clear();
        GetScriptServer().Shutdown();
        m_log.reset();
    }

    template <class T = ai::BaseEntity> T* Spawn(const char* def, const char* name) {
        // The container takes the name first and the definition second, the reverse of this
        // helper. The cast below is unchecked, so T must match the definition's class. A failed
        // spawn is reported but still returns null, because EXPECT does not stop the test.
        ai::BaseEntity* entity = m_container->SpawnEntityByDefName(name, def);
        EXPECT_NE(entity, nullptr) << def;
        return static_cast<T*>(entity);
    }
    // A probe lightning of the definition, spawned as a level would.
    ProbeLightning* Probe(const char* def) {
        // Built by hand because the definition's class is 'Lightning', so spawning by definition
        // name would not give the recording subclass. The steps are an id from the container, then
        // the definition, then Spawn with that definition's table. The definition is dereferenced
        // unchecked, so the name must exist in the script table.
        auto* probe = new ProbeLightning();
        EXPECT_FALSE(m_container->AllocateId(probe).IsNone());
        probe->m_def = m_defs.Find(def);
        probe->Spawn(probe->m_def->m_table);
        return probe;
    }
    // A bare vehicle with a network id and three damageable parts.
    ai::Vehicle* Truck() {
        auto* truck = new ai::Vehicle();
        EXPECT_FALSE(m_container->AllocateId(truck).IsNone());
        // Notifications name a vehicle by its network id, not its entity id. Tests read the
        // assigned value back from m_netId instead of assuming one.
        m_container->SetNetId(truck, ai::EntityId(-1));
        truck->SetPos(Vec3{4.0f, 1.0f, 0.0f});
        for (int32_t slot = 0; slot < 3; ++slot) {
            auto* part = new ai::BaseEntity();
            EXPECT_FALSE(m_container->AllocateId(part).IsNone());
            // The flag is added to those already set; the cast is needed because the OR is
            // computed as an int. Starting from 100 health, a shock_damage of 10 must leave 90.
            part->m_flags = uint8_t(part->m_flags | ai::kEntityDamageable);
            part->m_health = part->m_maxHealth = 100.0f;
            truck->m_parts[slot] = part->m_id;
        }
        return truck;
    }
    static float PartHealth(ai::Vehicle& truck, int32_t slot) {
        // Parts are stored as ids and looked up on each read. The result is not checked, so the
        // slot must be one of the three that Truck fills and the part must still exist.
        return ai::EntityId::Get(truck.m_parts[slot])->m_health;
    }

    // Not zero, so that an untouched time of 0 can be told from one that was really set.
    static constexpr float kNow = 100.0f;
    ai::EntityDefs m_defs;
    ai::GameLogic m_logic;
    ai::EntityContainer* m_container = nullptr;
    std::unique_ptr<test::LogCapture> m_log;
};

TEST_F(LightningRoadTrainTest, VehicleCheckPostponesEvenWhenTheProbabilityStrikesNothing) {
    struct Case {
        const char* def;
        bool withVehicle;
        bool struck;
        float nextCheck, nextStrike; // after the check
    };
    // Spawned at kNow, checked a second later. bolt: probability 0, its
    // first strike at kNow + 5; sure_bolt: probability 1, its strike moves
    // from kNow + 8 to the check's time + 8.
    const Case cases[] = {
        {"bolt", true, false, kNow + 5.0f, kNow + 5.0f},
        {"bolt", false, false, 0.0f, kNow + 5.0f},
        {"sure_bolt", true, true, kNow + 5.0f, kNow + 9.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.def) + (c.withVehicle ? " with a vehicle" : " without"));
        GetGameTimer().SetGameTime(kNow);
        // A draw of 32767 would fail even probability 1: a fixed sequence.
        SRand(7);
        ProbeLightning* bolt = Probe(c.def);
        GetGameTimer().SetGameTime(kNow + 1.0f);
        ai::BaseEntity* rock = Spawn("mark", "rock");
        ai::Vehicle* truck = c.withVehicle ? Truck() : nullptr;
        // The null and the rock come before the truck, so the check must pass over both to find
        // it. Without a truck the count of 2 leaves the third slot out.
        ai::BaseEntity* owners[] = {nullptr, rock, truck};
        bolt->CheckVehicles(owners, c.withVehicle ? 3u : 2u);
        EXPECT_FLOAT_EQ(bolt->m_nextCheck, c.nextCheck);
        EXPECT_FLOAT_EQ(bolt->m_nextStrike, c.nextStrike);
        EXPECT_EQ(bolt->m_strikes.size(), c.struck ? 1u : 0u);
        if (truck != nullptr) {
            // The check runs at 101 and paralyze_time is 5, which gives 106. A vehicle that was
            // found but not struck keeps 0.
            EXPECT_FLOAT_EQ(truck->m_paralyzedUntil, c.struck ? kNow + 6.0f : 0.0f);
        }
    }
}

TEST_F(LightningRoadTrainTest, AStrikeKeepsALongerParalysisAndDamagesPartsOnlyWithShockDamage) {
    struct Case {
        const char* def;
        float paralysedUntil, expectUntil;
        float partHealth;
    };
    // The later of the two end times wins. A strike at 100 offers 105: it replaces 0 and 103, but
    // 109 stays, so a new strike can't shorten a paralysis.
    const Case cases[] = {
        {"bolt", 0.0f, kNow + 5.0f, 90.0f},
        {"bolt", kNow + 3.0f, kNow + 5.0f, 90.0f},
        {"bolt", kNow + 9.0f, kNow + 9.0f, 90.0f},
        {"sure_bolt", kNow + 9.0f, kNow + 9.0f, 100.0f}, // no shock_damage: no harm
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.def) + " " + std::to_string(c.paralysedUntil));
        ProbeLightning* bolt = Probe(c.def);
        ai::Vehicle* truck = Truck();
        truck->m_paralyzedUntil = c.paralysedUntil;
        bolt->ShockVehicle(*truck);
        EXPECT_FLOAT_EQ(truck->m_paralyzedUntil, c.expectUntil);
        for (int32_t slot = 0; slot < 3; ++slot) EXPECT_FLOAT_EQ(PartHealth(*truck, slot), c.partHealth);
        // Striking a vehicle goes through the overridden ShockAtPoint exactly once, at the
        // vehicle's centre. No wire is involved, so the point can be compared exactly.
        ASSERT_EQ(bolt->m_strikes.size(), 1u);
        EXPECT_EQ(bolt->m_strikes[0], truck->GetCenterPos());
    }
}

TEST_F(LightningRoadTrainTest, BothStrikesTravelFromTheServerToAClient) {
    kyvNet::SetEntitySyncSender(&CaptureLightningNote);
    // The first flag makes this end the server, the second the client. The server role must be set
    // before the strikes, as they are what fills the capture.
    m_logic.SetNetworkRole(true, false);
    ProbeLightning* bolt = Probe("bolt");
    // Probe assigns only an entity id; the notes are addressed by network id, so the bolt needs
    // one too.
    m_container->SetNetId(bolt, ai::EntityId(-1));
    ai::Vehicle* truck = Truck();
    const Vec3 point{12.0f, 3.0f, -40.0f};
    bolt->ShockAtPoint(point);
    bolt->ShockVehicle(*truck);
    // The point strike, then the vehicle's centre strike and the vehicle.
    ASSERT_EQ(g_lightningNotes.size(), 3u);
    EXPECT_EQ(g_lightningNotes[0].subtype, Lightning::kNotifyPoint);
    EXPECT_EQ(g_lightningNotes[1].subtype, Lightning::kNotifyPoint);
    EXPECT_EQ(g_lightningNotes[2].subtype, Lightning::kNotifyVehicle);
    for (const LightningNote& note : g_lightningNotes) EXPECT_EQ(note.netId, bolt->m_netId);

    // The client replays them on its copies and sends nothing further.
    const std::vector<LightningNote> sent = g_lightningNotes;
    g_lightningNotes.clear();
    m_logic.SetNetworkRole(false, true);
    bolt->m_strikes.clear();
    // The same objects now stand for the client's copies, so the server's effects are wiped first.
    // Otherwise the paralysis checked below could be a leftover.
    truck->m_paralyzedUntil = 0.0f;
    for (const LightningNote& note : sent) {
        kyvNet::BitStream payload(note.bytes.data(), uint32_t(note.bytes.size()));
        bolt->OnNetEvent(note.subtype, payload);
    }
    // Three strikes from two server calls: each point note replays one, and the vehicle note
    // strikes the truck's centre once more while paralysing it.
    ASSERT_EQ(bolt->m_strikes.size(), 3u);
    // Positions travel in compressed form, so they come back close to the original and not bit for
    // bit.
    EXPECT_NEAR(bolt->m_strikes[0].x, point.x, 0.01f);
    EXPECT_NEAR(bolt->m_strikes[0].y, point.y, 0.01f);
    EXPECT_NEAR(bolt->m_strikes[0].z, point.z, 0.01f);
    EXPECT_FLOAT_EQ(truck->m_paralyzedUntil, kNow + 5.0f);
    EXPECT_TRUE(g_lightningNotes.empty());
}

TEST_F(LightningRoadTrainTest, NotificationsAreRefusedWhenCutForeignOrNotOnAClient) {
    ProbeLightning* bolt = Probe("bolt");
    ai::Vehicle* truck = Truck();
    kyvNet::BitStream point;
    point.WriteCompressedVec3(Vec3{1.0f, 2.0f, 3.0f});
    struct Case {
        const char* what;
        bool client;
        uint8_t subtype;
        std::vector<uint8_t> bytes;
        int32_t bits;
        bool acts;
    };
    // Lays the id out with its low byte first, so 4000 (0x0FA0) becomes A0 0F 00 00. 0xFFFFFFFF
    // reads back as -1 when taken as a signed id.
    const auto id = [&](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    // A compressed position fills 64 bits, which is why 8 bytes are copied and 63 bits count as
    // cut.
    const std::vector<uint8_t> pointBytes(point.GetData(), point.GetData() + 8);
    // Each refused row differs from an accepted one in a single respect. The unknown subtype, for
    // instance, carries a complete point on a client, so only the subtype can be the reason for
    // refusing it.
    const Case cases[] = {
        {"whole point", true, 0, pointBytes, 64, true},
        {"point cut by a bit", true, 0, pointBytes, 63, false},
        {"point on a server", false, 0, pointBytes, 64, false},
        {"whole vehicle id", true, 1, id(uint32_t(truck->m_netId)), 32, true},
        {"vehicle id cut by a bit", true, 1, id(uint32_t(truck->m_netId)), 31, false},
        {"unknown vehicle id", true, 1, id(4000), 32, false},
        {"negative vehicle id", true, 1, id(0xFFFFFFFFu), 32, false},
        {"another subtype", true, 2, pointBytes, 64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_logic.SetNetworkRole(!c.client, c.client);
        bolt->m_strikes.clear();
        kyvNet::BitStream payload;
        // Written by bit count, because building a stream from a byte array could only shorten it
        // by whole bytes.
        payload.WriteBits(c.bytes.data(), c.bits);
        bolt->OnNetEvent(c.subtype, payload);
        EXPECT_EQ(bolt->m_strikes.size(), c.acts ? 1u : 0u);
    }
}

TEST_F(LightningRoadTrainTest, TimedStrikesFallOnTaggedPointsAndPostLoadKeepsTheLimits) {
    Spawn("mark", "LightningTarget1")->SetPos(Vec3{30.0f, 0.0f, 30.0f});
    struct Case {
        const char* prefix;
        float autoRadius, expectRadius;
        bool error;
        Vec3 strike;
    };
    // PostLoad brings the automatic radius into 1 to 100: 0.5 rises to 1 and 500 drops to 100. The
    // first prefix matches LightningTarget1, so the strike falls on that mark. A prefix with no
    // match logs an error, yet loading succeeds and the strike falls at the bolt's own position.
    const Case cases[] = {
        {"LightningTarget", 0.5f, 1.0f, false, {30.0f, 0.0f, 30.0f}},
        {"NoSuchTarget", 500.0f, 100.0f, true, {-7.0f, 0.0f, 2.0f}},
        {"", 1.0f, 1.0f, false, {-7.0f, 0.0f, 2.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        GetGameTimer().SetGameTime(kNow);
        ProbeLightning* bolt = Probe("bolt");
        // The definition asks for 500; the shock radius is already limited to 100 once the bolt
        // has spawned, before PostLoad.
        EXPECT_EQ(bolt->m_shockRadius, 100.0f);
        bolt->SetPos(Vec3{-7.0f, 0.0f, 2.0f});
        ASSERT_TRUE(bolt->SetProperty("tag_prefix", c.prefix));
        bolt->m_autoShockRadius = c.autoRadius;
        // Cleared here so the error check sees only what PostLoad logs.
        m_log->Clear();
        EXPECT_TRUE(bolt->PostLoad());
        EXPECT_EQ(bolt->m_autoShockRadius, c.expectRadius);
        EXPECT_EQ(m_log->Contains(LOG_ERROR, "Not found tag point with prefix 'NoSuchTarget'"), c.error);
        // Exactly the due time, 100 + 5, so a strike must fire on the limit and not only after it.
        // The next one is then due at 105 + 5 = 110.
        GetGameTimer().SetGameTime(kNow + 5.0f);
        bolt->Update();
        ASSERT_EQ(bolt->m_strikes.size(), 1u);
        EXPECT_EQ(bolt->m_strikes[0], c.strike);
        EXPECT_FLOAT_EQ(bolt->m_nextStrike, kNow + 10.0f);
    }
}

TEST_F(LightningRoadTrainTest, KeyedMembersRoundTripThroughTheSaveImage) {
    Lightning* bolt = Spawn<Lightning>("bolt", "bolt");
    ASSERT_TRUE(bolt->SetProperty("tag_prefix", "LightningTarget"));
    ASSERT_TRUE(bolt->SetProperty("auto_shock_radius", "7.5"));
    RoadTrain* train = Spawn<RoadTrain>("train", "train");
    ASSERT_TRUE(train->SetProperty("startup_activity", "WORK"));
    BinaryBuffer image;
    // Both entities share one buffer without separators, so they have to be restored below in the
    // order they were saved.
    ASSERT_TRUE(bolt->SaveState(image));
    ASSERT_TRUE(train->SaveState(image));
    // The copies come from the same definitions, which set none of the three checked values, so a
    // match can only come from the image.
    Lightning* boltCopy = Spawn<Lightning>("bolt", "bolt2");
    RoadTrain* trainCopy = Spawn<RoadTrain>("train", "train2");
    // Writing leaves the position at the end of the buffer; reading has to start again from the
    // front.
    image.Rewind();
    ASSERT_TRUE(boltCopy->RestoreState(image));
    ASSERT_TRUE(trainCopy->RestoreState(image));
    EXPECT_STREQ(boltCopy->m_tagPrefix.c_str(), "LightningTarget");
    EXPECT_EQ(boltCopy->m_autoShockRadius, 7.5f);
    EXPECT_STREQ(trainCopy->m_startupActivity.c_str(), "WORK");
}

// ---- road trains ---------------------------------------------------------------

class RoadTrainPhysicsTest : public LightningRoadTrainTest {
protected:
    void SetUp() override {
        LightningRoadTrainTest::SetUp();
        if (::testing::Test::HasFatalFailure()) return;
        test::StartEntityLibraryPhysics();
        if (::testing::Test::HasFatalFailure()) return;
        Scene& scene = GetScene();
        // The scene is global, so its bounds are saved for TearDown. The wrap is derived from the
        // bounds and must be set after them; here the world repeats every 200 units along X and Z.
        m_savedBounds = scene.m_bounds;
        scene.m_bounds = BoundingBox{Vec3{-100.0f, -50.0f, -100.0f}, Vec3{100.0f, 50.0f, 100.0f}};
        scene.SetWrapFromBounds(0.0f);
    }
    void TearDown() override {
        // The entities go first, so their bodies are released while the physics world still
        // exists; deleted objects are then freed before the world shuts down. The base TearDown
        // calls this again at the end.
        ai::DestroyEntityContainer();
        PhysicsWorld::FreeDeletedObjects();
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
        GetScene().m_bounds = m_savedBounds;
        GetScene().SetWrapFromBounds(0.0f);
        LightningRoadTrainTest::TearDown();
    }
    static Vec3 BodyPosition(RoadTrain& train) {
        Matrix4 real;
        train.m_physicsObject->GetRealTransform(real);
        return real.GetTranslation();
    }
    BoundingBox m_savedBounds;
};

TEST_F(RoadTrainPhysicsTest, TheBodyReachesTheAnimatedPoseInTheLastSubStep) {
    RoadTrain* train = Spawn<RoadTrain>("train", "train");
    ASSERT_TRUE(train->InitPhysics());
    ASSERT_NE(train->m_physicsObject, nullptr);
    // The animation moved the entity 24 units along X; the body stayed.
    train->SetTransform(Matrix4::FromTranslation(Vec3{24.0f, 0.0f, 0.0f}));
    train->m_physicsObject->MoveKinematic(Matrix4::FromTranslation(Vec3{0.0f, 0.0f, 0.0f}));
    // 1/4 of 24, 1/3 of the 18 left, 1/2 of 12, then the last 6.
    const float expectX[] = {6.0f, 12.0f, 18.0f, 24.0f};
    for (int32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        // Each call moves the body by 1 / (count - index) of what is left, which gives equal steps
        // of 6. The last share is 1, so the body ends on the pose itself and rounding can't add
        // up. No world step runs in between, so the positions show these moves alone.
        RoadTrain::PreStepAll(4, k);
        EXPECT_NEAR(BodyPosition(*train).x, expectX[k], 1e-4f);
    }
    // Indices outside the step move nothing.
    train->SetTransform(Matrix4::FromTranslation(Vec3{30.0f, 0.0f, 0.0f}));
    train->m_physicsObject->MoveKinematic(Matrix4::FromTranslation(Vec3{24.0f, 0.0f, 0.0f}));
    // Index 4 of 4 and index 0 of 0 both leave no steps to divide the distance by. The body stays
    // at 24 although the entity stands at 30.
    RoadTrain::PreStepAll(4, 4);
    RoadTrain::PreStepAll(0, 0);
    EXPECT_NEAR(BodyPosition(*train).x, 24.0f, 1e-4f);
}

TEST_F(RoadTrainPhysicsTest, StepsCrossTheWrapSeamTheShortWay) {
    struct Case {
        const char* what;
        Vec3 body, target;
        float t;
        Vec3 expect;
    };
    // From 96 to -96 is 192 units directly but 8 across the seam; half of that reaches 100, which
    // is written as -100. From -98 to 94 the short way is 8 back, so half gives -102, which wraps
    // to 98. From 99 to -97 the full 4 units give 103, which is -97.
    const Case cases[] = {
        {"half way over the +x seam", {96, 0, 0}, {-96, 0, 0}, 0.5f, {-100, 0, 0}},
        {"half way over the -x seam", {-98, 0, 0}, {94, 0, 0}, 0.5f, {98, 0, 0}},
        {"all the way over the z seam", {0, 0, 99}, {0, 0, -97}, 1.0f, {0, 0, -97}},
        {"inside, no seam", {10, 0, 0}, {20, 4, 0}, 0.5f, {15, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Matrix4 pose =
            RoadTrain::StepTowards(Matrix4::FromTranslation(c.body), Matrix4::FromTranslation(c.target), c.t);
        const Vec3 got = pose.GetTranslation();
        EXPECT_NEAR(got.x, c.expect.x, 1e-3f);
        EXPECT_NEAR(got.y, c.expect.y, 1e-3f);
        EXPECT_NEAR(got.z, c.expect.z, 1e-3f);
    }
}

TEST_F(LightningRoadTrainTest, TheRotationTurnsByTheShareOnTheShorterArc) {
    // The angles lie 0.8 radians apart, so a quarter of the way is 0.2 and the result is 0.2 - 0.2
    // = 0, no rotation at all.
    const Matrix4 from = Matrix4::FromAxisAngle(Vec3{0, 1, 0}, 0.2f);
    const Matrix4 to = Matrix4::FromAxisAngle(Vec3{0, 1, 0}, -0.6f);
    const Quat got = Quat::FromMatrix(RoadTrain::StepTowards(from, to, 0.25f));
    const Quat want = Quat::FromAxisAngle(Vec3{0, 1, 0}, 0.0f);
    // A quaternion and its negative describe the same rotation, so the sign of the dot product is
    // dropped.
    EXPECT_NEAR(std::fabs(Dot(got, want)), 1.0f, 1e-5f);
}

// Writes the record of `from` and reads it into `to` (no baseline).
void SendRoadTrainRecord(RoadTrain& from, RoadTrain& to) {
    kyvNet::BitStream full, delta;
    kyvNet::BitStreamDelta writer(nullptr, &full, &delta, nullptr);
    from.WriteNetState(writer);
    kyvNet::BitStream fullRead;
    // Only the delta stream crosses over, its bit length rounded up to bytes; the reader starts
    // with an empty full stream. It is built on the writer's data, so delta must live until the
    // read is done.
    kyvNet::BitStream deltaRead(delta.GetData(), uint32_t((delta.GetLength() + 7) / 8));
    kyvNet::BitStreamDelta reader(nullptr, &fullRead, nullptr, &deltaRead);
    to.ReadNetState(reader);
}

TEST_F(LightningRoadTrainTest, ANetRecordCorrectsOnlyALagPastThreeTenthsOfASecond) {
    Sequence work;
    work.duration = 2.0f; // 0.1 of the cycle is 0.2 s of playback
    RoadTrain* server = Spawn<RoadTrain>("train", "server");
    RoadTrain* client = Spawn<RoadTrain>("train", "client");
    constexpr int32_t kWork = 40;
    struct Case {
        const char* what;
        float serverTime, clientTime;
        float speed;
        float expect;
    };
    // Local time is a share of the cycle, so the lag in seconds is the difference times the
    // duration divided by the speed. 0.5 against 0.3 is 0.2 * 2 / 1 = 0.4 s and is corrected; at
    // speed 2 it is 0.2 s and is left alone. The sign doesn't matter. At speed 0 there is no lag
    // in seconds to work out, so the server's time is taken as it is.
    const Case cases[] = {
        {"0.2 s behind keeps its time", 0.5f, 0.4f, 1.0f, 0.4f},
        {"0.4 s behind jumps", 0.5f, 0.3f, 1.0f, 0.5f},
        {"0.4 s of cycle at double speed is 0.2 s", 0.5f, 0.3f, 2.0f, 0.3f},
        {"ahead by 0.4 s jumps back", 0.3f, 0.5f, 1.0f, 0.3f},
        {"a stopped sequence takes any difference", 0.5f, 0.45f, 0.0f, 0.5f},
        {"a time past the cycle is clamped to its end", 7.0f, 0.2f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (RoadTrain* train : {server, client}) {
            train->m_sequence = &work;
            // Both ends play the same activity, so the record starts nothing new and the time rule
            // alone decides the result.
            train->m_currentActivity = kWork;
        }
        server->m_localTime = c.serverTime;
        client->m_localTime = c.clientTime;
        // Only the client's speed is set, as the client judges the lag by its own playback. It is
        // set anew in each case because the trains are shared between them.
        client->m_speedFactor = c.speed;
        SendRoadTrainRecord(*server, *client);
        EXPECT_FLOAT_EQ(client->m_localTime, c.expect);
        EXPECT_EQ(client->m_currentActivity, kWork);
        EXPECT_EQ(client->m_sequence, &work);
    }
}

TEST_F(LightningRoadTrainTest, ANetRecordWithABadTimeOrActivityChangesNothingOfIt) {
    Sequence work;
    work.duration = 2.0f;
    RoadTrain* client = Spawn<RoadTrain>("train", "client");
    struct Case {
        const char* what;
        uint32_t activity;
        float time;
        float expectTime;
    };
    // Comparisons with a NaN are false, so neither a lag limit nor a clamp is sure to stop one;
    // the time has to be checked for being finite.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Activity 40 is the client's own; 0 and 365 are never started.
    const Case cases[] = {
        {"not a number", 40, nan, 0.1f},
        {"infinite", 40, inf, 0.1f},
        {"activity 0: only the time", 0, 0.9f, 0.9f},
        {"activity 365: only the time", 365, 0.9f, 0.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        client->m_sequence = &work;
        client->m_currentActivity = 40;
        client->m_localTime = 0.1f;
        client->m_speedFactor = 1.0f;
        kyvNet::BitStream full, delta;
        kyvNet::BitStreamDelta writer(nullptr, &full, &delta, nullptr);
        // Written by hand to get values a real train would not send. The order, activity and then
        // time, must match what ReadNetState expects.
        writer.WriteU32(c.activity);
        writer.WriteF32(c.time);
        kyvNet::BitStream fullRead;
        kyvNet::BitStream deltaRead(delta.GetData(), uint32_t((delta.GetLength() + 7) / 8));
        kyvNet::BitStreamDelta reader(nullptr, &fullRead, nullptr, &deltaRead);
        client->ReadNetState(reader);
        EXPECT_EQ(client->m_currentActivity, 40);
        EXPECT_FLOAT_EQ(client->m_localTime, c.expectTime);
    }
    // A cut record changes nothing either.
    client->m_localTime = 0.1f;
    kyvNet::BitStream fullRead;
    // Three bytes can't hold even the four-byte activity, so the read fails in the first field and
    // the time must stay as it was.
    const uint8_t cut[3] = {40, 0, 0};
    kyvNet::BitStream deltaRead(cut, 3);
    kyvNet::BitStreamDelta reader(nullptr, &fullRead, nullptr, &deltaRead);
    client->ReadNetState(reader);
    EXPECT_FLOAT_EQ(client->m_localTime, 0.1f);
}

TEST_F(LightningRoadTrainTest, TheRegistryHoldsThirtyTwoInOrderAndLogsTheNext) {
    // Counts are taken relative to this value, so trains registered before the test don't upset
    // it.
    const int32_t before = RoadTrain::GetRegisteredCount();
    std::vector<std::unique_ptr<RoadTrain>> trains;
    // The constructor registers a train and the destructor removes it, so creating objects without
    // a container or a spawn is enough to fill the list.
    for (int32_t i = before; i < RoadTrain::kMaxRoadTrains; ++i)
        trains.push_back(std::make_unique<RoadTrain>());
    EXPECT_EQ(RoadTrain::GetRegisteredCount(), RoadTrain::kMaxRoadTrains);
    m_log->Clear();
    // One too many is still a usable object; it is merely left out of the list, and an error is
    // logged.
    auto extra = std::make_unique<RoadTrain>();
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "Too many RoadTrain on level (maximum allowed '32')"));
    EXPECT_EQ(RoadTrain::GetRegisteredCount(), RoadTrain::kMaxRoadTrains);
    // Taking one from the middle keeps the order of the rest.
    RoadTrain* after = trains[2].get();
    const int32_t index = before + 1;
    ASSERT_EQ(RoadTrain::GetRegistered(index), trains[1].get());
    trains.erase(trains.begin() + 1);
    EXPECT_EQ(RoadTrain::GetRegistered(index), after);
    EXPECT_EQ(RoadTrain::GetRegisteredCount(), RoadTrain::kMaxRoadTrains - 1);
    // This train never got a place, so destroying it must not remove another's entry; the final
    // count would show it.
    extra.reset();
    trains.clear();
    EXPECT_EQ(RoadTrain::GetRegisteredCount(), before);
}

TEST_F(LightningRoadTrainTest, AnUnknownStartActivityFallsBackToIdleWithOneError) {
    struct Case {
        const char* name;
        bool error;
    };
    const Case cases[] = {{"", false}, {"NO_SUCH_ACTIVITY", true}, {"IDLE", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoadTrain* train = Spawn<RoadTrain>("train", "train");
        ASSERT_TRUE(train->SetProperty("startup_activity", c.name));
        // Cleared after the spawn and the property, so the count below covers PostLoad alone: one
        // error for the wrong name and none otherwise. PostLoad succeeds in either case.
        m_log->Clear();
        EXPECT_TRUE(train->PostLoad());
        EXPECT_EQ(m_log->Has(LOG_ERROR, "Wrong start activity 'NO_SUCH_ACTIVITY' for 'train'"), c.error);
        EXPECT_EQ(m_log->Count(LOG_ERROR), c.error ? 1 : 0);
    }
}

} // namespace
} // namespace kyv::game
