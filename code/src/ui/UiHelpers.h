#pragma once
// Small operations the UI's windows, layers, frames and loaders share: the
// reference screens authored pixel sizes are scaled from, coordinate
// conversions between window, screen and virtual-screen space, the
// point-in-window test, caret references ("^name") to string and colour
// resources, UI font references read from script tables, and script tables
// found by dotted path.
//
// Main thread only.
#include <cstdint>
#include <string_view>

#include "core/FixedString.h"
#include "core/Math.h"

namespace kyv {

class ScriptDict;

// A rectangle in virtual-screen units: left, top, width, height.
struct UiRect {
    float left = 0.0f;
    float top = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// The overlap of two rectangles; all zero when they do not overlap (edges
// that only touch overlap with zero extent). Inline: every drawn window and
// layer takes one or two.
inline UiRect IntersectRect(const UiRect& a, const UiRect& b) {
    const float aRight = a.left + a.width;
    const float aBottom = a.top + a.height;
    const float bRight = b.left + b.width;
    const float bBottom = b.top + b.height;
    if (b.left > aRight || a.left > bRight || b.top > aBottom || a.top > bBottom) return UiRect{};
    UiRect out;
    out.left = a.left > b.left ? a.left : b.left;
    out.top = a.top > b.top ? a.top : b.top;
    out.width = (aRight < bRight ? aRight : bRight) - out.left;
    out.height = (aBottom < bBottom ? aBottom : bBottom) - out.top;
    // A rectangle of negative size overlaps nothing.
    if (out.width < 0.0f || out.height < 0.0f) return UiRect{};
    return out;
}

// What the coordinate helpers need of a window: its position relative to
// its parent, its size, and its parent (null at the top of the chain).
class UiPlacedItem {
public:
    virtual Vec2 GetPlacedPos() const = 0;
    virtual Vec2 GetPlacedSize() const = 0;
    virtual const UiPlacedItem* GetPlacedParent() const = 0;

protected:
    ~UiPlacedItem() = default;
};

// The reference screen (width and height in pixels) whose height/width
// ratio is nearest to `ratio`: 1280x960 (0.75), 1280x1024 (0.8), 1280x720
// (0.5625), 1280x800 (0.625); on a tie the earlier one.
void NearestReferenceScreen(float ratio, float& width, float& height);
// The display's height / width from r_height and r_width (0.75 without a
// width).
float DisplayAspectRatio();
// The effect suffix ("4x3", "5x4", "16x9" or "16x10") of the reference screen
// NearestReferenceScreen picks for the ratio.
const char* NearestReferenceScreenSuffix(float ratio);
// A rectangle in pixels of a screenWidth x screenHeight screen in
// virtual-screen units.
UiRect RectToVirtualScreen(float screenWidth, float screenHeight, const UiRect& rect);

// The window's screen position: its own and every ancestor's positions.
Vec2 PlacedScreenOrigin(const UiPlacedItem& item);
UiRect RectToScreen(const UiPlacedItem& item, const UiRect& rect);
Vec2 PointToScreen(const UiPlacedItem& item, const Vec2& point);
Vec2 ScreenToWnd(const UiPlacedItem& item, const Vec2& point);
// Left and top edges inside, right and bottom edges outside.
bool IsPtInBounds(const UiPlacedItem& item, const Vec2& point);

// "^name" names a STRING resource: its handle, or -1 (also for any other
// text, "^" alone, or no UI manager). The look-up leaves the count alone.
int32_t StringHandleFromText(const char* text);
// "" and "^" give 0; "^name" the COLOR resource's value (0 when there is
// none); any other text is read as hexadecimal (0 when nothing is read).
uint32_t ParseUiColor(const char* text);

// A font reference of a text layer.
struct UiFontDesc {
    int32_t fontHandle = -1;
    FixedString<59> patternName;
    bool scaledForResolution = false;
    float height = 0.0f;

    // Reads "height", "scaledForResolution" and then "patternName" or
    // "fontDesc" from the table (or keeps the current font's description)
    // and obtains the font handle; false when no font comes of it.
    bool Read(const ScriptDict& table);
};

// The table at a dotted path from the script's global table ("a.b.c"; at
// most 8 names and 1023 characters, quotes group); false when a name is
// missing or not a table.
bool GetScriptTableByPath(const char* path, ScriptDict& out);
// "a.b.c" -> parent "a.b", last "c". An empty path changes nothing; without
// a dot the last name is the whole path and the parent is left alone; a
// trailing dot leaves the last name alone.
void SplitPathAtLastDot(const char* path, FixedString<1023>& parent, FixedString<1023>& last);
// The next word of the characters from p to end: blanks (space, tab, line
// breaks) separate words, a quote (" or ') groups one up to the same quote.
// p moves past the word. False when only blanks are left.
bool NextQuotedWord(const char*& p, const char* end, std::string_view& word);
// Releases every table reference of the range.
void DestroyScriptRefRange(ScriptDict* first, ScriptDict* last);

} // namespace kyv
