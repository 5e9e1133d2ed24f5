// Link placeholder until the class is written.
#include "creatures/props/Valve.h"

namespace kyv::game {

bool InstallValveClass() { return true; }

} // namespace kyv::game
