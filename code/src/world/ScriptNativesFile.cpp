// The game natives of this family (see ScriptNatives.h).
#include "world/ScriptNatives.h"

namespace kyv::ai {

GameNativeFamily GetFileNatives() { return {}; }

} // namespace kyv::ai
