#pragma once
// The text service of the game over the engine's text subsystem: the locale,
// the font manager with the bundled TrueType faces, the screen quad batch and
// the debug text (see TextService.h for what the game asks of it).
//
// Start-up order (AppInitSequence): LoadLocaleScripts, SetLanguage,
// CreateFonts, CreateDebugText; shutdown in reverse: DestroyDebugText,
// DestroyFonts. The batch is uploaded once per recorded frame.
// Threads: main thread only.
#include <cstdint>

#include "app/TextService.h"

namespace kyv {

// The folder of TrueType faces registered with the glyph layer before the
// font manager starts, and the pattern its files match.
inline constexpr const char* kTrueTypeFacePattern = "fonts\\ttf\\*.ttf";

// The game's text service (the program's GameServices use it).
TextService& GetGameTextService();

// Registers the class records of FontManager, FontInternal, Font and WStr
// (bases first); classes registered already are left as they are. False when
// the registry refused one (logged by the registry).
bool RegisterTextClasses();

// Reads every file of the file server's index matching pattern and registers
// it with the glyph layer, whose messages join the log from then on. Returns
// the number of files registered; a file that cannot be read or that the
// layer refuses is skipped with one ERROR naming it.
int32_t RegisterTrueTypeFaces(const char* pattern);

} // namespace kyv
