// Dust, mud and wetness on the vehicle's body.
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

namespace {
RainSource g_rainSource = nullptr;
} // namespace

void SetRainSource(RainSource source) { g_rainSource = source; }
bool IsAreaRaining() { return g_rainSource != nullptr && g_rainSource(); }

void Vehicle::UpdateDirt() {}

} // namespace kyv::ai
