/*
 * Supplies the fallback ReadKey, which refuses every token unless a kind overrides it.
 */
#include "particles/Attractor.h"

namespace kyv {

bool Attractor::ReadKey(const LexanToken&, EffectReader&) { return false; }

} // namespace kyv
