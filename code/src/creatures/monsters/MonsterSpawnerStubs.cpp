// Link placeholder until the class is written.
#include "creatures/monsters/MonsterSpawner.h"

namespace kyv::game {

bool InstallMonsterSpawnerClass() { return true; }

} // namespace kyv::game
