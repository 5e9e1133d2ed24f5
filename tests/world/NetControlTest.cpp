// The control record and the vehicle state between client and server: the
// record's bits and steering byte, the one-shot actions that must not be
// lost or repeated, the reliability of each record, when the client adds
// its vehicle's state, and the server's reading of both into the sender's
// slot with a client's state bounded against its own copy.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "EntityTestSupport.h"
#include "core/Cvar.h"
#include "net/BitStream.h"
#include "net/NetGame.h"
#include "net/NetGameHooks.h"
#include "net/NetworkSystem.h"
#include "net/Transport.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShared.h"
#include "tests/net/TransportTestSupport.h"
#include "world/game/GameLogic.h"
#include "world/game/GameWorldHooks.h"
#include "world/game/PlayerControl.h"
#include "world/player/NetControl.h"
#include "world/vehicles/PlayerDriving.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai::entitytest {
namespace {

// Ordered comparisons with a NaN are false, so whether a clamp or range check catches one depends
// on how it is written, and an infinity passes a check that looks for NaN alone. The tests below
// feed such values to the steering byte and to the server's reading of a client's state.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Compares axis by axis, so the tolerance bounds each component and not the distance. A NaN
// component fails as well, since its difference lies within no tolerance. The checks are not
// fatal; what names the quantity or the table row in the failure.
void ExpectVecNear(const Vec3& actual, const Vec3& expected, float tolerance, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Cvars a test changes, put back when it ends.
class CvarRestore {
public:
    CvarRestore() = default;
    ~CvarRestore() {
        // Fixed values are put back, not values saved when the object was built, so they have to
        // agree with what later tests in the same process start from. Being in a destructor, this
        // also runs when an ASSERT leaves the test early.
        g_netReliableControl.SetInt(0);
        kyvNet::g_clInterpolation.SetInt(1);
        kyvNet::g_testControllPrediction.SetInt(2);
    }
    // A copy would put the cvars back at its own end, which could come while the test still needs
    // the changed values.
    CvarRestore(const CvarRestore&) = delete;
    CvarRestore& operator=(const CvarRestore&) = delete;
};

// The stream as a receiver gets it: the same bits, read from the start.
void Receive(const kyvNet::BitStream& sent, kyvNet::BitStream& received, int32_t bits = -1) {
    // A negative count means the whole message, and a count below its length plays a message that
    // was cut off on the way. The sent stream is only copied from, so a test can deliver one
    // message several times, each time into a fresh stream.
    received.WriteBits(sent.GetData(), bits < 0 ? sent.GetLength() : bits);
}

// The record readers expect the id byte to be consumed already. If it cannot be read, this notes a
// failure and returns 0; callers compare the returned id with the one they expect before they read
// on.
uint8_t SkipId(kyvNet::BitStream& stream) {
    uint8_t id = 0;
    EXPECT_TRUE(stream.ReadU8Checked(id));
    return id;
}

TEST(NetControlRecordTest, SteeringTravelsAsOneByteAndComesBack) {
    // The table fits byte = round((steering + 1) * 127) and steering = byte / 127 - 1. For 0.5
    // that is 190.5, rounded to 191, which comes back as 191 / 127 - 1 = 0.503937. One step is
    // 1/127, so a value can return up to about 0.004 off.
    const struct {
        float steering;
        uint8_t byte;
        float back;
    } cases[] = {
        {-1.0f, 0, -1.0f},
        {0.0f, 127, 0.0f},
        {1.0f, 254, 1.0f},
        // Beyond the range, and a value that is not a number, are held at
        // its ends.
        {-3.0f, 0, -1.0f},
        {2.5f, 254, 1.0f},
        {kNaN, 0, -1.0f},
        {0.5f, 191, 0.5039370f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steering);
        EXPECT_EQ(QuantiseSteering(c.steering), c.byte);
        // The tight tolerance matters most for the middle: 127 has to come back as 0, or a car
        // whose wheel is straight on the client would pull to one side on the server.
        EXPECT_NEAR(UnquantiseSteering(c.byte), c.back, 1e-7f);
    }
}

TEST(NetControlRecordTest, RecordCrossesWholeInItsFiftyTwoBits) {
    PlayerControl sent;
    // Fields of the same kind get different values, such as 17 and 240 for the triggers, so that
    // two fields read in the wrong order would show. The negative step count checks that the sign
    // survives the narrowed field.
    sent.m_cycleCount = -3;
    sent.m_controlMode = kControlPadOnly;
    sent.m_leftTrigger = 17;
    sent.m_rightTrigger = 240;
    sent.m_steeringAxis = 1.0f;
    sent.m_digital = kDriveForward | kDriveLeft | kDriveHandbrake;
    sent.m_extra = kDriveHorn | kDriveBackCam | kDriveBoost;
    sent.m_actions = kActionRespawnRacer | kActionToggleLight;
    kyvNet::BitStream stream;
    // WriteNet returns true when the record holds something that must arrive, here actions and
    // steps. It also empties those two fields in the sender's record, so a caller that still needs
    // them has to look before writing.
    EXPECT_TRUE(sent.WriteNet(stream));
    EXPECT_EQ(stream.GetLength(), kControlRecordNetBits);
    EXPECT_EQ(sent.m_actions, 0) << "one-shot actions spent by the write";
    EXPECT_EQ(sent.m_cycleCount, 0);

    // The receiver starts with bits of its own, to tell a read that merges into the record from
    // one that overwrites it. The camera bit belongs to the receiving side, and the action already
    // held must survive the arrival of another.
    PlayerControl got;
    got.m_extra = kDriveBackCam; // not on the wire: stays
    got.m_actions = kActionRespawnRacer;
    kyvNet::BitStream received;
    Receive(stream, received);
    ASSERT_TRUE(got.ReadNet(received));
    EXPECT_EQ(got.m_cycleCount, -3);
    EXPECT_EQ(got.m_controlMode, kControlPadOnly);
    EXPECT_EQ(got.m_leftTrigger, 17);
    EXPECT_EQ(got.m_rightTrigger, 240);
    EXPECT_NEAR(got.m_steeringAxis, 1.0f, 1e-7f);
    EXPECT_EQ(got.m_digital, kDriveForward | kDriveLeft | kDriveHandbrake);
    EXPECT_EQ(got.m_extra, kDriveHorn | kDriveBackCam | kDriveBoost);
    // Respawn racer does not travel; the toggle is or-ed in.
    EXPECT_EQ(got.m_actions, kActionRespawnRacer | kActionToggleLight);

    // Control bits cleared on the sender clear them on the receiver.
    PlayerControl plain;
    kyvNet::BitStream second;
    // False, because a record with no action and no step can be lost without harm: the next one
    // carries the held controls again.
    EXPECT_FALSE(plain.WriteNet(second));
    kyvNet::BitStream secondReceived;
    Receive(second, secondReceived);
    ASSERT_TRUE(got.ReadNet(secondReceived));
    // Horn and boost follow the sender and go out, while the receiver's own camera bit stays. Held
    // controls are replaced by each record, in contrast to the actions checked next, which only
    // gather.
    EXPECT_EQ(got.m_extra, kDriveBackCam);
    EXPECT_EQ(got.m_actions, kActionRespawnRacer | kActionToggleLight) << "held until handled";
}

TEST(NetControlRecordTest, RecordCutShortChangesNothing) {
    PlayerControl sent;
    sent.m_digital = kDriveForward;
    sent.m_actions = kActionRespawnRequest;
    kyvNet::BitStream stream;
    sent.WriteNet(stream);
    // The lengths run from nothing, through one byte and 48 bits, to a single bit short of the
    // record. In the last case nearly every field could be read, so a reader that stored fields as
    // it went would leave a half-changed record behind.
    for (int32_t bits : {0, 8, 48, kControlRecordNetBits - 1}) {
        SCOPED_TRACE(bits);
        PlayerControl got;
        // A control the sent record does not hold, so that a stored field would be seen as well as
        // a cleared one.
        got.m_digital = kDriveBack;
        kyvNet::BitStream cut;
        Receive(stream, cut, bits);
        EXPECT_FALSE(got.ReadNet(cut));
        EXPECT_EQ(got.m_digital, kDriveBack);
        EXPECT_EQ(got.m_actions, 0);
    }
}

TEST(NetControlRecordTest, ARespawnPressedOnceTravelsOnceAndTheServerKeepsIt) {
    PlayerControl client;
    client.m_actions = kActionRespawnRequest;
    kyvNet::BitStream first, second;
    // Both messages come from the same record. The first write spends the respawn request, so the
    // second holds the same controls without it.
    WriteControlMessage(client, first);
    WriteControlMessage(client, second);

    // Messages sent without order can overtake one another. In order, the request is there after
    // the first read and must outlast a record that lacks it; reversed, it is absent at first and
    // the late record must still bring it in.
    for (bool inOrder : {true, false}) {
        SCOPED_TRACE(inOrder ? "in order" : "second first");
        PlayerControl server;
        kyvNet::BitStream a;
        Receive(inOrder ? first : second, a);
        kyvNet::BitStream b;
        Receive(inOrder ? second : first, b);
        ASSERT_EQ(SkipId(a), kGameMsgControl);
        ASSERT_EQ(SkipId(b), kGameMsgControl);
        ASSERT_TRUE(server.ReadNet(a));
        EXPECT_EQ((server.m_actions & kActionRespawnRequest) != 0, inOrder) << "only the first carries it";
        ASSERT_TRUE(server.ReadNet(b));
        EXPECT_NE(server.m_actions & kActionRespawnRequest, 0) << "kept until the vehicle control handles it";
        // Handling is what ends an action on the server. Until then later records leave it set,
        // and afterwards nothing remains that could trigger it a second time.
        HandleActions(server);
        EXPECT_EQ(server.m_actions, 0);
    }
}

TEST(NetControlRecordTest, OnlyRecordsThatMustNotBeLostGoReliably) {
    CvarRestore restore;
    // Each row after the plain one changes a single thing, so a wrong result points to its cause.
    // A step counts in either direction, which means the test has to be for non-zero and not for
    // greater than zero.
    const struct {
        const char* what;
        int32_t reliableCvar;
        uint8_t actions;
        int8_t cycles;
        bool reliable;
    } cases[] = {
        {"plain record", 0, 0, 0, false},
        {"a cycle step", 0, 0, 1, true},
        {"a step back", 0, 0, -1, true},
        {"respawn request", 0, kActionRespawnRequest, 0, true},
        {"respawn racer (not sent, still kept safe)", 0, kActionRespawnRacer, 0, true},
        {"toggle", 0, kActionToggleLight, 0, true},
        {"net_reliableControl on", 1, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_netReliableControl.SetInt(c.reliableCvar);
        PlayerControl record;
        record.m_actions = c.actions;
        record.m_cycleCount = c.cycles;
        kyvNet::BitStream message;
        // The return value tells the caller to send this message reliably. It has to be worked out
        // before the one-shot fields are emptied, since afterwards the record looks like a plain
        // one.
        EXPECT_EQ(WriteControlMessage(record, message), c.reliable);
        EXPECT_EQ(message.GetLength(), 8 + kControlRecordNetBits) << "id byte, then the record";
        // The next record carries nothing of it.
        kyvNet::BitStream next;
        // The first write spent the action or step, so only the cvar can still ask for a reliable
        // send. Were the fields left in place, the server would get the same step with every later
        // record.
        EXPECT_EQ(WriteControlMessage(record, next), c.reliableCvar != 0);
    }
}

TEST(NetControlServerTest, ControlRecordsReachOnlyTheSendersSlot) {
    GameLogic logic;
    // The record reader finds the slots through the current game logic. The pointer refers to a
    // local of this test, so it is cleared again before logic goes out of scope.
    SetGameLogic(&logic);
    PlayerControl client;
    client.m_digital = kDriveForward;
    client.m_steeringAxis = -1.0f;
    kyvNet::BitStream message;
    WriteControlMessage(client, message);
    // Slots below and past the range come first and the good one last. Each pass receives the
    // message anew, as reading uses a stream up.
    for (int32_t slot : {-1, 8, 15, 3}) {
        SCOPED_TRACE(slot);
        kyvNet::BitStream stream;
        Receive(message, stream);
        ASSERT_EQ(SkipId(stream), kGameMsgControl);
        SV_ReadControlRecord(slot, stream);
    }
    // Checks the whole range and not just slot 3, so a bad index that was wrapped or clamped into
    // another record would be noticed. Untouched slots must still have no control bits and centred
    // steering.
    for (int32_t slot = 0; slot < PlayerSlots::kControlCount; ++slot) {
        const PlayerControl& record = logic.GetPlayers().GetControl(slot);
        EXPECT_EQ(record.m_digital, slot == 3 ? kDriveForward : 0) << slot;
        EXPECT_EQ(record.m_steeringAxis, slot == 3 ? -1.0f : 0.0f) << slot;
    }
    SetGameLogic(nullptr);
}

TEST(NetControlServerTest, BoundPullsTowardsTheSentValueByAtMostTheLimit) {
    // The limit applies to the length of the step, taken along the straight line to the sent
    // value. From z = 3 towards z = -47 is a step of 50, cut to 10, which gives z = -7. The step
    // {6, 8, 0} is exactly 10 long and is taken whole, and equal values must not lead to a
    // division by a zero length.
    const struct {
        Vec3 current, sent;
        float limit;
        Vec3 taken;
    } cases[] = {
        {{0, 0, 0}, {50, 0, 0}, 10.0f, {10, 0, 0}},      {{1, 2, 3}, {1, 2, -47}, 10.0f, {1, 2, -7}},
        {{0, 0, 0}, {3, 4, 0}, 10.0f, {3, 4, 0}},        {{0, 0, 0}, {6, 8, 0}, 10.0f, {6, 8, 0}},
        {{0, 0, 0}, {0, -500, 0}, 100.0f, {0, -100, 0}}, {{20, 0, 0}, {20, 0, 0}, 10.0f, {20, 0, 0}},
    };
    for (const auto& c : cases)
        ExpectVecNear(BoundCorrection(c.current, c.sent, c.limit), c.taken, 1e-4f, "bound");
}

// --- The client's vehicle and the server's copy of it ---------------------------------

class NetControlVehicleTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        // An ASSERT returns only from the function it stands in, so a failure in the base SetUp
        // would not stop this one by itself.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(ClassInfo::Register(AnimatedEntity::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(Wheeled::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(Vehicle::s_classInfo));
        m_vehicleDef = MakeDef("truck", Vehicle::s_classInfo);
        m_vehicle = KyvCast<Vehicle>(m_container->GetEntity(
            m_container->SpawnEntity("truck", m_vehicleDef.get(), "truck", kNoEntity, false)));
        ASSERT_NE(m_vehicle, nullptr);
        // Without a physics body the server's correction shows directly in the entity's world
        // position, which is what the tests of this fixture read.
        ASSERT_EQ(m_vehicle->m_physicsObject, nullptr);
        SetGameLogic(&m_logic);
    }
    // The logic is a member of the fixture and dies with it, so the global pointer to it must be
    // gone by then.
    void TearDown() override {
        SetGameLogic(nullptr);
        ContainerFixture::TearDown();
    }

    GameLogic m_logic;
    std::unique_ptr<EntityDef> m_vehicleDef;
    // Not owned: the entity belongs to the container that spawned it, and its definition to
    // m_vehicleDef.
    Vehicle* m_vehicle = nullptr;
};

TEST_F(NetControlVehicleTest, TheClientAddsItsVehicleStateOnlyWithPredictionTwo) {
    CvarRestore restore;
    PlayerControl record;
    // Three things must hold together: interpolation on, prediction 2 and a vehicle on the record.
    // Each refused row breaks just one of them.
    const struct {
        const char* what;
        int32_t interpolation, prediction;
        bool vehicle, sends;
    } cases[] = {
        {"prediction 2", 1, 2, true, true},  {"prediction 1", 1, 1, true, false},
        {"prediction 0", 1, 0, true, false}, {"interpolation off", 0, 2, true, false},
        {"no vehicle", 1, 2, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kyvNet::g_clInterpolation.SetInt(c.interpolation);
        kyvNet::g_testControllPrediction.SetInt(c.prediction);
        // The record is shared by the rows, so the vehicle is set or taken away in each pass.
        SetRecordVehicle(record, c.vehicle ? m_vehicle : nullptr);
        EXPECT_EQ(ShouldSendVehicleState(record), c.sends);
    }
}

TEST_F(NetControlVehicleTest, ServerTakesAClientsJumpOnlyTenUnitsAtATime) {
    m_vehicle->SetPosRot(Quat::Identity(), Vec3{0, 0, 0});
    PlayerControl& record = m_logic.GetPlayers().GetControl(2);
    SetRecordVehicle(record, m_vehicle);

    // The client's vehicle, 50 units on and turned.
    const Quat turned = Quat::FromAxisAngle(Vec3{0, 1, 0}, 0.5f);
    // One entity plays both sides. It is moved to the client's pose only while the message is
    // written, then put back at the origin to serve as the server's copy.
    m_vehicle->SetPosRot(turned, Vec3{50, 0, 0});
    kyvNet::BitStream message;
    WriteVehicleStateMessage(*m_vehicle, message);
    EXPECT_EQ(message.GetLength(), 8 + kVehicleStateNetBits);
    m_vehicle->SetPosRot(Quat::Identity(), Vec3{0, 0, 0});

    // The rows build on each other, so their order counts. The refused messages must leave the
    // vehicle at 0. The limit is measured from the server's present position, so the same message
    // for x = 50 moves it to 10 and then to 20.
    const struct {
        const char* what;
        int32_t slot;
        int32_t bits;
        Vec3 position;
    } cases[] = {
        {"another slot's record has no vehicle", 4, -1, {0, 0, 0}},
        {"a slot past the players", 8, -1, {0, 0, 0}},
        {"cut one bit short", 2, 8 + kVehicleStateNetBits - 1, {0, 0, 0}},
        {"whole", 2, -1, {10, 0, 0}},
        {"again: ten more", 2, -1, {20, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kyvNet::BitStream stream;
        Receive(message, stream, c.bits);
        ASSERT_EQ(SkipId(stream), kGameMsgVehicleState);
        SV_ReadVehicleState(c.slot, stream);
        ExpectVecNear(m_vehicle->GetWorldPosition(), c.position, 0.01f, c.what);
    }
    // A quaternion and its negative are the same turn, hence the absolute value. Rotation has no
    // step limit: the turn is already complete while the position is still on its way.
    EXPECT_GT(std::fabs(Dot(m_vehicle->GetWorldRotation(), turned)), 0.9999f) << "the rotation is taken";
}

// --- The server's copy with a physics body --------------------------------------------

class NetControlBodyTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(StartTestPhysicsWorld(200.0f));
        InstallGameWorldHooks();
        // Set on the definition before anything is spawned from it, as SpawnBody expects
        // InitPhysics to give the entity a body.
        m_def->m_solidType = 2;
        kyvNet::g_clInterpolation.SetInt(1);
    }
    void TearDown() override {
        // The base teardown comes first, while the hooks and the physics world that the bodies
        // were made with are still there.
        ContainerFixture::TearDown();
        RemoveGameWorldHooks();
        StopTestPhysicsWorld();
    }
    // Gives the entity a box one unit wide around its origin and no turn. It uses EXPECT because
    // ASSERT cannot be used in a function that returns a value, so callers must check the result
    // for null themselves.
    BaseEntity* SpawnBody(const char* name) {
        BaseEntity* entity = Spawn(*m_def, name);
        EXPECT_NE(entity, nullptr);
        if (entity == nullptr) return nullptr;
        entity->SetLocalBounds(Vec3{-0.5f, -0.5f, -0.5f}, Vec3{0.5f, 0.5f, 0.5f});
        entity->SetPosRot(Quat::Identity(), Vec3{});
        EXPECT_TRUE(entity->InitPhysics());
        EXPECT_NE(entity->m_physicsObject, nullptr);
        return entity;
    }

    std::unique_ptr<EntityDef> m_def = MakeDef("crate", BaseEntity::s_classInfo);
};

TEST_F(NetControlBodyTest, TheStateMessageCarriesTheBodysPoseAndVelocities) {
    BaseEntity* entity = SpawnBody("sender");
    ASSERT_NE(entity, nullptr);
    entity->SetPosRot(Quat::Identity(), Vec3{5, 1, -2});
    entity->m_physicsObject->SetLinearVelocity(Vec3{3, 0, 4});
    entity->m_physicsObject->SetAngularVelocity(Vec3{0, 2, 0});
    kyvNet::BitStream message;
    WriteVehicleStateMessage(*entity, message);
    ASSERT_EQ(message.GetLength(), 8 + kVehicleStateNetBits);
    kyvNet::BitStream stream;
    Receive(message, stream);
    ASSERT_EQ(SkipId(stream), kGameMsgVehicleState);
    // The reads must follow the order of the writes: position, rotation, linear velocity, angular
    // velocity. Nothing in the stream marks the fields, and swapped velocities would still decode.
    // The values are compressed, hence the tolerance.
    ExpectVecNear(stream.ReadCompressedVec3(), Vec3{5, 1, -2}, 0.01f, "position");
    EXPECT_GT(std::fabs(stream.ReadCompressedQuat().w), 0.9999f);
    ExpectVecNear(stream.ReadCompressedVec3(), Vec3{3, 0, 4}, 0.01f, "linear velocity");
    ExpectVecNear(stream.ReadCompressedVec3(), Vec3{0, 2, 0}, 0.01f, "angular velocity");
    // No bits may be left, so the length constant, the writer and these reads agree about the size
    // of the state.
    EXPECT_EQ(stream.GetBitsLeft(), 0);
}

TEST_F(NetControlBodyTest, ServerRefusesValuesThatAreNotFiniteAndBoundsTheRest) {
    // Only one component is bad, so a check that looks at a single axis or at the others would
    // miss it.
    const Vec3 nowhere{kNaN, 0, 0};
    const Quat badTurn{0, kInf, 0, 1};
    // The fields ending in 2 are the expected results. A refused state is refused as a whole: the
    // rows with x = 1 have a good position, yet it must not be applied. In the accepted row the
    // jump of 50 is held to 10 and both speeds, 500 and 300, to 100.
    const struct {
        const char* what;
        Vec3 position;
        Quat rotation;
        Vec3 linear, angular;
        bool taken;
        Vec3 position2, linear2, angular2;
    } cases[] = {
        {"position not a number", nowhere, Quat::Identity(), {}, {}, false, {}, {}, {}},
        {"rotation infinite", {1, 0, 0}, badTurn, {}, {}, false, {}, {}, {}},
        {"speed not a number", {1, 0, 0}, Quat::Identity(), {0, kNaN, 0}, {}, false, {}, {}, {}},
        {"spin infinite", {1, 0, 0}, Quat::Identity(), {}, {kInf, 0, 0}, false, {}, {}, {}},
        {"a jump of 50 and a speed of 500",
         {0, 0, 50},
         Quat::Identity(),
         {500, 0, 0},
         {0, 0, 300},
         true,
         {0, 0, 10},
         {100, 0, 0},
         {0, 0, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new body for each row, at the origin and at rest, so the limits are measured from zero
        // and no row sees what an earlier one did.
        BaseEntity* entity = SpawnBody(c.what);
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(TakeClientVehicleState(*entity, c.position, c.rotation, c.linear, c.angular), c.taken);
        Matrix4 real;
        entity->m_physicsObject->GetRealTransform(real);
        // A correction beyond cl_interpMaxPos is taken at once.
        ExpectVecNear(real.GetTranslation(), c.position2, 1e-3f, "position");
        ExpectVecNear(entity->m_physicsObject->GetLinearVelocity(), c.linear2, 1e-3f, "linear velocity");
        ExpectVecNear(entity->m_physicsObject->GetAngularVelocity(), c.angular2, 1e-3f, "angular velocity");
    }
}

TEST_F(NetControlBodyTest, ASmallDifferenceBlendsAsSent) {
    BaseEntity* entity = SpawnBody("blend");
    ASSERT_NE(entity, nullptr);
    ASSERT_TRUE(TakeClientVehicleState(*entity, Vec3{2, 0, 0}, Quat::Identity(), Vec3{0, 0, 5}, Vec3{}));
    // Two units and a speed of 5 are under both limits, so the values are kept as sent. The move
    // is also small enough not to be applied at once: it waits as a correction that has time left
    // to run.
    const NetCorrection& correction = entity->GetNetCorrection();
    EXPECT_GT(correction.timeLeft, 0.0f);
    ExpectVecNear(correction.position, Vec3{2, 0, 0}, 1e-4f, "pending position");
    ExpectVecNear(correction.linearVelocity, Vec3{0, 0, 5}, 1e-4f, "pending velocity");
}

// --- Over a loopback connection -----------------------------------------------------------

// Both ends' game side: the server hands each client game message to the
// control readers, for the slot of the connection it came on.
struct LoopbackHooks : kyvNet::NetGameHooks {
    uint32_t GetEntityDefCount() const override { return 0; }
    const char* GetEntityDefName(uint32_t) const override { return ""; }
    bool CanAcceptClient() override { return true; }
    std::string GetLevelPath() const override { return "levels\\demo"; }
    void OnClientJoined(kyvNet::NetworkSystem&, int32_t) override {}
    void OnClientLoading(kyvNet::NetworkSystem&, int32_t) override {}
    void OnClientReady(kyvNet::NetworkSystem&, int32_t, const char*, kyvNet::BitStream&) override {}
    // The slot is the one the connection stands for, not something read from the message. The id
    // is noted before it is looked at, so unexpected messages show up in the list too; an empty
    // message is dropped without a note.
    void OnClientGameMessage(kyvNet::NetworkSystem&, int32_t slot, kyvNet::BitStream& message) override {
        uint8_t id = 0;
        if (!message.ReadU8Checked(id)) return;
        ids.push_back(id);
        if (id == kGameMsgControl) SV_ReadControlRecord(slot, message);
        if (id == kGameMsgVehicleState) SV_ReadVehicleState(slot, message);
    }
    void OnPlayerLeft(kyvNet::NetworkSystem&, int32_t, uint32_t) override {}
    void OnServerClosed(kyvNet::NetworkSystem&, uint32_t) override {}
    void OnAccepted(kyvNet::NetworkSystem&, int32_t) override {}
    bool RequestLevelLoad(const char*) override { return true; }
    void OnServerGameMessages(kyvNet::NetworkSystem&, kyvNet::BitStream&) override {}
    void OnDisconnected(kyvNet::NetworkSystem&, uint32_t) override {}
    std::string GetLocalNickname() const override { return "driver"; }
    void WriteLocalUserInfo(kyvNet::BitStream& stream) const override { stream.WriteU8(0); }
    void SetNetworkFlags(bool, bool, bool) override {}
    void OnLanGames(const kyvNet::NetLANLocator&) override {}

    std::vector<uint8_t> ids;
};

// Steps before it checks, so done sees the effect of at least one update. The steady clock is not
// moved by changes of the system time. After five seconds it gives up and returns false, which the
// callers turn into a fatal failure.
bool RunUntil(const std::function<void()>& step, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        step();
        if (done()) return true;
    }
    return false;
}

TEST_F(NetControlVehicleTest, TheClientsRecordAndVehicleReachItsSlotOnTheServer) {
    CvarRestore restore;
    const int32_t savedPort = kyvNet::g_netGamePort.GetInt();
    const int32_t savedCheck = kyvNet::g_netCheckVersion.GetInt();
    const int32_t savedLocatorPort = kyvNet::g_netLocatorPort.GetInt();
    {
        // Free ports of their own: a game another test runs meanwhile may
        // hold the default LAN locator port.
        kyvNet::test::RawEnd probe;
        kyvNet::g_netGamePort.SetInt(probe.address.port);
        // Opened while the first one still is, so the two ports differ. Both are closed at the end
        // of the block, which frees the ports for the network systems.
        kyvNet::test::RawEnd locator;
        kyvNet::g_netLocatorPort.SetInt(locator.address.port);
    }
    kyvNet::g_netCheckVersion.SetInt(0);
    // Declared before the systems that hold pointers to them, so the hooks are destroyed after the
    // systems.
    LoopbackHooks serverHooks, clientHooks;
    kyvNet::NetworkSystem server, client;
    ASSERT_TRUE(server.Startup(&serverHooks));
    ASSERT_TRUE(client.Startup(&clientHooks));
    // Both ends run on this thread in turn, so a wait has to drive both of them.
    const auto step = [&] {
        server.Update(0.0f);
        client.Update(0.0f);
    };
    ASSERT_TRUE(server.OpenServer(kyvNet::kKindLan));
    ASSERT_TRUE(client.ConnectToHost("127.0.0.1"));
    ASSERT_TRUE(RunUntil(step, [&] { return client.GetClientState() == kyvNet::kClientLoading; }));
    // The server counts the slot as in game only once the client's player record has arrived, so
    // this must come after the loading state and before any control message.
    client.SendPlayerRecord();
    ASSERT_TRUE(RunUntil(step, [&] { return server.GetSlot(1).state == kyvNet::kSlotInGame; }));

    // One process plays both ends: the client's record is the local slot's
    // (0), the server's copy of it the connection's slot (1), whose vehicle
    // stands at the origin while the client's has moved on.
    m_logic.SetLocalSlot(0);
    PlayerControl& local = m_logic.GetPlayers().GetControl(0);
    local.m_digital = kDriveForward;
    local.m_steeringAxis = 1.0f;
    local.m_actions = kActionRespawnRequest;
    SetRecordVehicle(local, m_vehicle);
    m_vehicle->SetPosRot(Quat::Identity(), Vec3{0, 0, 4});
    // The pose is written into the message during this call, which is why the shared vehicle can
    // be moved back to the origin before the next step delivers it.
    CL_SendControl(client);
    EXPECT_EQ(local.m_actions, 0) << "spent on the wire";
    m_vehicle->SetPosRot(Quat::Identity(), Vec3{});
    SetRecordVehicle(m_logic.GetPlayers().GetControl(1), m_vehicle);
    ASSERT_TRUE(RunUntil(step, [&] { return serverHooks.ids.size() >= 2; }));

    EXPECT_EQ(serverHooks.ids, (std::vector<uint8_t>{kGameMsgControl, kGameMsgVehicleState}));
    const PlayerControl& copy = m_logic.GetPlayers().GetControl(1);
    EXPECT_EQ(copy.m_digital, kDriveForward);
    EXPECT_NEAR(copy.m_steeringAxis, 1.0f, 1e-7f);
    EXPECT_EQ(copy.m_actions, kActionRespawnRequest);
    // The move of 4 is under the ten-unit limit, so a single message brings the server's copy the
    // whole way.
    ExpectVecNear(m_vehicle->GetWorldPosition(), Vec3{0, 0, 4}, 0.01f, "the client's pose");

    client.Shutdown();
    server.Shutdown();
    kyvNet::g_netGamePort.SetInt(savedPort);
    kyvNet::g_netCheckVersion.SetInt(savedCheck);
    kyvNet::g_netLocatorPort.SetInt(savedLocatorPort);
}

} // namespace
} // namespace kyv::ai::entitytest
