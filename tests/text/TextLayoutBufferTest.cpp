// Text layout buffers: the factory's choice of class, the state of a new
// buffer, AddLine and AddRun at capacity, and line copies.
#include <gtest/gtest.h>

#include <memory>

#include "text/TextLayout.h"

namespace kyv {
namespace {

// The request is rounded up on each axis separately: 11 lines and 6 runs give 15 and 10. Zero
// takes the smallest class, while a negative count takes the largest, as does one above the top
// class, so 101 lines and 16 runs give 128 and only 15.
TEST(TextLayoutBufferTest, FactoryPicksTheSmallestClassThatHoldsTheCounts) {
    const struct {
        int32_t lines, runs;
        int32_t lineCapacity, runCapacity;
    } cases[] = {
        {0, 0, 1, 1},      {1, 1, 1, 1},        {11, 6, 15, 10},    {101, 16, 128, 15},
        {-1, -1, 128, 15}, {5, 5, 5, 5},        {6, 11, 10, 15},    {100, 10, 100, 10},
        {128, 30, 128, 15}, {76, 3, 100, 3},    {INT32_MIN, 2, 128, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.lines << ", " << c.runs << ")");
        // Must start null for each case, because the factory leaves a buffer it is handed in
        // place.
        TextLayoutBuffer* buffer = nullptr;
        CreateTextLayoutBuffer(buffer, c.lines, c.runs);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->GetLineCapacity(), c.lineCapacity);
        EXPECT_EQ(buffer->GetRunCapacity(), c.runCapacity);
        // Reads the last line through the base class, so the run capacity of the lines themselves
        // is checked along with the one the buffer reports.
        EXPECT_EQ(buffer->GetLine(c.lineCapacity - 1).GetRunCapacity(), c.runCapacity);
        delete buffer;
    }
}

// A non-null pointer wins over the requested counts: asking for 100 lines still leaves the 2-line
// buffer. A caller that needs another size has to delete the old buffer and null the pointer
// first.
TEST(TextLayoutBufferTest, FactoryKeepsAnExistingBuffer) {
    TextLayoutBuffer* buffer = nullptr;
    CreateTextLayoutBuffer(buffer, 2, 2);
    TextLayoutBuffer* first = buffer;
    CreateTextLayoutBuffer(buffer, 100, 15);
    EXPECT_EQ(buffer, first);
    EXPECT_EQ(buffer->GetLineCapacity(), 2);
    delete buffer;
}

TEST(TextLayoutBufferTest, NewBuffersHoldEmptyLinesOfUnsetRuns) {
    // The largest and the smallest class the factory gives.
    for (auto [lines, runs] : {std::pair{128, 15}, std::pair{1, 1}}) {
        SCOPED_TRACE(lines);
        TextLayoutBuffer* buffer = nullptr;
        CreateTextLayoutBuffer(buffer, lines, runs);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->lineCount, 0);
        EXPECT_TRUE(IsZeroTextRect(buffer->rect));
        EXPECT_EQ(buffer->charSpacing, 0.0f);
        for (int32_t i = 0; i < buffer->GetLineCapacity(); ++i) {
            const TextLine& line = buffer->GetLine(i);
            ASSERT_EQ(line.runCount, 0);
            ASSERT_FALSE(line.hidden || line.endsWithBreak);
            // Goes up to the capacity, not runCount, which is 0 here, so that unused runs are
            // checked too.
            for (int32_t r = 0; r < line.GetRunCapacity(); ++r) {
                const TextRun& run = line.GetRun(r);
                ASSERT_EQ(run.first, -1);
                ASSERT_EQ(run.lastVisible, -1);
                ASSERT_EQ(run.colour, 0xFFFFFFFFu);
            }
        }
        delete buffer;
    }
    // Built directly, since the factory stops at 15 runs per line and this class has 30.
    auto manager = std::make_unique<ManagerTextLayoutBuffer>();
    EXPECT_EQ(manager->GetLineCapacity(), 128);
    EXPECT_EQ(manager->GetRunCapacity(), 30);
    EXPECT_EQ(manager->GetLine(127).GetRun(29).first, -1);
}

TEST(TextLayoutBufferTest, AddLineAndAddRunClearWhatTheyHandOutAndStopWhenFull) {
    TextLayoutBufferOf<2, 2> buffer;
    // Leave dirty state behind in both lines and runs.
    for (int32_t i = 0; i < 2; ++i) {
        TextLine& line = buffer.GetLine(i);
        line.x = line.width = line.clipTop = line.spaceAdvance = 7.0f;
        // Equals the run capacity, so AddRun could hand out nothing if AddLine did not reset it.
        line.runCount = 2;
        line.hidden = true;
        line.endsWithBreak = true;
        line.GetRun(0).first = 5;
        line.GetRun(0).colour = 1;
        line.GetRun(0).hidden = true;
        line.GetRun(0).spaces = 3;
    }
    TextLine* line = AddLine(buffer);
    ASSERT_EQ(line, &buffer.GetLine(0));
    EXPECT_EQ(buffer.lineCount, 1);
    EXPECT_EQ(line->x, 0.0f);
    EXPECT_EQ(line->width, 0.0f);
    EXPECT_EQ(line->clipTop, 0.0f);
    EXPECT_EQ(line->spaceAdvance, 0.0f);
    EXPECT_EQ(line->runCount, 0);
    EXPECT_FALSE(line->hidden);
    EXPECT_TRUE(line->endsWithBreak); // left for the closing step

    TextRun* run = AddRun(*line);
    ASSERT_EQ(run, &line->GetRun(0));
    EXPECT_EQ(run->first, -1);
    EXPECT_EQ(run->colour, 0xFFFFFFFFu);
    EXPECT_FALSE(run->hidden);
    EXPECT_EQ(run->spaces, 0);
    ASSERT_NE(AddRun(*line), nullptr);
    // Marks the last run, so that a refused AddRun which cleared or reused it would show.
    line->GetRun(1).first = 9;
    EXPECT_EQ(AddRun(*line), nullptr);
    EXPECT_EQ(line->runCount, 2);
    EXPECT_EQ(line->GetRun(1).first, 9);

    ASSERT_NE(AddLine(buffer), nullptr);
    buffer.GetLine(1).x = 3.0f;
    // With both lines taken the call returns null and leaves the count at 2 and the x of 3 in the
    // last line untouched.
    EXPECT_EQ(AddLine(buffer), nullptr);
    EXPECT_EQ(buffer.lineCount, 2);
    EXPECT_EQ(buffer.GetLine(1).x, 3.0f);
}

TEST(TextLayoutBufferTest, CopyingALineCopiesEveryRun) {
    TextLineOf<3> source;
    source.width = 42.0f;
    source.runCount = 3;
    source.endsWithBreak = true;
    // Each run gets its own values (first 0, 10, 20), so a run that is skipped or copied to the
    // wrong place is noticed.
    for (int32_t r = 0; r < 3; ++r) {
        source.GetRun(r).first = r * 10;
        source.GetRun(r).colour = 0xFF000000u + uint32_t(r);
    }
    TextLineOf<3> copy;
    // Assigned after default construction, so this runs the assignment operator and not the copy
    // constructor.
    copy = source;
    EXPECT_EQ(copy.width, 42.0f);
    EXPECT_EQ(copy.runCount, 3);
    EXPECT_TRUE(copy.endsWithBreak);
    for (int32_t r = 0; r < 3; ++r) {
        EXPECT_EQ(copy.GetRun(r).first, r * 10);
        EXPECT_EQ(copy.GetRun(r).colour, 0xFF000000u + uint32_t(r));
    }
}

} // namespace
} // namespace kyv
