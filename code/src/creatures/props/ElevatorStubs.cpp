// Link placeholder until the class is written.
#include "creatures/props/Elevator.h"

namespace kyv::game {

bool InstallElevatorClass() { return true; }

} // namespace kyv::game
