// Link placeholder until the class is written.
#include "creatures/props/BulletLauncherEntity.h"

namespace kyv::game {

bool InstallBulletLauncherEntityClass() { return true; }

} // namespace kyv::game
