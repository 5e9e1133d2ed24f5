#pragma once
// The glyph layer: TrueType faces through FreeType, found by family name, and
// fonts made from them by em pixel height, weight, slant, character set and
// pitch. A font answers its metrics, the ABC widths of a byte of its
// character set's code page, and draws that byte as white-on-black 8-bit
// coverage at a pen position.
//
// Limits: 96 dots per inch (callers compute pixel height = round(96 * points
// / 72) themselves), no kerning, bytes only (a multi-byte page's lead bytes
// have no character and take the missing glyph).
// Face files are copied when registered; at most kMaxFaces faces.
//
// Thread rule: main thread only (the registry, FreeType's library object and
// every font share no lock).
#include <cstddef>
#include <cstdint>

namespace kyv::glyphs {

inline constexpr int32_t kDotsPerInch = 96;
inline constexpr int32_t kMaxFaces = 64;
inline constexpr int32_t kWeightNormal = 400;
inline constexpr int32_t kWeightBold = 700;

// Messages of this layer go to the handler (level: 0 info, 1 warning,
// 2 error); none is printed without one.
using GlyphLogFn = void (*)(int level, const char* text);
void SetGlyphLogHandler(GlyphLogFn handler);

// Registers every face of a TrueType/OpenType file (collections give several)
// under FreeType's family name with its bold/italic style. The bytes are
// copied; name (the file's, may be null) is for messages. False (one error
// message naming the file, nothing registered) when the data is null, empty,
// not a font or without a scalable face, or when the file holds more faces
// than the table has free slots; that count is read from the file's header
// before any face is parsed.
bool RegisterFaceMemory(const void* data, size_t size, const char* name = nullptr);
// Reads the file and registers it as above; for tools and tests.
bool RegisterFaceFile(const char* path);
// Forgets every face. Fonts made before stay usable (they keep the bytes of
// their file) until destroyed.
void UnregisterAllFaces();
int32_t FaceCount();
// True when a registered face has this family name (case-insensitive).
bool HasFamily(const char* familyName);

struct FontRequest {
    const char* faceName = nullptr; // family name; unknown or null: any face of the asked pitch
    int32_t pixelHeight = 0;        // em height in pixels, above 0
    int32_t weight = kWeightNormal; // 700 and above is bold
    bool italic = false;
    int32_t charset = 0;     // character-set id (CodePages.h); picks the code page of the bytes
    bool fixedPitch = false; // unknown names then take the first fixed-pitch face
};

class GlyphFont;

// Null (one error message) when no face is registered, the height is not
// above 0 or above 4096, or FreeType refuses the size. Face choice: the
// family by name (case-insensitive), preferring the face whose bold/italic
// style matches; a missing style is synthesised (emboldened outline, sheared
// slant). An unknown name takes the first registered face of the asked
// pitch (fixed: the first fixed-pitch face, when there is one), else the
// first face.
GlyphFont* CreateGlyphFont(const FontRequest& request);
void DestroyGlyphFont(GlyphFont* font);

struct TextMetrics {
    int32_t height = 0;           // ascent + descent, pixels
    int32_t ascent = 0;           // pixels above the baseline
    int32_t descent = 0;          // pixels below the baseline
    int32_t averageCharWidth = 0; // from the OS/2 table, else the advance of 'x'
    bool trueType = false;        // outline face (ABC widths are meaningful)
    bool fixedPitch = false;
};

// Family name of the face the font was made from ("" for null).
const char* GetFontFamily(const GlyphFont* font);
// Code page the font's bytes are read in (1252 when the character set has none).
int32_t GetFontCodePage(const GlyphFont* font);

// False for a null font.
bool GetTextMetrics(const GlyphFont* font, TextMetrics& metrics);

// ABC widths of a byte in integer pixels: a = left bearing, b = black-box
// width (0 for a blank glyph), c = advance - a - b, so a + b + c is always the
// hinted advance. A byte without a character takes the face's missing glyph,
// and so does a glyph whose outline box reaches more than three pixel heights
// (plus 8 pixels) from its origin, before anything is rendered (one warning
// per font; all three widths 0 and nothing drawn when the missing glyph
// reaches as far). False for a null font or a glyph FreeType cannot load.
bool GetCharAbcWidths(GlyphFont* font, uint8_t byte, int32_t& a, int32_t& b, int32_t& c);
// The hinted advance of a byte in integer pixels (0 on failure).
int32_t GetCharAdvance(GlyphFont* font, uint8_t byte);

// Draws a byte into an 8-bit coverage buffer (white on black), combining with
// max(). The character cell's top-left is (penX, penY): the glyph's origin
// is (penX, penY + ascent). Pixels outside the cell's rows (penY to
// penY + height of the metrics) or outside width x height are clipped; the
// buffer is never written outside its rows. False (nothing drawn) for a null
// font or buffer, a size or stride that does not fit, or a glyph FreeType
// cannot render.
bool DrawChar(GlyphFont* font, uint8_t byte, uint8_t* coverage, int32_t width, int32_t height, int32_t stride,
              int32_t penX, int32_t penY);

} // namespace kyv::glyphs
