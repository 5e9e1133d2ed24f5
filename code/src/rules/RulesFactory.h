#pragma once
// The rules factory and the mode table: the server settings that choose the
// level, the mode and the field of racers, the limit setting of each mode,
// and CreateGameplayRulesForLevel, which the level load calls (through the
// world's rules factory seam) to make the current rules: the lobby rules for
// "mp_lobby", the mission script rules for "mainmenu", otherwise the class of
// the level's mode. Main thread only.
#include <cstdint>

#include "core/Cvar.h"
#include "world/player/LevelQueue.h"

namespace kyv::ai {

// Server settings (sv_gameMode lives with the level queue).
extern Cvar g_svNextLevel;
extern Cvar g_svNumBots;
extern Cvar g_svVehicleClass;
extern Cvar g_svMaxPlayers;
extern Cvar g_svCareerLevel;
extern Cvar g_svLapCount;
extern Cvar g_svMaxScoreTimeAttack;
extern Cvar g_svMaxScoreDestruction;
extern Cvar g_svMaxScoreRavock;
extern Cvar g_svMaxGates;
extern Cvar g_svMaxScoreMarkGate;
extern Cvar g_svMaxScoreJamboree;
extern Cvar g_svMaxScoreCaptureFlag;
extern Cvar g_svMaxScoreReturnFlag;
extern Cvar g_svMaxScoreChaseFlag;
extern Cvar g_svMaxScoreGreed;
extern Cvar g_svKnockoutTime;
extern Cvar g_svHandicap;
extern Cvar g_svRespawnTime;
extern Cvar g_svAutoRespawnTime;
extern Cvar g_svLogGameplayStatistic;

// The real time at which the current game started (the start of a gameplay
// test's time limit).
extern float g_testRunStartRealTime;
// "test_gameplaysTime": the real-time limit of one game of a gameplay test
// run, in seconds.
extern Cvar g_testGameplaysTime;

// Makes the current rules for a level (its base name); reload is set when
// the same level starts again. False only while the game logic's no-rules
// switch is set: then no rules exist.
bool CreateGameplayRulesForLevel(const char* levelName, bool reload);
// Installs the factory into the world's seam (and the race objects' classes
// and readers); null-safe to call more than once.
void InstallGameplayRules();
// Takes the factory away.
void UninstallGameplayRules();

// The limit setting of a mode; null for 0, 15 and other ids.
Cvar* GetGameLimitCvar(int32_t type);

} // namespace kyv::ai
