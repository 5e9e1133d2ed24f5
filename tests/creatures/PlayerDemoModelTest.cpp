// The generated on-foot player loaded by name as the game loads it: the
// bones the player and its weapons bind to, a sequence for every activity
// the player chooses, the pose parameters it writes with their ranges, the
// runs carried the way MoveYaw points, the layers turning placed bones; and
// the bundled description is the one the generator writes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "render/Animation.h"
#include "render/ModelManager.h"
#include "render/RenderModel.h"
#include "render/Sequence.h"
#include "support/LogCapture.h"
#include "support/TempDataFolder.h"
#include "tools/model/ModelGenerators.h"

namespace kyv::modeltool {
namespace {

class PlayerDemoModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_data.Create("kyv_player_model"));
        std::filesystem::create_directories(m_data.Data() + "/models/demo");
        std::string error;
        // No render device here: the meshes stay out.
        ASSERT_TRUE(WritePlayer(m_data.Data() + "/models/demo/player", error, false)) << error;
        ASSERT_TRUE(m_data.Index());
        ASSERT_NE(ModelManager::Create(), nullptr);
        m_model = ModelManager::Instance()->Get("models\\demo\\player");
        for (const std::string& line : m_log.Lines()) ADD_FAILURE() << line;
        ASSERT_NE(m_model, nullptr);
        ASSERT_FALSE(ModelManager::Instance()->LastWasDefault());
    }
    void TearDown() override {
        if (ModelManager::Instance() != nullptr) {
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        m_data.Remove();
    }

    const Sequence* SequenceOf(const char* activity) const {
        const int32_t id = LookupActivity(activity);
        return id == kActivityNone ? nullptr : m_model->FindSequenceByActivity(id);
    }

    test::LogCapture m_log{LOG_ERROR | LOG_WARNING, test::LogCapture::Dispatcher::Create};
    test::TempDataFolder m_data;
    RenderModel* m_model = nullptr;
};

TEST_F(PlayerDemoModelTest, LoadsWithTheBonesThePlayerAndItsWeaponsBindTo) {
    EXPECT_EQ(m_model->skeleton.BoneCount(), kPlayerBoneCount);
    // The camera's eye, the sword's and the shield's bones, the rifle's bind
    // bone and muzzle (the AKM def's bind_bone and barrel_joint), the fists.
    for (const char* name :
         {"root", "lp_camera", "LP_right", "LP_shield", "Rwrist", "Fire_01", "Lwrist", "Head"}) {
        SCOPED_TRACE(name);
        EXPECT_GE(ModelSkeleton::FindBone(*m_model, name), 0);
    }
    EXPECT_EQ(m_model->moverBone, ModelSkeleton::FindBone(*m_model, "root"));
    // The character camera's anchor rides the pelvis, low: the camera raises
    // its pivot over it to head height.
    const int32_t camera = ModelSkeleton::FindBone(*m_model, "lp_camera");
    ASSERT_GE(camera, 0);
    EXPECT_EQ(m_model->skeleton.Bone(uint32_t(camera)).parent, ModelSkeleton::FindBone(*m_model, "Pelvis"));
    ASSERT_GT(m_model->hitBoxCount, 0u);
    for (uint32_t i = 0; i < m_model->hitBoxCount; ++i) EXPECT_GE(m_model->hitBoxes[i].bone, 0) << i;
    EXPECT_GE(m_model->FindSkin("default"), 0);
    EXPECT_FLOAT_EQ(m_model->bounds[1], 0.0f);
    EXPECT_FLOAT_EQ(m_model->bounds[4], kWalkerHeight);
}

// Every activity of the generator's table has its own sequence, and so has
// each one the player's choices and its firearms' translations name.
TEST_F(PlayerDemoModelTest, EveryActivityThePlayerChoosesHasASequence) {
    for (const PlayerSequenceGroup& group : kPlayerSequences) {
        for (const char* const* activity = group.activities; *activity != nullptr; ++activity) {
            SCOPED_TRACE(*activity);
            const Sequence* sequence = SequenceOf(*activity);
            ASSERT_NE(sequence, nullptr);
            EXPECT_EQ(sequence->activity, LookupActivity(*activity));
            EXPECT_GT(sequence->duration, 0.0f);
            EXPECT_LT(sequence->duration, 10.0f); // the static layers do not stretch it
        }
    }
    for (const char* activity : {"IDLE",
                                 "WALK",
                                 "RUN",
                                 "STAND_AIM",
                                 "STAND_AIM_FIRE",
                                 "STAND_AIM_FIRE_CYCLE",
                                 "RUN_AIM",
                                 "RUN_AIM_FIRE",
                                 "RUN_AIM_FIRE_CYCLE",
                                 "AIM_ROT_LEFT",
                                 "AIM_ROT_RIGHT",
                                 "AIM_ROT_BACK_LEFT",
                                 "AIM_ROT_BACK_RIGHT",
                                 "ROT_LEFT",
                                 "ROT_RIGHT",
                                 "ROT_BACK_LEFT",
                                 "ROT_BACK_RIGHT",
                                 "STAND_AG",
                                 "RUN_AIM_AG",
                                 "STAND_AIM_FIRE_AG",
                                 "STAND_SHOTGUN",
                                 "STAND_AIM_SHOTGUN",
                                 "RUN_HIP_SHOTGUN",
                                 "ATTACK_STEP1",
                                 "ATTACK_STEP5",
                                 "HARVEST_START",
                                 "HARVEST_WAIT",
                                 "HARVEST_LEAVE",
                                 "CASTED_AWAY_FRONT",
                                 "CASTED_AWAY_BACK",
                                 "CASTED_AWAY_LEFT",
                                 "CASTED_AWAY_RIGHT",
                                 "STAND_JUMP",
                                 "RUN_JUMP",
                                 "FALL",
                                 "RUN_FALL",
                                 "LONG_FALL",
                                 "RUN_LONG_FALL",
                                 "STAND_LANDING",
                                 "RUN_LANDING",
                                 "RUN_STOP_LANDING",
                                 "STAND_LONG_LANDING",
                                 "RUN_LONG_LANDING",
                                 "DEATH1",
                                 // The states' own.
                                 "THROW",
                                 "ROLL",
                                 "RELAX",
                                 "THREAT",
                                 "HEADLIGHT",
                                 "STAND_BLOCK",
                                 "WALK_BLOCK",
                                 "BLOCK_ROT_LEFT",
                                 "BLOCK_ROT_RIGHT",
                                 "SWARM_ISOLATE_STAND",
                                 "SWARM_ISOLATE_WALK",
                                 "STAND_AIM_LEAVE",
                                 "RUN_AIM_LEAVE",
                                 "STAND_RELOAD_AG",
                                 "RUN_RELOAD_AG",
                                 "ATTACK_KICK",
                                 "ATTACK_KICK_AG"}) {
        SCOPED_TRACE(activity);
        EXPECT_NE(SequenceOf(activity), nullptr);
    }
}

// The ranges the player limits its pose parameters to, by the sequence
// that plays: the head everywhere it stands or moves, the aim on the aimed
// families, the lean and the move direction on the runs.
TEST_F(PlayerDemoModelTest, ThePoseParametersHaveTheirRangesWhereTheyApply) {
    struct Case {
        const char* activity;
        int32_t parameter;
        bool defined;
        float range; // symmetric: -range..range
    };
    const int32_t headYaw = LookupPoseParameter("HeadYaw"), headPitch = LookupPoseParameter("HeadPitch");
    const int32_t aimYaw = LookupPoseParameter("AimYaw"), aimPitch = LookupPoseParameter("AimPitch");
    const int32_t moveRoll = LookupPoseParameter("MoveRoll"), moveYaw = LookupPoseParameter("MoveYaw");
    const Case cases[] = {
        {"IDLE", headYaw, true, kPlayerHeadYawRange},
        {"IDLE", headPitch, true, kPlayerHeadPitchRange},
        {"IDLE", aimYaw, false, 0.0f},
        {"IDLE", moveRoll, false, 0.0f},
        {"STAND_AIM", aimYaw, true, kPlayerAimYawRange},
        {"STAND_AIM_FIRE_CYCLE_AG", aimPitch, true, kPlayerAimPitchRange},
        {"AIM_ROT_BACK_LEFT", aimYaw, true, kPlayerAimYawRange},
        {"ROT_LEFT", aimYaw, false, 0.0f},
        {"RUN", moveRoll, true, kPlayerLeanRange},
        {"RUN", moveYaw, true, 180.0f},
        {"RUN", aimYaw, false, 0.0f},
        {"RUN_AIM", aimYaw, true, kPlayerAimYawRange},
        {"RUN_AIM", headYaw, true, kPlayerHeadYawRange},
        {"DEATH1", headYaw, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.activity) + " " + GetPoseParameterName(c.parameter));
        const Sequence* sequence = SequenceOf(c.activity);
        ASSERT_NE(sequence, nullptr);
        float minimum = 0.0f, maximum = 0.0f;
        ASSERT_EQ(sequence->GetPoseParameterRange(c.parameter, minimum, maximum), c.defined);
        if (!c.defined) continue;
        EXPECT_FLOAT_EQ(minimum, -c.range);
        EXPECT_FLOAT_EQ(maximum, c.range);
    }
}

// The run carries the root the way MoveYaw points (degrees to the right of
// ahead, -z): half the run's distance at mid-cycle.
TEST_F(PlayerDemoModelTest, TheRunCarriesTheRootTheWayMoveYawPoints) {
    const Sequence* run = SequenceOf("RUN");
    ASSERT_NE(run, nullptr);
    struct Case {
        float moveYaw;
        float x, z; // unit way
    };
    const Case cases[] = {{0.0f, 0.0f, -1.0f},
                          {90.0f, 1.0f, 0.0f},
                          {-90.0f, -1.0f, 0.0f},
                          {180.0f, 0.0f, 1.0f},
                          {-180.0f, 0.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moveYaw);
        float params[kPoseParameterCount] = {};
        params[kPoseParameterMoveYaw] = c.moveYaw;
        BonePose half;
        run->SampleBone(half, uint32_t(m_model->moverBone), 0.5f, params);
        EXPECT_NEAR(half.position.x, 0.5f * kWalkerRunSpeed * c.x, 1e-3f);
        EXPECT_NEAR(half.position.z, 0.5f * kWalkerRunSpeed * c.z, 1e-3f);
    }
}

// A layer adds a turn to the bone the sequence placed: the head keeps its
// place on the spine and turns by HeadYaw about the up axis.
TEST_F(PlayerDemoModelTest, TheHeadLookTurnsTheHeadWhereTheSequencePlacedIt) {
    const Sequence* idle = SequenceOf("IDLE");
    ASSERT_NE(idle, nullptr);
    const int32_t head = ModelSkeleton::FindBone(*m_model, "Head");
    ASSERT_GE(head, 0);
    struct Case {
        float headYaw;
    };
    for (const Case c : {Case{0.0f}, Case{kPlayerHeadYawRange}, Case{-kPlayerHeadYawRange}, Case{35.0f}}) {
        SCOPED_TRACE(c.headYaw);
        float params[kPoseParameterCount] = {};
        params[LookupPoseParameter("HeadYaw")] = c.headYaw;
        auto pose = std::make_unique<Pose>();
        ResetPose(*pose);
        BoneMask maskA, maskB;
        idle->SampleLayers(0.0f, params, *pose, maskA, maskB);
        ASSERT_TRUE(maskA.Test(uint32_t(head)));
        const BonePose& bone = pose->bones[head];
        EXPECT_NEAR(bone.position.y, 0.5f, 1e-4f); // Head 1.55 above Spine 1.05
        EXPECT_NEAR(bone.rotation.y, std::sin(c.headYaw * 3.14159265f / 360.0f), 1e-3f);
    }
}

TEST(PlayerDemoAnimationTest, LayerClipsAreStaticRotationsAndTheOthersKeepTheLayeredBones) {
    for (int i = 0; i < kPlayerClipCount; ++i) {
        SCOPED_TRACE(kPlayerClips[i].name);
        const AnimationDesc animation = MakePlayerAnimation(i);
        ASSERT_FALSE(animation.tracks.empty());
        if (kPlayerClips[i].layer) {
            EXPECT_EQ(animation.length, 0.0f);
            for (const AnimTrackDesc& track : animation.tracks) EXPECT_EQ(track.keyType, 2u) << track.bone;
            continue;
        }
        EXPECT_EQ(animation.length, 1.0f);
        for (const char* name : {"root", "Spine", "Head"}) {
            uint32_t bone = 0;
            while (bone < kPlayerBoneCount && MakePlayer(false).skeleton.bones[bone].name != name) ++bone;
            bool found = false;
            for (const AnimTrackDesc& track : animation.tracks) found = found || track.bone == bone;
            EXPECT_TRUE(found) << name;
        }
        for (const AnimTrackDesc& track : animation.tracks) {
            ASSERT_GE(track.keys.size(), 2u);
            if (!kPlayerClips[i].loops || track.bone == 0) continue;
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(track.keys.back().rotation[k], track.keys.front().rotation[k], 1e-6f)
                    << track.bone;
        }
    }
    EXPECT_TRUE(MakePlayerAnimation(kPlayerClipCount).tracks.empty());
}
// The loaded sequences carry the frame commands the player's code reads,
// with their kinds (11..32 of the kinds table), times and parameters; the
// sequences without an entry carry none, so that no blow, shot or step
// fires where the player does not expect it.
TEST_F(PlayerDemoModelTest, TheSequencesCarryThePlayersFrameCommands) {
    for (int i = 0; i < kPlayerFrameCommandCount; ++i) {
        const PlayerFrameCommand& expected = kPlayerFrameCommands[i];
        SCOPED_TRACE(std::string(expected.activity) + " " + expected.command);
        const int32_t kind = LookupFrameCommand(expected.command);
        EXPECT_GE(kind, 11);
        EXPECT_LE(kind, 32);
        const Sequence* sequence = SequenceOf(expected.activity);
        ASSERT_NE(sequence, nullptr);
        int found = 0;
        for (const SequenceFrameCommand& command : sequence->frameCommands) {
            const std::string params = command.params != nullptr ? command.params : "";
            if (command.command == kind && params == expected.param &&
                std::fabs(command.time - expected.time) < 1e-4f)
                ++found;
        }
        EXPECT_EQ(found, 1);
    }
    // Every command of every sequence is one of the table's.
    for (const PlayerSequenceGroup& group : kPlayerSequences) {
        for (const char* const* activity = group.activities; *activity != nullptr; ++activity) {
            const Sequence* sequence = SequenceOf(*activity);
            ASSERT_NE(sequence, nullptr) << *activity;
            size_t listed = 0;
            for (int i = 0; i < kPlayerFrameCommandCount; ++i)
                listed += std::string(kPlayerFrameCommands[i].activity) == *activity ? 1u : 0u;
            EXPECT_EQ(sequence->frameCommands.size(), listed) << *activity;
        }
    }
    // The blows, shots, throws, steps and drains, by kind.
    const struct {
        const char* activity;
        const char* command;
    } required[] = {
        {"ATTACK_STEP1", "ai_attack1_start"}, {"ATTACK_STEP5", "ai_attack1_stop"},
        {"ATTACK_KICK", "ai_attack1_start"},  {"STAND_AIM_FIRE", "ai_attack2"},
        {"RUN_AIM_FIRE", "ai_attack2"},       {"THROW", "ai_attack4"},
        {"ROLL", "ai_attack4"},               {"WALK", "footstep_left"},
        {"RUN", "footstep_right"},            {"HARVEST_START", "ai_start_pull"},
        {"HARVEST_WAIT", "ai_start_pull"},
    };
    for (const auto& r : required) {
        const Sequence* sequence = SequenceOf(r.activity);
        ASSERT_NE(sequence, nullptr) << r.activity;
        bool has = false;
        for (const SequenceFrameCommand& command : sequence->frameCommands)
            has = has || command.command == LookupFrameCommand(r.command);
        EXPECT_TRUE(has) << r.activity << " " << r.command;
    }
}

TEST(PlayerDemoAnimationTest, TheBundledDescriptionIsTheGeneratedOne) {
    const std::filesystem::path bundled =
        std::filesystem::path(__FILE__).parent_path() / "../../data/models/demo/player.model";
    std::ifstream in(bundled, std::ios::binary);
    ASSERT_TRUE(in) << bundled;
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), PlayerModelText("player"));
}

} // namespace
} // namespace kyv::modeltool
