// Vehicle: network state record and the five vehicle events.
#include "world/vehicles/Vehicle.h"

#include "net/BitStream.h"
#include "net/BitStreamDelta.h"

namespace kyv::ai {

void Vehicle::WriteNetState(kyvNet::BitStreamDelta& stream) { (void)stream; }

void Vehicle::ReadNetState(kyvNet::BitStreamDelta& stream) { (void)stream; }

void Vehicle::OnNetEvent(int32_t type, kyvNet::BitStream& stream) {
    (void)type;
    (void)stream;
}

} // namespace kyv::ai
