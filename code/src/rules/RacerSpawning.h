#pragma once
// The racers' vehicles at the level's start points: the placing of the local
// players and the bots (GameplayRules::SpawnRacerVehicles), and the start
// point of a network player who joins late. Main thread only.
#include "core/Math.h"

namespace kyv::ai {

// The radius around a start point in which a vehicle or other body of the
// collision groups 13 and 14 makes it taken.
inline constexpr float kSpawnClearRadius = 2.0f;
inline constexpr uint32_t kSpawnClearMask = 0x6000u;

// Where a late joiner's vehicle goes: the first start point (in the list's
// order) that nothing of the collision groups 13 and 14 overlaps within
// kSpawnClearRadius, facing its spawn direction; when all are taken, 10
// units behind the local player's vehicle (along its horizontal forward
// axis) and 5 above it, facing the vehicle's forward direction. False, out
// unchanged, when neither exists.
bool FindSpawnPosition(Matrix4& out);

} // namespace kyv::ai
