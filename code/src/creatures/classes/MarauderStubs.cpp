// Link placeholder until the class is written.
#include "creatures/classes/Marauder.h"

namespace kyv::game {

bool InstallMarauderClass() { return true; }

} // namespace kyv::game
