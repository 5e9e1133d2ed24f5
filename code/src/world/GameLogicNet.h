#pragma once
// Snapshots: the server writes each client's view of the networked entities
// and the rules as deltas against the last snapshot the client acknowledged;
// the client reads them, creates the networked entities it does not have yet
// and acknowledges. State and snapshot records come from pools. Main thread
// only.
#include <cstdint>

namespace kyvNet {
class BitStream;
} // namespace kyvNet

namespace kyv::ai {

// Pools of snapshot and state records: made at game start-up, released at exit.
void GameLogicNet_CreateRecordPools();
void GameLogicNet_FreeRecordPools();

// Server: one snapshot for the slot (the stream already holds the id byte).
void SV_WriteSnapshot(int32_t slot, kyvNet::BitStream& stream, bool& send, bool& reliable);
// Server: the client of the slot acknowledged snapshot `number`.
void SV_OnSnapshotAck(uint32_t number, int32_t slot);
// Server, every frame: disconnects clients that stopped acknowledging.
void SV_CheckSnapshotAcks();
// Client: connection message 2 (the stream past the id).
void CL_ReadSnapshot(kyvNet::BitStream& stream);

void GameLogicNet_SetBaselines(uint32_t number, int32_t slot);
void GameLogicNet_FreeSnapshots(int32_t slot, uint32_t upTo, bool dropBaselines);
// A slot starts over: its snapshots freed with their baselines, its numbers
// at 0 and its loss ring cleared (a client starting to load, a client
// accepted, a player leaving, the connection closing).
void GameLogicNet_ResetSlot(int32_t slot);
// The game clock of the last control record from the slot's client.
void GameLogicNet_SetLastControlTime(int32_t slot, float time);
// The statistics text from y on.
void GameLogicNet_DrawStats(float y);

} // namespace kyv::ai
