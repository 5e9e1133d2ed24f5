// The game frame's send rounds: snapshots from a server, control records
// from a client.
#include "core/Cvar.h"
#include "core/Timer.h"
#include "net/NetGameHooks.h"
#include "net/NetworkSystem.h"

namespace kyvNet {

namespace {

constexpr uint8_t kChannelSnapshots = 1;

// The real time, refreshed first.
double RealTimeNow() {
    kyv::Timer::Update();
    return double(kyv::GetRealTime());
}

// True when a round at `rate` per second is due at `now` (rate 0 or below:
// every frame); the round's time is then taken.
bool TakeRound(double& lastSend, int32_t rate, double now) {
    if (rate > 0 && now < lastSend + 1.0 / double(rate)) return false;
    lastSend = now;
    return true;
}

} // namespace

uint32_t NetworkSystem::GetSlotRoundTripMs(int32_t slot) const {
    if (slot < 0 || slot >= kMaxSlots || m_slots[slot].peer == nullptr) return 0;
    return m_slots[slot].peer->roundTripTime;
}

void NetworkSystem::SendSnapshots() {
    if (m_hooks == nullptr || m_role != kRoleServer) return;
    if (!TakeRound(m_lastSnapshotRound, g_netSvUpdateRate.GetInt(), RealTimeNow())) return;
    // One buffer for every slot's snapshot; a larger one moves to the heap
    // for this round.
    BitStream stream(BitStream::CallerBuffer{}, m_snapshotBuffer, sizeof(m_snapshotBuffer));
    for (int32_t slot = 0; slot < kMaxSlots; ++slot) {
        if (m_slots[slot].state != kSlotInGame || m_slots[slot].peer == nullptr) continue;
        stream.Reset();
        stream.WriteU8(kMsgSnapshot);
        bool send = false;
        bool reliable = false;
        m_hooks->WriteSnapshot(*this, slot, stream, send, reliable);
        if (send && stream.GetLength() > 8) SendStreamToSlot(slot, stream, kChannelSnapshots, reliable);
    }
}

void NetworkSystem::SendControls() {
    if (m_hooks == nullptr || m_role != kRoleClient) return;
    if (m_slots[0].state != kClientInGame || !m_firstMessageReceived) return;
    if (!TakeRound(m_lastControlRound, g_netClUpdateRate.GetInt(), RealTimeNow())) return;
    m_hooks->SendControl(*this);
}

} // namespace kyvNet
