// The soldier's leg IK over an entity whose model description declares two
// legs (the left one bent at the knee, the right one straight), standing on
// static ground: flat at a chosen height, or a ramp through the ankle's
// ground point. A thin body of the entity's own lies between its ankles and
// the ground. Covered: ik_leg 0, the adapted legs (ankle on the ground, hip
// kept, thigh and shin kept, foot on the ground's normal, knee bent
// forward), slopes, disabled legs, the trace's reach, the model's legs, the
// frame command's text and the save image.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CreatureTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "creatures/classes/SoldierLegIK.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsTraces.h"
#include "physics/PhysicsWorld.h"
#include "render/ModelManager.h"
#include "render/RenderModel.h"
#include "support/TempDataFolder.h"
#include "tools/model/ModelWriter.h"
#include "world/entity/BaseEntity.h"

namespace kyv::game {
namespace {

constexpr const char* kLegIKDefs = "Def = { legged = { class = 'BaseEntity', model = 'models/test/legs' } }";
constexpr float kLegIKDegrees = 0.017453292f;
// The soldier's clip mask less the characters' bit.
constexpr uint32_t kLegIKClipMask = 2371u & ~0x40u;

// Model-space joints, y up, facing -z. The left knee stands forward of the
// line from hip to ankle; the right leg is straight.
struct LegIKTestBone {
    const char* name;
    int32_t parent;
    float x, y, z;
};
constexpr LegIKTestBone kLegIKBones[] = {
    {"root", -1, 0.0f, 0.0f, 0.0f},    {"Pelvis", 0, 0.0f, 0.95f, 0.0f},  {"Lhip", 1, -0.1f, 0.88f, 0.0f},
    {"Lknee", 2, -0.1f, 0.5f, -0.12f}, {"Lankle", 3, -0.1f, 0.08f, 0.0f}, {"Ltoe", 4, -0.1f, 0.03f, -0.12f},
    {"Rhip", 1, 0.1f, 0.88f, 0.0f},    {"Rknee", 6, 0.1f, 0.5f, 0.0f},    {"Rankle", 7, 0.1f, 0.08f, 0.0f},
    {"Rtoe", 8, 0.1f, 0.03f, -0.12f},
};
constexpr int32_t kLegIKBoneCount = int32_t(sizeof(kLegIKBones) / sizeof(kLegIKBones[0]));
// Bone indices of the two legs (hip, knee, ankle, toe).
constexpr int32_t kLegIKLeft[4] = {2, 3, 4, 5};
constexpr int32_t kLegIKRight[4] = {6, 7, 8, 9};
// The ankle's height over its toe: the ankle's target over the ground.
constexpr float kLegIKAnkleOverToe = 0.05f;

void WriteLegIKModel(const std::string& data) {
    modeltool::ModelFileDesc model;
    model.header.slotCount = 1;
    for (int32_t axis = 0; axis < 3; ++axis) {
        model.header.boundsMin[axis] = -0.5f;
        model.header.boundsMax[axis] = 1.0f;
    }
    for (const LegIKTestBone& bone : kLegIKBones) {
        modeltool::ModelBoneDesc desc;
        desc.name = bone.name;
        desc.parent = bone.parent;
        desc.bind[12] = bone.x, desc.bind[13] = bone.y, desc.bind[14] = bone.z;
        desc.inverseBind[12] = -bone.x, desc.inverseBind[13] = -bone.y, desc.inverseBind[14] = -bone.z;
        model.skeleton.bones.push_back(desc);
    }
    const std::string base = data + "/models/test/legs";
    const std::vector<uint8_t> bytes = modeltool::WriteModel(model);
    std::ofstream(base + ".mdl", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::ofstream(base + ".mdf") << "materials\n{\n    material model { }\n}\n";
    std::ofstream(base + ".model") << "mesh legs\n"
                                      "skin default legs\n"
                                      "legs\n{\n"
                                      "    (\"Lhip\" \"Lknee\" \"Lankle\" \"Ltoe\")\n"
                                      "    (\"Rhip\" \"Rknee\" \"Rankle\" \"Rtoe\")\n"
                                      "}\n";
}

struct LegIKPose {
    Vec3 hip, knee, ankle;
    Vec3 footUp;
};

class SoldierLegIKTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kLegIKDefs; }

    void SetUp() override {
        ASSERT_TRUE(m_data.Create("kyv_legik"));
        std::filesystem::create_directories(m_data.Data() + "/models/test");
        WriteLegIKModel(m_data.Data());
        ASSERT_TRUE(m_data.Index());
        ASSERT_NE(ModelManager::Create(), nullptr);
        CreatureWorldTest::SetUp();
        if (::testing::Test::HasFatalFailure()) return;
        m_entity = Spawn("legged", "soldier");
        ASSERT_NE(m_entity, nullptr);
        ASSERT_NE(m_entity->GetModel(), nullptr);
        ASSERT_EQ(m_entity->m_boneCount, kLegIKBoneCount);
        m_legs.SetFromModel(m_entity->GetModel());
        ASSERT_EQ(m_legs.count, 2);
        IkLegCvar().SetInt(1);
    }
    void TearDown() override {
        IkLegCvar().SetInt(0);
        CreatureWorldTest::TearDown();
        PhysicsWorld::FreeDeletedObjects();
        if (ModelManager::Instance() != nullptr) {
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        GetFileServer()->Shutdown();
        m_data.Remove();
    }

    // The entity at the origin turned yaw degrees about +y.
    void Place(float yaw) {
        m_entity->SetPosRot(Quat::FromAxisAngle(Vec3{0.0f, 1.0f, 0.0f}, yaw * kLegIKDegrees), Vec3{});
    }

    // The next case: no ground, the skeleton in its bind pose, the entity
    // at the origin turned yaw degrees.
    void NextCase(float yaw = 0.0f) {
        for (PhysicsObject* body : m_bodies) PhysicsWorld::DeleteObject(body);
        m_bodies.clear();
        PhysicsWorld::FreeDeletedObjects();
        m_entity->SetupBones(m_entity->GetModel());
        Place(yaw);
    }
    void AddGround(float height) {
        m_bodies.push_back(test::AddStaticGround(height));
        ASSERT_NE(m_bodies.back(), nullptr);
    }
    // A thin body of the entity's own, 0.04 under its ankles: the ground
    // trace passes over it.
    void AddOwnBody() {
        Matrix4 placement = Matrix4::Identity();
        placement.SetTranslation(Vec3{0.0f, 0.035f, 0.0f});
        PhysicsObject* body =
            PhysicsWorld::CreateStaticBox(nullptr, Vec3{0.5f, 0.005f, 0.5f}, placement, kPhysicsGroupDefault);
        ASSERT_NE(body, nullptr);
        body->m_owner = m_entity;
        m_bodies.push_back(body);
    }
    // A static slab tilted degrees about the z axis whose top passes through
    // point.
    void AddRamp(float degrees, const Vec3& point) {
        Matrix4 placement = Matrix4::RotationZ(degrees * kLegIKDegrees);
        const Vec3 normal = placement.GetRow(1);
        placement.SetTranslation(point - normal * 0.5f);
        m_bodies.push_back(
            PhysicsWorld::CreateStaticBox(nullptr, Vec3{5.0f, 0.5f, 5.0f}, placement, kPhysicsGroupStatic));
        ASSERT_NE(m_bodies.back(), nullptr);
    }

    LegIKPose Pose(const int32_t (&leg)[4]) {
        LegIKPose pose;
        pose.hip = m_entity->GetBoneWorldTransform(leg[0]).GetTranslation();
        pose.knee = m_entity->GetBoneWorldTransform(leg[1]).GetTranslation();
        pose.ankle = m_entity->GetBoneWorldTransform(leg[2]).GetTranslation();
        pose.footUp = m_entity->GetBoneWorldTransform(leg[2]).GetRow(1);
        return pose;
    }
    std::vector<Matrix4> Skeleton() {
        std::vector<Matrix4> bones;
        for (int32_t i = 0; i < m_entity->m_boneCount; ++i)
            bones.push_back(m_entity->GetBoneWorldTransform(i));
        return bones;
    }
    void ExpectSkeleton(const std::vector<Matrix4>& before) {
        for (int32_t i = 0; i < m_entity->m_boneCount; ++i)
            EXPECT_TRUE(m_entity->GetBoneWorldTransform(i) == before[size_t(i)]) << "bone " << i;
    }
    // The height of the ground under an ankle as a trace from 0.3 above it to
    // 1.0 below finds it (a box's face comes back within a few millimetres,
    // depending on the segment).
    float GroundUnder(const Vec3& ankle) {
        const TraceFilterIgnoreEntity filter(m_entity);
        TraceResult hit;
        TraceLine(&filter, ankle + Vec3{0.0f, 0.3f, 0.0f}, ankle - Vec3{0.0f, 1.0f, 0.0f}, hit, 3u,
                  kLegIKClipMask);
        EXPECT_NE(hit.m_hits, 0);
        return hit.m_point.y;
    }
    // The leg reached the ground under the ankle (at the ankle's height over
    // the toe) with the foot on the normal, the hip where it was, both bones
    // their lengths, the knee bent along the entity's heading.
    void ExpectAdapted(const LegIKPose& before, const LegIKPose& after, float groundHeight,
                       const Vec3& normal) {
        const float ground = GroundUnder(before.ankle);
        EXPECT_NEAR(ground, groundHeight, 5e-3f);
        EXPECT_NEAR(after.ankle.y, ground + kLegIKAnkleOverToe, 2e-4f);
        EXPECT_NEAR(after.ankle.x, before.ankle.x, 2e-4f);
        EXPECT_NEAR(after.ankle.z, before.ankle.z, 2e-4f);
        EXPECT_TRUE(Vec3::IsNear(after.hip, before.hip, 1e-5f));
        EXPECT_NEAR((after.knee - after.hip).Length(), (before.knee - before.hip).Length(), 1e-4f);
        EXPECT_NEAR((after.ankle - after.knee).Length(), (before.ankle - before.knee).Length(), 1e-4f);
        EXPECT_GT(Dot(after.footUp.GetNormalized(), normal), 0.9999f);
        const Vec3 axis = (after.ankle - after.hip).GetNormalized();
        const Vec3 kneeOut = (after.knee - after.hip) - axis * Dot(after.knee - after.hip, axis);
        EXPECT_GT(Dot(kneeOut, -m_entity->GetWorldTransform().GetRow(2)), 0.0f);
    }

    test::TempDataFolder m_data;
    std::vector<PhysicsObject*> m_bodies;
    ai::BaseEntity* m_entity = nullptr;
    SoldierLegIK m_legs;
};

TEST_F(SoldierLegIKTest, TheModelsLegBlockFillsTheRecord) {
    for (int32_t b = 0; b < 4; ++b) {
        EXPECT_EQ(m_legs.legs[0][b], kLegIKLeft[b]);
        EXPECT_EQ(m_legs.legs[1][b], kLegIKRight[b]);
    }
    EXPECT_EQ(m_legs.enabled[0], 1);
    EXPECT_EQ(m_legs.enabled[1], 1);
    m_legs.SetFromModel(nullptr);
    EXPECT_EQ(m_legs.count, 0);
}

TEST_F(SoldierLegIKTest, WithIkLegZeroTheSkeletonStaysAsPosed) {
    EXPECT_EQ(FindCvar("ik_leg"), &IkLegCvar());
    EXPECT_NE(IkLegCvar().GetFlags() & CVAR_NOSAVE, 0u);
    test::AddStaticGround(0.15f);
    IkLegCvar().SetInt(0);
    const std::vector<Matrix4> before = Skeleton();
    Matrix4 solved[4];
    EXPECT_FALSE(m_legs.SolveLeg(solved, 0, *m_entity, kLegIKClipMask));
    m_legs.Update(*m_entity, kLegIKClipMask);
    ExpectSkeleton(before);
}

TEST_F(SoldierLegIKTest, LegsOnFlatGroundReachItWithHipAndBonesKept) {
    struct Case {
        const char* what;
        float ground;
        float yaw;
        int32_t leg; // 0 left (bent), 1 right (straight)
    };
    const Case cases[] = {
        {"bent leg, ankle above the ground", 0.0f, 0.0f, 0},
        {"bent leg, ankle in the ground", 0.15f, 0.0f, 0},
        {"straight leg, ankle in the ground", 0.15f, 0.0f, 1},
        {"bent leg of a turned soldier, ankle in the ground", 0.15f, 30.0f, 0},
        {"straight leg of a turned soldier, ankle in the ground", 0.1f, -120.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NextCase(c.yaw);
        AddGround(c.ground);
        AddOwnBody();
        const int32_t(&leg)[4] = c.leg == 0 ? kLegIKLeft : kLegIKRight;
        const LegIKPose before = Pose(leg);
        m_legs.Update(*m_entity, kLegIKClipMask);
        ExpectAdapted(before, Pose(leg), c.ground, Vec3{0.0f, 1.0f, 0.0f});
    }
}

TEST_F(SoldierLegIKTest, APoseAdaptedFrameAfterFrameKeepsItsBones) {
    // No animation poses the skeleton again between the updates: each solve
    // starts from the last one's matrices.
    AddGround(0.0f);
    const LegIKPose before = Pose(kLegIKLeft);
    const Vec3 toe = m_entity->GetBoneWorldTransform(kLegIKLeft[3]).GetTranslation();
    const float footLength = (toe - before.ankle).Length();
    for (int32_t frame = 0; frame < 2000; ++frame) m_legs.Update(*m_entity, kLegIKClipMask);
    // The traces' hit points wander by a few hundredths of a millimetre from
    // one segment to the next, and so does the ankle.
    const LegIKPose after = Pose(kLegIKLeft);
    EXPECT_NEAR(after.ankle.y, kLegIKAnkleOverToe, 3e-3f);
    EXPECT_TRUE(Vec3::IsNear(after.hip, before.hip, 1e-5f));
    EXPECT_NEAR((after.knee - after.hip).Length(), (before.knee - before.hip).Length(), 1e-4f);
    EXPECT_NEAR((after.ankle - after.knee).Length(), (before.ankle - before.knee).Length(), 1e-4f);
    EXPECT_GT(after.footUp.y, 0.9999f);
    const Matrix4& ankle = m_entity->GetBoneWorldTransform(kLegIKLeft[2]);
    EXPECT_NEAR(
        (m_entity->GetBoneWorldTransform(kLegIKLeft[3]).GetTranslation() - ankle.GetTranslation()).Length(),
        footLength, 1e-4f);
    for (int32_t row = 0; row < 3; ++row) EXPECT_NEAR(ankle.GetRow(row).Length(), 1.0f, 1e-4f) << row;
}

TEST_F(SoldierLegIKTest, OnlyGroundUpTo45DegreesIsAdaptedTo) {
    struct Case {
        float degrees;
        bool adapted;
    };
    for (const Case c : {Case{40.0f, true}, Case{50.0f, false}}) {
        SCOPED_TRACE(c.degrees);
        NextCase();
        const LegIKPose before = Pose(kLegIKLeft);
        AddRamp(c.degrees, Vec3{before.ankle.x, 0.0f, before.ankle.z});
        const std::vector<Matrix4> skeleton = Skeleton();
        Matrix4 solved[4];
        EXPECT_EQ(m_legs.SolveLeg(solved, 0, *m_entity, kLegIKClipMask), c.adapted);
        m_legs.Update(*m_entity, kLegIKClipMask);
        if (c.adapted)
            ExpectAdapted(before, Pose(kLegIKLeft), 0.0f,
                          Matrix4::RotationZ(c.degrees * kLegIKDegrees).GetRow(1));
        else
            ExpectSkeleton(skeleton);
    }
}

TEST_F(SoldierLegIKTest, ADisabledLegIsAdaptedOnlyWhileItsAnkleSinks) {
    struct Case {
        float ground;
        bool adapted;
    };
    for (const Case c : {Case{0.0f, false}, Case{0.15f, true}}) {
        SCOPED_TRACE(c.ground);
        NextCase();
        m_legs.SetEnabled(0, false);
        AddGround(c.ground);
        const LegIKPose before = Pose(kLegIKLeft);
        const Matrix4 leftHip = m_entity->GetBoneLocalTransform(kLegIKLeft[0]);
        m_legs.Update(*m_entity, kLegIKClipMask);
        if (c.adapted) {
            ExpectAdapted(before, Pose(kLegIKLeft), c.ground, Vec3{0.0f, 1.0f, 0.0f});
        } else {
            EXPECT_TRUE(m_entity->GetBoneLocalTransform(kLegIKLeft[0]) == leftHip);
            EXPECT_TRUE(Pose(kLegIKLeft).ankle == before.ankle);
        }
    }
}

TEST_F(SoldierLegIKTest, GroundMoreThanAMetreBelowTheAnkleIsNotFound) {
    struct Case {
        float ground;
        bool found;
    };
    // The ankle stands at 0.08.
    for (const Case c : {Case{-0.95f, false}, Case{-0.9f, true}}) {
        SCOPED_TRACE(c.ground);
        NextCase();
        AddGround(c.ground);
        const std::vector<Matrix4> before = Skeleton();
        Matrix4 solved[4];
        EXPECT_EQ(m_legs.SolveLeg(solved, 0, *m_entity, kLegIKClipMask), c.found);
        if (!c.found) {
            m_legs.Update(*m_entity, kLegIKClipMask);
            ExpectSkeleton(before);
        }
    }
}

TEST_F(SoldierLegIKTest, TheFrameCommandsTextIsAWholeLegIndex) {
    struct Case {
        const char* text;
        int32_t leg; // -1: nothing changes
    };
    const Case cases[] = {{"1", 1},  {"0", 0},    {"-1", -1}, {"2", -1},  {"4", -1},
                          {"x", -1}, {"1.5", -1}, {"", -1},   {"1x", -1}, {nullptr, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        m_legs.SetEnabled(0, true);
        m_legs.SetEnabled(1, true);
        m_legs.SetEnabledFromText(c.text, false);
        EXPECT_EQ(m_legs.enabled[0], c.leg == 0 ? 0 : 1);
        EXPECT_EQ(m_legs.enabled[1], c.leg == 1 ? 0 : 1);
        m_legs.SetEnabledFromText(c.text, true);
        EXPECT_EQ(m_legs.enabled[0], 1);
        EXPECT_EQ(m_legs.enabled[1], 1);
    }
}

// --- Save image ------------------------------------------------------------------

std::vector<uint8_t> LegIKBytes(const SoldierLegIK& legs) {
    BinaryBuffer image;
    EXPECT_TRUE(legs.Save(image));
    return std::vector<uint8_t>(image.GetData(), image.GetData() + image.GetSize());
}

// count, then per leg the enabled byte and four bone indices.
void WriteLegIKImage(BinaryBuffer& image, int32_t count, const std::vector<std::vector<int32_t>>& legs) {
    image.WriteValue(count);
    for (const std::vector<int32_t>& leg : legs) {
        image.WriteByte(1);
        for (int32_t bone : leg) image.WriteValue(bone);
    }
}

TEST_F(SoldierLegIKTest, TheSaveImageRoundTripsAndBadRecordsAreRefused) {
    m_legs.SetEnabled(1, false);
    const std::vector<uint8_t> saved = LegIKBytes(m_legs);
    ASSERT_EQ(saved.size(), 4u + 2u * SoldierLegIK::kLegSaveSize);
    EXPECT_EQ(saved[4], 1);
    EXPECT_EQ(saved[4 + SoldierLegIK::kLegSaveSize], 0);

    BinaryBuffer image;
    image.Write(saved.data(), uint32_t(saved.size()));
    SoldierLegIK read;
    ASSERT_TRUE(read.Restore(image, kLegIKBoneCount));
    EXPECT_EQ(LegIKBytes(read), saved);

    struct Case {
        const char* what;
        int32_t count;
        std::vector<std::vector<int32_t>> legs;
    };
    const std::vector<int32_t> leg = {2, 3, 4, 5};
    const Case refused[] = {
        {"six legs", 6, {leg, leg, leg, leg, leg, leg}},
        {"five legs", 5, {leg, leg, leg, leg, leg}},
        {"a negative count", -1, {}},
        {"a leg cut short", 2, {leg, {6, 7}}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        BinaryBuffer bad;
        WriteLegIKImage(bad, c.count, c.legs);
        EXPECT_FALSE(read.Restore(bad, kLegIKBoneCount));
        EXPECT_EQ(LegIKBytes(read), saved);
    }
}

TEST_F(SoldierLegIKTest, ARestoredLegOutsideTheSkeletonIsDisabled) {
    BinaryBuffer image;
    WriteLegIKImage(image, 4, {{2, 3, 4, 5}, {6, 7, 8, kLegIKBoneCount}, {-1, 3, 4, 5}, {6, 7, 8, 9}});
    SoldierLegIK read;
    // Through the member's serializer: the bound is the entity's skeleton.
    const ai::DataDescContext<ai::BaseEntity> context{m_entity, &read, nullptr};
    ASSERT_TRUE(g_soldierLegIKSerializer.Restore(context, image));
    ASSERT_EQ(read.count, 4);
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const bool kept = i == 0 || i == 3;
        EXPECT_EQ(read.enabled[i], kept ? 1 : 0);
        EXPECT_EQ(read.legs[i][0], kept ? (i == 0 ? 2 : 6) : -1);
        EXPECT_EQ(read.legs[i][3], kept ? (i == 0 ? 5 : 9) : -1);
    }
    EXPECT_EQ(m_log->CountContaining(LOG_WARNING, "SoldierLegIK::Restore: leg"), 2);

    // A disabled leg stays as it is even when switched on.
    test::AddStaticGround(0.15f);
    read.SetEnabled(1, true);
    Matrix4 solved[4];
    EXPECT_FALSE(read.SolveLeg(solved, 1, *m_entity, kLegIKClipMask));
    EXPECT_TRUE(read.SolveLeg(solved, 0, *m_entity, kLegIKClipMask));
}

} // namespace
} // namespace kyv::game
