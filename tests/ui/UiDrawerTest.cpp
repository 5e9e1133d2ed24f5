// The UI drawer against the recording device: clipping with its texture
// coordinates, mask transforms, region mapping, tiled and turned quads as
// the batch receives them, the commands a run of quads records (texture
// binds, draws, masks, blend states, the end of a texture target), a full
// batch, and the material around a texture reload.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "UiDrawTestSupport.h"
#include "core/Kernel.h"
#include "render/Material.h"
#include "support/GameTestSupport.h"

#ifdef KYV_SOURCE_DATA

namespace kyv::test {
namespace {

using rend::RenderOp;

// Texture coordinates at a rectangle's left and top edges (u0, v0) and at its right and bottom
// edges (u1, v1). u0 may be the larger one: a mirrored picture runs from 1 down to 0.
struct Uv {
    float u0, v0, u1, v1;
};

// Each coordinate moves by the share of the width or height its edge loses. In "all four edges"
// the clip leaves 10 to 60 of a rectangle 0 to 100 across, so u0 becomes 0.1 and u1 becomes 0.6.
// With reversed coordinates the same rule applies to a negative span: losing the right half takes
// u1 from 0 to 0.5.
TEST(UiDrawerClip, ClipRectTcsCutsTheRectangleAndItsCoordinatesByTheShareEachEdgeLoses) {
    struct Case {
        const char* name;
        UiRect rect, clip;
        Uv in;
        UiRect wantRect;
        Uv want;
    };
    // The last two rows fix what happens when nothing is left to scale. A corner touch collapses
    // the rectangle to a point and a disjoint clip zeroes it, and in both the coordinates stay as
    // they came in. An edge touch still moves them, here u0 to 1.
    const Case cases[] = {
        {"left half cut", {0, 0, 100, 100}, {50, 0, 100, 100}, {0, 0, 1, 1}, {50, 0, 50, 100}, {0.5f, 0, 1, 1}},
        {"all four edges", {0, 0, 100, 100}, {10, 20, 50, 40}, {0, 0, 1, 1}, {10, 20, 50, 40}, {0.1f, 0.2f, 0.6f, 0.6f}},
        {"reversed coordinates", {0, 0, 100, 100}, {0, 0, 50, 100}, {1, 0, 0, 1}, {0, 0, 50, 100}, {1, 0, 0.5f, 1}},
        {"inside the clip", {10, 10, 20, 20}, {0, 0, 100, 100}, {0.2f, 0.3f, 0.4f, 0.5f}, {10, 10, 20, 20},
         {0.2f, 0.3f, 0.4f, 0.5f}},
        // Touching edges keep a line of no width: it is still a quad.
        {"edge touch", {0, 0, 100, 100}, {100, 0, 50, 100}, {0, 0, 1, 1}, {100, 0, 0, 100}, {1, 0, 1, 1}},
        {"corner touch", {0, 0, 100, 100}, {100, 100, 10, 10}, {0, 0, 1, 1}, {100, 100, 0, 0}, {0, 0, 1, 1}},
        {"disjoint", {0, 0, 100, 100}, {200, 0, 10, 10}, {0, 0, 1, 1}, {0, 0, 0, 0}, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiRect rect = c.rect;
        Uv uv = c.in;
        // The rectangle and the four coordinates are changed in place, which is why the loop works
        // on copies of the table's row.
        UiDrawer::ClipRectTcs(rect, c.clip, uv.u0, uv.v0, uv.u1, uv.v1);
        EXPECT_FLOAT_EQ(rect.left, c.wantRect.left);
        EXPECT_FLOAT_EQ(rect.top, c.wantRect.top);
        EXPECT_FLOAT_EQ(rect.width, c.wantRect.width);
        EXPECT_FLOAT_EQ(rect.height, c.wantRect.height);
        EXPECT_NEAR(uv.u0, c.want.u0, 1e-6f);
        EXPECT_NEAR(uv.v0, c.want.v0, 1e-6f);
        EXPECT_NEAR(uv.u1, c.want.u1, 1e-6f);
        EXPECT_NEAR(uv.v1, c.want.v1, 1e-6f);
    }
}

// A value is multiplied by 2048 and held to the range of int16_t. 16 would give 32768, one too
// many, and becomes 32767, while -16 gives -32768, which just fits. Half a unit goes to 0 from
// either side, and NaN has to give 0 too.
TEST(UiDrawerClip, TextureCoordinatesPackAsSignedUnitsOf1Over2048) {
    const struct {
        float value;
        int16_t want;
    } cases[] = {
        {0.5f, 1024},   {-1.0f, -2048},          {1.0f / 4096.0f, 0}, {-1.0f / 4096.0f, 0},
        {16.0f, 32767}, {-16.0f, -32768},        {100.0f, 32767},     {-100.0f, -32768},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(int16_t(UiDrawer::PackTexCoord(c.value)), c.want);
    }
}

// The transform holds scales in t[0] and t[1] and offsets in t[2] and t[3], and takes a region
// coordinate to a fraction of the target's size. In the second case the region runs from 0.5 to 1
// across and must fill the width, so the scale is 2 and the offset -1: 0.5 goes to 0 and 1 goes to
// 1.
TEST(UiDrawerClip, AMaskTransformPutsTheRegionsCornersOnTheMaskRectanglesCorners) {
    const struct {
        UiRect rect;
        float ru0, rv0, ru1, rv1;
        float w, h;
    } cases[] = {
        {{256, 192, 512, 384}, 0, 0, 1, 1, 1024, 768},
        {{0, 0, 1024, 768}, 0.5f, 0.0f, 1.0f, 0.5f, 1024, 768},
        {{10, 20, 30, 40}, 0.25f, 0.5f, 0.75f, 0.625f, 256, 128}, // a texture target's size
    };
    // Both ends of each axis are checked, since one corner alone would not tell a wrong scale from
    // a wrong offset. Multiplying by the target's size turns the fraction back into the
    // rectangle's units.
    for (const auto& c : cases) {
        float t[4];
        UiDrawer::MaskTransform(c.rect, c.w, c.h, c.ru0, c.rv0, c.ru1, c.rv1, t);
        EXPECT_NEAR((c.ru0 * t[0] + t[2]) * c.w, c.rect.left, 1e-3f);
        EXPECT_NEAR((c.ru1 * t[0] + t[2]) * c.w, c.rect.left + c.rect.width, 1e-3f);
        EXPECT_NEAR((c.rv0 * t[1] + t[3]) * c.h, c.rect.top, 1e-3f);
        EXPECT_NEAR((c.rv1 * t[1] + t[3]) * c.h, c.rect.top + c.rect.height, 1e-3f);
    }
    // Here u0 equals u1 and v0 equals v1, so dividing the rectangle's extent by the region's would
    // divide by zero. The scales must come out as exactly 0 instead.
    float t[4];
    UiDrawer::MaskTransform(UiRect{0, 0, 100, 100}, 1024, 768, 0.5f, 0.5f, 0.5f, 0.5f, t);
    EXPECT_EQ(t[0], 0.0f); // a region without extent scales nothing
    EXPECT_EQ(t[1], 0.0f);
}

class UiDrawerTest : public UiDrawRecordingFixture {
protected:
    // One quad as the batch holds it, with corners in the order they were written. u and v are the
    // packed units, so 2048 is a coordinate of 1.
    struct Quad {
        float x[4], y[4];
        int16_t u[4], v[4];
        uint32_t colour;
    };
    // Splits the vertices written so far into groups of four. The test on q + 3 also copes with an
    // empty batch, and vertices short of a whole quad would be left out. The colour is taken from
    // the first corner alone.
    std::vector<Quad> Quads() const {
        std::vector<Quad> quads;
        const std::vector<ScreenVertex> vertices = Vertices();
        for (size_t q = 0; q + 3 < vertices.size(); q += 4) {
            Quad quad{};
            for (size_t i = 0; i < 4; ++i) {
                const ScreenVertex& vertex = vertices[q + i];
                quad.x[i] = vertex.x;
                quad.y[i] = vertex.y;
                quad.u[i] = int16_t(vertex.u);
                quad.v[i] = int16_t(vertex.v);
            }
            quad.colour = vertices[q].colour;
            quads.push_back(quad);
        }
        return quads;
    }
    // The whole virtual screen, passed as a clip that cuts nothing from the quads drawn here.
    static constexpr UiRect kScreen{0, 0, 1024, 768};
};

// Clipping works on the 0 to 1 coordinates of the call, and the result is then mapped into the
// resource's region. For "part", 0 to 1 across becomes 0.5 to 1, packed as 1024 to 2048, and 0 to
// 1 down becomes 0.25 to 0.75, packed as 512 to 1536.
TEST_F(UiDrawerTest, DrawQuadClipsMapsIntoTheRegionAndWritesTheCornersClockwise) {
    const int32_t whole = AddTextureResource("whole", NewTexture(16, 16));
    const int32_t part = AddTextureResource("part", NewTexture(16, 16), 0.5f, 0.25f, 1.0f, 0.75f);
    struct Case {
        const char* name;
        int32_t handle;
        UiRect clip;
        bool drawn;
        float left, right;
        int16_t u0, u1, v0, v1;
    };
    // An edge touch is still written as a quad of no width, while a clip that misses the quad, or
    // a handle without a resource, writes no vertices at all.
    const Case cases[] = {
        {"clipped at 50", whole, {50, 0, 100, 100}, true, 50, 100, 1024, 2048, 0, 2048},
        {"region mapped", part, kScreen, true, 0, 100, 1024, 2048, 512, 1536},
        {"edge touch", whole, {100, 0, 10, 100}, true, 100, 100, 2048, 2048, 0, 2048},
        {"far clip", whole, {500, 500, 10, 10}, false, 0, 0, 0, 0, 0, 0},
        {"dead handle", whole + 100, kScreen, false, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenQuadBatch_Upload(); // a new frame
        Drawer()->DrawQuad(c.clip, c.handle, 0xFF112233u, 0, 0, 1, 1, UiRect{0, 0, 100, 100});
        const std::vector<Quad> quads = Quads();
        ASSERT_EQ(quads.size(), c.drawn ? 1u : 0u);
        if (!c.drawn) continue;
        const Quad& q = quads[0];
        // The corners go left top, right top, right bottom, left bottom, so x and u change between
        // corners 0 and 1, and y and v between corners 1 and 2.
        const float wantX[4] = {c.left, c.right, c.right, c.left};
        const float wantY[4] = {0, 0, 100, 100};
        const int16_t wantU[4] = {c.u0, c.u1, c.u1, c.u0};
        const int16_t wantV[4] = {c.v0, c.v0, c.v1, c.v1};
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(q.x[i], wantX[i]) << i;
            EXPECT_FLOAT_EQ(q.y[i], wantY[i]) << i;
            EXPECT_EQ(q.u[i], wantU[i]) << i;
            EXPECT_EQ(q.v[i], wantV[i]) << i;
        }
        EXPECT_EQ(q.colour, 0xFF112233u);
    }
}

// On a wrapping axis the coordinate is the rectangle's extent over the texture's: 128 units on 64
// texels give 2, packed as 4096, and 16 on 32 give 0.5, packed as 1024. A clamping axis has
// nothing to repeat, so it runs from 0 to 1, and each axis is decided by itself.
TEST_F(UiDrawerTest, RepeatRunsOneTexelPerUnitAlongWrappingAxesAndStretchesAlongClampingOnes) {
    rend::Texture* wrapping = NewTexture(64, 32);
    rend::Texture* clampedU = NewTexture(64, 32);
    // Only the u axis clamps, so the second case must differ from the first in u1 and keep the
    // same v1.
    clampedU->SetAddressU(rend::TADDR_Clamp);
    const int32_t wrap = AddTextureResource("wrap", wrapping);
    const int32_t clamp = AddTextureResource("clamp", clampedU);
    const struct {
        const char* name;
        int32_t handle;
        UiRect rect;
        int quads;
        int16_t u1, v1;
    } cases[] = {
        {"wrapping", wrap, {0, 0, 128, 16}, 1, 4096, 1024},
        {"clamped across", clamp, {0, 0, 128, 16}, 1, 2048, 1024},
        {"empty rectangle", wrap, {5, 5, 0, 0}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenQuadBatch_Upload();
        Drawer()->DrawQuadRepeat(c.rect, kScreen, c.handle, 0xFFFFFFFFu);
        const std::vector<Quad> quads = Quads();
        ASSERT_EQ(int(quads.size()), c.quads);
        if (c.quads == 0) continue;
        EXPECT_EQ(quads[0].u[0], 0);
        // Corner 2 is the right bottom one and so carries the far end of both axes.
        EXPECT_EQ(quads[0].u[2], c.u1);
        EXPECT_EQ(quads[0].v[2], c.v1);
    }
}

// The turn is made in pixels and then taken back to units. With square pixels, corner 0 lies at
// (-50, -25) from the centre and turns to (25, -50), giving 525, 350. At 2048 across it lies at
// (-100, -25) in pixels and turns to (25, -100), which is 12.5 units across and 100 up, giving
// 512.5, 300.
TEST_F(UiDrawerTest, RotatedQuadsTurnInPixelsAndRotatedCoordinatesTurnInsideAFixedQuad) {
    const int32_t handle = AddTextureResource("turn", NewTexture(16, 16), 0.0f, 0.0f, 0.5f, 1.0f);
    // Half of pi, a quarter turn; the second part of the test doubles it for the half turn.
    const float half = std::numbers::pi_v<float> / 2.0f;
    // On a screen twice as wide in pixels, a unit across is half a pixel
    // high: the turned quad keeps its shape in pixels.
    const struct {
        const char* name;
        const char* width;
        float x0, y0, x2, y2;
    } cases[] = {
        {"square pixels", "1024", 525, 350, 475, 450},
        {"wide pixels", "2048", 512.5f, 300, 487.5f, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CvarScope width("r_width", c.width);
        CvarScope height("r_height", "768");
        // The drawer keeps the pixel scales from its last projection set-up, so this has to follow
        // the change of the cvars and come before the draw.
        Drawer()->SetupProjection();
        ScreenQuadBatch_Upload();
        Drawer()->DrawQuadRotated(100, 50, handle, 0xFFFFFFFFu, half, 500, 400);
        const std::vector<Quad> quads = Quads();
        ASSERT_EQ(quads.size(), 1u);
        EXPECT_NEAR(quads[0].x[0], c.x0, 1e-3f);
        EXPECT_NEAR(quads[0].y[0], c.y0, 1e-3f);
        EXPECT_NEAR(quads[0].x[2], c.x2, 1e-3f);
        EXPECT_NEAR(quads[0].y[2], c.y2, 1e-3f);
        EXPECT_EQ(quads[0].u[1], 1024); // the resource's whole region
    }
    // The scales of the last case would otherwise stay in the drawer after its cvar scopes have
    // ended.
    Drawer()->SetupProjection();

    // A half turn about the centre shows the picture upside down in place.
    ScreenQuadBatch_Upload();
    const UiRect rect{0, 0, 100, 100};
    // Here the quad's corners stay put and its coordinates turn about (50, 50). Corner 0 gets what
    // was at the opposite corner, (1, 1), which the region of half the width maps to (0.5, 1),
    // packed as 1024 and 2048.
    Drawer()->DrawQuadRotatedUV(rect, rect, handle, 0xFFFFFFFFu, 2.0f * half, 50, 50, 0, 0, 1, 1);
    const std::vector<Quad> quads = Quads();
    ASSERT_EQ(quads.size(), 1u);
    const int16_t wantU[4] = {1024, 0, 0, 1024};
    const int16_t wantV[4] = {2048, 2048, 0, 0};
    for (int i = 0; i < 4; ++i) {
        // One unit of slack, because the sine and cosine of a rounded pi leave the coordinates a
        // hair off and packing can then land on the neighbouring unit.
        EXPECT_NEAR(quads[0].u[i], wantU[i], 1) << i;
        EXPECT_NEAR(quads[0].v[i], wantV[i], 1) << i;
    }
    EXPECT_FLOAT_EQ(quads[0].x[1], 100.0f);
}

// A run is kept by image and not by handle or texture object: left and right have different
// handles, and the second uses a clone of the atlas, yet one bind and one draw serve both.
TEST_F(UiDrawerTest, QuadsCutFromOneImageShareARunAndAnotherImageStartsOne) {
    rend::Texture* atlas = NewTexture(32, 16);
    const int32_t left = AddTextureResource("left", atlas, 0.0f, 0.0f, 0.5f, 1.0f);
    const int32_t right = AddTextureResource("right", rend::CloneTexture(atlas), 0.5f, 0.0f, 1.0f, 1.0f);
    const int32_t other = AddTextureResource("other", NewTexture(8, 8));
    UiDrawer& drawer = *Drawer();
    const UiRect rect{0, 0, 10, 10};
    drawer.BeginUiDrawing();
    drawer.DrawQuad(kScreen, left, 0xFFFFFFFFu, 0, 0, 1, 1, rect);
    drawer.DrawQuad(kScreen, right, 0xFFFFFFFFu, 0, 0, 1, 1, rect);
    drawer.DrawQuad(kScreen, other, 0xFFFFFFFFu, 0, 0, 1, 1, rect);
    // The last run has no later image to end it, so its draw is recorded by ending the UI drawing.
    drawer.EndUiDrawing();
    EXPECT_FALSE(drawer.IsDrawing());
    const std::vector<rend::RenderCommand> commands = UiRecordedCommands();
    const std::vector<RenderOp> want = {RenderOp::SetTexture, RenderOp::Draw, RenderOp::SetTexture, RenderOp::Draw};
    ASSERT_EQ(UiRecordedOps(), want);
    EXPECT_EQ(commands[0].p2, uintptr_t(rend::PARAM_DiffuseSampler));
    // p3 is where the draw starts and p4 how many indices it takes, six to a quad. The second draw
    // therefore starts at 12, right after the two quads of the first.
    EXPECT_EQ(commands[1].p3, 0u);
    EXPECT_EQ(commands[1].p4, 12u); // two quads in one draw
    EXPECT_EQ(commands[3].p3, 12u);
    EXPECT_EQ(commands[3].p4, 6u);
}

// The masks are taken all or none. With one live and one dead handle, BeginMask still submits the
// quads that were waiting, but records no mask texture, count or transform and leaves masking off.
TEST_F(UiDrawerTest, MasksRecordTheirTexturesCountAndTransformsAndADeadFurtherMaskActivatesNone) {
    const int32_t image = AddTextureResource("image", NewTexture(8, 8));
    const int32_t mask = AddTextureResource("mask", NewTexture(8, 8), 0.0f, 0.0f, 0.5f, 0.5f);
    UiDrawer& drawer = *Drawer();
    const UiRect quad{0, 0, 10, 10};
    const UiRect maskRect{256, 192, 512, 384};

    drawer.DrawQuad(kScreen, image, 0xFFFFFFFFu, 0, 0, 1, 1, quad);
    drawer.BeginMask(mask, mask + 7, kUiNoResource, maskRect, maskRect, UiRect{});
    const std::vector<RenderOp> flushedOnly = {RenderOp::SetTexture, RenderOp::Draw};
    EXPECT_EQ(UiRecordedOps(), flushedOnly);
    EXPECT_FALSE(drawer.IsMasking());
    // Drops what was recorded so far, so that the next check sees the commands of the second
    // BeginMask alone.
    rend::SwapCommandBuffers();

    drawer.BeginMask(mask, mask, kUiNoResource, maskRect, UiRect{0, 0, 1024, 768}, UiRect{});
    EXPECT_TRUE(drawer.IsMasking());
    const std::vector<rend::RenderCommand> commands = UiRecordedCommands();
    const std::vector<RenderOp> want = {RenderOp::SetTexture, RenderOp::SetTexture, RenderOp::SetPin,
                                        RenderOp::SetFloat4Array};
    ASSERT_EQ(UiRecordedOps(), want);
    EXPECT_EQ(commands[0].p2, uintptr_t(rend::PARAM_AmbOcclSampler));
    EXPECT_EQ(commands[1].p2, uintptr_t(rend::PARAM_LightmapSampler));
    EXPECT_EQ(commands[2].p2, uintptr_t(rend::PIN_User2));
    // The number of active masks, which must match the two transform rows sent after it.
    EXPECT_EQ(commands[2].p3, 2u);
    ASSERT_EQ(commands[3].p4, 2u);
    // The command holds only the position of its rows in the command data, so the values are
    // looked up there. The first row belongs to the first mask: the rectangle spans 0.25 to 0.75
    // of the screen and the region 0 to 0.5, which gives scale 1 and offset 0.25 both ways.
    const rend::CommandUnit* row = rend::GetCommandData(uint32_t(commands[3].p3));
    ASSERT_NE(row, nullptr);
    // The mask's region (half the texture each way) covers the rectangle.
    EXPECT_FLOAT_EQ(row->f[0], 1.0f);
    EXPECT_FLOAT_EQ(row->f[1], 1.0f);
    EXPECT_FLOAT_EQ(row->f[2], 0.25f);
    EXPECT_FLOAT_EQ(row->f[3], 0.25f);
    rend::SwapCommandBuffers();

    drawer.DrawQuad(kScreen, image, 0xFFFFFFFFu, 0, 0, 1, 1, quad);
    drawer.EndMask();
    EXPECT_FALSE(drawer.IsMasking());
    const std::vector<rend::RenderCommand> end = UiRecordedCommands();
    // There is no texture bind here: the image bound by the first quad is still in force, across
    // the swaps and the masks.
    ASSERT_EQ(end.size(), 2u);
    EXPECT_EQ(end[0].opcode, uint32_t(RenderOp::Draw)); // the masked quad goes first
    EXPECT_EQ(end[1].opcode, uint32_t(RenderOp::SetPin));
    EXPECT_EQ(end[1].p3, 0u);
}

// A change of blend state would also apply to quads still waiting, so both the push and the pop
// submit them first. Modes -1 and 99 push state 2 rather than nothing, so that the caller's
// PopBlend still has a push to match.
TEST_F(UiDrawerTest, BlendPushesAndPopsEndTheRunAndStayPaired) {
    const int32_t image = AddTextureResource("image", NewTexture(8, 8));
    UiDrawer& drawer = *Drawer();
    const struct {
        int32_t mode;
        uintptr_t pushed;
    } cases[] = {{1, 1}, {2, 2}, {-1, 2}, {99, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        rend::SwapCommandBuffers();
        drawer.DrawQuad(kScreen, image, 0xFFFFFFFFu, 0, 0, 1, 1, UiRect{0, 0, 10, 10});
        drawer.PushBlend(c.mode);
        drawer.DrawQuad(kScreen, image, 0xFFFFFFFFu, 0, 0, 1, 1, UiRect{0, 0, 10, 10});
        drawer.PopBlend();
        const std::vector<rend::RenderCommand> commands = UiRecordedCommands();
        std::vector<RenderOp> ops = UiRecordedOps();
        // Only the first case binds the image, as it stays bound for the later ones. The bind is
        // taken out so that one expected list fits every case.
        if (!ops.empty() && ops[0] == RenderOp::SetTexture) ops.erase(ops.begin());
        const std::vector<RenderOp> want = {RenderOp::Draw, RenderOp::PushState, RenderOp::Draw, RenderOp::PopState};
        ASSERT_EQ(ops, want);
        // Counted from the end, where push, draw and pop are the last three, so the index holds
        // with or without the leading bind.
        const rend::RenderCommand& push = commands[commands.size() - 3];
        EXPECT_EQ(push.p1, 0u); // the blend slot
        EXPECT_EQ(push.p2, c.pushed);
        EXPECT_EQ(commands.back().p1, 0u);
    }
}

// The waiting quads must be submitted before the target ends, or they would be drawn after it,
// outside the texture they were meant for.
TEST_F(UiDrawerTest, RenderToTexFinishSubmitsTheQuadsThenEndsTheTarget) {
    const int32_t image = AddTextureResource("image", NewTexture(8, 8));
    Drawer()->DrawQuad(kScreen, image, 0xFFFFFFFFu, 0, 0, 1, 1, UiRect{0, 0, 10, 10});
    Drawer()->RenderToTexFinish();
    const std::vector<rend::RenderCommand> commands = UiRecordedCommands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[1].opcode, uint32_t(RenderOp::Draw));
    EXPECT_EQ(commands[2].opcode, uint32_t(RenderOp::EndRenderToTex));
    EXPECT_EQ(commands[2].p1, 1u);
}

// QueueQuad checks the handle before it takes room in the batch or binds a texture, so a dead one
// leaves both the vertices and the commands untouched.
TEST_F(UiDrawerTest, QuadsPastTheBatchAreDroppedAndADeadHandleQueuesNothing) {
    const int32_t image = AddTextureResource("image", NewTexture(8, 8));
    const float x[4] = {0, 10, 10, 0}, y[4] = {0, 0, 10, 10}, u[4] = {0, 1, 1, 0}, v[4] = {0, 0, 1, 1};
    Drawer()->QueueQuad(x, y, u, v, image + 5, 0xFFFFFFFFu);
    EXPECT_EQ(ScreenQuadBatch_GetWriteIndex(), 0u);
    EXPECT_TRUE(UiRecordedCommands().empty()); // nothing bound

    while (ScreenQuadBatch_GetWriteIndex() < kScreenQuadBatchVertices - 4) ASSERT_NE(ScreenQuadBatch_AllocQuad(), nullptr);
    // The loop above leaves room for a single quad. The first of these three fills the batch to
    // its limit and the other two are counted as dropped.
    for (int i = 0; i < 3; ++i) Drawer()->DrawQuad(kScreen, image, 0xFFFFFFFFu, 0, 0, 1, 1, UiRect{0, 0, 10, 10});
    EXPECT_EQ(ScreenQuadBatch_GetWriteIndex(), kScreenQuadBatchVertices);
    EXPECT_EQ(ScreenQuadBatch_GetDroppedQuads(), 2u);
    ScreenQuadBatch_Upload();
}

// Counts the kernel's wait event of the drawer.
class WaitEventSpy final : public KernelModule {
public:
    // Other events pass through uncounted, so the tally depends on the wait event alone.
    bool HandleEvent(const KernelEvent& event) override {
        if (event.id == UiResourceManager::kWaitForRenderEvent) ++m_waits;
        return true;
    }
    int m_waits = 0;
};

// Releasing the material first sends the wait event, once, and then forgets the bound texture as
// well, so that a later SetTexture is not taken for a repeat of the old binding.
TEST_F(UiDrawerTest, ATextureReloadRemakesTheMaterialWithItsImageTechniqueAfterTheWorkersWait) {
    WaitEventSpy spy;
    const int32_t index = GetKernel()->AddModule(&spy);
    ASSERT_GE(index, 0);
    GetKernel()->Subscribe(index, UiResourceManager::kWaitForRenderEvent);
    const int32_t image = AddTextureResource("image", NewTexture(8, 8));
    Drawer()->SetTexture(image);
    ASSERT_EQ(Drawer()->GetBoundTextureHandle(), image);

    Drawer()->ReleaseMaterial();
    EXPECT_EQ(spy.m_waits, 1);
    EXPECT_EQ(Drawer()->GetMaterial(), nullptr);
    EXPECT_EQ(Drawer()->GetBoundTextureHandle(), kUiNoResource);

    EXPECT_TRUE(Drawer()->RecreateMaterial());
    ASSERT_NE(Drawer()->GetMaterial(), nullptr);
    // The pin is read from the new material itself, which shows that RecreateMaterial sets it
    // again and does not just make a material.
    EXPECT_EQ(rend::GetPinBits(Drawer()->GetMaterial()->pins, rend::PIN_User0), 3u);

    // The manager's reload brackets the resource manager's with both.
    spy.m_waits = 0;
    EXPECT_TRUE(UiManager::Get()->ReloadResources(kUiResTexture, "", ""));
    // The drawer's release accounts for one wait, so a second has to come from the rest of the
    // reload. Only the minimum is fixed.
    EXPECT_GE(spy.m_waits, 2);
    EXPECT_NE(Drawer()->GetMaterial(), nullptr);
    // The kernel works through the address of a local object, so the module has to be removed
    // before spy goes out of scope.
    GetKernel()->RemoveModule(index);
}

TEST_F(UiDrawerTest, RemapTextureLoadsAnImageIntoTheResourcesTextureAndADeadHandleChangesNothing) {
    rend::Texture* texture = NewTexture(8, 8);
    const int32_t image = AddTextureResource("image", texture);
    // Compared only after the failed call, where the very same map must still be in place.
    const rend::TexMap* before = texture->map;
    EXPECT_FALSE(Drawer()->RemapTexture("textures\\misc\\no_texture", image + 9));
    EXPECT_EQ(texture->map, before);
    ASSERT_TRUE(Drawer()->RemapTexture("textures\\misc\\no_texture", image));
    ASSERT_NE(texture->map, nullptr);
    EXPECT_STREQ(texture->map->name.c_str(), "textures\\misc\\no_texture");
}

// Changing r_width does not reach the drawer until the event makes it set the projection again.
// 2048 pixels over 1024 units give 2 pixels to a unit, and the unit scale is the inverse, 0.5.
TEST_F(UiDrawerTest, ADeviceResetSetsTheProjectionAgain) {
    CvarScope width("r_width", "2048");
    KernelEvent reset{103, 0, 0};
    UiManager::Get()->HandleKernelEvent(reset);
    EXPECT_FLOAT_EQ(Drawer()->GetPixelScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(Drawer()->GetUnitScaleX(), 0.5f);
}

} // namespace
} // namespace kyv::test

#endif
