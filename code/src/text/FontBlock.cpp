// The Font block of .fnt files: reading what follows the description and
// height, writing a whole block with its TGA pages, and the Symbol records.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/FileServer.h"
#include "core/FixedString.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "core/Stream.h"
#include "text/FontInternal.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

namespace kyv {

namespace {

// A value is one character; escapes make its text longer, never past this.
constexpr size_t kMaxValueText = 20;
// Texture coordinates are stored in 1/4096 units.
constexpr float kCoordinateUnit = 4096.0f;
// Texture flags of page files: no mip levels.
constexpr uint32_t kPageLoadFlags = 8;

// A number token's value (a float, or an integer taken as unsigned); any
// other token gives 0 and is left for the caller's key loop.
float ReadPlainNumber(Lexan& lexan) {
    LexanToken token;
    if (!lexan.ReadToken(token)) return 0.0f;
    if (token.IsNumber()) return token.GetFloat();
    lexan.UnreadToken(token);
    return 0.0f;
}

// An optional sign token, then a number token; anything else gives 0 and is
// left for the caller's key loop.
float ReadSignedNumber(Lexan& lexan) {
    LexanToken token;
    if (!lexan.ReadToken(token)) return 0.0f;
    float sign = 1.0f;
    if (token.IsPunctuation() && (token.IsChar('-') || token.IsChar('+'))) {
        LexanToken number;
        if (!lexan.PeekToken(number) || !number.IsNumber()) return 0.0f;
        sign = token.IsChar('-') ? -1.0f : 1.0f;
        lexan.ReadToken(token);
    }
    if (!token.IsNumber()) {
        lexan.UnreadToken(token);
        return 0.0f;
    }
    return sign * (token.IsFloating() ? token.GetFloat() : float(token.GetInt()));
}

bool IsClosingBrace(const LexanToken& token) {
    return token.IsChar('}') && !token.IsString();
}

bool IsOpeningBrace(const LexanToken& token) {
    return token.IsChar('{') && !token.IsString();
}

// A float read from a file as a whole number for writing: truncated toward
// zero, held inside the int range (NaN writes 0), so no cast overflows.
int32_t SaturatedInt(double value) {
    constexpr double kLimit = 2147483647.0;
    if (!(value == value)) return 0;
    if (value >= kLimit) return INT32_MAX;
    if (value <= -kLimit) return -INT32_MAX;
    return int32_t(value);
}

int32_t ToCoordinateUnits(float coordinate) {
    return SaturatedInt(std::round(double(coordinate) * double(kCoordinateUnit)));
}

// Pixel sizes a block may give: a glyph row or box no larger than the
// largest page a font makes.
constexpr float kMaxGlyphPixels = 8192.0f;

// One field's range within a Font block. Values outside it (NaN too) are
// held at its ends, and the block reports each field once, with the first
// such value and how many there were, so that a damaged file neither draws
// glyphs of any size nor floods the log.
class HeldField {
public:
    HeldField(const char* name, float low, float high) : m_name(name), m_low(low), m_high(high) {}
    void Hold(float& value, int32_t symbol = -1) {
        if (value >= m_low && value <= m_high) return;
        if (m_count++ == 0) {
            m_first = value;
            m_symbol = symbol;
        }
        value = value > m_high ? m_high : m_low; // NaN goes to the low end
    }
    void Report(const char* file, const char* font, float height) const {
        if (m_count == 0) return;
        char where[32] = "";
        if (m_symbol >= 0) std::snprintf(where, sizeof where, " (symbol %d)", m_symbol);
        KYV_LOG_WARNING(
            "FontInternal: '%s' font %s_%.3f %s %g%s is out of range %g..%g; %u value(s) held there", file,
            font, double(height), m_name, double(m_first), where, double(m_low), double(m_high), m_count);
    }

private:
    const char* m_name;
    float m_low, m_high;
    uint32_t m_count = 0;
    float m_first = 0.0f;
    int32_t m_symbol = -1;
};

} // namespace

bool SymbolInfo::LoadFromFile(Lexan& lexan) {
    value = 0;
    virtualAdvance = 0.0f;
    LexanToken token;
    while (lexan.ReadToken(token)) {
        if (IsClosingBrace(token)) return true;
        if (token.Equals("value")) {
            LexanToken text;
            if (!lexan.ReadToken(text)) {
                KYV_LOG_ERROR("SymbolInfo::LoadFromFile: cannot read token");
                return false;
            }
            char chars[kMaxValueText + 1] = {};
            size_t length = 0;
            if (text.Length() <= 1) {
                length = text.Length();
                if (length == 1) chars[0] = text.m_begin[0];
            } else {
                length = text.GetString(chars, kMaxValueText + 1);
            }
            // Bytes below 32 have no glyph in any atlas.
            if (length != 1 || uint8_t(chars[0]) < FontInternal::kFirstGlyph) {
                const size_t shown = length < kMaxValueText ? length : kMaxValueText;
                KYV_LOG_ERROR("SymbolInfo::LoadFromFile: invalid value: %.*s", int(shown), chars);
                return false;
            }
            value = uint8_t(chars[0]);
        } else if (token.Equals("tcs")) {
            // A page number beyond the page table reads as the first number
            // past it, which no block lists: the symbol is then refused.
            const float number = ReadSignedNumber(lexan);
            page = number > -2.0f && number < float(FontInternal::kMaxPages) ? int32_t(number)
                                                                            : int32_t(FontInternal::kMaxPages);
            for (float& coordinate : tcs) coordinate = ReadSignedNumber(lexan) / kCoordinateUnit;
        } else if (token.Equals("abc")) {
            a = ReadSignedNumber(lexan);
            b = ReadSignedNumber(lexan);
            c = ReadSignedNumber(lexan);
        }
    }
    return true; // the end of the text ends the block
}

bool SymbolInfo::Save(TextFileWriter& writer) const {
    char text[3] = {};
    if (value == '"' || value == '\\') {
        text[0] = '\\';
        text[1] = char(value);
    } else {
        text[0] = char(value);
    }
    bool ok = writer.Printf("\n\t\tSymbol\n\t\t{");
    ok = writer.Printf("\n\t\t\tvalue \"%s\"", text) && ok;
    ok = writer.Printf("\n\t\t\ttcs %d %d %d %d %d", page, ToCoordinateUnits(tcs[0]), ToCoordinateUnits(tcs[1]),
                       ToCoordinateUnits(tcs[2]), ToCoordinateUnits(tcs[3])) &&
         ok;
    ok = writer.Printf("\n\t\t\tabc %d %d %d", SaturatedInt(a), SaturatedInt(b), SaturatedInt(c)) && ok;
    ok = writer.Printf("\n\t\t}") && ok;
    return ok;
}

bool FontInternal::MakePageFileName(uint32_t page, char* out, size_t size) const {
    if (!out || size == 0) return false;
    out[0] = 0;
    const int written =
        std::snprintf(out, size, "%s_%d_%d_%s_%s%02u.tga", m_desc.fontName.c_str(), SaturatedInt(m_height),
                      m_desc.codePage, FontShortStyleName(m_desc.style), m_desc.isMonospaced ? "ms_" : "", page);
    if (written < 0 || size_t(written) >= size) {
        out[0] = 0;
        return false;
    }
    for (char* c = out; *c; ++c) {
        if (*c == ' ') {
            *c = '_';
        } else if (*c >= 'A' && *c <= 'Z') {
            *c = char(*c - 'A' + 'a');
        }
    }
    return true;
}

// Reads the names of a texFiles line and loads each page. False (ERROR line)
// when a page cannot be loaded; the caller then skips the block.
bool FontInternal::ReadPageFiles(Lexan& lexan, const char* fontFilePath) {
    const PathString folder = PathString(fontFilePath).GetParentPath();
    LexanToken token;
    // The first token must share the key's line; ReadTokenOnLine pushes a
    // token of a later line back for the key loop.
    while (lexan.ReadTokenOnLine(token)) {
        if (!token.IsString()) continue;
        char name[PathString::kCapacity + 1] = {};
        const size_t length = token.GetString(name, PathString::kCapacity);
        PathString path = folder;
        path.AppendPath(name);
        const bool fits = length < PathString::kCapacity && folder.Length() + 1 + length <= PathString::kCapacity;
        FileServer* server = GetFileServer();
        // A page file that is missing would be replaced by the default
        // texture: the glyphs would be garbage, so it counts as not loaded.
        rend::Texture* texture = nullptr;
        if (length > 0 && fits && server && server->Exists(path.c_str())) {
            texture = rend::LoadTexture(path.c_str(), kPageLoadFlags);
            // A file that does not decode (or a name whose image is not
            // there) gives the default texture: not a page either.
            const bool own = texture && texture->map && texture->map->texture &&
                             texture->map->name == rend::NormalizeTextureName(path.c_str());
            if (texture && !own) {
                rend::ReleaseTexture(texture);
                texture = nullptr;
            }
        }
        if (!texture || m_pageCount >= kMaxPages) {
            KYV_LOG_ERROR("FontInternal::LoadFromFile: font %s_%.3f fail to load texture %s", m_desc.fontName.c_str(),
                          double(m_height), name);
            if (texture) rend::ReleaseTexture(texture);
            return false;
        }
        rend::Texture::SetSamplerOption(texture, rend::SAMPOPT_Filter, rend::TFILTER_Linear);
        AppendPage(texture);
    }
    return true;
}

bool FontInternal::LoadFromFile(Lexan& lexan, const char* fontFilePath, const FontDesc& desc, float height) {
    Reset();
    m_desc = desc;
    m_height = height;
    bool ok = true;
    HeldField pixelHeight("fontHeightInPixels", 0.0f, kMaxGlyphPixels);
    HeldField averageWidth("symbolAverageWidth", 0.0f, kMaxGlyphPixels);
    HeldField coordinates("tcs", 0.0f, 1.0f);
    HeldField bearings("abc A or C", -kMaxGlyphPixels, kMaxGlyphPixels);
    HeldField widths("abc B", 0.0f, kMaxGlyphPixels);
    LexanToken token;
    while (lexan.ReadToken(token)) {
        if (IsClosingBrace(token)) break;
        if (token.Equals("fontHeightInPixels")) {
            m_pixelHeight = ReadPlainNumber(lexan);
        } else if (token.Equals("symbolAverageWidth")) {
            m_averageWidth = ReadPlainNumber(lexan);
        } else if (token.Equals("texFiles")) {
            if (!ReadPageFiles(lexan, fontFilePath ? fontFilePath : "")) {
                SkipFontBlock(lexan);
                return false;
            }
        } else if (token.Equals("Symbols")) {
            for (SymbolInfo& symbol : m_symbols) symbol.Clear();
            m_symbolCount = kSymbolCount;
            LexanToken brace;
            if (!lexan.ReadToken(brace)) break;
            if (!IsOpeningBrace(brace)) {
                lexan.UnreadToken(brace);
                continue;
            }
            while (lexan.ReadToken(token)) {
                if (IsClosingBrace(token)) break;
                if (!token.Equals("Symbol")) continue;
                if (!lexan.ReadToken(brace)) break;
                if (!IsOpeningBrace(brace)) {
                    lexan.UnreadToken(brace);
                    ok = false;
                    continue;
                }
                SymbolInfo symbol;
                if (symbol.LoadFromFile(lexan)) {
                    for (float& coordinate : symbol.tcs) coordinates.Hold(coordinate, symbol.value);
                    bearings.Hold(symbol.a, symbol.value);
                    widths.Hold(symbol.b, symbol.value);
                    bearings.Hold(symbol.c, symbol.value);
                    m_symbols[symbol.value] = symbol;
                } else {
                    // Leave the rest of the bad record, so that its closing
                    // brace does not end the Symbols list.
                    SkipFontBlock(lexan);
                    ok = false;
                }
            }
        }
    }
    pixelHeight.Hold(m_pixelHeight);
    averageWidth.Hold(m_averageWidth);
    const char* file = fontFilePath ? fontFilePath : "";
    for (const HeldField* field : {&pixelHeight, &averageWidth, &coordinates, &bearings, &widths})
        field->Report(file, m_desc.fontName.c_str(), m_height);
    // A symbol on a page the block does not list would draw from nothing.
    for (uint32_t i = kFirstGlyph; i < m_symbolCount; ++i) {
        const SymbolInfo& symbol = m_symbols[i];
        if (symbol.value != 0 && (symbol.page < 0 || uint32_t(symbol.page) >= m_pageCount)) {
            KYV_LOG_ERROR("FontInternal::LoadFromFile: font %s_%.3f symbol %u uses page %d of %u",
                          m_desc.fontName.c_str(), double(m_height), i, symbol.page, m_pageCount);
            m_symbols[i].Clear();
            ok = false;
        }
    }
    if (IsValid()) {
        UpdateVirtualMetrics();
    } else {
        ok = false;
    }
    if (!ok) {
        KYV_LOG_ERROR("FontInternal %s_%.3f was loaded from file with errors", m_desc.fontName.c_str(),
                      double(m_height));
    }
    return ok;
}

bool FontInternal::Save(TextFileWriter& writer, const char* folder) const {
    if (!IsValid()) return false;
    bool ok = writer.Printf("\nFont\n{\n\t");
    ok = m_desc.Write(writer) && ok;
    ok = writer.Printf("\n\tfontHeightInPonts %.4f", double(m_height)) && ok;
    ok = writer.Printf("\n\tfontHeightInPixels %.4f", double(m_pixelHeight)) && ok;
    ok = writer.Printf("\n\tsymbolAverageWidth %.4f", double(m_averageWidth)) && ok;
    ok = writer.Printf("\n\ttexFiles ") && ok;
    FileServer* server = GetFileServer();
    for (uint32_t i = 0; i < m_pageCount; ++i) {
        char name[PathString::kCapacity + 1];
        if (!MakePageFileName(i, name, sizeof name)) {
            KYV_LOG_ERROR("FontInternal::Save: font %s page %u has no file name", m_desc.fontName.c_str(), i);
            ok = false;
            continue;
        }
        PathString path(folder ? folder : "");
        path.AppendPath(name);
        const rend::Texture* page = m_pages[i];
        bool exported = page && page->map && rend::TexMap::ExportToFile(path.c_str(), page->map, rend::TEXFILE_Tga);
        if (exported && server) {
            // Enter the new file into the index so that the font loads back
            // in this run.
            PathString full;
            if (server->GetFullPath(path.c_str(), full)) server->AddFile(full.c_str());
        }
        if (!exported) {
            KYV_LOG_ERROR("FontInternal::Save: font %s cannot export page %s", m_desc.fontName.c_str(), path.c_str());
            ok = false;
        }
        ok = writer.Printf("\"%s\"", name) && ok;
        if (i + 1 < m_pageCount) ok = writer.Printf(" ") && ok;
    }
    ok = writer.Printf("\n\tSymbols\n\t{") && ok;
    for (uint32_t i = kFirstGlyph; i < m_symbolCount; ++i) {
        if (m_symbols[i].value != 0) ok = m_symbols[i].Save(writer) && ok;
    }
    ok = writer.Printf("\n\t}") && ok;
    ok = writer.Printf("\n}") && ok;
    return ok;
}

} // namespace kyv
