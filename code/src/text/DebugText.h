#pragma once
// The debug text: an immediate-mode, fixed-cell text printer for developer
// overlays, the console and diagnostics. Three monospaced debug fonts (8, 16
// and 6 at 1024 x 768, scaled to the screen), colour codes ^0 to ^7, glyph
// quads written into the screen quad batch at pixel positions and drawn with
// one "misc\UI" material instance.
//
// A run of prints: rend::PushBlendMode(2), optionally DebugText_SetFont and
// DebugText_CurrentColour, the prints, then DebugText_Flush, whose blend pop
// pairs with the caller's push.
// Limits: a text holds at most 511 characters (longer ones are cut). With no
// font selected every print draws nothing.
// Threads: main thread only; the text buffer is static.
#include <cstdint>

#include "text/FontDesc.h"

namespace kyv::rend {
struct MaterialInstance;
} // namespace kyv::rend

namespace kyv {

// The longest text one print draws.
constexpr uint32_t kDebugTextMaxLength = 511;
// The colours of ^0 .. ^7 (0xAARRGGBB).
extern const uint32_t kDebugTextPalette[8];

// The colour every string starts with; initially 0xFFFFFFFF. Callers set it
// before printing.
extern uint32_t DebugText_CurrentColour;
// The three debug font handles (-1 before DebugText_Init or when the font
// manager refused them).
extern int32_t DebugText_Font8;
extern int32_t DebugText_Font16;
extern int32_t DebugText_Font6;

// The description of the three debug fonts: "Lucida Console", NORMAL,
// HOMEMADE, monospaced, code page 1251, not hieroglyphic, system (kept across
// language changes). The font tool builds the debug font file from it.
FontDesc DebugText_FontDesc();

// Start-up, after the font manager and ScreenQuadBatch_Create: subscribes to
// the render device reset (kernel event 103), obtains the three debug fonts,
// creates the "misc\UI" instance, sets the screen scale and selects the 8
// font. False (with ERROR lines) when the material cannot be made; the fonts
// may still be missing on true (prints then draw nothing).
bool DebugText_Init();
// Drops the material instance and the kernel listener; the font handles
// become -1. Safe without Init.
void DebugText_Shutdown();
// Writes (2 / r_width, -2 / r_height, 0, 0) into the instance's
// UserParam0_Float4: positions are pixels.
void DebugText_UpdateScreenScale();
// Selects a font by handle and takes its cell size; binds the page holding
// 'a' to the instance. An unknown handle leaves no font selected (-1).
void DebugText_SetFont(int32_t handle);
int32_t DebugText_GetFont();
// The cell size in pixels of the selected font (0 before any font).
float DebugText_GetCellWidth();
float DebugText_GetCellHeight();

// Formats (printf rules, at most 511 characters) and draws with colour codes
// at pixel x, y. A null format draws the previous text again.
void DebugText_Printf(float x, float y, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Copies at most 511 characters of text and draws it with colour codes; a null
// text draws the previous text again.
void DebugText_Print(const char* text, float x, float y);
// As DebugText_Printf without colour codes.
void DebugText_PrintfPlain(float x, float y, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Draws count console cells (character byte, colour-index byte): colour of
// ^(index & 7) with its alpha replaced by alpha. Nothing for null cells or a
// count of 0 or less.
void DebugText_PrintCells(const uint8_t* cells, float x, float y, int32_t count, uint8_t alpha);
// Records the pending glyph quads with the debug instance, then the blend-mode
// pop that pairs with the caller's push.
void DebugText_Flush();

// The debug material instance (tests; null before Init).
rend::MaterialInstance* DebugText_GetMaterial();

} // namespace kyv
