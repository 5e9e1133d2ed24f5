// The heavy creatures and the fixed guns generated for the demo, loaded by
// name as the game loads them: the bones their classes and defs name, a
// sequence for every activity their states play, the frame commands the
// classes switch on with the texts that pick a hand, the Colossus's four
// legs, the pose parameters the classes set reaching every living
// sequence, the charge carried ahead, the sentry gun's closed pose and the
// guns' collision models.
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

class HeavyDemoModelsTest : public test::DemoModelTestFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MakeDemoFolder("kyv_heavy_models"));
        std::string error;
        // No render device here: the meshes stay out.
        for (AlienModelKind kind :
             {AlienModelKind::Gunner, AlienModelKind::Colossus, AlienModelKind::Annihilator})
            ASSERT_TRUE(WriteAlienModel(DemoModelBase(AlienModelKindName(kind)), kind, error, false))
                << error;
        for (int i = 0; i < kTurretModelKindCount; ++i) {
            const TurretModelKind kind = TurretModelKind(i);
            ASSERT_TRUE(WriteTurretModel(DemoModelBase(TurretModelKindName(kind)), kind, error, false))
                << error;
        }
        ASSERT_NO_FATAL_FAILURE(StartModelManager());
        for (const char* name : {"gunner", "colossus", "annihilator", "sentry_gun", "disrupter"}) {
            ASSERT_NO_FATAL_FAILURE(LoadDemoModel(name));
        }
        for (const std::string& line : m_log.Lines()) ADD_FAILURE() << line;
    }
};

// The bones the classes look up by name, each under the bone that carries
// it (the shields on the forearms, the fists' ends on the wrists, the feet
// under the ankles, the guns' muzzles on their barrels).
TEST_F(HeavyDemoModelsTest, TheBonesTheClassesNameExist) {
    struct Case {
        const char* model;
        const char* bone;
        const char* parent;
    };
    const Case cases[] = {
        {"gunner", "LShield", "Lelbow"},      {"gunner", "RShield", "Relbow"},
        {"gunner", "Fire_01", "Rwrist"},      {"gunner", "lp_camera", "Head"},
        {"colossus", "RWeaponEnd", "Rwrist"}, {"colossus", "fing22", "Lwrist"},
        {"colossus", "LFfoot", "Lankle"},     {"colossus", "RFfoot", "Rankle"},
        {"colossus", "Fire_01", "Rwrist"},    {"colossus", "LBfoot", "LBankle"},
        {"annihilator", "Root", "root"},      {"annihilator", "Hip", "Pelvis"},
        {"annihilator", "Fire_01", "Rwrist"}, {"sentry_gun", "joint7", "Barrel"},
        {"sentry_gun", "joint8", "Head"},     {"sentry_gun", "Head", "Base"},
        {"disrupter", "Fire_01", "Barrel"},   {"disrupter", "Mount", "Base"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.bone);
        const RenderModel* model = Model(c.model);
        ASSERT_NE(model, nullptr);
        const int32_t bone = ModelSkeleton::FindBone(*model, c.bone);
        ASSERT_GE(bone, 0);
        EXPECT_EQ(model->skeleton.Bone(uint32_t(bone)).parent, ModelSkeleton::FindBone(*model, c.parent));
    }
    // The ram's bone is a bone of its own, not the mover (names are told
    // apart by case).
    const RenderModel* annihilator = Model("annihilator");
    EXPECT_NE(ModelSkeleton::FindBone(*annihilator, "Root"), annihilator->moverBone);
    // The muzzles look ahead, along -z, as the guns fire along it.
    for (const char* name : {"sentry_gun", "disrupter"}) {
        const RenderModel* model = Model(name);
        const int32_t muzzle =
            ModelSkeleton::FindBone(*model, std::string(name) == "sentry_gun" ? "joint7" : "Fire_01");
        ASSERT_GE(muzzle, 0);
        const float* bind = model->skeleton.Bone(uint32_t(muzzle)).bind;
        EXPECT_FLOAT_EQ(bind[10], 1.0f) << name;
        EXPECT_LT(bind[14], -0.5f) << name;
        EXPECT_GT(bind[13], 0.8f) << name;
    }
}

TEST_F(HeavyDemoModelsTest, EveryActivityTheStatesPlayHasASequence) {
    struct Case {
        const char* model;
        std::vector<const char*> activities;
    };
    const Case cases[] = {
        {"gunner",
         {"IDLE", "AGGRESSIVE_IDLE", "WALK", "WALK_FIRE", "RUN", "ROT_LEFT", "ROT_RIGHT", "STAND_FIRE",
          "PAIN", "THREAT", "DEATH1"}},
        {"colossus",
         {"IDLE", "AGGRESSIVE_IDLE", "WALK", "RUN", "ROT_LEFT", "ROT_RIGHT", "STAND_ATTACK", "STAND_ATTACK2",
          "STAND_ATTACK3", "STAND_ATTACK4", "STAND_FIRE", "ATTACK_KICK", "STRAFE_LEFT", "STRAFE_RIGHT",
          "THREAT", "TAUNT", "PAIN", "DEATH1"}},
        {"annihilator",
         {"IDLE", "AGGRESSIVE_IDLE", "WALK", "RUN", "GALLOP", "ROT_LEFT", "ROT_RIGHT", "THREAT", "STUN",
          "STAND_ATTACK", "STAND_FIRE", "PAIN", "DEATH1"}},
        {"sentry_gun", {"IDLE", "OPEN", "CLOSE", "FIRE"}},
        {"disrupter", {"IDLE", "FIRE"}},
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
}

// The frame commands in time order by their names in the table the
// classes switch on, with the texts that choose the Colossus's hand.
TEST_F(HeavyDemoModelsTest, FrameCommandsAreTheOnesTheClassesRead) {
    struct Command {
        const char* name;
        const char* text;
    };
    struct Case {
        const char* model;
        const char* activity;
        std::vector<Command> commands;
    };
    const std::vector<Command> volley = {{"ai_attack2", ""}, {"ai_attack2", ""}, {"ai_attack2", ""}};
    const std::vector<Command> steps = {{"footstep_left", ""}, {"footstep_right", ""}};
    const std::vector<Command> firstHand = {{"ai_attack1_start", "1"}, {"ai_attack1_stop", "1"}};
    const std::vector<Command> secondHand = {{"ai_attack1_start", "2"}, {"ai_attack1_stop", "2"}};
    const Case cases[] = {
        {"gunner", "STAND_FIRE", volley},
        {"gunner", "WALK_FIRE", {{"ai_attack2", ""}, {"ai_attack2", ""}}},
        {"gunner", "WALK", {}},
        {"colossus", "STAND_ATTACK", firstHand},
        {"colossus", "STAND_ATTACK4", firstHand},
        {"colossus", "STAND_ATTACK2", secondHand},
        {"colossus", "STAND_ATTACK3", secondHand},
        {"colossus", "STAND_FIRE", volley},
        {"colossus", "WALK", steps},
        {"colossus", "RUN", steps},
        {"colossus", "STRAFE_LEFT", steps},
        {"colossus", "STRAFE_RIGHT", steps},
        {"colossus", "ROT_LEFT", steps},
        {"colossus", "ROT_RIGHT", steps},
        {"colossus", "IDLE", {}},
        {"annihilator", "STAND_FIRE", volley},
        {"annihilator", "STAND_ATTACK", {{"screen_shake", ""}}},
        {"annihilator", "GALLOP", {{"screen_shake", ""}}},
        {"annihilator", "WALK", {}},
        {"sentry_gun", "FIRE", {}},
        {"disrupter", "FIRE", {{"ai_attack2", ""}, {"ai_attack2", ""}}},
        {"disrupter", "IDLE", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.activity);
        const Sequence* sequence = SequenceOf(Model(c.model), c.activity);
        ASSERT_NE(sequence, nullptr);
        ASSERT_EQ(sequence->frameCommands.size(), c.commands.size());
        float last = -1.0f;
        for (size_t i = 0; i < c.commands.size(); ++i) {
            const SequenceFrameCommand& command = sequence->frameCommands[i];
            ASSERT_NE(LookupFrameCommand(c.commands[i].name), kFrameCommandNone) << c.commands[i].name;
            EXPECT_EQ(command.command, LookupFrameCommand(c.commands[i].name)) << i;
            EXPECT_EQ(std::string(command.params != nullptr ? command.params : ""), c.commands[i].text) << i;
            EXPECT_GT(command.time, last) << i;
            EXPECT_LT(command.time, sequence->duration) << i;
            last = command.time;
        }
    }
}

// The Colossus's leg list: four legs whose hip, knee, foot and toe bones
// resolve, the front feet those its kicks move with; the others have none.
TEST_F(HeavyDemoModelsTest, TheColossusHasFourLegsOnItsBones) {
    const RenderModel* colossus = Model("colossus");
    ASSERT_EQ(colossus->legCount, kMaxModelLegs);
    const char* const feet[kMaxModelLegs] = {"LFfoot", "RFfoot", "LBfoot", "RBfoot"};
    for (uint32_t i = 0; i < colossus->legCount; ++i) {
        SCOPED_TRACE(i);
        const ModelLeg& leg = colossus->legs[i];
        for (const auto& name : leg.boneNames) EXPECT_GE(ModelSkeleton::FindBone(*colossus, name.c_str()), 0);
        EXPECT_STREQ(leg.boneNames[3].c_str(), feet[i]);
    }
    for (const char* name : {"gunner", "annihilator", "sentry_gun", "disrupter"})
        EXPECT_EQ(Model(name)->legCount, 0u) << name;
}

// The pose parameters each class sets move a layer of every sequence it
// plays while alive, over the range the class gives them.
TEST_F(HeavyDemoModelsTest, ThePoseParametersTheClassesSetReachEveryLivingSequence) {
    struct Case {
        const char* model;
        std::vector<const char*> activities;
        std::vector<const char*> parameters;
        float lowest, highest; // what the range of each at least spans
    };
    const std::vector<const char*> aim = {"AimYaw", "AimPitch"};
    const Case cases[] = {
        {"gunner", {"IDLE", "WALK", "WALK_FIRE", "STAND_FIRE", "ROT_LEFT"}, aim, -45.0f, 45.0f},
        {"colossus", {"IDLE", "WALK", "STAND_ATTACK", "STAND_FIRE", "STRAFE_LEFT"}, aim, -45.0f, 45.0f},
        {"colossus", {"IDLE", "STAND_ATTACK"}, {"Distance"}, 0.0f, 25.0f},
        {"colossus", {"IDLE", "STAND_ATTACK"}, {"Height"}, -5.0f, 5.0f},
        {"colossus", {"IDLE", "WALK", "ROT_RIGHT"}, {"User1", "User2", "User3", "User4"}, -5.0f, 5.0f},
        {"annihilator", {"IDLE", "GALLOP", "STAND_FIRE"}, aim, -45.0f, 45.0f},
        {"annihilator", {"STUN", "IDLE"}, {"Height"}, 0.0f, 1.0f},
        {"sentry_gun", {"IDLE", "OPEN", "CLOSE", "FIRE"}, aim, -45.0f, 45.0f},
        {"disrupter", {"IDLE", "FIRE"}, aim, -65.0f, 65.0f},
    };
    for (const Case& c : cases)
        for (const char* activity : c.activities)
            for (const char* parameter : c.parameters) {
                SCOPED_TRACE(std::string(c.model) + " " + activity + " " + parameter);
                const Sequence* sequence = SequenceOf(Model(c.model), activity);
                ASSERT_NE(sequence, nullptr);
                const int32_t index = LookupPoseParameter(parameter);
                ASSERT_NE(index, kPoseParameterNone);
                float minimum = 0.0f, maximum = 0.0f;
                ASSERT_TRUE(sequence->GetPoseParameterRange(index, minimum, maximum));
                EXPECT_LE(minimum, c.lowest);
                EXPECT_GE(maximum, c.highest);
            }
}

// The charge carries the Annihilator ahead as far as its gallop; the
// sentry gun's closed pose folds its head down, open it looks level.
TEST_F(HeavyDemoModelsTest, TheChargeRunsAheadAndTheSentryFoldsShut) {
    const RenderModel* annihilator = Model("annihilator");
    const Sequence* gallop = SequenceOf(annihilator, "GALLOP");
    ASSERT_NE(gallop, nullptr);
    float params[kPoseParameterCount] = {};
    BonePose end;
    gallop->SampleBone(end, uint32_t(annihilator->moverBone), gallop->duration, params);
    EXPECT_NEAR(end.position.z, -kAlienGallopSpeed * AlienModelScale(AlienModelKind::Annihilator), 1e-3f);
    EXPECT_NEAR(end.position.x, 0.0f, 1e-3f);

    const RenderModel* sentry = Model("sentry_gun");
    const uint32_t head = uint32_t(ModelSkeleton::FindBone(*sentry, "Head"));
    struct Case {
        const char* activity;
        bool closedAtEnd;
    };
    for (const Case& c : {Case{"CLOSE", true}, Case{"OPEN", false}, Case{"IDLE", false}}) {
        SCOPED_TRACE(c.activity);
        const Sequence* sequence = SequenceOf(sentry, c.activity);
        ASSERT_NE(sequence, nullptr);
        BonePose pose;
        sequence->SampleBone(pose, head, sequence->duration, params);
        // Pitched down about +x by a good part of a quarter turn, or level.
        if (c.closedAtEnd)
            EXPECT_LT(pose.rotation.x, -0.2f);
        else
            EXPECT_NEAR(pose.rotation.x, 0.0f, 1e-3f);
    }
}

// The guns stand on one collision body round their boxes, on their root.
TEST_F(HeavyDemoModelsTest, TheGunsHaveOneBodyOnTheirRoot) {
    for (const char* name : {"sentry_gun", "disrupter"}) {
        SCOPED_TRACE(name);
        const RenderModel* model = Model(name);
        const CollisionModel* physics = model->physics;
        ASSERT_NE(physics, nullptr);
        ASSERT_EQ(physics->GetBodyCount(), 1u);
        EXPECT_STREQ(physics->GetBodies()[0].name, "root");
        EXPECT_GT(model->hitBoxCount, 0u);
        EXPECT_GE(model->FindSkin("default"), 0);
        EXPECT_FLOAT_EQ(model->bounds[1], 0.0f);
        EXPECT_GT(model->bounds[4], 1.0f);
    }
    TurretModelKind kind = TurretModelKind::SentryGun;
    EXPECT_TRUE(ParseTurretModelKind("disrupter", kind));
    EXPECT_EQ(kind, TurretModelKind::Disrupter);
    EXPECT_FALSE(ParseTurretModelKind("gunner", kind));
    EXPECT_TRUE(MakeTurretAnimation(TurretModelKind::Disrupter, "open").tracks.empty());
}

} // namespace
} // namespace kyv::modeltool
