#pragma once
// The AI speech bookkeeping: for each of 19 speech kinds the earliest game
// time at which that kind may be spoken again, so that characters do not all
// talk at once nor repeat one call every frame. The speakers (the creatures)
// read and write the entries; a global timeout pushes every kind back after
// anybody has spoken. The game logic zeroes the record with the level and the
// save image carries it. Main thread only.
#include <cstdint>

namespace kyv {
class BinaryBuffer;
class Cvar;
} // namespace kyv

namespace kyv::ai {

class Sentence {
public:
    static constexpr int32_t kKindCount = 19;

    // The next allowed game time of each kind (0: at once).
    static float s_nextTime[kKindCount];

    // The kind's name ("COMBAT" for a number outside the table).
    static const char* GetName(int32_t kind);
    // Every kind may next be spoken at max(entry, now) + seconds.
    static void SetGlobalTimeout(float seconds);
    // Every kind may be spoken at once (level clear).
    static void Clear();
    // The 19 values as 76 bytes, kind 0 first.
    static bool Save(BinaryBuffer& image);
    // False, the record unchanged, when fewer than 76 bytes are left.
    static bool Restore(BinaryBuffer& image);
};

// ai_debugSentences: the speech bookkeeping writes console lines.
extern Cvar g_aiDebugSentences;

} // namespace kyv::ai
