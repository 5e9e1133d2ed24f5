// The particle visualizers drawn on the real OpenGL layer, headless through
// SDL's offscreen video driver: the bundled particle patterns and shader,
// built into a shader cache, the debris model of kyvmodel and the particle
// textures of kyvtexgen. One frame of four visualizers, submitted to the
// render queue and drawn by it from a camera looking along +z:
//  - plain sprites show the particle's colour at its place;
//  - a sizable sprite is wide and flat as its scales say, and its colour is
//    the doubled ambient light plus three point lights' as near, fall-off
//    and far radii weigh them, read from the interleaved light block;
//  - an animated sprite shows the frame its frame value picks from the
//    four-frame strip;
//  - two debris models, one turned a quarter about z by its angle, cover
//    the place their shape and turn give.
// Beside and between them the cleared picture stays, and nothing is logged.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "GlTestSupport.h"
#include "MaterialTestSupport.h"
#include "ParticleVisTestSupport.h"
#include "RenderTestSupport.h"
#include "core/FileServer.h"
#include "core/ReadBuffers.h"
#include "particles/ParticleRenderShared.h"
#include "particles/ParticleSpriteGeometry.h"
#include "particles/ParticleVisualizer.h"
#include "render/Camera.h"
#include "render/Geometry.h"
#include "render/ModelManager.h"
#include "render/RenderDevice.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/SceneServices.h"

// The GL driver's LLVM back end leaks a table from its own static
// initialisers; only the driver libraries are named here. One definition for
// the whole kyv_particles_tests program.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libLLVM\nleak:swrast_dri\nleak:libgallium\n";
}

#ifdef KYV_SOURCE_DATA

namespace kyv::test {
namespace {

constexpr uint32_t kParticleShotSize = 128;
constexpr uint32_t kParticleClear = 0xFF000000u; // black

class ParticleVisualizerGlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        rend::test::PrepareHeadlessGl();
        ReadBuffers::Create();
        s_folder = new rend::test::MaterialDataFolder;
        s_buildError = LayOutParticleFolder(*s_folder);
        s_noGl = false;
        if (!s_buildError.empty()) return;
        if (!s_folder->Index())
            s_buildError = "the fixture folder is not indexed";
        else if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            s_noGl = true;
        else
            // The device compiles the variants it draws with; linking all of
            // them here would cost seconds.
            s_buildError = rend::test::BuildFixtureCache(*s_folder, /*linkCheck=*/false);
    }
    static void TearDownTestSuite() {
        ReleaseParticleFolder(s_folder);
    }

    void SetUp() override {
        ASSERT_TRUE(rend::g_cvarWidth.SetInt(kParticleShotSize));
        ASSERT_TRUE(rend::g_cvarHeight.SetInt(kParticleShotSize));
        rend::test::OpenHiddenGlDevice(s_folder, s_noGl, s_buildError, "particles", kParticleShotSize,
                                       m_window);
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NE(ModelManager::Create(), nullptr);
        m_shared.spriteGeometry = CreateParticleSpriteGeometry();
        ASSERT_NE(m_shared.spriteGeometry, nullptr);
        m_camera.m_aspect = 1.0f;
        m_camera.m_position = Vec3{0.0f, 0.0f, -10.0f};
        m_camera.m_target = Vec3{0.0f, 0.0f, 0.0f};
        m_camera.m_changed = 1;
        SetViewSetCamera(0, m_camera.m_position);
        m_open = true;
    }

    void TearDown() override {
        if (m_open) {
            EXPECT_EQ(m_log.Lines(), std::vector<std::string>{});
        }
        rend::ClearRenderQueue();
        m_visualizers.clear();
        if (m_shared.spriteGeometry != nullptr) m_shared.spriteGeometry->Release();
        m_shared.spriteGeometry = nullptr;
        m_shared.scratch.Shutdown();
        StopParticleModels();
        SetViewSetCamera(0, Vec3{});
        if (m_window) {
            rend::Shutdown();
            rend::SetMainWindow(nullptr);
            SDL_DestroyWindow(m_window);
            m_window = nullptr;
        }
        if (s_folder) s_folder->RestoreDirectory();
        rend::test::ResetDeviceCvars();
    }

    ParticleVisualizer* Make(const char* kind, const std::string& block) {
        m_visualizers.push_back(ReadParticleVisualizer(kind, block));
        EXPECT_NE(m_visualizers.back(), nullptr) << kind << " " << block;
        return m_visualizers.back().get();
    }

    Matrix4 ViewProj() const {
        Matrix4 view, projection;
        m_camera.GetViewMatrix(view);
        m_camera.GetProjectionMatrix(projection);
        return view * projection;
    }

    // The pixel a world point falls on.
    void PixelOf(const Vec3& p, uint32_t& x, uint32_t& y) const {
        const Matrix4 m = ViewProj();
        float c[4];
        for (int k = 0; k < 4; ++k) c[k] = p.x * m.m[0][k] + p.y * m.m[1][k] + p.z * m.m[2][k] + m.m[3][k];
        x = uint32_t((c[0] / c[3] + 1.0f) * 0.5f * float(kParticleShotSize));
        y = uint32_t((1.0f - c[1] / c[3]) * 0.5f * float(kParticleShotSize));
    }

    // The submitted queue drawn into the scene target from the camera (its
    // view matrix on the world stack, as the game's camera is); the picture.
    std::vector<uint32_t> DrawQueue() {
        rend::RenderGlobals& globals = rend::Globals();
        gfx::Device* device = globals.device;
        EXPECT_EQ(device->SetRenderTarget(0, globals.sceneColor), gfx::kOk);
        EXPECT_EQ(device->SetDepthStencilSurface(globals.sceneDepth), gfx::kOk);
        rend::ClearNow(kParticleClear, 5);
        Matrix4 view, projection;
        m_camera.GetViewMatrix(view);
        m_camera.GetProjectionMatrix(projection);
        rend::PushWorldMatrixNow(view);
        rend::PushViewProjMatrixNow(projection);
        rend::DrawRenderQueue(0);
        rend::ClearRenderQueue();
        EXPECT_TRUE(rend::PopViewProjMatrixNow());
        EXPECT_TRUE(rend::PopWorldMatrixNow());
        return rend::test::ReadBackSceneColor();
    }

    static inline rend::test::MaterialDataFolder* s_folder = nullptr;
    static inline std::string s_buildError;
    static inline bool s_noGl = false;
    LogCapture m_log{LOG_WARNING | LOG_ERROR | LOG_FATAL};
    SDL_Window* m_window = nullptr;
    bool m_open = false;
    Camera m_camera;
    ParticleRenderShared m_shared;
    std::vector<std::unique_ptr<ParticleVisualizer>> m_visualizers;
};

std::string ParticleMaterialBlock(const char* pattern, const char* texture, const char* keys = "") {
    return std::string("{ material ") + pattern + " { param DiffuseSampler { sampler { texture \"" + texture +
           "\" filter Point } } } " + keys + " }";
}

TEST_F(ParticleVisualizerGlTest, SpritesAndModelsShowWhereTheirPackedValuesPlaceThem) {
    if (!m_open || HasFatalFailure()) return;
    constexpr char kWhite[] = "textures/particles/test_white";
    ParticleVisualizer* plain = Make("sprites", ParticleMaterialBlock("particles/Default", kWhite));
    ParticleVisualizer* sizable = Make("sprites_sizable", ParticleMaterialBlock("particles/Default", kWhite));
    ParticleVisualizer* animated =
        Make("anim_sprites",
             ParticleMaterialBlock("particles/Default", "textures/particles/frames4", "num_frames 4"));
    ParticleVisualizer* models = Make(
        "models", ParticleMaterialBlock("particles/Models", kWhite, "model_name models/particles/debris"));
    ASSERT_FALSE(HasFailure());

    auto particle = [](const Vec3& at, uint32_t colour, float scaleX, float scaleY) {
        Particle p;
        p.position = at;
        p.color = colour;
        p.scaleX = ToFixed1024(scaleX);
        p.scaleY = ToFixed1024(scaleY);
        return p;
    };
    ParticlePool pool;
    ASSERT_TRUE(pool.Init());
    auto listOf = [&pool](std::initializer_list<Particle> particles) {
        auto list = std::make_unique<ParticleBlockList>();
        EXPECT_TRUE(list->Init(&pool, Particle{}));
        for (const Particle& p : particles) *list->AllocParticle() = p;
        return list;
    };
    const Vec3 red{-3.0f, 2.5f, 0.0f}, strip{0.0f, 2.5f, 0.0f}, blue{3.0f, 2.5f, 0.0f};
    const Vec3 flat{-2.0f, -1.5f, 0.0f}, turned{2.5f, -1.5f, 0.0f};
    auto plainList = listOf({particle(red, 0xFFFF0000u, 1.0f, 1.0f)});
    // 2 wide, 0.5 high.
    auto sizableList = listOf({particle(blue, 0xFFFFFFFFu, 2.0f, 0.5f)});
    // Frame value 0x8000: the third of four frames (orange).
    Particle third = particle(strip, 0xFFFFFFFFu, 1.5f, 1.5f);
    third.frame = int16_t(0x8000);
    auto animatedList = listOf({third});
    // Scale 8: the chunk is 2 across and 1.2 high; the second is turned a
    // quarter about z (rotZ, times 1024), so 1.2 across and 2 high.
    Particle turnedChunk = particle(turned, 0xFF00FF00u, 8.0f, 1.0f);
    turnedChunk.rotZ = int16_t(std::lround(1.5707964f * 1024.0f));
    auto modelList = listOf({particle(flat, 0xFF00FF00u, 8.0f, 1.0f), turnedChunk});

    // Light blocks as the effect instance fills them: the ambient row, whose
    // colour and alpha the shader doubles, then two rows a light: (position,
    // 1 / (far - near)) and (colour, -near / (far - near)). The others get
    // full ambient light. The white sizable sprite gets half of it, full
    // alpha from an alpha factor of one half, a blue light 1 unit away
    // adding the other half of blue (whole within its near radius 10), a
    // half-green one 1 unit away adding a quarter of green (half-way through
    // its fall-off from 0 to 2) and a red one 30 units away adding nothing
    // (past its far radius 20). Each block holds only the rows of its
    // lights, as the effect instance's do.
    float ambient[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    const Vec3 lamp = blue - Vec3{0.0f, 0.0f, 1.0f}, farLamp = blue - Vec3{0.0f, 0.0f, 30.0f};
    float lit[(1 + 2 * 3) * 4] = {
        0.25f, 0.25f, 0.25f, 0.5f,                                 // ambient
        lamp.x, lamp.y, lamp.z, 1.0f / (20.0f - 10.0f),            // blue: near 10, far 20
        0.0f, 0.0f, 0.5f, -10.0f / (20.0f - 10.0f),                //
        lamp.x, lamp.y, lamp.z, 1.0f / (2.0f - 0.0f),              // green: near 0, far 2
        0.0f, 0.5f, 0.0f, 0.0f,                                    //
        farLamp.x, farLamp.y, farLamp.z, 1.0f / (20.0f - 10.0f),   // red: near 10, far 20
        1.0f, 0.0f, 0.0f, -10.0f / (20.0f - 10.0f),                //
    };

    plain->Draw(*plainList, 1, ambient, 0, red, nullptr, nullptr, 0, m_shared);
    sizable->Draw(*sizableList, 1, lit, 3, blue, nullptr, nullptr, 0, m_shared);
    animated->Draw(*animatedList, 1, ambient, 0, strip, nullptr, nullptr, 0, m_shared);
    models->Draw(*modelList, 1, ambient, 0, flat, nullptr, nullptr, 0, m_shared);
    ASSERT_EQ(rend::GetRenderObjectCount(), 4u);
    const std::vector<uint32_t> px = DrawQueue();
    ASSERT_EQ(px.size(), size_t(kParticleShotSize) * kParticleShotSize);
    plainList->ReleaseAll();
    sizableList->ReleaseAll();
    animatedList->ReleaseAll();
    modelList->ReleaseAll();

    struct Probe {
        const char* what;
        Vec3 at;
        rend::test::Rgb want;
    };
    const rend::test::Rgb none{0, 0, 0}, green{0, 255, 0};
    const Probe probes[] = {
        {"red sprite", red, {255, 0, 0}},
        {"beside the red sprite", red + Vec3{0.8f, 0.0f, 0.0f}, none},
        {"lit sprite", blue, {128, 191, 255}},
        {"lit sprite's side", blue + Vec3{0.8f, 0.0f, 0.0f}, {128, 191, 255}},
        {"above the flat sprite", blue + Vec3{0.0f, 0.45f, 0.0f}, none},
        {"third frame", strip, {0xFF, 0x90, 0x20}},
        {"chunk", flat, green},
        {"chunk's side", flat + Vec3{1.5f, 0.0f, 0.0f}, green},
        {"above the chunk", flat + Vec3{0.0f, 1.5f, 0.0f}, none},
        {"turned chunk", turned, green},
        {"beside the turned chunk", turned + Vec3{1.5f, 0.0f, 0.0f}, none},
        {"turned chunk's top", turned + Vec3{0.0f, 1.5f, 0.0f}, green},
        {"between them", Vec3{0.0f, 0.5f, 0.0f}, none},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        uint32_t x = 0, y = 0;
        PixelOf(p.at, x, y);
        rend::test::ExpectPixelNear(px, kParticleShotSize, x, y, p.want, 3);
    }
}

// Sprites close to the camera fade by the share of the screen their quad
// covers (the camera's 45-degree view, so a sprite s wide and high at
// distance d covers 1.457 s^2 / d^2 of it): whole up to a sixteenth, half at
// 0.156, nothing from a quarter on, and nothing at or behind the eye. It is
// the area that counts, not the longer side. Whatever the distance, no
// sprite covers more than a quarter of the picture.
TEST_F(ParticleVisualizerGlTest, SpritesNearTheCameraFadeOutByTheirShareOfTheScreen) {
    if (!m_open || HasFatalFailure()) return;
    constexpr char kWhite[] = "textures/particles/test_white";
    ParticleVisualizer* square = Make("sprites", ParticleMaterialBlock("particles/Default", kWhite));
    ParticleVisualizer* sizable = Make("sprites_sizable", ParticleMaterialBlock("particles/Default", kWhite));
    ASSERT_FALSE(HasFailure());
    ParticlePool pool;
    ASSERT_TRUE(pool.Init());
    float ambient[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    constexpr uint32_t kPixels = kParticleShotSize * kParticleShotSize;

    // One white sprite at distance d ahead of the camera; the picture.
    auto drawOne = [&](ParticleVisualizer* vis, float d, float sx, float sy) {
        ParticleBlockList list;
        EXPECT_TRUE(list.Init(&pool, Particle{}));
        Particle* p = list.AllocParticle();
        p->position = m_camera.m_position + Vec3{0.0f, 0.0f, d};
        p->color = 0xFFFFFFFFu;
        p->scaleX = ToFixed1024(sx);
        p->scaleY = ToFixed1024(sy);
        vis->ResetBatches();
        m_shared.scratch.BeginFrame();
        vis->Draw(list, 1, ambient, 0, p->position, nullptr, nullptr, 0, m_shared);
        std::vector<uint32_t> px = DrawQueue();
        list.ReleaseAll();
        return px;
    };
    auto coveredOf = [](const std::vector<uint32_t>& px) {
        uint32_t n = 0;
        for (uint32_t c : px) n += (c & 0xFFFFFFu) != 0 ? 1 : 0;
        return n;
    };

    struct Case {
        const char* what;
        bool sizable;
        float d, sx, sy;
        int centre;  // grey level at the middle of the picture
        float share; // of the picture covered; 0: nothing drawn
    };
    const Case cases[] = {
        {"far: as it always was", false, 10.0f, 1.0f, 1.0f, 255, 0.0146f},
        {"at the start of the fade", false, 4.0f, 0.81f, 0.81f, 255, 0.06f},
        {"half way through the fade", false, 4.0f, 1.31f, 1.31f, 128, 0.156f},
        {"the same area, long and flat", true, 4.0f, 2.62f, 0.655f, 128, 0.156f},
        {"past the cut", false, 4.0f, 1.82f, 1.82f, 0, 0.0f},
        {"just past the near plane", false, 1.5f, 1.0f, 1.0f, 0, 0.0f},
        {"at the eye", false, 0.0f, 1.0f, 1.0f, 0, 0.0f},
        {"behind the eye", false, -2.0f, 1.0f, 1.0f, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint32_t> px = drawOne(c.sizable ? sizable : square, c.d, c.sx, c.sy);
        ASSERT_EQ(px.size(), size_t(kPixels));
        const uint32_t mid = kParticleShotSize / 2;
        rend::test::ExpectPixelNear(px, kParticleShotSize, mid, mid, {c.centre, c.centre, c.centre}, 3);
        const float covered = float(coveredOf(px)) / float(kPixels);
        EXPECT_NEAR(covered, c.share, 0.1f * c.share + 0.002f);
    }

    // A sprite of 2 coming at the camera from 40 units away.
    for (float d = 40.0f; d > -1.0f; d -= 0.25f) {
        const std::vector<uint32_t> px = drawOne(square, d, 2.0f, 2.0f);
        EXPECT_LE(coveredOf(px), kPixels / 4) << "at distance " << d;
    }
}

} // namespace
} // namespace kyv::test

#endif
