// Link placeholder until the class is written.
#include "creatures/classes/Kamikadze.h"

namespace kyv::game {

bool InstallKamikadzeClass() { return true; }

} // namespace kyv::game
