#include "platform/glyphs/Glyphs.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/glyphs/CodePages.h"

namespace kyv::glyphs {

namespace {

constexpr int32_t kMaxPixelHeight = 4096;
constexpr int32_t kBoldWeightFrom = 600;
// Slant of a synthesised italic: x += y * tan(12 degrees), in 16.16.
constexpr FT_Fixed kObliqueShear = 0x0366A;
// A glyph's outline box lies within this many pixel heights of its origin on
// every side, plus a few pixels for hinting, which at a pixel or two per em
// moves points by whole pixels; else the glyph is drawn as missing. A damaged
// face can give a glyph a box thousands of pixels a side, and FreeType would
// allocate and fill a bitmap that large (up to 65535 pixels a side).
constexpr int64_t kGlyphReachEms = 3;
constexpr int64_t kGlyphReachSlack = 8;

std::atomic<GlyphLogFn> g_logHandler{nullptr};

void Log(int level, const char* format, ...) {
    GlyphLogFn handler = g_logHandler.load(std::memory_order_acquire);
    if (!handler) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    handler(level, text);
}

using FaceData = std::shared_ptr<const std::vector<FT_Byte>>;

struct RegisteredFace {
    FaceData data;
    FT_Long faceIndex = 0;
    std::string family;
    bool bold = false;
    bool italic = false;
    bool fixedPitch = false;
};

struct Registry {
    FT_Library library = nullptr;
    std::vector<RegisteredFace> faces;
};

// The library lives for the program: fonts may outlive a registry reset.
Registry& GetRegistry() {
    static Registry registry;
    return registry;
}

FT_Library GetLibrary() {
    Registry& registry = GetRegistry();
    if (!registry.library && FT_Init_FreeType(&registry.library) != 0) {
        registry.library = nullptr;
        Log(2, "Glyphs: FreeType did not start");
    }
    return registry.library;
}

int32_t RoundPixels(FT_Pos value26d6) {
    return int32_t((value26d6 + 32) >> 6);
}

} // namespace

class GlyphFont {
public:
    GlyphFont(FaceData data, FT_Face face) : m_data(std::move(data)), m_face(face) {}
    ~GlyphFont() { FT_Done_Face(m_face); }
    GlyphFont(const GlyphFont&) = delete;
    GlyphFont& operator=(const GlyphFont&) = delete;

    struct Abc {
        int32_t a = 0, b = 0, c = 0;
        bool known = false;
    };

    // Loads the glyph of a byte into the face's slot (outline, synthetic
    // styles applied); kept until another byte is loaded. A glyph reaching
    // beyond the cell gives way to the face's missing glyph (one warning per
    // font), and the byte is blank when that one reaches as far.
    bool Load(uint8_t byte);
    bool Measure(uint8_t byte, Abc& abc);

private:
    bool LoadIndex(FT_UInt index);
    // The farthest the slot's outline reaches from the origin, in whole
    // pixels (rounded up); 0 for other glyph formats.
    int64_t Reach() const;

public:

    FaceData m_data; // the face reads from these bytes
    FT_Face m_face = nullptr;
    std::string m_family;
    int32_t m_codePage = 1252;
    int32_t m_pixelHeight = 0;
    bool m_synthBold = false;
    bool m_synthItalic = false;
    FT_Pos m_boldStrength = 0; // 26.6
    TextMetrics m_metrics;
    FT_UInt m_glyphIndex[256] = {};
    Abc m_abc[256];
    int32_t m_loadedByte = -1; // the byte in the slot, -1 when none
    bool m_rendered = false;   // the slot holds the byte's bitmap
    bool m_blank = false;      // the loaded byte has no glyph to draw (slot unused)
    bool m_warnedReach = false;
};

bool GlyphFont::LoadIndex(FT_UInt index) {
    if (FT_Load_Glyph(m_face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return false;
    FT_GlyphSlot slot = m_face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (m_synthBold && slot->outline.n_points > 0) FT_Outline_Embolden(&slot->outline, m_boldStrength);
        if (m_synthItalic) {
            FT_Matrix shear = {0x10000, kObliqueShear, 0, 0x10000};
            FT_Outline_Transform(&slot->outline, &shear);
        }
    }
    return true;
}

int64_t GlyphFont::Reach() const {
    const FT_GlyphSlot slot = m_face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points <= 0) return 0;
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    const int64_t farthest =
        std::max({-int64_t(box.xMin), int64_t(box.xMax), -int64_t(box.yMin), int64_t(box.yMax)});
    return (farthest + 63) >> 6;
}

bool GlyphFont::Load(uint8_t byte) {
    if (m_loadedByte == byte) return true;
    m_loadedByte = -1;
    m_rendered = false;
    m_blank = false;
    if (!LoadIndex(m_glyphIndex[byte])) {
        Log(2, "Glyphs: cannot load byte %d of %s", int(byte), m_family.c_str());
        return false;
    }
    // Before anything is rendered: the bitmap's size follows the box.
    const int64_t limit = kGlyphReachEms * m_pixelHeight + kGlyphReachSlack;
    const int64_t reach = Reach();
    if (reach > limit) {
        if (!m_warnedReach) {
            Log(1,
                "Glyphs: byte %d of %s at %d px reaches %lld px from its origin (at most %lld); glyphs "
                "beyond their cell are drawn as missing",
                int(byte), m_family.c_str(), m_pixelHeight, static_cast<long long>(reach),
                static_cast<long long>(limit));
            m_warnedReach = true;
        }
        m_blank = m_glyphIndex[byte] == 0 || !LoadIndex(0) || Reach() > limit;
    }
    m_loadedByte = byte;
    return true;
}

bool GlyphFont::Measure(uint8_t byte, Abc& abc) {
    if (m_abc[byte].known) {
        abc = m_abc[byte];
        return true;
    }
    if (!Load(byte)) return false;
    Abc result;
    if (m_blank) { // no glyph: no width either
        result.known = true;
        m_abc[byte] = result;
        abc = result;
        return true;
    }
    FT_GlyphSlot slot = m_face->glyph;
    int32_t advance = RoundPixels(slot->advance.x);
    if (m_synthBold) advance += RoundPixels(m_boldStrength);
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) {
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        // The rendered bitmap covers the box widened to whole pixels.
        FT_Pos left = box.xMin & ~FT_Pos(63);
        FT_Pos right = (box.xMax + 63) & ~FT_Pos(63);
        result.a = int32_t(left >> 6);
        result.b = int32_t((right - left) >> 6);
    } else if (slot->format == FT_GLYPH_FORMAT_BITMAP) {
        result.a = slot->bitmap_left;
        result.b = int32_t(slot->bitmap.width);
    }
    result.c = advance - result.a - result.b;
    result.known = true;
    m_abc[byte] = result;
    abc = result;
    return true;
}

void SetGlyphLogHandler(GlyphLogFn handler) {
    g_logHandler.store(handler, std::memory_order_release);
}

bool RegisterFaceMemory(const void* data, size_t size, const char* name) {
    const char* file = name ? name : "face data";
    if (!data || size == 0) {
        Log(2, "Glyphs: %s is empty (%zu bytes)", file, size);
        return false;
    }
    if (size > size_t(std::numeric_limits<FT_Long>::max())) {
        Log(2, "Glyphs: %s is too large (%zu bytes)", file, size);
        return false;
    }
    FT_Library library = GetLibrary();
    if (!library) return false;
    Registry& registry = GetRegistry();
    // The face count first, from the file's header alone (face index -1):
    // a collection the table has no room for is refused before any of its
    // faces is parsed (each costs a walk of its tables) or its bytes copied.
    FT_Face probe = nullptr;
    if (FT_New_Memory_Face(library, static_cast<const FT_Byte*>(data), FT_Long(size), -1, &probe) != 0) {
        Log(2, "Glyphs: %s is not a font file (%zu bytes)", file, size);
        return false;
    }
    const FT_Long faceCount = probe->num_faces;
    FT_Done_Face(probe);
    assert(registry.faces.size() <= size_t(kMaxFaces)); // only a bug gets here
    const size_t freeSlots = size_t(kMaxFaces) - registry.faces.size();
    if (faceCount <= 0 || uint64_t(faceCount) > freeSlots) {
        Log(2, "Glyphs: %s holds %ld faces, the face table has room for %zu", file, long(faceCount),
            freeSlots);
        return false;
    }
    auto bytes = std::make_shared<std::vector<FT_Byte>>(static_cast<const FT_Byte*>(data),
                                                        static_cast<const FT_Byte*>(data) + size);
    std::vector<RegisteredFace> found;
    for (FT_Long index = 0; index < faceCount; ++index) {
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(library, bytes->data(), FT_Long(size), index, &face) != 0) {
            Log(2, "Glyphs: %s is not a font file (%zu bytes, face %ld)", file, size, long(index));
            return false;
        }
        if (FT_IS_SCALABLE(face) && face->family_name) {
            RegisteredFace entry;
            entry.data = bytes;
            entry.faceIndex = index;
            entry.family = face->family_name;
            entry.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
            entry.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
            entry.fixedPitch = FT_IS_FIXED_WIDTH(face);
            found.push_back(std::move(entry));
        }
        FT_Done_Face(face);
    }
    if (found.empty()) {
        Log(2, "Glyphs: %s has no scalable face (%zu bytes)", file, size);
        return false;
    }
    for (RegisteredFace& entry : found) registry.faces.push_back(std::move(entry));
    return true;
}

bool RegisterFaceFile(const char* path) {
    if (!path) return false;
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        Log(2, "Glyphs: cannot open %s", path);
        return false;
    }
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    size_t read = 0;
    while ((read = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + read);
    std::fclose(file);
    if (bytes.empty()) {
        Log(2, "Glyphs: empty file %s", path);
        return false;
    }
    return RegisterFaceMemory(bytes.data(), bytes.size(), path);
}

void UnregisterAllFaces() {
    GetRegistry().faces.clear();
}

int32_t FaceCount() {
    return int32_t(GetRegistry().faces.size());
}

bool HasFamily(const char* familyName) {
    if (!familyName) return false;
    for (const RegisteredFace& face : GetRegistry().faces)
        if (strcasecmp(face.family.c_str(), familyName) == 0) return true;
    return false;
}

namespace {

// The face of a family whose style fits best (bold counts more than slant).
const RegisteredFace* PickStyle(const std::string& family, bool bold, bool italic) {
    const RegisteredFace* best = nullptr;
    int bestScore = -1;
    for (const RegisteredFace& face : GetRegistry().faces) {
        if (strcasecmp(face.family.c_str(), family.c_str()) != 0) continue;
        int score = (face.bold == bold ? 2 : 0) + (face.italic == italic ? 1 : 0);
        if (score > bestScore) {
            best = &face;
            bestScore = score;
        }
    }
    return best;
}

const RegisteredFace* PickFace(const FontRequest& request, bool bold) {
    const std::vector<RegisteredFace>& faces = GetRegistry().faces;
    if (faces.empty()) return nullptr;
    if (request.faceName && HasFamily(request.faceName))
        return PickStyle(request.faceName, bold, request.italic);
    // Unknown name: the first face of the asked pitch, else the first face.
    const RegisteredFace* first = &faces.front();
    for (const RegisteredFace& face : faces) {
        if (face.fixedPitch == request.fixedPitch) {
            first = &face;
            break;
        }
    }
    return PickStyle(first->family, bold, request.italic);
}

} // namespace

GlyphFont* CreateGlyphFont(const FontRequest& request) {
    const char* name = request.faceName ? request.faceName : "";
    if (request.pixelHeight <= 0 || request.pixelHeight > kMaxPixelHeight) {
        Log(2, "Glyphs: pixel height %d out of range for %s", request.pixelHeight, name);
        return nullptr;
    }
    FT_Library library = GetLibrary();
    if (!library) return nullptr;
    bool bold = request.weight >= kBoldWeightFrom;
    const RegisteredFace* chosen = PickFace(request, bold);
    if (!chosen) {
        Log(2, "Glyphs: no face registered for %s", name);
        return nullptr;
    }
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, chosen->data->data(), FT_Long(chosen->data->size()), chosen->faceIndex,
                           &face) != 0) {
        Log(2, "Glyphs: cannot open face %s", chosen->family.c_str());
        return nullptr;
    }
    GlyphFont* font = new (std::nothrow) GlyphFont(chosen->data, face);
    if (!font) {
        FT_Done_Face(face);
        return nullptr;
    }
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(request.pixelHeight)) != 0) {
        Log(2, "Glyphs: face %s refuses pixel height %d", chosen->family.c_str(), request.pixelHeight);
        delete font;
        return nullptr;
    }
    font->m_family = chosen->family;
    font->m_pixelHeight = request.pixelHeight;
    font->m_synthBold = bold && !chosen->bold;
    font->m_synthItalic = request.italic && !chosen->italic;
    // Emboldening as FreeType's own slot helper does: em / 24.
    font->m_boldStrength = FT_MulFix(face->units_per_EM, face->size->metrics.y_scale) / 24;

    int32_t codePage = CodePageFromCharset(request.charset);
    if (codePage < 0 || !IsKnownCodePage(codePage)) codePage = 1252;
    font->m_codePage = codePage;
    char32_t unicode[256];
    CodePageByteTable(codePage, unicode);
    for (int i = 0; i < 256; ++i)
        font->m_glyphIndex[i] = unicode[i] ? FT_Get_Char_Index(face, unicode[i]) : 0;

    TextMetrics& metrics = font->m_metrics;
    const FT_Size_Metrics& sizeMetrics = face->size->metrics;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->usWinAscent + os2->usWinDescent > 0 && face->units_per_EM > 0) {
        // The Windows ascent and descent cover every glyph of the face.
        double scale = double(request.pixelHeight) / double(face->units_per_EM);
        metrics.ascent = int32_t(std::ceil(os2->usWinAscent * scale - 1e-6));
        metrics.descent = int32_t(std::ceil(os2->usWinDescent * scale - 1e-6));
    } else {
        metrics.ascent = int32_t((sizeMetrics.ascender + 63) >> 6);
        metrics.descent = int32_t((-sizeMetrics.descender + 63) >> 6);
    }
    metrics.height = metrics.ascent + metrics.descent;
    metrics.trueType = FT_IS_SCALABLE(face);
    metrics.fixedPitch = FT_IS_FIXED_WIDTH(face);
    if (os2 && os2->xAvgCharWidth > 0 && face->units_per_EM > 0) {
        metrics.averageCharWidth =
            int32_t(std::lround(double(os2->xAvgCharWidth) * request.pixelHeight / face->units_per_EM));
    } else {
        FT_UInt x = FT_Get_Char_Index(face, 'x');
        if (x != 0 && FT_Load_Glyph(face, x, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) == 0)
            metrics.averageCharWidth = RoundPixels(face->glyph->advance.x);
    }
    return font;
}

void DestroyGlyphFont(GlyphFont* font) {
    delete font;
}

const char* GetFontFamily(const GlyphFont* font) {
    return font ? font->m_family.c_str() : "";
}

int32_t GetFontCodePage(const GlyphFont* font) {
    return font ? font->m_codePage : 1252;
}

bool GetTextMetrics(const GlyphFont* font, TextMetrics& metrics) {
    if (!font) return false;
    metrics = font->m_metrics;
    return true;
}

bool GetCharAbcWidths(GlyphFont* font, uint8_t byte, int32_t& a, int32_t& b, int32_t& c) {
    if (!font) return false;
    GlyphFont::Abc abc;
    if (!font->Measure(byte, abc)) return false;
    a = abc.a;
    b = abc.b;
    c = abc.c;
    return true;
}

int32_t GetCharAdvance(GlyphFont* font, uint8_t byte) {
    int32_t a = 0, b = 0, c = 0;
    if (!GetCharAbcWidths(font, byte, a, b, c)) return 0;
    return a + b + c;
}

bool DrawChar(GlyphFont* font, uint8_t byte, uint8_t* coverage, int32_t width, int32_t height, int32_t stride,
              int32_t penX, int32_t penY) {
    if (!font || !coverage) return false;
    if (width <= 0 || height <= 0 || stride < width) return false;
    if (!font->m_rendered || font->m_loadedByte != byte) {
        if (!font->Load(byte)) return false;
        if (font->m_blank) return true;
        FT_GlyphSlot slot = font->m_face->glyph;
        if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) {
            Log(2, "Glyphs: cannot render byte %d of %s", int(byte), font->m_family.c_str());
            font->m_loadedByte = -1;
            return false;
        }
        font->m_rendered = true;
    }
    const FT_Bitmap& bitmap = font->m_face->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.rows == 0 || bitmap.width == 0) return true;
    // Wide arithmetic: pen positions and bitmap offsets come from callers.
    int64_t left = int64_t(penX) + font->m_face->glyph->bitmap_left;
    int64_t top = int64_t(penY) + font->m_metrics.ascent - font->m_face->glyph->bitmap_top;
    int64_t rows = bitmap.rows;
    int64_t cols = bitmap.width;
    // Rows stay inside the cell too: hinting may lift an accent a pixel
    // above the ascent, and atlas cells sit close together.
    int64_t cellTop = std::max<int64_t>(0, penY);
    int64_t cellBottom = std::min<int64_t>(height, int64_t(penY) + font->m_metrics.height);
    int64_t rowFrom = std::max<int64_t>(0, cellTop - top);
    int64_t rowTo = std::min<int64_t>(rows, cellBottom - top);
    int64_t colFrom = std::max<int64_t>(0, -left);
    int64_t colTo = std::min<int64_t>(cols, int64_t(width) - left);
    if (rowFrom >= rowTo || colFrom >= colTo) return true;
    const int64_t pitch = bitmap.pitch;
    for (int64_t row = rowFrom; row < rowTo; ++row) {
        // A negative pitch stores the rows bottom-up.
        const uint8_t* source =
            (pitch >= 0 ? bitmap.buffer + row * pitch : bitmap.buffer + (rows - 1 - row) * -pitch) + colFrom;
        uint8_t* target = coverage + (top + row) * int64_t(stride) + (left + colFrom);
        for (int64_t col = 0; col < colTo - colFrom; ++col) target[col] = std::max(target[col], source[col]);
    }
    return true;
}

} // namespace kyv::glyphs
