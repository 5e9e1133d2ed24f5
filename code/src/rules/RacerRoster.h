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
// The vehicle of a racer whose record names none.
inline constexpr const char* kDefaultVehicleDef = "Vehicle_TEST1";
// The user-info keys of the body, engine and chassis upgrade grades.
inline constexpr const char* kRacerGradeKeys[3] = {"body_grade", "engine_grade", "chassis_grade"};

// Read the tables: once per program run, at every call while
// dbg_forceReloadDefs is set.
void LoadBotNickNames();
void LoadRacerColors();
void LoadVehicleClassification();
// The built-in tables again, each to be read at its next load.
void ResetRacerTables();

// The tables as read: the bot nick names (null outside 0..count - 1), the
// colours 0..17 (0 outside), class 1..6's definition names (size 0 and null
// outside).
int32_t GetBotNickNameCount();
const char* GetBotNickName(int32_t index);
uint32_t GetRacerColor(int32_t index);
int32_t GetVehicleClassSize(int32_t cls);
const char* GetVehicleClassEntry(int32_t cls, int32_t index);

// A default nick name no player slot bears, searched from a random one; the
// name just before that one, unchecked, when all are taken.
FixedString<32> PickFreeBotNickName();
// A name no other slot bears; changed tells whether it differs from name.
// An empty name gets a free bot nick name; a taken one gets the digit 1
// appended (in place of the last character of a 32-character name), raised
// while taken up to 9, which is kept unchecked.
void MakeUniqueNickName(const char* name, int32_t excludedSlot, FixedString<32>& out, bool& changed);
// The first colour no occupied slot but the excluded one has; opaque black
// when all are taken. -1 excludes none.
uint32_t PickFreeRacerColor(int32_t excludedSlot);
// The class 1..6 listing the definition; 0 for none or an empty name.
int32_t FindVehicleClassOf(const char* defName);
// Whether sv_vehicleClass allows the definition: any with 0, the local
// player's own with 7, the class's own with 1..6; false for an empty name.
bool IsVehicleAllowedInClass(const char* defName);
// The first vehicle of the chosen class (class 1 for 0), the local player's
// with 7; "Vehicle_TEST1" when there is none. Valid until the next call.
const char* GetDefaultVehicleForClass();

// The player name of a local profile (0 the first local player, 1 the
// second in split screen); "player" when there is no profile.
const char* GetProfilePlayerName(int32_t profileIndex);

// A local player's record: a new user-info table, a unique name from the
// profile, the vehicle and upgrades the script table Profile answers
// ("Vehicle_TEST1" without it).
void PrepareLocalRacer(int32_t slot, int32_t profileIndex);
// The records of bot slots 8..15: the first botCount get a name, a vehicle
// (by class, the player's, or the career's table), grades, skin and
// handicap; the others are emptied. With reload a bot record that names a
// vehicle stays as it is.
void PrepareBots(bool reload, int32_t botCount);

} // namespace kyv::ai
