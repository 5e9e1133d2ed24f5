// The bundled grass drawn on the real OpenGL layer, headless through SDL's
// offscreen video driver: the demo level (written by the level generator)
// with a grass file of the test's own in place of the demo's, the bundled
// grass description, models (kyvmodel grass), wind settings and the grass
// pattern, built into a shader cache by the shader tool. Each frame runs the
// scene's visibility from the test's camera and submits the grass alone
// (GrassSystem::Render), over a cleared target that stands for the ground.
// The camera looks along +z over four clusters of grass facing it: blended
// blades and alpha-tested tufts, each once near the eye and once past its
// kind's fade distance:
//  - near, both kinds show the area's colour map times its light map times
//    the instance's tint;
//  - past the fade distance nothing of either kind is drawn, while a larger
//    g_grassMaxDistance brings both far clusters in;
//  - nothing outside the clusters changes;
//  - with g_drawGrass 0 the picture is the bare target's alone.
// Every test ends with no WARNING or ERROR line logged.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "GlTestSupport.h"
#include "SceneGlSupport.h"
#include "MaterialTestSupport.h"
#include "SceneTestSupport.h"
#include "render/Camera.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/ReadBuffers.h"
#include "scene/GrassSystem.h"
#include "scene/Scene.h"
#include "platform/gfx/GfxImage.h"
#include "render/MaterialManager.h"
#include "render/ModelManager.h"
#include "render/RenderDevice.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/ShaderParams.h"
#include "tools/levelgen/LevelGen.h"
#include "tools/levelgen/LevelGenGrass.h"
#include "tools/levelgen/LevelGenLandscape.h"
#include "tools/model/ModelGenerators.h"

#ifdef KYV_SOURCE_DATA

namespace kyv::test {
namespace {

constexpr uint32_t kGrassShotSize = 128;
constexpr uint32_t kGrassClear = 0xFF0000FFu; // blue

// The eye, in the yard away from the halls and the demo's own grass patch;
// it looks along +z, slightly down.
constexpr float kEyeX = -60.0f;
constexpr float kEyeZ = -100.0f;
constexpr float kEyeHeight = 4.0f;
// The clusters: blades left of the view's middle, tufts right of it; near
// ones 10..12 units ahead (the view is 8 units wide there), far ones
// 64..66 units ahead and further apart. With the bundled description and
// g_grassMaxDistance 170, blades fade out by 42.5 units (dist_factor 0.25)
// and tufts are cut by 56.5 (dist_factor 0.35: staged up to 59.5, dropped
// where the fade is below one half).
constexpr float kNear = 10.0f, kFar = 64.0f, kDepth = 2.0f, kClusterWidth = 2.5f;
constexpr float kNearSize = 1.5f, kFarSize = 8.0f;
// The area's colour map (yellow) and light map (white); tufts are tinted
// by one half.
constexpr uint32_t kGrassColour = 0xFFFFFF00u;
constexpr float kTuftTint = 0.5f;

struct Cluster {
    const char* name;
    uint32_t kind; // 0 blade, 1 tuft
    float x0, z0;  // near left corner; the cluster spans kClusterWidth x kDepth
    float size;
};
const Cluster kClusters[4] = {
    {"near blades", 0, kEyeX - 3.75f, kEyeZ + kNear, kNearSize},
    {"far blades", 0, kEyeX - 12.0f, kEyeZ + kFar, kFarSize},
    {"near tufts", 1, kEyeX + 1.25f, kEyeZ + kNear, kNearSize},
    {"far tufts", 1, kEyeX + 9.5f, kEyeZ + kFar, kFarSize},
};

// The test's grass.dat: the bundled description, one area over all four
// clusters, instances every 0.25 units across and 0.5 deep, facing the eye
// (angle 0: the blades lie in the x/y plane), wind matrix i mod 4.
levelgen::GrassFileDesc TestGrass() {
    levelgen::GrassFileDesc grass;
    grass.descriptionPath = levelgen::kDemoGrassDescription;
    levelgen::GrassAreaDesc area;
    area.colormap = "levels\\demo\\gltest_grass";
    area.centre[0] = kEyeX;
    area.centre[2] = kEyeZ + 40.0f;
    area.halfExtent[0] = 20.0f;
    area.halfExtent[1] = 10.0f;
    area.halfExtent[2] = 40.0f;
    grass.areas.push_back(area);
    grass.kindCount = 2;
    grass.runs.assign(1, std::vector<std::vector<levelgen::GrassInstanceDesc>>(2));
    for (const Cluster& c : kClusters) {
        uint32_t i = 0;
        for (float z = c.z0; z <= c.z0 + kDepth + 1e-3f; z += 0.5f)
            for (float x = c.x0; x <= c.x0 + kClusterWidth + 1e-3f; x += 0.25f) {
                levelgen::GrassInstanceDesc g;
                g.x = x;
                g.z = z;
                g.y = levelgen::DemoLandscapeHeight(x, z);
                g.size = c.size;
                g.windIndex = float(i++ % 4);
                g.tint = c.kind == 1 ? kTuftTint : 1.0f;
                grass.runs[0][c.kind].push_back(g);
            }
    }
    return grass;
}

// A cube map of six flat 4 x 4 grey faces as a DDS file.
class GrassGlTest : public SceneGlFixture {
protected:
    static void SetUpTestSuite() {
        namespace fs = std::filesystem;
        OpenSceneFolder({"landscape.mmp", "zone.mmp", "model.mmp", "grass.mmp", "misc/rect2d.mmp", "shadowblur.mmp",
                         "posteffects/overlay.mmp"});
        const fs::path from(KYV_SOURCE_DATA);
        const fs::path to(s_folder->Data());
        std::error_code error;
        fs::create_directories(to / "models/misc", error);
        fs::create_directories(to / "gamedata/grass", error);
        for (const char* file : {"models/misc/grass_blade.mdf", "models/misc/grass_tuft.mdf",
                                 "models/misc/default_grass.mdf", "gamedata/grass/grass.txt", "gamedata/wind.dat"})
            fs::copy_file(from / file, to / file, fs::copy_options::overwrite_existing, error);
        std::string modelError;
        const std::pair<modeltool::GrassShape, const char*> models[] = {
            {modeltool::GrassShape::Blade, "models/misc/grass_blade"},
            {modeltool::GrassShape::Tuft, "models/misc/grass_tuft"},
            {modeltool::GrassShape::Placeholder, "models/misc/default_grass"}};
        for (const auto& [shape, name] : models)
            if (!modeltool::WriteGrass(s_folder->DataPath(name), shape, modeltool::kGrassBatch, modelError))
                s_buildError = std::string(name) + ": " + modelError;

        // The demo level with the test's grass in place of the demo's.
        levelgen::LevelDesc level = levelgen::MakeDemoLevel();
        level.collisionMaterial.clear(); // no physics layer to read a collision model
        bool replaced = false;
        for (levelgen::LevelFileDesc& file : level.files)
            if (file.fileName.ends_with("grass.dat")) {
                file.bytes = levelgen::EncodeGrassFile(TestGrass());
                replaced = true;
            }
        if (!replaced) s_buildError = "the demo level has no grass file to replace";
        level.files.push_back({"gltest_grass.tga", SolidTexture(kGrassColour)});
        level.files.push_back({"gltest_grass_lm.tga", SolidTexture(0xFFFFFFFFu)});
        if (!levelgen::WriteLevel(level, s_folder->DataPath("levels/demo")))
            s_buildError = "the demo level is not written";
        BuildSceneFolder();
    }

    void SetUp() override {
        OpenDemoScene("grass", kGrassShotSize, &m_open);
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NE(GetScene().m_grass, nullptr);
        m_camera.m_aspect = 1.0f;
        m_camera.m_farPlane = 600.0f;
        const float ground = levelgen::DemoLandscapeHeight(kEyeX, kEyeZ);
        m_camera.m_position = Vec3{kEyeX, ground + kEyeHeight, kEyeZ};
        m_camera.m_target = Vec3{kEyeX, ground, kEyeZ + 40.0f};
        m_camera.m_changed = 1;
        GetScene().m_viewCameras[0] = &m_camera;
    }

    void TearDown() override {
        if (m_open) {
            EXPECT_EQ(m_log.Lines(), std::vector<std::string>{});
        }
        rend::ClearRenderQueue();
        if (m_open) {
            Scene& scene = GetScene();
            scene.m_viewCameras[0] = &scene.GetFixedCamera();
            scene.Unload();
            scene.Shutdown();
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        CloseSceneDevice();
    }

    bool DeviceOpen() const { return m_open && !HasFatalFailure(); }

    Matrix4 ViewProj() const {
        Matrix4 view, projection;
        m_camera.GetViewMatrix(view);
        m_camera.GetProjectionMatrix(projection);
        return view * projection;
    }

    // One frame from the camera: visibility and, when asked, the grass
    // submitted; the queue drawn into the scene
    // targets with the camera's matrices (the world matrix takes the eye to
    // the origin, so the shaders' viewer is the eye); the picture.
    std::vector<uint32_t> DrawFrame(bool grass) {
        Scene& scene = GetScene();
        m_camera.m_changed = 1;
        Camera* cameras[1] = {&m_camera};
        scene.UpdateVisibility(cameras, 1);
        if (grass && scene.m_grass) scene.m_grass->Render();

        rend::RenderGlobals& globals = rend::Globals();
        gfx::Device* device = globals.device;
        EXPECT_EQ(device->SetRenderTarget(0, globals.sceneColor), gfx::kOk);
        EXPECT_EQ(device->SetDepthStencilSurface(globals.sceneDepth), gfx::kOk);
        rend::ClearNow(kGrassClear, 5);
        const Vec3 eye = m_camera.m_position;
        rend::PushWorldMatrixNow(Matrix4::FromTranslation(eye * -1.0f));
        rend::PushViewProjMatrixNow(Matrix4::FromTranslation(eye) * ViewProj());
        rend::DrawRenderQueue(0);
        rend::ClearRenderQueue();
        EXPECT_TRUE(rend::PopViewProjMatrixNow());
        EXPECT_TRUE(rend::PopWorldMatrixNow());
        return rend::test::ReadBackSceneColor();
    }

    // The screen rectangle of a world box (all eight corners in front of
    // the eye), widened by a pixel each way and clamped to the picture.
    struct Rect {
        int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
        bool Overlaps(const Rect& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
    };
    Rect ScreenRect(const Vec3& lo, const Vec3& hi) const {
        const Matrix4 m = ViewProj();
        float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
        for (int corner = 0; corner < 8; ++corner) {
            const Vec3 p{corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z};
            float c[4];
            for (int k = 0; k < 4; ++k) c[k] = p.x * m.m[0][k] + p.y * m.m[1][k] + p.z * m.m[2][k] + m.m[3][k];
            EXPECT_GT(c[3], 0.0f);
            const float sx = (c[0] / c[3] + 1.0f) * 0.5f * kGrassShotSize;
            const float sy = (1.0f - c[1] / c[3]) * 0.5f * kGrassShotSize;
            minX = std::min(minX, sx);
            maxX = std::max(maxX, sx);
            minY = std::min(minY, sy);
            maxY = std::max(maxY, sy);
        }
        Rect r;
        r.x0 = std::max(0, int(std::floor(minX)) - 1);
        r.y0 = std::max(0, int(std::floor(minY)) - 1);
        r.x1 = std::min(int(kGrassShotSize) - 1, int(std::ceil(maxX)) + 1);
        r.y1 = std::min(int(kGrassShotSize) - 1, int(std::ceil(maxY)) + 1);
        return r;
    }
    // The cluster's box: its ground square up to the blades' tips, wider
    // each way by what the wind's bend (at most some 10 degrees with the
    // bundled wind settings) moves a tip.
    Rect ClusterRect(const Cluster& c) const {
        float low = 1e30f, high = -1e30f;
        for (float z = c.z0; z <= c.z0 + kDepth + 1e-3f; z += 0.5f)
            for (float x = c.x0; x <= c.x0 + kClusterWidth + 1e-3f; x += 0.25f) {
                low = std::min(low, levelgen::DemoLandscapeHeight(x, z));
                high = std::max(high, levelgen::DemoLandscapeHeight(x, z));
            }
        const float pad = 0.3f + 0.2f * c.size;
        return ScreenRect(Vec3{c.x0 - pad, low, c.z0 - pad},
                          Vec3{c.x0 + kClusterWidth + pad, high + c.size + pad, c.z0 + kDepth + pad});
    }

    // Pixels of the rectangle that differ from the ground picture by more
    // than 8 in some channel, and of those, how many read want within 3.
    struct Changes {
        uint32_t changed = 0;
        uint32_t matching = 0;
    };
    static Changes Compare(const std::vector<uint32_t>& px, const std::vector<uint32_t>& ground, const Rect& r,
                           uint32_t want) {
        Changes out;
        auto channel = [](uint32_t c, int shift) { return int((c >> shift) & 255); };
        for (int y = r.y0; y <= r.y1; ++y)
            for (int x = r.x0; x <= r.x1; ++x) {
                const uint32_t a = px[size_t(y) * kGrassShotSize + size_t(x)];
                const uint32_t b = ground[size_t(y) * kGrassShotSize + size_t(x)];
                bool differs = false, matches = true;
                for (int shift : {0, 8, 16}) {
                    differs = differs || std::abs(channel(a, shift) - channel(b, shift)) > 8;
                    matches = matches && std::abs(channel(a, shift) - channel(want, shift)) <= 3;
                }
                out.changed += differs ? 1 : 0;
                out.matching += differs && matches ? 1 : 0;
            }
        return out;
    }

    LogCapture m_log{LOG_WARNING | LOG_ERROR | LOG_FATAL};
    bool m_open = false;
    Camera m_camera;
    CvarOverride m_noWrap{"wrap_enable", "0"};
    CvarOverride m_maxDistance{"g_grassMaxDistance", "170"};
    CvarOverride m_softness{"g_grassFalloffSoftness", "0.1"};
};

// The colour a cluster's grass reads: colour map times light map (white)
// times the tint.
uint32_t ClusterColour(const Cluster& c) {
    const float tint = c.kind == 1 ? kTuftTint : 1.0f;
    uint32_t out = 0xFF000000u;
    for (int shift : {0, 8, 16})
        out |= uint32_t(std::lround(float((kGrassColour >> shift) & 255) * tint)) << shift;
    return out;
}

TEST_F(GrassGlTest, NearGrassShowsItsColoursAndNothingIsDrawnPastTheFade) {
    if (!DeviceOpen()) return;
    const std::vector<uint32_t> ground = DrawFrame(false);
    ASSERT_EQ(ground.size(), size_t(kGrassShotSize) * kGrassShotSize);
    const std::vector<uint32_t> grass = DrawFrame(true);
    ASSERT_EQ(grass.size(), size_t(kGrassShotSize) * kGrassShotSize);
    GrassSystem& system = *GetScene().m_grass;
    ASSERT_EQ(system.GetKindCount(), 2u);
    EXPECT_GT(system.GetDrawCount(), 0u);
    Rect rects[4];
    for (int i = 0; i < 4; ++i) rects[i] = ClusterRect(kClusters[i]);
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            ASSERT_FALSE(rects[i].Overlaps(rects[j])) << kClusters[i].name << " / " << kClusters[j].name;

    {
        CvarOverride wide{"g_grassMaxDistance", "1000"};
        const std::vector<uint32_t> far = DrawFrame(true);
        ASSERT_EQ(far.size(), size_t(kGrassShotSize) * kGrassShotSize);
        for (int i = 0; i < 4; ++i) {
            const Cluster& c = kClusters[i];
            SCOPED_TRACE(c.name);
            const Changes wideChanges = Compare(far, ground, rects[i], ClusterColour(c));
            EXPECT_GE(wideChanges.changed, 12u) << "seen with g_grassMaxDistance 1000";
        }
    }
    for (int i = 0; i < 4; ++i) {
        const Cluster& c = kClusters[i];
        SCOPED_TRACE(c.name);
        const Changes changes = Compare(grass, ground, rects[i], ClusterColour(c));
        if (c.z0 - kEyeZ < 40.0f) {
            EXPECT_GE(changes.changed, 40u);
            EXPECT_GE(changes.matching, 10u) << "colour map x light map x tint";
        } else {
            EXPECT_EQ(changes.changed, 0u) << "past the fade distance";
        }
    }
    // Outside the clusters the grass changes nothing.
    uint32_t elsewhere = 0;
    for (int y = 0; y < int(kGrassShotSize); ++y)
        for (int x = 0; x < int(kGrassShotSize); ++x) {
            bool inside = false;
            for (const Rect& r : rects) inside = inside || (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1);
            if (!inside && grass[size_t(y) * kGrassShotSize + size_t(x)] !=
                               ground[size_t(y) * kGrassShotSize + size_t(x)])
                ++elsewhere;
        }
    EXPECT_EQ(elsewhere, 0u);
}

TEST_F(GrassGlTest, DrawGrassOffLeavesTheGround) {
    if (!DeviceOpen()) return;
    const std::vector<uint32_t> ground = DrawFrame(false);
    ASSERT_EQ(ground.size(), size_t(kGrassShotSize) * kGrassShotSize);
    const uint32_t draws = GetScene().m_grass->GetDrawCount();
    {
        CvarOverride off{"g_drawGrass", "0"};
        const std::vector<uint32_t> off0 = DrawFrame(true);
        EXPECT_EQ(off0, ground);
        EXPECT_EQ(GetScene().m_grass->GetDrawCount(), draws);
    }
    // Back on, the near clusters come back.
    const std::vector<uint32_t> on = DrawFrame(true);
    EXPECT_GT(GetScene().m_grass->GetDrawCount(), draws);
    EXPECT_GE(Compare(on, ground, ClusterRect(kClusters[0]), ClusterColour(kClusters[0])).changed, 40u);
}

} // namespace
} // namespace kyv::test

#endif // KYV_SOURCE_DATA
