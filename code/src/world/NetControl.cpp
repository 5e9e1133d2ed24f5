// Control records and vehicle states from clients (see NetControl.h).
#include "world/NetControl.h"

#include "net/BitStream.h"
#include "net/NetworkSystem.h"

namespace kyv::ai {

void CL_SendControl(kyvNet::NetworkSystem&) {}
void SV_ReadControlRecord(int32_t, kyvNet::BitStream&) {}
void SV_ReadVehicleState(int32_t, kyvNet::BitStream&) {}

} // namespace kyv::ai
