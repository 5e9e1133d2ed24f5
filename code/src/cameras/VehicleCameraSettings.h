#pragma once
// The chase camera's settings: rows of the script table
// VehicleCameraSettings (GameData/VehicleCameraSettings.lua), one set of rows
// per vehicle (its definition's `gameCamera`, else "Default"). Every row key
// is mirrored in a cvar of the same name whose default stands in for a
// missing key; changing such a cvar writes the value into the current row
// and applies it at once (VehicleCamera::OnSettingChanged). The preset cvars
// pick the row of the first and second chase camera. Main thread only.
#include "core/Cvar.h"

namespace kyv {

// The settings script, run once per process before the first row is read;
// VehicleCamera::SaveSettings writes it back.
inline constexpr const char* kVehicleCameraSettingsFile = "GameData/VehicleCameraSettings.lua";

// Row cvars.
extern Cvar g_cvarCamVehFixedPos;            // "cam_vehFixedPos"
extern Cvar g_cvarCamVehAimOffsetZ;          // "cam_vehAimOffsetZ"
extern Cvar g_cvarCamVehAimOffsetY;          // "cam_vehAimOffsetY"
extern Cvar g_cvarCamVehAimOffsetX;          // "cam_vehAimOffsetX"
extern Cvar g_cvarCamVehPosOffsetZ;          // "cam_vehPosOffsetZ"
extern Cvar g_cvarCamVehPosOffsetY;          // "cam_vehPosOffsetY"
extern Cvar g_cvarCamVehPosOffsetX;          // "cam_vehPosOffsetX"
extern Cvar g_cvarCamVehRoll;                // "cam_vehRoll"
extern Cvar g_cvarCamVehFovInit;             // "cam_vehFovInit"
extern Cvar g_cvarCamVehFovMinSpeed;         // "cam_vehFovMinSpeed"
extern Cvar g_cvarCamVehFovScale;            // "cam_vehFovScale"
extern Cvar g_cvarCamVehFovInert;            // "cam_vehFovInert"
extern Cvar g_cvarCamVehBackOffset;          // "cam_vehBackOffset"
extern Cvar g_cvarCamVehBackOffsMinSpeed;    // "cam_vehBackOffsMinSpeed"
extern Cvar g_cvarCamVehBackOffsScale;       // "cam_vehBackOffsScale"
extern Cvar g_cvarCamVehBackOffsInert;       // "cam_vehBackOffsInert"
extern Cvar g_cvarCamVehTopOffset;           // "cam_vehTopOffset"
extern Cvar g_cvarCamVehAimBackOffsetFactor; // "cam_vehAimBackOffsetFactor"
extern Cvar g_cvarCamVehBoostIntencity;      // "cam_vehBoostIntencity"
extern Cvar g_cvarCamVehDirInertness;        // "cam_vehDirInertness"
extern Cvar g_cvarCamVehDirStrength;         // "cam_vehDirStrength"

// The other chase camera cvars.
extern Cvar g_cvarCamVehPreset;        // "cam_vehPreset"
extern Cvar g_cvarCamVehPreset1;       // "cam_vehPreset1"
extern Cvar g_cvarCamVehYawInert;      // "cam_vehYawInert"
extern Cvar g_cvarCamVehFovSplitMult1; // "cam_vehFovSplitScreenMult1"
extern Cvar g_cvarCamVehFovSplitMult2; // "cam_vehFovSplitScreenMult2"
extern Cvar g_cvarCamVehAxleForce;     // "cam_vehAxleInflictionForce"
extern Cvar g_cvarCamVehDrawAimPoint;  // "cam_vehDrawAimPoint"
extern Cvar g_cvarCamVehSuspInterp;    // "cam_vehSuspInterp"

// Forgets that the settings script ran, so the next row read runs it again
// (for a new script state).
void ResetVehicleCameraSettingsScript();

} // namespace kyv
