#include "entities/CollisionSoundsList.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Log.h"
#include "core/StringUtils.h"
#include "sound/SoundSystem.h"

#define SOUNDS_LOG_ERROR(...) ::kyv::LogPrint("CollisionSoundsList", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::game {

namespace {

CollisionSoundsList::Request g_requests[CollisionSoundsList::kMaxRequests];
uint32_t g_count = 0;

void PlayThroughSoundSystem(const char* cue, const Vec3& point, float volume) {
    if (SoundSystem* sound = SoundSystem::Get()) sound->PlayCue(cue, SOUND_CUE_3D, volume, point);
}

CollisionSoundsList::PlayFn g_play = &PlayThroughSoundSystem;

} // namespace

void CollisionSoundsList::PlaySound(const char* cue, const Vec3& point, float volume, int32_t priority) {
    if (cue == nullptr || cue[0] == 0) return;
    if (::strnlen(cue, kMaxCueNameLength + 1) > kMaxCueNameLength) {
        SOUNDS_LOG_ERROR("CollisionSoundsList::PlaySound: cue name longer than %u characters (%.63s...)",
                         kMaxCueNameLength, cue);
        return;
    }
    volume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);

    for (uint32_t i = 0; i < g_count; ++i) {
        Request& request = g_requests[i];
        if (!StrEqual(request.cue.c_str(), cue)) continue;
        if (volume > request.volume) request.point = point;
        request.priority = priority;
        request.volume = std::min(request.volume + volume, 1.0f);
        return;
    }
    if (g_count == kMaxRequests) return;
    Request& request = g_requests[g_count++];
    request.cue = cue;
    request.point = point;
    request.volume = volume;
    request.priority = priority;
}

void CollisionSoundsList::Update() {
    if (g_count == 0) return;
    // A player that requests again lists for the next frame, not this loop.
    Request playing[kMaxRequests];
    const uint32_t count = g_count;
    std::copy(g_requests, g_requests + count, playing);
    g_count = 0;
    for (uint32_t i = 0; i < count; ++i) g_play(playing[i].cue.c_str(), playing[i].point, playing[i].volume);
}

void CollisionSoundsList::Clear() { g_count = 0; }

uint32_t CollisionSoundsList::GetCount() { return g_count; }

const CollisionSoundsList::Request* CollisionSoundsList::GetRequest(uint32_t index) {
    return index < g_count ? &g_requests[index] : nullptr;
}

void CollisionSoundsList::SetPlayFunction(PlayFn play) { g_play = play ? play : &PlayThroughSoundSystem; }

} // namespace kyv::game
