// The vehicle's debug view.
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

void Vehicle::DrawDebug() { Wheeled::DrawDebug(); }

} // namespace kyv::ai
