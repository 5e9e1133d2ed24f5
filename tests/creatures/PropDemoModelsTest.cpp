// The level props generated for the demo (kyvmodel prop), loaded by name as
// the game loads them: the bones the prop classes look up, a sequence for
// every activity they play, the door's "open" command at the end of its
// swing, its hit box and bone boxes, the valve's wheel following its pose
// parameter, the collision models the usable props and the elevator make
// their kinematic bodies of, and the barrier's sheet stretching with its
// end bones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "physics/CollisionModel.h"
#include "render/Animation.h"
#include "render/ModelManager.h"
#include "render/ModelSkeleton.h"
#include "render/RenderModel.h"
#include "render/Sequence.h"
#include "tests/creatures/DemoModelTestFixture.h"
#include "tools/model/ModelGenerators.h"

namespace kyv::modeltool {
namespace {

class PropDemoModelsTest : public test::DemoModelTestFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MakeDemoFolder("kyv_prop_models"));
        std::string error;
        // No render device here: the meshes stay out.
        for (int i = 0; i < kDemoPropKindCount; ++i) {
            const DemoPropKind kind = DemoPropKind(i);
            ASSERT_TRUE(WriteDemoPropModel(DemoModelBase(DemoPropKindName(kind)), kind, error, false))
                << error;
        }
        ASSERT_NO_FATAL_FAILURE(StartModelManager());
        for (int i = 0; i < kDemoPropKindCount; ++i) {
            const char* name = DemoPropKindName(DemoPropKind(i));
            ASSERT_NO_FATAL_FAILURE(LoadDemoModel(name));
        }
        for (const std::string& line : m_log.Lines()) ADD_FAILURE() << line;
    }
};

// The turn of a rotation about one axis, in degrees (-180..180).
float PropTurnDegrees(const Quat& q, int axis) {
    const float along = axis == 0 ? q.x : (axis == 1 ? q.y : q.z);
    return 2.0f * std::atan2(along, q.w) * 180.0f / 3.14159265f;
}

float PropWrapDegrees(float degrees) {
    while (degrees > 180.0f) degrees -= 360.0f;
    while (degrees < -180.0f) degrees += 360.0f;
    return degrees;
}

TEST_F(PropDemoModelsTest, TheBonesThePropsNameExistUnderTheirParents) {
    struct Case {
        const char* model;
        const char* bone;
        const char* parent; // "" for a root
    };
    const Case cases[] = {
        {"door", "Hinge", "root"},         {"lever", "Base", "root"},
        {"lever", "Handle", "Base"},       {"valve", "Wheel", "root"},
        {"button", "Plate", "root"},       {"generator", "Rotor", "root"},
        {"generator", "Effect", "root"},   {"turret", "Base", "root"},
        {"turret", "Rot", "Base"},         {"turret", "Aim", "Rot"},
        {"turret", "Fire01", "Aim"},       {"turret", "Fire02", "Aim"},
        {"barrier", "joint_left", "root"}, {"barrier", "joint_right", "root"},
        {"elevator", "Platform", "root"},  {"launcher", "root", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.bone);
        const RenderModel* model = Model(c.model);
        ASSERT_NE(model, nullptr);
        const int32_t bone = ModelSkeleton::FindBone(*model, c.bone);
        ASSERT_GE(bone, 0);
        const int32_t parent = c.parent[0] != '\0' ? ModelSkeleton::FindBone(*model, c.parent) : -1;
        EXPECT_EQ(model->skeleton.Bone(uint32_t(bone)).parent, parent);
    }
    // Two barrels: the turret stops looking at the first missing name.
    const RenderModel* turret = Model("turret");
    EXPECT_LT(ModelSkeleton::FindBone(*turret, "Fire03"), 0);
    // The muzzles stand ahead of the gun and fire along their negated z row,
    // -z; the barrier's ends lie half its width either side.
    for (const char* name : {"Fire01", "Fire02"}) {
        const float* bind = turret->skeleton.Bone(uint32_t(ModelSkeleton::FindBone(*turret, name))).bind;
        EXPECT_FLOAT_EQ(bind[8], 0.0f) << name;
        EXPECT_FLOAT_EQ(bind[9], 0.0f) << name;
        EXPECT_FLOAT_EQ(bind[10], 1.0f) << name;
        EXPECT_LT(bind[14], -1.0f) << name;
    }
    const RenderModel* barrier = Model("barrier");
    EXPECT_FLOAT_EQ(
        barrier->skeleton.Bone(uint32_t(ModelSkeleton::FindBone(*barrier, "joint_left"))).bind[12],
        -kDemoBarrierHalfWidth);
    EXPECT_FLOAT_EQ(
        barrier->skeleton.Bone(uint32_t(ModelSkeleton::FindBone(*barrier, "joint_right"))).bind[12],
        kDemoBarrierHalfWidth);
}

// Every activity a prop sets has its sequence; the turret has none, so that
// no animation fights the bones it poses itself.
TEST_F(PropDemoModelsTest, EveryActivityThePropsPlayHasASequence) {
    struct Case {
        const char* model;
        std::vector<const char*> activities;
    };
    const Case cases[] = {
        {"door", {"OPEN", "CLOSE"}},
        {"lever", {"OPEN", "CLOSE"}},
        {"valve", {"IDLE"}},
        {"button", {"IDLE", "OPEN", "CLOSE"}},
        {"generator", {"IDLE", "OPEN", "CLOSE"}},
        {"elevator", {"OPEN"}},
    };
    for (const Case& c : cases)
        for (const char* activity : c.activities) {
            SCOPED_TRACE(std::string(c.model) + " " + activity);
            ASSERT_NE(LookupActivity(activity), kActivityNone);
            const Sequence* sequence = SequenceOf(Model(c.model), activity);
            ASSERT_NE(sequence, nullptr);
            EXPECT_EQ(sequence->activity, LookupActivity(activity));
            EXPECT_GT(sequence->duration, 0.0f);
        }
    for (const char* activity : {"IDLE", "OPEN", "CLOSE", "FIRE"})
        EXPECT_EQ(SequenceOf(Model("turret"), activity), nullptr) << activity;
    // A track on the root bone would place the entity itself (at the
    // world's origin): no sequence has one.
    for (const auto& [name, model] : m_models)
        for (const Sequence* sequence : model->sequences)
            for (const AnimationData* animation : sequence->animations)
                EXPECT_LT(animation->FindTrack(0), 0) << name << " " << sequence->name.c_str();
}

// The door reads frame command 36 ("open") as fully open: once, late in
// the opening, and never while closing or in another prop's sequences.
TEST_F(PropDemoModelsTest, TheDoorSaysOpenAtTheEndOfItsSwingOnly) {
    ASSERT_EQ(LookupFrameCommand("open"), 36);
    const Sequence* open = SequenceOf(Model("door"), "OPEN");
    ASSERT_NE(open, nullptr);
    ASSERT_EQ(open->frameCommands.size(), 1u);
    EXPECT_EQ(open->frameCommands[0].command, 36);
    EXPECT_GE(open->frameCommands[0].time, 0.9f);
    EXPECT_LT(open->frameCommands[0].time, 1.0f);
    for (const auto& [name, model] : m_models)
        for (const char* activity : {"IDLE", "OPEN", "CLOSE"}) {
            const Sequence* sequence = SequenceOf(model, activity);
            if (sequence == nullptr || sequence == open) continue;
            EXPECT_TRUE(sequence->frameCommands.empty()) << name << " " << activity;
        }
}

// The sweep box is the first hit box, round the leaf on its hinge; each
// bone's box (the skeleton's extra items) carried by the open pose puts the
// leaf a quarter turn round, out to +z, while the closed pose leaves it in
// the doorway.
TEST_F(PropDemoModelsTest, TheDoorsHitBoxAndBoneBoxesFollowTheLeaf) {
    const RenderModel* door = Model("door");
    const int32_t hinge = ModelSkeleton::FindBone(*door, "Hinge");
    ASSERT_GE(hinge, 0);
    ASSERT_GE(door->hitBoxCount, 1u);
    const ModelHitBox& sweep = door->hitBoxes[0];
    EXPECT_EQ(sweep.bone, hinge);
    EXPECT_NEAR(sweep.origin[0], 1.0f, 1e-4f);
    EXPECT_NEAR(sweep.extents[0], 1.0f, 1e-4f);
    EXPECT_NEAR(sweep.extents[1] * 2.0f, 2.48f, 1e-4f);

    const ModelSkeleton& skeleton = door->skeleton;
    ASSERT_EQ(skeleton.ExtraCount(), skeleton.BoneCount());
    ASSERT_NE(skeleton.Extras(), nullptr);
    float leaf[6];
    std::memcpy(leaf, skeleton.Extras() + uint32_t(hinge) * kSkeletonExtraSize, sizeof leaf);
    EXPECT_NEAR(leaf[0], 0.0f, 1e-5f);
    EXPECT_NEAR(leaf[3], 2.0f, 1e-5f);
    EXPECT_LT(leaf[2], 0.0f);
    EXPECT_GT(leaf[5], 0.0f);

    struct Case {
        const char* activity;
        bool openAtEnd;
    };
    const float params[kPoseParameterCount] = {};
    for (const Case& c : {Case{"OPEN", true}, Case{"CLOSE", false}}) {
        SCOPED_TRACE(c.activity);
        const Sequence* sequence = SequenceOf(door, c.activity);
        ASSERT_NE(sequence, nullptr);
        BonePose pose;
        sequence->SampleBone(pose, uint32_t(hinge), sequence->duration, params);
        EXPECT_NEAR(pose.position.x, -1.0f, 1e-4f);
        // The leaf's far edge (x 2 in the hinge's frame) where the pose puts it.
        const Vec3 edge = pose.position + pose.rotation.RotateVector(Vec3{leaf[3], 0.0f, 0.0f});
        if (c.openAtEnd) {
            EXPECT_NEAR(edge.x, -1.0f, 1e-3f);
            EXPECT_NEAR(edge.z, 2.0f, 1e-3f);
        } else {
            EXPECT_NEAR(edge.x, 1.0f, 1e-3f);
            EXPECT_NEAR(edge.z, 0.0f, 1e-3f);
        }
    }
}

// The valve's pose value is the pose parameter of its IDLE blend: the
// wheel stands turned by it about its axle (z), between the steps too.
TEST_F(PropDemoModelsTest, TheValvesWheelFollowsItsPoseParameter) {
    const RenderModel* valve = Model("valve");
    const Sequence* idle = SequenceOf(valve, "IDLE");
    ASSERT_NE(idle, nullptr);
    const int32_t parameter = LookupPoseParameter(kDemoValvePoseParameter);
    ASSERT_NE(parameter, kPoseParameterNone);
    float minimum = 0.0f, maximum = 0.0f;
    ASSERT_TRUE(idle->GetPoseParameterRange(parameter, minimum, maximum));
    EXPECT_FLOAT_EQ(minimum, -180.0f);
    EXPECT_FLOAT_EQ(maximum, 180.0f);
    const uint32_t wheel = uint32_t(ModelSkeleton::FindBone(*valve, "Wheel"));
    for (float degrees : {-180.0f, -135.0f, -22.5f, 0.0f, 10.0f, 90.0f, 157.5f, 180.0f}) {
        SCOPED_TRACE(degrees);
        float params[kPoseParameterCount] = {};
        params[parameter] = degrees;
        BonePose pose;
        idle->SampleBone(pose, wheel, 0.5f, params);
        EXPECT_NEAR(std::fabs(pose.rotation.x) + std::fabs(pose.rotation.y), 0.0f, 1e-4f);
        EXPECT_NEAR(PropWrapDegrees(PropTurnDegrees(pose.rotation, 2) - degrees), 0.0f, 0.5f);
        EXPECT_NEAR(pose.position.y, 1.0f, 1e-4f);
    }
}

// The moving parts end where the next sequence begins: the lever and the
// button come back to their rest pose, the generator's rotor runs in whole
// turns, the lever's pull leans the handle towards the user (-z).
TEST_F(PropDemoModelsTest, MovingPartsEndWhereTheNextSequenceStarts) {
    struct Case {
        const char* model;
        const char* bone;
        const char* from;
        const char* to; // from's end is to's start
    };
    const Case cases[] = {
        {"lever", "Handle", "OPEN", "CLOSE"},    {"lever", "Handle", "CLOSE", "OPEN"},
        {"button", "Plate", "CLOSE", "OPEN"},    {"button", "Plate", "OPEN", "IDLE"},
        {"generator", "Rotor", "OPEN", "IDLE"},  {"generator", "Rotor", "IDLE", "IDLE"},
        {"generator", "Rotor", "IDLE", "CLOSE"}, {"door", "Hinge", "OPEN", "CLOSE"},
    };
    const float params[kPoseParameterCount] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.from + " to " + c.to);
        const RenderModel* model = Model(c.model);
        const uint32_t bone = uint32_t(ModelSkeleton::FindBone(*model, c.bone));
        const Sequence* from = SequenceOf(model, c.from);
        const Sequence* to = SequenceOf(model, c.to);
        ASSERT_NE(from, nullptr);
        ASSERT_NE(to, nullptr);
        BonePose end, start;
        from->SampleBone(end, bone, from->duration, params);
        to->SampleBone(start, bone, 0.0f, params);
        EXPECT_NEAR((end.position - start.position).Length(), 0.0f, 1e-4f);
        // The same rotation (q and -q alike).
        const float dot = end.rotation.x * start.rotation.x + end.rotation.y * start.rotation.y +
                          end.rotation.z * start.rotation.z + end.rotation.w * start.rotation.w;
        EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-4f);
    }
    const RenderModel* lever = Model("lever");
    BonePose pulled;
    const Sequence* open = SequenceOf(lever, "OPEN");
    open->SampleBone(pulled, uint32_t(ModelSkeleton::FindBone(*lever, "Handle")), open->duration, params);
    EXPECT_LT(pulled.rotation.RotateVector(Vec3{0.0f, 1.0f, 0.0f}).z, -0.5f);
}

// The usable props and the elevator make their kinematic bodies of one box
// body on the root; the elevator's top is its origin. The door, the gun,
// the marker and the barrier have no body of their own.
TEST_F(PropDemoModelsTest, CollisionModelsAreThereForTheBodiesThePropsMake) {
    for (const char* name : {"lever", "valve", "button", "generator", "elevator"}) {
        SCOPED_TRACE(name);
        const CollisionModel* physics = Model(name)->physics;
        ASSERT_NE(physics, nullptr);
        ASSERT_EQ(physics->GetBodyCount(), 1u);
        EXPECT_STREQ(physics->GetBodies()[0].name, "root");
        ASSERT_EQ(physics->GetBodies()[0].shapeCount, 1u);
        const CollisionModelShape& box = physics->GetBodies()[0].shapes[0];
        for (int axis = 0; axis < 3; ++axis) EXPECT_GT(box.params[axis], 0.0f) << axis;
        EXPECT_GE(Model(name)->FindSkin("default"), 0);
    }
    const CollisionModelShape& platform = Model("elevator")->physics->GetBodies()[0].shapes[0];
    EXPECT_NEAR(platform.transform[10] + platform.params[1], 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(Model("elevator")->bounds[4], 0.0f);
    for (const char* name : {"door", "turret", "launcher", "barrier"})
        EXPECT_EQ(Model(name)->physics, nullptr) << name;

    DemoPropKind kind = DemoPropKind::Door;
    EXPECT_TRUE(ParseDemoPropKind("barrier", kind));
    EXPECT_EQ(kind, DemoPropKind::Barrier);
    EXPECT_FALSE(ParseDemoPropKind("shield", kind));
    EXPECT_EQ(kind, DemoPropKind::Barrier);
    EXPECT_TRUE(MakeDemoPropAnimation(DemoPropKind::Turret, "open").tracks.empty());
}

// The barrier's sheet hangs between its end bones: with the ends moved out
// to a width of 12 (as the shield applies its width), its skinned vertices
// span exactly that width and keep their height.
TEST(PropDemoBarrierSheetTest, TheSheetStretchesWithItsEndBones) {
    const ModelFileDesc model = MakeDemoPropModel(DemoPropKind::Barrier, true);
    const ModelMeshDesc* sheet = nullptr;
    for (const ModelMeshDesc& mesh : model.meshes)
        if (mesh.materialSlot == 1) sheet = &mesh;
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->firstBone, 0);
    ASSERT_EQ(sheet->boneCount, model.skeleton.bones.size());
    // XNTIW: position (3 floats), normal, uv, blend indices (4 bytes) at
    // 28, blend weights (4 normalised shorts) at 32; 40 bytes a vertex.
    constexpr size_t kStride = 40;
    const std::vector<uint8_t>& bytes = sheet->streams[0].bytes;
    ASSERT_EQ(bytes.size(), sheet->vertexCount * kStride);
    const float halfWidth = 6.0f;
    float lowest = 1e9f, highest = -1e9f;
    for (uint32_t v = 0; v < sheet->vertexCount; ++v) {
        SCOPED_TRACE(v);
        const uint8_t* vertex = bytes.data() + v * kStride;
        float position[3];
        std::memcpy(position, vertex, sizeof position);
        float moved = 0.0f, total = 0.0f;
        for (int i = 0; i < 4; ++i) {
            int16_t raw = 0;
            std::memcpy(&raw, vertex + 32 + 2 * i, sizeof raw);
            const float weight = float(raw) / 32767.0f;
            if (weight == 0.0f) continue;
            const uint32_t bone = vertex[28 + i];
            ASSERT_LT(bone, model.skeleton.bones.size());
            const std::string& name = model.skeleton.bones[bone].name;
            ASSERT_TRUE(name == "joint_left" || name == "joint_right") << name;
            // The bone's shift from its bind to the new end.
            const float bind = model.skeleton.bones[bone].bind[12];
            const float shift = (name == "joint_left" ? -halfWidth : halfWidth) - bind;
            moved += weight * (position[0] + shift);
            total += weight;
        }
        EXPECT_NEAR(total, 1.0f, 1e-3f);
        lowest = std::fmin(lowest, moved);
        highest = std::fmax(highest, moved);
    }
    EXPECT_NEAR(lowest, -halfWidth, 1e-2f);
    EXPECT_NEAR(highest, halfWidth, 1e-2f);
}

} // namespace
} // namespace kyv::modeltool
