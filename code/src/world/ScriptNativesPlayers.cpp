// The game natives of this family (see ScriptNatives.h).
#include "world/ScriptNatives.h"

namespace kyv::ai {

GameNativeFamily GetPlayerNatives() { return {}; }

} // namespace kyv::ai
