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
#include "world/BaseEntity.h"
#include "world/EntityContainer.h"
#include "world/EntityDefs.h"
#include "world/GameClasses.h"

namespace kyv {
namespace {

using test::CvarScope;

constexpr uint32_t kEntFrameWidth = 320;
constexpr uint32_t kEntFrameHeight = 240;

struct EntFramePicture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb; // row 0 at the top
    int Gap(const EntFramePicture& other, size_t i) const {
        const uint32_t a = rgb[i], b = other.rgb[i];
        int gap = 0;
        for (int shift : {0, 8, 16})
            gap = std::max(gap, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
        return gap;
    }
};

// The pixels [x0, x1) x [y0, y1) a world box covers seen through the
// scene's fixed camera (a default camera), widened by margin pixels.
struct EntFrameRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

EntFrameRect EntFrameBoxRect(const Vec3& min, const Vec3& max, int margin) {
    Camera camera;
    Matrix4 view, projection;
    camera.GetViewMatrix(view);
    camera.GetProjectionMatrix(projection);
    const Matrix4 m = view * projection;
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (int k = 0; k < 8; ++k) {
        const Vec3 p{k & 1 ? max.x : min.x, k & 2 ? max.y : min.y, k & 4 ? max.z : min.z};
        const float cx = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
        const float cy = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
        const float cw = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
        const float x = (cx / cw + 1.0f) * 0.5f * float(kEntFrameWidth);
        const float y = (1.0f - cy / cw) * 0.5f * float(kEntFrameHeight);
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    return EntFrameRect{int(std::floor(x0)) - margin, int(std::floor(y0)) - margin,
                        int(std::ceil(x1)) + margin, int(std::ceil(y1)) + margin};
}

class EntitiesFrameGlTest : public test::GlGameFixture {
protected:
    static void SetUpTestSuite() {
        StartSuite("/tmp/kyv-entities-frame-XXXXXX");
        ReadBuffers::Create();
        Lexan::InitPools();
    }

    void BeforeInit() override {
        rend::g_cvarWidth.SetInt(int32_t(kEntFrameWidth));
        rend::g_cvarHeight.SetInt(int32_t(kEntFrameHeight));
    }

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
        EntFramePicture picture;
        EXPECT_TRUE(GetScreenshotMachine().MakeScreenshotName(true, name, 1));
        for (int i = 0; i < 40; ++i) {
            RunFrame();
            if (HasFatalFailure()) return picture;
            if (!GetScreenshotMachine().IsActive() && !GetScreenshotMachine().HasPendingRequest()) break;
        }
        std::string path = GetUserFolder().c_str();
        if (!path.empty() && path.back() != '/') path += '/';
        path += std::string("Screenshots/") + name + ".tga";
        int channels = 0;
        stbi_uc* data = stbi_load(path.c_str(), &picture.width, &picture.height, &channels, 4);
        EXPECT_NE(data, nullptr) << path << ": " << stbi_failure_reason();
        if (!data) return picture;
        picture.rgb.resize(size_t(picture.width) * size_t(picture.height));
        for (size_t i = 0; i < picture.rgb.size(); ++i)
            picture.rgb[i] = uint32_t(data[4 * i]) << 16 | uint32_t(data[4 * i + 1]) << 8 | data[4 * i + 2];
        stbi_image_free(data);
        return picture;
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

    const EntFrameRect rect = EntFrameBoxRect(at - Vec3{0.5f, 0.5f, 0.5f}, at + Vec3{0.5f, 0.5f, 0.5f}, 2);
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
