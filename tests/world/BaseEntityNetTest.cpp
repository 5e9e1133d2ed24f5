// An entity's network state and the client-side correction over a real
// physics world: records written on one entity and read into another (with
// and without a baseline), the paths a received record takes (sleeping,
// static or kinematic, awake), the blend and snap thresholds, the correction
// spread over the physics sub-steps by the pre-step hook, and the records
// that are dropped whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "EntityTestSupport.h"
#include "core/Cvar.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"
#include "net/NetGame.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "world/game/GameWorldHooks.h"

namespace kyv::ai::entitytest {
namespace {

constexpr float kSubStepSeconds = 1.0f / 64.0f;
// Bits of a record without a baseline: position, rotation, sleeping,
// linear and angular velocity; a pose-only record stops after the rotation.
constexpr int32_t kPhysicalRecordBits = 64 + 49 + 1 + 64 + 64;
constexpr int32_t kPoseOnlyRecordBits = 64 + 49;

void ExpectVecNear(const Vec3& actual, const Vec3& expected, float tolerance, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// The same rotation (q or -q) within the tolerance of |dot|.
void ExpectSameRotation(const Quat& actual, const Quat& expected, const char* what) {
    EXPECT_GT(std::fabs(Dot(actual, expected)), 0.99999f) << what;
}

Matrix4 RealTransform(const BaseEntity& entity) {
    Matrix4 transform;
    entity.m_physicsObject->GetRealTransform(transform);
    return transform;
}

std::vector<uint8_t> Bytes(const kyvNet::BitStream& stream) {
    std::vector<uint8_t> bytes(size_t(stream.GetLength() + 7) / 8);
    if (!bytes.empty()) stream.CopyOut(bytes.data());
    return bytes;
}

// Both ends of one entity's records: each side keeps the full state of the
// last record as the baseline of the next, as the snapshots do.
class NetRecordLink {
public:
    // Writes the sender's record against the sender's baseline, hands the
    // first `cut` bits of the message (all when negative) to the receiver,
    // which reads it against its own baseline. Answers the message's bits.
    int32_t Send(BaseEntity& from, BaseEntity& to, bool keepBaselines = true, int32_t cut = -1) {
        auto senderFull = std::make_unique<kyvNet::BitStream>();
        kyvNet::BitStream message;
        if (m_senderBaseline) m_senderBaseline->Rewind();
        kyvNet::BitStreamDelta writer(m_senderBaseline.get(), senderFull.get(), &message, nullptr);
        from.WriteNetState(writer);
        EXPECT_FALSE(writer.IsFailed());

        kyvNet::BitStream received;
        const int32_t bits = cut < 0 ? message.GetLength() : cut;
        received.WriteBits(message.GetData(), bits);
        auto receiverFull = std::make_unique<kyvNet::BitStream>();
        if (m_receiverBaseline) m_receiverBaseline->Rewind();
        kyvNet::BitStreamDelta reader(m_receiverBaseline.get(), receiverFull.get(), nullptr, &received);
        to.ReadNetState(reader);
        m_lastReadFailed = reader.IsFailed();
        if (!m_lastReadFailed) {
            // The two sides call the same operations in the same order, so
            // they keep the same full state.
            EXPECT_EQ(Bytes(*senderFull), Bytes(*receiverFull));
        }
        if (keepBaselines) {
            m_senderBaseline = std::move(senderFull);
            m_receiverBaseline = std::move(receiverFull);
        }
        return message.GetLength();
    }
    bool LastReadFailed() const { return m_lastReadFailed; }
    // The bits of the sender's record against its baseline; nothing kept.
    int32_t MessageBits(BaseEntity& from) {
        kyvNet::BitStream full, message;
        if (m_senderBaseline) m_senderBaseline->Rewind();
        kyvNet::BitStreamDelta writer(m_senderBaseline.get(), &full, &message, nullptr);
        from.WriteNetState(writer);
        return writer.IsFailed() ? -1 : message.GetLength();
    }

private:
    std::unique_ptr<kyvNet::BitStream> m_senderBaseline;
    std::unique_ptr<kyvNet::BitStream> m_receiverBaseline;
    bool m_lastReadFailed = false;
};

class BaseEntityNetTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(StartTestPhysicsWorld(200.0f));
        InstallGameWorldHooks();
        PhysicsShared_InstallStepHooks();
        m_def->m_solidType = 2;
        SetCvars(1, "0.3", "4.0", "1.0");
    }
    void TearDown() override {
        SetCvars(1, "0.3", "4.0", "1.0");
        ContainerFixture::TearDown();
        PhysicsShared_RemoveStepHooks();
        RemoveGameWorldHooks();
        StopTestPhysicsWorld();
    }
    static void SetCvars(int32_t interpolation, const char* time, const char* maxPos, const char* maxRot) {
        kyvNet::g_clInterpolation.SetInt(interpolation);
        const char* const names[] = {"cl_interpTime", "cl_interpMaxPos", "cl_interpMaxRot"};
        const char* const values[] = {time, maxPos, maxRot};
        for (int i = 0; i < 3; ++i) {
            Cvar* cvar = FindCvar(names[i]);
            ASSERT_NE(cvar, nullptr) << names[i];
            cvar->SetFromString(values[i]);
        }
    }

    // An entity of m_def (a box of 1) at the pose, with a body unless the
    // definition makes none; dynamic bodies start awake.
    BaseEntity* SpawnBody(const char* name, const Vec3& position, const Quat& rotation = Quat::Identity()) {
        BaseEntity* entity = Spawn(*m_def, name);
        EXPECT_NE(entity, nullptr);
        if (entity == nullptr) return nullptr;
        entity->SetLocalBounds(Vec3{-0.5f, -0.5f, -0.5f}, Vec3{0.5f, 0.5f, 0.5f});
        entity->SetPosRot(rotation, position);
        EXPECT_TRUE(entity->InitPhysics());
        return entity;
    }
    // The sender's body placed and moving as given.
    void Place(BaseEntity& entity, const Vec3& position, const Quat& rotation, const Vec3& linear,
               const Vec3& angular) {
        entity.SetPosRot(rotation, position);
        entity.m_physicsObject->SetLinearVelocity(linear);
        entity.m_physicsObject->SetAngularVelocity(angular);
        entity.m_physicsObject->Activate();
    }

    std::unique_ptr<EntityDef> m_def = MakeDef("crate", BaseEntity::s_classInfo);
};

// --- Blend or snap ------------------------------------------------------------------------

// The body rests at the origin unturned and still; the received pose either
// becomes a pending correction (the body stays) or is taken at once.
TEST_F(BaseEntityNetTest, SmallErrorsBlendAndLargeOnesSnap) {
    struct Case {
        const char* what;
        Vec3 position;
        Quat rotation;
        bool blends;
    };
    const Vec3 up{0, 1, 0};
    const Case cases[] = {
        {"3.9 units away", {3.9f, 0, 0}, Quat::Identity(), true},
        {"4.1 units away", {0, 0, -4.1f}, Quat::Identity(), false},
        {"a turn of 1.8 (acos of w 0.9)", {}, Quat::FromAxisAngle(up, 1.8f), true},
        {"a turn of 2.4 (acos of w 1.2)", {}, Quat::FromAxisAngle(up, 2.4f), false},
        // w below 0: a turn of 3.6 written as its own quaternion; as the
        // shorter turn the other way it is still 2.68, beyond the limit.
        {"w below 0, a large turn", {}, Quat::FromAxisAngle(up, 3.6f), false},
        // q and -q are one rotation, so the error is taken along the shorter
        // arc: a small turn written with a negative w is a small error.
        {"a small turn written as -q blends along the shorter arc", {}, -Quat::FromAxisAngle(up, 0.2f), true},
    };
    const Vec3 linear{1, 2, 3};
    const Vec3 angular{0, 0.5f, 0};
    for (const Case& c : cases) {
        BaseEntity* entity = SpawnBody(c.what, Vec3{});
        ASSERT_NE(entity, nullptr);
        entity->ApplyNetCorrection(c.position, c.rotation, linear, angular);
        const NetCorrection& correction = entity->GetNetCorrection();
        const Matrix4 real = RealTransform(*entity);
        PhysicsObject& body = *entity->m_physicsObject;
        if (c.blends) {
            EXPECT_FLOAT_EQ(correction.timeLeft, 0.3f) << c.what;
            ExpectVecNear(correction.position, c.position, 1e-5f, c.what);
            ExpectSameRotation(correction.rotation, c.rotation, c.what);
            EXPECT_GE(correction.rotation.w, 0.0f) << c.what << ": the shorter arc";
            ExpectVecNear(correction.linearVelocity, linear, 1e-5f, c.what);
            ExpectVecNear(correction.angularVelocity, angular, 1e-5f, c.what);
            ExpectVecNear(real.GetTranslation(), Vec3{}, 1e-6f, c.what);
            ExpectVecNear(body.GetLinearVelocity(), Vec3{}, 1e-6f, c.what);
        } else {
            EXPECT_EQ(correction.timeLeft, 0.0f) << c.what;
            EXPECT_EQ(correction.rotation, Quat::Identity()) << c.what;
            ExpectVecNear(real.GetTranslation(), c.position, 1e-5f, c.what);
            ExpectSameRotation(Quat::FromMatrix(real), c.rotation, c.what);
            ExpectVecNear(body.GetLinearVelocity(), linear, 1e-5f, c.what);
            ExpectVecNear(body.GetAngularVelocity(), angular, 1e-5f, c.what);
        }
        entity->Remove();
    }
}

// A turned body near half a turn: its quaternion and the received one come
// from different branches of the matrix conversion (opposite signs), yet a
// small turn between them blends.
TEST_F(BaseEntityNetTest, ASmallTurnAcrossHalfATurnBlends) {
    const Vec3 up{0, 1, 0};
    BaseEntity* entity = SpawnBody("facing back", Vec3{}, Quat::FromAxisAngle(up, 3.12f));
    ASSERT_NE(entity, nullptr);
    const Quat current = Quat::FromMatrix(RealTransform(*entity));
    Quat received = Quat::FromAxisAngle(up, 3.16f);
    if (Dot(current, received) > 0.0f) received = -received;
    entity->ApplyNetCorrection(Vec3{}, received, Vec3{}, Vec3{});
    EXPECT_FLOAT_EQ(entity->GetNetCorrection().timeLeft, 0.3f);
    EXPECT_NEAR(entity->GetNetCorrection().rotation.w, std::cos(0.02f), 1e-4f);
}

// In a world that wraps, the error runs to the received position's copy
// nearest the body; a snap takes the position as received.
TEST_F(BaseEntityNetTest, TheErrorRunsToTheNearestCopyInAWrappingWorld) {
    SavedSceneWrap saved;
    Scene& scene = GetScene();
    scene.m_bounds = BoundingBox{Vec3{-100, -50, -100}, Vec3{100, 50, 100}};
    scene.SetWrapFromBounds(0.0f);
    BaseEntity* entity = SpawnBody("at the edge", Vec3{99, 0, 0});
    ASSERT_NE(entity, nullptr);
    entity->ApplyNetCorrection(Vec3{-99, 0, 0}, Quat::Identity(), Vec3{}, Vec3{});
    EXPECT_GT(entity->GetNetCorrection().timeLeft, 0.0f);
    ExpectVecNear(entity->GetNetCorrection().position, Vec3{2, 0, 0}, 1e-4f, "across the edge");

    entity->ApplyNetCorrection(Vec3{-90, 0, 0}, Quat::Identity(), Vec3{}, Vec3{});
    EXPECT_EQ(entity->GetNetCorrection().timeLeft, 0.0f);
    ExpectVecNear(RealTransform(*entity).GetTranslation(), Vec3{-90, 0, 0}, 1e-4f, "snapped as received");
}

// Values that are not numbers never reach the body; the correction pending
// before stays as it was.
TEST_F(BaseEntityNetTest, NonFiniteValuesLeaveTheBodyAndTheCorrectionAlone) {
    const float nan = std::nanf("");
    const float inf = INFINITY;
    struct Case {
        const char* what;
        Vec3 position;
        Quat rotation;
        Vec3 linear;
        Vec3 angular;
    };
    const Case cases[] = {
        {"NaN position", {nan, 0, 0}, Quat::Identity(), {}, {}},
        {"infinite position", {0, 0, inf}, Quat::Identity(), {}, {}},
        {"NaN rotation", {}, {0, nan, 0, 1}, {}, {}},
        {"infinite linear velocity", {}, Quat::Identity(), {inf, 0, 0}, {}},
        {"NaN angular velocity", {}, Quat::Identity(), {}, {0, 0, nan}},
    };
    BaseEntity* entity = SpawnBody("guarded", Vec3{1, 2, 3});
    ASSERT_NE(entity, nullptr);
    entity->ApplyNetCorrection(Vec3{2, 2, 3}, Quat::Identity(), Vec3{}, Vec3{});
    const NetCorrection pending = entity->GetNetCorrection();
    for (const Case& c : cases) {
        kyvNet::g_clInterpolation.SetInt(0); // the snap path too
        entity->ApplyNetCorrection(c.position, c.rotation, c.linear, c.angular);
        kyvNet::g_clInterpolation.SetInt(1);
        entity->ApplyNetCorrection(c.position, c.rotation, c.linear, c.angular);
        EXPECT_EQ(std::memcmp(&entity->GetNetCorrection(), &pending, sizeof(pending)), 0) << c.what;
        EXPECT_EQ(RealTransform(*entity).GetTranslation(), (Vec3{1, 2, 3})) << c.what;
        EXPECT_EQ(entity->m_physicsObject->GetLinearVelocity(), Vec3{}) << c.what;
    }
}

// --- Stepping -----------------------------------------------------------------------------

// 0.3 s in sub-steps of 1/64 s: each of the first 19 removes dt / time left
// of what is left, the 20th the rest.
TEST_F(BaseEntityNetTest, ACorrectionIsSpreadOverTwentySubSteps) {
    // Turned about one axis, told to turn about another: the error is
    // taken in the body's own frame.
    const Quat start = Quat::FromAxisAngle(Vec3{1, 0, 0}, 0.4f);
    BaseEntity* entity = SpawnBody("blended", Vec3{}, start);
    ASSERT_NE(entity, nullptr);
    const Vec3 target{3, 0, 0};
    const Quat turn = Quat::Multiply(start, Quat::FromAxisAngle(Vec3{0, 1, 0}, 1.0f));
    const Vec3 linear{0, 0, 2};
    const Vec3 angular{0, 1, 0};
    entity->ApplyNetCorrection(target, turn, linear, angular);

    entity->StepNetCorrection(kSubStepSeconds);
    const float a = kSubStepSeconds / 0.3f;
    const Matrix4 first = RealTransform(*entity);
    ExpectVecNear(first.GetTranslation(), target * a, 1e-5f, "first step position");
    ExpectSameRotation(Quat::FromMatrix(first), Quat::Slerp(start, turn, a), "first step rotation");
    ExpectVecNear(entity->m_physicsObject->GetLinearVelocity(), linear * a, 1e-5f, "first step velocity");
    ExpectVecNear(entity->GetNetCorrection().position, target * (1.0f - a), 1e-5f, "what is left");
    EXPECT_NEAR(entity->GetNetCorrection().timeLeft, 0.3f - kSubStepSeconds, 1e-6f);

    for (int32_t step = 2; step <= 19; ++step) entity->StepNetCorrection(kSubStepSeconds);
    EXPECT_GT(entity->GetNetCorrection().timeLeft, 0.0f) << "pending after 19";
    entity->StepNetCorrection(kSubStepSeconds);
    const NetCorrection& done = entity->GetNetCorrection();
    EXPECT_EQ(done.timeLeft, 0.0f);
    EXPECT_EQ(done.position, Vec3{});
    EXPECT_EQ(done.rotation, Quat::Identity());

    const Matrix4 real = RealTransform(*entity);
    ExpectVecNear(real.GetTranslation(), target, 1e-4f, "at the received position");
    ExpectSameRotation(Quat::FromMatrix(real), turn, "at the received rotation");
    ExpectVecNear(entity->m_physicsObject->GetLinearVelocity(), linear, 1e-4f, "linear velocity");
    ExpectVecNear(entity->m_physicsObject->GetAngularVelocity(), angular, 1e-4f, "angular velocity");
    // Idle: a further step changes nothing.
    entity->StepNetCorrection(kSubStepSeconds);
    ExpectVecNear(RealTransform(*entity).GetTranslation(), target, 1e-4f, "idle");
}

// The physics step calls the correction of the network entities before
// each sub-step while cl_interpolation is on; others are left alone.
TEST_F(BaseEntityNetTest, ThePreStepHookStepsTheNetworkEntitiesCorrections) {
    BaseEntity* listed = SpawnBody("listed", Vec3{0, 10, 0});
    BaseEntity* unlisted = SpawnBody("unlisted", Vec3{10, 10, 0});
    ASSERT_NE(listed, nullptr);
    ASSERT_NE(unlisted, nullptr);
    ASSERT_FALSE(m_container->SetNetId(listed, kNoEntity).IsNone());
    listed->ApplyNetCorrection(Vec3{1, 10, 0}, Quat::Identity(), Vec3{}, Vec3{});
    unlisted->ApplyNetCorrection(Vec3{11, 10, 0}, Quat::Identity(), Vec3{}, Vec3{});

    kyvNet::g_clInterpolation.SetInt(0);
    PhysicsWorld::Step(kSubStepSeconds);
    EXPECT_FLOAT_EQ(listed->GetNetCorrection().timeLeft, 0.3f) << "not stepped while off";
    kyvNet::g_clInterpolation.SetInt(1);
    for (int32_t step = 1; step <= 19; ++step) PhysicsWorld::Step(kSubStepSeconds);
    EXPECT_GT(listed->GetNetCorrection().timeLeft, 0.0f);
    PhysicsWorld::Step(kSubStepSeconds);
    EXPECT_EQ(listed->GetNetCorrection().timeLeft, 0.0f);
    EXPECT_FLOAT_EQ(unlisted->GetNetCorrection().timeLeft, 0.3f);
    // The last sub-step set the body on the received x; gravity moved it
    // down only during the steps.
    EXPECT_NEAR(RealTransform(*listed).GetTranslation().x, 1.0f, 1e-4f);
}

// --- Received records ---------------------------------------------------------------------

TEST_F(BaseEntityNetTest, ReceivedRecordsTakeTheirPathByBodyAndSleep) {
    const Vec3 up{0, 1, 0};
    const Vec3 position{2, 3, -1};
    const Quat rotation = Quat::FromAxisAngle(up, 0.5f);
    const Vec3 linear{1, 0, 0};
    const Vec3 angular{0, 2, 0};
    // Quantisation of the packed fields.
    const float tolerance = 0.002f;

    BaseEntity* sender = SpawnBody("sender", Vec3{0, 50, 0});
    ASSERT_NE(sender, nullptr);

    {
        SCOPED_TRACE("a sleeping update for an awake body with a correction pending");
        BaseEntity* receiver = SpawnBody("sleeper", Vec3{});
        ASSERT_NE(receiver, nullptr);
        receiver->ApplyNetCorrection(Vec3{1, 0, 0}, Quat::Identity(), Vec3{}, Vec3{});
        sender->SetPosRot(rotation, position);
        sender->m_physicsObject->PutToSleep();
        NetRecordLink link;
        link.Send(*sender, *receiver);
        EXPECT_TRUE(receiver->m_physicsObject->IsSleeping());
        EXPECT_EQ(receiver->GetNetCorrection().timeLeft, 0.0f);
        ExpectVecNear(receiver->GetWorldPosition(), position, tolerance, "entity placed");
        ExpectVecNear(RealTransform(*receiver).GetTranslation(), position, tolerance, "body placed");
    }
    {
        SCOPED_TRACE("an awake update blends and wakes the body");
        BaseEntity* receiver = SpawnBody("blender", position + Vec3{0, 0, 1});
        ASSERT_NE(receiver, nullptr);
        receiver->m_physicsObject->PutToSleep();
        Place(*sender, position, rotation, linear, angular);
        NetRecordLink link;
        link.Send(*sender, *receiver);
        EXPECT_FALSE(receiver->m_physicsObject->IsSleeping());
        EXPECT_FLOAT_EQ(receiver->GetNetCorrection().timeLeft, 0.3f);
        ExpectVecNear(receiver->GetNetCorrection().position, Vec3{0, 0, -1}, tolerance, "error");
        ExpectVecNear(receiver->GetNetCorrection().linearVelocity, linear, tolerance, "velocity error");
    }
    {
        SCOPED_TRACE("cl_interpolation 0 takes the pose and velocities at once");
        BaseEntity* receiver = SpawnBody("snapper", position + Vec3{0, 0, 1});
        ASSERT_NE(receiver, nullptr);
        Place(*sender, position, rotation, linear, angular);
        kyvNet::g_clInterpolation.SetInt(0);
        NetRecordLink link;
        link.Send(*sender, *receiver);
        kyvNet::g_clInterpolation.SetInt(1);
        EXPECT_EQ(receiver->GetNetCorrection().timeLeft, 0.0f);
        const Matrix4 real = RealTransform(*receiver);
        ExpectVecNear(real.GetTranslation(), position, tolerance, "position");
        ExpectSameRotation(Quat::FromMatrix(real), rotation, "rotation");
        ExpectVecNear(receiver->m_physicsObject->GetLinearVelocity(), linear, tolerance, "linear");
        ExpectVecNear(receiver->m_physicsObject->GetAngularVelocity(), angular, tolerance, "angular");
    }
    {
        SCOPED_TRACE("a kinematic body is moved to the pose");
        m_def->m_physicsFlags = kDefPhysicsKinematic;
        BaseEntity* receiver = SpawnBody("kinematic", Vec3{});
        m_def->m_physicsFlags = 0;
        ASSERT_NE(receiver, nullptr);
        Place(*sender, position, rotation, linear, angular);
        NetRecordLink link;
        link.Send(*sender, *receiver);
        EXPECT_EQ(receiver->GetNetCorrection().timeLeft, 0.0f);
        ExpectVecNear(RealTransform(*receiver).GetTranslation(), position, tolerance, "kinematic target");
    }
    {
        SCOPED_TRACE("an entity without a body is placed");
        m_def->m_solidType = 0;
        BaseEntity* receiver = SpawnBody("bodiless", Vec3{});
        m_def->m_solidType = 2;
        ASSERT_NE(receiver, nullptr);
        ASSERT_EQ(receiver->m_physicsObject, nullptr);
        Place(*sender, position, rotation, linear, angular);
        NetRecordLink link;
        link.Send(*sender, *receiver);
        ExpectVecNear(receiver->GetWorldPosition(), position, tolerance, "placed");
        ExpectSameRotation(receiver->GetWorldRotation(), rotation, "turned");
    }
}

// A pose-only entity sends its position and packed rotation and nothing
// else; a bodiless sender says it sleeps and stands still.
TEST_F(BaseEntityNetTest, RecordSizesAndWhatABodilessSenderWrites) {
    m_def->m_solidType = 0;
    BaseEntity* poseOnly = SpawnBody("pose only", Vec3{4, 5, 6}, Quat::FromAxisAngle(Vec3{1, 0, 0}, 0.3f));
    BaseEntity* plain = SpawnBody("plain", Vec3{4, 5, 6});
    BaseEntity* receiver = SpawnBody("receiver", Vec3{});
    ASSERT_NE(poseOnly, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(receiver, nullptr);
    poseOnly->m_flags2 |= kEntityPoseOnly;

    receiver->m_flags2 |= kEntityPoseOnly;
    NetRecordLink poseLink;
    EXPECT_EQ(poseLink.Send(*poseOnly, *receiver), kPoseOnlyRecordBits);
    EXPECT_FALSE(poseLink.LastReadFailed());
    ExpectVecNear(receiver->GetWorldPosition(), Vec3{4, 5, 6}, 0.002f, "placed");
    ExpectSameRotation(receiver->GetWorldRotation(), Quat::FromAxisAngle(Vec3{1, 0, 0}, 0.3f), "turned");

    // The full state of a bodiless sender: asleep, zero velocities.
    kyvNet::BitStream full, message;
    kyvNet::BitStreamDelta writer(nullptr, &full, &message, nullptr);
    plain->WriteNetState(writer);
    ASSERT_EQ(message.GetLength(), kPhysicalRecordBits);
    kyvNet::BitStream record(message.GetData(), uint32_t(Bytes(message).size()));
    record.ReadCompressedVec3();
    record.ReadCompressedQuat();
    EXPECT_TRUE(record.ReadBool()) << "sleeping";
    EXPECT_EQ(record.ReadCompressedVec3(), Vec3{});
    EXPECT_EQ(record.ReadCompressedVec3(), Vec3{});
}

// The server's entity falls in the physics world; the client's copy,
// beside it, follows through two records, the second against the first.
TEST_F(BaseEntityNetTest, ServerToClientWithABaseline) {
    ASSERT_NE(PhysicsWorld::CreateStaticPlane(1.0f, 0.0f), nullptr);
    BaseEntity* server = SpawnBody("server", Vec3{0, 8, 0});
    BaseEntity* client = SpawnBody("client", Vec3{2.5f, 8, 0});
    ASSERT_NE(server, nullptr);
    ASSERT_NE(client, nullptr);

    NetRecordLink link;
    EXPECT_EQ(link.Send(*server, *client), kPhysicalRecordBits);
    ASSERT_FALSE(link.LastReadFailed());
    ExpectVecNear(client->GetNetCorrection().position, Vec3{-2.5f, 0, 0}, 0.002f, "first error");

    for (int32_t frame = 0; frame < 15; ++frame) PhysicsWorld::Step(1.0f / 30.0f);
    const Matrix4 serverPose = RealTransform(*server);
    const Vec3 serverVelocity = server->m_physicsObject->GetLinearVelocity();
    ASSERT_LT(serverPose.GetTranslation().y, 7.5f) << "the server's body fell";

    // Against the first record: the unchanged rotation and angular velocity
    // cost a bit a field, the sleeping flag its own bit.
    const int32_t bits = link.Send(*server, *client);
    EXPECT_FALSE(link.LastReadFailed());
    EXPECT_LT(bits, kPhysicalRecordBits - 100);
    const Vec3 clientAt = RealTransform(*client).GetTranslation();
    ExpectVecNear(client->GetNetCorrection().position, serverPose.GetTranslation() - clientAt, 0.01f,
                  "second error");

    for (int32_t step = 0; step < 20; ++step) client->StepNetCorrection(kSubStepSeconds);
    EXPECT_EQ(client->GetNetCorrection().timeLeft, 0.0f);
    ExpectVecNear(RealTransform(*client).GetTranslation(), serverPose.GetTranslation(), 0.01f, "followed");
    ExpectVecNear(client->m_physicsObject->GetLinearVelocity(), serverVelocity, 0.01f, "velocity");
}

// A message cut inside the record, with or without a baseline, is dropped
// whole: the receiver keeps its pose and its pending correction.
TEST_F(BaseEntityNetTest, ARecordCutShortIsDropped) {
    BaseEntity* server = SpawnBody("server", Vec3{0, 20, 0});
    BaseEntity* client = SpawnBody("client", Vec3{3, 20, 0});
    ASSERT_NE(server, nullptr);
    ASSERT_NE(client, nullptr);
    NetRecordLink link;
    link.Send(*server, *client);
    ASSERT_FALSE(link.LastReadFailed());

    Place(*server, Vec3{1, 21, 0}, Quat::FromAxisAngle(Vec3{0, 0, 1}, 0.4f), Vec3{1, 1, 1}, Vec3{0, 1, 0});
    const int32_t againstBaseline = link.MessageBits(*server);
    ASSERT_GT(againstBaseline, 0);
    const NetCorrection pending = client->GetNetCorrection();
    const Matrix4 before = RealTransform(*client);
    struct Case {
        const char* what;
        bool baseline;
        int32_t cut;
    };
    const Case cases[] = {
        {"nothing at all", false, 0},
        {"inside the position", false, 40},
        {"before the angular velocity", false, 64 + 49 + 1 + 64},
        {"one bit short", false, kPhysicalRecordBits - 1},
        {"against the baseline, inside the position", true, 20},
        {"against the baseline, one bit short", true, againstBaseline - 1},
    };
    for (const Case& c : cases) {
        NetRecordLink fresh;
        NetRecordLink& used = c.baseline ? link : fresh;
        used.Send(*server, *client, false, c.cut);
        EXPECT_TRUE(used.LastReadFailed()) << c.what;
        EXPECT_EQ(std::memcmp(&client->GetNetCorrection(), &pending, sizeof(pending)), 0) << c.what;
        EXPECT_EQ(RealTransform(*client).GetTranslation(), before.GetTranslation()) << c.what;
    }
    // The whole message is taken.
    link.Send(*server, *client);
    EXPECT_FALSE(link.LastReadFailed());
    ExpectVecNear(client->GetNetCorrection().position, Vec3{-2, 1, 0}, 0.002f, "the whole record");
}

// ai_drawClientCorrection adds the body's box at its current and at its
// corrected transform, only while a correction is pending.
TEST_F(BaseEntityNetTest, TheDebugDrawingShowsAPendingCorrection) {
    Cvar* draw = FindCvar("ai_drawClientCorrection");
    ASSERT_NE(draw, nullptr);
    ASSERT_TRUE(rend::AllocCommandBuffers());
    BaseEntity* entity = SpawnBody("drawn", Vec3{});
    ASSERT_NE(entity, nullptr);
    // The boxes one DrawDebug records.
    const auto boxes = [&](int32_t on) {
        draw->SetInt(on);
        const uint32_t before = rend::GetCommandStreamStats().writeCount;
        entity->DrawDebug();
        const rend::CommandStreamStats after = rend::GetCommandStreamStats();
        int32_t count = 0;
        for (uint32_t i = before; i < after.writeCount; ++i)
            count += after.writeCommands[i].opcode == rend::kDebugOpBox ? 1 : 0;
        return count;
    };
    EXPECT_EQ(boxes(0), 1) << "the local bounds";
    EXPECT_EQ(boxes(1), 1) << "nothing pending";
    entity->ApplyNetCorrection(Vec3{1, 0, 0}, Quat::Identity(), Vec3{}, Vec3{});
    EXPECT_EQ(boxes(0), 1);
    EXPECT_EQ(boxes(1), 3);
    draw->SetInt(0);
    rend::ReleaseCommandBuffers();
}

} // namespace
} // namespace kyv::ai::entitytest
