// Link placeholder until the class is written.
#include "creatures/classes/Disrupter.h"

namespace kyv::game {

bool InstallDisrupterClass() { return true; }

} // namespace kyv::game
