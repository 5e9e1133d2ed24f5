#pragma once
// The handlers behind the game's console commands, one file per family.
// GameCommands.cpp registers them all, in their fixed order. Main thread
// only.
#include "core/ConsoleCommand.h"

namespace kyv::ai::commands {

// A name typed at the console names a file of the user folder itself: no
// folder part, no drive and no "..".
bool IsBareFileName(const char* name);

// A decimal int32 that is the whole text (a leading '-' allowed); false for
// anything else, out untouched.
bool ParseWholeInt(const char* text, int32_t& out);

// A handler that does nothing (commands kept for their bindings).
void Nothing(const CommandArgs& args);

// EntityCommands.cpp: inspecting and editing entities.
void EntityDump(const CommandArgs& args);
void EntitySetProperty(const CommandArgs& args);
void CompleteEntitySetProperty(const CommandArgs& args, CompletionList& list);
void EntityEvent(const CommandArgs& args);
void CompleteEntityEvent(const CommandArgs& args, CompletionList& list);
void EntitySpawn(const CommandArgs& args);
void CompleteEntityDef(const CommandArgs& args, CompletionList& list);
void EntityList(const CommandArgs& args);
void EntityListUpdating(const CommandArgs& args);
void EntityListRenderable(const CommandArgs& args);
void EntityListByClass(const CommandArgs& args);
void EntityListByClassExact(const CommandArgs& args);
void CompleteEntityClass(const CommandArgs& args, CompletionList& list);
void EntityListObstacles(const CommandArgs& args);
void EntityReportSize(const CommandArgs& args);
void EntityJump(const CommandArgs& args);
void Give(const CommandArgs& args);
void CompleteGive(const CommandArgs& args, CompletionList& list);

// ViewCommands.cpp: the player view's fades, flash and shake.
void FadeOut(const CommandArgs& args);
void FadeIn(const CommandArgs& args);
void ShakeView(const CommandArgs& args);
void ScreenFlash(const CommandArgs& args);
void ScreenFade(const CommandArgs& args);

// CinematicsCommands.cpp.
void CinematicsPlay(const CommandArgs& args);
void CompleteCinematicsPlay(const CommandArgs& args, CompletionList& list);
void CinematicsStop(const CommandArgs& args);
void CinematicsReload(const CommandArgs& args);

// GameCommands.cpp: save and load tests.
void TestSave(const CommandArgs& args);
void TestLoad(const CommandArgs& args);
void TestMapSave(const CommandArgs& args);

// DebugCommands.cpp: debug saves of the level file, physics checks, timing
// tests, pad vibration and achievements.
void DbgSaveMap(const CommandArgs& args);
void DbgSaveEnvSets(const CommandArgs& args);
void DbgForceWakeUp(const CommandArgs& args);
void DbgCheckStickedObj(const CommandArgs& args);
void TestTraceLines(const CommandArgs& args);
void TestEntityVisible(const CommandArgs& args);
void XInputVibration(const CommandArgs& args);
void UnlockAchievement(const CommandArgs& args);

// LevelSessionCommands.cpp: levels and network sessions.
void MapReload(const CommandArgs& args);
void Map(const CommandArgs& args);
void CompleteLevelName(const CommandArgs& args, CompletionList& list);
void Game(const CommandArgs& args);
void CompleteGame(const CommandArgs& args, CompletionList& list);
void LoadMaps(const CommandArgs& args);
void TestGameplays(const CommandArgs& args);
void TestGameplaysNext(const CommandArgs& args);
void ServerStart(const CommandArgs& args);
void ServerStop(const CommandArgs& args);
void ServerAddBot(const CommandArgs& args);
void Kick(const CommandArgs& args);
void FindLanGames(const CommandArgs& args);
void Connect(const CommandArgs& args);
void CompleteConnect(const CommandArgs& args, CompletionList& list);
void Disconnect(const CommandArgs& args);
void Say(const CommandArgs& args);
void NetDumpByteFreq(const CommandArgs& args);

} // namespace kyv::ai::commands
