// Link placeholder until the class is written.
#include "creatures/props/BeamEntity.h"

namespace kyv::game {

bool InstallBeamEntityClass() { return true; }

} // namespace kyv::game
