// Effects drawn through the UI drawer: the quads and blend pushes recorded
// over the recording device, a pool's draw order, and a sprite's track
// colour on the screen (headless OpenGL).
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EffectTestSupport.h"
#include "UiDrawTestSupport.h"
#include "UiGlTestSupport.h"
#include "render/GlTestSupport.h"
#include "ui/fx/Effect.h"
#include "ui/fx/EffectsPool.h"

// The GL driver's leak suppressions are defined once for the program, in
// UiDrawerGlTest.cpp.

#ifdef KYV_SOURCE_DATA

namespace kyv::test {
namespace {

// Animation "pulse" (looped, 1 s): sprite "face", a 2 x 2 grid over
// (256, 192)-(768, 576) going from red to blue, and sprite "spark", a
// 2 x 2 grid over (0, 0)-(32, 32) drawn additively; both on "white".
uigen::SanimFile DrawFile() {
    uigen::SanimFile file;
    file.baseWidth = 1024;
    file.baseHeight = 768;
    file.anims = {{"pulse", "looped", 1.0f}};
    uigen::SanimSprite face;
    face.name = "face";
    face.rows = 2;
    face.cols = 2;
    face.texture = "white";
    face.grid = {{256, 192, 0, 0}, {768, 192, 1, 0}, {256, 576, 0, 1}, {768, 576, 1, 1}};
    face.tracks = {{"pulse", "sp_col", {2}, {}, {}, RedThenBlue(), {}}};
    face.visibleOn = {"pulse"};
    uigen::SanimSprite spark;
    spark.name = "spark";
    spark.rows = 2;
    spark.cols = 2;
    spark.texture = "white";
    spark.blend = "color_add";
    spark.grid = {{0, 0, 0, 0}, {32, 0, 1, 0}, {0, 32, 0, 1}, {32, 32, 1, 1}};
    spark.visibleOn = {"pulse"};
    file.sprites = {face, spark};
    return file;
}

class EffectRecordingTest : public UiDrawRecordingFixture {
protected:
    void SetUp() override {
        UiDrawRecordingFixture::SetUp();
        if (HasFatalFailure()) return;
        AddTextureResource("white", NewTexture(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFFu)));
        m_fx = AddEffectResource(Resources(), "draw", DrawFile());
    }
    void TearDown() override {
        m_pool.Clear();
        if (UiManager::Get())
            if (IUiResource* resource = Resources().GetResource(m_fx)) resource->Unload();
        UiDrawRecordingFixture::TearDown();
    }
    // Draws the pool as the UI's frame does; the batch's vertices.
    std::vector<ScreenVertex> DrawPool() {
        ScreenQuadBatch_Upload();
        rend::SwapCommandBuffers();
        Drawer()->BeginUiDrawing();
        m_pool.Render();
        Drawer()->EndUiDrawing();
        return Vertices();
    }

    int32_t m_fx = kUiNoResource;
    EffectsPool m_pool;
};

TEST_F(EffectRecordingTest, APoolDrawsItsEffectsInOrderWithTheirBlends) {
    Effect* first = m_pool.AddEffect("draw", 0);
    Effect* second = m_pool.AddEffect("draw", 1);
    ASSERT_TRUE(first && second);
    for (Effect* effect : {first, second}) ASSERT_TRUE(effect->StartAnimation("pulse", 1.0f));
    second->SetPos(Vec2{5, 7});

    // Two quads per effect, the later effect's after (over) the earlier's;
    // the additive sprite inside a blend push of its own.
    std::vector<ScreenVertex> vertices = DrawPool();
    ASSERT_EQ(vertices.size(), 16u);
    EXPECT_FLOAT_EQ(vertices[0].x, 256.0f);
    EXPECT_EQ(vertices[0].colour, kTrackRed);
    EXPECT_FLOAT_EQ(vertices[8].x, 261.0f);
    EXPECT_FLOAT_EQ(vertices[12].y, 7.0f);
    int pushes = 0, pops = 0;
    for (const rend::RenderCommand& command : UiRecordedCommands()) {
        if (command.opcode == uint32_t(rend::RenderOp::PushState)) {
            ++pushes;
            EXPECT_EQ(command.p2, 1u); // additive
        }
        pops += command.opcode == uint32_t(rend::RenderOp::PopState);
    }
    EXPECT_EQ(pushes, 2);
    EXPECT_EQ(pops, 2);

    m_pool.SwapEffects(0, 1);
    vertices = DrawPool();
    ASSERT_EQ(vertices.size(), 16u);
    EXPECT_FLOAT_EQ(vertices[0].x, 261.0f);
    EXPECT_FLOAT_EQ(vertices[8].x, 256.0f);

    // Sprites without a texture, or with a handle that is no texture, draw
    // nothing.
    for (Effect* effect : {first, second}) {
        effect->SetSpriteTexture(0, kUiNoResource);
        effect->SetSpriteTexture(1, m_fx);
    }
    EXPECT_TRUE(DrawPool().empty());
}

constexpr uint32_t kPixelSize = 256;

// The headless OpenGL device with the UI: each test opens a hidden window.
class EffectPixelTest : public UiGlFixture {
protected:
    EffectPixelTest() { m_size = kPixelSize; }
    void SetUp() override {
        UiGlFixture::SetUp();
        if (!DeviceOpen()) return;
        AddTextureResource("white", NewTexture(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFFu)));
        m_fx = AddEffectResource(Resources(), "draw", DrawFile());
    }
    void TearDown() override {
        delete m_effect;
        m_effect = nullptr;
        if (UiManager::Get())
            if (IUiResource* resource = Resources().GetResource(m_fx)) resource->Unload();
        UiGlFixture::TearDown();
    }

    int32_t m_fx = kUiNoResource;
    Effect* m_effect = nullptr;
};

TEST_F(EffectPixelTest, ASpriteShowsItsTracksColourAtTheChosenTime) {
    if (!DeviceOpen()) return;
    m_effect = new Effect(Resources().GetResourceHandleByName(int32_t(kUiResEffect), "draw", true), 0);
    ASSERT_TRUE(m_effect->StartAnimation("pulse", 1.0f));
    m_effect->SetAnimationTime(0.75f); // a quarter red, three quarters blue
    m_effect->Update(0.0f);

    rend::Clear(5, 0xFF000000u);
    Drawer()->BeginUiDrawing();
    m_effect->Render();
    Drawer()->EndUiDrawing();
    ScreenQuadBatch_Upload();
    rend::SwapCommandBuffers();
    rend::ExecuteCommands();
    const std::vector<uint32_t> px = rend::test::ReadBackRenderTarget();
    rend::UnbindSamplers();
    ASSERT_EQ(px.size(), size_t(kPixelSize) * kPixelSize);

    // The middle of the screen is the sprite's; a corner away from both
    // sprites stays clear.
    const uint32_t centre = px[size_t(kPixelSize / 2) * kPixelSize + kPixelSize / 2];
    EXPECT_NEAR(int((centre >> 16) & 0xFFu), 64, 8) << std::hex << centre;
    EXPECT_LE(int((centre >> 8) & 0xFFu), 8) << std::hex << centre;
    EXPECT_NEAR(int(centre & 0xFFu), 191, 8) << std::hex << centre;
    const uint32_t corner = px[size_t(kPixelSize - 4) * kPixelSize + kPixelSize - 4];
    EXPECT_EQ(corner & 0x00FFFFFFu, 0u) << std::hex << corner;
}

} // namespace
} // namespace kyv::test

#endif
