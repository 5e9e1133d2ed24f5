// The demo's generated cocoon loaded by name as the game loads it: the
// sequences the Cocoon class plays (IDLE looped, HARVEST_WAIT once), the
// lid that HARVEST_WAIT opens, the pod standing on its origin, and one metal
// box round it as its collision model.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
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
#include "tools/mdpgen/MdpGen.h"
#include "tools/model/ModelGenerators.h"

namespace kyv::modeltool {
namespace {

class CocoonModelTest : public test::DemoModelTestFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MakeDemoFolder("kyv_cocoon_model"));
        std::string error;
        // No render device here: the meshes stay out.
        ASSERT_TRUE(WriteCocoon(DemoModelBase("cocoon"), error, false)) << error;
        ASSERT_NO_FATAL_FAILURE(StartModelManager());
        m_model = GetDemoModel("cocoon");
        for (const std::string& line : m_log.Lines()) ADD_FAILURE() << line;
        ASSERT_NE(m_model, nullptr);
        ASSERT_FALSE(ModelManager::Instance()->LastWasDefault());
    }

    RenderModel* m_model = nullptr;
};

TEST_F(CocoonModelTest, ItHasTheSequencesTheCocoonPlaysAndStandsOnItsOrigin) {
    EXPECT_EQ(m_model->skeleton.BoneCount(), kCocoonBoneCount);
    for (const char* bone : {"root", "Pod", "Lid"})
        EXPECT_GE(ModelSkeleton::FindBone(*m_model, bone), 0) << bone;
    EXPECT_GE(m_model->FindSkin("default"), 0);
    EXPECT_FLOAT_EQ(m_model->bounds[1], 0.0f); // the base on the ground
    EXPECT_GT(m_model->bounds[4], 1.0f);
    for (const char* activity : {"IDLE", "HARVEST_WAIT"}) {
        SCOPED_TRACE(activity);
        const Sequence* sequence = m_model->FindSequenceByActivity(LookupActivity(activity));
        ASSERT_NE(sequence, nullptr);
        EXPECT_FLOAT_EQ(sequence->duration, kCocoonSequenceSeconds);
    }
}

// The lid: shut through the breathing (its first and last keys alike, so the
// loop does not jump), swung open by the end of the drain; the root, where
// the entity stands, has no track.
TEST(CocoonAnimationTest, TheDrainOpensTheLidAndTheBreathingLoops) {
    const uint32_t lid = 2;
    struct Case {
        int sequence;
        bool opens;
    };
    for (const Case c : {Case{0, false}, Case{1, true}}) {
        SCOPED_TRACE(kCocoonSequences[c.sequence].name);
        const AnimationDesc animation = MakeCocoonAnimation(c.sequence);
        EXPECT_EQ(animation.length, kCocoonSequenceSeconds);
        const AnimTrackDesc* track = nullptr;
        for (const AnimTrackDesc& t : animation.tracks) {
            if (t.bone == lid) track = &t;
            // Nothing keys the root: a track there places the entity itself.
            EXPECT_NE(t.bone, 0u);
        }
        ASSERT_NE(track, nullptr);
        ASSERT_GE(track->keys.size(), 2u);
        // The turn about +x between the first and the last key, in degrees.
        const float first =
            2.0f * std::atan2(track->keys.front().rotation[0], track->keys.front().rotation[3]);
        const float last = 2.0f * std::atan2(track->keys.back().rotation[0], track->keys.back().rotation[3]);
        const float degrees = (last - first) * 180.0f / 3.14159265f;
        if (c.opens)
            EXPECT_GT(degrees, 90.0f);
        else
            EXPECT_NEAR(degrees, 0.0f, 1e-3f);
    }
    EXPECT_TRUE(MakeCocoonAnimation(kCocoonSequenceCount).tracks.empty());
    EXPECT_TRUE(MakeCocoonAnimation(-1).tracks.empty());
}

TEST(CocoonAnimationTest, TheCollisionModelIsOneMetalBoxRoundThePod) {
    mdpgen::ModelDesc physics;
    std::string error;
    ASSERT_TRUE(mdpgen::ParseDescription(CocoonPhysicsText(), &physics, &error)) << error;
    ASSERT_EQ(physics.bodies.size(), 1u);
    ASSERT_EQ(physics.bodies[0].shapes.size(), 1u);
    const ModelFileDesc model = MakeCocoon(false);
    const auto& body = physics.bodies[0];
    const auto& shape = body.shapes[0];
    EXPECT_EQ(shape.kind, 2); // a box
    EXPECT_EQ(shape.material, "metal");
    for (int axis = 0; axis < 3; ++axis) {
        const float centre = (model.header.boundsMin[axis] + model.header.boundsMax[axis]) * 0.5f;
        const float half = (model.header.boundsMax[axis] - model.header.boundsMin[axis]) * 0.5f;
        EXPECT_NEAR(body.position[axis] + shape.position[axis], centre, 1e-3f) << axis;
        EXPECT_NEAR(shape.params[axis], half, 1e-3f) << axis;
    }
}

} // namespace
} // namespace kyv::modeltool
