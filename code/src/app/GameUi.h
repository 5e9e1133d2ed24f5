#pragma once
// The game's UI service over the UI manager (ui/UiManager.h): the start-up
// step creates it ("Start-up: UI manager, %u resources listed, %u loaded"),
// the frame starts its event frame and updates it, the loading screen steps
// it, the input-mode step asks whether it wants the input, and the shutdown
// destroys it. Main thread only.
#include "app/UiService.h"

namespace kyv {

// The process's game UI service (what Services.cpp installs).
UiService& GetGameUiService();

} // namespace kyv
