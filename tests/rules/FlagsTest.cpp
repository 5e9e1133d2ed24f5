// The game flag and the white rabbit: the flag's wind, blink and network
// state; the rabbit's speed, its loop over a path, the client's catch-up and
// the records a client refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "core/Cvar.h"
#include "core/Timer.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"
#include "rules/CheckPoint.h"
#include "rules/GameFlag.h"
#include "tests/world/vehicles/DrivingTestSupport.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/PathObject.h"
#include "world/entity/RulesStatus.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/RaceTargets.h"

namespace kyv::ai {
namespace {

using Bytes = std::vector<uint8_t>;

// Several tests depend on these numbers. The carried flag's box has its x and z corners swapped,
// but its centre is still (0, 2, 0). The rabbit's move_speed is in km/h, so 72 becomes 20 m/s, and
// its altitude of 12 is added to the height of the path.
constexpr char kFlagDefs[] = R"(
Def = {
  drive_truck = { class = 'Vehicle', boost_accumulate = 20, boost_empty = 15 },
  test_flag = { class = 'GameFlag', gps_name = 'Red flag' },
  carried_flag = {
    class = 'GameFlag', model = 'models/test/flag', onboard_model = 'models/test/flag_onboard',
    trigger_box_min = Vec3(2, 0, 2), trigger_box_max = Vec3(-2, 4, -2),
  },
  AnimatedEntity = { class = 'AnimatedEntity' },
  test_rabbit = { class = 'WhiteRabbit', move_speed = 72, altitude = 12 },
  test_path = { class = 'PathObject' },
}
)";

// Turns km/h into m/s: 72 * kKmh is 20.
constexpr float kKmh = 1.0f / 3.6f;

// Rules that let a vehicle take the flag only when told to.
class TakeRules : public RulesStatus {
public:
    int32_t GetStatusWord() const override { return 1; }
    // Counts refused requests as well, so a test can tell a touch that was turned down from one
    // that never reached the rules.
    bool OnTouchBonus(BaseEntity* vehicle, BaseEntity* bonus) override {
        ++m_asked;
        (void)vehicle, (void)bonus;
        return m_allow;
    }
    bool m_allow = false;
    int32_t m_asked = 0;
};

class FlagsTest : public drivetest::DrivingTruckFixture {
protected:
    // The clock stands at 100 with a delta of 0. Setting one does not change the other, so a test
    // that needs both elapsed time and a frame length sets them separately.
    void SetUp() override {
        DrivingTruckFixture::SetUp();
        ASSERT_TRUE(InstallCheckpointClasses());
        ASSERT_TRUE(InstallFlagClasses());
        LoadDefs(kFlagDefs);
        m_logic = std::make_unique<GameLogic>();
        SetGameLogic(m_logic.get());
        GetGameTimer().SetGameTime(100.0f);
        GetGameTimer().SetDelta(0.0f);
    }
    // The rules status goes first because a test installs a TakeRules local to its own body, which
    // is already destroyed when TearDown runs. The game logic stays installed through the base
    // teardown, and its global pointer is cleared before the object is freed.
    void TearDown() override {
        InstallRulesStatus(nullptr);
        DrivingTruckFixture::TearDown();
        SetGameLogic(nullptr);
        m_logic.reset();
    }

    // Returns null after a recorded failure, since ASSERT macros cannot be used in a function that
    // returns a value. Callers therefore assert on the result before using it.
    BaseEntity* SpawnDef(const char* defName, const char* name, const Vec3& at) {
        const EntityDef* def = m_defs->Find(defName);
        EXPECT_NE(def, nullptr);
        if (def == nullptr) return nullptr;
        BaseEntity* entity =
            m_container->GetEntity(m_container->SpawnEntity(defName, def, name, kNoEntity, false));
        EXPECT_NE(entity, nullptr);
        if (entity == nullptr) return nullptr;
        // Placed before Spawn, so that the spawn code already finds the entity at its final
        // position.
        entity->SetTransform(Matrix4::FromTranslation(at));
        entity->Spawn(def->m_table);
        return entity;
    }
    GameFlag* MakeFlag(const Vec3& at = {}) { return GameFlag::Cast(SpawnDef("test_flag", "flag", at)); }
    WhiteRabbit* MakeRabbit() { return WhiteRabbit::Cast(SpawnDef("test_rabbit", "rabbit", Vec3{})); }
    PathObject* MakePath(const char* name, const std::vector<Vec3>& points) {
        BaseEntity* entity = SpawnDef("test_path", name, Vec3{});
        // The class is checked first because the static_cast below would accept an entity of any
        // other class without complaint.
        if (entity == nullptr || !IsKindOf(entity, PathObject::s_classInfo)) return nullptr;
        auto* path = static_cast<PathObject*>(entity);
        path->ClearPoints();
        for (const Vec3& p : points) EXPECT_TRUE(path->AddPoint(p));
        return path;
    }

    // Only the delta stream becomes the record; the full stream is a scratch target that the
    // writer is given and the test drops. The length is in bits and is rounded up to whole bytes.
    static Bytes NetRecordOf(BaseEntity& entity) {
        kyvNet::BitStream full;
        kyvNet::BitStream delta;
        kyvNet::BitStreamDelta writer(nullptr, &full, &delta, nullptr);
        entity.WriteNetState(writer);
        Bytes bytes(size_t(delta.GetLength() + 7) / 8);
        delta.CopyOut(bytes.data());
        return bytes;
    }
    static void ReadNetRecord(BaseEntity& entity, const Bytes& bytes) {
        kyvNet::BitStream received(bytes.data(), uint32_t(bytes.size()));
        kyvNet::BitStream full;
        kyvNet::BitStreamDelta reader(nullptr, &full, nullptr, &received);
        entity.ReadNetState(reader);
    }
    // A record written field by field, as a server that sends these values.
    template <class Fill> static Bytes RecordOf(Fill fill) {
        kyvNet::BitStream full;
        kyvNet::BitStream delta;
        kyvNet::BitStreamDelta writer(nullptr, &full, &delta, nullptr);
        fill(writer);
        Bytes bytes(size_t(delta.GetLength() + 7) / 8);
        delta.CopyOut(bytes.data());
        return bytes;
    }
    // The values carry no names, so their order here has to match the order in which the rabbit
    // reads them. The position is fixed at (1, 2, 3), which lets a test recognise the received
    // pose by its z of 3.
    static Bytes RabbitRecord(float radius, float pathPosition, float speed, const char* path) {
        return RecordOf([&](kyvNet::BitStreamDelta& w) {
            w.WriteCompressedVec3(Vec3{1.0f, 2.0f, 3.0f});
            w.WriteCompressedQuat(Quat::Identity());
            w.WriteU8(kMarkerShown);
            w.WriteF32(radius);
            w.WriteF32(pathPosition);
            w.WriteF32(speed);
            w.WriteString(path);
        });
    }
    // A carrierNetId of 0xFFFFFFFF stands for no carrier: the flag is then released and takes the
    // position given here.
    static Bytes FlagRecord(const Vec3& at, uint32_t carrierNetId, uint8_t marker) {
        return RecordOf([&](kyvNet::BitStreamDelta& w) {
            w.WriteCompressedVec3(at);
            w.WriteCompressedQuat(Quat::Identity());
            w.WriteU32(carrierNetId);
            w.WriteU8(marker);
        });
    }

    // A truck in a player slot, moving at the speed along X.
    Vehicle* RacingTruck(int32_t slot, float speed) {
        Vehicle* truck = MakeTruck();
        EXPECT_NE(truck, nullptr);
        if (truck == nullptr) return nullptr;
        // Being entered in a player slot is what makes the truck a racer. A truck straight from
        // MakeTruck has no slot, which the flag record test uses for its stranger.
        m_logic->GetPlayers().GetSlot(slot).m_entity = truck->m_id;
        truck->SetLinearVelocity(Vec3{speed, 0.0f, 0.0f});
        return truck;
    }

    std::unique_ptr<GameLogic> m_logic;
};

TEST_F(FlagsTest, WindActivityAndSoundFollowTheSpeed) {
    struct Case {
        float kmh;
        int32_t activity;
        float volume;
    };
    // 70 km/h is about 19.4 m/s: the fast flutter and the full wind sound.
    const Case cases[] = {{0.0f, 1, 0.0f},     {25.0f, 1, 0.0f},  {40.0f, 9, 0.3333f},
                          {59.0f, 9, 0.9667f}, {61.0f, 10, 1.0f}, {70.0f, 10, 1.0f}};
    // The expected volumes follow (km/h - 30) / 30, held between 0 and 1: 40 gives 0.3333, 59
    // gives 0.9667, 25 gives 0 and 61 gives 1. WindActivity takes the squared speed, WindVolume
    // the plain one.
    for (const Case& c : cases) {
        const float speed = c.kmh * kKmh;
        EXPECT_EQ(GameFlag::WindActivity(speed * speed), c.activity) << c.kmh;
        EXPECT_NEAR(GameFlag::WindVolume(speed), c.volume, 1e-3f) << c.kmh;
    }
    // A flag heading -Z: driven forward the wind blows straight back;
    // driven to +X it comes from the side.
    EXPECT_NEAR(GameFlag::WindPoseAngle(Vec3{0, 0, -70 * kKmh}, Vec3{0, 0, -1}, 0.0f), 0.0f, 1e-3f);
    // The wind from the side is combined with a part of -5 along the heading, so the angle is
    // about 104.4 degrees and not 90.
    EXPECT_NEAR(GameFlag::WindPoseAngle(Vec3{70 * kKmh, 0, 0}, Vec3{0, 0, -1}, 0.0f),
                std::atan2(19.444f, -5.0f) * kFlagDegreesPerRadian, 0.05f);

    // Carried by a truck at 70 km/h, the flag takes the truck's velocity.
    Vehicle* truck = RacingTruck(0, 70.0f * kKmh);
    GameFlag* flag = MakeFlag();
    ASSERT_NE(truck, nullptr);
    ASSERT_NE(flag, nullptr);
    BaseEntity::BindChildToBoneName(kFlagBoneName, flag, truck);
    ASSERT_EQ(flag->GetParent(), truck);
    GetGameTimer().SetDelta(0.02f);
    flag->Update();
    // 70 km/h lies above the 60 at which the volume is full, and a single frame of 0.02 s has to
    // be enough to reach it.
    EXPECT_NEAR(flag->m_windVolume, 1.0f, 1e-4f);
    // The name comes from gps_name in the definition, not from the entity name "flag" given at the
    // spawn.
    EXPECT_STREQ(flag->GetName(), "Red flag");
}

TEST_F(FlagsTest, AVehicleTakesTheFlagThroughItsTriggerWhenTheRulesAgree) {
    TakeRules rules;
    InstallRulesStatus(&rules);
    GameFlag* flag = GameFlag::Cast(SpawnDef("carried_flag", "flag", Vec3{10, 0, 10}));
    Vehicle* truck = RacingTruck(0, 0.0f);
    ASSERT_NE(flag, nullptr);
    ASSERT_NE(truck, nullptr);
    ASSERT_TRUE(flag->InitPhysics());
    // InitPhysics succeeds without making a physics object; the flag has one only after
    // CreateTrigger.
    EXPECT_EQ(flag->m_physicsObject, nullptr);
    ASSERT_TRUE(flag->CreateTrigger());
    ASSERT_NE(flag->m_physicsObject, nullptr);
    Matrix4 trigger;
    flag->m_physicsObject->GetRealTransform(trigger);
    // The trigger sits at the centre of its box: the flag at (10, 0, 10) plus (0, 2, 0) gives (10,
    // 2, 10).
    EXPECT_NEAR((trigger.GetTranslation() - Vec3{10, 2, 10}).Length(), 0.0f, 1e-4f);

    flag->StartTouch(flag); // not a vehicle: nothing asked
    flag->StartTouch(nullptr);
    EXPECT_EQ(rules.m_asked, 0);
    flag->StartTouch(truck);
    EXPECT_EQ(rules.m_asked, 1);
    // A refusal keeps the trigger, so the same truck can ask again. Consent removes it, and a flag
    // that has been taken can no longer be touched.
    EXPECT_NE(flag->m_physicsObject, nullptr);
    rules.m_allow = true;
    flag->StartTouch(truck);
    EXPECT_EQ(flag->m_physicsObject, nullptr);

    // Carried, the onboard model stands in for the flag.
    BaseEntity* onboard = EntityId::Get(flag->m_onboardModel);
    ASSERT_NE(onboard, nullptr);
    EXPECT_EQ(onboard->GetParent(), flag);
    // TakeRules only answers the question and attaches nothing, so the test binds the flag itself.
    // Update then looks at the parent and hides one of the two models: the flag while carried, the
    // onboard model once it is dropped.
    BaseEntity::BindChildToBoneName(kFlagBoneName, flag, truck);
    flag->Update();
    EXPECT_EQ(onboard->m_flags & kEntityHidden, 0);
    EXPECT_NE(flag->m_flags & kEntityHidden, 0);
    truck->RemoveChild(flag);
    flag->Update();
    EXPECT_NE(onboard->m_flags & kEntityHidden, 0);
    EXPECT_EQ(flag->m_flags & kEntityHidden, 0);
}

TEST_F(FlagsTest, BlinkExtendsTheRunningBlinkFromItsFirstStart) {
    GameFlag* flag = MakeFlag();
    ASSERT_NE(flag, nullptr);
    flag->Blink(2.0f);
    EXPECT_TRUE(flag->IsBlinking());
    EXPECT_FLOAT_EQ(flag->m_blinkStartTime, 100.0f);
    GetGameTimer().SetGameTime(101.0f);
    // The new time replaces the 2 seconds left instead of adding to them, giving 3 and not 5. The
    // start stays at 100, so the fading goes on without a jump.
    flag->Blink(3.0f);
    EXPECT_FLOAT_EQ(flag->m_blinkStartTime, 100.0f);
    EXPECT_FLOAT_EQ(flag->m_blinkTimeLeft, 3.0f);
    // A time that is no number keeps the blink as it was.
    flag->Blink(std::numeric_limits<float>::quiet_NaN());
    flag->Blink(std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ(flag->m_blinkTimeLeft, 3.0f);

    GetGameTimer().SetDelta(0.5f);
    // The time left falls by the delta, 3 - 0.5 = 2.5, while the alpha depends on the clock: 101 -
    // 100 = 1 second since the start, which gives 0.4.
    flag->Update();
    EXPECT_FLOAT_EQ(flag->m_blinkTimeLeft, 2.5f);
    EXPECT_NEAR(flag->m_alpha, GameFlag::BlinkAlpha(1.0f), 1e-5f);
    EXPECT_NEAR(GameFlag::BlinkAlpha(0.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(GameFlag::BlinkAlpha(1.0f), 0.4f, 1e-5f);
    // A frame longer than the 2.5 seconds left ends the blink and has to restore full alpha, or
    // the flag would stay half faded.
    GetGameTimer().SetDelta(3.0f);
    flag->Update();
    EXPECT_FALSE(flag->IsBlinking());
    EXPECT_FLOAT_EQ(flag->m_alpha, 1.0f);
    // A new blink after the end starts afresh.
    GetGameTimer().SetGameTime(110.0f);
    flag->Blink(1.0f);
    EXPECT_FLOAT_EQ(flag->m_blinkStartTime, 110.0f);
}

TEST_F(FlagsTest, RabbitChasesTheFastestRacerUpToItsLimitAndNeverSlows) {
    WhiteRabbit* rabbit = MakeRabbit();
    Vehicle* truck = RacingTruck(9, 20.0f);
    ASSERT_NE(rabbit, nullptr);
    ASSERT_NE(truck, nullptr);
    EXPECT_NEAR(rabbit->m_maxSpeed, 20.0f, 1e-4f); // 72 km/h
    EXPECT_FLOAT_EQ(rabbit->m_altitude, 12.0f);
    PathObject* path = MakePath("loop", {{0, 5, 0}, {100, 5, 0}, {100, 5, 100}});
    ASSERT_NE(path, nullptr);
    rabbit->SetPath(path);
    // SetPath places the rabbit at once, without a Move: the path's height of 5 plus the altitude
    // of 12 is 17.
    EXPECT_NEAR(rabbit->GetWorldPosition().y, 17.0f, 1e-3f);
    // Inside the radius near the ground point, far outside 60 units away.
    EXPECT_LT(rabbit->GetRadiusFactor(*truck), 1.0f);
    truck->SetTransform(test::CarStart(0.0f, 0.7f, 60.0f));
    // With the radius of 10, a distance of about 60 gives a factor near 6; values above 1 lie
    // outside.
    EXPECT_GT(rabbit->GetRadiusFactor(*truck), 5.0f);
    // A radius of 0 must still read as outside, although there is nothing to divide the distance
    // by.
    rabbit->m_radius = 0.0f;
    EXPECT_GT(rabbit->GetRadiusFactor(*truck), 1.0f);
    rabbit->m_radius = 10.0f;

    rabbit->Move(0.1f);
    // The racer's 20 m/s brings the rabbit to 15. Once the truck stands still the rabbit keeps
    // those 15, because its speed only rises.
    EXPECT_NEAR(rabbit->m_speed, 15.0f, 1e-3f);
    // Headed along the first segment (+X), nose down with the speed.
    const Vec3 dir = rabbit->GetDir();
    EXPECT_NEAR(dir.x / std::sqrt(dir.x * dir.x + dir.z * dir.z), 1.0f, 1e-3f);
    EXPECT_LT(dir.y, 0.0f);
    truck->SetLinearVelocity(Vec3{});
    rabbit->Move(0.1f);
    EXPECT_NEAR(rabbit->m_speed, 15.0f, 1e-3f);
    EXPECT_NEAR(GetWhiteRabbitVelocity(*rabbit).x, 15.0f, 1e-3f);
    // The velocity now points along Z, so the racer's speed must be taken from the whole vector
    // and not from X. At 60 m/s the chase runs into the limit of 20.
    truck->SetLinearVelocity(Vec3{0, 0, 60.0f});
    rabbit->Move(0.1f);
    EXPECT_NEAR(rabbit->m_speed, 20.0f, 1e-3f);
    EXPECT_LT(rabbit->m_pitch, -9.99f);
}

// The whole part of the path position names the segment and the fraction the share of it covered.
// The sides are 10, 10 and about 14.14 long, so a lap is about 34.14 units.
TEST_F(FlagsTest, RabbitLoopsOverThreePoints) {
    WhiteRabbit* rabbit = MakeRabbit();
    PathObject* path = MakePath("loop", {{0, 5, 0}, {10, 5, 0}, {10, 5, 10}});
    ASSERT_NE(rabbit, nullptr);
    ASSERT_NE(path, nullptr);
    rabbit->SetPath(path);
    // With the limit equal to the speed, and a rabbit that does not slow down, the step of 10
    // units per second holds for the whole test.
    rabbit->m_maxSpeed = 10.0f;
    rabbit->m_speed = 10.0f;
    const float diagonal = std::sqrt(200.0f);
    struct Step {
        float seconds;
        float position;
        Vec3 ground; // x and z
    };
    // Distances add up from step to step: 5, 15, 25 and then 40 units. The last is 40 - 34.14 =
    // 5.86 past point 0, a position of 0.586. Three more full laps must end at the same place.
    const Step steps[] = {
        {0.5f, 0.5f, {5, 0, 0}},
        {1.0f, 1.5f, {10, 0, 5}},
        {1.0f, 2.0f + 5.0f / diagonal, {10 - 5 / std::sqrt(2.0f), 0, 10 - 5 / std::sqrt(2.0f)}},
        // Back over point 0 onto the first segment.
        {1.5f, (15.0f - (diagonal - 5.0f)) / 10.0f, {15.0f - (diagonal - 5.0f), 0, 0}},
        // Several laps in one step land where the remainder says.
        {(20.0f + diagonal) * 3.0f / 10.0f,
         (15.0f - (diagonal - 5.0f)) / 10.0f,
         {15.0f - (diagonal - 5.0f), 0, 0}},
    };
    for (const Step& s : steps) {
        rabbit->Move(s.seconds);
        EXPECT_NEAR(rabbit->m_pathPosition, s.position, 1e-3f) << s.seconds;
        EXPECT_NEAR(rabbit->m_groundPoint.x, s.ground.x, 1e-2f) << s.seconds;
        EXPECT_NEAR(rabbit->m_groundPoint.z, s.ground.z, 1e-2f) << s.seconds;
    }
    // A position past the point count still names a segment of the loop.
    rabbit->m_pathPosition = 7.5f;
    rabbit->Move(0.1f);
    EXPECT_NEAR(rabbit->m_pathPosition, 1.6f, 1e-3f);
    // A path of one point moves nothing.
    PathObject* dot = MakePath("dot", {{3, 5, 3}});
    ASSERT_NE(dot, nullptr);
    // A loop of one point has no length, so Move must neither divide by it nor search for a next
    // segment without end.
    rabbit->SetPath(dot);
    const Vec3 before = rabbit->GetWorldPosition();
    rabbit->Move(1.0f);
    EXPECT_FLOAT_EQ(rabbit->m_pathPosition, 0.0f);
    EXPECT_EQ(rabbit->m_velocity, Vec3{});
    EXPECT_NEAR((rabbit->GetWorldPosition() - before).Length(), 0.0f, 1e-4f);
}

TEST_F(FlagsTest, ClientJumpsWhenFarBehindAndCatchesUpWhenNear) {
    WhiteRabbit* server = MakeRabbit();
    WhiteRabbit* client = MakeRabbit();
    PathObject* path = MakePath("loop", {{0, 5, 0}, {10, 5, 0}, {10, 5, 10}});
    ASSERT_NE(server, nullptr);
    ASSERT_NE(client, nullptr);
    ASSERT_NE(path, nullptr);
    server->SetPath(path);
    client->SetPath(path);
    server->m_pathPosition = 2.0f;
    server->m_speed = 7.0f;
    server->m_radius = 6.0f;
    const float interp = CvarFloatOr("cl_interpTime", 0.3f);
    ASSERT_GT(interp, 0.0f);

    // Without a path the client has to find "loop" by the name in the record. It must keep the
    // received speed of 7 when the path is set.
    client->SetPath(nullptr);
    ReadNetRecord(*client, NetRecordOf(*server)); // a new path: the received speed stays
    EXPECT_EQ(client->GetPath(), path);
    EXPECT_FLOAT_EQ(client->m_speed, 7.0f);
    client->m_pathPosition = 0.5f; // 1.5 behind
    // A gap of 1.5 is too wide to smooth over, so the position is taken at once and no correction
    // is left.
    ReadNetRecord(*client, NetRecordOf(*server));
    EXPECT_FLOAT_EQ(client->m_pathPosition, 2.0f);
    EXPECT_FLOAT_EQ(client->m_catchUp, 0.0f);
    EXPECT_FLOAT_EQ(client->m_speed, 7.0f);
    EXPECT_FLOAT_EQ(client->m_radius, 6.0f);
    EXPECT_EQ(client->GetPath(), path);

    client->m_pathPosition = 1.5f; // 0.5 behind
    ReadNetRecord(*client, NetRecordOf(*server));
    EXPECT_FLOAT_EQ(client->m_pathPosition, 1.5f);
    // A gap of 0.5 leaves the position alone and is stored in m_catchUp, to be worked off by
    // StepNetCorrection.
    EXPECT_FLOAT_EQ(client->m_catchUp, 0.5f);
    // Half the interpolation time closes half the gap: 1.5 + 0.25 = 1.75. The first of the four
    // further steps closes the rest, and the others must not carry the rabbit past 2.
    client->StepNetCorrection(interp * 0.5f);
    EXPECT_NEAR(client->m_pathPosition, 1.75f, 1e-4f);
    for (int32_t i = 0; i < 4; ++i) client->StepNetCorrection(interp * 0.5f);
    EXPECT_NEAR(client->m_pathPosition, 2.0f, 1e-4f);
}

TEST_F(FlagsTest, ClientRefusesDamagedRabbitRecords) {
    WhiteRabbit* rabbit = MakeRabbit();
    PathObject* path = MakePath("loop", {{0, 5, 0}, {10, 5, 0}, {10, 5, 10}});
    ASSERT_NE(rabbit, nullptr);
    ASSERT_NE(path, nullptr);
    rabbit->SetPath(path);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float radius, position, speed;
    };
    // Each row has one bad value beside two good ones, so a missing check shows up by itself.
    // 16777216 is 2 to the power of 24, where a float has no room for a fraction and cannot tell a
    // place within a segment.
    const Case refused[] = {{10, nan, 1}, {10, inf, 1}, {10, -0.5f, 1}, {10, 16777216.0f, 1},
                            {nan, 1, 1},  {-1, 1, 1},   {10, 1, nan},   {10, 1, -3}};
    for (const Case& c : refused) {
        ReadNetRecord(*rabbit, RabbitRecord(c.radius, c.position, c.speed, "loop"));
        EXPECT_FLOAT_EQ(rabbit->m_pathPosition, 0.0f) << c.radius << " " << c.position << " " << c.speed;
        EXPECT_FLOAT_EQ(rabbit->m_radius, 10.0f);
        EXPECT_FLOAT_EQ(rabbit->m_speed, 0.0f);
        // The record asks for a shown marker, so this fails if fields are applied before the whole
        // record has been checked. The rabbit is shared by the rows, and a value that slips
        // through would also show in the next ones.
        EXPECT_EQ(rabbit->GetMarkerState(), kMarkerNone);
    }
    // A record cut short changes nothing either.
    Bytes cut = RabbitRecord(4, 0.5f, 2, "loop");
    // The values in the first half are good, so the rabbit has to notice the missing end before it
    // applies them.
    cut.resize(cut.size() / 2);
    ReadNetRecord(*rabbit, cut);
    EXPECT_FLOAT_EQ(rabbit->m_radius, 10.0f);
    // A path name that names no path leaves the rabbit at the received pose.
    ReadNetRecord(*rabbit, RabbitRecord(4, 0.5f, 2, "nowhere"));
    // Unlike the damaged records, this one is accepted: the old path is dropped and the pose (1,
    // 2, 3) is used, within the loss of the compressed vector.
    EXPECT_EQ(rabbit->GetPath(), nullptr);
    EXPECT_NEAR(rabbit->GetWorldPosition().z, 3.0f, 0.01f);
}

// The carrier is sent as a network id and has to lead to a vehicle in a player slot. If it does
// not, the parent, marker and position stay as they were.
TEST_F(FlagsTest, FlagRecordBindsOnlyToAPlayersVehicle) {
    GameFlag* flag = MakeFlag(Vec3{4, 0, 4});
    Vehicle* racer = RacingTruck(12, 0.0f);
    Vehicle* stranger = MakeTruck();
    ASSERT_NE(flag, nullptr);
    ASSERT_NE(racer, nullptr);
    ASSERT_NE(stranger, nullptr);
    const EntityId racerNet = m_container->SetNetId(racer, kNoEntity);
    const EntityId strangerNet = m_container->SetNetId(stranger, kNoEntity);
    ASSERT_FALSE(racerNet.IsNone());
    ASSERT_FALSE(strangerNet.IsNone());

    // Not in a player slot, unknown, or no id at all: refused whole.
    for (const uint32_t netId :
         {uint32_t(strangerNet.value), uint32_t(racerNet.value) + 4096u * 7u, 0x80000000u}) {
        ReadNetRecord(*flag, FlagRecord(Vec3{9, 9, 9}, netId, kMarkerShown));
        EXPECT_EQ(flag->GetParent(), nullptr) << netId;
        EXPECT_EQ(flag->GetMarkerState(), kMarkerNone) << netId;
        EXPECT_NEAR(flag->GetWorldPosition().x, 4.0f, 1e-3f) << netId;
    }
    ReadNetRecord(*flag, FlagRecord(Vec3{9, 9, 9}, uint32_t(racerNet.value), kMarkerAlwaysVisible));
    EXPECT_EQ(flag->GetParent(), racer);
    EXPECT_TRUE(flag->IsAlwaysVisibleOnMinimap(0));
    // Round trip: the carrier travels as its network id; dropped, the flag
    // takes the received pose.
    GameFlag* copy = MakeFlag();
    ASSERT_NE(copy, nullptr);
    // The copy starts at the origin without a parent, so its carrier can only come from the
    // record.
    ReadNetRecord(*copy, NetRecordOf(*flag));
    EXPECT_EQ(copy->GetParent(), racer);
    // 0xFFFFFFFF is accepted as no carrier, while 0x80000000 above is refused. The bound flag is
    // released and moves to x 9.
    ReadNetRecord(*flag, FlagRecord(Vec3{9, 1, 9}, 0xFFFFFFFFu, kMarkerNone));
    EXPECT_EQ(flag->GetParent(), nullptr);
    EXPECT_NEAR(flag->GetWorldPosition().x, 9.0f, 0.01f);
}

} // namespace
} // namespace kyv::ai
