// Sun shadows on the real OpenGL layer, headless through SDL's offscreen
// video driver, over the bundled demo level (written by the level
// generator, its landscape and zones drawn by the bundled patterns, built
// into a shader cache by the shader tool) and the generated buggy:
//  - a buggy held above the ground darkens its footprint by at least a
//    quarter against the lit ground beside it; with g_drawShadows 0 the
//    footprint reads as it does with no caster at all;
//  - a buggy up-light of the view, outside it, still shadows the ground in
//    view but is not drawn;
//  - the frame after the caster is gone shows no stale shadow;
//  - the dynamic cube map, centred in the east hall, reads the hall's blue
//    far wall on its +X face and the grey floor on its -Y face.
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
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/ReadBuffers.h"
#include "core/Timer.h"
#include "platform/gfx/GfxImage.h"
#include "render/Camera.h"
#include "render/MaterialManager.h"
#include "render/MaterialParams.h"
#include "render/ModelInstance.h"
#include "render/ModelManager.h"
#include "render/RenderDevice.h"
#include "render/RenderModel.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/RenderTargets.h"
#include "render/ShaderParams.h"
#include "render/TextureManager.h"
#include "scene/Scene.h"
#include "tools/levelgen/LevelGen.h"
#include "tools/levelgen/LevelGenLandscape.h"
#include "tools/model/ModelGenerators.h"

#ifdef KYV_SOURCE_DATA

namespace kyv::test {
namespace {

constexpr uint32_t kShadowShotSize = 128;
constexpr uint32_t kShadowClear = 0xFF0000FFu; // blue

// Mean brightness (r + g + b) / 3 of the pixels a set of world points falls
// on; points off the picture are skipped.
struct Patch {
    double mean = 0.0;
    uint32_t count = 0;
};

class SceneShadowGlTest : public SceneGlFixture {
protected:
    static void SetUpTestSuite() {
        OpenSceneFolder({"landscape.mmp", "zone.mmp", "model.mmp", "shadowblur.mmp",
                         "posteffects/overlay.mmp", "misc/rect2d.mmp"});
        PutDemoBuggy();
        PutDemoLevelWithoutGrass();
        BuildSceneFolder();
    }

    void SetUp() override {
        OpenDemoScene("shadows", kShadowShotSize, &m_open);
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NE(GetScene().m_landscape, nullptr);
        m_buggy = ModelManager::Instance()->Get("models/demo/buggy");
        ASSERT_NE(m_buggy, nullptr);
        ASSERT_FALSE(ModelManager::Instance()->LastWasDefault());
        m_camera.m_aspect = 1.0f;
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
            for (Caster& caster : m_casters) {
                scene.ReleaseItem(caster.handle);
                caster.instance->Release();
            }
            m_casters.clear();
            scene.m_viewCameras[0] = &scene.GetFixedCamera();
            if (m_buggy) --m_buggy->refs;
            scene.Unload();
            scene.Shutdown();
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        CloseSceneDevice();
    }

    bool DeviceOpen() const { return m_open && !HasFatalFailure(); }

    struct Caster {
        uint16_t handle = 0;
        Vec3 at;
        std::unique_ptr<ModelInstance> instance;
    };

    // A shadow-casting scene item holding a buggy whose root stands at `at`.
    Caster& AddCaster(const Vec3& at) {
        Scene& scene = GetScene();
        Caster caster;
        caster.handle = scene.CreateItem(0, 0);
        caster.at = at;
        caster.instance = std::make_unique<ModelInstance>();
        caster.instance->SetModel(m_buggy);
        caster.instance->SelectSkin(m_buggy->FindSkin("red"));
        SceneItem* item = scene.GetItem(caster.handle);
        EXPECT_NE(item, nullptr);
        item->m_litObject = caster.instance.get();
        item->m_castsShadow = 1;
        const BoundingBox box{at + Vec3{-1.2f, 0.0f, -2.0f}, at + Vec3{1.2f, 1.2f, 2.0f}};
        scene.SetItemBounds(box, caster.handle, (box.min + box.max) * 0.5f);
        m_casters.push_back(std::move(caster));
        return m_casters.back();
    }

    // Bone transforms of the bind pose moved by offset.
    std::vector<Matrix4> BindPose(const Vec3& offset) const { return BindPoseMovedBy(*m_buggy, offset); }

    // One frame from the camera: visibility and shadow set-up, the casters
    // and the zones submitted, the queue drawn into the scene targets with
    // the camera's matrices (the world matrix takes the eye to the origin,
    // so the shaders' viewer is the eye); the picture.
    std::vector<uint32_t> DrawFrame() {
        Scene& scene = GetScene();
        m_camera.m_changed = 1;
        Camera* cameras[1] = {&m_camera};
        scene.UpdateVisibility(cameras, 1);
        for (Caster& caster : m_casters) {
            const SceneItemView view = scene.GetItemView(caster.handle);
            if (view.visibility != 0) caster.instance->Draw(BindPose(caster.at).data(), &view, false);
        }
        scene.Render();

        rend::RenderGlobals& globals = rend::Globals();
        gfx::Device* device = globals.device;
        EXPECT_EQ(device->SetRenderTarget(0, globals.sceneColor), gfx::kOk);
        EXPECT_EQ(device->SetDepthStencilSurface(globals.sceneDepth), gfx::kOk);
        rend::ClearNow(kShadowClear, 5);
        // As at the start of every recorded frame: the globals (the shadow
        // map's sampler among them) are uploaded afresh.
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

    Matrix4 ViewProj() const { return ViewProjOf(m_camera); }

    // The pixel a world point falls on; false when it is off the picture or
    // behind the eye.
    bool PixelOf(const Vec3& p, uint32_t& x, uint32_t& y) const {
        return PixelThrough(ViewProj(), kShadowShotSize, p, x, y);
    }

    // The ground over [x0, x1] x [z0, z1], sampled every half unit.
    Patch Ground(const std::vector<uint32_t>& px, float x0, float x1, float z0, float z1) const {
        Patch patch;
        double sum = 0.0;
        for (float x = x0; x <= x1 + 1e-3f; x += 0.5f)
            for (float z = z0; z <= z1 + 1e-3f; z += 0.5f) {
                uint32_t sx, sy;
                if (!PixelOf(Vec3{x, levelgen::DemoLandscapeHeight(x, z), z}, sx, sy)) continue;
                const uint32_t c = px[size_t(sy) * kShadowShotSize + sx];
                sum += (double((c >> 16) & 255) + double((c >> 8) & 255) + double(c & 255)) / 3.0;
                ++patch.count;
            }
        patch.mean = patch.count ? sum / patch.count : 0.0;
        return patch;
    }

    // Looks down at the ground point (x, z) from `height` above it and
    // `back` units towards -z.
    void LookAt(float x, float z, float height, float back) {
        const float ground = levelgen::DemoLandscapeHeight(x, z);
        m_camera.m_position = Vec3{x, ground + height, z - back};
        m_camera.m_target = Vec3{x, ground, z};
        m_camera.m_changed = 1;
    }

    LogCapture m_log{LOG_WARNING | LOG_ERROR | LOG_FATAL};
    bool m_open = false;
    RenderModel* m_buggy = nullptr;
    std::vector<Caster> m_casters;
    Camera m_camera;
    // The sun 45 degrees above the horizon, its light travelling towards +x:
    // a caster h units above the ground throws its shadow h units along +x.
    CvarOverride m_sunHeight{"g_lightDirVert", "135"};
    CvarOverride m_sunBearing{"g_lightDir", "90"};
    CvarOverride m_noWrap{"wrap_enable", "0"};
};

// The ground spot of the tests, in the demo's grass band away from the
// halls and the origin.
constexpr float kSpotX = -40.0f;
constexpr float kSpotZ = 20.0f;
// How high the buggy's root floats above the ground: its body (y 0.3..1.1
// of the model) throws its shadow 3.3..4.1 units along +x, clear of the
// buggy itself as the camera sees it.
constexpr float kLift = 3.0f;

float HighestGround(float x, float z, float halfX, float halfZ) {
    float top = -1e30f;
    for (float dx = -halfX; dx <= halfX; dx += 0.5f)
        for (float dz = -halfZ; dz <= halfZ; dz += 0.5f)
            top = std::max(top, levelgen::DemoLandscapeHeight(x + dx, z + dz));
    return top;
}

TEST_F(SceneShadowGlTest, FootprintIsDarkerThanTheGroundBesideItAndEqualWithShadowsOff) {
    if (!DeviceOpen()) return;
    const Vec3 at{kSpotX, HighestGround(kSpotX, kSpotZ, 1.2f, 2.0f) + kLift, kSpotZ};
    LookAt(kSpotX + 2.0f, kSpotZ, 22.0f, 12.0f);
    const std::vector<uint32_t> bare = DrawFrame();
    ASSERT_EQ(bare.size(), size_t(kShadowShotSize) * kShadowShotSize);

    AddCaster(at);
    const std::vector<uint32_t> lit = DrawFrame();
    ASSERT_EQ(lit.size(), size_t(kShadowShotSize) * kShadowShotSize);
    EXPECT_EQ(GetScene().m_viewData.shadowActive[0], 1u);
    // The body's shadow covers x + 2.4 .. x + 5, z - 2 .. z + 2 of the
    // buggy's place; the middle of it, and ground as wide on either side.
    const float x0 = kSpotX + 3.2f, x1 = kSpotX + 4.2f;
    const Patch footprint = Ground(lit, x0, x1, kSpotZ - 1.0f, kSpotZ + 1.0f);
    const Patch beside = Ground(lit, x0, x1, kSpotZ + 4.0f, kSpotZ + 6.0f);
    const Patch otherSide = Ground(lit, x0, x1, kSpotZ - 6.0f, kSpotZ - 4.0f);
    ASSERT_GT(footprint.count, 8u);
    ASSERT_GT(beside.count, 8u);
    ASSERT_GT(otherSide.count, 8u);
    EXPECT_LE(footprint.mean, 0.75 * beside.mean)
        << "footprint " << footprint.mean << ", beside " << beside.mean;
    EXPECT_LE(footprint.mean, 0.75 * otherSide.mean)
        << "footprint " << footprint.mean << ", other side " << otherSide.mean;
    // The ground beside is as without the caster.
    const Patch besideBare = Ground(bare, x0, x1, kSpotZ + 4.0f, kSpotZ + 6.0f);
    EXPECT_NEAR(beside.mean, besideBare.mean, 1.0);

    {
        CvarOverride off{"g_drawShadows", "0"};
        const std::vector<uint32_t> unshadowed = DrawFrame();
        ASSERT_EQ(unshadowed.size(), size_t(kShadowShotSize) * kShadowShotSize);
        const Patch footprintOff = Ground(unshadowed, x0, x1, kSpotZ - 1.0f, kSpotZ + 1.0f);
        const Patch footprintBare = Ground(bare, x0, x1, kSpotZ - 1.0f, kSpotZ + 1.0f);
        EXPECT_NEAR(footprintOff.mean, footprintBare.mean, 1.0);
        const Patch besideOff = Ground(unshadowed, x0, x1, kSpotZ + 4.0f, kSpotZ + 6.0f);
        EXPECT_NEAR(footprintOff.mean, besideOff.mean, 0.1 * besideOff.mean);
    }
}

TEST_F(SceneShadowGlTest, UpLightCasterOutOfViewShadowsTheGroundButIsNotDrawn) {
    if (!DeviceOpen()) return;
    // The camera looks down steeply at ground whose up-light side (-x) lies
    // outside the view; a buggy 6 units up, 7 units towards -x, throws its
    // body's shadow onto x - 7 + 6.3 .. x - 7 + 8.0, inside the view.
    LookAt(kSpotX, kSpotZ, 14.0f, 2.0f);
    const std::vector<uint32_t> bare = DrawFrame();
    ASSERT_EQ(bare.size(), size_t(kShadowShotSize) * kShadowShotSize);
    const float lift = 6.0f;
    const float casterX = kSpotX - 7.0f;
    const Vec3 at{casterX, HighestGround(casterX + 7.0f, kSpotZ, 2.0f, 2.0f) + lift, kSpotZ};
    Caster& caster = AddCaster(at);
    uint32_t sx, sy;
    ASSERT_FALSE(PixelOf(at + Vec3{0.0f, 0.7f, 0.0f}, sx, sy)) << "the caster is in view";

    const std::vector<uint32_t> px = DrawFrame();
    ASSERT_EQ(px.size(), size_t(kShadowShotSize) * kShadowShotSize);
    EXPECT_NE(caster.instance->GetFramePinMask() & rend::PinFieldMask(rend::PIN_NotDraw), 0u);
    const float x0 = casterX + 6.6f, x1 = casterX + 7.6f;
    const Patch footprint = Ground(px, x0, x1, kSpotZ - 1.0f, kSpotZ + 1.0f);
    const Patch beside = Ground(px, x0, x1, kSpotZ + 3.5f, kSpotZ + 5.0f);
    ASSERT_GT(footprint.count, 8u);
    ASSERT_GT(beside.count, 8u);
    EXPECT_LE(footprint.mean, 0.75 * beside.mean)
        << "footprint " << footprint.mean << ", beside " << beside.mean;
    // Only the shadow changed the picture: every changed pixel is darker.
    uint32_t changed = 0;
    for (size_t i = 0; i < px.size(); ++i) {
        if (px[i] == bare[i]) continue;
        ++changed;
        for (int shift : {0, 8, 16})
            ASSERT_LE((px[i] >> shift) & 255, (bare[i] >> shift) & 255)
                << "pixel " << i % kShadowShotSize << ", " << i / kShadowShotSize;
    }
    EXPECT_GT(changed, 16u);
}

TEST_F(SceneShadowGlTest, NoStaleShadowOnceTheCasterIsGone) {
    if (!DeviceOpen()) return;
    const Vec3 at{kSpotX, HighestGround(kSpotX, kSpotZ, 1.2f, 2.0f) + kLift, kSpotZ};
    LookAt(kSpotX + 2.0f, kSpotZ, 22.0f, 12.0f);
    const std::vector<uint32_t> bare = DrawFrame();
    AddCaster(at);
    const std::vector<uint32_t> lit = DrawFrame();
    ASSERT_EQ(lit.size(), bare.size());
    const float x0 = kSpotX + 3.2f, x1 = kSpotX + 4.2f;
    ASSERT_LE(Ground(lit, x0, x1, kSpotZ - 1.0f, kSpotZ + 1.0f).mean,
              0.75 * Ground(bare, x0, x1, kSpotZ - 1.0f, kSpotZ + 1.0f).mean);

    // Nothing casts now: the shadow pass is skipped and the map it left is
    // cleared, so the ground reads as it did before the caster came.
    Caster& caster = m_casters.back();
    GetScene().ReleaseItem(caster.handle);
    caster.instance->Release();
    m_casters.pop_back();
    const std::vector<uint32_t> after = DrawFrame();
    ASSERT_EQ(after.size(), bare.size());
    EXPECT_EQ(GetScene().m_viewData.shadowActive[0], 0u);
    size_t differing = 0;
    for (size_t i = 0; i < after.size(); ++i) differing += after[i] != bare[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u);
}

// The face of "DynCubemap" as a picture; empty (one failure) when its
// surface cannot be read as 32-bit pixels.
std::vector<uint32_t> ReadCubeFace(uint32_t face, uint32_t* width) {
    rend::Texture* cube = GetScene().m_dynamicCubemap;
    if (!cube || !cube->map || !cube->map->texture ||
        cube->map->texture->GetType() != gfx::ResourceType::CubeTexture) {
        ADD_FAILURE() << "no DynCubemap";
        return {};
    }
    gfx::Surface* surface = nullptr;
    static_cast<gfx::CubeTexture*>(cube->map->texture)->GetCubeMapSurface(gfx::CubeFace(face), 0, &surface);
    if (!surface) {
        ADD_FAILURE() << "no surface of face " << face;
        return {};
    }
    gfx::SurfaceDesc desc;
    surface->GetDesc(&desc);
    std::vector<uint32_t> px;
    if (desc.format == gfx::Format::A8R8G8B8 || desc.format == gfx::Format::X8R8G8B8)
        px = rend::test::ReadBackSurface(surface, width);
    else
        ADD_FAILURE() << "DynCubemap format " << uint32_t(desc.format);
    surface->Release();
    return px;
}

// A handle on the reflection every material samples the dynamic cube map
// through: the scene draws the cube map only while something shows it.
struct ReflectionReader {
    rend::Texture* handle = rend::LoadTexture("textures/default_reflection", 0);
    ~ReflectionReader() { rend::ReleaseTexture(handle); }
};

// The east hall has floors and its far wall but no other walls and no
// ceiling: +X sees the wall, -Y the floor, and +Y nothing at all, so it
// shows the clear colour rather than the face drawn before it.
TEST_F(SceneShadowGlTest, DynamicCubeMapFacesReadTheWallTheFloorAndTheOpenSky) {
    if (!DeviceOpen()) return;
    CvarOverride cubemap{"g_drawCubemap", "1"};
    // The east hall: x 16..32, y 0..8, z 0..16; its far wall at x = 32.
    LookAt(kSpotX, kSpotZ, 22.0f, 12.0f);
    GetScene().SetCubemapCentre(Vec3{26.0f, 3.0f, 8.0f}, true);
    ASSERT_EQ(GetScene().FindZone(Vec3{26.0f, 3.0f, 8.0f}), 2);
    DrawFrame();
    enum class Seen { Wall, Floor, Nothing };
    struct Case {
        const char* what;
        uint32_t face; // +X, -X, +Y, -Y, +Z, -Z
        Seen seen;
    };
    const Case cases[] = {{"+X: the far wall", 0, Seen::Wall},
                          {"-Y: the floor", 3, Seen::Floor},
                          {"+Y: no ceiling", 2, Seen::Nothing}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t width = 0;
        const std::vector<uint32_t> px = ReadCubeFace(c.face, &width);
        ASSERT_FALSE(px.empty());
        // The middle of the face.
        const uint32_t colour = px[size_t(width / 2) * width + width / 2];
        const int r = int(colour >> 16 & 255), g = int(colour >> 8 & 255), b = int(colour & 255);
        switch (c.seen) {
        case Seen::Wall:
            EXPECT_GT(b, r + 30) << r << " " << g << " " << b;
            EXPECT_GT(b, g + 30) << r << " " << g << " " << b;
            break;
        case Seen::Floor:
            EXPECT_GT(r, 15) << r << " " << g << " " << b;
            EXPECT_LE(std::abs(r - g), 12) << r << " " << g << " " << b;
            EXPECT_LE(std::abs(g - b), 12) << r << " " << g << " " << b;
            break;
        case Seen::Nothing:
            EXPECT_EQ(colour & 0xFFFFFFu, 0u) << r << " " << g << " " << b;
            break;
        }
    }
}

// The player's cube map is drawn one face a frame in turn: each face shows
// the same picture the whole cube shows once its turn has come, and until
// then keeps what it showed (here a marker colour written over every face).
TEST_F(SceneShadowGlTest, CubeFacesDrawnInTurnMatchTheWholeCubeWithinSixFrames) {
    if (!DeviceOpen()) return;
    CvarOverride cubemap{"g_drawCubemap", "1"};
    const Timer::ClockState clock = Timer::SaveClock();
    LookAt(kSpotX, kSpotZ, 22.0f, 12.0f);
    const Vec3 centre{26.0f, 3.0f, 8.0f};
    Timer::BeginPass();
    GetScene().SetCubemapCentre(centre, true);
    DrawFrame();
    std::vector<uint32_t> whole[6];
    uint32_t width = 0;
    for (uint32_t f = 0; f < 6; ++f) {
        whole[f] = ReadCubeFace(f, &width);
        ASSERT_FALSE(whole[f].empty());
    }
    // The marker over every face, through the slice as the pass copies it.
    constexpr uint32_t kMarker = 0xFFFF00FFu;
    Scene& scene = GetScene();
    auto markFaces = [&] {
        for (uint32_t f = 0; f < 6; ++f) {
            ASSERT_TRUE(rend::RenderToTexStart(scene.m_cubemapSlice, false, false));
            rend::ClearNow(kMarker, 0);
            rend::CopyRenderTargetToMips(scene.m_dynamicCubemap->map, f);
            rend::RenderToTexEnd();
        }
    };
    // The cube shot above drew the cube with nothing sampling it; a player's
    // cube map is drawn only for a reader, and the first frame with one
    // draws all six faces.
    markFaces();
    Timer::BeginPass();
    scene.SetCubemapCentre(centre);
    DrawFrame();
    EXPECT_EQ(scene.GetCubemapFacesDue(), 0u) << "no reader";
    for (uint32_t f = 0; f < 6; ++f)
        EXPECT_EQ(ReadCubeFace(f, &width)[0] & 0xFFFFFFu, kMarker & 0xFFFFFFu)
            << "face " << f << " without a reader";
    ReflectionReader reader;
    ASSERT_NE(reader.handle, nullptr);
    Timer::BeginPass();
    scene.SetCubemapCentre(centre);
    DrawFrame();
    for (uint32_t f = 0; f < 6; ++f)
        EXPECT_EQ(ReadCubeFace(f, &width), whole[f]) << "face " << f << " for a new reader";
    markFaces();
    for (uint32_t frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame + 1 << " of the round");
        Timer::BeginPass();
        scene.SetCubemapCentre(centre);
        DrawFrame();
        for (uint32_t f = 0; f < 6; ++f) {
            const std::vector<uint32_t> px = ReadCubeFace(f, &width);
            ASSERT_EQ(px.size(), whole[f].size());
            if (f <= frame)
                EXPECT_EQ(px, whole[f]) << "face " << f;
            else
                EXPECT_EQ(px[0] & 0xFFFFFFu, kMarker & 0xFFFFFFu) << "face " << f;
        }
    }
    Timer::RestoreClock(clock);
}

} // namespace
} // namespace kyv::test

#endif
