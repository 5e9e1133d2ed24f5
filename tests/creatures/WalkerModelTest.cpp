// The generated walker loaded by name as the game loads it: the bones the
// zombies name, hit boxes resolved to bones, both skins, one sequence per
// activity with the root carried as the table says, the attack's frame
// command, a collision body per limb named after its bone; and the bundled
// description is the one the generator writes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "physics/CollisionModel.h"
#include "render/Animation.h"
#include "render/CollisionModelService.h"
#include "render/ModelManager.h"
#include "render/RenderModel.h"
#include "render/Sequence.h"
#include "support/LogCapture.h"
#include "support/TempDataFolder.h"
#include "tests/creatures/DemoModelTestFixture.h"
#include "tools/model/ModelGenerators.h"

namespace kyv::modeltool {
namespace {

class WalkerModelTest : public test::DemoModelTestFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MakeDemoFolder("kyv_walker"));
        std::string error;
        // No render device here: the meshes stay out (MakeWalkerHasABoxPerPart
        // checks them).
        ASSERT_TRUE(WriteWalker(DemoModelBase("walker"), error, false)) << error;
        ASSERT_NO_FATAL_FAILURE(StartModelManager());
        m_model = GetDemoModel("walker");
        for (const std::string& line : m_log.Lines()) ADD_FAILURE() << line;
        ASSERT_NE(m_model, nullptr);
        ASSERT_FALSE(ModelManager::Instance()->LastWasDefault());
    }

    RenderModel* m_model = nullptr;
};

TEST_F(WalkerModelTest, LoadsWithTheNamedBonesHitBoxesAndSkins) {
    EXPECT_EQ(m_model->skeleton.BoneCount(), kWalkerBoneCount);
    for (const char* name : {"root", "Head", "Rwrist", "Fire_01", "lp_camera", "Lhip", "Lknee", "Lankle",
                             "Ltoe", "Rhip", "Rknee", "Rankle", "Rtoe"}) {
        SCOPED_TRACE(name);
        EXPECT_GE(ModelSkeleton::FindBone(*m_model, name), 0);
    }
    EXPECT_EQ(m_model->moverBone, ModelSkeleton::FindBone(*m_model, "root"));
    ASSERT_GT(m_model->hitBoxCount, 0u);
    for (uint32_t i = 0; i < m_model->hitBoxCount; ++i) {
        SCOPED_TRACE(m_model->hitBoxes[i].boneName.c_str());
        EXPECT_EQ(m_model->hitBoxes[i].bone,
                  ModelSkeleton::FindBone(*m_model, m_model->hitBoxes[i].boneName.c_str()));
        EXPECT_GE(m_model->hitBoxes[i].bone, 0);
        for (float extent : m_model->hitBoxes[i].extents) EXPECT_GT(extent, 0.0f);
    }
    EXPECT_GE(m_model->FindSkin("default"), 0);
    EXPECT_GE(m_model->FindSkin("bloody"), 0);
    EXPECT_EQ(m_model->materialSlotCount, kWalkerSlotCount);
    // Standing on the origin, about as tall as a man.
    EXPECT_FLOAT_EQ(m_model->bounds[1], 0.0f);
    EXPECT_FLOAT_EQ(m_model->bounds[4], kWalkerHeight);
}

TEST_F(WalkerModelTest, EveryActivityHasItsSequenceAndTheRootMovesAsItSays) {
    const int32_t root = m_model->moverBone;
    ASSERT_GE(root, 0);
    struct Case {
        int32_t activity;
        float ahead;    // units along -z over the second
        float turnSign; // sign of the root's turn about +y, 0 none
    };
    const Case cases[] = {
        {1, 0.0f, 0.0f},
        {9, kWalkerWalkSpeed, 0.0f},
        {10, kWalkerRunSpeed, 0.0f},
        {12, 0.0f, -1.0f},
        {13, 0.0f, 1.0f},
        {14, 0.0f, 0.0f},
        {177, 0.0f, 0.0f},
        {16, 0.0f, 0.0f},
        {135, 0.0f, 0.0f},
        {178, 0.0f, 0.0f},
    };
    const float params[kPoseParameterCount] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.activity);
        const Sequence* sequence = m_model->FindSequenceByActivity(c.activity);
        ASSERT_NE(sequence, nullptr);
        EXPECT_FLOAT_EQ(sequence->duration, 1.0f);
        BonePose half;
        sequence->SampleBone(half, uint32_t(root), 0.5f, params);
        EXPECT_NEAR(half.position.z, -0.5f * c.ahead, 1e-3f);
        EXPECT_NEAR(half.position.x, 0.0f, 1e-4f);
        // A quarter turn over the second: 45 degrees at its middle.
        EXPECT_NEAR(half.rotation.y, c.turnSign * std::sin(3.14159265f / 8.0f), 1e-3f);
    }
}

TEST_F(WalkerModelTest, TheAttackHitsWithTheRightWristAtMidSwing) {
    const Sequence* attack = m_model->FindSequenceByActivity(14);
    ASSERT_NE(attack, nullptr);
    ASSERT_EQ(attack->frameCommands.size(), 1u);
    EXPECT_EQ(attack->frameCommands[0].command, LookupFrameCommand("ai_attack1"));
    EXPECT_EQ(attack->frameCommands[0].command, 13);
    EXPECT_FLOAT_EQ(attack->frameCommands[0].time, kWalkerAttackSeconds);
    ASSERT_NE(attack->frameCommands[0].params, nullptr);
    EXPECT_STREQ(attack->frameCommands[0].params, "Rwrist");
}

TEST_F(WalkerModelTest, CollisionBodiesAreCapsulesNamedAfterBones) {
    const CollisionModel* physics = m_model->physics;
    ASSERT_NE(physics, nullptr);
    ASSERT_GT(physics->GetBodyCount(), 1u);
    for (uint32_t i = 0; i < physics->GetBodyCount(); ++i) {
        const char* name = physics->GetBodies()[i].name;
        ASSERT_NE(name, nullptr);
        SCOPED_TRACE(name);
        EXPECT_GE(ModelSkeleton::FindBone(*m_model, name), 0);
    }
    for (uint32_t i = 0; i < physics->GetShapeCount(); ++i)
        EXPECT_EQ(physics->GetShapes()[i].kind, int32_t(CollisionShapeKind::Capsule)) << i;
}

TEST(WalkerAnimationTest, MakeWalkerHasABoxPerPartOnItsBone) {
    const ModelFileDesc model = MakeWalker();
    ASSERT_EQ(model.skeleton.bones.size(), size_t(kWalkerBoneCount));
    EXPECT_EQ(model.meshes.size(), 17u);
    for (const ModelMeshDesc& mesh : model.meshes) {
        EXPECT_EQ(mesh.boneCount, 1u);
        EXPECT_GE(mesh.firstBone, 1); // never the root, which the character re-places
        EXPECT_LT(mesh.firstBone, int32_t(kWalkerBoneCount));
        EXPECT_LT(mesh.materialSlot, kWalkerSlotCount);
        EXPECT_EQ(mesh.vertexCount, 24u);
    }
    EXPECT_TRUE(MakeWalker(false).meshes.empty());
}

// A chopped walker's pieces take the pose of the walker's bones of the same
// names and make their bodies from their own capsules.
TEST_F(WalkerModelTest, ChoppedPiecesAreMadeOfTheWalkersBones) {
    uint32_t bones = 0;
    for (const char* name : kWalkerPieceNames) {
        SCOPED_TRACE(name);
        RenderModel* piece =
            ModelManager::Instance()->Get((std::string("models\\demo\\walker_") + name).c_str());
        ASSERT_NE(piece, nullptr);
        ASSERT_FALSE(ModelManager::Instance()->LastWasDefault());
        bones += piece->skeleton.BoneCount();
        for (uint32_t b = 0; b < piece->skeleton.BoneCount(); ++b)
            EXPECT_GE(ModelSkeleton::FindBone(*m_model, piece->skeleton.Bone(b).name), 0) << b;
        ASSERT_NE(piece->physics, nullptr);
        EXPECT_GT(piece->physics->GetBodyCount(), 0u);
        for (uint32_t i = 0; i < piece->physics->GetBodyCount(); ++i)
            EXPECT_GE(ModelSkeleton::FindBone(*piece, piece->physics->GetBodies()[i].name), 0) << i;
        EXPECT_GE(piece->FindSkin("bloody"), 0);
    }
    // Together they hold every bone but the root.
    EXPECT_EQ(bones, kWalkerBoneCount - 1);
    EXPECT_TRUE(MakeWalkerPiece(kWalkerPieceCount).skeleton.bones.empty());
}

// The looping sequences end in the pose they start in, so a loop shows no
// jump; the root alone carries the motion on.
TEST(WalkerAnimationTest, LoopsCloseOnTheirFirstPose) {
    for (int i = 0; i < kWalkerSequenceCount; ++i) {
        SCOPED_TRACE(kWalkerSequences[i].name);
        const AnimationDesc animation = MakeWalkerAnimation(i);
        EXPECT_EQ(animation.length, 1.0f);
        ASSERT_FALSE(animation.tracks.empty());
        for (const AnimTrackDesc& track : animation.tracks) {
            ASSERT_GE(track.keys.size(), 2u);
            EXPECT_EQ(track.keys.front().time, 0.0f);
            EXPECT_EQ(track.keys.back().time, 1.0f);
            if (!kWalkerSequences[i].loops || track.bone == 0) continue;
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(track.keys.back().rotation[k], track.keys.front().rotation[k], 1e-6f)
                    << track.bone;
        }
    }
    EXPECT_TRUE(MakeWalkerAnimation(kWalkerSequenceCount).tracks.empty());
}

TEST(WalkerAnimationTest, TheBundledDescriptionIsTheGeneratedOne) {
    const std::filesystem::path bundled =
        std::filesystem::path(__FILE__).parent_path() / "../../data/models/demo/walker.model";
    std::ifstream in(bundled, std::ios::binary);
    ASSERT_TRUE(in) << bundled;
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), WalkerModelText("walker"));
}

} // namespace
} // namespace kyv::modeltool
