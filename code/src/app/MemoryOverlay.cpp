// The memory statistics overlays: the heap panels, the allocation-tag tree and
// the texture memory panel.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/StatsOverlay.h"
#include "app/StatsOverlayInternal.h"
#include "app/TextService.h"
#include "core/Cvar.h"
#include "core/Timer.h"

namespace kyv {

// Paints debug memory figures from a MemoryStatsInput that GatherMemoryStats fills beforehand; the
// drawing code itself reads no heap. The variables below gate both sides, so gathering and drawing
// must see the same settings, or a panel shows figures left from earlier. Rows go through
// StatsLineWriter objects, which carry the text position and colour, between BeginDebugText and
// FlushDebugText. The tag tree is built afresh at each draw in a static array, so two draws must
// not overlap.
Cvar g_cvarMemShowStats("mem_showStats", "0", "Heap panels; 2 adds the per-heap details", CVAR_NOSAVE);
Cvar g_cvarMemShowTags("mem_showTags", "0", "The allocation-tag tree (with mem_showStats)", CVAR_NOSAVE);
Cvar g_cvarMemShowTexTags("mem_showTexMemTags", "0", "The texture memory panel", CVAR_NOSAVE);

namespace {

constexpr float kTop = 10.0f;
constexpr float kFrameColumn = 150.0f;
constexpr float kFrameValues = 170.0f;
constexpr float kOverallColumn = 300.0f;
constexpr float kOverallValues = 320.0f;
// Between the sizes and the counts of a frame block.
constexpr float kCountsGap = 20.0f;
constexpr float kTagColumn = 520.0f;
constexpr float kTagValues = 670.0f;
constexpr float kTagIndent = 20.0f;
constexpr float kTotalGap = 4.0f;
// Measured from the screen's right edge to the panel's left edge: on a 1024 pixel wide screen the
// panel starts at x = 674.
constexpr float kTextureRightMargin = 350.0f;
constexpr float kTextureTop = 400.0f;
constexpr float kTextureValues = 150.0f;
constexpr double kKilobyte = 1024.0;
// Seconds a change stays visible is 1 / kFadeRate.
constexpr float kFadeRate = 0.5f;

// Indexed by tag number. Entry 0 doubles as the name for numbers out of range, and raising
// kTextureTagCount without adding a name here leaves a null entry.
const char* const kTextureTagNames[kTextureTagCount] = {
    "Undefined", "RenderTargets", "PostEffects", "StaticModels", "DynamicModels", "Decals", "Particles", "UI",
};

// A byte count shown in kilobytes; changes are signed (they wrap like the counters).
double Kb(int32_t bytes) {
    // The signed overload lets a decrease show as negative: -2048 gives -2.00, where the same bits
    // taken as unsigned would give 4194302.00.
    return double(bytes) / kKilobyte;
}
double Kb(uint32_t bytes) {
    return double(bytes) / kKilobyte;
}

// Sums the counters of records first .. count - 1; the times are the latest.
HeapCounters SumRecords(const HeapStatistics* records, int first, int count) {
    // With count at or below first the loop does not run and the default counters are returned, as
    // for a list holding the Global heap alone.
    HeapCounters sum;
    for (int i = first; i < count; ++i) {
        const HeapCounters& c = records[i].counters;
        // Counters wrap (as the heaps' own do) instead of overflowing.
        sum.bytesInUse += c.bytesInUse;
        // Signed overflow is undefined in C++, so the signed fields are added as uint32_t and
        // converted back.
        sum.overhead = int32_t(uint32_t(sum.overhead) + uint32_t(c.overhead));
        sum.capacity = int32_t(uint32_t(sum.capacity) + uint32_t(c.capacity));
        sum.allocations = int32_t(uint32_t(sum.allocations) + uint32_t(c.allocations));
        sum.frees = int32_t(uint32_t(sum.frees) + uint32_t(c.frees));
        // The averages are added, not averaged again: the result is the combined allocation rate
        // of the heaps.
        sum.avgAllocsPerFrame += c.avgAllocsPerFrame;
        sum.lastAllocTime = std::max(sum.lastAllocTime, c.lastAllocTime);
        sum.lastFreeTime = std::max(sum.lastFreeTime, c.lastFreeTime);
    }
    return sum;
}

// The five per-frame changes: sizes, a gap, counts; white.
void WriteFrameBlock(StatsLineWriter& out, const HeapCounters& c) {
    out.m_colour = kStatsWhite;
    // The field holds a change here, so the cast to signed is what selects the Kb overload that
    // can show a decrease.
    out.Line("used     %9.2f", Kb(int32_t(c.bytesInUse)));
    out.Line("overhead %9.2f", Kb(c.overhead));
    out.Line("reserved %9.2f", Kb(c.capacity));
    // The line before has already moved down by one line height; taking that off makes kCountsGap
    // the full distance between the reserved and allocs rows.
    out.Skip(kCountsGap - kStatsLineHeight);
    out.Line("allocs   %9d", int(c.allocations));
    out.Line("deallocs %9d", int(c.frees));
}

// The six absolute counters; the counts in the colour of their last change.
void WriteOverallBlock(StatsLineWriter& out, const HeapCounters& c, float now) {
    out.m_colour = kStatsWhite;
    out.Line("used     %9.2f", Kb(c.bytesInUse));
    out.Line("overhead %9.2f", Kb(c.overhead));
    out.Line("reserved %9.2f", Kb(c.capacity));
    out.m_colour = RecencyColour(now, c.lastAllocTime);
    out.Line("avg allc %9.2f", double(c.avgAllocsPerFrame));
    out.Line("allocs   %9d", int(c.allocations));
    out.m_colour = RecencyColour(now, c.lastFreeTime);
    out.Line("deallocs %9d", int(c.frees));
    // Callers write the next heading with the same writer and do not set a colour, so the fade
    // must not leak out of the block.
    out.m_colour = kStatsWhite;
}

// One tag of the tree with its place in the sorted order.
struct TagNode {
    // Points into the caller's tag array and is not owned; it is valid only during the draw that
    // set it.
    const MemoryTagRecord* record;
    int parent; // index in the sorted order, -1 at the top level
    int depth;
    size_t nameSkip; // characters of the name the parent's name and "/" take
    // The totals and the latest time start as the tag's own values; DrawTags then adds those of
    // its descendants.
    int64_t totalAllocations;
    int64_t totalFrees;
    uint64_t totalBytes;
    float latest; // the latest allocation or free time over the subtree
};

// Sorting and prefix tests pass the result to strcmp and strlen, which do not accept null.
const char* TagName(const MemoryTagRecord* record) {
    return record->name ? record->name : "";
}

// True when child names a tag below parent ("parent/...").
bool IsBelow(const char* child, const char* parent) {
    // The slash test keeps "ab" from counting as below "a", while "a/b" does. Reading
    // child[length] stays in bounds: the first length characters matched, so it is at worst the
    // terminator.
    const size_t length = std::strlen(parent);
    return std::strncmp(child, parent, length) == 0 && child[length] == '/';
}

// Draws the tag's row, then recurses into its children, so a subtree is listed whole before its
// next sibling. The first three values are the tag's own, the last three cover the subtree, and
// the colour follows the latest change anywhere in it, so a busy child also tints its ancestors.
void DrawTagRows(StatsLineWriter& out, const TagNode* nodes, int count, int index, float now) {
    const TagNode& node = nodes[index];
    const MemoryTagRecord& r = *node.record;
    out.m_colour = RecencyColour(now, node.latest);
    const float y = out.m_y;
    out.LineAt(kTagColumn + float(node.depth) * kTagIndent, "%s", TagName(&r) + node.nameSkip);
    // LineAt moves down a row, so y is put back to place the values beside the name.
    out.m_y = y;
    out.LineAt(kTagValues, "%-6d %-6d %-9.2f %-6lld %-6lld %-9.2f", int(r.allocations), int(r.frees),
               double(r.bytes) / kKilobyte, (long long)node.totalAllocations, (long long)node.totalFrees,
               double(node.totalBytes) / kKilobyte);
    // Children have higher indices than their parent but need not be adjacent: "a-b" sorts between
    // "a" and "a/b" because '-' precedes '/'. The scan therefore runs to the end instead of
    // stopping at the first tag that is no child.
    for (int i = index + 1; i < count; ++i)
        if (nodes[i].parent == index) DrawTagRows(out, nodes, count, i, now);
}

} // namespace

const char* MemoryTagName(int32_t tag) {
    return tag >= 0 && tag < kTextureTagCount ? kTextureTagNames[tag] : kTextureTagNames[0];
}

// Fades from red to white over two seconds. A change one second old gives x = 0.5 and level 127,
// hence 0xFFFF7F7F. A time ahead of now counts as brand new, and a non-finite age is white; both
// are handled before the conversion to uint32_t, which is undefined for values out of range.
uint32_t RecencyColour(float now, float t) {
    const float x = (now - t) * kFadeRate;
    if (!std::isfinite(x) || x > 1.0f) return kStatsWhite;
    if (x < 0.0f) return kStatsRed;
    const uint32_t level = uint32_t(x * 255.0f);
    return 0xFFFF0000u | (level << 8) | level;
}

void MemoryStatsOverlay::Draw(TextService& text, const MemoryStatsInput& input) {
    const int32_t level = g_cvarMemShowStats.GetInt();
    if (level == 0) return;
    const bool details = level >= 2;
    // The counts are used as array bounds, so they are limited to the capacity GatherMemoryStats
    // fills the lists with.
    const int changeCount = std::clamp(input.changeCount, 0, kMaxHeapStatistics);
    const int absoluteCount = std::clamp(input.absoluteCount, 0, kMaxHeapStatistics);
    text.BeginDebugText();

    StatsLineWriter right(text, kOverallColumn, kTop, kStatsWhite);
    right.Line("^2Stats");
    right.Line("^5Overall");
    right.m_x = kOverallValues;
    WriteOverallBlock(right, input.overall, input.realTime);

    StatsLineWriter left(text, kFrameColumn, kTop, kStatsWhite);
    left.Line("^2Frame stats");
    if (details) {
        for (int i = 0; i < changeCount; ++i) {
            left.m_x = kFrameColumn;
            left.Line("^5%s", input.changes[i].name);
            left.m_x = kFrameValues;
            WriteFrameBlock(left, input.changes[i].counters);
        }
        left.m_x = kFrameColumn;
        left.Line("^5Overall custom");
        left.m_x = kFrameValues;
        // Every heap but the first, which is the Global heap.
        WriteFrameBlock(left, SumRecords(input.changes, 1, changeCount));
        left.Skip();
    }
    left.m_x = kFrameColumn;
    left.Line("^5Frame overall");
    left.m_x = kFrameValues;
    WriteFrameBlock(left, input.frameTotals);

    if (details) {
        for (int i = 0; i < absoluteCount; ++i) {
            // The heading passes its own x, so m_x can stay at kOverallValues for the indented
            // counter rows.
            right.LineAt(kOverallColumn, "^5%s", input.absolute[i].name);
            WriteOverallBlock(right, input.absolute[i].counters, input.realTime);
        }
        right.LineAt(kOverallColumn, "^5Overall custom");
        WriteOverallBlock(right, SumRecords(input.absolute, 1, absoluteCount), input.realTime);
    }

    // Must stay before the flush: DrawTags opens no text batch of its own.
    if (g_cvarMemShowTags.GetInt() != 0) DrawTags(text, input);
    text.FlushDebugText();
}

void MemoryStatsOverlay::DrawTags(TextService& text, const MemoryStatsInput& input) {
    if (!input.tags || input.tagCount <= 0) return;
    // The cut is made in input order, before sorting. Tags beyond the limit are missing from the
    // totals too, and a child whose parent was cut moves up to its nearest remaining ancestor or
    // to the top level.
    const int count = std::min(input.tagCount, kMaxMemoryTags);

    // The order list, sorted by name byte-wise.
    static TagNode s_nodes[kMaxMemoryTags];
    const MemoryTagRecord* sorted[kMaxMemoryTags];
    for (int i = 0; i < count; ++i) sorted[i] = &input.tags[i];
    std::stable_sort(sorted, sorted + count, [](const MemoryTagRecord* a, const MemoryTagRecord* b) {
        return std::strcmp(TagName(a), TagName(b)) < 0;
    });
    for (int i = 0; i < count; ++i) {
        TagNode& node = s_nodes[i];
        // The array keeps the previous draw's contents, so every field is reset, including parent
        // and depth.
        node = TagNode{sorted[i],
                       -1,
                       0,
                       0,
                       sorted[i]->allocations,
                       sorted[i]->frees,
                       sorted[i]->bytes,
                       std::max(sorted[i]->lastAllocTime, sorted[i]->lastFreeTime)};
        // The parent is the tag with the longest name that this name lies
        // below; names below a tag sort after it.
        size_t parentLength = 0;
        // With "a", "a/b" and "a/b/c", the last matches both others and takes "a/b", the longer
        // one: depth 2, nameSkip 4, shown as "c". Without "a/b" it would hang under "a" and show
        // as "b/c". Among equal names the first wins, since a later one is not longer.
        for (int j = 0; j < i; ++j) {
            const char* candidate = TagName(s_nodes[j].record);
            const size_t length = std::strlen(candidate);
            if ((node.parent < 0 || length > parentLength) && IsBelow(TagName(node.record), candidate)) {
                node.parent = j;
                parentLength = length;
            }
        }
        if (node.parent >= 0) {
            // The parent has a lower index, so its depth is already final.
            node.depth = s_nodes[node.parent].depth + 1;
            node.nameSkip = parentLength + 1;
        }
    }
    // Totals over each subtree: children come after their parents.
    for (int i = count - 1; i >= 0; --i) {
        // Going backwards, a node has received its whole subtree before it is passed up. Own
        // counts 1, 2 and 3 for "a", "a/b" and "a/b/c" become 6, 5 and 3.
        const int parent = s_nodes[i].parent;
        if (parent < 0) continue;
        s_nodes[parent].totalAllocations += s_nodes[i].totalAllocations;
        s_nodes[parent].totalFrees += s_nodes[i].totalFrees;
        s_nodes[parent].totalBytes += s_nodes[i].totalBytes;
        s_nodes[parent].latest = std::max(s_nodes[parent].latest, s_nodes[i].latest);
    }

    StatsLineWriter out(text, kTagColumn, kTop, kStatsWhite);
    out.Line("^2Tag");
    out.m_y = kTop;
    out.LineAt(kTagValues, "^2As     Ds     Ks        At     Dt     Kt");
    int64_t allocations = 0;
    int64_t frees = 0;
    uint64_t bytes = 0;
    for (int i = 0; i < count; ++i) {
        // Only top-level tags are drawn and summed here; their totals already contain the
        // descendants, which would otherwise count twice.
        if (s_nodes[i].parent >= 0) continue;
        DrawTagRows(out, s_nodes, count, i, input.realTime);
        allocations += s_nodes[i].totalAllocations;
        frees += s_nodes[i].totalFrees;
        bytes += s_nodes[i].totalBytes;
    }
    out.m_colour = kStatsWhite;
    out.Skip(kTotalGap);
    const float y = out.m_y;
    out.LineAt(kTagColumn, "TOTAL");
    out.m_y = y;
    // The leading blanks fill the three own-value columns (7 + 7 + 10 characters), so the sums
    // line up under At, Dt and Kt.
    out.LineAt(kTagValues, "                        %-6lld %-6lld %-8.2f", (long long)allocations,
               (long long)frees, double(bytes) / kKilobyte);
}

// Independent of mem_showStats, and so opens and flushes its own text batch.
void TextureMemoryOverlay::Draw(TextService& text, const MemoryStatsInput& input) {
    if (g_cvarMemShowTexTags.GetInt() == 0) return;
    const float x = float(input.screenWidth) - kTextureRightMargin;
    text.BeginDebugText();
    StatsLineWriter out(text, x, kTextureTop, kStatsWhite);
    out.Line("^2Textures Tag");
    out.m_y = kTextureTop;
    out.LineAt(x + kTextureValues, "^2 texnum   num     mem(Kb)");
    uint32_t textures = 0;
    uint32_t counts = 0;
    uint64_t bytes = 0;
    for (int tag = 0; tag < kTextureTagCount; ++tag) {
        const TextureTagStats& s = input.textures[tag];
        const float y = out.m_y;
        out.Line("%s", MemoryTagName(tag));
        out.m_y = y;
        out.LineAt(x + kTextureValues, " %4d   %4d    %9.2f", int(s.textures), int(s.count),
                   double(s.bytes) / kKilobyte);
        textures += s.textures;
        counts += s.count;
        bytes += s.bytes;
    }
    out.Skip(kTotalGap);
    const float y = out.m_y;
    out.Line("Total");
    out.m_y = y;
    out.LineAt(x + kTextureValues, " %4d   %4d    %8.2f", int(textures), int(counts),
               double(bytes) / kKilobyte);
    text.FlushDebugText();
}

void GatherMemoryStats(MemoryStatsInput& input) {
    // The time and width are set before the early return because the texture panel needs the width
    // even with the heap panels off. If r_width is not found, the caller's screenWidth stays as it
    // was.
    input.realTime = GetRealTime();
    if (const Cvar* width = FindCvar("r_width")) input.screenWidth = width->GetInt();
    // Only what a panel that is on shows is read: the heaps' locks are taken
    // once per list.
    if (g_cvarMemShowStats.GetInt() == 0) return;
    SumHeapStatistics(input.overall);
    GetHeapTotals(input.frameTotals);
    // The same threshold as in MemoryStatsOverlay::Draw; below it the lists and their counts are
    // left untouched, and Draw does not show them.
    if (g_cvarMemShowStats.GetInt() >= 2) {
        input.changeCount = GetHeapStatistics(input.changes, kMaxHeapStatistics);
        input.absoluteCount = CollectHeapStatistics(input.absolute, kMaxHeapStatistics);
    }
    // No allocation tags are recorded: no tag registry, zero texture counts.
}

} // namespace kyv
