// The debug text over the recording device with a fake font manager: the
// fonts and material of Init, cell sizes, colour codes, glyph placement,
// console cells, the flush, the 511-character limit, and printing without a
// font, which draws nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TextDrawTestSupport.h"
#include "core/Kernel.h"
#include "text/DebugText.h"
#include "text/FontInternal.h"
#include "text/ScreenQuadBatch.h"
#include "support/LogCapture.h"
#include "render/Material.h"
#include "render/MaterialParams.h"
#include "render/RenderDevice.h"
#include "render/ShaderParams.h"

namespace kyv::test {
namespace {

#ifdef KYV_LAID_OUT_DATA

// The fixture feeds these sizes to its atlases as metrics and the tests expect them back as the
// debug text's cell size. The glyphs are also 10 wide, so one quad fills exactly one cell.
constexpr float kCellWidth = 10.0f;
constexpr float kCellHeight = 12.0f;

// The glyph a quad shows, read back from its u0 (value / 256).
int32_t GlyphOf(const ScreenVertex& v) { return v.u / 8; }

// Connects the debug text to a fake font manager that hands out three hand-made atlases. The drawn
// quads stay in the ScreenQuadBatch and the render commands in the recording, where the tests read
// both back.
class DebugTextTest : public TextRecordingFixture {
protected:
    // The atlases must have their page, glyphs and virtual metrics before DebugText_Init, because
    // Init requests its fonts from the manager and takes the cell size from them.
    void SetUp() override {
        TextRecordingFixture::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so it is checked here
        // before the renderer is used.
        if (HasFatalFailure()) return;
        m_page = NewPage();
        for (FontInternal& atlas : m_atlases) {
            FontDesc desc = DebugText_FontDesc();
            // The three atlases get the same metrics, so the fonts differ only in the order in
            // which the manager hands them out.
            atlas.SetMetricsForTesting(desc, 8.0f, kCellHeight, kCellWidth);
            ASSERT_TRUE(atlas.AddPageForTesting(m_page));
            // The counter is 32 bits wide because a uint8_t would wrap from 255 to 0 and never
            // reach 256.
            for (uint32_t value = 32; value < 256; ++value) SetGlyph(atlas, uint8_t(value), 0.0f, 10.0f, 0.0f);
            atlas.UpdateVirtualMetrics();
            m_fonts.Add(&atlas);
        }
        SetFontManager(&m_fonts);
        ASSERT_TRUE(DebugText_Init());
        DebugText_CurrentColour = 0xFFFFFFFFu;
        // Discards the commands recorded by Init, so a test that counts commands, such as the
        // single SetTexture after SetFont, sees only its own.
        rend::SwapCommandBuffers();
    }
    // Shutdown runs while the font manager is still set. The colour is a global, so it is put back
    // to white for the next test.
    void TearDown() override {
        DebugText_Shutdown();
        SetFontManager(nullptr);
        // The pages go before the renderer.
        for (FontInternal& atlas : m_atlases) atlas.ReleasePages();
        DebugText_CurrentColour = 0xFFFFFFFFu;
        TextRecordingFixture::TearDown();
    }
    // Glyph `value` with u from value / 256 to (value + 1) / 256.
    static void SetGlyph(FontInternal& atlas, uint8_t value, float a, float b, float c) {
        // The left coordinate encodes the glyph's own code, which is what GlyphOf recovers. 'A' is
        // 65, so u0 = 65/256; the vertex holds it in steps of 1/2048, which gives 520, and 520 / 8
        // = 65.
        const float tcs[4] = {float(value) / 256.0f, 0.0f, float(value + 1) / 256.0f, 1.0f};
        atlas.SetSymbolForTesting(value, a, b, c, 0, tcs);
    }
    // The write index counts vertices, four to a quad. Within a quad vertex 0 is the top left
    // corner, vertex 1 has the right x and vertex 2 the bottom y.
    uint32_t QuadCount() const { return ScreenQuadBatch_GetWriteIndex() / 4; }
    const ScreenVertex& Quad(uint32_t q) const { return ScreenQuadBatch_GetVertices()[4 * q]; }

    rend::Texture* m_page = nullptr;
    FontInternal m_atlases[3];
    FakeFontManager m_fonts;
};

TEST_F(DebugTextTest, InitObtainsTheThreeDebugFontsAndSelectsTheEightPixelOne) {
    // The request order 8, 16, 6 is also the order of the font indices checked below, so the
    // entries of heights must stay in that order.
    ASSERT_EQ(m_fonts.m_requests.size(), 3u);
    const float heights[] = {8.0f, 16.0f, 6.0f};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const FontDesc& desc = m_fonts.m_requests[i].desc;
        EXPECT_EQ(desc.fontName, "Lucida Console");
        EXPECT_EQ(desc.style, FontDesc::kStyleNormal);
        EXPECT_EQ(desc.creationType, FontDesc::kCreationHomemade);
        EXPECT_TRUE(desc.isMonospaced);
        EXPECT_EQ(desc.codePage, 1251);
        EXPECT_FALSE(desc.isHieroglyphic);
        EXPECT_TRUE(desc.isSystem);
        EXPECT_EQ(m_fonts.m_requests[i].height, heights[i]);
        EXPECT_FALSE(m_fonts.m_requests[i].scaled);
    }
    EXPECT_EQ(DebugText_Font8, 0);
    EXPECT_EQ(DebugText_Font16, 1);
    EXPECT_EQ(DebugText_Font6, 2);
    EXPECT_EQ(DebugText_GetFont(), DebugText_Font8);
    EXPECT_FLOAT_EQ(DebugText_GetCellWidth(), kCellWidth);
    EXPECT_FLOAT_EQ(DebugText_GetCellHeight(), kCellHeight);
    rend::MaterialInstance* instance = DebugText_GetMaterial();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(rend::GetPinBits(instance->pins, rend::PIN_User0), 1u);
}

TEST_F(DebugTextTest, SetFontScalesTheCellsAndBindsThePageOfA) {
    // The cvars are set before SetFont because the cell size is computed there. Changing them
    // later leaves it alone, as the end of this test shows.
    FindCvar("r_width")->SetFromString("2048");
    FindCvar("r_height")->SetFromString("1536");
    DebugText_SetFont(DebugText_Font16);
    // The atlas's metrics were taken at 1024 x 768: twice the screen, twice the cell.
    EXPECT_FLOAT_EQ(DebugText_GetCellHeight(), 2.0f * kCellHeight);
    const std::vector<rend::RenderCommand> bound = RecordedCommands(rend::RenderOp::SetTexture);
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_EQ(bound[0].p1, rend::RenderCommand::FromPointer(DebugText_GetMaterial()));
    EXPECT_EQ(bound[0].p2, uintptr_t(rend::PARAM_DiffuseSampler));
    EXPECT_EQ(bound[0].p3, rend::RenderCommand::FromPointer(m_page));

    // The device reset recomputes the screen scale only. The kernel's
    // broadcasts reach the listener too (the shutdown while the last render
    // task may still draw with the material) and change nothing.
    const float cellHeight = DebugText_GetCellHeight();
    const auto screenScale = [] {
        return rend::MaterialInstance::FindParam(rend::PARAM_UserParam0_Float4, DebugText_GetMaterial())
            ->GetFloat4();
    };
    const rend::Vector4 before = screenScale();
    // The screen size changes before the broadcasts, so a listener that recomputed the scale on
    // one of these events would be caught by the comparison with the old value.
    FindCvar("r_width")->SetFromString("800");
    FindCvar("r_height")->SetFromString("600");
    for (int32_t id : {EV_START, EV_PAUSE, EV_RESUME, EV_SHUTDOWN}) {
        SCOPED_TRACE(testing::Message() << "event " << id);
        GetKernel()->Broadcast(KernelEvent{id, 0, 0});
        EXPECT_FLOAT_EQ(screenScale().x, before.x);
        EXPECT_FLOAT_EQ(screenScale().y, before.y);
    }
    GetKernel()->Send(Kernel::kAllSubscribers, KernelEvent{rend::kEventDeviceAfterReset, 0, 0});
    const rend::Vector4 scale = screenScale();
    // The scale maps pixels to a clip range two units wide: 800 * 2/800 = 2. The y factor is
    // negative because screen y grows downward.
    EXPECT_FLOAT_EQ(scale.x, 2.0f / 800.0f);
    EXPECT_FLOAT_EQ(scale.y, -2.0f / 600.0f);
    // Still the 24 pixels computed for a height of 1536, although r_height is now 600. Only
    // another SetFont would change it.
    EXPECT_FLOAT_EQ(DebugText_GetCellHeight(), cellHeight);
}

TEST_F(DebugTextTest, ColourCodesChangeTheColourAndOtherCaretsAreDrawn) {
    const uint32_t white = 0xFFFFFFFFu, yellow = 0xFFFFFF00u;
    // A start colour that none of the codes in the table produces, so an unchanged colour can be
    // told from one set by a code.
    DebugText_CurrentColour = 0xFF00FFFFu;
    const uint32_t start = DebugText_CurrentColour;
    // In "^3A^^7B" the code ^3 turns A yellow, the next caret is followed by another caret and is
    // drawn, and ^7 turns B white. Only the digits 0 to 7 form codes, so ^8 is two glyphs. A blank
    // advances the pen by a cell without adding a quad, which puts the B of "A B" in cell 2.
    const struct {
        const char* text;
        std::vector<int32_t> glyphs;
        std::vector<uint32_t> colours;
        std::vector<float> cells; // pen position of each quad, in cells
    } cases[] = {
        {"^3A^^7B", {'A', '^', 'B'}, {yellow, yellow, white}, {0, 1, 2}},
        {"^8", {'^', '8'}, {start, start}, {0, 1}},
        {"A^", {'A', '^'}, {start, start}, {0, 1}},
        {"A B", {'A', 'B'}, {start, start}, {0, 2}},
        {"^0^1x", {'x'}, {0xFFFF0000u}, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Empties the batch so that quad numbers start at 0 for this case. The first case ends in
        // white and the second expects the start colour again, so a code lasts only for its own
        // text.
        ScreenQuadBatch_Upload();
        DebugText_Print(c.text, 20.0f, 30.0f);
        ASSERT_EQ(QuadCount(), c.glyphs.size());
        for (uint32_t q = 0; q < QuadCount(); ++q) {
            EXPECT_EQ(GlyphOf(Quad(q)), c.glyphs[q]);
            EXPECT_EQ(Quad(q).colour, c.colours[q]);
            // Quads sit half a pixel off the given position. The B of "A B" is in cell 2: 20.5 + 2
            // * 10 = 40.5.
            EXPECT_FLOAT_EQ(Quad(q).x, 20.5f + c.cells[q] * kCellWidth);
            EXPECT_FLOAT_EQ(Quad(q).y, 30.5f);
            EXPECT_FLOAT_EQ(ScreenQuadBatch_GetVertices()[4 * q + 2].y, 30.5f + kCellHeight);
        }
    }
    // Without colour codes every byte is a glyph.
    ScreenQuadBatch_Upload();
    DebugText_PrintfPlain(0.0f, 0.0f, "^%d%s", 3, "A");
    EXPECT_EQ(QuadCount(), 3u);
    EXPECT_EQ(Quad(2).colour, start);
}

TEST_F(DebugTextTest, EachGlyphRoundsItsOwnLeftEdge) {
    // A negative a moves the left edge: 10 - 1 + 0.5 = 9.5. A positive a or c widens the quad
    // instead: 2 + 5 + 1 = 8, from 10.5 to 18.5. A negative c does not narrow it: the third quad
    // stays 6 wide. The pen position 10.7 drops its fraction and gives 10.5, not 11.5.
    const struct {
        float a, b, c, x;
        float x0, x1;
    } cases[] = {
        {-1.0f, 8.0f, 0.0f, 10.0f, 9.5f, 17.5f},
        {2.0f, 5.0f, 1.0f, 10.0f, 10.5f, 18.5f},
        {0.0f, 6.0f, -2.0f, 10.7f, 10.5f, 16.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c);
        // Atlas 0 is the one behind the 8 pixel font that Init selected. The virtual metrics need
        // no update because a single glyph does not depend on its advance.
        SetGlyph(m_atlases[0], 'A', c.a, c.b, c.c);
        ScreenQuadBatch_Upload();
        DebugText_Printf(c.x, 0.0f, "A");
        ASSERT_EQ(QuadCount(), 1u);
        EXPECT_FLOAT_EQ(ScreenQuadBatch_GetVertices()[0].x, c.x0);
        EXPECT_FLOAT_EQ(ScreenQuadBatch_GetVertices()[1].x, c.x1);
    }
}

TEST_F(DebugTextTest, ConsoleCellsTakeThePaletteColourWithTheGivenAlpha) {
    // A null cell pointer, a zero count and a negative count each draw nothing, so the batch is
    // still empty after the three calls.
    DebugText_PrintCells(nullptr, 0.0f, 0.0f, 3, 255);
    // A cell is two bytes, the character and then its colour index, of which only the low three
    // bits count.
    const uint8_t cells[] = {'A', 9, ' ', 2, 'B', 2, 'C', 0x7F};
    DebugText_PrintCells(cells, 0.0f, 0.0f, 0, 255);
    DebugText_PrintCells(cells, 0.0f, 0.0f, -4, 255);
    EXPECT_EQ(QuadCount(), 0u);

    DebugText_PrintCells(cells, 5.0f, 7.0f, 4, 0x80);
    ASSERT_EQ(QuadCount(), 3u);
    EXPECT_EQ(Quad(0).colour, 0x80FF0000u); // index 9 AND 7 = ^1
    EXPECT_EQ(Quad(1).colour, 0x8000FF00u);
    EXPECT_EQ(Quad(2).colour, 0x80FFFFFFu); // 0x7F AND 7 = ^7
    // The blank adds no quad but keeps its place, so quad 1 is the B of cell 2: 5.5 + 20 = 25.5.
    EXPECT_FLOAT_EQ(Quad(1).x, 5.5f + 2.0f * kCellWidth);
    EXPECT_FLOAT_EQ(Quad(1).y, 7.5f);
}

TEST_F(DebugTextTest, FlushRecordsThePendingQuadsThenTheBlendPop) {
    using Op = rend::RenderOp;
    // With nothing pending there is no draw, yet the pop is recorded. A flush therefore has to be
    // matched by a PushBlendMode, as in the second half.
    DebugText_Flush();
    EXPECT_EQ(RecordedOps(), (std::vector<Op>{Op::PopState}));

    rend::SwapCommandBuffers();
    rend::PushBlendMode(2);
    DebugText_Print("AB", 0.0f, 0.0f);
    DebugText_Flush();
    EXPECT_EQ(RecordedOps(), (std::vector<Op>{Op::PushState, Op::Draw, Op::PopState}));
    const std::vector<rend::RenderCommand> draws = RecordedCommands(Op::Draw);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].p2, rend::RenderCommand::FromPointer(DebugText_GetMaterial()));
    // Two quads of two triangles each take 2 * 6 = 12 indices.
    EXPECT_EQ(draws[0].p4, 12u);
}

TEST_F(DebugTextTest, TextsAreCutAt511CharactersAndANullTextDrawsThePreviousOne) {
    const std::string longText(600, 'x');
    DebugText_Print(longText.c_str(), 0.0f, 0.0f);
    EXPECT_EQ(QuadCount(), 511u);
    ScreenQuadBatch_Upload();
    DebugText_Printf(0.0f, 0.0f, "%s", longText.c_str());
    EXPECT_EQ(QuadCount(), 511u);

    ScreenQuadBatch_Upload();
    DebugText_Print("ab", 0.0f, 0.0f);
    // The null text repeats "ab" at the new position, so the text of the last print has to survive
    // between calls. Quads 2 and 3 are the repetition.
    DebugText_Print(nullptr, 0.0f, 20.0f);
    ASSERT_EQ(QuadCount(), 4u);
    EXPECT_EQ(GlyphOf(Quad(3)), 'b');
    EXPECT_FLOAT_EQ(Quad(3).y, 20.5f);
}

TEST_F(DebugTextTest, WithoutAFontNothingIsDrawn) {
    // An index that names no font leaves -1 selected, and the four print functions must then
    // return without touching the batch.
    DebugText_SetFont(99);
    EXPECT_EQ(DebugText_GetFont(), -1);
    const uint8_t cells[] = {'A', 1};
    DebugText_Printf(0.0f, 0.0f, "A%d", 1);
    DebugText_Print("A", 0.0f, 0.0f);
    DebugText_PrintfPlain(0.0f, 0.0f, "A");
    DebugText_PrintCells(cells, 0.0f, 0.0f, 1, 255);
    EXPECT_EQ(ScreenQuadBatch_GetWriteIndex(), 0u);

    // Nor without a font manager.
    DebugText_SetFont(DebugText_Font8);
    SetFontManager(nullptr);
    // The selected index outlives the missing manager: once the manager is back, the same print
    // draws its four vertices without another SetFont.
    DebugText_Print("A", 0.0f, 0.0f);
    EXPECT_EQ(ScreenQuadBatch_GetWriteIndex(), 0u);
    SetFontManager(&m_fonts);
    DebugText_Print("A", 0.0f, 0.0f);
    EXPECT_EQ(ScreenQuadBatch_GetWriteIndex(), 4u);

    // A start that gets no debug font says so for each height and fails (the
    // fake manager has only three fonts to give).
    LogCapture log;
    // SetUp has already used up the three fonts. The message for height 6, the last one requested,
    // shows that Init goes on after the first failure.
    EXPECT_FALSE(DebugText_Init());
    EXPECT_TRUE(log.Has(LOG_ERROR, "DebugText_Init: cannot obtain the debug font 'Lucida Console' at 8"));
    EXPECT_TRUE(log.Has(LOG_ERROR, "DebugText_Init: cannot obtain the debug font 'Lucida Console' at 6"));
}

#endif // KYV_LAID_OUT_DATA

} // namespace
} // namespace kyv::test
