#pragma once
// FontInternal: a glyph atlas. The 224 characters of one code page (byte
// values 32 to 255), each with its ABC widths in pixels and a rectangle on one
// of a few texture pages. An atlas is built from a TrueType face through the
// glyph layer (CreateFromTtf), read from the Font block of a .fnt file
// (LoadFromFile), or made as a scaled copy of another atlas that shares its
// pages (CreateSecondary). The font manager owns every atlas; layout, clipping
// and drawing read the symbols and pages.
//
// A glyph page is a 32-bit texture whose four channels hold the glyph
// coverage (white glyphs, alpha = coverage), named "$FontTex_<face><n>" with n
// counting every page the program made. Each page held here carries one
// texture reference; a secondary atlas holds its own references on the
// source's pages.
//
// Limits: 256 symbols (indexed by the unsigned byte value), at most kMaxPages
// pages; a face name of 32 or more characters cannot be built from TrueType.
// Failures are logged at ERROR and leave a state that IsValid rejects.
//
// Main thread only (glyph rendering and texture creation).
#include <cstddef>
#include <cstdint>

#include "core/ClassInfo.h"
#include "text/FontDesc.h"

namespace kyv {

class Lexan;
class TextFileWriter;

namespace rend {
struct Texture;
}

// One glyph. A cleared symbol is all zero with page -1; value 0 marks a
// missing glyph.
struct SymbolInfo {
    uint8_t value = 0; // the character's byte value
    float a = 0.0f;    // left bearing, pixels
    float b = 0.0f;    // black-box width, pixels
    float c = 0.0f;    // right bearing, pixels
    int32_t page = -1; // texture page index, -1 when none
    float tcs[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // u0, v0, u1, v1 on the page (0..1)
    float virtualAdvance = 0.0f; // virtualA + virtualB + virtualC
    float virtualA = 0.0f;       // A x 1024 / r_width (units of a 1024-wide screen)
    float virtualB = 0.0f;
    float virtualC = 0.0f;

    void Clear() { *this = SymbolInfo{}; }
    // Reads a Symbol block from after its "{" up to and including its "}"
    // (the end of the text also ends it): value, tcs (page then u0 v0 u1 v1
    // in 1/4096 units), abc. False (one ERROR line) for a value key without a
    // token or a value that is not exactly one character (escapes resolved,
    // at most 20 characters).
    bool LoadFromFile(Lexan& lexan);
    // Writes one Symbol block; false only when the writer refused a line.
    bool Save(TextFileWriter& writer) const;
};

class FontInternal : public kyvUnk {
    KYV_DECLARE_CLASS(FontInternal)
public:
    static constexpr uint32_t kSymbolCount = 256;
    static constexpr uint32_t kFirstGlyph = 32; // byte values below have no glyph
    // At most one page per glyph: the packing never needs more.
    static constexpr uint32_t kMaxPages = 224;
    // Face names of this length or more are refused by CreateFromTtf.
    static constexpr uint32_t kMaxTtfNameLength = 32;

    FontInternal();
    ~FontInternal() override;

    // Builds the atlas from the TrueType face of desc at height points
    // (pixel height = round(96 x height / 72)). texWidth / texHeight: the page
    // size, or -1 for the size chosen from the pixel height; padding: pixels
    // of room around every glyph box. False (logged at ERROR) for an
    // invalid desc or height, a HOMEMADE desc without homemadeAllowed, a name
    // of 32 or more characters, a face the glyph layer cannot make, a
    // monospaced request over a proportional face, or a glyph that fits no
    // empty page; a failed build keeps no pages and no symbols.
    bool CreateFromTtf(const FontDesc& desc, float height, bool homemadeAllowed, int32_t texWidth,
                       int32_t texHeight, int32_t padding);
    // A copy of source scaled to height that shares source's pages (one more
    // reference each). False, nothing logged, when source is null or invalid,
    // desc is invalid, height is not above 0, or desc's creation type is not
    // HOMEMADE or differs from the source's.
    bool CreateSecondary(const FontDesc& desc, FontInternal* source, float height);
    // Reads the rest of a Font block (after fontHeightInPonts and its number)
    // up to and including its "}". Page files are looked up in the folder of
    // fontFilePath. False with an ERROR line when a page cannot be loaded
    // (the block is skipped to its end), a symbol is malformed or the result
    // is not a valid atlas.
    bool LoadFromFile(Lexan& lexan, const char* fontFilePath, const FontDesc& desc, float height);
    // Writes the whole Font block and exports every page as a TGA file into
    // folder ("" = the data root). False when the atlas is invalid (nothing
    // written), a line was refused, or a page could not be exported.
    bool Save(TextFileWriter& writer, const char* folder) const;

    // Clears the description's settings (not its name), the heights, the
    // source, the symbols and the pages.
    void Reset();
    // Drops each page's reference and empties the page list.
    void ReleasePages();
    // Valid description, height above 0, a symbol table and at least one page.
    bool IsValid() const;
    // The page of a glyph; null when the byte has no symbol table entry or the
    // symbol's page is outside the page list.
    rend::Texture* GetSymbolTexture(uint8_t character) const;
    // Recomputes the virtual height and the virtual A, B, C and advance of
    // every glyph from the current r_width and r_height.
    void UpdateVirtualMetrics();
    // Makes one page from width x height A8R8G8B8 pixels (rows top first) and
    // appends it. False (ERROR line) when the texture cannot be made or the
    // page list is full.
    bool CreateFontTexture(const uint32_t* pixels, uint32_t width, uint32_t height);
    // The file name of page `page` ("lucida_console_8_1251_n_ms_00.tga").
    // False (out empty) when it does not fit size characters with the
    // terminator.
    bool MakePageFileName(uint32_t page, char* out, size_t size) const;

    const FontDesc& GetDesc() const { return m_desc; }
    float GetHeight() const { return m_height; }
    FontInternal* GetSource() const { return m_source; }
    bool IsSecondary() const { return m_source != nullptr; }
    uint32_t GetSymbolCount() const { return m_symbolCount; } // 0 or 256
    // The symbol of index i; a shared cleared symbol when i is outside the table.
    const SymbolInfo& GetSymbol(uint32_t i) const;
    uint32_t GetPageCount() const { return m_pageCount; }
    // Page i, or null outside the list.
    rend::Texture* GetPage(uint32_t i) const { return i < m_pageCount ? m_pages[i] : nullptr; }
    float GetPixelHeight() const { return m_pixelHeight; }   // glyph row height, pixels
    float GetVirtualHeight() const { return m_virtualHeight; } // pixel height x 768 / r_height
    float GetAverageWidth() const { return m_averageWidth; }   // pixels

    // For tests of layout and drawing that need an atlas without FreeType:
    // resets the atlas to desc and height with the given pixel metrics and a
    // table of 256 cleared symbols. Call SetSymbolForTesting for the glyphs
    // and UpdateVirtualMetrics afterwards.
    void SetMetricsForTesting(const FontDesc& desc, float height, float pixelHeight, float averageWidth);
    // Sets the glyph of byte `value` (value 0 is ignored); needs a symbol
    // table (SetMetricsForTesting).
    void SetSymbolForTesting(uint8_t value, float a, float b, float c, int32_t page, const float tcs[4]);
    // Appends a page (a reference is taken); false when the list is full.
    bool AddPageForTesting(rend::Texture* texture);

    // Pages made since start (the counter in the page names).
    static uint32_t GetCreatedPageCount();

private:
    bool AppendPage(rend::Texture* texture); // takes a reference
    // A named, filtered page texture (no reference taken); null when it
    // cannot be made or the page list is full.
    rend::Texture* MakePageTexture(uint32_t width, uint32_t height);
    // A page from 8-bit coverage rows (width bytes each); rows from usedRows
    // on are empty. ERROR line and false when the page cannot be made.
    bool CreateCoveragePage(const uint8_t* coverage, uint32_t width, uint32_t height, uint32_t usedRows);
    bool BuildFromTtf(const FontDesc& desc, float height, bool homemadeAllowed, int32_t texWidth, int32_t texHeight,
                      int32_t padding);
    bool ReadPageFiles(Lexan& lexan, const char* fontFilePath); // a texFiles line

    FontDesc m_desc;
    float m_height = 0.0f;
    FontInternal* m_source = nullptr;
    SymbolInfo m_symbols[kSymbolCount];
    uint32_t m_symbolCount = 0; // 0 (empty) or kSymbolCount
    rend::Texture* m_pages[kMaxPages] = {};
    uint32_t m_pageCount = 0;
    float m_pixelHeight = 0.0f;
    float m_virtualHeight = 0.0f;
    float m_averageWidth = 0.0f;
};

// The widths of a glyph cell with padding pixels of room on each side of
// its black box. padding 0: a negative A gives shift = -A. padding > 0: when
// A < padding, B += padding, shift = padding - A, A -= padding; when
// C < padding, B += padding, C -= padding. shift is where the glyph is drawn
// right of the cell's left edge. A + B + C does not change.
void PadGlyphWidths(int32_t padding, int32_t& a, int32_t& b, int32_t& c, int32_t& shift);

// Short style names of page files: "N", "B", "I", "BI"; "" outside 0..3.
const char* FontShortStyleName(int32_t style);

} // namespace kyv
