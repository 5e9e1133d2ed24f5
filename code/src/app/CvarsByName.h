#pragma once
// The game's reads and sets of cvars by name, for cvars another subsystem
// declares: a cvar that is not registered gives the caller's fallback on a
// read, and a set does nothing.
// Main thread only, as the cvar registry.
#include <cstdint>

#include "core/Cvar.h"

namespace kyv {

// True when the cvar exists and is not 0.
inline bool IsCvarOn(const char* name) {
    return CvarIntOr(name, 0) != 0;
}

inline void SetCvarText(const char* name, const char* text) {
    if (Cvar* cvar = FindCvar(name)) cvar->SetFromString(text);
}

} // namespace kyv
