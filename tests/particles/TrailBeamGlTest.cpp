// Trails and beams drawn on the real OpenGL layer, headless through SDL's
// offscreen video driver: the laid-out trail and beam patterns and their
// shaders, built into a shader cache by the shader tool, drawn through the
// render queue over a blue target with an orthographic view of x and y in
// -4..4 from an eye at z = -10:
//  - particles flying along +x leave red ribbons behind them, fading
//    towards their tails, and nothing ahead of them or between them;
//  - 71 flat beams draw in two draws, 70 and 1, and every one shows;
//  - 70 laser beams draw in one draw, one tube of the laser geometry each,
//    and every one shows.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "TrailBeamTestSupport.h"
#include "core/Lexan.h"
#include "particles/BeamManager.h"
#include "particles/ParticleBlockList.h"
#include "particles/ParticlePool.h"
#include "particles/ParticleTrails.h"
#include "render/GlTestSupport.h"
#include "render/MaterialTestSupport.h"
#include "render/RenderDevice.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"

// The driver leak suppressions of this program are in ParticleVisualizerGlTest.cpp.

#ifdef KYV_LAID_OUT_DATA

namespace kyv::test {
namespace {

constexpr uint32_t kTrailBeamShot = 128;
constexpr uint32_t kTrailBeamClear = 0xFF0000FFu; // blue
constexpr float kTrailBeamHalf = 4.0f;
const Vec3 kTrailBeamEye{0.0f, 0.0f, -10.0f};

class TrailBeamGlTest : public rend::test::MaterialGlFixture {
protected:
    static void SetUpTestSuite() {
        OpenMaterialFolder();
        CopyTrailBeamPatterns(*s_folder);
        BuildMaterialFolder();
    }

    void SetUp() override {
        OpenMaterialDevice("trails and beams", kTrailBeamShot);
        if (!DeviceOpen()) return;
        // The scene's items cull the beams; its pass handler (clears, target
        // switches) has no part here.
        GetScene().InitRender();
        m_sceneOpen = true;
        rend::ClearPassCallbacks();
        m_camera.m_position = kTrailBeamEye;
        GetScene().m_viewCameras[0] = &m_camera;
        m_render.Make();
        ASSERT_NE(m_render.shared.segmentGeometry, nullptr);
        ASSERT_NE(m_render.shared.spriteGeometry, nullptr);
    }

    void TearDown() override {
        BeamManager::Shutdown();
        rend::ClearRenderQueue();
        m_render.Release();
        if (m_sceneOpen) {
            Scene& scene = GetScene();
            scene.m_viewCameras[0] = &scene.GetFixedCamera();
            scene.Unload();
            scene.Shutdown();
        }
        MaterialGlFixture::TearDown();
    }

    // The queue drawn into the cleared scene target; the world matrix takes
    // the eye to the origin, so the shaders' viewer is the eye.
    std::vector<uint32_t> DrawQueue() {
        rend::RenderGlobals& globals = rend::Globals();
        EXPECT_EQ(globals.device->SetRenderTarget(0, globals.sceneColor), gfx::kOk);
        EXPECT_EQ(globals.device->SetDepthStencilSurface(globals.sceneDepth), gfx::kOk);
        rend::ClearNow(kTrailBeamClear, 5);
        Matrix4 ortho;
        ortho.m[0][0] = 1.0f / kTrailBeamHalf;
        ortho.m[1][1] = 1.0f / kTrailBeamHalf;
        ortho.m[2][2] = 0.05f;
        ortho.m[3][2] = 0.5f;
        rend::PushWorldMatrixNow(Matrix4::FromTranslation(kTrailBeamEye * -1.0f));
        rend::PushViewProjMatrixNow(Matrix4::FromTranslation(kTrailBeamEye) * ortho);
        rend::DrawRenderQueue(0);
        rend::ClearRenderQueue();
        EXPECT_TRUE(rend::PopViewProjMatrixNow());
        EXPECT_TRUE(rend::PopWorldMatrixNow());
        return rend::test::ReadBackSceneColor();
    }

    // The picture's pixel at world (x, y), as red, green and blue.
    static rend::test::Rgb At(const std::vector<uint32_t>& px, float x, float y) {
        const uint32_t col = uint32_t((x / kTrailBeamHalf + 1.0f) * 0.5f * kTrailBeamShot);
        const uint32_t row = uint32_t((1.0f - y / kTrailBeamHalf) * 0.5f * kTrailBeamShot);
        const uint32_t c = px.at(size_t(row) * kTrailBeamShot + col);
        return {int((c >> 16) & 255), int((c >> 8) & 255), int(c & 255)};
    }
    static bool IsClear(const rend::test::Rgb& c) { return c.r <= 3 && c.g <= 3 && c.b >= 252; }

    // Beams on a grid of 8 a row from the top left, each 0.6 long along x
    // and 0.3 wide, white, seen by view set 0; `kind` 0 lasers, else flat.
    struct GridBeam {
        float x, y;
    };
    std::vector<GridBeam> MakeBeamGrid(uint32_t count, bool laser) {
        BeamManager* beams = BeamManager::Get();
        std::vector<GridBeam> grid;
        for (uint32_t i = 0; i < count; ++i) {
            const GridBeam g{-3.8f + float(i % 8) * 0.95f, 3.5f - float(i / 8) * 0.85f};
            const int32_t id = laser ? beams->CreateBeam() : beams->CreateBeamOfKind(false, 0);
            EXPECT_GE(id, 0);
            beams->UpdateBeam(Vec3{g.x, g.y, 0.0f}, Vec3{g.x + 0.6f, g.y, 0.0f}, 0.3f, id);
            BeamSlot* slot = beams->GetBeam(id);
            slot->color = 0xFFFFFFFFu;
            slot->frameStamp = beams->GetFrameCounter();
            SeeSceneItem(slot->sceneItem, 1u);
            grid.push_back(g);
        }
        return grid;
    }
    // Every beam's middle is lit; the gap after it and the row gap are not.
    void ExpectBeamGrid(const std::vector<uint32_t>& px, const std::vector<GridBeam>& grid) {
        for (uint32_t i = 0; i < grid.size(); ++i) {
            const GridBeam& g = grid[i];
            SCOPED_TRACE(i);
            const rend::test::Rgb middle = At(px, g.x + 0.3f, g.y);
            EXPECT_GT(middle.r, 150);
            EXPECT_GT(middle.g, 150);
            EXPECT_TRUE(IsClear(At(px, g.x + 0.8f, g.y)));
            EXPECT_TRUE(IsClear(At(px, g.x + 0.3f, g.y - 0.42f)));
        }
    }

    bool m_sceneOpen = false;
    Camera m_camera;
    TestRenderShared m_render;
};

TEST_F(TrailBeamGlTest, ParticlesFlyingAlongXLeaveFadingRibbonsBehindThem) {
    if (!DeviceOpen()) return;
    ParticlePool pool;
    ASSERT_TRUE(pool.Init());
    Particle red;
    red.color = 0xFFFF0000u;
    red.scaleX = red.scaleY = 512; // half a unit wide
    ParticleBlockList list;
    ASSERT_TRUE(list.Init(&pool, red));
    ParticleTrails trails;
    const std::string block = std::string("{ segment_length 1 material ") + kTrailPatternName + " }";
    Lexan lexan;
    ASSERT_TRUE(lexan.LoadMemory(block.data(), block.size(), "gl_trails", LEXAN_PATH_NAMES));
    ASSERT_TRUE(trails.Read(lexan));
    TrailRecordPool records;
    ASSERT_NE(trails.AttachRecord(records, &list), nullptr);

    // Three particles from x = -3 at 10 units a second, 20 steps of 0.025 s:
    // they end at x = 2.
    const float rows[3] = {-2.0f, 0.0f, 2.0f};
    for (const float y : rows) {
        Particle* p = list.AllocParticle();
        p->position = Vec3{-3.0f, y, 0.0f};
        p->velocity = Vec3{10.0f, 0.0f, 0.0f};
    }
    trails.AddTrails(list, 3);
    for (int frame = 0; frame < 20; ++frame) {
        ParticleBlockEntry& entry = list.GetEntry(0);
        for (uint32_t i = 0; i < entry.count; ++i)
            entry.particles[i].position += entry.particles[i].velocity * 0.025f;
        trails.Follow(list);
    }
    trails.Draw(list, 1u, nullptr, 0, Vec3{}, m_render.shared);
    EXPECT_EQ(rend::GetRenderObjectCount(), 1u);
    const std::vector<uint32_t> px = DrawQueue();
    ASSERT_EQ(px.size(), size_t(kTrailBeamShot) * kTrailBeamShot);
    for (const float y : rows) {
        SCOPED_TRACE(y);
        const rend::test::Rgb nearEnd = At(px, 1.0f, y), tail = At(px, -1.0f, y);
        EXPECT_GT(nearEnd.r, 150);
        EXPECT_LT(nearEnd.b, 110);
        EXPECT_GT(tail.r, 50); // fainter towards the tail
        EXPECT_LT(tail.r, nearEnd.r);
        EXPECT_TRUE(IsClear(At(px, 2.6f, y)));  // ahead of the particle
        EXPECT_TRUE(IsClear(At(px, -3.8f, y))); // behind the tail
        EXPECT_TRUE(IsClear(At(px, 0.0f, y + 1.0f)));
    }
    trails.ReleaseRecord(records, &list);
    trails.Destroy();
    list.ReleaseAll();
}

TEST_F(TrailBeamGlTest, SeventyOneFlatBeamsDrawInTwoDrawsAndAllShow) {
    if (!DeviceOpen()) return;
    ASSERT_TRUE(BeamManager::Init(m_render.shared));
    const std::vector<GridBeam> grid = MakeBeamGrid(71, false);
    BeamManager::Get()->Draw();
    EXPECT_EQ(rend::GetRenderObjectCount(), 2u);
    ExpectBeamGrid(DrawQueue(), grid);
}

TEST_F(TrailBeamGlTest, SeventyLaserBeamsDrawAsSeventyTubesInOneDraw) {
    if (!DeviceOpen()) return;
    ASSERT_TRUE(BeamManager::Init(m_render.shared));
    const std::vector<GridBeam> grid = MakeBeamGrid(70, true);
    BeamManager::Get()->Draw();
    EXPECT_EQ(rend::GetRenderObjectCount(), 1u);
    ExpectBeamGrid(DrawQueue(), grid);
}

} // namespace
} // namespace kyv::test

#endif
