#pragma once
// Text layout: turns a byte string, a glyph atlas, a target rectangle, flags
// and spacings into lines and coloured runs inside a fixed-capacity layout
// buffer; clips the laid-out lines against the visible area; answers the
// measuring and hit-testing questions (bounds, line and substring rectangles,
// which line holds a character, first/last (visible) character of a line).
//
// Limits: every byte is one character and indexes the atlas's symbol table as
// an unsigned byte; a buffer holds a fixed number of lines, each a fixed
// number of runs (see the family below). Laying out, clipping and querying
// never allocate, never write past a line's runs or a buffer's lines, and read
// the text only up to its terminator. Runs index the caller's text, which must
// stay unchanged while the buffer is used.
//
// Thread rule: the functions keep no state between calls (except
// SetInternalTextAlpha's static buffer, main thread only); one buffer is used
// by one thread at a time.
#include <cassert>
#include <cstdint>

namespace kyv {

class FontInternal;

// --- rectangles --------------------------------------------------------------

// A rectangle (x, y, width, height) in the units of the target area (the 1024
// by 768 virtual screen unless the draw state uses pixels).
struct TextRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// Returns (x, y, width, height) with width = (x + width) - x and height
// likewise, computed in single precision: a width lost against a large x
// becomes 0, as it would for a rectangle stored by its edges.
TextRect MakeTextRect(float x, float y, float width, float height);
// Returns the overlap of a and b; the zero rectangle when they are disjoint
// (one starts beyond the other's far edge). Touching edges overlap (the
// result then has zero width or height but keeps its position).
TextRect IntersectTextRects(const TextRect& a, const TextRect& b);
// True when each of the four values differs by at most 0.001.
bool TextRectsNearlyEqual(const TextRect& a, const TextRect& b);
// True when all four values are 0.
bool IsZeroTextRect(const TextRect& rect);

// --- flags, palette, spacings ------------------------------------------------

// Layout flags (bits not listed are ignored).
inline constexpr int32_t TEXT_ALIGN_LEFT = 0x1;
inline constexpr int32_t TEXT_ALIGN_CENTER = 0x2;
inline constexpr int32_t TEXT_ALIGN_RIGHT = 0x4;
inline constexpr int32_t TEXT_ALIGN_JUSTIFY = 0x8;       // left-aligned, inner wrapped lines stretched
inline constexpr int32_t TEXT_VALIGN_TOP = 0x10;
inline constexpr int32_t TEXT_VALIGN_MIDDLE = 0x20;
inline constexpr int32_t TEXT_VALIGN_BOTTOM = 0x40;
inline constexpr int32_t TEXT_PIPE_IS_CHARACTER = 0x80;  // "|" is ordinary, not a line break
inline constexpr int32_t TEXT_WORD_WRAP = 0x100;
inline constexpr int32_t TEXT_NO_CLIP = 0x200;           // no clip pass; the stored rect is the layout rect
inline constexpr int32_t TEXT_NO_MARKUP = 0x400;         // every byte is an ordinary character

inline constexpr int32_t TEXT_HORIZONTAL_MASK = TEXT_ALIGN_LEFT | TEXT_ALIGN_CENTER | TEXT_ALIGN_RIGHT | TEXT_ALIGN_JUSTIFY;
inline constexpr int32_t TEXT_VERTICAL_MASK = TEXT_VALIGN_TOP | TEXT_VALIGN_MIDDLE | TEXT_VALIGN_BOTTOM;

// Returns flags with exactly one horizontal bit (the first set of left,
// centre, right, justify; left when none) and exactly one vertical bit (the
// first set of top, middle, bottom; top when none). With word wrap,
// TEXT_PIPE_IS_CHARACTER and TEXT_NO_CLIP are cleared: wrapped text always
// breaks at "|" and is always clipped. Other bits pass through.
int32_t NormalizeLayoutFlags(int32_t flags);

// Colours (ARGB) of the codes "^0" to "^7".
inline constexpr uint32_t kTextPalette[8] = {
    0xFF000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFFFFFF00u, 0xFF0000FFu, 0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFFFFu,
};

// A spacing percent of this value means "the font's default from its
// pattern"; the caller that knows the Font replaces it before converting.
inline constexpr int32_t kTextSpacingFontDefault = -666;

// Converts percents into layout units:
//   char = charPct x (average symbol width / r_width x 1024) x 0.01,
//   word = wordPct x (average symbol width / r_width x 1024) x 0.01,
//   line = linePct x virtual height x 0.01.
// A null atlas gives three zeros; an r_width below 1 counts as 1024.
void ConvertSpacings(const FontInternal* atlas, int32_t charPct, int32_t wordPct, int32_t linePct, float& charSpacing,
                     float& wordSpacing, float& lineSpacing);

// Rewrites the alpha byte of every unescaped "@AARRGGBB" colour code of text
// to alpha (formatted "%02x"). Returns a copy in one static 1,024-byte buffer
// (at most 1,023 characters; valid until the next call; main thread only)
// when at least one code was rewritten or the scan stopped at an "@" with
// fewer than eight characters after it; otherwise (and for a null text)
// returns null, meaning "use the text as it is".
const char* SetInternalTextAlpha(const char* text, uint32_t alpha);

// --- runs, lines, buffers ----------------------------------------------------

// A stretch of one line drawn in one colour. Positions index the text; -1 is
// unset.
struct TextRun {
    int32_t first = -1;          // first character (inclusive)
    int32_t last = -1;           // last character (inclusive)
    int32_t firstVisible = -1;   // visible part after clipping; after layout = first
    int32_t lastVisible = -1;    // after layout = last
    float x = 0.0f;              // pen position of first, relative to the line's x
    float visibleX = 0.0f;       // pen position of firstVisible (after layout = x)
    float clipLeft = 0.0f;       // cut of the first visible character
    float clipRight = 0.0f;      // cut of the last visible character
    uint32_t colour = 0xFFFFFFFFu;  // ARGB
    bool hidden = false;         // no character visible after clipping
    int32_t spaces = 0;          // spaces inside the run (trailing spaces at a wrap removed)

    // Back to the unset state above.
    void Reset() { *this = TextRun{}; }
};

// One laid-out line. The concrete class (TextLineOf<R>) holds R runs inside
// the object; copying a line copies every field and every run.
class TextLine {
public:
    virtual ~TextLine() = default;

    // Runs per line (R).
    virtual int32_t GetRunCapacity() const = 0;
    // The run at index (0 <= index < GetRunCapacity(), asserted).
    virtual const TextRun& GetRun(int32_t index) const = 0;
    virtual TextRun& GetRun(int32_t index) = 0;

    // Zero box, clip values 0, no runs, spaceAdvance 0, not hidden;
    // endsWithBreak is left for the closing step.
    void Clear() {
        x = y = width = height = 0.0f;
        clipTop = clipBottom = 0.0f;
        runCount = 0;
        spaceAdvance = 0.0f;
        hidden = false;
    }

    float x = 0.0f;           // top-left corner of the line box (set by alignment)
    float y = 0.0f;
    float width = 0.0f;       // the line box
    float height = 0.0f;      // atlas virtual height + line spacing
    float clipTop = 0.0f;     // cut off at the top / bottom by the clip pass
    float clipBottom = 0.0f;
    int32_t runCount = 0;     // runs in use
    float spaceAdvance = 0.0f;  // advance of a space in this line (word spacing and justification included)
    bool hidden = false;      // the clip pass found the line wholly outside
    bool endsWithBreak = false;  // ended by "|" or the end of the text (never justified)

protected:
    TextLine() = default;
    TextLine(const TextLine&) = default;
    TextLine& operator=(const TextLine&) = default;
};

template <int32_t R>
class TextLineOf final : public TextLine {
    static_assert(R > 0, "a line holds at least one run");

public:
    TextLineOf() = default;
    TextLineOf(const TextLineOf&) = default;
    TextLineOf& operator=(const TextLineOf&) = default;

    int32_t GetRunCapacity() const override { return R; }
    const TextRun& GetRun(int32_t index) const override {
        assert(index >= 0 && index < R);
        return m_runs[index];
    }
    TextRun& GetRun(int32_t index) override {
        assert(index >= 0 && index < R);
        return m_runs[index];
    }

private:
    TextRun m_runs[R];
};

// The result of one layout: lines in use, the visible area of the last layout
// (the clip rect when one was given and clipping was on, else the layout
// rect) and its char spacing (used again by clipping, queries and drawing).
class TextLayoutBuffer {
public:
    virtual ~TextLayoutBuffer() = default;

    // Lines (L) and runs per line (R) of the concrete class.
    virtual int32_t GetLineCapacity() const = 0;
    virtual int32_t GetRunCapacity() const = 0;
    // The line at index (0 <= index < GetLineCapacity(), asserted).
    virtual const TextLine& GetLine(int32_t index) const = 0;
    virtual TextLine& GetLine(int32_t index) = 0;

    int32_t lineCount = 0;
    TextRect rect;
    float charSpacing = 0.0f;

protected:
    TextLayoutBuffer() = default;
    TextLayoutBuffer(const TextLayoutBuffer&) = default;
    TextLayoutBuffer& operator=(const TextLayoutBuffer&) = default;
};

// The concrete family: L lines of R runs, all storage inside the object. The
// factory makes R in {1, 2, 3, 4, 5, 10, 15} and L in {1, 2, 3, 4, 5, 10, 15,
// 20, 25, 30, 50, 75, 100, 128}.
template <int32_t L, int32_t R>
class TextLayoutBufferOf final : public TextLayoutBuffer {
    static_assert(L > 0, "a buffer holds at least one line");

public:
    TextLayoutBufferOf() = default;

    int32_t GetLineCapacity() const override { return L; }
    int32_t GetRunCapacity() const override { return R; }
    const TextLine& GetLine(int32_t index) const override {
        assert(index >= 0 && index < L);
        return m_lines[index];
    }
    TextLine& GetLine(int32_t index) override {
        assert(index >= 0 && index < L);
        return m_lines[index];
    }

private:
    TextLineOf<R> m_lines[L];
};

// The font manager's own buffer (128 lines of 30 runs, about 170 KB: keep it
// inside a heap object, not on the stack). The factory never makes it.
using ManagerTextLayoutBuffer = TextLayoutBufferOf<128, 30>;

// Clears the line at index lineCount (TextLine::Clear) and counts it in.
// Returns null (buffer unchanged) when all L lines are in use.
TextLine* AddLine(TextLayoutBuffer& buffer);
// Resets the run at index runCount to the unset state and counts it in.
// Returns null (line unchanged) when all R runs are in use.
TextRun* AddRun(TextLine& line);

// Makes a buffer for the expected counts when buffer is null; keeps an
// existing buffer untouched. R = the smallest of 1, 2, 3, 4, 5, 10 that is at
// least runsPerLine, else 15; L = the smallest of 1, 2, 3, 4, 5, 10, 15, 20,
// 25, 30, 50, 75, 100 that is at least lines, else 128. Counts compare as
// unsigned: 0 gives the smallest class, a negative count the largest. buffer
// stays null when allocation fails. The caller deletes the buffer.
void CreateTextLayoutBuffer(TextLayoutBuffer*& buffer, int32_t lines, int32_t runsPerLine);

// --- layout ------------------------------------------------------------------

// Lays text out into buffer. The buffer is reset first (no lines, zero rect,
// charSpacing 0) and stays so for a null or empty text, a null atlas or a rect
// of zero width and zero height. Flags are normalised (NormalizeLayoutFlags).
// Markup (unless TEXT_NO_MARKUP): "@AARRGGBB" sets the colour, "^0".."^7" a
// palette colour, "|" breaks the line (unless TEXT_PIPE_IS_CHARACTER), "#"
// escapes a following "#", "@", "^" or "|". Lines past the buffer's capacity
// are dropped; characters past a line's last run take room but belong to no
// run (not drawn, not found). Unless TEXT_NO_CLIP, the clip pass runs against
// rect narrowed to clipRect (when given), and buffer.rect becomes clipRect;
// otherwise buffer.rect = rect.
// Word wrap (TEXT_WORD_WRAP) breaks before the first character of a line's
// second or later word that would end past the rect's right edge (0.001 of
// slack); the word moves to the next line whole, with its colour and escapes.
// A wrapped line's width ends at its last non-space character (0 for a line
// of spaces only); trailing spaces leave its runs' space counts.
void LayoutText(TextLayoutBuffer& buffer, const char* text, const FontInternal* atlas, const TextRect& rect,
                const TextRect* clipRect, uint32_t colour, int32_t flags, float charSpacing, float wordSpacing,
                float lineSpacing);

// The clip pass over an aligned buffer: marks hidden lines and runs, sets the
// lines' clipTop/clipBottom and the runs' visible range and cuts against area.
// textLength is the length of text (positions at or past it are never read).
// Called by LayoutText; public for callers that re-clip a laid-out buffer.
void ClipTextLayout(TextLayoutBuffer& buffer, const char* text, int32_t textLength, const FontInternal* atlas,
                    const TextRect& area, float charSpacing);

// --- queries over a laid-out buffer --------------------------------------------

// Returns the union of every line's box (hidden and empty lines count)
// intersected with buffer.rect: the MeasureText result. The zero rect when
// there are no lines.
TextRect GetLayoutBounds(const TextLayoutBuffer& buffer);
// Returns the line's box intersected with buffer.rect; the zero rect for an
// index outside 0 .. lineCount - 1.
TextRect GetStringRect(const TextLayoutBuffer& buffer, int32_t line);
// Returns the rectangle covering the visible characters first .. last (the
// text and atlas must be those of the layout): from the first counted
// character's pen to the right end of the last, vertically from the first
// taken line's y to the last taken line's y + the atlas's virtual height.
// A character left of the rectangle extends it leftwards and keeps its right
// edge. Spaces take the line's space advance, characters without a texture
// page none. The zero rect when there is no atlas, the text is empty, the
// buffer has no lines, first or last lies in no run, or every line between
// them is hidden or empty.
TextRect GetSubstringRect(const TextLayoutBuffer& buffer, const char* text, const FontInternal* atlas,
                          int32_t first, int32_t last);
// Returns the first line holding a run whose first .. last include charIndex;
// -1 when none (a colour code's position belongs to no run).
int32_t GetStringIdForChar(const TextLayoutBuffer& buffer, int32_t charIndex);
// Return the first position of the line's first run / the last position of
// its last run, counting only runs that hold characters (a run emptied by a
// word wrap holds none); -1 for an index outside the lines or a line without
// characters. The Visible forms answer firstVisible / lastVisible of the
// first / last run clipping left visible; -1 as well for a hidden line.
int32_t GetFirstCharIdForString(const TextLayoutBuffer& buffer, int32_t line);
int32_t GetLastCharIdForString(const TextLayoutBuffer& buffer, int32_t line);
int32_t GetFirstVisibleCharIdForString(const TextLayoutBuffer& buffer, int32_t line);
int32_t GetLastVisibleCharIdForString(const TextLayoutBuffer& buffer, int32_t line);

}  // namespace kyv
