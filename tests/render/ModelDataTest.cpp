// The bundled models of the laid-out game data load as themselves (no
// fallback to the default model) with what their descriptions promise, and
// their skins find the model pattern, whose techniques find their shaders in
// the bundled cache.
#include <cmath>
#include <string>

#include "RenderTestSupport.h"
#include "core/FileServer.h"
#include "core/Lexan.h"
#include "core/ReadBuffers.h"
#include "render/Animation.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialParams.h"
#include "render/MaterialPattern.h"
#include "render/ModelManager.h"
#include "render/RenderDevice.h"
#include "render/RenderModel.h"
#include "render/Sequence.h"
#include "support/TempDataFolder.h"
#include "tools/model/ModelGenerators.h"

namespace kyv::rend::test {
namespace {

// Loads shipped models through the real model manager and compares their counts, names, sequences
// and materials with fixed numbers. SetUp indexes a temporary folder over the laid-out data, opens
// a device, reads the material patterns and only then creates the model manager; TearDown takes
// the models down first. A test fetches its model through Get, which turns a silent fallback into
// a failure, has the skins loaded to look at their materials, and ends by requiring that no error
// was logged on the way.
class ModelDataTest : public RenderFixture {
protected:
    // The folder has to be indexed before the material manager's Init, which must find at least
    // one file in it. A failed ASSERT leaves SetUp at once and skips the test body, but TearDown
    // still runs, so m_models may be null there.
    void SetUp() override {
        RenderFixture::SetUp();
        ASSERT_TRUE(m_folder.Create("kyv-modeldata", {KYV_LAID_OUT_DATA}));
        ASSERT_TRUE(m_folder.Index());
        Lexan::SetFileLoader(nullptr);
        ASSERT_TRUE(CreateDevice(128, 128, false));
        ASSERT_NE(GetMaterialManager(), nullptr);
        ASSERT_GE(GetMaterialManager()->Init(), 1u);
        m_models = ModelManager::Create();
        ASSERT_NE(m_models, nullptr);
    }
    void TearDown() override {
        // Null when SetUp stopped before creating the manager. Models go while the device of the
        // base fixture is still there.
        if (m_models != nullptr) {
            m_models->Shutdown();
            ModelManager::Destroy();
        }
        RenderFixture::TearDown();
        // The file server lets go of the folder before Remove deletes it.
        GetFileServer()->Shutdown();
        ReadBuffers::Create();
        m_folder.Remove();
    }

    // Loads a bundled model; fails the test when it falls back.
    RenderModel* Get(const char* name) {
        RenderModel* model = m_models->Get(name);
        // EXPECT rather than ASSERT, because the function has to return a value; a caller must
        // test the pointer itself before using it.
        EXPECT_NE(model, nullptr) << name;
        // A fallback is a valid pointer too, so the null test alone would let it pass. The flag
        // speaks of the latest Get, so it is read straight after the call.
        EXPECT_FALSE(m_models->LastWasDefault()) << name;
        return model;
    }

    // Every material of every skin comes from the model pattern, whose
    // techniques all find their shaders.
    void ExpectModelMaterials(RenderModel& model) {
        // Cells of the material table stay null until their skin is loaded, so this comes before
        // the walk.
        model.LoadAllSkins();
        for (uint32_t s = 0; s < model.skinCount; ++s) {
            for (uint32_t slot = 0; slot < model.materialSlotCount; ++slot) {
                SCOPED_TRACE(::testing::Message() << model.name.c_str() << " skin " << s << " slot " << slot);
                // The table is one row of slots per skin: with two slots, skin 1 slot 1 is cell 1
                // * 2 + 1 = 3.
                const Material* material = model.materials[s * model.materialSlotCount + slot];
                // A failed ASSERT here returns from this helper only; the calling test goes on.
                ASSERT_NE(material, nullptr);
                ASSERT_NE(material->pattern, nullptr);
                EXPECT_EQ(material->pattern->name, "model");
                EXPECT_EQ(material->pattern->techniqueCount, 56);
                EXPECT_TRUE(MaterialPattern::ValidateAll(material->pattern));
            }
        }
    }

    kyv::test::TempDataFolder m_folder;
    // Set by ModelManager::Create and given up through ModelManager::Destroy, not by delete.
    ModelManager* m_models = nullptr;
};

// The cube is asked for by its own name, so it must count as found and not as a fallback.
TEST_F(ModelDataTest, TheFallbackCubeLoadsBareWithItsDefaultSkin) {
    RenderModel* model = Get("models/misc/no_model");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->meshCount, 1);
    EXPECT_EQ(model->skeleton.BoneCount(), 1u);
    ASSERT_EQ(model->skinCount, 1);
    EXPECT_STREQ(model->skins[0].name.c_str(), "default");
    ExpectModelMaterials(*model);
    // Checked last, so that errors logged while the skins were loading count too.
    EXPECT_EQ(m_log.Count(LOG_ERROR), 0) << ::testing::PrintToString(m_log.Texts(LOG_ERROR));
}

// Two skins over two slots make four table cells for ExpectModelMaterials to walk. The sequences
// spin and spin_fast share one animation and differ only in how they play it.
TEST_F(ModelDataTest, TheBuggyHasItsLevelsSkinsSequencesAndTables) {
    RenderModel* model = Get("models/demo/buggy");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->meshCount, 10);
    EXPECT_EQ(model->materialSlotCount, 2);
    EXPECT_EQ(model->skeleton.BoneCount(), 7u);
    EXPECT_EQ(model->moverBone, 0);
    ASSERT_EQ(model->skinCount, 2);
    EXPECT_EQ(model->FindSkin("red"), 0);
    EXPECT_EQ(model->FindSkin("blue"), 1);
    EXPECT_EQ(model->hitBoxCount, 5u);
    ASSERT_EQ(model->jiggleBoneCount, 1u);
    EXPECT_EQ(model->jiggleBones[0].bone, 6u);
    // Descriptions give limits in degrees and the model holds radians: 30 * pi / 180 = 0.5235988.
    EXPECT_NEAR(model->jiggleBones[0].xMax, 0.5235988f, 1e-6f);

    const Sequence* spin = model->FindSequence("spin");
    const Sequence* fast = model->FindSequence("spin_fast");
    ASSERT_NE(spin, nullptr);
    ASSERT_NE(fast, nullptr);
    ASSERT_EQ(spin->animations.size(), 1u);
    EXPECT_EQ(spin->animations[0], fast->animations.at(0)); // one cached animation
    EXPECT_FLOAT_EQ(spin->animations[0]->length, 1.0f);
    EXPECT_EQ(spin->animations[0]->GetTrackCount(), 4u);
    EXPECT_EQ(spin->activity, LookupActivity("IDLE"));
    EXPECT_EQ(fast->activity, LookupActivity("RUN"));
    EXPECT_EQ(fast->weight, 2);
    EXPECT_FLOAT_EQ(fast->speed, 2.0f);
    // The 1 s animation played at speed 2 lasts 0.5 s.
    EXPECT_FLOAT_EQ(fast->duration, 0.5f);
    // Short form: seconds kept; block form: frame 12 of a 1 s animation.
    ASSERT_EQ(spin->frameCommands.size(), 1u);
    EXPECT_FLOAT_EQ(spin->frameCommands[0].time, 0.5f);
    EXPECT_EQ(spin->frameCommands[0].command, LookupFrameCommand("sound"));
    ASSERT_EQ(fast->frameCommands.size(), 1u);
    // Frame 12 lands at 0.5 s, so 24 frames make a second. The time is that of the animation
    // itself; divided by the speed of 2 it would be 0.25.
    EXPECT_FLOAT_EQ(fast->frameCommands[0].time, 0.5f);
    EXPECT_STREQ(fast->frameCommands[0].params, "dust rear");
    ExpectModelMaterials(*model);
    EXPECT_EQ(m_log.Count(LOG_ERROR), 0) << ::testing::PrintToString(m_log.Texts(LOG_ERROR));
}

TEST_F(ModelDataTest, TheTwoBoneBarBendsAndSkinsWithTwoInfluences) {
    RenderModel* model = Get("models/demo/twobone");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->meshCount, 1);
    EXPECT_EQ(model->skeleton.BoneCount(), 2u);
    const Sequence* bend = model->FindSequence("bend");
    ASSERT_NE(bend, nullptr);
    ASSERT_EQ(bend->animations.size(), 1u);
    EXPECT_FLOAT_EQ(bend->animations[0]->length, 1.0f);
    // FindTrack maps a bone to its track, or to -1 when the animation leaves the bone alone: only
    // bone 1 moves here, through track 0.
    EXPECT_EQ(bend->animations[0]->FindTrack(0), -1);
    EXPECT_EQ(bend->animations[0]->FindTrack(1), 0);
    ExpectModelMaterials(*model);
    ASSERT_EQ(model->skinCount, 1);
    // Cell 0 is skin 0, slot 0, filled by ExpectModelMaterials above. The pin's value has to match
    // the two bones that influence a vertex.
    EXPECT_EQ(GetPinBits(model->materials[0]->pins, PIN_InfluenceBones), 2u);
    EXPECT_EQ(m_log.Count(LOG_ERROR), 0) << ::testing::PrintToString(m_log.Texts(LOG_ERROR));
}

// The grass models: one mesh holding kGrassBatch copies of its shape, the
// batch in the mesh word, skin 0's material over the grass pattern with the
// instance data the grass system points at; the placeholder's wind is off.
TEST_F(ModelDataTest, TheGrassModelsCarryTheirBatchAndTheGrassPattern) {
    struct Case {
        const char* name;
        modeltool::GrassShape shape;
        float windIntensity;
    };
    const Case cases[] = {{"models/misc/grass_blade", modeltool::GrassShape::Blade, 1.0f},
                          {"models/misc/grass_tuft", modeltool::GrassShape::Tuft, 1.0f},
                          {"models/misc/default_grass", modeltool::GrassShape::Placeholder, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderModel* model = Get(c.name);
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(model->meshCount, 1);
        EXPECT_EQ(model->meshes[0].word, modeltool::kGrassBatch);
        ASSERT_NE(model->geometries[0], nullptr);
        // Every copy in the batch brings its own indices, so the mesh holds the batch size times
        // the index count of one shape.
        EXPECT_EQ(model->geometries[0]->IndexCount(),
                  modeltool::kGrassBatch * modeltool::GrassShapeIndexCount(c.shape));
        ASSERT_EQ(model->skinCount, 1);
        // Loaded by hand, since ExpectModelMaterials insists on the model pattern and these
        // materials use the grass one.
        model->LoadSkin(0);
        const Material* material = model->materials[0];
        ASSERT_NE(material, nullptr);
        ASSERT_NE(material->pattern, nullptr);
        EXPECT_EQ(material->pattern->name, "grass");
        EXPECT_TRUE(MaterialPattern::ValidateAll(material->pattern));
        EXPECT_NE(Material::FindParam(PARAM_InstanceData, const_cast<Material*>(material)), nullptr);
        EXPECT_NE(Material::FindParam(PARAM_BonesTransform, const_cast<Material*>(material)), nullptr);
        const MaterialParam* wind =
            Material::FindParam(FindParamId("UserParam2_Float4"), const_cast<Material*>(material));
        ASSERT_NE(wind, nullptr);
        // An exact comparison is fine here: 1 and 0 have exact float values.
        EXPECT_EQ(wind->GetFloat4().x, c.windIntensity);
    }
    EXPECT_EQ(m_log.Count(LOG_ERROR), 0) << ::testing::PrintToString(m_log.Texts(LOG_ERROR));
}

// The game entities' models: the bonus crate with its three skins and flare
// bone, the parachute falling (IDLE) and dropped (CLOSE), the flags
// fluttering by speed and turned by the wind's heading.
TEST_F(ModelDataTest, TheBonusAndFlagModelsHaveTheirSkinsBonesAndSequences) {
    RenderModel* crate = Get("models/demo/bonus_crate");
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->FindSkin("gold"), 0);
    EXPECT_EQ(crate->FindSkin("silver"), 1);
    EXPECT_EQ(crate->FindSkin("bronze"), 2);
    EXPECT_EQ(crate->skeleton.FindBone("Flare_01"), 1);
    ExpectModelMaterials(*crate);

    RenderModel* chute = Get("models/demo/parachute");
    ASSERT_NE(chute, nullptr);
    const Sequence* falling = chute->FindSequenceByActivity(LookupActivity("IDLE"));
    const Sequence* dropped = chute->FindSequenceByActivity(LookupActivity("CLOSE"));
    ASSERT_NE(falling, nullptr);
    ASSERT_NE(dropped, nullptr);
    // The sequences were found by activity name; the numbers also pin the ids behind the names, so
    // renumbering the activities fails here.
    EXPECT_EQ(falling->activity, 1);
    EXPECT_EQ(dropped->activity, 8);
    ASSERT_EQ(falling->animations.size(), 1u);
    ASSERT_EQ(dropped->animations.size(), 1u);
    // The two activities must not end up on the same cached animation.
    EXPECT_NE(falling->animations[0], dropped->animations[0]);
    ExpectModelMaterials(*chute);

    for (const char* name : {"models/demo/flag", "models/demo/flag_onboard"}) {
        SCOPED_TRACE(name);
        RenderModel* flag = Get(name);
        ASSERT_NE(flag, nullptr);
        EXPECT_EQ(flag->skeleton.BoneCount(), 4u);
        for (const char* activity : {"IDLE", "WALK", "RUN"}) {
            SCOPED_TRACE(activity);
            const Sequence* flutter = flag->FindSequenceByActivity(LookupActivity(activity));
            ASSERT_NE(flutter, nullptr);
            ASSERT_EQ(flutter->animations.size(), 5u);
            for (const AnimationData* animation : flutter->animations) ASSERT_NE(animation, nullptr);
            EXPECT_EQ(flutter->poseParameterX, LookupPoseParameter("WindYaw"));
            // The index is pinned as a number because params[23] below relies on it.
            EXPECT_EQ(flutter->poseParameterX, 23);
            EXPECT_FLOAT_EQ(flutter->minX, -180.0f);
            EXPECT_FLOAT_EQ(flutter->maxX, 180.0f);
            // At the loop's start the cloth bone holds only the wind's
            // turn: -WindYaw about y, between the blended files too.
            for (const float yaw : {-135.0f, -90.0f, 0.0f, 45.0f, 90.0f}) {
                // The other pose parameters stay zero, so only the wind's heading steers the
                // blend.
                float params[kPoseParameterCount] = {};
                params[23] = yaw;
                BonePose cloth;
                flutter->SampleBone(cloth, 1, 0.0f, params);
                // A turn by a about y is the quaternion y = sin(a/2), w = cos(a/2), so twice the
                // arc tangent gives a back, here in degrees. This holds only while x and z are
                // zero, which the checks below make sure of.
                const float turn = 2.0f * std::atan2(cloth.rotation.y, cloth.rotation.w) * 57.29578f;
                // A quaternion and its negative are the same turn, so the sum is taken modulo 360.
                // For yaw 90 the turn may come out as -90 or as 270; the sums 0 and 360 both leave
                // a remainder of 0.
                EXPECT_NEAR(std::remainder(turn + yaw, 360.0f), 0.0f, 0.5f) << yaw;
                EXPECT_NEAR(cloth.rotation.x, 0.0f, 1e-5f);
                EXPECT_NEAR(cloth.rotation.z, 0.0f, 1e-5f);
            }
        }
        EXPECT_EQ(LookupActivity("WALK"), 9);
        EXPECT_EQ(LookupActivity("RUN"), 10);
        ExpectModelMaterials(*flag);
    }
    EXPECT_EQ(m_log.Count(LOG_ERROR), 0) << ::testing::PrintToString(m_log.Texts(LOG_ERROR));
}

} // namespace
} // namespace kyv::rend::test
