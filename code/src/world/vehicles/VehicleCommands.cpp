// The vehicle console commands.
#include "world/vehicles/VehicleCommands.h"

namespace kyv::ai {

void RegisterVehicleConsoleCommands() {}

} // namespace kyv::ai
