// What the four wheels leave and stir up: the ground and water probe under
// each wheel, the wheel particle effects of the ground, the skidding and
// scraping sounds, the ground report to the player's view and the skid mark
// strips.
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

Cvar g_vehWheelEffect("veh_wheelEffect", "1", "The wheels throw the ground's particles", CVAR_NOSAVE);

void Vehicle::UpdateWheelGround() {}
void Vehicle::UpdateWheelEffects() {}
void Vehicle::UpdateSkidmarks() {}

} // namespace kyv::ai
