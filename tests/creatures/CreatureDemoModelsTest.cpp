// The generated Hunter and soldier loaded by name as the game loads them:
// the bones their classes and defs name, the soldier's two legs, a sequence
// for every activity the classes play (the soldier's also under the rifle's
// translations), the strikes' and the soldier's frame commands as the
// classes read them, the roots carried as the leaps and moves need, and a
// collision body per limb named after its bone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

class CreatureDemoModelsTest : public test::DemoModelTestFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MakeDemoFolder("kyv_creature_models"));
        std::string error;
        // No render device here: the meshes stay out.
        ASSERT_TRUE(WriteHunter(DemoModelBase("hunter"), error, false)) << error;
        ASSERT_TRUE(WriteSoldier(DemoModelBase("soldier"), error, false)) << error;
        ASSERT_NO_FATAL_FAILURE(StartModelManager());
        m_hunter = GetDemoModel("hunter");
        ASSERT_FALSE(ModelManager::Instance()->LastWasDefault());
        m_soldier = GetDemoModel("soldier");
        ASSERT_FALSE(ModelManager::Instance()->LastWasDefault());
        for (const std::string& line : m_log.Lines()) ADD_FAILURE() << line;
        ASSERT_NE(m_hunter, nullptr);
        ASSERT_NE(m_soldier, nullptr);
    }

    RenderModel* m_hunter = nullptr;
    RenderModel* m_soldier = nullptr;
};

// Both stand on the origin with the root as their mover bone, hit boxes on
// their bones and collision bodies named after bones.
TEST_F(CreatureDemoModelsTest, BothLoadWithHitBoxesSkinAndBodiesOnTheirBones) {
    struct Case {
        const RenderModel* model;
        uint32_t bones;
        float height;
    };
    for (const Case& c : {Case{m_hunter, kHunterBoneCount, kHunterHeight},
                          Case{m_soldier, kSoldierBoneCount, kWalkerHeight}}) {
        SCOPED_TRACE(c.bones);
        EXPECT_EQ(c.model->skeleton.BoneCount(), c.bones);
        EXPECT_EQ(c.model->moverBone, ModelSkeleton::FindBone(*c.model, "root"));
        ASSERT_GT(c.model->hitBoxCount, 0u);
        for (uint32_t i = 0; i < c.model->hitBoxCount; ++i) {
            EXPECT_GE(c.model->hitBoxes[i].bone, 0) << i;
            for (float extent : c.model->hitBoxes[i].extents) EXPECT_GT(extent, 0.0f);
        }
        EXPECT_GE(c.model->FindSkin("default"), 0);
        EXPECT_FLOAT_EQ(c.model->bounds[1], 0.0f);
        EXPECT_FLOAT_EQ(c.model->bounds[4], c.height);
        const CollisionModel* physics = c.model->physics;
        ASSERT_NE(physics, nullptr);
        ASSERT_GT(physics->GetBodyCount(), 1u);
        for (uint32_t i = 0; i < physics->GetBodyCount(); ++i)
            EXPECT_GE(ModelSkeleton::FindBone(*c.model, physics->GetBodies()[i].name), 0) << i;
    }
    // No mesh rides the root, which the character re-places.
    for (const ModelFileDesc& model : {MakeHunter(), MakeSoldier()}) {
        ASSERT_FALSE(model.meshes.empty());
        for (const ModelMeshDesc& mesh : model.meshes) EXPECT_GE(mesh.firstBone, 1);
    }
}

// The bones the Hunter's default keys and its def name, the soldier's
// def's grenade hand beside the rifle's bind bone and muzzle, and the
// soldier's legs in the order hip, knee, ankle, toe.
TEST_F(CreatureDemoModelsTest, TheBonesTheClassesAndDefsNameExist) {
    for (const char* name : {"Rfing", "Lfing", "tonque", "lp_camera", "Spine"}) {
        SCOPED_TRACE(name);
        EXPECT_GE(ModelSkeleton::FindBone(*m_hunter, name), 0);
    }
    for (const char* name : {"r_hand_low_joint", "Rwrist", "Fire_01", "lp_camera", "Spine"}) {
        SCOPED_TRACE(name);
        EXPECT_GE(ModelSkeleton::FindBone(*m_soldier, name), 0);
    }
    const int32_t hand = ModelSkeleton::FindBone(*m_soldier, "r_hand_low_joint");
    ASSERT_GE(hand, 0);
    EXPECT_EQ(m_soldier->skeleton.Bone(uint32_t(hand)).parent, ModelSkeleton::FindBone(*m_soldier, "Rwrist"));

    EXPECT_EQ(m_hunter->legCount, 0u);
    ASSERT_EQ(m_soldier->legCount, 2u);
    const char* const legBones[2][4] = {{"Lhip", "Lknee", "Lankle", "Ltoe"},
                                        {"Rhip", "Rknee", "Rankle", "Rtoe"}};
    for (uint32_t leg = 0; leg < 2; ++leg) {
        SCOPED_TRACE(leg);
        const ModelLeg& l = m_soldier->legs[leg];
        const int32_t found[4] = {l.hip, l.knee, l.foot, l.toe};
        for (int b = 0; b < 4; ++b) {
            EXPECT_GE(found[b], 0);
            EXPECT_EQ(found[b], ModelSkeleton::FindBone(*m_soldier, legBones[leg][b])) << legBones[leg][b];
        }
        // A chain: each bone the child of the one before.
        for (int b = 1; b < 4; ++b)
            EXPECT_EQ(m_soldier->skeleton.Bone(uint32_t(found[b])).parent, found[b - 1]);
    }
}

TEST_F(CreatureDemoModelsTest, EveryActivityTheClassesPlayHasASequence) {
    // The Hunter's states, turns, deaths and fatality.
    for (const char* activity :
         {"IDLE", "WALK", "RUN", "ROT_LEFT", "ROT_RIGHT", "STAND_ATTACK", "STAND_ATTACK2", "STAND_ATTACK3",
          "STAND_JUMP", "FALL", "STAND_LANDING", "EVADE", "THREAT", "AGGRESSIVE_IDLE", "DEVOUR",
          "KNOCK_DOWN_LEFT", "KNOCK_DOWN_RIGHT", "HUNTER_FATALITY"}) {
        SCOPED_TRACE(std::string("hunter ") + activity);
        const Sequence* sequence = SequenceOf(m_hunter, activity);
        ASSERT_NE(sequence, nullptr);
        EXPECT_EQ(sequence->activity, LookupActivity(activity));
        EXPECT_GT(sequence->duration, 0.0f);
    }
    // The soldier's states, each with the rifle's translation beside it
    // (the AKM's table: IDLE -> STAND_AG, the aimed families -> _AG).
    for (const char* activity : {"IDLE",
                                 "STAND_AG",
                                 "AGGRESSIVE_IDLE",
                                 "WALK",
                                 "RUN",
                                 "RUN_AG",
                                 "ROT_LEFT",
                                 "ROT_LEFT_AG",
                                 "ROT_RIGHT",
                                 "ROT_RIGHT_AG",
                                 "STAND_AIM",
                                 "STAND_AIM_AG",
                                 "STAND_AIM_FIRE",
                                 "STAND_AIM_FIRE_AG",
                                 "RUN_AIM",
                                 "RUN_AIM_AG",
                                 "RUN_AIM_FIRE",
                                 "RUN_AIM_FIRE_AG",
                                 "WALK_AIM",
                                 "WALK_AIM_AG",
                                 "WALK_AIM_FIRE",
                                 "WALK_AIM_FIRE_AG",
                                 "AIM_ROT_LEFT",
                                 "AIM_ROT_LEFT_AG",
                                 "AIM_ROT_RIGHT",
                                 "AIM_ROT_RIGHT_AG",
                                 "AIM_LOOKING",
                                 "STAND_RELOAD_AG",
                                 "EVADE_LEFT",
                                 "EVADE_RIGHT",
                                 "ATTACK",
                                 "THROW",
                                 "SIT_IDLE",
                                 "SOLDIER_FATALITY",
                                 "SOLDIER_FATALITY2"}) {
        SCOPED_TRACE(std::string("soldier ") + activity);
        const Sequence* sequence = SequenceOf(m_soldier, activity);
        ASSERT_NE(sequence, nullptr);
        EXPECT_EQ(sequence->activity, LookupActivity(activity));
        EXPECT_GT(sequence->duration, 0.0f);
        EXPECT_LT(sequence->duration, 10.0f); // the static layers do not stretch it
    }
}

// The frame commands, by the numbers the classes switch on: the Hunter's
// strikes start (31) and stop (32) their swing inside the sequence, the
// soldier's butt stroke is 13 then 32, its grenade leaves at 15 and the
// walks switch whole-numbered legs of its two on (19) and off (20).
TEST_F(CreatureDemoModelsTest, FrameCommandsAreTheOnesTheClassesRead) {
    EXPECT_EQ(LookupFrameCommand("ai_attack1_start"), 31);
    EXPECT_EQ(LookupFrameCommand("ai_attack1_stop"), 32);
    for (const char* activity : {"STAND_ATTACK", "STAND_ATTACK2", "STAND_ATTACK3"}) {
        SCOPED_TRACE(activity);
        const Sequence* strike = SequenceOf(m_hunter, activity);
        ASSERT_NE(strike, nullptr);
        ASSERT_EQ(strike->frameCommands.size(), 2u);
        EXPECT_EQ(strike->frameCommands[0].command, 31);
        EXPECT_EQ(strike->frameCommands[1].command, 32);
        EXPECT_GT(strike->frameCommands[0].time, 0.0f);
        EXPECT_LT(strike->frameCommands[0].time, strike->frameCommands[1].time);
        EXPECT_LT(strike->frameCommands[1].time, strike->duration);
    }
    for (const char* activity : {"STAND_JUMP", "IDLE", "RUN", "DEVOUR"}) {
        const Sequence* sequence = SequenceOf(m_hunter, activity);
        ASSERT_NE(sequence, nullptr);
        EXPECT_TRUE(sequence->frameCommands.empty()) << activity;
    }

    struct Case {
        const char* activity;
        std::vector<int32_t> commands; // in time order
    };
    const Case cases[] = {
        {"ATTACK", {LookupFrameCommand("ai_attack1"), 32}},
        {"THROW", {LookupFrameCommand("ai_attack3")}},
        {"STAND_AIM_FIRE", {LookupFrameCommand("ai_attack2")}},
        {"STAND_AIM", {}},
        {"RUN", {}},
    };
    EXPECT_EQ(cases[0].commands[0], 13);
    EXPECT_EQ(cases[1].commands[0], 15);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.activity);
        const Sequence* sequence = SequenceOf(m_soldier, c.activity);
        ASSERT_NE(sequence, nullptr);
        ASSERT_EQ(sequence->frameCommands.size(), c.commands.size());
        for (size_t i = 0; i < c.commands.size(); ++i) {
            EXPECT_EQ(sequence->frameCommands[i].command, c.commands[i]) << i;
            EXPECT_LT(sequence->frameCommands[i].time, sequence->duration);
        }
    }

    const int32_t enable = LookupFrameCommand("leg_ik_enable"),
                  disable = LookupFrameCommand("leg_ik_disable");
    EXPECT_EQ(enable, 19);
    EXPECT_EQ(disable, 20);
    for (const char* activity : {"WALK", "WALK_AIM_AG", "WALK_AIM_FIRE_AG"}) {
        SCOPED_TRACE(activity);
        const Sequence* walk = SequenceOf(m_soldier, activity);
        ASSERT_NE(walk, nullptr);
        bool on[2] = {false, false}, off[2] = {false, false};
        for (const SequenceFrameCommand& command : walk->frameCommands) {
            if (command.command != enable && command.command != disable) continue;
            ASSERT_NE(command.params, nullptr);
            char* end = nullptr;
            const long leg = std::strtol(command.params, &end, 10);
            ASSERT_EQ(*end, '\0') << command.params;
            ASSERT_GE(leg, 0);
            ASSERT_LT(leg, long(m_soldier->legCount));
            (command.command == enable ? on : off)[leg] = true;
        }
        for (int leg = 0; leg < 2; ++leg) {
            EXPECT_TRUE(on[leg]) << leg;
            EXPECT_TRUE(off[leg]) << leg;
        }
    }
}

// The mover bone at a sequence's middle and end: the leap's take-off
// carries the Hunter ahead and up (its state takes the leap's speed from
// it), the moves ahead, the evasion back, the turns round; the soldier's
// side steps go sideways.
TEST_F(CreatureDemoModelsTest, TheRootsCarryTheMovesTheStatesNeed) {
    struct Case {
        const RenderModel* model;
        const char* activity;
        float x, up, ahead; // at the sequence's end
        float turnSign;
    };
    const Case cases[] = {
        {m_hunter, "IDLE", 0, 0, 0, 0},
        {m_hunter, "WALK", 0, 0, kWalkerWalkSpeed, 0},
        {m_hunter, "RUN", 0, 0, kHunterRunSpeed, 0},
        {m_hunter, "ROT_LEFT", 0, 0, 0, -1},
        {m_hunter, "ROT_RIGHT", 0, 0, 0, 1},
        {m_hunter, "STAND_JUMP", 0, kHunterLeapRise, kHunterLeapAhead, 0},
        {m_hunter, "EVADE", 0, 0, -kHunterEvadeDistance, 0},
        {m_hunter, "STAND_ATTACK3", 0, 0, 0, 0},
        {m_soldier, "WALK", 0, 0, kWalkerWalkSpeed, 0},
        {m_soldier, "RUN_AIM_AG", 0, 0, kWalkerRunSpeed, 0},
        {m_soldier, "EVADE_LEFT", -kWalkerRunSpeed, 0, 0, 0},
        {m_soldier, "EVADE_RIGHT", kWalkerRunSpeed, 0, 0, 0},
        {m_soldier, "STAND_AIM_AG", 0, 0, 0, 0},
        {m_soldier, "SIT_IDLE", 0, 0, 0, 0},
    };
    const float params[kPoseParameterCount] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.activity);
        const Sequence* sequence = SequenceOf(c.model, c.activity);
        ASSERT_NE(sequence, nullptr);
        const uint32_t root = uint32_t(c.model->moverBone);
        BonePose half, end;
        sequence->SampleBone(half, root, sequence->duration * 0.5f, params);
        sequence->SampleBone(end, root, sequence->duration, params);
        EXPECT_NEAR(end.position.x, c.x, 1e-3f);
        EXPECT_NEAR(end.position.y, c.up, 1e-3f);
        EXPECT_NEAR(end.position.z, -c.ahead, 1e-3f);
        EXPECT_NEAR(half.position.z, -0.5f * c.ahead, 1e-3f);
        EXPECT_NEAR(half.rotation.y, c.turnSign * std::sin(3.14159265f / 8.0f), 1e-3f);
    }
}

// The soldier's aim and head look: AimYaw and AimPitch where it aims, the
// head on what it stands or moves in, neither on the fatalities.
TEST_F(CreatureDemoModelsTest, TheSoldiersAimIsALayerOfItsAimedSequences) {
    const int32_t aimYaw = LookupPoseParameter("AimYaw"), headYaw = LookupPoseParameter("HeadYaw");
    struct Case {
        const char* activity;
        int32_t parameter;
        bool defined;
    };
    const Case cases[] = {
        {"STAND_AIM_AG", aimYaw, true},       {"RUN_AIM_FIRE_AG", aimYaw, true},
        {"AIM_ROT_LEFT_AG", aimYaw, true},    {"STAND_AG", aimYaw, false},
        {"STAND_AG", headYaw, true},          {"THROW", headYaw, true},
        {"SOLDIER_FATALITY", headYaw, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.activity);
        const Sequence* sequence = SequenceOf(m_soldier, c.activity);
        ASSERT_NE(sequence, nullptr);
        float minimum = 0.0f, maximum = 0.0f;
        EXPECT_EQ(sequence->GetPoseParameterRange(c.parameter, minimum, maximum), c.defined);
    }
}

// The crouch keeps the feet on the ground: its ankles end where the
// standing pose has them.
TEST(CreatureAnimationTest, TheSoldiersCrouchKeepsItsFeetDown) {
    int crouch = -1;
    for (int i = 0; i < kSoldierClipCount; ++i)
        if (std::string(kSoldierClips[i]) == "crouch") crouch = i;
    ASSERT_GE(crouch, 0);
    const AnimationDesc animation = MakeSoldierAnimation(crouch);
    // Pelvis drop, hip turn, knee turn from the clip's tracks (bones 1, 12, 13).
    float drop = 0.0f, hip = 0.0f, knee = 0.0f;
    for (const AnimTrackDesc& track : animation.tracks) {
        const AnimKeyDesc& key = track.keys.front();
        const float degrees = 2.0f * std::atan2(key.rotation[0], key.rotation[3]) * 180.0f / 3.14159265f;
        if (track.bone == 1) drop = key.position[1] - 0.95f;
        if (track.bone == 12) hip = degrees;
        if (track.bone == 13) knee = degrees;
    }
    const float radians = 3.14159265f / 180.0f;
    // Thigh 0.38 (hip 0.88 .. knee 0.5), shin 0.42 (knee .. ankle 0.08).
    const float hipY = 0.88f + drop;
    const float kneeY = hipY - 0.38f * std::cos(hip * radians);
    const float ankleY = kneeY - 0.42f * std::cos((hip + knee) * radians);
    EXPECT_NEAR(ankleY, 0.08f, 0.02f);
    EXPECT_TRUE(MakeSoldierAnimation(kSoldierClipCount).tracks.empty());
    EXPECT_TRUE(MakeHunterAnimation(kHunterClipCount).tracks.empty());
}

} // namespace
} // namespace kyv::modeltool
