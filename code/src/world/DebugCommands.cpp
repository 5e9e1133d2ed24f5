// The debug console commands: debug saves of the level's entity file,
// physics checks, timing tests, pad vibration and achievements.
#include "core/ConsoleCommand.h"
#include "world/GameCommandsInternal.h"

namespace kyv::ai::commands {

void DbgSaveMap(const CommandArgs&) {}
void DbgSaveEnvSets(const CommandArgs&) {}
void DbgForceWakeUp(const CommandArgs&) {}
void DbgCheckStickedObj(const CommandArgs&) {}
void TestTraceLines(const CommandArgs&) {}
void TestEntityVisible(const CommandArgs&) {}
void XInputVibration(const CommandArgs&) {}
void UnlockAchievement(const CommandArgs&) {}

} // namespace kyv::ai::commands
