// Link placeholder until the class is written.
#include "creatures/classes/Terminator.h"

namespace kyv::game {

bool InstallTerminatorClass() { return true; }

} // namespace kyv::game
