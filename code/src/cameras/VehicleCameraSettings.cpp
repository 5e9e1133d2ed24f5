// The chase camera's settings rows, their cvars and the settings file (see
// VehicleCameraSettings.h).
#include "cameras/VehicleCameraSettings.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "cameras/VehicleCamera.h"
#include "core/FileServer.h"
#include "core/Log.h"
#include "core/Stream.h"
#include "core/StringUtils.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityDefs.h"

namespace kyv {

namespace {

// SaveSettings spells this name out again in the assignment it writes and in its error text, so a
// rename has to change those places as well.
constexpr const char* kTableName = "VehicleCameraSettings";
constexpr const char* kDefaultSet = "Default";

// The cvars below take these three wrappers as their change callbacks; each passes its arguments
// straight on to the VehicleCamera handler that does the work.
bool SettingChanged(Cvar* cvar, uintptr_t userData) {
    return VehicleCamera::OnSettingChanged(cvar, userData);
}
bool PresetChanged(Cvar* cvar, uintptr_t userData) {
    return VehicleCamera::OnPresetChanged(cvar, userData);
}
bool Preset1Changed(Cvar* cvar, uintptr_t userData) {
    return VehicleCamera::OnPreset1Changed(cvar, userData);
}

// While a row is applied the row cvars' callbacks stand aside.
bool g_applying = false;
// The settings script runs once per process.
bool g_scriptRun = false;

// Slot 0 is the camera that row edits and cam_vehPreset act on, slot 1 the one for cam_vehPreset1.
// The pointers are not owned, and a null slot makes the handlers return without doing anything.
VehicleCamera* g_cameras[2] = {nullptr, nullptr};

} // namespace

// In this block the cvar's name is also its key in a row, its default string is what ApplyPreset
// uses for a missing key, and the limits of the float cvars clamp row values. Changing any of the
// three therefore changes how existing rows are read. This one is an on/off value and is read by
// RowFlag instead of the float loop.
Cvar g_cvarCamVehFixedPos("cam_vehFixedPos", "0", "The fixed-position mode of the vehicle camera", 0, 0, 1,
                          SettingChanged);
Cvar g_cvarCamVehAimOffsetZ("cam_vehAimOffsetZ", "-1.0", "Vehicle camera aim point offset z", 0, -20.0f,
                            20.0f, SettingChanged);
Cvar g_cvarCamVehAimOffsetY("cam_vehAimOffsetY", "2.0", "Vehicle camera aim point offset y", 0, -20.0f, 20.0f,
                            SettingChanged);
Cvar g_cvarCamVehAimOffsetX("cam_vehAimOffsetX", "0.0", "Vehicle camera aim point offset x", 0, -20.0f, 20.0f,
                            SettingChanged);
Cvar g_cvarCamVehPosOffsetZ("cam_vehPosOffsetZ", "8.0", "Vehicle camera position offset z", 0, -30.0f, 30.0f,
                            SettingChanged);
Cvar g_cvarCamVehPosOffsetY("cam_vehPosOffsetY", "2.0", "Vehicle camera position offset y", 0, -30.0f, 30.0f,
                            SettingChanged);
Cvar g_cvarCamVehPosOffsetX("cam_vehPosOffsetX", "0.0", "Vehicle camera position offset x", 0, -30.0f, 30.0f,
                            SettingChanged);
Cvar g_cvarCamVehRoll("cam_vehRoll", "0.0", "Vehicle camera roll factor", 0, -3.0f, 3.0f, SettingChanged);
Cvar g_cvarCamVehFovInit("cam_vehFovInit", "75", "Vehicle camera field of view, degrees", 0, 50.0f, 120.0f,
                         SettingChanged);
Cvar g_cvarCamVehFovMinSpeed("cam_vehFovMinSpeed", "30", "Speed (km/h) above which the field of view widens",
                             0, 0.0f, 200.0f, SettingChanged);
Cvar g_cvarCamVehFovScale("cam_vehFovScale", "0", "How far the field of view widens with speed", 0, 0.0f,
                          7.0f, SettingChanged);
Cvar g_cvarCamVehFovInert("cam_vehFovInert", "6", "Rate of the field of view smoothing, 1/s", 0, 0.0f, 10.0f,
                          SettingChanged);
Cvar g_cvarCamVehBackOffset("cam_vehBackOffset", "12.0", "Vehicle camera distance", 0, 0.0f, 80.0f,
                            SettingChanged);
Cvar g_cvarCamVehBackOffsMinSpeed("cam_vehBackOffsMinSpeed", "30",
                                  "Speed (km/h) above which the distance grows", 0, 1.0f, 200.0f,
                                  SettingChanged);
Cvar g_cvarCamVehBackOffsScale("cam_vehBackOffsScale", "10", "How far the distance grows with speed", 0, 0.0f,
                               100.0f, SettingChanged);
Cvar g_cvarCamVehBackOffsInert("cam_vehBackOffsInert", "3", "Rate of the distance smoothing, 1/s", 0, 0.0f,
                               10.0f, SettingChanged);
Cvar g_cvarCamVehTopOffset("cam_vehTopOffset", "1.5", "Height of the eye over the look-at point", 0, -10.0f,
                           20.0f, SettingChanged);
Cvar g_cvarCamVehAimBackOffsetFactor("cam_vehAimBackOffsetFactor", "1.0",
                                     "How much the extra distance moves the look-at point", 0, -5.0f, 5.0f,
                                     SettingChanged);
Cvar g_cvarCamVehBoostIntencity("cam_vehBoostIntencity", "0.5", "Boost effect on field of view and roll", 0,
                                0.0f, 1.0f, SettingChanged);
Cvar g_cvarCamVehDirInertness("cam_vehDirInertness", "0.35", "Direction smoothing time, seconds", 0, 0.01f,
                              3.0f, SettingChanged);
Cvar g_cvarCamVehDirStrength("cam_vehDirStrength", "20",
                             "Weight of the vehicle's facing against its velocity", 0, 0.0f, 5000.0f,
                             SettingChanged);

// The limits span the whole int range, so a number without a row gets through; ApplyPreset then
// falls back to the defaults of the row cvars.
Cvar g_cvarCamVehPreset("cam_vehPreset", "1", "The vehicle camera preset of player 1", CVAR_SAVED, INT32_MIN,
                        INT32_MAX, PresetChanged);
Cvar g_cvarCamVehPreset1("cam_vehPreset1", "1", "The vehicle camera preset of player 2", CVAR_SAVED,
                         INT32_MIN, INT32_MAX, Preset1Changed);
// This cvar, the two split-screen factors and the axle force have no change callback and belong to
// no row. SaveSettings writes them as separate lines after the table.
Cvar g_cvarCamVehYawInert("cam_vehYawInert", "5.0", "The vehicle camera's yaw inertia", 0, -FLT_MAX, FLT_MAX);
Cvar g_cvarCamVehFovSplitMult1("cam_vehFovSplitScreenMult1", "1.5",
                               "Field-of-view factor of player 1 in split screen", 0, -FLT_MAX, FLT_MAX);
Cvar g_cvarCamVehFovSplitMult2("cam_vehFovSplitScreenMult2", "0.5",
                               "Field-of-view factor of player 2 in split screen", 0, -FLT_MAX, FLT_MAX);
Cvar g_cvarCamVehAxleForce("cam_vehAxleInflictionForce", "3",
                           "The axle infliction force of the vehicle camera", 0, -FLT_MAX, FLT_MAX);
Cvar g_cvarCamVehDrawAimPoint("cam_vehDrawAimPoint", "0", "Draws the vehicle camera's aim point", CVAR_NOSAVE,
                              0, 1);
Cvar g_cvarCamVehSuspInterp("cam_vehSuspInterp", "5", "The vehicle camera's suspension interpolation", 0,
                            -FLT_MAX, FLT_MAX);

namespace {

// Ties a cvar to the camera member it feeds, so one loop in ApplyPreset can read, check, store and
// mirror every float setting. A new float setting needs a cvar with SettingChanged as its callback
// and an entry in kRowKeys; without the entry its row value never reaches the camera.
struct RowKey {
    Cvar* cvar;
    float VehicleCamera::*field;
};

// The float keys in the order a row is read.
const RowKey kRowKeys[] = {
    {&g_cvarCamVehAimOffsetZ, &VehicleCamera::m_aimOffsetZ},
    {&g_cvarCamVehAimOffsetY, &VehicleCamera::m_aimOffsetY},
    {&g_cvarCamVehAimOffsetX, &VehicleCamera::m_aimOffsetX},
    {&g_cvarCamVehPosOffsetZ, &VehicleCamera::m_posOffsetZ},
    {&g_cvarCamVehPosOffsetY, &VehicleCamera::m_posOffsetY},
    {&g_cvarCamVehPosOffsetX, &VehicleCamera::m_posOffsetX},
    {&g_cvarCamVehRoll, &VehicleCamera::m_roll},
    {&g_cvarCamVehFovInit, &VehicleCamera::m_fovInit},
    {&g_cvarCamVehFovMinSpeed, &VehicleCamera::m_fovMinSpeed},
    {&g_cvarCamVehFovScale, &VehicleCamera::m_fovScale},
    {&g_cvarCamVehFovInert, &VehicleCamera::m_fovInert},
    {&g_cvarCamVehBackOffset, &VehicleCamera::m_backOffset},
    {&g_cvarCamVehBackOffsMinSpeed, &VehicleCamera::m_backOffsMinSpeed},
    {&g_cvarCamVehBackOffsInert, &VehicleCamera::m_backOffsInert},
    {&g_cvarCamVehBackOffsScale, &VehicleCamera::m_backOffsScale},
    {&g_cvarCamVehTopOffset, &VehicleCamera::m_topOffset},
    {&g_cvarCamVehAimBackOffsetFactor, &VehicleCamera::m_aimBackOffsetFactor},
    {&g_cvarCamVehBoostIntencity, &VehicleCamera::m_boostIntensity},
    {&g_cvarCamVehDirInertness, &VehicleCamera::m_dirInertness},
    {&g_cvarCamVehDirStrength, &VehicleCamera::m_dirStrength},
};

// The name of the entity's set: its definition's `gameCamera`, else
// "Default".
std::string SetNameOf(const ai::BaseEntity& entity) {
    // Stays in force when the entity has no definition, the definition has no valid table, or the
    // key is missing or not readable as text.
    std::string name = kDefaultSet;
    if (entity.m_def != nullptr && entity.m_def->m_table.IsValid()) {
        const char* text = nullptr;
        if (entity.m_def->m_table.GetString("gameCamera", text) && text != nullptr) name = text;
    }
    return name;
}

// Row n (from 1) of the entity's set; false, row untouched, when the table,
// the set or the row is missing.
bool FindRow(const ai::BaseEntity& entity, int32_t n, ScriptDict& row) {
    ScriptServer& scripts = GetScriptServer();
    // Tested before the flag below, so a call made before the script server starts does not use up
    // the single run.
    if (!scripts.IsStarted()) return false;
    if (!g_scriptRun) {
        // Set before the script runs, so a failing script is executed and logged once rather than
        // on each row read. The lookup still goes on afterwards, since the table may exist anyway.
        g_scriptRun = true;
        if (!scripts.ExecuteFile(kVehicleCameraSettingsFile))
            KYV_LOG_ERROR("Script error: %s", scripts.GetLastMessage());
    }
    ScriptDict all, set;
    if (!scripts.GetGlobals().GetTable(kTableName, all)) return false;
    if (!all.GetTable(SetNameOf(entity).c_str(), set)) return false;
    // Presets count from 1 and GetTableAt is given an index from 0: preset 1 reads index 0, preset
    // 3 index 2. Zero and negative presets name no row.
    if (n < 1) return false;
    return set.GetTableAt(n - 1, row);
}

// A boolean row value; a number counts as true when it is not 0, since the
// console writes int cvars into rows as numbers.
bool RowFlag(const ScriptDict& row, const char* name) {
    // Without a row the fixed-position mode is off.
    if (!row.IsValid()) return false;
    bool flag = false;
    // Only when the value can't be read as a boolean is it tried as a number: a 1 stored by
    // OnSettingChanged through SetInt gives true, a 0 or a missing key gives false.
    if (row.GetBool(name, flag)) return flag;
    double number = 0.0;
    return row.GetNumber(name, number) && number != 0.0;
}

} // namespace

// Clears the flag and nothing else: rows already applied stay in the cameras until a preset is
// applied again, and the script runs at the next FindRow with a started server.
void ResetVehicleCameraSettingsScript() {
    g_scriptRun = false;
}

// Only stores the pointers; no preset is applied here. A camera must be taken out again, by
// registering null or another one, before it is destroyed, because the cvar handlers dereference
// what is stored.
void RegisterVehicleCameras(VehicleCamera* first, VehicleCamera* second) {
    g_cameras[0] = first;
    g_cameras[1] = second;
}

VehicleCamera* GetVehicleCamera(int32_t index) {
    return index >= 0 && index < 2 ? g_cameras[index] : nullptr;
}

// Loads row n of the followed entity's set into the camera. With writeCvars the row cvars are
// brought in line too, so the console shows the values in use. With force the row is read even if
// n is already the current preset, which is needed when the row's contents or the entity have
// changed.
void VehicleCamera::ApplyPreset(int32_t n, VehicleCamera* camera, bool writeCvars, bool force) {
    if (camera == nullptr) return;
    if (!force && n == camera->m_presetIndex) return;
    // Recorded even if no such row exists, so a later edit of a row cvar can create the row under
    // this number.
    camera->m_presetIndex = n;

    ScriptDict row;
    // The result of FindRow is not needed: with no entity or no row, row stays invalid and each
    // setting below takes its default.
    if (ai::BaseEntity* entity = ai::EntityId::Get(camera->m_followedEntity)) FindRow(*entity, n, row);

    // The old state is put back at the end instead of plain false, so a nested call can't lift the
    // guard of an outer one. Without the guard, each cvar set below would enter OnSettingChanged,
    // write itself into the row and start ApplyPreset again.
    const bool wasApplying = g_applying;
    g_applying = true;
    const bool fixed = RowFlag(row, g_cvarCamVehFixedPos.GetName());
    // The camera is reset only when the mode flips, so tuning an offset or the field of view does
    // not restart it.
    if (uint8_t(fixed) != camera->m_fixedPosition) {
        camera->m_fixedPosition = uint8_t(fixed);
        camera->Reset();
    }
    if (writeCvars) g_cvarCamVehFixedPos.SetInt(fixed ? 1 : 0);
    for (const RowKey& key : kRowKeys) {
        const float fallback = StrToFloat(key.cvar->GetDefault());
        // Starts as the default because the result of GetFloat is ignored; a missing key has to
        // leave a usable number here.
        float value = fallback;
        if (row.IsValid()) row.GetFloat(key.cvar->GetName(), value);
        // A row value is the cvar's: a number it would refuse (not finite)
        // falls back to the default, one outside its range is clamped.
        if (!std::isfinite(value)) value = fallback;
        // For cam_vehFovInit, limited to 50 to 120, a row value of 130 becomes 120 and 20 becomes
        // 50. The float limits are read only for float cvars.
        if (key.cvar->GetType() == CVAR_FLOAT) value = std::clamp(value, key.cvar->m_min.f, key.cvar->m_max.f);
        camera->*key.field = value;
        if (writeCvars) key.cvar->SetFloat(value);
    }
    g_applying = wasApplying;
}

// Takes a change of one row cvar into the first camera's current row and then reapplies that row.
// It returns true on every path, also when there is no camera, entity or script server to take the
// edit.
bool VehicleCamera::OnSettingChanged(Cvar* cvar, uintptr_t) {
    if (g_applying || cvar == nullptr) return true;
    VehicleCamera* first = g_cameras[0];
    // Rows are numbered from 1: a preset below that names none.
    if (first == nullptr || first->m_presetIndex < 1) return true;
    // The entity decides which set is edited, so without one there is no row to write to.
    ai::BaseEntity* entity = ai::EntityId::Get(first->m_followedEntity);
    if (entity == nullptr) return true;
    ScriptServer& scripts = GetScriptServer();
    if (!scripts.IsStarted()) return true;

    ScriptDict globals = scripts.GetGlobals();
    ScriptDict all;
    // The table, the set and the row are each created when missing, so a vehicle without settings
    // gets its own set on the first edit. A new row holds just the edited key; the other settings
    // keep reading their defaults.
    if (!globals.GetTable(kTableName, all)) all = scripts.CreateGlobalTable(kTableName);
    if (!all.IsValid()) return true;
    const std::string setName = SetNameOf(*entity);
    ScriptDict set;
    if (!all.GetTable(setName.c_str(), set)) {
        set = ScriptDict(scripts.GetState());
        all.SetTable(setName.c_str(), set);
    }
    const int32_t n = first->m_presetIndex;
    ScriptDict row;
    if (!set.GetTableAt(n - 1, row)) {
        row = ScriptDict(scripts.GetState());
        set.SetTableAt(n - 1, row);
    }
    // The value is stored by the cvar's own type, so cam_vehFixedPos lands in the row as a number,
    // which RowFlag accepts.
    switch (cvar->GetType()) {
    case CVAR_INT:
    case CVAR_COLOR:
        row.SetInt(cvar->GetName(), cvar->GetInt());
        break;
    case CVAR_FLOAT:
        row.SetFloat(cvar->GetName(), cvar->GetFloat());
        break;
    case CVAR_STRING:
        row.SetString(cvar->GetName(), cvar->GetString());
        break;
    }
    // The cvars are left alone, as the edited one already holds its new value. Force is required:
    // n is the current preset, and the call would otherwise return before reading the row.
    ApplyPreset(n, first, false, true);
    return true;
}

// Puts the collision fraction back to 1 and marks a reset as pending before the new row is loaded,
// so state from the former preset is not carried over. The row is applied with force and its
// values are copied to the cvars.
bool VehicleCamera::OnPresetChanged(Cvar* cvar, uintptr_t) {
    VehicleCamera* camera = g_cameras[0];
    if (camera == nullptr || cvar == nullptr) return true;
    camera->m_collisionFraction = 1.0f;
    camera->m_resetPending = 1;
    ApplyPreset(cvar->GetInt(), camera, true, true);
    return true;
}

// Does for the second camera what OnPresetChanged does for the first.
bool VehicleCamera::OnPreset1Changed(Cvar* cvar, uintptr_t) {
    VehicleCamera* camera = g_cameras[1];
    if (camera == nullptr || cvar == nullptr) return true;
    camera->m_collisionFraction = 1.0f;
    camera->m_resetPending = 1;
    ApplyPreset(cvar->GetInt(), camera, true, true);
    return true;
}

// Lets the script function sys.tostring turn the whole table into text and writes that as a script
// assignment, so running the file rebuilds the table. The file is opened only once the text is in
// hand; a failed conversion leaves the file on disk as it was.
bool VehicleCamera::SaveSettings() {
    ScriptServer& scripts = GetScriptServer();
    ScriptDict globals;
    // If the server is not started, globals stays invalid and the check below reports it like a
    // missing table.
    if (scripts.IsStarted()) globals = scripts.GetGlobals();
    ScriptDict table;
    if (!globals.IsValid() || !globals.GetTable(kTableName, table)) {
        KYV_LOG_ERROR("Can't find table with settings 'VehicleCameraSettings'");
        return false;
    }
    ScriptDict sys;
    // Looks up the function and opens the call; the argument must be pushed next and EndCallString
    // must finish it, in that order.
    if (!globals.GetTable("sys", sys) || !sys.BeginFieldCall("tostring")) {
        KYV_LOG_ERROR("Can't call sys.tostring()");
        return false;
    }
    sys.PushArgTable(table);
    // A call that raises leaves its error as the server's last message; a
    // call that answers something other than text leaves none.
    scripts.SetLastMessage("");
    const char* result = nullptr;
    // The text lives only until the state runs again: keep a copy.
    std::string text;
    if (!sys.EndCallString(result) || result == nullptr) {
        const char* error = scripts.GetLastMessage();
        KYV_LOG_ERROR(error != nullptr && error[0] != '\0' ? "Can't call sys.tostring()"
                                                           : "Can't generate setting file");
        return false;
    }
    text = result;
    TextFileWriter file = GetFileServer()->Open(kVehicleCameraSettingsFile, 1);
    if (!file.IsOpen()) {
        KYV_LOG_ERROR("Can't create setting file");
        return false;
    }
    // Each write below stands before "&& ok", so it is carried out even after an earlier failure,
    // and one failure is enough to keep ok false.
    bool ok = file.WriteString("----------------------------------------------------\n");
    ok = file.WriteString("-- This file generated automaticaly by KYV Engine\n") && ok;
    ok = file.WriteString("----------------------------------------------------\n") && ok;
    ok = file.WriteString("VehicleCameraSettings = ") && ok;
    ok = file.WriteString(text.c_str()) && ok;
    ok = file.WriteString("\n") && ok;
    // Two decimals are kept: 5 is written as 5.00 and 1.234 as 1.23, so finer tuning is lost on
    // saving.
    ok = file.Printf("cvars.cam_vehYawInert = %0.2f\n", double(g_cvarCamVehYawInert.GetFloat())) && ok;
    ok = file.Printf("cvars.cam_vehFovSplitScreenMult1 = %0.2f\n",
                     double(g_cvarCamVehFovSplitMult1.GetFloat())) &&
         ok;
    ok = file.Printf("cvars.cam_vehFovSplitScreenMult2 = %0.2f\n",
                     double(g_cvarCamVehFovSplitMult2.GetFloat())) &&
         ok;
    ok =
        file.Printf("cvars.cam_vehAxleInflictionForce = %0.2f\n", double(g_cvarCamVehAxleForce.GetFloat())) &&
        ok;
    file.Close();
    if (!ok) {
        KYV_LOG_ERROR("Can't create setting file");
        return false;
    }
    return true;
}

// Stores a camera pose by setting the row cvars, whose callbacks write each value into the first
// camera's current row and apply it. Nothing goes to disk until SaveSettings is called.
void VehicleCamera::SaveFixedPosition(const Vec3& aim, const Vec3& eye, float fovDegrees) {
    g_cvarCamVehAimOffsetZ.SetFloat(aim.z);
    g_cvarCamVehAimOffsetY.SetFloat(aim.y);
    g_cvarCamVehAimOffsetX.SetFloat(aim.x);
    g_cvarCamVehPosOffsetZ.SetFloat(eye.z);
    g_cvarCamVehPosOffsetY.SetFloat(eye.y);
    g_cvarCamVehPosOffsetX.SetFloat(eye.x);
    g_cvarCamVehFovInit.SetFloat(fovDegrees);
    // Set last, so that if this switches the mode on, the reset in ApplyPreset happens with the
    // offsets and field of view already in place.
    g_cvarCamVehFixedPos.SetInt(1);
}

} // namespace kyv
