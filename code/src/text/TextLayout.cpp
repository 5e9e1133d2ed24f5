// Text layout: rectangles, flags, spacings, markup, the line pass with word
// wrap, justification and alignment, and the alpha rewrite of colour codes.
#include "text/TextLayout.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "text/FontInternal.h"
#include "render/RenderDevice.h"

namespace kyv {

namespace {

constexpr float kNearlyEqual = 0.001f;
constexpr uint8_t kSpace = 32;

int HexDigitValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The eight characters of a colour code as a base-16 number: the leading hex
// digits count, the rest is ignored (0 when the first is not a digit).
uint32_t ParseColourCode(const uint8_t* digits) {
    uint32_t value = 0;
    for (int i = 0; i < 8; ++i) {
        const int digit = HexDigitValue(digits[i]);
        if (digit < 0) break;
        value = (value << 4) | uint32_t(digit);
    }
    return value;
}

bool IsEscapable(uint8_t c) { return c == '#' || c == '@' || c == '^' || c == '|'; }

// What a markup code at a position does.
enum class CodeKind { None, Colour, Palette, LineBreak, Escape };

struct Code {
    CodeKind kind = CodeKind::None;
    int32_t length = 0;
    uint32_t colour = 0;
};

// The code starting at p (p < length), or CodeKind::None for an ordinary
// character. Never reads at or past length.
Code ReadCode(const uint8_t* text, int32_t length, int32_t p, bool pipeIsCharacter) {
    const uint8_t c = text[p];
    const int32_t following = length - p - 1;
    if (c == '@') {
        if (following >= 8) return {CodeKind::Colour, 9, ParseColourCode(text + p + 1)};
    } else if (c == '^') {
        if (following >= 1 && text[p + 1] >= '0' && text[p + 1] <= '7') {
            return {CodeKind::Palette, 2, kTextPalette[text[p + 1] - '0']};
        }
    } else if (c == '|') {
        if (!pipeIsCharacter) return {CodeKind::LineBreak, 1, 0};
    } else if (c == '#') {
        if (following >= 1 && IsEscapable(text[p + 1])) return {CodeKind::Escape, 1, 0};
    }
    return {};
}

// Virtual advance of symbol 32, 0 when the table is too short to hold it.
float SpaceSymbolAdvance(const FontInternal& atlas) {
    return atlas.GetSymbolCount() > kSpace ? atlas.GetSymbol(kSpace).virtualAdvance : 0.0f;
}

// Advances of the atlas's symbols by byte. The symbol table is read through
// a pointer when GetSymbol hands out one contiguous array (checked once per
// layout), else symbol by symbol.
class SymbolAdvances {
public:
    explicit SymbolAdvances(const FontInternal& atlas) : m_atlas(atlas), m_count(atlas.GetSymbolCount()) {
        if (m_count > 0) {
            const SymbolInfo* first = &atlas.GetSymbol(0);
            if (&atlas.GetSymbol(m_count - 1) == first + (m_count - 1)) m_symbols = first;
        }
    }
    float operator()(uint8_t c) const {
        if (c >= m_count) return 0.0f;
        return m_symbols ? m_symbols[c].virtualAdvance : m_atlas.GetSymbol(c).virtualAdvance;
    }

private:
    const FontInternal& m_atlas;
    uint32_t m_count;
    const SymbolInfo* m_symbols = nullptr;
};

// Bytes that may begin a markup code.
bool MayStartCode(uint8_t c) { return c == '@' || c == '^' || c == '|' || c == '#'; }

// The line pass: walks the text once (a word moved by the wrap twice),
// filling lines and runs; see LayoutText. The state lives in locals so that
// the writes into runs cannot alias it.
void RunLinePass(TextLayoutBuffer& buffer, const uint8_t* text, int32_t length, const FontInternal& atlas,
                 const TextRect& rect, uint32_t colour, int32_t flags, float charSpacing, float wordSpacing,
                 float lineSpacing) {
    const bool markup = (flags & TEXT_NO_MARKUP) == 0;
    const bool pipeIsCharacter = (flags & TEXT_PIPE_IS_CHARACTER) != 0;
    const bool wrap = (flags & TEXT_WORD_WRAP) != 0;
    const float lineHeight = atlas.GetVirtualHeight() + lineSpacing;
    const float spaceAdvance = SpaceSymbolAdvance(atlas) + wordSpacing;
    const float rectLeft = rect.x - kNearlyEqual;
    const float rectRight = rect.x + rect.width + kNearlyEqual;
    const SymbolAdvances symbolAdvance(atlas);

    TextLine* line = AddLine(buffer);
    TextRun* openRun = nullptr;
    int32_t next = 0;
    int32_t escapedPos = -1; // the position right after an escape
    float runningY = 0.0f;
    float pen = 0.0f;
    float advance = 0.0f;
    int32_t spaceCounter = 0;

    // Word wrap state.
    int32_t wordStart = -1;
    int32_t wordCount = 0;
    int32_t lastPos = -1;
    int32_t lastNonSpace = -1;
    float widthToLastNonSpace = 0.0f;
    float widthAtPrevWordEnd = 0.0f;
    int32_t posBeforeWord = -1;
    int32_t lastNonSpaceBeforeWord = -1;
    int32_t trailingSpaces = 0;      // ordinary spaces since the last non-space
    int32_t gapSpacesBeforeWord = 0; // trailingSpaces when the word started
    uint32_t colourAtWordStart = colour;
    bool wordStartEscaped = false;

    const auto closeLine = [&](bool endsWithBreak, float width) __attribute__((always_inline)) {
        line->x = rect.x;
        line->y = runningY;
        line->height = lineHeight;
        line->width = width;
        line->clipTop = 0.0f;
        line->clipBottom = 0.0f;
        line->spaceAdvance = spaceAdvance;
        line->endsWithBreak = endsWithBreak;
        wordStart = -1;
        wordCount = 0;
        pen = 0.0f;
        advance = 0.0f;
        // A wrapped line holding no non-space character measures 0, not the
        // width of the previous line's text.
        widthToLastNonSpace = 0.0f;
        trailingSpaces = 0;
        runningY += lineHeight;
        openRun = nullptr;
        line = next < length ? AddLine(buffer) : nullptr;
    };

    // Moves the word at wordStart, whose character p overflows, to a new line.
    const auto wrapWord = [&](int32_t p) __attribute__((always_inline)) {
        if (openRun) openRun->last = p;
        TextRun* split = nullptr;
        while (line->runCount > 0) {
            TextRun& run = line->GetRun(line->runCount - 1);
            if (run.last < wordStart) break;
            if (run.first <= wordStart) {
                split = &run;
                break;
            }
            --line->runCount; // wholly at or after the word: laid out again on the next line
        }
        // The spaces between the previous word and this one are trailing now:
        // take them off the runs that hold them (the split run and the runs
        // before it), so that justification stretches only inner spaces. Runs
        // hold only ordinary characters, so a run holds the gap's positions it
        // covers; spaces laid out after the line ran out of runs belong to none.
        const int32_t gapFirst = lastNonSpaceBeforeWord + 1;
        const int32_t gapLast = wordStart - 1;
        int32_t remaining = gapSpacesBeforeWord;
        for (int32_t i = line->runCount - 1; i >= 0 && remaining > 0; --i) {
            TextRun& run = line->GetRun(i);
            if (run.last < gapFirst) break;
            const int32_t from = run.first > gapFirst ? run.first : gapFirst;
            const int32_t to = run.last < gapLast ? run.last : gapLast;
            int32_t taken = to >= from ? to - from + 1 : 0;
            if (taken > run.spaces) taken = run.spaces;
            if (taken > remaining) taken = remaining;
            run.spaces -= taken;
            remaining -= taken;
        }
        if (split) {
            if (lastNonSpaceBeforeWord >= split->first && lastNonSpaceBeforeWord <= split->last) {
                split->last = lastNonSpaceBeforeWord;
            } else {
                split->last = posBeforeWord; // below first when the run began at the word
            }
            split->lastVisible = split->last;
        }
        // The word is laid out again from its start, in the colour it started
        // in and with the escape state it had.
        colour = colourAtWordStart;
        next = wordStart;
        escapedPos = wordStartEscaped ? wordStart : -1;
        closeLine(false, widthAtPrevWordEnd);
    };

    int32_t p = 0;
    while (line && p < length) {
        const uint8_t c = text[p];
        if (markup && MayStartCode(c) && p != escapedPos) {
            const Code code = ReadCode(text, length, p, pipeIsCharacter);
            if (code.kind != CodeKind::None) {
                openRun = nullptr;
                next = p + code.length;
                switch (code.kind) {
                case CodeKind::Colour:
                case CodeKind::Palette:
                    colour = code.colour;
                    break;
                case CodeKind::Escape:
                    escapedPos = p + 1;
                    break;
                case CodeKind::LineBreak:
                    closeLine(true, wrap ? widthToLastNonSpace : pen + advance);
                    break;
                case CodeKind::None:
                    break;
                }
                p = next;
                continue;
            }
        }

        const bool isSpace = c == kSpace;
        if (!openRun) spaceCounter = 0;
        pen += advance;
        advance = symbolAdvance(c) + (isSpace ? wordSpacing : charSpacing);
        next = p + 1;

        bool overflow = false;
        if (wrap) {
            if (!isSpace && (wordStart < 0 || (lastPos >= 0 && text[lastPos] == kSpace))) {
                wordStart = p;
                widthAtPrevWordEnd = widthToLastNonSpace;
                ++wordCount;
                posBeforeWord = lastPos;
                lastNonSpaceBeforeWord = lastNonSpace;
                gapSpacesBeforeWord = trailingSpaces;
                colourAtWordStart = colour;
                wordStartEscaped = p == escapedPos;
            }
            // Only the horizontal span is tested; a line's first word never
            // overflows.
            if (wordCount >= 2 && !isSpace) {
                const float left = rect.x + pen;
                overflow = left < rectLeft || left + advance > rectRight;
            }
        }

        if (isSpace) {
            ++spaceCounter;
            ++trailingSpaces;
        } else {
            lastNonSpace = p;
            widthToLastNonSpace = pen + advance;
            trailingSpaces = 0;
        }
        lastPos = p;

        if (overflow) {
            wrapWord(p);
            p = next;
            continue;
        }

        if (openRun) {
            openRun->last = p;
            openRun->lastVisible = p;
            openRun->spaces = spaceCounter;
        } else if (TextRun* run = AddRun(*line)) {
            run->first = run->firstVisible = run->last = run->lastVisible = p;
            run->x = run->visibleX = pen;
            run->colour = colour;
            run->spaces = spaceCounter;
            openRun = run;
        }
        p = next;
    }
    if (line) {
        next = length;
        closeLine(true, wrap ? widthToLastNonSpace : pen + advance);
    }
}

void Justify(TextLayoutBuffer& buffer, const FontInternal& atlas, const TextRect& rect, float wordSpacing) {
    const float spaceAdvance = SpaceSymbolAdvance(atlas);
    for (int32_t i = 0; i < buffer.lineCount; ++i) {
        TextLine& line = buffer.GetLine(i);
        if (line.endsWithBreak) continue;
        int32_t totalSpaces = 0;
        for (int32_t r = 0; r < line.runCount; ++r) totalSpaces += line.GetRun(r).spaces;
        const float extra = totalSpaces > 0 ? (rect.width - line.width) / float(totalSpaces) : 0.0f;
        line.spaceAdvance = spaceAdvance + extra + wordSpacing;
        line.width += extra * float(totalSpaces);
        int32_t spacesBefore = 0;
        for (int32_t r = 0; r < line.runCount; ++r) {
            TextRun& run = line.GetRun(r);
            run.x += extra * float(spacesBefore);
            run.visibleX += extra * float(spacesBefore);
            spacesBefore += run.spaces;
        }
    }
}

void Align(TextLayoutBuffer& buffer, const FontInternal& atlas, const TextRect& rect, int32_t flags) {
    const float a = buffer.GetLine(0).height;
    const float n = float(buffer.lineCount);
    const float h = atlas.GetVirtualHeight();
    for (int32_t i = 0; i < buffer.lineCount; ++i) {
        TextLine& line = buffer.GetLine(i);
        if (flags & TEXT_ALIGN_CENTER) {
            line.x = rect.x + (rect.width - line.width) * 0.5f;
        } else if (flags & TEXT_ALIGN_RIGHT) {
            line.x = rect.x + rect.width - line.width;
        } else {
            line.x = rect.x;
        }
        const float fi = float(i);
        if (flags & TEXT_VALIGN_MIDDLE) {
            line.y = rect.y + (rect.height - n * a) * 0.5f + fi * a + a * 0.5f - h * 0.5f;
        } else if (flags & TEXT_VALIGN_BOTTOM) {
            line.y = rect.y + rect.height - (n - 1.0f - fi) * a - h;
        } else {
            line.y = rect.y + fi * a;
        }
    }
}

} // namespace

TextRect MakeTextRect(float x, float y, float width, float height) {
    const float right = x + width;
    const float bottom = y + height;
    return TextRect{x, y, right - x, bottom - y};
}

TextRect IntersectTextRects(const TextRect& a, const TextRect& b) {
    const float aRight = a.x + a.width;
    const float aBottom = a.y + a.height;
    const float bRight = b.x + b.width;
    const float bBottom = b.y + b.height;
    if (a.x > bRight || b.x > aRight || a.y > bBottom || b.y > aBottom) return TextRect{};
    const float left = a.x > b.x ? a.x : b.x;
    const float top = a.y > b.y ? a.y : b.y;
    const float right = aRight < bRight ? aRight : bRight;
    const float bottom = aBottom < bBottom ? aBottom : bBottom;
    return TextRect{left, top, right - left, bottom - top};
}

bool TextRectsNearlyEqual(const TextRect& a, const TextRect& b) {
    return std::fabs(a.x - b.x) <= kNearlyEqual && std::fabs(a.y - b.y) <= kNearlyEqual &&
           std::fabs(a.width - b.width) <= kNearlyEqual && std::fabs(a.height - b.height) <= kNearlyEqual;
}

bool IsZeroTextRect(const TextRect& rect) {
    return rect.x == 0.0f && rect.y == 0.0f && rect.width == 0.0f && rect.height == 0.0f;
}

int32_t NormalizeLayoutFlags(int32_t flags) {
    int32_t horizontal = TEXT_ALIGN_LEFT;
    for (int32_t bit : {TEXT_ALIGN_LEFT, TEXT_ALIGN_CENTER, TEXT_ALIGN_RIGHT, TEXT_ALIGN_JUSTIFY}) {
        if (flags & bit) {
            horizontal = bit;
            break;
        }
    }
    int32_t vertical = TEXT_VALIGN_TOP;
    for (int32_t bit : {TEXT_VALIGN_TOP, TEXT_VALIGN_MIDDLE, TEXT_VALIGN_BOTTOM}) {
        if (flags & bit) {
            vertical = bit;
            break;
        }
    }
    int32_t result = (flags & ~(TEXT_HORIZONTAL_MASK | TEXT_VERTICAL_MASK)) | horizontal | vertical;
    if (result & TEXT_WORD_WRAP) result &= ~(TEXT_PIPE_IS_CHARACTER | TEXT_NO_CLIP);
    return result;
}

void ConvertSpacings(const FontInternal* atlas, int32_t charPct, int32_t wordPct, int32_t linePct, float& charSpacing,
                     float& wordSpacing, float& lineSpacing) {
    charSpacing = wordSpacing = lineSpacing = 0.0f;
    if (!atlas) return;
    int32_t screenWidth = rend::g_cvarWidth.GetInt();
    if (screenWidth < 1) screenWidth = 1024;
    const float unit = atlas->GetAverageWidth() / float(screenWidth) * 1024.0f;
    charSpacing = float(charPct) * unit * 0.01f;
    wordSpacing = float(wordPct) * unit * 0.01f;
    lineSpacing = float(linePct) * atlas->GetVirtualHeight() * 0.01f;
}

const char* SetInternalTextAlpha(const char* text, uint32_t alpha) {
    // One buffer for the program: the result stays valid until the next call
    // (main thread only).
    static char s_buffer[1024];
    if (!text) return nullptr;
    size_t length = std::strlen(text);
    if (length > sizeof(s_buffer) - 1) length = sizeof(s_buffer) - 1;
    std::memcpy(s_buffer, text, length);
    s_buffer[length] = '\0';

    char formatted[16];
    std::snprintf(formatted, sizeof(formatted), "%02x", alpha);

    bool rewritten = false;
    size_t p = 0;
    while (p < length) {
        const char c = s_buffer[p];
        // "#" escapes the next character only where the layout reads it as an
        // escape, so "##@AARRGGBB" (a literal "#" and a colour) is rewritten.
        if (c == '#' && p + 1 < length && IsEscapable(uint8_t(s_buffer[p + 1]))) {
            p += 2;
            continue;
        }
        if (c == '@') {
            if (p + 8 >= length) return s_buffer; // cut code: the copy as it is
            s_buffer[p + 1] = formatted[0];
            s_buffer[p + 2] = formatted[1];
            rewritten = true;
            p += 9; // the code's digits are never codes themselves
            continue;
        }
        ++p;
    }
    return rewritten ? s_buffer : nullptr;
}

void LayoutText(TextLayoutBuffer& buffer, const char* text, const FontInternal* atlas, const TextRect& rect,
                const TextRect* clipRect, uint32_t colour, int32_t flags, float charSpacing, float wordSpacing,
                float lineSpacing) {
    buffer.lineCount = 0;
    buffer.rect = TextRect{};
    buffer.charSpacing = 0.0f;
    if (!text || text[0] == '\0' || !atlas) return;
    const TextRect area = MakeTextRect(rect.x, rect.y, rect.width, rect.height);
    if (area.width == 0.0f && area.height == 0.0f) return;
    const size_t rawLength = std::strlen(text);
    // Positions are 32-bit; a longer text is laid out up to that bound.
    const int32_t length = rawLength > size_t(INT32_MAX) ? INT32_MAX : int32_t(rawLength);
    flags = NormalizeLayoutFlags(flags);

    RunLinePass(buffer, reinterpret_cast<const uint8_t*>(text), length, *atlas, area, colour, flags, charSpacing,
                wordSpacing, lineSpacing);
    if (flags & TEXT_ALIGN_JUSTIFY) Justify(buffer, *atlas, area, wordSpacing);
    if (buffer.lineCount > 0) Align(buffer, *atlas, area, flags);

    const bool clip = (flags & TEXT_NO_CLIP) == 0;
    if (clip) {
        const TextRect clipArea = clipRect ? IntersectTextRects(area, *clipRect) : area;
        ClipTextLayout(buffer, text, length, atlas, clipArea, charSpacing);
    }
    buffer.rect = (clip && clipRect) ? *clipRect : area;
    buffer.charSpacing = charSpacing;
}

} // namespace kyv
