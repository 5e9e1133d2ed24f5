// Link placeholder until the class is written.
#include "creatures/props/SwitchLever.h"

namespace kyv::game {

bool InstallSwitchLeverClass() { return true; }

} // namespace kyv::game
