// Text clipping and the queries over a laid-out buffer, with the fixed-advance
// atlas on one real page (the recording device), so that symbols have a
// texture as the substring measure expects.
#include <gtest/gtest.h>

#include <memory>

#include "text/TextLayout.h"
#include "render/TextureManager.h"
#include "TextLayoutTestSupport.h"
#include "TextTestSupport.h"

namespace kyv {
namespace {

constexpr uint32_t kColour = 0xFFFFFFFFu;

class TextClipTest : public test::TextFixture<> {
protected:
    void SetUp() override {
        TextFixture::SetUp();
        rend::Texture* page = rend::CreateDynamicTexture("$TextClipTestPage", 16, 16, rend::DYNTEX_ManagedA8R8G8B8, false);
        ASSERT_NE(page, nullptr);
        m_atlas = std::make_unique<FontInternal>();
        test::FillFixedAtlas(*m_atlas, 0);
        ASSERT_TRUE(m_atlas->AddPageForTesting(page));
        ASSERT_NE(m_atlas->GetSymbolTexture('a'), nullptr);
    }

    void TearDown() override {
        m_atlas.reset(); // drops the page before the renderer goes
        TextFixture::TearDown();
    }

    void Layout(const char* text, const TextRect& rect, const TextRect* clipRect, int32_t flags = 0) {
        m_text = text;
        LayoutText(*m_buffer, text, m_atlas.get(), rect, clipRect, kColour, flags, 0, 0, 0);
    }

    TextLine& Line(int32_t i) { return m_buffer->GetLine(i); }
    TextRun& Run(int32_t line, int32_t run) { return m_buffer->GetLine(line).GetRun(run); }

    static void ExpectRect(const TextRect& actual, const TextRect& expected) {
        EXPECT_TRUE(TextRectsNearlyEqual(actual, expected))
            << "(" << actual.x << ", " << actual.y << ", " << actual.width << ", " << actual.height << ") vs ("
            << expected.x << ", " << expected.y << ", " << expected.width << ", " << expected.height << ")";
    }

    std::unique_ptr<FontInternal> m_atlas;
    std::unique_ptr<TextLayoutBuffer> m_buffer = std::make_unique<ManagerTextLayoutBuffer>();
    const char* m_text = nullptr;
};

TEST_F(TextClipTest, ARectInsideTheClipRectMarksNothing) {
    const TextRect clip{-10, -10, 500, 500};
    Layout("ab^3cd|ef", {0, 0, 200, 100}, &clip);
    ASSERT_EQ(m_buffer->lineCount, 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(Line(i).hidden);
        EXPECT_EQ(Line(i).clipTop, 0.0f);
        EXPECT_EQ(Line(i).clipBottom, 0.0f);
        for (int32_t r = 0; r < Line(i).runCount; ++r) {
            const TextRun& run = Run(i, r);
            EXPECT_FALSE(run.hidden);
            EXPECT_EQ(run.firstVisible, run.first);
            EXPECT_EQ(run.lastVisible, run.last);
            EXPECT_EQ(run.visibleX, run.x);
            EXPECT_EQ(run.clipLeft + run.clipRight, 0.0f);
        }
    }
}

TEST_F(TextClipTest, LinesCutAtTheTopAndBottomStayVisible) {
    // Lines at y 0, 20, 40; the clip rect cuts line 0 in half, touches line 2.
    const TextRect clip{0, 10, 200, 30};
    Layout("a|b|c|d", {0, 0, 200, 200}, &clip);
    ASSERT_EQ(m_buffer->lineCount, 4);
    const struct {
        bool hidden;
        float clipTop, clipBottom;
    } expected[] = {
        {false, 10, 0},
        {false, 0, 0},
        {false, 0, 20}, // only touches the bottom edge: its whole height is cut
        {true, 0, 0},
    };
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Line(i).hidden, expected[i].hidden);
        EXPECT_FLOAT_EQ(Line(i).clipTop, expected[i].clipTop);
        EXPECT_FLOAT_EQ(Line(i).clipBottom, expected[i].clipBottom);
        EXPECT_FALSE(Run(i, 0).hidden); // horizontally inside: runs untouched
    }
}

TEST_F(TextClipTest, RunsCutOnTheSidesKeepTheirVisibleCharacters) {
    const struct {
        TextRect clip;
        int32_t firstVisible, lastVisible;
        float visibleX, clipLeft, clipRight;
    } cases[] = {
        {{0, 0, 35, 100}, 0, 3, 0, 0, 5},     // "d" (30..40) reaches into the area by 5
        {{0, 0, 40, 100}, 0, 4, 0, 0, 10},    // "e" only touches the right edge
        {{15, 0, 100, 100}, 1, 5, 10, 5, 0},  // "b" (10..20) cut by 5 on the left
        {{12, 0, 5, 100}, 1, 1, 10, 2, 3},    // inside one character
        {{60, 0, 50, 100}, 5, 5, 50, 10, 0},  // touches the line's right end: "f", wholly cut
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "clip x " << c.clip.x << " width " << c.clip.width);
        Layout("abcdef", {0, 0, 200, 100}, &c.clip);
        ASSERT_EQ(Line(0).runCount, 1);
        const TextRun& run = Run(0, 0);
        EXPECT_FALSE(run.hidden);
        EXPECT_EQ(run.firstVisible, c.firstVisible);
        EXPECT_EQ(run.lastVisible, c.lastVisible);
        EXPECT_FLOAT_EQ(run.visibleX, c.visibleX);
        EXPECT_FLOAT_EQ(run.clipLeft, c.clipLeft);
        EXPECT_FLOAT_EQ(run.clipRight, c.clipRight);
    }
    // No clipping with TEXT_NO_CLIP.
    const TextRect narrow{0, 0, 35, 100};
    Layout("abcdef", {0, 0, 200, 100}, &narrow, TEXT_NO_CLIP);
    EXPECT_EQ(Run(0, 0).lastVisible, 5);
}

TEST_F(TextClipTest, CharacterQueriesFindLinesAndRuns) {
    // "ab^3cd|ef gh" wrapped at 40: lines "ab^3cd", "ef", "gh".
    Layout("ab^3cd|ef gh", {0, 0, 40, 200}, nullptr, TEXT_WORD_WRAP);
    ASSERT_EQ(m_buffer->lineCount, 3);
    const struct {
        int32_t charIndex, line;
    } cases[] = {{0, 0}, {2, -1}, {3, -1}, {4, 0}, {6, -1}, {7, 1}, {9, -1}, {10, 2}, {11, 2}, {12, -1}, {-1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charIndex);
        EXPECT_EQ(GetStringIdForChar(*m_buffer, c.charIndex), c.line);
    }
    const struct {
        int32_t line, first, last;
    } lines[] = {{0, 0, 5}, {1, 7, 8}, {2, 10, 11}, {3, -1, -1}, {-1, -1, -1}};
    for (const auto& c : lines) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(GetFirstCharIdForString(*m_buffer, c.line), c.first);
        EXPECT_EQ(GetLastCharIdForString(*m_buffer, c.line), c.last);
        EXPECT_EQ(GetFirstVisibleCharIdForString(*m_buffer, c.line), c.first);
        EXPECT_EQ(GetLastVisibleCharIdForString(*m_buffer, c.line), c.last);
    }
    // An empty line between two line breaks has no characters.
    Layout("a||b", {0, 0, 200, 200}, nullptr);
    EXPECT_EQ(GetFirstCharIdForString(*m_buffer, 1), -1);
    EXPECT_EQ(GetLastCharIdForString(*m_buffer, 1), -1);
    // A run emptied by a wrap holds no character: the line's last is the
    // last of the run before it.
    Layout("abc ^3def", {0, 0, 40, 200}, nullptr, TEXT_WORD_WRAP);
    EXPECT_EQ(GetLastCharIdForString(*m_buffer, 0), 3);
}

TEST_F(TextClipTest, VisibleCharacterQueriesSkipWhatClippingHid) {
    // Two runs; the clip rect shows "d" and "e" of the second one only.
    const TextRect clip{35, 0, 10, 20};
    Layout("ab^3cdef|gh", {0, 0, 200, 100}, &clip);
    ASSERT_EQ(m_buffer->lineCount, 2);
    EXPECT_TRUE(Run(0, 0).hidden);
    EXPECT_EQ(GetFirstCharIdForString(*m_buffer, 0), 0);
    EXPECT_EQ(GetFirstVisibleCharIdForString(*m_buffer, 0), 5);
    EXPECT_EQ(GetLastVisibleCharIdForString(*m_buffer, 0), 6);
    // A line below the clip rect is hidden and has no visible character.
    const TextRect top{0, 0, 200, 10};
    Layout("ab|cd", {0, 0, 200, 100}, &top);
    EXPECT_TRUE(Line(1).hidden);
    EXPECT_EQ(GetFirstCharIdForString(*m_buffer, 1), 3);
    EXPECT_EQ(GetFirstVisibleCharIdForString(*m_buffer, 1), -1);
    EXPECT_EQ(GetLastVisibleCharIdForString(*m_buffer, 1), -1);
}

TEST_F(TextClipTest, BoundsCoverEveryLineInsideTheStoredRect) {
    Layout("abc", {100, 50, 200, 100}, nullptr);
    ExpectRect(GetLayoutBounds(*m_buffer), {100, 50, 30, 20});
    ExpectRect(GetStringRect(*m_buffer, 0), {100, 50, 30, 20});
    ExpectRect(GetStringRect(*m_buffer, 1), {0, 0, 0, 0});
    ExpectRect(GetStringRect(*m_buffer, -1), {0, 0, 0, 0});
    // Centred lines: the widest one sets both edges; the clip rect cuts.
    const TextRect clip{0, 0, 195, 1000};
    Layout("ab|abcdef", {100, 50, 200, 100}, &clip, TEXT_ALIGN_CENTER);
    ExpectRect(GetLayoutBounds(*m_buffer), {170, 50, 25, 40});
    ExpectRect(GetStringRect(*m_buffer, 0), {190, 50, 5, 20});
    Layout("", {100, 50, 200, 100}, nullptr);
    ExpectRect(GetLayoutBounds(*m_buffer), {0, 0, 0, 0});

    // A later line further left keeps the right edge of the earlier ones.
    TextLayoutBufferOf<2, 1> manual;
    manual.lineCount = 2;
    manual.rect = {0, 0, 1000, 1000};
    manual.GetLine(0).x = 100;
    manual.GetLine(0).width = 100;
    manual.GetLine(0).height = 20;
    manual.GetLine(1).x = 90;
    manual.GetLine(1).y = 20;
    manual.GetLine(1).width = 50;
    manual.GetLine(1).height = 20;
    ExpectRect(GetLayoutBounds(manual), {90, 0, 110, 40});
    manual.lineCount = 99; // a count past the capacity reads only the lines there are
    ExpectRect(GetLayoutBounds(manual), {90, 0, 110, 40});
    EXPECT_EQ(GetFirstCharIdForString(manual, 5), -1);
}

TEST_F(TextClipTest, SubstringRectCoversTheVisibleCharacters) {
    // Lines "abcd" and "ef" at y 10 and 30, x 100.
    Layout("abcd|ef", {100, 10, 300, 300}, nullptr);
    const struct {
        int32_t first, last;
        TextRect expected;
    } cases[] = {
        {1, 1, {110, 10, 10, 20}},  // characters before first only move the pen
        {0, 3, {100, 10, 40, 20}},
        // Over two lines: "e" starts left of "c" and the right edge of "d" stays.
        {2, 5, {100, 10, 40, 40}},
        {5, 6, {100, 30, 20, 20}},
        {4, 4, {0, 0, 0, 0}},       // the line break belongs to no run
        {3, 9, {0, 0, 0, 0}},       // past the text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
        ExpectRect(GetSubstringRect(*m_buffer, m_text, m_atlas.get(), c.first, c.last), c.expected);
    }
    EXPECT_TRUE(IsZeroTextRect(GetSubstringRect(*m_buffer, m_text, nullptr, 0, 1)));
    EXPECT_TRUE(IsZeroTextRect(GetSubstringRect(*m_buffer, "", m_atlas.get(), 0, 1)));

    // Spaces take the line's space advance; clipped characters do not count.
    const TextRect clip{0, 0, 125, 1000};
    Layout("ab cd", {100, 10, 300, 300}, &clip);
    ExpectRect(GetSubstringRect(*m_buffer, m_text, m_atlas.get(), 1, 4), {110, 10, 24, 20});
}

// A buffer that no longer matches its text (or was filled by hand) is read
// only inside the text and the capacities.
TEST_F(TextClipTest, StaleRunsPastTheTextAreNeverRead) {
    TextLayoutBufferOf<2, 2> stale;
    stale.lineCount = 2;
    stale.rect = {0, 0, 100, 100};
    for (int32_t i = 0; i < 2; ++i) {
        TextLine& line = stale.GetLine(i);
        line.x = -50;
        line.y = float(i) * 20;
        line.width = 500;
        line.height = 20;
        line.runCount = i == 0 ? 2 : 7; // past the capacity on line 1
        line.GetRun(0) = TextRun{-5, 3, -5, 3};
        line.GetRun(1) = TextRun{2, 1000, 2, 1000};
        line.GetRun(1).x = 60; // "c" at 10..20
    }
    const char text[] = "abc";
    ClipTextLayout(stale, text, 3, m_atlas.get(), {0, 0, 100, 100}, 0);
    EXPECT_FALSE(stale.GetLine(0).GetRun(1).hidden);
    EXPECT_EQ(stale.GetLine(0).GetRun(1).lastVisible, 2);
    GetSubstringRect(stale, text, m_atlas.get(), 0, 900);
    for (int32_t line : {0, 1, 2}) {
        GetFirstVisibleCharIdForString(stale, line);
        GetLastVisibleCharIdForString(stale, line);
    }
    EXPECT_EQ(GetStringIdForChar(stale, 500), 0);
}

} // namespace
} // namespace kyv
