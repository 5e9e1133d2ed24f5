// The demo's generated arsenal loaded by name as the game loads it, under
// the data names the defs and the item classes use: the bones the classes
// look up (the rolling grenade's lamp on its rim, the bolt's trail at its
// tail), the skins the item defs pick, the boxes standing on their origin
// (an item placed on the ground rests on it), and one metal box round the
// model as the collision model of everything but the bolt (a grenade's
// thrown body is made of it: one body, one shape).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "physics/CollisionModel.h"
#include "render/CollisionModelService.h"
#include "render/ModelManager.h"
#include "render/RenderModel.h"
#include "support/LogCapture.h"
#include "support/TempDataFolder.h"
#include "tools/model/ModelGenerators.h"

namespace kyv::modeltool {
namespace {

struct ArsenalModelCase {
    ArsenalModelKind kind;
    const char* folder; // under the data folder, with '/'
    const char* dataName;
    const char* bone; // besides root; null for none
    const char* skins[3];
    bool standsOnOrigin;
    bool collision;
};

constexpr ArsenalModelCase kArsenalModelCases[] = {
    {ArsenalModelKind::Grenade, "models/demo", "models\\demo\\grenade", nullptr, {"default"}, false, true},
    {ArsenalModelKind::RollingGrenade, "models/demo", "models\\demo\\rolling_grenade", "Lamp", {"default"}, false,
     true},
    {ArsenalModelKind::PlasmaBolt, "models/demo", "models\\demo\\plasma_bolt", "Trail", {"default"}, false,
     false},
    {ArsenalModelKind::AmmoBox, "models/objects/ammo_box", "models/objects/ammo_box/ammo_box", nullptr,
     {"default", "health", "grenades"}, true, true},
    {ArsenalModelKind::AmmoShotgun, "models/objects/weapons/ammo", "models/objects/weapons/ammo/ammo_shotgun",
     nullptr, {"default"}, true, true},
};

class ArsenalModelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_data.Create("kyv_arsenal"));
        std::string error;
        // No render device here: the meshes stay out.
        for (const ArsenalModelCase& c : kArsenalModelCases) {
            std::filesystem::create_directories(m_data.Data() + "/" + c.folder);
            ASSERT_TRUE(WriteArsenalModel(m_data.Data() + "/" + c.folder + "/" + ArsenalModelKindName(c.kind),
                                          c.kind, error, false))
                << error;
        }
        ASSERT_TRUE(m_data.Index());
        static const CollisionModelHooks hooks{&LoadCollisionModelImage, &ReleaseCollisionModelImage};
        SetCollisionModelHooks(&hooks);
        ASSERT_NE(ModelManager::Create(), nullptr);
    }
    void TearDown() override {
        if (ModelManager::Instance() != nullptr) {
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        SetCollisionModelHooks(nullptr);
        m_data.Remove();
    }

    RenderModel* Load(const char* name) {
        RenderModel* model = ModelManager::Instance()->Get(name);
        if (model != nullptr && ModelManager::Instance()->LastWasDefault()) return nullptr;
        return model;
    }

    test::LogCapture m_log{LOG_ERROR | LOG_WARNING, test::LogCapture::Dispatcher::Create};
    test::TempDataFolder m_data;
};

// The bone's place in model space (its bind translation), axis 0..2.
float ArsenalBoneAt(const RenderModel& model, const char* name, int axis) {
    const int32_t bone = ModelSkeleton::FindBone(model, name);
    return bone < 0 ? -1000.0f : model.skeleton.Bone(uint32_t(bone)).bind[12 + axis];
}

TEST_F(ArsenalModelsTest, EachLoadsByItsDataNameWithBonesSkinsAndCollisionBox) {
    for (const ArsenalModelCase& c : kArsenalModelCases) {
        SCOPED_TRACE(c.dataName);
        const RenderModel* model = Load(c.dataName);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(ModelSkeleton::FindBone(*model, "root"), 0);
        if (c.bone != nullptr) {
            EXPECT_GE(ModelSkeleton::FindBone(*model, c.bone), 1) << c.bone;
        }
        int skins = 0;
        for (const char* skin : c.skins) {
            if (skin == nullptr) continue;
            ++skins;
            EXPECT_GE(model->FindSkin(skin), 0) << skin;
        }
        EXPECT_EQ(ArsenalSkinCount(c.kind), skins);
        EXPECT_LT(model->FindSkin("bloody"), 0);
        for (int axis = 0; axis < 3; ++axis) EXPECT_LT(model->bounds[axis], model->bounds[axis + 3]) << axis;
        // A placed box rests on the ground at its origin.
        if (c.standsOnOrigin) {
            EXPECT_FLOAT_EQ(model->bounds[1], 0.0f);
        }
        if (!c.collision) {
            EXPECT_EQ(model->physics, nullptr);
            continue;
        }
        const CollisionModel* physics = model->physics;
        ASSERT_NE(physics, nullptr);
        ASSERT_EQ(physics->GetBodyCount(), 1u);
        ASSERT_EQ(physics->GetShapeCount(), 1u);
        const CollisionModelShape& box = physics->GetShapes()[0];
        EXPECT_EQ(box.kind, int32_t(CollisionShapeKind::Box));
        ASSERT_NE(box.material, nullptr);
        EXPECT_STREQ(box.material, "metal");
        for (int axis = 0; axis < 3; ++axis) {
            SCOPED_TRACE(axis);
            const float half = (model->bounds[axis + 3] - model->bounds[axis]) * 0.5f;
            EXPECT_NEAR(box.transform[9 + axis], model->bounds[axis] + half, 1e-3f);
            EXPECT_NEAR(box.params[axis], std::max(half, 0.05f), 1e-3f);
        }
    }
    for (const std::string& line : m_log.Lines()) ADD_FAILURE() << line;
}

// The lamp shines from the top of the drum's rim; the bolt flies along -z
// with its trail at the tail.
TEST_F(ArsenalModelsTest, TheLampTopsTheDrumAndTheTrailEndsTheBolt) {
    const RenderModel* rolling = Load("models\\demo\\rolling_grenade");
    ASSERT_NE(rolling, nullptr);
    EXPECT_FLOAT_EQ(ArsenalBoneAt(*rolling, "Lamp", 1), rolling->bounds[4]);
    const RenderModel* bolt = Load("models\\demo\\plasma_bolt");
    ASSERT_NE(bolt, nullptr);
    EXPECT_FLOAT_EQ(ArsenalBoneAt(*bolt, "Trail", 2), bolt->bounds[5]);
    EXPECT_GT(-bolt->bounds[2], bolt->bounds[5]);
    for (const std::string& line : m_log.Lines()) ADD_FAILURE() << line;
}

TEST(ArsenalModelKindTest, NamesRoundTripAndOthersAreRefused) {
    for (int i = 0; i < kArsenalModelKindCount; ++i) {
        ArsenalModelKind kind = ArsenalModelKind::Grenade;
        ASSERT_TRUE(ParseArsenalModelKind(ArsenalModelKindName(ArsenalModelKind(i)), kind)) << i;
        EXPECT_EQ(int(kind), i);
    }
    ArsenalModelKind kind = ArsenalModelKind::AmmoBox;
    EXPECT_FALSE(ParseArsenalModelKind("rifle", kind));
    EXPECT_FALSE(ParseArsenalModelKind("", kind));
    EXPECT_EQ(kind, ArsenalModelKind::AmmoBox);
    EXPECT_STREQ(ArsenalModelKindName(ArsenalModelKind(kArsenalModelKindCount)), "");
    EXPECT_TRUE(ArsenalPhysicsText(ArsenalModelKind::PlasmaBolt).empty());
    EXPECT_TRUE(MakeArsenalModel(ArsenalModelKind::Grenade, false).meshes.empty());
    EXPECT_EQ(MakeArsenalModel(ArsenalModelKind::Grenade).meshes.size(), 3u);
}

} // namespace
} // namespace kyv::modeltool
