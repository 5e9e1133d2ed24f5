#pragma once
// The computer driver's console variables (veh_aiThink is the vehicle's).
// veh_aiPreferredDirMult, game_vehSpeedUpTimeout and
// game_respawnOnTrackPenalty are registered for the game scripts; no code
// reads them.
#include "core/Cvar.h"

namespace kyv::ai {

// Non-zero: the look-ahead curve, its speed limit, the sector fan and the
// obstacle boxes are drawn; 2 also the obstacle scan radius.
extern Cvar g_vehAiDebug;
// Friction factor of the curve speed limit (gravity x factor x radius).
extern Cvar g_vehAiFriction;
extern Cvar g_vehAiPreferredDirMult;
extern Cvar g_gameVehSpeedUpTimeout;
extern Cvar g_gameRespawnOnTrackPenalty;

} // namespace kyv::ai
