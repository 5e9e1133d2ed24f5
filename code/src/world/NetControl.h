#pragma once
// The local player's controls on their way to the server: the control
// record a client sends at its rate, the vehicle state it adds with
// prediction mode 2, and the server's reading of both into the sender's
// slot. Main thread only.
#include <cstdint>

namespace kyvNet {
class BitStream;
class NetworkSystem;
} // namespace kyvNet

namespace kyv::ai {

// Client: game message 5 (and 12 with prediction mode 2) to the server.
void CL_SendControl(kyvNet::NetworkSystem& net);
// Server: game message 5 / 12 from the client of the slot (stream past the id).
void SV_ReadControlRecord(int32_t slot, kyvNet::BitStream& stream);
void SV_ReadVehicleState(int32_t slot, kyvNet::BitStream& stream);

} // namespace kyv::ai
