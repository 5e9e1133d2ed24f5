// Link placeholder until the class is written.
#include "creatures/props/Turret.h"

namespace kyv::game {

bool InstallTurretClass() { return true; }

} // namespace kyv::game
