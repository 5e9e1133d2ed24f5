// The vehicle's engine values handed to its motor sound once a frame.
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

void Vehicle::UpdateMotorSound() {}

} // namespace kyv::ai
