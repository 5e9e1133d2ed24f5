// Fuzz target: vehicle settings. Each input is the settings data file
// (GameData/VehicleSettings.lua) run on a freshly started script server under
// an instruction budget; VehicleSettings::Load reads `VehDef`, the kits and
// the ranges it left, then every record is looked up again. Checks: the
// record count stays within its limit and capacity, every record has its
// own handling block with the frictions in 0..1 and the values the physics
// vehicle divides by in their ranges, the ranges never divide by
// zero, Clear empties everything, and the script stack is left as it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <lua.hpp>

#include "FuzzScripts.h"
#include "FuzzSupport.h"
#include "script/ScriptServer.h"
#include "world/vehicles/VehicleSettings.h"

namespace fuzz_vehiclesettings {

using namespace kyv;

void Check(bool condition) {
    if (!condition) std::abort();
}

bool Prepare() {
    fuzz::PrepareDataScript(ai::VehicleSettings::kScriptPath, "VehDef = {}\n");
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Prepare();
    (void)ready;
    fuzz::WriteDataScript(ai::VehicleSettings::kScriptPath, data, size);
    lua_State* state = fuzz::StartBudgetedScripts(fuzz::kScriptIntervals, fuzz::kScriptMemory);
    const int top = lua_gettop(state);
    {
        ai::VehicleSettings settings;
        settings.Load();
        const int32_t count = settings.GetCount();
        Check(count >= 0 && count <= ai::VehicleSettings::kMaxRecords && count <= settings.GetCapacity());
        for (int32_t i = 0; i < count; ++i) {
            const ai::VehicleSettingsRecord* record = settings.GetAt(i);
            Check(record != nullptr && record->handling != nullptr);
            const ai::VehicleSettingsRecord* found = settings.Find(record->name.c_str());
            Check(found != nullptr && found <= record && std::strcmp(found->name.c_str(), record->name.c_str()) == 0);
            if (i > 0) Check(settings.GetAt(i - 1)->handling != record->handling);
            Check(record->handling->m_wheelFriction >= 0.0f && record->handling->m_wheelFriction <= 1.0f);
            Check(record->handling->m_handbrakeFriction >= 0.0f && record->handling->m_handbrakeFriction <= 1.0f);
            // The values the physics vehicle divides by or integrates with
            // stay in their ranges whatever the script gave.
            const ai::VehicleHandling& h = *record->handling;
            Check(h.m_mass >= 50.0f && h.m_fsuspTravel > 0.0f && h.m_rsuspTravel > 0.0f);
            Check(h.m_fsuspStiffness > 0.0f && h.m_rsuspStiffness > 0.0f && h.m_engineMaxRpm > 0.0f);
            Check(h.m_numGears >= 1 && h.m_numGears <= 5 && h.m_lngX > 0.0f && h.m_latX > 0.0f);
        }
        Check(settings.m_ranges.upNum > 0.0f && settings.m_ranges.multiplier > 0.0f);
        // A second load appends to what is there; Clear then empties it.
        settings.Load();
        Check(settings.GetCount() >= count && settings.GetCount() <= ai::VehicleSettings::kMaxRecords);
        settings.Clear();
        Check(settings.GetCount() == 0 && settings.GetHandlingPageCount() == 0 && settings.GetAt(0) == nullptr);
    }
    Check(lua_gettop(state) == top);
    GetScriptServer().Shutdown();
    return 0;
}

} // namespace fuzz_vehiclesettings
