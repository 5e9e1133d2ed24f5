#include "entities/CollisionSoundsList.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/Log.h"
#include "world/entity/GameMaterial.h"

#define SOUNDS_LOG_ERROR(...) ::kyv::LogPrint("CollisionSoundsList", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::game {

namespace {

// A registered cue and the name it was registered under.
struct RegisteredCue {
    CueId id = kNoCueId;
    uint32_t hash = 0;
    std::string name;
};

std::vector<RegisteredCue> g_registered;
// Open addressing over g_registered by name hash (index + 1; 0 empty), at
// least twice as many slots as cues: a request's name is found without
// searching the banks.
std::vector<uint32_t> g_nameTable;
// The listed request of each registered cue (-1: none), for merging.
std::vector<int32_t> g_requestOf;

CollisionSoundsList::Request g_requests[CollisionSoundsList::kMaxRequests];
uint32_t g_requestCue[CollisionSoundsList::kMaxRequests]; // index in g_registered
float g_requestDistance[CollisionSoundsList::kMaxRequests];
uint32_t g_count = 0;

// The listeners the listed distances were measured from.
struct ListenerState {
    Vec3 first, second;
    bool secondInUse = false;
    bool operator==(const ListenerState&) const = default;
};
ListenerState g_measuredFrom;
bool g_remeasure = false;

CueHandle PlayThroughSoundSystem(CueId cue, const Vec3& point, float volume) {
    SoundSystem* sound = SoundSystem::Get();
    return sound ? sound->PlayCueById(cue, SOUND_CUE_3D, volume, point) : kNoCueHandle;
}

CollisionSoundsList::PlayFn g_play = &PlayThroughSoundSystem;

const SoundSystem* AvailableSound() {
    const SoundSystem* sound = SoundSystem::Get();
    return sound != nullptr && sound->IsAvailable() ? sound : nullptr;
}

ListenerState ListenersOf(const SoundSystem& sound) {
    return {sound.GetListener().position, sound.GetSecondListener().position, sound.IsSecondListenerInUse()};
}

uint32_t NameHash(const char* name) {
    uint32_t hash = 2166136261u;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c != 0; ++c)
        hash = (hash ^ *c) * 16777619u;
    return hash;
}

void RebuildNameTable() {
    size_t size = 16;
    while (size < g_registered.size() * 2) size *= 2;
    g_nameTable.assign(size, 0);
    for (uint32_t i = 0; i < g_registered.size(); ++i) {
        size_t slot = g_registered[i].hash & (size - 1);
        while (g_nameTable[slot] != 0) slot = (slot + 1) & (size - 1);
        g_nameTable[slot] = i + 1;
    }
}

// The registered cue of that name; -1 when none was registered under it.
int32_t FindRegisteredName(const char* name) {
    if (g_nameTable.empty()) return -1;
    const uint32_t hash = NameHash(name);
    const size_t mask = g_nameTable.size() - 1;
    for (size_t slot = hash & mask; g_nameTable[slot] != 0; slot = (slot + 1) & mask) {
        const RegisteredCue& cue = g_registered[g_nameTable[slot] - 1];
        if (cue.hash == hash && cue.name == name) return int32_t(g_nameTable[slot] - 1);
    }
    return -1;
}

int32_t FindRegisteredId(CueId id) {
    for (uint32_t i = 0; i < g_registered.size(); ++i)
        if (g_registered[i].id == id) return int32_t(i);
    return -1;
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
    if (FindRegisteredId(id) >= 0) return true;
    if (g_registered.size() == g_registered.capacity())
        g_registered.reserve(g_registered.empty() ? 1 : g_registered.size() * 2);
    g_registered.push_back({id, NameHash(name.c_str()), name});
    g_requestOf.push_back(-1);
    RebuildNameTable();
    return true;
}

// Not a number counts as farthest, so the order stays a strict weak one.
float Distance(const SoundSystem* sound, const Vec3& point) {
    if (sound == nullptr) return 0.0f;
    const float d = sound->GetListenerDistanceSq(point);
    return std::isnan(d) ? std::numeric_limits<float>::infinity() : d;
}

void Unlist() {
    for (uint32_t i = 0; i < g_count; ++i) g_requestOf[g_requestCue[i]] = -1;
    g_count = 0;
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

bool CollisionSoundsList::IsRegistered(CueId cue) { return cue != kNoCueId && FindRegisteredId(cue) >= 0; }

uint32_t CollisionSoundsList::GetRegisteredCount() { return uint32_t(g_registered.size()); }

void CollisionSoundsList::ClearRegisteredCues() {
    Unlist();
    g_registered.clear();
    g_nameTable.clear();
    g_requestOf.clear();
}

void CollisionSoundsList::PlaySound(const char* cue, const Vec3& point, float volume, int32_t priority) {
    if (cue == nullptr || cue[0] == 0) return;
    const SoundSystem* sound = AvailableSound();
    if (sound == nullptr) return;
    const float distanceSq = sound->GetListenerDistanceSq(point);
    if (!(distanceSq <= kMaxDistance * kMaxDistance)) return;
    // A registered name is its registered cue; any other name is looked up
    // in the banks, and dropped unless its cue is registered.
    int32_t registered = FindRegisteredName(cue);
    if (registered < 0) {
        const CueId id = sound->FindCue(cue);
        if (id == kNoCueId) {
            SOUNDS_LOG_ERROR("CollisionSoundsList::PlaySound: could not find sound '%s'", cue);
            return;
        }
        registered = FindRegisteredId(id);
        if (registered < 0) return;
    }
    volume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);

    // Listeners that moved during the frame make the update measure again.
    const ListenerState listeners = ListenersOf(*sound);
    if (g_count == 0) {
        g_measuredFrom = listeners;
        g_remeasure = false;
    } else if (!(listeners == g_measuredFrom)) {
        g_remeasure = true;
    }
    if (const int32_t listed = g_requestOf[registered]; listed >= 0) {
        Request& request = g_requests[listed];
        if (volume > request.volume) {
            request.point = point;
            g_requestDistance[listed] = distanceSq;
        }
        request.priority = priority;
        request.volume = std::min(request.volume + volume, 1.0f);
        return;
    }
    const Request fresh{g_registered[registered].id, point, volume, priority};
    if (g_count < kMaxRequests) {
        g_requests[g_count] = fresh;
        g_requestCue[g_count] = uint32_t(registered);
        g_requestDistance[g_count] = distanceSq;
        g_requestOf[registered] = int32_t(g_count);
        ++g_count;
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
    bool replace = weakest.priority < priority;
    if (weakest.priority == priority) {
        const Vec3& listener = sound->GetListener().position;
        replace = (point - listener).LengthSquared() < (weakest.point - listener).LengthSquared();
    }
    if (!replace) return;
    g_requestOf[g_requestCue[victim]] = -1;
    weakest = fresh;
    g_requestCue[victim] = uint32_t(registered);
    g_requestDistance[victim] = distanceSq;
    g_requestOf[registered] = int32_t(victim);
}

void CollisionSoundsList::Update() {
    if (g_count == 0) return;
    // A player that requests again lists for the next frame, not this loop.
    const uint32_t count = g_count;
    Request playing[kMaxRequests];
    float distance[kMaxRequests];
    std::copy(g_requests, g_requests + count, playing);
    std::copy(g_requestDistance, g_requestDistance + count, distance);
    Unlist();

    // The distances measured on arrival stand while the listeners have not
    // moved since; otherwise they are measured again.
    const SoundSystem* sound = SoundSystem::Get();
    const bool remeasure = g_remeasure || sound == nullptr || !(ListenersOf(*sound) == g_measuredFrom);
    if (remeasure)
        for (uint32_t i = 0; i < count; ++i) distance[i] = Distance(sound, playing[i].point);

    // The best few by priority, distance, arrival: one insertion pass.
    uint32_t best[kMaxPlayed];
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const float d = distance[i];
        const int32_t p = playing[i].priority;
        // Earlier requests win ties, so a later one goes behind equals.
        uint32_t at = kept;
        while (at > 0) {
            const uint32_t other = best[at - 1];
            if (playing[other].priority > p || (playing[other].priority == p && distance[other] <= d)) break;
            --at;
        }
        if (at >= kMaxPlayed) continue;
        const uint32_t last = std::min(kept, kMaxPlayed - 1);
        for (uint32_t j = last; j > at; --j) best[j] = best[j - 1];
        best[at] = i;
        if (kept < kMaxPlayed) ++kept;
    }
    for (uint32_t i = 0; i < kept; ++i) {
        const Request& request = playing[best[i]];
        g_play(request.cue, request.point, request.volume);
    }
}

void CollisionSoundsList::Clear() { Unlist(); }

uint32_t CollisionSoundsList::GetCount() { return g_count; }

const CollisionSoundsList::Request* CollisionSoundsList::GetRequest(uint32_t index) {
    return index < g_count ? &g_requests[index] : nullptr;
}

void CollisionSoundsList::SetPlayFunction(PlayFn play) { g_play = play ? play : &PlayThroughSoundSystem; }

} // namespace kyv::game
