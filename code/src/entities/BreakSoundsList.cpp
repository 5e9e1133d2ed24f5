/*
 * Gathers sound requests over a frame and plays the closest few of them together. PlaySound
 * filters a request and appends its cue id and position to one global array; Update copies the
 * array out, empties it, ranks the copy by listener distance and passes the front of it to a
 * replaceable play function. Distance is measured once to admit a request and again to rank it, so
 * a listener that moves in between changes the order. Update has to run regularly, since a full
 * array takes nothing more until it is emptied.
 */
#include "entities/BreakSoundsList.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Cvar.h"
#include "core/Log.h"

#define BREAK_SOUNDS_LOG_ERROR(...)                                                                          \
    ::kyv::LogPrint("BreakSoundsList", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv {

extern Cvar s_soundEnable;

namespace game {

namespace {

BreakSoundsList::Request g_breakRequests[BreakSoundsList::kMaxRequests];
uint32_t g_breakCount = 0;

// Without a sound system this answers kNoCueHandle, which Update logs as a failed play.
CueHandle PlayBreakThroughSoundSystem(CueId cue, const Vec3& position) {
    SoundSystem* sound = SoundSystem::Get();
    return sound ? sound->PlayCueById(cue, SOUND_CUE_3D, 1.0f, position) : kNoCueHandle;
}

BreakSoundsList::PlayFn g_playBreak = &PlayBreakThroughSoundSystem;

} // namespace

void BreakSoundsList::PlaySound(const char* cue, const Vec3& position) {
    if (cue == nullptr || cue[0] == 0) return;
    if (s_soundEnable.GetInt() == 0) return;
    const SoundSystem* sound = SoundSystem::Get();
    if (sound == nullptr || !sound->IsAvailable()) return;
    // Tested before the name lookup, so a request dropped for lack of room costs no search and
    // logs no unknown cue.
    if (g_breakCount == kMaxRequests) return;
    const CueId id = sound->FindCue(cue);
    if (id == kNoCueId) {
        BREAK_SOUNDS_LOG_ERROR("BreakSoundsList::PlaySound: could not find sound '%s'", cue);
        return;
    }
    // Not a number is no distance to hear a break at.
    const float distanceSq = sound->GetListenerDistanceSq(position);
    // Compares squares, 2500 for 50 units, to save a root. The negated form matters: NaN fails
    // every comparison, so a plain "greater than" test would let it through.
    if (!(distanceSq <= kMaxDistance * kMaxDistance)) return;
    g_breakRequests[g_breakCount++] = Request{id, position};
}

void BreakSoundsList::Update() {
    if (g_breakCount == 0) return;
    // A player that requests again lists for the next frame, not this loop.
    const uint32_t count = g_breakCount;
    Request playing[kMaxRequests];
    std::copy(g_breakRequests, g_breakRequests + count, playing);
    g_breakCount = 0;

    // Nearest first, the earlier of equals first; a listener that is not a
    // number puts every request last, in arrival order.
    const SoundSystem* sound = SoundSystem::Get();
    float distance[kMaxRequests];
    uint32_t order[kMaxRequests];
    for (uint32_t i = 0; i < count; ++i) {
        const float d = sound ? sound->GetListenerDistanceSq(playing[i].position) : 0.0f;
        // A NaN would break the strict weak ordering that partial_sort requires.
        distance[i] = std::isnan(d) ? std::numeric_limits<float>::infinity() : d;
        order[i] = i;
    }
    const uint32_t played = std::min(count, kMaxPlayed);
    // Only the first "played" entries end up sorted; the rest of order is left in no particular
    // order and is not read.
    std::partial_sort(order, order + played, order + count, [&](uint32_t a, uint32_t b) {
        return distance[a] < distance[b] || (distance[a] == distance[b] && a < b);
    });
    for (uint32_t i = 0; i < played; ++i) {
        const Request& request = playing[order[i]];
        // The neighbour counts even if it was skipped itself, and a skipped request still uses one
        // of the four places: cues A A A B play A and B, while A B A C play all four.
        if (i > 0 && playing[order[i - 1]].cue == request.cue) continue;
        if (g_playBreak(request.cue, request.position) == kNoCueHandle)
            BREAK_SOUNDS_LOG_ERROR("Failed to play break sound");
    }
}

void BreakSoundsList::Clear() { g_breakCount = 0; }

uint32_t BreakSoundsList::GetCount() { return g_breakCount; }

// Points into the live array, so the contents change once the list is emptied and filled again.
const BreakSoundsList::Request* BreakSoundsList::GetRequest(uint32_t index) {
    return index < g_breakCount ? &g_breakRequests[index] : nullptr;
}

void BreakSoundsList::SetPlayFunction(PlayFn play) { g_playBreak = play ? play : &PlayBreakThroughSoundSystem; }

} // namespace game
} // namespace kyv
