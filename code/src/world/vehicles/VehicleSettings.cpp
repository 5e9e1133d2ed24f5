// The vehicle settings.
#include "world/vehicles/VehicleSettings.h"

namespace kyv::ai {

namespace {
VehicleSettings* g_vehicleSettings = nullptr;
} // namespace

bool VehicleSettings::Load() { return false; }
const VehicleSettingsRecord* VehicleSettings::Find(const char* name) const {
    (void)name;
    return nullptr;
}
void VehicleSettings::Clear() {
    delete[] m_records;
    m_records = nullptr;
    m_capacity = m_count = 0;
}

VehicleSettings* GetVehicleSettings() { return g_vehicleSettings; }
VehicleSettings* CreateVehicleSettings() {
    if (g_vehicleSettings == nullptr) g_vehicleSettings = new VehicleSettings;
    return g_vehicleSettings;
}
void DestroyVehicleSettings() {
    delete g_vehicleSettings;
    g_vehicleSettings = nullptr;
}

} // namespace kyv::ai
