// The player view console commands.
#include "world/GameViews.h"

namespace kyv::ai {

void RegisterViewConsoleCommands() {}

} // namespace kyv::ai
