#pragma once
// The engine's own console commands: cfg_forceSave and
// cfg_forceSaveNonDefaults (save the user configuration now), fileDebug (the
// file-debug switch), testCrash (does nothing), r_reloadLandSurfaces (reloads
// the current landscape's surfaces) and quit (posts the quit event).
#include <cstdint>

#include "core/ConsoleCommand.h"
#include "core/FixedString.h"

namespace kyv {

// The kernel event the render system and the main window send before render
// state changes from the main thread; the game application waits for its
// worker tasks when it arrives.
inline constexpr int32_t kRenderSyncEvent = 121;

// Registers, in this order: cfg_forceSave, cfg_forceSaveNonDefaults,
// fileDebug, testCrash, r_reloadLandSurfaces, quit. A name the table holds
// already is left as it is.
void RegisterEngineCommands();
void RegisterEngineCommands(CommandTable& table);

// The file-debug flag: set by the command-line option "-f" ("--fileDbg") and
// by fileDebug. Nothing reads it yet.
bool IsFileDebugEnabled();
void SetFileDebug(bool enabled);

// The path the forced-save commands write for a name: inside the user folder,
// keeping the name's folder part (created when missing). An absolute name or
// one with a ".." part is refused: false, with a console message.
bool MakeUserFilePath(const char* name, PathString& out);

} // namespace kyv
