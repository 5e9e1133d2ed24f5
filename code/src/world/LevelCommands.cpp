// The level and network console commands.
#include "core/ConsoleCommand.h"
#include "world/GameCommandsInternal.h"

namespace kyv::ai::commands {

// Supplies handlers for the level, server, connection and chat commands, in the two signatures
// used here for running and for completing a command. The bodies are empty, so calling one changes
// nothing, and the three completion handlers leave their list as it was.
void MapReload(const CommandArgs&) {}
void Map(const CommandArgs&) {}
void CompleteLevelName(const CommandArgs&, CompletionList&) {}
void Game(const CommandArgs&) {}
void CompleteGame(const CommandArgs&, CompletionList&) {}
void LoadMaps(const CommandArgs&) {}
void TestGameplays(const CommandArgs&) {}
void TestGameplaysNext(const CommandArgs&) {}
void ServerStart(const CommandArgs&) {}
void ServerStop(const CommandArgs&) {}
void ServerAddBot(const CommandArgs&) {}
void Kick(const CommandArgs&) {}
void FindLanGames(const CommandArgs&) {}
void Connect(const CommandArgs&) {}
void CompleteConnect(const CommandArgs&, CompletionList&) {}
void Disconnect(const CommandArgs&) {}
void Say(const CommandArgs&) {}
void NetDumpByteFreq(const CommandArgs&) {}

} // namespace kyv::ai::commands
