// Glyph atlases: building from a TrueType face through the glyph layer,
// scaled secondary copies, virtual metrics and the glyph pages.
#include "text/FontInternal.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Log.h"
#include "text/Locale.h"
#include "platform/glyphs/CodePages.h"
#include "platform/glyphs/Glyphs.h"
#include "platform/gfx/GfxDevice.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

namespace kyv {

// Builds glyph atlases: per-character metrics in m_symbols plus the texture pages that hold the
// glyph images. BuildFromTtf draws characters into a coverage buffer row by row, turns each filled
// buffer into a page and starts the next; CreateSecondary makes another height of an existing
// atlas by scaling its metrics and sharing its pages. A symbol refers to its page by index in
// m_pages, so pages must be appended in the order the symbols expect. Both paths begin with Reset
// and end with UpdateVirtualMetrics, which needs the final pixel metrics.
KYV_IMPLEMENT_CLASS(FontInternal, kyv::kyvUnk, kyv::kNoScriptExports)

namespace {

// GetSymbol returns a reference to this for an index out of range, so it has to outlive every
// atlas.
const SymbolInfo kEmptySymbol{};

// Pages made since start: the number in every page name.
uint32_t g_createdPages = 0;

// Page sizes accepted from callers.
constexpr int32_t kMaxTextureSide = 8192;

// Owns a glyph-layer font for the length of one build.
struct GlyphFontHolder {
    // BuildFromTtf has many early returns, and the destructor covers them all. It also runs with a
    // null font when creation failed, so DestroyGlyphFont has to accept null.
    glyphs::GlyphFont* font = nullptr;
    ~GlyphFontHolder() { glyphs::DestroyGlyphFont(font); }
};

// The character set of a description's code page: the table's set, ANSI when
// the code page has none, and for DEFAULT the set of the language's page.
int32_t CharsetForCodePage(int32_t codePage) {
    int32_t charset = glyphs::CharsetFromCodePage(codePage);
    if (charset < 0) return glyphs::kCharsetAnsi;
    if (charset == glyphs::kCharsetDefault) {
        // Looked up once only: if the language's page also answers DEFAULT, that value is returned
        // as it is.
        charset = glyphs::CharsetFromCodePage(KyvLocale::GetCodePage());
        if (charset < 0) return glyphs::kCharsetAnsi;
    }
    return charset;
}

// Each side falls back on its own. The fallbacks equal the virtual screen of 1024 by 768, so an
// unset size gives a scale of 1 in UpdateVirtualMetrics.
void ScreenSize(float& width, float& height) {
    const int32_t w = rend::g_cvarWidth.GetInt();
    const int32_t h = rend::g_cvarHeight.GetInt();
    // A screen size of 0 would turn every virtual metric into infinity.
    width = w > 0 ? float(w) : 1024.0f;
    height = h > 0 ? float(h) : 768.0f;
}

} // namespace

FontInternal::FontInternal() {
    SetClass(&s_classInfo);
}

FontInternal::~FontInternal() {
    ReleasePages();
}

void FontInternal::Reset() {
    // FontDesc::Clear empties the name too, so it is copied out first and put back.
    const FixedString<FontDesc::kMaxNameLength> name = m_desc.fontName;
    m_desc.Clear();
    m_desc.fontName = name;
    m_height = 0.0f;
    m_source = nullptr;
    m_pixelHeight = 0.0f;
    m_virtualHeight = 0.0f;
    m_averageWidth = 0.0f;
    // A symbol value of 0 marks an unused slot. Slots left over from an earlier build would
    // otherwise be scaled and looked up as if they belonged to the new one.
    for (SymbolInfo& symbol : m_symbols) symbol.Clear();
    m_symbolCount = 0;
    ReleasePages();
}

// Gives back the references taken by AppendPage. The count drops to 0, so a second call, such as
// the destructor's after a failed build, does nothing.
void FontInternal::ReleasePages() {
    for (uint32_t i = 0; i < m_pageCount; ++i) {
        rend::ReleaseTexture(m_pages[i]);
        m_pages[i] = nullptr;
    }
    m_pageCount = 0;
}

// The symbol count alone proves little, because BuildFromTtf sets it before the first glyph is
// drawn; at least one page is required as well.
bool FontInternal::IsValid() const {
    return m_desc.IsValid() && m_height > 0.0f && m_symbolCount > 0 && m_pageCount > 0;
}

const SymbolInfo& FontInternal::GetSymbol(uint32_t i) const {
    return i < m_symbolCount ? m_symbols[i] : kEmptySymbol;
}

rend::Texture* FontInternal::GetSymbolTexture(uint8_t character) const {
    if (character >= m_symbolCount) return nullptr;
    const int32_t page = m_symbols[character].page;
    // The page number is checked because SetSymbolForTesting stores whatever it is given.
    if (page < 0 || uint32_t(page) >= m_pageCount) return nullptr;
    return m_pages[page];
}

// Widths take the horizontal scale and the height the vertical one. At 1600 by 1200 a pixel height
// of 20 becomes 20 * 768 / 1200 = 12.8, and a width of 10 becomes 10 * 0.64 = 6.4. The results are
// stored, so they follow a new screen size only when this runs again.
void FontInternal::UpdateVirtualMetrics() {
    float width = 0.0f;
    float height = 0.0f;
    ScreenSize(width, height);
    m_virtualHeight = m_pixelHeight * 768.0f / height;
    const float scale = 1024.0f / width;
    for (uint32_t i = kFirstGlyph; i < m_symbolCount; ++i) {
        SymbolInfo& symbol = m_symbols[i];
        if (symbol.value == 0) continue;
        symbol.virtualA = symbol.a * scale;
        symbol.virtualB = symbol.b * scale;
        symbol.virtualC = symbol.c * scale;
        symbol.virtualAdvance = symbol.virtualA + symbol.virtualB + symbol.virtualC;
    }
}

// Takes a reference of its own for the page list, which is what lets two atlases share a texture.
// On a null texture or a full list nothing changes.
bool FontInternal::AppendPage(rend::Texture* texture) {
    if (!texture || m_pageCount >= kMaxPages) return false;
    texture->refs.fetch_add(1, std::memory_order_acq_rel);
    m_pages[m_pageCount++] = texture;
    return true;
}

rend::Texture* FontInternal::MakePageTexture(uint32_t width, uint32_t height) {
    // Testing for a full list here avoids creating a texture that AppendPage would then refuse.
    if (width == 0 || height == 0 || m_pageCount >= kMaxPages) return nullptr;
    char name[96];
    // The longest name is 9 + 35 + 10 = 54 characters, so it fits. The counter moves on even if
    // creation fails, and atlases with the same face name still get different texture names.
    std::snprintf(name, sizeof name, "$FontTex_%s%u", m_desc.fontName.c_str(), g_createdPages++);
    rend::Texture* texture = rend::CreateDynamicTexture(name, width, height, rend::DYNTEX_ManagedA8R8G8B8, false);
    if (texture) rend::Texture::SetSamplerOption(texture, rend::SAMPOPT_Filter, rend::TFILTER_Linear);
    return texture;
}

bool FontInternal::CreateFontTexture(const uint32_t* pixels, uint32_t width, uint32_t height) {
    rend::Texture* texture = pixels ? MakePageTexture(width, height) : nullptr;
    if (!texture) {
        KYV_LOG_ERROR("FontInternal::CreateFontTexture: Cannot create texture for font %s", m_desc.fontName.c_str());
        return false;
    }
    if (!rend::Texture::WritePixels(pixels, width, texture, height)) {
        KYV_LOG_ERROR("FontInternal::CreateFontTexture: Cannot write the pixels of font %s", m_desc.fontName.c_str());
        // The texture is not in m_pages yet, so ReleasePages would not find it; it has to be
        // released here.
        rend::ReleaseTexture(texture);
        return false;
    }
    return AppendPage(texture);
}

bool FontInternal::CreateCoveragePage(const uint8_t* coverage, uint32_t width, uint32_t height, uint32_t usedRows) {
    rend::Texture* texture = MakePageTexture(width, height);
    if (!texture) {
        KYV_LOG_ERROR("FontInternal::CreateFontTexture: Cannot create texture for font %s", m_desc.fontName.c_str());
        return false;
    }
    // When a page fills up, penY has already moved to the row that did not fit. With a page height
    // of 256 and rows of 20, penY stops at 244 and the caller passes 244 + 20 + 2 = 266, which
    // would read past the coverage buffer without this limit.
    if (usedRows > height) usedRows = height;
    // The page is made as A8R8G8B8: write the coverage straight into its
    // level, every channel = coverage, the rows past the glyphs cleared.
    gfx::Texture* level = texture->map && texture->map->texture &&
                                  texture->map->texture->GetType() == gfx::ResourceType::Texture
                              ? static_cast<gfx::Texture*>(texture->map->texture)
                              : nullptr;
    gfx::SurfaceDesc desc;
    gfx::LockedRect locked;
    // The raw writes below rely on this exact format and size. Locking is the last condition, so
    // no failed test leaves the level locked.
    if (level && gfx::Succeeded(level->GetLevelDesc(0, &desc)) && desc.format == gfx::Format::A8R8G8B8 &&
        desc.width == width && desc.height == height &&
        gfx::Succeeded(level->LockRect(0, &locked, nullptr, gfx::kLockNoSysLock))) {
        for (uint32_t y = 0; y < height; ++y) {
            // Rows are stepped by the pitch, which may be larger than width * 4, while the
            // coverage rows lie width bytes apart.
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch));
            if (y >= usedRows) {
                std::memset(row, 0, size_t(width) * 4);
                continue;
            }
            const uint8_t* from = coverage + size_t(y) * width;
            // The multiplication copies the byte into all four channels: 0x80 becomes 0x80808080.
            for (uint32_t x = 0; x < width; ++x) row[x] = uint32_t(from[x]) * 0x01010101u;
        }
        level->UnlockRect(0);
        return AppendPage(texture);
    }
    // Any other shape of texture takes the general path.
    rend::ReleaseTexture(texture);
    // The vector starts zeroed, so rows past usedRows stay transparent. CreateFontTexture makes a
    // new texture and so uses up another page number.
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (size_t i = 0; i < size_t(width) * usedRows; ++i) pixels[i] = uint32_t(coverage[i]) * 0x01010101u;
    return CreateFontTexture(pixels.data(), width, height);
}

// Counts the names given out, including those of textures that could not be created; releasing a
// page does not lower it.
uint32_t FontInternal::GetCreatedPageCount() {
    return g_createdPages;
}

// Any failure leaves the atlas empty, even one for invalid parameters found before Reset, so pages
// from an earlier build are lost too.
bool FontInternal::CreateFromTtf(const FontDesc& desc, float height, bool homemadeAllowed, int32_t texWidth,
                                 int32_t texHeight, int32_t padding) {
    if (BuildFromTtf(desc, height, homemadeAllowed, texWidth, texHeight, padding)) return true;
    // A build that stopped half way may hold pages and symbols: drop them so
    // that nothing mistakes the atlas for a usable one.
    ReleasePages();
    // With a count of 0, GetSymbol answers the empty symbol and GetSymbolTexture null for every
    // character.
    m_symbolCount = 0;
    return false;
}

bool FontInternal::BuildFromTtf(const FontDesc& desc, float height, bool homemadeAllowed, int32_t texWidth,
                                int32_t texHeight, int32_t padding) {
    const char* name = desc.fontName.c_str();
    // Written as !(height > 0) so that a NaN height is refused as well.
    if (!desc.IsValid() || !(height > 0.0f) || padding < 0 ||
        (desc.creationType == FontDesc::kCreationHomemade && !homemadeAllowed)) {
        KYV_LOG_ERROR("FontInternal::CreateFromTtf: Cannot create font %s from ttf - invalid params", name);
        return false;
    }
    if (desc.fontName.Length() >= kMaxTtfNameLength) {
        KYV_LOG_ERROR("FontInternal::CreateFromTtf: Cannot create font %s from ttf - font name exceeds 32 symbols",
                      name);
        return false;
    }

    Reset();
    m_desc = desc;
    m_height = height;
    m_symbolCount = kSymbolCount;

    // Halves round up; the height is above 0 so floor(x + 0.5) is that rule.
    const double pixels = std::floor(double(glyphs::kDotsPerInch) * double(height) / 72.0 + 0.5);
    // The range is tested on the double, since converting an oversized value to int32_t is
    // undefined. At 96 dots per inch, 10 points give 13.33 + 0.5, floored to 13.
    if (pixels < 1.0 || pixels > 4096.0) {
        KYV_LOG_ERROR("FontInternal::CreateFromTtf: Cannot create font %s from ttf - invalid params", name);
        return false;
    }
    const int32_t pixelHeight = int32_t(pixels);
    const int32_t charset = CharsetForCodePage(desc.codePage);

    glyphs::FontRequest request;
    request.faceName = name;
    request.pixelHeight = pixelHeight;
    request.weight = (desc.style == FontDesc::kStyleBold || desc.style == FontDesc::kStyleBoldItalic)
                         ? glyphs::kWeightBold
                         : glyphs::kWeightNormal;
    request.italic = desc.style == FontDesc::kStyleItalic || desc.style == FontDesc::kStyleBoldItalic;
    request.charset = charset;
    request.fixedPitch = desc.isMonospaced;
    GlyphFontHolder font;
    font.font = glyphs::CreateGlyphFont(request);
    if (!font.font) {
        KYV_LOG_ERROR("FontInternal::CreateFromTtf: Cannot create font %s from ttf", name);
        return false;
    }

    int32_t width = texWidth;
    int32_t pageHeight = texHeight;
    // A -1 on either side replaces both, so a caller cannot fix just one. A single-byte font 16
    // pixels high gets 512 by 256.
    if (texWidth == -1 || texHeight == -1) {
        if (KyvLocale::IsMultiByteCharset(charset) || pixelHeight > 19) {
            width = 512;
            pageHeight = 512;
        } else if (pixelHeight > 13) {
            width = 512;
            pageHeight = 256;
        } else if (pixelHeight > 8) {
            width = 256;
            pageHeight = 256;
        } else {
            width = 256;
            pageHeight = 128;
        }
    }
    // The upper limit also bounds the coverage buffer, at most 8192 * 8192 bytes or 64 MiB.
    if (width <= 0 || pageHeight <= 0 || width > kMaxTextureSide || pageHeight > kMaxTextureSide) {
        KYV_LOG_ERROR("FontInternal::CreateFromTtf: Cannot create texture for font %s", name);
        return false;
    }

    glyphs::TextMetrics metrics;
    if (!glyphs::GetTextMetrics(font.font, metrics)) {
        KYV_LOG_ERROR("FontInternal::CreateFromTtf: Cannot create font %s from ttf", name);
        return false;
    }
    // Padding goes above and below the glyph, so a height of 16 with padding 2 makes rows of 20,
    // and m_pixelHeight includes it.
    const int32_t rowHeight = metrics.height + 2 * padding;
    m_pixelHeight = float(rowHeight);
    m_averageWidth = float(metrics.averageCharWidth);
    // Fixed pitch was only requested; the face actually obtained may be proportional, which shows
    // up only in its metrics.
    if (desc.isMonospaced && !metrics.fixedPitch) {
        KYV_LOG_ERROR("FontInternal::CreateFromTtf: Cannot create font %s; cannot create monospaced font", name);
        return false;
    }

    std::vector<uint8_t> coverage(size_t(width) * size_t(pageHeight));
    uint32_t next = kFirstGlyph;
    bool cleared = true; // a new vector starts zeroed
    // Each pass fills one page. Leaving the inner loop on a full page does not advance next, so
    // the waiting character is measured again and placed first on the following page.
    while (next < kSymbolCount) {
        if (!cleared) std::memset(coverage.data(), 0, coverage.size());
        cleared = false;
        // The 2 pixels at the borders and between cells keep linear filtering from mixing in
        // neighbouring glyphs.
        int32_t penX = 2;
        int32_t penY = 2;
        uint32_t placed = 0;
        for (; next < kSymbolCount; ++next) {
            const uint8_t character = uint8_t(next);
            int32_t a = 0;
            int32_t b = 0;
            int32_t c = 0;
            // Without TrueType widths the whole advance goes into b, leaving a and c at 0.
            if (metrics.trueType) {
                if (!glyphs::GetCharAbcWidths(font.font, character, a, b, c)) a = b = c = 0;
            } else {
                b = glyphs::GetCharAdvance(font.font, character);
            }
            int32_t shift = 0;
            PadGlyphWidths(padding, a, b, c, shift);
            // Negative a or c means the glyph overhangs its advance; b already covers that ink, so
            // only positive bearings widen the cell. Widths of -1, 8 and 1 need 9 pixels.
            const int32_t cellWidth = (a > 0 ? a : 0) + b + (c > 0 ? c : 0);
            // A cell that an empty page cannot hold would be finished empty
            // page after page: refuse the size.
            if (cellWidth + 4 > width || rowHeight + 4 > pageHeight) {
                KYV_LOG_ERROR("FontInternal::CreateFromTtf: Cannot create texture for font %s", name);
                return false;
            }
            // At penX 2 this equals the width test above, so a cell moved to a new row is sure to
            // fit across.
            if (penX + cellWidth + 2 > width) {
                penX = 2;
                penY += rowHeight + 2;
                if (penY + rowHeight + 2 > pageHeight) break; // page full: the character waits
            }
            glyphs::DrawChar(font.font, character, coverage.data(), width, pageHeight, width, penX + shift,
                             penY + padding);
            SymbolInfo& symbol = m_symbols[character];
            symbol.value = character;
            symbol.a = float(a);
            symbol.b = float(b);
            symbol.c = float(c);
            // The page does not exist yet: m_pageCount is the index it gets when
            // CreateCoveragePage appends it after this loop.
            symbol.page = int32_t(m_pageCount);
            // Left, top, right and bottom as fractions of the page, without the gap: penX 2 on a
            // page 256 wide gives 0.0078125.
            symbol.tcs[0] = float(penX) / float(width);
            symbol.tcs[1] = float(penY) / float(pageHeight);
            symbol.tcs[2] = float(penX + cellWidth) / float(width);
            symbol.tcs[3] = float(penY + rowHeight) / float(pageHeight);
            penX += cellWidth + 2;
            ++placed;
        }
        if (placed == 0) { // only a bug gets here: the size check above admits every glyph
            KYV_LOG_ERROR("FontInternal::CreateFromTtf: Cannot create texture for font %s", name);
            return false;
        }
        // Every channel holds the coverage: white glyphs with alpha.
        const uint32_t usedRows = uint32_t(penY + rowHeight + 2);
        if (!CreateCoveragePage(coverage.data(), uint32_t(width), uint32_t(pageHeight), usedRows)) {
            KYV_LOG_ERROR("FontInternal::CreateFromTtf: Cannot create texture for font %s", name);
            return false;
        }
    }
    UpdateVirtualMetrics();
    return true;
}

bool FontInternal::CreateSecondary(const FontDesc& desc, FontInternal* source, float height) {
    if (!source || !source->IsValid() || !desc.IsValid() || !(height > 0.0f)) return false;
    // Together the two tests require both descriptions to be HOMEMADE.
    if (desc.creationType != FontDesc::kCreationHomemade || desc.creationType != source->m_desc.creationType) {
        return false;
    }
    if (source == this) return false; // Reset would drop the pages it copies
    Reset();
    m_desc = desc;
    m_height = height;
    m_source = source;
    // IsValid has ensured that the source height is above 0. From 8 to 12 points the scale is 1.5,
    // so a width of 10 becomes 15, while texture coordinates are copied unchanged because the
    // pages are the same.
    const float scale = height / source->m_height;
    m_symbolCount = source->m_symbolCount;
    for (uint32_t i = kFirstGlyph; i < m_symbolCount; ++i) {
        const SymbolInfo& from = source->m_symbols[i];
        if (from.value == 0) continue;
        SymbolInfo& to = m_symbols[i];
        to.value = from.value;
        to.page = from.page;
        std::memcpy(to.tcs, from.tcs, sizeof to.tcs);
        to.a = from.a * scale;
        to.b = from.b * scale;
        to.c = from.c * scale;
    }
    m_pixelHeight = source->m_pixelHeight * scale;
    m_averageWidth = source->m_averageWidth * scale;
    // Same order as in the source, so the copied page indices stay right. Reset emptied the list,
    // so there is room for all of them.
    for (uint32_t i = 0; i < source->m_pageCount; ++i) AppendPage(source->m_pages[i]);
    UpdateVirtualMetrics();
    return true;
}

// Has to come before the other two test setters: Reset drops symbols and pages, and
// SetSymbolForTesting checks against the count set here. Virtual metrics are not computed until
// UpdateVirtualMetrics runs.
void FontInternal::SetMetricsForTesting(const FontDesc& desc, float height, float pixelHeight, float averageWidth) {
    Reset();
    m_desc = desc;
    m_height = height;
    m_pixelHeight = pixelHeight;
    m_averageWidth = averageWidth;
    m_symbolCount = kSymbolCount;
}

void FontInternal::SetSymbolForTesting(uint8_t value, float a, float b, float c, int32_t page, const float tcs[4]) {
    // Value 0 is refused because it marks an unused slot.
    if (value == 0 || value >= m_symbolCount) return;
    SymbolInfo& symbol = m_symbols[value];
    symbol.Clear();
    symbol.value = value;
    symbol.a = a;
    symbol.b = b;
    symbol.c = c;
    symbol.page = page;
    if (tcs) std::memcpy(symbol.tcs, tcs, sizeof symbol.tcs);
}

bool FontInternal::AddPageForTesting(rend::Texture* texture) {
    return AppendPage(texture);
}

// Widens the cell so that padding fits on both sides while a + b + c stays the same. With padding
// 2, widths 1, 8, 0 become -1, 12, -2: the sum is still 9, and shift 1 plus the old a of 1 puts
// the ink 2 pixels into the cell. A bearing that already has room for the padding is left alone.
void PadGlyphWidths(int32_t padding, int32_t& a, int32_t& b, int32_t& c, int32_t& shift) {
    shift = 0;
    if (padding <= 0) {
        // Without padding only a left overhang needs moving: a of -1 gives shift 1, so the ink
        // starts at the cell's left edge, not in the gap before it.
        if (a < 0) shift = -a;
        return;
    }
    if (a < padding) {
        b += padding;
        shift = padding - a;
        a -= padding;
    }
    if (c < padding) {
        b += padding;
        c -= padding;
    }
}

const char* FontShortStyleName(int32_t style) {
    static const char* const kNames[] = {"N", "B", "I", "BI"};
    // The range check keeps an unchecked style from indexing past the four names; it gives ""
    // then, as FontStyleName does.
    return style >= 0 && style < 4 ? kNames[style] : "";
}

} // namespace kyv
