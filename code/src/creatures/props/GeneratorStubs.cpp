// Link placeholder until the class is written.
#include "creatures/props/Generator.h"

namespace kyv::game {

bool InstallGeneratorClass() { return true; }

} // namespace kyv::game
