// The text draw state over the recording device: what a draw of a laid-out
// buffer records (blend push and pop, page bindings, pins, one draw per page
// run), where its quads land (pixel alignment, cuts of partly visible
// characters, missing glyphs), what it refuses, the projection and the masks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "TextDrawTestSupport.h"
#include "core/Cvar.h"
#include "text/FontInternal.h"
#include "text/ScreenQuadBatch.h"
#include "text/TextDraw.h"
#include "text/TextLayout.h"
#include "render/Material.h"
#include "render/MaterialParams.h"
#include "render/ShaderParams.h"

namespace kyv::test {
namespace {

#ifdef KYV_LAID_OUT_DATA

using Buffer = TextLayoutBufferOf<4, 4>;
// The four bytes differ from each other, so channels in the wrong order would show in the
// vertices.
constexpr uint32_t kRunColour = 0xFF336699u;

// One line at (x, y), 20 high, spaces advancing 4, one run over first .. last.
void OneLine(Buffer& buffer, float x, float y, int32_t first, int32_t last) {
    buffer.lineCount = 1;
    TextLine& line = buffer.GetLine(0);
    // Clear comes before the assignments, which it could otherwise undo; the same goes for Reset
    // on the run below.
    line.Clear();
    line.x = x;
    line.y = y;
    line.width = 200.0f;
    line.height = 20.0f;
    line.spaceAdvance = 4.0f;
    line.runCount = 1;
    TextRun& run = line.GetRun(0);
    run.Reset();
    // Both ends are inclusive, so 0 .. 3 covers the four characters of "AB C". The visible range
    // equals the whole range, as for a run that no clipping has touched; tests that need a cut set
    // the clip amounts themselves.
    run.first = run.firstVisible = first;
    run.last = run.lastVisible = last;
    run.colour = kRunColour;
}

// Gives each test a text draw state that is set up and a command list that is empty, so the
// recorded commands are those of the test's own calls. Quads are read straight from the batch's
// vertices, without an upload.
class TextDrawTest : public TextRecordingFixture {
protected:
    void SetUp() override {
        TextRecordingFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function only, so this one has to
        // stop by itself.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(m_state.Setup());
        // Starts a new command list, so that nothing recorded during setup is counted by a test.
        rend::SwapCommandBuffers();
    }
    void TearDown() override {
        m_state.Release();
        // The cvars outlive the test, and some tests change them. At 1024 x 768 one virtual unit
        // is one pixel, which the expected positions of the other tests rely on.
        if (Cvar* width = FindCvar("r_width")) width->SetFromString("1024");
        if (Cvar* height = FindCvar("r_height")) height->SetFromString("768");
        TextRecordingFixture::TearDown();
    }
    // The index counts from the start of the frame, four vertices to a quad: 0 is the left top
    // corner, 1 lies on the right edge and 2 is the right bottom corner. An upload starts the
    // count again.
    const ScreenVertex& Vertex(uint32_t i) const { return ScreenQuadBatch_GetVertices()[i]; }
    rend::Vector4 Transform() const {
        // The transform is read back from the material instance, so the tests see what the shader
        // parameter holds and not a copy kept by the state.
        const rend::MaterialParam* slot =
            rend::MaterialInstance::FindParam(rend::PARAM_UserParam0_Float4, m_state.GetMaterial());
        return slot ? slot->GetFloat4() : rend::Vector4{};
    }

    TextDrawState m_state;
};

TEST_F(TextDrawTest, SetupMakesAnInstanceOfTheUiPatternWithPinUser0) {
    rend::MaterialInstance* instance = m_state.GetMaterial();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->pattern->name, "misc\\ui");
    EXPECT_EQ(rend::GetPinBits(instance->pins, rend::PIN_User0), 1u);
    // The state holds the only reference to its instance.
    EXPECT_EQ(instance->refs.load(), 1);
    // The virtual screen of 1024 x 768 spans 2 units of clip space, hence 2 / 1024 = 1 / 512 and 2
    // / 768 = 1 / 384. The y scale is negative because text positions grow downwards.
    const rend::Vector4 t = Transform();
    EXPECT_FLOAT_EQ(t.x, 1.0f / 512.0f);
    EXPECT_FLOAT_EQ(t.y, -1.0f / 384.0f);
}

TEST_F(TextDrawTest, OneColourOnOnePageRecordsOneDrawBetweenOnePushAndOnePop) {
    FontInternal atlas;
    FillAtlas(atlas, {NewPage()});
    Buffer buffer;
    const char* text = "AB C";
    OneLine(buffer, 100.0f, 50.0f, 0, 3);
    m_state.Draw(buffer, text, &atlas);

    using Op = rend::RenderOp;
    EXPECT_EQ(RecordedOps(), (std::vector<Op>{Op::PushState, Op::SetTexture, Op::SetPin, Op::Draw, Op::PopState}));
    const std::vector<rend::RenderCommand> all = RecordedCommands();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].p1, 0u); // the blend slot
    // The blend mode in force when a test has set none.
    EXPECT_EQ(all[0].p2, 2u);
    EXPECT_EQ(all[1].p2, uintptr_t(rend::PARAM_DiffuseSampler));
    EXPECT_EQ(all[1].p3, rend::RenderCommand::FromPointer(m_pages[0]));
    EXPECT_EQ(all[2].p2, uintptr_t(rend::PIN_User0));
    EXPECT_EQ(all[2].p3, 0u); // a page built at run time
    EXPECT_EQ(all[3].p3, 0u);
    // Three quads of six indices; the space moves the pen but makes no quad.
    EXPECT_EQ(all[3].p4, 18u);
    EXPECT_FALSE(m_state.IsDrawing());

    // A, B, then C after the space (its advance 4), each 10 wide, moved to
    // the pixel centres.
    ASSERT_EQ(ScreenQuadBatch_GetWriteIndex(), 12u);
    // The pen stands at 100, 110 and, after B and the space, 120 + 4 = 124. With one pixel per
    // virtual unit, the pixel centre lies 0.5 further on.
    const float lefts[] = {100.5f, 110.5f, 124.5f};
    for (uint32_t q = 0; q < 3; ++q) {
        SCOPED_TRACE(q);
        EXPECT_FLOAT_EQ(Vertex(4 * q).x, lefts[q]);
        EXPECT_FLOAT_EQ(Vertex(4 * q + 1).x, lefts[q] + 10.0f);
        EXPECT_FLOAT_EQ(Vertex(4 * q).y, 50.5f);
        EXPECT_FLOAT_EQ(Vertex(4 * q + 2).y, 70.5f);
        // Packed coordinates in 2048ths: u runs from 512 (0.25) to 1536 (0.75), v from 1024 (0.5)
        // to 2048 (1.0).
        EXPECT_EQ(Vertex(4 * q).u, 512);
        EXPECT_EQ(Vertex(4 * q).v, 1024);
        EXPECT_EQ(Vertex(4 * q + 2).u, 1536);
        EXPECT_EQ(Vertex(4 * q + 2).v, 2048);
        for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(Vertex(4 * q + k).colour, kRunColour);
    }

    // The page stays bound: a second draw records no binding.
    rend::SwapCommandBuffers();
    m_state.Draw(buffer, text, &atlas);
    EXPECT_EQ(RecordedOps(), (std::vector<Op>{Op::PushState, Op::Draw, Op::PopState}));
}

TEST_F(TextDrawTest, GlyphsAlternatingBetweenPagesRecordOneDrawPerChange) {
    FontInternal atlas;
    FillAtlas(atlas, {NewPage(), NewPage()}, 1.0f, 8.0f, 1.0f, FontDesc::kCreationHomemade);
    const float tcs[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // Moves B to the second page and leaves the other glyphs on the first, so a change of letter
    // is a change of page.
    atlas.SetSymbolForTesting('B', 1.0f, 8.0f, 1.0f, 1, tcs);
    // The symbol was replaced after the atlas was filled, so the virtual metrics are brought up to
    // date before drawing.
    atlas.UpdateVirtualMetrics();

    const struct {
        const char* text;
        std::vector<uintptr_t> firsts;
        std::vector<uintptr_t> counts;
    } cases[] = {
        {"ABAB", {0, 6, 12, 18}, {6, 6, 6, 6}},
        {"AABB", {0, 12}, {12, 12}},
    };
    // Quads keep the order of the text and are not sorted by page. ABAB therefore needs four draws
    // of one quad, each starting 6 indices on, while AABB needs two draws of two quads.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        rend::SwapCommandBuffers();
        // Starts the vertices at 0 again, as the expected first indices assume.
        ScreenQuadBatch_Upload();
        Buffer buffer;
        OneLine(buffer, 0.0f, 0.0f, 0, int32_t(std::strlen(c.text)) - 1);
        m_state.Draw(buffer, c.text, &atlas);
        const std::vector<rend::RenderCommand> draws = RecordedCommands(rend::RenderOp::Draw);
        ASSERT_EQ(draws.size(), c.firsts.size());
        for (size_t i = 0; i < draws.size(); ++i) {
            EXPECT_EQ(draws[i].p3, c.firsts[i]);
            EXPECT_EQ(draws[i].p4, c.counts[i]);
        }
        // Each change binds the page and says the page keeps its coverage in alpha.
        const std::vector<rend::RenderCommand> pins = RecordedCommands(rend::RenderOp::SetPin);
        // One binding per draw holds only because of the order of the cases: ABAB leaves the
        // second page bound, so AABB has to bind the first page anew. After a case ending on the
        // first page, its first draw would need no binding and the counts would differ.
        EXPECT_EQ(RecordedCommands(rend::RenderOp::SetTexture).size(), draws.size());
        for (const rend::RenderCommand& pin : pins) EXPECT_EQ(pin.p3, 1u);
    }
}

TEST_F(TextDrawTest, TheBlendModeIsPushedAroundEveryDrawAndBadModesAreRefused) {
    FontInternal atlas;
    FillAtlas(atlas, {NewPage()});
    Buffer buffer;
    OneLine(buffer, 0.0f, 0.0f, 0, 0);
    m_state.SetBlendMode(5);
    // 8 and -1 are both out of range; each logs a warning and leaves 5 in force.
    m_state.SetBlendMode(8);
    m_state.SetBlendMode(-1);
    EXPECT_EQ(m_state.GetBlendMode(), 5);
    EXPECT_EQ(m_log.Texts(LOG_WARNING).size(), 2u);
    m_state.Draw(buffer, "A", &atlas);
    const std::vector<rend::RenderCommand> pushes = RecordedCommands(rend::RenderOp::PushState);
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].p2, 5u);
    EXPECT_EQ(RecordedCommands(rend::RenderOp::PopState).size(), 1u);
}

TEST_F(TextDrawTest, PixelAlignmentMovesTheQuadToAPixelCentre) {
    FindCvar("r_width")->SetFromString("1280");
    FindCvar("r_height")->SetFromString("960");
    // Takes the new screen size into the scales that the alignment uses: 1.25 pixels per virtual
    // unit, 0.8 units per pixel.
    m_state.UpdateProjection();
    FontInternal atlas;
    // With nothing on either side of the glyph, the quad's left edge is the pen itself and the
    // expected values show the alignment alone.
    FillAtlas(atlas, {NewPage()}, 0.0f, 10.0f, 0.0f);

    const struct {
        bool alignX, alignY;
        float left, top;
    } cases[] = {
        // (floor(100.3 x 1.25) + 0.5) x 0.8 = 100.4; (floor(50.3 x 1.25) + 0.5) x 0.8 = 50.
        {true, true, 100.4f, 50.0f},
        {false, true, 100.3f, 50.0f},
        {true, false, 100.4f, 50.3f},
    };
    // An axis without alignment keeps the pen's own coordinate, which shows that the two switches
    // work independently.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alignX << c.alignY);
        ScreenQuadBatch_Upload();
        m_state.SetPixelAlign(c.alignX, c.alignY);
        Buffer buffer;
        OneLine(buffer, 100.3f, 50.3f, 0, 0);
        m_state.Draw(buffer, "A", &atlas);
        ASSERT_EQ(ScreenQuadBatch_GetWriteIndex(), 4u);
        EXPECT_NEAR(Vertex(0).x, c.left, 1e-4);
        EXPECT_NEAR(Vertex(0).y, c.top, 1e-4);
        // The quad moves; its size stays.
        EXPECT_NEAR(Vertex(1).x - Vertex(0).x, 10.0f * 1024.0f / 1280.0f, 1e-4);
    }
}

TEST_F(TextDrawTest, ScreenPixelsAndTheVirtualScreenSetTransformAndScales) {
    FindCvar("r_width")->SetFromString("1280");
    FindCvar("r_height")->SetFromString("960");
    // Positions are now pixels, so the transform follows the screen size, and both scales between
    // pixels and units become 1.
    m_state.UseScreenPixels();
    EXPECT_TRUE(m_state.UsesScreenPixels());
    EXPECT_FLOAT_EQ(Transform().x, 2.0f / 1280.0f);
    EXPECT_FLOAT_EQ(Transform().y, -2.0f / 960.0f);
    EXPECT_FLOAT_EQ(m_state.GetPixelsPerVirtualX(), 1.0f);
    EXPECT_FLOAT_EQ(m_state.GetVirtualPerPixelY(), 1.0f);

    // The virtual screen fills the real one whatever its size, so the transform is back at its
    // first values and the screen size shows only in the scales: 1024 / 1280 = 768 / 960 = 0.8.
    m_state.UseVirtualScreen();
    EXPECT_FLOAT_EQ(Transform().x, 1.0f / 512.0f);
    EXPECT_FLOAT_EQ(Transform().y, -1.0f / 384.0f);
    EXPECT_FLOAT_EQ(m_state.GetVirtualPerPixelX(), 0.8f);
    EXPECT_FLOAT_EQ(m_state.GetVirtualPerPixelY(), 0.8f);
    EXPECT_FLOAT_EQ(m_state.GetPixelsPerVirtualX(), 1.25f);
    EXPECT_FLOAT_EQ(m_state.GetPixelsPerVirtualY(), 1.25f);

    // A screen size of 0 leaves the scales finite.
    FindCvar("r_width")->SetFromString("0");
    m_state.UpdateProjection();
    // A plain 1024 / 0 would be infinite and would spread to whatever is multiplied by it.
    EXPECT_TRUE(std::isfinite(m_state.GetVirtualPerPixelX()));
}

TEST_F(TextDrawTest, CutCharactersKeepTheirTexelsInPlace) {
    FontInternal atlas;
    FillAtlas(atlas, {NewPage()}, 0.0f, 10.0f, 0.0f);
    // Without alignment the edges expected below are exactly the cut ones, with no half pixel
    // added.
    m_state.SetPixelAlign(false, false);
    // The glyph spans u 0.25 .. 0.75 over 10 units, v 0.5 .. 1 over 20.
    const struct {
        const char* name;
        // A cut must shorten the texture range in proportion, or the whole glyph would be squeezed
        // into the smaller quad. Cutting 3 of 10 units on the right takes 0.3 x 0.5 = 0.15 off u,
        // so 0.75 becomes 0.6; cutting 5 of 20 at the top adds 0.25 x 0.5 = 0.125 to v, so 0.5
        // becomes 0.625.
        float clipLeft, clipRight, clipTop, clipBottom, lineHeight;
        float left, right, top, bottom;
        float uLeft, uRight, vTop, vBottom;
    } cases[] = {
        {"right edge", 0, 3, 0, 0, 20, 100, 107, 50, 70, 0.25f, 0.6f, 0.5f, 1.0f},
        {"left edge", 2, 0, 0, 0, 20, 102, 110, 50, 70, 0.35f, 0.75f, 0.5f, 1.0f},
        {"both edges", 2, 3, 0, 0, 20, 102, 107, 50, 70, 0.35f, 0.6f, 0.5f, 1.0f},
        {"top", 0, 0, 5, 0, 20, 100, 110, 55, 70, 0.25f, 0.75f, 0.625f, 1.0f},
        {"bottom", 0, 0, 0, 5, 20, 100, 110, 50, 65, 0.25f, 0.75f, 0.5f, 0.875f},
        // A bottom cut inside the line spacing leaves the glyph whole.
        {"bottom in the spacing", 0, 0, 0, 4, 30, 100, 110, 50, 70, 0.25f, 0.75f, 0.5f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenQuadBatch_Upload();
        Buffer buffer;
        OneLine(buffer, 100.0f, 50.0f, 0, 0);
        TextLine& line = buffer.GetLine(0);
        // The line may be higher than its glyph of 20. At height 30 and a bottom cut of 4, the
        // visible part ends at 50 + 30 - 4 = 76, below the glyph's end at 70, so nothing is taken
        // off.
        line.height = c.lineHeight;
        line.clipTop = c.clipTop;
        line.clipBottom = c.clipBottom;
        line.GetRun(0).clipLeft = c.clipLeft;
        line.GetRun(0).clipRight = c.clipRight;
        m_state.Draw(buffer, "A", &atlas);
        ASSERT_EQ(ScreenQuadBatch_GetWriteIndex(), 4u);
        EXPECT_FLOAT_EQ(Vertex(0).x, c.left);
        EXPECT_FLOAT_EQ(Vertex(2).x, c.right);
        EXPECT_FLOAT_EQ(Vertex(0).y, c.top);
        EXPECT_FLOAT_EQ(Vertex(2).y, c.bottom);
        // Compared in packed form, as the vertex stores it: 0.625, for example, is 1280.
        EXPECT_EQ(Vertex(0).u, ScreenQuadBatch_PackTexCoord(c.uLeft));
        EXPECT_EQ(Vertex(2).u, ScreenQuadBatch_PackTexCoord(c.uRight));
        EXPECT_EQ(Vertex(0).v, ScreenQuadBatch_PackTexCoord(c.vTop));
        EXPECT_EQ(Vertex(2).v, ScreenQuadBatch_PackTexCoord(c.vBottom));
    }
}

TEST_F(TextDrawTest, NothingIsDrawnForABufferOfAnotherTextOrWithoutAtlas) {
    FontInternal atlas;
    FillAtlas(atlas, {NewPage()});
    const struct {
        const char* name;
        const char* text;
        // Character positions, both inclusive. The first case starts inside the text, yet even its
        // valid part must not be drawn, since the run ends past the text.
        int32_t first, last;
        bool withAtlas;
        int32_t lines;
    } cases[] = {
        {"laid out for a longer text", "AB", 0, 5, true, 1},
        {"a run starting past the text", "AB", 2, 2, true, 1},
        {"a negative position", "AB", -3, 1, true, 1},
        {"empty text", "", 0, 0, true, 1},
        {"no atlas", "AB", 0, 1, false, 1},
        {"no lines", "AB", 0, 1, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rend::SwapCommandBuffers();
        Buffer buffer;
        OneLine(buffer, 0.0f, 0.0f, c.first, c.last);
        // Set after OneLine, which always makes the count 1.
        buffer.lineCount = c.lines;
        m_state.Draw(buffer, c.text, c.withAtlas ? &atlas : nullptr);
        // A refused draw leaves no push or pop behind either.
        EXPECT_TRUE(RecordedCommands().empty());
        // No upload comes between the cases, so a single quad written by one of them would also
        // fail those after it.
        EXPECT_EQ(ScreenQuadBatch_GetWriteIndex(), 0u);
    }
    // A run left without visible characters is skipped, the rest is drawn.
    rend::SwapCommandBuffers();
    Buffer buffer;
    OneLine(buffer, 0.0f, 0.0f, 0, 1);
    TextLine& line = buffer.GetLine(0);
    line.runCount = 2;
    // A reset run has no visible characters, which is a normal state and must not have the whole
    // buffer refused like the positions above.
    line.GetRun(1).Reset();
    m_state.Draw(buffer, "AB", &atlas);
    EXPECT_EQ(ScreenQuadBatch_GetWriteIndex(), 8u);
}

TEST_F(TextDrawTest, AGlyphWithoutPageLeavesNoGapAndHighBytesIndexAsUnsigned) {
    FontInternal atlas;
    FillAtlas(atlas, {NewPage()});
    const float tcs[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // Page -1 means that the glyph has no page. It keeps widths of 1 + 8 + 1, so any advance it
    // took would move the glyphs after it by 10.
    atlas.SetSymbolForTesting('X', 1.0f, 8.0f, 1.0f, -1, tcs);
    // 1 + 18 + 1 makes this glyph 20 wide, twice the others, so a lookup of the wrong symbol shows
    // in the positions. Where char is signed, the byte 0xE9 is -23 and would index before the
    // start of a table.
    atlas.SetSymbolForTesting(0xE9, 1.0f, 18.0f, 1.0f, 0, tcs);
    atlas.UpdateVirtualMetrics();
    m_state.SetPixelAlign(false, false);
    Buffer buffer;
    // The literal is split because a hex escape takes in all hex digits that follow it, and B is
    // one.
    const char* text = "AX\xE9" "B";
    OneLine(buffer, 100.0f, 0.0f, 0, 3);
    m_state.Draw(buffer, text, &atlas);
    // Four characters but three quads: the X writes none.
    ASSERT_EQ(ScreenQuadBatch_GetWriteIndex(), 12u);
    // A at 100 (A = 1: the quad starts at the pen), the X takes no room, so
    // the 0xE9 glyph (20 wide) stands at 110 and B at 130.
    EXPECT_FLOAT_EQ(Vertex(0).x, 100.0f);
    EXPECT_FLOAT_EQ(Vertex(4).x, 110.0f);
    EXPECT_FLOAT_EQ(Vertex(5).x, 130.0f);
    EXPECT_FLOAT_EQ(Vertex(8).x, 130.0f);
}

TEST_F(TextDrawTest, MasksFlushFirstThenBindTheirTexturesCountAndRects) {
    FontInternal atlas;
    FillAtlas(atlas, {NewPage()});
    rend::Texture* mask1 = NewPage();
    rend::Texture* mask3 = NewPage();
    // Quads pending in the batch from a draw whose flush another writer owes.
    ASSERT_NE(ScreenQuadBatch_AllocQuad(), nullptr);

    const TextRect r1{512.0f, 384.0f, 256.0f, 192.0f}, r2{0, 0, 1, 1}, r3{0.0f, 0.0f, 1024.0f, 768.0f};
    // The middle texture is null on purpose: its slot gets no binding, but its rect keeps its
    // place among the three.
    m_state.SetMaskTextures3(mask1, r1, nullptr, r2, mask3, r3);
    using Op = rend::RenderOp;
    // The pending quad is drawn first; after the bindings it would be drawn with masks that were
    // not set when it was written.
    EXPECT_EQ(RecordedOps(),
              (std::vector<Op>{Op::Draw, Op::SetTexture, Op::SetTexture, Op::SetPin, Op::SetFloat4Array}));
    const std::vector<rend::RenderCommand> all = RecordedCommands();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[1].p2, uintptr_t(rend::PARAM_AmbOcclSampler));
    EXPECT_EQ(all[1].p3, rend::RenderCommand::FromPointer(mask1));
    EXPECT_EQ(all[2].p2, uintptr_t(rend::PARAM_ColormapSampler));
    EXPECT_EQ(all[2].p3, rend::RenderCommand::FromPointer(mask3));
    EXPECT_EQ(all[3].p2, uintptr_t(rend::PIN_User2));
    EXPECT_EQ(all[3].p3, 3u); // the highest mask bound
    EXPECT_EQ(all[4].p2, uintptr_t(rend::PARAM_UserParam0_Float4 + 3));
    // There is one row per slot, the empty one included. The reads up to row[2] below need all
    // three.
    ASSERT_EQ(all[4].p4, 3u);
    // The command carries only the place of the rows, in p3; the floats themselves lie in the
    // command data.
    const rend::CommandUnit* row = rend::GetCommandData(uint32_t(all[4].p3));
    ASSERT_NE(row, nullptr);
    EXPECT_FLOAT_EQ(row[0].f[0], 0.25f); // width / 1024
    EXPECT_FLOAT_EQ(row[0].f[1], 0.25f); // height / 768
    EXPECT_FLOAT_EQ(row[0].f[2], 0.5f);  // x / 1024
    EXPECT_FLOAT_EQ(row[0].f[3], 0.5f);  // y / 768
    // The third rect is 1024 wide, 1024 / 1024 = 1, and it stands in row 2 although the second
    // mask is missing.
    EXPECT_FLOAT_EQ(row[2].f[0], 1.0f);
    EXPECT_TRUE(m_state.IsMasked());

    // No first texture: nothing at all.
    rend::SwapCommandBuffers();
    m_state.SetMaskTexture(nullptr, r1);
    EXPECT_TRUE(RecordedCommands().empty());

    // One mask, then clearing: the count goes back to 0, the textures stay.
    m_state.SetMaskTexture(mask1, r1);
    // The last pin command is the one that sets the mask count, here 1 for a single mask.
    EXPECT_EQ(RecordedCommands(Op::SetPin).back().p3, 1u);
    rend::SwapCommandBuffers();
    m_state.ClearMaskTextures();
    // No draw comes first this time, because the earlier mask call left no quad pending.
    EXPECT_EQ(RecordedOps(), (std::vector<Op>{Op::SetPin}));
    EXPECT_EQ(RecordedCommands()[0].p3, 0u);
    EXPECT_FALSE(m_state.IsMasked());
}

#endif // KYV_LAID_OUT_DATA

} // namespace
} // namespace kyv::test
