// The wrap copies of a wrapping world on the real OpenGL layer, headless
// through SDL's offscreen video driver, over the bundled demo level (its
// landscape and zones drawn by the bundled patterns, built into a shader
// cache by the shader tool). The demo's world repeats every 256 units along
// X and Z:
//  - seen from the hall at the origin along +X, the ridge ahead hides every
//    seam, yet the view reaches the neighbouring copies, so visibility
//    traverses them: the picture is the same with wrap_enable 0 and 1;
//  - seen from above the ridge near the +X seam, the ground beyond the seam
//    is the world's own ground one world size back, as a camera moved back
//    by the world size sees it there, and a buggy (the model pattern) on
//    the world's far side stands beyond the seam one world size away.
// Every test ends with no WARNING or ERROR line logged.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "GlTestSupport.h"
#include "MaterialTestSupport.h"
#include "SceneGlSupport.h"
#include "SceneTestSupport.h"
#include "core/Cvar.h"
#include "render/Camera.h"
#include "render/ModelInstance.h"
#include "render/ModelManager.h"
#include "render/RenderDevice.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/RenderTargets.h"
#include "render/ShaderParams.h"
#include "scene/Scene.h"
#include "tools/levelgen/LevelGenLandscape.h"
#include "tools/model/ModelGenerators.h"

#ifdef KYV_SOURCE_DATA

namespace kyv::test {
namespace {

constexpr uint32_t kWrapShotSize = 128;
constexpr uint32_t kWrapClear = 0xFF0000FFu; // blue
constexpr uint32_t kWrapClearRgb = 0x0000FFu;

class SceneWrapGlTest : public SceneGlFixture {
protected:
    static void SetUpTestSuite() {
        OpenSceneFolder({"landscape.mmp", "zone.mmp", "model.mmp", "shadowblur.mmp",
                         "posteffects/overlay.mmp", "misc/rect2d.mmp"});
        PutDemoBuggy();
        PutDemoLevelWithoutGrass();
        BuildSceneFolder();
    }

    void SetUp() override {
        OpenDemoScene("wrap", kWrapShotSize, &m_open);
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NE(GetScene().m_landscape, nullptr);
        // The scene's depth and opacity passes clear to g_backColor when no
        // sky is drawn: the test's own clear colour.
        m_back = FindCvar("g_backColor");
        ASSERT_NE(m_back, nullptr);
        m_backWas = m_back->GetString();
        m_back->SetColor(kWrapClear);
        m_camera.m_aspect = 1.0f;
        m_camera.m_farPlane = 600.0f;
        GetScene().m_viewCameras[0] = &m_camera;
    }

    void TearDown() override {
        if (m_open) {
            EXPECT_EQ(m_log.Lines(), std::vector<std::string>{});
        }
        rend::ClearRenderQueue();
        if (m_back) m_back->SetFromString(m_backWas.c_str());
        if (m_open) {
            Scene& scene = GetScene();
            if (m_buggy.instance) {
                scene.ReleaseItem(m_buggy.handle);
                m_buggy.instance->Release();
                m_buggy.instance.reset();
            }
            if (m_buggyModel) --m_buggyModel->refs;
            scene.m_viewCameras[0] = &scene.GetFixedCamera();
            scene.Unload();
            scene.Shutdown();
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        CloseSceneDevice();
    }

    bool DeviceOpen() const { return m_open && !HasFatalFailure(); }

    // A red buggy as a scene item whose root stands at `at`.
    void AddBuggy(const Vec3& at) {
        Scene& scene = GetScene();
        m_buggyModel = ModelManager::Instance()->Get("models/demo/buggy");
        ASSERT_NE(m_buggyModel, nullptr);
        ASSERT_FALSE(ModelManager::Instance()->LastWasDefault());
        m_buggy.handle = scene.CreateItem(0, 0);
        m_buggy.at = at;
        m_buggy.instance = std::make_unique<ModelInstance>();
        m_buggy.instance->SetModel(m_buggyModel);
        m_buggy.instance->SelectSkin(m_buggyModel->FindSkin("red"));
        SceneItem* item = scene.GetItem(m_buggy.handle);
        ASSERT_NE(item, nullptr);
        item->m_litObject = m_buggy.instance.get();
        const BoundingBox box{at + Vec3{-1.2f, 0.0f, -2.0f}, at + Vec3{1.2f, 1.2f, 2.0f}};
        scene.SetItemBounds(box, m_buggy.handle, (box.min + box.max) * 0.5f);
    }

    // One frame from `eye` towards `target` with wrap_enable `wrap`:
    // visibility, the zones submitted, the queue drawn into the scene
    // targets with the camera's matrices (the world matrix takes the eye to
    // the origin, so the shaders' viewer is the eye); the picture.
    std::vector<uint32_t> DrawFrom(const Vec3& eye, const Vec3& target, const char* wrap) {
        CvarOverride wrapping{"wrap_enable", wrap};
        Scene& scene = GetScene();
        m_camera.m_position = eye;
        m_camera.m_target = target;
        m_camera.m_changed = 1;
        Camera* cameras[1] = {&m_camera};
        scene.UpdateVisibility(cameras, 1);
        m_copies = scene.m_copiesInUse;
        if (m_buggy.instance) {
            const SceneItemView view = scene.GetItemView(m_buggy.handle);
            if (view.visibility != 0)
                m_buggy.instance->Draw(BindPoseMovedBy(*m_buggyModel, m_buggy.at).data(), &view, false);
        }
        scene.Render();

        rend::RenderGlobals& globals = rend::Globals();
        gfx::Device* device = globals.device;
        EXPECT_EQ(device->SetRenderTarget(0, globals.sceneColor), gfx::kOk);
        EXPECT_EQ(device->SetDepthStencilSurface(globals.sceneDepth), gfx::kOk);
        rend::ClearNow(kWrapClear, 5);
        rend::MarkGlobalParamsDirty(rend::kAllGlobalsDirty);
        rend::PushWorldMatrixNow(Matrix4::FromTranslation(eye * -1.0f));
        rend::PushViewProjMatrixNow(Matrix4::FromTranslation(eye) * ViewProjOf(m_camera));
        rend::DrawRenderQueue(0);
        rend::ClearRenderQueue();
        EXPECT_TRUE(rend::PopViewProjMatrixNow());
        EXPECT_TRUE(rend::PopWorldMatrixNow());
        return rend::test::ReadBackSceneColor();
    }

    LogCapture m_log{LOG_WARNING | LOG_ERROR | LOG_FATAL};
    bool m_open = false;
    Camera m_camera;
    uint32_t m_copies = 0; // the copies in use of the last frame
    Cvar* m_back = nullptr;
    std::string m_backWas;
    RenderModel* m_buggyModel = nullptr;
    struct {
        uint16_t handle = 0;
        Vec3 at;
        std::unique_ptr<ModelInstance> instance;
    } m_buggy;
};

int WrapChannelGap(uint32_t a, uint32_t b) {
    int gap = 0;
    for (int shift : {0, 8, 16})
        gap = std::max(gap, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
    return gap;
}

TEST_F(SceneWrapGlTest, CopiesBehindTheRidgeLeaveThePictureAsWithoutWrap) {
    if (!DeviceOpen()) return;
    // From the west hall at the origin along +X: the ridge (about 11 units
    // high from x 96 to the seam at 128) hides the ground beyond every seam.
    const Vec3 eye{0.0f, 0.0f, 0.0f}, target{1.0f, 0.0f, 0.0f};
    const std::vector<uint32_t> plain = DrawFrom(eye, target, "0");
    ASSERT_EQ(m_copies, 1u);
    const std::vector<uint32_t> wrapped = DrawFrom(eye, target, "1");
    ASSERT_GT(m_copies, 1u) << "the view reaches no copy";
    ASSERT_EQ(plain.size(), size_t(kWrapShotSize) * kWrapShotSize);
    ASSERT_EQ(wrapped.size(), plain.size());
    uint32_t ground = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        ground += plain[i] != kWrapClearRgb ? 1 : 0;
        ASSERT_EQ(wrapped[i], plain[i]) << "pixel (" << i % kWrapShotSize << ", " << i / kWrapShotSize << ")";
    }
    EXPECT_GT(ground, plain.size() / 4);
}

TEST_F(SceneWrapGlTest, GroundBeyondTheSeamIsTheWorldOneWorldSizeBack) {
    if (!DeviceOpen()) return;
    const Scene& scene = GetScene();
    ASSERT_EQ(scene.m_worldSize.x, 256.0f);
    // Above the ridge 28 units short of the +X seam, looking down along +X:
    // past the ridge's edge the ground beyond the seam (the world's ground
    // from x -128 on, 13 units lower) fills the upper part of the picture.
    // A red buggy stands on the far side of the world, at x -86: seen
    // beyond the seam at x 170.
    const Vec3 eye{100.0f, 25.0f, 4.0f}, target{140.0f, 0.0f, 4.0f};
    const Vec3 back{scene.m_worldSize.x, 0.0f, 0.0f};
    AddBuggy(Vec3{-86.0f, levelgen::DemoLandscapeHeight(-86.0f, 4.0f), 4.0f});
    const std::vector<uint32_t> plain = DrawFrom(eye, target, "0");
    const std::vector<uint32_t> wrapped = DrawFrom(eye, target, "1");
    ASSERT_GT(m_copies, 1u);
    // The same view one world size back (outside the world, where nothing
    // but the world itself is drawn).
    const std::vector<uint32_t> moved = DrawFrom(eye - back, target - back, "0");
    ASSERT_EQ(plain.size(), size_t(kWrapShotSize) * kWrapShotSize);
    ASSERT_EQ(wrapped.size(), plain.size());
    ASSERT_EQ(moved.size(), plain.size());
    // Where only the copy can show (nothing of the world itself without
    // wrap, the world's ground or the buggy in the moved view), the wrapped
    // picture is the moved one; a few pixels may differ along edges, where
    // the two placements round differently.
    uint32_t compared = 0, differing = 0, red = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        if (plain[i] != kWrapClearRgb || moved[i] == kWrapClearRgb) continue;
        ++compared;
        differing += WrapChannelGap(wrapped[i], moved[i]) > 4 ? 1 : 0;
        const Rgb3 c = Channels(wrapped[i]);
        red += c.c[0] > c.c[1] + 60 && c.c[0] > c.c[2] + 60 ? 1 : 0;
    }
    EXPECT_GT(compared, plain.size() / 8);
    EXPECT_LE(differing, compared / 50) << differing << " of " << compared << " pixels differ";
    EXPECT_GT(red, 10u) << "no buggy beyond the seam";
}

} // namespace
} // namespace kyv::test

#endif
