#pragma once
// Changes to a player's user-info table: the script table each player slot
// may hold with the player's nick, vehicle and upgrade choices. A change is
// merged into the slot's table (made when the slot has none) by the script
// function sys.mergeTable(target, source), which copies the source's pairs
// into the target and recurses where both hold tables.
//
// In a network game the change travels as game message 3 (channel 0,
// reliable): the local change from a server to every other client in game,
// from a client to the server; the server's replacement to every client.
//
// Main thread only (the script server's thread).
#include <cstdint>

namespace kyv {
class ScriptDict;
}

namespace kyv::ai {

class GameLogic;

// The kernel event sent after the local player's user info changed
// (param1: the slot index).
inline constexpr int32_t kLocalUserInfoChangedEvent = 50037;

// Merges the table into the user-info table of the game logic's local
// player slot, then sends kLocalUserInfoChangedEvent with the slot. Nothing
// without a game logic, without a local slot or for an empty handle; a
// failed merge is logged ("failed to call script method sys.unionTable()")
// and sends nothing. True when merged.
bool MpChangeLocalPlayerUserInfo(const ScriptDict& table);

// Merges the table into the user-info table of the slot (0..15); a server
// sends the result to every client in game. False, with nothing changed,
// for another index, an empty handle or a failed merge (logged as above).
// No event: the caller sends it where it is due.
bool SV_ReplacePlayerUserInfo(GameLogic& logic, int32_t slot, const ScriptDict& table);

} // namespace kyv::ai
