// Text layout: rectangles, flag normalisation, markup, spacings, word wrap,
// justification, alignment, full buffers and the alpha rewrite of colour codes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "text/TextLayout.h"
#include "render/RenderDevice.h"
#include "TextLayoutTestSupport.h"
#include "TextTestSupport.h"

namespace kyv {
namespace {

using test::RunSpan;

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kGiven = 0xFF102030u;
constexpr uint32_t kYellow = 0xFFFFFF00u;

class TextLayoutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CloseCvarRegistration(); }

    void SetUp() override { test::FillFixedAtlas(m_atlas, -1); }

    void Layout(const char* text, int32_t flags, const TextRect& rect = TextRect{0, 0, 1000, 500},
                const TextRect* clipRect = nullptr, float charSpacing = 0, float wordSpacing = 0,
                float lineSpacing = 0) {
        LayoutText(*m_buffer, text, &m_atlas, rect, clipRect, kGiven, flags, charSpacing, wordSpacing, lineSpacing);
    }

    std::vector<std::vector<RunSpan>> Lines() const { return LinesOf(*m_buffer); }

    static std::vector<std::vector<RunSpan>> LinesOf(const TextLayoutBuffer& buffer) {
        std::vector<std::vector<RunSpan>> lines;
        for (int32_t i = 0; i < buffer.lineCount; ++i) {
            const TextLine& line = buffer.GetLine(i);
            std::vector<RunSpan> runs;
            for (int32_t r = 0; r < line.runCount; ++r) {
                const TextRun& run = line.GetRun(r);
                runs.push_back({run.first, run.last, run.colour});
            }
            lines.push_back(runs);
        }
        return lines;
    }

    const TextLine& Line(int32_t i) const { return m_buffer->GetLine(i); }
    const TextRun& Run(int32_t line, int32_t run) const { return m_buffer->GetLine(line).GetRun(run); }

    FontInternal m_atlas;
    std::unique_ptr<TextLayoutBuffer> m_buffer = std::make_unique<ManagerTextLayoutBuffer>();
};

TEST(TextRectTest, IntersectionNearEqualityAndEdgeConstruction) {
    struct Case {
        TextRect a, b, expected;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},      // contained
        {{0, 0, 10, 10}, {10, 0, 5, 10}, {10, 0, 0, 10}},  // touching edges overlap
        {{0, 0, 10, 10}, {10.5f, 0, 5, 10}, {0, 0, 0, 0}}, // disjoint: the zero rect
        {{0, 0, 10, 10}, {0, -20, 10, 5}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.b.x << "," << c.b.y << "," << c.b.width << "," << c.b.height);
        const TextRect r = IntersectTextRects(c.a, c.b);
        EXPECT_FLOAT_EQ(r.x, c.expected.x);
        EXPECT_FLOAT_EQ(r.y, c.expected.y);
        EXPECT_FLOAT_EQ(r.width, c.expected.width);
        EXPECT_FLOAT_EQ(r.height, c.expected.height);
    }
    EXPECT_TRUE(TextRectsNearlyEqual({1, 2, 3, 4}, {1.0009f, 2, 3, 3.9991f}));
    EXPECT_FALSE(TextRectsNearlyEqual({1, 2, 3, 4}, {1, 2, 3.002f, 4}));
    // A width lost against a large x in single precision is 0, as it would be
    // for a rectangle kept by its edges.
    const TextRect far = MakeTextRect(1.0e8f, 5.0f, 1.0f, 2.0f);
    EXPECT_EQ(far.width, 0.0f);
    EXPECT_EQ(far.height, 2.0f);
}

TEST(TextLayoutFlagsTest, NormalisationKeepsOneBitPerAxis) {
    const struct {
        int32_t in, out;
    } cases[] = {
        {0, 0x11},
        {0x6, 0x12},     // centre wins over right
        {0xC, 0x14},     // right wins over justify
        {0x8, 0x18},
        {0x60, 0x21},    // middle wins over bottom
        {0x41, 0x41},
        {0x180, 0x111},  // wrap clears "pipe is a character"
        {0x380, 0x111},  // ... and "no clip"
        {0x280, 0x291},  // without wrap both stay
        {0x1400, 0x1411}, // other bits pass through
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(NormalizeLayoutFlags(c.in), c.out);
    }
}

TEST_F(TextLayoutTest, MarkupCodesSplitRunsAndTakeNoRoom) {
    const struct {
        const char* text;
        int32_t flags;
        std::vector<std::vector<RunSpan>> lines;
    } cases[] = {
        {"AB@FF00FF00CD", 0, {{{0, 1, kGiven}, {11, 12, 0xFF00FF00u}}}},
        {"AB@FF00FF00CD", TEXT_NO_MARKUP, {{{0, 12, kGiven}}}},
        {"#@FF00FF00CD", 0, {{{1, 11, kGiven}}}},            // escaped code is text
        {"A^8B", 0, {{{0, 3, kGiven}}}},
        {"AB^", 0, {{{0, 2, kGiven}}}},
        {"A^3B", 0, {{{0, 0, kGiven}, {3, 3, kYellow}}}},
        {"^3A^^7B", 0, {{{2, 3, kYellow}, {6, 6, kWhite}}}},  // "^" before a code is text
        {"##A", 0, {{{1, 2, kGiven}}}},
        {"#A", 0, {{{0, 1, kGiven}}}},                       // "#" escapes only code characters
        {"#^3A", 0, {{{1, 3, kGiven}}}},
        {"#|A", 0, {{{1, 2, kGiven}}}},
        {"@FF0000", 0, {{{0, 6, kGiven}}}},                  // fewer than eight characters follow
        {"@zz000000X", 0, {{{9, 9, 0u}}}},                   // no leading hex digit: 0
        {"@FF00GG00X", 0, {{{9, 9, 0xFF00u}}}},              // leading hex digits only
        {"a|b", 0, {{{0, 0, kGiven}}, {{2, 2, kGiven}}}},
        {"a|b", TEXT_PIPE_IS_CHARACTER, {{{0, 2, kGiven}}}},
        {"ab|", 0, {{{0, 1, kGiven}}}},                      // no empty last line
        {"a||b", 0, {{{0, 0, kGiven}}, {}, {{3, 3, kGiven}}}},
        {"^3", 0, {{}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << c.text << "\" flags " << c.flags);
        Layout(c.text, c.flags);
        EXPECT_EQ(Lines(), c.lines);
        for (int32_t i = 0; i < m_buffer->lineCount; ++i) EXPECT_TRUE(Line(i).endsWithBreak);
    }
}

TEST_F(TextLayoutTest, WidthsFollowAdvancesAndSpacings) {
    const struct {
        const char* text;
        float charSpacing, wordSpacing;
        float width;
        float secondRunX;
    } cases[] = {
        {"AB@FF00FF00CD", 0, 0, 40, 20},
        {"A B", 0, 0, 24, -1},
        {"A B", 2, 3, (10 + 2) + (4 + 3) + (10 + 2), -1},
        {"iW^3\xE9", 0, 0, 4 + 16 + 12, 20},        // a byte above 127 indexes as unsigned
        {"A  ", 0, 0, 18, -1},                      // without wrap trailing spaces count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Layout(c.text, 0, {0, 0, 1000, 500}, nullptr, c.charSpacing, c.wordSpacing);
        ASSERT_EQ(m_buffer->lineCount, 1);
        EXPECT_FLOAT_EQ(Line(0).width, c.width);
        EXPECT_FLOAT_EQ(Line(0).height, test::kLineHeight);
        EXPECT_FLOAT_EQ(Line(0).spaceAdvance, test::kSpaceAdvance + c.wordSpacing);
        if (c.secondRunX >= 0) {
            ASSERT_EQ(Line(0).runCount, 2);
            EXPECT_FLOAT_EQ(Run(0, 1).x, c.secondRunX);
            EXPECT_FLOAT_EQ(Run(0, 1).visibleX, c.secondRunX);
        }
    }
    // Line spacing adds to every line's height.
    Layout("a|b", 0, {0, 0, 1000, 500}, nullptr, 0, 0, 5);
    ASSERT_EQ(m_buffer->lineCount, 2);
    EXPECT_FLOAT_EQ(Line(0).height, 25);
    EXPECT_FLOAT_EQ(Line(1).y, 25);
    EXPECT_EQ(Run(0, 0).spaces, 0);
    Layout("a b  c", 0);
    EXPECT_EQ(Run(0, 0).spaces, 3);
}

TEST_F(TextLayoutTest, NothingIsLaidOutWithoutTextAtlasOrArea) {
    Layout("abc", 0);
    ASSERT_EQ(m_buffer->lineCount, 1);
    LayoutText(*m_buffer, "abc", nullptr, {0, 0, 100, 100}, nullptr, kGiven, 0, 0, 0, 0);
    EXPECT_EQ(m_buffer->lineCount, 0);
    for (const char* text : {static_cast<const char*>(nullptr), ""}) {
        Layout("abc", 0);
        Layout(text, 0);
        EXPECT_EQ(m_buffer->lineCount, 0);
        EXPECT_TRUE(IsZeroTextRect(m_buffer->rect));
    }
    Layout("abc", 0, {5, 5, 0, 0});
    EXPECT_EQ(m_buffer->lineCount, 0);
    // Zero width alone is an area: the text is laid out (and clipped away).
    Layout("abc", 0, {5, 5, 0, 10});
    EXPECT_EQ(m_buffer->lineCount, 1);
}

TEST_F(TextLayoutTest, StoredRectIsTheClipRectOnlyWhileClipping) {
    const TextRect rect{10, 20, 300, 200};
    const TextRect clip{0, 0, 50, 50};
    const struct {
        int32_t flags;
        const TextRect* clipRect;
        TextRect expected;
    } cases[] = {
        {0, &clip, clip},
        {0, nullptr, rect},
        {TEXT_NO_CLIP, &clip, rect},
        {TEXT_NO_CLIP | TEXT_WORD_WRAP, &clip, clip}, // wrapped text is always clipped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        Layout("abc", c.flags, rect, c.clipRect, 1.5f);
        EXPECT_TRUE(TextRectsNearlyEqual(m_buffer->rect, c.expected));
        EXPECT_FLOAT_EQ(m_buffer->charSpacing, 1.5f);
    }
}

TEST_F(TextLayoutTest, WordWrapBreaksBeforeTheOverflowingWord) {
    const struct {
        const char* text;
        float rectWidth;
        std::vector<std::vector<RunSpan>> lines;
        std::vector<float> widths;
        std::vector<bool> breaks; // endsWithBreak per line
    } cases[] = {
        // A line's first word never overflows.
        {"abcdefgh", 30, {{{0, 7, kGiven}}}, {80}, {true}},
        // The trailing space is not counted.
        {"abc def", 30, {{{0, 2, kGiven}}, {{4, 6, kGiven}}}, {30, 30}, {false, true}},
        {"abc def ghi", 75, {{{0, 6, kGiven}}, {{8, 10, kGiven}}}, {64, 24}, {false, true}},
        // The right edge is met within 0.001.
        {"abc def", 64.0f, {{{0, 6, kGiven}}}, {64}, {true}},
        {"abc def", 63.99f, {{{0, 2, kGiven}}, {{4, 6, kGiven}}}, {30, 30}, {false, true}},
        // A colour change inside the moved word: the word keeps both colours.
        {"abc de^3f", 40, {{{0, 2, kGiven}}, {{4, 5, kGiven}, {8, 8, kYellow}}}, {30, 30}, {false, true}},
        // A colour code before the moved word leaves an empty run behind.
        {"abc ^3def", 45, {{{0, 3, kGiven}, {6, 3, kYellow}}, {{6, 8, kYellow}}}, {30, 30}, {false, true}},
        // ... or none when the word's first character already overflows.
        {"abc ^3def", 40, {{{0, 3, kGiven}}, {{6, 8, kYellow}}}, {30, 30}, {false, true}},
        // An escaped code stays text on the next line.
        {"abc #@FF00FF00", 100, {{{0, 3, kGiven}, {5, 3, kGiven}}, {{5, 13, kGiven}}}, {30, 90}, {false, true}},
        // A line holding no non-space character measures 0.
        {"abc|   |d", 500, {{{0, 2, kGiven}}, {{4, 6, kGiven}}, {{8, 8, kGiven}}}, {30, 0, 10}, {true, true, true}},
        {"a||b", 500, {{{0, 0, kGiven}}, {}, {{3, 3, kGiven}}}, {10, 0, 10}, {true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << c.text << "\" in " << c.rectWidth);
        Layout(c.text, TEXT_WORD_WRAP, {0, 0, c.rectWidth, 500});
        ASSERT_EQ(Lines(), c.lines);
        for (size_t i = 0; i < c.widths.size(); ++i) {
            SCOPED_TRACE(i);
            const TextLine& line = Line(int32_t(i));
            EXPECT_FLOAT_EQ(line.width, c.widths[i]);
            EXPECT_EQ(line.endsWithBreak, c.breaks[i]);
            EXPECT_FLOAT_EQ(line.y, float(i) * test::kLineHeight);
            if (line.runCount > 0) {
                EXPECT_FLOAT_EQ(Run(int32_t(i), 0).x, 0.0f);
            }
        }
    }
    // The trailing space moves out of the wrapped line's space count.
    Layout("ab cd ef", TEXT_WORD_WRAP, {0, 0, 50, 500});
    ASSERT_EQ(m_buffer->lineCount, 2);
    EXPECT_EQ(Run(0, 0).spaces, 1);
    EXPECT_EQ(Run(0, 0).last, 4);
    for (float width : {40.0f, 45.0f}) {
        SCOPED_TRACE(width);
        Layout("abc ^3def ghi", TEXT_WORD_WRAP, {0, 0, width, 500});
        ASSERT_EQ(m_buffer->lineCount, 3);
        EXPECT_EQ(Run(0, 0).spaces, 0); // the space before the code is trailing too
    }
}

TEST_F(TextLayoutTest, JustifiedLinesFillTheRectExceptTheLastAndBrokenOnes) {
    // "aa ^3bb cc" is 68 wide: the two spaces share the 2 units left.
    Layout("aa ^3bb cc dd", TEXT_WORD_WRAP | TEXT_ALIGN_JUSTIFY, {0, 0, 70, 500});
    ASSERT_EQ(m_buffer->lineCount, 2);
    EXPECT_FLOAT_EQ(Line(0).width, 70);
    EXPECT_FLOAT_EQ(Line(0).spaceAdvance, test::kSpaceAdvance + 1);
    ASSERT_EQ(Line(0).runCount, 2);
    EXPECT_FLOAT_EQ(Run(0, 1).x, 24 + 1);
    EXPECT_FLOAT_EQ(Run(0, 1).visibleX, 24 + 1);
    EXPECT_FLOAT_EQ(Line(1).width, 20); // the last line is not stretched
    EXPECT_FLOAT_EQ(Line(1).spaceAdvance, test::kSpaceAdvance);

    // Every line but the last that holds spaces is as wide as the rect.
    Layout("one two three four five six seven eight nine ten", TEXT_WORD_WRAP | TEXT_ALIGN_JUSTIFY,
           {0, 0, 123, 500});
    ASSERT_GT(m_buffer->lineCount, 2);
    for (int32_t i = 0; i + 1 < m_buffer->lineCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(Line(i).width, 123, 0.001);
    }
    // A line ended by "|" is not stretched.
    Layout("aa bb|cc", TEXT_WORD_WRAP | TEXT_ALIGN_JUSTIFY, {0, 0, 70, 500});
    EXPECT_FLOAT_EQ(Line(0).width, 44);

    // With one run per line the space before "cc" lies in no run: the inner
    // space of "aa " still counts and takes the whole extra width.
    auto oneRun = std::make_unique<TextLayoutBufferOf<4, 1>>();
    LayoutText(*oneRun, "aa ^3bb cc", &m_atlas, {0, 0, 50, 100}, nullptr, kGiven,
               TEXT_WORD_WRAP | TEXT_ALIGN_JUSTIFY, 0, 0, 0);
    ASSERT_EQ(oneRun->lineCount, 2);
    EXPECT_EQ(oneRun->GetLine(0).GetRun(0).spaces, 1);
    EXPECT_FLOAT_EQ(oneRun->GetLine(0).width, 50);
    EXPECT_FLOAT_EQ(oneRun->GetLine(0).spaceAdvance, test::kSpaceAdvance + (50 - 44));
}

TEST_F(TextLayoutTest, AlignmentPlacesLinesInTheRect) {
    // Widths 20 and 40, line height 30 (10 of line spacing), glyph height 20.
    const TextRect rect{100, 50, 200, 100};
    const struct {
        int32_t flags;
        float x0, x1, y0, y1;
    } cases[] = {
        {0, 100, 100, 50, 80},
        {TEXT_ALIGN_LEFT | TEXT_VALIGN_TOP, 100, 100, 50, 80},
        {TEXT_ALIGN_CENTER, 190, 180, 50, 80},
        {TEXT_ALIGN_RIGHT, 280, 260, 50, 80},
        {TEXT_ALIGN_JUSTIFY, 100, 100, 50, 80},
        {TEXT_VALIGN_MIDDLE, 100, 100, 50 + 20 + 15 - 10, 50 + 20 + 30 + 15 - 10},
        {TEXT_VALIGN_BOTTOM, 100, 100, 50 + 100 - 30 - 20, 50 + 100 - 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        Layout("ab|abcd", c.flags, rect, nullptr, 0, 0, 10);
        ASSERT_EQ(m_buffer->lineCount, 2);
        EXPECT_FLOAT_EQ(Line(0).x, c.x0);
        EXPECT_FLOAT_EQ(Line(1).x, c.x1);
        EXPECT_FLOAT_EQ(Line(0).y, c.y0);
        EXPECT_FLOAT_EQ(Line(1).y, c.y1);
    }
}

TEST_F(TextLayoutTest, FullBuffersDropLinesAndUncoveredCharactersKeepTheirRoom) {
    auto small = std::make_unique<TextLayoutBufferOf<2, 1>>();
    LayoutText(*small, "a|b|c|d", &m_atlas, {0, 0, 100, 100}, nullptr, kGiven, 0, 0, 0, 0);
    EXPECT_EQ(LinesOf(*small), (std::vector<std::vector<RunSpan>>{{{0, 0, kGiven}}, {{2, 2, kGiven}}}));
    LayoutText(*small, "aaa bbb ccc ddd", &m_atlas, {0, 0, 35, 100}, nullptr, kGiven, TEXT_WORD_WRAP, 0, 0, 0);
    EXPECT_EQ(LinesOf(*small), (std::vector<std::vector<RunSpan>>{{{0, 2, kGiven}}, {{4, 6, kGiven}}}));
    // One run per line: the characters after the colour change are not drawn
    // but take room.
    LayoutText(*small, "A^3B^5C", &m_atlas, {0, 0, 100, 100}, nullptr, kGiven, 0, 0, 0, 0);
    EXPECT_EQ(LinesOf(*small), (std::vector<std::vector<RunSpan>>{{{0, 0, kGiven}}}));
    EXPECT_FLOAT_EQ(small->GetLine(0).width, 30);
    // A moved word that had no run gets one from its first character on the
    // new line, in the colour it started in.
    LayoutText(*small, "aa ^3bbbb", &m_atlas, {0, 0, 50, 100}, nullptr, kGiven, TEXT_WORD_WRAP, 0, 0, 0);
    EXPECT_EQ(LinesOf(*small), (std::vector<std::vector<RunSpan>>{{{0, 2, kGiven}}, {{5, 8, kYellow}}}));
    EXPECT_FLOAT_EQ(small->GetLine(1).GetRun(0).x, 0.0f);
}

TEST_F(TextLayoutTest, ZeroFlagsLayOutAsLeftTop) {
    const TextRect rect{10, 10, 300, 300};
    auto reference = std::make_unique<ManagerTextLayoutBuffer>();
    LayoutText(*reference, "ab ^3cd|ef", &m_atlas, rect, nullptr, kGiven, TEXT_ALIGN_LEFT | TEXT_VALIGN_TOP, 0, 0, 0);
    Layout("ab ^3cd|ef", 0, rect);
    EXPECT_EQ(Lines(), LinesOf(*reference));
    for (int32_t i = 0; i < reference->lineCount; ++i) {
        EXPECT_TRUE(TextRectsNearlyEqual({Line(i).x, Line(i).y, Line(i).width, Line(i).height},
                                         {reference->GetLine(i).x, reference->GetLine(i).y,
                                          reference->GetLine(i).width, reference->GetLine(i).height}));
    }
}

TEST_F(TextLayoutTest, SpacingPercentsScaleWithAverageWidthAndHeight) {
    const struct {
        int32_t screenWidth;
        float charSpacing, wordSpacing, lineSpacing;
    } cases[] = {
        {1024, 4.0f, -2.0f, 10.0f},
        {2048, 2.0f, -1.0f, 10.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screenWidth);
        ASSERT_TRUE(rend::g_cvarWidth.SetInt(c.screenWidth));
        float cs = 0, ws = 0, ls = 0;
        ConvertSpacings(&m_atlas, 50, -25, 50, cs, ws, ls);
        EXPECT_FLOAT_EQ(cs, c.charSpacing);
        EXPECT_FLOAT_EQ(ws, c.wordSpacing);
        EXPECT_FLOAT_EQ(ls, c.lineSpacing);
    }
    rend::g_cvarWidth.SetFromString(rend::g_cvarWidth.GetDefault());
    float cs = 1, ws = 1, ls = 1;
    ConvertSpacings(nullptr, 50, 50, 50, cs, ws, ls);
    EXPECT_EQ(cs + ws + ls, 0.0f);
}

// Random texts over the markup characters, random flags, widths and small
// buffers: every run in use lies inside the text, runs and lines follow each
// other in text order, and nothing is counted past a capacity.
TEST_F(TextLayoutTest, RandomMarkupStaysInsideTheTextAndTheCapacities) {
    const char alphabet[] = "ab W#@^|0123457 \xE9" "F";
    uint32_t x = 12345u;
    const auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    auto small = std::make_unique<TextLayoutBufferOf<4, 2>>();
    for (int iteration = 0; iteration < 2000; ++iteration) {
        std::string text;
        const uint32_t length = next() % 40;
        for (uint32_t i = 0; i < length; ++i) text += alphabet[next() % (sizeof(alphabet) - 1)];
        const int32_t flags = int32_t(next() & 0x7FF);
        const float width = float(next() % 120);
        TextLayoutBuffer& buffer = (iteration & 1) ? static_cast<TextLayoutBuffer&>(*small) : *m_buffer;
        LayoutText(buffer, text.c_str(), &m_atlas, {5, 5, width, 60}, nullptr, kGiven, flags, 0.5f, 1, 2);
        SCOPED_TRACE(testing::Message() << "\"" << text << "\" flags " << flags << " width " << width);
        ASSERT_LE(buffer.lineCount, buffer.GetLineCapacity());
        int32_t previous = -1;
        for (int32_t i = 0; i < buffer.lineCount; ++i) {
            const TextLine& line = buffer.GetLine(i);
            ASSERT_LE(line.runCount, line.GetRunCapacity());
            for (int32_t r = 0; r < line.runCount; ++r) {
                const TextRun& run = line.GetRun(r);
                ASSERT_GE(run.first, 0);
                ASSERT_LT(run.first, int32_t(text.size()));
                ASSERT_LT(run.last, int32_t(text.size()));
                if (run.last < run.first) continue; // emptied by a wrap
                ASSERT_GT(run.first, previous);
                ASSERT_GE(run.firstVisible, run.first);
                ASSERT_LE(run.lastVisible, run.last);
                previous = run.last;
            }
            ASSERT_GE(line.width, 0.0f);
        }
        const TextRect bounds = GetLayoutBounds(buffer);
        ASSERT_GE(bounds.width, 0.0f);
        GetSubstringRect(buffer, text.c_str(), &m_atlas, 0, int32_t(text.size()) - 1);
    }
}

TEST(TextAlphaTest, RewritesTheAlphaOfEveryUnescapedColourCode) {
    const struct {
        const char* text;
        uint32_t alpha;
        const char* expected; // null: no rewrite
    } cases[] = {
        {"A@FF112233B", 128, "A@80112233B"},
        {"@FF112233@FF445566", 5, "@05112233@05445566"},
        {"#@FF112233", 128, nullptr},                    // only an escaped code
        {"#@FF112233@FF445566", 128, "#@FF112233@80445566"},
        {"##@FF112233", 128, "##@80112233"},             // "##" is a literal "#"
        {"A@FF1122", 128, "A@FF1122"},                   // cut code: the copy unchanged
        {"@FF112233@12", 128, "@80112233@12"},
        {"plain text", 128, nullptr},
        {"@FF112233", 0x1AB, "@1a112233"},               // the first two formatted characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const char* result = SetInternalTextAlpha(c.text, c.alpha);
        if (!c.expected) {
            EXPECT_EQ(result, nullptr);
        } else {
            ASSERT_NE(result, nullptr);
            EXPECT_STREQ(result, c.expected);
        }
    }
    EXPECT_EQ(SetInternalTextAlpha(nullptr, 128), nullptr);
    // The copy holds at most 1,023 characters.
    const std::string longText = "@FF112233" + std::string(2000, 'x');
    const char* result = SetInternalTextAlpha(longText.c_str(), 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::strlen(result), 1023u);
    EXPECT_EQ(std::string(result, 9), "@00112233");
}

// Over a DejaVu Sans atlas built from TrueType: every line is as wide as the
// A + B + C sums of its characters and the next word would not have fitted.
using TextLayoutTrueTypeTest = test::TextFixture<>;

TEST_F(TextLayoutTrueTypeTest, WrapPointsFollowTheSymbolAdvances) {
    FontInternal atlas;
    FontDesc desc;
    desc.fontName = "DejaVu Sans";
    desc.codePage = 1252;
    ASSERT_TRUE(atlas.CreateFromTtf(desc, 15.0f, false, -1, -1, 0));
    const auto advance = [&](char c) {
        const SymbolInfo& symbol = atlas.GetSymbol(uint8_t(c));
        EXPECT_FLOAT_EQ(symbol.virtualAdvance, symbol.virtualA + symbol.virtualB + symbol.virtualC);
        return symbol.virtualAdvance;
    };
    const auto measure = [&](const std::string& text) {
        float width = 0.0f;
        for (char c : text) width += advance(c);
        return width;
    };
    const std::string text = "The quick brown fox jumps over the lazy dog while Wally waits";
    const float rectWidth = measure("The quick brown fox") + 3.0f;
    auto buffer = std::make_unique<ManagerTextLayoutBuffer>();
    LayoutText(*buffer, text.c_str(), &atlas, {0, 0, rectWidth, 500}, nullptr, kWhite, TEXT_WORD_WRAP, 0, 0, 0);
    ASSERT_GT(buffer->lineCount, 2);
    EXPECT_FLOAT_EQ(buffer->GetLine(0).height, atlas.GetVirtualHeight());
    std::string rebuilt;
    for (int32_t i = 0; i < buffer->lineCount; ++i) {
        SCOPED_TRACE(i);
        const TextLine& line = buffer->GetLine(i);
        ASSERT_EQ(line.runCount, 1);
        const TextRun& run = line.GetRun(0);
        const std::string lineText = text.substr(size_t(run.first), size_t(run.last - run.first + 1));
        if (i == 0) {
            EXPECT_EQ(lineText, "The quick brown fox");
        }
        EXPECT_NEAR(line.width, measure(lineText), 0.01);
        EXPECT_LE(line.width, rectWidth + 0.001f);
        if (i + 1 < buffer->lineCount) {
            const TextRun& next = buffer->GetLine(i + 1).GetRun(0);
            const size_t wordEnd = text.find(' ', size_t(next.first));
            const std::string nextWord = text.substr(size_t(next.first), wordEnd - size_t(next.first));
            const std::string gap = text.substr(size_t(run.last + 1), size_t(next.first - run.last - 1));
            EXPECT_GT(line.width + measure(gap) + measure(nextWord), rectWidth) << nextWord;
        }
        rebuilt += (i ? " " : "") + lineText;
    }
    EXPECT_EQ(rebuilt, text);
}

} // namespace
} // namespace kyv
