// The local on-foot character the cameras read.
#include "cameras/OnFootCharacter.h"

namespace kyv {

namespace {
OnFootCharacter* g_character = nullptr;
} // namespace

OnFootCharacter* GetLocalCharacter() { return g_character; }
void SetLocalCharacter(OnFootCharacter* character) { g_character = character; }

} // namespace kyv
