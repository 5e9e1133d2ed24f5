// The creature classes' installation.
#include "creatures/CreatureClasses.h"

namespace kyv::game {

bool InstallCreatureClasses() {
    bool ok = true;
    return ok;
}

} // namespace kyv::game
