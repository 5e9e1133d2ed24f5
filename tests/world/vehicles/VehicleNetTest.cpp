// The vehicle's network record and events between two trucks of one physics
// world: one writes as the server, the other reads as a client.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/Timer.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"
#include "net/NetGame.h"
#include "physics/PhysicsObject.h"
#include "tests/world/vehicles/DrivingTestSupport.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {
namespace {

using Bytes = std::vector<uint8_t>;

// The record written without a baseline, as whole bytes.
Bytes NetRecordOf(Vehicle& vehicle) {
    // The four arguments are the baseline, the full copy, the coded output and the received input.
    // With no baseline the record is coded whole. The full copy would serve as the next record's
    // baseline and is thrown away here; only the delta stream holds what travels.
    kyvNet::BitStream full;
    kyvNet::BitStream delta;
    kyvNet::BitStreamDelta writer(nullptr, &full, &delta, nullptr);
    vehicle.WriteNetState(writer);
    // Lengths are counted in bits, so they round up to bytes: 113 bits need (113 + 7) / 8 = 15
    // bytes. The buffer must have its size before CopyOut, which gets only a pointer to it.
    Bytes bytes(size_t(delta.GetLength() + 7) / 8);
    delta.CopyOut(bytes.data());
    return bytes;
}

// Must use the same missing baseline as NetRecordOf, or the fields would be decoded against the
// wrong values. The reader's failed state is not handed back, so tests judge a refused record by
// what the vehicle holds afterwards.
void ReadNetRecord(Vehicle& vehicle, const Bytes& bytes) {
    kyvNet::BitStream received(bytes.data(), uint32_t(bytes.size()));
    kyvNet::BitStream full;
    kyvNet::BitStreamDelta reader(nullptr, &full, nullptr, &received);
    vehicle.ReadNetState(reader);
}

// The bits of a whole-byte record, in stream order.
std::vector<bool> StreamBits(const Bytes& bytes) {
    kyvNet::BitStream stream(bytes.data(), uint32_t(bytes.size()));
    std::vector<bool> bits;
    while (stream.GetBitsLeft() > 0) bits.push_back(stream.ReadBool());
    return bits;
}

// Goes through WriteF32 rather than the float's memory, so the pattern has the bit order a record
// uses. A float fills its 4 bytes exactly, which leaves no padding bits to spoil a search.
std::vector<bool> FloatBits(float value) {
    kyvNet::BitStream stream;
    stream.WriteF32(value);
    Bytes bytes(4);
    stream.CopyOut(bytes.data());
    return StreamBits(bytes);
}

// The record with the one float written as `from` rewritten as `to`; empty
// when `from` is not found exactly once.
Bytes WithFloatRewritten(const Bytes& record, float from, float to) {
    // The search runs over bits because a field in a record need not start on a byte boundary.
    std::vector<bool> bits = StreamBits(record);
    const std::vector<bool> pattern = FloatBits(from);
    const auto at = std::search(bits.begin(), bits.end(), pattern.begin(), pattern.end());
    // The second search starts one bit after the first match, so overlapping matches count as
    // well. Two matches would leave it open which field to rewrite.
    if (at == bits.end() || std::search(at + 1, bits.end(), pattern.begin(), pattern.end()) != bits.end())
        return {};
    const std::vector<bool> replacement = FloatBits(to);
    // Both patterns are 32 bits long, so the fields after the rewritten one keep their places.
    std::copy(replacement.begin(), replacement.end(), at);
    kyvNet::BitStream out;
    for (const bool bit : bits) out.WriteBool(bit);
    Bytes bytes(record.size());
    out.CopyOut(bytes.data());
    return bytes;
}

// Entity events as the network system would be handed them.
struct SentVehicleEvent {
    // The same -1 that a vehicle without a network id carries in these tests.
    int32_t netId = -1;
    uint8_t subtype = 0;
    // The exact payload length as CopyOut reports it; the size of the payload in bytes only gives
    // it rounded up.
    int32_t bits = 0;
    Bytes payload;
};
// Filled by the free function below, so it lives outside the fixture. TearDown empties it, or one
// test's events would be counted in the next.
std::vector<SentVehicleEvent> g_sentVehicleEvents;

// Copies the payload's bytes, so a captured event can still be compared and replayed once the
// sender's stream is gone. A null payload is kept as 0 bits and no bytes, the same as an empty
// stream. The true it returns becomes the result of SendNetEvent.
bool CaptureVehicleEvent(int32_t netId, uint8_t subtype, const kyvNet::BitStream* payload) {
    SentVehicleEvent sent{netId, subtype, 0, {}};
    if (payload != nullptr) {
        sent.payload.resize(size_t(payload->GetLength() + 7) / 8);
        sent.bits = payload->CopyOut(sent.payload.data());
    }
    g_sentVehicleEvents.push_back(std::move(sent));
    return true;
}

// Asks the physics body rather than the entity's own transform, so a pose that never reached the
// simulation would show up as a difference.
Vec3 BodyPosition(const Vehicle& vehicle) {
    Matrix4 transform;
    vehicle.m_physicsObject->GetRealTransform(transform);
    return transform.GetTranslation();
}

// Puts two trucks 3 units apart on the x axis, so a client that takes the server's pose moves by a
// distance the tests can measure. Records and events pass between them by direct calls, with no
// connection involved.
class VehicleNetTest : public drivetest::DrivingTruckFixture {
protected:
    void SetUp() override {
        DrivingTruckFixture::SetUp();
        // A failed ASSERT in the base only returns from the base's own SetUp, so this has to stop
        // before trucks are made in a world that may not exist.
        if (HasFatalFailure()) return;
        SetGameLogic(&m_logic);
        m_server = MakeTruck(test::CarStart(0.0f, 0.7f, 0.0f));
        m_client = MakeTruck(test::CarStart(3.0f, 0.7f, 0.0f));
        ASSERT_NE(m_server, nullptr);
        ASSERT_NE(m_client, nullptr);
    }
    void TearDown() override {
        // The sender, the captured events, the two prediction variables and the game logic pointer
        // outlive a single test. They are put back here, the variables from their own default
        // strings, so that no test depends on which one ran before it.
        kyvNet::SetEntitySyncSender(nullptr);
        g_sentVehicleEvents.clear();
        kyvNet::g_clInterpolation.SetFromString(kyvNet::g_clInterpolation.GetDefault());
        kyvNet::g_testControllPrediction.SetFromString(kyvNet::g_testControllPrediction.GetDefault());
        // The global pointer refers to a member of this fixture and must be gone before the
        // fixture is destroyed.
        SetGameLogic(nullptr);
        DrivingTruckFixture::TearDown();
    }

    // A plain entity standing in for a wheel part in the vehicle's slot.
    BaseEntity* FitPart(Vehicle& vehicle, int32_t slot, float health, float maxHealth) {
        auto* part = new BaseEntity();
        if (m_container->AllocateId(part).IsNone()) {
            delete part;
            ADD_FAILURE() << "no id for a part";
            return nullptr;
        }
        part->m_health = health;
        part->m_maxHealth = maxHealth;
        // The vehicle refers to the part by id, so the id must have been allocated first. The
        // returned pointer lets a test read the part's health after a record has been read.
        vehicle.m_parts[slot] = part->m_id;
        return part;
    }

    // The values 1, -1 and 0 survive the trip through a control byte exactly: 254 / 127 - 1 = 1, 0
    // / 127 - 1 = -1 and 127 / 127 - 1 = 0. Tests can therefore compare them with EXPECT_EQ. The
    // headlight is left out, as it is server state and not one of the inputs a client predicts.
    static void PressEverything(Vehicle& vehicle, bool pressed = true) {
        vehicle.m_throttle = pressed ? 1.0f : 0.0f;
        vehicle.m_steering = pressed ? -1.0f : 0.0f;
        vehicle.m_handbrake = vehicle.m_airControl = vehicle.m_horn = vehicle.m_boostPressed = pressed;
    }

    GameLogic m_logic;
    Vehicle* m_server = nullptr;
    Vehicle* m_client = nullptr;
};

TEST_F(VehicleNetTest, InputsTravelAsControlBytesThatSaturateAtBothEnds) {
    // 254 reads back as 1, 0 as -1 and 127 as 0; values past the ends go out
    // as the end bytes rather than wrapping round to the other side.
    const struct {
        float sent;
        // The byte divided by 127, minus 1. For 0.5 the scaled value is 1.5 x 127 = 190.5, which
        // goes out as 191 and reads back as about 0.504; -0.5 gives 63.5, sent as 64, and reads
        // back as about -0.496. 1.6 would scale to 330 and is held at 254. NaN reads back as a
        // centred control.
        float read;
    } cases[] = {{1.0f, 1.0f},         {-1.0f, -1.0f},
                 {0.0f, 0.0f},         {0.5f, 191.0f / 127.0f - 1.0f},
                 {-0.5f, 64.0f / 127.0f - 1.0f}, {1.6f, 1.0f},
                 {-4.0f, -1.0f},       {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const auto& c : cases) {
        m_server->m_throttle = m_server->m_steering = c.sent;
        // No row expects 0.25, so an input the reader skipped would fail the check.
        m_client->m_throttle = m_client->m_steering = 0.25f;
        ReadNetRecord(*m_client, NetRecordOf(*m_server));
        EXPECT_NEAR(m_client->m_throttle, c.read, 1e-6f) << c.sent;
        EXPECT_NEAR(m_client->m_steering, c.read, 1e-6f) << c.sent;
    }
}

TEST_F(VehicleNetTest, WheelPartHealthFollowsTheServersShareOfMaximum) {
    // Slot 0 is empty on the server: its byte 0 sets the client's part to
    // minus its maximum. A maximum of 0 sends 0 health; a share above 1 goes
    // out as full health; a slot empty on the client is left alone.
    FitPart(*m_server, 1, 30.0f, 0.0f);
    // 150 of 100 is a share of 1.5, sent as 1. The client's part has a maximum of 60 and ends at
    // 60, not at 100 or 150: the share travels and each side applies its own maximum.
    FitPart(*m_server, 2, 150.0f, 100.0f);
    FitPart(*m_server, 3, 25.0f, 100.0f);
    BaseEntity* parts[3] = {FitPart(*m_client, 0, 80.0f, 80.0f), FitPart(*m_client, 1, 40.0f, 40.0f),
                            FitPart(*m_client, 2, 10.0f, 60.0f)};
    ASSERT_TRUE(parts[0] && parts[1] && parts[2]);
    ReadNetRecord(*m_client, NetRecordOf(*m_server));
    EXPECT_FLOAT_EQ(parts[0]->m_health, -80.0f);
    EXPECT_FLOAT_EQ(parts[1]->m_health, 0.0f);
    EXPECT_NEAR(parts[2]->m_health, 60.0f, 1e-4f);
    EXPECT_NEAR(parts[2]->m_maxHealth, 60.0f, 1e-4f);
    // The server has a part in slot 3 and the client has none; reading the record must not invent
    // one.
    EXPECT_TRUE(m_client->m_parts[3].IsNone());
}

TEST_F(VehicleNetTest, TimersTravelAsSecondsLeftAndAnEndedParalysisClearsTheClients) {
    GetGameTimer().SetGameTime(100.0f);
    m_server->m_paralyzedUntil = 99.0f; // ended before the snapshot
    m_server->m_weaknessTime = 103.0f;
    m_server->m_weakened = true;
    m_server->m_boostFuel = 42.5f;
    m_server->m_handicap = 0.75f;
    // The seconds left are worked out against the clock at the time of writing, so the record has
    // to be taken before the clock moves on.
    const Bytes record = NetRecordOf(*m_server);

    // The client's clock is 400 seconds ahead, so an absolute time sent by mistake would be
    // plainly wrong. The weakness has 103 - 100 = 3 seconds left and ends at 500 + 3 = 503 here.
    // The paralysis ended a second ago and counts as 0 left, not -1, so the client's own 510
    // becomes 500.
    GetGameTimer().SetGameTime(500.0f);
    m_client->m_paralyzedUntil = 510.0f;
    ReadNetRecord(*m_client, record);
    EXPECT_FLOAT_EQ(m_client->m_paralyzedUntil, 500.0f);
    EXPECT_FLOAT_EQ(m_client->m_weaknessTime, 503.0f);
    EXPECT_TRUE(m_client->m_weakened);
    EXPECT_FLOAT_EQ(m_client->m_boostFuel, 42.5f);
    EXPECT_FLOAT_EQ(m_client->m_handicap, 0.75f);
}

// Keeping the inputs takes a client role, the local player's vehicle, smoothing switched on and a
// prediction level of at least 1; keeping the pose takes level 2 as well. The last three rows each
// remove one condition from the full case.
TEST_F(VehicleNetTest, TheLocalPlayersClientPredictsItsInputsAndUnderFullPredictionItsPose) {
    const struct {
        const char* what;
        int32_t prediction;
        int32_t interpolation;
        bool client;
        bool local;
        bool inputsKept;
        bool poseKept;
    } cases[] = {
        {"prediction 1 keeps the inputs, corrects the pose", 1, 1, true, true, true, false},
        {"prediction 2 keeps both", 2, 1, true, true, true, true},
        {"prediction 0 takes both", 0, 1, true, true, false, false},
        {"no smoothing takes both", 2, 0, true, true, false, false},
        {"not a client takes both", 2, 1, false, true, false, false},
        {"another player's vehicle takes both", 2, 1, true, false, false, false},
    };
    PressEverything(*m_server);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kyvNet::g_testControllPrediction.SetInt(c.prediction);
        kyvNet::g_clInterpolation.SetInt(c.interpolation);
        m_logic.SetNetworkRole(false, c.client);
        // The local player's slot decides whose vehicle this is. Pointing it at the other truck
        // makes the client's truck a stranger's, while the local player still has a vehicle.
        m_logic.GetPlayers().GetSlot(m_logic.GetLocalSlot()).m_entity = c.local ? m_client->m_id : m_server->m_id;
        PressEverything(*m_client, false);
        // The rows share one truck, so the correction and the pose left by the row before are
        // cleared before the starting position is noted.
        m_client->ClearNetCorrection();
        m_client->SetTransform(test::CarStart(3.0f, 0.7f, 0.0f));
        const Vec3 before = BodyPosition(*m_client);

        ReadNetRecord(*m_client, NetRecordOf(*m_server));
        EXPECT_EQ(m_client->m_throttle, c.inputsKept ? 0.0f : 1.0f);
        EXPECT_EQ(m_client->m_steering, c.inputsKept ? 0.0f : -1.0f);
        EXPECT_EQ(m_client->m_handbrake && m_client->m_horn && m_client->m_airControl && m_client->m_boostPressed,
                  !c.inputsKept);
        if (c.poseKept) {
            // A kept pose must neither move at once nor have a correction waiting to move it
            // later.
            EXPECT_EQ(m_client->GetNetCorrection().timeLeft, 0.0f);
            EXPECT_LT((BodyPosition(*m_client) - before).Length(), 1e-4f);
        } else if (c.interpolation != 0) {
            // Three units off: spread over the coming sub-steps.
            EXPECT_GT(m_client->GetNetCorrection().timeLeft, 0.0f);
            // The correction is the server's position minus the client's: 0 - 3 = -3 on x.
            EXPECT_NEAR(m_client->GetNetCorrection().position.x, -3.0f, 0.01f);
        } else {
            // Without smoothing the body jumps to the server's pose during the read itself.
            EXPECT_LT((BodyPosition(*m_client) - BodyPosition(*m_server)).Length(), 0.01f);
        }
    }
}

TEST_F(VehicleNetTest, EachFlagArrivesAloneAndAPredictingClientKeepsItsOwnInputFlags) {
    // One flag set on the server at a time, every flag on the client the
    // other way round: the record's fields land on their own members. The
    // input flags belong to a client predicting its inputs; the others are
    // the server's state and always taken.
    using Flag = bool Vehicle::*;
    const struct {
        const char* what;
        Flag flag;
        // Marks the flags a predicting client keeps. The others must arrive whether it predicts or
        // not.
        bool input;
    } flags[] = {
        {"headlight", &Vehicle::m_headlight, false},
        {"handbrake", &Vehicle::m_handbrake, true},
        {"air control", &Vehicle::m_airControl, true},
        {"horn", &Vehicle::m_horn, true},
        {"weakened", &Vehicle::m_weakened, false},
        {"boost available", &Vehicle::m_boostAvailable, false},
        {"held", &Vehicle::m_held, false},
        {"light effects", &Vehicle::m_ravockLights, false},
        {"boost pressed", &Vehicle::m_boostPressed, true},
        {"boost empty", &Vehicle::m_boostEmpty, false},
    };
    // Level 1 is enough for the inputs to be kept. Interpolation stays at its default, which has
    // to be non-zero for the predicting pass to hold.
    kyvNet::g_testControllPrediction.SetInt(1);
    m_logic.SetNetworkRole(false, true);
    for (const bool predicting : {false, true}) {
        // With nobody in the local slot, the client's truck is not the local player's and takes
        // the input flags too.
        m_logic.GetPlayers().GetSlot(m_logic.GetLocalSlot()).m_entity = predicting ? m_client->m_id : kNoEntity;
        for (const auto& set : flags) {
            SCOPED_TRACE(testing::Message() << set.what << (predicting ? ", predicting client" : ""));
            for (const auto& f : flags) {
                // Starting the client as the exact opposite of the server means that a flag that
                // was not read, or that landed on a neighbour's member, shows up as a mismatch.
                m_server->*f.flag = f.flag == set.flag;
                m_client->*f.flag = f.flag != set.flag;
            }
            ReadNetRecord(*m_client, NetRecordOf(*m_server));
            for (const auto& f : flags) {
                // A kept flag still has its starting value, the opposite of the server's; a taken
                // one equals the server's.
                const bool kept = predicting && f.input;
                EXPECT_EQ(m_client->*f.flag, kept ? !(m_server->*f.flag) : m_server->*f.flag) << f.what;
            }
        }
    }
}

TEST_F(VehicleNetTest, APendingCorrectionGoesOutFoldedIntoThePose) {
    // A vehicle still being corrected passes on where it is heading.
    NetCorrection pending;
    pending.position = Vec3{0.0f, 0.0f, 2.0f};
    pending.linearVelocity = Vec3{1.0f, 0.0f, 0.0f};
    pending.timeLeft = 0.2f;
    m_server->m_correction = pending;
    // The server's body has not moved yet: it stands 2 units short of this point on z. A record
    // with only the body's pose would leave the client those 2 units behind.
    const Vec3 heading = BodyPosition(*m_server) + pending.position;
    kyvNet::g_clInterpolation.SetInt(0); // the client snaps to what it gets
    ReadNetRecord(*m_client, NetRecordOf(*m_server));
    EXPECT_LT((BodyPosition(*m_client) - heading).Length(), 0.01f);
    // The server's body is at rest, so the 1 on x can only come from the pending velocity.
    EXPECT_NEAR(m_client->m_physicsObject->GetLinearVelocity().x, 1.0f, 0.01f);
}

// The reader has to check the whole record before it changes anything. If it stored fields as they
// came, the inputs or timers ahead of a bad value would already be on the vehicle when the record
// was refused.
TEST_F(VehicleNetTest, ARecordCutShortOrHoldingANonFiniteValueIsDroppedWhole) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The server's weakness has a delay whose bits the record holds once, so
    // a row can rewrite it there; a sender cannot write a NaN timer itself.
    constexpr float kWeaknessLeft = 1234.5f;
    const struct {
        const char* what;
        float boostFuel;
        float handicap;
        float paralyzedUntil;
        // Set for the row that rewrites the delay in the finished record instead of on the server.
        bool weaknessNaN;
        size_t keptBytes; // 0: the whole record
    } cases[] = {
        {"boost fuel NaN", nan, 1.0f, 0.0f, false, 0},
        {"handicap infinite", 50.0f, inf, 0.0f, false, 0},
        {"weakness delay NaN", 50.0f, 1.0f, 0.0f, true, 0},
        {"paralysis left infinite", 50.0f, 1.0f, inf, false, 0},
        {"cut in the wheel bytes", 50.0f, 1.0f, 0.0f, false, 1},
        {"cut in the pose", 50.0f, 1.0f, 0.0f, false, 5},
    };
    GetGameTimer().SetGameTime(100.0f);
    // Without smoothing an accepted record would move the body and take the inputs at once, so
    // even a partly applied one cannot hide behind a pending correction.
    kyvNet::g_clInterpolation.SetInt(0);
    PressEverything(*m_server);
    m_server->m_headlight = true;
    m_server->m_weakened = true;
    // At clock 100 this is 1334.5, and 1334.5 - 100 gives back exactly 1234.5. The float in the
    // record then has the very bits the rewrite searches for.
    m_server->m_weaknessTime = 100.0f + kWeaknessLeft;
    const float clientWeaknessTime = m_client->m_weaknessTime;
    const float clientParalyzedUntil = m_client->m_paralyzedUntil;
    FitPart(*m_server, 0, 10.0f, 100.0f);
    BaseEntity* part = FitPart(*m_client, 0, 70.0f, 100.0f);
    ASSERT_NE(part, nullptr);
    // The rows share one client with no reset between them: as a dropped record leaves nothing
    // behind, the next row starts from the same state.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_server->m_boostFuel = c.boostFuel;
        m_server->m_handicap = c.handicap;
        m_server->m_paralyzedUntil = c.paralyzedUntil;
        Bytes record = NetRecordOf(*m_server);
        if (c.weaknessNaN) {
            record = WithFloatRewritten(record, kWeaknessLeft, nan);
            // An empty record would be dropped as well, and the row would pass without a NaN ever
            // being read.
            ASSERT_FALSE(record.empty()) << "the weakness delay is not in the record once";
        }
        // "1" cuts the last byte, which holds wheel health bits; "5" keeps
        // only the start of the position.
        if (c.keptBytes == 1) record.pop_back();
        if (c.keptBytes == 5) record.resize(5);
        const Vec3 before = BodyPosition(*m_client);
        ReadNetRecord(*m_client, record);
        EXPECT_LT((BodyPosition(*m_client) - before).Length(), 1e-4f);
        EXPECT_EQ(m_client->m_throttle, 0.0f);
        EXPECT_FALSE(m_client->m_headlight);
        EXPECT_FALSE(m_client->m_weakened);
        EXPECT_EQ(m_client->m_weaknessTime, clientWeaknessTime);
        EXPECT_EQ(m_client->m_paralyzedUntil, clientParalyzedUntil);
        EXPECT_FLOAT_EQ(m_client->m_boostFuel, 100.0f);
        EXPECT_FLOAT_EQ(m_client->m_handicap, 1.0f);
        // The server's part has 10 of 100, so an applied wheel byte would bring this one down from
        // 70 to about 10.
        EXPECT_FLOAT_EQ(part->m_health, 70.0f);
    }
}

TEST_F(VehicleNetTest, ARecordAgainstItsBaselineCarriesTheChangesOnly) {
    // The server's second record is coded against the first; the client
    // reads it against its own copy of the first.
    kyvNet::BitStream serverBase;
    kyvNet::BitStream firstDelta;
    // Writes the record twice: into the coded stream that is sent and into the full copy kept as
    // the baseline for the next one.
    kyvNet::BitStreamDelta first(nullptr, &serverBase, &firstDelta, nullptr);
    m_server->WriteNetState(first);
    m_server->m_throttle = 1.0f;
    // Writing left the stream at its end; the next writer compares against it from the first field
    // on.
    serverBase.Rewind();
    kyvNet::BitStream serverNext;
    kyvNet::BitStream secondDelta;
    kyvNet::BitStreamDelta second(&serverBase, &serverNext, &secondDelta, nullptr);
    m_server->WriteNetState(second);
    // Only the throttle differs between the two records, so the second must take less than half
    // the bits of the first.
    EXPECT_LT(secondDelta.GetLength(), firstDelta.GetLength() / 2);

    Bytes firstBytes(size_t(firstDelta.GetLength() + 7) / 8);
    firstDelta.CopyOut(firstBytes.data());
    Bytes secondBytes(size_t(secondDelta.GetLength() + 7) / 8);
    secondDelta.CopyOut(secondBytes.data());
    kyvNet::BitStream received(firstBytes.data(), uint32_t(firstBytes.size()));
    kyvNet::BitStream clientBase;
    kyvNet::BitStreamDelta readFirst(nullptr, &clientBase, nullptr, &received);
    m_client->ReadNetState(readFirst);
    ASSERT_FALSE(readFirst.IsFailed());
    EXPECT_EQ(m_client->m_throttle, 0.0f);
    // The client's copy was filled by reading the first record and has to go back to its start
    // too, or the unchanged fields would be taken from the wrong place.
    clientBase.Rewind();
    kyvNet::BitStream receivedNext(secondBytes.data(), uint32_t(secondBytes.size()));
    kyvNet::BitStream clientNext;
    kyvNet::BitStreamDelta readSecond(&clientBase, &clientNext, nullptr, &receivedNext);
    m_client->ReadNetState(readSecond);
    ASSERT_FALSE(readSecond.IsFailed());
    EXPECT_FLOAT_EQ(m_client->m_throttle, 1.0f);
    // The fuel did not change, so the second record does not carry it anew; the value must come
    // out of the baseline.
    EXPECT_FLOAT_EQ(m_client->m_boostFuel, m_server->m_boostFuel);
}

TEST_F(VehicleNetTest, TheFiveEventsDoOnTheClientWhatTheServerDid) {
    // Sends the payload through plain bytes, as a received event would arrive. A null payload
    // becomes an empty stream, which suits the two events that carry no data.
    auto deliver = [this](int32_t type, const kyvNet::BitStream* payload) {
        Bytes bytes;
        if (payload != nullptr) {
            bytes.resize(size_t(payload->GetLength() + 7) / 8);
            payload->CopyOut(bytes.data());
        }
        kyvNet::BitStream received(bytes.data(), uint32_t(bytes.size()));
        m_client->OnNetEvent(type, received);
    };

    // 0: visual restore.
    m_client->m_maxHealth = 100.0f;
    m_client->m_health = 5.0f;
    m_client->m_wrecked = true;
    deliver(kVehicleEventVisualRestore, nullptr);
    EXPECT_EQ(m_client->m_health, m_client->m_maxHealth);
    EXPECT_FALSE(m_client->m_wrecked);

    // 1: dropped to a placed transform; a pending correction is dropped.
    Matrix4 placed = Quat::FromAxisAngle(Vec3{0.0f, 1.0f, 0.0f}, kHalfPi).ToMatrix();
    placed.SetTranslation(Vec3{20.0f, 3.0f, -12.0f});
    kyvNet::BitStream drop;
    WriteDropEventPayload(drop, placed);
    m_client->m_correction.timeLeft = 0.2f;
    deliver(kVehicleEventDrop, &drop);
    EXPECT_LT((BodyPosition(*m_client) - placed.GetTranslation()).Length(), 0.01f);
    // A transform's forward axis is minus its third row. It is measured after the drop and serves
    // again below, where the speed has to follow the turned heading.
    const Vec3 forward = -m_client->GetWorldTransform().GetRow(2);
    const Vec3 placedForward = -placed.GetRow(2);
    // The dot product of two unit vectors is the cosine of the angle between them; 0.9999 allows
    // less than one degree.
    EXPECT_GT(forward.x * placedForward.x + forward.y * placedForward.y + forward.z * placedForward.z, 0.9999f);
    EXPECT_EQ(m_client->GetNetCorrection().timeLeft, 0.0f);

    // 2: ghost mode on, then off.
    for (const bool on : {true, false}) {
        kyvNet::BitStream ghost;
        WriteInvariabilityEventPayload(ghost, on);
        deliver(kVehicleEventInvariability, &ghost);
        EXPECT_EQ(m_client->m_ghost, on);
    }

    // 3: fully broken.
    deliver(kVehicleEventFullyBreak, nullptr);
    EXPECT_TRUE(m_client->m_wrecked);
    // A full break leaves 1 health, not 0.
    EXPECT_EQ(m_client->m_health, 1.0f);

    // 4: the motion reset to 36 km/h along the vehicle's forward axis.
    kyvNet::BitStream reset;
    WriteResetMotionEventPayload(reset, 36.0f);
    deliver(kVehicleEventResetMotion, &reset);
    const Vec3 velocity = m_client->m_physicsObject->GetLinearVelocity();
    // The velocity is projected on the forward axis because the drop turned the truck by a
    // quarter. 36 km/h divided by 3.6 is 10 units per second.
    EXPECT_NEAR(velocity.x * forward.x + velocity.y * forward.y + velocity.z * forward.z, 10.0f, 0.01f);
}

TEST_F(VehicleNetTest, AServersVehicleHandsItsFiveEventsToTheSenderAndTheirPayloadsReplayOnAClient) {
    const Vec3 dropTo{20.0f, 3.0f, -12.0f};
    const Vec3 dropHeading{1.0f, 0.0f, 0.0f};
    // The calls are in the order of the expected table below, and the replay picks the events by
    // that order as well.
    auto act = [&] {
        m_server->VisualRestore();
        m_server->DropToGround(dropTo, dropHeading);
        m_server->EnableInvariability(true);
        m_server->FullyBreak();
        m_server->ResetMotion(36.0f);
    };
    kyvNet::SetEntitySyncSender(&CaptureVehicleEvent);

    // A client's vehicle and one without a network id send nothing.
    const struct {
        const char* what;
        bool server;
        int32_t netId;
    } silent[] = {{"a client", false, 3}, {"no network id", true, -1}};
    for (const auto& c : silent) {
        m_logic.SetNetworkRole(c.server, !c.server);
        m_server->m_netId = c.netId;
        act();
        EXPECT_TRUE(g_sentVehicleEvents.empty()) << c.what;
        // Keeps a failing row from making the next one fail with it.
        g_sentVehicleEvents.clear();
    }

    m_logic.SetNetworkRole(true, false);
    m_server->m_netId = 3;
    // The silent runs have already dropped this truck at the target, so it goes back to its start
    // for the run that counts.
    m_server->SetTransform(test::CarStart(0.0f, 0.7f, 0.0f));
    act();
    Matrix4 placed = Matrix4::FromDirection(dropHeading); // no ground under the drop
    placed.SetTranslation(dropTo);
    kyvNet::BitStream drop;
    WriteDropEventPayload(drop, placed);
    kyvNet::BitStream ghost;
    WriteInvariabilityEventPayload(ghost, true);
    kyvNet::BitStream reset;
    WriteResetMotionEventPayload(reset, 36.0f);
    const kyvNet::BitStream none;
    const struct {
        int32_t type;
        const kyvNet::BitStream* payload;
    } expected[] = {{kVehicleEventVisualRestore, &none},
                    {kVehicleEventDrop, &drop},
                    {kVehicleEventInvariability, &ghost},
                    {kVehicleEventFullyBreak, &none},
                    {kVehicleEventResetMotion, &reset}};
    // Fatal on purpose: the loop and the replay index the list, and a missing event would take
    // them past its end.
    ASSERT_EQ(g_sentVehicleEvents.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(testing::Message() << "event " << expected[i].type);
        const SentVehicleEvent& sent = g_sentVehicleEvents[i];
        EXPECT_EQ(sent.netId, 3);
        EXPECT_EQ(sent.subtype, uint8_t(expected[i].type));
        Bytes bytes(size_t(expected[i].payload->GetLength() + 7) / 8);
        // Compares the length in bits, since byte counts hide small differences: 113 and 120 bits
        // both fill 15 bytes. The call also fills the buffer that the next check needs.
        EXPECT_EQ(sent.bits, expected[i].payload->CopyOut(bytes.data()));
        EXPECT_EQ(sent.payload, bytes);
    }

    auto replay = [this](const SentVehicleEvent& sent) {
        kyvNet::BitStream received(sent.payload.data(), uint32_t(sent.payload.size()));
        m_client->OnNetEvent(sent.subtype, received);
    };
    m_client->m_maxHealth = 100.0f;
    m_client->m_health = 5.0f;
    m_client->m_wrecked = true;
    replay(g_sentVehicleEvents[0]);
    EXPECT_EQ(m_client->m_health, 100.0f);
    EXPECT_FALSE(m_client->m_wrecked);
    replay(g_sentVehicleEvents[1]);
    // The server's truck was dropped to the same place by its own call. ResetMotion only gave it a
    // speed, and no simulation step has moved it since.
    EXPECT_LT((BodyPosition(*m_client) - BodyPosition(*m_server)).Length(), 0.01f);
    replay(g_sentVehicleEvents[2]);
    EXPECT_TRUE(m_client->m_ghost);
    replay(g_sentVehicleEvents[3]);
    EXPECT_TRUE(m_client->m_wrecked);
    EXPECT_EQ(m_client->m_health, 1.0f);
    replay(g_sentVehicleEvents[4]);
    EXPECT_NEAR(m_client->m_physicsObject->GetLinearVelocity().x, 10.0f, 0.01f) << "36 km/h along the heading";

    // The sender's answer is the send's; without one nothing goes out.
    kyvNet::SetEntitySyncSender([](int32_t, uint8_t, const kyvNet::BitStream*) { return false; });
    EXPECT_FALSE(m_server->SendNetEvent(kVehicleEventFullyBreak));
    kyvNet::SetEntitySyncSender(&CaptureVehicleEvent);
    EXPECT_TRUE(m_server->SendNetEvent(kVehicleEventFullyBreak));
    kyvNet::SetEntitySyncSender(nullptr);
    g_sentVehicleEvents.clear();
    EXPECT_FALSE(m_server->SendNetEvent(kVehicleEventFullyBreak));
    EXPECT_TRUE(g_sentVehicleEvents.empty());
}

TEST_F(VehicleNetTest, OnlyAServerSendsEventsAndOnlyForAVehicleWithANetworkId) {
    const struct {
        bool server;
        bool client;
        int32_t netId;
        bool sends;
    } cases[] = {{true, false, 3, true}, {true, false, -1, false}, {false, true, 3, false}, {false, false, 3, false}};
    for (const auto& c : cases) {
        m_logic.SetNetworkRole(c.server, c.client);
        m_server->m_netId = c.netId;
        EXPECT_EQ(m_server->SendsNetEvents(), c.sends) << c.server << c.client << c.netId;
    }
    // The role is asked of the game logic, so with none set the answer must be no rather than a
    // read through a null pointer.
    SetGameLogic(nullptr);
    EXPECT_FALSE(m_server->SendsNetEvents()) << "no game logic";
}

TEST_F(VehicleNetTest, AServerLeavesDroppingAnotherPlayersPredictedVehicleToItsClient) {
    m_logic.SetNetworkRole(true, false);
    m_server->m_netId = 3;
    // Slot 1 makes the truck belong to a player who is not the local one on this server.
    m_logic.GetPlayers().GetSlot(1).m_entity = m_server->m_id; // another player's; the local slot is 0
    const Vec3 target{10.0f, 0.7f, 10.0f};
    const struct {
        int32_t interpolation;
        int32_t prediction;
        // Only smoothing together with prediction level 2 holds the server back. That is the same
        // pair under which the owning client keeps its own pose.
        bool moves;
    } cases[] = {{1, 2, false}, {1, 1, true}, {0, 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.interpolation << " " << c.prediction);
        kyvNet::g_clInterpolation.SetInt(c.interpolation);
        kyvNet::g_testControllPrediction.SetInt(c.prediction);
        m_server->SetTransform(test::CarStart(0.0f, 0.7f, 0.0f));
        m_server->DropToGround(target, Vec3{0.0f, 0.0f, -1.0f});
        const Vec3 at = m_server->GetWorldPosition();
        // The height is left out of the comparison, as a drop may settle the truck on ground.
        EXPECT_EQ(std::fabs(at.x - target.x) < 0.01f && std::fabs(at.z - target.z) < 0.01f, c.moves);
    }
    m_logic.GetPlayers().GetSlot(1).m_entity = kNoEntity;
}

TEST_F(VehicleNetTest, UnknownSubtypesAndShortOrBadPayloadsChangeNothing) {
    kyvNet::BitStream shortDrop;
    shortDrop.WriteU32(0x12345678u); // 32 of the drop's 113 bits
    kyvNet::BitStream noBit;
    kyvNet::BitStream shortSpeed;
    // Half the 32 bits of a float, so the speed cannot be read in full.
    shortSpeed.WriteU16(0x4120);
    kyvNet::BitStream nanSpeed;
    // This payload has its full length, so it must be refused for its value and not for missing
    // bits.
    WriteResetMotionEventPayload(nanSpeed, std::numeric_limits<float>::quiet_NaN());
    kyvNet::BitStream infSpeed;
    WriteResetMotionEventPayload(infSpeed, std::numeric_limits<float>::infinity());
    // A readable payload for the unknown subtypes: they have to be refused by number, not because
    // the stream ran out.
    kyvNet::BitStream bit;
    bit.WriteBool(true);
    const struct {
        const char* what;
        int32_t type;
        const kyvNet::BitStream* payload;
    } cases[] = {
        {"subtype 5", 5, &bit},         {"subtype 255", 255, &bit},           {"subtype -1", -1, &bit},
        {"short drop", kVehicleEventDrop, &shortDrop}, {"no ghost bit", kVehicleEventInvariability, &noBit},
        {"short speed", kVehicleEventResetMotion, &shortSpeed},
        {"speed NaN", kVehicleEventResetMotion, &nanSpeed},
        {"speed infinite", kVehicleEventResetMotion, &infSpeed},
    };
    // A speed of 2 along minus z and a health of 7 are values none of the five events would leave:
    // a restore fills the health, a break sets it to 1 and a drop or reset changes the motion or
    // the place. The rows share this state, so a change made by one shows at once.
    m_client->SetLinearVelocity(Vec3{0.0f, 0.0f, -2.0f});
    m_client->m_health = 7.0f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Vec3 before = BodyPosition(*m_client);
        Bytes bytes(size_t(c.payload->GetLength() + 7) / 8);
        c.payload->CopyOut(bytes.data());
        // The received stream holds only the payload's bits.
        kyvNet::BitStream received(bytes.data(), uint32_t(bytes.size()));
        m_client->OnNetEvent(c.type, received);
        EXPECT_LT((BodyPosition(*m_client) - before).Length(), 1e-5f);
        EXPECT_NEAR(m_client->m_physicsObject->GetLinearVelocity().z, -2.0f, 1e-5f);
        EXPECT_FALSE(m_client->m_ghost);
        EXPECT_FALSE(m_client->m_wrecked);
        EXPECT_EQ(m_client->m_health, 7.0f);
    }
}

} // namespace
} // namespace kyv::ai
