// The demo's generated weapons loaded by name as the game loads them: the
// bones the weapon classes look up, the muzzle at the barrel's far end
// ahead of the sight, the sword's tail bone last at the blade's end, the
// skins, and one metal box round the model as the collision model of every
// weapon that lies free (none for the shield).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

class WeaponModelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_data.Create("kyv_weapons"));
        std::filesystem::create_directories(m_data.Data() + "/models/demo");
        std::string error;
        // No render device here: the meshes stay out.
        for (int i = 0; i < kWeaponModelKindCount; ++i) {
            const WeaponModelKind kind = WeaponModelKind(i);
            ASSERT_TRUE(WriteWeaponModel(m_data.Data() + "/models/demo/" + WeaponModelKindName(kind), kind,
                                         error, false))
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

    RenderModel* Load(WeaponModelKind kind) {
        RenderModel* model = ModelManager::Instance()->Get(
            (std::string("models\\demo\\") + WeaponModelKindName(kind)).c_str());
        if (model != nullptr && ModelManager::Instance()->LastWasDefault()) return nullptr;
        return model;
    }

    test::LogCapture m_log{LOG_ERROR | LOG_WARNING, test::LogCapture::Dispatcher::Create};
    test::TempDataFolder m_data;
};

// The bone's place in model space (its bind translation).
float BoneZ(const RenderModel& model, const char* name) {
    const int32_t bone = ModelSkeleton::FindBone(model, name);
    return bone < 0 ? 0.0f : model.skeleton.Bone(uint32_t(bone)).bind[14];
}

struct WeaponModelCase {
    WeaponModelKind kind;
    const char* bones[3];
    bool bloody;
    bool collision;
};

constexpr WeaponModelCase kWeaponModelCases[] = {
    {WeaponModelKind::Rifle, {"root", "Fire_01", "Sight"}, false, true},
    {WeaponModelKind::Shotgun, {"root", "Fire_01", "Sight"}, false, true},
    {WeaponModelKind::Pistol, {"root", "Fire_01", "Sight"}, false, true},
    {WeaponModelKind::ChainGun, {"root", "Fire_01", "Sight"}, false, true},
    {WeaponModelKind::Sword, {"root", "Blade", "Tip"}, true, true},
    {WeaponModelKind::Shield, {"root", nullptr, nullptr}, false, false},
};

TEST_F(WeaponModelsTest, EachLoadsWithItsBonesSkinsAndCollisionBox) {
    for (const WeaponModelCase& c : kWeaponModelCases) {
        SCOPED_TRACE(WeaponModelKindName(c.kind));
        const RenderModel* model = Load(c.kind);
        ASSERT_NE(model, nullptr);
        for (const char* bone : c.bones) {
            if (bone != nullptr) {
                EXPECT_GE(ModelSkeleton::FindBone(*model, bone), 0) << bone;
            }
        }
        EXPECT_GE(model->FindSkin("default"), 0);
        EXPECT_EQ(model->FindSkin("bloody") >= 0, c.bloody);
        // A real extent on every axis.
        for (int axis = 0; axis < 3; ++axis) EXPECT_LT(model->bounds[axis], model->bounds[axis + 3]) << axis;
        if (!c.collision) {
            EXPECT_EQ(model->physics, nullptr);
            continue;
        }
        // One body of one metal box round the model's bounds, none of its
        // half extents thinner than 0.05: the body a free weapon gets is
        // exactly one shape, it rests on what the model shows, and it is
        // thick enough for the physics layer's box margin (0.04) not to let
        // it through the ground.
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

// Shots leave along the muzzle bone's -z: it sits at the front end of the
// barrel, ahead of the sight. The sword's ribbon runs from the guard to the
// tip, and the tip is the last bone (the tail bone a def without tail_bone
// gets).
TEST_F(WeaponModelsTest, TheMuzzleEndsTheBarrelAndTheTipEndsTheBlade) {
    for (WeaponModelKind kind : {WeaponModelKind::Rifle, WeaponModelKind::Shotgun, WeaponModelKind::Pistol,
                                 WeaponModelKind::ChainGun}) {
        SCOPED_TRACE(WeaponModelKindName(kind));
        const RenderModel* model = Load(kind);
        ASSERT_NE(model, nullptr);
        EXPECT_FLOAT_EQ(BoneZ(*model, "Fire_01"), model->bounds[2]);
        EXPECT_GT(BoneZ(*model, "Sight"), BoneZ(*model, "Fire_01"));
    }
    const RenderModel* sword = Load(WeaponModelKind::Sword);
    ASSERT_NE(sword, nullptr);
    const int32_t tip = ModelSkeleton::FindBone(*sword, "Tip");
    EXPECT_EQ(tip, int32_t(sword->skeleton.BoneCount()) - 1);
    EXPECT_FLOAT_EQ(BoneZ(*sword, "Tip"), sword->bounds[2]);
    EXPECT_FLOAT_EQ(BoneZ(*sword, "Blade"), 0.0f);
    for (const std::string& line : m_log.Lines()) ADD_FAILURE() << line;
}

TEST(WeaponModelKindTest, NamesRoundTripAndOthersAreRefused) {
    for (int i = 0; i < kWeaponModelKindCount; ++i) {
        WeaponModelKind kind = WeaponModelKind::Shield;
        ASSERT_TRUE(ParseWeaponModelKind(WeaponModelKindName(WeaponModelKind(i)), kind)) << i;
        EXPECT_EQ(int(kind), i);
    }
    WeaponModelKind kind = WeaponModelKind::Rifle;
    EXPECT_FALSE(ParseWeaponModelKind("bazooka", kind));
    EXPECT_FALSE(ParseWeaponModelKind("", kind));
    EXPECT_EQ(kind, WeaponModelKind::Rifle);
    EXPECT_STREQ(WeaponModelKindName(WeaponModelKind(kWeaponModelKindCount)), "");
    // Without meshes the skeleton and bounds are kept.
    EXPECT_TRUE(MakeWeaponModel(WeaponModelKind::Rifle, false).meshes.empty());
    EXPECT_EQ(MakeWeaponModel(WeaponModelKind::Rifle).meshes.size(), 4u);
}

} // namespace
} // namespace kyv::modeltool
