// Link placeholder until the class is written.
#include "creatures/classes/Explorer.h"

namespace kyv::game {

bool InstallExplorerClass() { return true; }

} // namespace kyv::game
