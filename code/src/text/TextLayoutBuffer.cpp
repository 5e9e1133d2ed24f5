// Text layout buffers: AddLine, AddRun and the factory over the class family.
#include <array>
#include <cstddef>
#include <new>
#include <utility>

#include "text/TextLayout.h"

namespace kyv {

namespace {

// The capacities the factory chooses from, smallest first.
constexpr int32_t kRunClasses[] = {1, 2, 3, 4, 5, 10, 15};
constexpr int32_t kLineClasses[] = {1, 2, 3, 4, 5, 10, 15, 20, 25, 30, 50, 75, 100, 128};
constexpr std::size_t kRunClassCount = std::size(kRunClasses);
constexpr std::size_t kLineClassCount = std::size(kLineClasses);

using MakeBufferFn = TextLayoutBuffer* (*)();

// Each (L, R) pair becomes its own plain function, so classes of very different size fit one table
// of equal pointers. A refused allocation yields null instead of throwing, and
// CreateTextLayoutBuffer passes that null on to its caller.
template <int32_t L, int32_t R>
TextLayoutBuffer* MakeBuffer() {
    return new (std::nothrow) TextLayoutBufferOf<L, R>();
}

template <std::size_t RunClass, std::size_t... LineClass>
constexpr std::array<MakeBufferFn, kLineClassCount> MakeRow(std::index_sequence<LineClass...>) {
    return {&MakeBuffer<kLineClasses[LineClass], kRunClasses[RunClass]>...};
}

// One row per run class, one column per line class: 7 rows of 14 makers, built at compile time.
// Lookups must therefore use kMakers[runClass][lineClass], in that order.
template <std::size_t... RunClass>
constexpr std::array<std::array<MakeBufferFn, kLineClassCount>, kRunClassCount>
MakeTable(std::index_sequence<RunClass...>) {
    return {MakeRow<RunClass>(std::make_index_sequence<kLineClassCount>{})...};
}

constexpr auto kMakers = MakeTable(std::make_index_sequence<kRunClassCount>{});

// Index of the smallest capacity at least count (compared as unsigned), the
// last one when none is.
template <std::size_t N>
std::size_t ChooseClass(const int32_t (&capacities)[N], int32_t count) {
    const uint32_t wanted = uint32_t(count);
    // The loop stops before the last class, which serves as the fallback. For runs, 6 picks index
    // 5 (capacity 10), while 11 and 40 both pick index 6 (capacity 15). A count of -1 has become
    // 4294967295 and ends there too.
    for (std::size_t i = 0; i + 1 < N; ++i) {
        if (uint32_t(capacities[i]) >= wanted) return i;
    }
    return N - 1;
}

} // namespace

TextLine* AddLine(TextLayoutBuffer& buffer) {
    if (buffer.lineCount < 0 || buffer.lineCount >= buffer.GetLineCapacity()) return nullptr;
    TextLine& line = buffer.GetLine(buffer.lineCount);
    // The line's old runs stay in place here; AddRun resets each one as it is taken.
    line.Clear();
    ++buffer.lineCount;
    return &line;
}

TextRun* AddRun(TextLine& line) {
    if (line.runCount < 0 || line.runCount >= line.GetRunCapacity()) return nullptr;
    TextRun& run = line.GetRun(line.runCount);
    run.Reset();
    ++line.runCount;
    return &run;
}

void CreateTextLayoutBuffer(TextLayoutBuffer*& buffer, int32_t lines, int32_t runsPerLine) {
    // An existing buffer is kept even when its capacity is below the counts asked for.
    if (buffer) return;
    const std::size_t runClass = ChooseClass(kRunClasses, runsPerLine);
    const std::size_t lineClass = ChooseClass(kLineClasses, lines);
    buffer = kMakers[runClass][lineClass]();
}

} // namespace kyv
