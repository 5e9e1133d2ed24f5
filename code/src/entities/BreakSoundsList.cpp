#include "entities/BreakSoundsList.h"

#include <algorithm>
#include <cstring>

#include "core/Log.h"
#include "sound/SoundSystem.h"

#define BREAK_SOUNDS_LOG_ERROR(...)                                                                          \
    ::kyv::LogPrint("BreakSoundsList", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::game {

namespace {

BreakSoundsList::Request g_breakRequests[BreakSoundsList::kMaxRequests];
uint32_t g_breakCount = 0;

void PlayBreakThroughSoundSystem(const char* cue, const Vec3& position) {
    if (SoundSystem* sound = SoundSystem::Get()) sound->PlayCue(cue, SOUND_CUE_3D, 1.0f, position);
}

BreakSoundsList::PlayFn g_playBreak = &PlayBreakThroughSoundSystem;

} // namespace

void BreakSoundsList::PlaySound(const char* cue, const Vec3& position) {
    if (cue == nullptr || cue[0] == 0) return;
    if (::strnlen(cue, kMaxCueNameLength + 1) > kMaxCueNameLength) {
        BREAK_SOUNDS_LOG_ERROR("BreakSoundsList::PlaySound: cue name longer than %u characters (%.63s...)",
                               kMaxCueNameLength, cue);
        return;
    }
    if (g_breakCount == kMaxRequests) return;
    if (const SoundSystem* sound = SoundSystem::Get()) {
        // Not a number is no distance to hear a break at.
        const float distanceSq = sound->GetListenerDistanceSq(position);
        if (!(distanceSq <= kMaxDistance * kMaxDistance)) return;
    }
    Request& request = g_breakRequests[g_breakCount++];
    request.cue = cue;
    request.position = position;
}

void BreakSoundsList::Update() {
    if (g_breakCount == 0) return;
    // A player that requests again lists for the next frame, not this loop.
    Request playing[kMaxRequests];
    const uint32_t count = g_breakCount;
    std::copy(g_breakRequests, g_breakRequests + count, playing);
    g_breakCount = 0;
    for (uint32_t i = 0; i < count; ++i) g_playBreak(playing[i].cue.c_str(), playing[i].position);
}

void BreakSoundsList::Clear() {
    g_breakCount = 0;
}

uint32_t BreakSoundsList::GetCount() {
    return g_breakCount;
}

const BreakSoundsList::Request* BreakSoundsList::GetRequest(uint32_t index) {
    return index < g_breakCount ? &g_breakRequests[index] : nullptr;
}

void BreakSoundsList::SetPlayFunction(PlayFn play) {
    g_playBreak = play ? play : &PlayBreakThroughSoundSystem;
}

} // namespace kyv::game
