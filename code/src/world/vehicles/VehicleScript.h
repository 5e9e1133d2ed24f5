#pragma once
// The vehicle's methods for scripts (VehicleScript.cpp), read by the class
// record in Vehicle.cpp. Main thread only, like every script call.
#include "core/ClassInfo.h"

namespace kyv::ai {

// The 49 methods in their fixed order, ending with a null name; the base
// entity's methods stay reachable through the base class records.
extern const ScriptExportEntry kVehicleScriptExports[];

} // namespace kyv::ai
