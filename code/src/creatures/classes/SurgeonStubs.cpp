// Link placeholder until the classes are written.
#include "creatures/classes/Parasite.h"
#include "creatures/classes/Surgeon.h"

namespace kyv::game {

bool InstallSurgeonClass() { return true; }
bool InstallParasiteClass() { return true; }

} // namespace kyv::game
