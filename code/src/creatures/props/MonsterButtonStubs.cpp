// Link placeholder until the class is written.
#include "creatures/props/MonsterButton.h"

namespace kyv::game {

bool InstallMonsterButtonClass() { return true; }

} // namespace kyv::game
