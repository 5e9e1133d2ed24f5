// Text clipping and the queries over a laid-out buffer. Every count read from
// a buffer is bounded by the buffer's capacities and every position by the
// text's length, so a stale or hand-filled buffer cannot lead out of range.
#include <cstring>

#include "text/FontInternal.h"
#include "text/TextLayout.h"

namespace kyv {

namespace {

constexpr uint8_t kSpace = 32;

int32_t UsedLines(const TextLayoutBuffer& buffer) {
    const int32_t capacity = buffer.GetLineCapacity();
    if (buffer.lineCount < 0) return 0;
    return buffer.lineCount < capacity ? buffer.lineCount : capacity;
}

int32_t UsedRuns(const TextLine& line) {
    const int32_t capacity = line.GetRunCapacity();
    if (line.runCount < 0) return 0;
    return line.runCount < capacity ? line.runCount : capacity;
}

TextRect LineBox(const TextLine& line) { return TextRect{line.x, line.y, line.width, line.height}; }

// A byte beyond the atlas's symbols has no width of its own; ClipRun still adds the character
// spacing to it.
float SymbolAdvance(const FontInternal& atlas, uint8_t c) {
    return c < atlas.GetSymbolCount() ? atlas.GetSymbol(c).virtualAdvance : 0.0f;
}

// Walks the run with a pen relative to the line, intersects each character's advance box with the
// area and records the first and last character that shows, plus the cuts on those two. With line
// and run at x 0, three characters of advance 10 and an area from 4 to 25, it stores firstVisible
// 0, clipLeft 4, lastVisible 2 and clipRight 5. With the area starting at 14, character 0 drops
// out and visibleX becomes 10, with clipLeft again 4.
void ClipRun(TextRun& run, const TextLine& line, const uint8_t* text, int32_t textLength, const FontInternal& atlas,
             const TextRect& area, float charSpacing) {
    // Hidden until a character shows, so an empty run or one wholly outside the area stays hidden.
    run.hidden = true;
    if (run.last < run.first) return;
    const int32_t first = run.first < 0 ? 0 : run.first;
    const int32_t last = run.last < textLength ? run.last : textLength - 1;
    float pen = run.x;
    float advance = 0.0f;
    for (int32_t p = first; p <= last; ++p) {
        // The pen takes the previous character's advance on entry, so a character skipped below as
        // invisible still pushes the next ones along.
        pen += advance;
        const uint8_t c = text[p];
        // A space takes the line's own advance without the character spacing. TextDrawState::Draw
        // steps over spaces the same way, which the stored cuts and positions depend on.
        advance = c == kSpace ? line.spaceAdvance : SymbolAdvance(atlas, c) + charSpacing;
        const TextRect box{line.x + pen, line.y, advance, line.height};
        const TextRect visible = IntersectTextRects(box, area);
        float leftCut = 0.0f;
        float rightCut = 0.0f;
        // Nearly equal boxes count as uncut, so rounding in the intersection does not leave a tiny
        // cut.
        if (!TextRectsNearlyEqual(visible, box)) {
            if (visible.width == 0.0f && visible.height == 0.0f) continue;
            const float left = visible.x - box.x;
            const float right = (box.x + box.width) - (visible.x + visible.width);
            if (left > 0.0f) leftCut = left;
            if (right > 0.0f) rightCut = right;
        }
        if (run.hidden) {
            run.hidden = false;
            run.visibleX = pen;
            run.clipLeft = leftCut;
            run.firstVisible = p;
        }
        // Overwritten at every visible character, so after the loop the index and the right cut
        // belong to the last one.
        run.lastVisible = p;
        run.clipRight = rightCut;
    }
}

// True when the run holds at least one character.
bool HoldsCharacters(const TextRun& run) { return run.first >= 0 && run.last >= run.first; }

// Not being hidden is not enough: a negative index or a last below the first also counts as
// showing nothing.
bool ShowsCharacters(const TextRun& run) {
    return !run.hidden && run.firstVisible >= 0 && run.lastVisible >= run.firstVisible;
}

const TextLine* LineAt(const TextLayoutBuffer& buffer, int32_t index) {
    if (index < 0 || index >= UsedLines(buffer)) return nullptr;
    return &buffer.GetLine(index);
}

} // namespace

// Marks lines and runs in place; their positions and sizes stay, and the drawing applies the
// stored cuts. Line flags and line cuts are only set here, never cleared, so clipping the same
// layout again with a larger area does not bring back a line hidden earlier.
void ClipTextLayout(TextLayoutBuffer& buffer, const char* text, int32_t textLength, const FontInternal* atlas,
                    const TextRect& area, float charSpacing) {
    if (!text || !atlas || textLength <= 0) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    const int32_t lineCount = UsedLines(buffer);
    for (int32_t i = 0; i < lineCount; ++i) {
        TextLine& line = buffer.GetLine(i);
        const TextRect box = LineBox(line);
        const TextRect visible = IntersectTextRects(box, area);
        if (TextRectsNearlyEqual(visible, box)) continue;
        if (visible.width == 0.0f && visible.height == 0.0f) {
            line.hidden = true;
            continue;
        }
        // A line at y 100 with height 20, against an area from 105 to 115, gets clipTop 5 and
        // clipBottom 5.
        const float top = visible.y - line.y;
        const float bottom = (line.y + line.height) - (visible.y + visible.height);
        if (top > 0.0f) line.clipTop = top;
        if (bottom > 0.0f) line.clipBottom = bottom;
        // The line fits horizontally, so its runs keep their values and the walk over the
        // characters is saved.
        if (visible.x <= line.x && visible.x + visible.width >= line.x + line.width) continue;
        const int32_t runCount = UsedRuns(line);
        for (int32_t r = 0; r < runCount; ++r) {
            ClipRun(line.GetRun(r), line, bytes, textLength, *atlas, area, charSpacing);
        }
    }
}

// Hidden lines count too: the bounds come from the full line boxes, not from what clipping left,
// and are cut only to the layout's own rectangle.
TextRect GetLayoutBounds(const TextLayoutBuffer& buffer) {
    const int32_t lineCount = UsedLines(buffer);
    if (lineCount == 0) return TextRect{};
    // The union of the line boxes: a line further left moves the left edge
    // without giving up the right edge of the lines before it.
    const TextLine& firstLine = buffer.GetLine(0);
    float left = firstLine.x;
    float top = firstLine.y;
    float right = firstLine.x + firstLine.width;
    float bottom = firstLine.y + firstLine.height;
    for (int32_t i = 1; i < lineCount; ++i) {
        const TextLine& line = buffer.GetLine(i);
        if (line.x < left) left = line.x;
        if (line.y < top) top = line.y;
        if (line.x + line.width > right) right = line.x + line.width;
        if (line.y + line.height > bottom) bottom = line.y + line.height;
    }
    return IntersectTextRects(TextRect{left, top, right - left, bottom - top}, buffer.rect);
}

TextRect GetStringRect(const TextLayoutBuffer& buffer, int32_t line) {
    const TextLine* found = LineAt(buffer, line);
    if (!found) return TextRect{};
    return IntersectTextRects(LineBox(*found), buffer.rect);
}

// Answers the first line with a run that spans the index, both ends included. A run whose last is
// below its first matches nothing, and a character that no run holds gives -1.
int32_t GetStringIdForChar(const TextLayoutBuffer& buffer, int32_t charIndex) {
    const int32_t lineCount = UsedLines(buffer);
    for (int32_t i = 0; i < lineCount; ++i) {
        const TextLine& line = buffer.GetLine(i);
        const int32_t runCount = UsedRuns(line);
        for (int32_t r = 0; r < runCount; ++r) {
            const TextRun& run = line.GetRun(r);
            if (run.first <= charIndex && charIndex <= run.last) return i;
        }
    }
    return -1;
}

// The first and last character queries answer from runs that hold characters:
// a run emptied by a word wrap (its last below its first) holds none.
int32_t GetFirstCharIdForString(const TextLayoutBuffer& buffer, int32_t line) {
    const TextLine* found = LineAt(buffer, line);
    if (!found) return -1;
    const int32_t runCount = UsedRuns(*found);
    for (int32_t r = 0; r < runCount; ++r) {
        const TextRun& run = found->GetRun(r);
        if (HoldsCharacters(run)) return run.first;
    }
    return -1;
}

int32_t GetLastCharIdForString(const TextLayoutBuffer& buffer, int32_t line) {
    const TextLine* found = LineAt(buffer, line);
    if (!found) return -1;
    // Backwards, so that emptied runs at the end of the line are passed over.
    for (int32_t r = UsedRuns(*found) - 1; r >= 0; --r) {
        const TextRun& run = found->GetRun(r);
        if (HoldsCharacters(run)) return run.last;
    }
    return -1;
}

// The visible forms skip what clipping hid: a hidden line has no visible
// character, and a run cut away entirely does not hold the first one.
int32_t GetFirstVisibleCharIdForString(const TextLayoutBuffer& buffer, int32_t line) {
    const TextLine* found = LineAt(buffer, line);
    if (!found || found->hidden) return -1;
    const int32_t runCount = UsedRuns(*found);
    for (int32_t r = 0; r < runCount; ++r) {
        const TextRun& run = found->GetRun(r);
        if (ShowsCharacters(run)) return run.firstVisible;
    }
    return -1;
}

int32_t GetLastVisibleCharIdForString(const TextLayoutBuffer& buffer, int32_t line) {
    const TextLine* found = LineAt(buffer, line);
    if (!found || found->hidden) return -1;
    for (int32_t r = UsedRuns(*found) - 1; r >= 0; --r) {
        const TextRun& run = found->GetRun(r);
        if (ShowsCharacters(run)) return run.lastVisible;
    }
    return -1;
}

// Boxes the still visible characters from first to last, across lines if need be. The horizontal
// extent comes from walking the advances, the vertical one from the atlas's virtual height instead
// of the line height, so spacing below the last line is left out.
TextRect GetSubstringRect(const TextLayoutBuffer& buffer, const char* text, const FontInternal* atlas, int32_t first,
                          int32_t last) {
    if (!atlas || !text || text[0] == '\0' || UsedLines(buffer) == 0) return TextRect{};
    const int32_t firstLine = GetStringIdForChar(buffer, first);
    const int32_t lastLine = GetStringIdForChar(buffer, last);
    // Both ends must lie in a run. The two indices then name used lines, so the loop below needs
    // no further bound; if last lies on an earlier line than first, it does not run and the result
    // is empty.
    if (firstLine < 0 || lastLine < 0) return TextRect{};

    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    const size_t rawLength = std::strlen(text);
    const int32_t textLength = rawLength > size_t(INT32_MAX) ? INT32_MAX : int32_t(rawLength);
    const float virtualHeight = atlas->GetVirtualHeight();
    const float charSpacing = buffer.charSpacing;

    bool lineTaken = false;
    bool charCounted = false;
    float top = 0.0f;
    float height = 0.0f;
    float left = 0.0f;
    float right = 0.0f;
    for (int32_t i = firstLine; i <= lastLine; ++i) {
        const TextLine& line = buffer.GetLine(i);
        const int32_t runCount = UsedRuns(line);
        if (line.hidden || runCount == 0) continue;
        if (!lineTaken) {
            lineTaken = true;
            top = line.y;
            height = virtualHeight;
        } else if (line.y + virtualHeight > top + height) {
            // With the first line at y 100, the next at 130 and a virtual height of 20, the height
            // grows from 20 to 50.
            height = line.y + virtualHeight - top;
        }
        for (int32_t r = 0; r < runCount; ++r) {
            const TextRun& run = line.GetRun(r);
            if (run.last < first) continue;
            // Stopping at the first run past the range relies on a line's runs being in text
            // order.
            if (run.first > last) break;
            if (!ShowsCharacters(run)) continue;
            int32_t end = run.lastVisible < last ? run.lastVisible : last;
            if (end >= textLength) end = textLength - 1;
            float pen = line.x + run.visibleX;
            float advance = 0.0f;
            // Starts at the first visible character even when that lies before the range, because
            // visibleX is the pen position of that character; the ones before the range only move
            // the pen.
            for (int32_t p = run.firstVisible; p <= end; ++p) {
                pen += advance;
                const uint8_t c = bytes[p];
                if (c == kSpace) {
                    advance = line.spaceAdvance;
                } else if (atlas->GetSymbolTexture(c)) {
                    advance = atlas->GetSymbol(c).virtualAdvance + charSpacing;
                } else {
                    // A symbol without a texture takes no room, as in the drawing.
                    advance = 0.0f;
                }
                if (p < first) continue;
                // A character left of the rectangle extends it leftwards and
                // the right edge stays: the rectangle keeps covering the
                // characters counted before it.
                if (!charCounted) {
                    charCounted = true;
                    left = pen;
                    right = pen + advance;
                } else {
                    if (pen < left) left = pen;
                    if (pen + advance > right) right = pen + advance;
                }
            }
        }
    }
    if (!lineTaken) return TextRect{};
    // When lines were taken but no character counted, left and right are both 0: the result has no
    // width but still the lines' top and height.
    return TextRect{left, top, right - left, height};
}

} // namespace kyv
