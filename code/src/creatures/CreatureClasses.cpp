// The creature classes' installation.
#include "creatures/CreatureClasses.h"

#include "creatures/creatures/BaseCharacter.h"

namespace kyv::game {

bool InstallCreatureClasses() {
    bool ok = true;
    ok = InstallBaseCharacterClass() && ok;
    return ok;
}

} // namespace kyv::game
