/*
 * Turns strings and console cells into fixed-pitch glyph quads at pixel positions and hands them
 * to the shared screen quad batch. The string prints go through one static buffer that DrawBuffer
 * walks, while cell prints read their input directly; both paths end in PushGlyph. Selected font,
 * cell size and material instance live in one static state, which DebugText_SetFont fills and the
 * prints only read. Init must run first, since it creates the instance that takes both the screen
 * scale and the glyph page. Quads wait in the batch until DebugText_Flush records them with that
 * instance.
 */
#include "text/DebugText.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/Kernel.h"
#include "core/Log.h"
#include "text/Font.h"
#include "text/FontDesc.h"
#include "text/FontInternal.h"
#include "text/FontManager.h"
#include "text/ScreenQuadBatch.h"
#include "text/TextDraw.h"
#include "text/TextLayout.h"
#include "render/CommandStream.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/RenderDevice.h"
#include "render/ShaderParams.h"

namespace kyv {

// The same eight colours as the layout's ^0 .. ^7.
const uint32_t kDebugTextPalette[8] = {kTextPalette[0], kTextPalette[1], kTextPalette[2], kTextPalette[3],
                                       kTextPalette[4], kTextPalette[5], kTextPalette[6], kTextPalette[7]};
uint32_t DebugText_CurrentColour = 0xFFFFFFFFu;
int32_t DebugText_Font8 = -1;
int32_t DebugText_Font16 = -1;
int32_t DebugText_Font6 = -1;

namespace {

// Hears the render device reset (event 103): the screen scale follows the
// new resolution. Cell sizes keep their values until the next SetFont. The
// kernel's broadcasts (start, shutdown, pause, resume) reach every module,
// also while a render task draws with the material, so the listener acts on
// its own event only; the device resets only after the render task ended.
class DeviceListener final : public KernelModule {
public:
    bool HandleEvent(const KernelEvent& event) override {
        if (event.id != rend::kEventDeviceAfterReset) return false;
        DebugText_UpdateScreenScale();
        return true;
    }
};

// A single instance serves the whole module. The listener is a member, so the pointer given to the
// kernel stays valid for the program's life, and listenerIndex is -1 while it is not registered.
struct DebugTextState {
    rend::MaterialInstance* material = nullptr;
    int32_t currentFont = -1;
    float cellWidth = 0.0f;
    float cellHeight = 0.0f;
    // Shared by the string prints and kept after drawing, which is what lets a null format or text
    // draw the last string again. The extra byte holds the terminator.
    char text[kDebugTextMaxLength + 1] = {};
    DeviceListener listener;
    int32_t listenerIndex = -1;
};

DebugTextState g_debug;

// The selected font's atlas; null when none is selected or the font manager
// no longer has it.
const FontInternal* CurrentAtlas() {
    if (g_debug.currentFont < 0) return nullptr;
    FontManager* manager = GetFontManager();
    // The handle is looked up again for every print instead of keeping an atlas pointer, so a font
    // the manager has dropped gives null here, not a stale pointer.
    const Font* font = manager ? manager->GetFontByHandle(g_debug.currentFont) : nullptr;
    return font ? font->m_atlas : nullptr;
}

// Writes one glyph quad. A character beyond the symbol table, or one whose slot has value 0, keeps
// all metrics at zero: its quad has no width and shows nothing, but still takes a place in the
// batch.
void PushGlyph(uint32_t colour, uint8_t character, float x, float y0, float y1, const FontInternal& atlas) {
    float a = 0.0f, b = 0.0f, c = 0.0f;
    float u0 = 0.0f, v0 = 0.0f, u1 = 0.0f, v1 = 0.0f;
    if (character < atlas.GetSymbolCount()) {
        const SymbolInfo& symbol = atlas.GetSymbol(character);
        if (symbol.value != 0) {
            a = symbol.a;
            b = symbol.b;
            c = symbol.c;
            u0 = symbol.tcs[0];
            v0 = symbol.tcs[1];
            u1 = symbol.tcs[2];
            v1 = symbol.tcs[3];
        }
    }
    // A negative a moves the left edge back, a positive one widens the quad instead. With x = 10,
    // a = -1, b = 6, c = 1 the quad runs from 9.5 to 16.5; with a = 1 it runs from 10.5 to 18.5.
    const float x0 = std::floor(x + std::fmin(a, 0.0f)) + 0.5f;
    const float x1 = x0 + std::fmax(a, 0.0f) + b + std::fmax(c, 0.0f);
    ScreenVertex* quad = ScreenQuadBatch_AllocQuad();
    if (!quad) return; // the frame's batch is full (warned once)
    const uint16_t pu0 = ScreenQuadBatch_PackTexCoord(u0), pv0 = ScreenQuadBatch_PackTexCoord(v0);
    const uint16_t pu1 = ScreenQuadBatch_PackTexCoord(u1), pv1 = ScreenQuadBatch_PackTexCoord(v1);
    // Corners go top left, top right, bottom right, bottom left; y grows downwards in pixels.
    quad[0] = ScreenVertex{x0, y0, pu0, pv0, colour};
    quad[1] = ScreenVertex{x1, y0, pu1, pv0, colour};
    quad[2] = ScreenVertex{x1, y1, pu1, pv1, colour};
    quad[3] = ScreenVertex{x0, y1, pu0, pv1, colour};
}

// Draws the buffer on one line; there is no wrapping, and a newline byte takes a cell like any
// other character. Colour codes change only the local colour, so the next print starts from
// DebugText_CurrentColour again.
void DrawBuffer(float x, float y, bool colourCodes) {
    const FontInternal* atlas = CurrentAtlas();
    if (!atlas) return;
    const float y0 = std::floor(y) + 0.5f;
    const float y1 = y0 + g_debug.cellHeight;
    uint32_t colour = DebugText_CurrentColour;
    float pen = x;
    for (const char* p = g_debug.text; *p; ++p) {
        const uint8_t byte = static_cast<uint8_t>(*p);
        // Looking at p[1] stays inside the buffer, because at the last character it is the
        // terminator. A code uses no cell: with 8 pixel cells at x = 100, "^1AB" puts A at 100 and
        // B at 108. "^9" is no code and prints both characters.
        if (colourCodes && byte == '^' && p[1] >= '0' && p[1] <= '7') {
            colour = kDebugTextPalette[p[1] - '0'];
            ++p;
            continue;
        }
        // A space only moves the pen, which saves a quad in the batch.
        if (byte != ' ') PushGlyph(colour, byte, pen, y0, y1, *atlas);
        pen += g_debug.cellWidth;
    }
}

void FormatInto(const char* format, va_list args) {
    if (!format) return; // the previous text is drawn again
    // vsnprintf cuts the text to the buffer size and always terminates it, so DrawBuffer's loop
    // ends.
    std::vsnprintf(g_debug.text, sizeof g_debug.text, format, args);
}

} // namespace

FontDesc DebugText_FontDesc() {
    FontDesc desc;
    desc.fontName = "Lucida Console";
    desc.style = FontDesc::kStyleNormal;
    desc.creationType = FontDesc::kCreationHomemade;
    desc.isMonospaced = true;
    desc.codePage = 1251;
    desc.isHieroglyphic = false;
    desc.isSystem = true;
    return desc;
}

bool DebugText_Init() {
    // Makes a repeated Init start clean: the old instance is released and the listener removed
    // before new ones are made.
    DebugText_Shutdown();
    if (Kernel* kernel = GetKernel()) {
        g_debug.listenerIndex = kernel->AddModule(&g_debug.listener);
        if (g_debug.listenerIndex >= 0) kernel->Subscribe(g_debug.listenerIndex, rend::kEventDeviceAfterReset);
    }

    const FontDesc desc = DebugText_FontDesc();
    if (FontManager* manager = GetFontManager()) {
        struct Wanted {
            int32_t* handle;
            float height;
        };
        const Wanted wanted[] = {{&DebugText_Font8, 8.0f}, {&DebugText_Font16, 16.0f}, {&DebugText_Font6, 6.0f}};
        // A refused font is logged and its handle stays negative, but the loop goes on to the
        // others. Only the 8 font decides the result of Init.
        for (const Wanted& w : wanted) {
            *w.handle = manager->ObtainFontHandle(desc, w.height, false);
            if (*w.handle < 0)
                KYV_LOG_ERROR("DebugText_Init: cannot obtain the debug font '%s' at %g", desc.fontName.c_str(),
                              double(w.height));
        }
    } else {
        KYV_LOG_ERROR("DebugText_Init: no font manager for '%s'", desc.fontName.c_str());
    }

    // The instance must exist before the next two calls: the scale update returns early without
    // it, and SetFont would skip binding the glyph page.
    g_debug.material = CreateUiMaterialInstance("DebugText_Init");
    DebugText_UpdateScreenScale();
    DebugText_SetFont(DebugText_Font8);
    // Without its first font the debug text can draw nothing.
    return g_debug.material != nullptr && DebugText_Font8 >= 0;
}

void DebugText_Shutdown() {
    // Without a material manager the instance is not released, only forgotten.
    if (g_debug.material && rend::GetMaterialManager()) rend::ReleaseInstance(g_debug.material);
    g_debug.material = nullptr;
    if (g_debug.listenerIndex >= 0)
        if (Kernel* kernel = GetKernel()) kernel->RemoveModule(g_debug.listenerIndex);
    g_debug.listenerIndex = -1;
    g_debug.currentFont = -1;
    g_debug.cellWidth = g_debug.cellHeight = 0.0f;
    g_debug.text[0] = '\0';
    DebugText_Font8 = DebugText_Font16 = DebugText_Font6 = -1;
}

void DebugText_UpdateScreenScale() {
    if (!g_debug.material) return;
    const float width = TextScreenSizeCvar("r_width", 1024.0f);
    const float height = TextScreenSizeCvar("r_height", 768.0f);
    // Maps the screen's pixels onto a range two units wide and high: at width 1024 the factor is 2
    // / 1024, so x = 1024 spans 2. The negative height factor makes y run downwards.
    SetUiScreenScale(g_debug.material, 2.0f / width, -2.0f / height);
}

void DebugText_SetFont(int32_t handle) {
    g_debug.currentFont = handle;
    FontManager* manager = GetFontManager();
    const Font* font = manager ? manager->GetFontByHandle(handle) : nullptr;
    if (!font) {
        // The cell size keeps its earlier values here; prints still draw nothing, because
        // CurrentAtlas returns null for -1.
        g_debug.currentFont = -1;
        return;
    }
    // Height and width scale separately, so cells stretch with the screen's shape. At 1920 x 1080
    // a symbol height of 8 gives 8 * 1080 / 768 = 11.25 pixels and an average width of 7 gives 7 *
    // 1920 / 1024 = 13.125.
    g_debug.cellHeight =
        TextScreenSizeCvar("r_height", 768.0f) * manager->GetFontSymbolHeight(handle) * (1.0f / 768.0f);
    g_debug.cellWidth = TextScreenSizeCvar("r_width", 1024.0f) * manager->GetFontSymbolAverageWidth(handle) *
                        (1.0f / 1024.0f);
    // Every debug glyph is drawn from the page that holds 'a'.
    rend::Texture* page = font->m_atlas ? font->m_atlas->GetSymbolTexture('a') : nullptr;
    // The page is bound to the one instance that DebugText_Flush records with, so select the font
    // before the prints of a run.
    if (page && g_debug.material) rend::SetMaterialTexture(g_debug.material, rend::PARAM_DiffuseSampler, page);
}

int32_t DebugText_GetFont() { return g_debug.currentFont; }
float DebugText_GetCellWidth() { return g_debug.cellWidth; }
float DebugText_GetCellHeight() { return g_debug.cellHeight; }

void DebugText_Printf(float x, float y, const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatInto(format, args);
    va_end(args);
    DrawBuffer(x, y, true);
}

void DebugText_Print(const char* text, float x, float y) {
    if (text) {
        // strncpy writes no terminator when the text has 511 characters or more, hence the
        // explicit one after it.
        std::strncpy(g_debug.text, text, kDebugTextMaxLength);
        g_debug.text[kDebugTextMaxLength] = '\0';
    }
    DrawBuffer(x, y, true);
}

// A '^' is drawn as an ordinary character here: "^1A" takes three cells.
void DebugText_PrintfPlain(float x, float y, const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatInto(format, args);
    va_end(args);
    DrawBuffer(x, y, false);
}

// Bypasses the text buffer, so a zero byte does not end the run and the text kept for redrawing is
// untouched.
void DebugText_PrintCells(const uint8_t* cells, float x, float y, int32_t count, uint8_t alpha) {
    if (!cells || count <= 0) return;
    const FontInternal* atlas = CurrentAtlas();
    if (!atlas) return;
    const float y0 = std::floor(y) + 0.5f;
    const float y1 = y0 + g_debug.cellHeight;
    float pen = x;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t character = cells[2 * i];
        if (character != ' ') {
            // The mask keeps the index inside the palette (9 becomes 1). The palette's own alpha
            // byte is cleared before the new one goes in; alpha 128 gives 0x80 in the top byte.
            const uint32_t colour = (kDebugTextPalette[cells[2 * i + 1] & 7] & 0x00FFFFFFu) | (uint32_t(alpha) << 24);
            PushGlyph(colour, character, pen, y0, y1, *atlas);
        }
        pen += g_debug.cellWidth;
    }
}

void DebugText_Flush() {
    ScreenQuadBatch_Flush(g_debug.material);
    // Runs even when nothing was printed, so each Flush needs exactly one earlier push.
    rend::PopBlendMode();
}

rend::MaterialInstance* DebugText_GetMaterial() { return g_debug.material; }

} // namespace kyv
