#pragma once
// Levels by name: finding a level's file, asking the application to load it,
// and starting a server on a level. The application loads the level named by
// the cvar cl_levelName when it receives kEventLoadMap. Main thread only.
#include <cstdint>

#include "core/FixedString.h"

namespace kyv::ai {

// Kernel events of the application that the level commands post.
constexpr int32_t kEventLoadMap = 117;     // (server flag, connect flag)
constexpr int32_t kEventReloadMap = 118;   // (0, 0)
constexpr int32_t kEventStartScreen = 122; // (0, 0)

// The levels' files in the file index.
constexpr const char* kLevelFilePattern = "levels/*.map";

// The level path (normalised: lower case, backslashes; no extension) of the
// level the name gives, or the empty text when its ".map" file does not
// exist. A name without a folder part is looked for under "levels": the
// first "levels/*.map" of the file index, in index order, with that base
// name gives the folder. A name with a folder is only normalised. Names that
// are no data names (absolute, a drive, climbing with "..") find nothing.
PathString FindLevelMap(const char* name);

// Sets cl_levelName to the level path and posts kEventLoadMap with the two
// flags. False (nothing posted, one ERROR) when cl_levelName does not exist
// or refuses the text.
bool SetCurrentLevelName(const char* levelPath, bool server, bool connect);

// Closes an open session (as a client with reason 8, else 7), opens a server
// and loads the level (null or empty: "mp_lobby") as its host. False with an
// ERROR when the server cannot open or the level does not exist.
bool StartServerOnLevel(const char* level);

} // namespace kyv::ai
