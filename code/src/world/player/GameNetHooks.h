#pragma once
// The world's side of the network system (net/NetGameHooks.h): the entity
// definitions, the player slots, the level a client loads and the script
// table `network`; the players' joining, leaving and game messages go to
// world/player/NetPlayers.h. Main thread only.
#include "net/NetGameHooks.h"

namespace kyv::ai {

// The program's hooks (one object, no state of its own).
kyvNet::NetGameHooks& GetGameNetHooks();

// The game message of a player joining, MP_ADD_PLAYER.
inline constexpr uint8_t kGameMessageAddPlayer = 0;

} // namespace kyv::ai
