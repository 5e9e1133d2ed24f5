// Projectors on the real OpenGL layer, headless through SDL's offscreen
// video driver, over the bundled demo level (its zones and landscape drawn
// by the bundled patterns, built into a shader cache by the shader tool):
// a projector thrown straight down onto a surface seen from above, through
// the scene's own calls (Scene::AddProjector, Scene::Render), on the west
// hall's floor (zone geometry) and on the yard's ground (the landscape
// base):
//  - a flat white image adds exactly the projector's colour on exactly its
//    footprint (to a margin of two pixels at its edges) and changes nothing
//    else;
//  - an image lit only in its top left quadrant lights the quarter of the
//    footprint towards the projector's up axis and against its right axis:
//    the image is not mirrored;
//  - with g_drawProjectors 0 the picture is the one without projectors;
//  - a buggy (a scene item) standing in the footprint is tinted as the
//    ground round it, drawn by the model pattern's projector technique.
// Every test ends with no WARNING or ERROR line logged.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "GlTestSupport.h"
#include "MaterialTestSupport.h"
#include "SceneGlSupport.h"
#include "SceneTestSupport.h"
#include "render/Camera.h"
#include "core/Cvar.h"
#include "scene/Scene.h"
#include "render/ModelInstance.h"
#include "render/ModelManager.h"
#include "render/RenderDevice.h"
#include "render/RenderModel.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/RenderTargets.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "tools/levelgen/LevelGen.h"
#include "tools/levelgen/LevelGenLandscape.h"
#include "tools/model/ModelGenerators.h"

#ifdef KYV_SOURCE_DATA

namespace kyv::test {
namespace {

constexpr uint32_t kProjectorShotSize = 128;
constexpr uint32_t kProjectorClear = 0xFF0000FFu; // blue
// The projector's colour: through a white image it adds (32, 48, 64).
constexpr uint32_t kProjectorColour = 0xFF203040u;
constexpr int kAdded[3] = {32, 48, 64};
constexpr float kProjectorCameraFov = 1.5707964f; // 90 degrees
constexpr const char* kWhiteImage = "textures/projector/white";
constexpr const char* kQuadrantImage = "textures/projector/quadrant";

// A surface of the test and the views on it.
struct ProjectedSurface {
    const char* what;
    float x, z; // the middle of the footprint
    float (*height)(float x, float z);
    float cameraHeight;       // above the middle
    float projectorHeight;    // above the middle
    float tanHalfFov, aspect; // of the projector
};

float FloorHeight(float, float) {
    return levelgen::kDemoHallFloorY;
}

float YardHeight(float x, float z) {
    return levelgen::DemoLandscapeHeight(x, z);
}

// The west hall (0..16 in x and z): its floor at kDemoHallFloorY, the camera and the
// projector inside under its top, the footprint within the leaf over x and z
// 0..8. The yard away from the halls, the ground gently waved.
const ProjectedSurface kProjectedHallFloor = {
    "the west hall's floor (zone geometry)", 4.0f, 4.0f, FloorHeight, 7.5f, 6.0f, 0.25f, 1.5f};
const ProjectedSurface kProjectedYard = {
    "the yard's ground (the landscape base)", -40.0f, 20.0f, YardHeight, 22.0f, 15.0f, 0.4f, 1.5f};
// The hall's middle, where its four leaves meet.
const ProjectedSurface kHallMiddle = {
    "the west hall's floor across its four leaves", 8.0f, 8.0f, FloorHeight, 7.5f, 6.0f, 0.4f, 1.5f};

class SceneProjectorGlTest : public SceneGlFixture {
protected:
    static void SetUpTestSuite() {
        OpenSceneFolder({"landscape.mmp", "zone.mmp", "model.mmp", "shadowblur.mmp",
                         "posteffects/overlay.mmp", "misc/rect2d.mmp"});
        PutDemoBuggy();
        s_folder->Put(std::string(kWhiteImage) + ".tga",
                      levelgen::EncodeCheckerTexture(8, 0xFFFFFFFFu, 0xFFFFFFFFu));
        // White in the top left quadrant (rows 0..7, columns 0..7), black elsewhere.
        std::vector<uint32_t> quadrant(16 * 16, 0xFF000000u);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) quadrant[y * 16 + x] = 0xFFFFFFFFu;
        s_folder->Put(std::string(kQuadrantImage) + ".tga", levelgen::EncodeArgbTexture(16, 16, quadrant));
        PutDemoLevelWithoutGrass();
        BuildSceneFolder();
    }

    void SetUp() override {
        OpenDemoScene("projectors", kProjectorShotSize, &m_open);
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NE(GetScene().m_landscape, nullptr);
        m_buggy = ModelManager::Instance()->Get("models/demo/buggy");
        ASSERT_NE(m_buggy, nullptr);
        ASSERT_FALSE(ModelManager::Instance()->LastWasDefault());
        rend::AssignTexture(m_white, rend::LoadTexture(kWhiteImage, 0));
        rend::AssignTexture(m_quadrant, rend::LoadTexture(kQuadrantImage, 0));
        ASSERT_NE(m_white, nullptr);
        ASSERT_NE(m_quadrant, nullptr);
        m_camera.m_aspect = 1.0f;
        m_camera.m_fov = kProjectorCameraFov;
        m_camera.m_nearPlane = 0.5f;
        m_camera.m_farPlane = 600.0f;
        GetScene().m_viewCameras[0] = &m_camera;
    }

    void TearDown() override {
        if (m_open) {
            EXPECT_EQ(m_log.Lines(), std::vector<std::string>{});
        }
        rend::ClearRenderQueue();
        if (m_open) {
            Scene& scene = GetScene();
            if (m_item) {
                scene.ReleaseItem(m_itemHandle);
                m_item->Release();
                m_item.reset();
            }
            scene.m_viewCameras[0] = &scene.GetFixedCamera();
            if (m_buggy) --m_buggy->refs;
            scene.Unload();
            rend::AssignTexture(m_white, nullptr);
            rend::AssignTexture(m_quadrant, nullptr);
            scene.Shutdown();
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        CloseSceneDevice();
    }

    bool DeviceOpen() const { return m_open && !HasFatalFailure(); }
    void CheckFootprint(const ProjectedSurface& s);

    // Straight down from `height` above the surface's middle: forward -y,
    // up +z, right +x.
    struct Projector {
        Vec3 position;
        Vec3 right{1.0f, 0.0f, 0.0f}, up{0.0f, 0.0f, 1.0f}, forward{0.0f, -1.0f, 0.0f};
        float tanHalfFov = 0.4f, aspect = 1.0f, nearDist = 0.5f, farDist = 100.0f;
    };

    static Projector ProjectorOver(const ProjectedSurface& s) {
        Projector p;
        p.position = Vec3{s.x, s.height(s.x, s.z) + s.projectorHeight, s.z};
        p.tanHalfFov = s.tanHalfFov;
        p.aspect = s.aspect;
        return p;
    }

    // The image coordinates of a world point as the projector throws them;
    // false behind its near plane or past its far plane.
    static bool ImageCoordinates(const Projector& p, const Vec3& w, float& u, float& v) {
        const Vec3 d = w - p.position;
        const float f = Dot(d, p.forward);
        if (f < p.nearDist || f > p.farDist) return false;
        u = 0.5f + Dot(d, p.right) * 0.5f / p.tanHalfFov / p.aspect / f;
        v = 0.5f - Dot(d, p.up) * 0.5f / p.tanHalfFov / f;
        return true;
    }

    // One frame with the projector (image null: none): visibility, the
    // projector registered, the scene submitted, the queue drawn into the
    // scene targets with the camera's matrices; the picture.
    std::vector<uint32_t> DrawFrame(const Projector* projector, rend::Texture* image) {
        Scene& scene = GetScene();
        m_camera.m_changed = 1;
        Camera* cameras[1] = {&m_camera};
        scene.UpdateVisibility(cameras, 1);
        if (projector && image) {
            Matrix4 transform = Matrix4::Identity();
            const Vec3 axes[3] = {projector->right, projector->up, projector->forward};
            for (int i = 0; i < 3; ++i) {
                transform.m[0][i] = axes[i].x;
                transform.m[1][i] = axes[i].y;
                transform.m[2][i] = axes[i].z;
            }
            EXPECT_GE(scene.AddProjector(image, transform, projector->position,
                                         2.0f * std::atan(projector->tanHalfFov), projector->aspect,
                                         projector->nearDist, projector->farDist, kProjectorColour),
                      0);
        }
        scene.Render();
        // Entities submit after the scene, which handed them their projectors.
        if (m_item) {
            const SceneItemView view = scene.GetItemView(m_itemHandle);
            if (view.visibility != 0) m_item->Draw(BindPose(m_itemAt).data(), &view, false);
        }

        rend::RenderGlobals& globals = rend::Globals();
        gfx::Device* device = globals.device;
        EXPECT_EQ(device->SetRenderTarget(0, globals.sceneColor), gfx::kOk);
        EXPECT_EQ(device->SetDepthStencilSurface(globals.sceneDepth), gfx::kOk);
        rend::ClearNow(kProjectorClear, 5);
        rend::MarkGlobalParamsDirty(rend::kAllGlobalsDirty);
        const Vec3 eye = m_camera.m_position;
        rend::PushWorldMatrixNow(Matrix4::FromTranslation(eye * -1.0f));
        rend::PushViewProjMatrixNow(Matrix4::FromTranslation(eye) * ViewProj());
        rend::DrawRenderQueue(0);
        rend::ClearRenderQueue();
        EXPECT_TRUE(rend::PopViewProjMatrixNow());
        EXPECT_TRUE(rend::PopWorldMatrixNow());
        return rend::test::ReadBackSceneColor();
    }

    // A buggy standing with its root at `at`, a scene item that casts no
    // shadow.
    void AddBuggy(const Vec3& at) {
        Scene& scene = GetScene();
        m_itemHandle = scene.CreateItem(0, 0);
        m_itemAt = at;
        m_item = std::make_unique<ModelInstance>();
        m_item->SetModel(m_buggy);
        m_item->SelectSkin(m_buggy->FindSkin("red"));
        SceneItem* item = scene.GetItem(m_itemHandle);
        ASSERT_NE(item, nullptr);
        item->m_litObject = m_item.get();
        const BoundingBox box{at + Vec3{-1.2f, 0.0f, -2.0f}, at + Vec3{1.2f, 1.2f, 2.0f}};
        scene.SetItemBounds(box, m_itemHandle, (box.min + box.max) * 0.5f);
    }

    // Bone transforms of the bind pose moved by offset.
    std::vector<Matrix4> BindPose(const Vec3& offset) const { return BindPoseMovedBy(*m_buggy, offset); }

    Matrix4 ViewProj() const { return ViewProjOf(m_camera); }

    // The pixel a world point falls on; false when it is off the picture or
    // behind the eye.
    bool PixelOf(const Vec3& p, uint32_t& x, uint32_t& y) const {
        return PixelThrough(ViewProj(), kProjectorShotSize, p, x, y);
    }

    // Looks down at the surface's middle (a step towards -z keeps the
    // camera's up axis along +z).
    void LookDownAt(const ProjectedSurface& s) {
        const float ground = s.height(s.x, s.z);
        m_camera.m_position = Vec3{s.x, ground + s.cameraHeight, s.z - 0.05f};
        m_camera.m_target = Vec3{s.x, ground, s.z};
        m_camera.m_changed = 1;
    }

    LogCapture m_log{LOG_WARNING | LOG_ERROR | LOG_FATAL};
    bool m_open = false;
    Camera m_camera;
    rend::Texture* m_white = nullptr;
    rend::Texture* m_quadrant = nullptr;
    RenderModel* m_buggy = nullptr;
    std::unique_ptr<ModelInstance> m_item;
    uint16_t m_itemHandle = 0;
    Vec3 m_itemAt;
    CvarOverride m_noWrap{"wrap_enable", "0"};
};

// Whether a pixel holds the bare picture's colour plus the projector's
// colour (saturating), to rounding.
bool IsTinted(uint32_t lit, uint32_t bare) {
    const Rgb3 l = Channels(lit), b = Channels(bare);
    for (int k = 0; k < 3; ++k)
        if (std::abs(l.c[k] - std::min(b.c[k] + kAdded[k], 255)) > 2) return false;
    return true;
}

// Draws the surface bare, under a white and a quadrant image and with
// projectors off, and checks the pictures (see the file's comment).
void SceneProjectorGlTest::CheckFootprint(const ProjectedSurface& s) {
    SCOPED_TRACE(s.what);
    LookDownAt(s);
    const Projector projector = ProjectorOver(s);
    const std::vector<uint32_t> bare = DrawFrame(nullptr, nullptr);
    const std::vector<uint32_t> white = DrawFrame(&projector, m_white);
    const std::vector<uint32_t> quadrant = DrawFrame(&projector, m_quadrant);
    std::vector<uint32_t> off;
    {
        CvarOverride noProjectors{"g_drawProjectors", "0"};
        off = DrawFrame(&projector, m_white);
    }
    ASSERT_EQ(bare.size(), size_t(kProjectorShotSize) * kProjectorShotSize);
    ASSERT_EQ(white.size(), bare.size());
    ASSERT_EQ(quadrant.size(), bare.size());
    ASSERT_EQ(off.size(), bare.size());

    // Two pixels of the picture in world units at the surface, and the
    // footprint's half sizes there.
    const float pixel =
        2.0f * s.cameraHeight * std::tan(kProjectorCameraFov * 0.5f) / float(kProjectorShotSize);
    const float margin = 2.0f * pixel;
    const float halfUp = s.projectorHeight * s.tanHalfFov;
    const float halfRight = halfUp * s.aspect;

    // Every point of the surface on a fine grid over the footprint and
    // a band round it: well inside, the white image adds the colour and
    // the quadrant image adds it in its lit quarter only; well outside
    // nothing changes. The points whose pixel is within `margin` of an
    // edge are left out.
    uint32_t inside = 0, outside = 0, quarter = 0;
    uint32_t minX = kProjectorShotSize, minY = kProjectorShotSize, maxX = 0, maxY = 0;
    const float step = pixel * 0.5f;
    for (float dx = -halfRight - 4.0f * margin; dx <= halfRight + 4.0f * margin; dx += step) {
        for (float dz = -halfUp - 4.0f * margin; dz <= halfUp + 4.0f * margin; dz += step) {
            const Vec3 w{s.x + dx, s.height(s.x + dx, s.z + dz), s.z + dz};
            uint32_t px, py;
            if (!PixelOf(w, px, py)) continue;
            float u = 0.0f, v = 0.0f;
            ASSERT_TRUE(ImageCoordinates(projector, w, u, v));
            const float f = Dot(w - projector.position, projector.forward);
            const float mu = margin / (2.0f * f * s.tanHalfFov * s.aspect);
            const float mv = margin / (2.0f * f * s.tanHalfFov);
            const size_t i = size_t(py) * kProjectorShotSize + px;
            const bool in = u >= mu && u <= 1.0f - mu && v >= mv && v <= 1.0f - mv;
            const bool out = u < -mu || u > 1.0f + mu || v < -mv || v > 1.0f + mv;
            if (in) {
                ++inside;
                minX = std::min(minX, px);
                maxX = std::max(maxX, px);
                minY = std::min(minY, py);
                maxY = std::max(maxY, py);
                ASSERT_TRUE(IsTinted(white[i], bare[i]))
                    << "pixel " << px << ", " << py << " (u " << u << ", v " << v << ") reads " << std::hex
                    << white[i] << " over " << bare[i];
                // The image's top left quarter: towards -right and +up
                // (a texel away from the edges and the quarter's
                // borders, which filtering blends).
                constexpr float kTexel = 1.0f / 16.0f;
                const float qu = std::max(mu, kTexel), qv = std::max(mv, kTexel);
                const bool lit = u >= qu && u <= 0.5f - qu && v >= qv && v <= 0.5f - qv;
                const bool dark = (u >= 0.5f + qu || v >= 0.5f + qv) && u <= 1.0f - qu && v <= 1.0f - qv;
                if (lit) {
                    ++quarter;
                    ASSERT_TRUE(IsTinted(quadrant[i], bare[i]))
                        << "quadrant: pixel " << px << ", " << py << " (u " << u << ", v " << v << ") reads "
                        << std::hex << quadrant[i] << " over " << bare[i];
                    EXPECT_LT(dx, 0.0f);
                    EXPECT_GT(dz, 0.0f);
                } else if (dark) {
                    ASSERT_EQ(quadrant[i], bare[i])
                        << "quadrant: pixel " << px << ", " << py << " (u " << u << ", v " << v << ")";
                }
            } else if (out) {
                ++outside;
                ASSERT_EQ(white[i], bare[i])
                    << "pixel " << px << ", " << py << " (u " << u << ", v " << v << ")";
            }
        }
    }
    EXPECT_GT(inside, 400u);
    EXPECT_GT(outside, 400u);
    EXPECT_GT(quarter, 100u);

    // Nothing changed away from the footprint: every changed pixel lies
    // within a few pixels of the box of the checked inside points.
    uint32_t changed = 0;
    for (uint32_t y = 0; y < kProjectorShotSize; ++y)
        for (uint32_t x = 0; x < kProjectorShotSize; ++x) {
            const size_t i = size_t(y) * kProjectorShotSize + x;
            if (white[i] == bare[i]) continue;
            ++changed;
            EXPECT_TRUE(x + 5 >= minX && x <= maxX + 5 && y + 5 >= minY && y <= maxY + 5)
                << "pixel " << x << ", " << y << " changed outside the footprint";
        }
    EXPECT_GT(changed, 400u);

    // Without projectors drawn the picture is the bare one.
    size_t differing = 0;
    for (size_t i = 0; i < off.size(); ++i) differing += off[i] != bare[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u);
}

TEST_F(SceneProjectorGlTest, AProjectorTintsExactlyItsFootprintUnmirroredAndNothingWhenOff) {
    if (!DeviceOpen()) return;
    for (const ProjectedSurface* s : {&kProjectedHallFloor, &kProjectedYard}) {
        CheckFootprint(*s);
        if (HasFatalFailure()) return;
    }
}

// A leaf draws its geometries whole, so a footprint over the four leaves of
// a hall is lit once only because each leaf's floor is a geometry of its
// own (had they shared one, each lit leaf would add the light to all four).
TEST_F(SceneProjectorGlTest, AFootprintAcrossFourLeavesIsLitOnce) {
    if (!DeviceOpen()) return;
    CheckFootprint(kHallMiddle);
}

TEST_F(SceneProjectorGlTest, AModelInTheFootprintIsTintedByItsProjectorTechnique) {
    if (!DeviceOpen()) return;
    const ProjectedSurface& s = kProjectedYard;
    LookDownAt(s);
    const Projector projector = ProjectorOver(s);
    const std::vector<uint32_t> ground = DrawFrame(&projector, m_white);
    AddBuggy(Vec3{s.x, s.height(s.x, s.z), s.z});
    if (HasFatalFailure()) return;
    const std::vector<uint32_t> bare = DrawFrame(nullptr, nullptr);
    const std::vector<uint32_t> lit = DrawFrame(&projector, m_white);
    ASSERT_EQ(ground.size(), size_t(kProjectorShotSize) * kProjectorShotSize);
    ASSERT_EQ(bare.size(), ground.size());
    ASSERT_EQ(lit.size(), ground.size());
    // The buggy's pixels: those that differ from the lit ground's picture
    // in the lit frame and whose four neighbours do too (no edge pixels,
    // where the ground shows through partly).
    auto buggyAt = [&](uint32_t x, uint32_t y) {
        const size_t i = size_t(y) * kProjectorShotSize + x;
        return lit[i] != ground[i];
    };
    uint32_t body = 0;
    for (uint32_t y = 1; y + 1 < kProjectorShotSize; ++y)
        for (uint32_t x = 1; x + 1 < kProjectorShotSize; ++x) {
            if (!buggyAt(x, y) || !buggyAt(x - 1, y) || !buggyAt(x + 1, y) || !buggyAt(x, y - 1) ||
                !buggyAt(x, y + 1))
                continue;
            ++body;
            const size_t i = size_t(y) * kProjectorShotSize + x;
            EXPECT_TRUE(IsTinted(lit[i], bare[i]))
                << "pixel " << x << ", " << y << " reads " << std::hex << lit[i] << " over " << bare[i];
        }
    EXPECT_GT(body, 50u);
    EXPECT_NE(m_item->GetFramePinMask() & rend::PinFieldMask(rend::PIN_ProjLights), 0u);
}

} // namespace
} // namespace kyv::test

#endif
