// Link placeholder until the class is written.
#include "creatures/classes/Sparg.h"

namespace kyv::game {

bool InstallSpargClass() { return true; }

} // namespace kyv::game
