// Entities in the game's frame on the real OpenGL layer, headless through
// SDL's offscreen video driver and Mesa: the demo level of the laid-out data
// seen through the scene's fixed camera (at the origin, looking along +X),
// an entity container with one entity of the laid-out fallback model (a
// magenta cube) ahead of the camera, and frames run as the game runs them
// (visibility, render cameras, the recording, the render task). Each picture
// is a game shot without overlays; the grass and the post effects are off,
// as in the other frame tests here. The cube shows within its bounds only,
// and not at all while g_drawDynamic is 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FrameShotSupport.h"
#include "GlGameFixture.h"
#include "StbImageSupport.h"
#include "app/GameRender.h"
#include "app/Services.h"
#include "core/ClassInfo.h"
#include "core/Lexan.h"
#include "core/NamedObjectRegistry.h"
#include "core/ReadBuffers.h"
#include "core/UserFolders.h"
#include "render/Camera.h"
#include "render/RenderDevice.h"
#include "support/GameTestSupport.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"

namespace kyv {
namespace {

using test::CvarScope;

constexpr uint32_t kEntFrameWidth = test::FrameShotFixture::kShotWidth;
constexpr uint32_t kEntFrameHeight = test::FrameShotFixture::kShotHeight;

using EntFramePicture = test::FramePicture;
using EntFrameRect = test::FrameRect;

class EntitiesFrameGlTest : public test::FrameShotFixture {
protected:
    static void SetUpTestSuite() { StartFrameSuite("/tmp/kyv-entities-frame-XXXXXX"); }

    void SetUp() override {
        OpenDevice("entities in the frame", kEntFrameWidth, kEntFrameHeight);
        if (DeviceMissing()) return;
        ASSERT_TRUE(m_render->CreateModelManager());
        m_scene = GetGameServices().scene;
        ASSERT_TRUE(m_scene->Init());
        ASSERT_TRUE(m_scene->Load("levels\\demo\\demo"));
        // The registry as the program starts it, with the game's classes
        // the game logic registers.
        ClassInfo::ResetRegistry();
        ASSERT_TRUE(ai::RegisterGameClasses());
        NamedObjectRegistry::Clear();
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        m_def.m_name = "cube";
        m_def.m_class = &ai::BaseEntity::s_classInfo;
        m_def.m_model = "models/misc/no_model";
    }

    void TearDown() override {
        if (m_window) rend::BindDeviceToCurrentThread();
        GetScreenshotMachine().Reset(&GetDeviceShotBackend());
        // The entities give their model instances back while the materials
        // exist.
        if (m_container) ai::DestroyEntityContainer();
        if (m_scene) {
            m_scene->Unload();
            m_scene->Shutdown();
        }
        if (m_window) m_render->DestroyModelManager();
        CloseDevice();
    }

    // One game frame: the visibility and the render cameras, the recording
    // and the render task.
    void RunFrame() {
        m_scene->UpdateVisibility(1);
        m_scene->AssignRenderCameras();
        ASSERT_TRUE(m_render->RecordFrame());
        m_render->RenderPasses();
        m_render->ClearRenderThread();
    }

    EntFramePicture Shot(const char* name) {
        return TakeShot(name, [this] { RunFrame(); });
    }

    SceneService* m_scene = nullptr;
    ai::EntityContainer* m_container = nullptr;
    ai::EntityDef m_def;
    CvarScope m_grass{"g_drawGrass", "0"};
    CvarScope m_post{"g_drawPostEffects", "0"};
};

TEST_F(EntitiesFrameGlTest, TheEntitysModelShowsWhereItStandsWhileDrawDynamicIsOn) {
    const EntFramePicture before = Shot("ent-none");
    ASSERT_FALSE(HasFailure());

    const Vec3 at{10.0f, -1.5f, -2.0f};
    // The game loads a level's entities while it holds the device: the
    // model's buffers are made in its context.
    ASSERT_TRUE(rend::BindDeviceToCurrentThread());
    ai::BaseEntity* cube =
        m_container->GetEntity(m_container->SpawnEntity("cube", &m_def, "cube", ai::kNoEntity, true));
    ASSERT_NE(cube, nullptr);
    ASSERT_NE(cube->m_modelInstance, nullptr);
    // A one-bone entity keeps its root matrix as its local and world one.
    cube->m_boneLocal[0] = Matrix4::FromTranslation(at);
    cube->m_boneWorld[0] = cube->m_boneLocal[0];
    cube->UpdateSceneBounds();
    const EntFramePicture with = Shot("ent-cube");
    EntFramePicture without;
    {
        CvarScope off("g_drawDynamic", "0");
        without = Shot("ent-cube-off");
    }
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(with.rgb.size(), before.rgb.size());
    ASSERT_EQ(without.rgb.size(), before.rgb.size());

    const EntFrameRect rect = ShotBoxRect(at - Vec3{0.5f, 0.5f, 0.5f}, at + Vec3{0.5f, 0.5f, 0.5f}, 2);
    uint32_t inside = 0, outside = 0, magenta = 0, offChanged = 0;
    for (int y = 0; y < before.height; ++y)
        for (int x = 0; x < before.width; ++x) {
            const size_t i = size_t(y) * size_t(before.width) + size_t(x);
            offChanged += before.Gap(without, i) > 2 ? 1 : 0;
            if (before.Gap(with, i) <= 8) continue;
            (rect.Holds(x, y) ? inside : outside) += 1;
            const uint32_t p = with.rgb[i];
            const int r = int(p >> 16) & 255, g = int(p >> 8) & 255, b = int(p) & 255;
            magenta += r > g + 60 && b > g + 60 ? 1 : 0;
        }
    EXPECT_GE(inside, 50u) << "the cube does not show";
    EXPECT_GE(magenta, inside / 2);
    EXPECT_EQ(outside, 0u) << "the picture changed away from the cube";
    EXPECT_EQ(offChanged, 0u) << "the cube shows with g_drawDynamic 0";
}

} // namespace
} // namespace kyv
