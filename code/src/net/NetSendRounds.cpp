// The game frame's send rounds: snapshots from a server, control records
// from a client.
#include "net/NetworkSystem.h"

namespace kyvNet {

uint32_t NetworkSystem::GetSlotRoundTripMs(int32_t slot) const {
    if (slot < 0 || slot >= kMaxSlots || m_slots[slot].peer == nullptr) return 0;
    return m_slots[slot].peer->roundTripTime;
}

void NetworkSystem::SendSnapshots() {}
void NetworkSystem::SendControls() {}

} // namespace kyvNet
