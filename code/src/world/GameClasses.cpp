// Placeholder bodies until the game's classes are registered.
#include "world/GameClasses.h"

#include "world/EntityDefs.h"

namespace kyv::ai {

bool RegisterGameClasses() { return false; }
ClassInfo* FindGameClass(const char*) { return nullptr; }
// Null for any index, in range or not, so test it before printing with %s.
const char* GetGameClassName(int32_t) { return nullptr; }
const char* GetGameClassBaseName(int32_t) { return nullptr; }
// With all three policies false, a def is neither excluded, synced nor created on clients.
bool EntityDef::IsExcludedFromMultiplayer(const EntityDef&) { return false; }
bool EntityDef::IsNetworkSynced(const EntityDef&) { return false; }
bool EntityDef::IsCreatedOnClients(const EntityDef&) { return false; }

} // namespace kyv::ai
