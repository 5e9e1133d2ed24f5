// One-shot particle effects in the game's frame on the real OpenGL layer,
// headless through SDL's offscreen video driver and Mesa: the demo level of
// the laid-out data seen through the scene's fixed camera (at the origin,
// looking along +X), the game's particle service started over the laid-out
// effects, and frames run as the game runs them (effects advanced,
// visibility, render cameras, the recording, the render task). Each picture
// is a game shot without overlays. The grass (it sways with the wall clock)
// is off, and the particles' random numbers start from one seed. The post
// effects are off too: they are a script's, and no script server runs here
// (their pass leaves the screen black); the frame then draws the scene's
// back-buffer texture over the screen, as the other frame tests here do.
//  - the fountain ahead of the camera changes the picture within its bounds
//    only; with g_drawEffects 0 the picture is the one without the effect;
//  - the sparks' trails, with g_drawTrails 1 against 0, change the picture
//    around the sparks and nowhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FrameShotSupport.h"
#include "GlGameFixture.h"
#include "StbImageSupport.h"
#include "app/GameRender.h"
#include "app/Services.h"
#include "core/Cvar.h"
#include "core/Lexan.h"
#include "core/Rand.h"
#include "core/ReadBuffers.h"
#include "core/UserFolders.h"
#include "particles/ParticlesStorage.h"
#include "render/Camera.h"
#include "render/RenderDevice.h"
#include "support/GameTestSupport.h"

namespace kyv {
namespace {

using test::CvarScope;

constexpr uint32_t kFxFrameWidth = test::FrameShotFixture::kShotWidth;
constexpr uint32_t kFxFrameHeight = test::FrameShotFixture::kShotHeight;
constexpr float kFxFrameStep = 1.0f / 30.0f;

using FxFramePicture = test::FramePicture;
using FxFrameRect = test::FrameRect;

class ParticlesFrameGlTest : public test::FrameShotFixture {
protected:
    static void SetUpTestSuite() { StartFrameSuite("/tmp/kyv-particles-frame-XXXXXX"); }

    void SetUp() override {
        OpenDevice("particles in the frame", kFxFrameWidth, kFxFrameHeight);
        if (DeviceMissing()) return;
        // The start-up's order: the model manager, the scene, the particle
        // service (its models visualizer fetches models), then the level.
        ASSERT_TRUE(m_render->CreateModelManager());
        m_scene = GetGameServices().scene;
        ASSERT_TRUE(m_scene->Init());
        m_particles = GetGameServices().particles;
        ASSERT_TRUE(m_particles->Init());
        ASSERT_TRUE(m_scene->Load("levels\\demo\\demo"));
        m_storage = ParticlesStorage::Get();
        ASSERT_NE(m_storage, nullptr);
        SRand(20261214u);
    }

    void TearDown() override {
        if (m_window) rend::BindDeviceToCurrentThread();
        GetScreenshotMachine().Reset(&GetDeviceShotBackend());
        if (m_particles) {
            m_particles->ClearOneShotEffects();
            m_particles->Shutdown();
        }
        if (m_scene) {
            m_scene->Unload();
            m_scene->Shutdown();
        }
        if (m_window) m_render->DestroyModelManager();
        CloseDevice();
    }

    // One game frame: the one-shot effects advanced by dt, the visibility
    // and the render cameras, the recording and the render task.
    void RunFrame(float dt) {
        m_particles->UpdateOneShotEffects(dt);
        m_scene->UpdateVisibility(1);
        m_scene->AssignRenderCameras();
        ASSERT_TRUE(m_render->RecordFrame());
        m_render->RenderPasses();
        m_render->ClearRenderThread();
    }

    // A game shot without overlays over frames that do not advance the
    // effects, so every shot of a test sees the same particles.
    FxFramePicture Shot(const char* name) {
        FxFramePicture picture = TakeShot(name, [this] { RunFrame(0.0f); });
        EXPECT_EQ(picture.width, int(kFxFrameWidth));
        EXPECT_EQ(picture.height, int(kFxFrameHeight));
        return picture;
    }

    // Counts the pixels of b that differ from a by more than threshold in a
    // channel, inside and outside rect.
    static void CountChanged(const FxFramePicture& a, const FxFramePicture& b, int threshold, const FxFrameRect& rect,
                             uint32_t& inside, uint32_t& outside) {
        inside = outside = 0;
        ASSERT_EQ(a.rgb.size(), b.rgb.size());
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                if (a.Gap(b, size_t(y) * size_t(a.width) + size_t(x)) <= threshold) continue;
                (rect.Holds(x, y) ? inside : outside) += 1;
            }
    }

    SceneService* m_scene = nullptr;
    ParticleService* m_particles = nullptr;
    ParticlesStorage* m_storage = nullptr;
    CvarScope m_grass{"g_drawGrass", "0"};
    CvarScope m_post{"g_drawPostEffects", "0"};
};

TEST_F(ParticlesFrameGlTest, TheFountainShowsAheadOfTheCameraAndGoesWithDrawEffectsOff) {
    const FxFramePicture before = Shot("fx-none");
    ASSERT_FALSE(HasFailure());

    const Vec3 at{10.0f, -1.5f, 0.0f};
    m_storage->SpawnEffectAt(at, "particles\\demo\\fountain");
    ASSERT_EQ(m_storage->GetOneShotCount(), 1u);
    ASSERT_NE(m_storage->GetOneShot(0)->GetEffect(), m_storage->GetDefaultEffect());
    for (int i = 0; i < 20; ++i) {
        RunFrame(kFxFrameStep);
        ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_GT(m_storage->GetOneShot(0)->GetParticleCount(), 0u);
    const FxFramePicture with = Shot("fx-fountain");
    FxFramePicture without;
    {
        CvarScope off("g_drawEffects", "0");
        without = Shot("fx-fountain-off");
    }
    ASSERT_FALSE(HasFailure());

    // The fountain's bounds (3 either side, 8 up) around where it stands.
    const FxFrameRect fountain =
        ShotBoxRect(at + Vec3{-3.0f, -0.5f, -3.0f}, at + Vec3{3.0f, 8.0f, 3.0f}, 3);
    uint32_t inside = 0, outside = 0;
    CountChanged(before, with, 8, fountain, inside, outside);
    EXPECT_GE(inside, 500u) << "the fountain does not show";
    EXPECT_EQ(outside, 0u) << "the picture changed away from the fountain";
    // Without the effects drawn the picture is the one before the spawn.
    CountChanged(before, without, 2, fountain, inside, outside);
    EXPECT_EQ(inside + outside, 0u);
}

TEST_F(ParticlesFrameGlTest, TheSparksTrailsShowAroundTheSparksWithDrawTrailsOn) {
    const Vec3 at{14.0f, 0.5f, 0.0f};
    m_storage->SpawnEffectAt(at, "particles\\demo\\sparks");
    ASSERT_EQ(m_storage->GetOneShotCount(), 1u);
    ASSERT_NE(m_storage->GetOneShot(0)->GetEffect(), m_storage->GetDefaultEffect());
    for (int i = 0; i < 15; ++i) {
        RunFrame(kFxFrameStep);
        ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_GT(m_storage->GetOneShot(0)->GetParticleCount(), 0u);
    const FxFramePicture trails = Shot("fx-sparks");
    FxFramePicture bare;
    {
        CvarScope off("g_drawTrails", "0");
        bare = Shot("fx-sparks-bare");
    }
    ASSERT_FALSE(HasFailure());

    // Where a spark can be half a second after the spawn (speed 7 at most,
    // the fall under 6 less than one), around the spawn point.
    const FxFrameRect sparks = ShotBoxRect(at - Vec3{4.0f, 4.0f, 4.0f}, at + Vec3{4.0f, 4.0f, 4.0f}, 3);
    uint32_t inside = 0, outside = 0;
    CountChanged(bare, trails, 8, sparks, inside, outside);
    EXPECT_GE(inside, 100u) << "the trails do not show";
    EXPECT_EQ(outside, 0u);
}

} // namespace
} // namespace kyv
