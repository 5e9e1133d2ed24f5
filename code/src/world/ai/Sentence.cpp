// The AI speech bookkeeping: the next allowed time of each speech kind.
#include "world/ai/Sentence.h"

#include "core/BinaryBuffer.h"
#include "core/Log.h"
#include "core/Cvar.h"
#include "core/Timer.h"

namespace kyv::ai {

namespace {

// Keeps one shared table of the earliest game time at which each speech kind may be used again,
// and saves or restores it as a raw block. A kind's number indexes both this list and s_nextTime,
// so the order here has to match the kind numbers used elsewhere.
constexpr const char* kSentenceNames[Sentence::kKindCount] = {
    "COMBAT",
    "ENEMY_DIED",
    "ENEMY_OCCLUDED",
    "PAIN",
    "DEATH",
    "GRENADE_DANGER",
    "EXPLOSIVE_DANGER",
    "INTERESTING_SOUND",
    "THROW_GRENADE",
    "RELOAD",
    "LEFT_ALONE",
    "TEAMMATE_DIED",
    "ENEMY_FOUND",
    "ENEMY_FOUND_PLAYER_MUTANT",
    "ENEMY_FOUND_KAMIKADZE",
    "ENEMY_FOUND_SPARG",
    "ENEMY_FOUND_PERSECUTOR",
    "ENEMY_FOUND_GUNNER",
    "ENEMY_FOUND_TERMINATOR",
};

constexpr uint32_t kSavedSize = uint32_t(sizeof(float)) * Sentence::kKindCount;

} // namespace

float Sentence::s_nextTime[Sentence::kKindCount] = {};

Cvar g_aiDebugSentences("ai_debugSentences", "0", "", CVAR_NOSAVE, 0, 1);

const char* Sentence::GetName(int32_t kind) {
    return kind >= 0 && kind < kKindCount ? kSentenceNames[kind] : kSentenceNames[0];
}

void Sentence::SetGlobalTimeout(float seconds) {
    const float now = GetGameTimer().GetGameTime();
    // At time 100 with a timeout of 3, an entry of 98 becomes 103 and one of 105 becomes 108.
    // Repeated calls add up: a second one at the same moment gives 106 and 111.
    for (float& next : s_nextTime) {
        if (now > next) next = now;
        next += seconds;
    }
    if (g_aiDebugSentences.GetInt() != 0) ConsolePrint("Sentence: global timeout = %.1f", double(seconds));
}

void Sentence::Clear() {
    for (float& next : s_nextTime) next = 0.0f;
}

bool Sentence::Save(BinaryBuffer& image) {
    return image.Write(s_nextTime, kSavedSize);
}

bool Sentence::Restore(BinaryBuffer& image) {
    // Checked first so that a short image cannot overwrite part of the table.
    if (image.GetRemaining() < kSavedSize) return false;
    return image.Read(s_nextTime, kSavedSize);
}

} // namespace kyv::ai
