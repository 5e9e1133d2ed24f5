#pragma once
// The racer roster: the default bot nick names, the racer colours and the
// vehicle classes (read from the game-data tables BotNickNames, RacerColors
// and VehicleClassification), unique names and free colours, and the
// records of the local players and the bots that the factory prepares for
// each level (the player slots' names, colours, handicaps and user-info
// tables). Main thread only.
#include <cstdint>

#include "core/FixedString.h"

namespace kyv::ai {

inline constexpr int32_t kMaxBotNickNames = 27;
inline constexpr int32_t kRacerColorCount = 18;
inline constexpr int32_t kVehicleClassCount = 6;
inline constexpr int32_t kVehicleClassSize = 16;

// Read the tables: once per program run, at every call while
// dbg_forceReloadDefs is set.
void LoadBotNickNames();
void LoadRacerColors();
void LoadVehicleClassification();

FixedString<32> PickFreeBotNickName();
// A name no other slot bears; changed tells whether it differs from name.
void MakeUniqueNickName(const char* name, int32_t excludedSlot, FixedString<32>& out, bool& changed);
// The first colour no occupied slot but the excluded one has; opaque black
// when all are taken. -1 excludes none.
uint32_t PickFreeRacerColor(int32_t excludedSlot);
int32_t FindVehicleClassOf(const char* defName);
bool IsVehicleAllowedInClass(const char* defName);
const char* GetDefaultVehicleForClass();

// The player name of a local profile (0 the first local player, 1 the
// second in split screen); "player" when there is no profile.
const char* GetProfilePlayerName(int32_t profileIndex);

void PrepareLocalRacer(int32_t slot, int32_t profileIndex);
void PrepareBots(bool reload, int32_t botCount);

} // namespace kyv::ai
