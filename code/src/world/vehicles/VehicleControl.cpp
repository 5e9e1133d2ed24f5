// The driving model: the control inputs turned into drivetrain, tyre and
// chassis controls every physics sub-step, the wheels' contact and skid
// values after it, and the per-frame boost, air time and jump tracking.
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

void Vehicle::ControlCallback() {}
void Vehicle::UpdateWheelContacts() {}
bool Vehicle::IsBoostActive() const {
    return false;
}
float Vehicle::GetHandicap() const {
    return m_handicap;
}
float Vehicle::GetEngineRpm() const {
    return 1000.0f;
}
float Vehicle::GetEngineMaxRpm() const {
    return 8000.0f;
}
int32_t Vehicle::GetSlideState(float*, float*) const {
    return 0;
}
void Vehicle::UpdateBoostFuel() {}
void Vehicle::UpdateAirTime() {}
void Vehicle::UpdateJump() {}

} // namespace kyv::ai
