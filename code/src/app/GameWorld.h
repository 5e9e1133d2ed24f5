#pragma once
// The game world service over the game logic: its creation at start, its
// level loads and per-frame update, and the entity container's flush.
#include "app/GameWorldService.h"

namespace kyv {

GameWorldService& GetGameWorldService();

} // namespace kyv
