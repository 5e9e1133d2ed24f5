// The cinematics console commands.
#include "world/GameViews.h"

namespace kyv::ai {

void RegisterCinematicsConsoleCommands() {}

} // namespace kyv::ai
