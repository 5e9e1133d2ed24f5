#pragma once
// The game's classes in the class registry: 135 records registered once, in
// a fixed order, with their bases (so every class gets its index and its row
// of the kind-of matrix). Classes whose code is not built yet have a record
// without a create function: spawning them fails with the container's
// message. Main thread (start-up) only.
#include "core/ClassInfo.h"

namespace kyv::ai {

constexpr int32_t kGameClassCount = 135;

// Registers the game's classes on the first call; later calls do nothing and
// answer true. False (one ERROR) when the registry refused a class (full).
bool RegisterGameClasses();

// The record of a game class by name (registered or not), null when the
// game has no class of that name.
ClassInfo* FindGameClass(const char* name);

// The name of game class i (0..134) in registration order, and its base's name.
const char* GetGameClassName(int32_t index);
const char* GetGameClassBaseName(int32_t index);

} // namespace kyv::ai
