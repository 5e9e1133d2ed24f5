// The operations that change a vehicle's state from outside its update:
// player control, the cabin view, hiding, the motor sound set, ghost mode,
// dropping to the ground, resetting its motion, drawing its parts.
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

void Vehicle::SetPlayerControl(bool on) {
    m_playerControlled = on;
}
BaseEntity* Vehicle::GetCabin() const {
    return nullptr;
}
void Vehicle::SetCabinView(bool) {}
void Vehicle::SetVehicleHidden(bool) {}
void Vehicle::SetMotorSoundDef(const char*) {}
void Vehicle::EnableInvariability(bool) {}
void Vehicle::UpdateGhost() {}
bool Vehicle::DropToGround(const Vec3&, const Vec3&) {
    return false;
}
void Vehicle::ResetMotion(float) {}
void Vehicle::UpdatePartModels() {}

} // namespace kyv::ai
