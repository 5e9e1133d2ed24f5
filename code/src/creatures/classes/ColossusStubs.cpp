// Link placeholder until the class is written.
#include "creatures/classes/Colossus.h"

namespace kyv::game {

bool InstallColossusClass() { return true; }

} // namespace kyv::game
