#include "entities/CollisionSoundsList.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/Log.h"
#include "world/GameMaterial.h"

#define SOUNDS_LOG_ERROR(...) ::kyv::LogPrint("CollisionSoundsList", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::game {

namespace {

std::vector<CueId> g_registered;

CollisionSoundsList::Request g_requests[CollisionSoundsList::kMaxRequests];
uint32_t g_count = 0;

CueHandle PlayThroughSoundSystem(CueId cue, const Vec3& point, float volume) {
    SoundSystem* sound = SoundSystem::Get();
    return sound ? sound->PlayCueById(cue, SOUND_CUE_3D, volume, point) : kNoCueHandle;
}

CollisionSoundsList::PlayFn g_play = &PlayThroughSoundSystem;

const SoundSystem* AvailableSound() {
    const SoundSystem* sound = SoundSystem::Get();
    return sound != nullptr && sound->IsAvailable() ? sound : nullptr;
}

// False (logged) when no bank has the cue.
bool RegisterMaterialCue(const SoundSystem& sound, const GameMaterial& material, const char* key,
                         const char* message) {
    const char* text = nullptr;
    if (!material.GetTable().GetString(key, text) || text == nullptr) return true;
    const std::string name = text;
    const CueId id = sound.FindCue(name.c_str());
    if (id == kNoCueId) {
        SOUNDS_LOG_ERROR(message, name.c_str());
        return false;
    }
    if (std::find(g_registered.begin(), g_registered.end(), id) != g_registered.end()) return true;
    if (g_registered.size() == g_registered.capacity())
        g_registered.reserve(g_registered.empty() ? 1 : g_registered.size() * 2);
    g_registered.push_back(id);
    return true;
}

// Not a number counts as farthest, so the order stays a strict weak one.
float Distance(const SoundSystem* sound, const Vec3& point) {
    if (sound == nullptr) return 0.0f;
    const float d = sound->GetListenerDistanceSq(point);
    return std::isnan(d) ? std::numeric_limits<float>::infinity() : d;
}

} // namespace

void CollisionSoundsList::Init() {
    if (const ai::GameMaterialManager* materials = ai::GetGameMaterialManager()) Init(*materials);
}

void CollisionSoundsList::Init(const ai::GameMaterialManager& materials) {
    const SoundSystem* sound = AvailableSound();
    if (sound == nullptr) return;
    const uint32_t count = materials.GetCount();
    if (g_registered.capacity() < count) g_registered.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const GameMaterial* material = materials.GetAt(i);
        if (material == nullptr) continue;
        if (!RegisterMaterialCue(*sound, *material, "collision_sound", "Material collision sound '%s' not found!"))
            continue;
        RegisterMaterialCue(*sound, *material, "vehicle_collision_sound",
                            "Material vehicle collision sound '%s' not found!");
    }
}

bool CollisionSoundsList::IsRegistered(CueId cue) {
    return cue != kNoCueId && std::find(g_registered.begin(), g_registered.end(), cue) != g_registered.end();
}

uint32_t CollisionSoundsList::GetRegisteredCount() { return uint32_t(g_registered.size()); }

void CollisionSoundsList::ClearRegisteredCues() { g_registered.clear(); }

void CollisionSoundsList::PlaySound(const char* cue, const Vec3& point, float volume, int32_t priority) {
    if (cue == nullptr || cue[0] == 0) return;
    const SoundSystem* sound = AvailableSound();
    if (sound == nullptr) return;
    const float distanceSq = sound->GetListenerDistanceSq(point);
    if (!(distanceSq <= kMaxDistance * kMaxDistance)) return;
    const CueId id = sound->FindCue(cue);
    if (id == kNoCueId) {
        SOUNDS_LOG_ERROR("CollisionSoundsList::PlaySound: could not find sound '%s'", cue);
        return;
    }
    if (!IsRegistered(id)) return;
    volume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);

    for (uint32_t i = 0; i < g_count; ++i) {
        Request& request = g_requests[i];
        if (request.cue != id) continue;
        if (volume > request.volume) request.point = point;
        request.priority = priority;
        request.volume = std::min(request.volume + volume, 1.0f);
        return;
    }
    const Request fresh{id, point, volume, priority};
    if (g_count < kMaxRequests) {
        g_requests[g_count++] = fresh;
        return;
    }

    // Full: the weakest and farthest request makes room, if any does.
    uint32_t victim = 0;
    float victimDistance = sound->GetListenerDistanceSq(g_requests[0].point);
    for (uint32_t i = 1; i < g_count; ++i) {
        const float d = sound->GetListenerDistanceSq(g_requests[i].point);
        if (g_requests[victim].priority >= g_requests[i].priority && d >= victimDistance) {
            victim = i;
            victimDistance = d;
        }
    }
    Request& weakest = g_requests[victim];
    if (weakest.priority < priority) {
        weakest = fresh;
    } else if (weakest.priority == priority) {
        const Vec3& listener = sound->GetListener().position;
        if ((point - listener).LengthSquared() < (weakest.point - listener).LengthSquared()) weakest = fresh;
    }
}

void CollisionSoundsList::Update() {
    if (g_count == 0) return;
    // A player that requests again lists for the next frame, not this loop.
    const uint32_t count = g_count;
    Request playing[kMaxRequests];
    std::copy(g_requests, g_requests + count, playing);
    g_count = 0;

    // The best few by priority, distance, arrival: one insertion pass.
    const SoundSystem* sound = SoundSystem::Get();
    uint32_t best[kMaxPlayed];
    float bestDistance[kMaxPlayed];
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const float d = Distance(sound, playing[i].point);
        const int32_t p = playing[i].priority;
        // Earlier requests win ties, so a later one goes behind equals.
        uint32_t at = kept;
        while (at > 0) {
            const Request& other = playing[best[at - 1]];
            if (other.priority > p || (other.priority == p && bestDistance[at - 1] <= d)) break;
            --at;
        }
        if (at >= kMaxPlayed) continue;
        const uint32_t last = std::min(kept, kMaxPlayed - 1);
        for (uint32_t j = last; j > at; --j) {
            best[j] = best[j - 1];
            bestDistance[j] = bestDistance[j - 1];
        }
        best[at] = i;
        bestDistance[at] = d;
        if (kept < kMaxPlayed) ++kept;
    }
    for (uint32_t i = 0; i < kept; ++i) {
        const Request& request = playing[best[i]];
        g_play(request.cue, request.point, request.volume);
    }
}

void CollisionSoundsList::Clear() { g_count = 0; }

uint32_t CollisionSoundsList::GetCount() { return g_count; }

const CollisionSoundsList::Request* CollisionSoundsList::GetRequest(uint32_t index) {
    return index < g_count ? &g_requests[index] : nullptr;
}

void CollisionSoundsList::SetPlayFunction(PlayFn play) { g_play = play ? play : &PlayThroughSoundSystem; }

} // namespace kyv::game
