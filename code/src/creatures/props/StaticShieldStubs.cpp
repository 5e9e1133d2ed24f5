// Link placeholder until the class is written.
#include "creatures/props/StaticShield.h"

namespace kyv::game {

bool InstallStaticShieldClass() { return true; }

} // namespace kyv::game
