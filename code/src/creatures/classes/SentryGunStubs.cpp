// Link placeholder until the classes are written.
#include "creatures/classes/SentryGun.h"

namespace kyv::game {

bool InstallSentryGunClass() { return true; }

} // namespace kyv::game
