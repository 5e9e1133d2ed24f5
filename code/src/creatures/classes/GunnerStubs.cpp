// Link placeholder until the class is written.
#include "creatures/classes/Gunner.h"

namespace kyv::game {

bool InstallGunnerClass() {
    return true;
}

} // namespace kyv::game
