// The player's control record applied to a vehicle.
#include "world/vehicles/PlayerDriving.h"

#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

float TriggerToAxis(int32_t) {
    return 0.0f;
}
float ThumbToAxis(int32_t) {
    return 0.0f;
}
Vehicle* GetRecordVehicle(const PlayerControl&) {
    return nullptr;
}
void SetRecordVehicle(PlayerControl&, Vehicle*) {}
void ReadGamepad(PlayerControl&) {}
void ApplyToVehicle(PlayerControl&, bool) {}
void ApplyAnalogToVehicle(PlayerControl&) {}
void HandleActions(PlayerControl&) {}

} // namespace kyv::ai
