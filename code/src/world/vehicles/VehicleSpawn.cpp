// A vehicle from its definition: parts in 26 slots, upgrade grades, team
// kit, cabin, driver, effects and glass settings.
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

void Vehicle::Spawn(const ScriptDict& defTable) {
    Wheeled::Spawn(defTable);
}

void Vehicle::Precache() {
    Wheeled::Precache();
}

bool Vehicle::EquipPart(int32_t, const char*, bool, bool) {
    return false;
}
void Vehicle::EquipDefaultParts() {}
bool Vehicle::SetUpgradeGrade(int32_t, int32_t) {
    return false;
}
bool Vehicle::CheckTeamId(int32_t) {
    return false;
}
void Vehicle::SpawnDriver(const char*) {}
void Vehicle::SpawnCabin(const ScriptDict&) {}
int32_t Vehicle::AttachExhaustEffects(BaseEntity*) {
    return 0;
}
bool Vehicle::AttachAlarmEffect(const ScriptDict&) {
    return false;
}

Vehicle* SpawnVehicleByDefName(const char*) {
    return nullptr;
}

bool PrecacheVehicleDef(const char*, uint32_t, uint32_t, uint32_t, const char*) {
    return false;
}

} // namespace kyv::ai
