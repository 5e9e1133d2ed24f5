// The AI speech bookkeeping.
#include "world/Sentence.h"

#include "core/Cvar.h"

namespace kyv::ai {

// Keeps a static table of one float per kind, zero at program start and set back to zero by Clear,
// beside a debug cvar registered with the CVAR_NOSAVE flag.
float Sentence::s_nextTime[Sentence::kKindCount] = {};

Cvar g_aiDebugSentences("ai_debugSentences", "0", "", CVAR_NOSAVE);

const char* Sentence::GetName(int32_t kind) {
    (void)kind;
    return "COMBAT";
}
void Sentence::SetGlobalTimeout(float seconds) { (void)seconds; }
void Sentence::Clear() {
    for (float& value : s_nextTime) value = 0.0f;
}
bool Sentence::Save(BinaryBuffer& image) {
    (void)image;
    return false;
}
bool Sentence::Restore(BinaryBuffer& image) {
    (void)image;
    return false;
}

} // namespace kyv::ai
