// The generated alien creatures loaded by name as the game loads them: the
// bones their classes and defs name, a sequence for every activity the
// classes play, the frame commands by the numbers the classes switch on
// with the texts that pick a hand or a muzzle, the roots carried as the
// states need (the Kamikadze's leap by its Height pose parameter), the
// Explorer's eye looking ahead and the collision models (one body for the
// Kamikadze's kick).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "physics/CollisionModel.h"
#include "render/Animation.h"
#include "render/ModelManager.h"
#include "render/RenderModel.h"
#include "render/Sequence.h"
#include "tests/creatures/DemoModelTestFixture.h"
#include "tools/model/ModelGenerators.h"

namespace kyv::modeltool {
namespace {

class AlienDemoModelsTest : public test::DemoModelTestFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MakeDemoFolder("kyv_alien_models"));
        std::string error;
        // No render device here: the meshes stay out.
        for (int i = 0; i < kAlienModelKindCount; ++i) {
            const AlienModelKind kind = AlienModelKind(i);
            ASSERT_TRUE(WriteAlienModel(DemoModelBase(AlienModelKindName(kind)), kind, error, false))
                << error;
        }
        ASSERT_NO_FATAL_FAILURE(StartModelManager());
        for (int i = 0; i < kAlienModelKindCount; ++i) {
            m_alienModels[i] = GetDemoModel(AlienModelKindName(AlienModelKind(i)));
            EXPECT_FALSE(ModelManager::Instance()->LastWasDefault()) << AlienModelKindName(AlienModelKind(i));
            ASSERT_NE(m_alienModels[i], nullptr);
        }
        for (const std::string& line : m_log.Lines()) ADD_FAILURE() << line;
    }

    const RenderModel* Model(AlienModelKind kind) const { return m_alienModels[int(kind)]; }

    RenderModel* m_alienModels[kAlienModelKindCount] = {};
};

// Each stands on the origin, as tall as the walker times its scale, with
// the root as its mover bone, hit boxes on its bones, its skin and
// collision bodies named after bones; the Kamikadze's is the one box a
// free dynamic body is made of.
TEST_F(AlienDemoModelsTest, EachLoadsWithHitBoxesSkinAndBodiesOnItsBones) {
    for (int i = 0; i < kAlienModelKindCount; ++i) {
        const AlienModelKind kind = AlienModelKind(i);
        SCOPED_TRACE(AlienModelKindName(kind));
        const RenderModel* model = Model(kind);
        EXPECT_EQ(model->moverBone, ModelSkeleton::FindBone(*model, "root"));
        ASSERT_GT(model->hitBoxCount, 0u);
        for (uint32_t b = 0; b < model->hitBoxCount; ++b) {
            EXPECT_GE(model->hitBoxes[b].bone, 0) << b;
            for (float extent : model->hitBoxes[b].extents) EXPECT_GT(extent, 0.0f);
        }
        EXPECT_GE(model->FindSkin("default"), 0);
        EXPECT_FLOAT_EQ(model->bounds[1], 0.0f);
        EXPECT_NEAR(model->bounds[4], kWalkerHeight * AlienModelScale(kind), 1e-4f);
        const CollisionModel* physics = model->physics;
        ASSERT_NE(physics, nullptr);
        if (kind == AlienModelKind::Kamikadze) {
            ASSERT_EQ(physics->GetBodyCount(), 1u);
            EXPECT_EQ(physics->GetBodies()[0].shapeCount, 1u);
            EXPECT_EQ(physics->GetJointCount(), 0u);
        } else {
            EXPECT_GT(physics->GetBodyCount(), 1u);
        }
        for (uint32_t b = 0; b < physics->GetBodyCount(); ++b)
            EXPECT_GE(ModelSkeleton::FindBone(*model, physics->GetBodies()[b].name), 0) << b;
        // No mesh rides the root, which the character re-places.
        for (const ModelMeshDesc& mesh : MakeAlienModel(kind).meshes) EXPECT_GE(mesh.firstBone, 1);
    }
    // A name no kind has is refused.
    AlienModelKind kind = AlienModelKind::Explorer;
    EXPECT_FALSE(ParseAlienModelKind("hunter", kind));
    EXPECT_TRUE(ParseAlienModelKind("surgeon", kind));
    EXPECT_EQ(kind, AlienModelKind::Surgeon);
    EXPECT_TRUE(MakeAlienAnimation(AlienModelKind::Parasite, "hang").tracks.empty());
}

// The bones the classes' default keys and the demo defs name, each under
// the bone that carries it.
TEST_F(AlienDemoModelsTest, TheBonesTheClassesAndDefsNameExist) {
    struct Case {
        AlienModelKind kind;
        const char* bone;
        const char* parent;
    };
    const Case cases[] = {
        {AlienModelKind::Explorer, "Rwrist", "Relbow"},
        {AlienModelKind::Explorer, "Lwrist", "Lelbow"},
        {AlienModelKind::Explorer, "Eye", "Head"},
        {AlienModelKind::Sparg, "RightBB", "Rwrist"},
        {AlienModelKind::Sparg, "LeftBB", "Lwrist"},
        {AlienModelKind::Sparg, "Fire_01", "Rwrist"},
        {AlienModelKind::Sparg, "Fire_02", "Lwrist"},
        {AlienModelKind::Terminator, "LP_left", "Lwrist"},
        {AlienModelKind::Marauder, "LP_right", "Rwrist"},
        {AlienModelKind::Surgeon, "LParasitBorn", "Spine"},
        {AlienModelKind::Surgeon, "RParasitBorn", "Spine"},
        {AlienModelKind::Surgeon, "LF22", "Lwrist"},
        {AlienModelKind::Surgeon, "RF22", "Rwrist"},
        {AlienModelKind::Kamikadze, "lp_camera", "Head"},
        {AlienModelKind::Parasite, "lp_camera", "Head"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(AlienModelKindName(c.kind)) + " " + c.bone);
        const RenderModel* model = Model(c.kind);
        const int32_t bone = ModelSkeleton::FindBone(*model, c.bone);
        ASSERT_GE(bone, 0);
        EXPECT_EQ(model->skeleton.Bone(uint32_t(bone)).parent, ModelSkeleton::FindBone(*model, c.parent));
    }
    // The beam runs along the eye's x axis: ahead (-z), from the face.
    const RenderModel* explorer = Model(AlienModelKind::Explorer);
    const int32_t eye = ModelSkeleton::FindBone(*explorer, "Eye");
    ASSERT_GE(eye, 0);
    const float* bind = explorer->skeleton.Bone(uint32_t(eye)).bind;
    EXPECT_NEAR(bind[0], 0.0f, 1e-5f);
    EXPECT_NEAR(bind[1], 0.0f, 1e-5f);
    EXPECT_NEAR(bind[2], -1.0f, 1e-5f);
    EXPECT_GT(bind[13], 1.5f);
    EXPECT_LT(bind[14], 0.0f);
}

TEST_F(AlienDemoModelsTest, EveryActivityTheClassesPlayHasASequence) {
    struct Case {
        AlienModelKind kind;
        std::vector<const char*> activities;
    };
    const std::vector<const char*> common = {"IDLE",     "AGGRESSIVE_IDLE", "WALK", "RUN",
                                             "ROT_LEFT", "ROT_RIGHT",       "PAIN", "DEATH1"};
    const Case cases[] = {
        {AlienModelKind::Explorer, {"STAND_ATTACK", "SPEC_ATTACK", "EXPLORATION", "RUN_SCARY", "THREAT"}},
        {AlienModelKind::Sparg, {"STAND_ATTACK", "ATTACK", "STAND_FIRE", "THREAT", "SPARG_FATALITY"}},
        {AlienModelKind::Terminator,
         {"STAND_FIRE", "ATTACK_ROT_LEFT", "ATTACK_ROT_RIGHT", "ATTACK_ROT_BACK_LEFT",
          "ATTACK_ROT_BACK_RIGHT", "KNEE_HURT_DOWN", "KNEE_HURT", "KNEE_HURT_UP", "TERMINATOR_FATALITY"}},
        {AlienModelKind::Kamikadze,
         {"HANG", "STAND_JUMP", "FALL", "STAND_LANDING", "ATTACK", "RUN_JUMP", "RUN_FALL", "RUN_LANDING",
          "THREAT"}},
        {AlienModelKind::Marauder, {"STAND_ATTACK", "STRAFE_LEFT", "STRAFE_RIGHT", "THREAT"}},
        {AlienModelKind::Surgeon, {"STAND_ATTACK", "SPEC_ATTACK", "RUN_SCARY"}},
        {AlienModelKind::Parasite, {"STAND_ATTACK"}},
    };
    // The ids the classes play them by.
    EXPECT_EQ(LookupActivity("EXPLORATION"), 175);
    EXPECT_EQ(LookupActivity("HANG"), 176);
    EXPECT_EQ(LookupActivity("RUN_JUMP"), 55);
    EXPECT_EQ(LookupActivity("KNEE_HURT_DOWN"), 132);
    EXPECT_EQ(LookupActivity("SPARG_FATALITY"), 187);
    EXPECT_EQ(LookupActivity("TERMINATOR_FATALITY"), 186);
    for (const Case& c : cases) {
        std::vector<const char*> activities = common;
        activities.insert(activities.end(), c.activities.begin(), c.activities.end());
        for (const char* activity : activities) {
            SCOPED_TRACE(std::string(AlienModelKindName(c.kind)) + " " + activity);
            const Sequence* sequence = SequenceOf(Model(c.kind), activity);
            ASSERT_NE(sequence, nullptr);
            EXPECT_EQ(sequence->activity, LookupActivity(activity));
            EXPECT_GT(sequence->duration, 0.0f);
        }
    }
}

// The frame commands in time order, by the numbers the classes switch on,
// with the texts that choose the hand, the claw or the muzzle.
TEST_F(AlienDemoModelsTest, FrameCommandsAreTheOnesTheClassesRead) {
    struct Command {
        int32_t number;
        const char* text;
    };
    struct Case {
        AlienModelKind kind;
        const char* activity;
        std::vector<Command> commands;
    };
    const std::vector<Command> twoStrikes = {{31, "1"}, {32, "1"}, {31, "2"}, {32, "2"}};
    const std::vector<Command> blow = {{31, ""}, {32, ""}};
    const Case cases[] = {
        {AlienModelKind::Explorer, "STAND_ATTACK", twoStrikes},
        {AlienModelKind::Explorer, "SPEC_ATTACK", {{14, ""}}},
        {AlienModelKind::Explorer, "EXPLORATION", {{29, ""}, {30, ""}}},
        {AlienModelKind::Explorer, "WALK", {}},
        {AlienModelKind::Sparg, "STAND_ATTACK", twoStrikes},
        {AlienModelKind::Sparg, "ATTACK", twoStrikes},
        {AlienModelKind::Sparg, "STAND_FIRE", {{14, "1"}, {14, "2"}}},
        {AlienModelKind::Sparg, "SPARG_FATALITY", {}},
        {AlienModelKind::Terminator, "ATTACK_ROT_LEFT", blow},
        {AlienModelKind::Terminator, "ATTACK_ROT_RIGHT", blow},
        {AlienModelKind::Terminator, "ATTACK_ROT_BACK_LEFT", blow},
        {AlienModelKind::Terminator, "ATTACK_ROT_BACK_RIGHT", blow},
        {AlienModelKind::Terminator, "STAND_FIRE", {}},
        {AlienModelKind::Kamikadze, "RUN_JUMP", {}},
        {AlienModelKind::Marauder, "STAND_ATTACK", blow},
        {AlienModelKind::Surgeon, "STAND_ATTACK", twoStrikes},
        {AlienModelKind::Surgeon, "SPEC_ATTACK", {}},
        {AlienModelKind::Parasite, "STAND_ATTACK", {{39, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(AlienModelKindName(c.kind)) + " " + c.activity);
        const Sequence* sequence = SequenceOf(Model(c.kind), c.activity);
        ASSERT_NE(sequence, nullptr);
        ASSERT_EQ(sequence->frameCommands.size(), c.commands.size());
        float last = -1.0f;
        for (size_t i = 0; i < c.commands.size(); ++i) {
            const SequenceFrameCommand& command = sequence->frameCommands[i];
            EXPECT_EQ(command.command, c.commands[i].number) << i;
            EXPECT_EQ(std::string(command.params != nullptr ? command.params : ""), c.commands[i].text) << i;
            EXPECT_GT(command.time, last) << i;
            EXPECT_LT(command.time, sequence->duration) << i;
            last = command.time;
        }
    }
}

// The mover bone at a sequence's end: the moves ahead and sideways as far
// as their speeds, the drop down, the leap up by its Height parameter, the
// blows turning the body into them.
TEST_F(AlienDemoModelsTest, TheRootsCarryTheMovesTheStatesNeed) {
    const int32_t height = LookupPoseParameter("Height");
    ASSERT_GE(height, 0);
    struct Case {
        AlienModelKind kind;
        const char* activity;
        float heightParameter;
        float x, up, ahead; // at the sequence's end
        float turnDegrees;
    };
    const float surgeon = AlienModelScale(AlienModelKind::Surgeon);
    const float marauder = AlienModelScale(AlienModelKind::Marauder);
    const Case cases[] = {
        {AlienModelKind::Explorer, "IDLE", 0, 0, 0, 0, 0},
        {AlienModelKind::Explorer, "EXPLORATION", 0, 0, 0, 0, 0},
        {AlienModelKind::Surgeon, "WALK", 0, 0, 0, kWalkerWalkSpeed * surgeon, 0},
        {AlienModelKind::Surgeon, "RUN_SCARY", 0, 0, 0, kWalkerRunSpeed * surgeon, 0},
        {AlienModelKind::Sparg, "ATTACK", 0, 0, 0,
         kAlienLungeDistance * AlienModelScale(AlienModelKind::Sparg), 0},
        {AlienModelKind::Sparg, "STAND_ATTACK", 0, 0, 0, 0, 0},
        {AlienModelKind::Marauder, "STRAFE_LEFT", 0, -kWalkerWalkSpeed * marauder, 0, 0, 0},
        {AlienModelKind::Marauder, "STRAFE_RIGHT", 0, kWalkerWalkSpeed * marauder, 0, 0, 0},
        {AlienModelKind::Terminator, "ATTACK_ROT_LEFT", 0, 0, 0, 0, -kAlienBlowTurn},
        {AlienModelKind::Terminator, "ATTACK_ROT_BACK_RIGHT", 0, 0, 0, 0, kAlienBackBlowTurn},
        {AlienModelKind::Kamikadze, "STAND_JUMP", 0, 0, -kAlienDropDistance, 0, 0},
        {AlienModelKind::Kamikadze, "RUN_JUMP", 0, 0, kAlienLeapLowest, kAlienLeapAhead, 0},
        {AlienModelKind::Kamikadze, "RUN_JUMP", kAlienLeapHighest, 0, kAlienLeapHighest, kAlienLeapAhead, 0},
        {AlienModelKind::Kamikadze, "HANG", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(AlienModelKindName(c.kind)) + " " + c.activity + " " +
                     std::to_string(c.heightParameter));
        const RenderModel* model = Model(c.kind);
        const Sequence* sequence = SequenceOf(model, c.activity);
        ASSERT_NE(sequence, nullptr);
        float params[kPoseParameterCount] = {};
        params[height] = c.heightParameter;
        BonePose end;
        sequence->SampleBone(end, uint32_t(model->moverBone), sequence->duration, params);
        EXPECT_NEAR(end.position.x, c.x, 1e-3f);
        EXPECT_NEAR(end.position.y, c.up, 1e-3f);
        EXPECT_NEAR(end.position.z, -c.ahead, 1e-3f);
        EXPECT_NEAR(end.rotation.y, std::sin(c.turnDegrees * 3.14159265f / 360.0f), 1e-3f);
    }
}

} // namespace
} // namespace kyv::modeltool
