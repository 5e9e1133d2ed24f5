// Snapshots, baselines and acknowledgements (see GameLogicNet.h).
#include "world/GameLogicNet.h"

#include "net/BitStream.h"

namespace kyv::ai {

void GameLogicNet_CreateRecordPools() {}
void GameLogicNet_FreeRecordPools() {}
// Both flags are set on each call, so the caller need not clear them first. The stream is left as
// it came, and send = false tells the caller there is no snapshot to go out.
void SV_WriteSnapshot(int32_t, kyvNet::BitStream&, bool& send, bool& reliable) {
    send = false;
    reliable = false;
}
void SV_OnSnapshotAck(uint32_t, int32_t) {}
void SV_CheckSnapshotAcks() {}
void CL_ReadSnapshot(kyvNet::BitStream&) {}
void GameLogicNet_SetBaselines(uint32_t, int32_t) {}
void GameLogicNet_FreeSnapshots(int32_t, uint32_t, bool) {}
void GameLogicNet_ResetSlot(int32_t) {}
void GameLogicNet_SetLastControlTime(int32_t, float) {}
void GameLogicNet_DrawStats(float) {}

} // namespace kyv::ai
