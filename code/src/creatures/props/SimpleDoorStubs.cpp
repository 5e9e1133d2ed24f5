// Link placeholder until the class is written.
#include "creatures/props/SimpleDoor.h"

namespace kyv::game {

bool InstallSimpleDoorClass() { return true; }

} // namespace kyv::game
