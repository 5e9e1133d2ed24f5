// Link placeholder until the class is written.
#include "creatures/classes/Annihilator.h"

namespace kyv::game {

bool InstallAnnihilatorClass() { return true; }

} // namespace kyv::game
